// What the waiting main program gives back: the font pages and the free heap
// its drawing left behind, with the window drawn exactly as before; and the
// program icon, read without loading image-format plugins.

#include "common/widgets/windowfont.h"
#include "main/ui/idlememory.h"
#include "main/ui/programicon.h"
#include "platform/desktop.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>

namespace {

// Resident KiB of the font files this process has mapped, from its smaps.
qint64 residentFontKiB()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    bool inFont = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || fields[0].isEmpty())
            continue;
        if (fields[0].contains('-') && !fields[0].endsWith(':')) {
            const QByteArray path = fields.mid(5).join(' ').toLower();
            inFont = path.endsWith(".ttc") || path.endsWith(".ttf") || path.endsWith(".otf")
                || path.endsWith(".otc");
        } else if (inFont && fields[0] == "Rss:") {
            total += fields.value(1).toLongLong();
        }
    }
    return total;
}

bool imageFormatPluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

QImage drawn(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

} // namespace

class TestIdleMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void programIconHasEverySizeWithoutImagePlugins();
    void droppedFontPagesDrawTheSameText();
    void windowGivesMemoryBackOnceItSettles();
};

void TestIdleMemory::programIconHasEverySizeWithoutImagePlugins()
{
    const QIcon icon = programIcon();
    // 256 lives only in the installed icon theme: kept decoded all day, it
    // alone would be a quarter of a MiB.
    const QList<QSize> expected { { 16, 16 }, { 24, 24 }, { 32, 32 }, { 48, 48 }, { 64, 64 }, { 128, 128 } };
    QCOMPARE(icon.availableSizes(), expected);
    for (const QSize &size : expected) {
        const QImage image = icon.pixmap(size).toImage();
        QCOMPARE(image.size(), size);
        // The drawn mark, not an empty square: some pixels are opaque.
        QVERIFY(image.pixelColor(size.width() / 2, size.height() / 2).alpha() > 0);
    }
    QVERIFY(!imageFormatPluginLoaded());
}

void TestIdleMemory::droppedFontPagesDrawTheSameText()
{
    QLabel label(QStringLiteral("过滤词列表(一行一个): Version 1.0"));
    label.setFont(windowFont());
    label.resize(label.sizeHint());
    const QImage before = drawn(label);
    QVERIFY2(residentFontKiB() > 0, "drawing the text should have read a font file");

    platform::returnUnusedMemory();
    QCOMPARE(residentFontKiB(), 0);

    // Fresh glyphs read the font again, and the old text comes out the same.
    QLabel other(QStringLiteral("状态 开始沙发 保存配置"));
    other.setFont(windowFont());
    other.resize(other.sizeHint());
    drawn(other);
    QVERIFY(residentFontKiB() > 0);
    QCOMPARE(drawn(label), before);
}

void TestIdleMemory::windowGivesMemoryBackOnceItSettles()
{
    QLabel window(QStringLiteral("语言限制 两者 中文 英文"));
    window.setFont(windowFont());
    window.resize(300, 60);
    returnMemoryWhenWindowSettles(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(residentFontKiB(), 0, 10000);

    // A new text is drawn at once from the font, and given back again after.
    window.setText(QStringLiteral("请求间隔(分) 关闭间隔(秒)"));
    window.repaint();
    QVERIFY(residentFontKiB() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(residentFontKiB(), 0, 10000);
}

QTEST_MAIN(TestIdleMemory)
#include "tst_idlememory.moc"
