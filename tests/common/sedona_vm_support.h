#pragma once

// The real Sedona Framework of the shared fixtures ("sedona-framework"): its
// compiler in a copy of its data folder, and its VM serving a small
// application on a loopback port of the test's own. A test program starts
// one VM for all its cases and skips, saying why, when the fixture is absent
// or cannot run here.

#include "dasp_message.h"
#include "reference_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace SedonaVm {

inline QString frameworkDir()
{
    return SedonaReference::fixtureDir(QStringLiteral("sedona-framework"));
}

inline QString fixtureHome()
{
    const QString dir = frameworkDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("home"));
}

inline QString fixtureVm()
{
    const QString dir = frameworkDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("vm"));
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Copies a folder tree; the copies are writable by the owner whatever the
// source's permissions (the fixture is read-only).
inline bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) {
            if (!QDir().mkpath(target))
                return false;
            continue;
        }
        if (!QFile::copy(source, target))
            return false;
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
        if (info.permissions() & QFile::ExeOwner)
            perms |= QFile::ExeOwner;
        QFile::setPermissions(target, perms);
    }
    return true;
}

// The result of one compiler run.
struct Run
{
    int exitCode = -1;
    QString output;
    bool ok() const { return exitCode == 0 && output.contains(QLatin1String("*** Success! ***")); }
};

// Runs the compiler of a data folder with one argument and waits for it.
inline Run runCompiler(const QString& home, const QString& argument, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QDir(home).filePath(QStringLiteral("bin/sedonac")), {argument});
    Run run;
    if (!process.waitForStarted(timeoutMs) || !process.waitForFinished(timeoutMs)) {
        run.output = process.errorString();
        process.kill();
        process.waitForFinished(1000);
        return run;
    }
    run.output = QString::fromLocal8Bit(process.readAll());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// Why the real compiler cannot run here, or an empty text when it can.
inline QString compilerUnavailable()
{
    if (frameworkDir().isEmpty())
        return QStringLiteral("the sedona-framework fixture is absent");
    if (QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty())
        return QStringLiteral("no Java runtime on PATH for the real Sedona compiler");
    return QString();
}

// A writable copy of the fixture's data folder (compiler, kits, manifests,
// platforms), so that kits can be built into it.
class Home
{
public:
    Home()
    {
        m_ok = !fixtureHome().isEmpty() && copyTree(fixtureHome(), path());
    }
    bool ok() const { return m_ok; }
    QString path() const { return m_dir.filePath(QStringLiteral("home")); }
    Run compile(const QString& argument) const { return runCompiler(path(), argument); }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// Sends a DASP hello to the port and waits for any answer; a challenge is
// answered with a close so that no half-open session is left behind.
inline bool answersHello(quint16 port, int timeoutMs)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0))
        return false;
    DaspMessage hello(Dasp::NoSessionId, 0, Dasp::Hello);
    hello.addHeader(Dasp::RemoteId, 0x1234);
    hello.addHeader(Dasp::Version, Dasp::ProtocolVersion);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        socket.writeDatagram(hello.encode(), QHostAddress::LocalHost, port);
        if (socket.waitForReadyRead(100)) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            DaspMessage answer;
            if (datagram.isValid() && answer.decode(datagram.data())) {
                if (answer.msgType() == Dasp::Challenge) {
                    const quint16 session = answer.hasHeader(Dasp::RemoteId)
                        ? quint16(answer.header(Dasp::RemoteId).toUInt())
                        : answer.sessionId();
                    DaspMessage close(session, Dasp::NoSequenceNumber, Dasp::Close);
                    socket.writeDatagram(close.encode(), QHostAddress::LocalHost, port);
                }
                return true;
            }
        }
    }
    return false;
}

// A free loopback UDP port for a VM, other than the default one (1876),
// that no other program takes while this one runs, not even while the VM is
// stopped and started again on it: it lies below the ports the system hands
// out on request (to Simvex, to every session's socket), and a lock file
// held as long as this program runs keeps it from the other test programs.
inline quint16 freeUdpPort()
{
    int low = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int first = range.readAll().simplified().split(' ').value(0).toInt(&ok);
        if (ok && first > 2048)
            low = first;
    }
    const int from = qMax(1025, low - 10000);
    const QString locks = QStringLiteral("/tmp/zel-test-vm-ports");
    QDir().mkpath(locks);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const quint16 port = quint16(from + int(QRandomGenerator::global()->bounded(low - from)));
        if (port == 1876)
            continue;
        const QByteArray lock = QFile::encodeName(QStringLiteral("%1/%2").arg(locks).arg(port));
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        QUdpSocket socket;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && socket.bind(QHostAddress::LocalHost, port)) {
            // Held until the program ends.
            return port;
        }
        ::close(fd);
    }
    return 0;
}

