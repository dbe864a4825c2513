#pragma once

#include "dasp_connection.h"
#include "dasp_session.h"
#include "component_loader.h"

#include <QDir>
#include <functional>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QVariant>

class IDatagramListener;
class ISedonaData;
class SedonaData;
class QTimer;
class SoxCommander;
class Value;

class SedonaProxy;

// Tells of every device whose application component has been read: a device
// opened, or opened again after it stopped answering.
class SedonaProxyHub : public QObject
{
    Q_OBJECT

public:
    static SedonaProxyHub* instance();

signals:
    void applicationRead(SedonaProxy* proxy);
};

// One connected controller: owns its DASP connection and session, its SOX
// commander and its device data, turns the session's states into device
// signals and carries every edit of the application to the controller.
class SedonaProxy : public QObject, public IDeviceDataSource
{
    Q_OBJECT

public:
    SedonaProxy(const QHostAddress& address, int port, const QString& name, QObject* parent = nullptr);
    ~SedonaProxy() override;

    bool start(const QString& user, const QString& password, const QDir& dataDir);
    // The user the session logs in as.
    QString userName() const { return m_userName; }
    // Releases the session's subscriptions on the controller, then closes
    // every DASP session and drops the connection: at once when nothing is
    // subscribed or the session is not ready, else once the controller
    // acknowledged the releases or after ReleaseWaitMs. A restart asked
    // before and not acknowledged yet is waited for as well: up to
    // RestartAckWaitMs once the controller took a release but not the
    // restart or when the release wait ends without its acknowledgement,
    // and for as long as the session lasts while the restart is still
    // queued here.
    void close();
    // True from close until the connection is dropped.
    bool isClosing() const { return m_closing; }
    // Deletes the proxy once its close has ended (at once when not closing).
    void deleteWhenClosed();
    static constexpr int ReleaseWaitMs = 3000;
    // How long a close waits for a restart the controller passed over:
    // longer than a resend takes, so that it is sent again before the
    // session ends.
    static constexpr int RestartAckWaitMs = 10000;
    SoxCommander* getCommander();
    virtual QString name() const;
    Q_INVOKABLE ISedonaData* getData() override;
    void loadSettings();
    QString toString() const;
    // How messages name the device: its name with host and port.
    QString deviceLabel() const;
    // What a session's time-out reason means, in words, with the reason.
    static QString timeoutInWords(const QString& reason);
    quint16 sessionId() const { return m_sessionId; }
    // The information of the time-out this session ended with, as given to
    // the error reporter, and the session's reason for it; empty before.
    QString timeoutReport() const { return m_timeoutReport; }
    QString timeoutReason() const { return m_timeoutReason; }
    // Adds a line of what else was not done to the time-out's information
    // while its box is still to come or on screen (the reporter's record
    // follows it); false once the box was closed.
    bool addToTimeoutReport(const QString& line);
    // The lines added so, in their order: a box that says the time-out in
    // place of the report says them too.
    QStringList timeoutReportAdditions() const { return m_timeoutAdditions; }
    DaspConnection* connection() const { return m_connection.data(); }

    // Whether this tool asked to delete the component (or one of its
    // ancestors); forgetOwnDeletes drops the requests once they were done.
    bool isOwnDelete(quint16 compId) const;
    void forgetOwnDeletes(const QList<quint16>& compIds);

    // The text followed by the edits sent to the controller that it has not
    // answered (in words), if any: they are named when the device stops
    // answering.
    QString notAppliedText(const QString& head) const;
    // A change under way that is not one request (a kit installation):
    // named like an unanswered edit until editAnswered(key).
    quint64 noteUnconfirmed(const QString& what)
    {
        m_unconfirmed.insert(++m_nextEdit, what);
        return m_nextEdit;
    }
    // Called by the tracking listener when an edit's answer came.
    void editAnswered(quint64 key);
    // Undo steps held back until the device answers the edits before them
    // (in words, one each): named, as not sent, when the device stops
    // answering.
    void setHeldEdits(const QStringList& texts) { m_heldEdits = texts; }
    // Whether the edit sent under this key has had no answer (also when its
    // request ended unanswered).
    bool isUnanswered(quint64 key) const { return m_unconfirmed.contains(key); }
    // The edits of these keys that have had no answer, in words, one a line.
    QString unansweredText(const QList<quint64>& keys) const;
    // Whether a write of the slot's value was sent and is not answered yet:
    // the value the cache shows is the one sent, not one the device gave.
    bool isWriteUnanswered(quint16 compId, quint8 slotId) const;
    // Says a sentence about an edit of the user's (it waits for the device,
    // it was sent late) in the log and through editNotice.
    void tellAboutEdit(const QString& text, int timeoutMs = 0);
    // Called by the tracking listener when the device answered an edit with
    // an error (no rights, a bad value): tells editRefused, from the event
    // loop.
    void editRefusedByDevice(quint64 key)
    {
        QMetaObject::invokeMethod(this, [this, key] { emit editRefused(key); }, Qt::QueuedConnection);
    }
    // The key of the latest edit sent (a write, rename, add, delete, link,
    // position, action or save), as editRefused names it; unchanged by an
    // edit that sent nothing.
    quint64 lastEditKey() const { return m_nextEdit; }

