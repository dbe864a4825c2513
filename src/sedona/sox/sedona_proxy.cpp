/*
 * Carries a user's edits to one controller and keeps track of what became of them. An edit is
 * checked against the cached data, wrapped in a tracker and handed to the commander; the reply
 * then settles it, or the session's end leaves it listed as unanswered and puts written values
 * back. Saves of the application take a longer way: they can be held back, or wait until staged
 * files are read. Closing first releases the subscriptions and waits for their acknowledgements,
 * and for that of a restart, before the connection is dropped. Connection, commander and data are
 * made on demand and shared by these paths.
 */
#include "sedona_proxy.h"

#include "session_data.h"

#include "dasp_connection.h"
#include "datagram_listeners.h"
#include "sox_commander.h"

#include "component_type.h"
#include "icomponent.h"
#include "kit.h"
#include "reporter.h"
#include "schema.h"
#include "sedona_data.h"
#include "slot.h"
#include "slot_manifest.h"
#include "value.h"

#include "logger.h"

#include <QTimer>

#include <memory>
#include <utility>

namespace {
// Children a parent may hold before onAddComponent refuses another: with 199 there one more is
// sent, with 200 none is.
constexpr int MaxChildren = 200;

// A link's end as the user knows it: "/play/flag.out".
QString slotPath(ISedonaData* data, const QPair<quint16, quint8>& end)
{
    // Whatever cannot be looked up falls back to its number, so the text is usable without data:
    // component 12 and slot 3, both unknown, give "#12.3".
    IComponent* c = data ? data->component(end.first) : nullptr;
    Slot* s = c ? c->slot(end.second) : nullptr;
    const QString component = c ? c->relativePath() : QStringLiteral("#%1").arg(end.first);
    return component + QLatin1Char('.') + (s ? s->name() : QString::number(end.second));
}
// Bit tested in a slot's flags before sendSave and restartApp invoke it: flags of 0x03 have it
// set, flags of 0x02 do not, and such a slot is not invoked.
constexpr int ActionFlag = 0x01;

// Re-reads a slot's section when the controller refuses a write, so that the
// cache shows the controller's value again instead of the refused one.
class WriteValueListener : public IDatagramListener
{
public:
    WriteValueListener(ISedonaData* data, quint16 compId, int section)
        : m_data(data)
        , m_compId(compId)
        , m_section(section)
    {
    }
    void onDatagramError(quint8) override
    {
        // The refusal may arrive after the data object was deleted; the guarded pointer is null
        // then and nothing is re-read.
        if (m_data)
            m_data->loadComponent(m_compId, m_section, true);
    }

private:
    QPointer<ISedonaData> m_data;
    quint16 m_compId;
    // Config or Runtime, chosen by onValueChanged from the slot that was written, so that the
    // section read again is the one holding the refused value.
    int m_section;
};

// Moves the path of a renamed component (and the notes kept under it) only
// once the controller accepted the new name; a refused name is taken back
// where it shows (the views show the name the device holds again).
class RenameListener : public IDatagramListener
{
public:
    RenameListener(SedonaProxy* proxy, ISedonaData* data, quint16 compId, const QString& oldPath,
                   const QString& newPath)
        : m_proxy(proxy)
        , m_data(data)
        , m_compId(compId)
        , m_oldPath(oldPath)
        , m_newPath(newPath)
    {
    }
    void onDatagramResponded(quint8, char cmd, const QByteArray&) override
    {
        // Only a reply with the letter 'N' moves the path. The proxy is held by a guarded pointer
        // since it may be gone when the answer comes.
        if (cmd == 'N' && m_proxy)
            emit m_proxy->componentPathChanged(m_oldPath, m_newPath);
    }
    void onDatagramError(quint8) override
    {
        if (IComponent* component = m_data ? m_data->component(m_compId) : nullptr)
            emit component->componentNameUpdateCancelled(component);
    }

private:
    QPointer<SedonaProxy> m_proxy;
    QPointer<ISedonaData> m_data;
    quint16 m_compId;
    QString m_oldPath;
    QString m_newPath;
};

// The caller's listener and the proxy's own for the application's save: a
// refusal reaches the caller too, so that it is not taken for no answer.
class SaveListener : public IDatagramListener
{
public:
    // ended: called once, when the answer came or the request ended without.
    SaveListener(IDatagramListener* caller, IDatagramListener* own, std::function<void()> ended)
        : m_caller(caller)
        , m_own(own)
        , m_ended(std::move(ended))
    {
    }
    // Covers a request that is dropped without a reply: deleting the listener still ends the wait
    // counted in sendSave, which would otherwise keep its notice showing.
    ~SaveListener() override { end(); }
    void onDatagramAcked(quint8 replyNum) override
    {
        if (m_caller)
            m_caller->onDatagramAcked(replyNum);
        // An acknowledgement does not end the wait, as it only says that the request arrived. The
        // proxy's own listener is used unchecked here and below, so it must not be null; the
        // caller's may be.
        m_own->onDatagramAcked(replyNum);
    }
    void onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload) override
    {
        end();
        if (m_caller)
            m_caller->onDatagramResponded(replyNum, cmd, payload);
        m_own->onDatagramResponded(replyNum, cmd, payload);
    }
    void onDatagramError(quint8 replyNum) override
    {
        end();
        if (m_caller)
            m_caller->onDatagramError(replyNum);
        m_own->onDatagramError(replyNum);
    }

private:
    void end()
    {
        // The callback is taken out before it is called, so a reply followed by the destructor
        // runs it once, even if the call itself leads back here.
        if (auto ended = std::exchange(m_ended, nullptr))
            ended();
    }

    // Both listeners belong to this one and are deleted with it; a caller must not delete or reuse
    // the listener it handed in.
    std::unique_ptr<IDatagramListener> m_caller;
    std::unique_ptr<IDatagramListener> m_own;
    std::function<void()> m_ended;
};

// Marks one edit as answered when the controller replied to it or answered
// with an error, and passes every event on to the request's own listener;
// runs inside the reply's handling and only updates the proxy's list. A
// request dropped unanswered (the session ended first) stays unconfirmed.
class EditTracker : public IDatagramListener
{
public:
    EditTracker(SedonaProxy* proxy, quint64 key, IDatagramListener* inner)
        : m_proxy(proxy)
        , m_key(key)
        , m_inner(inner)
    {
    }
    void onDatagramAcked(quint8 replyNum) override
    {
        if (m_inner)
            m_inner->onDatagramAcked(replyNum);
    }
    void onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload) override
    {
        answered();
        if (m_inner)
            m_inner->onDatagramResponded(replyNum, cmd, payload);
    }
    void onDatagramError(quint8 replyNum) override
    {
        // The refusal is passed on first, while the edit is still listed under its key: answered
        // takes it off the list and lets go of the proxy.
        if (m_proxy)
            m_proxy->editRefusedByDevice(m_key);
        answered();
        if (m_inner)
            m_inner->onDatagramError(replyNum);
    }
    // This and the two property methods speak for the wrapped listener, so whoever asks the
    // tracker gets the same answers as from the listener itself. Without one, the base class keeps
    // the properties.
    bool isComposite() const override { return m_inner && m_inner->isComposite(); }
    QVariant property(int key) const override
    {
        return m_inner ? m_inner->property(key) : IDatagramListener::property(key);
    }
    void setProperty(int key, const QVariant& value) override
    {
        if (m_inner)
            m_inner->setProperty(key, value);
        else
            IDatagramListener::setProperty(key, value);
    }

