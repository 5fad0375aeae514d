#pragma once

// What a killed program leaves of a file it was replacing or making. The
// writers of config.xml, the cursor file, the link files and the block
// markers put the new content in a scratch file beside the target and rename
// it over the target (or link it there, at the per-user folder's first
// start); killed in between, the scratch file stays behind for ever. They
// are cleared away at start.

#include <QStringList>

#include <chrono>

// A younger temporary file may belong to a note writing its block marker at
// this moment.
inline constexpr std::chrono::minutes leftoverAge { 1 };

// Removes, from the working folder and its url and exclude folders, the
// regular files older than leftoverAge whose names are exactly the scratch
// names our writers give (platform::scratchFileTarget) for config.xml, the
// cursor file or the list of recent articles, and for any file in url and
// exclude. Nothing else is
// touched: no name a user would give, no folder, no link, no other folder.
// Returns the paths removed, relative to the working folder.
QStringList removeWriterLeftovers();
