// Graphics deployment from the device workspace: the firmware date of the
// controller's "utils.php", the pre-checks, and deploy and download against
// a real FTP server and PHP's web server on loopback, with the simulated
// controller as the device.

#include "close_request.h"
#include "deploy_test_support.h"
#include "gx_backup_management_dialog.h"
#include "model2_support.h"
#include "workspace_test_support.h"

#include "app_paths.h"
#include "component_loader.h"
#include "device_mediator.h"
#include "file_utils.h"
#include "ftp_deployer.h"
#include "ftp_uploader.h"
#include "graphic_scene.h"
#include "graphic_view.h"
#include "gx_doc.h"
#include "isedona_data.h"
#include "mediator_base.h"
#include "plugin_manager.h"
#include "sedona_proxy.h"
#include "progress_dialog.h"
#include "sox_server.h"

#include <QCloseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QByteArray kGraphicsKit = QByteArrayLiteral(
    "<?xml version='1.0'?>\n"
    "<kitManifest name=\"ondrixZel\" checksum=\"0badbeef\" vendor=\"Zel\" version=\"%1\">\n"
    "<depends>\n  <depend on=\"sys 1.0\"/>\n</depends>\n"
    "<type id=\"0\" name=\"zelService\" sizeof=\"40\" base=\"sys::Service\"/>\n"
    "</kitManifest>\n");

QByteArray utilsPhp(const QString& version)
{
    return QStringLiteral("<?php\n  define(\"WEB_APP_VERSION\", '%1');\n").arg(version).toUtf8();
}

// A data folder with the project's kits and the graphics kit at a version.
void writeDataFolder(const QString& dir, const QString& kitVersion)
{
    QVERIFY(copyPath(QStringLiteral(ZEL_APP_DIR "/sedona"), QFileInfo(dir).path()));
    if (QFileInfo(dir).fileName() != QLatin1String("sedona"))
        QVERIFY(QDir(QFileInfo(dir).path()).rename(QStringLiteral("sedona"), QFileInfo(dir).fileName()));
    writeFile(dir + "/manifests/ondrixZel/ondrixZel-0badbeef.xml", QString::fromUtf8(kGraphicsKit).arg(kitVersion).toUtf8());
}

} // namespace

