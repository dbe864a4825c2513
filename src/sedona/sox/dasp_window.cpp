/*
 * Runs both directions of a sliding window over 16-bit sequence numbers. Outgoing messages wait in
 * a queue, move to the unacknowledged list as space opens, and leave it once an acknowledgement
 * covers them; until then retryTimedoutMessage() can write them again through the link. Incoming
 * payloads are held until the gap before them fills, then collected in order for takeInOrder().
 * ackMessage() frees space but sends nothing, so trySendMessage() has to follow it for waiting
 * messages to go out.
 */
#include "dasp_window.h"

#include "logger.h"

#include <QDateTime>

#include <algorithm>

DaspLink::~DaspLink() = default;

namespace {

// Sequence numbers count modulo 65536.
inline quint16 seqAdd(quint16 a, int b) { return quint16(a + b); }
// The forward distance from b to a, which stays right across the wrap: seqDiff(2, 65535) is 3.
inline quint16 seqDiff(quint16 a, quint16 b) { return quint16(a - b); }

// How many ACK_MORE bits a window tracks: bit 0 is the base itself.
constexpr quint16 MaxReceiveWindow = 31;
// An ACK covers every sequence number except the ones this close after it.
constexpr quint16 AckUncoveredSpan = 10001;

} // namespace

SendWindow::SendWindow(DaspLink* link, AckMoreForm ackMoreForm)
    : m_link(link), m_ackMoreForm(ackMoreForm)
{
}

SendWindow::~SendWindow()
{
    qDeleteAll(m_queue);
    qDeleteAll(m_unacked);
}

void SendWindow::reset()
{
    qDeleteAll(m_queue);
    m_queue.clear();
    qDeleteAll(m_unacked);
    m_unacked.clear();
    m_lastSend.start();
    m_closed = false;
}

// Frees nothing: posting, sending and retrying stop, but the messages stay listed and
// holdsRequest() still finds them.
void SendWindow::close()
{
    m_closed = true;
}

// The list's size would not do, because acknowledged entries stay in it until the end of
// ackMessage().
int SendWindow::inFlightCount() const
{
    int n = 0;
    for (const DaspMessageData* entry : m_unacked)
        if (!entry->acknowledged)
            ++n;
    return n;
}

// Takes ownership: a closed window deletes the message at once, so the caller must not use the
// pointer afterwards.
void SendWindow::postMessage(DaspMessage* message)
{
    if (m_closed) {
        LOG_TRACE() << "try to post message under closed state, ignore: " << message->toString();
        delete message;
        return;
    }
    m_queue.append(message);
    LOG_TRACE() << "DASP|QUEUE|MSG: " << message->toString();
    // A long queue is reported at once the first time, then at most every 500 ms, to keep a burst
    // from flooding the log.
    if (m_queue.size() > 100) {
        if (!m_warning.isValid()) {
            m_warning.start();
            LOG_WARN() << "THERE ARE TOO MANY MESSAGE QUEUED: " << toString();
        } else if (m_warning.elapsed() >= 500) {
            LOG_WARN() << "THERE ARE TOO MANY MESSAGE QUEUED: " << toString();
            m_warning.restart();
        }
    }
    trySendMessage();
}

namespace {
bool isRequest(const DaspMessage* m, char cmd, quint8 replyNum)
{
    if (!m)
        return false;
    const QByteArray& p = m->payload();
    return p.size() >= 2 && p.at(0) == cmd && quint8(p.at(1)) == replyNum;
}
}

bool SendWindow::queuesRequest(char cmd, quint8 replyNum) const
{
    return std::any_of(m_queue.cbegin(), m_queue.cend(),
                       [cmd, replyNum](const DaspMessage* m) { return isRequest(m, cmd, replyNum); });
}

bool SendWindow::holdsRequest(char cmd, quint8 replyNum) const
{
    if (queuesRequest(cmd, replyNum))
        return true;
    return std::any_of(m_unacked.cbegin(), m_unacked.cend(), [cmd, replyNum](const DaspMessageData* d) {
        return !d->acknowledged && isRequest(d->message, cmd, replyNum);
    });
}

