#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

// Where things are in the program's window, read from the same form the program builds, so that
// a test can click a lesson from outside: every lesson button (and the page it is on), the tabs,
// the now-playing label.
class WindowPlaces
{
public:
    struct LessonPlace {
        QString control;
        QString audioFile;
        QString caption;
        int page = -1; // -1: on the window, in view on every page
        QPoint click;
    };

    WindowPlaces(); // needs a QApplication
    const QList<LessonPlace> &lessons() const { return m_lessons; }
    const LessonPlace &lesson(const QString &control) const;
    QPoint tab(int page) const { return m_tabs.value(page); }
    int pageCount() const { return int(m_tabs.size()); }
    QRect nowPlaying() const { return m_label; }

private:
    QList<LessonPlace> m_lessons;
    QList<QPoint> m_tabs;
    QRect m_label;
};
