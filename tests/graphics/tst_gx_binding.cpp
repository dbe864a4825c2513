/*
 * Binds slots of a reference device to the properties of graphics widgets and checks what changes.
 * Most tests set up a GxWidgetData with value events, create a GxWidget on it, bind or set events,
 * and then compare the events, the signals sent and the menu actions derived from the bound
 * components. The static compatibility check is run from a table, and the last test exports the
 * bound types as XML. All tests share one Device, made in initTestCase(), so a test that adds a
 * component must take it out again.
 */
#include "reference_platform.h"
#include "graphics_test_support.h"

#include "gx_doc.h"
#include "gx_lib_db.h"
#include "widgets/gx_widget.h"

#include "component_type.h"
#include "schema.h"
#include "slot.h"

#include <QtTest>

using namespace GxTest;

namespace {

// Leaves a processor key out altogether when its argument is empty or invalid, so a test can tell
// "no type given" from a type. makeEvent("p") has an empty processor; makeEvent("p", "int") holds
// just dataType.
GxValueEvent makeEvent(const QString& propName, const QString& dataType = QString(), const QVariant& rangeLabels = {})
{
    GxValueEvent e;
    e.propName = propName;
    if (!dataType.isEmpty())
        e.processor.insert("dataType", dataType);
    if (rangeLabels.isValid())
        e.processor.insert("rangeLabels", rangeLabels);
    return e;
}

// Prints an action as path.slot:label:show, with show as 1 or 0, for example
// "/Plant/Pump1.start:start:1". The order of the list is kept, so comparisons check it too.
QStringList actionNames(const GxWidget& w)
{
    QStringList list;
    for (const GxMenuAction& a : w.menuActions())
        list << QStringLiteral("%1.%2:%3:%4").arg(a.compPath, a.slotName, a.label).arg(a.show);
    return list;
}

} // namespace

// QTest pairs a slot with the one of the same name plus "_data": the data slot adds rows and the
// test slot runs once per row, reading the columns with QFETCH by name and type. A renamed column
// must be changed in both.
class TestGxBinding : public QObject
{
    Q_OBJECT

private:
    // Lives from initTestCase() to cleanupTestCase(), so changes made to it by one test are seen
    // by the next.
    std::unique_ptr<Device> m_device;

private slots:
    // Checks the slot and path that later tests build on. A failure here makes QTest skip the test
    // functions, which keeps them from using a device that is not ready.
    void initTestCase()
    {
        ZEL_REQUIRE_REFERENCE();
        m_device = std::make_unique<Device>();
        QVERIFY(m_device->schemaBuilt);
        QVERIFY(m_device->slot(Device::Pump1, "mode"));
        QCOMPARE(m_device->component(Device::Pump1)->relativePath(), QStringLiteral("/Plant/Pump1"));
    }
    void cleanupTestCase() { m_device.reset(); }

