// Installing built kits: the choice of a device per kit file, and the
// unattended installation through the kit management panel against the
// simulated controller with a stand-in compiler.

#include "../kitmanagement/kit_test_support.h"
#include "kitdev_test_support.h"

#include "credential_store.h"
#include "device_mediator.h"
#include "kitdev_main_window.h"
#include "kitdev_mediator.h"
#include "main_window.h"
#include "project_panel.h"
#include "settings.h"
#include "kit_install_dialogs.h"
#include "kit_management_panel.h"
#include "kit_management_tree_model.h"
#include "workspace_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QUndoGroup>
#include <QtTest>

using namespace KitTest;

namespace {
// The least a device workspace needs of a host window.
class HostWindow : public QMainWindow, public IWorkspaceWindow
{
    Q_OBJECT
public:
    // The undo group is a child of the window and is deleted with it. The three undo methods pass
    // their stack on to this group; the other overrides do nothing or return an empty list, apart
    // from hostWindow(), which returns the window itself.
    HostWindow()
        : group(new QUndoGroup(this))
    {
    }
    QMainWindow* hostWindow() override { return this; }
    void addUndoStack(QUndoStack* stack) override { group->addStack(stack); }
    void setActiveUndoStack(QUndoStack* stack) override { group->setActiveStack(stack); }
    void removeUndoStack(QUndoStack* stack) override { group->removeStack(stack); }
    void showDockWindows() override {}
    void updateActions() override {}
    void showStatusMsg(const QString&, int) override {}
    void requestReconnect(DeviceMediator*, const DeviceInfo*, int) override {}
    QList<QAction*> editActions(bool) override { return {}; }
    QList<QAction*> graphicWidgetActions() override { return {}; }

signals:
    void autoSaveRequested();

private:
    QUndoGroup* group;
};
} // namespace

// Tests the choice of devices in the configuration dialog, then the installation itself, once
// through AutoKitInstallDialog alone and once from the program's windows. init() gives each test a
// new data folder and new helpers, and tests that need a controller add it with startController().
// What happened is read from two places: the requests recorded by the controller, and
// kits.xml.seen, the copy of the kit list that the compiler script leaves in the data folder.
class TestKitInstall : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    // A copy of the sample data folder for one test, since the tests add kit files and a compiler
    // script to it.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<UiAnswers> m_ui;
    // Null until startController() is called; configDialogTargets() does without it.
    std::unique_ptr<Controller> m_controller;
    std::unique_ptr<ErrorDialogCloser> m_errorCloser;

    QString dataFolder() const { return m_data->path(); }
    QString dataPath(const QString& name) const { return QDir(dataFolder()).filePath(name); }

    // The controller with its saved application and kits, and a data folder
    // whose compiler converts the application and builds the kits image,
    // keeping the kit list it was given.
    bool startController()
    {
        m_controller = std::make_unique<Controller>();
        // The three files are written before start(), so that the controller has its application,
        // kits image and configuration in place when it comes up.
        writeBytes(m_controller->filePath(QStringLiteral("app.sab")), "sab image");
        writeBytes(m_controller->filePath(QStringLiteral("kits.scode")), scodeImage(100));
        writeBytes(m_controller->filePath(QStringLiteral("ondrix.config")), "BixSize: 2\n");
        if (!m_controller->start({}, dataFolder()))
            return false;
        // This has to follow start(), because the checksums are taken from the kits that the
        // running controller reports.
        writeBytes(dataPath(QStringLiteral("app.sax.fixture")),
                   sampleSaxWithChecksums(m_controller->proxy->getData()->kits()));
        const QString program = KitManagementFlow::compilerPath(QDir(dataPath(QStringLiteral("bin"))));
        // The script chooses its work by the first argument. An app.sab gives an app.sax beside
        // it, since ${1%.sab} strips the ending; kits.xml is copied to kits.xml.seen before the
        // image is written; a project's kit.xml yields the built kit and a WriteKit line. The
        // first arg() call fills %1 to %3 and the second %4 and %5. The percent sign in ${1%.sab}
        // is left alone because no digit follows it.
        const QString body = QStringLiteral("#!/bin/sh\ncase \"$1\" in\n"
                                            "-ver) ;;\n"
                                            "*.sab) cp '%1' \"${1%.sab}.sax\";;\n"
                                            "*kits.xml) cp \"$1\" '%2'; %3;;\n"
                                            "*/kit.xml) cp '%4' '%5'; echo '  WriteKit [%5]';;\n"
                                            "*app.sax) printf sab > \"$(dirname \"$1\")/app.sab\";;\n"
                                            "esac\n")
                                 .arg(dataPath(QStringLiteral("app.sax.fixture")), dataPath(QStringLiteral("kits.xml.seen")),
                                      writeScodeShell(100))
                                 .arg(dataPath(QStringLiteral("kits/func/func-e67e1b43-1.2.0.kit")), builtKit());
        writeBytes(program, body.toUtf8());
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Starting up causes requests of its own. They are dropped so that describe() tells what
        // the test itself set off.
        m_controller->requests.clear();
        return true;
    }
    ISedonaData* deviceData() const { return m_controller->proxy->getData(); }
    // The kit file the stand-in compiler writes for a kit project.
    QString builtKit() const { return dataPath(QStringLiteral("kits/func/func-e67e1b43-1.2.1.kit")); }

