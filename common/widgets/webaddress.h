#pragma once

// Opening an address in the user's browser. Links come from feeds and from the
// command line, so only http and https addresses are handed on: anything else
// (a file: address, a bare path, a program) would make the desktop open a
// local file or start a program, and is refused silently.

#include <QString>
#include <QUrl>

#include <functional>

// Returns whether the browser accepted the address; false for a refused one.
bool openWebAddress(const QString &target);

// Tests replace the desktop's opener with a recorder of the addresses.
using WebOpener = std::function<bool(const QUrl &address)>;
void setWebOpenerForTesting(WebOpener opener);
