// The windows' font draws every text exactly as the font naming Tahoma before
// the CJK family does, whichever of the two the desktop has: leaving out a
// missing Tahoma must save only the time, never change a glyph.

#include "common/widgets/windowfont.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// The font as both programs named it before: both families, always.
QFont bothFamiliesNamed()
{
    QFont font;
    font.setFamilies({ WindowFontFamily::preferred, WindowFontFamily::chinese });
    font.setPixelSize(11);
    return font;
}

QImage drawn(const QString &text, const QFont &font)
{
    QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

} // namespace

class TestWindowFont : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawsAsBothFamiliesNamed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("underline");

        // clang-format off
        QTest::newRow("Chinese caption") << QStringLiteral("文章地址 控制按钮 访问 屏蔽 反馈") << false << false;
        QTest::newRow("Latin and digits") << QStringLiteral("Version 1.0 (5 秒)") << false << false;
        QTest::newRow("bold group title") << QStringLiteral("文章地址 Control") << true << false;
        QTest::newRow("underlined link") << QStringLiteral("Morning Notes: 早安") << false << true;
        // Feed titles come in any script: those neither family has go to the
        // same stand-ins.
        QTest::newRow("scripts neither family has") << QStringLiteral("Ελληνικά עברית العربية हिन्दी") << false << false;
        // clang-format on
    }

    void drawsAsBothFamiliesNamed()
    {
        QFETCH(QString, text);
        QFETCH(bool, bold);
        QFETCH(bool, underline);

        QFont font = windowFont();
        QFont before = bothFamiliesNamed();
        for (QFont *each : { &font, &before }) {
            each->setBold(bold);
            each->setUnderline(underline);
        }
        QCOMPARE(QFontInfo(font).family(), QFontInfo(before).family());
        QCOMPARE(QFontInfo(font).pixelSize(), 11);
        QCOMPARE(drawn(text, font), drawn(text, before));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestWindowFont test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowfont.moc"