private:
    void answered()
    {
        if (m_proxy)
            m_proxy->editAnswered(m_key);
        // Letting go of the proxy makes this work once: a second reply or error for the same
        // request cannot settle the edit again.
        m_proxy = nullptr;
    }
    QPointer<SedonaProxy> m_proxy;
    quint64 m_key;
    std::unique_ptr<IDatagramListener> m_inner;
};
} // namespace

SedonaProxy::SedonaProxy(const QHostAddress& address, int port, const QString& name, QObject* parent)
    : QObject(parent)
    , m_address(address)
    , m_port(port)
    , m_name(name)
{
}

SedonaProxy::~SedonaProxy()
{
    LOG_TRACE() << "destructor" << m_sessionId << m_name;
    // dropConnection asks for a deferred delete when this flag is set, which must not happen to an
    // object that is already being destroyed.
    m_deleteWhenClosed = false;
    // Saves still waiting are owned by the list, so their listeners are deleted here. Their
    // decided callbacks are not called.
    for (const DeferredSave& save : std::exchange(m_deferredSaves, {}))
        delete save.listener;
    dropConnection();
    if (m_commander)
        m_commander->deleteLater();
    if (m_data)
        m_data->deleteLater();
}

QString SedonaProxy::name() const
{
    return m_name;
}

QString SedonaProxy::toString() const
{
    return QStringLiteral("%1:%2").arg(m_address.toString(), QString::number(m_port));
}

QString SedonaProxy::deviceLabel() const
{
    return m_name.isEmpty() ? toString() : QStringLiteral("%1 (%2)").arg(m_name, toString());
}

QString SedonaProxy::notAppliedText(const QString& head) const
{
    // Both lists are read as they stand, so this has to be called before they are emptied. With
    // nothing pending the text is the head alone.
    const QStringList lost = m_unconfirmed.values();
    QString text = head;
    if (!lost.isEmpty())
        text += QLatin1Char('\n')
            + tr("Sent to the device, but no answer came; the device may still carry these out when it answers "
                 "again (open it again to see what it holds):")
            + QLatin1Char('\n') + lost.join(QLatin1Char('\n'));
    if (!m_heldEdits.isEmpty())
        text += QLatin1Char('\n') + tr("Not sent, since they waited for those answers:") + QLatin1Char('\n')
            + m_heldEdits.join(QLatin1Char('\n'));
    return text;
}

void SedonaProxy::editAnswered(quint64 key)
{
    m_unconfirmed.remove(key);
    // The ids are copied out before the entry is removed, since the iterator is invalid afterwards
    // and the queued call below still needs them. An edit that was no value write has no entry
    // here and only settles.
    const auto write = m_unconfirmedValues.constFind(key);
    const bool wasWrite = write != m_unconfirmedValues.constEnd();
    const quint16 compId = wasWrite ? write->compId : 0;
    const quint8 slotId = wasWrite ? write->slotId : 0;
    m_unconfirmedValues.remove(key);
    // Runs inside the reply's handling: the views hear of it afterwards.
    QMetaObject::invokeMethod(
        this,
        [this, key, wasWrite, compId, slotId] {
            if (wasWrite)
                emit writeWaitChanged(compId, slotId);
            emit editSettled(key);
        },
        Qt::QueuedConnection);
}

QString SedonaProxy::unansweredText(const QList<quint64>& keys) const
{
    QStringList lines;
    for (quint64 key : keys) {
        // Keys already answered are passed over and equal texts are named once, so an empty result
        // means that none of the given edits is still waiting.
        const auto it = m_unconfirmed.constFind(key);
        if (it != m_unconfirmed.constEnd() && !lines.contains(*it))
            lines << *it;
    }
    return lines.join(QLatin1Char('\n'));
}

bool SedonaProxy::isWriteUnanswered(quint16 compId, quint8 slotId) const
{
    for (const ValueWrite& write : m_unconfirmedValues) {
        if (write.compId == compId && write.slotId == slotId)
            return true;
    }
    return false;
}

void SedonaProxy::tellAboutEdit(const QString& text, int timeoutMs)
{
    if (!text.isEmpty())
        LOG_INFO() << text;
    emit editNotice(text, timeoutMs);
}

bool SedonaProxy::isOwnDelete(quint16 compId) const
{
    ISedonaData* data = m_data.data();
    // Deleting a component takes its children with it, so a parent that is on the list counts as
    // well: with 7 deleted by the user, a child 9 of it is an own delete too.
    for (IComponent* c = data ? data->component(compId) : nullptr; c; c = c->parentComponent()) {
        if (m_ownDeletes.contains(c->id()))
            return true;
    }
    // Reached also when the component is no longer in the cache and there is no parent chain to
    // walk; its own id can still be on the list.
    return m_ownDeletes.contains(compId);
}

void SedonaProxy::forgetOwnDeletes(const QList<quint16>& compIds)
{
    for (quint16 id : compIds)
        m_ownDeletes.remove(id);
}

QString SedonaProxy::timeoutInWords(const QString& reason)
{
    QString words;
    // The reasons are compared letter by letter with the session's texts. Another reason is
    // returned unchanged, and a known one is kept in brackets behind the words so that it can
    // still be searched for.
    if (reason == QLatin1String("timeout"))
        words = tr("the device did not answer the connection request; check that it runs and that its host and "
                   "port are right");
    else if (reason == QLatin1String("receive timeout"))
        words = tr("nothing came from the device for too long; it may have stopped or the network is down");
    else if (reason == QLatin1String("send retry timeout"))
        words = tr("the device stopped acknowledging what was sent to it; it may have stopped or the network is "
                   "down");
    else
        return reason;
    return QStringLiteral("%1 (%2)").arg(words, reason);
}

bool SedonaProxy::hasConnection(const char* method) const
{
    if (m_connection) {
        // A live connection arms the warning again, so each loss of the connection is warned about
        // once and further calls until the next connection are only traced.
        m_closedSaid = false;
        return true;
    }
    if (!std::exchange(m_closedSaid, true))
        LOG_WARN() << method << "connection closed";
    else
        LOG_TRACE() << method << "connection closed";
    return false;
}

