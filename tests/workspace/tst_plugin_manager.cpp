/*
 * Checks how the plug-in manager reads its manifest, matches component types to mappings, finds
 * plug-in libraries and creates views, and how the handle and helpers given to plug-ins behave.
 * The manager is a single shared instance, so each case writes a manifest into its own application
 * folder and makes the manager reload before asking it anything. The device is built once and
 * shared by all cases, mainly for its schema, which supplies the component types to look up.
 */
#include "reference_platform.h"
#include "found_test_support.h"
#include "model2_support.h"
#include "workspace_test_support.h"

#include "component_type.h"
#include "data_handle.h"
#include "i_data_handle.h"
#include "kit.h"
#include "logger_proxy.h"
#include "plugin_manager.h"
#include "plugin_utils.h"

#include <QLabel>
#include <QSettings>
#include <QtTest>

using namespace Model2Test;

namespace {

// Wraps the mappings in a valid root, so that a case spells out only what it tests.
// brokenManifests() writes its content without this.
QByteArray manifest(const QByteArray& mappings)
{
    return "<?xml version='1.0'?>\n<PluginsManifest>\n<mappings>\n" + mappings + "</mappings>\n</PluginsManifest>\n";
}

// Creates the parent folder first, since a new application folder may not have one yet and QFile
// does not create it.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TestPluginManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    // Shared by all cases, so components that a case adds stay in it unless the case removes them.
    std::unique_ptr<Device> m_device;

    PluginManager& manager() { return PluginManager::instance(); }
    QString plugins() const { return m_app->filePath(QStringLiteral("plugins")); }
    // The manager keeps what it has read, so a new manifest counts only after the reload.
    void setManifest(const QByteArray& content)
    {
        writeFile(plugins() + QStringLiteral("/manifest.xml"), content);
        manager().reloadForTesting();
    }
    // Gives null for an unknown kit instead of failing.
    ComponentType* type(const char* kit, const char* name) const
    {
        Kit* k = m_device->data->schema()->kitByName(QString::fromLatin1(kit));
        return k ? k->type(QString::fromLatin1(name)) : nullptr;
    }
    // Copies the built plug-ins under fixed names. The "_v2" lets patterns such as libplain* prove
    // that they match a longer name. QFile::copy() never overwrites, so this relies on the empty
    // folder that init() makes for each case.
    void installPlugins()
    {
        QDir().mkpath(plugins() + QStringLiteral("/views"));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_PLAIN_VIEW_PLUGIN), plugins() + QStringLiteral("/views/libplain_v2.so")));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_OTHER_PLUGIN), plugins() + QStringLiteral("/views/libother.so")));
    }

