// Controller-side backup operations against the project's ghost scripts run
// by PHP's web server, and the device configuration values of a list answer.

#include "deploy_test_support.h"
#include "device_conf_data.h"
#include "file_utils.h"
#include "ftp_deployer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

#include <cjson/cJSON.h>

// Each test function gets a fresh application folder, server tree and credential store from
// init(). startPeers() puts an FTP and a web server over the same ftp/public tree, so the scripts
// a job leaves in ghost_scripts are the ones the web server can run. runJob() turns an
// asynchronous job into a plain call that returns its error text.
class TestRemoteBackup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deviceConfData_data();
    void deviceConfData();
    void deviceConfDataRejectsNonObjects();
    void backupListRenameDelete();
    void restoreAsksOnCode1001();
    void retriesWithoutAnswer();
    void failedScriptNamesStepStatusAndMessage();
    void refusesCommaInNames();
    void diagnosisShowsTheReport();

private:
    // The tests keep this as their first local, so the servers outlive the dialog and deployer
    // declared after it. php stays null when startPeers() is told to leave HTTP out.
    struct Peers
    {
        std::unique_ptr<FtpTestServer> ftp;
        std::unique_ptr<PhpTestServer> php;
    };
    Peers startPeers(bool withHttp = true);
    QString runJob(FtpDeployer& deployer, const std::function<bool()>& start, int* successes = nullptr);

    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_root;
    // Both servers are given this one log. It lies inside m_root, so no test sees the requests of
    // an earlier one.
    QString m_log;
};

void TestRemoteBackup::init()
{
    m_app = std::make_unique<TestAppDir>();
    m_root = std::make_unique<QTemporaryDir>();
    m_log = m_root->filePath("requests.log");
    setCredentialStore(std::make_unique<MemoryCredentialStore>());
    // The scripts are copied, so a test may overwrite one, as
    // failedScriptNamesStepStatusAndMessage() does, without changing the source tree.
    QVERIFY(copyPath(QStringLiteral(ZEL_SOURCE_DIR "/app/grweb"), m_app->path()));
    // These two files stand for the device's data: a page that belongs in a backup and a history
    // database that goes in only on request.
    writeFile(m_root->filePath("ftp/public/sdcard/zel/app/grdata/page.gr"), "page");
    writeFile(m_root->filePath("ftp/public/sdcard/zel/app/history.db"), "db");
}

void TestRemoteBackup::cleanup()
{
    // The servers and the deployer are locals of the test function and are gone by now, so nothing
    // still works in the folders removed here.
    setCredentialStore(nullptr);
    m_root.reset();
    m_app.reset();
}

void TestRemoteBackup::deviceConfData_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("sdcard");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("backupPath");
    QTest::newRow("sd card") << QByteArray(R"({"sdcard_exists":true,"sdcard_backup_ftp_path":"/sd/bk","platform_name":"KX"})")
                             << true << "KX" << "/sd/bk";
    // Without a card the path must come back empty, even though the answer holds one.
    QTest::newRow("no sd card") << QByteArray(R"({"sdcard_exists":false,"sdcard_backup_ftp_path":"/sd/bk"})") << false
                                << "" << "";
    // Loosely typed answers are accepted: the number 1 counts as true, and the number 5 becomes
    // the text "5".
    QTest::newRow("number one") << QByteArray(R"({"sdcard_exists":1,"platform_name":5})") << true << "5" << "";
    QTest::newRow("text true") << QByteArray(R"({"sdcard_exists":"true","sdcard_backup_ftp_path":"/é"})") << true << ""
                               << "/é";
    QTest::newRow("text false") << QByteArray(R"({"sdcard_exists":"false"})") << false << "" << "";
    // The text "0" is false although it is not empty, and the array beside it must not make the
    // parse fail.
    QTest::newRow("text zero") << QByteArray(R"({"sdcard_exists":"0","skip":[1,2]})") << false << "" << "";
}

void TestRemoteBackup::deviceConfData()
{
    QFETCH(QByteArray, json);
    cJSON* node = cJSON_Parse(json.constData());
    DeviceConfData data;
    QString error;
    QVERIFY(data.parseData(node, &error));
    // The tree is freed before the values are read, so DeviceConfData has to hold its own copies
    // and no pointers into the nodes.
    cJSON_Delete(node);
    QTEST(data.hasSdcard(), "sdcard");
    QTEST(data.platformName(), "platform");
    QTEST(data.sdcardBackupFtpPath(), "backupPath");
}

