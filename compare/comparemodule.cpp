// The entry point compare/compareopener.cpp looks up in this module.
#include "compare/compareopener.h"
#include "compare/comparewindow.h"
#include "compare/comparisoncsv.h"

// C linkage keeps the name unmangled, as the opener resolves it by its text. The parameters must
// match the opener's function type, because the cast there hides any difference from the compiler.
extern "C" Q_DECL_EXPORT QWidget *nemlorCompareOpen(const QString &teacherPath,
                                                    const QString &takePath, qint64 fromMs,
                                                    qint64 toMs,
                                                    const CompareOpener::OutputFactory &makeOutput)
{
    CompareWindow *window = CompareWindow::open(teacherPath, takePath, fromMs, toMs, makeOutput);
    // Closing a widget otherwise only hides it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

extern "C" Q_DECL_EXPORT int nemlorCompareCsv(const QString &lessonPath, const QString &takePath)
{
    return ComparisonCsv::print(lessonPath, takePath);
}
