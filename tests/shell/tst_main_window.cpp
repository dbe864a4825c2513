// The main window without a device: its vocabulary of actions, menus, tool
// bars and docks, its settings, the auto-save timer, the simulator and the
// commands of the Tools and Help menus.
#include "process_signals.h"
#include "build_info.h"
#include "device_info.h"
#include "main_view_history.h"
#include "main_window.h"
#include "project_widgets.h"
#include "shell_test_support.h"
#include "utils.h"

#include <QComboBox>
#include <QInputDialog>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QMenuBar>
#include <QScreen>
#include <QStackedWidget>
#include <QWidgetAction>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>
#include <QUdpSocket>

#include <csignal>

using namespace ShellTest;

// Drives a real MainWindow through its slots, signals and named child objects and compares what it
// shows, stores and starts with fixed expectations. Most tests share one pattern: build a Fixture,
// put settings and files in place, then construct the window, because menus, size and timer are
// taken from what is there at that moment. A slot whose name ends in _data fills the rows for the
// slot of the same name, which then runs once per row. Tests that must steer hidden decisions
// subclass the window and override a virtual method. Dialogs block their caller, so their answers
// are arranged before the command that opens them.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void vocabulary();
    void languageSubmenu_data();
    void languageSubmenu();
    void actionStateWithoutDevice();
    void actionTable_data();
    void actionTable();
    void commandsWithoutDevice();
    void alignmentMiniViewAndStatus();
    void geometryKeptThroughExit();
    void firstWindowFitsTheScreenAndItsToolBars_data();
    void firstWindowFitsTheScreenAndItsToolBars();
    void autoSaveTimer();
    void simulatorStartsAndStopsItsOwnProcess();
    void simulatorSaysWhyItDidNotStart_data();
    void simulatorSaysWhyItDidNotStart();
    void buildShipsSimulatorAndDataFolder();
    void languageChoiceAndAbout();
    void recentAppMenu();
    void projectManagementDialog();
    void startPageShowsTheEntrysDataFolder();
    void viewHistory();
    void oddSettingsOpenWithDefaults();
    void deviceInfoRecord_data();
    void deviceInfoRecord();
    void shownWindowIsDestroyedWhole();
};

// Flattens a menu into a list that one comparison can check for order and grouping together: a
// separator becomes "|", and a submenu appears under its title, which is the text of its action.
static QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return texts;
}

void TestMainWindow::vocabulary()
{
    // Declared ahead of the window so that it outlives it: locals are destroyed in reverse order,
    // and the window's destructor still runs within the fixture's surroundings.
    Fixture fixture;
    MainWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Zel Tools 3.2.71 (DEVELOPMENT)"));
    // The expected size is computed from the screen the window is on, not written as a number, so
    // the test holds on whatever display runs it.
    QCOMPARE(window.size(), firstWindowSize(window.screen()->availableGeometry().size()));

    QStringList toolBars;
    // Limited to direct children, so a tool bar nested in a page or dock would not enter the list.
    // The comparison below pins the order of the bars as well as their names and titles.
    for (QToolBar* bar : window.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        toolBars << bar->objectName() + QLatin1Char('=') + bar->windowTitle();
    QCOMPARE(toolBars, QStringList({"sidebarToolBar=Sidebar", "navToolBar=Navigation", "generalToolBar=General",
                                    "editToolBar=Edit", "windowToolBar=Window", "wiresheetToolBar=WireSheet",
                                    "undoRedoToolBar=UndoRedo", "sedonaDataFolders=Sedona Data Folders",
                                    "zelGraphics=Zel Graphics", "zelGraphicsUtility=Zel Graphics Utility"}));
    QVERIFY(window.findChild<QToolButton*>(QStringLiteral("AlignmentToolBtn")));

    QStringList docks;
    for (QDockWidget* dock : window.findChildren<QDockWidget*>()) {
        docks << dock->objectName();
        // isHidden() is the meaningful check here. The window has not been shown, so isVisible()
        // would be false for each dock whatever its own state.
        QVERIFY2(dock->isHidden(), qPrintable(dock->objectName()));
    }
    QCOMPARE(docks, QStringList({"navDock", "libraryDock", "propertiesDock", "linkDock", "slotsDock", "notesDock"}));
    auto* props = window.findChild<QDockWidget*>(QStringLiteral("propertiesDock"));
    window.showDockWindows();
    // The dock passed in is not counted in the result, so 2 means that three docks share one tab
    // group.
    QCOMPARE(window.tabifiedDockWidgets(props).size(), 2);
    window.hideDockWindows();

    auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("centralStack"));
    // The null check comes first because the next line dereferences the stack. Index 0 is the page
    // a window without a device starts on, the one that holds the project panel's frame.
    QVERIFY(stack && stack->currentIndex() == 0);
    QVERIFY(stack->currentWidget()->findChild<QFrame*>(QStringLiteral("uiHolder")));
    auto* panel = window.findChild<AppProjectPanel*>(QStringLiteral("appProjectPanel"));
    QVERIFY(panel);
    QCOMPARE(panel->tabWidget()->tabText(0), QStringLiteral("Recent"));

    const QList<QMenu*> menus = window.menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList titles;
    for (QAction* a : window.menuBar()->actions())
        titles << a->text();
    QCOMPARE(titles, QStringList({"&File", "&Edit", "&Tools", "&Window", "&Help"}));
    QMenu* file = window.menuBar()->actions().at(0)->menu();
    QCOMPARE(menuTexts(file), QStringList({"&New Tab", "&Open App ...", "Open Recent App ...", "&Save", "&Save All", "|",
                                           "Print ...", "|", "&Close", "&Exit"}));
    QMenu* edit = window.menuBar()->actions().at(1)->menu();
    // The first six entries are compared by text and the total of 8 is checked next, so an entry
    // added to the Edit menu fails the test even though the last two are not named.
    QCOMPARE(menuTexts(edit).mid(0, 6), QStringList({"&Copy", "&Cut", "&Paste", "&Delete", "&Select All", "|"}));
    QCOMPARE(edit->actions().size(), 8);
    QMenu* tools = window.menuBar()->actions().at(2)->menu();
    // The language submenu must stay last in Tools. Its action is reached by position, so an entry
    // appended after it would make menu() return null here.
    QCOMPARE(tools->actions().last()->menu()->title(), QStringLiteral("UI Language"));
    QVERIFY(menuTexts(tools).contains(QStringLiteral("Hide Miniview")));
    QMenu* help = window.menuBar()->actions().at(4)->menu();
    QCOMPARE(menuTexts(help), QStringList({"Help Document", "About", "|", "Report Issue"}));
    QVERIFY(!help->actions().first()->isEnabled());

    // Go To Parent and Load All Data are in no menu.
    QStringList all;
    // Searches at any depth, so submenus and the menus of tool buttons are covered too, not just
    // the five of the menu bar.
    for (QMenu* m : window.findChildren<QMenu*>())
        all << menuTexts(m);
    QVERIFY(!all.contains(QStringLiteral("Go To Parent")));
    QVERIFY(!all.contains(QStringLiteral("Load All Data")));

    QCOMPARE(window.editActions(false).size(), 4);
    const QList<QAction*> gx = window.graphicsActions();
    QCOMPARE(gx.size(), 12);
    // The list holds a null pointer at index 6, counted among the 12. Code that walks
    // graphicsActions() has to test an entry before using it.
    QVERIFY(gx.at(6) == nullptr);
    QVERIFY(window.defaultUndoStack());
}

