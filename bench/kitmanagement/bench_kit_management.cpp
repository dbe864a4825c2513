// Kit management: building the kit tree for a data folder of 200 kits with
// 5 versions each, and a backup followed by a restore of a 1 MB app.sab and
// kits.scode against the simulated controller, with the number of DASP
// datagrams (requests and replies) each round took and the longest stall of
// the event loop.
#include "kit_management_flow.h"
#include "kit_management_tree_model.h"

#include "app_paths.h"
#include "bench_event_loop.h"
#include "logger.h"

#include "dasp_session.h"
#include "isedona_data.h"
#include "kit_db.h"
#include "manifest_db.h"
#include "manifest/kit_part.h"
#include "platform_db.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "sox_commander.h"
#include "sox_server.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace {

const QString SampleData = QStringLiteral(ZEL_APP_DIR "/sedona");
// Relative to a data folder, so the same path serves for reading from the samples and for writing
// to the bench folder. It belongs to the platform that BenchData::platformId names.
const QString Platform = QStringLiteral("platforms/db/zel/simvex/1.0.0/.par/platformManifest.xml");

// Only the presence of the variable counts: "0" or an empty value also selects the small run.
bool smokeRun() { return qEnvironmentVariableIsSet("ZEL_BENCH_SMOKE"); }

// Creates missing parent folders first, because QFile does not. A short write gives false, just as
// a failed open does.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A file that cannot be opened gives an empty array, the same as an empty file. Copying a missing
// file with writeFile therefore leaves an empty one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes with filler after them, up to size.
QByteArray padded(QByteArray bytes, int size)
{
    // The filler depends only on the position, so each run gets the same bytes: at i = 100 it is
    // 1300 & 0xFF = 20. Input that already has the size or more comes back unchanged.
    for (int i = bytes.size(); i < size; ++i)
        bytes.append(char((i * 13) & 0xFF));
    return bytes;
}

// The device data of the bench data folder, with the sample "sys" kit as its application.
class BenchData : public ISedonaData
{
public:
    explicit BenchData(const QString& folder)
        : m_dir(folder)
    {
    }
    ~BenchData() override { delete m_schema; }
    Schema* schema() override
    {
        // Loaded on the first call and kept, so later calls return the same object, which the
        // destructor deletes.
        if (!m_schema) {
            m_schema = new Schema(this);
            m_schema->load({KitPart(QStringLiteral("sys"), 0x9e2f289bu, QStringLiteral("1.2.0"))});
        }
        return m_schema;
    }
    // The three databases are fetched by the folder's absolute path at each call and are not held
    // here, so the destructor leaves them alone.
    KitDB* kitDB() const override { return KitDB::getInstance(m_dir.absolutePath()); }
    ManifestDB* manifestDB() const override { return ManifestDB::getInstance(m_dir.absolutePath()); }
    PlatformDB* platformDB() const override { return PlatformDB::getInstance(m_dir.absolutePath()); }
    QString platformId() const override { return QStringLiteral("zel-simvex-1.0.0"); }
    QDir sedonaDataDir() const override { return m_dir; }

private:
    QDir m_dir;
    Schema* m_schema = nullptr;
};

