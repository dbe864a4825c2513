// Graphics deployment end to end: the project's controller scripts run by
// PHP's web server over the folder that a real FTP server fills.

#include "controller_request.h"
#include "deploy_test_support.h"
#include "file_utils.h"
#include "ftp_deployer.h"
#include "ftp_mkdir_session.h"
#include "ftp_uploader.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
const QByteArray kPage = "<grDoc><canvas x=\"0\" y=\"0\" width=\"800\" height=\"600\"/></grDoc>";

int sentCount(const QString& log)
{
    return int(readLog(log).filter("FTP STOR").size());
}
} // namespace

class TestGxDeployment : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deviceCheckVerdicts_data();
    void deviceCheckVerdicts();
    void fullThenChangedDeployment();
    void unreadablePageFailsTheDeployment();
    void damagedPageIsNeverDeployed();
    void ftpFailuresSayWhatWasSent_data();
    void ftpFailuresSayWhatWasSent();
    void failedDeviceCheckStopsUploads();
    void cancelMidUploadLeavesWholeFiles_data();
    void cancelMidUploadLeavesWholeFiles();
    void serverStoppedAtEachPhase_data();
    void serverStoppedAtEachPhase();
    void refusedRenameLeavesNoStagingFile();
    void leftoverOfAnEarlierRun_data();
    void leftoverOfAnEarlierRun();
    void httpsCertificateAcceptedPerHost();
    void deployerGoneWhilePlanning();
    void cancelledJobsSayWhatTheyWere_data();
    void cancelledJobsSayWhatTheyWere();
    void filesNotSentOfEveryFolder_data();
    void filesNotSentOfEveryFolder();
    void uploadUnansweredMayBeInPlace();

private:
    void deployAndWait(FtpDeployer& deployer, bool full, QString* error = nullptr);
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_log;
};

void TestGxDeployment::init()
{
    m_app = std::make_unique<TestAppDir>();
    m_root = std::make_unique<QTemporaryDir>();
    m_log = m_root->filePath("requests.log");
    setCredentialStore(std::make_unique<MemoryCredentialStore>());
    QVERIFY(copyPath(QStringLiteral(ZEL_SOURCE_DIR "/app/grweb"), m_app->path()));
    QDir().mkpath(m_root->filePath("ftp/public/sdcard"));
}

void TestGxDeployment::cleanup()
{
    setImageFilesOf(nullptr);
    setCertificatePrompt(nullptr);
    setCredentialStore(nullptr);
    m_root.reset();
    m_app.reset();
}

void TestGxDeployment::deviceCheckVerdicts_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<qint64>("required");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("equal space") << "{\"disk\": 1000, \"sdcardExistence\": true}" << qint64(1000)
                                 << "Free space(1000) is not enough, at least 1000 required";
    QTest::newRow("enough") << "{\"disk\": 1000, \"sdcardExistence\": true}" << qint64(999) << "";
    QTest::newRow("no sd card") << "{\"disk\":5000,\"sdcardExistence\":false}" << qint64(1)
                                << "Can not find SDCard on device! response: {\"disk\":5000,\"sdcardExistence\":false}";
    QTest::newRow("capital D") << "{\"Disk\": 1000}" << qint64(1)
                               << "Can not get device's free space! response: {\"Disk\": 1000}";
    QTest::newRow("no sd key") << "{\"disk\": 10}" << qint64(1) << "Can not get SDCard's state! response: {\"disk\": 10}";
}

void TestGxDeployment::deviceCheckVerdicts()
{
    QFETCH(QString, body);
    QFETCH(qint64, required);
    QTEST(DeviceChecker::judge(body, required), "verdict");
}

void TestGxDeployment::deployAndWait(FtpDeployer& deployer, bool full, QString* error)
{
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    QVERIFY(deployer.deploy(kHostPath, full));
    QVERIFY(done.wait(20000));
    if (error)
        *error = done.first().first().toString();
}

void TestGxDeployment::fullThenChangedDeployment()
{
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    QVERIFY(ftp.port() && php.port());
    writeHostEntry(ftp.port(), php.port());

    const QString pages = graphicsDir(kHostPath).absolutePath();
    writeFile(pages + "/page1.gr", kPage);
    writeFile(pages + "/coffee/x.gr", "ignored");
    const QString usedImage = m_app->filePath("graphics/assets/img/used.png");
    writeFile(usedImage, "png");
    writeFile(m_app->filePath("graphics/assets/img/unused.png"), "unused");
    writeFile(m_app->filePath("grweb/patches/fix.php"), "<?php");
    writeFile(m_app->filePath("grweb/public/test_env/t.js"), "ignored");
    setImageFilesOf([usedImage](const QString& page) {
        return page.endsWith("page1.gr") ? QStringList{usedImage} : QStringList();
    });
    // Remote leftovers of an earlier deployment.
    writeFile(m_root->filePath("ftp/public/sdcard/zel/old.php"), "old");
    writeFile(m_root->filePath("ftp/public/sdcard/zel/old.js"), "old");
    writeFile(m_root->filePath("ftp/public/sdcard/zel/app/config/keep.php"), "keep");
    writeFile(m_root->filePath("ftp/public/sdcard/zel/app/grdata/gone.gr"), "gone");

    // The deployment time has whole seconds: files written in the same
    // second as a deployment count as changed after it.
    QTest::qWait(1100);
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QString error;
    deployAndWait(deployer, true, &error);
    QCOMPARE(error, QString());

    const QString zel = m_root->filePath("ftp/public/sdcard/zel");
    QVERIFY(QFile::exists(zel + "/scripts/os_info.php"));
    QVERIFY(QFile::exists(zel + "/app/grdata/page1.gr"));
    QVERIFY(!QFile::exists(zel + "/app/grdata/coffee/x.gr"));
    QVERIFY(QFile::exists(zel + "/app/graphics/assets/img/used.png"));
    QVERIFY(!QFile::exists(zel + "/app/graphics/assets/img/unused.png"));
    QVERIFY(!QFile::exists(zel + "/test_env/t.js"));
    QVERIFY(QFile::exists(m_root->filePath("ftp/public/sdcard/README.txt")));
    // Clean-up renames on a full deployment.
    QVERIFY(QFile::exists(zel + "/_outdated_old.php"));
    QVERIFY(QFile::exists(zel + "/old.js"));
    QVERIFY(QFile::exists(zel + "/app/config/keep.php"));
    QVERIFY(QFile::exists(zel + "/app/grdata/_outdated_gone.gr"));
    QVERIFY(QFile::exists(zel + "/patches/fix.php"));
    QVERIFY(QFile::exists(zel + "/deployed.json"));

    // Order: the scripts, then the device check, then the rest, then the
    // post-deployment call.
    const QStringList log = readLog(m_log);
    const int check = log.indexOf("HTTP /sdcard/zel/scripts/os_info.php?force_update=t");
    QVERIFY(check > 0);
    int lastScriptStor = -1;
    int firstOtherStor = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (!log.at(i).startsWith("FTP STOR"))
            continue;
        if (log.at(i).contains("os_info.php") || log.at(i).contains("deployment.php"))
            lastScriptStor = i;
        else if (firstOtherStor < 0)
            firstOtherStor = i;
    }
    QVERIFY(lastScriptStor < check);
    QVERIFY(check < firstOtherStor);
    QCOMPARE(log.last(), QString("HTTP /sdcard/zel/scripts/deployment.php"));
    QVERIFY(!log.join('\n').contains("secret"));
    const QDateTime deployed = FtpWorkBase::lastDeployed(kHostPath);
    QVERIFY(deployed.isValid());

    // A changed deployment sends only the page modified since.
    QFile(m_log).remove();
    QFile page(pages + "/page1.gr");
    page.open(QIODevice::ReadWrite);
    page.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    page.close();
    deployAndWait(deployer, false, &error);
    QCOMPARE(error, QString());
    const QStringList second = readLog(m_log);
    // Under a staging name, renamed over the controller's copy once whole.
    const QString grdata = "/public/sdcard/zel/app/grdata/";
    QCOMPARE(second.filter(QRegularExpression("^FTP (STOR|RNFR|RNTO) ")),
             (QStringList{"FTP STOR _uploading_page1.gr", "FTP RNFR " + grdata + "_uploading_page1.gr",
                          "FTP RNTO " + grdata + "page1.gr"}));
    QVERIFY(second.contains("HTTP /sdcard/zel/scripts/os_info.php?force_update=f"));
    QVERIFY(second.filter("FTP MKD").isEmpty());
    QCOMPARE(answerer.logins, 1);
}