bool SedonaProxy::start(const QString& user, const QString& password, const QDir& dataDir)
{
    m_userName = user;
    if (!m_connection)
        m_connection = new DaspConnection(m_address, m_port, this);
    // The id has to be stored before getCommander and getData run below, since the commander is
    // made for the session found under it.
    m_sessionId = m_connection->newSession(user, password);
    if (DaspSession* session = m_connection->session(m_sessionId)) {
        registerCommunicationSessionState();
        connect(session, qOverload<CommunicationSessionState, const QString&>(&DaspSession::sessionStateChanged),
                this, &SedonaProxy::handleSessionStateChanged);
        connect(session, &DaspSession::payloadDone, this, &SedonaProxy::allCommandDone);
        connect(session, &DaspSession::sessionIdChanged, this, &SedonaProxy::onSessionIdChanged);
        // Once the restart is acknowledged there is nothing left for close to wait for; -1 stands
        // for no restart outstanding.
        connect(session, &DaspSession::datagramAcknowledged, this, [this](quint16, quint8 replyNum) {
            if (replyNum == m_restartReply)
                m_restartReply = -1;
        });
        // The commander is made and the signals are connected before the session starts, so that
        // no state change or reply comes before there is someone to take it.
        getCommander();
        session->start();
    }
    if (ISedonaData* data = getData()) {
        data->setSedonaDataDir(dataDir);
        data->loadManifestDB();
    }
    // True only says that the start was tried. Whether the device opened is told later by the
    // signals sent from handleSessionStateChanged.
    return true;
}

void SedonaProxy::close()
{
    if (m_closing)
        return;
    DaspSession* session = m_connection ? m_connection->session(m_sessionId) : nullptr;
    // Without a ready session nothing can be released, so the connection goes at once. As
    // m_closing is not set yet, closeFinished is not emitted on this way; deleteWhenClosed allows
    // for that by deleting directly.
    if (!session || !session->isReady() || !m_commander) {
        dropConnection();
        return;
    }
    m_closing = true;
    QList<quint8> releases = m_commander->releaseSubscriptions();
    // A restart asked just before is waited for as well: a request the
    // controller passed over is sent again only while the session lasts.
    const int restart = m_restartReply;
    if (restart >= 0)
        releases << quint8(restart);
    // With no subscription held and no restart outstanding there is no acknowledgement to wait
    // for. dropConnection then emits closeFinished before close returns, so a caller has to be
    // connected beforehand.
    if (releases.isEmpty()) {
        dropConnection();
        return;
    }
    // The controller works through a request as it takes it: its
    // acknowledgement says the release is done.
    m_pendingReleases = QSet<quint8>(releases.cbegin(), releases.cend());
    // The timer is made once and used again by a later close, so its handler reads the members
    // afresh instead of capturing values from the first close.
    if (!m_closeWait) {
        m_closeWait = new QTimer(this);
        m_closeWait->setSingleShot(true);
        connect(m_closeWait, &QTimer::timeout, this, [this] {
            if (!m_closing)
                return;
            // A restart that has not left this session's own queue (behind
            // requests a slow controller has not acknowledged yet) has not
            // had the controller's time: the session's own send time-out
            // covers a controller that takes nothing more.
            const DaspSession* session = m_connection ? m_connection->session(m_sessionId) : nullptr;
            if (m_restartReply >= 0 && session && session->sendWindow().queuesRequest('i', quint8(m_restartReply))) {
                LOG_INFO() << toString() << "has not been sent the restart yet; waiting on";
                // This wait can repeat for as long as the restart stays queued; it ends when the
                // restart is sent or the session itself times out.
                m_closeWait->start(ReleaseWaitMs);
                return;
            }
            // A controller acknowledges the restart before it goes quiet. One
            // that has not, has not taken it yet (busy, or the datagram was
            // lost): a close now would drop it with the session. Its resend
            // is waited for.
            if (m_restartReply >= 0 && m_closeWait->interval() != RestartAckWaitMs) {
                LOG_INFO() << toString() << "has not acknowledged the restart yet; waiting for it";
                // The interval also serves as the mark that this longer wait was already given, so
                // it is given once per close. For that RestartAckWaitMs has to differ from
                // ReleaseWaitMs; if they were equal, this branch would never be taken.
                m_closeWait->start(RestartAckWaitMs);
                return;
            }
            LOG_WARN() << toString() << "did not acknowledge every subscription release, closing anyway"
                       << (m_restartReply >= 0 ? "(nor the restart sent before)" : "");
            dropConnection();
        });
    }
    // The session closes after the handling of the acknowledgement, not in it.
    connect(session, &DaspSession::datagramAcknowledged, this, [this, restart](quint16, quint8 replyNum) {
        // Acknowledgements of other requests are not in the set, so remove returns false and they
        // are ignored. With releases 4 and 5 and restart 3, the close goes on only when all three
        // are gone or the timer gives up.
        if (!m_closing || !m_pendingReleases.remove(replyNum))
            return;
        // A controller that restarts goes quiet without acknowledging the
        // restart. One that takes a release sent after the restart, but not
        // the restart, passed over it: its resend is waited for.
        if (restart >= 0 && replyNum != restart && m_pendingReleases.contains(quint8(restart))
            && m_closeWait->interval() != RestartAckWaitMs) {
            LOG_WARN() << toString() << "took a request sent after the restart, but not the restart; waiting for its resend";
            m_closeWait->start(RestartAckWaitMs);
        }
        // m_closing is asked again when the queued call runs, since the timer or a session end may
        // have dropped the connection in between.
        if (m_pendingReleases.isEmpty())
            QMetaObject::invokeMethod(this, [this] { if (m_closing) dropConnection(); }, Qt::QueuedConnection);
    });
    LOG_INFO() << "releasing the subscriptions of" << toString() << "before closing";
    m_closeWait->start(ReleaseWaitMs);
}

void SedonaProxy::deleteWhenClosed()
{
    // While a close is under way the delete is left to dropConnection, which does it after
    // closeFinished. Otherwise nothing is left to wait for and the delete is queued right away.
    if (m_closing)
        m_deleteWhenClosed = true;
    else
        deleteLater();
}

void SedonaProxy::dropConnection()
{
    // The state of the close is cleared before anything else, so that a call coming back in from
    // closeAll does not finish the same close twice.
    const bool wasClosing = std::exchange(m_closing, false);
    m_pendingReleases.clear();
    m_restartReply = -1;
    if (m_closeWait)
        m_closeWait->stop();
    if (m_connection) {
        DaspConnection* connection = m_connection.data();
        // The member is emptied before closeAll: a state change handled during it finds no
        // connection, and a nested dropConnection has nothing left to close. The object is deleted
        // later because this may run inside a signal of its own session.
        m_connection = nullptr;
        connection->closeAll();
        m_sessionId = 0;
        connection->deleteLater();
    }
    if (!wasClosing)
        return;
    // Told only for a close that was waiting, and before the delete is queued, so receivers can
    // still use the proxy.
    emit closeFinished();
    if (m_deleteWhenClosed)
        deleteLater();
}

SoxCommander* SedonaProxy::getCommander()
{
    // A commander made earlier is returned even after the connection was dropped. Only making a
    // new one needs the connection, for its session.
    if (m_commander)
        return m_commander.data();
    if (!hasConnection("getCommander"))
        return nullptr;
    m_commander = new SoxCommander(m_connection->session(m_sessionId), this);
    return m_commander.data();
}

