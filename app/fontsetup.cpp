#include "app/fontsetup.h"

#include <QFont>
#include <QStringList>

void setupFontSubstitutions()
{
    const QStringList nazanin{QStringLiteral("Nazli"), QStringLiteral("Noto Naskh Arabic")};
    const QStringList tahoma{QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans Arabic")};
    const QStringList arial{QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans Arabic")};
    QFont::insertSubstitutions(QStringLiteral("B Nazanin"), nazanin);
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), tahoma);
    QFont::insertSubstitutions(QStringLiteral("Arial"), arial);
}
