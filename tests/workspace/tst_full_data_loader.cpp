// Reading a device's whole application through its compiled image: download
// from the simulated controller, conversion by a stand-in compiler, import
// of tree, values and links.
#include "found_test_support.h"
#include "simvex_device_support.h"

#include "app_paths.h"
#include "full_data_loader.h"
#include "icomponent.h"
#include "link.h"
#include "value.h"

#include <QSignalSpy>
#include <QElapsedTimer>
#include <QtTest>

namespace {
const QByteArray SabBytes("sab image of the test application");

// The simulator's application with setpoint's "in" value made undecodable,
// ahead of its other properties.
QString undecodableSax(const QDir& folder)
{
    QFile in(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QByteArray text = in.readAll();
    text.replace("<prop name=\"meta\" val=\"34209793\"/>",
                 "<prop name=\"in\" val=\"not a number\"/>\n      <prop name=\"meta\" val=\"34209793\"/>");
    const QString path = folder.filePath(QStringLiteral("undecodable.sax"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return QString();
    return path;
}
} // namespace

class TestFullDataLoader : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<SimvexDevice::DataFolder> m_dataFolder;
    std::unique_ptr<SimvexDevice::Controller> m_controller;
    QTemporaryDir m_files;

    // The compiler accepts only the downloaded image, then does what the
    // case asks.
    QString compilerBody(const QString& kind) const
    {
        QFile expected(m_files.filePath(QStringLiteral("expected.sab")));
        if (expected.open(QIODevice::WriteOnly))
            expected.write(SabBytes);
        const QString check = QStringLiteral("cmp -s \"$1\" '%1' || { echo 'unexpected input'; exit 3; }\n")
                                  .arg(expected.fileName());
        const QString app = QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax");
        if (kind == QLatin1String("success"))
            return check + QStringLiteral("cp '%1' \"$SAX\"\necho 'Convert: ok'").arg(app);
        if (kind == QLatin1String("failed"))
            return check + QStringLiteral("cp '%1' \"$SAX\"\necho '*** FAILED ***'").arg(app);
        if (kind == QLatin1String("no output"))
            return check + QStringLiteral("echo 'Convert: ok'\nexit 0");
        if (kind == QLatin1String("crash"))
            return check + QStringLiteral("kill -SEGV $$");
        if (kind == QLatin1String("undecodable"))
            return check + QStringLiteral("cp '%1' \"$SAX\"").arg(undecodableSax(QDir(m_files.path())));
        return QString();
    }

private slots:
    void init()
    {
        m_app = std::make_unique<TestAppDir>();
        m_dataFolder = std::make_unique<SimvexDevice::DataFolder>();
        m_controller = std::make_unique<SimvexDevice::Controller>(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), SabBytes);
        QVERIFY(m_controller->open(m_dataFolder->path()));
    }

    void cleanup()
    {
        m_controller.reset();
        m_dataFolder.reset();
        m_app.reset();
    }

    void conversion_data()
    {
        QTest::addColumn<QString>("compiler");
        QTest::addColumn<bool>("staleSax");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("logged");
        QTest::newRow("success") << "success" << false << true << "[PERF] load 17 components, 6 links";
        QTest::newRow("output says FAILED") << "failed" << false << false << "[FullDataLoader] failed to convert";
        QTest::newRow("no .sax, exit 0") << "no output" << false << false << "[FullDataLoader] failed to convert";
        QTest::newRow("stale .sax left from before") << "no output" << true << false << "[FullDataLoader] failed to convert";
        QTest::newRow("compiler crashes") << "crash" << false << false << "[FullDataLoader]";
        QTest::newRow("undecodable value") << "undecodable" << false << true << "decode component(12) slot(";
    }

    void conversion()
    {
        QFETCH(QString, compiler);
        QFETCH(bool, staleSax);
        QFETCH(bool, succeeds);
        QFETCH(QString, logged);
        QVERIFY(m_dataFolder->writeCompiler(compilerBody(compiler)));
        ISedonaData* data = m_controller->data();
        IComponent* app = data->appComponent();
        QTRY_VERIFY_WITH_TIMEOUT(data->component(10), 10000); // "play", read over SOX at opening
        IComponent* play = data->component(10);

        LogCapture log;
        FullDataLoader loader(data);
        QSignalSpy success(&loader, &FullDataLoader::dataLoadSuccess);
        QSignalSpy failure(&loader, &FullDataLoader::dataLoadFailure);
        QVERIFY(loader.start());
        QVERIFY(loader.sabPath().startsWith(tempDir().absolutePath()));
        if (staleSax) {
            // An earlier run's result must not pass for this one's.
            QFile stale(loader.saxPath());
            QVERIFY(stale.open(QIODevice::WriteOnly));
            QFile app(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
            QVERIFY(app.open(QIODevice::ReadOnly));
            stale.write(app.readAll());
        }
        QTRY_COMPARE_WITH_TIMEOUT(success.size() + failure.size(), 1, 10000);
        QTest::qWait(50); // nothing further follows
        QCOMPARE(success.size(), succeeds ? 1 : 0);
        QCOMPARE(failure.size(), succeeds ? 0 : 1);
        QVERIFY2(log.lines().join(QLatin1Char('\n')).contains(logged), qPrintable(log.lines().join(QLatin1Char('\n'))));
        if (!succeeds)
            return;

        // Components already read keep their objects; the rest are created.
        QCOMPARE(data->appComponent(), app);
        QCOMPARE(data->component(10), play);
        QCOMPARE(data->components().size(), 18);
        IComponent* ramp = data->component(11);
        QVERIFY(ramp);
        QCOMPARE(ramp->name(), QStringLiteral("rampA"));
        QCOMPARE(ramp->parentComponent(), play);
        QCOMPARE(play->kidIds(), (QList<quint16>{11, 12, 13, 14, 15, 16, 17, 18, 19}));
        QVERIFY(ramp->isDataLoaded(Props));
        QCOMPARE(ramp->lookupValue(QStringLiteral("max"))->toVariant().toDouble(), 80.0);
        IComponent* adder = data->component(13);
        int linksIntoAdder = 0;
        for (Link* link : adder->links())
            linksIntoAdder += link->to().first == 13 ? 1 : 0;
        QCOMPARE(linksIntoAdder, 2);
        // Components without links have their (empty) links loaded too.
        QVERIFY(data->component(1)->isDataLoaded(Links));
        QVERIFY(data->component(1)->links().isEmpty());
        QVERIFY(app->isDescendantDataLoaded(Links));
        // A value that does not decode stops that component only.
        IComponent* setpoint = data->component(12);
        QCOMPARE(setpoint->isDataLoaded(Props), compiler != QLatin1String("undecodable"));
        QVERIFY(data->component(15)->isDataLoaded(Props));
    }

    // Two loads in the same moment get files of their own, and none reuses
    // a name whose files exist.
    void temporaryNamesNeverCollide()
    {
        const QDir folder = tempDir();
        QSet<QString> names;
        for (int i = 0; i < 50; ++i) {
            const QString sab = FullDataLoader::uniqueSabPath(folder);
            QVERIFY(!QFile::exists(sab));
            names.insert(sab);
        }
        QCOMPARE(names.size(), 50);
        FullDataLoader first(m_controller->data());
        FullDataLoader second(m_controller->data());
        QVERIFY(m_dataFolder->writeCompiler(QStringLiteral("exit 0")));
        QVERIFY(first.start());
        QVERIFY(second.start());
        QVERIFY(first.sabPath() != second.sabPath());
        QVERIFY(first.saxPath() != second.saxPath());
    }

    // A device closed while its application is converted: the compiler is
    // stopped, not left to Qt's warning and wait.
    void loaderGoneWhileConverting()
    {
        const QString started = m_files.filePath(QStringLiteral("started"));
        QVERIFY(m_dataFolder->writeCompiler(QStringLiteral("touch '%1'\nsleep 30").arg(started)));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QProcess: Destroyed while process")));
        QElapsedTimer timer;
        {
            FullDataLoader loader(m_controller->data());
            QSignalSpy failure(&loader, &FullDataLoader::dataLoadFailure);
            QVERIFY(loader.start());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
            timer.start();
        }
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    // Without a compiler folder nothing is downloaded and nothing follows.
    void brokenDataFolderRefusesToStart()
    {
        QVERIFY(QDir(m_dataFolder->path()).rmdir(QStringLiteral("bin")));
        LogCapture log;
        FullDataLoader loader(m_controller->data());
        QSignalSpy failure(&loader, &FullDataLoader::dataLoadFailure);
        QVERIFY(!loader.start());
        QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("'bin' folder is missing, seems this sedona folder is broken: ")), 1);
        QTest::qWait(100);
        QCOMPARE(failure.size(), 0);
        QVERIFY(QDir(tempDir()).entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(TestFullDataLoader)
#include "tst_full_data_loader.moc"
