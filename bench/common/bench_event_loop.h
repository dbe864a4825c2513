#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>

// Runs the event loop until the condition holds; false once the time-out passes.
// The loop sleeps while nothing happens (a timer wakes it every slice to look
// at the condition again), so the benchmark's own waiting takes no core from
// the work it measures.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000, int sliceMs = 20)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(std::max(1, sliceMs));
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The longest single stall of the event loop during the measured work: the
// longest time between two turns of the loop, as the ticks of a 1 ms timer
// see it, from start() to stop(). Work done outside the loop between the two
// (a synchronous call, as a menu command makes it) counts whole, as it keeps
// a window from answering for as long. Several start/stop pairs keep the
// longest of all.
class StallMeter
{
public:
    StallMeter()
    {
        m_ticker.setInterval(1);
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        m_active = true;
        m_gap.start();
        if (!m_ticker.isActive())
            m_ticker.start();
    }

    // Ends a measured stretch; the timer goes on, unseen, until the next one.
    void stop()
    {
        tick();
        m_active = false;
    }

    double longestMs() const { return double(m_longestNs) / 1e6; }

    // Adds the figure to the benchmark's counters as "longest_stall_ms".
    void report(benchmark::State& state) const { state.counters["longest_stall_ms"] = longestMs(); }

private:
    void tick()
    {
        if (!m_active)
            return;
        m_longestNs = std::max(m_longestNs, m_gap.nsecsElapsed());
        m_gap.restart();
    }

    QTimer m_ticker;
    QElapsedTimer m_gap;
    qint64 m_longestNs = 0;
    bool m_active = false;
};
