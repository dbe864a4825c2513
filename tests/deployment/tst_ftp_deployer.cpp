// The FTP client on the event loop, the deployer's job rules and the login
// dialog, against a real FTP server on loopback.

#include "backup_ftp_uploader.h"
#include "deploy_test_support.h"
#include "ftp_client.h"
#include "ftp_deployer.h"
#include "ftp_mkdir_session.h"

#include <QSignalSpy>
#include <QtTest>

// Tests the upload side from the bottom up: the listing parser, the queued client, the session
// that walks and creates remote folders, the path settings, the login dialog and whole deployer
// jobs. Commands and jobs are only queued by the calls and run on the event loop, so the tests
// wait on signal spies before they look at files. In deployer tests the host entry carries the
// server's port, a DialogAnswerer responds to the login dialog, and ftpWorkDone ends a job with an
// empty text or an error report. Uploaded files are checked directly in the folder that the server
// serves.
class TestFtpDeployer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void parsesListings_data();
    void parsesListings();
    void clientRunsQueuedCommands();
    void clientRefusesLoginAndControlCharacters();
    void sessionWalksFromDeepestKnownFolder();
    void remoteLayoutFromSettings();
    void loginDialogDefaultsAndPort();
    void deployerRunsOneJobAtATime();
    void deployerCancelledLoginAndWrongPassword();
    void abortEndsJobOnce();
    void backupUploadModes();
    void incompleteBackupFails_data();
    void incompleteBackupFails();
    void leftoverCleanupHoldsNoConnection();

private:
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestFtpDeployer::init()
{
    m_app = std::make_unique<TestAppDir>();
    m_root = std::make_unique<QTemporaryDir>();
    setCredentialStore(std::make_unique<MemoryCredentialStore>());
}

// Undoes init() in reverse order, so the credential store is replaced before the folders go.
void TestFtpDeployer::cleanup()
{
    setCredentialStore(nullptr);
    m_root.reset();
    m_app.reset();
}

void TestFtpDeployer::parsesListings_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDir");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QDateTime>("time");
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
    Q_UNUSED(now);
    // Listings of recent files carry no year. With the clock at 14 December 2026, 13 December has
    // already passed this year, so the year is 2026.
    QTest::newRow("recent file") << QByteArray("-rw-r--r--   1 owner group  1234 Dec 13 10:05 index.php")
                                 << "index.php" << false << qint64(1234)
                                 << QDateTime(QDate(2026, 12, 13), QTime(10, 5), Qt::UTC);
    // 20 December would lie six days after the clock, so the entry must come from 2025. The space
    // in "a b.gr" belongs to the name and must not split it.
    QTest::newRow("last year") << QByteArray("-rw-r--r--   1 owner group  1 Dec 20 10:05 a b.gr")
                               << "a b.gr" << false << qint64(1)
                               << QDateTime(QDate(2025, 12, 20), QTime(10, 5), Qt::UTC);
    // A year in place of the time leaves the hour unknown, and midnight is expected. The leading
    // "d" marks a folder.
    QTest::newRow("old with year") << QByteArray("drwxr-xr-x   2 owner group  4096 Mar 01  2020 My Pages")
                                   << "My Pages" << true << qint64(4096)
                                   << QDateTime(QDate(2020, 3, 1), QTime(0, 0), Qt::UTC);
    // The DOS form is month-day-year with a 12-hour clock, so 01:05PM becomes 13:05. That is after
    // the test's noon clock, yet the year stays 2026 because the line states it. A <DIR> entry has
    // no size and reports 0.
    QTest::newRow("dos") << QByteArray("12-14-26  01:05PM       <DIR>          app")
                         << "app" << true << qint64(0) << QDateTime(QDate(2026, 12, 14), QTime(13, 5), Qt::UTC);
}

