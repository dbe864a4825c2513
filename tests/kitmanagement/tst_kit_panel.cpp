// The kit management panel, container and dialog against the simulated
// controller, the data-folder bundling, and the application file conversion
// dialog.

#include "kit_test_support.h"
#include "sedona_compiler.h"
#include "sedona_vm_support.h"

#include "kit_management_container.h"
#include "kit_management_dialog.h"
#include "kit_management_panel.h"
#include "kit_management_tree_model.h"
#include "sab2sax_convert_dialog.h"
#include "data_folder_chooser.h"
#include "sedona_data_dir_dialog.h"
#include "staging.h"
#include "settings.h"

#include "icomponent.h"
#include "reporter.h"
#include "logger.h"
#include "kit_management_flow.h"

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTreeView>
#include <QHeaderView>
#include <QLabel>
#include <QtTest>

using namespace KitTest;

namespace {
// Takes a picture of the screen when ZEL_SCREENSHOT_DIR is set (under xvfb-run).
void screenshot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("ZEL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    window->show();
    window->raise();
    QTest::qWait(400);
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                 QDir(dir).filePath(name + QStringLiteral(".png"))});
}
} // namespace

class TestKitPanel : public QObject
{
    Q_OBJECT

private:
    // The page reads first which files are staged on the device.
    static QStringList stagingRead()
    {
        return {QStringLiteral("get kits.scode.stage"), QStringLiteral("get app.sab.stage")};
    }

    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<UiAnswers> m_ui;
    std::unique_ptr<Controller> m_controller;
    std::unique_ptr<ErrorDialogCloser> m_errorCloser;

    QString dataFolder() const { return m_data->path(); }

