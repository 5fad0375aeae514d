#include "feedentitybudget.h"

#include <QStringView>

#include <algorithm>

namespace {

// Longer "names" after an ampersand at the very end of a slice are not
// carried over; at most one reference per slice can slip through that way.
constexpr qsizetype kMaxCarry = 1024;

// Deeper chains of entities are charged as if at the limit.
constexpr int kMaxNesting = 64;

unsigned codeUnit(char c) { return static_cast<uchar>(c); }
unsigned codeUnit(QChar c) { return c.unicode(); }

// A superset of the XML name characters: every one of them outside ASCII is
// at or above U+00B7, and in UTF-8 every byte of such a character is at or
// above 0x80.
bool isNameChar(unsigned c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':'
        || c == '_' || c == '-' || c == '.' || c >= 0x80;
}

// Calls onReference(name) for every "&name;" in the text and returns where an
// unfinished reference at the end begins, or -1. Character references have
// no name and are skipped.
template<typename View, typename OnReference>
qsizetype forEachReference(View text, OnReference onReference)
{
    qsizetype at = 0;
    while ((at = text.indexOf('&', at)) >= 0) {
        qsizetype end = at + 1;
        while (end < text.size() && isNameChar(codeUnit(text[end])))
            ++end;
        if (end == text.size())
            return at;
        if (codeUnit(text[end]) == ';' && end > at + 1)
            onReference(text.sliced(at + 1, end - at - 1));
        at = end;
    }
    return -1;
}

} // namespace

FeedEntityBudget::FeedEntityBudget(qsizetype allowance, int perEntityLimit)
    : m_allowance(allowance), m_cap(qsizetype(perEntityLimit) + 1)
{
}

void FeedEntityBudget::declare(const QXmlStreamEntityDeclarations &declarations)
{
    m_declared = true;
    // External entities are never fetched and expand to nothing; of two
    // declarations of one name the first counts.
    QHash<QString, QString> values;
    for (const QXmlStreamEntityDeclaration &declaration : declarations) {
        const QString name = declaration.name().toString();
        if (declaration.systemId().isEmpty() && !values.contains(name))
            values.insert(name, declaration.value().toString());
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        expandedLength(it.key(), values, 0);
    for (auto it = m_early.cbegin(); it != m_early.cend(); ++it)
        m_spent += it.value() * m_lengths.value(it.key(), 0);
    m_early.clear();
}

qsizetype FeedEntityBudget::expandedLength(const QString &name,
                                           const QHash<QString, QString> &values, int nesting)
{
    if (const auto known = m_lengths.constFind(name); known != m_lengths.cend())
        return *known;
    const auto value = values.constFind(name);
    if (value == values.cend())
        return 0; // undeclared: the reader refuses it
    // Until it is known, an entity counts as at the limit, which also settles
    // entities that refer to themselves.
    m_lengths.insert(name, m_cap);
    if (nesting >= kMaxNesting)
        return m_cap;
    qsizetype length = value->size();
    forEachReference(QStringView(*value), [&](QStringView inner) {
        length += expandedLength(inner.toString(), values, nesting + 1) - (inner.size() + 2);
    });
    length = std::clamp<qsizetype>(length, 0, m_cap);
    m_lengths.insert(name, length);
    return length;
}

void FeedEntityBudget::charge(const QString &name)
{
    if (!m_declared)
        ++m_early[name];
    else
        m_spent += m_lengths.value(name, 0);
}

bool FeedEntityBudget::admit(QByteArrayView bytes)
{
    if (m_declared && m_lengths.isEmpty())
        return true; // nothing to expand
    QByteArray joined;
    if (!m_carry.isEmpty()) {
        joined = m_carry;
        joined.append(bytes);
        bytes = joined;
        m_carry.clear();
    }
    const qsizetype unfinished = forEachReference(
        bytes, [this](QByteArrayView name) { charge(QString::fromUtf8(name)); });
    if (unfinished >= 0 && bytes.size() - unfinished <= kMaxCarry)
        m_carry = bytes.sliced(unfinished).toByteArray();
    return !exhausted();
}
