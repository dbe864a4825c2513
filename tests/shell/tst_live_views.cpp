// The views of a device against real peers (the Simvex program, the real
// Sedona VM of the shared fixtures), with a second SOX session changing the
// application: after the program reconnects (a restore, a restart) or the
// device timed out and was opened again, the wire sheet shows live values,
// the second session's changes and the blocks added meanwhile; a request
// the device refuses is no step of the sheet's history.

#include "process_signals.h"
#include "simvex_program.h"
#include "shell_test_support.h"

#include "sedona_vm_support.h"
#include "dasp_test_support.h"

#include "app_tree_items.h"
#include "app_tree_model.h"
#include "app_tree_view.h"
#include "browser_item.h"
#include "component_item.h"
#include "component_type.h"
#include "device_mediator.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit.h"
#include "link_item.h"
#include "kit_management_container.h"
#include "kit_management_flow.h"
#include "kit_management_panel.h"
#include "main_window.h"
#include "message_box.h"
#include "property.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "sox_commander.h"
#include "settings.h"
#include "slot.h"
#include "slot_item.h"
#include "staging.h"
#include "tab_widget.h"
#include "tree_property_browser.h"
#include "undo_commands.h"
#include "variant_property_manager.h"
#include "value.h"
#include "wiresheet_host_adapter.h"
#include "wiresheet_view_data.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"
#include "wait_dialog.h"
#include "wiresheet_find_panel.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <QUndoStack>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>

using namespace ShellTest;

namespace {

const QString ShippedData = QStringLiteral(ZEL_APP_DIR "/sedona");
const QString ShippedApp = QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax");

// A second session on the device, made with the program's own client.
class OtherSession
{
public:
    bool open(quint16 port, const QString& user = QStringLiteral("admin"),
              const QString& password = QStringLiteral("admin"), const QString& dataDir = ShippedData)
    {
        m_proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, port, QStringLiteral("other"));
        bool loaded = false;
        QObject::connect(m_proxy.get(), &SedonaProxy::deviceReady, [this, &loaded](SedonaProxy*) {
            QObject::connect(m_proxy->getData(), &ISedonaData::appComponentLoaded, [&loaded] { loaded = true; });
        });
        m_proxy->start(user, password, QDir(dataDir));
        if (!QTest::qWaitFor([&loaded] { return loaded; }, 15000))
            return false;
        data()->appComponent()->loadDescendantData(Tree);
        return QTest::qWaitFor([this] { return data()->appComponent()->isDescendantDataLoaded(Tree); }, 15000);
    }
    ISedonaData* data() const { return m_proxy->getData(); }
    SedonaProxy* proxy() const { return m_proxy.get(); }
    // Writes one configuration value, read first so that the write has a
    // cached value to go from.
    bool write(const QString& path, const QString& slot, const QVariant& value)
    {
        IComponent* c = data()->componentByPath(path);
        if (!c)
            return false;
        c->loadData(Config, 'c');
        if (!QTest::qWaitFor([c] { return c->isDataLoaded(Config); }, 10000))
            return false;
        Slot* s = c->lookupSlot(slot);
        if (!s)
            return false;
        m_proxy->onValueChanged(c->id(), quint8(s->id()), value);
        return true;
    }

    // Adds a block of the type to the folder with its configuration values
    // and waits until the device reports it.
    IComponent* add(const QString& folder, const QString& kit, const QString& type, const QString& name,
                    QVariantHash configs, QPoint cell = QPoint(3, 40))
    {
        IComponent* parent = data()->componentByPath(folder);
        Kit* k = data()->schema() ? data()->schema()->kitByName(kit) : nullptr;
        ComponentType* t = k ? k->type(type) : nullptr;
        if (!parent || !t)
            return nullptr;
        QVariant values(configs);
        m_proxy->onAddComponent(cell.x(), cell.y(), k->id(), t->id(), parent->id(), name, values, nullptr);
        const QString path = folder + QLatin1Char('/') + name;
        (void)QTest::qWaitFor([&] { return data()->componentByPath(path); }, 10000);
        return data()->componentByPath(path);
    }

private:
    std::unique_ptr<SedonaProxy> m_proxy;
};

// Whether the navigation tree has a row for the component (rows fetched as
// the user's expanding fetches them).
bool treeShows(AppTreeModel* model, quint16 id)
{
    std::function<bool(const QModelIndex&)> find = [&](const QModelIndex& parent) {
        if (parent.isValid() && parent.data(NodeKeyRole) == QVariant(int(id))
            && parent.data(NodeKindRole).toString() == QLatin1String("Component"))
            return true;
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
        for (int r = 0; r < model->rowCount(parent); ++r) {
            if (find(model->index(r, 0, parent)))
                return true;
        }
        return false;
    };
    return find(QModelIndex());
}

// The row of the property panel named so, found at any depth.
BrowserItem* findRow(const QList<BrowserItem*>& items, const QString& name)
{
    for (BrowserItem* item : items) {
        if (item->property()->propertyName() == name)
            return item;
        if (BrowserItem* below = findRow(item->children(), name))
            return below;
    }
    return nullptr;
}

// The text a block of the sheet shows for one of its slots.
QString shownOnSheet(WireSheet::WireSheetScene* scene, ISedonaData* data, const QString& path, const QString& slot)
{
    IComponent* c = data ? data->componentByPath(path) : nullptr;
    WireSheet::ComponentItem* item = c ? scene->componentItem(c->id()) : nullptr;
    if (!item)
        return QStringLiteral("<no block>");
    for (WireSheet::SlotItem* row : item->slotItems()) {
        if (row->slot() && row->slot()->name() == slot)
            return row->shownValueText();
    }
    return QStringLiteral("<no row>");
}

// Lets a paused peer run again when the test ends, however it ends.
struct Resume
{
    pid_t pid;
    ~Resume() { signalProcess(pid, SIGCONT); }
};

// The panel's row of the component's slot; null when the panel does not
// show it.
BrowserItem* panelItem(DeviceMediator* m, IComponent* c, const QString& slot)
{
    TreePropertyBrowser* browser = m ? m->browser() : nullptr;
    if (!browser || !c)
        return nullptr;
    for (BrowserItem* group : browser->topLevelItems()) {
        if (group->property()->propertyName() != c->typeAndName())
            continue;
        for (BrowserItem* row : group->children()) {
            if (row->property()->propertyName() == slot)
                return row;
        }
    }
    return nullptr;
}

const QString ReadingText = QStringLiteral("reading from the device ...");

// What the panel shows for the slot: its text, "<no row>", or the text that
// says that it is read.
QString panelText(DeviceMediator* m, IComponent* c, const QString& slot)
{
    BrowserItem* item = panelItem(m, c, slot);
    return item ? item->property()->valueText() : QStringLiteral("<no row>");
}

// The number the panel shows for the slot, in the sheet's form ("7.25");
// empty while it shows none.
QString panelNumber(DeviceMediator* m, IComponent* c, const QString& slot)
{
    BrowserItem* item = panelItem(m, c, slot);
    auto* row = item && m->manager() ? m->manager()->variantProperty(item->property()) : nullptr;
    if (!row || row->valueText() == ReadingText)
        return QString();
    bool ok = false;
    const double x = row->value().toString().toDouble(&ok);
    return ok ? QString::number(x, 'f', 2) : QString();
}

// The rows of the link dock, one text each ("slot | direction | component | slot").
QStringList linkRows(DeviceMediator* m)
{
    QStringList rows;
    QTreeWidget* sheet = m ? m->links() : nullptr;
    for (int i = 0; sheet && i < sheet->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = sheet->topLevelItem(i);
        rows << QStringList{row->text(0), row->data(1, Qt::UserRole).toString(), row->text(2), row->text(3)}.join(
            QStringLiteral(" | "));
    }
    return rows;
}

} // namespace

#include "../common/debug_log.h"
#include "../common/modal_watch.h"

// Starts the peer of the test's row (its column "realVm") into `peer`; skips
// the test where the real VM is not available, fails it where a peer does
// not start.
#define START_PEER(simvex, peer)                                                                                  \
    do {                                                                                                          \
        QFETCH(bool, realVm);                                                                                     \
        const QString failed = startPeer(realVm, simvex, &peer);                                                  \
        if (failed.startsWith(SkipMark))                                                                          \
            QSKIP(qPrintable(failed.mid(SkipMark.size())));                                                       \
        QVERIFY2(failed.isEmpty(), qPrintable(failed));                                                           \
    } while (false)

