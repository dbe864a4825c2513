// Moves in the navigation tree against the real Sedona VM of the shared
// fixtures: the copy is made from what the VM holds at the moment of the
// move (another session wrote values, the program holds the saved
// application), and a VM that stops (SIGSTOP) at each step of a move never
// ends without the component or its link; what the program says matches
// what the VM holds once it runs again (SIGCONT). The VM is started anew for
// every case. Skips, saying why, when the fixture is absent or cannot run.

#include "process_signals.h"
#include <QAbstractButton>
#include <QLabel>

#include "dasp_test_support.h"
#include "sedona_vm_support.h"
#include "side_by_side_main.h"
#include "shell_test_support.h"
#include "sheet_checks.h"

#include "component_loader.h"
#include "device_fresh_read.h"
#include "device_mediator.h"
#include "external_link_selection_dialog.h"
#include "full_data_loader.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "link.h"
#include "main_window.h"
#include "move_component_helper.h"
#include "app_tree_items.h"
#include "app_tree_model.h"
#include "component_type.h"
#include "kit.h"
#include "schema.h"
#include "wiresheet_find_panel.h"
#include "wiresheet_host_adapter.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"
#include "sedona_proxy.h"
#include "settings.h"
#include "slot.h"
#include "value.h"

#include <QProgressDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace ShellTest;

namespace {
IComponent* byPath(ISedonaData* data, const QString& path)
{
    IComponent* c = data ? data->appComponent() : nullptr;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!c)
            return nullptr;
        c = c->childByName(part);
    }
    return c;
}

// What the VM holds: the component at the path read anew by the session,
// with its values and links; null when the VM has none there.
IComponent* readAnew(SedonaProxy& session, const QString& path)
{
    ComponentLoader loader(session.getData());
    bool done = false;
    bool found = false;
    QObject::connect(&loader, &IComponentLoader::dataLoaded, [&] { done = found = true; });
    QObject::connect(&loader, &IComponentLoader::dataLoadFailed, [&] { done = true; });
    loader.load(path, true, true);
    if (!QTest::qWaitFor([&] { return done; }, 15000) || !found)
        return nullptr;
    return byPath(session.getData(), path);
}

// Whether the VM links the two slots ("/play/tick.out"): the folders of
// both ends read anew, with their children's links.
bool vmLinked(SedonaProxy& session, const QString& from, const QString& to)
{
    const QString fromComp = from.section(QLatin1Char('.'), 0, 0);
    const QString toComp = to.section(QLatin1Char('.'), 0, 0);
    DeviceFreshRead read(&session);
    read.addFolderPath(fromComp.section(QLatin1Char('/'), 0, -2));
    read.addFolderPath(toComp.section(QLatin1Char('/'), 0, -2));
    bool done = false;
    QObject::connect(&read, &DeviceFreshRead::finished, [&] { done = true; });
    QObject::connect(&read, &DeviceFreshRead::failed, [&] { done = true; });
    read.start();
    if (!QTest::qWaitFor([&] { return done; }, 15000))
        return false;
    ISedonaData* data = session.getData();
    IComponent* f = data->componentByPath(fromComp);
    IComponent* t = data->componentByPath(toComp);
    Slot* fs = f ? f->lookupSlot(from.section(QLatin1Char('.'), 1)) : nullptr;
    Slot* ts = t ? t->lookupSlot(to.section(QLatin1Char('.'), 1)) : nullptr;
    if (!fs || !ts)
        return false;
    const Link wanted(f->id(), quint8(fs->id()), t->id(), quint8(ts->id()));
    const QList<Link*> links = t->links();
    return std::any_of(links.begin(), links.end(), [&](Link* l) { return *l == wanted; });
}

// The paths of the components the navigation tree lists, every folder
// expanded as the user expands it, by the names it shows.
QStringList treePaths(AppTreeModel* model)
{
    QStringList paths;
    std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent, const QString& path) {
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex row = model->index(r, 0, parent);
            const QString kind = row.data(NodeKindRole).toString();
            if (kind == QLatin1String("Platform")) {
                walk(row, QString());
            } else if (kind == QLatin1String("Component")) {
                const bool app = row.data(NodeKeyRole).toInt() == 0;
                QString name = row.data(Qt::DisplayRole).toString();
                name.remove(QRegularExpression(QStringLiteral(" \\*$")));
                const QString here = app ? QString() : path + QLatin1Char('/') + name;
                if (!app)
                    paths << here;
                walk(row, here);
            }
        }
    };
    walk(QModelIndex(), QString());
    return paths;
}

QString valueOf(IComponent* c, const QString& slot)
{
    Value* v = c ? c->lookupValue(slot) : nullptr;
    return v ? v->encodeString() : QStringLiteral("(none)");
}
} // namespace

#include "../common/debug_log.h"

