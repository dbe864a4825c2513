/*
 * Asks for the user name, password and port of an FTP login and hands them to the caller through
 * the accessors. The constructor fills the fields from the settings, the credential store and the
 * host entry, and Ok stays disabled while a field's input is not acceptable. On Ok, onAccepted
 * copies the fields into the members before the dialog closes and stores just the port.
 */
#include "graphics_upload_dialog.h"

#include "credential_store.h"
#include "settings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

QString GraphicsUploadDialog::defaultPasswordKey()
{
    return QStringLiteral("Graphics/ftp/password");
}

GraphicsUploadDialog::GraphicsUploadDialog(const QString& hostPath, const QString& title, QWidget* parent)
    : QDialog(parent)
    , m_hostPath(hostPath)
{
    m_userName = QSettings().value(QStringLiteral("Graphics/ftp/userName"), QStringLiteral("webuser")).toString();
    QString password;
    // A password found in the credential store wins; the one of this session is the fallback.
    if (credentialStore()->readPassword(defaultPasswordKey(), password) == ICredentialStore::Found)
        m_password = password;
    else
        m_password = sessionPassword(defaultPasswordKey());
    m_port = hostSetting(hostPath, QStringLiteral("Graphics/ftpPort"), QStringLiteral("21")).toString();
    // The default above covers a missing setting; this covers a port stored as empty text.
    if (m_port.isEmpty())
        m_port = QStringLiteral("21");

    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMinimizeButtonHint
                   & ~Qt::WindowMaximizeButtonHint);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* user = new QLineEdit(m_userName, this);
    user->setObjectName(QStringLiteral("userName"));
    form->addRow(tr("UserName:"), user);
    auto* pass = new QLineEdit(m_password, this);
    pass->setObjectName(QStringLiteral("password"));
    pass->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), pass);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Raised);
    form->addRow(line);
    auto* port = new QLineEdit(m_port, this);
    port->setObjectName(QStringLiteral("ftpPort"));
    // For the validator an empty field or 0 is merely an intermediate input, so
    // hasAcceptableInput() is false and Ok stays disabled.
    port->setValidator(new QIntValidator(1, 65535, port));
    form->addRow(tr("Ftp Port:"), port);
    layout->addLayout(form);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttons->setObjectName(QStringLiteral("dialogButtonBox"));
    layout->addWidget(m_buttons);
    // Connected before accept(): slots run in the order of connection, so the members hold the
    // edited values when the dialog closes.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &GraphicsUploadDialog::onAccepted);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The Ok button follows the edits while the user types.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textChanged, this, &GraphicsUploadDialog::updateButtonState);

    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(title);
    updateButtonState();
}

quint16 GraphicsUploadDialog::port() const
{
    // Gives 0 for text that is no number or does not fit 16 bits: "2121" gives 2121, "70000" gives
    // 0.
    bool ok = false;
    const uint value = m_port.toUInt(&ok, 10);
    return ok && value <= 65535 ? quint16(value) : 0;
}

void GraphicsUploadDialog::updateButtonState()
{
    bool acceptable = true;
    // Fields without a validator or input mask count as acceptable, so in effect the port decides.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (!edit->hasAcceptableInput())
            acceptable = false;
    }
    if (QPushButton* ok = m_buttons->button(QDialogButtonBox::Ok))
        ok->setEnabled(acceptable);
}

void GraphicsUploadDialog::onAccepted()
{
    m_userName = findChild<QLineEdit*>(QStringLiteral("userName"))->text();
    m_password = findChild<QLineEdit*>(QStringLiteral("password"))->text();
    m_port = findChild<QLineEdit*>(QStringLiteral("ftpPort"))->text();
    setHostSetting(m_hostPath, QStringLiteral("Graphics/ftpPort"), m_port);
}
