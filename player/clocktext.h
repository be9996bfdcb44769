#pragma once

#include <QLocale>
#include <QString>

// A place or a length as the player shows it: minutes and seconds, "12:05".
inline QString clockText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The same in Persian digits, for the lines written in Persian: "۱۲:۰۵", read left to right.
inline QString persianClockText(qint64 ms)
{
    const QLocale persian(QLocale::Persian);
    const qint64 s = ms / 1000;
    QString seconds = persian.toString(s % 60);
    if (seconds.size() < 2)
        seconds.prepend(persian.zeroDigit());
    return persian.toString(s / 60) + QLatin1Char(':') + seconds;
}