class TestLiveViews : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_controller;
    // The real VM of the shared fixtures, for the rows that use it.
    std::unique_ptr<SedonaVm::Framework> m_fw;

    void writeEntry(quint16 port, const QString& password = QStringLiteral("admin"),
                    const QString& dataDir = ShippedData, const QString& user = QStringLiteral("admin"))
    {
        QSettings s;
        s.beginGroup(QStringLiteral("Projects/Recent"));
        s.beginWriteArray(QStringLiteral("hosts"));
        s.setArrayIndex(0);
        s.setValue("host", "127.0.0.1");
        s.setValue("protocol", "sox");
        s.setValue("port", QString::number(port));
        s.setValue("user", user);
        s.setValue("desc", "sim");
        s.setValue("dataDir", dataDir);
        s.setValue("rememberPass", true);
        m_fixture->store()->writePassword(hostPasswordKey("Projects/Recent", "sim"), password);
        s.endArray();
        s.endGroup();
        s.sync();
    }

    // The entries "sim" (user admin) and "viewer" (user viewer, reading
    // only) naming one Simvex.
    void writeAdminAndViewer(quint16 port)
    {
        QSettings s;
        s.beginGroup(QStringLiteral("Projects/Recent"));
        s.beginWriteArray(QStringLiteral("hosts"));
        const QStringList users{QStringLiteral("admin"), QStringLiteral("viewer")};
        for (int i = 0; i < users.size(); ++i) {
            const QString desc = i == 0 ? QStringLiteral("sim") : users.at(i);
            s.setArrayIndex(i);
            s.setValue("host", "127.0.0.1");
            s.setValue("protocol", "sox");
            s.setValue("port", QString::number(port));
            s.setValue("user", users.at(i));
            s.setValue("desc", desc);
            s.setValue("dataDir", ShippedData);
            s.setValue("rememberPass", true);
            m_fixture->store()->writePassword(hostPasswordKey("Projects/Recent", desc), users.at(i));
        }
        s.endArray();
        s.endGroup();
        s.sync();
    }

    // The sheet of the current tab once it is drawn with every child of its
    // folder; null when it is not.
    static WireSheet::WireSheetScene* loadedSheet(DeviceMediator* m, const QString& path)
    {
        WireSheet::WireSheetScene* scene = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                auto* view = m ? qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView()) : nullptr;
                scene = view ? view->sheetScene() : nullptr;
                IComponent* folder = scene ? scene->composite() : nullptr;
                return folder && folder->relativePath() == path && scene->isLoaded()
                    && scene->componentItems().size() == folder->childCount();
            },
            20000);
        return shown ? scene : nullptr;
    }

    // The device of a test: the real VM of the fixtures or Simvex started in
    // the test's folder, with what a session needs to open it.
    struct Peer
    {
        bool realVm = false;
        quint16 port = 0;
        pid_t pid = 0;
        QString password = QStringLiteral("admin");
        QString dataDir = ShippedData;
    };
    inline static const QString SkipMark = QStringLiteral("skip: ");
    // Empty when the peer runs; else why not (starting with SkipMark when
    // the real VM is not available here).
    QString startPeer(bool realVm, SimvexProgram& simvex, Peer* peer)
    {
        peer->realVm = realVm;
        if (!realVm) {
            QString error;
            if (!simvex.start(m_controller->path(), &error, ShippedApp))
                return QStringLiteral("Simvex does not run: ") + error;
            peer->port = simvex.port();
            peer->pid = pid_t(simvex.processId());
            return QString();
        }
        if (!m_fw->skipReason.isEmpty())
            return SkipMark + QStringLiteral("real Sedona VM not available: ") + m_fw->skipReason;
        if (!m_fw->vm->isRunning())
            return QStringLiteral("the real VM does not run: ") + m_fw->vm->whyNotRunning();
        peer->port = m_fw->vm->port();
        peer->pid = pid_t(m_fw->vm->processId());
        peer->password = QStringLiteral("pw");
        peer->dataDir = m_fw->home->path();
        return QString();
    }

    // The rows of a test run against each peer (the column "realVm").
    static void peerRows()
    {
        QTest::addColumn<bool>("realVm");
        QTest::newRow("Simvex") << false;
        QTest::newRow("real VM") << true;
    }

    static DeviceMediator* openDevice(MainWindow& w)
    {
        w.openDevice(QStringLiteral("Projects/Recent"), QStringLiteral("sim"));
        DeviceMediator* m = nullptr;
        return QTest::qWaitFor([&] { return (m = w.currentMediator()) && m->navTree(); }, 15000) ? m : nullptr;
    }

    // Kit Management's questions are answered Yes and the folder it asks
    // for is `folder`, until the guard returned goes.
    static auto restoreFrom(const QString& folder)
    {
        KitManagementUi::setMessageHook(
            [](QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
                return int(QMessageBox::Yes);
            });
        KitManagementUi::setFileHook(
            [folder](KitManagementUi::FileDialogKind, const QString&, const QString&, const QString&) { return folder; });
        return qScopeGuard([] {
            KitManagementUi::setMessageHook({});
            KitManagementUi::setFileHook({});
        });
    }

    // Opens the entry beside the devices already open; the new device once
    // it shows, else null.
    static DeviceMediator* openAnother(MainWindow& w, const QString& desc)
    {
        const QList<DeviceMediator*> before = w.deviceMediators();
        w.openDevice(QStringLiteral("Projects/Recent"), desc);
        DeviceMediator* added = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (DeviceMediator* m : w.deviceMediators()) {
                    if (!before.contains(m) && m->navTree())
                        added = m;
                }
                return added != nullptr;
            },
            15000);
        return added;
    }

    // Shows the window, opens the device of the entry written and its /play
    // sheet; null when one of them does not come.
    static WireSheet::WireSheetScene* showPlaySheet(MainWindow& w, QPointer<DeviceMediator>* m)
    {
        showWindow(w);
        *m = openDevice(w);
        return *m ? openSheet(*m, QStringLiteral("/play")) : nullptr;
    }

    // Shows the window, opens the device of the entry written and the
    // application's sheet; the application's path, empty when one of them
    // does not come.
    static QString showAppSheet(MainWindow& w, QPointer<DeviceMediator>* m)
    {
        showWindow(w);
        *m = openDevice(w);
        if (!*m || !QTest::qWaitFor([&] { return *m && (*m)->deviceData()->appComponent(); }, 10000))
            return QString();
        const QString root = (*m)->deviceData()->appComponent()->relativePath();
        return openSheet(*m, root) ? root : QString();
    }

    static void showWindow(MainWindow& w)
    {
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.resize(1200, 800);
        w.show();
    }

    // Expands the /play row of the navigation tree, as the user does; true
    // once its children are there.
    static bool expandPlay(DeviceMediator* m)
    {
        ISedonaData* data = m->deviceData();
        QModelIndex row;
        const bool found = QTest::qWaitFor(
            [&] {
                IComponent* play = data->componentByPath(QStringLiteral("/play"));
                row = play ? m->navModel()->findIndexByKey(int(play->id())) : QModelIndex();
                return row.isValid();
            },
            10000);
        if (!found)
            return false;
        m->navTree()->expand(row);
        return QTest::qWaitFor([&] { return data->componentByPath(QStringLiteral("/play/setpt")) != nullptr; }, 10000);
    }

    static WireSheet::WireSheetScene* openSheet(DeviceMediator* m, const QString& path)
    {
        ISedonaData* data = m->deviceData();
        if (!QTest::qWaitFor([&] { return data->componentByPath(path); }, 10000))
            return nullptr;
        m->createMainViewForComponent(data->componentByPath(path), false, true, false);
        return loadedSheet(m, path);
    }

    // The second session, opened on the peer, following /play/setpt: its
    // setpt once the device told it, else null.
    static IComponent* followSetpt(OtherSession& other, const Peer& peer)
    {
        if (!other.open(peer.port, QStringLiteral("admin"), peer.password, peer.dataDir))
            return nullptr;
        IComponent* setpt = other.data()->componentByPath(QStringLiteral("/play/setpt"));
        if (!setpt)
            return nullptr;
        setpt->subscribe(AllSections, false);
        return QTest::qWaitFor([setpt] { return setpt->hasDeviceData(Props); }, 10000) ? setpt : nullptr;
    }

    // Has the second session write the setpoint's input; true once the
    // device took it and the setpoint's output, as the device tells it,
    // follows.
    static bool setOnDevice(OtherSession& other, IComponent* otherSetpt, double value)
    {
        const quint8 in = quint8(otherSetpt->lookupSlot(QStringLiteral("in"))->id());
        other.proxy()->onValueChanged(otherSetpt->id(), in, QVariant(value));
        const QString text = QString::number(value, 'f', 2);
        return QTest::qWaitFor([&] { return !other.proxy()->isWriteUnanswered(otherSetpt->id(), in); }, 10000)
            && QTest::qWaitFor(
                   [&] {
                       return QString::number(otherSetpt->lookupValue(QStringLiteral("out"))->toVariant().toDouble(),
                                              'f', 2)
                           == text;
                   },
                   10000);
    }

    // Opens the device in the window, with the application's sheet in front
    // and the play folder expanded in the tree; null when a step fails.
    static DeviceMediator* openWithPlayExpanded(MainWindow& w)
    {
        DeviceMediator* m = openDevice(w);
        ISedonaData* data = m ? m->deviceData() : nullptr;
        if (!data || !QTest::qWaitFor([data] { return data->appComponent(); }, 10000)
            || !openSheet(m, data->appComponent()->relativePath()) || !expandPlay(m))
            return nullptr;
        return m;
    }

    // The tree's row of the component, once it has one; invalid after 10 s.
    static QModelIndex treeRow(DeviceMediator* m, IComponent* c)
    {
        QModelIndex row;
        (void)QTest::qWaitFor([&] { return (row = m->navModel()->findIndexByKey(int(c->id()))).isValid(); }, 10000);
        return row;
    }

    // The program's log lines of the case under way, printed when it fails.
    static DebugLog& recentLog()
    {
        static DebugLog log;
        return log;
    }

