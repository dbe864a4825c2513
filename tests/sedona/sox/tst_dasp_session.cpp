/*
 * Runs real client sessions against a scripted controller, Peer, on the same machine and checks
 * both the messages on the wire and the states, payloads and acknowledgements that Client records.
 * The helpers play the controller's side: start() brings a HELLO, challenge() answers it and waits
 * for the AUTHENTICATE, and welcome() then makes the session Ready. Tests go through handshake()
 * for that unless the handshake is itself under test. Settings are shared through one sandbox that
 * is reset before each test, so a test that needs its own times sets them before it makes its
 * Client.
 */
#include "dasp_connection.h"
#include "dasp_session.h"
#include "dasp_test_support.h"

#include <QCryptographicHash>
#include <QTimer>
#include <QtTest>

using DaspTest::Client;
using DaspTest::Peer;
using State = CommunicationSessionState;

using HeaderList = QList<QPair<quint8, int>>;

namespace {

// The controller's own session id, announced in the RemoteId header of CHALLENGE and WELCOME. What
// the client sends after the CHALLENGE is expected to be addressed to it.
constexpr quint16 ServerId = 0x4242;
// Fixed, so that the expected digest can be computed in the test and the log can be searched for
// these very bytes.
const QByteArray TheNonce = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f9001122334");

// Answers the HELLO with a CHALLENGE and gives the index of the AUTHENTICATE.
int challenge(Peer& peer, const QString& algorithm = QString())
{
    // A HELLO or AUTHENTICATE that does not come in time gives -1. The HELLO takes index 0 in the
    // peer's list, so a good result is above 0 and callers can test for either.
    if (!peer.waitForType(Dasp::Hello))
        return -1;
    auto hello = peer.message(peer.indexOf(Dasp::Hello));
    // The answer goes to the id that the HELLO announced in RemoteId, because the HELLO itself is
    // addressed to 0xFFFF and does not name its sender there.
    DaspMessage ch(quint16(hello->header(Dasp::RemoteId).toUInt()), 500, Dasp::Challenge);
    ch.addHeader(Dasp::RemoteId, ServerId);
    ch.addHeader(Dasp::Nonce, TheNonce);
    // A null string leaves the header out. An empty but non-null one would still send the header,
    // which is why the test is not isEmpty().
    if (!algorithm.isNull())
        ch.addHeader(Dasp::DigestAlgorithm, algorithm);
    peer.send(ch);
    if (!peer.waitForType(Dasp::Authenticate))
        return -1;
    return peer.indexOf(Dasp::Authenticate);
}

// The sequence number given becomes the first one the session expects from the controller. After a
// WELCOME with 1000 the first datagram must carry 1000, and until it comes the client acknowledges
// 999.
void welcome(Peer& peer, quint16 clientId, quint16 seq, const QList<QPair<quint8, int>>& headers = {})
{
    DaspMessage w(clientId, seq, Dasp::Welcome);
    w.addHeader(Dasp::RemoteId, ServerId);
    for (const auto& h : headers)
        w.addHeader(h.first, h.second);
    peer.send(w);
}

// Runs the whole handshake; the WELCOME carries the sequence number given.
bool handshake(Peer& peer, Client& c, quint16 welcomeSeq = 1000, const QList<QPair<quint8, int>>& headers = {})
{
    // The order matters: a WELCOME that comes before the CHALLENGE is ignored, so the AUTHENTICATE
    // has to be seen before welcome() is called.
    c.session->start();
    if (challenge(peer) < 0)
        return false;
    // The id is read only now, because a HELLO sent again changes it.
    welcome(peer, c.session->sessionId(), welcomeSeq, headers);
    return c.waitForState(State::Ready);
}

// The controller sessions that the client sent a CLOSE to, in order.
QList<int> closedSessions(const Peer& peer)
{
    // The list holds one entry for each CLOSE message, so a session that was sent two appears
    // twice. Datagrams that do not decode are skipped.
    QList<int> ids;
    for (int i = 0; i < peer.received().size(); ++i) {
        auto m = peer.message(i);
        if (m && m->msgType() == Dasp::Close)
            ids << m->sessionId();
    }
    return ids;
}

// The caller owns the message returned and must delete it; send() and encode() leave it alone.
DaspMessage* datagramTo(quint16 clientId, quint16 seq, const QByteArray& payload)
{
    auto* m = new DaspMessage(clientId, seq, Dasp::Datagram);
    m->setPayload(payload);
    return m;
}

} // namespace

// Qt Test runs the slots in the order declared, and a slot ending in _data supplies the rows for
// the slot of the same name. Apart from the settings sandbox the tests share no state: each makes
// its own connection, and its own Peer where it needs one.
class TestDaspSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void handshakeBytesAndDigest_data();
    void handshakeBytesAndDigest();
    void noAnswer_data();
    void noAnswer();
    void answerToRetriedHello();
    void unansweredAuthenticate();
    void closeCodes_data();
    void closeCodes();
    void lateHandshakeMessagesIgnored();
    void closing();
    void sendWindowThroughSession();
    void replyMakesRoomBeforeListenersRun();
    void receiveWrapDuplicatesAndGaps();
    void keepAliveAndReceiveTimeout();
    void settingsReloadKeepsTheAnnouncedTimeout();
    void sendRetryTimeout();
    void tuning_data();
    void tuning();
    void settings_data();
    void settings();
    void malformedDatagramsDropped();
    void secretsNeverLogged();
    void dispatchBySessionId();
    void nestedLoopInListenerMissesNothing();

private:
    std::unique_ptr<DaspTest::SettingsSandbox> m_settings;
};

void TestDaspSession::initTestCase()
{
    registerCommunicationSessionState();
    m_settings = std::make_unique<DaspTest::SettingsSandbox>();
}

// Runs before each test function and each data row, so what one row has set does not reach the
// next.
void TestDaspSession::init()
{
    m_settings->clear();
    m_settings->setFast();
}

