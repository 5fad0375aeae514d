#pragma once

#include <QString>

// The host ("name" or "name:port") that serves the service script and the
// feedback page. Fixed when the program is built; the environment variable
// CORVANE_SERVICE_HOST overrides it so that a test or demo service can stand in.
QString serviceHost();

// "http://" + serviceHost() + "/corvane/" + script
QString serviceAddress(const QString &script);
