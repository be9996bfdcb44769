/*
 * Builds the window from its form and ties its controls to the services it is given. The
 * constructor first adjusts the form's widgets, then hands the player panel its factories and
 * folders, and last connects lessons, folder buttons and keys. Lesson and folder clicks run inside
 * deliverClick(), so an error in one is shown and ends the program. Practice comes after the
 * shortcuts, because its menu fetches an action that they register. The keys and progress windows
 * are made when first asked for and shown again after that.
 */
#include "app/waghf0.h"

#include "app/runtimeerrorbox.h"
#include "app/windowstyle.h"
#include "core/datapath.h"
#include "core/logging.h"
#include "lessons/catalogue.h"
#include "lessons/lessonclick.h"
#include "practice/practicestore.h"
#include "practice/progresswindow.h"
#include "takes/takebar.h"
#include "ui/actionregistry.h"
#include "ui/keyswindow.h"
#include "ui/persianwords.h"
#include "ui_waghf0.h"

#include <QAction>
#include <QFontMetrics>
#include <QLocale>
#include <QMap>
#include <QRadioButton>
#include <QTabBar>
#include <stdexcept>

// Sizes such as 8.25 pt that the form's font element cannot hold are stored beside it.
static void applyStoredPointSizes(QWidget *root)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren() leaves out the root itself. It goes first, so that its font reaches the
    // children before they get their own sizes.
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        const QVariant size = w->property("pointSizeF");
        if (!size.isValid())
            continue;
        // Starts from the font the widget has, so that family and weight stay and only the size
        // changes.
        QFont f = w->font();
        f.setPointSizeF(size.toDouble());
        w->setFont(f);
    }
}

// Lines and labels are drawn on their container, under the controls that stand on it.
static void lowerGraphicalControls(QWidget *root)
{
    // lower() moves a widget beneath its siblings only; it stays inside its own container.
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->inherits("LineControl") || w->inherits("AutoSizeLabel"))
            w->lower();
}

// Links the controls that can take focus in the order of their stored tab indices. Labels,
// frames and pictures hold an index too but never take focus, so they are left out of the chain.
static void applyTabOrder(QWidget *root)
{
    // The map sorts by index, so gaps do no harm: 2, 5 and 9 are walked in that order. It holds
    // one widget for an index, the last one inserted.
    QMap<int, QWidget *> byIndex;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        const QVariant index = w->property("tabIndex");
        if (index.isValid())
            byIndex.insert(index.toInt(), w);
    }
    QWidget *previous = nullptr;
    for (QWidget *w : std::as_const(byIndex)) {
        // A control with a focus proxy passes the focus on, so the policy to test and the widget
        // to link are the proxy's.
        QWidget *target = w->focusProxy() ? w->focusProxy() : w;
        if (target->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, target);
        // Moves on only past widgets that take focus: with an edit, a label and a button in a row,
        // the edit is linked straight to the button.
        previous = target;
    }
}

Waghf0::Waghf0(const Services &services, QWidget *parent)
    : QWidget(parent), m_services(services), m_ui(std::make_unique<Ui::Waghf0>())
{
    // Qt needs this call when resources sit in a static library, where the linker may drop their
    // registration.
    Q_INIT_RESOURCE(resources);
    // Before the panel makes its actions, whose tool tips name their keys.
    installPersianWords();
    m_ui->setupUi(this);
    applyStoredPointSizes(this);
    lowerGraphicalControls(this);
    applyTabOrder(this);
    // After setupUi(), since it fixes the window at the size the form gave and reads the form's
    // clientPosition. It also creates the native window, so windowHandle() is there for main()
    // once the constructor is done.
    applyFixedDialogStyle(this);
    m_ui->WindowsMediaPlayer1->setOutputFactory(m_services.makeOutput);
    TakeBar &takes = m_ui->WindowsMediaPlayer1->takeBar();
    takes.setSourceFactory(m_services.makeSource);
    takes.setStore(TakeStore(m_services.takesFolder, m_services.dataFolder));
    takes.setFolderOpener(m_services.openFolder);
    m_ui->WindowsMediaPlayer1->setLessonsFolder(m_services.dataFolder);
    m_player = m_ui->WindowsMediaPlayer1;
    connectLessons();
    connectFolderButtons();
    addPageShortcuts();
    addPracticeMemory();
}

