/*
 * Holds the one-pass page and library readers and the page writer to what the QDom-based document
 * tree gives for the same input. Widgets are written by both writers and the texts compared, with
 * attributes sorted where their order may differ. Page texts go through both readers into a
 * FakeScene each, library texts into a category each, and the results are flattened to plain text,
 * so one string compare covers every recorded field. The helpers in the unnamed namespace do this
 * flattening and build the sample widgets. Most tests make a TestAppDir first, because image files
 * and relative paths are placed under it.
 */
#include "graphics_test_support.h"
#include "reference_platform.h"

#include "gx_doc.h"
#include "gx_lib_db.h"
#include "gx_page_reader.h"
#include "gx_page_writer.h"
#include "widgets/gx_widget.h"

#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <algorithm>
#include <type_traits>

using namespace GxTest;

namespace {

// The text with the attributes of every start tag in name order; all else
// (escaping, indentation, element order, values) is left exactly as it is.
QString sortedAttributes(const QString& xml)
{
    // Group 1 is the element name, group 2 the whole run of attributes and group 3 an optional
    // space and slash before the closing bracket. End tags, comments and processing instructions
    // do not match, since a letter or underscore must follow the opening bracket. Only values in
    // double quotes are recognised, and a value may hold a closing bracket.
    static const QRegularExpression tag(QStringLiteral("<([A-Za-z_][^\\s/>]*)((?:\\s+[^\\s=]+=\"[^\"]*\")*)(\\s*/?)>"));
    static const QRegularExpression attribute(QStringLiteral("\\s+([^\\s=]+=\"[^\"]*\")"));
    QString out;
    // End of the last tag handled. The text from here to the next match is copied unchanged, and
    // after the loop the same is done for what follows the last tag.
    qsizetype last = 0;
    auto it = tag.globalMatch(xml);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += xml.mid(last, m.capturedStart() - last);
        QStringList attributes;
        auto a = attribute.globalMatch(m.captured(2));
        while (a.hasNext())
            attributes << a.next().captured(1);
        // Sorts whole name="value" pieces, so y="1" x="2" becomes x="2" y="1". The values stay
        // attached to their names, and a wrong value still shows up as a difference.
        attributes.sort();
        out += QLatin1Char('<') + m.captured(1);
        for (const QString& text : qAsConst(attributes))
            out += QLatin1Char(' ') + text;
        out += m.captured(3) + QLatin1Char('>');
        last = m.capturedEnd();
    }
    return out + xml.mid(last);
}

// Builds the message for a failed text compare: the index of the first differing character and up
// to 400 characters of each text around it. If one text is the start of the other, the index is
// the length of the shorter one.
QString firstDifference(const QString& a, const QString& b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    // The window starts 200 characters before the difference but not below 0: a difference at 1000
    // shows from 800, one at 50 shows from 0. Both texts go into one arg call, so a percent sign
    // with a digit inside the first text is not taken as the place for the second.
    return QStringLiteral("at %1:\n%2\n---\n%3").arg(i).arg(a.mid(qMax<qsizetype>(0, i - 200), 400),
                                                          b.mid(qMax<qsizetype>(0, i - 200), 400));
}

// Puts the type name before the value, so that a number and its text form do not compare equal:
// int:1 is not QString:1.
QString variantText(const QVariant& v)
{
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(v.typeName()), v.toString());
}