// Whether the process holds the UDP port: another program's VM may have
// taken a port that this one was to have, and then answers in its place.
inline bool holdsUdpPort(qint64 pid, quint16 port)
{
    QSet<QByteArray> sockets;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd()) {
            // sl local_address rem_address st queues timer retransmits uid timeout inode ...
            const QList<QByteArray> columns = file.readLine().simplified().split(' ');
            if (columns.size() < 10)
                continue;
            const QByteArray& local = columns.at(1);
            bool ok = false;
            if (local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16) == port && ok)
                sockets.insert("socket:[" + columns.at(9) + "]");
        }
    }
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t length = ::readlink(qPrintable(fds.filePath(fd)), target, sizeof target - 1);
        if (length > 0 && sockets.contains(QByteArray(target, int(length))))
            return true;
    }
    return false;
}

// How the VM is started in platform mode. svm-run runs it under qemu-i386
// unless the VM answers its "--version", which the VM does not know, so it
// always emulates; where the 32-bit VM runs itself (it answers "--ver"), it
// is started directly, as svm-run means to, else through svm-run.
inline QStringList vmCommand()
{
    static const QStringList command = [] {
        const QString svm = QDir(fixtureVm()).filePath(QStringLiteral("svm"));
        QProcess probe;
        probe.start(svm, {QStringLiteral("--ver")});
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0
            && probe.readAll().contains("Sedona VM"))
            return QStringList{svm, QStringLiteral("--plat")};
        probe.kill();
        probe.waitForFinished(1000);
        return QStringList{QDir(fixtureVm()).filePath(QStringLiteral("svm-run"))};
    }();
    return command;
}

// The fixture's VM running the fixture's application, compiled for a port
// of its own, in a temporary folder. Stopped (by its process id: SIGTERM,
// then kill after a bounded wait) when it goes.
class Vm
{
public:
    ~Vm() { stop(); }

    // Compiles and starts the application; the error text says why not.
    bool start(const Home& home, QString* error)
    {
        const QString vm = fixtureVm();
        if (vm.isEmpty()) {
            *error = QStringLiteral("the sedona-framework fixture is absent");
            return false;
        }
        const QByteArray sax = readFile(QDir(vm).filePath(QStringLiteral("app.sax")));
        const QByteArray portProp = "<prop name=\"port\" val=\"1876\"/>";
        if (sax.count(portProp) != 1) {
            *error = QStringLiteral("the fixture's app.sax has no single SoxService port 1876");
            return false;
        }
        return start(
            [&](quint16 port, const QDir& folder, QString* why) {
                QByteArray mine = sax;
                mine.replace(portProp, QStringLiteral("<prop name=\"port\" val=\"%1\"/>").arg(port).toUtf8());
                if (!writeFile(folder.filePath(QStringLiteral("app.sax")), mine)) {
                    *why = QStringLiteral("cannot write the VM's folder ") + folder.path();
                    return false;
                }
                const Run run = runCompiler(home.path(), folder.filePath(QStringLiteral("app.sax")));
                if (!run.ok() || !QFileInfo::exists(folder.filePath(QStringLiteral("app.sab")))) {
                    *why = QStringLiteral("the real compiler did not compile the VM's app.sax: ") + run.output;
                    return false;
                }
                return true;
            },
            error);
    }

    // Starts the VM on an application of the caller's: `prepare` puts app.sab
    // (with its SOX service on the given port) into the folder, or says why
    // it cannot. The fixture's kits.scode goes beside it.
    bool start(const std::function<bool(quint16 port, const QDir& folder, QString* error)>& prepare,
               QString* error)
    {
        const QString vm = fixtureVm();
        if (vm.isEmpty()) {
            *error = QStringLiteral("the sedona-framework fixture is absent");
            return false;
        }
        // A port picked free may be taken by the time the VM binds it: a
        // few attempts.
        for (int attempt = 0; attempt < 3; ++attempt) {
            stop();
            m_port = freeUdpPort();
            QFile::remove(folder().filePath(QStringLiteral("app.sab")));
            QFile::remove(folder().filePath(QStringLiteral("kits.scode")));
            if (!QFile::copy(QDir(vm).filePath(QStringLiteral("kits.scode")),
                             folder().filePath(QStringLiteral("kits.scode")))) {
                *error = QStringLiteral("cannot write the VM's folder ") + folder().path();
                return false;
            }
            QFile::setPermissions(folder().filePath(QStringLiteral("kits.scode")),
                                  QFile::ReadOwner | QFile::WriteOwner);
            if (!prepare(m_port, folder(), error))
                return false;
            if (launch(error))
                return true;
        }
        return false;
    }