// Defaulted here, where Ui::Waghf0 is a complete type: the unique_ptr cannot delete the type that
// the header only declares.
Waghf0::~Waghf0() = default;

void Waghf0::prepareForClicks()
{
    // The line's first title is Persian; its face had not shaped Arabic yet, which took about
    // 1 ms of the first click.
    QFontMetrics(m_ui->Label1->font()).horizontalAdvance(QStringLiteral("درس"));
}

AutoSizeLabel *Waghf0::nowPlaying() const
{
    return m_ui->Label1;
}

TabStrip *Waghf0::tabStrip() const
{
    return m_ui->XTab1;
}

// Finds each catalogue entry's button by object name. It runs in the constructor, so a missing
// button stops the window from being made, and main() reports that.
void Waghf0::connectLessons()
{
    for (const Lesson &lesson : catalogue()) {
        auto *button = findChild<QRadioButton *>(QLatin1String(lesson.control));
        if (!button)
            throw std::runtime_error(std::string("the window has no lesson button ") +
                                     lesson.control);
        const QString audioFile = QString::fromUtf8(lesson.audioFile);
        // The control's name serves twice: it finds the button, and it is the key that the player
        // gets for the lesson.
        const QString key = QLatin1String(lesson.control);
        // The outer function outlives this loop, so it copies what it needs. The inner one may
        // capture by reference, as deliverClick() runs it before returning. m_player is read at
        // the click, so a player set later by setPlayer() is the one used.
        connectLessonChoice(button, this, [this, button, audioFile, key] {
            deliverClick(this, m_services.endProgram, [&] {
                qCDebug(lcWindow) << "lesson" << button->objectName() << audioFile;
                // simplified() turns line breaks and runs of spaces in the caption into single
                // spaces.
                m_player->chooseLesson(key, button->text().simplified());
                runLessonClick(*button, audioFile, *m_ui->Label1, *m_player, m_services.dataFolder);
            });
        });
    }
}

void Waghf0::addPageShortcuts()
{
    TabStrip *strip = m_ui->XTab1;
    const int pages = strip->tabcount();
    using K = QKeySequence;
    QList<ActionEntry> table;
    // Ctrl+1 is the first page: the rightmost tab, as the strip reads right to left.
    static const char *const pageNames[] = {"page1Action", "page2Action", "page3Action",
                                            "page4Action", "page5Action", "page6Action",
                                            "page7Action", "page8Action", "page9Action"};
    // Names and digit keys run out at nine, so further pages get no shortcut here. Page 0 becomes
    // page1Action with Ctrl+1 and Alt+1, since Qt::Key_1 + 0 is the key 1.
    for (int page = 0; page < pages && page < 9; ++page)
        table.append(
            {pageNames[page],
             QStringLiteral("برگه %1").arg(QLocale(QLocale::Persian).toString(page + 1)),
             {},
             {K(Qt::CTRL | Qt::Key(Qt::Key_1 + page)), K(Qt::ALT | Qt::Key(Qt::Key_1 + page))},
             {},
             [strip, page] { strip->setCurrentPage(page); }});
    // clang-format off
    table += {
        {"nextPageAction", QStringLiteral("برگه بعدي"), {}, {K(Qt::CTRL | Qt::Key_PageDown)}, {},
         [strip] { strip->setCurrentPage((strip->currentPage() + 1) % strip->tabcount()); }},
        {"previousPageAction", QStringLiteral("برگه قبلي"), {}, {K(Qt::CTRL | Qt::Key_PageUp)},
         {}, [strip] {
             // The count is added before the step back so that the remainder is never negative: on
             // page 0 of 4, (0 + 4 - 1) % 4 is 3, the last page.
             strip->setCurrentPage((strip->currentPage() + strip->tabcount() - 1) %
                                   strip->tabcount());
         }},
        // The panel's own keys (space, arrows) act once it has the focus.
        {"playerFocusAction", QStringLiteral("رفتن به پخش‌کننده"), {}, {K(Qt::Key_F6)}, {},
         [this] { m_ui->WindowsMediaPlayer1->setFocus(Qt::ShortcutFocusReason); }},
        {"keysAction", QStringLiteral("کليدها"),
         QStringLiteral("فهرست همه کليدهاي برنامه"), {K(Qt::Key_F1)}, {},
         [this] { showKeys(); }},
    };
    // clang-format on
    ActionRegistry &registry = ActionRegistry::of(this);
    for (const ActionEntry &entry : std::as_const(table))
        registry.add(this, QStringLiteral("پنجره"), entry);
}

