/*
 * Both box functions go through showBox, which captions the box with the program title. It hands
 * the box to the test reporter when one is set, and otherwise shows a modal QMessageBox that
 * blocks until dismissed.
 */
#include "common/widgets/messageboxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {

BoxReporter &boxReporter()
{
    static BoxReporter reporter;
    return reporter;
}

void showBox(QWidget *parent, BoxKind kind, const QString &text)
{
    const QString caption = programTitle();
    // The reporter stays empty until setBoxReporterForTesting stores one, and an empty
    // std::function tests false.
    if (const BoxReporter &reporter = boxReporter()) {
        reporter(kind, caption, text);
        return;
    }
    QMessageBox box(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
        QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

QString programTitle()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString withFullStop(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showErrorBox(QWidget *parent, const QString &message)
{
    // Only error messages get the full stop; plain texts are shown as given.
    showBox(parent, BoxKind::Error, withFullStop(message));
}

void showMessageBox(QWidget *parent, const QString &text)
{
    showBox(parent, BoxKind::Plain, text);
}

void setBoxReporterForTesting(BoxReporter reporter)
{
    boxReporter() = std::move(reporter);
}
