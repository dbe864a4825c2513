// The simulated controller and the real Sedona VM of the shared fixtures
// asked the same SOX requests side by side: where they differ, the real VM
// is right. The real VM's cases skip, saying why, when the fixture is absent
// or cannot run here; Simvex's cases always run.

#include "dasp_connection.h"
#include "dasp_session.h"
#include "sedona_vm_support.h"
#include "sox_server.h"

#include <QDataStream>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
QByteArray u2(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
    return bytes;
}

// One logged-in SOX session on a peer.
struct Client
{
    std::unique_ptr<DaspConnection> connection;
    DaspSession* session = nullptr;
    std::unique_ptr<QSignalSpy> received;

    bool open(quint16 port, const QString& user, const QString& password)
    {
        connection = std::make_unique<DaspConnection>(QHostAddress::LocalHost, port);
        session = connection->session(connection->newSession(user, password));
        received = std::make_unique<QSignalSpy>(session, &DaspSession::newDatagramReceived);
        session->start();
        return QTest::qWaitFor([this] { return session->isReady(); }, 10000);
    }
    void close()
    {
        if (session)
            session->close();
        QTest::qWait(50);
    }
    QList<QByteArray> payloads() const
    {
        QList<QByteArray> list;
        for (const QList<QVariant>& args : std::as_const(*received))
            list << args.at(0).toByteArray();
        return list;
    }
    // Posts a request and waits for the payload that answers it.
    QByteArray ask(const QByteArray& payload)
    {
        const int before = int(received->size());
        session->postDatagram(payload);
        QByteArray answer;
        (void)QTest::qWaitFor(
            [&] {
                for (int n = before; n < received->size(); ++n) {
                    const QByteArray p = received->at(n).at(0).toByteArray();
                    if (p.size() >= 2 && p.at(1) == payload.at(1) && p.at(0) != 'e') {
                        answer = p;
                        return true;
                    }
                }
                return false;
            },
            10000);
        return answer;
    }
    // (component id, section letter) of every event received so far.
    QSet<QPair<quint16, char>> events() const
    {
        QSet<QPair<quint16, char>> set;
        for (const QByteArray& p : payloads()) {
            if (p.size() >= 5 && p.at(0) == 'e')
                set.insert(qMakePair(quint16((quint8(p.at(2)) << 8) | quint8(p.at(3))), p.at(4)));
        }
        return set;
    }
};

QString describe(const QSet<QPair<quint16, char>>& events)
{
    QStringList parts;
    for (const auto& e : events)
        parts << QStringLiteral("%1%2").arg(e.first).arg(QLatin1Char(e.second));
    parts.sort();
    return parts.join(QLatin1Char(' '));
}
} // namespace

class TestPeerParity : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SedonaVm::Framework> m_fw;
    QTemporaryDir m_dir;
    std::unique_ptr<SoxServer> m_simvex;

    // The peers: name, port, user and password.
    struct Peer
    {
        QString name;
        quint16 port;
        QString user;
        QString password;
    };
    QList<Peer> peers() const
    {
        QList<Peer> list{{QStringLiteral("Simvex"), m_simvex->port(), QStringLiteral("admin"), QStringLiteral("admin")}};
        if (m_fw && m_fw->vm)
            list.append({QStringLiteral("real VM"), m_fw->vm->port(), QStringLiteral("admin"), QStringLiteral("pw")});
        return list;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), m_dir.filePath(QStringLiteral("app.sax"))));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("app.sax")), QFile::ReadOwner | QFile::WriteOwner);
        m_simvex = std::make_unique<SoxServer>(QDir(m_dir.path()), QDir(QStringLiteral(ZEL_APP_DIR "/sedona")));
        QString error;
        QVERIFY2(m_simvex->loadApp(m_dir.filePath(QStringLiteral("app.sax")), &error), qPrintable(error));
        QVERIFY(m_simvex->listen(0));
        m_fw = std::make_unique<SedonaVm::Framework>();
        if (!m_fw->skipReason.isEmpty())
            qWarning() << "real Sedona VM not available, Simvex alone is asked:" << m_fw->skipReason;
    }
    void cleanupTestCase()
    {
        m_fw.reset();
        m_simvex.reset();
    }

    // A subscription brings the current state of every section it names at
    // once, as events after the reply; the reply counts the components
    // subscribed (an unknown id is skipped). The whole-tree subscription
    // brings nothing until the tree changes.
    void subscribeBringsTheCurrentState()
    {
        for (const Peer& peer : peers()) {
            Client client;
            QVERIFY2(client.open(peer.port, peer.user, peer.password), qPrintable(peer.name));
            const QByteArray all = client.ask(QByteArray("s\x01\xFF\x00", 4));
            QVERIFY2(all.startsWith('S'), qPrintable(peer.name));
            const QByteArray answer = client.ask(QByteArray("s\x02\x0F\x03", 4) + u2(0) + u2(1) + u2(0x7FF0));
            QCOMPARE(answer.left(3), QByteArray("S\x02\x02"));
            const QSet<QPair<quint16, char>> expected = {{0, 't'}, {0, 'c'}, {0, 'r'}, {0, 'l'},
                                                         {1, 't'}, {1, 'c'}, {1, 'r'}, {1, 'l'}};
            const bool all8 = QTest::qWaitFor([&] { return client.events().contains(expected); }, 10000);
            QVERIFY2(all8, qPrintable(peer.name + QStringLiteral(": ") + describe(client.events())));
            // Only the subscribed components were reported.
            for (const auto& e : client.events())
                QVERIFY2(e.first == 0 || e.first == 1, qPrintable(peer.name + QStringLiteral(": ") + describe(client.events())));
            // A configuration subscription of one more component: its
            // configuration alone follows.
            QVERIFY(client.ask(QByteArray("s\x03\x02\x01", 4) + u2(2)).startsWith("S\x03\x01"));
            QVERIFY2(QTest::qWaitFor([&] { return client.events().contains(qMakePair(quint16(2), 'c')); }, 10000),
                     qPrintable(peer.name));
            QVERIFY(!client.events().contains(qMakePair(quint16(2), 't')));
            QVERIFY(!client.events().contains(qMakePair(quint16(2), 'l')));
            QVERIFY(client.ask(QByteArray("u\x04\x0F\x02", 4) + u2(0) + u2(1)).startsWith('U'));
            client.close();
        }
    }
};

QTEST_MAIN(TestPeerParity)
#include "tst_peer_parity.moc"
