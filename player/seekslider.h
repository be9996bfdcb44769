#pragma once

#include <QSlider>

// The player's seek bar, which also shows the A-B loop: the passage as a band on the groove and
// a lone A mark as a tick. Values are tenths of a second.
class SeekSlider : public QSlider
{
    Q_OBJECT

public:
    explicit SeekSlider(QWidget *parent = nullptr);

    // -1 where there is no mark.
    void setLoopMarks(int from, int to);
    int loopFrom() const { return m_from; }
    int loopTo() const { return m_to; }
    // Small ticks at the phrases' starts; none to show none.
    void setPhraseMarks(const QList<int> &starts);
    QList<int> phraseMarks() const { return m_phrases; }
    // The value under a point of the widget, as a click there would seek to.
    int valueAt(const QPoint &pos) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the handle's centre runs: from `start`, over `span` pixels.
    struct Track {
        int start;
        int span;
        bool upsideDown;
    };
    Track track() const;
    int xFor(int value) const;

    int m_from = -1;
    int m_to = -1;
    QList<int> m_phrases;
};
