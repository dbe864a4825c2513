// The user's roads through the main window against the real Sedona VM of
// the shared fixtures (one VM for all cases, on a loopback port of its own)
// with the real Sedona compiler in a copy of the fixture's data folder.
// Skips, saying why, when the fixture is absent or cannot run here.
#include "process_signals.h"
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include "dasp_test_support.h"
#include "sedona_vm_support.h"
#include "side_by_side_main.h"
#include "shell_test_support.h"
#include "modal_watch.h"

#include "component_item.h"
#include "component_loader.h"
#include "device_mediator.h"
#include "full_data_loader.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit_management_container.h"
#include "kit_management_flow.h"
#include "kit_management_panel.h"
#include "manifest/kit_part.h"
#include "link.h"
#include "link_item.h"
#include "browser_item.h"
#include "slot_item.h"
#include "main_window.h"
#include "message_box.h"
#include "property.h"
#include "sedona_proxy.h"
#include "settings.h"
#include "slot.h"
#include "sox_server.h"
#include "sox_commander.h"
#include "staging.h"
#include "datagram_listeners.h"
#include "tree_property_browser.h"
#include "value.h"
#include "variant_property_manager.h"
#include "component_property_value_visitor.h"
#include "component_type.h"
#include "kit.h"
#include "schema.h"
#include "undo_commands.h"
#include "app_tree_model.h"
#include "app_tree_view.h"
#include "wiresheet_host_adapter.h"
#include "wiresheet_view_data.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <QDockWidget>
#include <QMessageBox>
#include <QTabWidget>
#include <QStatusBar>
#include <QPointer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <csignal>
#include <memory>

using namespace ShellTest;

namespace {
const QStringList PlayChildren = {QStringLiteral("rampA"), QStringLiteral("rampB"),   QStringLiteral("adder"),
                                  QStringLiteral("setpt"), QStringLiteral("cmpr"),    QStringLiteral("flag"),
                                  QStringLiteral("tick"),  QStringLiteral("counter"), QStringLiteral("sub")};

IComponent* byPath(ISedonaData* data, const QString& path)
{
    IComponent* c = data->appComponent();
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!c)
            return nullptr;
        c = c->childByName(part);
    }
    return c;
}

// The component's path below the application, as application files write it.
QString pathOf(IComponent* c)
{
    QStringList names;
    for (; c && !c->isApp(); c = c->parentComponent())
        names.prepend(c->name());
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}

QString slotPath(ISedonaData* data, quint16 compId, quint8 slotId)
{
    IComponent* c = data->component(compId);
    Slot* s = c ? c->slot(slotId) : nullptr;
    return c && s ? QStringLiteral("%1.%2").arg(pathOf(c), s->name()) : QStringLiteral("?%1.%2").arg(compId).arg(slotId);
}

// Tree, configuration values and links of every component, one line each
// (runtime values, and configuration values a link drives, change with every
// scan and are left out).
QStringList snapshot(ISedonaData* data)
{
    QStringList lines;
    QList<quint16> ids = data->components();
    std::sort(ids.begin(), ids.end());
    QSet<QPair<quint16, quint8>> driven;
    for (quint16 id : ids) {
        if (IComponent* c = data->component(id))
            for (Link* l : c->links())
                driven.insert(qMakePair(quint16(l->to().first), quint8(l->to().second)));
    }
    for (quint16 id : ids) {
        IComponent* c = data->component(id);
        if (!c)
            continue;
        QStringList props;
        for (Slot* slot : c->getSlots()) {
            if (!slot || driven.contains(qMakePair(id, quint8(slot->id()))))
                continue;
            Value* v = slot->isConfig() && !slot->isAction() ? c->value(quint8(slot->id())) : nullptr;
            if (v)
                props << slot->name() + QLatin1Char('=') + v->toString();
        }
        QStringList links;
        for (Link* l : c->links())
            links << slotPath(data, l->from().first, l->from().second) + QStringLiteral("->")
                    + slotPath(data, l->to().first, l->to().second);
        links.sort();
        lines << QStringLiteral("%1 %2 %3 [%4] {%5}")
                     .arg(id)
                     .arg(pathOf(c))
                     .arg(c->componentType() ? c->componentType()->qualifiedName() : QStringLiteral("?"))
                     .arg(props.join(QLatin1Char(' ')), links.join(QLatin1Char(' ')));
    }
    return lines;
}

// Lets a VM paused in a case run again when the case ends, however it ends.
struct Resume
{
    pid_t pid;
    ~Resume() { signalProcess(pid, SIGCONT); }
};

// How long a request waits for the VM's answer, and how often it is sent,
// for the devices opened next.
void setSendTimeout(int ms, int retries)
{
    QSettings s;
    s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), ms);
    s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), retries);
}

// The property panel's row of that name, at any depth.
BrowserItem* findPanelRow(const QList<BrowserItem*>& items, const QString& name)
{
    for (BrowserItem* item : items) {
        if (item->property()->propertyName() == name)
            return item;
        if (BrowserItem* below = findPanelRow(item->children(), name))
            return below;
    }
    return nullptr;
}

// Posts a raw SOX request on a client session and waits for its answer.
QByteArray askRaw(DaspTest::Client& client, const QByteArray& payload)
{
    const int before = int(client.payloads.size());
    client.session->postDatagram(payload);
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            for (int n = before; n < client.payloads.size(); ++n) {
                const QByteArray& p = client.payloads.at(n);
                if (p.size() >= 2 && p.at(0) != 'e' && p.at(1) == payload.at(1)) {
                    answer = p;
                    return true;
                }
            }
            return false;
        },
        10000);
    return answer;
}

// The events ('e') a client session received, as "<id><section>" texts.
QStringList eventsOf(const DaspTest::Client& client)
{
    QStringList events;
    for (const QByteArray& p : client.payloads) {
        if (p.size() >= 5 && p.at(0) == 'e')
            events << QStringLiteral("%1%2").arg((quint8(p.at(2)) << 8) | quint8(p.at(3))).arg(QLatin1Char(p.at(4)));
    }
    return events;
}

QByteArray u2(quint16 value)
{
    return QByteArray(1, char(value >> 8)) + QByteArray(1, char(value & 0xFF));
}

// The value of a property in the saved application text, or a null text.
QString savedProp(const QString& sax, const QString& compName, const QString& prop)
{
    const int comp = sax.indexOf(QStringLiteral("name=\"%1\"").arg(compName));
    if (comp < 0)
        return QString();
    const int end = sax.indexOf(QStringLiteral("</comp>"), comp);
    const QRegularExpression re(QStringLiteral("<prop name=\"%1\" val=\"([^\"]*)\"").arg(prop));
    const QRegularExpressionMatch m = re.match(sax.mid(comp, end < 0 ? -1 : end - comp));
    return m.hasMatch() ? m.captured(1) : QString();
}
} // namespace

#include "../common/debug_log.h"
#include "../common/modal_watch.h"

