/*
 * Tests DaspServer through its listening port with two kinds of client: Client logs in through a
 * complete session object, while Peer sends single hand-built messages, so that a test can inspect
 * headers and repeat or leave out steps. A login runs HELLO, CHALLENGE, AUTHENTICATE, WELCOME, and
 * payloads follow as DATAGRAMs. ServerRecord collects what the server signals, and lookup supplies
 * the two accounts. Everything moves in the event loop, so the tests wait for a state or a message
 * before they compare.
 */
#include "dasp_server.h"
#include "dasp_test_support.h"

#include <QCryptographicHash>
#include <QtTest>

using DaspTest::Client;
using DaspTest::Peer;
using State = CommunicationSessionState;

namespace {

// An empty result stands for an unknown user; the server must then refuse with the same reason as
// for a wrong password.
QByteArray lookup(const QString& user)
{
    if (user == QLatin1String("admin"))
        return DaspServer::credentialOf(user, QStringLiteral("s3cret-pass"));
    if (user == QLatin1String("viewer"))
        return DaspServer::credentialOf(user, QStringLiteral("look"));
    return QByteArray();
}

// Declare it after its server: it is then destroyed first, while the server still exists. The
// connected lambdas hold its address, so it must not be copied or moved. Its destructor removes
// every connection from the server's signals, those a test made itself included.
struct ServerRecord
{
    explicit ServerRecord(DaspServer& server) : server(&server)
    {
        QObject::connect(&server, &DaspServer::sessionOpened,
                         [this](quint16 id, const QString& user) { opened.append({id, user}); });
        QObject::connect(&server, &DaspServer::sessionClosed,
                         [this](quint16 id, const QString& reason) { closed.append({id, reason}); });
        // The session id is dropped, so payloads of several sessions would share one list in order
        // of arrival.
        QObject::connect(&server, &DaspServer::payloadReceived,
                         [this](quint16, const QByteArray& p) { payloads.append(p); });
    }
    // The server closes its sessions when it goes; nothing is recorded then.
    ~ServerRecord() { QObject::disconnect(server, nullptr, nullptr, nullptr); }
    DaspServer* server;
    QList<QPair<quint16, QString>> opened, closed;
    QList<QByteArray> payloads;
};

// Plays a client by hand: HELLO, then the CHALLENGE that answers it.
std::unique_ptr<DaspMessage> rawHello(Peer& peer, quint16 serverPort, quint16 clientId, int version = 0x0100)
{
    // Taken before sending, so that message(from) is the first answer to this HELLO even when the
    // peer has received others before.
    const int from = peer.received().size();
    // The client knows no server session id yet, hence 0xFFFF as the address; its own id travels
    // in the RemoteId header. The 100 is the sequence number.
    DaspMessage hello(0xFFFF, 100, Dasp::Hello);
    hello.addHeader(Dasp::RemoteId, clientId);
    hello.addHeader(Dasp::Version, version);
    hello.addHeader(Dasp::ReceiveTimeout, 30);
    peer.sendTo(serverPort, hello);
    if (!peer.waitForCount(from + 1))
        return nullptr;
    return peer.message(from);
}

// The inner hash of "user:password" is SHA-1 in both cases; the flag changes only the outer hash
// over credential and nonce. The result has 32 bytes with SHA-256 and 20 with SHA-1.
QByteArray digestOf(const QString& user, const QString& password, const QByteArray& nonce, bool sha256)
{
    const QByteArray cred = QCryptographicHash::hash((user + ":" + password).toUtf8(), QCryptographicHash::Sha1);
    return QCryptographicHash::hash(cred + nonce, sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
}

} // namespace

class TestDaspServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void handshake_data();
    void handshake();
    void refused_data();
    void refused();
    void handshakeByHand();
    void incompatibleVersion();
    void payloadsBothWays();
    void idleSessionClosed();
    void closingFromEitherSide();
    void lossyRelay();

private:
    std::unique_ptr<DaspTest::SettingsSandbox> m_settings;
};

void TestDaspServer::initTestCase()
{
    registerCommunicationSessionState();
    m_settings = std::make_unique<DaspTest::SettingsSandbox>();
}

// Runs before each test function and each data row, so the slower settings of lossyRelay cannot
// reach another test.
void TestDaspServer::init()
{
    m_settings->clear();
    m_settings->setFast(600, 150, 3);
}

