/*
 * Encodes Sox requests to a Sedona device, sends them over a DASP session and acts on the replies.
 * A request starts with a command byte and a reply number from prepareRequest; postRequest
 * registers its listener under that number, and dispatchResponse decodes the reply, updates the
 * related state and then runs the listener. Subscription requests pass through postInTurn, which
 * holds one back while an earlier opposite request is unacknowledged. File transfers run one at a
 * time, with a queue, a watchdog timer and a pool of reusable objects. Version replies lead to
 * building the schema and reading component 0.
 */
#include "sox_commander.h"

#include "reporter.h"

#include "dasp_session.h"
#include "datagram_listeners.h"
#include "file_transfer.h"
#include "sedona_proxy.h"
#include "sox_response.h"

#include "icomponent.h"
#include "isedona_data.h"
#include "slot.h"
#include "slot_manifest.h"
#include "utils.h"
#include "value.h"

#include "logger.h"

#include <QDataStream>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <utility>

namespace {
// Default watchdog period in milliseconds. The timer repeats, so a stalled transfer meets it once
// when it is asked to close and again when it is given up.
constexpr int FileTransferTimeoutMs = 15000;
// Key in the device data for the reply number of the last 'x' request. handleBadCmd compares it
// with a refusal to tell whether the extended command itself was rejected.
const QString LastXCmdReplyNum = QStringLiteral("lastXCmdReplyNum");
const QString XCmdSupported = QStringLiteral("xCmdSupported");

// Walks from value to slot to manifest and stops at the first null, so a value without a slot
// counts as no password. The result decides whether postRequest may trace the payload bytes.
bool isPasswordValue(const Value* value)
{
    return value && value->slot() && value->slot()->manifest() && value->slot()->manifest()->isPassword();
}

// Writes Latin-1 bytes and a closing zero. writeRawData is needed because streaming the QByteArray
// would put a length in front of it. Characters outside Latin-1 do not survive the conversion.
void writeSoxString(QDataStream& out, const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    out.writeRawData(bytes.constData(), int(bytes.size()));
    out << quint8(0);
}
} // namespace

// A null session is accepted: no signals are connected, the stored id is 0, and postRequest drops
// what it is given.
SoxCommander::SoxCommander(DaspSession* session, QObject* parent)
    : ISoxCommander(parent)
    , m_session(session)
    , m_sessionId(session ? session->sessionId() : 0)
{
    if (session) {
        connect(session, &DaspSession::newDatagramReceived, this, &SoxCommander::dispatchResponse);
        connect(session, &DaspSession::datagramAcknowledged, this, &SoxCommander::onSessionAcknowledged);
        connect(session, qOverload<CommunicationSessionState, const QString&>(&DaspSession::sessionStateChanged),
                this, [this](CommunicationSessionState state, const QString&) {
                    if (state == CommunicationSessionState::Closed || state == CommunicationSessionState::ClosedByServer
                        || state == CommunicationSessionState::Timeout) {
                        // Transfers fail first, so their owners hear the outcome; after that the
                        // subscription bookkeeping goes, since no acknowledgement will come to
                        // release waiting requests.
                        failAllTransfers();
                        m_subscriptionsOut.clear();
                        m_subscriptionsWaiting.clear();
                        // Nothing answers the requests of an ended session.
                        if (m_session)
                            DatagramListeners::instance()->removeSession(m_session->sessionId());
                    }
                });
        // Covers a session destroyed without reporting an end state. If the state change already
        // ran failAllTransfers, this second call finds nothing left and returns.
        connect(session, &QObject::destroyed, this, &SoxCommander::failAllTransfers);
    }
    // The timer is left repeating and is not started here; doFileOpen starts it and the end of a
    // transfer stops it.
    m_fileTransferTimer = new QTimer(this);
    m_fileTransferTimer->setInterval(FileTransferTimeoutMs);
    connect(m_fileTransferTimer, &QTimer::timeout, this, &SoxCommander::onFileTransferTimeout);
}

SoxCommander::~SoxCommander()
{
    LOG_TRACE() << "destructor";
    qDeleteAll(m_transferPool);
    m_transferPool.clear();
    qDeleteAll(m_transferQueue);
    m_transferQueue.clear();
    // The timer is a child of this object and so still exists here; children are deleted only
    // later, in the QObject destructor.
    m_fileTransferTimer->stop();
    m_fileTransferTimer->disconnect();
    m_currentTransfer = nullptr;
}

DaspSession* SoxCommander::session() const
{
    return m_session.data();
}

// Falls back to 512 when there is no session to ask.
quint16 SoxCommander::idealMax() const
{
    return m_session ? m_session->idealMax() : 512;
}

// Setting the interval of a running QTimer starts its countdown over, so a change during a
// transfer also gives that transfer a full new period.
void SoxCommander::setFileTransferTimeout(int ms)
{
    m_fileTransferTimer->setInterval(ms);
}

// Works only while the parent is a SedonaProxy. Otherwise the result is null, which callers that
// use the data directly have to check.
ISedonaData* SoxCommander::deviceData() const
{
    auto* proxy = qobject_cast<SedonaProxy*>(parent());
    return proxy ? proxy->getData() : nullptr;
}

// Byte 0 is the command, byte 1 the reply number; builders append their fields behind these two.
// Each call uses up a number, even if the request is never posted.
QByteArray SoxCommander::prepareRequest(char cmd)
{
    QByteArray head;
    head.reserve(64);
    head.append(cmd);
    head.append(char(m_nextReplyNum));
    // Numbers run up to 254 and then start again at 0, so 253 is followed by 254, 0, 1. State kept
    // under a reply number must therefore be cleared before the number comes round again.
    m_nextReplyNum = m_nextReplyNum == 254 ? 0 : quint8(m_nextReplyNum + 1);
    return head;
}

