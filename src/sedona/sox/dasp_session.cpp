#include "dasp_session.h"

#include "dasp_connection.h"
#include "dasp_settings.h"
#include "logger.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <cryptopp/sha.h>

#include <memory>
#include <vector>

void registerCommunicationSessionState()
{
    qRegisterMetaType<CommunicationSessionState>("CommunicationSessionState");
}

namespace {

// Announced in every HELLO, whatever the receive time-out setting.
constexpr quint16 HelloReceiveTimeoutSeconds = 30;
constexpr int HouseKeepingLogPeriod = 1000;

} // namespace

DaspSession::DaspSession(DaspConnection* connection, const QString& user, const QString& password,
                         QObject* parent)
    : QObject(parent),
      m_connection(connection),
      m_user(user),
      m_password(password),
      m_sendWindow(this, AckMoreForm::ByteWise),
      m_receiveWindow(AckMoreForm::Bitmap32)
{
    m_localId = randomU16();
    loadSettings();
    m_handshakeTimer = new QTimer(this);
    m_handshakeTimer->setObjectName(QStringLiteral("handshakeTimer"));
    m_handshakeTimer->setInterval(m_sendTimeOut);
    connect(m_handshakeTimer, &QTimer::timeout, this, &DaspSession::onHandShakeTimeout);
}

DaspSession::~DaspSession()
{
    LOG_TRACE() << "destructor";
    m_handshakeTimer->stop();
    delete m_pending;
}

quint16 DaspSession::randomU16()
{
    // Session ids and first sequence numbers must not be predictable: a
    // peer that guesses them could forge a CLOSE or a DATAGRAM.
    return quint16(QRandomGenerator::system()->bounded(0x10000));
}

void DaspSession::loadSettings()
{
    const DaspSettings s = DaspSettings::load();
    // A change of the settings never makes an open session give up on a
    // device that keeps to the time-out it announced.
    m_receiveTimeout = qMax<quint32>(s.receiveTimeOut, m_announcedReceiveTimeout);
    m_sendTimeOut = s.sendTimeOut;
    m_sendRetryTimes = s.sendRetryTimes;
    m_sendWindow.setMaxRetries(m_sendRetryTimes);
    m_sendWindow.setRetryInterval(m_sendTimeOut);
    LOG_INFO() << "Load dasp settings: receiveTimeOut: " << m_receiveTimeout << "maxSendRetryTimes: "
               << m_sendRetryTimes << "sendTimeOut: " << m_sendTimeOut;
}

void DaspSession::setPending(DaspMessage* message)
{
    if (m_pending != message)
        delete m_pending;
    m_pending = message;
}

void DaspSession::reportState(CommunicationSessionState state, const QString& reason)
{
    emit sessionStateChanged(state, reason);
    emit sessionStateChanged(state);
}

void DaspSession::start()
{
    LOG_DEBUG() << "DASP|SESSION: start new session: " << m_localId;
    m_remoteId = Dasp::NoSessionId;
    m_ready = false;
    m_receiveClock.start();
    m_slowServerClock.start();
    m_sendWindow.reset();
    // Nothing of an earlier run of the session is handed on any more.
    m_deliveries.clear();
    m_nextSeqNum = randomU16();
    m_attempts = 0;

    auto* hello = new DaspMessage(Dasp::NoSessionId, m_nextSeqNum, Dasp::Hello);
    hello->addHeader(Dasp::RemoteId, m_localId);
    hello->addHeader(Dasp::Version, Dasp::ProtocolVersion);
    hello->addHeader(Dasp::AbsMax, m_absMax);
    hello->addHeader(Dasp::IdealMax, m_idealMax);
    hello->addHeader(Dasp::ReceiveMax, m_localReceiveMax);
    hello->addHeader(Dasp::ReceiveTimeout, HelloReceiveTimeoutSeconds);
    setPending(hello);
    m_sendWindow.sendMessageOut(hello);
    m_handshakeTimer->start();
    reportState(CommunicationSessionState::Connecting);
}

