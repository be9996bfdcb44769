// The keys window of the real window under a display: every key bound anywhere in the window is
// listed with its action, it follows a key changed at run time, it opens on F1 and from the
// player's context menu, and the take actions are in that menu too.
#include "activewindow.h"
#include "app/waghf0.h"
#include "player/mediaplayerpanel.h"
#include "testservices.h"
#include "ui/actionregistry.h"
#include "whenopen.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGlyphRun>
#include <QMenu>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <limits>

class TestKeys : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyBoundKeyIsListedWithItsAction();
    void keysReadLeftToRight();
    void keysArePersian();
    void qtsOwnWordsArePersian();
    void everyLineIsShownWhole();
    void namesFollowOneStyle();
    void aChangedKeyShowsInTheList();
    void menuEntriesSayWhatTheyDo();
    void menuEntriesOpenTheirWindows_data();
    void menuEntriesOpenTheirWindows();
    void f1OpensTheKeysWindow();

private:
    QTreeWidget *openKeysTable();
    // What the keys window lists for each action: object name to the keys' texts.
    QMultiMap<QString, QString> listed(QTreeWidget *table) const;

    TestServices m_services;
    std::unique_ptr<Waghf0> m_window;
    MediaPlayerPanel *m_panel = nullptr;
};

void TestKeys::init()
{
    m_window = std::make_unique<Waghf0>(m_services.services);
    QVERIFY(showActive(*m_window));
    m_panel = m_window->findChild<MediaPlayerPanel *>(QStringLiteral("WindowsMediaPlayer1"));
    QVERIFY(m_panel);
}

void TestKeys::cleanup()
{
    m_window.reset();
}

QTreeWidget *TestKeys::openKeysTable()
{
    m_window->findChild<QAction *>(QStringLiteral("keysAction"))->trigger();
    auto *keys = m_window->findChild<QWidget *>(QStringLiteral("keysWindow"));
    if (!keys || !QTest::qWaitForWindowExposed(keys))
        return nullptr;
    return keys->findChild<QTreeWidget *>(QStringLiteral("keysTable"));
}

QMultiMap<QString, QString> TestKeys::listed(QTreeWidget *table) const
{
    QMultiMap<QString, QString> keys;
    for (int g = 0; g < table->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = table->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem *item = group->child(i);
            if (item->text(0).isEmpty())
                qWarning("a key without its action: %s", qPrintable(item->text(1)));
            for (QString k : item->text(1).split(QStringLiteral("، ")))
                keys.insert(item->data(0, Qt::UserRole).toString(),
                            k.remove(QChar(0x2066)).remove(QChar(0x2069)));
        }
    }
    return keys;
}

void TestKeys::everyBoundKeyIsListedWithItsAction()
{
    QTreeWidget *table = openKeysTable();
    QVERIFY(table);
    const QMultiMap<QString, QString> keys = listed(table);
    // Every action of the window, made through the registry or not: none may be left out.
    int bound = 0;
    for (QAction *a : m_window->findChildren<QAction *>()) {
        for (const QKeySequence &k : a->shortcuts()) {
            ++bound;
            const QString text = k.toString(QKeySequence::NativeText);
            QVERIFY2(keys.values(a->objectName()).contains(text),
                     qPrintable(text + " of " + a->objectName() + " is not listed"));
        }
    }
    QVERIFY2(bound >= 36, qPrintable(QString::number(bound)));
    // Nothing listed that is not bound: each listed key is a shortcut or a key of the panel.
    int panelKeys = 0;
    for (const ActionRegistry::Row &row : ActionRegistry::of(m_panel).rows())
        panelKeys += int(row.panelKeys.size());
    QCOMPARE(keys.size(), bound + panelKeys);
}

