// Transfers of kit management to the real Sedona VM of the shared fixtures
// that stop half way: the VM paused (SIGSTOP) during an upload until the
// device times out, or paused and the flow cancelled. After SIGCONT the VM's
// files and the staged files on it are checked against what the flow said.
// Skips, saying why, when the fixture is absent or cannot run here.

#include "kit_test_support.h"
#include "sedona_vm_support.h"

#include "kit_management_container.h"
#include "kit_management_panel.h"
#include "file_transfer.h"
#include "logger.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <signal.h>

using namespace KitTest;

namespace {
// Calls the action from the logging call itself on the lines that hold the
// text, until it says it is done: the request logged has not been sent yet.
class LogTrigger : public Logging::Destination
{
public:
    LogTrigger(const QString& text, std::function<bool()> action)
        : m_text(text)
        , m_action(std::move(action))
    {
        Logging::Logger::instance().addDestination(this);
    }
    ~LogTrigger() override { Logging::Logger::instance().removeDestination(this); }
    void write(const QString& line, Logging::Level) override
    {
        // The action tells whether it is done.
        if (!m_done && line.contains(m_text))
            m_done = m_action();
    }

private:
    QString m_text;
    std::function<bool()> m_action;
    bool m_done = false;
};
} // namespace

class TestRealVmTransfers : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SedonaVm::Framework> m_fw;
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<UiAnswers> m_ui;
    std::unique_ptr<ErrorDialogCloser> m_errorCloser;
    std::unique_ptr<SedonaProxy> m_proxy;
    qint64 m_stoppedPid = 0;

    ISedonaData* deviceData() const { return m_proxy->getData(); }

    void resume()
    {
        if (m_stoppedPid > 0)
            ::kill(pid_t(m_stoppedPid), SIGCONT);
        m_stoppedPid = 0;
    }
    void pause()
    {
        const qint64 pid = m_fw->vm->processId();
        if (m_stoppedPid == 0 && pid > 0 && ::kill(pid_t(pid), SIGSTOP) == 0)
            m_stoppedPid = pid;
    }

