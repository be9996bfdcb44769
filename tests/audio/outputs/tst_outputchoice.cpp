// Which output plays, as NEMLOR_AUDIO_OUTPUT asks or by default, from the table of kinds. Run on
// PulseAudio and on PipeWire: the default follows the server that plays the sound.
#include "audio/outputs/outputchoice.h"
#include "audio/outputs/qtaudiooutput.h"
#ifdef NEMLOR_HAVE_PULSE
#include "audio/outputs/pulseaudiooutput.h"
#endif
#ifdef NEMLOR_HAVE_PIPEWIRE
#include "audio/outputs/pipewireoutput.h"
#endif

#include <QTest>

// Each data row pairs a requested name with the kind of output expected back. The test sets the
// environment before it calls OutputChoice::make(), then tells the result by its dynamic type. The
// backends compiled in decide which rows exist and what the default is.
class TestOutputChoice : public QObject
{
    Q_OBJECT

private slots:
    void chosenByName_data();
    void chosenByName();
};

namespace
{
// A null pointer or a type not tried here gives "unknown", which no row expects, so the comparison
// fails.
QByteArray kindOf(AudioOutput *output)
{
#ifdef NEMLOR_HAVE_PULSE
    if (dynamic_cast<PulseAudioOutput *>(output))
        return "pulse";
#endif
#ifdef NEMLOR_HAVE_PIPEWIRE
    if (dynamic_cast<PipeWireOutput *>(output))
        return "pipewire";
#endif
    return dynamic_cast<QtAudioOutput *>(output) ? "qt" : "unknown";
}
} // namespace

void TestOutputChoice::chosenByName_data()
{
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<QByteArray>("made");
#if defined(NEMLOR_HAVE_PIPEWIRE)
    // With the variable unset, qgetenv gives an empty array and "pulse" is expected.
    const QByteArray byDefault = qgetenv("NEMLOR_TEST_SOUND") == "pipewire" ? "pipewire" : "pulse";
#elif defined(NEMLOR_HAVE_PULSE)
    const QByteArray byDefault = "pulse";
#else
    const QByteArray byDefault = "qt";
#endif
    QTest::newRow("nothing asked") << QByteArray() << byDefault;
    QTest::newRow("qt") << QByteArray("qt") << QByteArray("qt");
    // An unmatched name must still yield an output, the same one as no request.
    QTest::newRow("a kind this build lacks") << QByteArray("alsa") << byDefault;
#ifdef NEMLOR_HAVE_PULSE
    QTest::newRow("pulse") << QByteArray("pulse") << QByteArray("pulse");
#endif
#ifdef NEMLOR_HAVE_PIPEWIRE
    QTest::newRow("pipewire") << QByteArray("pipewire") << QByteArray("pipewire");
#endif
}

void TestOutputChoice::chosenByName()
{
    QFETCH(QByteArray, asked);
    QFETCH(QByteArray, made);
    // Rows share the process environment: a value left by the row before would otherwise choose
    // the output here.
    if (asked.isEmpty())
        qunsetenv("NEMLOR_AUDIO_OUTPUT");
    else
        qputenv("NEMLOR_AUDIO_OUTPUT", asked);
    const std::unique_ptr<AudioOutput> output = OutputChoice::make();
    QVERIFY(output);
    QCOMPARE(kindOf(output.get()), made);
}

QTEST_GUILESS_MAIN(TestOutputChoice)
#include "tst_outputchoice.moc"
