// Pointing at a component or a slot of the simulated controller's
// application: the tree that loads on demand, the path dialog with its
// checks, and the slot editor of the link dialogs.
#include "found_test_support.h"
#include "simvex_device_support.h"

#include "app_tree_items.h"
#include "component_loader.h"
#include "component_object_tree_view.h"
#include "component_path_dialog.h"
#include "component_slot_editor.h"
#include "icomponent.h"
#include "make_link_dialog.h"
#include "slot_table.h"
#include "wiresheet_host_adapter.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Ignores the component it is asked about and returns whatever the case stored in `paths`, so a
// data row can feed the dialog paths that do not resolve.
class FixedPaths : public ICompPathGenerator
{
public:
    QStringList paths;
    QStringList generate(IComponent*) override { return paths; }
};

// Clicks the real OK button, so the dialog's own checks run as they do for a user. The dialog must
// hold a button box with an OK button, since neither pointer is tested.
void pressOk(ComponentPathDialog& dialog)
{
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}
} // namespace

class TestComponentPickers : public QObject
{
    Q_OBJECT

private:
    // Declared before the controller, so it also outlives it when the members are destroyed, the
    // order cleanup() keeps.
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<SimvexDevice::Controller> m_controller;

    // Usable only between init() and cleanup(); outside them there is no controller to ask.
    ISedonaData* data() const { return m_controller->data(); }

private slots:
    void initTestCase()
    {
        // Shorter than the polling waits of the cases: two loads in a row, 2 x 3000, still fit
        // into the 10000 that the missing fallback row allows.
        ComponentLoader::setDefaultTimeout(3000);
        registerBuiltInWorkspaceViews();
    }

    // Qt Test runs this before each data row, not just each function, so components loaded by one
    // row are not already there for the next.
    void init()
    {
        m_app = std::make_unique<TestAppDir>();
        m_controller = std::make_unique<SimvexDevice::Controller>();
        QVERIFY(m_controller->open(SimvexDevice::kitsDataDir()));
    }

    void cleanup()
    {
        m_controller.reset();
        m_app.reset();
    }

    // A component not read yet is loaded, then the tree opens down to it.
    void treeLoadsAndScrolls()
    {
        ComponentObjectTreeView tree(data());
        tree.scrollToComponent(QString());
        QCOMPARE(tree.selectedComponent(), data()->appComponent());
        // Shows that the adder is really unread; otherwise the second scroll would prove nothing
        // about loading on demand.
        QVERIFY(!data()->componentByPath(QStringLiteral("/play/adder")));
        // Both spies start after the scroll to the application, so only signals of the scroll to
        // the adder are counted.
        QSignalSpy scrolled(&tree, &ComponentObjectTreeView::scrolledToComponent);
        QSignalSpy loaded(&tree, &ComponentObjectTreeView::dataLoaded);
        tree.scrollToComponent(QStringLiteral("/play/adder"));
        QTRY_COMPARE_WITH_TIMEOUT(scrolled.size(), 1, 5000);
        QCOMPARE(loaded.size(), 1);
        IComponent* adder = data()->componentByPath(QStringLiteral("/play/adder"));
        QVERIFY(adder);
        QCOMPARE(tree.selectedComponent(), adder);
        // The path runs from the root down: 0 is the application, 10 is /play, and the adder's own
        // id comes last.
        QCOMPARE(tree.componentIdPath(adder->id()), (QList<quint16>{0, 10, adder->id()}));
        QVERIFY(tree.isExpanded(tree.currentIndex().parent()));
    }