// Takes over the listener: it is deleted if the request cannot be sent, otherwise handed to
// DatagramListeners. A deleted listener is not told of the failure. The payload must start with
// the two bytes from prepareRequest.
void SoxCommander::postRequest(const QByteArray& payload, IDatagramListener* listener, bool sensitive)
{
    if (!m_session || payload.size() < 2) {
        delete listener;
        return;
    }
    const char cmd = payload.at(0);
    const quint8 replyNum = quint8(payload.at(1));
    // A reply number used again starts without the change of its last use.
    m_changeReplyNums.remove(replyNum);
    if (sensitive)
        LOG_TRACE() << "SOX|SEND: Cmd:" << cmd << ", replyNum:" << replyNum << ", payload:"
                    << QStringLiteral("(%1 bytes, not shown)").arg(payload.size());
    else
        LOG_TRACE() << "SOX|SEND: Cmd:" << cmd << ", replyNum:" << replyNum << ", payload:" << soxTraceHex(payload);
    if (listener)
        listener->setProperty(0, QVariant(uint(quint8(cmd))));
    // Registration comes before posting, so a reply or acknowledgement cannot arrive while its
    // listener is still unknown.
    DatagramListeners::instance()->registerListener(m_session->sessionId(), replyNum, listener);
    m_session->postDatagram(payload, sensitive);
}

// Marks the reply number of a request that alters the application, so that dispatchResponse emits
// appChanged when it is accepted. Call it after postRequest, which removes the mark for the same
// number; the other way round the signal would be lost. A '!' reply uses up the mark without a
// signal.
void SoxCommander::expectChange(const QByteArray& payload)
{
    if (payload.size() >= 2)
        m_changeReplyNums.insert(quint8(payload.at(1)));
}

// ---------------------------------------------------------------------------
// Request builders

void SoxCommander::addComp(quint16 parentId, quint8 kitId, quint8 compTypeId, const QString& name,
                           const QList<Value*>& values, IDatagramListener* listener)
{
    QByteArray payload = prepareRequest('a');
    // Append mode keeps the two head bytes and writes behind them. QDataStream is big-endian by
    // default, which is the order SubscriptionRequest and dispatchResponse read back.
    QDataStream out(&payload, QIODevice::Append);
    out << parentId << kitId << compTypeId;
    writeSoxString(out, name);
    // One password among the values hides the whole payload from the trace, because the bytes are
    // logged as one block.
    bool sensitive = false;
    for (Value* value : values) {
        // A null entry is skipped and leaves no gap in the payload, so the values after it move
        // forward.
        if (!value)
            continue;
        value->encodeBinary(out);
        sensitive = sensitive || isPasswordValue(value);
    }
    postRequest(payload, listener, sensitive);
    expectChange(payload);
}

void SoxCommander::deleteComp(quint16 compId, IDatagramListener* listener)
{
    QByteArray payload = prepareRequest('d');
    QDataStream out(&payload, QIODevice::Append);
    out << compId;
    postRequest(payload, listener);
    expectChange(payload);
}

// Shared by addLink and deleteLink, which differ only in the byte 'a' or 'd' after the head. The
// payload has 9 bytes: 2 head, 1 action, and 2 + 1 for each end of the link.
void SoxCommander::processLink(quint16 fromCompId, quint8 fromSlotId, quint16 toCompId, quint8 toSlotId,
                               bool adding, IDatagramListener* listener)
{
    QByteArray payload = prepareRequest('l');
    QDataStream out(&payload, QIODevice::Append);
    out << quint8(adding ? 'a' : 'd') << fromCompId << fromSlotId << toCompId << toSlotId;
    postRequest(payload, listener);
    expectChange(payload);
}

void SoxCommander::addLink(quint16 fromCompId, quint8 fromSlotId, quint16 toCompId, quint8 toSlotId,
                           IDatagramListener* listener)
{
    processLink(fromCompId, fromSlotId, toCompId, toSlotId, true, listener);
}

void SoxCommander::deleteLink(quint16 fromCompId, quint8 fromSlotId, quint16 toCompId, quint8 toSlotId,
                              IDatagramListener* listener)
{
    processLink(fromCompId, fromSlotId, toCompId, toSlotId, false, listener);
}

// The character in what selects the part to read; buildSchemaAndReadApp passes 't' for component
// 0. Reading changes nothing, so expectChange is not called.
void SoxCommander::readComp(quint16 compId, char what, IDatagramListener* listener)
{
    QByteArray payload = prepareRequest('c');
    QDataStream out(&payload, QIODevice::Append);
    out << compId << quint8(what);
    postRequest(payload, listener);
}

// No listener is passed: the 'R' reply is decoded by SoxReadPropResponse in dispatchResponse, with
// the device data as its target.
void SoxCommander::readProp(quint16 compId, quint8 propId)
{
    QByteArray payload = prepareRequest('r');
    QDataStream out(&payload, QIODevice::Append);
    out << compId << propId;
    postRequest(payload, nullptr);
}

// A null argument adds no bytes, so the payload then ends after the slot id.
void SoxCommander::invokeAction(quint16 compId, quint8 slotId, Value* argument, IDatagramListener* listener)
{
    QByteArray payload = prepareRequest('i');
    QDataStream out(&payload, QIODevice::Append);
    out << compId << slotId;
    if (argument)
        argument->encodeBinary(out);
    postRequest(payload, listener, isPasswordValue(argument));
    // An action on component 0 is not counted as a change of the application, so its reply does
    // not emit appChanged.
    if (compId != 0)
        expectChange(payload);
}

void SoxCommander::writeComp(quint16 compId, quint8 slotId, Value* value, IDatagramListener* listener)
{
    if (!value) {
        LOG_ERROR() << "sox command write with null value argument: compId:" << compId << "slotId: " << slotId;
        // The listener would have passed to postRequest, so on this early return it has to be
        // deleted here.
        delete listener;
        return;
    }
    QByteArray payload = prepareRequest('w');
    QDataStream out(&payload, QIODevice::Append);
    out << compId << slotId;
    value->encodeBinary(out);
    postRequest(payload, listener, isPasswordValue(value));
    expectChange(payload);
}

