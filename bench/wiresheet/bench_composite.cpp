// Copy and paste of a large composite into the simulated controller on
// loopback: 200 adders with 300 links between them (50 and 75 in a smoke
// run). Time until every component and link exists on the controller, and
// the number of requests the creation sent (adds, runtime writes, links),
// with the longest stall of the event loop.
#include "composite_component.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "simvex_app.h"
#include "sox_server.h"

#include "bench_event_loop.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");

bool smokeRun()
{
    return qEnvironmentVariableIsSet("ZEL_BENCH_SMOKE");
}

// Counts the calls and passes them on unchanged. The counts are therefore calls to the proxy, not
// datagrams, and the runtime writes do not show up in them; compositeXml() supplies that number.
class CountingProxy : public SedonaProxy
{
public:
    using SedonaProxy::SedonaProxy;
    void onAddComponent(int x, int y, int kitId, int typeId, int parentId, QString name, QVariant& configs,
                        IDatagramListener* listener) override
    {
        ++adds;
        SedonaProxy::onAddComponent(x, y, kitId, typeId, parentId, name, configs, listener);
    }
    void onLinkComponent(QPair<quint16, quint8> from, QPair<quint16, quint8> to, IDatagramListener* l) override
    {
        ++links;
        SedonaProxy::onLinkComponent(from, to, l);
    }
    int adds = 0;
    int links = 0;
};

// Adders in rows; each takes the previous adder on in1 and, for the first
// half, the one before that on in2.
QByteArray compositeXml(int comps, int links, int* runtimeWrites)
{
    QByteArray xml = "<sedonaComposite><schema/><composite>"
                     "<prop name=\"baseX\" value=\"0\"/><prop name=\"baseY\" value=\"0\"/>";
    *runtimeWrites = 0;
    for (int i = 0; i < comps; ++i) {
        // Twenty adders fill a row: number 45 stands in column 5 of row 2, at x 50 and y 10. The
        // meta value packs x into the top byte, y into the next and 1 into the low bits, so both
        // must stay below 256; with 200 adders they reach 190 and 45.
        const int x = (i % 20) * 10;
        const int y = (i / 20) * 5;
        xml += QStringLiteral("<comp type=\"math::Add2\" refId=\"%1\" origName=\"a%2\">"
                              "<prop name=\"meta\" value=\"%3\"/>"
                              "<prop name=\"in1\" value=\"1.5\" type=\"runtime\"/></comp>")
                   .arg(1000 + i)
                   .arg(i)
                   .arg(qint32((quint32(x) << 24) | (quint32(y) << 16) | 1u))
                   .toUtf8();
        ++*runtimeWrites;
    }
    xml += "</composite><links>";
    int made = 0;
    // The first pass links neighbours and the second links adders two apart. For 200 adders and
    // 300 links that makes 199 links on in1 and then 101 on in2, ending at adder 102. More than 2
    // * comps - 3 links would start a third pass and put a second link on in2.
    for (int step = 1; made < links; ++step) {
        const QByteArray slot = step == 1 ? "in1" : "in2";
        for (int i = step; i < comps && made < links; ++i, ++made)
            xml += QStringLiteral("<link from=\"%1.0\" fromSlotName=\"math::Add2.out\" to=\"%2.0\" toSlotName=\"math::Add2.%3\"/>")
                       .arg(1000 + i - step)
                       .arg(1000 + i)
                       .arg(QString::fromUtf8(slot))
                       .toUtf8();
    }
    xml += "</links></sedonaComposite>";
    return xml;
}

void BM_PasteLargeComposite(benchmark::State& state)
{
    const int comps = smokeRun() ? 50 : 200;
    // Gives 300 links for 200 adders and 75 for 50, below the limit of two passes in
    // compositeXml().
    const int links = comps * 3 / 2;
    QTemporaryDir dir;
    // The simulator works on a copy in a temporary folder. A copy takes over the permissions of
    // its source, so the owner's read and write rights are set explicitly in case the source is
    // read-only.
    QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), dir.filePath(QStringLiteral("app.sax")));
    QFile::setPermissions(dir.filePath(QStringLiteral("app.sax")), QFile::ReadOwner | QFile::WriteOwner);
    SoxServer server{QDir(dir.path()), QDir(DataDir)};
    QString error;
    if (!server.loadApp(dir.filePath(QStringLiteral("app.sax")), &error) || !server.listen(0)) {
        state.SkipWithError("simulator did not start");
        return;
    }
    CountingProxy proxy(QHostAddress::LocalHost, server.port(), QStringLiteral("bench"));
    proxy.start(QStringLiteral("admin"), QStringLiteral("admin"), QDir(DataDir));
    if (!runUntil([&] { return proxy.getData() && proxy.getData()->appComponent(); }, 20000)) {
        state.SkipWithError("no connection");
        return;
    }
    ISedonaData* data = proxy.getData();
    IComponent* play = nullptr;
    // Component 10 is the sheet that receives the paste. It becomes known to the proxy only once
    // the application's children are loaded, and the wait below stores it in play, so a null play
    // means it did not arrive in time.
    data->appComponent()->loadChildrenData(Tree);
    runUntil([&] { return (play = data->component(10)) != nullptr; }, 10000);
    if (!play) {
        state.SkipWithError("no sheet");
        return;
    }
    play->loadChildrenData(Tree);
    runUntil([&] { return play->isChildrenDataLoaded(Tree); }, 10000);
    int runtimeWrites = 0;
    const QByteArray xml = compositeXml(comps, links, &runtimeWrites);
    // The controller runs in this process, so its own counts can be read directly. Completion is
    // judged against them and not by what the proxy believes: the base plus 200 components and the
    // base plus 300 links.
    const int baseComps = server.app()->componentIds().size();
    const int baseLinks = server.app()->links().size();
    StallMeter stall;
    for (auto _ : state) {
        proxy.adds = 0;
        proxy.links = 0;
        stall.start();
        CompositeComponent composite(10, &proxy);
        composite.setData(xml);
        composite.create(true);
        const bool done = runUntil([&] { return server.app()->componentIds().size() == baseComps + comps
                                                && server.app()->links().size() == baseLinks + links; }, 120000);
        stall.stop();
        // The check and the removal are not part of the paste, so the clock stands still for them.
        state.PauseTiming();
        if (!done) {
            state.SkipWithError("paste did not complete");
            break;
        }
        // With one call for each component and link, a full run gives 200 + 300 + 200 = 700 and a
        // smoke run 50 + 75 + 50 = 175.
        state.counters["requests"] = proxy.adds + proxy.links + runtimeWrites;
        // Removing the paste brings the component count back to the base that the completion test
        // starts from, so a further iteration would not begin with leftovers.
        composite.remove();
        runUntil([&] { return server.app()->componentIds().size() == baseComps; }, 60000);
        state.ResumeTiming();
    }
    state.counters["peak_kB"] = peakKilobytes();
    stall.report(state);
    proxy.close();
}

} // namespace

BENCHMARK(BM_PasteLargeComposite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    // Replaces a platform set from outside, and must come before the QApplication, which reads the
    // variable when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    return runBenchmarks();
}
