/*
 * Tests that run the kit database, the manifest database and the loader thread against real kit
 * archives written to temporary folders. A test first fills a data folder, then asks getInstance
 * for the database of that path, and checks what it returns, the signals it emits and the log
 * lines it writes. Instances are kept per path text, so a new temporary folder gives a database
 * with no state from earlier tests. Order matters inside a test: the first listing call does the
 * scan, so files, log captures and signal spies have to be in place before it. Results that come
 * from the folder watcher, a repeated look or the loader thread need the event loop, which the
 * QTRY macros run while they wait.
 */
#include "kit_db.h"
#include "kit_manifest.h"
#include "kit_part.h"
#include "type_manifest.h"
#include "manifest_db.h"

#include "found_test_support.h"
#include "sedona_test_support.h"

#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace SedonaTest;

// Lets a QVariant hold this pointer, which QSignalSpy needs in order to record signal arguments of
// the type.
Q_DECLARE_METATYPE(const KitPart*)

namespace {

// Lets KitPart format the number, so the tests and the code under test share one text form for
// checksums.
QString checksumText(quint32 checksum)
{
    return KitPart(QString(), checksum, QString()).checksumText();
}

// Writes kits/<folder>/<file> as a kit archive whose manifest names the kit.
bool writeKit(const QString& dataFolder, const QString& folder, const QString& fileName, const QString& name,
              quint32 checksum, const QString& depends = QString())
{
    // The manifest takes its name and checksum from the arguments, not from the file name, so a
    // test can put a correct manifest into a badly named file.
    const QByteArray manifest = kitManifestXml(name, checksumText(checksum), depends,
                                               QStringLiteral("<type id=\"0\" name=\"T\"/>"));
    // A folder of "." places the archive directly in "kits".
    return writeZip(QDir(dataFolder).filePath(QStringLiteral("kits/%1/%2").arg(folder, fileName)),
                    {{QStringLiteral("manifest.xml"), manifest}});
}

// The checksum is plain hex without leading zeros: checksum 1 and version 1.0 of foo give
// "foo-1-1.0.kit". Tests that need a padded file name spell it out themselves.
QString kitFile(const QString& name, quint32 checksum, const QString& version)
{
    return QStringLiteral("%1-%2-%3.kit").arg(name, QString::number(checksum, 16), version);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase before the
// others. The slot ending in _data is not a test of its own but supplies the rows for the slot it
// is named after.
class TestSedonaKitDB : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void instances();
    void scanAndFileNameRule();
    void kitPathChoosesNewest();
    void kitPathRefusesUnsafeNames();
    void extractManifest();
    void manifestsReadExtractedAndCached();
    void brokenManifests();
    void folderWithoutKits();
    void watcherSeesChanges();
    void plainVersionSurvivesRescan();
    void fileSeenWhileWrittenGetsItsSize_data();
    void fileSeenWhileWrittenGetsItsSize();
    void loaderThread();
    void dependencies();

private:
    // Held as a member so that it outlives all the test functions.
    std::unique_ptr<TestAppDir> m_app;
};

void TestSedonaKitDB::initTestCase()
{
    // Has to run before the first QSignalSpy is built, because a spy can't record an argument
    // whose type is unknown to the meta type system.
    qRegisterMetaType<const KitPart*>();
    m_app = std::make_unique<TestAppDir>();
}

void TestSedonaKitDB::instances()
{
    QTemporaryDir data;
    // An empty data path gives no instance instead of one for the current folder.
    QVERIFY(!KitDB::getInstance(QString()));
    KitDB* db = KitDB::getInstance(data.path());
    QVERIFY(db);
    QCOMPARE(KitDB::getInstance(data.path()), db);
    QVERIFY(KitDB::getInstance(data.path() + QLatin1Char('/')) != db); // keyed by the exact text
    // The application owns the database, which is why the tests never delete one and may still ask
    // for it by path later.
    QCOMPARE(db->parent(), QCoreApplication::instance());
    // No kits folder: an empty list and the log line, once while it is
    // missing; again once it went again after it was there.
    LogCapture log;
    QCOMPARE(db->kitsFolderPath(), QDir(data.path()).filePath(QStringLiteral("kits")));
    QVERIFY(db->allKits().isEmpty());
    QVERIFY(db->allKitNames().isEmpty());
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("KitDB: kits folder is missing!")), 1);
    QVERIFY(QDir(data.path()).mkdir(QStringLiteral("kits")));
    // This call lets the database notice that the folder is there. That is what makes the next
    // absence count as a new one, so the total goes from 1 to 2 although two more calls follow the
    // removal.
    QVERIFY(db->allKitNames().isEmpty());
    QVERIFY(QDir(data.path()).rmdir(QStringLiteral("kits")));
    QVERIFY(db->allKits().isEmpty());
    QVERIFY(db->allKitNames().isEmpty());
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("KitDB: kits folder is missing!")), 2);
    QCOMPARE(ManifestDB::getInstance(data.path()), ManifestDB::getInstance(data.path()));
}

