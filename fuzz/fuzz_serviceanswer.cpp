// The service's answers, as the text an HTTP answer decodes to, read as the
// answer to either request. Both readers share the first steps, so they must
// agree on a refusal.

#include "fuzz/fuzzcheck.h"
#include "main/engine/serviceanswer.h"

namespace {

bool readableOrAbsent(const std::optional<QString> &field)
{
    return !field || !field->isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));

    const AccountCheckOutcome account = readAccountAnswer(text);
    FUZZ_CHECK(!std::holds_alternative<ServiceUnreachable>(account));
    if (const auto *accepted = std::get_if<AccountAccepted>(&account))
        FUZZ_CHECK(!accepted->message.isEmpty());

    const NextBlogOutcome blog = readNextBlogAnswer(text);
    FUZZ_CHECK(!std::holds_alternative<ServiceUnreachable>(blog));
    if (const auto *entry = std::get_if<BlogEntry>(&blog)) {
        FUZZ_CHECK(readableOrAbsent(entry->name) && readableOrAbsent(entry->id));
        FUZZ_CHECK(readableOrAbsent(entry->domain) && readableOrAbsent(entry->language));
        FUZZ_CHECK(readableOrAbsent(entry->encode) && readableOrAbsent(entry->rss_url));
    }

    const auto *refusedAccount = std::get_if<ServiceRefused>(&account);
    const auto *refusedBlog = std::get_if<ServiceRefused>(&blog);
    FUZZ_CHECK((refusedAccount == nullptr) == (refusedBlog == nullptr));
    if (refusedAccount != nullptr) {
        FUZZ_CHECK(!refusedAccount->message.isEmpty());
        FUZZ_CHECK(refusedAccount->message == refusedBlog->message);
    }
    return 0;
}