void TestDaspServer::handshake_data()
{
    QTest::addColumn<QString>("algorithm");
    QTest::newRow("no algorithm named") << QString();
    QTest::newRow("SHA-1") << QStringLiteral("SHA-1");
    QTest::newRow("SHA-256") << QStringLiteral("SHA-256");
}

void TestDaspServer::handshake()
{
    QFETCH(QString, algorithm);
    DaspServer server;
    DaspServer::Options options;
    options.digestAlgorithm = algorithm;
    server.setOptions(options);
    server.setCredentialLookup(lookup);
    // Port 0 lets the system choose a free port, so the clients must ask for port() after this
    // call.
    QVERIFY(server.listen(0));
    QVERIFY(server.port() != 0);
    ServerRecord record(server);

    Client c(server.port());
    c.session->start();
    QVERIFY(c.waitForState(State::Ready));
    QCOMPARE(record.opened.size(), 1);
    // The id the server reports is the one the client holds as its remote id: both sides name the
    // session by the server's number.
    QCOMPARE(record.opened.first().first, c.session->remoteSessionId());
    QCOMPARE(record.opened.first().second, QStringLiteral("admin"));
    QCOMPARE(server.openSessionIds(), (QList<quint16>{c.session->remoteSessionId()}));
    QCOMPARE(server.sessionUser(c.session->remoteSessionId()), QStringLiteral("admin"));
}

void TestDaspServer::refused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("reason");
    const QString authFailed =
        QStringLiteral("authentication failed, please make sure your user name and password are correct");
    QTest::newRow("wrong password") << "admin" << "guess" << false << authFailed;
    // This is viewer's valid password. The credential is a hash over user name and password
    // together, so it cannot serve for admin.
    QTest::newRow("password of another user") << "admin" << "look" << false << authFailed;
    QTest::newRow("unknown user") << "nobody" << "s3cret-pass" << false << authFailed;
    // The login itself is correct, so only the limit of one session can be the cause.
    QTest::newRow("beyond the session limit") << "admin" << "s3cret-pass" << true << "server busy";
}

void TestDaspServer::refused()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, busy);
    QFETCH(QString, reason);
    DaspServer server;
    DaspServer::Options options;
    options.maxSessions = 1;
    options.digestAlgorithm = QStringLiteral("SHA-256");
    server.setOptions(options);
    server.setCredentialLookup(lookup);
    QVERIFY(server.listen(0));
    ServerRecord record(server);

    // Declared outside the block because this client must hold the only place until the end of the
    // test.
    std::unique_ptr<Client> first;
    if (busy) {
        first = std::make_unique<Client>(server.port(), QStringLiteral("viewer"), QStringLiteral("look"));
        first->session->start();
        QVERIFY(first->waitForState(State::Ready));
    }
    Client c(server.port(), user, password);
    c.session->start();
    QVERIFY(c.waitForState(State::ClosedByServer));
    QCOMPARE(c.lastReason(), reason);
    // The refused client must not have been Ready even for a moment before the close.
    QCOMPARE(c.countState(State::Ready), 0);
    // A refused login leaves no session behind; the one counted in the busy case belongs to the
    // first client.
    QCOMPARE(server.sessionCount(), busy ? 1 : 0);
    QCOMPARE(record.opened.size(), busy ? 1 : 0);
}