void TestFtpDeployer::parsesListings()
{
    QFETCH(QByteArray, line);
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
    // The clock is passed in, so the expected years do not depend on the day the test runs. The
    // "total 8" line must yield no entry, which leaves exactly one.
    const QList<UrlInfo> entries = parseFtpListing("total 8\r\n" + line + "\r\n", now);
    QCOMPARE(entries.size(), 1);
    QTEST(entries.first().name, "name");
    QTEST(entries.first().isDir, "isDir");
    QTEST(entries.first().size, "size");
    QTEST(entries.first().lastModified, "time");
    QVERIFY(entries.first().valid);
}

// Queues seven commands without waiting in between, which shows that the client runs them in
// order, each relying on the result of the one before.
void TestFtpDeployer::clientRunsQueuedCommands()
{
    FtpTestServer server(m_root->path());
    QVERIFY(server.port());
    FtpClient ftp;
    QSignalSpy finished(&ftp, &FtpClient::commandFinished);
    QSignalSpy done(&ftp, &FtpClient::done);
    QList<UrlInfo> listed;
    connect(&ftp, &FtpClient::listInfo, this, [&](const UrlInfo& info) { listed << info; });

    ftp.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ftp.login(QStringLiteral("webuser"), QStringLiteral("secret"));
    ftp.mkdir(QStringLiteral("My Pages"));
    // 70000 bytes are more than one 64 KiB block, so the upload has to continue after a first full
    // block.
    QByteArray payload(70000, 'x');
    // The absolute path and the relative ones around it name the same folder, as the login starts
    // in the server's root.
    const int putId = ftp.put(payload, QStringLiteral("/My Pages/page one.gr"));
    ftp.rename(QStringLiteral("My Pages/page one.gr"), QStringLiteral("My Pages/_outdated_page one.gr"));
    ftp.put(QByteArray("abc"), QStringLiteral("My Pages/b.txt"));
    const int listId = ftp.list(QStringLiteral("My Pages"));
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().first().toBool(), false);
    // Connect, login, mkdir, put, rename, put and list make seven, so index 3 is the first put.
    QCOMPARE(finished.size(), 7);
    QCOMPARE(finished.at(3).first().toInt(), putId);
    QCOMPARE(ftp.state(), FtpClient::LoggedIn);
    QVERIFY(QFile::exists(m_root->filePath("My Pages/_outdated_page one.gr")));
    QCOMPARE(QFileInfo(m_root->filePath("My Pages/_outdated_page one.gr")).size(), 70000);
    QStringList names;
    for (const UrlInfo& info : listed)
        names << info.name;
    names.sort();
    QCOMPARE(names, (QStringList{"_outdated_page one.gr", "b.txt"}));
    Q_UNUSED(listId);

    // A file named by a listing, and a fetch into the client's buffer.
    listed.clear();
    ftp.list(QStringLiteral("/My Pages/b.txt"));
    ftp.get(QStringLiteral("/My Pages/b.txt"));
    QVERIFY(done.wait(10000));
    QCOMPARE(listed.size(), 1);
    QVERIFY(listed.first().isFile);
    // get() was given no device, so the data waits in the client until it is read here.
    QCOMPARE(ftp.readAll(), QByteArray("abc"));
}

void TestFtpDeployer::clientRefusesLoginAndControlCharacters()
{
    FtpTestServer server(m_root->path());
    FtpClient ftp;
    QSignalSpy done(&ftp, &FtpClient::done);
    ftp.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ftp.login(QStringLiteral("webuser"), QStringLiteral("wrong"));
    // Queued behind a login that fails. It must be dropped and not sent, so the folder may not
    // appear on the server.
    ftp.mkdir(QStringLiteral("never"));
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY(!ftp.errorString().isEmpty());
    // The error text may reach a log or a message box, so it must not repeat the password.
    QVERIFY(!ftp.errorString().contains("wrong"));
    // A refused login falls back to Connected and does not close the connection, so the second
    // login below needs no new connectToHost().
    QCOMPARE(ftp.state(), FtpClient::Connected);
    QVERIFY(!QFile::exists(m_root->filePath("never")));

    done.clear();
    ftp.login(QStringLiteral("webuser"), QStringLiteral("secret"));
    // A line break ends an FTP command, so this name would send "DELE x" as a command of its own.
    // The client reports an error for it instead.
    ftp.rename(QStringLiteral("a"), QStringLiteral("b\r\nDELE x"));
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY(ftp.errorString().contains("control characters"));
}

