#pragma once

// Runs one measurement in a forked child, so that each side of a comparison
// starts from the same memory picture and neither side's heap can hide or
// inflate the other's peak. The child sees the parent's data as it was at the
// fork (shared, copy-on-write) and hands its figures back through a pipe.

#include <QByteArray>

#include <functional>
#include <optional>

// nullopt when the child could not be started or did not exit cleanly.
std::optional<QByteArray> runInChild(const std::function<QByteArray()> &work);
