// The decoded sound equals what the reference decoder gives through another program (sox, which
// also uses opencore), sample for sample, silence-compressed recordings included.
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/pcmstream.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace AmrFormat;

// Recorded and freshly encoded AMR sound, narrow and wide band, is decoded in memory through
// AmrFile and PcmStream, while the same bytes go to sox as a temporary file. Both sides give raw
// 16-bit samples, which must agree byte for byte. A data row carries the recording alone: the band
// that chooses sox's input type is taken from the opened file.
class TestAmrDecoder : public QObject
{
    Q_OBJECT

private slots:
    void matchesReference_data();
    void matchesReference();
};

void TestAmrDecoder::matchesReference_data()
{
    QTest::addColumn<QByteArray>("amr");
    const QString dir = AmrFixtures::sharedSamplesDir();
    for (const char *name : {"sample_nb.amr", "sample_nb_with_silence_frames.amr", "sample_wb.amr",
                             "sample_wb_with_silence_frames.amr"})
        QTest::newRow(name) << AmrFixtures::readFile(dir + u'/' + QLatin1String(name));
    QTest::newRow("nb 12.2k dtx") << AmrFixtures::encode(Band::Narrow, 7, true, 200);
    QTest::newRow("nb 4.75k") << AmrFixtures::encode(Band::Narrow, 0, false, 100);
    QTest::newRow("wb 23.85k dtx") << AmrFixtures::encode(Band::Wide, 8, true, 200);
    QTest::newRow("wb 6.6k") << AmrFixtures::encode(Band::Wide, 0, false, 100);
}

void TestAmrDecoder::matchesReference()
{
    QFETCH(QByteArray, amr);
    QVERIFY2(!amr.isEmpty(), "recording not found");

    PlaybackFailure failure;
    auto file = AmrFile::fromBytes(amr, failure);
    QVERIFY(file);
    PcmStream stream(*file);
    const QByteArray ours = stream.readAll();
    // Two bytes a sample: 200 narrow-band frames of 160 samples make 64000 bytes. Silence and
    // no-data frames must fill their 20 ms too, or the size falls short.
    QCOMPARE(ours.size(), file->frameCount() * samplesPerFrame(file->band()) * 2);

    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("x.amr"));
    QVERIFY(AmrFixtures::writeFile(path, amr));
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {QStringLiteral("-t"),
               file->band() == Band::Narrow ? QStringLiteral("amr-nb") : QStringLiteral("amr-wb"),
               path, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
               QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"),
               QStringLiteral("-")});
    // This is also false when sox could not be started at all, hence the message.
    QVERIFY2(sox.waitForFinished(30000), "sox did not run (scripts/setup installs it)");
    QCOMPARE(sox.exitCode(), 0);
    const QByteArray reference = sox.readAllStandardOutput();
    QCOMPARE(ours.size(), reference.size());
    // The sizes are equal by now, so one index serves both arrays. Byte 321 is reported as sample
    // 160, the first of the second narrow-band frame.
    if (ours != reference) {
        for (qsizetype i = 0; i < ours.size(); ++i)
            if (ours[i] != reference[i])
                QFAIL(qPrintable(QStringLiteral("first difference at sample %1").arg(i / 2)));
    }
}

QTEST_GUILESS_MAIN(TestAmrDecoder)
#include "tst_amrdecoder.moc"
