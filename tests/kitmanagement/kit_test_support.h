#pragma once

// Helpers of the kit-management tests: a device context, a stand-in Sedona
// compiler written into a temporary data folder, answers for the message
// boxes and file choosers, and the simulated controller on a free port.

#include "dasp_test_support.h"
#include "found_test_support.h"
#include "sedona_reference_support.h"

#include "kit_management_flow.h"

#include "file_utils.h"
#include "message_box.h"
#include "reporter.h"

#include "datagram_listeners.h"
#include "isedona_data.h"
#include "sax.h"
#include "sedona_proxy.h"
#include "simvex_app.h"
#include "slot.h"
#include "sox_commander.h"
#include "sox_server.h"

#include <QApplication>
#include <QDataStream>
#include <QDialog>
#include <QProcess>
#include <QTimer>
#include <QFile>
#include <QProgressDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace KitTest {

using DaspTest::waitUntil;

inline QString appDataFolder() { return QStringLiteral(ZEL_APP_DIR "/sedona"); }

inline bool writeBytes(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text the real compiler printed for one run of a fixture file (the
// command line and exit code lines removed).
inline QString compilerOutput(const QString& fixture, int run = 0)
{
    const QString text = QString::fromUtf8(
        readBytes(QDir(SedonaReference::referenceDir()).filePath(QStringLiteral("compiler-output/") + fixture)));
    const QStringList runs = text.split(QStringLiteral("\n$ "));
    if (run >= runs.size())
        return QString();
    QStringList lines = runs.at(run).split(QLatin1Char('\n'));
    lines.removeFirst();
    while (!lines.isEmpty() && (lines.last().isEmpty() || lines.last().startsWith(QLatin1String("[exit"))))
        lines.removeLast();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// A temporary data folder with a stand-in compiler in "bin". The script
// appends its arguments to "bin/calls.log" (one line per run, the arguments
// separated by "|"), prints "bin/out.txt" when it exists and then runs the
// body the test gives.
class StandInCompiler
{
public:
    StandInCompiler() { QDir(m_dir.path()).mkpath(QStringLiteral("bin")); }

    QDir binDir() const { return QDir(m_dir.filePath(QStringLiteral("bin"))); }
    QString dataFolder() const { return m_dir.path(); }
    QString program() const { return KitManagementFlow::compilerPath(binDir()); }

    void write(const QString& body, bool executable = true)
    {
        const QString bin = binDir().absolutePath();
        QString script = QStringLiteral("#!/bin/sh\n"
                                        "n=0; line=''\n"
                                        "for a in \"$@\"; do if [ $n -gt 0 ]; then line=\"$line|\"; fi; line=\"$line$a\"; n=$((n+1)); done\n"
                                        "printf '%s\\n' \"$line\" >> '%1/calls.log'\n"
                                        "[ -f '%1/out.txt' ] && cat '%1/out.txt'\n")
                             .arg(bin);
        script += body + QLatin1Char('\n');
        writeBytes(program(), script.toUtf8());
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            perms |= QFile::ExeOwner;
        QFile::setPermissions(program(), perms);
    }
    void setOutput(const QString& text) { writeBytes(binDir().absoluteFilePath(QStringLiteral("out.txt")), text.toUtf8()); }
    QStringList calls() const
    {
        QString text = QString::fromUtf8(readBytes(binDir().absoluteFilePath(QStringLiteral("calls.log"))));
        QStringList lines = text.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    QTemporaryDir m_dir;
};

// A copy of the sample data folder (kits, manifests, the platform).
inline bool copySampleDataFolder(const QString& target)
{
    const QString platform = QStringLiteral("platforms/db/zel/simvex/1.0.0/.par/platformManifest.xml");
    return copyPath(appDataFolder() + QStringLiteral("/kits"), target)
        && copyPath(appDataFolder() + QStringLiteral("/manifests"), target)
        && writeBytes(QDir(target).filePath(platform), readBytes(QDir(appDataFolder()).filePath(platform)));
}

// The sample application as the compiler writes it: kits with checksums.
inline QByteArray sampleSaxWithChecksums(const QList<KitPart>& kits)
{
    QByteArray sax = readBytes(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
    for (const KitPart& kit : kits) {
        sax.replace(QStringLiteral("<kit name='%1'/>").arg(kit.name()).toUtf8(),
                    QStringLiteral("<kit name='%1' checksum='%2'/>").arg(kit.name(), kit.checksumText()).toUtf8());
    }
    return sax;
}

// A kits image of the size as a controller takes it: its header (the
// magic, the version byte, blocks of 4, the size) and a table of one kit,
// sys with the checksum, then padding. Shorter sizes cut it off. Written
// little-endian by default, as the simulator's own image is.
inline QByteArray scodeImage(int size, quint8 version = 1, bool littleEndian = true, quint32 sysChecksum = 1)
{
    QByteArray bytes(qMax(size, 56), '\x11');
    const auto put = [&](int pos, quint32 value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[pos + (littleEndian ? i : width - 1 - i)] = char((value >> (8 * i)) & 0xff);
    };
    put(0, 0x5ED0BA07, 4);
    bytes[4] = char(version);
    bytes[5] = 5;
    bytes[6] = 4;
    bytes[7] = 4;
    put(8, quint32(size), 4);
    put(12, 0, 4);
    put(16, 6, 2);          // main method
    put(18, 0, 2);          // tests
    put(20, 6, 2);          // the kit table at 24
    bytes[22] = 1;
    put(24, 8, 2);          // the kit at 32
    bytes[32] = 0;          // id
    bytes[33] = 0;          // types
    put(34, 12, 2);         // its name at 48
    put(40, sysChecksum, 4);
    bytes.replace(48, 4, QByteArray("sys", 4));
    return bytes.left(size);
}

// The smallest application a controller loads: no kits, no components, no
// links.
inline QByteArray emptySab() { return QByteArray::fromHex("7361707000000003000000ffffffff2e"); }

// Shell text that writes a kits image of the size next to the compiler's
// input: the header of a little-endian image with blocks of 4 and 4-byte
// references, as the simulator runs, then zeros.
inline QString writeScodeShell(int size, quint8 version = 1)
{
    return QStringLiteral("printf '\\007\\272\\320\\136\\%1\\005\\004\\004' > \"$(dirname \"$1\")/kits.scode\"; "
                          "head -c %2 /dev/zero >> \"$(dirname \"$1\")/kits.scode\"")
        .arg(QString::number(version, 8).rightJustified(3, QLatin1Char('0')))
        .arg(qMax(0, size - 8));
}

// A stand-in compiler's script for a kit build: kits.xml gives a kits.scode
// of `scodeSize` bytes, app.sax an app.sab beside it.
inline QString buildScript(int scodeSize)
{
    return QStringLiteral("case \"$1\" in\n"
                          "*kits.xml) %1;;\n"
                          "*app.sax) printf 'new sab' > \"$(dirname \"$1\")/app.sab\";;\n"
                          "esac")
        .arg(writeScodeShell(scodeSize));
}

// A tiny file system mounted over a folder, read-only or with one page
// left (full after a few kilobytes); error says why there is none.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString& folder, bool readOnly)
        : m_folder(folder)
    {
        const QString options = readOnly ? QStringLiteral("ro,size=8k") : QStringLiteral("size=8k");
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                                              QStringLiteral("tmpfs"), folder});
        if (!mount.waitForFinished(10000) || mount.exitCode() != 0) {
            error = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
            if (error.isEmpty())
                error = QStringLiteral("mount failed");
            return;
        }
        m_mounted = true;
        if (!readOnly) {
            // Filled up, then one page given back: room for a small file,
            // not for more.
            QFile filler(QDir(folder).filePath(QStringLiteral(".filler")));
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                error = filler.errorString();
                return;
            }
            qint64 written = 0;
            while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush())
                written += 4096;
            filler.close();
            if (!QFile::resize(filler.fileName(), qMax<qint64>(0, written - 4096)))
                error = QStringLiteral("cannot give a page back");
        }
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_folder});
    }
    QString error;

