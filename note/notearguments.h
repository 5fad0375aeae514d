#pragma once

// The five positional values the main program hands to each note.

#include <QString>
#include <QStringList>

struct NoteArguments {
    QString blogName;
    QString articleTitle;
    QString articleLink;
    QString id;
    QString account;
};

// Takes the arguments after the program's own name. A missing value is empty,
// values after the fifth are ignored, and an empty value ("") keeps its place
// so that the later ones do not move up.
NoteArguments noteArgumentsFrom(const QStringList &arguments);
