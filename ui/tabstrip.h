#pragma once

#include <QColor>
#include <QFont>
#include <QVariant>
#include <QWidget>

class QTabBar;

// The tab strip `XTab1`: a row of tabs over pages whose controls are direct children of the
// strip. Each page lists its controls by name; making a page current shows its controls and
// hides those of the other pages. The per-page settings keep their stored names
// ("tabcaption(0)", "tabcontctrlcnt(0)", "tab(0)contctrlcap(1)", ...) as dynamic properties.
class TabStrip : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int tabcount READ tabcount WRITE setTabcount)
    Q_PROPERTY(int tabtheme MEMBER m_tabtheme)
    Q_PROPERTY(QColor activetabbackstartcolor MEMBER m_activeStart)
    Q_PROPERTY(QColor activetabbackendcolor MEMBER m_activeEnd)
    Q_PROPERTY(QColor inactivetabbackstartcolor MEMBER m_inactiveStart)
    Q_PROPERTY(QColor inactivetabbackendcolor MEMBER m_inactiveEnd)
    Q_PROPERTY(QString activetabfont READ activetabfont WRITE setActivetabfont)
    Q_PROPERTY(QString inactivetabfont READ inactivetabfont WRITE setInactivetabfont)
    Q_PROPERTY(QColor outerbordercolor MEMBER m_outerBorder)
    Q_PROPERTY(QVariant disabledtabbackcolor MEMBER m_disabledBack)
    Q_PROPERTY(QColor disabledtabforecolor MEMBER m_disabledFore)

public:
    explicit TabStrip(QWidget *parent = nullptr);

    static constexpr int tabRowHeight = 30; // the frames of pages 0 and 1 begin 32 px down

    int tabcount() const { return m_tabcount; }
    void setTabcount(int count);
    QString activetabfont() const { return m_activeFont.toString(); }
    void setActivetabfont(const QString &font);
    QString inactivetabfont() const { return m_inactiveFont.toString(); }
    void setInactivetabfont(const QString &font);

    int currentPage() const;
    void setCurrentPage(int page);
    QTabBar *tabBar() const { return m_bar; }
    QFont tabFont(bool active) const { return active ? m_activeFont : m_inactiveFont; }
    // The controls listed for a page, looked up by name among the strip's children.
    QList<QWidget *> pageControls(int page) const;

signals:
    void currentPageChanged(int page);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class TabStripBar;
    void syncTabs();
    void fitBar();
    void showPage(int page);

    QTabBar *m_bar;
    int m_tabcount = 0;
    int m_tabtheme = 0;
    int m_shownPage = -1;
    bool m_barSizeDirty = false;
    QColor m_activeStart{Qt::white}, m_activeEnd{Qt::white};
    QColor m_inactiveStart{Qt::white}, m_inactiveEnd{Qt::lightGray};
    QFont m_activeFont, m_inactiveFont;
    QColor m_outerBorder{Qt::darkGray};
    QVariant m_disabledBack{QStringLiteral("system:15")};
    QColor m_disabledFore{Qt::gray};
};
