#pragma once

// How the worker stands, as the tray tells the user: at work, in its pause,
// waiting to ask the service again, or stopped.

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

struct WorkerWorking { };

struct WorkerPausing {
    QDateTime until;
};

// The service could not be heard; the next try is due at `at`.
struct WorkerWaitingToRetry {
    QDateTime at;
};

struct WorkerStopped {
    // The service's own words when its error element ended the worker: the
    // one end the user has to act on.
    std::optional<QString> serviceMessage;
};

using WorkerState = std::variant<WorkerWorking, WorkerPausing, WorkerWaitingToRetry, WorkerStopped>;