    // An empty slot name stands for a null slot. The rows cover three cases: no type asked for,
    // plain types, where int also takes float and long, and range slots, where the labels decide
    // as well.
    void isCompatible_data()
    {
        QTest::addColumn<QString>("dataType");
        QTest::addColumn<QVariant>("rangeLabels");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<bool>("compatible");
        QTest::newRow("no type takes all") << "" << QVariant() << "on" << true;
        QTest::newRow("null slot") << "int" << QVariant() << "" << true;
        QTest::newRow("int takes float") << "int" << QVariant() << "temp" << true;
        QTest::newRow("int takes long") << "int" << QVariant() << "total" << true;
        QTest::newRow("int refuses bool") << "int" << QVariant() << "on" << false;
        QTest::newRow("int refuses str") << "int" << QVariant() << "desc" << false;
        QTest::newRow("str takes str") << "str" << QVariant() << "desc" << true;
        // "sel" is a byte slot with the labels a,b,c. When the event names no labels, the types
        // are compared as such: int is refused here and byte accepted in the next row.
        QTest::newRow("range without labels, other type") << "int" << QVariant() << "sel" << false;
        QTest::newRow("range without labels, same type") << "byte" << QVariant() << "sel" << true;
        // Equal labels let an int property take the byte slot, which it may not do without them.
        QTest::newRow("range with its labels") << "int" << QVariant("a,b,c") << "sel" << true;
        // Here the type fits and the labels don't, so different labels outweigh an equal type.
        QTest::newRow("range with other labels") << "byte" << QVariant("a,b") << "sel" << false;
        // Equal labels help only so far: a text property still refuses the range slot.
        QTest::newRow("range labels, text type") << "str" << QVariant("a,b,c") << "sel" << false;
        // "a,b,c," splits into four parts, the last one empty, against the slot's three. Dropping
        // empty parts would make the lists equal and wrongly accept the slot.
        QTest::newRow("labels keep empty parts") << "byte" << QVariant("a,b,c,") << "sel" << false;
    }
    void isCompatible()
    {
        QFETCH(QString, dataType);
        QFETCH(QVariant, rangeLabels);
        QFETCH(QString, slot);
        QFETCH(bool, compatible);
        Slot* s = slot.isEmpty() ? nullptr : m_device->slot(Device::Pump1, slot);
        // Without this, a misspelt slot name in a row would reach the check as a null slot, which
        // is accepted, and the row could pass for the wrong reason.
        QVERIFY(slot.isEmpty() || s);
        QCOMPARE(GxWidget::isCompatible(makeEvent("p", dataType, rangeLabels), s), compatible);
    }

