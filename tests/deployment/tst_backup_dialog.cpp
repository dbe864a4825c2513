// The backup management dialog: storage rules, local folders, the remote
// list and downloads against the project's controller scripts, and result
// handlers that never outlive their job.

#include "close_request.h"
#include "deploy_test_support.h"
#include "device_conf_data.h"
#include "file_utils.h"
#include "ftp_deployer.h"
#include "gx_backup_management_dialog.h"
#include "ftp_mkdir_session.h"
#include "ftp_uploader.h"
#include "progress_dialog.h"
#include "remote_backup.h"
#include "zip_worker.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QScopeGuard>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTreeWidget>
#include <QCloseEvent>
#include <QPointer>
#include <QtTest>

namespace {

// A controller for the web job tests: a live page and one backup "old" on
// its flash, its FTP and web servers on loopback, and the backup dialog on
// the device's deployer (its first list is being read).
struct WebJobBench
{
    struct Files
    {
        explicit Files(const QString& root)
        {
            writeFile(root + "/public/sdcard/zel/app/grdata/page.gr", "live page");
            writeFile(root + "/public/sdcard/zel-backups/old/app/app/grdata/page.gr", "restored page");
            writeFile(root + "/public/sdcard/zel-backups/old/backup.json", "{\"ts\": 1700000000, \"policy\": 2}");
        }
    };
    struct Host
    {
        Host(quint16 ftpPort, quint16 httpPort) { writeHostEntry(ftpPort, httpPort); }
    };

    WebJobBench(const QString& ftpRoot, const QString& log)
        : WebJobBench(ftpRoot, log, QStringList())
    {
    }

    QStringList names() const
    {
        QStringList result;
        for (int i = 0; i < remote->topLevelItemCount(); ++i)
            result << remote->topLevelItem(i)->text(0);
        return result;
    }
    // `ftpOptions`: more options of the FTP server (its stop, for one);
    // `logTokens`: the web server's log names each request's token.
    WebJobBench(const QString& ftpRoot, const QString& log, const QStringList& ftpOptions, bool logTokens = false)
        : root(ftpRoot)
        , files(ftpRoot)
        , ftp(ftpRoot, log, "secret", QString(), QString(), ftpOptions)
        , php(ftpRoot + "/public", log, logTokens)
        , host(ftp.port(), php.port())
        , login(kHostPath, "Graphics Ftp")
        , deployer(&login)
        , dialog(kHostPath, &deployer, QString())
        , remote(dialog.findChild<QTreeWidget*>("remoteBackupListTreeWidget"))
    {
    }

    // Starts the job as the user does: "backup" (as b2paused), "restore" or
    // "delete" of the first row, or "list".
    void startJob(const QString& job)
    {
        if (job == "backup") {
            dialog.findChild<QLineEdit*>("backupNameEdit")->setText("b2paused");
            QMetaObject::invokeMethod(&dialog, "backupRunningApp");
        } else if (job == "list") {
            QMetaObject::invokeMethod(&dialog, "refreshRemoteData");
        } else {
            remote->topLevelItem(0)->setSelected(true);
            QMetaObject::invokeMethod(&dialog, job == "restore" ? "restoreBackup" : "deleteBackup");
        }
    }
    // The job's request has gone to the web server.
    bool requestSent() const
    {
        auto* worker = qobject_cast<RemoteOperation*>(deployer.currentWorker());
        return worker && worker->isRequestSent();
    }
    QString tokenPath() const { return root + "/public/ghost_scripts/token.php"; }
    // The job's token has waited on the controller for a while.
    void ageToken() const
    {
        QFile token(tokenPath());
        if (token.open(QIODevice::ReadWrite))
            token.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
    }
    // Another job has put its own token on the controller.
    void replaceToken() const { writeFile(tokenPath(), "<?php return '" + QByteArray(32, 'a') + "';\n"); }

    QString root;
    Files files;
    FtpTestServer ftp;
    PhpTestServer php;
    Host host;
    GraphicsUploadDialog login;
    FtpDeployer deployer;
    DialogAnswerer answerer;
    GxBackupManagementDialog dialog;
    QTreeWidget* remote;
};

} // namespace

class TestBackupDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void storageRules_data();
    void storageRules();
    void listReplyErrors_data();
    void listReplyErrors();
    void backupFoldersKeepTen();
    void remoteListAndDownload();
    void failedRestoreNeverRestarts();
    void invalidBackupNameRefused();
    void toolsArchiveLeavesOutLocalData();
    void cancelStopsToolsArchive_data();
    void cancelStopsToolsArchive();
    void localInvalidNamesAreNamed();
    void incompleteUploadIsShown();
    void failedListIsShown();
    void cancelledWebJob_data();
    void cancelledWebJob();
    void pausedWebServer_data();
    void pausedWebServer();
    void refusedListAndCutDownloadAreSaid_data();
    void refusedListAndCutDownloadAreSaid();
    void cancelledListSendsNothingLater();
    void backupShowsInTheList_data();
    void backupShowsInTheList();

private:
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_log;
};

void TestBackupDialog::init()
{
    m_app = std::make_unique<TestAppDir>();
    m_root = std::make_unique<QTemporaryDir>();
    m_log = m_root->filePath("requests.log");
    setCredentialStore(std::make_unique<MemoryCredentialStore>());
    QVERIFY(copyPath(QStringLiteral(ZEL_SOURCE_DIR "/app/grweb"), m_app->path()));
}

void TestBackupDialog::cleanup()
{
    setCredentialStore(nullptr);
    m_root.reset();
    m_app.reset();
}

