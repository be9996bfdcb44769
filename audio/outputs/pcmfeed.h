#pragma once

#include <QByteArray>
#include <functional>

class QIODevice;

// The one feed loop of every output: moves the engine's sound from its stream into a device that
// says how much room it has, never more than that (what the stream hands over is gone from it),
// keeping what the device did not take for the next round. The device may want the sound in
// another form (rate, sample type): a conversion then stands between the two.
//
// It takes no lock and keeps no clock: the output runs it where it learns of room, the
// PulseAudio output on libpulse's thread with the loop locked whenever the server asks,
// QtAudioOutput on its own thread from a timer.
class PcmFeed
{
public:
    // Bytes the device takes now.
    using Room = std::function<qint64()>;
    // Bytes taken; fewer than offered when the device is full, negative when it failed.
    using Write = std::function<qint64(const char *data, qint64 size)>;
    // Appends the device's form of `size` bytes of the stream to `out`.
    using Convert = std::function<void(const char *in, qint64 size, QByteArray &out)>;

    struct Conversion {
        Convert convert;
        int deviceFrameBytes = 0;
        double deviceBytesPerByte = 1; // about: it tells how much to read for a given room
    };

    PcmFeed(Room room, Write write);

    // From now on the stream's sound, in whole frames of `frameBytes`, goes to the device.
    void start(QIODevice *stream, int frameBytes) { start(stream, frameBytes, Conversion()); }
    void start(QIODevice *stream, int frameBytes, Conversion conversion);
    void stop();
    bool isRunning() const { return m_stream != nullptr; }
    // Nothing more to give: not running, or the stream spent and all of it taken.
    bool atEnd() const;
    // Paused, nothing is read or written; resumed, the next run goes on where it stopped.
    void setPaused(bool on) { m_paused = on; }
    // Read from the stream (and converted) but not taken by the device yet, in device bytes.
    qint64 pendingBytes() const { return m_pending.size() - m_pendingPos; }

    // As much as the device takes now.
    void run();

private:
    bool refill(qint64 room);

    Room m_room;
    Write m_write;
    QIODevice *m_stream = nullptr;
    int m_frameBytes = 2;
    Conversion m_conversion;
    bool m_paused = false;
    QByteArray m_read;
    QByteArray m_pending;
    qsizetype m_pendingPos = 0;
};