void SoxCommander::renameComp(quint16 compId, const QString& name, IDatagramListener* listener)
{
    QByteArray payload = prepareRequest('n');
    QDataStream out(&payload, QIODevice::Append);
    out << compId;
    writeSoxString(out, name);
    postRequest(payload, listener);
    expectChange(payload);
}

void SoxCommander::reorderComp(quint16 compId, const QList<quint16>& kidIds)
{
    // The count travels in one byte; 256 children would be written as 0. The check comes before
    // prepareRequest, so a rejected call uses up no reply number.
    if (kidIds.size() > 255) {
        LOG_ERROR() << "Cannot reorder more than 255 children: " << kidIds.size();
        return;
    }
    QByteArray payload = prepareRequest('o');
    QDataStream out(&payload, QIODevice::Append);
    out << compId << quint8(kidIds.size());
    for (quint16 id : kidIds)
        out << id;
    postRequest(payload, nullptr);
    expectChange(payload);
}

// Text for the log only. 0xFF is tested first because it would otherwise list all four names. For
// example 0x05 gives "Tree,Runtime", and a mask with none of the four low bits gives an empty
// string.
QString SoxCommander::maskToString(quint8 mask)
{
    if (mask == 0xFF)
        return QStringLiteral("AllTree");
    QStringList names;
    if (mask & 0x01)
        names << QStringLiteral("Tree");
    if (mask & 0x02)
        names << QStringLiteral("Config");
    if (mask & 0x04)
        names << QStringLiteral("Runtime");
    if (mask & 0x08)
        names << QStringLiteral("Links");
    return names.join(QLatin1Char(','));
}

// Common path of subscribe, unsubscribe and subscribeAllTreeEvent. selectForSubscription reduces
// the components to the ids worth sending, and what is sent is recorded for releaseSubscriptions.
void SoxCommander::doSubscribe(const QList<IComponent*>& components, quint8 mask, bool subscribing)
{
    if (components.size() > MaxSubscriptionCount) {
        LOG_ERROR() << "Cannot subscribe to more than 255 components: " << components.size();
        return;
    }
    // Once releaseSubscriptions has run, a new subscription would outlive the release, so it is
    // refused. Unsubscribing is still allowed.
    if (subscribing && m_released) {
        LOG_INFO() << "session closing, no subscription sent";
        return;
    }
    const QList<quint16> ids = selectForSubscription(components, mask, subscribing);
    const char* action = subscribing ? "subscribe" : "unsubscribe";
    // An empty id list is normally nothing to send, but with mask 0xFF it is the request for the
    // whole tree.
    if (!ids.isEmpty() || mask == 0xFF) {
        postSubscribe(ids, mask, subscribing);
        // The whole-tree subscription has no ids to store, so it is kept in a flag of its own.
        if (ids.isEmpty())
            m_allTreeSubscribed = subscribing;
        // The record is updated on sending, not on the device's answer. For the whole tree the
        // loop adds nothing and the set for 0xFF is left as it was.
        QSet<quint16>& held = m_subscribed[mask];
        for (quint16 id : ids) {
            if (subscribing)
                held.insert(id);
            else
                held.remove(id);
        }
    } else {
        // Nothing to subscribe (all held already, or none given) is normal.
        LOG_DEBUG() << "there is no component for " << action << " action, no request sent out";
    }
}

// Lays out mask, id count and ids behind the head. The count is one byte, so callers must keep the
// list within MaxSubscriptionCount. It does not touch m_subscribed, which is doSubscribe's task.
void SoxCommander::postSubscribe(const QList<quint16>& ids, quint8 mask, bool subscribing)
{
    QByteArray payload = prepareRequest(subscribing ? 's' : 'u');
    QDataStream out(&payload, QIODevice::Append);
    out << mask << quint8(ids.size());
    QStringList idTexts;
    for (quint16 id : ids) {
        out << id;
        idTexts << QString::number(id);
        // Counts one expected tree event for each component whose tree is subscribed.
        // dispatchResponse takes the count down, so that such an event is not mistaken for a
        // change.
        if (subscribing && mask != 0xFF && (mask & Tree))
            ++m_treeEchoes[id];
    }
    LOG_DEBUG() << (subscribing ? "subscribe" : "unsubscribe") << " to components: " << idTexts.join(QLatin1Char(','))
                << maskToString(mask);
    // Stored under the reply number until an 'S' or '!' reply removes it; awaitsSubscribeAnswer
    // reads it in the meantime. It is entered before posting, so even a request that is held back
    // counts as unanswered.
    if (subscribing && mask != 0xFF && !ids.isEmpty())
        m_subscribesUnanswered.insert(quint8(payload.at(1)), {ids, mask});
    postInTurn(payload);
}

// Reads the fields back from the finished payload: command at 0, mask at 2, ids from 4 in
// big-endian pairs. The bytes 's', 7, 1, 2, 0, 5, 1, 2 give a subscribe with mask 1 and ids 5 and
// 258.
SoxCommander::SubscriptionRequest::SubscriptionRequest(const QByteArray& request)
    : payload(request)
    , subscribing(request.startsWith('s'))
    , mask(request.size() > 2 ? quint8(request.at(2)) : 0)
{
    // The loop goes by the payload size and not by the count byte at 3; a single byte left at the
    // end is ignored.
    for (int at = 4; at + 1 < request.size(); at += 2)
        ids.insert(qFromBigEndian<quint16>(request.constData() + at));
}

// Tells whether the order of two requests matters. Two subscribes or two unsubscribes never cross.
bool SoxCommander::SubscriptionRequest::crosses(const SubscriptionRequest& other) const
{
    if (subscribing == other.subscribing)
        return false;
    const bool wholeTree = mask == 0xFF && ids.isEmpty();
    const bool otherWholeTree = other.mask == 0xFF && other.ids.isEmpty();
    // A whole-tree request conflicts only with the opposite whole-tree request, not with requests
    // that name components, although 0xFF shares bits with their masks.
    if (wholeTree || otherWholeTree)
        return wholeTree && otherWholeTree;
    // Both a common section and a common component are needed. Subscribing mask 0x03 for {5}
    // crosses unsubscribing 0x02 for {5, 9}, but not unsubscribing 0x04 for the same ids.
    return (mask & other.mask) && ids.intersects(other.ids);
}

