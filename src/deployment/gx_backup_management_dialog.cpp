/*
 * Manages the backups of a controller and their copies in local folders: it lists, makes, renames,
 * deletes, restores and transfers them, and packs and uploads a tools archive. A remote action
 * calls prepareProgress, connects its own handlers, passes them to beginJob and then starts the
 * job on the shared deployer; onJobSucceeded and onJobDone follow the job to its end. The reply to
 * the list request also brings the device data that decides where backups are stored. One job is
 * tracked at a time, in m_jobRunning and m_jobHandlers. Message boxes run an event loop in which
 * the dialog itself may go, so code after them has to check before it touches members.
 */
#include "gx_backup_management_dialog.h"

#include "asking.h"

#include "app_paths.h"
#include "device_conf_data.h"
#include "file_utils.h"
#include "ftp_deployer.h"
#include "ftp_worker.h"
#include "input_dialog.h"
#include "logger.h"
#include "progress_dialog.h"
#include "settings.h"
#include "utils.h"
#include "zip_worker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cjson/cJSON.h>

#include <limits>

namespace {

const char* const kTimeFormat = "yyyy/MM/dd hh::mm:ss";
// Marks the folder of a download that is not complete yet: "_part_20250131_backup" becomes
// "20250131_backup" in cleanupBackup, and refreshLocalData leaves such folders out of the list.
const QString kPartPrefix = QStringLiteral("_part_");

// Names are joined to folder paths that may be removed recursively, so "." and ".." are refused:
// they would stand for the backup folder itself and its parent.
bool isBackupName(const QString& name)
{
    return isValidName(name) && name != QLatin1String(".") && name != QLatin1String("..");
}

// The dialog's questions: no answer once the dialog went (its device closed).
QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def)
{
    // Plain text, because the messages carry backup names and error texts that must not be read as
    // markup.
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(def);
    return Ask::box(parent, box);
}

} // namespace

GxBackupManagementDialog::GxBackupManagementDialog(const QString& hostPath, FtpDeployer* deployer, const QString& dataDir,
                                                   QWidget* parent, Qt::WindowFlags f)
    : QDialog(parent, f)
    , m_deployer(deployer)
    , m_dataDir(dataDir)
    , m_hostPath(hostPath)
{
    setupUi();
    // These connections last as long as the dialog, unlike the handlers of a single job. Being
    // made first, they run before a job's direct handlers for the same signal.
    if (m_deployer) {
        connect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::onJobSucceeded);
        connect(m_deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone), this, &GxBackupManagementDialog::onJobDone);
        connect(m_deployer, &FtpDeployer::webJobAnswered, this, &GxBackupManagementDialog::onWebJobAnswered);
    }
    refreshRemoteData();
    refreshLocalData();
}

GxBackupManagementDialog::~GxBackupManagementDialog()
{
    LOG_TRACE() << "destructor";
    if (m_zipWorker) {
        // The archive thread must not outlive the dialog that owns it.
        m_zipWorker->disconnect(this);
        delete m_zipWorker;
    }
    delete m_progressDialog;
    // After the worker is gone: QTemporaryDir removes its folder, with the archive in it, when it
    // is destroyed.
    delete m_zipDir;
}