// Writes a QMap or QHash with text keys as {a=1,b=2}. The keys are sorted first, because a hash
// has no fixed order and equal maps must give equal text.
template<typename Map>
QString mapText(const Map& map)
{
    QStringList keys = map.keys();
    keys.sort();
    QStringList parts;
    for (const QString& k : qAsConst(keys)) {
        // Chosen at compile time: a QVariant cannot be appended to a QString, so the other branch
        // must not be compiled for maps that hold variants.
        if constexpr (std::is_same_v<typename Map::mapped_type, QVariant>)
            parts << k + QLatin1Char('=') + variantText(map.value(k));
        else
            parts << k + QLatin1Char('=') + map.value(k);
    }
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Everything a record holds, as text; groups by their rank of appearance
// (fresh group names are random).
QString recordText(const GxWidgetData& d, QHash<QString, int>& groups)
{
    // Stays empty for an object without a group, which keeps it apart from the first group,
    // numbered 0. The caller hands in the same hash for all records of one scene, so objects
    // sharing a group get the same number: groups g, g, h give 0, 0, 1 whatever the real names
    // are.
    QString group;
    if (!d.groupName.isEmpty()) {
        if (!groups.contains(d.groupName))
            groups.insert(d.groupName, groups.size());
        group = QString::number(groups.value(d.groupName));
    }
    QStringList lines;
    lines << QStringLiteral("object %1|%2|%3|%4|%5|%6|%7")
                 .arg(d.name, d.label, d.dataTypeId, d.dataType, d.widgetClass, group)
                 .arg(int(d.userPropertyEnabled));
    lines << QStringLiteral(" names ") + d.propertyNames.join(QLatin1Char(','));
    lines << QStringLiteral(" properties ") + mapText(d.properties);
    for (auto it = d.propertyAttributes.cbegin(); it != d.propertyAttributes.cend(); ++it)
        lines << QStringLiteral(" attributes %1 %2").arg(it.key(), mapText(it.value()));
    for (auto it = d.valueEvents.cbegin(); it != d.valueEvents.cend(); ++it) {
        const GxValueEvent& e = it.value();
        lines << QStringLiteral(" event %1 %2 %3 %4 %5")
                     .arg(it.key(), e.propName, mapText(e.attributes), mapText(e.dataSource), mapText(e.processor));
        for (const GxVariantHash& rule : e.rules)
            lines << QStringLiteral("  rule ") + mapText(rule);
    }
    for (const GxMenuAction& a : d.menuActions)
        lines << QStringLiteral(" action %1|%2|%3|%4|%5").arg(int(a.show)).arg(a.compPath, a.slotName, a.label, a.typeName);
    // Sorted for the same reason as in mapText: the text must depend on the content and not on the
    // container's order.
    QStringList constraintNames = d.constraints.keys();
    constraintNames.sort();
    for (const QString& name : qAsConst(constraintNames))
        lines << QStringLiteral(" constraint %1 %2").arg(name, mapText(d.constraints.value(name)));
    return lines.join(QLatin1Char('\n'));
}

// What a page puts into a scene: canvas, then every object with its place.
QString sceneText(const FakeScene& scene)
{
    QStringList lines;
    lines << (scene.canvas ? QStringLiteral("canvas ") + mapText(*scene.canvas) : QStringLiteral("no canvas"));
    // New for each scene, so numbering starts at 0 again and two scenes with different random
    // group names can give the same text.
    QHash<QString, int> groups;
    for (const FakeScene::Object& o : scene.objects) {
        // Both the name the scene gave the object and, through recordText, the name inside its
        // record are written. They are separate values, and a difference in either one fails the
        // compare.
        lines << QStringLiteral("at %1,%2 as %3").arg(o.pos.x()).arg(o.pos.y()).arg(o.name);
        lines << recordText(o.data, groups);
    }
    return lines.join(QLatin1Char('\n'));
}

// A widget of each kind with values that need escaping, events with rules
// and images, menu actions, constraints and user properties.
std::vector<std::unique_ptr<GxWidget>> richWidgets(const TestAppDir& app)
{
    // The lamp image and its animation frame are written before any widget is made from them. The
    // frame lies in the _pngAnimations folder beside the image, and writerMatchesTree looks for
    // its path in the pngAnimation attribute.
    const QString png = app.filePath("graphics/assets/general/lamp.png");
    writeImage(png, 20, 10);
    writeImage(app.filePath("graphics/assets/general/_pngAnimations/lamp_f01.png"), 4, 4);
    std::vector<std::unique_ptr<GxWidget>> widgets;

    GxWidgetData a = definition(QStringLiteral("GrLabel"), QStringLiteral("Label_1"));
    a.label = QStringLiteral("L\u00e4mp \U0001F600");
    a.groupName = QStringLiteral("g");
    a.userPropertyEnabled = true;
    // Covers the characters XML has to escape, the line breaks and tab a parser would otherwise
    // normalise inside an attribute, and the sequence ]]> that may not stand bare in text.
    addProperty(a, "text", "a<b>c&d\"e'f\ng\th\ri]]>j]>k", {{"placeholder", "say \"x\""}, {"type", "QString"}});
    addProperty(a, "image", png);
    addProperty(a, "rect", "10,20,100,40");
    addProperty(a, "@pic", png, {{"type", "@Image"}, {"label", "Pic"}});
    addProperty(a, "zzDefinitionOnly", "kept", {{"type", "QString"}, {"valid", "1"}});
    a.constraints.insert("text", {{"maxLen", "8"}, {"a", "<"}});
    a.constraints.insert("@pic", {{"min", "1"}});
    GxValueEvent ev;
    ev.propName = "text";
    ev.attributes = {{"zz", "1"}, {"aa", "&"}};
    ev.dataSource = {{"compPath", "/a"}, {"slotName", "out"}, {"typeName", "k::T"}};
    // Mixes text, whole number, bool, double, rectangle and colour, because each of these variant
    // types has its own way into attribute text and both writers must agree on all of them.
    ev.processor = {{"value", "ConvertToString"}, {"rangeOffset", 1}, {"formatString", "%v"}, {"on", true},
                    {"scale", 0.1}, {"area", QRect(1, 2, 3, 4)}, {"fill", QColor(Qt::red)}};
    ev.rules = {{{"State", "1"}, {"State_label", "on"}, {"image", png}}, {{"Min", 0}, {"Max", 50.5}}};
    a.valueEvents.insert("text", ev);
    // A default event with no property name, source, processor or rules: both writers must treat
    // such an entry alike.
    GxValueEvent empty;
    a.valueEvents.insert("unnamed", empty);
    a.menuActions = {{true, "/a", "go", "Go & back", "k::T"}, {false, "/a", "stop", "Stop", "k::T"}};
    widgets.emplace_back(GxWidget::create(&a, nullptr));

    // User properties whose type comes from an attribute, two of them with an empty value, so that
    // an empty int and an empty text are written as well as a filled double and bool.
    GxWidgetData b = definition(QStringLiteral("GrDynamicWebWidgetEdit"), QStringLiteral("Dyn"), QStringLiteral("Dyn"));
    addProperty(b, "rect", "200,20,80,40");
    addProperty(b, "count", "", {{"type", "int"}});
    addProperty(b, "ratio", "0.25", {{"type", "double"}});
    addProperty(b, "flag", "1", {{"type", "bool"}});
    addProperty(b, "title", "", {{"type", "QString"}});
    widgets.emplace_back(GxWidget::create(&b, nullptr));

    GxWidgetData c = definition(QStringLiteral("GrWebSliderEdit"), QStringLiteral("Slider"), QStringLiteral("Slider"));
    addProperty(c, "rect", "300,20,80,40");
    addProperty(c, "max", "90");
    widgets.emplace_back(GxWidget::create(&c, nullptr));

    GxWidgetData d = definition(QStringLiteral("GrWebLineEdit"), QStringLiteral("Line"), QStringLiteral("Line"));
    addProperty(d, "rect", "400,20,80,40");
    widgets.emplace_back(GxWidget::create(&d, nullptr));
    return widgets;
}

// Plain pointers for the writer's interface. The widgets still belong to the vector, so the list
// may only be used while the vector keeps them.
QList<GxWidget*> pointers(const std::vector<std::unique_ptr<GxWidget>>& widgets)
{
    QList<GxWidget*> list;
    for (const auto& w : widgets)
        list.append(w.get());
    return list;
}

// Fills the caller's document and returns its root; the caller keeps the document for as long as
// the element is used. Each call replaces the earlier content. The comment, the escaped attribute
// and the element mixed with text test how a foreign subtree is copied and indented.
QDomElement typeInfos(QDomDocument& doc)
{
    doc.setContent(QStringLiteral("<compTypeInfos><!-- kept --><compTypeInfo typeName=\"k::T\"><properties>"
                                  "<property name=\"out\" type=\"float\" min=\"&lt;0\"/></properties><actions/>"
                                  "</compTypeInfo><note>some <b>text</b></note></compTypeInfos>"));
    return doc.documentElement();
}

// The page as the editor read it before: the document tree, put into a
// scene by the document.
QString treeScene(const QString& text, QString* infos = nullptr)
{
    // The document is loaded first and then asked to fill the scene. Text it cannot load gives the
    // word "unreadable", the same word readerScene uses, so both sides agree on broken input
    // without a scene. In that case infos is left as the caller had it.
    FakeScene scene;
    GxDoc doc;
    if (!doc.setContent(text))
        return QStringLiteral("unreadable");
    doc.create(&scene);
    if (infos) {
        // Only the first compTypeInfos element directly below the root counts, and one that is
        // absent gives empty text.
        const QDomElement e = doc.document()->documentElement().firstChildElement(QStringLiteral("compTypeInfos"));
        *infos = e.isNull() ? QString() : GxPageWriter::elementText(e, 0);
    }
    return sceneText(scene);
}

// Counterpart of treeScene for content that has already been read. It works on a shared copy, so
// the caller's content can be looked at again afterwards.
QString readerScene(const GxPageContent& content, QString* infos = nullptr)
{
    if (!content.ok)
        return QStringLiteral("unreadable");
    FakeScene scene;
    GxPageBuilder builder(std::make_shared<GxPageContent>(content));
    // One object a slice: a load cut into slices gives what one go gives.
    int slices = 0;
    // build returns false while objects remain. With a budget of 0 each call must place just one
    // object, so three objects give false, false, true and slices ends at 2, one less than the
    // object count. Any other count returns "not sliced", which then fails the caller's compare.
    while (!builder.build(&scene, 0))
        ++slices;
    if (content.objects.size() > 1 && slices != int(content.objects.size()) - 1)
        return QStringLiteral("not sliced");
    if (infos) {
        const QDomElement e = content.typeInfos.documentElement();
        *infos = e.isNull() ? QString() : GxPageWriter::elementText(e, 0);
    }
    return sceneText(scene);
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot of the same name. The class has no fields: every test builds its own folder,
// widgets and scenes, so the tests do not depend on their order.
class TestGxPageIo : public QObject
{
    Q_OBJECT

private slots:
    // The writer gives the document tree's text, attribute order aside.
    void writerMatchesTree()
    {
        TestAppDir app;
        const auto widgets = richWidgets(app);
        const QList<GxWidget*> list = pointers(widgets);
        const QMap<QString, QString> canvas = {{"x", "0"}, {"y", "0"}, {"width", "800"}, {"backgroundColor", "1,2,3,4"}};
        // The expected text comes from the tree. The type information belongs to another
        // QDomDocument, so it has to be imported, with its children, before it can be appended
        // here.
        QDomDocument tree = GxDoc::buildDomDocument(list, canvas);
        QDomDocument infosDoc;
        tree.documentElement().appendChild(tree.importNode(typeInfos(infosDoc), true));
        const QString expected = tree.toString(1);
        const QString written = GxPageWriter::pageText(list, canvas, typeInfos(infosDoc));
        // QDom keeps attributes in a hash and promises no order, so both texts are sorted before
        // the compare. Indentation and escaping still have to agree exactly.
        QVERIFY2(sortedAttributes(written) == sortedAttributes(expected),
                 qPrintable(firstDifference(sortedAttributes(written), sortedAttributes(expected))));
        QVERIFY(written.contains("pngAnimation=\"graphics/assets/general/_pngAnimations/lamp_f01.png\""));
        // A fixed attribute order: the same page gives the same bytes.
        QCOMPARE(GxPageWriter::pageText(list, canvas, typeInfos(infosDoc)), written);
        // The canvas attributes come out in name order, and version is there although the map
        // passed in does not have it.
        QVERIFY(written.startsWith("<grDoc>\n <canvas backgroundColor=\"1,2,3,4\" version=\"1\" width=\"800\" x=\"0\" y=\"0\">\n"));

        // Fragments and empty pages too.
        QCOMPARE(sortedAttributes(GxPageWriter::pageText({list.first()}, {})),
                 sortedAttributes(GxDoc::buildDomDocument({list.first()}, {}).toString(1)));
        QCOMPARE(GxPageWriter::pageText({}, {}), GxDoc::buildDomDocument({}, {}).toString(1));
    }

    // A page written in parts on the pool's threads is the page written in
    // one go, byte for byte; images are imported in the page's order (two
    // files of one name get their names in that order) whatever the parts.
    void writerPartsMatchOneGo()
    {
        TestAppDir app;
        auto widgets = richWidgets(app);
        // Two different images with the same file name, both outside the graphics folder. Each
        // must be imported under its own name, which makes the order of import visible in the
        // written text.
        const QString one = app.filePath("images/one/pump.png");
        const QString two = app.filePath("images/two/pump.png");
        QVERIFY(writeImage(one, 4, 4, Qt::red));
        QVERIFY(writeImage(two, 6, 6, Qt::blue));
        for (int i = 0; i < 11; ++i) {
            GxWidgetData d = definition(QStringLiteral("GrLabel"), QStringLiteral("P%1").arg(i));
            // P0 shows two/pump.png and has one/pump.png in its rule, while P1 has them the other
            // way round. Both files are therefore needed from the first objects on, and a change
            // in import order would swap pump.png and pump_1.png in the page.
            addProperty(d, "image", i % 2 ? one : two);
            addProperty(d, "text", QStringLiteral("%1 <%2>").arg(i).arg(i * 7));
            addProperty(d, "rect", QStringLiteral("%1,5,60,20").arg(i * 70));
            GxValueEvent ev;
            ev.propName = "image";
            ev.dataSource = {{"compPath", QStringLiteral("/p%1").arg(i)}};
            ev.rules = {{{"State", "1"}, {"image", i % 3 ? two : one}}};
            d.valueEvents.insert(ev.propName, ev);
            widgets.emplace_back(GxWidget::create(&d, nullptr));
        }
        QList<GxWidget*> list = pointers(widgets);
        // Absent widgets in the middle and at the end must be passed over. The list has 17
        // entries, but only the 15 real widgets may appear as grObject elements.
        list.insert(2, nullptr);
        list.append(nullptr);
        const QMap<QString, QString> canvas = {{"width", "640"}, {"height", "480"}};
        QDomDocument infosDoc;
        const QDir imported(app.filePath("graphics/assets/imported"));
        // Clears the import folder before each run, so that names are given out afresh. Files left
        // from an earlier run could otherwise decide which image is called pump.png and which
        // pump_1.png.
        auto written = [&](int objectsPerPart) {
            QDir(imported).removeRecursively();
            return GxPageWriter::pageText(list, canvas, typeInfos(infosDoc), objectsPerPart);
        };
        // 1000 is more than the 17 entries, so this run is the undivided page that the runs with
        // smaller parts are measured against.
        const QString oneGo = written(1000);
        QVERIFY(oneGo.contains("value=\"graphics/assets/imported/pump.png\""));
        QVERIFY(oneGo.contains("image=\"graphics/assets/imported/pump_1.png\""));
        QCOMPARE(oneGo.count("<grObject "), int(widgets.size()));
        for (int parts : {1, 2, 5, 0})
            QVERIFY2(written(parts) == oneGo, qPrintable(QString::number(parts)));
        // A snapshot gives the same text, made on another thread after its
        // widgets changed and went.
        QDir(imported).removeRecursively();
        // The import folder was just cleared, so the snapshot must arrive at the same image names
        // as the first run. Its count leaves out the absent widgets.
        const GxPageSnapshot snapshot = GxPageWriter::snapshot(list, canvas, typeInfos(infosDoc));
        QCOMPARE(snapshot.objectCount(), int(widgets.size()));
        widgets.front()->setProperty("text", QStringLiteral("changed"));
        // Destroys the last widget, to which list still points. From here on list must not be
        // used; the remaining checks work from the snapshot or from lists of their own.
        widgets.pop_back();
        QCOMPARE(QtConcurrent::run([snapshot] { return GxPageWriter::pageText(snapshot); }).result(), oneGo);
        QCOMPARE(GxPageWriter::pageText(GxPageWriter::snapshot({nullptr}, {})),
                 GxDoc::buildDomDocument({}, {}).toString(1));
        // Nothing but absent widgets: an empty layer, in parts or not.
        QCOMPARE(GxPageWriter::pageText({nullptr, nullptr}, {}, QDomElement(), 1),
                 GxDoc::buildDomDocument({}, {}).toString(1));
    }

    void readerMatchesTree_data()
    {
        QTest::addColumn<QString>("text");
        // True if the streaming reader must manage the text alone, false if it must fall back to
        // the document tree. It makes no difference for text that cannot be read, since readByTree
        // must be false there in any case.
        QTest::addColumn<bool>("onePass");

        TestAppDir app;
        const auto widgets = richWidgets(app);
        QDomDocument infosDoc;
        const QString written = GxPageWriter::pageText(pointers(widgets), {{"width", "640"}}, typeInfos(infosDoc));
        QTest::newRow("written page") << written << true;
        QTest::newRow("written fragment") << GxPageWriter::pageText(pointers(widgets), {}) << true;
        // The canvas here has no version attribute, and the paths begin with /app.
        QTest::newRow("earlier form") << QStringLiteral(
            "<grDoc><canvas width='10'><layers><layer><grObject name='a' dataType='Label'><properties/>"
            "<valueEvents><valueEvent propName='text'><dataSource compPath='/app/Plant/P1'/></valueEvent></valueEvents>"
            "<menuActions><menuAction compPath='/app/Plant/P1' show='1'/></menuActions></grObject></layer></layers>"
            "</canvas></grDoc>") << true;
        // The ways a value can be given: in an attribute, in a child element, in both, in two
        // children, as CDATA, as blanks only, and as text split by a comment and a character
        // reference. The name t1 comes twice, the second time as an image with a relative path.
        QTest::newRow("value texts") << QStringLiteral(
            "<grDoc><canvas version='1'><layers><layer><grObject name='a'><properties>"
            "<property name='t1'><value>  a &amp; b </value></property>"
            "<property name='t2'><value><![CDATA[ <x> ]]></value><value>second</value></property>"
            "<property name='t3'><value>   </value></property>"
            "<property name='t4' value='attr'><value>child</value></property>"
            "<property name='t5'>\n <value>x&#x41;<!-- c -->y</value>\n</property>"
            "<property name='image'><value>graphics/i.png</value></property>"
            "<property name='t1' type='@Image' value='rel/p.png'/>"
            "</properties></grObject></layer></layers></canvas></grDoc>") << true;
        // Group g spans both layers and the name a is used twice, so the row fixes what happens to
        // equal names and to groups across layers.
        QTest::newRow("layers and groups") << QStringLiteral(
            "<grDoc><canvas version='1'><layers><layer>"
            "<grObject name='a' groupName='g'/><grObject name='b' groupName='g'/><grObject name='c' groupName='h'/>"
            "</layer><layer><grObject name='a' groupName='g'/><grObject name='e'/></layer></layers></canvas></grDoc>")
                                           << true;
        QTest::newRow("two canvases") << QStringLiteral(
            "<grDoc><canvas version='1' width='5'><layers><layer><grObject name='a'/></layer></layers></canvas>"
            "<canvas><layers><layer><grObject name='b'/></layer></layers></canvas></grDoc>") << true;
        // Puts unknown elements at each level and also repeats known ones: two contraints lists,
        // two dataSource elements and two events for p. Which of the repeated ones wins, or how
        // they merge, is set by the tree.
        QTest::newRow("unknown elements") << QStringLiteral(
            "<?xml version='1.0' encoding='UTF-8'?><!-- page --><grDoc><extra><x/></extra><canvas version='1'>"
            "<other/><layers><junk/><layer><junk a='1'/><grObject name='a'><junk/><properties><junk/>"
            "<property name='p' value='1'><junk/></property></properties><contraints><junk/>"
            "<contraint propName='p' max='1'><junk/></contraint></contraints><contraints><contraint propName='q'/>"
            "</contraints><valueEvents><junk/><valueEvent propName='p'><junk/><dataSource a='1'><junk/></dataSource>"
            "<dataSource b='2'/><processor c='3'/><rules><junk/><rule d='4'><junk/></rule></rules></valueEvent>"
            "<valueEvent propName='p' second='1'/></valueEvents><menuActions><junk/><menuAction label='m'><junk/>"
            "</menuAction></menuActions></grObject><?pi data?></layer></layers></canvas></grDoc>") << true;
        // Has comments, CDATA and a processing instruction to carry over, and a second
        // compTypeInfos that must not replace or extend the first.
        QTest::newRow("type information") << QStringLiteral(
            "<grDoc><canvas version='1'/><compTypeInfos a='1'><!-- note --><compTypeInfo typeName='x'>  text "
            "<![CDATA[cdata]]><?pi d?><properties><property name='p' value='1'/></properties></compTypeInfo>"
            "</compTypeInfos><compTypeInfos><compTypeInfo typeName='second'/></compTypeInfos></grDoc>") << true;
        // This row and the four after it are well-formed but have shapes that must go through the
        // document tree: known elements at unusual depths, a document type with an entity, and
        // namespaces.
        QTest::newRow("property below another element") << QStringLiteral(
            "<grDoc><canvas version='1'><layers><layer><grObject name='n'><properties>"
            "<wrap><property name='plain' value='1'/></wrap><property name='plain' value='2'/>"
            "</properties></grObject></layer></layers></canvas></grDoc>") << false;
        QTest::newRow("object outside a layer") << QStringLiteral(
            "<grDoc><canvas version='1'><layers><grObject name='lost'/><layer><grObject name='a'/></layer></layers>"
            "</canvas><layer><grObject name='b'><grObject name='inner'/></grObject></layer></grDoc>") << false;
        QTest::newRow("nested layers") << QStringLiteral(
            "<grDoc><canvas version='1'><layers><layer><grObject name='a'/><layer><grObject name='b'/></layer>"
            "</layer></layers></canvas></grDoc>") << false;
        QTest::newRow("document type") << QStringLiteral(
            "<!DOCTYPE grDoc [<!ENTITY who \"world\">]><grDoc><canvas version='1'><layers><layer>"
            "<grObject name='a' label='&who;'/></layer></layers></canvas></grDoc>") << false;
        QTest::newRow("namespaces") << QStringLiteral(
            "<grDoc xmlns:z='urn:z'><canvas version='1'><layers><layer><grObject name='a' z:x='1'/></layer>"
            "</layers></canvas></grDoc>") << false;
        QTest::newRow("not a page") << QStringLiteral("<grLib><canvas/></grLib>") << true;
        QTest::newRow("malformed") << QStringLiteral("<grDoc><canvas></grDoc>") << true;
        QTest::newRow("malformed after the root") << QStringLiteral("<grDoc/><x/>") << true;
        QTest::newRow("empty") << QString() << true;
    }

    // Whatever its shape, a page gives the scene what the document tree gave.
    void readerMatchesTree()
    {
        QFETCH(QString, text);
        QFETCH(bool, onePass);
        TestAppDir app;
        QString treeInfos;
        // Run on the raw text, with no use of the new reader, so the expected value is independent
        // of what is tested.
        const QString expected = treeScene(text, &treeInfos);
        const GxPageContent content = GxPageReader::read(text, app.path());
        // Checks the path taken as well as the result. Without this a reader that always fell back
        // to the tree would pass every row.
        QCOMPARE(content.readByTree, !onePass && content.ok);
        QString infos;
        QCOMPARE(readerScene(content, &infos), expected);
        QCOMPARE(infos, treeInfos);
        // The tree reader is also called directly for each row, so it is tested on ordinary pages
        // too and not just on those that need it.
        QString byTreeInfos;
        QCOMPARE(readerScene(GxPageReader::readByTree(text, app.path()), &byTreeInfos), expected);
        QCOMPARE(byTreeInfos, treeInfos);
        if (!content.ok)
            QVERIFY(!content.error.isEmpty());
    }

    // A pasted fragment read in one pass and re-bound gives the objects
    // (names, places, groups, bindings) the document tree gave, and gives
    // them again under the same names when put in once more (a redo).
    void pasteMatchesTree_data()
    {
        // Takes over all page rows with their onePass column, which the paste test does not fetch.
        // The added row has bindings below /A, one under /AB that shares only the first letters,
        // and one already under /Plant, so re-binding must go by whole path steps.
        readerMatchesTree_data();
        QTest::newRow("re-bound fragment") << QStringLiteral(
            "<grDoc><canvas version='1' x='7.6' y='-3' baseBindingPath='/A'><layers><layer>"
            "<grObject name='a' groupName='g'><properties><property name='rect' value='20,30,40,10'/>"
            "<property name='clickAction' value='/A/Pump1.start'/>"
            "<property name='x' value='/A/Gone.start' editorClass='actionEditor' slotName='start' typeName='old::T'/>"
            "<property name='go' value='/A/Valve1' slotName='open' typeName='old::T' editorClass='actionEditor'/>"
            "<property name='plain' value='/A/Pump1'/>"
            "</properties><valueEvents>"
            "<valueEvent propName='t'><dataSource compPath='/A/Pump1' slotName='on' typeName='old::T'/>"
            "<processor compSlotPath='/A/Pump2.count' typeName='old::T'/></valueEvent>"
            "<valueEvent propName='u'><dataSource compPath='/A/Pump1' slotName='nope' typeName='old::T'/>"
            "<processor compSlotPath='/AB/Pump2.count'/></valueEvent>"
            "<valueEvent propName='v'><dataSource compPath='/Plant/Pump3'/></valueEvent>"
            "</valueEvents><menuActions>"
            "<menuAction compPath='/A/Missing' slotName='start' typeName='old::T' label='m' show='1'/>"
            "<menuAction compPath='/A/Valve1' slotName='open' typeName='old::T' label='v' show='0'/>"
            "</menuActions></grObject><grObject name='b' groupName='g'/></layer></layers></canvas></grDoc>")
                                             << true;
    }

    // Pastes the same fragment by way of the document and by way of the reader's content and
    // compares after each step: loading, base path, binding paths, re-binding, and finally the
    // scene. Rows without a base path need no device and skip the re-binding.
    void pasteMatchesTree()
    {
        QFETCH(QString, text);
        TestAppDir app;
        std::unique_ptr<Device> device;
        if (text.contains(QLatin1String("baseBindingPath"))) {
            ZEL_REQUIRE_REFERENCE();
            device = std::make_unique<Device>();
            QVERIFY(device->schemaBuilt);
        }
        const QPointF at(300.7, 200.2);
        GxDoc doc;
        GxPageContent content = GxPageReader::read(text, app.path());
        // The document gets the paste position while loading, whereas the reader gets it later as
        // an offset to addCopies. Both must agree on whether the text is readable, and if it is
        // not, the test ends here.
        QCOMPARE(content.ok, doc.setContent(text, &at));
        if (!content.ok)
            return;
        QCOMPARE(GxContentBindings::baseBindingPath(content), doc.baseBindingPath());
        QCOMPARE(GxContentBindings::bindingPaths(content), doc.bindingPaths());
        if (device) {
            // Both sides are moved to /Plant before any object is made, since the objects take
            // their bindings from the re-bound data.
            QVERIFY(doc.rebaseBindingPaths(QStringLiteral("/Plant"), device->data));
            GxContentBindings::rebaseBindingPaths(content, QStringLiteral("/Plant"), device->data);
            QCOMPARE(GxContentBindings::bindingPaths(content), doc.bindingPaths());
        }
        FakeScene byTree;
        doc.create(&byTree);
        const QString expected = sceneText(byTree);
        QStringList made;
        bool bound = false;
        for (const FakeScene::Object& o : byTree.objects) {
            made << o.name;
            for (const GxValueEvent& e : o.data.valueEvents)
                bound = bound || e.isBound();
        }
        // Whether the objects come with bindings to re-bind.
        QCOMPARE(GxContentBindings::hasEventBindings(content), bound);
        // The position is cut to whole numbers, 300.7 and 200.2 to 300 and 200, before the canvas
        // position is taken off. Rounding at another point could shift objects by one against the
        // tree.
        const QPoint offset = QPoint(int(at.x()), int(at.y())) - content.canvasPos;
        FakeScene scene;
        const QStringList names = GxPageBuilder::addCopies(content, &scene, offset);
        QCOMPARE(sceneText(scene), expected);
        QCOMPARE(names, made);
        // Taken out and put in again (an undo and a redo): the same objects
        // under the same names.
        auto asMade = [](FakeScene& s) {
            for (FakeScene::Object& o : s.objects)
                o.data.name = o.name;
            return sceneText(s);
        };
        const QString first = asMade(scene);
        for (const QString& name : names)
            scene.deleteGxObject(name);
        // Passes only if addCopies reported the name of every object it made, since the objects
        // were removed by those names.
        QVERIFY(scene.objects.isEmpty());
        // With names passed in, addCopies must use them instead of choosing new ones. The same
        // content is inserted a second time, so the first insertion must leave it usable.
        QCOMPARE(GxPageBuilder::addCopies(content, &scene, offset, names), names);
        QCOMPARE(asMade(scene), first);
    }

    void librariesMatchTree_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("onePass");
        // Template for one widget: arg(2) turns each %1 into 2, giving type W2 and image w2.png.
        // The rows put it into their library text, and the first row has W1 twice to fix what a
        // repeated type does.
        const QString widget = QStringLiteral(
            "<grWidget dataType='W%1' label='Widget %1' widgetClass='GrLabel'><properties>"
            "<property name='image' value='graphics/assets/w%1.png'/>"
            "<property name='text' value='%%s' type='QString' placeholder='text'/></properties>"
            "<contraints><contraint propName='text' maxLen='20'/></contraints>"
            "<valueEvents><valueEvent propName='text'><dataSource/><processor value='ConvertToString'/>"
            "<rules><rule image='graphics/r.png'/></rules></valueEvent></valueEvents><menuActions/></grWidget>");
        QTest::newRow("library") << QStringLiteral("<grLib name='basic'><grWidgets>%1%2%3</grWidgets></grLib>")
                                        .arg(widget.arg(1), widget.arg(2), widget.arg(1)) << true;
        QTest::newRow("file name") << QStringLiteral("<grLib><grWidgets>%1</grWidgets><x/></grLib>").arg(widget.arg(1))
                                   << true;
        QTest::newRow("name with a dot") << QStringLiteral("<grLib name='a.b'><grWidgets>%1</grWidgets></grLib>")
                                                .arg(widget.arg(1)) << true;
        QTest::newRow("type with a dot") << QStringLiteral("<grLib><grWidgets>%1</grWidgets></grLib>").arg(widget.arg("1.5"))
                                         << true;
        // From here on the one-pass reader must decline. The library still has to load with the
        // same result as the tree, which the test checks through loadLib.
        QTest::newRow("no widget list") << QStringLiteral("<grLib name='empty'/>") << false;
        QTest::newRow("two widget lists") << QStringLiteral("<grLib><grWidgets>%1</grWidgets><grWidgets>%2</grWidgets></grLib>")
                                                 .arg(widget.arg(1), widget.arg(2)) << false;
        QTest::newRow("nested") << QStringLiteral("<root><grLib><x><grWidgets><y>%1</y></grWidgets></x></grLib></root>")
                                       .arg(widget.arg(1)) << false;
        QTest::newRow("malformed") << QStringLiteral("<grLib><grWidgets>") << false;
    }

    // A library read in one pass holds what its document tree gave.
    void librariesMatchTree()
    {
        QFETCH(QString, text);
        QFETCH(bool, onePass);
        TestAppDir app;
        const QString path = app.filePath("graphics/libs/cat/lib.xml");
        QVERIFY(writeText(path, text.toUtf8()));
        GxPageContent content;
        QCOMPARE(GxPageReader::readLibrary(text, app.path(), &content), onePass);
        // Lists the libraries of a category and the widgets in each by key, with one group
        // numbering for the whole category.
        auto describe = [](const GxLibCategory& category) {
            QStringList lines;
            QHash<QString, int> groups;
            for (auto lib = category.libs.cbegin(); lib != category.libs.cend(); ++lib) {
                lines << QStringLiteral("lib ") + lib.key();
                for (auto w = lib.value()->cbegin(); w != lib.value()->cend(); ++w)
                    lines << w.key() + QLatin1Char(' ') + recordText(*w.value(), groups);
            }
            return lines.join(QLatin1Char('\n'));
        };
        GxLibDB read;
        GxLibCategory byReader;
        byReader.name = QStringLiteral("cat");
        read.loadLib(QFileInfo(path), &byReader);
        GxLibDB tree;
        GxLibCategory byTree;
        byTree.name = QStringLiteral("cat");
        QDomDocument doc;
        if (doc.setContent(text))
            tree.parseGxLib(doc, QStringLiteral("lib"), &byTree);
        QCOMPARE(describe(byReader), describe(byTree));
        // The whole folder loads the same.
        GxLibDB all;
        all.load();
        // The only file lies in the folder cat, so there is one category of that name, even for
        // the malformed row.
        QCOMPARE(all.categories().size(), 1);
        QCOMPARE(describe(*all.categories().value("cat")), describe(byTree));
        // These two categories are locals holding plain pointers, so the test frees the records
        // first and then the library that leads to them. What the loaded database holds is not
        // touched here.
        for (GxLibCategory* c : {&byReader, &byTree}) {
            for (GxLib* lib : qAsConst(c->libs)) {
                qDeleteAll(*lib);
                delete lib;
            }
        }
    }

    // A label measures its text without a painter as a painter on a pixmap
    // does: the text areas written into pages stay the same.
    void labelTextAreaWithoutPainter()
    {
        TestAppDir app;
        // Covers no font set, two fonts sized in points, one of them bold and italic, and one
        // sized in pixels, so the sizes do not all come from the same kind of unit.
        for (const QString& font : {QString(), QStringLiteral("DejaVu Sans,10,-1,5,50,0,0,0,0,0"),
                                    QStringLiteral("DejaVu Serif,14,-1,5,75,1,0,0,0,0"),
                                    QStringLiteral("DejaVu Sans,-1,12,5,50,0,1,0,0,0")}) {
            for (const QString& text : {QStringLiteral("%.1f"), QStringLiteral("Pump 12 \u00e4 \U0001F600"),
                                        QStringLiteral("W")}) {
                GxWidgetData d = definition(QStringLiteral("GrLabel"), QStringLiteral("L"));
                addProperty(d, "rect", "0,0,90,30");
                addProperty(d, "text", text);
                if (!font.isEmpty())
                    addProperty(d, "font", font);
                std::unique_ptr<GxWidget> w(GxWidget::create(&d, nullptr));
                QPixmap scratch(90, 30);
                QPainter painter(&scratch);
                // The painter must have the label's font before measuring, or the two areas would
                // come from different fonts. It is declared after the pixmap and so ends before
                // the pixmap is destroyed, as Qt requires.
                painter.setFont(w->property("font").value<QFont>());
                QCOMPARE(w->propertyRect("text"), w->propertyRect("text", &painter));
            }
        }
    }

    // Image paths are made absolute against the folder given, not the
    // application folder of the moment (a worker reads pages).
    void imagePathsAgainstTheFolderGiven()
    {
        const QString text = QStringLiteral(
            "<grDoc><canvas version='1'><layers><layer><grObject name='a'><properties>"
            "<property name='image' value='graphics/a.png'/></properties><valueEvents><valueEvent propName='image'>"
            "<rules><rule image='graphics/b.png'/></rules></valueEvent></valueEvents></grObject>"
            "</layer></layers></canvas></grDoc>");
        // Both readers have to follow the rule. The folder does not need to exist, as only the
        // path text is checked: graphics/a.png becomes /some/app/graphics/a.png, in the property
        // and likewise in the event's rule.
        for (const bool byTree : {false, true}) {
            const GxPageContent content = byTree ? GxPageReader::readByTree(text, QStringLiteral("/some/app"))
                                                 : GxPageReader::read(text, QStringLiteral("/some/app"));
            // QCOMPARE leaves the test when it fails, so front is not reached on an empty
            // container. The cast is needed because QCOMPARE wants the same type on both sides.
            QCOMPARE(content.objects.size(), std::size_t(1));
            const GxWidgetData& d = content.objects.front().data;
            QCOMPARE(d.properties.value("image").toString(), QStringLiteral("/some/app/graphics/a.png"));
            QCOMPARE(d.valueEvents.value("image").rules.value(0).value("image").toString(),
                     QStringLiteral("/some/app/graphics/b.png"));
        }
    }

    void readFileFailures()
    {
        TestAppDir app;
        // A missing file and a folder in place of a file must both come back with ok false. The
        // small page after them shows that the same call succeeds on a readable file.
        QVERIFY(!GxPageReader::readFile(app.filePath("missing.gr"), app.path()).ok);
        QVERIFY(!GxPageReader::readFile(app.path(), app.path()).ok);
        QVERIFY(writeText(app.filePath("page.gr"), "<grDoc><canvas version='1'/></grDoc>"));
        const GxPageContent content = GxPageReader::readFile(app.filePath("page.gr"), app.path());
        QVERIFY(content.ok);
        QVERIFY(content.hasCanvas);
        QCOMPARE(content.version, 1.0);
    }
};

// Supplies main with the Qt application object that pixmaps and fonts need. The moc output is
// included below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestGxPageIo)
#include "tst_gx_page_io.moc"
