#pragma once

#include "dasp_message.h"
#include "dasp_window.h"

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>

class DaspConnection;
class QTimer;

// The state a DASP session reports.
enum class CommunicationSessionState {
    Connecting = 1,
    Ready = 2,
    Closed = 3,
    ClosedByServer = 4,
    Timeout = 5,
    DigestNotSupported = 6
};
Q_DECLARE_METATYPE(CommunicationSessionState)

// Registers CommunicationSessionState under its own name for queued connections.
void registerCommunicationSessionState();

// The smallest message size a controller may tune the session down to.
constexpr quint16 DaspMinMessageSize = 64;

// One DASP session with one controller, on the UDP endpoint of a DaspConnection.
class DaspSession : public QObject, private DaspLink
{
    Q_OBJECT
public:
    DaspSession(DaspConnection* connection, const QString& user, const QString& password,
                QObject* parent = nullptr);
    ~DaspSession() override;

    void start();
    void close();
    void close(int errorCode, const QString& reason);
    void loadSettings();

    // Posts one SOX payload as the next DATAGRAM; false when the session is
    // closed. A sensitive payload is never written to the log.
    bool postDatagram(const QByteArray& payload, bool sensitive = false);

    quint16 sessionId() const { return m_localId; }
    quint16 remoteSessionId() const { return m_remoteId; }
    quint16 idealMax() const { return m_idealMax; }
    quint16 absMax() const { return m_absMax; }
    quint32 receiveTimeout() const { return m_receiveTimeout; }
    quint16 sendTimeOut() const { return m_sendTimeOut; }
    quint16 sendRetryTimes() const { return m_sendRetryTimes; }
    quint16 remoteReceiveMax() const { return m_remoteReceiveMax; }
    bool isReady() const { return m_ready; }
    bool isClosed() const { return m_closed; }

    const SendWindow& sendWindow() const { return m_sendWindow; }
    // Every UDP datagram written to the controller for this session (handshake,
    // DATAGRAMs first sent and sent again, keep-alives, CLOSE), and every one
    // received for it, since the session was made.
    quint64 datagramsWritten() const { return m_written; }
    quint64 datagramsReceived() const { return m_received; }
    const ReceiveWindow& receiveWindow() const { return m_receiveWindow; }

    // A batch of raw datagrams addressed to this session: each is taken in,
    // then what they carry is delivered.
    void onReceivedResponse(const QList<QByteArray>& datagrams);
    // Takes one raw datagram in as it is read from the socket: its
    // acknowledgements free the send window, which sends what waits at once,
    // and the receive window keeps its payload for deliverTakenIn(). Runs no
    // listener and emits nothing.
    void takeIn(const QByteArray& bytes);
    // Acknowledges what was taken in and hands it to the listeners, in order.
    void deliverTakenIn();
    // Called every 100 ms by the connection while the session is ready.
    void houseKeeping();

    // The reason text that a CLOSE with this error code gives (-1: no code).
    static QString closeReason(int errorCode);
    // The authentication digest: SHA-256 when the algorithm names it (any
    // case), SHA-1 for every other name.
    static QByteArray computeDigest(const QString& algorithm, const QString& user, const QString& password,
                                    const QByteArray& nonce);

signals:
    void sessionStateChanged(CommunicationSessionState state, const QString& reason);
    void sessionStateChanged(CommunicationSessionState state);
    void sessionIdChanged(quint16 oldId, quint16 newId);
    void newDatagramReceived(const QByteArray& payload);
    void payloadDone();
    // A DATAGRAM was acknowledged by the controller for the first time; the
    // reply number is byte 1 of its payload.
    void datagramAcknowledged(quint16 sessionId, quint8 replyNum);

public slots:
    void onHandShakeTimeout();

private:
    void writeDatagram(const QByteArray& bytes) override;
    bool attachAck(DaspMessage* message) override;
    void reportAcknowledged(const DaspMessage& message) override;

    void reportState(CommunicationSessionState state, const QString& reason = QString());
    void sendKeepAlive();
    void handleChallenge(const DaspMessage& message);
    // A CHALLENGE not taken: the controller session it names is closed.
    void closeUnusedHandshake(const DaspMessage& challenge);
    void handleWelcome(const DaspMessage& message);
    void handleClose(const DaspMessage& message);
    // Nothing more is sent or taken: the session is no longer ready.
    void markClosed();
    // Drops the pending handshake step and its timer, then reports the state.
    void endHandshake(CommunicationSessionState state, const QString& reason);
    void tune(const DaspMessage& welcome);
    void setPending(DaspMessage* message);
    static quint16 randomU16();
    // Hands on what has arrived, in order; see the definition.
    void deliver();

    // One thing for the session's listeners: an acknowledged reply number,
    // a handshake or CLOSE message, or the payload of a DATAGRAM.
    struct Delivery
    {
        enum Kind { Acknowledged, Control, Payload } kind = Payload;
        quint8 replyNum = 0;
        QByteArray payload;
        std::unique_ptr<DaspMessage> message;
    };

    DaspConnection* m_connection;
    QString m_user;
    QString m_password;
    SendWindow m_sendWindow;
    ReceiveWindow m_receiveWindow;
    QTimer* m_handshakeTimer = nullptr;
    int m_attempts = 0;
    DaspMessage* m_pending = nullptr;
    bool m_ready = false;
    bool m_closed = true;
    quint16 m_localId = 0;
    quint16 m_remoteId = Dasp::NoSessionId;
    quint16 m_nextSeqNum = 0;
    quint16 m_idealMax = 512;
    quint16 m_absMax = 512;
    quint16 m_remoteReceiveMax = 31;
    quint16 m_localReceiveMax = 31;
    quint32 m_receiveTimeout = 30000;
    // The receive time-out the device announced in its welcome (0 before):
    // settings read again while the session is open never go below it.
    quint32 m_announcedReceiveTimeout = 0;
    quint16 m_sendTimeOut = 4000;
    quint16 m_sendRetryTimes = 5;
    QElapsedTimer m_receiveClock;
    QElapsedTimer m_slowServerClock;
    quint16 m_houseKeepingCounter = 0;
    std::deque<Delivery> m_deliveries;
    bool m_delivering = false;
    quint64 m_written = 0;
    quint64 m_received = 0;
};