// Every new request joins the end of the waiting list and the list is then worked through, so a
// request without conflict leaves at once. Payloads too short to hold mask and count are dropped.
void SoxCommander::postInTurn(const QByteArray& payload)
{
    if (payload.size() < 4)
        return;
    m_subscriptionsWaiting.append(SubscriptionRequest(payload));
    sendSubscriptionsInTurn();
    // If this payload is still last in the waiting list, the call above did not send it.
    if (!m_subscriptionsWaiting.isEmpty() && m_subscriptionsWaiting.last().payload == payload)
        LOG_DEBUG() << "subscription request" << quint8(payload.at(1))
                    << "waits until the device has taken an earlier one that it crosses";
}

// Sends the waiting requests that cross nothing ahead of them, oldest first, and keeps the rest in
// order. It runs for each new request and again when an outstanding one is acknowledged.
void SoxCommander::sendSubscriptionsInTurn()
{
    if (!m_session)
        return;
    QList<SubscriptionRequest> held;
    QList<QByteArray> ready;
    for (const SubscriptionRequest& waiting : std::as_const(m_subscriptionsWaiting)) {
        const auto crossed = [&waiting](const SubscriptionRequest& before) { return waiting.crosses(before); };
        // Held requests are checked as well as sent ones, so a later request cannot overtake an
        // earlier one that it crosses. With subscribe {5} out and unsubscribe {5}, subscribe {5}
        // waiting, both wait: the first crosses the sent request, the second crosses the held one.
        if (std::any_of(m_subscriptionsOut.cbegin(), m_subscriptionsOut.cend(), crossed)
            || std::any_of(held.cbegin(), held.cend(), crossed)) {
            held << waiting;
            continue;
        }
        m_subscriptionsOut << waiting;
        ready << waiting.payload;
    }
    // Both lists are settled before anything is posted, so an acknowledgement handled during
    // posting would find them consistent and the loop above would not be disturbed.
    m_subscriptionsWaiting = held;
    for (const QByteArray& payload : std::as_const(ready))
        postRequest(payload, nullptr);
}

// Passed to SoxReadCompResponse as a callback, so that decoding can ask whether a subscribe for
// this component and section is still open. section is tested as a bit against the mask that was
// sent.
bool SoxCommander::awaitsSubscribeAnswer(quint16 compId, int section) const
{
    return std::any_of(m_subscribesUnanswered.cbegin(), m_subscribesUnanswered.cend(),
                       [compId, section](const QPair<QList<quint16>, quint8>& sent) {
                           return (sent.second & section) && sent.first.contains(compId);
                       });
}

// Sends subscribes without selectForSubscription, so ids already held are asked for again. The
// list is cut to what one request may carry: with a limit of 255, 600 ids go out as 255, 255 and
// 90.
void SoxCommander::askAgain(const QList<quint16>& ids, quint8 whatMask)
{
    if (m_released || ids.isEmpty())
        return;
    for (int i = 0; i < ids.size(); i += MaxSubscriptionCount)
        postSubscribe(ids.mid(i, MaxSubscriptionCount), whatMask, true);
}

void SoxCommander::subscribe(const QList<IComponent*>& components, quint8 whatMask)
{
    doSubscribe(components, whatMask, true);
    LOG_TRACE() << "SOX|REQUEST|Subscribe: whatMask: " << whatMask << " send out";
}

void SoxCommander::unsubscribe(const QList<IComponent*>& components, quint8 whatMask)
{
    doSubscribe(components, whatMask, false);
    LOG_TRACE() << "SOX|REQUEST|Unsubscribe: whatMask: " << whatMask << " send out";
}

// An empty list with mask 0xFF is how doSubscribe recognises the whole tree.
void SoxCommander::subscribeAllTreeEvent()
{
    doSubscribe({}, 0xFF, true);
    LOG_TRACE() << "SOX|REQUEST|SubscribeAllTreeEvent: send out";
}

// Queues unsubscribes for everything recorded as held and blocks new subscriptions from then on.
// It returns the reply numbers used; some of these requests may still be waiting behind a
// subscribe that they cross.
QList<quint8> SoxCommander::releaseSubscriptions()
{
    m_released = true;
    QList<quint8> sent;
    const auto post = [&](quint8 mask, const QList<quint16>& ids) {
        QByteArray payload = prepareRequest('u');
        QDataStream out(&payload, QIODevice::Append);
        out << mask << quint8(ids.size());
        for (quint16 id : ids)
            out << id;
        LOG_DEBUG() << "release subscription of" << ids.size() << "components:" << maskToString(mask);
        postInTurn(payload);
        sent << quint8(payload.at(1));
    };
    // The record is emptied before the first request is built, so a second call finds nothing and
    // returns an empty list.
    for (const auto& [mask, held] : std::exchange(m_subscribed, {})) {
        QList<quint16> ids(held.cbegin(), held.cend());
        // The order of a QSet is not defined; sorting makes the requests and their batches the
        // same for the same set of ids.
        std::sort(ids.begin(), ids.end());
        for (int i = 0; i < ids.size(); i += MaxSubscriptionCount)
            post(mask, ids.mid(i, MaxSubscriptionCount));
    }
    // The whole-tree subscription lives in a flag and not in m_subscribed, so it needs its own
    // release with no ids.
    if (std::exchange(m_allTreeSubscribed, false))
        post(0xFF, {});
    return sent;
}

