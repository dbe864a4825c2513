/*
 * Checks the page format: the text codecs for colours, rectangles and fonts, reading grObject
 * elements into GxWidgetData, writing widgets back to XML, and the operations a GxDoc offers on a
 * loaded page. Most tests parse a small inline document and then look either at the document
 * itself or at what create() hands to a FakeScene. These two can differ on purpose, since create()
 * upgrades old paths and renames groups for the scene without touching the document. Tests that
 * touch images or files set up a TestAppDir first, because relative paths resolve against the
 * application folder.
 */
#include "reference_platform.h"
#include "graphics_test_support.h"

#include "gx_doc.h"
#include "gx_lib_db.h"
#include "gx_values.h"
#include "graphics_deploy_paths.h"
#include "widgets/gx_label.h"
#include "widgets/gx_widget.h"

#include <QtTest>

using namespace GxTest;

namespace {

// The returned element refers to a node of the caller's document and is not a copy of it.
QDomElement parseElement(QDomDocument& doc, const QString& xml)
{
    doc.setContent(xml);
    return doc.documentElement();
}

// Searches at any depth and returns the first match. A missing property gives a null element,
// whose attributes all read as empty.
QDomElement prop(const QDomElement& object, const QString& name)
{
    for (const QDomElement& p : gxDescendants(object, QStringLiteral("property"))) {
        if (p.attribute(QStringLiteral("name")) == name)
            return p;
    }
    return QDomElement();
}

// Names come in document order with repeats kept, so the list can be compared directly with
// GxWidgetData::propertyNames.
QStringList propertyOrder(const QDomElement& object)
{
    QStringList names;
    for (const QDomElement& p : gxDescendants(object, QStringLiteral("property")))
        names << p.attribute(QStringLiteral("name"));
    return names;
}

// A fragment with one layer of objects; each entry is name, group, rect,
// and an optional value event path.
QString fragment(const QString& canvasAttributes, const QList<QStringList>& objects)
{
    QString xml = QStringLiteral("<grDoc><canvas %1><layers><layer>").arg(canvasAttributes);
    for (const QStringList& o : objects) {
        // The tag name contraints is the spelling the page format itself uses; the reader looks
        // for it and the writer produces it, so it must stay as it is. Entries missing from the
        // list read as empty strings through value().
        xml += QStringLiteral("<grObject name='%1' dataType='Label' groupName='%2'><properties>"
                              "<property name='rect' value='%3'/></properties><contraints/><valueEvents>")
                   .arg(o.value(0), o.value(1), o.value(2));
        // A fourth entry binds the object in three places at once: the data source, the processor
        // and, further down, a menu action. Without it the event and action lists stay empty.
        if (!o.value(3).isEmpty())
            xml += QStringLiteral("<valueEvent propName='text'><dataSource compPath='%1' slotName='out'/>"
                                  "<processor compSlotPath='%1.out'/></valueEvent>")
                       .arg(o.value(3));
        xml += QStringLiteral("</valueEvents><menuActions>");
        if (!o.value(3).isEmpty())
            xml += QStringLiteral("<menuAction show='1' compPath='%1' slotName='start'/>").arg(o.value(3));
        xml += QStringLiteral("</menuActions></grObject>");
    }
    return xml + QStringLiteral("</layer></layers></canvas></grDoc>");
}

} // namespace

class TestGxPage : public QObject
{
    Q_OBJECT

private slots:
    // ---- codecs