// The digest falls back to SHA-1 when the CHALLENGE names no algorithm or one that is not known,
// and names are compared without regard to case.
void TestDaspSession::handshakeBytesAndDigest_data()
{
    QTest::addColumn<QString>("algorithm"); // null: no DIGEST_ALGORITHM header
    QTest::addColumn<bool>("sha256");
    QTest::newRow("no algorithm") << QString() << false;
    QTest::newRow("SHA-1") << QStringLiteral("SHA-1") << false;
    QTest::newRow("SHA-256") << QStringLiteral("SHA-256") << true;
    QTest::newRow("sha-256 in lower case") << QStringLiteral("sha-256") << true;
    QTest::newRow("MD5 answered with SHA-1") << QStringLiteral("MD5") << false;
}

void TestDaspSession::handshakeBytesAndDigest()
{
    QFETCH(QString, algorithm);
    QFETCH(bool, sha256);
    Peer peer;
    // The password has letters outside ASCII, so the digest comes out right only if the
    // credentials are hashed as UTF-8.
    Client c(peer.port(), QStringLiteral("admin"), QStringLiteral("pässwörd"));
    c.session->start();
    // start() reports Connecting before it returns: no event loop has run yet. value(0) gives a
    // default pair on an empty list where at(0) would assert.
    QCOMPARE(c.states.value(0).first, State::Connecting);
    QVERIFY(peer.waitForType(Dasp::Hello));

    const QByteArray helloBytes = peer.received().at(0);
    // Size and raw byte pin the encoded form itself. The header checks below go through the
    // decoder and would not notice an encoder and decoder that are wrong in the same way.
    QCOMPARE(helloBytes.size(), 23);
    QCOMPARE(quint8(helloBytes.at(4)), quint8(0x16));
    auto hello = peer.message(0);
    QCOMPARE(hello->sessionId(), quint16(0xFFFF));
    QCOMPARE(hello->header(Dasp::RemoteId).toInt(), int(c.session->sessionId()));
    QCOMPARE(hello->header(Dasp::Version).toInt(), 0x0100);
    QCOMPARE(hello->header(Dasp::AbsMax).toInt(), 512);
    QCOMPARE(hello->header(Dasp::IdealMax).toInt(), 512);
    QCOMPARE(hello->header(Dasp::ReceiveMax).toInt(), 31);
    // The header counts seconds while the session keeps milliseconds: 30 here stands for 30000
    // there.
    QCOMPARE(hello->header(Dasp::ReceiveTimeout).toInt(), 30);

    const int authAt = challenge(peer, algorithm);
    QVERIFY(authAt > 0);
    // The batch that brought the CHALLENGE acknowledged it first.
    const int keepAliveAt = peer.indexOf(Dasp::KeepAlive);
    QVERIFY(keepAliveAt > 0 && keepAliveAt < authAt);
    auto keepAlive = peer.message(keepAliveAt);
    QCOMPARE(keepAlive->sessionId(), quint16(0xFFFF));
    QCOMPARE(keepAlive->seqNum(), quint16(0xFFFF));
    // The CHALLENGE carried 500, yet the acknowledgement says 0xFFFF: handshake messages are not
    // counted in the datagram sequence, which starts with the WELCOME.
    QCOMPARE(keepAlive->header(Dasp::Ack).toInt(), 0xFFFF);

    auto auth = peer.message(authAt);
    QCOMPARE(auth->sessionId(), ServerId);
    QCOMPARE(auth->seqNum(), hello->seqNum());
    QCOMPARE(auth->header(Dasp::Username).toString(), QStringLiteral("admin"));
    // There are two steps: SHA-1 over "user:password", then the negotiated algorithm over that
    // result followed by the nonce. The inner hash stays SHA-1 in the SHA-256 rows too.
    const QByteArray credentials =
        QCryptographicHash::hash(QStringLiteral("admin:pässwörd").toUtf8(), QCryptographicHash::Sha1);
    const QByteArray expected = QCryptographicHash::hash(
        credentials + TheNonce, sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
    QCOMPARE(auth->header(Dasp::Digest).toByteArray(), expected);

    welcome(peer, c.session->sessionId(), 1000);
    QVERIFY(c.waitForState(State::Ready));
    QCOMPARE(c.lastReason(), QStringLiteral("session ready"));
    QVERIFY(c.session->postDatagram("x1"));
    // Taken after the post and still ahead of the datagram, since the peer records what arrives
    // only once the event loop runs, here inside waitForType().
    const int from = peer.received().size();
    QVERIFY(peer.waitForType(Dasp::Datagram, from));
    auto first = peer.message(peer.indexOf(Dasp::Datagram, from));
    // The handshake uses up no sequence number: HELLO, AUTHENTICATE and the first datagram all
    // carry the same one.
    QCOMPARE(first->seqNum(), hello->seqNum());
    QCOMPARE(first->sessionId(), ServerId);
    // Nothing has been received since the WELCOME said 1000, so the last number in hand is 1000 -
    // 1 = 999.
    QCOMPARE(first->header(Dasp::Ack).toInt(), 999);
    QCOMPARE(first->payload(), QByteArray("x1"));
}

void TestDaspSession::noAnswer_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("silent peer") << true;
    QTest::newRow("nothing listening") << false;
}

