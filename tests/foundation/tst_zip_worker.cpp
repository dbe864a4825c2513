/*
 * Packs files and folders from a temporary directory into zip archives and opens the results with
 * QuaZip to compare names and bytes. Most tests call zipPaths directly and so run in the test's
 * own thread; the last one starts the worker as a thread and waits for its signal. Besides
 * contents, the tests check what stays on disk after success and after failure.
 */
#include "found_test_support.h"
#include "file_utils.h"
#include "zip_worker.h"

#include <QSignalSpy>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

class TestZipWorker : public QObject
{
    Q_OBJECT
private slots:
    void archiveReadBack();
    void emptyListGivesEmptyArchive();
    void missingPathFailsAndKeepsOldArchive();
    void folderLinkLoopEnds();
    void workerThreadReportsResult();
};

// The i / 13 term stretches the cycle from 256 to 832 bytes: byte 0 is 0, but byte 256 is (1792 +
// 19) & 255 = 19. As 8192 is not a multiple of 832, swapped or repeated neighbouring blocks of
// that size show up in a comparison.
static QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 13) & 0xff);
    return data;
}

static void writeFile(const QString& path, const QByteArray& bytes)
{
    // Opening a file for writing does not create its folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// name -> contents of every file entry in the archive.
static QMap<QString, QByteArray> readArchive(const QString& path)
{
    QMap<QString, QByteArray> result;
    QuaZip zip(path);
    // An archive that cannot be opened gives an empty map, the same as one without entries.
    if (!zip.open(QuaZip::mdUnzip))
        return result;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // Reads the entry the archive currently stands on. It goes out of scope, and so closes,
        // before the loop moves on.
        QuaZipFile file(&zip);
        if (file.open(QIODevice::ReadOnly))
            result.insert(file.getActualFileName(), file.readAll());
    }
    zip.close();
    return result;
}

void TestZipWorker::archiveReadBack()
{
    QTemporaryDir dir;
    const QString graphics = dir.filePath("graphics");
    // The sizes cover no data, exactly 8192 bytes, a few bytes beyond a multiple of it, and a
    // length in between.
    const QMap<QString, int> sizes{{"a/b.gr", 10000}, {"a/exact.bin", 8192}, {"big.bin", 3 * 8192 + 5},
                                   {"empty.txt", 0}, {"skip/x.txt", 3}, {"skipfile.txt", 4}};
    for (auto it = sizes.begin(); it != sizes.end(); ++it)
        writeFile(graphics + "/" + it.key(), pattern(it.value()));
    writeFile(dir.filePath("single.txt"), "single");

    const QString zipPath = dir.filePath("out.zip");
    QList<ZipEntry> entries;
    // The folder's contents go under "pages", with one subfolder and one file left out by their
    // full paths. The next entry names no folder and lands directly under the root.
    entries << ZipEntry{graphics, "pages", {graphics + "/skip", graphics + "/skipfile.txt"}};
    entries << ZipEntry{dir.filePath("single.txt"), QString(), {}};
    ZipWorker worker(zipPath, entries);
    worker.setRootFolder("R");
    QVERIFY(worker.zipPaths(zipPath));

    const QMap<QString, QByteArray> archive = readArchive(zipPath);
    // QMap returns its keys sorted, so the order of packing does not matter here.
    QCOMPARE(archive.keys(), (QStringList{"R/pages/a/b.gr", "R/pages/a/exact.bin", "R/pages/big.bin",
                                          "R/pages/empty.txt", "R/single.txt"}));
    QCOMPARE(archive.value("R/pages/a/b.gr"), pattern(10000));
    QCOMPARE(archive.value("R/pages/a/exact.bin"), pattern(8192));
    QCOMPARE(archive.value("R/pages/big.bin"), pattern(3 * 8192 + 5));
    QCOMPARE(archive.value("R/pages/empty.txt"), QByteArray());
    QCOMPARE(archive.value("R/single.txt"), QByteArray("single"));
    // No temporary file is left beside the archive.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"out.zip", "single.txt"}));
}

void TestZipWorker::emptyListGivesEmptyArchive()
{
    QTemporaryDir dir;
    ZipWorker worker(dir.filePath("e.zip"), {});
    // Without setRootFolder the name defaults to "Zel_" and eight digits.
    QVERIFY(QRegularExpression("^Zel_\\d{8}$").match(worker.rootFolder()).hasMatch());
    QVERIFY(worker.zipPaths(dir.filePath("e.zip")));
    // An empty zip is its end-of-central-directory record alone, with no
    // entries (QuaZip's reader refuses to open such an archive).
    const QByteArray bytes = dumpFile(dir.filePath("e.zip"));
    // 22 bytes is the fixed length of that record when it carries no comment.
    QCOMPARE(bytes.size(), 22);
    QVERIFY(bytes.startsWith("PK\x05\x06"));
    // Bytes 8 to 11 hold two 16-bit entry counts, one for this disk and one for the whole archive.
    QCOMPARE(bytes.mid(8, 4), QByteArray(4, '\0'));
}

void TestZipWorker::missingPathFailsAndKeepsOldArchive()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("ok.txt"), "ok");
    writeFile(dir.filePath("out.zip"), "previous archive");
    ZipWorker worker(dir.filePath("out.zip"),
                     {ZipEntry{dir.filePath("ok.txt"), {}, {}}, ZipEntry{dir.filePath("missing"), {}, {}}});
    LogCapture log;
    QVERIFY(!worker.zipPaths(dir.filePath("out.zip")));
    QCOMPARE(log.count(Logging::ErrorLevel, "failed to create zip archive: "), 1);
    QCOMPARE(dumpFile(dir.filePath("out.zip")), QByteArray("previous archive"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"ok.txt", "out.zip"}));
}

void TestZipWorker::folderLinkLoopEnds()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("tree/a/f.txt"), "f");
    // The link leads back to the top of the tree, so a walk that followed it without limit would
    // never end.
    QVERIFY(QFile::link(dir.filePath("tree"), dir.filePath("tree/a/back")));
    // The archive is written beside the tree, not into it, so it cannot pack itself.
    ZipWorker worker(dir.filePath("loop.zip"), {ZipEntry{dir.filePath("tree"), {}, {}}});
    worker.setRootFolder("R");
    QVERIFY(worker.zipPaths(dir.filePath("loop.zip")));
    // Checks the real file alone and leaves open whether anything below the link is packed.
    QVERIFY(readArchive(dir.filePath("loop.zip")).contains("R/a/f.txt"));
}

void TestZipWorker::workerThreadReportsResult()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("x.txt"), pattern(20000));
    // Created on the heap because deleteLater below destroys it.
    auto* worker = new ZipWorker(dir.filePath("t.zip"), {ZipEntry{dir.filePath("x.txt"), "sub", {}}});
    QSignalSpy result(worker, &ZipWorker::resultReady);
    QSignalSpy destroyed(worker, &QObject::destroyed);
    // Connected before the start so that even a very quick run cannot finish unnoticed. The object
    // belongs to the test's thread, and the waiting checks below run the events that delete it.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    QTRY_COMPARE(result.count(), 1);
    QCOMPARE(result.first().at(0).toBool(), true);
    QCOMPARE(result.first().at(1).toString(), dir.filePath("t.zip"));
    QTRY_COMPARE(destroyed.count(), 1);
    // No root folder was set, so the entry's name has a variable part and just the number of
    // entries is compared.
    QCOMPARE(readArchive(dir.filePath("t.zip")).size(), 1);
}

QTEST_GUILESS_MAIN(TestZipWorker)
#include "tst_zip_worker.moc"
