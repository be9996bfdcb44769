#pragma once

#include <QString>

// A place or a length as the player shows it: minutes and seconds, "12:05".
inline QString clockText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}
