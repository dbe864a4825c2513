/*
 * Extends the FTP upload with an HTTP request that runs the uploaded scripts, so the job ends with
 * the controller's answer and not with the last file sent.
 */
#pragma once

#include "ftp_uploader.h"

#include <QNetworkReply>
#include <QPointer>
#include <QSslError>
#include <QTemporaryDir>

#include <memory>

class QNetworkAccessManager;

// Sends the diagnosis scripts to the controller's "ghost_scripts" folder,
// runs "/ghost_scripts/diagnose.php" and shows its answer.
class DiagnoseFtpUploader : public FtpUploader
{
    Q_OBJECT
public:
    using FtpUploader::FtpUploader;

    void preparePayloads(const QString& hostPath) override;
    void doPostDeployment() override;
    void cleanupOutDatedFiles(const QString&, EntryChildrenInfo) override {}
    void updateLastDeployed() override {}
    void onWorkDone(const QString& error) override;
    QString workLabel() override;
    QString failureReport(const QString& error) const override;
    QString failureTitle(bool cancelled) const override;

signals:
    // An empty error means that the scripts ran and answered.
    void diagnoseDone(QString error);

public slots:
    void replyFinished(QNetworkReply* reply);
    void onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

protected:
    QString jobTitle() const override;

private:
    // The controller's folder of the diagnosis scripts.
    static QString scriptsFolder();

    QNetworkAccessManager* m_manager = nullptr;
    // Set only while the answer is awaited; as a QPointer it turns null if the reply is deleted
    // elsewhere.
    QPointer<QNetworkReply> m_pending;
    // Owns the local folder of token.php and removes it on destruction.
    std::unique_ptr<QTemporaryDir> m_tokenDir;
    QByteArray m_token;
};