// In the right-to-left window "Ctrl+." once showed as ".+Ctrl": each key, laid out as its cell
// is, reads left to right, the keys of one action from the right as the window reads.
void TestKeys::keysReadLeftToRight()
{
    QTreeWidget *table = openKeysTable();
    QVERIFY(table);
    QCOMPARE(table->layoutDirection(), Qt::RightToLeft);
    int checked = 0;
    for (int g = 0; g < table->topLevelItemCount(); ++g) {
        for (int i = 0; i < table->topLevelItem(g)->childCount(); ++i) {
            const QString cell = table->topLevelItem(g)->child(i)->text(1);
            QTextLayout layout(cell, table->font());
            QTextOption option;
            option.setTextDirection(Qt::RightToLeft);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(10000);
            layout.endLayout();
            // Where a character, or a Persian word of one (which reads right to left within
            // itself), is drawn.
            const auto leftOf = [&](qsizetype from, qsizetype length) {
                double left = std::numeric_limits<double>::infinity();
                for (const QGlyphRun &run : layout.glyphRuns(int(from), int(length)))
                    left = qMin(left, run.boundingRect().left());
                return left;
            };
            const auto drawn = [&](qsizetype c) {
                return !cell[c].isSpace() && cell[c].category() != QChar::Other_Format;
            };
            const auto persian = [&](qsizetype c) {
                return cell[c].script() == QChar::Script_Arabic && cell[c].isLetter();
            };
            // A Persian name runs on over its blanks and marks to the mark that ends it.
            const auto withinName = [&](qsizetype c) {
                const char16_t u = cell[c].unicode();
                return persian(c) ||
                       (u != u'+' && !(u >= 0x202A && u <= 0x202E) &&
                        !(u >= 0x2066 && u <= 0x2069) && cell[c].script() != QChar::Script_Latin &&
                        !cell[c].isDigit());
            };
            const QStringList keys = cell.split(QStringLiteral("، "));
            qsizetype at = 0;
            double before = std::numeric_limits<double>::infinity();
            for (const QString &key : keys) {
                qsizetype first = at, last = at + key.size() - 1;
                while (!drawn(first))
                    ++first;
                while (!drawn(last))
                    --last;
                // Its parts from the left: "Ctrl", "+", then the key's own name.
                double previous = -std::numeric_limits<double>::infinity();
                for (qsizetype c = first; c <= last;) {
                    qsizetype end = c + 1;
                    while (persian(c) && end <= last && withinName(end))
                        ++end;
                    if (drawn(c)) {
                        const double left = leftOf(c, end - c);
                        QVERIFY2(left > previous,
                                 qPrintable(QStringLiteral("%1 at %2").arg(cell).arg(c)));
                        previous = left;
                    }
                    c = end;
                }
                // The keys of one action from the right.
                const double left = leftOf(first, last - first + 1);
                QVERIFY2(left < before, qPrintable(cell));
                before = left;
                at += key.size() + 2;
                ++checked;
            }
        }
    }
    QVERIFY(checked >= 36);
}