void GxBackupManagementDialog::setupUi()
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint
                   & ~Qt::WindowContextHelpButtonHint);
    // Centred on the parent by taking off half of 480 and 550: a parent at x 100 that is 1000 wide
    // gives 100 + 500 - 240 = 360.
    if (QWidget* p = parentWidget()) {
        setGeometry(p->x() + p->width() / 2 - 240, p->y() + p->height() / 2 - 275, 480, 550);
    } else {
        resize(480, 550);
    }
    setWindowTitle(tr("Device Backup Management"));
    auto* layout = new QVBoxLayout(this);

    auto* pathRow = new QHBoxLayout;
    auto* pathLabel = new QLabel(tr("Local Backup Path:"), this);
    m_folderChooser = new QComboBox(this);
    m_folderChooser->setObjectName(QStringLiteral("localBackupsPathChooser"));
    m_folderChooser->setEditable(false);
    // Long folder paths must not widen the window.
    m_folderChooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_folderChooser->setMinimumContentsLength(16);
    pathLabel->setBuddy(m_folderChooser);
    // True means that the list was empty and the default folder is already selected; otherwise the
    // folder used last is selected below.
    const bool createdDefault = populateBackupFolders(m_folderChooser);
    auto* addButton = new QPushButton(tr("Add"), this);
    auto* openButton = new QPushButton(tr("Open"), this);
    pathRow->addWidget(pathLabel);
    pathRow->addWidget(m_folderChooser, 1);
    pathRow->addWidget(addButton);
    pathRow->addWidget(openButton);
    layout->addLayout(pathRow);
    connect(addButton, &QPushButton::clicked, this, &GxBackupManagementDialog::addBackupsSavePath);
    connect(openButton, &QPushButton::clicked, this, &GxBackupManagementDialog::openBackupsSavePath);
    if (!createdDefault) {
        const int index = m_folderChooser->findText(getLocalBackupFolder(false), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            m_folderChooser->setCurrentIndex(index);
    }
    // Connected after the box is filled: the slot refreshes m_localTree, which does not exist
    // until further down.
    connect(m_folderChooser, &QComboBox::currentTextChanged, this, &GxBackupManagementDialog::onLocalBackupFolderChanged);

    auto* tabs = new QTabWidget(this);
    auto* remote = new QWidget(tabs);
    auto* remoteLayout = new QVBoxLayout(remote);
    auto* backupBox = new QGroupBox(tr("Backup Running App"), remote);
    auto* backupRow = new QHBoxLayout(backupBox);
    auto* nameLabel = new QLabel(tr("Backup Name:"), backupBox);
    // The suggested name starts with the day, such as "20250131_backup", so names sort by date.
    m_backupNameEdit = new QLineEdit(QStringLiteral("%1_backup").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))),
                                     backupBox);
    m_backupNameEdit->setObjectName(QStringLiteral("backupNameEdit"));
    // The style may change the font when the widget is polished; the width has to be measured with
    // the final one.
    m_backupNameEdit->ensurePolished();
    m_backupNameEdit->setMinimumWidth(m_backupNameEdit->fontMetrics().horizontalAdvance(m_backupNameEdit->text()) + 12);
    m_backupNameEdit->setCursorPosition(0);
    nameLabel->setBuddy(m_backupNameEdit);
    m_historyDbCheck = new QCheckBox(tr("Backup HistoryDB"), backupBox);
    m_historyDbCheck->setObjectName(QStringLiteral("backupHistoryDBCheckBox"));
    m_historyDbCheck->ensurePolished();
    m_historyDbCheck->setMinimumWidth(m_historyDbCheck->sizeHint().width() + 4);
    auto* backupButton = new QPushButton(tr("Backup"), backupBox);
    backupRow->addWidget(nameLabel);
    backupRow->addWidget(m_backupNameEdit, 1);
    backupRow->addWidget(m_historyDbCheck);
    backupRow->addWidget(backupButton, 0, Qt::AlignRight);
    connect(backupButton, &QPushButton::clicked, this, &GxBackupManagementDialog::backupRunningApp);
    remoteLayout->addWidget(backupBox);

    auto* listBox = new QGroupBox(tr("Backup List"), remote);
    auto* listLayout = new QVBoxLayout(listBox);
    m_remoteTree = new QTreeWidget(listBox);
    m_remoteTree->setObjectName(QStringLiteral("remoteBackupListTreeWidget"));
    m_remoteTree->setColumnCount(3);
    m_remoteTree->setHeaderLabels({tr("Name"), tr("Storage"), tr("LastModified")});
    m_remoteTree->setRootIsDecorated(false);
    m_remoteTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listLayout->addWidget(m_remoteTree);
    auto* remoteButtons = new QHBoxLayout;
    // The buttons that act on selected rows, in the order they appear. Refresh is apart from them
    // because it needs no selection and stands at the left.
    const QList<QPair<QString, void (GxBackupManagementDialog::*)()>> remoteActions{
        {tr("Rename"), &GxBackupManagementDialog::renameBackup},
        {tr("Delete"), &GxBackupManagementDialog::deleteBackup},
        {tr("Download"), &GxBackupManagementDialog::downloadBackup},
        {tr("Restore"), &GxBackupManagementDialog::restoreBackup}};
    auto* refreshRemote = new QPushButton(tr("Refresh"), listBox);
    connect(refreshRemote, &QPushButton::clicked, this, &GxBackupManagementDialog::refreshRemoteData);
    remoteButtons->addWidget(refreshRemote);
    remoteButtons->addStretch();
    for (const auto& action : remoteActions) {
        auto* button = new QPushButton(action.first, listBox);
        connect(button, &QPushButton::clicked, this, action.second);
        remoteButtons->addWidget(button);
    }
    listLayout->addLayout(remoteButtons);
    remoteLayout->addWidget(listBox, 1);
    tabs->addTab(remote, QIcon(appDir().filePath(QStringLiteral("images/icons/x16/arrowDown.png"))), tr("Remote"));

    auto* local = new QFrame(tabs);
    auto* localLayout = new QVBoxLayout(local);
    m_localTree = new QTreeWidget(local);
    m_localTree->setObjectName(QStringLiteral("localBackupListTreeWidget"));
    m_localTree->setColumnCount(2);
    m_localTree->setHeaderLabels({tr("Name"), tr("LastModified")});
    m_localTree->setSortingEnabled(true);
    // Names in descending order put the suggested names with the latest date on top:
    // "20250201_backup" comes before "20250131_backup".
    m_localTree->sortByColumn(0, Qt::DescendingOrder);
    m_localTree->setRootIsDecorated(false);
    m_localTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(m_localTree, &QTreeWidget::itemActivated, this, &GxBackupManagementDialog::onItemActivated);
    localLayout->addWidget(m_localTree);
    auto* localButtons = new QHBoxLayout;
    auto* refreshLocal = new QPushButton(tr("Refresh"), local);
    connect(refreshLocal, &QPushButton::clicked, this, &GxBackupManagementDialog::refreshLocalData);
    localButtons->addWidget(refreshLocal);
    localButtons->addStretch();
    auto* upload = new QPushButton(tr("Upload"), local);
    connect(upload, &QPushButton::clicked, this, &GxBackupManagementDialog::uploadBackup);
    auto* uploadTools = new QPushButton(tr("Upload %1").arg(QStringLiteral("Zel Tools")), local);
    connect(uploadTools, &QPushButton::clicked, this, &GxBackupManagementDialog::uploadZelTools);
    auto* deleteLocal = new QPushButton(tr("Delete"), local);
    connect(deleteLocal, &QPushButton::clicked, this, &GxBackupManagementDialog::deleteLocalBackup);
    localButtons->addWidget(upload);
    localButtons->addWidget(uploadTools);
    localButtons->addWidget(deleteLocal);
    localLayout->addLayout(localButtons);
    tabs->addTab(local, QIcon(appDir().filePath(QStringLiteral("images/icons/x16/arrowUp.png"))), tr("Local"));
    layout->addWidget(tabs, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button arrives here as rejected(); onClose then saves the
    // geometry before it ends the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &GxBackupManagementDialog::onClose);
    layout->addWidget(buttons);

    // Wider than the usual size where the fonts need it, so that no label is cut.
    layout->activate();
    if (minimumSizeHint().width() > width())
        resize(minimumSizeHint().width(), height());

    // Read last, so that a geometry saved by onClose replaces the position and size worked out
    // above.
    const QByteArray geometry =
        QSettings().value(windowStateKey(this, QStringLiteral("Graphics/GxBackupManagementDialog"), QStringLiteral("geometry")))
            .toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

// ---- local backup folders ----

QStringList GxBackupManagementDialog::loadBackupFolders()
{
    // Gives the folders with the one used last in front. Entries that are empty or no longer a
    // folder are skipped, though they stay in the settings until the list is next saved.
    QSettings settings;
    QStringList result;
    const int n = settings.beginReadArray(QStringLiteral("Graphics/BackupManagement/backupFolders"));
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        const QString path = settings.value(QStringLiteral("path")).toString();
        if (!path.isEmpty() && QFileInfo(path).isDir())
            result << path;
    }
    settings.endArray();
    return result;
}

void GxBackupManagementDialog::saveBackupFolders(QStringList folders)
{
    // Keeps the first of equal entries and at most ten in all. As the latest folder stands in
    // front, the ones used longest ago are dropped: of twelve, the last two go.
    folders.removeDuplicates();
    while (folders.size() > 10)
        folders.removeLast();
    QSettings settings;
    // The old array is removed first, so that a shorter list leaves no entries of a longer one
    // behind.
    settings.remove(QStringLiteral("Graphics/BackupManagement/backupFolders"));
    settings.beginWriteArray(QStringLiteral("Graphics/BackupManagement/backupFolders"));
    for (int i = 0; i < folders.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("path"), folders.at(i));
    }
    settings.endArray();
}

