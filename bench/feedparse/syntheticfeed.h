#pragma once

// A large RSS 2.0 feed of the kind Chinese blogs serve: Chinese titles and
// descriptions, HTML in CDATA sections, escaped ampersands and character
// references, an extension namespace. The same bytes on every run.

#include <QByteArray>
#include <QString>

struct SyntheticFeed {
    QByteArray bytes;
    int items = 0;
    QString firstTitle; // what both parsers must find
    QString firstLink;
};

SyntheticFeed makeSyntheticFeed(qsizetype minimumBytes);

// The same articles as an Atom 1.0 feed: an entry per item, the link as an
// attribute, the description as html content.
SyntheticFeed makeSyntheticAtomFeed(qsizetype minimumBytes);

// The same articles as a JSON Feed 1.1: an item per article, its html in
// content_html.
SyntheticFeed makeSyntheticJsonFeed(qsizetype minimumBytes);

// A JSON Feed of small values: a first item like the others', then items
// that each carry a long array of small numbers and short strings, the
// shape whose document tree costs the most beside its bytes.
SyntheticFeed makeSmallValuesJsonFeed(qsizetype minimumBytes);

// The RSS feed in GB18030, as Chinese blog hosts still serve it, with its
// declaration saying so.
SyntheticFeed inGb18030(const SyntheticFeed &feed);

// A depth bomb: a valid first item, then elements nested as deep as the
// bytes allow (about 2.4 million levels in 16 MiB), every one closed again.
// Gzip makes it a few KiB on the wire.
SyntheticFeed makeDepthBomb(qsizetype bytes);
