#pragma once

#include <QList>
#include <QWidget>

class PlaybackEngine;
class PlayerActions;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

// The player's bottom row, the practice tools: repeat count, pause between repeats, speed, the
// A-B loop's buttons and phrase by phrase. It reads right to left, as Persian does: each label
// stands right of its field.
class PracticeBar : public QWidget
{
    Q_OBJECT

public:
    PracticeBar(const PlayerActions &actions, PlaybackEngine &engine, QWidget *parent = nullptr);

    // The repeat count, the pause and the speed as the engine has them.
    void showPractice();

    // Another tool at the row's end (the learner's takes).
    void addTool(QWidget *tool);

    // The pause choices in the order the list offers them: none, 1 s, 2 s, 3 s, as long as a play.
    static QList<int> pauseChoices();

private:
    PlaybackEngine &m_engine;
    QSpinBox *m_repeats = nullptr;
    QComboBox *m_pause = nullptr;
    QDoubleSpinBox *m_speed = nullptr;
};