// Each row names the files to create under langs, the stored language, the expected entries and
// the one expected to be checked. A stored language counts only if it has an entry: "de" without
// zel_de.qm falls back to Auto Detect, while "EN" finds English whatever its case.
void TestMainWindow::languageSubmenu_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("checked");
    QTest::newRow("no files, unset") << QStringList() << QString() << QStringList({"Auto Detect", "English"})
                                     << "Auto Detect";
    QTest::newRow("EN in capitals") << QStringList() << "EN" << QStringList({"Auto Detect", "English"}) << "English";
    QTest::newRow("de without file") << QStringList() << "de" << QStringList({"Auto Detect", "English"})
                                     << "Auto Detect";
    // Three files give two extra entries, because qt_de.qm does not follow the zel_ pattern. The
    // German file appears as "Deutsch", whereas pt_BR appears under its plain code.
    QTest::newRow("de and pt_BR files")
        << QStringList({"zel_de.qm", "zel_pt_BR.qm", "qt_de.qm"}) << "de"
        << QStringList({"Auto Detect", "English", "Deutsch", "pt_BR"}) << "Deutsch";
}

void TestMainWindow::languageSubmenu()
{
    QFETCH(QStringList, files);
    QFETCH(QString, lang);
    QFETCH(QStringList, texts);
    QFETCH(QString, checked);
    Fixture fixture;
    // Opening a file for writing does not create its folder, so without this the open below would
    // fail.
    QDir(fixture.path()).mkpath(QStringLiteral("langs"));
    for (const QString& f : files) {
        QFile file(fixture.filePath(QStringLiteral("langs/") + f));
        // The files stay empty, so the entries expected in the menu have to come from the file
        // names and not from translations inside them.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // An empty language leaves the key absent, which is a different case from a key with an empty
    // value. The setting has to be written before the window is built, since the menu is examined
    // straight after construction.
    if (!lang.isEmpty())
        QSettings().setValue(QStringLiteral("lang"), lang);
    MainWindow window;
    QMenu* menu = window.findChild<QMenu*>(QStringLiteral("uiLanguageMenu"));
    QVERIFY(menu);
    QCOMPARE(menuTexts(menu), texts);
    // Collects each checked entry instead of stopping at the first, so two languages checked at
    // once also fail.
    QStringList checkedTexts;
    for (QAction* a : menu->actions()) {
        if (a->isChecked())
            checkedTexts << a->text();
    }
    QCOMPARE(checkedTexts, QStringList{checked});
}

void TestMainWindow::actionStateWithoutDevice()
{
    Fixture fixture;
    {
        // This window lives in its own scope and is gone before the simulator program is created.
        // The second window is built after that, so the two see different folders.
        MainWindow window;
        QStringList enabled;
        for (QAction* a : window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Actions without text are passed over: a separator, for instance, is an enabled
            // action but says nothing about a command.
            if (a->isEnabled() && !a->text().isEmpty())
                enabled << a->text();
        }
        QVERIFY(!enabled.contains(QStringLiteral("Program Simulator ...")));
        for (const char* off : {"&Copy", "&Paste", "&Save", "Deploy ...", "Back", "&New Tab", "Go To Parent"})
            QVERIFY2(!enabled.contains(QLatin1String(off)), off);
        for (const char* on : {"&Open App ...", "&Exit", "Options ...", "About", "Report Issue", "Load All Data"})
            QVERIFY2(enabled.contains(QLatin1String(on)), on);
        for (const char* name : {"wiresheetToolBar", "zelGraphics", "zelGraphicsUtility"})
            QVERIFY(!window.findChild<QToolBar*>(QLatin1String(name))->isEnabled());
    }
    // With the simulator program in place the action is enabled.
    QDir(fixture.path()).mkpath(QStringLiteral("Simvex"));
    QFile program(fixture.filePath(QStringLiteral("Simvex/Simvex")));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    // A file newly written through QFile carries no execute permission, so it is added to make
    // this a program that can be started.
    program.setPermissions(program.permissions() | QFile::ExeOwner);
    MainWindow window;
    // Without this flag the loop would pass silently if no action had the searched text.
    bool found = false;
    for (QAction* a : window.findChildren<QAction*>()) {
        if (a->text() == QLatin1String("Program Simulator ...")) {
            QVERIFY(a->isEnabled());
            found = true;
        }
    }
    QVERIFY(found);
}

namespace {

// A main window whose current device state is set by the test.
class StateWindow : public MainWindow
{
public:
    DeviceState state;

protected:
    DeviceState currentDeviceState() const override { return state; }
};

// The texts of the actions the enable table governs, by the letters of the
// table's conditions.
const QMap<QString, QStringList>& tableGroups()
{
    // Actions are listed by their text, tool bars by object name, and "combo" stands for the data
    // folder combo box, so that one list of strings can describe everything governed. The keys are
    // the words used in the "enabled" column, and texts must match the window's exactly,
    // ampersands included.
    static const QMap<QString, QStringList> groups{
        {"D", {"&New Tab", "&Save", "&Save All", "&Close", "&Select All", "&Kit Management ...", "&Make Link ...",
               "&Arrange Objects Horizontally", "&Arrange Objects Vertically", "Hide Miniview", "Take ScreenShot",
               "Take ScreenShot of Selection", "Zoom in", "Zoom original", "Zoom out", "Print ...", "Go To Parent",
               "combo"}},
        {"C", {"&Copy", "&Cut", "Align &Top", "Align &Middle", "Align &Bottom", "Align &Left", "Align &Center",
               "Align &Right", "Create User_Lib ..."}},
        {"P", {"&Paste"}},
        {"X", {"&Delete"}},
        {"W", {"Search Object", "wiresheetToolBar"}},
        {"GV", {"zelGraphics", "Preview ...", "Import Graphic UserLib ...", "Dashboard Widget Management ..."}},
        {"GVC", {"Create Graphic User_Lib ...", "Make Group", "Ungroup", "Lock", "Unlock", "Rename"}},
        {"G", {"Deploy ...", "Full Deploy ...", "Download ...", "Backup Management ...", "Diagnose Device ...",
               "zelGraphicsUtility"}},
        {"back", {"Back"}},
        {"forward", {"Forward"}},
    };
    return groups;
}

} // namespace

// Which actions and tool bars the device state enables; "enabled" names the
// groups of the table that must be on, every other governed entry is off.
void TestMainWindow::actionTable_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("enabled");
    QTest::newRow("no device") << "" << "";
    QTest::newRow("wire sheet, nothing selected") << "device wire" << "D W";
    // Shows the conditions acting independently: copy turns on C, delete X, the wire sheet W and
    // the platform G. GV stays off because no graphics page is current, although the platform
    // supports graphics.
    QTest::newRow("wire sheet with a selection on a graphics platform")
        << "device copy delete wire graphicsPlatform back" << "D C X W G back";
    QTest::newRow("wire sheet, clipboard full") << "device paste wire" << "D P W";
    // GV needs both the graphics platform and the graphics page, and GVC needs a selection to copy
    // on top of that. The next two rows take one of the two away: with the page alone just D and C
    // remain, with the platform alone G stays but GV does not.
    QTest::newRow("graphics page with a selection")
        << "device copy paste graphicsPlatform graphicView forward" << "D C P GV GVC G forward";
    QTest::newRow("graphics page, platform without graphics") << "device copy graphicView" << "D C";
    QTest::newRow("plug-in view") << "device graphicsPlatform back forward" << "D G back forward";
    // Back and Forward need a device even when a history says otherwise.
    QTest::newRow("history without device") << "back forward" << "";
}

