#pragma once

// The controller-side backup operations: each job sends the ghost scripts to
// the controller's "ghost_scripts" folder, then asks the controller's web
// server to run one of them and judges its answer.

#include "controller_request.h"
#include "ftp_uploader.h"

#include <QNetworkReply>
#include <QPointer>
#include <QSslError>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

class QNetworkAccessManager;

class RemoteOperation : public FtpUploader
{
    Q_OBJECT
public:
    using FtpUploader::FtpUploader;

    void preparePayloads(const QString& hostPath) override;
    void doPostDeployment() override;
    void cleanupOutDatedFiles(const QString&, EntryChildrenInfo) override {}
    void updateLastDeployed() override {}
    int totalSteps() override;
    int finishedSteps() override { return -1; }
    void start() override;
    void onWorkDone(const QString& error) override;

    int retryCount() const { return m_retryCount; }
    // How long a job waits for the controller's answer to its request
    // (ms); 0 restores each operation's own bound. Tests shorten it.
    static void setAnswerTimeout(int milliseconds);
    int answerTimeout() const;
    bool hasShownError() const override { return m_errorShown; }
    // The request of the job was written to the controller's web server:
    // from then on the controller may carry it out, answered or not.
    bool isRequestSent() const { return m_requestWritten; }
    QString failureReport(const QString& error) const override;

signals:
    // The controller answered a request whose job had ended (cancelled or
    // not answered in time) after the request was sent; the report says
    // whether the controller carried it out. `title` names the operation.
    void sentRequestAnswered(QString title, QString report);

public slots:
    void replyFinished(QNetworkReply* reply);
    void onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

protected:
    virtual QString scriptPath() const = 0;
    virtual QueryItems query() const = 0;
    virtual bool includesDatabaseScript() const { return false; }
    // Repeating is safe for reading operations only, after any failure;
    // others repeat only when no answer came at all.
    virtual bool repeatsAfterHttpError() const { return false; }
    // What the request does, for the message of a failed one ("Listing the
    // backups").
    virtual QString stepName() const = 0;
    // The request in words, for the reports ("The request to delete backups 'a, b'").
    virtual QString requestText() const = 0;
    // The operation as the titles of its messages name it ("Delete").
    virtual QString title() const = 0;
    // Whether the controller's copy changes by the request (all but reading).
    virtual bool changesController() const { return true; }
    // Seconds the job waits for the answer to its request.
    virtual int answerSeconds() const { return 30; }
    virtual void judge(const QByteArray& body) = 0;
    // The answer to a request whose job had ended: true when the controller
    // carried it out; else `why` says why not.
    virtual bool judgeLateAnswer(const QByteArray& body, QString* why);
    // Added to the report of a late answer.
    virtual QString lateAnswerNote(bool carriedOut) const
    {
        Q_UNUSED(carriedOut);
        return QString();
    }
    virtual void onGiveUp() {}

    void succeed();
    void fail(const QString& error, const QString& title, const QString& text);
    void sendRequest();
    QString hostName() const;

    // Subclass signals of success and failure.
    virtual void emitDone() = 0;
    virtual void emitError(const QString& error) = 0;

    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_pending;
    std::unique_ptr<QTemporaryDir> m_tokenDir;
    QByteArray m_token;
    int m_retryCount = 0;
    bool m_sent = false;
    bool m_errorShown = false;
    bool m_requestWritten = false;
    // Bounds the job's wait for the answer to its request.
    QTimer* m_answerTimer = nullptr;

private:
    void onAnswerTimeout();
    void keepForLateAnswer(QNetworkReply* reply) const;
    void reportLateAnswer(QNetworkReply* reply);
    // Sends a fresh token with the scripts' upload, then the request again.
    bool renewToken();

    // The job's request was refused for its token once and sent again with
    // a fresh one.
    bool m_tokenRenewed = false;
};

class RemoteBackup : public RemoteOperation
{
    Q_OBJECT
public:
    using RemoteOperation::RemoteOperation;
    void setName(const QString& name) { m_name = name; }
    void setBackupHistoryDB(bool on) { m_backupHistoryDB = on; }
    void setType(const QString& type) { m_type = type; }
    QString workLabel() override;

signals:
    void remoteBackupDone();
    void remoteBackupError(QString error);

protected:
    QString scriptPath() const override { return QStringLiteral("/ghost_scripts/remote_backup_controller.php"); }
    QString title() const override { return tr("Backup"); }
    // The controller copies the whole application.
    int answerSeconds() const override { return 120; }
    QString stepName() const override { return QStringLiteral("Backup '%1'").arg(m_name); }
    QString requestText() const override
    {
        return tr("The request to back up the running application as '%1'").arg(m_name);
    }
    QueryItems query() const override;
    void judge(const QByteArray& body) override;
    void emitDone() override { emit remoteBackupDone(); }
    void emitError(const QString& error) override { emit remoteBackupError(error); }

private:
    QString m_name;
    QString m_type = QStringLiteral("sdcard");
    bool m_backupHistoryDB = false;
};

