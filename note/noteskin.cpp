/*
 * Reads the whole file as UTF-8; nullopt if it cannot be opened.
 */
#include "note/noteskin.h"

#include <QFile>

std::optional<QString> readSkin(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}