void TestMainWindow::actionTable()
{
    QFETCH(QString, flags);
    QFETCH(QString, enabled);
    Fixture fixture;
    StateWindow window;
    // Skipping empty parts turns the empty string of the first row into no flags at all. The
    // lookups below compare whole words, so "graphicView" and "graphicsPlatform" cannot be taken
    // for each other.
    const QStringList f = flags.split(' ', Qt::SkipEmptyParts);
    MainWindow::DeviceState& s = window.state;
    s.device = f.contains("device");
    s.canCopy = f.contains("copy");
    s.canPaste = f.contains("paste");
    s.canDelete = f.contains("delete");
    s.wireSheetView = f.contains("wire");
    s.graphicsPlatform = f.contains("graphicsPlatform");
    s.graphicView = f.contains("graphicView");
    s.canGoBack = f.contains("back");
    s.canGoForward = f.contains("forward");
    window.updateActions();

    // The union of the groups filters the window's actions, so commands outside the table, such as
    // About, do not disturb the comparison.
    QStringList governed;
    for (const QStringList& group : tableGroups())
        governed << group;
    QStringList on;
    for (QAction* a : window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (a->isEnabled() && governed.contains(a->text()))
            on << a->text();
    }
    for (const char* bar : {"wiresheetToolBar", "zelGraphics", "zelGraphicsUtility"}) {
        if (window.findChild<QToolBar*>(QLatin1String(bar))->isEnabled())
            on << QLatin1String(bar);
    }
    // isEnabledTo() looks at the combo box and its parents below the window, leaving the window's
    // own state out. A combo box inside a disabled tool bar therefore counts as off.
    if (window.dataFolderCombo()->isEnabledTo(&window))
        on << QStringLiteral("combo");
    QStringList expected;
    // Expands the group names into texts: "D P W" becomes the entries of D, then "&Paste", then
    // the two of W. A name missing from the table adds nothing, so the comparison would fail if
    // such a group were enabled.
    for (const QString& g : enabled.split(' ', Qt::SkipEmptyParts))
        expected << tableGroups().value(g);
    // The window gives its actions in child order and the table in group order, so both sides are
    // sorted. Duplicates are kept, which means that two enabled actions with the same governed
    // text fail the test.
    on.sort();
    expected.sort();
    QCOMPARE(on, expected);

    // No key belongs to two commands: when both are enabled, the toolkit
    // runs neither.
    QHash<QKeySequence, QString> owners;
    // Looks at actions at any depth and regardless of whether this row enables them. value() gives
    // an empty text for a key not seen yet, so a non-empty one names the command that already has
    // the shortcut.
    for (QAction* a : window.findChildren<QAction*>()) {
        if (a->shortcut().isEmpty())
            continue;
        const QString other = owners.value(a->shortcut());
        QVERIFY2(other.isEmpty(), qPrintable(a->shortcut().toString() + ": " + other + " and " + a->text()));
        owners.insert(a->shortcut(), a->text());
    }

    // Left alone: enabled whatever the device.
    QStringList always;
    for (QAction* a : window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (a->isEnabled())
            always << a->text();
    }
    for (const char* text : {"&Open App ...", "&Exit", "Options ...", "Convert Sab/Sax...", "&Develop Kit ...",
                             "About", "Report Issue", "Load All Data", "WireSheet View", "Custom View"})
        QVERIFY2(always.contains(QLatin1String(text)), text);
}

// Every command slot with no device open does nothing (and raises nothing).
void TestMainWindow::commandsWithoutDevice()
{
    Fixture fixture;
    MainWindow window;
    // Written as full signatures because the lookup below goes by signature, not by bare name.
    // Calling through the meta-object also reaches slots that are not public.
    const QStringList commandSlots{"newDefaultCentralTab()", "doClose()", "saveSedonaApp()", "onPrint()", "doCopy()",
                            "doCut()", "doPaste()", "doDelete()", "doSelectAll()", "doCreateComposite()",
                            "doMakeLink()", "doArrangeObjectsV()", "doArrangeObjectsH()", "doAlignment()",
                            "doCreateGraphicUserLib()", "onGroupSelectedGraphicWidgets()",
                            "onUngroupSelectedGraphicWidgets()", "onLockSelectedGraphicWidgets()",
                            "onUnlockSelectedGraphicWidgets()", "onRenameGraphicWidget()", "onGraphicsPreview()",
                            "onGraphicsDownload()", "onManageGraphicsBackup()", "onManageDashboardWidget()",
                            "onImportGxUserLib()", "manageSedonaKit()", "onLoadAllData()", "goBack()", "goForward()",
                            "gotoParent()", "zoomIn()", "zoomOriginal()", "zoomOut()", "takeScreenShot()",
                            "takeSelectionScreenShot()", "saveAll()", "loadComposites()", "loadGraphicUserLibs()"};
    for (const QString& slot : commandSlots) {
        // The index is -1 when no slot has this signature. A renamed slot or a changed parameter
        // list is therefore reported by name instead of being skipped.
        const int index = window.metaObject()->indexOfSlot(qPrintable(slot));
        QVERIFY2(index >= 0, qPrintable(slot));
        // A direct connection runs the slot here before invoke() returns, and the result is false
        // if the call could not be made. Whatever the slot does has happened by the time the
        // checks after the loop run.
        QVERIFY(window.metaObject()->method(index).invoke(&window, Qt::DirectConnection));
    }
    window.onFocusComponent(3);
    window.onActivateComponent(3);
    window.onFindNext("x", FindByName, false, true);
    // Catches a dialog that was opened without blocking. One run by exec() would not get this far,
    // as it would hold the loop above until somebody closed it.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(window.deviceMediators().isEmpty());
}

