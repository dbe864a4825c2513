// Simvex: the simulated controller. Serves DASP and SOX on 127.0.0.1 with the
// application of a .sax file and the kit manifests of a Sedona data folder.

#include "sox_server.h"

#include "logger.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// SIGTERM and SIGINT are passed to the event loop through a socket pair, so
// that the server closes its sessions (each client gets a CLOSE) before the
// program ends.
int signalSockets[2] = {-1, -1};

// Only async-signal-safe calls such as write are allowed in a signal handler, so it just puts one
// byte into the pair and leaves the rest to the event loop. A failed write is ignored, because
// nothing could be reported from here.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalSockets[0], &byte, 1);
}

// Returns false when a handler could not be installed; a signal without its handler keeps the
// default action and ends the program at once. The pair and its notifier are made before the
// handlers, since a signal arriving earlier would write to descriptor -1.
bool quitOnStopSignals(QCoreApplication* app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0)
        return false;
    auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [notifier] {
        // The byte is never read, so the socket stays readable; while enabled, the notifier would
        // fire again at each turn of the loop.
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls that the signal interrupts resume where they can, instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Simvex"));
    const QDir home(QCoreApplication::applicationDirPath());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Sedona controller on 127.0.0.1"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("UDP port (default 1876, or SIMVEX_PORT)."),
                                  QStringLiteral("port"));
    QCommandLineOption appOption(QStringLiteral("app"), QStringLiteral("Application file (default app.sax beside the program)."),
                                 QStringLiteral("file"));
    QCommandLineOption dataOption(QStringLiteral("data"),
                                  QStringLiteral("Sedona data folder (default ../sedona beside the program)."),
                                  QStringLiteral("folder"));
    QCommandLineOption dirOption(QStringLiteral("dir"),
                                 QStringLiteral("Folder of the controller files (default: the program's folder)."),
                                 QStringLiteral("folder"));
    QCommandLineOption noXOption(QStringLiteral("no-x"), QStringLiteral("Refuse the extended version request."));
    QCommandLineOption digestOption(QStringLiteral("digest"), QStringLiteral("Digest algorithm named in CHALLENGE."),
                                    QStringLiteral("name"));
    parser.addOptions({portOption, appOption, dataOption, dirOption, noXOption, digestOption});
    parser.addPositionalArgument(QStringLiteral("language"), QStringLiteral("zh-CN or en-US (accepted, not used)."));
    // Ends the program by itself on --help or an unknown option, so the code below sees only
    // options that are defined above.
    parser.process(app);

    quint16 port = 1876;
    // The option wins over the environment variable; when both are empty, the default stays.
    const QString portText = parser.isSet(portOption) ? parser.value(portOption) : qEnvironmentVariable("SIMVEX_PORT");
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint value = portText.toUInt(&ok);
        // Without the range check the cast below would cut the number: 70000 would become port
        // 4464. Text that is no number, or a negative one, already clears ok.
        if (!ok || value > 65535) {
            std::fprintf(stderr, "Simvex: invalid port %s\n", qPrintable(portText));
            return 2;
        }
        port = quint16(value);
    }
    const QString folder = parser.isSet(dirOption) ? parser.value(dirOption) : home.absolutePath();
    // With --dir alone, app.sax is taken from that folder, while the default data folder stays
    // relative to the program.
    const QString saxPath = parser.isSet(appOption) ? parser.value(appOption) : QDir(folder).filePath(QStringLiteral("app.sax"));
    const QString dataDir = parser.isSet(dataOption) ? parser.value(dataOption) : home.filePath(QStringLiteral("../sedona"));

    SoxServer server{QDir(folder), QDir(QFileInfo(dataDir).absoluteFilePath())};
    SoxServer::Options options;
    options.extendedVersion = !parser.isSet(noXOption);
    server.setOptions(options);
    if (parser.isSet(digestOption)) {
        // The options are set as a whole, so the current ones are copied and one field is changed;
        // the others keep their values.
        DaspServer::Options dasp = server.dasp()->options();
        dasp.digestAlgorithm = parser.value(digestOption);
        server.dasp()->setOptions(dasp);
    }
    // The port is taken first: a start that can not serve changes no file
    // in the controller's folder.
    QString error;
    if (!server.dasp()->listen(port, &error)) {
        std::fprintf(stderr, "Simvex: can not listen on 127.0.0.1:%u: %s\n", unsigned(port), qPrintable(error));
        return 1;
    }
    if (!server.loadApp(saxPath, &error)) {
        std::fprintf(stderr, "Simvex: %s\n", qPrintable(error));
        return 1;
    }
    if (!server.listen(port)) {
        std::fprintf(stderr, "Simvex: can not serve the application on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    if (!quitOnStopSignals(&app))
        std::fprintf(stderr, "Simvex: SIGTERM and SIGINT will end the program without closing its sessions\n");
    // The port is asked of the server, not taken from the option, because port 0 leaves the choice
    // to the system.
    std::printf("Simvex listening on 127.0.0.1:%u\n", unsigned(server.port()));
    // Output into a pipe is held in a buffer, so a program waiting for this line would not see it
    // without the flush.
    std::fflush(stdout);
    const int code = app.exec();
    // The server's end sends each open session its CLOSE.
    server.dasp()->close();
    return code;
}
