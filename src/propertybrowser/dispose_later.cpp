#include "dispose_later.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>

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
        if (!m_steps.isEmpty())
            m_timer.start();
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
