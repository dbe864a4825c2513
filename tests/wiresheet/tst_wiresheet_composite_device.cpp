// Composite data against the simulated controller on loopback: copy and
// paste of a linked group, a move into a folder, and their undo.

#include "dasp_test_support.h"
#include "sheet_checks.h"
#include "sim_sheet_probe.h"
#include "wiresheet_test_support.h"

#include "component_item.h"
#include "external_link_selection_dialog.h"
#include "component_loader.h"
#include "component_property_value_visitor.h"
#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit.h"
#include "link.h"
#include "link_item.h"
#include "move_component_helper.h"
#include "property.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "sheet_places.h"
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
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <algorithm>
#include <functional>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QVBoxLayout>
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
constexpr quint16 PulsesId = 17;
constexpr quint16 OffsetId = 19;
} // namespace

class TestWireSheetCompositeDevice : public QObject, public SimSheetProbe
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
    int m_linkDialogs = 0;
    // The links each outside-link question listed ("from to").
    QStringList m_linksAsked;
    // Runs before the outside-link question is answered; the answer waits
    // until it returns true.
    std::function<bool()> m_beforeLinkAnswer;

    ISedonaData* data() const override { return m_proxy->getData(); }

    // A folder made in the play folder; its id on the device.
    quint16 makeFolder()
    {
        ComponentType* folderType = data()->schema()->lookupType(QStringLiteral("sys::Folder"));
        const QString name = scene()->createComponent(QPointF(400, 400), folderType->kitId(), folderType->id());
        if (!waitUntil([&] { return simIdByName(name) != 0; }, 5000))
            return 0;
        const quint16 id = simIdByName(name);
        return waitUntil([&] { return scene()->componentItem(id) != nullptr; }, 5000) ? id : 0;
    }
    // The child of the device's component with that name, 0 when none.
    quint16 simChild(quint16 parent, const QString& name) const
    {
        SimComponent* p = simComp(parent);
        for (quint16 id : p ? p->kids : QList<quint16>()) {
            if (simComp(id) && simComp(id)->name == name)
                return id;
        }
        return 0;
    }
    // Another engineer's session writes the slot on the device.
    bool writeFromOtherSession(SedonaProxy& other, quint16 compId, const QString& slot, const QString& text)
    {
        ComponentLoader loader(other.getData());
        bool loaded = false;
        connect(&loader, &IComponentLoader::dataLoaded, this, [&] { loaded = true; });
        loader.load(compId, true, true);
        if (!waitUntil([&] { return loaded; }, 10000))
            return false;
        IComponent* c = other.getData()->component(compId);
        Slot* s = c ? c->lookupSlot(slot) : nullptr;
        if (!s)
            return false;
        std::unique_ptr<Value> v(s->defaultValue());
        if (!v->decodeString(text))
            return false;
        other.onValueChanged(compId, quint8(s->id()), v->toVariant());
        std::unique_ptr<Value> sent(s->defaultValue());
        sent->decodeString(text);
        return waitUntil([&] {
            SimComponent* sc = simComp(compId);
            Value* held = sc ? sc->value(slot) : nullptr;
            return held && held->encodeString() == sent->encodeString();
        }, 10000);
    }
    // The program holds another value than the device (as a whole-application
    // load from app.sab or an earlier read leaves it).
    void holdStale(quint16 compId, const QString& slot, const QString& text)
    {
        IComponent* c = data()->component(compId);
        Value* v = c ? c->lookupValue(slot) : nullptr;
        QVERIFY(v && v->decodeString(text));
    }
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
        connect(&m_dialogCloser, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* ext = qobject_cast<ExternalLinkSelectionDialog*>(modal)) {
                if (m_beforeLinkAnswer && !m_beforeLinkAnswer())
                    return;
                ++m_linkDialogs;
                if (auto* rows = ext->findChild<QTreeWidget*>()) {
                    for (int i = 0; i < rows->topLevelItemCount(); ++i)
                        m_linksAsked << rows->topLevelItem(i)->text(1) + QLatin1Char(' ') + rows->topLevelItem(i)->text(2);
                }
                ext->doSave();
            } else if (modal) {
                modal->close();
            }
        });
        m_dialogCloser.start();
    }

    void init()
    {
        m_linkDialogs = 0;
        m_linksAsked.clear();
        m_beforeLinkAnswer = nullptr;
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


    void copyAndPasteOfALinkedGroupWithUndo()
    {
        WireSheetScene* s = scene();
        const int before = m_server->app()->componentIds().size();
        const int linksBefore = m_server->app()->links().size();
        for (quint16 id : {RampId, SetpointId, AdderId})
            s->componentItem(id)->setSelected(true);
        QVERIFY(s->isCopyEnabled());
        QApplication::clipboard()->clear();
        s->doCopy(true);
        // The copy is made once the blocks' data came from the device.
        QVERIFY2(waitUntil([] { const QMimeData* m = QApplication::clipboard()->mimeData();
                                return m && m->hasFormat(QStringLiteral("application/x-composite-components")); }, 30000),
                 qPrintable("the clipboard holds: "
                            + (QApplication::clipboard()->mimeData()
                                   ? QApplication::clipboard()->mimeData()->formats().join(", ")
                                   : QStringLiteral("nothing"))));
        QVERIFY(s->isPasteEnabled());
        const QString xml = QString::fromUtf8(
            QApplication::clipboard()->mimeData()->data(QStringLiteral("application/x-composite-components")));
        QCOMPARE(xml.count(QStringLiteral("<link ")), 2);

        // The pointer is outside the view: the copies keep their cells,
        // shifted off the occupied ones.
        QCursor::setPos(m_view->mapToGlobal(QPoint(-50, -50)));
        s->doPaste();
        QCOMPARE(m_stack->count(), 1);
        QVERIFY(waitUntil([&] { return m_server->app()->componentIds().size() == before + 3
                                       && m_server->app()->links().size() == linksBefore + 2; }, 10000));
        QCOMPARE(m_linkDialogs, 0);
        // The copied adder is fed by the copied ramp, not by the original.
        quint16 newAdder = 0;
        for (quint16 id : m_server->app()->componentIds()) {
            SimComponent* c = simComp(id);
            if (c->parentId == PlayId && id != AdderId && c->type->qualifiedName() == QLatin1String("math::Add2"))
                newAdder = id;
        }
        QVERIFY(newAdder);
        const QList<SimLink> inLinks = m_server->app()->linksOf(newAdder);
        QCOMPARE(inLinks.size(), 2);
        for (const SimLink& l : inLinks)
            QVERIFY(l.fromComp != RampId && l.fromComp != SetpointId);
        QVERIFY(simCell(newAdder) != simCell(AdderId));

        // One undo takes back the three components and their links.
        m_stack->undo();
        QVERIFY(waitUntil([&] { return m_server->app()->componentIds().size() == before
                                       && m_server->app()->links().size() == linksBefore; }, 10000));
        QVERIFY(simComp(AdderId) && simComp(RampId));
    }

    void pasteUnderThePointerAndEmptyCopy()
    {
        WireSheetScene* s = scene();
        // Nothing selected: the clipboard keeps what it had.
        auto* marker = new QMimeData;
        marker->setText(QStringLiteral("keep"));
        QApplication::clipboard()->setMimeData(marker);
        s->clearSelection();
        s->doCopy(false);
        QCOMPARE(QApplication::clipboard()->mimeData()->text(), QStringLiteral("keep"));

        s->componentItem(TickId)->setSelected(true);
        s->doCopy(true);
        QVERIFY(waitUntil([] { return QApplication::clipboard()->mimeData()->hasFormat(
                                   QStringLiteral("application/x-composite-components")); }, 5000));
        const QPoint inView(200, 200);
        QCursor::setPos(m_view->viewport()->mapToGlobal(inView));
        if (m_view->mapFromGlobal(QCursor::pos()) != m_view->viewport()->mapTo(m_view, inView))
            QSKIP("this platform cannot place the pointer");
        const QPointF scenePt = m_view->mapToScene(m_view->mapFromGlobal(QCursor::pos()));
        const int before = m_server->app()->componentIds().size();
        s->doPaste();
        QVERIFY(waitUntil([&] { return m_server->app()->componentIds().size() == before + 1; }, 10000));
        quint16 copy = 0;
        for (quint16 id : m_server->app()->componentIds()) {
            if (id != TickId && simComp(id)->parentId == PlayId
                && simComp(id)->type->qualifiedName() == QLatin1String("func::TickTock"))
                copy = id;
        }
        QVERIFY(copy);
        const QPoint expected = ((scenePt - QPointF(16, 16)) / 16).toPoint();
        QCOMPARE(simCell(copy), expected);
    }

    void deleteAndItsUndo()
    {
        WireSheetScene* s = scene();
        const int before = m_server->app()->componentIds().size();
        s->componentItem(GateId)->setSelected(true);
        s->doDelete(true);
        QVERIFY(waitUntil([&] { return !simComp(GateId); }, 10000));
        QVERIFY(waitUntil([&] { return !s->componentItem(GateId); }, 5000));
        m_stack->undo();
        // Gate comes back under a new id with its three links.
        QVERIFY(waitUntil([&] { return m_server->app()->componentIds().size() == before
                                       && m_server->app()->links().size() == 6; }, 10000));
        QCOMPARE(m_linkDialogs, 1);
    }

    void moveIntoAFolderWithUndo()
    {
        WireSheetScene* s = scene();
        const quint16 folderId = makeFolder();
        QVERIFY(folderId);
        const int stackBefore = m_stack->count();
        s->clearSelection();
        s->componentItem(RampId)->setSelected(true);
        s->doMoveInside(data()->component(folderId), false);
        QVERIFY(waitUntil([&] { return !simComp(RampId); }, 10000));
        quint16 moved = 0;
        QVERIFY(waitUntil([&] {
            SimComponent* f = simComp(folderId);
            moved = f && f->kids.size() == 1 ? f->kids.first() : 0;
            return moved && !m_server->app()->linksOf(moved).isEmpty();
        }, 10000));
        QCOMPARE(simComp(moved)->name, QStringLiteral("rampA"));
        QCOMPARE(m_server->app()->linksOf(moved).first().toComp, AdderId);
        // The step is recorded once the device confirmed the delete.
        QVERIFY(waitUntil([&] { return m_stack->count() == stackBefore + 1; }, 10000));

        // Undo: the ramp is back on the sheet (new id), with its link, and the folder is empty.
        m_stack->undo();

        QVERIFY(waitUntil([&] {
            const quint16 back = simIdByName(QStringLiteral("rampA"));
            return back && simComp(back)->parentId == PlayId && simComp(folderId)->kids.isEmpty()
                && !m_server->app()->linksOf(back).isEmpty();
        }, 10000));
    }

    // A move into a folder asks only about the links that leave the folder:
    // a link to a block already in it becomes a link inside the folder and
    // is made without being listed.
    void moveAsksOnlyAboutLinksLeavingTheFolder()
    {
        WireSheetScene* s = scene();
        const quint16 folderId = makeFolder();
        QVERIFY(folderId);
        const auto movedInto = [&](const QString& block) {
            const quint16 id = simIdByName(block);
            return id && simComp(id)->parentId == folderId && !m_server->app()->linksOf(id).isEmpty();
        };
        // The adder, fed by rampA and setpt: both links leave the folder.
        s->clearSelection();
        s->componentItem(AdderId)->setSelected(true);
        s->doMoveInside(data()->component(folderId), false);
        QVERIFY(waitUntil([&] { return !simComp(AdderId) && movedInto(QStringLiteral("adder"))
                                       && m_server->app()->linksOf(simIdByName(QStringLiteral("adder"))).size() == 2; },
                          10000));
        QCOMPARE(m_linkDialogs, 1);
        m_linksAsked.sort();
        QCOMPARE(m_linksAsked,
                 (QStringList{QStringLiteral("/play/rampA.out adder.in1"), QStringLiteral("/play/setpt.out adder.in2")}));
        // Then setpt, whose one link goes to the adder now in the folder.
        QVERIFY(waitUntil([&] { return s->componentItem(SetpointId) != nullptr; }, 5000));
        s->clearSelection();
        s->componentItem(SetpointId)->setSelected(true);
        s->doMoveInside(data()->component(folderId), false);
        QVERIFY(waitUntil([&] { return !simComp(SetpointId) && movedInto(QStringLiteral("setpt")); }, 10000));
        QVERIFY2(m_linkDialogs == 1, qPrintable(m_linksAsked.join(QLatin1Char('|'))));
        const SimLink link = m_server->app()->linksOf(simIdByName(QStringLiteral("setpt"))).first();
        QCOMPARE(link.toComp, simIdByName(QStringLiteral("adder")));
    }

    // Another session deletes the block while the outside-link question of
    // its move is open: after the answer nothing is moved, and that is said.
    void moveOfABlockDeletedWhileAsked()
    {
        WireSheetScene* s = scene();
        const quint16 folderId = makeFolder();
        QVERIFY(folderId);
        SedonaProxy other(QHostAddress::LocalHost, m_server->port(), QStringLiteral("other"));
        other.start(QStringLiteral("admin"), QStringLiteral("admin"), QDir(DataDir));
        QVERIFY(waitUntil([&] { return other.getData() && other.getData()->appComponent(); }, 10000));
        bool deleteSent = false;
        m_beforeLinkAnswer = [&] {
            if (!deleteSent) {
                deleteSent = true;
                other.onDeleteComponent({RampId});
            }
            return data()->component(RampId) == nullptr;
        };
        QSignalSpy status(s, &WireSheetScene::updateStatusMessage);
        const int stackBefore = m_stack->count();
        const int before = m_server->app()->componentIds().size();
        s->clearSelection();
        s->componentItem(RampId)->setSelected(true);
        s->doMoveInside(data()->component(folderId), false);
        // While it reads from the device, the move says that it waits for it;
        // the question is no wait on the device; at the end, what came of it.
        const auto said = [&status] {
            QStringList lines;
            for (const QList<QVariant>& line : std::as_const(status))
                lines << line.at(0).toString();
            return lines;
        };
        QVERIFY2(waitUntil([&] { return said().filter(QStringLiteral("Nothing was moved")).size() == 1; }, 10000),
                 qPrintable(said().join(QLatin1Char('|'))));
        const QStringList lines = said();
        QVERIFY2(lines.first().startsWith(QStringLiteral("Moving /play/rampA into /play/") + simComp(folderId)->name
                                          + QStringLiteral(": waiting for device ")),
                 qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY2(lines.last().startsWith(QStringLiteral("Nothing was moved")), qPrintable(lines.join(QLatin1Char('|'))));
        QCOMPARE(m_linkDialogs, 1);
        QCOMPARE(m_stack->count(), stackBefore);
        QVERIFY(simComp(folderId)->kids.isEmpty());
        QCOMPARE(m_server->app()->componentIds().size(), before - 1);
        other.close();
    }

    // A second session writes a config value; the program holds another
    // one. Every way of moving or copying the block makes the copy with the
    // value the device holds at the moment of the move.
    void moveMakesTheCopyFromTheDevice_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<quint16>("compId");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("onDevice");
        QTest::addColumn<QString>("held");
        QTest::newRow("tree drop into a folder") << "tree" << RampId << "min" << "12.25" << "20.0";
        QTest::newRow("sheet move into a folder") << "sheet" << OffsetId << "out" << "3.5" << "1.5";
        QTest::newRow("copy into a folder (Alt)") << "copy" << PulsesId << "preset" << "7" << "0";
        QTest::newRow("cut, then paste into a folder") << "cut" << RampId << "max" << "66.0" << "80.0";
        QTest::newRow("out of a folder onto the parent's sheet") << "out" << OffsetId << "out" << "4.75" << "1.5";
        QTest::newRow("duplicate by a copy drag on the sheet") << "duplicate" << RampId << "max" << "55.5" << "80.0";
    }
    void moveMakesTheCopyFromTheDevice()
    {
        QFETCH(QString, operation);
        QFETCH(quint16, compId);
        QFETCH(QString, slot);
        QFETCH(QString, onDevice);
        QFETCH(QString, held);
        WireSheetScene* s = scene();
        const quint16 folderId = makeFolder();
        QVERIFY(folderId);
        const QString name = simComp(compId)->name;
        if (operation == QLatin1String("out")) {
            // The block is in the folder first (its sheet is not open).
            MoveComponentHelper::create(m_proxy.get(), m_stack)->moveComponent(compId, folderId, QPointF());
            QVERIFY(waitUntil([&] { return simChild(folderId, name) && !simComp(compId); }, 10000));
            compId = simChild(folderId, name);
            QVERIFY(waitUntil([&] { return data()->component(compId) != nullptr; }, 5000));
        }
        SedonaProxy other(QHostAddress::LocalHost, m_server->port(), QStringLiteral("other"));
        other.start(QStringLiteral("admin"), QStringLiteral("admin"), QDir(DataDir));
        QVERIFY(waitUntil([&] { return other.getData() && other.getData()->appComponent(); }, 10000));
        QVERIFY(writeFromOtherSession(other, compId, slot, onDevice));
        // A block on the open sheet hears of the write: the stale value is
        // put in after that.
        if (s->componentItem(compId)) {
            QVERIFY(waitUntil([&] {
                Value* v = data()->component(compId)->lookupValue(slot);
                return v && qFuzzyCompare(v->toVariant().toDouble(), onDevice.toDouble());
            }, 10000));
        }
        holdStale(compId, slot, held);

        quint16 into = folderId;
        const QList<quint16> playBefore = simComp(PlayId)->kids;
        if (operation == QLatin1String("duplicate")) {
            // The drag began before the program's data was brought up to
            // date: its data carry the stale value.
            into = PlayId;
            s->clearSelection();
            s->componentItem(compId)->setSelected(true);
            const QString xml = s->createCompositeXml(false);
            QVERIFY(!xml.isEmpty());
            QMimeData mime;
            mime.setData(QStringLiteral("application/x-composite-components"), xml.toUtf8());
            QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
            drop.setMimeData(&mime);
            drop.setSource(m_view->viewport());
            drop.setScenePos(QPointF(1200, 1200));
            drop.setPossibleActions(Qt::MoveAction | Qt::CopyAction);
            drop.setProposedAction(Qt::CopyAction);
            QCoreApplication::sendEvent(s, &drop);
        } else if (operation == QLatin1String("tree")) {
            MoveComponentHelper::create(m_proxy.get(), m_stack)->moveComponent(compId, folderId, QPointF());
        } else if (operation == QLatin1String("sheet") || operation == QLatin1String("copy")) {
            s->clearSelection();
            s->componentItem(compId)->setSelected(true);
            s->doMoveInside(data()->component(folderId), operation == QLatin1String("copy"));
        } else if (operation == QLatin1String("cut")) {
            s->clearSelection();
            s->componentItem(compId)->setSelected(true);
            s->cutSlot();
            QVERIFY(waitUntil([&] { return !simComp(compId); }, 10000));
            s->addCompositeData(QApplication::clipboard()->mimeData()->data(QStringLiteral("application/x-composite-components")),
                                nullptr, data()->component(folderId));
        } else {
            into = PlayId;
            QMimeData mime;
            mime.setData(QStringLiteral("application/x-component-object"), QByteArray::number(compId));
            markDragDevice(&mime, data());
            QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
            drop.setMimeData(&mime);
            drop.setScenePos(QPointF(1500, 1500));
            drop.setPossibleActions(Qt::MoveAction | Qt::CopyAction | Qt::LinkAction);
            drop.setProposedAction(Qt::MoveAction);
            QCoreApplication::sendEvent(s, &drop);
        }
        quint16 copy = 0;
        QVERIFY(waitUntil([&] {
            if (operation == QLatin1String("duplicate")) {
                for (quint16 kid : simComp(PlayId)->kids)
                    copy = playBefore.contains(kid) ? copy : kid;
            } else {
                copy = simChild(into, name);
            }
            return copy && copy != compId;
        }, 10000));
        QCOMPARE(simDouble(copy, slot.toLatin1().constData()), onDevice.toDouble());
        if (operation == QLatin1String("copy") || operation == QLatin1String("duplicate"))
            QVERIFY(simComp(compId));
        else
            QVERIFY(waitUntil([&] { return !simComp(compId); }, 10000));
        other.close();
    }

    // A block moved without a drop point keeps its cell where that is free,
    // else it takes the nearest free place: never on another block.
    void movedBlockTakesAFreePlace_data()
    {
        QTest::addColumn<bool>("cellTaken");
        QTest::newRow("its cell is free") << false;
        QTest::newRow("a block sits on its cell") << true;
    }
    void movedBlockTakesAFreePlace()
    {
        QFETCH(bool, cellTaken);
        const quint16 folderId = makeFolder();
        QVERIFY(folderId);
        const QPoint cell = simCell(RampId);
        quint16 blocker = 0;
        if (cellTaken) {
            ComponentType* type = data()->schema()->lookupType(QStringLiteral("func::Ramp"));
            m_proxy->onAddComponent(cell.x(), cell.y(), type->kitId(), type->id(), folderId, QStringLiteral("block"));
            QVERIFY(waitUntil([&] { return (blocker = simChild(folderId, QStringLiteral("block"))) != 0
                                           && data()->component(blocker); }, 10000));
            QCOMPARE(simCell(blocker), cell);
        }
        MoveComponentHelper::create(m_proxy.get(), m_stack)->moveComponent(RampId, folderId, QPointF());
        quint16 moved = 0;
        QVERIFY(waitUntil([&] { return (moved = simChild(folderId, QStringLiteral("rampA"))) != 0
                                       && data()->component(moved); }, 10000));
        if (!cellTaken) {
            QCOMPARE(simCell(moved), cell);
            return;
        }
        QVERIFY(waitUntil([&] { return data()->component(moved)->position() == simCell(moved); }, 5000));
        const QRect mine = SheetPlaces::blockCells(data()->component(moved), simCell(moved));
        const QRect theirs = SheetPlaces::blockCells(data()->component(blocker), simCell(blocker));
        QVERIFY2(!mine.intersects(theirs), qPrintable(QStringLiteral("(%1,%2) on (%3,%4)")
                                                           .arg(mine.x()).arg(mine.y()).arg(theirs.x()).arg(theirs.y())));
        // The nearest free place: one cell nearer is taken or off the sheet.
        const QPoint d = simCell(moved) - cell;
        QVERIFY2(qMax(qAbs(d.x()), qAbs(d.y())) <= theirs.width(), qPrintable(QStringLiteral("%1,%2").arg(d.x()).arg(d.y())));
    }

    // Another session fills a folder with blocks it gives no place ("row":
    // all stored at the first cell, shown side by side, with a link from
    // the last of them into the first). Blocks moved into the folder by a
    // tree drag or a sheet drag land where no block is shown; so does a
    // block the other session adds without a place afterwards ("add"); no
    // link of the folder's sheet is drawn across a block it does not join.
    void movedBlocksIntoAFullFolder_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("tree drag") << QStringList{"row", "tree"};
        QTest::newRow("sheet drag") << QStringList{"row", "sheet"};
        QTest::newRow("both, then a block added without a place") << QStringList{"row", "tree", "sheet", "add"};
        // rampA keeps its cell (2, 2); the first cell is free but for it.
        QTest::newRow("tree drag into an empty folder, then a block added without a place")
            << QStringList{"tree", "add"};
    }
    void movedBlocksIntoAFullFolder()
    {
        QFETCH(QStringList, steps);
        WireSheetScene* s = scene();
        const quint16 folderId = makeFolder();
        QVERIFY(folderId);
        // The folder's sheet is open, as the engineer looks at it.
        WireSheetScene sheet(data()->component(folderId), m_proxy.get(), m_stack);
        sheet.setSceneRect(0, 0, 4080, 4080);
        sheet.renderScene();
        QVERIFY(waitUntil([&] { return sheet.isLoaded(); }, 10000));
        SedonaProxy other(QHostAddress::LocalHost, m_server->port(), QStringLiteral("other"));
        other.start(QStringLiteral("admin"), QStringLiteral("admin"), QDir(DataDir));
        QVERIFY(waitUntil([&] { return other.getData() && other.getData()->appComponent(); }, 10000));
        ComponentType* add2 = data()->schema()->lookupType(QStringLiteral("math::Add2"));
        QStringList names;
        if (steps.first() == QLatin1String("row")) {
            steps.removeFirst();
            QList<quint16> rowIds;
            for (const QString& name : {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}) {
                other.onAddComponent(0, 0, add2->kitId(), add2->id(), folderId, name);
                QVERIFY(waitUntil([&] { return simChild(folderId, name) != 0; }, 10000));
                rowIds << simChild(folderId, name);
                names << name;
                QCOMPARE(simCell(rowIds.last()), QPoint(0, 0));
            }
            QVERIFY(waitUntil([&] { return sheet.componentItems().size() == 3; }, 10000));
            const quint8 out = slotId(rowIds.first(), "out");
            const quint8 in1 = slotId(rowIds.first(), "in1");
            other.onLinkComponent({rowIds.last(), out}, {rowIds.first(), in1});
            QVERIFY(waitUntil([&] { return simLinked(rowIds.last(), out, rowIds.first(), in1); }, 10000));
            QVERIFY(waitUntil([&] { return sheet.linkItems().size() == 1; }, 10000));
        }
        for (const QString& step : std::as_const(steps)) {
            // A move is done once it is recorded as a step.
            const int recorded = m_stack->count() + (step == QLatin1String("add") ? 0 : 1);
            if (step == QLatin1String("tree")) {
                // As the navigation tree drops a node on a folder: no point.
                MoveComponentHelper::create(m_proxy.get(), m_stack)->moveComponent(RampId, folderId, QPointF(0, 0));
                names << QStringLiteral("rampA");
            } else if (step == QLatin1String("sheet")) {
                s->clearSelection();
                s->componentItem(AdderId)->setSelected(true);
                s->doMoveInside(data()->component(folderId), false);
                names << QStringLiteral("adder");
            } else {
                other.onAddComponent(0, 0, add2->kitId(), add2->id(), folderId, QStringLiteral("late"));
                names << QStringLiteral("late");
            }
            QVERIFY(waitUntil([&] {
                const quint16 id = simChild(folderId, names.last());
                return id && sheet.componentItem(id) && sheet.componentItems().size() == names.size()
                    && m_stack->count() == recorded;
            }, 10000));
        }
        // Where each block is shown, once the sheet has followed the device.
        QVERIFY(waitUntil([&] {
            for (ComponentItem* block : sheet.componentItems()) {
                IComponent* c = block->component();
                if (!c || block->pos() != QPointF(sheet.shownCell(c) * 16))
                    return false;
            }
            return true;
        }, 10000));
        const QString onEachOther = SheetChecks::blocksOnEachOther(&sheet);
        QVERIFY2(onEachOther.isEmpty(), qPrintable(onEachOther));
        QVERIFY(waitUntil([&] { return sheet.linkItems().size() >= 1; }, 10000));
        QString behind;
        QVERIFY2(waitUntil([&] { return (behind = SheetChecks::linkBehindABlock(&sheet)).isEmpty(); }, 10000),
                 qPrintable(behind));
        other.close();
    }

    // A tree drag moves rampA into a folder and a sheet move of the adder
    // it drives follows before the first is done: at once, or once the
    // device has deleted rampA (its id free again). Both arrive with the
    // link between them, and the originals are gone.
    void movesStartedBackToBack_data()
    {
        QTest::addColumn<bool>("afterTheDelete");
        QTest::newRow("at once") << false;
        QTest::newRow("once the original is deleted") << true;
    }
    void movesStartedBackToBack()
    {
        QFETCH(bool, afterTheDelete);
        WireSheetScene* s = scene();
        const quint16 folderId = makeFolder();
        QVERIFY(folderId);
        QVERIFY(simLinked(RampId, slotId(RampId, "out"), AdderId, slotId(AdderId, "in1")));
        const int before = m_stack->count();
        MoveComponentHelper::create(m_proxy.get(), m_stack)->moveComponent(RampId, folderId, QPointF(0, 0));
        if (afterTheDelete)
            QVERIFY(waitUntil([&] { return !simComp(RampId); }, 10000));
        s->clearSelection();
        s->componentItem(AdderId)->setSelected(true);
        s->doMoveInside(data()->component(folderId), false);
        QVERIFY(waitUntil([&] { return m_stack->count() == before + 2; }, 20000));
        const quint16 ramp = simChild(folderId, QStringLiteral("rampA"));
        const quint16 adder = simChild(folderId, QStringLiteral("adder"));
        QVERIFY(ramp && adder);
        QVERIFY(!simChild(PlayId, QStringLiteral("rampA")) && !simChild(PlayId, QStringLiteral("adder")));
        QVERIFY(simLinked(ramp, slotId(ramp, "out"), adder, slotId(adder, "in1")));
        // What the program holds is what the device holds.
        QVERIFY(waitUntil([&] {
            IComponent* a = data()->component(adder);
            IComponent* r = data()->component(ramp);
            return a && r && a->name() == QLatin1String("adder") && r->name() == QLatin1String("rampA")
                && a->parentId() == folderId && r->parentId() == folderId;
        }, 10000));
    }

    void foreignMoveDropIsACopy()
    {
        WireSheetScene* s = scene();
        for (quint16 id : {TickId})
            s->componentItem(id)->setSelected(true);
        const QString xml = s->createCompositeXml(false);
        QVERIFY(!xml.isEmpty());
        s->clearSelection();
        const int before = m_server->app()->componentIds().size();
        QMimeData mime;
        mime.setData(QStringLiteral("application/x-composite-components"), xml.toUtf8());
        // A move drop whose drag did not start in this sheet's view.
        QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
        drop.setMimeData(&mime);
        drop.setScenePos(QPointF(600, 600));
        drop.setPossibleActions(Qt::MoveAction | Qt::CopyAction);
        drop.setProposedAction(Qt::MoveAction);
        QCoreApplication::sendEvent(s, &drop);
        QVERIFY(waitUntil([&] { return m_server->app()->componentIds().size() == before + 1; }, 10000));
        QVERIFY(simComp(TickId));
    }
};

QTEST_MAIN(TestWireSheetCompositeDevice)
#include "tst_wiresheet_composite_device.moc"
