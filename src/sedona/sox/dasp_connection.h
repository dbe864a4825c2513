#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUdpSocket>

class DaspSession;
class QTimer;

// The UDP endpoint of one controller: one socket connected to its address
// and port, the DASP sessions that run over it by local session id, and
// their housekeeping every 100 ms.
class DaspConnection : public QObject
{
    Q_OBJECT
public:
    DaspConnection(const QHostAddress& address, int port, QObject* parent = nullptr);
    ~DaspConnection() override;

    quint16 newSession(const QString& user, const QString& password);
    DaspSession* session(quint16 id) const { return m_sessions.value(id, nullptr); }
    void changeSessionId(quint16 oldId, quint16 newId);
    void loadSettings();
    void closeAll();
    void send(const QByteArray& datagram);

    QHostAddress address() const { return m_address; }
    int port() const { return m_port; }

public slots:
    // The socket's readyRead: reads every pending datagram and queues their
    // dispatch; it never calls a session itself.
    void processPendingDatagrams();
    void dispatch(const QList<QByteArray>& datagrams);
    void onTimer();

private:
    void dispatchReceived();

    QHostAddress m_address;
    int m_port;
    QUdpSocket m_socket;
    QHash<quint16, DaspSession*> m_sessions;
    QTimer* m_timer = nullptr;
    QList<QByteArray> m_received; // read, not yet dispatched
    bool m_dispatchQueued = false;
};
