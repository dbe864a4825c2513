// The wire sheet's pieces on an offline device data: property entries per
// facet and type and how edits become commands, the object property visitor,
// block and slot-row geometry, the scene's sync with the model, the kit
// palette, the link sheet and the multi-line string editor.

#include "arg_warnings.h"
#include "offline_sheet_support.h"
#include "found_test_support.h"
#include "wiresheet_test_support.h"
#include "sheet_checks.h"

#include "component_item.h"
#include "composite_component.h"
#include "composite_undo_commands.h"
#include "component_property_value_visitor.h"
#include "component_type.h"
#include "kit.h"
#include "kitbox.h"
#include "link.h"
#include "link_item.h"
#include "multi_line_str_editor.h"
#include "property.h"
#include "property_visitor.h"
#include "schema.h"
#include "slot.h"
#include "slot_item.h"
#include "smart_comp_slot_dialog.h"
#include "tree_property_browser.h"
#include "undo_commands.h"
#include "value.h"
#include "variant_editor_factory.h"
#include "variant_property_manager.h"
#include "wiresheet_view_data.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QGraphicsView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTextEdit>
#include <QUndoStack>
#include <QVBoxLayout>
#include "palette_drag.h"

#include <memory>

#include <QtTest>

using namespace OfflineSheet;
using namespace WireSheet;

namespace {
// A proxy whose device data is the offline one; it sends nothing.
class OfflineProxy : public SedonaProxy
{
public:
    explicit OfflineProxy(ISedonaData* data)
        : SedonaProxy(QHostAddress::LocalHost, 1, QStringLiteral("offline"))
        , m_data(data)
    {
    }
    ISedonaData* getData() override { return m_data; }

private:
    ISedonaData* m_data;
};

// Presses a button of the next modal dialog.
void answerNextDialog(QDialogButtonBox::StandardButton button, QString* text = nullptr)
{
    QTimer::singleShot(0, [button, text] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            answerNextDialog(button, text);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (text)
                *text = box->text();
            box->button(QMessageBox::StandardButton(int(button)))->click();
            return;
        }
        if (auto* buttons = modal->findChild<QDialogButtonBox*>())
            buttons->button(button)->click();
    });
}
} // namespace

// The application's sheet with two adders ("a", id 2, and "b", id 3) shown
// in a graphics view, for drags sent to the view as the window system would.
// Collects the regions the widget is painted in.
class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget* widget, QRegion* painted)
        : m_painted(painted)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            *m_painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QRegion* m_painted;
};

struct AdderSheet
{
    explicit AdderSheet(Device* device)
        : proxy(device->data)
        , scene(device->data->component(0), &proxy, &stack)
    {
        a = device->add(2, MathKit, 0, QStringLiteral("a"), 0);
        b = device->add(3, MathKit, 0, QStringLiteral("b"), 0);
        a->setPosition(2, 30);
        b->setPosition(20, 30);
        scene.setSceneRect(0, 0, 4080, 4080);
        scene.renderComponents(false);
        view.setScene(&scene);
        view.resize(1000, 800);
        view.show();
        view.centerOn(scene.componentItem(3));
    }
    // Where a drop onto the left half of b's row of the slot lands, in
    // viewport coordinates.
    QPoint inputOfB(int slotId) const
    {
        const QRectF r = scene.componentItem(3)->slotItem(slotId)->sceneBoundingRect();
        return view.mapFromScene(QPointF(r.left() + r.width() / 4, r.center().y()));
    }
    void drag(QMimeData* mime, QPoint at, Qt::DropActions actions)
    {
        QDragEnterEvent enter(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &enter);
        QDragMoveEvent move(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
        QDropEvent drop(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &drop);
    }

    OfflineProxy proxy;
    QUndoStack stack;
    WireSheetScene scene;
    QGraphicsView view;
    Component* a = nullptr;
    Component* b = nullptr;
};

class TestWireSheetItems : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<Device> m_device;
    Component* m_facets = nullptr;

    // The application's sheet with `count` adders (ids 10 on, ten to a row of
    // cells) linked in a chain, out (slot 1) to in1 (slot 2).
    QList<Component*> addChain(int count)
    {
        Component* app = static_cast<Component*>(m_device->data->component(0));
        QList<quint16> kids{1};
        QList<Component*> adders;
        for (int i = 0; i < count; ++i) {
            kids << quint16(10 + i);
            Component* c = m_device->add(quint16(10 + i), MathKit, 0, QStringLiteral("a%1").arg(i), 0);
            c->setPosition(2 + (i % 10) * 10, 2 + (i / 10) * 6);
            adders << c;
        }
        app->updateTreeInfo(Model2Test::info(SysKit, 10, QStringLiteral("app"), NoParentId, kids));
        for (int i = 1; i < count; ++i)
            adders[i]->updateLinks({new Link(quint16(10 + i - 1), 1, quint16(10 + i), 2)});
        return adders;
    }

    // A folder "f" (2) in the application whose one child is still to come.
    Component* addFolder(quint16 childId)
    {
        Component* folder = m_device->add(2, SysKit, 1, QStringLiteral("f"), 0);
        folder->updateTreeInfo(Model2Test::info(SysKit, 1, QStringLiteral("f"), 0, {childId}));
        return folder;
    }

    VariantProperty* entryOf(ComponentPropertyValueVisitor& v, VariantPropertyManager& m, quint8 slot)
    {
        return m.variantProperty(v.propertyForKey((quint64(m_facets->id()) << 32) | slot));
    }

private slots:
    void init()
    {
        m_app = std::make_unique<TestAppDir>();
        WiresheetViewData::instance()->reload();
        m_device = std::make_unique<Device>();
        QVERIFY(m_device->schemaBuilt);
        m_device->add(0, SysKit, 10, QStringLiteral("app"), NoParentId)->updateTreeInfo(
            Model2Test::info(SysKit, 10, QStringLiteral("app"), NoParentId, {1, 2, 3}));
        m_facets = m_device->add(1, TestKit, 0, QStringLiteral("fac1"), 0);
    }
    void cleanup()
    {
        m_device.reset();
        m_app.reset();
        WiresheetViewData::instance()->reload();
    }

    // ---- property entries

    void entriesPerFacet()
    {
        VariantPropertyManager manager;
        TreePropertyBrowser browser;
        ComponentPropertyValueVisitor visitor(&browser, &manager, m_device->data);
        m_facets->value(1)->setVariant(7);
        m_facets->lookupValue(QStringLiteral("pass"))->setVariant(QStringLiteral("abc"));
        m_facets->lookupValue(QStringLiteral("roText"))->setVariant(QStringLiteral("two  words "));
        Property* group = visitor.createComponentProperties(m_facets);
        QCOMPARE(group->propertyName(), QStringLiteral("wstest::Facets[fac1]"));
        QCOMPARE(group->subProperties().first()->propertyName(), QStringLiteral("Name"));
        QStringList names;
        for (Property* p : group->subProperties())
            names << p->propertyName();
        // Hidden slots and "meta" get no entry.
        QVERIFY(!names.contains(QStringLiteral("secret")));
        QVERIFY(!names.contains(QStringLiteral("meta")));

        // Range with a "min" of 5 holding 7: the third item.
        VariantProperty* level = entryOf(visitor, manager, 1);
        QCOMPARE(level->propertyType(), VariantPropertyManager::enumTypeId());
        QCOMPARE(level->attributeValue(QStringLiteral("enumNames")).toStringList(),
                 (QStringList{QStringLiteral("lo"), QStringLiteral("mid"), QStringLiteral("hi")}));
        QCOMPARE(level->value().toInt(), 2);
        // A read-only ranged slot: plain read-only text.
        VariantProperty* roLevel = entryOf(visitor, manager, 2);
        QCOMPARE(roLevel->propertyType(), int(QMetaType::QString));
        QVERIFY(roLevel->attributeValue(QStringLiteral("readOnly")).toBool());
        // Byte and short entries are kept to their unsigned ranges.
        VariantProperty* b8 = entryOf(visitor, manager, 3);
        QCOMPARE(b8->attributeValue(QStringLiteral("minimum")).toString(), QStringLiteral("0"));
        QCOMPARE(b8->attributeValue(QStringLiteral("maximum")).toString(), QStringLiteral("255"));
        QCOMPARE(b8->attributeValue(QStringLiteral("numberType")).toInt(), 130);
        VariantProperty* s16 = entryOf(visitor, manager, 4);
        QCOMPARE(s16->attributeValue(QStringLiteral("maximum")).toString(), QStringLiteral("65535"));
        // Password text: echo mode 2, and the pattern allows max - 1 characters.
        VariantProperty* pass = entryOf(visitor, manager, 5);
        QCOMPARE(pass->attributeValue(QStringLiteral("echoMode")).toInt(), 2);
        QVERIFY(!pass->valueText().contains(QStringLiteral("abc")));
        const QRegularExpression passRe = pass->attributeValue(QStringLiteral("regExp")).toRegularExpression();
        QVERIFY(passRe.match(QString(15, QLatin1Char('x'))).hasMatch());
        QVERIFY(!passRe.match(QString(16, QLatin1Char('x'))).hasMatch());
        // Multi-line text is a label entry.
        QCOMPARE(entryOf(visitor, manager, 6)->propertyType(), VariantPropertyManager::labelInfoTypeId());
        // max 8 without min: 0 to 7 printable characters, nothing else.
        const QRegularExpression labelRe =
            entryOf(visitor, manager, 7)->attributeValue(QStringLiteral("regExp")).toRegularExpression();
        QVERIFY(labelRe.match(QString()).hasMatch());
        QVERIFY(labelRe.match(QStringLiteral("a[b]\\~ ")).hasMatch());
        QVERIFY(!labelRe.match(QStringLiteral("abcdefgh")).hasMatch());
        QVERIFY(!labelRe.match(QStringLiteral("caf\u00e9")).hasMatch());
        // Float with unit, bounds, description; no pattern only when null is allowed.
        VariantProperty* temp = entryOf(visitor, manager, 8);
        QCOMPARE(temp->attributeValue(QStringLiteral("displayFormat")).toString(), QStringLiteral("%1 degF [0,100]"));
        QCOMPARE(temp->toolTip(), QStringLiteral("room temperature"));
        QCOMPARE(temp->attributeValue(QStringLiteral("numberType")).toInt(), 135);
        QVERIFY(temp->attributeValue(QStringLiteral("regExp")).isValid());
        QVERIFY(!entryOf(visitor, manager, 9)->attributeValue(QStringLiteral("regExp")).isValid());
        // Bools: two choices, a third for null when allowed.
        QCOMPARE(entryOf(visitor, manager, 10)->attributeValue(QStringLiteral("enumNames")).toStringList().size(), 2);
        QCOMPARE(entryOf(visitor, manager, 14)->attributeValue(QStringLiteral("enumNames")).toStringList().size(), 3);
        // A plain buffer: hexadecimal number text shown as 0x...
        VariantProperty* raw = entryOf(visitor, manager, 12);
        QCOMPARE(raw->attributeValue(QStringLiteral("numberType")).toInt(), 256);
        QCOMPARE(raw->attributeValue(QStringLiteral("displayFormat")).toString(), QStringLiteral("0x%1 [,4]"));
        // A read-only single-line text shows simplified white space.
        QCOMPARE(entryOf(visitor, manager, 13)->value().toString(), QStringLiteral("two words"));

        // Removing the component removes its group and its keys.
        browser.addProperty(group);
        QCOMPARE(visitor.componentIds(), QSet<quint16>{1});
        visitor.removeComponentProperties(1);
        QVERIFY(browser.properties().isEmpty());
        QVERIFY(visitor.componentIds().isEmpty());
    }