QString GxBackupManagementDialog::getLocalBackupFolder(bool ask)
{
    // The front entry of the saved list is the current folder. With `ask` false it is returned
    // without a question, but if no usable folder is left the user is asked all the same. The
    // result is empty when the choice is cancelled.
    QStringList folders = loadBackupFolders();
    const QString current = folders.value(0);
    if (!ask && !current.isEmpty())
        return current;
    const QString chosen = Ask::existingDirectory(this, this, tr("Choose Folder To Save Backup ..."), current);
    if (chosen.isEmpty())
        return QString();
    // Taken out before it is put in front, so a folder chosen again moves up instead of appearing
    // twice.
    folders.removeAll(chosen);
    folders.prepend(chosen);
    saveBackupFolders(folders);
    return chosen;
}

bool GxBackupManagementDialog::populateBackupFolders(QComboBox* combo)
{
    // The default folder is used just when no saved one is left. It is saved at once, so that
    // getLocalBackupFolder finds the same folder the box shows.
    combo->addItems(loadBackupFolders());
    if (combo->count() > 0)
        return false;
    const QString folder = appSubDir(QStringLiteral("zel-backups")).absolutePath();
    combo->insertItem(0, folder);
    combo->setCurrentIndex(0);
    saveBackupFolders({folder});
    return true;
}

void GxBackupManagementDialog::addBackupsSavePath()
{
    const QString folder = getLocalBackupFolder(true);
    if (folder.isEmpty())
        return;
    // Without the blocker, removing and inserting entries would call onLocalBackupFolderChanged
    // for changes in between. getLocalBackupFolder has saved the new order already, so one refresh
    // at the end is enough.
    const QSignalBlocker blocker(m_folderChooser);
    const int existing = m_folderChooser->findText(folder, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (existing >= 0)
        m_folderChooser->removeItem(existing);
    m_folderChooser->insertItem(0, folder);
    m_folderChooser->setCurrentIndex(0);
    refreshLocalData();
}

void GxBackupManagementDialog::openBackupsSavePath()
{
    const QString folder = getLocalBackupFolder(false);
    if (!folder.isEmpty())
        openLocalPath(folder);
}

void GxBackupManagementDialog::onLocalBackupFolderChanged(QString backupFolder)
{
    QStringList folders = loadBackupFolders();
    const int index = folders.indexOf(backupFolder);
    // The chosen folder moves to the front, which makes it the current one for
    // getLocalBackupFolder. Index 0 is there already and -1 is not in the saved list; neither
    // changes the settings.
    if (index > 0) {
        folders.move(index, 0);
        saveBackupFolders(folders);
    }
    refreshLocalData();
}

// ---- jobs ----

void GxBackupManagementDialog::prepareProgress()
{
    // The window is made once and used again by later jobs, so its connections are made here too:
    // made per job, they would pile up and call abort several times.
    if (!m_progressDialog) {
        m_progressDialog = new ProgressDialog(this, nullptr);
        m_progressDialog->setShowDelay(0);
        m_progressDialog->setAutoReset(false);
        // Every job here waits on the controller: Cancel from the start.
        m_progressDialog->setCancelButtonDelay(0);
        if (m_deployer) {
            connect(m_deployer, &FtpWorkBase::maxProgressStepsCalculated, m_progressDialog, &ProgressDialog::setMaximum);
            connect(m_deployer, &FtpWorkBase::progressStepDone, m_progressDialog, &ProgressDialog::setValue);
            connect(m_deployer, &FtpWorkBase::ftpWorkStarted, m_progressDialog, &ProgressDialog::show);
            connect(m_deployer, &FtpWorkBase::ftpWorkLabelChanged, m_progressDialog, &ProgressDialog::setLabel);
            connect(m_deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone), m_progressDialog, &ProgressDialog::hide);
            connect(m_progressDialog, &ProgressDialog::canceled, m_deployer, qOverload<>(&FtpDeployer::abort));
        }
        // Cancel reaches both the deployer and cancelZelTools; the latter does nothing unless the
        // tools archive is being built.
        connect(m_progressDialog, &ProgressDialog::canceled, this, &GxBackupManagementDialog::cancelZelTools);
    }
    // The maximum of the job before must not stay; the new one comes with
    // maxProgressStepsCalculated.
    m_progressDialog->setMaximum(0);
}

void GxBackupManagementDialog::beginJob(const QList<QMetaObject::Connection>& handlers, const QString& errorTitle)
{
    // Called before the job is handed to the deployer: onJobSucceeded and onJobDone ignore signals
    // while m_jobRunning is false, so a job that ended within that call would otherwise go
    // unnoticed. The handlers are kept so that a failed job can be disconnected from them.
    m_jobHandlers = handlers;
    m_jobRunning = true;
    m_jobSucceeded = false;
    m_jobErrorTitle = errorTitle;
}

void GxBackupManagementDialog::onJobSucceeded()
{
    // The success comes before the end of a job, so the flag tells onJobDone which way it ended.
    // Jobs the dialog did not begin are ignored.
    if (m_jobRunning)
        m_jobSucceeded = true;
}

void GxBackupManagementDialog::onJobDone(QString error)
{
    // The deployer's signals also arrive for jobs that were not begun here or were dropped
    // already; their end is not reported.
    if (!m_jobRunning)
        return;
    m_jobRunning = false;
    // A worker that has shown its error itself gets no second box with the same news. An empty
    // error, as after a cancel, is not reported either.
    IFtpWorker* worker = m_deployer ? m_deployer->currentWorker() : nullptr;
    if (!error.isEmpty() && !(worker && worker->hasShownError())) {
        // After the deployer has finished reporting the job's end. The
        // dialog reports every failed job of its own once: the device's
        // deployment box is not connected while it is open.
        const QString title = m_jobErrorTitle.isEmpty() ? tr("Deployment Error") : m_jobErrorTitle;
        QTimer::singleShot(0, this, [this, title, error] {
            ask(this, QMessageBox::Warning, title, error, QMessageBox::Ok, QMessageBox::Ok);
        });
    }
    // The queued box has its own copy of the title, so the member can be cleared here.
    m_jobErrorTitle.clear();
    // After a success the handlers stay connected: queued ones run later and take themselves off
    // when they do.
    if (!m_jobSucceeded) {
        // A failed or cancelled job: nothing of it may run after a later one.
        dropJobHandlers();
        m_downloadingNames.clear();
    }
    m_jobHandlers.clear();
    // A list request that had to wait gets its turn, from the event loop rather than from within
    // the deployer's signal.
    if (m_listWanted)
        QTimer::singleShot(0, this, &GxBackupManagementDialog::readListWhenIdle);
}

