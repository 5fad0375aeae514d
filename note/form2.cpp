#include "note/form2.h"

#include "common/base/diagnostics.h"
#include "common/core/configxmlnames.h"
#include "common/core/notesettings.h"
#include "common/core/servicehost.h"
#include "common/core/xmldocument.h"
#include "common/widgets/linklabel.h"
#include "common/widgets/messageboxes.h"
#include "common/widgets/windowfont.h"
#include "note/noteaccessibility.h"
#include "note/noteplacement.h"
#include "note/noteskin.h"
#include "note/notesound.h"
#include "note/notetexts.h"
#include "platform/core.h"
#include "platform/desktop.h"
#include "statefiles/statefiles.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

using namespace NoteText;

namespace {

constexpr QSize clientSize(327, 100);
constexpr int tickMs = 1000;
constexpr int labelHeight = 13;
// No input for this long and the user is taken to be away from the screen.
constexpr qint64 userAwayAfterMs = 60 * 1000;

// Labels grow with their text; the height never drops below the 13 pixels of
// the layout, but a taller fallback font is not clipped.
void fitToText(QLabel *label)
{
    const QSize hint = label->sizeHint();
    label->resize(hint.width(), qMax(labelHeight, hint.height()));
}

bool isFile(const QString &name)
{
    return QFileInfo(name).isFile();
}

} // namespace

TForm2::TForm2(const NoteArguments &arguments, QWidget *parent) : QWidget(parent)
{
    exposeAsNotification(this);
    buildControls();
    applySkin();
    FormCreate(arguments);
}

void TForm2::buildControls()
{
    setObjectName(QStringLiteral("Form2"));
    // A fixed dialog frame: title bar and close box, nothing to minimise,
    // maximise or resize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(clientSize);
    // A note appears while the user works elsewhere: it must not take their
    // keyboard, and a note with the keyboard holds its countdown.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(windowFont());

    rzgrpbx1 = new QGroupBox(urlGroupTitle, this);
    rzgrpbx1->setObjectName(QStringLiteral("rzgrpbx1"));
    rzgrpbx1->setGeometry(0, 0, 327, 52);

    rzgrpbx2 = new QGroupBox(controlGroupTitle, this);
    rzgrpbx2->setObjectName(QStringLiteral("rzgrpbx2"));
    rzgrpbx2->setGeometry(0, 52, 327, 48);

    lbl1 = new LinkLabel(rzgrpbx1);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->move(8, 19);
    fitToText(lbl1);

    // Created in tab order: Visit, Block, Feedback.
    btn3 = new QPushButton(visitButtonText, rzgrpbx2);
    btn3->setObjectName(QStringLiteral("btn3"));
    btn3->setGeometry(8, 16, 65, 25);
    connect(btn3, &QPushButton::clicked, this, &TForm2::btn3Click);

    btn1 = new QPushButton(blockButtonText, rzgrpbx2);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setGeometry(81, 16, 68, 25);
    connect(btn1, &QPushButton::clicked, this, &TForm2::btn1Click);

    btn2 = new QPushButton(feedbackButtonText, rzgrpbx2);
    btn2->setObjectName(QStringLiteral("btn2"));
    btn2->setGeometry(159, 15, 65, 25);
    connect(btn2, &QPushButton::clicked, this, &TForm2::btn2Click);

    // Return and Enter press the focused button, as Space does; Qt gives
    // buttons that only inside dialogs.
    for (QPushButton *button : { btn3, btn1, btn2 })
        button->setAutoDefault(true);

    // Carries the feedback address; never shown. Screen readers still list
    // hidden controls, so it is named after the button that opens it.
    lbl2 = new LinkLabel(rzgrpbx2);
    lbl2->setObjectName(QStringLiteral("lbl2"));
    lbl2->setAccessibleName(feedbackButtonText);
    lbl2->setGeometry(248, 6, 249, labelHeight);
    lbl2->hide();

    lbl3 = new QLabel(rzgrpbx2);
    lbl3->setObjectName(QStringLiteral("lbl3"));
    lbl3->move(230, 24);
    showInCountdownLabel(QString());

    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(tickMs);
    connect(tmr1, &QTimer::timeout, this, &TForm2::tmr1Timer);
}

