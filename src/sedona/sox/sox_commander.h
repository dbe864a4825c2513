#pragma once

#include "isox_commander.h"

#include <QByteArray>
#include <QList>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <map>

class DaspSession;
class FileTransfer;
class IComponent;
class IDatagramListener;
class ISedonaData;
class QTimer;
class Value;

// The SOX client of one open controller: frames every request with its
// command letter and reply number, posts it through the DASP session with its
// reply listener, decodes every payload the controller sends, runs the
// version sequence up to the schema and the first read of the application,
// and keeps the file transfers (one open at a time, the others queued).
class SoxCommander : public ISoxCommander
{
    Q_OBJECT

public:
    SoxCommander(DaspSession* session, QObject* parent = nullptr);
    ~SoxCommander() override;

    // The two-byte head of a request; takes the next reply number (0..254).
    QByteArray prepareRequest(char cmd);
    // Registers the listener (may be null; the registry owns it) and posts the
    // payload. A sensitive request (one that carries a password value) never
    // has its bytes written to the log.
    void postRequest(const QByteArray& payload, IDatagramListener* listener, bool sensitive = false);

    void addComp(quint16 parentId, quint8 kitId, quint8 compTypeId, const QString& name,
                 const QList<Value*>& values, IDatagramListener* listener);
    void deleteComp(quint16 compId, IDatagramListener* listener = nullptr);
    void addLink(quint16 fromCompId, quint8 fromSlotId, quint16 toCompId, quint8 toSlotId,
                 IDatagramListener* listener);
    void deleteLink(quint16 fromCompId, quint8 fromSlotId, quint16 toCompId, quint8 toSlotId,
                    IDatagramListener* listener);
    void readComp(quint16 compId, char what, IDatagramListener* listener) override;
    void readProp(quint16 compId, quint8 propId) override;
    void invokeAction(quint16 compId, quint8 slotId, Value* argument, IDatagramListener* listener);
    void writeComp(quint16 compId, quint8 slotId, Value* value, IDatagramListener* listener);
    void renameComp(quint16 compId, const QString& name, IDatagramListener* listener = nullptr);
    void reorderComp(quint16 compId, const QList<quint16>& kidIds);
    void subscribe(const QList<IComponent*>& components, quint8 whatMask) override;
    void unsubscribe(const QList<IComponent*>& components, quint8 whatMask) override;
    void askAgain(const QList<quint16>& ids, quint8 whatMask) override;
    void subscribeAllTreeEvent();
    // Ends every subscription this session holds on the controller (each
    // component mask and the whole-tree events): one unsubscribe request per
    // mask, then the whole-tree one. Returns their reply numbers. No
    // subscription goes out afterwards (the session is closing). A
    // controller may keep a session's subscriptions past its close and send
    // their events to the next session in that slot.
    QList<quint8> releaseSubscriptions();
    void fileChunk(quint16 chunkNum, quint16 chunkSize, const QByteArray& bytes, IDatagramListener* listener);
    void fileRename(const QString& from, const QString& to, IDatagramListener* listener);
    void xVersion();
    void xVersionMore(quint8 startIndex);

    static QString maskToString(quint8 mask);

    IFileTransfer* createFileTransfer(const QString& localFilePath, const QString& remoteFilePath) override;
    FileTransfer* newFileTransfer(const QString& localFilePath, const QString& remoteFilePath);
    void fileOpen(FileTransfer* transfer);
    bool fileClose(FileTransfer* transfer);
    // Whether a request posted now leaves at once: the session's send
    // window has room and nothing waits before it.
    bool sendsAtOnce() const;
    void RestartFileTransferTimer();
    void StopFileTransferTimer();