void GxBackupManagementDialog::onWebJobAnswered(QString title, QString report)
{
    // The flag outlives this call: if a job still runs, readListWhenIdle returns at once and
    // onJobDone calls it again later.
    m_listWanted = true;
    readListWhenIdle();
    // Said once the list is on its way; the box does not hold it up.
    QTimer::singleShot(0, this, [this, title, report] {
        ask(this, QMessageBox::Information, title, report, QMessageBox::Ok, QMessageBox::Ok);
    });
}

void GxBackupManagementDialog::readListWhenIdle()
{
    if (!m_listWanted || !m_deployer)
        return;
    // Not while a job runs or a question of one is open: the end of the
    // next job tries again.
    QWidget* modal = QApplication::activeModalWidget();
    if (m_deployer->isBusy() || m_jobRunning || (modal && modal != this))
        return;
    refreshRemoteData();
}

void GxBackupManagementDialog::dropJobHandlers()
{
    // Disconnects by handle, so the lasting connections to the same signals stay. Used when the
    // deployer did not take the job and when a job failed; clearing m_jobRunning lets a waiting
    // list request through again.
    for (const QMetaObject::Connection& c : std::as_const(m_jobHandlers))
        disconnect(c);
    m_jobHandlers.clear();
    m_jobRunning = false;
}

QList<QTreeWidgetItem*> GxBackupManagementDialog::selectedRemoteRows() const
{
    QList<QTreeWidgetItem*> rows;
    // In the order of the rows, so that names and storage types pair up.
    for (int i = 0; i < m_remoteTree->topLevelItemCount(); ++i) {
        if (m_remoteTree->topLevelItem(i)->isSelected())
            rows << m_remoteTree->topLevelItem(i);
    }
    return rows;
}

void GxBackupManagementDialog::refreshRemoteData()
{
    // This method is itself a success handler after a rename, delete or upload. It takes itself
    // off first, or the success of the list job it starts would call it again without end.
    if (m_deployer)
        disconnect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::refreshRemoteData);
    if (!m_deployer) {
        LOG_ERROR() << "can not create ftp deployer";
        return;
    }
    // This request answers the wish for a new list, so the end of a job need not start another.
    m_listWanted = false;
    m_remoteTree->clear();
    prepareProgress();
    QList<QMetaObject::Connection> handlers;
    // Two handlers share the work: onListReply fills m_remoteRows and m_deviceConf, and
    // onListDoneSucceeded turns the rows into tree items. The reply therefore has to come before
    // the success.
    handlers << connect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::onListDoneSucceeded,
                        Qt::UniqueConnection);
    handlers << connect(m_deployer, &FtpDeployer::webReply, this, &GxBackupManagementDialog::onListReply,
                        Qt::UniqueConnection);
    beginJob(handlers, tr("Backup List"));
    // The job was not taken, so the handlers and the running mark set just above are withdrawn.
    if (!m_deployer->remoteListBackup(m_hostPath))
        dropJobHandlers();
}

void GxBackupManagementDialog::onListReply(QByteArray reply)
{
    // One reply belongs to one list request; still connected, the slot would read the web reply of
    // another job as a list.
    disconnect(m_deployer, &FtpDeployer::webReply, this, &GxBackupManagementDialog::onListReply);
    QString error;
    if (!parseListReply(reply, &error)) {
        LOG_WARN() << "failed to parse response: " << reply;
        ask(this, QMessageBox::Warning, tr("Backup List"), tr("Can not read the backup list: %1").arg(error),
            QMessageBox::Ok, QMessageBox::Ok);
    }
}

bool GxBackupManagementDialog::parseListReply(const QByteArray& reply, QString* error)
{
    // Expects an object such as
    // {"backups":[{"name":"a1","type":"flash","ts":1738281600}],"deviceData":{...}}. Cleared
    // first, so that an unreadable reply leaves no rows of an earlier one. Unusable rows are
    // skipped, while a missing or malformed part makes the result false with the reason in
    // `error`; rows read before a problem in deviceData stay.
    m_remoteRows.clear();
    cJSON* root = cJSON_ParseWithLength(reply.constData(), size_t(reply.size()));
    if (!root) {
        *error = QStringLiteral("invalid json format");
        return false;
    }
    bool ok = true;
    cJSON* backups = cJSON_GetObjectItemCaseSensitive(root, "backups");
    if (!backups) {
        *error = QStringLiteral("can not find 'backups' json item value");
        ok = false;
    } else if (!cJSON_IsArray(backups)) {
        *error = QStringLiteral("json item 'backups' is not a valid array");
        ok = false;
    } else {
        cJSON* element = nullptr;
        cJSON_ArrayForEach(element, backups)
        {
            // A missing item, or an element that is no object, gives null here; the cJSON_Is
            // checks return false for null, so such an element is skipped.
            cJSON* name = cJSON_GetObjectItemCaseSensitive(element, "name");
            cJSON* type = cJSON_GetObjectItemCaseSensitive(element, "type");
            cJSON* ts = cJSON_GetObjectItemCaseSensitive(element, "ts");
            // Rows without a usable name are left out: names become local
            // folder names.
            if (!cJSON_IsString(name) || !cJSON_IsString(type) || !cJSON_IsNumber(ts))
                continue;
            const QString backupName = QString::fromUtf8(name->valuestring);
            if (!isBackupName(backupName)) {
                LOG_WARN() << "ignored backup with an invalid name: " << backupName.toHtmlEscaped();
                continue;
            }
            // A time stamp outside the controller's unsigned 32-bit seconds
            // is no time at all.
            const double seconds = ts->valuedouble;
            // Written as a negated range, so that a value which compares false with everything,
            // such as NaN, is left out too. The upper bound is 4294967295.
            if (!(seconds >= 0.0 && seconds <= double(std::numeric_limits<quint32>::max()))) {
                LOG_WARN() << "ignored backup with an invalid time stamp: " << backupName << seconds;
                continue;
            }
            // The seconds count from the epoch in UTC and are shown in local time: 1738281600 is
            // midnight of 2025-01-31 in UTC.
            const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC).toLocalTime();
            m_remoteRows << QStringList{backupName, QString::fromUtf8(type->valuestring),
                                        when.toString(QLatin1String(kTimeFormat))};
        }
    }
    // The device data is read just when the list itself was well formed, so that `error` keeps the
    // first reason.
    if (ok) {
        cJSON* deviceData = cJSON_GetObjectItemCaseSensitive(root, "deviceData");
        if (!deviceData) {
            *error = QStringLiteral("deviceData is missing");
            ok = false;
        } else {
            // One object is made and then filled again by later lists; while it is null,
            // confirmStorageType falls back to "sdcard".
            if (!m_deviceConf)
                m_deviceConf = new DeviceConfData(this);
            ok = m_deviceConf->parseData(deviceData, error);
        }
    }
    // Once the reply is parsed, the paths through the method all meet here, so the tree is freed
    // on errors as well. The rows hold copies of its strings.
    cJSON_Delete(root);
    return ok;
}

