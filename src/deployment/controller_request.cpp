/*
 * Builds and sends GET requests to scripts on a controller's web server and turns the answers into
 * signals. send() stores the reply in m_pending, the network manager's finished signal leads to
 * replyFinished(), and takeReply() lets through only the reply still stored there, so a cancelled
 * or superseded request ends silently. Certificate errors go through one shared function, which
 * compares fingerprints with the host's setting and otherwise asks through a replaceable prompt.
 */
#include "controller_request.h"
#include "asking.h"

#include "logger.h"
#include "settings.h"

#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>

const char* const AcceptedCertificateKey = "Graphics/acceptedCertificate";
const char* const RequestWrittenProperty = "zelRequestWritten";
const char* const GhostTokenHeader = "X-Zel-Token";

// Draws 16 bytes from the system's random generator as four 32-bit words and writes them as 32 hex
// digits in a PHP return statement. QSaveFile puts the file in place only at commit(), so no
// half-written one appears. The result is empty if opening, writing or committing fails.
QByteArray writeGhostToken(const QString& folder)
{
    QByteArray random(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QByteArray token = random.toHex();
    QSaveFile file(QDir(folder).filePath(QStringLiteral("token.php")));
    if (!file.open(QIODevice::WriteOnly) || file.write("<?php return '" + token + "';\n") < 0 || !file.commit())
        return QByteArray();
    return token;
}

namespace {

bool askUser(const QString& hostPath, const QSslCertificate& certificate, const QList<QSslError>& errors)
{
    // Without a QApplication no widget can be shown, so the answer is no.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    QStringList problems;
    for (const QSslError& error : errors)
        problems << error.errorString();
    auto* box = new QMessageBox(QMessageBox::Warning, QObject::tr("Untrusted Certificate"),
                    QObject::tr("The controller of '%1' presents a certificate that can not be verified:\n%2\n\n"
                                "Subject: %3\nSHA-256 fingerprint: %4\n\nTrust this certificate for this host?")
                        .arg(hostPath, problems.join(QLatin1Char('\n')),
                             certificate.subjectDisplayName(), certificateFingerprint(certificate)),
                    QMessageBox::Yes | QMessageBox::No);
    // The subject comes from the certificate itself; as plain text, markup in it is shown
    // literally.
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::No);
    return Ask::box(nullptr, box) == QMessageBox::Yes;
}

CertificatePrompt& prompt()
{
    // A function-local static is built on first use, so the prompt exists however early it is
    // asked for or replaced.
    static CertificatePrompt function = askUser;
    return function;
}

} // namespace

void setCertificatePrompt(CertificatePrompt function)
{
    // Calling an empty std::function throws, so an empty argument brings the question box back.
    prompt() = function ? std::move(function) : CertificatePrompt(askUser);
}

QString certificateFingerprint(const QSslCertificate& certificate)
{
    // The 32 digest bytes become 95 characters in the form "AB:0F:...". This text is stored and
    // compared as it is, so another case or separator would make accepted certificates unknown
    // again.
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':')).toUpper();
}

