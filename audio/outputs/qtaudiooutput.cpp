#include "audio/outputs/qtaudiooutput.h"

#include "audio/outputs/outputlog.h"

#include <QMediaDevices>

QtAudioOutput::QtAudioOutput(QObject *parent) : AudioOutput(parent)
{
    // Half of Qt's own period, so that the server's buffer never runs low between two feeds.
    m_feedTimer.setInterval(10);
    m_feedTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_feedTimer, &QTimer::timeout, this, &QtAudioOutput::feed);
}

void QtAudioOutput::prepareDevices()
{
    QMediaDevices::defaultAudioOutput();
}

QtAudioOutput::~QtAudioOutput()
{
    stop();
}

QAudioFormat QtAudioOutput::formatFor(const QAudioFormat &native, PlaybackFailure &failure)
{
    // Asked at every play, so that a device that came back (or a new default) is used.
    m_device = QMediaDevices::defaultAudioOutput();
    if (m_device.isNull()) {
        qCInfo(lcPulse, "Qt's audio sink: no output device");
        failure.kind = PlaybackFailure::Kind::NoDevice;
        return QAudioFormat();
    }
    if (m_device.isFormatSupported(native))
        return native;
    const QAudioFormat own = m_device.preferredFormat();
    qCInfo(lcPulse) << m_device.description() << "refuses" << native.sampleRate()
                    << "Hz: converted to its own" << own.sampleRate() << "Hz";
    return own;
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
    // Pushed, not pulled: in pull mode Qt 6.4 reads the source first at its 20 ms tick, so
    // every click would wait that long for its first sound.
    m_starting = true;
    m_sinkInput = m_sink->start();
    m_starting = false;
    if (!m_sinkInput || m_sink->error() != QAudio::NoError ||
        m_sink->state() == QAudio::StoppedState) {
        failure.kind = PlaybackFailure::Kind::DeviceFailed;
        failure.detail = m_device.description();
        m_sinkInput = nullptr;
        m_sink.reset();
        return false;
    }
    m_source = source;
    m_pending.clear();
    feed();
    m_feedTimer.start();
    return true;
}

void QtAudioOutput::feed()
{
    if (!m_sink || !m_source || m_sink->state() == QAudio::SuspendedState)
        return;
    // Never more than the server takes now: what the source hands over is gone from it.
    qint64 room = m_sink->bytesFree();
    while (room > 0) {
        if (m_pending.isEmpty()) {
            m_pending.resize(qMin<qint64>(room, 4096));
            const qint64 n = m_source->read(m_pending.data(), m_pending.size());
            m_pending.resize(qMax<qint64>(n, 0));
            if (m_pending.isEmpty())
                return;
        }
        const qint64 written = m_sinkInput->write(m_pending);
        if (written <= 0)
            return;
        m_pending.remove(0, written);
        room -= written;
        if (!m_sink) // the write met a failure and dropped the sink
            return;
    }
}

void QtAudioOutput::onStateChanged(QAudio::State state)
{
    if (m_starting || !m_sink || state != QAudio::StoppedState ||
        m_sink->error() == QAudio::NoError)
        return;
    qCInfo(lcPulse) << m_device.description() << "was lost while playing:" << m_sink->error();
    PlaybackFailure failure;
    failure.kind = PlaybackFailure::Kind::DeviceLost;
    failure.detail = m_device.description();
    // Dropped later: this runs inside the sink's own signal.
    m_feedTimer.stop();
    m_sinkInput = nullptr;
    m_source = nullptr;
    m_sink.release()->deleteLater();
    reportFailure(failure);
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
    feed();
}

void QtAudioOutput::stop()
{
    m_feedTimer.stop();
    m_source = nullptr;
    m_sinkInput = nullptr;
    m_pending.clear();
    if (!m_sink)
        return;
    m_sink->disconnect(this);
    m_sink->reset();
    m_sink.reset();
}

qint64 QtAudioOutput::unheardMs()
{
    if (!m_sink)
        return 0;
    const qint64 held = m_sink->bufferSize() - m_sink->bytesFree() + m_pending.size();
    return m_sink->format().durationForBytes(int(qMax<qint64>(0, held))) / 1000;
}

int QtAudioOutput::drainMs() const
{
    // The server's buffer plus its own latency, with room to spare.
    return 2 * bufferMs + 100;
}