void TestMainWindow::alignmentMiniViewAndStatus()
{
    Fixture fixture;
    StateWindow window;
    window.state.device = true;
    auto* button = window.findChild<QToolButton*>(QStringLiteral("AlignmentToolBtn"));
    QCOMPARE(button->defaultAction()->text(), QStringLiteral("Align &Left"));
    // Without a current device (or called directly) the button keeps its
    // default action.
    for (QAction* a : button->menu()->actions()) {
        if (a->text() == QLatin1String("Align &Bottom")) {
            // 0x40 is the value of Qt::AlignBottom: each alignment action carries its flag as
            // data, which lets a single slot serve the whole menu.
            QCOMPARE(a->data().toInt(), 0x40);
            // Setting the state did not call updateActions(), so the action is enabled by hand.
            // Being disabled then cannot be the reason why the button keeps its default action.
            a->setEnabled(true);
            a->trigger();
        }
    }
    QCOMPARE(button->defaultAction()->text(), QStringLiteral("Align &Left"));

    // The mini view switches its text with its check state, only from the action.
    QAction* mini = nullptr;
    for (QAction* a : window.findChildren<QAction*>()) {
        if (a->text() == QLatin1String("Hide Miniview"))
            mini = a;
    }
    // The loop may have found nothing, and the pointer is dereferenced from here on.
    QVERIFY(mini);
    QSignalSpy toggled(&window, &MainWindow::showHideThumbViewRequested);
    QMetaObject::invokeMethod(&window, "doShowHideThumbView");
    QCOMPARE(toggled.size(), 0);
    mini->setEnabled(true);
    mini->trigger();
    QCOMPARE(mini->text(), QStringLiteral("Show Miniview"));
    QCOMPARE(toggled.size(), 1);
    // The signal carries the new visibility, while the text names what the next click will do.
    // After the first click they are false and "Show Miniview", after the second true and "Hide
    // Miniview".
    QCOMPARE(toggled.first().first().toBool(), false);
    mini->trigger();
    QCOMPARE(mini->text(), QStringLiteral("Hide Miniview"));
    QCOMPARE(toggled.last().first().toBool(), true);

    auto* status = window.statusBar();
    // A timeout of 0 keeps the message until another one replaces it, and an empty message clears
    // the bar. The 50 ms message below has to vanish by itself, so that check keeps the event loop
    // running while it waits.
    window.showStatusMsg("kept", 0);
    QCOMPARE(status->currentMessage(), QStringLiteral("kept"));
    window.showStatusMsg(QString());
    QCOMPARE(status->currentMessage(), QString());
    window.showStatusMsg("brief", 50);
    QTRY_COMPARE(status->currentMessage(), QString());
}

void TestMainWindow::geometryKeptThroughExit()
{
    Fixture fixture;
    {
        // The inner scope ends this window before the second one is built, so the size can reach
        // the second window through the settings alone.
        MainWindow window;
        window.show();
        window.resize(700, 500);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Exit closes the window, so its geometry is kept.
        for (QAction* a : window.findChildren<QAction*>()) {
            if (a->text() == QLatin1String("&Exit"))
                a->trigger();
        }
        // Proves that the action really closed the window, which also covers the case where the
        // loop found no Exit action.
        QVERIFY(!window.isVisible());
    }
    QVERIFY(QSettings().contains(QStringLiteral("MainWindow/geometry")));
    MainWindow again;
    // The window is not shown before its size is compared, so the stored geometry has to be
    // restored during construction.
    QCOMPARE(again.size(), QSize(700, 500));
}

void TestMainWindow::firstWindowFitsTheScreenAndItsToolBars_data()
{
    QTest::addColumn<QSize>("available");
    // The heights are the screen's less 40 pixels for the panel: 768 - 40 = 728 and 1080 - 40 =
    // 1040. The last row has no panel and is narrower than the width from which the tool bars are
    // checked.
    QTest::newRow("1366x768 with a panel") << QSize(1366, 728);
    QTest::newRow("1920x1080 with a panel") << QSize(1920, 1040);
    QTest::newRow("1024x768") << QSize(1024, 768);
}

// At first start the window takes most of the screen's free area, never more,
// and at the size it takes on a small screen no tool bar folds its buttons
// into the extension menu.
void TestMainWindow::firstWindowFitsTheScreenAndItsToolBars()
{
    QFETCH(QSize, available);
    const QSize size = firstWindowSize(available);
    QVERIFY(size.width() <= available.width() && size.height() <= available.height());
    // Integer arithmetic rounds the lower limit down: for 1366 by 728 the window must be at least
    // 1092 wide and 582 high.
    QVERIFY(size.width() >= available.width() * 8 / 10 && size.height() >= available.height() * 8 / 10);
    // Below a width of 1366 the tool bars are not required to fit, so such a row ends after the
    // size checks without building a window.
    if (available.width() < 1366)
        return;

    Fixture fixture;
    MainWindow window;
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window system may apply the size some time after the window is shown, and the layout of
    // the tool bars depends on the final width, so the test waits for it.
    QTRY_COMPARE(window.size(), size);
    const QList<QToolBar*> bars = window.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
    // Guards the loop below, which would find nothing folded if the search had returned no tool
    // bars.
    QVERIFY(bars.size() >= 10);
    QStringList folded;
    for (QToolBar* bar : bars) {
        QVERIFY2(bar->isVisible(), qPrintable(bar->objectName()));
        // This is the object name QToolBar gives its own extension button, which becomes visible
        // when the buttons do not fit in the bar.
        auto* extension = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        if (extension && extension->isVisible())
            folded << bar->objectName();
    }
    QVERIFY2(folded.isEmpty(), qPrintable(folded.join(QLatin1Char(' '))));
}

