#include "common/core/servicehost.h"

#include <QtGlobal>

QString serviceHost()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_SERVICE_HOST").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral(CORVANE_BUILT_IN_SERVICE_HOST);
}

QString serviceAddress(const QString &script)
{
    return QStringLiteral("http://") + serviceHost() + QStringLiteral("/corvane/") + script;
}
