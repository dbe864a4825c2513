/*
 * Checks how widget libraries on disk become a GxLibDB, how definitions are found by key, and what
 * a single GxWidgetData record answers about images, labels and scripts. The loading tests write
 * or copy XML below the folder of a TestAppDir first, then call load() and read the result through
 * categories() and widgetData(). Keys have the form category.library.type, and the small helpers
 * below build the XML and list these keys in map order. One test carries the shipped libraries
 * further, through widgets, a page document and a scene, so a broken definition shows up at the
 * step where it fails.
 */
#include "graphics_test_support.h"

#include "gx_doc.h"
#include "gx_lib_db.h"
#include "widgets/gx_widget.h"

#include "file_utils.h"

#include <QtTest>

using namespace GxTest;

namespace {

// A null name leaves the name attribute out, which is how the fallback to the file name is tested.
// With withList false the widgets argument is unused and the library has no grWidgets element at
// all, which the loader treats differently from an empty one.
QByteArray lib(const QString& name, const QString& widgets, bool withList = true)
{
    const QString nameAttr = name.isNull() ? QString() : QStringLiteral(" name='%1'").arg(name);
    if (!withList)
        return QStringLiteral("<grLib%1/>").arg(nameAttr).toUtf8();
    return QStringLiteral("<grLib%1><grWidgets>%2</grWidgets></grLib>").arg(nameAttr, widgets).toUtf8();
}

// The dataTypeId is written as a fixed wrong value on purpose: the tests expect keys such as
// basic.Hid.Lamp, so the loader must build the id from category, library and dataType. The image
// path is relative, so resolving it can be checked too.
QString widget(const QString& dataType, const QString& label = QString())
{
    return QStringLiteral("<grWidget dataType='%1' dataTypeId='ignored' label='%2' widgetClass='GrLabel'>"
                          "<properties><property name='image' value='graphics/assets/%1.png'/></properties>"
                          "</grWidget>")
        .arg(dataType, label);
}

// Categories and libraries come out in the sorted order of their maps, and widgets in the order
// their library holds them. The exact list comparisons below rely on this.
QStringList keys(const GxLibDB& db)
{
    QStringList list;
    for (const GxLibCategory* c : db.categories())
        for (auto l = c->libs.cbegin(); l != c->libs.cend(); ++l)
            for (const GxWidgetData* d : *l.value())
                list << d->dataTypeId;
    return list;
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot whose name ends in _data is
// not a test itself; it fills the rows for the slot of the same name without that ending.
class TestGxLibDB : public QObject
{
    Q_OBJECT

private slots:
    void missingFolderIsCreated()
    {
        TestAppDir app;
        GxLibDB db;
        db.load();
        // No library is written before load(), so the folder has to exist afterwards and the
        // database stays empty without this being a failure.
        QVERIFY(QFileInfo(app.filePath("graphics/libs")).isDir());
        QVERIFY(db.categories().isEmpty());
    }

    void loadingRules()
    {
        TestAppDir app;
        const QString libs = app.filePath("graphics/libs/");
        // The category is the folder name up to its first full stop, so basic and basic.v2 both
        // feed the category basic. Both hold a library Lib1, which sets up the replacement checked
        // further down.
        QVERIFY(writeText(libs + "basic/lib1.xml", lib("Lib1", widget("Label", "first") + widget("Button"))));
        QVERIFY(writeText(libs + "basic.v2/lib1.xml", lib("Lib1", widget("Label", "one") + widget("Label", "two"))));
        // A hidden file inside a category is loaded, while the hidden folder .hiddenCat written
        // below gives no category.
        QVERIFY(writeText(libs + "basic.v2/.hidden.xml", lib("Hid", widget("Lamp"))));
        QVERIFY(writeText(libs + "basic.v2/upper.XML", lib("Up", widget("Gauge"))));
        // Without a name attribute the library takes the file name up to its first full stop, so
        // noname.v1.xml gives noname.
        QVERIFY(writeText(libs + "basic.v2/noname.v1.xml", lib(QString(), widget("Box"))));
        // A full stop inside a library name would upset the three-part key, so my.lib is dropped
        // for the file's own name, dotted, with one warning.
        QVERIFY(writeText(libs + "basic.v2/dotted.xml", lib("my.lib", widget("Dial"))));
        QVERIFY(writeText(libs + "basic.v2/notes.txt", lib("Txt", widget("Text"))));
        // Subfolders of a category are not searched, so Deep must not appear among the keys.
        QVERIFY(writeText(libs + "basic.v2/sub/deep.xml", lib("Deep", widget("Deep"))));
        // An empty grWidgets gives a library without widgets; a missing grWidgets gives no library
        // and an info message.
        QVERIFY(writeText(libs + "basic.v2/empty.xml", lib("Empty", QString())));
        QVERIFY(writeText(libs + "basic.v2/nolist.xml", lib("NoList", QString(), false)));
        QVERIFY(writeText(libs + "basic.v2/broken.xml", "<grLib><grWidgets>"));
        QVERIFY(writeText(libs + "basic.v2/other.xml", "<notALib/>"));
        QVERIFY(writeText(libs + ".hiddenCat/lib.xml", lib("L", widget("Secret"))));
        // The grLib element may sit below another root element and is still found.
        QVERIFY(writeText(libs + "Zeta/a.xml", "<wrap>" + lib("Wrapped", widget("W")) + "</wrap>"));
        QDir().mkpath(libs + "nothing");

        LogCapture log;
        GxLibDB db;
        db.load();
        // Map keys sort by character code, so the capital Z of Zeta comes before the small
        // letters. The empty folder nothing still counts as a category.
        QCOMPARE(db.categories().keys(), QStringList({"Zeta", "basic", "nothing"}));
        const GxLibCategory* basic = db.categories().value("basic");
        QCOMPARE(basic->libs.keys(), QStringList({"Empty", "Hid", "Lib1", "Up", "dotted", "noname"}));
        QVERIFY(basic->libs.value("Empty")->isEmpty());
        QVERIFY(db.categories().value("nothing")->libs.isEmpty());
        QCOMPARE(keys(db), QStringList({"Zeta.Wrapped.W", "basic.Hid.Lamp", "basic.Lib1.Label", "basic.Up.Gauge",
                                        "basic.dotted.Dial", "basic.noname.Box"}));
        // The later of two equal types stays.
        QCOMPARE(db.widgetData("basic.Lib1.Label")->label, QStringLiteral("two"));
        // Button stood in basic/lib1.xml alone. Its absence shows that a later library of the same
        // name replaces the earlier one whole, instead of being merged with it.
        QVERIFY(!db.widgetData("basic.Lib1.Button"));
        QCOMPARE(db.widgetData("basic.dotted.Dial")->properties.value("image").toString(),
                 app.filePath("graphics/assets/Dial.png"));
        QCOMPARE(log.count(Logging::InfoLevel, "grWidgets tag is missing, seems an empty gxLib file, ignore it"), 1);
        QCOMPARE(log.count(Logging::ErrorLevel, "GxLibDB: parse error at line "), 1);
        QCOMPARE(log.count(Logging::ErrorLevel, "tag grlib is missing"), 1);
        QCOMPARE(log.count(Logging::WarnLevel, "library name with a full stop"), 1);
    }

    void lookups()
    {
        TestAppDir app;
        // The second widget has an empty data type, which gives the key general.basic. with
        // nothing after the last full stop.
        QVERIFY(writeText(app.filePath("graphics/libs/general/basic.xml"),
                          lib("basic", widget("Label") + widget(""))));
        GxLibDB db;
        db.load();
        // Made after load(), so messages from loading do not enter the counts below.
        LogCapture log;
        QVERIFY(db.widgetData("general.basic.Label"));
        QCOMPARE(db.widgetData("general.basic.Label")->widgetClass, QStringLiteral("GrLabel"));
        QVERIFY(db.widgetData("general.basic."));
        // A key with two or four parts, or an unknown type in a known library, gives null without
        // a log line. An unknown category or library is logged as an error, as the checks after
        // this show.
        QVERIFY(!db.widgetData("general.basic"));
        QVERIFY(!db.widgetData("general.basic.Label.x"));
        QVERIFY(!db.widgetData("general.basic.Missing"));
        QCOMPARE(log.lines().size(), 0);
        QVERIFY(!db.widgetData("nope.basic.Label"));
        QCOMPARE(log.count(Logging::ErrorLevel, "can not find gx category for"), 1);
        QVERIFY(!db.widgetData("general.nope.Label"));
        QCOMPARE(log.count(Logging::ErrorLevel, "can not find gx lib for:"), 1);
    }

    // The libraries the program ships load, make their widgets, name only
    // files that are there, and make pages that read back.
    void shippedLibraries()
    {
        TestAppDir app;
        // ZEL_SOURCE_DIR must be defined by the build as a string literal, since it is joined to
        // "/app" at compile time.
        const QDir source(QStringLiteral(ZEL_SOURCE_DIR "/app"));
        QVERIFY(copyPath(source.filePath("graphics"), app.path()));
        QVERIFY(copyPath(source.filePath("grweb"), app.path()));
        LogCapture log;
        GxLibDB db;
        db.load();
        // This list has to follow the shipped libraries. Its order also fixes the positions used
        // below: index 6 is web.dashboard.Gauge and the last entry is web.inputs.TextInput.
        QCOMPARE(keys(db), QStringList({"general.basic.Button", "general.basic.Image", "general.basic.Label",
                                        "general.basic.Value", "general.indicators.Lamp", "general.indicators.Switch",
                                        "web.dashboard.Gauge", "web.inputs.DateRange", "web.inputs.DateTime",
                                        "web.inputs.Slider", "web.inputs.TextInput"}));
        QList<GxWidget*> widgets;
        for (const QString& key : keys(db)) {
            const GxWidgetData* d = db.widgetData(key);
            QVERIFY2(!d->valueEvents.isEmpty(), qPrintable(key));
            for (const QString& image : d->imageFiles()) {
                // imageFiles() holds an empty string where a definition has no image, so blanks
                // are passed over here.
                if (!image.isEmpty())
                    QVERIFY2(QFileInfo(image).isFile(), qPrintable(image));
            }
            for (const QString& script : d->requiredScripts())
                QVERIFY2(QFileInfo(app.filePath("grweb/public/app/" + script)).isFile(), qPrintable(script));
            // Created without a parent, so the test owns the widgets and deletes them at its end.
            GxWidget* w = GxWidget::create(d, nullptr);
            w->setName(d->dataType + "_1");
            widgets << w;
            QVERIFY(w->rect().isValid());
            // What a definition declares is offered in the property panel:
            // a property its widget class does not list could never be set.
            const QStringList listed = w->propertyNames(false) + w->hiddenProperties();
            for (const QString& name : d->propertyNames)
                QVERIFY2(listed.contains(name), qPrintable(key + ": " + name));
        }
        QCOMPARE(db.widgetData("web.dashboard.Gauge")->requiredScripts(), QStringList({"zel/zel_gauge.js"}));
        QCOMPARE(widgets.last()->metaObject()->className(), "GxWebLineEdit");
        QCOMPARE(widgets.at(6)->userPropertyNames(), QStringList({"@color", "@max", "@min", "@unit"}));

        // The page goes from widgets to a DOM, to text and back through the parser, so faults in
        // escaping or number formats would show as well as missing elements.
        QDomDocument page = GxDoc::buildDomDocument(widgets, {{"width", "1000"}, {"height", "600"}});
        GxDoc doc;
        QVERIFY(doc.setContent(page.toString(1)));
        FakeScene scene;
        doc.create(&scene);
        QCOMPARE(scene.objects.size(), widgets.size());
        for (int i = 0; i < widgets.size(); ++i)
            QCOMPARE(scene.objects.at(i).data.dataTypeId, widgets.at(i)->dataTypeId());
        const QList<GxWidgetData*> records = doc.widgetDataList();
        QCOMPARE(records.at(6)->requiredScripts(), QStringList({"zel/zel_gauge.js"}));
        QCOMPARE(records.at(6)->properties.value("javascriptCode").toString(),
                 db.widgetData("web.dashboard.Gauge")->properties.value("javascriptCode").toString());
        // widgetDataList() hands out records that the caller must delete.
        qDeleteAll(records);
        for (const QString& image : doc.imageFiles())
            QVERIFY2(QFileInfo(image).isFile(), qPrintable(image));
        // The shipped images already lie below the assets folder, so writing the page must not
        // import copies of them.
        QVERIFY(!QFileInfo::exists(app.filePath("graphics/assets/imported")));
        qDeleteAll(widgets);
        QCOMPARE(log.count(Logging::ErrorLevel) + log.count(Logging::WarnLevel), 0);
    }

    // ---- the definition record

    void recordImagesAndLabels()
    {
        GxWidgetData d = definition(QStringLiteral("GrLabel"), QStringLiteral("n"));
        // Without an image property the list still has one entry, an empty string.
        QCOMPARE(d.imageFiles(), QStringList({""}));
        QCOMPARE(d.displayLabel(), QStringLiteral("n"));
        d.label = QStringLiteral("L");
        QCOMPARE(d.displayLabel(), QStringLiteral("L"));
        addProperty(d, "image", "/a.png");
        addProperty(d, "@p", "/b.png", {{"type", "@Image"}});
        addProperty(d, "@q", "/a.png", {{"type", "@Image"}});
        GxValueEvent ev;
        ev.rules = {{{"State", 0}}, {{"image", "/c.png"}}};
        d.valueEvents.insert("image", ev);
        // The order is the image property, then one entry for each rule, then the @Image
        // properties. The first rule has no image and gives the empty string; @q repeats /a.png
        // and is dropped.
        QCOMPARE(d.imageFiles(), QStringList({"/a.png", "", "/c.png", "/b.png"}));
        QCOMPARE(d.imagePath(), QStringLiteral("/a.png"));
        // imagePath() prefers the image of the first rule. Until that rule has one, the property
        // /a.png is used, even though the second rule names /c.png.
        d.valueEvents["image"].rules[0].insert("image", "/r.png");
        QCOMPARE(d.imagePath(), QStringLiteral("/r.png"));

        // Changing the copy, even deep inside its rules, must leave the original as it was.
        GxWidgetData copy = d;
        copy.properties.insert("image", "/z.png");
        copy.valueEvents["image"].rules[0].insert("image", "/y.png");
        QCOMPARE(d.properties.value("image").toString(), QStringLiteral("/a.png"));
        QCOMPARE(d.valueEvents.value("image").rules.at(0).value("image").toString(), QStringLiteral("/r.png"));
    }

    void icon()
    {
        TestAppDir app;
        GxWidgetData d = definition(QString());
        addProperty(d, "image", app.filePath("missing.png"));
        QVERIFY(d.icon(16, 16, false).isNull());
        const QString png = app.filePath("graphics/assets/x.png");
        // The picture is 40 by 10, yet the icon asked for at 16 by 16 comes back with that full
        // size rather than 16 by 4.
        QVERIFY(writeImage(png, 40, 10));
        d.properties.insert("image", png);
        QCOMPARE(d.icon(16, 16, false).size(), QSize(16, 16));
    }

    void requiredScripts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("scripts");
        QTest::newRow("none") << "" << QStringList();
        QTest::newRow("no declaration") << "var a = 'x.js';\nthis.init = function() {};" << QStringList();
        QTest::newRow("one line") << "  this.requiredScripts = ['lib/a.js', 'b.css', 'lib/a.js'];\nthis.init = 1;"
                                  << QStringList({"lib/a.js", "b.css"});
        // The search ends where this.init begins, and this.initialize matches that too, so a
        // declaration after it is not seen.
        QTest::newRow("init first ends") << "this.initialize = 1;\nthis.requiredScripts = ['a.js'];"
                                         << QStringList();
        QTest::newRow("commented out") << "// this.requiredScripts = ['old.js'];\nthis.requiredScripts = ['new.js'];"
                                       << QStringList({"new.js"});
        // Both kinds of quotes count, a commented entry is skipped, and late.js after the closing
        // bracket is not taken.
        QTest::newRow("several lines") << "this.requiredScripts = [\n  \"x/one.js\",\n  // \"skip.js\",\n"
                                          "  \"two.css\"\n];\nthis.init = function() { load('late.js'); };"
                                       << QStringList({"x/one.js", "two.css"});
    }
    void requiredScripts()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, scripts);
        GxWidgetData d;
        // For the row with no code the property stays unset, so the missing property is what gets
        // tested.
        if (!code.isEmpty())
            d.properties.insert("javascriptCode", code);
        QCOMPARE(d.requiredScripts(), scripts);
    }
};

// QTEST_MAIN sets up the application object before the slots run; widgets cannot be created
// without it.
QTEST_MAIN(TestGxLibDB)
#include "tst_gx_lib_db.moc"
