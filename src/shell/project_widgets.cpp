/*
 * Edits the host entries of a project through a form, lists them in a tree view, and puts a
 * project panel into a dialog. The view reads an entry as a pointer from its model and emits it
 * with currentDeviceChanged; the form copies such an entry into m_info and fills its fields from
 * there. hostInfo() reads the fields back, and saveCurrentDevice() writes an entry to the model
 * and has it saved. The form has no fields until setupUI() has run; before that it only carries
 * m_info.
 */
#include "project_widgets.h"

#include "app_paths.h"
#include "credential_store.h"
#include "data_folder_chooser.h"
#include "project_data_model.h"
#include "project_panel.h"
#include "validators.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

HostInfoEditor::HostInfoEditor(QWidget* parent)
    : QFrame(parent)
{
}

// Builds the fields once. m_descEdit doubles as the mark that they exist, which other methods test
// too; a second call returns at once and does not apply its editingEnabled either, so use
// updateHostInfo() for that.
void HostInfoEditor::setupUI(bool editingEnabled)
{
    if (m_descEdit)
        return;
    auto* form = new QFormLayout;

    m_descEdit = new QLineEdit;
    m_descEdit->setObjectName(QStringLiteral("descEdit"));
    m_descEdit->setPlaceholderText(tr("A short description of the sedona app"));
    // Needs at least one character and refuses those listed: "Pump 1" is accepted, while the slash
    // of "a/b" cannot be typed. An empty field can be left standing but does not count as
    // acceptable input.
    m_descEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^<>:\"/\\\\|?*]+")), m_descEdit));
    form->addRow(tr("App Desc:"), m_descEdit);

    m_protocolCombo = new QComboBox;
    m_protocolCombo->setObjectName(QStringLiteral("protocolCombo"));
    m_protocolCombo->addItem(QStringLiteral("Sox"), QStringLiteral("Sox"));
    form->addRow(tr("Protocol:"), m_protocolCombo);

    m_hostCombo = new QComboBox;
    m_hostCombo->setObjectName(QStringLiteral("hostEdit"));
    m_hostCombo->setEditable(true);
    m_hostCombo->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".+")), m_hostCombo));
    form->addRow(tr("Host:"), m_hostCombo);

    m_portEdit = new QLineEdit(QStringLiteral("1876"));
    m_portEdit->setObjectName(QStringLiteral("portEdit"));
    m_portEdit->setValidator(new WholeNumberValidator(1, 65535, m_portEdit));
    form->addRow(tr("Port:"), m_portEdit);

    m_userEdit = new QLineEdit(QStringLiteral("admin"));
    m_userEdit->setObjectName(QStringLiteral("userEdit"));
    // The whole text must match, so "ad-min" is refused for its hyphen, and an empty name is not
    // acceptable.
    m_userEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\w+")), m_userEdit));
    form->addRow(tr("UserName:"), m_userEdit);

    m_passwordEdit = new QLineEdit;
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setMaxLength(32);
    m_rememberPassBox = new QCheckBox(tr("Remember Password"));
    m_rememberPassBox->setObjectName(QStringLiteral("rememberPassBox"));
    auto* passRow = new QHBoxLayout;
    passRow->addWidget(m_passwordEdit, 1);
    passRow->addWidget(m_rememberPassBox);
    form->addRow(tr("Password:"), passRow);

    m_dataFolderChooser = new DataFolderChooser;
    m_dataFolderChooser->setObjectName(QStringLiteral("dataFolderChooser"));
    connect(m_dataFolderChooser, &DataFolderChooser::dataFoldersChanged, this, &HostInfoEditor::dataFoldersChanged);
    form->addRow(tr("Data Folder:"), m_dataFolderChooser);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    form->addRow(line);

    m_httpPortEdit = new QLineEdit(QStringLiteral("80"));
    m_httpPortEdit->setObjectName(QStringLiteral("httpPortEdit"));
    m_httpPortEdit->setValidator(new WholeNumberValidator(1, 65535, m_httpPortEdit));
    m_httpsBox = new QCheckBox(tr("HTTPS"));
    m_httpsBox->setObjectName(QStringLiteral("httpsBox"));
    auto* webRow = new QHBoxLayout;
    webRow->addWidget(m_httpPortEdit, 1);
    webRow->addWidget(m_httpsBox);
    form->addRow(tr("Web Port:"), webRow);

    connect(m_hostCombo, &QComboBox::editTextChanged, this, &HostInfoEditor::onInputChanged);
    connect(m_hostCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &HostInfoEditor::onInputChanged);
    for (QLineEdit* edit : {m_portEdit, m_userEdit, m_passwordEdit, m_descEdit, m_httpPortEdit})
        connect(edit, &QLineEdit::textChanged, this, &HostInfoEditor::onInputChanged);
    connect(m_rememberPassBox, &QCheckBox::toggled, this, &HostInfoEditor::onInputChanged);
    connect(m_httpsBox, &QCheckBox::toggled, this, &HostInfoEditor::onInputChanged);
    // Connected after onInputChanged, so it runs second on a toggle. When it clears a password
    // that is not empty, textChanged brings onInputChanged round once more.
    connect(m_rememberPassBox, &QCheckBox::toggled, this, &HostInfoEditor::onRememberPassToggled);

    // Says why Save and Open are greyed. Its room (two lines) is kept while
    // it is empty: the start page does not grow when the text comes.
    m_inputReason = new QLabel;
    m_inputReason->setObjectName(QStringLiteral("inputReason"));
    m_inputReason->setWordWrap(true);
    m_inputReason->setTextFormat(Qt::PlainText);
    m_inputReason->setMinimumHeight(2 * m_inputReason->fontMetrics().lineSpacing());
    form->addRow(m_inputReason);

    // Fills the fields from m_info, so an entry given to setHostInfo() earlier shows up here and
    // replaces the texts set above, such as port 1876.
    updateEditors(editingEnabled);
    setLayout(form);
}

