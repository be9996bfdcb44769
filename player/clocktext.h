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
    QString text = clockText(ms);
    const QChar zero = QLocale(QLocale::Persian).zeroDigit().at(0);
    for (QChar &c : text)
        if (c.isDigit())
            c = QChar(zero.unicode() + c.digitValue());
    return text;
}