    DaspSession* session() const;
    // The DASP ideal message size of the session, 512 when it is gone.
    quint16 idealMax() const;
    FileTransfer* currentTransfer() const { return m_currentTransfer; }
    int queuedTransferCount() const { return int(m_transferQueue.size()); }
    quint8 nextReplyNum() const { return m_nextReplyNum; }
    // The watchdog interval; tests shorten it.
    void setFileTransferTimeout(int ms);

signals:
    void appChanged();

private slots:
    void dispatchResponse(const QByteArray& payload);
    void onManifestDBReady();
    void onFileTransferTimeout();
    void onSessionAcknowledged(quint16 sessionId, quint8 replyNum);
    // Ends the current and every queued transfer as failed: nothing will answer them.
    void failAllTransfers();

private:
    ISedonaData* deviceData() const;
    void doSubscribe(const QList<IComponent*>& components, quint8 mask, bool subscribing);
    void postSubscribe(const QList<quint16>& ids, quint8 mask, bool subscribing);
    // Posts a subscribe or unsubscribe request once the controller has taken
    // every one posted before it that it crosses.
    void postInTurn(const QByteArray& payload);
    void sendSubscriptionsInTurn();
    void processLink(quint16 fromCompId, quint8 fromSlotId, quint16 toCompId, quint8 toSlotId, bool adding,
                     IDatagramListener* listener);
    bool handleVResponse(const QByteArray& payload);
    bool handleXResponse(const QByteArray& payload);
    void handleBadCmd(const QByteArray& payload);
    void buildSchemaAndReadApp(bool kitListFailed = false);
    void doFileOpen();
    void handleFileOpenResponse(const QByteArray& payload);
    void handleFileChunkResponse(const QByteArray& payload);
    void handleFileCloseResponse(const QByteArray& payload, bool failed = false);
    // The request changes the application: appChanged follows its accepting reply.
    void expectChange(const QByteArray& payload);

    QPointer<DaspSession> m_session;
    quint16 m_sessionId = 0;
    quint8 m_nextReplyNum = 0;
    QTimer* m_fileTransferTimer = nullptr;
    FileTransfer* m_currentTransfer = nullptr;
    QList<FileTransfer*> m_transferPool;
    QList<FileTransfer*> m_transferQueue;
    bool m_versionReceived = false;
    bool m_waitingForManifests = false;
    int m_closingTimeouts = 0;
    // Reply number of the current transfer's open request; -1 when none is open.
    int m_fileOpenReplyNum = -1;
    // Reply number of the current transfer's close request; -1 when none was sent.
    int m_fileCloseReplyNum = -1;
    // Reply numbers of the changes sent and not answered yet.
    QSet<quint8> m_changeReplyNums;
    // What this session asked the controller for: the ids per mask and
    // whether the whole-tree events were asked for.
    std::map<quint8, QSet<quint16>> m_subscribed;
    bool m_allTreeSubscribed = false;
    bool m_released = false;
    // Tree events the controller owes for subscriptions sent (it sends each
    // subscribed section once as an event): such an event is no news of a
    // change, even when it shows the tree as it was.
    QHash<quint16, int> m_treeEchoes;
    // Subscriptions sent and not answered yet, by reply number: the ids and
    // the mask. What the controller sends of such a section before its
    // answer (a reply to an earlier read, an event of an earlier
    // subscription) is older than the subscription and keeps nothing current.
    QHash<quint8, QPair<QList<quint16>, quint8>> m_subscribesUnanswered;
    // A controller carries out a request as it takes it, and a datagram it
    // lost comes again after later ones: an unsubscribe sent again after a
    // later subscribe of the same component would end that subscription. So
    // a subscribe or unsubscribe request that crosses one not acknowledged
    // yet (the other command, for a section of a component that both name)
    // waits until the controller acknowledges that one, or the session ends
    // once it gave up sending it. The waiting ones keep the order they were
    // made in among themselves.
    struct SubscriptionRequest
    {
        explicit SubscriptionRequest(const QByteArray& request);
        bool crosses(const SubscriptionRequest& other) const;
        QByteArray payload;
        bool subscribing = false;
        quint8 mask = 0;
        // Empty for the whole-tree events (mask 0xFF).
        QSet<quint16> ids;
    };
    QList<SubscriptionRequest> m_subscriptionsOut;
    QList<SubscriptionRequest> m_subscriptionsWaiting;
    bool awaitsSubscribeAnswer(quint16 compId, int section) const;
};
