#pragma once

#include "audio/audiooutput.h"

#include <QByteArray>
#include <QPointer>
#include <QTimer>
#include <atomic>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// The sound server straight through libpulse. Qt 6.4's own backend gives up on a server that is
// away for more than a few seconds; this one connects afresh at the next play instead. The
// server's thread only wakes the GUI thread, which reads the engine's stream and writes it out.
class PulseAudioOutput : public AudioOutput
{
    Q_OBJECT

public:
    explicit PulseAudioOutput(QObject *parent = nullptr);
    ~PulseAudioOutput() override;

    QAudioFormat formatFor(const QAudioFormat &native, PlaybackFailure &failure) override;
    bool start(QIODevice *source, const QAudioFormat &format, PlaybackFailure &failure) override;
    void suspend() override;
    void resume() override;
    void stop() override;
    int drainMs() const override;
    qint64 latencyUs() override;

    // Opens a stream of `format` now, corked and empty, for the next start() in that format: the
    // first click then does not wait for the server to set one up. Nothing happens without a
    // server.
    void openAhead(const QAudioFormat &format);

    static constexpr int bufferMs = 100;
    // No answer by then counts as no server, so that a hung one cannot hold a click.
    static constexpr int connectTimeoutMs = 2000;

private:
    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    void onState(bool good);
    bool setSuspended(bool on);
    static void onWritable(pa_stream *stream, size_t bytes, void *self);
    bool connectContext(QString &error);
    void dropContext();
    void dropStream();
    void openStream(const QAudioFormat &format, bool corked, QString &error);
    // Returns whether `done` held before `ms` passed; the loop is locked throughout.
    template<typename Done> bool waitFor(Done done, int ms);
    void postFeed();
    void feed();
    void onLost(quint64 generation);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    // Which play the server's thread speaks of; written with the loop locked.
    quint64 m_generation = 0;
    std::atomic<bool> m_feedPosted{false};
    QPointer<QIODevice> m_source;
    QByteArray m_pending; // read from the source, not yet taken by the server
    QTimer m_feedTimer;
    int m_frameBytes = 2;
    bool m_suspended = false;
    // m_stream was opened ahead: corked, nothing written, in this format.
    bool m_aheadOpen = false;
    QAudioFormat m_aheadFormat;
};
