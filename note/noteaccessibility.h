#pragma once

// How assistive technology meets a note: as a notification, named after the
// blog and described by the article's title, announced as it appears, so that
// a screen reader speaks it without the user moving the focus there.

class QWidget;

// Makes `note` (and every later note window of the process) a notification to
// assistive technology; call before it is first shown.
void exposeAsNotification(QWidget *note);

// Says that `note` has just appeared. Qt announces a window as it is shown,
// but only once its link to the desktop's accessibility bus is up, which it
// sets up while the program starts; a note shown before that is announced as
// soon as the link is up.
void announceWhenAccessibilityIsUp(QWidget *note);
