#pragma once

// corvane started from the desktop's menu. The menu starts programs in the
// home folder, where the state files do not belong and where none of them
// exist, so the desktop entry asks for a folder of the user's own instead:
// $XDG_DATA_HOME/corvane, prepared on first use. Started without the option
// (from a terminal), corvane works in the current folder as always.

#include "common/base/programerror.h"

#include <QString>

// The option the desktop entry passes.
inline const QString perUserFolderOption = QStringLiteral("--per-user-folder");

// $XDG_DATA_HOME/corvane, or ~/.local/share/corvane when the variable is
// unset, empty or not an absolute path (such a value is to be ignored).
QString perUserFolderPath();

class PerUserFolderError : public ProgramError {
public:
    using ProgramError::ProgramError;
};

// Makes the folder, with any folders above it that are missing, and in it what
// a Start needs and a person cannot be expected to make by hand: url/,
// exclude/, position.txt holding 0 and config.xml with the window's initial
// settings. Whatever is there already, of whatever kind, is left exactly as it
// is; each file appears whole or not at all. Throws with the system's reason
// on the first thing that cannot be made; folders above it that this call
// made are removed again, so a folder that cannot be made leaves nothing.
void preparePerUserFolder(const QString &folder);

// Prepares the per-user folder and makes it the working directory. When that
// fails, the standard error box says why and false is returned: the program
// then ends, since going on would work in the folder it was started from.
bool enterPerUserFolder();

// A status line telling the user where the account goes, when the current
// folder has no user.txt; empty when it has one.
QString missingAccountHint();
