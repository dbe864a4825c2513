// Sedona data folders: the start-up rebuild of the stored list, the chooser,
// the management dialog and the main window's combo.
#include "data_folder_chooser.h"
#include "modal_watch.h"
#include "data_folders.h"
#include "kit_project_panel.h"
#include "main_window.h"
#include "project_widgets.h"
#include "sab2sax_convert_dialog.h"
#include "sedona_data_dir_dialog.h"
#include "settings.h"
#include "shell_test_support.h"
#include "startup.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace ShellTest;

// Checks that the stored list of data folders stays the same in the settings and in each widget
// that shows or edits it. Cases seed the list with writeStored, act through the real widgets, and
// read the result back with stored. Dialogs that would block are answered by timers or watches set
// up before the call that opens them. Each case needs its Fixture first, because both the settings
// and the $APP_PATH$ prefix depend on the temporary folder. UrlRecorder takes the place of the
// desktop's handler for file URLs, so opening a folder is recorded instead of starting a file
// manager.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// The slots ending in _data supply the rows for the slot of the same name, which runs once for
// each row with its own Fixture.
class TestDataFolders : public QObject
{
    Q_OBJECT
private slots:
    void refreshAtStartUp();
    void chooser();
    void managementDialog();
    void managementKeepsEdits_data();
    void managementKeepsEdits();
    void mainWindowCombo();
    void addingInEachPlace_data();
    void addingInEachPlace();
};

namespace {

// Stores the pairs of description and path as a settings array, in the given order. The paths go
// in as they are, so callers write the $APP_PATH$ form themselves.
void writeStored(const QList<QPair<QString, QString>>& folders)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("SedonaDataFolders"));
    settings.beginWriteArray(QStringLiteral("dataFolders"), folders.size());
    for (int i = 0; i < folders.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("desc"), folders.at(i).first);
        settings.setValue(QStringLiteral("path"), folders.at(i).second);
    }
    settings.endArray();
}

// Flattens the stored array to "desc=path" strings in stored order, so one comparison covers
// content and order. A missing group reads as size 0 and gives an empty list.
QStringList stored()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("SedonaDataFolders"));
    QStringList result;
    const int size = settings.beginReadArray(QStringLiteral("dataFolders"));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        result << settings.value(QStringLiteral("desc")).toString() + QLatin1Char('=')
                + settings.value(QStringLiteral("path")).toString();
    }
    return result;
}

// Answers the next data-folder dialog with a description and a folder.
void answerDataDirDialog(const QString& desc, const QString& path)
{
    // Must be armed before the call that opens the dialog, because that call does not return until
    // the dialog is closed. The timer then fires inside the dialog's own event loop.
    onNextModal([desc, path](QWidget* w) {
        auto* dialog = qobject_cast<SedonaDataDirDialog*>(w);
        QVERIFY(dialog);
        dialog->setDesc(desc);
        dialog->setDataDir(path);
        dialog->accept();
    });
}

} // namespace

void TestDataFolders::refreshAtStartUp()
{
    Fixture fixture;
    QDir app(fixture.path());
    app.mkpath(QStringLiteral("mine"));
    // One entry has its folder on disk and the other has not, so the rebuild has something to keep
    // and something to drop.
    writeStored({{QStringLiteral("Mine"), QStringLiteral("$APP_PATH$/mine")},
                 {QStringLiteral("Gone"), QStringLiteral("$APP_PATH$/gone")}});
    // Without the shipped folder nothing is rewritten.
    refreshDataFolders();
    QCOMPARE(stored().size(), 2);

    app.mkpath(QStringLiteral("SedonaDataFolders/MyFolder"));
    app.mkpath(QStringLiteral("SedonaDataFolders/Kits.old"));
    // Now that SedonaDataFolders exists, "Gone" is dropped, "Mine" stays in front and the two
    // subfolders are added: 2 - 1 + 2 = 3 entries.
    refreshDataFolders();
    QStringList result = stored();
    QCOMPARE(result.first(), QStringLiteral("Mine=$APP_PATH$/mine"));
    // Only the place of the kept entry is fixed. The added ones are sorted before the comparison,
    // so their order does not matter.
    result.removeFirst();
    result.sort();
    // The description of an added folder ends at the dot, so Kits.old is listed as "Kits" while
    // its path keeps the full name.
    QCOMPARE(result, QStringList({"Kits=$APP_PATH$/SedonaDataFolders/Kits.old",
                                  "MyFolder=$APP_PATH$/SedonaDataFolders/MyFolder"}));
    // A repeated start must not add the same folders again.
    refreshDataFolders();
    QCOMPARE(stored().size(), 3);
}

