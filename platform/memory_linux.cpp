#include "platform/desktop.h"

#include <QByteArray>
#include <QFile>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__linux__)
bool isFontFile(const QByteArray &path)
{
    const QByteArray lower = path.toLower();
    for (const char *suffix : { ".ttf", ".ttc", ".otf", ".otc" }) {
        if (lower.endsWith(suffix))
            return true;
    }
    return false;
}

// FreeType maps each font file whole and reads it through the mapping. Every
// glyph looked up faults in the pages around it as well, so the ~70 distinct
// glyphs of the window leave several MiB of a CJK collection resident that
// nothing reads again while the program waits. The mappings are read-only and
// private, so dropping their pages loses nothing: a later read finds the same
// bytes in the file cache.
void dropFontFilePages()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    // Read whole before acting: unmapping pages does not change the list,
    // but reading a pseudo-file line by line while it may change is fragile.
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // start-end perms offset dev inode path
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "r--p" || !isFontFile(fields.mid(5).join(' ')))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        bool startOk = false;
        bool endOk = false;
        const quintptr start = range.value(0).toULongLong(&startOk, 16);
        const quintptr end = range.value(1).toULongLong(&endOk, 16);
        if (startOk && endOk && end > start)
            madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
    }
}
#endif

} // namespace

namespace platform {

void returnUnusedMemory()
{
#if defined(__linux__)
    dropFontFilePages();
#endif
#if defined(__GLIBC__)
    // glibc keeps freed memory for reuse and on its own returns only what
    // lies at the top of the heap; start-up frees much more than that (the
    // settings file's document, layout work, the icon's decoding), in pages
    // between blocks still in use that only malloc_trim gives back.
    malloc_trim(0);
#endif
}

} // namespace platform
