#pragma once

// What a killed program leaves of a file it was replacing or making. The
// writers of config.xml, the cursor file, the link files, the block markers,
// the feed memory and the autostart entry put the new content in a scratch
// file beside the target and rename it over the target (or link it there, at
// the per-user folder's first start); killed in between, the scratch file
// stays behind for ever, as large as the content was. They are cleared away
// at start.

#include <QStringList>

#include <chrono>

// A younger scratch file may belong to a note writing its block marker at
// this moment, or to another corvane saving the feed memory.
inline constexpr std::chrono::minutes leftoverAge { 1 };

// Removes the regular files older than leftoverAge whose names are exactly
// the scratch names our writers give (platform::scratchFileTarget): in the
// working folder for config.xml, the cursor file or the list of recent
// articles, in its url and exclude folders for any file, in the feed
// memory's folder for its file, and in the autostart folder for the
// program's entry. Nothing else is touched: no name a user would give, no
// other program's file, no folder, no link, no other folder. Returns the
// paths removed: relative to the working folder for its own files, absolute
// for the other two places.
QStringList removeWriterLeftovers();