void TestDataFolders::chooser()
{
    Fixture fixture;
    {
        // With no stored list the chooser offers a single default entry that stands for the
        // application's own sedona folder. The scope ends this chooser before the list is written.
        DataFolderChooser chooser;
        QCOMPARE(chooser.comboBox()->count(), 1);
        QCOMPARE(chooser.comboBox()->itemText(0), QStringLiteral("Default Sedona Data Folder"));
        QCOMPARE(chooser.selectedDataFolder(), appSedonaDir().absolutePath());
    }
    QDir app(fixture.path());
    app.mkpath(QStringLiteral("a"));
    app.mkpath(QStringLiteral("SedonaDataFolders/DizavaRA"));
    writeStored({{QStringLiteral("A"), QStringLiteral("$APP_PATH$/a")},
                 {QStringLiteral("Dizava"), QStringLiteral("$APP_PATH$/SedonaDataFolders/DizavaRA")}});
    DataFolderChooser chooser;
    // A folder that is not in the list selects the DizavaRA entry, although it is second, and not
    // simply the first one.
    chooser.selectDataFolder(QStringLiteral("/not/listed"));
    QCOMPARE(chooser.comboBox()->currentText(), QStringLiteral("Dizava"));
    chooser.selectDataFolder(app.absoluteFilePath(QStringLiteral("a")));
    QCOMPARE(chooser.comboBox()->currentText(), QStringLiteral("A"));

    // Add puts the new folder first and stores the list.
    app.mkpath(QStringLiteral("b"));
    QSignalSpy changed(&chooser, &DataFolderChooser::dataFoldersChanged);
    answerDataDirDialog(QStringLiteral("B"), app.absoluteFilePath(QStringLiteral("b")));
    // Called by name through the meta-object. In the same thread this runs directly, so the list
    // is already stored when the next line checks it.
    QMetaObject::invokeMethod(&chooser, "addDataDir");
    QCOMPARE(changed.size(), 1);
    // The dialog was given an absolute path, but a folder below the application folder is stored
    // with the $APP_PATH$ prefix.
    QCOMPARE(stored().first(), QStringLiteral("B=$APP_PATH$/b"));
    QCOMPARE(stored().size(), 3);
}

