/*
 * Shows the kept takes of one lesson, or the free takes when no lesson is set, and lets the
 * learner act on the current row. setLesson() stores what to list and refresh() rebuilds the rows
 * from the store; each row carries its take's path, which is how the buttons, selectTake() and
 * paths() know it. Playing, comparing and showing the folder are only asked for by signal and done
 * by the receiver, while deleting is done here.
 */
#include "takes/takelistdialog.h"

#include <QBoxLayout>
#include <QCalendar>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

// In Persian digits, as the date beside it; read left to right like the player's clock.
static QString length(qint64 ms)
{
    const QLocale persian(QLocale::Persian);
    // Rounded to tenths before it is split, so that a carry reaches the minutes: 59960 ms gives
    // 600 tenths and reads 1:00.0, not 0:60.0. In the same way 83460 ms gives 835 tenths and reads
    // 1:23.5.
    const qint64 tenths = (ms + 50) / 100;
    QString seconds = persian.toString(tenths / 10 % 60);
    // Seconds keep two digits, padded with the locale's own zero.
    if (seconds.size() < 2)
        seconds.prepend(persian.zeroDigit());
    // The invisible mark at the front sets the direction, or the right-to-left dialog could
    // reorder the parts.
    return QStringLiteral("\u200e%1:%2%3%4")
        .arg(persian.toString(tenths / 600), seconds, persian.decimalPoint(),
             persian.toString(tenths % 10));
}

