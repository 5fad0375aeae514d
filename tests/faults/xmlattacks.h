#pragma once

// Hostile XML for the fault tests: documents that try to blow up in memory or
// time, to read a local file or reach a server through an external entity,
// or to exhaust the reader's stack. Each attack is the document type
// declaration it needs and the text it puts where a value belongs; the tests
// wrap that into a service answer, a feed and a config.xml.

#include <QByteArray>
#include <QMetaType>

struct XmlAttack {
    QByteArray declarations; // inside <!DOCTYPE root [ ... ]>, or empty
    QByteArray externalSubset; // SYSTEM "..." of the DOCTYPE, or empty
    QByteArray value; // goes where the text of a field belongs
    QByteArray wrapper; // "<a>" to wrap the content that many times over, else empty
    int wrapDepth = 0;

    QByteArray doctype(const QByteArray &root) const
    {
        if (declarations.isEmpty() && externalSubset.isEmpty())
            return {};
        QByteArray result = "<!DOCTYPE " + root;
        if (!externalSubset.isEmpty())
            result += " SYSTEM \"" + externalSubset + "\"";
        if (!declarations.isEmpty())
            result += " [" + declarations + "]";
        return result + ">";
    }

    // The content wrapped in `wrapDepth` levels of `wrapper`.
    QByteArray wrapped(const QByteArray &content) const
    {
        if (wrapDepth == 0)
            return content;
        const QByteArray close = QByteArray(wrapper).insert(1, '/');
        return wrapper.repeated(wrapDepth) + content + close.repeated(wrapDepth);
    }
};
Q_DECLARE_METATYPE(XmlAttack)

namespace XmlAttacks {

// Ten entities, each ten references to the one before: 10^9 characters.
inline XmlAttack billionLaughs()
{
    QByteArray declarations = "<!ENTITY lol0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        declarations += "<!ENTITY lol" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            declarations += "&lol" + QByteArray::number(level - 1) + ";";
        declarations += "\">";
    }
    return { declarations, {}, "&lol9;", {}, 0 };
}

// One entity just under what a reader allows for a single entity, referred
// to so often that the whole document stays well under a megabyte while its
// expansion would be half a billion characters.
inline XmlAttack quadraticBlowup()
{
    return { "<!ENTITY big \"" + QByteArray(4000, 'x') + "\">", {}, QByteArray("&big;").repeated(120'000), {},
        0 };
}

inline XmlAttack externalEntity(const QByteArray &systemId)
{
    return { "<!ENTITY ext SYSTEM \"" + systemId + "\">", {}, "&ext;", {}, 0 };
}

inline XmlAttack externalParameterEntity(const QByteArray &systemId)
{
    return { "<!ENTITY % ext SYSTEM \"" + systemId + "\"> %ext;", {}, "5", {}, 0 };
}

inline XmlAttack externalSubset(const QByteArray &systemId)
{
    return { {}, systemId, "5", {}, 0 };
}

// 100 000 open elements in a row.
inline XmlAttack deepNesting()
{
    return { {}, {}, "5", "<a>", 100'000 };
}

} // namespace XmlAttacks