// Seven files go in and two kits come out: foo and loose. The second foo is a duplicate, three
// archives have bad names, and notes.txt is passed over without an error.
void TestSedonaKitDB::scanAndFileNameRule()
{
    QTemporaryDir data;
    const QString d = data.path();
    QVERIFY(writeKit(d, "foo", kitFile("foo", 0xc0ffee, "1.0.5"), "foo", 0xc0ffee));
    QVERIFY(writeKit(d, "foo/old", kitFile("foo", 0xc0ffee, "1.0.5"), "foo", 0xc0ffee)); // same kit again
    // The extra dash splits the name into four parts where three are expected.
    QVERIFY(writeKit(d, "my", "my-kit-00000001-1.0.kit", "my", 1));
    // Here the number of parts is right but "xyz" is not hex, so the error is the one about the
    // checksum.
    QVERIFY(writeKit(d, "baz", "baz-xyz-1.0.kit", "baz", 1));
    QVERIFY(writeKit(d, "dots", "do.ts-00000001-1.0.kit", "dots", 1));
    QVERIFY(writeFile(d + "/kits/foo/notes.txt", "x"));
    // The upper case suffix checks that ".KIT" is accepted like ".kit".
    QVERIFY(writeKit(d, ".", "loose-00000002-2.0.KIT", "loose", 2)); // directly in "kits"

    LogCapture log;
    KitDB* db = KitDB::getInstance(d);
    // Attached before allKitNames, which does the first scan; after it the two kitAdded signals
    // would be missed.
    QSignalSpy added(db, &KitDB::kitAdded);
    QStringList names = db->allKitNames();
    // Sorted here so that the comparison does not rest on the order the database returns.
    names.sort();
    QCOMPARE(names, (QStringList{"foo", "loose"}));
    QCOMPARE(added.count(), 2);
    // The two are "my-kit" with its extra dash and "do.ts" with its dot; the bad checksum of baz
    // is counted apart.
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("invalid kit: ")), 2);
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("invalid kit checksum: ")), 1);

    const QList<KitPart*> foo = db->kitsByName(QStringLiteral("foo"));
    // The copy in foo/old has the same name, checksum and version, so it adds no second part.
    QCOMPARE(foo.size(), 1);
    QCOMPARE(foo.first()->checksum(), quint32(0xc0ffee));
    QCOMPARE(foo.first()->version().toString(), QStringLiteral("1.0.5"));
    QCOMPARE(foo.first()->size(), QFileInfo(d + "/kits/foo/" + kitFile("foo", 0xc0ffee, "1.0.5")).size());
    QVERIFY(foo.first()->time().isValid());
    QVERIFY(db->kitsByName(QStringLiteral("none")).isEmpty());

    const QString fooPath = QFileInfo(d + "/kits/foo/" + kitFile("foo", 0xc0ffee, "1.0.5")).absoluteFilePath();
    QCOMPARE(db->getKitPath("foo", "c0ffee", "1.0.5"), fooPath);
    QCOMPARE(db->getKitPath("foo", "c0ffee", "*"), fooPath);
    QCOMPARE(db->getKitPath("foo", "00c0ffee", "*"), fooPath); // leading zeros left out in the file
    QCOMPARE(db->getKitPath("foo", "c0ffee", "1.0.6"), QString());
    // Only the request for 1.0.6 failed so far; the three lookups that succeeded log nothing.
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("KitDB: can not find kit file ")), 1);

    // A file found outside its kit's folder is listed but has no path; the
    // next removal pass over that name drops it.
    QCOMPARE(db->getKitPath("loose", "00000002", "*"), QString());
    QSignalSpy removed(db, &KitDB::kitRemoved);
    QSignalSpy changed(db, &KitDB::kitsFolderChanged);
    // Calling the slot directly makes the test independent of file system notifications. The empty
    // path names no folder, yet the pass still reaches loose.
    db->onKitsFolderChanged(QString());
    QCOMPARE(removed.count(), 1);
    QCOMPARE(changed.count(), 1);
    QVERIFY(db->kitsByName(QStringLiteral("loose")).isEmpty());
    // A name stays listed after its last part is gone, so a listed name does not promise that
    // kitsByName returns anything.
    QVERIFY(db->allKitNames().contains(QStringLiteral("loose")));
    QCOMPARE(db->kitsByName(QStringLiteral("foo")).size(), 1);
}