void Waghf0::showKeys()
{
    if (!m_keys)
        m_keys = new KeysWindow(ActionRegistry::of(this), this);
    // show() does nothing for a window that is already open; the two calls after it bring a
    // covered one to the front and ask for the focus.
    m_keys->show();
    m_keys->raise();
    m_keys->activateWindow();
}

void Waghf0::connectFolderButtons()
{
    // One on each page of the form: the buttons that name a folder.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        // A button without the property gives an empty string and is passed over, which leaves out
        // push buttons that have other work.
        const QString folderText = button->property("folderText").toString();
        if (folderText.isEmpty())
            continue;
        connect(button, &QAbstractButton::clicked, this, [this, folderText] {
            // openFolder throws when it cannot show the folder. The error must be caught here, as
            // Qt does not support exceptions passing through its signal delivery.
            deliverClick(this, m_services.endProgram, [&] {
                m_services.openFolder(dataPath(m_services.dataFolder, folderText));
            });
        });
    }
}

void Waghf0::addPracticeMemory()
{
    PracticeStore *store = m_services.practiceStore;
    m_ui->WindowsMediaPlayer1->setPracticeStore(store);
    // Without a store there is no progress action, and so no way into showProgress(), which
    // dereferences the store. The menu then gets the keys entry alone.
    if (!store) {
        m_ui->WindowsMediaPlayer1->addMenuActions(
            {ActionRegistry::of(this).action(QStringLiteral("keysAction"))});
        return;
    }
    QAction *progress = ActionRegistry::of(this).add(
        this, QStringLiteral("پنجره"),
        {"progressAction",
         QStringLiteral("پيشرفت تمرين"),
         QStringLiteral(
             "درس‌هاي هر برگه و چند بار شنيده شده‌اند"),
         {QKeySequence(Qt::CTRL | Qt::Key_H)},
         {},
         [this] { showProgress(); }});
    m_ui->WindowsMediaPlayer1->addMenuActions(
        {progress, ActionRegistry::of(this).action(QStringLiteral("keysAction"))});
}

void Waghf0::showProgress()
{
    if (!m_progress) {
        // The top row, then the pages in the strip's order, each lesson under its caption.
        TabStrip *strip = m_ui->XTab1;
        // One more than the pages: section 0 is for lessons outside the strip and page n fills
        // section n + 1, so four pages make five sections.
        QList<ProgressWindow::Section> sections(strip->tabcount() + 1);
        sections[0].title = QStringLiteral("بالاي پنجره");
        for (int page = 0; page < strip->tabcount(); ++page)
            sections[page + 1].title = strip->tabBar()->tabText(page).trimmed();
        for (const Lesson &lesson : catalogue()) {
            // Not tested for null: connectLessons() has thrown already if a catalogue button is
            // missing.
            auto *button = findChild<QRadioButton *>(QLatin1String(lesson.control));
            // Zero also means not found yet: the search ends at the page that holds the button,
            // directly or inside a container, and a lesson found on no page stays in the top
            // section.
            int section = 0;
            for (int page = 0; page < strip->tabcount() && section == 0; ++page)
                for (QWidget *w : strip->pageControls(page))
                    if (w == button || w->isAncestorOf(button))
                        section = page + 1;
            sections[section].lessons.append(
                {QLatin1String(lesson.control), button->text().simplified()});
        }
        m_progress = new ProgressWindow(*m_services.practiceStore, sections, this);
    }
    m_progress->show();
    m_progress->raise();
    m_progress->activateWindow();
}
