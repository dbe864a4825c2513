/*
 * Checks the functions that read and write projects, hosts, passwords and display options in
 * QSettings. Before each test and data row init() sets up a fresh application folder and an
 * in-memory credential store, and cleanup() takes both down again. Most tests then call
 * writeProjects() to fill in the same three projects and compare what the lookups return. Where it
 * matters what reached the disk, iniText() reads the INI file itself. The last test is the
 * exception: it talks to the desktop's real credential store.
 */
#include "credential_store.h"
#include "found_test_support.h"
#include "settings.h"

#include <QDirIterator>
#include <QSettings>
#include <QWidget>
#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowStateKey();
    void hostPathLookup();
    void setHostSettingWritesOnlyExistingEntries();
    void hostHttpPort_data();
    void hostHttpPort();
    void readHostInfoFields();
    void readHostInfoMissingEntry();
    void passwordFromStore();
    void legacyPasswordMovedToStore();
    void legacyPasswordRemovedWithoutStore();
    void projectDisplayNameAndNextDesc();
    void sedonaDataFolders();
    void maxNumOfDecimal_data();
    void maxNumOfDecimal();
    void keychainNeverWritesPlaintext();

private:
    // Holds the folder that the settings and data folders of the running test live in; replaced
    // for each test so that no stored value carries over.
    std::unique_ptr<TestAppDir> m_app;
    // Not owned: the store belongs to whoever setCredentialStore() handed it to. It is kept to
    // look into the store or to make it unavailable, and is valid only between init() and
    // cleanup().
    MemoryCredentialStore* m_store = nullptr;
    QString iniText() const;
};

// Two projects whose names differ only in case, and a third with no name.
static void writeProjects()
{
    // QSettings counts array entries from 1 in its keys, while setArrayIndex() counts from 0.
    // Tests that use raw keys therefore find Chiller of p2 under "Projects/p2/hosts/1" and boiler
    // under "Projects/p2/hosts/2". endArray() records the size, here 1, 2 and 1 for the three
    // projects.
    QSettings s;
    s.setValue("Projects/p1/name", "Plant");
    s.beginWriteArray("Projects/p1/hosts");
    s.setArrayIndex(0);
    s.setValue("desc", "Boiler");
    s.setValue("host", "old-host");
    s.endArray();

    s.setValue("Projects/p2/name", "PLANT");
    s.beginWriteArray("Projects/p2/hosts");
    s.setArrayIndex(0);
    s.setValue("desc", "Chiller");
    s.setArrayIndex(1);
    s.setValue("desc", "boiler");
    s.setValue("host", "10.0.0.5");
    s.setValue("protocol", "dasp");
    s.setValue("port", "1876");
    s.setValue("user", "admin");
    s.setValue("rememberPass", true);
    s.setValue("dataDir", "$APP_PATH$/mydata");
    s.setValue("Graphics/httpPort", "8080");
    s.setValue("Graphics/enableHttps", true);
    s.endArray();

    s.beginWriteArray("Projects/p3/hosts");
    s.setArrayIndex(0);
    s.setValue("desc", "Sedona App");
    s.setValue("dataDir", "/does/not/exist");
    s.endArray();
    s.sync();
}

void TestSettings::init()
{
    m_app = std::make_unique<TestAppDir>();
    auto store = std::make_unique<MemoryCredentialStore>();
    // The plain pointer has to be taken before the move, which leaves the local one empty.
    m_store = store.get();
    setCredentialStore(std::move(store));
}

void TestSettings::cleanup()
{
    setCredentialStore(nullptr);
    m_store = nullptr;
    m_app.reset();
}