void TestDaspServer::handshakeByHand()
{
    DaspServer server;
    DaspServer::Options options;
    options.digestAlgorithm = QStringLiteral("SHA-256");
    // Four different values, so that a mix-up of headers in the WELCOME would show.
    options.idealMax = 400;
    options.absMax = 450;
    options.receiveMax = 20;
    options.receiveTimeout = 12500;
    server.setOptions(options);
    server.setCredentialLookup(lookup);
    QVERIFY(server.listen(0));

    Peer peer;
    auto ch = rawHello(peer, server.port(), 0x1111);
    QVERIFY(ch);
    QCOMPARE(ch->msgType(), quint8(Dasp::Challenge));
    QCOMPARE(ch->sessionId(), quint16(0x1111));
    QCOMPARE(ch->header(Dasp::DigestAlgorithm).toString(), QStringLiteral("SHA-256"));
    const QByteArray nonce = ch->header(Dasp::Nonce).toByteArray();
    QCOMPARE(nonce.size(), 20);
    // Each side addresses the other's id: the CHALLENGE came to 0x1111, and the client's next
    // messages must carry this one.
    const quint16 serverId = quint16(ch->header(Dasp::RemoteId).toUInt());

    // The same HELLO again gets the same CHALLENGE; a HELLO of another
    // session id gets a fresh nonce.
    auto again = rawHello(peer, server.port(), 0x1111);
    QCOMPARE(again->header(Dasp::Nonce).toByteArray(), nonce);
    Peer other;
    auto fresh = rawHello(other, server.port(), 0x2222);
    QVERIFY(fresh->header(Dasp::Nonce).toByteArray() != nonce);

    // A digest of the wrong length: "digest not supported".
    DaspMessage shortAuth(quint16(fresh->header(Dasp::RemoteId).toUInt()), 100, Dasp::Authenticate);
    shortAuth.addHeader(Dasp::Username, QStringLiteral("admin"));
    // User and password are right, but the SHA-1 digest has 20 bytes where SHA-256 needs 32, so
    // only the length can be at fault.
    shortAuth.addHeader(Dasp::Digest, digestOf("admin", "s3cret-pass", fresh->header(Dasp::Nonce).toByteArray(), false));
    const int otherFrom = other.received().size();
    other.sendTo(server.port(), shortAuth);
    QVERIFY(other.waitForCount(otherFrom + 1));
    auto e3 = other.message(otherFrom);
    QCOMPARE(e3->msgType(), quint8(Dasp::Close));
    QCOMPARE(e3->header(Dasp::ErrorCode).toInt(), 0xE3);

    DaspMessage auth(serverId, 100, Dasp::Authenticate);
    auth.addHeader(Dasp::Username, QStringLiteral("admin"));
    auth.addHeader(Dasp::Digest, digestOf("admin", "s3cret-pass", nonce, true));
    int from = peer.received().size();
    peer.sendTo(server.port(), auth);
    QVERIFY(peer.waitForCount(from + 1));
    auto welcome = peer.message(from);
    QCOMPARE(welcome->msgType(), quint8(Dasp::Welcome));
    QCOMPARE(welcome->sessionId(), quint16(0x1111));
    QCOMPARE(welcome->header(Dasp::RemoteId).toInt(), int(serverId));
    QCOMPARE(welcome->header(Dasp::IdealMax).toInt(), 400);
    QCOMPARE(welcome->header(Dasp::AbsMax).toInt(), 450);
    QCOMPARE(welcome->header(Dasp::ReceiveMax).toInt(), 20);
    // The option is in milliseconds, the header in whole seconds, rounded up: 12500 ms becomes 13.
    QCOMPARE(welcome->header(Dasp::ReceiveTimeout).toInt(), 13);

    // A repeated AUTHENTICATE (its WELCOME was lost) gets the WELCOME again.
    from = peer.received().size();
    peer.sendTo(server.port(), auth);
    QVERIFY(peer.waitForCount(from + 1));
    // The whole message must be the same, byte for byte. The first WELCOME is at from - 1, since
    // from was the number of messages received when the repeat was sent.
    QCOMPARE(peer.received().at(from), peer.received().at(from - 1));

    // The first DATAGRAM carries the AUTHENTICATE's sequence number; the
    // server's first one the WELCOME's.
    QSignalSpy got(&server, &DaspServer::payloadReceived);
    DaspMessage d(serverId, 100, Dasp::Datagram);
    d.setPayload("hi");
    peer.sendTo(server.port(), d);
    QVERIFY(got.wait(2000));
    QCOMPARE(got.first().at(1).toByteArray(), QByteArray("hi"));
    // Nothing answered it at once: a KEEPALIVE acknowledges it.
    QVERIFY(peer.waitForType(Dasp::KeepAlive, from));
    QCOMPARE(peer.message(peer.indexOf(Dasp::KeepAlive, from))->header(Dasp::Ack).toInt(), 100);
    // Moved on, so that only a DATAGRAM arriving after the post can satisfy the wait.
    from = peer.received().size();
    QVERIFY(server.postPayload(serverId, "back"));
    QVERIFY(peer.waitForType(Dasp::Datagram, from));
    auto reply = peer.message(peer.indexOf(Dasp::Datagram, from));
    QCOMPARE(reply->seqNum(), welcome->seqNum());
    QCOMPARE(reply->payload(), QByteArray("back"));
}