// Keeps a copy but leaves fields that already exist as they are; they follow at the next
// updateEditors(). Null is refused and the former entry stays.
bool HostInfoEditor::setHostInfo(const HostInfo* info)
{
    if (!info)
        return false;
    m_info = *info;
    return true;
}

// Copies the entry and refills the fields, so the caller's pointer is not needed afterwards. With
// null nothing changes, not even whether editing is enabled.
void HostInfoEditor::updateHostInfo(const HostInfo* info, bool editingEnabled)
{
    if (!info)
        return;
    m_info = *info;
    updateEditors(editingEnabled);
}

// Gathers the entry from the fields as they stand, acceptable or not; callers that need good
// values have to check first. Without fields it returns m_info unchanged.
HostInfo HostInfoEditor::hostInfo() const
{
    HostInfo info;
    if (!m_descEdit)
        return m_info;
    info.desc = m_descEdit->text();
    info.host = m_hostCombo->currentText();
    info.port = m_portEdit->text();
    info.protocol = m_protocolCombo->currentData(Qt::UserRole).toString();
    info.user = m_userEdit->text();
    info.rememberPass = m_rememberPassBox->isChecked();
    // A password typed without the box being ticked never leaves the form.
    info.password = info.rememberPass ? m_passwordEdit->text() : QString();
    // Example: an entry with an empty dataDir shows the default folder. Choosing that same folder
    // keeps dataDir empty, so the entry goes on following the default; choosing another folder
    // stores that path. An entry whose folder is gone keeps its old path until a choice is made.
    info.dataDir = m_dataFolderChooser->selectedDataFolder();
    // An entry without a folder, or whose folder is gone, shows the one it
    // opens with; it is not changed by being shown, only by a choice.
    if (!m_dataFolderChooser->isChosen()
        || (m_info.dataDir.isEmpty() && DataFolderChooser::isSameFolder(info.dataDir, openedDataFolder(m_info))))
        info.dataDir = m_info.dataDir;
    info.httpPort = m_httpPortEdit->text();
    info.enableHttps = m_httpsBox->isChecked();
    return info;
}

