// The wire sheet against the simulated controller on loopback: the sheet
// follows the device, and every edit is an undo command whose redo and undo
// reach the controller and come back as device signals.

#include "isox_commander.h"
#include "dasp_test_support.h"
#include "sim_sheet_probe.h"
#include "wiresheet_test_support.h"

#include "component_item.h"
#include "component_loader.h"
#include "component_property_value_visitor.h"
#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit.h"
#include "link.h"
#include "link_item.h"
#include "property.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "simvex_app.h"
#include "slot.h"
#include "slot_item.h"
#include "sox_server.h"
#include "tree_property_browser.h"
#include "undo_commands.h"
#include "value.h"
#include "variant_property_manager.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <QApplication>
#include <algorithm>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QScreen>
#include <QWindow>
#include <QtTest>

using DaspTest::waitUntil;
using namespace WireSheet;

namespace {
const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");
constexpr quint16 PlayId = 10;
constexpr quint16 RampId = 11;
constexpr quint16 SetpointId = 12;
constexpr quint16 AdderId = 13;
constexpr quint16 TickId = 14;
constexpr quint16 GateId = 16;
constexpr quint16 IdleId = 18;
} // namespace

class TestWireSheetDevice : public QObject, public SimSheetProbe
{
    Q_OBJECT

private:
    std::unique_ptr<DaspTest::SettingsSandbox> m_settings;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SoxServer> m_server;
    std::unique_ptr<SedonaProxy> m_proxy;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<TestHost> m_host;
    QUndoStack* m_stack = nullptr;
    VariantPropertyManager* m_manager = nullptr;
    TreePropertyBrowser* m_browser = nullptr;
    QPointer<WireSheetView> m_view;
    QTimer m_dialogCloser;

