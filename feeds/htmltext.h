#pragma once

// The plain text of a piece of HTML, as a feed's escaped html titles and
// entries' html text need it: markup removed, character references resolved.

#include <QString>
#include <QStringView>
#include <QtGlobal>

// What a tag that ends a line or a block (<p>, <br>, <li>, ...) leaves in
// the text: nothing, as an html title has always been read, or a blank, so
// that the paragraphs of an entry's text do not run into each other.
enum class HtmlBlocks : quint8 { Joined, AsBlanks };

// Tags, comments and declarations go; numeric references and the named
// references that titles use resolve; anything that is not markup (a lone
// "<" or "&", an unknown name) stays as written. Linear in the input.
QString plainTextOfHtml(QStringView html, HtmlBlocks blocks = HtmlBlocks::Joined);

// Whether an element of this name (ASCII, any case) ends a line or a block.
bool isHtmlBlockName(QStringView name);
