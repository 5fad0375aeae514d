#pragma once

// The accounts the demo service refuses as disabled: refused-accounts.txt in
// the data folder, one account per line, "#" starting a comment line. Every
// other account that is not empty is accepted, so any name works in the demo.

#include <set>
#include <string>

using RefusedAccounts = std::set<std::string>;

// A missing file refuses nobody.
RefusedAccounts loadRefusedAccounts(const std::string &path);