ISedonaData* SedonaProxy::getData()
{
    // Without a connection this gives null even when data was read before. Code that has to work
    // after the session's end, such as pathOf and revertUnconfirmedValues, therefore reads m_data
    // directly.
    if (!hasConnection("getData"))
        return nullptr;
    if (!m_data) {
        m_data = new SedonaData(getCommander(), this);
        connect(m_data.data(), &ISedonaData::deviceReady, this, &SedonaProxy::onDeviceReady);
        connect(m_data.data(), &ISedonaData::appComponentLoaded, this, &SedonaProxy::onAppComponentLoaded);
        // The session data keeps its entries under the components' paths.
        if (SessionData* session = m_data->sessionData())
            connect(this, &SedonaProxy::componentPathChanged, session, &SessionData::onCompPathChanged);
    }
    return m_data.data();
}

void SedonaProxy::loadSettings()
{
    if (hasConnection("loadSettings"))
        m_connection->loadSettings();
}

void SedonaProxy::onDeviceReady()
{
    emit deviceReady(this);
}

void SedonaProxy::onAppComponentLoaded()
{
    // The tree events are subscribed only now that the application component is loaded; the hub is
    // told after that, so its receivers find the subscription already asked for.
    if (SoxCommander* commander = getCommander())
        commander->subscribeAllTreeEvent();
    emit SedonaProxyHub::instance()->applicationRead(this);
}

SedonaProxyHub* SedonaProxyHub::instance()
{
    // One hub for the whole program, made at its first use, so that a receiver can connect once
    // and hear of every proxy's application.
    static SedonaProxyHub hub;
    return &hub;
}

void SedonaProxy::handleSessionStateChanged(CommunicationSessionState state, QString reason)
{
    switch (state) {
    case CommunicationSessionState::Connecting:
        break;
    case CommunicationSessionState::Ready:
        emit deviceOpened(this);
        LOG_INFO() << "try to use 'x' extended cmd first";
        if (SoxCommander* commander = getCommander())
            commander->xVersion();
        break;
    case CommunicationSessionState::Closed:
        // The cache is put right and the waiting saves are answered before deviceClosed is
        // emitted, so its receivers see the values the device is known to have held.
        revertUnconfirmedValues();
        dropWaitingSaves(false);
        emit deviceClosed(this, reason);
        break;
    case CommunicationSessionState::ClosedByServer:
        dropConnection();
        dropWaitingSaves(false);
        emit deviceServerClosed(this, reason);
        break;
    case CommunicationSessionState::Timeout:
        LOG_ERROR() << "device times out because: " << reason;
        // The connection is dropped only after deviceTimeout was emitted, so receivers of that
        // signal can still reach the data through the proxy.
        revertUnconfirmedValues();
        dropWaitingSaves(true);
        emit deviceTimeout(this);
        dropConnection();
        m_timeoutReason = reason;
        // The unanswered edits can still be listed here: revertUnconfirmedValues empties only the
        // list of written values, and an EditTracker dropped with its session does not mark its
        // edit as answered.
        m_timeoutReport = notAppliedText(tr("Device %1: %2.").arg(deviceLabel(), timeoutInWords(reason)));
        Reporter::instance()->setError(Reporter::DeviceTimeout, m_timeoutReport, true);
        // Told now, not from the event loop: a proxy that was closing when
        // its session timed out is deleted before a queued call reaches it.
        emit timeoutReportMade(this);
        break;
    case CommunicationSessionState::DigestNotSupported:
        LOG_ERROR() << QStringLiteral("digestMethod %1 is not supported!").arg(reason);
        dropConnection();
        Reporter::instance()->setError(Reporter::UnsupportedDigestMethod, reason, true);
        break;
    }
}

bool SedonaProxy::addToTimeoutReport(const QString& line)
{
    const QString added = m_timeoutReport + QLatin1Char('\n') + line;
    if (m_timeoutReport.isEmpty() || !Reporter::instance().amend(Reporter::DeviceTimeout, m_timeoutReport, added))
        return false;
    m_timeoutReport = added;
    m_timeoutAdditions << line;
    return true;
}

void SedonaProxy::onSessionIdChanged(quint16 oldId, quint16 newId)
{
    if (!m_connection)
        return;
    // The connection's table and the id kept here have to change together, since close and
    // getCommander find the session by looking up m_sessionId.
    m_connection->changeSessionId(oldId, newId);
    m_sessionId = newId;
}

QString SedonaProxy::pathOf(quint16 compId) const
{
    ISedonaData* data = m_data.data();
    IComponent* c = data ? data->component(compId) : nullptr;
    // Gives a readable text even for a component that is not in the cache: id 12 becomes "#12".
    return c ? c->relativePath() : QStringLiteral("#%1").arg(compId);
}

void SedonaProxy::revertUnconfirmedValues()
{
    ISedonaData* data = m_data.data();
    // The latest write first: an earlier one to the same slot then brings
    // back the value read before both.
    const QList<ValueWrite> writes = m_unconfirmedValues.values();
    // With 5 read, then 6 and 7 written, the cache holds 7. The later write turns 7 back into 6,
    // and the earlier one, whose sent value now matches, turns 6 into 5. In the other order the
    // first step would not match and 6 would stay.
    for (auto it = writes.crbegin(); data && it != writes.crend(); ++it) {
        IComponent* component = data->component(it->compId);
        Value* cached = component ? component->value(it->slotId) : nullptr;
        // A cache that no longer holds what was sent has been updated since, so that newer value
        // is left alone.
        if (!cached || cached->encodeString() != it->sent || !cached->decodeString(it->before))
            continue;
        const bool isRuntime = !(cached->slot() && cached->slot()->isConfig());
        emit component->componentPropertyUpdated(component, isRuntime);
    }
    // Emptied before the signals go out, so that a view asking isWriteUnanswered in its handler is
    // told that nothing is waiting. The copy in writes still names the slots.
    m_unconfirmedValues.clear();
    for (const ValueWrite& write : writes)
        emit writeWaitChanged(write.compId, write.slotId);
}

IDatagramListener* SedonaProxy::track(const QString& what, IDatagramListener* listener)
{
    // The tracker takes over the listener, which may be null for an edit that needs no handling of
    // its own. The text is what notAppliedText and unansweredText show if no answer comes.
    return new EditTracker(this, noteUnconfirmed(what), listener);
}

IDatagramListener* SedonaProxy::combine(IDatagramListener* callerListener, IDatagramListener* own) const
{
    // Whatever is returned owns what went in, so the caller's listener must not be touched
    // afterwards. The proxy's own listener must not be null; the caller's may be.
    if (!callerListener)
        return own;
    auto* composite = new CompositeListener();
    composite->addListener(callerListener);
    composite->addListener(own);
    return composite;
}

// ---------------------------------------------------------------------------
// Edits

