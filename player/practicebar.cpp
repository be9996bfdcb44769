/*
 * Lays out the tools for repeats, pause, speed, loop and phrases, and passes values between three
 * of them and the engine. A change in a value box goes to the engine at once; showPractice()
 * carries the engine's values back, with the boxes' signals blocked. Nothing here listens to the
 * engine, so showPractice() has to be called when its values change by another way, such as a
 * shortcut. The buttons come from PlayerActions and trigger the same actions as the keys.
 */
#include "player/practicebar.h"

#include "audio/pcmstream.h"
#include "audio/playbackengine.h"
#include "player/playeractions.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>

PracticeBar::PracticeBar(const PlayerActions &actions, PlaybackEngine &engine, QWidget *parent)
    : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("practiceTools"));
    setLayoutDirection(Qt::RightToLeft);

    m_repeats = new QSpinBox(this);
    m_repeats->setRange(1, PlaybackEngine::maxPlayCount);
    m_repeats->setObjectName(QStringLiteral("repeatsBox"));
    m_repeats->setAccessibleName(QStringLiteral("تعداد تکرار"));
    m_repeats->setAccessibleDescription(QStringLiteral(
        "چند بار درس پشت سر هم پخش شود، از ۱ تا ۹۹. Ctrl+R يکي بيشتر، Ctrl+Shift+R يکي کمتر."));
    // Connected only after setRange(), which lifts the box from its initial 0 to 1 and signals
    // that as a change; connected earlier, it would set the engine's repeats to 1.
    connect(m_repeats, &QSpinBox::valueChanged, this, [this](int n) { m_engine.setPlayCount(n); });

    m_pause = new QComboBox(this);
    // Items must keep the order of pauseChoices(), because showPractice() selects by index in that
    // list. The division names whole seconds only: 2000 reads as 2, but a choice of 1500 would
    // read as 1.
    for (const int ms : pauseChoices()) {
        QString text;
        if (ms == 0)
            text = QStringLiteral("ندارد");
        else if (ms == PcmStream::pauseAsPlay)
            text = QStringLiteral("هم‌اندازه درس");
        else
            text = QStringLiteral("%1 ثانيه").arg(QLocale(QLocale::Persian).toString(ms / 1000));
        m_pause->addItem(text, ms);
    }
    m_pause->setObjectName(QStringLiteral("pauseBox"));
    m_pause->setAccessibleName(QStringLiteral("مکث ميان تکرارها"));
    m_pause->setAccessibleDescription(QStringLiteral(
        "سکوتي پس از هر بار پخش، براي تکرار کردن درس: بدون مکث، ۱، ۲ يا ۳ ثانيه، يا به اندازه "
        "خود درس. Ctrl+G گزينه بعدي."));
    // `activated` is sent for the user's choice only, not when code sets the index.
    connect(m_pause, &QComboBox::activated, this,
            [this](int i) { m_engine.setPauseMs(m_pause->itemData(i).toInt()); });

    m_speed = new QDoubleSpinBox(this);
    // Keeps Latin digits and the decimal point whatever the default locale is.
    m_speed->setLocale(QLocale::c());
    // Digits and the times sign read left to right, as the clock does.
    m_speed->setLayoutDirection(Qt::LeftToRight);
    m_speed->setRange(PlaybackEngine::minRate, PlaybackEngine::maxRate);
    m_speed->setSingleStep(PlaybackEngine::rateStep);
    // The box rounds to this many decimals; with one, it could not hold a step of 0.05.
    m_speed->setDecimals(2);
    m_speed->setSuffix(QStringLiteral("×"));
    m_speed->setObjectName(QStringLiteral("speedBox"));
    m_speed->setAccessibleName(QStringLiteral("سرعت پخش"));
    m_speed->setAccessibleDescription(
        QStringLiteral("از ۰٫۵ تا ۱٫۵ برابر با گام ۰٫۰۵، بي‌آنکه "
                       "زير و بمي صدا عوض شود. Ctrl+= تندتر، Ctrl+- "
                       "کندتر، Ctrl+0 سرعت عادي."));
    // Connected after the range for the same reason as the repeats: the box starts at 0 and is
    // moved up to the minimum rate.
    connect(m_speed, &QDoubleSpinBox::valueChanged, this,
            [this](double r) { m_engine.setRate(r); });

    auto textButton = [&](PlayerAction id) {
        QToolButton *button = actions.makeButton(id, this);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return button;
    };
    QToolButton *loopStart = textButton(PlayerAction::LoopStart);
    QToolButton *loopEnd = textButton(PlayerAction::LoopEnd);
    QToolButton *clearLoop = textButton(PlayerAction::ClearLoop);
    // Phrase by phrase: a click turns it on and off; its arrow holds ascending and the moves
    // between phrases, with their keys.
    QToolButton *phrases = textButton(PlayerAction::PhrasePractice);
    auto *phraseMenu = new QMenu(phrases);
    phraseMenu->setObjectName(QStringLiteral("phraseMenu"));
    phraseMenu->addActions({actions[PlayerAction::AscendingPhrases]});
    phraseMenu->addSeparator();
    phraseMenu->addActions({actions[PlayerAction::NextPhrase],
                            actions[PlayerAction::PreviousPhrase],
                            actions[PlayerAction::PhraseAgain]});
    phrases->setMenu(phraseMenu);
    phrases->setPopupMode(QToolButton::MenuButtonPopup);
    phrases->setAccessibleDescription(
        phrases->accessibleDescription() +
        QStringLiteral(". پيکان کنارش: افزايشي، جمله بعد، جمله قبل، دوباره همين جمله."));

    auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Close within a group, wider between: the row holds all the tools at the window's width.
    row->setSpacing(3);
    row->addWidget(label(QStringLiteral("تکرار"), m_repeats));
    row->addWidget(m_repeats);
    row->addSpacing(8);
    // Screen readers on Linux name a list by its label and read its choice as the value. Short on
    // screen, for room; its whole name for the reader and the tooltip.
    QLabel *pauseLabel = label(QStringLiteral("مکث"), m_pause);
    pauseLabel->setAccessibleName(m_pause->accessibleName());
    pauseLabel->setToolTip(m_pause->accessibleName());
    row->addWidget(pauseLabel);
    row->addWidget(m_pause);
    row->addSpacing(8);
    row->addWidget(label(QStringLiteral("سرعت"), m_speed));
    row->addWidget(m_speed);
    row->addSpacing(8);
    // A label can have only one buddy, so this one, standing for all three loop buttons, is tied
    // to the first.
    row->addWidget(label(QStringLiteral("حلقه"), loopStart));
    row->addWidget(loopStart);
    row->addWidget(loopEnd);
    row->addWidget(clearLoop);
    row->addSpacing(8);
    row->addWidget(phrases);
    row->addStretch(1);
    showPractice();
}

// Relies on the constructor's box layout and on its stretch staying the last item, so added tools
// line up in the order of the calls.
void PracticeBar::addTool(QWidget *tool)
{
    auto *row = static_cast<QBoxLayout *>(layout());
    tool->setParent(this);
    row->insertWidget(row->count() - 1, tool); // before the stretch
}

// Shared by the pause box and the next-pause action, which steps through it in this order.
QList<int> PracticeBar::pauseChoices()
{
    return {0, 1000, 2000, 3000, PcmStream::pauseAsPlay};
}

void PracticeBar::showPractice()
{
    // Held until the function returns. Unblocked, the speed box would send its rounded value back:
    // a rate of 0.333 would become 0.33 in the engine merely by being shown.
    const QSignalBlocker b1(m_repeats), b2(m_pause), b3(m_speed);
    m_repeats->setValue(m_engine.playCount());
    // A pause outside the list gives -1, which leaves the box with no choice selected.
    m_pause->setCurrentIndex(int(pauseChoices().indexOf(m_engine.pauseMs())));
    m_speed->setValue(m_engine.rate());
}
