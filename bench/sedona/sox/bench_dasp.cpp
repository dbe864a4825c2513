// One DASP session on loopback, the tool's client and the simulated
// controller's server in one process: payload throughput with the CPU time
// per datagram, and the time of 1,000 request/response round trips.
#include "dasp_connection.h"
#include "dasp_server.h"
#include "dasp_session.h"
#include "logger.h"
#include "bench_event_loop.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <ctime>
#include <functional>
#include <memory>

namespace {

struct Loopback
{
    Loopback()
    {
        server.setCredentialLookup([](const QString& user) {
            return user == QLatin1String("bench") ? DaspServer::credentialOf(user, QStringLiteral("pw")) : QByteArray();
        });
        QObject::connect(&server, &DaspServer::payloadReceived, [this](quint16 id, const QByteArray& payload) {
            ++serverReceived;
            if (echo)
                server.postPayload(id, payload);
        });
        // Port 0 lets the system pick a free port, so the connection can only be made after this
        // call, once server.port() is known.
        server.listen(0);
        connection = std::make_unique<DaspConnection>(QHostAddress::LocalHost, server.port());
        session = connection->session(connection->newSession(QStringLiteral("bench"), QStringLiteral("pw")));
        // Both signals are connected ahead of start(), so that an id change or a datagram during
        // the opening is not missed.
        QObject::connect(session, &DaspSession::sessionIdChanged, connection.get(), &DaspConnection::changeSessionId);
        QObject::connect(session, &DaspSession::newDatagramReceived, [this](const QByteArray&) { ++clientReceived; });
        session->start();
        ready = runUntil([this] { return session->isReady(); }, 20000, 50);
    }


    DaspServer server;
    std::unique_ptr<DaspConnection> connection;
    DaspSession* session = nullptr;
    bool ready = false;
    bool echo = false;
    qint64 serverReceived = 0;
    qint64 clientReceived = 0;
};

// One session serves both benchmarks, so its counters keep growing and each wait uses a target
// relative to the current value. It is made on first use, when main() already has its application
// object, and is not deleted.
Loopback* loopback()
{
    static Loopback* instance = new Loopback;
    return instance;
}

// Counts all threads of the process, so client and server together; 2 s and 500000000 ns give 2.5.
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_PayloadThroughput(benchmark::State& state)
{
    Loopback* lb = loopback();
    if (!lb->ready) {
        state.SkipWithError("session not ready");
        return;
    }
    // Set here and not assumed, since the round trips leave it true when they stop on a missing
    // reply.
    lb->echo = false;
    const int perIteration = int(state.range(0));
    const QByteArray payload(int(state.range(1)), 'p');
    qint64 datagrams = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        // Taken before posting: with 400 payloads already received and 200 to send, the wait ends
        // at 600.
        const qint64 target = lb->serverReceived + perIteration;
        for (int i = 0; i < perIteration; ++i)
            lb->session->postDatagram(payload);
        if (!runUntil([&] { return lb->serverReceived >= target; }, 20000, 50)) {
            state.SkipWithError("payloads did not arrive");
            return;
        }
        cpu += processCpuSeconds() - cpuStart;
        datagrams += perIteration;
    }
    state.SetItemsProcessed(datagrams);
    state.SetBytesProcessed(datagrams * payload.size());
    // Seconds become microseconds: 0.01 s over 200 datagrams gives 50. Without datagrams the
    // division is skipped.
    state.counters["cpu_us_per_datagram"] = datagrams ? cpu * 1e6 / double(datagrams) : 0.0;
}
BENCHMARK(BM_PayloadThroughput)->Args({200, 64})->Args({200, 480})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RoundTrips1000(benchmark::State& state)
{
    Loopback* lb = loopback();
    if (!lb->ready) {
        state.SkipWithError("session not ready");
        return;
    }
    lb->echo = true;
    // Nine bytes: the hex escape ends at the second r, which is no hex digit. A word starting with
    // a to f would be drawn into the escape.
    const QByteArray request("r\x01request");
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // Only one request is under way at a time, so the result is a latency and not a
            // throughput.
            const qint64 target = lb->clientReceived + 1;
            lb->session->postDatagram(request);
            if (!runUntil([&] { return lb->clientReceived >= target; }, 20000, 50)) {
                state.SkipWithError("no reply");
                return;
            }
        }
    }
    lb->echo = false;
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RoundTrips1000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QCoreApplication::setOrganizationName(QStringLiteral("ZelBench"));
    QCoreApplication::setApplicationName(QStringLiteral("dasp"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Has to come before the first QSettings is created: user settings in the default format then
    // go to the temporary folder, and the run leaves the real ones alone.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarks();
}
