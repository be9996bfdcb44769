/*
 * Binds each of the player's actions to what a trigger does. Changes of volume, mute, repeats,
 * pause and rate go straight to the engine, while stopping, seeking, loops and phrases run the
 * callbacks handed in as steps. The engine's handlers read its value at the moment of the trigger
 * and set a new one from it, so nothing is remembered here between two triggers. They hold a plain
 * pointer, so the engine must still exist whenever an action can be triggered.
 */
#include "player/playeractiontable.h"

#include "audio/playbackengine.h"
#include "player/practicebar.h"
#include "player/transporticons.h"

// This is the "five seconds" that the texts of Back and Forward spell out, so a new value needs
// new texts there. Back passes it on negated.
static constexpr qint64 seekStepMs = 5000;
// From a volume of 50, Louder asks the engine for 55 and Quieter for 45. The sum is handed over as
// it is, with no limit applied here.
static constexpr int volumeStep = 5;

// Every PlayerAction value needs a row here, or looking it up later gives a null action. The
// action part of a row is filled by position, so {} holds the place of a field that is left empty
// before one that is given, as in the Stop row. The callbacks are copied into the rows, and Back
// and Forward copy the whole of `steps`, so the caller's object need not outlive this call.
QList<PlayerActionEntry> playerActionTable(PlaybackEngine &engine, const PlayerSteps &steps)
{
    using A = PlayerAction;
    using K = QKeySequence;
    // The lambdas copy this pointer. Capturing `engine` itself by value would mean copying a
    // QObject, which does not compile.
    PlaybackEngine *const e = &engine;
    // The speed box takes its step from the same constant, so keys and box move the rate alike.
    const double step = PlaybackEngine::rateStep;
    // Only the Playing state leads to a pause; every other state, paused or stopped among them,
    // goes to play().
    const auto togglePlay = [e] {
        if (e->state() == PlaybackEngine::State::Playing)
            e->pause();
        else
            e->play();
    };
    // Finds the engine's pause in the list and moves one on, round to the start. Of the five
    // choices, 3000 ms at index 3 leads to index 4, the pause as long as the lesson, and that
    // leads to (4 + 1) % 5 = 0, no pause. A pause that is not in the list has index -1 and so
    // leads to the first choice.
    const auto nextPause = [e] {
        const QList<int> choices = PracticeBar::pauseChoices();
        const qsizetype i = choices.indexOf(e->pauseMs());
        e->setPauseMs(choices.at((i + 1) % choices.size()));
    };
    // A table, laid out by hand: one entry an action.
    // clang-format off
    return {
        {A::Play, {"playAction", QStringLiteral("پخش"), {}, {K(Qt::CTRL | Qt::Key_P)},
         {Qt::Key_Space, Qt::Key_MediaTogglePlayPause}, togglePlay, false, {},
         QStringLiteral("پخش يا مکث درس (Ctrl+P، يا فاصله وقتي پخش‌کننده فعال است)")}},
        {A::Stop, {"stopAction", QStringLiteral("توقف"), {}, {K(Qt::CTRL | Qt::Key_Period)},
         {Qt::Key_MediaStop}, steps.stop, false, {},
         QStringLiteral("توقف و بازگشت به آغاز درس (Ctrl+.)"), transportIcon(TransportIcon::Stop)}},
        // The slider runs left to right, so the arrows follow it rather than the window.
        {A::Back, {"backAction", QStringLiteral("پنج ثانيه به عقب"),
         QStringLiteral("پنج ثانيه به عقب"), {K(Qt::CTRL | Qt::Key_Left)}, {Qt::Key_Left},
         [steps] { steps.seekBy(-seekStepMs); }}},
        {A::Forward, {"forwardAction", QStringLiteral("پنج ثانيه به جلو"),
         QStringLiteral("پنج ثانيه به جلو"), {K(Qt::CTRL | Qt::Key_Right)}, {Qt::Key_Right},
         [steps] { steps.seekBy(seekStepMs); }}},
        // Checkable: its check mark follows the engine's mute, so a trigger turns that over.
        {A::Mute, {"muteAction", QStringLiteral("بي‌صدا"), {}, {K(Qt::CTRL | Qt::Key_M)},
         {Qt::Key_VolumeMute}, [e] { e->setMuted(!e->isMuted()); },
         true, {}, QStringLiteral("قطع و وصل صدا (Ctrl+M)")}},
        {A::Louder, {"louderAction", QStringLiteral("افزايش صدا"), {}, {K(Qt::CTRL | Qt::Key_Up)},
         {Qt::Key_Up, Qt::Key_VolumeUp}, [e] { e->setVolume(e->volume() + volumeStep); }}},
        {A::Quieter, {"quieterAction", QStringLiteral("کاهش صدا"), {}, {K(Qt::CTRL | Qt::Key_Down)},
         {Qt::Key_Down, Qt::Key_VolumeDown}, [e] { e->setVolume(e->volume() - volumeStep); }}},
        {A::MoreRepeats, {"moreRepeatsAction", QStringLiteral("يک تکرار بيشتر"),
         QStringLiteral("يک تکرار بيشتر"), {K(Qt::CTRL | Qt::Key_R)}, {},
         [e] { e->setPlayCount(e->playCount() + 1); }}},
        {A::FewerRepeats, {"fewerRepeatsAction", QStringLiteral("يک تکرار کمتر"),
         QStringLiteral("يک تکرار کمتر"), {K(Qt::CTRL | Qt::SHIFT | Qt::Key_R)}, {},
         [e] { e->setPlayCount(e->playCount() - 1); }}},
        {A::NextPause, {"nextPauseAction", QStringLiteral("مکث بعدي"),
         QStringLiteral("گزينه بعدي مکث ميان تکرارها"), {K(Qt::CTRL | Qt::Key_G)}, {}, nextPause}},
        {A::Faster, {"fasterAction", QStringLiteral("تندتر"), QStringLiteral("پخش تندتر"),
         {K(Qt::CTRL | Qt::Key_Equal), K(Qt::CTRL | Qt::Key_Plus)}, {},
         [e, step] { e->setRate(e->rate() + step); }}},
        {A::Slower, {"slowerAction", QStringLiteral("کندتر"), QStringLiteral("پخش کندتر"),
         {K(Qt::CTRL | Qt::Key_Minus)}, {}, [e, step] { e->setRate(e->rate() - step); }}},
        {A::NormalSpeed, {"normalSpeedAction", QStringLiteral("سرعت عادي"),
         QStringLiteral("بازگشت به سرعت عادي"), {K(Qt::CTRL | Qt::Key_0)}, {},
         [e] { e->setRate(1.0); }}},
        {A::LoopStart, {"loopStartAction", QStringLiteral("A"),
         QStringLiteral("آغاز حلقه در جاي کنوني پخش"), {K(Qt::CTRL | Qt::Key_BracketLeft)}, {},
         steps.loopStartHere, false, QStringLiteral("آغاز حلقه")}},
        {A::LoopEnd, {"loopEndAction", QStringLiteral("B"),
         QStringLiteral("پايان حلقه در جاي کنوني پخش"), {K(Qt::CTRL | Qt::Key_BracketRight)}, {},
         steps.loopEndHere, false, QStringLiteral("پايان حلقه"),
         QStringLiteral("%1؛ بخش ميان آغاز و پايان تا پاک شدن حلقه تکرار مي‌شود")}},
        {A::ClearLoop, {"clearLoopAction", QStringLiteral("✕"),
         QStringLiteral("پاک کردن حلقه و بازگشت به پخش عادي"), {K(Qt::CTRL | Qt::Key_Backslash)},
         {}, steps.clearLoop, false, QStringLiteral("پاک کردن حلقه")}},
        {A::BackToNormal, {"backToNormalAction", QStringLiteral("حالت عادي"),
         QStringLiteral("بازگشت اين درس به حالت عادي: سه بار، با سرعت عادي و بي‌مکث"),
         {K(Qt::CTRL | Qt::Key_N)}, {}, steps.backToNormal}},
        {A::ContinueFromPlace, {"continueFromPlaceAction", QStringLiteral("ادامه"),
         QStringLiteral("ادامه پخش از جايي که درس رها شد"), {K(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
         {}, steps.continueFromPlace}},
        {A::CompareLatestTake, {"compareLatestTakeAction", QStringLiteral("مقايسه با استاد"),
         QStringLiteral("آخرين برداشت اين درس کنار صداي استاد"), {K(Qt::CTRL | Qt::Key_J)}, {},
         steps.compareLatestTake}},
        // Checkable: their check marks follow the phrase practice.
        {A::PhrasePractice, {"phrasePracticeAction", QStringLiteral("جمله به جمله"),
         QStringLiteral("تمرين جمله به جمله: هر جمله استاد به تعداد تکرارها، سپس جمله بعد"),
         {K(Qt::CTRL | Qt::SHIFT | Qt::Key_F)}, {}, steps.togglePhrases, true}},
        {A::AscendingPhrases, {"ascendingPhrasesAction", QStringLiteral("افزايشي"),
         QStringLiteral("تکرار افزايشي: جمله ۱، سپس ۱ تا ۲، سپس ۱ تا ۳"),
         {K(Qt::CTRL | Qt::SHIFT | Qt::Key_D)}, {}, steps.toggleAscending, true}},
        {A::NextPhrase, {"nextPhraseAction", QStringLiteral("جمله بعد"),
         QStringLiteral("رفتن به جمله بعد"), {K(Qt::CTRL | Qt::SHIFT | Qt::Key_Right)}, {},
         steps.nextPhrase}},
        {A::PreviousPhrase, {"previousPhraseAction", QStringLiteral("جمله قبل"),
         QStringLiteral("رفتن به جمله قبل"), {K(Qt::CTRL | Qt::SHIFT | Qt::Key_Left)}, {},
         steps.previousPhrase}},
        {A::PhraseAgain, {"phraseAgainAction", QStringLiteral("دوباره همين جمله"),
         QStringLiteral("پخش دوباره همين جمله از آغاز"), {K(Qt::CTRL | Qt::SHIFT | Qt::Key_Up)},
         {}, steps.phraseAgain}},
    };
    // clang-format on
}
