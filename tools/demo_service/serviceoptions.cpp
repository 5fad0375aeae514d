/*
 * Turns argv into options, a help request or an error message. Each option except help takes the
 * next argument as its value. A repeated option keeps its last value. After the loop, the three
 * TLS options are checked as a group.
 */
#include "tools/demo_service/serviceoptions.h"

#include <charconv>
#include <limits>
#include <string_view>

const char *const serviceUsage
    = "usage: corvane-demo-service [--port N] [--data DIR] [--change-every SECONDS]\n"
      "                            [--tls-cert FILE --tls-key FILE --tls-blog ID]\n"
      "  --port N               port on 127.0.0.1 (0, the default: any free port)\n"
      "  --data DIR             folder holding blogs.xml and refused-accounts.txt\n"
      "  --change-every SECONDS pace of the counter in the changing blog (default 120)\n"
      "  --tls-cert FILE        certificate chain (PEM) for https on a second free port\n"
      "  --tls-key FILE         its private key (PEM)\n"
      "  --tls-blog ID          the blog whose feed address is https://localhost:PORT/...\n"
      "Prints \"listening on 127.0.0.1:PORT\" once it accepts connections, and before\n"
      "that \"https on 127.0.0.1:PORT\" when it serves https.\n";

namespace {

// Rejects empty text, a leading '+', spaces, trailing characters, negatives and anything above
// maximum. For example, "70000" fails for the port because it exceeds 65535.
bool parseWholeNumber(std::string_view text, long long maximum, long long &value)
{
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && stop == text.data() + text.size() && value >= 0
        && value <= maximum;
}

} // namespace

std::variant<ServiceOptions, HelpWanted, OptionError> parseServiceOptions(
    int argc, char **argv, const std::string &defaultDataFolder)
{
    ServiceOptions options;
    options.dataFolder = defaultDataFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Help wins only if no earlier argument has already failed, because errors return as soon
        // as they are found.
        if (option == "--help" || option == "-h")
            return HelpWanted {};
        // Unknown names are rejected before a value is looked for, so "--bogus" never consumes the
        // argument after it.
        if (option != "--port" && option != "--data" && option != "--change-every" && option != "--tls-cert"
            && option != "--tls-key" && option != "--tls-blog")
            return OptionError { "unknown option " + std::string(option) };
        if (i + 1 >= argc)
            return OptionError { std::string(option) + " needs a value" };
        // ++i consumes the value, so the loop continues with the next option name.
        const std::string_view value = argv[++i];
        long long number = 0;
        if (option == "--data") {
            options.dataFolder = value;
        } else if (option == "--tls-cert") {
            options.tlsCertificate = value;
        } else if (option == "--tls-key") {
            options.tlsKey = value;
        } else if (option == "--tls-blog") {
            // 0 is refused because tlsBlog 0 means no https blog.
            if (!parseWholeNumber(value, std::numeric_limits<std::int32_t>::max(), number) || number == 0)
                return OptionError { "--tls-blog takes the id of a blog" };
            options.tlsBlog = static_cast<std::int32_t>(number);
        } else if (option == "--port") {
            if (!parseWholeNumber(value, std::numeric_limits<unsigned short>::max(), number))
                return OptionError { "--port takes a number from 0 to 65535" };
            options.port = static_cast<unsigned short>(number);
        } else {
            // The cap of a billion seconds keeps the count within what std::chrono::seconds holds,
            // and 0 is refused.
            if (!parseWholeNumber(value, 1'000'000'000, number) || number == 0)
                return OptionError { "--change-every takes a number of seconds, at least 1" };
            options.changeEvery = std::chrono::seconds(number);
        }
    }
    // An empty value for --tls-cert or --tls-key counts as not given. So "--tls-cert ''" alone
    // passes as no TLS, but together with the other two it fails.
    const bool anyTls = !options.tlsCertificate.empty() || !options.tlsKey.empty() || options.tlsBlog != 0;
    const bool allTls = !options.tlsCertificate.empty() && !options.tlsKey.empty() && options.tlsBlog != 0;
    if (anyTls && !allTls)
        return OptionError { "--tls-cert, --tls-key and --tls-blog go together" };
    return options;
}
