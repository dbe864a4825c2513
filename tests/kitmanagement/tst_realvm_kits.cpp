// Kit management against the real Sedona VM of the shared fixtures (one VM
// for all cases, on a loopback port of its own) with the real Sedona
// compiler in a copy of the fixture's data folder: the page's preparation,
// the kit tree of the real kits, a backup, and the conversion dialog both
// ways. Skips, saying why, when the fixture is absent or cannot run here.

#include "process_signals.h"
#include "kit_test_support.h"
#include "sedona_vm_support.h"
#include "side_by_side_main.h"

#include "kit.h"
#include "kit_db.h"
#include "kit_part.h"
#include "utils.h"
#include "kit_management_container.h"
#include "kit_management_dialog.h"
#include "kit_management_panel.h"
#include "kit_management_tree_model.h"
#include "data_folder_chooser.h"
#include "sab2sax_convert_dialog.h"
#include "settings.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <signal.h>

using namespace KitTest;

class TestRealVmKits : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SedonaVm::Framework> m_fw;
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<UiAnswers> m_ui;
    std::unique_ptr<ErrorDialogCloser> m_errorCloser;
    std::unique_ptr<SedonaProxy> m_proxy;
    QTemporaryDir m_work;

    ISedonaData* deviceData() const { return m_proxy->getData(); }

    // Kits images the VM cannot start, built once by the real compiler from
    // the VM's own kits.xml: big-endian, and with blocks of 8 bytes.
    QTemporaryDir m_oddImages;
    QString oddImage(const QString& kind) const { return m_oddImages.filePath(kind + QStringLiteral("/kits.scode")); }

    // The VM's application for the kits of its image, but the one left out.
    QByteArray vmSaxWithKits(const QString& leftOut = QString()) const
    {
        QByteArray sax = readBytes(m_fw->vm->folder().filePath(QStringLiteral("app.sax")));
        QByteArray schema = "<schema>\n";
        for (const KitPart& kit : deviceData()->kits()) {
            if (kit.name() != leftOut)
                schema += "  <kit name='" + kit.name().toUtf8() + "'/>\n";
        }
        const int from = sax.indexOf("<schema>");
        sax.replace(from, sax.indexOf("</schema>") - from, schema);
        return sax;
    }

    // What a flow said and where it stands, for a failed check: the
    // messages, the step its progress window shows, the modal window over
    // it, and the VM's last output.
    QString seen(KitManagementPanel* panel, const QList<UiAnswers::Message>& messages) const
    {
        QStringList parts;
        for (const UiAnswers::Message& m : messages)
            parts << m.title + QStringLiteral(": ") + m.text;
        if (auto* flow = panel ? panel->findChild<KitManagementFlow*>() : nullptr)
            parts << QStringLiteral("progress: ")
                    + (flow->progressDialog() ? flow->progressDialog()->labelText() : QStringLiteral("(none)"));
        if (QWidget* modal = QApplication::activeModalWidget())
            parts << QStringLiteral("modal window: ") + QString::fromLatin1(modal->metaObject()->className()) + QLatin1Char(' ')
                    + modal->windowTitle();
        parts << QStringLiteral("the VM's last output: ") + m_fw->vm->output().right(600);
        return parts.join(QLatin1Char('\n'));
    }

    // Answers the information boxes of the conversion dialog.
    QStringList m_boxes;
    QTimer m_boxCloser;

private slots:
    void initTestCase()
    {
        m_fw = std::make_unique<SedonaVm::Framework>();
        if (!m_fw->skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("real Sedona VM not available: ") + m_fw->skipReason));
        KitManagementPanel::setReplyTimeout(30000);
        buildOddImages();
        if (QTest::currentTestFailed())
            return;
        connect(&m_boxCloser, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            m_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        });
    }
    void cleanupTestCase() { m_fw.reset(); }

private:
    void buildOddImages()
    {
        const QByteArray xml = readBytes(QDir(SedonaVm::fixtureVm()).filePath(QStringLiteral("kits.xml")));
        QVERIFY(xml.contains("endian=\"little\"") && xml.contains("blockSize=\"4\""));
        const QList<QPair<QString, QByteArray>> kinds{
            {QStringLiteral("big-endian"), QByteArray(xml).replace("endian=\"little\"", "endian=\"big\"")},
            {QStringLiteral("blocks of 8"), QByteArray(xml).replace("blockSize=\"4\"", "blockSize=\"8\"")}};
        for (const auto& kind : kinds) {
            const QString path = m_oddImages.filePath(kind.first + QStringLiteral("/kits.xml"));
            QVERIFY(writeBytes(path, kind.second));
            const SedonaVm::Run run = m_fw->home->compile(path);
            QVERIFY2(run.ok(), qPrintable(run.output));
        }
        QVERIFY(readBytes(oddImage(QStringLiteral("big-endian"))).startsWith(QByteArray::fromHex("5ed0ba07")));
        QVERIFY(readBytes(oddImage(QStringLiteral("blocks of 8"))).startsWith(QByteArray::fromHex("07bad05e01050804")));
    }

