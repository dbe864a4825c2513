/*
 * Serves DASP sessions over one UDP socket on the loopback address. A HELLO creates a session and
 * is answered with a CHALLENGE; a matching AUTHENTICATE opens it and is answered with a WELCOME;
 * after that DATAGRAMs pass through the session's send and receive windows. Incoming data runs
 * from processPendingDatagrams through handle to the payloadReceived signal, outgoing data from
 * postPayload through the send window to write. A timer drives retries, keep-alives and time-outs.
 * m_sessions owns the sessions as plain pointers, and dropSession is where they are deleted, so a
 * session pointer must not be used after a call that may drop it.
 */
#include "dasp_server.h"

#include "dasp_message.h"
#include "dasp_session.h" // DaspMinMessageSize
#include "dasp_window.h"
#include "logger.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTimer>

namespace {

constexpr int NonceSize = 20;

quint16 randomU16()
{
    // The upper bound is exclusive, so the result covers 0 to 65535.
    return quint16(QRandomGenerator::system()->bounded(0x10000));
}

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Differing bits pile up in diff: 0x41 against 0x43 leaves 0x02, and no later equal byte
    // clears it.
    quint8 diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= quint8(a.at(i) ^ b.at(i));
    return diff == 0;
}

} // namespace

// One session of the server, in its handshake or open.
class DaspServerSession : public DaspLink
{
public:
    DaspServerSession(DaspServer* server, quint16 id, quint16 clientId, const QHostAddress& address, quint16 port)
        : server(server),
          id(id),
          clientId(clientId),
          address(address),
          port(port),
          sendWindow(this, AckMoreForm::Bitmap32),
          receiveWindow(AckMoreForm::ByteWise)
    {
        // Started at creation, so a peer that never answers the CHALLENGE also runs into the
        // receive time-out.
        lastReceive.start();
    }

    void writeDatagram(const QByteArray& bytes) override { server->write(bytes, address, port); }
    // Answered by the receive window, so an acknowledgement can travel on a message that goes out
    // anyway.
    bool attachAck(DaspMessage* message) override { return receiveWindow.attachAck(message); }
    void reportAcknowledged(const DaspMessage&) override {}

    // isEqual() also matches an IPv4 address with its IPv4-mapped IPv6 form, which the == operator
    // does not.
    bool fromPeer(const QHostAddress& a, quint16 p) const { return a.isEqual(address) && p == port; }

    // Takes no number from nextSeqNum, so keep-alives leave no gap in the numbering of the
    // payloads.
    void sendKeepAlive()
    {
        DaspMessage msg(clientId, Dasp::NoSequenceNumber, Dasp::KeepAlive);
        receiveWindow.attachAck(&msg);
        sendWindow.sendMessageOut(&msg);
    }

    DaspServer* server;
    // The key in m_sessions, which the client puts into its messages.
    quint16 id;
    // The id chosen by the client in its HELLO; messages to the client carry this one.
    quint16 clientId;
    QHostAddress address;
    quint16 port;
    bool open = false;
    QString user;
    QByteArray nonce;
    QByteArray challenge; // the encoded CHALLENGE, sent again for a repeated HELLO
    QByteArray welcome;   // the encoded WELCOME, sent again for a repeated AUTHENTICATE
    // Number of the AUTHENTICATE that opened the session, by which a repeat of it is recognised.
    quint16 authSeqNum = 0;
    // Starts at a random value and wraps from 65535 to 0.
    quint16 nextSeqNum = 0;
    // This and the next two fields hold what the client announced in its HELLO; the defaults stand
    // for headers it left out.
    quint16 clientIdealMax = 512;
    quint16 clientReceiveMax = 31;
    // In milliseconds, while the header gives seconds.
    quint32 clientReceiveTimeout = 30000;
    SendWindow sendWindow;
    ReceiveWindow receiveWindow;
    QElapsedTimer lastReceive;
};

DaspServer::DaspServer(QObject* parent) : QObject(parent)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &DaspServer::processPendingDatagrams);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &DaspServer::houseKeeping);
}

DaspServer::~DaspServer()
{
    close();
}