void DaspSession::onHandShakeTimeout()
{
    ++m_attempts;
    if (m_pending && m_attempts < m_sendRetryTimes) {
        LOG_WARN() << "DASP: handshake times out, retry ...";
        if (m_pending->msgType() == Dasp::Hello) {
            const quint16 oldId = m_localId;
            quint16 newId = randomU16();
            while (newId == oldId)
                newId = randomU16();
            m_localId = newId;
            emit sessionIdChanged(oldId, newId);
            m_pending->addHeader(Dasp::RemoteId, m_localId);
        }
        m_sendWindow.sendMessageOut(m_pending);
        m_handshakeTimer->start();
        return;
    }
    LOG_WARN() << "DASP: handshake times out for " << m_attempts << "times, give up";
    m_handshakeTimer->stop();
    m_attempts = 0;
    setPending(nullptr);
    reportState(CommunicationSessionState::Timeout, QStringLiteral("timeout"));
}

QByteArray DaspSession::computeDigest(const QString& algorithm, const QString& user, const QString& password,
                                      const QByteArray& nonce)
{
    const QByteArray credentials =
        QCryptographicHash::hash((user + QLatin1Char(':') + password).toUtf8(), QCryptographicHash::Sha1);
    const QByteArray input = credentials + nonce;
    if (algorithm.compare(QLatin1String("SHA-256"), Qt::CaseInsensitive) == 0) {
        QByteArray digest(CryptoPP::SHA256::DIGESTSIZE, '\0');
        CryptoPP::SHA256 sha;
        sha.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                            reinterpret_cast<const CryptoPP::byte*>(input.constData()), size_t(input.size()));
        return digest;
    }
    return QCryptographicHash::hash(input, QCryptographicHash::Sha1);
}

void DaspSession::handleChallenge(const DaspMessage& message)
{
    // Only the answer to our HELLO is taken; a late or repeated CHALLENGE
    // must not restart the handshake of a session that is past it.
    if (!m_pending || m_pending->msgType() != Dasp::Hello) {
        LOG_WARN() << "ignore CHALLENGE that no HELLO waits for: " << message.summary();
        closeUnusedHandshake(message);
        return;
    }
    // A HELLO repeated on a slow answer goes with a new id, and the device
    // may drop the handshake of the earlier one: its late CHALLENGE leads to
    // a session that no longer exists there, so only the latest is taken.
    if (message.sessionId() != m_localId) {
        LOG_WARN() << "ignore CHALLENGE to an earlier HELLO: " << message.summary();
        closeUnusedHandshake(message);
        return;
    }
    QString algorithm = QStringLiteral("SHA-1");
    if (message.hasHeader(Dasp::DigestAlgorithm))
        algorithm = message.header(Dasp::DigestAlgorithm).toString();
    m_handshakeTimer->start();
    m_attempts = 0;
    if (message.hasHeader(Dasp::RemoteId))
        m_remoteId = quint16(message.header(Dasp::RemoteId).toUInt());
    setPending(nullptr);

    const QByteArray nonce = message.header(Dasp::Nonce).toByteArray();
    const bool sha256 = algorithm.compare(QLatin1String("SHA-256"), Qt::CaseInsensitive) == 0;
    const QByteArray digest = computeDigest(algorithm, m_user, m_password, nonce);
    // The nonce and the digest stay out of the log: with them a password
    // could be guessed offline.
    LOG_INFO() << "authenticate with" << (sha256 ? "SHA-256" : "SHA-1") << "digest of" << digest.size()
               << "bytes";

    auto* auth = new DaspMessage(m_remoteId, m_nextSeqNum, Dasp::Authenticate);
    auth->addHeader(Dasp::Username, m_user);
    auth->addHeader(Dasp::Digest, digest);
    setPending(auth);
    m_sendWindow.sendMessageOut(auth);
}

