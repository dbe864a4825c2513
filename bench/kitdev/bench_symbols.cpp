// Symbols of a kit with 300 Sedona source files: the tags program's run with
// the shipped option file, and the symbol tree built from its output, each
// with the longest stall of the event loop.

#include "app_paths.h"
#include "bench_event_loop.h"
#include "symbol_builder.h"
#include "symbol_tree.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_run.h"

namespace {

constexpr int kFiles = 300;

QByteArray sedonaSource(int n)
{
    QByteArray text;
    for (int c = 0; c < 2; ++c) {
        const QByteArray name = "Gen" + QByteArray::number(n) + "x" + QByteArray::number(c);
        text += "**\n** " + name + "\n**\npublic class " + name + "\n  extends Component\n{\n";
        for (int f = 0; f < 6; ++f)
            text += "  @config property int value" + QByteArray::number(f) + " = " + QByteArray::number(f) + "\n";
        for (int m = 0; m < 6; ++m) {
            text += "  virtual void run" + QByteArray::number(m) + "(int x)\n  {\n"
                    "    int local = x + 1\n    if (local > 2) { value0 = local }\n  }\n\n";
        }
        text += "}\n\n";
    }
    return text;
}

// A kit of kFiles sources in folders of 30, some below a folder with blanks.
class Kit
{
public:
    Kit()
    {
        for (int i = 0; i < kFiles; ++i) {
            const QString folder = m_dir.filePath(QStringLiteral("kit/%1/part %2").arg(i % 2 ? "src" : "native src").arg(i / 30));
            QDir().mkpath(folder);
            QFile file(QStringLiteral("%1/Gen%2.sedona").arg(folder).arg(i));
            if (file.open(QIODevice::WriteOnly))
                file.write(sedonaSource(i));
        }
    }
    QString path() const { return m_dir.filePath(QStringLiteral("kit")); }

private:
    QTemporaryDir m_dir;
};

int countSymbols(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    int n = 0;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        n += (parent.isValid() ? 1 : 0) + countSymbols(model, child);
    }
    return n;
}

// From a change of code path to the finished tree: the tags program's run,
// parsing its output and building the tree.
void kitSymbolsEndToEnd(benchmark::State& state)
{
    Kit kit;
    int files = 0;
    int symbols = 0;
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        SymbolTreeModel model;
        bool updated = false;
        QObject::connect(&model, &SymbolTreeModel::symbolsUpdated, [&updated](bool) { updated = true; });
        model.setCodePath(kit.path());
        if (!runUntil([&updated] { return updated; })) {
            state.SkipWithError("no symbols delivered");
            return;
        }
        stall.stop();
        state.PauseTiming();
        files = model.rowCount();
        symbols = countSymbols(model);
        state.ResumeTiming();
    }
    if (files != kFiles)
        state.SkipWithError("the option file for Sedona sources is missing");
    state.counters["files"] = files;
    state.counters["symbols"] = symbols;
    stall.report(state);
}

// The tree's build alone, from a delivered collection of tags.
void symbolTreeBuild(benchmark::State& state)
{
    Kit kit;
    SymbolBuilder builder;
    TagRowDataHash tags;
    QObject::connect(&builder, &SymbolBuilder::tagsReady, [&tags](const TagRowDataHash& t) { tags = t; });
    builder.generateTags(kit.path());
    if (!runUntil([&builder] { return !builder.isRunning(); }) || tags.size() != kFiles) {
        state.SkipWithError("no tags for the kit");
        return;
    }
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        SymbolTreeModel model;
        model.buildSymbolTreeItems(tags);
        benchmark::DoNotOptimize(model.rowCount());
        stall.stop();
    }
    state.counters["files"] = tags.size();
    stall.report(state);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The built application folder ships the option file for Sedona sources.
    setAppDirForTesting(QStringLiteral(ZEL_APP_DIR));
    QDir::setCurrent(QStringLiteral(ZEL_APP_DIR));
    benchmark::Initialize(&argc, argv);
    auto* endToEnd = smokeIterations(benchmark::RegisterBenchmark("KitSymbols300Files", kitSymbolsEndToEnd));
    auto* build = smokeIterations(benchmark::RegisterBenchmark("SymbolTreeBuild300Files", symbolTreeBuild));
    for (auto* bench : {endToEnd, build})
        bench->Unit(benchmark::kMillisecond);
    return runBenchmarks();
}
