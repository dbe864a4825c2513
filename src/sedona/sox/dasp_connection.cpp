#include "dasp_connection.h"

#include "dasp_message.h"
#include "dasp_session.h"
#include "logger.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <poll.h>

#include <utility>

namespace {

// Handshake messages carry the user name, the nonce and the digest: their
// raw bytes stay out of the log.
QByteArray traceBytes(const QByteArray& datagram)
{
    if (datagram.size() >= 5) {
        const int type = quint8(datagram.at(4)) >> 4;
        if (type >= Dasp::Hello && type <= Dasp::Welcome)
            return QByteArrayLiteral("<handshake message, ") + QByteArray::number(datagram.size())
                   + QByteArrayLiteral(" bytes>");
    }
    return logHexHead(datagram);
}

} // namespace

DaspConnection::DaspConnection(const QHostAddress& address, int port, QObject* parent)
    : QObject(parent), m_address(address), m_port(port)
{
    // A connected socket: the system passes on only datagrams from the
    // controller's own address and port.
    m_socket.connectToHost(address, quint16(port), QIODevice::ReadWrite);
    LOG_INFO() << "succeed to connect to " << address.toString() << ":" << port;
    connect(&m_socket, &QUdpSocket::readyRead, this, &DaspConnection::processPendingDatagrams);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &DaspConnection::onTimer);
    m_timer->start(100);
}

DaspConnection::~DaspConnection()
{
    LOG_TRACE() << "destructor";
    closeAll();
    m_timer->stop();
    m_timer->disconnect();
}

quint16 DaspConnection::newSession(const QString& user, const QString& password)
{
    auto* s = new DaspSession(this, user, password, nullptr);
    // Two sessions of one connection never share an id.
    while (m_sessions.contains(s->sessionId())) {
        delete s;
        s = new DaspSession(this, user, password, nullptr);
    }
    m_sessions.insert(s->sessionId(), s);
    return s->sessionId();
}

void DaspConnection::changeSessionId(quint16 oldId, quint16 newId)
{
    auto it = m_sessions.find(oldId);
    if (it == m_sessions.end())
        return;
    DaspSession* s = it.value();
    m_sessions.erase(it);
    m_sessions.insert(newId, s);
}

void DaspConnection::loadSettings()
{
    for (DaspSession* s : qAsConst(m_sessions))
        s->loadSettings();
}

void DaspConnection::closeAll()
{
    const auto sessions = m_sessions;
    m_sessions.clear();
    for (DaspSession* s : sessions) {
        s->close();
        s->deleteLater();
    }
}

void DaspConnection::send(const QByteArray& datagram)
{
    LOG_TRACE() << "DASP|SEND: " << traceBytes(datagram);
    m_socket.write(datagram);
}

// Each HELLO opens a session on the controller, which waits, half-open and
// with no user yet, for an AUTHENTICATE until its receive time-out. A HELLO
// sent again with a new id (or one of a session given up) leaves such a
// session behind whose CHALLENGE no session here takes: it holds one of the
// controller's few session slots for half a minute, and a controller may
// handle its events badly (the Sedona VM ends on a null user when a tree
// event is due to it). So it is closed as soon as its CHALLENGE is seen.
void DaspConnection::closeUnusedHandshake(quint16 deviceSessionId)
{
    if (deviceSessionId == Dasp::NoSessionId)
        return;
    for (const DaspSession* s : qAsConst(m_sessions)) {
        if (s->remoteSessionId() == deviceSessionId)
            return;
    }
    LOG_INFO() << "close the controller's session" << deviceSessionId << "of a handshake not gone on with";
    DaspMessage close(deviceSessionId, Dasp::NoSequenceNumber, Dasp::Close);
    send(close.encode());
}

void DaspConnection::dropUnrouted(quint16 id, const QByteArray& bytes)
{
    DaspMessage message;
    if (message.decode(bytes) && message.msgType() == Dasp::Challenge && message.hasHeader(Dasp::RemoteId)) {
        LOG_INFO() << "CHALLENGE for no session here:" << message.summary();
        closeUnusedHandshake(quint16(message.header(Dasp::RemoteId).toUInt()));
        return;
    }
    LOG_WARN() << "can not find associated session for sessionId: " << id;
}