void TestFtpDeployer::sessionWalksFromDeepestKnownFolder()
{
    const QString log = m_root->filePath("ftp.log");
    QDir().mkpath(m_root->filePath("ftp"));
    writeFile(m_root->filePath("ftp/_outdated_index.php"), "x");
    writeFile(m_root->filePath("ftp/index.php"), "x");
    FtpTestServer server(m_root->filePath("ftp"), log);
    FtpClient ftp;
    QSignalSpy done(&ftp, &FtpClient::done);
    ftp.connectToHost("127.0.0.1", server.port());
    ftp.login("webuser", "secret");
    QVERIFY(done.wait(10000));
    // Drops the lines logged for connect and login, so the comparisons below see only what the
    // session sends.
    QFile::remove(log);

    FtpMkdirSession session;
    QSignalSpy ready(&session, &FtpMkdirSession::dirReady);
    session.prepare(&ftp, "/");
    // The root needs no walk: dirReady comes from inside prepare(), before any event loop runs. An
    // empty path gives no signal at all, so the count stays at 1.
    QCOMPARE(ready.size(), 1);
    session.prepare(&ftp, "");
    QCOMPARE(ready.size(), 1);

    session.prepare(&ftp, "/public/sdcard/zel/scripts");
    QVERIFY(ready.wait(10000));
    QCOMPARE(ready.last().at(0).toString(), QString("/public/sdcard/zel/scripts"));
    QVERIFY(ready.last().at(1).value<EntryChildrenInfo>().isEmpty());
    // A single listing of the root shows that "public" is missing. From there on each level is
    // created without listing it first, since a folder just made can hold nothing.
    QCOMPARE(readLog(log).filter(QRegularExpression("^FTP (LIST|MKD)")),
             (QStringList{"FTP LIST ", "FTP MKD /public", "FTP MKD /public/sdcard", "FTP MKD /public/sdcard/zel",
                          "FTP MKD /public/sdcard/zel/scripts"}));
    // Known folders are found without the leading slash and in another letter case.
    QVERIFY(session.isKnownDir("PUBLIC/sdcard"));

    // The next walk starts at the deepest known folder; renamed-away entries
    // are not reported.
    writeFile(m_root->filePath("ftp/public/sdcard/zel/app/_outdated_a.php"), "x");
    // These files go straight to the server's disk, so "app" exists there while the session has
    // not heard of it.
    writeFile(m_root->filePath("ftp/public/sdcard/zel/app/a.php"), "x");
    QFile::remove(log);
    session.prepare(&ftp, "/public/sdcard/zel/app");
    QVERIFY(ready.wait(10000));
    // "zel" is known from the first walk, so neither the root nor "sdcard" is listed again.
    // Listing "zel" reveals "app", listing "app" gives its children, and no MKD is sent.
    QCOMPARE(readLog(log).filter(QRegularExpression("^FTP (LIST|MKD)")),
             (QStringList{"FTP LIST zel", "FTP LIST app"}));
    QCOMPARE(ready.last().at(1).value<EntryChildrenInfo>().keys(), QStringList{"a.php"});
}

