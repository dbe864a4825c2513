// The simulated controller answered through a real DASP session on loopback.

#include "dasp_connection.h"
#include "dasp_session.h"
#include "simvex_app.h"
#include "sox_server.h"
#include "utils.h"

#include <QDataStream>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray request(char cmd, quint8 replyNum, const QByteArray& fields = QByteArray())
{
    QByteArray bytes;
    bytes.append(cmd);
    bytes.append(char(replyNum));
    return bytes + fields;
}

QByteArray u2(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
    return bytes;
}
} // namespace

class TestSimvex : public QObject
{
    Q_OBJECT

private:
    struct Client
    {
        std::unique_ptr<DaspConnection> connection;
        DaspSession* session = nullptr;
        std::unique_ptr<QSignalSpy> received;
    };

    std::unique_ptr<SoxServer> startServer(const SoxServer::Options& options)
    {
        auto server = std::make_unique<SoxServer>(QDir(m_dir.path()), QDir(QStringLiteral(ZEL_APP_DIR "/sedona")));
        server->setOptions(options);
        QString error;
        if (!server->loadApp(m_dir.filePath(QStringLiteral("app.sax")), &error))
            qWarning() << error;
        return server;
    }

    Client open(SoxServer* server, const QString& user, const QString& password)
    {
        Client client;
        client.connection = std::make_unique<DaspConnection>(QHostAddress::LocalHost, server->port());
        client.session = client.connection->session(client.connection->newSession(user, password));
        client.received = std::make_unique<QSignalSpy>(client.session, &DaspSession::newDatagramReceived);
        client.session->start();
        for (int i = 0; i < 200 && !client.session->isReady(); ++i)
            QTest::qWait(10);
        return client;
    }

    // Posts a request and waits for the payload that answers it (events skipped).
    QByteArray ask(Client& client, const QByteArray& payload)
    {
        const int before = int(client.received->size());
        client.session->postDatagram(payload);
        for (int i = 0; i < 100; ++i) {
            for (int n = before; n < client.received->size(); ++n) {
                const QByteArray answer = client.received->at(n).at(0).toByteArray();
                if (answer.size() >= 2 && answer.at(1) == payload.at(1) && answer.at(0) != 'e')
                    return answer;
            }
            QTest::qWait(20);
        }
        return QByteArray();
    }

    static QString errorText(const QByteArray& answer)
    {
        return answer.startsWith('!') ? QString::fromLatin1(answer.mid(2).chopped(1)) : QString();
    }

    QTemporaryDir m_dir;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(m_dir.filePath(QStringLiteral("app.sax")));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), m_dir.filePath(QStringLiteral("app.sax"))));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("app.sax")), QFile::ReadOwner | QFile::WriteOwner);
    }

    void defaultApplicationLoads()
    {
        SimvexApp app{QDir(QStringLiteral(ZEL_APP_DIR "/sedona"))};
        QString error;
        QVERIFY2(app.load(m_dir.filePath(QStringLiteral("app.sax")), &error), qPrintable(error));
        QCOMPARE(app.kits().size(), 7);
        QVERIFY(app.componentCount() > 15);
        QCOMPARE(app.links().size(), 6);
        QVERIFY(app.users().contains(QStringLiteral("admin")));
        QVERIFY(app.users().contains(QStringLiteral("viewer")));
    }

    void versionAndTree()
    {
        auto server = startServer({});
        QVERIFY(server->listen(0));
        Client client = open(server.get(), QStringLiteral("admin"), QStringLiteral("admin"));
        QVERIFY(client.session->isReady());
        const QByteArray x = ask(client, request('x', 1, "vf"));
        QVERIFY(x.startsWith("X\x01Vf"));
        QDataStream in(x.mid(4));
        QCOMPARE(readStringFromDataStream(in, -1), QStringLiteral("zel-simvex-1.0.0"));
        const QByteArray tree = ask(client, request('c', 2, u2(0) + "t"));
        QVERIFY(tree.startsWith("C\x02"));
        const QByteArray missing = ask(client, request('c', 3, u2(999) + "t"));
        QVERIFY(missing.startsWith('!'));
        const QByteArray unknown = ask(client, request('q', 4));
        QCOMPARE(errorText(unknown), QStringLiteral("bad cmd"));
    }

    void extendedVersionRefused()
    {
        SoxServer::Options options;
        options.extendedVersion = false;
        auto server = startServer(options);
        QVERIFY(server->listen(0));
        Client client = open(server.get(), QStringLiteral("admin"), QStringLiteral("admin"));
        QVERIFY(client.session->isReady());
        QCOMPARE(errorText(ask(client, request('x', 7, "vf"))), QStringLiteral("bad cmd"));
        QVERIFY(ask(client, request('v', 8)).startsWith("V\x08\x07"));
    }

    void readOnlyUserIsDenied()
    {
        auto server = startServer({});
        QVERIFY(server->listen(0));
        Client client = open(server.get(), QStringLiteral("viewer"), QStringLiteral("viewer"));
        QVERIFY(client.session->isReady());
        // The application's save action and a rename are refused; reading works.
        QCOMPARE(errorText(ask(client, request('i', 1, u2(0) + QByteArray(1, '\1')))), QStringLiteral("denied"));
        QCOMPARE(errorText(ask(client, request('n', 2, u2(10) + QByteArray("x\0", 2)))), QStringLiteral("denied"));
        QVERIFY(ask(client, request('c', 3, u2(10) + "t")).startsWith('C'));
    }

    void saveWritesTheApplication()
    {
        auto server = startServer({});
        QVERIFY(server->listen(0));
        Client client = open(server.get(), QStringLiteral("admin"), QStringLiteral("admin"));
        QVERIFY(client.session->isReady());
        QVERIFY(ask(client, request('n', 1, u2(10) + QByteArray("demo\0", 5))).startsWith("N"));
        QVERIFY(ask(client, request('i', 2, u2(0) + QByteArray(1, '\1'))).startsWith("I"));
        SimvexApp reread{QDir(QStringLiteral(ZEL_APP_DIR "/sedona"))};
        QString error;
        QVERIFY2(reread.load(m_dir.filePath(QStringLiteral("app.sax")), &error), qPrintable(error));
        QCOMPARE(reread.component(10)->name, QStringLiteral("demo"));
        QCOMPARE(reread.links().size(), 6);
    }
};

QTEST_MAIN(TestSimvex)
#include "tst_simvex.moc"
