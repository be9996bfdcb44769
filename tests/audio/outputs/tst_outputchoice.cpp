// Which output plays, as NEMLOR_AUDIO_OUTPUT asks or by default, from the table of kinds.
#include "audio/outputs/outputchoice.h"
#include "audio/outputs/qtaudiooutput.h"
#ifdef NEMLOR_HAVE_PULSE
#include "audio/outputs/pulseaudiooutput.h"
#endif

#include <QTest>

class TestOutputChoice : public QObject
{
    Q_OBJECT

private slots:
    void chosenByName_data();
    void chosenByName();
};

void TestOutputChoice::chosenByName_data()
{
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<bool>("qt"); // QAudioSink, else the build's default
    QTest::newRow("nothing asked") << QByteArray() << false;
    QTest::newRow("qt") << QByteArray("qt") << true;
    QTest::newRow("a kind this build lacks") << QByteArray("alsa") << false;
#ifdef NEMLOR_HAVE_PULSE
    QTest::newRow("pulse") << QByteArray("pulse") << false;
#endif
}

void TestOutputChoice::chosenByName()
{
    QFETCH(QByteArray, asked);
    QFETCH(bool, qt);
    if (asked.isEmpty())
        qunsetenv("NEMLOR_AUDIO_OUTPUT");
    else
        qputenv("NEMLOR_AUDIO_OUTPUT", asked);
    const std::unique_ptr<AudioOutput> output = OutputChoice::make();
    QVERIFY(output);
#ifdef NEMLOR_HAVE_PULSE
    QCOMPARE(dynamic_cast<QtAudioOutput *>(output.get()) != nullptr, qt);
    QCOMPARE(dynamic_cast<PulseAudioOutput *>(output.get()) != nullptr, !qt);
#else
    Q_UNUSED(qt); // Qt's output whatever is asked
    QVERIFY(dynamic_cast<QtAudioOutput *>(output.get()));
#endif
}

QTEST_GUILESS_MAIN(TestOutputChoice)
#include "tst_outputchoice.moc"