void TestSedonaKitDB::kitPathChoosesNewest()
{
    QTemporaryDir data;
    const QString d = data.path();
    QVERIFY(writeKit(d, "foo", kitFile("foo", 0xc0ffee, "1.0.1"), "foo", 0xc0ffee));
    QVERIFY(writeKit(d, "foo", kitFile("foo", 0xc0ffee, "1.0.2"), "foo", 0xc0ffee));
    QVERIFY(writeKit(d, "foo", kitFile("foo", 0xc0ffee, "1.0.10"), "foo", 0xc0ffee));
    QVERIFY(writeKit(d, "foo", "foo-c0ffee-0.kit", "foo", 0xc0ffee));
    QVERIFY(writeKit(d, "bar", "bar-00000abc-1.0.kit", "bar", 0xabc));
    KitDB* db = KitDB::getInstance(d);
    // kitsByName does not scan by itself; it reports what an earlier scan found. The allKits call
    // below fills the list with four foo files and one bar.
    QCOMPARE(db->kitsByName(QStringLiteral("foo")).size(), 0); // no scan yet
    QCOMPARE(db->allKits().size(), 5);
    QCOMPARE(db->kitsByName(QStringLiteral("foo")).size(), 4);
    // Versions compare number by number, so 1.0.10 beats 1.0.2 although it sorts lower as text.
    QCOMPARE(QFileInfo(db->getKitPath("foo", "c0ffee", "*")).fileName(), kitFile("foo", 0xc0ffee, "1.0.10"));
    QCOMPARE(QFileInfo(db->getKitPath("foo", "c0ffee", "1.0.2")).fileName(), kitFile("foo", 0xc0ffee, "1.0.2"));
    // A checksum without its leading zeros does not find a file named with them.
    QCOMPARE(db->getKitPath("bar", "abc", "*"), QString());
    // The rule works one way: a padded request may find an unpadded file, as "00c0ffee" does in
    // scanAndFileNameRule, but zeros present in the file name must be given in the request.
    QVERIFY(!db->getKitPath("bar", "00000abc", "*").isEmpty());
}