// SHA-1 over "user:password" in UTF-8. The lookup function must return this value, because
// handleAuthenticate hashes it together with the nonce.
QByteArray DaspServer::credentialOf(const QString& user, const QString& password)
{
    return QCryptographicHash::hash((user + QLatin1Char(':') + password).toUtf8(), QCryptographicHash::Sha1);
}

bool DaspServer::listen(quint16 port, QString* error)
{
    // Bound to the loopback address, so only programs on this machine can connect. With port 0 the
    // system picks a free port, which port() then reports.
    if (!m_socket.bind(QHostAddress::LocalHost, port)) {
        LOG_ERROR() << "DASP server can not bind 127.0.0.1:" << port << m_socket.errorString();
        if (error)
            *error = m_socket.errorString();
        return false;
    }
    // Runs houseKeeping every 100 ms; after a failed bind the timer is not started.
    m_timer->start(100);
    LOG_INFO() << "DASP server listens on 127.0.0.1:" << m_socket.localPort();
    return true;
}

quint16 DaspServer::port() const
{
    return m_socket.localPort();
}

bool DaspServer::isListening() const
{
    return m_socket.state() == QAbstractSocket::BoundState;
}

void DaspServer::close()
{
    // Works on a copy of the keys, since dropSession removes entries from the map. The socket is
    // closed last because the CLOSE messages still go out through it.
    const QList<quint16> ids = m_sessions.keys();
    for (quint16 id : ids)
        dropSession(id, -1, QStringLiteral("server stopped"), true);
    m_timer->stop();
    m_socket.close();
}

QList<quint16> DaspServer::openSessionIds() const
{
    QList<quint16> ids;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it)
        if (it.value()->open)
            ids.append(it.key());
    return ids;
}

QString DaspServer::sessionUser(quint16 sessionId) const
{
    // Empty for an unknown id and also for a session still in its handshake, as the name is stored
    // only once the digest has matched.
    const DaspServerSession* s = m_sessions.value(sessionId, nullptr);
    return s ? s->user : QString();
}

void DaspServer::write(const QByteArray& bytes, const QHostAddress& address, quint16 port)
{
    m_socket.writeDatagram(bytes, address, port);
}

// True means that the payload was handed to the send window, not that the client has received it.
bool DaspServer::postPayload(quint16 sessionId, const QByteArray& payload)
{
    DaspServerSession* s = m_sessions.value(sessionId, nullptr);
    if (!s || !s->open) {
        LOG_WARN() << "DASP server: no open session" << sessionId << "to post to";
        return false;
    }
    auto* msg = new DaspMessage(s->clientId, s->nextSeqNum++, Dasp::Datagram);
    msg->setPayload(payload);
    s->sendWindow.postMessage(msg);
    return true;
}

void DaspServer::closeSession(quint16 sessionId, int errorCode)
{
    dropSession(sessionId, errorCode, QStringLiteral("closed by server"), true);
}

// Takes the peer's details instead of a session, so that handleHello can refuse a client for which
// no session exists. A negative errorCode sends a CLOSE without an error header.
void DaspServer::sendClose(quint16 clientId, const QHostAddress& address, quint16 port, int errorCode)
{
    DaspMessage msg(clientId, Dasp::NoSequenceNumber, Dasp::Close);
    if (errorCode >= 0) {
        msg.addHeader(Dasp::ErrorCode, errorCode);
        if (errorCode == Dasp::IncompatibleVersion)
            msg.addHeader(Dasp::Version, Dasp::ProtocolVersion);
    }
    write(msg.encode(), address, port);
}

void DaspServer::dropSession(quint16 id, int errorCode, const QString& reason, bool sendCloseMessage)
{
    // Taken out of the map first, so a slot that reacts to sessionClosed no longer finds the
    // session. An unknown id does nothing.
    DaspServerSession* s = m_sessions.take(id);
    if (!s)
        return;
    if (sendCloseMessage)
        sendClose(s->clientId, s->address, s->port, errorCode);
    const bool wasOpen = s->open;
    LOG_INFO() << "DASP server: session" << id << "ends:" << reason;
    delete s;
    // Emitted after the delete and only for sessions that were open, so each sessionClosed has a
    // sessionOpened before it.
    if (wasOpen)
        emit sessionClosed(id, reason);
}

