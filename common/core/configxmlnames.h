#pragma once

// The names config.xml is made of: the file itself and the attributes of its
// root element. The main window reads and writes all of them, the note reads
// three; both spell them from here, so the two programs cannot drift apart.

#include <QString>

namespace ConfigXml {

inline const QString fileName = QStringLiteral("config.xml");

inline const QString autoClose = QStringLiteral("auto_close");
inline const QString closeInterval = QStringLiteral("close_interval");
inline const QString autoVisit = QStringLiteral("auto_visit");
inline const QString requestInterval = QStringLiteral("request_interval");
inline const QString language = QStringLiteral("language");

} // namespace ConfigXml
