#include "audio/outputs/qtaudiooutput.h"

#include "audio/outputs/outputlog.h"
#include "audio/outputs/pcmfeed.h"
#include "audio/outputs/qtaudioconverter.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>
#include <functional>
#include <memory>
#include <type_traits>

// The sink, its feed and the feed's timer, on the output's thread: Qt's sink works on the thread
// it was made on.
class QtAudioSinkFeed : public QObject
{
public:
    using Lost = std::function<void(const PlaybackFailure &)>;

    QtAudioSinkFeed();
    ~QtAudioSinkFeed() override;

    bool start(const QAudioDevice &device, const QAudioFormat &deviceFormat, QIODevice *source,
               const PcmFormat &format, Lost lost, PlaybackFailure &failure);
    void suspend();
    void resume();
    void stop();
    qint64 unheardMs() const;
    QAudioFormat openedFormat() const { return m_sinkInput ? m_sink->format() : QAudioFormat(); }
    int sinksMade() const { return m_sinksMade; }

private:
    QAudioFormat chooseFormat(const QAudioFormat &deviceFormat, const PcmFormat &format) const;
    bool makeSink(const QAudioFormat &device);
    void onStateChanged(QAudio::State state);

    QAudioDevice m_device;
    // Kept between plays, reset, for the next play on the same device in the same format.
    std::unique_ptr<QAudioSink> m_sink;
    QAudioDevice m_sinkDevice;
    int m_sinksMade = 0;
    QIODevice *m_sinkInput = nullptr; // the sink's own, while started
    std::unique_ptr<QtAudioConverter> m_converter;
    PcmFeed m_feed;
    QTimer m_feedTimer;
    bool m_starting = false;
    Lost m_lost;
};

QtAudioSinkFeed::QtAudioSinkFeed()
    : m_feed(
          [this]() -> qint64 {
              return m_sink && m_sink->state() != QAudio::SuspendedState ? m_sink->bytesFree() : 0;
          },
          [this](const char *data, qint64 size) -> qint64 {
              return m_sinkInput ? m_sinkInput->write(data, size) : -1;
          }),
      m_feedTimer(this) // moves to the output's thread with it
{
    // Half of Qt's own period, so that the server's buffer never runs low between two feeds.
    m_feedTimer.setInterval(10);
    m_feedTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_feedTimer, &QTimer::timeout, this, [this] { m_feed.run(); });
}

QtAudioSinkFeed::~QtAudioSinkFeed()
{
    stop();
    m_sink.reset();
}

// The program's own format where the device takes it, else 16-bit samples at the device's own
// rate and channels, else the device's own format altogether.
QAudioFormat QtAudioSinkFeed::chooseFormat(const QAudioFormat &deviceFormat,
                                           const PcmFormat &format) const
{
    if (deviceFormat.isValid())
        return deviceFormat;
    const QAudioFormat own = QtAudioConverter::audioFormat(format);
    if (m_device.isFormatSupported(own))
        return own;
    QAudioFormat preferred = m_device.preferredFormat();
    QAudioFormat int16 = preferred;
    int16.setSampleFormat(QAudioFormat::Int16);
    return m_device.isFormatSupported(int16) ? int16 : preferred;
}

// The sink of the plays before when it suits, else a new one.
bool QtAudioSinkFeed::makeSink(const QAudioFormat &device)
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
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &QtAudioSinkFeed::onStateChanged);
    return true;
}

bool QtAudioSinkFeed::start(const QAudioDevice &device, const QAudioFormat &deviceFormat,
                            QIODevice *source, const PcmFormat &format, Lost lost,
                            PlaybackFailure &failure)
{
    stop();
    m_device = device;
    m_lost = std::move(lost);
    const QAudioFormat opened = chooseFormat(deviceFormat, format);
    if (opened != QtAudioConverter::audioFormat(format))
        qCInfo(lcPulse) << m_device.description() << "refuses" << format.sampleRate
                        << "Hz: converted to" << opened.sampleRate() << "Hz";
    if (!format.isValid() || !makeSink(opened)) {
        failure.kind = PlaybackFailure::Kind::DeviceFailed;
        failure.detail = m_device.description();
        return false;
    }
    m_sink->setBufferSize(opened.bytesForDuration(QtAudioOutput::bufferMs * 1000));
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
    m_converter = std::make_unique<QtAudioConverter>(format, opened);
    PcmFeed::Conversion conversion;
    if (!m_converter->isPassThrough()) {
        conversion.convert = [c = m_converter.get()](const char *in, qint64 size, QByteArray &out) {
            c->convert(in, size, out);
        };
        conversion.deviceFrameBytes = opened.bytesPerFrame();
        conversion.deviceBytesPerByte = m_converter->bytesRatio();
    }
    m_feed.start(source, format.bytesPerFrame(), std::move(conversion));
    m_feed.run();
    m_feedTimer.start();
    return true;
}

