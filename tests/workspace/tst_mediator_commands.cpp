// The device mediator's commands on a simulated controller: find, the
// actions menu with its parameter dialog, the "Add ..." menus with the
// recently used types, selection sync, linked objects and closing sheets.
#include "found_test_support.h"
#include "graphics_nav_model.h"
#include "workspace_test_support.h"

#include "app_paths.h"
#include "component_item.h"
#include "component_loader.h"
#include "component_path_dialog.h"
#include "make_link_dialog.h"
#include "component_type.h"
#include "device_mediator.h"
#include "icomponent.h"
#include "input_dialog.h"
#include "isedona_data.h"
#include "kit.h"
#include "link_item.h"
#include "manifest/slot_manifest.h"
#include "plugin_manager.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "settings.h"
#include "simvex_app.h"
#include "slot.h"
#include "sox_server.h"
#include "tab_widget.h"
#include "value.h"
#include "wiresheet_host_adapter.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {
// Given to the simulated controller and to the device information alike, so both sides work from
// the same kits.
const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");
// Host setting that holds the recently used types as comma-separated "kit id.type id" pairs,
// newest first.
const QString RecentKey = QStringLiteral("Wiresheet/MostRecentUsedComponents");

// Runs the handler on each modal dialog that comes up, until destroyed.
class ModalHandler : public QObject
{
public:
    // Construct it before the call that opens the dialog. The handler should end the dialog it
    // expects, since it is called again on later ticks as long as one stays open.
    explicit ModalHandler(std::function<void(QDialog*)> handler)
        : m_handler(std::move(handler))
    {
        // A modal dialog runs its own event loop, in which this timer keeps firing, so the handler
        // gets its turn while the calling test is still blocked.
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Message boxes are dialogs too and pass this cast, so the handlers test for the
            // dialog class they want.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                m_handler(dialog);
        });
        m_timer.start();
    }

private:
    std::function<void(QDialog*)> m_handler;
    QTimer m_timer;
};

// Compares the whole text, including the "&" of a mnemonic and a trailing " ...". A null menu
// gives null, which lets lookups be nested.
QAction* findAction(QMenu* menu, const QString& text)
{
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// Gives null both for a missing entry and for one without a submenu, so a chain such as
// findMenu(findMenu(menu, "Add Object ..."), "func") passes a miss through.
QMenu* findMenu(QMenu* menu, const QString& title)
{
    QAction* a = findAction(menu, title);
    return a ? a->menu() : nullptr;
}

// Tries the ids 0 to 63 and returns the first whose slot has this name, or -1. Check for -1 before
// casting the result to quint8, where it would become 255.
int slotId(IComponent* c, const QString& name)
{
    for (int id = 0; id < 64; ++id) {
        if (Slot* s = c->slot(quint8(id)); s && s->name() == name)
            return id;
    }
    return -1;
}

// The entries in menu order without separators. A null menu gives an empty list, which
// recentList() relies on when the submenu is absent.
QStringList texts(QMenu* menu)
{
    QStringList result;
    if (menu) {
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator())
                result << a->text();
        }
    }
    return result;
}
} // namespace

// Runs the tests against one DeviceMediator connected to a SoxServer in the same process, so a
// command can be checked on the client and on the controller. initTestCase() starts the server and
// open() connects to it and loads the tree; tests then bring up a sheet with openSheet(). State
// carries over from test to test: sheets, settings, undo steps and changes to the application.
// QtTest runs the slots in the order of their declaration, so moving a test can break those after
// it.
class TestMediatorCommands : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    // Holds the controller's own copy of the application. It is not reset in cleanupTestCase() and
    // so goes with the test object, after the server.
    std::unique_ptr<QTemporaryDir> m_controller;
    std::unique_ptr<SoxServer> m_server;
    std::unique_ptr<TestWindow> m_window;
    // Created with new in open() and deleted in cleanupTestCase(). The QPointer turns null if the
    // mediator is destroyed earlier, which init() checks before each test.
    QPointer<DeviceMediator> m_mediator;

    bool open()
    {
        // A host entry, so that the recently used types have a home.
        QSettings settings;
        // Project name and host description together form the path "Plant/sim" under which
        // hostRecent() reads. The entry is written before the mediator is opened with
        // "Projects/p1".
        settings.setValue(QStringLiteral("Projects/p1/name"), QStringLiteral("Plant"));
        settings.setValue(QStringLiteral("Projects/p1/hosts/size"), 1);
        settings.setValue(QStringLiteral("Projects/p1/hosts/1/desc"), QStringLiteral("sim"));
        settings.sync();
        m_mediator = new DeviceMediator(m_window.get());
        // On failure the mediator stays set, so cleanupTestCase() still closes and deletes it.
        if (!openWithDockPages(m_mediator, simulatorDeviceInfo(m_server->port(), DataDir, QStringLiteral("Projects/p1"))))
            return false;
        // The whole tree, so that every component of the application is known.
        m_mediator->loadAllData();
        return QTest::qWaitFor(
            [this] {
                // Both sides must agree on the number of components before component 10 is looked
                // up, so the pointer is used once the whole tree is known. Its nine children are
                // tested separately because the sheet tests depend on that list.
                ISedonaData* data = m_mediator->deviceData();
                return data->components().size() == m_server->app()->componentCount()
                    && data->component(10)->childComponents().size() == 9;
            },
            10000);
    }

    // Null as long as the client does not know the component, which is why several tests wait for
    // it first.
    IComponent* component(quint16 id) const { return m_mediator->deviceData()->component(id); }

    // Opens the sheet of a component and waits until it shows its children.
    WireSheet::WireSheetScene* openSheet(quint16 id)
    {
        // Returns null on any failure or timeout, so callers wrap the call in QVERIFY. The scene
        // belongs to the mediator's view and must not be used after its sheet has closed.
        IComponent* c = nullptr;
        if (!QTest::qWaitFor([&] { return (c = component(id)) != nullptr; }, 10000))
            return nullptr;
        // The sheet has to be in front as soon as this returns, hence no wait before the scene is
        // checked. Only its contents arrive later.
        m_mediator->onComponentActivated(id);
        WireSheet::WireSheetScene* scene = m_mediator->currentWireSheetScene();
        if (!scene || scene->composite() != c)
            return nullptr;
        // The scene fills bit by bit; comparing with the child list tells when the items are all
        // there.
        if (!QTest::qWaitFor([&] { return scene->componentItems().size() == c->childComponents().size(); }, 10000))
            return nullptr;
        // The links of "play" come with its sheet.
        if (id == 10 && !QTest::qWaitFor([&] { return scene->linkItems().size() == 6; }, 10000))
            return nullptr;
        // Asking for six links also limits where this helper can be used: once
        // linkSheetAndDeletedSheets() has deleted one of them, component 10 no longer meets the
        // condition.
        return scene;
    }

    QString hostRecent() const { return hostSetting(QStringLiteral("Plant/sim"), RecentKey).toString(); }

