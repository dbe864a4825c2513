// Reading a real Sedona VM whole: the fixture's VM (sedona-framework) serves
// two applications of about 300 components made by
// scripts/make-realvm-bench-app.py, one whose values all change every scan
// ("live") and one where only one zone does ("quiet"), and two clients read
// each whole in the same run: ours (a device proxy opening a session, then
// the staged read of tree, links, configuration and runtime values that the
// wire sheet asks for before it works on a whole subtree) and the
// framework's own Java SOX client (sedona.jar, driven by RealVmRead.java).
// Each reports the time per component; ours also the DASP datagrams it sent
// and sent again and where its time went (own CPU against waiting for the
// VM). Another row reads the tree of every component anew, as the
// whole-application load does after an open beside the saved application,
// with the longest stall of the event loop while it runs. A third row opens one zone as the wire sheet does (the folder and its
// blocks subscribed) and counts the change events the VM sends while it is
// open and after it is closed.
//
// The VM takes requests in its scan loop: after running the application it
// works through what has arrived and then sleeps until the next scan (50 ms),
// and it keeps at most 8 replies unacknowledged (a request that comes while
// 8 are open is dropped unanswered). A client that keeps 8 requests in
// flight and acknowledges each reply with its next request gets 8 answers
// per scan at worst, and more while each next request reaches the VM before
// it goes to sleep: the figure depends on how quickly the client answers.
//
// A controller is a device of its own: each VM runs on a processor of its
// own (the last one this program may use), and this program on the others,
// so that the two do not take turns on one processor as a client and a
// controller never do. With a single processor nothing is pinned.
//
// Skips with exit code 77, saying why, where the fixture cannot run (no
// fixture, no Java, no python3, or a VM that does not start).
#include "dasp_connection.h"
#include "dasp_session.h"
#include "device_fresh_read.h"
#include "sedona_proxy.h"

#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "sedona_vm_support.h"

#include "bench_event_loop.h"
#include "bench_run.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString SourceDir = QStringLiteral(ZEL_SOURCE_DIR);

bool smokeRun()
{
    return qEnvironmentVariableIsSet("ZEL_BENCH_SMOKE");
}

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& tv) { return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One application served by its own VM.
struct Application
{
    const char* name; // "live" or "quiet"
    bool quiet;
    std::unique_ptr<SedonaVm::Vm> vm;
    int components = 0; // as the script made them
    // The last figure of our client, for the Java client's comparison.
    double oursMsPerComponent = 0;
};

// The compiler's data folder and the applications.
struct RealVm
{
    std::unique_ptr<SedonaVm::Framework> framework;
    QString skipReason;
    Application apps[2] = {{"live", false, nullptr}, {"quiet", true, nullptr}};
};

RealVm* g_vm = nullptr;

// Puts every thread of the process on the processor.
void pinProcess(qint64 pid, int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sched_setaffinity(pid_t(task.toInt()), sizeof(set), &set);
}

// The VMs get the last processor this program may use, this program the
// others; false when there is only one.
bool pinApart(const std::vector<qint64>& vmPids)
{
    cpu_set_t mine;
    if (sched_getaffinity(0, sizeof(mine), &mine) != 0 || CPU_COUNT(&mine) < 2)
        return false;
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mine))
            last = cpu;
    for (qint64 pid : vmPids)
        pinProcess(pid, last);
    CPU_CLR(last, &mine);
    sched_setaffinity(0, sizeof(mine), &mine);
    return true;
}

// Runs the event loop until the condition holds, as the program's own loop
// runs: it sleeps in the system between events, so that a reply from the VM
// wakes it at once. (QCoreApplication::processEvents with a time limit never
// waits for events: a loop made of it spins, and on a busy machine the
// scheduler then wakes it late for each reply.) False once the time-out
// passes.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(2);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    if (!done())
        loop.exec();
    return done();
}