void TestRemoteBackup::deviceConfDataRejectsNonObjects()
{
    DeviceConfData data;
    QString error;
    LogCapture log;
    cJSON* object = cJSON_Parse(R"({"platform_name":"KX","list":[1]})");
    QVERIFY(data.parseData(object, &error));
    // The array member costs one warning and is skipped; the text beside it is still read.
    QCOMPARE(log.count(Logging::WarnLevel, "unsupported json data type:"), 1);
    QCOMPARE(data.platformName(), QString("KX"));
    cJSON* array = cJSON_Parse("[1,2]");
    // The same object is used again on purpose: a refused node must also drop the "KX" left by the
    // parse before, which the empty values() below proves.
    QVERIFY(!data.parseData(array, &error));
    QCOMPARE(error, QString("deviceData node is not an object"));
    QVERIFY(data.values().isEmpty());
    cJSON_Delete(object);
    cJSON_Delete(array);
}

TestRemoteBackup::Peers TestRemoteBackup::startPeers(bool withHttp)
{
    Peers peers;
    peers.ftp = std::make_unique<FtpTestServer>(m_root->filePath("ftp"), m_log);
    // Without the web server the host entry still gets a port, one that was free a moment ago, so
    // a request is refused at once and does not hang.
    quint16 httpPort = freeLoopbackPort();
    if (withHttp) {
        peers.php = std::make_unique<PhpTestServer>(m_root->filePath("ftp/public"), m_log);
        httpPort = peers.php->port();
    }
    // Jobs are handed only kHostPath, so the entry with both ports has to be written before the
    // first of them starts.
    writeHostEntry(peers.ftp->port(), httpPort);
    return peers;
}

// Returns the text of the job's end signal, empty when it went well. The markers in angle brackets
// keep a job that never started or never ended apart from one that failed. `successes` is written
// only when the job ends, and counts this run alone.
QString TestRemoteBackup::runJob(FtpDeployer& deployer, const std::function<bool()>& start, int* successes)
{
    // Both spies must exist before start(), or signals sent early would be lost.
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    QSignalSpy succeeded(&deployer, &FtpWorkBase::ftpWorkSucceeded);
    if (!start())
        return QStringLiteral("<refused>");
    // wait() counts only signals that arrive after it is called, so a job that ended inside
    // start() would come back as a timeout.
    if (!done.wait(20000))
        return QStringLiteral("<timeout>");
    if (successes)
        *successes = succeeded.size();
    return done.first().first().toString();
}