// A page that cannot be read when its turn comes is not sent: the job fails
// and names it, and the deployment time stays unrecorded.
void TestGxDeployment::unreadablePageFailsTheDeployment()
{
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    QVERIFY(ftp.port() && php.port());
    writeHostEntry(ftp.port(), php.port());
    const QString pages = graphicsDir(kHostPath).absolutePath();
    writeFile(pages + "/page1.gr", kPage);
    writeFile(pages + "/page2.gr", kPage);
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    QSignalSpy succeeded(&deployer, &FtpWorkBase::ftpWorkSucceeded);
    // The payload is planned (in the background); the file goes before it is read.
    bool removed = false;
    connect(&deployer, &FtpWorkBase::maxProgressStepsCalculated, &deployer,
            [&] { removed = QFile::remove(pages + "/page2.gr"); });
    QVERIFY(deployer.deploy(kHostPath, true));
    QVERIFY(done.wait(20000));
    QVERIFY(removed);
    const QString error = done.first().first().toString();
    QCOMPARE(error, "The deployment is incomplete: these files could not be read and were not sent; the controller "
                    "keeps its own copies of them:\n" + pages + "/page2.gr\n" + QString::number(sentCount(m_log))
                    + " other file(s) were sent.");
    QCOMPARE(succeeded.size(), 0);
    QVERIFY(FtpWorkBase::lastDeployed(kHostPath).isNull());
    QVERIFY(QFile::exists(m_root->filePath("ftp/public/sdcard/zel/app/grdata/page1.gr")));
}

// A page that is no page (cut short) is left out of every deployment and
// named: the controller keeps its good copy, the deployment says it is
// incomplete and its time is not recorded. A changed deployment that has
// nothing but the damaged page to send says so too.
void TestGxDeployment::damagedPageIsNeverDeployed()
{
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    QVERIFY(ftp.port() && php.port());
    writeHostEntry(ftp.port(), php.port());
    const QString pages = graphicsDir(kHostPath).absolutePath();
    writeFile(pages + "/good.gr", kPage);
    writeFile(pages + "/sub/cut.gr", kPage.left(30));
    const QString remoteCut = m_root->filePath("ftp/public/sdcard/zel/app/grdata/sub/cut.gr");
    writeFile(remoteCut, kPage);
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy succeeded(&deployer, &FtpWorkBase::ftpWorkSucceeded);
    QString error;
    deployAndWait(deployer, true, &error);
    const QString named = "these files could not be read and were not sent; the controller keeps its own copies of "
                          "them:\n" + pages + "/sub/cut.gr\n";
    QVERIFY2(error.startsWith("The deployment is incomplete: " + named), qPrintable(error));
    QVERIFY2(error.contains(QString::number(sentCount(m_log)) + " other file(s) were sent."), qPrintable(error));
    QCOMPARE(readFile(remoteCut), kPage);
    QVERIFY(QFile::exists(m_root->filePath("ftp/public/sdcard/zel/app/grdata/good.gr")));
    QCOMPARE(succeeded.size(), 0);
    QVERIFY(FtpWorkBase::lastDeployed(kHostPath).isNull());

    // A changed deployment after a recorded one, with only the damaged page
    // changed: nothing is sent, and that is not taken for success.
    setHostSetting(kHostPath, QStringLiteral("Graphics/lastDeployed"),
                   QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    QFile cut(pages + "/sub/cut.gr");
    QVERIFY(cut.open(QIODevice::ReadWrite));
    cut.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    cut.close();
    QFile(m_log).remove();
    deployAndWait(deployer, false, &error);
    QVERIFY2(error.startsWith("The deployment is incomplete: " + named + "0 other file(s) were sent."),
             qPrintable(error));
    QCOMPARE(sentCount(m_log), 0);
    QCOMPARE(readFile(remoteCut), kPage);
}

void TestGxDeployment::ftpFailuresSayWhatWasSent_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("cause");
    QTest::newRow("folder refused") << "refuse" << " failed: the server refused it (server reply: 550 ";
    QTest::newRow("server stopped") << "stop" << " failed: ";
    QTest::newRow("server paused") << "pause" << " failed: the FTP server stopped answering (no answer or data "
                                                 "within 2 second(s))";
    QTest::newRow("cancelled") << "cancel" << "It was cancelled.";
}

