#include "main/ui/form1.h"

#include "common/base/diagnostics.h"
#include "common/base/overloaded.h"
#include "common/base/programerror.h"
#include "common/core/configxmlnames.h"
#include "common/core/xmldocument.h"
#include "common/widgets/linklabel.h"
#include "common/widgets/messageboxes.h"
#include "common/widgets/windowfont.h"
#include "main/engine/configfile.h"
#include "main/engine/retrydelay.h"
#include "main/engine/serviceclient.h"
#include "main/engine/statustexts.h"
#include "main/ui/flatgroupbox.h"
#include "main/ui/formtexts.h"
#include "main/ui/memobox.h"
#include "main/ui/peruserfolder.h"
#include "main/ui/programicon.h"
#include "main/ui/radiogroup.h"
#include "main/ui/spinedit.h"
#include "main/ui/statuslog.h"
#include "main/ui/tmythread.h"
#include "main/ui/trayicon.h"
#include "platform/desktop.h"
#include "statefiles/statefiles.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QThread>

namespace {

constexpr QSize clientSize(415, 441);
constexpr int intervalMinimum = 1;
constexpr int intervalMaximum = 10000;

// Labels grow to fit their text, as the window's labels always did: the
// sizes given are those of the text in Tahoma, which other faces may exceed
// (a CJK face is taller, and a link's underline must not be cut off). A
// taller label grows evenly up and down, so its text stays where it was.
void placeLabel(QLabel *label, const QRect &geometry)
{
    const QSize needed = label->sizeHint();
    QRect placed = geometry;
    if (needed.width() > placed.width())
        placed.setWidth(needed.width());
    if (needed.height() > placed.height()) {
        placed.moveTop(placed.top() - (needed.height() - placed.height()) / 2);
        placed.setHeight(needed.height());
    }
    label->setGeometry(placed);
}

// Whatever goes wrong in the check itself (a TLS context that cannot be
// made, memory running out, a fault of ours) leaves the service unheard, as
// a refused connection does; it must not end the program.
AccountCheckOutcome checkWithoutThrowing(
    const TForm1::AccountCheck &check, HttpClient &http, const QString &account)
{
    try {
        return check ? check(http, account) : ServiceClient(http).CheckAccount(account);
    } catch (const std::exception &error) {
        qCWarning(serviceLog).noquote()
            << logLine(QStringLiteral("the account check failed: %1").arg(messageOf(error)));
    } catch (...) {
        qCWarning(serviceLog).noquote() << QStringLiteral("the account check failed: an unknown exception");
    }
    return ServiceUnreachable {};
}

NetworkState engineNetworkState(platform::NetworkReach reach)
{
    switch (reach) {
    case platform::NetworkReach::Online:
        return NetworkState::Online;
    case platform::NetworkReach::Offline:
        return NetworkState::Offline;
    case platform::NetworkReach::Unknown:
        break;
    }
    return NetworkState::Unknown;
}

QLabel *makeLabel(const QString &text, const QRect &geometry, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    placeLabel(label, geometry);
    return label;
}

QGroupBox *makeGroupBox(const QString &title, const QRect &geometry, QWidget *parent)
{
    auto *box = new FlatGroupBox(title, parent);
    box->setGeometry(geometry);
    return box;
}

SpinEdit *makeIntervalBox(const QRect &geometry, QWidget *parent)
{
    auto *box = new SpinEdit(parent);
    box->setRange(intervalMinimum, intervalMaximum);
    box->setGeometry(geometry);
    return box;
}

void nameAfterLabel(QWidget *control, QLabel *label)
{
    label->setBuddy(control);
    control->setAccessibleName(label->text());
}

MemoBox *configureMemo(MemoBox *memo, const QRect &geometry)
{
    memo->setGeometry(geometry);
    // Tab moves on to the next control instead of typing a tab.
    memo->setTabChangesFocus(true);
    return memo;
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(FormText::windowCaption);
    setWindowIcon(programIcon());
    setFixedSize(clientSize);
    // Children take the font over as they are made.
    setFont(windowFont());

    createSettingsGroup();
    createStatusGroup();
    createControlGroup();
    setKeyboardOrder();
    rztrycn1 = new TrayIcon(programIcon(), this);

    connect(RzRichEdit1, &QPlainTextEdit::textChanged, this, &TForm1::refreshWorkerSettings);
    connect(RzRadioGroup1, &RadioGroup::itemIndexChanged, this, &TForm1::refreshWorkerSettings);
    connect(se_req, &QLineEdit::textChanged, this, &TForm1::refreshWorkerSettings);
    refreshWorkerSettings();

    centreOnScreen();
    FormCreate();
}

TForm1::~TForm1()
{
    endWorkerAtShutdown();
    // The children outlive this class's members (QWidget deletes them later);
    // nothing they still signal may reach refreshWorkerSettings by then.
    RzRichEdit1->disconnect(this);
    RzRadioGroup1->disconnect(this);
    se_req->disconnect(this);
}

void TForm1::createSettingsGroup()
{
    RzGroupBox1 = makeGroupBox(FormText::settingsGroup, { 3, 3, 409, 263 }, this);
    lbl1 = makeLabel(FormText::filterListLabel, { 8, 24, 128, 13 }, RzGroupBox1);
    RzRichEdit1 = configureMemo(new MemoBox(RzGroupBox1), { 8, 47, 161, 210 });
    lbl4 = makeLabel(FormText::dataRequestLabel, { 183, 24, 60, 13 }, RzGroupBox1);

    chk_autoclose = new QCheckBox(FormText::autoClose, RzGroupBox1);
    chk_autoclose->setGeometry(183, 46, 73, 17);
    lbl2 = makeLabel(FormText::closeIntervalLabel, { 262, 47, 68, 13 }, RzGroupBox1);
    se_close = makeIntervalBox({ 333, 44, 65, 21 }, RzGroupBox1);

    chk_autovisit = new QCheckBox(FormText::autoVisit, RzGroupBox1);
    chk_autovisit->setGeometry(183, 76, 73, 17);
    lbl3 = makeLabel(FormText::requestIntervalLabel, { 263, 77, 68, 13 }, RzGroupBox1);
    se_req = makeIntervalBox({ 333, 74, 65, 21 }, RzGroupBox1);

    RzRadioGroup1 = new RadioGroup(FormText::languageGroup,
        { FormText::languageBoth, FormText::languageChinese, FormText::languageEnglish }, 3, RzGroupBox1);
    RzRadioGroup1->setGeometry(183, 101, 215, 44);
    RzRadioGroup1->setItemIndex(0);

    createAboutGroup();

    // Screen readers name each input by its label, not by the group around it.
    nameAfterLabel(RzRichEdit1, lbl1);
    nameAfterLabel(se_close, lbl2);
    nameAfterLabel(se_req, lbl3);
}

void TForm1::createAboutGroup()
{
    RzGroupBox3 = makeGroupBox(FormText::aboutGroup, { 183, 151, 215, 106 }, RzGroupBox1);
    lbl5 = makeLabel(FormText::version, { 9, 17, 63, 13 }, RzGroupBox3);
    lbl6 = makeLabel(FormText::author, { 9, 38, 81, 13 }, RzGroupBox3);
    lbl7 = makeLabel(FormText::homePageLabel, { 9, 60, 36, 13 }, RzGroupBox3);
    RzURLLabel1 = new LinkLabel(FormText::homePageAddress, FormText::homePageAddress, RzGroupBox3);
    placeLabel(RzURLLabel1, { 71, 60, 115, 13 });
    lbl8 = makeLabel(FormText::instructionsLabel, { 9, 83, 60, 13 }, RzGroupBox3);
    lbl9 = new LinkLabel(FormText::instructionsLink, FormText::instructionsAddress, RzGroupBox3);
    placeLabel(lbl9, { 75, 83, 48, 13 });
}

void TForm1::createStatusGroup()
{
    RzGroupBox2 = makeGroupBox(FormText::statusGroup, { 3, 266, 409, 126 }, this);
    RzRichEdit2 = new StatusLog(RzGroupBox2);
    configureMemo(RzRichEdit2, { 1, 14, 407, 111 });
    // The log has no label of its own; its group's title says what it is.
    RzRichEdit2->setAccessibleName(FormText::statusGroup);
}

void TForm1::createControlGroup()
{
    RzGroupBox4 = makeGroupBox(FormText::controlGroup, { 3, 392, 409, 46 }, this);
    btn1 = new QPushButton(StatusText::startCaption, RzGroupBox4);
    btn1->setGeometry(80, 10, 81, 33);
    btn2 = new QPushButton(FormText::saveButton, RzGroupBox4);
    btn2->setGeometry(199, 10, 81, 33);
    // Return and Enter press the focused button, as Space does; Qt gives
    // buttons that only inside dialogs.
    for (QPushButton *button : { btn1, btn2 })
        button->setAutoDefault(true);
    connect(btn1, &QPushButton::clicked, this, &TForm1::userClickedStartStop);
    connect(btn2, &QPushButton::clicked, this, &TForm1::btn2Click);
}

void TForm1::setKeyboardOrder()
{
    QList<QWidget *> order { chk_autoclose, se_close, chk_autovisit, se_req };
    for (int i = 0; i < RzRadioGroup1->count(); ++i)
        order << RzRadioGroup1->item(i);
    order << RzRichEdit1 << RzRichEdit2 << btn1 << btn2;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void TForm1::centreOnScreen()
{
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TForm1::FormCreate()
{
    // A missing or broken config.xml is reported, and the window opens all
    // the same with whatever the load got.
    try {
        LoadConfig();
    } catch (const XmlReadError &error) {
        showErrorBox(this, error.message());
    }
    working = false;
    exi_thread = false;
    // IdHTTP1 follows redirects by itself; there is nothing to switch on.
}

void TForm1::LoadConfig()
{
    const ConfigLoad load = loadConfig(ConfigXml::fileName);
    if (load.autoClose)
        chk_autoclose->setChecked(*load.autoClose);
    if (load.autoVisit)
        chk_autovisit->setChecked(*load.autoVisit);
    // The texts go in unchecked; the boxes limit them only when stepped or
    // left, and until then the raw text is what is saved and what the worker reads.
    if (load.closeIntervalText)
        se_close->setText(*load.closeIntervalText);
    if (load.requestIntervalText)
        se_req->setText(*load.requestIntervalText);
    if (load.languageIndex)
        RzRadioGroup1->setItemIndex(*load.languageIndex);
    if (!load.filterLines.isEmpty())
        RzRichEdit1->setPlainText((RzRichEdit1->lines() + load.filterLines).join(QLatin1Char('\n')));
    if (load.errorMessage)
        throw XmlReadError(*load.errorMessage);
}

void TForm1::AddStatus(const QString &str)
{
    if (QThread::currentThread() == thread()) {
        RzRichEdit2->appendLine(str);
        return;
    }
    // Calls handed over run in the order they were handed over, so a
    // thread's lines keep their order; the log itself is only ever touched on
    // the window's thread.
    m_fromOtherThreads.post([this, str] { RzRichEdit2->appendLine(str); });
}

void TForm1::workerStateChanged(const WorkerState &state)
{
    if (QThread::currentThread() == thread()) {
        showWorkerState(state);
        return;
    }
    // The same queue as the status lines', so the tray never runs ahead of
    // the log.
    m_fromOtherThreads.post([this, state] { showWorkerState(state); });
}

void TForm1::showWorkerState(const WorkerState &state)
{
    rztrycn1->showWorkerState(state);
}

WorkerSettings TForm1::settingsSnapshot() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

void TForm1::refreshWorkerSettings()
{
    WorkerSettings current;
    current.filterLines = RzRichEdit1->lines();
    current.languageIndex = RzRadioGroup1->itemIndex();
    current.requestIntervalText = se_req->text();
    std::lock_guard lock(m_settingsMutex);
    m_settings = std::move(current);
}

ConfigValues TForm1::currentConfigValues() const
{
    ConfigValues values;
    values.autoClose = chk_autoclose->isChecked();
    values.closeIntervalText = se_close->text();
    values.autoVisit = chk_autovisit->isChecked();
    values.requestIntervalText = se_req->text();
    values.languageIndex = RzRadioGroup1->itemIndex();
    values.filterLines = RzRichEdit1->lines();
    return values;
}

// Start and Stop by the button's caption, the one record of what the user
// last asked for. A Stop raises the request and wakes the worker from its
// pause; the worker ends at the top of its loop, after a request in flight.
void TForm1::btn1Click()
{
    // The button is disabled during a check; a programmatic press then
    // does nothing either.
    if (m_accountCheck.joinable())
        return;
    if (btn1->text() != StatusText::startCaption) {
        btn1->setText(StatusText::startCaption);
        exi_thread = true;
        if (m_worker)
            m_worker->wakeForStop();
        return;
    }
    if (working) {
        showMessageBox(this, StatusText::workerStillRunning);
        return;
    }

    AddStatus(StatusText::checkingAccount);
    exi_thread = false;
    btn1->setText(StatusText::stopCaption);

    QString account;
    try {
        account = ReadStateText(accountFilePath);
    } catch (const StateFileError &error) {
        showErrorBox(this, error.message());
        if (m_explainMissingAccount)
            explainMissingAccount();
        return;
    }
    checkAccountInBackground(account);
}

// While the check runs the button can be pressed neither as Start nor as
// Stop: there is nothing to stop yet, and a second check must not share the
// client with the first. Closing the window is the way out of a long wait.
void TForm1::checkAccountInBackground(const QString &account)
{
    m_startHadFocus = btn1->hasFocus();
    btn1->setEnabled(false);
    // Neither the thread nor this slot may let an exception out: either way
    // it would end the program.
    try {
        m_accountCheck = std::jthread([this, account, check = m_checkAccount] {
            const AccountCheckOutcome outcome = checkWithoutThrowing(check, IdHTTP1, account);
            try {
                // Handed to the window's thread: a window closed meanwhile
                // has joined this thread and drops the call unrun.
                m_fromOtherThreads.post([this, outcome] { accountChecked(outcome); });
            } catch (...) {
                // Out of memory for the event: the window waits on with its
                // button disabled until it is closed, which beats ending.
            }
        });
    } catch (...) {
        // No thread to check on (none to be had, or no memory for its
        // state): the service went unheard all the same.
        qCWarning(serviceLog).noquote() << QStringLiteral("cannot start the account check");
        btn1->setEnabled(true);
        AddStatus(StatusText::accountCheckUnreachable);
    }
}

// A click of the user's own ends the tries of a start at login: from then on
// the button does what they ask, as in a session started by hand.
void TForm1::userClickedStartStop()
{
    if (m_accountCheck.joinable())
        return;
    endLoginRetries();
    btn1Click();
}

void TForm1::startAtLogin()
{
    btn1->click();
    // Only a check under way can end unanswered; a missing account is the
    // user's to mend, and tries would not mend it.
    m_retryingAtLogin = m_accountCheck.joinable();
    m_failedLoginTries = 0;
    m_earlyTryAllowed = true;
    if (m_retryingAtLogin)
        watchTheDesktop();
}

// Asked for only once the program goes to work: loading the network's
// information asks NetworkManager on the system bus, which a window opened
// only to change a setting has no need of.
void TForm1::watchTheDesktop()
{
    if (!m_networkWatch)
        m_networkWatch = platform::watchNetworkState(
            [this](platform::NetworkReach reach) { networkReachChanged(reach); });
    if (!m_wakeWatch)
        m_wakeWatch = platform::watchMachineWaking([this] { machineWoke(); });
}

void TForm1::networkReachChanged(platform::NetworkReach reach)
{
    const bool cameUp = reach == platform::NetworkReach::Online && m_networkReach != reach;
    m_networkReach = reach;
    if (m_worker)
        m_worker->networkStateChanged(engineNetworkState(reach));
    if (cameUp)
        networkCameUp();
}

void TForm1::machineWoke()
{
    if (m_worker)
        m_worker->machineWoke();
}

void TForm1::bringToFront()
{
    rztrycn1->restoreWindow();
}

TForm1::StartRequestOutcome TForm1::startIfNotWorking()
{
    if (btn1->text() == StatusText::startCaption && working)
        return StartRequestOutcome::StillStopping;
    if (working || m_accountCheck.joinable() || m_retryingAtLogin || m_startRequested)
        return StartRequestOutcome::AlreadyWorking;
    // Pressed once the caller has answered: a missing account shows an error
    // box, whose wait must not hold up whoever asked.
    m_startRequested = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_startRequested = false;
            if (working || m_accountCheck.joinable() || m_retryingAtLogin)
                return;
            // A refused or failed check leaves the button offering Stop with
            // nothing to stop; the press starts afresh, as a retry at login does.
            btn1->setText(StatusText::startCaption);
            startAtLogin();
        },
        Qt::QueuedConnection);
    return StartRequestOutcome::Started;
}

// Where the desktop says the network has come up, the next try is made at
// once instead of when its wait ends. One such early try between two tries
// of the clock: a connection that comes and goes every few seconds must not
// turn the waits into a stream of checks.
void TForm1::networkCameUp()
{
    if (!m_retryingAtLogin || !m_earlyTryAllowed || working || m_accountCheck.joinable())
        return;
    m_earlyTryAllowed = false;
    m_retryClock->stop();
    retryAtLogin();
}

void TForm1::retryAtLoginWhenDue()
{
    m_earlyTryAllowed = true;
    retryAtLogin();
}

// The try is a Start as a click makes it, from the state a failed check left
// (the button offering Stop, no worker): the same status lines and outcomes.
void TForm1::retryAtLogin()
{
    if (!m_retryingAtLogin || working || m_accountCheck.joinable())
        return;
    btn1->setText(StatusText::startCaption);
    btn1Click();
    if (!m_accountCheck.joinable())
        endLoginRetries();
}

void TForm1::endLoginRetries()
{
    m_retryingAtLogin = false;
    m_retryClock->stop();
}

void TForm1::accountChecked(const AccountCheckOutcome &outcome)
{
    // Closing the window joins the thread itself; an outcome still queued
    // then belongs to a check that no longer counts.
    if (!m_accountCheck.joinable())
        return;
    // The thread has handed over its outcome and only returns now.
    m_accountCheck.join();
    btn1->setEnabled(true);
    if (m_startHadFocus)
        btn1->setFocus();

    // An answer, whatever it says, shows the network is up: no more tries.
    if (!std::holds_alternative<ServiceUnreachable>(outcome))
        endLoginRetries();
    std::visit(
        overloaded {
            [this](const ServiceUnreachable &) {
                AddStatus(StatusText::accountCheckUnreachable);
                if (m_retryingAtLogin)
                    m_retryClock->startOnce(
                        retryDelay(++m_failedLoginTries), [this] { retryAtLoginWhenDue(); });
            },
            [this](const ServiceReplyUnreadable &unreadable) { showErrorBox(this, unreadable.message); },
            [this](const ServiceRefused &refusal) {
                AddStatus(refusal.message);
                rztrycn1->showAccountRefused(refusal.message);
            },
            [this](const AccountAccepted &accepted) {
                AddStatus(accepted.message);
                startWorker();
            },
        },
        outcome);
}

void TForm1::explainMissingAccount()
{
    m_explainMissingAccount = true;
    const QString hint = missingAccountHint();
    if (!hint.isEmpty())
        AddStatus(hint);
}

void TForm1::startWorker()
{
    // Raised before the thread exists, so that no second Start gets through
    // before the worker has begun.
    working = true;
    if (m_workerThread)
        m_workerThread->join();
    try {
        watchTheDesktop();
        m_worker = std::make_unique<Worker>(*this, IdHTTP1, *m_notes, m_feedMemory, working, exi_thread);
        m_worker->networkStateChanged(engineNetworkState(m_networkReach));
        m_workerThread = std::make_unique<TMyThread>(this, m_workerStackSize);
        if (m_workerThread->started())
            return;
        qCWarning(workerLog).noquote() << QStringLiteral("the worker thread did not start");
    } catch (const std::exception &error) {
        qCWarning(workerLog).noquote()
            << logLine(QStringLiteral("the worker thread did not start: %1").arg(messageOf(error)));
    } catch (...) {
        qCWarning(workerLog).noquote() << QStringLiteral("the worker thread did not start");
    }
    // No worker runs, so nothing else would ever lower the flag and Start
    // would be refused until the program is restarted.
    m_workerThread.reset();
    m_worker.reset();
    working = false;
    btn1->setText(StatusText::startCaption);
    AddStatus(StatusText::workerNotStarted);
}

void TForm1::ThreadFun()
{
    m_worker->run();
}

// Closing the window ends the program at once: a request in flight (the
// account check's or the worker's) is cut off and a pause is cut short, so
// the threads end within moments and never touch a window that is gone.
void TForm1::endWorkerAtShutdown()
{
    if (m_accountCheck.joinable()) {
        IdHTTP1.abort();
        m_accountCheck.join();
    }
    if (!m_worker)
        return;
    m_worker->shutdown();
    m_workerThread->join();
}

void TForm1::btn2Click()
{
    try {
        saveConfig(ConfigXml::fileName, currentConfigValues());
    } catch (const ConfigSaveError &error) {
        showErrorBox(this, error.message());
        return;
    }
    showMessageBox(this, FormText::saveSucceeded);
}