// The steps build on each other: b1 is created, listed, spared by a stranger's request, renamed to
// b2 and then deleted. Changing the order breaks the later checks.
void TestRemoteBackup::backupListRenameDelete()
{
    Peers peers = startPeers();
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    // This spy sees every job of the test. The count of 1 after the listing therefore also shows
    // that the two backup jobs before it sent no reply.
    QSignalSpy reply(&deployer, &FtpDeployer::webReply);
    int successes = 0;

    // A name the controller refuses: the body is the refusal, shown as text.
    QCOMPARE(runJob(deployer, [&] { return deployer.remoteBackup("a b", kHostPath, false, false); }),
             QString("Invalid backup name"));
    // The message box may appear after the job has signalled its end, so the check polls for it.
    QTRY_COMPARE(answerer.messages.size(), 1);
    QCOMPARE(answerer.messages.first(), QString("Remote Backup Failed|Error: Invalid backup name"));
    QVERIFY(readLog(m_log).contains(
        "HTTP /ghost_scripts/remote_backup_controller.php?name=a%20b&type=flash&backupHistoryDB=0&zelPath=sdcard%2Fzel"));
    // A backup job brings the list and restore scripts along, but not db.php, which is found after
    // the restores in restoreAsksOnCode1001().
    QVERIFY(QFile::exists(m_root->filePath("ftp/public/ghost_scripts/remote_list_controller.php")));
    QVERIFY(QFile::exists(m_root->filePath("ftp/public/ghost_scripts/backup_restore.php")));
    QVERIFY(!QFile::exists(m_root->filePath("ftp/public/ghost_scripts/db.php")));

    // A file of an upload cut short is no part of a backup.
    writeFile(m_root->filePath("ftp/public/sdcard/zel/app/grdata/_uploading_page.gr"), "pa");
    QCOMPARE(runJob(deployer, [&] { return deployer.remoteBackup("b1", kHostPath, false, false); }, &successes), QString());
    QCOMPARE(successes, 1);
    const QString flash = m_root->filePath("ftp/public/sdcard/zel-backups");
    // The first "app" is the backup's own folder and the second is the device's:
    // zel/app/grdata/page.gr ends up as b1/app/app/grdata/page.gr.
    QVERIFY(QFile::exists(flash + "/b1/app/app/grdata/page.gr"));
    QVERIFY(!QFile::exists(flash + "/b1/app/app/history.db"));
    QVERIFY(!QFile::exists(flash + "/b1/app/app/grdata/_uploading_page.gr"));

    QCOMPARE(runJob(deployer, [&] { return deployer.remoteListBackup(kHostPath); }), QString());
    QCOMPARE(reply.size(), 1);
    const QByteArray json = reply.first().first().toByteArray();
    QVERIFY2(json.contains("\"name\":\"b1\",\"type\":\"flash\""), json.constData());
    // The path is seen from the FTP root, one level above the web root, so it begins with /public.
    QVERIFY(json.contains("\"sdcard_backup_ftp_path\":\"/public/sdcard/backups\""));

    // Callers without the job's token are refused by the scripts.
    QNetworkAccessManager manager;
    // The request names a backup that does exist, so a 403 cannot be mistaken for a missing one.
    QNetworkReply* stranger = manager.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/ghost_scripts/remote_delete_controller.php?backups=b1&backupStorageTypes=flash")
                 .arg(peers.php->port()))));
    // Creating the spy after get() is early enough, because the reply finishes only once the event
    // loop runs.
    QSignalSpy strangerDone(stranger, &QNetworkReply::finished);
    QVERIFY(strangerDone.wait(10000));
    QCOMPARE(stranger->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);
    QCOMPARE(stranger->readAll(), QByteArray("forbidden"));
    delete stranger;
    // The refusal must come before any deleting, so b1 is still whole.
    QVERIFY(QFile::exists(flash + "/b1/backup.json"));
    QVERIFY(!readFile(m_root->filePath("ftp/public/ghost_scripts/token.php")).isEmpty());

    QCOMPARE(runJob(deployer, [&] { return deployer.renameRemoteBackup("b1", "b2", kHostPath, "flash"); }), QString());
    QVERIFY(QFile::exists(flash + "/b2/backup.json"));

    QCOMPARE(runJob(deployer, [&] { return deployer.deleteRemoteBackup({"x", "y"}, kHostPath, {"sdcard", "flash"}); }),
             QString("Backup not found: x"));
    // Names and storage types travel as two parallel lists joined by commas: x goes with sdcard
    // and y with flash. The comma itself is encoded as %2C.
    QVERIFY(readLog(m_log).contains(
        "HTTP /ghost_scripts/remote_delete_controller.php?backups=x%2Cy&backupStorageTypes=sdcard%2Cflash"));
    QCOMPARE(runJob(deployer, [&] { return deployer.deleteRemoteBackup({"b2"}, kHostPath, {"flash"}); }), QString());
    QVERIFY(!QFile::exists(flash + "/b2"));
    // Six jobs ran on this deployer, and only one login was asked for.
    QCOMPARE(answerer.logins, 1);
}

void TestRemoteBackup::restoreAsksOnCode1001()
{
    Peers peers = startPeers();
    // A backup made under an older account-settings format.
    const QString backup = m_root->filePath("ftp/public/sdcard/zel-backups/old");
    writeFile(backup + "/app/app/grdata/page.gr", "restored page");
    // This policy number makes the controller ask before it restores, which leads to the question
    // answered below.
    writeFile(backup + "/backup.json", "{\"ts\": 1700000000, \"policy\": 1}");
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy restored(&deployer, &FtpDeployer::remoteRestoreDone);

    answerer.messageButton = "No";
    // Declining ends the job with the controller's reason as its error text, so the caller does
    // not take it for a finished restore.
    QCOMPARE(runJob(deployer, [&] { return deployer.remoteRestore("old", kHostPath, true, "flash"); }),
             QString("account settings will be reset to defaults"));
    QCOMPARE(answerer.messages.size(), 1);
    QVERIFY(answerer.messages.first().startsWith("Confirm restore|Due to security policy updates"));
    // The clearing request reached the controller and dropped the pending
    // restore. The HTTP client may deliver a request twice when the server
    // closes the connection at once; the scripts do the same thing again.
    QTRY_VERIFY_WITH_TIMEOUT(!readLog(m_log).filter("clear=1").isEmpty()
                                 && !QFile::exists(m_root->filePath("ftp/public/sdcard/.restore_pending")),
                             15000);
    QCOMPARE(restored.size(), 0);
    // Nothing was restored: the page still has the content that init() wrote.
    QCOMPARE(readFile(m_root->filePath("ftp/public/sdcard/zel/app/grdata/page.gr")), QByteArray("page"));

    answerer.messageButton = "Yes";
    int successes = 0;
    QCOMPARE(runJob(deployer, [&] { return deployer.remoteRestore("old", kHostPath, false, "flash"); }, &successes),
             QString());
    QCOMPARE(successes, 1);
    QCOMPARE(restored.size(), 1);
    const QStringList restoreRequests = readLog(m_log).filter("remote_restore_controller");
    // After the "Yes" the request goes out again with confirm=1. Only the last request is
    // compared, because earlier ones from both runs are in the same log.
    QCOMPARE(restoreRequests.last(),
             QString("HTTP /ghost_scripts/remote_restore_controller.php?name=old&zelPath=sdcard%2Fzel&withHistoryDB=0"
                     "&type=flash&confirm=1&clear=0"));
    // The files may be put back after the job has reported success, so the page is polled.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(m_root->filePath("ftp/public/sdcard/zel/app/grdata/page.gr")),
                              QByteArray("restored page"), 10000);
    QVERIFY(QFile::exists(m_root->filePath("ftp/public/ghost_scripts/db.php")));
}