    // The controller with app.sab, kits.scode and its configuration, and a
    // proxy whose data folder has a compiler that turns a .sab into the
    // sample application.
    bool startController(const QString& compilerBody = QString(), const QString& user = QStringLiteral("admin"))
    {
        m_controller = std::make_unique<Controller>();
        writeBytes(m_controller->filePath(QStringLiteral("app.sab")), "sab image");
        writeBytes(m_controller->filePath(QStringLiteral("kits.scode")), scodeImage(100));
        writeBytes(m_controller->filePath(QStringLiteral("ondrix.config")), "BixSize: 2\n");
        if (!m_controller->start({}, dataFolder(), QString(), user))
            return false;
        writeBytes(QDir(dataFolder()).filePath(QStringLiteral("app.sax.fixture")),
                   sampleSaxWithChecksums(m_controller->proxy->getData()->kits()));
        writeCompiler(compilerBody.isEmpty()
                          ? QStringLiteral("case \"$1\" in *.sab) cp '%1' \"${1%.sab}.sax\";; esac")
                                .arg(QDir(dataFolder()).filePath(QStringLiteral("app.sax.fixture")))
                          : compilerBody);
        return true;
    }
    void writeCompiler(const QString& body)
    {
        const QString program = KitManagementFlow::compilerPath(QDir(QDir(dataFolder()).filePath(QStringLiteral("bin"))));
        writeBytes(program, (QStringLiteral("#!/bin/sh\n") + body + QLatin1Char('\n')).toUtf8());
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ISedonaData* deviceData() const { return m_controller->proxy->getData(); }

    static QPushButton* applyButton(QWidget* w) { return w->findChild<QPushButton*>(QStringLiteral("applyButton")); }

private slots:
    // The product's own time-outs: a loaded machine answers slowly, not never.
    void initTestCase() { KitManagementPanel::setReplyTimeout(30000); }

    void init()
    {
        m_app = std::make_unique<TestAppDir>();
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(copySampleDataFolder(dataFolder()));
        m_ui = std::make_unique<UiAnswers>();
        m_errorCloser = std::make_unique<ErrorDialogCloser>();
        BundleDataFolderWorker::setJavaLookupForTesting([] { return true; });
    }
    void cleanup()
    {
        m_controller.reset();
        m_errorCloser.reset();
        m_ui.reset();
        m_data.reset();
        m_app.reset();
        BundleDataFolderWorker::setJavaLookupForTesting({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The "Kit Management" page prepares itself from the controller's saved
    // application: save, get app.sab, convert, get the configuration. Apply
    // follows the tree only once the preparation succeeded.
    void containerPreparation()
    {
        QVERIFY(startController());
        m_controller->requests.clear();
        KitManagementContainer container(deviceData());
        KitManagementPanel* panel = container.panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QSignalSpy restarting(&container, &KitManagementContainer::appRestarting);
        QVERIFY(!applyButton(&container)->isEnabled());
        QVERIFY(ready.wait(90000));
        QCOMPARE(ready.first().first().toBool(), true);
        QVERIFY(panel->isDataReady());
        QVERIFY(applyButton(&container)->isEnabled());
        QCOMPARE(m_controller->describe(), (stagingRead() + QStringList{QStringLiteral("invoke save"), QStringLiteral("get app.sab"),
                                                                         QStringLiteral("get ondrix.config")}));
        // The application files are not kept in "temp".
        QCOMPARE(QDir(m_app->filePath(QStringLiteral("temp"))).entryList({QStringLiteral("app_*")}, QDir::Files).size(), 0);
        // "temp" is private to the user.
        QCOMPARE(QFileInfo(m_app->filePath(QStringLiteral("temp"))).permissions() & 0x0077, QFile::Permissions());
        QVERIFY(deviceData()->hasDeviceConfig());
        // The kits the application uses are required now.
        QVERIFY(panel->model()->requiredKitNames().contains(QStringLiteral("sys")));
        QCOMPARE(panel->model()->rowCount(), deviceData()->kits().size());
        QCOMPARE(panel->view()->columnWidth(0), 160);

        // Unchecking a kit the application needs disables Apply.
        const QModelIndex logic = panel->model()->index(0, 0);
        QVERIFY(panel->model()->setData(logic, Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(!applyButton(&container)->isEnabled());
        panel->model()->resetKitTree();
        QVERIFY(applyButton(&container)->isEnabled());
        screenshot(&container, QStringLiteral("kit-management-panel"));
        QCOMPARE(restarting.size(), 0);

        // A change of the kits folder rebuilds the tree and says so for 5 s.
        QSignalSpy status(&container, &KitManagementContainer::updateStatusMessage);
        emit deviceData()->kitDB()->kitsFolderChanged(QStringLiteral("/x/kits"));
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().at(0).toString(),
                 QStringLiteral("Sedona data folder(/x/kits) has been changed, will reload data now."));
        QCOMPARE(status.first().at(1).toInt(), 5000);
        QCOMPARE(panel->model()->rowCount(), deviceData()->kits().size());
    }

    void dataFolderGoneAndBackWhileOpen_data()
    {
        QTest::addColumn<bool>("compiler");
        QTest::addColumn<QString>("away");
        QTest::addColumn<QString>("back");
        QTest::newRow("with a compiler, deleted, a copy put back") << true << "deleted" << "renamed";
        QTest::newRow("with a compiler, renamed away and back") << true << "renamed" << "renamed";
        // The line said first that the folder has no compiler: it says what
        // is true, the gone folder, and the compiler again once it is back.
        QTest::newRow("without a compiler, deleted, a copy put back") << false << "deleted" << "renamed";
        QTest::newRow("without a compiler, renamed away and back") << false << "renamed" << "renamed";
        // Made again and filled afterwards: its kits folder comes later.
        QTest::newRow("without a compiler, deleted, made again") << false << "deleted" << "made";
    }
    // The data folder deleted or renamed away while the page is open: the
    // page says so in its explanation line and keeps Apply off, and the log
    // says it once (not once per kit and look-up). Back in its place, the
    // line says what is true again and the kits show as they were.
    void dataFolderGoneAndBackWhileOpen()
    {
        QFETCH(bool, compiler);
        QFETCH(QString, away);
        QFETCH(QString, back);
        auto* reason = static_cast<QLabel*>(nullptr);
        std::unique_ptr<KitManagementContainer> page;
        if (compiler) {
            QVERIFY(startController());
            page = std::make_unique<KitManagementContainer>(deviceData());
            QSignalSpy ready(page->panel(), &KitManagementPanel::saxReady);
            QVERIFY(ready.wait(90000));
            QVERIFY(applyButton(page.get())->isEnabled());
            reason = page->findChild<QLabel*>(QStringLiteral("unavailableReason"));
            QVERIFY(reason && reason->isHidden());
        } else {
            m_controller = std::make_unique<Controller>();
            QVERIFY(m_controller->start({}, dataFolder()));
            page = std::make_unique<KitManagementContainer>(deviceData());
            QSignalSpy ready(page->panel(), &KitManagementPanel::saxReady);
            QVERIFY(ready.wait(10000));
            reason = page->findChild<QLabel*>(QStringLiteral("unavailableReason"));
            QVERIFY(reason && !reason->isHidden());
            QCOMPARE(reason->text(), missingSedonaCompilerText(QDir(dataFolder())));
        }
        KitManagementContainer& container = *page;
        const QString reasonBefore = reason->text();
        const QString tipBefore = applyButton(&container)->toolTip();
        const bool applyBefore = applyButton(&container)->isEnabled();
        KitManagementTreeModel* model = container.panel()->model();
        const auto manageTexts = [model] {
            QStringList texts;
            for (int row = 0; row < model->rowCount(); ++row)
                texts << model->index(row, 0).data().toString() + QLatin1Char(' ')
                             + model->index(row, 1).data().toString();
            return texts;
        };
        const QStringList kitsBefore = manageTexts();
        QVERIFY(!kitsBefore.isEmpty());
        QVERIFY2(!kitsBefore.join(QLatin1Char('\n')).contains(QLatin1String("Missing")), qPrintable(kitsBefore.join('\n')));

        struct Lines : Logging::Destination
        {
            QStringList lines;
            void write(const QString& line, Logging::Level level) override
            {
                if (level >= Logging::WarnLevel)
                    lines << line;
            }
        } log;
        Logging::Logger::instance().addDestination(&log);
        const auto removeLog = qScopeGuard([&log] { Logging::Logger::instance().removeDestination(&log); });
        const QString folder = QDir::toNativeSeparators(QDir(dataFolder()).absolutePath());
        // What is put back in place of a deleted folder: a copy of it.
        QTemporaryDir aside;
        const QString gonePath = dataFolder() + QStringLiteral(".gone");
        if (away == QLatin1String("renamed")) {
            QVERIFY(QDir().rename(dataFolder(), gonePath));
        } else {
            QVERIFY(copyPath(dataFolder(), aside.path()));
            QVERIFY(QDir().rename(QDir(aside.path()).filePath(QFileInfo(dataFolder()).fileName()), gonePath));
            QVERIFY(QDir(dataFolder()).removeRecursively());
        }
        const auto removeCopy = qScopeGuard([gonePath] { QDir(gonePath).removeRecursively(); });
        const QString said = QStringLiteral("The data folder %1 that %2 was opened with no longer exists, so its kits "
                                            "cannot be managed.")
                                 .arg(folder, KitManagementFlow::deviceLabelOf(m_controller->proxy.get()));
        QTRY_COMPARE_WITH_TIMEOUT(reason->text(), said, 20000);
        QVERIFY(!reason->isHidden());
        QVERIFY(!applyButton(&container)->isEnabled());
        QCOMPARE(applyButton(&container)->toolTip(), said);
        // No kit is kept as it was ("Keep 1.2.0 (Missing)", or unsupported
        // once the platform went with the folder).
        const QStringList kitsGone = manageTexts();
        QCOMPARE(kitsGone.size(), kitsBefore.size());
        for (int row = 0; row < kitsGone.size(); ++row)
            QVERIFY2(kitsGone.at(row) != kitsBefore.at(row), qPrintable(kitsGone.at(row)));
        // The data folder of an earlier case, deleted as it ended, may be
        // looked up once more on a loaded machine and said missing then:
        // what is said of other folders does not count here.
        const auto lines = [&log, folder] {
            QStringList own;
            for (const QString& line : log.lines) {
                if (!line.contains(QLatin1String("kits folder is missing")) || line.contains(folder))
                    own << line;
            }
            return own;
        };
        auto count = [&lines](const char* part) { return int(lines().filter(QLatin1String(part)).size()); };
        QCOMPARE(count("no longer exists"), 1);
        QVERIFY2(count("kits folder is missing") <= 1, qPrintable(log.lines.join(QLatin1Char('\n'))));
        QCOMPARE(count("can not find KitPart"), 0);
        QVERIFY2(lines().size() <= 2, qPrintable(log.lines.join(QLatin1Char('\n'))));

        // Back in its place: renamed back whole, or made again and filled
        // afterwards (its kits folder comes once the folder is there).
        if (back == QLatin1String("renamed")) {
            QVERIFY(QDir().rename(gonePath, dataFolder()));
        } else {
            QVERIFY(QDir().mkpath(dataFolder()));
            // The page sees the empty folder (and watches it) first.
            const QString watched = QDir(dataFolder()).absolutePath();
            const auto watchesFolder = [&container, watched] {
                const auto watchers = container.panel()->findChildren<QFileSystemWatcher*>();
                return std::any_of(watchers.cbegin(), watchers.cend(),
                                   [watched](QFileSystemWatcher* w) { return w->directories().contains(watched); });
            };
            QTRY_VERIFY_WITH_TIMEOUT(watchesFolder(), 20000);
            QCOMPARE(reason->text(), said);
            QVERIFY(copySampleDataFolder(dataFolder()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(reason->text(), reasonBefore, 20000);
        QCOMPARE(reason->isHidden(), reasonBefore.isEmpty());
        QCOMPARE(applyButton(&container)->toolTip(), tipBefore);
        QTRY_COMPARE_WITH_TIMEOUT(manageTexts(), kitsBefore, 20000);
        QCOMPARE(applyButton(&container)->isEnabled(), applyBefore);
        QCOMPARE(count("no longer exists"), 1);
    }

    // On a data folder without a compiler (as the shipped one) the page
    // shows the device's kits and says why Apply is disabled; every road
    // that needs the compiler says the same sentence and does nothing else.
    void withoutCompiler()
    {
        m_controller = std::make_unique<Controller>();
        QVERIFY(m_controller->start({}, dataFolder()));
        const QString sentence = missingSedonaCompilerText(QDir(dataFolder()));
        QVERIFY(sentence.contains(QDir::toNativeSeparators(QDir(dataFolder()).absolutePath())));
        m_controller->requests.clear();
        KitManagementContainer container(deviceData());
        KitManagementPanel* panel = container.panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(10000));
        QCOMPARE(ready.first().first().toBool(), false);
        QCOMPARE(panel->unavailableReason(), sentence);
        QCOMPARE(panel->model()->rowCount(), deviceData()->kits().size());
        emit panel->model()->dependencyStateChanged(true, false);
        QVERIFY(!applyButton(&container)->isEnabled());
        QCOMPARE(applyButton(&container)->toolTip(), sentence);
        auto* reason = container.findChild<QLabel*>(QStringLiteral("unavailableReason"));
        QVERIFY(reason && !reason->isHidden());
        QCOMPARE(reason->text(), sentence);
        QVERIFY(m_ui->messages.isEmpty());
        QCOMPARE(m_errorCloser->closed, 0);
        screenshot(&container, QStringLiteral("kit-management-without-compiler"));

        // Apply, Upload App and a conversion: one box with the sentence
        // each, before anything is asked or sent.
        const QString sab = m_data->filePath(QStringLiteral("plant.sab"));
        QVERIFY(writeBytes(sab, "sab"));
        m_ui->filePath = sab;
        panel->saveKitTree();
        panel->uploadApp();
        SabSaxConvertFlow convert(sab, panel);
        convert.run();
        // Apply may first read the user's rights.
        QVERIFY(waitUntil([this] { return m_ui->messages.size() >= 3; }, 10000));
        QCOMPARE(m_ui->titles(), QStringList(3, QStringLiteral("No Sedona Compiler")));
        for (const UiAnswers::Message& m : std::as_const(m_ui->messages))
            QCOMPARE(m.text, sentence);
        QVERIFY(m_ui->fileRequests.isEmpty());
        QVERIFY(!convert.progressDialog());
        QTest::qWait(100);
        // Only what the page read of the staged files as it opened.
        QCOMPARE(m_controller->describe(), stagingRead());
    }

    // Without a compiler the application file gives no rights: the page
    // reads the user's component as it opens, and Restore refuses a user
    // without the rights before its folder chooser.
    void rightsReadAsThePageOpens_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("refused");
        QTest::newRow("admin: asked for the folder") << "admin" << false;
        QTest::newRow("viewer: refused first") << "viewer" << true;
    }
    void rightsReadAsThePageOpens()
    {
        QFETCH(QString, user);
        QFETCH(bool, refused);
        m_controller = std::make_unique<Controller>();
        QVERIFY(m_controller->start({}, dataFolder(), QString(), user));
        m_controller->requests.clear();
        KitManagementContainer container(deviceData());
        KitManagementPanel* panel = container.panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(10000));
        QVERIFY(waitUntil([this, user] {
            IComponent* c = deviceData()->componentByPath(QStringLiteral("/service/users/") + user);
            return c && c->isDataLoaded(Config);
        }, 10000));
        panel->restoreDevice();
        QCOMPARE(m_ui->titles().contains(QStringLiteral("Not Allowed")), refused);
        QCOMPARE(m_ui->fileRequests.size(), refused ? 0 : 1);
        QCOMPARE(m_controller->describe(), stagingRead());
    }

    // With a Sedona home as the data folder, the page prepares itself from
    // Simvex's own app.sab through the real compiler.
    void preparesWithRealCompiler()
    {
        const QString why = SedonaVm::compilerUnavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        SedonaVm::Home home;
        QVERIFY(home.ok());
        m_controller = std::make_unique<Controller>();
        // The fixture's application with the ids and checksums the compiler gives it.
        const QString sab = m_data->filePath(QStringLiteral("fixture.sab"));
        QVERIFY(QFile::copy(QDir(SedonaVm::fixtureVm()).filePath(QStringLiteral("app.sab")), sab));
        QFile::setPermissions(sab, QFile::ReadOwner | QFile::WriteOwner);
        const SedonaVm::Run run = home.compile(sab);
        QVERIFY2(run.ok(), qPrintable(run.output));
        // Its admin logs in with the password the helper uses.
        QByteArray sax = readBytes(m_data->filePath(QStringLiteral("fixture.sax")));
        const QByteArray fixtureAdmin = DaspServer::credentialOf(QStringLiteral("admin"), QStringLiteral("pw")).toBase64();
        QCOMPARE(sax.count(fixtureAdmin), 1);
        sax.replace(fixtureAdmin, DaspServer::credentialOf(QStringLiteral("admin"), QStringLiteral("admin")).toBase64());
        QVERIFY(writeBytes(m_controller->filePath(QStringLiteral("app.sax")), sax));
        QVERIFY(writeBytes(m_controller->filePath(QStringLiteral("ondrix.config")), "BixSize: 2\n"));
        QVERIFY(m_controller->start({}, home.path(), home.path()));
        m_controller->requests.clear();
        KitManagementContainer container(deviceData());
        KitManagementPanel* panel = container.panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(90000));
        QCOMPARE(ready.first().first().toBool(), true);
        QVERIFY(panel->unavailableReason().isEmpty());
        QVERIFY(container.findChild<QLabel*>(QStringLiteral("unavailableReason"))->isHidden());
        QVERIFY(panel->isDataReady());
        QVERIFY(applyButton(&container)->toolTip().isEmpty());
        QVERIFY(panel->model()->requiredKitNames().contains(QStringLiteral("func")));
        QCOMPARE(m_controller->describe(), (stagingRead() + QStringList{QStringLiteral("invoke save"), QStringLiteral("get app.sab"),
                                                                         QStringLiteral("get ondrix.config")}));
    }

    // The panel keeps its column widths per host, by its object name.
    void columnWidths()
    {
        QVERIFY(startController());
        {
            KitManagementContainer container(deviceData());
            container.panel()->view()->setColumnWidth(0, 222);
        }
        const QString key = QStringLiteral("WindowState/KitManagement/KitManagementPanel/kitManagementPanelInContainer/col%1");
        QCOMPARE(QSettings().value(key.arg(0)).toInt(), 222);
        QSettings().setValue(key.arg(3), -5);
        KitManagementContainer again(deviceData());
        QCOMPARE(again.panel()->view()->columnWidth(0), 222);
        // A column back at its default width widens to its contents (at least
        // its header label), so nothing in it is cut.
        QTreeView* view = again.panel()->view();
        const int contents = std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(3),
                                      view->header()->sectionSizeHint(3));
        QCOMPARE(view->columnWidth(3), std::max(70, contents));
    }

    // Failures of the preparation: the conversion reports code 15, a missing
    // device configuration code 16; Apply stays disabled.
    // While a staging holds saves back from the device, the page does not
    // save the application to prepare itself: it says why, in one sentence,
    // and sends nothing.
    void preparationHeldBackByStaging()
    {
        QVERIFY(startController());
        SedonaProxy* proxy = m_controller->proxy.get();
        const int holder = 0;
        SedonaProxy::holdSaves(proxy->toString(), &holder, QStringLiteral("a staging is not put right"));
        const auto release = qScopeGuard([&] { SedonaProxy::releaseSaves(proxy->toString(), &holder); });
        m_controller->requests.clear();
        KitManagementContainer container(deviceData());
        QSignalSpy ready(container.panel(), &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(90000));
        QCOMPARE(ready.first().first().toBool(), false);
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Save")});
        QCOMPARE(m_ui->messages.first().text, QStringLiteral("The application was not saved on device %1: a staging "
                                                             "is not put right.")
                                                  .arg(proxy->deviceLabel()));
        QCOMPARE(m_controller->describe(), stagingRead());
    }

    // A recovery whose rename the device refuses says so under its own title,
    // keeps the staging pending (saves stay held) and claims nothing done.
    void recoveryRefusedIsNotPutRight()
    {
        QVERIFY(startController(QString(), QStringLiteral("viewer")));
        writeBytes(m_controller->filePath(QStringLiteral("app.sab.stage")), "staged image");
        SedonaProxy* proxy = m_controller->proxy.get();
        Staging::Pending pending;
        pending.plan.steps << Staging::Step{Staging::Step::Rename, QStringLiteral("app.sab.writing"),
                                            QStringLiteral("app.sab.stage")};
        pending.uncertain = true;
        pending.command = QStringLiteral("Upload App");
        Staging::notePending(proxy->toString(), pending);
        const auto clear = qScopeGuard([&] { Staging::clearPending(proxy->toString()); });
        auto* recovery = new StagingRecovery(proxy);
        QSignalSpy finished(recovery, &StagingRecovery::finished);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().at(0).toString(), QStringLiteral("Staging Not Put Right"));
        QCOMPARE(finished.first().at(2).toBool(), false);
        QVERIFY2(finished.first().at(1).toString().contains(QStringLiteral("refused to rename app.sab.stage to "
                                                                            "app.sab.writing")),
                 qPrintable(finished.first().at(1).toString()));
        // It names the file on the device and what the device starts next.
        QVERIFY2(finished.first().at(1).toString().endsWith(QStringLiteral(
                     " Staged on it: app.sab.stage (the new application). At its next start it runs the new application.")),
                 qPrintable(finished.first().at(1).toString()));
        QVERIFY(Staging::hasPending(proxy->toString()));
        QVERIFY(!proxy->saveHeldText().isEmpty());
        QVERIFY(QFile::exists(m_controller->filePath(QStringLiteral("app.sab.stage"))));
    }

    // The page's preparation goes on only once the device has saved its
    // application: a user without the right to save gets one box that says
    // so, and nothing is read after the refusal.
    void preparationWaitsForTheSave_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("saved");
        QTest::newRow("admin: the preparation goes on") << "admin" << true;
        QTest::newRow("viewer: refused, one box") << "viewer" << false;
    }
    void preparationWaitsForTheSave()
    {
        QFETCH(QString, user);
        QFETCH(bool, saved);
        QVERIFY(startController(QString(), user));
        m_controller->requests.clear();
        KitManagementContainer container(deviceData());
        KitManagementPanel* panel = container.panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(90000));
        QCOMPARE(ready.first().first().toBool(), saved);
        QCOMPARE(panel->isDataReady(), saved);
        if (saved) {
            QVERIFY(m_ui->messages.isEmpty());
            QCOMPARE(m_controller->describe(), (stagingRead() + QStringList{QStringLiteral("invoke save"), QStringLiteral("get app.sab"),
                                                            QStringLiteral("get ondrix.config")}));
            return;
        }
        QVERIFY(waitUntil([this] { return !m_ui->messages.isEmpty(); }, 10000));
        // Whatever was queued with the refusal has run.
        QTest::qWait(200);
        const QString device = KitManagementFlow::deviceLabelOf(m_controller->proxy.get());
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Not Allowed")});
        QCOMPARE(m_ui->messages.first().text,
                 QStringLiteral("%1 refused to save its application: the user viewer has no right to save the "
                                "application on this device, so Kit Management could not read it.\n\nThe device was "
                                "not changed. The kits it runs are shown; to apply kits, upload or restore an "
                                "application, log in as a user with that right.")
                     .arg(device));
        QCOMPARE(m_errorCloser->closed, 0);
        QCOMPARE(m_controller->describe(), stagingRead() + QStringList{QStringLiteral("invoke save")});
        QCOMPARE(panel->unavailableReason(),
                 QStringLiteral("The user viewer has no right to save the application on %1: Kit Management could not "
                                "read it and cannot change the device's kits.")
                     .arg(device));
        emit panel->model()->dependencyStateChanged(true, false);
        QVERIFY(!applyButton(&container)->isEnabled());
        QCOMPARE(panel->model()->rowCount(), deviceData()->kits().size());
        screenshot(&container, QStringLiteral("kit-management-save-refused"));
    }