// A data folder with the sample kits and kits k000..k199 in five versions,
// each depending on sys and, within groups of five, on the kit before it.
struct KitFolder
{
    KitFolder()
    {
        const int kits = smokeRun() ? 20 : 200;
        const QString root = dir.path();
        // Copies exactly one level of kit folders with the files directly in them; anything nested
        // deeper is left out.
        for (const char* sub : {"kits", "manifests"}) {
            QDir source(SampleData + QLatin1Char('/') + QLatin1String(sub));
            for (const QString& kit : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                for (const QString& file : QDir(source.filePath(kit)).entryList(QDir::Files))
                    writeFile(QStringLiteral("%1/%2/%3/%4").arg(root, QLatin1String(sub), kit, file),
                              readFile(source.filePath(kit + QLatin1Char('/') + file)));
            }
        }
        writeFile(QDir(root).filePath(Platform), readFile(QDir(SampleData).filePath(Platform)));
        for (int k = 0; k < kits; ++k) {
            const QString name = QStringLiteral("k%1").arg(k, 3, 10, QLatin1Char('0'));
            for (int v = 0; v < 5; ++v) {
                // The checksum must differ for each kit and version. With v below 5, k * 16 + v
                // never collides: k = 7, v = 3 gives 0x10000000 + 115, written "10000073".
                const QString cs = QStringLiteral("%1").arg(quint32(0x10000000 + k * 16 + v), 8, 16, QLatin1Char('0'));
                const QString version = QStringLiteral("1.%1").arg(v);
                QString depends = QStringLiteral("  <depend on=\"sys 1.0+\"/>\n");
                // k007 depends on k006, while k005 starts a new group and depends on sys alone. A
                // chain is thus at most five kits long.
                if (k % 5 != 0)
                    depends += QStringLiteral("  <depend on=\"k%1 1.0+\"/>\n").arg(k - 1, 3, 10, QLatin1Char('0'));
                const QByteArray manifest =
                    QStringLiteral("<?xml version='1.0'?>\n<kitManifest name=\"%1\" checksum=\"%2\" version=\"%3\" "
                                   "hasNatives=\"false\">\n<depends>\n%4</depends>\n"
                                   "<type id=\"0\" name=\"T\" base=\"sys::Component\"/>\n</kitManifest>\n")
                        .arg(name, cs, version, depends)
                        .toUtf8();
                // The checksum links the two files of a version: k007-10000073.xml here and
                // k007-10000073-1.3.kit below, which holds the same manifest.
                writeFile(QStringLiteral("%1/manifests/%2/%2-%3.xml").arg(root, name, cs), manifest);
                const QString kitPath = QStringLiteral("%1/kits/%2/%2-%3-%4.kit").arg(root, name, cs, version);
                QDir().mkpath(QFileInfo(kitPath).absolutePath());
                QuaZip zip(kitPath);
                if (zip.open(QuaZip::mdCreate)) {
                    QuaZipFile file(&zip);
                    if (file.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("manifest.xml")))) {
                        file.write(manifest);
                        // The entry has to be closed before the archive, whose close writes the
                        // directory that makes the zip readable.
                        file.close();
                    }
                    zip.close();
                }
            }
        }
        // Created last, when the folder is complete. As a member it follows dir, so it would be
        // destroyed while the folder still exists.
        data = std::make_unique<BenchData>(root);
    }
    QTemporaryDir dir;
    std::unique_ptr<BenchData> data;
};

