#pragma once

#include <QLabel>

// One line of the display for a notice that may be longer than the room it has: drawn cut with
// "…" where it does not fit, and opened in full by a click.
class NoticeLine : public QLabel
{
    Q_OBJECT

public:
    explicit NoticeLine(QWidget *parent = nullptr);

    // What is drawn: the text, or as much of it as fits and "…".
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