int DaspServer::announcedReceiveTimeoutSeconds() const
{
    // Rounds up to whole seconds: 30500 ms becomes (30500 + 999) / 1000 = 31. The bounds keep the
    // value from 1 to 65535.
    return int(qBound<quint32>(1, (m_options.receiveTimeout + 999) / 1000, 0xFFFF));
}

quint16 DaspServer::unusedSessionId() const
{
    quint16 id = randomU16();
    // Draws again on the reserved id or one in use, so a client is never given another session's
    // id.
    while (id == Dasp::NoSessionId || m_sessions.contains(id))
        id = randomU16();
    return id;
}

void DaspServer::processPendingDatagrams()
{
    // Ids of the open sessions that got data in this round. Handling them after the loop lets one
    // KEEPALIVE acknowledge a whole burst.
    QList<quint16> touched;
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        if (!datagram.isValid())
            break;
        handle(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()), touched);
    }
    // Room made by acknowledgements goes to waiting payloads; what was
    // received and not yet acknowledged by a reply gets a KEEPALIVE.
    for (quint16 id : qAsConst(touched)) {
        // Looked up again by id, because a later datagram or a slot may have ended the session
        // since it was noted.
        DaspServerSession* s = m_sessions.value(id, nullptr);
        if (!s || !s->open)
            continue;
        s->sendWindow.trySendMessage();
        if (s->receiveWindow.isAckPending())
            s->sendKeepAlive();
    }
}

void DaspServer::handle(const QByteArray& bytes, const QHostAddress& address, quint16 port,
                        QList<quint16>& touched)
{
    DaspMessage msg;
    if (!msg.decode(bytes)) {
        LOG_WARN() << "DASP server: drop malformed datagram of" << bytes.size() << "bytes";
        return;
    }
    // Handled before the lookup, since a client sending HELLO has no session id from the server
    // yet.
    if (msg.msgType() == Dasp::Hello) {
        handleHello(msg, address, port);
        return;
    }
    DaspServerSession* s = m_sessions.value(msg.sessionId(), nullptr);
    if (!s) {
        LOG_DEBUG() << "DASP server: no session for" << msg.sessionId();
        return;
    }
    // Checked before lastReceive restarts, so datagrams from elsewhere can not keep a session
    // alive.
    if (!s->fromPeer(address, port)) {
        LOG_WARN() << "DASP server: drop datagram for session" << s->id << "from another address";
        return;
    }
    s->lastReceive.restart();
    switch (msg.msgType()) {
    case Dasp::Authenticate:
        handleAuthenticate(s, msg);
        break;
    case Dasp::Close:
        // The session is deleted here and s must not be used afterwards. No CLOSE goes back, as
        // the client has already ended its side.
        dropSession(s->id, -1, QStringLiteral("closed by client"), false);
        break;
    case Dasp::KeepAlive:
    case Dasp::Datagram: {
        if (!s->open)
            return;
        if (!touched.contains(s->id))
            touched.append(s->id);
        // Acknowledgements come before the payloads, so a slot that posts a reply finds the send
        // window already updated.
        if (msg.hasHeader(Dasp::Ack))
            s->sendWindow.ackMessage(quint16(msg.header(Dasp::Ack).toUInt()), msg.header(Dasp::AckMore).toByteArray());
        if (msg.msgType() == Dasp::Datagram && s->receiveWindow.receive(&msg)) {
            // The id is copied because s may be deleted by a slot during the loop.
            const quint16 id = s->id;
            const QList<QByteArray> payloads = s->receiveWindow.takeInOrder();
            for (const QByteArray& payload : payloads) {
                // The handler may close the session.
                if (!m_sessions.contains(id))
                    break;
                emit payloadReceived(id, payload);
            }
        }
        break;
    }
    default:
        LOG_WARN() << "DASP server: ignore message: " << msg.summary();
        break;
    }
}

