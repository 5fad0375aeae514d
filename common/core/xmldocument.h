#pragma once

// The small XML documents of the programs (config.xml and the service's
// answers) are read through these few operations, so that both programs agree
// on what counts as a node, what an element's text is, and how a reader's
// failure reads.
//
// The tree is our own: the documents are a few nodes each and are only ever
// walked, and a DOM library would be loaded into both programs, and kept
// resident all day, for nothing more than this.

#include "common/base/programerror.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class XmlReadError : public ProgramError {
public:
    using ProgramError::ProgramError;
};

struct XmlTree;

// One node of a parsed document, or a null node. A node keeps its whole
// document alive; copies are cheap and share it.
class XmlNode {
public:
    enum class Kind { Element, Text, CData, Comment, ProcessingInstruction };

    XmlNode() = default;

    bool isNull() const { return !m_tree; }
    bool isElement() const;
    Kind kind() const;

    // An element's name as written (prefix included); "#text",
    // "#cdata-section" and "#comment" for those nodes; a processing
    // instruction's target.
    QString nodeName() const;
    // The text of a text, CDATA section or comment, a processing
    // instruction's data; empty for an element.
    QString nodeValue() const;

    XmlNode firstChild() const;
    XmlNode nextSibling() const;
    // The first child element of that name; null when there is none.
    XmlNode firstChildElement(const QString &name) const;

    bool hasAttribute(const QString &name) const;
    // Empty when the attribute is missing.
    QString attribute(const QString &name) const;

private:
    friend class XmlDocument;
    XmlNode(std::shared_ptr<const XmlTree> tree, int index) : m_tree(std::move(tree)), m_index(index) { }
    XmlNode at(int index) const;

    std::shared_ptr<const XmlTree> m_tree;
    int m_index = -1;
};

class XmlDocument {
public:
    // The tree is made by the parse functions below.
    explicit XmlDocument(std::shared_ptr<const XmlTree> tree) : m_tree(std::move(tree)) { }

    // Null when the document has no element.
    XmlNode documentElement() const;

private:
    std::shared_ptr<const XmlTree> m_tree;
};

// Parses a whole document. Text made only of XML white space (space, tab, CR,
// LF) is dropped; any other text, CDATA sections and comments are kept;
// nothing external is ever fetched. A text that is not well-formed throws
// XmlReadError with the reason, the line number and the start of that line.
XmlDocument parseXmlDocument(const QString &text);
XmlDocument parseXmlDocument(const QByteArray &bytes);

// Reads and parses a file; a missing or unreadable file throws XmlReadError too.
XmlDocument loadXmlFile(const QString &path);

// The text of a node as the programs read it: for an element, the value of its
// single text or CDATA child, or an empty text when it has no children;
// nullopt when it holds anything else. For any other node its own value.
std::optional<QString> singleTextOf(const XmlNode &node);

// A Boolean attribute: off only when present with exactly the text "0".
bool attributeIsOn(const XmlNode &element, const QString &name);