// chunkSize is written as given and not compared with the length of bytes, so the caller has to
// keep the two in agreement.
void SoxCommander::fileChunk(quint16 chunkNum, quint16 chunkSize, const QByteArray& bytes,
                             IDatagramListener* listener)
{
    QByteArray payload = prepareRequest('k');
    QDataStream out(&payload, QIODevice::Append);
    out << chunkNum << chunkSize;
    out.writeRawData(bytes.constData(), int(bytes.size()));
    postRequest(payload, listener);
}

// Both names go out as zero-terminated strings, the old one first. A rename of a file does not
// count as a change of the application.
void SoxCommander::fileRename(const QString& from, const QString& to, IDatagramListener* listener)
{
    QByteArray payload = prepareRequest('b');
    QDataStream out(&payload, QIODevice::Append);
    writeSoxString(out, from);
    writeSoxString(out, to);
    postRequest(payload, listener);
}

// Asks for the version with the extended command. Without device data nothing is sent, because a
// refusal could not be matched later.
void SoxCommander::xVersion()
{
    ISedonaData* data = deviceData();
    if (!data)
        return;
    QByteArray payload = prepareRequest('x');
    // The number is stored before posting, so that a '!' reply can be recognised in handleBadCmd
    // and answered with the legacy 'v' request.
    data->setValue(LastXCmdReplyNum, QVariant(uint(quint8(payload.at(1)))));
    payload.append('v');
    payload.append('f');
    postRequest(payload, nullptr);
}

void SoxCommander::xVersionMore(quint8 startIndex)
{
    QByteArray payload = prepareRequest('x');
    payload.append('v');
    payload.append('v');
    payload.append(char(startIndex));
    postRequest(payload, nullptr);
}

// ---------------------------------------------------------------------------
// Replies

void SoxCommander::onSessionAcknowledged(quint16 sessionId, quint8 replyNum)
{
    // An acknowledgement says that the device has taken the datagram; the reply with the result
    // comes separately through dispatchResponse.
    DatagramListeners::instance()->ackListener(sessionId, replyNum);
    const auto taken = std::find_if(m_subscriptionsOut.begin(), m_subscriptionsOut.end(),
                                    [replyNum](const SubscriptionRequest& out) {
                                        return quint8(out.payload.at(1)) == replyNum;
                                    });
    // A subscription request stops blocking opposite ones at this point and not at its 'S' reply.
    // Its entry in m_subscribesUnanswered stays until that reply.
    if (taken != m_subscriptionsOut.end()) {
        m_subscriptionsOut.erase(taken);
        sendSubscriptionsInTurn();
    }
    // Any acknowledgement frees room in the send window for a put's next chunks.
    if (m_currentTransfer)
        m_currentTransfer->sendChunks();
}

// True if a request posted now would not have to queue: nothing is queued and the window has room.
// With a window of 8, 7 in flight gives true and 8 gives false.
bool SoxCommander::sendsAtOnce() const
{
    if (!m_session)
        return false;
    const SendWindow& window = m_session->sendWindow();
    return window.queuedCount() == 0 && window.inFlightCount() < window.windowSize();
}

