// Loading the manifest database of the reference data folder and building a
// schema of every kit in it: time per run. Each run starts from an empty
// database; every manifest file is read once per run (checked before timing).

#include "kit.h"
#include "manifest_db.h"
#include "schema.h"
#include "sedona_reference_support.h"
#include "sedona_registries.h"

#include "logger.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cstdio>

namespace {

using SedonaReference::referenceDir;
using BenchData = SedonaReference::FolderSedonaData;

// Every kit of the data folder's manifests folder, as a kit list.
QList<KitPart> allKits(const QString& folder)
{
    QList<KitPart> parts;
    const QFileInfoList dirs = QDir(folder + QStringLiteral("/manifests")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& dir : dirs) {
        const QStringList files = QDir(dir.filePath()).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            // The text after the first hyphen is the checksum in hex: sys-d3984c51.xml gives
            // d3984c51. A name without a hyphen, or text that is no 32-bit hex number, gives 0.
            const QString checksum = QFileInfo(file).completeBaseName().section(QLatin1Char('-'), 1);
            parts << KitPart(dir.fileName(), checksum.toUInt(nullptr, 16), QString());
        }
    }
    return parts;
}

// Counts the manifest files the database reads, from its trace lines.
class ReadCounter : public Logging::Destination
{
public:
    void write(const QString& line, Logging::Level) override
    {
        static const QString marker = QStringLiteral("ManifestDB: load kit manifest data from");
        const int at = line.indexOf(marker);
        if (at >= 0) {
            // The lock keeps the table whole if lines arrive from several threads; lines without
            // the marker never take it.
            QMutexLocker lock(&m_mutex);
            ++m_reads[line.mid(at + marker.size()).trimmed()];
        }
    }
    QHash<QString, int> reads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reads;
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, int> m_reads;
};

// ok stays false until Schema::load() succeeds, so the early return in buildOnce() reports a
// failure without setting anything.
struct Run
{
    bool ok = false;
    int kits = 0;
    int types = 0;
};

// Asks the database for each manifest before the schema is built, and gives up at the first one it
// cannot get. What was loaded stays behind after the call: the callers drop it with
// SedonaRegistries::deleteManifestDBs(), and without that the next run would not start cold.
Run buildOnce(const QString& folder, const QList<KitPart>& parts)
{
    Run run;
    BenchData data(folder);
    ManifestDB* db = data.manifestDB();
    for (const KitPart& part : parts) {
        if (!db->kitManifest(part))
            return run;
    }
    Schema schema(&data);
    run.ok = schema.load(parts);
    run.kits = schema.kits().size();
    for (const Kit* kit : schema.kits())
        run.types += kit->types().size();
    return run;
}

bool checkEachFileReadOnce(const QString& folder, const QList<KitPart>& parts)
{
    ReadCounter counter;
    const Logging::Level level = Logging::Logger::instance().loggingLevel();
    Logging::Logger::instance().setLoggingLevel(Logging::TraceLevel);
    Logging::Logger::instance().addDestination(&counter);
    const Run run = buildOnce(folder, parts);
    // The logger was given the address of a local object, so it has to let go of it before counter
    // goes out of scope.
    Logging::Logger::instance().removeDestination(&counter);
    Logging::Logger::instance().setLoggingLevel(level);
    SedonaRegistries::deleteManifestDBs();
    const QHash<QString, int> reads = counter.reads();
    // Needs as many different files as there are kit list entries, and a count of 1 for each. With
    // 3 entries, 3 files of which one was read twice fail on the count, and 2 files fail on the
    // size.
    bool once = run.ok && reads.size() == parts.size();
    for (auto it = reads.cbegin(); it != reads.cend(); ++it)
        once = once && it.value() == 1;
    std::printf("reference data: %d kits, %d types, %d manifest files read, each once: %s\n", run.kits,
                run.types, int(reads.size()), once ? "yes" : "NO");
    return once;
}

// Filled by main() before the benchmarks run; the registrations below only store the functions.
QString g_folder;
QList<KitPart> g_parts;

void BM_ManifestDatabaseAndSchema(benchmark::State& state)
{
    int types = 0;
    for (auto _ : state) {
        const Run run = buildOnce(g_folder, g_parts);
        if (!run.ok) {
            state.SkipWithError("schema of the reference kits failed");
            break;
        }
        types = run.types;
        state.PauseTiming();
        // The data and schema of the run were destroyed when buildOnce() returned, so neither is
        // still using the database here.
        SedonaRegistries::deleteManifestDBs(); // the next run starts cold
        state.ResumeTiming();
    }
    state.counters["kits"] = g_parts.size();
    state.counters["types"] = types;
}
BENCHMARK(BM_ManifestDatabaseAndSchema)->Unit(benchmark::kMillisecond);

void BM_SchemaFromLoadedDatabase(benchmark::State& state)
{
    BenchData data(g_folder);
    // Loads the manifests ahead of the loop, so that the timed part is building and destroying a
    // schema over a filled database.
    for (const KitPart& part : g_parts)
        data.manifestDB()->kitManifest(part);
    for (auto _ : state) {
        Schema schema(&data);
        if (!schema.load(g_parts)) {
            state.SkipWithError("schema of the reference kits failed");
            break;
        }
        benchmark::DoNotOptimize(schema.kits().size());
    }
    SedonaRegistries::deleteManifestDBs();
}
BENCHMARK(BM_SchemaFromLoadedDatabase)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_folder = referenceDir();
    if (g_folder.isEmpty()) {
        // Not part of the project: a clone alone lacks it. 77 tells CTest the
        // smoke run was skipped.
        std::fprintf(stderr, "reference data set (fixtures/sedona-reference) not found: skipped\n");
        return 77;
    }
    g_parts = allKits(g_folder);
    // Comes before the benchmarks and ends the program with 1 if a manifest was read more than
    // once or the schema failed, since the cold timings rest on one read per file.
    if (!checkEachFileReadOnce(g_folder, g_parts))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarks();
}
