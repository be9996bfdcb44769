/*
 * Loads the compare module on first use and forwards calls to the two functions it exports. Both
 * public calls go through entry(), which keeps one library and one load result for the whole
 * process, and cast the address found to the expected signature. A null address means failure,
 * with the reason in the error string.
 */
#include "compare/compareopener.h"

#include "audio/defaultaudiooutput.h"

#include <QLibrary>
#include <QTextStream>
#include <QWidget>

namespace
{

using Open = QWidget *(*)(const QString &, const QString &, qint64, qint64,
                          const CompareOpener::OutputFactory &);

using PrintCsv = int (*)(const QString &, const QString &);

// Loaded once, at the first use, and kept.
QFunctionPointer entry(const char *name, QString &error)
{
    static QString failure;
    static QLibrary library;
    // Runs once, so a failed load is not tried again; its reason is kept in `failure` for later
    // calls.
    static const bool loaded = [] {
        if (DefaultAudioOutput::loadModule(library, QStringLiteral("nemlor-compare")))
            return true;
        failure = library.errorString();
        return false;
    }();
    // Also clears an old message when the module did load.
    error = failure;
    if (!loaded)
        return nullptr;
    const QFunctionPointer found = library.resolve(name);
    if (!found)
        error = library.errorString();
    return found;
}

Open opener(QString &error)
{
    return reinterpret_cast<Open>(entry("nemlorCompareOpen", error));
}

} // namespace

QWidget *CompareOpener::open(const QString &teacherPath, const QString &takePath, qint64 fromMs,
                             qint64 toMs, OutputFactory makeOutput, QString &error)
{
    const Open open = opener(error);
    return open ? open(teacherPath, takePath, fromMs, toMs, makeOutput) : nullptr;
}

int CompareOpener::printCsv(const QString &lessonPath, const QString &takePath)
{
    QString error;
    const auto print = reinterpret_cast<PrintCsv>(entry("nemlorCompareCsv", error));
    if (!print) {
        QTextStream(stderr) << QStringLiteral("بخش مقایسهٔ برنامه بار نشد: ") << error << '\n';
        // Differs from the module's own result, which is returned as it is.
        return 2;
    }
    return print(lessonPath, takePath);
}
