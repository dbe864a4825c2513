/*
 * Checks the widgets that GxWidget::create() and the class constructors build from a GxWidgetData
 * record, through their properties, signals, stored data and painted pixels. A test takes a record
 * from definition(), adds stored values and attributes with addProperty() before a widget is
 * constructed on it, and then changes the widget through its setters, property calls or events.
 * Expected results are plain values, a layout worked out again in the test, or an image painted
 * separately. Tests that write pictures keep a TestAppDir alive while they run. Widgets and
 * records are local to each test, so no test relies on what another left behind.
 */
#include "graphics_test_support.h"

#include "gx_doc.h"
#include "gx_values.h"
#include "widgets/gx_dynamic_web_widget.h"
#include "widgets/gx_label.h"
#include "widgets/gx_web_widget.h"
#include "widgets/gx_widget.h"

#include <QPainter>
#include <QtTest>

using namespace GxTest;

namespace {

// Records propertyChanged and dataChanged in one list, in order (the
// widget's own relay to dataChanged runs first).
struct Changes
{
    // The two lambdas capture this and the connections have no context object to end them. The
    // recorder must therefore stay at its address, never be copied, and outlive the last change
    // made to the widget.
    explicit Changes(GxWidget* w)
    {
        // Direct connections run in the order they were made. The relay was connected earlier, so
        // it emits dataChanged from inside propertyChanged before this lambda gets its turn: one
        // write of zorder records "d:zorder" and then "p:zorder".
        QObject::connect(w, &GxWidget::propertyChanged, [this](const QString& p) { list << "p:" + p; });
        QObject::connect(w, &GxWidget::dataChanged, [this](const QString& p) { list << "d:" + p; });
    }
    QStringList list;
};

} // namespace

// Qt Test finds the private slots through the meta object and runs them as tests. A slot whose
// name ends in _data is not a test itself: it fills the table for the slot of the same name
// without the suffix, which then runs once per row.
class TestGxWidgets : public QObject
{
    Q_OBJECT

private slots:
    void factory_data()
    {
        QTest::addColumn<QString>("widgetClass");
        QTest::addColumn<QString>("className");
        QTest::newRow("label") << "GrLabel" << "GxLabel";
        // The lookup is case-sensitive. A name it does not know, like the empty one below, gives a
        // plain GxWidget and not null, so such a definition still yields a usable object.
        QTest::newRow("label other case") << "grlabel" << "GxWidget";
        QTest::newRow("empty") << "" << "GxWidget";
        QTest::newRow("line edit") << "GrWebLineEdit" << "GxWebLineEdit";
        QTest::newRow("date range") << "GrDateRangeWebLineEdit" << "GxDateRangeWebLineEdit";
        // The class name does not follow from the stored name by a fixed rule: here "Edit" is
        // dropped, while the date time and line edit rows keep it.
        QTest::newRow("slider") << "GrWebSliderEdit" << "GxWebSlider";
        QTest::newRow("date time") << "GrWebDateTimeEdit" << "GxWebDateTimeEdit";
        QTest::newRow("dynamic") << "GrDynamicWebWidgetEdit" << "GxDynamicWebWidget";
    }
    // Compares the class name from the meta object, which is the most derived class that carries
    // Q_OBJECT. A widget class without that macro would report its base class here and fail its
    // row.
    void factory()
    {
        QFETCH(QString, widgetClass);
        QFETCH(QString, className);
        const GxWidgetData d = definition(widgetClass);
        std::unique_ptr<GxWidget> w(GxWidget::create(&d, nullptr));
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
        // With no parent the unique_ptr is the sole owner. A QObject parent would delete its
        // children as well.
        QVERIFY(!w->parent());
    }

    // Goes through three records: one that stores nothing, so that the built-in defaults show, one
    // with a hidden widget and a rect without a size, and one with a picture but no rect.
    void defaults()
    {
        TestAppDir app;
        GxWidgetData d = definition(QString(), QStringLiteral("Label_1"));
        GxWidget w(&d, nullptr);
        QCOMPARE(w.zorder(), 10);
        QVERIFY(w.isVisible());
        QVERIFY(!w.isLocked());
        QCOMPARE(w.backgroundColor(), QColor(255, 255, 255, 0));
        QCOMPARE(w.rect(), QRect(0, 0, 80, 60));
        // No label text was set, so label() falls back to the widget's name. nameAndGroup() shows
        // the other case, where a label that was set survives a rename.
        QCOMPARE(w.label(), QStringLiteral("Label_1"));
        QCOMPARE(w.actions(), QStringLiteral("(click to edit...)"));
        // objectName, inherited from QObject, and an unknown name both give an invalid QVariant,
        // not an empty text, so a caller has to test isValid().
        QVERIFY(!w.propertyValue("objectName").isValid());
        QVERIFY(!w.propertyValue("nothing").isValid());
        QCOMPARE(w.propertyValue("zorder"), QVariant(10));
        QCOMPARE(w.linkTarget(), QStringLiteral("_self"));
        QVERIFY(w.hasInlineEditor("x"));

        // Code editors write texts: declared properties take them through
        // their setters, other names become dynamic properties.
        w.onPropertyModified(QStringLiteral("zorder"), QStringLiteral("12"));
        QCOMPARE(w.zorder(), 12);
        w.onPropertyModified(QStringLiteral("script"), QStringLiteral("x = 1;"));
        // The three ways to ask about a dynamic property differ: property() returns the value,
        // propertyValue() gives an invalid QVariant and propertyNames() lists the name.
        QCOMPARE(w.property("script"), QVariant("x = 1;"));
        QVERIFY(!w.propertyValue("script").isValid());
        QVERIFY(w.propertyNames().contains("script"));

        addProperty(d, "visible", "false");
        // Position and size are judged apart. The zero size falls back to 80 by 60 while the
        // position is kept, so "10,20,0,0" reads as 10,20,80,60.
        addProperty(d, "rect", "10,20,0,0");
        GxWidget stored(&d, nullptr);
        QVERIFY(!stored.isVisible());
        QCOMPARE(stored.rect(), QRect(10, 20, 80, 60));

        // Without a stored size the picture gives it.
        const QString png = app.filePath("graphics/assets/p.png");
        QVERIFY(writeImage(png, 30, 12));
        // A separate record is used because d already holds a rect by now, and the picture's size
        // must be seen without one.
        GxWidgetData withImage = definition(QString());
        addProperty(withImage, "image", png);
        GxWidget pictured(&withImage, nullptr);
        QCOMPARE(pictured.rect(), QRect(0, 0, 30, 12));
        QCOMPARE(pictured.preferredSize(), QSize(30, 12));
    }

