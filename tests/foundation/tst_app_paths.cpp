/*
 * Checks where the program keeps its files and how it writes paths down. Nearly all tests first
 * create a TestAppDir, and the path functions then answer with folders below it, so a test can
 * create, delete and compare real files without touching an installation. They cover folders made
 * on demand, paths stored relative to the application folder and turned back again, and pictures
 * imported into the assets folder. The last two tests work differently: they scan the source tree
 * and the kit manifests for picture names and look each one up in the shipped application folder.
 */
#include "app_paths.h"
#include "arg_warnings.h"
#include "file_utils.h"
#include "found_test_support.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

class TestAppPaths : public QObject
{
    Q_OBJECT
private slots:
    void makeSubDirsSkipsEmptyParts();
    void makeSubDirsStaysBelowBase();
    void folderFunctions();
    void appRelativePaths_data();
    void appRelativePaths();
    void fromAppRelativeOnlyLeadingMacro();
    void absolutePathFromApp();
    void dashboardWidgetJsPath();
    void graphicsDirSeededOnce();
    void tempDirClean();
    void configDir();
    void generalizeImageAlreadyAsset();
    void generalizeImageImportKeepsDifferentImage();
    void importedImageKeepsMarkersOfItsName_data();
    void importedImageKeepsMarkersOfItsName();
    void imagesNamedInTheSourcesAreShipped();
    void iconsOfTheKitTypesAreShipped();
};

// Creates the missing parent folders and replaces an existing file. The content is on disk when
// this returns, because the QFile closes on leaving. A failed QVERIFY here returns only from the
// helper: the test is marked as failed but runs on.
static void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void TestAppPaths::makeSubDirsSkipsEmptyParts()
{
    TestAppDir app;
    bool created = false;
    // The doubled and the trailing slash give empty parts, which must not turn into folders:
    // "a//b/" makes a and, inside it, b, and nothing else.
    const QDir dir = appSubDir(QStringLiteral("a//b/"), &created);
    QVERIFY(created);
    QCOMPARE(dir.absolutePath(), app.filePath(QStringLiteral("a/b")));
    QVERIFY(dir.exists());
    QCOMPARE(QDir(app.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"a"});
    QCOMPARE(QDir(app.filePath("a")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"b"});
    // `created` is still true from the first call, so this also checks that the flag is written
    // when the folder already exists.
    appSubDir(QStringLiteral("a/b"), &created);
    QVERIFY(!created);
}

void TestAppPaths::makeSubDirsStaysBelowBase()
{
    TestAppDir app;
    // Taken literally, files/../../escape would lie beside the application folder. The result must
    // stay below files, and nothing may be created outside.
    const QDir dir = filesDir(QStringLiteral("../../escape"));
    QVERIFY(dir.absolutePath().startsWith(app.path() + "/files/"));
    QVERIFY(!QFileInfo::exists(QFileInfo(app.path()).absolutePath() + "/escape"));
    // A name that points upwards is treated like an unknown one and gives the base folder.
    QCOMPARE(sedonaDataFolder(QStringLiteral("..")).absolutePath(), app.filePath("SedonaDataFolders"));
}

void TestAppPaths::folderFunctions()
{
    TestAppDir app;
    QCOMPARE(toolsDir().absolutePath(), app.filePath("tools"));
    QCOMPARE(toolsDir("ctags").absolutePath(), app.filePath("tools/ctags"));
    QCOMPARE(userLibWiresheetDir().absolutePath(), app.filePath("user_libs/wiresheet"));
    // Asking for a user library folder also makes its Default subfolder.
    QVERIFY(QFileInfo(app.filePath("user_libs/wiresheet/Default")).isDir());
    QCOMPARE(userLibGraphicDir().absolutePath(), app.filePath("user_libs/graphic"));
    QVERIFY(QFileInfo(app.filePath("user_libs/graphic/Default")).isDir());
    QCOMPARE(dashboardWidgetsDir().absolutePath(),
             app.filePath("grweb/public/dashboard/plugins/zel/widgets"));
    // An unknown name falls back to the base folder; once the folder exists, the same kind of call
    // returns it.
    QCOMPARE(sedonaDataFolder("missing").absolutePath(), app.filePath("SedonaDataFolders"));
    QDir().mkpath(app.filePath("SedonaDataFolders/mine"));
    QCOMPARE(sedonaDataFolder("mine").absolutePath(), app.filePath("SedonaDataFolders/mine"));
    QCOMPARE(dashboardDefaultConfigPath("x.json"),
             app.filePath("data/default_config/Graphics/Dashboard/x.json"));
    QVERIFY(QFileInfo(app.filePath("data")).isDir());
}

