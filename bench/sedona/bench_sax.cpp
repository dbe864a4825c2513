// Reading and writing a generated application file of 5,000 components with
// 5,000 links: parsing with the walk the full data loader makes, building the
// components and their links in a device data store, and writing the file
// again with a new kit list.

#include "component.h"
#include "manifest/kit_part.h"
#include "sax.h"
#include "sedona_data.h"
#include "sedona_reference_support.h"

#include "logger.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace {

using SedonaReference::referenceDir;

constexpr int FolderCount = 50;
constexpr int ComponentCount = 5000;
// Folders count as components too, so 5000 - 50 leaves 4950 adds, 99 in each folder. The division
// has to leave no remainder, or the generated file holds fewer components than ComponentCount.
constexpr int AddCount = ComponentCount - FolderCount;
constexpr int LinkCount = 5000;

// The checksums equal the ones generateSax() writes into the file's schema, so a kit changed here
// has to change there too.
QList<KitPart> benchKits()
{
    return {KitPart(QStringLiteral("sys"), 0xd3984c51u, QString()),
            KitPart(QStringLiteral("math"), 0xc22b255cu, QString())};
}

// Maps a running number onto folder and add: 100 gives 100 / 99 = 1 and 100 % 99 = 1, so /f1/a1.
// The index has to stay below AddCount, since 4950 would name a folder f50 that the file does not
// hold.
QString addPath(int index)
{
    const int perFolder = AddCount / FolderCount;
    return QStringLiteral("/f%1/a%2").arg(index / perFolder).arg(index % perFolder);
}

// 50 folders holding 99 math::Add2 each, chained by their outputs.
QByteArray generateSax()
{
    QByteArray out;
    out.reserve(2 * 1024 * 1024);
    out += "<?xml version='1.0'?>\n<sedonaApp>\n<schema>\n  <kit name='sys' checksum='d3984c51'/>\n"
           "  <kit name='math' checksum='c22b255c'/>\n</schema>\n<app>\n  <prop name=\"appName\" val=\"bench\"/>\n";
    const int perFolder = AddCount / FolderCount;
    // Ids follow the document order from 1, which leaves 0 for the application: f0 gets 1, its
    // adds 2 to 100, f1 gets 101. The last one, 5000, fits the quint16 that buildComponents()
    // narrows to.
    int id = 1;
    for (int f = 0; f < FolderCount; ++f) {
        out += QStringLiteral("  <comp name=\"f%1\" id=\"%2\" type=\"sys::Folder\">\n").arg(f).arg(id++).toUtf8();
        for (int a = 0; a < perFolder; ++a) {
            // The meta value holds the add's number in the top byte and the folder's in the next:
            // a2 in f3 gives 0x02030001, or 33751041. With a at most 98 the shifted value stays a
            // positive int.
            out += QStringLiteral("    <comp name=\"a%1\" id=\"%2\" type=\"math::Add2\">\n"
                                  "      <prop name=\"meta\" val=\"%3\"/>\n    </comp>\n")
                       .arg(a)
                       .arg(id++)
                       .arg((a << 24) | (f << 16) | 1)
                       .toUtf8();
        }
        out += "  </comp>\n";
    }
    out += "</app>\n<links>\n";
    for (int k = 0; k < LinkCount; ++k) {
        // Add k feeds add k + 1, and the last feeds the first. From k = 4950 the sources start
        // over, and in1 of their targets is already taken, so these 50 links go to in2: k = 4950
        // joins /f0/a0.out to /f0/a1.in2.
        const char* input = k < AddCount ? "in1" : "in2";
        out += QStringLiteral("  <link from=\"%1.out\" to=\"%2.%3\"/>\n")
                   .arg(addPath(k % AddCount), addPath((k + 1) % AddCount), QLatin1String(input))
                   .toUtf8();
    }
    out += "</links>\n</sedonaApp>\n";
    return out;
}

