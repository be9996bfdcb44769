/*
 * Draws two voices as lanes and turns wheel, keys and clicks into zoom, scroll and moments in
 * time. One zoom and one scroll serve both lanes: scaleMs, viewSpanMs and viewFromMs turn them
 * into a span of milliseconds for a lane, and xAt and msAt convert between that span and pixels,
 * so that painting and clicking agree. The voices and the comparison are borrowed pointers, which
 * the caller must keep alive while they are set. The setters store their values and ask for a
 * repaint, and paintEvent then works out every position afresh.
 */
#include "comparelanes.h"

#include "compare/mfccanalyzer.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

static constexpr double hopMs = MfccAnalyzer::hopMs;
static constexpr int margin = 8;
// Semitones above 55 Hz: a scale on which a man's and a woman's voice both fit.
static float semitones(float hz)
{
    // 55 Hz gives 0, 110 Hz gives 12, 220 Hz gives 24. The logarithm needs hz above zero, so
    // callers leave out unvoiced frames first.
    return 12.0f * std::log2(hz / 55.0f);
}

CompareLanes::CompareLanes(QWidget *parent) : QWidget(parent)
{
    // Time runs left to right whatever the window's reading order.
    setLayoutDirection(Qt::LeftToRight);
    // paintEvent fills the whole widget itself, so Qt need not clear it beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

double CompareLanes::scaleMs(Lane lane) const
{
    return m_oneScale ? qMax(durationMs(Lane::Teacher), durationMs(Lane::Take)) : durationMs(lane);
}

double CompareLanes::viewSpanMs(Lane lane) const
{
    return scaleMs(lane) / m_zoom;
}

double CompareLanes::viewFromMs(Lane lane) const
{
    // The scroll is a fraction of what does not fit in view. For 8000 ms at zoom 4 the span is
    // 2000, so scroll 0.5 starts the view at 0.5 * 6000 = 3000 ms. At zoom 1 nothing is left over
    // and the view starts at 0.
    return m_scroll * (scaleMs(lane) - viewSpanMs(lane));
}

void CompareLanes::setZoom(double zoom, double aboutX)
{
    zoom = qBound(1.0, zoom, maxZoom);
    if (zoom == m_zoom)
        return;
    // The moment under `aboutX` (the middle when not given) stays where it is.
    const QRectF r = laneRect(Lane::Teacher);
    const double x = aboutX < 0 ? r.center().x() : qBound(r.left(), aboutX, r.right());
    // Read before m_zoom changes, because msAt works with the current zoom.
    const double ms = msAt(Lane::Teacher, x);
    m_zoom = zoom;
    const double span = viewSpanMs(Lane::Teacher);
    const double room = scaleMs(Lane::Teacher) - span;
    // xAt solved for the start of the view. With 3000 ms held a quarter of the way across and a
    // new span of 4000, the view starts at 3000 - 1000 = 2000; on a scale of 8000 the room is 4000
    // and the scroll 0.5.
    const double from = ms - (x - r.left()) / r.width() * span;
    // At zoom 1 there is no room to scroll, and the test also avoids dividing by zero.
    m_scroll = room > 0 ? qBound(0.0, from / room, 1.0) : 0.0;
    update();
}

void CompareLanes::setScroll(double scroll)
{
    m_scroll = qBound(0.0, scroll, 1.0);
    update();
}

void CompareLanes::setOneTimeScale(bool one)
{
    m_oneScale = one;
    update();
}

double CompareLanes::tickMs(Lane lane) const
{
    // At least 70 pixels apart, on a round step.
    const double msPerPixel = viewSpanMs(lane) / qMax(1.0, laneRect(lane).width());
    // At 10 ms a pixel, 500 ms would be 50 pixels, too close, so 1000 ms is taken.
    for (double step : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0,
                        30000.0, 60000.0, 120000.0, 300000.0})
        if (step / msPerPixel >= 70)
            return step;
    return 600000.0;
}

