#include "app/waghf0.h"

#include "app/datapath.h"
#include "app/runtimeerrorbox.h"
#include "app/windowstyle.h"
#include "commands/foldercommand.h"
#include "lessons/catalogue.h"
#include "lessons/lessonclick.h"
#include "ui_waghf0.h"

#include <QMap>
#include <QRadioButton>
#include <stdexcept>

// Sizes such as 8.25 pt that the form's font element cannot hold are stored beside it.
static void applyStoredPointSizes(QWidget *root)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        const QVariant size = w->property("pointSizeF");
        if (!size.isValid())
            continue;
        QFont f = w->font();
        f.setPointSizeF(size.toDouble());
        w->setFont(f);
    }
}

// Lines and labels are drawn on their container, under the controls that stand on it.
static void lowerGraphicalControls(QWidget *root)
{
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->inherits("LineControl") || w->inherits("AutoSizeLabel"))
            w->lower();
}

// Links the controls that can take focus in the order of their stored tab indices. Labels,
// frames and pictures hold an index too but never take focus, so they are left out of the chain.
static void applyTabOrder(QWidget *root)
{
    QMap<int, QWidget *> byIndex;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        const QVariant index = w->property("tabIndex");
        if (index.isValid())
            byIndex.insert(index.toInt(), w);
    }
    QWidget *previous = nullptr;
    for (QWidget *w : std::as_const(byIndex)) {
        QWidget *target = w->focusProxy() ? w->focusProxy() : w;
        if (target->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, target);
        previous = target;
    }
}

Waghf0::Waghf0(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::Waghf0>())
{
    Q_INIT_RESOURCE(resources);
    m_ui->setupUi(this);
    applyStoredPointSizes(this);
    lowerGraphicalControls(this);
    applyTabOrder(this);
    applyFixedDialogStyle(this);
    m_player = m_ui->WindowsMediaPlayer1;
    connectLessons();
    connectFolderButtons();
}

Waghf0::~Waghf0() = default;

AutoSizeLabel *Waghf0::nowPlaying() const
{
    return m_ui->Label1;
}

TabStrip *Waghf0::tabStrip() const
{
    return m_ui->XTab1;
}

void Waghf0::connectLessons()
{
    for (const Lesson &lesson : catalogue()) {
        auto *button = findChild<QRadioButton *>(QLatin1String(lesson.control));
        if (!button)
            throw std::runtime_error(std::string("the window has no lesson button ") +
                                     lesson.control);
        const QString audioFile = QString::fromUtf8(lesson.audioFile);
        connect(button, &QAbstractButton::clicked, this, [this, button, audioFile] {
            deliverClick(this, [&] {
                runLessonClick(*button, audioFile, *m_ui->Label1, *m_player, programFolder());
            });
        });
    }
}

void Waghf0::connectFolderButtons()
{
    for (QPushButton *button : {m_ui->Command1, m_ui->Command2, m_ui->Command3, m_ui->Command4}) {
        const QString folderText = button->property("folderText").toString();
        connect(button, &QAbstractButton::clicked, this, [this, folderText] {
            deliverClick(this, [&] { openFolder(dataPath(programFolder(), folderText)); });
        });
    }
}
