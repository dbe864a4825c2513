// Graphics deployment, download, diagnosis and the backup dialog of one
// device: the firmware check through the controller's "utils.php", the
// deployment pre-checks, and the deployer jobs with their progress.

#include "device_mediator.h"

#include "asking.h"

#include "app_paths.h"
#include "app_tree_view.h"
#include "component_loader.h"
#include "component_type.h"
#include "ftp_deployer.h"
#include "ftp_uploader.h"
#include "gx_ftp_uploader.h"
#include "ftp_worker.h"
#include "graphics_upload_dialog.h"
#include "gx_backup_management_dialog.h"
#include "i_custom_view.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit.h"
#include "kit_version.h"
#include "logger.h"
#include "note_sheet.h"
#include "progress_dialog.h"
#include "schema.h"
#include "tab_widget.h"
#include "tree_property_browser.h"
#include "utils.h"
#include "workspace_window.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QTextStream>
#include <QTreeWidget>

#include <memory>

#include <memory>

namespace {

const QString kUtilsPhp = QStringLiteral("utils.php");
// Firmware older than this date resets the controller's accounts on
// deployment.
const QDate kThresholdDate(2024, 5, 21);
const QDate kFallbackDate(2023, 7, 3);
// The parts of one progress step (a file) on the progress bar.
constexpr int kPartsOfStep = 1000;

DeviceMediator::DashboardDialogFactory& dashboardDialogFactory()
{
    static DeviceMediator::DashboardDialogFactory factory;
    return factory;
}

} // namespace

void DeviceMediator::setDashboardWidgetDialogFactory(DashboardDialogFactory factory)
{
    dashboardDialogFactory() = std::move(factory);
}

bool DeviceMediator::ownsObject(const QObject* object) const
{
    if (MediatorBase::ownsObject(object))
        return true;
    const QList<const QObject*> parts = {navTreeView.data(), paletteStack.data(),   propertyBrowser.data(),
                                         linkSheet.data(),   slotSheet.data(),      noteSheet.data(),
                                         m_ftpDeployer.data(), m_ftpLoginDialog.data(), m_backupDialog.data()};
    for (; object; object = object->parent()) {
        if (parts.contains(object))
            return true;
    }
    return false;
}

void DeviceMediator::releaseDeployment()
{
    delete m_progressDialog;
    m_progressDialog = nullptr;
    if (m_ftpDeployer)
        m_ftpDeployer->deleteLater();
    if (m_ftpLoginDialog)
        m_ftpLoginDialog->deleteLater();
}

FtpDeployer* DeviceMediator::ftpDeployer()
{
    QWidget* window = m_mainWindow ? m_mainWindow->hostWindow() : nullptr;
    if (!m_ftpLoginDialog)
        m_ftpLoginDialog = new GraphicsUploadDialog(deviceFullName(), tr("Graphics Ftp"), window);
    if (!m_ftpDeployer) {
        m_ftpDeployer = new FtpDeployer(m_ftpLoginDialog, window);
        connect(m_ftpDeployer, &FtpDeployer::remoteRestoreDone, this, &DeviceMediator::onRemoteRestoreDone,
                Qt::QueuedConnection);
        // Queued: the box opens once the job's end has been handled.
        connect(m_ftpDeployer, &FtpDeployer::graphicsDeployed, this, &DeviceMediator::onGraphicsDeployed,
                Qt::QueuedConnection);
        // The report of the ended job said the file would go once the server
        // answers: that it went is said now (and by the next report).
        connect(m_ftpDeployer, &FtpDeployer::leftoverDeletedAfterJob, this, [this](const QString& stagingPath) {
            if (m_mainWindow)
                m_mainWindow->showStatusMsg(tr("The FTP server of %1 answers again: %2, cut short by an earlier upload, "
                                               "was deleted from the controller.")
                                                .arg(deviceLabel(), stagingPath),
                                            30000);
        });
        // A backup operation's request carried out (or refused) after its
        // job had ended: the backup dialog says it while it is open.
        connect(m_ftpDeployer, &FtpDeployer::webJobAnswered, this,
                [this](const QString& title, const QString& report) {
                    if (m_backupDialog)
                        return;
                    auto* box = new QMessageBox(QMessageBox::Information, title, report, QMessageBox::Ok,
                                                m_mainWindow ? m_mainWindow->hostWindow() : nullptr);
                    box->setTextFormat(Qt::PlainText);
                    Ask::box(this, box);
                },
                Qt::QueuedConnection);
    }
    return m_ftpDeployer;
}

