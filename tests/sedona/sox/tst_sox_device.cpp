// The device proxy, its commander and its file transfers against the
// simulated controller on loopback.

#include "dasp_test_support.h"

#include "component_loader.h"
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

#include <QSignalSpy>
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
} // namespace

class TestSoxDevice : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SoxServer> m_server;
    std::unique_ptr<SedonaProxy> m_proxy;
    std::unique_ptr<DaspTest::SettingsSandbox> m_settings;
    QTemporaryDir m_dir;

    bool startServer(const SoxServer::Options& options = {})
    {
        m_server = std::make_unique<SoxServer>(QDir(m_dir.path()), QDir(DataDir));
        m_server->setOptions(options);
        QString error;
        if (!m_server->loadApp(m_dir.filePath(QStringLiteral("app.sax")), &error)) {
            qWarning() << error;
            return false;
        }
        return m_server->listen(0);
    }

    // Opens the proxy and waits for the application component.
    bool open(const QString& user = QStringLiteral("admin"), const QString& password = QStringLiteral("admin"))
    {
        m_proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, m_server->port(), QStringLiteral("sim"));
        m_proxy->start(user, password, QDir(DataDir));
        return waitUntil([this] { return data() && data()->appComponent(); }, 10000);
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
            if (!done)
                return false;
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

private slots:
    void initTestCase()
    {
        registerCommunicationSessionState();
        m_settings = std::make_unique<DaspTest::SettingsSandbox>();
        m_settings->setFast(3000, 200, 3);
        ComponentLoader::setDefaultTimeout(5000);
    }

    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(m_dir.filePath(QStringLiteral("app.sax")));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), m_dir.filePath(QStringLiteral("app.sax"))));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("app.sax")), QFile::ReadOwner | QFile::WriteOwner);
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
        QCOMPARE(d->appComponent()->name(), QStringLiteral("simvexDemo"));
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
            QCOMPARE(c->name(), id == 0 ? QStringLiteral("simvexDemo") : simComp(id)->name);
            if (id != 0)
                QCOMPARE(c->parentId(), simComp(id)->parentId);
            QCOMPARE(c->kidIds(), simComp(id)->kids);
        }
        QCOMPARE(comp(11)->relativePath(), QStringLiteral("/play/rampA"));
        QVERIFY(loadChildren(10, Config | Runtime | Links));
        QCOMPARE(valueOf(11, QStringLiteral("max"))->toString(), simValue(11, QStringLiteral("max")));
        QCOMPARE(valueOf(12, QStringLiteral("in"))->toVariant().toDouble(), 21.5);
        QCOMPARE(valueOf(15, QStringLiteral("in"))->toVariant().toBool(), true);
        QCOMPARE(ISoxCommander::parseMeta(valueOf(12, QStringLiteral("meta"))), QPoint(2, 6));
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

    void editsReachTheController()
    {
        QVERIFY(startServer());
        QVERIFY(open());
        QVERIFY(loadTree());
        QVERIFY(loadChildren(10, Config | Runtime | Links));
        SedonaProxy* proxy = m_proxy.get();

        // write
        Slot* in = comp(12)->lookupSlot(QStringLiteral("in"));
        proxy->onValueChanged(12, quint8(in->id()), QVariant(42.25));
        QVERIFY(waitUntil([this] { return simDouble(12, QStringLiteral("in")) == 42.25; }, 3000));
        QCOMPARE(valueOf(12, QStringLiteral("in"))->toVariant().toDouble(), 42.25);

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
        QVERIFY2(reread.load(m_dir.filePath(QStringLiteral("app.sax")), &error), qPrintable(error));
        QCOMPARE(reread.component(12)->value(QStringLiteral("in"))->toVariant().toDouble(), 7.5);
        QCOMPARE(reread.component(10)->kids, simComp(10)->kids);

        // restart: the controller gets the application's restart action
        QSignalSpy received(m_server->dasp(), &DaspServer::payloadReceived);
        const quint8 restartId = quint8(data()->appComponent()->lookupSlot(QStringLiteral("restart"))->id());
        proxy->restartApp();
        QVERIFY(waitUntil([&] {
            for (const QList<QVariant>& args : received) {
                const QByteArray p = args.at(1).toByteArray();
                if (p.size() >= 5 && p.at(0) == 'i' && p.at(2) == 0 && p.at(3) == 0 && quint8(p.at(4)) == restartId)
                    return true;
            }
            return false;
        }, 3000));
        QVERIFY(m_proxy->connection());
    }
};

QTEST_MAIN(TestSoxDevice)
#include "tst_sox_device.moc"
