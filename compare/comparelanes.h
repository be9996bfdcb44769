#pragma once

#include "compare/voice.h"
#include "compare/voicecomparison.h"

#include <QWidget>

// The teacher's passage above and the take below, time running left to right in each: the
// waveform's envelope, the pitch in semitones where voiced, the held sounds marked (those too
// short or too long in the warning colour), lines joining matching moments, and a time scale in
// seconds under each. The wheel zooms about the pointer (with Shift it scrolls); so do the keys
// + and -, the arrows and Home.
class CompareLanes : public QWidget
{
    Q_OBJECT

public:
    enum class Lane { Teacher, Take };
    static inline const QColor fineColour{60, 150, 90};
    static inline const QColor flaggedColour{215, 70, 30};
    static constexpr int markerBar = 6;

    explicit CompareLanes(QWidget *parent = nullptr);

    void setVoices(const Voice *teacher, const Voice *take);
    // Null until the comparison is in; a comparison that does not match draws no marks.
    void setComparison(const VoiceComparison *comparison);
    bool hasPaintedComparison() const { return m_paintedComparison; }

    // The view: 1 shows each voice whole; more shows that many times less of it, from `scroll`
    // (0 the start, 1 the end).
    static constexpr double maxZoom = 64;
    void setZoom(double zoom, double aboutX = -1);
    double zoom() const { return m_zoom; }
    void setScroll(double scroll);
    double scroll() const { return m_scroll; }
    // Both lanes on one time scale, the longer voice's: a slower take looks longer.
    void setOneTimeScale(bool one);
    bool isOneTimeScale() const { return m_oneScale; }
    // The milliseconds of `lane` in view.
    double viewFromMs(Lane lane) const;
    double viewSpanMs(Lane lane) const;
    // The time scale's step in `lane`, in milliseconds.
    double tickMs(Lane lane) const;

    QRectF laneRect(Lane lane) const;
    double xAt(Lane lane, double ms) const;
    double msAt(Lane lane, double x) const;
    // Where held sound `index` is marked in `lane`.
    QRectF markerRect(Lane lane, int index) const;

    QSize sizeHint() const override { return {720, 360}; }
    QSize minimumSizeHint() const override { return {320, 200}; }

signals:
    // A click on either lane, at that moment of that voice.
    void clicked(CompareLanes::Lane lane, double ms);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void drawLane(QPainter &p, Lane lane);
    double durationMs(Lane lane) const;
    // The length a lane's full width stands for at zoom 1.
    double scaleMs(Lane lane) const;
    void drawTimeScale(QPainter &p, Lane lane);

    const Voice *m_teacher = nullptr;
    const Voice *m_take = nullptr;
    const VoiceComparison *m_comparison = nullptr;
    bool m_paintedComparison = false;
    float m_lowSemitone = 0;
    float m_highSemitone = 24;
    double m_zoom = 1;
    double m_scroll = 0;
    bool m_oneScale = false;
};