class TestGraphicDeploy : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_root;

    // Offline device data: app / service (a folder) / zel (the graphics
    // service), with the graphics kit at the given version.
    struct OfflineDevice
    {
        QTemporaryDir dir;
        Model2Test::FakeCommander commander;
        std::unique_ptr<SedonaData> data;
    };
    std::unique_ptr<OfflineDevice> offline(const QString& kitVersion, const QString& folderName, bool withService,
                                           bool serviceLoaded)
    {
        auto d = std::make_unique<OfflineDevice>();
        const QString sedona = d->dir.filePath("sedona");
        writeDataFolder(sedona, kitVersion);
        d->data = std::make_unique<SedonaData>(&d->commander);
        d->data->setSedonaDataDir(QDir(sedona));
        d->data->setPlatformId(QStringLiteral("zel-simvex-1.0.0"));
        QList<KitPart> kits{KitPart(QStringLiteral("sys"), 0x9e2f289bu, QStringLiteral("1.0.0"))};
        if (!kitVersion.isEmpty())
            kits << KitPart(QStringLiteral("ondrixZel"), 0x0badbeefu, kitVersion);
        d->data->setKits(kits);
        if (!d->data->buildSchema())
            return nullptr;
        using Model2Test::info;
        const QList<quint16> kids = withService || !serviceLoaded ? QList<quint16>{2} : QList<quint16>{};
        new Component(0, info(0, 10, "app", NoParentId, {1}), d->data.get());
        new Component(1, info(0, 11, folderName, 0, kids), d->data.get());
        if (withService && serviceLoaded)
            new Component(2, info(1, 0, "zel", 1), d->data.get());
        return d;
    }

    // The simulator's own application on loopback with the shipped data
    // folder, and the controller's FTP and web servers (its firmware holds
    // the shipped web application's version) named by the host entry of
    // "Plant/Boiler".
    struct ShippedController
    {
        explicit ShippedController(const QString& root, const QStringList& ftpOptions = QStringList())
            : controller(root + "/controller")
            , ftpRoot(root + "/ftp")
            , zel(ftpRoot + "/public/sdcard/zel")
            , ftpLog(root + "/ftp.log")
            , server(QDir(controller), QDir(QStringLiteral(ZEL_APP_DIR "/sedona")))
        {
            writeFile(controller + "/app.sax", readFile(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax")));
            loaded = server.loadApp(controller + "/app.sax", &error) && server.listen(0);
            writeFile(zel + "/app/utils.php", readFile(QStringLiteral(ZEL_APP_DIR "/grweb/public/app/utils.php")));
            ftp = std::make_unique<FtpTestServer>(ftpRoot, ftpLog, QStringLiteral("secret"), QString(), QString(),
                                                  ftpOptions);
            php = std::make_unique<PhpTestServer>(ftpRoot + "/public", root + "/http.log");
            writeHostEntry(ftp->port(), php->port());
        }
        bool ready() const { return loaded && ftp->port() && php->port(); }
        // The device "Boiler" of the project "Plant" on this controller.
        DeviceInfo device() const
        {
            DeviceInfo info;
            info.address = QHostAddress::LocalHost;
            info.host = QStringLiteral("127.0.0.1");
            info.port = server.port();
            info.user = QStringLiteral("admin");
            info.password = QStringLiteral("admin");
            info.dataDir = QStringLiteral(ZEL_APP_DIR "/sedona");
            info.desc = QStringLiteral("Boiler");
            info.settingGroup = QStringLiteral("Projects/p1");
            return info;
        }

        QString controller;
        QString ftpRoot;
        QString zel;
        QString ftpLog;
        SoxServer server;
        QString error;
        bool loaded = false;
        std::unique_ptr<FtpTestServer> ftp;
        std::unique_ptr<PhpTestServer> php;
    };

    // The workspace of the shipped controller's device, with its graphics
    // service read (what a deployment checks first); null when it is not.
    static DeviceMediator* openShipped(TestWindow& window, ShippedController& shipped)
    {
        auto* mediator = new DeviceMediator(&window);
        mediator->openDevice(shipped.device());
        if (!QTest::qWaitFor([&] { return mediator->deviceData() && mediator->deviceData()->appComponent(); }, 10000))
            return nullptr;
        mediator->createCentralTabWidget();
        mediator->createNavTree();
        mediator->loadAllData();
        const bool read = QTest::qWaitFor([&] {
            IComponent* service = mediator->deviceData()->appComponent()->childByName("service");
            return service && service->isChildrenDataLoaded(Tree);
        }, 10000);
        return read ? mediator : nullptr;
    }

private slots:
    void initTestCase()
    {
        ComponentLoader::setDefaultTimeout(5000);
        QCoreApplication::setOrganizationName(QStringLiteral("ZelTest"));
    }
    void init()
    {
        m_app = std::make_unique<TestAppDir>();
        m_root = std::make_unique<QTemporaryDir>();
        setCredentialStore(std::make_unique<MemoryCredentialStore>());
    }
    void cleanup()
    {
        DeviceMediator::setGraphicViewFactory(nullptr);
        setCredentialStore(nullptr);
        m_root.reset();
        m_app.reset();
    }

    void firmwareDate_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QDateTime>("date");
        const QDateTime fallback(QDate(2023, 7, 3), QTime(0, 0));
        QTest::newRow("threshold day") << utilsPhp("3.24.05.21") << QDateTime(QDate(2024, 5, 21), QTime(0, 0));
        QTest::newRow("day before") << utilsPhp("3.24.05.20") << QDateTime(QDate(2024, 5, 20), QTime(0, 0));
        QTest::newRow("no version line") << QByteArray("<?php\n") << fallback;
        QTest::newRow("other quotes") << QByteArray("define(\"WEB_APP_VERSION\", \"3.24.05.21\");") << fallback;
        QTest::newRow("month 13") << utilsPhp("3.24.13.01") << QDateTime();
        QTest::newRow("day 31 of April") << utilsPhp("10.25.04.31") << QDateTime();
    }
    void firmwareDate()
    {
        QFETCH(QByteArray, content);
        const QString path = m_root->filePath("utils.php");
        writeFile(path, content);
        QTEST(DeviceMediator::extractDateTimeFromFile(path), "date");
        QVERIFY(!DeviceMediator::extractDateTimeFromFile(m_root->filePath("missing.php")).isValid());
    }

    // The controller scripts the tool ships carry a version that the
    // firmware check reads as current.
    void shippedScriptsAreCurrent()
    {
        for (const QString& path : {QStringLiteral(ZEL_SOURCE_DIR "/app/grweb/public/app/utils.php"),
                                    QStringLiteral(ZEL_APP_DIR "/grweb/public/app/utils.php")}) {
            const QDateTime date = DeviceMediator::extractDateTimeFromFile(path);
            QVERIFY2(date.isValid(), qPrintable(path));
            QVERIFY2(date >= QDateTime(QDate(2024, 5, 21), QTime(0, 0)), qPrintable(date.toString(Qt::ISODate)));
        }
    }

    void graphicsKitOfPlatform_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("kit");
        QTest::newRow("core table row") << "core-kx-1.0.45.21" << "coreZel";
        QTest::newRow("core other version") << "core-kx-1.0.45.22" << "ondrixZel";
        QTest::newRow("wb table row") << "wb-dqn-2.0.0" << "ceZel";
        QTest::newRow("tav") << "tav-x-1.0" << "tavQir";
        QTest::newRow("simulator") << "zel-simvex-1.0.0" << "ondrixZel";
    }
    void graphicsKitOfPlatform()
    {
        QFETCH(QString, platform);
        QTEST(DeviceMediator::graphicsKitName(platform), "kit");
    }

    void preChecks_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("kitVersion");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<int>("least");
        QTest::addColumn<QString>("title");
        const QString ok;
        QTest::newRow("passes") << "zel-simvex-1.0.0" << "1.0.45.36.11" << "service" << true << true << -1 << ok;
        QTest::newRow("2.0 whatever the fifth") << "zel-simvex-1.0.0" << "2.0.0" << "service" << true << true << -1 << ok;
        QTest::newRow("no graphics platform") << "other-x-1.0" << "2.0.0" << "service" << true << true << -1
                                              << "Graphics Not Supported";
        QTest::newRow("kit missing") << "zel-simvex-1.0.0" << "" << "service" << true << true << -1
                                     << "Kit 'ondrixZel' Missing";
        QTest::newRow("fifth below 11") << "zel-simvex-1.0.0" << "1.0.45.38.10" << "service" << true << true << -1
                                        << "Kit 'ondrixZel' Version";
        QTest::newRow("no fifth number") << "zel-simvex-1.0.0" << "1.0.45" << "service" << true << true << -1
                                         << "Kit 'ondrixZel' Version";
        QTest::newRow("setting lowered") << "zel-simvex-1.0.0" << "1.0.45.38.10" << "service" << true << true << 5
                                         << ok;
        QTest::newRow("no service folder") << "zel-simvex-1.0.0" << "2.0.0" << "services" << true << true << -1
                                           << "'service' Folder Missing";
        QTest::newRow("children not loaded") << "zel-simvex-1.0.0" << "2.0.0" << "service" << true << false << -1
                                             << "ZEL Service Not Loaded";
        QTest::newRow("no graphics service") << "zel-simvex-1.0.0" << "2.0.0" << "service" << false << true << -1
                                             << "ondrixZel::zelService Missing";
    }
    void preChecks()
    {
        QFETCH(QString, platform);
        QFETCH(QString, kitVersion);
        QFETCH(QString, folder);
        QFETCH(bool, service);
        QFETCH(bool, loaded);
        QFETCH(int, least);
        if (least >= 0)
            QSettings().setValue("Graphics/sedonaKit/minLeastVerNum", least);
        auto device = offline(kitVersion, folder, service, loaded);
        QVERIFY(device);
        device->data->setPlatformId(platform);
        QString title;
        QString text;
        const bool passed = DeviceMediator::checkGraphicsDeployment(device->data.get(), &title, &text);
        QSettings().remove("Graphics/sedonaKit/minLeastVerNum");
        QTEST(title, "title");
        QCOMPARE(passed, title.isEmpty());
        QCOMPARE(text.isEmpty(), passed);
        QVERIFY(!DeviceMediator::checkGraphicsDeployment(nullptr, &title, &text));
        QCOMPARE(title, QString());
    }

    void deployAndDownloadOnLoopback()
    {
        // The controller: the simulator's own application, which has the
        // graphics kit and service, with the shipped data folder.
        ShippedController shipped(m_root->path());
        QVERIFY2(shipped.ready(), qPrintable(shipped.error));
        QVERIFY(copyPath(QStringLiteral(ZEL_SOURCE_DIR "/app/grweb"), m_app->path()));
        const QString& zel = shipped.zel;
        writeFile(zel + "/app/utils.php", utilsPhp("3.24.05.21"));
        const QString page = graphicsDir(kHostPath).filePath("page1.gr");
        writeFile(page, "<grDoc><canvas width='1000' height='600'></canvas><compTypeInfos/></grDoc>");

        TestWindow window;
        auto* mediator = new DeviceMediator(&window);
        mediator->openDevice(shipped.device());
        QVERIFY(QTest::qWaitFor([&] { return mediator->deviceData() && mediator->deviceData()->appComponent(); }, 10000));
        mediator->createCentralTabWidget();
        mediator->createNavTree();
        QCOMPARE(mediator->deviceFullName(), kHostPath);
        mediator->loadAllData();
        QVERIFY(QTest::qWaitFor([&] {
            IComponent* service = mediator->deviceData()->appComponent()->childByName("service");
            return service && service->isChildrenDataLoaded(Tree);
        }, 10000));

        DialogAnswerer answerer;
        mediator->fullDeployGraphics();
        FtpDeployer* deployer = mediator->ftpDeployer();
        QVERIFY2(QTest::qWaitFor([&] { return !answerer.messages.isEmpty() && !deployer->isBusy(); }, 30000),
                 qPrintable(answerer.messages.join('\n')));
        QVERIFY(QFile::exists(zel + "/app/grdata/page1.gr"));
        QCOMPARE(answerer.messages.size(), 1);
        QVERIFY2(answerer.messages.first().startsWith("Deployment Finished|The graphics deployment finished. "),
                 qPrintable(answerer.messages.first()));
        QVERIFY(answerer.messages.first().contains("\n/public/sdcard/zel/app/grdata/page1.gr"));
        answerer.messages.clear();

        // Deploy again with nothing changed (the page uses no image: nothing
        // is planned at all): it says so, once.
        mediator->deltaDeployGraphics();
        QVERIFY2(QTest::qWaitFor([&] { return !answerer.messages.isEmpty() && !deployer->isBusy(); }, 30000),
                 qPrintable(answerer.messages.join('\n')));
        QCOMPARE(answerer.messages,
                 QStringList{"Deployment Finished|The graphics deployment finished. Nothing had changed: no file was "
                             "sent."});
        answerer.messages.clear();

        // Download brings the deployed page back, and the controller's
        // imported pictures.
        QVERIFY(QFile::remove(page));
        writeFile(zel + "/app/graphics/assets/imported/pump.png", "png");
        mediator->downloadGraphicRequested();
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(page) && !deployer->isBusy(); }, 30000),
                 qPrintable(answerer.messages.join('\n')));
        QCOMPARE(readFile(graphicsAssetsDir().filePath("imported/pump.png")), QByteArray("png"));
        QVERIFY2(answerer.messages.isEmpty(), qPrintable(answerer.messages.join('\n')));

        // A firmware download that fails is reported, and the next job of
        // the deployer (a download) starts no deployment.
        QVERIFY(QFile::remove(zel + "/app/utils.php"));
        mediator->deltaDeployGraphics();
        QVERIFY(QTest::qWaitFor([&] { return !answerer.messages.isEmpty() && !deployer->isBusy(); }, 30000));
        QVERIFY2(answerer.messages.first().startsWith("Deployment Error|"), qPrintable(answerer.messages.first()));
        answerer.messages.clear();
        QSignalSpy done(deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
        mediator->downloadGraphicRequested();
        QVERIFY(done.wait(30000));
        QCOMPARE(done.first().first().toString(), QString());
        QTest::qWait(200);
        QVERIFY2(answerer.messages.isEmpty(), qPrintable(answerer.messages.join('\n')));
        QVERIFY(!deployer->isBusy());

        // An old firmware asks first; No leaves the controller untouched.
        writeFile(zel + "/app/utils.php", utilsPhp("3.24.05.20"));
        QFile::remove(zel + "/app/grdata/page1.gr");
        answerer.messageButton = QStringLiteral("No");
        mediator->fullDeployGraphics();
        QVERIFY(QTest::qWaitFor([&] { return !answerer.messages.isEmpty(); }, 30000));
        QTest::qWait(200);
        QCOMPARE(answerer.messages, QStringList{"Old Firmware|Due to security policy updates, your account will be "
                                                "restored to default settings"});
        QVERIFY(!QFile::exists(zel + "/app/grdata/page1.gr"));

        mediator->getProxy()->close();
        delete mediator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The bar of a deployment moves while a file is on its way, by the bytes
    // the server took of it, never by the bytes handed to the local system
    // (whose send buffer holds megabytes): a changed deployment of one large
    // file, whose upload the FTP server stops in the middle, shows part of
    // the way done and at no time more than the server's file holds, give
    // or take the server's receive buffer. It shows all done only after the
    // server confirmed the whole file (its 226, after which the staging file
    // is renamed into place).
    void uploadShowsItsProgress()
    {
        ShippedController shipped(m_root->path());
        QVERIFY2(shipped.ready(), qPrintable(shipped.error));
        // A controller's small TCP stack: 64 KiB of receive buffer.
        constexpr qint64 receiveBuffer = 64 * 1024;
        shipped.ftp = std::make_unique<FtpTestServer>(
            shipped.ftpRoot, shipped.ftpLog, "secret", QString(), QString(),
            QStringList{"--stop-file", "_uploading_big.dat", "--stop-at", "data:4000000", "--receive-buffer",
                        QString::number(receiveBuffer)});
        QVERIFY(shipped.ftp->port());
        writeHostEntry(shipped.ftp->port(), shipped.php->port());
        QVERIFY(copyPath(QStringLiteral(ZEL_SOURCE_DIR "/app/grweb"), m_app->path()));
        // The controller has the deployment scripts of an earlier deployment.
        QVERIFY(copyPath(QStringLiteral(ZEL_SOURCE_DIR "/app/grweb/scripts"), shipped.zel));
        // Deployed an hour ahead; only the large file changed since.
        setHostSetting(kHostPath, QStringLiteral("Graphics/lastDeployed"),
                       QDateTime::currentDateTime().addSecs(3600).toString(Qt::ISODate));
        const QString big = graphicsDir(kHostPath).filePath("big.dat");
        writeFile(big, QByteArray(24 * 1024 * 1024, 'b'));
        QFile bigFile(big);
        QVERIFY(bigFile.open(QIODevice::ReadWrite));
        QVERIFY(bigFile.setFileTime(QDateTime::currentDateTime().addSecs(7200), QFileDevice::FileModificationTime));
        bigFile.close();

        TestWindow window;
        auto* mediator = openShipped(window, shipped);
        QVERIFY(mediator);

        DialogAnswerer answerer;
        FtpDeployer* deployer = mediator->ftpDeployer();
        QSignalSpy planned(deployer, &FtpWorkBase::maxProgressStepsCalculated);
        QSignalSpy done(deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
        mediator->deltaDeployGraphics();
        // The firmware check's download has a bar of its own; the
        // deployment's comes once it planned its steps.
        QTRY_VERIFY_WITH_TIMEOUT(planned.size() == 2 && mediator->progressDialog() && mediator->progressDialog()->dialog()
                                     && mediator->progressDialog()->dialog()->isVisible(),
                                 30000);
        QPointer<QProgressDialog> bar = mediator->progressDialog()->dialog();
        QProgressBar* barWidget = bar->findChild<QProgressBar*>();
        QVERIFY(barWidget);

        // Each value the bar takes, against what the server's file holds
        // then: the staging file while it is written, all of it once the
        // client asked for its rename (which it does after the 226).
        const QString staging = shipped.zel + "/app/grdata/_uploading_big.dat";
        const QString ftpLog = shipped.ftpLog;
        // What the server's system may hold that its file does not: the
        // receive buffer (doubled by Linux) and the block the server read.
        constexpr qint64 window_ = 2 * receiveBuffer + 64 * 1024 + 64 * 1024;
        QStringList ahead;
        int fullBefore226 = 0;
        int fullAfter226 = 0;
        const auto check = [&](int value) {
            auto* uploader = qobject_cast<FtpUploader*>(deployer->currentWorker());
            if (!bar || value <= 0 || !uploader || uploader->totalBytes() <= 0)
                return;
            const bool renamed = readLog(ftpLog).contains("FTP RNFR /public/sdcard/zel/app/grdata/_uploading_big.dat");
            if (value >= bar->maximum()) {
                ++(renamed ? fullAfter226 : fullBefore226);
                return;
            }
            const qint64 total = uploader->totalBytes();
            const qint64 onDisk = renamed ? total : QFileInfo(staging).size();
            const qint64 held = qMin(total, uploader->bytesFinished() + onDisk + window_);
            const int allowed = int(double(held) / double(total) * bar->maximum()) + 1;
            if (value > allowed)
                ahead << QString("the bar shows %1 of %2 while the server's file holds %3 of %4 bytes")
                             .arg(value).arg(bar->maximum()).arg(onDisk).arg(total);
        };
        check(barWidget->value());
        connect(barWidget, &QProgressBar::valueChanged, this, check);

        QTRY_VERIFY_WITH_TIMEOUT(shipped.ftp->isStopped(), 30000);
        // The firmware check's download, then the deployment of one file.
        QCOMPARE(planned.last().first().toInt(), 1);
        // The server holds 4 MB or more of the file; the bar shows part of
        // its one step done, and not more than that.
        QVERIFY(bar && bar->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 10000);
        QVERIFY2(bar->value() < bar->maximum(), qPrintable(QString("%1 of %2").arg(bar->value()).arg(bar->maximum())));
        check(bar->value());
        QVERIFY2(ahead.isEmpty(), qPrintable(ahead.join('\n')));
        QVERIFY(answerer.messages.isEmpty());

        // The server goes on: the bar follows it to the end.
        shipped.ftp->resume();
        QVERIFY(done.wait(60000) || !done.isEmpty());
        QCOMPARE(done.first().first().toString(), QString());
        QVERIFY2(ahead.isEmpty(), qPrintable(ahead.join('\n')));
        QCOMPARE(fullBefore226, 0);
        QVERIFY(fullAfter226 > 0);
        QCOMPARE(readFile(shipped.zel + "/app/grdata/big.dat").size(), 24 * 1024 * 1024);
        QVERIFY2(answerer.messages.isEmpty(), qPrintable(answerer.messages.join('\n')));

        mediator->getProxy()->close();
        delete mediator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A new user's road on the shipped defaults: the simulator's own
    // application takes a deployment; a page saved twice and deployed twice
    // sends only the changed page the second time (an open page without
    // edits, the navigation and the generated web files stay); the preview
    // address serves the deployed page; backup management lists backups.
    void savedPageDeployedTwiceSendsOnlyTheChange()
    {
        ShippedController shipped(m_root->path());
        QVERIFY2(shipped.ready(), qPrintable(shipped.error));
        QVERIFY(copyPath(QStringLiteral(ZEL_APP_DIR "/grweb"), m_app->path()));
        const QString& zel = shipped.zel;
        const QString& ftpLog = shipped.ftpLog;

        TestWindow window;
        auto* mediator = openShipped(window, shipped);
        QVERIFY(mediator);

        // Two pages open in the real view; only the first is edited.
        const QString page1 = graphicsDir(kHostPath).filePath("page1.gr");
        const QString page2 = graphicsDir(kHostPath).filePath("page2.gr");
        writeFile(page1, GxDoc::defaultContent());
        writeFile(page2, GxDoc::defaultContent());
        mediator->openGraphicView(page2, false);
        mediator->openGraphicView(page1, true);
        ICustomView* edited = mediator->currentGraphicView();
        QVERIFY(edited && edited->isViewFor(page1));
        GraphicScene* scene = qobject_cast<GraphicView*>(edited->widget())->graphicScene();
        const QByteArray shippedConfig = readFile(m_app->filePath("grweb/public/app/config.php"));

        DialogAnswerer answerer;
        FtpDeployer* deployer = mediator->ftpDeployer();
        auto deployOnce = [&](const QString& what) {
            answerer.messages.clear();
            QFile::remove(ftpLog);
            scene->setChanged(true);
            QVERIFY(edited->save().isEmpty());
            mediator->deltaDeployGraphics();
            QVERIFY2(QTest::qWaitFor([&] { return !answerer.messages.isEmpty() && !deployer->isBusy(); }, 30000),
                     qPrintable(what));
            QVERIFY2(answerer.messages.size() == 1 && answerer.messages.first().startsWith("Deployment Finished|"),
                     qPrintable(answerer.messages.join('\n')));
        };
        auto sent = [&] {
            QStringList files;
            // Each file goes under its staging name, renamed once whole.
            for (const QString& line : readLog(ftpLog).filter("FTP STOR "))
                files << line.mid(9).remove(QRegularExpression(QStringLiteral("^_uploading_")));
            return files;
        };

        deployOnce(QStringLiteral("first deployment"));
        const QStringList first = sent();
        qInfo() << "first deployment sent:" << first.join(QStringLiteral(", "));
        for (const char* name : {"page1.gr", "page2.gr", "grNav.xml", "config.php", "graphic.php", "os_info.php"})
            QVERIFY2(first.contains(QLatin1String(name)), name);
        // The page save kept what the controller scripts need.
        QCOMPARE(readFile(m_app->filePath("grweb/public/app/config.php")), shippedConfig);

        deployOnce(QStringLiteral("second deployment"));
        qInfo() << "second deployment sent:" << sent().join(QStringLiteral(", "));
        QCOMPARE(sent(), QStringList{"page1.gr"});
        QCOMPARE(answerer.messages.first(),
                 QString("Deployment Finished|The graphics deployment finished. 1 file(s) sent:\n"
                         "/public/sdcard/zel/app/grdata/page1.gr"));

        // The preview address serves the deployed page.
        QNetworkAccessManager manager;
        const QUrl preview = qobject_cast<GraphicView*>(edited->widget())->previewUrl();
        QNetworkReply* reply = manager.get(QNetworkRequest(preview));
        QSignalSpy replied(reply, &QNetworkReply::finished);
        QVERIFY(replied.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(reply->readAll().contains("id='canvas'"));
        delete reply;

        // Backup management, opened afterwards, lists the controller's backup.
        QSignalSpy done(deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
        QVERIFY(deployer->remoteBackup(QStringLiteral("b1"), kHostPath, false, false));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toString(), QString());
        {
            GxBackupManagementDialog dialog(kHostPath, deployer, QString());
            auto* remote = dialog.findChild<QTreeWidget*>("remoteBackupListTreeWidget");
            QTRY_COMPARE_WITH_TIMEOUT(remote->topLevelItemCount(), 1, 20000);
            QCOMPARE(remote->topLevelItem(0)->text(0), QString("b1"));
        }
        QVERIFY2(answerer.messages.filter("Error").isEmpty(), qPrintable(answerer.messages.join('\n')));

        mediator->getProxy()->close();
        delete mediator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Closing a device's tab and opening it again leaves the application's
    // folders unread until the tree or a page asks for them. Deploy, with no
    // page open, reads what its pre-checks need itself, saying so in its
    // progress line, and deploys.
    void deployAfterReconnectReadsWhatItNeeds()
    {
        ShippedController shipped(m_root->path());
        QVERIFY2(shipped.ready(), qPrintable(shipped.error));
        QVERIFY(copyPath(QStringLiteral(ZEL_APP_DIR "/grweb"), m_app->path()));
        writeFile(graphicsDir(kHostPath).filePath("page1.gr"), GxDoc::defaultContent());

        TestWindow window;
        auto open = [&] {
            auto* mediator = new DeviceMediator(&window);
            mediator->openDevice(shipped.device());
            mediator->createCentralTabWidget();
            mediator->createNavTree();
            return mediator;
        };
        auto close = [](DeviceMediator* mediator) {
            mediator->getProxy()->close();
            delete mediator;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // The device's tab, closed and opened again.
        DeviceMediator* mediator = open();
        QVERIFY(QTest::qWaitFor([&] { return mediator->deviceData() && mediator->deviceData()->appComponent(); }, 10000));
        close(mediator);
        mediator = open();
        QVERIFY(QTest::qWaitFor([&] { return mediator->deviceData() && mediator->deviceData()->appComponent(); }, 10000));
        IComponent* service = mediator->deviceData()->appComponent()->childByName("service");
        QVERIFY(!service || !service->isChildrenDataLoaded(Tree));
        QVERIFY(mediator->graphicViews().isEmpty());

        // The progress lines shown on the way.
        QStringList progressLines;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            for (QProgressDialog* dialog : window.findChildren<QProgressDialog*>()) {
                if (dialog->isVisible() && !progressLines.contains(dialog->labelText()))
                    progressLines << dialog->labelText();
            }
        });
        watch.start(1);
        DialogAnswerer answerer;
        mediator->fullDeployGraphics();
        FtpDeployer* deployer = mediator->ftpDeployer();
        QVERIFY2(QTest::qWaitFor([&] { return !answerer.messages.isEmpty() && !deployer->isBusy(); }, 30000),
                 qPrintable(answerer.messages.join('\n')));
        QVERIFY2(answerer.messages.size() == 1 && answerer.messages.first().startsWith("Deployment Finished|"),
                 qPrintable(answerer.messages.join('\n')));
        QVERIFY(QFile::exists(shipped.zel + "/app/grdata/page1.gr"));
        QVERIFY2(progressLines.contains("Reading the device's 'service' folder for the deployment ..."),
                 qPrintable(progressLines.join('\n')));
        close(mediator);
    }

    void pageSaveErrorsAskBeforeDeploying()
    {
        // Passing the save question leads to the pre-checks (the simulator's
        // graphics service is read first) and to the deployment, which has
        // no FTP host for this device.
        ShippedController shipped(m_root->path());
        QVERIFY2(shipped.ready(), qPrintable(shipped.error));
        DeviceMediator::setGraphicViewFactory(
            [](DeviceMediator*, const QString& path, VariantPropertyManager*, TreePropertyBrowser*, QWidget* parent) {
                auto* view = new TestView(QStringLiteral("Graphics"), path, parent);
                view->modified = true;
                view->saveError = QStringLiteral("disk full");
                return view;
            });
        TestWindow window;
        auto* mediator = new DeviceMediator(&window);
        // A device of its own, for which no host entry names the servers.
        DeviceInfo info = shipped.device();
        info.desc = QStringLiteral("sim");
        info.settingGroup = QStringLiteral("Projects/Recent");
        mediator->openDevice(info);
        // The application's children come in a reply of their own after the
        // application; the pre-checks look at its "service" folder.
        QVERIFY(QTest::qWaitFor(
            [&] {
                IComponent* app = mediator->deviceData() ? mediator->deviceData()->appComponent() : nullptr;
                return app && app->isChildrenDataLoaded(Tree) && app->childByName(QStringLiteral("service"));
            },
            10000));
        mediator->createCentralTabWidget();
        const QString page = graphicsDir(mediator->deviceFullName()).filePath("p.gr");
        writeFile(page, "<grDoc/>");
        mediator->openGraphicView(page, true);
        QCOMPARE(mediator->graphicViews().size(), 1);

        BoxAnswerer boxes(QMessageBox::No);
        mediator->doGraphicsDeployment(true);
        QCOMPARE(boxes.titles, QStringList{"Save Error"});
        QVERIFY(boxes.texts.first().contains("disk full"));
        boxes.setAnswer(QMessageBox::Yes);
        mediator->doGraphicsDeployment(true);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles.size(), 3, 20000);
        QCOMPARE(boxes.titles, (QStringList{"Save Error", "Save Error", "Deployment Error"}));
        QVERIFY2(boxes.texts.last().startsWith("No FTP host is set for this device."), qPrintable(boxes.texts.last()));

        mediator->getProxy()->close();
        delete mediator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void closeProgressWindowDuringJob_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("closeRequest");
        // Each job of the device's shared progress window, stopped where it
        // waits on a peer: the FTP server paused at the job's start, paused
        // by itself in the middle of a page's data, or the web server paused
        // by the post-deployment script.
        const QList<QStringList> phases{{"deploy", "firmware check, FTP server paused"},
                                        {"deploy", "upload, FTP server paused mid-file"},
                                        {"deploy", "post-deployment request, web server paused"},
                                        {"download", "FTP server paused"},
                                        {"diagnose", "FTP server paused"}};
        for (const QStringList& phase : phases) {
            for (const bool closeRequest : {true, false}) {
                const QString row = phase.at(0) + ", " + phase.at(1) + (closeRequest ? ", close request" : ", Escape");
                QTest::newRow(qPrintable(row)) << phase.at(0) << phase.at(1) << closeRequest;
            }
        }
    }

    // The progress window's close request (the window manager's close
    // button) and Escape act as its Cancel during a live job: the job ends,
    // its report comes once (a cancelled deployment says what it left, the
    // page cut short under its staging name), nothing is deleted under the
    // window's own event, and the next job gets a window again.
    void closeProgressWindowDuringJob()
    {
        QFETCH(QString, job);
        QFETCH(QString, phase);
        QFETCH(bool, closeRequest);
        const bool midFile = phase.contains("mid-file");
        const bool webPaused = phase.contains("web server");
        ShippedController shipped(m_root->path(), midFile ? QStringList{"--stop-file", "_uploading_huge.gr", "--stop-at",
                                                                        "data:2000000"}
                                                          : QStringList());
        QVERIFY2(shipped.ready(), qPrintable(shipped.error));
        QVERIFY(copyPath(QStringLiteral(ZEL_APP_DIR "/grweb"), m_app->path()));
        writeFile(shipped.zel + "/app/utils.php", utilsPhp("3.24.05.21"));
        // A large page, which the server takes a while to store.
        writeFile(graphicsDir(kHostPath).filePath("huge.gr"),
                  "<grDoc><!-- " + QByteArray(4 * 1024 * 1024, 'x') +
                      " --><canvas width='1000' height='600'></canvas><compTypeInfos/></grDoc>");
        if (webPaused) {
            // The controller's web server stops (SIGSTOP) on the
            // post-deployment request.
            writeFile(m_app->filePath("grweb/scripts/deployment.php"), "<?php posix_kill(getmypid(), 19);\n");
        }

        TestWindow window;
        window.resize(400, 300);
        window.show();
        auto* mediator = openShipped(window, shipped);
        QVERIFY(mediator);

        DialogAnswerer answerer;
        FtpDeployer* deployer = mediator->ftpDeployer();
        QStringList labels;
        // What the progress window is to say now: the job's step.
        QString current;
        connect(deployer, &FtpWorkBase::ftpWorkLabelChanged, this, [&](const QString& label) { current = label; });
        const bool pauseAtStart = !midFile && !webPaused;
        connect(deployer, &FtpWorkBase::ftpWorkStarted, this, [&](const QString& label) {
            labels << label;
            current = label;
            if (pauseAtStart && labels.size() == 1)
                shipped.ftp->pause();
        });
        QSignalSpy done(deployer, qOverload<QString>(&FtpWorkBase::ftpWorkDone));
        if (job == "deploy")
            mediator->fullDeployGraphics();
        else if (job == "download")
            mediator->downloadGraphicRequested();
        else
            mediator->diagnoseDevice();

        // The job waits on its stopped peer, its window up.
        const QString httpLog = m_root->filePath("http.log");
        QVERIFY2(QTest::qWaitFor([&] {
                     if (webPaused)
                         return QFile::exists(httpLog)
                             && readLog(httpLog).contains("HTTP /sdcard/zel/scripts/deployment.php");
                     return shipped.ftp->isStopped();
                 }, 30000),
                 qPrintable(answerer.messages.join('\n')));
        if (webPaused)
            shipped.php->pause();
        // (A deployment's firmware check, a job of its own, has ended well.)
        const int before = int(done.size());
        QVERIFY(deployer->isBusy());
        ProgressDialog* progress = mediator->progressDialog();
        QVERIFY(progress);
        QTRY_VERIFY(progress->dialog() && progress->dialog()->isVisible());
        QPointer<QProgressDialog> shown = progress->dialog();
        QCOMPARE(shown->labelText(), current);
        if (webPaused)
            QCOMPARE(current, "Finishing the deployment to " + kHostPath + ": the controller runs deployment.php ...");

        if (closeRequest) {
            sendCloseRequest(shown);
        } else {
            QTest::keyClick(shown.data(), Qt::Key_Escape);
        }
        QVERIFY(shown && !shown->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(int(done.size()), before + 1, 10000);
        QVERIFY(!deployer->isBusy());
        QTRY_VERIFY(shown.isNull());
        QVERIFY(!progress->dialog());
        const QString report = done.last().first().toString();
        if (job == "deploy" && before == 1) {
            QVERIFY2(report.startsWith(webPaused ? "The deployment is incomplete. It was cancelled after the files were "
                                                   "sent, before the controller's web server answered deployment.php.\n"
                                                 : "The deployment is incomplete. It was cancelled.\n"),
                     qPrintable(report));
            QTRY_COMPARE(answerer.messages.filter("Deployment Cancelled|").size(), 1);
            QCOMPARE(answerer.messages.filter("Deployment Cancelled|").first(), "Deployment Cancelled|" + report);
            if (midFile)
                QVERIFY2(report.contains("\n/public/sdcard/zel/app/grdata/_uploading_huge.gr ("), qPrintable(report));
        }
        if (job == "diagnose") {
            // A diagnosis is reported as one, never as a deployment.
            QVERIFY2(report.startsWith("The diagnosis is incomplete. It was cancelled.\n"), qPrintable(report));
            QTRY_COMPARE(answerer.messages, QStringList{"Diagnosis Cancelled|" + report});
        }
        QTest::qWait(100);
        QCOMPARE(int(done.size()), before + 1);
        QVERIFY2(answerer.messages.filter("Finished|").isEmpty(), qPrintable(answerer.messages.join('\n')));
        const int jobs = int(labels.size());

        // The peers go on; the next job has its window and ends well.
        shipped.ftp->resume();
        shipped.php->resume();
        answerer.messages.clear();
        mediator->downloadGraphicRequested();
        QTRY_VERIFY_WITH_TIMEOUT(done.size() == before + 2, 60000);
        QCOMPARE(done.last().first().toString(), QString());
        // A cancelled firmware check starts no deployment afterwards.
        QTest::qWait(200);
        QCOMPARE(int(labels.size()), jobs + 1);
        QVERIFY(!deployer->isBusy());

        mediator->getProxy()->close();
        delete mediator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void deployerMadeOnceAndRestoreReconnects()
    {
        TestWindow window;
        DeviceMediator mediator(&window);
        FtpDeployer* deployer = mediator.ftpDeployer();
        QVERIFY(deployer);
        QCOMPARE(mediator.ftpDeployer(), deployer);
        mediator.attachProgressDialog(deployer);
        ProgressDialog* progress = mediator.progressDialog();
        QVERIFY(progress);
        mediator.attachProgressDialog(deployer);
        QCOMPARE(mediator.progressDialog(), progress);
        // The remote restore's signal reconnects after 15 s, queued.
        emit deployer->remoteRestoreDone();
        QCOMPARE(window.reconnects.size(), 0);
        QTRY_COMPARE(window.reconnects.size(), 1);
        QCOMPARE(window.reconnects.first().delayMs, 15000);
    }

    // The backup dialog shares the deployer and shows its own jobs' errors:
    // the deployment's error box stays away while it is open.
    void backupDialogAloneReportsItsJobs()
    {
        // No host is set for this device: the dialog's listing fails at once
        // with a plain message of its own. While the dialog runs, a failed
        // deployment job must not reach the device's deployment error box.
        TestWindow window;
        DeviceMediator mediator(&window);
        FtpDeployer* deployer = mediator.ftpDeployer();
        mediator.attachProgressDialog(deployer);
        DialogAnswerer answerer;
        const auto noHostAnswered = [&] {
            return !answerer.messagesOwnedBy("GxBackupManagementDialog").filter(QStringLiteral("No FTP host")).isEmpty();
        };
        bool dialogSeen = false;
        int ticks = 0;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<GxBackupManagementDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Acts once the dialog's own box has been answered, or gives up
            // after a bounded wait so that the checks below report it.
            if (!noHostAnswered() && ++ticks < 1000)
                return;
            if (!dialogSeen) {
                dialogSeen = true;
                emit deployer->ftpWorkDone(QStringLiteral("upload failed"));
                // A late answer of the controller is said by the open dialog.
                emit deployer->webJobAnswered(QStringLiteral("Delete"), QStringLiteral("carried out while open"));
            }
            if (answerer.messages.filter(QStringLiteral("Delete|")).isEmpty() && ++ticks < 2000)
                return;
            dialog->reject();
        });
        closer.start(10);
        mediator.manageBackupRequested();
        closer.stop();
        QVERIFY(dialogSeen);
        QVERIFY2(noHostAnswered(), qPrintable(answerer.messages.join('\n')));
        QTRY_COMPARE(answerer.messages.filter(QStringLiteral("Delete|")),
                     QStringList{QStringLiteral("Delete|carried out while open")});
        QVERIFY2(answerer.messages.filter(QStringLiteral("URL")).isEmpty(), qPrintable(answerer.messages.join('\n')));
        // Every box shown while the dialog ran was the dialog's own.
        QCOMPARE(answerer.messagesOwnedBy("GxBackupManagementDialog"), answerer.messages);
        // A deployment afterwards reports its error again, once, in the device's box.
        answerer.messages.clear();
        answerer.owners.clear();
        mediator.attachProgressDialog(deployer);
        emit deployer->ftpWorkDone(QStringLiteral("refused"));
        QTRY_COMPARE(answerer.messages.filter(QStringLiteral("Deployment Error|")),
                     QStringList{QStringLiteral("Deployment Error|refused")});
        QVERIFY(answerer.owners.first() != QLatin1String("GxBackupManagementDialog"));
        // With the dialog closed, the device says it, once.
        emit deployer->webJobAnswered(QStringLiteral("Delete"), QStringLiteral("carried out when closed"));
        QTRY_COMPARE(answerer.messages.filter(QStringLiteral("Delete|")),
                     QStringList{QStringLiteral("Delete|carried out when closed")});
        QVERIFY(answerer.owners.last() != QLatin1String("GxBackupManagementDialog"));
    }
};

QTEST_MAIN(TestGraphicDeploy)
#include "tst_graphic_deploy.moc"