void TestAppPaths::appRelativePaths_data()
{
    QTest::addColumn<QString>("relative"); // below the application folder, "" for the folder itself
    QTest::addColumn<QString>("foreign");  // a path outside it, stored unchanged ("" = none)
    QTest::newRow("folder itself") << "" << "";
    QTest::newRow("file inside") << "/logs/log.txt" << "";
    // The foreign part is appended without a slash, so an application folder /tmp/app gives
    // /tmp/app2/x. A plain prefix comparison would wrongly take that for a path inside.
    QTest::newRow("sibling with same prefix") << "/x" << "2/x";
    QTest::newRow("sibling with suffix") << "/a" << ".old/a";
}

void TestAppPaths::appRelativePaths()
{
    QFETCH(QString, relative);
    QFETCH(QString, foreign);
    TestAppDir app;
    const QString inside = app.path() + relative;
    const QString stored = toAppRelativePath(inside);
    // For the row "file inside" the stored form is $APP_PATH$/logs/log.txt, and turning it back
    // must give exactly the path it came from.
    QCOMPARE(stored, "$APP_PATH$" + relative);
    QCOMPARE(fromAppRelativePath(stored), inside);
    // The QVariant overloads have to agree with the QString ones.
    QCOMPARE(toAppRelativePath(QVariant(inside)), stored);
    QCOMPARE(fromAppRelativePath(QVariant(stored)), inside);
    if (!foreign.isEmpty()) {
        // A folder whose name only begins with the application folder's name
        // is another folder and must survive a move of the installation.
        const QString sibling = app.path() + foreign;
        QCOMPARE(toAppRelativePath(sibling), sibling);
    }
    // The comparison is case-sensitive, so the same path in capitals counts as foreign and stays
    // as it is.
    QCOMPARE(toAppRelativePath(app.path().toUpper() + "/y"), app.path().toUpper() + "/y");
}

void TestAppPaths::fromAppRelativeOnlyLeadingMacro()
{
    TestAppDir app;
    // The macro is replaced only at the start of a path; further in, it is ordinary text.
    QCOMPARE(fromAppRelativePath(QStringLiteral("/x/$APP_PATH$/y")), QStringLiteral("/x/$APP_PATH$/y"));
    // A folder may really be called $APP_PATH$. The stored form then holds the macro twice, and
    // only the first one may be expanded on the way back.
    const QString odd = app.path() + "/a/$APP_PATH$/b";
    QCOMPARE(fromAppRelativePath(toAppRelativePath(odd)), odd);
}

void TestAppPaths::absolutePathFromApp()
{
    TestAppDir app;
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class.
    QCOMPARE(::absolutePathFromApp("a/b.txt"), app.filePath("a/b.txt"));
    QCOMPARE(::absolutePathFromApp("/etc/x"), QStringLiteral("/etc/x"));
    // An empty path stays empty and does not become the application folder.
    QCOMPARE(::absolutePathFromApp(QString()), QString());
}

void TestAppPaths::dashboardWidgetJsPath()
{
    TestAppDir app;
    const QString widgets = app.filePath("grweb/public/dashboard/plugins/zel/widgets");
    // The file name is made of the parent folder and the base name. Widgets from "graphic" go
    // straight into the widgets folder, while those from other folders get a subfolder, as charts
    // does below.
    QCOMPARE(::dashboardWidgetJsPath("/some/where/graphic/gauge.html"),
             widgets + "/graphic_gauge_widget.js");
    QVERIFY(!QFileInfo::exists(widgets + "/graphic"));
    // Only the last suffix is cut off, so line.min.html keeps "line.min". Cutting at the first dot
    // would give x.v1.grl and x.v2.grl the same script.
    QCOMPARE(::dashboardWidgetJsPath("/some/where/charts/line.min.html"),
             widgets + "/charts/charts_line.min_widget.js");
    QVERIFY(::dashboardWidgetJsPath("/some/where/charts/x.v1.grl") != ::dashboardWidgetJsPath("/some/where/charts/x.v2.grl"));
    QVERIFY(QFileInfo(widgets + "/charts").isDir());
}

void TestAppPaths::graphicsDirSeededOnce()
{
    TestAppDir app;
    writeFile(app.filePath("grweb/defaults/Graphics/page1.gr"), "default page");
    writeFile(app.filePath("grweb/defaults/Graphics/img/a.png"), "png");
    // The first call for a device creates its folder and fills it from the defaults, subfolders
    // included.
    const QDir g = graphicsDir("dev1");
    QCOMPARE(g.absolutePath(), app.filePath("files/dev1/Graphics"));
    QCOMPARE(dumpFile(g.filePath("page1.gr")), QByteArray("default page"));
    QVERIFY(QFileInfo::exists(g.filePath("img/a.png")));

    // A page the user has deleted must not come back, so a later call may not copy the defaults
    // again.
    QFile::remove(g.filePath("page1.gr"));
    graphicsDir("dev1");
    QVERIFY(!QFileInfo::exists(g.filePath("page1.gr")));
}

