// config.xml as both programs read it: the main window's loader and the
// note's reader of its three settings. The readers take a path, so each input
// is written to the same file in a temporary folder first.

#include "common/base/textrules.h"
#include "common/core/configxmlnames.h"
#include "common/core/notesettings.h"
#include "common/core/xmldocument.h"
#include "fuzz/fuzzcheck.h"
#include "main/engine/configfile.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QString configPath;

void writeConfig(const QByteArray &bytes)
{
    QFile file(configPath);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir folder; // removed when the run ends normally
    FUZZ_CHECK(folder.isValid());
    configPath = folder.filePath(ConfigXml::fileName);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    writeConfig(fuzzBytes(data, size));

    const ConfigLoad load = loadConfig(configPath);
    if (!load.errorMessage) {
        FUZZ_CHECK(load.autoClose && load.autoVisit && load.closeIntervalText);
        FUZZ_CHECK(load.requestIntervalText && load.languageIndex);
    } else {
        FUZZ_CHECK(!load.errorMessage->isEmpty());
    }
    if (load.languageIndex)
        FUZZ_CHECK(*load.languageIndex >= -1 && *load.languageIndex <= 2);

    // Where the note can read the file, the window read the same flags and
    // the same close interval from it.
    try {
        const NoteSettings note = readNoteSettings(configPath);
        FUZZ_CHECK(load.autoClose && *load.autoClose == note.autoClose);
        FUZZ_CHECK(load.autoVisit && *load.autoVisit == note.autoVisit);
        FUZZ_CHECK(load.closeIntervalText);
        const std::optional<qint32> seconds = parseWholeNumber(*load.closeIntervalText);
        FUZZ_CHECK(seconds && qint32(quint32(*seconds) * 1000u) == note.closeIntervalMs);
    } catch (const XmlReadError &error) {
        FUZZ_CHECK(!error.message().isEmpty());
    }
    return 0;
}
