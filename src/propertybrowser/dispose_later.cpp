#include "dispose_later.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <QElapsedTimer>
#include <cstdio>

namespace {

constexpr int kSliceMs = 5;

class SliceQueue : public QObject
{
public:
    explicit SliceQueue(QObject* parent) : QObject(parent)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { run(QDeadlineTimer(kSliceMs)); });
    }
    ~SliceQueue() override { run(QDeadlineTimer(QDeadlineTimer::Forever)); }
    bool isEmpty() const { return m_steps.isEmpty() && !m_running; }
    void add(std::function<bool(const QDeadlineTimer&)> step)
    {
        m_steps << std::move(step);
        m_timer.start();
    }

private:
    void run(const QDeadlineTimer& deadline)
    {
        while (!m_steps.isEmpty()) {
            // A step may queue another one: it is taken out while it runs.
            std::function<bool(const QDeadlineTimer&)> step = m_steps.takeFirst();
            m_running = true;
            const bool done = step(deadline);
            m_running = false;
            if (!done) {
                m_steps.prepend(std::move(step));
                break;
            }
            if (deadline.hasExpired())
                break;
        }
        foldFreedBlocks();
        if (!m_steps.isEmpty())
            m_timer.start();
    }

    // The C library keeps small blocks freed in a slice aside, unmerged,
    // until something frees or asks for a large block, which then merges all
    // of them at once: after tens of thousands of entries went over several
    // slices, freeing the emptied container's table took 150 ms and more in
    // one turn. Merged after each slice, they cost that slice their share.
    static void foldFreedBlocks()
    {
#if defined(__GLIBC__)
        // Setting the small-block limit (to glibc's default) merges them first.
        mallopt(M_MXFAST, int(64 * sizeof(size_t) / 4));
#endif
    }

    QList<std::function<bool(const QDeadlineTimer&)>> m_steps;
    bool m_running = false;
    QTimer m_timer;
};

QPointer<SliceQueue> g_queue;

} // namespace

void runInSlices(std::function<bool(const QDeadlineTimer&)> step)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        step(QDeadlineTimer(QDeadlineTimer::Forever));
        return;
    }
    if (!g_queue)
        g_queue = new SliceQueue(app);
    g_queue->add(std::move(step));
}

bool hasSlicedWork()
{
    return g_queue && !g_queue->isEmpty();
}
