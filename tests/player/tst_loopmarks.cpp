// The A-B marks as a learner sets them, one at a time, without the panel or the engine: each step
// is A, B or clear at a place, and the passage that plays after it.
#include "player/loopmarks.h"

#include <QTest>

using Passage = LoopMarks::Passage;
Q_DECLARE_METATYPE(Passage)

class TestLoopMarks : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
};

void TestLoopMarks::steps_data()
{
    // "A 2500, B 4000": the steps in order; `passage` and `mark` are what holds after the last.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<Passage>("passage");
    QTest::addColumn<qint64>("mark");
    QTest::newRow("A alone waits for its B") << "A 2500" << Passage{} << qint64(2500);
    QTest::newRow("A then B") << "A 2500, B 4000" << Passage{2500, 4000} << qint64(2500);
    QTest::newRow("B alone loops from the beginning") << "B 4000" << Passage{0, 4000} << qint64(0);
    QTest::newRow("B before A is refused") << "A 2500, B 1000" << Passage{} << qint64(2500);
    QTest::newRow("B in A's own frame is refused") << "A 2500, B 2519" << Passage{} << qint64(2500);
    QTest::newRow("B one frame after A") << "A 2500, B 2520" << Passage{2500, 2520} << qint64(2500);
    QTest::newRow("a refused B keeps the passage")
        << "A 2500, B 4000, B 100" << Passage{2500, 4000} << qint64(2500);
    QTest::newRow("a new A before the old B keeps B")
        << "A 2500, B 4000, A 1000" << Passage{1000, 4000} << qint64(1000);
    QTest::newRow("a new A at the old B drops the passage")
        << "A 2500, B 4000, A 4000" << Passage{} << qint64(4000);
    QTest::newRow("a new A after the old B waits for a new B")
        << "A 2500, B 4000, A 6000, B 8000" << Passage{6000, 8000} << qint64(6000);
    QTest::newRow("a new B moves the end")
        << "A 2500, B 4000, B 9000" << Passage{2500, 9000} << qint64(2500);
    QTest::newRow("clear") << "A 2500, B 4000, clear" << Passage{} << qint64(-1);
    QTest::newRow("B after a clear starts at the beginning")
        << "A 2500, B 4000, clear, B 3000" << Passage{0, 3000} << qint64(0);
}

void TestLoopMarks::steps()
{
    QFETCH(QString, steps);
    QFETCH(Passage, passage);
    QFETCH(qint64, mark);
    LoopMarks marks;
    Passage playing; // as the engine would play it
    for (const QString &step : steps.split(QStringLiteral(", "))) {
        const QStringList parts = step.split(u' ');
        const qint64 ms = parts.value(1).toLongLong();
        if (parts[0] == QLatin1String("A"))
            playing = marks.markStart(ms, playing);
        else if (parts[0] == QLatin1String("B"))
            playing = marks.markEnd(ms, playing).value_or(playing);
        else {
            marks.clear();
            playing = {};
        }
    }
    QCOMPARE(playing.start, passage.start);
    QCOMPARE(playing.end, passage.end);
    QCOMPARE(marks.start(), mark);
}

QTEST_MAIN(TestLoopMarks)
#include "tst_loopmarks.moc"