void TestBackupDialog::storageRules_data()
{
    QTest::addColumn<QByteArray>("deviceData");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("message");
    QTest::newRow("no device data yet") << QByteArray() << "" << "sdcard" << "";
    QTest::newRow("kx without sd card") << QByteArray(R"({"sdcard_exists":false,"platform_name":"kx"})") << ""
                                        << "" << "Action Failed|Can not continue without SDCard";
    QTest::newRow("kx+ with sd card") << QByteArray(R"({"sdcard_exists":true,"platform_name":"KX+"})") << "" << "sdcard"
                                      << "";
    QTest::newRow("other without sd card") << QByteArray(R"({"sdcard_exists":false,"platform_name":"zel"})") << ""
                                           << "flash" << "";
    QTest::newRow("other asks: flash") << QByteArray(R"({"sdcard_exists":true,"platform_name":"zel"})")
                                       << "Store to Flash" << "flash"
                                       << "Where to Store Backup|Please choose where do you want to store your backup ?";
    QTest::newRow("other asks: cancel") << QByteArray(R"({"sdcard_exists":true,"platform_name":"zel"})") << "Cancel"
                                        << "" << "Where to Store Backup|Please choose where do you want to store your backup ?";
}

void TestBackupDialog::storageRules()
{
    QFETCH(QByteArray, deviceData);
    QFETCH(QString, button);
    GxBackupManagementDialog dialog(kHostPath, nullptr, QString());
    if (!deviceData.isEmpty()) {
        QString error;
        QVERIFY(dialog.parseListReply("{\"backups\":[],\"deviceData\":" + deviceData + "}", &error));
    }
    DialogAnswerer answerer;
    answerer.messageButton = button;
    QTEST(dialog.confirmStorageType(), "storage");
    QTEST(answerer.messages.value(0), "message");
}

void TestBackupDialog::listReplyErrors_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("rows");
    QTest::newRow("not json") << QByteArray("<html>") << "invalid json format" << 0;
    QTest::newRow("no backups") << QByteArray("{\"deviceData\":{}}") << "can not find 'backups' json item value" << 0;
    QTest::newRow("not an array") << QByteArray("{\"backups\":{}}") << "json item 'backups' is not a valid array" << 0;
    QTest::newRow("no device data") << QByteArray(R"({"backups":[{"name":"a","type":"flash","ts":1}]})")
                                    << "deviceData is missing" << 1;
    QTest::newRow("bad names skipped")
        << QByteArray(R"({"backups":[{"name":"..","type":"flash","ts":1},{"name":"a,b","type":"flash","ts":1},)"
                      R"({"name":"ok","type":"sdcard","ts":1700000000},{"type":"flash"}],"deviceData":{}})")
        << "" << 1;
    QTest::newRow("time stamps out of range skipped")
        << QByteArray(R"({"backups":[{"name":"neg","type":"flash","ts":-1},{"name":"huge","type":"flash","ts":1e20},)"
                      R"({"name":"past32","type":"flash","ts":4294967296},{"name":"last","type":"flash","ts":4294967295},)"
                      R"({"name":"zero","type":"sdcard","ts":0}],"deviceData":{}})")
        << "" << 2;
}

void TestBackupDialog::listReplyErrors()
{
    QFETCH(QByteArray, reply);
    GxBackupManagementDialog dialog(kHostPath, nullptr, QString());
    QString error;
    const bool ok = dialog.parseListReply(reply, &error);
    QTEST(error, "error");
    QCOMPARE(ok, error.isEmpty());
    QTEST(int(dialog.remoteRows().size()), "rows");
}

void TestBackupDialog::backupFoldersKeepTen()
{
    QStringList folders;
    for (int i = 0; i < 11; ++i) {
        folders << m_root->filePath(QStringLiteral("f%1").arg(i));
        QDir().mkpath(folders.last());
    }
    GxBackupManagementDialog::saveBackupFolders(folders);
    QCOMPARE(GxBackupManagementDialog::loadBackupFolders(), folders.mid(0, 10));
    // Folders that vanished are not offered.
    QDir(folders.first()).removeRecursively();
    QCOMPARE(GxBackupManagementDialog::loadBackupFolders().first(), folders.at(1));
}

void TestBackupDialog::remoteListAndDownload()
{
    const QString flash = m_root->filePath("ftp/public/sdcard/zel-backups");
    writeFile(flash + "/older/app/page.gr", "older");
    writeFile(flash + "/older/backup.json", "{\"ts\": 1000000000, \"policy\": 2}");
    writeFile(flash + "/newer/app/page.gr", "newer remote");
    writeFile(flash + "/newer/backup.json", "{\"ts\": 1800000000, \"policy\": 2}");
    QDir().mkpath(m_root->filePath("ftp/public/sdcard/zel"));
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    writeHostEntry(ftp.port(), php.port());
    const QString local = m_root->filePath("local");
    writeFile(local + "/A/x", "a");
    writeFile(local + "/_part_B/x", "b");
    writeFile(local + "/C/x", "c");
    writeFile(local + "/plain.txt", "p");
    writeFile(local + "/newer/old.txt", "old local copy");
    GxBackupManagementDialog::saveBackupFolders({local});

    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    answerer.messageButton = "Yes";
    GxBackupManagementDialog dialog(kHostPath, &deployer, QString());
    auto* remote = dialog.findChild<QTreeWidget*>("remoteBackupListTreeWidget");
    auto* localTree = dialog.findChild<QTreeWidget*>("localBackupListTreeWidget");
    QTRY_COMPARE_WITH_TIMEOUT(remote->topLevelItemCount(), 2, 20000);
    QCOMPARE(remote->topLevelItem(0)->text(0), QString("newer"));
    QCOMPARE(remote->topLevelItem(1)->text(0), QString("older"));
    QCOMPARE(remote->topLevelItem(0)->text(2),
             QDateTime::fromSecsSinceEpoch(1800000000).toString("yyyy/MM/dd hh::mm:ss"));
    QVERIFY(dialog.deviceConf());
    QStringList localNames;
    for (int i = 0; i < localTree->topLevelItemCount(); ++i)
        localNames << localTree->topLevelItem(i)->text(0);
    QCOMPARE(localNames, (QStringList{"newer", "C", "A"}));

    // Downloading a backup that exists locally asks once and replaces the
    // old copy only once the new one is complete.
    remote->topLevelItem(0)->setSelected(true);
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    QMetaObject::invokeMethod(&dialog, "downloadBackup");
    QVERIFY(done.wait(20000));
    QCOMPARE(done.first().first().toString(), QString());
    QTRY_VERIFY(QFile::exists(local + "/newer/app/page.gr"));
    QCOMPARE(readFile(local + "/newer/app/page.gr"), QByteArray("newer remote"));
    QVERIFY(!QFile::exists(local + "/newer/old.txt"));
    QVERIFY(!QFile::exists(local + "/_part_newer"));
    QCOMPARE(answerer.messages.filter("Backups(newer) already exist locally").size(), 1);
}

