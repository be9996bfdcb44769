#pragma once

#include <QProcess>
#include <QString>
#include <vector>

// What the test sound server's null sink really played, recorded from its monitor with parec at
// the sink's own rate, one channel of 16-bit samples.
class SinkRecorder
{
public:
    using Samples = std::vector<qint16>;

    SinkRecorder();
    ~SinkRecorder();
    // True inside scripts/with-test-env with parec installed.
    static bool available();
    int rate() const { return m_rate; }

    // Another server than the test environment's, such as a SoundServer.
    void setEnvironment(const QProcessEnvironment &env) { m_parec.setProcessEnvironment(env); }
    bool start(const QString &file);
    Samples stop();

private:
    QProcess m_parec;
    QString m_file;
    int m_rate = 8000;
};
