#include "common/base/charsetnames.h"

#include <QList>

QByteArray charsetParameter(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray &parameter = parts.at(i);
        const qsizetype equals = parameter.indexOf('=');
        if (equals <= 0 || parameter.first(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.sliced(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.sliced(1, value.size() - 2).trimmed();
        return value.toLower();
    }
    return {};
}

bool isPlainCharsetName(const QByteArray &name)
{
    const auto isLetterOrDigit
        = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (name.isEmpty() || name.size() > 40 || !isLetterOrDigit(name.front()))
        return false;
    for (const char c : name) {
        if (!isLetterOrDigit(c) && c != '-' && c != '_' && c != '.' && c != ':')
            return false;
    }
    return true;
}
