#pragma once

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

// The real program in a program folder of its own (a copy of the built executable and its sound
// module, as installed, with the lesson files the test puts beside it), driven from outside:
// xdotool clicks and keys, its windows found by process and title, its pictures grabbed from the
// display.
class LessonProgram
{
public:
    // `executable`: the built program unless another (a test's own host of the window).
    explicit LessonProgram(const QString &executable = QString());
    ~LessonProgram();

    bool isValid() const { return m_valid; }
    QString folder() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }
    // Where it keeps the learner's practice (its QStandardPaths::AppDataLocation).
    QString dataFolder() const { return m_dataHome + QStringLiteral("/nemlor"); }
    // Another copy's, for two copies that share the learner's practice.
    void setDataHome(const QString &folder);
    bool writeFile(const QString &relative, const QByteArray &bytes);
    // The folder without the sound module (or the compare window's), as a broken installation
    // would be.
    bool removeSoundModule();
    bool removeCompareModule();

    // Run the program through another command (setpriv ...), with this environment.
    void setWrapper(const QStringList &wrapper) { m_wrapper = wrapper; }
    void setArguments(const QStringList &args) { m_args = args; }
    // The program finds its sound module beside itself only, whatever the test's own is told.
    void setEnvironment(QProcessEnvironment env);
    // What it prints on stderr kept for errorOutput() instead of passed on to the test's own.
    void keepErrorOutput() { m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel); }
    QByteArray errorOutput() { return m_process.readAllStandardError(); }
    // Starts it and waits for its window; false if it does not appear.
    bool start();
    // Starts it without waiting for an X window: on Wayland, or for a test that finds the window
    // its own way.
    bool startUnseen();
    void kill();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QProcess &process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }
    QString window() const { return m_window; }

    // Once its GUI thread has handled all that was sent to it so far (a click, a key), and
    // painted what that changed: it has answered two pings of the window manager's since.
    bool settle();
    bool click(const QPoint &inWindow);
    bool key(const QString &key);
    // Its visible top-level windows whose title is exactly `title`.
    QStringList windowsTitled(const QString &title) const;
    QImage grab(const QRect &inWindow) const;
    qint64 residentKb() const;

    static bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr,
                    int timeoutMs = 15000);
    // Inside scripts/with-test-env: a display, xdotool, and the sound server's sink with parec.
    static bool environmentReady();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_wrapper;
    QStringList m_args;
    QString m_exe;
    QString m_window;
    QString m_dataHome;
    bool m_valid = false;
};

// For a test's initTestCase (with <QTest>): a macro, since QSKIP and QFAIL end the calling
// function. Outside the test environment the test skips, except under CI, where it fails.
#define NEMLOR_REQUIRE_PROGRAM_ENVIRONMENT()                                                       \
    do {                                                                                           \
        if (!LessonProgram::environmentReady()) {                                                  \
            if (qgetenv("CI") == "true")                                                           \
                QFAIL("no test sound server or display: run inside scripts/with-test-env");        \
            QSKIP("needs scripts/with-test-env (a display, xdotool and a PulseAudio null sink)");  \
        }                                                                                          \
    } while (false)