void DaspServer::handleHello(const DaspMessage& msg, const QHostAddress& address, quint16 port)
{
    if (!msg.hasHeader(Dasp::RemoteId)) {
        LOG_WARN() << "DASP server: drop HELLO without REMOTE_ID";
        return;
    }
    const quint16 clientId = quint16(msg.header(Dasp::RemoteId).toUInt());
    // A HELLO seen before gets the same CHALLENGE again; one repeated with
    // a new id replaces the unfinished handshake of the same peer.
    for (DaspServerSession* s : qAsConst(m_sessions)) {
        if (!s->fromPeer(address, port))
            continue;
        // The same client id from the same peer is a repeat: an unfinished handshake gets its
        // stored CHALLENGE again, an open session ignores it.
        if (s->clientId == clientId) {
            if (!s->open)
                write(s->challenge, address, port);
            return;
        }
    }
    const QList<quint16> ids = m_sessions.keys();
    for (quint16 id : ids) {
        DaspServerSession* s = m_sessions.value(id);
        // If a client sent HELLO with id 7 and now sends one with id 9 from the same port, the
        // unfinished session of 7 goes. Open sessions of that peer stay.
        if (!s->open && s->fromPeer(address, port))
            dropSession(id, -1, QStringLiteral("handshake repeated"), false);
    }

    // Only the high bytes must agree: 0x0100 and 0x0102 both shift to 1 and fit together. A HELLO
    // without a version is accepted.
    if (msg.hasHeader(Dasp::Version) && (msg.header(Dasp::Version).toUInt() >> 8) != (Dasp::ProtocolVersion >> 8)) {
        LOG_WARN() << "DASP server: refuse version" << msg.header(Dasp::Version).toUInt();
        sendClose(clientId, address, port, Dasp::IncompatibleVersion);
        return;
    }
    // Sessions still in their handshake count towards the limit too; the peer's own unfinished one
    // has been dropped above.
    if (m_sessions.size() >= m_options.maxSessions) {
        LOG_WARN() << "DASP server: refuse session, limit" << m_options.maxSessions << "reached";
        sendClose(clientId, address, port, Dasp::ServerBusy);
        return;
    }

    auto* s = new DaspServerSession(this, unusedSessionId(), clientId, address, port);
    s->nonce = randomBytes(NonceSize);
    s->nextSeqNum = randomU16();
    if (msg.hasHeader(Dasp::IdealMax))
        s->clientIdealMax = qMax<quint16>(DaspMinMessageSize, quint16(msg.header(Dasp::IdealMax).toUInt()));
    // At least 1, as this becomes the size of the send window and a size of 0 would leave no room
    // for any payload.
    if (msg.hasHeader(Dasp::ReceiveMax))
        s->clientReceiveMax = qMax<quint16>(1, quint16(msg.header(Dasp::ReceiveMax).toUInt()));
    // Seconds to milliseconds, with 0 raised to one second.
    if (msg.hasHeader(Dasp::ReceiveTimeout))
        s->clientReceiveTimeout = qMax<quint32>(1, msg.header(Dasp::ReceiveTimeout).toUInt()) * 1000;
    m_sessions.insert(s->id, s);

    DaspMessage challenge(clientId, s->nextSeqNum, Dasp::Challenge);
    // Tells the client the server's id for the session, which it must use from its next message
    // on.
    challenge.addHeader(Dasp::RemoteId, s->id);
    challenge.addHeader(Dasp::Nonce, s->nonce);
    if (!m_options.digestAlgorithm.isEmpty())
        challenge.addHeader(Dasp::DigestAlgorithm, m_options.digestAlgorithm);
    // Kept in encoded form, so a repeated HELLO is answered with the same nonce and an
    // AUTHENTICATE already on its way still matches.
    s->challenge = challenge.encode();
    LOG_DEBUG() << "DASP server: challenge session" << s->id;
    write(s->challenge, address, port);
}

