#pragma once

#include "dasp_message.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

// Send and receive windows of one DASP session. Both sides of a session use
// them: the tool's DaspSession and the simulated controller's sessions.

// What a send window needs from the session that owns it.
class DaspLink
{
public:
    virtual ~DaspLink();
    // Writes one encoded message to the peer.
    virtual void writeDatagram(const QByteArray& bytes) = 0;
    // Lets the receive window attach the pending acknowledgement.
    virtual bool attachAck(DaspMessage* message) = 0;
    // A DATAGRAM was acknowledged for the first time.
    virtual void reportAcknowledged(const DaspMessage& message) = 0;
};

// How an ACK_MORE header lays out its bitmap. This system sends a 32-bit
// big-endian bitmap (bit k for base + k) and reads the one it receives byte
// by byte, least significant bit of byte 0 first (bit j of byte i for
// ack + 8 i + j). The simulated controller uses each form the other way round.
enum class AckMoreForm {
    Bitmap32,
    ByteWise
};

class DaspMessageData
{
public:
    explicit DaspMessageData(DaspMessage* message) : message(message) {}
    ~DaspMessageData() { delete message; }
    DaspMessageData(const DaspMessageData&) = delete;
    DaspMessageData& operator=(const DaspMessageData&) = delete;

    quint16 retries = 0;
    qint64 lastSent = 0;
    bool acknowledged = false;
    DaspMessage* message;
};

class SendWindow
{
public:
    explicit SendWindow(DaspLink* link, AckMoreForm ackMoreForm = AckMoreForm::ByteWise);
    virtual ~SendWindow();
    SendWindow(const SendWindow&) = delete;
    SendWindow& operator=(const SendWindow&) = delete;

    void reset();
    void close();
    bool isClosed() const { return m_closed; }

    void postMessage(DaspMessage* message);
    void trySendMessage();
    void sendMessageOut(DaspMessage* message);
    bool retryTimedoutMessage();
    void ackMessage(quint16 ack, const QByteArray& ackMore);

    int pendingCount() const { return m_queue.size() + m_unacked.size(); }
    // Whether a DATAGRAM whose payload starts with the command and reply
    // number is still queued or not yet acknowledged.
    bool holdsRequest(char cmd, quint8 replyNum) const;
    // Whether such a DATAGRAM is still queued: not sent yet.
    bool queuesRequest(char cmd, quint8 replyNum) const;
    int queuedCount() const { return m_queue.size(); }
    int inFlightCount() const;
    qint64 msSinceLastSend() const { return m_lastSend.isValid() ? m_lastSend.elapsed() : 0; }
    QString toString() const;

    // Since the window was made: DATAGRAMs sent for the first time, and sent
    // again because their acknowledgement did not come in time.
    quint64 sentCount() const { return m_sent; }
    quint64 resentCount() const { return m_resent; }

    int windowSize() const { return m_windowSize; }
    void setWindowSize(int size) { m_windowSize = qMax(1, size); }
    void setMaxRetries(quint16 retries) { m_maxRetries = retries; }
    void setRetryInterval(quint16 ms) { m_retryInterval = ms; }

private:
    void markAcknowledged(DaspMessageData* entry);

    DaspLink* m_link;
    AckMoreForm m_ackMoreForm;
    int m_windowSize = 31;
    bool m_closed = true;
    quint16 m_maxRetries = 5;
    quint16 m_retryInterval = 4000;
    QElapsedTimer m_lastSend;
    QList<DaspMessage*> m_queue;
    QList<DaspMessageData*> m_unacked;
    QElapsedTimer m_warning;
    quint64 m_sent = 0;
    quint64 m_resent = 0;
};

class ReceiveWindow
{
public:
    explicit ReceiveWindow(AckMoreForm ackMoreForm = AckMoreForm::Bitmap32);
    virtual ~ReceiveWindow();

    void init(quint16 firstSeqNum, quint16 sizeLimit, quint16 window);
    // Tests a DATAGRAM against the window; true when it is accepted. The
    // payloads of accepted DATAGRAMs are handed on in sequence order only:
    // one received beyond a gap is held until the gap is filled.
    bool receive(const DaspMessage* message);
    // The payloads that are now in order, oldest first, and forgets them.
    QList<QByteArray> takeInOrder();
    bool attachAck(DaspMessage* message);
    bool isAckPending() const { return m_ackPending; }
    bool isInitialised() const { return m_initialised; }
    QString toString() const;

    quint16 base() const { return m_base; }
    quint32 bitmap() const { return m_bitmap; }

private:
    AckMoreForm m_ackMoreForm;
    bool m_initialised = false;
    bool m_ackPending = true;
    quint16 m_base = 0xFFFF;
    quint32 m_bitmap = 1;
    quint16 m_sizeLimit = 512;
    quint16 m_window = 31;
    QHash<quint16, QByteArray> m_held;
    QList<QByteArray> m_inOrder;
};
