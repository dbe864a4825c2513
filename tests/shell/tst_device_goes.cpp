// The device goes or changes under the user: each row starts an operation
// in the real window, then the controller is stopped (the Simvex program
// paused with SIGSTOP) or the user answers a question, and the row checks
// that nothing was done on the device from data not read or before the
// answer, that no local edit was lost, and that the message names the
// device (name, host and port) and what did not happen.

#include "process_signals.h"
#include "simvex_program.h"
#include "close_request.h"
#include "shell_test_support.h"
#include "modal_watch.h"
#include "debug_log.h"

#include "app_paths.h"
#include "app_tree_items.h"
#include "app_tree_model.h"
#include "app_tree_view.h"
#include "component_loader.h"
#include "device_mediator.h"
#include "graphic_scene.h"
#include "graphic_view.h"
#include "gx_object.h"
#include "gx_widget.h"
#include "kit_management_container.h"
#include "kit_management_flow.h"
#include "kit_management_panel.h"
#include "gx_doc.h"
#include "gx_lib_db.h"
#include "i_custom_view.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "link.h"
#include "main_window.h"
#include "message_box.h"
#include "sox_commander.h"
#include "make_link_dialog.h"
#include "sedona_proxy.h"
#include "browser_item.h"
#include "property.h"
#include "slot.h"
#include "staging.h"
#include "tree_property_browser.h"
#include "settings.h"
#include "sox_server.h"
#include "undo_commands.h"
#include "value.h"
#include "simvex_app.h"
#include "wiresheet_host_adapter.h"
#include "component_item.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <algorithm>
#include <QAbstractButton>
#include <QSettings>
#include <QSignalSpy>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QAction>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QUdpSocket>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QTreeWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QMenuBar>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>

using namespace ShellTest;

