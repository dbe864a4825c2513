/*
 * Two dialogs for installing kit files: one asks which device each file goes to, the other marks
 * given files in an embedded kit management panel and saves the result. For the first,
 * addKitFile() has to be called before setupUI(), which builds one row per file, and target() has
 * answers only once the dialog was accepted. The second is driven by its panel: the constructor
 * sets the panel up, and its saxReady signal makes onSaxReady() refresh the kit catalogue, mark
 * the files through installKitFile() and save once.
 */
#include "kit_install_dialogs.h"

#include "device_mediator.h"
#include "isedona_data.h"
#include "kit_db.h"
#include "kit_management_panel.h"
#include "kit_management_tree_model.h"
#include "logger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {
// Changing the window flags hides a visible widget, so this belongs in a constructor, before the
// dialog is shown.
void dropTitleButtons(QDialog* dialog)
{
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint
                           & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint);
}
} // namespace

KitInstallConfigDialog::KitInstallConfigDialog(QWidget* parent)
    : QDialog(parent)
{
    setMinimumWidth(320);
    dropTitleButtons(this);
}

void KitInstallConfigDialog::addKitFile(const QString& kitFile, const QList<DeviceMediator*>& devices)
{
    m_kitFiles.append(kitFile);
    m_devices.insert(kitFile, devices);
}

void KitInstallConfigDialog::setupUI()
{
    m_targets.clear();
    auto* grid = new QGridLayout;
    for (int row = 0; row < m_kitFiles.size(); ++row) {
        const QString& kitFile = m_kitFiles.at(row);
        auto* check = new QCheckBox(QFileInfo(kitFile).fileName(), this);
        // The row number in the object names is the only link between a file and its widgets:
        // onAccepted() looks them up by these names, so both places must change together.
        check->setObjectName(QStringLiteral("kitInstallCheckBox%1").arg(row));
        check->setChecked(true);
        grid->addWidget(check, row, 0);
        auto* combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("deviceComboBox%1").arg(row));
        for (DeviceMediator* device : m_devices.value(kitFile)) {
            // Null devices are left out, so a box can end up empty. The pointer is stored as
            // QObject*, a type QVariant knows, and onAccepted() casts it back.
            if (device)
                combo->addItem(device->deviceName(), QVariant::fromValue(static_cast<QObject*>(device)));
        }
        grid->addWidget(combo, row, 1);
    }
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &KitInstallConfigDialog::onAccepted);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(10);
    layout->addWidget(buttons);

    setMinimumWidth(300);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Kit Installation Config"));
}

// Null for a file that was unticked or had no device to choose.
DeviceMediator* KitInstallConfigDialog::target(const QString& kitFile) const
{
    return m_targets.value(kitFile);
}

void KitInstallConfigDialog::onAccepted()
{
    for (int row = 0; row < m_kitFiles.size(); ++row) {
        auto* check = findChild<QCheckBox*>(QStringLiteral("kitInstallCheckBox%1").arg(row));
        auto* combo = findChild<QComboBox*>(QStringLiteral("deviceComboBox%1").arg(row));
        if (!check || !combo || !check->isChecked())
            continue;
        // An empty box yields an invalid QVariant and thus a null device, which target() reports
        // just as it does an unticked file.
        m_targets.insert(m_kitFiles.at(row), qobject_cast<DeviceMediator*>(combo->currentData().value<QObject*>()));
    }
    accept();
}