void TestDaspSession::noAnswer()
{
    QFETCH(bool, listening);
    // The arguments are the receive time-out, the send time-out and the number of tries. Three
    // tries of 150 ms give up after about 450 ms, hence the lower bound of 400 below.
    m_settings->setFast(600, 150, 3);
    auto peer = std::make_unique<Peer>();
    const quint16 port = peer->port();
    if (!listening)
        peer.reset();
    Client c(port);
    QList<QPair<quint16, quint16>> changes;
    connect(c.session, &DaspSession::sessionIdChanged, [&](quint16 o, quint16 n) { changes.append({o, n}); });
    const quint16 firstId = c.session->sessionId();
    QElapsedTimer clock;
    clock.start();
    c.session->start();
    QVERIFY(c.waitForState(State::Timeout, 3000));
    QVERIFY(clock.elapsed() >= 400);
    QCOMPARE(c.lastReason(), QStringLiteral("timeout"));
    // Each HELLO after the first goes out under a new id, so three tries make two changes. The
    // final time-out makes no further one.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).first, firstId);
    // The changes form a chain: the id given up in the second is the one taken in the first.
    QCOMPARE(changes.at(1).first, changes.at(0).second);
    QCOMPARE(c.session->sessionId(), changes.at(1).second);
    // The connection files the session under its new id each time; otherwise answers to the later
    // HELLOs would find no session.
    QCOMPARE(c.connection.session(c.session->sessionId()), c.session);
    if (listening) {
        QCOMPARE(peer->countOf(Dasp::Hello), 3);
        QList<int> ids;
        for (int i = 0; i < 3; ++i)
            ids.append(peer->message(i)->header(Dasp::RemoteId).toInt());
        QCOMPARE(ids, (QList<int>{firstId, changes.at(0).second, changes.at(1).second}));
    }
    // Given up: nothing more goes out.
    const int sent = listening ? peer->received().size() : 0;
    // More than two further retry intervals of 150 ms, so a timer left running would show.
    QTest::qWait(400);
    if (listening)
        QCOMPARE(peer->received().size(), sent);
    QCOMPARE(c.countState(State::Timeout), 1);
}

void TestDaspSession::answerToRetriedHello()
{
    // The retry comes when the test says: a retry timer that fires on its
    // own could send a third HELLO, with yet another id, before the answer
    // to the second arrives on a slow machine.
    m_settings->setFast(600, 60000, 3);
    Peer peer;
    Client c(peer.port());
    c.session->start();
    QVERIFY(peer.waitForCount(1));
    // The timer is found by its object name, so renaming it in the session makes the check below
    // fail.
    auto* retry = c.session->findChild<QTimer*>(QStringLiteral("handshakeTimer"));
    QVERIFY(retry && retry->isActive());
    // The first HELLO's answer is read just before the retry goes out and
    // handled after it; the device dropped that handshake when the second
    // HELLO came, so it is not taken.
    const quint16 firstId = c.session->sessionId();
    DaspMessage late(firstId, 400, Dasp::Challenge);
    late.addHeader(Dasp::RemoteId, quint16(ServerId + 1));
    late.addHeader(Dasp::Nonce, TheNonce);
    // takeIn() only reads the message in and deliverTakenIn() handles it. Firing the retry between
    // the two gives the message an id that was right when it was read and is out of date when it
    // is handled.
    c.session->takeIn(late.encode());
    // Emits the timer's own signal through the meta-object, as if the interval had run out, so the
    // second HELLO is sent before this call returns.
    QVERIFY(QMetaObject::invokeMethod(retry, "timeout"));
    c.session->deliverTakenIn();
    QVERIFY(peer.waitForCount(2));
    QVERIFY(firstId != c.session->sessionId());
    // The device kept the first handshake open: that CHALLENGE, now for an
    // id no session has, has its session closed too.
    DaspMessage later(firstId, 401, Dasp::Challenge);
    later.addHeader(Dasp::RemoteId, quint16(ServerId + 2));
    later.addHeader(Dasp::Nonce, TheNonce);
    peer.send(later);
    // The second HELLO names the session's new id.
    auto hello = peer.message(1);
    QCOMPARE(hello->header(Dasp::RemoteId).toInt(), int(c.session->sessionId()));
    // Built by hand because challenge() would answer the first HELLO the peer holds, whose id is
    // no longer in use.
    DaspMessage ch(c.session->sessionId(), 500, Dasp::Challenge);
    ch.addHeader(Dasp::RemoteId, ServerId);
    ch.addHeader(Dasp::Nonce, TheNonce);
    peer.send(ch);
    QVERIFY(peer.waitForType(Dasp::Authenticate));
    // One AUTHENTICATE, to the handshake the device kept.
    QCOMPARE(peer.countOf(Dasp::Authenticate), 1);
    QCOMPARE(peer.message(peer.indexOf(Dasp::Authenticate))->sessionId(), ServerId);
    welcome(peer, c.session->sessionId(), 7);
    QVERIFY(c.waitForState(State::Ready));
    QCOMPARE(c.countState(State::Timeout), 0);
    // The controller sessions of the CHALLENGEs not taken are closed, so
    // that they hold none of its slots; the one in use is not.
    QVERIFY(peer.waitForType(Dasp::Close));
    QVERIFY2(DaspTest::waitUntil([&] { return closedSessions(peer).size() == 2; }, 3000),
             qPrintable(QString::number(closedSessions(peer).size())));
    // The two CLOSE messages come by different ways, so their order is not part of the check.
    // Comparing the whole list also shows that ServerId was not closed.
    QList<int> closed = closedSessions(peer);
    std::sort(closed.begin(), closed.end());
    QCOMPARE(closed, (QList<int>{ServerId + 1, ServerId + 2}));
    QVERIFY(c.session->isReady());
}

void TestDaspSession::unansweredAuthenticate()
{
    m_settings->setFast(600, 150, 3);
    Peer peer;
    Client c(peer.port());
    c.session->start();
    QVERIFY(challenge(peer) > 0);
    const quint16 id = c.session->sessionId();
    QVERIFY(c.waitForState(State::Timeout));
    QCOMPARE(c.lastReason(), QStringLiteral("timeout"));
    QCOMPARE(peer.countOf(Dasp::Authenticate), 3);
    // Unlike a HELLO, an AUTHENTICATE is repeated under the same id: the controller has already
    // answered to that id and would not know a new one.
    QCOMPARE(c.session->sessionId(), id);
}

