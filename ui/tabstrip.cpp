/*
 * Draws a row of tabs and shows the controls of the current tab's page. The bar holds the current
 * index; each change of it, by mouse, key or setCurrentPage(), comes back through currentChanged
 * to showPage(), which hides and shows the strip's children. Captions and control lists are
 * dynamic properties: event() copies changed captions into the bar, while the lists are read
 * afresh at each page change and show. The bar is in no layout, so fitBar() and resizeEvent() size
 * and place it by hand.
 */
#include "ui/tabstrip.h"

#include "ui/colorvalue.h"

#include <QDynamicPropertyChangeEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTabBar>

// Draws the tabs in the strip's own colours and fonts; keyboard, mouse and accessibility stay
// QTabBar's.
class TabStripBar : public QTabBar
{
public:
    explicit TabStripBar(TabStrip *strip) : QTabBar(strip), m_strip(strip)
    {
        setDrawBase(false);
        setExpanding(false);
        setUsesScrollButtons(false);
        // Persian reads from the right: the first page's tab stands at the right end.
        setLayoutDirection(Qt::RightToLeft);
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        // Sized for the bold caption, so a tab keeps its width when it becomes current.
        const QFontMetrics fm(m_strip->tabFont(true));
        // The 24 extra pixels leave 12 on each side of the centred text: a 60 pixel caption gives
        // an 84 pixel tab.
        return {fm.horizontalAdvance(tabText(index)) + 24, TabStrip::tabRowHeight};
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int i = 0; i < count(); ++i) {
            const bool active = i == currentIndex();
            QRect r = tabRect(i);
            // The other tabs start 2 pixels lower, so the current one stands out above them.
            if (!active)
                r.adjust(0, 2, 0, 0);
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, active ? m_strip->m_activeStart : m_strip->m_inactiveStart);
            g.setColorAt(1, active ? m_strip->m_activeEnd : m_strip->m_inactiveEnd);
            // A stop set again at the same position replaces the earlier one, so the disabled
            // colour wins over both gradients.
            if (!isTabEnabled(i)) {
                g.setColorAt(0, colorValue(m_strip->m_disabledBack, palette()));
                g.setColorAt(1, colorValue(m_strip->m_disabledBack, palette()));
            }
            p.fillRect(r, g);
            p.setPen(m_strip->m_outerBorder);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.drawLine(r.topRight(), r.bottomRight());
            // The current tab gets no bottom line, as it joins its page there.
            if (!active)
                p.drawLine(r.bottomLeft(), r.bottomRight());
            p.setFont(m_strip->tabFont(active));
            p.setPen(isTabEnabled(i) ? palette().color(QPalette::WindowText)
                                     : m_strip->m_disabledFore);
            p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, tabText(i));
            if (active && hasFocus()) {
                QStyleOptionFocusRect fr;
                fr.initFrom(this);
                fr.rect = r.adjusted(3, 3, -3, -3);
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
            }
        }
    }

private:
    TabStrip *m_strip;
};

TabStrip::TabStrip(QWidget *parent) : QWidget(parent), m_bar(new TabStripBar(this))
{
    // Holds until setActivetabfont() reads in a whole font, weight included.
    m_activeFont.setBold(true);
    setFocusProxy(m_bar);
    connect(m_bar, &QTabBar::currentChanged, this, [this](int page) {
        // Adding or removing tabs can emit this as well; a page already shown is neither switched
        // nor announced again.
        if (page == m_shownPage)
            return;
        showPage(page);
        emit currentPageChanged(page);
    });
}

void TabStrip::setTabcount(int count)
{
    m_tabcount = qMax(0, count);
    // Tabs go and come at the end, so the remaining ones keep their page numbers.
    while (m_bar->count() > m_tabcount)
        m_bar->removeTab(m_bar->count() - 1);
    while (m_bar->count() < m_tabcount)
        m_bar->addTab(QString());
    syncTabs();
}

void TabStrip::setActivetabfont(const QString &font)
{
    m_activeFont.fromString(font);
    m_bar->update();
}

void TabStrip::setInactivetabfont(const QString &font)
{
    m_inactiveFont.fromString(font);
    m_bar->update();
}

int TabStrip::currentPage() const
{
    return m_bar->currentIndex();
}

void TabStrip::setCurrentPage(int page)
{
    m_bar->setCurrentIndex(page);
}