    void editsBecomeCommands_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QVariant>("written"); // invalid: nothing pushed
        QTest::newRow("range index") << 1 << QVariant(2) << QVariant(2);
        QTest::newRow("buffer hex") << 12 << QVariant(QStringLiteral("0a1b")) << QVariant(QStringLiteral("0x0a1b"));
        QTest::newRow("float") << 8 << QVariant(QStringLiteral("12.5")) << QVariant(QStringLiteral("12.5"));
        QTest::newRow("float null") << 9 << QVariant(QStringLiteral("null")) << QVariant(QStringLiteral("null"));
        QTest::newRow("float not a number") << 9 << QVariant(QStringLiteral("abc")) << QVariant();
        QTest::newRow("byte in range") << 3 << QVariant(QStringLiteral("255")) << QVariant(QStringLiteral("255"));
        QTest::newRow("byte too big") << 3 << QVariant(QStringLiteral("256")) << QVariant();
        QTest::newRow("short negative") << 4 << QVariant(QStringLiteral("-1")) << QVariant();
    }
    void editsBecomeCommands()
    {
        QFETCH(int, slot);
        QFETCH(QVariant, input);
        QFETCH(QVariant, written);
        VariantPropertyManager manager;
        TreePropertyBrowser browser;
        ComponentPropertyValueVisitor visitor(&browser, &manager, m_device->data);
        QUndoStack stack;
        connect(&manager, &VariantPropertyManager::valueChanged, &visitor,
                [&](Property* p, const QVariant& v) { visitor.applyValue(p, v, &stack); });
        browser.addProperty(visitor.createComponentProperties(m_facets));
        VariantProperty* entry = entryOf(visitor, manager, quint8(slot));
        QVERIFY(entry);
        const QVariant before = entry->value();
        // Not the current entry: nothing is applied.
        entry->setValue(input);
        QCOMPARE(stack.count(), 0);
        entry->setValue(before);
        browser.setCurrentItem(browser.items(entry).first());
        entry->setValue(input);
        if (!written.isValid()) {
            QCOMPARE(stack.count(), 0);
            QCOMPARE(entry->value(), before);
            return;
        }
        QCOMPARE(stack.count(), 1);
        auto* cmd = static_cast<const EditPropertyCommand*>(stack.command(0));
        QCOMPARE(cmd->slotId(), quint8(slot));
        QCOMPARE(cmd->newValue().toString(), written.toString());
        // A refresh of the entry never becomes a write.
        visitor.onComponentPropertyUpdated(m_facets);
        QCOMPARE(stack.count(), 1);
    }

    void renames()
    {
        m_device->add(2, TestKit, 1, QStringLiteral("other"), 0);
        VariantPropertyManager manager;
        TreePropertyBrowser browser;
        ComponentPropertyValueVisitor visitor(&browser, &manager, m_device->data);
        QUndoStack stack;
        connect(&manager, &VariantPropertyManager::valueChanged, &visitor,
                [&](Property* p, const QVariant& v) { visitor.applyValue(p, v, &stack); });
        connect(m_facets, &IComponent::componentNameUpdateCancelled, &visitor,
                &ComponentPropertyValueVisitor::onComponentNameUpdateCancelled);
        browser.addProperty(visitor.createComponentProperties(m_facets));
        VariantProperty* name = manager.variantProperty(visitor.propertyForKey(ComponentPropertyValueVisitor::nameKey(1)));
        // The device's name length picks the pattern: 7 characters here.
        QCOMPARE(name->attributeValue(QStringLiteral("regExp")).toRegularExpression().pattern(),
                 QStringLiteral("^[a-zA-Z][a-zA-Z0-9_]{0,6}$"));
        browser.setCurrentItem(browser.items(name).first());
        // A sibling's name: refused, the row shows the current name again.
        name->setValue(QStringLiteral("other"));
        QCOMPARE(stack.count(), 0);
        QCOMPARE(name->value().toString(), QStringLiteral("fac1"));
        name->setValue(QStringLiteral("fresh"));
        name->setValue(QStringLiteral("fresh2"));
        QCOMPARE(stack.count(), 1);
        auto* cmd = static_cast<const EditNamePropertyCommand*>(stack.command(0));
        QCOMPARE(cmd->oldValue().toString(), QStringLiteral("fac1"));
        QCOMPARE(cmd->newValue().toString(), QStringLiteral("fresh2"));
        // Once the controller renamed it, the group's header names it anew.
        Property* group = name->parentProperties().value(0);
        QVERIFY(group);
        QCOMPARE(group->propertyName(), m_facets->typeAndName());
        m_facets->updateTreeInfo(Model2Test::info(TestKit, 0, QStringLiteral("fresh2"), 0));
        visitor.onComponentTreeUpdated(m_facets);
        QCOMPARE(group->propertyName(), m_facets->typeAndName());
        QVERIFY(group->propertyName().contains(QStringLiteral("fresh2")));
    }

    void editCommandOldValueUsesRangeOffset()
    {
        m_facets->value(1)->setVariant(7);
        EditPropertyCommand cmd(1, 1, 0, m_device->data);
        QCOMPARE(cmd.oldValue().toInt(), 2);
        QCOMPARE(cmd.id(), 1);
        EditPropertyCommand other(1, 3, 5, m_device->data);
        QVERIFY(!cmd.mergeWith(&other));
        EditPropertyCommand same(1, 1, 1, m_device->data);
        QVERIFY(cmd.mergeWith(&same));
        QCOMPARE(cmd.newValue().toInt(), 1);
    }

    // ---- object property visitor

    void objectPropertyVisitor()
    {
        VariantPropertyManager manager;
        TreePropertyBrowser browser;
        PropertyVisitor visitor(&browser, &manager);
        QObject obj;
        obj.setObjectName(QStringLiteral("widget1"));
        obj.setProperty("zeta", 3);
        obj.setProperty("alpha", QStringLiteral("text"));
        obj.setProperty("image", QStringLiteral("a.png"));
        Property* group = visitor.createProperties(&obj);
        QCOMPARE(group->propertyName(), QStringLiteral("widget1"));
        QStringList names;
        for (Property* p : group->subProperties())
            names << p->propertyName();
        QCOMPARE(names, (QStringList{QStringLiteral("alpha"), QStringLiteral("image"), QStringLiteral("zeta")}));
        QCOMPARE(manager.propertyType(visitor.findProperty(&obj, QStringLiteral("image"))),
                 VariantPropertyManager::imageFileDataTypeId());
        // A name the object lacks: no entry.
        Property* partial = visitor.createProperties(&obj, {QStringLiteral("missing"), QStringLiteral("zeta")},
                                                     {{QStringLiteral("zeta"), {{QStringLiteral("_toolTip"), QStringLiteral("tip")}}}});
        QCOMPARE(partial->subProperties().size(), 1);
        QCOMPARE(partial->subProperties().first()->toolTip(), QStringLiteral("tip"));
        // Edits write the object; changes of the object refresh the entry.
        Property* zeta = visitor.findProperty(&obj, QStringLiteral("zeta"));
        visitor.onValueChanged(zeta, 9);
        QCOMPARE(obj.property("zeta").toInt(), 9);
        obj.setProperty("zeta", 11);
        visitor.onPropertyChanged(&obj, QStringLiteral("zeta"));
        QCOMPARE(manager.value(zeta).toInt(), 11);
        // A per-object type is dropped with any entry of that object.
        visitor.insertPropertyType(&obj, QStringLiteral("alpha"), VariantPropertyManager::labelInfoTypeId());
        visitor.onPropertyDestroyed(visitor.findProperty(&obj, QStringLiteral("alpha")));
        Property* again = visitor.createProperties(&obj, {QStringLiteral("alpha")}, {});
        QCOMPARE(manager.propertyType(again->subProperties().first()), int(QMetaType::QString));
        QVERIFY(visitor.getDataObjects().contains(&obj));
    }

    // ---- blocks and rows

    void blockGeometry()
    {
        Component* adder = m_device->add(2, MathKit, 0, QStringLiteral("add1"), 0);
        adder->setPosition(255, 2);
        QSettings().setValue(QStringLiteral("UI/Wiresheet/sceneLengthInGrid"), 200);
        WiresheetViewData::instance()->reload();
        QGraphicsScene scene;
        auto* block = new ComponentItem(adder);
        scene.addItem(block);
        QCOMPARE(block->type(), QGraphicsItem::UserType + 1);
        QCOMPARE(block->visibleSlotItems().size(), 3);
        QCOMPARE(block->boundingRect(), QRectF(0, 0, 129, 97));
        // Cell x 255 on a sheet of 200 cells: the last cell.
        QCOMPARE(block->pos(), QPointF(3184, 32));
        block->expand();
        QCOMPARE(block->boundingRect().height(), 16.0 * (block->slotItems().size() + 3) + 1);
        block->collapse();
        QCOMPARE(block->boundingRect().height(), 97.0);
        QCOMPARE(block->hitTest(QPointF(10, 10)), int(ComponentItem::Header));
        QCOMPARE(block->hitTest(QPointF(10, 90)), int(ComponentItem::Bottom));
        QCOMPARE(block->hitTest(QPointF(10, 40)), int(ComponentItem::Slots));
        QCOMPARE(block->hitTest(QPointF(200, 40)), int(ComponentItem::Outside));
        // A grid change lays the block out anew.
        WiresheetViewData::instance()->setGridUnitValue(10);
        block->refresh();
        QCOMPARE(block->boundingRect(), QRectF(0, 0, 81, 61));
    }

    // A block's title shows the whole name where the header has room; a long
    // name or type is elided inside the header and the tool tip carries both.
    void blockTitleFitsItsHeader()
    {
        Component* shortOne = m_device->add(2, MathKit, 0, QStringLiteral("add1"), 0);
        Component* longOne = m_device->add(3, MathKit, 0, QStringLiteral("supplyAirTemperatureSetpointOffset"), 0);
        QGraphicsScene scene;
        auto* fits = new ComponentItem(shortOne);
        auto* cut = new ComponentItem(longOne);
        scene.addItem(fits);
        scene.addItem(cut);
        const QString type = shortOne->componentType()->qualifiedName();
        QCOMPARE(fits->titleLines(), QStringList({QStringLiteral("add1"), type}));
        QCOMPARE(fits->toolTip(), QString());

        const QStringList lines = cut->titleLines();
        QVERIFY2(lines.at(0).endsWith(QChar(0x2026)), qPrintable(lines.at(0)));
        QVERIFY(QStringLiteral("supplyAirTemperatureSetpointOffset").startsWith(lines.at(0).chopped(1)));
        QFont font;
        font.setPixelSize(WiresheetViewData::instance()->fontSize());
        const int g = WiresheetViewData::instance()->gridUnitValue();
        QVERIFY(QFontMetrics(font).horizontalAdvance(lines.at(0))
                <= WiresheetViewData::instance()->itemWidth() - 22 - g / 2);
        QCOMPARE(cut->toolTip(), QStringLiteral("supplyAirTemperatureSetpointOffset [%1 3]").arg(type));
    }

    // The tool tip of an elided title carries the name as it is.
    void elidedTitleToolTipKeepsTheName_data()
    {
        QTest::addColumn<QString>("name");
        const QString longName = QStringLiteral("supplyAirTemperatureSetpointOffset");
        QTest::newRow("%1") << "%1" + longName;
        QTest::newRow("%2 and %1") << longName + "%2%1";
        QTest::newRow("% and a non-ASCII digit") << longName + "%" + QChar(0x00b3);
    }
    void elidedTitleToolTipKeepsTheName()
    {
        QFETCH(QString, name);
        failOnArgWarnings();
        Component* component = m_device->add(3, MathKit, 0, name, 0);
        QGraphicsScene scene;
        auto* item = new ComponentItem(component);
        scene.addItem(item);
        QVERIFY(item->titleLines().at(0).endsWith(QChar(0x2026)));
        QCOMPARE(item->toolTip(), name + " [" + component->componentType()->qualifiedName() + " 3]");
    }

    void flashTime_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("ms");
        QTest::newRow("absent") << QVariant() << 2000;
        QTest::newRow("5") << QVariant(5) << 2000;
        QTest::newRow("10") << QVariant(10) << 10;
        QTest::newRow("600000") << QVariant(600000) << 600000;
        QTest::newRow("600001") << QVariant(600001) << 2000;
        QTest::newRow("text") << QVariant(QStringLiteral("soon")) << 2000;
    }
    void flashTime()
    {
        QFETCH(QVariant, setting);
        if (setting.isValid())
            QSettings().setValue(QStringLiteral("UI/Wiresheet/flashTimeInMS"), setting);
        QTEST(ComponentItem::flashTime(), "ms");
    }

    void passwordRowIsMasked()
    {
        Component* tagged = m_facets;
        tagged->lookupValue(QStringLiteral("pass"))->setVariant(QStringLiteral("abc"));
        SlotItem row(tagged, 5);
        QCOMPARE(row.type(), QGraphicsItem::UserType + 2);
        QCOMPARE(row.displayText(), QStringLiteral("***"));
        // Too wide for the row: the tool tip is built from the masked text.
        tagged->lookupValue(QStringLiteral("pass"))->setVariant(QString(60, QLatin1Char('p')));
        QImage image(200, 40, QImage::Format_ARGB32);
        QPainter painter(&image);
        row.paint(&painter, nullptr, nullptr);
        QCOMPARE(row.toolTip(), QStringLiteral("pass=") + QString(60, QLatin1Char('*')));
        // Anchors: one unit outside the row at half its height.
        QCOMPARE(row.outputAnchor(&row), QPointF(128, 8));
        QCOMPARE(row.inputAnchor(&row), QPointF(-1, 8));
        QCOMPARE(row.outputAnchor(nullptr), QPointF(0, 0));
    }

    void slotDragPayload()
    {
        const QByteArray bytes = WireSheet::slotDragPayload(QPoint(300, -2), 12, 3);
        QCOMPARE(bytes.size(), 11);
        QCOMPARE(bytes.toHex(), QByteArray("0000012cfffffffe000c03"));
        QPoint p;
        quint16 comp = 0;
        quint8 slot = 0;
        QVERIFY(readSlotDragPayload(bytes, &p, &comp, &slot));
        QCOMPARE(p, QPoint(300, -2));
        QCOMPARE(comp, quint16(12));
        QVERIFY(!readSlotDragPayload(bytes.left(5), &p, &comp, &slot));
    }

    // ---- scene sync on the model

    void sceneSync()
    {
        m_device->data->appComponent();
        Component* app = static_cast<Component*>(m_device->data->component(0));
        // Children 1 and 2 arrive now, 3 later; 9 lives outside the sheet.
        Component* a = m_device->add(2, MathKit, 0, QStringLiteral("a"), 0);
        m_device->add(9, MathKit, 0, QStringLiteral("out9"), NoParentId);
        OfflineProxy proxy(m_device->data);
        QUndoStack stack;
        WireSheetScene scene(app, &proxy, &stack);
        scene.setSceneRect(0, 0, 4080, 4080);
        // Drawn as a view draws it: blocks, then the device's signals followed.
        scene.renderComponentGraph();
        QCOMPARE(scene.componentIds().size(), 2);
        QVERIFY(!scene.componentItem(3));
        // The same link listed by both ends and once reversed: one item; the
        // outside link is drawn with a stub.
        a->updateLinks({new Link(2, 1, 1, 1), new Link(9, 1, 2, 2)});
        m_facets->updateLinks({new Link(1, 1, 2, 1)});
        QCOMPARE(scene.uniqueChildLinks().size(), 2);
        scene.renderLinks();
        QCOMPARE(scene.linkItems().size(), 2);
        LinkItem* outside = nullptr;
        QVERIFY(scene.isLinked(slotRef(2, 2), slotRef(9, 1), &outside));
        QVERIFY(!outside->fromSlotItem());
        QVERIFY(outside->toSlotItem());
        QVERIFY(!outside->path().isEmpty());
        QVERIFY(scene.isComponentShown(slotRef(9, 0)));
        QVERIFY(!scene.isComponentShown(slotRef(3, 0)));
        // A late child: its block comes when it arrives, unselected (another
        // session added it).
        scene.finishLoading();
        m_device->add(3, MathKit, 0, QStringLiteral("late"), 0);
        QTRY_VERIFY(scene.componentItem(3));
        QVERIFY(!scene.componentItem(3)->isSelected());
        // A link to a child that is not there yet has a stub at that end,
        // and is drawn whole once the child's block comes.
        a->updateLinks({new Link(2, 1, 1, 1), new Link(9, 1, 2, 2), new Link(2, 1, 5, 2)});
        scene.renderLinks();
        QPointer<LinkItem> toLate;
        LinkItem* found = nullptr;
        QTRY_VERIFY(scene.isLinked(slotRef(2, 1), slotRef(5, 2), &found));
        toLate = found;
        QVERIFY(toLate->fromSlotItem() && !toLate->toSlotItem());
        // This session's own adds are selected, whether the device's answer
        // comes before the block is drawn (5) or after (6).
        app->updateTreeInfo(Model2Test::info(SysKit, 10, QStringLiteral("app"), NoParentId, {1, 2, 3, 5, 6}));
        m_device->add(5, MathKit, 0, QStringLiteral("mine5"), 0);
        emit m_device->data->componentAddedHere(5);
        m_device->add(6, MathKit, 0, QStringLiteral("mine6"), 0);
        QTRY_VERIFY(scene.componentItem(5) && scene.componentItem(6));
        emit m_device->data->componentAddedHere(6);
        QVERIFY(scene.componentItem(5)->isSelected());
        QVERIFY(scene.componentItem(6)->isSelected());
        QVERIFY(!scene.componentItem(3)->isSelected());
        // Under an open menu the selection stays as the menu was opened
        // with, whatever arrives: own adds too are only drawn.
        {
            QMenu open;
            open.addAction(QStringLiteral("entry"));
            open.popup(QPoint(0, 0));
            QTRY_COMPARE(QApplication::activePopupWidget(), &open);
            app->updateTreeInfo(Model2Test::info(SysKit, 10, QStringLiteral("app"), NoParentId, {1, 2, 3, 5, 6, 7}));
            m_device->add(7, MathKit, 0, QStringLiteral("mine7"), 0);
            emit m_device->data->componentAddedHere(7);
            QTRY_VERIFY(scene.componentItem(7));
            QVERIFY(!scene.componentItem(7)->isSelected());
        }
        QTRY_VERIFY(toLate && toLate->toSlotItem() == scene.componentItem(5)->slotItem(2));
        QVERIFY(!toLate->path().isEmpty());
        // Links re-render reuses items and drops those whose link is gone.
        LinkItem* kept = nullptr;
        scene.isLinked(slotRef(2, 1), slotRef(1, 1), &kept);
        a->updateLinks({new Link(2, 1, 1, 1)});
        m_facets->updateLinks({});
        scene.renderLinks();
        QCOMPARE(scene.linkItems(), QList<LinkItem*>{kept});
        // Selection helpers.
        scene.clearSelection();
        scene.selectLinkItems(slotRef(2, 1), slotRef(1, 1));
        QVERIFY(kept->isSelected());
        QVERIFY(scene.componentItem(1)->isSelected());
        QVERIFY(!scene.componentItem(3)->isSelected());
        // Pending links: the first matching record is consumed once.
        PendingLink pending;
        pending.kitId = MathKit;
        pending.typeId = 0;
        pending.name = QStringLiteral("n1");
        scene.addPendingLink(pending);
        scene.addPendingLink(pending);
        // The device data reports the new component's tree.
        m_device->add(4, MathKit, 0, QStringLiteral("n1"), 0);
        QCOMPARE(scene.pendingLinks().size(), 1);
        QCOMPARE(stack.count(), 1);
    }

    // Children stored at one cell (as components no tool placed are) are
    // shown side by side, each where it can be seen; their stored cells stay
    // and a move starts from where the block is seen.
    void stackedBlocksAreShownApart()
    {
        Component* app = static_cast<Component*>(m_device->data->component(0));
        Component* a = m_device->add(2, MathKit, 0, QStringLiteral("a"), 0);
        Component* b = m_device->add(3, MathKit, 0, QStringLiteral("b"), 0);
        for (Component* c : {m_facets, a, b})
            c->setPosition(2, 3);
        OfflineProxy proxy(m_device->data);
        QUndoStack stack;
        WireSheetScene scene(app, &proxy, &stack);
        scene.setSceneRect(0, 0, 4080, 4080);
        scene.renderComponents(false);
        const QList<ComponentItem*> blocks = scene.componentItems();
        QCOMPARE(blocks.size(), 3);
        QCOMPARE(scene.componentItem(1)->pos(), QPointF(32, 48));
        for (ComponentItem* block : blocks) {
            const QPointF header = block->sceneBoundingRect().topLeft() + QPointF(8, 8);
            for (ComponentItem* other : blocks)
                QVERIFY2(other == block || !other->sceneBoundingRect().contains(header),
                         qPrintable(block->component()->name() + QStringLiteral(" under ") + other->component()->name()));
        }
        QCOMPARE(b->position(), QPoint(2, 3));
        QCOMPARE(stack.count(), 0);
        // Moved by one cell down: from the cell where b is seen.
        scene.moveComponents(QPointF(0, 16), {3});
        QCOMPARE(stack.count(), 1);
        const QPoint seen = (scene.componentItem(3)->pos() / 16).toPoint();
        auto* move = static_cast<const ReposComponentCommand*>(stack.command(0));
        QCOMPARE(move->newPositions().value(b->typeAndName()), seen + QPoint(0, 1));
        QVERIFY(seen != QPoint(2, 3));
    }

    // Blocks stored at one cell are shown beside each other where no other
    // block is: a place of the row that another block takes is passed
    // over, also for a child that arrives later. Stored cells stay.
    void stackedBlocksSkipTakenPlaces_data()
    {
        QTest::addColumn<QPoint>("other");
        QTest::addColumn<bool>("arrivesLater");
        // The row starts at (2, 3); its places are 11 cells apart.
        QTest::newRow("a block on the next place") << QPoint(13, 3) << false;
        QTest::newRow("a block across the next place") << QPoint(17, 5) << false;
        QTest::newRow("a block above the row") << QPoint(14, 1) << false;
        QTest::newRow("a child of the cell comes later") << QPoint(24, 3) << true;
    }
    void stackedBlocksSkipTakenPlaces()
    {
        QFETCH(QPoint, other);
        QFETCH(bool, arrivesLater);
        Component* app = static_cast<Component*>(m_device->data->component(0));
        Component* a = m_device->add(2, MathKit, 0, QStringLiteral("a"), 0);
        Component* b = m_device->add(3, MathKit, 0, QStringLiteral("b"), 0);
        Component* c = m_device->add(4, MathKit, 0, QStringLiteral("c"), 0);
        for (Component* s : {m_facets, a, b})
            s->setPosition(2, 3);
        c->setPosition(other.x(), other.y());
        app->updateTreeInfo(Model2Test::info(SysKit, 10, QStringLiteral("app"), NoParentId, {1, 2, 3, 4}));
        OfflineProxy proxy(m_device->data);
        QUndoStack stack;
        WireSheetScene scene(app, &proxy, &stack);
        scene.setSceneRect(0, 0, 4080, 4080);
        scene.renderComponents(false);
        if (arrivesLater) {
            // Another session adds a child without a place: it is stored at
            // the row's cell, and c stands on the row's next free place.
            Component* late = m_device->add(5, MathKit, 0, QStringLiteral("late"), 0);
            late->setPosition(2, 3);
            app->updateTreeInfo(Model2Test::info(SysKit, 10, QStringLiteral("app"), NoParentId, {1, 2, 3, 4, 5}));
            scene.renderComponents(false);
        }
        const QList<ComponentItem*> blocks = scene.componentItems();
        QCOMPARE(blocks.size(), arrivesLater ? 5 : 4);
        QCOMPARE(scene.componentItem(1)->pos(), QPointF(32, 48));
        for (ComponentItem* block : blocks)
            QCOMPARE(block->pos().y(), block == scene.componentItem(4) ? other.y() * 16.0 : 48.0);
        const QString onEachOther = SheetChecks::blocksOnEachOther(&scene);
        QVERIFY2(onEachOther.isEmpty(), qPrintable(onEachOther));
        for (Component* s : {m_facets, a, b})
            QCOMPARE(s->position(), QPoint(2, 3));
        QCOMPARE(c->position(), other);
        QCOMPARE(stack.count(), 0);
    }

    // A block that grows or shrinks (rows shown or hidden) has the links
    // that pass by it routed again: none is drawn behind it.
    void linksPassABlockThatGrows()
    {
        Component* app = static_cast<Component*>(m_device->data->component(0));
        Component* a = m_device->add(10, MathKit, 0, QStringLiteral("a"), 0);
        Component* c = m_device->add(12, MathKit, 0, QStringLiteral("c"), 0);
        m_facets->setPosition(14, 6);
        a->setPosition(2, 10);
        c->setPosition(26, 10);
        app->updateTreeInfo(Model2Test::info(SysKit, 10, QStringLiteral("app"), NoParentId, {1, 10, 12}));
        c->updateLinks({new Link(10, 1, 12, 2)});
        OfflineProxy proxy(m_device->data);
        QUndoStack stack;
        WireSheetScene scene(app, &proxy, &stack);
        scene.setSceneRect(0, 0, 4080, 4080);
        scene.renderComponents(false);
        scene.renderLinks();
        QTRY_COMPARE(scene.linkItems().size(), 1);
        LinkItem* link = scene.linkItems().first();
        ComponentItem* between = scene.componentItem(1);
        const QPainterPath passing = link->path();
        QCOMPARE(SheetChecks::linkBehindABlock(&scene), QString());
        // The block shows all its rows: it now reaches over the route, which
        // goes round it once the sheet has had its turn.
        between->expand();
        QVERIFY(!SheetChecks::linkBehindABlock(&scene).isEmpty());
        QTRY_COMPARE(SheetChecks::linkBehindABlock(&scene), QString());
        QVERIFY(link->path() != passing);
        // Collapsed again: the first route.
        between->collapse();
        QTRY_COMPARE(link->path(), passing);
    }

    // A sheet larger than a slice is drawn over several turns of the event
    // loop, blocks first and then the links, and comes out whole: every block
    // at its cell, every link between its two rows, drawn from anchor to anchor.
    void largeSheetIsDrawnInSlices()
    {
        constexpr int Count = 100;
        addChain(Count);
        Component* app = static_cast<Component*>(m_device->data->component(0));
        OfflineProxy proxy(m_device->data);
        QUndoStack stack;
        WireSheetScene scene(app, &proxy, &stack);
        scene.setSceneRect(0, 0, 4080, 4080);
        scene.renderComponents(false);
        const int firstSlice = scene.componentItems().size();
        QVERIFY2(firstSlice > 0 && firstSlice < Count + 1, qPrintable(QString::number(firstSlice)));
        // Links wait for the blocks.
        scene.renderLinks();
        QVERIFY(scene.linkItems().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(scene.linkItems().size(), Count - 1, 60000);
        QCOMPARE(scene.componentItems().size(), Count + 1);
        for (int i = 0; i < Count; ++i) {
            ComponentItem* block = scene.componentItem(10 + i);
            QVERIFY(block);
            QCOMPARE(block->pos(), QPointF(32 + (i % 10) * 160, 32 + (i / 10) * 96));
        }
        for (int i = 1; i < Count; ++i) {
            LinkItem* link = nullptr;
            QVERIFY(scene.isLinked(slotRef(quint16(10 + i - 1), 1), slotRef(quint16(10 + i), 2), &link));
            QCOMPARE(link->fromSlotItem(), scene.componentItem(10 + i - 1)->slotItem(1));
            QCOMPARE(link->toSlotItem(), scene.componentItem(10 + i)->slotItem(2));
            QVERIFY(link->fromSlotItem()->isVisible() && link->toSlotItem()->isVisible());
            link->updateLink();
            const QPainterPath path = link->path();
            // A route, or the two stubs where no route is found: from one
            // anchor, to the other.
            QCOMPARE(QPointF(path.elementAt(0)), link->fromSlotItem()->outputAnchor(link));
            bool reachesInput = false;
            for (int e = 0; e < path.elementCount(); ++e)
                reachesInput = reachesInput || QPointF(path.elementAt(e)) == link->toSlotItem()->inputAnchor(link);
            QVERIFY(reachesInput);
        }
    }

    // Closing a sheet while it is being drawn (blocks or links still to
    // come) leaves nothing that runs later.
    void sheetClosedWhileDrawing_data()
    {
        QTest::addColumn<bool>("duringLinks");
        QTest::newRow("blocks") << false;
        QTest::newRow("links") << true;
    }
    void sheetClosedWhileDrawing()
    {
        QFETCH(bool, duringLinks);
        constexpr int Count = 100;
        addChain(Count);
        Component* app = static_cast<Component*>(m_device->data->component(0));
        OfflineProxy proxy(m_device->data);
        QUndoStack stack;
        auto* scene = new WireSheetScene(app, &proxy, &stack);
        scene->setSceneRect(0, 0, 4080, 4080);
        scene->renderComponents(false);
        scene->renderLinks();
        if (duringLinks) {
            for (int turn = 0; turn < 1000 && scene->linkItems().isEmpty(); ++turn)
                QCoreApplication::processEvents();
            QVERIFY(!scene->linkItems().isEmpty());
            QVERIFY(scene->linkItems().size() < Count - 1);
        } else {
            QVERIFY(scene->componentItems().size() < Count + 1);
        }
        delete scene;
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        // The device's components are untouched and may be shown again.
        WireSheetScene again(app, &proxy, &stack);
        again.renderComponents(false);
        QTRY_COMPARE_WITH_TIMEOUT(again.componentItems().size(), Count + 1, 60000);
    }

    // A route follows the blocks as they come, move and go.
    void routesFollowTheBlocks()
    {
        AdderSheet sheet(m_device.get());
        sheet.a->updateLinks({new Link(2, 1, 3, 2)});
        sheet.scene.renderLinks();
        LinkItem* link = nullptr;
        QVERIFY(sheet.scene.isLinked(slotRef(2, 1), slotRef(3, 2), &link));
        QVERIFY(!link->path().isEmpty());
        const QPainterPath clear = link->path();
        // A block across the route.
        Component* c = m_device->add(4, MathKit, 0, QStringLiteral("c"), 0);
        c->setPosition(11, 30);
        static_cast<Component*>(m_device->data->component(0))
            ->updateTreeInfo(Model2Test::info(SysKit, 10, QStringLiteral("app"), NoParentId, {1, 2, 3, 4}));
        sheet.scene.renderComponents(false);
        QVERIFY(sheet.scene.componentItem(4));
        // The link goes round the block as soon as the block is drawn.
        const QPainterPath around = link->path();
        QVERIFY(around != clear);
        const QRectF inTheWay = sheet.scene.componentItem(4)->sceneBoundingRect();
        QVERIFY(!around.intersects(inTheWay.adjusted(1, 1, -1, -1)));
        link->updateLink();
        QCOMPARE(link->path(), around);
        // Moved off the route, then gone: the simple route again.
        sheet.scene.componentItem(4)->setPos(1600, 1600);
        link->updateLink();
        QCOMPARE(link->path(), clear);
        sheet.scene.componentItem(4)->setPos(inTheWay.topLeft());
        link->updateLink();
        QCOMPARE(link->path(), around);
        sheet.scene.destroyItem(sheet.scene.componentItem(4));
        link->updateLink();
        QCOMPARE(link->path(), clear);
    }

    // The grid's lines come out in the colour of the translucent grid pen
    // over the sheet's background, whatever that background is.
    void gridOverBackground_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::newRow("light") << QColor(Qt::white);
        QTest::newRow("dark") << QColor(30, 40, 50);
    }
    void gridOverBackground()
    {
        QFETCH(QColor, background);
        TestHost host;
        VariantPropertyManager manager;
        TreePropertyBrowser browser;
        WireSheetView view(&host, &manager, &browser);
        QPalette palette = view.viewport()->palette();
        palette.setColor(view.viewport()->backgroundRole(), background);
        view.viewport()->setPalette(palette);
        QGraphicsScene scene(0, 0, 2000, 2000);
        view.setScene(&scene);
        view.resize(400, 300);
        view.centerOn(200, 150);
        const QImage shot = view.viewport()->grab().toImage();
        const int g = WiresheetViewData::instance()->gridUnitValue();
        const QColor pen(200, 200, 200, 120);
        const qreal a = pen.alphaF();
        auto near = [](QColor shown, QColor wanted) {
            return std::abs(shown.red() - wanted.red()) <= 2 && std::abs(shown.green() - wanted.green()) <= 2
                && std::abs(shown.blue() - wanted.blue()) <= 2;
        };
        const QColor line = QColor::fromRgbF(float(pen.redF() * a + background.redF() * (1 - a)),
                                             float(pen.greenF() * a + background.greenF() * (1 - a)),
                                             float(pen.blueF() * a + background.blueF() * (1 - a)));
        const QPoint onLine = view.mapFromScene(QPointF(10 * g, 10 * g + g / 2));
        const QPoint between = view.mapFromScene(QPointF(10 * g + g / 2, 10 * g + g / 2));
        // The line's pixel column, give or take the rounding of its position.
        bool lineShown = false;
        for (int dx = -1; dx <= 1; ++dx)
            lineShown = lineShown || near(shot.pixelColor(onLine + QPoint(dx, 0)), line);
        QVERIFY2(lineShown, qPrintable(shot.pixelColor(onLine).name() + QLatin1Char(' ') + line.name()));
        QVERIFY2(near(shot.pixelColor(between), background), qPrintable(shot.pixelColor(between).name()));
    }

    // Value events are shown once per frame: rows show the last value after
    // the frame, and a sheet closed with values waiting leaves nothing behind.
    void valueEventsShownPerFrame()
    {
        auto sheet = std::make_unique<AdderSheet>(m_device.get());
        sheet->a->onPropertiesLoaded(false);
        SlotItem* row = nullptr;
        for (SlotItem* r : sheet->scene.componentItem(2)->visibleSlotItems()) {
            if (r->value() && r->value()->isFloat()) {
                row = r;
                break;
            }
        }
        QVERIFY(row);
        QTRY_VERIFY(!row->shownValueText().isEmpty());
        for (float v : {5.0f, 6.0f, 7.0f}) {
            row->value()->setVariant(QVariant(v));
            sheet->a->onPropertiesLoaded(true);
        }
        QTRY_VERIFY2(row->shownValueText().startsWith(QLatin1Char('7')), qPrintable(row->shownValueText()));
        row->value()->setVariant(QVariant(8.0f));
        sheet->a->onPropertiesLoaded(true);
        sheet.reset();
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(m_device->data->component(2));
    }

    // The first arrival of a block's values is painted as every later one,
    // without the block being selected again.
    void firstValuesArePainted()
    {
        AdderSheet sheet(m_device.get());
        ComponentItem* item = sheet.scene.componentItem(2);
        QVERIFY(item);
        SlotItem* row = nullptr;
        for (SlotItem* r : item->visibleSlotItems()) {
            if (r->value() && r->value()->isFloat()) {
                row = r;
                break;
            }
        }
        QVERIFY(row);
        QTRY_VERIFY(!row->shownValueText().isEmpty());
        const QString before = row->shownValueText();
        QVERIFY(!sheet.a->isDataLoaded(Config));
        row->value()->setVariant(QVariant(5.0f));
        sheet.a->onPropertiesLoaded(false);
        QTRY_VERIFY2(row->shownValueText() != before && row->shownValueText().startsWith(QLatin1Char('5')),
                     qPrintable(row->shownValueText()));
        // A later arrival too.
        row->value()->setVariant(QVariant(7.0f));
        sheet.a->onPropertiesLoaded(true);
        QTRY_VERIFY2(row->shownValueText().startsWith(QLatin1Char('7')), qPrintable(row->shownValueText()));
    }

    // A value that arrives while a neighbour's region is painted (the line
    // of a link ending at the row, when a late write's answer and the
    // linked block's event come in one burst) is still drawn: that paint
    // draws only the row's part under the line, so the row asks the view
    // again for its value area.
    void valueDrawnAfterAPaintOfPartOfTheRow()
    {
        AdderSheet sheet(m_device.get());
        QVERIFY(QTest::qWaitForWindowExposed(&sheet.view));
        SlotItem* row = nullptr;
        for (SlotItem* r : sheet.scene.componentItem(2)->visibleSlotItems()) {
            if (r->value() && r->value()->isFloat()) {
                row = r;
                break;
            }
        }
        QVERIFY(row);
        sheet.a->onPropertiesLoaded(false);
        QTRY_VERIFY(!row->shownValueText().isEmpty());
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();

        const QRect onView = sheet.view.mapFromScene(row->sceneBoundingRect()).boundingRect();
        row->value()->setVariant(QVariant(9.0f));
        sheet.view.viewport()->repaint(QRect(onView.topLeft(), QSize(4, onView.height())));
        QRegion painted;
        PaintWatch watch(sheet.view.viewport(), &painted);
        sheet.a->onPropertiesLoaded(true);
        const QRect valueArea(onView.center().x(), onView.top(), onView.width() / 2 - 4, onView.height());
        QTRY_VERIFY2(painted.intersects(valueArea), qPrintable(row->shownValueText()));
        QVERIFY(row->shownValueText().startsWith(QLatin1Char('9')));
    }

    // Linking by dragging one slot row onto another, through the view: the
    // scene's own drag line under the pointer must not swallow the drag.
    // Drags name their device; another device's ids are refused.
    void slotAndObjectDropsOnARow_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("device"); // 0 this one, 1 another, 2 none
        QTest::addColumn<int>("links");
        QTest::addColumn<int>("requests");
        const QByteArray slotOfA = WireSheet::slotDragPayload(QPoint(100, 500), 2, 1);
        const QString slot = QStringLiteral("application/x-component-slot");
        const QString object = QStringLiteral("application/x-component-object");
        QTest::newRow("slot of this device") << slot << slotOfA << 0 << 1 << 0;
        QTest::newRow("slot of another device") << slot << slotOfA << 1 << 0 << 0;
        QTest::newRow("slot without device") << slot << slotOfA << 2 << 0 << 0;
        QTest::newRow("object of this device") << object << QByteArray("2") << 0 << 0 << 1;
        QTest::newRow("object of another device") << object << QByteArray("2") << 1 << 0 << 0;
        QTest::newRow("object id past 16 bits") << object << QByteArray("65538") << 0 << 0 << 0;
    }
    void slotAndObjectDropsOnARow()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, payload);
        QFETCH(int, device);
        QFETCH(int, links);
        QFETCH(int, requests);
        AdderSheet sheet(m_device.get());
        QSignalSpy requested(&sheet.scene, &WireSheetScene::createLinkRequested);
        QMimeData mime;
        mime.setData(format, payload);
        QObject otherDevice;
        if (device == 0)
            markDragDevice(&mime, m_device->data);
        else if (device == 1)
            markDragDevice(&mime, &otherDevice);
        sheet.drag(&mime, sheet.inputOfB(2), Qt::LinkAction | Qt::MoveAction);
        QCOMPARE(sheet.stack.count(), links);
        QTest::qWait(20);
        QCOMPARE(requested.count(), requests);
        if (requests)
            QCOMPARE(requested.first().at(1).toString(), QStringLiteral("/b.in1"));
    }

    // The link request opens a modal dialog; while it is open the block may
    // go (another client, a device change). The drop must be over by then.
    void blockDeletedWhileALinkRequestIsOpen()
    {
        AdderSheet sheet(m_device.get());
        int requests = 0;
        connect(&sheet.scene, &WireSheetScene::createLinkRequested, this, [&] {
            ++requests;
            sheet.scene.destroyItem(sheet.scene.componentItem(3));
        });
        QMimeData mime;
        mime.setData(QStringLiteral("application/x-component-object"), "2");
        markDragDevice(&mime, m_device->data);
        sheet.drag(&mime, sheet.inputOfB(2), Qt::LinkAction);
        QTRY_COMPARE(requests, 1);
        QVERIFY(!sheet.scene.componentItem(3));
    }

    // A slot dropped on empty sheet asks for a quick link: the dialog comes
    // after the drop has ended, never inside it.
    void quickLinkDialogRunsAfterTheDrop()
    {
        AdderSheet sheet(m_device.get());
        int dialogs = 0;
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* d = qobject_cast<SmartCompSlotDialog*>(QApplication::activeModalWidget())) {
                ++dialogs;
                d->reject();
            }
        });
        closer.start();
        QMimeData mime;
        mime.setData(QStringLiteral("application/x-component-slot"), WireSheet::slotDragPayload(QPoint(100, 500), 2, 1));
        markDragDevice(&mime, m_device->data);
        const QPoint empty = sheet.view.mapFromScene(sheet.scene.componentItem(3)->sceneBoundingRect().topRight()
                                                     + QPointF(200, 0));
        sheet.drag(&mime, empty, Qt::LinkAction);
        QCOMPARE(dialogs, 0);
        QTRY_COMPARE(dialogs, 1);
        QCOMPARE(sheet.stack.count(), 0);
    }

    // Copy and delete wait for the selection's data; Cancel drops them, and a
    // late arrival acts on the blocks asked for, not on today's selection.
    void waitingSelectionWork()
    {
        // Block 2 holds a child (9) that is not read yet.
        Component* folder = addFolder(9);
        OfflineProxy proxy(m_device->data);
        QUndoStack stack;
        WireSheetScene scene(m_device->data->component(0), &proxy, &stack);
        scene.renderComponents(false);
        QVERIFY(scene.componentItem(2) && scene.componentItem(1));
        QSignalSpy busy(&scene, &WireSheetScene::busyWorkStarted);

        // Cancelled: the data arrives later and nothing happens.
        scene.componentItem(2)->setSelected(true);
        scene.doDelete(true);
        QCOMPARE(busy.count(), 1);
        QCOMPARE(stack.count(), 0);
        scene.cancelBusyWork();
        scene.clearSelection();
        scene.componentItem(1)->setSelected(true);
        emit folder->descendantTreeLoaded(folder);
        emit folder->descendantLinksLoaded(folder);
        emit folder->descendantPropsLoaded(folder);
        QCOMPARE(stack.count(), 0);

        // Another session deletes block 2 meanwhile and adds a component that
        // takes its id (the data tells the same object the newcomer's tree):
        // the delete acts on nothing, and says so.
        QSignalSpy said(&scene, &WireSheetScene::updateStatusMessage);
        scene.clearSelection();
        scene.componentItem(2)->setSelected(true);
        scene.doDelete(true);
        folder->updateTreeInfo(Model2Test::info(SysKit, 1, QStringLiteral("g"), 0, {9}));
        emit folder->descendantTreeLoaded(folder);
        QCOMPARE(stack.count(), 0);
        QVERIFY(!said.isEmpty());
        QCOMPARE(said.last().at(0).toString(),
                 QStringLiteral("Nothing was done: a block it was chosen for is no longer on the sheet."));
        folder->updateTreeInfo(Model2Test::info(SysKit, 1, QStringLiteral("f"), 0, {9}));

        // Not cancelled: the selection changes meanwhile; the delete still
        // takes what was asked for (block 2) once its data is there.
        scene.clearSelection();
        scene.componentItem(2)->setSelected(true);
        scene.doDelete(true);
        QCOMPARE(stack.count(), 0);
        scene.clearSelection();
        scene.componentItem(1)->setSelected(true);
        Component* kid = m_device->add(9, SysKit, 1, QStringLiteral("k"), 2);
        kid->updateTreeInfo(Model2Test::info(SysKit, 1, QStringLiteral("k"), 2, {}));
        kid->updateLinks({});
        folder->updateLinks({});
        for (Component* c : {folder, kid})
            c->onPropertiesLoaded(false);
        emit folder->descendantTreeLoaded(folder);
        emit folder->descendantLinksLoaded(folder);
        emit folder->descendantPropsLoaded(folder);
        if (!folder->isDescendantDataLoaded(AllSections))
            QSKIP("the offline data cannot mark the subtree loaded");
        QTRY_COMPARE(stack.count(), 1);
        auto* removal = static_cast<const RemoveComponentCommand*>(stack.command(0));
        QCOMPARE(removal->composite()->topLevelCompIds(), QList<quint16>{2});
    }

    // Quick-link records wait for a component of their name in their own
    // composite only.
    void pendingLinksMatchTheirComposite()
    {
        addFolder(5);
        OfflineProxy proxy(m_device->data);
        QUndoStack stack;
        WireSheetScene scene(m_device->data->component(0), &proxy, &stack);
        scene.renderComponents(false);
        scene.finishLoading();
        PendingLink pending;
        pending.kitId = MathKit;
        pending.typeId = 0;
        pending.name = QStringLiteral("n1");
        pending.parentId = 0;
        scene.addPendingLink(pending);
        // A component of that name elsewhere is not the one asked for.
        m_device->add(5, MathKit, 0, QStringLiteral("n1"), 2);
        QCOMPARE(scene.pendingLinks().size(), 1);
        QCOMPARE(stack.count(), 0);
        m_device->add(4, MathKit, 0, QStringLiteral("n1"), 0);
        QCOMPARE(scene.pendingLinks().size(), 0);
        QCOMPARE(stack.count(), 1);

        // A quick link whose component the device refuses (here: no
        // connection) leaves no record behind.
        m_device->add(7, MathKit, 0, QStringLiteral("src"), 0);
        QTimer answerer;
        answerer.setInterval(10);
        connect(&answerer, &QTimer::timeout, this, [] {
            auto* dialog = qobject_cast<SmartCompSlotDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->findChild<QComboBox*>(QStringLiteral("filterBox"))->setEditText(QStringLiteral("add2.in1"));
            dialog->updateFilter();
            dialog->findChild<QDialogButtonBox*>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok)->click();
        });
        answerer.start();
        m_device->data->setParent(&proxy);
        scene.onCompSlotDrop(QPointF(), QPointF(200, 200), 7, 1);
        m_device->data->setParent(nullptr);
        QCOMPARE(stack.count(), 2);
        QVERIFY(scene.pendingLinks().isEmpty());
    }

    // The selected row shows what the device holds after a refresh (a write
    // the device overrode, as a link does); only a row whose editor is open
    // keeps what the user is typing.
    void selectedRowFollowsTheDevice()
    {
        VariantPropertyManager manager;
        VariantEditorFactory factory;
        TreePropertyBrowser browser;
        browser.setFactoryForManager(&manager, &factory);
        ComponentPropertyValueVisitor visitor(&browser, &manager, m_device->data);
        Value* value = m_facets->lookupValue(QStringLiteral("nullable"));
        value->setVariant(1.5);
        browser.addProperty(visitor.createComponentProperties(m_facets));
        browser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
        browser.activateWindow();
        VariantProperty* entry = entryOf(visitor, manager, quint8(value->slot()->id()));
        BrowserItem* item = browser.items(entry).first();
        browser.setCurrentItem(item);
        value->setVariant(2.5);
        visitor.onComponentPropertyUpdated(m_facets);
        QVERIFY2(entry->value().toString().startsWith(QStringLiteral("2.5")), qPrintable(entry->value().toString()));
        browser.editItem(item);
        QVERIFY(browser.isEditing(item));
        value->setVariant(3.5);
        visitor.onComponentPropertyUpdated(m_facets);
        QVERIFY2(entry->value().toString().startsWith(QStringLiteral("2.5")), qPrintable(entry->value().toString()));
    }

    // A null float shows "null", also after the next refresh.
    void nullFloatStaysNull()
    {
        VariantPropertyManager manager;
        TreePropertyBrowser browser;
        ComponentPropertyValueVisitor visitor(&browser, &manager, m_device->data);
        m_facets->lookupValue(QStringLiteral("nullable"))->setVariant(QStringLiteral("null"));
        visitor.createComponentProperties(m_facets);
        const quint8 slot = quint8(m_facets->lookupSlot(QStringLiteral("nullable"))->id());
        VariantProperty* entry = entryOf(visitor, manager, slot);
        QCOMPARE(entry->value().toString(), QStringLiteral("null"));
        visitor.onComponentPropertyUpdated(m_facets);
        QCOMPARE(entry->value().toString(), QStringLiteral("null"));
        m_facets->lookupValue(QStringLiteral("nullable"))->setVariant(2.5);
        visitor.onComponentPropertyUpdated(m_facets);
        QVERIFY(entry->value().toString().startsWith(QStringLiteral("2.5")));
    }

    // A selected block's children are listed once in the slot sheet, however
    // often the tree reports them.
    void slotSheetListsChildrenOnce()
    {
        Component* app = static_cast<Component*>(m_device->data->component(0));
        app->updateTreeInfo(Model2Test::info(SysKit, 10, QStringLiteral("app"), NoParentId, {1, 2}));
        Component* folder = m_device->add(2, MathKit, 0, QStringLiteral("f"), 0);
        folder->updateTreeInfo(Model2Test::info(MathKit, 0, QStringLiteral("f"), 0, {5, 6}));
        for (Component* c : {m_facets, folder}) {
            c->onPropertiesLoaded(false);
            c->updateLinks({});
        }
        OfflineProxy proxy(m_device->data);
        TestHost host;
        host.setProxy(&proxy);
        QUndoStack stack;
        host.undoStack = &stack;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        host.slots_ = new QTreeWidget(&window);
        host.slots_->setColumnCount(3);
        layout->addWidget(host.slots_);
        VariantPropertyManager manager;
        TreePropertyBrowser browser;
        auto* view = new WireSheetView(&host, &manager, &browser, &window);
        layout->addWidget(view);
        window.resize(800, 900);
        window.show();
        QVERIFY(view->init(new TestDataHandle(app, &proxy, &stack), 4));
        QTRY_VERIFY(view->sheetScene()->componentItem(2));
        // One child is there, the other still to come.
        m_device->add(5, MathKit, 0, QStringLiteral("k5"), 2);
        view->sheetScene()->componentItem(2)->setSelected(true);
        QTRY_VERIFY(host.slots_->topLevelItemCount() > 0);
        m_device->add(6, MathKit, 0, QStringLiteral("k6"), 2);
        emit folder->childrenTreeLoaded(folder);
        emit folder->childrenTreeLoaded(folder);
        QTest::qWait(20);
        auto rowsNamed = [&](const QString& text) {
            int n = 0;
            for (int i = 0; i < host.slots_->topLevelItemCount(); ++i)
            {
                const QString shown = host.slots_->topLevelItem(i)->text(0);
                n += (shown == text || shown.endsWith(QLatin1Char('.') + text)) ? 1 : 0;
            }
            return n;
        };
        QCOMPARE(rowsNamed(QStringLiteral("k5")), 1);
        QCOMPARE(rowsNamed(QStringLiteral("k6")), 1);
    }

    void loadingRoads()
    {
        Component* app = static_cast<Component*>(m_device->data->component(0));
        OfflineProxy proxy(m_device->data);
        int started = 0;
        QPointer<IFullDataLoader> loader;
        WireSheetScene::setFullDataLoaderFactory([&](ISedonaData*, QObject* parent) {
            class Loader : public IFullDataLoader
            {
            public:
                using IFullDataLoader::IFullDataLoader;
                bool start() override { return true; }
            };
            ++started;
            loader = new Loader(parent);
            return loader.data();
        });
        // First sheet of the connection: the application file; a failure still finishes loading.
        WireSheetScene first(app, &proxy, nullptr);
        QSignalSpy done(&first, &WireSheetScene::busyWorkDone);
        first.onLayoutRendered();
        QCOMPARE(started, 1);
        QCOMPARE(m_device->data->value(QStringLiteral("load_full_data_by_sab")).toBool(), false);
        QVERIFY(!first.isLoaded());
        emit loader->dataLoadFailure();
        QVERIFY(first.isLoaded());
        QCOMPARE(done.count(), 1);
        // The next sheet reads the tree through SOX and waits for it.
        WireSheetScene second(app, &proxy, nullptr);
        second.onLayoutRendered();
        QCOMPARE(started, 1);
        QVERIFY(!second.isLoaded());
        QVERIFY(!m_device->commander->reads.isEmpty());
        WireSheetScene::setFullDataLoaderFactory(nullptr);
        // Nothing selected: the selection's data is there at once.
        QSignalSpy secondDone(&second, &WireSheetScene::busyWorkDone);
        QVERIFY(second.loadSelectedComponents(QStringLiteral("Copying ..."), &WireSheetScene::copySlot, &second));
        QCOMPARE(secondDone.count(), 1);
    }

    // ---- palette and link sheet

    void kitPalette()
    {
        KitBox box;
        box.loadKits(m_device->data->schema()->kits());
        QTreeWidgetItem* testKit = nullptr;
        for (int i = 0; i < box.topLevelItemCount(); ++i) {
            if (box.topLevelItem(i)->text(0) == QStringLiteral("wstest"))
                testKit = box.topLevelItem(i);
        }
        QVERIFY(testKit);
        QStringList types;
        for (int i = 0; i < testKit->childCount(); ++i)
            types << testKit->child(i)->text(0);
        // Abstract, internal, non-palette and test-only types are left out.
        QCOMPARE(types, (QStringList{QStringLiteral("Facets [64 B]"), QStringLiteral("Pal [12 B]")}));
        QTreeWidgetItem* pal = testKit->child(1);
        QCOMPARE(pal->data(0, KitBox::TypeQNameRole).toString(), QStringLiteral("wstest::Pal"));
        std::unique_ptr<QMimeData> mime(box.dragData(pal));
        QCOMPARE(mime->data(QStringLiteral("application/x-component-type")).toHex(), QByteArray("0000000100000001"));
        QVERIFY(!box.dragData(testKit));
        QSignalSpy selected(&box, &KitBox::componentTypeSelected);
        box.setCurrentItem(pal);
        box.setCurrentItem(testKit);
        QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("wstest::Pal"));
        QCOMPARE(selected.at(1).at(0).toString(), QString());
        QCOMPARE(box.currentTypeId(), 0);
    }

    void kitPaletteTakesTheFirstClickAfterADrag()
    {
        KitBox box;
        box.loadKits(m_device->data->schema()->kits());
        box.resize(240, 400);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTreeWidgetItem* kit = nullptr;
        for (int i = 0; i < box.topLevelItemCount() && !kit; ++i) {
            if (box.topLevelItem(i)->text(0) == QStringLiteral("wstest"))
                kit = box.topLevelItem(i);
        }
        QVERIFY(kit);
        box.scrollToItem(kit, QAbstractItemView::PositionAtTop);
        kit->setExpanded(true);
        QVERIFY(dragOutThenClick(&box, kit->child(1), kit));
        QVERIFY(!kit->isExpanded());
    }

    void linkSheetMenu()
    {
        LinkSheet sheet;
        sheet.setColumnCount(4);
        auto* row = new QTreeWidgetItem(&sheet);
        const QByteArray data = QByteArray::fromHex("000c0300140f");
        row->setData(0, Qt::UserRole, data);
        sheet.show();
        QSignalSpy deleted(&sheet, &LinkSheet::deleteLinkRequested);
        // Empty area: the entry is there, but choosing it does nothing.
        std::unique_ptr<QMenu> empty(sheet.buildContextMenu(QPoint(5, 500)));
        QCOMPARE(empty->actions().first()->text(), QStringLiteral("Delete Link ..."));
        empty->actions().first()->trigger();
        QCOMPARE(deleted.count(), 0);
        // A row: No keeps the link, Yes asks for its deletion.
        const QPoint onRow = sheet.visualItemRect(row).center();
        std::unique_ptr<QMenu> menu(sheet.buildContextMenu(onRow));
        QString question;
        answerNextDialog(QDialogButtonBox::No, &question);
        menu->actions().first()->trigger();
        QCOMPARE(question, QStringLiteral("Are you sure to delete this link?"));
        QCOMPARE(deleted.count(), 0);
        answerNextDialog(QDialogButtonBox::Yes);
        menu->actions().first()->trigger();
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.first().at(0).value<quint16>(), quint16(12));
        QCOMPARE(deleted.first().at(1).value<quint8>(), quint8(3));
        QCOMPARE(deleted.first().at(2).value<quint16>(), quint16(20));
        QCOMPARE(deleted.first().at(3).value<quint8>(), quint8(15));
    }

    // ---- the view on the offline device

    void viewOnOfflineDevice()
    {
        // A scene smaller than the view: the mini-map keeps the whole scene
        // in its visible area and never divides by an empty range.
        QSettings().setValue(QStringLiteral("UI/Wiresheet/sceneLengthInGrid"), 10);
        WiresheetViewData::instance()->reload();
        OfflineProxy proxy(m_device->data);
        TestHost host;
        host.setProxy(&proxy);
        QUndoStack stack;
        host.undoStack = &stack;
        VariantPropertyManager manager;
        TreePropertyBrowser browser;
        browser.show();
        auto* view = new WireSheetView(&host, &manager, &browser);
        view->resize(800, 600);
        view->show();
        QVERIFY(view->init(new TestDataHandle(m_device->data->component(0), &proxy, &stack), 3));
        QCOMPARE(view->viewId(), 3);
        QCOMPARE(view->name(), QStringLiteral("WireSheet"));
        QCOMPARE(view->sceneRect(), QRectF(0, 0, 160, 160));
        QCOMPARE(view->thumbView()->size(), QSize(160, 160));
        view->thumbView()->moveVisibleArea(QPoint(150, 150));
        QCOMPARE(view->thumbView()->visibleArea(), QRect(0, 0, 160, 160));
        QVERIFY(view->isVisible());

        // A multi-line slot opens the editor with "max" less the terminating NUL.
        browser.addProperty(view->visitor()->createComponentProperties(m_facets));
        Property* note = view->visitor()->propertyForKey((quint64(1) << 32) | 6);
        QVERIFY(note);
        int maxLength = 0;
        bool asciiOnly = false;
        QTimer::singleShot(0, [&] {
            auto* editor = qobject_cast<MultiLineStrEditor*>(QApplication::activeModalWidget());
            if (!editor)
                return;
            maxLength = editor->maxLength();
            asciiOnly = editor->windowTitle() == QStringLiteral("Edit Slot 'note'");
            editor->editor()->setPlainText(QStringLiteral("line one\nline two"));
            // The side sheets are filled anew while the editor is open: the
            // browser item the edit started from is gone.
            browser.clear();
            manager.clear();
            view->clear();
            browser.addProperty(view->visitor()->createComponentProperties(m_facets));
            editor->onAccept();
        });
        view->onPropertyStartEdit(browser.items(note).first());
        QCOMPARE(maxLength, 63);
        QVERIFY(asciiOnly);
        note = view->visitor()->propertyForKey((quint64(1) << 32) | 6);
        QVERIFY(note);
        QCOMPARE(manager.value(note).toString(), QStringLiteral("line one\nline two"));

        // Deleted component: the view answers for nothing.
        QCOMPARE(view->label(), QStringLiteral("app"));
        delete m_device->data->component(0);
        QCOMPARE(view->label(), QStringLiteral("WireSheet"));
        QVERIFY(!view->isViewFor(0));
        QVERIFY(!view->component());
        view->setViewData(QStringLiteral("kept"), 5);
        QCOMPARE(view->viewData(5).toString(), QStringLiteral("kept"));
        QPointer<WireSheetView> alive(view);
        view->deinit();
        QTRY_VERIFY(!alive);
    }

    // ---- multi-line string editor

    void multiLineEditor_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("minLength");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");
        QTest::newRow("filtered") << QStringLiteral("a\tb\u00e9c\nd") << -1 << -1 << true << QStringLiteral("abc\nd");
        QTest::newRow("too short") << QStringLiteral("ab") << 3 << -1 << false << QStringLiteral("ab");
        QTest::newRow("too long") << QStringLiteral("abcdef") << -1 << 5 << false << QStringLiteral("abcdef");
        QTest::newRow("at limits") << QStringLiteral("abcde") << 5 << 5 << true << QStringLiteral("abcde");
    }
    void multiLineEditor()
    {
        QFETCH(QString, input);
        QFETCH(int, minLength);
        QFETCH(int, maxLength);
        QFETCH(bool, accepted);
        MultiLineStrEditor editor(QStringLiteral("Edit Slot 'note'"), QString(), false, -1, -1, nullptr);
        QCOMPARE(editor.minimumWidth(), 320);
        editor.setLengthRange(minLength, maxLength);
        editor.setAsciiOnly(true);
        editor.editor()->setPlainText(input);
        QString warning;
        if (!accepted)
            answerNextDialog(QDialogButtonBox::Ok, &warning);
        editor.onAccept();
        QCOMPARE(editor.result() == QDialog::Accepted, accepted);
        QTEST(editor.text(), "text");
        if (!accepted)
            QVERIFY(warning.startsWith(QStringLiteral("Input text's length must be at")));
        // A read-only editor offers only Close.
        MultiLineStrEditor ro(QStringLiteral("x"), QStringLiteral("y"), true, -1, -1, nullptr);
        QVERIFY(ro.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close));
        QVERIFY(!ro.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    }
};

QTEST_MAIN(TestWireSheetItems)
#include "tst_wiresheet_items.moc"