void TForm2::applySkin()
{
    if (const std::optional<QString> skin = readSkin(skinFileName))
        setStyleSheet(*skin);
}

void TForm2::FormCreate(const NoteArguments &arguments)
{
    // The place, the sound and the countdown belong to the note's appearing,
    // which may come later than its making: see appear().

    if (isFile(stayOnTopFileName))
        setWindowFlag(Qt::WindowStaysOnTopHint);

    counter = 0;

    try {
        const NoteSettings settings = readNoteSettings(ConfigXml::fileName);
        close_interval = settings.closeIntervalMs;
        countdownOn = settings.autoClose;

        setWindowTitle(arguments.blogName);
        // What a screen reader says as the note appears: the blog, then the
        // article.
        setAccessibleName(arguments.blogName);
        setAccessibleDescription(arguments.articleTitle);
        lbl1->setText(arguments.articleTitle);
        fitToText(lbl1);
        lbl1->setUrl(arguments.articleLink);
        id = arguments.id;
        account = arguments.account;

        visitOnAppearing = settings.autoVisit;
    } catch (const XmlReadError &error) {
        // The window is not shown yet, so the box stands on its own; the note
        // opens afterwards with what was set up before the failure.
        showErrorBox(nullptr, error.message());
    }
}

void TForm2::takePlaceInStack(const QSize &outerSize)
{
    // Notes shown at the same time stand in a stack instead of covering one
    // another. The place is held for the life of the process, so a note that
    // closes, or is killed, frees it for the next one; when every place is
    // held the note takes the first one, as a single note does.
    placeHold
        = platform::NotePlaceHold::lowestFree(notePlacesInWorkArea(platform::primaryWorkArea(), outerSize));
    placeInWorkArea(outerSize);
    followPrimaryWorkArea();
}

void TForm2::placeInWorkArea(const QSize &outerSize)
{
    placedOuterSize = outerSize;
    const QRect workArea = platform::primaryWorkArea();
    const QPoint topLeft = notePlacement(workArea, outerSize, qMax(0, placeHold.place()));
    if (!platform::noteIsLayerSurface()) {
        move(topLeft);
        return;
    }
    // A layer surface is placed by the compositor, from the corner of the
    // screen's free area; the same place, told as its distance from there.
    if (!windowHandle())
        create();
    platform::placeLayerSurface(windowHandle(), workArea.width() - topLeft.x() - outerSize.width(),
        workArea.height() - topLeft.y() - outerSize.height(), isFile(stayOnTopFileName));
}

// A panel that appears, moves or goes, or another primary screen, moves the
// note with its place, so it never sits under a panel or off the screen.
void TForm2::followPrimaryWorkArea()
{
    const auto replace = [this] { placeInWorkArea(placedOuterSize); };
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this, replace](QScreen *screen) {
        if (screen)
            connect(screen, &QScreen::availableGeometryChanged, this, replace);
        replace();
    });
    if (QScreen *screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::availableGeometryChanged, this, replace);
}

// A note may wait unseen while the user presents; what makes it noticed
// happens only as it appears, before its window is made: the place is asked
// for before the platform window exists, as a position the window manager
// takes with the window's first mapping.
void TForm2::appear()
{
    // The frame is known only once the window is on screen (X11 learns it from
    // the window manager after mapping), so this first placement uses what is
    // known now and the first expose places the note again with its real frame.
    takePlaceInStack(frameGeometry().size());
    if (isFile(soundFileName))
        playNoteSound(soundFileName);
    if (countdownOn)
        tmr1->start();
    // The article opens with its note: a note kept back while the user
    // presents must not bring the browser up over the presentation either.
    if (visitOnAppearing)
        lbl1->activate();
    announceWhenAccessibilityIsUp(this);
}