void SedonaProxy::onValueChanged(quint16 compId, quint8 slotId, QVariant value, bool applyOffset)
{
    if (!hasConnection("onValueChanged"))
        return;
    ISedonaData* data = getData();
    IComponent* component = data ? data->component(compId) : nullptr;
    Value* cached = component ? component->value(slotId) : nullptr;
    if (!cached)
        return;
    // Taken before the cache changes, as revertUnconfirmedValues needs it. The cache shows the new
    // value at once, before the controller has answered.
    const QString before = cached->encodeString();
    if (!cached->setVariant(value, applyOffset)) {
        // Nothing is written: the cache keeps the controller's value. The
        // value itself is not logged, it may be a password.
        LOG_WARN() << "value refused for component" << compId << "slot"
                   << (cached->slot() ? cached->slot()->name() : QString::number(slotId));
        emit valueRefused(compId, slotId);
        return;
    }
    const bool isConfig = cached->slot() && cached->slot()->isConfig();
    const QString slotName = cached->slot() ? cached->slot()->name() : QString::number(slotId);
    // A password's value is never named.
    const bool secret = cached->slot() && cached->slot()->manifest() && cached->slot()->manifest()->isPassword();
    const QString what = tr("%1.%2 set to %3")
                             .arg(pathOf(compId), slotName, secret ? QStringLiteral("****") : cached->toString());
    IDatagramListener* listener = track(what, new WriteValueListener(data, compId, isConfig ? Config : Runtime));
    // The key has to be the one track has just given to this edit, because editAnswered looks in
    // both lists with the same key. No other edit may be noted between these two lines.
    m_unconfirmedValues.insert(m_nextEdit, {compId, slotId, before, cached->encodeString()});
    // The write is listed before it is sent, so even an answer handled during the call would find
    // its entry.
    getCommander()->writeComp(compId, slotId, cached, listener);
    emit writeWaitChanged(compId, slotId);
}

void SedonaProxy::onValueChanged(quint16 compId, quint8 slotId, QVariant value)
{
    onValueChanged(compId, slotId, value, false);
}

void SedonaProxy::initConfigValues(const QVariant& configs, const QList<Value*>& values)
{
    if (configs.isNull())
        return;
    // A hash is matched by slot name and may be partial: slots it does not name keep their
    // defaults.
    if (configs.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = configs.toHash();
        for (Value* value : values) {
            if (value && value->slot() && hash.contains(value->slot()->name()))
                value->decodeString(hash.value(value->slot()->name()).toString());
        }
        return;
    }
    const QStringList texts = configs.toStringList();
    // A list is matched by position, so it is used whole or not at all: two texts for three values
    // could land in the wrong slots, so all three keep their defaults. An empty list is accepted
    // silently.
    if (texts.size() == values.size()) {
        for (int i = 0; i < values.size(); ++i) {
            if (values.at(i))
                values.at(i)->decodeString(texts.at(i));
        }
    } else if (!texts.isEmpty()) {
        LOG_ERROR() << "config values' size(" << texts.size() << ") does not match default configs' size("
                    << values.size() << ")";
    }
}

void SedonaProxy::onAddComponent(int x, int y, int kitId, int compTypeId, int parentId, QString name,
                                 QVariant& configs, IDatagramListener* pListener)
{
    // The listener belongs to this method from here on: each early return deletes it, and so must
    // any check added later. It changes hands only when combine takes it.
    if (!hasConnection("onAddComponent")) {
        delete pListener;
        return;
    }
    LOG_INFO() << QStringLiteral("create component: %1 (kitId:%2 typeId:%3) at (%4,%5)")
                      .arg(name, QString::number(kitId), QString::number(compTypeId), QString::number(x),
                           QString::number(y));
    ISedonaData* data = getData();
    // The limit comes from the device's data. The 7 applies only when there is no data, and then
    // the missing schema ends the call further down, so no name measured by it is sent.
    if (!ComponentType::isValidName(name, data ? data->maxCompNameLen() : 7)) {
        LOG_ERROR() << "invalid component name: " << name;
        delete pListener;
        return;
    }
    if (IComponent* parent = data ? data->component(quint16(parentId)) : nullptr) {
        // Counts the children in the cache. A parent that is not in the cache is not stopped here.
        if (parent->childCount() >= MaxChildren) {
            LOG_ERROR() << "too many children under component: " << parent->toString();
            delete pListener;
            return;
        }
    }
    Schema* schema = data ? data->schema() : nullptr;
    Kit* kit = schema ? schema->kitById(kitId) : nullptr;
    if (!kit) {
        LOG_ERROR() << "can not find kit for kitId: " << kitId;
        delete pListener;
        return;
    }
    ComponentType* type = kit->type(compTypeId);
    if (!type) {
        LOG_ERROR() << "can not find component type for " << compTypeId << "in kit " << kitId;
        delete pListener;
        return;
    }
    QList<Value*> values = type->defaultConfigValues();
    if (values.contains(nullptr)) {
        // A config slot without a value class cannot be sent.
        LOG_ERROR() << "component type has a config slot without value:" << type->qualifiedName();
        qDeleteAll(values);
        delete pListener;
        return;
    }
    initConfigValues(configs, values);
    // The meta slot carries the component's position, so a type without it, or with one that is no
    // int, cannot be placed and is refused.
    Value* meta = nullptr;
    for (Value* value : values) {
        if (value->slot() && value->slot()->name() == QLatin1String("meta")) {
            meta = value;
            break;
        }
    }
    if (!meta || !meta->isInt()) {
        LOG_ERROR() << "failed to cast meta slot value to int";
        qDeleteAll(values);
        delete pListener;
        return;
    }
    // Set after the given configs were applied, so the position asked for wins over a meta value
    // that came with them.
    meta->setVariant(QVariant(qint32(SoxCommander::buildMeta(x, y))), false);
    IDatagramListener* own = new AddComponentListener(x, y, quint8(kitId), quint8(compTypeId), quint16(parentId),
                                                      name, data, values);
    getCommander()->addComp(quint16(parentId), quint8(kitId), quint8(compTypeId), name, values,
                            track(tr("new component %1 in %2").arg(name, pathOf(quint16(parentId))),
                                  combine(pListener, own)));
    // The values stay owned here, so neither the commander nor the listener may hold on to these
    // pointers once the calls above have returned.
    qDeleteAll(values);
    emit commandStarted();
    emit willNewComponentBeAdded(kitId, compTypeId);
}

void SedonaProxy::onAddComponent(int x, int y, int kitId, int compTypeId, int parentId, QString name)
{
    // A null QVariant makes initConfigValues return at once, so the new component gets the type's
    // default values.
    QVariant configs;
    onAddComponent(x, y, kitId, compTypeId, parentId, name, configs, nullptr);
}