void TestBackupDialog::failedRestoreNeverRestarts()
{
    QDir().mkpath(m_root->filePath("ftp/public/sdcard/zel"));
    writeFile(m_root->filePath("ftp/public/sdcard/zel-backups/gone/backup.json"), "{\"ts\": 1, \"policy\": 2}");
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    writeHostEntry(ftp.port(), php.port());
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    answerer.messageButton = "Restore";
    GxBackupManagementDialog dialog(kHostPath, &deployer, QString());
    QSignalSpy restart(&dialog, &GxBackupManagementDialog::appRestartRequested);
    auto* remote = dialog.findChild<QTreeWidget*>("remoteBackupListTreeWidget");
    QTRY_COMPARE_WITH_TIMEOUT(remote->topLevelItemCount(), 1, 20000);
    remote->topLevelItem(0)->setSelected(true);
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    // The backup has no application folder: the controller refuses.
    QMetaObject::invokeMethod(&dialog, "restoreBackup");
    QVERIFY(done.wait(20000));
    QCOMPARE(done.first().first().toString(), QString("Backup not found: gone"));
    QTRY_VERIFY(answerer.messages.filter("Remote Restore Failed|Error: Backup not found: gone").size() == 1);
    // The controller's answer is shown once, by the restore itself.
    QTest::qWait(100);
    QVERIFY2(answerer.messages.filter("Deployment Error|").isEmpty(), qPrintable(answerer.messages.join('\n')));

    // A later successful job does not restart the application.
    QMetaObject::invokeMethod(&dialog, "refreshRemoteData");
    QVERIFY(done.wait(20000));
    QCOMPARE(done.last().first().toString(), QString());
    QTest::qWait(100);
    QCOMPARE(restart.size(), 0);
    QVERIFY(!deployer.isBusy());
}

void TestBackupDialog::invalidBackupNameRefused()
{
    GxBackupManagementDialog dialog(kHostPath, nullptr, QString());
    auto* name = dialog.findChild<QLineEdit*>("backupNameEdit");
    QCOMPARE(name->text(), QDate::currentDate().toString("yyyyMMdd") + "_backup");
    name->setText("a b");
    DialogAnswerer answerer;
    QMetaObject::invokeMethod(&dialog, "backupRunningApp");
    QCOMPARE(answerer.messages, QStringList{"Invalid Name|Backup name is invalid"});
}

void TestBackupDialog::toolsArchiveLeavesOutLocalData()
{
    QDir().mkpath(m_root->filePath("ftp/public/sdcard/zel"));
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    writeHostEntry(ftp.port(), php.port());
    writeFile(m_app->filePath("data/default.xml"), "data");
    writeFile(m_app->filePath("logs/zel.log"), "log");
    writeFile(m_app->filePath("files/Plant/Boiler/Graphics/p.gr"), "page");
    writeFile(m_app->filePath("sedona/kits/own.kit"), "own");
    writeFile(m_app->filePath("temp/other/keep.txt"), "keep");
    const QString dataDir = m_root->filePath("device-data");
    writeFile(dataDir + "/kits/device.kit", "kit");

    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    GxBackupManagementDialog dialog(kHostPath, &deployer, dataDir);
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    QVERIFY(done.wait(20000));
    done.clear();
    QMetaObject::invokeMethod(&dialog, "uploadZelTools");
    QVERIFY(done.wait(60000));
    QCOMPARE(done.first().first().toString(), QString());
    const QString uploaded = m_root->filePath("ftp/public/sdcard/Zel-Tools.zip");
    QVERIFY(QFile::exists(uploaded));
    QVERIFY(QFile::exists(m_app->filePath("temp/other/keep.txt")));

    QProcess unzip;
    unzip.start("/usr/bin/python3", {"-c", "import sys, zipfile; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))", uploaded});
    QVERIFY(unzip.waitForFinished(30000));
    const QStringList names = QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(!names.isEmpty());
    auto has = [&](const QString& tail) { return !names.filter(tail).isEmpty(); };
    QVERIFY(has("data/default.xml"));
    QVERIFY(has("sedona/kits/device.kit"));
    QVERIFY(!has("own.kit"));
    QVERIFY(!has("zel.log"));
    QVERIFY(!has("p.gr"));
    QVERIFY(!has("Zel Tools.ini"));
    QVERIFY(!has("keep.txt"));
}

