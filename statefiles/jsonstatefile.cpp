// Reading and writing the programs' JSON state files.

#include "statefiles/jsonstatefile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

const QString formatKey = QStringLiteral("format");
const QString versionKey = QStringLiteral("version");

} // namespace

JsonStateFileRead readJsonStateFile(const QString &filePath, const JsonStateFormat &format)
{
    const QFileInfo info(filePath);
    // A missing path is kept apart from every other failure, so the owner can start afresh without
    // having anything to report.
    if (!info.exists())
        return JsonStateFileMissing {};
    const auto passOver = [](const QString &why) { return JsonStateFilePassedOver { why }; };
    if (!info.isFile())
        return passOver(QStringLiteral("not a file"));
    if (info.size() > format.maxBytes)
        return passOver(QStringLiteral("too large"));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return passOver(QStringLiteral("cannot be read"));
    // The size is asked again as the bytes come: the file may have grown
    // since it was looked at.
    const QByteArray bytes = file.read(format.maxBytes + 1);
    // Reading one byte past the bound shows a file that grew after the size check: with maxBytes
    // 1000, 1001 bytes come back and the file is passed over.
    if (bytes.size() > format.maxBytes)
        return passOver(QStringLiteral("too large"));

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return passOver(QStringLiteral("damaged"));
    QJsonObject root = document.object();
    // A version that is absent or not a number makes the file "not" this format rather than
    // "another version"; the name must match exactly.
    if (root.value(formatKey).toString() != format.name || !root.value(versionKey).isDouble())
        return passOver(QStringLiteral("not ") + format.description);
    if (root.value(versionKey).toInteger() != format.version)
        return passOver(QStringLiteral("another version"));
    // The object is handed back with its format and version keys still in it.
    return root;
}

QByteArray jsonStateFileBytes(const JsonStateFormat &format, QJsonObject content)
{
    // insert replaces any same-named keys in content, so the marking always wins.
    content.insert(formatKey, format.name);
    content.insert(versionKey, format.version);
    return QJsonDocument(content).toJson(QJsonDocument::Compact);
}
