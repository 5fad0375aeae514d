#pragma once

// Bounds what the references to a document's own entities may expand to, all
// references together. The XML reader limits each entity on its own, but it
// expands a run of text in one piece before it reports it: a feed with a few
// hundred thousand references to one 4 KB entity would cost gigabytes and
// minutes before the first token. Counting the references in the bytes before
// the reader sees them stops such a document first.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QXmlStreamEntityDeclarations>

class FeedEntityBudget {
public:
    // allowance: characters that all references together may expand to;
    // perEntityLimit: the reader's own limit for a single entity.
    FeedEntityBudget(qsizetype allowance, int perEntityLimit);

    // The entities the document declares, from its document type
    // declaration; call with none when the document element comes first.
    void declare(const QXmlStreamEntityDeclarations &declarations);
    bool declared() const { return m_declared; }

    // UTF-8 about to be handed to the reader, in order. False once the
    // references seen so far would expand beyond the allowance.
    bool admit(QByteArrayView bytes);
    bool exhausted() const { return m_spent > m_allowance; }

private:
    qsizetype expandedLength(const QString &name, const QHash<QString, QString> &values,
                             int nesting);
    void charge(const QString &name);

    qsizetype m_allowance;
    qsizetype m_cap;
    bool m_declared = false;
    QHash<QString, qsizetype> m_lengths;
    // References met before the declarations were known, by name.
    QHash<QString, qsizetype> m_early;
    // The start of a reference cut off by the end of the previous bytes.
    QByteArray m_carry;
    qsizetype m_spent = 0;
};