void TestMainWindow::autoSaveTimer()
{
    Fixture fixture;
    MainWindow window;
    QTimer* timer = window.autoSaveTimer();
    QVERIFY(timer && timer->isActive());
    // The default is 15 minutes, 900000 milliseconds.
    QCOMPARE(timer->interval(), 15 * 60000);
    QSignalSpy spy(&window, &MainWindowBase::autoSaveRequested);
    // Changing the interval of a running QTimer restarts it with the new value, so the signal
    // arrives after about a millisecond instead of a quarter of an hour.
    timer->setInterval(1);
    QTRY_VERIFY(spy.size() >= 1);
    window.onConfigPageSaved(nullptr); // back to 15 minutes
    QCOMPARE(timer->interval(), 15 * 60000);

    // The same interval keeps the running timer's phase.
    const int id = timer->timerId();
    window.onConfigPageSaved(nullptr);
    QCOMPARE(timer->timerId(), id);

    QSettings().setValue(QStringLiteral("General/AutoSave/IntervalInMin"), 5);
    // Writing the setting does not touch the timer; this slot reads it again and applies it. It
    // accepts a null page. Here 5 minutes become 300000 milliseconds.
    window.onConfigPageSaved(nullptr);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 5 * 60000);

    // A hand-edited interval below one minute is held at one minute.
    QSettings().setValue(QStringLiteral("General/AutoSave/IntervalInMin"), 0);
    window.onConfigPageSaved(nullptr);
    QCOMPARE(timer->interval(), 60000);

    QSettings().setValue(QStringLiteral("General/AutoSave/Enabled"), false);
    window.onConfigPageSaved(nullptr);
    // Switching auto-save off stops the timer but keeps the object, so a pointer obtained earlier,
    // like the one in this test, stays valid.
    QCOMPARE(window.autoSaveTimer(), timer);
    QVERIFY(!timer->isActive());
}

void TestMainWindow::simulatorStartsAndStopsItsOwnProcess()
{
    Fixture fixture;
    QDir(fixture.path()).mkpath(QStringLiteral("Simvex"));
    const QString program = fixture.filePath(QStringLiteral("Simvex/Simvex"));
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The script records its arguments, then its working directory, in a file relative to that
    // directory. exec replaces the shell with sleep under the same process id, so stopping that id
    // ends everything and leaves no child behind.
    file.write("#!/bin/sh\necho \"$@\" > args.txt\npwd >> args.txt\nexec sleep 30\n");
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner);

    // Another process running the same program, not started by the window,
    // must survive the window's stop.
    QProcess other;
    // Started from the fixture's root, this copy writes its own args.txt there and cannot
    // overwrite the one in Simvex that is read below.
    other.setWorkingDirectory(fixture.path());
    other.start(program, {QStringLiteral("other")});
    QVERIFY(other.waitForStarted());

    // An odd spelling on purpose: the simulator has to receive "zh-CN", with the case corrected
    // and the underscore turned into a hyphen.
    QSettings().setValue(QStringLiteral("lang"), QStringLiteral("ZH_cn"));
    qint64 pid = 0;
    {
        MainWindow window;
        window.startSimulator();
        pid = window.simulatorPid();
        QVERIFY(pid > 0);
        QFile args(fixture.filePath(QStringLiteral("Simvex/args.txt")));
        // Both lines written: the script writes them one after the other.
        QTRY_VERIFY([&args] {
            if (!args.open(QIODevice::ReadOnly))
                return false;
            const bool whole = args.readAll().count('\n') >= 2;
            // Closed on each try, because opening a QFile that is already open fails. That would
            // break both the next try and the open after the wait.
            args.close();
            return whole;
        }());
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.at(0), QStringLiteral("zh-CN"));
        // Both paths are made canonical because a temporary folder can be reached through a
        // symbolic link, in which case the shell may report a different spelling of the same
        // place.
        QCOMPARE(QFileInfo(lines.at(1)).canonicalFilePath(), QFileInfo(fixture.filePath(QStringLiteral("Simvex"))).canonicalFilePath());
        // Signal 0 delivers nothing in POSIX and merely tells whether the process exists. The same
        // probe after the scope shows that the process is gone.
        QVERIFY(signalProcess(pid_t(pid), 0));
    } // the destructor stops the simulator
    // Retried, since the process may need a moment to disappear after it was told to stop. The
    // other process must still be running afterwards, so the stop has to go by process and not by
    // program name.
    QTRY_VERIFY(!signalProcess(pid_t(pid), 0));
    QCOMPARE(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
}

// The folder's files with their bytes.
static QMap<QString, QByteArray> folderFiles(const QString& path)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included so that a leftover dot file also counts as a change. Subfolders
    // are not looked into.
    for (const QFileInfo& info : QDir(path).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(info.absoluteFilePath());
        // An unreadable file is recorded as "?" and so does not look the same as an empty one.
        files.insert(info.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?"));
    }
    return files;
}

void TestMainWindow::simulatorSaysWhyItDidNotStart_data()
{
    QTest::addColumn<bool>("holdPort");
    QTest::addColumn<QByteArray>("appSax"); // empty: the shipped one
    QTest::addColumn<QStringList>("boxSays"); // empty: it starts, no box
    // The port is not known until the test picks one, so "%1" stays in the expected text and is
    // filled in when it is compared.
    QTest::newRow("port held by a UDP socket") << true << QByteArray()
        << QStringList{QStringLiteral("The program simulator did not start: can not listen on 127.0.0.1:%1"),
                       QStringLiteral("in use")};
    // The XML breaks off in the middle of an attribute and cannot be parsed. The port is left free
    // in this row, so the application file is the one reason for the failure.
    QTest::newRow("application unreadable") << false << QByteArray("<sedonaApp><app><comp name=")
        << QStringList{QStringLiteral("The program simulator did not start: "), QStringLiteral("app.sax")};
    QTest::newRow("port free") << false << QByteArray() << QStringList();
}

