#pragma once

#include "main/engine/worker.h"
#include "statefiles/recentarticles.h"

#include <QString>

// Starts the note program that lies beside the main program, detached, in the
// main program's working directory, so that both see the same files. Each
// value is one argument of its own: a value holding a double quote cannot
// shift the others. Every note it starts, or fails to start, goes into the
// list of recent articles of that folder first, where the note finds it to
// say whether it was shown.
class PlimsorLauncher : public NoteLauncher {
public:
    // The folder that holds the note program; by default the main program's.
    explicit PlimsorLauncher(QString programFolder = QString());
    bool startNote(const QStringList &arguments) override;

private:
    QString m_programFolder;
    RecentArticles m_recent;
};