QUrl controllerUrl(const QString& hostPath, const QString& path, const QueryItems& query)
{
    QUrl url;
    url.setScheme(hostHttpScheme(hostPath));
    url.setHost(hostSetting(hostPath, QStringLiteral("host")).toString());
    url.setPort(hostHttpPort(hostPath));
    // With a host set, QUrl treats a path without a leading slash as invalid.
    url.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
    if (!query.isEmpty()) {
        QStringList items;
        // Only the values are encoded, the names go in as given: "q" with "a b&c" becomes
        // q=a%20b%26c. A bare ampersand would start another item.
        for (const auto& item : query)
            items << item.first + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
        url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    return url;
}

void handleControllerSslErrors(const QString& hostPath, QNetworkReply* reply, const QList<QSslError>& errors)
{
    LOG_WARN() << "get following SSL errors: ";
    for (const QSslError& error : errors)
        LOG_WARN() << error.errorString();
    QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
    // If the TLS configuration has no peer certificate, the first error's certificate is used.
    // With neither, nothing is ignored and the connection fails.
    if (certificate.isNull() && !errors.isEmpty())
        certificate = errors.first().certificate();
    if (certificate.isNull())
        return;
    // Only errors about this very certificate can be accepted.
    for (const QSslError& error : errors) {
        if (!error.certificate().isNull() && error.certificate() != certificate)
            return;
    }
    const QString fingerprint = certificateFingerprint(certificate);
    const QString accepted = hostSetting(hostPath, QLatin1String(AcceptedCertificateKey)).toString();
    // An empty setting never matches, and a renewed certificate has a new fingerprint, so both
    // lead to the question.
    bool trusted = !accepted.isEmpty() && accepted == fingerprint;
    if (!trusted) {
        // The reply may be aborted and deleted while the user is asked (its
        // job or device goes): then the answer is not used, not even kept.
        QPointer<QNetworkReply> alive(reply);
        const bool yes = prompt()(hostPath, certificate, errors);
        if (!alive)
            return;
        // A yes counts only if setHostSetting() returns true.
        if (yes)
            trusted = setHostSetting(hostPath, QLatin1String(AcceptedCertificateKey), fingerprint);
    }
    if (trusted) {
        LOG_WARN() << "ignore above errors";
        // Passing the list limits the exception to these errors; the overload without arguments
        // would ignore others as well.
        reply->ignoreSslErrors(errors);
    }
}

QString plainReplyText(const QByteArray& body)
{
    QString text = QString::fromUtf8(body);
    const int limit = 4000;
    // Exactly 4000 characters stay whole; a longer text keeps its first 4000 and gets the dots.
    if (text.size() > limit)
        text = text.left(limit) + QStringLiteral(" ...");
    return text;
}

QString failedRequestText(const QString& step, const QNetworkReply* reply, const QByteArray& body)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString text;
    // A status exists once the server has answered. It is tested first because an HTTP error also
    // sets reply->error(); a 404 gives "... failed: HTTP 404 Not Found".
    if (status.isValid()) {
        text = QStringLiteral("%1 failed: HTTP %2").arg(step, QString::number(status.toInt()));
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
        if (!reason.isEmpty())
            text += QLatin1Char(' ') + reason;
    } else if (reply->error() == QNetworkReply::OperationCanceledError
               || reply->error() == QNetworkReply::TimeoutError) {
        // The request's own time-out ended it (a request dropped by the tool
        // is never judged).
        text = QStringLiteral("%1 failed: the controller's web server did not answer within %2 seconds")
                   .arg(step, QString::number(reply->request().transferTimeout() / 1000));
    } else {
        text = QStringLiteral("%1 failed: %2").arg(step, reply->errorString());
    }
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    // Tags are removed before the cut, so the 500 characters go to readable text. simplified()
    // folds line breaks and runs of blanks: "<h1>No   access</h1>" becomes "No access".
    QString message = QString::fromUtf8(body).remove(markup).simplified();
    const int limit = 500;
    if (message.size() > limit)
        message = message.left(limit) + QStringLiteral(" ...");
    if (!message.isEmpty())
        text += QStringLiteral(": ") + message;
    return text;
}

// ---------------------------------------------------------------------------

ControllerRequester::ControllerRequester(QObject* parent)
    : QObject(parent)
{
}

QNetworkAccessManager* ControllerRequester::manager()
{
    // The connections are made once, together with the manager; repeating them for each request
    // would report a reply several times.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        connect(m_manager, &QNetworkAccessManager::finished, this, &ControllerRequester::replyFinished);
        connect(m_manager, &QNetworkAccessManager::sslErrors, this, &ControllerRequester::onSslErrors);
    }
    return m_manager;
}

void ControllerRequester::cancel()
{
    if (QNetworkReply* reply = m_pending) {
        // Cleared before abort(), which emits finished at once: replyFinished() runs inside that
        // call and must already find the reply stale. In the other order a cancelled request would
        // be reported as failed.
        m_pending = nullptr;
        reply->abort();
    }
}

void ControllerRequester::onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    handleControllerSslErrors(m_hostPath, reply, errors);
}