void BM_BuildKitTree(benchmark::State& state)
{
    // The library may call this function several times while it looks for an iteration count. The
    // static folder is written on the first call only, before the timed loop.
    static KitFolder* folder = new KitFolder;
    int rows = 0;
    for (auto _ : state) {
        KitManagementTreeModel model(folder->data.get());
        model.initKitTree();
        rows = model.rowCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["topLevelRows"] = rows;
}
// Real time also covers waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_BuildKitTree)->UseRealTime()->Unit(benchmark::kMillisecond);

// The flows' host, answering the folder chooser with the backup folder.
class BenchContext : public IDeviceContext
{
public:
    SedonaProxy* sedonaProxy() override { return proxy; }
    // Between sessions there is no proxy, and the flows then get no commander either.
    SoxCommander* commander() override { return proxy ? proxy->getCommander() : nullptr; }
    QList<KitPart*> kits() override { return {}; }
    QDir binDir() override { return QDir(); }
    Sax* sax() override { return nullptr; }
    QWidget* widget() override { return &host; }
    void notifyAppRestarting() override {}
    // The messages double as the signal that a flow has finished: BM_BackupAndRestore waits until
    // the list is no longer empty.
    void postStatusMessage(const QString& msg, int) override { messages << msg; }

    // Not owned. Device::open sets it to null before it replaces the session, so that it does not
    // point to a deleted proxy.
    SedonaProxy* proxy = nullptr;
    QWidget host;
    QStringList messages;

protected:
    ~BenchContext() = default;
    friend struct Device;
};

struct Device
{
    Device()
    {
        QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), folder.filePath(QStringLiteral("app.sax")));
        // QFile::copy takes over the permissions of the source, so write access is set explicitly
        // for a sample that is read-only.
        QFile::setPermissions(folder.filePath(QStringLiteral("app.sax")), QFile::ReadOwner | QFile::WriteOwner);
        server = std::make_unique<SoxServer>(QDir(folder.path()), QDir(SampleData));
        QString error;
        // Port 0 lets the system pick a free port, which open() then asks the server for. On
        // failure proxy stays null, and the benchmark takes that as its sign to skip.
        if (!server->loadApp(folder.filePath(QStringLiteral("app.sax")), &error) || !server->listen(0)) {
            server.reset();
            return;
        }
        // Large images made of the ones the server wrote of its application,
        // so that a restore still finds them whole: the application padded
        // after its end mark, the kits image padded with its size updated.
        const int size = smokeRun() ? 128 * 1024 : 1024 * 1024;
        writeFile(folder.filePath(QStringLiteral("app.sab")), padded(readFile(folder.filePath(QStringLiteral("app.sab"))), size));
        QByteArray scode = padded(readFile(folder.filePath(QStringLiteral("kits.scode"))), size);
        if (scode.size() >= 12) {
            // The first byte decides the byte order of the size at offsets 8 to 11. For 1 MB,
            // 0x00100000, the little-endian bytes are 00 00 10 00 and the big-endian ones 00 10 00
            // 00.
            const bool little = quint8(scode[0]) == 0x07;
            for (int i = 0; i < 4; ++i)
                scode[8 + (little ? i : 3 - i)] = char((quint32(size) >> (8 * i)) & 0xFF);
        }
        writeFile(folder.filePath(QStringLiteral("kits.scode")), scode);
        QObject::connect(server->dasp(), &DaspServer::payloadReceived, [this](quint16, const QByteArray&) { ++requests; });
        if (!open())
            return;
        // Keeps the event loop going for 300 ms after opening, so that late traffic of the session
        // start does not fall into the first round's count.
        QElapsedTimer settle;
        settle.start();
        runUntil([&settle] { return settle.elapsed() > 300; });
        // Each file dialog gets the same folder whatever its kind, so the restore reads what the
        // backup has just written. The hooks capture this and need the Device to stay alive.
        KitManagementUi::setFileHook([this](KitManagementUi::FileDialogKind, const QString&, const QString&,
                                            const QString&) { return backup.path(); });
        // Questions (restore asks first) are answered Yes, notices (where the
        // backup went) read; anything else is a failure.
        KitManagementUi::setMessageHook([this](QMessageBox::Icon icon, const QString& title, const QString&,
                                               QMessageBox::StandardButtons) {
            if (icon == QMessageBox::Question)
                return int(QMessageBox::Yes);
            if (icon != QMessageBox::Information)
                failures << title;
            return int(QMessageBox::Ok);
        });
    }
    // A session of the device, with its application read; false (and no
    // proxy) when that does not come.
    bool open()
    {
        context.proxy = nullptr;
        proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, server->port(), QStringLiteral("bench/sim"));
        proxy->start(QStringLiteral("admin"), QStringLiteral("admin"), QDir(SampleData));
        // The counter hangs on the session, not the proxy, so it has to be connected again for
        // each session that is opened. The running total in replies carries on.
        if (DaspSession* session = proxy->connection() ? proxy->connection()->session(proxy->sessionId()) : nullptr)
            QObject::connect(session, &DaspSession::newDatagramReceived, [this](const QByteArray&) { ++replies; });
        if (!runUntil([this] { return proxy->getData() && proxy->getData()->appComponent(); }, 20000)) {
            proxy.reset();
            return false;
        }
        context.proxy = proxy.get();
        return true;
    }
    // The controller ends every session when the restore restarts its
    // application: the device is opened again, as the program does.
    bool reopenAfterRestart()
    {
        // The old connection must be gone before open() replaces the proxy; if it has not ended
        // within 20 seconds, no new session is tried.
        if (!runUntil([this] { return !proxy->connection(); }, 20000))
            return false;
        return open();
    }
    QTemporaryDir folder;
    QTemporaryDir backup;
    std::unique_ptr<SoxServer> server;
    std::unique_ptr<SedonaProxy> proxy;
    // Adds nothing but a public destructor, since that of BenchContext is protected.
    struct Context : BenchContext
    {
    } context;
    // Running totals over the life of the device, never set back. A round takes the difference
    // between two readings.
    qint64 requests = 0;
    qint64 replies = 0;
    QStringList failures;
};

