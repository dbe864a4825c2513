// Graphics deployment to a local FTP server, with the project's controller
// scripts answering the device check and the post-deployment call: a changed
// deployment of 2,000 files of which 5 % changed, and a full deployment of
// 50 MB. Reports bytes sent, the FTP commands of each run and the longest
// stall of the event loop.

#include "deploy_test_support.h"
#include "file_utils.h"
#include "ftp_deployer.h"

#include "bench_event_loop.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <QApplication>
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

    Site(int files, qint64 fileSize)
    {
        setCredentialStore(std::make_unique<MemoryCredentialStore>());
        copyPath(QStringLiteral(ZEL_SOURCE_DIR "/app/grweb"), app.path());
        QDir().mkpath(root.filePath("ftp/public/sdcard"));
        ftp = std::make_unique<FtpTestServer>(root.filePath("ftp"));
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

} // namespace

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
