/*
 * Sets up the dialog that lets the user adapt the kits to an application: a read-only message on
 * top, the kit panel below it, then Apply and Cancel. The panel does the work; its schema messages
 * fill the text and switch Apply on or off through onSchemaUpdated. The dialog closes by itself as
 * soon as the panel announces a restart.
 */
#include "kit_management_dialog.h"

#include "kit_management_panel.h"
#include "kit_management_tree_model.h"

#include "logger.h"
#include "utils.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

KitManagementDialog::KitManagementDialog(QObject* sedonaData, Sax* sax, QWidget* parent)
    : QDialog(parent)
    , m_sedonaData(sedonaData)
    , m_sax(sax)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    auto* layout = new QVBoxLayout;
    auto* message = new QTextEdit(this);
    message->setObjectName(QStringLiteral("messageLabel"));
    message->setReadOnly(true);
    message->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    message->setMinimumWidth(600);
    layout->addWidget(message, 3);

    m_panel = new KitManagementPanel(m_sedonaData.data(), sax, this);
    m_panel->setObjectName(QStringLiteral("kitManagementPanelInDialog"));
    // Connected before setupUI, so that no message given while the panel is being built is lost.
    connect(m_panel, &KitManagementPanel::schemaUpdateMessage, this, &KitManagementDialog::onSchemaUpdated);
    m_panel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    m_panel->setMinimumWidth(600);
    m_panel->setupUI();
    layout->addWidget(m_panel, 5);

    auto* buttons = new QHBoxLayout;
    auto* apply = new QPushButton(icon16(QStringLiteral("images/icons/x16/ok.png")), tr("&Apply"), this);
    apply->setObjectName(QStringLiteral("applyButton"));
    connect(apply, &QPushButton::clicked, m_panel, &KitManagementPanel::saveKitTree);
    buttons->addWidget(apply, 0, Qt::AlignHCenter);
    auto* cancel = new QPushButton(icon16(QStringLiteral("images/icons/x16/close.png")), tr("&Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);

    connect(m_panel, &KitManagementPanel::appRestarting, this, &KitManagementDialog::appRestarting,
            Qt::QueuedConnection);
    // Both connections to appRestarting are queued for this dialog in the order they are made, so
    // the restart is passed on before accept ends the dialog.
    connect(m_panel, &KitManagementPanel::appRestarting, this, &QDialog::accept, Qt::QueuedConnection);
    connect(m_panel, &KitManagementPanel::updateStatusMessage, this, &KitManagementDialog::updateStatusMessage);

    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Kit Management"));
    setLayout(layout);
    // The tree is filled last, when the message field and the Apply button exist: onSchemaUpdated
    // looks both up by name and skips one it does not find.
    if (m_panel->model())
        m_panel->model()->initKitTree();
}

KitManagementDialog::~KitManagementDialog() { LOG_TRACE() << "destructor"; }

void KitManagementDialog::onSchemaUpdated(const QString& msg, bool ok)
{
    if (auto* label = findChild<QTextEdit*>(QStringLiteral("messageLabel")))
        label->setText(msg);
    if (auto* apply = findChild<QPushButton*>(QStringLiteral("applyButton")))
        apply->setEnabled(ok);
}
