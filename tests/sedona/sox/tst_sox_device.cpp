// The device proxy, its commander and its file transfers against the
// simulated controller on loopback.

#include "arg_warnings.h"
#include "dasp_test_support.h"

#include "component_loader.h"
#include "dasp_message.h"
#include "datagram_listeners.h"
#include "file_transfer.h"
#include "sedona_proxy.h"
#include "sox_commander.h"

#include "icomponent.h"
#include "isedona_data.h"
#include "link.h"
#include "component.h"
#include "component_type.h"
#include "kit.h"
#include "schema.h"
#include "session_data.h"
#include "simvex_app.h"
#include "slot.h"
#include "sox_server.h"
#include "value.h"

#include "reporter.h"
#include "reference_platform.h"
#include "sedona_reference_support.h"

#include <QApplication>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QTimer>
#include <QWidget>
#include <QTemporaryDir>
#include <QtTest>

using DaspTest::waitUntil;

namespace {
const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");

// Records the listener events of one request.
struct Outcome
{
    int acked = 0;
    int responded = 0;
    int errors = 0;
    char cmd = 0;
};

class RecordingListener : public IDatagramListener
{
public:
    explicit RecordingListener(std::shared_ptr<Outcome> outcome)
        : m_outcome(std::move(outcome))
    {
    }
    void onDatagramAcked(quint8) override { ++m_outcome->acked; }
    void onDatagramResponded(quint8, char cmd, const QByteArray&) override
    {
        ++m_outcome->responded;
        m_outcome->cmd = cmd;
    }
    void onDatagramError(quint8) override { ++m_outcome->errors; }

private:
    std::shared_ptr<Outcome> m_outcome;
};

// The SOX command letter of a DASP datagram, 0 for other messages.
char soxCommandOf(const QByteArray& bytes)
{
    DaspMessage message;
    if (!message.decode(bytes) || message.msgType() != Dasp::Datagram || message.payload().isEmpty())
        return 0;
    return message.payload().at(0);
}

// The datagram with its SOX request cut to one byte: the session carries and
// acknowledges it, the controller ignores it.
QByteArray withoutSoxRequest(const QByteArray& bytes)
{
    DaspMessage message;
    message.decode(bytes);
    message.setPayload(message.payload().left(1));
    return message.encode();
}

// Passes datagrams between the proxy and the controller until told to drop
// everything; a test may swallow the requests with some SOX command letters
// and hold back the controller's replies with others until released.
class Relay
{
public:
    explicit Relay(quint16 serverPort)
        : m_serverPort(serverPort)
    {
        m_clientSide.bind(QHostAddress::LocalHost, 0);
        m_serverSide.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_clientSide, &QUdpSocket::readyRead, [this] {
            while (m_clientSide.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_clientSide.receiveDatagram();
                m_clientPort = quint16(d.senderPort());
                const char cmd = soxCommandOf(d.data());
                if (cmd && lostOnce.contains(cmd)) {
                    // Lost on the way, as a controller busy elsewhere loses one.
                    lostOnce.remove(lostOnce.indexOf(cmd), 1);
                    continue;
                }
                const QByteArray bytes = cmd && dropRequests.contains(cmd) ? withoutSoxRequest(d.data()) : d.data();
                if (!blackHole)
                    m_serverSide.writeDatagram(bytes, QHostAddress::LocalHost, m_serverPort);
                if (cmd && cmd == releaseOnRequest && !held.isEmpty())
                    release();
            }
        });
        QObject::connect(&m_serverSide, &QUdpSocket::readyRead, [this] {
            while (m_serverSide.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_serverSide.receiveDatagram();
                const char cmd = soxCommandOf(d.data());
                if (cmd && holdReplies.contains(cmd)) {
                    held.append(d.data());
                    continue;
                }
                if (!blackHole)
                    m_clientSide.writeDatagram(d.data(), QHostAddress::LocalHost, m_clientPort);
            }
        });
    }
    quint16 port() const { return m_clientSide.localPort(); }
    // Passes the replies held back so far on to the proxy, and no longer holds any.
    void release()
    {
        holdReplies.clear();
        for (const QByteArray& bytes : std::as_const(held))
            m_clientSide.writeDatagram(bytes, QHostAddress::LocalHost, m_clientPort);
        held.clear();
    }
    bool blackHole = false;
    QByteArray dropRequests;
    // The first request with each of these letters does not arrive at all.
    QByteArray lostOnce;
    QByteArray holdReplies;
    QList<QByteArray> held;
    // A request letter whose passing releases the replies held so far (after it).
    char releaseOnRequest = 0;

private:
    QUdpSocket m_clientSide;
    QUdpSocket m_serverSide;
    quint16 m_serverPort;
    quint16 m_clientPort = 0;
};
} // namespace