class TestRealVmMove : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SedonaVm::Framework> m_fw;
    std::unique_ptr<Fixture> m_fixture;
    QString m_dataDir;

    void writeEntry()
    {
        QSettings s;
        s.beginGroup(QStringLiteral("Projects/Recent"));
        s.beginWriteArray(QStringLiteral("hosts"));
        s.setArrayIndex(0);
        s.setValue("host", "127.0.0.1");
        s.setValue("protocol", "sox");
        s.setValue("port", QString::number(m_fw->vm->port()));
        s.setValue("user", "admin");
        s.setValue("desc", "admin");
        s.setValue("dataDir", m_dataDir);
        s.setValue("rememberPass", true);
        m_fixture->store()->writePassword(hostPasswordKey("Projects/Recent", QStringLiteral("admin")),
                                          QStringLiteral("pw"));
        s.endArray();
        s.endGroup();
        s.sync();
    }

    // The question about a moved block's outside links is answered with the
    // links kept; any other dialog is rejected.
    static void keepOutsideLinks(Answerer& answers)
    {
        answers.m_onDialog = [](QDialog* d) {
            if (auto* ext = qobject_cast<ExternalLinkSelectionDialog*>(d))
                ext->doSave();
            else
                d->reject();
        };
    }

    // The device's workspace, or null; the bound is for a hung open only
    // (a slowed machine may take many seconds to open it).
    static DeviceMediator* open(MainWindow& w)
    {
        w.openDevice(QStringLiteral("Projects/Recent"), QStringLiteral("admin"));
        if (!QTest::qWaitFor([&w] { return w.currentMediator() && w.currentMediator()->navTree(); }, 60000))
            return nullptr;
        return w.currentMediator();
    }

    static bool treeLoaded(DeviceMediator* m)
    {
        IComponent* app = m->deviceData()->appComponent();
        app->loadDescendantData(Tree);
        return QTest::qWaitFor([app] { return app->isDescendantDataLoaded(Tree); }, 20000);
    }

    std::unique_ptr<SedonaProxy> otherSession()
    {
        auto other = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, m_fw->vm->port(), QStringLiteral("other"));
        other->start(QStringLiteral("admin"), QStringLiteral("pw"), QDir(m_dataDir));
        if (!QTest::qWaitFor([&] { return other->getData() && other->getData()->appComponent(); }, 15000))
            return nullptr;
        return other;
    }

    // The other session writes the slot and reads it back from the VM.
    static bool write(SedonaProxy& other, const QString& path, const QString& slot, const QString& text)
    {
        IComponent* c = readAnew(other, path);
        Slot* s = c ? c->lookupSlot(slot) : nullptr;
        if (!s)
            return false;
        std::unique_ptr<Value> v(s->defaultValue());
        if (!v->decodeString(text))
            return false;
        const QString wanted = v->encodeString();
        other.onValueChanged(c->id(), quint8(s->id()), v->toVariant());
        return QTest::qWaitFor([&] { return valueOf(readAnew(other, path), slot) == wanted; }, 10000);
    }