void TForm2::setVisible(bool visible)
{
    if (visible && !appeared) {
        appeared = true;
        appear();
    }
    QWidget::setVisible(visible);
}

void TForm2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!watchingWindow && windowHandle()) {
        watchingWindow = true;
        windowHandle()->installEventFilter(this);
    }
}

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    QWindow *window = windowHandle();
    if (watched != window)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Expose && window->isExposed() && !placedWithFrame) {
        placedWithFrame = true;
        const QSize outerSize = size().grownBy(window->frameMargins());
        if (outerSize != placedOuterSize)
            placeInWorkArea(outerSize);
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
        userWorksInNote = true;
        showWhetherCountdownHeld(true);
    }
    return QWidget::eventFilter(watched, event);
}

// The countdown only runs while someone could be reading the note: not while
// the pointer rests on it or the user works in it (they are reading it), nor
// while the user is away (it would close unseen).
bool TForm2::beingRead() const
{
    return underMouse() || (isActiveWindow() && userWorksInNote);
}

void TForm2::showWhetherCountdownHeld(bool held)
{
    if (!tmr1->isActive())
        return;
    showInCountdownLabel(held ? countdownHeldText : countdownText);
}

// Hidden while it has nothing to say, so that screen readers meet no
// nameless text before the countdown's first tick, or in a note without one.
void TForm2::showInCountdownLabel(const QString &text)
{
    lbl3->setText(text);
    fitToText(lbl3);
    lbl3->setVisible(!text.isEmpty());
}

void TForm2::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    showWhetherCountdownHeld(true);
}

void TForm2::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    showWhetherCountdownHeld(beingRead());
}

void TForm2::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // The keyboard the note may be given as it appears (some window managers
    // and platforms give every new window focus) says nothing of the user;
    // the keyboard they bring to it, by typing or clicking in it or by
    // switching back to it, does.
    if (!isActiveWindow())
        userWorksInNote = false;
    else if (wasDeactivated)
        userWorksInNote = true;
    wasDeactivated = wasDeactivated || !isActiveWindow();
    showWhetherCountdownHeld(beingRead());
}

// Escape closes the note as its title bar's close does, so keyboard users
// need not reach the frame. The buttons leave Escape to their window.
void TForm2::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm2::tmr1Timer()
{
    // A held tick does not count, so the countdown goes on where it stopped.
    if (beingRead() || platform::userIdleFor(userAwayAfterMs)) {
        // Said at each tick, so that whoever wonders why a note stays (the
        // user, or a test) sees it hold second by second.
        qCDebug(notesLog, "Countdown held: the note is being read, or the user is away");
        showWhetherCountdownHeld(true);
        return;
    }
    // Wraps instead of overflowing should ticks ever outrun the setting; the
    // comparison below is made in 64 bits so that a close interval near the
    // 32-bit limits closes the note instead of wrapping into a huge count.
    counter = static_cast<qint32>(static_cast<quint32>(counter) + tickMs);
    const qint64 remainingMs = qint64(close_interval) - counter;
    if (remainingMs < tickMs) {
        tmr1->stop();
        close();
        return;
    }
    countdownText = QString::number(remainingMs / tickMs) + countdownSuffix;
    showInCountdownLabel(countdownText);
}

void TForm2::btn3Click()
{
    lbl1->activate();
}

void TForm2::btn1Click()
{
    try {
        WriteStateText(blockMarkerPath(id), id);
    } catch (const StateFileError &error) {
        showErrorBox(this, error.message());
        return;
    }
    close();
}

void TForm2::btn2Click()
{
    // The values go in exactly as they came; the scheme and host are fixed,
    // so they can only shape the query the feedback page reads.
    lbl2->setUrl(
        serviceAddress(feedbackScript) + QStringLiteral("?id=") + id + QStringLiteral("&account=") + account);
    lbl2->activate();
}