struct Fixture
{
    Fixture()
    {
        path = QDir(dir.path()).filePath(QStringLiteral("bench.sax"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(generateSax());
    }
    QTemporaryDir dir;
    QString path;
};

// Built on the first call, which each benchmark makes ahead of its timed loop, so generating the
// file is not measured. The temporary folder is removed with the static object at exit.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Returns the number of descendants without the element itself, which is 5000 for the application.
int walk(ComponentElement* element)
{
    int count = 0;
    std::unique_ptr<ComponentElement> child(element->firstChild());
    while (!child->isNull()) {
        benchmark::DoNotOptimize(child->id());
        benchmark::DoNotOptimize(child->parentId());
        benchmark::DoNotOptimize(child->name());
        benchmark::DoNotOptimize(child->kidIds());
        benchmark::DoNotOptimize(child->props());
        count += 1 + walk(child.get());
        // nextSibling() is evaluated before reset() deletes the current element, so the element is
        // still alive when it is asked.
        child.reset(child->nextSibling());
    }
    return count;
}

void buildComponents(ComponentElement* element, ISedonaData* data, quint16 id, quint16 parentId)
{
    auto* info = new ComponentTreeInfo;
    // A negative id from the lookup becomes 0 here; a plain cast would turn -1 into 255.
    info->kitId = quint8(qMax(0, element->kitId(data)));
    info->typeId = quint8(qMax(0, element->typeId(data)));
    if (element->isApp())
        info->typeId = 10; // sys::App
    info->name = element->isApp() ? QStringLiteral("bench") : element->name();
    info->parentId = parentId;
    info->kidIds = element->kidIds();
    new Component(id, info, data);
    std::unique_ptr<ComponentElement> child(element->firstChild());
    while (!child->isNull()) {
        buildComponents(child.get(), data, quint16(child->id()), id);
        child.reset(child->nextSibling());
    }
}

void BM_ReadSax(benchmark::State& state)
{
    const QString path = fixture().path;
    for (auto _ : state) {
        std::unique_ptr<Sax> sax(Sax::fromFile(path));
        if (!sax || sax->componentCount() != ComponentCount || sax->linkCount() != LinkCount) {
            state.SkipWithError("generated file not read");
            return;
        }
        std::unique_ptr<ComponentElement> app(sax->appElement());
        benchmark::DoNotOptimize(walk(app.get()));
    }
    state.counters["components"] = ComponentCount;
    state.counters["links"] = LinkCount;
}

void BM_LoadComponentsAndLinks(benchmark::State& state)
{
    const QString reference = referenceDir();
    if (reference.isEmpty()) {
        state.SkipWithError("reference fixtures not found");
        return;
    }
    std::unique_ptr<Sax> sax(Sax::fromFile(fixture().path));
    for (auto _ : state) {
        SedonaData data(nullptr);
        data.setSedonaDataDir(QDir(reference));
        data.setKits(benchKits());
        if (!data.buildSchema()) {
            state.SkipWithError("schema not built");
            return;
        }
        std::unique_ptr<ComponentElement> app(sax->appElement());
        // The order matters: kit and type ids are looked up through the data, so its schema has to
        // be built first, and a link refers to two components, so all of them have to exist before
        // parseLinks() runs.
        buildComponents(app.get(), &data, 0, NoParentId);
        app->parseLinks(&data);
        // The application is counted as well, hence 5001. /f0/a0 has three links: its out feeds
        // in1 and in2 of /f0/a1, and its in1 takes the output of the last add.
        IComponent* first = data.componentByPath(addPath(0));
        if (data.components().size() != ComponentCount + 1 || !first || first->links().size() != 3) {
            state.SkipWithError("components or links missing");
            return;
        }
    }
}

void BM_WriteSax(benchmark::State& state)
{
    std::unique_ptr<Sax> sax(Sax::fromFile(fixture().path));
    // parts points into this list, so the list has to stay alive and unchanged while the loop
    // runs.
    QList<KitPart> kits = benchKits();
    const QList<KitPart*> parts{&kits[0], &kits[1]};
    const QString out = QDir(fixture().dir.path()).filePath(QStringLiteral("written.sax"));
    for (auto _ : state) {
        if (!sax->generateSaxFile(out, parts)) {
            state.SkipWithError("write failed");
            return;
        }
    }
    state.counters["bytes"] = double(QFileInfo(out).size());
}

} // namespace

BENCHMARK(BM_ReadSax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadComponentsAndLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSax)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Logging::Logger::instance().setLoggingLevel(Logging::WarnLevel);
    benchmark::Initialize(&argc, argv);
    return runBenchmarks();
}
