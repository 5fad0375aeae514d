#pragma once

// The note's skin: "skin.skn" in the working directory, a Qt style sheet in
// UTF-8. A missing or unreadable file means the standard look.

#include <QString>

#include <optional>

std::optional<QString> readSkin(const QString &path);
