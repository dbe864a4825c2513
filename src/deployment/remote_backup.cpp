/*
 * Runs one maintenance action on a controller (backup, list, rename, delete, restore or script
 * execution) by uploading PHP scripts with a fresh token and then requesting one of them over
 * HTTP. The shared base class queues the uploads, sends the request once they are in place, and
 * handles timeouts, retries and cancellation; each subclass supplies the query and judges the
 * answer's body. m_pending is the reply the current job waits for, and a reply that is no longer
 * m_pending cannot end the job. Replies that outlive their job carry its description as
 * properties, so their answers can still be reported. A restore may take a second request, once
 * the user has confirmed it.
 */
#include "remote_backup.h"

#include "app_paths.h"
#include "asking.h"
#include "ftp_deployer.h"
#include "logger.h"
#include "settings.h"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>

namespace {

// Blocks in a nested event loop until the user closes the box, so the job's end has to be
// signalled before this is called.
void showWarning(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    // Controller answers are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// A reply whose job ended after its request was written: its answer, if one
// comes, is reported on its own.
const char* const UnansweredProperty = "zelUnanswered";
// Written on a reply by keepForLateAnswer() and read back by reportLateAnswer(), when the worker's
// own members may already describe another job.
const char* const RequestTextProperty = "zelRequestText";
const char* const HostProperty = "zelHost";
// Marks the request that tells the controller to drop a restore; replyFinished() logs its answer
// and does nothing else with it.
const char* const ClearRequestProperty = "zelClearRequest";
// How long the answer to such a request is still listened for.
const int LateAnswerWatchMs = 10 * 60 * 1000;

// "<code> - <text>" anywhere in a restore answer.
QRegularExpressionMatch restoreAnswerCode(const QString& body)
{
    // The dot also matches line breaks, so the second capture keeps a message of several lines
    // whole. "Error 1001 - Account reset" gives "1001" and "Account reset".
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\s*-\\s*(.*)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(body);
}

// One value shared by all operations, since it lives in a function-local static. Zero means that
// no override is set.
int& answerTimeoutOverride()
{
    static int milliseconds = 0;
    return milliseconds;
}

} // namespace

// Applies to every operation, not to one object. Zero or a negative value brings back each
// operation's own bound.
void RemoteOperation::setAnswerTimeout(int milliseconds)
{
    answerTimeoutOverride() = milliseconds;
}

// In milliseconds. Without an override, an operation whose answerSeconds() is 30 waits 30000 ms;
// with an override of 500 it waits 500 ms.
int RemoteOperation::answerTimeout() const
{
    return answerTimeoutOverride() > 0 ? answerTimeoutOverride() : answerSeconds() * 1000;
}

QString RemoteOperation::hostName() const
{
    return hostSetting(m_hostPath, QStringLiteral("host")).toString();
}

// Clears what the previous job left, because the same object can run several jobs, then queues the
// scripts and the token for one remote folder. A flag left over here would block the request or
// misreport whether it was sent.
void RemoteOperation::preparePayloads(const QString&)
{
    m_retryCount = 0;
    m_tokenRenewed = false;
    // This flag hides the base class's member of the same name, which holds the uploaded files;
    // failureReport() has to qualify that one to reach it.
    m_sent = false;
    m_errorShown = false;
    m_requestWritten = false;
    m_lastDeployed = QDateTime();
    const QString remote = FtpWorkBase::webRootPath() + QStringLiteral("/ghost_scripts");
    const QDir app = appDir();
    QStringList paths{QStringLiteral("grweb/public/app/config.php"), QStringLiteral("grweb/public/app/device_config_file.php"),
                      QStringLiteral("grweb/public/app/lang.php"), QStringLiteral("grweb/public/app/utils.php"),
                      QStringLiteral("grweb/public/app/backup_restore.php")};
    if (includesDatabaseScript())
        paths << QStringLiteral("grweb/public/app/db.php");
    paths << QStringLiteral("grweb/ghost_scripts");
    for (const QString& path : paths)
        buildFileUploadCmds(app.filePath(path), remote);
    // With nothing queued, start() finds the payload empty and goes straight to the request.
    if (m_payload.isEmpty())
        return;
    // The folder is kept as a member because token.php must still exist when the upload reads it,
    // and renewToken() writes a new token into it later. Replacing the pointer deletes the
    // previous job's folder.
    m_tokenDir = std::make_unique<QTemporaryDir>();
    m_token = writeGhostToken(m_tokenDir->path());
    buildFileUploadCmds(QDir(m_tokenDir->path()).filePath(QStringLiteral("token.php")), remote);
}

int RemoteOperation::totalSteps()
{
    return -1;
}

// An empty payload needs no FTP session, so the request is sent at once; otherwise the base class
// uploads first.
void RemoteOperation::start()
{
    if (m_payload.isEmpty()) {
        doPostDeployment();
        return;
    }
    FtpUploader::start();
}

// Lets the request out once per upload round, however often it is called. renewToken() clears the
// flag so that the round with the new token can send again.
void RemoteOperation::doPostDeployment()
{
    if (m_sent)
        return;
    m_sent = true;
    sendRequest();
}

// Used for the first request, for retries, for a confirmed restore and for clearing one. The URL
// is built from query() on each call, so flags changed beforehand take effect and flags changed
// afterwards do not.
void RemoteOperation::sendRequest()
{
    // The manager is created on first use and kept, so its signals are connected once; connecting
    // them per request would handle each reply several times.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        connect(m_manager, &QNetworkAccessManager::finished, this, &RemoteOperation::replyFinished);
        connect(m_manager, &QNetworkAccessManager::sslErrors, this, &RemoteOperation::onSslErrors);
    }
    const QUrl url = controllerUrl(m_hostPath, scriptPath(), query());
    LOG_INFO() << "url: " << url.toString();
    QNetworkRequest request(url);
    if (url.scheme() == QLatin1String("https")) {
        // Peer verification is set explicitly so that it does not depend on the application-wide
        // default configuration. Certificate errors arrive in onSslErrors().
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    // The job waits for the answer as long as the operation's bound; after
    // that the reply is only listened to for a late answer.
    request.setTransferTimeout(LateAnswerWatchMs);
    // Must be the token last written to token.php, because the scripts answer 403 to a different
    // one.
    request.setRawHeader(GhostTokenHeader, m_token);
    QNetworkReply* reply = m_manager->get(request);
    m_pending = reply;
    // The property belongs to this reply, while m_requestWritten belongs to the job. The
    // comparison with m_pending keeps a clearing request, or a reply already given up, from
    // marking the job as sent.
    connect(reply, &QNetworkReply::requestSent, this, [this, reply] {
        reply->setProperty(RequestWrittenProperty, true);
        if (reply == m_pending)
            m_requestWritten = true;
    });
    if (!m_answerTimer) {
        m_answerTimer = new QTimer(this);
        m_answerTimer->setSingleShot(true);
        connect(m_answerTimer, &QTimer::timeout, this, &RemoteOperation::onAnswerTimeout);
    }
    // Restarting the timer gives each retry the full bound again, so a job with retries can last
    // longer than one answerTimeout().
    m_answerTimer->start(answerTimeout());
}

// Ends the job when its bound has passed. A request already written is left running for a late
// answer; one still unwritten is aborted.
void RemoteOperation::onAnswerTimeout()
{
    QNetworkReply* reply = m_pending;
    if (!reply)
        return;
    // Cleared before abort(), which makes the manager report the reply as finished:
    // replyFinished() then sees a reply that is not pending and does not retry or fail the job a
    // second time.
    m_pending = nullptr;
    // Whole seconds for the message, at least one: 30000 ms reads as 30, and 500 ms would
    // otherwise read as 0.
    const int seconds = qMax(1, answerTimeout() / 1000);
    QString message;
    if (reply->property(RequestWrittenProperty).toBool()) {
        keepForLateAnswer(reply);
        message = QStringLiteral("%1 failed: the controller's web server did not answer within %2 seconds")
                      .arg(stepName(), QString::number(seconds));
    } else {
        // Never written: it is dropped and never reaches the controller.
        reply->abort();
        message = QStringLiteral("%1 failed: the controller's web server did not take the request within %2 seconds")
                      .arg(stepName(), QString::number(seconds));
    }
    LOG_ERROR() << message;
    onGiveUp();
    // What the controller may still do, as for a job the user cancels.
    fail(changesController() ? failureReport(message) : message, QString(), QString());
}

// Writes a new token, queues only that file and starts another upload round. Returns false when
// this cannot be done, and replyFinished() then treats the refusal as an ordinary error.
bool RemoteOperation::renewToken()
{
    if (!m_tokenDir || !m_session || !m_ftp)
        return false;
    // Set before the steps that can fail, so that a second 403 in the same job does not lead to
    // another renewal.
    m_tokenRenewed = true;
    m_token = writeGhostToken(m_tokenDir->path());
    if (m_token.isEmpty())
        return false;
    buildFileUploadCmds(QDir(m_tokenDir->path()).filePath(QStringLiteral("token.php")),
                        FtpWorkBase::webRootPath() + QStringLiteral("/ghost_scripts"));
    if (m_payload.isEmpty())
        return false;
    // The request goes again once the token is on the controller.
    m_sent = false;
    m_session->prepare(m_ftp, nextPayloadDir());
    return true;
}

void RemoteOperation::onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    handleControllerSslErrors(m_hostPath, reply, errors);
}