private slots:
    // The product's own time-outs: a loaded machine answers slowly, not never.
    void initTestCase() { KitManagementPanel::setReplyTimeout(30000); }
    void init()
    {
        m_app = std::make_unique<TestAppDir>();
        m_data = std::make_unique<QTemporaryDir>();
        // The copy comes first because startController() later puts the compiler script and the
        // fixture into this folder.
        QVERIFY(copySampleDataFolder(dataFolder()));
        m_ui = std::make_unique<UiAnswers>();
        m_errorCloser = std::make_unique<ErrorDialogCloser>();
        // The answer is fixed to yes, so the tests do not depend on Java being installed; the
        // compiler is a shell script here.
        BundleDataFolderWorker::setJavaLookupForTesting([] { return true; });
    }
    void cleanup()
    {
        // The controller goes before the data folder that it was started with, and the application
        // folder goes last.
        m_controller.reset();
        m_errorCloser.reset();
        m_ui.reset();
        m_data.reset();
        m_app.reset();
        BundleDataFolderWorker::setJavaLookupForTesting({});
        // Objects given to deleteLater() would otherwise live on into the next test, until an
        // event loop gets to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // One row per kit file, checked, with the devices offered for it; OK
    // gives the device of every checked row with a device.
    void configDialogTargets_data()
    {
        // How many devices are offered for the kit file of each row. The next columns list the
        // rows to uncheck and say whether OK or Cancel is pressed.
        QTest::addColumn<QList<int>>("deviceCounts");
        QTest::addColumn<QList<int>>("unchecked");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QList<int>>("targets"); // index of the device per row, -1: none
        QTest::newRow("two kits, one device each") << QList<int>{1, 1} << QList<int>{} << true << QList<int>{0, 0};
        QTest::newRow("second unchecked") << QList<int>{1, 1} << QList<int>{1} << true << QList<int>{0, -1};
        // Row 0 is offered no device and so gets no target although it stays checked. Row 1 is
        // offered two and takes the first, index 0.
        QTest::newRow("kit without device") << QList<int>{0, 2} << QList<int>{} << true << QList<int>{-1, 0};
        // Both rows are checked and have a device, yet after Cancel neither may give a target.
        QTest::newRow("cancelled") << QList<int>{1, 1} << QList<int>{} << false << QList<int>{-1, -1};
    }
    void configDialogTargets()
    {
        QFETCH(QList<int>, deviceCounts);
        QFETCH(QList<int>, unchecked);
        QFETCH(bool, confirm);
        QFETCH(QList<int>, targets);
        HostWindow host;
        DeviceMediator first(&host);
        DeviceMediator second(&host);
        const QList<DeviceMediator*> devices{&first, &second};
        KitInstallConfigDialog dialog;
        QStringList files;
        for (int row = 0; row < deviceCounts.size(); ++row) {
            files << QStringLiteral("/data/kits/k%1/k%1-00000001-1.0.kit").arg(row);
            // mid(0, n) takes the first n devices: 0 gives an empty list, 1 just the first, 2
            // both.
            dialog.addKitFile(files.last(), devices.mid(0, deviceCounts.at(row)));
        }
        // The kit files are added before the widgets are made, and the loop below finds the
        // widgets of a row by the row number in their object names.
        dialog.setupUI();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Kit Installation Config"));
        for (int row = 0; row < files.size(); ++row) {
            auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("kitInstallCheckBox%1").arg(row));
            auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("deviceComboBox%1").arg(row));
            QVERIFY(box && combo);
            QVERIFY(box->isChecked());
            QCOMPARE(box->text(), QStringLiteral("k%1-00000001-1.0.kit").arg(row));
            QCOMPARE(combo->count(), deviceCounts.at(row));
            if (unchecked.contains(row))
                box->setChecked(false);
        }
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        // The dialog is not opened; the click alone closes it with a result, which can be read at
        // once.
        buttons->button(confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        QCOMPARE(dialog.result(), int(confirm ? QDialog::Accepted : QDialog::Rejected));
        // No entry is chosen in the boxes, so a row's target is the entry a combo box selects by
        // itself, the first.
        for (int row = 0; row < files.size(); ++row)
            QCOMPARE(dialog.target(files.at(row)), targets.at(row) < 0 ? nullptr : devices.at(targets.at(row)));
    }

    // A kit file written just now is found after the kit catalogue is read
    // again, marked, written to the controller and the application restarts;
    // a kit file outside a folder named after its kit is skipped and named.
    void installWritesKitsAndRestarts()
    {
        QVERIFY(startController());
        const QString bogus = dataPath(QStringLiteral("kits/elsewhere/func-e67e1b43-1.2.0.kit"));
        QVERIFY(writeBytes(bogus, "kit"));
        const QString built = builtKit();
        // Put in place before the dialog opens, since the notice about the skipped file comes up
        // during the run. Its title and text are read from here afterwards.
        MessageBoxAnswers boxes;
        AutoKitInstallDialog dialog(deviceData(), {built, bogus}, QStringLiteral("Install on app Sim"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Install on app Sim"));
        QVERIFY(dialog.panel());
        QCOMPARE(dialog.panel()->objectName(), QStringLiteral("kitManagementPanelInAutoKitInstall"));
        // The compiler writes the kit after the dialog has built its tree.
        QVERIFY(QFile::copy(dataPath(QStringLiteral("kits/func/func-e67e1b43-1.2.0.kit")), built));
        QSignalSpy restarting(&dialog, &AutoKitInstallDialog::appRestarting);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        // The limit is longer than the 30 seconds allowed for a reply in initTestCase(), so one
        // slow answer does not end the test here first.
        QVERIFY(restarting.wait(90000));
        // The dialog may close a little after it has announced the restart, so its end is polled
        // for.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.skippedKitFiles(), QStringList{bogus});
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Kit Installation")});
        QVERIFY(boxes.texts.first().contains(QStringLiteral("func-e67e1b43-1.2.0.kit")));
        const QByteArray kits = readBytes(dataPath(QStringLiteral("kits.xml.seen")));
        // The entry follows from the file name: func-e67e1b43-1.2.1.kit gives the kit func, the
        // version 1.2.1 and the checksum 0xe67e1b43. The old 1.2.0 in the list would mean that the
        // new file had not been picked up.
        QVERIFY2(kits.contains("<depend on=\"func 1.2.1=,0xe67e1b43\"/>"), kits.constData());
        const QStringList requests = m_controller->describe();
        // The new image goes to the controller under the name kits.scode.writing. Just the
        // presence of this request and of the restart is checked, not their order.
        QVERIFY2(requests.contains(QStringLiteral("put kits.scode.writing")), qPrintable(requests.join(',')));
        QVERIFY(requests.contains(QStringLiteral("invoke restart")));
    }

    // The whole road: a device of the program's main window uses the data
    // folder; the kit project is built there and Install Kit puts the built
    // kit on that device, which restarts its application.
    void installFromWorkspace()
    {
        // The password is filed under the same group and name, "sim", as the host entry written
        // below, which has rememberPass set. The device can then be opened without anyone typing a
        // password.
        auto store = std::make_unique<MemoryCredentialStore>();
        store->writePassword(hostPasswordKey(QStringLiteral("Projects/Recent"), QStringLiteral("sim")),
                             QStringLiteral("admin"));
        setCredentialStore(std::move(store));
        // Drops project models kept from earlier, so that the host added to the settings below is
        // read afresh.
        AppProjectPanel::resetModelCache();
        QVERIFY(startController());
        QSettings s;
        s.beginGroup(QStringLiteral("Projects/Recent"));
        s.beginWriteArray(QStringLiteral("hosts"));
        s.setArrayIndex(0);
        s.setValue("host", "127.0.0.1");
        s.setValue("protocol", "sox");
        // The simulated server's port is known once it runs, which is why the controller is
        // started before the settings are written.
        s.setValue("port", QString::number(m_controller->server->port()));
        s.setValue("user", "admin");
        s.setValue("desc", "sim");
        s.setValue("dataDir", dataFolder());
        s.setValue("rememberPass", true);
        // No size was given to beginWriteArray(), so endArray() stores it. Without a size a reader
        // would find no hosts in the array.
        s.endArray();
        s.endGroup();
        s.sync();

        auto main = std::make_unique<MainWindow>();
        main->setObjectName(QStringLiteral("ZelMainWindow"));
        main->openDevice(QStringLiteral("Projects/Recent"), QStringLiteral("sim"));
        // Opening goes on in the background. The navigation tree is taken as the sign that the
        // device is there, and the installation needs such a device later.
        QVERIFY(QTest::qWaitFor([&main] { return main->currentMediator() && main->currentMediator()->navTree(); },
                                10000));

        QTemporaryDir kits;
        const QString kitDir = kits.filePath(QStringLiteral("func"));
        // The script does not read this file. It answers a path ending in /kit.xml with the func
        // 1.2.1 kit, so the name demoFunc plays no part in what gets installed.
        QVERIFY(writeBytes(kitDir + QStringLiteral("/kit.xml"),
                           "<sedonaKit name=\"demoFunc\" vendor=\"Demo\" description=\"d\" version=\"1.2.1\">"
                           "<source dir=\".\"/></sedonaKit>"));
        // The pointer turns null if the window goes away by itself, and the delete at the end then
        // does nothing.
        QPointer<KitDevMainWindow> window = new KitDevMainWindow;
        window->openKit(QString(), KitInfo{kitDir, dataFolder()});
        KitDevMediator* workspace = window->currentWorkspace();
        QVERIFY(workspace);
        MessageBoxAnswers boxes;
        window->buildKit();
        // buildKit() returns while the compiler is still at work; the path becomes known when its
        // WriteKit line has been read.
        QTRY_COMPARE_WITH_TIMEOUT(workspace->kitFilePath(kitDir), builtKit(), 5000);
        // The device is matched by the data folder that its host entry and the kit project have in
        // common.
        QCOMPARE(workspace->findDeviceMediators(KitInfo{kitDir, dataFolder()}).size(), 1);

        // Opening the device has already caused requests. Clearing them ties the checks below to
        // installKit().
        m_controller->requests.clear();
        // The checks follow without a wait, so the call has to last until the kit is written and
        // the restart is sent.
        window->installKit();
        QVERIFY2(boxes.titles.isEmpty(), qPrintable(boxes.titles.join(',')));
        const QStringList requests = m_controller->describe();
        QVERIFY2(requests.contains(QStringLiteral("put kits.scode.writing")), qPrintable(requests.join(',')));
        QVERIFY(requests.contains(QStringLiteral("invoke restart")));
        QVERIFY(readBytes(dataPath(QStringLiteral("kits.xml.seen"))).contains("<depend on=\"func 1.2.1=,0xe67e1b43\"/>"));

        // The kit window goes first, as it works with a device of the main window. The credential
        // store and the model cache are shared by the whole process and are put back last.
        delete window.data();
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setCredentialStore(nullptr);
        AppProjectPanel::resetModelCache();
    }

    // Nothing to mark: the skipped file is named and the application is
    // neither written nor restarted.
    void nothingMarkedNoRestart()
    {
        QVERIFY(startController());
        // The file lies in the right folder for its name but is not created, so the catalogue has
        // no such kit to mark.
        const QString bogus = dataPath(QStringLiteral("kits/func/func-00000000-9.9.9.kit"));
        MessageBoxAnswers boxes;
        AutoKitInstallDialog dialog(deviceData(), {bogus}, QString());
        // An empty title passed to the dialog leaves it with this default.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Kit Management"));
        QSignalSpy ready(dialog.panel(), &KitManagementPanel::saxReady);
        QSignalSpy restarting(&dialog, &AutoKitInstallDialog::appRestarting);
        dialog.open();
        // Kits can be marked once the controller's application has been read, so the test must get
        // past this point before it can say that nothing was marked.
        QVERIFY(ready.wait(90000));
        QTRY_COMPARE(boxes.titles, QStringList{QStringLiteral("Kit Installation")});
        // Gives a wrongly started restart time to show itself before the counts are taken.
        QTest::qWait(300);
        QCOMPARE(restarting.size(), 0);
        // With nothing to install the dialog stays open for the user, so the test closes it itself
        // at the end.
        QVERIFY(dialog.isVisible());
        QVERIFY(!QFileInfo::exists(dataPath(QStringLiteral("kits.xml.seen"))));
        for (const QString& r : m_controller->describe())
            QVERIFY2(!r.startsWith(QLatin1String("put")) && r != QLatin1String("invoke restart"), qPrintable(r));
        dialog.reject();
    }
};

QTEST_MAIN(TestKitInstall)
#include "tst_kit_install.moc"