class RemoteList : public RemoteOperation
{
    Q_OBJECT
public:
    using RemoteOperation::RemoteOperation;
    QString workLabel() override;

signals:
    void remoteListDone();
    void remoteListError(QString error);
    void remoteListReply(QByteArray reply);

protected:
    QString scriptPath() const override { return QStringLiteral("/ghost_scripts/remote_list_controller.php"); }
    QString title() const override { return tr("Backup List"); }
    bool changesController() const override { return false; }
    QString stepName() const override { return QStringLiteral("Listing the backups"); }
    QString requestText() const override { return tr("The request to list the backups"); }
    QueryItems query() const override { return QueryItems(); }
    bool repeatsAfterHttpError() const override { return true; }
    void judge(const QByteArray& body) override;
    void emitDone() override { emit remoteListDone(); }
    void emitError(const QString& error) override { emit remoteListError(error); }
};

class RemoteRename : public RemoteOperation
{
    Q_OBJECT
public:
    using RemoteOperation::RemoteOperation;
    void setNames(const QString& oldName, const QString& newName, const QString& type)
    {
        m_oldName = oldName;
        m_newName = newName;
        m_type = type;
    }
    QString workLabel() override;

signals:
    void remoteRenameDone();
    void remoteRenameError(QString error);

protected:
    QString scriptPath() const override { return QStringLiteral("/ghost_scripts/remote_rename_controller.php"); }
    QString title() const override { return tr("Rename"); }
    QString stepName() const override
    {
        return QStringLiteral("Renaming backup '%1' to '%2'").arg(m_oldName, m_newName);
    }
    QString requestText() const override
    {
        return tr("The request to rename backup '%1' to '%2'").arg(m_oldName, m_newName);
    }
    QueryItems query() const override;
    void judge(const QByteArray& body) override;
    void emitDone() override { emit remoteRenameDone(); }
    void emitError(const QString& error) override { emit remoteRenameError(error); }

private:
    QString m_oldName;
    QString m_newName;
    QString m_type;
};

class RemoteDelete : public RemoteOperation
{
    Q_OBJECT
public:
    using RemoteOperation::RemoteOperation;
    void setBackups(const QStringList& names, const QStringList& storageTypes)
    {
        m_names = names;
        m_storageTypes = storageTypes;
    }
    QString workLabel() override;

signals:
    void remoteDeleteDone();
    void remoteDeleteError(QString error);

protected:
    QString scriptPath() const override { return QStringLiteral("/ghost_scripts/remote_delete_controller.php"); }
    QString title() const override { return tr("Delete"); }
    QString stepName() const override
    {
        return QStringLiteral("Deleting backups '%1'").arg(m_names.join(QStringLiteral(", ")));
    }
    QString requestText() const override
    {
        return tr("The request to delete backups '%1'").arg(m_names.join(QStringLiteral(", ")));
    }
    QueryItems query() const override;
    void judge(const QByteArray& body) override;
    void emitDone() override { emit remoteDeleteDone(); }
    void emitError(const QString& error) override { emit remoteDeleteError(error); }

private:
    QStringList m_names;
    QStringList m_storageTypes;
};

class RemoteRestore : public RemoteOperation
{
    Q_OBJECT
public:
    using RemoteOperation::RemoteOperation;
    void setName(const QString& name) { m_name = name; }
    void setWithHistoryDB(bool on) { m_withHistoryDB = on; }
    void setType(const QString& type) { m_type = type; }
    void resetConfirmation();
    QString workLabel() override;
    QString failureReport(const QString& error) const override;

signals:
    void remoteRestoreDone();
    void remoteRestoreError(QString error);

protected:
    QString scriptPath() const override { return QStringLiteral("/ghost_scripts/remote_restore_controller.php"); }
    QString title() const override { return tr("Restore"); }
    // The controller copies the whole backup back.
    int answerSeconds() const override { return 120; }
    bool judgeLateAnswer(const QByteArray& body, QString* why) override;
    QString lateAnswerNote(bool carriedOut) const override;
    QString stepName() const override { return QStringLiteral("Restoring backup '%1'").arg(m_name); }
    QString requestText() const override { return tr("The request to restore backup '%1'").arg(m_name); }
    QueryItems query() const override;
    bool includesDatabaseScript() const override { return true; }
    void judge(const QByteArray& body) override;
    void onGiveUp() override;
    void emitDone() override { emit remoteRestoreDone(); }
    void emitError(const QString& error) override { emit remoteRestoreError(error); }

private:
    // Asks the controller to drop the restore that waits for a confirmation.
    void sendClearingRequest();

    QString m_name;
    bool m_withHistoryDB = true;
    QString m_type;
    bool m_confirm = false;
    bool m_clear = false;
};

// Answer handling of a remote script run without a job of its own.
class RemoteExec : public RemoteOperation
{
    Q_OBJECT
public:
    using RemoteOperation::RemoteOperation;
    void setScript(const QString& path, const QueryItems& query)
    {
        m_script = path;
        m_query = query;
    }
    QString workLabel() override { return tr("Start to run remote script ..."); }

signals:
    void remoteExecDone();
    void remoteExecReply(QByteArray resp);
    void remoteExecError(QString error);

protected:
    QString scriptPath() const override { return m_script; }
    QString title() const override { return tr("Remote Script"); }
    QString stepName() const override { return QStringLiteral("Running the controller script %1").arg(m_script); }
    QString requestText() const override { return tr("The request to run the controller script %1").arg(m_script); }
    QueryItems query() const override { return m_query; }
    void judge(const QByteArray& body) override;
    void emitDone() override { emit remoteExecDone(); }
    void emitError(const QString& error) override { emit remoteExecError(error); }

private:
    QString m_script;
    QueryItems m_query;
};