private slots:
    void initTestCase()
    {
        m_fw = std::make_unique<SedonaVm::Framework>();
        if (!m_fw->skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("real Sedona VM not available: ") + m_fw->skipReason));
        KitManagementPanel::setReplyTimeout(30000);
    }
    void cleanupTestCase() { m_fw.reset(); }

    void init()
    {
        if (!m_fw->vm->isRunning()) {
            QString error;
            QVERIFY2(m_fw->vm->launch(&error), qPrintable(error));
        }
        m_app = std::make_unique<TestAppDir>();
        // A device that stops answering is given up within seconds.
        QSettings settings;
        settings.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 1000);
        settings.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 3);
        settings.setValue(QStringLiteral("Communication/Sox/receiveTimeOut"), 6000);
        m_ui = std::make_unique<UiAnswers>();
        m_errorCloser = std::make_unique<ErrorDialogCloser>();
        m_proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, m_fw->vm->port(), QStringLiteral("Project/RealVm"));
        m_proxy->start(QStringLiteral("admin"), QStringLiteral("pw"), QDir(m_fw->home->path()));
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
    }
    void cleanup()
    {
        resume();
        if (m_proxy)
            m_proxy->close();
        m_proxy.reset();
        m_errorCloser.reset();
        m_ui.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_app.reset();
    }

    // The VM paused during an upload of Restore, Upload App or Apply: either
    // the device times out (and its pages close, as the main window closes
    // them) or the user cancels. The flow's own report comes once, says the
    // application was not restarted and names what is left on the device;
    // after SIGCONT the VM's files are what they were, nothing is staged,
    // and a partial file holds no more than the report says was sent (a
    // Cancel stops the chunks).
    void pausedDuringUpload_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("pauseAt"); // percent of the file acknowledged; -1: before its open request
        QTest::addColumn<bool>("cancel");
        QTest::newRow("restore, kits.scode at 20%, time-out") << "restore" << "kits.scode" << 20 << false;
        QTest::newRow("restore, kits.scode at 20%, Cancel") << "restore" << "kits.scode" << 20 << true;
        QTest::newRow("restore, app.sab before its open, time-out") << "restore" << "app.sab" << -1 << false;
        QTest::newRow("restore, app.sab before its open, Cancel") << "restore" << "app.sab" << -1 << true;
        QTest::newRow("upload, app.sab before its open, time-out") << "upload" << "app.sab" << -1 << false;
        QTest::newRow("upload, app.sab before its open, Cancel") << "upload" << "app.sab" << -1 << true;
        QTest::newRow("apply, kits.scode at 20%, time-out") << "apply" << "kits.scode" << 20 << false;
        QTest::newRow("apply, kits.scode at 20%, Cancel") << "apply" << "kits.scode" << 20 << true;
        QTest::newRow("apply, app.sab before its open, Cancel") << "apply" << "app.sab" << -1 << true;
    }
    void pausedDuringUpload()
    {
        QFETCH(QString, flow);
        QFETCH(QString, file);
        QFETCH(int, pauseAt);
        QFETCH(bool, cancel);
        auto container = std::make_unique<KitManagementContainer>(deviceData());
        KitManagementPanel* panel = container->panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(120000));
        QVERIFY(ready.first().first().toBool());
        QDir vmDir = m_fw->vm->folder();
        const QByteArray vmSab = readBytes(vmDir.filePath(QStringLiteral("app.sab")));
        const QByteArray vmScode = readBytes(vmDir.filePath(QStringLiteral("kits.scode")));
        for (const QString& old : vmDir.entryList({QStringLiteral("*.writing"), QStringLiteral("*.stage")}, QDir::Files))
            QVERIFY(vmDir.remove(old));
        QTemporaryDir backup;
        QVERIFY(writeBytes(backup.filePath(QStringLiteral("app.sab")), vmSab));
        QVERIFY(writeBytes(backup.filePath(QStringLiteral("kits.scode")), vmScode));
        // As the main window does, the device's pages close when it times out.
        connect(m_proxy.get(), &SedonaProxy::deviceTimeout, this,
                [&container] { QTimer::singleShot(0, [&container] { container.reset(); }); });

        // The VM stops at the chosen point of the upload of the file.
        const QString remote = file + QStringLiteral(".writing");
        SoxCommander* commander = m_proxy->getCommander();
        QString labelAtPause;
        const auto stop = [&] {
            pause();
            if (auto* running = panel->findChild<KitManagementFlow*>(); running && running->progressDialog())
                labelAtPause = running->progressDialog()->labelText();
        };
        LogTrigger trigger(pauseAt < 0 ? QStringLiteral("start to") : QStringLiteral("opened file info"), [&] {
            FileTransfer* transfer = commander->currentTransfer();
            if (!transfer || transfer->remoteFilePath() != remote || transfer->method() != QLatin1String("p"))
                return false;
            if (pauseAt < 0) {
                stop();
                return true;
            }
            connect(transfer, &FileTransfer::transferProgress, this, [&, pauseAt](int percent) {
                if (percent >= pauseAt && m_stoppedPid == 0)
                    stop();
            });
            return true;
        });
        m_ui->filePath = flow == QLatin1String("upload") ? backup.filePath(QStringLiteral("app.sab")) : backup.path();
        if (flow == QLatin1String("restore"))
            panel->restoreDevice();
        else if (flow == QLatin1String("upload"))
            panel->uploadApp();
        else
            panel->saveKitTree();
        QVERIFY2(waitUntil([&] { return m_stoppedPid != 0 || m_ui->messages.size() > 1; }, 180000),
                 qPrintable(m_ui->titles().join(QLatin1Char('|'))));
        QVERIFY2(m_stoppedPid != 0, qPrintable(m_ui->titles().join(QLatin1Char('|'))));
        QVERIFY2(labelAtPause.startsWith(QStringLiteral("Upload ")), qPrintable(labelAtPause));
        QVERIFY2(labelAtPause.contains(remote), qPrintable(labelAtPause));
        const int asked = flow == QLatin1String("upload") ? 0 : 1;
        QCOMPARE(m_ui->messages.size(), asked);
        if (cancel) {
            auto* running = panel->findChild<KitManagementFlow*>();
            QVERIFY(running && running->progressDialog());
            running->progressDialog()->findChild<QPushButton*>()->click();
        }
        QVERIFY(waitUntil([&] { return m_ui->messages.size() > asked; }, 90000));
        const UiAnswers::Message message = m_ui->messages.at(asked);
        QCOMPARE(message.title, cancel ? QStringLiteral("Cancelled") : QStringLiteral("transfer incomplete"));
        const QString label = QStringLiteral("RealVm (127.0.0.1:%1)").arg(m_fw->vm->port());
        QVERIFY2(message.text.contains(QLatin1String("the application was not restarted")), qPrintable(message.text));
        QVERIFY2(message.text.contains(QLatin1String("former application")), qPrintable(message.text));
        if (!cancel)
            QVERIFY2(message.text.startsWith(label + QStringLiteral(" did not take %1 completely").arg(remote)),
                     qPrintable(message.text));
        // The file under way is named, with the bytes that left for it.
        const QRegularExpression named(QRegularExpression::escape(remote)
                                       + QStringLiteral(" \\((unfinished: (\\d+) of (\\d+) bytes sent|perhaps created, "
                                                        "empty: no byte of it was sent)\\)"));
        const QRegularExpressionMatch match = named.match(message.text);
        QVERIFY2(match.hasMatch(), qPrintable(message.text));
        const qint64 sent = match.captured(2).toLongLong();
        // Apply sends a kits image of its own making.
        if (!match.captured(2).isEmpty() && flow != QLatin1String("apply"))
            QCOMPARE(match.captured(3).toLongLong(), qint64((file == QLatin1String("app.sab") ? vmSab : vmScode).size()));
        if (pauseAt > 0)
            QVERIFY2(sent > 0, qPrintable(message.text));

        // Running again, the VM takes what was under way and no more.
        resume();
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), 20000));
        if (cancel && m_proxy->getCommander())
            QVERIFY(waitUntil([&] { return !m_proxy->getCommander() || !m_proxy->getCommander()->currentTransfer(); }, 30000));
        QCOMPARE(readBytes(vmDir.filePath(QStringLiteral("app.sab"))), vmSab);
        QCOMPARE(readBytes(vmDir.filePath(QStringLiteral("kits.scode"))), vmScode);
        QCOMPARE(vmDir.entryList({QStringLiteral("*.stage")}, QDir::Files), QStringList());
        // A file sent whole before stays, named as such.
        for (const QString& name : vmDir.entryList({QStringLiteral("*.writing")}, QDir::Files)) {
            if (name != remote)
                QVERIFY2(message.text.contains(name + QStringLiteral(" (sent whole)")), qPrintable(message.text));
        }
        if (QFileInfo::exists(vmDir.filePath(remote)))
            QVERIFY2(QFileInfo(vmDir.filePath(remote)).size() <= sent,
                     qPrintable(QStringLiteral("%1 holds %2 bytes, reported sent %3")
                                    .arg(remote)
                                    .arg(QFileInfo(vmDir.filePath(remote)).size())
                                    .arg(sent)));
        if (cancel && file == QLatin1String("kits.scode"))
            QVERIFY(QFileInfo(vmDir.filePath(remote)).size() < vmScode.size());
        // One report, nothing more.
        QTest::qWait(500);
        QCOMPARE(m_ui->messages.size(), asked + 1);
    }

    // The VM paused as the restore asks it to rename kits.scode.writing: the
    // device times out, the rename is reported unanswered at once (not at
    // the end of the rename's own wait), and what the VM did with it after
    // SIGCONT is among what the report says may be.
    void pausedDuringRename()
    {
        auto container = std::make_unique<KitManagementContainer>(deviceData());
        KitManagementPanel* panel = container->panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(120000));
        QDir vmDir = m_fw->vm->folder();
        const QByteArray vmSab = readBytes(vmDir.filePath(QStringLiteral("app.sab")));
        const QByteArray vmScode = readBytes(vmDir.filePath(QStringLiteral("kits.scode")));
        QTemporaryDir backup;
        QVERIFY(writeBytes(backup.filePath(QStringLiteral("app.sab")), vmSab));
        QVERIFY(writeBytes(backup.filePath(QStringLiteral("kits.scode")), vmScode));
        connect(m_proxy.get(), &SedonaProxy::deviceTimeout, this,
                [&container] { QTimer::singleShot(0, [&container] { container.reset(); }); });
        LogTrigger trigger(QStringLiteral("rename kits.scode.writing to kits.scode.stage"), [this] {
            pause();
            return true;
        });
        m_ui->filePath = backup.path();
        panel->restoreDevice();
        QVERIFY(waitUntil([&] { return m_ui->messages.size() > 1; }, 90000));
        const UiAnswers::Message message = m_ui->messages.at(1);
        QCOMPARE(message.title, QStringLiteral("Rename Failed"));
        QVERIFY2(message.text.startsWith(QStringLiteral("RealVm (127.0.0.1:%1) did not answer the rename of "
                                                        "kits.scode.writing to kits.scode.stage; the application was "
                                                        "not restarted.")
                                             .arg(m_fw->vm->port())),
                 qPrintable(message.text));
        QVERIFY2(message.text.contains(QLatin1String("if the device carried it out, kits.scode.stage is on it as well")),
                 qPrintable(message.text));
        resume();
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), 20000));
        QCOMPARE(readBytes(vmDir.filePath(QStringLiteral("app.sab"))), vmSab);
        QCOMPARE(readBytes(vmDir.filePath(QStringLiteral("kits.scode"))), vmScode);
        // kits.scode.writing, or kits.scode.stage if the VM renamed it once running again.
        const QStringList staged = vmDir.entryList({QStringLiteral("kits.scode.*")}, QDir::Files);
        QVERIFY2(staged == QStringList{QStringLiteral("kits.scode.stage")}
                     || staged == QStringList{QStringLiteral("kits.scode.writing")},
                 qPrintable(staged.join(QLatin1Char(','))));
        for (const QString& name : staged)
            QVERIFY(vmDir.remove(name));
        QTest::qWait(300);
        QCOMPARE(m_ui->messages.size(), 2);
    }

    // As in the program: real message boxes, the device's page a child of a
    // window, closed when the device times out. The flow's report still
    // comes, over the window, once.
    void timeOutReportOutlivesThePage()
    {
        KitManagementUi::setMessageHook({});
        QWidget window;
        auto* container = new KitManagementContainer(deviceData(), &window);
        KitManagementPanel* panel = container->panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(120000));
        QVERIFY(ready.first().first().toBool());
        QPointer<KitManagementContainer> page(container);
        connect(m_proxy.get(), &SedonaProxy::deviceTimeout, this, [page] { QTimer::singleShot(0, [page] { delete page.data(); }); });
        // Answers every box: Yes where it asks, else OK.
        QStringList boxes;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, [&boxes] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->accept();
        });
        answerer.start(20);
        QTemporaryDir backup;
        const QDir vmDir = m_fw->vm->folder();
        QVERIFY(writeBytes(backup.filePath(QStringLiteral("app.sab")), readBytes(vmDir.filePath(QStringLiteral("app.sab")))));
        QVERIFY(writeBytes(backup.filePath(QStringLiteral("kits.scode")), readBytes(vmDir.filePath(QStringLiteral("kits.scode")))));
        SoxCommander* commander = m_proxy->getCommander();
        LogTrigger trigger(QStringLiteral("opened file info"), [&] {
            FileTransfer* transfer = commander->currentTransfer();
            if (!transfer || transfer->remoteFilePath() != QLatin1String("kits.scode.writing"))
                return false;
            connect(transfer, &FileTransfer::transferProgress, this, [this](int percent) {
                if (percent >= 20)
                    pause();
            });
            return true;
        });
        m_ui->filePath = backup.path();
        panel->restoreDevice();
        QVERIFY(waitUntil([&] { return boxes.filter(QStringLiteral("transfer incomplete|")).size() == 1; }, 90000));
        QVERIFY(!page);
        QCOMPARE(boxes.first().section(QLatin1Char('|'), 0, 0), QStringLiteral("Restore Device"));
        QVERIFY2(boxes.filter(QStringLiteral("transfer incomplete|")).first().contains(QLatin1String("kits.scode.writing (unfinished: ")),
                 qPrintable(boxes.join(QLatin1Char('\n'))));
        QTest::qWait(300);
        QCOMPARE(boxes.size(), 2);
    }

    // A read-only user (guest) is refused by the VM when a flow puts a file
    // or reads one: the report says so in words, and nothing is left on the
    // device.
    void readOnlyUser_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("words");
        QTest::newRow("restore")
            << "restore"
            << "RealVm (127.0.0.1:%1) refused to take kits.scode.writing: this user has no right to change its files "
               "(the device answered \"denied\"). The application was not restarted.\n\nNothing was changed on the "
               "device: it runs its former application and kits.";
        QTest::newRow("backup")
            << "backup"
            << "RealVm (127.0.0.1:%1) refused to send app.sab: this user has no right to read its files (the device "
               "answered \"denied\"), so the backup was not written.\n\nNothing was changed on the device or in %2.";
    }
    void readOnlyUser()
    {
        QFETCH(QString, flow);
        QFETCH(QString, words);
        m_proxy->close();
        m_proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, m_fw->vm->port(), QStringLiteral("Project/RealVm"));
        m_proxy->start(QStringLiteral("guest"), QStringLiteral("guest"), QDir(m_fw->home->path()));
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
        QDir vmDir = m_fw->vm->folder();
        for (const QString& old : vmDir.entryList({QStringLiteral("*.writing"), QStringLiteral("*.stage")}, QDir::Files))
            QVERIFY(vmDir.remove(old));
        QTemporaryDir folder;
        QVERIFY(writeBytes(folder.filePath(QStringLiteral("app.sab")), readBytes(vmDir.filePath(QStringLiteral("app.sab")))));
        QVERIFY(writeBytes(folder.filePath(QStringLiteral("kits.scode")), readBytes(vmDir.filePath(QStringLiteral("kits.scode")))));
        const QStringList before = QDir(folder.path()).entryList(QDir::Files);
        TestContext context;
        context.proxy = m_proxy.get();
        context.bin = QDir(m_fw->home->path() + QStringLiteral("/bin"));
        m_ui->filePath = folder.path();
        std::unique_ptr<KitManagementFlow> run;
        if (flow == QLatin1String("restore"))
            run = std::make_unique<RestoreFlow>(&context);
        else
            run = std::make_unique<BackupFlow>(&context);
        run->run();
        const int asked = flow == QLatin1String("restore") ? 1 : 0;
        QVERIFY(waitUntil([&] { return m_ui->messages.size() > asked; }, 60000));
        QCOMPARE(m_ui->messages.at(asked).title, QStringLiteral("Not Allowed"));
        QCOMPARE(m_ui->messages.at(asked).text,
                 words.arg(QString::number(m_fw->vm->port()), QDir::toNativeSeparators(folder.path())));
        QCOMPARE(vmDir.entryList({QStringLiteral("*.writing"), QStringLiteral("*.stage")}, QDir::Files), QStringList());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), before);
        QTest::qWait(300);
        QCOMPARE(m_ui->messages.size(), asked + 1);
        QCOMPARE(m_errorCloser->closed, 0);
    }
};

QTEST_MAIN(TestRealVmTransfers)
#include "tst_realvm_transfers.moc"