    // Called by InvokedActionListener when the controller ran an action.
    void onActionInvoked(quint16 compId, quint8 slotId);

    // Saves of the application held back from a device (as toString names
    // it): while a new application is staged on it, a save, which moves
    // app.sab over app.sab.bak, could leave it unable to start. Each holder
    // takes back its own hold; `why` is the reason saveHeldText gives.
    static void holdSaves(const QString& device, const void* holder, const QString& why);
    static void releaseSaves(const QString& device, const void* holder);
    // Why no save of the application is sent to this device now, in one
    // sentence; empty when one may be sent. The holds of `except` do not
    // count (the staging's own save).
    QString saveHeldText(const void* except = nullptr) const;
    // Saves of the application wait (are sent once the last holder ended
    // its wait, unless a hold stands then) while something is being read
    // that may hold them back, such as the files staged on the device.
    // Every save of the application: before it is sent, the files staged on
    // the device are read (see setStagingReader); it goes only when none are
    // there. decided, when given, is called once: with an empty text when the
    // save is sent, else with why it was not.
    using SaveDecided = std::function<void(const QString& withheld)>;
    void onSaveApp(IDatagramListener* pListener, SaveDecided decided);
    // A SaveDecided that hands a withheld save's reason to `then` from the
    // event loop (never inside the reply that decided it), while `context`
    // lives; a save that was sent calls nothing.
    static SaveDecided whenWithheld(QObject* context, std::function<void(const QString& withheld)> then);
    // withheld: the saves that waited are not sent, for this reason (the
    // read found files staged on the device).
    void deferSaves(const void* holder);
    void endSaveDeferral(const void* holder, const QString& withheld = QString());
    // Starts reading what is staged on a device before a save of its
    // application (the reader defers saves while it reads); false when it
    // started nothing. Without a reader saves go at once. Once the device
    // has answered a save, the files are read once more (afterSave): files
    // staged between the read and the save replace what it wrote at the
    // device's next start.
    using StagingReader = std::function<bool(SedonaProxy* proxy, bool afterSave)>;
    static void setStagingReader(StagingReader reader);
    // Whether a save of the application waits for what is being read.
    bool isSaveWaiting() const { return !m_deferredSaves.isEmpty(); }
    // The save that is a step of the staging held by `holder`: sent unless
    // another hold stands (then false, and the listener is deleted).
    bool saveAppAsStagingStep(const void* holder, IDatagramListener* pListener);

signals:
    void deviceOpened(SedonaProxy* pSedona);
    void deviceReady(SedonaProxy* pSedona);
    void deviceClosed(SedonaProxy* pSedona, QString reason);
    void deviceTimeout(SedonaProxy* pSedona);
    // The time-out report is made (see addToTimeoutReport).
    void timeoutReportMade(SedonaProxy* proxy);
    void deviceServerClosed(SedonaProxy* pSedona, QString reason);
    // The restart of the application (or a reboot) was sent to the device
    // (restartCommand names what asked for it): it is to end every session.
    void restartAsked(SedonaProxy* pSedona);
    void willActionInvoked(quint16 compId, quint8 slotId);
    void actionInvoked(quint16 compId, quint8 slotId);
    void appSaved();
    void commandStarted();
    void allCommandDone();
    void willNewComponentBeAdded(int kitId, int compTypeId);
    void componentPathChanged(QString oldPath, QString newPath);
    // onValueChanged was given a value the slot cannot hold: nothing was sent.
    void valueRefused(quint16 compId, quint8 slotId);
    // A close has ended: the connection is dropped.
    void closeFinished();
    // The device refused the edit sent under this key (lastEditKey).
    void editRefused(quint64 key);
    // The edit sent under this key was answered (from the event loop).
    void editSettled(quint64 key);
    // A write of the slot's value was sent or answered, or its wait ended:
    // views show whether the slot waits for the device (isWriteUnanswered).
    void writeWaitChanged(quint16 compId, quint8 slotId);
    // A sentence about an edit of the user's for the status bar; an empty
    // text takes the previous one away.
    void editNotice(const QString& text, int timeoutMs);

public slots:
    void onDeviceReady();
    void onAppComponentLoaded();
    virtual void onAddComponent(int x, int y, int kitId, int compTypeId, int parentId, QString name,
                                QVariant& configs, IDatagramListener* pListener = nullptr);
    void onAddComponent(int x, int y, int kitId, int compTypeId, int parentId, QString name);
    virtual void onDeleteComponent(QList<quint16> compIds);
    void onDeleteLink(QPair<quint16, quint8> from, QPair<quint16, quint8> to, IDatagramListener* pListener);
    void onDeleteLink(QPair<quint16, quint8> from, QPair<quint16, quint8> to);
    void onMoveComponent(QHash<quint16, QPoint> compPosData);
    virtual void onLinkComponent(QPair<quint16, quint8> from, QPair<quint16, quint8> to, IDatagramListener* pListener);
    void onLinkComponent(QPair<quint16, quint8> from, QPair<quint16, quint8> to);
    void onReorderComponent(quint16 compId, QList<quint16> kidIds);
    // Every save of the application (see the form with SaveDecided).
    void onSaveApp(IDatagramListener* pListener);
    void onSaveApp();
    virtual void onInvokeAction(quint16 compId, quint8 slotId, QVariant value);
    void onInvokeAction(quint16 compId, quint8 slotId);
    virtual void onNameChanged(quint16 compId, QVariant name);
    virtual void onValueChanged(quint16 compId, quint8 slotId, QVariant value, bool applyOffset);
    void onValueChanged(quint16 compId, quint8 slotId, QVariant value);
    // `command` names what the user did that restarts it (Restore, Apply,
    // Upload App), for the words said to the device's other sessions.
    void restartApp(const QString& command = QString());

public:
    // Whether this tool asked the controller to restart its application (or
    // to reboot): the controller then ends the session, and the tool opens
    // it again.
    bool restartRequested() const { return m_restartRequested; }
    // What asked for that restart: the user's command, or the action.
    QString restartCommand() const { return m_restartCommand; }

protected slots:
    void handleSessionStateChanged(CommunicationSessionState state, QString reason);
    void onSessionIdChanged(quint16 oldId, quint16 newId);

private:
    bool hasConnection(const char* method) const;
    void dropConnection();
    IDatagramListener* combine(IDatagramListener* callerListener, IDatagramListener* own) const;
    void sendSave(IDatagramListener* pListener);
    // Wraps a request's listener so that the edit counts as unconfirmed
    // until the controller answered it.
    IDatagramListener* track(const QString& what, IDatagramListener* listener);
    QString pathOf(quint16 compId) const;
    // Shows the value the device last gave again in every slot whose write
    // went unanswered, unless news from the device replaced it meanwhile.
    void revertUnconfirmedValues();
    static void initConfigValues(const QVariant& configs, const QList<Value*>& values);

