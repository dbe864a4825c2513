#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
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
        m_offsetNs = 0;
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

    // The time the benchmark itself takes between two turns of the loop (a
    // look at whether the work is done) is not counted: the stall goes on
    // after it as if it had not been.
    template <typename Check>
    auto uncounted(Check&& check)
    {
        const qint64 before = m_offsetNs + m_gap.nsecsElapsed();
        auto result = check();
        m_offsetNs = before;
        m_gap.restart();
        return result;
    }

    double longestMs() const { return double(m_longestNs) / 1e6; }

    // Adds the figure to the benchmark's counters as "longest_stall_ms".
    void report(benchmark::State& state) const { state.counters["longest_stall_ms"] = longestMs(); }

private:
    void tick()
    {
        if (!m_active)
            return;
        const qint64 gap = m_offsetNs + m_gap.nsecsElapsed();
        m_offsetNs = 0;
        m_longestNs = std::max(m_longestNs, gap);
        // ZEL_BENCH_STALLS=<ms>: each stall of at least that long, with the
        // monotonic clock's times of its start and end (seconds), to find it
        // in a profile recorded with that clock.
        if (m_reportNs > 0 && gap >= m_reportNs) {
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double end = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
            fprintf(stderr, "stall %.1f ms from %.6f to %.6f\n", double(gap) / 1e6, end - double(gap) / 1e9, end);
        }
        m_gap.restart();
    }

    QTimer m_ticker;
    QElapsedTimer m_gap;
    qint64 m_longestNs = 0;
    qint64 m_offsetNs = 0;
    bool m_active = false;
    const qint64 m_reportNs = qEnvironmentVariableIntValue("ZEL_BENCH_STALLS") * qint64(1000000);
};
