// Recursive downloads from a real FTP server: graphics pages with their
// "_backup" copies, backups under "_part_" names, single files, and remote
// names that must never become local paths.

#include "deploy_test_support.h"
#include "ftp_deployer.h"
#include "ftp_downloader.h"

#include <QSignalSpy>
#include <QtTest>

// Runs download jobs against a scratch FTP server and compares the local files that result with
// what the remote tree held. Each case plants remote files under m_root, and the deployer tests
// start a server on its ftp folder, store the server's port in the host entry and hand run() a
// lambda that starts the job. run() blocks until the job's final signal and returns its text,
// which is empty on success. Two tests work without a deployer: one asks a downloader only for its
// path mapping, the other drives a folder query on a bare client.
class TestDownloads : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void graphicsDownload();
    void graphicsDownloadWithoutStartFolders_data();
    void graphicsDownloadWithoutStartFolders();
    void backupAndCommonDownloads();
    void deepestRootWins();
    void hostileRemoteNamesAreRefused();
    void fileQueryListsOneLevel();

private:
    QString run(FtpDeployer& deployer, const std::function<bool()>& start);
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_root;
};

// Qt Test calls this before each test function and each data row, so no case sees the settings or
// files of another one.
void TestDownloads::init()
{
    m_app = std::make_unique<TestAppDir>();
    m_root = std::make_unique<QTemporaryDir>();
    setCredentialStore(std::make_unique<MemoryCredentialStore>());
}

void TestDownloads::cleanup()
{
    setCredentialStore(nullptr);
    m_root.reset();
    m_app.reset();
}