void TestMainWindow::simulatorSaysWhyItDidNotStart()
{
    QFETCH(bool, holdPort);
    QFETCH(QByteArray, appSax);
    QFETCH(QStringList, boxSays);
    Fixture fixture;
    // The real simulator in the fixture's application folder (a copy: it
    // finds its files beside its own binary), with the shipped data folder.
    const QDir shipped(QStringLiteral(ZEL_APP_DIR));
    const QDir app(fixture.path());
    QVERIFY(app.mkpath(QStringLiteral("Simvex")));
    QVERIFY(QFile::copy(shipped.filePath(QStringLiteral("Simvex/Simvex")), app.filePath(QStringLiteral("Simvex/Simvex"))));
    // Linked instead of copied, as the folder is just needed under this name beside Simvex.
    QVERIFY(QFile::link(shipped.filePath(QStringLiteral("sedona")), app.filePath(QStringLiteral("sedona"))));
    if (appSax.isEmpty()) {
        QVERIFY(QFile::copy(shipped.filePath(QStringLiteral("Simvex/app.sax")), app.filePath(QStringLiteral("Simvex/app.sax"))));
    } else {
        QFile sax(app.filePath(QStringLiteral("Simvex/app.sax")));
        QVERIFY(sax.open(QIODevice::WriteOnly));
        // The file is closed, and its bytes written out, when this block ends. That has to happen
        // before the folder is recorded below and before the simulator reads it.
        sax.write(appSax);
    }
    const auto before = folderFiles(app.filePath(QStringLiteral("Simvex")));

    // A port of loopback, held (as another controller on the machine holds
    // 1876) or let go for the simulator.
    QUdpSocket holder;
    // Port 0 lets the system choose a free port, so tests running side by side do not collide.
    // DontShareAddress keeps a second socket from binding the same port while this one holds it.
    QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    // Read while the socket is bound, because closing it resets the local port to 0.
    const quint16 port = holder.localPort();
    if (!holdPort)
        holder.close();
    // A child process inherits the environment, so the variable has to be set before the simulator
    // is started.
    qputenv("SIMVEX_PORT", QByteArray::number(port));
    // A failed check returns from the function at once. The guard removes the variable on that
    // path too, so later tests do not inherit it.
    const auto unsetPort = qScopeGuard([] { qunsetenv("SIMVEX_PORT"); });

    // In place before the start, so that a message box is answered as soon as it appears instead
    // of holding up the test.
    MessageBoxAnswerer boxes(QMessageBox::Ok);
    MainWindow window;
    window.startSimulator();
    if (boxSays.isEmpty()) {
        // It serves: the port is its own and it wrote its controller files.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(app.filePath(QStringLiteral("Simvex/kits.scode"))), 30000);
        QUdpSocket other;
        // A bind that fails shows that the port is taken, and the holder let go of it before the
        // start. The long limits allow for a real program that has to load its files first.
        QTRY_VERIFY_WITH_TIMEOUT(!other.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress), 30000);
        QVERIFY(window.simulatorPid() > 0);
        QVERIFY(boxes.texts().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts().size(), 1, 30000);
    const QString text = boxes.texts().constFirst();
    for (const QString& part : boxSays)
        QVERIFY2(text.contains(part.contains(QLatin1String("%1")) ? part.arg(port) : part), qPrintable(text));
    // A process id of 0 means that no simulator is running, so a failed start must not leave the
    // old id behind.
    QCOMPARE(window.simulatorPid(), qint64(0));
    // A start that failed changed nothing in the simulator's folder.
    QCOMPARE(folderFiles(app.filePath(QStringLiteral("Simvex"))), before);
}

// Works on the built application folder itself, without a Fixture or a window, and so fails when
// the build leaves out a file the program needs at run time.
void TestMainWindow::buildShipsSimulatorAndDataFolder()
{
    const QDir app(QStringLiteral(ZEL_APP_DIR));
    QVERIFY(QFileInfo(app.filePath(QStringLiteral("Simvex/Simvex"))).isExecutable());
    QVERIFY(QFileInfo(app.filePath(QStringLiteral("Simvex/app.sax"))).isFile());
    QVERIFY(QFileInfo(app.filePath(QStringLiteral("sedona/manifests"))).isDir());
    QVERIFY(QFileInfo(app.filePath(QStringLiteral("langs/zel_de.qm"))).isFile());
    // A new installation lists the application's own data folder first.
    QSettings seed(app.filePath(QStringLiteral("data/default_config/Common/Zel Tools.ini")), QSettings::IniFormat);
    // QSettings numbers array entries from 1 in the file, so this is the first folder of the list.
    // The placeholder is stored as written, which keeps the entry valid wherever the application
    // is installed.
    QCOMPARE(seed.value(QStringLiteral("SedonaDataFolders/dataFolders/1/path")).toString(), QStringLiteral("$APP_PATH$/sedona"));
    QVERIFY(QFileInfo(app.filePath(QStringLiteral("images/main.png"))).isFile());
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral("zel_de"), app.filePath(QStringLiteral("langs"))));
    // Looks up a real text under its context, so a translation file that loads but lacks the
    // window's texts is caught as well.
    QCOMPARE(translator.translate("MainWindow", "&File"), QStringLiteral("&Datei"));
}

void TestMainWindow::languageChoiceAndAbout()
{
    Fixture fixture;
    QDir(fixture.path()).mkpath(QStringLiteral("grweb/public/app"));
    QFile utils(fixture.filePath(QStringLiteral("grweb/public/app/utils.php")));
    QVERIFY(utils.open(QIODevice::WriteOnly));
    // The About box takes the web application's version from this file, which is why "2.3.1" is
    // expected there. The name and the value are in different quotation marks, and both kinds have
    // to be accepted.
    utils.write("<?php\ndefine(\"WEB_APP_VERSION\", '2.3.1');\n");
    utils.close();
    MainWindow window;

    QMenu* menu = window.findChild<QMenu*>(QStringLiteral("uiLanguageMenu"));
    QString text;
    // Arranged before the click, because the box blocks trigger() until it is answered. The text
    // it showed is copied into the variable for the comparison below.
    answerMessageBox(QMessageBox::Ok, &text);
    menu->actions().at(1)->trigger(); // English
    // The choice is stored right away, though the message says that it takes effect after a
    // restart.
    QCOMPARE(QSettings().value(QStringLiteral("lang")).toString(), QStringLiteral("en"));
    QCOMPARE(text, QStringLiteral("Restart Zel Tools to apply new UI language."));
    answerMessageBox(QMessageBox::Ok);
    menu->actions().at(0)->trigger(); // Auto Detect stores the locale's name
    QCOMPARE(QSettings().value(QStringLiteral("lang")).toString(), QLocale::system().name());

    answerMessageBox(QMessageBox::Ok, &text);
    window.showAbout();
    QVERIFY(text.contains(QStringLiteral("3.2.71 | Web App 2.3.1")));
    QVERIFY(text.contains(QLatin1String(BuildInfo::BuildTimestamp)));
}

void TestMainWindow::recentAppMenu()
{
    Fixture fixture;
    QSettings settings;
    settings.setValue(QStringLiteral("Projects/Project/name"), QStringLiteral("Plant"));
    // A project whose group is "recent" in lower case is an ordinary one: it appears under its
    // name "Other", beside the fixed first entry "Recent".
    settings.setValue(QStringLiteral("Projects/recent/name"), QStringLiteral("Other"));
    // No size is given, so QSettings works it out from the indexes written and stores it in
    // endArray(), which therefore must not be left out.
    settings.beginWriteArray(QStringLiteral("Projects/Project/hosts"));
    settings.setArrayIndex(0);
    settings.setValue(QStringLiteral("desc"), QStringLiteral("Boiler"));
    settings.setValue(QStringLiteral("protocol"), QStringLiteral("Sox"));
    settings.setValue(QStringLiteral("host"), QStringLiteral("192.0.2.10"));
    settings.setValue(QStringLiteral("port"), QStringLiteral("1876"));
    settings.endArray();
    settings.sync();

    // Overrides openDevice() to note the group and the description it is called with, so the test
    // sees which entry was chosen without connecting to a device.
    struct Window : MainWindow
    {
        QStringList opened;
        void openDevice(const QString& group, const QString& desc) override { opened << group + "|" + desc; }
    } window;
    // The projects are listed when the menu opens.
    QVERIFY(window.recentAppMenu()->actions().isEmpty());
    // Emitting the signal stands in for opening the menu, which on a real screen would wait for
    // the user.
    emit window.recentAppMenu()->aboutToShow();
    QStringList titles;
    for (QAction* a : window.recentAppMenu()->actions())
        titles << a->text();
    QCOMPARE(titles.first(), QStringLiteral("Recent"));
    QVERIFY(titles.contains(QStringLiteral("Plant")));
    QVERIFY(titles.contains(QStringLiteral("Other")));
    QMenu* plant = nullptr;
    for (QAction* a : window.recentAppMenu()->actions()) {
        if (a->text() == QLatin1String("Plant"))
            plant = a->menu();
    }
    QVERIFY(plant);
    // The entries are read when the menu opens.
    QVERIFY(plant->actions().isEmpty());
    // Sent twice to show that opening the menu again rebuilds the entries instead of appending:
    // the size must still be 1.
    emit plant->aboutToShow();
    emit plant->aboutToShow();
    QCOMPARE(plant->actions().size(), 1);
    QCOMPARE(plant->actions().first()->text(), QStringLiteral("Boiler (Sox://192.0.2.10:1876)"));
    plant->actions().first()->trigger();
    // The entry passes on the settings group and the description, which together identify the
    // stored host, and not the longer text shown in the menu.
    QCOMPARE(window.opened, QStringList{QStringLiteral("Projects/Project|Boiler")});
}