void DeviceMediator::attachProgressDialog(FtpDeployer* deployer)
{
    if (m_progressDialog || !deployer)
        return;
    m_progressDialog = new ProgressDialog(m_mainWindow ? m_mainWindow->hostWindow() : nullptr, this);
    m_progressDialog->setShowDelay(0);
    m_progressDialog->setAutoReset(false);
    // An FTP job waits on the server; the user may stop it at any time.
    m_progressDialog->setCancelButtonDelay(0);
    // Each step (a file) is a number of parts on the bar, so that a file
    // being uploaded moves it by its bytes sent, not only once it is in
    // place (one large page would leave the bar empty throughout).
    ProgressDialog* progress = m_progressDialog;
    auto stepsDone = std::make_shared<int>(0);
    auto steps = std::make_shared<int>(0);
    connect(deployer, &FtpWorkBase::maxProgressStepsCalculated, progress, [progress, stepsDone, steps](int count) {
        *stepsDone = 0;
        *steps = count;
        progress->setMaximum(count * kPartsOfStep);
    });
    // An upload moves the bar by bytes: the files done with and what the
    // server took of the file under way, of all the bytes planned (one large
    // page among small files would otherwise show most of the bar filled
    // while most of the bytes are still to go).
    QPointer<FtpDeployer> from(deployer);
    const auto uploadShare = [from](qint64 sent, bool* known) -> double {
        auto* uploader = from ? qobject_cast<FtpUploader*>(from->currentWorker()) : nullptr;
        *known = uploader && uploader->totalBytes() > 0;
        if (!*known)
            return 0;
        const qint64 done = qBound<qint64>(0, uploader->bytesFinished() + qMax<qint64>(0, sent), uploader->totalBytes());
        return double(done) / double(uploader->totalBytes());
    };
    // Queued: a modal progress dialog runs the event loop while it takes a
    // value, which must not happen inside the FTP client's own signals.
    connect(
        deployer, &FtpWorkBase::progressStepDone, progress,
        [progress, stepsDone, steps, uploadShare](int done) {
            *stepsDone = done;
            bool bytes = false;
            const double share = uploadShare(0, &bytes);
            progress->setValue(bytes ? int(share * *steps * kPartsOfStep) : done * kPartsOfStep);
        },
        Qt::QueuedConnection);
    connect(
        deployer, &FtpWorkBase::uploadProgress, progress,
        [progress, stepsDone, steps, uploadShare](qint64 sent, qint64 total) {
            bool bytes = false;
            const double share = uploadShare(qBound<qint64>(0, sent, total), &bytes);
            if (bytes)
                progress->setValue(int(share * *steps * kPartsOfStep));
            else if (total > 0)
                progress->setValue(*stepsDone * kPartsOfStep + int(qBound<qint64>(0, sent, total) * kPartsOfStep / total));
        },
        Qt::QueuedConnection);
    connect(deployer, &FtpWorkBase::ftpWorkStarted, m_progressDialog, &ProgressDialog::show);
    connect(deployer, &FtpWorkBase::ftpWorkLabelChanged, m_progressDialog, &ProgressDialog::setLabel);
    connect(deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone), m_progressDialog, &ProgressDialog::hide);
    // Once per deployer, however often the progress dialog is made again:
    // a second connection would show every error twice.
    connect(deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone), this, &DeviceMediator::onDeploymentDone,
            Qt::UniqueConnection);
    connect(m_progressDialog, &ProgressDialog::canceled, deployer, qOverload<>(&FtpWorkBase::abort));
}

void DeviceMediator::fullDeployGraphics()
{
    fullDeployment = true;
    downloadUtilsPhpFile();
}

void DeviceMediator::deltaDeployGraphics()
{
    fullDeployment = false;
    downloadUtilsPhpFile();
}

void DeviceMediator::downloadUtilsPhpFile()
{
    FtpDeployer* deployer = ftpDeployer();
    if (!deployer) {
        LOG_ERROR() << "can not create ftp deployer";
        return;
    }
    const QDir workDir = filesDir(deviceFullName());
    QFile::remove(workDir.filePath(kUtilsPhp));
    attachProgressDialog(deployer);
    // The firmware check is tied to this one job: a failed or refused
    // download must not leave it armed for the next job of the deployer.
    disconnect(m_utilsPhpConnection);
    disconnect(m_utilsPhpDoneConnection);
    m_utilsPhpConnection = connect(deployer, &FtpWorkBase::ftpWorkSucceeded, this,
                                   &DeviceMediator::onUtilsPhpFileDownload, Qt::QueuedConnection);
    // A check that ended without success (failed, or cancelled, which says
    // no error) leaves nothing armed: the deployment goes only after a
    // check that succeeded.
    auto* checkWatch = new QObject(this);
    auto succeeded = std::make_shared<bool>(false);
    connect(deployer, &FtpWorkBase::ftpWorkSucceeded, checkWatch, [succeeded] { *succeeded = true; });
    m_utilsPhpDoneConnection = connect(deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone), this,
                                       [this, succeeded, checkWatch](const QString& error) {
                                           disconnect(m_utilsPhpDoneConnection);
                                           checkWatch->deleteLater();
                                           if (!error.isEmpty() || !*succeeded)
                                               disconnect(m_utilsPhpConnection);
                                       });
    const QString remote = FtpWorkBase::basePath() + QStringLiteral("/app");
    if (!deployer->downloadCommon(workDir.absolutePath(), {kUtilsPhp}, deviceFullName(), true, {remote},
                                  tr("start checking firmware version..."))) {
        disconnect(m_utilsPhpConnection);
        disconnect(m_utilsPhpDoneConnection);
        checkWatch->deleteLater();
    }
}