// Also reached with a request still open, as when the user cancels. After a normal answer
// m_pending is already null and just the base class's part is left.
void RemoteOperation::onWorkDone(const QString& error)
{
    if (m_answerTimer)
        m_answerTimer->stop();
    if (QNetworkReply* reply = m_pending) {
        // Cleared first for the same reason as on a timeout: the finished signal caused by abort()
        // must not be taken for the job's answer.
        m_pending = nullptr;
        if (reply->property(RequestWrittenProperty).toBool() && reply->isRunning()) {
            // The controller may carry it out all the same; its answer, if
            // one comes, belongs to no job and is reported on its own.
            keepForLateAnswer(reply);
        } else {
            // Not sent: it never is.
            reply->abort();
        }
    }
    FtpUploader::onWorkDone(error);
}

// Words the outcome by how far the job came: once any try was written, the controller may still
// act on it; before that, it certainly does not. An empty error stands for a cancellation.
QString RemoteOperation::failureReport(const QString& error) const
{
    const QString host = hostSetting(m_hostPath, QStringLiteral("host")).toString();
    if (m_requestWritten) {
        QString text = tr("%1 was sent to the controller %2 and not answered; the controller may still carry it out. "
                          "The backup list is read again when the controller answers.")
                           .arg(requestText(), host);
        return error.isEmpty() ? text : error + QLatin1Char('\n') + text;
    }
    QString text = error.isEmpty()
        ? tr("%1 was cancelled before it was sent to the controller %2; the controller does not carry it out.")
              .arg(requestText(), host)
        : tr("%1 was not sent to the controller %2: %3").arg(requestText(), host, error);
    int planned = m_plannedFiles;
    // Without a planned count, the files still in the payload are counted: two folders with 5 and
    // 1 files give 6.
    if (planned == 0) {
        for (const QStringList& files : m_payload)
            planned += int(files.size());
    }
    if (planned > 0)
        text += QLatin1Char('\n')
            + tr("%n of its %1 script file(s) were uploaded to %2 before it stopped; no file there was left partly "
                 "written.",
                 nullptr, int(FtpUploader::m_sent.size()))
                  .arg(QString::number(planned), FtpWorkBase::webRootPath() + QStringLiteral("/ghost_scripts"));
    return text;
}