private slots:
    void initTestCase()
    {
        m_fw = std::make_unique<SedonaVm::Framework>();
        if (!m_fw->skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("real Sedona VM not available: ") + m_fw->skipReason));
        m_dataDir = m_fw->home->path();
        ComponentLoader::setDefaultTimeout(5000);
        static DebugLog debugLog(4000);
        Logging::Logger::instance().addDestination(&debugLog);
        if (qEnvironmentVariableIsSet("ZEL_DEBUG_LOG"))
            Logging::Logger::instance().setLoggingLevel(Logging::DebugLevel);
    }
    void cleanupTestCase() { m_fw.reset(); }

    void init()
    {
        // Every case starts from the fixture's application.
        QString error;
        QVERIFY2(m_fw->vm->start(*m_fw->home, &error), qPrintable(error));
        m_fixture = std::make_unique<Fixture>();
        writeEntry();
        // The VM drops a request that reaches it while its window to the
        // program is full of the events it sends every scan: such a request
        // goes again after a second rather than four. A silent VM is still
        // given up after twenty seconds, as by default.
        QSettings s;
        s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 1000);
        s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 20);
    }
    void cleanup()
    {
        // A box that comes after its case ended would wait for an answer
        // nobody gives: it is closed and named.
        Answerer late([](const QString&) { return QMessageBox::NoButton; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        m_fixture.reset();
        QVERIFY2(late.texts().isEmpty(),
                 qPrintable(QStringLiteral("shown after the case: ") + late.texts().join(QLatin1Char('|'))));
    }

    // Another session writes values; the program holds others (never read,
    // or the saved application loaded whole). The tree move makes the copy
    // with what the VM holds.
    void moveCopiesWhatTheVmHolds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("into");
        QTest::addColumn<QStringList>("writes"); // slot=value pairs
        QTest::addColumn<bool>("wholeApplication");
        QTest::addColumn<QString>("link"); // of the copy, "from -> to"
        QTest::newRow("counter never opened, into sub")
            << "/play/counter" << "/play/sub" << QStringList{"preset=7", "dir=false"} << false
            << "/play/tick.out -> /play/sub/counter.in";
        QTest::newRow("rampB read before the write, into sub")
            << "/play/rampB" << "/play/sub" << QStringList{"min=3.5", "max=9.5"} << false
            << "/play/sub/rampB.out -> /play/adder.in2";
        QTest::newRow("rampA from the saved application, into sub")
            << "/play/rampA" << "/play/sub" << QStringList{"min=12.25"} << true
            << "/play/sub/rampA.out -> /play/adder.in1";
        QTest::newRow("sub/offset out of its folder")
            << "/play/sub/offset" << "/play" << QStringList{"out=3.5"} << false
            << "/play/offset.out -> /play/sub/sum.in2";
    }
    void moveCopiesWhatTheVmHolds()
    {
        QFETCH(QString, path);
        QFETCH(QString, into);
        QFETCH(QStringList, writes);
        QFETCH(bool, wholeApplication);
        QFETCH(QString, link);
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        keepOutsideLinks(answers);
        DeviceMediator* m = open(w);
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        QVERIFY(treeLoaded(m));
        if (path.contains(QLatin1String("rampB"))) {
            // Read by the program before the other session writes.
            IComponent* c = byPath(data, path);
            data->loadComponent(c->id(), Props, true);
            QTRY_VERIFY_WITH_TIMEOUT(c->isDataLoaded(Config), 10000);
        }
        std::unique_ptr<SedonaProxy> other = otherSession();
        QVERIFY(other);
        QStringList expected;
        for (const QString& pair : std::as_const(writes)) {
            const QString slot = pair.section(QLatin1Char('='), 0, 0);
            QVERIFY(write(*other, path, slot, pair.section(QLatin1Char('='), 1)));
            expected << slot + QLatin1Char('=') + valueOf(readAnew(*other, path), slot);
        }
        if (wholeApplication) {
            // The saved application (min 20.0) fills the program's data.
            FullDataLoader loader(data);
            QSignalSpy success(&loader, &FullDataLoader::dataLoadSuccess);
            QSignalSpy failure(&loader, &FullDataLoader::dataLoadFailure);
            QVERIFY(loader.start());
            QTRY_COMPARE_WITH_TIMEOUT(success.size() + failure.size(), 1, 30000);
            QCOMPARE(success.size(), 1);
            QCOMPARE(byPath(data, path)->lookupValue(QStringLiteral("min"))->toVariant().toDouble(), 20.0);
        }
        IComponent* moved = byPath(data, path);
        QVERIFY(moved);
        const int steps = w.defaultUndoStack()->count();
        QVERIFY(dropComponentOn(m->navModel(), moved->id(), byPath(data, into)));
        const QString name = path.section(QLatin1Char('/'), -1);
        const QString copyPath = into + QLatin1Char('/') + name;
        QTRY_VERIFY_WITH_TIMEOUT(readAnew(*other, copyPath) && !readAnew(*other, path), 30000);
        IComponent* copy = readAnew(*other, copyPath);
        QStringList held;
        for (const QString& pair : std::as_const(writes)) {
            const QString slot = pair.section(QLatin1Char('='), 0, 0);
            held << slot + QLatin1Char('=') + valueOf(copy, slot);
        }
        QCOMPARE(held, expected);
        // With its link (into an input taken by the original, once that went).
        QTRY_VERIFY_WITH_TIMEOUT(vmLinked(*other, link.section(QStringLiteral(" -> "), 0, 0),
                                          link.section(QStringLiteral(" -> "), 1, 1)),
                                 15000);
        // The program's move is over once its step can be undone: the
        // device may hold the move before the program has read it back.
        QTRY_VERIFY2_WITH_TIMEOUT(w.defaultUndoStack()->count() == steps + 1,
                                  qPrintable(answers.texts().join(QLatin1Char('|'))), 30000);
        QVERIFY2(!answers.saw(QStringLiteral("not moved")), qPrintable(answers.texts().join(QLatin1Char('|'))));
        other->close();
        w.closeDevice(m);
    }

    // The VM holds another application than the one it saved: a block moved
    // by this program, a block renamed, added or deleted by a second session,
    // nothing saved. Opened again, the navigation tree lists the VM's names
    // and children, every folder expanded, and Find (Name, Global Search)
    // finds what the VM holds, folders never opened included.
    void treeAndFindAfterAReopen_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("notListed");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("rampA moved into sub by this program")
            << "move" << QStringList{"/play/sub/rampA", "/play/sub/offset"} << QStringList{"/play/rampA"} << "rampA"
            << QStringList{"/play/sub/rampA"};
        QTest::newRow("setpt renamed setp2 by a second session")
            << "rename" << QStringList{"/play/setp2"} << QStringList{"/play/setpt"} << "setp"
            << QStringList{"/play/setp2"};
        QTest::newRow("newA added into sub by a second session")
            << "add" << QStringList{"/play/sub/newA"} << QStringList{} << "newA" << QStringList{"/play/sub/newA"};
        QTest::newRow("sub/both deleted by a second session")
            << "delete" << QStringList{"/play/sub/sum"} << QStringList{"/play/sub/both"} << "both" << QStringList{};
    }
    void treeAndFindAfterAReopen()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, notListed);
        QFETCH(QString, find);
        QFETCH(QStringList, found);
        registerBuiltInWorkspaceViews();
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        // Nothing is saved.
        Answerer answers([](const QString&) { return QMessageBox::No; });
        keepOutsideLinks(answers);
        QPointer<DeviceMediator> m = open(w);
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        std::unique_ptr<SedonaProxy> other = otherSession();
        QVERIFY(other);
        if (change == QLatin1String("move")) {
            QVERIFY(treeLoaded(m));
            QVERIFY(dropComponentOn(m->navModel(), byPath(data, QStringLiteral("/play/rampA"))->id(),
                                    byPath(data, QStringLiteral("/play/sub"))));
            QTRY_VERIFY_WITH_TIMEOUT(readAnew(*other, QStringLiteral("/play/sub/rampA"))
                                         && !readAnew(*other, QStringLiteral("/play/rampA")),
                                     30000);
            // Over for the program too (it reads the device back first).
            QTRY_VERIFY2_WITH_TIMEOUT(w.defaultUndoStack()->count() == 1,
                                      qPrintable(answers.texts().join(QLatin1Char('|'))), 30000);
        }
        w.closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(!m, 15000);
        if (change == QLatin1String("rename")) {
            IComponent* setpoint = readAnew(*other, QStringLiteral("/play/setpt"));
            QVERIFY(setpoint);
            other->onNameChanged(setpoint->id(), QStringLiteral("setp2"));
            QTRY_VERIFY_WITH_TIMEOUT(readAnew(*other, QStringLiteral("/play/setp2")), 10000);
        } else if (change == QLatin1String("add")) {
            IComponent* sub = readAnew(*other, QStringLiteral("/play/sub"));
            QVERIFY(sub);
            Kit* kit = other->getData()->schema()->kitByName(QStringLiteral("control"));
            ComponentType* type = kit ? kit->type(QStringLiteral("ConstFloat")) : nullptr;
            QVERIFY(type);
            QVariant noValues;
            other->onAddComponent(2, 30, kit->id(), type->id(), sub->id(), QStringLiteral("newA"), noValues, nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(readAnew(*other, QStringLiteral("/play/sub/newA")), 10000);
        } else if (change == QLatin1String("delete")) {
            IComponent* both = readAnew(*other, QStringLiteral("/play/sub/both"));
            QVERIFY(both);
            other->onDeleteComponent({both->id()});
            QTRY_VERIFY_WITH_TIMEOUT(!readAnew(*other, QStringLiteral("/play/sub/both")), 10000);
        }

        m = open(w);
        QVERIFY(m);
        // The application's sheet is loaded (from app.sab, which the VM
        // holds as it was saved, and the VM).
        QTRY_VERIFY_WITH_TIMEOUT(m->currentWireSheetScene() && m->currentWireSheetScene()->isLoaded(), 30000);
        QStringList shown;
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                shown = treePaths(m->navModel());
                return std::all_of(listed.begin(), listed.end(), [&](const QString& p) { return shown.contains(p); })
                    && std::none_of(notListed.begin(), notListed.end(),
                                    [&](const QString& p) { return shown.contains(p); });
            }(),
            qPrintable(shown.join(QLatin1Char(' '))), 20000);
        w.doFind();
        auto* dialog = w.findChild<FindDialog*>();
        QVERIFY(dialog);
        emit dialog->findNext(find, FindByName, false, true);
        auto* results = dialog->findChild<QTreeWidget*>(QStringLiteral("resultView"));
        QStringList hits;
        for (int i = 0; i < results->topLevelItemCount(); ++i)
            hits << results->topLevelItem(i)->text(2);
        QCOMPARE(hits, found);
        QCOMPARE(dialog->findChild<QStatusBar*>()->currentMessage(),
                 QStringLiteral("%1 results found.").arg(found.size()));
        QVERIFY2(!answers.saw(QStringLiteral("not moved")), qPrintable(answers.texts().join(QLatin1Char('|'))));
        other->close();
        w.closeDevice(m);
    }

    // Undo moves the component back (with its link into the input the copy
    // drove), redo moves it again; each from what the VM holds then.
    void undoAndRedoOfAMove()
    {
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        keepOutsideLinks(answers);
        DeviceMediator* m = open(w);
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        QVERIFY(treeLoaded(m));
        std::unique_ptr<SedonaProxy> other = otherSession();
        QVERIFY(other);
        const QString link = QStringLiteral("/play/sub/sum.in2");
        QVERIFY(dropComponentOn(m->navModel(), byPath(data, QStringLiteral("/play/sub/offset"))->id(),
                                byPath(data, QStringLiteral("/play"))));
        QTRY_VERIFY_WITH_TIMEOUT(w.defaultUndoStack()->count() == 1, 30000);
        QVERIFY(vmLinked(*other, QStringLiteral("/play/offset.out"), link));
        QVERIFY(!readAnew(*other, QStringLiteral("/play/sub/offset")));
        // The other session changes the moved block before the undo.
        QVERIFY(write(*other, QStringLiteral("/play/offset"), QStringLiteral("out"), QStringLiteral("6.5")));

        w.defaultUndoStack()->undo();
        QTRY_VERIFY_WITH_TIMEOUT(vmLinked(*other, QStringLiteral("/play/sub/offset.out"), link)
                                     && !readAnew(*other, QStringLiteral("/play/offset")),
                                 30000);
        QCOMPARE(readAnew(*other, QStringLiteral("/play/sub/offset"))->lookupValue(QStringLiteral("out"))->toVariant().toDouble(),
                 6.5);

        w.defaultUndoStack()->redo();
        QTRY_VERIFY_WITH_TIMEOUT(vmLinked(*other, QStringLiteral("/play/offset.out"), link)
                                     && !readAnew(*other, QStringLiteral("/play/sub/offset")),
                                 30000);
        // Over for the program too (it reads the device back first).
        QTRY_VERIFY_WITH_TIMEOUT(MoveComponentHelper::waitingOn(m->getProxy()).isEmpty(), 30000);
        QVERIFY2(!answers.saw(QStringLiteral("not moved")) && !answers.saw(QStringLiteral("interrupted")),
                 qPrintable(answers.texts().join(QLatin1Char('|'))));
        other->close();
        w.closeDevice(m);
    }

    // The fixture's folders hold blocks no tool placed (all at the first
    // cell, shown side by side). rampA dropped on sub in the tree, counter
    // moved into sub on the play sheet, then a block another session adds
    // to sub without a place: on sub's sheet no block lies on another, and
    // no link is drawn across a block it does not join.
    void movedBlocksLandApart()
    {
        registerBuiltInWorkspaceViews();
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        keepOutsideLinks(answers);
        DeviceMediator* m = open(w);
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        QVERIFY(treeLoaded(m));
        std::unique_ptr<SedonaProxy> other = otherSession();
        QVERIFY(other);
        const auto sheetOf = [&](const QString& path, int blocks) -> WireSheet::WireSheetScene* {
            m->createMainViewForComponent(byPath(data, path), true, true, false);
            auto* view = qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView());
            WireSheet::WireSheetScene* scene = view ? view->sheetScene() : nullptr;
            return scene && QTest::qWaitFor([&] { return scene->isLoaded() && scene->componentItems().size() == blocks; },
                                            20000)
                ? scene
                : nullptr;
        };
        QPointer<WireSheet::WireSheetScene> play = sheetOf(QStringLiteral("/play"), 9);
        QVERIFY(play);
        QPointer<WireSheet::WireSheetScene> sub = sheetOf(QStringLiteral("/play/sub"), 3);
        QVERIFY(sub);

        QVERIFY(dropComponentOn(m->navModel(), byPath(data, QStringLiteral("/play/rampA"))->id(),
                                byPath(data, QStringLiteral("/play/sub"))));
        QTRY_VERIFY_WITH_TIMEOUT(byPath(data, QStringLiteral("/play/sub/rampA")) && sub->componentItems().size() == 4
                                     && w.defaultUndoStack()->count() == 1,
                                 30000);
        QVERIFY(play);
        play->clearSelection();
        play->componentItem(byPath(data, QStringLiteral("/play/counter"))->id())->setSelected(true);
        play->doMoveInside(byPath(data, QStringLiteral("/play/sub")), false);
        QTRY_VERIFY_WITH_TIMEOUT(byPath(data, QStringLiteral("/play/sub/counter")) && sub->componentItems().size() == 5
                                     && !byPath(data, QStringLiteral("/play/counter"))
                                     && MoveComponentHelper::waitingOn(m->getProxy()).isEmpty(),
                                 30000);
        ComponentType* and2 = data->schema()->lookupType(QStringLiteral("logic::And2"));
        QVERIFY(and2);
        other->onAddComponent(0, 0, and2->kitId(), and2->id(), byPath(data, QStringLiteral("/play/sub"))->id(),
                              QStringLiteral("both2"));
        QTRY_VERIFY_WITH_TIMEOUT(byPath(data, QStringLiteral("/play/sub/both2")) && sub->componentItems().size() == 6,
                                 30000);

        // Each block where the sheet shows it, once it has followed the VM.
        const auto placed = [&] {
            const QList<WireSheet::ComponentItem*> shown = sub->componentItems();
            return std::all_of(shown.cbegin(), shown.cend(), [&](WireSheet::ComponentItem* b) {
                return b->component() && b->pos() == QPointF(sub->shownCell(b->component()) * 16);
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(placed(), 10000);
        const QString onEachOther = SheetChecks::blocksOnEachOther(sub);
        QVERIFY2(onEachOther.isEmpty(), qPrintable(onEachOther));
        QVERIFY(!sub->linkItems().isEmpty());
        QString behind;
        QVERIFY2(QTest::qWaitFor([&] { return (behind = SheetChecks::linkBehindABlock(sub)).isEmpty(); }, 10000),
                 qPrintable(behind));
        QVERIFY2(!answers.saw(QStringLiteral("not moved")), qPrintable(answers.texts().join(QLatin1Char('|'))));
        other->close();
        w.closeDevice(m);
    }

    // The VM stops at one step of a tree move and runs again after the
    // program gave up. The VM never ends without the component; the message
    // names what the VM confirmed and what it may still carry out; once the
    // device answers again (opened again, or in the same session when only
    // the move's read went unanswered) the program says what the VM holds
    // (which of the two, which links of the copy), and that is so. offset
    // drives sub/sum.in2, which takes one link: the copy is linked there once
    // the original is deleted, and where the VM deleted it, the program makes
    // that link then and says so.
    void vmStopsAtAStepOfAMove_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("into");
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("sameSession");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QString>("link"); // of the copy, "from -> to"
        const QString offsetLink = QStringLiteral("/play/offset.out -> /play/sub/sum.in2");
        QTest::newRow("while the data is read")
            << "/play/sub/offset" << "/play" << int(MoveComponentHelper::Reading) << false
            << QStringList{"/play/sub/offset was not moved", "Nothing was changed on device"} << offsetLink;
        QTest::newRow("as the copy is created")
            << "/play/sub/offset" << "/play" << int(MoveComponentHelper::Creating) << false
            << QStringList{"was interrupted", "Confirmed by the device: nothing",
                           "the device may still carry these out when it runs again:\n  create /play/offset",
                           "Not sent:\n  delete of /play/sub/offset"}
            << offsetLink;
        QTest::newRow("as the copy is linked")
            << "/play/counter" << "/play/sub" << int(MoveComponentHelper::Linking) << false
            << QStringList{"Confirmed by the device:\n  create /play/sub/counter",
                           "runtime values of /play/sub/counter",
                           "the device may still carry these out when it runs again:\n  link /play/tick.out -> "
                           "/play/sub/counter.in",
                           "Not sent:\n  delete of /play/counter"}
            << "/play/tick.out -> /play/sub/counter.in";
        QTest::newRow("as the original is deleted")
            << "/play/sub/offset" << "/play" << int(MoveComponentHelper::Deleting) << false
            << QStringList{"Confirmed by the device:\n  create /play/offset",
                           "the device may still carry these out when it runs again:\n  delete of /play/sub/offset",
                           "Not sent:\n  link " + offsetLink + " (made once the original is deleted)"}
            << offsetLink;
        QTest::newRow("as the original is deleted, same session")
            << "/play/sub/offset" << "/play" << int(MoveComponentHelper::Deleting) << true
            << QStringList{"the device did not answer while it was read",
                           "Confirmed by the device:\n  create /play/offset",
                           "the device may still carry these out when it runs again:\n  delete of /play/sub/offset",
                           "Not sent:\n  link " + offsetLink + " (made once the original is deleted)"}
            << offsetLink;
        QTest::newRow("as the copy is linked where the original was")
            << "/play/sub/offset" << "/play" << int(MoveComponentHelper::Relinking) << false
            << QStringList{"Confirmed by the device:\n  create /play/offset\n  delete of /play/sub/offset",
                           "the device may still carry these out when it runs again:\n  link " + offsetLink}
            << offsetLink;
    }
    void vmStopsAtAStepOfAMove()
    {
        QFETCH(QString, path);
        QFETCH(QString, into);
        QFETCH(int, stage);
        QFETCH(bool, sameSession);
        QFETCH(QStringList, said);
        QFETCH(QString, link);
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        keepOutsideLinks(answers);
        const auto texts = [&answers] { return answers.texts().join(QStringLiteral("\n|")); };
        QPointer<DeviceMediator> m = open(w);
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        QVERIFY(treeLoaded(m));
        {
            // Opened with the usual time-outs; from here on (as the Options
            // dialog's OK sets them) a stopped VM is noticed within about a
            // second of the next request; in the same session the session
            // outlasts the move's read (5 s without an answer) by far, while
            // a datagram the VM dropped is still sent again within a second.
            QSettings s;
            s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), sameSession ? 1000 : 250);
            s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), sameSession ? 60 : 2);
        }
        m->getProxy()->loadSettings();
        struct Resume
        {
            pid_t pid;
            ~Resume() { signalProcess(pid, SIGCONT); }
        } resume{pid_t(m_fw->vm->processId())};
        QVERIFY(resume.pid > 0);
        IComponent* moved = byPath(data, path);
        QVERIFY(moved);
        if (stage == MoveComponentHelper::Reading)
            signalProcess(resume.pid, SIGSTOP);
        QVERIFY(dropComponentOn(m->navModel(), moved->id(), byPath(data, into)));
        // The move belongs to no widget: it is found as the device's move.
        QList<MoveComponentHelper*> helpers = MoveComponentHelper::waitingOn(m->getProxy());
        QCOMPARE(helpers.size(), 1);
        QStringList entered; // the stages the move went through, for a failure's message
        connect(helpers.first(), &MoveComponentHelper::stageEntered, this,
                [&](MoveComponentHelper::Stage now) {
                    entered << QString::number(int(now));
                    if (int(now) == stage)
                        signalProcess(resume.pid, SIGSTOP);
                },
                Qt::DirectConnection);
        // A device silent with nothing asked of it is noticed at the
        // session's receive time-out (30 s): the wait outlasts it.
        QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(said.first()),
                                  qPrintable(QStringLiteral("stages entered: ") + entered.join(QLatin1Char(','))
                                             + QStringLiteral("\nsaid: ") + texts()),
                                  60000);
        for (const QString& part : std::as_const(said))
            QVERIFY2(answers.saw(part), qPrintable(part + QStringLiteral("\nnot in:\n") + texts()));
        // The sessions opened from here on have the usual time-outs: the
        // short ones were for noticing the pause, and a VM resumed first
        // works through what reached it meanwhile.
        const auto resumeVm = [&resume] {
            signalProcess(resume.pid, SIGCONT);
            QSettings s;
            s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 1000);
            s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 20);
        };
        if (sameSession) {
            QVERIFY(m);
            resumeVm();
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(!m, qPrintable(texts()), 15000);
            resumeVm();
            // Opened again: the program reads both folders and says what the
            // VM holds.
            m = open(w);
            QVERIFY2(m, qPrintable(QStringLiteral("not opened again; status bar: ") + w.statusBar()->currentMessage()
                                   + QStringLiteral("\nsaid: ") + texts()));
        }
        // The report of what the device holds once it answers again (not
        // the interrupted move's own words, which say that it will come).
        if (stage != MoveComponentHelper::Reading)
            QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("After the interrupted move into")),
                                      qPrintable(texts()), 30000);
        std::unique_ptr<SedonaProxy> other = otherSession();
        QVERIFY2(other, qPrintable(QStringLiteral("a second session did not open; said: ") + texts()));
        const QString name = path.section(QLatin1Char('/'), -1);
        const QString copyPath = into + QLatin1Char('/') + name;
        const QString linkFrom = link.section(QStringLiteral(" -> "), 0, 0);
        const QString linkTo = link.section(QStringLiteral(" -> "), 1, 1);
        const bool source = readAnew(*other, path) != nullptr;
        const bool copy = readAnew(*other, copyPath) != nullptr;
        const bool copyLinked = copy && vmLinked(*other, linkFrom, linkTo);
        const QString state = QStringLiteral("VM holds source %1, copy %2 (linked %3)\n").arg(source).arg(copy).arg(copyLinked)
            + texts();
        // Never without the component.
        QVERIFY2(source || copy, qPrintable(state));
        if (stage == MoveComponentHelper::Reading) {
            QVERIFY2(source && !copy, qPrintable(state));
        } else {
            // What was said is what the VM holds.
            const QString held = source && copy ? QStringLiteral("both %1 (the original) and %2").arg(path, copyPath)
                : source                         ? QStringLiteral("%1 where it was").arg(path)
                                                 : QStringLiteral("%1 only").arg(copyPath);
            QVERIFY2(answers.saw(held), qPrintable(state));
            // A copy whose original is deleted has its link: the VM had it
            // already, or the program made it once the VM answered again.
            if (copy && !source)
                QVERIFY2(copyLinked
                             && (answers.saw(QStringLiteral("Links of the copy on the device:\n  ") + link)
                                 || answers.saw(QStringLiteral("Links of the copy made now, since the original is "
                                                               "deleted:\n  ")
                                                + link)),
                         qPrintable(state));
            else if (copy)
                QVERIFY2(answers.saw((copyLinked ? QStringLiteral("Links of the copy on the device:\n  ")
                                                 : QStringLiteral("Links of the copy missing on the device:\n  "))
                                     + link),
                         qPrintable(state));
            if (stage == MoveComponentHelper::Deleting)
                QVERIFY2(!source && copy && answers.saw(QStringLiteral("made now, since the original is deleted:\n  ") + link),
                         qPrintable(state));
        }
        other->close();
        w.closeDevice(m);
    }

    // While a move waits on the stopped VM (flag into sub), a second one is
    // asked for on the same device (tick into sub), by a sheet drag or a
    // tree drag: it waits its turn, named in the status line and in the
    // question of a close, and once the VM runs again both are made.
    void secondMoveWhileOneWaits_data()
    {
        QTest::addColumn<bool>("bySheet");
        QTest::newRow("sheet drag") << true;
        QTest::newRow("tree drag") << false;
    }
    void secondMoveWhileOneWaits()
    {
        QFETCH(bool, bySheet);
        {
            // The VM stays stopped well within the session's patience.
            QSettings s;
            s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 1000);
            s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 120);
        }
        registerBuiltInWorkspaceViews();
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        // Every box is read whole; a close is refused (No), the outside
        // links are kept, other boxes get their Ok.
        QStringList said;
        QStringList closeQuestions;
        QTimer boxes;
        connect(&boxes, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* ext = qobject_cast<ExternalLinkSelectionDialog*>(modal)) {
                ext->doSave();
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                auto* dialog = qobject_cast<QDialog*>(modal);
                if (dialog && dialog->isVisible() && !qobject_cast<QProgressDialog*>(dialog))
                    dialog->reject();
                return;
            }
            if (!box->isVisible())
                return;
            said << box->windowTitle() + QLatin1Char('|') + box->text() + QLatin1Char('|') + box->informativeText();
            if (box->text().contains(QLatin1String("Close it anyway"))) {
                closeQuestions << box->informativeText();
                box->button(QMessageBox::No)->click();
            } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                ok->click();
            } else {
                box->reject();
            }
        });
        boxes.start(10);
        const auto texts = [&said] { return said.join(QStringLiteral("\n|")); };
        QPointer<DeviceMediator> m = open(w);
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        QVERIFY(treeLoaded(m));
        QPointer<WireSheet::WireSheetScene> play;
        if (bySheet) {
            m->createMainViewForComponent(byPath(data, QStringLiteral("/play")), true, true, false);
            auto* view = qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView());
            play = view ? view->sheetScene() : nullptr;
            QVERIFY(play && QTest::qWaitFor([&] { return play->isLoaded() && play->componentItems().size() == 9; }, 20000));
        }
        struct Resume
        {
            pid_t pid;
            ~Resume() { signalProcess(pid, SIGCONT); }
        } resume{pid_t(m_fw->vm->processId())};
        QVERIFY(resume.pid > 0);
        IComponent* sub = byPath(data, QStringLiteral("/play/sub"));
        const auto moveInto = [&](const QString& path) {
            IComponent* c = byPath(data, path);
            QVERIFY(c);
            if (bySheet) {
                play->clearSelection();
                play->componentItem(c->id())->setSelected(true);
                play->doMoveInside(sub, false);
            } else {
                QVERIFY(dropComponentOn(m->navModel(), c->id(), sub));
            }
        };
        signalProcess(resume.pid, SIGSTOP);
        moveInto(QStringLiteral("/play/flag"));
        if (QTest::currentTestFailed())
            return;
        const QString first = QStringLiteral("Moving /play/flag into /play/sub: waiting for device");
        QTRY_VERIFY2_WITH_TIMEOUT(w.statusBar()->currentMessage().contains(first),
                                  qPrintable(w.statusBar()->currentMessage()), 10000);
        moveInto(QStringLiteral("/play/tick"));
        if (QTest::currentTestFailed())
            return;
        // The line names the move that waits its turn.
        const QString next = QStringLiteral("Then, in turn: Moving /play/tick into /play/sub.");
        QTRY_VERIFY2_WITH_TIMEOUT(w.statusBar()->currentMessage().contains(first)
                                      && w.statusBar()->currentMessage().contains(next),
                                  qPrintable(w.statusBar()->currentMessage()), 10000);
        // So does the question of a quit (refused).
        w.close();
        QVERIFY(w.isVisible());
        QVERIFY2(closeQuestions.size() == 1 && closeQuestions.first().contains(QLatin1String("Moving /play/flag into /play/sub"))
                     && closeQuestions.first().contains(
                         QLatin1String("Moving /play/tick into /play/sub (not started: it waits for the move before it)")),
                 qPrintable(texts()));

        // Running again, the VM takes both moves, one after the other.
        signalProcess(resume.pid, SIGCONT);
        std::unique_ptr<SedonaProxy> other = otherSession();
        QVERIFY(other);
        QTRY_VERIFY2_WITH_TIMEOUT(readAnew(*other, QStringLiteral("/play/sub/flag")) && readAnew(*other, QStringLiteral("/play/sub/tick"))
                                      && !readAnew(*other, QStringLiteral("/play/flag"))
                                      && !readAnew(*other, QStringLiteral("/play/tick")),
                                  qPrintable(texts()), 60000);
        QVERIFY2(!texts().contains(QStringLiteral("not moved")) && !texts().contains(QStringLiteral("interrupted")),
                 qPrintable(texts()));
        QTRY_VERIFY_WITH_TIMEOUT(MoveComponentHelper::waitingOn(m->getProxy()).isEmpty(), 30000);
        other->close();
        w.closeDevice(m);
    }

    // The VM stops as cmpr's copy in sub gets its links; the device times
    // out before the original is deleted, and the copy's link into
    // flag.in, which the original drives, is not sent. Opened again, the
    // program says the VM holds both and offers to make the link the copy
    // lacks. Deleting the original meanwhile says its links go with it (and
    // is refused here). Make Them makes the link on the VM, the original's
    // into the same input (which takes one link) removed first; Leave Them
    // leaves the VM as it is.
    void interruptedMoveLeavingBoth_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Make Them") << "Make Them";
        QTest::newRow("Leave Them") << "Leave Them";
    }
    void interruptedMoveLeavingBoth()
    {
        QFETCH(QString, answer);
        {
            QSettings s;
            s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 250);
            s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 2);
        }
        registerBuiltInWorkspaceViews();
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        // Every box is read (title|text); the offer gets the row's answer,
        // the question of a delete No, the others their Ok.
        QStringList said;
        bool offerOpen = false;
        QString deleteQuestion;
        bool answerOffer = false;
        QTimer boxes;
        connect(&boxes, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* ext = qobject_cast<ExternalLinkSelectionDialog*>(modal)) {
                ext->doSave();
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                // Another window (the device's time-out report): read and closed.
                auto* dialog = qobject_cast<QDialog*>(modal);
                if (dialog && dialog->isVisible() && !qobject_cast<QProgressDialog*>(dialog)) {
                    QString text = QString::fromLatin1(dialog->metaObject()->className());
                    for (QLabel* label : dialog->findChildren<QLabel*>())
                        text += QLatin1Char(' ') + label->text();
                    said << text;
                    dialog->reject();
                }
                return;
            }
            if (!box->isVisible())
                return;
            if (box->objectName() == QLatin1String("MoveLinksOffer")) {
                if (!offerOpen)
                    said << box->windowTitle() + QLatin1Char('|') + box->text();
                offerOpen = true;
                if (!answerOffer)
                    return;
                for (QAbstractButton* b : box->buttons()) {
                    if (b->text() == answer) {
                        answerOffer = false;
                        b->click();
                        return;
                    }
                }
                return;
            }
            said << box->windowTitle() + QLatin1Char('|') + box->text();
            if (box->text().contains(QLatin1String("Delete it anyway")) || box->text().contains(QLatin1String("Delete anyway"))) {
                deleteQuestion = box->text();
                box->button(QMessageBox::No)->click();
                return;
            }
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        boxes.start(10);
        const auto texts = [&said] { return said.join(QStringLiteral("\n|")); };
        QPointer<DeviceMediator> m = open(w);
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        QVERIFY(treeLoaded(m));
        {
            // Opened with the usual time-outs; from here on (as the Options
            // dialog's OK sets them) the stopped VM is noticed within about a
            // second of the next request.
            QSettings s;
            s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 250);
            s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 2);
        }
        m->getProxy()->loadSettings();
        struct Resume
        {
            pid_t pid;
            ~Resume() { signalProcess(pid, SIGCONT); }
        } resume{pid_t(m_fw->vm->processId())};
        QVERIFY(resume.pid > 0);
        QVERIFY(dropComponentOn(m->navModel(), byPath(data, QStringLiteral("/play/cmpr"))->id(),
                                byPath(data, QStringLiteral("/play/sub"))));
        // The move belongs to no widget: it is found as the device's move.
        QList<MoveComponentHelper*> helpers = MoveComponentHelper::waitingOn(m->getProxy());
        QCOMPARE(helpers.size(), 1);
        connect(helpers.first(), &MoveComponentHelper::stageEntered, this,
                [&](MoveComponentHelper::Stage now) {
                    if (now == MoveComponentHelper::Linking)
                        signalProcess(resume.pid, SIGSTOP);
                },
                Qt::DirectConnection);
        const QString link = QStringLiteral("/play/sub/cmpr.xgy -> /play/flag.in");
        QTRY_VERIFY2_WITH_TIMEOUT(
            std::any_of(said.cbegin(), said.cend(), [](const QString& t) { return t.contains(QLatin1String("was interrupted")); }),
            qPrintable(texts()), 60000);
        QVERIFY2(said.join('\n').contains(QStringLiteral("Not sent:\n  delete of /play/cmpr")), qPrintable(texts()));
        QTRY_VERIFY_WITH_TIMEOUT(!m, 15000);
        signalProcess(resume.pid, SIGCONT);
        // A resumed VM first works through the datagrams sent to it meanwhile.
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), 60000));
        {
            // The session opened again is patient.
            QSettings s;
            s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 1000);
            s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 10);
        }
        m = open(w);
        QVERIFY(m);
        data = m->deviceData();
        // The report offers the link the copy lacks.
        QTRY_VERIFY2_WITH_TIMEOUT(offerOpen, qPrintable(texts()), 30000);
        const QString offer = said.last();
        QVERIFY2(offer.startsWith(QStringLiteral("Move Interrupted|")) && offer.contains(QStringLiteral("both /play/cmpr (the original) and /play/sub/cmpr (the copy)"))
                     && offer.contains(QStringLiteral("Links of the copy missing on the device:")) && offer.contains(link)
                     && offer.contains(QStringLiteral("Make Them")) && offer.contains(QStringLiteral("Leave Them")),
                 qPrintable(texts()));
        std::unique_ptr<SedonaProxy> other = otherSession();
        QVERIFY(other);
        QVERIFY(!vmLinked(*other, QStringLiteral("/play/sub/cmpr.xgy"), QStringLiteral("/play/flag.in")));

        // The original deleted from its sheet while the offer is open: the
        // question says its links go with it (No keeps it).
        m->createMainViewForComponent(byPath(data, QStringLiteral("/play")), true, true, false);
        auto* view = qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView());
        QPointer<WireSheet::WireSheetScene> play = view ? view->sheetScene() : nullptr;
        QVERIFY(play && QTest::qWaitFor([&] { return play->isLoaded() && play->componentItem(byPath(data, QStringLiteral("/play/cmpr"))->id()); }, 20000));
        play->clearSelection();
        play->componentItem(byPath(data, QStringLiteral("/play/cmpr"))->id())->setSelected(true);
        play->deleteSlot();
        QTRY_VERIFY2_WITH_TIMEOUT(!deleteQuestion.isEmpty(), qPrintable(texts()), 20000);
        QVERIFY2(deleteQuestion.contains(QStringLiteral("/play/cmpr is the original of the interrupted move into /play/sub, and its links go with it"))
                     && deleteQuestion.contains(link),
                 qPrintable(deleteQuestion));
        QVERIFY(readAnew(*other, QStringLiteral("/play/cmpr")));

        answerOffer = true;
        QTRY_VERIFY_WITH_TIMEOUT(!answerOffer, 10000);
        if (answer == QLatin1String("Make Them")) {
            QTRY_VERIFY2_WITH_TIMEOUT(said.last().startsWith(QLatin1String("Links")), qPrintable(said.last()), 30000);
            QVERIFY2(said.last().startsWith(QLatin1String("Links Made|"))
                         && said.last().contains(QStringLiteral("Links of the copy made:\n  ") + link),
                     qPrintable(said.last()));
            QVERIFY(vmLinked(*other, QStringLiteral("/play/sub/cmpr.xgy"), QStringLiteral("/play/flag.in")));
            // flag.in takes one link: the original's went first, as said.
            QVERIFY2(said.last().contains(QStringLiteral("Links of the original removed first, as an input takes one "
                                                         "link:\n  /play/cmpr.xgy -> /play/flag.in")),
                     qPrintable(said.last()));
            QVERIFY(!vmLinked(*other, QStringLiteral("/play/cmpr.xgy"), QStringLiteral("/play/flag.in")));
        } else {
            // Nothing is sent: the copy reads as it did.
            QVERIFY(readAnew(*other, QStringLiteral("/play/sub/cmpr")));
            QVERIFY(!vmLinked(*other, QStringLiteral("/play/sub/cmpr.xgy"), QStringLiteral("/play/flag.in")));
            QVERIFY2(std::none_of(said.cbegin(), said.cend(), [](const QString& t) { return t.startsWith(QLatin1String("Links")); }),
                     qPrintable(texts()));
            // The original keeps its link.
            QVERIFY(vmLinked(*other, QStringLiteral("/play/cmpr.xgy"), QStringLiteral("/play/flag.in")));
        }
        QVERIFY(readAnew(*other, QStringLiteral("/play/cmpr")) && readAnew(*other, QStringLiteral("/play/sub/cmpr")));
        other->close();
        w.closeDevice(m);
    }
};

// Its rows run in two copies side by side, each with a VM of its own.
ZEL_SIDE_BY_SIDE_TEST_MAIN(TestRealVmMove, 2)
#include "tst_realvm_move.moc"