class TestSoxDevice : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SoxServer> m_server;
    std::unique_ptr<SedonaProxy> m_proxy;
    std::unique_ptr<DaspTest::SettingsSandbox> m_settings;
    // The controller's folder, fresh for every test.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Error texts of the error dialogs that came up (and were closed).
    QStringList m_errorDialogs;
    QList<int> m_errorCodes;
    QTimer m_dialogCloser;

    // The controller's app.sab, as a transfer reads it.
    bool writeSab(const QByteArray& content)
    {
        QFile sab(m_dir->filePath(QStringLiteral("app.sab")));
        return sab.open(QIODevice::WriteOnly) && sab.write(content) == content.size();
    }

    bool startServer(const SoxServer::Options& options = {}, const QString& dataDir = DataDir)
    {
        m_server = std::make_unique<SoxServer>(QDir(m_dir->path()), QDir(dataDir));
        m_server->setOptions(options);
        QString error;
        if (!m_server->loadApp(m_dir->filePath(QStringLiteral("app.sax")), &error)) {
            qWarning() << error;
            return false;
        }
        return m_server->listen(0);
    }

    // Opens the proxy and waits for the application component.
    bool open(const QString& user = QStringLiteral("admin"), const QString& password = QStringLiteral("admin"),
              quint16 port = 0, const QString& dataDir = DataDir)
    {
        m_proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, port ? port : m_server->port(),
                                                QStringLiteral("sim"));
        // What the session went through, said when the application does not come.
        QStringList seen;
        SedonaProxy* proxy = m_proxy.get();
        connect(proxy, &SedonaProxy::deviceOpened, this, [&seen] { seen << QStringLiteral("opened"); });
        connect(proxy, &SedonaProxy::deviceReady, this, [&seen] { seen << QStringLiteral("ready"); });
        connect(proxy, &SedonaProxy::deviceTimeout, this, [&seen] { seen << QStringLiteral("timed out"); });
        connect(proxy, &SedonaProxy::deviceClosed, this,
                [&seen](SedonaProxy*, const QString& reason) { seen << QStringLiteral("closed: ") + reason; });
        connect(proxy, &SedonaProxy::deviceServerClosed, this,
                [&seen](SedonaProxy*, const QString& reason) { seen << QStringLiteral("closed by the device: ") + reason; });
        m_proxy->start(user, password, QDir(dataDir));
        const bool opened = waitUntil([this] { return data() && data()->appComponent(); }, 10000);
        disconnect(proxy, nullptr, this, nullptr);
        if (!opened)
            qWarning().noquote() << "the application did not come; the session was" << seen.join(QStringLiteral(", "))
                                 << "; error boxes:" << m_errorDialogs.join(QStringLiteral(" | "));
        return opened;
    }

    ISedonaData* data() const { return m_proxy ? m_proxy->getData() : nullptr; }
    SoxCommander* commander() const { return m_proxy->getCommander(); }
    IComponent* comp(quint16 id) const { return data()->component(id); }

    bool loadTree()
    {
        IComponent* app = data()->appComponent();
        app->loadDescendantData(Tree);
        return waitUntil([app] { return app->isDescendantDataLoaded(Tree); }, 10000);
    }

    // Loads the children of a component with the sections asked for.
    bool loadChildren(quint16 id, int sections)
    {
        if (!comp(id) && !loadTree())
            return false;
        IComponent* c = comp(id);
        if (!c)
            return false;
        c->loadChildrenData(Tree);
        if (!waitUntil([c] { return c->isChildrenDataLoaded(Tree); }, 5000))
            return false;
        for (int section : {Config, Runtime, Links}) {
            if (!(sections & section))
                continue;
            c->loadChildrenData(section);
            const bool done = waitUntil([this, c, section] {
                for (quint16 kid : c->kidIds()) {
                    auto* child = qobject_cast<Component*>(comp(kid));
                    if (!child || !child->isDataLoaded(section) || (child->loadingSections() & section))
                        return false;
                }
                return true;
            }, 5000);
            if (!done) {
                for (quint16 kid : c->kidIds()) {
                    auto* child = qobject_cast<Component*>(comp(kid));
                    qWarning() << "child" << kid << (child ? child->isDataLoaded(section) : false)
                               << (child ? child->loadingSections() : -1) << "section" << section;
                }
                return false;
            }
        }
        return true;
    }

    Value* valueOf(quint16 id, const QString& slotName) const
    {
        IComponent* c = comp(id);
        return c ? c->lookupValue(slotName) : nullptr;
    }

    double simDouble(quint16 id, const QString& slotName) const
    {
        SimComponent* c = simComp(id);
        Value* v = c ? c->value(slotName) : nullptr;
        return v ? v->toVariant().toDouble() : -1.0;
    }

    SimComponent* simComp(quint16 id) const { return m_server->app()->component(id); }

    QString simValue(quint16 id, const QString& slotName) const
    {
        SimComponent* c = simComp(id);
        Value* v = c ? c->value(slotName) : nullptr;
        return v ? v->toString() : QString();
    }


    struct TransferResult
    {
        bool done = false;
        bool ok = false;
        bool terminated = false;
        QByteArray buffer;
        QList<int> progress;
    };

    // Starts a transfer and records what it reports.
    std::shared_ptr<TransferResult> watch(IFileTransfer* transfer)
    {
        auto result = std::make_shared<TransferResult>();
        connect(transfer, &IFileTransfer::transferDone, this, [result](QByteArray buffer, bool ok) {
            result->done = true;
            result->ok = ok;
            result->buffer = buffer;
        });
        connect(transfer, &IFileTransfer::transferProgress, this,
                [result](int percent) { result->progress.append(percent); });
        connect(transfer, &IFileTransfer::transferTerminated, this, [result] { result->terminated = true; });
        return result;
    }

    static QByteArray pattern(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 31 + i / 256) & 0xFF);
        return bytes;
    }

    static bool rising(const QList<int>& progress)
    {
        for (int i = 1; i < progress.size(); ++i) {
            if (progress.at(i) < progress.at(i - 1))
                return false;
        }
        return !progress.isEmpty() && progress.last() == 100;
    }

