// Reading a device's whole application through its compiled image: download
// from the simulated controller, conversion by a stand-in compiler, import
// of tree, values and links; the one-pass reading of the file against the
// document model's, the import in steps against the import at once, and a
// loader deleted while it reads or imports.
#include "sedona_compiler.h"
#include "found_test_support.h"
#include "simvex_device_support.h"

#include "app_paths.h"
#include "full_data_loader.h"
#include "icomponent.h"
#include "link.h"
#include "sax.h"
#include "component_type.h"
#include "kit.h"
#include "schema.h"
#include "simvex_app.h"
#include "slot.h"
#include "sox_server.h"
#include "value.h"

#include <QSignalSpy>
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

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
    // The replacement depends on this exact text, whitespace and value included, standing in
    // app.sax. If the meta value there changes, nothing is replaced, the copy decodes like the
    // original, and the "undecodable value" row fails on its missing log line.
    text.replace("<prop name=\"meta\" val=\"34209793\"/>",
                 "<prop name=\"in\" val=\"not a number\"/>\n      <prop name=\"meta\" val=\"34209793\"/>");
    const QString path = folder.filePath(QStringLiteral("undecodable.sax"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return QString();
    return path;
}
// The document model's reading of an application file, as the loader read it
// before: the components below "app" depth first, the first link list after it.
SaxImport documentImport(const QString& path)
{
    // The early return leaves ok at its default, and the rows that expect a failed reading compare
    // against that value.
    SaxImport result;
    std::unique_ptr<Sax> sax(Sax::fromFile(path));
    std::unique_ptr<ComponentElement> app(sax ? sax->appElement() : nullptr);
    if (!app || app->isNull())
        return result;
    // A std::function rather than auto, because the lambda has to call itself through the captured
    // name. Each record is appended before the walk goes into its children, so a parent precedes
    // its descendants and the vector can be compared index by index.
    std::function<void(const ComponentElement&)> walk = [&](const ComponentElement& element) {
        std::unique_ptr<ComponentElement> child(element.firstChild());
        while (child && !child->isNull()) {
            SaxComponentRecord record;
            record.id = child->id();
            record.parentId = child->parentId();
            record.name = child->name();
            record.type = child->element().attribute(QStringLiteral("type"));
            record.kidIds = child->kidIds();
            for (QDomElement prop = child->element().firstChildElement(QStringLiteral("prop")); !prop.isNull();
                 prop = prop.nextSiblingElement(QStringLiteral("prop"))) {
                // A property lacking either attribute is left out, like noValue in the odd corners
                // row, while one with an empty val is kept.
                if (prop.hasAttribute(QStringLiteral("name")) && prop.hasAttribute(QStringLiteral("val")))
                    record.props.append(qMakePair(prop.attribute(QStringLiteral("name")), prop.attribute(QStringLiteral("val"))));
            }
            result.components.push_back(record);
            walk(*child);
            // The argument is evaluated before reset() deletes the old wrapper, so the sibling is
            // still asked of a live element.
            child.reset(child->nextSibling());
        }
    };
    walk(*app);
    // Only direct children of the list are read, so a link inside a <group> does not enter.
    // Without a list, firstChildElement() on the null element gives another null element and the
    // loop does not run.
    const QDomElement links = app->element().nextSiblingElement(QStringLiteral("links"));
    result.hasLinks = !links.isNull();
    for (QDomElement link = links.firstChildElement(QStringLiteral("link")); !link.isNull();
         link = link.nextSiblingElement(QStringLiteral("link")))
        result.links.append(qMakePair(link.attribute(QStringLiteral("from")), link.attribute(QStringLiteral("to"))));
    // The counts are taken from the document model rather than from the sizes of the lists above,
    // so they are compared as results in their own right.
    result.componentCount = sax->componentCount();
    result.linkCount = sax->linkCount();
    result.ok = true;
    return result;
}

// What the device data knows of its components: tree, configuration, links.
QStringList dump(ISedonaData* data)
{
    QStringList lines;
    QList<quint16> ids = data->components();
    // Sorted by id so that the dumps of two devices line up whatever order each one lists its
    // components in. The children of a component are not sorted, so a different child order shows
    // up as a difference.
    std::sort(ids.begin(), ids.end());
    for (quint16 id : ids) {
        IComponent* c = data->component(id);
        QStringList kids;
        for (quint16 kid : c->kidIds())
            kids << QString::number(kid);
        // The two loaded flags are part of the line, so a component whose links are loaded but
        // empty differs from one whose links were never loaded. A link is written as
        // component.slot>component.slot.
        QString line = QStringLiteral("%1 %2 parent %3 type %4 kids [%5] props %6 links %7:")
                           .arg(id)
                           .arg(c->name())
                           .arg(c->parentId())
                           .arg(c->typeAndName())
                           .arg(kids.join(QLatin1Char(',')))
                           .arg(c->isDataLoaded(Props))
                           .arg(c->isDataLoaded(Links));
        // Configuration only: runtime values move on their own.
        for (Value* value : c->values()) {
            if (value && value->slot() && value->slot()->isConfig())
                line += QLatin1Char(' ') + value->encodeString();
        }
        for (Link* link : c->links())
            line += QStringLiteral(" %1.%2>%3.%4").arg(link->from().first).arg(link->from().second)
                        .arg(link->to().first).arg(link->to().second);
        lines << line;
    }
    return lines;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so a row starts with a fresh
// application folder, data folder and simulated controller. A typical case writes a shell script
// as the compiler, starts a loader on the controller's data and turns the event loop until one of
// the loader's two signals arrives. The _data functions run outside init() and cleanup(), so they
// may use m_files but not the three pointers.
class TestFullDataLoader : public QObject
{
    Q_OBJECT

private:
    // Declared in the order init() builds them, so that implicit destruction, which runs in
    // reverse, follows the same order as cleanup().
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<SimvexDevice::DataFolder> m_dataFolder;
    std::unique_ptr<SimvexDevice::Controller> m_controller;
    // Lives as long as the test object, not just for one row: files written by a _data function
    // must still be there when its rows run.
    QTemporaryDir m_files;

    // The compiler accepts only the downloaded image, then does what the
    // case asks.
    QString compilerBody(const QString& kind) const
    {
        // Rewritten on each call. The file is closed and flushed when this function returns, which
        // is before any case starts the script that reads it.
        QFile expected(m_files.filePath(QStringLiteral("expected.sab")));
        if (expected.open(QIODevice::WriteOnly))
            expected.write(SabBytes);
        // The exit ends the script before the part for the case runs, so a wrong download produces
        // no .sax and cannot be taken for a success. Each arg() below binds to its own literal
        // before the concatenation, so this path and the application's do not mix.
        const QString check = QStringLiteral("cmp -s \"$1\" '%1' || { echo 'unexpected input'; exit 3; }\n")
                                  .arg(expected.fileName());
        const QString app = QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax");
        if (kind == QLatin1String("success"))
            return check + QStringLiteral("cp '%1' \"$SAX\"\necho 'Convert: ok'").arg(app);
        // A complete .sax and exit code 0 come with the failure text, so the output is the only
        // sign of failure the loader gets.
        if (kind == QLatin1String("failed"))
            return check + QStringLiteral("cp '%1' \"$SAX\"\necho '*** FAILED ***'").arg(app);
        // The reverse case: the text and the exit code both claim success, and only the absent
        // file contradicts them.
        if (kind == QLatin1String("no output"))
            return check + QStringLiteral("echo 'Convert: ok'\nexit 0");
        // The shell sends the signal to itself, so the process ends by a crash and not with an
        // exit code.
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
        // Taken down in reverse of init(): the controller was opened on the data folder's path and
        // goes before it.
        m_controller.reset();
        m_dataFolder.reset();
        m_app.reset();
    }

    // The logged column is a piece of text to be found anywhere in the captured log. The
    // undecodable row expects success together with a logged decode error, because one bad value
    // must not fail the whole load.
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
        // The pointer taken next is compared again after the load, so the component has to exist
        // before the loader starts; otherwise the check that existing objects are kept would have
        // nothing to hold on to.
        QTRY_VERIFY_WITH_TIMEOUT(data->component(10), 10000); // "play", read over SOX at opening
        IComponent* play = data->component(10);

        LogCapture log;
        FullDataLoader loader(data);
        QSignalSpy success(&loader, &FullDataLoader::dataLoadSuccess);
        QSignalSpy failure(&loader, &FullDataLoader::dataLoadFailure);
        QVERIFY(loader.start());
        QVERIFY(loader.sabPath().startsWith(tempDir().absolutePath()));
        // The path is known only once the loader has started, so the old file is laid down here,
        // before the test turns the event loop. Its content is a valid application: a loader that
        // accepted it would report success and fail the row.
        if (staleSax) {
            // An earlier run's result must not pass for this one's.
            QFile stale(loader.saxPath());
            QVERIFY(stale.open(QIODevice::WriteOnly));
            QFile app(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
            QVERIFY(app.open(QIODevice::ReadOnly));
            stale.write(app.readAll());
        }
        // Waiting for the sum lets either outcome end the wait at once. The short wait after it
        // gives a second signal time to arrive, which the exact counts below would then catch.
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
        // The 17 components named in the log line plus the application component itself.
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
        // Counts by target, so a link that leaves the adder and is also listed there does not add
        // to the two expected.
        for (Link* link : adder->links())
            linksIntoAdder += link->to().first == 13 ? 1 : 0;
        QCOMPARE(linksIntoAdder, 2);
        // Components without links have their (empty) links loaded too.
        QVERIFY(data->component(1)->isDataLoaded(Links));
        QVERIFY(data->component(1)->links().isEmpty());
        QVERIFY(app->isDescendantDataLoaded(Links));
        // A value that does not decode stops that component only.
        IComponent* setpoint = data->component(12);
        // Component 12 holds the bad value and stays unloaded in that row, while 15 is checked in
        // all succeeding rows to show that the import went on past it.
        QCOMPARE(setpoint->isDataLoaded(Props), compiler != QLatin1String("undecodable"));
        QVERIFY(data->component(15)->isDataLoaded(Props));
    }

    // The device holds another application than the one last saved (the
    // file): the tree is the device's, and the file fills in values and
    // links only of the components the device has as the file knows them.
    void deviceTreeWins_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("setpt renamed setp2") << "renamed";
        QTest::newRow("idle deleted") << "deleted";
        QTest::newRow("idle deleted, its id taken by a WriteBool") << "id taken";
        QTest::newRow("newA added") << "added";
    }

    // The change is made in a second simulated controller before it is opened, while the compiler
    // still delivers the unchanged app.sax. The loader therefore meets a device tree and a file
    // that disagree, and the expected tree is computed from the simulator, not from the file.
    void deviceTreeWins()
    {
        QFETCH(QString, change);
        QVERIFY(m_dataFolder->writeCompiler(compilerBody(QStringLiteral("success"))));
        SimvexDevice::Controller device(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), SabBytes);
        QVERIFY(device.server);
        SimvexApp* app = device.server->app();
        // Adds a component below 10 and returns its id, or -1 on error. The simulator takes the
        // configuration as a binary stream, so the defaults of the configuration slots are encoded
        // in slot table order, with actions and empty entries skipped.
        auto add = [app](const QString& kit, const QString& type, const QString& name) {
            ComponentType* t = app->schema()->kitByName(kit)->type(type);
            QByteArray configs;
            QDataStream out(&configs, QIODevice::WriteOnly);
            for (Slot* slot : t->slotTable()) {
                if (slot && !slot->isAction() && slot->isConfig())
                    std::unique_ptr<Value>(slot->defaultValue(true))->encodeBinary(out);
            }
            QDataStream in(configs);
            quint16 id = 0;
            const QString error = app->addComponent(10, t, name, in, &id);
            return error.isEmpty() ? int(id) : -1;
        };
        QList<quint16> deleted;
        int added = -1;
        if (change == QLatin1String("renamed"))
            QCOMPARE(app->renameComponent(12, QStringLiteral("setp2")), QString());
        if (change == QLatin1String("deleted") || change == QLatin1String("id taken"))
            QCOMPARE(app->deleteComponent(18, &deleted), QString());
        if (change == QLatin1String("id taken")) {
            // The controller gives the lowest free id: the ones below are taken first.
            for (quint16 id = 1; id < 18; ++id) {
                if (!app->component(id))
                    QVERIFY(add(QStringLiteral("types"), QStringLiteral("WriteFloat"), QStringLiteral("fill%1").arg(id)) > 0);
            }
            // Id 18 now belongs to a WriteBool, while the file still describes idle under that
            // number. Matching by id alone would put idle's values and the link from 16 on the new
            // component; the checks at the end rule that out.
            added = add(QStringLiteral("types"), QStringLiteral("WriteBool"), QStringLiteral("newA"));
            QCOMPARE(added, 18);
        }
        if (change == QLatin1String("added")) {
            added = add(QStringLiteral("types"), QStringLiteral("WriteFloat"), QStringLiteral("newA"));
            QVERIFY(added > 0);
        }
        // Opened only after the change, so the tree read from the device already contains it.
        QVERIFY(device.open(m_dataFolder->path()));
        ISedonaData* data = device.data();
        FullDataLoader loader(data);
        QSignalSpy success(&loader, &FullDataLoader::dataLoadSuccess);
        QSignalSpy failure(&loader, &FullDataLoader::dataLoadFailure);
        QVERIFY(loader.start());
        QTRY_COMPARE_WITH_TIMEOUT(success.size() + failure.size(), 1, 10000);
        QCOMPARE(success.size(), 1);
        QVERIFY(loader.hasDeviceTree());

        // The tree as the device holds it: names, children, ids.
        QStringList paths;
        for (quint16 id : data->components())
            paths << data->component(id)->relativePath();
        paths.sort();
        QStringList expected;
        for (quint16 id : app->componentIds()) {
            QString path;
            // Built from the component upwards: for id 11 "/rampA" is prepended first, then
            // "/play", until id 0 is reached. The application itself gets no part and becomes "/".
            for (SimComponent* c = app->component(id); c && c->id != 0; c = app->component(c->parentId))
                path.prepend(QLatin1Char('/') + c->name);
            expected << (path.isEmpty() ? QStringLiteral("/") : path);
        }
        expected.sort();
        QCOMPARE(paths, expected);
        IComponent* play = data->component(10);
        QList<quint16> kids;
        for (quint16 kid : app->component(10)->kids)
            kids << kid;
        QCOMPARE(play->kidIds(), kids);

        // Values and links of the file where the device has the component
        // the file knows: setpoint's, whatever its name.
        IComponent* setpoint = data->component(12);
        QVERIFY(setpoint->isDataLoaded(Props));
        // Holds in the renamed row too, where the device says setp2 and the file setpt: a new name
        // alone does not keep the file's values out.
        QCOMPARE(setpoint->lookupValue(QStringLiteral("in"))->toVariant().toDouble(), 21.5);
        const auto linked = [](IComponent* c, quint16 from, quint16 to) {
            // The list is kept in a local so that begin() and end() belong to the same object.
            const QList<Link*> links = c->links();
            return std::any_of(links.begin(), links.end(),
                               [&](Link* l) { return l->from().first == from && l->to().first == to; });
        };
        QVERIFY(setpoint->isDataLoaded(Links));
        QVERIFY(linked(setpoint, 12, 13));
        // None of the file's for a component it does not know.
        IComponent* gate = data->component(16);
        // The file links 16 to 18. The link must be there as long as 18 is still idle, and must be
        // absent both when 18 is gone and when another component has its id.
        QCOMPARE(linked(gate, 16, 18), change != QLatin1String("deleted") && change != QLatin1String("id taken"));
        // Stays at -1 in the rows that add nothing. A component the file does not know keeps its
        // configuration and links marked as not loaded, rather than loaded and empty.
        if (added > 0) {
            IComponent* fresh = data->component(quint16(added));
            QVERIFY(fresh);
            QCOMPARE(fresh->name(), QStringLiteral("newA"));
            QVERIFY(!fresh->isDataLoaded(Config));
            QVERIFY(!fresh->isDataLoaded(Links));
            QVERIFY(fresh->links().isEmpty());
        }
    }

    // Two loads in the same moment get files of their own, and none reuses
    // a name whose files exist.
    void temporaryNamesNeverCollide()
    {
        const QDir folder = tempDir();
        QSet<QString> names;
        // No file is created between the calls, so checking the folder for existing files could
        // not tell these names apart: the names themselves have to differ.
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
        // The touched file proves that the script is running before the loader is destroyed;
        // without it the case could pass with a process that had not started yet.
        QVERIFY(m_dataFolder->writeCompiler(QStringLiteral("touch '%1'\nsleep 30").arg(started)));
        // Has to be set before the loader's destructor runs, since the warning would be issued
        // there.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QProcess: Destroyed while process")));
        QElapsedTimer timer;
        {
            FullDataLoader loader(m_controller->data());
            QSignalSpy failure(&loader, &FullDataLoader::dataLoadFailure);
            QVERIFY(loader.start());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
            // Started as the last statement of the block, so the time measured is that of the
            // destructors. Waiting for the script's 30 second sleep would go far beyond the 5
            // second limit.
            timer.start();
        }
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    // The one-pass reading gives what the document model gives, on real
    // application files and on one with the odd corners of the format: a
    // second "app", "comp" below another element, properties without a
    // value, ids that are no numbers, two link lists, unknown elements.
    void oneReadingEqualsDocument_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");
        QTest::newRow("simulator") << QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax") << true;
        const QString fixtures = qEnvironmentVariable("ZEL_FIXTURES_DIR");
        // These rows exist only where the fixture files are found, so the number of rows depends
        // on the environment.
        for (const QString& name : {QStringLiteral("sedona-reference/app.sax"), QStringLiteral("sedona-framework/vm/app.sax")}) {
            const QString path = QDir(fixtures).filePath(name);
            if (QFile::exists(path))
                QTest::newRow(qPrintable(name)) << path << true;
        }
        auto write = [this](const QString& name, const QByteArray& text) {
            QFile file(m_files.filePath(name));
            if (file.open(QIODevice::WriteOnly))
                file.write(text);
            return file.fileName();
        };
        // The row fixes no particular outcome for ids such as x or 70000, which is above the
        // quint16 maximum of 65535; it demands that both readers treat them alike. The entities in
        // p check that attribute values come out decoded the same way, line break included.
        QTest::newRow("odd corners") << write(QStringLiteral("odd.sax"), "<?xml version='1.0'?>\n"
            "<sedonaApp>\n"
            "<schema><kit name='sys' checksum='01020304'/></schema>\n"
            "<app><comp name='dropped' id='7' type='sys::Folder'/></app>\n"
            "<links><link from='/dropped.out' to='/dropped.in'/></links>\n"
            "<app>\n"
            "  <prop name='appName' val='odd'/>\n"
            "  <comp name='a' id='1' type='sys::Folder'>\n"
            "    <prop name='meta' val='1'/>\n"
            "    <prop name='noValue'/>\n"
            "    <comp name='b' id='x' type='sys::Folder'/>\n"
            "    <comp name='c' id='70000' type='no type'/>\n"
            "    <other><comp name='hidden' id='9' type='sys::Folder'><comp name='deeper' id='10'/></comp></other>\n"
            "    <comp name='d' id='4' type='sys::Folder'><prop name='p' val='a &amp; b&#10;c'/><comp name='e' id='5'/></comp>\n"
            "  </comp>\n"
            "  <comp name='f' id='6' type='sys::Folder'/>\n"
            "  <unknown/>\n"
            "</app>\n"
            "<links><link from='/a.out' to='/a/d.in'/><group><link from='/no.out' to='/no.in'/></group></links>\n"
            "<links><link from='/x.out' to='/y.in'/><link from='/z.out' to='/w.in'/></links>\n"
            "<extra/>\n"
            "</sedonaApp>\n") << true;
        // Four ways to fail: a syntax error, a well-formed file with the wrong root, the right
        // root without an app, and a path where no file was written.
        QTest::newRow("not well-formed") << write(QStringLiteral("broken.sax"), "<sedonaApp><app><comp></app></sedonaApp>") << false;
        QTest::newRow("another root") << write(QStringLiteral("root.sax"), "<other><app/></other>") << false;
        QTest::newRow("no app") << write(QStringLiteral("noapp.sax"), "<sedonaApp><schema/></sedonaApp>") << false;
        QTest::newRow("missing") << m_files.filePath(QStringLiteral("missing.sax")) << false;
    }

    void oneReadingEqualsDocument()
    {
        QFETCH(QString, path);
        QFETCH(bool, ok);
        const SaxImport expected = documentImport(path);
        const SaxImport read = readSaxImport(path);
        // Both readers are held to the expected flag, so two that are wrong in the same way do not
        // pass by agreeing with each other.
        QCOMPARE(expected.ok, ok);
        QCOMPARE(read.ok, ok);
        if (!ok)
            return;
        // Two empty results would be equal without proving anything. The sizes are compared before
        // the loop because it indexes both vectors by the length of one.
        QVERIFY(!read.components.empty());
        QCOMPARE(read.components.size(), expected.components.size());
        for (size_t i = 0; i < read.components.size(); ++i) {
            const SaxComponentRecord& a = read.components[i];
            const SaxComponentRecord& b = expected.components[i];
            QCOMPARE(a.id, b.id);
            QCOMPARE(a.parentId, b.parentId);
            QCOMPARE(a.name, b.name);
            QCOMPARE(a.type, b.type);
            QCOMPARE(a.kidIds, b.kidIds);
            QCOMPARE(a.props, b.props);
        }
        QCOMPARE(read.hasLinks, expected.hasLinks);
        QCOMPARE(read.links, expected.links);
        QCOMPARE(read.componentCount, expected.componentCount);
        QCOMPARE(read.linkCount, expected.linkCount);
    }

    // An import in steps of one component, with the event loop between them,
    // leaves the device data as an import at once does.
    void stepsEqualImportAtOnce()
    {
        QVERIFY(m_dataFolder->writeCompiler(compilerBody(QStringLiteral("success"))));
        SimvexDevice::Controller other(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), SabBytes);
        QVERIFY(other.open(m_dataFolder->path()));
        ISedonaData* data = m_controller->data();
        // Both devices must have read the component over their connections first, so that the two
        // imports start from comparable data.
        QTRY_VERIFY_WITH_TIMEOUT(data->component(10) && other.data()->component(10), 10000);

        FullDataLoader stepped(data);
        stepped.setStepLimit(1);
        QSignalSpy success(&stepped, &FullDataLoader::dataLoadSuccess);
        int steps = 0;
        QVERIFY(stepped.start());
        // Counted where the event loop turns between steps.
        QVERIFY(QTest::qWaitFor([&] {
            // The predicate is called between turns of the event loop, so this counts the polls
            // that found an import in progress, not the steps themselves. That is why the check
            // below asks for more than 10 and not for an exact number.
            steps += stepped.isImporting() ? 1 : 0;
            return !success.isEmpty();
        }, 10000));
        QVERIFY2(steps > 10, qPrintable(QString::number(steps)));

        FullDataLoader whole(other.data());
        // Runs in a single call on the file itself, with no download, compiler or signal involved,
        // and gives the reference for the stepped import.
        QVERIFY(whole.populateCompFromSax(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax")));
        QCOMPARE(data->components().size(), 18);
        QCOMPARE(dump(data), dump(other.data()));
    }

    // A loader deleted while its file is read, or between two steps of its
    // import: nothing more arrives, and every component it filled is whole.
    // (The components are those of the device's tree, read first.)
    void deletedWhileImporting_data()
    {
        QTest::addColumn<int>("imported");
        QTest::newRow("while reading") << 0;
        QTest::newRow("between steps") << 3;
    }

    void deletedWhileImporting()
    {
        QFETCH(int, imported);
        QVERIFY(m_dataFolder->writeCompiler(compilerBody(QStringLiteral("success"))));
        ISedonaData* data = m_controller->data();
        QTRY_VERIFY_WITH_TIMEOUT(data->component(10), 10000);

        auto* loader = new FullDataLoader(data);
        loader->setStepLimit(1);
        QSignalSpy success(loader, &FullDataLoader::dataLoadSuccess);
        QSignalSpy failure(loader, &FullDataLoader::dataLoadFailure);
        QVERIFY(loader->start());
        QVERIFY(QTest::qWaitFor([&] {
            // At least, not exactly, since several steps may pass between two polls. With 0 the
            // condition holds as soon as the import is under way and the device tree is there,
            // before any component has to be filled.
            return loader->isImporting() && loader->hasDeviceTree() && loader->importedComponents() >= imported;
        }, 10000));
        QVERIFY(success.isEmpty() && failure.isEmpty());
        // The components whose values are in.
        auto filled = [data] {
            QList<quint16> ids;
            for (quint16 id : data->components()) {
                if (data->component(id)->isDataLoaded(Props))
                    ids << id;
            }
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        delete loader;
        const QList<quint16> atDeletion = data->components();
        const QList<quint16> filledAtDeletion = filled();
        // Gives a pending read or a queued step the time to do damage; both snapshots were taken
        // after the deletion and must not change.
        QTest::qWait(200);
        QCOMPARE(data->components(), atDeletion);
        QCOMPARE(filled(), filledAtDeletion);
        QCOMPARE(atDeletion.size(), 18);
        // Shows that the deletion really fell in the middle: had all 18 been filled, the import
        // would have been over and the case would prove nothing.
        QVERIFY(filledAtDeletion.size() < 18);
        for (quint16 id : atDeletion)
            QVERIFY(!data->component(id)->name().isEmpty());
    }

    // Without a compiler (or its folder) nothing is downloaded and nothing
    // follows; the log says why, once, as information.
    void dataFolderWithoutCompiler_data()
    {
        QTest::addColumn<bool>("withBin");
        QTest::newRow("no bin folder") << false;
        QTest::newRow("bin folder without compiler") << true;
    }
    void dataFolderWithoutCompiler()
    {
        QFETCH(bool, withBin);
        // rmdir() removes only an empty folder, so this also fails if something was put into bin
        // beforehand.
        if (!withBin)
            QVERIFY(QDir(m_dataFolder->path()).rmdir(QStringLiteral("bin")));
        LogCapture log;
        FullDataLoader loader(m_controller->data());
        QSignalSpy failure(&loader, &FullDataLoader::dataLoadFailure);
        QVERIFY(!loader.start());
        const QString sentence = missingSedonaCompilerText(QDir(m_dataFolder->path()));
        QVERIFY(sentence.contains(QDir::toNativeSeparators(QDir(m_dataFolder->path()).absolutePath())));
        QCOMPARE(log.count(Logging::InfoLevel, sentence), 1);
        QCOMPARE(log.count(Logging::WarnLevel, QString()), 0);
        // start() has already refused; the wait is for a failure signal that might still come
        // later. That nothing was downloaded shows in the temporary folder, which holds no file.
        QTest::qWait(100);
        QCOMPARE(failure.size(), 0);
        QVERIFY(QDir(tempDir()).entryList(QDir::Files).isEmpty());
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included here,
// after the complete class.
QTEST_MAIN(TestFullDataLoader)
#include "tst_full_data_loader.moc"