void DaspSession::closeUnusedHandshake(const DaspMessage& challenge)
{
    // The connection never closes the controller session this one uses.
    if (m_connection && challenge.hasHeader(Dasp::RemoteId))
        m_connection->closeUnusedHandshake(quint16(challenge.header(Dasp::RemoteId).toUInt()));
}

void DaspSession::handleWelcome(const DaspMessage& message)
{
    // Only the answer to our AUTHENTICATE is taken; a repeated WELCOME must
    // not start the receive window over.
    if (!m_pending || m_pending->msgType() != Dasp::Authenticate) {
        LOG_WARN() << "ignore WELCOME that no AUTHENTICATE waits for: " << message.summary();
        return;
    }
    m_handshakeTimer->stop();
    m_attempts = 0;
    setPending(nullptr);
    if (message.hasHeader(Dasp::RemoteId))
        m_remoteId = quint16(message.header(Dasp::RemoteId).toUInt());
    tune(message);
    m_receiveWindow.init(message.seqNum(), m_idealMax, 31);
    m_ready = true;
    m_closed = false;
    reportState(CommunicationSessionState::Ready, QStringLiteral("session ready"));
}

void DaspSession::tune(const DaspMessage& welcome)
{
    auto u2 = [&welcome](quint8 id, quint32 absent) -> quint32 {
        return welcome.hasHeader(id) ? welcome.header(id).toUInt() : absent;
    };
    quint16 absMax = quint16(qMin<quint32>(m_absMax, u2(Dasp::AbsMax, 512)));
    quint16 idealMax = quint16(qMin<quint32>(m_idealMax, u2(Dasp::IdealMax, 512)));
    quint32 receiveMax = u2(Dasp::ReceiveMax, 31);
    // A controller announcing sizes too small to carry anything, or a window
    // of nothing, would stall the session without any time-out.
    if (absMax < DaspMinMessageSize || idealMax < DaspMinMessageSize) {
        LOG_WARN() << "controller announced too small messages, absMax:" << absMax << "idealMax:" << idealMax
                   << "using at least" << DaspMinMessageSize;
        absMax = qMax(absMax, DaspMinMessageSize);
        idealMax = qMax(idealMax, DaspMinMessageSize);
    }
    if (receiveMax < 1) {
        LOG_WARN() << "controller announced a receive window of 0, using 1";
        receiveMax = 1;
    }
    m_absMax = absMax;
    m_idealMax = idealMax;
    m_announcedReceiveTimeout = quint32(u2(Dasp::ReceiveTimeout, 30)) * 1000;
    m_receiveTimeout = qMax<quint32>(m_receiveTimeout, m_announcedReceiveTimeout);
    m_remoteReceiveMax = quint16(receiveMax);
    m_sendWindow.setWindowSize(m_remoteReceiveMax);
    LOG_INFO() << QStringLiteral("DASP|PARAM: absMax=%1 idealMax=%2 receiveTimeout=%3 receiveMax=%4")
                      .arg(QString::number(m_absMax), QString::number(m_idealMax), QString::number(m_receiveTimeout),
                           QString::number(m_remoteReceiveMax));
}

QString DaspSession::closeReason(int errorCode)
{
    switch (errorCode) {
    case -1: return QCoreApplication::translate("DaspSession", "server side closed");
    case Dasp::IncompatibleVersion: return QCoreApplication::translate("DaspSession", "incompatible version");
    case Dasp::ServerBusy: return QCoreApplication::translate("DaspSession", "server busy");
    case Dasp::DigestNotSupportedCode: return QCoreApplication::translate("DaspSession", "digest not supported");
    case Dasp::AuthenticationFailed:
        return QCoreApplication::translate(
            "DaspSession", "authentication failed, please make sure your user name and password are correct");
    case Dasp::ServerTimedOut: return QCoreApplication::translate("DaspSession", "server timed out");
    default: return QCoreApplication::translate("DaspSession", "unknown reason");
    }
}

void DaspSession::handleClose(const DaspMessage& message)
{
    const int code = message.hasHeader(Dasp::ErrorCode) ? message.header(Dasp::ErrorCode).toInt() : -1;
    const QString reason = closeReason(code);
    markClosed();
    endHandshake(CommunicationSessionState::ClosedByServer, reason);
}

