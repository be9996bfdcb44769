#pragma once

#include "voice.h"
#include "voicecomparison.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>

// One comparison on a thread of its own, so that the window stays live; dropping the task
// cancels it and waits for the thread to stop.
class ComparisonTask : public QObject
{
    Q_OBJECT

public:
    explicit ComparisonTask(QObject *parent = nullptr);
    ~ComparisonTask() override;

    void start(Voice teacher, Voice take);
    void cancel();
    bool isRunning() const { return m_thread && m_thread->isRunning(); }
    // Once finished() has come.
    const VoiceComparison &result() const { return m_result; }

signals:
    // 0..1, now and then, on the task's own thread.
    void progressed(double fraction);
    void finished();

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic_bool m_cancel{false};
    VoiceComparison m_result;
};