    void preparationFailures_data()
    {
        QTest::addColumn<QString>("compiler");
        QTest::addColumn<bool>("withConfig");
        QTest::addColumn<int>("code");
        QTest::newRow("compiler fails") << "echo '*** FAILED with 1 error(s)'" << true << 15;
        QTest::newRow("compiler crashes") << "kill -SEGV $$" << true << 15;
    }
    void preparationFailures()
    {
        QFETCH(QString, compiler);
        QFETCH(bool, withConfig);
        QFETCH(int, code);
        QVERIFY(startController(compiler));
        if (!withConfig)
            QFile::remove(m_controller->filePath(QStringLiteral("ondrix.config")));
        KitManagementContainer container(deviceData());
        QSignalSpy ready(container.panel(), &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(90000));
        QCOMPARE(ready.first().first().toBool(), false);
        // The reporter's error dialog comes up with the code.
        QVERIFY(waitUntil([this] { return !m_errorCloser->codes.isEmpty(); }, 3000));
        QCOMPARE(m_errorCloser->codes.last(), code);
        QVERIFY(!container.panel()->isDataReady());
        emit container.panel()->model()->dependencyStateChanged(true, false);
        QVERIFY(!applyButton(&container)->isEnabled());
        QVERIFY(!container.panel()->progressDialog()->isVisible());
    }