static QPushButton* buttonIn(QWidget* parent, const QString& text)
{
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

void TestBackupDialog::cancelStopsToolsArchive_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "Cancel";
    QTest::newRow("close request") << "close request";
    QTest::newRow("Escape") << "Escape";
}

// Cancel (or the progress window's close button, or Escape) while the tools
// archive is being built stops it: nothing is uploaded, the progress window
// closes, and the next upload shows it again.
void TestBackupDialog::cancelStopsToolsArchive()
{
    QFETCH(QString, how);
    QDir().mkpath(m_root->filePath("ftp/public/sdcard/zel"));
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    writeHostEntry(ftp.port(), php.port());
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    GxBackupManagementDialog dialog(kHostPath, &deployer, m_root->filePath("ftp"));
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    QSignalSpy started(&deployer, &FtpWorkBase::ftpWorkStarted);
    QVERIFY(done.wait(20000));
    done.clear();
    started.clear();
    auto* localTree = dialog.findChild<QTreeWidget*>("localBackupListTreeWidget");
    QPushButton* uploadTools = buttonIn(localTree->parentWidget(), "Upload Zel Tools");
    QVERIFY(uploadTools);

    uploadTools->click();
    ProgressDialog* progress = dialog.progressDialog();
    QVERIFY(progress && progress->dialog() && progress->dialog()->isVisible());
    if (how == "Cancel") {
        progress->showCancelButton();
        auto* cancel = progress->dialog()->findChild<QPushButton*>();
        QVERIFY(cancel);
        cancel->click();
    } else if (how == "close request") {
        sendCloseRequest(progress->dialog());
    } else {
        QTest::keyClick(progress->dialog(), Qt::Key_Escape);
    }
    QTRY_VERIFY_WITH_TIMEOUT(dialog.findChildren<ZipWorker*>().isEmpty(), 30000);
    QTest::qWait(200);
    QCOMPARE(started.size(), 0);
    QVERIFY(!QFile::exists(m_root->filePath("ftp/public/sdcard/Zel-Tools.zip")));
    QVERIFY(!progress->dialog());
    // Only the storage question; no failure is reported for a cancelled archive.
    QVERIFY2(answerer.messages.filter("Where to Store Backup|") == answerer.messages, qPrintable(answerer.messages.join(";")));

    uploadTools->click();
    QVERIFY(progress->dialog() && progress->dialog()->isVisible());
    QVERIFY(done.wait(60000));
    QCOMPARE(done.first().first().toString(), QString());
    QCOMPARE(started.size(), 1);
    QVERIFY(QFile::exists(m_root->filePath("ftp/public/sdcard/Zel-Tools.zip")));
}

// Folders whose names are no valid backup names are left out of a local
// delete or upload, and the user is told which and why.
void TestBackupDialog::localInvalidNamesAreNamed()
{
    const QString local = m_root->filePath("local");
    for (const QString& name : {QStringLiteral("good"), QStringLiteral("a b"), QStringLiteral("Z\u00fcrich")})
        writeFile(local + "/" + name + "/x", "x");
    GxBackupManagementDialog::saveBackupFolders({local});
    GxBackupManagementDialog dialog(kHostPath, nullptr, QString());
    auto* localTree = dialog.findChild<QTreeWidget*>("localBackupListTreeWidget");
    QCOMPARE(localTree->topLevelItemCount(), 3);
    DialogAnswerer answerer;
    answerer.messageButton = "Yes";

    localTree->selectAll();
    buttonIn(localTree->parentWidget(), "Delete")->click();
    QCOMPARE(answerer.messages.size(), 2);
    QVERIFY2(answerer.messages.first().startsWith("Invalid Name|These backups are skipped: "), qPrintable(answerer.messages.first()));
    QVERIFY(answerer.messages.first().contains("a b"));
    QVERIFY(answerer.messages.first().contains(QStringLiteral("Z\u00fcrich")));
    QCOMPARE(answerer.messages.last(), QString("Delete Backup|Are you sure to delete local backups: good ?"));
    QVERIFY(!QFile::exists(local + "/good"));
    QVERIFY(QFile::exists(local + "/a b/x"));
    QCOMPARE(localTree->topLevelItemCount(), 2);

    // Nothing valid left to upload: only the notice.
    answerer.messages.clear();
    localTree->selectAll();
    buttonIn(localTree->parentWidget(), "Upload")->click();
    QCOMPARE(answerer.messages.size(), 1);
    QVERIFY(answerer.messages.first().startsWith("Invalid Name|These backups are skipped: "));
}

// A local backup that cannot be read completely is not uploaded as if it
// were: the user is told which files were missing.
void TestBackupDialog::incompleteUploadIsShown()
{
    QDir().mkpath(m_root->filePath("ftp/public/sdcard/zel"));
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    writeHostEntry(ftp.port(), php.port());
    const QString local = m_root->filePath("local");
    writeFile(local + "/B/app.sab", "sab");
    writeFile(local + "/B/kits.scode", "scode");
    GxBackupManagementDialog::saveBackupFolders({local});
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    answerer.messageButton = "Store to Flash";
    GxBackupManagementDialog dialog(kHostPath, &deployer, QString());
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    QSignalSpy succeeded(&deployer, &FtpWorkBase::ftpWorkSucceeded);
    QVERIFY(done.wait(20000));
    done.clear();
    succeeded.clear();
    auto* localTree = dialog.findChild<QTreeWidget*>("localBackupListTreeWidget");
    QCOMPARE(localTree->topLevelItemCount(), 1);
    localTree->topLevelItem(0)->setSelected(true);
    buttonIn(localTree->parentWidget(), "Upload")->click();
    QVERIFY(QFile::remove(local + "/B/kits.scode"));
    QVERIFY(done.wait(20000));
    QCOMPARE(succeeded.size(), 0);
    QTRY_COMPARE(answerer.messages.filter("Upload Failed|").size(), 1);
    QVERIFY(answerer.messages.filter("Upload Failed|").first().contains(local + "/B/kits.scode"));
}


