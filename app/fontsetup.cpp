#include "app/fontsetup.h"

#include <QFontDatabase>
#include <QStringList>
#include <qpa/qplatformfontdatabase.h>

void setupFontSubstitutions()
{
    struct Face {
        QString asked;
        QStringList standIns; // the first one installed stands in
    };
    const Face faces[] = {
        {QStringLiteral("B Nazanin"), {QStringLiteral("Nazli"), QStringLiteral("Noto Naskh Arabic")}},
        // Noto Sans Arabic is as narrow as Tahoma's Arabic: the captions fit their stored widths.
        {QStringLiteral("Tahoma"), {QStringLiteral("Noto Sans Arabic"), QStringLiteral("DejaVu Sans")}},
        {QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans Arabic")}},
    };
    // The stand-in becomes a second name of its family, so that a font asking for "Tahoma" finds
    // it at once. QFont::insertSubstitutions would do the same at every font's first use only
    // after a miss, a fontconfig sort of all installed fonts and a fallback list per engine:
    // about 3 ms of the program's start.
    const QStringList installed = QFontDatabase::families();
    for (const Face &face : faces) {
        if (installed.contains(face.asked, Qt::CaseInsensitive))
            continue;
        for (const QString &standIn : face.standIns)
            if (installed.contains(standIn, Qt::CaseInsensitive)) {
                QPlatformFontDatabase::registerAliasToFontFamily(standIn, face.asked);
                break;
            }
    }
}
