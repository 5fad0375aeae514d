// A program of its own that reads one state file and writes the text to
// standard output as UTF-8: the tests start it under a chosen environment to
// see what a freshly started Qt program makes of an unmarked file.

#include "statefiles/statefiles.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    // Qt's start-up, with whatever it does to the C locale, comes first.
    const QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: statefiles_readprobe <state file>\n", stderr);
        return 2;
    }
    try {
        const QByteArray text = ReadStateText(QString::fromLocal8Bit(argv[1])).toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return 0;
    } catch (const StateFileError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
