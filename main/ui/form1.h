#pragma once

// The main window: the settings controls, the status log, the Start/Stop and
// Save buttons, the About group and the notification icon. The worker thread
// reaches it only through WorkerHost (status lines and a settings snapshot)
// and the two run flags.

#include "common/base/queuedcalls.h"
#include "main/engine/feedmemory.h"
#include "main/engine/serviceanswer.h"
#include "main/engine/worker.h"
#include "main/engine/workersettings.h"
#include "main/ui/loginretries.h"
#include "main/ui/notelauncher.h"
#include "net/httpclient.h"
#include "platform/desktop.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class LinkLabel;
class MemoBox;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class RadioGroup;
class SpinEdit;
class StatusLog;
class TMyThread;
class TrayIcon;
struct ConfigValues;

class TForm1 : public QWidget, public WorkerHost {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The controls, named as in the window's definition; each is owned by its
    // parent widget.
    QGroupBox *RzGroupBox1;
    QGroupBox *RzGroupBox2;
    QLabel *lbl1;
    QCheckBox *chk_autoclose;
    QLabel *lbl2;
    SpinEdit *se_close;
    QCheckBox *chk_autovisit;
    QLabel *lbl3;
    SpinEdit *se_req;
    QLabel *lbl4;
    RadioGroup *RzRadioGroup1;
    QGroupBox *RzGroupBox3;
    QLabel *lbl5;
    QLabel *lbl6;
    QLabel *lbl7;
    QLabel *lbl8;
    LinkLabel *RzURLLabel1;
    TrayIcon *rztrycn1;
    // Shared by the account check and the worker, never at the same time
    // (Start is refused while a worker exists or a check is under way). It
    // follows redirects.
    HttpClient IdHTTP1;
    QGroupBox *RzGroupBox4;
    QPushButton *btn1;
    QPushButton *btn2;
    LinkLabel *lbl9;
    StatusLog *RzRichEdit2; // the status log
    MemoBox *RzRichEdit1; // the filter list

    // A worker exists and has not finished: written by the worker, read by Start.
    std::atomic<bool> working { false };
    // The stop request: written by Start and Stop, read by the worker.
    std::atomic<bool> exi_thread { false };

    // Reads config.xml into the settings controls. What was read before a
    // failure stays in the controls; the failure is then thrown as XmlReadError.
    void LoadConfig();

    // Appends one line to the status log; callable from any thread. From
    // another thread the line is handed to the window's thread, so the lines
    // of each thread arrive whole and in order.
    void AddStatus(const QString &str) override;

    // The filter list, language choice and interval text as they are now;
    // callable from any thread.
    WorkerSettings settingsSnapshot() const override;

    // Handed to the window's thread, where the tray shows it; callable from
    // any thread, in order with the status lines.
    void workerStateChanged(const WorkerState &state) override;

    // The settings controls as config.xml stores them.
    ConfigValues currentConfigValues() const;

    // The polling loop; runs on the worker thread (TMyThread) until a stop
    // request or a service failure ends it.
    void ThreadFun();

    // Tests start notes through a recorder; by default the real note
    // program beside this one is started.
    void setNoteLauncherForTesting(NoteLauncher *launcher) { m_notes = launcher; }

    // Start as the session's --start presses it: the account check of a
    // click, tried again while the service cannot be reached (the network
    // may come up after the login) until it answers or the user clicks.
    void startAtLogin();

    // Tests bring a clock they fire themselves; by default a timer.
    void setRetryClockForTesting(RetryClock *clock) { m_retryClock = clock; }

    // The account check as the check's thread makes it; by default the
    // service client's. Tests bring one that fails in ways the service
    // cannot make it fail.
    using AccountCheck = std::function<AccountCheckOutcome(HttpClient &http, const QString &account)>;
    void setAccountCheckForTesting(AccountCheck check) { m_checkAccount = std::move(check); }

    // The worker thread's stack size in bytes, 0 for the system's; one the
    // system refuses makes the thread fail to start, as when the process
    // is out of threads.
    void setWorkerStackSizeForTesting(uint bytes) { m_workerStackSize = bytes; }

    // Started from the menu, the window says where the account goes: now,
    // and again after a Start that found no user.txt.
    void explainMissingAccount();

    // What a Start asked for from outside the window came to.
    enum class StartRequestOutcome {
        Started,
        // A worker runs, or an account check or the tries of a start at
        // login are under way.
        AlreadyWorking,
        // Stop was pressed and the worker has not ended yet.
        StillStopping,
    };

public Q_SLOTS:
    void btn1Click();
    void btn2Click();
    // Shows the window in front of the others, out of the notification area
    // if it was hidden there: what a second start in the same folder asks.
    void bringToFront();
    // Presses Start as --start does, unless the window is working already.
    StartRequestOutcome startIfNotWorking();

private:
    void FormCreate();
    void createSettingsGroup();
    void createAboutGroup();
    void createStatusGroup();
    void createControlGroup();
    void setKeyboardOrder();
    void centreOnScreen();
    void refreshWorkerSettings();

    void checkAccountInBackground(const QString &account);
    void accountChecked(const AccountCheckOutcome &outcome);
    void startWorker();
    void userClickedStartStop();
    void retryAtLogin();
    void retryAtLoginWhenDue();
    void networkCameUp();
    void endLoginRetries();
    void watchTheDesktop();
    void networkReachChanged(platform::NetworkReach reach);
    void machineWoke();
    void showWorkerState(const WorkerState &state);
    void endWorkerAtShutdown();

    // What the worker and the account check hand to the window's thread:
    // status lines, the worker's state, the check's outcome, in the order
    // they were handed over. Declared early, so that it outlives the members
    // whose threads post to it.
    QueuedCalls m_fromOtherThreads;

    mutable std::mutex m_settingsMutex;
    WorkerSettings m_settings;

    PlimsorLauncher m_plimsor;
    NoteLauncher *m_notes = &m_plimsor;
    // The worker of the last Start and the thread that runs it. Once its loop
    // has ended the thread only returns, so a new Start waits for it no
    // longer than that.
    std::unique_ptr<Worker> m_worker;
    std::unique_ptr<TMyThread> m_workerThread;
    uint m_workerStackSize = 0;
    // What the feeds' servers said, kept across Stop and Start; its file is
    // read at the first feed and used only by the worker of the moment.
    FeedMemory m_feedMemory;
    bool m_explainMissingAccount = false;
    // The account check under way, if any. It runs off the window's thread,
    // since the service may take up to the whole request bound to answer and
    // a window that stops drawing for that long looks hung; its outcome comes
    // back to accountChecked() on this thread.
    std::jthread m_accountCheck;
    AccountCheck m_checkAccount;
    bool m_startHadFocus = false;

    TimerRetryClock m_retryTimer;
    RetryClock *m_retryClock = &m_retryTimer;
    bool m_retryingAtLogin = false;
    // A Start asked for from outside is on its way (startIfNotWorking()).
    bool m_startRequested = false;
    int m_failedLoginTries = 0;
    // Whether the network coming up may bring the next try forward.
    bool m_earlyTryAllowed = true;

    // The desktop's word on the network and on the machine waking, heard
    // from the first Start at login or worker on, for the tries and the
    // worker's waits alike.
    std::unique_ptr<QObject> m_networkWatch;
    std::unique_ptr<QObject> m_wakeWatch;
    platform::NetworkReach m_networkReach = platform::NetworkReach::Unknown;
};