// A deployment that stops part way (the server refuses a folder, goes off,
// stops answering, or the user cancels while it waits) says that it is
// incomplete, which step on which file failed and why, and what it sent.
void TestGxDeployment::ftpFailuresSayWhatWasSent()
{
    QFETCH(QString, what);
    QFETCH(QString, cause);
    const QString grdata = "public/sdcard/zel/app/grdata";
    QDir().mkpath(m_root->filePath("ftp/" + grdata));
    FtpTestServer ftp(m_root->filePath("ftp"), m_log, "secret", QString(), what == "refuse" ? grdata : QString());
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    QVERIFY(ftp.port() && php.port());
    writeHostEntry(ftp.port(), php.port());
    writeFile(graphicsDir(kHostPath).absoluteFilePath("page1.gr"), kPage);
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    deployer.ftp()->setTimeouts(5000, 2, 2);
    DialogAnswerer answerer;
    QSignalSpy succeeded(&deployer, &FtpWorkBase::ftpWorkSucceeded);
    const int sentBefore = 3;
    connect(&deployer, &FtpWorkBase::progressStepDone, &deployer, [&](int done) {
        if (done != sentBefore || what == "refuse")
            return;
        if (what == "stop")
            ftp.stop();
        else
            ftp.pause();
        if (what == "cancel")
            QMetaObject::invokeMethod(&deployer, qOverload<>(&FtpWorkBase::abort), Qt::QueuedConnection);
    });
    QString error;
    deployAndWait(deployer, true, &error);
    QCOMPARE(succeeded.size(), 0);
    QVERIFY(FtpWorkBase::lastDeployed(kHostPath).isNull());
    QVERIFY2(error.startsWith("The deployment is incomplete. "), qPrintable(error));
    QVERIFY2(error.contains(cause), qPrintable(error));
    // The step and its file are named; a normal server reply is not quoted.
    if (what == "refuse")
        QVERIFY2(error.contains("Uploading /" + grdata + "/page1.gr failed"), qPrintable(error));
    else if (what != "cancel")
        // The step the server's end met depends on how far the deployment
        // had gone: an upload under sdcard/zel or the listing of a folder.
        QVERIFY2(QRegularExpression("\\. [A-Z][a-z]+ .*sdcard.* failed: ").match(error).hasMatch(),
                 qPrintable(error));
    QVERIFY2(!error.contains("229 ") && !error.contains("errno"), qPrintable(error));
    const QStringList lines = error.split('\n');
    const int count = what == "refuse" ? int(readLog(m_log).filter("FTP STOR").size()) - 1 : sentBefore;
    const int sentAt = int(lines.indexOf(QString("%1 file(s) were sent before it stopped:").arg(count)));
    QVERIFY2(sentAt > 0, qPrintable(error));
    // The files sent, then those not sent, each named (ten of them).
    const int notSentAt = int(lines.indexOf(QRegularExpression("^\\d+ file\\(s\\) were not sent:$")));
    QVERIFY2(notSentAt > sentAt && !lines.at(notSentAt).startsWith("0 "), qPrintable(error));
    QVERIFY2(lines.mid(sentAt + 1, notSentAt - sentAt - 1).filter(QRegularExpression("^/public/sdcard/.+")).size()
                 == qMin(count, 10),
             qPrintable(error));
    const int notSent = lines.at(notSentAt).split(' ').first().toInt();
    QVERIFY2(lines.mid(notSentAt + 1, 10).filter(QRegularExpression("^/public/sdcard/.+")).size() == qMin(notSent, 10),
             qPrintable(error));

}

void TestGxDeployment::cancelMidUploadLeavesWholeFiles_data()
{
    QTest::addColumn<bool>("full");
    // A full deployment of files unchanged since the last one, and a changed
    // deployment of files changed since.
    QTest::newRow("full deployment") << true;
    QTest::newRow("changed deployment") << false;
}