void TestDaspSession::closeCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    // A code of -1 marks the row whose CLOSE carries no ErrorCode header at all.
    QTest::newRow("none") << -1 << "server side closed";
    QTest::newRow("E1") << 0xE1 << "incompatible version";
    QTest::newRow("E2") << 0xE2 << "server busy";
    QTest::newRow("E3") << 0xE3 << "digest not supported";
    QTest::newRow("E4") << 0xE4 << "authentication failed, please make sure your user name and password are correct";
    QTest::newRow("E5") << 0xE5 << "server timed out";
    QTest::newRow("other") << 0x10 << "unknown reason";
}

void TestDaspSession::closeCodes()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    Peer peer;
    Client c(peer.port());
    QVERIFY(handshake(peer, c));
    DaspMessage close(c.session->sessionId(), 0xFFFF, Dasp::Close);
    if (code >= 0)
        close.addHeader(Dasp::ErrorCode, code);
    peer.send(close);
    QVERIFY(c.waitForState(State::ClosedByServer));
    QCOMPARE(c.lastReason(), reason);
    QVERIFY(!c.session->isReady());
    // A session that is no longer ready refuses the datagram with false rather than queueing it.
    QVERIFY(!c.session->postDatagram("late"));
    // Closed by the controller: closing here sends nothing more. (Counted
    // where it is sent: a keep-alive sent just before the CLOSE came may
    // still be on its way to the peer.)
    DaspTest::LogCapture log(Logging::TraceLevel);
    c.session->close();
    // The state still moves on from ClosedByServer to Closed, although nothing is sent.
    QCOMPARE(c.states.last().first, State::Closed);
    QTest::qWait(50);
    QCOMPARE(peer.countOf(Dasp::Close), 0);
    QCOMPARE(log.count(QStringLiteral("DASP|SEND: ")), 0);
}

void TestDaspSession::lateHandshakeMessagesIgnored()
{
    Peer peer;
    Client c(peer.port());
    c.session->start();
    QVERIFY(peer.waitForType(Dasp::Hello));
    // A WELCOME before the CHALLENGE is not taken.
    welcome(peer, c.session->sessionId(), 1000);
    QTest::qWait(50);
    QCOMPARE(c.countState(State::Ready), 0);
    QVERIFY(challenge(peer) > 0);
    // The same WELCOME that was ignored above is taken now that the AUTHENTICATE is out.
    welcome(peer, c.session->sessionId(), 1000);
    QVERIFY(c.waitForState(State::Ready));

    auto* first = datagramTo(c.session->sessionId(), 1000, "first");
    peer.send(*first);
    delete first;
    QVERIFY(DaspTest::waitUntil([&] { return c.payloads.size() == 1; }, 2000));

    // A repeated CHALLENGE and WELCOME change nothing.
    const int auths = peer.countOf(Dasp::Authenticate);
    DaspMessage ch(c.session->sessionId(), 500, Dasp::Challenge);
    ch.addHeader(Dasp::RemoteId, ServerId);
    ch.addHeader(Dasp::Nonce, TheNonce);
    peer.send(ch);
    welcome(peer, c.session->sessionId(), 1000);
    // If the repeated WELCOME had set the expected number back to 1000, this datagram would be
    // taken as new and the payload count at the end would be 2. Dropped as a duplicate, it leaves
    // the count at 1.
    auto* again = datagramTo(c.session->sessionId(), 1000, "first");
    peer.send(*again);
    delete again;
    QTest::qWait(400);
    QCOMPARE(peer.countOf(Dasp::Authenticate), auths);
    // The repeated CHALLENGE names the session in use: nothing is closed.
    QCOMPARE(closedSessions(peer), QList<int>());
    QCOMPARE(c.countState(State::Ready), 1);
    QCOMPARE(c.countState(State::Timeout), 0);
    QVERIFY(c.session->isReady());
    QCOMPARE(c.payloads.size(), 1);
}

void TestDaspSession::closing()
{
    {
        // During the handshake: no CLOSE, state 3, and no further HELLO.
        Peer peer;
        Client c(peer.port());
        c.session->start();
        QVERIFY(peer.waitForType(Dasp::Hello));
        c.session->close();
        QCOMPARE(c.states.last().first, State::Closed);
        QCOMPARE(c.lastReason(), QStringLiteral("close() api"));
        QTest::qWait(400);
        QCOMPARE(peer.countOf(Dasp::Close), 0);
        QCOMPARE(peer.countOf(Dasp::Hello), 1);
    }
    Peer peer;
    Client c(peer.port());
    QVERIFY(handshake(peer, c));
    QElapsedTimer clock;
    clock.start();
    c.session->close();
    // The second CLOSE follows the first after 50 ms.
    QVERIFY(clock.elapsed() >= 50);
    // Closing again sends no CLOSE and so has no pause to wait for, but it does report Closed a
    // second time with the reason it was given.
    clock.restart();
    c.session->close(-1, QStringLiteral("again"));
    QVERIFY(clock.elapsed() < 45);
    QCOMPARE(c.countState(State::Closed), 2);
    QCOMPARE(c.lastReason(), QStringLiteral("again"));
    QVERIFY(DaspTest::waitUntil([&] { return peer.countOf(Dasp::Close) >= 2; }, 2000));
    // The wait above ends at two; this one leaves time for a surplus third to show.
    QTest::qWait(100);
    QCOMPARE(peer.countOf(Dasp::Close), 2);
    const int a = peer.indexOf(Dasp::Close), b = peer.indexOf(Dasp::Close, a + 1);
    auto close = peer.message(a);
    QCOMPARE(close->sessionId(), ServerId);
    QCOMPARE(close->seqNum(), quint16(0xFFFF));
    QVERIFY(!close->hasHeader(Dasp::ErrorCode));
    // The second CLOSE is the first one byte for byte, a repeat in case the first is lost.
    QCOMPARE(peer.received().at(a), peer.received().at(b));
}