// Writes the application for the port into the folder and compiles it.
bool makeApplication(const QString& home, int components, bool quiet, quint16 port, const QDir& folder,
                     int* made, QString* error)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList arguments{QDir(SourceDir).filePath(QStringLiteral("scripts/make-realvm-bench-app.py")),
                          folder.path(),
                          QStringLiteral("--port"),
                          QString::number(port),
                          QStringLiteral("--components"),
                          QString::number(components),
                          QStringLiteral("--home"),
                          home};
    if (quiet)
        arguments << QStringLiteral("--quiet");
    script.start(QStringLiteral("python3"), arguments);
    if (!script.waitForStarted(10000) || !script.waitForFinished(180000)) {
        *error = QStringLiteral("the application script did not run: ") + script.errorString();
        script.kill();
        script.waitForFinished(1000);
        return false;
    }
    const QString out = QString::fromLocal8Bit(script.readAllStandardOutput()).trimmed();
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        *error = QStringLiteral("the application script failed: ")
            + QString::fromLocal8Bit(script.readAllStandardError());
        return false;
    }
    *made = out.toInt();
    return *made > 0;
}

// Why the real VM cannot be read here, or an empty text once both
// applications run.
QString startVms(RealVm* vm)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        return QStringLiteral("no python3 on PATH for the application script");
    vm->framework = std::make_unique<SedonaVm::Framework>(false);
    if (!vm->framework->skipReason.isEmpty())
        return vm->framework->skipReason;
    const QString home = vm->framework->home->path();
    const int wanted = smokeRun() ? 30 : 300;
    std::vector<qint64> pids;
    for (Application& app : vm->apps) {
        auto realVm = std::make_unique<SedonaVm::Vm>();
        QString error;
        const bool started = realVm->start(
            [&](quint16 port, const QDir& folder, QString* why) {
                return makeApplication(home, wanted, app.quiet, port, folder, &app.components, why);
            },
            &error);
        if (!started)
            return error;
        pids.push_back(realVm->processId());
        app.vm = std::move(realVm);
    }
    if (!pinApart(pids))
        std::fprintf(stderr, "one processor: the VMs and this program share it\n");
    return QString();
}

// A session opened the way the program opens one, with the application
// component there; null (and the state skipped) when it does not open.
std::unique_ptr<SedonaProxy> openSession(benchmark::State& state, const Application& app)
{
    auto proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, app.vm->port(), QStringLiteral("bench"));
    proxy->start(QStringLiteral("admin"), QStringLiteral("pw"), QDir(g_vm->framework->home->path()));
    if (!waitUntil([&proxy] { return proxy->getData() && proxy->getData()->appComponent(); }, 60000)) {
        state.SkipWithError("the session did not open or the application component did not arrive");
        return nullptr;
    }
    return proxy;
}