// Qt names the keys in English ("Toggle Media Play/Pause", "Space", "PgDown"): every key shown,
// in the keys window and in the tool tips, bears a Persian name, or the letter, digit or F-number
// printed on it, after the modifiers as they are printed on theirs.
void TestKeys::keysArePersian()
{
    QTreeWidget *table = openKeysTable();
    QVERIFY(table);
    QStringList shown = listed(table).values();
    for (const ActionRegistry::Row &row : ActionRegistry::of(m_panel).rows()) {
        const QString tip = row.action->toolTip();
        const qsizetype open = tip.lastIndexOf(u'(');
        if (open >= 0 && tip.endsWith(u')') && !row.action->shortcuts().isEmpty())
            shown << tip.mid(open + 1, tip.size() - open - 2);
    }
    const QRegularExpression modifiers(QStringLiteral("^((Ctrl|Shift|Alt|Meta)\\+)+"));
    const QRegularExpression printed(QStringLiteral("^(.|F[0-9]+)$"));
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    int named = 0;
    for (QString key : std::as_const(shown)) {
        key.remove(QRegularExpression(QStringLiteral("[\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
        const QString name = QString(key).remove(modifiers);
        QVERIFY2(!name.isEmpty(), qPrintable(key));
        QVERIFY2(printed.match(name).hasMatch() || !name.contains(latin), qPrintable(key));
        named += !printed.match(name).hasMatch();
    }
    // Space, the arrows, the page keys and the media keys.
    QVERIFY2(named >= 16, qPrintable(QString::number(named)));
}

// Qt's own words once stayed English: "OK" on its boxes, "Select All" and "Step up" in the menu
// of the plays' spin box, a right click away in the panel.
void TestKeys::qtsOwnWordsArePersian()
{
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    auto *repeats = m_panel->findChild<QSpinBox *>();
    QVERIFY(repeats);
    QStringList entries;
    const WhenOpen look([&](QWidget *opened) {
        if (auto *menu = qobject_cast<QMenu *>(opened)) {
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    entries << a->text().section(u'\t', 0, 0); // its keys as printed
            menu->close();
        }
    });
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, repeats->mapToGlobal(at));
    QApplication::sendEvent(repeats, &event);
    QVERIFY2(entries.size() >= 8, qPrintable(entries.join(u'|')));
    for (const QString &text : std::as_const(entries))
        QVERIFY2(!text.contains(latin), qPrintable(entries.join(u'|')));

    const QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    for (QAbstractButton *b : buttons.buttons())
        QVERIFY2(!b->text().contains(latin), qPrintable(b->text()));
    // The translation would have turned the application right to left.
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QCOMPARE(m_window->layoutDirection(), Qt::LeftToRight);
}

// The longest, "phrase by phrase" with what it does, was cut with "…" at the window's first size.
void TestKeys::everyLineIsShownWhole()
{
    QTreeWidget *table = openKeysTable();
    QVERIFY(table);
    const QFontMetrics metrics(table->font());
    int lines = 0;
    for (int g = 0; g < table->topLevelItemCount(); ++g) {
        for (int i = 0; i < table->topLevelItem(g)->childCount(); ++i) {
            QTreeWidgetItem *item = table->topLevelItem(g)->child(i);
            for (int column : {0, 1}) {
                const QModelIndex at =
                    table->model()->index(i, column, table->model()->index(g, 0));
                // Three pixels of margin on either side, as the style draws an item.
                const int needs = metrics.horizontalAdvance(item->text(column)) + 6;
                const int has = table->visualRect(at).width();
                QVERIFY2(needs <= has, qPrintable(QStringLiteral("%1: %2 px in %3")
                                                      .arg(item->text(column))
                                                      .arg(needs)
                                                      .arg(has)));
            }
            ++lines;
        }
    }
    QVERIFY(lines >= 36);
}

void TestKeys::namesFollowOneStyle()
{
    const QRegularExpression actionName(QStringLiteral("^[a-z][A-Za-z0-9]*Action$"));
    QSet<QString> names;
    for (QAction *a : m_window->findChildren<QAction *>()) {
        if (a->shortcuts().isEmpty())
            continue;
        QVERIFY2(actionName.match(a->objectName()).hasMatch(), qPrintable(a->objectName()));
        QVERIFY2(!names.contains(a->objectName()), qPrintable(a->objectName() + " twice"));
        names << a->objectName();
    }
    int buttons = 0;
    for (QToolButton *b : m_window->findChildren<QToolButton *>()) {
        QAction *a = b->defaultAction();
        if (!a || !names.contains(a->objectName()))
            continue;
        ++buttons;
        QString expected = a->objectName();
        expected.replace(QRegularExpression(QStringLiteral("Action$")), QStringLiteral("Button"));
        QCOMPARE(b->objectName(), expected);
        QVERIFY(!b->accessibleName().isEmpty());
    }
    // Play, stop, mute, the loop's three, continue in the display, phrase by phrase (ascending
    // is in its menu) and the four take buttons.
    QCOMPARE(buttons, 12);
}

void TestKeys::aChangedKeyShowsInTheList()
{
    QTreeWidget *table = openKeysTable();
    QVERIFY(table);
    auto *a = m_window->findChild<QAction *>(QStringLiteral("takeListAction"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    const QStringList keys = listed(table).values(QStringLiteral("takeListAction"));
    QCOMPARE(
        keys,
        QStringList(
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L).toString(QKeySequence::NativeText)}));
}

// The take buttons' glyphs (◉ ↺ ● ☰) and the loop's (A B ✕) once stood alone in the menu.
void TestKeys::menuEntriesSayWhatTheyDo()
{
    QStringList entries;
    const WhenOpen look([&](QWidget *opened) {
        if (auto *menu = qobject_cast<QMenu *>(opened)) {
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    entries << a->text();
            menu->close();
        }
    });
    const QPoint at(300, 40);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_panel->mapToGlobal(at));
    QApplication::sendEvent(m_panel, &event);
    QVERIFY2(entries.size() >= 14, qPrintable(entries.join(u'|')));
    // Two letters in a row, Persian ones too: a word.
    const QRegularExpression word(QStringLiteral("\\w\\w"),
                                  QRegularExpression::UseUnicodePropertiesOption);
    for (const QString &text : entries)
        QVERIFY2(text.contains(word), qPrintable(text));
    // The buttons keep their glyphs.
    QCOMPARE(m_window->findChild<QToolButton *>(QStringLiteral("recordMyTurnButton"))->text(),
             QStringLiteral("◉"));
}

void TestKeys::menuEntriesOpenTheirWindows_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("window");
    QTest::newRow("keys") << "keysAction"
                          << "keysWindow";
    QTest::newRow("take list") << "takeListAction"
                               << "takeList";
}

void TestKeys::menuEntriesOpenTheirWindows()
{
    QFETCH(QString, entry);
    QFETCH(QString, window);
    bool clicked = false;
    const WhenOpen click([&](QWidget *opened) {
        auto *menu = qobject_cast<QMenu *>(opened);
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            if (a->objectName() == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                clicked = true;
                return;
            }
        menu->close();
    });
    const QPoint at(300, 40);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_panel->mapToGlobal(at));
    QApplication::sendEvent(m_panel, &event);
    QVERIFY2(clicked, qPrintable(entry + " is not in the context menu"));
    QWidget *opened = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == window)
            opened = w;
    QVERIFY(opened);
    QVERIFY(QTest::qWaitForWindowExposed(opened));
}

void TestKeys::f1OpensTheKeysWindow()
{
    QTest::keyClick(m_window.get(), Qt::Key_F1);
    auto *keys = m_window->findChild<QWidget *>(QStringLiteral("keysWindow"));
    QVERIFY(keys);
    QVERIFY(QTest::qWaitForWindowExposed(keys));
    QVERIFY(listed(keys->findChild<QTreeWidget *>(QStringLiteral("keysTable"))).size() >= 36);
}

QTEST_MAIN(TestKeys)
#include "tst_keys.moc"