    // Binding fills the data source and the processor; range and boolean
    // slots label the rules, and labels out of range are empty.
    void prepareEvent_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("ruleKey");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("processorKey");
        QTest::addColumn<QString>("processorValue");
        QTest::addColumn<int>("errors");
        // The range starts at 1, so the label index is the value less 1: 1 gives index 0, "a"; 4
        // gives index 3, past the end, hence an empty label and the one error; 3 gives index 2,
        // "c".
        QTest::newRow("range with min") << "mode" << "Symbol" << QList<int>{1, 4, 3} << QStringList{"a", "", "c"}
                                        << "rangeLabels" << "a,b,c" << 1;
        // With no minimum the value is the index itself: 0 is "a", 2 is "c", and -1 is out of
        // range and logs the one error.
        QTest::newRow("range without min") << "sel" << "Symbol" << QList<int>{0, 2, -1}
                                           << QStringList{"a", "c", ""} << "rangeLabels" << "a,b,c" << 1;
        // A boolean slot that allows null has a third label, so 2 is a valid value here.
        QTest::newRow("bool with null") << "on" << "State" << QList<int>{0, 1, 2} << QStringList{"off", "on", "null"}
                                        << "boolLabels" << "off,on,null" << 0;
        // With just two labels, 2 is out of range like -1, which makes two errors. The labels are
        // the plain false and true.
        QTest::newRow("bool without null") << "run" << "State" << QList<int>{1, 2, -1}
                                           << QStringList{"true", "", ""} << "boolLabels" << "false,true" << 2;
    }
    void prepareEvent()
    {
        QFETCH(QString, slot);
        QFETCH(QString, ruleKey);
        QFETCH(QList<int>, values);
        QFETCH(QStringList, labels);
        QFETCH(QString, processorKey);
        QFETCH(QString, processorValue);
        QFETCH(int, errors);
        GxWidgetData d = definition(QString());
        GxWidget w(&d, nullptr);
        GxValueEvent e = makeEvent("p");
        // Set beforehand to show that the call leaves an existing entry alone here;
        // prepareCompSlotPath() covers the case in which it is written.
        e.processor.insert("compSlotPath", "/kept.x");
        // Makes one rule per value, in row order. The label is expected in the same rule under the
        // key with "_label" added, such as Symbol_label.
        for (int v : values)
            e.rules.append({{ruleKey, v}});
        LogCapture log;
        w.prepareEvent(e, m_device->component(Device::Pump1), m_device->slot(Device::Pump1, slot), false);
        // The typeName is the type's qualified name from the device, not something the event
        // brought along.
        QCOMPARE(e.dataSource, (GxVariantHash{{"compPath", "/Plant/Pump1"}, {"slotName", slot},
                                              {"typeName", "gxtest::Pump"}}));
        QCOMPARE(e.processor.value("dataType").toString(), m_device->slot(Device::Pump1, slot)->dataType());
        QCOMPARE(e.processor.value("compSlotPath").toString(), QStringLiteral("/kept.x"));
        QCOMPARE(e.processor.value(processorKey).toString(), processorValue);
        // A rule without a label entry also reads as an empty string, so this list can't tell a
        // missing label from an empty one.
        QStringList got;
        for (const GxVariantHash& r : e.rules)
            got << r.value(ruleKey + "_label").toString();
        QCOMPARE(got, labels);
        QCOMPARE(log.count(Logging::ErrorLevel), errors);
        // The message gives the value after the offset is taken off: the rule's 4 less 1 is logged
        // as 3. It is not about the rule whose value is 3, which is valid.
        if (slot == "mode") {
            QCOMPARE(e.processor.value("rangeOffset"), QVariant(1));
            QCOMPARE(log.count(Logging::ErrorLevel, "invalid Symbol value or offset(value:  3 offset:  1"), 1);
        }
        if (slot == "sel")
            QVERIFY(!e.processor.contains("rangeOffset"));
    }

    void prepareCompSlotPath()
    {
        GxWidgetData d = definition(QString());
        GxWidget w(&d, nullptr);
        GxValueEvent e = makeEvent("p");
        // This processor value asks for the slot's path, built as component path, dot, slot name.
        e.processor.insert("value", "CompSlotPath");
        w.prepareEvent(e, m_device->component(Device::Pump2), m_device->slot(Device::Pump2, "count"), true);
        QCOMPARE(e.processor.value("compSlotPath").toString(), QStringLiteral("/Plant/Pump2.count"));
        GxValueEvent untouched = makeEvent("p");
        // With a null component the event must stay as it was, even though the slot is valid.
        w.prepareEvent(untouched, nullptr, m_device->slot(Device::Pump2, "count"), true);
        QVERIFY(untouched.dataSource.isEmpty() && untouched.processor.isEmpty());
    }

    void bindValueEvent()
    {
        GxWidgetData d = definition(QString());
        // Starts out with a source, so that the signal below has an old path to report.
        GxValueEvent old = makeEvent("text", "float");
        old.dataSource = {{"compPath", "/a/x"}};
        d.valueEvents.insert("text", old);
        d.valueEvents.insert("zorder", makeEvent("zorder", "int"));
        GxWidget w(&d, m_device->data);
        QSignalSpy data(&w, &GxWidget::dataChanged);
        QSignalSpy sources(&w, &GxWidget::eventDataSourceChanged);
        QSignalSpy valueEvents(&w, &GxWidget::valueEventChanged);
        IComponent* pump = m_device->component(Device::Pump2);
        // The widget has no event named "image", and binding does not create one.
        QVERIFY(!w.bindValueEvent("image", pump, m_device->slot(Device::Pump2, "temp"), true));
        // "text" is typed float and "on" is a boolean slot, so the types don't fit. Neither
        // refusal may send a signal.
        QVERIFY(!w.bindValueEvent("text", pump, m_device->slot(Device::Pump2, "on"), true));
        QCOMPARE(data.count() + sources.count(), 0);

        QVERIFY(w.bindValueEvent("text", pump, m_device->slot(Device::Pump2, "temp"), true));
        QVERIFY(w.isBound("text"));
        QVERIFY(!w.isBound("zorder"));
        QCOMPARE(w.valueEvent("text").compPath(), QStringLiteral("/Plant/Pump2"));
        QCOMPARE(sources.count(), 1);
        // The arguments are the property, the old component path and the new one.
        QCOMPARE(sources.at(0), (QList<QVariant>{"text", "/a/x", "/Plant/Pump2"}));
        // Looks for this key among the signals sent, as binding may report other changed data too,
        // such as menu actions.
        QVERIFY(data.contains(QList<QVariant>{"valueEventMap"}));
        // Binding keeps quiet on this signal; setValueEvent() and deleteEvent() do send it, as
        // setAndDeleteEvents() shows.
        QCOMPARE(valueEvents.count(), 0);

        // A component whose type the schema lacks binds nothing.
        auto* unknown = new Component(40, Model2Test::info(Device::GxKit, 9, "Odd", Device::Plant), m_device->data);
        LogCapture log;
        // The slot itself is fine for "zorder", so the refusal must come from the type lookup,
        // which logs the one warning.
        QVERIFY(!w.bindValueEvent("zorder", unknown, m_device->slot(Device::Pump2, "count"), true));
        QCOMPARE(log.count(Logging::WarnLevel, "can not find component type by path: "), 1);
        QVERIFY(!w.isBound("zorder"));
        // isCompatible() accepts a null slot, so binding has to refuse it on its own.
        QVERIFY(!w.bindValueEvent("zorder", pump, nullptr, true));
        // Takes component 40 out of the shared device again, so that later tests find it as
        // initTestCase() left it.
        m_device->data->removeComponents({40});
        Q_UNUSED(unknown)
    }

    // Just one property gets the slot, though both would take it. "text" is inserted first, yet
    // "image", the first by name, is bound.
    void bindAllBindsFirst()
    {
        GxWidgetData d = definition(QString());
        d.valueEvents.insert("text", makeEvent("text"));
        d.valueEvents.insert("image", makeEvent("image"));
        GxWidget w(&d, nullptr);
        w.bindAllValueEvents(m_device->component(Device::Pump1), m_device->slot(Device::Pump1, "count"), true);
        QVERIFY(w.isBound("image"));
        QVERIFY(!w.isBound("text"));
        // "image" no longer takes a bool, so "text" gets it.
        GxValueEvent typed = makeEvent("image", "int");
        // Replaces the whole event, so the earlier binding of "image" is gone as well and
        // isBound() starts from false for both properties.
        w.setValueEvent("image", typed);
        w.bindAllValueEvents(m_device->component(Device::Pump1), m_device->slot(Device::Pump1, "on"), true);
        QVERIFY(w.isBound("text"));
        QVERIFY(!w.isBound("image"));
    }

    // Counts three signals side by side. valueEventChanged goes out for each set or delete under a
    // name, even when nothing differs, while eventDataSourceChanged needs a change of component
    // path.
    void setAndDeleteEvents()
    {
        GxWidgetData d = definition(QString());
        GxWidget w(&d, nullptr);
        QSignalSpy valueEvents(&w, &GxWidget::valueEventChanged);
        QSignalSpy sources(&w, &GxWidget::eventDataSourceChanged);
        QSignalSpy data(&w, &GxWidget::dataChanged);
        GxValueEvent e = makeEvent("text");
        e.dataSource = {{"compPath", "/a"}};
        w.setValueEvent("text", e);
        // Sets the same event again: valueEventChanged and dataChanged count it, the source signal
        // does not, as "/a" stays "/a".
        w.setValueEvent("text", e);
        // An empty name is ignored and adds to none of the counts.
        w.setValueEvent("", e);
        QCOMPARE(valueEvents.count(), 2);
        QCOMPARE(sources.count(), 1);
        QCOMPARE(data.count(), 2);
        // An unknown name gives back an event that carries the name asked for, not an error.
        QCOMPARE(w.valueEvent("none").propName, QStringLiteral("none"));
        // Deleting a missing event still sends valueEventChanged, the third, but no source signal.
        w.deleteEvent("none");
        QCOMPARE(valueEvents.count(), 3);
        QCOMPARE(sources.count(), 1);
        w.deleteEvent("text");
        QCOMPARE(sources.count(), 2);
        QCOMPARE(sources.at(1), (QList<QVariant>{"text", "/a", ""}));
        GxValueEvent noPath = makeEvent("x");
        // A source without compPath counts as no path, so setting and deleting this event moves
        // nothing and the count stays at 2.
        noPath.dataSource = {{"slotName", "out"}};
        w.setValueEvent("x", noPath);
        w.deleteEvent("x");
        QCOMPARE(sources.count(), 2);
        QMap<QString, GxValueEvent> map{{"a", e}};
        // Returns the number of entries removed, 1 and then 0 for the same key.
        QCOMPARE(GxWidget::removeEvent(map, "a"), 1);
        QCOMPARE(GxWidget::removeEvent(map, "a"), 0);
    }

    // The menu actions follow the bound components, keeping what the
    // designer set for components that stay or move within one type.
    void menuActions()
    {
        GxWidgetData d = definition(QString());
        for (const char* p : {"a", "b", "c"})
            d.valueEvents.insert(p, makeEvent(p));
        GxWidget w(&d, m_device->data);
        QSignalSpy changes(&w, &GxWidget::menuActionChanged);
        IComponent* pump1 = m_device->component(Device::Pump1);
        QVERIFY(w.bindValueEvent("a", pump1, m_device->slot(Device::Pump1, "count"), true));
        // The pump type has a third action, attach, listed in compTypeInfos(), but it gets no menu
        // entry.
        QCOMPARE(actionNames(w),
                 QStringList({"/Plant/Pump1.start:start:1", "/Plant/Pump1.setCount:setCount:1"}));
        QCOMPARE(w.menuActions().first().typeName, QStringLiteral("gxtest::Pump"));
        QCOMPARE(changes.count(), 1);
        QVERIFY(w.bindValueEvent("b", pump1, m_device->slot(Device::Pump1, "temp"), true));
        // A second property on the same pump adds no duplicates: entries are per component, not
        // per binding.
        QCOMPARE(w.menuActions().size(), 2);
        QCOMPARE(changes.count(), 1); // an equal list is no change

        QList<GxMenuAction> edited = w.menuActions();
        // Changes one field in each entry, so the move below shows that both label and visibility
        // are carried over.
        edited[0].label = "Run";
        edited[1].show = false;
        w.setMenuActions(edited);
        QCOMPARE(changes.count(), 2);
        // Both properties move to Pump2: the entries move along.
        QVERIFY(w.bindValueEvent("a", m_device->component(Device::Pump2), m_device->slot(Device::Pump2, "count"), true));
        QVERIFY(w.bindValueEvent("b", m_device->component(Device::Pump2), m_device->slot(Device::Pump2, "temp"), true));
        QCOMPARE(actionNames(w), QStringList({"/Plant/Pump2.start:Run:1", "/Plant/Pump2.setCount:setCount:0"}));

        // With two other pumps bound, a third gets fresh entries.
        QVERIFY(w.bindValueEvent("b", pump1, m_device->slot(Device::Pump1, "temp"), true));
        QVERIFY(w.bindValueEvent("c", m_device->component(Device::Pump3), m_device->slot(Device::Pump3, "temp"), true));
        // Each pump has two entries, so the first four belong to Pump1 and Pump2 and Pump3's begin
        // at index 4. Their plain labels show that nothing is copied from the edited ones.
        QCOMPARE(actionNames(w).mid(4), QStringList({"/Plant/Pump3.start:start:1", "/Plant/Pump3.setCount:setCount:1"}));

        for (const char* p : {"a", "b", "c"})
            w.deleteEvent(p);
        QVERIFY(w.menuActions().isEmpty());
        // The list is already empty, so another delete must not announce a change.
        const int count = changes.count();
        w.deleteEvent("a");
        QCOMPARE(changes.count(), count);
        QCOMPARE(w.actionsToolTip(), QStringLiteral("<b>No action available</b>"));
    }

    void menuActionsWithoutDevice()
    {
        GxWidgetData d = definition(QString());
        d.valueEvents.insert("a", makeEvent("a"));
        d.menuActions = {{true, "/old", "go", "go", "k::T"}};
        auto* context = new QObject;
        GxWidget w(&d, context);
        // The context must be alive when the widget is made and gone before the bind, so the
        // widget has to notice that it was destroyed and not use the old pointer.
        delete context;
        QVERIFY(w.bindValueEvent("a", m_device->component(Device::Pump1), m_device->slot(Device::Pump1, "count"), true));
        QCOMPARE(w.menuActions().size(), 1);
        // Binding still succeeds, but with no device to look actions up in, the stored list stays
        // as it was instead of being emptied or rebuilt.
        QCOMPARE(w.menuActions().first().compPath, QStringLiteral("/old"));
    }

    // The second label holds both markup and text markers. The markup must come out escaped, and
    // %2 and %3 must stay as text, which would fail if the label were put into a string that is
    // then filled by further arg() calls.
    void actionsToolTip()
    {
        GxWidgetData d = definition(QString());
        d.menuActions = {{true, "/pump", "start", "Start", "k::T"},
                         {false, "/pump", "stop", "Stop <b>%2 %3</b>", "k::T"}};
        GxWidget w(&d, nullptr);
        QCOMPARE(w.actionsToolTip(), QStringLiteral("<span><i>Actions:</i></span><ul>"
                                                    "<li><b>Start</b> (/pump visible)</li>"
                                                    "<li>Stop &lt;b&gt;%2 %3&lt;/b&gt; (/pump hidden)</li></ul>"));
    }

    // The type information of bound types that a page carries for the
    // controller's web application.
    void compTypeInfos()
    {
        GxWidgetData d = definition(QString());
        GxValueEvent a = makeEvent("a");
        a.dataSource = {{"typeName", "gxtest::Pump"}};
        GxValueEvent b = makeEvent("b");
        b.dataSource = {{"typeName", "no::Such"}};
        GxValueEvent c = makeEvent("c");
        c.dataSource = {{"typeName", "gxtest::Pump"}};
        // Two events share a type and one names a type the schema lacks, so the export should hold
        // one compTypeInfo and log one warning.
        d.valueEvents = {{"a", a}, {"b", b}, {"c", c}};
        GxWidget w(&d, nullptr);
        QDomDocument doc;
        LogCapture log;
        const QDomElement infos = GxDoc::buildCompTypeInfos(doc, {&w}, m_device->data->schema());
        QCOMPARE(log.count(Logging::WarnLevel, "can not find component type from typeName: "), 1);
        const QList<QDomElement> list = gxDescendants(infos, "compTypeInfo");
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().attribute("typeName"), QStringLiteral("gxtest::Pump"));
        QHash<QString, QDomElement> props;
        // Searches below "properties" only, so entries under "actions" don't get mixed in.
        for (const QDomElement& p : gxDescendants(list.first().firstChildElement("properties"), "property"))
            props.insert(p.attribute("name"), p);
        QCOMPARE(props.size(), 8);
        QVERIFY(!props.contains("meta") && !props.contains("secret"));
        QCOMPARE(props.value("on").attribute("trueText"), QStringLiteral("on"));
        QCOMPARE(props.value("on").attribute("nullText"), QStringLiteral("null"));
        QCOMPARE(props.value("on").attribute("isAllowNull"), QStringLiteral("1"));
        QCOMPARE(props.value("run").attribute("isAllowNull"), QStringLiteral("0"));
        QCOMPARE(props.value("desc").attribute("type"), QStringLiteral("str"));
        QCOMPARE(props.value("mode").attribute("rangeLabels"), QStringLiteral("a,b,c"));
        QCOMPARE(props.value("mode").attribute("max"), QStringLiteral("3"));
        // The smallest value is 1 and there are three labels, so values run from 1 to 3, in line
        // with the offset of 1 that prepareEvent() checks.
        QCOMPARE(props.value("mode").attribute("minLabel"), QStringLiteral("1"));
        QCOMPARE(props.value("temp").attribute("unitLabel"), QStringLiteral("C"));
        // A slot with no maximum has no attribute at all, not an empty one.
        QVERIFY(!props.value("count").hasAttribute("max"));
        QCOMPARE(props.value("count").attribute("readOnly"), QStringLiteral("0"));
        QVERIFY(props.value("count").hasAttribute("precision"));
        QStringList actions;
        for (const QDomElement& e : gxDescendants(list.first().firstChildElement("actions"), "action"))
            actions << e.attribute("name") + "=" + e.attribute("isParameterRequired");
        // The order is checked too, and attach is included here along with the flag that it needs
        // a parameter.
        QCOMPARE(actions, QStringList({"start=0", "attach=1", "setCount=1"}));
    }
};

QTEST_MAIN(TestGxBinding)
#include "tst_gx_binding.moc"