class TestRealVmDevice : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SedonaVm::Framework> m_fw;
    std::unique_ptr<Fixture> m_fixture;
    QString m_dataDir;
    // Closes the windows a case leaves open, until the case's cleanup.
    QPointer<QTimer> m_modalCloser;

    // Recent project entries naming the VM with three logins; with a port,
    // a fourth entry "sim" names a simulator there.
    void writeEntries(quint16 simulatorPort = 0)
    {
        QList<QStringList> entries = {{"admin", "admin", "pw"}, {"guest", "guest", "guest"}, {"wrong", "admin", "not-the-password"}};
        if (simulatorPort)
            entries << QStringList{"sim", "admin", "admin"};
        QSettings s;
        s.beginGroup(QStringLiteral("Projects/Recent"));
        s.beginWriteArray(QStringLiteral("hosts"));
        for (int i = 0; i < entries.size(); ++i) {
            s.setArrayIndex(i);
            s.setValue("host", "127.0.0.1");
            s.setValue("protocol", "sox");
            const bool simulator = entries[i][0] == QLatin1String("sim");
            s.setValue("port", QString::number(simulator ? simulatorPort : m_fw->vm->port()));
            s.setValue("user", entries[i][1]);
            s.setValue("desc", entries[i][0]);
            s.setValue("dataDir", simulator ? QStringLiteral(ZEL_APP_DIR "/sedona") : m_dataDir);
            s.setValue("rememberPass", true);
            m_fixture->store()->writePassword(hostPasswordKey("Projects/Recent", entries[i][0]), entries[i][2]);
        }
        s.endArray();
        s.endGroup();
        s.sync();
    }

    // The device's workspace, or null (and what was seen, as a warning); the
    // bound is for a hung open only (a slowed machine may take many seconds).
    DeviceMediator* open(MainWindow& w, const char* desc)
    {
        w.openDevice(QStringLiteral("Projects/Recent"), QString::fromLatin1(desc));
        if (!QTest::qWaitFor([&w] { return w.currentMediator() && w.currentMediator()->navTree(); }, 60000)) {
            qWarning().noquote() << "the device" << desc << "did not open; status bar:" << w.statusBar()->currentMessage()
                                 << "; devices open:" << w.deviceMediators().size()
                                 << "; the VM's last output:" << m_fw->vm->output().right(800);
            return nullptr;
        }
        return w.currentMediator();
    }

    // Whether what the open reads by itself is read: what is staged on the
    // device and the sheet shown. A pause that falls before the device has
    // answered these leaves its answers to decide what comes next.
    static bool openReadsDone(DeviceMediator* m)
    {
        if (!m || !Staging::isSettled(m->getProxy()))
            return false;
        auto* view = qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView());
        return !view || (view->sheetScene() && view->sheetScene()->isLoaded());
    }

    // Shortens the time-outs of the device's open session (as the Options
    // dialog's OK does) and of those opened next, so that a paused VM is
    // noticed within about a second of the next request; the device itself
    // was opened with the usual ones.
    static void shortTimeouts(SedonaProxy* proxy, int ms = 250, int retries = 2)
    {
        setSendTimeout(ms, retries);
        if (proxy)
            proxy->loadSettings();
    }

    // The VM paused runs again; the devices opened next have the usual
    // time-outs (the short ones were for noticing the pause: a VM resumed
    // first works through what reached it meanwhile).
    static void resumeVm(pid_t pid)
    {
        signalProcess(pid, SIGCONT);
        setSendTimeout(1000, 20);
    }

    // Opens the play folder's sheet and waits until it shows every block;
    // null when it does not.
    static WireSheet::WireSheetScene* openPlaySheet(DeviceMediator* m)
    {
        // The bounds only end a case that hangs: a loaded machine takes
        // seconds for what takes a tenth of one here.
        ISedonaData* data = m->deviceData();
        if (!QTest::qWaitFor([data] { return byPath(data, QStringLiteral("play")); }, 60000)) {
            qWarning("the device's tree has no play folder");
            return nullptr;
        }
        m->createMainViewForComponent(byPath(data, QStringLiteral("play")), false, true, false);
        auto* view = qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView());
        WireSheet::WireSheetScene* scene = view ? view->sheetScene() : nullptr;
        const bool shown = scene && QTest::qWaitFor([scene] {
            return scene->isLoaded() && scene->componentItems().size() == PlayChildren.size();
        }, 120000);
        if (!shown) {
            QStringList blocks;
            if (scene)
                for (WireSheet::ComponentItem* item : scene->componentItems())
                    blocks << (item->component() ? item->component()->name() : QStringLiteral("?"));
            qWarning("the play sheet %s; it shows %s", !scene ? "did not open" : scene->isLoaded() ? "is loaded" : "is not loaded",
                     qPrintable(blocks.join(QLatin1String(", "))));
        }
        return shown ? scene : nullptr;
    }

    // Reads the whole application over SOX.
    static bool loadAll(DeviceMediator* m)
    {
        m->loadAllData();
        ISedonaData* data = m->deviceData();
        IComponent* app = data->appComponent();
        if (!QTest::qWaitFor([app] { return app->isDescendantDataLoaded(Tree); }, 20000))
            return false;
        app->loadDescendantData(Props);
        app->loadDescendantData(Links);
        if (QTest::qWaitFor([app] { return app->isDescendantDataLoaded(AllSections); }, 20000))
            return true;
        for (quint16 id : data->components()) {
            IComponent* c = data->component(id);
            QStringList missing;
            for (int section : {int(Tree), int(Config), int(Runtime), int(Links)})
                if (!c->isDataLoaded(section))
                    missing << QString::number(section);
            if (!missing.isEmpty())
                qWarning() << "not loaded:" << pathOf(c) << missing;
        }
        return false;
    }

    // Asks the VM to save and gives its application as the real compiler
    // converts the saved app.sab.
    QString savedApplication(DeviceMediator* m)
    {
        const QString sab = m_fw->vm->folder().filePath(QStringLiteral("app.sab"));
        const QDateTime before = QFileInfo(sab).lastModified();
        QSignalSpy saved(m->getProxy(), &SedonaProxy::appSaved);
        m->getProxy()->onSaveApp();
        if (saved.isEmpty() && !saved.wait(10000))
            return QString();
        if (!QTest::qWaitFor([&] { return QFileInfo(sab).lastModified() != before; }, 2000))
            qWarning() << "the VM's app.sab did not change";
        QString error;
        const QString text = SedonaVm::savedApplication(*m_fw->home, *m_fw->vm, &error);
        if (text.isEmpty())
            qWarning() << "conversion of the saved application failed:" << error;
        return text;
    }

    // Stages the VM's own app.sab and kits.scode for its next start, by
    // hand (copied in its folder) or as another session's Restore cut
    // before its restart leaves them (sent as ".writing" files and renamed,
    // the application first; the session then ends).
    bool stageOnTheVm(bool byHand)
    {
        const QDir vm = m_fw->vm->folder();
        if (byHand)
            return QFile::copy(vm.filePath(QStringLiteral("app.sab")), vm.filePath(QStringLiteral("app.sab.stage")))
                && QFile::copy(vm.filePath(QStringLiteral("kits.scode")), vm.filePath(QStringLiteral("kits.scode.stage")));
        QTemporaryDir local;
        for (const char* name : {"app.sab", "kits.scode"}) {
            if (!QFile::copy(vm.filePath(QLatin1String(name)), local.filePath(QLatin1String(name))))
                return false;
        }
        SedonaProxy other(QHostAddress::LocalHost, m_fw->vm->port(), QStringLiteral("other"));
        bool ready = false;
        connect(&other, &SedonaProxy::deviceReady, this, [&ready](SedonaProxy*) { ready = true; });
        other.start(QStringLiteral("admin"), QStringLiteral("pw"), QDir(m_dataDir));
        if (!QTest::qWaitFor([&] { return ready && other.getCommander(); }, 15000))
            return false;
        for (const char* name : {"kits.scode", "app.sab"}) {
            IFileTransfer* transfer = other.getCommander()->createFileTransfer(local.filePath(QLatin1String(name)),
                                                                               QLatin1String(name) + QStringLiteral(".writing"));
            QSignalSpy done(transfer, &IFileTransfer::transferDone);
            transfer->put();
            if (!done.wait(20000) || !done.first().at(1).toBool())
                return false;
        }
        for (const char* name : {"app.sab", "kits.scode"}) {
            int answer = -1;
            other.getCommander()->fileRename(QLatin1String(name) + QStringLiteral(".writing"),
                                             QLatin1String(name) + QStringLiteral(".stage"),
                                             new ConfirmListener('B', this, [&answer](bool done) { answer = done; }));
            if (!QTest::qWaitFor([&] { return answer >= 0; }, 10000) || answer != 1)
                return false;
        }
        other.close();
        return QTest::qWaitFor([&] { return !other.connection(); }, 2 * SedonaProxy::ReleaseWaitMs);
    }

    // Opens the device's Kit Management page and, once it has read the
    // device, starts a Restore from it; false when the page is not ready.
    static bool startRestore(MainWindow& w, DeviceMediator* m)
    {
        m->openKitManagementView();
        const QList<KitManagementContainer*> pages = w.findChildren<KitManagementContainer*>();
        if (pages.size() != 1)
            return false;
        QSignalSpy ready(pages.first()->panel(), &KitManagementPanel::saxReady);
        if (!ready.wait(60000))
            return false;
        pages.first()->panel()->restoreDevice();
        return true;
    }

    // Every box shown, question or error report, is recorded ("title|text")
    // and closed, until the case's cleanup.
    std::shared_ptr<QStringList> recordAndCloseBoxes()
    {
        auto boxes = std::make_shared<QStringList>();
        m_modalCloser = new QTimer(qApp);
        connect(m_modalCloser, &QTimer::timeout, m_modalCloser, [boxes] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                *boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            else if (auto* report = qobject_cast<MessageBox*>(modal))
                *boxes << report->title() + QLatin1Char('|') + report->message();
            else
                return;
            modal->close();
        });
        m_modalCloser->start(20);
        return boxes;
    }

    // Kit Management's messages are answered Yes (each recorded in `said` as
    // "title|text") and its folder dialogs pick `folder`, while the returned
    // object lives.
    static std::shared_ptr<void> answerKitManagement(const QString& folder, QStringList* said)
    {
        KitManagementUi::setMessageHook(
            [said](QMessageBox::Icon, const QString& title, const QString& text, QMessageBox::StandardButtons) {
                *said << title + QLatin1Char('|') + text;
                return int(QMessageBox::Yes);
            });
        KitManagementUi::setFileHook(
            [folder](KitManagementUi::FileDialogKind, const QString&, const QString&, const QString&) { return folder; });
        return std::shared_ptr<void>(nullptr, [](void*) {
            KitManagementUi::setMessageHook({});
            KitManagementUi::setFileHook({});
        });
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
        m_fw = std::make_unique<SedonaVm::Framework>();
        if (!m_fw->skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("real Sedona VM not available: ") + m_fw->skipReason));
        m_dataDir = m_fw->home->path();
        ComponentLoader::setDefaultTimeout(5000);
        registerBuiltInWorkspaceViews();
        Logging::Logger::instance().addDestination(&recentLog());
        if (qEnvironmentVariableIsSet("ZEL_DEBUG_LOG"))
            Logging::Logger::instance().setLoggingLevel(Logging::TraceLevel);
    }
    void cleanupTestCase() { m_fw.reset(); }

    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        writeEntries();
        // The VM drops a request that reaches it while its window to the
        // program is full of the events it sends every scan: such a request
        // goes again after a second rather than four. A silent VM is still
        // given up after twenty seconds, as by default.
        setSendTimeout(1000, 20);
        QVERIFY2(m_fw->vm->isRunning(), qPrintable(m_fw->vm->whyNotRunning()));
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            recentLog().printRecent();
        recentLog().clearRecent();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        delete m_modalCloser.data();
        m_fixture.reset();
    }

    // Closing a device releases its subscriptions on the VM before the
    // session closes: a session opened next (in the slot just freed) gets no
    // event it did not ask for, and the VM serves session after session
    // while another engineer changes the tree.
    void closeReleasesEverySubscription()
    {
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        // The other engineer, subscribed to the tree of "tick".
        DaspTest::Client other(m_fw->vm->port(), QStringLiteral("admin"), QStringLiteral("pw"));
        other.session->start();
        QVERIFY(other.waitForState(CommunicationSessionState::Ready, 10000));
        quint16 tickId = 0;
        const QStringList names = {QStringLiteral("tock"), QStringLiteral("tick")};
        for (int round = 0; round < 4; ++round) {
            DeviceMediator* m = open(w, "admin");
            QVERIFY(m);
            ISedonaData* data = m->deviceData();
            // The play sheet subscribes its blocks, the tree its whole-tree events.
            QVERIFY(openPlaySheet(m));
            if (!tickId) {
                IComponent* tick = byPath(data, QStringLiteral("play/tick"));
                QVERIFY(tick);
                tickId = tick->id();
                QVERIFY(askRaw(other, QByteArray("s\x01\x01\x01", 4) + u2(tickId)).startsWith('S'));
            }
            QPointer<SedonaProxy> proxy = m->getProxy();
            w.closeDevice(m);
            // The proxy goes once its close has ended.
            QVERIFY(QTest::qWaitFor([&] { return proxy.isNull(); }, 3 * SedonaProxy::ReleaseWaitMs));

            DaspTest::Client next(m_fw->vm->port(), QStringLiteral("admin"), QStringLiteral("pw"));
            next.session->start();
            QVERIFY2(next.waitForState(CommunicationSessionState::Ready, 10000), qPrintable(m_fw->vm->output()));
            // The other engineer renames tick; the VM fires the tree event to
            // every session watching it in one pass, and sends each at once.
            const auto tickEvents = [&] { return eventsOf(other).count(QStringLiteral("%1t").arg(tickId)); };
            const int seen = tickEvents();
            const QByteArray rename = QByteArray("n\x02", 2) + u2(tickId) + names.at(round % 2).toLatin1() + '\0';
            QVERIFY(askRaw(other, rename).startsWith('N'));
            QVERIFY(QTest::qWaitFor([&] { return tickEvents() > seen; }, 10000));
            // Anything sent to the next session before the answer to its
            // read arrived before that answer.
            QVERIFY(askRaw(next, QByteArray("c\x03", 2) + u2(tickId) + 't').startsWith('C'));
            QVERIFY2(eventsOf(next).isEmpty(), qPrintable(eventsOf(next).join(QLatin1Char(' '))));
            next.session->close();
        }
        QVERIFY2(m_fw->vm->isRunning(), qPrintable(m_fw->vm->whyNotRunning()));
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), 5000));
        other.session->close();
    }

    // The VM's own application stores no block positions: the play sheet
    // shows every block apart, each link between its own two blocks around
    // the others, and moving one block moves only that block.
    void blocksWithoutPositions()
    {
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        DeviceMediator* m = open(w, "admin");
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        WireSheet::WireSheetScene* scene = openPlaySheet(m);
        QVERIFY(scene);
        QTRY_COMPARE_WITH_TIMEOUT(scene->linkItems().size(), 9, 10000);
        const auto blocks = [scene] {
            QHash<quint16, QRectF> rects;
            for (WireSheet::ComponentItem* block : scene->componentItems())
                rects.insert(quint16(block->data(1).toUInt()), block->sceneBoundingRect());
            return rects;
        };
        const QHash<quint16, QRectF> before = blocks();
        for (auto a = before.cbegin(); a != before.cend(); ++a) {
            for (auto b = std::next(a); b != before.cend(); ++b)
                QVERIFY2(!a.value().intersects(b.value()),
                         qPrintable(QStringLiteral("%1 and %2 overlap").arg(pathOf(data->component(a.key())),
                                                                            pathOf(data->component(b.key())))));
        }
        // A link starts on its from block, ends on its to block and crosses
        // no other block.
        const qreal g = WiresheetViewData::instance()->gridUnitValue();
        for (WireSheet::LinkItem* link : scene->linkItems()) {
            const QPainterPath path = link->mapToScene(link->path());
            const quint16 from = refCompId(link->fromRef());
            const quint16 to = refCompId(link->toRef());
            for (auto b = before.cbegin(); b != before.cend(); ++b) {
                if (b.key() == from || b.key() == to)
                    continue;
                for (int step = 0; step <= 100; ++step)
                    QVERIFY2(!b.value().adjusted(1, 1, -1, -1).contains(path.pointAtPercent(step / 100.0)),
                             qPrintable(link->toString() + QStringLiteral(" crosses ")
                                        + pathOf(data->component(b.key()))));
            }
            if (before.contains(from))
                QVERIFY2(before.value(from).adjusted(-g, -g, g, g).contains(path.pointAtPercent(0)),
                         qPrintable(link->toString()));
            if (before.contains(to))
                QVERIFY2(before.value(to).adjusted(-g, -g, g, g).contains(path.pointAtPercent(1)),
                         qPrintable(link->toString()));
        }
        // The first block moves; the others stay where they are.
        IComponent* first = byPath(data, QStringLiteral("play"))->childComponents().first();
        scene->moveComponents(QPointF(0, 20 * g), {first->id()});
        QTRY_VERIFY_WITH_TIMEOUT(scene->componentItem(first->id())->sceneBoundingRect() != before.value(first->id()),
                                 10000);
        QHash<quint16, QRectF> after = blocks();
        after.remove(first->id());
        QHash<quint16, QRectF> others = before;
        others.remove(first->id());
        QCOMPARE(after, others);
        // Back where it was shown.
        scene->undoStack()->undo();
        QTRY_COMPARE_WITH_TIMEOUT(blocks(), before, 10000);
        MessageBoxAnswerer answerer(QMessageBox::No);
        w.closeDevice(m);
    }

    // The administrator sees the application's tree, values and links.
    void adminSeesTreePropertiesAndLinks()
    {
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        DeviceMediator* m = open(w, "admin");
        QVERIFY(m);
        QVERIFY(loadAll(m));
        ISedonaData* data = m->deviceData();
        IComponent* play = byPath(data, QStringLiteral("play"));
        QVERIFY(play);
        QStringList names;
        for (IComponent* c : play->childComponents())
            names << c->name();
        QCOMPARE(names, PlayChildren);
        QVERIFY(byPath(data, QStringLiteral("service/users/guest")));
        QCOMPARE(byPath(data, QStringLiteral("service/sox"))->lookupValue(QStringLiteral("port"))->toVariant().toInt(),
                 int(m_fw->vm->port()));
        QCOMPARE(byPath(data, QStringLiteral("play/rampA"))->lookupValue(QStringLiteral("min"))->toVariant().toDouble(), 20.0);
        QCOMPARE(byPath(data, QStringLiteral("play/setpt"))->lookupValue(QStringLiteral("in"))->toVariant().toDouble(), 75.0);
        // A runtime value: the VM may not have run the block's first scan when
        // it was read; its value then follows as an event.
        QTRY_COMPARE_WITH_TIMEOUT(
            byPath(data, QStringLiteral("play/sub/offset"))->lookupValue(QStringLiteral("out"))->toVariant().toDouble(), 1.5,
            10000);
        QCOMPARE(data->appComponent()->name(), QStringLiteral("peer"));

        // Every link of the application, seen from both its ends.
        QSet<QString> links;
        for (quint16 id : data->components()) {
            for (Link* l : data->component(id)->links())
                links << slotPath(data, l->from().first, l->from().second) + QStringLiteral("->")
                            + slotPath(data, l->to().first, l->to().second);
        }
        const QSet<QString> expected = {"/play/rampA.out->/play/adder.in1",     "/play/rampB.out->/play/adder.in2",
                                        "/play/adder.out->/play/cmpr.x",        "/play/setpt.out->/play/cmpr.y",
                                        "/play/cmpr.xgy->/play/flag.in",        "/play/tick.out->/play/counter.in",
                                        "/play/adder.out->/play/sub/sum.in1",   "/play/sub/offset.out->/play/sub/sum.in2",
                                        "/play/flag.out->/play/sub/both.in1",   "/play/tick.out->/play/sub/both.in2"};
        QCOMPARE(links, expected);
        w.closeDevice(m);
        QVERIFY(w.deviceMediators().isEmpty());
    }

    // The wire sheet of "play": the first sheet loads the whole application
    // through app.sab and the real compiler; an edit in the property browser
    // and a link made and removed on the sheet reach the VM.
    void playSheetEditsReachTheVm()
    {
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        DeviceMediator* m = open(w, "admin");
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        WireSheet::WireSheetScene* scene = openPlaySheet(m);
        QVERIFY(scene);
        // The links between the children of play, and three to the
        // children of "sub" (drawn as stubs).
        QTRY_COMPARE_WITH_TIMEOUT(scene->linkItems().size(), 9, 10000);
        IComponent* setpt = byPath(data, QStringLiteral("play/setpt"));
        QVERIFY(setpt);

        // Edit: setpt.in, as the sheet's property delegate sends it.
        Slot* in = setpt->lookupSlot(QStringLiteral("in"));
        QVERIFY(in);
        m->getProxy()->onValueChanged(setpt->id(), quint8(in->id()), QVariant(42.5f));
        // The VM reports the new value back to the subscribed sheet.
        QTRY_COMPARE_WITH_TIMEOUT(setpt->lookupValue(QStringLiteral("out"))->toVariant().toDouble(), 42.5, 10000);
        QCOMPARE(savedProp(savedApplication(m), QStringLiteral("setpt"), QStringLiteral("in")), QStringLiteral("42.5"));

        // Link: rampB.out to setpt.in (free), made and removed on the sheet.
        IComponent* rampB = byPath(data, QStringLiteral("play/rampB"));
        const quint8 out = quint8(rampB->lookupSlot(QStringLiteral("out"))->id());
        const quint8 setIn = quint8(in->id());
        const QString linkLine = QStringLiteral("<link from=\"/play/rampB.out\" to=\"/play/setpt.in\"/>");
        scene->linkComponents(slotRef(rampB->id(), out), slotRef(setpt->id(), setIn));
        QTRY_COMPARE_WITH_TIMEOUT(scene->linkItems().size(), 10, 10000);
        QVERIFY(savedApplication(m).contains(linkLine));
        m->currentUndoStack()->undo();
        QTRY_COMPARE_WITH_TIMEOUT(scene->linkItems().size(), 9, 10000);
        QVERIFY(!savedApplication(m).contains(linkLine));

        // Back to the fixture's value for the other cases.
        m->getProxy()->onValueChanged(setpt->id(), quint8(in->id()), QVariant(75.0f));
        QTRY_COMPARE_WITH_TIMEOUT(setpt->lookupValue(QStringLiteral("out"))->toVariant().toDouble(), 75.0, 10000);
        // Saved too: the other cases read the VM's app.sab.
        QCOMPARE(savedProp(savedApplication(m), QStringLiteral("setpt"), QStringLiteral("in")), QStringLiteral("75.0"));
        // Closing may ask whether to save the sheet's session; not now.
        {
            MessageBoxAnswerer answerer(QMessageBox::No);
            w.closeDevice(m);
        }
        QVERIFY(w.deviceMediators().isEmpty());
    }

    // Kit Management opened ten times over the play sheet while the VM
    // sends its changing values: the page prepares itself every time (save,
    // app.sab, conversion, device configuration) while replies and value
    // events keep arriving under its progress window, and the sheet keeps
    // getting its values.
    void kitManagementOverLiveSheet()
    {
        // Every modal window but a progress window is recorded and closed,
        // also after a failed check (until cleanup): there must be none.
        auto boxes = std::make_shared<QStringList>();
        m_modalCloser = new QTimer(qApp);
        connect(m_modalCloser, &QTimer::timeout, m_modalCloser, [boxes] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || qobject_cast<QProgressDialog*>(modal))
                return;
            auto* box = qobject_cast<QMessageBox*>(modal);
            *boxes << modal->windowTitle() + QLatin1Char('|') + (box ? box->text() : QString());
            modal->close();
        });
        m_modalCloser->start(20);
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        DeviceMediator* m = open(w, "admin");
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        QVERIFY(openPlaySheet(m));
        // Live: the ramp's output changes with the VM's scans.
        IComponent* rampA = byPath(data, QStringLiteral("play/rampA"));
        QVERIFY(rampA);
        auto valuesFlow = [rampA] {
            const QString before = rampA->lookupValue(QStringLiteral("out"))->toString();
            return QTest::qWaitFor([&] { return rampA->lookupValue(QStringLiteral("out"))->toString() != before; },
                                   10000);
        };
        QVERIFY(valuesFlow());

        for (int round = 1; round <= 10; ++round) {
            m->openKitManagementView();
            QList<KitManagementContainer*> pages = w.findChildren<KitManagementContainer*>();
            QCOMPARE(pages.size(), 1);
            KitManagementPanel* panel = pages.first()->panel();
            QSignalSpy ready(panel, &KitManagementPanel::saxReady);
            QVERIFY2(ready.wait(60000),
                     qPrintable(QStringLiteral("round %1: not prepared; boxes: %2").arg(round).arg(boxes->join('\n'))));
            QVERIFY2(ready.first().first().toBool(),
                     qPrintable(QStringLiteral("round %1: preparation failed; boxes: %2").arg(round).arg(boxes->join('\n'))));
            QVERIFY2(panel->isDataReady(), qPrintable(QString::number(round)));
            QVERIFY2(valuesFlow(), qPrintable(QStringLiteral("round %1: the sheet's values stopped").arg(round)));
            // Closed as its tab's close button closes it.
            m->onCentralTabClosed(-1);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTRY_VERIFY_WITH_TIMEOUT(w.findChildren<KitManagementContainer*>().isEmpty(), 5000);
        }
        QVERIFY2(boxes->isEmpty(), qPrintable(boxes->join('\n')));
        QCOMPARE(w.deviceMediators().size(), 1);
        delete m_modalCloser.data();
        MessageBoxAnswerer answerer(QMessageBox::No);
        w.closeDevice(m);
    }

    // The auto-save timer fires while Kit Management asks whether to apply
    // the checked kits to the VM: the application, changed in the program,
    // is not saved under the question (the VM's app.sab is not rewritten);
    // answered No, the next tick saves it.
    void autoSaveUnderTheApplyQuestion()
    {
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        QPointer<DeviceMediator> m = open(w, "admin");
        QVERIFY(m);
        m->navModel()->onAppChanged();
        m->openKitManagementView();
        const QList<KitManagementContainer*> pages = w.findChildren<KitManagementContainer*>();
        QCOMPARE(pages.size(), 1);
        QPointer<KitManagementPanel> panel = pages.first()->panel();
        QSignalSpy ready(panel.data(), &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(60000));
        QVERIFY2(ready.first().first().toBool() && panel->unavailableReason().isEmpty(),
                 qPrintable(panel->unavailableReason()));
        SedonaProxy* proxy = m->getProxy();
        QSignalSpy saved(proxy, &SedonaProxy::appSaved);
        const QString question = QStringLiteral("Apply the checked kits to admin (%1)?").arg(proxy->toString());
        QStringList seen;
        bool asked = false;
        bool saveSent = false;
        ModalWatch watch(
            [&](QWidget* modal) {
                if (qobject_cast<QProgressDialog*>(modal))
                    return false;
                auto* box = qobject_cast<QMessageBox*>(modal);
                seen << (box ? box->text() : modal->windowTitle());
                if (box && box->text().startsWith(question) && !asked) {
                    asked = true;
                    const quint64 edits = proxy->lastEditKey();
                    emit w.autoSaveRequested();
                    saveSent = proxy->lastEditKey() != edits;
                }
                if (box && box->button(QMessageBox::No))
                    box->button(QMessageBox::No)->click();
                else if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                return true;
            },
            false, 30000);
        panel->saveKitTree();
        QTRY_VERIFY2_WITH_TIMEOUT(asked, qPrintable(seen.join(QLatin1Char('|'))), 30000);
        QVERIFY2(!saveSent, qPrintable(seen.join(QLatin1Char('|'))));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
        // Nothing was asked of the VM meanwhile: no save came back.
        QCOMPARE(saved.size(), 0);
        QCOMPARE(seen.size(), 1);
        const quint64 edits = proxy->lastEditKey();
        emit w.autoSaveRequested();
        // Sent once what is staged on the VM is read.
        QTRY_VERIFY_WITH_TIMEOUT(proxy->lastEditKey() != edits, 10000);
        QVERIFY(!saved.isEmpty() || saved.wait(10000));
        watch.stop();
        MessageBoxAnswerer answerer(QMessageBox::No);
        w.closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(!m, 15000);
    }

    // Files staged on the VM after the device was opened (by hand, or by
    // another session's Restore cut before its restart): each road of a
    // save first reads what is staged (the status line says the save
    // waits), sends no save, says why, and takes the staged files back as
    // an open does. A save asked for afterwards goes.
    void savesReadWhatIsStaged_data()
    {
        QTest::addColumn<bool>("byHand");
        QTest::addColumn<QString>("save");
        for (const bool byHand : {true, false}) {
            for (const char* save : {"File > Save", "auto-save", "Kit Management's opening save", "the quit's save"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(byHand ? QStringLiteral("staged by hand")
                                                                               : QStringLiteral("another session's cut Restore"),
                                                                        QLatin1String(save))))
                    << byHand << QString::fromLatin1(save);
        }
    }
    void savesReadWhatIsStaged()
    {
        QFETCH(bool, byHand);
        QFETCH(QString, save);
        const QDir vmDir = m_fw->vm->folder();
        const auto cleanVm = qScopeGuard([vmDir] {
            for (const QString& name : vmDir.entryList({QStringLiteral("*.writing"), QStringLiteral("*.stage")}, QDir::Files))
                QFile::remove(vmDir.filePath(name));
        });
        Answerer answers([](const QString& text) {
            if (text.startsWith(QLatin1String("Save changes of device")))
                return QMessageBox::Yes;
            // The device stays open when its save did not go.
            return text.contains(QLatin1String("Close it anyway")) ? QMessageBox::No : QMessageBox::Ok;
        });
        const auto said = [&answers] { return answers.texts().join(QLatin1Char('\n')); };
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        QPointer<DeviceMediator> m = open(w, "admin");
        QVERIFY(m);
        SedonaProxy* proxy = m->getProxy();
        QTRY_VERIFY_WITH_TIMEOUT(Staging::isSettled(proxy), 20000);
        QVERIFY(stageOnTheVm(byHand));
        QStringList notices;
        connect(proxy, &SedonaProxy::editNotice, this, [&notices](const QString& text) { notices << text; });
        QStringList statusTexts;
        connect(w.statusBar(), &QStatusBar::messageChanged, this, [&statusTexts](const QString& text) { statusTexts << text; });
        const int saves = m_fw->vm->output().count(QLatin1String("saved ("));
        const QString label = proxy->deviceLabel();
        const QString withheld = QStringLiteral("The application was not saved on device %1: files staged for its next "
                                                "start are on it that the program has not taken back yet")
                                     .arg(label);

        if (save == QLatin1String("File > Save")) {
            m->saveApp();
        } else if (save == QLatin1String("auto-save")) {
            emit w.autoSaveRequested();
        } else if (save == QLatin1String("Kit Management's opening save")) {
            m->openKitManagementView();
            const QList<KitManagementContainer*> pages = w.findChildren<KitManagementContainer*>();
            QCOMPARE(pages.size(), 1);
            QSignalSpy ready(pages.first()->panel(), &KitManagementPanel::saxReady);
            QVERIFY(ready.wait(60000));
            QCOMPARE(ready.first().first().toBool(), false);
        } else {
            m->navModel()->onAppChanged();
            w.close();
        }
        // Taken back as at an open, and said; the save is not sent, and why is said.
        QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("holds files staged for its next start that the program "
                                                             "has no record of (kits.scode.stage, app.sab.stage)")),
                                  qPrintable(said()), 30000);
        QVERIFY2(notices.contains(QStringLiteral("The save of the application on device %1 waits while the program reads "
                                                 "whether files are staged on it.")
                                      .arg(label)),
                 qPrintable(notices.join(QLatin1Char('|'))));
        if (save == QLatin1String("auto-save"))
            QTRY_VERIFY2_WITH_TIMEOUT(statusTexts.filter(withheld).size() == 1, qPrintable(statusTexts.join('|')), 10000);
        else
            QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(withheld), qPrintable(said()), 10000);
        if (save == QLatin1String("the quit's save")) {
            QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("The quit was stopped")), qPrintable(said()), 10000);
            QVERIFY(m && w.isVisible());
        }
        QTRY_COMPARE_WITH_TIMEOUT(vmDir.entryList({QStringLiteral("*.stage")}, QDir::Files), QStringList(), 10000);
        QCOMPARE(vmDir.entryList({QStringLiteral("*.writing")}, QDir::Files),
                 (QStringList{QStringLiteral("app.sab.writing"), QStringLiteral("kits.scode.writing")}));
        QCOMPARE(m_fw->vm->output().count(QLatin1String("saved (")), saves);

        // Nothing staged now: the next save goes.
        QVERIFY(!savedApplication(m).isEmpty());
        QVERIFY(m_fw->vm->output().count(QLatin1String("saved (")) > saves);
        MessageBoxAnswerer answerer(QMessageBox::No);
        w.closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(!m, 3 * SedonaProxy::ReleaseWaitMs);
    }

    // Files staged on the VM between the read that a save makes first and
    // the save itself (the VM paused at the read's last answer, the files
    // copied in, the VM resumed): the save goes, the staging is read once
    // more when the VM answered it, and the files are said at once and
    // taken back as at an open, so that the VM's next start keeps what the
    // save wrote.
    void filesStagedBetweenTheReadAndTheSave_data()
    {
        QTest::addColumn<QStringList>("planted"); // in the order the program reads them
        QTest::newRow("application and kits") << QStringList{QStringLiteral("kits.scode.stage"), QStringLiteral("app.sab.stage")};
        QTest::newRow("application only") << QStringList{QStringLiteral("app.sab.stage")};
    }
    void filesStagedBetweenTheReadAndTheSave()
    {
        QFETCH(QStringList, planted);
        const QDir vmDir = m_fw->vm->folder();
        const auto cleanVm = qScopeGuard([vmDir] {
            for (const QString& name : vmDir.entryList({QStringLiteral("*.writing"), QStringLiteral("*.stage")}, QDir::Files))
                QFile::remove(vmDir.filePath(name));
        });
        Answerer answers([](const QString& text) {
            return text.contains(QLatin1String("Close it anyway")) ? QMessageBox::No : QMessageBox::Ok;
        });
        const auto said = [&answers] { return answers.texts().join(QLatin1Char('\n')); };
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        QPointer<DeviceMediator> m = open(w, "admin");
        QVERIFY(m);
        SedonaProxy* proxy = m->getProxy();
        QTRY_VERIFY_WITH_TIMEOUT(Staging::isSettled(proxy), 20000);
        // An edit to save.
        ISedonaData* data = m->deviceData();
        data->appComponent()->loadDescendantData(Tree);
        QTRY_VERIFY_WITH_TIMEOUT(data->appComponent()->isDescendantDataLoaded(Tree), 20000);
        IComponent* ramp = byPath(data, QStringLiteral("play/rampA"));
        QVERIFY(ramp);
        ramp->loadData(Config, 'c');
        QTRY_VERIFY_WITH_TIMEOUT(ramp->isDataLoaded(Config), 10000);
        const quint8 min = quint8(ramp->lookupSlot(QStringLiteral("min"))->id());
        const QVariant former = ramp->value(min)->toVariant();
        proxy->onValueChanged(ramp->id(), min, QVariant(33.5f));
        QTRY_VERIFY_WITH_TIMEOUT(m->isAppModified(), 10000);
        const auto setBack = qScopeGuard([&] {
            if (m && m->getProxy()) {
                m->getProxy()->onValueChanged(ramp->id(), min, former);
                savedApplication(m);
            }
        });

        const Resume resume{pid_t(m_fw->vm->processId())};
        QVERIFY(resume.pid > 0);
        bool paused = false;
        // Logged as the answer is taken, before the save is sent.
        const LogTrigger pauseAtTheLastAnswer(QStringLiteral("file open refused: \"app.sab.stage\""), [&] {
            signalProcess(resume.pid, SIGSTOP);
            paused = true;
            return true;
        });
        const int saves = int(m_fw->vm->output().count(QLatin1String("saved (")));
        m->saveApp();
        QTRY_VERIFY_WITH_TIMEOUT(paused, 20000);
        for (const QString& name : planted)
            QVERIFY(QFile::copy(vmDir.filePath(name.chopped(6)), vmDir.filePath(name)));
        signalProcess(resume.pid, SIGCONT);

        QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("Files staged for its next start came onto admin (%1) while "
                                                             "its application was being saved (%2): at its next start "
                                                             "they would have replaced what the save wrote. The program "
                                                             "took them back to the pair the device runs now (")
                                                  .arg(proxy->toString(), planted.join(QStringLiteral(", ")))),
                                  qPrintable(said()), 30000);
        QVERIFY2(m_fw->vm->output().count(QLatin1String("saved (")) > saves, qPrintable(m_fw->vm->output().right(800)));
        QVERIFY(!m->isAppModified());
        QTRY_COMPARE_WITH_TIMEOUT(vmDir.entryList({QStringLiteral("*.stage")}, QDir::Files), QStringList(), 10000);
        QStringList writing;
        for (const QString& name : planted)
            writing << name.chopped(6) + QStringLiteral(".writing");
        writing.sort();
        QCOMPARE(vmDir.entryList({QStringLiteral("*.writing")}, QDir::Files), writing);
        // What the VM starts next is what the save wrote.
        QString error;
        const QString saved = SedonaVm::savedApplication(*m_fw->home, *m_fw->vm, &error);
        QVERIFY2(!saved.isEmpty(), qPrintable(error));
        QCOMPARE(savedProp(saved, QStringLiteral("rampA"), QStringLiteral("min")), QStringLiteral("33.5"));
        QCOMPARE(answers.texts().size(), 1);
    }

    // After a restore the program checks, once the VM answers again, that
    // it runs the application sent. The backup is the VM's application with
    // "rampB" named "rampC", or with a value and a link changed and the same
    // components. An app.sab with a highest id below its ids is sent with the
    // check before sending switched off: the VM refuses to load it and goes
    // back to its former application.
    void restoreIsCheckedAfterTheRestart_data()
    {
        QTest::addColumn<bool>("loadable");
        QTest::addColumn<bool>("sameComponents");
        QTest::addColumn<QStringList>("named"); // in the box when the VM falls back
        QTest::newRow("the VM loads the backup") << true << false << QStringList();
        QTest::newRow("highest id below the ids: the VM falls back") << false << false << QStringList{"rampC"};
        QTest::newRow("same components, other value and link: the VM falls back")
            << false << true
            << QStringList{"configuration values differ: /play/rampA.min 20", "(sent: 25", "it has links that were not sent",
                           "/play/tick.out -> /play/counter.in"};
    }
    void restoreIsCheckedAfterTheRestart()
    {
        QFETCH(bool, loadable);
        QFETCH(bool, sameComponents);
        QFETCH(QStringList, named);
        QTemporaryDir backup;
        QByteArray sax = SedonaVm::readFile(m_fw->vm->folder().filePath(QStringLiteral("app.sax")));
        QVERIFY(sax.contains("\"rampB\""));
        if (sameComponents) {
            const QByteArray min = "<prop name=\"min\" val=\"20.0\"/>";
            const QByteArray link = "<link from=\"/play/tick.out\" to=\"/play/counter.in\"/>";
            QVERIFY(sax.contains(min) && sax.contains(link));
            sax.replace(min, "<prop name=\"min\" val=\"25.0\"/>").replace(link, "");
        } else {
            sax.replace("rampB", "rampC");
        }
        QVERIFY(SedonaVm::writeFile(backup.filePath(QStringLiteral("app.sax")), sax));
        const SedonaVm::Run run = m_fw->home->compile(backup.filePath(QStringLiteral("app.sax")));
        QVERIFY2(run.ok(), qPrintable(run.output));
        QVERIFY(QFile::remove(backup.filePath(QStringLiteral("app.sax"))));
        if (!loadable) {
            QByteArray sab = SedonaVm::readFile(backup.filePath(QStringLiteral("app.sab")));
            int pos = 9; // magic, version, kit count; then each kit's name and checksum
            for (int kit = 0; kit < quint8(sab.at(8)); ++kit)
                pos = int(sab.indexOf('\0', pos)) + 1 + 4;
            sab[pos] = 0;
            sab[pos + 1] = 3;
            QVERIFY(SedonaVm::writeFile(backup.filePath(QStringLiteral("app.sab")), sab));
        }
        KitManagementFlow::setCheckBeforeSendingForTesting(loadable);
        const auto checkAgain = qScopeGuard([] { KitManagementFlow::setCheckBeforeSendingForTesting(true); });
        QVERIFY(QFile::copy(m_fw->vm->folder().filePath(QStringLiteral("kits.scode")),
                            backup.filePath(QStringLiteral("kits.scode"))));

        // Boxes are recorded and closed; the wait before reconnecting runs out by itself.
        const auto boxes = recordAndCloseBoxes();
        QStringList flowMessages;
        const auto unhook = answerKitManagement(backup.path(), &flowMessages);

        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        // Every line the status bar shows, as it is shown: another may
        // follow it at once.
        QStringList statusLines;
        connect(w.statusBar(), &QStatusBar::messageChanged, this,
                [&statusLines](const QString& text) { statusLines << text; });
        const auto statusSaid = [&statusLines](const QString& part) {
            return std::any_of(statusLines.cbegin(), statusLines.cend(),
                               [&part](const QString& line) { return line.contains(part); });
        };
        QPointer<DeviceMediator> m = open(w, "admin");
        QVERIFY(m);
        QVERIFY(openPlaySheet(m));
        QVERIFY(startRestore(w, m));
        // Asked once the VM's kits image was read (at once without the check).
        QVERIFY(QTest::qWaitFor([&] { return !flowMessages.isEmpty(); }, 30000));
        QVERIFY2(flowMessages.size() == 1 && flowMessages.first().startsWith(QLatin1String("Restore Device|")),
                 qPrintable(flowMessages.join('\n') + boxes->join('\n')));

        // The VM restarts; where its process ended, it is started again.
        QVERIFY(QTest::qWaitFor([&] { return !m; }, 30000));
        if (!m_fw->vm->isRunning()) {
            QString error;
            QVERIFY2(m_fw->vm->launch(&error), qPrintable(error));
        }
        QVERIFY(QTest::qWaitFor([&] { return w.currentMediator() && w.currentMediator()->navTree(); }, 30000));
        const QString output = m_fw->vm->output();
        QCOMPARE(output.contains(QLatin1String("Failed to load app.sab")), !loadable);
        if (loadable) {
            QVERIFY2(QTest::qWaitFor([&] { return statusSaid(QStringLiteral("runs the application it was sent")); },
                                     30000),
                     qPrintable(boxes->join('\n') + QLatin1Char('\n') + statusLines.join(QLatin1Char('\n'))));
            QVERIFY2(boxes->isEmpty(), qPrintable(boxes->join('\n')));
        } else {
            QVERIFY2(QTest::qWaitFor([&] { return !boxes->isEmpty(); }, 30000), qPrintable(output));
            QCOMPARE(boxes->size(), 1);
            const QString text = boxes->first();
            QVERIFY2(text.startsWith(QStringLiteral("Application Not Loaded|Recent/admin (127.0.0.1:%1): the device did not load "
                                                    "the application it was sent")
                                         .arg(m_fw->vm->port())),
                     qPrintable(text));
            for (const QString& part : named)
                QVERIFY2(text.contains(part), qPrintable(text));
        }
        QVERIFY(byPath(w.currentMediator()->deviceData(),
                       loadable && !sameComponents ? QStringLiteral("play/rampC") : QStringLiteral("play/rampB")));
        // The new session shows the pages the device had open, the Kit
        // Management page in front.
        QStringList reopened;
        int current = -1;
        QTRY_VERIFY_WITH_TIMEOUT(w.currentMediator()->openPages(&current).size() == 2, 20000);
        for (const DevicePage& page : w.currentMediator()->openPages(&current))
            reopened << page.kind + QLatin1Char(' ') + page.target;
        QCOMPARE(reopened, (QStringList{QStringLiteral("WireSheet /play"), QStringLiteral("KitManagement ")}));
        QCOMPARE(current, 1);

        // The next cases get the fixture's application again.
        delete m_modalCloser.data();
        MessageBoxAnswerer answerer(QMessageBox::No);
        w.closeDevice(w.currentMediator());
        QString error;
        QVERIFY2(m_fw->vm->start(*m_fw->home, &error), qPrintable(error));
        writeEntries();
    }

    // A Restore of another kit set (one kit fewer, a ramp renamed) whose
    // restart the VM does not answer: it is paused as the log shows the
    // restart request. The time-out box names the Restore, the files staged
    // and what the VM runs at its next start. Resumed and started again, the
    // VM runs the backup, and the device opened again says the Restore took
    // effect.
    void restoreWhoseRestartGoesUnanswered()
    {
        QTemporaryDir backup;
        QByteArray sax = SedonaVm::readFile(m_fw->vm->folder().filePath(QStringLiteral("app.sax")));
        QVERIFY(sax.contains("\"rampB\"") && !sax.contains("'hvac'"));
        QVERIFY(SedonaVm::writeFile(backup.filePath(QStringLiteral("app.sax")), sax.replace("rampB", "rampC")));
        QByteArray kits = SedonaVm::readFile(QDir(SedonaVm::fixtureVm()).filePath(QStringLiteral("kits.xml")));
        QVERIFY(kits.contains("<depend on=\"hvac 1.2\" />\n"));
        QVERIFY(SedonaVm::writeFile(backup.filePath(QStringLiteral("kits.xml")),
                                    kits.replace("<depend on=\"hvac 1.2\" />\n", "")));
        for (const char* source : {"app.sax", "kits.xml"}) {
            const SedonaVm::Run run = m_fw->home->compile(backup.filePath(QLatin1String(source)));
            QVERIFY2(run.ok(), qPrintable(run.output));
            QVERIFY(QFile::remove(backup.filePath(QLatin1String(source))));
        }
        const auto boxes = recordAndCloseBoxes();
        QStringList flowMessages;
        const auto unhook = answerKitManagement(backup.path(), &flowMessages);
        const Resume resume{pid_t(m_fw->vm->processId())};
        QVERIFY(resume.pid > 0);
        // Paused as the restart goes, which is then noticed within about a
        // second (the restore before it runs with the usual time-outs).
        QPointer<SedonaProxy> proxy;
        const LogTrigger pauseAtRestart(QStringLiteral("restart app ..."), [&resume, &proxy] {
            signalProcess(resume.pid, SIGSTOP);
            // Applied once the logging call has returned (the log is not
            // written to from within itself).
            QTimer::singleShot(0, proxy, [proxy] { shortTimeouts(proxy); });
            return true;
        });

        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        QPointer<DeviceMediator> m = open(w, "admin");
        QVERIFY(m);
        proxy = m->getProxy();
        // As Kit Management names the device.
        const QString label = QStringLiteral("admin (127.0.0.1:%1)").arg(m_fw->vm->port());
        QVERIFY(startRestore(w, m));
        const auto said = [&] { return (flowMessages + *boxes).join(QLatin1Char('\n')); };
        const auto box = [&boxes](const QString& part) {
            for (const QString& text : std::as_const(*boxes))
                if (text.contains(part))
                    return text;
            return QString();
        };
        QVERIFY2(QTest::qWaitFor([&] { return !box(QStringLiteral("Device time out!")).isEmpty(); }, 60000),
                 qPrintable(said()));
        const QString timedOut = box(QStringLiteral("Device time out!"));
        QVERIFY2(timedOut.contains(QStringLiteral("Restore asked %1 to restart its application and the device has not "
                                                  "answered since. Staged on it: kits.scode.stage (the new kits), "
                                                  "app.sab.stage (the new application). At its next start it runs the "
                                                  "new application with the new kits. Open it again to see whether "
                                                  "Restore took effect.")
                                       .arg(label)),
                 qPrintable(said()));
        QTRY_VERIFY_WITH_TIMEOUT(!m && w.deviceMediators().isEmpty(), 20000);

        // Resumed, the VM carries out the restart it was sent; then it is
        // started again by hand (it takes in what is staged at its start).
        signalProcess(resume.pid, SIGCONT);
        const QDir vmDir = m_fw->vm->folder();
        const auto takenIn = [&vmDir] {
            return !QFileInfo::exists(vmDir.filePath(QStringLiteral("kits.scode.stage")))
                && !QFileInfo::exists(vmDir.filePath(QStringLiteral("app.sab.stage")));
        };
        QVERIFY2(QTest::qWaitFor([&] { return takenIn() || !m_fw->vm->isRunning(); }, 30000),
                 qPrintable(m_fw->vm->output().right(1500)));
        m_fw->vm->stop();
        QString error;
        QVERIFY2(m_fw->vm->launch(&error), qPrintable(error));
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), 20000));
        QVERIFY(takenIn());
        setSendTimeout(1000, 20);

        // Opened again, it runs the backup: the words say the Restore took effect.
        const int before = int(flowMessages.size());
        m = open(w, "admin");
        QVERIFY(m);
        QVERIFY(QTest::qWaitFor([&] { return flowMessages.size() > before; }, 30000));
        const QString reopened = flowMessages.at(before);
        QVERIFY2(reopened.startsWith(QStringLiteral("Staging Took Effect|%1 answers again and runs the kits that Restore "
                                                    "sent: Restore took effect at its restart")
                                         .arg(label)),
                 qPrintable(said()));
        QStringList running;
        for (const KitPart& kit : m->deviceData()->kits())
            running << kit.name();
        QVERIFY2(!running.contains(QStringLiteral("hvac")) && running.contains(QStringLiteral("control")),
                 qPrintable(running.join(QLatin1Char(' '))));
        QTRY_VERIFY_WITH_TIMEOUT(byPath(m->deviceData(), QStringLiteral("play/rampC")), 20000);

        // The next cases get the fixture's application and kits again.
        delete m_modalCloser.data();
        MessageBoxAnswerer answerer(QMessageBox::No);
        w.closeDevice(m);
        QVERIFY2(m_fw->vm->start(*m_fw->home, &error), qPrintable(error));
        writeEntries();
    }

    // The application's sheet shows every child the navigation tree lists,
    // each block where it can be seen; the application's own configuration
    // is the VM's.
    void applicationSheetShowsEveryChild()
    {
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        DeviceMediator* m = open(w, "admin");
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        QTRY_VERIFY_WITH_TIMEOUT(byPath(data, QStringLiteral("play")) && byPath(data, QStringLiteral("service")), 10000);
        IComponent* app = data->appComponent();
        QTRY_VERIFY_WITH_TIMEOUT(app->isDataLoaded(Config), 10000);
        QCOMPARE(app->lookupValue(QStringLiteral("deviceName"))->toString(), QStringLiteral("peerSmall"));
        m->createMainViewForComponent(app, false, true, false);
        auto* view = qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView());
        QVERIFY(view);
        WireSheet::WireSheetScene* scene = view->sheetScene();
        QTRY_VERIFY_WITH_TIMEOUT(scene->isLoaded() && scene->componentItems().size() == app->childCount(), 20000);
        for (IComponent* child : app->childComponents()) {
            WireSheet::ComponentItem* item = scene->componentItem(child->id());
            QVERIFY2(item, qPrintable(child->name()));
            // No other block lies over this one's header.
            const QPointF header = item->sceneBoundingRect().topLeft() + QPointF(8, 8);
            for (WireSheet::ComponentItem* other : scene->componentItems()) {
                if (other != item)
                    QVERIFY2(!other->sceneBoundingRect().contains(header),
                             qPrintable(child->name() + QStringLiteral(" lies under ") + other->component()->name()));
            }
        }
        {
            MessageBoxAnswerer answerer(QMessageBox::No);
            w.closeDevice(m);
        }
    }

    // A read-only user is refused a write: the user is told, as a notice and
    // not as an error, and the value on the VM stays. Reading raises nothing,
    // although the VM refuses such a user the download of app.sab that the
    // first wire sheet starts (the sheet reads over SOX instead).
    void guestIsRefusedAWrite()
    {
        // Every modal window is recorded (title and texts) and closed.
        QStringList modals;
        QTimer closer;
        connect(&closer, &QTimer::timeout, &closer, [&modals] {
            // Progress windows (the connection's, the sheet's) are left alone.
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || qobject_cast<QProgressDialog*>(modal))
                return;
            QStringList texts{modal->windowTitle()};
            for (QLabel* label : modal->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    texts << label->text();
            modals << texts.join(QLatin1Char('|'));
            modal->close();
        });
        closer.start(10);
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        DeviceMediator* m = open(w, "guest");
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        QTRY_VERIFY_WITH_TIMEOUT(byPath(data, QStringLiteral("play")), 10000);
        QVERIFY(loadAll(m));
        if (auto* view = qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView()))
            QTRY_VERIFY_WITH_TIMEOUT(view->sheetScene()->isLoaded(), 20000);
        QTest::qWait(300);
        QCOMPARE(modals, QStringList());
        IComponent* setpt = byPath(data, QStringLiteral("play/setpt"));
        QVERIFY(setpt);
        Slot* in = setpt->lookupSlot(QStringLiteral("in"));

        const int before = modals.size();
        m->getProxy()->onValueChanged(setpt->id(), quint8(in->id()), QVariant(12.0f));
        QTRY_VERIFY_WITH_TIMEOUT(modals.size() > before, 10000);
        const QString seen = modals.at(before);
        qInfo() << "guest write:" << seen;
        QCOMPARE(seen, QStringLiteral("Not Allowed|The device refused the request: this user has no right to do it."));
        QTest::qWait(300);
        QCOMPARE(setpt->lookupValue(QStringLiteral("in"))->toVariant().toDouble(), 75.0);
        // Nothing changed on the VM: the device is not marked modified.
        QVERIFY(!m->isModified());
        w.closeDevice(m);

        // The VM still has the old value (read by the administrator).
        DeviceMediator* admin = open(w, "admin");
        QVERIFY(admin);
        QVERIFY(loadAll(admin));
        QCOMPARE(byPath(admin->deviceData(), QStringLiteral("play/setpt"))->lookupValue(QStringLiteral("in"))->toVariant().toDouble(),
                 75.0);
        w.closeDevice(admin);
    }

    // A wrong password ends in a message and no device page; the VM serves
    // the next login as before.
    void wrongPasswordFailsCleanly()
    {
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        QStringList seen;
        QTimer closer;
        connect(&closer, &QTimer::timeout, &closer, [&seen] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    seen << box->windowTitle() + QLatin1Char(':') + box->text();
                    box->close();
                }
            }
        });
        closer.start(10);
        w.openDevice(QStringLiteral("Projects/Recent"), QStringLiteral("wrong"));
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 15000);
        QTest::qWait(300);
        closer.stop();
        qInfo() << "wrong password:" << seen;
        QVERIFY2(seen.first().contains(QLatin1String("Connection")), qPrintable(seen.join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(w.deviceMediators().isEmpty(), 5000);
        QVERIFY(!w.currentMediator());

        DeviceMediator* m = open(w, "admin");
        QVERIFY(m);
        w.closeDevice(m);
    }

    // The whole application read through app.sab and the real compiler
    // equals what reading over SOX gives, also for a value the compiler
    // writes in a form of its own (set and saved first, then set back);
    // the file has no runtime values, which stay unread.
    void fullDataEqualsSoxReading_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("written"); // as the compiler writes it in the file
        QTest::newRow("as the fixture saved it") << QString() << QString() << QVariant() << QString();
        QTest::newRow("text with a quote, a backslash and a dollar")
            << "service/time" << "tz" << QVariant(QStringLiteral("Zo\"ne\\Q$x")) << "Zo\\&#x22;ne\\\\Q\\$x";
        QTest::newRow("float with a fraction") << "play/rampA" << "min" << QVariant(12.25f) << "12.25";
        // Not the time service's utcOffset: the VM sets that one from the
        // system's own now and then.
        QTest::newRow("int") << "play/counter" << "preset" << QVariant(7200) << "7200";
    }
    void fullDataEqualsSoxReading()
    {
        QFETCH(QString, path);
        QFETCH(QString, slot);
        QFETCH(QVariant, value);
        QFETCH(QString, written);
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        DeviceMediator* bySox = open(w, "admin");
        QVERIFY(bySox);
        QVERIFY(loadAll(bySox));
        IComponent* changed = path.isEmpty() ? nullptr : byPath(bySox->deviceData(), path);
        QVERIFY(path.isEmpty() || changed);
        QString before;
        std::unique_ptr<Value> former;
        const auto setOnVm = [&](const QVariant& to) {
            const quint8 slotId = quint8(changed->lookupSlot(slot)->id());
            bySox->getProxy()->onValueChanged(changed->id(), slotId, to);
            std::unique_ptr<Value> wanted(changed->value(slotId)->clone());
            wanted->setVariant(to);
            return QTest::qWaitFor([&] { return changed->value(slotId)->encodeString() == wanted->encodeString(); },
                                   10000);
        };
        if (changed) {
            former.reset(changed->lookupValue(slot)->clone());
            QVERIFY(setOnVm(value));
            const QString sax = savedApplication(bySox);
            QVERIFY(!sax.isEmpty());
            QCOMPARE(savedProp(sax, path.section(QLatin1Char('/'), -1), slot), written);
        }
        const auto setBack = qScopeGuard([&] {
            if (changed && setOnVm(former->toVariant()))
                savedApplication(bySox);
            MessageBoxAnswerer answerer(QMessageBox::No);
            w.closeDevice(bySox);
        });
        const QStringList sox = snapshot(bySox->deviceData());

        MainWindow w2;
        DeviceMediator* bySab = open(w2, "admin");
        QVERIFY(bySab);
        ISedonaData* data = bySab->deviceData();
        FullDataLoader loader(data);
        QSignalSpy success(&loader, &FullDataLoader::dataLoadSuccess);
        QSignalSpy failure(&loader, &FullDataLoader::dataLoadFailure);
        QVERIFY(loader.start());
        QTRY_COMPARE_WITH_TIMEOUT(success.size() + failure.size(), 1, 30000);
        QCOMPARE(success.size(), 1);
        const QStringList sab = snapshot(data);
        for (int i = 0; i < qMax(sox.size(), sab.size()); ++i)
            QCOMPARE(sab.value(i), sox.value(i));
        // No component's runtime values came from the file: those not
        // shown anywhere are still to be read.
        IComponent* time = byPath(data, QStringLiteral("service/time"));
        QVERIFY(time && time->isDataLoaded(Config));
        QVERIFY(!time->isDataLoaded(Runtime));
        w2.closeDevice(bySab);
    }

    // A quit whose save before closing the paused VM never answers ends
    // there and says so; nothing of it acts later: closing another device
    // afterwards (the simulator, no edits) closes that device alone. Rows:
    // the VM alone is asked about, or the simulator is asked about first
    // (No) and closed by the quit.
    void quitWhoseSaveTimesOut_data()
    {
        QTest::addColumn<bool>("simulatorAsked");
        QTest::newRow("Yes to the paused VM") << false;
        QTest::newRow("No to the simulator, Yes to the paused VM") << true;
    }
    void quitWhoseSaveTimesOut()
    {
        QFETCH(bool, simulatorAsked);
        QTemporaryDir controller;
        const QString sax = controller.filePath(QStringLiteral("app.sax"));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), sax));
        QFile::setPermissions(sax, QFile::ReadOwner | QFile::WriteOwner);
        SoxServer simulator(QDir(controller.path()), QDir(QStringLiteral(ZEL_APP_DIR "/sedona")));
        QString error;
        QVERIFY2(simulator.loadApp(sax, &error), qPrintable(error));
        QVERIFY(simulator.listen(0));
        writeEntries(simulator.port());
        const QString vmAddress = QStringLiteral("127.0.0.1:%1").arg(m_fw->vm->port());
        Answerer answers([&vmAddress](const QString& text) {
            if (text.startsWith(QLatin1String("Save changes of device")))
                return text.contains(vmAddress) ? QMessageBox::Yes : QMessageBox::No;
            return text.startsWith(QLatin1String("Are you sure")) ? QMessageBox::Yes : QMessageBox::Ok;
        });
        const auto said = [&answers] { return answers.texts().join(QLatin1Char('|')); };
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        QPointer<DeviceMediator> vm = open(w, "admin");
        QVERIFY(vm);
        vm->navModel()->onAppChanged();
        // The simulator's workspace, once shown beside the others.
        const auto openSimulator = [&w] {
            const QList<DeviceMediator*> before = w.deviceMediators();
            w.openDevice(QStringLiteral("Projects/Recent"), QStringLiteral("sim"));
            DeviceMediator* added = nullptr;
            (void)QTest::qWaitFor(
                [&] {
                    for (DeviceMediator* m : w.deviceMediators())
                        if (!before.contains(m) && m->navTree())
                            added = m;
                    return added != nullptr;
                },
                15000);
            return added;
        };
        QPointer<DeviceMediator> sim;
        if (simulatorAsked) {
            sim = openSimulator();
            QVERIFY(sim);
            sim->navModel()->onAppChanged();
            shortTimeouts(sim->getProxy());
        }
        // Only the quit asks the VM anything once it is paused.
        QTRY_VERIFY_WITH_TIMEOUT(openReadsDone(vm) && (!sim || openReadsDone(sim)), 30000);
        // A stopped VM is noticed within about a second of the next request.
        shortTimeouts(vm->getProxy());
        struct Resume
        {
            pid_t pid;
            ~Resume() { signalProcess(pid, SIGCONT); }
        } resume{pid_t(m_fw->vm->processId())};
        QVERIFY(resume.pid > 0);
        signalProcess(resume.pid, SIGSTOP);

        w.close();
        // The save goes unanswered and the VM's device goes; the quit
        // ends, said with the failure.
        QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("The quit was stopped: Zel Tools stays open.")),
                                  qPrintable(said()), 20000);
        // The read of what is staged on it, before the save, goes unanswered:
        // the save is not sent.
        QVERIFY2(answers.saw(QStringLiteral("the device did not answer while the program read whether files are "
                                            "staged on it, so the save was not sent."))
                     && answers.saw(vmAddress),
                 qPrintable(said()));
        // One box at a time: the session's time-out is said in that box.
        QVERIFY2(answers.saw(QStringLiteral("timeout).")) && !answers.saw(QStringLiteral("Device time out!")),
                 qPrintable(said()));
        QTRY_VERIFY_WITH_TIMEOUT(!vm, 10000);
        QVERIFY(!sim);
        QVERIFY(w.isVisible());
        resumeVm(resume.pid);

        // Later, another device is opened and closed by its tab.
        sim = openSimulator();
        QVERIFY(sim);
        QPointer<SedonaProxy> proxy = sim->getProxy();
        auto* navDock = w.findChild<QDockWidget*>(QStringLiteral("navDock"));
        auto* tabs = navDock ? qobject_cast<QTabWidget*>(navDock->widget()) : nullptr;
        QVERIFY(tabs);
        w.onDeviceTabClose(tabs->indexOf(sim->navTree()));
        QTRY_VERIFY_WITH_TIMEOUT(!sim && !proxy, 2 * SedonaProxy::ReleaseWaitMs);
        QCoreApplication::processEvents();
        QVERIFY2(w.isVisible(), qPrintable(said()));
        QVERIFY(w.deviceMediators().isEmpty());
    }

    // The VM stops (SIGSTOP) while an edit or a move is under way: the edit
    // is named as sent without an answer (the VM may still carry it out),
    // with the VM's address and the cause, and the
    // value shown goes back to what the VM held; the move reads first, so
    // it is given up and nothing is changed on the VM.
    void operationWhileTheVmStops_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("value edit") << "edit";
        QTest::newRow("tree move out of a folder never read") << "move";
    }
    void operationWhileTheVmStops()
    {
        QFETCH(QString, operation);
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        Answerer answers([](const QString&) { return QMessageBox::No; });
        QPointer<DeviceMediator> m = open(w, "admin");
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        const QString device = QStringLiteral("127.0.0.1:%1").arg(m_fw->vm->port());
        const auto said = [&answers] { return answers.texts().join(QLatin1Char('|')); };
        // The VM runs on for the other cases whatever happens here.
        const Resume resume{pid_t(m_fw->vm->processId())};
        QVERIFY(resume.pid > 0);

        if (operation == QLatin1String("edit")) {
            QVERIFY(openPlaySheet(m));
            IComponent* setpt = byPath(data, QStringLiteral("play/setpt"));
            QVERIFY(setpt);
            const quint8 in = quint8(setpt->lookupSlot(QStringLiteral("in"))->id());
            Value* shown = setpt->value(in);
            const QString held = shown->encodeString();
            QString shownAtTimeout;
            connect(m->getProxy(), &SedonaProxy::deviceTimeout, this, [&] { shownAtTimeout = shown->encodeString(); });
            // A stopped VM is noticed within about a second of the next request.
            shortTimeouts(m->getProxy());
            signalProcess(resume.pid, SIGSTOP);
            m->getProxy()->onValueChanged(setpt->id(), in, QVariant(11.5f));
            QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("the device may still carry these out")), qPrintable(said()), 20000);
            QVERIFY2(answers.saw(device) && answers.saw(QStringLiteral("/play/setpt.in set to 11.5")), qPrintable(said()));
            QCOMPARE(shownAtTimeout, held);
            QTRY_VERIFY_WITH_TIMEOUT(!m, 10000);
            resumeVm(resume.pid);
            // The write may reach the VM once it runs again: the fixture's
            // value goes back for the other cases.
            m = open(w, "admin");
            QVERIFY2(m, qPrintable(said()));
            QVERIFY(openPlaySheet(m));
            setpt = byPath(m->deviceData(), QStringLiteral("play/setpt"));
            m->getProxy()->onValueChanged(setpt->id(), in, QVariant(75.0f));
            QTRY_COMPARE_WITH_TIMEOUT(setpt->lookupValue(QStringLiteral("out"))->toVariant().toDouble(), 75.0, 10000);
        } else {
            // The tree only: the folder's blocks were never read.
            IComponent* app = data->appComponent();
            app->loadDescendantData(Tree);
            QTRY_VERIFY_WITH_TIMEOUT(app->isDescendantDataLoaded(Tree), 20000);
            IComponent* sub = byPath(data, QStringLiteral("play/sub"));
            QVERIFY(sub && !sub->childComponents().isEmpty());
            IComponent* inner = sub->childComponents().first();
            QVERIFY(!inner->isDataLoaded(Config));
            const QString name = inner->name();
            // A stopped VM is noticed within about a second of the next request.
            shortTimeouts(m->getProxy());
            signalProcess(resume.pid, SIGSTOP);
            QVERIFY(dropComponentOn(m->navModel(), inner->id(), byPath(data, QStringLiteral("play"))));
            QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("was not moved")), qPrintable(said()), 20000);
            QVERIFY2(answers.saw(device) && answers.saw(QStringLiteral("/play/sub/") + name)
                         && answers.saw(QStringLiteral("Nothing was changed on device")),
                     qPrintable(said()));
            QTRY_VERIFY_WITH_TIMEOUT(!m, 10000);
            resumeVm(resume.pid);
            // The VM holds the block where it was.
            m = open(w, "admin");
            QVERIFY2(m, qPrintable(said()));
            m->deviceData()->appComponent()->loadDescendantData(Tree);
            QTRY_VERIFY_WITH_TIMEOUT(m->deviceData()->appComponent()->isDescendantDataLoaded(Tree), 20000);
            QVERIFY(byPath(m->deviceData(), QStringLiteral("play/sub/") + name));
            QVERIFY(!byPath(m->deviceData(), QStringLiteral("play/") + name));
        }
        w.closeDevice(m);
    }

    // Edits the VM has not answered (it is paused with SIGSTOP): the value
    // sent is shown as waiting, alike on the sheet and in the property
    // panel, never as the VM's; Edit > Undo of it waits for the answer and
    // says so, and is sent once the VM answers; Redo before the answer
    // gives the held undo up; a VM that never answers is reported with the
    // undo that was not sent; a link made meanwhile is named in the status
    // bar until the VM answers, and drawn then.
    void unansweredEdits_data()
    {
        QTest::addColumn<QString>("walk");
        QTest::addColumn<double>("ends"); // setpt.out on the VM at the end; NaN: not checked
        const double unchecked = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("undo of a write not answered") << "undo" << 75.0;
        QTest::newRow("typed in the panel, undo not answered") << "typed" << 75.0;
        QTest::newRow("redo before the answer") << "redo" << 6.0;
        QTest::newRow("the VM never answers the write") << "timeout" << unchecked;
        QTest::newRow("link made while the VM is paused") << "link" << unchecked;
    }
    void unansweredEdits()
    {
        QFETCH(QString, walk);
        QFETCH(double, ends);
        const bool timesOut = walk == QLatin1String("timeout");
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        Answerer answers([](const QString&) { return QMessageBox::No; });
        QPointer<DeviceMediator> m = open(w, "admin");
        QVERIFY(m);
        // Paused for the time of the checks only, or noticed within about a
        // second.
        shortTimeouts(m->getProxy(), timesOut ? 250 : 8000, timesOut ? 2 : 8);
        const Resume resume{pid_t(m_fw->vm->processId())};
        QVERIFY(resume.pid > 0);
        WireSheet::WireSheetScene* scene = openPlaySheet(m);
        QVERIFY(scene);
        ISedonaData* data = m->deviceData();
        IComponent* setpt = byPath(data, QStringLiteral("play/setpt"));
        QVERIFY(setpt);
        const quint8 in = quint8(setpt->lookupSlot(QStringLiteral("in"))->id());
        const auto out = [&] { return setpt->lookupValue(QStringLiteral("out"))->toVariant().toDouble(); };
        const auto status = [&w] { return w.statusBar()->currentMessage(); };
        const auto sheetShows = [&] {
            WireSheet::ComponentItem* block = scene->componentItem(setpt->id());
            WireSheet::SlotItem* row = nullptr;
            for (WireSheet::SlotItem* r : block ? block->slotItems() : QList<WireSheet::SlotItem*>())
                row = r->slotId() == in ? r : row;
            return row ? row->displayText() : QString();
        };
        m->onTreeItemSelected({setpt->id()}, {});
        QTRY_VERIFY_WITH_TIMEOUT(findPanelRow(m->browser()->topLevelItems(), QStringLiteral("in")), 10000);
        const auto panelShows = [&] {
            BrowserItem* row = findPanelRow(m->browser()->topLevelItems(), QStringLiteral("in"));
            return row ? row->property()->valueText() : QString();
        };
        // The row shows the device's value once the device told it.
        QTRY_VERIFY_WITH_TIMEOUT(panelShows() != QLatin1String("reading from the device ..."), 10000);
        QAction* undo = w.undoRedoActions().value(0);
        QAction* redo = w.undoRedoActions().value(1);
        QVERIFY(undo && redo);
        const auto edit = [&](double value) {
            m->currentUndoStack()->push(new EditPropertyCommand(setpt->id(), in, QVariant(value), data));
        };

        if (walk == QLatin1String("link")) {
            IComponent* rampB = byPath(data, QStringLiteral("play/rampB"));
            QVERIFY(rampB);
            const quint8 rampOut = quint8(rampB->lookupSlot(QStringLiteral("out"))->id());
            const int links = int(scene->linkItems().size());
            signalProcess(resume.pid, SIGSTOP);
            scene->linkComponents(slotRef(rampB->id(), rampOut), slotRef(setpt->id(), in));
            const QString named = QStringLiteral("Link /play/rampB.out -> /play/setpt.in");
            QTRY_COMPARE_WITH_TIMEOUT(status(), named + QStringLiteral(" sent; it is drawn when the device answers."), 20000);
            QCOMPARE(int(scene->linkItems().size()), links);
            signalProcess(resume.pid, SIGCONT);
            QTRY_COMPARE_WITH_TIMEOUT(int(scene->linkItems().size()), links + 1, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(status(), named + QStringLiteral(" made."), 20000);
            undo->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(int(scene->linkItems().size()), links, 10000);
        } else {
            if (walk == QLatin1String("undo")) {
                // A write the VM answered, then one it does not: one step.
                edit(5);
                QTRY_COMPARE_WITH_TIMEOUT(out(), 5.0, 10000);
                QTRY_VERIFY_WITH_TIMEOUT(!sheetShows().contains(QLatin1String("waiting")), 20000);
            }
            signalProcess(resume.pid, SIGSTOP);
            if (walk == QLatin1String("typed")) {
                TreePropertyBrowser* browser = m->browser();
                browser->editItem(findPanelRow(browser->topLevelItems(), QStringLiteral("in")));
                QLineEdit* editor = nullptr;
                QTRY_VERIFY_WITH_TIMEOUT((editor = browser->treeWidget()->viewport()->findChild<QLineEdit*>()), 20000);
                editor->selectAll();
                QTest::keyClicks(editor, QStringLiteral("6"));
                QTest::keyClick(editor, Qt::Key_Return);
            } else {
                edit(6);
            }
            // Shown as sent and waiting, in both places, in the same form
            // ("6.00", not the "6" typed).
            const QString sheetMark = QStringLiteral(" (waiting)");
            const QString panelMark = QStringLiteral(" (waiting for the device)");
            QTRY_VERIFY2_WITH_TIMEOUT(sheetShows().startsWith(QLatin1Char('6')) && sheetShows().endsWith(sheetMark),
                         qPrintable(sheetShows()), 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(panelShows().startsWith(QLatin1Char('6')) && panelShows().endsWith(panelMark),
                         qPrintable(panelShows()), 20000);
            QCOMPARE(panelShows().chopped(panelMark.size()), sheetShows().chopped(sheetMark.size()));
            // Also when the panel is made anew (the block selected again).
            scene->clearSelection();
            m->onTreeItemSelected({setpt->id()}, {});
            QTRY_VERIFY2_WITH_TIMEOUT(panelShows().endsWith(QLatin1String("(waiting for the device)")), qPrintable(panelShows()), 20000);
            undo->trigger();
            QTRY_VERIFY2_WITH_TIMEOUT(status().startsWith(QLatin1String("Undo waits for the device to answer /play/setpt.in set to 6"))
                             && status().endsWith(QLatin1String("; it is sent when the device answers.")),
                         qPrintable(status()), 20000);
            // Nothing changed yet.
            QVERIFY2(sheetShows().startsWith(QLatin1Char('6')) && panelShows().startsWith(QLatin1Char('6')),
                     qPrintable(sheetShows() + QLatin1Char('|') + panelShows()));
            if (walk == QLatin1String("redo")) {
                redo->trigger();
                QCOMPARE(status(), QStringLiteral("Undo not sent: Redo came first."));
            }
            if (timesOut) {
                QTRY_VERIFY_WITH_TIMEOUT(!m, 20000);
                const QString said = answers.texts().join(QLatin1Char('|'));
                QVERIFY2(said.contains(QStringLiteral("Not sent, since they waited for those answers:\nundo of "
                                                      "/play/setpt.in set to 6")),
                         qPrintable(said));
                resumeVm(resume.pid);
                m = open(w, "admin");
                QVERIFY2(m, qPrintable(answers.texts().join(QLatin1Char('|'))));
                QVERIFY((scene = openPlaySheet(m)));
                setpt = byPath(m->deviceData(), QStringLiteral("play/setpt"));
            } else {
                signalProcess(resume.pid, SIGCONT);
                if (walk != QLatin1String("redo"))
                    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Undo sent: the device answered."), 20000);
                QTRY_COMPARE_WITH_TIMEOUT(out(), ends, 20000);
                QTRY_VERIFY2_WITH_TIMEOUT(!sheetShows().contains(QLatin1String("waiting"))
                                              && !panelShows().contains(QLatin1String("waiting")),
                                          qPrintable(sheetShows() + QLatin1Char('|') + panelShows()), 20000);
                // And it stays there: nothing held comes later.
                QVERIFY(m->currentUndoStack());
            }
        }
        // Back to the fixture's value for the other cases.
        m->getProxy()->onValueChanged(setpt->id(), in, QVariant(75.0f));
        QTRY_COMPARE_WITH_TIMEOUT(setpt->lookupValue(QStringLiteral("out"))->toVariant().toDouble(), 75.0, 10000);
        w.closeDevice(m);
    }

    // Closing the device (its tab, or File > Close) or quitting while the VM
    // (paused with SIGSTOP) has not answered a request: a question (or, for
    // File > Close of a device without unsaved changes, a box) names each
    // request sent without an answer, and what the device may still carry
    // out, once; an undo held back for such an answer is named as not sent.
    // Nothing else is said once the VM runs again.
    void closingWithUnansweredRequests_data()
    {
        QTest::addColumn<QString>("how"); // the device's tab, File > Close, or a quit
        QTest::addColumn<QString>("request");
        for (const char* how : {"close", "quit"}) {
            for (const char* request : {"write", "undo", "undo held", "add"})
                QTest::addRow("%s, %s", how, request) << QString::fromLatin1(how) << QString::fromLatin1(request);
        }
        QTest::newRow("File > Close, add") << "command" << "add";
    }
    void closingWithUnansweredRequests()
    {
        QFETCH(QString, how);
        QFETCH(QString, request);
        const bool quit = how == QLatin1String("quit");
        // Paused for the time of the checks, not timed out.
        setSendTimeout(8000, 8);
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.show();
        QStringList boxes;
        ModalWatch watch(
            [&boxes](QWidget* widget) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (auto* dialog = box ? nullptr : qobject_cast<QDialog*>(widget)) {
                    if (qobject_cast<QProgressDialog*>(dialog))
                        return false;
                    QString text = QString::fromLatin1(dialog->metaObject()->className());
                    for (QLabel* label : dialog->findChildren<QLabel*>())
                        text += QLatin1Char(' ') + label->text();
                    boxes << text;
                    dialog->reject();
                    return true;
                }
                if (!box)
                    return false;
                const QString text = box->text();
                boxes << text + QLatin1Char('|') + box->informativeText();
                const bool close = text.startsWith(QLatin1String("Are you sure"))
                    || text.contains(QLatin1String("has not answered every request"));
                if (QAbstractButton* button = box->button(close ? QMessageBox::Yes : QMessageBox::No))
                    button->click();
                else
                    box->reject();
                return true;
            },
            false);
        QPointer<DeviceMediator> m = open(w, "admin");
        QVERIFY(m);
        QVERIFY(openPlaySheet(m));
        ISedonaData* data = m->deviceData();
        IComponent* setpt = byPath(data, QStringLiteral("play/setpt"));
        QVERIFY(setpt);
        const quint8 in = quint8(setpt->lookupSlot(QStringLiteral("in"))->id());
        const auto out = [&] { return setpt->lookupValue(QStringLiteral("out"))->toVariant().toDouble(); };
        const auto edit = [&](double value) {
            m->currentUndoStack()->push(new EditPropertyCommand(setpt->id(), in, QVariant(value), data));
        };
        Resume resume{pid_t(m_fw->vm->processId())};
        QVERIFY(resume.pid > 0);

        QString sent;      // the request named as sent without an answer
        QString held;      // the undo named as not sent
        if (request == QLatin1String("undo")) {
            edit(5);
            QTRY_COMPARE_WITH_TIMEOUT(out(), 5.0, 10000);
            signalProcess(resume.pid, SIGSTOP);
            w.undoRedoActions().value(0)->trigger();
            sent = QStringLiteral("/play/setpt.in set to 75");
        } else if (request == QLatin1String("add")) {
            Kit* sys = data->schema()->kitByName(QStringLiteral("sys"));
            QVERIFY(sys && sys->type(QStringLiteral("Folder")));
            signalProcess(resume.pid, SIGSTOP);
            m->getProxy()->onAddComponent(3, 40, sys->id(), sys->type(QStringLiteral("Folder"))->id(),
                                          byPath(data, QStringLiteral("play"))->id(), QStringLiteral("held"));
            sent = QStringLiteral("new component held in /play");
        } else {
            signalProcess(resume.pid, SIGSTOP);
            edit(6);
            sent = QStringLiteral("/play/setpt.in set to 6");
            if (request == QLatin1String("undo held")) {
                w.undoRedoActions().value(0)->trigger();
                held = QStringLiteral("undo of /play/setpt.in set to 6");
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m->getProxy()->notAppliedText(QString()).isEmpty(), 5000);
        // The session closes after the window let the device go: what the
        // VM takes of its queue until then is not settled before.
        QPointer<SedonaProxy> session = m->getProxy();
        if (quit) {
            w.close();
            QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3 * SedonaProxy::ReleaseWaitMs);
        } else if (how == QLatin1String("command")) {
            w.doClose();
        } else {
            auto* navDock = w.findChild<QDockWidget*>(QStringLiteral("navDock"));
            auto* tabs = navDock ? qobject_cast<QTabWidget*>(navDock->widget()) : nullptr;
            QVERIFY(tabs);
            w.onDeviceTabClose(tabs->indexOf(m->navTree()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m, 3 * SedonaProxy::ReleaseWaitMs);
        const QString said = boxes.join(QLatin1Char('\n'));
        // Named in one question, with what the device may still do.
        const QString named = QStringLiteral("Sent to the device, but no answer came; the device may still carry "
                                             "these out when it answers again (open it again to see what it "
                                             "holds):\n")
            + sent;
        QCOMPARE(said.count(QStringLiteral("Sent to the device, but no answer came")), 1);
        QVERIFY2(said.contains(named), qPrintable(said));
        if (!held.isEmpty())
            QVERIFY2(said.contains(QStringLiteral("Not sent, since they waited for those answers:\n") + held),
                     qPrintable(said));
        if (how == QLatin1String("close"))
            QVERIFY2(boxes.first().startsWith(QLatin1String("Are you sure to close this device?|")), qPrintable(said));

        // The VM runs again (it may carry out what it was sent); the
        // fixture's state is put back.
        const int asked = int(boxes.size());
        signalProcess(resume.pid, SIGCONT);
        w.show();
        // The VM, running again, may still take the add from the closing
        // session's queue; looked for once that session has ended. The
        // bound only ends a hang.
        QTRY_VERIFY_WITH_TIMEOUT(!session || !session->connection(), 120000);
        if (request == QLatin1String("add")) {
            // Taken away again for the other cases where the VM added it,
            // by a session of its own (no view reads the folder meanwhile).
            SedonaProxy other(QHostAddress::LocalHost, m_fw->vm->port(), QStringLiteral("other"));
            bool loaded = false;
            connect(&other, &SedonaProxy::deviceReady, this, [&](SedonaProxy*) {
                connect(other.getData(), &ISedonaData::appComponentLoaded, this, [&loaded] { loaded = true; });
            });
            other.start(QStringLiteral("admin"), QStringLiteral("pw"), QDir(m_dataDir));
            QTRY_VERIFY_WITH_TIMEOUT(loaded, 15000);
            IComponent* app = other.getData()->appComponent();
            app->loadDescendantData(Tree);
            QTRY_VERIFY_WITH_TIMEOUT(app->isDescendantDataLoaded(Tree), 20000);
            if (IComponent* added = byPath(other.getData(), QStringLiteral("play/held"))) {
                other.onDeleteComponent({added->id()});
                QTRY_VERIFY_WITH_TIMEOUT(other.notAppliedText(QString()).isEmpty(), 10000);
            }
            other.close();
            QTRY_VERIFY_WITH_TIMEOUT(!other.connection(), 2 * SedonaProxy::ReleaseWaitMs);
        }
        m = open(w, "admin");
        QVERIFY(m);
        data = m->deviceData();
        QVERIFY(openPlaySheet(m));
        setpt = byPath(data, QStringLiteral("play/setpt"));
        // Back to the fixture's value for the other cases.
        m->getProxy()->onValueChanged(setpt->id(), in, QVariant(75.0f));
        QTRY_COMPARE_WITH_TIMEOUT(out(), 75.0, 10000);
        QVERIFY2(boxes.size() == asked, qPrintable(boxes.mid(asked).join(QLatin1Char('\n'))));
        w.closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(!m, 3 * SedonaProxy::ReleaseWaitMs);
    }
};

// Its rows run in three copies side by side, each with a VM of its own.
ZEL_SIDE_BY_SIDE_TEST_MAIN(TestRealVmDevice, 3)
#include "tst_realvm_device.moc"