// Fills the free part of the window in queue order: with room for 4 and 3 in flight, one message
// leaves and the rest wait. The acknowledgement is attached before sending because
// sendMessageOut() encodes the message as it then stands.
void SendWindow::trySendMessage()
{
    QElapsedTimer clock;
    clock.start();
    int inFlight = inFlightCount();
    while (!m_closed && !m_queue.isEmpty() && inFlight < m_windowSize) {
        DaspMessage* message = m_queue.takeFirst();
        auto* entry = new DaspMessageData(message);
        m_unacked.append(entry);
        ++inFlight;
        m_link->attachAck(message);
        sendMessageOut(message);
        entry->lastSent = QDateTime::currentMSecsSinceEpoch();
        ++m_sent;
    }
    if (clock.elapsed() > 100)
        LOG_ERROR() << "### trySendMessage takes " << clock.elapsed();
}

void SendWindow::sendMessageOut(DaspMessage* message)
{
    if (m_closed) {
        LOG_TRACE() << "try to send message under closed state, ignore: " << message->toString();
        return;
    }
    m_lastSend.start();
    LOG_TRACE() << "DASP|SEND|MSG:" << message->toString();
    m_link->writeDatagram(message->encode());
}

// Returns false when closed or when one message has used up its tries, leaving later entries
// untouched. Counting from 0 with a maximum of 5, a message is sent again four times and the fifth
// expiry gives false.
bool SendWindow::retryTimedoutMessage()
{
    if (m_closed) {
        LOG_TRACE() << "try to resend timed out messages under closed state, ignore";
        return false;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (DaspMessageData* entry : qAsConst(m_unacked)) {
        if (entry->acknowledged || entry->lastSent == 0)
            continue;
        if (now - entry->lastSent < m_retryInterval)
            continue;
        ++entry->retries;
        if (entry->retries >= m_maxRetries) {
            LOG_WARN() << "message retry too many times: " << entry->message->summary()
                       << "sendWindow state: " << toString();
            return false;
        }
        LOG_WARN() << "try timedout message for " << entry->retries << "times:" << entry->message->summary()
                   << "sendWindow state: " << toString();
        m_link->attachAck(entry->message);
        sendMessageOut(entry->message);
        entry->lastSent = QDateTime::currentMSecsSinceEpoch();
        ++m_resent;
    }
    return true;
}

void SendWindow::markAcknowledged(DaspMessageData* entry)
{
    if (entry->acknowledged)
        return;
    // Set before the report, so a message is reported once even if several parts of an
    // acknowledgement cover it.
    entry->acknowledged = true;
    m_link->reportAcknowledged(*entry->message);
}

void SendWindow::ackMessage(quint16 ack, const QByteArray& ackMore)
{
    const quint16 unackStart = seqAdd(ack, 1);
    const quint16 unackEnd = seqAdd(ack, AckUncoveredSpan);
    LOG_TRACE() << "seqNum" << ack << "ackMore" << ackMore.toHex() << "unackStart" << unackStart << "unackEnd"
                << unackEnd;
    for (int i = 0; i < m_unacked.size(); ++i) {
        DaspMessageData* entry = m_unacked.at(i);
        const quint16 seq = entry->message->seqNum();
        LOG_TRACE() << "i" << i << "seqNum" << seq;
        // With ack 100, numbers 101 to 10101 give differences 0 to 10000 and stay open, while 100
        // gives 65535 and is covered.
        if (seqDiff(seq, unackStart) >= AckUncoveredSpan)
            markAcknowledged(entry);
    }

    auto ackSeq = [this](quint16 seq) {
        for (DaspMessageData* entry : qAsConst(m_unacked)) {
            if (!entry->acknowledged && entry->message->seqNum() == seq) {
                markAcknowledged(entry);
                break;
            }
        }
    };
    // Bit k stands for ack + k in both forms; only the byte order differs. With ack 100, a bitmap
    // ending in 0x05 marks 100 and 102, leaving 101 open.
    const auto* bytes = reinterpret_cast<const uchar*>(ackMore.constData());
    if (m_ackMoreForm == AckMoreForm::ByteWise) {
        for (int i = 0; i < ackMore.size(); ++i)
            for (int j = 0; j < 8; ++j)
                if (bytes[i] & (1u << j))
                    ackSeq(seqAdd(ack, 8 * i + j));
    } else {
        // A big-endian bitmap of any length: the last byte holds bits 0 to 7.
        const int n = ackMore.size();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < 8; ++j)
                if (bytes[n - 1 - i] & (1u << j))
                    ackSeq(seqAdd(ack, 8 * i + j));
    }

    // Removal waits until all marking is done, and runs backwards so that taking an entry out does
    // not shift those still to be checked.
    for (int i = m_unacked.size() - 1; i >= 0; --i) {
        if (m_unacked.at(i)->acknowledged)
            delete m_unacked.takeAt(i);
    }
}