void TestDataFolders::managementDialog()
{
    Fixture fixture;
    QDir app(fixture.path());
    for (const char* f : {"a", "b", "c"})
        app.mkpath(QLatin1String(f));
    writeStored({{QStringLiteral("A"), QStringLiteral("$APP_PATH$/a")}, {QStringLiteral("B"), QStringLiteral("$APP_PATH$/b")}});
    // The argument is the folder in use. Its row is shown in italics and is protected from
    // changes.
    DataFolderManagementDialog dialog(app.absoluteFilePath(QStringLiteral("a")));
    QTreeWidget* tree = dialog.tree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QVERIFY(tree->topLevelItem(0)->font(0).italic());
    // Looks the button up by object name at each call, so it reports the state after the latest
    // selection.
    auto enabled = [&](const char* name) { return dialog.button(QLatin1String(name))->isEnabled(); };

    // The folder in use can be neither edited nor deleted.
    tree->topLevelItem(0)->setSelected(true);
    QVERIFY(!enabled("editBtn") && !enabled("deleteBtn") && !enabled("saveBtn") && enabled("openBtn"));
    tree->clearSelection();
    tree->topLevelItem(1)->setSelected(true);
    QVERIFY(enabled("editBtn") && enabled("deleteBtn") && !enabled("saveBtn"));

    // Adding and deleting again leaves the list unchanged.
    answerDataDirDialog(QStringLiteral("C"), app.absoluteFilePath(QStringLiteral("c")));
    // The new row goes to the top, which is why the deletion below picks row 0.
    QMetaObject::invokeMethod(&dialog, "addDataFolder");
    QCOMPARE(tree->topLevelItemCount(), 3);
    QVERIFY(dialog.isModified());
    tree->clearSelection();
    tree->topLevelItem(0)->setSelected(true);
    // Deleting asks for confirmation, so the answer has to be waiting before the slot is called.
    answerMessageBox(QMessageBox::Yes);
    QMetaObject::invokeMethod(&dialog, "deleteDataFolder");
    // The modified state compares the rows with the stored list and is not a flag that any edit
    // sets for good: A, B plus C minus C is A, B again.
    QVERIFY(!dialog.isModified());
    QVERIFY(!enabled("saveBtn"));

    // A duplicate path is refused with a warning.
    QString text;
    {
        // The folder dialog first, then the warning, whenever each appears.
        const QString again = app.absoluteFilePath(QStringLiteral("b"));
        // onNextModal stops after one window, and two come up here, so one callback handles both.
        // It returns true for a window it has dealt with and false for others.
        ModalWatch watch(
            [&](QWidget* w) {
                if (auto* chooser = qobject_cast<SedonaDataDirDialog*>(w)) {
                    chooser->setDesc(QStringLiteral("B again"));
                    chooser->setDataDir(again);
                    chooser->accept();
                    return true;
                }
                if (auto* box = qobject_cast<QMessageBox*>(w)) {
                    text = box->text();
                    box->button(QMessageBox::Ok)->click();
                    return true;
                }
                return false;
            },
            false);
        QMetaObject::invokeMethod(&dialog, "addDataFolder");
        // Waits for the text, since the warning may come up only after the slot has returned.
        QTRY_VERIFY(!text.isEmpty());
    }
    QVERIFY(text.contains(QStringLiteral("has already existed")));

    // A changed description enables Save.
    tree->topLevelItem(1)->setText(0, QStringLiteral("B renamed"));
    // With no row selected, Save can be enabled only by the change itself.
    tree->clearSelection();
    QMetaObject::invokeMethod(&dialog, "updateButtonState");
    QVERIFY(enabled("saveBtn"));

    // Saving an empty list removes the group.
    QSignalSpy changed(&dialog, &DataFolderManagementDialog::dataFoldersChanged);
    tree->clear();
    QMetaObject::invokeMethod(&dialog, "saveDataFolders");
    QCOMPARE(changed.size(), 1);
    // The whole group has to go, not just shrink to an array of size 0.
    QVERIFY(QSettings().childGroups().indexOf(QStringLiteral("SedonaDataFolders")) < 0);
}

// A folder added in the dialog can be saved whatever row is selected, and
// none of the ways out drops it without asking: Save stores it, Discard
// drops it, Cancel (or a box closed unanswered) keeps the dialog open with
// the addition in it. An unchanged list closes without a question.
void TestDataFolders::managementKeepsEdits_data()
{
    // The columns give the way out of the dialog, whether a folder is added first, the button that
    // answers the question, and whether the dialog then stays open and the list is saved.
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("add");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("stays");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Cancel button, Save") << "cancel" << true << int(QMessageBox::Save) << false << true;
    QTest::newRow("Escape, Discard") << "escape" << true << int(QMessageBox::Discard) << false << false;
    QTest::newRow("close button, Cancel") << "close" << true << int(QMessageBox::Cancel) << true << false;
    // NoButton matches no button of the box, so the test closes the box instead. In the last row
    // it is just a filler, as no question may come up there.
    QTest::newRow("Escape, box closed unanswered") << "escape" << true << int(QMessageBox::NoButton) << true << false;
    QTest::newRow("Cancel button, list unchanged") << "cancel" << false << int(QMessageBox::NoButton) << false << false;
}

