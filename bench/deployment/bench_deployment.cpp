// Graphics deployment to a local FTP server, with the project's controller
// scripts answering the device check and the post-deployment call: a changed
// deployment of 2,000 files of which 5 % changed, a full deployment of
// 50 MB, and a deployment of one large page whose server stops answering
// (before the data, in the middle of the page, after its last byte) and is
// cancelled there. Reports bytes sent, the FTP commands of each run and the
// longest stall of the event loop.

#include "deploy_test_support.h"
#include "file_utils.h"
#include "ftp_deployer.h"

#include "bench_event_loop.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

bool smoke()
{
    return qEnvironmentVariableIsSet("ZEL_BENCH_SMOKE");
}

struct Site
{
    TestAppDir app;
    QTemporaryDir root;
    std::unique_ptr<FtpTestServer> ftp;
    std::unique_ptr<PhpTestServer> php;
    std::unique_ptr<GraphicsUploadDialog> login;
    std::unique_ptr<FtpDeployer> deployer;
    std::unique_ptr<DialogAnswerer> answerer;
    QStringList pages;

    // `serverOptions`: more options of the FTP server (its stop).
    Site(int files, qint64 fileSize, const QStringList& serverOptions = QStringList())
    {
        setCredentialStore(std::make_unique<MemoryCredentialStore>());
        copyPath(QStringLiteral(ZEL_SOURCE_DIR "/app/grweb"), app.path());
        QDir().mkpath(root.filePath("ftp/public/sdcard"));
        ftp = std::make_unique<FtpTestServer>(root.filePath("ftp"), QString(), QStringLiteral("secret"), QString(),
                                              QString(), serverOptions);
        php = std::make_unique<PhpTestServer>(root.filePath("ftp/public"), root.filePath("requests.log"));
        writeHostEntry(ftp->port(), php->port());
        const QString folder = graphicsDir(kHostPath).absolutePath();
        // Pages the deployment reads as pages, of the size asked for.
        const QByteArray head = "<grDoc><canvas x=\"0\" y=\"0\" width=\"800\" height=\"600\"/><!--";
        const QByteArray tail = "--></grDoc>";
        const QByteArray content = head + QByteArray(qMax(0, int(fileSize) - head.size() - tail.size()), 'g') + tail;
        for (int i = 0; i < files; ++i) {
            pages << QStringLiteral("%1/dir%2/page%3.gr").arg(folder).arg(i % 20).arg(i);
            writeFile(pages.last(), content);
        }
        login = std::make_unique<GraphicsUploadDialog>(kHostPath, QStringLiteral("Graphics Ftp"));
        deployer = std::make_unique<FtpDeployer>(login.get());
        answerer = std::make_unique<DialogAnswerer>();
    }
    ~Site()
    {
        deployer.reset();
        setCredentialStore(nullptr);
    }

    bool deploy(bool full)
    {
        QSignalSpy done(deployer.get(), qOverload<QString>(&FtpWorkBase::ftpWorkDone));
        if (!deployer->deploy(kHostPath, full))
            return false;
        return done.wait(600000) && done.first().first().toString().isEmpty();
    }
};

void touch(const QString& path, const QDateTime& when)
{
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.setFileTime(when, QFileDevice::FileModificationTime);
}

void BM_ChangedDeployment(benchmark::State& state)
{
    const int files = smoke() ? 100 : 2000;
    Site site(files, 1024);
    if (!site.deploy(true)) {
        state.SkipWithError("first deployment failed");
        return;
    }
    const int changed = files / 20;
    qint64 bytes = 0;
    int commands = 0;
    int round = 0;
    StallMeter stall;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        // Everything older than the last deployment, then 5 % changed since.
        const QDateTime now = QDateTime::currentDateTime();
        for (const QString& page : std::as_const(site.pages))
            touch(page, now.addSecs(-3600));
        for (int i = 0; i < changed; ++i)
            touch(site.pages.at((i * 20 + round) % files), now.addSecs(2));
        const int before = site.deployer->ftp()->commandsSent();
        state.ResumeTiming();
        stall.start();
        if (!site.deploy(false)) {
            state.SkipWithError("changed deployment failed");
            return;
        }
        stall.stop();
        state.PauseTiming();
        commands += site.deployer->ftp()->commandsSent() - before;
        bytes += qint64(changed) * 1024;
        state.ResumeTiming();
    }
    state.counters["bytes"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
    state.counters["ftp_commands"] = benchmark::Counter(double(commands), benchmark::Counter::kAvgIterations);
    state.counters["files"] = files;
    stall.report(state);
}

void BM_FullDeployment(benchmark::State& state)
{
    const qint64 total = smoke() ? 2 * 1024 * 1024 : 50 * 1024 * 1024;
    const int files = 50;
    Site site(files, total / files);
    qint64 bytes = 0;
    int commands = 0;
    StallMeter stall;
    for (auto _ : state) {
        const int before = site.deployer->ftp()->commandsSent();
        stall.start();
        if (!site.deploy(true)) {
            state.SkipWithError("full deployment failed");
            return;
        }
        stall.stop();
        commands += site.deployer->ftp()->commandsSent() - before;
        bytes += total;
    }
    state.counters["bytes"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
    state.counters["ftp_commands"] = benchmark::Counter(double(commands), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(bytes);
    stall.report(state);
}

// The server stops itself at one phase of the upload of a page of 8.5 MB
// (0: on its STOR, before the data; 1: half the page stored; 2: the last
// byte stored, before its final answer), and the user cancels there. The
// stall is measured from the deployment's start to the end of its report.
void BM_CancelStoppedUpload(benchmark::State& state)
{
    const qint64 size = smoke() ? 3 * 1024 * 1024 : qint64(8.5 * 1024 * 1024);
    const QString phases[] = {QStringLiteral("stor"), QStringLiteral("data:%1").arg(size / 2), QStringLiteral("close")};
    const QString stopAt = phases[state.range(0)];
    StallMeter stall;
    double cancelMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Site site(1, size, {"--stop-file", "_uploading_page0.gr", "--stop-at", stopAt});
        QSignalSpy done(site.deployer.get(), qOverload<QString>(&FtpWorkBase::ftpWorkDone));
        state.ResumeTiming();
        stall.start();
        if (!site.deployer->deploy(kHostPath, true)
            || !runUntil([&] { return stall.uncounted([&] { return site.ftp->isStopped() || !done.isEmpty(); }); })
            || !done.isEmpty()) {
            state.SkipWithError("the server did not stop during the upload");
            return;
        }
        // The progress dialog's Cancel.
        QElapsedTimer clock;
        clock.start();
        site.deployer->abort();
        const bool ended = runUntil([&] { return !done.isEmpty(); });
        cancelMs = std::max(cancelMs, double(clock.nsecsElapsed()) / 1e6);
        stall.stop();
        state.PauseTiming();
        site.ftp->resume();
        const bool cleaned = runUntil([&] { return site.deployer->ftp()->leftovers().isEmpty(); });
        state.ResumeTiming();
        if (!ended || !cleaned) {
            state.SkipWithError(ended ? "the file cut short was not deleted" : "the cancel did not end the job");
            return;
        }
    }
    state.counters["cancel_to_report_ms"] = cancelMs;
    stall.report(state);
}

} // namespace

BENCHMARK(BM_CancelStoppedUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->DenseRange(0, 2);
BENCHMARK(BM_ChangedDeployment)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullDeployment)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    Logging::Logger::instance().setLoggingLevel(Logging::WarnLevel);
    benchmark::Initialize(&argc, argv);
    return runBenchmarks();
}
