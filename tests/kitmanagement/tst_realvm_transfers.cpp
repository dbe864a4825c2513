// Transfers of kit management to the real Sedona VM of the shared fixtures
// that stop half way: the VM paused (SIGSTOP) during an upload until the
// device times out, or paused and the flow cancelled. After SIGCONT the VM's
// files and the staged files on it are checked against what the flow said.
// Skips, saying why, when the fixture is absent or cannot run here.

#include "process_signals.h"
#include "debug_log.h"
#include "kit_test_support.h"
#include "sedona_vm_support.h"
#include "side_by_side_main.h"

#include "kit_management_container.h"
#include "kit_management_dialog.h"
#include "kit_management_panel.h"
#include "kit_management_tree_model.h"
#include "controller_files.h"
#include "staging.h"
#include "file_transfer.h"
#include "icomponent.h"
#include "slot.h"
#include "logger.h"
#include "manifest/kit_part.h"
#include "isedona_data.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <signal.h>

using namespace KitTest;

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
        if (m_stoppedPid > 0) {
            signalProcess(pid_t(m_stoppedPid), SIGCONT);
            // The sessions opened next have the usual time-outs.
            setRetries(20);
        }
        m_stoppedPid = 0;
    }
    void pause()
    {
        const qint64 pid = m_fw->vm->processId();
        if (m_stoppedPid == 0 && pid > 0 && signalProcess(pid_t(pid), SIGSTOP)) {
            m_stoppedPid = pid;
            // The paused VM is given up within seconds: the device's session
            // takes the shorter setting as the Options dialog's OK gives it,
            // once the logging call that may have paused it has returned.
            setRetries(3);
            if (SedonaProxy* proxy = m_proxy.get())
                QTimer::singleShot(0, proxy, [proxy] { proxy->loadSettings(); });
        }
    }
    // A request the VM does not answer goes again after a second; a VM
    // that answers nothing that many times is given up.
    static void setRetries(int retries)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 1000);
        settings.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), retries);
    }

    // A VM resumed after SIGSTOP first works through the datagrams that
    // reached it meanwhile, one per scan, before it answers a hello.
    static constexpr int ResumedAnswerMs = 60000;

    // The VM's files as the fixture made them, taken before any case changed them.
    QMap<QString, QByteArray> m_pristine;
    // The fixture's application with a ramp renamed, compiled for the VM's port.
    QByteArray m_newSab;

    void connectProxy()
    {
        if (m_proxy)
            m_proxy->close();
        m_proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, m_fw->vm->port(), QStringLiteral("Project/RealVm"));
        m_proxy->start(QStringLiteral("admin"), QStringLiteral("pw"), QDir(m_fw->home->path()));
    }
    // A settings folder of its own (a new application folder).
    void useNewSettingsFolder()
    {
        m_app.reset();
        m_app = std::make_unique<TestAppDir>();
        // A device that stops answering is given up within twenty seconds,
        // and within seconds once paused (see pause()).
        setRetries(20);
        QSettings settings;
        settings.setValue(QStringLiteral("Communication/Sox/receiveTimeOut"), 6000);
    }
    // The VM's files other than its app.sax.
    QMap<QString, QByteArray> vmFiles() const
    {
        QMap<QString, QByteArray> files;
        const QDir dir = m_fw->vm->folder();
        for (const QString& name : dir.entryList(QDir::Files)) {
            if (name != QLatin1String("app.sax"))
                files.insert(name, readBytes(dir.filePath(name)));
        }
        return files;
    }
    // Starts the VM again on exactly these files.
    bool restartVmOn(const QMap<QString, QByteArray>& files, QString* error)
    {
        m_proxy.reset();
        m_fw->vm->stop();
        const QDir dir = m_fw->vm->folder();
        for (const QString& name : dir.entryList(QDir::Files)) {
            if (name != QLatin1String("app.sax"))
                QFile::remove(dir.filePath(name));
        }
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeBytes(dir.filePath(it.key()), it.value());
        return m_fw->vm->launch(error);
    }
    // Whether the VM runs the new application and the new kits (true), or
    // its former ones (false); a mixed pair fails the case. newKits: the
    // kits of the image sent.
    bool runsNewPair(bool kitsChange, const QList<ControllerFiles::ImageKit>& newKits)
    {
        const QDir dir = m_fw->vm->folder();
        const QByteArray app = readBytes(dir.filePath(QStringLiteral("app.sab")));
        const QByteArray kits = readBytes(dir.filePath(QStringLiteral("kits.scode")));
        const bool kitsNew = kits != m_pristine.value(QStringLiteral("kits.scode"));
        if (!kitsChange) {
            [&] { QVERIFY2(!kitsNew, "the kits changed"); }();
            return app.contains("rampZ");
        }
        // The new application names the new kits, whether compiled for them
        // or saved by the VM running them.
        const bool appNew = ControllerFiles::sabKits(app) == newKits;
        QList<ControllerFiles::ImageKit> imageKits;
        ControllerFiles::checkScode(kits, &imageKits);
        [&] {
            QVERIFY2(kitsNew == appNew, qPrintable(QStringLiteral("a mixed pair: %1 kits, an application of %2")
                                                        .arg(imageKits.size())
                                                        .arg(ControllerFiles::sabKits(app).size())));
            QVERIFY(Staging::fits(ControllerFiles::sabKits(app), imageKits));
        }();
        return kitsNew;
    }

    // The kits of the image a flow sent, as the VM's files hold it; empty
    // when it sent the kits the VM runs.
    QList<ControllerFiles::ImageKit> sentKits(const QMap<QString, QByteArray>& files) const
    {
        QList<ControllerFiles::ImageKit> kits;
        for (const char* name : {"kits.scode.stage", "kits.scode.writing", "kits.scode"}) {
            const QByteArray image = files.value(QLatin1String(name));
            if (!image.isEmpty() && image != m_pristine.value(QStringLiteral("kits.scode"))) {
                ControllerFiles::checkScode(image, &kits);
                break;
            }
        }
        return kits;
    }
    // A backup of the new application with the VM's kits and a session file.
    bool writeBackup(const QString& folder) const
    {
        const QDir dir(folder);
        return writeBytes(dir.filePath(QStringLiteral("app.sab")), m_newSab)
            && writeBytes(dir.filePath(QStringLiteral("kits.scode")), m_pristine.value(QStringLiteral("kits.scode")))
            && writeBytes(dir.filePath(QStringLiteral("zel_session.xml")), "<session/>");
    }

    // The VM's files as the fixture made them, and the new application.
    void takePristine()
    {
        const QDir vmDir = m_fw->vm->folder();
        if (m_pristine.isEmpty()) {
            m_pristine.insert(QStringLiteral("app.sab"), readBytes(vmDir.filePath(QStringLiteral("app.sab"))));
            m_pristine.insert(QStringLiteral("kits.scode"), readBytes(vmDir.filePath(QStringLiteral("kits.scode"))));
            // The same application with a ramp named otherwise, for the VM's port.
            QTemporaryDir work;
            QByteArray sax = readBytes(vmDir.filePath(QStringLiteral("app.sax")));
            QVERIFY(sax.contains("name=\"rampA\""));
            sax.replace("name=\"rampA\"", "name=\"rampZ\"").replace("/play/rampA.", "/play/rampZ.");
            // Made for all the kits of the VM's image, as the VM saves its own.
            QList<ControllerFiles::ImageKit> imageKits;
            ControllerFiles::checkScode(m_pristine.value(QStringLiteral("kits.scode")), &imageKits);
            QByteArray schema = "<schema>\n";
            for (const ControllerFiles::ImageKit& kit : imageKits)
                schema += "  <kit name='" + kit.name.toUtf8() + "'/>\n";
            const int from = sax.indexOf("<schema>");
            const int to = sax.indexOf("</schema>");
            QVERIFY(from > 0 && to > from && imageKits.size() == 16);
            sax.replace(from, to - from, schema);
            QVERIFY(writeBytes(work.filePath(QStringLiteral("app.sax")), sax));
            const SedonaVm::Run run = m_fw->home->compile(work.filePath(QStringLiteral("app.sax")));
            QVERIFY2(run.ok(), qPrintable(run.output));
            m_newSab = readBytes(work.filePath(QStringLiteral("app.sab")));
        }
    }

    // The VM started again on its pristine files, the device opened and its
    // Kit Management page prepared; the page goes when the device times out.
    void openPristine(std::unique_ptr<KitManagementContainer>& container)
    {
        takePristine();
        if (QTest::currentTestFailed())
            return;
        QString error;
        QVERIFY2(restartVmOn(m_pristine, &error), qPrintable(error.left(200) + m_fw->vm->output().right(1500)));
        connectProxy();
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
        container = std::make_unique<KitManagementContainer>(deviceData());
        QSignalSpy ready(container->panel(), &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(120000));
        QString said;
        for (const UiAnswers::Message& m : std::as_const(m_ui->messages))
            said += m.title + QStringLiteral(": ") + m.text + QLatin1Char('\n');
        QVERIFY2(ready.first().first().toBool(), qPrintable(said));
        connect(m_proxy.get(), &SedonaProxy::deviceTimeout, this,
                [&container] { QTimer::singleShot(0, [&container] { container.reset(); }); });
    }

    // Starts Upload App of the folder's app.sab (upload), Restore of the
    // folder (restore) or Apply without timing (remove) or with pricomp (add).
    void startFlow(KitManagementPanel* panel, const QString& flow, const QString& folder)
    {
        if (flow == QLatin1String("upload")) {
            m_ui->filePath = QDir(folder).filePath(QStringLiteral("app.sab"));
            panel->uploadApp();
        } else if (flow == QLatin1String("restore")) {
            m_ui->filePath = folder;
            panel->restoreDevice();
        } else {
            KitManagementTreeModel* model = panel->model();
            const QString kit = flow == QLatin1String("remove") ? QStringLiteral("timing") : QStringLiteral("pricomp");
            int row = 0;
            while (row < model->rowCount() && model->index(row, 0).data().toString() != kit)
                ++row;
            QVERIFY(row < model->rowCount());
            QVERIFY(model->setData(model->index(row, 0), flow == QLatin1String("remove") ? Qt::Unchecked : Qt::Checked,
                                   Qt::CheckStateRole));
            panel->saveKitTree();
        }
    }

    // The VM started again on its pristine files, the device opened, and
    // the flow started on a backup of the new application; the VM pauses
    // (SIGSTOP) as the log shows the step. The trigger lives as long as the
    // returned object.
    std::unique_ptr<LogTrigger> startCutFlow(std::unique_ptr<KitManagementContainer>& container, const QString& flow,
                                             const QString& step, const QTemporaryDir& backup)
    {
        openPristine(container);
        if (QTest::currentTestFailed())
            return nullptr;
        auto trigger = std::make_unique<LogTrigger>(step, [this] {
            pause();
            return true;
        });
        [&] { QVERIFY(writeBackup(backup.path())); }();
        if (!QTest::currentTestFailed())
            startFlow(container->panel(), flow, backup.path());
        return trigger;
    }

