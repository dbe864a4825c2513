// Composite data against the simulated controller on loopback: copy and
// paste of a linked group, a move into a folder, and their undo.

#include "dasp_test_support.h"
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
    // Runs before the outside-link question is answered; the answer waits
    // until it returns true.
    std::function<bool()> m_beforeLinkAnswer;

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
        connect(&m_dialogCloser, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* ext = qobject_cast<ExternalLinkSelectionDialog*>(modal)) {
                if (m_beforeLinkAnswer && !m_beforeLinkAnswer())
                    return;
                ++m_linkDialogs;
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
        QVERIFY(waitUntil([] { const QMimeData* m = QApplication::clipboard()->mimeData();
                               return m && m->hasFormat(QStringLiteral("application/x-composite-components")); }, 5000));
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
        ComponentType* folderType = data()->schema()->lookupType(QStringLiteral("sys::Folder"));
        const QString name = s->createComponent(QPointF(400, 400), folderType->kitId(), folderType->id());
        QVERIFY(waitUntil([&] { return simIdByName(name) != 0; }, 5000));
        const quint16 folderId = simIdByName(name);
        QVERIFY(waitUntil([&] { return s->componentItem(folderId) != nullptr; }, 5000));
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
        QCOMPARE(m_stack->count(), stackBefore + 1);

        // Undo: the ramp is back on the sheet (new id), with its link, and the folder is empty.
        m_stack->undo();

        QVERIFY(waitUntil([&] {
            const quint16 back = simIdByName(QStringLiteral("rampA"));
            return back && simComp(back)->parentId == PlayId && simComp(folderId)->kids.isEmpty()
                && !m_server->app()->linksOf(back).isEmpty();
        }, 10000));
    }

    // Another session deletes the block while the outside-link question of
    // its move is open: after the answer nothing is moved, and that is said.
    void moveOfABlockDeletedWhileAsked()
    {
        WireSheetScene* s = scene();
        ComponentType* folderType = data()->schema()->lookupType(QStringLiteral("sys::Folder"));
        const QString name = s->createComponent(QPointF(400, 400), folderType->kitId(), folderType->id());
        QVERIFY(waitUntil([&] { return simIdByName(name) != 0; }, 5000));
        const quint16 folderId = simIdByName(name);
        QVERIFY(waitUntil([&] { return s->componentItem(folderId) != nullptr; }, 5000));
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
        QVERIFY(waitUntil([&] { return !status.isEmpty(); }, 10000));
        QVERIFY2(status.last().at(0).toString().startsWith(QStringLiteral("Nothing was moved")),
                 qPrintable(status.last().at(0).toString()));
        QCOMPARE(m_linkDialogs, 1);
        QCOMPARE(m_stack->count(), stackBefore);
        QVERIFY(simComp(folderId)->kids.isEmpty());
        QCOMPARE(m_server->app()->componentIds().size(), before - 1);
        other.close();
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