// Handles each incoming payload: decodes it by command, updates transfers, subscriptions or
// version state, emits appChanged for an accepted change, and runs the listener last, so the
// listener sees the updated state.
void SoxCommander::dispatchResponse(const QByteArray& payload)
{
    if (!m_session)
        return;
    if (payload.size() < 2) {
        LOG_WARN() << "SOX|RECEIVE: payload too short:" << payload.size() << "bytes";
        return;
    }
    const char cmd = payload.at(0);
    const quint8 replyNum = quint8(payload.at(1));
    ISedonaData* data = deviceData();
    // A reply that cannot be decoded fails its request: its listener hears
    // of it as of an error reply.
    bool undecodable = false;
    switch (cmd) {
    case 'C':
    case 'e': {
        SoxReadCompResponse response(data);
        // Set before decode, because decoding is where the callback is needed.
        response.setSubscriptionPending(
            [this](quint16 compId, int section) { return awaitsSubscribeAnswer(compId, section); });
        // A tree event that a subscription asked for tells no change by itself.
        if (cmd == 'e' && payload.size() >= 5 && payload.at(4) == 't') {
            // An event carries the component id in bytes 2 and 3 and the section in byte 4, which
            // is why at least 5 bytes are required.
            const quint16 id = qFromBigEndian<quint16>(payload.constData() + 2);
            auto echo = m_treeEchoes.find(id);
            if (echo != m_treeEchoes.end()) {
                response.setSubscriptionEcho(true);
                // One event uses up one expected echo. After two tree subscribes for component 5,
                // its first two tree events count as echoes and the third as a real change.
                if (--echo.value() <= 0)
                    m_treeEchoes.erase(echo);
            }
        }
        undecodable = !response.decode(payload);
        break;
    }
    case 'R': {
        SoxReadPropResponse response(data);
        undecodable = !response.decode(payload);
        break;
    }
    case 'S': {
        // Removed before decoding, so the request no longer counts as open even if its reply
        // cannot be read.
        m_subscribesUnanswered.remove(replyNum);
        SoxSubscribeResponse response(data);
        undecodable = !response.decode(payload);
        break;
    }
    case 'V':
        undecodable = !handleVResponse(payload);
        break;
    case 'X':
        undecodable = !handleXResponse(payload);
        break;
    case 'Y': {
        // Last step of the legacy sequence 'v', 'V', 'y', 'Y': with the reply decoded the schema
        // can be built; without it the session is closed.
        SoxVersionMoreResponse response(data);
        if (response.decode(payload)) {
            buildSchemaAndReadApp();
        } else {
            undecodable = true;
            buildSchemaAndReadApp(true);
        }
        break;
    }
    case 'F':
        handleFileOpenResponse(payload);
        break;
    case 'k':
        handleFileChunkResponse(payload);
        break;
    case 'z':
        // The controller closes a put once it holds every chunk: only the
        // current put, once its open was answered, can be meant.
        if (!m_currentTransfer || m_currentTransfer->method() != QLatin1String("p")
            || !m_currentTransfer->isOpened() || m_currentTransfer->state() == FileTransfer::Closed) {
            LOG_WARN() << "stray file close from the controller dropped; current transfer:"
                       << (m_currentTransfer ? m_currentTransfer->method() + QLatin1Char(' ')
                                                   + m_currentTransfer->remoteFilePath()
                                             : QStringLiteral("none"));
            break;
        }
        handleFileCloseResponse(payload);
        break;
    case 'Z': {
        SoxResponse response(data);
        response.decode(payload);
        // A close reply belongs to the close request of the current transfer;
        // a late one (its transfer given up by the watchdog) must not end the
        // transfer that came next.
        if (!m_currentTransfer || m_currentTransfer->state() != FileTransfer::Closing
            || m_fileCloseReplyNum != int(replyNum)) {
            LOG_WARN() << "stray file close reply" << replyNum << "dropped; current transfer:"
                       << (m_currentTransfer ? m_currentTransfer->remoteFilePath() + QLatin1Char(' ')
                                                   + m_currentTransfer->stateName()
                                             : QStringLiteral("none"));
            break;
        }
        handleFileCloseResponse(payload);
        break;
    }
    default: {
        // A refused subscription is answered too.
        if (cmd == '!')
            m_subscribesUnanswered.remove(replyNum);
        SoxResponse response(data);
        if (!response.decode(payload)) {
            // This test stands before the general refusals, so a denied file open ends its
            // transfer and is not reported as a user's access error. With no open pending
            // m_fileOpenReplyNum is -1, which no reply number can equal.
            if (cmd == '!' && m_currentTransfer && m_fileOpenReplyNum == replyNum
                && m_currentTransfer->state() == FileTransfer::Running) {
                // The controller refused to open the file. A missing file
                // ends as an empty one, after transferTerminated, which is
                // how callers tell it apart; any other refusal ("denied",
                // ...) ends the transfer as a failure instead of leaving it
                // to the watchdog.
                if (response.notFound || response.denied)
                    LOG_INFO() << "file open refused:" << m_currentTransfer->remoteFilePath() << response.errorText;
                else
                    LOG_WARN() << "file open refused:" << m_currentTransfer->remoteFilePath() << response.errorText;
                // The refusal has to be noted before handleFileCloseResponse, which reports the
                // end to the transfer and then resets it.
                if (response.denied)
                    m_currentTransfer->setRefused();
                if (response.notFound) {
                    m_currentTransfer->setAnsweredMissing();
                    emit m_currentTransfer->transferTerminated();
                }
                handleFileCloseResponse(payload, !response.notFound);
            } else if (response.badCmd) {
                handleBadCmd(payload);
            } else if (response.denied) {
                // The user asked for something this login may not do.
                Reporter::instance()->setError(Reporter::AccessDenied, QString(), true);
            } else if (response.notFound) {
                LOG_WARN() << "request" << replyNum << "refused: not found";
            }
        }
        break;
    }
    }
    // The application changed once the controller accepted the change; a
    // refused one (a read-only user, a bad name) leaves it as it was.
    if (cmd != 'e' && cmd != 'k' && m_changeReplyNums.remove(replyNum) && cmd != '!' && !undecodable)
        emit appChanged();
    // The session is tested again, since the handlers and the slots of appChanged may have ended
    // it. A reply that could not be decoded reaches the listener as '!', the same as a refusal.
    if (m_session)
        DatagramListeners::instance()->runListener(m_session->sessionId(), replyNum, undecodable ? '!' : cmd,
                                                   payload);
}

// Handles the kit list of the legacy version sequence and asks for the rest with 'y'. False means
// the payload could not be decoded, which dispatchResponse turns into a failure for the listener.
bool SoxCommander::handleVResponse(const QByteArray& payload)
{
    SoxVersionResponse response(deviceData());
    if (!response.decode(payload)) {
        // Without the kit list the version sequence cannot finish.
        if (!m_versionReceived)
            buildSchemaAndReadApp(true);
        return false;
    }
    // A repeated reply counts as handled but sends no second 'y', so the schema is not built
    // twice.
    if (m_versionReceived) {
        LOG_WARN() << "already received 'V' response before, just ignore this one";
        return true;
    }
    m_versionReceived = true;
    postRequest(prepareRequest('y'), nullptr);
    return true;
}

bool SoxCommander::handleXResponse(const QByteArray& payload)
{
    ISedonaData* data = deviceData();
    if (!data)
        return false;
    // Set before decoding: an 'X' reply shows that the device knows the command, even if the
    // contents turn out unreadable.
    data->setValue(XCmdSupported, true);
    // Clears the stored number, so a later '!' with the same reused number does not start the
    // legacy fallback.
    data->setValue(LastXCmdReplyNum, QVariant());
    SoxXResponse response(data);
    const bool decoded = response.decode(payload);
    // A decoded but incomplete reply does neither: the sequence stays open until a later 'X' reply
    // completes it or fails.
    if (decoded && response.complete)
        buildSchemaAndReadApp();
    else if (!decoded)
        buildSchemaAndReadApp(true);
    return decoded;
}

// Starts the legacy version sequence if the refused command was the 'x' request. Other unknown
// commands are ignored here.
void SoxCommander::handleBadCmd(const QByteArray& payload)
{
    ISedonaData* data = deviceData();
    if (!data || !data->hasValue(LastXCmdReplyNum))
        return;
    bool ok = false;
    const uint stored = data->value(LastXCmdReplyNum).toUInt(&ok);
    // A cleared entry is an invalid QVariant, for which toUInt sets ok to false, so it matches no
    // reply number, not even 0.
    if (!ok || stored != quint8(payload.at(1)))
        return;
    data->setValue(LastXCmdReplyNum, QVariant());
    data->setValue(XCmdSupported, false);
    LOG_INFO() << "'x' extended cmd is not supported, fall back to legacy 'version' cmd";
    postRequest(prepareRequest('v'), nullptr);
}