QNetworkReply* ControllerRequester::send(const QString& hostPath, const QString& path, const QueryItems& query)
{
    // Kept for onSslErrors(), which is given only the reply and needs the host whose accepted
    // certificate applies.
    m_hostPath = hostPath;
    m_url = controllerUrl(hostPath, path, query);
    LOG_INFO() << "url: " << m_url.toString(QUrl::RemoveUserInfo);
    QNetworkRequest request(m_url);
    if (m_url.scheme() == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    // In milliseconds; failedRequestText() divides it by 1000 and speaks of 60 seconds.
    request.setTransferTimeout(60000);
    // A former reply is not aborted here, but it no longer equals m_pending, so takeReply() drops
    // its answer.
    m_pending = manager()->get(request);
    QNetworkReply* reply = m_pending;
    // The reply is the context object too, so the connection ends with it. PostDeployment reads
    // the mark when no answer came.
    connect(reply, &QNetworkReply::requestSent, reply, [reply] { reply->setProperty(RequestWrittenProperty, true); });
    return reply;
}

bool ControllerRequester::takeReply(QNetworkReply* reply)
{
    // Deletion has to wait for the event loop, since this runs while the reply's finished signal
    // is being handled.
    reply->deleteLater();
    if (reply != m_pending)
        return false;
    m_pending = nullptr;
    return true;
}

// ---------------------------------------------------------------------------

DeviceChecker::DeviceChecker(QObject* parent)
    : ControllerRequester(parent)
{
}

void DeviceChecker::setPendingDir(const QString& dir, EntryChildrenInfo children)
{
    // Handed back unchanged with deviceOk, so it must be set before the answer to check() arrives.
    m_pendingDir = dir;
    m_pendingChildren = children;
}

void DeviceChecker::check(const QString& scriptsPath, const QString& hostPath, qint64 requiredBytes, bool forceUpdate)
{
    m_requiredBytes = requiredBytes;
    send(hostPath, scriptsPath + QStringLiteral("/os_info.php"),
         QueryItems{{QStringLiteral("force_update"), forceUpdate ? QStringLiteral("t") : QStringLiteral("f")}});
}

// Searches the text with patterns instead of parsing JSON, so output around the values does no
// harm. Free space is judged before the card, and the first failure is the verdict.
QString DeviceChecker::judge(const QString& body, qint64 requiredBytes)
{
    static const QRegularExpression disk(QStringLiteral("\"disk\"\\s*:\\s*(\\d+)\\b"));
    const QRegularExpressionMatch diskMatch = disk.match(body);
    if (!diskMatch.hasMatch())
        return QStringLiteral("Can not get device's free space! response: %1").arg(body);
    bool ok = false;
    const qint64 free = diskMatch.captured(1).toLongLong(&ok, 10);
    // The pattern admits digits only, so this catches numbers beyond the qint64 range.
    if (!ok)
        return QStringLiteral("Can not parse device's free space number! response: %1").arg(body);
    // Equality fails too: with 1000 bytes required, 1000 free are refused and 1001 pass.
    if (free <= requiredBytes)
        return QStringLiteral("Free space(%1) is not enough, at least %2 required")
            .arg(QString::number(free), QString::number(requiredBytes));
    static const QRegularExpression sdcard(QStringLiteral("\"sdcardExistence\"\\s*:\\s*(true|false)\\b"));
    const QRegularExpressionMatch sdMatch = sdcard.match(body);
    if (!sdMatch.hasMatch())
        return QStringLiteral("Can not get SDCard's state! response: %1").arg(body);
    if (sdMatch.captured(1) == QLatin1String("false"))
        return QStringLiteral("Can not find SDCard on device! response: %1").arg(body);
    return QString();
}

void DeviceChecker::replyFinished(QNetworkReply* reply)
{
    if (!takeReply(reply))
        return;
    // HTTP statuses from 400 up arrive as errors as well.
    if (reply->error() != QNetworkReply::NoError) {
        const QString text = failedRequestText(
            QStringLiteral("Checking the device (%1)").arg(m_url.toString(QUrl::RemoveUserInfo)), reply, reply->readAll());
        LOG_ERROR() << text;
        emit deviceError(text);
        return;
    }
    const QString verdict = judge(QString::fromUtf8(reply->readAll()), m_requiredBytes);
    if (!verdict.isEmpty()) {
        emit deviceError(verdict);
        return;
    }
    emit deviceOk(m_pendingDir, m_pendingChildren);
}

// ---------------------------------------------------------------------------

PostDeployment::PostDeployment(QObject* parent)
    : ControllerRequester(parent)
{
}

void PostDeployment::run(const QString& scriptsPath, const QString& hostPath)
{
    LOG_INFO() << "[post-deployment] start to run post-deployment script ...";
    send(hostPath, scriptsPath + QStringLiteral("/deployment.php"));
}

void PostDeployment::replyFinished(QNetworkReply* reply)
{
    if (!takeReply(reply))
        return;
    if (reply->error() != QNetworkReply::NoError) {
        QString text = failedRequestText(QStringLiteral("Running the post-deployment script"), reply, reply->readAll());
        // No status but a written request, as after a time-out, leaves open whether the script
        // ran, so the text says so. With a status the server did answer; without the mark the
        // request was not seen to go out.
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
            && reply->property(RequestWrittenProperty).toBool())
            text += QLatin1Char('\n') + tr("The request was sent; the controller may still run the post-deployment script.");
        LOG_ERROR() << text;
        emit postDeploymentDone(text);
        return;
    }
    LOG_INFO() << "[post-deployment] done";
    // The empty text stands for success.
    emit postDeploymentDone(QString());
}