// A HELLO with version 0x0200 is answered by a CLOSE instead of a CHALLENGE. It goes to the
// client's own id, names the version the server speaks, and no session remains.
void TestDaspServer::incompatibleVersion()
{
    DaspServer server;
    server.setCredentialLookup(lookup);
    QVERIFY(server.listen(0));
    Peer peer;
    auto close = rawHello(peer, server.port(), 0x3333, 0x0200);
    QVERIFY(close);
    QCOMPARE(close->msgType(), quint8(Dasp::Close));
    QCOMPARE(close->sessionId(), quint16(0x3333));
    QCOMPARE(close->header(Dasp::ErrorCode).toInt(), 0xE1);
    QCOMPARE(close->header(Dasp::Version).toInt(), 0x0100);
    QCOMPARE(server.sessionCount(), 0);
}

void TestDaspServer::payloadsBothWays()
{
    DaspServer server;
    server.setCredentialLookup(lookup);
    QVERIFY(server.listen(0));
    ServerRecord record(server);
    // Connected after the record, and slots run in the order of connection: each payload is
    // recorded before its echo is posted.
    connect(&server, &DaspServer::payloadReceived,
            [&server](quint16 id, const QByteArray& p) { server.postPayload(id, "re:" + p); });
    Client c(server.port());
    c.session->start();
    QVERIFY(c.waitForState(State::Ready));
    QList<QByteArray> sent;
    for (int i = 0; i < 40; ++i) {
        // The second byte is the running number, so the first payload holds a zero byte and would
        // be cut short if handled as a C string. Number 27 gives 'c', byte 27 and a hundred times
        // 'b'.
        sent.append(QByteArray("c") + char(i) + QByteArray(100, char('a' + i % 26)));
        QVERIFY(c.session->postDatagram(sent.last()));
    }
    QVERIFY(DaspTest::waitUntil([&] { return c.payloads.size() >= 40; }, 5000));
    QCOMPARE(record.payloads, sent);
    for (int i = 0; i < 40; ++i)
        QCOMPARE(c.payloads.at(i), "re:" + sent.at(i));
    QCOMPARE(c.acked.size(), 40);
    // No datagram may be left waiting for its acknowledgement.
    QVERIFY(DaspTest::waitUntil([&] { return c.session->sendWindow().pendingCount() == 0; }, 2000));
}

void TestDaspServer::idleSessionClosed()
{
    DaspServer server;
    DaspServer::Options options;
    options.receiveTimeout = 800; // announced as 1 s: both sides keep alive every 333 ms
    server.setOptions(options);
    server.setCredentialLookup(lookup);
    QVERIFY(server.listen(0));
    ServerRecord record(server);

    // A client that keeps its session alive stays.
    Client c(server.port());
    c.session->start();
    QVERIFY(c.waitForState(State::Ready));
    // A hand-made one that falls silent after its WELCOME is closed.
    Peer peer;
    auto ch = rawHello(peer, server.port(), 0x4444);
    const quint16 serverId = quint16(ch->header(Dasp::RemoteId).toUInt());
    DaspMessage auth(serverId, 7, Dasp::Authenticate);
    auth.addHeader(Dasp::Username, QStringLiteral("viewer"));
    // No digest algorithm was set in the options, and the server then accepts a SHA-1 digest.
    auth.addHeader(Dasp::Digest, digestOf("viewer", "look", ch->header(Dasp::Nonce).toByteArray(), false));
    peer.sendTo(server.port(), auth);
    QVERIFY(peer.waitForType(Dasp::Welcome));
    // And one that never finishes its handshake goes as well.
    Peer halfOpen;
    QVERIFY(rawHello(halfOpen, server.port(), 0x5555));
    // The half-open session counts here too, although it has no user yet.
    QCOMPARE(server.sessionCount(), 3);

    QVERIFY(peer.waitForType(Dasp::Close, 0, 2000));
    auto close = peer.message(peer.indexOf(Dasp::Close));
    QCOMPARE(close->header(Dasp::ErrorCode).toInt(), 0xE5);
    QVERIFY(halfOpen.waitForType(Dasp::Close, 0, 2000));
    // Waits another full timeout, so that the first client would also have been closed if its
    // keepalives did not count.
    QTest::qWait(800);
    // Two sessions ended, but only one is reported: the half-open one got its CLOSE without ever
    // having been opened.
    QCOMPARE(record.closed.size(), 1);
    QCOMPARE(record.closed.first().first, serverId);
    QCOMPARE(record.closed.first().second, QStringLiteral("receive timeout"));
    QCOMPARE(server.openSessionIds(), (QList<quint16>{c.session->remoteSessionId()}));
    QVERIFY(c.session->isReady());
    QCOMPARE(c.countState(State::ClosedByServer), 0);
    QCOMPARE(c.countState(State::Timeout), 0);
}