void GxBackupManagementDialog::onListDoneSucceeded()
{
    if (m_deployer)
        disconnect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::onListDoneSucceeded);
    // Sorting is off while the rows go in, or the tree would sort again at each insertion.
    m_remoteTree->setSortingEnabled(false);
    const QIcon folderIcon = fileIconProvider()->icon(QFileIconProvider::Folder);
    for (const QStringList& row : std::as_const(m_remoteRows)) {
        auto* item = new QTreeWidgetItem(m_remoteTree, row);
        item->setIcon(0, folderIcon);
    }
    m_remoteTree->resizeColumnToContents(0);
    m_remoteTree->setSortingEnabled(true);
    // The column is sorted as text. That matches the order in time because the text runs from year
    // to second with fixed widths, so the latest backup comes first.
    m_remoteTree->sortByColumn(2, Qt::DescendingOrder);
    // Selects the top row, so that the buttons have a backup to act on straight away.
    if (m_remoteTree->topLevelItemCount() > 0)
        m_remoteTree->setCurrentItem(m_remoteTree->topLevelItem(0));
}

QString GxBackupManagementDialog::confirmStorageType()
{
    // Gives "sdcard" or "flash", or an empty text when the caller must stop. Without device data
    // it is "sdcard". With a card, the KX family uses it and other platforms ask the user; without
    // one, the KX family is refused with a warning and other platforms use flash.
    if (!m_deviceConf)
        return QStringLiteral("sdcard");
    const QString platform = m_deviceConf->platformName();
    // Whole names are compared, ignoring case: "kx+" belongs to the family, "KX-2" does not.
    const bool kxFamily = platform.compare(QLatin1String("KX-"), Qt::CaseInsensitive) == 0
        || platform.compare(QLatin1String("KX"), Qt::CaseInsensitive) == 0
        || platform.compare(QLatin1String("KX+"), Qt::CaseInsensitive) == 0;
    if (m_deviceConf->hasSdcard()) {
        if (kxFamily)
            return QStringLiteral("sdcard");
        Ask::Dialog<QMessageBox> box(this, QMessageBox::Question, tr("Where to Store Backup"),
                                     tr("Please choose where do you want to store your backup ?"), QMessageBox::Cancel,
                                     this);
        QPushButton* sdcard = box->addButton(tr("Store to SDCard"), QMessageBox::AcceptRole);
        QPushButton* flash = box->addButton(tr("Store to Flash"), QMessageBox::AcceptRole);
        box.exec();
        // The box may have gone with the dialog while it was open, so its buttons are looked at
        // only after this check.
        if (!box.alive())
            return QString();
        if (box->clickedButton() == sdcard)
            return QStringLiteral("sdcard");
        if (box->clickedButton() == flash)
            return QStringLiteral("flash");
        // Cancelled or closed without a choice.
        return QString();
    }
    if (kxFamily) {
        ask(this, QMessageBox::Warning, tr("Action Failed"), tr("Can not continue without SDCard"), QMessageBox::Ok,
            QMessageBox::Ok);
        return QString();
    }
    return QStringLiteral("flash");
}

void GxBackupManagementDialog::backupRunningApp()
{
    const QString name = m_backupNameEdit->text();
    if (name.isEmpty() || !isBackupName(name)) {
        // Guards the focus call: the dialog may be destroyed while the warning is open, and
        // m_backupNameEdit with it.
        QPointer<GxBackupManagementDialog> self(this);
        ask(this, QMessageBox::Warning, tr("Invalid Name"), tr("Backup name is invalid"), QMessageBox::Ok, QMessageBox::Ok);
        if (self)
            m_backupNameEdit->setFocus();
        return;
    }
    if (!m_deployer) {
        LOG_ERROR() << "can not create ftp deployer";
        return;
    }
    // Kept in a member because onRemoteBackupDone needs it later to find the folder to download
    // from.
    m_storageType = confirmStorageType();
    if (m_storageType.isEmpty())
        return;
    prepareProgress();
    // Queued, because the handler opens a question: called directly, it would hold up the deployer
    // in the middle of its success signal, before it reports the job's end.
    beginJob({connect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::onRemoteBackupDone,
                      Qt::QueuedConnection)},
             tr("Backup"));
    if (!m_deployer->remoteBackup(name, m_hostPath, m_historyDbCheck->isChecked(), m_storageType == QLatin1String("sdcard")))
        dropJobHandlers();
}

void GxBackupManagementDialog::onRemoteBackupDone()
{
    disconnect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::onRemoteBackupDone);
    const QString name = m_backupNameEdit->text();
    if (name.isEmpty())
        return;
    if (ask(this, QMessageBox::Question, tr("Download Backup Confirmation"),
            tr("Do you want to download the backup '%1'?").arg(name), QMessageBox::Yes | QMessageBox::No,
            QMessageBox::Yes)
        != QMessageBox::Yes) {
        // Without a download the list is read right away, so that the new backup shows up.
        refreshRemoteData();
        return;
    }
    QStringList folders;
    // A backup on the card lies in the folder named by the device data, one in flash in the
    // deployer's own backups folder. Without device data the list of folders stays empty.
    if (m_storageType == QLatin1String("sdcard")) {
        if (m_deviceConf)
            folders << m_deviceConf->sdcardBackupFtpPath();
    } else {
        folders << FtpWorkBase::backupsDir(false);
    }
    // The list shows the new backup whatever becomes of the download: read
    // once the download ends (well or not), or now when none starts.
    if (doDownloadBackup({name}, folders))
        m_listWanted = true;
    else
        refreshRemoteData();
}

void GxBackupManagementDialog::downloadBackup()
{
    // The two lists run in parallel: the folder at an index belongs to the name at the same index,
    // so each row has to add to both, even when its folder is unknown.
    QStringList names;
    QStringList folders;
    for (QTreeWidgetItem* row : selectedRemoteRows()) {
        names << row->text(0);
        const QString type = row->text(1);
        if (type == QLatin1String("sdcard")) {
            // Without the device's folders the backups folder is looked in.
            folders << (m_deviceConf ? m_deviceConf->sdcardBackupFtpPath() : QString());
        } else {
            // A type other than "sdcard" or "flash" is logged and then treated as flash.
            if (type != QLatin1String("flash"))
                LOG_ERROR() << "invalid backup storage type:" << type;
            folders << FtpWorkBase::backupsDir(false);
        }
    }
    doDownloadBackup(names, folders);
}

