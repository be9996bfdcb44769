#pragma once

#include "audio/audiosource.h"

#include <QAudio>
#include <memory>

class QAudioSource;
class QIODevice;

// The default input device through QAudioSource, where there is no PulseAudio (Windows).
class QtAudioSource : public AudioSource
{
    Q_OBJECT

public:
    explicit QtAudioSource(QObject *parent = nullptr);
    ~QtAudioSource() override;

    bool start(int sampleRate, PlaybackFailure &failure) override;
    void stop() override;
    // Whether Qt knows a default input device now.
    static bool hasDevice();

private:
    void onStateChanged(QAudio::State state);
    void take();

    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_input = nullptr;
    QByteArray m_odd; // half a sample left from the last read
};