// Filling a field fires its change signals, so inputStatusChanged may come several times while the
// fields still mix the old entry with the new one.
void HostInfoEditor::updateEditors(bool editingEnabled)
{
    if (!m_descEdit)
        return;
    // Must be set before the box is ticked below: the toggle runs onRememberPassToggled(), which
    // reads it.
    m_editingEnabled = editingEnabled;
    // Hosts not yet in the list are put on top and stay there, so the list grows with the entries
    // shown. After "plc1" and then "plc2", "plc2" stands above "plc1", and showing "plc1" again
    // finds it without adding a second one.
    int hostIndex = m_hostCombo->findText(m_info.host, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (hostIndex < 0) {
        m_hostCombo->insertItem(0, m_info.host);
        hostIndex = 0;
    }
    m_hostCombo->setCurrentIndex(hostIndex);
    m_hostCombo->setEditText(m_info.host);
    m_hostCombo->setEnabled(editingEnabled);

    // A protocol the list lacks is added with its name as item data as well, because hostInfo()
    // reads the data and not the label; without it the protocol would come back empty.
    int protocolIndex = m_protocolCombo->findText(m_info.protocol, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (protocolIndex < 0) {
        m_protocolCombo->insertItem(0, m_info.protocol, m_info.protocol);
        protocolIndex = 0;
    }
    m_protocolCombo->setCurrentIndex(protocolIndex);

    m_descEdit->setText(m_info.desc);
    m_portEdit->setText(m_info.port);
    m_userEdit->setText(m_info.user);
    for (QWidget* w : {static_cast<QWidget*>(m_descEdit), static_cast<QWidget*>(m_portEdit),
                       static_cast<QWidget*>(m_userEdit)})
        w->setEnabled(editingEnabled);
    // Without a credential store no password is kept: the box says so
    // rather than look ticked for a password that is asked for each time.
    const bool canRemember = credentialStore()->isAvailable();
    // Without a store, an entry that had its password remembered shows an unticked box, and
    // hostInfo() then gives rememberPass false and no password.
    const bool remember = canRemember && m_info.rememberPass;
    m_rememberPassBox->setEnabled(editingEnabled && canRemember);
    m_rememberPassBox->setToolTip(canRemember ? QString() : credentialStoreUnavailableReason());
    m_passwordEdit->setText(remember ? m_info.password : QString());
    m_rememberPassBox->setChecked(remember);
    // Set here as well as in onRememberPassToggled(), since toggled comes only when the tick
    // changes: going from one remembered entry to another gives no signal.
    m_passwordEdit->setEnabled(editingEnabled && remember);

    m_dataFolderChooser->updateDataFolders();
    m_dataFolderChooser->selectDataFolder(openedDataFolder(m_info));
    m_dataFolderChooser->setEnabled(editingEnabled);

    m_httpPortEdit->setText(m_info.httpPort);
    m_httpsBox->setChecked(m_info.enableHttps);
    m_httpPortEdit->setEnabled(editingEnabled);
    m_httpsBox->setEnabled(editingEnabled);
}

// The folder an entry opens with: its own when that is an existing directory, otherwise the
// application's. The disk is asked on each call, so the answer changes when a folder is deleted or
// comes back.
QString HostInfoEditor::openedDataFolder(const HostInfo& info)
{
    if (info.dataDir.isEmpty() || !QFileInfo(info.dataDir).isDir())
        return appSedonaDir().absolutePath();
    return info.dataDir;
}

// Takes over a folder already stored elsewhere without losing a choice not yet saved. With D:/a
// shown for the entry and D:/b now stored, the chooser moves to D:/b; had the user picked D:/c, it
// stays on D:/c.
void HostInfoEditor::takeStoredDataFolder(const QString& dataDir)
{
    // Worked out before m_info changes, because the selection has to be compared with the folder
    // of the old entry.
    const bool untouched = !m_dataFolderChooser
                           || DataFolderChooser::isSameFolder(m_dataFolderChooser->selectedDataFolder(),
                                                              openedDataFolder(m_info));
    m_info.dataDir = dataDir;
    if (m_dataFolderChooser && untouched) {
        m_dataFolderChooser->updateDataFolders();
        m_dataFolderChooser->selectDataFolder(openedDataFolder(m_info));
    }
}

void HostInfoEditor::focusDescEdit()
{
    if (m_descEdit)
        m_descEdit->setFocus();
}

// Gives one line for each field at fault, in a fixed order, or an empty string when there is none
// or the fields are not built.
QString HostInfoEditor::invalidReason() const
{
    if (!m_descEdit)
        return QString();
    QStringList reasons;
    if (!m_descEdit->hasAcceptableInput())
        reasons << tr("App Desc is empty: give the entry a short description.");
    if (!m_hostCombo->lineEdit()->hasAcceptableInput())
        reasons << tr("Host is empty: enter the device's address or name.");
    // Both port fields take their wording from their own validator, so the text stays in step with
    // the range it enforces.
    for (const auto& [edit, label] : {std::pair<QLineEdit*, QString>(m_portEdit, tr("Port")),
                                      std::pair<QLineEdit*, QString>(m_httpPortEdit, tr("Web Port"))}) {
        if (const auto* validator = qobject_cast<const WholeNumberValidator*>(edit->validator())) {
            const QString reason = validator->refusal(label, edit->text());
            if (!reason.isEmpty())
                reasons << reason;
        }
    }
    if (!m_userEdit->hasAcceptableInput())
        reasons << tr("UserName is empty or holds other characters than letters, digits and _.");
    return reasons.join(QLatin1Char('\n'));
}

// Judges the whole form after a change in one field. The search also finds the line edit inside
// the host box; the password field has no validator, so an empty password does not make the form
// invalid.
void HostInfoEditor::onInputChanged()
{
    bool valid = true;
    const QList<QLineEdit*> edits = findChildren<QLineEdit*>();
    for (QLineEdit* edit : edits) {
        if (!edit->hasAcceptableInput()) {
            valid = false;
            break;
        }
    }
    if (m_inputReason)
        m_inputReason->setText(valid ? QString() : invalidReason());
    // Sent on each change, even if the verdict is the same as before, so receivers must bear
    // repeats.
    emit inputStatusChanged(valid);
}

// Unticking discards the typed password, and ticking again starts from an empty field. Ticking
// opens the field only while editing is enabled.
void HostInfoEditor::onRememberPassToggled(bool remember)
{
    if (remember) {
        m_passwordEdit->setEnabled(m_editingEnabled);
    } else {
        m_passwordEdit->clear();
        m_passwordEdit->setEnabled(false);
    }
}

ProjectTreeView::ProjectTreeView(QWidget* parent)
    : QTreeView(parent)
{
    setIconSize(QSize(32, 32));
    connect(this, &QTreeView::activated, this, &ProjectTreeView::onItemActivated);
}

// Works for an index in any column, as the entry is looked up in column 0 of its row. The result
// is the model's own pointer, not a copy, or null for an invalid index or a row without such data.
HostInfo* ProjectTreeView::hostInfo(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    const QVariant v = index.sibling(index.row(), 0).data(Qt::UserRole);
    if (v.metaType().id() != QMetaType::VoidStar)
        return nullptr;
    return static_cast<HostInfo*>(v.value<void*>());
}

HostInfo* ProjectTreeView::currentHostInfo() const
{
    return hostInfo(currentIndex());
}

QString ProjectTreeView::settingGroup() const
{
    auto* m = qobject_cast<ProjectDataModel*>(model());
    return m ? m->settingGroup() : QString();
}

// Announces the entry of the new current row. When no valid row is left nothing is emitted, so
// listeners keep the entry they had.
void ProjectTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    if (HostInfo* info = hostInfo(current)) {
        scrollTo(current, EnsureVisible);
        emit currentDeviceChanged(info);
    }
}

// Announces the entry again even if its row is already current, a case in which currentChanged()
// stays silent.
void ProjectTreeView::onItemActivated(const QModelIndex& index)
{
    if (HostInfo* info = hostInfo(index))
        emit currentDeviceChanged(info);
}

// Does by code what a user does by selecting and activating a row, counted from 0. A row that was
// not current is announced twice, by currentChanged() and by onItemActivated(); a row the model
// has no index for is ignored.
void ProjectTreeView::activateRow(int row)
{
    if (!model())
        return;
    const QModelIndex index = model()->index(row, 0);
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    emit activated(index);
}

// Passes null for a new entry, and also for a clone when no entry is current. The last row is then
// made current, which relies on the model appending. Unlike removal, this method does not call
// saveHosts() itself.
void ProjectTreeView::addDevice(bool clone)
{
    auto* m = qobject_cast<ProjectDataModel*>(model());
    if (!m)
        return;
    m->addHostInfo(clone ? currentHostInfo() : nullptr);
    setCurrentIndex(m->index(m->rowCount() - 1, 0));
}

void ProjectTreeView::removeCurrentDevice()
{
    auto* m = qobject_cast<ProjectDataModel*>(model());
    const QModelIndex current = currentIndex();
    if (!m || !current.isValid())
        return;
    m->removeRows(current.row(), 1, current.parent());
    m->saveHosts();
}

// Returns the complaint to show, or an empty string. Empty is not proof of a save: it also comes
// back when there is no model or no current row, and then nothing is written.
QString ProjectTreeView::saveCurrentDevice(const HostInfo& info)
{
    auto* m = qobject_cast<ProjectDataModel*>(model());
    if (!m)
        return QString();
    const QModelIndex current = currentIndex();
    if (!m->isDescUnique(current, info.desc))
        return QStringLiteral("desc '%1' has been used.").arg(info.desc);
    if (!current.isValid())
        return QString();
    // The model receives the address of this local copy, which is gone when the method returns, so
    // setData() must take the values out and not keep the pointer.
    HostInfo copy = info;
    m->setData(current.sibling(current.row(), 0), QVariant::fromValue<void*>(&copy), Qt::UserRole);
    m->saveHosts();
    return QString();
}

// Calls createWidget() on the panel right here, so whatever the panel needs set beforehand, such
// as setPagesMadeLater(), has to be done before the dialog is constructed.
ProjectManagementDialog::ProjectManagementDialog(BaseProjectPanel* panel, QWidget* parent)
    : QDialog(parent)
    , m_panel(panel)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel->createWidget());
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Project Management"));
}
