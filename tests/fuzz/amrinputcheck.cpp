/*
 * Checks one input by reading it in several ways that must agree. A scan of the whole gives the
 * reference index, which is first checked for sense in itself; a scan in pieces, then an opened
 * file that is decoded, scanned to its end and sought in, are held against it. The first
 * disagreement ends the run with its text. Piece sizes and the seek target come from the input's
 * own bytes, so the same input repeats the same run.
 */
#include "amrinputcheck.h"

#include "audio/amrdecoder.h"
#include "audio/amrfile.h"
#include "audio/amrscanner.h"

#include <vector>

using namespace AmrFormat;

namespace
{
// Enough for the decoders to settle; more only slows the fuzzer without reaching new code.
constexpr qint64 maxFramesDecoded = 100;

// Checkpoints are compared too, so two scans that count alike but would seek from different places
// do not pass as the same.
bool sameIndex(const AmrIndex &a, const AmrIndex &b)
{
    return a.status == b.status && a.band == b.band && a.headerSize == b.headerSize &&
           a.frameCount == b.frameCount && a.soundFrames == b.soundFrames &&
           a.endOffset == b.endOffset && a.junkOffset == b.junkOffset &&
           a.truncated == b.truncated && a.damagedAt == b.damagedAt &&
           a.checkpoints == b.checkpoints;
}

// An index that is not Ok must count no frames, and the remaining rules apply to Ok ones alone. A
// negative junkOffset means there is no junk.
QString checkIndex(const AmrIndex &index, qint64 size)
{
    if (index.status != AmrIndex::Status::Ok)
        return index.frameCount == 0
                   ? QString()
                   : QStringLiteral("frames counted for a recording that does not play");
    if (index.frameCount <= 0 || index.soundFrames <= 0 || index.soundFrames > index.frameCount)
        return QStringLiteral("frame counts out of order");
    if (index.endOffset <= index.headerSize || index.endOffset > size)
        return QStringLiteral("end offset outside the file");
    if (index.junkOffset >= 0 && index.junkOffset != index.endOffset)
        return QStringLiteral("junk does not begin where the frames end");
    // Rounds up, as a last group that is not full has its checkpoint too: one frame more than the
    // interval needs two.
    const qint64 checkpoints =
        (index.frameCount + AmrIndex::checkpointInterval - 1) / AmrIndex::checkpointInterval;
    if (qint64(index.checkpoints.size()) != checkpoints)
        return QStringLiteral("wrong number of checkpoints");
    for (const qint64 c : index.checkpoints)
        if (c < index.headerSize || c >= index.endOffset)
            return QStringLiteral("checkpoint outside the frames");
    return QString();
}
} // namespace

QString checkAmrInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The file is scanned in pieces of whatever size a read returns: any split gives the same.
    const AmrIndex whole = AmrScanner::scan(bytes);
    if (const QString e = checkIndex(whole, bytes.size()); !e.isEmpty())
        return e;
    AmrScanner pieces;
    // Steps run from 1 to 37 bytes: a last byte of 40 gives 1 + 3 = 4. An empty input feeds
    // nothing, and finish() must still match the whole scan.
    const qsizetype step = size > 0 ? 1 + data[size - 1] % 37 : 1;
    for (qsizetype at = 0; at < bytes.size(); at += step)
        pieces.feed(QByteArrayView(bytes).sliced(at, qMin(step, bytes.size() - at)));
    if (!sameIndex(whole, pieces.finish()))
        return QStringLiteral("a scan in pieces differs from a scan of the whole");

    // Opened with a first scan of a few bytes, the rest scanned as it plays, as a long file is.
    PlaybackFailure failure;
    // An odd first byte gives a first scan of 1 to 61 bytes, an even one the usual size. The '#'
    // that opens an AMR file is 35, so it gives 36.
    const qint64 firstScan = size > 0 && data[0] % 2 ? 1 + data[0] % 61 : AmrFile::firstScanBytes;
    auto file = AmrFile::fromBytes(bytes, failure, firstScan);
    // Exactly one of the two must be set.
    if (bool(file) == bool(failure))
        return QStringLiteral("neither a recording nor a failure, or both");
    if (bool(file) != (whole.status == AmrIndex::Status::Ok))
        return QStringLiteral("opened where the scan says no, or the other way round");
    // Past this point the scan was Ok, which checkIndex() allows only with frames inside the
    // input, so data[0] exists below.
    if (!file)
        return QString();

    // Decode as playback does: every frame through the decoder.
    AmrDecoder decoder(file->band());
    std::vector<qint16> pcm(size_t(decoder.samplesPerFrame()));
    AmrFile::Frame frame;
    qint64 frames = 0;
    // The limit is tested first, so no frame is read and then left uncounted.
    while (frames < maxFramesDecoded && file->readFrame(frame)) {
        // A frame is one header byte and the payload its type calls for. The size is tested first,
        // so bytes[0] is looked at only in a frame that has it.
        if (frame.size < 1 || frame.size > 1 + payloadSize(file->band(), frameType(frame.bytes[0])))
            return QStringLiteral("a frame of the wrong size");
        decoder.decode(frame, pcm.data());
        ++frames;
    }
    // A recording of 250 frames must give 100 here, one of 30 all 30.
    const qint64 expected = qMin(maxFramesDecoded, whole.frameCount);
    if (frames != expected)
        return QStringLiteral("%1 frames read of %2 scanned").arg(frames).arg(expected);
    // The call does the work and the body stays empty; the index can be compared with the whole
    // only once nothing is left to scan.
    while (file->scanMore(1 + data[0] % 13)) {
    }
    if (!sameIndex(file->index(), whole))
        return QStringLiteral("the scan while playing differs from a scan of the whole");

    // A seek lands where reading from the start does, wherever it goes.
    const qint64 target = size > 1 ? qint64(data[size - 2]) * 7 % (file->frameCount() + 1) : 0;
    if (!file->seekToFrame(target) || file->nextFrameNumber() != target)
        return QStringLiteral("seek to frame %1 failed").arg(target);
    if (file->seekToFrame(file->frameCount() + 1) || file->seekToFrame(-1))
        return QStringLiteral("a seek past the ends succeeded");
    return QString();
}
