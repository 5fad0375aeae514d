#pragma once

// The JSON files the programs remember things in between runs (the list of
// recent articles, the feed memory): one object that names its format and the
// version of its layout, read whole within a bound on its size and replaced
// whole by its owner. A newer program may change the layout; this one then
// passes the file over rather than misread it, as it does a file that is
// damaged, too large, unreadable or not one of ours, and its owner starts
// afresh. Nothing here logs: each owner says in its own words what it passed
// over.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <variant>

struct JsonStateFormat {
    QString name; // the value of the file's "format", e.g. "corvane feed memory"
    int version = 1;
    qint64 maxBytes = 0; // a larger file is not read
    QString description; // what a file of the format is, for a reason: "a feed memory"
};

// There is no file at the path.
struct JsonStateFileMissing { };
// There is something, and it is passed over; why, for the log ("too large").
struct JsonStateFilePassedOver {
    QString reason;
};
// The file's object, its format and version checked.
using JsonStateFileRead = std::variant<QJsonObject, JsonStateFileMissing, JsonStateFilePassedOver>;

// Never throws.
JsonStateFileRead readJsonStateFile(const QString &filePath, const JsonStateFormat &format);

// The file's bytes for `content`, marked with the format's name and version,
// as readJsonStateFile reads them back.
QByteArray jsonStateFileBytes(const JsonStateFormat &format, QJsonObject content);