    ISedonaData* data() const override { return m_proxy->getData(); }
    SoxServer* server() const override { return m_server.get(); }
    WireSheetScene* scene() const { return m_view->sheetScene(); }

private slots:
    void initTestCase()
    {
        registerCommunicationSessionState();
        m_settings = std::make_unique<DaspTest::SettingsSandbox>();
        m_settings->setFast(5000, 400, 4);
        ComponentLoader::setDefaultTimeout(5000);
        // Error dialogs of the reporter would block: close them.
        m_dialogCloser.setInterval(20);
        connect(&m_dialogCloser, &QTimer::timeout, this, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        m_dialogCloser.start();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), m_dir->filePath(QStringLiteral("app.sax"))));
        QFile::setPermissions(m_dir->filePath(QStringLiteral("app.sax")), QFile::ReadOwner | QFile::WriteOwner);
        m_server = std::make_unique<SoxServer>(QDir(m_dir->path()), QDir(DataDir));
        QString error;
        QVERIFY2(m_server->loadApp(m_dir->filePath(QStringLiteral("app.sax")), &error), qPrintable(error));
        QVERIFY(m_server->listen(0));
        m_proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, m_server->port(), QStringLiteral("sim"));
        m_proxy->start(QStringLiteral("admin"), QStringLiteral("admin"), QDir(DataDir));
        QVERIFY(waitUntil([this] { return data() && data()->appComponent(); }, 10000));
        IComponent* app = data()->appComponent();
        app->loadChildrenData(Tree);
        QVERIFY(waitUntil([this] { return data()->component(PlayId) != nullptr; }, 5000));

        // The device window: property browser, slot and link sheets, the sheet.
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_manager = new VariantPropertyManager(m_window.get());
        m_browser = new TreePropertyBrowser(m_window.get());
        layout->addWidget(m_browser);
        m_host = std::make_unique<TestHost>();
        m_host->setProxy(m_proxy.get());
        m_stack = new QUndoStack(m_window.get());
        m_host->undoStack = m_stack;
        m_host->slots_ = new QTreeWidget(m_window.get());
        m_host->slots_->setColumnCount(3);
        layout->addWidget(m_host->slots_);
        m_host->links = new LinkSheet(m_window.get());
        m_host->links->setColumnCount(4);
        layout->addWidget(m_host->links);
        m_view = new WireSheetView(m_host.get(), m_manager, m_browser, m_window.get());
        layout->addWidget(m_view);
        connect(m_manager, &VariantPropertyManager::valueChanged, m_view.data(), [this](Property* p, const QVariant& v) {
            if (m_view)
                m_view->onValueChanged(p, v);
        });
        m_window->resize(900, 1200);
        m_window->show();
        QVERIFY(m_view->init(new TestDataHandle(data()->component(PlayId), m_proxy.get(), m_stack), 7));
        QVERIFY(waitUntil([this] { return scene()->isLoaded() && scene()->componentItems().size() == 9
                                          && scene()->linkItems().size() == 6; }, 10000));
    }

    void cleanup()
    {
        delete m_view;
        m_window.reset();
        m_host.reset();
        if (m_proxy)
            m_proxy->close();
        m_proxy.reset();
        m_server.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void sheetFollowsTheDevice()
    {
        WireSheetScene* s = scene();
        QCOMPARE(m_view->label(), QStringLiteral("play"));
        QVERIFY(m_view->isViewFor(QVariant(10)));
        QCOMPARE(m_view->viewData(5).value<void*>(), static_cast<void*>(data()->component(PlayId)));
        // Blocks sit on their stored cells; gate's output feeds two links, each one item.
        QCOMPARE(s->componentItem(RampId)->pos(), QPointF(2 * 16, 2 * 16));
        QCOMPARE(s->uniqueChildLinks().size(), 6);
        int fromGate = 0;
        for (LinkItem* link : s->linkItems()) {
            QVERIFY(!link->path().isEmpty());
            QVERIFY(link->fromSlotItem() && link->toSlotItem());
            if (refCompId(link->fromRef()) == GateId)
                ++fromGate;
        }
        QCOMPARE(fromGate, 2);
        // The simulator's application is readable as it comes: no block lies
        // on another, and the mini-map in the corner of a view narrower than
        // the sheet covers none of them.
        const QList<ComponentItem*> blocks = s->componentItems();
        for (ComponentItem* a : blocks) {
            for (ComponentItem* b : blocks) {
                QVERIFY2(a == b || !a->sceneBoundingRect().intersects(b->sceneBoundingRect()),
                         qPrintable(a->component()->name() + QLatin1Char('/') + b->component()->name()));
            }
        }
        // The sheet's size in the program's first window.
        m_window->resize(900, 1800);
        m_view->setFixedSize(336, 620);
        QTRY_COMPARE(m_view->size(), QSize(336, 620));
        QTest::qWait(50);
        m_view->centerOn(0, 0);
        m_view->horizontalScrollBar()->setValue(0);
        m_view->verticalScrollBar()->setValue(0);
        QWidget* mini = m_view->thumbView();
        QVERIFY(mini->isVisible());
        const QRect onViewport(m_view->viewport()->mapFrom(m_view, mini->geometry().topLeft()), mini->size());
        QVERIFY(m_view->viewport()->rect().contains(onViewport));
        const QRectF covered = m_view->mapToScene(onViewport).boundingRect();
        for (ComponentItem* block : blocks)
            QVERIFY2(!covered.intersects(block->sceneBoundingRect()), qPrintable(block->component()->name()));
        // A block moved under the mini-map moves the mini-map to a free corner.
        const QPointF under = covered.center() - s->componentItem(RampId)->pos();
        s->moveComponents(under, {RampId});
        QVERIFY(waitUntil([&] { return s->componentItem(RampId)->sceneBoundingRect().intersects(covered); }, 5000));
        QVERIFY(waitUntil([&] {
            const QRect now(m_view->viewport()->mapFrom(m_view, mini->geometry().topLeft()), mini->size());
            const QRectF area = m_view->mapToScene(now).boundingRect();
            return m_view->viewport()->rect().contains(now)
                && std::none_of(blocks.begin(), blocks.end(), [&](ComponentItem* b) {
                       return area.intersects(b->sceneBoundingRect());
                   });
        }, 5000));
        s->moveComponents(-under, {RampId});
        QVERIFY(waitUntil([&] { return s->componentItem(RampId)->pos() == QPointF(2 * 16, 2 * 16); }, 5000));
        // Linked rows are shown; the blocks were not selected when they came.
        QVERIFY(s->componentItem(AdderId)->slotItem(slotId(AdderId, "in1"))->isVisible());
        QVERIFY(s->componentItems(true).isEmpty());
        // The composite and its children are subscribed in one go after loading.
        QVERIFY(waitUntil([this] { return data()->component(PlayId)->subscriptionCount(AllSections) > 0; }, 3000));
        QVERIFY(waitUntil([this] { return data()->component(RampId)->subscriptionCount(AllSections) > 0; }, 3000));
        // Live values arrive: the ramp moves.
        SlotItem* out = s->componentItem(RampId)->slotItem(slotId(RampId, "out"));
        QVERIFY(out);
        const QString first = data()->component(RampId)->lookupValue(QStringLiteral("out"))->toString();
        QVERIFY(waitUntil([&] { return data()->component(RampId)->lookupValue(QStringLiteral("out"))->toString() != first; },
                          5000));

        // A child deleted on the device: its block and its link go.
        m_proxy->onDeleteComponent({IdleId});
        QVERIFY(waitUntil([s] { return !s->componentItem(IdleId) && s->linkItems().size() == 5; }, 5000));
    }

    void ownLinkEditsReachLateSubscriptions()
    {
        // The sheet subscribes its blocks shortly after drawing them; a link
        // made meanwhile changes the controller before the subscription
        // arrives, so no event follows. The reply to the request itself must
        // bring the change to both cached ends.
        WireSheetScene* s = scene();
        QVERIFY(waitUntil([this] { return data()->component(RampId)->subscriptionCount(AllSections) > 0; }, 3000));
        IComponent* ramp = data()->component(RampId);
        data()->commander()->unsubscribe({ramp}, AllSections);
        const quint8 rampOut = slotId(RampId, "out");
        const quint8 in2 = slotId(AdderId, "in2");
        QVERIFY(!simLinked(RampId, rampOut, AdderId, in2));
        s->linkComponents(slotRef(RampId, rampOut), slotRef(AdderId, in2));
        data()->commander()->subscribe({ramp}, AllSections);
        QVERIFY2(waitUntil([&] { return simLinked(RampId, rampOut, AdderId, in2) && s->linkItems().size() == 7
                                        && cachedLinked(RampId, rampOut, AdderId, in2); }, 5000),
                 describeLinks({RampId, AdderId}).constData());

        data()->commander()->unsubscribe({ramp}, AllSections);
        m_stack->undo();
        data()->commander()->subscribe({ramp}, AllSections);
        QVERIFY2(waitUntil([&] { return !simLinked(RampId, rampOut, AdderId, in2) && s->linkItems().size() == 6
                                        && !cachedLinked(RampId, rampOut, AdderId, in2); }, 5000),
                 describeLinks({RampId, AdderId}).constData());
    }

    void editsReachTheControllerAndUndo()
    {
        WireSheetScene* s = scene();
        ComponentType* add2 = data()->schema()->lookupType(QStringLiteral("math::Add2"));
        QVERIFY(add2);

        // Add: a new block arrives selected, as the device reports the child.
        const QString name = s->createComponent(QPointF(320, 480), add2->kitId(), add2->id());
        QVERIFY(!name.isEmpty());
        QVERIFY(waitUntil([&] { return simIdByName(name) != 0; }, 5000));
        const quint16 newId = simIdByName(name);
        QCOMPARE(simCell(newId), QPoint(20, 30));
        QVERIFY(waitUntil([&] { return s->componentItem(newId) != nullptr; }, 5000));
        QVERIFY(s->componentItem(newId)->isSelected());
        // The new child's links are read once it has come.
        QVERIFY(waitUntil([&] { return data()->component(newId)->isDataLoaded(Links); }, 5000));

        // Link: ramp out to the new block's in1.
        const quint8 rampOut = slotId(RampId, "out");
        const quint8 in1 = slotId(newId, "in1");
        s->linkComponents(slotRef(RampId, rampOut), slotRef(newId, in1));
        QVERIFY2(waitUntil([&] { return simLinked(RampId, rampOut, newId, in1) && s->linkItems().size() == 7
                                        && cachedLinked(RampId, rampOut, newId, in1); }, 10000),
                 describeLinks({RampId, newId}).constData());
        m_stack->undo();
QVERIFY(waitUntil([&] { return !simLinked(RampId, rampOut, newId, in1) && s->linkItems().size() == 6
                                       && !cachedLinked(RampId, rampOut, newId, in1); }, 5000));
        m_stack->redo();
        QVERIFY(waitUntil([&] { return simLinked(RampId, rampOut, newId, in1) && s->linkItems().size() == 7
                                       && cachedLinked(RampId, rampOut, newId, in1); }, 5000));

        // Write: through the property browser entry of the selected block.
        s->clearSelection();
        s->componentItem(SetpointId)->setSelected(true);
        const quint8 in = slotId(SetpointId, "in");
        Property* entry = m_view->visitor()->propertyForKey((quint64(SetpointId) << 32) | in);
        QVERIFY(entry);
        QVERIFY(!m_browser->items(entry).isEmpty());
        // Edited once the sheet's subscription brought the device's value.
        QVERIFY(waitUntil([&] { return data()->component(SetpointId)->hasDeviceData(Config); }, 5000));
        m_browser->setCurrentItem(m_browser->items(entry).first());
        m_manager->variantProperty(entry)->setValue(QStringLiteral("42.5"));
        const bool written = waitUntil([&] { return qFuzzyCompare(simDouble(SetpointId, "in"), 42.5); }, 5000);
        QVERIFY2(written, qPrintable(simValue(SetpointId, "in") + QStringLiteral(" stack %1").arg(m_stack->count())));
        const int afterWrite = m_stack->count();

        // Refreshes of the entry being shown never become writes.
        m_view->visitor()->onComponentPropertyUpdated(data()->component(SetpointId));
        QCOMPARE(m_stack->count(), afterWrite);
        // A float entry that is not a number is refused and restored.
        m_manager->variantProperty(entry)->setValue(QStringLiteral("abc"));
        QCOMPARE(m_stack->count(), afterWrite);
        QCOMPARE(m_manager->variantProperty(entry)->value().toString(), QStringLiteral("42.50"));

        // Move: by two cells right and one down.
        s->moveComponents(QPointF(32, 16), {RampId});
        QVERIFY(waitUntil([&] { return simCell(RampId) == QPoint(4, 3); }, 5000));
        QVERIFY(waitUntil([&] { return s->componentItem(RampId)->pos() == QPointF(64, 48); }, 5000));

        // Undo everything: each step reaches the controller.
        m_stack->undo();
        QVERIFY(waitUntil([&] { return simCell(RampId) == QPoint(2, 2); }, 5000));
        m_stack->undo();
        QVERIFY(waitUntil([&] { return qFuzzyCompare(simDouble(SetpointId, "in"), 21.5); }, 5000));
        m_stack->undo();
        QVERIFY(waitUntil([&] { return !simLinked(RampId, rampOut, newId, in1); }, 5000));
        m_stack->undo();
        QVERIFY(waitUntil([&] { return simIdByName(name) == 0; }, 5000));
        QVERIFY(waitUntil([&] { return !s->componentItem(newId) && s->componentItems().size() == 9; }, 5000));
        // And redo brings the component back under a new id, found by its name.
        m_stack->redo();
        QVERIFY(waitUntil([&] { return simIdByName(name) != 0; }, 5000));
    }

    void reposUndoFindsRecreatedChild()
    {
        QUndoStack stack;
        stack.push(new ReposComponentCommand({{TickId, QPoint(20, 20)}}, data()->component(PlayId), data()));
        QVERIFY(waitUntil([&] { return simCell(TickId) == QPoint(20, 20); }, 5000));
        ComponentType* type = data()->component(TickId)->componentType();
        m_proxy->onDeleteComponent({TickId});
        QVERIFY(waitUntil([&] { return simComp(TickId) == nullptr && !data()->component(TickId); }, 5000));
        m_proxy->onAddComponent(5, 5, type->kitId(), type->id(), PlayId, QStringLiteral("tick"));
        QVERIFY(waitUntil([&] { return simIdByName(QStringLiteral("tick")) != 0; }, 5000));
        const quint16 newId = simIdByName(QStringLiteral("tick"));
        QVERIFY(waitUntil([&] { return data()->component(PlayId)->childById(newId) != nullptr; }, 5000));
        stack.undo();
        QVERIFY(waitUntil([&] { return simCell(newId) == QPoint(22, 2); }, 5000));
    }

    void editsMergeAndLinksAreIdempotent()
    {
        QUndoStack stack;
        const quint8 in = slotId(SetpointId, "in");
        for (const char* v : {"1.5", "2.5", "3.5"})
            stack.push(new EditPropertyCommand(SetpointId, in, QString::fromLatin1(v), data()));
        QCOMPARE(stack.count(), 1);
        QVERIFY(waitUntil([&] { return qFuzzyCompare(simDouble(SetpointId, "in"), 3.5); }, 5000));
        stack.undo();
        QVERIFY(waitUntil([&] { return qFuzzyCompare(simDouble(SetpointId, "in"), 21.5); }, 5000));
        stack.redo();
        QVERIFY(waitUntil([&] { return qFuzzyCompare(simDouble(SetpointId, "in"), 3.5); }, 5000));
        // Another slot of the same component is a step of its own.
        stack.push(new EditPropertyCommand(SetpointId, slotId(SetpointId, "out"), QStringLiteral("1"), data()));
        QCOMPARE(stack.count(), 2);

        // Making a link that exists sends nothing; its undo removes it.
        const quint8 out = slotId(RampId, "out");
        const quint8 in1 = slotId(AdderId, "in1");
        const int links = m_server->app()->links().size();
        stack.push(new LinkComponentCommand(true, slotRef(RampId, out), slotRef(AdderId, in1), data()));
        QTest::qWait(200);
        QCOMPARE(m_server->app()->links().size(), links);
        stack.undo();
        QVERIFY(waitUntil([&] { return !simLinked(RampId, out, AdderId, in1); }, 5000));
        // A link whose source slot does not exist does nothing either way.
        LinkComponentCommand bogus(true, slotRef(RampId, 200), slotRef(AdderId, in1), data());
        QVERIFY(!bogus.hasEnds());
    }

    void sideSheets()
    {
        WireSheetScene* s = scene();
        // Nothing selected: the sheet's own component.
        QCOMPARE(m_host->slots_->topLevelItem(0)->data(0, Qt::UserRole).toInt(), int(PlayId));
        // Two blocks: rows name their component.
        s->componentItem(GateId)->setSelected(true);
        s->componentItem(AdderId)->setSelected(true);
        QStringList texts;
        for (int i = 0; i < m_host->slots_->topLevelItemCount(); ++i)
            texts << m_host->slots_->topLevelItem(i)->text(0);
        QVERIFY(texts.contains(QStringLiteral("gate.out")));
        QVERIFY(texts.contains(QStringLiteral("adder.in1")));
        // The links as the device reports them to the sheet's subscription.
        QVERIFY(waitUntil([&] { return m_host->links->topLevelItemCount() == 4 + 2; }, 5000));
        // One block: bare slot names; link rows carry the link's ends in link order.
        s->clearSelection();
        s->componentItem(GateId)->setSelected(true);
        QCOMPARE(m_host->slots_->topLevelItem(0)->text(0), QStringLiteral("meta"));
        QCOMPARE(m_host->links->topLevelItemCount(), 4);
        QTreeWidgetItem* row = m_host->links->topLevelItem(0);
        quint16 fc = 0, tc = 0;
        quint8 fs = 0, ts = 0;
        QVERIFY(LinkSheet::readRowData(row->data(0, Qt::UserRole).toByteArray(), &fc, &fs, &tc, &ts));
        QVERIFY(fc == GateId || tc == GateId);
        QCOMPARE(row->data(0, Qt::UserRole).toByteArray().size(), 6);
        // The property browser shows one group, titled by type and name, "Name" first.
        QCOMPARE(m_browser->properties().size(), 1);
        QCOMPARE(m_browser->properties().first()->propertyName(), QStringLiteral("logic::And2[gate]"));
        QCOMPARE(m_browser->properties().first()->subProperties().first()->propertyName(), QStringLiteral("Name"));
        // The link sheet's click flashes nothing by itself but reports the ends.
        QSignalSpy clicked(m_host->links, &LinkSheet::linkItemClicked);
        emit m_host->links->itemClicked(row, 1);
        QCOMPARE(clicked.count(), 1);
        s->flashLink(slotRef(fc, fs), slotRef(tc, ts));
        LinkItem* item = nullptr;
        QVERIFY(s->isLinked(slotRef(tc, ts), slotRef(fc, fs), &item));
        QVERIFY(item->isFlashing());
    }

    void contextMenu()
    {
        WireSheetScene* s = scene();
        ComponentItem* gate = s->componentItem(GateId);
        const QPoint onBlock = m_view->mapFromScene(gate->mapToScene(QPointF(60, 5)));
        std::unique_ptr<QMenu> menu(m_view->buildContextMenu(onBlock));
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->menu() ? a->menu()->title() : a->text());
        QVERIFY(texts.contains(QStringLiteral("Select linked items")));
        QVERIFY(texts.contains(QStringLiteral("Go to linked object ...")));
        QCOMPARE(m_host->makeLink.data().toString(), QStringLiteral("/play/gate"));
        // Selecting the linked items selects the blocks at the other ends.
        for (QAction* a : menu->actions()) {
            if (a->text() == QStringLiteral("Select linked items"))
                a->trigger();
        }
        QVERIFY(s->componentItem(IdleId)->isSelected());
        QVERIFY(s->componentItem(TickId)->isSelected());
        // Empty canvas: no linked entries, invalid data on the sheet actions.
        std::unique_ptr<QMenu> empty(m_view->buildContextMenu(m_view->mapFromScene(QPointF(3000, 3000))));
        texts.clear();
        for (QAction* a : empty->actions())
            texts << a->text();
        QVERIFY(!texts.contains(QStringLiteral("Select linked items")));
        QVERIFY(!m_host->makeLink.data().isValid());
    }

    // Blocks cut from the sheet take their links with them, on screen too:
    // what the window shows afterwards is what the sheet draws, with no
    // line left into the block that stays and nothing left of the blocks
    // where they were.
    void cutTakesLinksOffTheScreen_data()
    {
        QTest::addColumn<QList<quint16>>("cut");
        QTest::addColumn<int>("linksLeft");
        QTest::newRow("setpt (into adder.in2) and offset") << QList<quint16>{SetpointId, 19} << 5;
        QTest::newRow("setpt and tick (both linked)") << QList<quint16>{SetpointId, TickId} << 4;
    }
    void cutTakesLinksOffTheScreen()
    {
        QFETCH(QList<quint16>, cut);
        QFETCH(int, linksLeft);
        WireSheetScene* s = scene();
        m_view->centerOn(s->componentItem(AdderId));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The whole viewport, with the link into adder.in2 and the blocks
        // to go: the window as last painted, against the sheet drawn afresh.
        QVERIFY(s->isLinked(slotRef(SetpointId, slotId(SetpointId, "out")), slotRef(AdderId, slotId(AdderId, "in2"))));
        QWidget* port = m_view->viewport();
        const QRect area = port->rect();
        QVERIFY(!area.isEmpty());
        QRect where;
        const auto stale = [&] {
            where = QRect();
            const QImage fresh = port->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
            const QPoint at = port->mapTo(m_window.get(), area.topLeft());
            const QImage shown = m_window->windowHandle()->screen()
                                     ->grabWindow(m_window->winId(), at.x(), at.y(), area.width(), area.height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            if (shown.size() != fresh.size())
                return -1;
            // The mini-map lies over the viewport, where it is not drawn.
            QWidget* mini = m_view->thumbView();
            const QRect over = mini->isVisible()
                ? QRect(port->mapFrom(mini->parentWidget(), mini->geometry().topLeft()), mini->size())
                : QRect();
            int differing = 0;
            for (int y = 0; y < fresh.height(); ++y) {
                for (int x = 0; x < fresh.width(); ++x) {
                    if (!over.contains(area.topLeft() + QPoint(x, y))
                        && fresh.pixel(x, y) != shown.pixel(x, y)) {
                        ++differing;
                        where |= QRect(x, y, 1, 1);
                    }
                }
            }
            return differing;
        };
        QVERIFY(waitUntil([&] { return stale() == 0; }, 5000));
        s->clearSelection();
        for (quint16 id : cut)
            s->componentItem(id)->setSelected(true);
        s->doCut();
        QVERIFY(waitUntil([&] {
            return std::none_of(cut.begin(), cut.end(), [&](quint16 id) { return simComp(id) || s->componentItem(id); })
                && s->linkItems().size() == linksLeft;
        }, 10000));
        QStringList links;
        for (LinkItem* l : s->linkItems())
            links << l->toString() + (l->fromSlotItem() && l->toSlotItem() ? QString() : QStringLiteral(" (loose)"));
        int differing = 0;
        const bool same = waitUntil([&] { return (differing = stale()) == 0; }, 5000);
        QVERIFY2(same, qPrintable(QStringLiteral("%1 pixels differ, within (%2,%3 %4x%5) of the viewport; links: %6")
                                      .arg(differing)
                                      .arg(where.x())
                                      .arg(where.y())
                                      .arg(where.width())
                                      .arg(where.height())
                                      .arg(links.join(", "))));
    }

    void alignmentAndArrangement()
    {
        WireSheetScene* s = scene();
        // Alignment of one block does nothing.
        s->componentItem(RampId)->setSelected(true);
        s->doAlignment(Qt::AlignLeft);
        QCOMPARE(m_stack->count(), 0);
        s->componentItem(AdderId)->setSelected(true);
        s->doAlignment(Qt::AlignTop);
        QCOMPARE(m_stack->count(), 1);
        // ramp at (2,2), adder at (12,6): both move to the top row.
        QVERIFY(waitUntil([&] { return simCell(AdderId) == QPoint(12, 2) && simCell(RampId) == QPoint(2, 2); }, 5000));
        // A combined flag keeps every cell but still pushes a step.
        s->doAlignment(33);
        QCOMPARE(m_stack->count(), 2);

        // Rows inside a rectangle: the first block at (g, g), one unit apart.
        s->doAutoArrangement(QRect(160, 160, 2000, 2000), false);
        QCOMPARE(m_stack->count(), 3);
        QVERIFY(waitUntil([&] { return simCell(RampId) == QPoint(11, 11); }, 5000));
        QCOMPARE(simCell(SetpointId), QPoint(11 + 9, 11));
        // A rectangle narrower than a block: nothing moves.
        s->doAutoArrangement(QRect(0, 0, 100, 2000), false);
        QCOMPARE(m_stack->count(), 3);
        // Columns at the sheet's left edge, as a first window arranges them:
        // the links that run back around a block stay inside the scene.
        s->doAutoArrangement(QRect(0, 0, 336, 620), true);
        QCOMPARE(m_stack->count(), 4);
        QVERIFY(waitUntil([&] { return simCell(RampId) == QPoint(1, 1); }, 5000));
        QVERIFY(waitUntil([&] {
            for (LinkItem* link : s->linkItems()) {
                if (s->sceneRect().united(link->sceneBoundingRect()) != s->sceneRect())
                    return false;
            }
            return true;
        }, 5000));
        QVERIFY(s->sceneRect().contains(QRectF(0, 0, 4080, 4080)));
        // Moving past the edge clamps to the last cell.
        s->moveComponents(QPointF(100000, -100000), {RampId});
        QVERIFY(waitUntil([&] { return simCell(RampId) == QPoint(254, 0); }, 5000));
    }
};

QTEST_MAIN(TestWireSheetDevice)
#include "tst_wiresheet_device.moc"