// Pages count from 0 but their controls from 1: with "tabcontctrlcnt(0)" at 2, the names come from
// "tab(0)contctrlcap(1)" and "tab(0)contctrlcap(2)". An unset count reads as 0, and a name without
// a matching child is skipped.
QList<QWidget *> TabStrip::pageControls(int page) const
{
    QList<QWidget *> controls;
    const int n = property(qPrintable(QStringLiteral("tabcontctrlcnt(%1)").arg(page))).toInt();
    for (int j = 1; j <= n; ++j) {
        const QString name =
            property(qPrintable(QStringLiteral("tab(%1)contctrlcap(%2)").arg(page).arg(j)))
                .toString();
        if (auto *w = findChild<QWidget *>(name, Qt::FindDirectChildrenOnly))
            controls << w;
    }
    return controls;
}

void TabStrip::syncTabs()
{
    for (int i = 0; i < m_bar->count(); ++i) {
        const QString caption =
            property(qPrintable(QStringLiteral("tabcaption(%1)").arg(i))).toString();
        if (m_bar->tabText(i) != caption)
            m_bar->setTabText(i, caption);
    }
    // Measuring the captions shapes their text; while the form is still being built that
    // waits for the polish before the first show, and is done once.
    if (testAttribute(Qt::WA_WState_Polished))
        fitBar();
    else
        m_barSizeDirty = true;
}

void TabStrip::fitBar()
{
    m_barSizeDirty = false;
    m_bar->resize(m_bar->sizeHint().width(), tabRowHeight);
    // The strip's own size has not changed, so no resize event would come to move the bar. The
    // handler must therefore not touch its argument, which is null here.
    resizeEvent(nullptr);
}

void TabStrip::showPage(int page)
{
    // Hiding comes before showing, so a control listed on two pages ends up visible when either is
    // current.
    for (int i = 0; i < m_bar->count(); ++i)
        if (i != page)
            for (QWidget *w : pageControls(i))
                w->hide();
    for (QWidget *w : pageControls(page))
        w->show();
    m_shownPage = page;
}

bool TabStrip::event(QEvent *event)
{
    // Of the page settings the form sets, only the captions change the tabs.
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName().startsWith("tabcaption("))
        syncTabs();
    else if (event->type() == QEvent::Polish && m_barSizeDirty)
        fitBar();
    return QWidget::event(event);
}

// The bar has the focus as the strip's proxy; keys it leaves unhandled arrive here as its parent.
void TabStrip::keyPressEvent(QKeyEvent *event)
{
    // As a QTabWidget does: Ctrl+Tab and Ctrl+PageDown go on, with Shift or PageUp back.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    int step = 0;
    if (ctrl && event->key() == Qt::Key_Tab)
        step = shift ? -1 : 1;
    else if (ctrl && event->key() == Qt::Key_Backtab)
        step = -1;
    else if (ctrl && event->key() == Qt::Key_PageDown)
        step = 1;
    else if (ctrl && event->key() == Qt::Key_PageUp)
        step = -1;
    if (step == 0 || m_bar->count() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Adding the count keeps the sum from going negative: of 3 tabs, back from page 0 gives (0 - 1
    // + 3) % 3 = 2, and on from page 2 gives 0.
    setCurrentPage((currentPage() + step + m_bar->count()) % m_bar->count());
}

void TabStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_outerBorder);
    // The frame's top line runs along the last pixel row of the tab row; the pen reaches one pixel
    // past the rectangle, hence the -1 at the right and bottom.
    p.drawRect(rect().adjusted(0, tabRowHeight - 1, -1, -1));
    // The current tab opens onto its page.
    const int i = m_bar->currentIndex();
    if (i >= 0) {
        // tabRect() is in the bar's coordinates, the painting in the strip's.
        const QRect r = m_bar->tabRect(i).translated(m_bar->pos());
        p.setPen(m_activeEnd);
        p.drawLine(r.left() + 1, tabRowHeight - 1, r.right() - 1, tabRowHeight - 1);
    }
}

void TabStrip::resizeEvent(QResizeEvent *)
{
    // The tab row starts at the strip's right edge, where a right-to-left reader begins.
    m_bar->move(qMax(0, width() - m_bar->width() - 4), 0);
}

void TabStrip::showEvent(QShowEvent *event)
{
    // The control lists may have been set after the tabs were added, so the pages are sorted out
    // again here, without emitting currentPageChanged.
    showPage(m_bar->currentIndex());
    QWidget::showEvent(event);
}
