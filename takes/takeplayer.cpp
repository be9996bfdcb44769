#include "takes/takeplayer.h"

#include "takes/takestore.h"
#include "takes/takewriter.h"

#include <QFile>
#include <cmath>

TakePlayer::TakePlayer(OutputFactory makeOutput, QObject *parent)
    : QObject(parent), m_makeOutput(std::move(makeOutput))
{
    // The take and the silence after it all handed over: its last sample has been heard.
    m_endCheck.setInterval(50);
    connect(&m_endCheck, &QTimer::timeout, this, [this] {
        if (m_sound.atEnd()) {
            stop();
            emit finished();
        }
    });
}

TakePlayer::~TakePlayer()
{
    stop();
}

bool TakePlayer::play(const QString &path, int gain, PlaybackFailure &failure)
{
    stop();
    failure.path = path;
    qint64 samples = 0;
    int rate = 0;
    QFile file(path);
    if (!TakeStore::readHeader(path, samples, rate) || !file.open(QIODevice::ReadOnly)) {
        failure.kind = QFile::exists(path) ? PlaybackFailure::Kind::NotReadable
                                           : PlaybackFailure::Kind::NotFound;
        return false;
    }
    file.seek(TakeWriter::headerBytes);
    // Never more than the file holds, whatever its header claims.
    QByteArray sound = file.read(qMin(samples * 2, file.size() - TakeWriter::headerBytes));
    if (gain != 100) {
        auto *s = reinterpret_cast<qint16 *>(sound.data());
        for (qsizetype i = 0; i < sound.size() / 2; ++i)
            s[i] = qint16(std::lrint(s[i] * qBound(0, gain, 100) / 100.0));
    }
    if (!m_output) {
        m_output = m_makeOutput();
        m_output->setFailureHandler([this](const PlaybackFailure &f) {
            m_playing = false;
            emit failed(f);
        });
    }
    // Silence after the take, so that its last sample is heard before the output stops.
    sound.append(QByteArray(qsizetype(m_output->drainMs()) * rate / 1000 * 2, '\0'));
    m_sound.close();
    m_sound.setData(sound);
    m_sound.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (!m_output->start(&m_sound, PcmFormat::mono(rate), failure))
        return false;
    m_path = path;
    m_playing = true;
    m_endCheck.start();
    return true;
}

void TakePlayer::stop()
{
    m_endCheck.stop();
    if (m_output)
        m_output->stop();
    m_playing = false;
}
