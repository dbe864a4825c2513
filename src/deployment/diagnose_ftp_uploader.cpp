/*
 * Runs a diagnosis in two stages: the scripts and a fresh token file are queued for upload, then
 * doPostDeployment() requests diagnose.php over HTTP with the same token in a header. A set
 * m_pending marks the wait for the answer, and failureReport(), onWorkDone() and replyFinished()
 * go by it. The end is announced through diagnoseDone, which is passed on as workFinished, and a
 * successful answer is then shown in a message box.
 */
#include "diagnose_ftp_uploader.h"

#include "app_paths.h"
#include "asking.h"
#include "controller_request.h"
#include "ftp_deployer.h"
#include "logger.h"
#include "settings.h"
#include "utils.h"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>

namespace {
const QString kDiagnoseScript = QStringLiteral("/ghost_scripts/diagnose.php");
} // namespace

QString DiagnoseFtpUploader::scriptsFolder()
{
    return FtpWorkBase::webRootPath() + QStringLiteral("/ghost_scripts");
}

QString DiagnoseFtpUploader::workLabel()
{
    return tr("Diagnosis of %1: uploading the diagnosis scripts to %2 ...").arg(m_hostPath, scriptsFolder());
}

QString DiagnoseFtpUploader::jobTitle() const
{
    return tr("The diagnosis");
}

QString DiagnoseFtpUploader::failureTitle(bool cancelled) const
{
    return cancelled ? tr("Diagnosis Cancelled") : tr("Diagnosis Error");
}

QString DiagnoseFtpUploader::failureReport(const QString& error) const
{
    // Still sending its scripts: the upload's report, under the diagnosis.
    if (!m_pending)
        return FtpUploader::failureReport(error);
    // An empty error stands for a cancelled job. The upload is over at this point, so the text
    // names the sent scripts and the unanswered request instead.
    const QString what = error.isEmpty() ? tr("The diagnosis was cancelled") : error;
    return tr("%1 while the controller %2 ran it: its %n script file(s) were sent to %3, and the request %4 was not "
              "answered, so no diagnosis report is shown.",
              nullptr, int(m_sent.size()))
        .arg(what, hostSetting(m_hostPath, QStringLiteral("host")).toString(), scriptsFolder(), kDiagnoseScript);
}

void DiagnoseFtpUploader::preparePayloads(const QString&)
{
    m_lastDeployed = QDateTime();
    const QString remote = scriptsFolder();
    const QDir app = appDir();
    // Single files and one whole folder all get the same remote target, so the scripts end up
    // together in "ghost_scripts".
    for (const char* path : {"grweb/public/app/config.php", "grweb/public/app/device_config_file.php",
                             "grweb/public/app/lang.php", "grweb/public/app/utils.php", "grweb/ghost_scripts"})
        buildFileUploadCmds(app.filePath(QLatin1String(path)), remote);
    // With no script queued there is nothing to run, so no token is made and the payload stays
    // empty.
    if (m_payload.isEmpty())
        return;
    // Replacing the pointer deletes the folder of an earlier run together with its token file. The
    // new folder lives as long as this object or until the next run.
    m_tokenDir = std::make_unique<QTemporaryDir>();
    m_token = writeGhostToken(m_tokenDir->path());
    buildFileUploadCmds(QDir(m_tokenDir->path()).filePath(QStringLiteral("token.php")), remote);
}

void DiagnoseFtpUploader::doPostDeployment()
{
    LOG_INFO() << "[post-deployment] start to run diagnose scripts ...";
    // Tied to the manager's creation so that a second run adds no further connections; otherwise
    // workFinished would be emitted twice for one diagnosis.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        connect(m_manager, &QNetworkAccessManager::finished, this, &DiagnoseFtpUploader::replyFinished);
        // A failed request is not a success: only the end is reported then.
        connect(this, &DiagnoseFtpUploader::diagnoseDone, this,
                [this](const QString& error) { emit workFinished(error.isEmpty(), error); });
        connect(m_manager, &QNetworkAccessManager::sslErrors, this, &DiagnoseFtpUploader::onSslErrors);
    }
    // A request is already under way, and its answer will end the job.
    if (m_pending)
        return;
    emit workLabelChanged(tr("Diagnosis of %1: the controller runs %2; waiting for its report ...")
                              .arg(m_hostPath, kDiagnoseScript));
    const QUrl url = controllerUrl(m_hostPath, kDiagnoseScript);
    LOG_INFO() << "url: " << url.toString();
    QNetworkRequest request(url);
    if (url.scheme() == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    request.setTransferTimeout(60000);
    // The value must equal the one in the uploaded token.php, so both come from the same
    // writeGhostToken() call.
    request.setRawHeader(GhostTokenHeader, m_token);
    m_pending = m_manager->get(request);
}

void DiagnoseFtpUploader::onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    handleControllerSslErrors(m_hostPath, reply, errors);
}

void DiagnoseFtpUploader::onWorkDone(const QString& error)
{
    if (QNetworkReply* reply = m_pending) {
        // Cleared first because abort() emits finished immediately; replyFinished() then sees a
        // stale reply and returns without reporting a second end.
        m_pending = nullptr;
        reply->abort();
    }
    FtpUploader::onWorkDone(error);
}

void DiagnoseFtpUploader::replyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    // Stale replies are still scheduled for deletion above, but report nothing.
    if (reply != m_pending)
        return;
    m_pending = nullptr;
    // Read once for both outcomes: it supplies the server's message after a failure and the report
    // after a success.
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        const QString message = failedRequestText(QStringLiteral("Running the diagnosis scripts"), reply, body);
        LOG_ERROR() << message;
        emit diagnoseDone(message);
        return;
    }
    LOG_INFO() << "[post-deployment] diagnose scripts done";
    // A slot connected to diagnoseDone may delete this object. The guard turns null then, and no
    // member is touched afterwards; body is a local variable and stays valid.
    QPointer<DiagnoseFtpUploader> self(this);
    emit diagnoseDone(QString());
    if (!self)
        return;
    // A box of its own on the heap: its loop may see this worker's device go.
    auto* box = new QMessageBox(QMessageBox::Information, tr("Diagnose Result"), plainReplyText(body),
                                QMessageBox::Ok, findTopLevelWidget(QStringLiteral("ZelMainWindow")));
    // The report is shown literally, even if the scripts answer with markup.
    box->setTextFormat(Qt::PlainText);
    Ask::box(nullptr, box);
}
