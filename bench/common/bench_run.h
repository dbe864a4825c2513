#pragma once

#include <benchmark/benchmark.h>

#include <QByteArrayList>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The smoke run of a benchmark with the tests (ZEL_BENCH_SMOKE set) runs
// every benchmark of the program exactly SmokeIterations times, whatever it
// asks for otherwise: a benchmark whose iterations change what it works on
// (a device it restarts, a file it rewrites) then fails there as it would in
// scripts/bench.sh, not only after its first iteration. Every benchmark is
// registered through smokeIterations: BENCHMARK(...) below does so, and a
// program that calls benchmark::RegisterBenchmark passes the result to it.
// A smoke run in which a benchmark ran fewer iterations fails.
constexpr benchmark::IterationCount SmokeIterations = 2;

inline bool benchSmokeRun() { return qEnvironmentVariableIsSet("ZEL_BENCH_SMOKE"); }

inline std::vector<benchmark::internal::Benchmark*>& registeredBenchmarks()
{
    static std::vector<benchmark::internal::Benchmark*> all;
    return all;
}

inline benchmark::internal::Benchmark* smokeIterations(benchmark::internal::Benchmark* bench)
{
    registeredBenchmarks().push_back(bench);
    return bench;
}

#undef BENCHMARK
#define BENCHMARK(...)                                                                                               \
    BENCHMARK_PRIVATE_DECLARE(_benchmark_) = smokeIterations(::benchmark::internal::RegisterBenchmarkInternal(      \
        new ::benchmark::internal::FunctionBenchmark(#__VA_ARGS__, &__VA_ARGS__)))

// The process's peak resident memory in kB (VmHWM), 0 where unknown.
inline double peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

// Lets the peak resident memory start again from the current resident size.
inline void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Completes the figures of every result line: a benchmark that does not
// measure them itself gets the peak resident memory of its own run
// ("peak_kB": the high-water mark from the end of the benchmark before, read
// when its results come in) and, when it never measures the event loop, its
// time per iteration as its longest stall ("longest_stall_ms", with
// "stall_is_call_time" set): the work runs as one synchronous call, which
// keeps a window from answering for the whole of it. A benchmark of another
// program (a reference client run as a process of its own) sets
// "other_program" and gets no stall: it has no window of ours to hold up.
// The console and the result file see the same figures.
class FigureCompleter
{
public:
    using Run = benchmark::BenchmarkReporter::Run;

    std::vector<Run> complete(const std::vector<Run>& runs)
    {
        std::vector<Run> result = runs;
        if (result.empty())
            return result;
        const std::string key = result.front().benchmark_name();
        auto known = m_peaks.find(key);
        if (known == m_peaks.end()) {
            known = m_peaks.emplace(key, peakKilobytes()).first;
            // The next benchmark's peak starts from here.
            resetPeak();
        }
        for (Run& run : result) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            if (run.counters.find("peak_kB") == run.counters.end())
                run.counters["peak_kB"] = known->second;
            if (run.counters.find("longest_stall_ms") == run.counters.end()
                && run.counters.find("other_program") == run.counters.end() && run.iterations > 0) {
                run.counters["longest_stall_ms"] = run.real_accumulated_time * 1e3 / double(run.iterations);
                run.counters["stall_is_call_time"] = 1;
            }
        }
        return result;
    }

private:
    std::map<std::string, double> m_peaks;
};

// The console output that also notes whether a benchmark stopped with an error.
class ErrorNotingReporter : public benchmark::ConsoleReporter
{
public:
    explicit ErrorNotingReporter(FigureCompleter* figures = nullptr)
        : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
        , m_figures(figures)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                failed = true;
            if (benchSmokeRun() && !run.error_occurred && run.run_type == Run::RT_Iteration
                && run.iterations < SmokeIterations) {
                fprintf(stderr, "%s ran %lld iteration(s) in the smoke run, not %lld: it is not registered through "
                                "smokeIterations\n",
                        run.benchmark_name().c_str(), static_cast<long long>(run.iterations),
                        static_cast<long long>(SmokeIterations));
                failed = true;
            }
        }
        if (m_figures)
            benchmark::ConsoleReporter::ReportRuns(m_figures->complete(runs));
        else
            benchmark::ConsoleReporter::ReportRuns(runs);
    }

    bool failed = false;

private:
    FigureCompleter* m_figures;
};

// The JSON result file (--benchmark_out) with the completed figures.
class CompletedJsonReporter : public benchmark::JSONReporter
{
public:
    explicit CompletedJsonReporter(FigureCompleter* figures)
        : m_figures(figures)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::JSONReporter::ReportRuns(m_figures->complete(runs));
    }

private:
    FigureCompleter* m_figures;
};

// The value of a Google Benchmark option as the program was started with it
// ("--name=value" on the command line, else the environment variable the
// library also reads), empty when not given.
inline QByteArray benchmarkOption(const QByteArray& name)
{
    QByteArray value = qgetenv(name.toUpper().constData());
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray prefix = "--" + name + '=';
        for (const QByteArray& argument : cmdline.readAll().split('\0')) {
            if (argument.startsWith(prefix))
                value = argument.mid(prefix.size());
        }
    }
    return value;
}

// Runs the benchmarks chosen on the command line (after benchmark::Initialize);
// the exit code of the program: 1 when any of them reported an error, so that
// their smoke runs with the tests fail then.
inline int runBenchmarks()
{
    // Fixtures that live until the process ends make their temporary folders
    // in here, removed when the run is over.
    QTemporaryDir scratch;
    if (benchSmokeRun()) {
        for (benchmark::internal::Benchmark* bench : registeredBenchmarks())
            bench->Iterations(SmokeIterations);
    }
    const QByteArray oldTmp = qgetenv("TMPDIR");
    if (scratch.isValid())
        qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    FigureCompleter figures;
    ErrorNotingReporter reporter(&figures);
    // A JSON result file gets the same completed figures; another format is
    // written by the library as it is.
    const QByteArray format = benchmarkOption("benchmark_out_format");
    if (!benchmarkOption("benchmark_out").isEmpty() && (format.isEmpty() || format == "json")) {
        CompletedJsonReporter file(&figures);
        benchmark::RunSpecifiedBenchmarks(&reporter, &file);
    } else {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    if (oldTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
    return reporter.failed ? 1 : 0;
}
