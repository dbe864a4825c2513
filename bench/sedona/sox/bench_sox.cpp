// The device proxy against the simulated controller on loopback: the time to
// open a session and load the whole tree of a 1,000-component application,
// and the throughput of a 1 MB file transfer each way, with the number of
// DASP datagrams (requests and replies) each took and the longest stall of
// the event loop.
#include "dasp_connection.h"
#include "dasp_session.h"
#include "file_transfer.h"
#include "sedona_proxy.h"
#include "sox_commander.h"
#include "sox_server.h"

#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "bench_event_loop.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");
constexpr int BulkFolders = 10;
constexpr int PointsPerFolder = 98;

// Only the presence of the variable counts, so ZEL_BENCH_SMOKE=0 selects the smoke run as well.
bool smokeRun()
{
    return qEnvironmentVariableIsSet("ZEL_BENCH_SMOKE");
}


// The simulator's default application with a folder of 10 folders of 98
// writable points added: 1,000 components and more (one folder in the smoke
// run with the tests, which the sanitizers slow down).
QByteArray largeApplication()
{
    // An unreadable file gives an empty array. The Controller constructor then writes 0 bytes,
    // takes that as a failure and leaves its server null, which the benchmarks report as skipped.
    QFile file(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray sax = file.readAll();
    QByteArray bulk = "  <comp name=\"bulk\" id=\"100\" type=\"sys::Folder\">\n";
    // Ids run on through folders and points in document order, so none repeats within the added
    // part: f0 gets 101, its points 102 to 199, f1 gets 200, and the last point of the full run
    // gets 1090.
    int id = 101;
    const int folders = smokeRun() ? 1 : BulkFolders;
    for (int f = 0; f < folders; ++f) {
        bulk += "    <comp name=\"f" + QByteArray::number(f) + "\" id=\"" + QByteArray::number(id++)
            + "\" type=\"sys::Folder\">\n";
        for (int p = 0; p < PointsPerFolder; ++p)
            bulk += "      <comp name=\"p" + QByteArray::number(p) + "\" id=\"" + QByteArray::number(id++)
                + "\" type=\"types::WriteFloat\"/>\n";
        bulk += "    </comp>\n";
    }
    bulk += "  </comp>\n";
    // The folder goes in just before the closing tag, which makes it a child of the application.
    // Without that tag in the file the text stays unchanged.
    sax.replace("</app>", bulk + "</app>");
    return sax;
}

struct Controller
{
    // Each failing step leaves server null. That is the one sign of failure the benchmarks test,
    // so a new step must keep to it.
    Controller()
    {
        QFile sax(folder.filePath(QStringLiteral("app.sax")));
        if (!sax.open(QIODevice::WriteOnly) || sax.write(largeApplication()) <= 0)
            return;
        // Closing writes out the buffered text, which must be on disk before loadApp() reads the
        // file by name.
        sax.close();
        server = std::make_unique<SoxServer>(QDir(folder.path()), QDir(DataDir));
        QString error;
        if (!server->loadApp(sax.fileName(), &error) || !server->listen(0)) {
            LOG_ERROR() << "simulated controller failed:" << error;
            server.reset();
            return;
        }
        // The counter runs on over every proxy that is opened, so the benchmarks take differences
        // and do not reset it. The lambda holds this without a context object, which relies on the
        // Controller outliving its server.
        QObject::connect(server->dasp(), &DaspServer::payloadReceived,
                         [this](quint16, const QByteArray&) { ++requests; });
    }

    // Opens a proxy and waits for the application component; counts replies.
    std::unique_ptr<SedonaProxy> open()
    {
        auto proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, server->port(), QStringLiteral("bench"));
        proxy->start(QStringLiteral("admin"), QStringLiteral("admin"), QDir(DataDir));
        // The hook is set before the event loop runs again, so that the replies of the opening are
        // counted too. Without a session the opening goes on, but its replies stay uncounted.
        if (DaspSession* session = proxy->connection()->session(proxy->sessionId()))
            QObject::connect(session, &DaspSession::newDatagramReceived, [this](const QByteArray&) { ++replies; });
        // The data object can exist before its application component does, so each poll tests
        // both, in this order.
        if (!runUntil([&proxy] { return proxy->getData() && proxy->getData()->appComponent(); }))
            return nullptr;
        return proxy;
    }

    QTemporaryDir folder;
    std::unique_ptr<SoxServer> server;
    qint64 requests = 0;
    qint64 replies = 0;
};

// Built on first use and shared by both benchmarks, so the large application is loaded once. It
// needs the QApplication, which main() creates before it runs the benchmarks, and it is not
// deleted at exit.
Controller* controller()
{
    static Controller* instance = new Controller;
    return instance;
}

