#include "comparelanes.h"

#include "compare/mfccanalyzer.h"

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
    return 12.0f * std::log2(hz / 55.0f);
}

CompareLanes::CompareLanes(QWidget *parent) : QWidget(parent)
{
    // Time runs left to right whatever the window's reading order.
    setLayoutDirection(Qt::LeftToRight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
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
    m_paintedComparison = false;
    if (comparison) {
        float low = 1e9f, high = -1e9f;
        for (const auto *pitch : {&comparison->teacher().pitchHz, &comparison->take().pitchHz})
            for (float hz : *pitch)
                if (hz > 0) {
                    low = qMin(low, semitones(hz));
                    high = qMax(high, semitones(hz));
                }
        if (low < high) {
            m_lowSemitone = low - 2;
            m_highSemitone = qMax(high + 2, m_lowSemitone + 12);
        }
    }
    update();
}

double CompareLanes::durationMs(Lane lane) const
{
    const Voice *v = lane == Lane::Teacher ? m_teacher : m_take;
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
    return r.left() + r.width() * ms / durationMs(lane);
}

double CompareLanes::msAt(Lane lane, double x) const
{
    const QRectF r = laneRect(lane);
    return qBound(0.0, (x - r.left()) / r.width() * durationMs(lane), durationMs(lane));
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
        const double step = qMax(250.0, durationMs(Lane::Teacher) * 40 / qMax(1, width()));
        for (double ms = 0; ms < durationMs(Lane::Teacher); ms += step)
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
    p.fillRect(r, palette().alternateBase());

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
            p.drawText(QRectF(m.left(), m.top() + markerBar, m.width(), 16), Qt::AlignCenter,
                       QLocale(QLocale::Persian).toString(i + 1));
        }
    }

    // The envelope: the lowest and highest sample under each pixel.
    p.setPen(QColor(90, 110, 140));
    const int left = int(r.left()), w = int(r.width());
    const double mid = r.center().y(), half = r.height() / 2 - markerBar;
    const qint64 n = qint64(voice.samples.size());
    for (int x = 0; x < w && n > 0; ++x) {
        const qint64 a = qint64(x) * n / w, b = qMax(a + 1, qint64(x + 1) * n / w);
        qint16 lo = 0, hi = 0;
        for (qint64 i = a; i < b && i < n; ++i) {
            lo = qMin(lo, voice.samples[size_t(i)]);
            hi = qMax(hi, voice.samples[size_t(i)]);
        }
        p.drawLine(QPointF(left + x, mid - hi / 32768.0 * half),
                   QPointF(left + x, mid - lo / 32768.0 * half));
    }

    if (m_comparison && m_comparison->outcome() != VoiceComparison::Outcome::Cancelled) {
        const auto &pitch =
            (lane == Lane::Teacher ? m_comparison->teacher() : m_comparison->take()).pitchHz;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(40, 80, 200), 2));
        const double centreShift = MfccAnalyzer::windowMs / 2.0;
        QPainterPath path;
        bool drawing = false;
        for (size_t f = 0; f < pitch.size(); ++f) {
            if (pitch[f] <= 0) {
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
    p.setPen(palette().mid().color());
    p.drawRect(r);
}

void CompareLanes::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    for (Lane lane : {Lane::Teacher, Lane::Take})
        if (laneRect(lane).contains(at)) {
            emit clicked(lane, msAt(lane, at.x()));
            return;
        }
    QWidget::mousePressEvent(event);
}
