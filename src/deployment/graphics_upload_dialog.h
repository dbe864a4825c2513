#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLineEdit;

// Asks for the FTP account of a controller: user name, password and port.
// The port is kept per host entry; the user name and password are not
// stored, and the password is never shown in the clear or logged.
class GraphicsUploadDialog : public QDialog
{
    Q_OBJECT
public:
    GraphicsUploadDialog(const QString& hostPath, const QString& title, QWidget* parent = nullptr);

    QString userName() const { return m_userName; }
    QString password() const { return m_password; }
    quint16 port() const;
    QString hostPath() const { return m_hostPath; }

    // The credential-store key of the deployment account's default password.
    static QString defaultPasswordKey();

public slots:
    void updateButtonState();
    void onAccepted();

private:
    QString m_hostPath;
    QString m_userName;
    QString m_password;
    QString m_port;
    QDialogButtonBox* m_buttons = nullptr;
};