private slots:
    // One device data store for its schema; each case gets its own
    // application folder.
    void initTestCase()
    {
        // Stands first, because the device needs the reference kits to build its schema.
        ZEL_REQUIRE_REFERENCE();
        m_device = std::make_unique<Device>();
        QVERIFY(m_device->schemaBuilt);
    }
    void cleanupTestCase() { m_device.reset(); }
    void init() { m_app = std::make_unique<TestAppDir>(); }
    void cleanup() { m_app.reset(); }

    void brokenManifests_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        // None ships: a missing manifest is said at INFO, not as an error.
        QTest::newRow("missing") << QByteArray() << "PluginManager: no plug-in manifest ";
        QTest::newRow("not xml") << QByteArray("<PluginsManifest><mappings>")
                                 << "PluginManager: plugin manifest file parsing error at line ";
        // The mapping inside is well formed, so only the name of the root can be the reason for
        // refusing the file.
        QTest::newRow("wrong root") << QByteArray("<Plugins><mappings><mapping pluginPath='x'/></mappings></Plugins>")
                                    << "PluginManager: root node is invalid: Plugins";
        // A mapping directly below the root is not picked up. The count of 0 refers to the
        // mappings element around it.
        QTest::newRow("no mappings") << QByteArray("<PluginsManifest><mapping pluginPath='x'/></PluginsManifest>")
                                     << "PluginManager: mappings node size is invalid: 0";
        // The second mappings element is nested inside another one and is still counted, so the
        // search covers all depths. More than one is refused instead of taking the first.
        QTest::newRow("two mappings")
            << QByteArray("<PluginsManifest><mappings><mapping/></mappings><a><mappings/></a></PluginsManifest>")
            << "PluginManager: mappings node size is invalid: 2";
    }
    void brokenManifests()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        // Creates the instance before the capture starts, so that anything its first use logs is
        // not counted below.
        manager();
        LogCapture log;
        if (!content.isEmpty())
            writeFile(plugins() + QStringLiteral("/manifest.xml"), content);
        manager().reloadForTesting();
        // The count must be exactly 1: the problem is reported once, at INFO for a missing file
        // and at ERROR for a broken one.
        QCOMPARE(log.count(content.isEmpty() ? Logging::InfoLevel : Logging::ErrorLevel, error), 1);
        if (content.isEmpty())
            QCOMPARE(log.count(Logging::ErrorLevel), 0);
        // A refused manifest leaves no mappings behind, and lookups then give null or an invalid
        // value.
        QVERIFY(manager().keys().isEmpty());
        QVERIFY(!manager().getViewFactoryFor(type("sys", "Folder")));
        QVERIFY(!manager().configValue(type("sys", "Folder"), "x").isValid());
    }

    // The first matching key wins; a repeated key replaces the earlier
    // mapping in its place.
    void wildcardOrder()
    {
        setManifest(manifest("<mapping kitName='sys' compName='Fol*'><c value='first'/></mapping>\n"
                             "<mapping><c value='any'/></mapping>\n"
                             "<mapping kitName='sys' compName='Folder'><c value='exact'/></mapping>\n"
                             "<mapping kitName='sys' compName='Fol*'><c value='replaced'/></mapping>\n"
                             "<mapping kitName='math' compName='Add?'><c value='math'/></mapping>\n"));
        QCOMPARE(manager().keys(), (QStringList{"sys/Fol*", "*/*", "sys/Folder", "math/Add?"}));
        QCOMPARE(manager().configValue(type("sys", "Folder"), "c").toString(), QStringLiteral("replaced"));
        // "*/*" stands before "math/Add?", so it serves Add2 as well.
        QCOMPARE(manager().configValue(type("math", "Add2"), "c").toString(), QStringLiteral("any"));
        QVERIFY(!manager().configValue(nullptr, "c").isValid());
    }

    void configValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // A key is a path of elements, then a comma and the attribute. Here display leads to
        // colors, whose background attribute is "blue". Without an attribute name, with or without
        // the comma, the one called value is read.
        QTest::newRow("attribute") << "display/colors,background" << QVariant(QStringLiteral("blue"));
        QTest::newRow("value attribute") << "display" << QVariant(QStringLiteral("main"));
        QTest::newRow("trailing comma") << "display," << QVariant(QStringLiteral("main"));
        // An element that exists but lacks the attribute gives an empty string, while a missing
        // element gives an invalid variant. Callers can tell the two apart by isValid().
        QTest::newRow("absent attribute") << "display/colors,border" << QVariant(QString());
        QTest::newRow("missing element") << "display/fonts" << QVariant();
    }
    void configValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        setManifest(manifest("<mapping kitName='sys'><display value='main'><colors background='blue'/>"
                             "</display></mapping>"));
        QCOMPARE(manager().configValue(type("sys", "Folder"), key), value);
    }

    void pluginPaths_data()
    {
        QTest::addColumn<QString>("pluginPath");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("log");
        QTest::newRow("pattern in a folder") << "views/libplain*" << "views/libplain_v2.so" << QString();
        QTest::newRow("no such folder") << "gone/lib*.so" << QString()
                                        << "PluginManager: invalid relative plugin dir: gone";
        QTest::newRow("parent folder refused") << "../outside/lib*.so" << QString()
                                               << "PluginManager: invalid relative plugin dir: ../outside";
        // The link lies in the views folder and matches the pattern, but its target is outside the
        // plug-ins folder, so it does not count as a valid plug-in file.
        QTest::newRow("link out refused") << "views/liblink*" << QString()
                                          << "PluginManager: can not find valid plugin file for liblink*";
        // readme.txt matches this pattern but is no library, hence "valid plugin file" in the
        // message. In the next row no file matches at all, and the message differs.
        QTest::newRow("no library matches") << "views/*.txt" << QString()
                                            << "PluginManager: can not find valid plugin file for *.txt";
        QTest::newRow("no file matches") << "views/none*" << QString()
                                         << "PluginManager: can not find plugin file for none*";
        QTest::newRow("empty name") << "views/" << QString() << "PluginManager: plugin file name is empty";
        QTest::newRow("no path") << "" << QString() << "PluginManager: can not find plugin path for component";
    }
    void pluginPaths()
    {
        QFETCH(QString, pluginPath);
        QFETCH(QString, file);
        QFETCH(QString, log);
        installPlugins();
        writeFile(plugins() + QStringLiteral("/views/readme.txt"), "x");
        // A library beside the plug-ins folder that a "../" path would reach.
        QDir().mkpath(m_app->filePath(QStringLiteral("outside")));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_PLAIN_VIEW_PLUGIN), m_app->filePath(QStringLiteral("outside/libx.so"))));
        // Must be created after the library it points to is in place, so that the row fails
        // because of where the link leads and not because it is dangling.
        QVERIFY(QFile::link(m_app->filePath(QStringLiteral("outside/libx.so")), plugins() + QStringLiteral("/views/liblink.so")));
        setManifest(manifest("<mapping kitName='sys' compName='Folder' pluginPath='" + pluginPath.toUtf8() + "'/>"));
        LogCapture capture;
        const QString found = manager().getPluginFilePath(type("sys", "Folder"));
        // The manager returns the full path of the file that matched, not the pattern from the
        // manifest.
        QCOMPARE(found, file.isEmpty() ? QString() : plugins() + QLatin1Char('/') + file);
        QCOMPARE(manager().hasPluginFor(type("sys", "Folder")), !file.isEmpty());
        if (!log.isEmpty())
            QVERIFY2(capture.lines().join('\n').contains(log), qPrintable(capture.lines().join('\n')));
        // App has no mapping in this manifest, so the plug-in found for Folder must not serve it.
        QVERIFY(!manager().getViewFactoryFor(type("sys", "App")) || file.isEmpty());
    }

    void factories()
    {
        installPlugins();
        setManifest(manifest("<mapping kitName='sys' compName='Folder' pluginPath='views/libplain*.so'>"
                             "<caption value='Plain: '/></mapping>"
                             "<mapping kitName='sys' compName='App' pluginPath='views/libother.so'/>"));
        LogCapture log;
        // This library is found, but its plug-in is not a view factory. The cast fails, one error
        // is logged and the caller gets null.
        QVERIFY(!manager().getViewFactoryFor(type("sys", "App")));
        QCOMPARE(log.count(Logging::ErrorLevel, "Failed to cast plugin("), 1);
        QVERIFY(!manager().getViewFactoryFor(nullptr));
        QCOMPARE(log.count(Logging::WarnLevel, "PluginManager: component type is NULL"), 1);

        ICustomViewFactory* factory = manager().getViewFactoryFor(type("sys", "Folder"));
        QVERIFY2(factory, qPrintable(log.lines().join(QLatin1Char('\n'))));
        // A second request returns the same factory object instead of a new one.
        QCOMPARE(manager().getViewFactoryFor(type("sys", "Folder")), factory);
        // The factory expects a component pointer inside the variant. A plain number is refused
        // with null.
        QVERIFY(!factory->createView(QVariant(5)));

        auto* folder = new Component(1, info(SysKit, FolderType, "<b>F</b>", 0), m_device->data);
        // The cast to IComponent comes before the one to void, because a void pointer keeps no
        // type. The receiver can only turn it back into exactly the type it was made from.
        ICustomView* view = factory->createView(QVariant::fromValue<void*>(static_cast<IComponent*>(folder)));
        QVERIFY(view);
        QVERIFY(view->init(new DataHandle(view->name(), folder, nullptr, nullptr), 7));
        auto* label = qobject_cast<QLabel*>(view->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Plain: <b>F</b>"));
        // The component name contains markup. Plain text format makes the label show the tags as
        // they are, after the caption taken from the manifest.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(view->isViewFor(1));
        view->deinit();
        // Runs the deletions still pending after deinit() now, as no event loop does so before the
        // next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void dataHandle()
    {
        setManifest(manifest("<mapping kitName='sys'><caption value='c'/></mapping>"));
        // Uses id 4 because factories() leaves its component with id 1 in the shared device.
        auto* folder = new Component(4, info(SysKit, FolderType, "F", 0), m_device->data);
        auto* stack = new QUndoStack;
        DataHandle handle(QStringLiteral("PlainView"), folder, nullptr, stack);
        QCOMPARE(handle.component(), folder);
        // The handle's data is the id of the component, not the component itself.
        QCOMPARE(handle.data(), QVariant(4));
        QCOMPARE(handle.undoStack(), stack);
        QVERIFY(!handle.proxy() && !handle.commander());
        // Without a commander there is nothing to load or transfer with, so both calls give null.
        QVERIFY(!handle.createComponentLoader(nullptr));
        QVERIFY(!handle.createFileTransfer("a", "b"));
        // The handle is its own configuration: value() looks up the manifest mapping that fits the
        // type of its component.
        QCOMPARE(handle.config(), static_cast<IPluginConfig*>(&handle));
        QCOMPARE(handle.config()->value("caption").toString(), QStringLiteral("c"));
        ILogger* logger = handle.logger();
        // The logger is made once and kept, and it carries the name the handle was given. The
        // helper object below is shared between calls in the same way.
        QVERIFY(logger && logger == handle.logger());
        QCOMPARE(static_cast<LoggerProxy*>(logger)->name(), QStringLiteral("PlainView"));
        QVERIFY(handle.utils() && handle.utils() == handle.utils());
        // The handle only watches the stack and the component. Once they are gone it must return
        // null or invalid values, not dangling pointers, and configuration lookups end too because
        // they need the component's type.
        delete stack;
        m_device->data->removeComponents({4});
        QVERIFY(!handle.undoStack());
        QVERIFY(!handle.component());
        QVERIFY(!handle.data().isValid());
        QVERIFY(!handle.value("caption").isValid());
    }

    void utils()
    {
        PluginUtils u;
        // The default while no base path is set.
        QCOMPARE(u.basePath(), QStringLiteral("sdcard/zel"));
        QSettings s;
        s.setValue("Graphics/ftp/webRootPath", "/www/");
        s.setValue("Graphics/ftp/basePath", "$WEB_ROOT_PATH$/apps/pages");
        s.sync();
        // The placeholder stands for the web root "/www/", and the result is given relative to it.
        // "$WEB_ROOT_PATH$/apps/pages" thus becomes "apps/pages", without a leading slash.
        QCOMPARE(u.basePath(), QStringLiteral("apps/pages"));
        // This test stores nothing for "None/none", so the scheme falls back to http and the host
        // stays empty.
        QCOMPARE(u.httpScheme("None/none"), QStringLiteral("http"));
        QCOMPARE(u.host("None/none"), QString());
    }
};

QTEST_MAIN(TestPluginManager)
#include "tst_plugin_manager.moc"