void DeviceMediator::onUtilsPhpFileDownload()
{
    disconnect(m_utilsPhpConnection);
    const QString path = filesDir(deviceFullName()).filePath(kUtilsPhp);
    QWidget* parent = m_mainWindow ? m_mainWindow->hostWindow() : nullptr;
    QString error;
    QDateTime date;
    if (!QFileInfo::exists(path)) {
        error = QStringLiteral("File 'utils.php' does not exist");
    } else {
        date = extractDateTimeFromFile(path);
        if (!date.isValid())
            error = QStringLiteral("Invalid date time extracted from 'utils.php'");
    }
    if (!error.isEmpty()) {
        Ask::warning(this, parent, tr("Error"), error, QMessageBox::Ok);
        return;
    }
    if (date < QDateTime(kThresholdDate, QTime(0, 0))) {
        const auto answer = Ask::question(
            this, parent, tr("Old Firmware"),
            tr("Due to security policy updates, your account will be restored to default settings"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    doGraphicsDeployment(fullDeployment);
}

QDateTime DeviceMediator::extractDateTimeFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_ERROR() << "Failed to open file:" << file.errorString();
        return QDateTime();
    }
    const QString text = QTextStream(&file).readAll();
    static const QRegularExpression pattern(
        QStringLiteral("define\\(\"WEB_APP_VERSION\",\\s*'\\d+\\.(\\d{2})\\.(\\d{2})\\.(\\d{2})'\\);"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        LOG_WARN() << "No valid date found in file";
        return QDateTime(kFallbackDate, QTime(0, 0));
    }
    const QDate date(2000 + match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}

void DeviceMediator::doGraphicsDeployment(bool fullDeploy)
{
    QWidget* parent = m_mainWindow ? m_mainWindow->hostWindow() : nullptr;
    // A page that cannot be saved would be deployed in its old state: say
    // so and let the user decide.
    // Only pages with edits are written: a saved page keeps its time, so a
    // changed deployment does not send it again.
    QStringList errors;
    for (ICustomView* view : graphicViews()) {
        if (!view->isModified())
            continue;
        const QString error = view->save();
        if (!error.isEmpty())
            errors << error;
    }
    if (!errors.isEmpty()) {
        const auto answer = Ask::question(
            this, parent, tr("Save Error"),
            tr("Some graphics pages could not be saved:\n%1\n\nDeploy the pages as they are on disk? Pages that "
               "could not be read are left out; the controller keeps its copies of them.")
                .arg(errors.join(QLatin1Char('\n'))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    deployWhenLoaded(fullDeploy, 0);
}

void DeviceMediator::deployWhenLoaded(bool fullDeploy, int loads)
{
    // A device opened again has read neither the application's folders nor
    // the children of "service" until a page or the tree asks for them.
    ISedonaData* data = deviceData();
    IComponent* app = data ? data->appComponent() : nullptr;
    IComponent* pending = nullptr;
    if (app && !app->isChildrenDataLoaded(Tree)) {
        pending = app;
    } else if (IComponent* service = app ? app->childByName(QStringLiteral("service")) : nullptr) {
        if (!service->isChildrenDataLoaded(Tree))
            pending = service;
    }
    // Each read brings one level; a level that does not come after its read
    // is left to the pre-checks to report.
    if (pending && loads < 2) {
        if (m_deploymentLoad)
            return;
        QWidget* parent = m_mainWindow ? m_mainWindow->hostWindow() : nullptr;
        auto* loader = new ComponentLoader(data, this);
        m_deploymentLoad = loader;
        auto* progress = new ProgressDialog(parent, loader);
        progress->setShowDelay(0);
        progress->setCancelButtonDelay(0);
        // The application's folders are read to find "service" in them.
        const QString folder = QStringLiteral("service");
        progress->show(tr("Reading the device's '%1' folder for the deployment ...").arg(folder));
        const auto end = [this, loader, progress] {
            progress->hide();
            loader->deleteLater();
            m_deploymentLoad = nullptr;
        };
        connect(progress, &ProgressDialog::canceled, loader, end);
        // Queued: the loader may report from within its own load().
        connect(loader, &IComponentLoader::dataLoaded, this,
                [this, end, fullDeploy, loads] {
                    end();
                    deployWhenLoaded(fullDeploy, loads + 1);
                },
                Qt::QueuedConnection);
        connect(loader, &IComponentLoader::dataLoadFailed, this,
                [this, end, folder] {
                    end();
                    ISedonaData* device = deviceData();
                    const QString prefix = device && isTavPlatform(device->platformId()) ? QStringLiteral("QIR")
                                                                                        : QStringLiteral("ZEL");
                    Ask::warning(this, m_mainWindow ? m_mainWindow->hostWindow() : nullptr,
                                 tr("%1 %2 Not Loaded").arg(prefix, QStringLiteral("Service")),
                                 tr("Nothing was deployed: the device's '%1' folder could not be read from the "
                                    "controller; check the connection to the device and deploy again.")
                                     .arg(folder),
                                 QMessageBox::Ok);
                },
                Qt::QueuedConnection);
        loader->load(pending->id(), false, false);
        return;
    }
    if (!checkGraphicsDeployment())
        return;
    saveGraphicsNav();
    FtpDeployer* deployer = ftpDeployer();
    if (!deployer) {
        LOG_ERROR() << "can not create ftp deployer";
        return;
    }
    attachProgressDialog(deployer);
    deployer->deploy(deviceFullName(), fullDeploy);
}

QString DeviceMediator::graphicsKitName(const QString& platformId)
{
    if (platformId == QLatin1String("core-kx-1.0.45.21"))
        return QStringLiteral("coreZel");
    if (platformId == QLatin1String("wb-dqn-2.0.0"))
        return QStringLiteral("ceZel");
    return defaultGraphicsKitName(platformId);
}

bool DeviceMediator::checkGraphicsDeployment(ISedonaData* data, QString* title, QString* text)
{
    auto refuse = [&](const QString& t, const QString& m) {
        *title = t;
        *text = m;
        return false;
    };
    title->clear();
    text->clear();
    if (!data)
        return false;
    const QString platformId = data->platformId();
    if (!isGraphicsPlatform(platformId))
        return refuse(tr("Graphics Not Supported"), tr("This device does not support %1 Graphics.").arg(QStringLiteral("ZEL")));
    const QString kitName = graphicsKitName(platformId);
    Schema* schema = data->schema();
    Kit* kit = schema ? schema->kitByName(kitName) : nullptr;
    if (!kit)
        return refuse(tr("Kit '%1' Missing").arg(kitName),
                      tr("Kit '%1' must be installed to deploy graphics. \nYou can install it from KitManagement panel.")
                          .arg(kitName));
    const int least = QSettings().value(QStringLiteral("Graphics/sedonaKit/minLeastVerNum"), 11).toInt();
    const KitVersion version = kit->version();
    if (version.compare(KitVersion(QStringLiteral("2.0"))) < 0 && version.fifthNumber() < least)
        return refuse(tr("Kit '%1' Version").arg(kitName),
                      tr("Kit '%1' least version number must be 11 or greater. \nFor example: both 1.0.45.36.11 and "
                         "1.0.45.38.12 are ok, but 1.0.45.38.10 is not.")
                          .arg(kitName));
    IComponent* app = data->appComponent();
    IComponent* service = app ? app->childByName(QStringLiteral("service")) : nullptr;
    if (!service)
        return refuse(tr("'%1' Folder Missing").arg(QStringLiteral("service")),
                      tr("Can not find '%1' folder.").arg(QStringLiteral("service")));
    const QString prefix = isTavPlatform(platformId) ? QStringLiteral("QIR") : QStringLiteral("ZEL");
    if (!service->isChildrenDataLoaded(Tree))
        return refuse(tr("%1 %2 Not Loaded").arg(prefix, QStringLiteral("Service")),
                      tr("%1 component haven't been loaded yet, please try again later.").arg(QStringLiteral("Service")));
    const QString expected = QStringLiteral("%1::%2Service").arg(kitName, prefix.toLower());
    for (IComponent* child : service->childComponents()) {
        if (child && child->componentType() && child->componentType()->qualifiedName() == expected)
            return true;
    }
    return refuse(tr("%1 Missing").arg(expected),
                  tr("To deploy graphics to device, a %1 object must be created under '%2' folder.")
                      .arg(expected, QStringLiteral("service")));
}

bool DeviceMediator::checkGraphicsDeployment()
{
    if (!getProxy())
        return false;
    QString title;
    QString text;
    if (checkGraphicsDeployment(deviceData(), &title, &text))
        return true;
    if (!title.isEmpty())
        Ask::warning(this, m_mainWindow ? m_mainWindow->hostWindow() : nullptr, title, text, QMessageBox::Ok);
    return false;
}

void DeviceMediator::onDeploymentDone(const QString& error)
{
    if (error.isEmpty())
        return;
    // Titled by the job that ended: a deployment, a diagnosis, a download.
    IFtpWorker* worker = m_ftpDeployer ? m_ftpDeployer->currentWorker() : nullptr;
    const bool cancelled = m_ftpDeployer && m_ftpDeployer->wasCancelled();
    const QString title = worker ? worker->failureTitle(cancelled) : tr("Deployment Error");
    Ask::warning(this, m_mainWindow ? m_mainWindow->hostWindow() : nullptr, title, error, QMessageBox::Ok);
}

void DeviceMediator::onGraphicsDeployed(const QStringList& sentFiles, const QStringList& deletedLeftovers,
                                        const QStringList& goneFiles)
{
    QString text;
    if (sentFiles.isEmpty()) {
        text = tr("The graphics deployment finished. Nothing had changed: no file was sent.");
    } else {
        const int shown = 20;
        text = tr("The graphics deployment finished. %n file(s) sent:", nullptr, int(sentFiles.size()));
        text += QLatin1Char('\n') + sentFiles.mid(0, shown).join(QLatin1Char('\n'));
        if (sentFiles.size() > shown)
            text += QLatin1Char('\n') + tr("... and %n more", nullptr, int(sentFiles.size() - shown));
    }
    if (!deletedLeftovers.isEmpty())
        text += QLatin1Char('\n') + FtpUploader::deletedLeftoverNote(deletedLeftovers);
    if (!goneFiles.isEmpty())
        text += QLatin1Char('\n') + GxFtpUploader::goneFilesNote(goneFiles);
    auto* box = new QMessageBox(QMessageBox::Information, tr("Deployment Finished"), text, QMessageBox::Ok,
                                m_mainWindow ? m_mainWindow->hostWindow() : nullptr);
    box->setTextFormat(Qt::PlainText);
    if (sentFiles.size() > 20)
        box->setDetailedText(sentFiles.join(QLatin1Char('\n')));
    Ask::box(this, box);
}

void DeviceMediator::downloadGraphicRequested()
{
    FtpDeployer* deployer = ftpDeployer();
    if (!deployer) {
        LOG_ERROR() << "can not create ftp deployer";
        return;
    }
    attachProgressDialog(deployer);
    deployer->download(deviceFullName(), false);
}

void DeviceMediator::diagnoseDevice()
{
    FtpDeployer* deployer = ftpDeployer();
    if (!deployer) {
        LOG_ERROR() << "can not create ftp deployer";
        return;
    }
    attachProgressDialog(deployer);
    deployer->diagnose(deviceFullName());
}

void DeviceMediator::manageBackupRequested()
{
    delete m_progressDialog;
    m_progressDialog = nullptr;
    FtpDeployer* deployer = ftpDeployer();
    // The dialog reports the errors of its own jobs; the deployment's error
    // box comes back with the next progress dialog of a deployment.
    if (deployer)
        disconnect(deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone), this, &DeviceMediator::onDeploymentDone);
    ISedonaData* data = deviceData();
    const QString dataDir = data ? data->sedonaDataDir().absolutePath() : QString();
    // Parented to the device's tab widget, which goes with the device.
    Ask::Dialog<GxBackupManagementDialog> dialog(this, deviceFullName(), deployer, dataDir, centralTabWidget());
    connect(dialog.get(), &GxBackupManagementDialog::appRestartRequested, this,
            qOverload<>(&DeviceMediator::onAppRestarting), Qt::QueuedConnection);
    m_backupDialog = dialog.get();
    dialog.exec();
}

void DeviceMediator::onRemoteRestoreDone()
{
    onAppRestarting(15000);
}

void DeviceMediator::manageDashboardWidgetRequested()
{
    if (!dashboardDialogFactory()) {
        LOG_ERROR() << "no dashboard widget management dialog available";
        return;
    }
    std::unique_ptr<QDialog> dialog(dashboardDialogFactory()(nullptr));
    if (dialog)
        Ask::exec(this, dialog.get());
}