void DaspServer::handleAuthenticate(DaspServerSession* s, const DaspMessage& msg)
{
    if (s->open) {
        // The WELCOME was lost: the client repeats its AUTHENTICATE.
        if (msg.seqNum() == s->authSeqNum)
            write(s->welcome, s->address, s->port);
        return;
    }
    const QString user = msg.header(Dasp::Username).toString();
    const QByteArray digest = msg.header(Dasp::Digest).toByteArray();
    const bool sha256 = m_options.digestAlgorithm.compare(QLatin1String("SHA-256"), Qt::CaseInsensitive) == 0;
    // A SHA-256 digest has 32 bytes, a SHA-1 digest 20. Any algorithm setting other than SHA-256
    // is treated as SHA-1.
    const int expectedSize = sha256 ? 32 : 20;
    if (digest.size() != expectedSize) {
        LOG_WARN() << "DASP server: digest of" << digest.size() << "bytes does not fit the algorithm";
        dropSession(s->id, Dasp::DigestNotSupportedCode, QStringLiteral("digest not supported"), true);
        return;
    }
    // Without a lookup function, or with an empty result for the user, expected stays empty and
    // the client gets the same answer as for a wrong password.
    const QByteArray credential = m_lookup ? m_lookup(user) : QByteArray();
    QByteArray expected;
    if (!credential.isEmpty()) {
        // The client must hash the same bytes in the same order: the credential, then the nonce of
        // this session.
        const QByteArray input = credential + s->nonce;
        expected = sha256 ? QCryptographicHash::hash(input, QCryptographicHash::Sha256)
                          : QCryptographicHash::hash(input, QCryptographicHash::Sha1);
    }
    if (expected.isEmpty() || !sameBytes(digest, expected)) {
        LOG_WARN() << "DASP server: authentication failed for user" << user;
        dropSession(s->id, Dasp::AuthenticationFailed, QStringLiteral("authentication failed"), true);
        return;
    }

    s->open = true;
    s->user = user;
    s->nonce.clear();
    s->authSeqNum = msg.seqNum();
    // The smaller of both sides' wishes, but not below DaspMinMessageSize.
    const quint16 idealMax = qMax(DaspMinMessageSize, qMin(m_options.idealMax, s->clientIdealMax));
    // The window counts from the number of the AUTHENTICATE, so the client's DATAGRAMs are
    // expected to follow on from it.
    s->receiveWindow.init(msg.seqNum(), idealMax, m_options.receiveMax);
    s->sendWindow.reset();
    s->sendWindow.setWindowSize(s->clientReceiveMax);
    s->sendWindow.setRetryInterval(m_options.sendTimeOut);
    s->sendWindow.setMaxRetries(m_options.sendRetryTimes);

    DaspMessage welcome(s->clientId, s->nextSeqNum, Dasp::Welcome);
    welcome.addHeader(Dasp::RemoteId, s->id);
    welcome.addHeader(Dasp::IdealMax, m_options.idealMax);
    welcome.addHeader(Dasp::AbsMax, m_options.absMax);
    // The receive window tracks at most 31 DATAGRAMs beyond its base.
    welcome.addHeader(Dasp::ReceiveMax, qBound<quint16>(1, m_options.receiveMax, 31));
    welcome.addHeader(Dasp::ReceiveTimeout, announcedReceiveTimeoutSeconds());
    s->welcome = welcome.encode();
    s->sendWindow.sendMessageOut(&welcome);
    LOG_INFO() << "DASP server: session" << s->id << "open for user" << user;
    // Comes last because a slot may close the session at once; s is not used after it, here or in
    // handle.
    emit sessionOpened(s->id, user);
}

void DaspServer::houseKeeping()
{
    const QList<quint16> ids = m_sessions.keys();
    for (quint16 id : ids) {
        // A slot called for an earlier id in this loop may have closed this session too.
        DaspServerSession* s = m_sessions.value(id, nullptr);
        if (!s)
            continue;
        if (s->lastReceive.elapsed() > qint64(m_options.receiveTimeout)) {
            dropSession(id, Dasp::ServerTimedOut, QStringLiteral("receive timeout"), true);
            continue;
        }
        if (!s->open)
            continue;
        // False ends the session: the send window has given up on a message under the retry
        // settings made in handleAuthenticate.
        if (!s->sendWindow.retryTimedoutMessage()) {
            dropSession(id, Dasp::ServerTimedOut, QStringLiteral("send retry timeout"), true);
            continue;
        }
        // The client times out after the larger of its own setting and the
        // time-out announced in WELCOME: keep alive within the smaller of that
        // and what the client announced.
        const qint64 keepAlive = qMin<qint64>(s->clientReceiveTimeout, announcedReceiveTimeoutSeconds() * 1000) / 3;
        if (s->sendWindow.msSinceLastSend() >= keepAlive || s->receiveWindow.isAckPending())
            s->sendKeepAlive();
    }
}
