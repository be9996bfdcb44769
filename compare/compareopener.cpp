#include "compare/compareopener.h"

#include "audio/defaultaudiooutput.h"

#include <QLibrary>
#include <QWidget>

namespace
{

using Open = QWidget *(*)(const QString &, const QString &, qint64, qint64,
                          const CompareOpener::OutputFactory &);

// Loaded once, at the first opening, and kept.
Open opener(QString &error)
{
    static QString failure;
    static const Open open = [] {
        QLibrary library;
        if (!DefaultAudioOutput::loadModule(library, QStringLiteral("nemlor-compare"))) {
            failure = library.errorString();
            return Open(nullptr);
        }
        const auto found = reinterpret_cast<Open>(library.resolve("nemlorCompareOpen"));
        if (!found)
            failure = library.errorString();
        return found;
    }();
    error = failure;
    return open;
}

} // namespace

QWidget *CompareOpener::open(const QString &teacherPath, const QString &takePath, qint64 fromMs,
                             qint64 toMs, OutputFactory makeOutput, QString &error)
{
    const Open open = opener(error);
    return open ? open(teacherPath, takePath, fromMs, toMs, makeOutput) : nullptr;
}