void DaspSession::close()
{
    close(-1, QStringLiteral("close() api"));
}

void DaspSession::close(int errorCode, const QString& reason)
{
    if (!m_closed) {
        DaspMessage msg(m_remoteId, Dasp::NoSequenceNumber, Dasp::Close);
        if (errorCode >= 0) {
            msg.addHeader(Dasp::ErrorCode, errorCode);
            if (errorCode == Dasp::IncompatibleVersion)
                msg.addHeader(Dasp::Version, Dasp::ProtocolVersion);
        }
        m_sendWindow.sendMessageOut(&msg);
        if (errorCode < 0) {
            QThread::msleep(50);
            m_sendWindow.sendMessageOut(&msg);
        }
        markClosed();
    }
    endHandshake(CommunicationSessionState::Closed, reason);
}

void DaspSession::markClosed()
{
    m_ready = false;
    m_closed = true;
    m_sendWindow.close();
}

void DaspSession::endHandshake(CommunicationSessionState state, const QString& reason)
{
    // A closed session answers no further handshake message.
    m_handshakeTimer->stop();
    m_attempts = 0;
    setPending(nullptr);
    reportState(state, reason);
}

bool DaspSession::postDatagram(const QByteArray& payload, bool sensitive)
{
    if (m_closed) {
        LOG_WARN() << "try to post datagram by closed session: "
                   << (payload.size() >= 2 ? QStringLiteral("cmd: %1, replyNum: %2, ")
                                                 .arg(QChar::fromLatin1(payload.at(0)),
                                                      QString::number(quint8(payload.at(1))))
                                           : QString())
                   << payload.size() << "bytes";
        return false;
    }
    auto* msg = new DaspMessage(m_remoteId, m_nextSeqNum, Dasp::Datagram);
    ++m_nextSeqNum;
    msg->setPayload(payload);
    msg->setSensitive(sensitive);
    m_sendWindow.postMessage(msg);
    return true;
}

void DaspSession::writeDatagram(const QByteArray& bytes)
{
    ++m_written;
    m_connection->send(bytes);
}

bool DaspSession::attachAck(DaspMessage* message)
{
    return m_receiveWindow.attachAck(message);
}

void DaspSession::reportAcknowledged(const DaspMessage& message)
{
    // Told in turn with the replies that arrived with it (deliver()).
    if (message.payload().size() >= 2) {
        Delivery d;
        d.kind = Delivery::Acknowledged;
        d.replyNum = quint8(message.payload().at(1));
        m_deliveries.push_back(std::move(d));
    }
}

void DaspSession::sendKeepAlive()
{
    DaspMessage msg(m_remoteId, Dasp::NoSequenceNumber, Dasp::KeepAlive);
    m_receiveWindow.attachAck(&msg);
    m_sendWindow.sendMessageOut(&msg);
}

void DaspSession::onReceivedResponse(const QList<QByteArray>& datagrams)
{
    for (const QByteArray& bytes : datagrams)
        takeIn(bytes);
    deliverTakenIn();
}

