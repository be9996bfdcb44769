#include "audio/outputs/qtaudiooutput.h"

#include "audio/outputs/outputlog.h"

#include <QMediaDevices>

QtAudioOutput::QtAudioOutput(QObject *parent)
    : AudioOutput(parent),
      m_feed(
          [this]() -> qint64 {
              return m_sink && m_sink->state() != QAudio::SuspendedState ? m_sink->bytesFree() : 0;
          },
          [this](const char *data, qint64 size) -> qint64 {
              return m_sinkInput ? m_sinkInput->write(data, size) : -1;
          })
{
    // Half of Qt's own period, so that the server's buffer never runs low between two feeds.
    m_feedTimer.setInterval(10);
    m_feedTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_feedTimer, &QTimer::timeout, this, [this] { m_feed.run(); });
}

void QtAudioOutput::prepareDevices()
{
    QMediaDevices::defaultAudioOutput();
}

QtAudioOutput::~QtAudioOutput()
{
    stop();
    m_sink.reset();
}

// The program's own format where the device takes it, else 16-bit samples at the device's own
// rate and channels, else the device's own format altogether.
QAudioFormat QtAudioOutput::chooseFormat(const PcmFormat &format) const
{
    if (m_deviceFormat.isValid())
        return m_deviceFormat;
    const QAudioFormat own = QtAudioConverter::audioFormat(format);
    if (m_device.isFormatSupported(own))
        return own;
    QAudioFormat preferred = m_device.preferredFormat();
    QAudioFormat int16 = preferred;
    int16.setSampleFormat(QAudioFormat::Int16);
    return m_device.isFormatSupported(int16) ? int16 : preferred;
}

// The sink of the plays before when it suits, else a new one.
bool QtAudioOutput::makeSink(const QAudioFormat &device)
{
    if (m_sink && m_sinkDevice == m_device && m_sink->format() == device)
        return true;
    m_sink.reset();
    m_sink = std::make_unique<QAudioSink>(m_device, device);
    // With the sound server gone, Qt still names the old device but makes an empty sink.
    if (m_sink->isNull()) {
        m_sink.reset();
        return false;
    }
    ++m_sinksMade;
    m_sinkDevice = m_device;
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &QtAudioOutput::onStateChanged);
    return true;
}

bool QtAudioOutput::start(QIODevice *source, const PcmFormat &format, PlaybackFailure &failure)
{
    stop();
    // Asked at every play, so that a device that came back (or a new default) is used.
    m_device = QMediaDevices::defaultAudioOutput();
    if (m_device.isNull()) {
        qCInfo(lcPulse, "Qt's audio sink: no output device");
        failure.kind = PlaybackFailure::Kind::NoDevice;
        return false;
    }
    const QAudioFormat device = chooseFormat(format);
    if (device != QtAudioConverter::audioFormat(format))
        qCInfo(lcPulse) << m_device.description() << "refuses" << format.sampleRate
                        << "Hz: converted to" << device.sampleRate() << "Hz";
    if (!format.isValid() || !makeSink(device)) {
        failure.kind = PlaybackFailure::Kind::DeviceFailed;
        failure.detail = m_device.description();
        return false;
    }
    m_sink->setBufferSize(device.bytesForDuration(bufferMs * 1000));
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
    m_converter = std::make_unique<QtAudioConverter>(format, device);
    PcmFeed::Conversion conversion;
    if (!m_converter->isPassThrough()) {
        conversion.convert = [c = m_converter.get()](const char *in, qint64 size, QByteArray &out) {
            c->convert(in, size, out);
        };
        conversion.deviceFrameBytes = device.bytesPerFrame();
        conversion.deviceBytesPerByte = m_converter->bytesRatio();
    }
    m_feed.start(source, format.bytesPerFrame(), std::move(conversion));
    m_feed.run();
    m_feedTimer.start();
    return true;
}

void QtAudioOutput::onStateChanged(QAudio::State state)
{
    // A sink kept between plays is stopped by our own reset.
    if (m_starting || !m_sink || !m_sinkInput || state != QAudio::StoppedState ||
        m_sink->error() == QAudio::NoError)
        return;
    qCInfo(lcPulse) << m_device.description() << "was lost while playing:" << m_sink->error();
    PlaybackFailure failure;
    failure.kind = PlaybackFailure::Kind::DeviceLost;
    failure.detail = m_device.description();
    // Dropped later: this runs inside the sink's own signal.
    m_feedTimer.stop();
    m_feed.stop();
    m_sinkInput = nullptr;
    m_sink.release()->deleteLater();
    reportFailure(failure);
}

void QtAudioOutput::suspend()
{
    m_feed.setPaused(true);
    if (m_sink)
        m_sink->suspend();
}

void QtAudioOutput::resume()
{
    m_feed.setPaused(false);
    if (m_sink)
        m_sink->resume();
    m_feed.run();
}

void QtAudioOutput::stop()
{
    m_feedTimer.stop();
    m_feed.stop();
    // Qt drops what the sink holds and closes its stream; the sink stays for the next play.
    const bool started = m_sinkInput != nullptr;
    m_sinkInput = nullptr;
    if (m_sink && started)
        m_sink->reset();
    m_converter.reset();
}

qint64 QtAudioOutput::unheardMs()
{
    if (!m_sinkInput)
        return 0;
    const qint64 held = m_sink->bufferSize() - m_sink->bytesFree() + m_feed.pendingBytes();
    const qint64 us = m_sink->format().durationForBytes(int(qMax<qint64>(0, held))) +
                      (m_converter ? m_converter->delayUs() : 0);
    return us / 1000;
}
