/*
 * Reads the file line by line into a set. A file that cannot be opened yields no lines, so the set
 * stays empty.
 */
#include "tools/demo_service/refusedaccounts.h"

#include <fstream>

RefusedAccounts loadRefusedAccounts(const std::string &path)
{
    RefusedAccounts accounts;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        // Drops a trailing CR so that files with CRLF line ends still match account names exactly.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() != '#')
            accounts.insert(line);
    }
    return accounts;
}