// A job that fails without an answer of the controller (here the web server is
// gone) is shown by the dialog, once.
void TestBackupDialog::failedListIsShown()
{
    QDir().mkpath(m_root->filePath("ftp/public/sdcard/zel"));
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    writeHostEntry(ftp.port(), closedPort);
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    GxBackupManagementDialog dialog(kHostPath, &deployer, QString());
    QVERIFY(done.wait(30000));
    QVERIFY(!done.first().first().toString().isEmpty());
    QTRY_COMPARE(answerer.messages.size(), 1);
    QVERIFY2(answerer.messages.first().startsWith("Backup List|"), qPrintable(answerer.messages.first()));
}

void TestBackupDialog::cancelledWebJob_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("sent");
    // How the user cancels: Cancel, or the progress window's close request
    // (its close button) or Escape.
    QTest::addColumn<QString>("how");
    for (const char* job : {"backup", "restore", "delete"}) {
        for (const char* how : {"Cancel", "close request", "Escape"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, request sent, %2").arg(job, how)))
                << QString(job) << true << QString(how);
        }
        QTest::newRow(qPrintable(QStringLiteral("%1, scripts uploading").arg(job))) << QString(job) << false
                                                                                    << QString("Cancel");
    }
}

// The controller's web server stops during a backup operation and the user
// cancels. A request already sent is reported as sent, by what it asked, and
// that the controller may still carry it out; when the server goes on and
// answers, the list is read again. A job cancelled before its request went
// out never sends it. Each box is titled by its job.
void TestBackupDialog::cancelledWebJob()
{
    QFETCH(QString, job);
    QFETCH(bool, sent);
    QFETCH(QString, how);
    const QString zel = m_root->filePath("ftp/public/sdcard/zel");
    const QString flash = m_root->filePath("ftp/public/sdcard/zel-backups");
    WebJobBench bench(m_root->filePath("ftp"), m_log);
    QVERIFY(bench.ftp.port() && bench.php.port());
    PhpTestServer& php = bench.php;
    FtpDeployer& deployer = bench.deployer;
    DialogAnswerer& answerer = bench.answerer;
    answerer.messageButton = job == "backup" ? "Store to Flash" : job == "restore" ? "Restore" : "Yes";
    GxBackupManagementDialog& dialog = bench.dialog;
    QSignalSpy restart(&dialog, &GxBackupManagementDialog::appRestartRequested);
    QTreeWidget* remote = bench.remote;
    QTRY_COMPARE_WITH_TIMEOUT(remote->topLevelItemCount(), 1, 20000);
    QTRY_VERIFY(!deployer.isBusy());
    auto names = [&] { return bench.names(); };

    QFile::remove(m_log);
    php.pause();
    bool cancelled = false;
    if (!sent) {
        // Cancel while the job's scripts go to the controller.
        connect(deployer.ftp(), &FtpClient::commandFinished, &deployer, [&] {
            if (cancelled || deployer.ftp()->currentCommand() != FtpClient::Put)
                return;
            cancelled = true;
            QMetaObject::invokeMethod(dialog.progressDialog(), &ProgressDialog::canceled, Qt::QueuedConnection);
        });
    }
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    bench.startJob(job);
    QVERIFY(deployer.isBusy());
    if (sent) {
        // Cancel once the request is with the stopped server.
        QTRY_VERIFY_WITH_TIMEOUT(bench.requestSent(), 20000);
        QPointer<QProgressDialog> window = dialog.progressDialog()->dialog();
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        if (how == "Cancel") {
            emit dialog.progressDialog()->canceled();
        } else if (how == "close request") {
            sendCloseRequest(window);
        } else {
            QTest::keyClick(window.data(), Qt::Key_Escape);
        }
        cancelled = true;
    }
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
    QVERIFY(cancelled);
    const QString error = done.first().first().toString();
    const QString title = job == "backup" ? "Backup" : job == "restore" ? "Restore" : "Delete";
    QTRY_VERIFY(answerer.messages.contains(title + "|" + error));
    const QString request = job == "backup"  ? "The request to back up the running application as 'b2paused'"
                            : job == "restore" ? "The request to restore backup 'old'"
                                               : "The request to delete backups 'old'";
    const QString script = "/ghost_scripts/remote_" + job + "_controller.php";
    const QString list = "/ghost_scripts/remote_list_controller.php";
    if (sent) {
        QString expected = request + " was sent to the controller 127.0.0.1 and not answered; the controller may "
                                     "still carry it out. The backup list is read again when the controller answers.";
        if (job == "restore")
            expected += "\nThe device's application was not restarted.";
        QCOMPARE(error, expected);
    } else {
        QVERIFY2(error.startsWith(request + " was cancelled before it was sent to the controller 127.0.0.1; the "
                                            "controller does not carry it out.\n"),
                 qPrintable(error));
        const int uploaded = int(readLog(m_log).filter("FTP RNTO /public/ghost_scripts/").size());
        QVERIFY2(QRegularExpression(QStringLiteral("\n%1 of its \\d+ script file\\(s\\) were uploaded to "
                                                   "/public/ghost_scripts before it stopped; no file there was left "
                                                   "partly written\\.$")
                                        .arg(uploaded))
                     .match(error)
                     .hasMatch(),
                 qPrintable(error));
    }
    // The stopped server has run nothing of it yet.
    QVERIFY(readLog(m_log).filter("HTTP " + script).isEmpty());

    // The token of the job has waited on the controller a while, as it does
    // when the user takes time before the server goes on.
    bench.ageToken();
    php.resume();
    if (sent) {
        // The server runs the request it holds; its answer has the list read
        // again, and the user is told what the controller did.
        auto listReadAfter = [&] {
            const QStringList log = readLog(m_log);
            const int run = int(log.indexOf(QRegularExpression("HTTP " + QRegularExpression::escape(script) + ".*")));
            return run >= 0
                && log.indexOf(QRegularExpression("HTTP " + QRegularExpression::escape(list) + ".*"), run) > run;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listReadAfter(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!deployer.isBusy() && remote->topLevelItemCount() == (job == "delete" ? 0 : job == "backup" ? 2 : 1), 20000);
        QString report = request + ", whose job had ended, was carried out by the controller 127.0.0.1.";
        if (job == "restore")
            report += "\nThe device's application was not restarted.";
        QTRY_VERIFY2(answerer.messages.contains(title + "|" + report), qPrintable(answerer.messages.join('\n')));
        QVERIFY2(answerer.messages.filter("Backup List|").isEmpty(), qPrintable(answerer.messages.join('\n')));
        if (job == "backup")
            QVERIFY(names().contains("b2paused"));
        if (job == "restore")
            QCOMPARE(readFile(zel + "/app/grdata/page.gr"), QByteArray("restored page"));
        if (job == "delete")
            QVERIFY(!QFile::exists(flash + "/old"));
    } else {
        // Nothing was sent: a list read afterwards passes through the same
        // server, and the controller is as it was.
        done.clear();
        QMetaObject::invokeMethod(&dialog, "refreshRemoteData");
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QCOMPARE(done.first().first().toString(), QString());
        QCOMPARE(names(), QStringList{"old"});
        QVERIFY(readLog(m_log).filter("HTTP " + script).isEmpty());
        QCOMPARE(readFile(zel + "/app/grdata/page.gr"), QByteArray("live page"));
    }
    QCOMPARE(restart.size(), 0);
}

void TestBackupDialog::pausedWebServer_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("names");
    const QString late = "\n%1 was sent to the controller 127.0.0.1 and not answered; the controller may still carry it "
                         "out. The backup list is read again when the controller answers.";
    const QString silent = " failed: the controller's web server did not answer within 2 seconds";
    const QString done = "%1, whose job had ended, was carried out by the controller 127.0.0.1.";
    const QString backup = "The request to back up the running application as 'b2paused'";
    const QString restore = "The request to restore backup 'old'";
    const QString remove = "The request to delete backups 'old'";
    const QString restarted = "\nThe device's application was not restarted.";
    QTest::newRow("backup, resumed after the wait") << "backup" << "resumed"
        << "Backup 'b2paused'" + silent + late.arg(backup) << done.arg(backup) << QStringList{"b2paused", "old"};
    QTest::newRow("restore, resumed after the wait") << "restore" << "resumed"
        << "Restoring backup 'old'" + silent + late.arg(restore) + restarted << done.arg(restore) + restarted
        << QStringList{"old"};
    QTest::newRow("delete, resumed after the wait") << "delete" << "resumed"
        << "Deleting backups 'old'" + silent + late.arg(remove) << done.arg(remove) << QStringList{};
    QTest::newRow("list, resumed after the wait") << "list" << "resumed" << "Listing the backups" + silent << QString()
                                                  << QStringList{};
    QTest::newRow("delete, stopped") << "delete" << "stopped"
        << "Deleting backups 'old' failed: Connection refused\n" + remove
               + " was sent to the controller 127.0.0.1, which may still carry it out."
        << QString() << QStringList{"old"};
    QTest::newRow("list, stopped") << "list" << "stopped" << "Listing the backups failed: Connection refused"
                                   << QString() << QStringList{};
    QTest::newRow("delete, another job's token") << "delete" << "new token" << QString() << QString()
                                                 << QStringList{};
    QTest::newRow("list, another job's token") << "list" << "new token" << QString() << QString()
                                               << QStringList{"old"};
}

