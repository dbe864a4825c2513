#pragma once

// Requests to the scripts that the tool uploads to a controller's web server:
// the URL from the host entry, TLS with the certificate verified (a
// certificate the user accepted for the host is remembered by its SHA-256
// fingerprint), and the device check and post-deployment calls of a graphics
// deployment.

#include "ftp_mkdir_session.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

using QueryItems = QList<QPair<QString, QString>>;

// scheme://host:port/path?key=value&... with every value percent-encoded as
// in RFC 3986 (only letters, digits, "-", ".", "_" and "~" stay as they are).
QUrl controllerUrl(const QString& hostPath, const QString& path, const QueryItems& query = QueryItems());

// The host setting that holds the fingerprint of the accepted certificate.
extern const char* const AcceptedCertificateKey;
QString certificateFingerprint(const QSslCertificate& certificate);

// Asks the user whether to accept a certificate for a host; the default asks
// with a question box. Tests may replace it.
using CertificatePrompt = std::function<bool(const QString& hostPath, const QSslCertificate& certificate,
                                             const QList<QSslError>& errors)>;
void setCertificatePrompt(CertificatePrompt prompt);

// Logs the errors and lets the reply go on only for the certificate that the
// user accepted (now or earlier) for this host.
void handleControllerSslErrors(const QString& hostPath, QNetworkReply* reply, const QList<QSslError>& errors);

// The controller scripts of a job answer only requests that carry the token
// uploaded with them. Writes a fresh random token as "token.php" into
// `folder` and returns it; it is never logged.
extern const char* const GhostTokenHeader;
QByteArray writeGhostToken(const QString& folder);

// A message box text from a reply body: plain text, cut to a sane length.
QString plainReplyText(const QByteArray& body);

// Set (true) on a reply once its request was written to the web server:
// from then on the controller may carry it out, answered or not.
extern const char* const RequestWrittenProperty;

// The text of a failed controller request: the step that failed, the HTTP
// status with its reason (or the network error when no answer came), and the
// server's own message from the body, markup removed and cut short.
QString failedRequestText(const QString& step, const QNetworkReply* reply, const QByteArray& body);

class ControllerRequester : public QObject
{
    Q_OBJECT
public:
    explicit ControllerRequester(QObject* parent = nullptr);

    // Drops the request under way; its answer is never reported.
    void cancel();
    bool isPending() const { return !m_pending.isNull(); }
    QNetworkAccessManager* manager();

public slots:
    virtual void replyFinished(QNetworkReply* reply) = 0;
    void onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

protected:
    QNetworkReply* send(const QString& hostPath, const QString& path, const QueryItems& query = QueryItems());
    // True when the reply is the request under way (else it is stale and
    // was dropped); the reply is deleted later in every case.
    bool takeReply(QNetworkReply* reply);

    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_pending;
    QString m_hostPath;
    QUrl m_url;
};

class DeviceChecker : public ControllerRequester
{
    Q_OBJECT
public:
    explicit DeviceChecker(QObject* parent = nullptr);

    void setPendingDir(const QString& dir, EntryChildrenInfo children);
    void check(const QString& scriptsPath, const QString& hostPath, qint64 requiredBytes, bool forceUpdate);

    // The verdict on a reply body: empty when the device is fit, else the
    // failure text.
    static QString judge(const QString& body, qint64 requiredBytes);

signals:
    void deviceOk(QString dir, EntryChildrenInfo childrenInfos);
    void deviceError(QString error);

public slots:
    void replyFinished(QNetworkReply* reply) override;

private:
    QString m_pendingDir;
    EntryChildrenInfo m_pendingChildren;
    qint64 m_requiredBytes = 0;
};

class PostDeployment : public ControllerRequester
{
    Q_OBJECT
public:
    explicit PostDeployment(QObject* parent = nullptr);
    void run(const QString& scriptsPath, const QString& hostPath);

signals:
    void postDeploymentDone(QString error);

public slots:
    void replyFinished(QNetworkReply* reply) override;
};