void TestAppPaths::tempDirClean()
{
    TestAppDir app;
    writeFile(tempDir().filePath("old.txt"), "x");
    QVERIFY(QFileInfo::exists(tempDir(false).filePath("old.txt")));
    // Only the call with true empties the folder, and it still hands back one that exists.
    const QDir t = tempDir(true);
    QVERIFY(t.exists());
    QVERIFY(!QFileInfo::exists(t.filePath("old.txt")));
}

void TestAppPaths::configDir()
{
    TestAppDir app;
    {
        LogCapture log;
        // Before any setting is saved there is no configuration folder; the answer is then "." and
        // one error line.
        QCOMPARE(::configDir().path(), QStringLiteral("."));
        QCOMPARE(log.count(Logging::ErrorLevel, "can not find config directory: "), 1);
        QVERIFY(log.lines().first().contains("Varn or "));
    }
    QSettings().setValue("x", 1); // the settings store makes its folder
    // sync() writes the file at once. Without it the folder might not exist yet when it is looked
    // up below.
    QSettings().sync();
    QCOMPARE(::configDir().absolutePath(), app.filePath("Varn"));
    QVERIFY(QFileInfo::exists(app.filePath("Varn/Zel Tools.ini")));
    QCOMPARE(kitDevConfigDir().absolutePath(), app.filePath("Varn/KitDev"));
}

void TestAppPaths::generalizeImageAlreadyAsset()
{
    TestAppDir app;
    const QString asset = graphicsAssetsDir().filePath("icons/a.png");
    writeFile(asset, "a");
    // The flag picks the form of the result: false gives the absolute path, true the one relative
    // to the application folder. A picture already among the assets is not copied.
    QCOMPARE(generalizeGxImagePath(asset, false), asset);
    QCOMPARE(generalizeGxImagePath(asset, true), QStringLiteral("graphics/assets/icons/a.png"));
    QCOMPARE(generalizeGxImagePath("graphics/assets/icons/a.png", false), asset);
    QVERIFY(!QFileInfo::exists(graphicsAssetsDir().filePath("imported")));
    QCOMPARE(generalizeGxImagePath(QString(), true), QString());
}

void TestAppPaths::generalizeImageImportKeepsDifferentImage()
{
    TestAppDir app;
    QTemporaryDir outside;
    // The three files share a name, but only the first and the third share their content, so the
    // test can tell a comparison by content from one by name.
    writeFile(outside.filePath("one/logo.png"), "first image");
    writeFile(outside.filePath("two/logo.png"), "second image");
    writeFile(outside.filePath("three/logo.png"), "first image");

    const QString first = generalizeGxImagePath(outside.filePath("one/logo.png"), true);
    QCOMPARE(first, QStringLiteral("graphics/assets/imported/logo.png"));
    const QString second = generalizeGxImagePath(outside.filePath("two/logo.png"), true);
    QVERIFY(second != first);
    QCOMPARE(dumpFile(app.filePath(first)), QByteArray("first image"));
    QCOMPARE(dumpFile(app.filePath(second)), QByteArray("second image"));
    // The same image again reuses its imported copy.
    QCOMPARE(generalizeGxImagePath(outside.filePath("three/logo.png"), true), first);
    // The second image finds its own copy again too, this time returned as an absolute path.
    QCOMPARE(generalizeGxImagePath(outside.filePath("two/logo.png"), false), app.filePath(second));

    LogCapture log;
    // A source that cannot be read gives an empty path and one error line, not the path of a copy
    // that was never made.
    QCOMPARE(generalizeGxImagePath(outside.filePath("missing.png"), true), QString());
    QCOMPARE(log.count(Logging::ErrorLevel, "failed to import image file"), 1);
}

// A second image of the same name is imported beside the first under the
// name the user gave it, whatever markers that name holds.
void TestAppPaths::importedImageKeepsMarkersOfItsName_data()
{
    QTest::addColumn<QString>("base");
    QTest::newRow("%1") << "%1";
    QTest::newRow("%2 after text") << "logo%2";
    // U+00B3 is a superscript three: Unicode gives it a digit value, yet it is not one of the
    // characters 0 to 9.
    QTest::newRow("% and a non-ASCII digit") << QStringLiteral("x%") + QChar(0x00b3);
}