QString SendWindow::toString() const
{
    int acked = 0;
    for (const DaspMessageData* entry : m_unacked)
        if (entry->acknowledged)
            ++acked;
    return QStringLiteral("pending(%1, acked: %2), queue(%3)")
        .arg(QString::number(m_unacked.size()), QString::number(acked), QString::number(m_queue.size()));
}

ReceiveWindow::ReceiveWindow(AckMoreForm ackMoreForm) : m_ackMoreForm(ackMoreForm)
{
}

ReceiveWindow::~ReceiveWindow() = default;

void ReceiveWindow::init(quint16 firstSeqNum, quint16 sizeLimit, quint16 window)
{
    m_initialised = true;
    // The base is the last number received in order, so the first expected message lies at
    // distance 1; a firstSeqNum of 0 gives 65535.
    m_base = seqAdd(firstSeqNum, -1);
    m_bitmap = 1;
    m_sizeLimit = sizeLimit;
    m_window = qBound<quint16>(1, window, MaxReceiveWindow);
    m_ackPending = true;
    m_held.clear();
    m_inOrder.clear();
}

QList<QByteArray> ReceiveWindow::takeInOrder()
{
    QList<QByteArray> out;
    out.swap(m_inOrder);
    return out;
}

// True only when the payload is newly stored.
bool ReceiveWindow::receive(const DaspMessage* message)
{
    if (!m_initialised) {
        m_ackPending = true;
        return false;
    }
    const quint16 d = seqDiff(message->seqNum(), m_base);
    if (d == 1) {
        m_bitmap |= 2u;
        m_held.insert(message->seqNum(), message->payload());
        // Each shift moves the base one number on and releases its payload. With base 10 and 12
        // and 13 held, the arrival of 11 releases all three and leaves the base at 13.
        while (m_bitmap & 2u) {
            m_bitmap >>= 1;
            m_base = seqAdd(m_base, 1);
            m_inOrder.append(m_held.take(m_base));
        }
        m_bitmap |= 1u;
        m_ackPending = true;
        return true;
    }
    if (d >= 2 && d <= m_window) {
        if (m_bitmap & (1u << d))
            return false; // a duplicate
        m_bitmap |= (1u << d);
        m_held.insert(message->seqNum(), message->payload());
        m_ackPending = true;
        return true;
    }
    // Received before, or beyond the window.
    m_ackPending = true;
    // An acknowledgement is still requested, since a repeat can mean that the earlier one was
    // lost.
    return false;
}

bool ReceiveWindow::attachAck(DaspMessage* message)
{
    // A message being sent again may carry headers from its previous sending, so they go even when
    // nothing new is pending.
    message->removeHeader(Dasp::Ack);
    message->removeHeader(Dasp::AckMore);
    if (!m_ackPending)
        return false;
    // Without room the pending flag stays set, and a later, smaller message can carry the
    // acknowledgement.
    if (message->size() + 3 > m_sizeLimit)
        return false;
    m_ackPending = false;
    message->addHeader(Dasp::Ack, int(m_base));
    // Bit 0 is the base, which the ACK header already covers, so the bitmap is added only for
    // numbers received beyond a gap.
    if ((m_bitmap & ~1u) && message->size() + 6 <= m_sizeLimit) {
        QByteArray more(4, '\0');
        // Must match how ackMessage() reads each form: a bitmap of 5 becomes 00 00 00 05 here and
        // 05 00 00 00 in the other.
        if (m_ackMoreForm == AckMoreForm::Bitmap32) {
            more[0] = char(m_bitmap >> 24);
            more[1] = char(m_bitmap >> 16);
            more[2] = char(m_bitmap >> 8);
            more[3] = char(m_bitmap);
        } else {
            more[0] = char(m_bitmap);
            more[1] = char(m_bitmap >> 8);
            more[2] = char(m_bitmap >> 16);
            more[3] = char(m_bitmap >> 24);
        }
        message->addHeader(Dasp::AckMore, more);
    }
    return true;
}

QString ReceiveWindow::toString() const
{
    return QStringLiteral("ack available(%1), baseSeqNum(%2), seqMore(%3)")
        .arg(QString::number(m_ackPending ? 1 : 0), QString::number(m_base), QString::number(m_bitmap));
}
