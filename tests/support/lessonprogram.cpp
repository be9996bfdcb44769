#include "lessonprogram.h"

#include "amrfixtures.h"
#include "guipinger.h"
#include "sinkrecorder.h"

#include <QRegularExpression>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>

static const QString soundModule = QStringLiteral("nemlor-sound.so");
static const QString compareModule = QStringLiteral("nemlor-compare.so");

LessonProgram::LessonProgram(const QString &executable)
{
    const QString from =
        executable.isEmpty() ? QStringLiteral(NEMLOR_BINARY_DIR "/nemlor") : executable;
    m_exe = m_dir.filePath(QFileInfo(from).fileName());
    const QString &exe = m_exe;
    // Open to other users: one case runs the program as an unprivileged user.
    m_valid =
        m_dir.isValid() && QFile::copy(from, exe) &&
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther |
                                                QFile::ReadGroup | QFile::ExeGroup) &&
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                       QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    for (const QString &name : {soundModule, compareModule}) {
        const QString module = QFileInfo(from).dir().filePath(name);
        if (m_valid && QFileInfo::exists(module))
            m_valid = QFile::copy(module, m_dir.filePath(name));
    }
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.setWorkingDirectory(QDir::tempPath()); // not the program folder: it must not matter
    setEnvironment(QProcessEnvironment::systemEnvironment());
}

void LessonProgram::setEnvironment(QProcessEnvironment env)
{
    env.remove(QStringLiteral("NEMLOR_SOUND_MODULE_DIR"));
    // Its data folder is the test's, never the user's: it lasts from one start to the next.
    if (m_dataHome.isEmpty())
        m_dataHome = m_dir.filePath(QStringLiteral("data"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dataHome);
    m_process.setProcessEnvironment(env);
}

void LessonProgram::setDataHome(const QString &folder)
{
    m_dataHome = folder;
    setEnvironment(m_process.processEnvironment());
}

bool LessonProgram::removeSoundModule()
{
    return QFile::remove(m_dir.filePath(soundModule));
}

bool LessonProgram::removeCompareModule()
{
    return QFile::remove(m_dir.filePath(compareModule));
}

LessonProgram::~LessonProgram()
{
    kill();
}

bool LessonProgram::writeFile(const QString &relative, const QByteArray &bytes)
{
    return AmrFixtures::writeFile(m_dir.filePath(relative), bytes);
}

bool LessonProgram::run(const QString &program, const QStringList &args, QByteArray *out,
                        int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool LessonProgram::environmentReady()
{
    return SinkRecorder::available() && qEnvironmentVariableIsSet("DISPLAY") &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

bool LessonProgram::startUnseen()
{
    if (m_wrapper.isEmpty())
        m_process.start(m_exe, m_args);
    else
        m_process.start(m_wrapper.first(), m_wrapper.mid(1) << m_exe << m_args);
    return m_process.waitForStarted();
}

bool LessonProgram::start()
{
    if (!startUnseen())
        return false;
    QByteArray out;
    // The wrapper execs the program, so the process id stays the program's. Both conditions: by
    // default xdotool takes either, and a second copy would find the first's window.
    if (!run(QStringLiteral("xdotool"),
             {"search", "--sync", "--all", "--onlyvisible", "--pid", QString::number(pid()),
              "--name", QStringLiteral("Nemlor")},
             &out, 60000))
        return false;
    m_window = QString::fromLatin1(out).split(u'\n', Qt::SkipEmptyParts).value(0);
    if (m_window.isEmpty())
        return false;
    return settle(); // mapped, and painted
}

bool LessonProgram::settle()
{
    // The first answer comes in the turn of its event loop that read what came before the ping,
    // the second after the turn that painted what that changed.
    GuiPinger pinger(m_window.toUInt());
    return pinger.ping(30000) >= 0 && pinger.ping(30000) >= 0;
}

void LessonProgram::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

bool LessonProgram::click(const QPoint &p)
{
    return run(QStringLiteral("xdotool"),
               {"mousemove", "--window", m_window, QString::number(p.x()), QString::number(p.y()),
                "click", "1"});
}

bool LessonProgram::key(const QString &key)
{
    return run(QStringLiteral("xdotool"), {"key", key});
}

QStringList LessonProgram::windowsTitled(const QString &title) const
{
    // Names compared here: xdotool's own matching takes any Persian title for any other.
    QByteArray out;
    run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid())},
        &out); // no window: a non-zero status with nothing printed
    QStringList found;
    for (const QString &id : QString::fromLatin1(out).split(u'\n', Qt::SkipEmptyParts)) {
        QByteArray name, tree;
        // Top-level windows only: the animated pictures are X windows of their own inside the
        // main window, and carry the program's name.
        if (run(QStringLiteral("xdotool"), {"getwindowname", id}, &name) &&
            QString::fromUtf8(name).chopped(name.endsWith('\n') ? 1 : 0) == title &&
            run(QStringLiteral("xwininfo"), {"-tree", "-id", id}, &tree) &&
            QRegularExpression(QStringLiteral("Parent window id: \\S+ \\(the root window\\)"))
                .match(QString::fromUtf8(tree))
                .hasMatch())
            found << id;
    }
    return found;
}

QImage LessonProgram::grab(const QRect &r) const
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(WId(m_window.toULongLong()), r.x(), r.y(), r.width(), r.height())
        .toImage();
}

qint64 LessonProgram::residentKb() const
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