void RemoteOperation::succeed()
{
    emitDone();
    emit workFinished(true, QString());
}

// An empty title means that no box is shown and the error goes out through the signals alone.
void RemoteOperation::fail(const QString& error, const QString& title, const QString& text)
{
    // Known before the job's end is reported, so that its listeners do not
    // show the same failure again.
    m_errorShown = !title.isEmpty();
    // The signals go out before the box opens, so listeners are not held up until the user closes
    // it. After them no member is read, just the arguments.
    emitError(error);
    emit workFinished(false, error);
    if (!title.isEmpty())
        showWarning(title, text);
}

void RemoteOperation::keepForLateAnswer(QNetworkReply* reply) const
{
    // Named as asked now: the worker may run another job of its kind
    // before the answer comes.
    reply->setProperty(UnansweredProperty, stepName());
    reply->setProperty(RequestTextProperty, requestText());
    reply->setProperty(HostProperty, hostName());
}

// Tells the user how a request ended after its job was over. It uses the texts stored on the reply
// and never calls succeed() or fail(), which would end whatever job is running now.
void RemoteOperation::reportLateAnswer(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // readAll() empties the reply, so the body is read once and handed on to the functions that
    // need it.
    const QByteArray body = reply->readAll();
    LOG_INFO() << "[post-deployment] answer to the request of an ended job " << reply->property(UnansweredProperty).toString()
               << ": " << status.toInt() << body;
    // Without an answer nothing is known; a reading changes nothing.
    if (!status.isValid() || !changesController())
        return;
    // An HTTP or network error counts as not carried out, with the error as the reason; otherwise
    // judgeLateAnswer() decides from the body.
    QString why;
    bool carriedOut = false;
    if (reply->error() != QNetworkReply::NoError)
        why = failedRequestText(reply->property(UnansweredProperty).toString(), reply, body);
    else
        carriedOut = judgeLateAnswer(body, &why);
    const QString request = reply->property(RequestTextProperty).toString();
    const QString host = reply->property(HostProperty).toString();
    QString report = carriedOut
        ? tr("%1, whose job had ended, was carried out by the controller %2.").arg(request, host)
        : tr("%1, whose job had ended, was not carried out by the controller %2: %3").arg(request, host, why);
    const QString note = lateAnswerNote(carriedOut);
    if (!note.isEmpty())
        report += QLatin1Char('\n') + note;
    emit sentRequestAnswered(title(), report);
}

