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
