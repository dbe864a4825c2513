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
    // Closes the controller's session of a handshake that no session here
    // goes on with (see the definition); never one that a session uses.
    void closeUnusedHandshake(quint16 deviceSessionId);

    QHostAddress address() const { return m_address; }
    int port() const { return m_port; }

public slots:
    // The socket's readyRead: reads every pending datagram, lets its session
    // take it in and queues the delivery; it runs no listener.
    void processPendingDatagrams();
    void dispatch(const QList<QByteArray>& datagrams);
    void onTimer();

private:
    void dispatchReceived();
    // Reads what the socket holds and lets the sessions take it in.
    void readPendingDatagrams();
    // A ready session waits for the answer to something it sent.
    bool awaitingAnswers() const;
    // True when a datagram arrives within QuietNs, polling the socket.
    bool nextDatagramSoon() const;
    // A datagram for no session here: a CHALLENGE among them has its
    // controller session closed; anything else is dropped with a warning.
    void dropUnrouted(quint16 id, const QByteArray& bytes);

    // How long a controller that is working through requests may stay
    // silent before it is taken to have gone to sleep, and how long one read
    // of the socket may take at most.
    static constexpr qint64 QuietNs = 300 * 1000;
    static constexpr qint64 MaxReadNs = 8 * 1000 * 1000;

    QHostAddress m_address;
    int m_port;
    QUdpSocket m_socket;
    QHash<quint16, DaspSession*> m_sessions;
    QTimer* m_timer = nullptr;
    QList<quint16> m_takenIn; // sessions that took datagrams in, not yet delivered
    bool m_dispatchQueued = false;
};