void DaspConnection::processPendingDatagrams()
{
    // QAbstractSocket emits no readyRead while one is being emitted, and
    // reads nothing more from the system until a datagram is read: a
    // handler that ran a nested event loop from inside readyRead would leave
    // every datagram that arrives meanwhile unread, for good. So readyRead
    // only reads and lets each session take the datagram in (its windows,
    // which may send what waits, and never run a listener); the sessions
    // deliver what they took in from the event loop.
    //
    // A controller answers its requests between two scans of its
    // application and sleeps until the next scan as soon as it finds none
    // waiting. It answers the few a send window holds in well under a
    // millisecond, faster than this thread is woken for each answer: so
    // while answers come and requests wait to go, the next answer is
    // awaited here for a moment (polling the socket, no event loop), and
    // the request it makes room for reaches the controller while it is
    // still awake. The wait ends as soon as the controller is quiet for a
    // moment, and the whole read is bounded well below a frame.
    QElapsedTimer spent;
    spent.start();
    for (;;) {
        readPendingDatagrams();
        if (spent.nsecsElapsed() >= MaxReadNs || !awaitingAnswers() || !nextDatagramSoon())
            break;
    }
    if (!m_takenIn.isEmpty() && !m_dispatchQueued) {
        m_dispatchQueued = true;
        QMetaObject::invokeMethod(this, &DaspConnection::dispatchReceived, Qt::QueuedConnection);
    }
}

void DaspConnection::readPendingDatagrams()
{
    while (m_socket.hasPendingDatagrams()) {
        const qint64 size = m_socket.pendingDatagramSize();
        QByteArray bytes(int(qMax<qint64>(size, 0)), '\0');
        const qint64 read = m_socket.readDatagram(bytes.data(), bytes.size());
        if (read < 0)
            break; // an error report (such as an unreachable port) instead of data
        bytes.truncate(int(read));
        LOG_TRACE() << "DASP|RECEIVE: " << traceBytes(bytes);
        if (bytes.size() < 2) {
            LOG_WARN() << "drop malformed datagram of" << bytes.size() << "bytes";
            continue;
        }
        const quint16 id = quint16((quint8(bytes.at(0)) << 8) | quint8(bytes.at(1)));
        DaspSession* s = m_sessions.value(id, nullptr);
        if (!s) {
            dropUnrouted(id, bytes);
            continue;
        }
        s->takeIn(bytes);
        if (!m_takenIn.contains(id))
            m_takenIn.append(id);
    }
}

bool DaspConnection::awaitingAnswers() const
{
    for (const DaspSession* s : m_sessions)
        if (s->isReady() && s->sendWindow().inFlightCount() > 0)
            return true;
    return false;
}

bool DaspConnection::nextDatagramSoon() const
{
    const qintptr fd = m_socket.socketDescriptor();
    if (fd < 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    pollfd p{int(fd), POLLIN, 0};
    do {
        if (::poll(&p, 1, 0) > 0)
            return (p.revents & POLLIN) != 0;
        // A controller on this machine may be waiting for this processor.
        QThread::yieldCurrentThread();
    } while (waited.nsecsElapsed() < QuietNs);
    return false;
}

void DaspConnection::dispatchReceived()
{
    m_dispatchQueued = false;
    const QList<quint16> ids = std::exchange(m_takenIn, {});
    // A session's handler may run a nested event loop in which this
    // connection is deleted; the guard notices.
    QPointer<DaspConnection> self(this);
    for (quint16 id : ids) {
        if (!self)
            return;
        // A session that went meanwhile is no longer in the table.
        if (DaspSession* s = m_sessions.value(id, nullptr))
            s->deliverTakenIn();
    }
    // A handler may have waited in a nested event loop: whatever came
    // meanwhile and is still unread is read now.
    if (self)
        processPendingDatagrams();
}

void DaspConnection::dispatch(const QList<QByteArray>& datagrams)
{
    QList<quint16> order;
    QHash<quint16, QList<QByteArray>> groups;
    for (const QByteArray& bytes : datagrams) {
        if (bytes.size() < 2) {
            LOG_WARN() << "drop malformed datagram of" << bytes.size() << "bytes";
            continue;
        }
        const quint16 id = quint16((quint8(bytes.at(0)) << 8) | quint8(bytes.at(1)));
        if (!groups.contains(id))
            order.append(id);
        groups[id].append(bytes);
    }
    // A session's handler may run a nested event loop in which this
    // connection is deleted; the guard notices.
    QPointer<DaspConnection> self(this);
    for (quint16 id : qAsConst(order)) {
        if (!self)
            return;
        DaspSession* s = m_sessions.value(id, nullptr);
        if (!s) {
            for (const QByteArray& bytes : groups.value(id))
                dropUnrouted(id, bytes);
            continue;
        }
        s->onReceivedResponse(groups.value(id));
    }
}

void DaspConnection::onTimer()
{
    // Also a safety net: a datagram that no readyRead announced is read here.
    processPendingDatagrams();
    const auto sessions = m_sessions;
    QPointer<DaspConnection> self(this);
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        if (!self)
            return;
        // A session that went meanwhile is no longer in the table.
        DaspSession* s = it.value();
        if (m_sessions.value(it.key()) == s && s->isReady())
            s->houseKeeping();
    }
}