void TestDataFolders::managementKeepsEdits()
{
    QFETCH(QString, way);
    QFETCH(bool, add);
    QFETCH(int, answer);
    QFETCH(bool, stays);
    QFETCH(bool, saved);
    Fixture fixture;
    QDir app(fixture.path());
    for (const char* f : {"a", "b"})
        app.mkpath(QLatin1String(f));
    writeStored({{QStringLiteral("A"), QStringLiteral("$APP_PATH$/a")}});
    // The reference for the rows that must leave the settings untouched.
    const QStringList before = stored();
    DataFolderManagementDialog dialog(app.absoluteFilePath(QStringLiteral("a")));
    dialog.show();
    // The dialog must really be on screen, or the Escape key and the later visibility check would
    // prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The row of the folder in use is selected, as the dialog opens.
    QVERIFY(dialog.tree()->topLevelItem(0)->isSelected());
    if (add) {
        answerDataDirDialog(QStringLiteral("B"), app.absoluteFilePath(QStringLiteral("b")));
        QMetaObject::invokeMethod(&dialog, "addDataFolder");
        QCOMPARE(dialog.tree()->topLevelItemCount(), 2);
        // B was inserted above, so the selected row of A has moved from 0 to 1. Save must be
        // enabled even though the selection is still on the folder in use.
        QVERIFY(dialog.tree()->topLevelItem(1)->isSelected());
        QVERIFY(dialog.button(QStringLiteral("saveBtn"))->isEnabled());
    }

    QString question;
    int asked = 0;
    // Set up before the dialog is left, because the question blocks that call. Counting the boxes
    // also catches a question that is asked twice.
    ModalWatch watch(
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            ++asked;
            question = box->text();
            if (QAbstractButton* b = box->button(QMessageBox::StandardButton(answer)))
                b->click();
            else
                box->close();
            return true;
        },
        true, 10000);
    // Three routes to the same closing logic: the Cancel button, the Escape key and closing the
    // window.
    if (way == QLatin1String("cancel"))
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    else if (way == QLatin1String("escape"))
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.close();
    QCOMPARE(asked, add ? 1 : 0);
    if (add)
        QCOMPARE(question, QStringLiteral("The list of data folders has changes that are not saved. Save them before "
                                          "closing?"));
    QCOMPARE(dialog.isVisible(), stays);
    if (stays)
        QVERIFY(dialog.isModified());
    // A saved addition stands in front of the old entry. In every other row, including Cancel with
    // the dialog still open, the settings equal the earlier copy.
    QCOMPARE(stored(), saved ? QStringList({"B=$APP_PATH$/b", "A=$APP_PATH$/a"}) : before);
    // Saving from the question ends the dialog as accepted even when it was left by its Cancel
    // button. The result has a meaning only once the dialog is closed.
    if (!stays)
        QCOMPARE(dialog.result(), int(saved ? QDialog::Accepted : QDialog::Rejected));
}

void TestDataFolders::mainWindowCombo()
{
    Fixture fixture;
    UrlRecorder recorder;
    // QDesktopServices calls the named slot for every URL of this scheme, for the whole process.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    MainWindow window;
    QCOMPARE(window.dataFolderCombo()->count(), 0);
    // Nothing current: opening does nothing (not the root of the file system).
    window.openSedonaDataFolder();
    QVERIFY(recorder.urls.isEmpty());

    QDir app(fixture.path());
    app.mkpath(QStringLiteral("a"));
    app.mkpath(QStringLiteral("b"));
    writeStored({{QStringLiteral("A"), QStringLiteral("$APP_PATH$/a")}, {QStringLiteral("B"), QStringLiteral("$APP_PATH$/b")}});
    // Created before the combo is filled, so that a signal during filling would be counted.
    QSignalSpy index(window.dataFolderCombo(), qOverload<int>(&QComboBox::currentIndexChanged));
    window.populateDataFoldersComboBox();
    QCOMPARE(window.dataFolderCombo()->count(), 2);
    // A QComboBox makes the first item added to it current and signals that. Filling must prevent
    // both, or the window would act on a folder nobody chose.
    QCOMPARE(window.dataFolderCombo()->currentIndex(), -1);
    QCOMPARE(index.size(), 0);
    window.dataFolderCombo()->setCurrentIndex(1);
    // Filling again rebuilds the items but keeps the choice, here B at index 1.
    window.populateDataFoldersComboBox();
    QCOMPARE(window.dataFolderCombo()->currentText(), QStringLiteral("B"));
    window.openSedonaDataFolder();
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(app.absoluteFilePath(QStringLiteral("b")))});
    window.openZelToolsFolder();
    QCOMPARE(recorder.urls.last(), QUrl::fromLocalFile(app.absolutePath()));
    // The handler points to the local recorder, so it is removed while the recorder still exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// Every place that adds a data folder, with every page built before the
// first add: the second add keeps the first, and every list shows both.
void TestDataFolders::addingInEachPlace_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    const QStringList places{"manage", "host entry", "convert", "kit development"};
    // Ordered pairs of different places: 4 first places with 3 second places each give 12 rows,
    // such as "manage then convert".
    for (const QString& first : places) {
        for (const QString& second : places) {
            if (first != second)
                QTest::newRow(qPrintable(first + " then " + second)) << first << second;
        }
    }
}