// The controller's web server stops while a backup operation waits for its
// answer. The job waits a bounded time and says what the controller may
// still do; when the server goes on, what it did is said and the list is
// read again (with a token that the controller takes). A server that ends
// ends the job at once. A token refused because another job replaced it is
// sent again, fresh, once, before anything is said.
void TestBackupDialog::pausedWebServer()
{
    QFETCH(QString, job);
    QFETCH(QString, peer);
    QFETCH(QString, error);
    QFETCH(QString, report);
    QFETCH(QStringList, names);
    WebJobBench bench(m_root->filePath("ftp"), m_log);
    QVERIFY(bench.ftp.port() && bench.php.port());
    bench.answerer.messageButton = job == "backup" ? "Store to Flash" : job == "restore" ? "Restore" : "Yes";
    QTRY_COMPARE_WITH_TIMEOUT(bench.names(), QStringList{"old"}, 20000);
    QTRY_VERIFY(!bench.deployer.isBusy());
    // For the job under test only (the first list waited by its own bound):
    // long enough to show that a stopped server does not make the job wait.
    RemoteOperation::setAnswerTimeout(peer == "resumed" ? 2000 : 60000);
    const auto restoreTimeout = qScopeGuard([] { RemoteOperation::setAnswerTimeout(0); });
    const QString title = job == "backup" ? "Backup" : job == "restore" ? "Restore" : job == "delete" ? "Delete"
                                                                                                     : "Backup List";
    const QString script = "HTTP /ghost_scripts/remote_" + job + "_controller.php";

    QFile::remove(m_log);
    bench.php.pause();
    QSignalSpy done(&bench.deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    bench.startJob(job);
    QTRY_VERIFY_WITH_TIMEOUT(bench.requestSent(), 20000);
    QElapsedTimer waited;
    waited.start();
    if (peer == "stopped")
        bench.php.stop();
    if (peer == "new token") {
        bench.replaceToken();
        bench.ageToken();
        bench.php.resume();
    }
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
    qInfo() << "job" << job << "with the web server" << peer << "ended after" << waited.elapsed() << "ms";
    // The jobs that follow (the list read again) wait by their own bound:
    // only the job under test meets the stopped server.
    RemoteOperation::setAnswerTimeout(0);
    QCOMPARE(done.first().first().toString(), error);
    if (!error.isEmpty())
        QTRY_VERIFY2(bench.answerer.messages.contains(title + "|" + error), qPrintable(bench.answerer.messages.join('\n')));
    if (peer == "resumed") {
        bench.ageToken();
        bench.php.resume();
        if (!report.isEmpty())
            QTRY_VERIFY2_WITH_TIMEOUT(bench.answerer.messages.contains(title + "|" + report), 
                                      qPrintable(bench.answerer.messages.join('\n')), 20000);
        // The controller ran the request it held.
        QTRY_VERIFY_WITH_TIMEOUT(!readLog(m_log).filter(script).isEmpty(), 20000);
    }
    if (peer == "new token") {
        // Refused once, then run with the fresh token (the HTTP client may
        // deliver a request twice when the server closes its connection).
        // The log is the web server's own, written as it runs the request.
        QTRY_VERIFY_WITH_TIMEOUT(readLog(m_log).filter(script).size() >= 2, 20000);
        QVERIFY2(bench.answerer.messages.filter(title + "|").isEmpty(), qPrintable(bench.answerer.messages.join('\n')));
    }
    if (peer != "stopped")
        QTRY_VERIFY2_WITH_TIMEOUT(!bench.deployer.isBusy() && bench.names() == names,
                                  qPrintable("listed: " + bench.names().join(", ") + "\nboxes:\n"
                                             + bench.answerer.messages.join('\n')),
                                  20000);
    // No list was refused on the way.
    QVERIFY2(bench.answerer.messages.filter("Backup List|").size() == (title == "Backup List" && !error.isEmpty()),
             qPrintable(bench.answerer.messages.join('\n')));
}

void TestBackupDialog::refusedListAndCutDownloadAreSaid_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("report");
    QTest::newRow("list refused by the controller")
        << "list" << "Backup List"
        << "^Listing the backups failed: .*403.*";
    QTest::newRow("download cut by closing its progress window")
        << "download" << "Download"
        << "^The download of backup\\(s\\) 'old' is incomplete\\. It was cancelled\\.\n\\d+ file\\(s\\) were "
           "downloaded before it stopped\\.\nThe partial copy is deleted; the local backups were not changed:\n.*/_part_old$";
}

