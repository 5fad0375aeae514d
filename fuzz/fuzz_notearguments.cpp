// The note's command line: the input split into arguments at each NUL byte.

#include "fuzz/fuzzcheck.h"
#include "note/notearguments.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QStringList arguments;
    for (const QByteArray &argument : fuzzBytes(data, size).split('\0'))
        arguments += QString::fromUtf8(argument);

    const NoteArguments note = noteArgumentsFrom(arguments);
    const QStringList values { note.blogName, note.articleTitle, note.articleLink, note.id, note.account };
    for (qsizetype i = 0; i < values.size(); ++i)
        FUZZ_CHECK(values[i] == arguments.value(i));
    return 0;
}