    // Uploading an application built for other kits opens the dialog with
    // the plan; its Apply follows the plan's verdict.
    void incompatibleUploadOpensDialog()
    {
        QVERIFY(startController());
        KitManagementContainer container(deviceData());
        QSignalSpy ready(container.panel(), &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(90000));
        // The upload's extract drops the "types" kit from the application.
        QByteArray sax = readBytes(QDir(dataFolder()).filePath(QStringLiteral("app.sax.fixture")));
        const int at = sax.indexOf("  <kit name='types'");
        sax.remove(at, sax.indexOf('\n', at) - at + 1);
        writeBytes(QDir(dataFolder()).filePath(QStringLiteral("other.sax")), sax);
        writeCompiler(QStringLiteral("cp '%1' \"${1%.sab}.sax\"").arg(QDir(dataFolder()).filePath(QStringLiteral("other.sax"))));
        writeBytes(m_data->filePath(QStringLiteral("upload.sab")), emptySab());
        m_ui->filePath = m_data->filePath(QStringLiteral("upload.sab"));

        QString plan;
        bool applyEnabled = false;
        int dialogs = 0;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<KitManagementDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            ++dialogs;
            plan = dialog->findChild<QTextEdit*>(QStringLiteral("messageLabel"))->toPlainText();
            applyEnabled = applyButton(dialog)->isEnabled();
            screenshot(dialog, QStringLiteral("kit-management-dialog"));
            dialog->reject();
        });
        closer.start(50);
        container.panel()->uploadApp();
        QVERIFY(waitUntil([&] { return dialogs > 0; }, 10000));
        QCOMPARE(dialogs, 1);
        QVERIFY(plan.startsWith(QLatin1String("To upload the new app, following changes need to be taken:")));
        QVERIFY(plan.contains(QLatin1String("  Kits need to be removed: \n    types")));
        QVERIFY(applyEnabled);
        QVERIFY(m_controller->describe().filter(QStringLiteral("app.sab.writing")).isEmpty());
    }

    // The dialog closes once when the provisioning restarts the application.
    void dialogClosesOnRestart()
    {
        QVERIFY(startController());
        const QByteArray sax = readBytes(QDir(dataFolder()).filePath(QStringLiteral("app.sax.fixture")));
        writeBytes(m_data->filePath(QStringLiteral("same.sax")), sax);
        std::unique_ptr<Sax> model(Sax::fromFile(m_data->filePath(QStringLiteral("same.sax"))));
        QVERIFY(model);
        KitManagementDialog dialog(deviceData(), model.get());
        QSignalSpy restarting(&dialog, &KitManagementDialog::appRestarting);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        QTRY_VERIFY(!dialog.findChild<QTextEdit*>(QStringLiteral("messageLabel"))->toPlainText().isEmpty());
        QVERIFY(applyButton(&dialog)->isEnabled());
        QVERIFY(dialog.findChild<QTextEdit*>(QStringLiteral("messageLabel"))->toPlainText().startsWith(QLatin1String("To upload")));
        emit dialog.panel()->appRestarting();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(restarting.size(), 1);

        // Without device data the panel builds nothing and the dialog still opens.
        KitManagementDialog orphan(nullptr, model.get());
        QVERIFY(!orphan.panel()->model());
    }

    // Without a Java runtime the data folder is completed from the
    // application's own Sedona folder: copies first, the launcher last.
    void bundling_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::newRow("complete source") << true;
        QTest::newRow("source without a runtime") << false;
    }
    void bundling()
    {
        QFETCH(bool, complete);
        BundleDataFolderWorker::setJavaLookupForTesting([] { return false; });
        const QDir app = appSedonaDir();
        writeBytes(app.absoluteFilePath(QStringLiteral("lib/sedonac.jar")), "jar1");
        writeBytes(app.absoluteFilePath(QStringLiteral("lib/sedona.jar")), "jar2");
        writeBytes(app.absoluteFilePath(QStringLiteral("bin/sedonac")), "#!/bin/sh\necho bundled\n");
        writeBytes(app.absoluteFilePath(QStringLiteral("bin/libjni.so")), "so");
        if (complete)
            writeBytes(app.absoluteFilePath(QStringLiteral("bin/jre/bin/java")), "java");
        QVERIFY(startController(QStringLiteral("echo original")));
        const QDir data(dataFolder());
        KitManagementPanel panel(deviceData(), nullptr);
        QVERIFY(!panel.makeDataFolderJreReady());
        QSignalSpy ready(&panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(90000));
        if (complete) {
            QVERIFY(m_ui->messages.isEmpty());
            QCOMPARE(readBytes(data.absoluteFilePath(QStringLiteral("bin/sedonac"))), QByteArray("#!/bin/sh\necho bundled\n"));
            QCOMPARE(readBytes(data.absoluteFilePath(QStringLiteral("bin/sedonac.ORIG"))), QByteArray("#!/bin/sh\necho original\n"));
            QVERIFY(data.exists(QStringLiteral("bin/jre/bin/java")));
            QVERIFY(data.exists(QStringLiteral("bin/libjni.so")));
            QVERIFY(data.exists(QStringLiteral("lib/sedona.jar")));
            // A folder with a runtime of its own needs nothing.
            QVERIFY(panel.makeDataFolderJreReady());
        } else {
            QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Sedona Data Folder")});
            QCOMPARE(readBytes(data.absoluteFilePath(QStringLiteral("bin/sedonac"))), QByteArray("#!/bin/sh\necho original\n"));
            QVERIFY(!data.exists(QStringLiteral("bin/sedonac.ORIG")));
        }
        BundleDataFolderWorker::setJavaLookupForTesting([] { return true; });
        QVERIFY(panel.makeDataFolderJreReady());
    }

    // The conversion dialog works from the chosen data folder alone (a
    // folder not registered yet is added from the dialog), says why it does
    // nothing without a file, and replaces its flow on every conversion.
    void conversionDialog()
    {
        const QString bin = QDir(dataFolder()).filePath(QStringLiteral("bin"));
        {
            // A data folder without a compiler is only read: no "bin" is
            // made in it.
            QTemporaryDir bare;
            Sab2SaxConvertDialog dialog(nullptr);
            auto* chooser = dialog.findChild<DataFolderChooser*>(QStringLiteral("dataFolderChooser"));
            chooser->selectDataFolder(bare.path());
            QCOMPARE(chooser->selectedDataFolder(), bare.path());
            dialog.binDir();
            QVERIFY(!QFileInfo::exists(QDir(bare.path()).filePath(QStringLiteral("bin"))));
        }
        writeCompiler(QStringLiteral("cp \"$1\" \"${1%.sab}.sax\""));
        Sab2SaxConvertDialog dialog(nullptr);
        QVERIFY(!dialog.sedonaProxy());
        QVERIFY(!dialog.commander());
        QVERIFY(dialog.kits().isEmpty());
        auto* chooser = dialog.findChild<DataFolderChooser*>(QStringLiteral("dataFolderChooser"));
        QVERIFY(chooser);
        QVERIFY(chooser->selectedDataFolder() != dataFolder());
        auto* add = chooser->findChild<QPushButton*>(QStringLiteral("addDataFolderBtn"));
        QVERIFY(add);
        QSignalSpy changed(&dialog, &Sab2SaxConvertDialog::dataFoldersChanged);
        QTimer folderAnswer;
        connect(&folderAnswer, &QTimer::timeout, this, [&] {
            auto* folderDialog = qobject_cast<SedonaDataDirDialog*>(QApplication::activeModalWidget());
            if (!folderDialog)
                return;
            folderDialog->findChild<QLineEdit*>(QStringLiteral("pathEditor"))->setText(dataFolder());
            folderDialog->findChild<QLineEdit*>(QStringLiteral("descEditor"))->setText(QStringLiteral("Plant kits"));
            folderDialog->accept();
        });
        folderAnswer.start(20);
        add->click();
        folderAnswer.stop();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(chooser->selectedDataFolder(), QDir(dataFolder()).absolutePath());
        QVERIFY(sedonaDataFolders().contains(qMakePair(QStringLiteral("Plant kits"), QDir(dataFolder()).absolutePath())));
        QCOMPARE(dialog.binDir().absolutePath(), bin);
        QVERIFY(!dialog.findChild<QLineEdit*>(QStringLiteral("filePathEditor"))->isEnabled());

        dialog.doConvert();
        QVERIFY(dialog.convertedFilePath().isEmpty());
        QCOMPARE(m_ui->messages.size(), 1);
        QCOMPARE(m_ui->messages.first().text,
                 QStringLiteral("No file to convert: choose a .sab or .sax file first. Nothing was converted."));
        m_ui->messages.clear();

        writeBytes(m_data->filePath(QStringLiteral("plant.sab")), "sab");
        m_ui->filePath = m_data->filePath(QStringLiteral("plant.sab"));
        dialog.onChooseFile();
        QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("filePathEditor"))->text(), m_ui->filePath);
        QStringList boxes;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            QStringList buttons;
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            boxes << box->text() + QLatin1Char('|') + buttons.join(QLatin1Char(','));
            box->accept();
        });
        closer.start(50);
        dialog.show();
        screenshot(&dialog, QStringLiteral("conversion-dialog"));
        dialog.doConvert();
        QVERIFY(waitUntil([&] { return !boxes.isEmpty(); }, 5000));
        QCOMPARE(dialog.convertedFilePath(), m_data->filePath(QStringLiteral("plant.sax")));
        QVERIFY(boxes.first().startsWith(QLatin1String("File is converted successfully!|")));
        QVERIFY(boxes.first().contains(QLatin1String("Open plant.sax's folder")));
        QPointer<SabSaxConvertFlow> first = dialog.flow();
        dialog.doConvert();
        QVERIFY(waitUntil([&] { return boxes.size() == 2; }, 5000));
        QVERIFY(first.isNull());
        QVERIFY(dialog.flow());
    }
};

QTEST_MAIN(TestKitPanel)
#include "tst_kit_panel.moc"