void TestDaspSession::sendWindowThroughSession()
{
    // A long send time-out keeps repeats of unacknowledged datagrams out of the counts below.
    m_settings->setFast(30000, 4000, 5);
    Peer peer;
    Client c(peer.port());
    QVERIFY(handshake(peer, c, 0xFFFF));
    QCOMPARE(c.session->sendWindow().windowSize(), 31);
    const int from = peer.received().size();
    // The second byte is the datagram's index, which is what the acked list is compared with. All
    // 40 posts succeed: 31 go out and 9 wait in the queue.
    for (int i = 0; i < 40; ++i)
        QVERIFY(c.session->postDatagram(QByteArray("c") + char(i)));
    QVERIFY(DaspTest::waitUntil([&] { return peer.countOf(Dasp::Datagram) >= 31; }, 2000));
    QTest::qWait(50);
    QCOMPARE(peer.countOf(Dasp::Datagram), 31);
    const quint16 first = peer.message(peer.indexOf(Dasp::Datagram, from))->seqNum();

    // ACK of the fifth lets five more go.
    DaspMessage ka(c.session->sessionId(), 0xFFFF, Dasp::KeepAlive);
    // An ACK covers all numbers up to the one it names, so first + 4 acknowledges indices 0 to 4
    // and the total sent becomes 31 + 5 = 36.
    ka.addHeader(Dasp::Ack, quint16(first + 4));
    peer.send(ka);
    QVERIFY(DaspTest::waitUntil([&] { return peer.countOf(Dasp::Datagram) >= 36; }, 2000));
    QCOMPARE(c.acked, (QList<quint8>{0, 1, 2, 3, 4}));

    // ACK_MORE: bit 0 is the ACK itself, bit 2 two beyond it.
    DaspMessage more(c.session->sessionId(), 0xFFFF, Dasp::KeepAlive);
    // The ACK covers indices 5 and 6. 0x05 has bits 0 and 2 set, which name 6 and 6 + 2 = 8, so 7
    // stays outstanding.
    more.addHeader(Dasp::Ack, quint16(first + 6));
    more.addHeader(Dasp::AckMore, QByteArray::fromHex("05"));
    peer.send(more);
    QVERIFY(DaspTest::waitUntil([&] { return c.acked.size() >= 8; }, 2000));
    QCOMPARE(c.acked, (QList<quint8>{0, 1, 2, 3, 4, 5, 6, 8}));
    // Three more acknowledged make room for three: 36 + 3 = 39 sent, less 8 acknowledged, is 31
    // outstanding, and one of the 40 still waits. The window counts the datagrams outstanding, not
    // the span from the oldest, which is 32 here (7 to 38).
    QVERIFY(DaspTest::waitUntil([&] { return peer.countOf(Dasp::Datagram) >= 39; }, 2000));
    QCOMPARE(c.session->sendWindow().queuedCount(), 1);
}

void TestDaspSession::replyMakesRoomBeforeListenersRun()
{
    // A controller answers what waits between two scans and sleeps when it
    // finds nothing: the request a reply makes room for goes out while the
    // reply is read, not after the listeners have had it.
    m_settings->setFast(30000, 4000, 5);
    Peer peer;
    Client c(peer.port());
    // A ReceiveMax of 1 allows one datagram outstanding, so q2 has to wait for the acknowledgement
    // of q1.
    QVERIFY(handshake(peer, c, 2000, {{Dasp::ReceiveMax, 1}}));
    QVERIFY(c.session->postDatagram("q1"));
    QVERIFY(c.session->postDatagram("q2"));
    QVERIFY(peer.waitForType(Dasp::Datagram));
    QCOMPARE(c.session->sendWindow().queuedCount(), 1);
    const quint16 q1 = peer.message(peer.indexOf(Dasp::Datagram))->seqNum();

    std::unique_ptr<DaspMessage> reply(datagramTo(c.session->sessionId(), 2000, "r1"));
    // The reply carries the acknowledgement along with its payload, so no separate KEEPALIVE is
    // needed to free the window.
    reply->addHeader(Dasp::Ack, q1);
    peer.send(*reply);
    // Read as readyRead reads it (a datagram sent on this machine is in the
    // socket once sent), without running the event loop.
    c.connection.processPendingDatagrams();
    // The queue is already empty while both listener lists are too: q2 was sent during the read
    // itself.
    QCOMPARE(c.session->sendWindow().queuedCount(), 0);
    QVERIFY(c.payloads.isEmpty());
    QVERIFY(c.acked.isEmpty());
    // The listeners get the reply from the event loop, after its acknowledgement.
    QVERIFY(DaspTest::waitUntil([&] { return !c.payloads.isEmpty(); }, 2000));
    QCOMPARE(c.payloads, (QList<QByteArray>{"r1"}));
    QCOMPARE(c.acked.size(), 1);
    QVERIFY(DaspTest::waitUntil([&] { return peer.countOf(Dasp::Datagram) >= 2; }, 2000));
}