private slots:
    void initTestCase()
    {
        registerBuiltInWorkspaceViews();
        m_fw = std::make_unique<SedonaVm::Framework>();
        Logging::Logger::instance().addDestination(&recentLog());
        if (qEnvironmentVariableIsSet("ZEL_DEBUG_LOG"))
            Logging::Logger::instance().setLoggingLevel(Logging::TraceLevel);
    }
    void cleanupTestCase() { m_fw.reset(); }

    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        registerBuiltInWorkspaceViews();
        m_controller = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            recentLog().printRecent();
        recentLog().clearRecent();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_controller.reset();
        m_fixture.reset();
    }

    // The device stops answering (paused with SIGSTOP) while an edit is
    // under way: the session times out and the device's views close. It
    // runs again (SIGCONT); a second session changes a value, adds a block
    // and deletes one; the device is opened again: the sheet and the tree
    // show the device's values, the new block with its name and slots,
    // selectable, not the deleted one, and the second session's next change.
    void viewsAfterATimeout_data() { peerRows(); }
    void viewsAfterATimeout()
    {
        SimvexProgram simvex;
        Peer peer;
        START_PEER(simvex, peer);
        const bool realVm = peer.realVm;
        const quint16 port = peer.port;
        const pid_t pid = peer.pid;
        const QString password = peer.password;
        const QString dataDir = peer.dataDir;
        const QString setpoint = QStringLiteral("/play/setpt");
        const QString removed = realVm ? QStringLiteral("/play/flag") : QStringLiteral("/play/idle");
        QVERIFY(pid > 0);
        const Resume resume{pid};
        writeEntry(port, password, dataDir);
        MainWindow w;
        showWindow(w);
        Answerer answers([](const QString&) { return QMessageBox::No; });
        QPointer<DeviceMediator> m = openDevice(w);
        QVERIFY2(m, qPrintable(answers.texts().join(QLatin1Char('|'))));
        WireSheet::WireSheetScene* scene = openSheet(m, QStringLiteral("/play"));
        QVERIFY(scene);
        ISedonaData* data = m->deviceData();
        IComponent* sp = data->componentByPath(setpoint);
        QVERIFY(sp);
        Slot* in = sp->lookupSlot(QStringLiteral("in"));
        QVERIFY(in);
        {
            // Opened with the usual time-outs; from here on (as the Options
            // dialog's OK sets them) a stopped device is noticed within
            // about a second of the next request.
            QSettings s;
            s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 250);
            s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 2);
        }
        m->getProxy()->loadSettings();

        // While the device is stopped, it is noticed within about a second
        // of the next request; the sessions go by the usual time-outs
        // before and after, so that a slow machine is not taken for a
        // stopped device.
        auto setSendTimeouts = [&m](int milliseconds, int retries) {
            QSettings s;
            if (milliseconds > 0) {
                s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), milliseconds);
                s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), retries);
            } else {
                s.remove(QStringLiteral("Communication/Sox/sendTimeOut"));
                s.remove(QStringLiteral("Communication/Sox/sendRetryTimes"));
            }
            s.sync();
            // As the accepted options have every open device do.
            if (m && m->getProxy())
                m->getProxy()->loadSettings();
        };
        setSendTimeouts(250, 2);
        signalProcess(pid, SIGSTOP);
        m->currentUndoStack()->push(new EditPropertyCommand(sp->id(), quint8(in->id()), QVariant(11.5), data));
        QTRY_VERIFY2_WITH_TIMEOUT(!m, qPrintable(answers.texts().join(QLatin1Char('|'))), 20000);
        setSendTimeouts(0, 0);
        const QString said = answers.texts().join(QLatin1Char('|'));
        QVERIFY2(said.contains(QStringLiteral("%1.in set to 11.5").arg(setpoint))
                     && said.contains(QStringLiteral("the device may still carry these out"))
                     && !said.contains(QStringLiteral("not applied"), Qt::CaseInsensitive),
                 qPrintable(said));
        signalProcess(pid, SIGCONT);
        {
            // The sessions opened from here on have the usual time-outs:
            // the short ones were for noticing the pause, and a device
            // resumed first works through what reached it meanwhile.
            QSettings s;
            s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 1000);
            s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 20);
        }

        OtherSession other;
        QVERIFY(other.open(port, QStringLiteral("admin"), password, dataDir));
        QVERIFY(other.write(setpoint, QStringLiteral("in"), QVariant(61.5)));
        IComponent* added = other.add(QStringLiteral("/play"), QStringLiteral("types"), QStringLiteral("WriteFloat"),
                                      QStringLiteral("added"), {{QStringLiteral("in"), QStringLiteral("3.25")}});
        QVERIFY(added);
        const quint16 addedId = added->id();
        const auto removeAdded = qScopeGuard([&] { other.proxy()->onDeleteComponent({addedId}); QTest::qWait(200); });
        // And a block of the saved application deleted (not saved).
        IComponent* gone = other.data()->componentByPath(removed);
        QVERIFY(gone);
        const quint16 goneId = gone->id();
        other.proxy()->onDeleteComponent({goneId});
        QTRY_VERIFY_WITH_TIMEOUT(!other.data()->componentByPath(removed), 10000);

        m = openDevice(w);
        QVERIFY2(m, qPrintable(answers.texts().join(QLatin1Char('|'))));
        scene = openSheet(m, QStringLiteral("/play"));
        QVERIFY(scene);
        data = m->deviceData();
        QVERIFY2(scene->componentItem(addedId) && data->component(addedId),
                 "the block added meanwhile is not on the loaded sheet");
        QVERIFY2(!scene->componentItem(goneId) && !data->component(goneId),
                 "the block deleted meanwhile is on the loaded sheet or in the cache");
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(scene, data, setpoint, QStringLiteral("out")), QStringLiteral("61.50"), 5000);
        // Once the sheet is loaded (whatever it read the application from),
        // it shows the block added meanwhile, as any other: name and rows.
        WireSheet::ComponentItem* block = scene->componentItem(addedId);
        QVERIFY(data->component(addedId));
        QVERIFY(block && block->component() == data->component(addedId));
        QVERIFY2(block->titleLines().join(QLatin1Char(' ')).contains(QStringLiteral("added")),
                 qPrintable(block->titleLines().join(QLatin1Char(' '))));
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(scene, data, QStringLiteral("/play/added"), QStringLiteral("out")),
                                  QStringLiteral("3.25"), 5000);
        // Selected, it fills the property panel.
        scene->clearSelection();
        block->setSelected(true);
        QTRY_VERIFY_WITH_TIMEOUT(!m->browser()->topLevelItems().isEmpty()
                                     && m->browser()->topLevelItems().first()->property()->propertyName().contains(
                                         QStringLiteral("added")),
                                 5000);
        // The navigation tree lists it too, and not the deleted one.
        QTRY_VERIFY_WITH_TIMEOUT(treeShows(m->navModel(), addedId), 5000);
        QVERIFY(!treeShows(m->navModel(), goneId));
        // Live: the second session's next change shows.
        QVERIFY(other.write(setpoint, QStringLiteral("in"), QVariant(62.5)));
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(scene, data, setpoint, QStringLiteral("out")), QStringLiteral("62.50"), 5000);
        if (realVm)
            QVERIFY(other.write(setpoint, QStringLiteral("in"), QVariant(75.0)));
        w.closeDevice(m);
    }

    // The device stops answering (SIGSTOP) while its application has
    // changes it has not saved: the time-out report says that they are only
    // in the device's memory. Opened again (SIGCONT), the tree marks them and
    // a box says once that they may be saved; the close or quit question
    // names them. A later open says nothing more.
    void unsavedChangesAfterATimeout_data()
    {
        QTest::addColumn<bool>("realVm");
        QTest::addColumn<bool>("quit");
        QTest::newRow("Simvex, closed") << false << false;
        QTest::newRow("real VM, quit") << true << true;
    }
    void unsavedChangesAfterATimeout()
    {
        QFETCH(bool, quit);
        SimvexProgram simvex;
        Peer peer;
        START_PEER(simvex, peer);
        QVERIFY(peer.pid > 0);
        const Resume resume{peer.pid};
        writeEntry(peer.port, peer.password, peer.dataDir);
        {
            // A stopped device is noticed within about a second of the next request.
            QSettings s;
            s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 250);
            s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 2);
        }
        // Every box, "title|text|details": a question answered No, the
        // others closed.
        QStringList boxes;
        ModalWatch watch(
            [&boxes](QWidget* widget) {
                if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                    boxes << box->windowTitle() + QLatin1Char('|') + box->text() + QLatin1Char('|')
                            + box->informativeText();
                    QAbstractButton* answer = box->button(QMessageBox::No);
                    if (!answer)
                        answer = box->button(QMessageBox::Ok);
                    if (answer)
                        answer->click();
                    else
                        box->reject();
                    return true;
                }
                if (auto* report = qobject_cast<MessageBox*>(widget)) {
                    boxes << report->title() + QLatin1Char('|') + report->message();
                    report->close();
                    return true;
                }
                return false;
            },
            false, 60000);
        const auto said = [&boxes] { return boxes.join(QLatin1Char('\n')); };
        MainWindow w;
        showWindow(w);
        QPointer<DeviceMediator> m = openDevice(w);
        QVERIFY(m);
        QVERIFY(openSheet(m, QStringLiteral("/play")));
        const QString label = m->deviceLabel();
        IComponent* setpt = m->deviceData()->componentByPath(QStringLiteral("/play/setpt"));
        QVERIFY(setpt);
        const quint8 in = quint8(setpt->lookupSlot(QStringLiteral("in"))->id());
        const QVariant former = setpt->value(in)->toVariant();
        m->getProxy()->onValueChanged(setpt->id(), in, QVariant(44.5));
        QTRY_VERIFY_WITH_TIMEOUT(m->isAppModified(), 10000);

        signalProcess(peer.pid, SIGSTOP);
        // A read notices the silence.
        m->deviceData()->loadComponent(setpt->id(), Config, true);
        QTRY_VERIFY_WITH_TIMEOUT(!m, 20000);
        const QString inMemory = QStringLiteral("The application on device %1 has changes that the device has not "
                                                "saved: they are only in its memory and are lost at its next restart "
                                                "unless they are saved. Open the device again to save them.")
                                     .arg(label);
        QTRY_VERIFY2_WITH_TIMEOUT(!boxes.filter(QStringLiteral("Device time out!")).filter(inMemory).isEmpty(),
                                  qPrintable(said()), 10000);
        signalProcess(peer.pid, SIGCONT);

        const QString reopenedText = QStringLiteral("Unsaved Changes|Device %1 had changes of its application that it "
                                                    "had not saved when the connection to it was lost. Unless it has "
                                                    "restarted since, they are still in its memory only, and lost at its "
                                                    "next restart: save the application to keep them.|")
                                         .arg(label);
        m = openDevice(w);
        QVERIFY(m);
        QTRY_VERIFY2_WITH_TIMEOUT(boxes.contains(reopenedText), qPrintable(said()), 10000);
        QVERIFY(m->isAppModified());
        QVERIFY(openSheet(m, QStringLiteral("/play")));
        // The fixture's value back; the tree still marks the application.
        setpt = m->deviceData()->componentByPath(QStringLiteral("/play/setpt"));
        QVERIFY(setpt);
        m->getProxy()->onValueChanged(setpt->id(), in, former);
        QTRY_VERIFY_WITH_TIMEOUT(!m->getProxy()->isWriteUnanswered(setpt->id(), in), 10000);
        QCOMPARE(setpt->value(in)->toVariant(), former);
        QVERIFY(m->isAppModified());

        const QString asked = QStringLiteral("Save Changes|Save changes of device %1 before closing it ?|Not saved: the "
                                             "application on the device (changed since the device last saved it). "
                                             "Among them are changes that the device had not saved when the "
                                             "connection to it was lost; they are only in its memory and are lost at "
                                             "its next restart unless they are saved.")
                                  .arg(label);
        if (quit)
            w.close();
        else
            w.closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(!m, 20000);
        QVERIFY2(boxes.contains(asked), qPrintable(boxes.filter(QStringLiteral("Save Changes|")).join(QLatin1Char('\n'))));
        QCOMPARE(boxes.filter(QStringLiteral("Unsaved Changes|")).size(), 1);
        if (quit) {
            QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 10000);
            return;
        }
        // Said once: the next open neither marks nor says it.
        m = openDevice(w);
        QVERIFY(m);
        QVERIFY(openSheet(m, QStringLiteral("/play")));
        QVERIFY(!m->isAppModified());
        QVERIFY2(boxes.filter(QStringLiteral("Unsaved Changes|")).size() == 1, qPrintable(said()));
        w.closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(!m, 20000);
    }

    // A backup from the viewer's tab while the admin's tab of the same
    // device has changed its application without saving: asked as from
    // the admin's tab, the question naming that tab. Saved first (through
    // the admin's session, whose tab then shows it saved), or backed up as
    // saved, the report saying the changes are not in it.
    void backupFromAnotherTab_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("answer");
        QTest::newRow("viewer: save, then back up") << "viewer" << int(QMessageBox::Save);
        QTest::newRow("viewer: back up what is saved") << "viewer" << int(QMessageBox::Ignore);
    }
    void backupFromAnotherTab()
    {
        QFETCH(QString, from);
        QFETCH(int, answer);
        SimvexProgram simvex;
        QString error;
        QVERIFY2(simvex.start(m_controller->path(), &error, ShippedApp), qPrintable(error));
        writeAdminAndViewer(simvex.port());
        QTemporaryDir backup;
        QStringList said;
        KitManagementUi::setMessageHook([&said, answer](QMessageBox::Icon, const QString& title, const QString& text,
                                                        QMessageBox::StandardButtons buttons) {
            said << title + QLatin1Char('|') + text;
            return buttons == (QMessageBox::Save | QMessageBox::Ignore | QMessageBox::Cancel) ? answer
                                                                                              : int(QMessageBox::Ok);
        });
        KitManagementUi::setFileHook([&backup](KitManagementUi::FileDialogKind, const QString&, const QString&,
                                               const QString&) { return backup.path(); });
        const auto unhook = qScopeGuard([] {
            KitManagementUi::setMessageHook({});
            KitManagementUi::setFileHook({});
        });
        MainWindow w;
        showWindow(w);
        QPointer<DeviceMediator> a = openAnother(w, QStringLiteral("sim"));
        QVERIFY(a);
        QVERIFY(openSheet(a, QStringLiteral("/play")));
        QPointer<DeviceMediator> v = openAnother(w, from);
        QVERIFY(v);
        // A rename the device takes in the admin's tab, not saved.
        IComponent* setpt = a->deviceData()->componentByPath(QStringLiteral("/play/setpt"));
        QVERIFY(setpt);
        a->getProxy()->onNameChanged(setpt->id(), QVariant(QStringLiteral("setq")));
        QTRY_VERIFY_WITH_TIMEOUT(a->isAppModified(), 10000);
        QVERIFY(!v->isAppModified());

        v->openKitManagementView();
        const QList<KitManagementContainer*> pages = w.findChildren<KitManagementContainer*>();
        QCOMPARE(pages.size(), 1);
        QSignalSpy ready(pages.first()->panel(), &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(60000));
        pages.first()->panel()->backupDevice();
        QTRY_VERIFY2_WITH_TIMEOUT(!said.filter(QStringLiteral("Backup Completed|")).isEmpty(),
                                  qPrintable(said.join(QLatin1Char('\n'))), 30000);
        const QString port = QString::number(simvex.port());
        QCOMPARE(said.first(), QStringLiteral("Backup|viewer (127.0.0.1:%1) has changes that it has not saved yet (made "
                                              "in the tab of sim (127.0.0.1:%1)); a backup holds its application as "
                                              "the device last saved it.\n\nSave the changes on the device first, then "
                                              "back up?")
                                   .arg(port));
        QFile sab(QDir(backup.path()).filePath(QStringLiteral("app.sab")));
        QVERIFY(sab.open(QIODevice::ReadOnly));
        const QByteArray backedUp = sab.readAll();
        const bool saved = answer == QMessageBox::Save;
        QCOMPARE(backedUp.contains("setq"), saved);
        QCOMPARE(a->isAppModified(), !saved);
        const QString report = said.filter(QStringLiteral("Backup Completed|")).first();
        QCOMPARE(report.endsWith(QStringLiteral("had not saved are not in it: it holds the application as the device "
                                                "last saved it.")),
                 !saved);
        MessageBoxAnswerer answerer(QMessageBox::No);
        w.closeDevice(v);
        w.closeDevice(a);
        QTRY_VERIFY_WITH_TIMEOUT(!a && !v, 20000);
    }

    // On the real VM, a second session renames a block of /play, deletes it
    // and adds another block, which takes its id, while the VM is paused:
    // the VM carries out the three requests before it sends its events, so
    // this session hears of them together. The tree, the sheet and a menu
    // opened before follow the device: the old block goes with its link,
    // the new one is shown, the menu's Delete says its block is gone.
    void replacedOnTheRealVm_data()
    {
        QTest::addColumn<QString>("kit");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("menuOpen");
        for (const bool menuOpen : {false, true}) {
            const char* menu = menuOpen ? "menu open" : "no menu";
            QTest::addRow("same type, %s", menu) << "types" << "WriteFloat" << menuOpen;
            QTest::addRow("another type, %s", menu) << "logic" << "Or2" << menuOpen;
        }
    }
    void replacedOnTheRealVm()
    {
        QFETCH(QString, kit);
        QFETCH(QString, type);
        QFETCH(bool, menuOpen);
        if (!m_fw->skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("real Sedona VM not available: ") + m_fw->skipReason));
        QVERIFY2(m_fw->vm->isRunning(), qPrintable(m_fw->vm->whyNotRunning()));
        const pid_t pid = pid_t(m_fw->vm->processId());
        const Resume resume{pid};
        writeEntry(m_fw->vm->port(), QStringLiteral("pw"), m_fw->home->path());
        MainWindow w;
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        QPointer<DeviceMediator> m;
        WireSheet::WireSheetScene* scene = showPlaySheet(w, &m);
        QVERIFY(scene);
        ISedonaData* data = m->deviceData();
        OtherSession other;
        QVERIFY(other.open(m_fw->vm->port(), QStringLiteral("admin"), QStringLiteral("pw"), m_fw->home->path()));
        // The block that goes takes the lowest free id, which the next add takes again.
        IComponent* victim = other.add(QStringLiteral("/play"), QStringLiteral("types"), QStringLiteral("WriteFloat"),
                                       QStringLiteral("victim"), {});
        QVERIFY2(victim, qPrintable(QStringLiteral("the add went unanswered. ") + m_fw->vm->whyNotRunning()));
        const quint16 id = victim->id();
        // Whichever block has the id at the end goes, for the other cases.
        const auto removeAdded = qScopeGuard([&] {
            signalProcess(pid, SIGCONT);
            other.proxy()->onDeleteComponent({id});
            QTRY_VERIFY_WITH_TIMEOUT(!other.data()->component(id), 10000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(scene->componentItem(id), 10000);
        IComponent* setpt = data->componentByPath(QStringLiteral("/play/setpt"));
        QVERIFY(setpt);
        const quint32 from = slotRef(setpt->id(), quint8(setpt->lookupSlot(QStringLiteral("out"))->id()));
        const quint32 to = slotRef(id, quint8(data->component(id)->lookupSlot(QStringLiteral("in"))->id()));
        other.proxy()->onLinkComponent(qMakePair(setpt->id(), refSlotId(from)), qMakePair(id, refSlotId(to)));
        QTRY_VERIFY_WITH_TIMEOUT(scene->isLinked(from, to), 10000);
        std::unique_ptr<QMenu> menu;
        QAction* remove = nullptr;
        if (menuOpen) {
            auto* view = qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView());
            scene->clearSelection();
            QVERIFY(scene->selectComponent(id));
            w.updateActions();
            view->centerOn(scene->componentItem(id));
            menu.reset(view->buildContextMenu(view->mapFromScene(scene->componentItem(id)->sceneBoundingRect().center())));
            for (QAction* a : menu->actions()) {
                if (a->text().remove(QLatin1Char('&')) == QLatin1String("Delete"))
                    remove = a;
            }
            QVERIFY(remove && remove->isEnabled());
        }
        Kit* k = other.data()->schema()->kitByName(kit);
        ComponentType* t = k ? k->type(type) : nullptr;
        QVERIFY(t);
        signalProcess(pid, SIGSTOP);
        other.proxy()->onNameChanged(id, QStringLiteral("victimN"));
        other.proxy()->onDeleteComponent({id});
        other.proxy()->onAddComponent(2, 40, k->id(), t->id(), data->componentByPath(QStringLiteral("/play"))->id(),
                                      QStringLiteral("newb"));
        signalProcess(pid, SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(other.data()->componentByPath(QStringLiteral("/play/newb")), 15000);
        QCOMPARE(other.data()->componentByPath(QStringLiteral("/play/newb"))->id(), id);

        QTRY_VERIFY_WITH_TIMEOUT(data->component(id) && data->component(id)->name() == QLatin1String("newb"), 15000);
        QCOMPARE(data->component(id)->componentType(), data->schema()->kitByName(kit)->type(type));
        QTRY_VERIFY_WITH_TIMEOUT(scene->componentItem(id) && scene->componentItem(id)->component() == data->component(id),
                                 10000);
        QVERIFY(scene->componentItem(id)->titleLines().join(QLatin1Char(' ')).contains(QStringLiteral("newb")));
        QTRY_VERIFY_WITH_TIMEOUT(!scene->isLinked(from, to), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(treeShows(m->navModel(), id), 10000);
        QCOMPARE(m->navModel()->findIndexByKey(int(id)).data().toString(), QStringLiteral("newb"));
        if (menuOpen) {
            // Said where the user looks, and the menu's Delete does nothing
            // to the new block (greyed with the selection it was for, or
            // saying the block is gone).
            QTRY_VERIFY2_WITH_TIMEOUT(w.statusBar()->currentMessage().startsWith(
                                          QStringLiteral("/play/victim was deleted on device")),
                                      qPrintable(w.statusBar()->currentMessage()), 10000);
            const bool offered = remove->isEnabled();
            remove->trigger();
            if (offered)
                QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("Delete was not done: /play/victim, the component "
                                                                     "it was chosen for, is no longer on device")),
                                          qPrintable(answers.texts().join(QLatin1Char('|'))), 10000);
            QVERIFY(data->component(id) && other.data()->component(id));
        }
        w.closeDevice(m);
    }

    // The device is paused while a value is written in the property panel
    // and answers the write when it runs again: the written block and the
    // input linked from it show what the device holds, without selecting
    // anything.
    void lateWriteReachesLinkedInputs_data() { peerRows(); }
    void lateWriteReachesLinkedInputs()
    {
        SimvexProgram simvex;
        Peer peer;
        START_PEER(simvex, peer);
        const Resume resume{peer.pid};
        writeEntry(peer.port, peer.password, peer.dataDir);
        MainWindow w;
        Answerer answers([](const QString&) { return QMessageBox::No; });
        QPointer<DeviceMediator> m;
        WireSheet::WireSheetScene* scene = showPlaySheet(w, &m);
        QVERIFY(scene);
        ISedonaData* data = m->deviceData();
        // setpt.out feeds cmpr.y on the VM's application, adder.in2 on Simvex's.
        const QString linked = peer.realVm ? QStringLiteral("/play/cmpr") : QStringLiteral("/play/adder");
        const QString input = peer.realVm ? QStringLiteral("y") : QStringLiteral("in2");
        IComponent* sp = data->componentByPath(QStringLiteral("/play/setpt"));
        QVERIFY(sp);
        QTRY_VERIFY_WITH_TIMEOUT(shownOnSheet(scene, data, linked, input) == shownOnSheet(scene, data, QStringLiteral("/play/setpt"), QStringLiteral("out")), 10000);
        const double start = sp->lookupValue(QStringLiteral("in"))->toVariant().toDouble();
        const double typed = start == 12.0 ? 13.0 : 12.0;
        const QString shown = QString::number(typed, 'f', 2);
        scene->clearSelection();
        scene->componentItem(sp->id())->setSelected(true);
        TreePropertyBrowser* browser = m->browser();
        BrowserItem* entry = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((entry = findRow(browser->topLevelItems(), QStringLiteral("in"))), 10000);

        signalProcess(peer.pid, SIGSTOP);
        browser->editItem(entry);
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = browser->treeWidget()->viewport()->findChild<QLineEdit*>()));
        editor->selectAll();
        QTest::keyClicks(editor, QString::number(typed));
        QTest::keyClick(editor, Qt::Key_Return);
        // Sent to the paused device, which has not answered.
        const quint8 in = quint8(sp->lookupSlot(QStringLiteral("in"))->id());
        QTRY_VERIFY_WITH_TIMEOUT(m->getProxy()->isWriteUnanswered(sp->id(), in), 10000);
        signalProcess(peer.pid, SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(!m->getProxy()->isWriteUnanswered(sp->id(), in), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(scene, data, QStringLiteral("/play/setpt"), QStringLiteral("out")), shown, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(scene, data, linked, input), shown, 10000);
        w.closeDevice(m);
    }

    // A second session adds blocks and links one to a block that was there
    // and to another new one, while the sheet is open with a block
    // selected; this session links two of the new blocks: the new blocks
    // are drawn, unselected, and every link whole (from slot row to slot
    // row), without a reopen.
    void blocksAddedByAnotherSession_data() { peerRows(); }
    void blocksAddedByAnotherSession()
    {
        SimvexProgram simvex;
        Peer peer;
        START_PEER(simvex, peer);
        writeEntry(peer.port, peer.password, peer.dataDir);
        MainWindow w;
        w.resize(1200, 800);
        w.show();
        Answerer answers([](const QString&) { return QMessageBox::No; });
        QPointer<DeviceMediator> m = openDevice(w);
        QVERIFY(m);
        WireSheet::WireSheetScene* scene = openSheet(m, QStringLiteral("/play"));
        QVERIFY(scene);
        ISedonaData* data = m->deviceData();
        IComponent* setpt = data->componentByPath(QStringLiteral("/play/setpt"));
        QVERIFY(setpt);
        const quint16 setptId = setpt->id();
        scene->clearSelection();
        QVERIFY(scene->selectComponent(setptId));

        OtherSession other;
        QVERIFY(other.open(peer.port, QStringLiteral("admin"), peer.password, peer.dataDir));
        QList<quint16> added;
        const auto removeAdded = qScopeGuard([&] {
            if (!added.isEmpty())
                other.proxy()->onDeleteComponent(added);
            QTest::qWait(200);
        });
        for (const QString& name : {QStringLiteral("newA"), QStringLiteral("newB"), QStringLiteral("newC")}) {
            // At the first cell, as a client that gives no position adds them.
            IComponent* c = other.add(QStringLiteral("/play"), QStringLiteral("types"), QStringLiteral("WriteFloat"),
                                      name, {}, QPoint(0, 0));
            QVERIFY(c);
            added << c->id();
        }
        const auto ref = [](ISedonaData* d, quint16 id, const char* slot) {
            IComponent* c = d->component(id);
            Slot* s = c ? c->lookupSlot(QString::fromLatin1(slot)) : nullptr;
            return s ? qMakePair(id, quint8(s->id())) : qMakePair(quint16(0), quint8(0));
        };
        // setpt.out -> newA.in, newA.out -> newB.in
        QList<QPair<QPair<quint16, quint8>, QPair<quint16, quint8>>> links{
            {ref(other.data(), setptId, "out"), ref(other.data(), added.at(0), "in")},
            {ref(other.data(), added.at(0), "out"), ref(other.data(), added.at(1), "in")}};
        for (const auto& [from, to] : links) {
            QVERIFY(from.first && to.first);
            other.proxy()->onLinkComponent(from, to);
        }
        // And newB.out -> newC.in made on this sheet, as a drag from row to row makes it.
        QTRY_VERIFY_WITH_TIMEOUT(scene->componentItem(added.at(1)) && scene->componentItem(added.at(2)), 10000);
        const auto mine = qMakePair(ref(data, added.at(1), "out"), ref(data, added.at(2), "in"));
        QVERIFY(mine.first.first && mine.second.first);
        scene->linkComponents(slotRef(mine.first.first, mine.first.second), slotRef(mine.second.first, mine.second.second));
        links << mine;
        for (const auto& [from, to] : links) {
            WireSheet::LinkItem* item = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(scene->isLinked(slotRef(from.first, from.second), slotRef(to.first, to.second),
                                                     &item)
                                         && item->fromSlotItem() && item->toSlotItem(),
                                     10000);
            QVERIFY(!item->path().isEmpty());
            // The first new block lies at the first column (on Simvex): the
            // link into it from setpt is one line, not two stubs.
            if (from.first == setptId)
                QCOMPARE(item->path().toSubpathPolygons().size(), 1);
        }
        QCOMPARE(scene->componentIds(true), QList<quint16>{setptId});
        QVERIFY(scene->linkItems(true).isEmpty());
        w.closeDevice(m);
    }

    // A user without the right to change the application (Simvex's viewer,
    // the VM's guest) edits a value or the name in the property panel, adds
    // a block or makes a link: the device refuses, the edit is no step of
    // the sheet's history, and the panel shows what the device holds again.
    void refusedEditIsNoStep_data()
    {
        QTest::addColumn<bool>("realVm");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // the row while it is sent, in the sheet's form
        // Rows "add" and "link" are the sheet's new block and new link,
        // "delete" and "move" the sheet's delete and move of the block.
        QTest::newRow("Simvex, value") << false << "in" << "42" << "42.00";
        QTest::newRow("Simvex, name") << false << "Name" << "renamed" << "renamed";
        QTest::newRow("Simvex, new block") << false << "add" << "" << "";
        QTest::newRow("Simvex, new link") << false << "link" << "" << "";
        QTest::newRow("Simvex, delete") << false << "delete" << "" << "";
        QTest::newRow("Simvex, move on the sheet") << false << "move" << "" << "";
        QTest::newRow("real VM, value") << true << "in" << "42" << "42.00";
        QTest::newRow("real VM, name") << true << "Name" << "renamed" << "renamed";
        QTest::newRow("real VM, new block") << true << "add" << "" << "";
        QTest::newRow("real VM, new link") << true << "link" << "" << "";
        QTest::newRow("real VM, delete") << true << "delete" << "" << "";
        QTest::newRow("real VM, move on the sheet") << true << "move" << "" << "";
    }
    void refusedEditIsNoStep()
    {
        QFETCH(bool, realVm);
        QFETCH(QString, row);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        SimvexProgram simvex;
        const QString setpoint = QStringLiteral("/play/setpt");
        if (realVm) {
            if (!m_fw->skipReason.isEmpty())
                QSKIP(qPrintable(QStringLiteral("real Sedona VM not available: ") + m_fw->skipReason));
            QVERIFY2(m_fw->vm->isRunning(), qPrintable(m_fw->vm->whyNotRunning()));
            writeEntry(m_fw->vm->port(), QStringLiteral("guest"), m_fw->home->path(), QStringLiteral("guest"));
        } else {
            QString error;
            QVERIFY2(simvex.start(m_controller->path(), &error, ShippedApp), qPrintable(error));
            writeEntry(simvex.port(), QStringLiteral("viewer"), ShippedData, QStringLiteral("viewer"));
        }
        MainWindow w;
        showWindow(w);
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        QPointer<DeviceMediator> m = openDevice(w);
        QVERIFY(m);
        WireSheet::WireSheetScene* scene = openSheet(m, QStringLiteral("/play"));
        QVERIFY(scene);
        ISedonaData* data = m->deviceData();
        IComponent* sp = data->componentByPath(setpoint);
        QVERIFY(sp);
        const QString name = sp->name();
        QUndoStack* history = m->currentUndoStack();
        QVERIFY(history);
        const int steps = history->count();
        const QPoint cell = sp->position();
        const int links = scene->linkItems().size();
        if (row == QLatin1String("delete") || row == QLatin1String("move")) {
            scene->clearSelection();
            scene->componentItem(sp->id())->setSelected(true);
            if (row == QLatin1String("delete"))
                scene->doDelete(false);
            else
                scene->moveComponents(QPointF(0, 10 * WiresheetViewData::instance()->gridUnitValue()), {sp->id()});
            QCOMPARE(history->count(), steps + 1);
            QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("The device refused the request")),
                                      qPrintable(answers.texts().join(QLatin1Char('|'))), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(history->count(), steps, 30000);
            // The device still holds the block where it was.
            QCOMPARE(data->componentByPath(setpoint), sp);
            QCOMPARE(sp->position(), cell);
            QVERIFY(scene->componentItem(sp->id()));
            QTRY_COMPARE_WITH_TIMEOUT(scene->linkItems().size(), links, 30000);
            w.closeDevice(m);
            return;
        }
        if (row == QLatin1String("add") || row == QLatin1String("link")) {
            if (row == QLatin1String("add")) {
                Kit* kit = data->schema()->kitByName(QStringLiteral("types"));
                QVERIFY(kit && kit->type(QStringLiteral("WriteFloat")));
                history->push(new AddComponentCommand(3, 40, kit->id(), kit->type(QStringLiteral("WriteFloat"))->id(),
                                                      scene->composite()->id(), QStringLiteral("added"), QVariant(),
                                                      data));
            } else {
                IComponent* ramp = data->componentByPath(QStringLiteral("/play/rampA"));
                QVERIFY(ramp);
                history->push(new LinkComponentCommand(
                    true, slotRef(ramp->id(), quint8(ramp->lookupSlot(QStringLiteral("out"))->id())),
                    slotRef(sp->id(), quint8(sp->lookupSlot(QStringLiteral("in"))->id())), data));
            }
            QCOMPARE(history->count(), steps + 1);
            if (row == QLatin1String("link"))
                QCOMPARE(w.statusBar()->currentMessage(),
                         QStringLiteral("Link /play/rampA.out -> /play/setpt.in sent; it is drawn when the device "
                                        "answers."));
            QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("The device refused the request")),
                                      qPrintable(answers.texts().join(QLatin1Char('|'))), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(history->count(), steps, 30000);
            QVERIFY(!data->componentByPath(QStringLiteral("/play/added")));
            // The line that said it was sent says what came of it.
            if (row == QLatin1String("link"))
                QTRY_COMPARE_WITH_TIMEOUT(w.statusBar()->currentMessage(),
                                          QStringLiteral("Link /play/rampA.out -> /play/setpt.in was not made: the "
                                                         "device refused it."),
                                          10000);
            w.closeDevice(m);
            return;
        }
        scene->clearSelection();
        scene->componentItem(sp->id())->setSelected(true);
        TreePropertyBrowser* browser = m->browser();
        BrowserItem* entry = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((entry = findRow(browser->topLevelItems(), row)), 10000);
        VariantPropertyManager* manager = entry->property()->propertyManager();
        // The row shows the device's value once the device told it.
        QTRY_VERIFY_WITH_TIMEOUT(!manager->showsPlaceHolder(entry->property()), 10000);
        const QString held = manager->valueText(entry->property());

        // As the user types into the row and confirms.
        browser->setCurrentItem(entry);
        manager->setValue(entry->property(), typed);
        QCOMPARE(manager->valueText(entry->property()), sent);
        QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("The device refused the request")),
                                  qPrintable(answers.texts().join(QLatin1Char('|'))), 10000);
        // No step to undo; the row shows the device's value or name.
        QTRY_COMPARE_WITH_TIMEOUT(history->count(), steps, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(manager->valueText(entry->property()), held, 30000);
        QCOMPARE(sp->name(), name);
        w.closeDevice(m);
    }

    // Normal events are no warnings nor errors in the log: opening a device
    // (its files are fetched one after the other), Actions > restart (an
    // action without a parameter) and a Restore that the device took in.
    void normalEventsAreNotWarnings()
    {
        struct Lines : Logging::Destination
        {
            QStringList warnings; // WARN and worse
            QStringList all;
            Lines() { Logging::Logger::instance().addDestination(this); }
            ~Lines() override { Logging::Logger::instance().removeDestination(this); }
            void write(const QString& line, Logging::Level level) override
            {
                all << line;
                if (level >= Logging::WarnLevel)
                    warnings << line;
            }
        } lines;
        const auto warned = [&lines](const QString& part) { return !lines.warnings.filter(part).isEmpty(); };
        SimvexProgram simvex;
        QString error;
        QVERIFY2(simvex.start(m_controller->path(), &error, ShippedApp), qPrintable(error));
        writeEntry(simvex.port());
        MainWindow w;
        showWindow(w);
        Answerer answers([](const QString& text) {
            return text.startsWith(QLatin1String("Are you sure to execute action")) ? QMessageBox::Yes : QMessageBox::No;
        });
        // The wait before reconnecting ends at once.
        answers.m_onDialog = [](QDialog* dialog) { dialog->accept(); };
        QPointer<DeviceMediator> m = openDevice(w);
        QVERIFY(m);
        QTRY_VERIFY_WITH_TIMEOUT(Staging::isSettled(m->getProxy()), 15000);

        // Actions > restart on the application.
        std::unique_ptr<QMenu> menu(m->createActionsMenu(&w, m->deviceData()->appComponent()));
        QVERIFY(menu);
        QAction* restart = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == QLatin1String("&restart"))
                restart = action;
        }
        QVERIFY(restart);
        restart->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!m, 30000);
        QVERIFY(QTest::qWaitFor([&] { return (m = w.currentMediator()) && m->navTree(); }, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(Staging::isSettled(m->getProxy()), 15000);

        // A Restore of the device's own files, which the device takes in at
        // its restart.
        QTemporaryDir backup;
        const QDir folder(m_controller->path());
        for (const QString& name : {QStringLiteral("app.sab"), QStringLiteral("kits.scode")})
            QVERIFY(QFile::copy(folder.filePath(name), QDir(backup.path()).filePath(name)));
        const auto unhook = restoreFrom(backup.path());
        m->openKitManagementView();
        const QList<KitManagementContainer*> pages = w.findChildren<KitManagementContainer*>();
        QCOMPARE(pages.size(), 1);
        QSignalSpy ready(pages.first()->panel(), &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(60000));
        pages.first()->panel()->restoreDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!m, 30000);
        QVERIFY(QTest::qWaitFor([&] { return (m = w.currentMediator()) && m->navTree(); }, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(Staging::isSettled(m->getProxy()), 15000);
        // What was staged is taken in: the record of the Restore is done with.
        QTRY_VERIFY2_WITH_TIMEOUT(!lines.all.filter(QStringLiteral("now; the record of \"Restore\" is done with")).isEmpty(),
                                  qPrintable(lines.all.filter(QStringLiteral("staging")).join(QLatin1Char('\n'))), 15000);

        const QString said = lines.warnings.join(QLatin1Char('\n'));
        QVERIFY2(!warned(QStringLiteral("previous opened file is running")), qPrintable(said));
        QVERIFY2(!warned(QStringLiteral("Invalid value type id")), qPrintable(said));
        QVERIFY2(!warned(QStringLiteral("staging recovery")), qPrintable(said));
        w.closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(!m, 15000);
    }

    // The program closes the device and opens it again with the pages it
    // had open (the road of a restore, an apply, an upload and a restart);
    // meanwhile a second session changes a value and adds a block.
    void sheetIsLiveAfterTheReconnect_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("openedAfter");
        QTest::newRow("reopened, same application") << false << false;
        QTest::newRow("restore, the sheet comes back") << true << false;
        QTest::newRow("restore, play opened in a tab beside the application's sheet") << true << true;
    }
    void sheetIsLiveAfterTheReconnect()
    {
        QFETCH(bool, restored);
        QFETCH(bool, openedAfter);
        QPointer<WireSheet::WireSheetScene> appSheet;
        SimvexProgram simvex;
        QString error;
        QVERIFY2(simvex.start(m_controller->path(), &error, ShippedApp), qPrintable(error));
        writeEntry(simvex.port());
        MainWindow w;
        showWindow(w);
        Answerer answers([](const QString&) { return QMessageBox::No; });
        // The wait before reconnecting ends at once.
        answers.m_onDialog = [](QDialog* dialog) { dialog->accept(); };
        w.openDevice(QStringLiteral("Projects/Recent"), QStringLiteral("sim"));
        QPointer<DeviceMediator> m;
        QVERIFY(QTest::qWaitFor([&] { return (m = w.currentMediator()) && m->navTree(); }, 15000));
        ISedonaData* data = m->deviceData();
        QVERIFY(QTest::qWaitFor([data] { return data->componentByPath(QStringLiteral("/play")); }, 10000));
        m->createMainViewForComponent(data->componentByPath(QStringLiteral("/play")), false, true, false);
        QPointer<WireSheet::WireSheetScene> scene = loadedSheet(m, QStringLiteral("/play"));
        QVERIFY(scene);
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(scene, data, QStringLiteral("/play/setpt"), QStringLiteral("out")),
                                  QStringLiteral("21.50"), 10000);

        OtherSession other;
        QVERIFY(other.open(simvex.port()));
        QTemporaryDir backup;
        const auto unhook = restoreFrom(backup.path());
        if (restored) {
            // A backup of the device's own application, restored from the
            // Kit Management page; the program reconnects by itself.
            const QDir folder(m_controller->path());
            for (const QString& name : {QStringLiteral("app.sab"), QStringLiteral("kits.scode")})
                QVERIFY(QFile::copy(folder.filePath(name), QDir(backup.path()).filePath(name)));
            m->openKitManagementView();
            const QList<KitManagementContainer*> pages = w.findChildren<KitManagementContainer*>();
            QCOMPARE(pages.size(), 1);
            QSignalSpy ready(pages.first()->panel(), &KitManagementPanel::saxReady);
            QVERIFY(ready.wait(60000));
            // Changed after the backup, not saved: the restore takes it back.
            QVERIFY(other.write(QStringLiteral("/play/setpt"), QStringLiteral("in"), QVariant(50.0)));
            // (The sheet is behind the page: its cache has it.)
            IComponent* sp = data->componentByPath(QStringLiteral("/play/setpt"));
            QTRY_COMPARE_WITH_TIMEOUT(sp->lookupValue(QStringLiteral("out"))->toVariant().toDouble(), 50.0, 5000);
            pages.first()->panel()->restoreDevice();
        } else {
            w.requestReconnect(m, nullptr, 0);
        }
        QVERIFY(QTest::qWaitFor([&] { return !m; }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return (m = w.currentMediator()) && m->navTree(); }, 15000));
        data = m->deviceData();
        if (restored) {
            // The pages come back, Kit Management in front; the user goes to
            // the sheet.
            QTRY_COMPARE_WITH_TIMEOUT(m->openPages(nullptr).size(), 2, 20000);
            m->centralTabWidget()->setCurrentIndex(0);
        }
        if (openedAfter) {
            // The application's sheet (play is one of its blocks) stays
            // open; play is opened in a tab of its own.
            QTRY_VERIFY_WITH_TIMEOUT(data->componentByPath(QStringLiteral("/play")), 10000);
            m->createMainViewForComponent(data->appComponent(), false, true, false);
            appSheet = loadedSheet(m, QStringLiteral("/"));
            QVERIFY(appSheet);
            m->createMainViewForComponent(data->componentByPath(QStringLiteral("/play")), true, true, false);
        }
        scene = loadedSheet(m, QStringLiteral("/play"));
        QVERIFY(scene);
        // What the device holds now.
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(scene, data, QStringLiteral("/play/setpt"), QStringLiteral("out")),
                                  QStringLiteral("21.50"), 5000);

        // Live: the ramp's output moves on the reopened sheet.
        const QString before = shownOnSheet(scene, data, QStringLiteral("/play/rampA"), QStringLiteral("out"));
        QTRY_VERIFY2_WITH_TIMEOUT(shownOnSheet(scene, data, QStringLiteral("/play/rampA"), QStringLiteral("out")) != before,
                                  qPrintable(before), 5000);
        if (restored) {
            // The restart ended the second session too, as a controller's
            // does: it is opened again.
            QVERIFY(!other.proxy()->connection());
            QVERIFY(other.open(simvex.port()));
        }
        // The second session's write shows.
        QVERIFY(other.write(QStringLiteral("/play/setpt"), QStringLiteral("in"), QVariant(33.25)));
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(scene, data, QStringLiteral("/play/setpt"), QStringLiteral("out")),
                                  QStringLiteral("33.25"), 5000);
        if (appSheet) {
            // Closing play's sheet leaves the application's sheet its events
            // of the play block: the block moved by the second session moves.
            IComponent* play = data->componentByPath(QStringLiteral("/play"));
            m->onCentralTabClosed(-1);
            QTRY_VERIFY_WITH_TIMEOUT(!scene, 5000);
            QVERIFY(appSheet && appSheet->componentItem(play->id()));
            other.proxy()->onMoveComponent({{play->id(), QPoint(7, 9)}});
            QTRY_COMPARE_WITH_TIMEOUT(play->position(), QPoint(7, 9), 5000);
        }
        w.closeDevice(m);
    }

    // One controller ends the sessions of two devices of the program at
    // once, the admin's and the viewer's (two tabs on one Simvex): the admin
    // restores a backup, whose restart ends every session, or the program
    // is stopped (SIGTERM). One box names every device closed that did not
    // ask for it; no tab goes on showing the former application; the
    // admin's tab, which asked for the restart, opens again by itself with
    // the restored application, and the viewer can open it again.
    // The property panel shows a component's values as the device holds
    // them: the component in a folder whose sheet was never opened, was
    // opened and closed, or is open; a value that a second session changed
    // before this session opened the device or after, or a runtime value;
    // chosen in the navigation tree or through Find. Until the device has
    // told them, the panel says that they are being read, and shows no
    // other value (not the type's default, not the saved application's);
    // the link dock lists the device's links. An edit of the value in the
    // panel, undone, writes back what the device held before it.
    void panelShowsTheDevice_data()
    {
        QTest::addColumn<bool>("realVm");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("find");
        for (const bool vm : {false, true}) {
            for (const char* folder : {"never opened", "opened and closed", "open"}) {
                for (const char* change : {"config before the open", "config after the open", "runtime"}) {
                    for (const bool find : {false, true})
                        QTest::addRow("%s, folder %s, %s, %s", vm ? "real VM" : "Simvex", folder, change,
                                      find ? "Find" : "tree")
                            << vm << QString::fromLatin1(folder) << QString::fromLatin1(change) << find;
                }
            }
        }
    }
    void panelShowsTheDevice()
    {
        QFETCH(QString, folder);
        QFETCH(QString, change);
        QFETCH(bool, find);
        SimvexProgram simvex;
        Peer peer;
        START_PEER(simvex, peer);
        const Resume resume{peer.pid};
        writeEntry(peer.port, peer.password, peer.dataDir);

        // The second session follows the device's setpoint.
        OtherSession other;
        IComponent* otherSetpt = followSetpt(other, peer);
        QVERIFY(otherSetpt);
        const auto onDevice = [otherSetpt](const QString& slot) {
            return QString::number(otherSetpt->lookupValue(slot)->toVariant().toDouble(), 'f', 2);
        };
        // A value the device did not hold before.
        const double changed = onDevice(QStringLiteral("in")).toDouble() + 1.25;
        const QString changedText = QString::number(changed, 'f', 2);
        const auto changeOnDevice = [&](double value) { return setOnDevice(other, otherSetpt, value); };
        if (change == QLatin1String("config before the open"))
            QVERIFY(changeOnDevice(changed));

        MainWindow w;
        Answerer answers([](const QString&) { return QMessageBox::No; });
        QPointer<DeviceMediator> m;
        const QString root = showAppSheet(w, &m);
        QVERIFY2(!root.isEmpty(), "the device or its application's sheet did not open");
        ISedonaData* data = m->deviceData();
        if (folder != QLatin1String("never opened")) {
            QVERIFY(openSheet(m, QStringLiteral("/play")));
            if (folder == QLatin1String("opened and closed"))
                QVERIFY(openSheet(m, root));
        }
        if (change != QLatin1String("config before the open"))
            QVERIFY(changeOnDevice(changed));
        const QString slot = change == QLatin1String("runtime") ? QStringLiteral("out") : QStringLiteral("in");
        if (folder == QLatin1String("open")) {
            // The open sheet has the device's event of the change.
            WireSheet::WireSheetScene* scene = loadedSheet(m, QStringLiteral("/play"));
            QVERIFY(scene);
            QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(scene, data, QStringLiteral("/play/setpt"), QStringLiteral("out")),
                                      changedText, 10000);
        }

        QVERIFY(expandPlay(m));
        IComponent* setpt = data->componentByPath(QStringLiteral("/play/setpt"));
        const auto select = [&] {
            if (find) {
                w.doFind();
                auto* dialog = w.findChild<FindDialog*>();
                QVERIFY(dialog);
                // A hit on the open sheet is focused there; one in another
                // folder opens its folder's sheet.
                if (folder == QLatin1String("open"))
                    emit dialog->focusComponent(setpt->id());
                else
                    emit dialog->activateComponent(setpt->id());
                dialog->hide();
                return;
            }
            QModelIndex row;
            QTRY_VERIFY_WITH_TIMEOUT((row = m->navModel()->findIndexByKey(int(setpt->id()))).isValid(), 10000);
            m->navTree()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
        };
        const bool offSheet = !find && folder != QLatin1String("open");
        if (offSheet) {
            // The device paused: the panel says that it reads, and shows no
            // value meanwhile; the link dock too.
            signalProcess(peer.pid, SIGSTOP);
            select();
            QTRY_COMPARE_WITH_TIMEOUT(panelText(m, setpt, slot), ReadingText, 10000);
            QCOMPARE(panelText(m, setpt, QStringLiteral("in")), ReadingText);
            QCOMPARE(linkRows(m), QStringList{QStringLiteral("reading links from the device ... |  |  | ")});
            signalProcess(peer.pid, SIGCONT);
        } else {
            select();
        }
        // Every state of the row as the event loop shows it, until it shows
        // the device's value.
        QStringList states;
        const bool live = QTest::qWaitFor(
            [&] {
                IComponent* shown = data->componentByPath(QStringLiteral("/play/setpt"));
                const QString now = panelText(m, shown, slot);
                if (states.isEmpty() || states.last() != now)
                    states << now;
                return panelNumber(m, shown, slot) == changedText;
            },
            20000);
        const QString seen = QStringLiteral("device %1; panel: %2").arg(changedText, states.join(QStringLiteral(" | ")));
        QVERIFY2(live, qPrintable(seen));
        for (const QString& state : std::as_const(states)) {
            const bool fine = state == QLatin1String("<no row>") || state == ReadingText
                || QString::number(state.section(QLatin1Char(' '), 0, 0).toDouble(), 'f', 2) == changedText;
            QVERIFY2(fine, qPrintable(seen));
        }
        // The device's link from setpt.
        const QString linked = peer.realVm ? QStringLiteral("/play/cmpr | y") : QStringLiteral("/play/adder | in2");
        const auto listsLink = [&] {
            const QStringList rows = linkRows(m);
            return std::any_of(rows.begin(), rows.end(), [&](const QString& row) {
                return row.startsWith(QLatin1String("out | -> | ")) && row.endsWith(linked);
            });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(listsLink(), qPrintable(linkRows(m).join(QLatin1Char('\n'))), 10000);

        // An edit, undone: the device holds again the value it held before.
        TreePropertyBrowser* browser = m->browser();
        BrowserItem* entry = panelItem(m, setpt, QStringLiteral("in"));
        QVERIFY(entry);
        const double typed = changed + 2.5;
        browser->editItem(entry);
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = browser->treeWidget()->viewport()->findChild<QLineEdit*>()));
        editor->selectAll();
        QTest::keyClicks(editor, QString::number(typed));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(onDevice(QStringLiteral("in")), QString::number(typed, 'f', 2), 10000);
        QUndoStack* stack = m->currentUndoStack();
        QVERIFY(stack);
        QVERIFY2(stack->canUndo(), qPrintable(stack->undoText()));
        stack->undo();
        QTRY_COMPARE_WITH_TIMEOUT(onDevice(QStringLiteral("in")), changedText, 10000);

        // Where the /play sheet is open (Find opens it): the panel lets the
        // component go; the sheet that shows it keeps it subscribed, and live.
        const bool sheetOpen = folder == QLatin1String("open") || find;
        if (WireSheet::WireSheetScene* scene = sheetOpen ? loadedSheet(m, QStringLiteral("/play")) : nullptr) {
            IComponent* ramp = data->componentByPath(QStringLiteral("/play/rampA"));
            QVERIFY(ramp && scene->componentItem(ramp->id()));
            scene->clearSelection();
            scene->componentItem(ramp->id())->setSelected(true);
            QTRY_VERIFY(panelItem(m, ramp, QStringLiteral("out")));
            QTRY_COMPARE(setpt->subscriptionCount(AllSections), 1);
            const double again = changed + 5.5;
            QVERIFY(changeOnDevice(again));
            QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(scene, data, QStringLiteral("/play/setpt"), QStringLiteral("out")),
                                      QString::number(again, 'f', 2), 10000);
        }
        w.closeDevice(m);
    }

    // A value edited before the device told it (the device paused while the
    // panel reads it) is sent; its step is offered once the device tells
    // the value it held before the write, and its undo writes that value.
    void editBeforeTheValueIsRead_data() { peerRows(); }
    void editBeforeTheValueIsRead()
    {
        SimvexProgram simvex;
        Peer peer;
        START_PEER(simvex, peer);
        const Resume resume{peer.pid};
        writeEntry(peer.port, peer.password, peer.dataDir);
        OtherSession other;
        IComponent* otherSetpt = followSetpt(other, peer);
        QVERIFY(otherSetpt);
        const auto onDevice = [otherSetpt] {
            return QString::number(otherSetpt->lookupValue(QStringLiteral("in"))->toVariant().toDouble(), 'f', 2);
        };
        const QString before = onDevice();

        MainWindow w;
        showWindow(w);
        Answerer answers([](const QString&) { return QMessageBox::No; });
        QPointer<DeviceMediator> m = openWithPlayExpanded(w);
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        IComponent* setpt = data->componentByPath(QStringLiteral("/play/setpt"));
        QVERIFY(setpt);
        const QModelIndex row = treeRow(m, setpt);
        QVERIFY(row.isValid());
        QUndoStack* stack = m->currentUndoStack();
        QVERIFY(stack);
        const int steps = stack->count();

        signalProcess(peer.pid, SIGSTOP);
        m->navTree()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
        QTRY_COMPARE_WITH_TIMEOUT(panelText(m, setpt, QStringLiteral("in")), ReadingText, 10000);
        const double typed = before.toDouble() + 3.5;
        TreePropertyBrowser* browser = m->browser();
        browser->editItem(panelItem(m, setpt, QStringLiteral("in")));
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = browser->treeWidget()->viewport()->findChild<QLineEdit*>()));
        QTest::keyClicks(editor, QString::number(typed));
        QTest::keyClick(editor, Qt::Key_Return);
        const quint8 in = quint8(setpt->lookupSlot(QStringLiteral("in"))->id());
        // Sent, and no step yet: its old value is not known.
        QTRY_VERIFY_WITH_TIMEOUT(m->getProxy()->isWriteUnanswered(setpt->id(), in), 10000);
        QCOMPARE(stack->count(), steps);
        QSignalSpy notices(m->getProxy(), &SedonaProxy::editNotice);
        signalProcess(peer.pid, SIGCONT);
        QTRY_COMPARE_WITH_TIMEOUT(onDevice(), QString::number(typed, 'f', 2), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m->getProxy()->isWriteUnanswered(setpt->id(), in), 10000);
        const QString noUndo =
            QStringLiteral("The edit of /play/setpt.in cannot be undone: the device did not tell its value before the edit.");
        const auto told = [&] {
            QStringList texts;
            for (const QList<QVariant>& notice : std::as_const(notices))
                texts << notice.first().toString();
            return texts;
        };
        // Simvex tells a subscription's sections at once, before it takes the
        // write queued behind it; the VM tells them once it has taken the
        // write. Either the step is offered, and its undo writes the value
        // the device held, or it is not, and the user is told so.
        QVERIFY2(QTest::qWaitFor([&] { return stack->count() == steps + 1 || told().contains(noUndo); }, 10000),
                 qPrintable(told().join(QLatin1Char('\n'))));
        if (!peer.realVm)
            QCOMPARE(stack->count(), steps + 1);
        if (stack->count() == steps + 1) {
            QVERIFY2(!told().contains(noUndo), qPrintable(told().join(QLatin1Char('\n'))));
            stack->undo();
            QTRY_COMPARE_WITH_TIMEOUT(onDevice(), before, 10000);
        } else {
            QCOMPARE(stack->count(), steps);
        }
        w.closeDevice(m);
    }

    // An answer the device sent before it took the panel's subscription is
    // older than it: a read asked before (its reply holds the value as it
    // was then), the value changed by a second session in between, then the
    // subscription. The device paused meanwhile, so it takes the three in
    // that order once it runs again. The value counts as the device's only
    // from the subscription's answer on: the panel never shows the old one.
    void answerOlderThanTheSubscription_data() { peerRows(); }
    void answerOlderThanTheSubscription()
    {
        SimvexProgram simvex;
        Peer peer;
        START_PEER(simvex, peer);
        const Resume resume{peer.pid};
        writeEntry(peer.port, peer.password, peer.dataDir);
        OtherSession other;
        IComponent* otherSetpt = followSetpt(other, peer);
        QVERIFY(otherSetpt);
        const quint8 otherIn = quint8(otherSetpt->lookupSlot(QStringLiteral("in"))->id());
        const double before = otherSetpt->lookupValue(QStringLiteral("in"))->toVariant().toDouble();
        const double changed = before + 4.75;
        const QString beforeText = QString::number(before, 'f', 2);
        const QString changedText = QString::number(changed, 'f', 2);

        MainWindow w;
        showWindow(w);
        Answerer answers([](const QString&) { return QMessageBox::No; });
        QPointer<DeviceMediator> m = openWithPlayExpanded(w);
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        IComponent* setpt = data->componentByPath(QStringLiteral("/play/setpt"));
        QVERIFY(setpt && setpt->subscriptionCount(AllSections) == 0);
        const QModelIndex row = treeRow(m, setpt);
        QVERIFY(row.isValid());
        // The value in the cache each time it is taken as the device's.
        QStringList taken;
        connect(setpt, &IComponent::deviceDataRead, this, [&](IComponent* c, int sections) {
            if (sections & Config)
                taken << QString::number(c->lookupValue(QStringLiteral("in"))->toVariant().toDouble(), 'f', 2);
        });

        signalProcess(peer.pid, SIGSTOP);
        SoxCommander* commander = m->getProxy()->getCommander();
        QVERIFY(commander->sendsAtOnce());
        commander->readComp(setpt->id(), 'c', nullptr);
        QVERIFY(other.proxy()->getCommander()->sendsAtOnce());
        other.proxy()->onValueChanged(otherSetpt->id(), otherIn, QVariant(changed));
        QVERIFY(other.proxy()->isWriteUnanswered(otherSetpt->id(), otherIn));
        QVERIFY(commander->sendsAtOnce());
        m->navTree()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
        QTRY_VERIFY_WITH_TIMEOUT(setpt->subscriptionCount(AllSections) > 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(panelText(m, setpt, QStringLiteral("in")), ReadingText, 10000);

        QStringList states;
        signalProcess(peer.pid, SIGCONT);
        const bool live = QTest::qWaitFor(
            [&] {
                const QString now = panelText(m, setpt, QStringLiteral("in"));
                if (states.isEmpty() || states.last() != now)
                    states << now;
                return panelNumber(m, setpt, QStringLiteral("in")) == changedText;
            },
            20000);
        const QString seen = QStringLiteral("before %1, changed to %2; taken as the device's: %3; panel: %4")
                                 .arg(beforeText, changedText, taken.join(QLatin1String(", ")),
                                      states.join(QLatin1String(" | ")));
        QVERIFY2(live, qPrintable(seen));
        QVERIFY2(!taken.isEmpty() && !taken.contains(beforeText), qPrintable(seen));
        for (const QString& state : std::as_const(states)) {
            const bool fine = state == QLatin1String("<no row>") || state == ReadingText
                || QString::number(state.section(QLatin1Char(' '), 0, 0).toDouble(), 'f', 2) == changedText;
            QVERIFY2(fine, qPrintable(seen));
        }
        w.closeDevice(m);
    }

    // The device loses the window's unsubscribe of /play's blocks (the sheet
    // left for the application's) and gets it again only after the window
    // opened /play's sheet again. A device carries out what it takes as it
    // takes it: the window's subscribe of the blocks must not overtake the
    // lost unsubscribe, or the device ends the new subscription and the
    // sheet and the panel stay on old values.
    void lostUnsubscribeEndsNoLaterSubscription_data() { peerRows(); }
    void lostUnsubscribeEndsNoLaterSubscription()
    {
        SimvexProgram simvex;
        Peer peer;
        START_PEER(simvex, peer);
        const Resume resume{peer.pid};
        DaspTest::LossyRelay relay(peer.port, 1, 0.0, 0.0, 0.0);
        writeEntry(relay.port(), peer.password, peer.dataDir);
        OtherSession other;
        IComponent* otherSetpt = followSetpt(other, peer);
        QVERIFY(otherSetpt);

        MainWindow w;
        Answerer answers([](const QString&) { return QMessageBox::No; });
        QPointer<DeviceMediator> m;
        const QString root = showAppSheet(w, &m);
        QVERIFY2(!root.isEmpty(), "the device or its application's sheet did not open");
        ISedonaData* data = m->deviceData();
        QVERIFY(openSheet(m, QStringLiteral("/play")));
        IComponent* setpt = data->componentByPath(QStringLiteral("/play/setpt"));
        QVERIFY(setpt);
        // The sheet follows the device.
        const double first = otherSetpt->lookupValue(QStringLiteral("in"))->toVariant().toDouble() + 1.5;
        QVERIFY(setOnDevice(other, otherSetpt, first));
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(loadedSheet(m, QStringLiteral("/play")), data,
                                               QStringLiteral("/play/setpt"), QStringLiteral("out")),
                                  QString::number(first, 'f', 2), 10000);

        const quint16 id = setpt->id();
        QStringList lost;
        relay.dropOnceToServer = [id, &lost](const QByteArray& bytes) {
            DaspMessage message;
            if (!message.decode(bytes) || message.msgType() != Dasp::Datagram)
                return false;
            const QByteArray sox = message.payload();
            if (sox.size() < 4 || sox.at(0) != 'u')
                return false;
            for (int at = 4; at + 1 < sox.size(); at += 2) {
                if (qFromBigEndian<quint16>(sox.constData() + at) == id) {
                    lost << QStringLiteral("unsubscribe %1 of %2 components")
                                .arg(int(quint8(sox.at(1))))
                                .arg(int(quint8(sox.at(3))));
                    return true;
                }
            }
            return false;
        };
        QVERIFY(openSheet(m, root));
        WireSheet::WireSheetScene* scene = openSheet(m, QStringLiteral("/play"));
        QVERIFY(scene);
        QTRY_VERIFY2_WITH_TIMEOUT(relay.droppedSeqNum >= 0, "the window sent no unsubscribe of setpt", 10000);
        scene->clearSelection();
        scene->componentItem(id)->setSelected(true);
        QTRY_VERIFY_WITH_TIMEOUT(panelItem(m, setpt, QStringLiteral("out")), 10000);
        // The device has the lost request again, and the window has nothing
        // more that the device has not taken.
        QTRY_VERIFY_WITH_TIMEOUT(relay.resendsOfDropped > 0, 30000);
        DaspSession* session = m->getProxy()->getCommander()->session();
        QTRY_VERIFY_WITH_TIMEOUT(session->sendWindow().inFlightCount() == 0 && session->sendWindow().queuedCount() == 0,
                                 30000);

        const double changed = otherSetpt->lookupValue(QStringLiteral("in"))->toVariant().toDouble() + 6.25;
        const QString changedText = QString::number(changed, 'f', 2);
        QVERIFY(setOnDevice(other, otherSetpt, changed));
        const auto shown = [&] {
            return QStringLiteral("lost: %1; the device holds %2; the sheet shows %3, the panel %4")
                .arg(lost.join(QLatin1String(", ")), changedText,
                     shownOnSheet(scene, data, QStringLiteral("/play/setpt"), QStringLiteral("out")),
                     panelText(m, setpt, QStringLiteral("out")));
        };
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return shownOnSheet(scene, data, QStringLiteral("/play/setpt"), QStringLiteral("out"))
                                 == changedText
                             && panelNumber(m, setpt, QStringLiteral("out")) == changedText;
                     },
                     20000),
                 qPrintable(shown()));
        w.closeDevice(m);
    }

    // A second session adds a block to a folder, or deletes one, while the
    // folder's sheet reads its blocks: Simvex, paused, takes the change
    // first, then the sheet's reads. The sheet reads the new block too, or
    // no longer waits for the deleted one, and shows the folder as the
    // device holds it.
    void sheetReadWhileAnotherSessionChangesTheFolder_data()
    {
        QTest::addColumn<bool>("add");
        QTest::newRow("a block added") << true;
        QTest::newRow("a block deleted") << false;
    }
    void sheetReadWhileAnotherSessionChangesTheFolder()
    {
        QFETCH(bool, add);
        SimvexProgram simvex;
        QString error;
        QVERIFY2(simvex.start(m_controller->path(), &error, ShippedApp), qPrintable(error));
        const Resume resume{pid_t(simvex.processId())};
        writeEntry(simvex.port());
        OtherSession other;
        QVERIFY(other.open(simvex.port()));
        IComponent* otherPlay = other.data()->componentByPath(QStringLiteral("/play"));
        IComponent* victim = other.data()->componentByPath(QStringLiteral("/play/rampA"));
        Kit* sys = other.data()->schema() ? other.data()->schema()->kitByName(QStringLiteral("sys")) : nullptr;
        ComponentType* folderType = sys ? sys->type(QStringLiteral("Folder")) : nullptr;
        QVERIFY(otherPlay && victim && folderType);

        MainWindow w;
        showWindow(w);
        Answerer answers([](const QString&) { return QMessageBox::No; });
        QPointer<DeviceMediator> m = openWithPlayExpanded(w);
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        IComponent* play = data->componentByPath(QStringLiteral("/play"));
        QVERIFY(play && !play->isChildrenDataLoaded(Config));

        signalProcess(pid_t(simvex.processId()), SIGSTOP);
        QVERIFY(other.proxy()->getCommander()->sendsAtOnce());
        if (add)
            other.proxy()->onAddComponent(3, 40, sys->id(), folderType->id(), otherPlay->id(), QStringLiteral("arrived"));
        else
            other.proxy()->onDeleteComponent({victim->id()});
        QVERIFY(m->getProxy()->getCommander()->sendsAtOnce());
        m->createMainViewForComponent(play, false, true, false);
        signalProcess(pid_t(simvex.processId()), SIGCONT);

        const auto names = [](const QList<IComponent*>& kids) {
            QStringList list;
            for (IComponent* kid : kids)
                list << kid->name();
            list.sort();
            return list;
        };
        QTRY_VERIFY_WITH_TIMEOUT(other.proxy()->notAppliedText(QString()).isEmpty(), 10000);
        QStringList onDevice;
        QTRY_VERIFY_WITH_TIMEOUT(
            (onDevice = names(other.data()->componentByPath(QStringLiteral("/play"))->childComponents()))
                .contains(QStringLiteral("arrived")) == add,
            10000);
        QCOMPARE(onDevice.contains(QStringLiteral("rampA")), add);
        WireSheet::WireSheetScene* scene = nullptr;
        QStringList shown;
        const bool read = QTest::qWaitFor(
            [&] {
                auto* view = qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView());
                scene = view ? view->sheetScene() : nullptr;
                if (!scene || !scene->isLoaded())
                    return false;
                QList<IComponent*> blocks;
                for (WireSheet::ComponentItem* item : scene->componentItems())
                    blocks << item->component();
                shown = names(blocks);
                return shown == onDevice;
            },
            20000);
        QVERIFY2(read, qPrintable(QStringLiteral("the device holds %1; the sheet %2 %3")
                                      .arg(onDevice.join(QLatin1String(", ")),
                                           !scene ? QStringLiteral("did not open")
                                                  : scene->isLoaded() ? QStringLiteral("shows") : QStringLiteral("is not loaded, shows"),
                                           shown.join(QLatin1String(", ")))));
        w.closeDevice(m);
    }

    void sessionsEndedByTheController_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("unsavedPage");
        QTest::newRow("restore by the admin's tab") << true << false;
        QTest::newRow("restore by the admin's tab, a page unsaved in the viewer's") << true << true;
        QTest::newRow("Simvex stopped (SIGTERM)") << false << false;
        QTest::newRow("Simvex stopped (SIGTERM), a page unsaved in the viewer's") << false << true;
    }
    void sessionsEndedByTheController()
    {
        QFETCH(bool, restore);
        QFETCH(bool, unsavedPage);
        SimvexProgram simvex;
        QString error;
        QVERIFY2(simvex.start(m_controller->path(), &error, ShippedApp), qPrintable(error));
        writeAdminAndViewer(simvex.port());
        const QString admin = QStringLiteral("Recent/sim (127.0.0.1:%1)").arg(simvex.port());
        const QString viewer = QStringLiteral("Recent/viewer (127.0.0.1:%1)").arg(simvex.port());
        const QString closedText = QStringLiteral("Connection to device %1 is closed by the device: server side closed");
        // Every box is recorded. "Connection Closed" is answered once it
        // names each device expected (or after the bound, so that the case
        // ends); the wait before reconnecting ends at once.
        QStringList expected;
        QStringList boxes;
        ModalWatch watch(
            [&](QWidget* widget) {
                if (auto* wait = qobject_cast<WaitDialog*>(widget)) {
                    wait->accept();
                    return true;
                }
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box)
                    return false;
                const bool closed = box->windowTitle() == QLatin1String("Connection Closed");
                // Left open while lines may still come; one that never
                // names what is expected is answered after a bound, so that
                // the case fails on its words instead of hanging.
                if (!box->property("seenAt").isValid())
                    box->setProperty("seenAt", QDateTime::currentMSecsSinceEpoch());
                const bool overdue = QDateTime::currentMSecsSinceEpoch() - box->property("seenAt").toLongLong() > 20000;
                if (closed && !overdue
                    && !std::all_of(expected.begin(), expected.end(),
                                    [box](const QString& e) { return box->text().contains(e); }))
                    return false;
                boxes << box->windowTitle() + QLatin1Char('|') + box->text();
                QAbstractButton* answer = box->button(closed ? QMessageBox::Ok : QMessageBox::No);
                if (!answer)
                    answer = box->button(QMessageBox::Discard);
                if (answer)
                    answer->click();
                else
                    box->reject();
                return true;
            },
            false, 30000);
        QTemporaryDir backup;
        const auto unhook = restoreFrom(backup.path());

        MainWindow w;
        showWindow(w);
        QPointer<DeviceMediator> a = openAnother(w, QStringLiteral("sim"));
        QVERIFY(a);
        QVERIFY(openSheet(a, QStringLiteral("/play")));
        QPointer<DeviceMediator> v = openAnother(w, QStringLiteral("viewer"));
        QVERIFY(v);
        QPointer<WireSheet::WireSheetScene> viewerSheet = openSheet(v, QStringLiteral("/play"));
        QVERIFY(viewerSheet);
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(viewerSheet, v->deviceData(), QStringLiteral("/play/setpt"),
                                               QStringLiteral("out")),
                                  QStringLiteral("21.50"), 10000);

        if (!restore) {
            if (unsavedPage)
                QVERIFY(editNewPage(v, QStringLiteral("Recent/viewer")));
            expected = QStringList{closedText.arg(admin), closedText.arg(viewer)};
            if (unsavedPage)
                expected.removeLast();
            QVERIFY(signalProcess(pid_t(simvex.processId()), SIGTERM));
            QTRY_VERIFY_WITH_TIMEOUT(!a && !v, 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(boxes.size() == (unsavedPage ? 2 : 1), qPrintable(boxes.join('\n')), 20000);
            QVERIFY(w.deviceMediators().isEmpty());
            // The device's own words, not a lost connection; the viewer's
            // are said in its pages' question, the admin's in the box.
            if (unsavedPage) {
                const QString asked = QStringLiteral("Device Closed|Device %1 closed: the device closed the session: "
                                                     "server side closed.\nThese pages have unsaved edits:\npage1\n\n"
                                                     "Save them ?")
                                          .arg(viewer);
                QVERIFY2(boxes.removeAll(asked) == 1, qPrintable(boxes.join('\n')));
            }
            // One box, naming each device whose closing no question said.
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes.first().startsWith(QLatin1String("Connection Closed|")), qPrintable(boxes.first()));
            QStringList lines = boxes.first().section(QLatin1Char('|'), 1).split(QLatin1Char('\n'));
            lines.sort();
            QCOMPARE(lines, expected);
            return;
        }

        // A backup whose setpoint differs from what runs: saved with 44.5,
        // then set back to 21.5.
        ISedonaData* data = a->deviceData();
        IComponent* setpt = data->componentByPath(QStringLiteral("/play/setpt"));
        QVERIFY(setpt);
        const quint8 in = quint8(setpt->lookupSlot(QStringLiteral("in"))->id());
        const auto out = [&setpt] { return setpt->lookupValue(QStringLiteral("out"))->toVariant().toDouble(); };
        a->getProxy()->onValueChanged(setpt->id(), in, QVariant(44.5));
        QTRY_COMPARE_WITH_TIMEOUT(out(), 44.5, 10000);
        QSignalSpy saved(a->getProxy(), &SedonaProxy::appSaved);
        a->getProxy()->onSaveApp();
        QVERIFY(saved.wait(10000));
        const QDir folder(m_controller->path());
        for (const QString& name : {QStringLiteral("app.sab"), QStringLiteral("kits.scode")})
            QVERIFY(QFile::copy(folder.filePath(name), QDir(backup.path()).filePath(name)));
        a->getProxy()->onValueChanged(setpt->id(), in, QVariant(21.5));
        QTRY_COMPARE_WITH_TIMEOUT(out(), 21.5, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(viewerSheet, v->deviceData(), QStringLiteral("/play/setpt"),
                                               QStringLiteral("out")),
                                  QStringLiteral("21.50"), 10000);

        if (unsavedPage)
            QVERIFY(editNewPage(v, QStringLiteral("Recent/viewer")));
        // The viewer is told that the device restarted, for which command
        // and from where: once, in its pages' question when it has one.
        const QString restarted =
            QStringLiteral("the device restarted its application for the Restore asked of it from %1").arg(admin);
        const QString viewerTold = unsavedPage
            ? QStringLiteral("Device Closed|Device %1 closed: %2.\nThese pages have unsaved edits:\npage1\n\nSave them ?")
                  .arg(viewer, restarted)
            : QStringLiteral("Connection Closed|Connection to device %1 is closed: %2").arg(viewer, restarted);
        expected = QStringList{viewerTold.section(QLatin1Char('|'), 1)};
        a->openKitManagementView();
        const QList<KitManagementContainer*> pages = w.findChildren<KitManagementContainer*>();
        QCOMPARE(pages.size(), 1);
        QSignalSpy ready(pages.first()->panel(), &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(60000));
        pages.first()->panel()->restoreDevice();
        // The viewer's tab closes, said; the admin's opens again.
        QTRY_VERIFY_WITH_TIMEOUT(!a && !v && !viewerSheet, 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(boxes.contains(viewerTold), qPrintable(boxes.join('\n')), 20000);
        QPointer<DeviceMediator> reopened;
        QVERIFY(QTest::qWaitFor([&] { return (reopened = w.currentMediator()) && reopened->navTree(); }, 30000));
        QCOMPARE(w.deviceMediators().size(), 1);
        QCOMPARE(reopened->deviceLabel(), admin);
        QTRY_COMPARE_WITH_TIMEOUT(reopened->openPages(nullptr).size(), 2, 20000);
        reopened->centralTabWidget()->setCurrentIndex(0);
        QPointer<WireSheet::WireSheetScene> sheet = loadedSheet(reopened, QStringLiteral("/play"));
        QVERIFY(sheet);
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(sheet, reopened->deviceData(), QStringLiteral("/play/setpt"),
                                               QStringLiteral("out")),
                                  QStringLiteral("44.50"), 10000);
        // The viewer opens it again and sees the restored application, live.
        v = openAnother(w, QStringLiteral("viewer"));
        QVERIFY(v);
        viewerSheet = openSheet(v, QStringLiteral("/play"));
        QVERIFY(viewerSheet);
        QTRY_COMPARE_WITH_TIMEOUT(shownOnSheet(viewerSheet, v->deviceData(), QStringLiteral("/play/setpt"),
                                               QStringLiteral("out")),
                                  QStringLiteral("44.50"), 10000);
        const QString ramp = shownOnSheet(viewerSheet, v->deviceData(), QStringLiteral("/play/rampA"), QStringLiteral("out"));
        QTRY_VERIFY_WITH_TIMEOUT(shownOnSheet(viewerSheet, v->deviceData(), QStringLiteral("/play/rampA"),
                                              QStringLiteral("out"))
                                     != ramp,
                                 5000);
        // Only the viewer's closing was said, once: the admin asked for it
        // (and was asked whether to save its unsaved setpoint first).
        const QStringList told = boxes.filter(QRegularExpression(QStringLiteral("^(Connection|Device) Closed\\|")));
        QVERIFY2(told == QStringList{viewerTold}, qPrintable(boxes.join(QLatin1Char('\n'))));
        QVERIFY(!watch.timedOut());
        w.closeDevice(v);
        w.closeDevice(reopened);
    }
};

QTEST_MAIN(TestLiveViews)
#include "tst_live_views.moc"
