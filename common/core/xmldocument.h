#pragma once

// The small XML documents of the programs (config.xml and the service's
// answers) are read through these few operations, so that both programs agree
// on what counts as a node, what an element's text is, and how a reader's
// failure reads.

#include "programerror.h"

#include <QDomDocument>
#include <QDomNode>
#include <QString>

#include <optional>

class XmlReadError : public ProgramError {
public:
    using ProgramError::ProgramError;
};

// Parses a whole document. Text made only of XML white space (space, tab, CR,
// LF) is dropped; any other text, CDATA sections and comments are kept;
// nothing external is ever fetched. A text that is not well-formed throws
// XmlReadError with the reason, the line number and the start of that line.
QDomDocument parseXmlDocument(const QString &text);
QDomDocument parseXmlDocument(const QByteArray &bytes);

// Reads and parses a file; a missing or unreadable file throws XmlReadError too.
QDomDocument loadXmlFile(const QString &path);

// The text of a node as the programs read it: for an element, the value of its
// single text or CDATA child, or an empty text when it has no children;
// nullopt when it holds anything else. For any other node its own value.
std::optional<QString> singleTextOf(const QDomNode &node);

// A Boolean attribute: off only when present with exactly the text "0".
bool attributeIsOn(const QDomElement &element, const QString &name);
