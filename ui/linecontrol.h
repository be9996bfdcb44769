#pragma once

#include <QColor>
#include <QWidget>

// A straight line on its container, given by its end points in twips. It covers just the line's
// own rectangle and lets clicks through; the container clips whatever lies beyond its edges.
class LineControl : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int x1 READ x1 WRITE setX1)
    Q_PROPERTY(int y1 READ y1 WRITE setY1)
    Q_PROPERTY(int x2 READ x2 WRITE setX2)
    Q_PROPERTY(int y2 READ y2 WRITE setY2)
    Q_PROPERTY(QColor borderColor MEMBER m_color)
    // 1 is a solid line one pixel wide; 2 draws it two pixels wide.
    Q_PROPERTY(int borderWidth READ borderWidth WRITE setBorderWidth)

public:
    explicit LineControl(QWidget *parent = nullptr);

    int x1() const { return m_x1; }
    int y1() const { return m_y1; }
    int x2() const { return m_x2; }
    int y2() const { return m_y2; }
    void setX1(int v)
    {
        m_x1 = v;
        place();
    }
    void setY1(int v)
    {
        m_y1 = v;
        place();
    }
    void setX2(int v)
    {
        m_x2 = v;
        place();
    }
    void setY2(int v)
    {
        m_y2 = v;
        place();
    }
    int borderWidth() const { return m_width; }
    void setBorderWidth(int w)
    {
        m_width = qMax(1, w);
        place();
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    int m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
    int m_width = 1;
    QColor m_color{Qt::black};
};
