/*
 * Fills the five note fields by position; an absent value comes back empty.
 */
#include "note/notearguments.h"

NoteArguments noteArgumentsFrom(const QStringList &arguments)
{
    const auto at = [&arguments](qsizetype position) { return arguments.value(position); };
    return NoteArguments { at(0), at(1), at(2), at(3), at(4) };
}