private:
    QString m_folder;
    bool m_mounted = false;
};

// Records the message boxes and answers them; answers the file choosers with
// the path set beforehand.
class UiAnswers
{
public:
    struct Message
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };

    UiAnswers()
    {
        KitManagementUi::setMessageHook([this](QMessageBox::Icon icon, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons) {
            messages.append({icon, title, text});
            if (buttons & QMessageBox::Yes)
                return int(answerYes ? QMessageBox::Yes : QMessageBox::No);
            return int(QMessageBox::Ok);
        });
        KitManagementUi::setFileHook([this](KitManagementUi::FileDialogKind kind, const QString& caption,
                                            const QString& dir, const QString&) {
            fileRequests.append(qMakePair(caption, dir));
            return filePath;
        });
    }
    ~UiAnswers()
    {
        KitManagementUi::setMessageHook({});
        KitManagementUi::setFileHook({});
    }
    QStringList titles() const
    {
        QStringList t;
        for (const Message& m : messages)
            t << m.title;
        return t;
    }

    QList<Message> messages;
    QList<QPair<QString, QString>> fileRequests;
    QString filePath;
    bool answerYes = true;
};

// Closes the error dialogs the reporter opens for SOX errors.
class ErrorDialogCloser : public QObject
{
public:
    ErrorDialogCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<MessageBox*>(QApplication::activeModalWidget());
            if (dialog) {
                ++closed;
                codes << Reporter::instance().errorCode();
                dialog->reject();
            }
        });
        m_timer.start(20);
    }
    int closed = 0;
    // The reporter's error code of each closed dialog.
    QList<int> codes;