void TestMainWindow::projectManagementDialog()
{
    Fixture fixture;
    struct Window : MainWindow
    {
        QStringList opened;
        void openDevice(const QString& group, const QString& desc) override { opened << group + "|" + desc; }
    } window;
    auto* start = window.findChild<AppProjectPanel*>(QStringLiteral("appProjectPanel"));
    // Announces the menu's opening on each call, so the returned titles reflect the projects
    // stored at that moment.
    const auto menuTitles = [&window] {
        emit window.recentAppMenu()->aboutToShow();
        QStringList titles;
        for (QAction* a : window.recentAppMenu()->actions())
            titles << a->text();
        return titles;
    };
    QCOMPARE(menuTitles(), QStringList({"Recent"}));
    bool ran = false;
    // Registered before the dialog is opened, since openProjectManagement() does not return until
    // the dialog closes. The handler then works from inside the dialog's own event loop.
    onNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<ProjectManagementDialog*>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Project Management"));
        QVERIFY(!(dialog->windowFlags() & Qt::WindowMaximizeButtonHint));
        auto* panel = qobject_cast<AppProjectPanel*>(dialog->panel());
        // The same arrangement one level down: creating a project asks for its name in a second
        // dialog, which would block the call below if nobody answered it.
        onNextModal([](QWidget* nameDialog) {
            auto* input = qobject_cast<QInputDialog*>(nameDialog);
            QVERIFY(input);
            input->setTextValue(QStringLiteral("Plant"));
            input->accept();
        });
        QMetaObject::invokeMethod(panel, "onNewProject");
        // Open closes the dialog.
        QMetaObject::invokeMethod(panel, "onOpenDevice");
        // A failed check inside the handler returns from the handler alone. The flag stays false
        // then, as it does when no dialog appears, and the check after the call reports it.
        ran = true;
    });
    window.openProjectManagement();
    QVERIFY(ran);
    // The start page's panel had the Recent tab alone. It must pick up a project created in the
    // dialog's panel, which is a separate object.
    QCOMPARE(start->tabWidget()->count(), 2);
    QCOMPARE(start->tabWidget()->tabText(1), QStringLiteral("Plant"));
    // The menu opened before the change lists the new project when it opens again.
    QCOMPARE(menuTitles(), QStringList({"Recent", "Plant"}));
    // The new project already contains an entry named "Sedona App", and that is the one Open
    // passed on.
    QCOMPARE(window.opened, QStringList{QStringLiteral("Projects/Project|Sedona App")});
}

// The start page's form shows the preselected entry's own data folder, and
// Open leaves an entry the user did not edit as it is.
void TestMainWindow::startPageShowsTheEntrysDataFolder()
{
    Fixture fixture;
    // The data folders are created on disk as well as listed in the settings.
    QVERIFY(QDir().mkpath(fixture.filePath(QStringLiteral("sedona"))));
    QVERIFY(QDir().mkpath(fixture.filePath(QStringLiteral("SedonaDataFolders/Second"))));
    QSettings settings;
    settings.beginGroup(QStringLiteral("SedonaDataFolders"));
    settings.beginWriteArray(QStringLiteral("dataFolders"));
    settings.setArrayIndex(0);
    settings.setValue(QStringLiteral("desc"), QStringLiteral("Sedona"));
    settings.setValue(QStringLiteral("path"), QStringLiteral("$APP_PATH$/sedona"));
    settings.setArrayIndex(1);
    settings.setValue(QStringLiteral("desc"), QStringLiteral("Second"));
    settings.setValue(QStringLiteral("path"), QStringLiteral("$APP_PATH$/SedonaDataFolders/Second"));
    settings.endArray();
    settings.endGroup();
    settings.beginGroup(QStringLiteral("Projects/Recent"));
    settings.beginWriteArray(QStringLiteral("hosts"));
    // The last entry's folder exists but is not in the list.
    QVERIFY(QDir().mkpath(fixture.filePath(QStringLiteral("Other"))));
    // The entry that will be preselected uses the second folder of the list. A form that simply
    // showed the first folder would give "Sedona" and fail.
    const QStringList descs{QStringLiteral("Second App"), QStringLiteral("First App"), QStringLiteral("Other App")};
    const QStringList dirs{QStringLiteral("$APP_PATH$/SedonaDataFolders/Second"), QStringLiteral("$APP_PATH$/sedona"),
                           QStringLiteral("$APP_PATH$/Other")};
    for (int i = 0; i < descs.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("protocol"), QStringLiteral("Sox"));
        settings.setValue(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("port"), QStringLiteral("1876"));
        settings.setValue(QStringLiteral("user"), QStringLiteral("admin"));
        settings.setValue(QStringLiteral("desc"), descs.at(i));
        settings.setValue(QStringLiteral("dataDir"), dirs.at(i));
    }
    settings.endArray();
    settings.endGroup();
    settings.sync();
    struct Window : MainWindow
    {
        QStringList opened;
        void openDevice(const QString& group, const QString& desc) override { opened << group + "|" + desc; }
    } window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* start = window.findChild<AppProjectPanel*>(QStringLiteral("appProjectPanel"));
    QWidget* page = start->tabWidget()->currentWidget();
    auto* folder = page->findChild<QComboBox*>(QStringLiteral("dataFolderCombo"));
    const QString second = fixture.filePath(QStringLiteral("SedonaDataFolders/Second"));
    QCOMPARE(folder->currentData().toString(), second);
    QCOMPARE(folder->currentText(), QStringLiteral("Second"));
    // Taken after the window is shown and before Open is clicked, so the later comparison covers
    // what the click writes and not what opening the window may have written.
    const QString before = fixture.iniText();

    page->findChild<QPushButton*>(QStringLiteral("openBtn"))->click();
    QCOMPARE(window.opened, QStringList{QStringLiteral("Projects/Recent|Second App")});
    // Reading the entry gives the expanded path, while the unchanged settings text shows that the
    // file still holds the $APP_PATH$ form.
    QCOMPARE(readHostInfo(QStringLiteral("Projects/Recent"), QStringLiteral("Second App")).dataDir, second);
    QCOMPARE(fixture.iniText(), before);

    // Chosen another way (the second row, then back), each row shows its own.
    auto* view = page->findChild<QAbstractItemView*>(QStringLiteral("projectTreeView"));
    // The rows follow the order of the stored entries, so row 1 is "First App" and row 2 "Other
    // App".
    view->setCurrentIndex(view->model()->index(1, 0));
    QCOMPARE(folder->currentData().toString(), fixture.filePath(QStringLiteral("sedona")));
    view->setCurrentIndex(view->model()->index(0, 0));
    QCOMPARE(folder->currentData().toString(), second);
    const QString other = fixture.filePath(QStringLiteral("Other"));
    view->setCurrentIndex(view->model()->index(2, 0));
    QCOMPARE(folder->currentData().toString(), other);
    page->findChild<QPushButton*>(QStringLiteral("openBtn"))->click();
    QCOMPARE(window.opened.last(), QStringLiteral("Projects/Recent|Other App"));
    QCOMPARE(readHostInfo(QStringLiteral("Projects/Recent"), QStringLiteral("Other App")).dataDir, other);
    // The key "path" belongs to the list of data folders, while an entry keeps its folder under
    // "dataDir". Opening an entry whose folder is not listed must not add that folder to the list.
    QVERIFY(!fixture.iniText().contains(QStringLiteral("path=$APP_PATH$/Other")));
}