void SedonaProxy::onDeleteComponent(QList<quint16> compIds)
{
    if (!hasConnection("onDeleteComponent"))
        return;
    ISedonaData* data = getData();
    QStringList texts;
    // This runs through all components before the first request goes out, while their parents can
    // still be looked up in the cache.
    for (quint16 id : compIds) {
        texts << QString::number(id);
        IComponent* component = data ? data->component(id) : nullptr;
        if (component && component->parentComponent())
            component->parentComponent()->releaseChildName(id);
    }
    LOG_INFO() << QStringLiteral("delete component ids: %1").arg(texts.join(QLatin1Char(',')));
    for (quint16 id : compIds) {
        // Marked before the request is sent, so that news of the removal is recognised by
        // isOwnDelete however soon it comes. The mark stays until forgetOwnDeletes takes it off.
        m_ownDeletes.insert(id);
        getCommander()->deleteComp(id, track(tr("delete of %1").arg(pathOf(id)), nullptr));
    }
    emit commandStarted();
}

void SedonaProxy::onDeleteLink(QPair<quint16, quint8> from, QPair<quint16, quint8> to, IDatagramListener* pListener)
{
    if (!hasConnection("onDeleteLink")) {
        delete pListener;
        return;
    }
    LOG_INFO() << QStringLiteral("delete link: %1:%2 => %3:%4")
        .arg(QString::number(from.first), QString::number(from.second), QString::number(to.first),
             QString::number(to.second));
    ISedonaData* data = getData();
    // Both ends have to be in the cache. This check also covers missing data, so data can be used
    // unchecked below.
    if (!data || !data->component(from.first)) {
        LOG_ERROR() << "invalid from component id: " << from.first;
        delete pListener;
        return;
    }
    if (!data->component(to.first)) {
        LOG_ERROR() << "invalid to component id: " << to.first;
        delete pListener;
        return;
    }
    getCommander()->deleteLink(from.first, from.second, to.first, to.second,
                               track(tr("removal of link %1 -> %2").arg(slotPath(data, from), slotPath(data, to)),
                                     combine(pListener, new LinkComponentListener(false, from, to, data))));
}

void SedonaProxy::onDeleteLink(QPair<quint16, quint8> from, QPair<quint16, quint8> to)
{
    onDeleteLink(from, to, nullptr);
}

void SedonaProxy::onLinkComponent(QPair<quint16, quint8> from, QPair<quint16, quint8> to,
                                  IDatagramListener* pListener)
{
    if (!hasConnection("onLinkComponent")) {
        delete pListener;
        return;
    }
    LOG_INFO() << QStringLiteral("link components: %1:%2 => %3:%4")
        .arg(QString::number(from.first), QString::number(from.second), QString::number(to.first),
             QString::number(to.second));
    getCommander()->addLink(from.first, from.second, to.first, to.second,
                            track(tr("link %1 -> %2").arg(slotPath(getData(), from), slotPath(getData(), to)),
                                  combine(pListener, new LinkComponentListener(true, from, to, getData()))));
}

void SedonaProxy::onLinkComponent(QPair<quint16, quint8> from, QPair<quint16, quint8> to)
{
    onLinkComponent(from, to, nullptr);
}

void SedonaProxy::onMoveComponent(QHash<quint16, QPoint> compPosData)
{
    if (!hasConnection("onMoveComponent"))
        return;
    QStringList texts;
    for (auto it = compPosData.constBegin(); it != compPosData.constEnd(); ++it)
        texts << QString::number(it.key());
    LOG_INFO() << "move component ids: " << texts.join(QLatin1Char(','));
    ISedonaData* data = getData();
    for (auto it = compPosData.constBegin(); it != compPosData.constEnd(); ++it) {
        IComponent* component = data ? data->component(it.key()) : nullptr;
        if (!component) {
            LOG_ERROR() << "can not move component because compId is invalid: " << it.key() << "skip it";
            continue;
        }
        // The slot is looked up by name in the component's type, since its number may differ from
        // one type to the next. Components that cannot be moved are skipped and the rest still go
        // out.
        Slot* slot = component->componentType() ? component->componentType()->lookupSlot(QStringLiteral("meta"))
                                                : nullptr;
        if (!slot) {
            LOG_ERROR() << "can not move component because meta slot is missing:" << it.key() << "skit it";
            continue;
        }
        Value* value = component->value(quint8(slot->id()));
        if (!value || !value->isInt())
            continue;
        // The write is made from a copy, so this method leaves the cached position as it is; the
        // new one travels with the MoveComponentListener. The copy is gone at the end of this
        // round, so writeComp must not keep the pointer.
        std::unique_ptr<Value> copy(value->clone());
        const quint32 meta = SoxCommander::buildMeta(it.value());
        copy->setVariant(QVariant(qint32(meta)), false);
        getCommander()->writeComp(it.key(), quint8(slot->id()), copy.get(),
                                  track(tr("position of %1").arg(pathOf(it.key())),
                                        new MoveComponentListener(it.key(), int(meta), data)));
    }
    emit commandStarted();
}

void SedonaProxy::onNameChanged(quint16 compId, QVariant name)
{
    if (!hasConnection("onNameChanged"))
        return;
    ISedonaData* data = getData();
    IComponent* component = data ? data->component(compId) : nullptr;
    if (!component)
        return;
    const QString newName = name.toString();
    if (!ComponentType::isValidName(newName, data->maxCompNameLen())) {
        LOG_ERROR() << "invalid component name: " << newName;
        return;
    }
    IComponent* parent = component->parentComponent();
    // The name is checked against the parent's children before anything is released or sent, so a
    // name in use leaves everything as it was. A component without a parent has no such check.
    if (parent && !parent->isChildNameAvailable(component, newName)) {
        LOG_ERROR() << "component name already in use: " << newName;
        return;
    }
    if (parent)
        parent->releaseChildName(compId);
    const QString oldPath = component->relativePath();
    // The old name is cut off the end of the path and the new one put there: "/play/ramp" has 10
    // characters and "ramp" 4, so the first 6, "/play/", are kept and "/play/ramp2" results. The
    // path itself moves only when RenameListener gets the reply.
    const QString newPath = oldPath.left(oldPath.size() - component->name().size()) + newName;
    getCommander()->renameComp(compId, newName,
                               track(tr("rename of %1 to %2").arg(oldPath, newName),
                                     new RenameListener(this, data, compId, oldPath, newPath)));
}

void SedonaProxy::onReorderComponent(quint16 compId, QList<quint16> kidIds)
{
    if (!hasConnection("onReorderComponent"))
        return;
    // An order without children says nothing, so no request is made for it.
    if (kidIds.isEmpty()) {
        LOG_WARN() << "kidIds list is empty, abort";
        return;
    }
    getCommander()->reorderComp(compId, kidIds);
}

