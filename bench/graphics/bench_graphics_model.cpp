// Graphics model benchmarks: parsing and writing a page of 2,000 bound
// widgets, and loading 50 widget libraries of 40 widgets each. Each run
// reports the process's peak resident memory ("peak_kB") and the longest
// stall of the event loop while the work runs (on its thread, or on a worker
// while the loop turns, as the editor does it).

#include "app_paths.h"
#include "gx_doc.h"
#include "gx_lib_db.h"
#include "gx_page_reader.h"
#include "gx_page_writer.h"
#include "widgets/gx_label.h"
#include "widgets/gx_widget.h"

#include "bench_event_loop.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <memory>

namespace {

// The smoke run with the tests uses a tenth of the sizes.
bool smoke()
{
    return qgetenv("ZEL_BENCH_SMOKE") == "1";
}

int pageWidgets()
{
    return smoke() ? 200 : 2000;
}

int libraryCount()
{
    return smoke() ? 5 : 50;
}

// A label definition with a bound value event, two rules and a menu action.
GxWidgetData boundLabel(int i)
{
    GxWidgetData d;
    d.widgetClass = QStringLiteral("GrLabel");
    d.dataType = QStringLiteral("Label");
    d.dataTypeId = QStringLiteral("general.basic.Label");
    d.name = QStringLiteral("Label_%1").arg(i);
    d.groupName = i % 10 == 0 ? QStringLiteral("g%1").arg(i / 100) : QString();
    const QStringList names = {"rect", "text", "textColor", "hAlign", "vAlign", "font"};
    const QStringList values = {QStringLiteral("%1,%2,80,24").arg(i % 40 * 90).arg(i / 40 * 30), "%.1f",
                                "0,0,0,255", "1", "1", "DejaVu Sans,10,-1,5,50,0,0,0,0,0"};
    for (int n = 0; n < names.size(); ++n) {
        d.propertyNames.append(names.at(n));
        d.properties.insert(names.at(n), values.at(n));
    }
    d.propertyAttributes.insert(QStringLiteral("text"), {{QStringLiteral("type"), QStringLiteral("QString")}});
    GxValueEvent ev;
    ev.propName = QStringLiteral("text");
    ev.dataSource = {{"compPath", QStringLiteral("/Plant/Pump%1").arg(i)}, {"slotName", "out"},
                     {"typeName", "control::NumericWritable"}};
    ev.processor = {{"value", "ConvertToString"}, {"formatString", "%.1f"}, {"dataType", "float"}};
    ev.rules = {{{"Min", "0"}, {"Max", "50"}, {"text", "low"}}, {{"Min", "50"}, {"Max", "100"}, {"text", "high"}}};
    d.valueEvents.insert(ev.propName, ev);
    d.menuActions = {{true, QStringLiteral("/Plant/Pump%1").arg(i), "set", "Set", "control::NumericWritable"}};
    return d;
}

struct Page
{
    Page()
    {
        for (int i = 0; i < pageWidgets(); ++i) {
            const GxWidgetData d = boundLabel(i);
            widgets.push_back(std::unique_ptr<GxWidget>(GxWidget::create(&d, nullptr)));
        }
        QList<GxWidget*> list;
        for (const auto& w : widgets)
            list.append(w.get());
        text = GxDoc::buildDomDocument(list, {{"width", "4000"}, {"height", "2000"}}).toByteArray(1);
    }
    std::vector<std::unique_ptr<GxWidget>> widgets;
    QByteArray text;
};

Page& page()
{
    static Page p;
    return p;
}

// Reading the page as the editor opens it: the text is parsed into the
// records of its objects on a worker thread while the event loop turns.
void BM_ParsePage(benchmark::State& state)
{
    const QString text = QString::fromUtf8(page().text);
    const QString app = appDir().absolutePath();
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        QFuture<GxPageContent> future = QtConcurrent::run([&text, &app] { return GxPageReader::read(text, app); });
        runUntil([&future] { return future.isFinished(); });
        const GxPageContent content = future.result();
        stall.stop();
        if (!content.ok || int(content.objects.size()) != pageWidgets() || content.readByTree)
            state.SkipWithError("page not read in one pass");
    }
    state.counters["bytes"] = page().text.size();
    state.SetBytesProcessed(state.iterations() * page().text.size());
    state.counters["peak_kB"] = peakKilobytes();
    stall.report(state);
}