void CompareLanes::setVoices(const Voice *teacher, const Voice *take)
{
    m_teacher = teacher;
    m_take = take;
    update();
}

void CompareLanes::setComparison(const VoiceComparison *comparison)
{
    m_comparison = comparison;
    // Stays false until paintEvent has run with both voices and this comparison set.
    m_paintedComparison = false;
    if (comparison) {
        // The limits start inverted: with no voiced frame at all, low stays above high and the
        // earlier pitch range is kept.
        float low = 1e9f, high = -1e9f;
        for (const auto *pitch : {&comparison->teacher().pitchHz, &comparison->take().pitchHz})
            for (float hz : *pitch)
                if (hz > 0) {
                    low = qMin(low, semitones(hz));
                    high = qMax(high, semitones(hz));
                }
        if (low < high) {
            // Two semitones of air on both sides and an octave at the least: pitches from 10 to 12
            // give a range of 8 to 20.
            m_lowSemitone = low - 2;
            m_highSemitone = qMax(high + 2, m_lowSemitone + 12);
        }
    }
    update();
}

double CompareLanes::durationMs(Lane lane) const
{
    const Voice *v = lane == Lane::Teacher ? m_teacher : m_take;
    // A missing or empty voice counts as 1 ms, which keeps the divisions by the view's span away
    // from zero.
    return v ? qMax(1.0, v->seconds() * 1000) : 1.0;
}

QRectF CompareLanes::laneRect(Lane lane) const
{
    // Two lanes with room between them for the lines that join them.
    const double h = (height() - 2 * margin) / 2.6;
    const double top = lane == Lane::Teacher ? margin : height() - margin - h;
    return QRectF(margin, top, width() - 2 * margin, h);
}

double CompareLanes::xAt(Lane lane, double ms) const
{
    const QRectF r = laneRect(lane);
    // Not clamped: a moment out of view gets an x outside the lane, and drawLane's clip cuts it
    // off. msAt, the way back, is clamped to the voice's length.
    return r.left() + r.width() * (ms - viewFromMs(lane)) / viewSpanMs(lane);
}

double CompareLanes::msAt(Lane lane, double x) const
{
    const QRectF r = laneRect(lane);
    return qBound(0.0, viewFromMs(lane) + (x - r.left()) / r.width() * viewSpanMs(lane),
                  durationMs(lane));
}

QRectF CompareLanes::markerRect(Lane lane, int index) const
{
    if (!m_comparison || index < 0 || index >= int(m_comparison->stretches().size()))
        return {};
    const HeldStretch &s = m_comparison->stretches()[size_t(index)];
    const double from = lane == Lane::Teacher ? s.teacherFromMs : s.takeFromMs;
    const double to = lane == Lane::Teacher ? s.teacherToMs : s.takeToMs;
    const QRectF r = laneRect(lane);
    return QRectF(QPointF(xAt(lane, from), r.top()), QPointF(xAt(lane, to), r.bottom()));
}

void CompareLanes::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    if (!m_teacher || !m_take)
        return;

    const bool matched = m_comparison && m_comparison->matches();
    if (matched) {
        // Matching moments joined, every quarter second of the teacher's passage or every 40
        // pixels, whichever is further apart.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(150, 150, 170, 140), 1));
        const double from = laneRect(Lane::Teacher).bottom();
        const double to = laneRect(Lane::Take).top();
        // The quarter second shrinks with the zoom, while the 40 pixels hold the lines apart on
        // long passages: 60 s across 720 pixels at zoom 1 gives a step of 3333 ms.
        const double step = qMax(250.0 / m_zoom, viewSpanMs(Lane::Teacher) * 40 / qMax(1, width()));
        const double last =
            qMin(durationMs(Lane::Teacher), viewFromMs(Lane::Teacher) + viewSpanMs(Lane::Teacher));
        // Starting on a whole multiple of the step ties the lines to fixed moments, so they move
        // with the voice when it is scrolled.
        for (double ms = std::ceil(viewFromMs(Lane::Teacher) / step) * step; ms < last; ms += step)
            p.drawLine(QPointF(xAt(Lane::Teacher, ms), from),
                       QPointF(xAt(Lane::Take, m_comparison->takeMsAt(ms)), to));
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    drawLane(p, Lane::Teacher);
    drawLane(p, Lane::Take);
    if (m_comparison)
        m_paintedComparison = true;
}