void TestSedonaKitDB::kitPathRefusesUnsafeNames()
{
    QTemporaryDir root;
    // The data folder sits one level below the temporary root, so that there is a place outside it
    // which the test still owns and can inspect.
    const QString d = root.filePath("data");
    QVERIFY(writeKit(d, "foo", kitFile("foo", 1, "1.0"), "foo", 1));
    // A kit file outside the data folder that "../" would reach.
    QVERIFY(writeKit(root.path(), "evil", kitFile("evil", 1, "1.0"), "evil", 1));
    KitDB* db = KitDB::getInstance(d);
    LogCapture log;
    // Joined to data/kits, this name climbs two levels and comes down in root/kits/evil, which
    // does exist. The empty result therefore comes from refusing the name, not from a missing
    // folder.
    QCOMPARE(db->getKitPath("../../kits/evil", "1", "*"), QString());
    // As a file pattern "f*" would match foo. The star has a meaning only as the version argument.
    QCOMPARE(db->getKitPath("f*", "1", "*"), QString());
    QCOMPARE(db->getKitPath("foo", "1/../1", "*"), QString());
    QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("not a valid kit name or checksum")), 3);
    QVERIFY(!db->getKitPath("foo", "1", "*").isEmpty());

    ManifestDB* manifests = ManifestDB::getInstance(d);
    QVERIFY(!manifests->load(QStringLiteral("../../kits/evil"), QStringLiteral("00000001")));
    QVERIFY(!manifests->load(QStringLiteral("foo"), QStringLiteral("../x")));
    QCOMPARE(manifests->getManifestPath(QStringLiteral(".."), QStringLiteral("00000001")), QString());
    // A manifests folder beside "data" would show that a refused name had still led to a write
    // outside the data folder.
    QVERIFY(!QFileInfo::exists(root.filePath("manifests")));
    QVERIFY(manifests->load(QStringLiteral("foo"), QStringLiteral("00000001")));
}

void TestSedonaKitDB::extractManifest()
{
    QTemporaryDir dir;
    const QString kit = dir.filePath("k-00000001-1.0.kit");
    // The manifest is the second entry, so it has to be found by name and not by position. Its
    // text has CRLF line ends and no newline after the last line.
    QVERIFY(writeZip(kit, {{QStringLiteral("other.txt"), "x"},
                           {QStringLiteral("manifest.xml"), "<kitManifest>\r\n  <a/>\r\n</kitManifest>"}}));
    // Neither "deep" nor "er" exists yet; the extraction has to create both.
    const QString out = dir.filePath("deep/er/k.xml");
    QVERIFY(KitDB::extractManifestFromKit(kit, out));
    QFile f(out);
    // Opened without the Text flag, so the bytes are compared as stored: CRLF has become LF and a
    // final newline has been added.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("<kitManifest>\n  <a/>\n</kitManifest>\n"));

    LogCapture log;
    const QString noManifest = dir.filePath("n-00000001-1.0.kit");
    QVERIFY(writeZip(noManifest, {{QStringLiteral("other.txt"), "x"}}));
    const QString out2 = dir.filePath("out2/n.xml");
    QVERIFY(!KitDB::extractManifestFromKit(noManifest, out2));
    // A failed extraction must leave no file behind, because a manifest found in the folder is
    // read in preference to the kit.
    QVERIFY(!QFileInfo::exists(out2));
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("failed to unzip ")), 1);

    QVERIFY(writeFile(dir.filePath("junk.kit"), "not a zip"));
    QVERIFY(!KitDB::extractManifestFromKit(dir.filePath("junk.kit"), out2));
    QVERIFY(!KitDB::extractManifestFromKit(QString(), out2));
    QVERIFY(!QFileInfo::exists(out2));
}

