/*
 * Checks the file helpers on real files in temporary folders: cleaning by age, copying, removing,
 * reading, touching, conditional writing and opening a path. A test builds a small tree with
 * writeFile, backdates files with setAge where time matters, calls the helper and looks at what is
 * on disk, at the return value or at the captured log. The temporary folder is deleted when the
 * test function ends, so tests share no files. The rules for links, hidden files and existing
 * targets are where a change could lose user data.
 */
#include "file_utils.h"
#include "found_test_support.h"

#include <QDesktopServices>
#include <QtTest>

#include <filesystem>

// Stands in for the desktop's URL opener. QDesktopServices calls the handler by its method name,
// so open() has to stay a slot taking one QUrl.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class TestFileUtils : public QObject
{
    Q_OBJECT
private slots:
    void cleanupFilesAges_data();
    void cleanupFilesAges();
    void cleanupFilesLeavesFolders();
    void copyFileNeverOverwrites();
    void copyFolderMergesAndRefusesExisting();
    void copyFolderIntoItselfRefused();
    void copyFolderCopiesLinksAsLinks();
    void removeDirDoesNotFollowLinks();
    void dumpFileMissing();
    void touchFile();
    void writeFileIfChangedKeepsSameContent();
    void openLocalPath_data();
    void openLocalPath();
};

// Makes the parent folders as needed and replaces earlier contents. The file is closed on return,
// so a later setAge is not overwritten by a delayed write. A failing QVERIFY leaves just this
// helper, though the test is still marked as failed.
static void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Moves the modification time back by the given seconds; a negative number puts it in the future.
// The file has to be open for its time to be set.
static void setAge(const QString& path, qint64 seconds)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

void TestFileUtils::cleanupFilesAges_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<bool>("removed");
    const qint64 hour = 3600;
    const qint64 day = 24 * hour;
    QTest::newRow("1 day: 23 h kept") << 1 << 23 * hour << false;
    QTest::newRow("1 day: 25 h removed") << 1 << 25 * hour << true;
    QTest::newRow("7 days: 6 d 23 h kept") << 7 << 6 * day + 23 * hour << false;
    // The five extra seconds put the file just past the limit of seven days.
    QTest::newRow("7 days: exactly 7 d removed") << 7 << 7 * day + 5 << true;
    // An age of minus two hours is a time in the future, which is removed as if it were old.
    QTest::newRow("future time removed") << 7 << -2 * hour << true;
}

void TestFileUtils::cleanupFilesAges()
{
    QFETCH(int, days);
    QFETCH(qint64, ageSeconds);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString file = dir.filePath("f.txt");
    writeFile(file, "x");
    setAge(file, ageSeconds);
    LogCapture log;
    cleanupFiles(dir.path(), days);
    QCOMPARE(!QFileInfo::exists(file), removed);
    // Log capture starts after the set-up, so the count covers the cleaning alone: one line for a
    // removed file, none for a kept one.
    QCOMPARE(log.count(Logging::InfoLevel, "Clean old file: "), removed ? 1 : 0);
}

void TestFileUtils::cleanupFilesLeavesFolders()
{
    QTemporaryDir dir;
    // Both files are far older than the one day limit, so age cannot be what saves them: cleaning
    // neither enters sub-folders nor touches hidden files.
    writeFile(dir.filePath("sub/old.txt"), "x");
    setAge(dir.filePath("sub/old.txt"), 30 * 86400);
    writeFile(dir.filePath(".hidden"), "x");
    setAge(dir.filePath(".hidden"), 30 * 86400);
    cleanupFiles(dir.path(), 1);
    QVERIFY(QFileInfo::exists(dir.filePath("sub/old.txt")));
    QVERIFY(QFileInfo::exists(dir.filePath(".hidden")));
}