private slots:
    void initTestCase()
    {
        registerCommunicationSessionState();
        m_settings = std::make_unique<DaspTest::SettingsSandbox>();
        m_settings->setFast(3000, 200, 3);
        ComponentLoader::setDefaultTimeout(5000);
        // The SOX errors raise the modal error dialog: note its error and close it.
        m_dialogCloser.setInterval(20);
        connect(&m_dialogCloser, &QTimer::timeout, this, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                m_errorDialogs << Reporter::instance().errorInfo();
                m_errorCodes << Reporter::instance().errorCode();
                modal->close();
            }
        });
        m_dialogCloser.start();
    }

    void init()
    {
        m_errorDialogs.clear();
        m_errorCodes.clear();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), m_dir->filePath(QStringLiteral("app.sax"))));
        QFile::setPermissions(m_dir->filePath(QStringLiteral("app.sax")), QFile::ReadOwner | QFile::WriteOwner);
    }

    // The label that names the device in every message keeps its
    // description as the user gave it, whatever markers it holds.
    void deviceLabelKeepsItsDescription_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("%1") << "Recent/%1";
        QTest::newRow("%2 and %1") << "Recent/s%2%1";
        QTest::newRow("% and a non-ASCII digit") << QStringLiteral("Recent/%") + QChar(0x00b3);
    }
    void deviceLabelKeepsItsDescription()
    {
        QFETCH(QString, name);
        failOnArgWarnings();
        QVERIFY(startServer());
        m_proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, m_server->port(), name);
        m_proxy->start(QStringLiteral("admin"), QStringLiteral("admin"), QDir(DataDir));
        QVERIFY(waitUntil([this] { return data() && data()->appComponent(); }, 10000));
        QCOMPARE(m_proxy->deviceLabel(), name + " (127.0.0.1:" + QString::number(m_server->port()) + ")");
    }

    void cleanup()
    {
        if (m_proxy)
            m_proxy->close();
        m_proxy.reset();
        m_server.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The version sequence with 'x' and with its fallback to 'v' and 'y'.
    void openWithVersionSequence_data()
    {
        QTest::addColumn<bool>("extended");
        QTest::addColumn<int>("kitsPerPart");
        QTest::newRow("x in one part") << true << 16;
        QTest::newRow("x in parts of two") << true << 2;
        QTest::newRow("fallback to v and y") << false << 16;
    }
    void openWithVersionSequence()
    {
        QFETCH(bool, extended);
        QFETCH(int, kitsPerPart);
        SoxServer::Options options;
        options.extendedVersion = extended;
        options.kitsPerPart = kitsPerPart;
        QVERIFY(startServer(options));
        QVERIFY(open());
        ISedonaData* d = data();
        QCOMPARE(d->platformId(), QString::fromLatin1(SimvexApp::PlatformId));
        QCOMPARE(d->kits().size(), m_server->app()->kits().size());
        for (int i = 0; i < d->kits().size(); ++i) {
            QCOMPARE(d->kits().at(i).name(), m_server->app()->kits().at(i).name());
            QCOMPARE(d->kits().at(i).checksum(), m_server->app()->kits().at(i).checksum());
        }
        QVERIFY(d->schema());
        QCOMPARE(d->schema()->kits().size(), m_server->app()->kits().size());
        QVERIFY(d->schema()->kitByName(QStringLiteral("func")));
        QCOMPARE(d->value(QStringLiteral("xCmdSupported")).toBool(), extended);
        // The application's name comes with its config.
        QVERIFY(waitUntil([d] { return d->appComponent()->name() == QStringLiteral("simvexDemo"); }, 3000));
    }

    // The reference data folder's manifests serve both sides: the simulator
    // runs the reference application and the proxy loads its whole tree.
    void referenceDataFolder()
    {
        ZEL_REQUIRE_REFERENCE();
        const QString reference = SedonaReference::referenceDir();
        QFile in(reference + QStringLiteral("/app.sax"));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray sax = in.readAll();
        // The test's own password for the application's admin.
        const int cred = sax.indexOf("<prop name=\"cred\" val=\"");
        QVERIFY(cred > 0);
        const int start = cred + int(qstrlen("<prop name=\"cred\" val=\""));
        sax.replace(start, sax.indexOf('"', start) - start,
                    DaspServer::credentialOf(QStringLiteral("admin"), QStringLiteral("test-only")).toBase64());
        QFile out(m_dir->filePath(QStringLiteral("app.sax")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(sax);
        out.close();
        QVERIFY(startServer({}, reference));
        QVERIFY(open(QStringLiteral("admin"), QStringLiteral("test-only"), 0, reference));
        QCOMPARE(data()->kits().size(), 11);
        QVERIFY(loadTree());
        QCOMPARE(data()->components().size(), m_server->app()->componentCount());
        QVERIFY(loadChildren(10, Config | Runtime | Links));
        QCOMPARE(valueOf(11, QStringLiteral("max"))->toVariant().toDouble(), 80.0);
    }

    void wholeTreeAndProperties()
    {
        QVERIFY(startServer());
        QVERIFY(open());
        QVERIFY(loadTree());
        // Every component of the controller is in the cache, under its parent.
        for (quint16 id : m_server->app()->componentIds()) {
            IComponent* c = comp(id);
            QVERIFY2(c, qPrintable(QString::number(id)));
            if (id != 0)
                QCOMPARE(c->name(), simComp(id)->name);
            if (id != 0)
                QCOMPARE(c->parentId(), simComp(id)->parentId);
            QCOMPARE(c->kidIds(), simComp(id)->kids);
        }
        QCOMPARE(comp(11)->relativePath(), QStringLiteral("/play/rampA"));
        QVERIFY(loadChildren(10, Config | Runtime | Links));
        QCOMPARE(valueOf(11, QStringLiteral("max"))->toString(), simValue(11, QStringLiteral("max")));
        QCOMPARE(valueOf(12, QStringLiteral("in"))->toVariant().toDouble(), 21.5);
        QCOMPARE(valueOf(15, QStringLiteral("in"))->toVariant().toBool(), true);
        QCOMPARE(ISoxCommander::parseMeta(valueOf(12, QStringLiteral("meta"))), QPoint(2, 10));
        QCOMPARE(comp(16)->links().size(), 4);
        // A single property read.
        Slot* max = comp(11)->lookupSlot(QStringLiteral("max"));
        simComp(11)->value(QStringLiteral("max"))->setVariant(90.0);
        QSignalSpy updated(comp(11), &IComponent::componentPropertyUpdated);
        commander()->readProp(11, quint8(max->id()));
        QVERIFY(waitUntil([this] { return valueOf(11, QStringLiteral("max"))->toVariant().toDouble() == 90.0; }, 3000));
    }

    void subscriptionEvents()
    {
        QVERIFY(startServer());
        QVERIFY(open());
        QVERIFY(loadChildren(10, Config | Runtime));
        IComponent* ramp = comp(11);
        QSignalSpy updated(ramp, &IComponent::componentPropertyUpdated);
        ramp->subscribe(Runtime, false);
        // The ramp moves by itself; its events reach the cache.
        QVERIFY(waitUntil([&] { return updated.size() >= 3; }, 5000));
        const double out = valueOf(11, QStringLiteral("out"))->toVariant().toDouble();
        QVERIFY(out >= 20.0 && out <= 80.0);
        ramp->unsubscribe(Runtime, false);
        QTest::qWait(300);
        const int afterUnsubscribe = int(updated.size());
        QTest::qWait(500);
        QVERIFY(updated.size() <= afterUnsubscribe + 1);
    }

    // Kit ids follow the standard order whatever order the application file
    // lists: the simulator and the tool number them alike, components resolve
    // to their own types, and the application is written and read again.
    void kitIdsInStandardOrder()
    {
        const QString saxPath = m_dir->filePath(QStringLiteral("app.sax"));
        QFile sax(saxPath);
        QVERIFY(sax.open(QIODevice::ReadOnly));
        QByteArray text = sax.readAll();
        sax.close();
        const int from = text.indexOf("<schema>");
        const int to = text.indexOf("</schema>");
        QVERIFY(from > 0 && to > from);
        text.replace(from, to - from,
                     "<schema><kit name='types'/><kit name='sox'/><kit name='math'/><kit name='sys'/>"
                     "<kit name='func'/><kit name='ondrixZel'/><kit name='logic'/><kit name='platSimvex'/>");
        QVERIFY(sax.open(QIODevice::WriteOnly | QIODevice::Truncate));
        sax.write(text);
        sax.close();

        QVERIFY(startServer());
        const QStringList standard{"sys", "func", "logic", "math", "ondrixZel", "platSimvex", "sox", "types"};
        QStringList served;
        for (const KitPart& kit : m_server->app()->kits())
            served << kit.name();
        QCOMPARE(served, standard);
        QVERIFY(open());
        Schema* toolSchema = data()->schema();
        QVERIFY(toolSchema);
        for (int id = 0; id < standard.size(); ++id) {
            QVERIFY(toolSchema->kitById(id));
            QCOMPARE(toolSchema->kitById(id)->name(), standard.at(id));
            QCOMPARE(m_server->app()->schema()->kitById(id)->name(), standard.at(id));
        }
        QVERIFY(loadTree());
        QCOMPARE(comp(6)->componentType()->qualifiedName(), QStringLiteral("sox::SoxService"));
        QCOMPARE(comp(17)->componentType()->qualifiedName(), QStringLiteral("func::Count"));

        QString error;
        QVERIFY2(m_server->app()->save(saxPath, &error), qPrintable(error));
        SimvexApp reread{QDir(DataDir)};
        QVERIFY2(reread.load(saxPath, &error), qPrintable(error));
        QStringList rereadKits;
        for (const KitPart& kit : reread.kits())
            rereadKits << kit.name();
        QCOMPARE(rereadKits, standard);
        QCOMPARE(reread.component(6)->type->qualifiedName(), QStringLiteral("sox::SoxService"));
    }

    // A 100 kB file, put in chunks and read back.
    void putAndGetInChunks()
    {
        QVERIFY(startServer());
        QVERIFY(open());
        const QByteArray content = pattern(100 * 1024);
        IFileTransfer* put = commander()->createFileTransfer(QString(), QStringLiteral("/app.sab"));
        auto putResult = watch(put);
        static_cast<FileTransfer*>(put)->putBytes(content);
        QVERIFY(waitUntil([&] { return putResult->done; }, 20000));
        QVERIFY(putResult->ok);
        QVERIFY(rising(putResult->progress));
        QVERIFY(putResult->progress.size() > 100);
        QFile stored(m_dir->filePath(QStringLiteral("app.sab")));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), content);

        const QString local = m_dir->filePath(QStringLiteral("copy.sab"));
        IFileTransfer* get = commander()->createFileTransfer(local, QStringLiteral("/app.sab"));
        auto getResult = watch(get);
        get->get();
        QVERIFY(waitUntil([&] { return getResult->done; }, 20000));
        QVERIFY(getResult->ok);
        QCOMPARE(getResult->buffer, content);
        QVERIFY(rising(getResult->progress));
        QFile copy(local);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), content);
        // Transfers are pooled: the finished ones are reused.
        QVERIFY(!commander()->currentTransfer());

        // A rename of a controller file, as the kit upload does it.
        auto renamed = std::make_shared<Outcome>();
        commander()->fileRename(QStringLiteral("app.sab"), QStringLiteral("app.sab.stage"), new RecordingListener(renamed));
        QVERIFY(waitUntil([&] { return renamed->responded + renamed->errors > 0; }, 3000));
        QCOMPARE(renamed->errors, 0);
        QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("app.sab.stage"))));
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("app.sab"))));
        auto refused = std::make_shared<Outcome>();
        commander()->fileRename(QStringLiteral("app.sab.stage"), QStringLiteral("../elsewhere"), new RecordingListener(refused));
        QVERIFY(waitUntil([&] { return refused->errors > 0; }, 3000));
        QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("app.sab.stage"))));
    }

    // A put closed half way (the user's Cancel) sends no chunk after the
    // close: the controller gets at most what the transfer says it sent,
    // short of the whole file, and the close ends the transfer.
    void closedPutSendsNoMoreChunks()
    {
        QVERIFY(startServer());
        QVERIFY(open());
        QSet<quint16> chunks;
        bool closeSeen = false;
        connect(m_server.get(), &SoxServer::requestReceived, this, [&](quint16, const QByteArray& payload) {
            if (payload.size() >= 4 && payload.at(0) == 'k' && !closeSeen)
                chunks.insert(quint16((quint8(payload.at(2)) << 8) | quint8(payload.at(3))));
            else if (!payload.isEmpty() && payload.at(0) == 'z')
                closeSeen = true;
        });
        const QByteArray content = pattern(200 * 1024);
        auto* put = static_cast<FileTransfer*>(commander()->createFileTransfer(QString(), QStringLiteral("/app.sab")));
        auto result = watch(put);
        qint64 sentAtClose = -1;
        qint64 chunkSize = 0;
        connect(put, &FileTransfer::transferProgress, this, [&, put](int percent) {
            if (percent >= 10 && sentAtClose < 0) {
                sentAtClose = put->bytesSent();
                chunkSize = put->chunkSize();
                QVERIFY(put->close());
            }
        });
        put->putBytes(content);
        QVERIFY(waitUntil([&] { return result->done; }, 20000));
        QVERIFY(!result->ok);
        QVERIFY(closeSeen);
        QVERIFY(sentAtClose > 0 && sentAtClose < content.size());
        QVERIFY2(!chunks.isEmpty() && qint64(chunks.size()) * chunkSize <= sentAtClose + chunkSize,
                 qPrintable(QStringLiteral("%1 chunks received, %2 bytes sent at the close").arg(chunks.size()).arg(sentAtClose)));
        QVERIFY(qint64(*std::max_element(chunks.cbegin(), chunks.cend())) * chunkSize < sentAtClose);
    }

    // Refused transfers end as failures and the queue goes on.
    void refusedTransfers()
    {
        QVERIFY(startServer());
        QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("kits.scode"))));
        QVERIFY(open());
        const QString local = m_dir->filePath(QStringLiteral("kept.scode"));
        QFile keep(local);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("good copy");
        keep.close();
        IFileTransfer* missing = commander()->createFileTransfer(local, QStringLiteral("/kits.scode"));
        auto missingResult = watch(missing);
        IFileTransfer* denied = commander()->createFileTransfer(QString(), QStringLiteral("/etc/passwd"));
        auto deniedResult = watch(denied);
        IFileTransfer* fine = commander()->createFileTransfer(QString(), QStringLiteral("/zel_session.xml"));
        auto fineResult = watch(fine);
        DaspTest::LogCapture log(Logging::InfoLevel);
        missing->get();
        denied->put(QStringLiteral("x"));
        fine->put(QStringLiteral("<session/>"));
        QVERIFY(waitUntil([&] { return fineResult->done; }, 10000));
        // The missing file, which its caller handles, is no error in the log
        // and no box for the user (the refused name is).
        for (const QString& line : log.lines()) {
            const bool aboutMissing = line.contains(QLatin1String("not found")) || line.contains(QLatin1String("kits.scode"));
            QVERIFY2(!(aboutMissing && line.startsWith(QLatin1String("ERROR"))), qPrintable(line));
        }
        QTest::qWait(100);
        QVERIFY(!m_errorDialogs.contains(QStringLiteral("not found")));
        // A missing file is reported as an empty one, after transferTerminated.
        QVERIFY(missingResult->done && missingResult->ok && missingResult->terminated);
        QVERIFY(missingResult->buffer.isEmpty());
        QVERIFY(deniedResult->done && !deniedResult->ok);
        QVERIFY(fineResult->ok);
        QVERIFY(keep.open(QIODevice::ReadOnly));
        QCOMPARE(keep.readAll(), QByteArray("good copy"));
    }

    // A controller that goes silent during a transfer: the watchdog closes it,
    // then gives up and reports the failure; the next transfer still runs.
    void stalledTransferEndsByWatchdog()
    {
        SoxServer::Options options;
        options.stallTransfers = true;
        QVERIFY(startServer(options));
        QFile sab(m_dir->filePath(QStringLiteral("app.sab")));
        QVERIFY(sab.open(QIODevice::WriteOnly));
        sab.write(pattern(5000));
        sab.close();
        QVERIFY(open());
        commander()->setFileTransferTimeout(300);
        const QString local = m_dir->filePath(QStringLiteral("local.sab"));
        QFile keep(local);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("previous");
        keep.close();
        IFileTransfer* first = commander()->createFileTransfer(local, QStringLiteral("/app.sab"));
        auto firstResult = watch(first);
        IFileTransfer* second = commander()->createFileTransfer(QString(), QStringLiteral("/app.sab"));
        auto secondResult = watch(second);
        first->get();
        second->get();
        QVERIFY(commander()->queuedTransferCount() >= 1);
        QVERIFY(waitUntil([&] { return firstResult->done; }, 5000));
        QVERIFY(!firstResult->ok);
        QVERIFY(waitUntil([&] { return secondResult->done; }, 5000));
        QVERIFY(!secondResult->ok);
        QVERIFY(waitUntil([&] { return !commander()->currentTransfer(); }, 5000));
        QVERIFY(keep.open(QIODevice::ReadOnly));
        QCOMPARE(keep.readAll(), QByteArray("previous"));
    }

    // A transfer whose open the controller never answered knows nothing of
    // the file: it fails, and the session data uploads nothing over the
    // controller's notes.
    void unansweredOpenFails()
    {
        QVERIFY(startServer());
        const QByteArray notes = "<ZelSession version=\"1\"><Components/></ZelSession>";
        QFile stored(m_dir->filePath(QStringLiteral("zel_session.xml")));
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write(notes);
        stored.close();
        Relay relay(m_server->port());
        relay.dropRequests = "f";
        QVERIFY(open(QStringLiteral("admin"), QStringLiteral("admin"), relay.port()));
        commander()->setFileTransferTimeout(300);
        IFileTransfer* get = commander()->createFileTransfer(QString(), QStringLiteral("/zel_session.xml"));
        auto result = watch(get);
        get->get();
        QVERIFY(waitUntil([&] { return result->done; }, 5000));
        QVERIFY(!result->ok);

        SessionData* session = data()->sessionData();
        QVERIFY(waitUntil([&] { return !commander()->currentTransfer(); }, 5000));
        QVERIFY(!session->isDownloaded());
        session->setNote(QStringLiteral("/play"), QStringLiteral("mine"));
        QVERIFY(!session->saveData());
        QTest::qWait(800);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), notes);
    }

    // A file request that has not reached the controller when the watchdog
    // fires (still in this session's queue, or not yet acknowledged) is not
    // given up: the controller had no time for it yet.
    void requestNotYetDeliveredIsWaitedFor()
    {
        QVERIFY(startServer());
        const QByteArray content = pattern(3000);
        QVERIFY(writeSab(content));
        Relay relay(m_server->port());
        QVERIFY(open(QStringLiteral("admin"), QStringLiteral("admin"), relay.port()));
        QVERIFY(waitUntil([this] { return data()->sessionData()->isDownloaded(); }, 30000));
        commander()->setFileTransferTimeout(300);
        DaspTest::LogCapture log(Logging::InfoLevel);
        relay.blackHole = true;
        IFileTransfer* get = commander()->createFileTransfer(QString(), QStringLiteral("/app.sab"));
        auto result = watch(get);
        get->get();
        const auto waitedOn = [&log] { return log.count(QStringLiteral("has not reached the device yet")) > 0; };
        QVERIFY(waitUntil([&] { return waitedOn() || result->done; }, 10000));
        QVERIFY2(!result->done, qPrintable(log.lines().join(QLatin1Char('\n'))));
        relay.blackHole = false;
        QVERIFY(waitUntil([&] { return result->done; }, 20000));
        QVERIFY(result->ok);
        QCOMPARE(result->buffer, content);
    }

    // A close reply that comes after the watchdog gave up on its transfer
    // does not end the transfer that came next.
    void lateCloseReplyIsDropped()
    {
        QVERIFY(startServer());
        const QByteArray content = pattern(3000);
        QVERIFY(writeSab(content));
        Relay relay(m_server->port());
        QVERIFY(open(QStringLiteral("admin"), QStringLiteral("admin"), relay.port()));
        // The session data's own read of its file comes first.
        QVERIFY(waitUntil([this] { return data()->sessionData()->isDownloaded(); }, 5000));
        commander()->setFileTransferTimeout(300);
        // The close reply of the first transfer is held back until the second
        // one has asked to open its file.
        relay.holdReplies = "Z";
        relay.releaseOnRequest = 'f';
        IFileTransfer* first = commander()->createFileTransfer(QString(), QStringLiteral("/app.sab"));
        auto firstResult = watch(first);
        first->get();
        QVERIFY(waitUntil([&] { return !relay.held.isEmpty(); }, 5000));
        IFileTransfer* second = commander()->createFileTransfer(QString(), QStringLiteral("/app.sab"));
        auto secondResult = watch(second);
        second->get();
        QVERIFY(waitUntil([&] { return firstResult->done; }, 5000));
        QVERIFY(!firstResult->ok); // given up without its close reply
        QVERIFY(waitUntil([&] { return secondResult->done; }, 5000));
        QVERIFY(secondResult->ok);
        QCOMPARE(secondResult->buffer, content);
    }

    // Closing the session fails the current and the queued transfers.
    void sessionCloseFailsTransfers()
    {
        SoxServer::Options options;
        options.stallTransfers = true;
        QVERIFY(startServer(options));
        QVERIFY(open());
        IFileTransfer* first = commander()->createFileTransfer(QString(), QStringLiteral("/app.sab"));
        auto firstResult = watch(first);
        IFileTransfer* second = commander()->createFileTransfer(QString(), QStringLiteral("/app.sab"));
        auto secondResult = watch(second);
        first->put(QStringLiteral("one"));
        second->put(QStringLiteral("two"));
        QTest::qWait(100);
        m_proxy->close();
        QVERIFY(waitUntil([&] { return firstResult->done && secondResult->done; }, 3000));
        QVERIFY(!firstResult->ok);
        QVERIFY(!secondResult->ok);
        // A transfer started once the session is gone fails at once.
        IFileTransfer* late = commander()->createFileTransfer(QString(), QStringLiteral("/app.sab"));
        auto lateResult = watch(late);
        late->get();
        QVERIFY(lateResult->done);
        QVERIFY(!lateResult->ok);
    }

    // The read-only user: reads work, edits are refused and the cache keeps
    // the controller's values.
    void readOnlyUser()
    {
        QVERIFY(startServer());
        QVERIFY(open(QStringLiteral("viewer"), QStringLiteral("viewer")));
        QVERIFY(loadTree());
        QVERIFY(loadChildren(10, Config | Runtime));
        SedonaProxy* proxy = m_proxy.get();
        // Refused changes leave the application unchanged (no " *" on it).
        QSignalSpy changed(commander(), &SoxCommander::appChanged);
        Slot* in = comp(12)->lookupSlot(QStringLiteral("in"));
        QSignalSpy updated(comp(12), &IComponent::componentPropertyUpdated);
        proxy->onValueChanged(12, quint8(in->id()), QVariant(55.0));
        // The refused write is followed by a read of the slot's section.
        QVERIFY(waitUntil([this] { return valueOf(12, QStringLiteral("in"))->toVariant().toDouble() == 21.5; }, 3000));
        QCOMPARE(simDouble(12, QStringLiteral("in")), 21.5);

        QSignalSpy pathChanged(proxy, &SedonaProxy::componentPathChanged);
        proxy->onNameChanged(12, QVariant(QStringLiteral("renamed")));
        QSignalSpy invoked(proxy, &SedonaProxy::actionInvoked);
        proxy->onSaveApp();
        QTest::qWait(400);
        QVERIFY(pathChanged.isEmpty());
        QVERIFY(invoked.isEmpty());
        QCOMPARE(simComp(12)->name, QStringLiteral("setpt"));
        QCOMPARE(changed.size(), 0);

        auto readFile = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray sab = readFile(m_dir->filePath(QStringLiteral("app.sab")));
        QVERIFY(!sab.isEmpty());
        IFileTransfer* put = commander()->createFileTransfer(QString(), QStringLiteral("/app.sab"));
        auto putResult = watch(put);
        put->put(QStringLiteral("data"));
        QVERIFY(waitUntil([&] { return putResult->done; }, 3000));
        QVERIFY(!putResult->ok);
        QCOMPARE(readFile(m_dir->filePath(QStringLiteral("app.sab"))), sab);
        // The refusals of the user's requests are told as what they are (a
        // notice, not the error box); the refused file transfer is its
        // caller's to report.
        QVERIFY(waitUntil([this] { return !m_errorCodes.isEmpty(); }, 2000));
        QTest::qWait(200);
        QVERIFY(!m_errorCodes.contains(int(Reporter::SoxError)));
        QCOMPARE(m_errorCodes.count(int(Reporter::AccessDenied)), m_errorCodes.size());
    }

    // A read of a component the controller does not have is refused; the
    // loader reports the failure.
    void unknownComponentIsRefused()
    {
        QVERIFY(startServer());
        QVERIFY(open());
        QSignalSpy failed(data(), &ISedonaData::componentReadFailed);
        auto outcome = std::make_shared<Outcome>();
        commander()->readComp(999, 't', new RecordingListener(outcome));
        QVERIFY(waitUntil([&] { return outcome->errors == 1; }, 3000));
        QCOMPARE(outcome->responded, 0);
        QVERIFY(!data()->component(999));
    }

    // Re-sent requests are logged without their payload bytes; trace lines
    // carry at most the first bytes of a payload.
    void retriesLogNoPayloadBytes()
    {
        QVERIFY(startServer());
        Relay relay(m_server->port());
        QVERIFY(open(QStringLiteral("admin"), QStringLiteral("admin"), relay.port()));
        QVERIFY(loadChildren(10, Config));
        DaspTest::LogCapture log(Logging::TraceLevel);
        relay.blackHole = true;
        // A file chunk full of a marker pattern.
        IFileTransfer* put = commander()->createFileTransfer(QString(), QStringLiteral("/app.sab"));
        auto result = watch(put);
        const QByteArray marker = QByteArray(600, char(0x5A));
        Slot* in = comp(12)->lookupSlot(QStringLiteral("in"));
        m_proxy->onValueChanged(12, quint8(in->id()), QVariant(1234.5));
        put->put(QString::fromLatin1(marker));
        QVERIFY(waitUntil([&] { return log.count(QStringLiteral("try timedout message")) >= 2; }, 5000));
        const QByteArray written = QByteArray::fromHex("449a5000"); // 1234.5 as a float
        int warnings = 0;
        for (const QString& line : log.lines()) {
            if (line.trimmed().startsWith(QLatin1String("WARN")) || line.startsWith(QLatin1String("ERROR"))) {
                ++warnings;
                QVERIFY2(!line.contains(QString::fromLatin1(written.toHex())), qPrintable(line));
                QVERIFY2(!line.contains(QLatin1String("5a5a")), qPrintable(line));
            }
            QVERIFY2(!line.contains(QStringLiteral("5a").repeated(21)), qPrintable(line.left(200)));
        }
        QVERIFY(warnings > 0);
        QVERIFY(log.count(QStringLiteral("cmd: w")) > 0);
    }

    // A reply cut short fails its request and leaves the cache alone; a kit
    // list that does not add up ends the session.
    void truncatedRepliesFailTheirRequests()
    {
        QVERIFY(startServer());
        QVERIFY(open());
        QVERIFY(loadChildren(10, Config));
        const double before = valueOf(12, QStringLiteral("in"))->toVariant().toDouble();
        auto outcome = std::make_shared<Outcome>();
        const quint16 session = m_proxy->connection()->session(m_proxy->sessionId())->sessionId();
        DatagramListeners::instance()->registerListener(session, 250, new RecordingListener(outcome));
        // Config of setpoint: meta, then the "in" value cut after two bytes.
        const QByteArray cut = QByteArray::fromHex("43fa000c63" "02060001" "4228");
        QVERIFY(QMetaObject::invokeMethod(commander(), "dispatchResponse", Q_ARG(QByteArray, cut)));
        QCOMPARE(outcome->errors, 1);
        QCOMPARE(outcome->responded, 0);
        QCOMPARE(valueOf(12, QStringLiteral("in"))->toVariant().toDouble(), before);

        QSignalSpy closed(m_proxy.get(), &SedonaProxy::deviceClosed);
        // A part of the kit list that does not advance.
        const QByteArray stuck = QByteArray::fromHex("58fb5676" "050000");
        QVERIFY(QMetaObject::invokeMethod(commander(), "dispatchResponse", Q_ARG(QByteArray, stuck)));
        QVERIFY(waitUntil([&] { return !closed.isEmpty(); }, 2000));
        QCOMPARE(closed.at(0).at(1).toString(), QStringLiteral("Failed to build schema."));
    }

    // A close right after a restart was asked: the controller takes the
    // release of the subscriptions sent after the restart, but not the
    // restart, lost on the way. The close waits for the restart's resend
    // (after the usual send time-out, longer than the wait for releases),
    // and the controller restarts.
    void closeAfterRestartWaitsForIt()
    {
        QVERIFY(startServer());
        Relay relay(m_server->port());
        m_settings->set(QStringLiteral("sendTimeOut"), 4000);
        const auto fast = qScopeGuard([this] { m_settings->setFast(3000, 200, 3); });
        QVERIFY(open(QStringLiteral("admin"), QStringLiteral("admin"), relay.port()));
        int restarts = 0;
        connect(m_server.get(), &SoxServer::requestReceived, this, [&](quint16, const QByteArray& payload) {
            restarts += payload.startsWith('i') ? 1 : 0;
        });
        QSignalSpy finished(m_proxy.get(), &SedonaProxy::closeFinished);
        relay.lostOnce = "i";
        m_proxy->restartApp(QStringLiteral("Restore"));
        m_proxy->close();
        QVERIFY(waitUntil([&] { return restarts == 1; }, 8000));
        QVERIFY(relay.lostOnce.isEmpty());
        // The controller's restart ends the session; the close is over.
        QVERIFY(waitUntil([&] { return !m_proxy->isClosing(); }, 5000));
    }

    // How a session ends: closed here, refused by the controller, or timed out.
    void sessionEndings()
    {
        QVERIFY(startServer());
        QVERIFY(open());
        QSignalSpy closed(m_proxy.get(), &SedonaProxy::deviceClosed);
        QSignalSpy finished(m_proxy.get(), &SedonaProxy::closeFinished);
        DaspTest::LogCapture log(Logging::InfoLevel);
        // The whole-tree subscription is released first; the session closes
        // once the controller has answered.
        m_proxy->close();
        QVERIFY(m_proxy->isClosing());
        QVERIFY(closed.wait(SedonaProxy::ReleaseWaitMs / 2));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(1).toString(), QStringLiteral("close() api"));
        m_proxy->close();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!m_proxy->getData());
        QVERIFY(m_proxy->getCommander());
        // Every widget of a page asks for the data after a drop: the log says
        // once that the connection is closed.
        for (int i = 0; i < 5; ++i)
            QVERIFY(!m_proxy->getData());
        QCOMPARE(log.count(QStringLiteral("connection closed")), 1);
        QCOMPARE(m_proxy->sessionId(), quint16(0));

        // Wrong credentials: the controller closes the session.
        auto refused = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, m_server->port(), QStringLiteral("x"));
        QSignalSpy serverClosed(refused.get(), &SedonaProxy::deviceServerClosed);
        QSignalSpy opened(refused.get(), &SedonaProxy::deviceOpened);
        refused->start(QStringLiteral("admin"), QStringLiteral("wrong"), QDir(DataDir));
        QVERIFY(serverClosed.wait(5000));
        QVERIFY(opened.isEmpty());
        QVERIFY(!refused->connection());

        // A controller that never answers: the session times out.
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
        m_errorDialogs.clear();
        auto lost = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, silent.localPort(), QStringLiteral("y"));
        QSignalSpy timedOut(lost.get(), &SedonaProxy::deviceTimeout);
        lost->start(QStringLiteral("admin"), QStringLiteral("admin"), QDir(DataDir));
        QVERIFY(waitUntil([&] { return !timedOut.isEmpty(); }, 15000));
        QVERIFY(!lost->connection());
        QVERIFY(waitUntil([this] { return !m_errorDialogs.isEmpty(); }, 2000));
        // The device with host and port, and the cause in words.
        const QString said = m_errorDialogs.first();
        QVERIFY2(said.startsWith(QStringLiteral("Device y (127.0.0.1:%1): ").arg(silent.localPort()))
                     && said.contains(QStringLiteral("did not answer the connection request"))
                     && said.endsWith(QStringLiteral("(timeout).")),
                 qPrintable(said));
        refused.reset();
        lost.reset();
    }

    // The application's own configuration is read when the application
    // component arrives, nothing else asked.
    void applicationConfigurationIsRead()
    {
        QVERIFY(startServer());
        QVERIFY(open());
        IComponent* app = data()->appComponent();
        QVERIFY(waitUntil([app] { return app->isDataLoaded(Config); }, 5000));
        QCOMPARE(app->lookupValue(QStringLiteral("deviceName"))->toString(), simValue(0, QStringLiteral("deviceName")));
        QCOMPARE(app->lookupValue(QStringLiteral("deviceName"))->toString(), QStringLiteral("Simvex"));
        QCOMPARE(app->name(), QStringLiteral("simvexDemo"));
    }

    // A component added with configuration values (as a paste sends them)
    // is cached with those values, nothing subscribed or read: what is
    // copied, deleted and restored from the cache is what the controller
    // holds.
    void addedComponentHoldsTheValuesSent()
    {
        QVERIFY(startServer());
        QVERIFY(open());
        QVERIFY(loadChildren(10, Config));
        ComponentType* ramp = data()->schema()->lookupType(QStringLiteral("func::Ramp"));
        QVERIFY(ramp);
        QVariant configs = QVariantHash{{QStringLiteral("min"), QStringLiteral("20.0")},
                                        {QStringLiteral("max"), QStringLiteral("80.0")},
                                        {QStringLiteral("period"), QStringLiteral("20.0")}};
        m_proxy->onAddComponent(3, 4, ramp->kitId(), ramp->id(), 10, QStringLiteral("rampCp"), configs, nullptr);
        QVERIFY(waitUntil([this] { return comp(10)->childByName(QStringLiteral("rampCp")); }, 3000));
        IComponent* copy = comp(10)->childByName(QStringLiteral("rampCp"));
        for (const char* slot : {"min", "max", "period"}) {
            QCOMPARE(simValue(copy->id(), QLatin1String(slot)), valueOf(11, QLatin1String(slot))->toString());
            QCOMPARE(valueOf(copy->id(), QLatin1String(slot))->toString(), simValue(copy->id(), QLatin1String(slot)));
        }
        QVERIFY(copy->isDataLoaded(Config));
        QCOMPARE(copy->position(), QPoint(3, 4));
        QCOMPARE(ISoxCommander::parseMeta(valueOf(copy->id(), QStringLiteral("meta"))), QPoint(3, 4));
    }

    void editsReachTheController()
    {
        QVERIFY(startServer());
        QVERIFY(open());
        QVERIFY(loadTree());
        QVERIFY(loadChildren(10, Config | Runtime | Links));
        SedonaProxy* proxy = m_proxy.get();

        // write: the application changed once the controller accepted it
        QSignalSpy accepted(commander(), &SoxCommander::appChanged);
        Slot* in = comp(12)->lookupSlot(QStringLiteral("in"));
        proxy->onValueChanged(12, quint8(in->id()), QVariant(42.25));
        QVERIFY(waitUntil([this] { return simDouble(12, QStringLiteral("in")) == 42.25; }, 3000));
        QVERIFY(waitUntil([&] { return accepted.size() == 1; }, 3000));
        QCOMPARE(valueOf(12, QStringLiteral("in"))->toVariant().toDouble(), 42.25);

        // a value the slot cannot hold is not written, and the caller hears of it
        QSignalSpy received(m_server->dasp(), &DaspServer::payloadReceived);
        QSignalSpy refusedValue(proxy, &SedonaProxy::valueRefused);
        QSignalSpy changed(commander(), &SoxCommander::appChanged);
        Slot* preset = comp(17)->lookupSlot(QStringLiteral("preset"));
        const QString presetBefore = valueOf(17, QStringLiteral("preset"))->toString();
        proxy->onValueChanged(17, quint8(preset->id()), QVariant(QStringLiteral("ten")));
        QCOMPARE(refusedValue.size(), 1);
        QCOMPARE(refusedValue.at(0).at(0).value<quint16>(), quint16(17));
        QCOMPARE(changed.size(), 0);
        QTest::qWait(200);
        for (const QList<QVariant>& args : std::as_const(received))
            QVERIFY(!args.at(1).toByteArray().startsWith('w'));
        QCOMPARE(simValue(17, QStringLiteral("preset")), presetBefore);
        QCOMPARE(valueOf(17, QStringLiteral("preset"))->toString(), presetBefore);

        // invoke, with an argument
        Slot* set = comp(12)->lookupSlot(QStringLiteral("set"));
        QSignalSpy invoked(proxy, &SedonaProxy::actionInvoked);
        proxy->onInvokeAction(12, quint8(set->id()), QVariant(7.5));
        QVERIFY(invoked.wait(3000));
        QCOMPARE(simDouble(12, QStringLiteral("in")), 7.5);

        // add: the reply's id goes into the cache under the parent
        Kit* types = data()->schema()->kitByName(QStringLiteral("types"));
        QVERIFY(types);
        ComponentType* writeBool = types->type(QStringLiteral("WriteBool"));
        QVERIFY(writeBool);
        const int before = m_server->app()->componentCount();
        proxy->onAddComponent(4, 5, types->id(), writeBool->id(), 10, QStringLiteral("flag"));
        QVERIFY(waitUntil([&] { return m_server->app()->componentCount() == before + 1; }, 3000));
        QVERIFY(waitUntil([this] { return comp(10)->childByName(QStringLiteral("flag")); }, 3000));
        IComponent* flag = comp(10)->childByName(QStringLiteral("flag"));
        QCOMPARE(simComp(flag->id())->name, QStringLiteral("flag"));
        QCOMPARE(flag->position(), QPoint(4, 5));
        const quint16 flagId = flag->id();

        // rename: the note path follows once the controller accepted
        QSignalSpy pathChanged(proxy, &SedonaProxy::componentPathChanged);
        proxy->onNameChanged(flagId, QVariant(QStringLiteral("flag2")));
        QVERIFY(pathChanged.wait(3000));
        QCOMPARE(pathChanged.at(0).at(0).toString(), QStringLiteral("/play/flag"));
        QCOMPARE(pathChanged.at(0).at(1).toString(), QStringLiteral("/play/flag2"));
        QCOMPARE(simComp(flagId)->name, QStringLiteral("flag2"));
        // an invalid name is never sent
        proxy->onNameChanged(flagId, QVariant(QStringLiteral("bad name!")));
        QTest::qWait(200);
        QCOMPARE(simComp(flagId)->name, QStringLiteral("flag2"));

        // move: the cached position changes once the controller confirms
        QSignalSpy started(proxy, &SedonaProxy::commandStarted);
        proxy->onMoveComponent({{flagId, QPoint(9, 12)}, {999, QPoint(1, 1)}});
        QCOMPARE(started.size(), 1);
        QVERIFY(waitUntil([&] { return ISoxCommander::parseMeta(simComp(flagId)->value(QStringLiteral("meta")))
                                    == QPoint(9, 12); }, 3000));
        QVERIFY(waitUntil([&] { return ISoxCommander::parseMeta(valueOf(flagId, QStringLiteral("meta")))
                                    == QPoint(9, 12); }, 3000));

        // reorder
        QList<quint16> kids = simComp(10)->kids;
        std::reverse(kids.begin(), kids.end());
        proxy->onReorderComponent(10, kids);
        QVERIFY(waitUntil([&] { return simComp(10)->kids == kids; }, 3000));
        QVERIFY(waitUntil([&] { return comp(10)->kidIds() == kids; }, 3000));

        // link, unlink
        Slot* boolOut = flag->lookupSlot(QStringLiteral("out"));
        Slot* idleIn = comp(18)->lookupSlot(QStringLiteral("in"));
        const SimLink simLink{flagId, quint8(boolOut->id()), 18, quint8(idleIn->id())};
        const QPair<quint16, quint8> from(flagId, quint8(boolOut->id()));
        const QPair<quint16, quint8> to(18, quint8(idleIn->id()));
        proxy->onLinkComponent(from, to);
        QVERIFY(waitUntil([&] { return m_server->app()->links().contains(simLink); }, 3000));
        QVERIFY(waitUntil([&] { return comp(18)->links().size() == 2; }, 3000));
        proxy->onDeleteLink(from, to);
        QVERIFY(waitUntil([&] { return !m_server->app()->links().contains(simLink); }, 3000));
        QVERIFY(waitUntil([&] { return comp(18)->links().size() == 1; }, 3000));

        // delete
        proxy->onDeleteComponent({flagId});
        QVERIFY(waitUntil([&] { return !simComp(flagId); }, 3000));
        QVERIFY(waitUntil([&] { return !comp(flagId); }, 3000));

        // save writes the application file
        QSignalSpy saved(proxy, &SedonaProxy::appSaved);
        proxy->onSaveApp();
        QVERIFY(saved.wait(3000));
        SimvexApp reread{QDir(DataDir)};
        QString error;
        QVERIFY2(reread.load(m_dir->filePath(QStringLiteral("app.sax")), &error), qPrintable(error));
        QCOMPARE(reread.component(12)->value(QStringLiteral("in"))->toVariant().toDouble(), 7.5);
        QCOMPARE(reread.component(10)->kids, simComp(10)->kids);

        // restart: the controller gets the application's restart action
        QSignalSpy restartSeen(m_server->dasp(), &DaspServer::payloadReceived);
        const quint8 restartId = quint8(data()->appComponent()->lookupSlot(QStringLiteral("restart"))->id());
        QSignalSpy serverClosed(proxy, &SedonaProxy::deviceServerClosed);
        proxy->restartApp();
        QVERIFY(waitUntil([&] {
            for (const QList<QVariant>& args : restartSeen) {
                const QByteArray p = args.at(1).toByteArray();
                if (p.size() >= 5 && p.at(0) == 'i' && p.at(2) == 0 && p.at(3) == 0 && quint8(p.at(4)) == restartId)
                    return true;
            }
            return false;
        }, 3000));
        // The controller ends the session at its restart, as a real one does;
        // the proxy knows it asked for it, so the tool opens the device again.
        QVERIFY(proxy->restartRequested());
        QVERIFY(serverClosed.count() > 0 || serverClosed.wait(10000));
    }
};

QTEST_MAIN(TestSoxDevice)
#include "tst_sox_device.moc"