void TestSedonaKitDB::manifestsReadExtractedAndCached()
{
    QTemporaryDir data;
    const QString d = data.path();
    QVERIFY(writeKit(d, "foo", kitFile("foo", 0xc0ffee, "1.0.5"), "foo", 0xc0ffee));
    QVERIFY(writeKit(d, "bar", "bar-00000001-1.0.kit", "bar", 1));
    // A manifest already in the folder is read rather than extracted.
    QVERIFY(writeFile(d + "/manifests/bar/bar-00000001.xml",
                      kitManifestXml("bar", "00000001", QString(), "<type name=\"FromFolder\"/>")));
    // Started before getInstance, since creating the manifest database is what extracts the
    // manifests and logs the update.
    LogCapture log;
    ManifestDB* db = ManifestDB::getInstance(d);
    QCOMPARE(log.count(Logging::InfoLevel, QStringLiteral("Manifests are updated from kits (")), 1);
    QCOMPARE(db->kitDB(), KitDB::getInstance(d));
    // The manifest file uses the padded checksum even though the kit file is named with "c0ffee".
    const QString extracted = d + "/manifests/foo/foo-00c0ffee.xml";
    QVERIFY(QFileInfo::exists(extracted));
    QCOMPARE(db->getManifestPath("foo", "00c0ffee"), QDir::toNativeSeparators(QFileInfo(extracted).absoluteFilePath()));

    // No kit file has version 9.9. Manifests are found by name and checksum, and the version plays
    // no part.
    KitManifest* foo = db->kitManifest(KitPart("foo", 0xc0ffee, "9.9"));
    QVERIFY(foo);
    QCOMPARE(foo->owner(), db);
    QCOMPARE(db->load("foo", "00c0ffee"), foo);
    QVERIFY(QFile::remove(extracted));
    // With the extracted file deleted, the same pointer can only come from memory; reading again
    // would build another object.
    QCOMPARE(db->kitManifest(KitPart("foo", 0xc0ffee, QString())), foo); // from the cache
    KitManifest* bar = db->load("bar", "00000001");
    QVERIFY(bar);
    // The archive of bar holds a type named "T", so "FromFolder" shows which of the two sources
    // was read.
    QCOMPARE(bar->types().first()->attribute("name"), QStringLiteral("FromFolder"));
    QVERIFY(!db->load("none", "00000001"));
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("ManifestDB: failed to extract manifest ")), 1);
}

void TestSedonaKitDB::brokenManifests()
{
    QTemporaryDir data;
    const QString d = data.path();
    QVERIFY(writeFile(d + "/manifests/bad/bad-00000001.xml", "<kitManifest name=\"bad\"><type"));
    QVERIFY(writeFile(d + "/manifests/root/root-00000001.xml", "<notAManifest/>"));
    QVERIFY(writeFile(d + "/manifests/empty/empty-00000001.xml", ""));
    ManifestDB* db = ManifestDB::getInstance(d);
    // Started after getInstance so that messages from creating the database do not enter the
    // counts.
    LogCapture log;
    QVERIFY(!db->load("bad", "00000001"));
    // A failure is not remembered: the second request parses the file again, which gives two log
    // entries. The repaired file further down is picked up for the same reason.
    QVERIFY(!db->load("bad", "00000001"));
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("ManifestDB: parse error at line ")), 2);
    QVERIFY(!db->load("root", "00000001"));
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("not a valid kit manifest file (")), 1);
    // Comes after the message counts, so it fixes only that an empty file gives null, not which
    // message is logged.
    QVERIFY(!db->load("empty", "00000001"));
    // Once the file is fixed the next request reads it.
    QVERIFY(writeFile(d + "/manifests/bad/bad-00000001.xml", kitManifestXml("bad", "00000001", QString(), QString())));
    QVERIFY(db->load("bad", "00000001"));
    QVERIFY(!db->loadFromLocalManifest(d + "/manifests/none.xml"));
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("ManifestDB: can not read file ")), 1);
}

void TestSedonaKitDB::folderWithoutKits()
{
    QTemporaryDir data;
    LogCapture log;
    // Without a kits folder the manifest database is still created and its update still runs to
    // the end; only the loads come back null.
    ManifestDB* db = ManifestDB::getInstance(data.path());
    QVERIFY(db);
    QCOMPARE(log.count(Logging::InfoLevel, QStringLiteral("Manifests are updated from kits (")), 1);
    QVERIFY(!db->load("sys", "00000001"));
}

