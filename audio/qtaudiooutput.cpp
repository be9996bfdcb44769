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
    m_sink->setBufferSize(format.bytesForDuration(bufferMs * 1000));
    m_sink->start(source);
    // Connected only now: a sink that fails inside start() says so through its state at once,
    // and the handler would drop it while start() still runs.
    if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
        failure.kind = PlaybackFailure::Kind::DeviceFailed;
        failure.detail = m_device.description();
        m_sink.reset();
        return false;
    }
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &QtAudioOutput::onStateChanged);
    return true;
}

void QtAudioOutput::onStateChanged(QAudio::State state)
{
    if (!m_sink || state != QAudio::StoppedState || m_sink->error() == QAudio::NoError)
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
