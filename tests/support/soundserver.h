#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// A PulseAudio server of a test's own, which the test may kill and start again: a null sink
// "test" at 8000 Hz mono kept rendering by a stream of zeros, and a socket in a folder given by
// the test, which stays the same across restarts. Under scripts/with-test-env --sound pipewire
// it is a pipewire-pulse of its own on the environment's PipeWire, whose sink "test" stays.
class SoundServer
{
public:
    explicit SoundServer(const QString &folder);
    ~SoundServer();

    bool start();
    // As a crash does: no goodbye to the clients.
    void kill();
    // SIGSTOP and SIGCONT: a server that holds its clients' connections and answers nothing.
    void freeze();
    void thaw();
    bool isRunning() const { return m_server.state() == QProcess::Running; }
    QString address() const { return "unix:" + m_folder + "/native"; }
    // The program's lesson streams on this server, open or corked.
    int lessonStreams() const;
    // For programs that should use this server.
    QProcessEnvironment environment() const;
    // Inside scripts/with-test-env --sound pipewire.
    static bool onPipeWire();

private:
    QString m_folder;
    QProcess m_server;
    QProcess m_keepAlive;
};