void TestSedonaKitDB::watcherSeesChanges()
{
    QTemporaryDir data;
    const QString d = data.path();
    QVERIFY(writeKit(d, "foo", kitFile("foo", 1, "1.0"), "foo", 1));
    KitDB* kits = KitDB::getInstance(d);
    kits->initWatcher();
    auto* watcher = kits->findChild<QFileSystemWatcher*>(QStringLiteral("kitsFolderWatcher"));
    QVERIFY(watcher);
    // initWatcher creates the watcher but adds no folders; watchKitsFolder does that.
    QVERIFY(watcher->directories().isEmpty());
    ManifestDB* manifests = ManifestDB::getInstance(d);
    kits->watchKitsFolder();
    QVERIFY(watcher->directories().contains(QFileInfo(d + "/kits").absoluteFilePath()));
    QVERIFY(watcher->directories().contains(QFileInfo(d + "/kits/foo").absoluteFilePath()));

    // A kit copied into a new folder: its part and its manifest appear.
    QSignalSpy added(kits, &KitDB::kitAdded);
    QSignalSpy removed(kits, &KitDB::kitRemoved);
    QSignalSpy changed(kits, &KitDB::kitsFolderChanged);
    QVERIFY(QDir().mkpath(d + "/kits/bar"));
    // Waits until the new folder is itself watched. A kit written earlier could arrive before the
    // watcher covers bar, and the test would not exercise the path it is meant to.
    QTRY_VERIFY_WITH_TIMEOUT(watcher->directories().contains(QFileInfo(d + "/kits/bar").absoluteFilePath()), 5000);
    QVERIFY(writeKit(d, "bar", kitFile("bar", 2, "1.0"), "bar", 2));
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 5000);
    QCOMPARE(kits->kitsByName("bar").size(), 1);
    KitManifest* bar = manifests->load("bar", "00000002");
    QVERIFY(bar);
    QVERIFY(QFileInfo::exists(d + "/manifests/bar/bar-00000002.xml"));

    // Deleting the only file of a kit: kitRemoved, then kitsFolderChanged for its folder.
    QList<int> order;
    // Declared after the list, so it is destroyed first and the lambdas can't touch a list that is
    // gone.
    QObject context; // the connections end with this test
    connect(kits, &KitDB::kitRemoved, &context, [&] { order << 1; });
    connect(kits, &KitDB::kitsFolderChanged, &context, [&] { order << 2; });
    // Drops the signals caused by adding the kit, so that the search below sees only those from
    // the deletion onwards.
    changed.clear();
    QVERIFY(QFile::remove(d + "/kits/bar/" + kitFile("bar", 2, "1.0")));
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 5000);
    // Earlier change signals of the folder may still arrive; the removal is
    // followed directly by the change signal of its handling.
    const int removedAt = order.indexOf(1);
    // With an order of 2, 1, 2 the removal is at index 1 and the entry at index 2 must be a
    // change. The first half guards against indexOf returning -1.
    QVERIFY(removedAt >= 0 && removedAt + 1 < order.size());
    QCOMPARE(order.at(removedAt + 1), 2);
    bool barChanged = false;
    for (const QList<QVariant>& args : qAsConst(changed))
        barChanged = barChanged || args.first().toString() == QFileInfo(d + "/kits/bar").absoluteFilePath();
    QVERIFY(barChanged);
    QVERIFY(kits->kitsByName("bar").isEmpty());
    QVERIFY(kits->allKitNames().contains("bar"));
    // The retired manifest stays valid; a kit that comes back gets a fresh one.
    QCOMPARE(bar->attribute("name"), QStringLiteral("bar"));
    // The version is new but name and checksum are the same, so this kit asks for its manifest
    // under the key of the retired one.
    QVERIFY(writeKit(d, "bar", kitFile("bar", 2, "1.1"), "bar", 2));
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, 5000);
    KitManifest* again = manifests->load("bar", "00000002");
    QVERIFY(again);
    // Comparing addresses is meaningful because the old manifest still exists, so its address
    // can't have been reused.
    QVERIFY(again != bar);
    QCOMPARE(bar->attribute("name"), QStringLiteral("bar"));
}