void DaspSession::takeIn(const QByteArray& bytes)
{
    ++m_received;
    m_receiveClock.start();
    qint64 gap = 0;
    if (m_slowServerClock.isValid())
        gap = m_slowServerClock.restart();
    else
        m_slowServerClock.start();
    if (gap > qint64(m_receiveTimeout / 2))
        LOG_WARN() << "server send message too slow: " << gap;

    auto msg = std::make_unique<DaspMessage>();
    if (!msg->decode(bytes)) {
        LOG_WARN() << "drop malformed datagram of" << bytes.size() << "bytes";
        return;
    }
    LOG_TRACE() << "DASP|RECEIVE|MSG: " << msg->toString();
    // The acknowledgements it carries are told before its own payload.
    if ((msg->msgType() == Dasp::KeepAlive || msg->msgType() == Dasp::Datagram) && msg->hasHeader(Dasp::Ack))
        m_sendWindow.ackMessage(quint16(msg->header(Dasp::Ack).toUInt()), msg->header(Dasp::AckMore).toByteArray());
    if (msg->msgType() == Dasp::Datagram) {
        if (m_receiveWindow.receive(msg.get())) {
            for (QByteArray& payload : m_receiveWindow.takeInOrder()) {
                Delivery d;
                d.kind = Delivery::Payload;
                d.payload = std::move(payload);
                m_deliveries.push_back(std::move(d));
            }
        }
    } else if (msg->msgType() != Dasp::KeepAlive) {
        Delivery d;
        d.kind = Delivery::Control;
        d.message = std::move(msg);
        m_deliveries.push_back(std::move(d));
    }
    // The room this reply made in the send window is used at once: the
    // controller works through its requests between two scans and sleeps
    // when it finds none, so the next one must reach it while it is still
    // awake. Each request carries the acknowledgement of what came so far.
    m_sendWindow.trySendMessage();
}

void DaspSession::deliverTakenIn()
{
    // No request went out to carry the acknowledgement: it goes alone, before
    // the listeners run, so that one that takes long (or waits in an event
    // loop of its own) does not hold the controller's send window.
    if (m_receiveWindow.isAckPending())
        sendKeepAlive();
    deliver();
}

void DaspSession::deliver()
{
    // The listeners get what arrived one thing at a time and in the order it
    // came. A listener that runs a nested event loop lets later datagrams in
    // while it waits: the windows above take them at once, so that
    // acknowledgements and keep-alives go on, but what they carry waits here
    // until that listener has returned. No listener ever sees a later reply
    // before it is done with an earlier one.
    if (m_delivering)
        return;
    m_delivering = true;
    // A listener may close the session; the guard notices its deletion.
    QPointer<DaspSession> self(this);
    while (!m_deliveries.empty()) {
        Delivery d = std::move(m_deliveries.front());
        m_deliveries.pop_front();
        switch (d.kind) {
        case Delivery::Acknowledged: emit datagramAcknowledged(m_localId, d.replyNum); break;
        case Delivery::Payload: emit newDatagramReceived(d.payload); break;
        case Delivery::Control:
            switch (d.message->msgType()) {
            case Dasp::Challenge: handleChallenge(*d.message); break;
            case Dasp::Welcome: handleWelcome(*d.message); break;
            case Dasp::Close: handleClose(*d.message); break;
            default: LOG_WARN() << "ignore unknown message: " << d.message->summary(); break;
            }
            break;
        }
        if (!self)
            return;
    }
    m_delivering = false;
    if (m_sendWindow.pendingCount() == 0)
        emit payloadDone();
}

void DaspSession::houseKeeping()
{
    if (m_closed)
        return;
    const qint64 silent = m_receiveClock.elapsed();
    if (silent > qint64(m_receiveTimeout) * 11 / 10) {
        LOG_ERROR() << "### receive timeout! elapsed: " << silent << "timeout: " << m_receiveTimeout;
        reportState(CommunicationSessionState::Timeout, QStringLiteral("receive timeout"));
        return;
    }
    if (!m_sendWindow.retryTimedoutMessage()) {
        reportState(CommunicationSessionState::Timeout, QStringLiteral("send retry timeout"));
        return;
    }
    if (m_sendWindow.msSinceLastSend() >= qint64(m_receiveTimeout / 3) || m_receiveWindow.isAckPending())
        sendKeepAlive();
    m_houseKeepingCounter = quint16((m_houseKeepingCounter + 1) % HouseKeepingLogPeriod);
    if (m_houseKeepingCounter == 0) {
        LOG_DEBUG() << "DASP|FLOWCONTROL|SENDWINDOW: " << m_sendWindow.toString();
        LOG_DEBUG() << "DASP|FLOWCONTROL|RECEIVEWINDOW: " << m_receiveWindow.toString();
    }
}