// Common end of both version sequences. A failed kit list or missing device data closes the
// session; otherwise the schema is built and component 0 read, at once or when the manifests are
// ready.
void SoxCommander::buildSchemaAndReadApp(bool kitListFailed)
{
    ISedonaData* data = deviceData();
    if (!data || kitListFailed) {
        if (m_session)
            m_session->close(-1, QStringLiteral("Failed to build schema."));
        return;
    }
    if (data->isManifestDBReady()) {
        if (data->buildSchema())
            readComp(0, 't', nullptr);
        else if (m_session)
            m_session->close(-1, QStringLiteral("Failed to build schema."));
        return;
    }
    // The flag keeps a second call during the wait from connecting again.
    if (!m_waitingForManifests) {
        m_waitingForManifests = true;
        connect(data, &ISedonaData::manifestDBReady, this, &SoxCommander::onManifestDBReady,
                Qt::UniqueConnection);
    }
}

// Resumes what buildSchemaAndReadApp put off. The flag and the connection are cleared first, so a
// later manifestDBReady signal does not read the application again.
void SoxCommander::onManifestDBReady()
{
    if (!m_waitingForManifests || !m_session)
        return;
    m_waitingForManifests = false;
    ISedonaData* data = deviceData();
    if (data)
        disconnect(data, &ISedonaData::manifestDBReady, this, &SoxCommander::onManifestDBReady);
    if (data && data->buildSchema())
        readComp(0, 't', nullptr);
    else
        m_session->close(-1, QStringLiteral("Failed to build schema."));
}

// ---------------------------------------------------------------------------
// File transfers

IFileTransfer* SoxCommander::createFileTransfer(const QString& localFilePath, const QString& remoteFilePath)
{
    return newFileTransfer(localFilePath, remoteFilePath);
}

// Reuses a finished transfer if the pool has one. reset comes before init, so nothing of the
// previous use remains. Finished transfers return to the pool, so a caller must not go on using
// one after it has been reported closed.
FileTransfer* SoxCommander::newFileTransfer(const QString& localFilePath, const QString& remoteFilePath)
{
    LOG_INFO() << "localFilePath: " << localFilePath << "remoteFilePath: " << remoteFilePath;
    if (!m_transferPool.isEmpty()) {
        FileTransfer* transfer = m_transferPool.takeFirst();
        transfer->reset();
        transfer->init(localFilePath, remoteFilePath, this);
        return transfer;
    }
    LOG_INFO() << "file transfer pool is empty, create a new file transfer ...";
    return new FileTransfer(localFilePath, remoteFilePath, this, this);
}

// Starts the transfer if none is current, otherwise queues it. On a closed session it fails at
// once, inside this call, so the caller must be ready for the result before fileOpen returns.
void SoxCommander::fileOpen(FileTransfer* transfer)
{
    if (!transfer)
        return;
    if (!m_session || m_session->isClosed()) {
        // Nothing can answer: report the failure instead of waiting forever.
        LOG_WARN() << "file transfer on a closed session:" << transfer->remoteFilePath();
        transfer->onFileClosed(true);
        transfer->reset();
        m_transferPool.append(transfer);
        return;
    }
    if (!m_currentTransfer) {
        m_currentTransfer = transfer;
        doFileOpen();
        return;
    }
    m_transferQueue.append(transfer);
    // Transfers go one at a time: this one waits its turn (no fault).
    if (m_currentTransfer->state() == FileTransfer::Running)
        LOG_INFO() << "file transfer of" << transfer->remoteFilePath() << "waits until that of"
                   << m_currentTransfer->remoteFilePath() << "has ended";
}

// Sends the open request for m_currentTransfer, which the caller must have set. Fields in order:
// method, remote path, size as 32 bits, chunk size as 16 bits, then the headers as pairs of
// strings.
void SoxCommander::doFileOpen()
{
    if (!m_currentTransfer)
        return;
    RestartFileTransferTimer();
    m_closingTimeouts = 0;
    FileTransfer* transfer = m_currentTransfer;
    QByteArray payload = prepareRequest('f');
    QDataStream out(&payload, QIODevice::Append);
    writeSoxString(out, transfer->method());
    writeSoxString(out, transfer->remoteFilePath());
    out << qint32(transfer->fileSize()) << quint16(transfer->chunkSize());
    QStringList headerTexts;
    const QMap<QString, QString> headers = transfer->headers();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        writeSoxString(out, it.key());
        writeSoxString(out, it.value());
        headerTexts << it.key() + QLatin1Char('=') + it.value();
    }
    // A single zero ends the header list; it reads as an empty key where the next pair would
    // begin.
    out << quint8(0);
    LOG_INFO() << "start to " << (transfer->method() == QLatin1String("g") ? "get" : "put") << "file:"
               << transfer->remoteFilePath() << "data: " << "chunkSize=" << transfer->chunkSize()
               << headerTexts.join(QStringLiteral(", "));
    // Kept to match a '!' reply to this open and to let the watchdog check whether the request is
    // still in the send window.
    m_fileOpenReplyNum = quint8(payload.at(1));
    postRequest(payload, nullptr);
    transfer->setRunning();
}

// Only the current transfer in state Running can be closed; otherwise nothing is sent and the
// result is false. The transfer ends later, when the 'Z' reply with the stored number arrives or
// the watchdog gives up.
bool SoxCommander::fileClose(FileTransfer* transfer)
{
    if (transfer && transfer->state() == FileTransfer::Running) {
        if (transfer != m_currentTransfer) {
            LOG_ERROR() << "can not close file except the current one";
            return false;
        }
        transfer->setClosing();
        const QByteArray payload = prepareRequest('z');
        m_fileCloseReplyNum = quint8(payload.at(1));
        postRequest(payload, nullptr);
        return true;
    }
    LOG_ERROR() << "Abnormal state: " << (transfer ? transfer->stateName() : QStringLiteral("null"));
    return false;
}