// The server stops in the middle of an upload and the user cancels; when the
// server goes on, every file on the controller is its old or its new copy,
// never an empty or cut one, the file cut short under its staging name is
// deleted, the files being uploaded do not show in the controller's
// listings, and the next changed deployment sends what the cancelled one did
// not put in place.
void TestGxDeployment::cancelMidUploadLeavesWholeFiles()
{
    QFETCH(bool, full);
    const QString grdata = m_root->filePath("ftp/public/sdcard/zel/app/grdata");
    const QString pages = graphicsDir(kHostPath).absolutePath();
    const QByteArray newPage = kPage + "<!-- new -->";
    const QByteArray newBig(24 * 1024 * 1024, 'n');
    const QStringList names{"textpage.gr", "big.dat", "page3.gr"};
    const QHash<QString, QByteArray> oldCopies{
        {"textpage.gr", kPage}, {"big.dat", "old big"}, {"page3.gr", kPage + "<!-- old -->"}};
    for (const QString& name : names) {
        writeFile(pages + "/" + name, name == "big.dat" ? newBig : newPage);
        writeFile(grdata + "/" + name, oldCopies.value(name));
    }
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    QVERIFY(ftp.port() && php.port());
    writeHostEntry(ftp.port(), php.port());
    // "Nothing changed since the last deployment" or "all changed since".
    setHostSetting(kHostPath, QStringLiteral("Graphics/lastDeployed"),
                   QDateTime::currentDateTime().addSecs(full ? 3600 : -3600).toString(Qt::ISODateWithMs));
    const QDateTime lastDeployed = FtpWorkBase::lastDeployed(kHostPath);
    QVERIFY(lastDeployed.isValid());
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy planned(&deployer, &FtpWorkBase::maxProgressStepsCalculated);
    bool paused = false;
    connect(deployer.ftp(), &FtpClient::dataTransferProgress, &deployer, [&](qint64 done, qint64 total) {
        if (paused || total != newBig.size() || done <= 0 || done >= total)
            return;
        ftp.pause();
        paused = true;
        QMetaObject::invokeMethod(&deployer, qOverload<>(&FtpWorkBase::abort), Qt::QueuedConnection);
    });
    QString error;
    deployAndWait(deployer, full, &error);
    QVERIFY(paused);
    const int placed = int(readLog(m_log).filter("FTP RNTO ").size());
    // The file cut short is named with what was sent of it.
    const QRegularExpression leftover(
        "^The deployment is incomplete\\. It was cancelled\\.\\n1 file\\(s\\) cut short may be left on the controller "
        "under a staging name, which the controller does not use; each is deleted as soon as the FTP server "
        "answers:\\n/public/sdcard/zel/app/grdata/_uploading_big\\.dat \\(\\d+ bytes sent to the network\\)\\nThe next Deploy sends the "
        "files that were not sent\\.\\n" + QString::number(placed) + " file\\(s\\) were sent before it stopped");
    QVERIFY2(leftover.match(error).hasMatch(), qPrintable(error));
    QCOMPARE(FtpWorkBase::lastDeployed(kHostPath), lastDeployed);

    // The server goes on and ends the upload it had begun.
    QSignalSpy deletedLater(&deployer, &FtpDeployer::leftoverDeletedAfterJob);
    ftp.resume();
    QTRY_VERIFY_WITH_TIMEOUT(!readLog(m_log).filter(QRegularExpression("^FTP-END \\w+ _uploading_big.dat$")).isEmpty(),
                             20000);
    QCOMPARE(readFile(grdata + "/big.dat"), oldCopies.value("big.dat"));
    for (const QString& name : names) {
        const QByteArray remote = readFile(grdata + "/" + name);
        QVERIFY2(remote == oldCopies.value(name) || remote == readFile(pages + "/" + name), qPrintable(name));
    }
    // Once the server answers, the file cut short is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(readLog(m_log).contains("FTP DELE /public/sdcard/zel/app/grdata/_uploading_big.dat"),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(deployer.ftp()->leftovers().isEmpty(), 20000);
    QVERIFY(!QFile::exists(grdata + "/_uploading_big.dat"));
    // Said as it happens, the job being over.
    QCOMPARE(deletedLater.size(), 1);
    QCOMPARE(deletedLater.first().first().toString(), QString("/public/sdcard/zel/app/grdata/_uploading_big.dat"));
    FtpMkdirSession listing;
    QSignalSpy listed(&listing, &FtpMkdirSession::dirReady);
    listing.prepare(deployer.ftp(), "/public/sdcard/zel/app/grdata");
    QVERIFY(listed.wait(10000));
    const EntryChildrenInfo children = listed.first().at(1).value<EntryChildrenInfo>();
    QVERIFY(children.contains("big.dat"));
    for (auto it = children.cbegin(); it != children.cend(); ++it)
        QVERIFY2(!it.key().startsWith("_uploading_"), qPrintable(it.key()));

    // The next changed deployment sends the rest: with nothing changed since
    // the last deployment, exactly what was not put in place. Its report
    // says that the file cut short is gone.
    QFile(m_log).remove();
    QSignalSpy deployed(&deployer, &FtpDeployer::graphicsDeployed);
    deployAndWait(deployer, false, &error);
    QCOMPARE(error, QString());
    QCOMPARE(deployed.size(), 1);
    QCOMPARE(deployed.first().at(1).toStringList(), QStringList{"/public/sdcard/zel/app/grdata/_uploading_big.dat"});
    for (const QString& name : names)
        QVERIFY2(readFile(grdata + "/" + name) == readFile(pages + "/" + name), qPrintable(name));
    if (full)
        QCOMPARE(int(readLog(m_log).filter("FTP RNTO ").size()), planned.first().first().toInt() - placed);
    QVERIFY(hostSetting(kHostPath, QStringLiteral("Graphics/unsentFiles")).toString().isEmpty());
}

void TestGxDeployment::serverStoppedAtEachPhase_data()
{
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("sent");
    // Where the server stops during the upload of the big file: on its
    // STOR (before the data), in the middle of the data, after the last
    // byte (before its final answer); then the user cancels, or the
    // connection's time-out ends the job.
    const QString all = QString::number(8 * 1024 * 1024);
    QTest::newRow("before the data, cancel") << "stor" << true << "0";
    QTest::newRow("before the data, time-out") << "stor" << false << "0";
    QTest::newRow("mid-file, cancel") << "data:2000000" << true << "\\d+";
    QTest::newRow("mid-file, time-out") << "data:2000000" << false << "\\d+";
    QTest::newRow("after the last byte, cancel") << "close" << true << all;
    QTest::newRow("after the last byte, time-out") << "close" << false << all;
}