void TestSedonaKitDB::plainVersionSurvivesRescan()
{
    // A kit file whose version is not in plain dotted form (1.01) is the same
    // kit on every scan and is not dropped by a change in its folder.
    QTemporaryDir data;
    const QString d = data.path();
    QVERIFY(writeKit(d, "foo", "foo-00000001-1.01.kit", "foo", 1));
    KitDB* db = KitDB::getInstance(d);
    QCOMPARE(db->allKits().size(), 1);
    QSignalSpy removed(db, &KitDB::kitRemoved);
    QSignalSpy added(db, &KitDB::kitAdded);
    // The slot is run once for the kit's own folder and once with no folder named; neither pass
    // may drop or add the kit.
    db->onKitsFolderChanged(QFileInfo(d + "/kits/foo").absoluteFilePath());
    db->onKitsFolderChanged(QString());
    QCOMPARE(removed.count(), 0);
    QCOMPARE(added.count(), 0);
    QCOMPARE(db->kitsByName("foo").size(), 1);
    // The part 01 is read as the number 1, so the version prints as 1.1 while the file name keeps
    // 1.01.
    QCOMPARE(db->kitsByName("foo").first()->version().toString(), QStringLiteral("1.1"));
    // The path has to be found by comparing versions, since a file name built from "1.1" would not
    // match the file on disk.
    QVERIFY(!db->getKitPath("foo", "00000001", "1.1").isEmpty());
}

void TestSedonaKitDB::fileSeenWhileWrittenGetsItsSize_data()
{
    // The number of leading archive bytes on disk when the first scan runs.
    QTest::addColumn<int>("written");
    QTest::newRow("created, nothing written") << 0;
    QTest::newRow("archive begun, not ended") << 40;
}

void TestSedonaKitDB::fileSeenWhileWrittenGetsItsSize()
{
    // The compiler creates a kit file and then fills it: a scan that meets
    // the file unfinished leaves it out (no size, no manifest read from half
    // an archive) and looks again, without a change of the folder, until
    // the file is whole.
    QFETCH(int, written);
    QTemporaryDir data;
    const QString d = data.path();
    const QString name = kitFile("foo", 1, "1.0.0");
    const QString path = d + "/kits/foo/" + name;
    // A complete archive is written first just to obtain its bytes; the file is then cut back to
    // the unfinished state.
    QVERIFY(writeKit(d, "foo", name, "foo", 1));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // left() returns fewer bytes if the archive is shorter than asked, so this also checks that it
    // has at least 40.
    QCOMPARE(file.write(whole.left(written)), qint64(written));
    file.close();
    KitDB* db = KitDB::getInstance(d);
    // This scan meets the unfinished file and is what sets off the later look.
    QCOMPARE(db->allKits().size(), 0);
    QCOMPARE(db->allKitNames(), QStringList());
    QSignalSpy added(db, &KitDB::kitAdded);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(whole), qint64(whole.size()));
    file.close();
    // The test never calls initWatcher, so the signal has to come from the database looking again
    // by itself while the event loop runs here.
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 5000);
    KitPart* part = db->kitsByName("foo").first();
    QCOMPARE(part->size(), qint64(whole.size()));
    QVERIFY(ManifestDB::getInstance(d)->load("foo", checksumText(1)));
}

void TestSedonaKitDB::loaderThread()
{
    QTemporaryDir data;
    const QString d = data.path();
    for (int i = 0; i < 12; ++i)
        QVERIFY(writeKit(d, QStringLiteral("k%1").arg(i), kitFile(QStringLiteral("k%1").arg(i), 0x100 + i, "1.0"),
                         QStringLiteral("k%1").arg(i), 0x100 + i));
    KitDB* kits = KitDB::getInstance(d);
    // Called before the worker starts, so that the watcher is created on the main thread.
    kits->initWatcher();
    auto* worker = new ManifestLoaderWorker(d, QCoreApplication::instance());
    QSignalSpy finished(worker, &QThread::finished);
    // The worker deletes itself once finished, so the pointer must not be used after the wait
    // below.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    // A request from this thread while the loader runs gets the same instance.
    ManifestDB* here = ManifestDB::getInstance(d);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(ManifestDB::getInstance(d), here);
    // The instance belongs to the main thread whichever of the two threads happened to create it.
    QCOMPARE(here->thread(), QCoreApplication::instance()->thread());
    for (int i = 0; i < 12; ++i)
        QVERIFY(here->load(QStringLiteral("k%1").arg(i), checksumText(0x100 + i)));
    // The watch request made on the loader thread is carried out here.
    auto* watcher = kits->findChild<QFileSystemWatcher*>(QStringLiteral("kitsFolderWatcher"));
    // Needs the event loop of this thread, because the request crosses from the loader thread and
    // is handled later.
    QTRY_VERIFY_WITH_TIMEOUT(watcher->directories().contains(QFileInfo(d + "/kits/k3").absoluteFilePath()), 5000);
    QCOMPARE(watcher->thread(), QCoreApplication::instance()->thread());
}