// An empty body means success and any text is the reason for failure, as in the judge() of backup,
// rename and delete. Restore overrides this because its answer can also be a question.
bool RemoteOperation::judgeLateAnswer(const QByteArray& body, QString* why)
{
    if (body.isEmpty())
        return true;
    *why = plainReplyText(body);
    return false;
}

// Sorts a finished reply by its marks before looking at the job: first a clearing request, then a
// late answer, then the awaited one. Anything else, such as an aborted reply, is dropped.
void RemoteOperation::replyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->property(ClearRequestProperty).toBool()) {
        LOG_INFO() << "[post-deployment] answer to the cleared restore: " << reply->readAll();
        return;
    }
    if (!reply->property(UnansweredProperty).toString().isEmpty()) {
        reportLateAnswer(reply);
        return;
    }
    if (reply != m_pending)
        return;
    // The job stops waiting before the answer is judged, because judge() may send a new request
    // that sets m_pending and starts the timer again.
    m_pending = nullptr;
    if (m_answerTimer)
        m_answerTimer->stop();
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        const QString message = failedRequestText(stepName(), reply, body);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The scripts refuse a token that is not the one they hold (another
        // job sent its own meanwhile): nothing was run, so the job sends a
        // fresh one and asks again, once.
        if (status == 403 && !m_tokenRenewed) {
            LOG_WARN() << message << " the token was refused; sending a fresh one";
            if (renewToken())
                return;
        }
        // Counts the tries already repeated: 0, 1 and 2 allow another one and 3 gives up, so a
        // request goes out at most four times. The resend after a token renewal is not counted,
        // since that path has returned above.
        const int n = m_retryCount;
        m_retryCount = n + 1;
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        // A request that reached the controller is not sent again unless it
        // only reads: the controller may be carrying it out.
        const bool written = reply->property(RequestWrittenProperty).toBool();
        if (n < 3 && ((!answered && !written) || repeatsAfterHttpError())) {
            LOG_WARN() << message << " retry(" << m_retryCount << ")...";
            sendRequest();
            return;
        }
        LOG_ERROR() << message << " give up.";
        // Called before fail(), so the subclass has reset its state by the time listeners hear
        // that the job ended and may start another.
        onGiveUp();
        // m_requestWritten also covers earlier tries, so the warning appears even if the last try
        // was never written. With an HTTP status the controller has answered and the message alone
        // is enough.
        if (m_requestWritten && !answered && changesController())
            fail(message + QLatin1Char('\n')
                     + tr("%1 was sent to the controller %2, which may still carry it out.")
                           .arg(requestText(), hostSetting(m_hostPath, QStringLiteral("host")).toString()),
                 QString(), QString());
        else
            fail(message, QString(), QString());
        return;
    }
    judge(body);
}

// ---------------------------------------------------------------------------

QString RemoteBackup::workLabel()
{
    return tr("Start to backup to '%1' ...").arg(m_name);
}

// Flags travel as "1" or "0", so a history database that is left out is sent as backupHistoryDB=0
// rather than omitted.
QueryItems RemoteBackup::query() const
{
    return {{QStringLiteral("name"), m_name},
            {QStringLiteral("type"), m_type},
            {QStringLiteral("backupHistoryDB"), m_backupHistoryDB ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("zelPath"), FtpWorkBase::baseRelativePath()}};
}