void TestDataFolders::addingInEachPlace()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    Fixture fixture;
    QDir app(fixture.path());
    for (const char* f : {"sedona", "one", "two"})
        app.mkpath(QLatin1String(f));
    // One known entry to start from, which the widgets show before anything is added.
    writeStored({{QStringLiteral("Sedona"), QStringLiteral("$APP_PATH$/sedona")}});
    const QString shipped = app.absoluteFilePath(QStringLiteral("sedona"));

    // The pages are built first, as a user has them open.
    MainWindow window;
    auto* hostEntry = window.findChild<HostInfoEditor*>(QStringLiteral("hostInfoEditor"));
    QVERIFY(hostEntry);
    Sab2SaxConvertDialog convert(nullptr);
    KitInfoEditor kitEditor;
    // The editor's chooser is looked up by name below, so its widgets have to be built first.
    kitEditor.setupUI();
    // "manage" has no entry here, because that dialog has no chooser and is opened anew for each
    // add.
    const QHash<QString, DataFolderChooser*> choosers{
        {"host entry", hostEntry->findChild<DataFolderChooser*>(QStringLiteral("dataFolderChooser"))},
        {"convert", convert.dataFolderChooser()},
        {"kit development", kitEditor.findChild<DataFolderChooser*>(QStringLiteral("dataFolderChooser"))}};
    for (DataFolderChooser* chooser : choosers)
        QVERIFY(chooser);
    // The box shows what was chosen in it (no device is open).
    window.dataFolderCombo()->setCurrentIndex(0);
    QCOMPARE(window.dataFolderCombo()->currentData().toString(), shipped);

    // The folder name is the description in lower case, so "One" adds the folder "one". The answer
    // is armed first, as either branch opens the data-folder dialog.
    auto add = [&](const QString& place, const QString& desc) {
        const QString path = app.absoluteFilePath(desc.toLower());
        answerDataDirDialog(desc, path);
        if (place == QLatin1String("manage")) {
            DataFolderManagementDialog dialog(QString(), &window);
            QMetaObject::invokeMethod(&dialog, "addDataFolder");
            // Unlike the choosers, which store at once, the management dialog writes its list only
            // when saved.
            QMetaObject::invokeMethod(&dialog, "saveDataFolders");
        } else {
            QMetaObject::invokeMethod(choosers.value(place), "addDataDir");
        }
    };
    add(first, QStringLiteral("One"));
    add(second, QStringLiteral("Two"));

    // Each add goes to the front: One before Sedona, then Two before One. A place that wrote back
    // the list it had read at the start would lose One.
    const QStringList all{"Two=$APP_PATH$/two", "One=$APP_PATH$/one", "Sedona=$APP_PATH$/sedona"};
    QCOMPARE(stored(), all);
    auto texts = [](QComboBox* combo) {
        QStringList result;
        for (int i = 0; i < combo->count(); ++i)
            result << combo->itemText(i);
        return result;
    };
    const QStringList descs{"Two", "One", "Sedona"};
    QCOMPARE(texts(window.dataFolderCombo()), descs);
    // The window's box keeps its folder and not its index, since Sedona has moved from row 0 to
    // row 2.
    QCOMPARE(window.dataFolderCombo()->currentData().toString(), shipped);
    for (auto it = choosers.cbegin(); it != choosers.cend(); ++it) {
        QCOMPARE(texts(it.value()->comboBox()), descs);
        // Each keeps its selection: the folder added there, else the one it
        // showed (the folder the host entry's device opens with).
        const QString own = it.key() == first ? QStringLiteral("one") : it.key() == second ? QStringLiteral("two") : QStringLiteral("sedona");
        // For "convert then manage", the convert chooser shows "one" and the other two stay on
        // "sedona". No chooser shows "two", because it was added in the management dialog.
        QCOMPARE(it.value()->selectedDataFolder(), app.absoluteFilePath(own));
    }
    // The default entry names no folder: showing the one it opens with does
    // not change it.
    if (first != QLatin1String("host entry") && second != QLatin1String("host entry"))
        QVERIFY(hostEntry->hostInfo().dataDir.isEmpty());
}

// Creates the QApplication that the widgets need and runs the private slots in the order of their
// declaration.
QTEST_MAIN(TestDataFolders)
#include "tst_data_folders.moc"