// The kits form two groups: a needs b and b needs c, while x and y need each other. The kit z
// stands alone, and "gone" is named by a but has no file.
void TestSedonaKitDB::dependencies()
{
    QTemporaryDir data;
    const QString d = data.path();
    QVERIFY(writeKit(d, "a", kitFile("a", 0xa, "1.0"), "a", 0xa, "<depend on=\"b 1.0+\"/><depend on=\"gone 1.0+\"/>"));
    QVERIFY(writeKit(d, "b", kitFile("b", 0xb, "1.0"), "b", 0xb, "<depend on=\"c 1.0\"/>"));
    // Both versions of b share one checksum and so one manifest, yet they count as two parts when
    // a dependency is resolved.
    QVERIFY(writeKit(d, "b", kitFile("b", 0xb, "1.1"), "b", 0xb, "<depend on=\"c 1.0\"/>"));
    QVERIFY(writeKit(d, "c", kitFile("c", 0xc, "1.0.3"), "c", 0xc));
    // This dependency names a checksum instead of a version. As a signed 32-bit number the value
    // would be negative, which makes it a good probe for a wrong conversion.
    QVERIFY(writeKit(d, "x", kitFile("x", 0xd3984c51, "1.0"), "x", 0xd3984c51, "<depend on=\"y 0xd3984c52\"/>"));
    QVERIFY(writeKit(d, "y", kitFile("y", 0xd3984c52, "1.0"), "y", 0xd3984c52, "<depend on=\"x 1.0\"/>"));
    QVERIFY(writeKit(d, "z", kitFile("z", 0xe, "1.0"), "z", 0xe));
    ManifestDB* db = ManifestDB::getInstance(d);
    KitManifest* a = db->load("a", checksumText(0xa));
    KitManifest* b = db->load("b", checksumText(0xb));
    KitManifest* c = db->load("c", checksumText(0xc));
    KitManifest* x = db->load("x", checksumText(0xd3984c51));
    KitManifest* y = db->load("y", checksumText(0xd3984c52));
    KitManifest* z = db->load("z", checksumText(0xe));
    QVERIFY(a && b && c && x && y && z);

    const QMultiMap<QString, const KitPart*> deps = a->dependencyKits();
    QCOMPARE(deps.values("b").size(), 2); // both versions satisfy 1.0+
    // An unmet dependency stays in the map with a null part, so callers must check the pointer
    // before using it.
    QCOMPARE(deps.values("gone"), (QList<const KitPart*>{nullptr}));
    // The file of c has version 1.0.3, which satisfies the plain "1.0" asked for by b.
    QCOMPARE(b->dependencyKits().values("c").size(), 1);

    // a does not name c; the answer is reached through b.
    QVERIFY(a->dependsOn(c));
    QVERIFY(a->dependsOn(b));
    // A kit counts as depending on itself.
    QVERIFY(a->dependsOn(a));
    QVERIFY(!c->dependsOn(a));
    // A checksum of 0x80000000 and above satisfies its dependency.
    QVERIFY(x->dependsOn(y));
    // Kits that depend on each other still give an answer.
    QVERIFY(y->dependsOn(x));
    // A negative answer is the harder case for a cycle: z is never met, so the search through x
    // and y has to stop by itself.
    QVERIFY(!x->dependsOn(z));
    QVERIFY(!y->dependsOn(a));
}

// Creates the application object that the tests use as owner, as home thread and for its event
// loop. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestSedonaKitDB)
#include "tst_sedona_kitdb.moc"