void SedonaProxy::onInvokeAction(quint16 compId, quint8 slotId, QVariant value)
{
    if (!hasConnection("onInvokeAction"))
        return;
    ISedonaData* data = getData();
    IComponent* component = data ? data->component(compId) : nullptr;
    if (!component) {
        LOG_ERROR() << "invoking action failed because not find component for id: " << compId;
        return;
    }
    Slot* slot = component->slot(slotId);
    if (!slot) {
        LOG_ERROR() << "invoking action failed because not find slot for id: " << slotId;
        return;
    }
    // The application's save must not go out as a plain action, or it would pass by the holds and
    // the read of staged files in onSaveApp.
    if (component->isApp() && slot->name() == QLatin1String("save")) {
        // As every save: after the read of what is staged on the device.
        emit willActionInvoked(compId, slotId);
        onSaveApp(nullptr);
        return;
    }
    // An action without a parameter ("void") is sent without an argument.
    std::unique_ptr<Value> argument(slot->dataType() == QLatin1String("void") ? nullptr : slot->defaultValue(false));
    // A null value keeps the argument's default. Without a parameter there is no argument and a
    // value passed in is ignored.
    if (argument && !value.isNull())
        argument->setVariant(value, false);
    // Only the application component restarts the device; an action of the same name on another
    // component is sent like any other.
    const bool restart =
        component->isApp() && (slot->name() == QLatin1String("restart") || slot->name() == QLatin1String("reboot"));
    if (restart) {
        m_restartRequested = true;
        m_restartCommand = tr("%1 action").arg(slot->name());
    }
    // Emitted before the reply number is read below, so requests that a receiver sends in its
    // handler do not shift the number.
    emit willActionInvoked(compId, slotId);
    if (restart && getCommander()) {
        // This is the number the next request will get, so nothing else may be sent before
        // invokeAction. Otherwise close would wait for the acknowledgement of the wrong request.
        m_restartReply = getCommander()->nextReplyNum();
        LOG_INFO() << "asking" << toString() << "to restart:" << m_restartCommand << "as request" << m_restartReply;
    }
    getCommander()->invokeAction(compId, slotId, argument.get(),
                                 track(tr("action %1.%2").arg(pathOf(compId), slot->name()),
                                       new InvokedActionListener(compId, slotId, this)));
    if (restart)
        emit restartAsked(this);
}

void SedonaProxy::onInvokeAction(quint16 compId, quint8 slotId)
{
    onInvokeAction(compId, slotId, QVariant());
}

void SedonaProxy::onActionInvoked(quint16 compId, quint8 slotId)
{
    // Reads the member directly, so that an answer handled while the connection is going away is
    // still recognised. Only the save of the application has a follow-up; other actions are just
    // passed on as a signal.
    ISedonaData* data = m_data.data();
    IComponent* component = data ? data->component(compId) : nullptr;
    if (component && component->isApp()) {
        Slot* slot = component->slot(slotId);
        if (slot && slot->name() == QLatin1String("save")) {
            emit appSaved();
            readStagingAfterSave();
        }
    }
    emit actionInvoked(compId, slotId);
}

namespace {
struct SaveHold
{
    // Tells the holds apart and is only compared, never dereferenced, so it may be any address
    // that stays unique while the hold lasts.
    const void* holder;
    QString why;
};
QHash<QString, QList<SaveHold>>& saveHolds()
{
    // Shared by all proxies and kept by the device's host and port text, so a hold outlives the
    // proxy and also binds another one opened to the same device.
    static QHash<QString, QList<SaveHold>> holds;
    return holds;
}
} // namespace

void SedonaProxy::holdSaves(const QString& device, const void* holder, const QString& why)
{
    QList<SaveHold>& holds = saveHolds()[device];
    // A holder has one hold per device. Holding again only changes the reason and keeps its place
    // in the list, so saveHeldText still ranks it by when it was first set.
    for (SaveHold& hold : holds) {
        if (hold.holder == holder) {
            hold.why = why;
            return;
        }
    }
    holds << SaveHold{holder, why};
}

void SedonaProxy::releaseSaves(const QString& device, const void* holder)
{
    auto it = saveHolds().find(device);
    if (it == saveHolds().end())
        return;
    // Releasing twice, or without a hold, changes nothing. The device's entry goes with its last
    // hold, so the table does not grow with devices no longer held.
    it->removeIf([holder](const SaveHold& hold) { return hold.holder == holder; });
    if (it->isEmpty())
        saveHolds().erase(it);
}

QString SedonaProxy::saveHeldText(const void* except) const
{
    const QList<SaveHold> holds = saveHolds().value(toString());
    // The latest hold says why.
    for (auto it = holds.crbegin(); it != holds.crend(); ++it) {
        // The exception lets a holder save in spite of its own hold, as saveAppAsStagingStep does,
        // while a hold by someone else still stops it.
        if (it->holder != except)
            return tr("The application was not saved on device %1: %2.").arg(deviceLabel(), it->why);
    }
    return QString();
}

namespace {
SedonaProxy::StagingReader& stagingReader()
{
    // One reader serves the whole program. It is empty until setStagingReader is called, so each
    // use has to test it first; without one, saves are decided with no read.
    static SedonaProxy::StagingReader reader;
    return reader;
}
} // namespace

void SedonaProxy::setStagingReader(StagingReader reader) { stagingReader() = std::move(reader); }

void SedonaProxy::readStagingAfterSave()
{
    // The second argument tells the reader when it is called: true after a save was answered,
    // false before a save that waits for the read.
    if (m_connection && stagingReader())
        stagingReader()(this, true);
}

void SedonaProxy::onSaveApp(IDatagramListener* pListener, SaveDecided decided)
{
    // Every save of the application passes here: one the staging holds
    // back is not sent (the caller has said why, where the user asked).
    const DeferredSave save{pListener, std::move(decided)};
    const QString held = saveHeldText();
    if (!held.isEmpty()) {
        withholdSave(save, held);
        return;
    }
    // A read is already under way, so this save joins the queue and is decided with the others in
    // endSaveDeferral instead of starting a second read.
    if (!m_saveDeferrals.isEmpty()) {
        LOG_INFO() << "save of the application waits until what may hold it back is read";
        m_deferredSaves << save;
        return;
    }
    // Files staged since the last read (by hand, by another program) would
    // replace what the save writes at the device's next start, or a save
    // could leave it unable to start: they are read first, and the save
    // waits for that read.
    m_deferredSaves << save;
    // The size shows afterwards whether the save was dealt with during the reader's call. Starting
    // from an empty list it is 1: a reader that defers nothing leaves 1, and the save is decided
    // below; one that defers and ends within the call leaves 0, and endSaveDeferral has decided it
    // already.
    const qsizetype waiting = m_deferredSaves.size();
    if (m_connection && stagingReader())
        stagingReader()(this, false);
    if (!m_saveDeferrals.isEmpty()) {
        LOG_INFO() << "save of the application waits until the files staged on the device are read";
        tellAboutEdit(tr("The save of the application on device %1 waits while the program reads whether files are "
                         "staged on it.")
                          .arg(deviceLabel()));
        m_waitNoticeShown = true;
        return;
    }
    // Nothing to read (or read already): decided now.
    if (m_deferredSaves.size() == waiting) {
        m_deferredSaves.removeLast();
        decideSave(save);
    }
}

void SedonaProxy::onSaveApp(IDatagramListener* pListener) { onSaveApp(pListener, {}); }

