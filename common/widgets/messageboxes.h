#pragma once

// The two kinds of box both programs show: the standard error box (a failed
// handler's message) and the plain message box (a notice with one OK button).

#include <QString>

#include <functional>

class QWidget;

// The executable's file name without its extension, every character after the
// first in lower case: the caption of every box.
QString programTitle();

// A full stop is appended when the message's last character comes after the
// full stop in code order (so letters, digits and Chinese text get one, while
// "...", "!" or a closing quote do not).
QString withFullStop(const QString &message);

void showErrorBox(QWidget *parent, const QString &message);
void showMessageBox(QWidget *parent, const QString &text);

// Tests replace the modal boxes, which would wait for a click, with a recorder.
enum class BoxKind { Error, Plain };
using BoxReporter = std::function<void(BoxKind kind, const QString &caption, const QString &text)>;
void setBoxReporterForTesting(BoxReporter reporter);