// A server that stops answering at any step of an upload holds nothing but
// the connection's own thread: the event loop keeps turning, Cancel ends
// the job at once, the report names the file cut short with what was sent
// of it, and once the server goes on that file is deleted while the
// controller keeps its old copy.
void TestGxDeployment::serverStoppedAtEachPhase()
{
    QFETCH(QString, stopAt);
    QFETCH(bool, cancel);
    QFETCH(QString, sent);
    const QString grdata = m_root->filePath("ftp/public/sdcard/zel/app/grdata");
    const QString staging = "/public/sdcard/zel/app/grdata/_uploading_big.dat";
    writeFile(graphicsDir(kHostPath).absoluteFilePath("big.dat"), QByteArray(8 * 1024 * 1024, 'n'));
    writeFile(grdata + "/big.dat", "old big");
    FtpTestServer ftp(m_root->filePath("ftp"), m_log, "secret", QString(), QString(),
                      {"--stop-file", "_uploading_big.dat", "--stop-at", stopAt});
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    QVERIFY(ftp.port() && php.port());
    writeHostEntry(ftp.port(), php.port());
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    // Without a cancel the job ends by the time-out; with one, a time-out
    // far beyond the test's waits shows any wait on the server.
    if (!cancel)
        deployer.ftp()->setTimeouts(5000, 3, 3);
    DialogAnswerer answerer;
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    int turns = 0;
    QTimer turning;
    connect(&turning, &QTimer::timeout, &deployer, [&turns] { ++turns; });
    turning.start(0);

    QVERIFY(deployer.deploy(kHostPath, true));
    QTRY_VERIFY_WITH_TIMEOUT(ftp.isStopped() || !done.isEmpty(), 20000);
    QVERIFY2(done.isEmpty(), qPrintable(done.value(0).value(0).toString()));
    // The staging name is in the host entry on disk before its upload began:
    // a program killed now leaves it for its next run.
    QVERIFY2(readFile(QSettings().fileName()).contains("_uploading_big.dat"), qPrintable(QSettings().fileName()));
    // The loop goes on turning while the server does not answer.
    const int before = turns;
    QTRY_VERIFY_WITH_TIMEOUT(turns >= before + 50, 20000);
    QVERIFY(done.isEmpty());
    QVERIFY(ftp.isStopped());

    if (cancel) {
        deployer.abort();
        QCOMPARE(done.size(), 1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
    }
    const QString error = done.first().first().toString();
    const QString cause = cancel ? "It was cancelled\\."
                                 : "Uploading /public/sdcard/zel/app/grdata/big\\.dat failed: the FTP server stopped "
                                   "answering \\(no answer or data within 3 second\\(s\\)\\)";
    const QRegularExpression report(
        "^The deployment is incomplete\\. " + cause + "\\n1 file\\(s\\) cut short may be left on the controller "
        "under a staging name, which the controller does not use; each is deleted as soon as the FTP server "
        "answers:\\n" + QRegularExpression::escape(staging) + " \\(" + sent + " bytes sent to the network\\)\\nThe next Deploy "
        "sends the files that were not sent\\.\\n");
    QVERIFY2(report.match(error).hasMatch(), qPrintable(error));
    QCOMPARE(deployer.ftp()->leftovers().keys(), QStringList{staging});

    // The server goes on: the file cut short is deleted, the old copy stays.
    ftp.resume();
    QTRY_VERIFY_WITH_TIMEOUT(readLog(m_log).contains("FTP DELE " + staging), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(deployer.ftp()->leftovers().isEmpty(), 30000);
    QVERIFY(!QFile::exists(grdata + "/_uploading_big.dat"));
    QCOMPARE(readFile(grdata + "/big.dat"), QByteArray("old big"));
}

// The server takes a page but refuses to put it in place (a folder holds its
// name): while the server answers, the staging file is deleted before the
// job reports, and the report can say that no file was left partly written.
void TestGxDeployment::refusedRenameLeavesNoStagingFile()
{
    const QString grdata = m_root->filePath("ftp/public/sdcard/zel/app/grdata");
    writeFile(graphicsDir(kHostPath).absoluteFilePath("page1.gr"), kPage);
    QVERIFY(QDir().mkpath(grdata + "/page1.gr"));
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    QVERIFY(ftp.port() && php.port());
    writeHostEntry(ftp.port(), php.port());
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QString error;
    deployAndWait(deployer, true, &error);
    QVERIFY2(error.startsWith("The deployment is incomplete. Uploading /public/sdcard/zel/app/grdata/page1.gr failed: "
                              "the server refused it (server reply: 550 "),
             qPrintable(error));
    QVERIFY2(error.contains("\nNo file on the controller was left partly written; the next Deploy sends the files "
                            "that were not sent.\n"),
             qPrintable(error));
    QVERIFY(readLog(m_log).contains("FTP DELE /public/sdcard/zel/app/grdata/_uploading_page1.gr"));
    QVERIFY(!QFile::exists(grdata + "/_uploading_page1.gr"));
    QVERIFY(deployer.ftp()->leftovers().isEmpty());
}

void TestGxDeployment::leftoverOfAnEarlierRun_data()
{
    QTest::addColumn<QString>("how");
    // A page cut short by a run that ended with the server not answering
    // (the program closed, or gone): the next run deletes it. A staging
    // file the program knows nothing of (a run that was killed): the
    // listing of its folder finds it. A known one whose deletion the next
    // job does not live to see: its report names it.
    QTest::newRow("cut short in a run that ended") << "ended";
    QTest::newRow("found by the folder's listing") << "listed";
    QTest::newRow("the next job stops before the server answers") << "stopped";
    // Only the host entry knows of it (the record a killed program leaves):
    // in a folder that the deployment does not list.
    QTest::newRow("named by the record of a killed run") << "recorded";
}

// Staging files left on the controller by an earlier run are found there
// and deleted with the next deployment, or named in its report; a report
// never says that no file was left partly written while one is there.
void TestGxDeployment::leftoverOfAnEarlierRun()
{
    QFETCH(QString, how);
    const QString grdata = m_root->filePath("ftp/public/sdcard/zel/app/grdata");
    const QString pages = graphicsDir(kHostPath).absolutePath();
    const QString staging = how == "recorded" ? "/public/sdcard/zel/gone/_uploading_big.dat"
                                              : "/public/sdcard/zel/app/grdata/_uploading_big.dat";
    const QString stagingFile = m_root->filePath("ftp" + staging);
    const QString key = QStringLiteral("Graphics/stagingLeftovers");
    writeFile(pages + "/page1.gr", kPage);
    QStringList options;
    if (how == "ended") {
        writeFile(pages + "/big.dat", QByteArray(8 * 1024 * 1024, 'n'));
        options = QStringList{"--stop-file", "_uploading_big.dat", "--stop-at", "data:2000000"};
    } else if (how == "listed" || how == "recorded") {
        writeFile(stagingFile, QByteArray(300000, 'c'));
    }
    FtpTestServer ftp(m_root->filePath("ftp"), m_log, "secret", QString(), QString(), options);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    QVERIFY(ftp.port() && php.port());
    writeHostEntry(ftp.port(), php.port());
    if (how == "recorded")
        setHostSetting(kHostPath, key, QStringList{staging});
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    DialogAnswerer answerer;

    if (how == "ended") {
        // The first run: the server stops in the middle of the file, the
        // user cancels, and the program ends before the server answers.
        auto first = std::make_unique<FtpDeployer>(&login);
        QSignalSpy done(first.get(), qOverload<QString>(&FtpWorkBase::ftpWorkDone));
        QVERIFY(first->deploy(kHostPath, true));
        QTRY_VERIFY_WITH_TIMEOUT(ftp.isStopped(), 20000);
        first->abort();
        QCOMPARE(done.size(), 1);
        QVERIFY2(done.first().first().toString().contains("\n" + staging + " ("), qPrintable(done.first().first().toString()));
        first.reset();
        QCOMPARE(hostSetting(kHostPath, key).toStringList(), QStringList{staging});
        ftp.resume();
        QTRY_VERIFY_WITH_TIMEOUT(!readLog(m_log).filter(QRegularExpression("^FTP-END \\w+ _uploading_big.dat$")).isEmpty(),
                                 20000);
        QVERIFY(QFile::exists(stagingFile));
        // The next run sends no big.dat: the staging file has no upload to
        // replace it.
        QVERIFY(QFile::remove(pages + "/big.dat"));
    }

    FtpDeployer deployer(&login);
    QString error;
    // Every file of the web application goes: a while on a busy machine.
    const auto deploy = [&](bool full) {
        QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
        QVERIFY(deployer.deploy(kHostPath, full));
        QVERIFY(done.wait(90000));
        error = done.first().first().toString();
    };
    if (how == "stopped") {
        // Logged in by a first job; then an earlier run's staging file.
        deploy(false);
        QCOMPARE(error, QString());
        writeFile(stagingFile, QByteArray(300000, 'c'));
        setHostSetting(kHostPath, key, QStringList{staging});
        QFile(m_log).remove();
        QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
        const QMetaObject::Connection stopper = connect(&deployer, &FtpWorkBase::ftpWorkStarted, &deployer, [&] {
            ftp.pause();
            QMetaObject::invokeMethod(&deployer, qOverload<>(&FtpWorkBase::abort), Qt::QueuedConnection);
        });
        writeFile(pages + "/page1.gr", kPage + "<!-- changed -->");
        QVERIFY(deployer.deploy(kHostPath, true));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        error = done.first().first().toString();
        QVERIFY2(error.contains("\n" + staging + " (left by an earlier upload)\n"), qPrintable(error));
        QVERIFY2(!error.contains("No file on the controller was left partly written"), qPrintable(error));
        QCOMPARE(hostSetting(kHostPath, key).toStringList(), QStringList{staging});
        disconnect(stopper);
        ftp.resume();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(stagingFile), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(deployer.ftp()->leftovers().isEmpty(), 30000);
    }

    // The next deployment: the staging file goes, it ends well, and its
    // report says what it deleted.
    QSignalSpy deployed(&deployer, &FtpDeployer::graphicsDeployed);
    deploy(true);
    QCOMPARE(error, QString());
    QCOMPARE(deployed.size(), 1);
    // Deleted by this job, or after the stopped one ended: said either way.
    QCOMPARE(deployed.first().at(1).toStringList(), QStringList{staging});
    if (how != "stopped")
        QVERIFY2(readLog(m_log).contains("FTP DELE " + staging), qPrintable(readLog(m_log).join('\n')));
    QVERIFY(!QFile::exists(stagingFile));
    QVERIFY(deployer.ftp()->leftovers().isEmpty());
    QVERIFY(hostSetting(kHostPath, key).toStringList().join(QString()).isEmpty());
    QCOMPARE(readFile(grdata + "/page1.gr"), readFile(pages + "/page1.gr"));
}

void TestGxDeployment::failedDeviceCheckStopsUploads()
{
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    writeHostEntry(ftp.port(), php.port());
    writeFile(m_app->filePath("grweb/scripts/os_info.php"), "<?php echo '{\"disk\": 10, \"sdcardExistence\": true}';");
    writeFile(graphicsDir(kHostPath).absoluteFilePath("page1.gr"), kPage);
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy succeeded(&deployer, &FtpWorkBase::ftpWorkSucceeded);
    QString error;
    deployAndWait(deployer, false, &error);
    QVERIFY2(error.startsWith("The deployment is incomplete. The device check stopped it: Free space(10) is not "
                              "enough, at least "),
             qPrintable(error));
    QVERIFY2(error.contains(" file(s) were not sent:\n/public/"), qPrintable(error));
    QCOMPARE(succeeded.size(), 0);
    QVERIFY(FtpWorkBase::lastDeployed(kHostPath).isNull());
    QVERIFY(!QFile::exists(m_root->filePath("ftp/public/sdcard/zel/app/grdata/page1.gr")));
    QVERIFY(readLog(m_log).filter("deployment.php").filter("HTTP").isEmpty());
    QVERIFY(!deployer.isBusy());
}

void TestGxDeployment::httpsCertificateAcceptedPerHost()
{
    const QString dir = m_root->path();
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem", "-out",
                              dir + "/cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);
    writeFile(dir + "/https.py",
              "import http.server, ssl, sys\n"
              "class H(http.server.BaseHTTPRequestHandler):\n"
              "    def do_GET(self):\n"
              "        body = b'{\"disk\": 5000, \"sdcardExistence\": true}'\n"
              "        self.send_response(200); self.send_header('Content-Length', str(len(body))); self.end_headers()\n"
              "        self.wfile.write(body)\n"
              "    def log_message(self, *a): pass\n"
              "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
              "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(sys.argv[1], sys.argv[2])\n"
              "s.socket = ctx.wrap_socket(s.socket, server_side=True)\n"
              "print('PORT', s.server_address[1], flush=True)\n"
              "import threading, os\n"
              "threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()\n"
              "threading.Timer(120, lambda: os._exit(0)).start()\n"
              "s.serve_forever()\n");
    QProcess server;
    server.start("/usr/bin/python3", {dir + "/https.py", dir + "/cert.pem", dir + "/key.pem"});
    // The line may come in pieces on a busy machine.
    while (!server.canReadLine() && server.waitForReadyRead(StartBoundMs)) {
    }
    const QByteArray portLine = server.readLine().trimmed();
    QVERIFY2(portLine.startsWith("PORT "), portLine.constData());
    const quint16 port = quint16(portLine.mid(5).toUInt());
    QVERIFY(port != 0);
    writeHostEntry(21, port, true);

    int asked = 0;
    bool accept = false;
    setCertificatePrompt([&](const QString&, const QSslCertificate&, const QList<QSslError>&) {
        ++asked;
        return accept;
    });
    DeviceChecker checker;
    QSignalSpy ok(&checker, &DeviceChecker::deviceOk);
    QSignalSpy failed(&checker, &DeviceChecker::deviceError);
    checker.check("sdcard/zel/scripts", kHostPath, 10, false);
    QVERIFY(failed.wait(10000));
    const QString firstError = failed.first().first().toString();
    QVERIFY2(firstError.startsWith("Checking the device (https://127.0.0.1:") && firstError.contains(") failed: "),
             qPrintable(firstError));
    QVERIFY2(asked == 1, qPrintable(firstError));

    accept = true;
    checker.check("sdcard/zel/scripts", kHostPath, 10, false);
    QVERIFY(ok.wait(10000));
    QCOMPARE(asked, 2);
    QVERIFY(!hostSetting(kHostPath, AcceptedCertificateKey).toString().isEmpty());

    // Remembered for the host: no second question.
    checker.check("sdcard/zel/scripts", kHostPath, 10, false);
    QVERIFY(ok.wait(10000));
    QCOMPARE(asked, 2);
    server.closeWriteChannel();
    server.waitForFinished(3000);
}

// The plan of a deployment (folders scanned, pages read for their images) is
// made in the background: the deployer is busy meanwhile and takes no second
// job, and a deployer deleted before the plan is made starts nothing; the
// plan's worker ends unseen.
void TestGxDeployment::deployerGoneWhilePlanning()
{
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    writeHostEntry(ftp.port(), php.port());
    for (int i = 0; i < 200; ++i)
        writeFile(graphicsDir(kHostPath).absoluteFilePath(QStringLiteral("dir%1/page%2.gr").arg(i % 10).arg(i)),
                  "<grDoc><property name='image' value='graphics/pump.png'/></grDoc>");
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    DialogAnswerer answerer;
    auto* deployer = new FtpDeployer(&login);
    QSignalSpy planned(deployer, &FtpWorkBase::maxProgressStepsCalculated);
    QVERIFY(deployer->deploy(kHostPath, true));
    QVERIFY(deployer->isBusy());
    QVERIFY(!deployer->deploy(kHostPath, false));
    QVERIFY(planned.isEmpty());
    delete deployer;
    QTest::qWait(300);
    QCOMPARE(answerer.logins, 0);
    QVERIFY(readLog(m_log).isEmpty());
}

void TestGxDeployment::cancelledJobsSayWhatTheyWere_data()
{
    QTest::addColumn<QString>("job");
    // Where the job is cancelled: once its progress window says this.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("report");
    const QString grdata = "/public/sdcard/zel/app/grdata/";
    QTest::newRow("deployment, at the device check")
        << "deploy"
        << "Checking the device Plant/Boiler before the deployment: its free space and SD card (os_info.php) ..."
        << "Deployment Cancelled"
        << "^The deployment is incomplete\\. It was cancelled during the device check, before the controller's web "
           "server answered os_info\\.php\\.\\nNo file on the controller was left partly written; the next Deploy "
           "sends the files that were not sent\\.\\n0 file\\(s\\) were sent before it stopped\\n1 file\\(s\\) were "
           "not sent:\\n" + QRegularExpression::escape(grdata) + "page1\\.gr$";
    QTest::newRow("deployment, after the files")
        << "deploy" << "Finishing the deployment to Plant/Boiler: the controller runs deployment.php ..."
        << "Deployment Cancelled"
        << "^The deployment is incomplete\\. It was cancelled after the files were sent, before the controller's web "
           "server answered deployment\\.php\\.\\nNo file on the controller was left partly written; the next Deploy "
           "sends the files that were not sent\\.\\n1 file\\(s\\) were sent before it stopped:\\n"
           + QRegularExpression::escape(grdata) + "page1\\.gr$";
    QTest::newRow("diagnosis, scripts sent")
        << "diagnose" << "Diagnosis of Plant/Boiler: the controller runs /ghost_scripts/diagnose.php; waiting for its "
                         "report ..."
        << "Diagnosis Cancelled"
        << "^The diagnosis was cancelled while the controller 127\\.0\\.0\\.1 ran it: its \\d+ script file\\(s\\) were "
           "sent to /public/ghost_scripts, and the request /ghost_scripts/diagnose\\.php was not answered, so no "
           "diagnosis report is shown\\.$";
    QTest::newRow("diagnosis, scripts uploading")
        << "diagnose" << "" << "Diagnosis Cancelled"
        << "^The diagnosis is incomplete\\. It was cancelled\\.\\nNo file on the controller was left partly "
           "written\\.\\n1 file\\(s\\) were sent before it stopped:\\n/public/ghost_scripts/\\S+\\n\\d+ file\\(s\\) "
           "were not sent:\\n/public/ghost_scripts/";
}

// The web server stops (or not) and the user cancels a deployment or a
// diagnosis at one of its steps: the progress window names the step, and the
// report and its title name the job, what it did and what it did not.
void TestGxDeployment::cancelledJobsSayWhatTheyWere()
{
    QFETCH(QString, job);
    QFETCH(QString, label);
    QFETCH(QString, title);
    QFETCH(QString, report);
    // Only the page changed since the last deployment.
    const QString page = graphicsDir(kHostPath).absoluteFilePath("page1.gr");
    writeFile(page, kPage);
    QFile file(page);
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTime().addSecs(7200), QFileDevice::FileModificationTime);
    file.close();
    FtpTestServer ftp(m_root->filePath("ftp"), m_log);
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    QVERIFY(ftp.port() && php.port());
    writeHostEntry(ftp.port(), php.port());
    setHostSetting(kHostPath, QStringLiteral("Graphics/lastDeployed"),
                   QDateTime::currentDateTime().addSecs(3600).toString(Qt::ISODateWithMs));
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    QSignalSpy started(&deployer, &FtpWorkBase::ftpWorkStarted);
    // The controller has the scripts of an earlier deployment.
    QVERIFY(QDir().mkpath(m_root->filePath("ftp/public/sdcard/zel")));
    QVERIFY(copyPath(m_app->filePath("grweb/scripts"), m_root->filePath("ftp/public/sdcard/zel")));
    if (label.isEmpty()) {
        // Cancelled once the first script is on the controller.
        connect(deployer.ftp(), &FtpClient::commandFinished, &deployer, [&] {
            if (deployer.ftp()->currentCommand() == FtpClient::Put)
                QMetaObject::invokeMethod(&deployer, qOverload<>(&FtpWorkBase::abort), Qt::QueuedConnection);
        });
    } else {
        // The step's request goes to a web server that holds it.
        connect(&deployer, &FtpWorkBase::ftpWorkLabelChanged, &deployer, [&](const QString& now) {
            if (now != label)
                return;
            php.pause();
            QMetaObject::invokeMethod(&deployer, qOverload<>(&FtpWorkBase::abort), Qt::QueuedConnection);
        });
    }
    QVERIFY(job == "deploy" ? deployer.deploy(kHostPath, false) : deployer.diagnose(kHostPath));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
    php.resume();
    const QString error = done.first().first().toString();
    QVERIFY2(QRegularExpression(report).match(error).hasMatch(), qPrintable(error));
    QVERIFY(deployer.wasCancelled());
    QCOMPARE(deployer.currentWorker()->failureTitle(deployer.wasCancelled()), title);
    // The window showed the job's own words from its start.
    QCOMPARE(started.size(), 1);
    QVERIFY2(started.first().first().toString().startsWith(job == "deploy" ? "Start to upload modified files to "
                                                                           : "Diagnosis of Plant/Boiler: uploading "),
             qPrintable(started.first().first().toString()));
}


void TestGxDeployment::filesNotSentOfEveryFolder_data()
{
    QTest::addColumn<QString>("meanwhile");
    // The widget libraries were planned because the pages used no image;
    // by the next Deploy the pages use none still, or one; a file that was
    // not sent is gone from the application folder; or one is in a folder
    // that is no longer deployed.
    QTest::newRow("pages use no image") << "";
    QTest::newRow("a page uses an image by then") << "image";
    QTest::newRow("a file not sent is gone by then") << "gone";
    QTest::newRow("a file not sent is no longer deployed") << "not deployed";
}

// A Deploy cut short at its first file (the server stops on the STOR of a
// script, the user cancels): the next Deploy sends every file the first did
// not, the widget libraries under app/graphics too, and says "finished"
// only when all of them are in place; one that cannot send them all says
// which it left out, and why.
void TestGxDeployment::filesNotSentOfEveryFolder()
{
    QFETCH(QString, meanwhile);
    const QString pages = graphicsDir(kHostPath).absolutePath();
    writeFile(pages + "/page1.gr", kPage);
    const QString dashboard = m_app->filePath("graphics/libs/web/dashboard.xml");
    const QString inputs = m_app->filePath("graphics/libs/web/inputs.xml");
    const QString usedImage = m_app->filePath("graphics/assets/img/used.png");
    const QString ignored = m_app->filePath("grweb/public/test_env/t.js");
    writeFile(dashboard, "<grLib name='dashboard'/>");
    writeFile(inputs, "<grLib name='inputs'/>");
    writeFile(usedImage, "png");
    writeFile(ignored, "ignored");
    auto useImage = std::make_shared<bool>(false);
    setImageFilesOf([useImage, usedImage](const QString&) { return *useImage ? QStringList{usedImage} : QStringList(); });
    FtpTestServer ftp(m_root->filePath("ftp"), m_log, "secret", QString(), QString(),
                      {"--stop-file", "_uploading_os_info.php", "--stop-at", "stor"});
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    QVERIFY(ftp.port() && php.port());
    writeHostEntry(ftp.port(), php.port());
    // Nothing changed since the last Deploy: only what is recorded as not
    // sent goes with a changed one.
    setHostSetting(kHostPath, QStringLiteral("Graphics/lastDeployed"),
                   QDateTime::currentDateTime().addSecs(3600).toString(Qt::ISODateWithMs));
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;

    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    QVERIFY(deployer.deploy(kHostPath, true));
    QTRY_VERIFY_WITH_TIMEOUT(ftp.isStopped() || !done.isEmpty(), 20000);
    QVERIFY2(done.isEmpty(), qPrintable(done.value(0).value(0).toString()));
    deployer.abort();
    QCOMPARE(done.size(), 1);
    const QString cut = done.first().first().toString();
    QVERIFY2(cut.startsWith("The deployment is incomplete. It was cancelled.") && cut.contains(" file(s) were not sent:\n"),
             qPrintable(cut));
    QStringList recorded = hostSetting(kHostPath, QStringLiteral("Graphics/unsentFiles")).toStringList();
    QVERIFY2(recorded.contains(dashboard) && recorded.contains(inputs), qPrintable(recorded.join('\n')));
    ftp.resume();
    QTRY_VERIFY_WITH_TIMEOUT(deployer.ftp()->leftovers().isEmpty(), 30000);

    *useImage = meanwhile == "image";
    if (meanwhile == "gone")
        QVERIFY(QFile::remove(inputs));
    if (meanwhile == "not deployed") {
        // As a record of an older version whose folders were others.
        recorded << ignored;
        setHostSetting(kHostPath, QStringLiteral("Graphics/unsentFiles"), recorded);
    }
    QFile(m_log).remove();
    QSignalSpy deployed(&deployer, &FtpDeployer::graphicsDeployed);
    QString error;
    deployAndWait(deployer, false, &error);
    const QString libs = m_root->filePath("ftp/public/sdcard/zel/app/graphics/libs/web/");
    QCOMPARE(readFile(libs + "dashboard.xml"), readFile(dashboard));
    QVERIFY(QFile::exists(m_root->filePath("ftp/public/sdcard/zel/scripts/os_info.php")));
    QCOMPARE(readFile(m_root->filePath("ftp/public/sdcard/zel/app/grdata/page1.gr")), kPage);
    QCOMPARE(QFile::exists(libs + "inputs.xml"), meanwhile != "gone");
    if (meanwhile == "not deployed") {
        // Not "finished": the report names the file it could not send.
        QCOMPARE(deployed.size(), 0);
        QVERIFY2(error.startsWith("The deployment is incomplete: ") && error.endsWith(
                     "\n1 file(s) that an earlier deployment did not send were not sent now either: they are no "
                     "longer in the folders that are deployed. The controller keeps its own copies of them, if it "
                     "has any:\n" + ignored),
                 qPrintable(error));
    } else {
        QCOMPARE(error, QString());
        QCOMPARE(deployed.size(), 1);
        const QStringList sent = deployed.first().first().toStringList();
        QVERIFY2(sent.contains("/public/sdcard/zel/app/graphics/libs/web/dashboard.xml")
                     && sent.contains("/public/sdcard/zel/app/graphics/libs/web/inputs.xml") == (meanwhile != "gone"),
                 qPrintable(sent.join('\n')));
        // A file deleted here is named as not sent.
        QCOMPARE(deployed.first().at(2).toStringList(), meanwhile == "gone" ? QStringList{inputs} : QStringList());
    }
    // Everything promised is in place, or said to be left out: no record is
    // left for a later Deploy.
    QVERIFY(hostSetting(kHostPath, QStringLiteral("Graphics/unsentFiles")).toString().isEmpty());
}

// A diagnosis cancelled while the FTP server, having put a script in place,
// stops before it says so: the report does not list that script as not sent
// but says that it may be in place.
void TestGxDeployment::uploadUnansweredMayBeInPlace()
{
    FtpTestServer ftp(m_root->filePath("ftp"), m_log, "secret", QString(), QString(),
                      {"--stop-file", "config.php", "--stop-at", "rnto"});
    PhpTestServer php(m_root->filePath("ftp/public"), m_log);
    QVERIFY(ftp.port() && php.port());
    writeHostEntry(ftp.port(), php.port());
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    QVERIFY(deployer.diagnose(kHostPath));
    QTRY_VERIFY_WITH_TIMEOUT(ftp.isStopped() || !done.isEmpty(), 20000);
    QVERIFY2(done.isEmpty(), qPrintable(done.value(0).value(0).toString()));
    QVERIFY(QFile::exists(m_root->filePath("ftp/public/ghost_scripts/config.php")));
    deployer.abort();
    QCOMPARE(done.size(), 1);
    const QString error = done.first().first().toString();
    const QString config = "/public/ghost_scripts/config.php";
    QVERIFY2(error.startsWith("The diagnosis is incomplete. It was cancelled.\n"), qPrintable(error));
    QVERIFY2(error.contains("\n" + config + " was being sent when it stopped: it may be in place on the controller, "
                                            "the server did not say.\n"),
             qPrintable(error));
    const int notSent = int(error.indexOf(" were not sent:\n"));
    QVERIFY2(notSent > 0 && !error.mid(notSent).contains(config), qPrintable(error));
    ftp.resume();
}

QTEST_MAIN(TestGxDeployment)
#include "tst_gx_deployment.moc"