void TestDaspSession::receiveWrapDuplicatesAndGaps()
{
    Peer peer;
    Client c(peer.port());
    QVERIFY(handshake(peer, c, 0xFFFF));
    const quint16 id = c.session->sessionId();
    // The WELCOME says 0xFFFF, so "a" is first and the count wraps to 0 for "b". The second 0 is a
    // duplicate and dropped. 3 is held, as 1 and 2 are missing. 41 lies 40 past the expected 1,
    // outside the window of 31, and is dropped; 0xFFFE lies behind and is dropped as well. 1 is
    // passed on, then 2 closes the gap and releases the held 3.
    const QList<QPair<quint16, QByteArray>> script = {
        {0xFFFF, "a"}, {0, "b"}, {0, "b again"}, {3, "d"}, {1 + 40, "far"}, {0xFFFE, "old"}, {1, "c"}, {2, "c2"}};
    for (const auto& step : script) {
        std::unique_ptr<DaspMessage> m(datagramTo(id, step.first, step.second));
        peer.send(*m);
        // Lets the session handle each datagram before the next is sent, so the script's order is
        // the order of arrival.
        QTest::qWait(10);
    }
    QVERIFY(DaspTest::waitUntil([&] { return c.payloads.size() >= 5; }, 2000));
    // Gives the last acknowledgement time to go out, and a payload that should have been dropped
    // time to show.
    QTest::qWait(150);
    QCOMPARE(c.payloads, (QList<QByteArray>{"a", "b", "c", "c2", "d"}));
    // The last acknowledgement names 3: everything up to it is in.
    int last = -1;
    for (int i = 0; i < peer.received().size(); ++i) {
        auto m = peer.message(i);
        if (m->msgType() == Dasp::KeepAlive && m->hasHeader(Dasp::Ack))
            last = m->header(Dasp::Ack).toInt();
    }
    QCOMPARE(last, 3);
}

void TestDaspSession::keepAliveAndReceiveTimeout()
{
    m_settings->setFast(600, 150, 3);
    Peer peer;
    Client c(peer.port());
    QElapsedTimer clock;
    QVERIFY(handshake(peer, c, 1000, {{Dasp::ReceiveTimeout, 1}}));
    clock.start();
    // The larger of the two time-outs counts: 600 ms from the settings against 1 s announced gives
    // 1000.
    QCOMPARE(c.session->receiveTimeout(), quint32(1000));
    const int from = peer.received().size();
    QVERIFY(c.waitForState(State::Timeout, 3000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(c.lastReason(), QStringLiteral("receive timeout"));
    QVERIFY2(elapsed >= 1050 && elapsed < 2500, qPrintable(QString::number(elapsed)));
    // The pending acknowledgement of the WELCOME goes at once, then one
    // KEEPALIVE every third of the receive time-out.
    QList<qint64> times;
    for (int i = from; i < peer.received().size(); ++i)
        if (peer.message(i)->msgType() == Dasp::KeepAlive)
            times.append(peer.receivedAt(i));
    // A third of 1000 ms is about 333 ms, so one acknowledgement at once and then about three
    // timed messages fit in; 3 to 5 allows for a slow machine.
    QVERIFY2(times.size() >= 3 && times.size() <= 5, qPrintable(QString::number(times.size())));
    // (A first look at the gaps: as the peer sees them, with some slack.)
    for (int i = 2; i < times.size(); ++i)
        QVERIFY(times.at(i) - times.at(i - 1) >= 250);
}

void TestDaspSession::sendRetryTimeout()
{
    // The receive time-out is set far above 3 x 150 ms, so that the retries run out first and give
    // the reason checked below.
    m_settings->setFast(5000, 150, 3);
    Peer peer;
    Client c(peer.port());
    QVERIFY(handshake(peer, c));
    QVERIFY(c.session->postDatagram("lost"));
    QVERIFY(c.waitForState(State::Timeout, 3000));
    QCOMPARE(c.lastReason(), QStringLiteral("send retry timeout"));
    // The number of tries includes the first sending: one datagram and two repeats.
    QCOMPARE(peer.countOf(Dasp::Datagram), 3);
}

void TestDaspSession::tuning_data()
{
    QTest::addColumn<HeaderList>("headers");
    QTest::addColumn<int>("absMax");
    QTest::addColumn<int>("idealMax");
    QTest::addColumn<int>("receiveTimeout");
    QTest::addColumn<int>("receiveMax");
    using H = HeaderList;
    QTest::newRow("nothing announced") << H{} << 512 << 512 << 30000 << 31;
    // An announced receive time-out can only lengthen the session's own 30 s: 10 s leaves 30000,
    // while 60 s in the next row gives 60000.
    QTest::newRow("receive time-out 10 s") << H{{Dasp::ReceiveTimeout, 10}} << 512 << 512 << 30000 << 31;
    QTest::newRow("receive time-out 60 s") << H{{Dasp::ReceiveTimeout, 60}} << 512 << 512 << 60000 << 31;
    // For each size the smaller side wins: 256 against 512 gives 256, and 1024 against 512 gives
    // 512. The two are settled separately, so the ideal size may end up above the maximum.
    QTest::newRow("sizes") << H{{Dasp::AbsMax, 256}, {Dasp::IdealMax, 1024}} << 256 << 512 << 30000 << 31;
    // The window is taken from the controller even where it exceeds the 31 that the client
    // announces for itself, as it tells what the other side can receive.
    QTest::newRow("window 100") << H{{Dasp::ReceiveMax, 100}} << 512 << 512 << 30000 << 100;
    // Zero is raised to 1; with a window of 0 no datagram could ever leave the queue.
    QTest::newRow("window 0") << H{{Dasp::ReceiveMax, 0}} << 512 << 512 << 30000 << 1;
    // Both sizes have a floor of 64.
    QTest::newRow("tiny sizes") << H{{Dasp::AbsMax, 10}, {Dasp::IdealMax, 4}} << 64 << 64 << 30000 << 31;
}

void TestDaspSession::tuning()
{
    // The alias is needed here, because the comma inside QList<QPair<quint8, int>> would split the
    // macro's arguments.
    QFETCH(HeaderList, headers);
    QFETCH(int, absMax);
    QFETCH(int, idealMax);
    QFETCH(int, receiveTimeout);
    QFETCH(int, receiveMax);
    // Drops the short times from init(), so that the rows see the default receive time-out of
    // 30000.
    m_settings->clear();
    m_settings->set(QStringLiteral("sendTimeOut"), 150);
    Peer peer;
    Client c(peer.port());
    QVERIFY(handshake(peer, c, 1000, headers));
    QCOMPARE(int(c.session->absMax()), absMax);
    QCOMPARE(int(c.session->idealMax()), idealMax);
    QCOMPARE(int(c.session->receiveTimeout()), receiveTimeout);
    QCOMPARE(int(c.session->remoteReceiveMax()), receiveMax);
    QCOMPARE(c.session->sendWindow().windowSize(), receiveMax);
    if (receiveMax == 1) {
        // A window of one still carries traffic.
        QVERIFY(c.session->postDatagram("p"));
        QVERIFY(peer.waitForType(Dasp::Datagram));
    }
}

// Values that are no number, zero or negative fall back to the default, while one that is too
// large is cut to 65535. Keys are matched without regard to case.
void TestDaspSession::settings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("receiveTimeOut");
    QTest::addColumn<int>("sendTimeOut");
    QTest::addColumn<int>("sendRetryTimes");
    QTest::newRow("absent") << QString() << QString() << 30000 << 4000 << 5;
    QTest::newRow("set") << "receiveTimeOut" << "1234" << 1234 << 4000 << 5;
    QTest::newRow("other case") << "SENDTIMEOUT" << "250" << 30000 << 250 << 5;
    QTest::newRow("no number") << "sendTimeOut" << "soon" << 30000 << 4000 << 5;
    QTest::newRow("zero") << "sendRetryTimes" << "0" << 30000 << 4000 << 5;
    QTest::newRow("negative") << "sendRetryTimes" << "-3" << 30000 << 4000 << 5;
    QTest::newRow("too large") << "sendTimeOut" << "70000" << 30000 << 65535 << 5;
}

void TestDaspSession::settings()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, receiveTimeOut);
    QFETCH(int, sendTimeOut);
    QFETCH(int, sendRetryTimes);
    m_settings->clear();
    // The empty key marks the row in which nothing is set.
    if (!key.isEmpty())
        m_settings->set(key, value);
    // No peer is needed: the session has its settings as soon as it is made, and it is never
    // started.
    DaspConnection connection(QHostAddress::LocalHost, 9);
    DaspSession* s = connection.session(connection.newSession(QStringLiteral("u"), QStringLiteral("p")));
    QCOMPARE(int(s->receiveTimeout()), receiveTimeOut);
    QCOMPARE(int(s->sendTimeOut()), sendTimeOut);
    QCOMPARE(int(s->sendRetryTimes()), sendRetryTimes);
    // Read again on demand.
    m_settings->clear();
    m_settings->set(QStringLiteral("RECEIVETIMEOUT"), 777);
    // The connection passes the reload on to the session it already has. 777 is accepted although
    // it is below the earlier 30000, since no controller has announced a time-out here.
    connection.loadSettings();
    QCOMPARE(int(s->receiveTimeout()), 777);
}