// The script prints nothing on success, so any output at all is taken as the error text.
void RemoteBackup::judge(const QByteArray& body)
{
    if (body.isEmpty()) {
        LOG_INFO() << "[post-deployment] remote backup scripts done";
        succeed();
        return;
    }
    const QString text = QString::fromUtf8(body);
    LOG_WARN() << "[post-deployment] remote backup failed: " << text;
    fail(text, tr("Remote Backup Failed"), tr("Error: %1").arg(plainReplyText(body)));
}

QString RemoteList::workLabel()
{
    return tr("Start to list backups ...");
}

// The reverse of a backup: the body is the list itself, so an empty one is the failure. The list
// is emitted before succeed(), so receivers have it when the job reports its end.
void RemoteList::judge(const QByteArray& body)
{
    if (!body.isEmpty()) {
        LOG_INFO() << "[post-deployment] remote backup list scripts done";
        emit remoteListReply(body);
        succeed();
        return;
    }
    LOG_WARN() << "[post-deployment] remote backup list failed: " << body;
    fail(QString::fromUtf8(body), tr("Remote Backup List Failed"), tr("Response: %1").arg(plainReplyText(body)));
}

QString RemoteRename::workLabel()
{
    return tr("Start to rename backup '%1' to '%2' ...").arg(m_oldName, m_newName);
}

QueryItems RemoteRename::query() const
{
    return {{QStringLiteral("old_name"), m_oldName}, {QStringLiteral("new_name"), m_newName}, {QStringLiteral("type"), m_type}};
}


void RemoteRename::judge(const QByteArray& body)
{
    if (body.isEmpty()) {
        LOG_INFO() << "[post-deployment] remote backup rename scripts done";
        succeed();
        return;
    }
    const QString text = QString::fromUtf8(body);
    LOG_WARN() << "[post-deployment] remote rename backup failed: " << text << " oldName: " << m_oldName
               << " newName: " << m_newName;
    fail(text, tr("Remote Backup Rename Failed"), tr("Error: %1").arg(plainReplyText(body)));
}

QString RemoteDelete::workLabel()
{
    return tr("Start to delete backups '%1' ...").arg(m_names.join(QStringLiteral(", ")));
}

// Each list is sent as one comma-separated value in its own order: the names "a" and "b" become
// backups=a,b.
QueryItems RemoteDelete::query() const
{
    return {{QStringLiteral("backups"), m_names.join(QLatin1Char(','))},
            {QStringLiteral("backupStorageTypes"), m_storageTypes.join(QLatin1Char(','))}};
}


void RemoteDelete::judge(const QByteArray& body)
{
    if (body.isEmpty()) {
        LOG_INFO() << "[post-deployment] remote backup delete scripts done";
        succeed();
        return;
    }
    const QString text = QString::fromUtf8(body);
    LOG_WARN() << "[post-deployment] remote delete backup failed: " << text << " backups: " << m_names.join(QLatin1Char(','));
    fail(text, tr("Remote Backup Delete Failed"), tr("Error: %1").arg(plainReplyText(body)));
}

// Returns to the first, unconfirmed request. If m_confirm stayed set, query() would send confirm=1
// before the user had been asked.
void RemoteRestore::resetConfirmation()
{
    m_retryCount = 0;
    m_confirm = false;
    m_clear = false;
}

QString RemoteRestore::failureReport(const QString& error) const
{
    QString text = RemoteOperation::failureReport(error);
    if (m_requestWritten)
        text += QLatin1Char('\n') + tr("The device's application was not restarted.");
    return text;
}

QString RemoteRestore::workLabel()
{
    return tr("Start to restore backup '%1' ...").arg(m_name);
}

// The two flags select the stage: both 0 for the first request, confirm=1 after the user agreed,
// clear=1 to drop a restore that waits for confirmation.
QueryItems RemoteRestore::query() const
{
    return {{QStringLiteral("name"), m_name},
            {QStringLiteral("zelPath"), FtpWorkBase::baseRelativePath()},
            {QStringLiteral("withHistoryDB"), m_withHistoryDB ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("type"), m_type},
            {QStringLiteral("confirm"), m_confirm ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("clear"), m_clear ? QStringLiteral("1") : QStringLiteral("0")}};
}

// Runs before the failure is reported, on a timeout as well as after the last retry, so that a
// confirmation given for this restore does not carry over to the next.
void RemoteRestore::onGiveUp()
{
    m_retryCount = 0;
    m_confirm = false;
    m_clear = false;
}