namespace {

const QString ShippedData = QStringLiteral(ZEL_APP_DIR "/sedona");

// The shipped application with a folder in "play" whose one block was given
// a value other than its default: /play/Folder/inner, out 2.5.
QByteArray testApplication()
{
    QFile shipped(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
    if (!shipped.open(QIODevice::ReadOnly))
        return {};
    QString sax = QString::fromUtf8(shipped.readAll());
    const int play = sax.indexOf(QStringLiteral("<comp name=\"play\" id=\"10\""));
    if (play < 0)
        return {};
    const int afterMeta = sax.indexOf(QStringLiteral("/>"), play) + 2;
    sax.insert(afterMeta, QStringLiteral("\n    <comp name=\"Folder\" id=\"21\" type=\"sys::Folder\">"
                                         "\n      <prop name=\"meta\" val=\"184549377\"/>"
                                         "\n      <comp name=\"inner\" id=\"22\" type=\"types::ConstFloat\">"
                                         "\n        <prop name=\"meta\" val=\"50397185\"/>"
                                         "\n        <prop name=\"out\" val=\"2.5\"/>"
                                         "\n      </comp>"
                                         "\n    </comp>"));
    return sax.toUtf8();
}

QMessageBox::StandardButton saveEverything(const QString& text)
{
    if (text.startsWith(QLatin1String("Save changes of device")))
        return QMessageBox::Yes;
    if (text.contains(QLatin1String("These pages have unsaved edits")))
        return QMessageBox::Save;
    return QMessageBox::Ok;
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

// The component at the path with its properties read from the device.
IComponent* readComponent(ISedonaData* data, const QString& path)
{
    IComponent* found = nullptr;
    bool over = false;
    ComponentLoader loader(data);
    QObject::connect(&loader, &IComponentLoader::dataLoaded, [&](IComponent* c) {
        found = c;
        over = true;
    });
    QObject::connect(&loader, &IComponentLoader::dataLoadFailed, [&] { over = true; });
    loader.load(path, true, false);
    if (!QTest::qWaitFor([&over] { return over; }, 10000))
        return nullptr;
    return found;
}

// The main window, recording each status line it is given with its time-out.
class StatusRecordingWindow : public MainWindow
{
public:
    QList<QPair<QString, int>> statusLines;
    void showStatusMsg(const QString& msg, int timeout = 0) override
    {
        statusLines << qMakePair(msg, timeout);
        MainWindow::showStatusMsg(msg, timeout);
    }
};

} // namespace

class TestDeviceGoes : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_controller;

    void writeEntry(quint16 port, int entries = 1, const QString& user = QStringLiteral("admin"))
    {
        QSettings s;
        s.beginGroup(QStringLiteral("Projects/Recent"));
        s.beginWriteArray(QStringLiteral("hosts"));
        for (int i = 0; i < entries; ++i) {
            const QString desc = i == 0 ? QStringLiteral("sim") : QStringLiteral("sim%1").arg(i + 1);
            s.setArrayIndex(i);
            s.setValue("host", "127.0.0.1");
            s.setValue("protocol", "sox");
            s.setValue("port", QString::number(port));
            s.setValue("user", user);
            s.setValue("desc", desc);
            s.setValue("dataDir", ShippedData);
            s.setValue("rememberPass", true);
            // The shipped application's users have their names as passwords.
            m_fixture->store()->writePassword(hostPasswordKey("Projects/Recent", desc), user);
        }
        s.endArray();
        s.endGroup();
        s.sync();
    }

    // The sessions given notice a device that stops answering within about
    // a second of their next request: short send time-outs are written to
    // the settings, loaded by these sessions (as the accepted options have
    // every open device do) and taken out of the settings again. Called just
    // before the device is paused or ended; every other session, and those
    // opened afterwards, go by the usual time-outs, so that a loaded machine
    // is not taken for a stopped device.
    static void noticeSilenceSoon(const QList<DeviceMediator*>& sessions)
    {
        QSettings s;
        s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 250);
        s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 2);
        s.sync();
        for (DeviceMediator* m : sessions) {
            if (m && m->getProxy())
                m->getProxy()->loadSettings();
        }
        s.remove(QStringLiteral("Communication/Sox/sendTimeOut"));
        s.remove(QStringLiteral("Communication/Sox/sendRetryTimes"));
        s.sync();
    }

    // Whether the keys go to the widget: its window is the active one and
    // the widget has its focus. The window is asked to become active while
    // it is not, as a user clicking it would: without a window manager, and
    // on a loaded machine, the platform may activate it late, or a box
    // closed meanwhile last. The focus within the window is the program's.
    static bool keysGoTo(QWidget* widget)
    {
        if (QApplication::activeWindow() != widget->window())
            widget->window()->activateWindow();
        return QApplication::activeWindow() == widget->window() && QApplication::focusWidget() == widget;
    }
    // Where the keys go, for a failed check.
    static QString whereKeysGo()
    {
        const auto name = [](QWidget* widget) {
            return widget ? QStringLiteral("%1 \"%2\" (%3)")
                                .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                                     widget->windowTitle())
                          : QStringLiteral("none");
        };
        return QStringLiteral("active window: %1; focus: %2; modal: %3")
            .arg(name(QApplication::activeWindow()), name(QApplication::focusWidget()),
                 name(QApplication::activeModalWidget()));
    }

    // The main window, shown, named as the program names it; null when it
    // is not shown.
    static std::unique_ptr<MainWindow> showWindow()
    {
        auto w = std::make_unique<MainWindow>();
        w->setObjectName(QStringLiteral("ZelMainWindow"));
        w->resize(1200, 800);
        w->show();
        return QTest::qWaitForWindowExposed(w.get()) ? std::move(w) : nullptr;
    }

    static DeviceMediator* openDevice(MainWindow& w, const QString& desc, int devices)
    {
        const QList<DeviceMediator*> before = w.deviceMediators();
        w.openDevice("Projects/Recent", desc);
        DeviceMediator* m = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                for (DeviceMediator* candidate : w.deviceMediators()) {
                    if (!before.contains(candidate))
                        m = candidate;
                }
                return w.deviceMediators().size() == devices && m && m->navTree();
            },
            10000);
        if (!shown)
            return nullptr;
        m->loadAllData();
        ISedonaData* data = m->deviceData();
        return QTest::qWaitFor([data] { return data->component(22) && data->component(18); }, 10000) ? m : nullptr;
    }

    // Writes the page "page1" of the device's graphics, opens it in a tab
    // of its own and adds a label to it; null when a step fails.
    static GraphicView* editNewPage(DeviceMediator* m, const QString& pagePath)
    {
        QDir().mkpath(QFileInfo(pagePath).path());
        {
            QFile page(pagePath);
            if (!page.open(QIODevice::WriteOnly) || page.write(GxDoc::defaultContent()) < 0)
                return nullptr;
        }
        m->openGraphicView(pagePath, true);
        auto* page = m->currentGraphicView() ? qobject_cast<GraphicView*>(m->currentGraphicView()->widget()) : nullptr;
        if (!page || !page->isViewFor(pagePath)
            || !QTest::qWaitFor([page] { return page->graphicScene() && !page->isLoading(); }, 20000))
            return nullptr;
        page->graphicScene()->addGxObject(GxLibDB::instance()->widgetData(QStringLiteral("general.basic.Label")),
                                          QPointF(40, 40));
        return page->isModified() ? page : nullptr;
    }

    // Starts the Simvex program on the test application, shows the window
    // and opens the device there as the user; false when a step fails.
    bool openOnSimvex(SimvexProgram& simvex, const QString& user, std::unique_ptr<MainWindow>* window,
                      QPointer<DeviceMediator>* m)
    {
        QString error;
        if (writeApplication().isEmpty() || !simvex.start(m_controller->path(), &error)) {
            qWarning() << error;
            return false;
        }
        writeEntry(simvex.port(), 1, user);
        *window = showWindow();
        *m = *window ? openDevice(**window, QStringLiteral("sim"), 1) : nullptr;
        return *m;
    }

    // Opens the simulator's device as admin with the page "page1" edited
    // and not saved; false when a step fails.
    bool openWithEditedPage(SimvexProgram& simvex, std::unique_ptr<MainWindow>* window, QPointer<DeviceMediator>* m,
                            QPointer<GraphicView>* page, QString* pagePath)
    {
        if (!openOnSimvex(simvex, QStringLiteral("admin"), window, m))
            return false;
        *pagePath = graphicsDir(QStringLiteral("Recent/sim")).filePath(QStringLiteral("page1.gr"));
        *page = editNewPage(*m, *pagePath);
        return *page;
    }

    // One tick of the auto-save timer and what it did: the page's file
    // written, a save sent to the device.
    struct AutoSaveTick
    {
        bool pageWritten = false;
        bool saveSent = false;
    };
    static AutoSaveTick fireAutoSave(MainWindow* w, SedonaProxy* proxy, const QString& pagePath,
                                     const QByteArray& pageBefore)
    {
        const quint64 edits = proxy ? proxy->lastEditKey() : 0;
        emit w->autoSaveRequested();
        // The save is asked for: sent, or waiting for the read of what is
        // staged on the device that goes before it.
        return {readAll(pagePath) != pageBefore, proxy && (proxy->lastEditKey() != edits || proxy->isSaveWaiting())};
    }

    QString writeApplication()
    {
        const QString sax = m_controller->filePath(QStringLiteral("app.sax"));
        QFile app(sax);
        if (!app.open(QIODevice::WriteOnly))
            return {};
        app.write(testApplication());
        return sax;
    }

    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
        Logging::Logger::instance().addDestination(&recentLog());
        if (qEnvironmentVariableIsSet("ZEL_DEBUG_TRACE"))
            Logging::Logger::instance().setLoggingLevel(Logging::TraceLevel);
    }
    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        QVERIFY(QDir().mkpath(m_fixture->filePath(QStringLiteral("graphics/libs/general"))));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/graphics/libs/general/basic.xml"),
                            m_fixture->filePath(QStringLiteral("graphics/libs/general/basic.xml"))));
        GxLibDB::instance()->load();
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

    // The Simvex program is paused at the moment that matters.
    void operationWhileTheDeviceStops_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("pause");
        QTest::newRow("tree move out of an unread folder, device answers") << "move" << false;
        QTest::newRow("tree move out of an unread folder, device stopped") << "move" << true;
        QTest::newRow("save on close, device stopped") << "save" << true;
        QTest::newRow("save on close, device gone") << "saveGone" << true;
        QTest::newRow("save on quit, device gone") << "saveQuit" << true;
        QTest::newRow("page with unsaved edits, device stopped") << "page" << true;
        QTest::newRow("property edit, device stopped") << "edit" << true;
        QTest::newRow("make link, device answers") << "link" << false;
        QTest::newRow("make link, device stopped") << "link" << true;
    }
    void operationWhileTheDeviceStops()
    {
        QFETCH(QString, operation);
        QFETCH(bool, pause);
        const QString sax = writeApplication();
        QVERIFY(!sax.isEmpty());
        SimvexProgram simvex;
        QString error;
        QVERIFY2(simvex.start(m_controller->path(), &error), qPrintable(error));
        writeEntry(simvex.port());
        // Whether the failed save was said while the device's mediator
        // still existed, with the session's time-out.
        MainWindow* w = nullptr;
        QPointer<DeviceMediator> m;
        bool openWhenNotSaved = false;
        Answerer answers([&](const QString& text) {
            // The save waited for a read the device did not answer: said
            // as the device goes, with its time-out, in one box.
            if (text.contains(QStringLiteral("so the save was not sent")))
                openWhenNotSaved = m && text.contains(QStringLiteral("(send retry timeout)"));
            return saveEverything(text);
        });
        auto window = showWindow();
        w = window.get();
        QVERIFY(w);
        m = openDevice(*w, QStringLiteral("sim"), 1);
        QVERIFY2(m, qPrintable(answers.texts().join(QLatin1Char('|'))));
        ISedonaData* data = m->deviceData();
        const QString device = QStringLiteral("127.0.0.1:%1").arg(simvex.port());
        const QByteArray saxBefore = readAll(sax);

        if (operation == QLatin1String("move")) {
            // The folder's sheet was never opened: its block's values were
            // never read.
            IComponent* inner = data->component(22);
            QVERIFY(!inner->isDataLoaded(Config) && !inner->isDataLoaded(Runtime));
            if (pause) {
                noticeSilenceSoon({m});
                simvex.pause();
            }
            // The status bar says what the move waits for while it waits.
            const QString waiting =
                QStringLiteral("Moving /play/Folder/inner into /play: waiting for device %1 ...").arg(m->deviceLabel());
            QStringList statusLines;
            connect(w->statusBar(), &QStatusBar::messageChanged, w->statusBar(),
                    [&statusLines](const QString& text) { statusLines << text; });
            QVERIFY(dropComponentOn(m->navModel(), 22, data->component(10)));
            QVERIFY2(statusLines.contains(waiting), qPrintable(statusLines.join(QLatin1Char('|'))));
            if (pause) {
                QCOMPARE(w->statusBar()->currentMessage(), waiting);
                // Nothing is made from defaults: the move is given up and
                // said, naming the device.
                QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("was not moved")),
                                          qPrintable(answers.texts().join(QLatin1Char('|'))), 15000);
                QVERIFY2(answers.saw(device) && answers.saw(QStringLiteral("/play/Folder/inner"))
                             && answers.saw(QStringLiteral("Nothing was changed on device")),
                         qPrintable(answers.texts().join(QLatin1Char('|'))));
                QVERIFY2(!w->statusBar()->currentMessage().contains(QStringLiteral("waiting for device")),
                         qPrintable(w->statusBar()->currentMessage()));
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(data->componentByPath(QStringLiteral("/play/inner")), 10000);
                IComponent* moved = readComponent(data, QStringLiteral("/play/inner"));
                QVERIFY(moved);
                QCOMPARE(moved->lookupValue(QStringLiteral("out"))->toVariant().toDouble(), 2.5);
                QVERIFY(moved->position() != QPoint(0, 0));
                // The original goes once the copy is made and linked.
                QTRY_VERIFY_WITH_TIMEOUT(!data->componentByPath(QStringLiteral("/play/Folder/inner")), 10000);
                QVERIFY2(answers.texts().isEmpty(), qPrintable(answers.texts().join(QLatin1Char('|'))));
                QTRY_VERIFY2(!w->statusBar()->currentMessage().contains(QStringLiteral("waiting for device")),
                             qPrintable(w->statusBar()->currentMessage()));
            }
        } else if (operation.startsWith(QLatin1String("save"))) {
            // The read of what is staged, made at the open, has its answers
            // first: a save asked while it runs waits for it, and the device
            // may have answered it before it went.
            QTRY_VERIFY_WITH_TIMEOUT(Staging::isSettled(m->getProxy()), 15000);
            m->navModel()->onAppChanged();
            noticeSilenceSoon({m});
            if (operation == QLatin1String("save"))
                simvex.pause();
            else
                simvex.stop();
            if (operation == QLatin1String("saveQuit"))
                w->close();
            else
                w->closeDevice(m);
            // The read of what is staged on the device, which goes before
            // the save, was not answered: the save was not sent, said
            // naming the device.
            const QString notSent = QStringLiteral("The application was not saved on device Recent/sim (%1): the "
                                                   "device did not answer while the program read whether files are "
                                                   "staged on it, so the save was not sent.")
                                        .arg(device);
            QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(notSent), qPrintable(answers.texts().join(QLatin1Char('|'))), 15000);
            QVERIFY2(answers.saw(device) && !answers.saw(QStringLiteral("The save of the application was sent to")),
                     qPrintable(answers.texts().join(QLatin1Char('|'))));
            const QStringList asked = answers.texts().filter(QStringLiteral("Save changes of device"));
            QVERIFY2(asked.size() == 1 && asked.first().contains(device), qPrintable(asked.join(QLatin1Char('|'))));
            QVERIFY(openWhenNotSaved);
            // A quit whose save did not happen leaves the window open: the
            // user decides again.
            if (operation == QLatin1String("saveQuit"))
                QVERIFY(w->isVisible());
        } else if (operation == QLatin1String("page")) {
            const QDir graphics = graphicsDir(QStringLiteral("Recent/sim"));
            QVERIFY(graphics.mkpath(QStringLiteral(".")));
            const QString pagePath = graphics.filePath(QStringLiteral("page1.gr"));
            {
                QFile page(pagePath);
                QVERIFY(page.open(QIODevice::WriteOnly));
                page.write(GxDoc::defaultContent());
            }
            const QByteArray pageBefore = readAll(pagePath);
            m->openGraphicView(pagePath, true);
            auto* page = qobject_cast<GraphicView*>(m->currentGraphicView()->widget());
            QVERIFY(page && page->isViewFor(pagePath));
            page->graphicScene()->addGxObject(GxLibDB::instance()->widgetData(QStringLiteral("general.basic.Label")),
                                              QPointF(40, 40));
            QVERIFY(page->isModified());
            noticeSilenceSoon({m});
            simvex.pause();
            // Any request now finds the device gone.
            m->getProxy()->onSaveApp();
            QTRY_VERIFY_WITH_TIMEOUT(!m, 15000);
            // One box at a time: the question says the session's time-out.
            QVERIFY2(answers.saw(QStringLiteral("These pages have unsaved edits")) && answers.saw(device)
                         && answers.saw(QStringLiteral("the device stopped acknowledging what was sent to it"))
                         && answers.saw(QStringLiteral("page1"))
                         && !answers.saw(QStringLiteral("Device time out!")),
                     qPrintable(answers.texts().join(QLatin1Char('|'))));
            QVERIFY(readAll(pagePath) != pageBefore);
        } else if (operation == QLatin1String("edit")) {
            // An edit the device never answered is named in the one message
            // of the time-out, with the device and the cause in words.
            QVERIFY(readComponent(data, QStringLiteral("/play/setpt")));
            Slot* in = data->component(12)->lookupSlot(QStringLiteral("in"));
            QVERIFY(in);
            Value* shownValue = data->component(12)->value(quint8(in->id()));
            const QString held = shownValue->encodeString();
            // What the window shows when the time-out is told: the value the
            // device holds, not the one it never confirmed.
            QString shownAtTimeout;
            connect(m->getProxy(), &SedonaProxy::deviceTimeout, this,
                    [&] { shownAtTimeout = shownValue->encodeString(); });
            noticeSilenceSoon({m});
            simvex.pause();
            // As the property panel sends it: a step of the sheet's undo history.
            QUndoStack* history = m->currentUndoStack();
            QVERIFY(history);
            history->push(new EditPropertyCommand(12, quint8(in->id()), QVariant(30.0), data));
            // And a block moved on the sheet.
            m->getProxy()->onMoveComponent({{quint16(13), QPoint(30, 4)}});
            QCOMPARE(shownValue->toVariant().toDouble(), 30.0);
            QVERIFY(w->undoRedoActions().first()->isEnabled());
            // Undo is off while the time-out is told already.
            bool undoOnWhenTold = true;
            answers.m_onDialog = [&](QDialog* dialog) {
                undoOnWhenTold = w->undoRedoActions().first()->isEnabled();
                dialog->reject();
            };
            QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("no answer came")), qPrintable(answers.texts().join(QLatin1Char('|'))), 15000);
            const QStringList shown = answers.texts().filter(QStringLiteral("no answer came"));
            QCOMPARE(shown.size(), 1);
            const QString said = shown.first();
            QVERIFY2(said.contains(device) && said.contains(QStringLiteral("stopped acknowledging"))
                         && said.contains(QStringLiteral("Sent to the device, but no answer came; the device may "
                                                         "still carry these out when it answers again"))
                         && !said.contains(QStringLiteral("not applied"), Qt::CaseInsensitive)
                         && said.contains(QStringLiteral("/play/setpt.in set to 30"))
                         && said.contains(QStringLiteral("position of /play/adder")),
                     qPrintable(said));
            QCOMPARE(shownAtTimeout, held);
            QVERIFY(!undoOnWhenTold);
            // The workspace went with its history: Undo and Redo are off in
            // the menu and on the tool bar alike.
            QTRY_VERIFY_WITH_TIMEOUT(!m, 10000);
            auto* bar = w->findChild<QToolBar*>(QStringLiteral("undoRedoToolBar"));
            QVERIFY(bar);
            for (QAction* a : w->undoRedoActions()) {
                QVERIFY(!a->isEnabled());
                QWidget* button = bar->widgetForAction(a);
                QVERIFY(button && !button->isEnabled());
            }
        } else if (operation == QLatin1String("link")) {
            // The make-link dialog lists a link once the device made it.
            MakeLinkDialog dialog(data, QStringLiteral("/play/offset.out"), QStringLiteral("/play/setpt.in"),
                                  m->currentUndoStack());
            QTRY_VERIFY_WITH_TIMEOUT(dialog.linkButton()->isEnabled(), 10000);
            const auto linked = [data] {
                const QList<Link*> links = data->component(12)->links();
                return std::any_of(links.begin(), links.end(), [](Link* l) { return l->from().first == 19; });
            };
            if (pause) {
                noticeSilenceSoon({m});
                simvex.pause();
            }
            dialog.linkButton()->click();
            if (pause) {
                QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("the device may still carry these out")),
                                          qPrintable(answers.texts().join(QLatin1Char('|'))), 15000);
                QVERIFY2(answers.saw(QStringLiteral("link /play/offset.out -> /play/setpt.in")),
                         qPrintable(answers.texts().join(QLatin1Char('|'))));
                QCOMPARE(dialog.newLinks()->topLevelItemCount(), 0);
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(dialog.newLinks()->topLevelItemCount(), 1, 10000);
                QVERIFY(linked());
                QTreeWidgetItem* row = dialog.newLinks()->topLevelItem(0);
                QCOMPARE(row->text(1), QStringLiteral("out"));
                QCOMPARE(row->text(3), QStringLiteral("in"));
                // A listed link can be deleted again.
                row->setSelected(true);
                dialog.deleteLinksButton()->click();
                QCOMPARE(dialog.newLinks()->topLevelItemCount(), 0);
                QTRY_VERIFY_WITH_TIMEOUT(!linked(), 10000);
            }
        }
        simvex.stop();
        // A paused controller wrote nothing.
        if (pause)
            QCOMPARE(readAll(sax), saxBefore);
    }

    // The auto-save timer fires while a question about the device or its
    // page is open: it writes nothing the question is about (the page; of a
    // question about the device, the save of the application is not sent
    // either), and the answer that drops the edits leaves the page as last
    // saved. The last row is the timer with no question, which saves both.
    void autoSaveUnderAQuestion_data()
    {
        QTest::addColumn<QString>("question"); // the start of the question's text; empty: none
        QTest::addColumn<QString>("how");      // how it comes
        QTest::addColumn<bool>("aboutDevice"); // the question is about the device, not only the page
        QTest::newRow("Are you sure to close this device?") << "Are you sure to close this device?" << "tab" << true;
        QTest::newRow("Save changes of device ...") << "Save changes of device" << "close" << true;
        QTest::newRow("Save changes of page ...") << "Save changes of page" << "close" << true;
        QTest::newRow("Save changes of device ..., quitting") << "Save changes of device" << "quit" << true;
        QTest::newRow("Save changes of page ..., quitting") << "Save changes of page" << "quit" << true;
        QTest::newRow("... Close it anyway and lose these changes ?") << "Not saved:" << "failedSave" << true;
        QTest::newRow("Device ... closed: ... Save them ?") << "Device Recent/sim" << "gone" << true;
        QTest::newRow("Save changes before close ? (the page's tab)") << "Save changes before close ?" << "pageTab"
                                                                       << false;
        QTest::newRow("Current view has some changes ... (another view in the page's tab)")
            << "Current view has some changes, do you want to save ? It shows page1 of device Recent/sim ("
            << "leaveView" << true;
        QTest::newRow("Select Image File (the property panel's chooser)") << "Select Image File" << "image" << true;
        QTest::newRow("no question") << "" << "none" << false;
    }
    void autoSaveUnderAQuestion()
    {
        QFETCH(QString, question);
        QFETCH(QString, how);
        QFETCH(bool, aboutDevice);
        SimvexProgram simvex;
        std::unique_ptr<MainWindow> window;
        QPointer<DeviceMediator> m;
        QPointer<GraphicView> page;
        QString pagePath;
        QVERIFY(openWithEditedPage(simvex, &window, &m, &page, &pagePath));
        MainWindow* w = window.get();
        m->navModel()->onAppChanged();
        QByteArray pageBefore = readAll(pagePath);
        QPointer<SedonaProxy> proxy = m->getProxy();

        // At the question: what the timer wrote (the page, a save sent).
        bool asked = false;
        bool pageWritten = false;
        bool saveSent = false;
        const auto fireTimer = [&] {
            const AutoSaveTick tick = fireAutoSave(w, proxy, pagePath, pageBefore);
            pageWritten = tick.pageWritten;
            saveSent = tick.saveSent;
        };
        Answerer answers([&](const QString& text) {
            if (!question.isEmpty() && text.startsWith(question) && !asked) {
                asked = true;
                fireTimer();
            }
            // Every answer drops or keeps the edits; none saves them.
            if (text.startsWith(QLatin1String("Are you sure")))
                return QMessageBox::Yes;
            if (text.startsWith(QLatin1String("Save changes of device")))
                return how == QLatin1String("failedSave") ? QMessageBox::Yes : QMessageBox::No;
            if (text.startsWith(QLatin1String("Save changes")))
                return QMessageBox::No;
            if (text.contains(QLatin1String("These pages have unsaved edits")))
                return QMessageBox::Discard;
            return QMessageBox::No;
        });
        // A chooser: nothing is chosen.
        answers.m_onDialog = [&](QDialog* dialog) {
            if (!question.isEmpty() && dialog->windowTitle() == question && !asked) {
                asked = true;
                fireTimer();
            }
            dialog->reject();
        };
        if (how == QLatin1String("tab")) {
            auto* navDock = w->findChild<QDockWidget*>(QStringLiteral("navDock"));
            auto* tabs = navDock ? qobject_cast<QTabWidget*>(navDock->widget()) : nullptr;
            QVERIFY(tabs);
            w->onDeviceTabClose(tabs->indexOf(m->navTree()));
        } else if (how == QLatin1String("close")) {
            w->closeDevice(m);
        } else if (how == QLatin1String("quit")) {
            w->close();
        } else if (how == QLatin1String("failedSave")) {
            // The page's file cannot be written: the save before closing fails.
            QVERIFY(QFile::remove(pagePath) && QDir().mkpath(pagePath));
            pageBefore = readAll(pagePath);
            w->closeDevice(m);
        } else if (how == QLatin1String("gone")) {
            noticeSilenceSoon({m});
            simvex.stop();
            // The next request finds the device gone.
            proxy->onSaveApp();
        } else if (how == QLatin1String("pageTab")) {
            m->onCentralTabClosed(m->centralTabWidget()->indexOf(page->parentWidget()));
        } else if (how == QLatin1String("leaveView")) {
            // The folder opened from the tree in the page's tab.
            m->onComponentActivated(10);
        } else if (how == QLatin1String("image")) {
            // An image on the page, its image property's "..." in the panel.
            GraphicScene* scene = page->graphicScene();
            scene->addGxObject(GxLibDB::instance()->widgetData(QStringLiteral("general.basic.Image")), QPointF(200, 40));
            scene->clearSelection();
            for (GxObject* object : scene->getGxObjects(false)) {
                if (object->widget() && object->widget()->widgetClass() == QLatin1String("GrImage"))
                    object->setSelected(true);
            }
            TreePropertyBrowser* browser = m->browser();
            BrowserItem* row = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((row = findRow(browser->topLevelItems(), QStringLiteral("image"))), 10000);
            browser->editItem(row);
            QToolButton* choose = nullptr;
            QTRY_VERIFY((choose = browser->treeWidget()->viewport()->findChild<QToolButton*>()));
            choose->click();
        } else {
            fireTimer();
            QVERIFY(pageWritten && saveSent);
            w->closeDevice(m);
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(asked, qPrintable(answers.texts().join(QLatin1Char('|'))), 15000);
        QVERIFY2(!pageWritten && (!saveSent || !aboutDevice), qPrintable(answers.texts().join(QLatin1Char('|'))));
        if (how == QLatin1String("failedSave")) {
            // Kept open with its edits, and auto-save looks after it again.
            QVERIFY(m && page && page->isModified() && !m->isClosing());
            QVERIFY(QFileInfo(pagePath).isDir() && QDir(pagePath).removeRecursively());
        } else if (how == QLatin1String("image")) {
            // Answered: the timer saves both again.
            QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
            fireTimer();
            QVERIFY(pageWritten && saveSent);
        } else {
            // The dropped edits are not in the file, whatever came after.
            QTRY_VERIFY_WITH_TIMEOUT(!page, 15000);
            QCOMPARE(readAll(pagePath), pageBefore);
        }
        if (m)
            w->closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(!m, 15000);
    }

    // The auto-save timer fires while a box or dialog of the Kit Management
    // page is open: neither the edited page nor the application is saved
    // under it (the flow the question is about may replace the
    // application). The last row is the timer with the page open and no
    // question, which saves both.
    void autoSaveUnderKitManagement_data()
    {
        QTest::addColumn<QString>("command");  // the page's command
        QTest::addColumn<QString>("question"); // the start of the box's text or the dialog's title
        QTest::newRow("Backup: Select Folder for Backup") << "backup" << "Select Folder for Backup";
        // The tree marks the application as changed: asked first.
        QTest::newRow("Backup: ... has changes that it has not saved yet") << "backupUnsaved"
                                                                          << "sim (";
        QTest::newRow("Download App: Download Sedona App File") << "download" << "Download Sedona App File";
        QTest::newRow("Restore: Select a backup folder to restore device")
            << "restore" << "Select a backup folder to restore device";
        QTest::newRow("Restore: Restore ... from the backup in ...?") << "restoreAsked" << "Restore sim (";
        QTest::newRow("Restore: ... file is missing in ...!") << "restoreMissing" << "kits.scode file is missing";
        QTest::newRow("Upload App: no Sedona compiler") << "upload" << "The Sedona data folder";
        QTest::newRow("no question") << "none" << "";
    }
    void autoSaveUnderKitManagement()
    {
        QFETCH(QString, command);
        QFETCH(QString, question);
        SimvexProgram simvex;
        std::unique_ptr<MainWindow> window;
        QPointer<DeviceMediator> m;
        QPointer<GraphicView> page;
        QString pagePath;
        QVERIFY(openWithEditedPage(simvex, &window, &m, &page, &pagePath));
        MainWindow* w = window.get();
        const QByteArray pageBefore = readAll(pagePath);
        QPointer<SedonaProxy> proxy = m->getProxy();
        m->openKitManagementView();
        const QList<KitManagementContainer*> pages = w->findChildren<KitManagementContainer*>();
        QCOMPARE(pages.size(), 1);
        QPointer<KitManagementPanel> panel = pages.first()->panel();
        QSignalSpy ready(panel.data(), &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(60000));

        // A backup of the device's own files, whole or without kits.scode.
        QTemporaryDir backup;
        const QDir folder(m_controller->path());
        QVERIFY(QFile::copy(folder.filePath(QStringLiteral("app.sab")), QDir(backup.path()).filePath(QStringLiteral("app.sab"))));
        if (command != QLatin1String("restoreMissing"))
            QVERIFY(QFile::copy(folder.filePath(QStringLiteral("kits.scode")),
                                QDir(backup.path()).filePath(QStringLiteral("kits.scode"))));
        // The folder is chosen without a dialog where the question comes after it.
        if (command == QLatin1String("restoreAsked") || command == QLatin1String("restoreMissing"))
            KitManagementUi::setFileHook([&backup](KitManagementUi::FileDialogKind, const QString&, const QString&,
                                                   const QString&) { return backup.path(); });
        const auto unhook = qScopeGuard([] { KitManagementUi::setFileHook({}); });

        bool asked = false;
        AutoSaveTick tick;
        const auto fireTimer = [&] { tick = fireAutoSave(w, proxy, pagePath, pageBefore); };
        QStringList seen;
        ModalWatch watch(
            [&](QWidget* modal) {
                if (qobject_cast<QProgressDialog*>(modal))
                    return false;
                auto* box = qobject_cast<QMessageBox*>(modal);
                const QString text = box ? box->text() : modal->windowTitle();
                seen << text;
                if (!asked && text.startsWith(question)) {
                    asked = true;
                    fireTimer();
                }
                // Nothing is chosen, nothing restored.
                if (box && box->button(QMessageBox::No))
                    box->button(QMessageBox::No)->click();
                else if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                return true;
            },
            false, 30000);
        if (command == QLatin1String("none")) {
            fireTimer();
            QVERIFY(tick.pageWritten && tick.saveSent);
        } else {
            if (command == QLatin1String("backupUnsaved")) {
                // A change the device takes and has not saved.
                IComponent* app = m->deviceData()->appComponent();
                Slot* scan = app ? app->lookupSlot(QStringLiteral("scanPeriod")) : nullptr;
                QVERIFY(scan);
                proxy->onValueChanged(app->id(), quint8(scan->id()), QVariant(150));
                QTRY_VERIFY_WITH_TIMEOUT(m->isAppModified(), 10000);
                panel->backupDevice();
                QTRY_VERIFY2_WITH_TIMEOUT(asked, qPrintable(seen.join(QLatin1Char('|'))), 15000);
                QVERIFY2(seen.last().endsWith(QLatin1String(" has changes that it has not saved yet; a backup holds its "
                                                            "application as the device last saved it.\n\nSave the "
                                                            "changes on the device first, then back up?")),
                         qPrintable(seen.join(QLatin1Char('|'))));
            } else if (command == QLatin1String("backup"))
                panel->backupDevice();
            else if (command == QLatin1String("download"))
                panel->downloadApp();
            else if (command == QLatin1String("upload"))
                panel->uploadApp();
            else
                panel->restoreDevice();
            QTRY_VERIFY2_WITH_TIMEOUT(asked, qPrintable(seen.join(QLatin1Char('|'))), 15000);
            QVERIFY2(!tick.pageWritten && !tick.saveSent, qPrintable(seen.join(QLatin1Char('|'))));
            // Answered: the timer saves both again.
            QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
            fireTimer();
            QVERIFY2(tick.pageWritten && tick.saveSent, qPrintable(seen.join(QLatin1Char('|'))));
        }
        watch.stop();
        Answerer answers([](const QString&) { return QMessageBox::No; });
        if (m)
            w->closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(!m, 15000);
    }

    // A tree move waits on a paused Simvex: its line stays in the status bar
    // while a block is selected meanwhile, and closing or quitting names it
    // as the unanswered requests are named; a quit answered No keeps the
    // device and the move.
    void closingWithAWaitingMove_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("question"); // the start of the box's text
        QTest::addColumn<bool>("onSheet");     // the drop on the sheet, not in the tree
        QTest::newRow("close by tab") << "tab" << "Are you sure to close this device?" << false;
        QTest::newRow("File > Close") << "close" << "Device Recent/sim (" << false;
        QTest::newRow("quit") << "quit" << "Device Recent/sim (" << false;
        QTest::newRow("close by tab, moved on the sheet") << "tab" << "Are you sure to close this device?" << true;
        QTest::newRow("File > Close, moved on the sheet") << "close" << "Device Recent/sim (" << true;
        QTest::newRow("quit, moved on the sheet") << "quit" << "Device Recent/sim (" << true;
    }
    void closingWithAWaitingMove()
    {
        QFETCH(QString, how);
        QFETCH(QString, question);
        QFETCH(bool, onSheet);
        QVERIFY(!writeApplication().isEmpty());
        SimvexProgram simvex;
        QString error;
        QVERIFY2(simvex.start(m_controller->path(), &error), qPrintable(error));
        writeEntry(simvex.port());
        // The session outlasts the test: the move waits until the close.
        QSettings().setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 60000);
        auto window = showWindow();
        QVERIFY(window);
        MainWindow* w = window.get();
        QPointer<DeviceMediator> m = openDevice(*w, QStringLiteral("sim"), 1);
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        m->createMainViewForComponent(data->component(10), true, true, false);
        auto* view = qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView());
        QPointer<WireSheet::WireSheetScene> sheet = view ? view->sheetScene() : nullptr;
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isLoaded() && !sheet->componentItems().isEmpty(), 15000);
        const QString moved = onSheet ? QStringLiteral("/play/idle") : QStringLiteral("/play/Folder/inner");
        const QString into = onSheet ? QStringLiteral("/play/Folder") : QStringLiteral("/play");
        const QString label = m->deviceLabel();
        const QString waiting = QStringLiteral("Moving %1 into %2: waiting for device %3 ...").arg(moved, into, label);
        simvex.pause();
        const auto resume = qScopeGuard([&simvex] { simvex.resume(); });
        if (onSheet) {
            // idle dropped on the Folder block of the sheet.
            sheet->clearSelection();
            sheet->componentItem(18)->setSelected(true);
            sheet->doMoveInside(data->component(21), false);
            QTRY_COMPARE(w->statusBar()->currentMessage(), waiting);
        } else {
            QVERIFY(dropComponentOn(m->navModel(), 22, data->component(10)));
        }
        QCOMPARE(w->statusBar()->currentMessage(), waiting);
        sheet->clearSelection();
        sheet->componentItems().first()->setSelected(true);
        QCOMPARE(w->statusBar()->currentMessage(), waiting);
        // A menu opened, gone over and closed leaves the line as it was.
        QAction* fileMenu = w->menuBar()->actions().first();
        w->menuBar()->setActiveAction(fileMenu);
        QTRY_VERIFY(fileMenu->menu()->isVisible());
        fileMenu->menu()->setActiveAction(fileMenu->menu()->actions().first());
        fileMenu->menu()->hide();
        QTRY_VERIFY(!fileMenu->menu()->isVisible());
        QCOMPARE(w->statusBar()->currentMessage(), waiting);

        QStringList seen;
        QStringList ended; // the move's own boxes
        QString asked;
        bool no = how == QLatin1String("quit");
        ModalWatch watch(
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box)
                    return false;
                const QString text = box->text() + QLatin1Char('\n') + box->informativeText();
                seen << text;
                if (box->windowTitle() == QLatin1String("Move Failed"))
                    ended << box->text();
                if (asked.isEmpty() && text.startsWith(question))
                    asked = text;
                // The quit is answered No once, then Yes.
                if (box->button(QMessageBox::No) && std::exchange(no, false))
                    box->button(QMessageBox::No)->click();
                else if (box->button(QMessageBox::Yes))
                    box->button(QMessageBox::Yes)->click();
                else
                    box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
                return true;
            },
            false, 30000);
        const auto closeIt = [&] {
            if (how == QLatin1String("tab")) {
                auto* tabs = qobject_cast<QTabWidget*>(w->findChild<QDockWidget*>(QStringLiteral("navDock"))->widget());
                w->onDeviceTabClose(tabs->indexOf(m->navTree()));
            } else if (how == QLatin1String("close")) {
                w->closeDevice(m);
            } else {
                w->close();
            }
        };
        closeIt();
        const QString named = QStringLiteral("Waiting for the device's answers; closing it stops them where they are, "
                                             "and what the device did of them is said:\nMoving %1 into %2")
                                  .arg(moved, into);
        QTRY_VERIFY2_WITH_TIMEOUT(!asked.isEmpty(), qPrintable(seen.join(QLatin1Char('|'))), 15000);
        QVERIFY2(asked.contains(named), qPrintable(asked));
        if (how == QLatin1String("quit")) {
            // No: the device and its move stay.
            QVERIFY(m && w->isVisible());
            QCOMPARE(w->statusBar()->currentMessage(), waiting);
            asked.clear();
            closeIt();
            QTRY_VERIFY2_WITH_TIMEOUT(!asked.isEmpty(), qPrintable(seen.join(QLatin1Char('|'))), 15000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m, 15000);
        // The move said how it ended, in a box on screen, once: a move
        // started on the sheet goes on when the sheet goes with the device.
        QTRY_VERIFY2_WITH_TIMEOUT(!ended.isEmpty(), qPrintable(seen.join(QLatin1Char('|'))), 15000);
        QCOMPARE(ended, QStringList{QStringLiteral("%1 was not moved: the connection to the device closed.\n"
                                                   "Nothing was changed on device %2.")
                                        .arg(moved, label)});
        watch.stop();
    }

    // A quit: Yes to saving the first of two devices, and while the second
    // is asked about, the first stops answering. The time-out's box comes
    // beside the open question, not over it, whatever its size: the small
    // error box, or the larger box that lists the first device's unsaved
    // pages; it says that the save answered Yes was not done.
    void timeOutUnderAQuestion_data()
    {
        QTest::addColumn<bool>("pages");
        QTest::newRow("time-out box") << false;
        QTest::newRow("box with the unsaved pages") << true;
    }
    void timeOutUnderAQuestion()
    {
        QFETCH(bool, pages);
        QString error;
        SimvexProgram first;
        SimvexProgram second;
        QTemporaryDir secondFolder;
        QVERIFY(!writeApplication().isEmpty());
        {
            QFile app(secondFolder.filePath(QStringLiteral("app.sax")));
            QVERIFY(app.open(QIODevice::WriteOnly) && app.write(testApplication()) > 0);
        }
        QVERIFY2(first.start(m_controller->path(), &error), qPrintable(error));
        QVERIFY2(second.start(secondFolder.path(), &error), qPrintable(error));
        writeEntry(first.port(), 2);
        QSettings().setValue(QStringLiteral("Projects/Recent/hosts/2/port"), QString::number(second.port()));
        std::unique_ptr<MainWindow> w = showWindow();
        QVERIFY(w);
        QPointer<DeviceMediator> m1 = openDevice(*w, QStringLiteral("sim"), 1);
        QVERIFY(m1);
        if (pages)
            QVERIFY(editNewPage(m1, graphicsDir(QStringLiteral("Recent/sim")).filePath(QStringLiteral("page1.gr"))));
        QPointer<DeviceMediator> m2 = openDevice(*w, QStringLiteral("sim2"), 2);
        QVERIFY(m2);
        m1->navModel()->onAppChanged();
        m2->navModel()->onAppChanged();
        QPointer<SedonaProxy> proxy1 = m1->getProxy();
        const QString device1 = QStringLiteral("Recent/sim (127.0.0.1:%1)").arg(first.port());
        const QString device2 = QStringLiteral("Recent/sim2 (127.0.0.1:%1)").arg(second.port());

        QRect question;
        QRect errorBox;
        QString errorText;
        QStringList seen;
        // A box is placed once it is shown: it is looked at on the next
        // turn after it appeared.
        QPointer<QWidget> shown;
        ModalWatch watch(
            [&](QWidget* modal) {
                if (qobject_cast<QProgressDialog*>(modal))
                    return false;
                auto* box = qobject_cast<QMessageBox*>(modal);
                const QString text = box ? box->text() : modal->windowTitle();
                auto* report = qobject_cast<MessageBox*>(modal);
                const bool pageList = text.startsWith(QStringLiteral("Device %1 closed:").arg(device1));
                if (report || pageList) {
                    if (std::exchange(shown, modal) != modal)
                        return false;
                    errorText = report ? report->message() : text;
                    errorBox = modal->frameGeometry();
                    if (report)
                        report->reject();
                    else
                        box->button(QMessageBox::Discard)->click();
                    return true;
                }
                if (text.startsWith(QStringLiteral("Save changes of device %1").arg(device2))) {
                    if (question.isNull()) {
                        // The first device stops; its next request finds it so.
                        question = modal->frameGeometry();
                        noticeSilenceSoon({m1});
                        first.pause();
                        proxy1->getCommander()->xVersion();
                        return false;
                    }
                    if (errorText.isEmpty())
                        return false;
                }
                seen << text;
                if (box && text.startsWith(QStringLiteral("Save changes of device %1").arg(device1)))
                    box->button(QMessageBox::Yes)->click();
                else if (box && box->button(QMessageBox::Cancel))
                    box->button(QMessageBox::Cancel)->click();
                else if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                return true;
            },
            false, 30000);
        w->close();
        QTRY_VERIFY2_WITH_TIMEOUT(!errorText.isEmpty(), qPrintable(seen.join(QLatin1Char('|'))), 20000);
        QVERIFY2(errorText.contains(QStringLiteral("Device %1: ").arg(device1))
                     || errorText.contains(QStringLiteral("These pages have unsaved edits:\npage1")),
                 qPrintable(errorText));
        QVERIFY2(errorText.contains(QStringLiteral("Not done: the save of the application on device %1, answered Yes "
                                                   "before quitting; it was not sent.")
                                        .arg(device1)),
                 qPrintable(errorText));
        QVERIFY2(!errorBox.intersects(question),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 over %5,%6 %7x%8")
                                .arg(errorBox.x()).arg(errorBox.y()).arg(errorBox.width()).arg(errorBox.height())
                                .arg(question.x()).arg(question.y()).arg(question.width()).arg(question.height())));
        watch.stop();
        first.stop();
        Answerer answers([](const QString&) { return QMessageBox::No; });
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 15000);
        for (DeviceMediator* m : w->deviceMediators())
            w->closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(w->deviceMediators().isEmpty(), 15000);
    }

    // A close answered Yes sends the save once the device is read to hold
    // no staged files; the device stops answering during that read, or
    // ends its sessions. What is said is that the save was not sent, not
    // that it may still be carried out.
    void closeSaveCutWhileStagingIsRead_data()
    {
        QTest::addColumn<bool>("ends");
        QTest::addColumn<QString>("why");
        QTest::newRow("stops answering") << false << "the device did not answer while the program read whether "
                                                     "files are staged on it, so the save was not sent.";
        QTest::newRow("ends its sessions") << true << "the connection closed while the program read whether files "
                                                     "are staged on it, so the save was not sent.";
    }
    void closeSaveCutWhileStagingIsRead()
    {
        QFETCH(bool, ends);
        QFETCH(QString, why);
        QString error;
        SimvexProgram sim;
        QVERIFY(!writeApplication().isEmpty());
        QVERIFY2(sim.start(m_controller->path(), &error), qPrintable(error));
        writeEntry(sim.port());
        std::unique_ptr<MainWindow> w = showWindow();
        QVERIFY(w);
        QPointer<DeviceMediator> m = openDevice(*w, QStringLiteral("sim"), 1);
        QVERIFY(m);
        QPointer<SedonaProxy> proxy = m->getProxy();
        QTRY_VERIFY_WITH_TIMEOUT(Staging::isSettled(proxy), 15000);
        m->navModel()->onAppChanged();
        noticeSilenceSoon({m});
        LogTrigger trigger(QStringLiteral("staging recovery: is"), [&sim, ends] {
            if (ends)
                sim.terminate();
            else
                sim.pause();
            return true;
        });
        QStringList said;
        ModalWatch watch(
            [&](QWidget* modal) {
                if (qobject_cast<QProgressDialog*>(modal))
                    return false;
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (box && box->text().startsWith(QStringLiteral("Save changes of device"))) {
                    box->button(QMessageBox::Yes)->click();
                    return true;
                }
                if (auto* report = qobject_cast<MessageBox*>(modal)) {
                    said << report->message();
                    report->reject();
                    return true;
                }
                said << (box ? box->text() : modal->windowTitle());
                if (box && box->button(QMessageBox::Discard))
                    box->button(QMessageBox::Discard)->click();
                else if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                return true;
            },
            false, 30000);
        w->closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(!m, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(said.join(QLatin1Char('\n')).contains(QStringLiteral("was not saved on device")),
                                  qPrintable(said.join(QLatin1Char('|'))), 10000);
        const QString text = said.join(QLatin1Char('\n'));
        QVERIFY2(text.contains(
                     QStringLiteral("The application was not saved on device Recent/sim (127.0.0.1:%1): ").arg(sim.port())
                     + why),
                 qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("was sent to the device")), qPrintable(text));
        watch.stop();
        sim.resume();
        sim.stop();
    }

    // Auto-save says in the status line that it is done, and that the
    // device saved its application once it confirmed the save: each for
    // seconds (the status bar counts milliseconds), long enough to read.
    void autoSaveIsSaidLongEnoughToRead()
    {
        QString error;
        SimvexProgram sim;
        QVERIFY(!writeApplication().isEmpty());
        QVERIFY2(sim.start(m_controller->path(), &error), qPrintable(error));
        writeEntry(sim.port());
        StatusRecordingWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPointer<DeviceMediator> m = openDevice(w, QStringLiteral("sim"), 1);
        QVERIFY(m);
        QTRY_VERIFY_WITH_TIMEOUT(Staging::isSettled(m->getProxy()), 15000);
        m->navModel()->onAppChanged();
        const auto seen = [&w] {
            QStringList lines;
            for (const auto& line : std::as_const(w.statusLines))
                lines << QStringLiteral("%1 (%2 ms)").arg(line.first).arg(line.second);
            return lines.join(QLatin1Char('|'));
        };
        const QString saved = QStringLiteral("Device sim is saved.");
        emit w.autoSaveRequested();
        QTRY_VERIFY2_WITH_TIMEOUT(w.statusLines.contains(qMakePair(saved, 5000)), qPrintable(seen()), 10000);
        QVERIFY2(w.statusLines.contains(qMakePair(QStringLiteral("Auto Save Done"), 5000)), qPrintable(seen()));
        Answerer answers([](const QString&) { return QMessageBox::No; });
        w.closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(!m, 15000);
    }

    // A save the user asked for (auto-save, File > Save) waits for the read
    // of what is staged on the device, and the device stops answering
    // during that read: the save is not sent. The device's workspace closes
    // with its session (its status line and boxes too): the time-out's box,
    // the one box about it, says that the save was not sent.
    void saveCutWhileStagingIsReadIsInTheTimeOutBox_data()
    {
        QTest::addColumn<QString>("save");
        QTest::newRow("auto-save") << "auto-save";
        QTest::newRow("File > Save") << "File > Save";
    }
    void saveCutWhileStagingIsReadIsInTheTimeOutBox()
    {
        QFETCH(QString, save);
        QString error;
        SimvexProgram sim;
        QVERIFY(!writeApplication().isEmpty());
        QVERIFY2(sim.start(m_controller->path(), &error), qPrintable(error));
        writeEntry(sim.port());
        std::unique_ptr<MainWindow> w = showWindow();
        QVERIFY(w);
        QPointer<DeviceMediator> m = openDevice(*w, QStringLiteral("sim"), 1);
        QVERIFY(m);
        QTRY_VERIFY_WITH_TIMEOUT(Staging::isSettled(m->getProxy()), 15000);
        m->navModel()->onAppChanged();
        noticeSilenceSoon({m});
        LogTrigger trigger(QStringLiteral("staging recovery: is"), [&sim] {
            sim.pause();
            return true;
        });
        QStringList said;
        ModalWatch watch(
            [&](QWidget* modal) {
                if (qobject_cast<QProgressDialog*>(modal))
                    return false;
                auto* box = qobject_cast<QMessageBox*>(modal);
                auto* report = qobject_cast<MessageBox*>(modal);
                said << (report ? report->message() : box ? box->text() : modal->windowTitle());
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                return true;
            },
            false, 30000);
        if (save == QLatin1String("auto-save"))
            emit w->autoSaveRequested();
        else
            m->saveApp();
        QTRY_VERIFY_WITH_TIMEOUT(!m, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(!said.isEmpty() && !QApplication::activeModalWidget(),
                                  qPrintable(said.join(QLatin1Char('|'))), 10000);
        const QString device = QStringLiteral("Recent/sim (127.0.0.1:%1)").arg(sim.port());
        QVERIFY2(said.size() == 1 && said.first().startsWith(QStringLiteral("Device time out!\nDevice %1: ").arg(device)),
                 qPrintable(said.join(QLatin1Char('|'))));
        QVERIFY2(said.first().contains(QStringLiteral("The application was not saved on device %1: the device did not "
                                                      "answer while the program read whether files are staged on it, "
                                                      "so the save was not sent.")
                                           .arg(device)),
                 qPrintable(said.first()));
        watch.stop();
        sim.resume();
        sim.stop();
    }

    // Three tabs on one Simvex, the first with a change its device has not
    // saved; Simvex is paused and the first tab's Backup is answered "Save,
    // Then Back Up". The three sessions time out one after the other: one
    // time-out box names the three, and says that the backup was not made
    // (nothing is written in the folder).
    void oneTimeOutBoxForTheTabsOfADevice()
    {
        QString error;
        SimvexProgram sim;
        QVERIFY(!writeApplication().isEmpty());
        QVERIFY2(sim.start(m_controller->path(), &error), qPrintable(error));
        writeEntry(sim.port(), 3);
        std::unique_ptr<MainWindow> w = showWindow();
        QVERIFY(w);
        QList<QPointer<DeviceMediator>> tabs;
        for (const QString& desc : {QStringLiteral("sim"), QStringLiteral("sim2"), QStringLiteral("sim3")}) {
            tabs << openDevice(*w, desc, int(tabs.size()) + 1);
            QVERIFY2(tabs.last(), qPrintable(desc));
        }
        DeviceMediator* admin = tabs.first();
        QPointer<SedonaProxy> proxy = admin->getProxy();
        QTRY_VERIFY_WITH_TIMEOUT(Staging::isSettled(proxy), 15000);
        IComponent* app = admin->deviceData()->appComponent();
        Slot* scan = app ? app->lookupSlot(QStringLiteral("scanPeriod")) : nullptr;
        QVERIFY(scan);
        proxy->onValueChanged(app->id(), quint8(scan->id()), QVariant(150));
        QTRY_VERIFY_WITH_TIMEOUT(admin->isAppModified(), 10000);
        admin->openKitManagementView();
        const QList<KitManagementContainer*> pages = w->findChildren<KitManagementContainer*>();
        QCOMPARE(pages.size(), 1);
        QPointer<KitManagementPanel> panel = pages.first()->panel();
        QSignalSpy ready(panel.data(), &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(60000));

        QTemporaryDir folder;
        KitManagementUi::setFileHook(
            [&folder](KitManagementUi::FileDialogKind, const QString&, const QString&, const QString&) {
                return folder.path();
            });
        // Kit Management's boxes: "Save, Then Back Up" to its question.
        QStringList kitBoxes;
        KitManagementUi::setMessageHook(
            [&](QMessageBox::Icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons) {
                kitBoxes << title + QLatin1Char('|') + text;
                return buttons.testFlag(QMessageBox::Save) ? QMessageBox::Save : QMessageBox::Ok;
            });
        const auto unhook = qScopeGuard([] {
            KitManagementUi::setFileHook({});
            KitManagementUi::setMessageHook({});
        });
        // The time-out box stays on screen until every tab has gone.
        QStringList timeOutBoxes;
        QStringList others;
        ModalWatch watch(
            [&](QWidget* modal) {
                if (qobject_cast<QProgressDialog*>(modal))
                    return false;
                if (auto* report = qobject_cast<MessageBox*>(modal)) {
                    if (!w->deviceMediators().isEmpty())
                        return false;
                    timeOutBoxes << report->message();
                    report->reject();
                    return true;
                }
                auto* box = qobject_cast<QMessageBox*>(modal);
                others << (box ? box->text() : modal->windowTitle());
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                return true;
            },
            false, 60000);
        noticeSilenceSoon({tabs.begin(), tabs.end()});
        sim.pause();
        panel->backupDevice();
        QTRY_VERIFY2_WITH_TIMEOUT(kitBoxes.size() == 1, qPrintable(kitBoxes.join(QLatin1Char('\n'))), 10000);
        // The other tabs' next requests find the device stopped.
        for (int i = 1; i < tabs.size(); ++i) {
            SoxCommander* commander = tabs.at(i) ? tabs.at(i)->getProxy()->getCommander() : nullptr;
            if (commander)
                commander->xVersion();
        }
        QTRY_VERIFY_WITH_TIMEOUT(w->deviceMediators().isEmpty(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(!timeOutBoxes.isEmpty() && !QApplication::activeModalWidget(),
                                  qPrintable(others.join(QLatin1Char('|'))), 15000);
        const QString said = timeOutBoxes.join(QStringLiteral("\n----\n"));
        QVERIFY2(timeOutBoxes.size() == 1, qPrintable(said));
        for (const QString& desc : {QStringLiteral("sim"), QStringLiteral("sim2"), QStringLiteral("sim3")})
            QVERIFY2(said.contains(QStringLiteral("\nDevice Recent/%1 (127.0.0.1:%2): ").arg(desc).arg(sim.port())),
                     qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Backup Not Made: sim (127.0.0.1:%1) did not save its changes (it "
                                              "stopped answering), so no backup was written; nothing was changed in %2.")
                                   .arg(sim.port())
                                   .arg(QDir::toNativeSeparators(folder.path()))),
                 qPrintable(said));
        // Said once: no box of its own besides.
        QVERIFY2(kitBoxes.size() == 1, qPrintable(kitBoxes.join(QLatin1Char('\n'))));
        QVERIFY2(others.isEmpty(), qPrintable(others.join(QLatin1Char('|'))));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
        watch.stop();
        sim.resume();
        sim.stop();
    }

    // A quit: Yes to saving two devices, each on a Simvex of its own; the
    // second stops answering while its save waits for the read of what is
    // staged on it, or for the answer to the save itself. Once the first
    // has closed, the status line says that the second's save waits, until
    // the quit is stopped.
    void quitShowsTheSaveThatWaits_data()
    {
        QTest::addColumn<QString>("waitsFor");
        QTest::newRow("the read of what is staged") << "staging";
        QTest::newRow("the answer to the save") << "save";
    }
    void quitShowsTheSaveThatWaits()
    {
        QFETCH(QString, waitsFor);
        QString error;
        SimvexProgram first;
        SimvexProgram second;
        QTemporaryDir secondFolder;
        QVERIFY(!writeApplication().isEmpty());
        {
            QFile app(secondFolder.filePath(QStringLiteral("app.sax")));
            QVERIFY(app.open(QIODevice::WriteOnly) && app.write(testApplication()) > 0);
        }
        QVERIFY2(first.start(m_controller->path(), &error), qPrintable(error));
        QVERIFY2(second.start(secondFolder.path(), &error), qPrintable(error));
        writeEntry(first.port(), 2);
        QSettings().setValue(QStringLiteral("Projects/Recent/hosts/2/port"), QString::number(second.port()));
        std::unique_ptr<MainWindow> w = showWindow();
        QVERIFY(w);
        QPointer<DeviceMediator> m1 = openDevice(*w, QStringLiteral("sim"), 1);
        QVERIFY(m1);
        QPointer<DeviceMediator> m2 = openDevice(*w, QStringLiteral("sim2"), 2);
        QVERIFY(m2);
        QTRY_VERIFY_WITH_TIMEOUT(Staging::isSettled(m1->getProxy()) && Staging::isSettled(m2->getProxy()), 15000);
        m1->navModel()->onAppChanged();
        m2->navModel()->onAppChanged();
        const QString device2 = QStringLiteral("Recent/sim2 (127.0.0.1:%1)").arg(second.port());
        const QString waiting = waitsFor == QLatin1String("staging")
            ? QStringLiteral("The save of the application on device %1 waits while the program reads whether files "
                             "are staged on it.")
                  .arg(device2)
            : QStringLiteral("The application is being saved on device %1: waiting for its answer ...").arg(device2);
        // The second stops as its save starts to wait.
        bool paused = false;
        connect(m2->getProxy(), &SedonaProxy::editNotice, this, [&](const QString& text) {
            if (!paused && text == waiting) {
                noticeSilenceSoon({m2});
                second.pause();
                paused = true;
            }
        });
        QStringList lines;
        connect(w->statusBar(), &QStatusBar::messageChanged, this, [&lines](const QString& text) { lines << text; });
        QStringList said;
        ModalWatch watch(
            [&](QWidget* modal) {
                if (qobject_cast<QProgressDialog*>(modal))
                    return false;
                auto* box = qobject_cast<QMessageBox*>(modal);
                auto* report = qobject_cast<MessageBox*>(modal);
                const QString text = report ? report->message() : box ? box->text() : modal->windowTitle();
                said << text;
                if (box && text.startsWith(QStringLiteral("Save changes of device")))
                    box->button(QMessageBox::Yes)->click();
                else if (box && box->button(QMessageBox::Discard))
                    box->button(QMessageBox::Discard)->click();
                else if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                return true;
            },
            false, 30000);
        w->close();
        QTRY_VERIFY2_WITH_TIMEOUT(paused && !m1, qPrintable(said.join(QLatin1Char('|'))), 15000);
        QVERIFY2(m2, qPrintable(said.join(QLatin1Char('|'))));
        QVERIFY2(w->statusBar()->currentMessage() == waiting, qPrintable(lines.join(QLatin1Char('|'))));
        // The device's time-out ends the wait: the quit was stopped, and said.
        QTRY_VERIFY2_WITH_TIMEOUT(said.join(QLatin1Char('\n')).contains(QStringLiteral("The quit was stopped")),
                                  qPrintable(said.join(QLatin1Char('|'))), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m2, 15000);
        QVERIFY(w->isVisible());
        watch.stop();
        second.resume();
        second.stop();
    }

    // A host entry whose data folder is gone opens with the program's own,
    // and says so first; a folder deleted while a device uses it is said to
    // be gone when Kit Management needs it.
    void dataFolderGone_data()
    {
        QTest::addColumn<bool>("beforeOpening");
        QTest::newRow("gone before the entry is opened") << true;
        QTest::newRow("gone while the device is open") << false;
    }
    void dataFolderGone()
    {
        QFETCH(bool, beforeOpening);
        QString error;
        SimvexProgram simvex;
        QVERIFY(!writeApplication().isEmpty());
        QVERIFY2(simvex.start(m_controller->path(), &error), qPrintable(error));
        writeEntry(simvex.port());
        QTemporaryDir place;
        const QString folder = QDir(place.path()).filePath(QStringLiteral("df-comb"));
        if (!beforeOpening)
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), ShippedData, folder}), 0);
        {
            QSettings s;
            s.setValue(QStringLiteral("Projects/Recent/hosts/1/dataDir"), folder);
        }
        std::unique_ptr<MainWindow> w = showWindow();
        QVERIFY(w);
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        const QString device = QStringLiteral("Recent/sim (127.0.0.1:%1)").arg(simvex.port());
        if (beforeOpening) {
            w->openDevice(QStringLiteral("Projects/Recent"), QStringLiteral("sim"));
            const QString said = QStringLiteral("The data folder %1 of Recent/sim no longer exists, so Recent/sim is "
                                                "opened with the data folder %2 instead.")
                                     .arg(QDir::toNativeSeparators(folder),
                                          QDir::toNativeSeparators(appSedonaDir().absolutePath()));
            QTRY_VERIFY2_WITH_TIMEOUT(answers.texts().contains(said), qPrintable(answers.texts().join(QLatin1Char('|'))),
                                      10000);
            // Said before the device was asked for anything: the first box.
            QCOMPARE(answers.texts().first(), said);
            QCOMPARE(w->deviceMediators().size(), 1);
            QCOMPARE(w->deviceMediators().first()->info().dataDir, appSedonaDir().absolutePath());
        } else {
            DeviceMediator* m = openDevice(*w, QStringLiteral("sim"), 1);
            QVERIFY(m);
            QVERIFY(answers.texts().isEmpty());
            QVERIFY(QDir(folder).removeRecursively());
            m->openKitManagementView();
            QTRY_VERIFY_WITH_TIMEOUT(!answers.texts().isEmpty(), 10000);
            QCOMPARE(answers.texts(), QStringList{QStringLiteral("The data folder %1 that %2 was opened with no longer "
                                                                 "exists, so its kits cannot be managed.")
                                                      .arg(QDir::toNativeSeparators(folder), device)});
            QVERIFY(w->findChildren<KitManagementContainer*>().isEmpty());
        }
        for (DeviceMediator* m : w->deviceMediators())
            w->closeDevice(m);
        QTRY_VERIFY_WITH_TIMEOUT(w->deviceMediators().isEmpty(), 15000);
    }

    // A user without the right to save the application (the simulator's
    // viewer) with an edited page in front: the save of the application is
    // not sent; the timer says nothing, Save and Save All say both parts
    // (the page saved, the application not).
    void savingAsViewer_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("auto-save") << "auto";
        QTest::newRow("File > Save") << "save";
        QTest::newRow("File > Save All") << "saveAll";
    }
    void savingAsViewer()
    {
        QFETCH(QString, command);
        SimvexProgram simvex;
        std::unique_ptr<MainWindow> window;
        QPointer<DeviceMediator> m;
        QVERIFY(openOnSimvex(simvex, QStringLiteral("viewer"), &window, &m));
        MainWindow* w = window.get();
        QVERIFY(!m->maySaveApplication());
        const QString pagePath = graphicsDir(QStringLiteral("Recent/sim")).filePath(QStringLiteral("page1.gr"));
        QPointer<GraphicView> page = editNewPage(m, pagePath);
        QVERIFY(page);
        const QByteArray pageBefore = readAll(pagePath);
        SedonaProxy* proxy = m->getProxy();
        const quint64 edits = proxy->lastEditKey();
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        if (command == QLatin1String("auto"))
            emit w->autoSaveRequested();
        else if (command == QLatin1String("save"))
            w->saveSedonaApp();
        else
            w->saveAll();
        QTRY_VERIFY_WITH_TIMEOUT(page && !page->isModified(), 15000);
        QVERIFY(readAll(pagePath) != pageBefore);
        QCOMPARE(proxy->lastEditKey(), edits);
        const QString device = QStringLiteral("127.0.0.1:%1").arg(simvex.port());
        const QString both = QStringLiteral("Saved on this computer: page1.\nThe application was not saved on device "
                                            "Recent/sim (%1): user viewer has no right to save it.")
                                 .arg(device);
        if (command == QLatin1String("auto")) {
            // Nothing is said: the user asked for nothing (no request was
            // sent, and a box of the timer's own would have been answered
            // before the page was written).
            QVERIFY2(answers.texts().isEmpty(), qPrintable(answers.texts().join(QLatin1Char('|'))));
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(answers.texts().contains(both), qPrintable(answers.texts().join(QLatin1Char('|'))),
                                      15000);
            QCOMPARE(answers.texts().size(), 1);
        }
        w->closeDevice(m);
    }

    // The simulated controller in this process, which reports every request
    // it gets: a move's question comes before anything changes, and another
    // session's delete is told and never acted on.
    // What is typed in the property panel reaches the device as typed, or is
    // refused in one sentence that says what the entry takes; nothing is
    // sent then and the device keeps its value.
    void typedInThePanel_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("says"); // part of the refusal; empty: taken
        const QString rule = QStringLiteral("is not taken: a component name starts with a letter, holds only letters, "
                                            "digits and _ and has at most 7 characters on this device.");
        // The device takes names of 7 characters.
        QTest::newRow("name too long") << 12 << "Name" << "longname9" << "Name \"longname9\" " + rule;
        QTest::newRow("name of the longest length") << 12 << "Name" << "longnam" << "";
        QTest::newRow("name with other characters") << 12 << "Name" << "a-b c!" << "Name \"a-b c!\" " + rule;
        QTest::newRow("name of a sibling") << 12 << "Name" << "adder"
                                           << "Name \"adder\" is not taken: /play has another component of that name.";
        QTest::newRow("name that fits") << 12 << "Name" << "sp42" << "";
        QTest::newRow("value below the minimum") << 14 << "ticksPerSec" << "-5"
                                                 << "ticksPerSec \"-5\" is not taken: ticksPerSec takes a number of "
                                                    "at least 0.1";
        QTest::newRow("letters after a number") << 12 << "in" << "12abc" << "in \"12abc\" is not taken: in takes a number";
        QTest::newRow("number") << 12 << "in" << "12.5" << "";
        // The application's name, a 16-byte string with its ending 0: a
        // text that does not fit is refused naming the length, quoted cut
        // short; no length widens the panel's dock or the window.
        const QString longest = QStringLiteral(" is not taken: deviceName takes at most 15 characters.");
        QTest::newRow("device name of 15 characters") << 0 << "deviceName" << QString(15, QLatin1Char('N')) << "";
        QTest::newRow("device name of 16 characters")
            << 0 << "deviceName" << QString(16, QLatin1Char('N')) << "deviceName \"" + QString(16, QLatin1Char('N')) + "\"" + longest;
        for (const int length : {40, 200})
            QTest::addRow("device name of %d characters", length)
                << 0 << "deviceName" << QString(length, QLatin1Char('N'))
                << "deviceName \"" + QString(20, QLatin1Char('N')) + QChar(0x2026) + "\"" + longest;
    }
    void typedInThePanel()
    {
        QFETCH(int, id);
        QFETCH(QString, row);
        QFETCH(QString, typed);
        QFETCH(QString, says);
        const QString sax = writeApplication();
        QVERIFY(!sax.isEmpty());
        SoxServer server{QDir(m_controller->path()), QDir(ShippedData)};
        QString error;
        QVERIFY2(server.loadApp(sax, &error), qPrintable(error));
        QVERIFY(server.listen(0) && server.port() != 1876);
        QStringList changes;
        QStringList requests;
        quint16 first = 0;
        QObject listening;
        connect(&server, &SoxServer::requestReceived, &listening, [&](quint16 session, const QByteArray& payload) {
            if (session != first || payload.isEmpty())
                return;
            requests << QString(QLatin1Char(payload.at(0)));
            if (QByteArray("adlnw").contains(payload.at(0)))
                changes << QString(QLatin1Char(payload.at(0)));
        });
        writeEntry(server.port());
        auto window = showWindow();
        QVERIFY(window);
        QPointer<DeviceMediator> m = openDevice(*window, QStringLiteral("sim"), 1);
        QVERIFY(m);
        first = server.dasp()->openSessionIds().value(0);
        // The application is shown in the panel by its own sheet with
        // nothing selected; a block, selected on its folder's sheet.
        emit m->navTree()->componentActivated(id == 0 ? 0 : 10);
        QTRY_VERIFY_WITH_TIMEOUT(m->currentWireSheetScene() && m->currentWireSheetScene()->isLoaded()
                                     && (id == 0 || m->currentWireSheetScene()->componentItem(quint16(id))),
                                 10000);
        if (id != 0)
            m->onTreeItemSelected({id}, {});
        TreePropertyBrowser* browser = m->browser();
        auto* dock = window->findChild<QDockWidget*>(QStringLiteral("propertiesDock"));
        QVERIFY(dock);
        const int windowWidth = window->width();
        const int dockWidth = dock->width();
        BrowserItem* item = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((item = findRow(browser->topLevelItems(), row)), 10000);
        const SimComponent* onDevice = server.app()->component(quint16(id));
        const QString nameBefore = onDevice->name;
        const QString valueBefore = row == QLatin1String("Name") ? QString() : onDevice->value(row)->toString();
        window->activateWindow();
        browser->editItem(item);
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = browser->treeWidget()->viewport()->findChild<QLineEdit*>()));
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        QCOMPARE(editor->text(), typed);
        QTest::keyClick(editor, Qt::Key_Return);
        if (says.isEmpty()) {
            if (row == QLatin1String("Name"))
                QTRY_COMPARE_WITH_TIMEOUT(server.app()->component(quint16(id))->name, typed, 10000);
            else if (row == QLatin1String("deviceName"))
                QTRY_COMPARE_WITH_TIMEOUT(server.app()->component(quint16(id))->value(row)->toString(), typed, 10000);
            else
                QTRY_COMPARE_WITH_TIMEOUT(server.app()->component(quint16(id))->value(row)->toString().toDouble(),
                                          typed.toDouble(), 10000);
            QVERIFY(browser->refusalText().isEmpty());
            QCOMPARE(window->width(), windowWidth);
            QCOMPARE(dock->width(), dockWidth);
            return;
        }
        QTRY_VERIFY2(browser->refusalText().contains(says), qPrintable(browser->refusalText()));
        // Laid out with the sentence: nothing grew.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        QCOMPARE(window->width(), windowWidth);
        QCOMPARE(dock->width(), dockWidth);
        // Nothing went to the device before a read asked later.
        requests.clear();
        m->deviceData()->loadComponent(quint16(id), Config, true);
        QTRY_VERIFY_WITH_TIMEOUT(requests.contains(QStringLiteral("c")), 10000);
        QVERIFY2(changes.isEmpty(), qPrintable(changes.join(QLatin1Char(','))));
        QCOMPARE(server.app()->component(quint16(id))->name, nameBefore);
        if (!valueBefore.isNull())
            QCOMPARE(server.app()->component(quint16(id))->value(row)->toString(), valueBefore);
        // An editor kept open on the refused text: Escape drops the edit
        // and the sentence with it (two of the rows; the others show the
        // sentence going with its entry below).
        const QByteArray tag(QTest::currentDataTag());
        if ((tag == "value below the minimum" || tag == "name with other characters") && editor && editor->isVisible()) {
            QTest::keyClick(editor, Qt::Key_Escape);
            QVERIFY2(browser->refusalText().isEmpty(), qPrintable(browser->refusalText()));
            return;
        }
        // Another component selected: the sentence goes with the entry.
        WireSheet::WireSheetScene* scene = m->currentWireSheetScene();
        const QList<quint16> shown = scene->componentIds(false);
        const auto other = std::find_if(shown.begin(), shown.end(), [id](quint16 c) { return c != id; });
        QVERIFY(other != shown.end());
        m->onTreeItemSelected({*other}, {});
        QTRY_VERIFY_WITH_TIMEOUT(!findRow(browser->topLevelItems(), row) || row == QLatin1String("Name"), 10000);
        QTRY_VERIFY2(browser->refusalText().isEmpty(), qPrintable(browser->refusalText()));
    }

    void questionsAndOtherSessions_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("move with an outside link, Abort") << "moveAbort";
        QTest::newRow("move with an outside link, device closes while asked") << "moveGone";
        QTest::newRow("move with an outside link, OK") << "moveOk";
        QTest::newRow("other session deletes the selected block") << "deleted";
        QTest::newRow("Make Link from a block that was deleted") << "staleLink";
        QTest::newRow("other session deletes the block whose value is typed") << "typedValue";
        QTest::newRow("other session deletes the block whose name is typed") << "typedName";
        QTest::newRow("other session deletes the block of an open menu") << "menu";
    }
    void questionsAndOtherSessions()
    {
        QFETCH(QString, operation);
        const QString sax = writeApplication();
        QVERIFY(!sax.isEmpty());
        SoxServer server{QDir(m_controller->path()), QDir(ShippedData)};
        QString error;
        QVERIFY2(server.loadApp(sax, &error), qPrintable(error));
        QVERIFY(server.listen(0) && server.port() != 1876);
        // What the first session asked the controller to change, in order.
        QStringList changes;
        quint16 first = 0;
        connect(&server, &SoxServer::requestReceived, this, [&](quint16 session, const QByteArray& payload) {
            if (session == first && !payload.isEmpty() && QByteArray("adlnw").contains(payload.at(0)))
                changes << QString(QLatin1Char(payload.at(0))) + QString::fromLatin1(payload.mid(1).toHex());
        });
        writeEntry(server.port(), 2);
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        auto window = showWindow();
        MainWindow* w = window.get();
        QVERIFY(w);
        QPointer<DeviceMediator> m = openDevice(*w, QStringLiteral("sim"), 1);
        QVERIFY2(m, qPrintable(answers.texts().join(QLatin1Char('|'))));
        first = server.dasp()->openSessionIds().value(0);
        ISedonaData* data = m->deviceData();
        const QString device = QStringLiteral("127.0.0.1:%1").arg(server.port());

        if (operation.startsWith(QLatin1String("move"))) {
            // idle is linked from gate, outside rampA: the move asks which
            // outside links to make again.
            // The question runs its own event loop: it is answered from
            // the answerer, once.
            bool asked = false;
            bool workspaceClosed = false;
            QStringList changedWhileAsked;
            answers.m_onDialog = [&](QDialog* dialog) {
                if (QByteArray(dialog->metaObject()->className()) != "ExternalLinkSelectionDialog") {
                    dialog->reject();
                    return;
                }
                if (!asked) {
                    asked = true;
                    // Nothing changed on the device while the question is open.
                    changedWhileAsked = changes;
                    if (operation == QLatin1String("moveGone")) {
                        // The device closes while the question stays open;
                        // it is answered on a later turn, once the
                        // workspace went.
                        QTimer::singleShot(0, &server, [&server] { server.dasp()->close(); });
                        return;
                    }
                }
                if (operation == QLatin1String("moveGone")) {
                    if (w->deviceMediators().contains(m.data()))
                        return;
                    workspaceClosed = true;
                }
                if (operation == QLatin1String("moveAbort"))
                    dialog->reject();
                else
                    dialog->accept();
            };
            // The user works on the sheet.
            emit m->navTree()->componentActivated(10);
            QTRY_VERIFY_WITH_TIMEOUT(m->currentWireSheetScene(), 10000);
            QWidget* sheet = m->currentView()->widget();
            w->activateWindow();
            sheet->setFocus();
            QTRY_VERIFY2_WITH_TIMEOUT(keysGoTo(sheet), qPrintable(whereKeysGo()), 60000);
            QVERIFY(dropComponentOn(m->navModel(), 18, data->component(11)));
            QTRY_VERIFY_WITH_TIMEOUT(asked && !QApplication::activeModalWidget(), 10000);
            // The keys go to the sheet again once the question closed
            // (Ctrl+Z undoes at once).
            if (operation != QLatin1String("moveGone")) {
                QTRY_VERIFY2_WITH_TIMEOUT(keysGoTo(sheet), qPrintable(whereKeysGo()), 60000);
            }
            QVERIFY2(changedWhileAsked.isEmpty(), qPrintable(changedWhileAsked.join(QLatin1Char(','))));
            if (operation == QLatin1String("moveGone"))
                QVERIFY(workspaceClosed);
            if (operation == QLatin1String("moveOk")) {
                // Made again only after the answer; the original is deleted
                // once the copy exists.
                QTRY_VERIFY_WITH_TIMEOUT(data->componentByPath(QStringLiteral("/play/rampA/idle")), 10000);
                QTRY_VERIFY_WITH_TIMEOUT(!data->componentByPath(QStringLiteral("/play/idle")), 10000);
                const int add = int(std::find_if(changes.begin(), changes.end(),
                                                 [](const QString& c) { return c.startsWith(QLatin1Char('a')); })
                                    - changes.begin());
                const int del = int(std::find_if(changes.begin(), changes.end(),
                                                 [](const QString& c) { return c.startsWith(QLatin1Char('d')); })
                                    - changes.begin());
                QVERIFY2(add == 0 && del < changes.size() && add < del, qPrintable(changes.join(QLatin1Char(','))));
            } else {
                // Nothing was asked of the device, after the answer either.
                QVERIFY2(changes.isEmpty(), qPrintable(changes.join(QLatin1Char(','))));
                if (operation == QLatin1String("moveAbort"))
                    QVERIFY(data->componentByPath(QStringLiteral("/play/idle")));
            }
            return;
        }

        // A second session, as another engineer.
        QVERIFY2(openDevice(*w, QStringLiteral("sim2"), 2), qPrintable(answers.texts().join(QLatin1Char('|'))));
        DeviceMediator* other = nullptr;
        for (DeviceMediator* candidate : w->deviceMediators()) {
            if (candidate != m)
                other = candidate;
        }
        QVERIFY(other && other->getProxy());
        auto* navDock = w->findChild<QDockWidget*>(QStringLiteral("navDock"));
        auto* tabs = navDock ? qobject_cast<QTabWidget*>(navDock->widget()) : nullptr;
        QVERIFY(tabs);
        tabs->setCurrentWidget(m->navTree());
        QTRY_COMPARE(w->currentMediator(), m.data());
        emit m->navTree()->componentActivated(10);
        QTRY_VERIFY_WITH_TIMEOUT(m->currentWireSheetScene() && m->currentWireSheetScene()->componentItem(12), 10000);
        m->onTreeItemSelected({12}, {});
        QTRY_VERIFY(m->currentWireSheetScene()->componentIds(true).contains(12));
        QAction* makeLink = nullptr;
        for (QAction* a : w->wireSheetActions()) {
            if (a->text() == QLatin1String("&Make Link ..."))
                makeLink = a;
        }
        QVERIFY(makeLink);
        if (operation == QLatin1String("staleLink"))
            makeLink->setData(QStringLiteral("/play/setpt")); // as the sheet's menu on it did
        const QString typedRow = operation == QLatin1String("typedValue") ? QStringLiteral("in") : QStringLiteral("Name");
        if (operation.startsWith(QLatin1String("typed"))) {
            // The property panel's editor is open with a text not sent yet.
            TreePropertyBrowser* browser = m->browser();
            BrowserItem* row = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((row = findRow(browser->topLevelItems(), typedRow)), 10000);
            browser->editItem(row);
            QLineEdit* editor = nullptr;
            QTRY_VERIFY((editor = browser->treeWidget()->viewport()->findChild<QLineEdit*>()));
            editor->selectAll();
            QTest::keyClicks(editor, typedRow == QLatin1String("in") ? QStringLiteral("42") : QStringLiteral("sp42"));
        }
        // A menu with the edit actions is open on the selected block.
        QMenu menu;
        menu.addActions(w->editActions(true));
        if (operation == QLatin1String("menu")) {
            QTRY_VERIFY(w->editActions(true).first()->isEnabled());
            // The second session's open leaves no window active, and a
            // window activated after the popup closes it: the user works in
            // the main window, which is active before the popup comes.
            const auto windows = [] {
                QStringList shown;
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (t->isVisible())
                        shown << QString::fromLatin1(t->metaObject()->className()) + QLatin1Char(':') + t->objectName()
                                + QLatin1Char(':') + t->windowTitle();
                QWidget* active = QApplication::activeWindow();
                return QStringLiteral("active: %1; shown: %2")
                    .arg(active ? QString::fromLatin1(active->metaObject()->className()) : QStringLiteral("none"),
                         shown.join(QStringLiteral(", ")));
            };
            w->activateWindow();
            QVERIFY2(QTest::qWaitForWindowActive(w, 30000), qPrintable(windows()));
            menu.popup(w->mapToGlobal(QPoint(300, 300)));
            QTRY_COMPARE(QApplication::activePopupWidget(), &menu);
        }
        if (operation == QLatin1String("menu"))
            QCOMPARE(QApplication::activePopupWidget(), &menu);
        other->getProxy()->onDeleteComponent({12});
        QTRY_VERIFY_WITH_TIMEOUT(!data->component(12), 10000);
        if (operation == QLatin1String("deleted")) {
            QTRY_VERIFY2(w->statusBar()->currentMessage().contains(QStringLiteral("/play/setpt was deleted")),
                         qPrintable(w->statusBar()->currentMessage()));
            QVERIFY(w->statusBar()->currentMessage().contains(device));
        } else if (operation == QLatin1String("menu")) {
            QTRY_VERIFY2(w->statusBar()->currentMessage().contains(QStringLiteral("/play/setpt was deleted"))
                             && w->statusBar()->currentMessage().contains(
                                 QStringLiteral("Copy, Cut, Delete of the open menu no longer apply.")),
                         qPrintable(w->statusBar()->currentMessage()));
        } else if (operation.startsWith(QLatin1String("typed"))) {
            // The typed text is named as not sent, with the component.
            QTRY_VERIFY2(w->statusBar()->currentMessage().contains(QStringLiteral("/play/setpt was deleted"))
                             && w->statusBar()->currentMessage().contains(
                                 QStringLiteral("The value %1 typed for %2 was not sent.")
                                     .arg(typedRow == QLatin1String("in") ? QStringLiteral("42") : QStringLiteral("sp42"),
                                          typedRow)),
                         qPrintable(w->statusBar()->currentMessage() + changes.join(QLatin1Char(','))));
        } else {
            makeLink->trigger();
            QVERIFY2(w->statusBar()->currentMessage().contains(QStringLiteral("/play/setpt is no longer on device")),
                     qPrintable(w->statusBar()->currentMessage()));
            QVERIFY(!answers.saw(QStringLiteral("MakeLinkDialog")));
        }
        QVERIFY2(changes.isEmpty(), qPrintable(changes.join(QLatin1Char(','))));
    }

    void commandBoxClosed_data()
    {
        QTest::addColumn<bool>("closeRequest");
        QTest::newRow("close request") << true;
        QTest::newRow("Escape") << false;
    }

    // A move the stopped device does not answer brings the command box
    // ("Please wait ..."); its close button or Escape puts the box away, as
    // its Cancel does, and nothing more: the box is not deleted under its
    // own event, and the move is answered once the device goes on.
    void commandBoxClosed()
    {
        QFETCH(bool, closeRequest);
        QVERIFY(!writeApplication().isEmpty());
        SimvexProgram simvex;
        QString error;
        QVERIFY2(simvex.start(m_controller->path(), &error), qPrintable(error));
        writeEntry(simvex.port());
        // Long enough for the box to be closed before the time-out.
        QSettings().setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 5000);
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        auto window = showWindow();
        QVERIFY(window);
        DeviceMediator* m = openDevice(*window, QStringLiteral("sim"), 1);
        QVERIFY2(m, qPrintable(answers.texts().join(QLatin1Char('|'))));
        ISedonaData* data = m->deviceData();
        QVERIFY(readComponent(data, QStringLiteral("/play/setpt")));
        QSignalSpy allDone(m->getProxy(), &SedonaProxy::allCommandDone);
        simvex.pause();
        // A block moved on the sheet.
        m->getProxy()->onMoveComponent({{quint16(13), QPoint(30, 4)}});
        QPointer<QProgressDialog> box;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (auto* dialog : window->findChildren<QProgressDialog*>()) {
                    if (dialog->isVisible() && dialog->labelText() == QStringLiteral("Please wait ..."))
                        box = dialog;
                }
                return !box.isNull();
            }(),
            5000);
        QVERIFY(allDone.isEmpty());
        if (closeRequest) {
            sendCloseRequest(box);
        } else {
            QTest::keyClick(box.data(), Qt::Key_Escape);
        }
        QVERIFY(box && !box->isVisible());
        simvex.resume();
        QTRY_VERIFY_WITH_TIMEOUT(!allDone.isEmpty(), 10000);
        QVERIFY2(!answers.saw(QStringLiteral("no answer came")), qPrintable(answers.texts().join(QLatin1Char('|'))));
        QCOMPARE(window->deviceMediators().size(), 1);
    }

    void connectingIsCancelled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("close request") << "close request";
        QTest::newRow("Escape") << "Escape";
    }

    // A host entry where nothing listens: the connecting box offers Cancel
    // from the start; Cancel, the box's close button or Escape gives the
    // device up, and nothing more is said of it (its session is gone before
    // any time-out).
    void connectingIsCancelled()
    {
        QFETCH(QString, how);
        quint16 port = 0;
        {
            QUdpSocket probe;
            QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
            port = probe.localPort();
        }
        QVERIFY(port != 1876);
        writeEntry(port);
        std::unique_ptr<MainWindow> w = showWindow();
        QVERIFY(w);
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        w->openDevice("Projects/Recent", "sim");
        QCOMPARE(w->deviceMediators().size(), 1);
        QPointer<SedonaProxy> proxy = w->deviceMediators().first()->getProxy();
        QVERIFY(proxy);
        QPushButton* cancel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                auto* box = w->findChild<QProgressDialog*>();
                cancel = box && box->isVisible() && box->labelText().startsWith(QStringLiteral("Connecting to sedona app sim"))
                    ? box->findChild<QPushButton*>()
                    : nullptr;
                return cancel && cancel->isVisible() && cancel->text() == QStringLiteral("Cancel");
            }(),
            5000);
        auto* box = w->findChild<QProgressDialog*>();
        if (how == QLatin1String("Cancel")) {
            cancel->click();
        } else if (how == QLatin1String("close request")) {
            sendCloseRequest(box);
        } else {
            QTest::keyClick(box, Qt::Key_Escape);
        }
        QTRY_VERIFY_WITH_TIMEOUT(w->deviceMediators().isEmpty() && !proxy, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->findChild<QProgressDialog*>(), 5000);
        QVERIFY2(answers.texts().isEmpty(), qPrintable(answers.texts().join(QLatin1Char('|'))));
    }
};

QTEST_MAIN(TestDeviceGoes)
#include "tst_device_goes.moc"