// Settings read again while a session is open never take its receive
// time-out below the one the device announced: a short one would end the
// session at the next pause between the device's keep-alives.
void TestDaspSession::settingsReloadKeepsTheAnnouncedTimeout()
{
    m_settings->clear();
    Peer peer;
    Client c(peer.port());
    // The announced 20 s is below the default of 30 s and changes nothing yet, but the session has
    // to remember it for the reloads that follow.
    QVERIFY(handshake(peer, c, 1000, {{Dasp::ReceiveTimeout, 20}}));
    QCOMPARE(int(c.session->receiveTimeout()), 30000);
    m_settings->set(QStringLiteral("receiveTimeOut"), 5);
    c.session->loadSettings();
    // The setting of 5 ms is lifted to the announced 20000; the 45000 set next is above that and
    // is used as it stands.
    QCOMPARE(int(c.session->receiveTimeout()), 20000);
    m_settings->set(QStringLiteral("receiveTimeOut"), 45000);
    c.session->loadSettings();
    QCOMPARE(int(c.session->receiveTimeout()), 45000);
}

void TestDaspSession::malformedDatagramsDropped()
{
    Peer peer;
    Client c(peer.port());
    QVERIFY(handshake(peer, c));
    const quint16 id = c.session->sessionId();
    DaspTest::LogCapture log(Logging::WarnLevel);
    QByteArray head;
    // The id goes in front with its high byte first, so the first two datagrams bear the session's
    // id and fail only in what follows it.
    head.append(char(id >> 8)).append(char(id & 0xFF));
    peer.sendRaw(head + QByteArray::fromHex("03"));                 // shorter than the fixed part
    peer.sendRaw(head + QByteArray::fromHex("03e8612b0901"));       // ACK_MORE longer than the datagram
    peer.sendRaw(QByteArray::fromHex("07"));                         // not even a session id
    // 1000 is the first number the session expects, so this datagram gets through only if the
    // dropped ones used up no sequence number.
    std::unique_ptr<DaspMessage> ok(datagramTo(id, 1000, "ok"));
    peer.send(*ok);
    QVERIFY(DaspTest::waitUntil([&] { return c.payloads.size() == 1; }, 2000));
    QCOMPARE(c.payloads.first(), QByteArray("ok"));
    QCOMPARE(log.count(QStringLiteral("drop malformed datagram")), 3);
    QVERIFY(c.session->isReady());
}

