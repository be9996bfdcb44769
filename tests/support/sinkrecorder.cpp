#include "sinkrecorder.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <cstring>

SinkRecorder::SinkRecorder()
{
    m_rate = qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE");
    if (m_rate <= 0)
        m_rate = 8000;
}

SinkRecorder::~SinkRecorder()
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

bool SinkRecorder::start(const QString &file)
{
    m_file = file;
    m_parec.setStandardOutputFile(file);
    m_parec.start(QStringLiteral("parec"),
                  {"-d", qEnvironmentVariable("NEMLOR_TEST_SINK") + ".monitor", "--raw",
                   "--format=s16le", "--rate=" + QString::number(m_rate), "--channels=1",
                   "--latency-msec=10"});
    if (!m_parec.waitForStarted())
        return false;
    QThread::msleep(300); // connected and recording
    return true;
}

SinkRecorder::Samples SinkRecorder::stop()
{
    m_parec.terminate();
    m_parec.waitForFinished();
    QFile f(m_file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = f.readAll();
    Samples s(size_t(raw.size() / 2));
    memcpy(s.data(), raw.constData(), s.size() * 2);
    return s;
}