void TestFtpDeployer::remoteLayoutFromSettings()
{
    QCOMPARE(FtpWorkBase::webRootPath(), QString("/public"));
    QCOMPARE(FtpWorkBase::basePath(), QString("/public/sdcard/zel"));
    QCOMPARE(FtpWorkBase::baseRelativePath(), QString("sdcard/zel"));
    QCOMPARE(FtpWorkBase::backupsDir(false), QString("/public/sdcard/zel-backups"));
    // With true the result is the parent of the base path itself; with false it is the
    // "zel-backups" folder inside that parent.
    QCOMPARE(FtpWorkBase::backupsDir(true), QString("/public/sdcard"));
    QSettings s;
    s.setValue("Graphics/ftp/webRootPath", "/www");
    s.setValue("Graphics/ftp/basePath", "$WEB_ROOT_PATH$/app");
    // The placeholder is replaced by the web root: "/www" and "/app" give "/www/app". The backups
    // folder moves with the parent of the base path but keeps its name.
    QCOMPARE(FtpWorkBase::basePath(), QString("/www/app"));
    QCOMPARE(FtpWorkBase::baseRelativePath(), QString("app"));
    QCOMPARE(FtpWorkBase::backupsDir(false), QString("/www/zel-backups"));
    // The web root itself is the empty path (no "." in the controller's URLs).
    s.setValue("Graphics/ftp/basePath", "$WEB_ROOT_PATH$");
    QCOMPARE(FtpWorkBase::baseRelativePath(), QString());
    s.setValue("Graphics/ftp/basePath", "$WEB_ROOT_PATH$/app");
    s.setValue("Graphics/ftp/webRootPath", "");
    // An empty web root counts as not set and falls back to "/public". The placeholder in the base
    // path expands to that fallback too, not to the empty text.
    QCOMPARE(FtpWorkBase::webRootPath(), QString("/public"));
    QCOMPARE(FtpWorkBase::basePath(), QString("/public/app"));
    writeHostEntry(21, 80);
    // A host that was never deployed yields a null time, which callers can tell from a real one.
    QVERIFY(FtpWorkBase::lastDeployed(kHostPath).isNull());
}

void TestFtpDeployer::loginDialogDefaultsAndPort()
{
    QSettings().remove("Projects");
    writeHostEntry(21, 80);
    QSettings s;
    s.remove("Projects/p1/hosts/1/Graphics/ftpPort");
    s.setValue("Projects/p1/hosts/1/Graphics/ftpPort", QVariant());
    {
        // No port stored: "21"; no default password: empty.
        QSettings t;
        t.beginWriteArray("Projects/p1/hosts");
        // QSettings numbers array entries from 1 in its keys, so index 0 here is the same host as
        // "hosts/1" above.
        t.setArrayIndex(0);
        t.remove("Graphics/ftpPort");
        t.endArray();
    }
    GraphicsUploadDialog dialog(kHostPath, "Graphics Ftp");
    // The widgets are looked up by object name, so renaming one in the dialog makes findChild()
    // return null here.
    auto* user = dialog.findChild<QLineEdit*>("userName");
    auto* pass = dialog.findChild<QLineEdit*>("password");
    auto* port = dialog.findChild<QLineEdit*>("ftpPort");
    QCOMPARE(user->text(), QString("webuser"));
    QCOMPARE(pass->text(), QString());
    QCOMPARE(pass->echoMode(), QLineEdit::Password);
    QCOMPARE(port->text(), QString("21"));
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>("dialogButtonBox")->button(QDialogButtonBox::Ok);
    QVERIFY(ok->isEnabled());
    // Port 0 cannot be connected to, so OK stays disabled until a usable number is entered.
    port->setText("0");
    QVERIFY(!ok->isEnabled());
    port->setText("2121");
    pass->setText("typed");
    // click() runs the accept path at once, without exec(). Besides closing the dialog it stores
    // the port in the host's settings.
    ok->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.port(), quint16(2121));
    QCOMPARE(dialog.password(), QString("typed"));
    QCOMPARE(hostSetting(kHostPath, "Graphics/ftpPort").toString(), QString("2121"));
    QSettings::Status status = QSettings().status();
    Q_UNUSED(status);
    QFile ini(appDir().filePath("Varn/Zel Tools.ini"));
    ini.open(QIODevice::ReadOnly);
    // The typed password may be handed to the caller through password() but must not end up in the
    // settings file.
    QVERIFY(!ini.readAll().contains("typed"));

    credentialStore()->writePassword(GraphicsUploadDialog::defaultPasswordKey(), "stored");
    // A new dialog picks up both stored values: the default password from the credential store and
    // the port that the first dialog saved.
    GraphicsUploadDialog second(kHostPath, "Graphics Ftp");
    QCOMPARE(second.findChild<QLineEdit*>("password")->text(), QString("stored"));
    QCOMPARE(second.findChild<QLineEdit*>("ftpPort")->text(), QString("2121"));
}

