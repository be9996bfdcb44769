/*
 * Stands in for a sound device that has no clock of its own. start() takes a source, and sound
 * moves only when the test calls pull(), which reads it period by period. stop() lets go of the
 * source.
 */
#include "fakeaudiooutput.h"

#include <QCoreApplication>
#include <QIODevice>

bool FakeAudioOutput::start(QIODevice *source, const PcmFormat &format, PlaybackFailure &failure)
{
    stop();
    if (spinsEventLoop)
        QCoreApplication::processEvents();
    if (noDevice) {
        failure.kind = PlaybackFailure::Kind::NoDevice;
        return false;
    }
    if (refuseStart) {
        failure.kind = PlaybackFailure::Kind::DeviceFailed;
        return false;
    }
    m_source = source;
    m_format = format;
    m_suspended = false;
    ++m_starts;
    return true;
}

void FakeAudioOutput::stop()
{
    m_source = nullptr;
    m_suspended = false;
}

QByteArray FakeAudioOutput::pull(int ms, int periodMs)
{
    QByteArray out;
    // The source is tested again for each period, since reading may stop or suspend the output.
    // The last period is cut to fit: 50 ms are read as 20, 20 and 10.
    for (int t = 0; t < ms && m_source && !m_suspended; t += periodMs) {
        QByteArray period(m_format.bytesForDuration(qint64(qMin(periodMs, ms - t)) * 1000), 0);
        const qint64 n = m_source->read(period.data(), period.size());
        if (n <= 0)
            break;
        out.append(period.constData(), n);
    }
    recorded.append(out);
    return out;
}

void FakeAudioOutput::lose()
{
    if (!m_source)
        return;
    // Stopped before reporting, so a handler may start again at once.
    stop();
    PlaybackFailure failure;
    failure.kind = PlaybackFailure::Kind::DeviceLost;
    reportFailure(failure);
}