private:
    QTimer m_timer;
};

// A device context answering from the fields the test sets.
class TestContext final : public IDeviceContext
{
public:
    SedonaProxy* sedonaProxy() override { return proxy; }
    SoxCommander* commander() override { return proxy ? proxy->getCommander() : nullptr; }
    QList<KitPart*> kits() override { return kitList; }
    QDir binDir() override { return bin; }
    Sax* sax() override { return saxModel; }
    Sax* deviceApplication() override { return deviceApp; }
    bool hasUnsavedChanges() override { return unsaved; }
    QWidget* widget() override { return &host; }
    void notifyAppRestarting() override { ++restarting; }
    void postStatusMessage(const QString& msg, int timeout) override
    {
        statusMessages << msg;
        statusTimeouts << timeout;
    }

    SedonaProxy* proxy = nullptr;
    QList<KitPart*> kitList;
    QDir bin;
    Sax* saxModel = nullptr;
    Sax* deviceApp = nullptr;
    bool unsaved = false;
    QWidget host;
    int restarting = 0;
    QStringList statusMessages;
    QList<int> statusTimeouts;
};

// Device data over a data folder with a chosen block index size.
class BixData : public SedonaReference::FolderSedonaData
{
public:
    explicit BixData(const QString& folder, int bix = 2)
        : FolderSedonaData(folder)
        , bixSize(bix)
    {
    }
    int getBixSize() const override { return bixSize; }
    int bixSize;
};

// A proxy that never connects and answers with the given device data.
class OfflineProxy : public SedonaProxy
{
public:
    explicit OfflineProxy(ISedonaData* data)
        : SedonaProxy(QHostAddress::LocalHost, 9, QStringLiteral("Project/Device"))
        , m_data(data)
    {
    }
    ISedonaData* getData() override { return m_data; }

private:
    ISedonaData* m_data;
};

// One request the simulated controller received.
struct Request
{
    char cmd = 0;
    QString method; // file open: "g" or "p"
    QString from;   // file open: the file; rename: the source
    QString to;     // rename: the target
    QString action; // invoke: the slot name on the application
};