void TestFtpDeployer::deployerRunsOneJobAtATime()
{
    FtpTestServer server(m_root->path());
    writeHostEntry(server.port(), 80);
    QTemporaryDir local;
    writeFile(local.filePath("B/data/app.sab"), "sab");
    // Left out of the upload, which is why just one progress step is expected further down
    // although the folder holds two files.
    writeFile(local.filePath("B/.gitignore"), "x");
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    LogCapture log;
    QSignalSpy started(&deployer, &FtpWorkBase::ftpWorkStarted);
    QSignalSpy succeeded(&deployer, &FtpWorkBase::ftpWorkSucceeded);
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    QSignalSpy maxSteps(&deployer, &FtpWorkBase::maxProgressStepsCalculated);

    // The call returns true once the job is accepted. Nothing has been sent yet, so the deployer
    // is still busy on the next line.
    QVERIFY(deployer.uploadBackup({local.filePath("B")}, kHostPath, true, QString()));
    QVERIFY(deployer.isBusy());
    // A second job is refused with false and a log entry. It is not queued, and the running job
    // goes on undisturbed, as the single start signal below shows.
    QVERIFY(!deployer.uploadBackup({local.filePath("B")}, kHostPath, true, QString()));
    QCOMPARE(log.count(Logging::ErrorLevel, "[FtpDeployer] there is a work not done, can not start a new deployment"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
    QCOMPARE(done.first().first().toString(), QString());
    QCOMPARE(succeeded.size(), 1);
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().first().toString(), QString("Start to upload backup files ..."));
    QCOMPARE(maxSteps.first().first().toInt(), 1);
    QCOMPARE(answerer.logins, 1);
    // The local folder keeps its own name below the backups folder, so B/data/app.sab arrives with
    // its whole relative path.
    QCOMPARE(readFile(m_root->filePath("public/sdcard/zel-backups/B/data/app.sab")), QByteArray("sab"));
    QVERIFY(!QFile::exists(m_root->filePath("public/sdcard/zel-backups/B/.gitignore")));
    QVERIFY(!deployer.isBusy());

    // A logged-in connection is reused without asking again.
    QVERIFY(deployer.uploadZelToolsBackup(local.filePath("B/data/app.sab"), kHostPath, true, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
    QCOMPARE(answerer.logins, 1);
    QCOMPARE(started.last().first().toString(), QString("Start to upload Zel tools ..."));
    // Without a target folder this upload goes to the parent of the base path, not to the backups
    // folder.
    QVERIFY(QFile::exists(m_root->filePath("public/sdcard/app.sab")));

    // Nothing to do: no signal at all.
    const int signalsBefore = started.size() + done.size();
    // The only path given does not exist, so there is nothing to send. The call returns false and
    // logs a warning, and callers must not wait for a done signal.
    QVERIFY(!deployer.uploadBackup({local.filePath("missing")}, kHostPath, true, QString()));
    QCOMPARE(started.size() + done.size(), signalsBefore);
    QCOMPARE(log.count(Logging::WarnLevel, "upload file is not supportted: "), 1);
}

void TestFtpDeployer::deployerCancelledLoginAndWrongPassword()
{
    FtpTestServer server(m_root->path());
    writeHostEntry(server.port(), 80);
    QTemporaryDir local;
    writeFile(local.filePath("f.txt"), "1");
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy started(&deployer, &FtpWorkBase::ftpWorkStarted);
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));

    answerer.acceptLogin = false;
    // A cancelled dialog ends the call before a job exists: false is returned, no start signal is
    // sent and the deployer is free again.
    QVERIFY(!deployer.uploadBackup({local.filePath("f.txt")}, kHostPath, true, QString()));
    QCOMPARE(started.size(), 0);
    QVERIFY(!deployer.isBusy());

    answerer.acceptLogin = true;
    answerer.loginPassword = "wrong";
    // True although the password is wrong, because the server's reply comes only after the call
    // has returned. The failure arrives as the text of ftpWorkDone.
    QVERIFY(deployer.uploadBackup({local.filePath("f.txt")}, kHostPath, true, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
    QVERIFY(!done.first().first().toString().isEmpty());
    QVERIFY(!QFile::exists(m_root->filePath("public/sdcard/zel-backups/f.txt")));

    // The next job asks again and, with the right password, succeeds.
    answerer.loginPassword = "secret";
    QVERIFY(deployer.uploadBackup({local.filePath("f.txt")}, kHostPath, true, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
    QCOMPARE(done.last().first().toString(), QString());
    // The cancelled, the wrong and the right attempt each showed the dialog. A failed login is not
    // reused the way a logged-in connection is.
    QCOMPARE(answerer.logins, 3);
    QVERIFY(QFile::exists(m_root->filePath("public/sdcard/zel-backups/f.txt")));
}

void TestFtpDeployer::abortEndsJobOnce()
{
    FtpTestServer server(m_root->path());
    writeHostEntry(server.port(), 80);
    QTemporaryDir local;
    // 40 files of 200000 bytes make 8 MB, enough for many files to be still unsent when the abort
    // comes after the first step.
    for (int i = 0; i < 40; ++i)
        writeFile(local.filePath(QStringLiteral("B/f%1.bin").arg(i)), QByteArray(200000, 'a'));
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy succeeded(&deployer, &FtpWorkBase::ftpWorkSucceeded);
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    QSignalSpy steps(&deployer, &FtpWorkBase::progressStepDone);
    QVERIFY(deployer.uploadBackup({local.filePath("B")}, kHostPath, true, QString()));
    QTRY_VERIFY_WITH_TIMEOUT(steps.size() > 0, 10000);
    deployer.abort();
    // The second call finds no running job and must stay silent. The done signal comes from inside
    // abort(), so it can be counted without waiting.
    deployer.abort();
    QCOMPARE(done.size(), 1);
    // A cancelled upload is not passed off as done: it says what it sent.
    const QString report = done.first().first().toString();
    QVERIFY2(report.startsWith("The upload is incomplete. It was cancelled.\n"), qPrintable(report));
    // The files it did not send are named, the first ten of them.
    QVERIFY2(QRegularExpression("\n(\\d+) file\\(s\\) were not sent:\n(/public/sdcard/zel-backups/B/f\\d+\\.bin\n){10}"
                                "\\.\\.\\. and \\d+ more$")
                 .match(report)
                 .hasMatch(),
             qPrintable(report));
    // Lets the event loop run on, so that a late reply from the aborted transfer would show up as
    // a second done signal.
    QTest::qWait(500);
    QCOMPARE(done.size(), 1);
    QCOMPARE(succeeded.size(), 0);

    // The next job runs normally on the same deployer.
    QVERIFY(deployer.uploadBackup({local.filePath("B/f1.bin")}, kHostPath, true, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
    QCOMPARE(done.last().first().toString(), QString());
    QCOMPARE(succeeded.size(), 1);
}

void TestFtpDeployer::backupUploadModes()
{
    FtpTestServer server(m_root->path());
    writeHostEntry(server.port(), 80);
    QTemporaryDir local;
    writeFile(local.filePath("one.zip"), "zip");
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    // A single file in backup mode lands in the backups folder; a named target folder wins.
    QVERIFY(deployer.uploadBackup({local.filePath("one.zip")}, kHostPath, true, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
    QVERIFY(QFile::exists(m_root->filePath("public/sdcard/zel-backups/one.zip")));
    // "tools" does not exist on the server yet, so the upload has to create the named folder as
    // well.
    QVERIFY(deployer.uploadZelToolsBackup(local.filePath("one.zip"), kHostPath, true, "/public/sdcard/tools"));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
    QVERIFY(QFile::exists(m_root->filePath("public/sdcard/tools/one.zip")));
}

// A backup with files that cannot be read when they are due is no backup:
// the job fails once, naming them, whether other files were sent before or
// none of the last folder could be sent at all; the next job runs.
void TestFtpDeployer::incompleteBackupFails_data()
{
    QTest::addColumn<QStringList>("files");
    // Paths relative to the local folder, each also present in "files": they are written first and
    // removed after the job has been planned.
    QTest::addColumn<QStringList>("vanishing");
    QTest::newRow("one of several") << QStringList{"B/a.txt", "B/b.txt", "B/sub/c.txt"} << QStringList{"B/b.txt"};
    QTest::newRow("the whole last folder") << QStringList{"B/a.txt", "B/sub/c.txt", "B/sub/d.txt"}
                                           << QStringList{"B/sub/c.txt", "B/sub/d.txt"};
    // Here not one file reaches the server, so the job has to end without a single completed
    // transfer.
    QTest::newRow("every file") << QStringList{"B/a.txt"} << QStringList{"B/a.txt"};
}

void TestFtpDeployer::incompleteBackupFails()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, vanishing);
    QDir().mkpath(m_root->filePath("ftp"));
    FtpTestServer server(m_root->filePath("ftp"));
    writeHostEntry(server.port(), 80);
    QTemporaryDir local;
    for (const QString& file : files)
        writeFile(local.filePath(file), file.toUtf8());
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy succeeded(&deployer, &FtpWorkBase::ftpWorkSucceeded);
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));

    // The file list is made during this call, while the files are read later from the event loop.
    // No events run before the removals below, so every file to vanish is gone before its turn.
    QVERIFY(deployer.uploadBackup({local.filePath("B")}, kHostPath, true, QString()));
    // Planned, then gone before they are sent.
    for (const QString& file : vanishing)
        QVERIFY(QFile::remove(local.filePath(file)));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
    const QString error = done.first().first().toString();
    for (const QString& file : vanishing)
        QVERIFY2(error.contains(local.filePath(file)), qPrintable(error));
    QCOMPARE(succeeded.size(), 0);
    QVERIFY(!deployer.isBusy());
    QTest::qWait(300);
    QCOMPARE(done.size(), 1);
    // An unreadable file does not stop the job. In the first row B/a.txt and B/sub/c.txt must have
    // arrived although B/b.txt is missing between them.
    for (const QString& file : files) {
        if (!vanishing.contains(file))
            QVERIFY(QFile::exists(m_root->filePath("ftp/public/sdcard/zel-backups/" + file)));
    }

    // The deployer takes the next job.
    writeFile(local.filePath("C/x.txt"), "x");
    QVERIFY(deployer.uploadBackup({local.filePath("C")}, kHostPath, true, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
    QCOMPARE(done.last().first().toString(), QString());
    // The count covers both jobs, so the one success belongs to the second and the failed job
    // added none.
    QCOMPARE(succeeded.size(), 1);
}

// The server goes off in the middle of an upload and comes back: the file
// cut short is deleted over a connection of its own, which is closed once
// it is done, and the next login opens the job's own connection at once;
// no command of a job waits on (or goes over) the deleting connection.
void TestFtpDeployer::leftoverCleanupHoldsNoConnection()
{
    const QString log = m_root->filePath("ftp.log");
    QDir().mkpath(m_root->filePath("ftp"));
    // Held by pointer, as it has to be stopped during the transfer and destroyed before its
    // successor takes over the port.
    auto first = std::make_unique<FtpTestServer>(m_root->filePath("ftp"), log);
    const quint16 port = first->port();
    QVERIFY(port);
    FtpClient ftp;
    QSignalSpy finished(&ftp, &FtpClient::commandFinished);
    ftp.connectToHost(QStringLiteral("127.0.0.1"), port);
    ftp.login(QStringLiteral("webuser"), QStringLiteral("secret"));
    // Connect and login are the first two finished commands. The later counts of 3 and 6 build on
    // this one.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
    QCOMPARE(ftp.state(), FtpClient::LoggedIn);
    const QString big = m_root->filePath("huge.gr");
    // 64 MiB keep the transfer running long enough for the first progress signal to arrive with
    // most of the file still unsent.
    writeFile(big, QByteArray(64 * 1024 * 1024, 'h'));
    QFile file(big);
    QVERIFY(file.open(QIODevice::ReadOnly));
    connect(&ftp, &FtpClient::dataTransferProgress, this, [&](qint64 done, qint64) {
        // The connection lives as long as the client, so this may run again after first.reset();
        // the null check covers that.
        if (first && done > 0)
            first->stop();
    });
    ftp.putReplacing(&file, QStringLiteral("/huge.gr"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 30000);
    QVERIFY(finished.last().at(1).toBool());
    // The upload goes to a temporary "_uploading_" name, so a broken transfer leaves that file
    // behind and not a cut huge.gr. The client remembers it here until it has been deleted.
    QCOMPARE(ftp.leftovers().keys(), QStringList{"/_uploading_huge.gr"});
    first.reset();

    // The server comes back on its port; the job ends as the deployer ends
    // it, and the cut file goes.
    FtpTestServer second(m_root->filePath("ftp"), log, "secret", QString(), QString(),
                         {"--port", QString::number(port), "--log-sessions"});
    QCOMPARE(second.port(), port);
    ftp.abort();
    // Aborting starts the deletion, which runs on the event loop; the entry disappears once the
    // file has been dealt with.
    QTRY_VERIFY_WITH_TIMEOUT(ftp.leftovers().isEmpty(), 30000);
    QVERIFY(readLog(log).contains("FTP DELE /_uploading_huge.gr"));
    QVERIFY(!QFile::exists(m_root->filePath("ftp/_uploading_huge.gr")));
    // The deleting connection ends of itself.
    QTRY_COMPARE_WITH_TIMEOUT(readLog(log).filter("FTP-DISCONNECT ").size(), 1, 20000);

    // The next job logs in over its own connection, which stays open.
    ftp.connectToHost(QStringLiteral("127.0.0.1"), port);
    ftp.login(QStringLiteral("webuser"), QStringLiteral("secret"));
    ftp.list(QStringLiteral("/"));
    // Three commands from before plus connect, login and list. The deleting connection adds none
    // to this count, so its commands stay out of the job's signals.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 6, 30000);
    for (int i = 3; i < 6; ++i)
        QVERIFY2(!finished.at(i).at(1).toBool(), qPrintable(ftp.errorString()));
    const QStringList sessions = readLog(log).filter(QRegularExpression("^FTP-(DIS)?CONNECT "));
    // One connection deleted the file and one serves the new job. The single disconnect belongs to
    // the first of them, so the job's connection is still open.
    QCOMPARE(sessions.filter("FTP-CONNECT ").size(), 2);
    QCOMPARE(sessions.filter("FTP-DISCONNECT ").size(), 1);
}

// Supplies main() with the application object and event loop that the dialogs and sockets need.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestFtpDeployer)
#include "tst_ftp_deployer.moc"