// An empty body is success. Code 1001 asks for the user's consent and leads to a second request;
// other codes, and text without a code, are failures.
void RemoteRestore::judge(const QByteArray& body)
{
    if (body.isEmpty()) {
        LOG_INFO() << "[post-deployment] remote restore scripts done";
        succeed();
        return;
    }
    QString text = QString::fromUtf8(body);
    const QRegularExpressionMatch match = restoreAnswerCode(text);
    if (match.hasMatch()) {
        const int code = match.captured(1).toInt();
        const QString message = match.captured(2);
        LOG_INFO() << "errorCode: " << code << "errorString: " << message;
        if (code == 1001) {
            // The job may be dropped while the question is open (its
            // device closes): then nothing more is sent.
            QPointer<RemoteRestore> self(this);
            // replyFinished() has already cleared m_pending and stopped the timer, so the job
            // cannot time out while the user is deciding.
            const auto answer = Ask::question(
                this, nullptr, tr("Confirm restore"),
                tr("Due to security policy updates, your account will be restored to default settings. If confirmed, "
                   "you must reset your account again"),
                QMessageBox::Yes | QMessageBox::No);
            if (!self)
                return;
            if (answer == QMessageBox::Yes) {
                // The restore is sent again with confirm=1 and a full set of retries. The job
                // stays open, and the next answer comes back to this method.
                m_confirm = true;
                m_clear = false;
                m_retryCount = 0;
                sendRequest();
                return;
            }
            LOG_INFO() << "[post-deployment] user give up remote restore: " << text;
            // Sent before fail(), while the worker still belongs to this job. Its reply is no
            // longer m_pending on return, so onWorkDone() does not abort it.
            sendClearingRequest();
            // No title is passed: the user has just declined and needs no warning box about it.
            fail(message, QString(), QString());
            return;
        }
        // The code is dropped from what the user sees: "1002 - Disk full" is shown as "Disk full".
        text = message;
    }
    LOG_WARN() << "[post-deployment] remote restore failed: " << text;
    m_retryCount = 0;
    m_confirm = false;
    m_clear = false;
    fail(text, tr("Remote Restore Failed"), tr("Error: %1").arg(plainReplyText(text.toUtf8())));
}

// Sends a request with clear=1 through the normal path, then detaches it from the job so that no
// timeout, retry or cancellation applies to it.
void RemoteRestore::sendClearingRequest()
{
    m_confirm = false;
    m_clear = true;
    m_retryCount = 0;
    // sendRequest() overwrites m_pending, so the previous value is kept and put back below. The
    // QPointer turns null if that reply is deleted in between.
    QPointer<QNetworkReply> running = m_pending;
    // The clearing request belongs to no job: its answer only resets the
    // flags and can never end a later job.
    sendRequest();
    if (QNetworkReply* clearReply = m_pending) {
        clearReply->setProperty(ClearRequestProperty, true);
        m_pending = running;
    }
    // sendRequest() also started the answer timer. With no job waiting it is stopped again.
    if (!m_pending && m_answerTimer)
        m_answerTimer->stop();
    // The URL already holds clear=1, so the flag can be dropped at once and does not reach the
    // next request.
    m_clear = false;
}

// For "1001 - Account reset" the reason becomes "Account reset" and a clearing request goes out.
// That is skipped while another request is pending, because sending one resets the confirmation
// and retry state and restarts the timer that request relies on.
bool RemoteRestore::judgeLateAnswer(const QByteArray& body, QString* why)
{
    if (body.isEmpty())
        return true;
    const QRegularExpressionMatch match = restoreAnswerCode(QString::fromUtf8(body));
    *why = match.hasMatch() ? match.captured(2) : plainReplyText(body);
    // The controller waits for a confirmation that the ended job can no
    // longer give: it is told to drop the restore.
    if (match.hasMatch() && match.captured(1).toInt() == 1001 && !m_pending)
        sendClearingRequest();
    return false;
}

QString RemoteRestore::lateAnswerNote(bool carriedOut) const
{
    return carriedOut ? tr("The device's application was not restarted.") : QString();
}

// The body is the script's output, so an empty one counts as failure. The output is emitted before
// the job reports success.
void RemoteExec::judge(const QByteArray& body)
{
    if (!body.isEmpty()) {
        LOG_INFO() << "[post-deployment] remote exec script done";
        emit remoteExecReply(body);
        succeed();
        return;
    }
    LOG_WARN() << "[post-deployment] remote exec scritp failed: " << body;
    fail(QString::fromUtf8(body), tr("Remote Exec Script Failed"), tr("Response: %1").arg(plainReplyText(body)));
}
