/*
 * Tests what a graphics scene writes to disk: page files, copied fragments, and the PHP and HTML
 * files for the web server. Pages are built in a SceneFixture, saved with saveToFile, and then
 * read back as raw bytes, as a GxDoc or by a fresh scene. saveToFile and the web writers return an
 * error text, so an empty string means success. Component types are described by the data the
 * fixture's host points to, which tests attach before filling the page and may detach to act as
 * offline.
 */
#include "reference_platform.h"
#include "graphicseditor_test_support.h"

#include "gx_doc.h"

#include <QtTest>

using namespace GxEditorTest;

namespace {

// Binds a widget property to a component slot. The typeName entry is what the page writer uses to
// find the type description to store.
GxValueEvent typedEvent(const QString& prop, const QString& path, const QString& slot, const QString& type)
{
    GxValueEvent e;
    e.propName = prop;
    e.dataSource = {{"compPath", path}, {"slotName", slot}, {"typeName", type}};
    return e;
}

// The marker text keeps a file that cannot be opened distinct from an empty one, and it shows up
// readably in a failed comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TstGraphicPageWriter : public QObject
{
    Q_OBJECT

private:
    // A canvas and three widgets: two bound to pumps, one to a valve and
    // one to a type the schema does not know.
    void fillPage(SceneFixture& f)
    {
        f.scene->initCanvas({{"width", "640"}, {"height", "480"}, {"backgroundColor", GxDoc::colorToString(QColor(16, 32, 48))}});
        GxWidgetData a = GxTest::definition("GrLabel", "Top", "Label");
        GxTest::addProperty(a, "rect", GxDoc::rectToString(QRect(10, 20, 40, 30)));
        a.valueEvents.insert("text", typedEvent("text", "/Plant/Pump1", "temp", "gxtest::Pump"));
        // No schema entry exists for this type, which makes the writer log a warning instead of
        // describing it.
        a.valueEvents.insert("image", typedEvent("image", "/Plant/Odd", "x", "gxtest::Missing"));
        GxWidgetData b = GxTest::definition("GrLabel", "Second", "Label");
        GxTest::addProperty(b, "rect", GxDoc::rectToString(QRect(100, 60, 40, 30)));
        b.valueEvents.insert("text", typedEvent("text", "/Plant/Pump2", "on", "gxtest::Pump"));
        // This is the page's only binding to a valve, so removing it leaves gxtest::Valve unused.
        b.valueEvents.insert("zorder", typedEvent("zorder", "/Plant/Valve1", "pos", "gxtest::Valve"));
        f.scene->createGxObject(&a, QPointF(10, 20));
        f.scene->createGxObject(&b, QPointF(100, 60));
        // The default font is the platform's: pin it.
        for (GxObject* o : f.scene->getGxObjects(false))
            o->widget()->setPropertyValue("font", QFont("DejaVu Sans", 10));
        f.scene->clearSelection();
    }

private slots:
    void initTestCase() { QCoreApplication::setOrganizationName(QStringLiteral("ZelTest")); }

    // Saves a full page with the device attached and compares its canonical text with a stored
    // file. Along the way it checks that a successful save clears the modified state and signals
    // that.
    void pageAgainstGoldenFile()
    {
        ZEL_REQUIRE_REFERENCE();
        SceneFixture f;
        GxTest::Device device;
        QVERIFY(device.schemaBuilt);
        // The schema has to be reachable through the host before the save, since the types of the
        // bindings are looked up then.
        f.host.data = device.data;
        fillPage(f);
        f.add("Extra", QRect(200, 200, 10, 10))->widget()->setPropertyValue("font", QFont("DejaVu Sans", 10));
        // The move guarantees a modified scene, so that the save has a state to clear.
        f.scene->moveGxObjects(QPointF(1, 0), {"Extra"}, false);
        QVERIFY(f.scene->isModified());
        // The spy is set up after the changes, so its last signal comes from the save and must
        // carry false.
        QSignalSpy modified(f.scene, &GraphicScene::dataChanged);
        LogCapture log;
        const QString path = f.app().filePath("page.gr");
        QCOMPARE(f.scene->saveToFile(path), QString());
        QVERIFY(!f.scene->isModified());
        QCOMPARE(modified.last().at(0).toBool(), false);
        // Of the four bindings only the one to gxtest::Missing cannot be resolved, hence one
        // warning.
        QCOMPARE(log.count(Logging::WarnLevel, "can not find component type from typeName: "), 1);

        const QString actual = canonicalText(readAll(path));
        const QString goldenPath = QStringLiteral(ZEL_GX_EDITOR_DATA "/golden_page.txt");
        // With this variable set, the present output replaces the stored file, so the comparison
        // below then passes whatever was written. Read the difference in the golden file before
        // keeping it.
        if (qEnvironmentVariableIsSet("ZEL_UPDATE_GOLDEN")) {
            QFile g(goldenPath);
            QVERIFY(g.open(QIODevice::WriteOnly));
            g.write(actual.toUtf8());
        }
        QCOMPARE(actual, QString::fromUtf8(readAll(goldenPath)));
    }

    // Two overlapping widgets of equal z-order: the page is written as it
    // is stacked, the bottom one first, and a page opened and saved with no
    // edit, again and again, keeps its bytes and the widget drawn on top
    // (as a browser draws the later of equal z-index on top).
    void equalZOrderKeepsItsStacking()
    {
        SceneFixture f;
        f.scene->initCanvas({{"width", "800"}, {"height", "600"}});
        GxObject* red = f.add("Label_1", QRect(300, 250, 120, 40));
        GxObject* blue = f.add("Value_1", QRect(320, 260, 120, 40), QStringLiteral("Value"));
        for (GxObject* o : {red, blue}) {
            o->widget()->setZOrder(10);
            o->widget()->setPropertyValue("font", QFont("DejaVu Sans", 10));
        }
        f.scene->clearSelection();
        // Label_1 covers x 300 to 420 and y 250 to 290, Value_1 covers x 320 to 440 and y 260 to
        // 300, so this point lies in both.
        const QPointF overlap(330, 270);
        const auto topAt = [overlap](GraphicScene* scene) {
            // Descending order yields the topmost item first. Items that are not widgets are
            // skipped, so the first match is the widget seen on top.
            for (QGraphicsItem* item : scene->items(overlap, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
                if (auto* object = dynamic_cast<GxObject*>(item))
                    return object->widget()->name();
            }
            return QString();
        };
        // Both have z-order 10, so the later added widget must be on top.
        QCOMPARE(topAt(f.scene), QStringLiteral("Value_1"));
        const QString path = f.app().filePath("page.gr");
        QCOMPARE(f.scene->saveToFile(path), QString());
        const QByteArray first = readAll(path);
        GxDoc doc;
        QVERIFY(doc.loadFile(path));
        QCOMPARE(doc.objectNames(), (QStringList{"Label_1", "Value_1"}));

        // Each round overwrites the file the next one loads, so a swap on load or save would show
        // up. Comparing with the first bytes, not the previous ones, also catches slow drift.
        for (int round = 1; round <= 2; ++round) {
            // Declared before the scene that points to it, so that the stack is destroyed after
            // it.
            QUndoStack stack;
            GraphicScene scene(&stack, &f.host);
            QVERIFY(scene.loadFile(path));
            QVERIFY2(topAt(&scene) == QLatin1String("Value_1"), qPrintable(QStringLiteral("round %1").arg(round)));
            QCOMPARE(scene.saveToFile(path), QString());
            const QByteArray again = readAll(path);
            // Both texts go into one arg() call, so a percent sign followed by a digit in the
            // first cannot be taken for the second's place.
            QVERIFY2(again == first, qPrintable(QStringLiteral("round %1:\n%2\n---\n%3")
                                                    .arg(round)
                                                    .arg(QString::fromUtf8(first), QString::fromUtf8(again))));
        }
    }

    void fragmentsCarryTheSelectionRectangle()
    {
        SceneFixture f;
        f.add("A", QRect(10, 20, 40, 30));
        f.add("B", QRect(110, 60, 40, 30));
        GxDoc doc;
        QVERIFY(doc.setContent(f.scene->compositeXml(true, true)));
        // The two widgets together span x 10 to 150 and y 20 to 90, which is 140 by 70. The
        // fragment adds 3 on each side: the origin becomes 7, 17 and the size 146 by 76.
        QCOMPARE(doc.canvasAttribute("x"), QStringLiteral("7"));
        QCOMPARE(doc.canvasAttribute("y"), QStringLiteral("17"));
        QCOMPARE(doc.canvasAttribute("width"), QStringLiteral("146"));
        QCOMPARE(doc.canvasAttribute("height"), QStringLiteral("76"));
        // A fragment describes a selection and not a page, so it carries no canvas background.
        QVERIFY(doc.canvasAttribute("backgroundColor").isEmpty());
        QVERIFY(!f.scene->compositeXml(true, false).contains("compTypeInfos"));
        QCOMPARE(doc.objectNames().size(), 2);
    }

    // Type descriptions saved while a device was attached must outlast a later save without one.
    // The writer then has to reuse those from the loaded page, and keep only the types still
    // bound.
    void offlineSaveKeepsTypeInfos()
    {
        ZEL_REQUIRE_REFERENCE();
        SceneFixture f;
        QString path;
        {
            GxTest::Device device;
            f.host.data = device.data;
            fillPage(f);
            path = f.app().filePath("page.gr");
            QCOMPARE(f.scene->saveToFile(path), QString());
            // Detached before the device goes out of scope, so nothing below can reach its data.
            f.host.data = nullptr;
        }
        // Reopen offline, drop the valve binding, save again.
        QUndoStack stack;
        // A new scene knows only what the file says, so any description in the second save came
        // from there.
        GraphicScene scene(&stack, &f.host);
        scene.loadFile(path);
        QCOMPARE(scene.getGxObjects(false).size(), 2);
        // Takes away the last use of the valve type; Second stays bound to a pump through its
        // text.
        scene.getGxObject("Second")->widget()->deleteEvent("zorder");
        QCOMPARE(scene.saveToFile(path), QString());
        GxDoc doc;
        QVERIFY(doc.loadFile(path));
        const QDomElement infos = doc.document()->documentElement().firstChildElement("compTypeInfos");
        QVERIFY(!infos.isNull());
        QStringList types;
        for (QDomElement e = infos.firstChildElement("compTypeInfo"); !e.isNull(); e = e.nextSiblingElement("compTypeInfo"))
            types << e.attribute("typeName");
        // Two pump bindings share one entry, the valve's is dropped, and the unknown type never
        // gets one.
        QCOMPARE(types, QStringList{"gxtest::Pump"});
        // The entry must still list at least one property, since a bare type name would be useless
        // offline.
        QVERIFY(!infos.firstChildElement("compTypeInfo").firstChildElement("properties").firstChildElement().isNull());
    }

    // Checks that a save that cannot succeed returns a message naming the file and leaves the page
    // marked as modified, so the user can try again. A neighbouring page must keep its content.
    void failedSaveKeepsThePageModified()
    {
        SceneFixture f;
        f.add("A", QRect(0, 0, 10, 10));
        // A move through the undo stack makes both the scene and the stack dirty, and both must
        // stay so after the failure.
        f.scene->moveGxObjects(QPointF(1, 1), {"A"}, false);
        const QString good = f.app().filePath("page.gr");
        QVERIFY(GxTest::writeText(good, "old content"));
        // A folder where the page should go cannot be written.
        QVERIFY(QDir(f.app().path()).mkpath("blocked.gr"));
        const QString error = f.scene->saveToFile(f.app().filePath("blocked.gr"));
        QVERIFY(!error.isEmpty());
        QVERIFY(error.contains("blocked.gr"));
        QVERIFY(f.scene->isModified());
        QVERIFY(!f.stack.isClean());
        QCOMPARE(readAll(good), QByteArray("old content"));
    }

    // A null input leaves its setting unset, which tests the default. The title is expected twice
    // because each output has its own escaping: PHP needs quotes backslashed, HTML needs &, < and
    // > as entities.
    void webFiles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("phpTitle");
        QTest::addColumn<QString>("phpLogo");
        QTest::addColumn<QString>("htmlTitle");
        QTest::addColumn<QString>("base");
        QTest::newRow("defaults") << QString() << QString() << QString() << "Zel Graphics" << "../img/zel-big.png"
                                  << "Zel Graphics" << "/sdcard/zel/";
        // The placeholder is replaced by the controller's name in both outputs. The logo path is
        // rewritten relative to the app folder that holds config.php, so grweb/public/img/logo.png
        // becomes ../img/logo.png.
        QTest::newRow("controller name") << "$CONTROLLER_NAME$ Graphics" << "grweb/public/img/logo.png" << QString()
                                         << "Boiler 2 Graphics" << "../img/logo.png" << "Boiler 2 Graphics"
                                         << "/sdcard/zel/";
        // A logo file that does not exist gives way to the default. In the base path
        // $WEB_ROOT_PATH$ stands for the web root, and a closing slash is added:
        // "$WEB_ROOT_PATH$/x" becomes "/x/".
        QTest::newRow("missing logo") << "A & <B>" << "nowhere.png" << "$WEB_ROOT_PATH$/x" << "A & <B>"
                                      << "../img/zel-big.png" << "A &amp; &lt;B&gt;" << "/x/";
        // Line breaks in the title turn into spaces in PHP and its quotes are escaped, while HTML
        // text keeps both. A base path with a quote is not used at all, and the default takes its
        // place.
        QTest::newRow("hostile") << "x\nEOS;\nsystem('id');" << QString() << "$WEB_ROOT_PATH$/a';alert(1);//"
                                 << "x EOS; system(\\'id\\');" << "../img/zel-big.png"
                                 << "x\nEOS;\nsystem('id');" << "/sdcard/zel/";
        // The root placeholder alone gives "/", not an empty base.
        QTest::newRow("quote in logo") << "it's" << "grweb/public/img/o'k.png" << "$WEB_ROOT_PATH$"
                                       << "it\\'s" << "../img/o\\'k.png" << "it's" << "/";
    }

    void webFiles()
    {
        QFETCH(QString, title);
        QFETCH(QString, logo);
        QFETCH(QString, basePath);
        QFETCH(QString, phpTitle);
        QFETCH(QString, phpLogo);
        QFETCH(QString, htmlTitle);
        QFETCH(QString, base);
        SceneFixture f;
        // Both images have to exist, as a path to a missing file would be replaced by the default
        // logo.
        QVERIFY(GxTest::writeImage(f.app().filePath("grweb/public/img/logo.png"), 4, 4));
        QVERIFY(GxTest::writeImage(f.app().filePath("grweb/public/img/o'k.png"), 4, 4));
        QSettings s;
        if (!title.isNull())
            s.setValue("Graphics/ftp/webPageTitle", title);
        if (!logo.isNull())
            s.setValue("Graphics/ftp/loginLogoPath", logo);
        if (!basePath.isNull())
            s.setValue("Graphics/ftp/basePath", basePath);
        s.sync();
        QCOMPARE(f.scene->saveWebConfig(), QString());
        QCOMPARE(f.scene->saveWebIndex(), QString());
        // The two-argument arg() fills both places in one pass, so a percent sign in the title is
        // not expanded again.
        const QByteArray php = QStringLiteral("<?php\n\n  class Config {\n"
                                              "    public static $graphicsAsWebRoot = true;\n"
                                              "    public static $webPageTitle = '%1';\n"
                                              "    public static $loginLogoPath = '%2';\n"
                                              "  };\n\n?>\n")
                                   .arg(phpTitle, phpLogo)
                                   .toUtf8();
        QCOMPARE(readAll(f.app().filePath("grweb/public/app/config.php")), php);
        // The base goes into all four redirects and must begin and end with a slash for the joins
        // to work. With base "/x/", the proxied path "/r/h/ip/a/" loses its last slash and leads
        // to "/r/h/ip/a/x/app/landing_page.php".
        const QByteArray html =
            QStringLiteral(
                "<!DOCTYPE html>\n<html lang='en'>\n<head>\n  <meta charset='utf-8'>\n"
                "  <meta name='viewport' content='width=device-width, initial-scale=1.0'>\n"
                "  <meta name='description' content=''>\n"
                "  <title>%1</title>\n"
                "  <script> \n"
                "    var path = window.location.pathname;\n"
                "    var proxyPrefix = '/r/h/ip/';\n"
                "    var proxied = window.location.pathname.substr(0, proxyPrefix.length) == proxyPrefix;\n"
                "    if (proxied) {\n"
                "      if (path[path.length-1] == '/')\n"
                "        window.location.href = path.substring(0, path.length-1) + '%2app/landing_page.php';\n"
                "      else if (path.lastIndexOf('index.html') != -1)\n"
                "        window.location.href = path + '/..%2app/landing_page.php';\n"
                "      else\n"
                "        window.location.href = path + '%2app/landing_page.php';\n"
                "    } else\n"
                "      window.location.href = '%2app/landing_page.php';\n"
                "  </script> \n</head>\n<body/>\n</html>\n")
                .arg(htmlTitle, base)
                .toUtf8();
        QCOMPARE(readAll(f.app().filePath("grweb/public/index.html")), html);
    }
};

QTEST_MAIN(TstGraphicPageWriter)
#include "tst_graphic_page_writer.moc"
