#include "audio/outputs/qtaudiosource.h"

#include "audio/outputs/outputlog.h"

#include <QAudioSource>
#include <QMediaDevices>

QtAudioSource::QtAudioSource(QObject *parent) : AudioSource(parent) {}

bool QtAudioSource::hasDevice()
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

QtAudioSource::~QtAudioSource()
{
    stop();
}

bool QtAudioSource::start(int sampleRate, PlaybackFailure &failure)
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        failure.kind = PlaybackFailure::Kind::NoDevice;
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // Qt for Windows lists no rate below 11025 Hz, whatever the device: Windows converts the
    // lesson's own rate all the same, so only a failed start counts.
    if (!device.isFormatSupported(format))
        qCInfo(lcPulse) << device.description() << "lists no" << sampleRate
                        << "Hz: tried all the same";
    m_source = std::make_unique<QAudioSource>(device, format);
    // All that is kept while the window's thread is busy: Qt for Windows records into this
    // much and drops what comes when it is full (at 20 ms, 2 ms of every 190 under Wine).
    m_source->setBufferSize(format.bytesForDuration(250000));
    m_input = m_source->start();
    if (!m_input || m_source->error() != QAudio::NoError) {
        failure.kind = PlaybackFailure::Kind::DeviceFailed;
        failure.detail = device.description();
        m_input = nullptr;
        m_source.reset();
        return false;
    }
    connect(m_input, &QIODevice::readyRead, this, &QtAudioSource::take);
    connect(m_source.get(), &QAudioSource::stateChanged, this, &QtAudioSource::onStateChanged);
    return true;
}

void QtAudioSource::take()
{
    if (!m_input)
        return;
    QByteArray bytes = m_odd + m_input->readAll();
    m_odd = bytes.size() % 2 ? bytes.right(1) : QByteArray();
    bytes.chop(m_odd.size());
    if (!bytes.isEmpty())
        deliver(reinterpret_cast<const qint16 *>(bytes.constData()), bytes.size() / 2);
}

void QtAudioSource::onStateChanged(QAudio::State state)
{
    if (state != QAudio::StoppedState || !m_source || m_source->error() == QAudio::NoError)
        return;
    stop();
    PlaybackFailure failure;
    failure.kind = PlaybackFailure::Kind::DeviceLost;
    reportFailure(failure);
}

void QtAudioSource::stop()
{
    m_input = nullptr;
    m_odd.clear();
    if (!m_source)
        return;
    m_source->disconnect(this);
    m_source->stop();
    m_source.reset();
}
