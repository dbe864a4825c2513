#pragma once

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <vector>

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

// The console output that also notes whether a benchmark stopped with an error.
class ErrorNotingReporter : public benchmark::ConsoleReporter
{
public:
    ErrorNotingReporter()
        : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                failed = true;
        }
        benchmark::ConsoleReporter::ReportRuns(runs);
    }

    bool failed = false;
};

// Runs the benchmarks chosen on the command line (after benchmark::Initialize);
// the exit code of the program: 1 when any of them reported an error, so that
// their smoke runs with the tests fail then.
inline int runBenchmarks()
{
    // Fixtures that live until the process ends make their temporary folders
    // in here, removed when the run is over.
    QTemporaryDir scratch;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    if (scratch.isValid())
        qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    ErrorNotingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (oldTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
    return reporter.failed ? 1 : 0;
}