private slots:

    void init()
    {
        QVERIFY2(m_fw->vm->isRunning(), qPrintable(m_fw->vm->whyNotRunning()));
        m_app = std::make_unique<TestAppDir>();
        {
            // A request the VM dropped goes again after a second rather
            // than four; a VM silent for eight seconds is given up.
            QSettings settings;
            settings.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 1000);
            settings.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 8);
        }
        m_ui = std::make_unique<UiAnswers>();
        m_errorCloser = std::make_unique<ErrorDialogCloser>();
        BundleDataFolderWorker::setJavaLookupForTesting([] { return true; });
        m_proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, m_fw->vm->port(), QStringLiteral("Project/RealVm"));
        m_proxy->start(QStringLiteral("admin"), QStringLiteral("pw"), QDir(m_fw->home->path()));
        QVERIFY(waitUntil([this] { return deviceData() && deviceData()->appComponent(); }, 15000));
        m_boxes.clear();
    }
    void cleanup()
    {
        m_boxCloser.stop();
        if (m_proxy)
            m_proxy->close();
        m_proxy.reset();
        m_errorCloser.reset();
        m_ui.reset();
        BundleDataFolderWorker::setJavaLookupForTesting({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_app.reset();
    }

    // The "Kit Management" page prepares itself from the VM's saved
    // application (save, get app.sab, convert with the real compiler, device
    // configuration) and shows the real kits, those the application uses
    // required.
    void preparationAndKitTree()
    {
        KitManagementContainer container(deviceData());
        KitManagementPanel* panel = container.panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(120000));
        QVERIFY2(ready.first().first().toBool(), qPrintable(m_ui->titles().join('\n')));
        QVERIFY(panel->isDataReady());
        QVERIFY2(m_errorCloser->closed == 0, qPrintable(QString::number(m_errorCloser->codes.value(0))));

        // One row per kit of the data folder; the VM's kits are checked.
        KitManagementTreeModel* model = panel->model();
        const QList<KitPart> kits = deviceData()->kits();
        QCOMPARE(kits.size(), 16);
        QCOMPARE(model->rowCount(), QDir(m_fw->home->path() + QStringLiteral("/kits")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
        QStringList checked;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked)
                checked << index.data().toString();
        }
        QStringList onVm;
        for (const KitPart& kit : kits)
            onVm << kit.name();
        checked.sort();
        onVm.sort();
        QCOMPARE(checked, onVm);
        // The application uses these kits (and what they depend on).
        for (const char* used : {"sys", "sox", "inet", "datetimeStd", "platUnix", "control", "func", "logic", "math", "types"})
            QVERIFY2(model->requiredKitNames().contains(QLatin1String(used)), used);
        QVERIFY(!model->requiredKitNames().contains(QStringLiteral("hvac")));
        // The downloaded files are not kept.
        QCOMPARE(QDir(m_app->filePath(QStringLiteral("temp"))).entryList({QStringLiteral("app_*")}, QDir::Files).size(), 0);
    }

    // A backup to a local folder holds the VM's application and kits images.
    void backupToLocalFolder()
    {
        KitManagementContainer container(deviceData());
        KitManagementPanel* panel = container.panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(120000));
        QTemporaryDir backup;
        m_ui->filePath = backup.path();
        QSignalSpy status(panel, &KitManagementPanel::updateStatusMessage);
        panel->backupDevice();
        QVERIFY(waitUntil([&] { return !status.isEmpty(); }, 120000));
        QCOMPARE(status.last().first().toString(), QStringLiteral("Backup completed."));
        QCOMPARE(readBytes(backup.filePath(QStringLiteral("kits.scode"))),
                 readBytes(m_fw->vm->folder().filePath(QStringLiteral("kits.scode"))));
        // The preparation had the VM save; its app.sab is what was backed up.
        QCOMPARE(readBytes(backup.filePath(QStringLiteral("app.sab"))),
                 readBytes(m_fw->vm->folder().filePath(QStringLiteral("app.sab"))));
        QVERIFY(!QFileInfo::exists(backup.filePath(QStringLiteral("zel_session.xml"))));
    }

    // A restore or an upload checks app.sab and kits.scode before anything
    // is sent: a damaged file is refused with its name and the reason, and
    // the VM keeps its files and goes on answering. Sound files reach the
    // restore's question (answered No here).
    void damagedFilesAreNotSent_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("damaged");
        QTest::addColumn<QString>("reason");
        QTest::newRow("restore, sound files") << "restore" << "" << "";
        QTest::newRow("restore, random app.sab") << "restore" << "app.sab random" << "does not start with the mark of a Sedona application";
        QTest::newRow("restore, app.sab cut short") << "restore" << "app.sab cut" << "ends in the middle of component";
        QTest::newRow("restore, app.sab without end mark") << "restore" << "app.sab end" << "does not end with the end mark";
        QTest::newRow("restore, app.sab for other kits") << "restore" << "app.sab checksum" << "app.sab uses the kit sys with checksum";
        QTest::newRow("restore, app.sab linking to a missing component") << "restore" << "app.sab link999" << "a link goes to component 999";
        QTest::newRow("restore, app.sab of another version") << "restore" << "app.sab version" << "format version is 2";
        QTest::newRow("restore, kits.scode of another device") << "restore" << "kits.scode other"
                                                               << "app.sab uses 16 kits, but kits.scode holds only 8";
        QTest::newRow("restore, random kits.scode") << "restore" << "kits.scode random" << "does not start with the mark of a Sedona code image";
        QTest::newRow("restore, kits.scode cut short") << "restore" << "kits.scode cut" << "header gives a size of 75860 bytes, but the file has";
        QTest::newRow("upload, random app.sab") << "upload" << "app.sab random" << "does not start with the mark of a Sedona application";
        QTest::newRow("upload, app.sab cut short") << "upload" << "app.sab cut" << "ends in the middle of component";
        QTest::newRow("upload, app.sab without end mark") << "upload" << "app.sab end" << "does not end with the end mark";
        QTest::newRow("upload, app.sab linking to a missing component") << "upload" << "app.sab link999" << "a link goes to component 999";
        // Without the manifest of a kit only the compiler reads the file: its own error line.
        QTest::newRow("upload, app.sab of a kit without manifest") << "upload" << "app.sab kit"
            << "The Sedona compiler cannot read %1:\n\n%1: Cannot load app file\n"
               "sedona.Schema$MissingKitManifestException: Missing kit manifest(s): fune-";
    }
    void damagedFilesAreNotSent()
    {
        QFETCH(QString, flow);
        QFETCH(QString, damaged);
        QFETCH(QString, reason);
        // The page's preparation has the VM save its application first.
        KitManagementContainer container(deviceData());
        KitManagementPanel* panel = container.panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(120000));
        const QDir vmDir = m_fw->vm->folder();
        const QByteArray vmSab = readBytes(vmDir.filePath(QStringLiteral("app.sab")));
        const QByteArray vmScode = readBytes(vmDir.filePath(QStringLiteral("kits.scode")));
        QByteArray sab = vmSab;
        QByteArray scode = vmScode;
        const QString file = damaged.section(QLatin1Char(' '), 0, 0);
        const QString how = damaged.section(QLatin1Char(' '), 1);
        QByteArray& bytes = file == QLatin1String("kits.scode") ? scode : sab;
        if (how == QLatin1String("random")) {
            QRandomGenerator random(52);
            for (char& c : bytes)
                c = char(random.bounded(256));
        } else if (how == QLatin1String("cut")) {
            bytes.truncate(bytes.size() * 2 / 3);
        } else if (how == QLatin1String("end")) {
            bytes.chop(1);
        } else if (how == QLatin1String("checksum")) {
            bytes[13] = char(bytes[13] ^ 0x5a); // in the checksum of sys, the first kit
        } else if (how == QLatin1String("version")) {
            bytes[7] = 2;
        } else if (how == QLatin1String("link999")) {
            bytes[bytes.size() - 3 - 6 + 3] = 0x03; // the last link's target component
            bytes[bytes.size() - 3 - 6 + 4] = char(0xe7);
        } else if (how == QLatin1String("other")) {
            // The image of a device with 8 of the VM's kits, made by the compiler.
            QTemporaryDir other;
            QVERIFY(writeBytes(other.filePath(QStringLiteral("kits.xml")),
                               "<sedonaCode endian=\"little\" blockSize=\"4\" refSize=\"4\" main=\"sys::Sys.main\" "
                               "debug=\"true\" test=\"false\">\n"
                               "  <depend on=\"sys 1.2\"/>\n  <depend on=\"sox 1.2\"/>\n  <depend on=\"inet 1.2\"/>\n"
                               "  <depend on=\"datetime 1.2\"/>\n  <depend on=\"datetimeStd 1.2\"/>\n"
                               "  <depend on=\"platUnix 1.2\"/>\n  <depend on=\"control 1.2\"/>\n"
                               "  <depend on=\"types 1.2\"/>\n</sedonaCode>\n"));
            const SedonaVm::Run run = m_fw->home->compile(other.filePath(QStringLiteral("kits.xml")));
            QVERIFY2(run.ok(), qPrintable(run.output));
            bytes = readBytes(other.filePath(QStringLiteral("kits.scode")));
        } else if (how == QLatin1String("kit")) {
            bytes.replace(QByteArray("func", 5), QByteArray("fune", 5));
        }
        QTemporaryDir backup;
        QVERIFY(writeBytes(backup.filePath(QStringLiteral("app.sab")), sab));
        QVERIFY(writeBytes(backup.filePath(QStringLiteral("kits.scode")), scode));

        m_ui->answerYes = false;
        m_ui->messages.clear();
        if (flow == QLatin1String("restore")) {
            m_ui->filePath = backup.path();
            panel->restoreDevice();
        } else {
            m_ui->filePath = backup.filePath(QStringLiteral("app.sab"));
            panel->uploadApp();
        }
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 20000));
        const UiAnswers::Message message = m_ui->messages.first();
        if (damaged.isEmpty()) {
            QCOMPARE(message.title, QStringLiteral("Restore Device"));
        } else {
            QCOMPARE(message.title, flow == QLatin1String("restore") ? QStringLiteral("Device Restore Aborted")
                                                                     : QStringLiteral("Upload App"));
            const QString sabPath = QDir::toNativeSeparators(backup.filePath(QStringLiteral("app.sab")));
            const QString named = flow != QLatin1String("restore")
                ? sabPath
                : reason.startsWith(QLatin1String("app.sab uses"))
                ? QStringLiteral("app.sab and kits.scode in %1 do not belong together: ").arg(QDir::toNativeSeparators(backup.path()))
                : QStringLiteral("%1 in %2 is damaged").arg(file, QDir::toNativeSeparators(backup.path()));
            QVERIFY2(message.text.startsWith(named) || message.text.contains(named + QLatin1Char(':')),
                     qPrintable(message.text));
            const QString expected = reason.contains(QLatin1String("%1")) ? reason.arg(sabPath) : reason;
            QVERIFY2(message.text.contains(expected), qPrintable(message.text));
            // The compiler's stack trace goes to the log only.
            QVERIFY2(!message.text.contains(QLatin1String("\tat ")) && !message.text.contains(QLatin1String("FAILED")),
                     qPrintable(message.text));
            QVERIFY2(message.text.contains(QStringLiteral("Nothing was sent to RealVm (127.0.0.1:%1); the device was not changed.")
                                               .arg(m_fw->vm->port())),
                     qPrintable(message.text));
        }
        QCOMPARE(m_ui->messages.size(), 1);
        // Nothing reached the VM: its files are what they were, no staged
        // copy lies beside them, and it still answers.
        QCOMPARE(readBytes(vmDir.filePath(QStringLiteral("app.sab"))), vmSab);
        QCOMPARE(readBytes(vmDir.filePath(QStringLiteral("kits.scode"))), vmScode);
        QCOMPARE(vmDir.entryList({QStringLiteral("*.writing"), QStringLiteral("*.stage")}, QDir::Files), QStringList());
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), 5000));
    }

    // Every kits image about to be sent is checked against the one the VM
    // runs, read from it: one of another byte order or block size is
    // refused before anything is sent, in one sentence that names the file,
    // what it holds and what the VM runs. Restore sends the backup's image
    // to the VM; Apply and Upload App (through the kit dialog) build a
    // little-endian image with blocks of 4, here against a VM whose
    // kits.scode is the odd one (it keeps running the image it loaded). A VM
    // whose image cannot be read gets nothing either.
    void oddKitsImagesAreNotSent_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("command");
        for (const char* image : {"big-endian", "blocks of 8"}) {
            for (const char* command : {"Restore", "Apply", "Upload App"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(image), QLatin1String(command))))
                    << QString::fromLatin1(image) << QString::fromLatin1(command);
        }
        QTest::newRow("no kits.scode on the VM, Restore") << "" << "Restore";
    }
    void oddKitsImagesAreNotSent()
    {
        QFETCH(QString, image);
        QFETCH(QString, command);
        KitManagementContainer container(deviceData());
        KitManagementPanel* panel = container.panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(120000));
        const QDir vmDir = m_fw->vm->folder();
        const QByteArray vmSab = readBytes(vmDir.filePath(QStringLiteral("app.sab")));
        const QByteArray vmScode = readBytes(vmDir.filePath(QStringLiteral("kits.scode")));
        const auto putBack = qScopeGuard([&] { writeBytes(vmDir.filePath(QStringLiteral("kits.scode")), vmScode); });
        const QString vmLabel = QStringLiteral("RealVm (127.0.0.1:%1)").arg(m_fw->vm->port());
        const QString own = QStringLiteral("a little-endian %1 with blocks of 4 bytes and 4-byte references");
        const QString odd = image == QLatin1String("big-endian")
            ? QStringLiteral("a big-endian %1 with blocks of 4 bytes and 4-byte references")
            : QStringLiteral("a little-endian %1 with blocks of 8 bytes and 4-byte references");
        QString expected;
        m_ui->messages.clear();
        if (command == QLatin1String("Restore")) {
            QTemporaryDir backup;
            QVERIFY(writeBytes(backup.filePath(QStringLiteral("app.sab")), vmSab));
            QVERIFY(writeBytes(backup.filePath(QStringLiteral("kits.scode")),
                               image.isEmpty() ? vmScode : readBytes(oddImage(image))));
            if (image.isEmpty())
                QVERIFY(QFile::remove(vmDir.filePath(QStringLiteral("kits.scode"))));
            m_ui->filePath = backup.path();
            panel->restoreDevice();
            QVERIFY2(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 60000), qPrintable(seen(panel, m_ui->messages)));
            expected = image.isEmpty()
                ? QStringLiteral("The kits image that %1 runs (its kits.scode) cannot be read from it: it has no "
                                 "kits.scode. Without it no kits image can be checked before it is sent, so nothing "
                                 "was sent; the device was not changed.")
                      .arg(vmLabel)
                : QStringLiteral("kits.scode in %1 holds %2, but %3 runs %4 and could not start it, so nothing was "
                                 "sent; the device was not changed.")
                      .arg(QDir::toNativeSeparators(backup.path()), odd.arg(QStringLiteral("kits image")), vmLabel,
                           own.arg(QStringLiteral("one")));
        } else {
            // The VM's file is the odd image; it runs the one it loaded.
            QVERIFY(writeBytes(vmDir.filePath(QStringLiteral("kits.scode")), readBytes(oddImage(image))));
            int dialogs = 0;
            QTimer applier;
            QTemporaryDir work;
            if (command == QLatin1String("Apply")) {
                panel->saveKitTree();
            } else {
                // An application without the unused kit hvac: the upload
                // opens the kit dialog, whose Apply builds the kits for it.
                QVERIFY(writeBytes(work.filePath(QStringLiteral("plant.sax")), vmSaxWithKits(QStringLiteral("hvac"))));
                const SedonaVm::Run run = m_fw->home->compile(work.filePath(QStringLiteral("plant.sax")));
                QVERIFY2(run.ok(), qPrintable(run.output));
                connect(&applier, &QTimer::timeout, this, [&] {
                    auto* dialog = qobject_cast<KitManagementDialog*>(QApplication::activeModalWidget());
                    if (!dialog)
                        return;
                    if (dialogs == 0) {
                        if (!dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->isEnabled())
                            return;
                        ++dialogs;
                        dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
                    } else if (m_ui->messages.size() > 1) {
                        dialog->reject();
                    }
                });
                applier.start(50);
                m_ui->filePath = work.filePath(QStringLiteral("plant.sab"));
                panel->uploadApp();
            }
            // The question, then the refusal once the kits are built.
            QVERIFY2(waitUntil([&] { return m_ui->messages.size() > 1; }, 180000), qPrintable(seen(panel, m_ui->messages)));
            QCOMPARE(m_ui->messages.first().title, QStringLiteral("Install Kits"));
            m_ui->messages.removeFirst();
            if (command == QLatin1String("Upload App")) {
                QVERIFY(waitUntil([&] { return !QApplication::activeModalWidget(); }, 10000));
                QCOMPARE(dialogs > 0, true);
            }
            expected = QStringLiteral("The kits.scode built for the checked kits holds %1, but %2 runs %3 and could "
                                      "not start it, so nothing was sent; the device was not changed.")
                           .arg(own.arg(QStringLiteral("kits image")), vmLabel, odd.arg(QStringLiteral("one")));
        }
        QCOMPARE(m_ui->messages.size(), 1);
        QCOMPARE(m_ui->messages.first().title,
                 image.isEmpty() ? QStringLiteral("Kits Image Not Read") : QStringLiteral("Incompatible kits.scode"));
        QCOMPARE(m_ui->messages.first().text, expected);
        // Nothing reached the VM, and it still answers.
        QCOMPARE(readBytes(vmDir.filePath(QStringLiteral("app.sab"))), vmSab);
        QCOMPARE(vmDir.entryList({QStringLiteral("*.writing"), QStringLiteral("*.stage")}, QDir::Files), QStringList());
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), 5000));
    }

    // Apply on a VM that stops (SIGSTOP) once the question is answered: the
    // images are built, nothing reaches the VM, and the flow ends with a
    // message that names the device and says its kits and application were
    // not changed; nothing is said as success.
    void applyOnStoppedDevice()
    {
        KitManagementContainer container(deviceData());
        KitManagementPanel* panel = container.panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(120000));
        const QDir vmDir = m_fw->vm->folder();
        const QByteArray vmSab = readBytes(vmDir.filePath(QStringLiteral("app.sab")));
        const QByteArray vmScode = readBytes(vmDir.filePath(QStringLiteral("kits.scode")));
        const qint64 pid = m_fw->vm->processId();
        QVERIFY(pid > 0);
        bool stopped = false;
        const auto resume = qScopeGuard([&] {
            if (stopped)
                signalProcess(pid_t(pid), SIGCONT);
        });
        QList<UiAnswers::Message> messages;
        KitManagementUi::setMessageHook([&](QMessageBox::Icon icon, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons) {
            messages.append({icon, title, text});
            if (title == QLatin1String("Install Kits") && !stopped)
                stopped = signalProcess(pid_t(pid), SIGSTOP);
            return int(buttons & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok);
        });
        QSignalSpy status(panel, &KitManagementPanel::updateStatusMessage);
        QSignalSpy restarting(panel, &KitManagementPanel::appRestarting);
        panel->saveKitTree();
        // Asked once the VM's kits image was read.
        QVERIFY2(waitUntil([&] { return stopped; }, 30000), qPrintable(seen(panel, messages)));
        QVERIFY2(waitUntil([&] { return messages.size() > 1; }, 180000), qPrintable(seen(panel, messages)));
        const QString label = QStringLiteral("RealVm (127.0.0.1:%1)").arg(m_fw->vm->port());
        const UiAnswers::Message failure = messages.at(1);
        QVERIFY(failure.icon == QMessageBox::Warning || failure.icon == QMessageBox::Critical);
        QVERIFY2(failure.text.contains(label), qPrintable(failure.title + '|' + failure.text));
        // The open request of kits.scode.writing went out before the VM stopped.
        QVERIFY2(failure.text.contains(QLatin1String("The device runs its former application and kits. Left on the "
                                                     "device under a name it does not load (the next upload replaces "
                                                     "it): kits.scode.writing (perhaps created, empty")),
                 qPrintable(failure.title + '|' + failure.text));
        QVERIFY(status.isEmpty());
        QCOMPARE(restarting.size(), 0);
        QCOMPARE(messages.size(), 2);

        // Running again, the VM holds its own images.
        signalProcess(pid_t(pid), SIGCONT);
        stopped = false;
        QVERIFY(SedonaVm::answersHello(m_fw->vm->port(), 10000));
        QCOMPARE(readBytes(vmDir.filePath(QStringLiteral("app.sab"))), vmSab);
        QCOMPARE(readBytes(vmDir.filePath(QStringLiteral("kits.scode"))), vmScode);
    }

    // A kit rebuilt with the real compiler while the page is open: the page
    // offers the kit file just written, with its checksum and its size, and
    // the catalogue never counts a kit file the compiler is still writing.
    void rebuiltKitIsOffered()
    {
        const QString home = m_fw->home->path();
        const QString src = m_work.filePath(QStringLiteral("demoRe"));
        const auto writeKit = [&](const QByteArray& body) {
            QVERIFY(writeBytes(src + QStringLiteral("/kit.xml"),
                               "<sedonaKit name=\"demoRe\" vendor=\"demo\" description=\"d\" version=\"1.0.0\">\n"
                               "  <depend on=\"sys 1.2.29+\"/>\n  <source dir=\".\"/>\n</sedonaKit>\n"));
            QVERIFY(writeBytes(src + QStringLiteral("/Foo.sedona"), body));
        };
        writeKit("class Foo extends Component\n{\n}\n");
        QVERIFY(m_fw->home->compile(src + QStringLiteral("/kit.xml")).ok());
        KitManagementContainer container(deviceData());
        KitManagementPanel* panel = container.panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(120000));
        KitManagementTreeModel* model = panel->model();
        const auto row = [&] {
            for (int r = 0; r < model->rowCount(); ++r) {
                if (model->index(r, 0).data().toString() == QLatin1String("demoRe"))
                    return r;
            }
            return -1;
        };
        QVERIFY(row() >= 0);
        // The size of each kit file as the catalogue takes it in.
        QMap<QString, qint64> added;
        connect(deviceData()->kitDB(), &KitDB::kitAdded, this,
                [&added](const KitPart* part) { added.insert(part->kitFileName(), part->size()); });
        // A slot changes the kit's checksum.
        writeKit("class Foo extends Component\n{\n  @config property int x\n}\n");
        // The compiler runs while the page and the catalogue handle events.
        QProcess compiler;
        compiler.setProcessChannelMode(QProcess::MergedChannels);
        compiler.start(home + QStringLiteral("/bin/sedonac"), {src + QStringLiteral("/kit.xml")});
        QVERIFY(waitUntil([&] { return compiler.state() == QProcess::NotRunning; }, 60000));
        const QString output = QString::fromLocal8Bit(compiler.readAll());
        QVERIFY2(compiler.exitCode() == 0 && output.contains(QLatin1String("*** Success! ***")), qPrintable(output));
        const QString kitFile = QRegularExpression(QStringLiteral("WriteKit \\[(.+\\.kit)\\]")).match(output).captured(1);
        QVERIFY2(QFileInfo::exists(kitFile), qPrintable(output));
        const QString checksum = QFileInfo(kitFile).completeBaseName().section(QLatin1Char('-'), 1, 1);
        QVERIFY(waitUntil([&] { return added.contains(QFileInfo(kitFile).fileName()); }, 10000));
        QCOMPARE(added, (QMap<QString, qint64>{{QFileInfo(kitFile).fileName(), QFileInfo(kitFile).size()}}));
        // The kit is not on the VM: its row proposes the build just made.
        QVERIFY(waitUntil([&] { return row() >= 0 && model->index(row(), 3).data().toString() == checksum; }, 10000));
        QCOMPARE(model->index(row(), 4).data().toString(), humanReadableSize(QFileInfo(kitFile).size()));

        // Built again in place with more code and the same slots (same
        // checksum and version): the row shows the size of the file now on disk.
        const qint64 before = QFileInfo(kitFile).size();
        writeKit("class Foo extends Component\n{\n  @config property int x\n"
                 "  static int twice(int a) { return a * 2 + a / 3 - 7 }\n"
                 "  static int thrice(int a) { return a * 3 + twice(a) }\n}\n");
        const SedonaVm::Run again = m_fw->home->compile(src + QStringLiteral("/kit.xml"));
        QVERIFY2(again.ok(), qPrintable(again.output));
        QVERIFY2(again.output.contains(kitFile), qPrintable(again.output));
        const qint64 after = QFileInfo(kitFile).size();
        QVERIFY(humanReadableSize(after) != humanReadableSize(before));
        QVERIFY2(waitUntil([&] { return row() >= 0 && model->index(row(), 4).data().toString() == humanReadableSize(after); },
                           20000),
                 qPrintable(model->index(row(), 4).data().toString()));
        QCOMPARE(model->index(row(), 3).data().toString(), checksum);
    }

    // Convert Sab/Sax with the real compiler: the VM's app.sab to .sax and
    // that .sax back to the same .sab.
    void conversionBothWays()
    {
        const QString sab = m_work.filePath(QStringLiteral("plant.sab"));
        QFile::remove(sab);
        QFile::remove(m_work.filePath(QStringLiteral("plant.sax")));
        QVERIFY(QFile::copy(m_fw->vm->folder().filePath(QStringLiteral("app.sab")), sab));
        QFile::setPermissions(sab, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray original = readBytes(sab);

        // The fixture's data folder, registered as the user registers one.
        writeSedonaDataFolders({{QStringLiteral("Sedona 1.2.29"), m_fw->home->path()}});
        Sab2SaxConvertDialog dialog(nullptr);
        dialog.dataFolderChooser()->updateDataFolders();
        dialog.dataFolderChooser()->selectDataFolder(m_fw->home->path());
        QCOMPARE(dialog.binDir().absolutePath(), m_fw->home->path() + QStringLiteral("/bin"));
        m_boxCloser.start(20);
        m_ui->filePath = sab;
        dialog.onChooseFile();
        dialog.doConvert();
        QVERIFY(waitUntil([&] { return !m_boxes.isEmpty(); }, 120000));
        QVERIFY2(m_boxes.last().contains(QLatin1String("File is converted successfully!")), qPrintable(m_boxes.join('\n')));
        const QString sax = m_work.filePath(QStringLiteral("plant.sax"));
        QCOMPARE(dialog.convertedFilePath(), sax);
        const QString text = QString::fromUtf8(readBytes(sax));
        QVERIFY(text.contains(QLatin1String("name=\"rampA\"")));
        QVERIFY(text.contains(QLatin1String("<link from=\"/play/tick.out\" to=\"/play/counter.in\"/>")));

        QVERIFY(QFile::remove(sab));
        m_ui->filePath = sax;
        dialog.onChooseFile();
        dialog.doConvert();
        QVERIFY(waitUntil([&] { return m_boxes.size() == 2; }, 120000));
        QVERIFY2(m_boxes.last().contains(QLatin1String("File is converted successfully!")), qPrintable(m_boxes.join('\n')));
        QCOMPARE(dialog.convertedFilePath(), sab);
        QCOMPARE(readBytes(sab), original);

        // A file the real compiler refuses shows its words.
        const QString bad = m_work.filePath(QStringLiteral("broken.sax"));
        writeBytes(bad, QString(text).replace(QStringLiteral("func::Ramp"), QStringLiteral("func::NoSuchType")).toUtf8());
        m_ui->filePath = bad;
        dialog.onChooseFile();
        dialog.doConvert();
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 120000));
        QCOMPARE(m_ui->messages.last().title, QStringLiteral("Sab/Sax Conversion Error"));
        QVERIFY2(m_ui->messages.last().text.contains(QLatin1String("Unknown type in schema: func::NoSuchType")),
                 qPrintable(m_ui->messages.last().text));
        QCOMPARE(m_boxes.size(), 2);

        // A damaged app.sab: the compiler's own error line, not its stack trace, and nothing written.
        const QString damaged = m_work.filePath(QStringLiteral("damaged.sab"));
        QByteArray bytes = original;
        bytes[bytes.size() - 3 - 6 + 3] = 0x03; // the last link's target: component 999
        bytes[bytes.size() - 3 - 6 + 4] = char(0xe7);
        QVERIFY(writeBytes(damaged, bytes));
        m_ui->filePath = damaged;
        dialog.onChooseFile();
        dialog.doConvert();
        QVERIFY(waitUntil([&] { return m_ui->messages.size() == 2; }, 120000));
        QCOMPARE(m_ui->messages.last().title, QStringLiteral("Sab/Sax Conversion Error"));
        QCOMPARE(m_ui->messages.last().text,
                 QStringLiteral("The Sedona compiler cannot convert %1:\n\n%1: Cannot load app file\n"
                                "java.io.IOException: Invalid link to comp id: 999\n\nNothing was written.")
                     .arg(QDir::toNativeSeparators(damaged)));
        QVERIFY(!QFileInfo::exists(m_work.filePath(QStringLiteral("damaged.sax"))));
    }

    // Upload App takes an application file (.sab) or its XML (.sax, made a
    // .sab by the real compiler first); a .sax the compiler refuses is said
    // in one sentence with the compiler's words behind Show Details, and a
    // damaged .sab is refused before anything is sent.
    void uploadAppFileKinds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("said"); // empty: uploaded
        QTest::newRow(".sab") << "plant.sab" << "";
        QTest::newRow(".sax") << "plant.sax" << "";
        QTest::newRow(".sax the compiler refuses")
            << "broken.sax"
            << "The Sedona compiler could not convert %1 into an application file (.sab), so nothing was sent to "
               "RealVm (127.0.0.1:%2); the device was not changed.";
        QTest::newRow("damaged .sab") << "damaged.sab"
                                      << "%1 is damaged or not made for this device: it does not start with the mark "
                                         "of a Sedona application";
    }
    void uploadAppFileKinds()
    {
        QFETCH(QString, file);
        QFETCH(QString, said);
        // The VM's application for all the kits of its image, as it saves it.
        const QDir vmDir = m_fw->vm->folder();
        QByteArray sax = vmSaxWithKits();
        QTemporaryDir work;
        const QString path = work.filePath(file);
        if (file == QLatin1String("broken.sax"))
            sax.replace("func::Ramp", "func::NoSuchType");
        QVERIFY(writeBytes(work.filePath(QStringLiteral("plant.sax")), sax));
        if (file == QLatin1String("plant.sab")) {
            const SedonaVm::Run run = m_fw->home->compile(work.filePath(QStringLiteral("plant.sax")));
            QVERIFY2(run.ok(), qPrintable(run.output));
        } else if (file == QLatin1String("broken.sax")) {
            QVERIFY(writeBytes(path, sax));
        } else if (file == QLatin1String("damaged.sab")) {
            QVERIFY(writeBytes(path, QByteArray(700, '\x5a')));
        }
        KitManagementContainer container(deviceData());
        KitManagementPanel* panel = container.panel();
        QSignalSpy ready(panel, &KitManagementPanel::saxReady);
        QVERIFY(ready.wait(120000));
        const QByteArray vmSab = readBytes(vmDir.filePath(QStringLiteral("app.sab")));
        QSignalSpy status(panel, &KitManagementPanel::updateStatusMessage);
        m_ui->messages.clear();
        m_ui->filePath = path;
        panel->uploadApp();
        QVERIFY(waitUntil([&] { return !status.isEmpty() || !m_ui->messages.isEmpty(); }, 120000));
        if (said.isEmpty()) {
            QVERIFY2(m_ui->messages.isEmpty(), qPrintable(m_ui->titles().join(QLatin1Char('|'))));
            QCOMPARE(status.first().first().toString(), QStringLiteral("App is uploaded."));
            return;
        }
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Upload App")});
        const QString text = m_ui->messages.first().text;
        QVERIFY2(text.startsWith(said.arg(QDir::toNativeSeparators(path)).arg(m_fw->vm->port())), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("\tat ")) && !text.contains(QLatin1String("FAILED")), qPrintable(text));
        if (file == QLatin1String("broken.sax")) {
            // The compiler's words, about the file the user chose.
            QVERIFY2(KitManagementUi::lastDetails().contains(QLatin1String("func::NoSuchType"))
                         && KitManagementUi::lastDetails().contains(QDir::toNativeSeparators(path)),
                     qPrintable(KitManagementUi::lastDetails()));
        }
        QVERIFY(status.isEmpty());
        QCOMPARE(readBytes(vmDir.filePath(QStringLiteral("app.sab"))), vmSab);
        QCOMPARE(vmDir.entryList({QStringLiteral("app.sab.*")}, QDir::Files).filter(QStringLiteral(".stage")), QStringList());
    }
};

// Its rows run in three copies side by side, each with a VM of its own.
ZEL_SIDE_BY_SIDE_TEST_MAIN(TestRealVmKits, 3)
#include "tst_realvm_kits.moc"