void SoxCommander::RestartFileTransferTimer()
{
    LOG_TRACE() << "restart timer";
    m_fileTransferTimer->start();
}

void SoxCommander::StopFileTransferTimer()
{
    LOG_TRACE() << "stop timer";
    m_fileTransferTimer->stop();
}

void SoxCommander::handleFileOpenResponse(const QByteArray& payload)
{
    // Any sign of life from the controller gives the transfer a full new period.
    RestartFileTransferTimer();
    if (m_currentTransfer && m_currentTransfer->state() == FileTransfer::Running) {
        SoxFileOpenResponse response(m_currentTransfer, deviceData());
        response.decode(payload);
    } else {
        LOG_ERROR() << "Abnormal state: "
                    << (m_currentTransfer ? m_currentTransfer->stateName() : QStringLiteral("null"));
    }
}

// Each chunk reply restarts the watchdog, so the period limits the silence between chunks and not
// the length of the whole transfer.
void SoxCommander::handleFileChunkResponse(const QByteArray& payload)
{
    RestartFileTransferTimer();
    if (m_currentTransfer && m_currentTransfer->state() == FileTransfer::Running) {
        SoxFileChunkResponse response(m_currentTransfer, deviceData());
        response.decode(payload);
    } else {
        LOG_ERROR() << "Abnormal state: "
                    << (m_currentTransfer ? m_currentTransfer->stateName() : QStringLiteral("null"));
    }
}

// Ends the current transfer, whether by a close reply, a refused open or the watchdog, and starts
// the next queued one. The payload is not used; failed is passed on to the transfer.
void SoxCommander::handleFileCloseResponse(const QByteArray&, bool failed)
{
    m_fileOpenReplyNum = -1;
    m_fileCloseReplyNum = -1;
    StopFileTransferTimer();
    LOG_INFO() << "Current state: " << (m_currentTransfer ? m_currentTransfer->stateName() : QStringLiteral("null"));
    if (m_currentTransfer) {
        FileTransfer* transfer = m_currentTransfer;
        LOG_INFO() << "finished " << (transfer->method() == QLatin1String("g") ? "get" : "put") << "file:"
                   << transfer->remoteFilePath() << "chunkSize=" << transfer->chunkSize();
        // Cleared before onFileClosed, because code called from there may open a new transfer,
        // which then starts directly. The finished one joins the pool only after its reset, so it
        // cannot be handed out while it is still reporting.
        m_currentTransfer = nullptr;
        transfer->onFileClosed(failed);
        transfer->reset();
        m_transferPool.append(transfer);
    }
    // Tested again because onFileClosed may already have started another transfer; the queue then
    // waits for that one.
    if (!m_currentTransfer && !m_transferQueue.isEmpty()) {
        m_currentTransfer = m_transferQueue.takeFirst();
        doFileOpen();
    }
}

// Watchdog tick. A silent running transfer is asked to close, and one still closing at the next
// tick is failed. With 15 s periods, silence from 0 s leads to a close at 15 s and failure at 30
// s, unless a request is still held in the send window.
void SoxCommander::onFileTransferTimeout()
{
    LOG_INFO() << "Current state: " << (m_currentTransfer ? m_currentTransfer->stateName() : QStringLiteral("null"));
    if (!m_currentTransfer)
        return;
    // A request still in this session's own queue (behind many others) or
    // not yet acknowledged has not had the device's time: the session's own
    // send time-out covers a device that takes nothing more.
    const bool opening = m_currentTransfer->state() == FileTransfer::Running && !m_currentTransfer->isOpened();
    const bool closing = m_currentTransfer->state() == FileTransfer::Closing;
    // The command is checked along with the reply number, since reply numbers are reused. The
    // numbers are -1 when unset and must be tested before the cast, which would turn -1 into 255.
    if (m_session
        && ((opening && m_fileOpenReplyNum >= 0
             && m_session->sendWindow().holdsRequest('f', quint8(m_fileOpenReplyNum)))
            || (closing && m_fileCloseReplyNum >= 0
                && m_session->sendWindow().holdsRequest('z', quint8(m_fileCloseReplyNum))))) {
        LOG_INFO() << "the request for" << m_currentTransfer->remoteFilePath()
                   << "has not reached the device yet; waiting on";
        RestartFileTransferTimer();
        return;
    }
    if (m_currentTransfer->state() == FileTransfer::Running) {
        LOG_WARN() << "Timeout: previous opened file not closed yet, close it ...";
        m_closingTimeouts = 0;
        // The timer is not restarted here: it repeats, so its next tick judges the close.
        fileClose(m_currentTransfer);
    } else if (m_currentTransfer->state() == FileTransfer::Closing) {
        // The controller never answered the close: give up on it after one
        // more period, so that the caller learns the outcome and queued
        // transfers go on.
        if (++m_closingTimeouts >= 1) {
            LOG_WARN() << "no close reply for" << m_currentTransfer->remoteFilePath() << ", giving up";
            handleFileCloseResponse(QByteArray(), true);
        }
    }
}

// Fails the current transfer and all queued ones when the session ends, the current one first. The
// objects go back to the pool and are not deleted.
void SoxCommander::failAllTransfers()
{
    if (!m_currentTransfer && m_transferQueue.isEmpty())
        return;
    StopFileTransferTimer();
    m_fileOpenReplyNum = -1;
    m_fileCloseReplyNum = -1;
    // The list is copied and the members cleared before anyone is told, because onFileClosed may
    // lead back into fileOpen and would otherwise change the list during the loop.
    QList<FileTransfer*> transfers = m_transferQueue;
    m_transferQueue.clear();
    if (m_currentTransfer)
        transfers.prepend(m_currentTransfer);
    m_currentTransfer = nullptr;
    for (FileTransfer* transfer : transfers) {
        LOG_WARN() << "session ended, file transfer failed:" << transfer->remoteFilePath();
        transfer->onFileClosed(true);
        transfer->reset();
        m_transferPool.append(transfer);
    }
}
