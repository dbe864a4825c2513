/*
 * Builds the kit page of a connected device: a panel with the kit tree, a hidden line for a
 * reason, and two rows of buttons whose clicks go straight to the panel or to its tree model.
 * Apply depends on two things, the state the model reports and the readiness of the panel, and
 * updateApplyBtnState weighs both. An upload that needs other kits comes back from the panel as a
 * signal and opens a modal dialog over the page. Restarts announced by the panel or by that dialog
 * are passed on through the event loop.
 */
#include "kit_management_container.h"
#include "asking.h"

#include "kit_management_dialog.h"
#include "kit_management_panel.h"
#include "kit_management_tree_model.h"

#include "logger.h"
#include "utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QPushButton* addButton(QHBoxLayout* row, QWidget* parent, const char* icon, const QString& text)
{
    auto* button = new QPushButton(icon16(QStringLiteral("images/icons/x16/%1").arg(QLatin1String(icon))), text, parent);
    row->addWidget(button, 0, Qt::AlignHCenter);
    return button;
}
} // namespace

KitManagementContainer::KitManagementContainer(QObject* deviceData, QWidget* parent)
    : QFrame(parent)
    , m_deviceData(deviceData)
{
    auto* layout = new QVBoxLayout;
    m_panel = new KitManagementPanel(deviceData, nullptr, this);
    // updateApplyBtnState finds the panel and the Apply button by their object names, so a name
    // changed here has to change there as well, or the button keeps its state.
    m_panel->setObjectName(QStringLiteral("kitManagementPanelInContainer"));
    m_panel->setupUI();
    layout->addWidget(m_panel);
    // Asked for after setupUI. Without a model, Select Latest and Reset stay unconnected and Apply
    // is switched off at the end of the constructor.
    KitManagementTreeModel* model = m_panel->model();
    // Why Apply is disabled, when something outside the device stands in the way.
    auto* reason = new QLabel(this);
    reason->setObjectName(QStringLiteral("unavailableReason"));
    reason->setWordWrap(true);
    reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reason->hide();
    layout->addWidget(reason);

    auto* row1 = new QHBoxLayout;
    QPushButton* apply = addButton(row1, this, "ok.png", tr("&Apply"));
    apply->setObjectName(QStringLiteral("applyButton"));
    connect(apply, &QPushButton::clicked, m_panel, &KitManagementPanel::saveKitTree);
    QPushButton* latest = addButton(row1, this, "doubleArrowUp.png", tr("&Select Latest"));
    QPushButton* reset = addButton(row1, this, "clear.png", tr("&Reset"));
    if (model) {
        connect(latest, &QPushButton::clicked, model, &KitManagementTreeModel::upgradeToLatest);
        connect(reset, &QPushButton::clicked, model, &KitManagementTreeModel::resetKitTree);
    }
    layout->addLayout(row1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* row2 = new QHBoxLayout;
    connect(addButton(row2, this, "arrowDown.png", tr("&Download App")), &QPushButton::clicked, m_panel,
            &KitManagementPanel::downloadApp);
    connect(addButton(row2, this, "arrowUp.png", tr("&Upload App")), &QPushButton::clicked, m_panel,
            &KitManagementPanel::uploadApp);
    connect(addButton(row2, this, "backup.png", tr("&Backup")), &QPushButton::clicked, m_panel,
            &KitManagementPanel::backupDevice);
    connect(addButton(row2, this, "arrowRefresh.png", tr("&Restore")), &QPushButton::clicked, m_panel,
            &KitManagementPanel::restoreDevice);
    layout->addLayout(row2);
    setLayout(layout);

    // Connected before initKitTree runs below, so that a state reported while the tree is filled
    // already reaches the button.
    if (model)
        connect(model, &KitManagementTreeModel::dependencyStateChanged, this,
                &KitManagementContainer::updateApplyBtnState);
    connect(m_panel, &KitManagementPanel::appRestarting, this, &KitManagementContainer::appRestarting,
            Qt::QueuedConnection);
    connect(m_panel, &KitManagementPanel::updateStatusMessage, this, &KitManagementContainer::updateStatusMessage);
    connect(m_panel, &KitManagementPanel::incompatibleAppFileUpload, this,
            &KitManagementContainer::onIncompatibleAppFileUpload);
    // The Apply button waits for the preparation as well as for the tree.
    connect(m_panel, &KitManagementPanel::saxReady, this, [this, reason, apply](bool) {
        // An empty reason hides the line and clears the tooltip; the model is then asked for its
        // state again, as the panel's readiness may have changed.
        const QString why = m_panel->unavailableReason();
        reason->setText(why);
        reason->setVisible(!why.isEmpty());
        apply->setToolTip(why);
        if (KitManagementTreeModel* m = m_panel->model())
            m->updateDependencyState();
    });
    if (model)
        model->initKitTree();
    else
        apply->setEnabled(false);
}

KitManagementContainer::~KitManagementContainer() { LOG_TRACE() << "destructor"; }

void KitManagementContainer::updateApplyBtnState(bool bEnabled, bool)
{
    auto* apply = findChild<QPushButton*>(QStringLiteral("applyButton"));
    auto* panel = findChild<KitManagementPanel*>(QStringLiteral("kitManagementPanelInContainer"));
    if (apply && panel)
        apply->setEnabled(panel->isDataReady() && bEnabled);
}

void KitManagementContainer::onIncompatibleAppFileUpload(Sax* pSax)
{
    // The application is only lent: UploadAppFlow::validateSchema frees it once its signal has
    // been handled, so neither this slot nor the dialog may keep it beyond the call.
    Ask::Dialog<KitManagementDialog> dialog(this, m_deviceData.data(), pSax, this);
    // Its Apply carries out the user's Upload App: named so in every report.
    dialog->panel()->setCommandName(tr("Upload App"));
    connect(dialog.get(), &KitManagementDialog::appRestarting, this, &KitManagementContainer::appRestarting,
            Qt::QueuedConnection);
    dialog.exec();
}
