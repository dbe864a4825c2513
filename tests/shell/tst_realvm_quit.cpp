// Quitting the program right after the user asked the real Sedona VM of the
// shared fixtures to restart its application: by File > Exit, by Ctrl+Q and
// by the window's close, with the device's Kit Management page open or not.
// The window goes once the device is closed, and nothing is left that would
// keep the program running or open the device again (no reconnection asked,
// no wait before connecting, no window shown); the VM, started again, sees
// no session of the program after the quit. Skips, saying why, when the
// fixture is absent or cannot run here.
#include "process_signals.h"
#include "sedona_vm_support.h"
#include "shell_test_support.h"
#include "window_activation.h"

#include "dasp_connection.h"
#include "dasp_session.h"
#include "device_mediator.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit_management_container.h"
#include "kit_management_flow.h"
#include "kit_management_panel.h"
#include "main_window.h"
#include "sedona_proxy.h"
#include "settings.h"
#include "slot.h"
#include "sox_commander.h"
#include "staging.h"
#include "wiresheet_host_adapter.h"

#include <QAction>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <csignal>

using namespace ShellTest;

#include "../common/debug_log.h"

class TestRealVmQuit : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SedonaVm::Framework> m_fw;
    std::unique_ptr<Fixture> m_fixture;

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
        s.setValue("dataDir", m_fw->home->path());
        s.setValue("rememberPass", true);
        m_fixture->store()->writePassword(hostPasswordKey("Projects/Recent", QStringLiteral("admin")),
                                          QStringLiteral("pw"));
        s.endArray();
        s.endGroup();
        s.sync();
    }

    // The windows a user would see: the program keeps running while one is.
    static QStringList visibleWindows()
    {
        QStringList shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible())
                shown << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()),
                                                        w->windowTitle());
        }
        return shown;
    }

    // The window shown with the device open and its application read.
    static bool openDevice(MainWindow* w, QPointer<DeviceMediator>* m)
    {
        w->setObjectName(QStringLiteral("ZelMainWindow"));
        w->show();
        w->openDevice(QStringLiteral("Projects/Recent"), QStringLiteral("admin"));
        if (!QTest::qWaitFor([w] { return w->currentMediator() && w->currentMediator()->navTree(); }, 15000))
            return false;
        *m = w->currentMediator();
        ISedonaData* data = (*m)->deviceData();
        return QTest::qWaitFor([data] { return data->appComponent(); }, 15000);
    }

    // The VM ended its process for the restart, or restarted its application
    // (by what it has said since the output's length vmSaid).
    bool restartedSince(int vmSaid)
    {
        const QString since = m_fw->vm->output().mid(vmSaid);
        return !m_fw->vm->isRunning()
            || since.indexOf(QLatin1String("[sys::App] running"), since.indexOf(QLatin1String("Restarting VM"))) > 0;
    }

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
        registerBuiltInWorkspaceViews();
        Logging::Logger::instance().addDestination(&recentLog());
        if (qEnvironmentVariableIsSet("ZEL_DEBUG_LOG"))
            Logging::Logger::instance().setLoggingLevel(Logging::DebugLevel);
    }
    void cleanupTestCase() { m_fw.reset(); }

    void init()
    {
        // The VM ends its process at each restart: every case starts it anew.
        QString error;
        QVERIFY2(m_fw->vm->start(*m_fw->home, &error), qPrintable(error));
        m_fixture = std::make_unique<Fixture>();
        writeEntry();
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            recentLog().printRecent();
        recentLog().clearRecent();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        m_fixture.reset();
    }

    void quitRightAfterARestart_data()
    {
        QTest::addColumn<QString>("quit");
        QTest::addColumn<bool>("kitManagement");
        for (const char* quit : {"File > Exit", "Ctrl+Q", "window close"}) {
            for (const bool kits : {true, false}) {
                QTest::newRow(qPrintable(QStringLiteral("%1, Kit Management %2")
                                             .arg(QLatin1String(quit), kits ? QStringLiteral("open")
                                                                            : QStringLiteral("not open"))))
                    << QString::fromLatin1(quit) << kits;
            }
        }
    }
    void quitRightAfterARestart()
    {
        QFETCH(QString, quit);
        QFETCH(bool, kitManagement);
        // Exit carries the platform's standard Quit key (Ctrl+Q under X11);
        // some platforms (offscreen, Windows) bind none.
        if (quit == QLatin1String("Ctrl+Q") && QKeySequence(QKeySequence::Quit).isEmpty())
            QSKIP("this platform binds no key to the standard Quit");
        // Every question (close with requests unanswered, say) is answered Yes.
        Answerer answers([](const QString&) { return QMessageBox::Yes; });
        QStringList flowSaid;
        KitManagementUi::setMessageHook(
            [&flowSaid](QMessageBox::Icon, const QString& title, const QString& text, QMessageBox::StandardButtons) {
                flowSaid << title + QLatin1Char('|') + text;
                return int(QMessageBox::Yes);
            });
        const auto unhook = qScopeGuard([] { KitManagementUi::setMessageHook({}); });

        auto w = std::make_unique<MainWindow>(nullptr);
        QPointer<DeviceMediator> m;
        QVERIFY(openDevice(w.get(), &m));
        ISedonaData* data = m->deviceData();
        if (kitManagement) {
            // The page reads the device (and saves its application) first.
            m->openKitManagementView();
            const QList<KitManagementContainer*> pages = w->findChildren<KitManagementContainer*>();
            QCOMPARE(pages.size(), 1);
            QSignalSpy ready(pages.first()->panel(), &KitManagementPanel::saxReady);
            QVERIFY2(ready.wait(60000), qPrintable(flowSaid.join('\n')));
        }
        if (quit == QLatin1String("Ctrl+Q")) {
            QString why;
            QVERIFY2(activateAndWait(w.get(), &why), qPrintable(why));
        }
        Slot* restart = data->appComponent()->lookupSlot(QStringLiteral("restart"));
        QVERIFY(restart);
        const int vmSaid = m_fw->vm->output().size();

        // Restart, Yes; and at once the quit.
        SedonaProxy* proxy = m->getProxy();
        proxy->onInvokeAction(data->appComponent()->id(), quint8(restart->id()));
        if (quit == QLatin1String("File > Exit")) {
            // The File menu's Exit.
            QAction* exit = nullptr;
            for (QAction* a : w->findChildren<QAction*>()) {
                if (a->text() == QLatin1String("&Exit") && a->shortcut() == QKeySequence(QKeySequence::Quit))
                    exit = a;
            }
            QVERIFY(exit);
            exit->trigger();
        } else if (quit == QLatin1String("Ctrl+Q")) {
            QTest::keySequence(w.get(), QKeySequence(QKeySequence::Quit));
        } else {
            // As the window system sends it for the window's close button.
            QCloseEvent close;
            QCoreApplication::sendEvent(w->windowHandle(), &close);
        }

        // The window goes once the device is closed (within its bounded
        // release wait).
        QVERIFY2(QTest::qWaitFor([&] { return !w->isVisible(); }, 30000),
                 qPrintable(answers.texts().join('\n') + flowSaid.join('\n')));
        // Nothing keeps the program running, and nothing opens the device
        // again: the quit is reached with no reconnection nor wait pending.
        QVERIFY2(visibleWindows().isEmpty(), qPrintable(visibleWindows().join('\n')));
        QVERIFY(!w->hasPendingReconnect());
        QVERIFY(!w->currentMediator());
        // The VM restarts (its process ends for it) and is started again:
        // the program does not come back to it, through the wait a
        // reconnection would take and past it.
        QVERIFY2(QTest::qWaitFor([&] { return restartedSince(vmSaid); }, 30000),
                 qPrintable(m_fw->vm->output().mid(vmSaid)));
        if (!m_fw->vm->isRunning()) {
            QString error;
            QVERIFY2(m_fw->vm->launch(&error), qPrintable(error));
        }
        const int started = m_fw->vm->output().size();
        QElapsedTimer waited;
        waited.start();
        // A reconnection would come 5 s after the device closed: the check
        // looks for it over twice that.
        while (waited.elapsed() < 12000) {
            QVERIFY2(!w->hasPendingReconnect() && !w->currentMediator(), "a reconnection after the quit");
            QVERIFY2(visibleWindows().isEmpty(), qPrintable(visibleWindows().join('\n')));
            QTest::qWait(100);
        }
        QVERIFY(!w->currentMediator());
        QVERIFY(w->findChildren<DeviceMediator*>().isEmpty());
        // No session after the quit (the VM logs each one it opens), no save.
        const QString after = m_fw->vm->output().mid(vmSaid);
        QVERIFY2(!after.contains(QLatin1String("[sox::SoxService] opened")) && !after.contains(QLatin1String("saved (")),
                 qPrintable(after));
        QVERIFY(m_fw->vm->output().size() >= started);
    }

    // A controller that takes requests slowly (paused here) has not taken
    // the restart asked just before the quit when the close's wait for the
    // releases ends: the restart is still queued behind requests it has not
    // acknowledged, or sent and not acknowledged itself. A close then would
    // drop it (the VM drops what a session had not handled when the session
    // closes). The close waits on: resumed, the VM restarts, and then the
    // window goes.
    void quitWithTheRestartNotTaken_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("waitSaid");
        QTest::newRow("still queued") << true << QStringLiteral("has not been sent the restart yet");
        QTest::newRow("sent, not acknowledged") << false << QStringLiteral("has not acknowledged the restart yet");
    }
    void quitWithTheRestartNotTaken()
    {
        QFETCH(bool, queued);
        QFETCH(QString, waitSaid);
        Answerer answers([](const QString&) { return QMessageBox::Yes; });
        auto w = std::make_unique<MainWindow>(nullptr);
        QPointer<DeviceMediator> m;
        QVERIFY(openDevice(w.get(), &m));
        ISedonaData* data = m->deviceData();
        SedonaProxy* proxy = m->getProxy();
        const DaspSession* session = proxy->connection()->session(proxy->sessionId());
        QVERIFY(session);
        // The open's own reads are over: nothing waits in the window.
        QVERIFY(QTest::qWaitFor(
            [proxy, session] { return Staging::isSettled(proxy) && session->sendWindow().pendingCount() == 0; },
            60000));
        Slot* restart = data->appComponent()->lookupSlot(QStringLiteral("restart"));
        QVERIFY(restart);
        const int vmSaid = m_fw->vm->output().size();

        const pid_t pid = pid_t(m_fw->vm->processId());
        QVERIFY(pid > 0);
        const auto resume = qScopeGuard([pid] { signalProcess(pid, SIGCONT); });
        QVERIFY(signalProcess(pid, SIGSTOP));
        if (queued) {
            // Reads the paused VM does not acknowledge fill the send window.
            for (int i = 0; i < 32 && session->sendWindow().queuedCount() == 0; ++i)
                proxy->getCommander()->readProp(data->appComponent()->id(), 0);
            QVERIFY2(session->sendWindow().queuedCount() > 0, "the reads did not fill the send window");
        }
        proxy->onInvokeAction(data->appComponent()->id(), quint8(restart->id()));
        QCOMPARE(session->sendWindow().queuedCount() > 1, queued);
        // Resumed once the close said that it waits for the restart.
        bool resumed = false;
        const LogTrigger resumeAtTheWait(waitSaid, [pid, &resumed] {
            resumed = signalProcess(pid, SIGCONT);
            return true;
        });
        for (QAction* a : w->findChildren<QAction*>()) {
            if (a->text() == QLatin1String("&Exit"))
                a->trigger();
        }
        QVERIFY2(QTest::qWaitFor([&resumed] { return resumed; }, 60000),
                 "the close did not wait for the restart");
        QVERIFY2(QTest::qWaitFor([&] { return restartedSince(vmSaid); }, 60000),
                 qPrintable(m_fw->vm->output().mid(vmSaid)));
        QVERIFY2(QTest::qWaitFor([&] { return !w->isVisible(); }, 60000), qPrintable(answers.texts().join('\n')));
        QVERIFY2(visibleWindows().isEmpty(), qPrintable(visibleWindows().join('\n')));
    }
};

QTEST_MAIN(TestRealVmQuit)
#include "tst_realvm_quit.moc"
