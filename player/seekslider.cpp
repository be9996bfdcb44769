/*
 * Paints loop and phrase marks beneath the stock slider and converts between slider values and
 * widget pixels. The mark setters store their values and ask for a repaint only on a change;
 * paintEvent draws the marks first and then lets QSlider paint over them. xFor and valueAt both
 * build on track(), so a mark stands where the handle's centre would for its value.
 */
#include "player/seekslider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

SeekSlider::SeekSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}

void SeekSlider::setLoopMarks(int from, int to)
{
    if (from == m_from && to == m_to)
        return;
    m_from = from;
    m_to = to;
    update();
}

void SeekSlider::setPhraseMarks(const QList<int> &starts)
{
    if (starts == m_phrases)
        return;
    m_phrases = starts;
    update();
}

SeekSlider::Track SeekSlider::track() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    // With a groove at x 0, 200 wide, and a handle 20 wide, the track starts at 10 and spans 180.
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The handle's centre travels over the groove less one handle length.
    return {groove.x() + handle.width() / 2, groove.width() - handle.width(), opt.upsideDown};
}

int SeekSlider::xFor(int value) const
{
    const Track t = track();
    return t.start +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, t.span, t.upsideDown);
}

int SeekSlider::valueAt(const QPoint &pos) const
{
    const Track t = track();
    // A point before or past the track gives the value at that end, so the result stays within the
    // range.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), pos.x() - t.start, t.span,
                                           t.upsideDown);
}

void SeekSlider::paintEvent(QPaintEvent *event)
{
    // An end mark without a start draws nothing.
    if (m_from < 0 && m_phrases.isEmpty()) {
        QSlider::paintEvent(event);
        return;
    }
    // Under the handle, so that the handle stays readable over the band.
    QPainter p(this);
    // The phrases' starts as short ticks at the foot, out of the loop band's way.
    const QColor tick = palette().color(QPalette::WindowText);
    for (int start : std::as_const(m_phrases))
        p.fillRect(QRect(xFor(start), height() - 5, 1, 4), tick);
    QColor band = palette().color(QPalette::Highlight);
    if (m_from >= 0) {
        const int x0 = xFor(m_from);
        if (m_to > m_from) {
            band.setAlpha(110);
            p.fillRect(QRect(QPoint(x0, 3), QPoint(xFor(m_to), height() - 4)), band);
        } else {
            // No end after the start, as with 50 and -1: a line two pixels wide, centred on the
            // start.
            p.fillRect(QRect(x0 - 1, 2, 2, height() - 4), band);
        }
    }
    // Ended before the base class opens its own painter, as a widget takes one painter at a time.
    p.end();
    QSlider::paintEvent(event);
}