// A list the controller refuses and a download the user cuts short are
// said in a box titled by the job; a cut download leaves no partial copy.
void TestBackupDialog::refusedListAndCutDownloadAreSaid()
{
    QFETCH(QString, what);
    QFETCH(QString, title);
    QFETCH(QString, report);
    const QString local = m_root->filePath("local");
    QDir().mkpath(local);
    GxBackupManagementDialog::saveBackupFolders({local});
    // A download stops on the backup's page, after its other files.
    const QStringList options = what == "download" ? QStringList{"--stop-file", "page.gr", "--stop-at", "retr"}
                                                   : QStringList();
    WebJobBench bench(m_root->filePath("ftp"), m_log, options);
    QVERIFY(bench.ftp.port() && bench.php.port());
    QTRY_COMPARE_WITH_TIMEOUT(bench.remote->topLevelItemCount(), 1, 20000);
    QTRY_VERIFY(!bench.deployer.isBusy());
    QSignalSpy done(&bench.deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    if (what == "list") {
        // The controller refuses the list from now on.
        writeFile(m_app->filePath("grweb/ghost_scripts/remote_list_controller.php"),
                  "<?php http_response_code(403); echo 'forbidden';");
        bench.startJob("list");
    } else {
        bench.remote->topLevelItem(0)->setSelected(true);
        QMetaObject::invokeMethod(&bench.dialog, "downloadBackup");
        // The server stops itself as the page is asked for.
        QTRY_VERIFY2_WITH_TIMEOUT(bench.ftp.isStopped(), qPrintable("the servers' log:\n" + readLog(m_log).join('\n')),
                                  20000);
        QVERIFY2(readLog(m_log).contains("FTP-STOP retr page.gr"), qPrintable(readLog(m_log).join('\n')));
        QVERIFY(QFileInfo(local + "/_part_old").isDir());
        QPointer<QProgressDialog> window = bench.dialog.progressDialog()->dialog();
        QTRY_VERIFY(window && window->isVisible());
        sendCloseRequest(window);
    }
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    const QString error = done.first().first().toString();
    QVERIFY2(QRegularExpression(report, QRegularExpression::DotMatchesEverythingOption).match(error).hasMatch(),
             qPrintable(error));
    QTRY_VERIFY(bench.answerer.messages.contains(title + "|" + error));
    QVERIFY(!QFileInfo::exists(local + "/_part_old"));
    QVERIFY(!QFileInfo::exists(local + "/old"));
}

// The list is cancelled just as its scripts' folder has been read: the job
// ends there, and nothing of it goes to the controller afterwards (no
// request with a token it never sent, refused and never reported).
void TestBackupDialog::cancelledListSendsNothingLater()
{
    WebJobBench bench(m_root->filePath("ftp"), m_log, QStringList(), true);
    QVERIFY(bench.ftp.port() && bench.php.port());
    QTRY_COMPARE_WITH_TIMEOUT(bench.remote->topLevelItemCount(), 1, 20000);
    QTRY_VERIFY(!bench.deployer.isBusy());
    QFile::remove(m_log);
    LogCapture programLog;
    QSignalSpy done(&bench.deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    bench.startJob("list");
    auto* worker = qobject_cast<FtpUploader*>(bench.deployer.currentWorker());
    QVERIFY(worker && worker->session());
    // Cancelled as the folder's listing is handed over, before the job sees it.
    connect(worker->session(), &FtpMkdirSession::dirReady, &bench.deployer,
            [&] { emit bench.dialog.progressDialog()->canceled(); }, Qt::DirectConnection);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
    QVERIFY2(done.first().first().toString().startsWith("The request to list the backups was cancelled before it was "
                                                        "sent to the controller 127.0.0.1"),
             qPrintable(done.first().first().toString()));
    disconnect(worker->session(), &FtpMkdirSession::dirReady, &bench.deployer, nullptr);
    // What was posted for the ended job is handled now, before the next job.
    QCoreApplication::sendPostedEvents();
    // The next list runs alone and ends well; the cancelled one sent nothing.
    bench.startJob("list");
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 20000);
    QCOMPARE(done.last().first().toString(), QString());
    // Each request is told by its token: the next list's is the one on the
    // controller now. The cancelled list's token never went there, and no
    // request carries it or any other (the HTTP client may deliver the next
    // list's request twice).
    const QRegularExpression tokenFile("return '([0-9a-f]+)';");
    const QString nextToken = tokenFile.match(QString::fromUtf8(readFile(bench.tokenPath()))).captured(1);
    QVERIFY2(!nextToken.isEmpty(), readFile(bench.tokenPath()).constData());
    const QStringList log = readLog(m_log);
    const QStringList requests = log.filter("HTTP /ghost_scripts/");
    const QStringList others = QStringList(requests).filter(QRegularExpression(" token=(?!" + nextToken + "$)"));
    if (requests.isEmpty() || !others.isEmpty()) {
        for (const QString& line : log)
            qInfo("controller: %s", qPrintable(line));
        for (const QString& line : programLog.lines())
            qInfo("program: %s", qPrintable(line.left(300)));
    }
    QVERIFY2(!requests.isEmpty() && others.isEmpty(),
             qPrintable("the next list's token " + nextToken + "; the requests:\n" + requests.join('\n')));
    QCOMPARE(bench.remote->topLevelItemCount(), 1);
}

void TestBackupDialog::backupShowsInTheList_data()
{
    QTest::addColumn<QString>("download");
    QTest::newRow("not downloaded") << "No";
    QTest::newRow("downloaded") << "Yes";
    // A local backup of that name is kept (No to replacing it): no download.
    QTest::newRow("download refused over a local copy") << "Yes, local copy kept";
}

// A backup made from the dialog is in its list of the controller's backups
// once the job (and the download the user asks for) is over, without Refresh.
void TestBackupDialog::backupShowsInTheList()
{
    QFETCH(QString, download);
    const QString local = m_root->filePath("local");
    QVERIFY(QDir().mkpath(local));
    const bool localCopy = download.endsWith("local copy kept");
    if (localCopy)
        writeFile(local + "/b2paused/x", "local");
    GxBackupManagementDialog::saveBackupFolders({local});
    WebJobBench bench(m_root->filePath("ftp"), m_log);
    QVERIFY(bench.ftp.port() && bench.php.port());
    bench.answerer.buttonByTitle = {{"Where to Store Backup", "Store to Flash"},
                                    {"Download Backup Confirmation", localCopy ? "Yes" : download},
                                    {"Warning", "No"}};
    QTRY_COMPARE_WITH_TIMEOUT(bench.names(), QStringList{"old"}, 20000);
    QTRY_VERIFY(!bench.deployer.isBusy());
    QSignalSpy done(&bench.deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    bench.startJob("backup");
    // The backup, then the download asked for, then the list read again.
    const int jobs = download == "Yes" ? 3 : 2;
    QTRY_VERIFY2_WITH_TIMEOUT(!bench.answerer.messages.filter("Download Backup Confirmation|").isEmpty(),
                              qPrintable(bench.answerer.messages.join('\n')), 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(done.size() >= jobs && !bench.deployer.isBusy(),
                              qPrintable(bench.answerer.messages.join('\n')), 30000);
    for (const QList<QVariant>& args : std::as_const(done))
        QCOMPARE(args.first().toString(), QString());
    QVERIFY2(bench.names().contains("b2paused"), qPrintable(bench.names().join(", ")));
    QCOMPARE(bench.answerer.messages.filter("Download Backup Confirmation|").size(), 1);
    QCOMPARE(QFileInfo::exists(local + "/b2paused"), download != "No");
    QCOMPARE(QFileInfo::exists(local + "/b2paused/x"), localCopy);
}

QTEST_MAIN(TestBackupDialog)
#include "tst_backup_dialog.moc"