void TestMainWindow::viewHistory()
{
    MainViewHistory history;
    // At either end of the history back() and forward() give null, so a caller has to test the
    // result before using it.
    QVERIFY(!history.back() && !history.forward());
    QVERIFY(!history.canGoBack() && !history.canGoForward());
    history.add(QStringLiteral("WireSheet"), 1);
    history.add(QStringLiteral("WireSheet"), 2);
    history.add(QStringLiteral("Graphics"), QStringLiteral("/p/main.gr"));
    QVERIFY(!history.canGoForward());
    // Three adds leave the position at index 2. The first back() moves to index 1 and gives 2, the
    // second moves to index 0 and gives 1, and the third gives null and stays at 0.
    QCOMPARE(history.back()->value.toInt(), 2);
    QCOMPARE(history.back()->value.toInt(), 1);
    QVERIFY(history.back() == nullptr);
    QCOMPARE(history.index(), 0);
    QCOMPARE(history.forward()->value.toInt(), 2);
    history.back();
    // Added while at index 0, the new entry replaces what lay ahead: 2 and the graphics page are
    // dropped, leaving 1 and the new entry, a count of 2 with nothing to go forward to.
    history.add(QStringLiteral("KitManagement"), QVariant());
    QCOMPARE(history.count(), 2);
    QVERIFY(history.forward() == nullptr);
    QVERIFY(history.canGoBack());
}

void TestMainWindow::oddSettingsOpenWithDefaults()
{
    Fixture fixture;
    QSettings settings;
    settings.setValue(QStringLiteral("MainWindow/geometry"), QByteArray("not a geometry"));
    // Text that is not a number gives the default of 15 minutes. This differs from the number 0,
    // which the timer test expects to be raised to one minute.
    settings.setValue(QStringLiteral("General/AutoSave/IntervalInMin"), QStringLiteral("often"));
    settings.setValue(QStringLiteral("Wiresheet/Thumbview/visible"), QStringLiteral("maybe"));
    settings.setValue(QStringLiteral("Projects/Recent/hosts/size"), QStringLiteral("lots"));
    // The array claims three hosts, but a single damaged value exists for the second. The project
    // must still get its tab, which together with Recent makes the 2 counted below.
    settings.setValue(QStringLiteral("Projects/Project/hosts/size"), 3);
    settings.setValue(QStringLiteral("Projects/Project/hosts/2/port"), QStringLiteral("x"));
    settings.setValue(QStringLiteral("SedonaDataFolders/dataFolders/size"), -4);
    settings.sync();
    MainWindow window;
    QCOMPARE(window.size(), firstWindowSize(window.screen()->availableGeometry().size()));
    QCOMPARE(window.autoSaveTimer()->interval(), 15 * 60000);
    auto* panel = window.findChild<AppProjectPanel*>(QStringLiteral("appProjectPanel"));
    QCOMPARE(panel->tabWidget()->count(), 2);
}

void TestMainWindow::deviceInfoRecord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("number") << "1876" << 1876;
    QTest::newRow("not a number") << "sox" << 0;
    // 67412 - 65536 = 1876, so a plain cut to 16 bits would give a believable port. In the same
    // way -1 would become 65535. Both have to be refused with 0.
    QTest::newRow("above 16 bits") << "67412" << 0;
    QTest::newRow("negative") << "-1" << 0;
    QTest::newRow("highest") << "65535" << 65535;
}

void TestMainWindow::deviceInfoRecord()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QCOMPARE(int(DeviceInfo::portFromText(text)), port);
    DeviceInfo info;
    QVERIFY(info.address.isNull() && info.port == 0 && info.settingGroup.isEmpty());
    info.password = QStringLiteral("a");
    // A copied record must be independent, so changing the password in the copy leaves the first
    // one as it was.
    DeviceInfo copy = info;
    copy.password = QStringLiteral("b");
    QCOMPARE(info.password, QStringLiteral("a"));
}

// A window destroyed while shown closes itself in the base class, which hides
// its docks: their signals must not reach the part already destroyed.
void TestMainWindow::shownWindowIsDestroyedWhole()
{
    Fixture fixture;
    // Created on the heap so that the test decides when it is destroyed, namely while the window
    // and its docks are still shown.
    auto* window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!window->findChildren<QDockWidget*>().isEmpty());
    // Hiding a dock that is already hidden changes nothing and sends no signal, so the docks have
    // to be shown to bring about the case being tested.
    for (QDockWidget* dock : window->findChildren<QDockWidget*>())
        dock->show();
    QCoreApplication::processEvents();
    // There is no check after this: the test passes if the destructor runs through without a
    // crash.
    delete window;
}

// Creates the QApplication that widgets need and runs the test slots in the order of their
// declaration. The moc output is included below it because the class with Q_OBJECT is declared in
// a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