AutoKitInstallDialog::AutoKitInstallDialog(QObject* sedonaData, const QStringList& kitFiles, const QString& title,
                                           QWidget* parent)
    : QDialog(parent)
    , m_sedonaData(sedonaData)
    , m_kitFiles(kitFiles)
{
    setMinimumWidth(320);
    dropTitleButtons(this);

    auto* layout = new QVBoxLayout(this);
    m_panel = new KitManagementPanel(m_sedonaData.data(), nullptr, this);
    m_panel->setObjectName(QStringLiteral("kitManagementPanelInAutoKitInstall"));
    m_panel->setMinimumSize(600, 400);
    layout->addWidget(m_panel);

    // Both connections for appRestarting are queued and run in the order they were made: listeners
    // of this dialog's signal are told first, then the dialog closes, each after the panel's emit
    // has returned.
    connect(m_panel, &KitManagementPanel::appRestarting, this, &AutoKitInstallDialog::appRestarting,
            Qt::QueuedConnection);
    connect(m_panel, &KitManagementPanel::appRestarting, this, &QDialog::accept, Qt::QueuedConnection);
    connect(m_panel, &KitManagementPanel::updateStatusMessage, this, &AutoKitInstallDialog::updateStatusMessage);
    connect(m_panel, &KitManagementPanel::saxReady, this, &AutoKitInstallDialog::onSaxReady);

    // Called after the connections are made, so a signal the panel sends during its setup or while
    // the tree is filled is not lost.
    m_panel->setupUI();
    if (KitManagementTreeModel* model = m_panel->model())
        model->initKitTree();

    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(title.isEmpty() ? tr("Kit Management") : title);
}

void AutoKitInstallDialog::onSaxReady(bool isOk)
{
    if (!isOk || !m_panel)
        return;
    // A kit written by a build a moment ago may not have reached the data
    // folder's kit catalogue through its watcher yet; a tree built before it
    // came does not offer it.
    auto* data = qobject_cast<ISedonaData*>(m_sedonaData.data());
    if (data && data->kitDB()) {
        // The tree is rebuilt only if the number of kits changed, say from 40 to 41, and before
        // any file is marked in it.
        const int before = int(data->kitDB()->allKits().size());
        data->kitDB()->reload();
        if (int(data->kitDB()->allKits().size()) != before && m_panel->model())
            m_panel->model()->reloadKitTree();
    }

    m_skipped.clear();
    int marked = 0;
    for (const QString& kitFile : qAsConst(m_kitFiles)) {
        if (installKitFile(kitFile))
            ++marked;
        else
            m_skipped.append(kitFile);
    }
    // The warning is modal, so the marked kits are saved only after the user closes it. With three
    // files of which one is unknown, that one is named here and the other two are still installed.
    if (!m_skipped.isEmpty()) {
        LOG_WARN() << "kit files not installed: " << m_skipped.join(QLatin1Char(','));
        QStringList names;
        for (const QString& file : qAsConst(m_skipped))
            names << QFileInfo(file).fileName();
        QMessageBox::warning(this, tr("Kit Installation"),
                             tr("These kit files are not in the kits of the device's Sedona data folder and are not "
                                "installed:\n%1")
                                 .arg(names.join(QLatin1Char('\n'))),
                             QMessageBox::Ok);
    }
    // Nothing marked: the application stays as it is, without a restart.
    if (marked == 0)
        return;
    // One save covers all the files marked above.
    m_panel->saveKitTree();
}

// Marks one kit file in the panel's tree without saving; false if the catalogue has no such part
// or the mark did not take.
bool AutoKitInstallDialog::installKitFile(const QString& kitFile)
{
    auto* data = qobject_cast<ISedonaData*>(m_sedonaData.data());
    KitManagementTreeModel* model = m_panel ? m_panel->model() : nullptr;
    if (!data || !data->kitDB() || !model)
        return false;
    const QFileInfo info(kitFile);
    // The kit is named by the folder that holds the file: "kits/control/control-1.kit" is looked
    // up as part "control-1.kit" of kit "control". A file lying elsewhere is therefore not found.
    const QString kitName = info.absoluteDir().dirName();
    const QString fileName = info.fileName();
    const KitPart* match = nullptr;
    for (const KitPart* part : data->kitDB()->kitsByName(kitName)) {
        if (part && part->isEqual(fileName)) {
            match = part;
            break;
        }
    }
    if (!match)
        return false;
    model->installKitPart(match);
    // The result is read back from the model: the kit must be checked, and its selected part must
    // equal the one asked for by value, not by address.
    const KitManagementData* state = model->container()->kitData(kitName);
    return state && state->checked && state->selectedPart && *state->selectedPart == *match;
}
