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

    // Loads the children of a component with their properties and links.
    bool loadChildren(quint16 id, int sections)
    {
        IComponent* c = comp(id);
        if (!c)
            return false;
        c->loadChildrenData(Tree);
        if (!waitUntil([c] { return c->isChildrenDataLoaded(Tree); }, 5000))
            return false;
        for (int section : {Config, Runtime, Links}) {
            if (sections & section)
                c->loadChildrenData(section);
        }
        return waitUntil([c, sections] { return c->isChildrenDataLoaded(sections & ~Tree); }, 5000);
    }

    Value* valueOf(quint16 id, const QString& slotName) const
    {
        IComponent* c = comp(id);
        return c ? c->lookupValue(slotName) : nullptr;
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
};

QTEST_MAIN(TestSoxDevice)
#include "tst_sox_device.moc"