void SedonaProxy::withholdSave(const DeferredSave& save, const QString& why)
{
    LOG_WARN() << "save of the application not sent:" << why;
    // The listener gets no call, since no request was made; the reason reaches the caller through
    // decided, where the text must not be empty because an empty one means that the save was not
    // withheld.
    delete save.listener;
    if (save.decided)
        save.decided(why);
}

void SedonaProxy::decideSave(const DeferredSave& save)
{
    // Asked again although onSaveApp did so, because the read in between may have found a reason
    // to hold the saves.
    const QString held = saveHeldText();
    if (!held.isEmpty()) {
        withholdSave(save, held);
        return;
    }
    if (!hasConnection("onSaveApp")) {
        withholdSave(save, tr("The application was not saved on device %1: the connection is closed, nothing was "
                              "sent.")
                               .arg(deviceLabel()));
        return;
    }
    sendSave(save.listener);
    if (save.decided)
        save.decided(QString());
}

void SedonaProxy::dropWaitingSaves(bool timedOut)
{
    // Whoever waits for them hears it before the session's end is told.
    if (std::exchange(m_waitNoticeShown, false))
        emit editNotice(QString(), 0);
    // Nothing answers the saves sent now.
    ++m_saveWaitRound;
    // Set to zero together with the new round, so that the answered callbacks of saves from the
    // lost session neither count down nor clear a later notice.
    if (std::exchange(m_savesUnanswered, 0) > 0)
        emit editNotice(QString(), 0);
    // The list is emptied before the callbacks run, so a callback that asks for another save adds
    // to a fresh list and not to the one being walked.
    const QList<DeferredSave> waiting = std::exchange(m_deferredSaves, {});
    const QString why = timedOut
        ? tr("The application was not saved on device %1: the device did not answer while the program read whether "
             "files are staged on it, so the save was not sent.")
        : tr("The application was not saved on device %1: the connection closed while the program read whether "
             "files are staged on it, so the save was not sent.");
    for (const DeferredSave& save : waiting)
        withholdSave(save, why.arg(deviceLabel()));
}

void SedonaProxy::deferSaves(const void* holder)
{
    // A holder is listed once however often it defers, so a single endSaveDeferral releases it.
    if (!m_saveDeferrals.contains(holder))
        m_saveDeferrals << holder;
}

void SedonaProxy::endSaveDeferral(const void* holder, const QString& withheld)
{
    // Saves go on only when the last holder is done: with A and B listed, the end of A leaves B
    // and returns, and the end of B lets them go. A holder that is not listed changes nothing, so
    // a late or repeated end does no harm.
    if (!m_saveDeferrals.removeAll(holder) || !m_saveDeferrals.isEmpty())
        return;
    if (std::exchange(m_waitNoticeShown, false))
        emit editNotice(QString(), 0);
    // Asked for before the read ended: they go (or not) by what it found,
    // with no read of their own.
    const QList<DeferredSave> waiting = std::exchange(m_deferredSaves, {});
    for (const DeferredSave& save : waiting) {
        if (!withheld.isEmpty())
            withholdSave(save, withheld);
        else
            decideSave(save);
    }
}

bool SedonaProxy::saveAppAsStagingStep(const void* holder, IDatagramListener* pListener)
{
    // This way neither waits for deferrals nor starts a read, as it is itself a step of the
    // staging work. The listener is taken over in either case, and false means that it was deleted
    // and nothing was sent.
    const QString held = saveHeldText(holder);
    if (!held.isEmpty()) {
        LOG_WARN() << "save of the application not sent:" << held;
        delete pListener;
        return false;
    }
    sendSave(pListener);
    return true;
}

void SedonaProxy::sendSave(IDatagramListener* pListener)
{
    if (!hasConnection("onSaveApp")) {
        delete pListener;
        return;
    }
    ISedonaData* data = getData();
    SoxCommander* commander = getCommander();
    IComponent* app = data ? data->appComponent() : nullptr;
    Slot* save = app ? app->lookupSlot(QStringLiteral("save")) : nullptr;
    // The listener is deleted without a call if the application has no save slot or the slot is no
    // action.
    if (!commander || !save || !(save->manifest() && (save->manifest()->flags() & ActionFlag))) {
        delete pListener;
        return;
    }
    // The status line says that the save waits for the device's answer
    // until it came (or the request ended without one).
    const QPointer<SedonaProxy> self(this);
    // A save sent in round 4 whose session ends finds round 5 when its listener is deleted and
    // does nothing; otherwise it would count off a save sent in round 5.
    const quint64 round = m_saveWaitRound;
    const auto answered = [self, round] {
        if (!self || self->m_saveWaitRound != round || self->m_savesUnanswered == 0)
            return;
        // The notice is shared by all saves under way: with two of them the first answer leaves 1
        // and the notice stays, the second leaves 0 and clears it.
        if (--self->m_savesUnanswered == 0)
            emit self->editNotice(QString(), 0);
    };
    // Counted before the request is handed over, so that a request ending at once finds itself
    // counted. Only the first of several saves shows the notice.
    if (m_savesUnanswered++ == 0)
        emit editNotice(tr("The application is being saved on device %1: waiting for its answer ...").arg(deviceLabel()),
                        0);
    commander->invokeAction(app->id(), quint8(save->id()), nullptr,
                            track(tr("save of the application"),
                                  new SaveListener(pListener,
                                                   new InvokedActionListener(app->id(), quint8(save->id()), this),
                                                   answered)));
}

SedonaProxy::SaveDecided SedonaProxy::whenWithheld(QObject* context, std::function<void(const QString&)> then)
{
    // The result fits the decided argument of onSaveApp and stays silent for a save that was not
    // withheld. The call is queued, so then runs after the save's handling has returned, and the
    // context is checked both when queueing and when running, as it may be deleted in between.
    return [guard = QPointer<QObject>(context), then = std::move(then)](const QString& withheld) {
        if (withheld.isEmpty() || !guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, then, withheld] {
                if (guard)
                    then(withheld);
            },
            Qt::QueuedConnection);
    };
}

void SedonaProxy::onSaveApp()
{
    onSaveApp(nullptr);
}

void SedonaProxy::restartApp(const QString& command)
{
    if (!hasConnection("restartApp"))
        return;
    ISedonaData* data = getData();
    IComponent* app = data ? data->appComponent() : nullptr;
    Slot* restart = app ? app->lookupSlot(QStringLiteral("restart")) : nullptr;
    // Everything is checked before the restart is noted, so a device without a restart action
    // leaves no request marked that was never sent.
    if (!restart || !(restart->manifest() && (restart->manifest()->flags() & ActionFlag)))
        return;
    m_restartRequested = true;
    m_restartCommand = command.isEmpty() ? tr("restart action") : command;
    // Read directly before the request is sent, as in onInvokeAction, because close waits for
    // exactly this number.
    m_restartReply = getCommander()->nextReplyNum();
    // Sent without a tracker or listener, so this restart is not among the edits that
    // notAppliedText lists as unanswered; m_restartReply alone follows it.
    getCommander()->invokeAction(app->id(), quint8(restart->id()), app->value(quint8(restart->id())), nullptr);
    emit restartAsked(this);
}
