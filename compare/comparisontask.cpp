/*
 * Compares on a worker thread and posts the result to the object's own thread, where it is stored
 * before finished() goes out, so that listeners can read it at once.
 */
#include "comparisontask.h"

ComparisonTask::ComparisonTask(QObject *parent) : QObject(parent) {}

ComparisonTask::~ComparisonTask()
{
    cancel();
}

void ComparisonTask::start(Voice teacher, Voice take)
{
    // The old worker must have stopped before the flag is cleared, or it would run on.
    cancel();
    m_cancel = false;
    m_thread.reset(QThread::create([this, teacher = std::move(teacher), take = std::move(take)] {
        VoiceComparison result = VoiceComparison::compare(teacher, take, &m_cancel,
                                                          [this](double p) { emit progressed(p); });
        // Handed over on the task's thread, once the thread has ended.
        QMetaObject::invokeMethod(
            this,
            [this, r = std::move(result)]() mutable {
                if (m_cancel)
                    return;
                m_result = std::move(r);
                emit finished();
            },
            Qt::QueuedConnection);
    }));
    m_thread->start();
}

void ComparisonTask::cancel()
{
    // Set before the wait, which would otherwise last until the comparison is complete.
    m_cancel = true;
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
}
