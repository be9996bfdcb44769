#include "app/fontsetup.h"

#include <QFont>
#include <QStringList>

void setupFontSubstitutions()
{
    const QStringList nazanin{QStringLiteral("Nazli"), QStringLiteral("Noto Naskh Arabic")};
    // Noto Sans Arabic is as narrow as Tahoma's Arabic: the captions fit their stored widths.
    const QStringList tahoma{QStringLiteral("Noto Sans Arabic"), QStringLiteral("DejaVu Sans")};
    const QStringList arial{QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans Arabic")};
    QFont::insertSubstitutions(QStringLiteral("B Nazanin"), nazanin);
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), tahoma);
    QFont::insertSubstitutions(QStringLiteral("Arial"), arial);
}