void TestFileUtils::copyFileNeverOverwrites()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.txt"), "new");
    writeFile(dir.filePath("b.txt"), "old");
    QVERIFY(!copyPath(dir.filePath("a.txt"), dir.filePath("b.txt")));
    QCOMPARE(dumpFile(dir.filePath("b.txt")), QByteArray("old"));
    QDir().mkpath(dir.filePath("t"));
    // When the target is an existing folder, the file is put inside it under its own name.
    QVERIFY(copyPath(dir.filePath("a.txt"), dir.filePath("t")));
    QCOMPARE(dumpFile(dir.filePath("t/a.txt")), QByteArray("new"));
    QVERIFY(!copyPath(dir.filePath("missing.txt"), dir.filePath("t")));
}

void TestFileUtils::copyFolderMergesAndRefusesExisting()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("S/one.txt"), "1");
    writeFile(dir.filePath("S/deep/two.txt"), "2");
    writeFile(dir.filePath("T/S/keep.txt"), "k");
    // The folder itself lands in the target, as T/S. That folder already exists, so the contents
    // are merged and keep.txt stays.
    QVERIFY(copyPath(dir.filePath("S"), dir.filePath("T")));
    QCOMPARE(dumpFile(dir.filePath("T/S/one.txt")), QByteArray("1"));
    QCOMPARE(dumpFile(dir.filePath("T/S/deep/two.txt")), QByteArray("2"));
    QCOMPARE(dumpFile(dir.filePath("T/S/keep.txt")), QByteArray("k"));
    // The second copy meets files that the first one made and is refused. In the next check the
    // target folder is missing, and it is not created.
    QVERIFY(!copyPath(dir.filePath("S"), dir.filePath("T")));
    QVERIFY(!copyPath(dir.filePath("S"), dir.filePath("missing")));
}

void TestFileUtils::copyFolderIntoItselfRefused()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("S/one.txt"), "1");
    QDir().mkpath(dir.filePath("S/sub"));
    // Without this refusal the copy would keep finding its own output inside the source and go on
    // without end.
    QVERIFY(!copyPath(dir.filePath("S"), dir.filePath("S/sub")));
    QVERIFY(!copyPath(dir.filePath("S"), dir.filePath("S")));
    QCOMPARE(QDir(dir.filePath("S/sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestFileUtils::copyFolderCopiesLinksAsLinks()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("S/one.txt"), "1");
    writeFile(dir.filePath("outside/big.txt"), "o");
    QDir().mkpath(dir.filePath("T"));
    // A link back to an ancestor, one to a tree elsewhere and one to a file.
    QVERIFY(QFile::link(dir.path(), dir.filePath("S/up")));
    QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("S/away")));
    QVERIFY(QFile::link("one.txt", dir.filePath("S/alias.txt")));
    QVERIFY(copyPath(dir.filePath("S"), dir.filePath("T")));
    QCOMPARE(dumpFile(dir.filePath("T/S/one.txt")), QByteArray("1"));
    for (const char* name : {"up", "away", "alias.txt"}) {
        const QFileInfo copy(dir.filePath(QStringLiteral("T/S/") + name));
        QVERIFY2(copy.isSymLink(), name);
        // Compares the stored target texts rather than the files they lead to, so a relative link
        // turned into an absolute one would be noticed.
        QCOMPARE(std::filesystem::read_symlink(copy.filePath().toStdString()),
                 std::filesystem::read_symlink(dir.filePath(QStringLiteral("S/") + name).toStdString()));
    }
    // The relative link stays relative.
    QCOMPARE(dumpFile(dir.filePath("T/S/alias.txt")), QByteArray("1"));
    // The four entries are one.txt and the three links. The System filter also lists broken links,
    // so none can be missed.
    QCOMPARE(QDir(dir.filePath("T/S")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(), 4);
}

void TestFileUtils::removeDirDoesNotFollowLinks()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("keep/precious.txt"), "p");
    writeFile(dir.filePath("gone/a/b.txt"), "b");
    QVERIFY(QFile::link(dir.filePath("keep"), dir.filePath("gone/link")));
    QVERIFY(QFile::link(dir.filePath("keep/precious.txt"), dir.filePath("gone/filelink")));
    QVERIFY(removeDirRecursively(dir.filePath("gone")));
    QVERIFY(!QFileInfo::exists(dir.filePath("gone")));
    QCOMPARE(dumpFile(dir.filePath("keep/precious.txt")), QByteArray("p"));

    writeFile(dir.filePath("withhidden/.h"), "h");
    writeFile(dir.filePath("withhidden/v.txt"), "v");
    // A hidden file is not removed, so its folder cannot be either and the result is false. The
    // visible file is gone all the same: false does not mean that nothing was deleted.
    QVERIFY(!removeDirRecursively(dir.filePath("withhidden")));
    QVERIFY(!QFileInfo::exists(dir.filePath("withhidden/v.txt")));
}