void CompareLanes::drawLane(QPainter &p, Lane lane)
{
    const Voice &voice = lane == Lane::Teacher ? *m_teacher : *m_take;
    const QRectF r = laneRect(lane);
    p.save();
    // Set before anything is drawn, as marks, pitch and labels may reach beyond the lane when
    // zoomed in. The extra pixel keeps the right and bottom edges inside.
    p.setClipRect(r.adjusted(0, 0, 1, 1));
    p.fillRect(r, palette().alternateBase());
    // Past the end of the shorter voice on one time scale.
    const double end = xAt(lane, durationMs(lane));
    if (end < r.right())
        p.fillRect(QRectF(QPointF(end, r.top()), r.bottomRight()), palette().window());

    const bool matched = m_comparison && m_comparison->matches();
    if (matched) {
        const auto &stretches = m_comparison->stretches();
        for (int i = 0; i < int(stretches.size()); ++i) {
            const auto verdict = stretches[size_t(i)].verdict;
            const QColor c = verdict == HeldStretch::Verdict::TooShort ||
                                     verdict == HeldStretch::Verdict::TooLong
                                 ? flaggedColour
                             : verdict == HeldStretch::Verdict::NotMeasured
                                 ? palette().mid().color()
                                 : fineColour;
            const QRectF m = markerRect(lane, i);
            QColor fill = c;
            fill.setAlpha(45);
            p.fillRect(m, fill);
            p.fillRect(QRectF(m.left(), m.top(), m.width(), markerBar), c);
            p.setPen(palette().text().color());
            // The number counts from 1 and is the same in both lanes, so that a pair can be found
            // by eye.
            p.drawText(QRectF(m.left(), m.top() + markerBar, m.width(), 16), Qt::AlignCenter,
                       QLocale(QLocale::Persian).toString(i + 1));
        }
    }

    // The envelope: the lowest and highest sample under each pixel.
    p.setPen(QColor(90, 110, 140));
    const int left = int(r.left()), w = int(r.width());
    // Leaves the height of the marker bar free, so that the loudest samples do not run into it.
    const double mid = r.center().y(), half = r.height() / 2 - markerBar;
    const qint64 n = qint64(voice.samples.size());
    // Samples under one pixel: 10 ms a pixel at 8000 Hz makes 80.
    const double perPixel = viewSpanMs(lane) / qMax(1, w) * voice.rate / 1000;
    const double first = viewFromMs(lane) * voice.rate / 1000;
    for (int x = 0; x < w && n > 0; ++x) {
        const qint64 a = qint64(first + x * perPixel);
        // Zoomed far in, a pixel covers less than one sample; it still shows one.
        const qint64 b = qMax(a + 1, qint64(first + (x + 1) * perPixel));
        if (a >= n)
            break;
        // Starting from 0 makes each line touch the centre, so the envelope is a solid shape.
        qint16 lo = 0, hi = 0;
        for (qint64 i = a; i < b && i < n; ++i) {
            lo = qMin(lo, voice.samples[size_t(i)]);
            hi = qMax(hi, voice.samples[size_t(i)]);
        }
        p.drawLine(QPointF(left + x, mid - hi / 32768.0 * half),
                   QPointF(left + x, mid - lo / 32768.0 * half));
    }

    // The pitch is drawn even when the voices do not match; only a cancelled comparison leaves it
    // out.
    if (m_comparison && m_comparison->outcome() != VoiceComparison::Outcome::Cancelled) {
        const auto &pitch =
            (lane == Lane::Teacher ? m_comparison->teacher() : m_comparison->take()).pitchHz;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(40, 80, 200), 2));
        // A frame's pitch is placed at the middle of its analysis window, not at its start.
        const double centreShift = MfccAnalyzer::windowMs / 2.0;
        QPainterPath path;
        bool drawing = false;
        for (size_t f = 0; f < pitch.size(); ++f) {
            if (pitch[f] <= 0) {
                // An unvoiced frame breaks the curve: the next voiced one starts a new piece with
                // moveTo, so no line bridges the silence.
                drawing = false;
                continue;
            }
            const double y = r.bottom() - (semitones(pitch[f]) - m_lowSemitone) /
                                              (m_highSemitone - m_lowSemitone) * r.height();
            const QPointF at(xAt(lane, f * hopMs + centreShift), y);
            if (drawing)
                path.lineTo(at);
            else
                path.moveTo(at);
            drawing = true;
        }
        p.drawPath(path);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    drawTimeScale(p, lane);
    // Ends the clip and brings back the font changed by drawTimeScale before the frame is drawn.
    p.restore();
    p.setPen(palette().mid().color());
    p.drawRect(r);
}

