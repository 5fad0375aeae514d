#include "main/ui/programicon.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>

QIcon programIcon()
{
    // Made once and shared: the application, the window and the notification
    // icon all hold the same decoded images. Each image is read as PNG with
    // detection off: detecting, even with the format named, Qt's reader
    // loads every image-format plugin on the system to ask whether it knows
    // the file, and the program keeps them all loaded.
    // Never destroyed, since pixmaps must not outlive the application object
    // and a static would be destroyed after it.
    // Sizes up to 128: the window manager and the notification area are
    // handed every size the icon has and the program keeps them all decoded
    // while it runs; the 256 one alone would be a quarter of a MiB, for
    // launchers that take the installed theme icon anyway.
    static const QIcon *const icon = [] {
        auto *made = new QIcon;
        for (const int size : { 16, 24, 32, 48, 64, 128 }) {
            QImageReader reader(QStringLiteral(":/corvane/icons/corvane-%1.png").arg(size), "png");
            reader.setAutoDetectImageFormat(false);
            made->addPixmap(QPixmap::fromImage(reader.read()));
        }
        return made;
    }();
    return *icon;
}