void TestDaspServer::closingFromEitherSide()
{
    DaspServer server;
    server.setCredentialLookup(lookup);
    QVERIFY(server.listen(0));
    ServerRecord record(server);
    Client a(server.port()), b(server.port(), QStringLiteral("viewer"), QStringLiteral("look"));
    a.session->start();
    b.session->start();
    QVERIFY(a.waitForState(State::Ready));
    QVERIFY(b.waitForState(State::Ready));
    QCOMPARE(server.openSessionIds().size(), 2);

    a.session->close();
    QVERIFY(DaspTest::waitUntil([&] { return record.closed.size() == 1; }, 2000));
    // The client still knows its remote id after closing, which allows this comparison.
    QCOMPARE(record.closed.first(), qMakePair(a.session->remoteSessionId(), QStringLiteral("closed by client")));

    server.closeSession(b.session->remoteSessionId());
    QVERIFY(b.waitForState(State::ClosedByServer));
    QCOMPARE(b.lastReason(), QStringLiteral("server side closed"));
    QCOMPARE(server.sessionCount(), 0);
    // Posting to a session that has gone returns false.
    QVERIFY(!server.postPayload(b.session->remoteSessionId(), "gone"));
}

void TestDaspServer::lossyRelay()
{
    // Must come before the client is made. The same three numbers go into the server's options
    // below, so both ends are equally patient.
    m_settings->setFast(10000, 100, 40);
    DaspServer server;
    DaspServer::Options options;
    options.sendTimeOut = 100;
    // Among 500 payloads each way some will be lost several times in a row; with few retries such
    // a run could end the session.
    options.sendRetryTimes = 40;
    options.receiveTimeout = 10000;
    server.setOptions(options);
    server.setCredentialLookup(lookup);
    QVERIFY(server.listen(0));
    ServerRecord record(server);
    connect(&server, &DaspServer::payloadReceived,
            [&server](quint16 id, const QByteArray& p) { server.postPayload(id, "re:" + p); });

    DaspTest::LossyRelay relay(server.port(), 0x5eed, 0.10, 0.10, 0.10);
    // The client knows only the relay's port, so its whole session, login included, passes through
    // the disturbed path.
    Client c(relay.port());
    c.session->start();
    QVERIFY(c.waitForState(State::Ready, 10000));

    const int count = 500;
    QList<QByteArray> sent;
    for (int i = 0; i < count; ++i) {
        // The number makes each payload unique, and the length runs from 0 to 199 letters: 27
        // gives "27:" and 27 times 'B', 200 gives just "200:".
        sent.append(QByteArray::number(i) + ':' + QByteArray(i % 200, char('A' + i % 26)));
        QVERIFY(c.session->postDatagram(sent.last()));
        // Lets the event loop run after every fiftieth payload (i = 49, 99 and so on), so that
        // traffic flows while the rest is still being queued.
        if (i % 50 == 49)
            QCoreApplication::processEvents();
    }
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(DaspTest::waitUntil([&] { return c.payloads.size() >= count; }, 40000),
             qPrintable(QStringLiteral("%1 of %2 back after %3 ms").arg(c.payloads.size()).arg(count).arg(clock.elapsed())));
    // Gives late duplicates time to arrive; a payload delivered twice would then raise the counts
    // above 500.
    QTest::qWait(300);
    QCOMPARE(record.payloads.size(), count);
    QCOMPARE(record.payloads, sent);
    QCOMPARE(c.payloads.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(c.payloads.at(i), "re:" + sent.at(i));
    // Without at least one loss, duplicate and reordering the checks above would prove nothing
    // about recovery.
    QVERIFY(relay.dropped > 0 && relay.duplicated > 0 && relay.reordered > 0);
    QCOMPARE(c.countState(State::Timeout), 0);
    qInfo() << "relay: forwarded" << relay.forwarded << "dropped" << relay.dropped << "duplicated"
            << relay.duplicated << "reordered" << relay.reordered << "in" << clock.elapsed() << "ms";
}

// Sockets and timers need only the event loop of a core application.
QTEST_GUILESS_MAIN(TestDaspServer)
#include "tst_dasp_server.moc"
