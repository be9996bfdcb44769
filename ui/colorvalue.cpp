/*
 * Passes a stored QColor through unchanged, looks up two system names in the given palette, and
 * lets QColor parse other text.
 */
#include "ui/colorvalue.h"

QColor colorValue(const QVariant &stored, const QPalette &palette)
{
    if (stored.metaType().id() == QMetaType::QColor)
        return stored.value<QColor>();
    const QString text = stored.toString();
    if (text == QLatin1String("system:15"))
        return palette.color(QPalette::Button);
    if (text == QLatin1String("system:18"))
        return palette.color(QPalette::ButtonText);
    return QColor(text);
}
