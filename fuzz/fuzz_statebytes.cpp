// The bytes of a state file (account, cursor, link file) decoded to text: by
// byte-order mark, else in the locale's character set or, for the files only
// the program writes, as UTF-8. UTF-8 files are all or nothing: their text is
// exactly what the bytes say, or empty; UTF-16 files keep what can be read.

#include "fuzz/fuzzcheck.h"
#include "statefiles/statedecoding.h"
#include "statefiles/statefiles.h"

#include <QByteArrayView>

#include <cstdlib>

namespace {

QString utf16Units(QByteArrayView bytes, bool littleEndian)
{
    QString units(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < units.size(); ++i) {
        const auto first = uchar(bytes[2 * i]);
        const auto second = uchar(bytes[2 * i + 1]);
        units[i] = QChar(littleEndian ? char16_t(first | second << 8) : char16_t(second | first << 8));
    }
    return units;
}

// Exactly the bytes back, or nothing where the bytes are not UTF-8.
void checkStrictUtf8(QByteArrayView bytes, const QString &text)
{
    if (bytes.isValidUtf8())
        FUZZ_CHECK(text.toUtf8() == bytes);
    else
        FUZZ_CHECK(text.isEmpty());
}

// One character for each code unit and one U+FFFD for an odd byte at the
// end; every unit that is not a surrogate comes through as it is, and no
// surrogate is left without its partner (those become U+FFFD).
void checkLenientUtf16(QByteArrayView bytes, const QString &text, bool littleEndian)
{
    const QString units = utf16Units(bytes, littleEndian);
    const bool oddByte = bytes.size() % 2 != 0;
    FUZZ_CHECK(text.size() == units.size() + (oddByte ? 1 : 0));
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (!units[i].isSurrogate())
            FUZZ_CHECK(text[i] == units[i]);
        else if (text[i] != units[i])
            FUZZ_CHECK(text[i] == QChar::ReplacementCharacter);
    }
    if (oddByte)
        FUZZ_CHECK(text.back() == QChar::ReplacementCharacter);
    FUZZ_CHECK(!hasLoneSurrogate(text));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Users' unmarked files are read in the code page the environment names;
    // a double-byte code page exercises that path more than UTF-8 does.
    ::setenv("LC_ALL", "zh_CN.GBK", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const QByteArrayView view(bytes);
    const QString userFile = decodeStateBytes(bytes);
    const QString ownFile = decodeStateBytes(bytes, UnmarkedBytes::Utf8);

    if (view.startsWith("\xEF\xBB\xBF")) {
        FUZZ_CHECK(userFile == ownFile);
        checkStrictUtf8(view.sliced(3), userFile);
    } else if (view.startsWith("\xFF\xFE") || view.startsWith("\xFE\xFF")) {
        FUZZ_CHECK(userFile == ownFile);
        checkLenientUtf16(view.sliced(2), userFile, view.startsWith("\xFF\xFE"));
    } else {
        checkStrictUtf8(view, ownFile);
        FUZZ_CHECK(!hasLoneSurrogate(userFile));
    }
    return 0;
}
