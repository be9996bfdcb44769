#pragma once

#include <QFile>
#include <QString>

// One take written as it is recorded: a WAV file (16-bit mono PCM), which every player opens.
// The header is rewritten and the file synced about once a second, so that a program killed
// mid-take leaves a file whose header covers all but the last second. A write that fails (full
// disk, folder gone) ends the take; what was written before stays readable.
class TakeWriter
{
public:
    TakeWriter() = default;
    ~TakeWriter();
    TakeWriter(const TakeWriter &) = delete;
    TakeWriter &operator=(const TakeWriter &) = delete;

    // Creates `path` (never replacing a file); false with errorString() when it cannot.
    bool open(const QString &path, int sampleRate);
    bool isOpen() const { return m_file.isOpen(); }
    // False once a write has failed; the take is closed then, with its header made valid.
    bool write(const qint16 *samples, qsizetype count);
    // Header made final; false if that failed.
    bool close();

    QString path() const { return m_file.fileName(); }
    int sampleRate() const { return m_rate; }
    qint64 samples() const { return m_samples; }
    qint64 durationMs() const { return m_rate > 0 ? m_samples * 1000 / m_rate : 0; }
    QString errorString() const { return m_error; }

    static constexpr int headerBytes = 44;
    // How often the header is made to cover what was written.
    static constexpr int headerEveryMs = 1000;

private:
    bool updateHeader();
    void fail();

    QFile m_file;
    int m_rate = 0;
    qint64 m_samples = 0;
    qint64 m_samplesInHeader = 0;
    QString m_error;
};