    void colorText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("rgba");
        // Three or four parts are accepted, each from 0 to 255. Any other count or range gives an
        // invalid colour.
        QTest::newRow("four") << "1,2,3,4" << true << "1,2,3,4";
        QTest::newRow("three is opaque") << "10,20,30" << true << "10,20,30,255";
        QTest::newRow("two parts") << "1,2" << false << "";
        QTest::newRow("five parts") << "1,2,3,4,5" << false << "";
        QTest::newRow("out of range") << "1,2,256,4" << false << "";
        QTest::newRow("negative") << "-1,2,3" << false << "";
        // Text that is no number is read as 0 and does not make the colour invalid.
        QTest::newRow("not a number counts 0") << "x,2,3,4" << true << "0,2,3,4";
        QTest::newRow("spaces") << " 1, 2 ,3 " << true << "1,2,3,255";
        // The trailing comma makes a fourth, empty part that counts as 0, so this colour is fully
        // transparent, while 1,2,3 without the comma is opaque.
        QTest::newRow("empty last part counts 0") << "1,2,3," << true << "1,2,3,0";
        QTest::newRow("sign") << "+1,2,3" << true << "1,2,3,255";
    }
    void colorText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, rgba);
        const QColor c = GxDoc::stringToColor(text);
        QCOMPARE(c.isValid(), valid);
        // Comparing the written text also checks that the writer gives all four parts, even for a
        // colour read from three.
        if (valid)
            QCOMPARE(GxDoc::colorToString(c), rgba);
    }

    void rectText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("four") << "10,20,30,40" << QRect(10, 20, 30, 40);
        // Parts are rounded to the nearest whole number: 1.6 gives 2, 2.4 gives 2 and 3.5 gives 4.
        QTest::newRow("rounded") << "1.6,2.4,3.5,4" << QRect(2, 2, 4, 4);
        // A rectangle needs exactly four parts. Anything else gives a null rectangle, including
        // the row below whose trailing comma makes a fifth, empty part.
        QTest::newRow("three parts") << "1,2,3" << QRect();
        QTest::newRow("empty") << "" << QRect();
        QTest::newRow("not a number counts 0") << "a,2,3,4" << QRect(0, 2, 3, 4);
        QTest::newRow("negative") << "-10,-20,30,40" << QRect(-10, -20, 30, 40);
        QTest::newRow("spaces") << " 10, 20 ,30,40 " << QRect(10, 20, 30, 40);
        // Ten digits still fit an int here, so the reader must not limit the length of a number
        // below that.
        QTest::newRow("ten digits") << "1234567890,0,1,1" << QRect(1234567890, 0, 1, 1);
        QTest::newRow("five parts") << "10,20,30,40," << QRect();
        QTest::newRow("lone minus counts 0") << "-,2,3,4" << QRect(0, 2, 3, 4);
    }
    void rectText()
    {
        QFETCH(QString, text);
        QFETCH(QRect, rect);
        QCOMPARE(GxDoc::stringToRect(text), rect);
        // Writing a rectangle and reading it again must give the same one. Rows that expect a null
        // rectangle have nothing to write back.
        if (!rect.isNull())
            QCOMPARE(GxDoc::stringToRect(GxDoc::rectToString(rect)), rect);
    }

    // Pages keep the ten-field font text with the 0..99 weight scale.
    void fontTenFields()
    {
        QFont font(QStringLiteral("DejaVu Sans"), 12);
        font.setBold(true);
        font.setItalic(true);
        const QStringList fields = GxValues::fontToText(font).split(QLatin1Char(','));
        QCOMPARE(fields.size(), 10);
        QCOMPARE(fields.at(0), QStringLiteral("DejaVu Sans"));
        QCOMPARE(fields.at(1), QStringLiteral("12"));
        // The text says 75 for bold whatever number the Qt in use gives QFont::Bold; the reading
        // check below therefore compares with the enum and not with 75.
        QCOMPARE(fields.at(4), QStringLiteral("75"));
        QCOMPARE(fields.at(5), QStringLiteral("1"));

        QFont read;
        // Here size is 9, weight 75, italic 0 and underline 1. Writing the font again must give
        // the same text, so pages do not change by being opened and saved.
        QVERIFY(GxValues::fontFromText(read, QStringLiteral("Arial,9,-1,5,75,0,1,0,0,0")));
        QCOMPARE(read.pointSize(), 9);
        QCOMPARE(read.weight(), int(QFont::Bold));
        QVERIFY(read.underline());
        QCOMPARE(GxValues::fontToText(read), QStringLiteral("Arial,9,-1,5,75,0,1,0,0,0"));
        // Empty text is refused, and the font passed in keeps its old value, so callers can start
        // from a default.
        QFont unchanged(QStringLiteral("Serif"));
        QVERIFY(!GxValues::fontFromText(unchanged, QString()));
        QCOMPARE(unchanged.family(), QStringLiteral("Serif"));
    }

    // ---- reading an object element

    void parseObject()
    {
        TestAppDir app;
        QDomDocument doc;
        // One element carries many reading rules at once: values as attribute or child, relative
        // and absolute images, a nested and a repeated property, repeated constraints, a split
        // data source and an empty rule.
        const QDomElement e = parseElement(doc, QStringLiteral(
            "<grObject name='n' label='L' dataTypeId='x' dataType='Label' widgetClass='GrLabel' "
            "userPropertyEnabled='true' groupName='g'>"
            " <properties>"
            "  <property name='text' type='QString' editorClass='eventEditor'><value>child text</value></property>"
            "  <property name='attrWins' value=''><value>ignored</value></property>"
            "  <property name='image' value='graphics/assets/a.png' type='QString'/>"
            "  <property name='@pic' value='graphics/assets/b.png' type='@Image'/>"
            "  <property name='abs' value='/abs/c.png' type='@Image'/>"
            "  <wrap><property name='plain' value='1'/></wrap>"
            "  <property name='plain' value='2'/>"
            " </properties>"
            " <contraints><contraint propName='text' maxLen='10' b='2'/><contraint propName='text' only='1'/></contraints>"
            " <valueEvents>"
            "  <valueEvent propName='text' extra='e'><dataSource compPath='/a' slotName='out'/><dataSource typeName='k::T'/>"
            "   <processor value='PassThrough'/><rules><rule image='graphics/assets/r.png' State='1'/><rule/></rules>"
            "  </valueEvent>"
            " </valueEvents>"
            " <menuActions><menuAction show='1' compPath='/a' slotName='go' label='Go' typeName='k::T'/>"
            "  <menuAction compPath='/b'/></menuActions>"
            "</grObject>"));
        // The parser returns a new record that the caller owns.
        std::unique_ptr<GxWidgetData> d(GxLibDB::parseWidgetData(e));
        QCOMPARE(d->name, QStringLiteral("n"));
        QCOMPARE(d->groupName, QStringLiteral("g"));
        QVERIFY(!d->userPropertyEnabled); // only the exact text "1"
        // The name list keeps document order and both entries for plain, even the one inside wrap.
        // The value map has one place per name, so the later value 2 replaces 1.
        QCOMPARE(d->propertyNames,
                 QStringList({"text", "attrWins", "image", "@pic", "abs", "plain", "plain"}));
        // The value child is read when there is no value attribute. For attrWins the attribute
        // exists but is empty, and that empty text wins over the child.
        QCOMPARE(d->properties.value("text").toString(), QStringLiteral("child text"));
        QCOMPARE(d->properties.value("attrWins").toString(), QString());
        // Relative paths are resolved for the image property and for properties of type @Image; an
        // absolute path is kept as it is.
        QCOMPARE(d->properties.value("image").toString(), app.filePath("graphics/assets/a.png"));
        QCOMPARE(d->properties.value("@pic").toString(), app.filePath("graphics/assets/b.png"));
        QCOMPARE(d->properties.value("abs").toString(), QStringLiteral("/abs/c.png"));
        QCOMPARE(d->properties.value("plain").toString(), QStringLiteral("2"));
        // A property that has nothing besides its name and value gets no entry among the
        // attributes.
        QVERIFY(!d->propertyAttributes.contains("plain"));
        QCOMPARE(d->propertyAttributes.value("text").value("editorClass"), QStringLiteral("eventEditor"));
        QCOMPARE(d->propertyAttributes.value("text").value("type"), QStringLiteral("QString"));
        // A later constraint for the same property replaces the earlier one whole, so maxLen and b
        // are gone and nothing is merged.
        QCOMPARE(d->constraints.value("text"), (QMap<QString, QString>{{"only", "1"}}));

        const GxValueEvent ev = d->valueEvents.value("text");
        QCOMPARE(ev.propName, QStringLiteral("text"));
        QCOMPARE(ev.attributes.value("extra"), QStringLiteral("e"));
        // The two dataSource elements are merged into one map: compPath comes from the first and
        // typeName from the second.
        QCOMPARE(ev.compPath(), QStringLiteral("/a"));
        QCOMPARE(ev.dataSource.value("typeName").toString(), QStringLiteral("k::T"));
        QCOMPARE(ev.rules.size(), 2);
        QCOMPARE(ev.rules.at(0).value("image").toString(), app.filePath("graphics/assets/r.png"));
        // An empty rule keeps its place in the list, so the positions of the other rules do not
        // shift.
        QVERIFY(ev.rules.at(1).isEmpty());
        QCOMPARE(d->menuActions.size(), 2);
        QVERIFY(d->menuActions.at(0).show);
        // Without a show attribute the action is hidden, yet it stays in the list.
        QVERIFY(!d->menuActions.at(1).show);
        QCOMPARE(d->menuActions.at(0).label, QStringLiteral("Go"));
    }

    // ---- writing and reading back

    void pageRoundTrip()
    {
        TestAppDir app;
        const QString png = app.filePath("graphics/assets/general/lamp.png");
        QVERIFY(writeImage(png, 20, 10));
        GxWidgetData d = definition(QStringLiteral("GrLabel"), QStringLiteral("Label_1"));
        d.label = QStringLiteral("Lamp");
        d.groupName = QStringLiteral("g");
        d.userPropertyEnabled = true;
        // The extra attribute placeholder and the angle brackets in the text check that both
        // survive escaping and reading back.
        addProperty(d, "text", "Hello, <world>", {{"placeholder", "say"}});
        addProperty(d, "image", png);
        addProperty(d, "rect", "10,20,100,40");
        addProperty(d, "visible", "true");
        addProperty(d, "textColor", "1,2,3,4");
        addProperty(d, "@pic", png, {{"type", "@Image"}});
        // GrLabel has no property of this name, so it can reach the page solely through the
        // definition kept by the widget.
        addProperty(d, "zzDefinitionOnly", "kept", {{"type", "QString"}, {"valid", "1"}});
        d.constraints.insert("text", {{"maxLen", "8"}});
        GxValueEvent ev;
        ev.propName = "text";
        ev.dataSource = {{"compPath", "/a"}, {"slotName", "out"}, {"typeName", "k::T"}};
        // rangeOffset is a number here but becomes text in the XML. That is why the processor is
        // compared entry by entry as text later, while the data source can be compared whole.
        ev.processor = {{"value", "ConvertToString"}, {"rangeOffset", 1}, {"formatString", "%v"}};
        ev.rules = {{{"State", "1"}, {"State_label", "on"}}};
        d.valueEvents.insert("text", ev);
        d.menuActions = {{true, "/a", "go", "Go", "k::T"}, {false, "/a", "stop", "Stop", "k::T"}};

        std::unique_ptr<GxWidget> w(GxWidget::create(&d, nullptr));
        QDomDocument doc = GxDoc::buildDomDocument({w.get()}, {{"x", "0"}, {"y", "0"}, {"width", "800"}});
        QCOMPARE(doc.documentElement().tagName(), QStringLiteral("grDoc"));
        const QDomElement canvas = doc.documentElement().firstChildElement("canvas");
        // The version is not among the attributes passed in; the writer adds it. Without it
        // create() would take the page for an old one and strip a leading App from its paths.
        QCOMPARE(canvas.attribute("version"), QStringLiteral("1"));
        QCOMPARE(canvas.attribute("width"), QStringLiteral("800"));
        const QDomElement object = gxDescendants(doc, "grObject").value(0);
        QStringList children;
        for (QDomElement c = object.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            children << c.tagName();
        QCOMPARE(children, QStringList({"properties", "contraints", "valueEvents", "menuActions"}));
        QCOMPARE(object.attribute("userPropertyEnabled"), QStringLiteral("1"));
        QCOMPARE(object.attribute("label"), QStringLiteral("Lamp"));

        // Sorted widget properties, then the definition-only ones; never "actions".
        const QStringList order = propertyOrder(object);
        QCOMPARE(order.first(), QStringLiteral("image"));
        // The order is fixed but not alphabetical: zorder stands before visible. A change in this
        // order would alter every saved page.
        QCOMPARE(order.mid(0, 4), QStringList({"image", "rect", "zorder", "visible"}));
        QVERIFY(!order.contains("actions"));
        QCOMPARE(order.last(), QStringLiteral("zzDefinitionOnly"));
        QVERIFY(!prop(object, "zzDefinitionOnly").hasAttribute("_rect"));
        // The definition said "true", but the widget holds a bool, and the page writes it as 1.
        QCOMPARE(prop(object, "visible").attribute("value"), QStringLiteral("1"));
        QCOMPARE(prop(object, "visible").attribute("type"), QStringLiteral("bool"));
        QCOMPARE(prop(object, "zorder").attribute("type"), QStringLiteral("int"));
        QCOMPARE(prop(object, "textColor").attribute("value"), QStringLiteral("1,2,3,4"));
        QCOMPARE(prop(object, "textColor").attribute("type"), QStringLiteral("QColor"));
        QCOMPARE(prop(object, "font").attribute("type"), QStringLiteral("QFont"));
        QCOMPARE(prop(object, "font").attribute("value").split(',').size(), 10);
        QCOMPARE(prop(object, "@pic").attribute("type"), QStringLiteral("@Image"));
        // Images below the assets folder are written relative to the application folder, so a page
        // still works when that folder is moved. Reading the page makes the path absolute again.
        QCOMPARE(prop(object, "@pic").attribute("value"), QStringLiteral("graphics/assets/general/lamp.png"));
        QCOMPARE(prop(object, "image").attribute("value"), QStringLiteral("graphics/assets/general/lamp.png"));
        // _rect records the area a property occupies in the widget. The definition-only property
        // checked above has no such area and gets none.
        QVERIFY(prop(object, "image").hasAttribute("_rect"));
        QVERIFY(prop(object, "text").hasAttribute("_rect"));
        const QDomElement processor = gxDescendants(object, "processor").value(0);
        QCOMPARE(processor.attribute("rangeOffset"), QStringLiteral("1"));

        // Read back: names in element order, texts, types and areas kept.
        GxDoc page;
        QVERIFY(page.setContent(doc.toString(1)));
        const QList<GxWidgetData*> list = page.widgetDataList();
        QCOMPARE(list.size(), 1);
        // The test owns the records in the list, and the one expected here is handed to a smart
        // pointer.
        std::unique_ptr<GxWidgetData> back(list.first());
        QCOMPARE(back->propertyNames, order);
        QCOMPARE(back->properties.value("text").toString(), QStringLiteral("Hello, <world>"));
        QCOMPARE(back->properties.value("rect").toString(), QStringLiteral("10,20,100,40"));
        QCOMPARE(back->properties.value("image").toString(), png);
        QCOMPARE(back->properties.value("@pic").toString(), png);
        QCOMPARE(back->propertyAttributes.value("text").value("placeholder"), QStringLiteral("say"));
        QCOMPARE(back->propertyAttributes.value("text").value("type"), QStringLiteral("QString"));
        QCOMPARE(back->propertyAttributes.value("image").value("_rect"), GxDoc::rectToString(w->propertyRect("image")));
        // The image area has the picture's own size of 20 by 10, not the 100 by 40 of the widget.
        QCOMPARE(w->propertyRect("image").size(), QSize(20, 10));
        QCOMPARE(back->constraints, d.constraints);
        QCOMPARE(back->menuActions, d.menuActions);
        const GxValueEvent read = back->valueEvents.value("text");
        QCOMPARE(read.dataSource, ev.dataSource);
        QCOMPARE(read.processor.value("rangeOffset").toString(), QStringLiteral("1"));
        QCOMPARE(read.rules.value(0).value("State_label").toString(), QStringLiteral("on"));
        QCOMPARE(back->groupName, QStringLiteral("g"));
        QVERIFY(back->userPropertyEnabled);
        // The page text is written without an XML declaration.
        QVERIFY(!page.toString().startsWith("<?xml"));
    }

    // Values of a type the format has no text for are left out and named.
    void unsupportedValuesLogged()
    {
        TestAppDir app;
        LogCapture log;
        QDomDocument doc;
        QDomElement rule = doc.createElement("rule");
        // A rule attribute has no text form for a colour, though a colour property does. The
        // attribute is left out and the error names it, so the loss can be traced.
        GxDoc::setAttribute(rule, "fill", QColor(Qt::red));
        GxDoc::setAttribute(rule, "on", true);
        GxDoc::setAttribute(rule, "area", QRect(1, 2, 3, 4));
        QVERIFY(!rule.hasAttribute("fill"));
        QCOMPARE(rule.attribute("on"), QStringLiteral("1"));
        QCOMPARE(rule.attribute("area"), QStringLiteral("1,2,3,4"));
        QCOMPARE(log.count(Logging::ErrorLevel, "fill"), 1);
        // The text must match the logged message letter for letter, including its spelling.
        QCOMPARE(log.count(Logging::ErrorLevel, "is not supoorted yet"), 1);

        // The property element is still built with its name and type; only the value is missing.
        const QDomElement p = GxDoc::buildPropertyNode(doc, "pt", QPointF(1, 2), {{"type", "@Point"}});
        QVERIFY(!p.hasAttribute("value"));
        QCOMPARE(p.attribute("type"), QStringLiteral("@Point"));
        QCOMPARE(log.count(Logging::ErrorLevel, "unsupported property("), 1);
    }

    // Image paths outside the application folder are neither copied nor
    // made relative; those inside it outside the assets are imported.
    void imagePathsOnWrite()
    {
        TestAppDir app;
        // A second temporary folder stands for a place outside the application folder.
        QTemporaryDir outside;
        const QString foreign = outside.filePath("secret.png");
        QVERIFY(writeImage(foreign, 4, 4));
        const QString inApp = app.filePath("images/inapp.png");
        QVERIFY(writeImage(inApp, 4, 4));
        QDomDocument doc;
        QDomElement p = GxDoc::buildPropertyNode(doc, "image", foreign, {});
        QCOMPARE(p.attribute("value"), foreign);
        QVERIFY(!QFileInfo::exists(app.filePath("graphics/assets/imported/secret.png")));
        // This file lies inside the application folder but not below the assets, so it is copied
        // to graphics/assets/imported and the page names the copy.
        p = GxDoc::buildPropertyNode(doc, "image", inApp, {});
        QCOMPARE(p.attribute("value"), QStringLiteral("graphics/assets/imported/inapp.png"));
        QVERIFY(QFileInfo::exists(app.filePath("graphics/assets/imported/inapp.png")));

        // Rule images name the first frame of their animation.
        const QString lamp = app.filePath("graphics/assets/anim/lamp.on.png");
        QVERIFY(writeImage(lamp, 4, 4));
        // Frames lie in the _pngAnimations folder beside the image and start with its name up to
        // the first full stop, so lamp.on.png looks for lamp. Case does not matter: LAMP_f1.png is
        // chosen ahead of lamp_f2.png.
        QVERIFY(writeImage(app.filePath("graphics/assets/anim/_pngAnimations/lamp_f2.png"), 4, 4));
        QVERIFY(writeImage(app.filePath("graphics/assets/anim/_pngAnimations/LAMP_f1.png"), 4, 4));
        QDomElement rule = doc.createElement("rule");
        GxDoc::setImageAttribute(rule, lamp);
        QCOMPARE(rule.attribute("image"), QStringLiteral("graphics/assets/anim/lamp.on.png"));
        QCOMPARE(rule.attribute("pngAnimation"), QStringLiteral("graphics/assets/anim/_pngAnimations/LAMP_f1.png"));
    }

    // ---- documents in a scene

    void versionUpgrade_data()
    {
        QTest::addColumn<QString>("canvases");
        QTest::addColumn<bool>("upgraded");
        // The %1 in each row is filled with the same layer by the test, so the rows differ in
        // their canvases alone. A missing or unreadable version counts as older than 1.
        QTest::newRow("no version") << "<canvas width='10'><layers>%1</layers></canvas>" << true;
        QTest::newRow("version 0") << "<canvas version='0'><layers>%1</layers></canvas>" << true;
        QTest::newRow("not a number") << "<canvas version='x'><layers>%1</layers></canvas>" << true;
        QTest::newRow("version 1") << "<canvas version='1'><layers>%1</layers></canvas>" << false;
        QTest::newRow("version 2") << "<canvas version='2'><layers>%1</layers></canvas>" << false;
        // Both canvases say version 1, but with more than one canvas the page is still upgraded.
        QTest::newRow("two canvases") << "<canvas version='1'><layers>%1</layers></canvas><canvas version='1'/>"
                                      << true;
    }
    void versionUpgrade()
    {
        QFETCH(QString, canvases);
        QFETCH(bool, upgraded);
        TestAppDir app;
        // The paths cover App with and without a leading slash, the bare root, an empty path, and
        // a processor path that also starts with App.
        const QString objects = QStringLiteral(
            "<layer><grObject name='a'><properties/><valueEvents>"
            "<valueEvent propName='p'><dataSource compPath='App/service/x'/><processor compSlotPath='App/x.out'/></valueEvent>"
            "<valueEvent propName='q'><dataSource compPath='/App/service/y'/></valueEvent>"
            "<valueEvent propName='r'><dataSource compPath='/'/></valueEvent>"
            "</valueEvents><menuActions><menuAction compPath='/App/m'/><menuAction compPath=''/></menuActions>"
            "</grObject></layer>");
        GxDoc doc;
        QVERIFY(doc.setContent(QStringLiteral("<grDoc>%1</grDoc>").arg(canvases.arg(objects))));
        FakeScene scene;
        doc.create(&scene);
        QCOMPARE(scene.objects.size(), 1);
        const GxWidgetData& d = scene.objects.first().data;
        // The upgrade removes the leading App and leaves a path that starts with a slash:
        // App/service/x and /App/service/y become /service/x and /service/y.
        QCOMPARE(d.valueEvents.value("p").compPath(), upgraded ? QString("/service/x") : QString("App/service/x"));
        QCOMPARE(d.valueEvents.value("q").compPath(), upgraded ? QString("/service/y") : QString("/App/service/y"));
        QCOMPARE(d.valueEvents.value("r").compPath(), QStringLiteral("/"));
        // The upgrade covers data sources and menu actions but leaves the processor's compSlotPath
        // as written.
        QCOMPARE(d.valueEvents.value("p").processor.value("compSlotPath").toString(), QStringLiteral("App/x.out"));
        QCOMPARE(d.menuActions.value(0).compPath, upgraded ? QString("/m") : QString("/App/m"));
        QCOMPARE(d.menuActions.value(1).compPath, QString());
        // The document itself is not upgraded.
        QVERIFY(doc.toString().contains("App/service/x"));
    }

    void defaultPage()
    {
        GxDoc doc;
        QVERIFY(doc.setContent(GxDoc::defaultContent()));
        FakeScene scene;
        doc.create(&scene);
        QVERIFY(scene.canvas);
        QCOMPARE(scene.canvas->value("width"), QStringLiteral("1000"));
        QCOMPARE(doc.canvasSize(), QSize(1000, 600));
        QVERIFY(scene.objects.isEmpty());
        QVERIFY(doc.objectNames().isEmpty());
        GxDoc empty;
        // A document without a canvas reports the invalid size -1 by -1, which a caller can tell
        // from a real size; its position is plain 0,0.
        QCOMPARE(empty.canvasSize(), QSize(-1, -1));
        QCOMPARE(empty.canvasPos(), QPoint());
        LogCapture log;
        // A null scene is logged as an error and nothing is created.
        empty.create(nullptr);
        QCOMPARE(log.count(Logging::ErrorLevel, "passed graphic scene pointer is null"), 1);
    }

    // A pasted fragment lands with its top-left at the paste point; every
    // paste gets its own names, written back for the undo of that paste.
    void pasteOffsetsAndNames()
    {
        const QByteArray text =
            fragment("x='40' y='60' width='100' height='100' version='1'",
                     {{"Label_1", "", "40,60,10,10"}, {"Label_2", "", "70,90,10,10"}})
                .toUtf8();
        FakeScene scene;
        // The fractions are cut off, not rounded: 100.7 becomes 100, so objects stay on whole
        // pixels.
        const QPointF at(100.7, 200.2);
        GxDoc first;
        first.setContent(text, &at);
        first.create(&scene);
        // The canvas position 40,60 is the fragment's top-left, so the shift is 60,140. Label_1
        // moves from 40,60 to 100,200 and Label_2 from 70,90 to 130,230, keeping their distance.
        QCOMPARE(scene.objects.at(0).pos, QPointF(100, 200));
        QCOMPARE(scene.objects.at(1).pos, QPointF(130, 230));
        // Nothing in the empty scene uses these names yet, so the first paste keeps them.
        QCOMPARE(first.objectNames(), QStringList({"Label_1", "Label_2"}));

        GxDoc second;
        second.setContent(text, &at);
        second.create(&scene);
        const QStringList secondNames = second.objectNames();
        QCOMPARE(secondNames.size(), 2);
        QVERIFY(!secondNames.contains("Label_1") && !secondNames.contains("Label_2"));
        QCOMPARE(scene.objects.size(), 4);
        // Removal goes by the names written back into the second document. Had it kept the
        // original names, this would take away the objects of the first paste.
        second.removeFromScene(&scene);
        QCOMPARE(scene.names(), QStringList({"Label_1", "Label_2"}));

        // Without a paste point objects keep their own places.
        GxDoc third;
        third.setContent(text);
        third.create(&scene);
        // Two objects are left from the first paste, so index 2 is the first object of this one.
        QCOMPARE(scene.objects.at(2).pos, QPointF(40, 60));
    }

    // Each group of a paste gets one fresh name, never one in use.
    void freshGroupNames()
    {
        // Two objects share g1, one is alone in g2 and one has no group, which covers shared,
        // separate and absent groups.
        const QByteArray text = fragment("version='1'", {{"a", "g1", "0,0,1,1"},
                                                         {"b", "g1", "0,0,1,1"},
                                                         {"c", "g2", "0,0,1,1"},
                                                         {"d", "", "0,0,1,1"}})
                                    .toUtf8();
        FakeScene scene;
        GxDoc doc;
        doc.setContent(text);
        doc.create(&scene);
        const QString g1 = scene.objects.at(0).groupName;
        // The group is renamed even though the scene was empty, unlike object names, which are
        // kept while they are free.
        QVERIFY(g1 != "g1" && !g1.isEmpty());
        QCOMPARE(scene.objects.at(1).groupName, g1);
        QVERIFY(scene.objects.at(2).groupName != g1);
        QVERIFY(scene.objects.at(3).groupName.isEmpty());
        // The fresh group name goes to the scene alone; the document still says g1, so creating
        // from it again starts from the same text.
        QVERIFY(doc.toString().contains("groupName=\"g1\""));

        // Many pastes within one second still give distinct groups.
        for (int i = 0; i < 40; ++i) {
            GxDoc again;
            again.setContent(text);
            again.create(&scene);
        }
        // The first create and the 40 in the loop make 41, each with two groups, so 82 names. The
        // object without a group adds none.
        QCOMPARE(scene.groupNames(false).size(), 41 * 2);
    }

    void bindingPaths()
    {
        GxDoc doc;
        QVERIFY(doc.setContent(QStringLiteral(
            "<grDoc><canvas><layers><layer><grObject name='a'><properties>"
            "<property name='clickAction' value='/p.go'/><property name='x' value='/q.go' editorClass='actionEditor'/>"
            "<property name='y' value='/r.go'/></properties>"
            "<valueEvents><valueEvent propName='t'><dataSource compPath='/d1'/><processor compSlotPath='/c.x'/></valueEvent>"
            "<valueEvent propName='u'><dataSource compPath='/d1'/><processor/></valueEvent></valueEvents>"
            "<menuActions><menuAction compPath='/m'/></menuActions></grObject></layer></layers></canvas></grDoc>")));
        // The list runs by kind: data sources, menu actions, processors, then action properties.
        // The repeated /d1 is kept. A property counts when it is named clickAction or has the
        // editorClass actionEditor, so /r.go is left out, and the empty processor adds nothing.
        QCOMPARE(doc.bindingPaths(), QStringList({"/d1", "/d1", "/m", "/c.x", "/p.go", "/q.go"}));
        QVERIFY(doc.hasEventBindings());
        GxDoc unbound;
        // No object here has a path, so the fragment has no events and no menu actions.
        unbound.setContent(fragment("", {{"a", "", "0,0,1,1"}}));
        QVERIFY(!unbound.hasEventBindings());
    }

    void replaceBasePath_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("result");
        // The base matches at the start of the value, and there just when it is followed by a
        // slash, a full stop or the end of the text. Here /A is taken off /A/x and /B/C put in its
        // place.
        QTest::newRow("prefix") << "/A/x" << "/A" << "/B/C" << "/B/C/x";
        QTest::newRow("slot") << "/A.out" << "/A" << "/B" << "/B.out";
        QTest::newRow("whole") << "/A" << "/A" << "/B" << "/B";
        QTest::newRow("only the leading base") << "/A/A/x" << "/A" << "/B" << "/B/A/x";
        QTest::newRow("base deeper in the path") << "/X/A/y" << "/A" << "/B" << "/X/A/y";
        QTest::newRow("base with a slot deeper") << "/X/A.out" << "/A" << "/B" << "/X/A.out";
        // The application is the bare slash, so replacing it must not leave a second slash or lose
        // the slot: / becomes /B and /.out becomes /B.out.
        QTest::newRow("the application onto a base") << "/" << "/" << "/B" << "/B";
        QTest::newRow("an application slot onto a base") << "/.out" << "/" << "/B" << "/B.out";
        // The base is a whole path step, so /AB is not below /A.
        QTest::newRow("longer name untouched") << "/AB/x" << "/A" << "/B" << "/AB/x";
        // Moving to the application must give /x.out and not //x.out.
        QTest::newRow("to the application") << "/A/x.out" << "/A" << "/" << "/x.out";
        // A slash at the end of the old base makes no difference, and a slot of the base itself
        // keeps the bare slash in front of it.
        QTest::newRow("application itself") << "/A.out" << "/A/" << "/" << "/.out";
        QTest::newRow("from the application") << "/x" << "/" << "/B" << "/B/x";
    }
    void replaceBasePath()
    {
        QFETCH(QString, value);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, result);
        QCOMPARE(GxDoc::replaceBasePath(value, from, to), result);
    }

    // Where the web application is deployed, as the page writer, the
    // preview and the deployment all take it.
    void deployBaseRelativePath_data()
    {
        QTest::addColumn<QString>("webRoot");
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("relative");
        // A null column means the setting is not written at all, while an empty one is written as
        // empty. Both give the same default for the web root.
        QTest::newRow("defaults") << QString() << QString() << "sdcard/zel";
        QTest::newRow("empty web root") << "" << QString() << "sdcard/zel";
        QTest::newRow("below") << "/www" << "$WEB_ROOT_PATH$/a/b" << "a/b";
        QTest::newRow("the web root itself") << "/www" << "$WEB_ROOT_PATH$" << "";
        // When both name the same folder the result is empty text, with or without a slash at the
        // end.
        QTest::newRow("the web root with a slash") << "/www" << "/www/" << "";
        QTest::newRow("root of the server") << "/" << "/zel" << "zel";
        QTest::newRow("outside") << "/www" << "/other/zel" << "../other/zel";
    }
    void deployBaseRelativePath()
    {
        QFETCH(QString, webRoot);
        QFETCH(QString, basePath);
        QFETCH(QString, relative);
        TestAppDir app;
        QSettings s;
        if (!webRoot.isNull())
            s.setValue("Graphics/ftp/webRootPath", webRoot);
        if (!basePath.isNull())
            s.setValue("Graphics/ftp/basePath", basePath);
        LogCapture log;
        QCOMPARE(GraphicsDeployPaths::baseRelativePath(), relative);
        // A base path outside the web root still gives a result, one that starts with two full
        // stops, and exactly one warning. The other rows must log none.
        QCOMPARE(log.count(Logging::WarnLevel, "is outside the web root"), relative.startsWith("..") ? 1 : 0);
    }

    // Rebasing looks every binding up in the device: what is missing is
    // unbound, a missing menu action goes, and the rest follow the new base.
    void rebaseBindings()
    {
        ZEL_REQUIRE_REFERENCE();
        TestAppDir app;
        Device device;
        // The lookups below need the type information of the device, so without a built schema the
        // later checks would mean nothing.
        QVERIFY(device.schemaBuilt);
        GxDoc doc;
        QVERIFY(doc.setContent(QStringLiteral(
            "<grDoc><canvas baseBindingPath='/A'><layers><layer><grObject name='a'><properties>"
            "<property name='clickAction' value='/A/Pump1.start'/><property name='x' value='/A/Gone.start' editorClass='actionEditor'/>"
            "</properties><valueEvents>"
            "<valueEvent propName='t'><dataSource compPath='/A/Pump1' slotName='on' typeName='old::T'/>"
            "<processor compSlotPath='/A/Pump2.count'/></valueEvent>"
            "<valueEvent propName='u'><dataSource compPath='/A/Pump1' slotName='nope' typeName='old::T'/>"
            "<processor compSlotPath='/AB/Pump2.count'/></valueEvent>"
            "</valueEvents><menuActions>"
            "<menuAction compPath='/A/Missing' slotName='start' typeName='old::T'/>"
            "<menuAction compPath='/A/Valve1' slotName='open' typeName='old::T'/>"
            "</menuActions></grObject></layer></layers></canvas></grDoc>")));
        QCOMPARE(doc.baseBindingPath(), QStringLiteral("/A"));
        // Only the new base is passed in; the old one, /A, comes from the canvas attribute. Paths
        // are moved first and then looked up in the device.
        QVERIFY(doc.rebaseBindingPaths(QStringLiteral("/Plant"), device.data));
        const QList<QDomElement> sources = gxDescendants(*doc.document(), "dataSource");
        QCOMPARE(sources.at(0).attribute("compPath"), QStringLiteral("/Plant/Pump1"));
        // The type name is taken anew from the device, so the outdated old::T is replaced.
        QCOMPARE(sources.at(0).attribute("typeName"), QStringLiteral("gxtest::Pump"));
        // Pump1 exists but has no slot nope, so the binding is cleared while its dataSource
        // element stays in place.
        QVERIFY(!sources.at(1).hasAttribute("compPath"));
        QVERIFY(!sources.at(1).hasAttribute("slotName"));
        const QList<QDomElement> processors = gxDescendants(*doc.document(), "processor");
        QCOMPARE(processors.at(0).attribute("compSlotPath"), QStringLiteral("/Plant/Pump2.count"));
        // /AB does not lie below /A, so this path is not moved. The device does not have it, and
        // it is cleared as well.
        QVERIFY(!processors.at(1).hasAttribute("compSlotPath"));
        const QList<QDomElement> actions = gxDescendants(*doc.document(), "menuAction");
        // A menu action without a target is removed as an element, whereas a data source merely
        // loses its attributes.
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.at(0).attribute("compPath"), QStringLiteral("/Plant/Valve1"));
        QCOMPARE(actions.at(0).attribute("typeName"), QStringLiteral("gxtest::Valve"));
        // The action property for /A/Gone.start no longer appears, as its component is missing in
        // the device.
        QCOMPARE(doc.bindingPaths(), QStringList({"/Plant/Pump1", "/Plant/Valve1", "/Plant/Pump2.count",
                                                  "/Plant/Pump1.start"}));
        QVERIFY(doc.setBaseBindingPath(QStringLiteral("/Plant")));
        QCOMPARE(doc.canvasAttribute("baseBindingPath"), QStringLiteral("/Plant"));
    }

    void fitAndClear()
    {
        GxDoc doc;
        // The second object has a rectangle that cannot be read, so it must not affect the fitted
        // area.
        doc.setContent(fragment("x='0' y='0'", {{"a", "", "10,20,30,40"}, {"b", "", "bad"}}) + QString());
        QVERIFY(doc.fitCanvasToObjects());
        // With one usable object the canvas takes exactly its rectangle, position and size.
        QCOMPARE(doc.canvasPos(), QPoint(10, 20));
        QCOMPARE(doc.canvasSize(), QSize(30, 40));
        GxDoc none;
        none.setContent(fragment("x='5'", {}));
        // Without objects there is nothing to fit: the call returns false and the canvas keeps its
        // attributes.
        QVERIFY(!none.fitCanvasToObjects());
        QCOMPARE(none.canvasAttribute("x"), QStringLiteral("5"));

        GxDoc page;
        page.setContent(GxDoc::defaultContent());
        QVERIFY(page.clearCompTypeInfos());
        QVERIFY(!page.toString().contains("compTypeInfos"));
        // Clearing a page that no longer has the element counts as success, so the call can be
        // repeated.
        QVERIFY(page.clearCompTypeInfos());
        GxDoc two;
        two.setContent(QStringLiteral("<grDoc><compTypeInfos/><compTypeInfos/></grDoc>"));
        LogCapture log;
        // More than one compTypeInfos is taken as a damaged page: the call fails and logs an
        // error.
        QVERIFY(!two.clearCompTypeInfos());
        QCOMPARE(log.count(Logging::ErrorLevel, "find more than 1("), 1);
    }

    // A file that is missing, unreadable or no page never loads as an empty page.
    void loadFileFailures()
    {
        TestAppDir app;
        GxDoc doc;
        QVERIFY(!doc.loadFile(app.filePath("missing.gr")));
        // A folder exists as a path but cannot be read as a page, so it fails just like the
        // missing file.
        QVERIFY(!doc.loadFile(app.path()));
        QVERIFY(writeText(app.filePath("broken.gr"), "<grDoc><canvas>"));
        LogCapture log;
        QVERIFY(!doc.loadFile(app.filePath("broken.gr")));
        QCOMPARE(log.count(Logging::ErrorLevel, "GxDoc: parse error at line "), 1);
        // Well-formed XML is not enough; the root must be a page, and this failure has its own
        // message.
        QVERIFY(writeText(app.filePath("other.gr"), "<html/>"));
        QVERIFY(!doc.loadFile(app.filePath("other.gr")));
        QCOMPARE(log.count(Logging::ErrorLevel, "invalid gx composite data format"), 1);
        // The same object loads a good file after four failed tries, so a failure must not leave
        // it unusable. The declaration in the file is dropped from the page text.
        QVERIFY(writeText(app.filePath("good.gr"), "<?xml version='1.0' encoding='latin1'?><grDoc><canvas width='7' height='8'/></grDoc>"));
        QVERIFY(doc.loadFile(app.filePath("good.gr")));
        QCOMPARE(doc.canvasSize(), QSize(7, 8));
        QVERIFY(!doc.toString().contains("<?xml"));
    }

    // Image files for deployment: resolved, once each, never outside the
    // application folder.
    void imageFiles()
    {
        TestAppDir app;
        // The page lies several folders deep, yet its image paths are taken from the application
        // folder, not from the folder of the page.
        QVERIFY(writeText(app.filePath("files/p/d/Graphics/page.gr"), QStringLiteral(
            "<grDoc><canvas><layers><layer><grObject><properties>"
            "<property name='image' value='graphics/assets/a.png'/>"
            "<property name='@p' type='@Image' value='graphics/assets/b.png'/>"
            "<property name='@q' type='@Image' value=''/>"
            "<property name='image' value='../../etc/passwd'/>"
            "<property name='@r' type='@Image' value='/etc/hosts'/>"
            "</properties><valueEvents><valueEvent propName='image'><rules>"
            "<rule image='graphics/assets/a.png' pngAnimation='graphics/assets/_pngAnimations/a_f1.png'/>"
            "<rule image='graphics/assets/c.png'/></rules></valueEvent></valueEvents>"
            "</grObject></layer></layers></canvas></grDoc>").toUtf8()));
        LogCapture log;
        const QStringList files = GxDoc::imageFilesOf(app.filePath("files/p/d/Graphics/page.gr"));
        // a.png is named by a property and by a rule but listed once. The pngAnimation frame of
        // the rule is not part of this list.
        QCOMPARE(files, QStringList({app.filePath("graphics/assets/a.png"), app.filePath("graphics/assets/b.png"),
                                     app.filePath("graphics/assets/c.png")}));
        // The two warnings belong to the path that climbs out with ../.. and to the absolute
        // /etc/hosts. The empty value is skipped without a warning.
        QCOMPARE(log.count(Logging::WarnLevel, "image outside the application folder"), 2);
        QVERIFY(GxDoc::imageFilesOf(app.filePath("nothing.gr")).isEmpty());
    }

    void updateWidgetData()
    {
        TestAppDir app;
        GxDoc doc;
        doc.setContent(fragment("", {{"a", "", "0,0,1,1"}, {"b", "", "0,0,1,1"}}));
        GxWidgetData d = definition(QString(), QStringLiteral("b"));
        addProperty(d, "rect", "5,6,7,8");
        GxWidget w(&d, nullptr);
        // The object is found by the widget's name and replaced in its place, so b stays second
        // and a is untouched.
        QVERIFY(doc.updateWidgetData(&w));
        QCOMPARE(doc.objectNames(), QStringList({"a", "b"}));
        const QList<GxWidgetData*> list = doc.widgetDataList();
        QCOMPARE(list.at(1)->properties.value("rect").toString(), QStringLiteral("5,6,7,8"));
        qDeleteAll(list);
        // After the rename no object in the document matches, so the update fails with an error
        // and does not add a new object.
        w.setName(QStringLiteral("zz"));
        LogCapture log;
        QVERIFY(!doc.updateWidgetData(&w));
        QCOMPARE(log.count(Logging::ErrorLevel, "can not find grObject with name:"), 1);
    }

    void canvasSignals()
    {
        GxCanvas canvas;
        QCOMPARE(canvas.size(), QSize(1120, 1120));
        QCOMPARE(canvas.backgroundColor(), QColor(255, 255, 255, 255));
        QSignalSpy spy(&canvas, &GxCanvas::propertyChanged);
        // Setting the values a canvas already has must not emit, or listeners would see changes
        // that never happened.
        canvas.setSize(QSize(1120, 1120));
        canvas.setBackgroundColor(QColor(255, 255, 255, 255));
        QCOMPARE(spy.count(), 0);
        // A difference in one part is enough to emit: just the height here, and just the alpha of
        // the colour below.
        canvas.setSize(QSize(1120, 10));
        canvas.setBackgroundColor(QColor(255, 255, 255, 254));
        QCOMPARE(spy.count(), 2);
        // The first signal argument is the property name, by which a listener can tell the two
        // changes apart.
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("size"));
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("backgroundColor"));
    }
};

// The test class carries Q_OBJECT inside a .cpp file, so its moc output has to be included after
// the class; without it the program would not link.
QTEST_MAIN(TestGxPage)
#include "tst_gx_page.moc"