void closeSession(std::unique_ptr<SedonaProxy> proxy)
{
    proxy->close();
    proxy.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Asks for the whole application in the staged form the wire sheet uses.
class WholeRead : public QObject
{
public:
    explicit WholeRead(IComponent* app) : m_app(app) {}
    void step()
    {
        if (m_app && m_app->loadDescendantData(AllSections, &WholeRead::step, this))
            done = true;
    }
    bool done = false;

private:
    QPointer<IComponent> m_app;
};

// Reads the whole application in the staged form; false (and the state
// skipped) when it was not read whole.
bool readWhole(benchmark::State& state, SedonaProxy& proxy)
{
    WholeRead read(proxy.getData()->appComponent());
    read.step();
    if (waitUntil([&read] { return read.done; }, 600000))
        return true;
    state.SkipWithError("the application was not read whole");
    return false;
}

// Whether every component of the application was read; otherwise the state
// is skipped, saying how many were.
bool wholeApplication(benchmark::State& state, const QString& what, int read, int components)
{
    if (read == components)
        return true;
    state.SkipWithError(
        QStringLiteral("%1 %2 components of %3").arg(what).arg(read).arg(components).toStdString().c_str());
    return false;
}

void BM_OursReadWhole(benchmark::State& state, Application* app)
{
    int components = 0;
    quint64 sent = 0, resent = 0, written = 0, received = 0;
    double cpuMs = 0, wallMs = 0;
    StallMeter stall;
    resetPeak();
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = processCpuMs();
        stall.start();
        std::unique_ptr<SedonaProxy> proxy = openSession(state, *app);
        if (!proxy)
            return;
        if (!readWhole(state, *proxy))
            return;
        stall.stop();
        wallMs += double(wall.nsecsElapsed()) / 1e6;
        cpuMs += processCpuMs() - cpu0;
        components = int(proxy->getData()->components().size());
        if (const DaspSession* session = proxy->connection()->session(proxy->sessionId())) {
            sent += session->sendWindow().sentCount();
            resent += session->sendWindow().resentCount();
            written += session->datagramsWritten();
            received += session->datagramsReceived();
        }
        if (!wholeApplication(state, QStringLiteral("read"), components, app->components))
            return;
        state.PauseTiming();
        closeSession(std::move(proxy));
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["components"] = components;
    state.counters["ms_per_component"] = wallMs / n / components;
    state.counters["datagrams_sent"] = double(sent) / n;
    state.counters["datagrams_resent"] = double(resent) / n;
    state.counters["datagrams_written"] = double(written) / n;
    state.counters["datagrams_received"] = double(received) / n;
    state.counters["cpu_ms"] = cpuMs / n;
    state.counters["waiting_ms"] = (wallMs - cpuMs) / n;
    app->oursMsPerComponent = wallMs / n / components;
    state.counters["peak_kB"] = peakKilobytes();
    stall.report(state);
}

// The tree of every component read anew from an open session, as the
// whole-application load reads it after an open.
void BM_OursReadTree(benchmark::State& state, Application* app)
{
    int components = 0;
    double wallMs = 0;
    StallMeter stall;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<SedonaProxy> proxy = openSession(state, *app);
        if (!proxy)
            return;
        state.ResumeTiming();
        QElapsedTimer wall;
        wall.start();
        stall.start();
        bool over = false;
        bool read = false;
        {
            DeviceFreshRead trees(proxy.get());
            trees.addTree(0);
            QObject::connect(&trees, &DeviceFreshRead::finished, [&] { over = read = true; });
            QObject::connect(&trees, &DeviceFreshRead::failed, [&] { over = true; });
            trees.start();
            waitUntil([&] { return stall.uncounted([&] { return over; }); }, 600000);
            components = trees.treesRead();
        }
        stall.stop();
        wallMs += double(wall.nsecsElapsed()) / 1e6;
        if (!read) {
            state.SkipWithError("the tree was not read");
            return;
        }
        if (!wholeApplication(state, QStringLiteral("read the tree of"), components, app->components))
            return;
        state.PauseTiming();
        closeSession(std::move(proxy));
        state.ResumeTiming();
    }
    state.counters["components"] = components;
    state.counters["read_ms"] = wallMs / double(state.iterations());
    stall.report(state);
}

// One zone open as the wire sheet opens it (the folder and its blocks
// subscribed to every section): the datagrams the VM sends per second while
// it is open, after the whole application was read, and once it is closed.
void BM_SheetEvents(benchmark::State& state, Application* app)
{
    const int windowMs = smokeRun() ? 500 : 3000;
    double open = 0, afterRead = 0, closed = 0;
    int blocks = 0;
    for (auto _ : state) {
        std::unique_ptr<SedonaProxy> proxy = openSession(state, *app);
        if (!proxy)
            return;
        if (!readWhole(state, *proxy))
            return;
        const DaspSession* session = proxy->connection()->session(proxy->sessionId());
        const auto perSecond = [&] {
            const quint64 before = session->datagramsReceived();
            waitUntil([] { return false; }, windowMs);
            return double(session->datagramsReceived() - before) * 1000.0 / windowMs;
        };
        afterRead = perSecond();
        IComponent* zone = proxy->getData()->componentByPath(QStringLiteral("/plant/z00"));
        if (!zone) {
            state.SkipWithError("the application has no /plant/z00");
            return;
        }
        blocks = int(zone->childComponents().size());
        zone->subscribe(AllSections, true);
        open = perSecond();
        zone->unsubscribe(AllSections, true);
        waitUntil([] { return false; }, 200); // the release reaches the VM
        closed = perSecond();
        state.PauseTiming();
        closeSession(std::move(proxy));
        state.ResumeTiming();
    }
    state.counters["blocks"] = blocks;
    state.counters["received_per_s_after_read"] = afterRead;
    state.counters["received_per_s_sheet_open"] = open;
    state.counters["received_per_s_sheet_closed"] = closed;
    state.counters["other_program"] = 1; // a rate, not a time this program takes
}

