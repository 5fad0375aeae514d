#pragma once

// What a killed program leaves of a file it was replacing. The writers of
// config.xml, the cursor file, the link files and the block markers put the
// new content in a temporary file beside the target and rename it over the
// target; killed in between, the temporary file stays behind for ever. They
// are cleared away at start.

#include <QStringList>

#include <chrono>

// A younger temporary file may belong to a note writing its block marker at
// this moment.
inline constexpr std::chrono::minutes leftoverAge { 1 };

// Removes, from the working folder and its url and exclude folders, the
// regular files older than leftoverAge whose names are exactly those the
// writers give their temporary files: "<target>.XXXXXX" (six letters) for a
// replaced file, "<target>.<number>.new" for one created at first start.
// Nothing else is touched: no other name, no folder, no link, no other
// folder. Returns the paths removed, relative to the working folder.
QStringList removeWriterLeftovers();
