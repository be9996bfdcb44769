#include "soundserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>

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
    // On PipeWire this server is pipewire-pulse alone, the graph staying up: the program speaks
    // to it, not to the graph.
    if (onPipeWire())
        env.insert(QStringLiteral("NEMLOR_AUDIO_OUTPUT"), QStringLiteral("pulse"));
    return env;
}

bool SoundServer::onPipeWire()
{
    return qgetenv("NEMLOR_TEST_SOUND") == "pipewire";
}

bool SoundServer::start()
{
    QProcessEnvironment serverEnv = environment();
    m_server.setStandardOutputFile(m_folder + "/server.log", QIODevice::Append);
    m_server.setStandardErrorFile(m_folder + "/server.log", QIODevice::Append);
    if (onPipeWire()) {
        // Only the part that speaks PulseAudio's protocol: the graph with the sink is the test
        // environment's, as a desktop's stays up while pipewire-pulse restarts. It puts its
        // socket "native" in its runtime folder.
        serverEnv.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_folder);
        m_server.setProcessEnvironment(serverEnv);
        m_server.start(QStringLiteral("pipewire-pulse"), {});
    } else {
        m_server.setProcessEnvironment(serverEnv);
        m_server.start(QStringLiteral("pulseaudio"),
                       {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                        "--disallow-exit",
                        "--load=module-null-sink sink_name=test rate=8000 channels=1 "
                        "format=s16le norewinds=1",
                        "--load=module-native-protocol-unix auth-anonymous=1 "
                        "auth-cookie-enabled=0 socket=" +
                            m_folder + "/native",
                        "--load=module-always-sink"});
    }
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
        QThread::msleep(50); // asked again until the server answers
    }
    // An idle null sink renders nothing, and its monitor would skip the silences.
    m_keepAlive.setProcessEnvironment(environment());
    m_keepAlive.start(QStringLiteral("pacat"),
                      {"-p", "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                       "--latency-msec=20", "--device=test", "/dev/zero"});
    return m_keepAlive.waitForStarted();
}

int SoundServer::lessonStreams() const
{
    QProcess pactl;
    pactl.setProcessEnvironment(environment());
    pactl.start(QStringLiteral("pactl"), {"list", "sink-inputs"});
    if (!pactl.waitForFinished() || pactl.exitCode() != 0)
        return -1;
    return int(pactl.readAllStandardOutput().count("media.name = \"Lesson\""));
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

void SoundServer::freeze()
{
    if (isRunning())
        ::kill(pid_t(m_server.processId()), SIGSTOP);
}

void SoundServer::thaw()
{
    if (isRunning())
        ::kill(pid_t(m_server.processId()), SIGCONT);
}