    // Starts svm-run again in the same folder with the application there
    // (after the VM ended, for example on a restart request).
    bool launch(QString* error)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setWorkingDirectory(folder().path());
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // The VM goes with the test program, however that ends.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_ended.clear();
        // How it ended, for the failure messages of the rows after.
        QObject::connect(m_process.get(), &QProcess::finished, m_process.get(),
                         [this](int code, QProcess::ExitStatus status) {
                             m_ended = status == QProcess::NormalExit
                                           ? QStringLiteral("the VM (process %1) ended with exit code %2")
                                                 .arg(m_pid)
                                                 .arg(code)
                                           : QStringLiteral("the VM (process %1) ended by a signal (it crashed or "
                                                            "was killed)")
                                                 .arg(m_pid);
                         });
        const QStringList command = vmCommand();
        m_process->start(command.first(), command.mid(1));
        if (!m_process->waitForStarted(5000)) {
            *error = QStringLiteral("svm-run did not start: ") + m_process->errorString();
            m_process.reset();
            return false;
        }
        m_pid = m_process->processId();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            if (m_process->state() == QProcess::NotRunning)
                break;
            if (answersHello(m_port, 200)) {
                if (holdsUdpPort(m_process->processId(), m_port))
                    return true;
                // Another program's VM answered on the port: this one could
                // not have it.
                *error = QStringLiteral("the port %1 is held by another program's VM").arg(m_port);
                stop();
                return false;
            }
        }
        m_process->waitForFinished(200);
        *error = QStringLiteral("the Sedona VM did not answer a DASP hello on port %1 (libc6-i386 and qemu-user "
                                "installed?): %2")
                     .arg(m_port)
                     .arg(output());
        stop();
        return false;
    }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    // Empty while the VM runs; else how it ended and the end of what it
    // printed, which is where a VM that stopped says why.
    QString whyNotRunning()
    {
        if (isRunning())
            return QString();
        const QString ended = m_ended.isEmpty() ? QStringLiteral("the VM is not started") : m_ended;
        return ended + QStringLiteral("; its last output: ") + output().right(700);
    }
    qint64 processId() const { return m_process ? m_process->processId() : 0; }

    void stop()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(3000)) {
                m_process->kill();
                m_process->waitForFinished(3000);
            }
            m_ended = QStringLiteral("the VM was stopped by the test");
        }
        m_output += QString::fromLocal8Bit(m_process->readAll());
        m_process.reset();
    }

    quint16 port() const { return m_port; }
    QDir folder() const { return QDir(m_dir.path()); }
    // What the VM printed so far.
    QString output()
    {
        if (m_process)
            m_output += QString::fromLocal8Bit(m_process->readAll());
        return m_output;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_output;
    QString m_ended;
    qint64 m_pid = 0;
};

// A compiler data folder and a running VM for one test program; skipReason
// is empty when both are there.
struct Framework
{
    Framework(bool withVm = true)
    {
        skipReason = compilerUnavailable();
        if (!skipReason.isEmpty())
            return;
        home = std::make_unique<Home>();
        if (!home->ok()) {
            skipReason = QStringLiteral("cannot copy the fixture's data folder");
            return;
        }
        const Run version = home->compile(QStringLiteral("-ver"));
        if (!version.output.contains(QLatin1String("Sedona Compiler"))) {
            skipReason = QStringLiteral("the real Sedona compiler does not run: ") + version.output;
            return;
        }
        if (!withVm)
            return;
        vm = std::make_unique<Vm>();
        if (!vm->start(*home, &skipReason))
            vm.reset();
    }

    QString skipReason;
    std::unique_ptr<Home> home;
    std::unique_ptr<Vm> vm;
};

// The text of the VM's saved application (its app.sab converted by the real
// compiler), for checking what reached the VM independently of the SOX
// reading under test. Empty when the conversion fails.
inline QString savedApplication(const Home& home, Vm& vm, QString* error = nullptr)
{
    QTemporaryDir dir;
    const QString sab = QDir(dir.path()).filePath(QStringLiteral("saved.sab"));
    if (!QFile::copy(vm.folder().filePath(QStringLiteral("app.sab")), sab))
        return QString();
    const Run run = home.compile(sab);
    if (!run.ok()) {
        if (error)
            *error = run.output;
        return QString();
    }
    return QString::fromUtf8(readFile(QDir(dir.path()).filePath(QStringLiteral("saved.sax"))));
}

} // namespace SedonaVm
