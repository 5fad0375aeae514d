#pragma once

// The note window: the blog's name as title, the article's title as a link,
// and the three actions Visit, Block and Feedback; optionally a countdown that
// closes it.

#include "note/notearguments.h"
#include "platform/core.h"

#include <QSize>
#include <QWidget>

class LinkLabel;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

class TForm2 : public QWidget {
    Q_OBJECT

public:
    // Builds the window and runs FormCreate with these values; the window is
    // not shown yet.
    explicit TForm2(const NoteArguments &arguments, QWidget *parent = nullptr);

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void tmr1Timer();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void applySkin();
    void FormCreate(const NoteArguments &arguments);
    void appear();
    void takePlaceInStack(const QSize &outerSize);
    void placeInWorkArea(const QSize &outerSize);
    void followPrimaryWorkArea();
    bool beingRead() const;
    void showWhetherCountdownHeld(bool held);
    void showInCountdownLabel(const QString &text);

    QGroupBox *rzgrpbx1 = nullptr;
    QGroupBox *rzgrpbx2 = nullptr;
    LinkLabel *lbl1 = nullptr;
    QPushButton *btn1 = nullptr;
    QPushButton *btn2 = nullptr;
    LinkLabel *lbl2 = nullptr;
    QTimer *tmr1 = nullptr;
    QLabel *lbl3 = nullptr;
    QPushButton *btn3 = nullptr;

    QString id;
    QString account;
    qint32 close_interval = 0; // milliseconds
    qint32 counter = 0; // milliseconds counted by the countdown

    platform::NotePlaceHold placeHold;
    QString countdownText; // what the countdown last showed, held or not
    QSize placedOuterSize;
    bool countdownOn = false; // auto_close read and on
    bool visitOnAppearing = false; // auto_visit read and on
    bool appeared = false;
    bool watchingWindow = false;
    bool placedWithFrame = false;
    bool userWorksInNote = false; // the user typed or clicked in it since it last had the keyboard
    bool wasDeactivated = false;
};
