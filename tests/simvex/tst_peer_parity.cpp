// The simulated controller and the real Sedona VM of the shared fixtures
// asked the same SOX requests side by side: where they differ, the real VM
// is right. The real VM's cases skip, saying why, when the fixture is absent
// or cannot run here; Simvex's cases always run.

#include "dasp_connection.h"
#include "dasp_session.h"
#include "process_signals.h"
#include "sedona_vm_support.h"
#include "sox_server.h"

#include <QDataStream>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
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
        start(port, user, password);
        return QTest::qWaitFor([this] { return session->isReady(); }, 10000);
    }
    // Sends the HELLO; the handshake goes on in the event loop.
    void start(quint16 port, const QString& user, const QString& password)
    {
        connection = std::make_unique<DaspConnection>(QHostAddress::LocalHost, port);
        session = connection->session(connection->newSession(user, password));
        received = std::make_unique<QSignalSpy>(session, &DaspSession::newDatagramReceived);
        // A HELLO sent again goes with a new id, which the connection then
        // routes to the session (as the device proxy has it do).
        QObject::connect(session, &DaspSession::sessionIdChanged, session,
                         [this](quint16 oldId, quint16 newId) { connection->changeSessionId(oldId, newId); });
        session->start();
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
    // The latest tree event of the component received so far, or nothing.
    QByteArray treeEvent(quint16 id) const
    {
        QByteArray event;
        for (const QByteArray& p : payloads()) {
            if (p.startsWith('e') && p.mid(2, 3) == u2(id) + 't')
                event = p;
        }
        return event;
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

// The name in a tree event ('e', reply number, u2 id, 't', kit, type, name).
QByteArray treeEventName(const QByteArray& event)
{
    return event.size() > 7 ? event.mid(7, event.indexOf('\0', 7) - 7) : QByteArray();
}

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

    // The sessions the VM opened and has not closed, from what it printed.
    QStringList openVmSessions() const
    {
        static const QRegularExpression line(QStringLiteral("\\[sox::SoxService\\] (opened|closed) ([0-9a-f]+)"));
        QStringList open;
        auto it = line.globalMatch(m_fw->vm->output());
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(1) == QLatin1String("opened"))
                open << m.captured(2);
            else
                open.removeAll(m.captured(2));
        }
        return open;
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

    // A HELLO repeated while the VM does not answer opens a second session
    // there, whose CHALLENGE the client does not take. Left half-open (no
    // user yet) in the slot of an earlier session that watched the whole
    // tree, it would be sent the next tree event, and the VM would end on a
    // null pointer. The client closes it as soon as it knows its own.
    void strayHandshakeIsClosed()
    {
        if (!m_fw->skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("real Sedona VM not available: ") + m_fw->skipReason));
        QVERIFY2(m_fw->vm->isRunning(), qPrintable(m_fw->vm->whyNotRunning()));
        const quint16 port = m_fw->vm->port();
        {
            Client earlier;
            QVERIFY(earlier.open(port, QStringLiteral("admin"), QStringLiteral("pw")));
            QVERIFY(earlier.ask(QByteArray("s\x01\xFF\x00", 4)).startsWith('S'));
            earlier.close();
        }
        QVERIFY2(QTest::qWaitFor([this] { return openVmSessions().isEmpty(); }, 10000),
                 qPrintable(openVmSessions().join(QLatin1Char(' '))));

        const pid_t pid = pid_t(m_fw->vm->processId());
        QVERIFY(signalProcess(pid, SIGSTOP));
        const auto resume = qScopeGuard([pid] { signalProcess(pid, SIGCONT); });
        Client client;
        client.start(port, QStringLiteral("admin"), QStringLiteral("pw"));
        // The HELLO goes again, with a new id, while the VM is paused.
        auto* retry = client.session->findChild<QTimer*>(QStringLiteral("handshakeTimer"));
        QVERIFY(retry);
        QVERIFY(QMetaObject::invokeMethod(retry, "timeout"));
        QVERIFY(signalProcess(pid, SIGCONT));
        QVERIFY2(QTest::qWaitFor([&client] { return client.session->isReady(); }, 20000),
                 qPrintable(m_fw->vm->whyNotRunning() + QStringLiteral(" sessions open on the VM: ")
                            + openVmSessions().join(QLatin1Char(' '))));

        // A change of the tree reaches this client: the VM has sent it to
        // every session before, the half-open one among them if it were there.
        QVERIFY(client.ask(QByteArray("s\x02\xFF\x00", 4)).startsWith('S'));
        QVERIFY(client.ask(QByteArray("s\x03\x01\x01", 4) + u2(1)).startsWith('S'));
        QVERIFY(QTest::qWaitFor([&client] { return !client.treeEvent(1).isEmpty(); }, 10000));
        const QByteArray name = treeEventName(client.treeEvent(1));
        QVERIFY(!name.isEmpty());
        client.received->clear();
        QVERIFY2(client.ask(QByteArray("n\x04", 2) + u2(1) + name + '\0').startsWith('N'),
                 qPrintable(m_fw->vm->whyNotRunning()));
        QVERIFY2(QTest::qWaitFor([&client] { return !client.treeEvent(1).isEmpty(); }, 10000),
                 qPrintable(QStringLiteral("no tree event after the rename. ") + m_fw->vm->whyNotRunning()));
        // The VM holds this client's session alone.
        const QStringList mine{QString::number(client.session->remoteSessionId(), 16)};
        QVERIFY2(QTest::qWaitFor([&] { return openVmSessions() == mine; }, 10000),
                 qPrintable(openVmSessions().join(QLatin1Char(' '))));
        client.close();
    }
};

QTEST_MAIN(TestPeerParity)
#include "tst_peer_parity.moc"
