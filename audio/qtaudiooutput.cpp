#include "audio/qtaudiooutput.h"

#include <QMediaDevices>

QtAudioOutput::QtAudioOutput(QObject *parent) : AudioOutput(parent) {}

QtAudioOutput::~QtAudioOutput()
{
    stop();
}

QAudioFormat QtAudioOutput::formatFor(const QAudioFormat &native, PlaybackFailure &failure)
{
    // Asked at every play, so that a device that came back (or a new default) is used.
    m_device = QMediaDevices::defaultAudioOutput();
    if (m_device.isNull()) {
        failure.kind = PlaybackFailure::Kind::NoDevice;
        return QAudioFormat();
    }
    if (m_device.isFormatSupported(native))
        return native;
    return m_device.preferredFormat();
}

bool QtAudioOutput::start(QIODevice *source, const QAudioFormat &format, PlaybackFailure &failure)
{
    stop();
    m_sink = std::make_unique<QAudioSink>(m_device, format);
    // With the sound server gone, Qt still names the old device but makes an empty sink.
    if (m_sink->isNull()) {
        failure.kind = PlaybackFailure::Kind::DeviceFailed;
        failure.detail = m_device.description();
        m_sink.reset();
        return false;
    }
    m_sink->setBufferSize(format.bytesForDuration(bufferMs * 1000));
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &QtAudioOutput::onStateChanged);
    // A sink that fails at once says so by a signal inside start(): that one is ours to report.
    m_starting = true;
    m_sink->start(source);
    m_starting = false;
    if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
        failure.kind = PlaybackFailure::Kind::DeviceFailed;
        failure.detail = m_device.description();
        m_sink.reset();
        return false;
    }
    return true;
}

void QtAudioOutput::onStateChanged(QAudio::State state)
{
    if (m_starting || !m_sink || state != QAudio::StoppedState ||
        m_sink->error() == QAudio::NoError)
        return;
    PlaybackFailure failure;
    failure.kind = PlaybackFailure::Kind::DeviceLost;
    failure.detail = m_device.description();
    // Dropped later: this runs inside the sink's own signal.
    m_sink.release()->deleteLater();
    emit failed(failure);
}

void QtAudioOutput::suspend()
{
    if (m_sink)
        m_sink->suspend();
}

void QtAudioOutput::resume()
{
    if (m_sink)
        m_sink->resume();
}

void QtAudioOutput::stop()
{
    if (!m_sink)
        return;
    m_sink->disconnect(this);
    m_sink->reset();
    m_sink.reset();
}

int QtAudioOutput::drainMs() const
{
    // The server's buffer plus its own latency, with room to spare.
    return 2 * bufferMs + 100;
}