    QHostAddress m_address;
    int m_port;
    QString m_name;
    QString m_userName;
    QPointer<DaspConnection> m_connection;
    quint16 m_sessionId = 0;
    QPointer<SoxCommander> m_commander;
    QPointer<SedonaData> m_data;
    bool m_closing = false;
    QString m_timeoutReport;
    QString m_timeoutReason;
    QStringList m_timeoutAdditions;
    bool m_deleteWhenClosed = false;
    // Whether the log said that the connection is closed since it was last
    // seen open: every widget of a page asks after a drop.
    mutable bool m_closedSaid = false;
    // Reply numbers of the releases not acknowledged yet.
    QSet<quint8> m_pendingReleases;
    QTimer* m_closeWait = nullptr;
    // Components this tool asked the controller to delete.
    QSet<quint16> m_ownDeletes;
    // The edits not answered yet, also those whose request ended unanswered.
    QMap<quint64, QString> m_unconfirmed;
    // Of those, the value writes: the slot, the value read before and the
    // one sent, in their text forms.
    struct ValueWrite
    {
        quint16 compId;
        quint8 slotId;
        QString before;
        QString sent;
    };
    QMap<quint64, ValueWrite> m_unconfirmedValues;
    quint64 m_nextEdit = 0;
    QStringList m_heldEdits;
    QList<const void*> m_saveDeferrals;
    // Saves asked for while deferred, each with its listener (or none) and
    // whom to tell whether it was sent.
    struct DeferredSave
    {
        IDatagramListener* listener;
        std::function<void(const QString&)> decided;
    };
    QList<DeferredSave> m_deferredSaves;
    void withholdSave(const DeferredSave& save, const QString& why);
    void decideSave(const DeferredSave& save);
    // A save was answered: what is staged on the device is read once more.
    void readStagingAfterSave();
    // The session ended while saves waited for a read: none is sent.
    void dropWaitingSaves(bool timedOut);
    bool m_waitNoticeShown = false;
    // Saves sent and not answered yet (the status line says they wait);
    // a new round once the session ended.
    int m_savesUnanswered = 0;
    quint64 m_saveWaitRound = 0;
    bool m_restartRequested = false;
    QString m_restartCommand;
    // The request number of a restart the controller has not acknowledged
    // yet, or -1.
    int m_restartReply = -1;
};
