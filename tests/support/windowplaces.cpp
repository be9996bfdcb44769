/*
 * Builds a real window on test services, shows it, and measures tabs and lesson buttons in window
 * coordinates. The constructor does all the work and keeps plain values, so the window is gone
 * when it returns. Measuring turns the pages, so the first is put back before the label is read.
 */
#include "windowplaces.h"

#include "app/waghf0.h"
#include "lessons/catalogue.h"
#include "testservices.h"
#include "ui/autosizelabel.h"
#include "ui/tabstrip.h"

#include <QRadioButton>
#include <QTabBar>

WindowPlaces::WindowPlaces()
{
    const TestServices services;
    Waghf0 window(services.services);
    window.show(); // page visibility is settled when shown
    TabStrip *strip = window.tabStrip();
    for (int page = 0; page < strip->tabcount(); ++page)
        m_tabs << strip->tabBar()->mapTo(&window, strip->tabBar()->tabRect(page).center());
    for (const Lesson &lesson : catalogue()) {
        const auto *button = window.findChild<QRadioButton *>(QLatin1String(lesson.control));
        LessonPlace place;
        place.control = QLatin1String(lesson.control);
        place.audioFile = QString::fromUtf8(lesson.audioFile);
        place.caption = button->text();
        // Right to left: the mark is at the right end, the caption just left of it.
        place.click = button->mapTo(&window, QPoint(button->width() - 8, button->height() / 2));
        if (strip->isAncestorOf(button)) {
            // A button on a hidden page is not visible to the window, so pages are turned until it
            // is; one outside the strip keeps -1.
            for (int page = 0; page < strip->tabcount() && place.page < 0; ++page) {
                strip->setCurrentPage(page);
                if (button->isVisibleTo(&window))
                    place.page = page;
            }
        }
        m_lessons << place;
    }
    strip->setCurrentPage(0);
    m_label = window.nowPlaying()->geometry();
    window.hide();
}

const WindowPlaces::LessonPlace &WindowPlaces::lesson(const QString &control) const
{
    for (const LessonPlace &p : m_lessons)
        if (p.control == control)
            return p;
    // Static, so that the reference outlives the call; its page is -1 and its control empty.
    static const LessonPlace none;
    return none;
}
