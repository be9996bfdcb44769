#pragma once

#include <QColor>
#include <QPalette>
#include <QVariant>

// A stored colour is either a plain colour or one of the system colours named "system:N"
// (15 button face, 18 button text), which follow the platform's palette.
QColor colorValue(const QVariant &stored, const QPalette &palette);
