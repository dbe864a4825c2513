#include "dasp_connection.h"

#include "dasp_message.h"
#include "dasp_session.h"
#include "logger.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>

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

void DaspConnection::processPendingDatagrams()
{
    // QAbstractSocket emits no readyRead while one is being emitted, and
    // reads nothing more from the system until a datagram is read: a
    // handler that ran a nested event loop from inside readyRead would leave
    // every datagram that arrives meanwhile unread, for good. So readyRead
    // only reads; the sessions get the datagrams from the event loop.
    while (m_socket.hasPendingDatagrams()) {
        const qint64 size = m_socket.pendingDatagramSize();
        QByteArray bytes(int(qMax<qint64>(size, 0)), '\0');
        const qint64 read = m_socket.readDatagram(bytes.data(), bytes.size());
        if (read < 0)
            break; // an error report (such as an unreachable port) instead of data
        bytes.truncate(int(read));
        LOG_TRACE() << "DASP|RECEIVE: " << traceBytes(bytes);
        m_received.append(bytes);
    }
    if (!m_received.isEmpty() && !m_dispatchQueued) {
        m_dispatchQueued = true;
        QMetaObject::invokeMethod(this, &DaspConnection::dispatchReceived, Qt::QueuedConnection);
    }
}

void DaspConnection::dispatchReceived()
{
    m_dispatchQueued = false;
    const QList<QByteArray> datagrams = std::exchange(m_received, {});
    if (datagrams.isEmpty())
        return;
    QPointer<DaspConnection> self(this);
    dispatch(datagrams);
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
            LOG_WARN() << "can not find associated session for sessionId: " << id;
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