// The simulated controller on a free loopback port, with the files of its folder.
class Controller : public QObject
{
public:
    Controller()
    {
        QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), m_dir.filePath(QStringLiteral("app.sax")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("app.sax")), QFile::ReadOwner | QFile::WriteOwner);
    }
    ~Controller() override { stop(); }

    // dataFolder: the proxy's Sedona data folder (the sample one by default);
    // serverDataFolder: the controller's (the sample one by default).
    // user: one of the application's users, logging in with its name as
    // its password (admin, viewer).
    bool start(const SoxServer::Options& options = {}, const QString& dataFolder = QString(),
               const QString& serverDataFolder = QString(), const QString& user = QStringLiteral("admin"))
    {
        server = std::make_unique<SoxServer>(QDir(m_dir.path()),
                                             QDir(serverDataFolder.isEmpty() ? appDataFolder() : serverDataFolder));
        server->setOptions(options);
        QString error;
        if (!server->loadApp(m_dir.filePath(QStringLiteral("app.sax")), &error) || !server->listen(0))
            return false;
        connect(server.get(), &SoxServer::requestReceived, this, [this](quint16, const QByteArray& p) { record(p); });
        proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, server->port(), QStringLiteral("Project/Sim"));
        proxy->start(user, user,
                     QDir(dataFolder.isEmpty() ? appDataFolder() : dataFolder));
        if (!waitUntil([this] { return proxy->getData() && proxy->getData()->appComponent(); }, 10000))
            return false;
        // The tool reads its session data once the application is there:
        // that read is over before the requests of a case are counted (a
        // loaded machine may take seconds to ask for it).
        if (!waitUntil([this] { return describe().contains(QStringLiteral("get zel_session.xml")); }, 60000))
            return false;
        if (!waitUntil([this] { return proxy->getCommander() && !proxy->getCommander()->currentTransfer(); }, 60000))
            return false;
        requests.clear();
        return true;
    }
    void stop()
    {
        if (proxy)
            proxy->close();
        proxy.reset();
        server.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // The requests after the connection was set up, without chunk traffic.
    QList<Request> fileRequests() const
    {
        QList<Request> out;
        for (const Request& r : requests) {
            if (r.cmd == 'f' || r.cmd == 'b' || (r.cmd == 'i' && !r.action.isEmpty()))
                out << r;
        }
        return out;
    }
    QStringList describe() const
    {
        QStringList out;
        for (const Request& r : fileRequests()) {
            if (r.cmd == 'f')
                out << QStringLiteral("%1 %2").arg(r.method == QLatin1String("g") ? QStringLiteral("get")
                                                                                  : QStringLiteral("put"),
                                                   r.from);
            else if (r.cmd == 'b')
                out << QStringLiteral("rename %1 %2").arg(r.from, r.to);
            else
                out << QStringLiteral("invoke %1").arg(r.action);
        }
        return out;
    }
    int datagrams() const { return int(requests.size()); }

    std::unique_ptr<SoxServer> server;
    std::unique_ptr<SedonaProxy> proxy;
    QList<Request> requests;

private:
    static QString readText(QDataStream& in)
    {
        QByteArray bytes;
        char c = 0;
        while (!in.atEnd()) {
            in.readRawData(&c, 1);
            if (c == 0)
                break;
            bytes.append(c);
        }
        return QString::fromLatin1(bytes);
    }
    void record(const QByteArray& payload)
    {
        Request r;
        r.cmd = payload.at(0);
        // A datagram sent again carries the same request.
        if (r.cmd == 'f' || r.cmd == 'b' || r.cmd == 'i') {
            if (m_seen.contains(payload))
                return;
            m_seen.insert(payload);
        }
        QDataStream in(payload);
        in.skipRawData(2);
        if (r.cmd == 'f') {
            r.method = readText(in);
            r.from = readText(in);
            if (r.from.startsWith(QLatin1Char('/')))
                r.from = r.from.mid(1);
        } else if (r.cmd == 'b') {
            r.from = readText(in);
            r.to = readText(in);
        } else if (r.cmd == 'i') {
            quint16 compId = 0;
            quint8 slotId = 0;
            in >> compId >> slotId;
            if (compId == 0 && server && server->app()) {
                SimComponent* app = server->app()->component(0);
                Slot* slot = app ? app->slot(slotId) : nullptr;
                if (slot)
                    r.action = slot->name();
            }
        }
        requests << r;
    }

    QTemporaryDir m_dir;
    QSet<QByteArray> m_seen;
};

} // namespace KitTest
