#pragma once

// Checking and resolving the path of a state file. Every check runs before a
// file is opened or created, so a refused path never leaves a trace on disk.

#include <QByteArray>
#include <QString>

struct ResolvedStatePath {
    QString fullPath; // shown in messages
    QByteArray nativePath; // handed to the system
};

// Checks the path's text, resolves it against the current working directory
// and requires its folder to exist; throws StateFileError with the message of
// the first check that fails.
ResolvedStatePath resolveStatePath(const QString &path);

// True for an existing entry that is not a folder.
bool isExistingNonFolder(const QByteArray &nativePath);
