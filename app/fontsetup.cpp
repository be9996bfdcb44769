#include "app/fontsetup.h"

#include "core/logging.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

void setupFontSubstitutions()
{
    struct Face {
        QString asked;
        QStringList standIns; // the first one installed stands in
    };
    const Face faces[] = {
        {QStringLiteral("B Nazanin"),
         {QStringLiteral("Nazli"), QStringLiteral("Noto Naskh Arabic")}},
        // Noto Sans Arabic is as narrow as Tahoma's Arabic: the captions fit their stored widths.
        {QStringLiteral("Tahoma"),
         {QStringLiteral("Noto Sans Arabic"), QStringLiteral("DejaVu Sans")}},
        {QStringLiteral("Arial"),
         {QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans Arabic")}},
    };
    // Public API only: a substitution. Where the asked face is missing, each font engine looks it
    // up once before it takes the stand-in.
    const QStringList installed = QFontDatabase::families();
    for (const Face &face : faces) {
        if (installed.contains(face.asked, Qt::CaseInsensitive))
            continue;
        for (const QString &standIn : face.standIns)
            if (installed.contains(standIn, Qt::CaseInsensitive)) {
                QFont::insertSubstitution(face.asked, standIn);
                qCInfo(lcWindow) << face.asked << "is not installed:" << standIn << "stands in";
                break;
            }
    }
}