bool GxBackupManagementDialog::doDownloadBackup(const QStringList& names, const QStringList& folders)
{
    // Returns true only when the deployer has taken the job. onRemoteBackupDone relies on that: on
    // true it leaves the list to the end of the job, on false it reads it at once.
    if (names.isEmpty())
        return false;
    const QString localFolder = getLocalBackupFolder(false);
    if (localFolder.isEmpty() || !QFileInfo(localFolder).isDir())
        return false;
    // The names become local folder names that are removed and renamed later, so a single bad one
    // stops the whole download before anything is touched.
    for (const QString& name : names) {
        if (!isBackupName(name))
            return false;
    }
    // Local folders of the same names will be replaced, so the user is asked first, with No as the
    // default.
    QStringList existing;
    for (const QString& name : names) {
        if (QFileInfo::exists(QDir(localFolder).filePath(name)))
            existing << name;
    }
    if (!existing.isEmpty()
        && ask(this, QMessageBox::Warning, tr("Warning"),
               tr("Backups(%1) already exist locally, if continue, these local backups will be deleted. Do you want to "
                  "continue ?")
                   .arg(existing.join(QStringLiteral(", "))),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return false;
    if (!m_deployer) {
        LOG_ERROR() << "can not create ftp deployer";
        return false;
    }
    // The old copies go only once the new ones are complete (cleanupBackup).
    for (const QString& name : names)
        removeDirRecursively(QDir(localFolder).filePath(kPartPrefix + name));
    // cleanupBackup goes through these names. They are cleared after it ran, when the job fails
    // and when it does not start, so that a later success finds no old ones.
    m_downloadingNames = names;
    prepareProgress();
    QList<QMetaObject::Connection> handlers;
    handlers << connect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::cleanupBackup,
                        Qt::UniqueConnection);
    // Queued, while cleanupBackup above runs directly: the finished folders have their final names
    // before the local list is read, else they would be missing from it.
    handlers << connect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::refreshLocalData,
                        Qt::QueuedConnection);
    beginJob(handlers, tr("Download"));
    if (!m_deployer->downloadBackup(localFolder, names, m_hostPath, true, folders)) {
        dropJobHandlers();
        m_downloadingNames.clear();
        return false;
    }
    return true;
}

void GxBackupManagementDialog::cleanupBackup()
{
    disconnect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::cleanupBackup);
    const QString localFolder = getLocalBackupFolder(false);
    QDir dir(localFolder);
    if (!localFolder.isEmpty() && dir.exists()) {
        for (const QString& name : std::as_const(m_downloadingNames)) {
            // No partial folder means that nothing was downloaded under this name, so the old copy
            // is kept.
            if (!QFileInfo::exists(dir.filePath(kPartPrefix + name)))
                continue;
            // The old copy has to go first, since QDir::rename fails when the target exists.
            if (QFileInfo::exists(dir.filePath(name)))
                removeDirRecursively(dir.filePath(name));
            dir.rename(kPartPrefix + name, name);
        }
    }
    m_downloadingNames.clear();
}

void GxBackupManagementDialog::renameBackup()
{
    const QList<QTreeWidgetItem*> rows = selectedRemoteRows();
    if (rows.isEmpty())
        return;
    // Of several selected rows the top one is renamed.
    const QString oldName = rows.first()->text(0);
    const QString type = rows.first()->text(1);
    Ask::Dialog<InputDialog> input(this, nullptr);
    input->setWindowTitle(tr("Rename Backup"));
    input->setInputType(InputDialog::Text);
    // Accepts 2 to 64 letters, digits or underscores: "a1" fits, while "a" is too short and "a b"
    // holds a space.
    input->setRegExp(QRegularExpression(QStringLiteral("^[_a-zA-Z0-9]{2,64}$")));
    input->setPrompt(tr("New Name:"));
    input->setValue(oldName);
    input->setupUI();
    if (!input.accepted())
        return;
    const QString newName = input->lineEdit()->text();
    // An empty or unchanged name needs no request to the controller.
    if (newName.isEmpty() || newName == oldName)
        return;
    if (!m_deployer) {
        LOG_ERROR() << "can not create ftp deployer";
        return;
    }
    prepareProgress();
    // Queued on purpose: refreshRemoteData begins a new job. Called from within the success
    // signal, it would do so before the renaming has reported its end, and onJobDone would then
    // take that end for the end of the list job.
    beginJob({connect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::refreshRemoteData,
                      Qt::QueuedConnection)},
             tr("Rename"));
    if (!m_deployer->renameRemoteBackup(oldName, newName, m_hostPath, type))
        dropJobHandlers();
}

void GxBackupManagementDialog::deleteBackup()
{
    // Names and storage types are collected row by row, so that equal indexes in both lists
    // describe the same backup.
    QStringList names;
    QStringList types;
    for (QTreeWidgetItem* row : selectedRemoteRows()) {
        names << row->text(0);
        types << row->text(1);
    }
    doDeleteBackup(names, types);
}