void TestAppPaths::importedImageKeepsMarkersOfItsName()
{
    QFETCH(QString, base);
    // Called ahead of the imports so that it covers both of them.
    failOnArgWarnings();
    TestAppDir app;
    QTemporaryDir outside;
    writeFile(outside.filePath("one/" + base + ".png"), "first image");
    writeFile(outside.filePath("two/" + base + ".png"), "second image");
    QCOMPARE(generalizeGxImagePath(outside.filePath("one/" + base + ".png"), true),
             "graphics/assets/imported/" + base + ".png");
    const QString second = generalizeGxImagePath(outside.filePath("two/" + base + ".png"), true);
    // Building the name with chained arg() calls would go wrong here: "%1_%2.png" filled with "%1"
    // and then with 1 gives "1_%2.png", where "%1_1.png" is expected.
    QCOMPARE(second, "graphics/assets/imported/" + base + "_1.png");
    QCOMPARE(dumpFile(app.filePath(second)), QByteArray("second image"));
}

// No test here opens a window, so a core application is enough. The tests defined below this line
// run as well, because Qt finds them through the slots declared in the class.
QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_app_paths.moc"

// Every picture the program names by its path below the application folder
// (tool bars, tree nodes, tabs, drag feedback) is in the shipped folder.
void TestAppPaths::imagesNamedInTheSourcesAreShipped()
{
    const QDir app(QStringLiteral(ZEL_SOURCE_DIR "/app"));
    const QRegularExpression fullPath(QStringLiteral("\"(images/[A-Za-z0-9_/.-]+\\.(?:png|ico))\""));
    // The window's actions name their icons below images/icons/x16.
    const QRegularExpression actionIcon(QStringLiteral("makeAction\\([^;]*?QStringLiteral\\(\"([A-Za-z0-9_/.-]+\\.(?:png|ico))\"\\)"));
    // Kit Management's buttons name theirs the same way.
    const QRegularExpression buttonIcon(QStringLiteral("addButton\\([^;]*?\"([A-Za-z0-9_/.-]+\\.(?:png|ico))\""));
    QStringList missing;
    int named = 0;
    QDirIterator it(QStringLiteral(ZEL_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // Counts every mention, repeated ones too, and notes the source file beside a missing
        // picture so that it can be found.
        auto check = [&](const QString& relative) {
            ++named;
            if (!app.exists(relative))
                missing << relative + QStringLiteral(" (") + QFileInfo(f.fileName()).fileName() + QLatin1Char(')');
        };
        for (const QRegularExpressionMatch& m : fullPath.globalMatch(text))
            check(m.captured(1));
        for (const QRegularExpressionMatch& m : actionIcon.globalMatch(text))
            check(QStringLiteral("images/icons/x16/") + m.captured(1));
        for (const QRegularExpressionMatch& m : buttonIcon.globalMatch(text))
            check(QStringLiteral("images/icons/x16/") + m.captured(1));
    }
    // If the patterns stopped matching, nothing would be missing and the test would pass without
    // checking anything; this lower bound prevents that.
    QVERIFY(named > 50);
    // Missing pictures are collected first, so one run reports all of them.
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    // The icon theme's licence travels with its icons.
    QVERIFY(app.exists(QStringLiteral("images/icons/COPYING.Breeze.txt")));
}

// Every component type of the shipped kits, and of the reference Sedona
// framework's kits, names an icon of its kind (module://...); each is shipped,
// so blocks and tree nodes do not all fall back to the generic type icon.
void TestAppPaths::iconsOfTheKitTypesAreShipped()
{
    const QDir app(QStringLiteral(ZEL_SOURCE_DIR "/app"));
    QStringList roots{app.filePath(QStringLiteral("sedona/manifests"))};
    roots << QStringLiteral(ZEL_FIXTURES_DIR "/sedona-framework/home/manifests");
    const QRegularExpression icon(QStringLiteral("module://([A-Za-z0-9_/.-]+)"));
    // Many types share an icon; the set checks each once, so the bound below counts different
    // icons, not mentions.
    QSet<QString> named;
    for (const QString& root : roots) {
        QDirIterator it(root, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            for (const QRegularExpressionMatch& m : icon.globalMatch(text))
                named.insert(QStringLiteral("images/") + m.captured(1));
        }
    }
    // A manifest folder that does not exist yields no files and no error, so an empty scan has to
    // be caught here.
    QVERIFY(named.size() > 10);
    QStringList missing;
    for (const QString& relative : qAsConst(named)) {
        if (!app.exists(relative))
            missing << relative;
    }
    // A QSet has no fixed order; sorting keeps the failure message the same from run to run.
    missing.sort();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}