TakeListDialog::TakeListDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("takeList"));
    setWindowTitle(QStringLiteral("برداشت‌هاي شما"));
    setLayoutDirection(Qt::RightToLeft);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("takeListHeading"));
    // A title that happens to contain markup is shown as it is written.
    m_title->setTextFormat(Qt::PlainText);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("takes"));
    m_list->setColumnCount(2);
    // Qt raises the column count to the number of labels, so the third column, for the phrase,
    // exists as well.
    m_list->setHeaderLabels(
        {QStringLiteral("تاريخ و ساعت"), QStringLiteral("طول"), QStringLiteral("جمله")});
    m_list->setRootIsDecorated(false);
    m_list->setAccessibleName(QStringLiteral("برداشت‌ها"));
    m_list->setAccessibleDescription(
        QStringLiteral("برداشت‌هاي ضبط‌شده براي اين درس، "
                       "تازه‌ترين در بالا"));
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_play = new QPushButton(QStringLiteral("پخش"), this);
    m_play->setObjectName(QStringLiteral("playTake"));
    m_compare = new QPushButton(QStringLiteral("مقايسه با استاد"), this);
    m_compare->setObjectName(QStringLiteral("compareTake"));
    m_compare->setToolTip(QStringLiteral("اين برداشت کنار صداي استاد: درس، يا حلقه A B آن"));
    m_remove = new QPushButton(QStringLiteral("حذف"), this);
    m_remove->setObjectName(QStringLiteral("removeTake"));
    m_folder = new QPushButton(QStringLiteral("نمايش در پوشه"), this);
    m_folder->setObjectName(QStringLiteral("showTakeFolder"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("بستن"));
    // The action role leaves the dialog open after a click; only Close has the role that rejects
    // it.
    buttons->addButton(m_play, QDialogButtonBox::ActionRole);
    buttons->addButton(m_compare, QDialogButtonBox::ActionRole);
    buttons->addButton(m_remove, QDialogButtonBox::ActionRole);
    buttons->addButton(m_folder, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_play, &QPushButton::clicked, this, [this] {
        if (!selected().isEmpty())
            emit playRequested(selected());
    });
    // Enter or a double click on a row, as the platform has it, plays like the button.
    connect(m_list, &QTreeWidget::itemActivated, this, [this] {
        if (!selected().isEmpty())
            emit playRequested(selected());
    });
    connect(m_compare, &QPushButton::clicked, this, [this] {
        if (!selected().isEmpty() && !m_lesson.isEmpty())
            emit compareRequested(selected());
    });
    connect(m_remove, &QPushButton::clicked, this, &TakeListDialog::removeSelected);
    // Store and lesson are read at the click, so the folder is that of the lesson now listed.
    connect(m_folder, &QPushButton::clicked, this,
            [this] { emit showFolderRequested(m_store.folderFor(m_lesson)); });
    connect(m_list, &QTreeWidget::currentItemChanged, this, &TakeListDialog::enableButtons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(420, 300);
}

void TakeListDialog::setLesson(const TakeStore &store, const QString &lessonPath,
                               const QString &title)
{
    m_store = store;
    m_lesson = lessonPath;
    m_lessonTitle = title;
    refresh();
}

// The phrase a take follows, or an ascending block's: "۳", "۱ تا ۳"; none for the whole lesson.
static QString phrasesText(const TakeStore::Take &take)
{
    const QLocale persian(QLocale::Persian);
    if (take.phrase < 0)
        return QString();
    // Phrases are stored from 0 and shown from 1: phrase 2 with lastPhrase 2 reads ۳, phrase 0
    // with lastPhrase 2 reads ۱ تا ۳.
    if (take.lastPhrase <= take.phrase)
        return persian.toString(take.phrase + 1);
    return QStringLiteral("%1 تا %2")
        .arg(persian.toString(take.phrase + 1), persian.toString(take.lastPhrase + 1));
}

void TakeListDialog::refresh()
{
    // Taken before the list is cleared, which drops the current row with its path.
    const QString keep = selected();
    // The lesson as the window names it; its file's name only when it has no other.
    const QString name =
        m_lessonTitle.isEmpty() ? QFileInfo(m_lesson).completeBaseName() : m_lessonTitle;
    m_title->setText(m_lesson.isEmpty() ? QStringLiteral("ضبط‌هاي آزاد")
                                        : QStringLiteral("درس %1").arg(name));
    m_list->clear();
    const QLocale persian(QLocale::Persian);
    for (const TakeStore::Take &take : m_store.takes(m_lesson)) {
        auto *item = new QTreeWidgetItem(
            m_list, {persian.toString(take.when, QStringLiteral("yyyy/MM/dd HH:mm:ss"),
                                      QCalendar(QCalendar::System::Jalali)),
                     length(take.ms), phrasesText(take)});
        // The path sits in the first column's user data; selected(), paths() and selectTake() all
        // read it from there.
        item->setData(0, Qt::UserRole, take.path);
        // Without AlignAbsolute, Qt would mirror left to right in this right-to-left layout.
        item->setTextAlignment(1, Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    }
    if (!keep.isEmpty())
        selectTake(keep);
    // Reached with no current row when nothing was selected or the kept take is gone, as after a
    // deletion: the newest then becomes current, so the buttons have something to act on.
    if (!m_list->currentItem() && m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    // Called directly too, because the compare button also depends on m_lesson, and a change of
    // lesson sends no currentItemChanged by itself.
    enableButtons();
}

void TakeListDialog::enableButtons()
{
    const bool any = !selected().isEmpty();
    m_play->setEnabled(any);
    // A free take has no teacher beside it.
    m_compare->setEnabled(any && !m_lesson.isEmpty());
    m_remove->setEnabled(any);
    // Open even with no takes, since the folder belongs to the lesson and not to a row.
    m_folder->setEnabled(true);
}

QStringList TakeListDialog::paths() const
{
    QStringList list;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        list << m_list->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return list;
}

// A path that is not listed leaves the current row as it was; refresh() relies on that.
void TakeListDialog::selectTake(const QString &path)
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->data(0, Qt::UserRole).toString() == path)
            m_list->setCurrentItem(m_list->topLevelItem(i));
}

QString TakeListDialog::selected() const
{
    const QTreeWidgetItem *item = m_list->currentItem();
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

void TakeListDialog::removeSelected()
{
    // The path is copied before the question, because exec() runs an event loop in which a newly
    // kept take can rebuild the rows. What is removed is still the take that was asked about.
    const QString path = selected();
    if (path.isEmpty())
        return;
    QMessageBox ask(
        QMessageBox::Question, QStringLiteral("حذف برداشت"),
        QStringLiteral("برداشت %1 براي هميشه حذف شود؟").arg(m_list->currentItem()->text(0)),
        QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("removeTakeQuestion"));
    ask.setLayoutDirection(Qt::RightToLeft);
    ask.button(QMessageBox::Yes)->setText(QStringLiteral("حذف"));
    ask.button(QMessageBox::No)->setText(QStringLiteral("نگه داشتن"));
    // Enter keeps the take, and so does closing the question: anything but Yes returns.
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    m_store.remove(path);
    // Read again from the store, so the list shows what is really there after the removal.
    refresh();
}