void CompareLanes::drawTimeScale(QPainter &p, Lane lane)
{
    const QRectF r = laneRect(lane);
    const double step = tickMs(lane);
    const QLocale persian(QLocale::Persian, QLocale::Iran);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    p.setFont(small);
    p.setPen(palette().placeholderText().color());
    // Enough digits to tell neighbouring labels apart: steps of 50 ms need 0.05, steps of 100 to
    // 500 ms need 0.1, longer ones whole seconds.
    const int decimals = step < 100 ? 2 : step < 1000 ? 1 : 0;
    for (double ms = std::ceil(viewFromMs(lane) / step) * step;
         ms <= qMin(durationMs(lane), viewFromMs(lane) + viewSpanMs(lane)); ms += step) {
        const double x = xAt(lane, ms);
        p.drawLine(QPointF(x, r.bottom() - 5), QPointF(x, r.bottom()));
        p.drawText(QRectF(x + 2, r.bottom() - 16, 60, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   persian.toString(ms / 1000, 'f', decimals));
    }
}

void CompareLanes::wheelEvent(QWheelEvent *event)
{
    // One notch of a common wheel is 120; finer devices send parts of it, which pow and the
    // product below take as they come.
    const double steps = event->angleDelta().y() / 120.0;
    // Divided by the zoom, a notch moves less when less is shown: 0.1 at zoom 1, 0.025 at zoom 4.
    if (event->modifiers() & Qt::ShiftModifier)
        setScroll(m_scroll - steps * 0.1 / m_zoom);
    else
        setZoom(m_zoom * std::pow(1.25, steps), event->position().x());
    event->accept();
}

void CompareLanes::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    // The plus sign shares this key on many keyboards, so zooming in works without Shift.
    case Qt::Key_Equal:
        setZoom(m_zoom * 2);
        break;
    case Qt::Key_Minus:
        setZoom(m_zoom / 2);
        break;
    case Qt::Key_Left:
        setScroll(m_scroll - 0.25 / m_zoom);
        break;
    case Qt::Key_Right:
        setScroll(m_scroll + 0.25 / m_zoom);
        break;
    case Qt::Key_Home:
        setZoom(1);
        setScroll(0);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CompareLanes::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    for (Lane lane : {Lane::Teacher, Lane::Take})
        if (laneRect(lane).contains(at)) {
            emit clicked(lane, msAt(lane, at.x()));
            return;
        }
    // A press in the margin or between the lanes belongs to no voice and gets the default
    // handling.
    QWidget::mousePressEvent(event);
}