void TestRemoteBackup::retriesWithoutAnswer()
{
    Peers peers = startPeers(false);
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    LogCapture log;
    const QString error = runJob(deployer, [&] { return deployer.remoteBackup("b1", kHostPath, false, true); });
    QCOMPARE(error, QString("Backup 'b1' failed: Connection refused"));
    // Three retries follow the first attempt, the last one numbered 3, and then a single line
    // gives up.
    QCOMPARE(log.count(Logging::WarnLevel, "retry("), 3);
    QCOMPARE(log.count(Logging::WarnLevel, "retry( 3 )..."), 1);
    QCOMPARE(log.count(Logging::ErrorLevel, " give up."), 1);
    // No message box appears here, unlike when the controller itself refuses a name.
    QCOMPARE(answerer.messages.size(), 0);
}

// A script that fails on the server: the step, the HTTP status and what the
// server said reach the job's error text, not the network layer's number.
void TestRemoteBackup::failedScriptNamesStepStatusAndMessage()
{
    Peers peers = startPeers();
    // This replaces the script in the application folder, where jobs take their scripts from, so
    // it has to happen before the first job.
    writeFile(m_app->filePath("grweb/public/app/config.php"),
              "<?php http_response_code(500); echo '<b>Fatal error</b>: Undefined constant'; exit;\n");
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    // The text is built from the step, the status and the body with its tags removed: "<b>Fatal
    // error</b>: ..." becomes "Fatal error: ...".
    QCOMPARE(runJob(deployer, [&] { return deployer.remoteListBackup(kHostPath); }),
             QString("Listing the backups failed: HTTP 500 Internal Server Error: Fatal error: Undefined constant"));
    QCOMPARE(runJob(deployer, [&] { return deployer.renameRemoteBackup("b1", "b2", kHostPath, "flash"); }),
             QString("Renaming backup 'b1' to 'b2' failed: HTTP 500 Internal Server Error: Fatal error: Undefined constant"));
}

void TestRemoteBackup::refusesCommaInNames()
{
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    QSignalSpy started(&deployer, &FtpWorkBase::ftpWorkStarted);
    // Names are sent joined by commas, so "a,b" would reach the script as two backups, a and b.
    // The job is refused before it starts, which is why no servers are needed here.
    QVERIFY(!deployer.deleteRemoteBackup({"a,b"}, kHostPath, {"flash"}));
    QCOMPARE(started.size(), 0);
}

void TestRemoteBackup::diagnosisShowsTheReport()
{
    Peers peers = startPeers();
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    int successes = 0;
    QCOMPARE(runJob(deployer, [&] { return deployer.diagnose(kHostPath); }, &successes), QString());
    QCOMPARE(successes, 1);
    QTRY_COMPARE(answerer.messages.size(), 1);
    QVERIFY2(answerer.messages.first().startsWith("Diagnose Result|platform: zel-simvex"), qPrintable(answerer.messages.first()));
    QVERIFY(QFile::exists(m_root->filePath("ftp/public/ghost_scripts/diagnose.php")));
    // Each kind of job brings its own set of scripts, so a diagnosis leaves the restore script
    // out.
    QVERIFY(!QFile::exists(m_root->filePath("ftp/public/ghost_scripts/backup_restore.php")));
    QVERIFY(readLog(m_log).contains("HTTP /ghost_scripts/diagnose.php"));

    // A failed request ends the job with its text and no success.
    peers.php.reset();
    // `successes` still holds 1 from the first run, so the 0 checked below shows that the failed
    // run really overwrote it.
    QString error = runJob(deployer, [&] { return deployer.diagnose(kHostPath); }, &successes);
    QCOMPARE(error, QString("Running the diagnosis scripts failed: Connection refused"));
    QCOMPARE(successes, 0);
}

QTEST_MAIN(TestRemoteBackup)
#include "tst_remote_backup.moc"
