#pragma once

#include <QLocale>
#include <QString>

// A place or a length as the player shows it: minutes and seconds, "12:05", in `locale`'s digits.
inline QString clockText(qint64 ms, const QLocale &locale = QLocale::c())
{
    const qint64 s = ms / 1000;
    return locale.toString(s / 60) + QLatin1Char(':') +
           locale.toString(s % 60).rightJustified(2, locale.zeroDigit().at(0));
}

// The same in Persian digits, for the lines written in Persian: "۱۲:۰۵", read left to right.
inline QString persianClockText(qint64 ms)
{
    return clockText(ms, QLocale(QLocale::Persian));
}