QString TestSettings::iniText() const
{
    // Pending changes are written out first, as QSettings may hold them in memory. A file that
    // cannot be opened gives an empty text, in which no password would be found either; the legacy
    // test therefore checks first that the password is present.
    QSettings().sync();
    QFile f(m_app->filePath("Varn/Zel Tools.ini"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void TestSettings::windowStateKey()
{
    QWidget w;
    w.setObjectName("dlg");
    // The leading "::" is needed, here and in other tests: the test method has the same name and
    // would hide the function being tested.
    QCOMPARE(::windowStateKey(&w, "Dialog", "geometry"), QStringLiteral("WindowState/Dialog/dlg/geometry"));
    QWidget unnamed;
    // A widget without an object name leaves its part out instead of leaving an empty one between
    // two slashes. No widget at all gives an empty key.
    QCOMPARE(::windowStateKey(&unnamed, "Dialog", "geometry"), QStringLiteral("WindowState/Dialog/geometry"));
    QCOMPARE(::windowStateKey(nullptr, "Dialog", "geometry"), QString());
}

void TestSettings::hostPathLookup()
{
    writeProjects();
    // The later of two projects matching without regard to case wins.
    QCOMPARE(hostSetting("plant/BOILER", "host"), QVariant("10.0.0.5"));
    // The default counts only for an entry that exists but lacks the key. When the path leads to
    // no entry the result is invalid despite the default 7, so a caller can tell the two apart.
    QCOMPARE(hostSetting("Plant/Boiler", "missing", 7), QVariant(7));
    QVERIFY(!hostSetting("Plant/Nope", "host", 7).isValid());
    // A path needs exactly a project and a host: one part, three parts or an empty project name
    // find nothing.
    QVERIFY(!hostSetting("Plant", "host", 7).isValid());
    QVERIFY(!hostSetting("Plant/Boiler/x", "host", 7).isValid());
    QVERIFY(!hostSetting("/Boiler", "host", 7).isValid());
}

void TestSettings::setHostSettingWritesOnlyExistingEntries()
{
    writeProjects();
    QVERIFY(setHostSetting("Plant/Chiller", "Graphics/ftpPort", "21"));
    QCOMPARE(QSettings().value("Projects/p2/hosts/1/Graphics/ftpPort"), QVariant("21"));
    // The size must survive the write. Writing entry 1 through a new array and closing it would
    // record a size of 1 and cut off boiler, the second host.
    QCOMPARE(QSettings().value("Projects/p2/hosts/size"), QVariant(2));
    QVERIFY(!setHostSetting("Plant/Nope", "x", 1));
    // The entry exists, yet the key "password" is refused, so this way cannot put a password into
    // the INI file.
    QVERIFY(!setHostSetting("Plant/Chiller", "password", "secret"));
    QVERIFY(!iniText().contains("secret"));
}

void TestSettings::hostHttpPort_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: not stored
    QTest::addColumn<int>("port");
    // Ports from 1 to 65535 are taken as stored, anything else gives 80. The row with 70000 also
    // guards against cutting to 16 bits, which would turn it into 4464.
    QTest::newRow("missing") << QVariant() << 80;
    QTest::newRow("8080") << QVariant("8080") << 8080;
    QTest::newRow("65535") << QVariant("65535") << 65535;
    QTest::newRow("70000 refused") << QVariant("70000") << 80;
    QTest::newRow("0 refused") << QVariant("0") << 80;
    QTest::newRow("negative refused") << QVariant("-1") << 80;
    QTest::newRow("text refused") << QVariant("http") << 80;
}

void TestSettings::hostHttpPort()
{
    QFETCH(QVariant, stored);
    QFETCH(int, port);
    writeProjects();
    QSettings s;
    if (stored.isValid())
        s.setValue("Projects/p2/hosts/1/Graphics/httpPort", stored);
    s.sync();
    QCOMPARE(int(::hostHttpPort("Plant/Chiller")), port);
    // A host that does not exist gives 0, not the default 80 of a host without a port.
    QCOMPARE(int(::hostHttpPort("Plant/Nope")), 0);
    // Chiller stores no enableHttps and falls back to http; boiler stores true.
    QCOMPARE(hostHttpScheme("Plant/Chiller"), QStringLiteral("http"));
    QCOMPARE(hostHttpScheme("Plant/Boiler"), QStringLiteral("https"));
}

void TestSettings::readHostInfoFields()
{
    writeProjects();
    // The folder has to exist before the read, since a stored data folder that is missing is
    // replaced by the default one, as with p3 below.
    QDir().mkpath(m_app->filePath("mydata"));
    const HostInfo info = readHostInfo("Projects/p2", "BOILER");
    QCOMPARE(info.host, QStringLiteral("10.0.0.5"));
    QCOMPARE(info.protocol, QStringLiteral("dasp"));
    QCOMPARE(info.port, QStringLiteral("1876"));
    QCOMPARE(info.user, QStringLiteral("admin"));
    QVERIFY(info.rememberPass);
    QCOMPARE(info.dataDir, m_app->filePath("mydata"));
    // The spelling stored in the entry is returned, not the "BOILER" that was asked for.
    QCOMPARE(info.desc, QStringLiteral("boiler"));
    QCOMPARE(info.httpPort, QStringLiteral("8080"));
    QVERIFY(info.enableHttps);
    // rememberPass is set, but neither the store nor the INI file holds a password, so it stays
    // empty.
    QCOMPARE(info.password, QString());

    // Defaults, and a data folder that no longer exists.
    const HostInfo other = readHostInfo("Projects/p3", "sedona app");
    QCOMPARE(other.dataDir, m_app->filePath("sedona"));
    QVERIFY(QFileInfo(m_app->filePath("sedona")).isDir());
    QCOMPARE(other.httpPort, QStringLiteral("80"));
    QVERIFY(!other.enableHttps);
    QVERIFY(!other.rememberPass);

    // The default entry has no data folder at all: the program's own, never
    // the working folder.
    const HostInfo plant = readHostInfo("Projects/p1", "Boiler");
    QCOMPARE(plant.dataDir, m_app->filePath("sedona"));
}

void TestSettings::readHostInfoMissingEntry()
{
    writeProjects();
    // An unknown host, an empty project key and an empty host name. The result is blank
    // throughout, even the port, which an existing entry would have as "80".
    for (const HostInfo& info : {readHostInfo("Projects/p2", "none"), readHostInfo("", "Boiler"),
                                 readHostInfo("Projects/p2", "")}) {
        QVERIFY(info.host.isEmpty() && info.desc.isEmpty() && info.httpPort.isEmpty());
        QVERIFY(info.dataDir.isEmpty() && !info.rememberPass && !info.enableHttps);
    }
}

void TestSettings::passwordFromStore()
{
    writeProjects();
    // Stored under "boiler" and read as "Boiler": a different spelling has to lead to the same
    // key.
    QVERIFY(m_store->writePassword(hostPasswordKey("Projects/p2", "boiler"), "s3cret"));
    QCOMPARE(readHostInfo("Projects/p2", "Boiler").password, QStringLiteral("s3cret"));
    QVERIFY(!iniText().contains("s3cret"));
}

void TestSettings::legacyPasswordMovedToStore()
{
    writeProjects();
    QSettings s;
    // Entry 2 is boiler. This puts the password where the INI file would hold it in clear text.
    s.setValue("Projects/p2/hosts/2/password", "legacy-pw");
    s.sync();
    QVERIFY(iniText().contains("legacy-pw"));
    QCOMPARE(readHostInfo("Projects/p2", "boiler").password, QStringLiteral("legacy-pw"));
    QCOMPARE(m_store->entries().value(hostPasswordKey("Projects/p2", "boiler")), QStringLiteral("legacy-pw"));
    QVERIFY(!iniText().contains("legacy-pw"));
    // The key itself is gone, not just its value. The "rememberPass" entries do not match this
    // text.
    QVERIFY(!iniText().contains("password"));
    // Read again: now from the store.
    QCOMPARE(readHostInfo("Projects/p2", "boiler").password, QStringLiteral("legacy-pw"));
}

void TestSettings::legacyPasswordRemovedWithoutStore()
{
    writeProjects();
    m_store->setAvailable(false);
    QSettings s;
    s.setValue("Projects/p2/hosts/2/password", "legacy-pw");
    s.sync();
    // Used for this read, but never left in clear text in the INI.
    QCOMPARE(readHostInfo("Projects/p2", "boiler").password, QStringLiteral("legacy-pw"));
    QVERIFY(!iniText().contains("legacy-pw"));
    QVERIFY(m_store->entries().isEmpty());
}

void TestSettings::projectDisplayNameAndNextDesc()
{
    writeProjects();
    QCOMPARE(projectDisplayName("Projects/p1", "Boiler"), QStringLiteral("Plant/Boiler"));
    // A project without a name is shown as "Recent". The host part is taken over as given and need
    // not exist, as "X" shows.
    QCOMPARE(projectDisplayName("Projects/p3", "X"), QStringLiteral("Recent/X"));
    QSettings().setValue("Projects/p1/name", "  Recent ");
    QCOMPARE(projectDisplayName("Projects/p1", "X"), QStringLiteral("Recent/X"));
    // p3 already has a "Sedona App", so the next one gets a number. p2 has none and gets the bare
    // name.
    QCOMPARE(nextHostDesc("Projects/p3"), QStringLiteral("Sedona App 1"));
    QCOMPARE(nextHostDesc("Projects/p2"), QStringLiteral("Sedona App"));
}

void TestSettings::sedonaDataFolders()
{
    QDir().mkpath(m_app->filePath("SedonaDataFolders/a"));
    QSettings s;
    s.beginWriteArray("SedonaDataFolders/dataFolders");
    s.setArrayIndex(0);
    s.setValue("desc", "A");
    s.setValue("path", "$APP_PATH$/SedonaDataFolders/a");
    s.setArrayIndex(1);
    s.setValue("desc", "Gone");
    s.setValue("path", "/does/not/exist");
    s.endArray();
    s.sync();
    const auto folders = ::sedonaDataFolders();
    // The entry whose folder is missing is left out of the result but not deleted from the
    // settings, where the size is still 2.
    QCOMPARE(folders.size(), 1);
    QCOMPARE(folders.first().first, QStringLiteral("A"));
    QCOMPARE(folders.first().second, m_app->filePath("SedonaDataFolders/a"));
    QCOMPARE(QSettings().value("SedonaDataFolders/dataFolders/size"), QVariant(2));
}

void TestSettings::maxNumOfDecimal_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("result");
    // The larger of the stored value and the given minimum wins: 2 with a minimum of 4 gives 4,
    // and 6 gives 6. Text that is not a number counts as missing.
    QTest::newRow("missing") << QVariant() << 4 << 4;
    QTest::newRow("below minimum") << QVariant(2) << 4 << 4;
    QTest::newRow("above minimum") << QVariant(6) << 4 << 6;
    QTest::newRow("not a number") << QVariant("many") << 3 << 3;
}

void TestSettings::maxNumOfDecimal()
{
    QFETCH(QVariant, stored);
    QFETCH(int, minimum);
    QFETCH(int, result);
    if (stored.isValid())
        QSettings().setValue("UI/Property/maxNumOfDecimal", stored);
    QCOMPARE(::maxNumOfDecimal(minimum), result);
}

void TestSettings::keychainNeverWritesPlaintext()
{
    // Whatever the desktop offers, the password never lands in a file of the
    // application folder (the plaintext fallback would use the INI store).
    LogCapture log;
    KeychainCredentialStore keychain("Zel Tools test", 5000);
    QElapsedTimer timer;
    timer.start();
    // May fail on a desktop without a credential store, so the outcome is kept and decides which
    // rules are checked below. Either way the call has to return within 15 seconds.
    const bool stored = keychain.writePassword("found-test/key", "plain-secret-123");
    QVERIFY(timer.elapsed() < 15000);
    // Searches the whole folder tree, hidden files included, whether or not the write succeeded.
    QDirIterator it(m_app->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(!f.readAll().contains("plain-secret-123"), qPrintable(f.fileName()));
    }
    QString back;
    const auto result = keychain.readPassword("found-test/key", back);
    if (stored) {
        QCOMPARE(result, ICredentialStore::Found);
        QCOMPARE(back, QStringLiteral("plain-secret-123"));
        // Takes the test entry out of the desktop's own store again, which outlives the test's
        // folder.
        QVERIFY(keychain.removePassword("found-test/key"));
    } else {
        // A failed write must not be followed by a successful read, and the output argument stays
        // empty.
        QVERIFY(result != ICredentialStore::Found);
        QVERIFY(back.isEmpty());
        // Without a store every read says so, and the log says it once per
        // run, as information.
        QCOMPARE(keychain.readPassword("found-test/other", back), result);
        QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("credential store not available")), 0);
        // The single information line is expected only when the store is unavailable and no
        // warning about a missing answer was logged; two reads have been made by now, so a line
        // for each read would give more than one.
        if (result == ICredentialStore::Unavailable && log.count(Logging::WarnLevel, QStringLiteral("did not answer")) == 0)
            QCOMPARE(log.count(Logging::InfoLevel, QStringLiteral("credential store not available")), 1);
    }
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
