#include "soundserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

SoundServer::SoundServer(const QString &folder) : m_folder(folder)
{
    QDir().mkpath(folder + "/run");
}

SoundServer::~SoundServer()
{
    kill();
}

QProcessEnvironment SoundServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_folder + "/run");
    env.insert(QStringLiteral("PULSE_STATE_PATH"), m_folder + "/run");
    env.insert(QStringLiteral("PULSE_COOKIE"), m_folder + "/run/cookie");
    env.remove(QStringLiteral("PULSE_SINK"));
    return env;
}

bool SoundServer::start()
{
    m_server.setProcessEnvironment(environment());
    m_server.setStandardOutputFile(m_folder + "/server.log", QIODevice::Append);
    m_server.setStandardErrorFile(m_folder + "/server.log", QIODevice::Append);
    m_server.start(QStringLiteral("pulseaudio"),
                   {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                    "--disallow-exit",
                    "--load=module-null-sink sink_name=test rate=8000 channels=1 format=s16le "
                    "norewinds=1",
                    "--load=module-native-protocol-unix auth-anonymous=1 auth-cookie-enabled=0 "
                    "socket=" + m_folder + "/native",
                    "--load=module-always-sink"});
    if (!m_server.waitForStarted())
        return false;
    QProcess pactl;
    pactl.setProcessEnvironment(environment());
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        pactl.start(QStringLiteral("pactl"), {"set-default-sink", "test"});
        if (pactl.waitForFinished() && pactl.exitCode() == 0)
            break;
        if (clock.elapsed() > 10000 || !isRunning())
            return false;
        QThread::msleep(50);
    }
    // An idle null sink renders nothing, and its monitor would skip the silences.
    m_keepAlive.setProcessEnvironment(environment());
    m_keepAlive.start(QStringLiteral("pacat"),
                      {"-p", "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                       "--latency-msec=20", "--device=test", "/dev/zero"});
    return m_keepAlive.waitForStarted();
}

void SoundServer::kill()
{
    for (QProcess *p : {&m_server, &m_keepAlive}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->kill();
        p->waitForFinished();
    }
}