    // A setter emits only on a real change; a stored text equals the typed value.
    void changesOnlyOnRealChange_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("changed");
        // A new widget already reports 10 as its z-order, yet writing 10 counts as a change. The
        // comparison is with the stored value, and an absent one equals nothing.
        QTest::newRow("absent counts as change") << "zorder" << QVariant() << QVariant(10) << true;
        QTest::newRow("text 10 equals 10") << "zorder" << QVariant("10") << QVariant(10) << false;
        QTest::newRow("text 10 differs from 11") << "zorder" << QVariant("10") << QVariant(11) << true;
        // The stored text is compared by its meaning for the property's type, so "1" and "true"
        // both equal true and writing true over either stays silent.
        QTest::newRow("text 1 equals true") << "visible" << QVariant("1") << QVariant(true) << false;
        QTest::newRow("text true equals true") << "visible" << QVariant("true") << QVariant(true) << false;
        QTest::newRow("text 0 equals false") << "locked" << QVariant("0") << QVariant(false) << false;
        QTest::newRow("text 0 differs from true") << "locked" << QVariant("0") << QVariant(true) << true;
        QTest::newRow("same rect") << "rect" << QVariant("1,2,3,4") << QVariant(QRect(1, 2, 3, 4)) << false;
        QTest::newRow("same colour") << "backgroundColor" << QVariant("1,2,3,4") << QVariant(QColor(1, 2, 3, 4))
                                     << false;
        // Alpha takes part in the comparison: the two colours differ only in 4 against 5.
        QTest::newRow("other alpha") << "backgroundColor" << QVariant("1,2,3,4") << QVariant(QColor(1, 2, 3, 5))
                                     << true;
        // x is not a declared property. Its texts are compared as numbers when the new value is a
        // number, so "1.50" and 1.5 are the same.
        QTest::newRow("text 1.50 equals 1.5") << "x" << QVariant("1.50") << QVariant(1.5) << false;
        // Converting "abc" to a number fails and yields 0. The failure has to be noticed, or
        // writing 0 over the text would pass as no change.
        QTest::newRow("text abc differs from 0") << "x" << QVariant("abc") << QVariant(0) << true;
    }
    void changesOnlyOnRealChange()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, value);
        QFETCH(bool, changed);
        GxWidgetData d = definition(QString());
        // An invalid QVariant in the table means that the record has no entry for the property at
        // all, which is not the same as an empty text.
        if (stored.isValid())
            addProperty(d, name, stored);
        GxWidget w(&d, nullptr);
        Changes changes(&w);
        w.setProperty(name.toLatin1().constData(), value);
        // On a plain widget setProperty() makes x a dynamic property and emits neither signal, so
        // the write that counts is setPropertyValue(). Were both to emit, the list would hold two
        // pairs and the comparison below would fail.
        if (name == QLatin1String("x"))
            w.setPropertyValue(name, value);
        // A change gives exactly one pair, dataChanged first. A second emission or the reverse
        // order fails as well.
        QCOMPARE(changes.list, changed ? QStringList({"d:" + name, "p:" + name}) : QStringList());
        // The second write of the same value is no change.
        changes.list.clear();
        w.setProperty(name.toLatin1().constData(), value);
        if (name == QLatin1String("x"))
            w.setPropertyValue(name, value);
        QCOMPARE(changes.list, QStringList());
    }

    // Name, group and label have setters of their own. Writing the current name, or a null group
    // where none is set, must be silent, while a real change emits one pair per setter.
    void nameAndGroup()
    {
        GxWidgetData d = definition(QString(), QStringLiteral("a"));
        GxWidget w(&d, nullptr);
        Changes changes(&w);
        w.setName(QStringLiteral("a"));
        w.setGroupName(QString());
        // The label text does change, as label() shows below, but neither signal reports it. Code
        // that shows labels cannot wait for propertyChanged here.
        w.setLabel(QStringLiteral("Shown"));
        QVERIFY(changes.list.isEmpty());
        w.setName(QStringLiteral("b"));
        w.setGroupName(QStringLiteral("g"));
        QCOMPARE(changes.list, QStringList({"d:name", "p:name", "d:groupName", "p:groupName"}));
        // A label that was set wins over the name, so renaming the widget to b leaves "Shown" in
        // place.
        QCOMPARE(w.label(), QStringLiteral("Shown"));
        QCOMPARE(d.name, QStringLiteral("a")); // the source record never changes
    }

    // Covers which property names a widget lists and in what order, which of them its definition
    // hides, and which can be bound.
    void propertyNames()
    {
        GxWidgetData d = definition(QString());
        d.propertyNames = {"link"};
        GxWidget w(&d, nullptr);
        // The result does not depend on the order passed in: image, rect, text and link take their
        // set places although link came first, and @b and Zeta end the list.
        QCOMPARE(w.sortPropertyNames({"link", "rect", "@b", "image", "text", "Zeta"}),
                 QStringList({"image", "rect", "text", "link", "@b", "Zeta"}));
        // Passing false gives another order than the call with true further down: actions stands
        // before link here and after it there.
        QCOMPARE(w.propertyNames(false),
                 QStringList({"visible", "image", "rect", "zorder", "backgroundColor", "actions", "link", "locked"}));

        GxWidgetData h = definition(QString());
        // A "valid" attribute decides whether a property is hidden. "TRUE" in capitals keeps link
        // visible, while "0", "false" and an empty text hide the next three. A property without
        // the attribute stays visible.
        addProperty(h, "link", "", {{"valid", "TRUE"}});
        addProperty(h, "zorder", "", {{"valid", "0"}});
        addProperty(h, "locked", "", {{"valid", "false"}});
        addProperty(h, "visible", "", {{"valid", ""}});
        GxWidget hidden(&h, nullptr);
        hidden.setProperty("dyn", 5);
        // The hidden names come back in alphabetical order here, although zorder was added first.
        QCOMPARE(hidden.hiddenProperties(), QStringList({"locked", "visible", "zorder"}));
        QCOMPARE(hidden.propertyNames(true), QStringList({"image", "rect", "backgroundColor", "link", "actions", "dyn"}));
        // actions is a pseudo property: it is listed with the others, but nothing can be bound to
        // it.
        QVERIFY(!hidden.isBindable("actions"));
        QVERIFY(hidden.isBindable("image"));
        QCOMPARE(hidden.pseudoProperties(), QStringList({"actions"}));

        // The slider declares max and min again: each is listed once.
        GxWidgetData s = definition(QStringLiteral("GrWebSliderEdit"));
        std::unique_ptr<GxWidget> slider(GxWidget::create(&s, nullptr));
        // A property declared again in a subclass has an entry in the base meta object and another
        // in the derived one. A plain walk over the property indexes would list max twice.
        QCOMPARE(slider->propertyNames(false).count("max"), 1);
    }

    // The editor gets its choices from the "range" attribute, which is split into enumNames.
    void editorAttributes()
    {
        GxWidgetData d = definition(QString());
        // The parts are trimmed and empty ones are kept, so "a; b ;;c" split at ";" gives four
        // entries: a, b, an empty text and c. Dropping the empty one would shift the position of
        // c.
        addProperty(d, "mode", "", {{"range", "a; b ;;c"}, {"separator", ";"}});
        // Without a "separator" attribute the range is split at commas.
        addProperty(d, "kind", "", {{"range", "x,y"}});
        // An attribute that offers the editor nothing makes no entry, which is why two properties
        // come back and not three.
        addProperty(d, "plain", "", {{"type", "int"}});
        GxWidget w(&d, nullptr);
        const auto attributes = w.editorAttributes();
        QCOMPARE(attributes.size(), 2);
        QCOMPARE(attributes.value("mode").value("enumNames").toStringList(), QStringList({"a", "b", "", "c"}));
        QCOMPARE(attributes.value("kind").value("enumNames").toStringList(), QStringList({"x", "y"}));
    }

    // Checks that the picture is centred in the rect and that its decoded pixels are kept between
    // paints until the file itself changes.
    void imageAreaAndCache()
    {
        TestAppDir app;
        const QString png = app.filePath("graphics/assets/p.png");
        QVERIFY(writeImage(png, 40, 20));
        GxWidgetData d = definition(QString());
        addProperty(d, "image", png);
        // The odd width shows the rounding: (81 - 40) / 2 is 20.5 and becomes 20, and (40 - 20) /
        // 2 is 10, so the 40 by 20 picture starts at 20,10.
        addProperty(d, "rect", "0,0,81,40");
        GxWidget w(&d, nullptr);
        QCOMPARE(w.propertyRect("image"), QRect(20, 10, 40, 20));
        // A plain widget has no text area and answers with a null rectangle.
        QCOMPARE(w.propertyRect("text"), QRect());
        QImage target(100, 100, QImage::Format_ARGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        w.render(&painter);
        // The second paint must use the picture kept by the first. The load count of 1 below
        // depends on it.
        w.render(&painter);
        painter.end();
        QCOMPARE(w.pixmapLoadCount(), 1);
        // Column 20 is the first inside the picture and column 19 the last outside, so a shift by
        // one pixel to either side shows.
        QCOMPARE(target.pixelColor(20, 10), QColor(Qt::red));
        QCOMPARE(target.pixelColor(19, 10), QColor(Qt::white));

        // Overwriting the file under the same path must be noticed at the next query, without a
        // setter call. The new picture is wider than the rect: (81 - 100) / 2 is -9.5, cut towards
        // zero to -9.
        QVERIFY(writeImage(png, 100, 20, Qt::blue));
        QCOMPARE(w.propertyRect("image"), QRect(-9, 10, 100, 20));
        QCOMPARE(w.pixmapLoadCount(), 2);
    }

    // Images chosen for a widget are imported into the assets; a failed
    // import keeps the reference.
    void setImage()
    {
        TestAppDir app;
        // The picture lies outside the application directory, so setting it needs an import, and
        // image() then answers with the path of the copy.
        QTemporaryDir outside;
        QVERIFY(writeImage(outside.filePath("pic.png"), 8, 8));
        GxWidgetData d = definition(QString());
        GxWidget w(&d, nullptr);
        w.setImage(outside.filePath("pic.png"));
        QCOMPARE(w.image(), app.filePath("graphics/assets/imported/pic.png"));
        // The record stores no rect, so the size comes from the imported 8 by 8 picture and not
        // from the 80 by 60 fallback.
        QCOMPARE(w.rect().size(), QSize(8, 8));
        LogCapture log;
        w.setImage(outside.filePath("missing.png"));
        QCOMPARE(w.image(), outside.filePath("missing.png"));
    }

    // User properties are marked by a leading @. On a label they exist in the definition record
    // only, so the checks read widgetData() and not live properties.
    void userProperties()
    {
        GxWidgetData d = definition(QStringLiteral("GrLabel"));
        d.menuActions = {{true, "/a", "go", "go", "k::T"}};
        std::unique_ptr<GxWidget> w(GxWidget::create(&d, nullptr));
        LogCapture log;
        // Without the @ the name is refused and nothing is added to the record. The same mistake
        // is logged as an error when updating and as a warning when removing.
        QVERIFY(!w->updateUserProperty("speed", {{"type", "int"}}));
        QCOMPARE(log.count(Logging::ErrorLevel, "invalid user property name:"), 1);
        QVERIFY(!w->removeUserProperty("speed"));
        QCOMPARE(log.count(Logging::WarnLevel, "invalid user property name:"), 1);
        QVERIFY(w->widgetData()->propertyNames.isEmpty());

        QVERIFY(w->updateUserProperty("@speed", {{"type", "int"}, {"placeholder", "p"}}));
        // Adding a property does not invent a value: the record has its attributes but no valid
        // value until one is set.
        QVERIFY(!w->widgetData()->properties.value("@speed").isValid());
        w->setPropertyValue("@speed", "12");
        // An update replaces the attributes as a whole, so the placeholder is gone afterwards. The
        // value "12" stays, and the name is not listed a second time.
        QVERIFY(w->updateUserProperty("@speed", {{"type", "double"}}));
        QCOMPARE(w->widgetData()->propertyNames, QStringList({"@speed"}));
        QCOMPARE(w->widgetData()->propertyAttributes.value("@speed"), (QHash<QString, QString>{{"type", "double"}}));
        QCOMPARE(w->widgetData()->properties.value("@speed").toString(), QStringLiteral("12"));
        // A label has no live user properties: listed in the definition only.
        QVERIFY(w->userPropertyNames().isEmpty());
        // A bare @ counts as a well-formed name and the call returns true. dynamicUserProperties()
        // shows that it still adds no property.
        QVERIFY(w->updateUserProperty("@", {}));

        GxValueEvent ev;
        ev.dataSource = {{"compPath", "/a"}};
        w->setValueEvent("@speed", ev);
        // The spy is created after setValueEvent(), so it counts what the removal emits and
        // nothing earlier.
        QSignalSpy events(w.get(), &GxWidget::valueEventChanged);
        // Removing a user property takes its value and its event out of the record too, or the
        // event would be left without a property. It does so without valueEventChanged, and the
        // widget's menu action stays.
        QVERIFY(w->removeUserProperty("@speed"));
        QVERIFY(!w->widgetData()->valueEvents.contains("@speed"));
        QVERIFY(!w->widgetData()->properties.contains("@speed"));
        QCOMPARE(events.count(), 0);
        QCOMPARE(w->menuActions().size(), 1);
        // Removing a name that was never added still returns true. The false seen above was for a
        // name without the @.
        QVERIFY(w->removeUserProperty("@never"));
    }

    // In contrast to a label, a dynamic web widget gives each user property a live Qt property,
    // which has to be created, typed and removed together with the entry in the record.
    void dynamicUserProperties()
    {
        GxWidgetData d = definition(QStringLiteral("GrDynamicWebWidgetEdit"));
        std::unique_ptr<GxWidget> w(GxWidget::create(&d, nullptr));
        QVERIFY(w->updateUserProperty("@speed", {{"type", "int"}}));
        QVERIFY(w->updateUserProperty("@", {}));
        QCOMPARE(w->userPropertyNames(), QStringList({"@speed"}));
        // The live property starts with the default of its type, 0 for an int, so property() alone
        // does not tell whether a value was ever set.
        QCOMPARE(w->property("@speed"), QVariant(0));
        QVERIFY(w->removeUserProperty("@speed"));
        QVERIFY(!w->property("@speed").isValid());
        QVERIFY(w->userPropertyNames().isEmpty());

        // An area keeps its value through any later update of its attributes.
        QVERIFY(w->updateUserProperty("@area", {{"type", "QRect"}}));
        QVERIFY(w->setProperty("@area", QRect(1, 2, 3, 4)) == false); // dynamic: setProperty reports false
        QCOMPARE(w->property("@area").toRect(), QRect(1, 2, 3, 4));
        // The update changes just the attributes, but the area must come through it as a QRect
        // with the same numbers, and the record must agree with the live value.
        QVERIFY(w->updateUserProperty("@area", {{"type", "QRect"}, {"placeholder", "x"}}));
        QCOMPARE(w->property("@area").toRect(), QRect(1, 2, 3, 4));
        QCOMPARE(GxValues::valueToText(w->widgetData()->properties.value("@area")), QStringLiteral("1,2,3,4"));
        QVERIFY(w->updateUserProperty("@c", {{"type", "QColor"}}));
        w->setProperty("@c", QColor(1, 2, 3, 4));
        QVERIFY(w->updateUserProperty("@c", {{"type", "QColor"}, {"placeholder", "y"}}));
        QCOMPARE(w->property("@c").value<QColor>(), QColor(1, 2, 3, 4));
    }

    // A typed user property added without a default stays unset in the page
    // until a value is set; the definition properties likewise.
    void typedPropertiesWithoutValueStayUnset_data()
    {
        // "type" is the attribute's text, "set" the value written through setProperty() and
        // "written" the text expected in the document. A bool is written as "1", and a colour gets
        // its alpha, so QColor(1, 2, 3) becomes "1,2,3,255".
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("set");
        QTest::addColumn<QString>("written");
        QTest::newRow("Integer") << "int" << QVariant(7) << "7";
        QTest::newRow("Float") << "double" << QVariant(2.5) << "2.5";
        QTest::newRow("Boolean") << "bool" << QVariant(true) << "1";
        QTest::newRow("Color") << "QColor" << QVariant(QColor(1, 2, 3)) << "1,2,3,255";
        QTest::newRow("Area") << "QRect" << QVariant(QRect(1, 2, 3, 4)) << "1,2,3,4";
    }
    // A live property of type int cannot be empty: it holds 0. Whether a value was set must
    // therefore be known from the record, and the document written from it must show an empty
    // value and not "0".
    void typedPropertiesWithoutValueStayUnset()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, set);
        QFETCH(QString, written);
        auto valueIn = [](const GxWidget* w, const QString& name) {
            QDomDocument doc = GxDoc::buildDomDocument({const_cast<GxWidget*>(w)}, {});
            const QDomNodeList list = doc.elementsByTagName("property");
            for (int i = 0; i < list.size(); ++i) {
                const QDomElement e = list.at(i).toElement();
                if (e.attribute("name") == name)
                    return e.attribute("value", "<none>") + "|" + e.attribute("type");
            }
            return QStringLiteral("<missing>");
        };
        GxWidgetData d = definition(QStringLiteral("GrDynamicWebWidgetEdit"));
        // "given" comes with the definition and "@new" is added to the live widget. They reach the
        // document by different ways and both must arrive unset.
        addProperty(d, "given", "", {{"type", type}});
        std::unique_ptr<GxWidget> w(GxWidget::create(&d, nullptr));
        QVERIFY(w->updateUserProperty("@new", {{"type", type}}));
        // The live property has a typed default by now. Storing that default here would make an
        // untouched property look as if it had been set.
        QVERIFY(!w->widgetData()->properties.value("@new").isValid());
        QCOMPARE(valueIn(w.get(), "@new"), "|" + type);
        QCOMPARE(valueIn(w.get(), "given"), "|" + type);
        // A later change of its attributes keeps it unset.
        QVERIFY(w->updateUserProperty("@new", {{"type", type}, {"placeholder", "p"}}));
        QCOMPARE(valueIn(w.get(), "@new"), "|" + type);
        // A value set is kept.
        w->setProperty("@new", set);
        QCOMPARE(valueIn(w.get(), "@new"), written + "|" + type);
        QVERIFY(w->removeUserProperty("@new"));
        QCOMPARE(valueIn(w.get(), "@new"), QStringLiteral("<missing>"));
    }

    // ---- label

    void labelLayout_data()
    {
        // The codes are 0 for left or top, 1 for the middle and 2 for right or bottom. Other
        // numbers act as 1, which the row with 7 and 9 checks.
        QTest::addColumn<int>("hAlign");
        QTest::addColumn<int>("vAlign");
        QTest::addColumn<bool>("withImage");
        QTest::addColumn<bool>("withText");
        QTest::newRow("centred") << 1 << 1 << true << true;
        QTest::newRow("right bottom") << 2 << 2 << true << true;
        QTest::newRow("left top") << 0 << 0 << true << true;
        QTest::newRow("other code centres") << 7 << 9 << true << true;
        QTest::newRow("text only") << 1 << 1 << false << true;
        QTest::newRow("text only right") << 2 << 0 << false << true;
        QTest::newRow("image only") << 1 << 1 << true << false;
    }
    // Works out the layout a second time, from the measured text box. The width of "Hello" depends
    // on the font in use, so fixed pixel positions could not be written into the table.
    void labelLayout()
    {
        QFETCH(int, hAlign);
        QFETCH(int, vAlign);
        QFETCH(bool, withImage);
        QFETCH(bool, withText);
        TestAppDir app;
        const QString png = app.filePath("graphics/assets/i.png");
        QVERIFY(writeImage(png, 16, 16));
        GxWidgetData d = definition(QStringLiteral("GrLabel"));
        addProperty(d, "rect", "0,0,100,40");
        addProperty(d, "hAlign", QString::number(hAlign));
        addProperty(d, "vAlign", QString::number(vAlign));
        if (withImage)
            addProperty(d, "image", png);
        if (withText)
            addProperty(d, "text", "Hello");
        GxLabel label(&d, nullptr);
        const QSize box = label.textBox(nullptr);
        const int tw = box.width();
        const int th = box.height();
        if (withText)
            QVERIFY(tw > 2 && th > 2);
        else
            QCOMPARE(box, QSize(-1, -1));
        // Without a picture its size counts as 0, but the image area still gets a position below,
        // and that position includes the gap.
        const int pw = withImage ? 16 : 0;
        const int gap = 4;
        const int h = hAlign == 0 || hAlign == 2 ? hAlign : 1;
        const int v = vAlign == 0 || vAlign == 2 ? vAlign : 1;
        // Picture, gap and text are placed as one block. A text 50 wide gives (100 - 50 - 16 - 4)
        // / 2 = 15. With no text tw is -1 and the gap still counts: (100 + 1 - 16 - 4) / 2 = 40,
        // where centring the picture alone would give 42.
        const int ix = h == 0 ? 0 : h == 2 ? 100 - tw - pw - gap : (100 - tw - pw - gap) / 2;
        const int iy = v == 0 ? 0 : v == 2 ? 40 - pw : (40 - pw) / 2;
        QCOMPARE(label.propertyRect("image"), QRect(ix, iy, pw, pw));
        QRect text;
        // Beside a picture the text is centred on the picture's height and not on the label's, so
        // vAlign moves both together. Without a picture the text is aligned in the rect by itself
        // and no gap is kept free.
        if (withImage)
            text = QRect(ix + 16 + gap, iy + (16 - th) / 2, tw, th);
        else
            text = QRect(h == 0 ? 0 : h == 2 ? 100 - tw : (100 - tw) / 2, v == 0 ? 0 : v == 2 ? 40 - th : (40 - th) / 2,
                         tw, th);
        QCOMPARE(label.propertyRect("text"), text);
        QCOMPARE(label.propertyRect("font"), QRect());
        // QRect::right() is the last column inside, so 1 is added to get the edge. The preferred
        // width holds the gap twice, once between the parts and once more: a text 50 wide gives 16
        // + 4 + 50 + 4 = 74.
        if (withImage && withText && h == 1) {
            // The example of a 50-wide text box: image at 15, text at 35.
            QCOMPARE(label.propertyRect("text").right() + 1 - label.propertyRect("image").left(), 16 + gap + tw);
            const QRect united = label.propertyRect("image").united(label.propertyRect("text"));
            QCOMPARE(label.preferredSize(), QSize(united.width() + gap, united.height()));
        }
        // Aligned right, the block ends flush with the label's edge, with no margin.
        if (withImage && withText && h == 2)
            QCOMPARE(label.propertyRect("text").right() + 1, 100);
    }

    // Checks what a label answers with neither text nor picture, and then that a text set later is
    // painted in the default colour.
    void labelWithoutContent()
    {
        GxWidgetData d = definition(QStringLiteral("GrLabel"));
        addProperty(d, "rect", "0,0,50,20");
        GxLabel label(&d, nullptr);
        // There is nothing to measure, so the preferred size is the size of the stored rect.
        QCOMPARE(label.preferredSize(), QSize(50, 20));
        QCOMPARE(label.textColor(), QColor(0, 0, 0, 255));
        QCOMPARE(label.imageTextGap(), 4);
        // The position of a name in the list is the stored code: Left is 0, Center 1 and Right 2.
        QCOMPARE(label.editorAttributes().value("hAlign").value("enumNames").toStringList(),
                 QStringList({"Left", "Center", "Right"}));
        QCOMPARE(label.editorAttributes().value("vAlign").value("enumNames").toStringList(),
                 QStringList({"Top", "Middle", "Bottom"}));
        // Text in the default colour is drawn black.
        label.setText(QStringLiteral("MMMM"));
        QImage target(50, 20, QImage::Format_ARGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        label.render(&painter);
        painter.end();
        // One fully black pixel is enough. The exact shape of the letters depends on the font, and
        // the edges of strokes may come out grey.
        bool black = false;
        for (int x = 0; x < 50 && !black; ++x)
            for (int y = 0; y < 20 && !black; ++y)
                black = target.pixelColor(x, y) == QColor(Qt::black);
        QVERIFY(black);
    }

    // Follows the text a label shows when an event is attached: a non-empty format string hides
    // the stored text, an empty one lets it through again, and a rule's text hides it too.
    void labelDisplayedText()
    {
        GxWidgetData d = definition(QStringLiteral("GrLabel"));
        addProperty(d, "text", "stored");
        GxValueEvent ev;
        ev.propName = "text";
        ev.dataSource = {{"compPath", "/a"}};
        ev.processor = {{"value", "ConvertToString"}, {"formatString", "%v C"}};
        d.valueEvents.insert("text", ev);
        GxLabel label(&d, nullptr);
        QCOMPARE(label.text(), QStringLiteral("%v C"));
        ev.processor.insert("formatString", "");
        label.setValueEvent("text", ev);
        QCOMPARE(label.text(), QStringLiteral("stored"));
        // The format string is still empty here. Of the two rules the first gives the text, in the
        // order of the list.
        ev.rules = {{{"text", "first"}}, {{"text", "second"}}};
        label.setValueEvent("text", ev);
        QCOMPARE(label.text(), QStringLiteral("first"));

        // The format string and the text follow each other.
        GxValueEvent sync;
        sync.propName = "text";
        sync.processor = {{"value", "ConvertToString"}};
        // The event goes first, so that text() returns the stored text again and the exchange
        // below is seen without its rules.
        label.deleteEvent("text");
        // The flag sets the direction: true copies the label's text into the event's format
        // string, false copies the format string back into the text.
        label.syncFormatString(sync, true);
        QCOMPARE(sync.processor.value("formatString").toString(), QStringLiteral("stored"));
        sync.processor.insert("formatString", "%v kW");
        label.syncFormatString(sync, false);
        QCOMPARE(label.text(), QStringLiteral("%v kW"));
        GxValueEvent other = sync;
        // On a label a format string is meaningful for "ConvertToString". With another processor
        // the call leaves the text as it was.
        other.processor.insert("value", "PassThrough");
        other.processor.insert("formatString", "x");
        label.syncFormatString(other, false);
        QCOMPARE(label.text(), QStringLiteral("%v kW"));
    }

    // Covers reading a font from its stored text, changing it through the setter, and decoding
    // stored values by property name.
    void labelFont()
    {
        GxWidgetData d = definition(QStringLiteral("GrLabel"));
        addProperty(d, "font", "DejaVu Sans,11,-1,5,50,0,0,0,0,0");
        GxLabel label(&d, nullptr);
        QCOMPARE(label.font().pointSize(), 11);
        Changes changes(&label);
        label.setFont(label.font());
        QVERIFY(changes.list.isEmpty());
        QFont bigger = label.font();
        bigger.setPointSize(20);
        label.setFont(bigger);
        QCOMPARE(changes.list, QStringList({"d:font", "p:font"}));
        QCOMPARE(label.font().pointSize(), 20);
        // The record keeps the 11 point text although font() now answers 20. A second label built
        // from this record gets the old font, which is why labelTextAreaFollowsChanges() hands the
        // font over separately.
        QCOMPARE(label.widgetData()->properties.value("font").toString(),
                 QStringLiteral("DejaVu Sans,11,-1,5,50,0,0,0,0,0"));
        // The property name selects the decoding: a colour, a font or, for a name without a type
        // such as x, the value unchanged. A colour of three numbers comes back opaque.
        QCOMPARE(label.fromStoredValue({{"textColor", "1,2,3"}}, "textColor").value<QColor>(), QColor(1, 2, 3));
        QCOMPARE(label.fromStoredValue({{"font", "Serif,7,-1,5,50,0,0,0,0,0"}}, "font").value<QFont>().pointSize(), 7);
        QCOMPARE(label.fromStoredValue({{"backgroundColor", "1,2,3,4"}}, "backgroundColor").value<QColor>(),
                 QColor(1, 2, 3, 4));
        QCOMPARE(label.fromStoredValue({{"x", 5}}, "x"), QVariant(5));
    }

    // What a paint reads is decoded once and kept: each stored change is seen
    // by the next read, whether the value was decoded before or not.
    void decodedValuesFollowStoredChanges()
    {
        GxWidgetData d = definition(QStringLiteral("GrLabel"));
        addProperty(d, "rect", "1,2,30,40");
        addProperty(d, "locked", "0");
        addProperty(d, "font", "DejaVu Sans,11,-1,5,50,0,0,0,0,0");
        GxLabel label(&d, nullptr);
        // Decoding up front fills what the getters keep. Without it the writes below might come
        // before the first read, and a stale value could not show.
        label.decodeForPaint();
        const auto values = [&label] {
            return QVariantList{label.rect(), label.isLocked(), label.isVisible(), label.imageTextGap(),
                                label.hAlign(), label.vAlign(), label.font().pointSize()};
        };
        // The last entries include defaults that the record does not store: visible is true, the
        // gap is 4 and both alignments are 1.
        QCOMPARE(values(), (QVariantList{QRect(1, 2, 30, 40), false, true, 4, 1, 1, 11}));
        // Texts and typed values are mixed on purpose: either form must replace what was decoded.
        // The negative gap is kept as given and not raised to 0.
        label.setPropertyValue("rect", "5,6,70,80");
        label.setPropertyValue("locked", true);
        label.setPropertyValue("visible", "0");
        label.setPropertyValue("imageTextGap", -3);
        label.setPropertyValue("hAlign", 2);
        label.setPropertyValue("vAlign", 0);
        label.setPropertyValue("font", "DejaVu Sans,17,-1,5,50,0,0,0,0,0");
        QCOMPARE(values(), (QVariantList{QRect(5, 6, 70, 80), true, false, -3, 2, 0, 17}));
        // The image follows its event's first rule, and the stored path without it.
        label.setPropertyValue("image", "/a.png");
        QCOMPARE(label.image(), QStringLiteral("/a.png"));
        GxValueEvent event;
        event.propName = "image";
        event.dataSource = {{"compPath", "/p"}};
        event.rules = {{{"image", "/b.png"}}};
        label.setValueEvent("image", event);
        QCOMPARE(label.image(), QStringLiteral("/b.png"));
        label.deleteEvent("image");
        QCOMPARE(label.image(), QStringLiteral("/a.png"));
        // A second label of the same font text reads the same font.
        GxLabel other(&d, nullptr);
        // d was never touched, so a new label must read 11 points and not the 17 set on the first
        // one, even if decoded fonts are shared between labels.
        QCOMPARE(other.font(), GxLabel(&d, nullptr).font());
        QCOMPARE(other.font().pointSize(), 11);
    }

    // The text area follows the text and the font, however often it was
    // asked for before: each answer is the one a fresh label gives.
    void labelTextAreaFollowsChanges()
    {
        GxWidgetData d = definition(QStringLiteral("GrLabel"));
        addProperty(d, "rect", "0,0,300,60");
        addProperty(d, "text", "ab");
        addProperty(d, "font", "DejaVu Sans,10,-1,5,50,0,0,0,0,0");
        GxLabel label(&d, nullptr);
        // Builds the comparison label from the current record. The font has to be passed on by
        // itself because setFont() does not write it there.
        auto fresh = [&label] {
            GxLabel other(label.widgetData(), nullptr);
            other.setFont(label.font());
            return other.propertyRect("text");
        };
        // Asking before the change, and twice, makes sure that an earlier answer exists which
        // could wrongly be given again.
        const QRect small = label.propertyRect("text");
        QCOMPARE(label.propertyRect("text"), small);
        label.setText(QStringLiteral("abcdef"));
        QVERIFY(label.propertyRect("text").width() > small.width());
        QCOMPARE(label.propertyRect("text"), fresh());
        QFont bigger = label.font();
        bigger.setPointSize(24);
        label.setFont(bigger);
        QVERIFY(label.propertyRect("text").height() > small.height());
        QCOMPARE(label.propertyRect("text"), fresh());
        label.setText(QString());
        // Without a text the area is invalid, not merely a narrow one at the old place.
        QVERIFY(!label.propertyRect("text").isValid());
    }

    // A label's text is drawn pixel for pixel as the painter draws a text
    // centred in the label's text area, at any scale and for any text, the
    // first time and from what was kept for the next paints.
    void labelTextDrawnAsCentredText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("rect");
        QTest::addColumn<qreal>("scale");
        const QString sans = QStringLiteral("DejaVu Sans,10,-1,5,50,0,0,0,0,0");
        const QString serif = QStringLiteral("DejaVu Serif,15,-1,5,75,1,0,0,0,0");
        QTest::newRow("format") << "%.1f" << sans << "3,4,80,30" << 1.0;
        // What looks like markup must appear as written. The reference uses drawText(), which
        // draws plain text, so a label that took "<b>" for a tag would differ.
        QTest::newRow("markup and accents") << QStringLiteral("Gr\u00f6\u00dfe \u00b0C <b>& T > 20") << serif
                                            << "0,0,300,40" << 1.0;
        // The text area is then wider than the label and, being centred, begins left of it. The
        // text is neither cut nor moved to the left edge.
        QTest::newRow("wider than its area") << "A rather long label text" << serif << "10,10,60,20" << 1.0;
        QTest::newRow("odd sizes") << "Pump 1" << sans << "1,1,91,33" << 1.0;
        QTest::newRow("page shown at a third") << "%.1f" << sans << "30,60,90,30" << 1.0 / 3;
        QTest::newRow("zoomed") << "Valve" << serif << "7,5,70,31" << 1.75;
        // Scales where a fraction of a point moves the text a pixel.
        for (const qreal scale : {0.37, 0.8, 1.3, 2.5, 3.1}) {
            QTest::addRow("at %g, serif", scale) << "Setpoint 21.5" << serif << "3,7,150,37" << scale;
            QTest::addRow("at %g, sans", scale) << "%.1f kW" << sans << "11,2,65,29" << scale;
        }
        // drawText() starts a new line at a line break and has its own handling of tabs. Text kept
        // for later paints must be laid out the same way.
        QTest::newRow("line break") << "two\nlines" << sans << "0,0,100,60" << 1.0;
        QTest::newRow("tab") << "a\tb" << sans << "0,0,100,30" << 1.0;
    }
    // Paints the same label by two routes into images of equal size and format. No reference
    // picture is stored, so the result does not depend on the fonts of one machine.
    void labelTextDrawnAsCentredText()
    {
        QFETCH(QString, text);
        QFETCH(QString, font);
        QFETCH(QString, rect);
        QFETCH(qreal, scale);
        GxWidgetData d = definition(QStringLiteral("GrLabel"));
        addProperty(d, "rect", rect);
        addProperty(d, "text", text);
        addProperty(d, "font", font);
        GxLabel label(&d, nullptr);
        const auto paint = [&label, scale](bool reference) {
            QImage image(420, 160, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            // The offset is a fraction of a pixel, so a label that rounds its position differently
            // from drawText() is found.
            painter.translate(2.5, 1.25);
            painter.scale(scale, scale);
            if (reference) {
                painter.setPen(QColor(0, 0, 0));
                painter.setFont(label.font());
                // The area is asked for with this painter, so it is measured for the device and
                // font in use, as it is while painting.
                painter.drawText(label.propertyRect(QStringLiteral("text"), &painter), Qt::AlignCenter, label.text());
            } else {
                label.render(&painter);
            }
            return image;
        };
        const QImage expected = paint(true);
        QImage blank(expected.size(), expected.format());
        blank.fill(Qt::white);
        // Two empty images would be equal too. This makes sure that the reference contains a text
        // before the label is compared with it.
        QVERIFY(expected != blank);
        QCOMPARE(paint(false), expected);
        QCOMPARE(paint(false), expected);
    }

    // The image is drawn where the label's image area says, whatever font
    // the painter had before: the text beside it is measured in the label's
    // font for both.
    void labelImageDrawnInItsArea()
    {
        TestAppDir app;
        const QString png = app.filePath("graphics/assets/i.png");
        QVERIFY(writeImage(png, 16, 16, Qt::red));
        GxWidgetData d = definition(QStringLiteral("GrLabel"));
        addProperty(d, "rect", "0,0,300,40");
        addProperty(d, "image", png);
        addProperty(d, "text", "WWWWWW");
        addProperty(d, "font", "DejaVu Sans,20,-1,5,50,0,0,0,0,0");
        GxLabel label(&d, nullptr);
        // Asked for without a painter, so the area cannot depend on a painter's font.
        const QRect area = label.propertyRect("image");
        QCOMPARE(area.width(), 16);
        QImage target(300, 40, QImage::Format_ARGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        // The small font is a trap. With x = (300 - text width - 16 - 4) / 2, measuring the text
        // at 6 points instead of 20 would make it narrower and put the picture further right.
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 6));
        label.render(&painter);
        painter.end();
        // Looks for the first red column on the row through the picture's middle. If nothing red
        // is painted, left stays -1 and the comparison with the area fails.
        int left = -1;
        for (int x = 0; x < 300 && left < 0; ++x) {
            if (target.pixelColor(x, area.center().y()) == QColor(Qt::red))
                left = x;
        }
        QCOMPARE(left, area.left());
    }

    // ---- web input widgets

    void webWidgets()
    {
        TestAppDir app;
        const QString png = app.filePath("graphics/assets/edit.png");
        QVERIFY(writeImage(png, 60, 20));
        GxWidgetData d = definition(QStringLiteral("GrWebLineEdit"));
        addProperty(d, "image", png, {{"readOnly", "1"}, {"range", "a,b"}});
        // The rect is larger than the 60 by 20 picture. Red at both 0,0 and 119,29 shows that the
        // picture is stretched over the whole rect, where a plain widget would centre it.
        addProperty(d, "rect", "0,0,120,30");
        std::unique_ptr<GxWidget> edit(GxWidget::create(&d, nullptr));
        QImage target(130, 40, QImage::Format_ARGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        edit->render(&painter);
        painter.end();
        QCOMPARE(target.pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(target.pixelColor(119, 29), QColor(Qt::red));
        QCOMPARE(target.pixelColor(120, 30), QColor(Qt::white));
        QVERIFY(!edit->isBindable("image"));
        QVERIFY(edit->isBindable("inputData"));
        QVERIFY(!edit->isBindable("actions"));
        // While readOnly is set the range is dropped, since there is nothing to choose. Once
        // readOnly is "0" the same range comes back as enumNames.
        QCOMPARE(edit->editorAttributes().value("image"), (QHash<QString, QVariant>{{"readOnly", true}}));
        d.propertyAttributes["image"].insert("readOnly", "0");
        std::unique_ptr<GxWidget> writable(GxWidget::create(&d, nullptr));
        QCOMPARE(writable->editorAttributes().value("image").value("enumNames").toStringList(),
                 QStringList({"a", "b"}));
        QCOMPARE(edit->property("validation"), QVariant(0));
        // A line edit's max is an empty text, while the slider declares it again as a number with
        // default 100.
        QCOMPARE(edit->property("max"), QVariant(QString()));

        GxWidgetData s = definition(QStringLiteral("GrWebSliderEdit"));
        std::unique_ptr<GxWidget> slider(GxWidget::create(&s, nullptr));
        QCOMPARE(slider->property("max"), QVariant(100));
        QCOMPARE(slider->property("min"), QVariant(0));
        addProperty(s, "max", "abc");
        std::unique_ptr<GxWidget> bad(GxWidget::create(&s, nullptr));
        // A stored text that is no number reads as 0. The default of 100 is used when nothing is
        // stored, not when the conversion fails.
        QCOMPARE(bad->property("max"), QVariant(0));

        GxWidgetData r = definition(QStringLiteral("GrDateRangeWebLineEdit"));
        std::unique_ptr<GxWidget> range(GxWidget::create(&r, nullptr));
        QCOMPARE(range->property("dateFormat"), QVariant(0));
        GxWidgetData t = definition(QStringLiteral("GrWebDateTimeEdit"));
        std::unique_ptr<GxWidget> dateTime(GxWidget::create(&t, nullptr));
        QCOMPARE(dateTime->propertyNames(false), edit->propertyNames(false));
    }

    // A button (a dynamic web widget with a text) shows its text in its
    // colour over its picture.
    void buttonShowsItsText()
    {
        TestAppDir app;
        GxWidgetData d = definition(QStringLiteral("GrDynamicWebWidgetEdit"), "Button1", QStringLiteral("Button"));
        addProperty(d, "rect", "0,0,80,28", {{"type", "QRect"}});
        addProperty(d, "text", "MMMM", {{"type", "QString"}});
        addProperty(d, "textColor", "0,0,255,255", {{"type", "QColor"}});
        std::unique_ptr<GxWidget> button(GxWidget::create(&d, nullptr));
        // Counts pixels that are clearly blue. The limits let blended edges of letters through,
        // and the test for little red keeps out white, whose blue is just as high.
        auto bluePixels = [&] {
            QImage target(80, 28, QImage::Format_ARGB32);
            target.fill(Qt::white);
            QPainter painter(&target);
            button->render(&painter);
            painter.end();
            int count = 0;
            for (int y = 0; y < target.height(); ++y)
                for (int x = 0; x < target.width(); ++x)
                    count += target.pixelColor(x, y).blue() > 200 && target.pixelColor(x, y).red() < 100;
            return count;
        };
        QVERIFY(bluePixels() > 10);
        // With the text gone no blue may remain, which proves that the blue counted before came
        // from the text and not from the picture under it.
        button->setProperty("text", QString());
        QCOMPARE(bluePixels(), 0);
    }

    // inputData follows the same order as a label's text: a non-empty format string of the event
    // first, then the stored text.
    void webInputText()
    {
        GxWidgetData d = definition(QStringLiteral("GrWebLineEdit"));
        addProperty(d, "inputData", "stored");
        GxValueEvent ev;
        ev.propName = "inputData";
        ev.dataSource = {{"compPath", "/a"}};
        ev.processor = {{"value", "ConvertToString"}, {"formatString", "%v"}};
        d.valueEvents.insert("inputData", ev);
        std::unique_ptr<GxWidget> w(GxWidget::create(&d, nullptr));
        QCOMPARE(w->property("inputData").toString(), QStringLiteral("%v"));
        ev.processor.insert("formatString", QString());
        w->setValueEvent("inputData", ev);
        QCOMPARE(w->property("inputData").toString(), QStringLiteral("stored"));
        GxValueEvent sync;
        sync.propName = "inputData";
        sync.processor = {{"value", "ConvertToString"}, {"formatString", "%v bar"}};
        w->syncFormatString(sync, false);
        QCOMPARE(w->widgetData()->properties.value("inputData").toString(), QStringLiteral("%v bar"));
        // The format string is copied for the widget's own text property. An event for another
        // name must leave inputData alone.
        sync.propName = "other";
        sync.processor.insert("formatString", "zz");
        w->syncFormatString(sync, false);
        QCOMPARE(w->widgetData()->properties.value("inputData").toString(), QStringLiteral("%v bar"));
    }

    // ---- dynamic web widget

    void unpackValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("int") << "42" << "int" << QVariant(42);
        QTest::newRow("int not a number") << "x" << "int" << QVariant(0);
        QTest::newRow("double") << "2.5" << "double" << QVariant(2.5);
        // "OFF", "F", "No" and the empty text read as false. Other text such as "2" is true.
        QTest::newRow("bool OFF") << "OFF" << "bool" << QVariant(false);
        QTest::newRow("bool F") << "F" << "bool" << QVariant(false);
        QTest::newRow("bool No") << "No" << "bool" << QVariant(false);
        QTest::newRow("bool 2") << "2" << "bool" << QVariant(true);
        QTest::newRow("bool empty is false") << "" << "bool" << QVariant(false);
        // An empty text gives opaque black, a valid colour, and three numbers get alpha 255.
        QTest::newRow("colour empty") << "" << "QColor" << QVariant(QColor(0, 0, 0, 255));
        QTest::newRow("colour three") << "1,2,3" << "QColor" << QVariant(QColor(1, 2, 3, 255));
        QTest::newRow("area") << "1,2,3,4" << "QRect" << QVariant(QRect(1, 2, 3, 4));
        QTest::newRow("user type") << "a.png" << "@Image" << QVariant("a.png");
        QTest::newRow("text") << "t" << "QString" << QVariant("t");
        // A type name that Qt does not know leaves the text as it is, so nothing is lost. QSize
        // below is known but has no rule for reading a text, and the result is a default QSize.
        QTest::newRow("unknown type") << "t" << "NoSuchType" << QVariant("t");
        QTest::newRow("known without rule") << "1,2" << "QSize" << QVariant(QSize());
    }
    void unpackValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, type);
        QFETCH(QVariant, expected);
        const QVariant v = GxDynamicWebWidget::unpackValue(value, type);
        // The types are compared first because QVariant can treat values of different number types
        // as equal, so a wrong type could pass the second check.
        QCOMPARE(v.metaType(), expected.metaType());
        QCOMPARE(v, expected);
    }

    // A dynamic web widget turns the stored properties of its definition into live Qt properties
    // and writes later changes back to its record.
    void dynamicProperties()
    {
        GxWidgetData d = definition(QStringLiteral("GrDynamicWebWidgetEdit"));
        addProperty(d, "count", "7", {{"type", "int"}});
        addProperty(d, "title", "T");
        // visible is already a declared property, so the stored "0" goes to it. A dynamic property
        // of the same name would shadow nothing and leave the widget visible.
        addProperty(d, "visible", "0", {{"type", "bool"}});
        addProperty(d, "@pic", "a.png", {{"type", "@Image"}});
        std::unique_ptr<GxWidget> w(GxWidget::create(&d, nullptr));
        QCOMPARE(w->property("count"), QVariant(7));
        QCOMPARE(w->property("title"), QVariant("T"));
        QVERIFY(!w->dynamicPropertyNames().contains("visible"));
        QVERIFY(!w->isVisible());
        // The live value is the int 7 while the record still holds the text "7". It becomes typed
        // with the first real change, as the int 8 below shows.
        QCOMPARE(w->widgetData()->properties.value("count"), QVariant("7")); // construction writes nothing back
        QCOMPARE(w->userPropertyNames(), QStringList({"@pic"}));

        Changes changes(w.get());
        w->setProperty("count", 8);
        QCOMPARE(changes.list, QStringList({"d:count", "p:count"}));
        QCOMPARE(w->widgetData()->properties.value("count"), QVariant(8));
        changes.list.clear();
        w->setProperty("count", 8);
        QVERIFY(changes.list.isEmpty());

        // Format strings go between the text property and the event.
        GxValueEvent ev;
        ev.propName = "title";
        ev.processor = {{"value", "ConvertToString"}};
        w->syncFormatString(ev, true);
        QCOMPARE(ev.processor.value("formatString").toString(), QStringLiteral("T"));
        // With "CompSlotPath" the slot path goes from the event into the text, even though the
        // flag is true, which for "ConvertToString" meant the other direction.
        ev.processor = {{"value", "CompSlotPath"}, {"compSlotPath", "/a.out"}};
        w->syncFormatString(ev, true);
        QCOMPARE(w->property("title").toString(), QStringLiteral("/a.out"));
        QCOMPARE(w->widgetData()->properties.value("title").toString(), QStringLiteral("/a.out"));
        // count is an int property, so a slot path is no value for it and the 8 stays.
        ev.propName = "count";
        ev.processor = {{"value", "CompSlotPath"}, {"compSlotPath", "/b.out"}};
        w->syncFormatString(ev, false);
        QCOMPARE(w->property("count"), QVariant(8));
    }
};

// Supplies main() with the application object that fonts and pixmaps need. The .moc file is
// included below because a class with Q_OBJECT is declared in this .cpp and its meta object code
// needs the full declaration.
QTEST_MAIN(TestGxWidgets)
#include "tst_gx_widgets.moc"
