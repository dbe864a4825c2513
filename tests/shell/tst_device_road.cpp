#include <QGraphicsView>
#include "modal_watch.h"
#include "shell_test_support.h"

#include "app_paths.h"
#include "app_tree_model.h"
#include "app_tree_view.h"
#include "wiresheet_find_panel.h"
#include "graphic_scene.h"
#include "graphic_view.h"
#include "gx_doc.h"
#include "gx_object.h"
#include "gx_widget_data.h"
#include "property.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"
#include "component_item.h"
#include "app_tree_items.h"
#include "data_folder_chooser.h"
#include "device_mediator.h"
#include "i_custom_view.h"
#include "icomponent.h"
#include "simvex_app.h"
#include "note_sheet.h"
#include "tree_property_browser.h"
#include "isedona_data.h"
#include "main_window.h"
#include "message_box.h"
#include "project_widgets.h"
#include "logger.h"
#include "kit_part.h"
#include "sedona_proxy.h"
#include "slot.h"
#include "settings.h"
#include "sox_server.h"
#include "dasp_server.h"
#include "wait_dialog.h"
#include "window_activation.h"
#include "code_editor_widget.h"
#include "utils.h"
#include "kit_dev_window_factory.h"
#include "kitdev_main_window.h"
#include "kitdev_mediator.h"
#include "wiresheet_host_adapter.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QToolButton>
#include <QMimeData>
#include <QInputDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>
#include <QUdpSocket>

using namespace ShellTest;

namespace {
const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
}

// Records each dialog that comes (its title and, for a box, its text) and
// closes it.
ModalWatch::Handler recordAndReject(QStringList* asked)
{
    return [asked](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            *asked << dialog->windowTitle() + QLatin1Char('|') + (box ? box->text() : QString());
            dialog->reject();
        }
        return dialog != nullptr;
    };
}

