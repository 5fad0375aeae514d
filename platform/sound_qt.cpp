#include "platform/sound.h"

#include <QCoreApplication>
#include <QSoundEffect>

namespace platform {

void playSoundAsync(const QString &wavPath)
{
    // The effect lives as long as the application so the sound can finish.
    // play() before the file has loaded queues the playback; without an audio
    // device or with a bad file the effect simply stays silent.
    auto *effect = new QSoundEffect(QCoreApplication::instance());
    effect->setSource(QUrl::fromLocalFile(wavPath));
    effect->play();
}

} // namespace platform