void QtAudioSinkFeed::onStateChanged(QAudio::State state)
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
    m_converter.reset();
    if (m_lost)
        m_lost(failure);
}

void QtAudioSinkFeed::suspend()
{
    m_feed.setPaused(true);
    if (m_sink)
        m_sink->suspend();
}

void QtAudioSinkFeed::resume()
{
    m_feed.setPaused(false);
    if (m_sink)
        m_sink->resume();
    m_feed.run();
}

void QtAudioSinkFeed::stop()
{
    m_feedTimer.stop();
    m_feed.stop();
    m_lost = nullptr;
    // Qt drops what the sink holds and closes its stream; the sink stays for the next play.
    const bool started = m_sinkInput != nullptr;
    m_sinkInput = nullptr;
    if (m_sink && started)
        m_sink->reset();
    m_converter.reset();
}

qint64 QtAudioSinkFeed::unheardMs() const
{
    if (!m_sinkInput)
        return 0;
    const qint64 held = m_sink->bufferSize() - m_sink->bytesFree() + m_feed.pendingBytes();
    const qint64 us = m_sink->format().durationForBytes(int(qMax<qint64>(0, held))) +
                      (m_converter ? m_converter->delayUs() : 0);
    return us / 1000;
}

template <typename F> auto QtAudioOutput::onFeedThread(F f) const
{
    using Result = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(m_feed, std::move(f), Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(m_feed, std::move(f), Qt::BlockingQueuedConnection, &result);
        return result;
    }
}

QtAudioOutput::QtAudioOutput(QObject *parent) : AudioOutput(parent)
{
    m_thread.setObjectName(QStringLiteral("nemlor-qtaudio"));
    m_thread.start(QThread::TimeCriticalPriority);
    m_feed = new QtAudioSinkFeed;
    m_feed->moveToThread(&m_thread);
}

QtAudioOutput::~QtAudioOutput()
{
    // The sink is Qt's to end on its own thread.
    onFeedThread([feed = m_feed] { delete feed; });
    m_thread.quit();
    m_thread.wait();
}

void QtAudioOutput::prepareDevices()
{
    QMediaDevices::defaultAudioOutput();
}

bool QtAudioOutput::start(QIODevice *source, const PcmFormat &format, PlaybackFailure &failure)
{
    stop();
    // Asked at every play, so that a device that came back (or a new default) is used. Here, on
    // the thread that made Qt's list of devices.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        qCInfo(lcPulse, "Qt's audio sink: no output device");
        failure.kind = PlaybackFailure::Kind::NoDevice;
        return false;
    }
    const quint64 play = ++m_play;
    // A loss is told here, by the window's thread, and only while its play lasts.
    auto lost = [this, play](const PlaybackFailure &lostFailure) {
        QMetaObject::invokeMethod(
            this, [this, play, lostFailure] { onLost(play, lostFailure); }, Qt::QueuedConnection);
    };
    m_started = onFeedThread(
        [&] { return m_feed->start(device, m_deviceFormat, source, format, lost, failure); });
    return m_started;
}

void QtAudioOutput::onLost(quint64 play, const PlaybackFailure &failure)
{
    if (play != m_play || !m_started)
        return;
    m_started = false;
    reportFailure(failure);
}

void QtAudioOutput::suspend()
{
    onFeedThread([this] { m_feed->suspend(); });
}

void QtAudioOutput::resume()
{
    onFeedThread([this] { m_feed->resume(); });
}

void QtAudioOutput::stop()
{
    m_started = false;
    onFeedThread([this] { m_feed->stop(); });
}

qint64 QtAudioOutput::unheardMs()
{
    return onFeedThread([this] { return m_feed->unheardMs(); });
}

QAudioFormat QtAudioOutput::openedFormat() const
{
    return onFeedThread([this] { return m_feed->openedFormat(); });
}

int QtAudioOutput::sinksMade() const
{
    return onFeedThread([this] { return m_feed->sinksMade(); });
}
