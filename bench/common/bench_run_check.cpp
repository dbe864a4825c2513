// Checks of the shared benchmark helpers, run with the tests: a benchmark
// that reports an error makes its program exit non-zero ("Fails"), a clean
// one exits zero ("Passes"), and the stall meter sees a blocked event loop
// but not a running one ("StallMeter").
#include "bench_event_loop.h"
#include "bench_run.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

namespace {

void Fails(benchmark::State& state)
{
    for (auto _ : state)
        state.SkipWithError("reported on purpose");
}
BENCHMARK(Fails)->Iterations(1);

void Passes(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(Passes)->Iterations(1);

void StallMeterSeesBlocking(benchmark::State& state)
{
    for (auto _ : state) {
        StallMeter blocked;
        blocked.start();
        QThread::msleep(80);
        QCoreApplication::processEvents();
        blocked.stop();
        StallMeter running;
        running.start();
        runUntil([] { return false; }, 300, 1);
        running.stop();
        if (blocked.longestMs() < 80)
            state.SkipWithError("a blocked event loop was not seen");
        else if (running.longestMs() > 200)
            state.SkipWithError("a running event loop was taken for a stall");
    }
}
BENCHMARK(StallMeterSeesBlocking)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    return runBenchmarks();
}