// The parse alone, on the calling thread: one pass, and (for comparison)
// the document tree the editor built before, with the records taken from it.
void BM_ParseOnePass(benchmark::State& state)
{
    const QString text = QString::fromUtf8(page().text);
    const QString app = appDir().absolutePath();
    for (auto _ : state)
        benchmark::DoNotOptimize(GxPageReader::read(text, app).objects.size());
    state.SetBytesProcessed(state.iterations() * page().text.size());
}

void BM_ParseByTree(benchmark::State& state)
{
    const QString text = QString::fromUtf8(page().text);
    const QString app = appDir().absolutePath();
    for (auto _ : state)
        benchmark::DoNotOptimize(GxPageReader::readByTree(text, app).objects.size());
    state.SetBytesProcessed(state.iterations() * page().text.size());
}

void BM_ParseDocumentOnly(benchmark::State& state)
{
    const QByteArray& text = page().text;
    for (auto _ : state) {
        GxDoc doc;
        benchmark::DoNotOptimize(doc.setContent(text));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

// Writing the page text of the widgets as the editor saves a page.
void BM_WritePage(benchmark::State& state)
{
    QList<GxWidget*> list;
    for (const auto& w : page().widgets)
        list.append(w.get());
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        const QByteArray bytes = GxPageWriter::pageText(list, {{"width", "4000"}, {"height", "2000"}}).toUtf8();
        benchmark::DoNotOptimize(bytes.size());
        stall.stop();
    }
    state.SetBytesProcessed(state.iterations() * page().text.size());
    state.counters["peak_kB"] = peakKilobytes();
    stall.report(state);
}

// The document tree writer the editor used before, for comparison.
void BM_WritePageByTree(benchmark::State& state)
{
    QList<GxWidget*> list;
    for (const auto& w : page().widgets)
        list.append(w.get());
    for (auto _ : state) {
        const QByteArray bytes =
            GxDoc::buildDomDocument(list, {{"width", "4000"}, {"height", "2000"}}).toByteArray(1);
        benchmark::DoNotOptimize(bytes.size());
    }
}

void BM_LoadLibraries(benchmark::State& state)
{
    QTemporaryDir dir;
    setAppDirForTesting(dir.path());
    for (int lib = 0; lib < libraryCount(); ++lib) {
        QString xml = QStringLiteral("<grLib name='lib%1'><grWidgets>").arg(lib);
        for (int w = 0; w < 40; ++w) {
            xml += QStringLiteral("<grWidget dataType='W%1' label='Widget %1' widgetClass='GrLabel'><properties>"
                                  "<property name='image' value='graphics/assets/w%1.png'/>"
                                  "<property name='rect' value='0,0,80,24' type='QRect'/>"
                                  "<property name='text' value='%%s' type='QString' placeholder='text'/>"
                                  "<property name='textColor' value='0,0,0,255' type='QColor'/>"
                                  "</properties><contraints><contraint propName='text' maxLen='20'/></contraints>"
                                  "<valueEvents><valueEvent propName='text'><dataSource/>"
                                  "<processor value='ConvertToString' formatString='%%s'/><rules/></valueEvent>"
                                  "</valueEvents><menuActions/></grWidget>")
                       .arg(w);
        }
        xml += QStringLiteral("</grWidgets></grLib>");
        const QString path = appDir().filePath(QStringLiteral("graphics/libs/cat%1/lib%2.xml").arg(lib % 5).arg(lib));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(xml.toUtf8());
    }
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        GxLibDB db;
        db.load();
        benchmark::DoNotOptimize(db.categories().size());
        stall.stop();
    }
    state.counters["peak_kB"] = peakKilobytes();
    stall.report(state);
    setAppDirForTesting(QString());
}

} // namespace

BENCHMARK(BM_ParsePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseByTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDocumentOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePageByTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLibraries)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                       : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    return runBenchmarks();
}