void TestDaspSession::secretsNeverLogged()
{
    // Opened before the client exists and at the most detailed level, so the whole handshake and
    // the closing are captured.
    DaspTest::LogCapture log(Logging::TraceLevel);
    const QString password = QStringLiteral("Very-Secret-42");
    Peer peer;
    Client c(peer.port(), QStringLiteral("admin"), password);
    c.session->start();
    const int authAt = challenge(peer, QStringLiteral("SHA-256"));
    QVERIFY(authAt > 0);
    const QByteArray digest = peer.message(authAt)->header(Dasp::Digest).toByteArray();
    welcome(peer, c.session->sessionId(), 5);
    QVERIFY(c.waitForState(State::Ready));
    c.session->close();
    const QString all = log.lines().join(QLatin1Char('\n'));
    // Shows that messages were logged at all; with an empty log the checks below would pass
    // without meaning anything.
    QVERIFY(all.contains(QLatin1String("DASP|SEND")));
    for (const QByteArray& secret : {digest, TheNonce}) {
        QVERIFY(!all.contains(QString::fromLatin1(secret.toHex()), Qt::CaseInsensitive));
        // Also looks for the first eight bytes with spaces between them, the form a hex dump would
        // give, which the unbroken string above would not match.
        QVERIFY(!all.contains(QString::fromLatin1(secret.left(8).toHex(' ')), Qt::CaseInsensitive));
    }
    QVERIFY(!all.contains(password));
    QVERIFY(!all.contains(QString::fromLatin1(password.toUtf8().toHex())));
}

void TestDaspSession::dispatchBySessionId()
{
    Peer peer;
    Client c(peer.port());
    QVERIFY(handshake(peer, c));
    const quint16 id = c.session->sessionId();
    DaspTest::LogCapture log(Logging::WarnLevel);
    const quint16 other = quint16(id + 1);
    std::unique_ptr<DaspMessage> a(datagramTo(id, 1000, "a")), b(datagramTo(id, 1001, "b")),
        lost(datagramTo(other, 1000, "lost"));
    // dispatch() hands the payloads on before it returns, so they can be compared at once without
    // a wait. The datagram for the unknown id in the middle must not keep the one after it from
    // being delivered.
    c.connection.dispatch({a->encode(), lost->encode(), b->encode()});
    QCOMPARE(c.payloads, (QList<QByteArray>{"a", "b"}));
    QCOMPARE(log.count(QStringLiteral("can not find associated session for sessionId:  %1").arg(other)), 1);

    c.connection.changeSessionId(id, 777);
    c.connection.changeSessionId(4242, 778); // not filed: nothing changes
    QVERIFY(!c.connection.session(778));
    // 1002 follows the two already received: the session keeps its place in the sequence when its
    // id changes.
    std::unique_ptr<DaspMessage> viaNew(datagramTo(777, 1002, "c")), viaOld(datagramTo(id, 1003, "d"));
    c.connection.dispatch({viaNew->encode(), viaOld->encode()});
    // "c" is still the last payload, so the datagram sent to the old id after it was not
    // delivered.
    QCOMPARE(c.payloads.last(), QByteArray("c"));
    QCOMPARE(log.count(QStringLiteral("can not find associated session for sessionId:  %1").arg(id)), 1);
}

// A listener that waits in a nested event loop (as a modal dialog or a modal
// progress dialog's setValue does) while the controller goes on sending: the
// session still reads and acknowledges every datagram, and hands them on in
// order once the listener has returned, never into the listener's own loop.
void TestDaspSession::nestedLoopInListenerMissesNothing()
{
    // The receive time-out of 5 s is longer than the 3 s the listener may wait, so the session
    // does not time out meanwhile.
    m_settings->setFast(5000, 150, 3);
    Peer peer;
    Client c(peer.port());
    QVERIFY(handshake(peer, c, 1000));
    const quint16 id = c.session->sessionId();
    // More than the receive window of 31, so the last ones are taken only if the session moves its
    // window on while the listener is still waiting.
    constexpr int Later = 40;

    int depth = 0, deepest = 0;
    bool ackedInside = false;
    int seenInside = -1;
    // Qt calls slots in the order they were connected, and the client's own recording was
    // connected first. So p0 is already in the payloads when this listener looks, and seenInside
    // must be 1.
    QObject::connect(c.session, &DaspSession::newDatagramReceived, [&](const QByteArray& payload) {
        // Counts how many calls of this listener are open at once; a payload delivered into its
        // nested loop would raise deepest to 2.
        deepest = qMax(deepest, ++depth);
        if (payload == "p0") {
            // The rest arrives one by one while this listener waits.
            for (int i = 1; i <= Later; ++i) {
                std::unique_ptr<DaspMessage> m(datagramTo(id, quint16(1000 + i), "p" + QByteArray::number(i)));
                peer.send(*m);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            ackedInside = DaspTest::waitUntil(
                [&] {
                    // Searches from the end, so the newest acknowledgement alone decides: it must
                    // name 1000 + 40 = 1040.
                    for (int i = peer.received().size() - 1; i >= 0; --i) {
                        auto m = peer.message(i);
                        if (m && m->msgType() == Dasp::KeepAlive && m->hasHeader(Dasp::Ack))
                            return m->header(Dasp::Ack).toInt() == 1000 + Later;
                    }
                    return false;
                },
                3000);
            seenInside = c.payloads.size();
        }
        --depth;
    });
    std::unique_ptr<DaspMessage> first(datagramTo(id, 1000, "p0"));
    peer.send(*first);

    QList<QByteArray> expected;
    // Runs up to and including Later, which makes 41 payloads, p0 to p40.
    for (int i = 0; i <= Later; ++i)
        expected.append("p" + QByteArray::number(i));
    QVERIFY2(DaspTest::waitUntil([&] { return c.payloads.size() >= expected.size(); }, 5000),
             qPrintable(QStringLiteral("%1 of %2 payloads received").arg(c.payloads.size()).arg(expected.size())));
    QCOMPARE(c.payloads, expected);
    QVERIFY2(ackedInside, "the datagrams that came during the listener's loop were not acknowledged meanwhile");
    QCOMPARE(seenInside, 1); // nothing later was handed on into the listener's loop
    QCOMPARE(deepest, 1);
    QVERIFY(c.session->isReady());
}

// Starts a QCoreApplication without a GUI, which gives the sockets and timers their event loop and
// needs no display.
QTEST_GUILESS_MAIN(TestDaspSession)
#include "tst_dasp_session.moc"