private slots:
    void initTestCase()
    {
        m_fw = std::make_unique<SedonaVm::Framework>();
        if (!m_fw->skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("real Sedona VM not available: ") + m_fw->skipReason));
        KitManagementPanel::setReplyTimeout(30000);
        Logging::Logger::instance().addDestination(&debugLog());
    }
    static DebugLog& debugLog()
    {
        static DebugLog log;
        return log;
    }
    void cleanupTestCase() { m_fw.reset(); }

    void init()
    {
        if (!m_fw->vm->isRunning()) {
            QString error;
            QVERIFY2(m_fw->vm->launch(&error), qPrintable(error));
        }
        useNewSettingsFolder();
        m_ui = std::make_unique<UiAnswers>();
        m_errorCloser = std::make_unique<ErrorDialogCloser>();
        m_proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, m_fw->vm->port(), QStringLiteral("Project/RealVm"));
        m_proxy->start(QStringLiteral("admin"), QStringLiteral("pw"), QDir(m_fw->home->path()));
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            debugLog().printRecent();
        debugLog().clearRecent();
        resume();
        // What a case left staged on the VM is its own business.
        Staging::clearPending(QStringLiteral("127.0.0.1:%1").arg(m_fw->vm->port()));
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
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), ResumedAnswerMs));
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

    // Upload App, Restore and Apply with the VM paused (SIGSTOP) as each
    // step that stages the new files goes out: the device times out, the
    // report says what may be staged and what the device starts next; after
    // SIGCONT the VM carries the step out. Started again as it is then, the
    // VM runs a whole pair (the former or the new), the one the report said;
    // started again after the program, once the VM answers, read what was
    // staged and took it back or completed it, it runs the pair said then.
    void cutWhileStaging_data()
    {
        QTest::addColumn<QString>("flow"); // upload, restore, or Apply removing timing (remove) or adding pricomp (add)
        QTest::addColumn<QString>("step"); // the log line of the step
        QTest::addColumn<QString>("gone"); // the file the step renames away; empty: the save
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("newPair"); // what the VM runs once it carried the step out
        QTest::addColumn<bool>("completed"); // the program completes the staging (else takes it back)
        const QString former = QStringLiteral("its former application with its former kits");
        const QString either = QStringLiteral("At its next start it runs %1, or %2 if it carried it out.");
        const QString only = QStringLiteral("At its next start it runs %1.");
        QTest::newRow("upload: app.sab.stage") << "upload" << "rename app.sab.writing to app.sab.stage" << "app.sab.writing"
            << either.arg(QStringLiteral("its former application"), QStringLiteral("the new application")) << true << false;
        QTest::newRow("restore: app.sab.stage") << "restore" << "rename app.sab.writing to app.sab.stage" << "app.sab.writing"
            << either.arg(former, QStringLiteral("the new application")) << true << false;
        QTest::newRow("restore: kits.scode.stage") << "restore" << "rename kits.scode.writing to kits.scode.stage"
            << "kits.scode.writing" << only.arg(QStringLiteral("the new application")) << true << true;
        QTest::newRow("restore: zel_session.xml") << "restore" << "rename zel_session.xml.writing to zel_session.xml"
            << "zel_session.xml.writing" << only.arg(QStringLiteral("the new application")) << true << true;
        QTest::newRow("apply, a kit removed: app.sab.bak") << "remove" << "rename app.sab.writing to app.sab.bak"
            << "app.sab.writing" << only.arg(former) << false << false;
        QTest::newRow("apply, a kit removed: kits.scode.stage") << "remove" << "rename kits.scode.writing to kits.scode.stage"
            << "kits.scode.writing" << either.arg(former, QStringLiteral("the new application with the new kits"))
            << true << false;
        QTest::newRow("apply, a kit removed: app.sab.stage") << "remove" << "rename app.sab.bak to app.sab.stage"
            << "app.sab.bak" << only.arg(QStringLiteral("the new application with the new kits")) << true << true;
        QTest::newRow("apply, a kit added: save") << "add" << "save the application, so that" << ""
            << only.arg(former) << false << false;
        QTest::newRow("apply, a kit added: app.sab.stage") << "add" << "rename app.sab.writing to app.sab.stage"
            << "app.sab.writing" << only.arg(former) << false << false;
        QTest::newRow("apply, a kit added: kits.scode.stage") << "add" << "rename kits.scode.writing to kits.scode.stage"
            << "kits.scode.writing" << either.arg(former, QStringLiteral("the new application with the new kits"))
            << true << false;
    }
    void cutWhileStaging()
    {
        QFETCH(QString, flow);
        QFETCH(QString, step);
        QFETCH(QString, gone);
        QFETCH(QString, said);
        QFETCH(bool, newPair);
        QFETCH(bool, completed);
        const QDir vmDir = m_fw->vm->folder();
        const bool kitsChange = flow == QLatin1String("remove") || flow == QLatin1String("add");
        QString error;
        std::unique_ptr<KitManagementContainer> container;
        openPristine(container);
        if (QTest::currentTestFailed())
            return;
        KitManagementPanel* panel = container->panel();
        LogTrigger trigger(step, [this] {
            pause();
            return true;
        });
        QTemporaryDir backup;
        QVERIFY(writeBackup(backup.path()));
        startFlow(panel, flow, backup.path());
        if (QTest::currentTestFailed())
            return;
        const int asked = flow == QLatin1String("upload") ? 0 : 1;
        QVERIFY2(waitUntil([&] { return m_ui->messages.size() > asked; }, 240000),
                 qPrintable(m_ui->titles().join(QLatin1Char('|'))));
        QVERIFY2(m_stoppedPid != 0, qPrintable(m_ui->titles().join(QLatin1Char('|'))));
        const UiAnswers::Message message = m_ui->messages.at(asked);
        QCOMPARE(message.title, flow == QLatin1String("upload") ? QStringLiteral("Upload App")
                                : gone.isEmpty()                ? QStringLiteral("Save Failed")
                                                                : QStringLiteral("Rename Failed"));
        const QString label = QStringLiteral("RealVm (127.0.0.1:%1)").arg(m_fw->vm->port());
        QVERIFY2(message.text.startsWith(label + QStringLiteral(" did not answer the ")), qPrintable(message.text));
        QVERIFY2(message.text.contains(said), qPrintable(message.text));
        QVERIFY2(message.text.contains(QLatin1String("When the device answers again, the program reads what is staged")),
                 qPrintable(message.text));

        // Running again, the VM carries out the step it was sent.
        const int saves = m_fw->vm->output().count(QLatin1String("saved ("));
        resume();
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), ResumedAnswerMs));
        if (gone.isEmpty())
            QVERIFY(waitUntil([&] { return m_fw->vm->output().count(QLatin1String("saved (")) > saves; }, 20000));
        else
            QVERIFY(waitUntil([&] { return !QFileInfo::exists(vmDir.filePath(gone)); }, 20000));
        m_proxy.reset();
        container.reset();
        const QMap<QString, QByteArray> cut = vmFiles();
        const QList<ControllerFiles::ImageKit> newKits = sentKits(cut);
        QCOMPARE(newKits.isEmpty(), !kitsChange);

        // Once the VM answers again, the program reads and puts right what is staged.
        m_ui->messages.clear();
        connectProxy();
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
        QVERIFY(StagingRecovery::runFor(m_proxy.get(), nullptr));
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 60000));
        const UiAnswers::Message put = m_ui->messages.first();
        QCOMPARE(put.title, completed ? QStringLiteral("Staging Completed") : QStringLiteral("Staging Taken Back"));
        QVERIFY2(put.text.startsWith(label + QStringLiteral(" answers again.")), qPrintable(put.text));
        const QString runs = completed ? QStringLiteral("At its next start it runs the new application")
                                       : QStringLiteral("at its next start it runs its former application");
        QVERIFY2(put.text.contains(runs, Qt::CaseInsensitive), qPrintable(put.text));
        QVERIFY(!Staging::hasPending(m_proxy->toString()));
        QVERIFY2(restartVmOn(vmFiles(), &error), qPrintable(error.left(200) + m_fw->vm->output().right(1500)));
        QCOMPARE(runsNewPair(kitsChange, newKits), completed);

        // Started again as the cut left it, without the program, the VM runs a whole pair too.
        QVERIFY2(restartVmOn(cut, &error), qPrintable(error.left(200) + m_fw->vm->output().right(1500)));
        QCOMPARE(runsNewPair(kitsChange, newKits), newPair);
        connectProxy();
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
    }

    // Apply (a kit removed) cut at each step that stages and at the restart
    // it asks for (the VM paused until the device times out, then resumed):
    // the VM either is started again before the device is opened again
    // (it takes in what is staged) or not. Opened again, the program's
    // words say what the VM runs, as its kits tell, and what it runs at
    // its next start, which it then does. At the restart the VM, resumed,
    // carries out the restart it was sent: there is no row without one.
    void reopenSaysWhatTheVmRuns_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("gone"); // the file the step renames away; empty: the restart
        QTest::addColumn<bool>("restarted");
        const struct
        {
            const char* name;
            const char* step;
            const char* gone;
        } steps[] = {
            {"app.sab.bak", "rename app.sab.writing to app.sab.bak", "app.sab.writing"},
            {"kits.scode.stage", "rename kits.scode.writing to kits.scode.stage", "kits.scode.writing"},
            {"app.sab.stage", "rename app.sab.bak to app.sab.stage", "app.sab.bak"},
            {"restart", "restart app ...", ""},
        };
        for (const auto& step : steps) {
            for (const bool restarted : {true, false}) {
                if (!restarted && QLatin1String(step.gone).isEmpty())
                    continue;
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(step.name),
                                                                      restarted ? QStringLiteral("VM restarted")
                                                                                : QStringLiteral("not restarted"))))
                    << step.step << step.gone << restarted;
            }
        }
    }
    void reopenSaysWhatTheVmRuns()
    {
        QFETCH(QString, step);
        QFETCH(QString, gone);
        QFETCH(bool, restarted);
        const QDir vmDir = m_fw->vm->folder();
        QString error;
        std::unique_ptr<KitManagementContainer> container;
        QTemporaryDir backup;
        const auto trigger = startCutFlow(container, QStringLiteral("remove"), step, backup);
        if (QTest::currentTestFailed())
            return;
        const QString device = m_proxy->toString();
        const QString label = QStringLiteral("RealVm (%1)").arg(device);
        QVERIFY2(waitUntil([&] { return m_stoppedPid != 0 && !m_proxy->timeoutReport().isEmpty(); }, 240000),
                 qPrintable(m_ui->titles().join(QLatin1Char('|'))));
        // The flow's own report of the step left unanswered (after the question).
        if (!gone.isEmpty())
            QVERIFY(waitUntil([&] { return m_ui->messages.size() > 1; }, 60000));
        if (gone.isEmpty()) {
            // As the device's time-out report says it (the main window adds it).
            const QString unanswered = Staging::restartUnansweredText(device, label);
            QVERIFY2(unanswered.startsWith(QStringLiteral("Apply asked %1 to restart its application and the device "
                                                          "has not answered since. Staged on it: kits.scode.stage "
                                                          "(the new kits), app.sab.stage (the new application). At its "
                                                          "next start it runs the new application with the new kits.")
                                               .arg(label)),
                     qPrintable(unanswered));
        }
        container.reset();
        resume();
        if (gone.isEmpty()) {
            // The VM carries out the restart it was sent: it takes in the
            // staged pair (started again where its process ended).
            const auto takenIn = [&] {
                return !QFileInfo::exists(vmDir.filePath(QStringLiteral("kits.scode.stage")))
                    && !QFileInfo::exists(vmDir.filePath(QStringLiteral("app.sab.stage")));
            };
            QVERIFY2(waitUntil([&] { return takenIn() || !m_fw->vm->isRunning(); }, 30000),
                     qPrintable(m_fw->vm->output().right(1500)));
            if (!m_fw->vm->isRunning())
                QVERIFY2(m_fw->vm->launch(&error), qPrintable(error));
            QVERIFY(takenIn());
            QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), ResumedAnswerMs));
        } else {
            QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), ResumedAnswerMs));
            QVERIFY(waitUntil([&] { return !QFileInfo::exists(vmDir.filePath(gone)); }, 20000));
        }
        const QList<ControllerFiles::ImageKit> newKits = sentKits(vmFiles());
        QVERIFY(!newKits.isEmpty());
        if (restarted)
            QVERIFY2(restartVmOn(vmFiles(), &error), qPrintable(error.left(200) + m_fw->vm->output().right(1500)));
        else
            m_proxy.reset();

        // Opened again: what the VM runs now is what its kits are.
        m_ui->messages.clear();
        connectProxy();
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
        QList<ControllerFiles::ImageKit> running;
        for (const KitPart& kit : deviceData()->kits())
            running << ControllerFiles::ImageKit{kit.name(), kit.checksum()};
        const bool runsNewNow = running == newKits;
        QVERIFY(StagingRecovery::runFor(m_proxy.get(), nullptr));
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 60000));
        const UiAnswers::Message said = m_ui->messages.first();
        const QString text = said.title + QLatin1Char('|') + said.text;
        QVERIFY2(said.text.startsWith(label + QStringLiteral(" answers again")), qPrintable(text));
        QVERIFY2(!said.text.contains(QLatin1String("half a pair")), qPrintable(text));
        if (runsNewNow) {
            QCOMPARE(said.title, QStringLiteral("Staging Took Effect"));
            QVERIFY2(said.text.contains(QLatin1String("runs the kits that Apply sent: Apply took effect")), qPrintable(text));
        } else {
            QVERIFY2(said.text.contains(QLatin1String("It runs its former kits now.")), qPrintable(text));
        }
        // Its next start: the pair the words name.
        const bool saysNewNext = runsNewNow || said.text.contains(QLatin1String("At its next start it runs the new application"));
        QVERIFY2(saysNewNext || said.text.contains(QLatin1String("its former application with its former kits")),
                 qPrintable(text));
        QVERIFY(waitUntil([this] { return Staging::isSettled(m_proxy.get()); }, 30000));
        QVERIFY2(restartVmOn(vmFiles(), &error), qPrintable(error.left(200) + m_fw->vm->output().right(1500)));
        QCOMPARE(runsNewPair(true, newKits), saysNewNext);
        connectProxy();
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
    }

    // A staging cut at each of its steps, then the program ends: after the
    // time-out and its report (as SIGTERM ends it), or at once, before the
    // flow knows anything (as SIGKILL does; what is written on disk is all
    // that is left); or a second program, with a settings folder of its own,
    // opens the device. The VM resumed, the program that opens it reads what
    // is staged and puts it right: with the record, as the recovery does in
    // the program that staged; without one, it takes every staged file back
    // and says so. Then a save goes, and the VM restarted runs a whole pair:
    // the one the report said.
    void cutThenProgramEnds_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("gone"); // the file the step renames away; empty: the save
        QTest::addColumn<bool>("completed"); // with the record, the program completes the staging
        QTest::addColumn<QString>("end");
        struct Row
        {
            const char* name;
            const char* flow;
            const char* step;
            const char* gone;
            bool completed;
        };
        const Row rows[] = {
            {"upload: app.sab.stage", "upload", "rename app.sab.writing to app.sab.stage", "app.sab.writing", false},
            {"restore: app.sab.stage", "restore", "rename app.sab.writing to app.sab.stage", "app.sab.writing", false},
            {"restore: kits.scode.stage", "restore", "rename kits.scode.writing to kits.scode.stage", "kits.scode.writing", true},
            {"restore: zel_session.xml", "restore", "rename zel_session.xml.writing to zel_session.xml", "zel_session.xml.writing", true},
            {"apply, a kit removed: app.sab.bak", "remove", "rename app.sab.writing to app.sab.bak", "app.sab.writing", false},
            {"apply, a kit removed: kits.scode.stage", "remove", "rename kits.scode.writing to kits.scode.stage", "kits.scode.writing", false},
            {"apply, a kit removed: app.sab.stage", "remove", "rename app.sab.bak to app.sab.stage", "app.sab.bak", true},
            {"apply, a kit added: save", "add", "save the application, so that", "", false},
            {"apply, a kit added: app.sab.stage", "add", "rename app.sab.writing to app.sab.stage", "app.sab.writing", false},
            {"apply, a kit added: kits.scode.stage", "add", "rename kits.scode.writing to kits.scode.stage", "kits.scode.writing", false},
        };
        for (const Row& row : rows) {
            for (const char* end : {"program ended", "second program", "program killed"}) {
                // Killed, the program leaves the same record as ended after
                // the time-out: two rows show it (completed, taken back).
                const QString name = QLatin1String(row.name);
                if (end == QLatin1String("program killed") && name != QLatin1String("restore: kits.scode.stage")
                    && name != QLatin1String("apply, a kit removed: kits.scode.stage"))
                    continue;
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, QLatin1String(end))))
                    << row.flow << row.step << row.gone << row.completed << end;
            }
        }
    }
    void cutThenProgramEnds()
    {
        QFETCH(QString, flow);
        QFETCH(QString, step);
        QFETCH(QString, gone);
        QFETCH(bool, completed);
        QFETCH(QString, end);
        const bool killed = end == QLatin1String("program killed");
        const bool second = end == QLatin1String("second program");
        const QDir vmDir = m_fw->vm->folder();
        const bool kitsChange = flow == QLatin1String("remove") || flow == QLatin1String("add");
        QString error;
        std::unique_ptr<KitManagementContainer> container;
        QTemporaryDir backup;
        const auto trigger = startCutFlow(container, flow, step, backup);
        if (QTest::currentTestFailed())
            return;
        const int asked = flow == QLatin1String("upload") ? 0 : 1;
        if (killed) {
            QVERIFY2(waitUntil([&] { return m_stoppedPid != 0; }, 240000), qPrintable(m_ui->titles().join(QLatin1Char('|'))));
        } else {
            // The time-out and the flow's report, as cutWhileStaging checks them.
            QVERIFY2(waitUntil([&] { return m_ui->messages.size() > asked; }, 240000),
                     qPrintable(m_ui->titles().join(QLatin1Char('|'))));
            QVERIFY(m_stoppedPid != 0);
            // The device's time-out says what is staged and what it starts
            // next, as the flow's report does.
            const QString said = m_ui->messages.at(asked).text;
            const int at = said.indexOf(QLatin1String("At its next start it runs"));
            QVERIFY2(at > 0, qPrintable(said));
            const QString start = said.mid(at, said.indexOf(QLatin1Char('.'), at) + 1 - at);
            QVERIFY2(m_proxy->timeoutReport().contains(start), qPrintable(m_proxy->timeoutReport()));
            QVERIFY2(m_proxy->timeoutReport().contains(QLatin1String("Staged on it"))
                         || m_proxy->timeoutReport().contains(QLatin1String("Nothing is staged on it")),
                     qPrintable(m_proxy->timeoutReport()));
        }

        // The program ends: its objects go, and with them what it kept in
        // memory; a second program has its own settings folder.
        container.reset();
        m_proxy.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Staging::forgetInMemory();
        if (second)
            useNewSettingsFolder();
        const int saves = m_fw->vm->output().count(QLatin1String("saved ("));
        resume();
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), ResumedAnswerMs));
        if (!killed) {
            if (gone.isEmpty())
                QVERIFY(waitUntil([&] { return m_fw->vm->output().count(QLatin1String("saved (")) > saves; }, 20000));
            else
                QVERIFY(waitUntil([&] { return !QFileInfo::exists(vmDir.filePath(gone)); }, 20000));
        }
        const QMap<QString, QByteArray> cut = vmFiles();
        const bool staged = cut.contains(QStringLiteral("kits.scode.stage")) || cut.contains(QStringLiteral("app.sab.stage"));
        const QList<ControllerFiles::ImageKit> newKits = sentKits(cut);
        QCOMPARE(newKits.isEmpty(), !kitsChange);

        // The next program opens the device: it reads and puts right what is staged.
        m_ui->messages.clear();
        connectProxy();
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
        QVERIFY(StagingRecovery::runFor(m_proxy.get(), nullptr));
        QVERIFY(waitUntil([this] { return Staging::isSettled(m_proxy.get()); }, 60000));
        const bool reported = !second || staged;
        if (reported)
            QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        QCoreApplication::processEvents();
        QCOMPARE(m_ui->messages.size(), reported ? 1 : 0);
        const QString label = QStringLiteral("RealVm (127.0.0.1:%1)").arg(m_fw->vm->port());
        const bool runsNew = !second && completed;
        if (reported) {
            const UiAnswers::Message put = m_ui->messages.first();
            QCOMPARE(put.title, runsNew ? QStringLiteral("Staging Completed") : QStringLiteral("Staging Taken Back"));
            if (second) {
                // It names what it found and what it renamed.
                QStringList found;
                QStringList renamed;
                for (const QString& name : {QStringLiteral("kits.scode.stage"), QStringLiteral("app.sab.stage")}) {
                    if (cut.contains(name)) {
                        found << name;
                        renamed << QStringLiteral("%1 renamed to %2").arg(name, name.chopped(6) + QStringLiteral(".writing"));
                    }
                }
                QVERIFY2(put.text.startsWith(label + QStringLiteral(" holds files staged for its next start that the "
                                                                    "program has no record of (%1), so it cannot tell "
                                                                    "which command staged them; it took them back to "
                                                                    "the pair the device runs now (%2)")
                                                         .arg(found.join(QStringLiteral(", ")), renamed.join(QStringLiteral(", ")))),
                         qPrintable(put.text));
                QVERIFY2(put.text.contains(QLatin1String("at its next start it runs the application and kits it runs "
                                                         "now.")),
                         qPrintable(put.text));
            } else {
                QVERIFY2(put.text.startsWith(label + QStringLiteral(" answers again.")), qPrintable(put.text));
                const QString runs = runsNew ? QStringLiteral("At its next start it runs the new application")
                                             : QStringLiteral("at its next start it runs its former application");
                QVERIFY2(put.text.contains(runs, Qt::CaseInsensitive), qPrintable(put.text));
            }
        }
        QCOMPARE(m_proxy->saveHeldText(), QString());

        // A save goes, and the VM started again runs the pair said.
        const int before = m_fw->vm->output().count(QLatin1String("saved ("));
        m_proxy->onSaveApp();
        QVERIFY(waitUntil([&] { return m_fw->vm->output().count(QLatin1String("saved (")) > before; }, 20000));
        QVERIFY2(restartVmOn(vmFiles(), &error), qPrintable(error.left(200) + m_fw->vm->output().right(1500)));
        QCOMPARE(runsNewPair(kitsChange, newKits), runsNew);
        connectProxy();
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
    }

    // A staging cut and carried out by the VM once it runs again (Apply
    // removing a kit: kits.scode.stage beside the new application waiting
    // in app.sab.bak, where a save would leave a VM that does not start).
    // While the flow waits for the step and until the program puts the
    // staging right, no save of the application reaches the VM and its
    // files stay as they are; once put right, a save goes again.
    void savesHeldBackWhileStaged_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("gone"); // the file the step renames away
        QTest::addColumn<QString>("staging"); // what the hold says of the flow under way
        QTest::addColumn<QString>("left"); // what it says of the staging left
        QTest::newRow("apply, a kit removed: kits.scode.stage")
            << "remove" << "rename kits.scode.writing to kits.scode.stage" << "kits.scode.writing"
            << "Apply is staging a new application and kits on it"
            << "the staging that Apply left on it (a new application and kits) is neither completed nor taken back yet";
        QTest::newRow("upload: app.sab.stage")
            << "upload" << "rename app.sab.writing to app.sab.stage" << "app.sab.writing"
            << "Upload App is staging a new application on it"
            << "the staging that Upload App left on it (a new application) is neither completed nor taken back yet";
    }
    void savesHeldBackWhileStaged()
    {
        QFETCH(QString, flow);
        QFETCH(QString, step);
        QFETCH(QString, gone);
        QFETCH(QString, staging);
        QFETCH(QString, left);
        const QDir vmDir = m_fw->vm->folder();
        QString error;
        std::unique_ptr<KitManagementContainer> container;
        openPristine(container);
        if (QTest::currentTestFailed())
            return;
        KitManagementPanel* panel = container->panel();
        const QString label = QStringLiteral("Project/RealVm (127.0.0.1:%1)").arg(m_fw->vm->port());
        QString heldWhileWaiting;
        LogTrigger trigger(step, [&] {
            pause();
            heldWhileWaiting = m_proxy->saveHeldText();
            return true;
        });
        QTemporaryDir backup;
        QVERIFY(writeBytes(backup.filePath(QStringLiteral("app.sab")), m_newSab));
        QVERIFY(writeBytes(backup.filePath(QStringLiteral("kits.scode")), m_pristine.value(QStringLiteral("kits.scode"))));
        startFlow(panel, flow, backup.path());
        if (QTest::currentTestFailed())
            return;
        const int asked = flow == QLatin1String("upload") ? 0 : 1;
        QVERIFY2(waitUntil([&] { return m_ui->messages.size() > asked; }, 240000),
                 qPrintable(m_ui->titles().join(QLatin1Char('|'))));
        QVERIFY(m_stoppedPid != 0);
        QCOMPARE(heldWhileWaiting, QStringLiteral("The application was not saved on device %1: %2, and a save now "
                                                  "would replace app.sab.bak, on which its next start may depend; "
                                                  "save it again once %3 has ended.")
                                       .arg(label, staging, staging.section(QLatin1String(" is "), 0, 0)));
        QVERIFY2(m_proxy->saveHeldText().contains(left), qPrintable(m_proxy->saveHeldText()));

        // Running again, the VM carries out the step; the device is opened
        // again and, before the program puts the staging right, saves are
        // asked for by every road of the session.
        resume();
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), ResumedAnswerMs));
        QVERIFY(waitUntil([&] { return !QFileInfo::exists(vmDir.filePath(gone)); }, 20000));
        container.reset();
        connectProxy();
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
        const QString held = m_proxy->saveHeldText();
        QVERIFY2(held.startsWith(QStringLiteral("The application was not saved on device %1: %2").arg(label, left)),
                 qPrintable(held));
        const QMap<QString, QByteArray> staged = vmFiles();
        const int saves = m_fw->vm->output().count(QLatin1String("saved ("));
        IComponent* app = deviceData()->appComponent();
        Slot* save = app->lookupSlot(QStringLiteral("save"));
        QVERIFY(save);
        m_proxy->onSaveApp();
        m_proxy->onInvokeAction(app->id(), quint8(save->id()));
        // What was sent before it is done before the VM sends a file.
        const auto readBack = [this](const QString& name) {
            IFileTransfer* transfer = m_proxy->getCommander()->createFileTransfer(QString(), name);
            QSignalSpy done(transfer, &IFileTransfer::transferDone);
            transfer->get();
            return done.wait(20000) && done.first().at(1).toBool();
        };
        QVERIFY(readBack(QStringLiteral("kits.scode")));
        QCOMPARE(m_fw->vm->output().count(QLatin1String("saved (")), saves);
        QCOMPARE(vmFiles(), staged);

        // Put right, the staging holds nothing back.
        QVERIFY(StagingRecovery::runFor(m_proxy.get(), nullptr));
        QVERIFY(waitUntil([&] { return !Staging::hasPending(m_proxy->toString()); }, 60000));
        QCOMPARE(m_proxy->saveHeldText(), QString());
        m_proxy->onSaveApp();
        QVERIFY(waitUntil([&] { return m_fw->vm->output().count(QLatin1String("saved (")) > saves; }, 20000));
        QVERIFY2(restartVmOn(m_pristine, &error), qPrintable(error.left(200) + m_fw->vm->output().right(1500)));
        connectProxy();
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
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
        // The application is staged first (the kits stay what they are):
        // whether or not the kits were, the device starts the new pair.
        QVERIFY2(message.text.contains(QLatin1String("Staged on it: app.sab.stage (the new application), or, if it "
                                                     "carried it out: kits.scode.stage (the new kits), app.sab.stage "
                                                     "(the new application). At its next start it runs the new "
                                                     "application.")),
                 qPrintable(message.text));
        resume();
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), ResumedAnswerMs));
        QCOMPARE(readBytes(vmDir.filePath(QStringLiteral("app.sab"))), vmSab);
        QCOMPARE(readBytes(vmDir.filePath(QStringLiteral("kits.scode"))), vmScode);
        // kits.scode.writing, or kits.scode.stage if the VM renamed it once running again.
        const QStringList staged = vmDir.entryList({QStringLiteral("kits.scode.*")}, QDir::Files);
        QVERIFY2(staged == QStringList{QStringLiteral("kits.scode.stage")}
                     || staged == QStringList{QStringLiteral("kits.scode.writing")},
                 qPrintable(staged.join(QLatin1Char(','))));
        for (const QString& name : staged)
            QVERIFY(vmDir.remove(name));
        QVERIFY(vmDir.remove(QStringLiteral("app.sab.stage")));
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
        // The device's kits image, read first to check the backup's
        // against it, is refused already.
        QTest::newRow("restore")
            << "restore"
            << "The kits image that RealVm (127.0.0.1:%1) runs (its kits.scode) cannot be read from it: the user "
               "guest has no right to read its files (the device answered \"denied\"). Without it no kits image can "
               "be checked before it is sent, so nothing was sent; the device was not changed.";
        // The device's application read (as the Kit Management page reads
        // it) tells the user's rights before anything is asked.
        QTest::newRow("restore, rights known")
            << "known"
            << "The user guest has no right to replace the application and kits of RealVm (127.0.0.1:%1), so it "
               "cannot be restored from a backup.\n\nNothing was sent; the device was not changed. Log in as a user "
               "with that right to do it.";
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
        std::unique_ptr<Sax> deviceApp(Sax::fromFile(vmDir.filePath(QStringLiteral("app.sax"))));
        if (flow == QLatin1String("known"))
            context.deviceApp = deviceApp.get();
        m_ui->filePath = folder.path();
        std::unique_ptr<KitManagementFlow> run;
        if (flow == QLatin1String("backup"))
            run = std::make_unique<BackupFlow>(&context);
        else
            run = std::make_unique<RestoreFlow>(&context);
        run->run();
        const int asked = 0;
        QVERIFY(waitUntil([&] { return m_ui->messages.size() > asked; }, 60000));
        if (flow == QLatin1String("known"))
            QVERIFY(m_ui->fileRequests.isEmpty());
        QCOMPARE(m_ui->messages.at(asked).title,
                 flow == QLatin1String("restore") ? QStringLiteral("Kits Image Not Read") : QStringLiteral("Not Allowed"));
        QCOMPARE(m_ui->messages.at(asked).text,
                 QString(words)
                     .replace(QLatin1String("%1"), QString::number(m_fw->vm->port()))
                     .replace(QLatin1String("%2"), QDir::toNativeSeparators(folder.path())));
        QCOMPARE(vmDir.entryList({QStringLiteral("*.writing"), QStringLiteral("*.stage")}, QDir::Files), QStringList());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), before);
        QTest::qWait(300);
        QCOMPARE(m_ui->messages.size(), asked + 1);
        QCOMPARE(m_errorCloser->closed, 0);
    }

    // Upload App of an application made without the timing kit, which the
    // VM runs: the program offers the kit change (its Kit Management dialog,
    // Apply pressed there) and stages a new pair. The VM pauses at each
    // rename of the staging until the device times out; resumed, it carries
    // the rename out and is started again on its files. Every report, the
    // flow's, the time-out's and the one of the device opened again, names
    // Upload App, never Apply; a cut at the rename into app.sab.bak says
    // that file may be renamed (not left), and once opened again that
    // app.sab.bak holds the new application.
    void uploadAppCutAtEachRename_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("app.sab.bak") << "app.sab.writing" << "app.sab.bak";
        QTest::newRow("kits.scode.stage") << "kits.scode.writing" << "kits.scode.stage";
        QTest::newRow("app.sab.stage") << "app.sab.bak" << "app.sab.stage";
    }
    void uploadAppCutAtEachRename()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        const QDir vmDir = m_fw->vm->folder();
        std::unique_ptr<KitManagementContainer> container;
        openPristine(container);
        if (QTest::currentTestFailed())
            return;
        // The application for all the kits of the VM's image but timing.
        QTemporaryDir work;
        QByteArray sax = readBytes(vmDir.filePath(QStringLiteral("app.sax")));
        QList<ControllerFiles::ImageKit> imageKits;
        ControllerFiles::checkScode(m_pristine.value(QStringLiteral("kits.scode")), &imageKits);
        QByteArray schema = "<schema>\n";
        for (const ControllerFiles::ImageKit& kit : imageKits) {
            if (kit.name != QLatin1String("timing"))
                schema += "  <kit name='" + kit.name.toUtf8() + "'/>\n";
        }
        const int begin = sax.indexOf("<schema>");
        const int end = sax.indexOf("</schema>");
        QVERIFY(begin > 0 && end > begin && imageKits.size() == 16);
        sax.replace(begin, end - begin, schema);
        const QString saxPath = work.filePath(QStringLiteral("noTiming.sax"));
        QVERIFY(writeBytes(saxPath, sax));

        LogTrigger trigger(QStringLiteral("rename %1 to %2").arg(from, to), [this] {
            pause();
            return true;
        });
        // The Kit Management dialog Upload App opens: Apply, once it is ready.
        QStringList dialogs;
        QTimer applier;
        connect(&applier, &QTimer::timeout, this, [&dialogs] {
            auto* dialog = qobject_cast<KitManagementDialog*>(QApplication::activeModalWidget());
            auto* apply = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("applyButton")) : nullptr;
            if (!apply || !apply->isEnabled() || dialogs.contains(dialog->objectName()))
                return;
            dialog->setObjectName(QStringLiteral("applied"));
            dialogs << dialog->windowTitle();
            apply->click();
        });
        applier.start(50);
        m_ui->filePath = saxPath;
        container->panel()->uploadApp();
        const QString device = m_proxy->toString();
        const QString label = QStringLiteral("RealVm (%1)").arg(device);
        QVERIFY2(waitUntil([&] { return m_stoppedPid != 0 && !m_proxy->timeoutReport().isEmpty(); }, 240000),
                 qPrintable(dialogs.join('|') + m_ui->titles().join(QLatin1Char('|'))));
        const auto saidAll = [this] {
            QString all;
            for (const UiAnswers::Message& m : std::as_const(m_ui->messages))
                all += m.title + QLatin1Char('|') + m.text + QStringLiteral("\n");
            return all;
        };
        QVERIFY(waitUntil([&] {
            return std::any_of(m_ui->messages.cbegin(), m_ui->messages.cend(),
                               [](const UiAnswers::Message& m) { return m.title == QLatin1String("Rename Failed"); });
        }, 60000));
        const QString timeout = m_proxy->timeoutReport();
        QVERIFY2(timeout.contains(QStringLiteral("Upload App: the rename of %1 to %2 was not answered").arg(from, to)),
                 qPrintable(timeout));
        QString flowReport;
        for (const UiAnswers::Message& m : std::as_const(m_ui->messages)) {
            if (m.title == QLatin1String("Rename Failed"))
                flowReport = m.text;
        }
        // The file whose rename went unanswered may be renamed, not left.
        for (const QString& text : {timeout, flowReport}) {
            QVERIFY2(text.contains(QStringLiteral("%1 (sent whole) may be renamed to %2 by now").arg(from, to))
                         || !text.contains(QStringLiteral("%1 (sent whole)").arg(from)),
                     qPrintable(text));
            QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("Left on the device[^.]*%1").arg(QRegularExpression::escape(from)))),
                     qPrintable(text));
        }
        if (from == QLatin1String("app.sab.writing"))
            QVERIFY2(timeout.contains(QStringLiteral("app.sab.writing (sent whole) may be renamed to app.sab.bak by now")),
                     qPrintable(timeout));
        container.reset();

        // Resumed, the VM carries the rename out; started again on its files.
        resume();
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), ResumedAnswerMs));
        QVERIFY(waitUntil([&] { return !QFileInfo::exists(vmDir.filePath(from)); }, 20000));
        QString error;
        QVERIFY2(restartVmOn(vmFiles(), &error), qPrintable(error.left(200) + m_fw->vm->output().right(1500)));
        m_ui->messages.clear();
        connectProxy();
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
        QVERIFY(StagingRecovery::runFor(m_proxy.get(), nullptr));
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 60000));
        const QString reopened = saidAll();
        QVERIFY2(reopened.contains(QLatin1String("Upload App")) && !reopened.contains(QLatin1String("Apply")),
                 qPrintable(reopened));
        if (to == QLatin1String("app.sab.bak"))
            QVERIFY2(reopened.contains(QStringLiteral("app.sab.bak now holds the new application that Upload App sent")),
                     qPrintable(reopened));
        QVERIFY2(!timeout.contains(QLatin1String("Apply")) && !flowReport.contains(QLatin1String("Apply")),
                 qPrintable(timeout + QLatin1Char('\n') + flowReport));
        QVERIFY(waitUntil([this] { return Staging::isSettled(m_proxy.get()); }, 30000));
    }
};

// Its rows run in six copies side by side, each with a VM of its own.
ZEL_SIDE_BY_SIDE_TEST_MAIN(TestRealVmTransfers, 6)
#include "tst_realvm_transfers.moc"