bool GxBackupManagementDialog::doDeleteBackup(const QStringList& names, const QStringList& types)
{
    if (names.isEmpty())
        return false;
    // The question below joins the names with commas, where a name such as "a,b" would read as two
    // backups.
    for (const QString& name : names) {
        if (name.contains(QLatin1Char(','))) {
            ask(this, QMessageBox::Warning, tr("Invalid Name"), tr("Backup name is invalid"), QMessageBox::Ok,
                QMessageBox::Ok);
            return false;
        }
    }
    if (ask(this, QMessageBox::Question, tr("Confirmation"),
            tr("Are you sure to delete backups: %1 ?").arg(names.join(QLatin1Char(','))), QMessageBox::Yes | QMessageBox::No,
            QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    if (!m_deployer) {
        LOG_ERROR() << "can not create ftp deployer";
        return false;
    }
    prepareProgress();
    // Queued for the same reason as after a rename: the list job must begin after this one has
    // ended.
    beginJob({connect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::refreshRemoteData,
                      Qt::QueuedConnection)},
             tr("Delete"));
    if (!m_deployer->deleteRemoteBackup(names, m_hostPath, types)) {
        dropJobHandlers();
        return false;
    }
    return true;
}

void GxBackupManagementDialog::restoreBackup()
{
    // A restore needs exactly one backup; unlike a rename, it does not pick the first of several
    // rows but refuses.
    const QList<QTreeWidgetItem*> rows = selectedRemoteRows();
    if (rows.isEmpty()) {
        ask(this, QMessageBox::Warning, tr("Invalid selection"), tr("No backup selected yet"), QMessageBox::Ok,
            QMessageBox::Ok);
        return;
    }
    if (rows.size() > 1) {
        ask(this, QMessageBox::Warning, tr("Invalid selection"), tr("Only one backup can be restored"), QMessageBox::Ok,
            QMessageBox::Ok);
        return;
    }
    doRestoreBackup(rows.first()->text(0), rows.first()->text(1));
}

void GxBackupManagementDialog::doRestoreBackup(const QString& name, const QString& type)
{
    if (!m_deployer) {
        LOG_ERROR() << "can not create ftp deployer";
        return;
    }
    Ask::Dialog<QMessageBox> box(this, QMessageBox::Question, tr("Restore Confirmation"),
                                 tr("Do you want to restore device to backup '%1' ?").arg(name), QMessageBox::NoButton,
                                 nullptr);
    box->setTextFormat(Qt::PlainText);
    // Both buttons have the accept role, so the role does not tell them apart; the clicked button
    // is compared instead.
    QPushButton* restore = box->addButton(tr("Restore"), QMessageBox::AcceptRole);
    QPushButton* withoutDb = box->addButton(tr("Restore Without HistoryDB"), QMessageBox::AcceptRole);
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(restore);
    box.exec();
    // Only one of the two restore buttons restores; a box closed any other
    // way, or a dialog whose device went meanwhile, does nothing.
    if (!box.alive() || !m_deployer || (box->clickedButton() != restore && box->clickedButton() != withoutDb))
        return;
    QList<QMetaObject::Connection> handlers;
    // Queued, because the slot closes the dialog, which should not happen while the deployer is
    // still emitting. The second handler runs directly and so sees the job's error first.
    handlers << connect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::onRemoteRestoreDone,
                        Qt::QueuedConnection);
    handlers << connect(m_deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone), this,
                        &GxBackupManagementDialog::onRemoteRestoreWorkDone);
    prepareProgress();
    beginJob(handlers, tr("Restore"));
    // The third argument says whether the history database is restored too: true for the first
    // button, false for the one without it.
    if (!m_deployer->remoteRestore(name, m_hostPath, box->clickedButton() != withoutDb, type))
        dropJobHandlers();
}

void GxBackupManagementDialog::onRemoteRestoreWorkDone(QString error)
{
    LOG_INFO() << "error: " << error;
    // A restore that ended with an error takes off both of its handlers, so that the success of a
    // later job does not close the dialog. Without an error they are left to onRemoteRestoreDone.
    if (!error.isEmpty()) {
        disconnect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::onRemoteRestoreDone);
        disconnect(m_deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone), this,
                   &GxBackupManagementDialog::onRemoteRestoreWorkDone);
    }
}

void GxBackupManagementDialog::onRemoteRestoreDone()
{
    // Both handlers go before the dialog closes, as this restore is finished with them.
    disconnect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::onRemoteRestoreDone);
    disconnect(m_deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone), this,
               &GxBackupManagementDialog::onRemoteRestoreWorkDone);
    emit appRestartRequested();
    // Accepted marks the end after a restore; onClose ends the dialog with Rejected.
    done(QDialog::Accepted);
}

void GxBackupManagementDialog::onClose()
{
    // Saved under the same key that setupUi reads the next time.
    QSettings().setValue(windowStateKey(this, QStringLiteral("Graphics/GxBackupManagementDialog"), QStringLiteral("geometry")),
                         saveGeometry());
    done(QDialog::Rejected);
}

// ---- local tab ----

void GxBackupManagementDialog::refreshLocalData()
{
    // Also a success handler of a download: it takes itself off, so that later jobs do not refresh
    // the local list. Called from a button, it finds nothing to disconnect.
    if (m_deployer)
        disconnect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::refreshLocalData);
    m_localTree->clear();
    const QString folder = getLocalBackupFolder(false);
    if (folder.isEmpty())
        return;
    const QIcon folderIcon = fileIconProvider()->icon(QFileIconProvider::Folder);
    // The order by time does not last: the tree has sorting enabled and places the items by its
    // current sort column.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    for (const QFileInfo& entry : entries) {
        // Remains of a download that was not completed are no backups and are not offered for
        // upload or deletion.
        if (entry.fileName().startsWith(kPartPrefix))
            continue;
        auto* item = new QTreeWidgetItem(m_localTree, {entry.fileName(), entry.lastModified().toString(QLatin1String(kTimeFormat))});
        item->setIcon(0, folderIcon);
    }
    m_localTree->resizeColumnToContents(0);
}

void GxBackupManagementDialog::onItemActivated(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    const QDir folder(getLocalBackupFolder(false));
    const QString name = item->text(0);
    // The folder may have been removed since the list was read, so it is looked up again before it
    // is opened.
    if (isBackupName(name) && QFileInfo::exists(folder.filePath(name)))
        openLocalPath(folder.absoluteFilePath(name));
}