void BM_OpenAndLoadTree(benchmark::State& state)
{
    Controller* c = controller();
    if (!c->server) {
        state.SkipWithError("no simulated controller");
        return;
    }
    qint64 datagrams = 0;
    int components = 0;
    StallMeter stall;
    for (auto _ : state) {
        const qint64 before = c->requests + c->replies;
        stall.start();
        std::unique_ptr<SedonaProxy> proxy = c->open();
        if (!proxy) {
            state.SkipWithError("open failed");
            return;
        }
        IComponent* app = proxy->getData()->appComponent();
        // This call only starts the loading; the replies arrive while runUntil() turns the event
        // loop, and the timing goes on until the whole tree is reported as loaded.
        app->loadDescendantData(Tree);
        if (!runUntil([app] { return app->isDescendantDataLoaded(Tree); })) {
            state.SkipWithError("tree not loaded");
            return;
        }
        stall.stop();
        datagrams += c->requests + c->replies - before;
        components = int(proxy->getData()->components().size());
        // Closing is kept out of the measured time. Deferred deletions are delivered by hand
        // because Qt holds them back until control returns to an outer event loop, and there is
        // none here; the objects of one round would otherwise pile up into the next.
        state.PauseTiming();
        proxy->close();
        proxy.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["components"] = components;
    // The mean for one opening: 6,000 datagrams over 3 iterations are reported as 2,000.
    state.counters["datagrams"] = double(datagrams) / double(state.iterations());
    stall.report(state);
}
// Real time is needed because much of an opening is spent waiting for replies, which CPU time
// would leave out.
BENCHMARK(BM_OpenAndLoadTree)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FileTransfer(benchmark::State& state)
{
    Controller* c = controller();
    if (!c->server) {
        state.SkipWithError("no simulated controller");
        return;
    }
    const bool put = state.range(0) != 0;
    // The smoke run moves a quarter of the size.
    const int size = smokeRun() ? 256 * 1024 : 1024 * 1024;
    QByteArray content(size, Qt::Uninitialized);
    // As 7 is odd, the pattern passes through all 256 byte values before it repeats: 0, 7, 14 and
    // so on, with index 37 giving 259 & 255 = 3.
    for (int i = 0; i < size; ++i)
        content[i] = char((i * 7) & 0xFF);
    // A get needs a file of known size on the controller, so one is placed in the folder it
    // serves. The block's end closes the file and so writes out its last bytes before the transfer
    // starts.
    if (!put) {
        QFile stored(c->folder.filePath(QStringLiteral("app.sab")));
        if (!stored.open(QIODevice::WriteOnly) || stored.write(content) != size) {
            state.SkipWithError("cannot prepare the controller file");
            return;
        }
    }
    std::unique_ptr<SedonaProxy> proxy = c->open();
    if (!proxy) {
        state.SkipWithError("open failed");
        return;
    }
    // Let the session settle: the reads that follow the opening are not counted.
    runUntil([] { return true; });
    // The loop keeps turning for 200 ms, so late replies land before the first count is taken.
    QElapsedTimer settle;
    settle.start();
    runUntil([&settle] { return settle.elapsed() > 200; });
    qint64 datagrams = 0;
    StallMeter stall;
    for (auto _ : state) {
        const qint64 before = c->requests + c->replies;
        stall.start();
        bool done = false;
        bool ok = false;
        IFileTransfer* transfer = proxy->getCommander()->createFileTransfer(QString(), QStringLiteral("/app.sab"));
        // A put succeeds on the complete flag alone, while a get must also deliver exactly size
        // bytes, so a short file counts as a failure.
        QObject::connect(transfer, &IFileTransfer::transferDone, [&](QByteArray buffer, bool complete) {
            done = true;
            ok = complete && (put || buffer.size() == size);
        });
        // The cast is not checked at run time: it needs createFileTransfer() to return a
        // FileTransfer.
        if (put)
            static_cast<FileTransfer*>(transfer)->putBytes(content);
        else
            transfer->get();
        if (!runUntil([&done] { return done; }) || !ok) {
            state.SkipWithError("transfer failed");
            return;
        }
        stall.stop();
        datagrams += c->requests + c->replies - before;
    }
    // The library divides this total by the measured time to give the throughput.
    state.SetBytesProcessed(state.iterations() * qint64(size));
    state.counters["bytes"] = size;
    state.counters["datagrams"] = double(datagrams) / double(state.iterations());
    stall.report(state);
    proxy->close();
}
BENCHMARK(BM_FileTransfer)->Arg(1)->Arg(0)->ArgName("put")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Settings go to a temporary folder, so a run neither reads nor changes those of the user. The
    // path must be set before the first QSettings object is made, as existing ones keep theirs.
    QTemporaryDir settingsDir;
    QCoreApplication::setOrganizationName(QStringLiteral("ZelBench"));
    QCoreApplication::setApplicationName(QStringLiteral("sox"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    Logging::Logger::instance().setLoggingLevel(Logging::ErrorLevel);
    benchmark::Initialize(&argc, argv);
    // Initialize() has taken its own options out of argv, so whatever is left is a mistyped option
    // and ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarks();
}
