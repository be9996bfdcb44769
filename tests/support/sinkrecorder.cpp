/*
 * Captures what a sink plays through a child process and keeps the raw bytes along with the time
 * each batch was read. start() launches the recorder and waits for its first output; from then on
 * takeOutput() appends whenever the process signals data, which needs a running event loop or a
 * waiting call such as the one in size(). stop() ends the process, drains it and writes the file.
 */
#include "sinkrecorder.h"

#include "soundmatch.h"

#include <QFile>
#include <QStandardPaths>
#include <cstring>

SinkRecorder::SinkRecorder()
{
    m_rate = qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE");
    if (m_rate <= 0)
        m_rate = 8000;
    QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, &m_parec,
                     [this] { takeOutput(); });
}

SinkRecorder::~SinkRecorder()
{
    // Stops the process while m_data and m_arrivals still exist: they are declared after m_parec,
    // so they are destroyed before it, and takeOutput() writes to both.
    kill();
}

void SinkRecorder::kill()
{
    if (m_parec.state() != QProcess::NotRunning) {
        m_parec.kill();
        m_parec.waitForFinished();
    }
}

bool SinkRecorder::available()
{
    return qEnvironmentVariableIsSet("NEMLOR_TEST_SINK") &&
           !QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty();
}

bool SinkRecorder::start(const QString &file, Through through)
{
    m_file = file;
    m_data.clear();
    m_arrivals.clear();
    kill();
    m_clock.start();
    const QString sink = qEnvironmentVariable("NEMLOR_TEST_SINK");
    const QString rate = QString::number(m_rate);
    if (through == Through::PipeWire)
        m_parec.start(QStringLiteral("pw-record"),
                      {"--target", sink, "-P", "{ stream.capture.sink = true }", "--rate", rate,
                       "--channels", "1", "--format", "s16", "-"});
    else
        m_parec.start(QStringLiteral("parec"),
                      {"-d", sink + ".monitor", "--raw", "--format=s16le", "--rate=" + rate,
                       "--channels=1", "--latency-msec=10"});
    // Recording once the first samples come: the sink always renders (scripts/with-test-env).
    return m_parec.waitForStarted() && m_parec.waitForReadyRead(10000);
}

void SinkRecorder::takeOutput()
{
    m_data += m_parec.readAllStandardOutput();
    m_arrivals.emplace_back(m_data.size() / 2, m_clock.elapsed());
}

qint64 SinkRecorder::arrivalMs(qint64 i) const
{
    // The first batch whose running total exceeds `i` holds that sample: with totals 80 and 160,
    // sample 79 came in the first and sample 80 in the second.
    for (const auto &[samples, ms] : m_arrivals)
        if (samples > i)
            return ms;
    return -1;
}

SinkRecorder::Samples SinkRecorder::samples() const
{
    return SoundMatch::fromBytes(m_data);
}

qint64 SinkRecorder::size()
{
    m_parec.waitForReadyRead(0); // reads what is there, and hands it to takeOutput()
    return m_data.size() / 2;
}

qint64 SinkRecorder::msSinceSound(qint64 from) const
{
    const Samples so = samples();
    const qint64 first = SoundMatch::firstSound(so, from);
    return first < 0 ? -1 : (qint64(so.size()) - first) * 1000 / m_rate;
}

SinkRecorder::Samples SinkRecorder::stop()
{
    m_parec.terminate();
    m_parec.waitForFinished();
    // Picks up what was still buffered when the process ended.
    takeOutput();
    QFile f(m_file); // kept, to look at when a test fails
    if (f.open(QIODevice::WriteOnly))
        f.write(m_data);
    return SoundMatch::fromBytes(m_data);
}
