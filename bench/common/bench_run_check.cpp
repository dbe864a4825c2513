// Checks of the shared benchmark helpers, run with the tests: a benchmark
// that reports an error makes its program exit non-zero ("Fails"), a clean
// one exits zero ("Passes"), and the stall meter sees a blocked event loop
// but not a running one ("StallMeter"). For the check of the results table
// (bench_table_check.sh), ZEL_BENCH_CHECK makes the program skip with its
// reason ("skip"), crash in a benchmark ("crash") or exit zero whatever its
// benchmarks report ("ignore-errors").
#include "bench_event_loop.h"
#include "bench_run.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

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

// A stall the benchmark reports itself is the one its results show.
void StallMeterReported(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
    state.counters["longest_stall_ms"] = 12.5;
}
BENCHMARK(StallMeterReported)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = qgetenv("ZEL_BENCH_CHECK");
    if (mode == "skip") {
        std::fprintf(stderr, "skipped on purpose\n");
        return 77;
    }
    if (mode == "crash") {
        benchmark::RegisterBenchmark("Crashes", [](benchmark::State& state) {
            for (auto _ : state)
                std::abort();
        });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    const int code = runBenchmarks();
    return mode == "ignore-errors" ? 0 : code;
}