    void fallbackIsTheComponentPart_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("fallback");
        QTest::newRow("slot path") << "/play/adder.in1" << "/play/adder";
        // Cutting at the first dot would give /a/b here, so this row tells the two ways of cutting
        // apart.
        QTest::newRow("only the last dot goes") << "/a/b.c.d" << "/a/b.c";
        QTest::newRow("component path") << "/play" << "/play";
    }

    void fallbackIsTheComponentPart()
    {
        QFETCH(QString, given);
        QFETCH(QString, fallback);
        // The fallback is compared with no wait after construction, so the constructor itself has
        // to set it.
        ComponentPathDialog dialog(QString(), data(), given);
        QCOMPARE(dialog.fallbackPath(), fallback);
    }

    // OK accepts only a component whose type has the required slots and
    // whose further paths resolve (or the user lets them go).
    void acceptChecks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("required");
        QTest::addColumn<QStringList>("generated");
        // The button given to any message box; rows that expect no box still need a value here.
        QTest::addColumn<int>("answer");
        // An empty text means that no box may appear at all.
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<bool>("accepted");
        const QString invalid = QStringLiteral("Following component and/or slot paths are invalid, if continue, these "
                                               "paths will be cleared, do you want to continue?");
        QTest::newRow("nothing selected") << QString() << QStringList() << QStringList() << int(QMessageBox::Ok)
                                          << "The selected object is not valid." << false;
        // in1 and out exist on the adder, so only nope and zip are named, in the order they were
        // required.
        QTest::newRow("required slots missing, in order")
            << "/play/adder" << QStringList{"in1", "nope", "out", "zip"} << QStringList() << int(QMessageBox::Ok)
            << "The following slots required but missing: nope,zip." << false;
        // One path of each sort: adder.in1 resolves, the two /play/gone paths are reported as one
        // component, /a.b.c appears in neither list, and adder.zzz has a known component but an
        // unknown slot.
        const QStringList generated{"/play/adder.in1", "/play/gone.x", "/play/gone.y", "/a.b.c", "/play/adder.zzz"};
        QTest::newRow("invalid paths, No") << "/play/adder" << QStringList() << generated << int(QMessageBox::No)
                                           << invalid + "<br/>  Invalid Components: /play/gone<br/>  Invalid Slots: /play/adder.zzz"
                                           << false;
        // Same paths and same text as the row before; only the answer differs, and it alone
        // decides whether the dialog closes.
        QTest::newRow("invalid paths, Yes") << "/play/adder" << QStringList() << generated << int(QMessageBox::Yes)
                                            << invalid + "<br/>  Invalid Components: /play/gone<br/>  Invalid Slots: /play/adder.zzz"
                                            << true;
        QTest::newRow("subtree loaded first, then accepted") << "/play" << QStringList{"meta"} << QStringList()
                                                             << int(QMessageBox::Ok) << QString() << true;
    }

    void acceptChecks()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, required);
        QFETCH(QStringList, generated);
        QFETCH(int, answer);
        QFETCH(QString, boxText);
        QFETCH(bool, accepted);
        ComponentPathDialog dialog(path, data(), QString());
        FixedPaths generator;
        generator.paths = generated;
        dialog.requiredSlots = required;
        // Rows without generated paths leave the dialog's generator as it was constructed.
        if (!generated.isEmpty())
            dialog.pathGenerator = &generator;
        dialog.show();
        if (path.isEmpty()) {
            dialog.treeView()->clearSelection();
        } else {
            // The null test comes first because componentByPath() also gives null until the
            // component is read; comparing two nulls would end the wait too early.
            QTRY_VERIFY_WITH_TIMEOUT(dialog.selectedComponent()
                                         && dialog.selectedComponent() == data()->componentByPath(path),
                                     5000);
        }
        // Has to exist before OK is pressed, because a message box shown by the checks waits for
        // an answer.
        BoxAnswerer boxes{QMessageBox::StandardButton(answer)};
        pressOk(dialog);
        // Acceptance may come after the click returns, since a subtree can be loaded first. A
        // refused dialog keeps the result it started with, which is no sign of anything, so those
        // rows wait for the box instead.
        if (accepted)
            QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), 5000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 5000);
        // The whole list is compared, so a second box or an unexpected one fails the row too.
        QCOMPARE(boxes.texts, boxText.isEmpty() ? QStringList() : QStringList{boxText});
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        if (accepted)
            QCOMPARE(dialog.selectedComponent(), data()->componentByPath(path));
    }

    void slotPreselection_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("component and slot") << "/play/adder.in2" << "/play/adder.in2";
        QTest::newRow("component only: out") << "/play/rampA" << "/play/rampA.out";
        // A slot the component lacks does not make the path fail: the component is kept and its
        // out slot is chosen.
        QTest::newRow("unknown slot: out") << "/play/rampA.nope" << "/play/rampA.out";
    }

    void slotPreselection()
    {
        QFETCH(QString, path);
        QFETCH(QString, chosen);
        ComponentSlotEditor editor(data());
        editor.setupUi(false, false, 2, 1, true);
        // Connected before setPath(), so a signal sent during that call is counted as well.
        QSignalSpy ready(&editor, &ComponentSlotEditor::componentSlotsReady);
        editor.setPath(path);
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 5000);
        QCOMPARE(editor.currentSlotPath(), chosen);
        QVERIFY(editor.isSelectionValid());
        // Section 0 before the dot is the component part: /play/adder.in2 gives /play/adder.
        QCOMPARE(editor.currentComponent(), data()->componentByPath(chosen.section(QLatin1Char('.'), 0, 0)));
    }

    // A path that names nothing is reported (unless switched off), and the
    // editor goes to its fallback; a fallback that names nothing either is
    // reported once more and ends there.
    void unknownPathFallsBack_data()
    {
        QTest::addColumn<bool>("showLoadError");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QStringList>("boxTexts");
        QTest::addColumn<QString>("chosen");
        const QString wanted = QStringLiteral("Can not locate component at path: /play/nothere.x");
        QTest::newRow("with the box") << true << "/play/tick" << QStringList{wanted} << "/play/tick.out";
        // The fallback names only a component, so the editor ends on its out slot, as in
        // slotPreselection().
        QTest::newRow("quietly") << false << "/play/tick" << QStringList() << "/play/tick.out";
        // The texts are matched exactly: the one for a path without a slot ends in a dot, the one
        // for /play/nothere.x does not.
        QTest::newRow("fallback missing too") << true << "/play/gone"
                                              << QStringList{wanted, "Can not locate component at path: /play/gone."}
                                              << "";
    }

    void unknownPathFallsBack()
    {
        QFETCH(bool, showLoadError);
        QFETCH(QString, fallback);
        QFETCH(QStringList, boxTexts);
        QFETCH(QString, chosen);
        ComponentSlotEditor editor(data());
        editor.setupUi(false, false, 10, 4, true);
        // Set together with the fallback before setPath(), which starts the lookup that uses them.
        editor.showLoadError = showLoadError;
        editor.setFallbackPath(fallback);
        BoxAnswerer boxes(QMessageBox::Ok);
        QSignalSpy failed(editor.treeView(), &ComponentObjectTreeView::dataLoadFailed);
        QSignalSpy ready(&editor, &ComponentSlotEditor::componentSlotsReady);
        editor.setPath(QStringLiteral("/play/nothere.x"));
        // An empty `chosen` marks the row where nothing can be located. It waits for failures, one
        // for the wanted path and one for the fallback, while the others wait for slots.
        if (chosen.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 10000);
            QTest::qWait(500); // and no third attempt
            QCOMPARE(failed.size(), 2);
            QCOMPARE(editor.currentComponent(), data()->appComponent()); // where it started
        } else {
            // The number of ready signals is left open here; what counts is the slot chosen in the
            // end.
            QTRY_VERIFY_WITH_TIMEOUT(ready.size() >= 1, 8000);
            QCOMPARE(editor.currentSlotPath(), chosen);
        }
        QCOMPARE(boxes.texts, boxTexts);
    }

    // The link dialogs get this editor through their factory.
    void linkDialogUsesTheEditor()
    {
        // Declared before the dialog, which is given its address, so it is destroyed after it.
        QUndoStack undo;
        MakeLinkDialog dialog(data(), QStringLiteral("/play/rampA.out"), QStringLiteral("/play/idle.in"), &undo);
        // The dialog hands out its editors under a more general type; the cast gives null if the
        // factory made another kind, and the check below stops before either is used.
        auto* source = qobject_cast<ComponentSlotEditor*>(dialog.sourceEditor());
        auto* destination = qobject_cast<ComponentSlotEditor*>(dialog.destinationEditor());
        QVERIFY(source && destination);
        QTRY_COMPARE_WITH_TIMEOUT(source->currentSlotPath(), QStringLiteral("/play/rampA.out"), 5000);
        // The same editor class serves both ends, so the mode of the slot table is what tells
        // source from destination.
        QVERIFY(source->slotTable()->sourceMode());
        QVERIFY(!destination->slotTable()->sourceMode());
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included below; without
// it the Q_OBJECT members have no definition.
QTEST_MAIN(TestComponentPickers)
#include "tst_component_pickers.moc"