void GxBackupManagementDialog::deleteLocalBackup()
{
    const QString folder = getLocalBackupFolder(false);
    const QList<QTreeWidgetItem*> selected = m_localTree->selectedItems();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || selected.isEmpty())
        return;
    // Two boxes may open from here on, one in backupNamesOf and one below; the dialog is checked
    // after each before its members are used.
    QPointer<GxBackupManagementDialog> self(this);
    const QStringList names = backupNamesOf(selected);
    if (!self || names.isEmpty())
        return;
    if (ask(this, QMessageBox::Question, tr("Delete Backup"),
            tr("Are you sure to delete local backups: %1 ?").arg(names.join(QLatin1Char(','))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes
        || !self)
        return;
    // The names have passed isBackupName, so none of them can lead the recursive removal to the
    // backup folder itself or its parent.
    for (const QString& name : names)
        removeDirRecursively(QDir(folder).filePath(name));
    refreshLocalData();
}

QStringList GxBackupManagementDialog::backupNamesOf(const QList<QTreeWidgetItem*>& items)
{
    // Splits the rows into usable names, which are returned, and others, which are reported in one
    // box. The rows are not touched once that box is open, and the result is a local copy; a
    // caller still has to check that the dialog exists before it goes on.
    QStringList names;
    QStringList skipped;
    for (QTreeWidgetItem* item : items) {
        if (isBackupName(item->text(0)))
            names << item->text(0);
        else
            skipped << item->text(0);
    }
    if (!skipped.isEmpty()) {
        LOG_WARN() << "skipped local backups with invalid names: " << skipped.join(QLatin1Char(','));
        ask(this, QMessageBox::Warning, tr("Invalid Name"),
            tr("These backups are skipped: %1\n\nA backup's folder name may hold only the letters A-Z and a-z, "
               "digits and the characters '-', '_', '@' and '.'.")
                .arg(skipped.join(QLatin1Char(','))),
            QMessageBox::Ok, QMessageBox::Ok);
    }
    return names;
}

void GxBackupManagementDialog::uploadBackup()
{
    const QString folder = getLocalBackupFolder(false);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    QPointer<GxBackupManagementDialog> self(this);
    QStringList paths;
    // The loop uses local values only, so it can finish even if the dialog went while the warning
    // about skipped names was open.
    for (const QString& name : backupNamesOf(m_localTree->selectedItems()))
        paths << QDir(folder).absoluteFilePath(name);
    if (!self || paths.isEmpty())
        return;
    const QString storage = confirmStorageType();
    // Empty also when the dialog went during the question, so no member is read after that.
    if (storage.isEmpty())
        return;
    if (!m_deployer) {
        LOG_ERROR() << "can not create ftp deployer";
        return;
    }
    // The path stays empty for flash, and for a card whose folders are not known because there is
    // no device data.
    const QString target = storage == QLatin1String("sdcard") && m_deviceConf ? m_deviceConf->sdcardBackupFtpPath() : QString();
    prepareProgress();
    // Queued, so that the list is requested after the upload has reported its end.
    beginJob({connect(m_deployer, &FtpWorkBase::ftpWorkSucceeded, this, &GxBackupManagementDialog::refreshRemoteData,
                      Qt::QueuedConnection)},
             tr("Upload Failed"));
    if (!m_deployer->uploadBackup(paths, m_hostPath, true, target))
        dropJobHandlers();
}

void GxBackupManagementDialog::uploadZelTools()
{
    if (!m_deployer) {
        LOG_ERROR() << "can not create ftp deployer";
        return;
    }
    // Kept in a member until handleZipResult starts the upload, which happens after the archive is
    // built.
    m_storageType = confirmStorageType();
    if (m_storageType.isEmpty())
        return;
    prepareProgress();
    // Shown by hand, because the deployer has no job yet and its start signal, which otherwise
    // shows the window, comes after the archive is done.
    m_progressDialog->show(tr("Building & uploading %1, may take a while ...")
                               .arg(QStringLiteral("%1-Tools.zip").arg(QStringLiteral("Zel"))));
    zipZelTools();
}

void GxBackupManagementDialog::zipZelTools()
{
    // A folder of its own in the temporary folder: other work kept there
    // stays untouched.
    delete m_zipDir;
    // QTemporaryDir replaces the X letters with random ones, so each archive gets a new path.
    // handleZipResult depends on that to tell a new archive from a cancelled one.
    m_zipDir = new QTemporaryDir(tempDir().filePath(QStringLiteral("tools-XXXXXX")));
    m_lastZipPath = QDir(m_zipDir->path()).filePath(QStringLiteral("%1-Tools.zip").arg(QStringLiteral("Zel")));
    // Set while an archive is being built and cleared by its result or a cancel; cancelZelTools
    // and handleZipResult go by it.
    m_buildingZipPath = m_lastZipPath;

    const QDir app = appDir();
    // The archive is written below the temporary folder, so leaving that folder out keeps the
    // archive from packing itself.
    QStringList excluded{tempDir().absolutePath(), app.absoluteFilePath(QStringLiteral("sedona"))};
    for (const auto& folder : sedonaDataFolders()) {
        if (QFileInfo(folder.second).isDir())
            excluded << QDir(folder.second).absolutePath();
    }
    // Settings, logs, device working folders and downloaded backups stay on
    // this computer: they hold host entries, user names and other sites' data.
    for (const char* name : {"Varn", "logs", "files", "zel-backups"})
        excluded << app.absoluteFilePath(QLatin1String(name));
    QList<ZipEntry> entries{{app.absolutePath(), QString(), excluded}};
    // The dialog's data folder is added under the name "sedona"; the program's own folder of that
    // name was excluded above, so the two do not mix.
    if (!m_dataDir.isEmpty() && QFileInfo(m_dataDir).isDir())
        entries << ZipEntry{QDir(m_dataDir).absolutePath(), QStringLiteral("sedona"), QStringList()};
    m_zipWorker = new ZipWorker(m_lastZipPath, entries, this);
    // Queued, so the result is handled in the dialog's thread, where widgets may be used, and not
    // in the worker's.
    connect(m_zipWorker, &ZipWorker::resultReady, this, &GxBackupManagementDialog::handleZipResult, Qt::QueuedConnection);
    connect(m_zipWorker, &QThread::finished, m_zipWorker, &QObject::deleteLater);
    m_zipWorker->start(QThread::InheritPriority);
}

void GxBackupManagementDialog::cancelZelTools()
{
    // Only while the archive is being built: a cancelled upload ends
    // through the deployer.
    if (m_buildingZipPath.isEmpty())
        return;
    LOG_INFO() << "building the tools archive is cancelled";
    // With the path cleared, a result that still arrives no longer matches in handleZipResult and
    // starts no upload.
    m_buildingZipPath.clear();
    // This only asks the thread to stop; it goes on until it looks at the request.
    if (m_zipWorker)
        m_zipWorker->requestInterruption();
    // Not from within the progress window's own cancel signal.
    if (m_progressDialog)
        QTimer::singleShot(0, m_progressDialog, &ProgressDialog::hide);
}

void GxBackupManagementDialog::handleZipResult(bool success, QString zipFilePath)
{
    // The result of a cancelled archive is dropped.
    if (zipFilePath.isEmpty() || zipFilePath != m_buildingZipPath)
        return;
    // From here on Cancel concerns the upload and is left to the deployer.
    m_buildingZipPath.clear();
    if (success && QFileInfo::exists(zipFilePath) && m_deployer) {
        const QString target =
            m_storageType == QLatin1String("sdcard") && m_deviceConf ? m_deviceConf->sdcardFtpPath() : QString();
        // No handlers of its own: an uploaded tools archive changes neither of the two lists.
        beginJob({}, tr("Upload %1").arg(QStringLiteral("Zel Tools")));
        // On success the progress window stays open, and the deployer's end signal hides it.
        if (m_deployer->uploadZelToolsBackup(zipFilePath, m_hostPath, true, target))
            return;
        dropJobHandlers();
    }
    // Reached when the build failed or no upload was started; no job will end and hide the window,
    // so it is done here.
    if (m_progressDialog)
        m_progressDialog->hide();
    // A failed build is reported here, because no deployer job exists whose end could report it.
    if (!success)
        ask(this, QMessageBox::Warning, tr("Upload %1").arg(QStringLiteral("Zel Tools")),
            tr("Failed to build %1.").arg(QStringLiteral("Zel-Tools.zip")), QMessageBox::Ok, QMessageBox::Ok);
}

void GxBackupManagementDialog::handleZipTerminated()
{
    LOG_WARN() << "zip worker thread has been terminated.";
    if (m_progressDialog)
        m_progressDialog->hide();
}