void BM_JavaReadWhole(benchmark::State& state, Application* app)
{
    SedonaVm::Vm* vm = app->vm.get();
    const QString home = g_vm->framework->home->path();
    const QString reader = QDir(SourceDir).filePath(QStringLiteral("bench/sedona/sox/RealVmRead.java"));
    const QRegularExpression line(QStringLiteral("^read components=(\\d+) ms=(\\d+)$"),
                                  QRegularExpression::MultilineOption);
    double readMs = 0, processMs = 0, cpuMs = 0;
    int components = 0;
    for (auto _ : state) {
        QProcess java;
        java.setProcessChannelMode(QProcess::MergedChannels);
        const double cpu0 = childrenCpuMs();
        QElapsedTimer wall;
        wall.start();
        java.start(QStringLiteral("java"),
                   {QStringLiteral("-Dsedona.home=") + home, QStringLiteral("-cp"),
                    QDir(home).filePath(QStringLiteral("lib/*")), reader, QStringLiteral("127.0.0.1"),
                    QString::number(vm->port()), QStringLiteral("admin"), QStringLiteral("pw")});
        if (!java.waitForStarted(30000) || !java.waitForFinished(900000)) {
            java.kill();
            java.waitForFinished(5000);
            state.SkipWithError("the Java client did not run to its end");
            return;
        }
        processMs += double(wall.nsecsElapsed()) / 1e6;
        cpuMs += childrenCpuMs() - cpu0;
        const QString output = QString::fromLocal8Bit(java.readAll());
        const QRegularExpressionMatch m = line.match(output);
        if (java.exitCode() != 0 || !m.hasMatch()) {
            state.SkipWithError(("the Java client failed: " + output.right(2000)).toStdString().c_str());
            return;
        }
        components = m.captured(1).toInt();
        const double ms = m.captured(2).toDouble();
        readMs += ms;
        state.SetIterationTime(ms / 1e3);
        if (components != app->components) {
            state.SkipWithError(QStringLiteral("the Java client read %1 components of %2")
                                    .arg(components)
                                    .arg(app->components)
                                    .toStdString()
                                    .c_str());
            return;
        }
    }
    const double n = double(state.iterations());
    const double msPerComponent = readMs / n / components;
    state.counters["components"] = components;
    state.counters["ms_per_component"] = msPerComponent;
    state.counters["process_ms"] = processMs / n;
    state.counters["process_cpu_ms"] = cpuMs / n;
    // The framework's client is a program of its own: no window of ours waits on it.
    state.counters["other_program"] = 1;
    if (app->oursMsPerComponent > 0)
        state.counters["times_ours"] = msPerComponent / app->oursMsPerComponent;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QCoreApplication::setOrganizationName(QStringLiteral("ZelBench"));
    QCoreApplication::setApplicationName(QStringLiteral("realvm"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    Logging::Logger::instance().setLoggingLevel(Logging::ErrorLevel);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    RealVm vm;
    g_vm = &vm;
    vm.skipReason = startVms(&vm);
    if (!vm.skipReason.isEmpty()) {
        // The fixture is not part of the project, and it needs Java and a
        // way to run a 32-bit program: 77 tells CTest the smoke run skipped.
        std::fprintf(stderr, "the real Sedona VM cannot run here: %s: skipped\n", qPrintable(vm.skipReason));
        return 77;
    }
    // Ours first, five times on the full run: the Java client compares
    // itself with ours. The smoke run with the tests reads small
    // applications, in one repetition.
    const int runs = smokeRun() ? 1 : 5;
    for (Application& app : vm.apps) {
        const std::string suffix = std::string("/") + app.name;
        smokeIterations(benchmark::RegisterBenchmark(("BM_OursReadWhole" + suffix).c_str(), BM_OursReadWhole, &app))
            ->Iterations(1)
            ->Repetitions(runs)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        smokeIterations(benchmark::RegisterBenchmark(("BM_OursReadTree" + suffix).c_str(), BM_OursReadTree, &app))
            ->Iterations(1)
            ->Repetitions(runs)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        smokeIterations(benchmark::RegisterBenchmark(("BM_JavaReadWhole" + suffix).c_str(), BM_JavaReadWhole, &app))
            ->Iterations(1)
            ->Repetitions(smokeRun() ? 1 : 2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        smokeIterations(benchmark::RegisterBenchmark(("BM_SheetEvents" + suffix).c_str(), BM_SheetEvents, &app))
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    const int status = runBenchmarks();
    for (Application& app : vm.apps)
        app.vm.reset();
    vm.framework.reset();
    return status;
}