void BM_BackupAndRestore(benchmark::State& state)
{
    // Shared by repeated calls, as starting the server and reading the application is slow. It is
    // never deleted, so its widget is not destroyed after QApplication has gone, as that of a
    // plain static object would be.
    static Device* device = new Device;
    if (!device->proxy) {
        state.SkipWithError("no simulated controller");
        return;
    }
    qint64 datagrams = 0;
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        const qint64 before = device->requests + device->replies;
        // The wait below ends at the first message, so one left from the previous round would end
        // it at once.
        device->context.messages.clear();
        BackupFlow backup(&device->context);
        backup.run();
        // The wait ends on a message or a failure, or gives up by itself. The second test is
        // needed because a failure also ends it successfully.
        if (!runUntil([&] { return !device->context.messages.isEmpty() || !device->failures.isEmpty(); })
            || !device->failures.isEmpty()) {
            state.SkipWithError("backup failed");
            return;
        }
        // Cleared again, or the backup's message would pass for the end of the restore.
        device->context.messages.clear();
        RestoreFlow restore(&device->context);
        restore.run();
        if (!runUntil([&] { return !device->context.messages.isEmpty() || !device->failures.isEmpty(); })
            || !device->failures.isEmpty()) {
            state.SkipWithError("restore failed");
            return;
        }
        stall.stop();
        // Read before the device is opened again, so the datagrams of the new session are not
        // counted. The next round takes a fresh starting value.
        datagrams += device->requests + device->replies - before;
        // Waiting for the restart and reading the application again is preparation for the next
        // round, not part of the restore.
        state.PauseTiming();
        const bool reopened = device->reopenAfterRestart();
        state.ResumeTiming();
        if (!reopened) {
            state.SkipWithError("the device was not opened again after the restart");
            return;
        }
    }
    stall.report(state);
    state.counters["bytes"] = double(QFileInfo(device->folder.filePath(QStringLiteral("app.sab"))).size());
    // Averaged over the iterations, with requests and replies of one backup and one restore taken
    // together.
    state.counters["datagrams"] = double(datagrams) / double(state.iterations());
}
// Much of a round is spent waiting for the other side, which CPU time would not show.
BENCHMARK(BM_BackupAndRestore)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir appFolder;
    // The application folder starts out empty. The samples are not affected, as SampleData is
    // built from ZEL_APP_DIR directly.
    setAppDirForTesting(appFolder.path());
    QSettings settings;
    // Set before runBenchmarks, because the first session is opened only when BM_BackupAndRestore
    // creates its Device.
    settings.setValue(QStringLiteral("Communication/Sox/receiveTimeOut"), 5000);
    Logging::Logger::instance().setLoggingLevel(Logging::ErrorLevel);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The status is kept so that the folder setting can be taken back before appFolder is removed
    // on return.
    const int status = runBenchmarks();
    setAppDirForTesting(QString());
    return status;
}
