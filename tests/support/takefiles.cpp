/*
 * Inspects takes from outside the program that writes them, and takes the test microphone away and
 * gives it back. The closed check looks at the writer's descriptors, then at the header's sizes;
 * once it holds, sox can decode the file into samples. The microphone calls run pactl and find the
 * source by one environment variable.
 */
#include "takefiles.h"

#include "soundmatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

bool takeClosed(const QString &path, qint64 pid)
{
    // The links in /proc name resolved paths, so `path` is resolved before the comparison. A
    // process that has gone lists no descriptors and counts as having closed the file.
    const QString file = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == file)
            return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(44);
    const qint64 size = f.size();
    // Whole samples only: a torn one may stand past the data the header counts.
    const qint64 data = (size - 44) & ~qint64(1);
    // A file of 16045 bytes holds 16000 of data, so offset 40 must say 16000 and offset 4 must say
    // 16036. The length is tested first: a shorter header has no bytes there to read.
    return header.size() == 44 && qFromLittleEndian<quint32>(header.constData() + 40) == data &&
           qFromLittleEndian<quint32>(header.constData() + 4) == 36 + data;
}

std::vector<qint16> readWithSox(const QString &path, bool &ok, int *fileRate)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {"-V1", path, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"});
    ok = sox.waitForFinished(20000) && sox.exitStatus() == QProcess::NormalExit &&
         sox.exitCode() == 0;
    std::vector<qint16> s = SoundMatch::fromBytes(sox.readAllStandardOutput());
    if (fileRate) {
        QProcess soxi;
        soxi.start(QStringLiteral("soxi"), {"-r", path});
        soxi.waitForFinished();
        *fileRate = soxi.readAllStandardOutput().trimmed().toInt();
    }
    return s;
}

static bool pactl(const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitCode() == 0;
}

bool TestMicrophone::unplug()
{
    QByteArray modules;
    if (!pactl({"list", "short", "modules"}, &modules))
        return false;
    const QByteArray name = "source_name=" + qgetenv("NEMLOR_TEST_MIC_SOURCE");
    // A space or the line's end must follow the name, or a longer name that starts with it would
    // match. The first column is the index that unload-module takes.
    for (const QByteArray &line : modules.split('\n'))
        if (line.contains(name + ' ') || line.endsWith(name))
            return pactl({"unload-module", QString::fromLatin1(line.split('\t').value(0))});
    return false;
}

bool TestMicrophone::plugIn()
{
    // As scripts/with-test-env loads it.
    const QString source = qEnvironmentVariable("NEMLOR_TEST_MIC_SOURCE");
    return pactl({"load-module", "module-remap-source",
                  "master=" + qEnvironmentVariable("NEMLOR_TEST_MIC") + ".monitor",
                  "source_name=" + source, "channels=1", "channel_map=mono"}) &&
           pactl({"set-default-source", source});
}