void TestFileUtils::dumpFileMissing()
{
    QTemporaryDir dir;
    LogCapture log;
    QVERIFY(dumpFile(dir.filePath("missing")).isEmpty());
    QCOMPARE(log.count(Logging::ErrorLevel, "failed to open file: "), 1);
    // The length is given because a plain C string would end at the zero byte and hold just the a.
    // Reading must return all three bytes.
    writeFile(dir.filePath("x"), QByteArray("a\0b", 3));
    QCOMPARE(dumpFile(dir.filePath("x")), QByteArray("a\0b", 3));
}

void TestFileUtils::touchFile()
{
    QTemporaryDir dir;
    // The calls below need the leading colons, since this test slot has the same name as the
    // function and would hide it.
    const QString path = dir.filePath("t.txt");
    ::touchFile(path);
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(QFileInfo(path).size(), 0);
    writeFile(path, "data");
    // Five days back makes the new time plain to see. Touching must renew the time without
    // emptying the file.
    setAge(path, 5 * 86400);
    ::touchFile(path);
    QVERIFY(qAbs(QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(dumpFile(path), QByteArray("data"));
}

// Same bytes: the file and its time stay; other bytes replace it whole; a
// missing file is made, even empty.
void TestFileUtils::writeFileIfChangedKeepsSameContent()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("w.txt");
    // The result is an error text, empty on success.
    QCOMPARE(writeFileIfChanged(path, QByteArray()), QString());
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(writeFileIfChanged(path, "data"), QString());
    // Backdated so that an unneeded rewrite would show in the time, which is read back from disk
    // because the file system may round it.
    setAge(path, 86400);
    const QDateTime old = QFileInfo(path).lastModified();
    QCOMPARE(writeFileIfChanged(path, "data"), QString());
    QCOMPARE(QFileInfo(path).lastModified(), old);
    // The new text has the same length as the old one, so comparing sizes would not be enough to
    // see the change.
    QCOMPARE(writeFileIfChanged(path, "date"), QString());
    QCOMPARE(dumpFile(path), QByteArray("date"));
    QVERIFY(QFileInfo(path).lastModified() > old);
    QVERIFY(!writeFileIfChanged(dir.filePath("missing/w.txt"), "x").isEmpty());
}

void TestFileUtils::openLocalPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("localFile");
    QTest::newRow("absolute") << "/tmp/some dir/a.txt" << "/tmp/some dir/a.txt";
    // Read as a URL, the hash would start a fragment and the question mark a query, cutting the
    // file name short.
    QTest::newRow("hash and question mark") << "/tmp/a#b?c.txt" << "/tmp/a#b?c.txt";
    QTest::newRow("already a URL, capitals") << "FILE:///tmp/x" << "/tmp/x";
}

void TestFileUtils::openLocalPath()
{
    QFETCH(QString, path);
    QFETCH(QString, localFile);
    UrlCatcher catcher;
    // The handler is registered for the whole process and points to a local object, so it is unset
    // again before that object goes out of scope.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    ::openLocalPath(path);
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.urls.size(), 1);
    QVERIFY(catcher.urls.first().isLocalFile());
    QCOMPARE(catcher.urls.first().toLocalFile(), localFile);
}

QTEST_MAIN(TestFileUtils)
#include "tst_file_utils.moc"
