// A program of its own that makes a number of requests for one address
// through the desktop's proxy settings, one after the other, writes a line
// for each ("<ms>\t<body or failure>") and then "returning" before it returns
// from main. The PAC tests start it with GNOME settings of their own, since
// libproxy reads them once per process, and see it end while libproxy still
// hangs on a PAC script in it.

#include "net/httpclient.h"
#include "tests/support/boundedcall.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    const QCoreApplication application(argc, argv);
    bool isNumber = false;
    const int count = argc == 3 ? QByteArray(argv[2]).toInt(&isNumber) : 0;
    if (!isNumber) {
        std::fputs("usage: net_pacrequests <address> <count>\n", stderr);
        return 2;
    }
    const QString address = QString::fromLocal8Bit(argv[1]);
    // One client for all of them, as the worker keeps one.
    HttpClient client;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer took;
        took.start();
        const QByteArray outcome = bodyOf(client.get(address));
        std::printf("%lld\t%s\n", static_cast<long long>(took.elapsed()), outcome.constData());
        std::fflush(stdout);
    }
    std::puts("returning");
    std::fflush(stdout);
    return 0;
}
