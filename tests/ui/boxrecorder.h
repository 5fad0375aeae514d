#pragma once

// Records the message boxes a test provokes instead of showing them, so that
// no modal box waits for a click.

#include "common/widgets/messageboxes.h"

#include <QList>
#include <QString>

struct RecordedBox {
    BoxKind kind;
    QString caption;
    QString text;
};

class BoxRecorder {
public:
    BoxRecorder()
    {
        setBoxReporterForTesting([this](BoxKind kind, const QString &caption, const QString &text) {
            boxes.append({ kind, caption, text });
        });
    }
    ~BoxRecorder() { setBoxReporterForTesting({}); }
    BoxRecorder(const BoxRecorder &) = delete;
    BoxRecorder &operator=(const BoxRecorder &) = delete;

    QList<RecordedBox> boxes;
};