private slots:
    // One controller and one open device for the whole run: the tests that
    // change the controller's application come last.
    void initTestCase()
    {
        // Half of the 10 seconds that the waits in open() and openSheet() allow, so a loader that
        // times out does so before the test gives up.
        ComponentLoader::setDefaultTimeout(5000);
        registerBuiltInWorkspaceViews();
        qRegisterMetaType<FindByType>();
        m_app = std::make_unique<TestAppDir>();
        PluginManager::instance().reloadForTesting();
        m_controller = std::make_unique<QTemporaryDir>();
        // The server works on a copy in a temporary directory, so nothing it does can alter the
        // application file that ships with the program.
        const QString sax = m_controller->filePath(QStringLiteral("app.sax"));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), sax));
        // QFile::copy() takes the permissions along; a read-only source would give a copy that
        // cannot be written.
        QFile::setPermissions(sax, QFile::ReadOwner | QFile::WriteOwner);
        m_server = std::make_unique<SoxServer>(QDir(m_controller->path()), QDir(DataDir));
        QString error;
        QVERIFY2(m_server->loadApp(sax, &error), qPrintable(error));
        // Port 0 lets the system choose a free port, so several runs can go side by side. open()
        // asks the server for the number it got.
        QVERIFY(m_server->listen(0));
        QVERIFY(m_server->port() != 1876);
        m_window = std::make_unique<TestWindow>();
        // Alt skips the question about unsaved changes, so a key held on the machine must not
        // influence the run.
        MediatorBase::setAltPressedForTesting([] { return false; });
        QVERIFY(open());
    }

    void init()
    {
        QVERIFY(m_mediator);
        // The window is shared by all the tests. Clearing the list lets runActions() count its
        // reconnections from zero.
        m_window->reconnects.clear();
    }

    void cleanupTestCase()
    {
        MediatorBase::setAltPressedForTesting(nullptr);
        if (m_mediator) {
            // The order matters from here on. The connection is closed while the server still
            // runs, the mediator goes before the window whose pointer it was given, and the
            // deferred deletions are carried out while window and server still exist.
            QPointer<SedonaProxy> proxy = m_mediator->getProxy();
            if (proxy)
                proxy->close();
            delete m_mediator;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        m_window.reset();
        m_server.reset();
        m_app.reset();
    }

    // ---- find

    void find_data()
    {
        // A filter is split at blanks into terms that must all match, in any order, as parts of
        // the text. A term "key:text" looks in that field; the others look in the field chosen by
        // findBy. For "e a" the names adder, enable and gate have both letters, while rampA lacks
        // the "e".
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("findBy");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("global");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QList<int>>("ids");

        // The sheet of "play": rampA 11, setpoint 12, adder 13, tick 14,
        // enable 15, gate 16, pulses 17, idle 18, offset 19.
        const QList<int> all{11, 12, 13, 14, 15, 16, 17, 18, 19};
        QList<int> backwards = all;
        std::reverse(backwards.begin(), backwards.end());
        QTest::newRow("empty filter finds every named") << "" << int(FindByName) << false << false << true << all;
        QTest::newRow("one term") << "a" << int(FindByName) << false << false << true << QList<int>{11, 13, 15, 16};
        QTest::newRow("terms in any order") << "e a" << int(FindByName) << false << false << true
                                            << QList<int>{13, 15, 16};
        QTest::newRow("blank runs") << "  a \t e  " << int(FindByName) << false << false << true
                                    << QList<int>{13, 15, 16};
        QTest::newRow("case folded") << "RAMPA" << int(FindByName) << false << false << true << QList<int>{11};
        QTest::newRow("case kept") << "RAMPA" << int(FindByName) << true << false << true << QList<int>{};
        QTest::newRow("type term and name") << "type:types::Write e" << int(FindByName) << false << false << true
                                            << QList<int>{12, 15};
        // Within a keyed term the id is compared as text: 11 to 19 all contain a "1", and "id:7"
        // leaves 17.
        QTest::newRow("id term contains") << "id:1" << int(FindByName) << false << false << true << all;
        QTest::newRow("id term narrow") << "id:7" << int(FindByName) << false << false << true << QList<int>{17};
        // A key that names no field is dropped and its text is searched in the base field, so
        // "foo:ramp" finds rampA. An empty key is treated alike.
        QTest::newRow("unknown key searches base") << "foo:ramp" << int(FindByName) << false << false << true
                                                   << QList<int>{11};
        QTest::newRow("empty key searches base") << ":idle" << int(FindByName) << false << false << true
                                                 << QList<int>{18};
        QTest::newRow("qualified name in a key") << "type:func::Ramp" << int(FindByName) << false << false << true
                                                 << QList<int>{11};
        // A double colon belongs to a qualified name and is not a key separator: "func::T" is
        // searched as it stands and finds func::TickTock, component 14.
        QTest::newRow("qualified name alone") << "func::T" << int(FindByTypeName) << false << false << true
                                              << QList<int>{14};
        // Searching by id wants the whole number, unlike the "id:" term above: "12" finds 12, "1"
        // does not find 11, and "12a" finds nothing.
        QTest::newRow("by id exact") << "12" << int(FindById) << false << false << true << QList<int>{12};
        QTest::newRow("by id not contained") << "1" << int(FindById) << false << false << true << QList<int>{};
        QTest::newRow("by id not a number") << "12a" << int(FindById) << false << false << true << QList<int>{};
        QTest::newRow("by type") << "func::" << int(FindByTypeName) << false << false << true
                                 << QList<int>{11, 14, 17};
        QTest::newRow("by path") << "play/g" << int(FindByPath) << false << false << true << QList<int>{16};
        QTest::newRow("backwards") << "" << int(FindByName) << false << false << false << backwards;
        QTest::newRow("backwards filtered") << "a" << int(FindByName) << false << false << false
                                            << QList<int>{16, 15, 13, 11};
        // A global find looks at every cached component, whatever the direction
        // (its order is not defined: compared sorted).
        QTest::newRow("global") << "sys::User" << int(FindByTypeName) << false << true << false
                                << QList<int>{3, 4, 5};
        // Matches any path with a slash, and the expected list includes component 0, the
        // application itself.
        QTest::newRow("global application path") << "/" << int(FindByPath) << false << true << true
                                                 << QList<int>{0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16,
                                                               17, 18, 19, 20};
    }

    void find()
    {
        QFETCH(QString, filter);
        QFETCH(int, findBy);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, global);
        QFETCH(bool, forward);
        QFETCH(QList<int>, ids);
        // Opened for each row because a find that is not global covers the sheet in front; the ids
        // 11 to 19 are the children of "play".
        QVERIFY(openSheet(10));
        const QList<FindResult> hits =
            m_mediator->findComponents(filter, FindByType(findBy), caseSensitive, global, forward);
        QList<int> found;
        for (const FindResult& hit : hits) {
            found << int(hit.compId);
            // A hit carries copies of what the list shows, so they are compared with the component
            // they came from.
            IComponent* c = component(hit.compId);
            QVERIFY(c);
            QCOMPARE(hit.path, c->relativePath());
            QCOMPARE(hit.typeQName, c->componentType()->kit()->name() + "::" + c->componentType()->name());
            QCOMPARE(hit.iconPath, c->componentType()->iconPath());
        }
        // Sorted for global finds alone. For a sheet the order is part of the result, which is how
        // the backwards rows are told from the forward ones.
        if (global)
            std::sort(found.begin(), found.end());
        QCOMPARE(found, ids);
    }

    // An empty base field never matches; a term's own field may be empty.
    void matchFields()
    {
        // The arguments are the filter, the fields, the name of the base field and the case flag.
        // "type:um" falls back to the base text "pump" because type is empty, while "id:um" does
        // not, because the id has a value and "4" lacks "um".
        const QHash<QString, QString> named{{"name", "pump"}, {"type", ""}, {"id", "4"}};
        QVERIFY(DeviceMediator::isMatched("", named, "", false));
        QVERIFY(!DeviceMediator::isMatched("", named, "type", false));
        QVERIFY(!DeviceMediator::isMatched("", {{"name", ""}}, "name", false));
        QVERIFY(DeviceMediator::isMatched("type:um", named, "name", false)); // empty field: base text
        QVERIFY(!DeviceMediator::isMatched("id:um", named, "name", false));
        // Without a path or type there is no hit even when the name matches.
        QVERIFY(m_mediator->doFind({nullptr}, "", FindByName, false).isEmpty());
    }

    // ---- actions

    void actionsMenu()
    {
        // Parent of the menus made below, which are therefore destroyed with it at the end of the
        // test.
        QWidget parent;
        IComponent* setpoint = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (setpoint = component(12)) != nullptr; }, 10000));
        QMenu* menu = m_mediator->createActionsMenu(&parent, setpoint);
        QVERIFY(menu);
        QCOMPARE(menu->parent(), &parent);
        QCOMPARE(menu->title(), QStringLiteral("&Actions"));
        // The dots mark an action that asks for a parameter: set takes a value, setNull does not.
        QCOMPARE(texts(menu), (QStringList{"&set ...", "&setNull"}));
        // Payload: the component id as 16 bits, the slot id as 8 bits.
        QCOMPARE(slotId(setpoint, "set"), 3);
        // Component 12 is 000c and slot 3 is 03, high byte first.
        QCOMPARE(menu->actions().first()->data().toByteArray(), QByteArray::fromHex("000c03"));

        IComponent* enable = component(15);
        QCOMPARE(texts(m_mediator->createActionsMenu(&parent, enable)), (QStringList{"&setTrue", "&setFalse"}));
        // runActions() depends on this order: it takes restart and reboot from positions 3 and 4
        // of the action slots.
        QCOMPARE(texts(m_mediator->createActionsMenu(&parent, component(0))),
                 (QStringList{"&save", "&hibernate", "&quit", "&restart", "&reboot"}));
        QVERIFY(!m_mediator->createActionsMenu(&parent, component(10))); // a folder has none
        QVERIFY(!m_mediator->createActionsMenu(&parent, nullptr));
    }

    void parameterDialog_data()
    {
        // Each row describes one action slot in manifest XML. Its type and facets decide the kind
        // of dialog, the choices, the accepted range and the type of the value returned. An
        // invalid expected value means that the input is refused.
        QTest::addColumn<QString>("slotXml");
        QTest::addColumn<int>("inputType");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("answer"); // typed text, or the index of a choice
        QTest::addColumn<QVariant>("expected"); // invalid: OK stays disabled
        QTest::addColumn<QString>("refusal"); // said below a typed number not taken

        const QString noItems;
        // Shared by the rows for a float without limits. The limits are part of the message and so
        // of the expected text.
        const QString floatRange = QStringLiteral("a number from -3.402823466e+38 to 3.402823466e+38 with at most 2 "
                                                  "decimals, or null");
        // The result is the index of the choice plus the "min" facet: choosing "low" at index 1
        // with min 1 gives 2.
        QTest::newRow("range with min offset")
            << "<slot name='mode' type='int' flags='a'><facets><str name='range' val='off, low,high'/>"
               "<int name='min' val='1'/></facets></slot>"
            << int(InputDialog::Choice) << QStringList{"off", "low", "high"} << "1" << QVariant(2) << noItems;
        // Null is the third choice and is returned as the number 2, after 0 for false and 1 for
        // true.
        QTest::newRow("bool with null")
            << "<slot name='b' type='bool' flags='a'/>" << int(InputDialog::Choice)
            << QStringList{"false", "true", "null"} << "2" << QVariant(2) << noItems;
        // Here "trueText" replaces the label of the second choice, and "allowNull" set to false
        // removes the third. The value for "on" is still 1.
        QTest::newRow("bool without null")
            << "<slot name='b' type='bool' flags='a'><facets><str name='trueText' val='on'/>"
               "<bool name='allowNull' val='false'/></facets></slot>"
            << int(InputDialog::Choice) << QStringList{"false", "on"} << "1" << QVariant(1) << noItems;
        QTest::newRow("float") << "<slot name='f' type='float' flags='a'/>" << int(InputDialog::Real) << QStringList()
                               << "1.25" << QVariant(1.25f) << noItems;
        // The facet replaces the upper limit alone; the lower one stays that of the type, as the
        // message shows.
        QTest::newRow("float above max")
            << "<slot name='f' type='float' flags='a'><facets><float name='max' val='10'/></facets></slot>"
            << int(InputDialog::Real) << QStringList() << "11" << QVariant()
            << "f \"11\" is not taken: f takes a number from -3.402823466e+38 to 10 with at most 2 decimals, or null.";
        QTest::newRow("float, letters after a number")
            << "<slot name='f' type='float' flags='a'/>" << int(InputDialog::Real) << QStringList() << "12abc"
            << QVariant() << "f \"12abc\" is not taken: f takes " + floatRange + ".";
        // 1.255 lies within the range but has three decimals where two are allowed. It is refused
        // and not rounded.
        QTest::newRow("float, a decimal too many")
            << "<slot name='f' type='float' flags='a'/>" << int(InputDialog::Real) << QStringList() << "1.255"
            << QVariant() << "f \"1.255\" is not taken: f takes " + floatRange + ".";
        QTest::newRow("double") << "<slot name='d' type='double' flags='a'/>" << int(InputDialog::Real)
                                << QStringList() << "-2.5" << QVariant(-2.5) << noItems;
        QTest::newRow("byte top") << "<slot name='b' type='byte' flags='a'/>" << int(InputDialog::Integer)
                                  << QStringList() << "255" << QVariant(255) << noItems;
        QTest::newRow("byte 300") << "<slot name='b' type='byte' flags='a'/>" << int(InputDialog::Integer)
                                  << QStringList() << "300" << QVariant()
                                  << "b \"300\" is not taken: b takes a whole number from 0 to 255.";
        QTest::newRow("byte negative") << "<slot name='b' type='byte' flags='a'/>" << int(InputDialog::Integer)
                                       << QStringList() << "-1" << QVariant()
                                       << "b \"-1\" is not taken: b takes a whole number from 0 to 255.";
        // The word null is no value for a byte, and the message does not offer it. The messages
        // for int and float end in "or null".
        QTest::newRow("byte, null") << "<slot name='b' type='byte' flags='a'/>" << int(InputDialog::Integer)
                                    << QStringList() << "null" << QVariant()
                                    << "b \"null\" is not taken: b takes a whole number from 0 to 255.";
        // A short is unsigned here: 65535 is its top value and the next number is refused.
        QTest::newRow("short top") << "<slot name='s' type='short' flags='a'/>" << int(InputDialog::Integer)
                                   << QStringList() << "65535" << QVariant(65535) << noItems;
        QTest::newRow("short out of range")
            << "<slot name='s' type='short' flags='a'/>" << int(InputDialog::Integer) << QStringList() << "65536"
            << QVariant() << "s \"65536\" is not taken: s takes a whole number from 0 to 65535.";
        QTest::newRow("short max facet")
            << "<slot name='s' type='short' flags='a'><facets><int name='max' val='100'/></facets></slot>"
            << int(InputDialog::Integer) << QStringList() << "101" << QVariant()
            << "s \"101\" is not taken: s takes a whole number from 0 to 100.";
        QTest::newRow("int") << "<slot name='i' type='int' flags='a'/>" << int(InputDialog::Integer) << QStringList()
                             << "-5" << QVariant(-5) << noItems;
        QTest::newRow("int above its range")
            << "<slot name='i' type='int' flags='a'><facets><int name='min' val='1'/><int name='max' val='10'/>"
               "</facets></slot>"
            << int(InputDialog::Integer) << QStringList() << "99" << QVariant()
            << "i \"99\" is not taken: i takes a whole number from 1 to 10, or null.";
        // Together with the rows around it this fixes the edges of a range from 1 to 10: 0 is
        // refused and 10 is taken.
        QTest::newRow("int below its range")
            << "<slot name='i' type='int' flags='a'><facets><int name='min' val='1'/><int name='max' val='10'/>"
               "</facets></slot>"
            << int(InputDialog::Integer) << QStringList() << "0" << QVariant()
            << "i \"0\" is not taken: i takes a whole number from 1 to 10, or null.";
        QTest::newRow("int that fits its range")
            << "<slot name='i' type='int' flags='a'><facets><int name='min' val='1'/><int name='max' val='10'/>"
               "</facets></slot>"
            << int(InputDialog::Integer) << QStringList() << "10" << QVariant(10) << noItems;
        QTest::newRow("int, letters") << "<slot name='i' type='int' flags='a'/>" << int(InputDialog::Integer)
                                      << QStringList() << "abc" << QVariant()
                                      << "i \"abc\" is not taken: i takes a whole number from -2147483648 to "
                                         "2147483647, or null.";
        // The text is refused as a whole; the leading 12 must not be taken as the number.
        QTest::newRow("int, letters after a number")
            << "<slot name='i' type='int' flags='a'/>" << int(InputDialog::Integer) << QStringList() << "12abc"
            << QVariant() << "i \"12abc\" is not taken: i takes a whole number from -2147483648 to 2147483647, or null.";
        // 9000000000 is beyond the 32-bit limit of 2147483647, so the value has to come back as a
        // qint64.
        QTest::newRow("long") << "<slot name='l' type='long' flags='a'/>" << int(InputDialog::Integer)
                              << QStringList() << "9000000000" << QVariant(qint64(9000000000LL)) << noItems;
        // The digits are typed without a prefix. The result gets "0x" in front and keeps the case
        // of the letters.
        QTest::newRow("buf") << "<slot name='x' type='sys::Buf' flags='a'/>" << int(InputDialog::Hex)
                             << QStringList() << "0a1B" << QVariant(QStringLiteral("0x0a1B")) << noItems;
        QTest::newRow("str") << "<slot name='t' type='sys::Str' flags='as'/>" << int(InputDialog::Text)
                             << QStringList() << "hello" << QVariant(QStringLiteral("hello")) << noItems;
    }

    void parameterDialog()
    {
        QFETCH(QString, slotXml);
        QFETCH(int, inputType);
        QFETCH(QStringList, items);
        QFETCH(QString, answer);
        QFETCH(QVariant, expected);
        QFETCH(QString, refusal);

        IComponent* setpoint = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (setpoint = component(12)) != nullptr; }, 10000));
        QDomDocument doc;
        // The slot is built from the row's XML and is not one the controller knows. The manifest
        // is passed to it as a plain pointer, so it is declared first and outlives the slot.
        QVERIFY(doc.setContent(slotXml));
        std::unique_ptr<SlotManifest> manifest(SlotManifest::fromXml(doc.documentElement()));
        ComponentType* type = setpoint->componentType();
        Slot slot(type->schema(), type->kit(), type, manifest.get());
        // The window title is made from this id through the component, so it names slot 1 of
        // setpoint and not the name given in the XML.
        slot.setId(1);

        QString title;
        QString label;
        // Stays -1 if the expected dialog does not come up, which then fails the comparison below.
        int seenType = -1;
        QStringList seenItems;
        QString kept;
        QString said;
        bool okEnabled = false;
        bool stayed = false;
        ModalHandler handler([&](QDialog* d) {
            auto* dialog = qobject_cast<InputDialog*>(d);
            if (!dialog)
                return;
            title = dialog->windowTitle();
            seenType = dialog->inputType();
            // A choice dialog has a combo box and the answer is an index; the other kinds have a
            // line edit and the answer is typed text.
            if (QComboBox* box = dialog->comboBox()) {
                for (int i = 0; i < box->count(); ++i)
                    seenItems << box->itemText(i);
                box->setCurrentIndex(answer.toInt());
            } else {
                // As the user types it, key by key.
                dialog->lineEdit()->clear();
                // Single key strokes pass through whatever checks the field makes while typing,
                // which setText() would not imitate. The text is read back afterwards to show that
                // a refused number stays as typed.
                QTest::keyClicks(dialog->lineEdit(), answer);
                kept = dialog->lineEdit()->text();
                if (auto* shown = dialog->findChild<QLabel*>(QStringLiteral("refusal")))
                    said = shown->text();
            }
            // Read before accept(), while the dialog still shows the state that belongs to the
            // typed text.
            okEnabled = dialog->buttonBox()->button(QDialogButtonBox::Ok)->isEnabled();
            // Enter (an accept) with a refused number keeps the dialog open.
            dialog->accept();
            // If the dialog is still visible the input was refused. It is then cancelled, since
            // getActionParameter() would not return otherwise.
            stayed = dialog->isVisible();
            if (stayed)
                dialog->reject();
        });
        // Blocks until the handler has ended the dialog, so the values captured above are complete
        // on the next line. A cancelled dialog gives an invalid QVariant.
        const QVariant value = m_mediator->getActionParameter(setpoint, &slot);
        QCOMPARE(title, "Parameter for action: " + setpoint->qualifiedSlotName(quint8(slot.id())));
        QCOMPARE(seenType, inputType);
        QCOMPARE(seenItems, items);
        // With choices nothing is typed and the kept text stays empty, so the comparison makes
        // sense for the line edit alone.
        if (items.isEmpty())
            QCOMPARE(kept, answer);
        QCOMPARE(said, refusal);
        QCOMPARE(okEnabled, expected.isValid());
        QCOMPARE(stayed, !expected.isValid());
        // QVariant compares numbers of different types by value, so an int 5 equals a qint64 5.
        // The types are therefore compared on their own.
        QCOMPARE(value.metaType(), expected.metaType());
        QCOMPARE(value, expected);
    }

    // Running an action: the confirmation, the invoke request and the
    // reconnection that the application's restart and reboot ask for.
    void runActions()
    {
        QVERIFY(QTest::qWaitFor([&] { return component(0) && component(15); }, 10000));
        // Records the requests the mediator sends out. Its arguments are the component id, the
        // slot id and the parameter.
        QSignalSpy invokes(m_mediator.data(), &DeviceMediator::invokeComponentAction);
        // No in the confirmation box sends nothing.
        BoxAnswerer no(QMessageBox::No);
        QWidget parent;
        QMenu* appMenu = m_mediator->createActionsMenu(&parent, component(0));
        findAction(appMenu, "&restart")->trigger();
        QCOMPARE(no.titles, QStringList{"Confirmation"});
        QCOMPARE(no.texts, QStringList{"Are you sure to execute action \"restart\" ?"});
        QCOMPARE(invokes.size(), 0);

        // An action without parameter asks nothing.
        QMenu* enableMenu = m_mediator->createActionsMenu(&parent, component(15));
        findAction(enableMenu, "&setFalse")->trigger();
        QCOMPARE(invokes.size(), 1);
        QCOMPARE(invokes.at(0).at(0).value<quint16>(), quint16(15));
        QVERIFY(invokes.at(0).at(2).value<QVariant>().isNull());
        // The text appears once the controller has answered, hence the waiting comparison.
        QTRY_COMPARE(m_window->statusTexts.last(), QStringLiteral("Action 'types::WriteBool.setFalse' completed"));

        // Reboot announces the long wait; its acknowledgement keeps it.
        const quint8 reboot = quint8(component(0)->componentType()->actionSlots().at(4)->id());
        const quint8 restart = quint8(component(0)->componentType()->actionSlots().at(3)->id());
        // The two steps around an invocation are called directly, so the simulated controller is
        // not really rebooted. Each step asks for one reconnection, which makes two for the pair.
        m_mediator->beforeActionInvoked(0, reboot);
        m_mediator->onActionInvoked(0, reboot);
        QTRY_COMPARE(m_window->reconnects.size(), 2);
        QCOMPARE(m_window->reconnects.at(0).delayMs, 20000);
        QCOMPARE(m_window->reconnects.at(1).delayMs, 20000);
        QCOMPARE(m_window->reconnects.at(1).mediator, m_mediator.data());
        QCOMPARE(m_window->statusTexts.last(), QStringLiteral("Action 'sys::App.reboot' completed"));
        m_mediator->beforeActionInvoked(0, restart);
        m_mediator->onActionInvoked(0, restart);
        // The list goes on growing: two from the reboot and two from the restart. The restart
        // entries wait 5000 ms against 20000 ms for a reboot.
        QTRY_COMPARE(m_window->reconnects.size(), 4);
        QCOMPARE(m_window->reconnects.at(2).delayMs, 5000);
        QCOMPARE(m_window->reconnects.at(3).delayMs, 5000);
        // An action of that name elsewhere does not reconnect.
        m_mediator->beforeActionInvoked(15, 2);
        m_mediator->onActionInvoked(15, 2);
        // Nothing is expected here, so there is no condition to wait for. The short pause gives a
        // queued reconnection the chance to arrive before the count is checked again.
        QTest::qWait(20);
        QCOMPARE(m_window->reconnects.size(), 4);
    }

    // ---- adding components

    void addMenus()
    {
        QVERIFY(QTest::qWaitFor([&] { return component(10) != nullptr; }, 10000));
        QDir libs = userLibWiresheetDir();
        QVERIFY(libs.mkpath("Pumps"));
        // A directory without a library file, which must not appear in the menu. For the other one
        // an empty file will do, since its entry is made from the file name.
        QVERIFY(libs.mkpath("Empty"));
        QFile lib(libs.filePath("Pumps/booster.cps"));
        QVERIFY(lib.open(QIODevice::WriteOnly));
        lib.close();

        // The default common entry, and the palette filter: an abstract type
        // listed as common gets no entry.
        {
            QSettings settings;
            settings.beginGroup("Menu");
            settings.beginWriteArray("CommonComponentObjects");
            const QList<QPair<QString, QString>> common{{"sys", "Service"}, {"func", "Ramp"}, {"sys", "Folder"}};
            for (int i = 0; i < common.size(); ++i) {
                settings.setArrayIndex(i);
                settings.setValue("kitName", common.at(i).first);
                settings.setValue("componentTypeName", common.at(i).second);
            }
            settings.endArray();
        }
        QMenu menu;
        // Service, Ramp and Folder were stored in that order. Service is abstract and left out,
        // and the other two come in the order of their kits, so Folder precedes Ramp.
        QVERIFY(m_mediator->addComponentObjectMenu(&menu, 10));
        // Common entries in kit order, then the submenus.
        QCOMPARE(texts(&menu), (QStringList{"Add Folder", "Add Ramp", "Add Object ...", "Add User_Lib ..."}));
        QCOMPARE(menu.actions().last()->isSeparator(), true);
        QMenu* add = findMenu(&menu, "Add Object ...");
        QStringList kits;
        for (Kit* kit : m_mediator->deviceData()->schema()->kits())
            kits << kit->name();
        QCOMPARE(texts(add), kits); // schema order
        const QStringList sysTypes = texts(findMenu(add, "sys"));
        QVERIFY(sysTypes.contains("Folder"));
        QVERIFY(!sysTypes.contains("Service")); // abstract
        QVERIFY(!sysTypes.contains("void"));    // not a component
        QAction* ramp = findAction(findMenu(add, "func"), "Ramp");
        QVERIFY(ramp);
        // Kit ids are looked up, not written down, because they depend on the schema that was
        // loaded.
        const int funcId = m_mediator->deviceData()->schema()->kitByName("func")->id();
        QByteArray payload;
        // The payload is the parent's id in 16 bits, then the kit id and the type id in 32 bits
        // each: ten bytes. QDataStream writes the high byte first. Ramp is type 1 of its kit.
        QDataStream(&payload, QIODevice::WriteOnly) << qint16(10) << qint32(funcId) << qint32(1);
        QCOMPARE(ramp->data().toByteArray(), payload);
        // The common entry and the one inside the submenu carry the same payload and so ask for
        // the same component.
        QCOMPARE(findAction(&menu, "Add Ramp")->data().toByteArray(), payload);
        QMenu* userLibs = findMenu(&menu, "Add User_Lib ...");
        QVERIFY(texts(userLibs).contains("Pumps"));
        QVERIFY(!texts(userLibs).contains("Empty"));
        QCOMPARE(texts(findMenu(userLibs, "Pumps")), QStringList{"booster"});

        // Without the stored list the built-in entry for Folder comes back. Removing it also keeps
        // these settings out of the later tests.
        QSettings().remove("Menu");
        QMenu plain;
        QVERIFY(m_mediator->addComponentObjectMenu(&plain, 10));
        QCOMPARE(texts(&plain).first(), QStringLiteral("Add Folder"));
        QVERIFY(!m_mediator->addComponentObjectMenu(nullptr, 10));
    }

    void recentList_data()
    {
        // In the first row "F.1" and "F.0" survive. The empty part, the type "x" that is no
        // number, the unknown kit 99, the unknown type 7 and the part with three numbers are
        // dropped, and the order of the rest is kept.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("rewritten");
        // F stands for the id of the kit func: Count 0, Ramp 1, TickTock 2.
        QTest::newRow("bad parts dropped") << "F.1,,F.x,99.0,F.7,F.1.2,F.0" << QStringList{"func.Ramp", "func.Count"}
                                           << "F.1,F.0";
        // Recording leaves such a comma behind, as recentRecording() shows, so this is a normal
        // stored value.
        QTest::newRow("trailing comma removed") << "F.2," << QStringList{"func.TickTock"} << "F.2";
        QTest::newRow("clean list kept") << "F.2,F.1" << QStringList{"func.TickTock", "func.Ramp"} << "F.2,F.1";
        QTest::newRow("none") << "" << QStringList() << "";
    }

    void recentList()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, entries);
        QFETCH(QString, rewritten);
        const QString func = QString::number(m_mediator->deviceData()->schema()->kitByName("func")->id());
        // Puts the real kit id in place of the letter. The data rows cannot know it as a constant.
        stored.replace('F', func);
        rewritten.replace('F', func);
        QVERIFY(setHostSetting("Plant/sim", RecentKey, stored));
        QMenu menu;
        // Building the menu also cleans the stored list, which is why the setting is read again at
        // the end.
        QVERIFY(m_mediator->addComponentObjectMenu(&menu, 10));
        QMenu* recent = findMenu(&menu, "Add Recent Used Component ...");
        // No usable entry means no submenu at all, rather than an empty one.
        QCOMPARE(recent != nullptr, !entries.isEmpty());
        QCOMPARE(texts(recent), entries);
        QCOMPARE(hostRecent(), rewritten);
    }

    void recentRecording()
    {
        // Starts from an empty list, since recentList() left its last value in the setting.
        QVERIFY(setHostSetting("Plant/sim", RecentKey, QString()));
        m_mediator->onWillNewComponentBeAdded(3, 1);
        QCOMPARE(hostRecent(), QStringLiteral("3.1,"));
        m_mediator->onWillNewComponentBeAdded(3, 2);
        // A type that is already listed moves to the front and is not entered twice: "3.2,3.1,"
        // becomes "3.1,3.2,".
        m_mediator->onWillNewComponentBeAdded(3, 1);
        QCOMPARE(hostRecent(), QStringLiteral("3.1,3.2,"));
        // Eleven further types, 1.0 to 1.10, exceed the limit of ten. The newest, 1.10, is first;
        // 1.0 and both entries of kit 3 have dropped out. A full list has no trailing comma, or
        // split() would give eleven parts.
        for (int t = 0; t < 11; ++t)
            m_mediator->onWillNewComponentBeAdded(1, t);
        const QStringList list = hostRecent().split(',');
        QCOMPARE(list.size(), 10);
        QCOMPARE(list.first(), QStringLiteral("1.10"));
        QCOMPARE(list.last(), QStringLiteral("1.1"));
    }

    // ---- selection, links and sheets

    void selectionSync()
    {
        WireSheet::WireSheetScene* scene = openSheet(10);
        QVERIFY(scene);
        QSignalSpy selected(m_mediator.data(), &DeviceMediator::itemSelectionChanged);
        // Component 999 does not exist and is passed over, so three of the four ids are selected.
        m_mediator->onTreeItemSelected({11, 12, 13, 999}, {});
        QCOMPARE(scene->componentIds(true).size(), 3);
        QCOMPARE(m_window->statusTexts.last(), QStringLiteral("3 objects selected"));
        QVERIFY(!selected.isEmpty());
        QList<int> ids = selected.last().at(0).value<QList<int>>();
        // The signal gives the ids in no fixed order, so they are sorted before the comparison.
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, (QList<int>{11, 12, 13}));

        selected.clear();
        // Clearing the selection empties the status text but emits no itemSelectionChanged.
        scene->clearSelection();
        QCOMPARE(m_window->statusTexts.last(), QString());
        QVERIFY(selected.isEmpty());

        const QList<WireSheet::LinkItem*> links = scene->linkItems();
        QVERIFY(links.size() >= 2);
        links.at(0)->setSelected(true);
        QCOMPARE(m_window->statusTexts.last(), QStringLiteral("Link(%1) selected").arg(links.at(0)->toString()));
        // The first link stays selected. With one link the status names it, with several it gives
        // their number.
        links.at(1)->setSelected(true);
        QCOMPARE(m_window->statusTexts.last(), QStringLiteral("2 links selected"));
    }

    void linkedObjects()
    {
        WireSheet::WireSheetScene* scene = openSheet(10);
        QVERIFY(scene);
        QWidget parent;
        // gate 16 feeds pulses 17 and idle 18 and is fed by tick 14 and enable 15.
        QMenu* menu = m_mediator->createLinkedObjectsMenu(&parent, component(16));
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("Go to linked object ..."));
        // The menu is compared in sorted order; it holds both directions, the objects that gate
        // feeds and those that feed it.
        QStringList paths = texts(menu);
        std::sort(paths.begin(), paths.end());
        QCOMPARE(paths, (QStringList{"simvexDemo/play/enable", "simvexDemo/play/idle", "simvexDemo/play/pulses",
                                      "simvexDemo/play/tick"}));
        QAction* entry = findAction(menu, "simvexDemo/play/idle");
        // Two 16-bit ids, parent first: 000a is component 10 and 0012 is component 18, idle.
        QCOMPARE(entry->data().toByteArray(), QByteArray::fromHex("000a0012"));
        QVERIFY(!m_mediator->createLinkedObjectsMenu(&parent, component(19))); // offset has no links
        QVERIFY(!m_mediator->createLinkedObjectsMenu(&parent, nullptr));

        // Going there from another sheet brings the parent's sheet back.
        QVERIFY(openSheet(1));
        entry->trigger();
        QCOMPARE(m_mediator->currentWireSheetScene()->composite(), component(10));

        // A parent not loaded yet: the loading box, and one tree request.
        BoxAnswerer ok(QMessageBox::Ok);
        // Neither id is known. Both calls show the box, and the request for the whole tree is on
        // record afterwards.
        m_mediator->onActivateLinkedComp(777, 778);
        m_mediator->onActivateLinkedComp(777, 778);
        QCOMPARE(ok.titles, (QStringList{"Loading Components ...", "Loading Components ..."}));
        QVERIFY(m_mediator->isAllDataRequested());
    }

    // Edit commands reach the clipboard of the sheet in front; without a
    // view they do nothing and the tests answer false.
    void editForwarding()
    {
        WireSheet::WireSheetScene* scene = openSheet(10);
        QVERIFY(scene);
        scene->clearSelection();
        QVERIFY(m_mediator->isWireSheetView());
        QVERIFY(!m_mediator->isGraphicView());
        // Nothing is selected, so copy and delete are refused although a sheet is in front. After
        // doSelectAll() both are allowed.
        QVERIFY(!m_mediator->canCopy());
        QVERIFY(!m_mediator->canDelete());
        m_mediator->doSelectAll();
        QCOMPARE(scene->componentIds(true).size(), 9);
        QVERIFY(m_mediator->canCopy());
        QVERIFY(m_mediator->canDelete());
        scene->clearSelection();

        // "&Make Link ..." opens the link dialog over the sheet's undo stack.
        bool linkDialog = false;
        // The dialog is modal, so the handler has to be in place before doMakeLink(). Rejecting it
        // leaves the links untouched.
        ModalHandler handler([&](QDialog* d) {
            if (auto* dialog = qobject_cast<MakeLinkDialog*>(d)) {
                linkDialog = true;
                dialog->reject();
            }
        });
        m_mediator->doMakeLink(QString());
        QVERIFY(linkDialog);

        LogCapture log;
        // Calls the mediator's handler for a deletion and not the controller, so component 10
        // still exists and later tests can open its sheet again.
        m_mediator->onDeleteComponent({10}); // closes the sheet
        QVERIFY(!m_mediator->isWireSheetView());
        QVERIFY(!m_mediator->canCopy() && !m_mediator->canPaste() && !m_mediator->canDelete());
        m_mediator->doAlignment(Qt::AlignLeft);
        QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("alignment only support wiresheet and graphic view")), 1);
    }

    void linkSheetAndDeletedSheets()
    {
        WireSheet::WireSheetScene* scene = openSheet(10);
        QVERIFY(scene);
        QUndoStack* stack = scene->undoStack();
        // Later checks compare with this count, so they hold whatever the undo stack already
        // contains.
        const int before = stack->count();
        const QList<WireSheet::LinkItem*> links = scene->linkItems();
        const int linkCount = links.size();
        // rampA.out -> adder.in1: delete it through the link sheet's request.
        IComponent* ramp = component(11);
        IComponent* adder = component(13);
        const int out = slotId(ramp, "out");
        // The slots are looked up by name, so the test does not depend on their position in the
        // type.
        const int in1 = slotId(adder, "in1");
        QVERIFY(out >= 0 && in1 >= 0);
        m_mediator->onDeleteLinkRequested(11, quint8(out), 13, quint8(in1));
        // The undo step is there as soon as the request returns; the link item leaves the scene
        // later, hence the waiting check after it.
        QCOMPARE(stack->count(), before + 1);
        QTRY_COMPARE(scene->linkItems().size(), linkCount - 1);

        // The sheet of a deleted component closes; others stay.
        m_mediator->onDeleteComponent({555});
        QCOMPARE(m_mediator->centralTabWidget()->count(), 1);
        m_mediator->onDeleteComponent({10});
        // Leaves no sheet open for the tests that follow.
        QCOMPARE(m_mediator->centralTabWidget()->count(), 0);
    }

    // The date-time object picker asks for a component with the clock slots;
    // cancelling stores nothing.
    void dateTimeObjectPicker()
    {
        QString title;
        QStringList required;
        ModalHandler handler([&](QDialog* d) {
            if (auto* dialog = qobject_cast<ComponentPathDialog*>(d)) {
                title = dialog->windowTitle();
                required = dialog->requiredSlots;
                dialog->reject();
            }
        });
        const QString key = m_mediator->getProxy()->name();
        // The stored path is read before and after, so the check holds whether or not one was set.
        const QString before = GraphicsNavModel::dateTimeObjectPath(key);
        // Returns after the handler has cancelled the dialog, so the captured title and slot names
        // can be compared directly.
        m_mediator->setDateTimeObject();
        QCOMPARE(title, QStringLiteral("Set DateTime Object Path"));
        QCOMPARE(required, (QStringList{"tz", "utcOffset", "osUtcOffset", "nanos", "setSysClock"}));
        QCOMPARE(GraphicsNavModel::dateTimeObjectPath(key), before);
    }

    // ---- against the controller

    void invokeWithParameterReachesController()
    {
        IComponent* setpoint = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (setpoint = component(12)) != nullptr; }, 10000));
        ModalHandler handler([](QDialog* d) {
            if (auto* dialog = qobject_cast<InputDialog*>(d)) {
                // Typing was covered by parameterDialog(); here it is enough to put the value in
                // and accept.
                dialog->lineEdit()->setText("42.5");
                dialog->accept();
            }
        });
        QWidget parent;
        QMenu* menu = m_mediator->createActionsMenu(&parent, setpoint);
        findAction(menu, "&set ...")->trigger();
        // Read from the server's own model in the same process, so the check proves that the value
        // arrived there and not just in the client's cache.
        SimComponent* sim = m_server->app()->component(12);
        QTRY_COMPARE_WITH_TIMEOUT(sim->value("in")->toVariant().toFloat(), 42.5f, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->statusTexts.last(), QStringLiteral("Action 'types::WriteFloat.set' completed"),
                                  5000);
    }

    void addByMenuReachesController()
    {
        WireSheet::WireSheetScene* scene = openSheet(0);
        QVERIFY(scene);
        QUndoStack* stack = scene->undoStack();
        // Taken from the server and compared as differences, because earlier tests may have
        // changed the application.
        const int kids = int(m_server->app()->component(10)->kids.size());
        const int rootKids = int(m_server->app()->component(0)->kids.size());

        // Into another component than the sheet's: at (0, 0), outside the undo stack.
        QMenu menu;
        QVERIFY(m_mediator->addComponentObjectMenu(&menu, 10));
        findAction(findMenu(findMenu(&menu, "Add Object ..."), "func"), "Ramp")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(int(m_server->app()->component(10)->kids.size()), kids + 1, 5000);
        // The sheet in front is that of component 0 while the new one went into 10, so there is
        // nothing to undo on this sheet.
        QCOMPARE(stack->count(), 0);
        // New children are appended, so the last one is the component just added.
        SimComponent* added = m_server->app()->component(m_server->app()->component(10)->kids.last());
        QCOMPARE(added->type->qualifiedName(), QStringLiteral("func::Ramp"));
        const int funcId = m_mediator->deviceData()->schema()->kitByName("func")->id();
        // Adding by menu also records the type as the most recent. Older entries may follow, so
        // only the start of the list is compared.
        QTRY_VERIFY(hostRecent().startsWith(QStringLiteral("%1.1,").arg(funcId)));

        // Into the sheet's own component: one undoable step.
        QMenu own;
        QVERIFY(m_mediator->addComponentObjectMenu(&own, 0));
        findAction(&own, "Add Folder")->trigger();
        // The step is on the stack at once; the controller's child count follows when the request
        // has been carried out.
        QCOMPARE(stack->count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(int(m_server->app()->component(0)->kids.size()), rootKids + 1, 5000);
    }

    // A user library added from the tree into another component than the
    // sheet's is made on the controller, outside the sheet's undo stack.
    void userLibByMenuReachesController()
    {
        // openSheet(10) would wait for six links, and linkSheetAndDeletedSheets() has removed one.
        // The sheet is therefore opened directly, and the item of rampA is all that is waited for.
        m_mediator->onComponentActivated(10);
        WireSheet::WireSheetScene* play = m_mediator->currentWireSheetScene();
        QVERIFY(play && play->composite() == component(10));
        QTRY_VERIFY_WITH_TIMEOUT(play->componentItem(11), 10000);
        play->clearSelection();
        QVERIFY(play->selectComponent(11));
        QVERIFY(userLibWiresheetDir().mkpath("Pumps"));
        QFile lib(userLibWiresheetDir().filePath("Pumps/ramp.cps"));
        QVERIFY(lib.open(QIODevice::WriteOnly));
        // rampA is the one component selected, so the library holds a single func::Ramp, the type
        // checked at the end.
        lib.write(play->createCompositeXml(true).toUtf8());
        lib.close();
        const int kids = int(m_server->app()->component(10)->kids.size());

        // Puts another sheet in front, so that component 10 is no longer the sheet's own component
        // when the library is added to it.
        WireSheet::WireSheetScene* root = openSheet(0);
        QVERIFY(root);
        QUndoStack* stack = root->undoStack();
        // The sheet of component 0 may still have the undo step of the previous test, so the count
        // is compared with this value and not with zero.
        const int steps = stack->count();
        QMenu menu;
        QVERIFY(m_mediator->addComponentObjectMenu(&menu, 10));
        findAction(findMenu(findMenu(&menu, "Add User_Lib ..."), "Pumps"), "ramp")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(int(m_server->app()->component(10)->kids.size()), kids + 1, 5000);
        QCOMPARE(stack->count(), steps);
        SimComponent* added = m_server->app()->component(m_server->app()->component(10)->kids.last());
        QCOMPARE(added->type->qualifiedName(), QStringLiteral("func::Ramp"));
    }
};

QTEST_MAIN(TestMediatorCommands)
#include "tst_mediator_commands.moc"