class TestDeviceRoad : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_controller;
    std::unique_ptr<SoxServer> m_server;

    // The Recent project's entry "sim" naming the simulator on its free port,
    // and with more entries "sim2", "sim3", ... naming the same one.
    void writeEntry(bool remember, int entries = 1)
    {
        QSettings s;
        s.beginGroup(QStringLiteral("Projects/Recent"));
        s.beginWriteArray(QStringLiteral("hosts"));
        for (int i = 0; i < entries; ++i) {
            const QString desc = entryDesc(i);
            s.setArrayIndex(i);
            s.setValue("host", "127.0.0.1");
            s.setValue("protocol", "sox");
            s.setValue("port", QString::number(m_server->port()));
            s.setValue("user", "admin");
            s.setValue("desc", desc);
            s.setValue("dataDir", DataDir);
            s.setValue("rememberPass", remember);
            if (remember)
                m_fixture->store()->writePassword(hostPasswordKey("Projects/Recent", desc), "admin");
        }
        s.endArray();
        s.endGroup();
        s.sync();
    }
    static QString entryDesc(int i) { return i == 0 ? QStringLiteral("sim") : QStringLiteral("sim%1").arg(i + 1); }
    static bool shown(MainWindow& w, int devices = 1)
    {
        return QTest::qWaitFor(
            [&w, devices] {
                const QList<DeviceMediator*> all = w.deviceMediators();
                return all.size() == devices && w.currentMediator()
                       && std::all_of(all.begin(), all.end(), [](DeviceMediator* m) { return m->navTree(); });
            },
            10000);
    }
    // Opens the entries one after the other in the shown window. Each shows
    // its application's sheet with a component in the property sheet (which
    // refers to the sheet's view); the applications are marked as changed
    // when `changed`.
    static bool openDevices(MainWindow& w, int devices, bool changed)
    {
        registerBuiltInWorkspaceViews();
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return false;
        for (int i = 0; i < devices; ++i) {
            w.openDevice("Projects/Recent", entryDesc(i));
            if (!shown(w, i + 1))
                return false;
            DeviceMediator* m = w.currentMediator();
            if (!QTest::qWaitFor([m] { return m->isWireSheetView() && m->currentWireSheetScene(); }, 10000))
                return false;
            const bool selected = QTest::qWaitFor(
                [m] {
                    m->onTreeItemSelected({10}, {});
                    return !m->browser()->properties().isEmpty();
                },
                10000);
            if (!selected)
                return false;
            if (changed)
                m->navModel()->onAppChanged();
        }
        return true;
    }

    // Shows the window, opens the entry "sim" and in it a new graphics page
    // of that file name, its page loaded; null when one step fails.
    QPointer<GraphicView> openNewPage(MainWindow& w, const QString& fileName)
    {
        registerBuiltInWorkspaceViews();
        writeEntry(true);
        const QString pagePath = graphicsDir(QStringLiteral("Recent/sim")).filePath(fileName);
        QDir().mkpath(QFileInfo(pagePath).path());
        {
            QFile page(pagePath);
            if (!page.open(QIODevice::WriteOnly) || page.write(GxDoc::defaultContent()) < 0)
                return nullptr;
        }
        w.resize(1200, 800);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return nullptr;
        w.openDevice("Projects/Recent", "sim");
        if (!shown(w))
            return nullptr;
        DeviceMediator* m = w.currentMediator();
        m->openGraphicView(pagePath, false);
        QPointer<GraphicView> page =
            qobject_cast<GraphicView*>(m->currentGraphicView() ? m->currentGraphicView()->widget() : nullptr);
        if (!page || !page->graphicScene() || !QTest::qWaitFor([page] { return !page || !page->isLoading(); }, 60000))
            return nullptr;
        return page;
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        m_controller = std::make_unique<QTemporaryDir>();
        const QString sax = m_controller->filePath(QStringLiteral("app.sax"));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), sax));
        QFile::setPermissions(sax, QFile::ReadOwner | QFile::WriteOwner);
        m_server = std::make_unique<SoxServer>(QDir(m_controller->path()), QDir(DataDir));
        QString error;
        QVERIFY2(m_server->loadApp(sax, &error), qPrintable(error));
        QVERIFY(m_server->listen(0));
        QVERIFY(m_server->port() != 1876);
    }
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.reset();
        m_controller.reset();
        m_fixture.reset();
    }

    // A remembered password opens without a prompt and fills every dock.
    void rememberedPassword()
    {
        // Every page of the device is in place before its tab shows them.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QStackedWidget::setCurrentWidget")));
        writeEntry(true);
        MainWindow w;
        bool prompted = false;
        // The first modal window is the connection progress, not a prompt.
        onNextModal([&prompted](QWidget* modal) {
            if (qobject_cast<QInputDialog*>(modal)) {
                prompted = true;
                modal->close();
            }
        });
        w.openDevice("Projects/Recent", "sim");
        QVERIFY(shown(w));
        QVERIFY(!prompted);
        DeviceMediator* m = w.currentMediator();
        QCOMPARE(w.deviceMediators().size(), 1);
        QVERIFY(m->palettes() && m->browser() && m->links() && m->slotsSheet() && m->notes());
        auto* navDock = w.findChild<QDockWidget*>(QStringLiteral("navDock"));
        auto* tabs = navDock ? qobject_cast<QTabWidget*>(navDock->widget()) : nullptr;
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("sim"));
        QCOMPARE(tabs->currentWidget(), static_cast<QWidget*>(m->navTree()));
        QVERIFY(m->centralTabWidget());
        QVERIFY(m->palettes()->parentWidget());
        QVERIFY(m->browser()->parentWidget());
        QVERIFY(m->notes()->parentWidget());
        // Closing without changes asks nothing and removes the pages.
        w.closeDevice(m);
        QVERIFY(w.deviceMediators().isEmpty());
        QVERIFY(!w.currentMediator());
    }

    // Closing the window closes every open device, each with its offer to
    // save; the window is then destroyed before the event loop deletes them.
    // The program's Exit asks the same way, once per device.
    void closingWithDevicesOpen_data()
    {
        QTest::addColumn<int>("devices");
        QTest::addColumn<bool>("byExit");
        QTest::newRow("one") << 1 << false;
        QTest::newRow("two") << 2 << false;
        QTest::newRow("three") << 3 << false;
        QTest::newRow("two, by Exit") << 2 << true;
    }
    void closingWithDevicesOpen()
    {
        QFETCH(int, devices);
        QFETCH(bool, byExit);
        writeEntry(true, devices);
        auto* w = new MainWindow;
        QVERIFY(openDevices(*w, devices, true));
        QSettings().remove(QStringLiteral("Devices/windowState"));
        QStringList texts;
        {
            MessageBoxAnswerer no(QMessageBox::No);
            if (byExit) {
                QAction* exit = nullptr;
                for (QAction* a : w->findChildren<QAction*>())
                    if (a->text() == QLatin1String("&Exit"))
                        exit = a;
                QVERIFY(exit);
                exit->trigger();
            } else {
                w->close();
            }
            // The window goes once the devices have released their subscriptions.
            QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 2 * SedonaProxy::ReleaseWaitMs);
            texts = no.texts();
        }
        // Each box names its device and offers Cancel.
        QCOMPARE(texts.size(), devices);
        for (int i = 0; i < devices; ++i)
            QVERIFY2(texts.at(i).startsWith(QStringLiteral("Save changes of device "))
                         && texts.at(i).endsWith(QStringLiteral(" before closing it ?"))
                         && texts.at(i).contains(QStringLiteral("127.0.0.1:%1").arg(m_server->port())),
                     qPrintable(texts.at(i)));
        QVERIFY(w->deviceMediators().isEmpty());
        QVERIFY(QSettings().contains(QStringLiteral("Devices/windowState")));
        delete w;
    }

    // Devices still open when the window goes (a close refused after a
    // failed save, or a window destroyed without closing) go with it.
    void destroyedWithDevicesOpen()
    {
        writeEntry(true, 2);
        auto* w = new MainWindow;
        QVERIFY(openDevices(*w, 2, false));
        QPointer<DeviceMediator> first = w->deviceMediators().at(0);
        QPointer<DeviceMediator> second = w->deviceMediators().at(1);
        w->closeDevice(first);
        QVERIFY(first); // deleted later, by the event loop
        delete w;
        QVERIFY(!first && !second);
    }

    // Another data folder chosen in the tool bar asks first; No keeps the
    // device and shows its folder again, Yes reopens it with the new one and
    // keeps that one in the device's host entry.
    void switchingDataFolderAsks()
    {
        QTemporaryDir other;
        const QString otherPath = other.filePath(QStringLiteral("other"));
        QVERIFY(QFile::link(DataDir, otherPath));
        writeSedonaDataFolders({{QStringLiteral("Sedona"), DataDir}, {QStringLiteral("Other"), otherPath}});
        writeEntry(true);
        MainWindow w;
        QVERIFY(openDevices(w, 1, false));
        DeviceMediator* m = w.currentMediator();
        QComboBox* combo = w.dataFolderCombo();
        QCOMPARE(combo->currentData().toString(), DataDir);

        QStringList texts;
        {
            MessageBoxAnswerer no(QMessageBox::No);
            combo->setCurrentIndex(1);
            texts = no.texts();
        }
        QCOMPARE(texts, QStringList{QStringLiteral("Are you sure to switch to %1 (device reconnection needed) ?")
                                        .arg(otherPath)});
        QCOMPARE(combo->currentData().toString(), DataDir);
        QCOMPARE(w.currentMediator(), m);
        QTest::qWait(50);
        QCOMPARE(w.deviceMediators(), QList<DeviceMediator*>{m});

        {
            MessageBoxAnswerer yes(QMessageBox::Yes);
            combo->setCurrentIndex(1);
            QVERIFY(QTest::qWaitFor([&w, m] { return shown(w) && w.currentMediator() != m; }, 10000));
            QCOMPARE(yes.texts().size(), 1);
        }
        QCOMPARE(w.currentMediator()->deviceData()->sedonaDataDir().absolutePath(), otherPath);
        QCOMPARE(combo->currentData().toString(), otherPath);
        // The entry keeps the folder chosen: the next connection uses it,
        // and the host entry on the start page shows it.
        QCOMPARE(readHostInfo(QStringLiteral("Projects/Recent"), QStringLiteral("sim")).dataDir, otherPath);
        auto* entry = w.findChild<HostInfoEditor*>(QStringLiteral("hostInfoEditor"));
        QVERIFY(entry);
        QCOMPARE(entry->storedHostInfo().dataDir, otherPath);
        QCOMPARE(entry->hostInfo().dataDir, otherPath);
    }

    // A folder that lacks kits of the open device says so in the question,
    // naming each lacked kit and the folder that has it; declined, nothing
    // changes; taken, the reopen fails with an error that names the folder
    // and the files, with only those files behind its details.
    void switchingToAFolderLackingKits_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("declined") << false;
        QTest::newRow("taken") << true;
    }
    void switchingToAFolderLackingKits()
    {
        QFETCH(bool, taken);
        QTemporaryDir lacking;
        for (const char* sub : {"bin", "kits", "platforms", "manifests"})
            QVERIFY(QDir(lacking.path()).mkpath(QLatin1String(sub)));
        // Only sys is there.
        QVERIFY(QFile::link(DataDir + QStringLiteral("/manifests/sys"), lacking.filePath(QStringLiteral("manifests/sys"))));
        writeSedonaDataFolders({{QStringLiteral("Sedona"), DataDir}, {QStringLiteral("Lacking"), lacking.path()}});
        writeEntry(true);
        MainWindow w;
        // As the program names it: the error box is the window's.
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        QVERIFY(openDevices(w, 1, false));
        QPointer<DeviceMediator> m = w.currentMediator();
        const QList<KitPart> kits = m->deviceData()->kits();
        QVERIFY(kits.size() > 2);
        QStringList lacked;
        for (const KitPart& kit : kits) {
            if (kit.name() != QLatin1String("sys"))
                lacked << QStringLiteral("%1-%2").arg(kit.name(), kit.checksumText());
        }
        const QStringList lines{QStringLiteral("%1: in %2").arg(lacked.join(QStringLiteral(", ")), DataDir)};
        LOG_WARN() << "a warning about something else";

        QString message;
        QString detail;
        Answerer answers([taken](const QString&) { return taken ? QMessageBox::Yes : QMessageBox::No; });
        answers.m_onDialog = [&](QDialog* dialog) {
            if (auto* box = qobject_cast<MessageBox*>(dialog)) {
                message = box->message();
                detail = box->detail();
            }
            dialog->reject();
        };
        w.dataFolderCombo()->setCurrentIndex(1);
        QVERIFY(QTest::qWaitFor([&] { return !answers.texts().isEmpty(); }, 10000));
        QCOMPARE(answers.texts().first(),
                 QStringLiteral("%1 lacks kits that sim uses, and sim can not be opened with it until they are added:\n"
                                "%2\n\nAre you sure to switch to %1 (device reconnection needed) ?")
                     .arg(lacking.path(), lines.join(QLatin1Char('\n'))));
        if (!taken) {
            QCOMPARE(w.currentMediator(), m.data());
            QCOMPARE(w.dataFolderCombo()->currentData().toString(), DataDir);
            QCOMPARE(readHostInfo(QStringLiteral("Projects/Recent"), QStringLiteral("sim")).dataDir, DataDir);
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return !message.isEmpty(); }, 10000));
        QVERIFY2(message.startsWith(QStringLiteral("Failed to load kit manifests: the data folder %1 lacks these kits")
                                        .arg(lacking.path())),
                 qPrintable(message));
        QVERIFY2(message.contains(QLatin1Char('\n') + lines.first() + QLatin1Char('\n')), qPrintable(message));
        QVERIFY(detail.contains(QDir(lacking.path()).filePath(
            QStringLiteral("manifests/%1/%1-%2.xml").arg(kits.last().name(), kits.last().checksumText()))));
        QVERIFY2(!detail.contains(QStringLiteral("something else")), qPrintable(detail));
    }

    // An entry whose data folder was taken out of the list and deleted says
    // so before it connects, whichever road opens it, and keeps its folder
    // in the settings: when the password prompt is cancelled, and when the
    // device opens (with the program's own folder).
    void goneDataFolderIsSaid_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("Open App dialog") << "dialog";
        QTest::newRow("Open Recent App menu") << "menu";
        QTest::newRow("start page project panel") << "panel";
    }
    void goneDataFolderIsSaid()
    {
        QFETCH(QString, road);
        QTemporaryDir folders;
        const QString gone = folders.filePath(QStringLiteral("gone"));
        QVERIFY(QFile::link(DataDir, gone));
        writeSedonaDataFolders({{QStringLiteral("Sedona"), DataDir}, {QStringLiteral("Gone"), gone}});
        writeEntry(false);
        const QString storedKey = QStringLiteral("Projects/Recent/hosts/1/dataDir");
        QSettings().setValue(storedKey, gone);
        writeSedonaDataFolders({{QStringLiteral("Sedona"), DataDir}});
        QVERIFY(QFile::remove(gone));
        // The program's own folder, which such an entry opens with, has the kits.
        const QString own = appSedonaDir().absolutePath();
        QDir().rmdir(own);
        QVERIFY(QFileInfo(own).isDir() || QFile::link(DataDir, own));

        registerBuiltInWorkspaceViews();
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        bool givePassword = false;
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        answers.m_onDialog = [&](QDialog* dialog) {
            if (auto* prompt = qobject_cast<QInputDialog*>(dialog)) {
                if (!givePassword) {
                    prompt->reject();
                    return;
                }
                prompt->setTextValue(QStringLiteral("admin"));
                prompt->accept();
            } else if (qobject_cast<ProjectManagementDialog*>(dialog)) {
                // Clicked from the dialog's own loop: the answers to come
                // are given by this same watch.
                if (auto* open = dialog->findChild<QPushButton*>(QStringLiteral("openBtn")))
                    QMetaObject::invokeMethod(open, &QPushButton::click, Qt::QueuedConnection);
            } else {
                dialog->reject();
            }
        };
        auto openByRoad = [&] {
            if (road == QLatin1String("dialog")) {
                w.openProjectManagement();
            } else if (road == QLatin1String("menu")) {
                emit w.recentAppMenu()->aboutToShow();
                QMenu* recent = w.recentAppMenu()->actions().value(0) ? w.recentAppMenu()->actions().first()->menu()
                                                                      : nullptr;
                QVERIFY(recent);
                emit recent->aboutToShow();
                QVERIFY(!recent->actions().isEmpty());
                recent->actions().first()->trigger();
            } else {
                auto* panel = w.findChild<AppProjectPanel*>(QStringLiteral("appProjectPanel"));
                auto* open = panel ? panel->findChild<QPushButton*>(QStringLiteral("openBtn")) : nullptr;
                QVERIFY(open);
                open->click();
            }
        };
        const QString said = QStringLiteral("The data folder %1 of Recent/sim no longer exists, so Recent/sim is opened "
                                            "with the data folder %2 instead.")
                                 .arg(gone, appSedonaDir().absolutePath());
        const QString prompt = QStringLiteral("QInputDialog Password:");

        openByRoad();
        QTRY_VERIFY(answers.texts().contains(prompt));
        QStringList texts = answers.texts();
        texts.removeIf([](const QString& text) { return text.startsWith(QLatin1String("ProjectManagementDialog")); });
        QCOMPARE(texts, QStringList({said, prompt}));
        QVERIFY(w.deviceMediators().isEmpty());
        QCOMPARE(QSettings().value(storedKey).toString(), gone);

        givePassword = true;
        openByRoad();
        QVERIFY2(shown(w), qPrintable(answers.texts().join(QLatin1Char('\n'))));
        QCOMPARE(w.currentMediator()->deviceData()->sedonaDataDir().absolutePath(), appSedonaDir().absolutePath());
        QCOMPARE(answers.texts().count(said), 2);
        QCOMPARE(QSettings().value(storedKey).toString(), gone);
        QCOMPARE(readHostInfo(QStringLiteral("Projects/Recent"), QStringLiteral("sim")).dataDir,
                 appSedonaDir().absolutePath());
    }

    // A data folder deleted while its device is open: the reconnection (as
    // after a restart) says so before it connects and opens with the
    // program's own folder; the entry keeps its folder.
    void goneDataFolderAtReconnect()
    {
        QTemporaryDir folders;
        const QString folder = folders.filePath(QStringLiteral("folder"));
        QVERIFY(QFile::link(DataDir, folder));
        const QString own = appSedonaDir().absolutePath();
        QDir().rmdir(own);
        QVERIFY(QFileInfo(own).isDir() || QFile::link(DataDir, own));
        writeEntry(true);
        const QString storedKey = QStringLiteral("Projects/Recent/hosts/1/dataDir");
        QSettings().setValue(storedKey, folder);
        MainWindow w;
        QVERIFY(openDevices(w, 1, false));
        QPointer<DeviceMediator> m = w.currentMediator();
        QCOMPARE(m->deviceData()->sedonaDataDir().absolutePath(), folder);

        QVERIFY(QFile::remove(folder));
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        w.requestReconnect(m, nullptr, 0);
        QVERIFY(QTest::qWaitFor([&] { return !m && shown(w); }, 20000));
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("The data folder %1 of Recent/sim no longer exists, so "
                                                             "Recent/sim is opened with the data folder %2 instead.")
                                                  .arg(folder, own)});
        QCOMPARE(w.currentMediator()->deviceData()->sedonaDataDir().absolutePath(), own);
        QCOMPARE(QSettings().value(storedKey).toString(), folder);
    }

    // The conversion dialog starts with the current device's data folder.
    void conversionGetsTheCurrentDevice()
    {
        writeEntry(true);
        MainWindow w;
        QVERIFY(openDevices(w, 1, false));
        // The conversion dialog is answered whenever it is the one on top;
        // any box that comes on the way is closed and named.
        QString folder;
        Answerer answers([](const QString&) { return QMessageBox::Ok; });
        answers.m_onDialog = [&folder](QDialog* dialog) {
            if (auto* chooser = dialog->findChild<DataFolderChooser*>(QStringLiteral("dataFolderChooser")))
                folder = chooser->selectedDataFolder();
            dialog->reject();
        };
        w.convertSab2Sax();
        QVERIFY2(folder == DataDir, qPrintable("the folder: " + folder + "\nthe windows answered:\n" + answers.texts().join('\n')));
    }

    // A controller whose platform is not supported is closed, with a word
    // only for the one retired family.
    void unsupportedPlatform()
    {
        writeEntry(true);
        MainWindow w;
        w.openDevice("Projects/Recent", "sim");
        QVERIFY(shown(w));
        DeviceMediator* m = w.currentMediator();
        ISedonaData* data = m->deviceData();
        data->setPlatformId(QStringLiteral("ondrix-ondrixm27-1.0.45.20"));
        QString text;
        answerMessageBox(QMessageBox::Ok, &text);
        w.addSedonaNavTab(data);
        QVERIFY(text.startsWith(QStringLiteral("Ondrix M27 is not supported anymore")));
        QVERIFY(w.deviceMediators().isEmpty());
    }

    // A password marked remembered that the store cannot give back (no
    // secret service) is asked for instead of sending an empty one.
    void rememberedButMissingIsAskedFor()
    {
        writeEntry(true);
        m_fixture->store()->removePassword(hostPasswordKey("Projects/Recent", "sim"));
        MainWindow w;
        QString title;
        onNextModal([&title](QWidget* modal) {
            title = modal->windowTitle();
            static_cast<QDialog*>(modal)->reject();
        });
        w.openDevice("Projects/Recent", "sim");
        QCOMPARE(title, QStringLiteral("Authentication"));
        QVERIFY(w.deviceMediators().isEmpty());
    }

    void cancelledPromptOpensNothing()
    {
        writeEntry(false);
        MainWindow w;
        QString title;
        onNextModal([&title](QWidget* modal) {
            title = modal->windowTitle();
            static_cast<QDialog*>(modal)->reject();
        });
        w.openDevice("Projects/Recent", "sim");
        QCOMPARE(title, QStringLiteral("Authentication"));
        QVERIFY(w.deviceMediators().isEmpty());
    }

    void serverClosedMessage()
    {
        MainWindow w;
        QString text;
        answerMessageBox(QMessageBox::Ok, &text);
        w.onDeviceServerClosed(nullptr, QStringLiteral("login refused"));
        QCOMPARE(text, QStringLiteral("Connection is closed by the device: login refused"));
    }

    // The message comes from the event loop: a proxy deleted before it (a
    // device the user closed goes once its connection has) is not named.
    void serverClosedAfterProxyWent()
    {
        MainWindow w;
        QUdpSocket silent; // takes the datagrams and answers none
        QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
        DeviceInfo info;
        info.host = QStringLiteral("127.0.0.1");
        info.address = QHostAddress::LocalHost;
        info.port = silent.localPort();
        info.user = QStringLiteral("admin");
        info.desc = QStringLiteral("silent");
        w.doOpenDevice(info);
        QCOMPARE(w.deviceMediators().size(), 1);
        QPointer<SedonaProxy> proxy = w.deviceMediators().first()->getProxy();
        QVERIFY(proxy);
        MessageBoxAnswerer answerer(QMessageBox::Ok);
        emit proxy->deviceServerClosed(proxy.data(), QStringLiteral("shut down"));
        delete proxy.data();
        QTRY_VERIFY(answerer.texts().contains(QStringLiteral("Connection is closed by the device: shut down")));
    }

    // A restart closes the device, counts down and "Connect Now" reopens it.
    void restartReconnects()
    {
        writeEntry(true);
        MainWindow w;
        w.openDevice("Projects/Recent", "sim");
        QVERIFY(shown(w));
        // Guarded: the new mediator may well live at the old one's address.
        QPointer<DeviceMediator> first = w.currentMediator();
        QString okText;
        ModalWatch watch([&okText](QWidget* modal) {
            auto* wait = qobject_cast<WaitDialog*>(modal);
            if (!wait)
                return false;
            for (QPushButton* b : wait->findChildren<QPushButton*>()) {
                if (b->text() == QLatin1String("Connect Now")) {
                    okText = b->text();
                    b->click();
                    return true;
                }
            }
            return false;
        });
        emit first->appRestartRequested(5000);
        QTRY_VERIFY_WITH_TIMEOUT(!okText.isEmpty(), 30000);
        QVERIFY(shown(w));
        QCOMPARE(w.deviceMediators().size(), 1);
        QVERIFY(w.currentMediator() && w.currentMediator() != first.data());
    }

    // The controller ends the session for a restart asked of it before the
    // window heard of the request (as when its answer overtakes the
    // reconnection the request's sender asks for): the device is opened
    // again after the wait, and its closing is not said as a loss.
    void restartEndedByTheDevice()
    {
        writeEntry(true);
        MainWindow w;
        w.openDevice("Projects/Recent", "sim");
        QVERIFY(shown(w));
        QPointer<DeviceMediator> first = w.currentMediator();
        QStringList boxes;
        int waits = 0;
        ModalWatch watch(
            [&](QWidget* modal) {
                if (auto* wait = qobject_cast<WaitDialog*>(modal)) {
                    ++waits;
                    wait->accept();
                    return true;
                }
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (box) {
                    boxes << box->text();
                    box->reject();
                }
                return box != nullptr;
            },
            false);
        first->getProxy()->restartApp();
        QTRY_VERIFY_WITH_TIMEOUT(!first, 10000);
        QVERIFY(shown(w));
        QCOMPARE(w.deviceMediators().size(), 1);
        QCOMPARE(waits, 1);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));
    }

    // Two tabs on one controller, the other with a page of unsaved edits; a
    // Restore's restart is sent from the first. The controller ends the
    // asking tab's session (a), the other tab's (b), and the window hears
    // the restart's request for the reconnection (r), in every order, each
    // once the one before was handled; the wait before reconnecting (not
    // counting down) is held open until all three came, unless the other
    // tab's question waits beneath it. The asking tab opens again; the other
    // is told, once, what restarted the device.
    void restartWithAnotherTabOpen_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("asking tab ended, other tab ended, reconnection asked") << "abr";
        QTest::newRow("asking tab ended, reconnection asked, other tab ended") << "arb";
        QTest::newRow("other tab ended, asking tab ended, reconnection asked") << "bar";
        QTest::newRow("other tab ended, reconnection asked, asking tab ended") << "bra";
        QTest::newRow("reconnection asked, asking tab ended, other tab ended") << "rab";
        QTest::newRow("reconnection asked, other tab ended, asking tab ended") << "rba";
        // o: the asking tab is open again (its new session ready).
        QTest::newRow("asking tab ended, reconnection asked, asking tab open again, other tab ended") << "arob";
    }
    void restartWithAnotherTabOpen()
    {
        QFETCH(QString, order);
        registerBuiltInWorkspaceViews();
        writeEntry(true, 2);
        SoxServer::Options options;
        options.keepSessionsAtRestart = true;
        m_server->setOptions(options);
        QList<quint16> sessions;
        connect(m_server->dasp(), &DaspServer::sessionOpened, this,
                [&sessions](quint16 id, const QString&) { sessions << id; });
        MainWindow w;
        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openDevice("Projects/Recent", "sim");
        QVERIFY(shown(w));
        QPointer<DeviceMediator> asking = w.currentMediator();
        w.openDevice("Projects/Recent", "sim2");
        QVERIFY(shown(w, 2));
        QPointer<DeviceMediator> other = w.currentMediator();
        QVERIFY(other && other != asking);
        QCOMPARE(sessions.size(), 2);
        QVERIFY(editNewPage(other, QStringLiteral("Recent/sim2")));

        QSignalSpy requests(m_server.get(), &SoxServer::requestReceived);
        asking->getProxy()->restartApp(QStringLiteral("Restore"));
        QVERIFY(QTest::qWaitFor(
            [&requests] {
                return std::any_of(requests.cbegin(), requests.cend(),
                                   [](const QList<QVariant>& r) { return r.at(1).toByteArray().startsWith('i'); });
            },
            10000));

        // Sends each event once the one before it was handled; runs inside
        // whatever dialog is open.
        int next = 0;
        bool sent = false;
        const auto send = [&](QChar event) {
            if (event == QLatin1Char('a'))
                m_server->dasp()->closeSession(sessions.at(0));
            else if (event == QLatin1Char('b'))
                m_server->dasp()->closeSession(sessions.at(1));
            else if (event == QLatin1Char('r') && asking) // as the Kit Management page's signal reaches the tab
                asking->onAppRestarting();
        };
        const auto handled = [&](QChar event) {
            if (event == QLatin1Char('o')) {
                DeviceMediator* current = w.currentMediator();
                return current && current != other.data() && current->navTree();
            }
            const QList<DeviceMediator*> open = w.deviceMediators();
            return !open.contains(event == QLatin1Char('b') ? other.data() : asking.data());
        };
        QTimer stepper;
        connect(&stepper, &QTimer::timeout, this, [&] {
            if (next >= order.size())
                return;
            const QChar event = order.at(next);
            if (!std::exchange(sent, true)) {
                send(event);
                return;
            }
            if (handled(event)) {
                ++next;
                sent = false;
            }
        });
        QStringList boxes;
        int waits = 0;
        // The other tab's question under the wait (which opened over it):
        // no one can answer it before the wait ends, as its count would.
        const auto questionBeneath = [] {
            const QList<QWidget*> windows = QApplication::topLevelWidgets();
            return std::any_of(windows.cbegin(), windows.cend(), [](QWidget* window) {
                return qobject_cast<QMessageBox*>(window) && window->isVisible();
            });
        };
        ModalWatch watch(
            [&](QWidget* modal) {
                if (auto* wait = qobject_cast<WaitDialog*>(modal)) {
                    if (QTimer* countdown = wait->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
                        countdown->stop();
                    if (next < order.size() && order.at(next) != QLatin1Char('o') && !questionBeneath())
                        return false;
                    ++waits;
                    wait->accept();
                    return true;
                }
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box)
                    return false;
                boxes << box->windowTitle() + QLatin1Char('|') + box->text();
                if (QAbstractButton* discard = box->button(QMessageBox::Discard))
                    discard->click();
                else
                    box->reject();
                return true;
            },
            false, 30000);
        stepper.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(next == order.size(), 30000);
        // The asking tab opens again.
        const auto state = [&] {
            return QStringLiteral("waits %1, devices %2, watch timed out %3, boxes: %4")
                .arg(waits)
                .arg(w.deviceMediators().size())
                .arg(watch.timedOut())
                .arg(boxes.join(QLatin1Char('|')));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(waits == 1 && w.deviceMediators().size() == 1 && w.currentMediator()
                                      && w.currentMediator()->navTree(),
                                  qPrintable(state()), 30000);
        QVERIFY(!asking && !other);
        const QString device = QStringLiteral("(127.0.0.1:%1)").arg(m_server->port());
        QCOMPARE(w.currentMediator()->deviceLabel(), QStringLiteral("Recent/sim ") + device);
        // The other tab is told once, in its pages' question, what restarted
        // the device.
        QCOMPARE(boxes,
                 QStringList{QStringLiteral("Device Closed|Device Recent/sim2 %1 closed: the device restarted its "
                                            "application for the Restore asked of it from Recent/sim %1.\nThese "
                                            "pages have unsaved edits:\npage1\n\nSave them ?")
                                 .arg(device)});
        QVERIFY(!watch.timedOut());
        w.closeDevice(w.currentMediator());
    }

    // A component dropped in the navigation tree is reordered, or moved into
    // another composite, on the controller.
    void treeDropsReachTheController()
    {
        writeEntry(true);
        MainWindow w;
        w.setObjectName(QStringLiteral("ZelMainWindow"));
        w.openDevice("Projects/Recent", "sim");
        QVERIFY(shown(w));
        DeviceMediator* m = w.currentMediator();
        m->loadAllData();
        IComponent* app = m->deviceData()->appComponent();
        QVERIFY(QTest::qWaitFor([app] { return app->isDescendantDataLoaded(Tree); }, 10000));
        AppTreeModel* model = m->navModel();
        model->fetchAll(model->index(0, 0));
        SimvexApp* sim = m_server->app();
        QCOMPARE(sim->component(10)->kids.mid(0, 3), (QList<quint16>{11, 12, 13}));

        // "adder" dropped onto its folder becomes the folder's first child.
        QMimeData adder;
        adder.setData("application/x-component-object", "13");
        QVERIFY(model->dropMimeData(&adder, Qt::MoveAction, -1, -1, model->findIndexByKey(10)));
        QTRY_COMPARE(sim->component(10)->kids.mid(0, 3), (QList<quint16>{13, 11, 12}));
        // The tree follows when the controller reports the new order.
        auto firstOfPlay = [model] {
            const QModelIndex play = model->findIndexByKey(10);
            if (model->canFetchMore(play))
                model->fetchMore(play);
            return model->index(0, 0, play).data(NodeKeyRole).toInt();
        };
        QTRY_COMPARE(firstOfPlay(), 13);

        // "offset" dropped onto another folder moves into it, undoably.
        QMimeData offset;
        offset.setData("application/x-component-object", "19");
        QVERIFY(model->dropMimeData(&offset, Qt::MoveAction, -1, -1, model->findIndexByKey(1)));
        auto childNamed = [sim](quint16 parent, const QString& name) {
            for (quint16 id : sim->component(parent)->kids) {
                if (sim->component(id) && sim->component(id)->name == name)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(childNamed(1, "offset"), 10000);
        QTRY_VERIFY(!childNamed(10, "offset"));
        // The step is recorded once the device confirmed the delete.
        QTRY_COMPARE(w.defaultUndoStack()->count(), 1);
    }

    // The action state follows the device's wire sheet in front, and the
    // commands reach it.
    void wireSheetCommands()
    {
        registerBuiltInWorkspaceViews();
        writeEntry(true);
        MainWindow w;
        w.openDevice("Projects/Recent", "sim");
        QVERIFY(shown(w));
        DeviceMediator* m = w.currentMediator();
        QTRY_VERIFY(m->isWireSheetView());
        w.updateActions();
        auto action = [&w](const QString& text) -> QAction* {
            for (QAction* a : w.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (a->text() == text)
                    return a;
            }
            return nullptr;
        };
        for (const char* on : {"Search Object", "&Select All", "Deploy ...", "Go To Parent"})
            QVERIFY2(action(QLatin1String(on))->isEnabled(), on);
        for (const char* off : {"&Copy", "Preview ...", "Make Group"})
            QVERIFY2(!action(QLatin1String(off))->isEnabled(), off);
        QVERIFY(w.findChild<QToolBar*>("wiresheetToolBar")->isEnabled());
        QVERIFY(!w.findChild<QToolBar*>("zelGraphics")->isEnabled());
        QVERIFY(w.findChild<QToolBar*>("zelGraphicsUtility")->isEnabled());
        // The application has no custom view: the view button is off.
        auto* viewButton = m->centralTabWidget()->findChild<QToolButton*>("SwitchViewToolBtn");
        QVERIFY(viewButton && !viewButton->isEnabled());

        // Select All selects on the sheet (once its blocks are there);
        // copying is offered at once.
        QTRY_VERIFY([&] {
            action("&Select All")->trigger();
            return action("&Copy")->isEnabled();
        }());
        QVERIFY(action("Align &Bottom")->isEnabled());
        auto* align = w.findChild<QToolButton*>("AlignmentToolBtn");
        action("Align &Bottom")->trigger();
        QCOMPARE(align->defaultAction(), action("Align &Bottom"));

        // One find dialog, brought back by a second command.
        action("Search Object")->trigger();
        action("Search Object")->trigger();
        QCOMPARE(w.findChildren<FindDialog*>().size(), 1);
        QVERIFY(w.findChild<FindDialog*>()->isVisible());
        QVERIFY(w.findChild<FindDialog*>()->windowFlags() & Qt::WindowStaysOnTopHint);
        // Hits of the sheet in front go to the dialog (which sorts them).
        auto hits = [&w] {
            QStringList ids;
            auto* view = w.findChild<FindDialog*>()->findChild<QTreeWidget*>("resultView");
            for (int i = 0; i < view->topLevelItemCount(); ++i)
                ids << view->topLevelItem(i)->text(0);
            return ids.join(' ');
        };
        w.onFindNext("sys::Folder", FindByTypeName, false, false);
        QCOMPARE(hits(), QStringLiteral("1 10"));
        w.onFindPrev("sys::Folder", FindByTypeName, false, false);
        QCOMPARE(hits(), QStringLiteral("1 10"));
        w.onFindNext("nothing like it", FindByName, false, true);
        QCOMPARE(hits(), QString());

        // Opening a folder on the sheet (a double click) shows its sheet.
        IComponent* folder = m->deviceData()->component(10);
        QVERIFY(folder);
        auto* sheet = qobject_cast<QGraphicsView*>(m->currentView()->widget());
        QVERIFY(sheet && sheet->scene());
        QVERIFY(QMetaObject::invokeMethod(sheet->scene(), "componentActivated", Q_ARG(IComponent*, folder)));
        QTRY_COMPARE(m->currentView()->component(), folder);
    }

    // Every road between the window, the workspace and its views in the real
    // program: the docks follow the view in front, find and links focus the
    // block they name, a widget node selects its widget, a moved folder takes
    // its open page along. The fixture fails the test on any warning of a
    // connection or call that failed at run time.
    // The status line shows the selection of the view in front: another
    // view (a tab, a device, the start page) does not keep an earlier
    // count. The find results go with the device they came from.
    void statusAndFindFollowTheDevice()
    {
        registerBuiltInWorkspaceViews();
        writeEntry(true, 2);
        MainWindow w;
        w.resize(1200, 800);
        QVERIFY(openDevices(w, 1, false));
        DeviceMediator* m = w.currentMediator();
        ISedonaData* data = m->deviceData();
        m->loadAllData();
        QVERIFY(QTest::qWaitFor([data] { return data->appComponent()->isDescendantDataLoaded(Tree); }, 10000));
        emit m->navTree()->componentActivated(10);
        auto sheet = [m] { return qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView()); };
        QTRY_COMPARE(m->currentView()->component(), data->component(10));
        QTRY_VERIFY_WITH_TIMEOUT(sheet() && sheet()->sheetScene()->componentItem(13), 10000);
        sheet()->sheetScene()->clearSelection();
        sheet()->sheetScene()->selectComponent(11);
        sheet()->sheetScene()->selectComponent(13);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("2 objects selected"));

        // Another tab with a sheet and nothing selected: no count.
        MediatorBase::setAltPressedForTesting([] { return true; });
        emit m->navTree()->componentActivated(1);
        MediatorBase::setAltPressedForTesting(nullptr);
        QCOMPARE(m->centralTabWidget()->count(), 2);
        QTRY_COMPARE(m->currentView()->component(), data->component(1));
        QCOMPARE(w.statusBar()->currentMessage(), QString());
        // Back: the sheet's own selection.
        m->centralTabWidget()->setCurrentIndex(0);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("2 objects selected"));

        // Results found on this device; a second device opened and shown.
        w.doFind();
        auto* find = w.findChild<FindDialog*>();
        QVERIFY(find);
        auto* results = find->findChild<QTreeWidget*>(QStringLiteral("resultView"));
        QVERIFY(results);
        emit find->findNext(QStringLiteral("e"), FindByName, false, true);
        QVERIFY(results->topLevelItemCount() > 0);
        // The rows follow the device by id: another session renames setpt
        // and deletes the adder.
        const auto rowOf = [results](quint16 id) -> QString {
            for (int i = 0; i < results->topLevelItemCount(); ++i) {
                if (results->topLevelItem(i)->text(0) == QString::number(id))
                    return results->topLevelItem(i)->text(2);
            }
            return QStringLiteral("<no row>");
        };
        QCOMPARE(rowOf(12), QStringLiteral("/play/setpt"));
        QCOMPARE(rowOf(13), QStringLiteral("/play/adder"));
        {
            SedonaProxy other(QHostAddress::LocalHost, m_server->port(), QStringLiteral("other"));
            other.start(QStringLiteral("admin"), QStringLiteral("admin"), QDir(DataDir));
            QTRY_VERIFY_WITH_TIMEOUT(other.getData() && other.getData()->appComponent(), 10000);
            other.getData()->appComponent()->loadDescendantData(Tree);
            QTRY_VERIFY_WITH_TIMEOUT(other.getData()->component(12) && other.getData()->component(13), 10000);
            other.onNameChanged(12, QStringLiteral("setZ"));
            QTRY_COMPARE_WITH_TIMEOUT(rowOf(12), QStringLiteral("/play/setZ"), 10000);
            other.onDeleteComponent({13});
            QTRY_COMPARE_WITH_TIMEOUT(rowOf(13), QStringLiteral("<no row>"), 10000);
            other.close();
        }
        w.openDevice("Projects/Recent", entryDesc(1));
        QVERIFY(shown(w, 2));
        DeviceMediator* second = w.currentMediator();
        QVERIFY(second != m);
        QTRY_VERIFY_WITH_TIMEOUT(second->isWireSheetView(), 10000);
        QCOMPARE(w.statusBar()->currentMessage(), QString());
        // A result of the first device does not act on the second one.
        const QList<quint16> before = second->currentWireSheetScene()->componentIds(true);
        emit find->focusComponent(13);
        QCOMPARE(second->currentWireSheetScene()->componentIds(true), before);

        // The first device closed: its results go.
        w.closeDevice(m);
        QCOMPARE(results->topLevelItemCount(), 0);
        // A text about the device does not outlive it.
        w.showStatusMsg(QStringLiteral("Action 'sys::App.save' completed"), 5000);
        w.closeDevice(second);
        QVERIFY(w.deviceMediators().isEmpty());
        QCOMPARE(w.statusBar()->currentMessage(), QString());
    }

    // Paste and deploy are the window's keys while a page is in front,
    // wherever the focus is in the window.
    void pageKeysAreTheWindows()
    {
        MainWindow w;
        const QPointer<GraphicView> page = openNewPage(w, QStringLiteral("keys.gr"));
        QVERIFY(page);
        DeviceMediator* m = w.currentMediator();
        GxWidgetData label;
        label.dataType = QStringLiteral("Label");
        label.widgetClass = QStringLiteral("GrLabel");
        page->graphicScene()->addGxObject(&label, QPointF(10, 10));
        page->graphicScene()->doSelectAll();
        page->graphicScene()->doCopy(false);
        QString why;
        QVERIFY2(activateAndWait(&w, &why), qPrintable(why));
        m->navTree()->setFocus();
        QCOMPARE(QApplication::focusWidget(), m->navTree());
        QTest::keyClick(m->navTree(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(page->graphicScene()->getGxObjects(false).size(), 2);
        QCOMPARE(page->save(), QString());

        QStringList asked;
        {
            ModalWatch watch(recordAndReject(&asked));
            QTest::keyClick(m->navTree(), Qt::Key_F5);
            QVERIFY(QTest::qWaitFor([&watch] { return watch.handled() > 0 || watch.timedOut(); }, 30000));
        }
        qInfo() << "F5 asked:" << asked;
        QVERIFY2(!asked.isEmpty(), "F5 started no deployment");
        m->getProxy()->close();
    }

    // F5 is Deploy in the main window and Build in Kit Development: a key
    // pressed in a field of the kit.xml form, with the kit window in front
    // and the main window's Deploy live behind it, builds the kit and
    // deploys nothing. The key goes in as the window system gives it.
    void f5IsEachWindowsOwn()
    {
        MainWindow w;
        const QPointer<GraphicView> page = openNewPage(w, QStringLiteral("f5.gr"));
        QVERIFY(page);
        DeviceMediator* m = w.currentMediator();
        QAction* deploy = nullptr;
        for (QAction* a : w.findChildren<QAction*>()) {
            if (a->shortcut() == QKeySequence(Qt::Key_F5))
                deploy = a;
        }
        QVERIFY(deploy && deploy->isEnabled());

        QTemporaryDir kits;
        const QString kitDir = kits.filePath(QStringLiteral("demo"));
        QVERIFY(QDir().mkpath(kitDir) && QDir().mkpath(kits.filePath(QStringLiteral("data/kits"))));
        QVERIFY(writeAll(kitDir + QStringLiteral("/kit.xml"),
                         "<sedonaKit name=\"demo\" vendor=\"Demo\" description=\"d\" version=\"1.0.0\">\n"
                         "  <depend on=\"sys 1.0+\"/>\n  <source dir=\".\"/>\n</sedonaKit>\n"));
        registerKitDevWindow();
        w.openKitDevWindow();
        QPointer<KitDevMainWindow> kitDev =
            qobject_cast<KitDevMainWindow*>(findTopLevelWidget(QStringLiteral("kitDevMainWindow")));
        QVERIFY(kitDev);
        const auto closeKitDev = qScopeGuard([&kitDev] { delete kitDev.data(); });
        kitDev->openKit(QString(), KitInfo{kitDir, kits.filePath(QStringLiteral("data"))});
        QPointer<KitDevMediator> workspace = kitDev->currentWorkspace();
        QVERIFY(workspace && workspace->currentView());
        auto* field = workspace->currentView()->widget()->findChild<QLineEdit*>();
        QVERIFY(field);
        QString why;
        QVERIFY2(activateAndWait(kitDev, &why), qPrintable(why));
        field->setFocus();
        QCOMPARE(QApplication::focusWidget(), field);

        QSignalSpy built(kitDev.data(), &KitDevMainWindow::buildOutput);
        QSignalSpy deployed(deploy, &QAction::triggered);
        QStringList asked;
        ModalWatch watch(recordAndReject(&asked), false);
        QTest::keyClick(kitDev->windowHandle(), Qt::Key_F5);
        QTRY_VERIFY2_WITH_TIMEOUT(!built.isEmpty(), qPrintable(asked.join(QLatin1Char('\n'))), 30000);
        QVERIFY2(deployed.isEmpty(), qPrintable(asked.join(QLatin1Char('\n'))));
        QTRY_VERIFY_WITH_TIMEOUT(!workspace->kitBuilder() || !workspace->kitBuilder()->isBuilding(), 30000);
        watch.stop();
        m->getProxy()->close();
    }

    // The window's Save writes the page in front on a worker: the page is
    // saved once it is written, and a page that cannot be written is said in
    // a box and stays modified.
    void savePageInTheBackground()
    {
        MainWindow w;
        const QPointer<GraphicView> page = openNewPage(w, QStringLiteral("saved.gr"));
        QVERIFY(page);
        DeviceMediator* m = w.currentMediator();
        const QString pagePath = graphicsDir(QStringLiteral("Recent/sim")).filePath(QStringLiteral("saved.gr"));
        GxWidgetData label;
        label.dataType = QStringLiteral("Label");
        label.widgetClass = QStringLiteral("GrLabel");
        page->graphicScene()->addGxObject(&label, QPointF(10, 10));
        QVERIFY(page->isModified());
        QAction* save = nullptr;
        for (QAction* action : w.findChildren<QAction*>()) {
            if (action->shortcut() == QKeySequence(QKeySequence::Save))
                save = action;
        }
        QVERIFY(save);
        save->trigger();
        QVERIFY(page->graphicScene()->isSaving() || !page->isModified());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isModified(), 60000);
        QFile written(pagePath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()).count(QStringLiteral("<grObject ")), 1);
        written.close();

        // The page's file turned into a folder: it cannot be written.
        QVERIFY(QFile::remove(pagePath));
        QVERIFY(QDir().mkpath(pagePath));
        page->graphicScene()->addGxObject(&label, QPointF(60, 10));
        QStringList asked;
        {
            ModalWatch watch([&asked](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (box) {
                    asked << box->windowTitle();
                    box->reject();
                }
                return box != nullptr;
            });
            save->trigger();
            QVERIFY(QTest::qWaitFor([&watch] { return watch.handled() > 0 || watch.timedOut(); }, 60000));
        }
        QCOMPARE(asked, QStringList{QStringLiteral("Failed to save")});
        QVERIFY(page && page->isModified());
        QVERIFY(QDir(pagePath).removeRecursively());
        m->getProxy()->close();
    }

    void everyRoadArrives()
    {
        registerBuiltInWorkspaceViews();
        writeEntry(true);
        // A page with two widgets inside a folder of the device's graphics.
        const QDir graphics = graphicsDir(QStringLiteral("Recent/sim"));
        QVERIFY(graphics.mkpath(QStringLiteral("pumps")));
        QVERIFY(graphics.mkpath(QStringLiteral("site")));
        const QString pagePath = graphics.filePath(QStringLiteral("pumps/p1.gr"));
        {
            QFile page(pagePath);
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write(GxDoc::defaultContent());
        }
        MainWindow w;
        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openDevice("Projects/Recent", "sim");
        QVERIFY(shown(w));
        DeviceMediator* m = w.currentMediator();
        QTRY_VERIFY(m->isWireSheetView());
        auto groups = [m] {
            QStringList names;
            for (Property* p : m->browser()->properties())
                names << p->propertyName();
            return names;
        };
        auto sheet = [m] { return qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView()); };
        auto selectedOn = [&sheet] {
            WireSheet::WireSheetView* v = sheet();
            return v && v->sheetScene() ? v->sheetScene()->componentIds(true) : QList<quint16>();
        };
        ISedonaData* data = m->deviceData();
        IComponent* app = data->appComponent();

        // Opening the device fills the Properties dock with the application.
        QTRY_COMPARE_WITH_TIMEOUT(groups(), QStringList{app->typeAndName()}, 10000);
        // The application is named by its appName: the dock follows an edit
        // of it, there and back.
        const QString appName = app->name();
        const quint8 appNameSlot = quint8(app->lookupSlot(QStringLiteral("appName"))->id());
        for (const QString& name : {QStringLiteral("renamedApp"), appName}) {
            m->getProxy()->onValueChanged(app->id(), appNameSlot, QVariant(name));
            QTRY_COMPARE_WITH_TIMEOUT(groups(), QStringList{QStringLiteral("sys::App[%1]").arg(name)}, 10000);
        }
        // Hiding and showing a dock refills it.
        auto* properties = m->browser()->parentWidget();
        while (properties && !qobject_cast<QDockWidget*>(properties))
            properties = properties->parentWidget();
        QVERIFY(properties);
        properties->hide();
        m->browser()->clear();
        properties->show();
        QTRY_COMPARE(groups(), QStringList{app->typeAndName()});

        // A tree node opens its sheet; the docks follow.
        m->loadAllData();
        QVERIFY(QTest::qWaitFor([app] { return app->isDescendantDataLoaded(Tree); }, 10000));
        emit m->navTree()->componentActivated(10);
        IComponent* play = data->component(10);
        QTRY_COMPARE(m->currentView()->component(), play);
        QTRY_COMPARE_WITH_TIMEOUT(groups(), QStringList{play->typeAndName()}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sheet()->sheetScene()->componentItems().size(), play->childComponents().size(), 10000);

        // Another tab and back: the docks show the view in front each time.
        MediatorBase::setAltPressedForTesting([] { return true; });
        emit m->navTree()->componentActivated(1);
        MediatorBase::setAltPressedForTesting(nullptr);
        QCOMPARE(m->centralTabWidget()->count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(groups(), QStringList{data->component(1)->typeAndName()}, 10000);
        m->centralTabWidget()->setCurrentIndex(0);
        QCOMPARE(groups(), QStringList{play->typeAndName()});

        // A hit of the find dialog selects, centres and flashes its block.
        w.doFind();
        auto* find = w.findChild<FindDialog*>();
        QVERIFY(find);
        emit find->focusComponent(13);
        QCOMPARE(selectedOn(), QList<quint16>{13});
        QVERIFY(sheet()->sheetScene()->componentItem(13)->isFlashing());
        QCOMPARE(groups(), QStringList{data->component(13)->typeAndName()});
        find->hide();

        // A tree row of a component without a block on the sheet: the docks
        // show it (the sheet's selection goes); a row with a block selects it.
        const auto selectRow = [m](quint16 id) {
            const QModelIndex row = m->navModel()->findIndexByKey(int(id));
            if (row.isValid())
                m->navTree()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
            return row.isValid();
        };
        m->navModel()->fetchAll(QModelIndex());
        QVERIFY(selectRow(6));
        QTRY_COMPARE(groups(), QStringList{data->component(6)->typeAndName()});
        QCOMPARE(selectedOn(), QList<quint16>());
        QVERIFY(selectRow(11));
        QTRY_COMPARE(selectedOn(), QList<quint16>{11});
        QCOMPARE(groups(), QStringList{data->component(11)->typeAndName()});

        // Go to a linked object from the application's sheet.
        emit m->navTree()->componentActivated(0);
        QTRY_COMPARE(m->currentView()->component(), app);
        m->onActivateLinkedComp(10, 12);
        QTRY_COMPARE(m->currentView()->component(), play);
        QTRY_COMPARE_WITH_TIMEOUT(selectedOn(), QList<quint16>{12}, 10000);
        // A double click on a block asks for its own sheet.
        emit sheet()->sheetScene()->componentActivated(data->component(13));
        QTRY_COMPARE(m->currentView()->component(), data->component(13));

        // A widget node of the tree opens its page and selects the widget.
        m->openGraphicView(pagePath, false);
        // The page's row is revealed, its folders fetched on the way.
        QCOMPARE(m->navTree()->currentIndex().data(NodeKeyRole).toString(), pagePath);
        QPointer<GraphicView> page =
            qobject_cast<GraphicView*>(m->currentGraphicView() ? m->currentGraphicView()->widget() : nullptr);
        QVERIFY(page && page->graphicScene());
        GxWidgetData label;
        label.dataType = QStringLiteral("Label");
        label.widgetClass = QStringLiteral("GrLabel");
        page->graphicScene()->addGxObject(&label, QPointF(10, 10));
        page->graphicScene()->addGxObject(&label, QPointF(200, 200));
        const QString second = page->graphicScene()->getGxObjects(false).last()->name();
        QVERIFY(!second.isEmpty());
        page->graphicScene()->clearSelection();
        QCOMPARE(page->save(), QString());
        MediatorBase::setAltPressedForTesting([] { return true; });
        emit m->navTree()->componentActivated(0);
        MediatorBase::setAltPressedForTesting(nullptr);
        emit m->navTree()->graphicsActivated(pagePath, second);
        page = qobject_cast<GraphicView*>(m->currentGraphicView() ? m->currentGraphicView()->widget() : nullptr);
        QVERIFY(page && page->isViewFor(pagePath));
        QCOMPARE(page->graphicScene()->getGxObjects(true).size(), 1);
        QCOMPARE(page->graphicScene()->getGxObjects(true).first()->name(), second);
        QCOMPARE(groups().size(), 1);

        // Moving the page's folder in the tree takes the open page along.
        AppTreeModel* model = m->navModel();
        model->fetchAll(model->graphicsTopIndex());
        const QModelIndex folder = model->findIndexByKey(graphics.filePath(QStringLiteral("pumps")));
        const QModelIndex target = model->findIndexByKey(graphics.filePath(QStringLiteral("site")));
        QVERIFY(folder.isValid() && target.isValid());
        std::unique_ptr<QMimeData> mime(model->mimeData({folder}));
        QVERIFY(model->dropMimeData(mime.get(), Qt::MoveAction, -1, -1, target));
        const QString movedPath = graphics.filePath(QStringLiteral("site/pumps/p1.gr"));
        QVERIFY(page->isViewFor(movedPath));
        page->graphicScene()->addGxObject(&label, QPointF(300, 300));
        QVERIFY(page->isModified());
        QCOMPARE(page->save(), QString());
        QVERIFY(!QFileInfo::exists(graphics.filePath(QStringLiteral("pumps"))));
        QVERIFY(QFileInfo::exists(movedPath));

        // A widget node of a page that is no longer open opens it and selects the widget.
        emit m->navTree()->componentActivated(10);
        QTRY_VERIFY(!page);
        emit m->navTree()->graphicsActivated(movedPath, second);
        page = qobject_cast<GraphicView*>(m->currentGraphicView() ? m->currentGraphicView()->widget() : nullptr);
        QVERIFY(page && page->isViewFor(movedPath));
        QTRY_COMPARE(page->graphicScene()->getGxObjects(true).size(), 1);
        QCOMPARE(page->graphicScene()->getGxObjects(true).first()->name(), second);

        // The window's import entry reaches the graphic user-library box, which asks for a file.
        QString asked;
        QTimer::singleShot(0, &w, [&asked] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                asked = dialog->windowTitle();
                dialog->reject();
            }
        });
        w.onImportGxUserLib();
        QCOMPARE(asked, QStringLiteral("Import UserLib"));

        // The status texts of a sheet reach the status bar.
        emit m->navTree()->componentActivated(10);
        QTRY_VERIFY(sheet());
        emit sheet()->sheetScene()->updateStatusMessage(QStringLiteral("road walked"), 0);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("road walked"));
    }

    // Cancel at the first device's question ends the quit there: the second
    // device is not asked about, and both stay open.
    void cancelAtTheFirstOfTwoDevices()
    {
        writeEntry(true, 2);
        auto* w = new MainWindow;
        QVERIFY(openDevices(*w, 2, true));
        const QList<DeviceMediator*> open = w->deviceMediators();
        QStringList texts;
        {
            ModalWatch cancel(
                [&texts](QWidget* widget) {
                    auto* box = qobject_cast<QMessageBox*>(widget);
                    if (!box)
                        return false;
                    texts << box->text();
                    box->button(QMessageBox::Cancel)->click();
                    return true;
                },
                false);
            w->close();
        }
        QCOMPARE(texts.size(), 1);
        QVERIFY(w->isVisible());
        QCOMPARE(w->deviceMediators(), open);
        for (DeviceMediator* m : open)
            QVERIFY(m->isAppModified());
        MessageBoxAnswerer no(QMessageBox::No);
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 2 * SedonaProxy::ReleaseWaitMs);
        QCOMPARE(no.texts().size(), 2);
        delete w;
    }

    // Quitting with unsaved work of each kind: the device's application, a
    // page of the device and a file in Kit Development. Every question comes
    // before anything closes and names its work; Cancel at any of them ends
    // the quit with every window, device and page open; No to the device
    // still asks about its page.
    void quitAsksAboutEachUnsavedWork_data()
    {
        QTest::addColumn<QList<int>>("answers"); // device, page, kit development
        QTest::addColumn<bool>("quits");
        const int yes = QMessageBox::Yes, no = QMessageBox::No, cancel = QMessageBox::Cancel;
        QTest::newRow("Cancel at the device") << QList<int>{cancel} << false;
        QTest::newRow("device closed without an answer") << QList<int>{0} << false;
        QTest::newRow("No to the device, Cancel at its page") << QList<int>{no, cancel} << false;
        QTest::newRow("No, No, Cancel at Kit Development") << QList<int>{no, no, cancel} << false;
        QTest::newRow("No to everything") << QList<int>{no, no, no} << true;
        QTest::newRow("No to the device, Yes to its page, No to the kit file") << QList<int>{no, yes, no} << true;
    }
    void quitAsksAboutEachUnsavedWork()
    {
        QFETCH(QList<int>, answers);
        QFETCH(bool, quits);
        auto* w = new MainWindow;
        const QPointer<GraphicView> page = openNewPage(*w, QStringLiteral("quit.gr"));
        QVERIFY(page);
        QPointer<DeviceMediator> m = w->currentMediator();
        m->navModel()->onAppChanged();
        const QString pagePath = graphicsDir(QStringLiteral("Recent/sim")).filePath(QStringLiteral("quit.gr"));
        const QByteArray pageBefore = readAll(pagePath);
        GxWidgetData label;
        label.dataType = QStringLiteral("Label");
        label.widgetClass = QStringLiteral("GrLabel");
        page->graphicScene()->addGxObject(&label, QPointF(10, 10));
        QVERIFY(page->isModified());

        // Kit Development with an edited source file.
        QTemporaryDir kits;
        const QString kitDir = kits.filePath(QStringLiteral("demo"));
        const QString source = kitDir + QStringLiteral("/Foo.sedona");
        QVERIFY(QDir().mkpath(kitDir) && QDir().mkpath(kits.filePath(QStringLiteral("data/kits"))));
        QVERIFY(writeAll(kitDir + QStringLiteral("/kit.xml"),
                         "<sedonaKit name=\"demo\" vendor=\"Demo\" description=\"d\" version=\"1.0.0\">\n"
                         "  <depend on=\"sys 1.0+\"/>\n  <source dir=\".\"/>\n</sedonaKit>\n"));
        QVERIFY(writeAll(source, "class Foo\n{\n}\n"));
        registerKitDevWindow();
        w->openKitDevWindow();
        QPointer<KitDevMainWindow> kitDev =
            qobject_cast<KitDevMainWindow*>(findTopLevelWidget(QStringLiteral("kitDevMainWindow")));
        QVERIFY(kitDev);
        kitDev->openKit(QString(), KitInfo{kitDir, kits.filePath(QStringLiteral("data"))});
        QPointer<KitDevMediator> workspace = kitDev->currentWorkspace();
        QVERIFY(workspace);
        workspace->openFile(source, true);
        QVERIFY(workspace->currentEditor());
        workspace->currentEditor()->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "// edited\n");
        QVERIFY(workspace->isModified());

        // The questions, answered in turn (0: the box is closed without an answer).
        QStringList texts;
        QStringList details;
        ModalWatch watch(
            [&](QWidget* widget) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box)
                    return false;
                texts << box->text();
                details << box->informativeText();
                const int answer = texts.size() <= answers.size() ? answers.at(texts.size() - 1) : 0;
                if (QAbstractButton* button = answer ? box->button(QMessageBox::StandardButton(answer)) : nullptr)
                    button->click();
                else
                    box->reject();
                return true;
            },
            false);
        QAction* exit = nullptr;
        for (QAction* a : w->findChildren<QAction*>()) {
            if (a->text() == QLatin1String("&Exit"))
                exit = a;
        }
        QVERIFY(exit);
        exit->trigger();
        if (quits)
            QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 2 * SedonaProxy::ReleaseWaitMs);
        QCOMPARE(texts.size(), answers.size());
        const QString device = QStringLiteral("127.0.0.1:%1").arg(m_server->port());
        QVERIFY2(texts.at(0).startsWith(QStringLiteral("Save changes of device ")) && texts.at(0).contains(device),
                 qPrintable(texts.at(0)));
        QCOMPARE(details.at(0), QStringLiteral("Not saved: the application on the device (changed since the device "
                                               "last saved it) and the page quit. Yes saves all of it; No asks "
                                               "about each page."));
        if (texts.size() > 1)
            QVERIFY2(texts.at(1).startsWith(QStringLiteral("Save changes of page quit of device "))
                         && texts.at(1).contains(device),
                     qPrintable(texts.at(1)));
        if (texts.size() > 2)
            QCOMPARE(texts.at(2), QStringLiteral("Save changes of Foo.sedona before quit ?"));
        if (!quits) {
            // Everything as it was: nothing closed, saved or dropped.
            QVERIFY(w->isVisible());
            QCOMPARE(w->deviceMediators(), QList<DeviceMediator*>{m.data()});
            QVERIFY(m->isAppModified());
            QVERIFY(page && page->isModified());
            QVERIFY(kitDev && kitDev->isVisible() && workspace && workspace->isModified());
            QCOMPARE(readAll(pagePath), pageBefore);
            // Closed for good, dropping everything.
            watch.stop();
            ModalWatch drop(
                [](QWidget* widget) {
                    auto* box = qobject_cast<QMessageBox*>(widget);
                    if (box)
                        box->button(QMessageBox::No)->click();
                    return box != nullptr;
                },
                false);
            w->close();
            QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 2 * SedonaProxy::ReleaseWaitMs);
        } else {
            QVERIFY(w->deviceMediators().isEmpty());
            QVERIFY(!kitDev || !kitDev->isVisible());
            // The page was written only when asked to.
            QCOMPARE(readAll(pagePath) != pageBefore, answers.at(1) == QMessageBox::Yes);
        }
        QCOMPARE(readAll(source), QByteArray("class Foo\n{\n}\n"));
        delete w;
        if (kitDev)
            delete kitDev.data();
        setKitDevWindowFactory({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestDeviceRoad)
#include "tst_device_road.moc"