// Turns a job into one comparable string: the text of ftpWorkDone, "<refused>" if start() returns
// false, or "<timeout>" after 20 seconds. start() has to return before the job ends, because
// wait() counts only signals that arrive while it runs.
QString TestDownloads::run(FtpDeployer& deployer, const std::function<bool()>& start)
{
    QSignalSpy done(&deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
    if (!start())
        return "<refused>";
    if (!done.wait(20000))
        return "<timeout>";
    return done.first().first().toString();
}

// setFileTime() needs an open file. ReadWrite is used because it keeps the content, where
// WriteOnly alone would truncate it.
static void setMtime(const QString& path, const QDateTime& when)
{
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.setFileTime(when, QFileDevice::FileModificationTime);
}

void TestDownloads::graphicsDownload()
{
    const QString zel = m_root->filePath("ftp/public/sdcard/zel");
    writeFile(zel + "/app/grdata/page.gr", "remote page");
    // A remote file of zero bytes must still appear locally, although its transfer carries no
    // data.
    writeFile(zel + "/app/grdata/sub/empty.gr", "");
    // The marker counts only at the start of a name: this file is skipped, while x_outdated_.gr
    // below holds the same marker further in and is fetched.
    writeFile(zel + "/app/grdata/_outdated_page.gr", "old");
    writeFile(zel + "/app/grdata/x_outdated_.gr", "x");
    writeFile(zel + "/app/graphics/assets/imported/pic.png", "png");
    FtpTestServer server(m_root->filePath("ftp"));
    writeHostEntry(server.port(), 80);
    const QString pages = graphicsDir(kHostPath).absolutePath();
    writeFile(pages + "/page.gr", "local page");
    // Puts the local page a day behind the remote one, far more than the minute to which listing
    // times may be rounded.
    setMtime(pages + "/page.gr", QDateTime::currentDateTime().addDays(-1));

    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    LogCapture log;
    QSignalSpy steps(&deployer, &FtpWorkBase::progressStepDone);
    QCOMPARE(run(deployer, [&] { return deployer.download(kHostPath, false); }), QString());
    QCOMPARE(readFile(pages + "/page.gr"), QByteArray("remote page"));
    QCOMPARE(readFile(pages + "/_backup/page.gr"), QByteArray("local page"));
    QVERIFY(QFile::exists(pages + "/sub/empty.gr"));
    QCOMPARE(QFileInfo(pages + "/sub/empty.gr").size(), 0);
    QVERIFY(!QFile::exists(pages + "/_outdated_page.gr"));
    QVERIFY(QFile::exists(pages + "/x_outdated_.gr"));
    QCOMPARE(readFile(graphicsAssetsDir().filePath("imported/pic.png")), QByteArray("png"));
    // Two remote names contain the marker but only one begins with it, so one entry is expected.
    QCOMPARE(log.count(Logging::InfoLevel, "ignore files starting with '_outdated_': "), 1);
    QVERIFY(!steps.isEmpty());
    QVERIFY(steps.last().first().toInt() <= 100);

    // A remote file older than the last deployment never replaces a local copy.
    writeFile(pages + "/page.gr", "edited locally");
    // The local page is now two days old and the remote one was written moments ago, so the file
    // times alone would favour a fetch. The last deployment, set to tomorrow, is later than the
    // remote file and is what holds it back.
    setMtime(pages + "/page.gr", QDateTime::currentDateTime().addDays(-2));
    setHostSetting(kHostPath, "Graphics/lastDeployed", QDateTime::currentDateTime().addDays(1).toString(Qt::ISODate));
    QCOMPARE(run(deployer, [&] { return deployer.download(kHostPath, false); }), QString());
    QCOMPARE(readFile(pages + "/page.gr"), QByteArray("edited locally"));
    // Forced: fetched whatever the times.
    QCOMPARE(run(deployer, [&] { return deployer.download(kHostPath, true); }), QString());
    QCOMPARE(readFile(pages + "/page.gr"), QByteArray("remote page"));
    // The backup folder keeps the copy replaced last: "edited locally" has taken the place of
    // "local page" from the first download.
    QCOMPARE(readFile(pages + "/_backup/page.gr"), QByteArray("edited locally"));
}

// A controller that has no pages or no imported images yet lacks those
// folders: that is nothing to fetch, not a failure, and the rest is fetched.
void TestDownloads::graphicsDownloadWithoutStartFolders_data()
{
    // Paths are relative to the zel folder on the server.
    QTest::addColumn<QStringList>("remote");
    QTest::newRow("no imported images") << QStringList{"app/grdata/page.gr", "app/grdata/sub/two.gr"};
    QTest::newRow("no pages") << QStringList{"app/graphics/assets/imported/pic.png"};
    // index.php only makes the zel folder exist. It lies outside both fetched folders, so this row
    // checks that the job succeeds with nothing to fetch.
    QTest::newRow("no application folder") << QStringList{"index.php"};
}

void TestDownloads::graphicsDownloadWithoutStartFolders()
{
    QFETCH(QStringList, remote);
    const QString zel = m_root->filePath("ftp/public/sdcard/zel");
    // Each file holds its own path as content, so a file stored under the wrong name would show up
    // in the comparison.
    for (const QString& file : remote)
        writeFile(zel + "/" + file, file.toUtf8());
    FtpTestServer server(m_root->filePath("ftp"));
    writeHostEntry(server.port(), 80);
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    QSignalSpy succeeded(&deployer, &FtpWorkBase::ftpWorkSucceeded);
    QCOMPARE(run(deployer, [&] { return deployer.download(kHostPath, false); }), QString());
    QCOMPARE(succeeded.size(), 1);
    const QString pages = graphicsDir(kHostPath).absolutePath();
    for (const QString& file : remote) {
        // mid(11) cuts "app/grdata/", so "app/grdata/sub/two.gr" is expected at "sub/two.gr" below
        // the pages folder. In the other branch mid(29) cuts "app/graphics/assets/imported/" in
        // the same way.
        if (file.startsWith("app/grdata/"))
            QCOMPARE(readFile(pages + "/" + file.mid(11)), file.toUtf8());
        else if (file.startsWith("app/graphics/assets/imported/"))
            QCOMPARE(readFile(graphicsAssetsDir().filePath("imported/" + file.mid(29))), file.toUtf8());
    }
    // The connection stays usable for the next job.
    QCOMPARE(run(deployer, [&] { return deployer.download(kHostPath, true); }), QString());
    QCOMPARE(answerer.logins, 1);
}

void TestDownloads::backupAndCommonDownloads()
{
    writeFile(m_root->filePath("ftp/public/sdcard/zel-backups/B/app/data.sab"), "sab");
    writeFile(m_root->filePath("ftp/public/sdcard/zel-backups/B/My Folder/note.txt"), "note");
    writeFile(m_root->filePath("ftp/public/sdcard/zel/app/utils.php"), "<?php // utils");
    FtpTestServer server(m_root->filePath("ftp"));
    writeHostEntry(server.port(), 80);
    QTemporaryDir local;
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;

    // No start folder is passed, and B is found in the backups folder beside zel. Its content
    // arrives under "_part_B", and nothing may appear under the plain name.
    QCOMPARE(run(deployer, [&] { return deployer.downloadBackup(local.path(), {"B"}, kHostPath, true, {}); }), QString());
    QCOMPARE(readFile(local.filePath("_part_B/app/data.sab")), QByteArray("sab"));
    QCOMPARE(readFile(local.filePath("_part_B/My Folder/note.txt")), QByteArray("note"));
    QVERIFY(!QFile::exists(local.filePath("B")));

    // A single file named under a folder lands directly in the local folder.
    QSignalSpy started(&deployer, &FtpWorkBase::ftpWorkStarted);
    QCOMPARE(run(deployer,
                 [&] {
                     return deployer.downloadCommon(local.path(), {"utils.php"}, kHostPath, true,
                                                    {FtpWorkBase::basePath() + "/app"}, "Fetching utils ...");
                 }),
             QString());
    QCOMPARE(started.first().first().toString(), QString("Fetching utils ..."));
    QCOMPARE(readFile(local.filePath("utils.php")), QByteArray("<?php // utils"));
}

// Needs no server: localFilePath() maps names by the items and roots that were set before, and the
// client is never connected.
void TestDownloads::deepestRootWins()
{
    FtpClient ftp;
    BackupFtpDownloader downloader(&ftp);
    QTemporaryDir local;
    downloader.setDownloadItems({"b", "c"}, {"/a", "/a/b"});
    downloader.setLocalDir(local.path());
    // This path lies under both roots. Measured from "/a" it would become "_part_b/c/x"; the
    // longer root "/a/b" wins and gives "_part_c/x".
    QCOMPARE(downloader.localFilePath("/a/b/c/x"), local.filePath("_part_c/x"));
    // "/a/b2" shares its first characters with "/a/b" but is another folder, so the root is "/a"
    // and the first part below it is "b2".
    QCOMPARE(downloader.localFilePath("/a/b2/x"), local.filePath("_part_b2/x"));
    QCOMPARE(downloader.localFilePath("/elsewhere/x"), QString());
    // Begins with a root as text but climbs out of it through "..", so it gets no local path, just
    // like a path outside the roots.
    QCOMPARE(downloader.localFilePath("/a/../../etc/x"), QString());
}

void TestDownloads::hostileRemoteNamesAreRefused()
{
    writeFile(m_root->filePath("ftp/public/sdcard/zel-backups/B/ok.txt"), "ok");
    FtpTestServer server(m_root->filePath("ftp"), QString(), "secret", "../../escape.txt");
    writeHostEntry(server.port(), 80);
    QTemporaryDir local;
    GraphicsUploadDialog login(kHostPath, "Graphics Ftp");
    FtpDeployer deployer(&login);
    DialogAnswerer answerer;
    LogCapture log;
    QCOMPARE(run(deployer, [&] { return deployer.downloadBackup(local.filePath("in"), {"B"}, kHostPath, true, {}); }),
             QString());
    QCOMPARE(readFile(local.filePath("in/_part_B/ok.txt")), QByteArray("ok"));
    // Seen from in/_part_B, "../../escape.txt" would land here, beside "in"; the next check covers
    // one level less. The refused name does not fail the job, and ok.txt still arrives.
    QVERIFY(!QFile::exists(local.filePath("escape.txt")));
    QVERIFY(!QFile::exists(local.filePath("in/escape.txt")));
    QVERIFY(log.count(Logging::ErrorLevel, "refused remote name") >= 1);
}

void TestDownloads::fileQueryListsOneLevel()
{
    writeFile(m_root->filePath("ftp/a/one.txt"), "1");
    writeFile(m_root->filePath("ftp/a/_outdated_two.txt"), "2");
    writeFile(m_root->filePath("ftp/a/sub/deep.txt"), "3");
    FtpTestServer server(m_root->filePath("ftp"));
    FtpClient ftp;
    QSignalSpy done(&ftp, &FtpClient::done);
    ftp.connectToHost("127.0.0.1", server.port());
    ftp.login("webuser", "secret");
    QVERIFY(done.wait(10000));
    FtpFileQuery query(&ftp);
    // The test passes finished command ids on to the query, which takes its progress from
    // onWorkCommandFinished().
    connect(&ftp, &FtpClient::commandFinished, &query, [&](int id, bool) { query.onWorkCommandFinished(id); });
    QSignalSpy entries(&query, &FtpFileQuery::listEntryInfo);
    query.setFolders({"/a"});
    query.prepare(kHostPath, false);
    QCOMPARE(query.totalSteps(), 1);
    query.start();
    QVERIFY(done.wait(10000));
    QStringList names;
    for (const auto& e : query.results().value("/a"))
        names << e.name + (e.isDir ? "/" : "");
    names.sort();
    // Of the three planted files only one.txt is reported: the "_outdated_" name is left out, and
    // "sub" appears as a folder without being entered.
    QCOMPARE(names, (QStringList{"one.txt", "sub/"}));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(query.finishedSteps(), 1);
}

QTEST_MAIN(TestDownloads)
#include "tst_downloads.moc"
