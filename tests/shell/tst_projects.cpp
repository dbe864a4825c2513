// Projects and host entries: the settings layout, passwords, the model's row
// operations, the panels with their folders under "files", and the editor.
#include "project_data_model.h"
#include "project_panel.h"
#include "project_widgets.h"
#include "shell_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace ShellTest;

// Exercises project and host entry handling at three levels: the data model over QSettings, the
// tabbed panel with its dialogs and folders, and the entry form alone. Each test makes its own
// Fixture before any model or panel, because settings, credential store and folders are all
// reached through it. The checks then compare what an action left in the settings text, the store,
// the folders or the widgets. Calls that open a modal dialog block, so the answer is always set up
// before the call. Entries are named in two ways: by settings group ("Projects/Project") for
// models and stored passwords, and by project name ("Plant/A") for host settings and folders.
class TestProjects : public QObject
{
    Q_OBJECT
private slots:
    void recentDefaultEntry();
    void saveLayoutAndPasswords();
    void legacyClearPasswordMoves();
    void rowsCarryTheirOtherKeys();
    void modelRowsAndDefaults();
    void newRenameDeleteProject();
    void projectNamesRefused_data();
    void projectNamesRefused();
    void entryFolders();
    void renamesInOtherCaseAndOntoFolders();
    void cloneDuplicateAndOpen();
    void hostEditor();
    void hostEntryRefusals_data();
    void hostEntryRefusals();
    void rememberPasswordWithoutStore();
    void pagesMadeLater();
};

namespace {

// The data folder is the application's own, which lets the layout test expect the stored form
// "$APP_PATH$/sedona". The remember flag and password keep their defaults; tests that need them
// set them on the result.
HostInfo entry(const QString& desc, const QString& host = QStringLiteral("192.0.2.10"))
{
    HostInfo info;
    info.protocol = QStringLiteral("Sox");
    info.host = host;
    info.port = QStringLiteral("1876");
    info.user = QStringLiteral("admin");
    info.desc = desc;
    info.dataDir = appSedonaDir().absolutePath();
    info.httpPort = QStringLiteral("80");
    return info;
}

// Appends a row per entry and then overwrites that last row through the user role. The rows live
// in the model alone until saveHosts() is called, so tests that read the settings must save first.
void addRows(ProjectDataModel& model, const QList<HostInfo>& infos)
{
    for (const HostInfo& info : infos) {
        model.addHostInfo(nullptr);
        const QModelIndex last = model.index(model.rowCount() - 1, 0);
        // The role carries a plain void pointer, which a const entry does not convert to, hence
        // the local copy. The pointer is good for this pass of the loop only, so the model must
        // not hold on to it after setData() returns.
        HostInfo copy = info;
        model.setData(last, QVariant::fromValue<void*>(&copy), Qt::UserRole);
    }
}

// Reads the descriptions from the settings rather than from a model, so a test sees the stored
// order and not rows still unsaved. A group without a "hosts" array gives size 0 and so an empty
// list.
QStringList descs(const QString& group)
{
    QSettings settings;
    settings.beginGroup(group);
    QStringList result;
    const int size = settings.beginReadArray(QStringLiteral("hosts"));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        result << settings.value(QStringLiteral("desc")).toString();
    }
    settings.endArray();
    return result;
}

// Answers the next name dialog with the text (or cancels it).
void answerNameDialog(const QString& name, bool accept = true)
{
    // Must be set up before the call that opens the dialog, since that call does not return until
    // the dialog is answered.
    onNextModal([name, accept](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        // Another dialog in place of the expected one is rejected, so that its event loop ends and
        // the test fails on a later check instead of hanging.
        if (!dialog) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            return;
        }
        dialog->setTextValue(name);
        accept ? dialog->accept() : dialog->reject();
    });
}

} // namespace

void TestProjects::recentDefaultEntry()
{
    Fixture fixture;
    // The constructor alone stores the default Recent entry: createWidget() is not called in this
    // test.
    AppProjectPanel panel({});
    const QString ini = fixture.iniText();
    // QSettings joins the levels below the section with backslashes in an ini file and counts
    // array elements from 1, so the first entry is "hosts\1".
    for (const char* line : {"Recent\\name=Recent", "Recent\\hosts\\size=1", "Recent\\hosts\\1\\protocol=Sox",
                             "Recent\\hosts\\1\\host=127.0.0.1", "Recent\\hosts\\1\\port=1876",
                             "Recent\\hosts\\1\\user=admin", "Recent\\hosts\\1\\desc=Sedona App",
                             "Recent\\hosts\\1\\rememberPass=false"})
        QVERIFY2(ini.contains(QLatin1String(line)), line);
    QVERIFY(!ini.contains(QStringLiteral("dataDir")));
    // A password never goes into the settings file, not even an empty one.
    QVERIFY(!ini.contains(QStringLiteral("password")));

    // A second model over the same group checks the loading side: the folder left out of the file
    // comes back empty, not as the application's own folder.
    ProjectDataModel model(QStringLiteral("Projects/Recent"));
    model.loadHosts();
    const HostInfo* info = model.hostInfo(model.index(0, 0));
    QVERIFY(info);
    QVERIFY(info->dataDir.isEmpty());
    QCOMPARE(info->httpPort, QStringLiteral("80"));
    QVERIFY(!info->enableHttps);
}

// Follows two entries through save, rename, reload and forgetting, comparing the settings text and
// the credential store after the steps. The clear text of a password must not reach the settings
// whether or not it is remembered.
void TestProjects::saveLayoutAndPasswords()
{
    Fixture fixture;
    ProjectDataModel model(QStringLiteral("Projects/Project"));
    model.loadHosts();
    HostInfo remembered = entry(QStringLiteral("Boiler"));
    remembered.rememberPass = true;
    remembered.password = QStringLiteral("s3cret-boiler");
    HostInfo asked = entry(QStringLiteral("Chiller"));
    // This entry has a password but was not told to remember it, so the save must drop the text
    // from both places.
    asked.password = QStringLiteral("typed-but-not-kept");
    addRows(model, {remembered, asked});
    model.saveHosts();

    const QString ini = fixture.iniText();
    QVERIFY(!ini.contains(QStringLiteral("s3cret")));
    QVERIFY(!ini.contains(QStringLiteral("typed-but")));
    // The absolute folder is stored relative to a placeholder, so the entry does not depend on
    // where the application lies.
    QVERIFY(ini.contains(QStringLiteral("Project\\hosts\\1\\dataDir=$APP_PATH$/sedona")));
    QVERIFY(ini.contains(QStringLiteral("Project\\hosts\\1\\Graphics\\httpPort=80")));
    QVERIFY(!ini.contains(QStringLiteral("password")));
    // The store's key is the settings group followed by the description. Comparing the whole hash
    // also proves that nothing was kept for "Chiller".
    QCOMPARE(fixture.store()->entries(),
             (QHash<QString, QString>{{QStringLiteral("Projects/Project/Boiler"), QStringLiteral("s3cret-boiler")}}));

    // The password follows a changed description; a cleared remember flag drops it.
    HostInfo renamed = remembered;
    renamed.desc = QStringLiteral("Boiler 2");
    model.setData(model.index(0, 0), QVariant::fromValue<void*>(&renamed), Qt::UserRole);
    model.saveHosts();
    // Comparing the full key list shows that the password was moved and not copied:
    // "Projects/Project/Boiler" must be gone.
    QCOMPARE(fixture.store()->entries().keys(), QStringList{QStringLiteral("Projects/Project/Boiler 2")});
    ProjectDataModel reloaded(QStringLiteral("Projects/Project"));
    reloaded.loadHosts();
    // The settings hold no password, so a fresh model can have it only from the store, looked up
    // under the new description.
    QCOMPARE(reloaded.hostInfo(reloaded.index(0, 0))->password, QStringLiteral("s3cret-boiler"));
    QVERIFY(reloaded.hostInfo(reloaded.index(1, 0))->password.isEmpty());
    // The password text is still set in this entry; clearing the flag alone must be enough to
    // empty the store at the next save.
    renamed.rememberPass = false;
    model.setData(model.index(0, 0), QVariant::fromValue<void*>(&renamed), Qt::UserRole);
    model.saveHosts();
    QVERIFY(fixture.store()->entries().isEmpty());
}

// Plants an entry with its password in the settings themselves. Loading it must hand the password
// to the row, put it in the store and remove the key from the file.
void TestProjects::legacyClearPasswordMoves()
{
    Fixture fixture;
    {
        // The inner scope destroys this object before the model loads, which writes out its
        // pending changes.
        QSettings settings;
        settings.beginGroup(QStringLiteral("Projects/Project"));
        settings.beginWriteArray(QStringLiteral("hosts"));
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("desc"), QStringLiteral("Old"));
        settings.setValue(QStringLiteral("rememberPass"), true);
        settings.setValue(QStringLiteral("password"), QStringLiteral("clear-old"));
        settings.endArray();
    }
    ProjectDataModel model(QStringLiteral("Projects/Project"));
    // No saveHosts() follows, so the move from the settings to the store has to happen in the load
    // itself.
    model.loadHosts();
    QCOMPARE(model.hostInfo(model.index(0, 0))->password, QStringLiteral("clear-old"));
    QVERIFY(!fixture.iniText().contains(QStringLiteral("password")));
    QCOMPARE(fixture.store()->entries().value(QStringLiteral("Projects/Project/Old")), QStringLiteral("clear-old"));
}

// An entry's keys are stored under its array position, so a row that changes place must take along
// the keys that other code stored beside it. The FTP port stands for such a key here.
void TestProjects::rowsCarryTheirOtherKeys()
{
    Fixture fixture;
    ProjectDataModel model(QStringLiteral("Projects/Project"));
    model.loadHosts();
    addRows(model, {entry(QStringLiteral("A")), entry(QStringLiteral("B")), entry(QStringLiteral("C"))});
    model.saveHosts();
    // Host settings are found by project name and description, so the group needs the name "Plant"
    // before "Plant/A" can be resolved.
    QSettings().setValue(QStringLiteral("Projects/Project/name"), QStringLiteral("Plant"));
    // Each value carries its owner's letter ("21A", "21B", "21C"), so a key left behind at an old
    // position shows up as a wrong letter.
    for (const char* d : {"A", "B", "C"})
        QVERIFY(setHostSetting(QStringLiteral("Plant/%1").arg(QLatin1String(d)), QStringLiteral("Graphics/ftpPort"),
                               QStringLiteral("21%1").arg(QLatin1String(d))));

    // The lower-case "c" must find "C". The move is stored at once, without saveHosts(): A, B, C
    // becomes C, A, B.
    model.moveToTop(QStringLiteral("c"));
    QCOMPARE(descs(QStringLiteral("Projects/Project")), QStringList({"C", "A", "B"}));
    for (const char* d : {"A", "B", "C"})
        QCOMPARE(hostSetting(QStringLiteral("Plant/%1").arg(QLatin1String(d)), QStringLiteral("Graphics/ftpPort")).toString(),
                 QStringLiteral("21%1").arg(QLatin1String(d)));

    // Removing the middle row shrinks the array and leaves no stale element.
    model.removeRows(1, 1);
    // Removing a row reaches the settings only with this save. Row 1 of C, A, B is "A", so C and B
    // remain. QSettings does not delete old elements when a shorter array is written, which is why
    // the test looks for a leftover "hosts\3".
    model.saveHosts();
    QCOMPARE(descs(QStringLiteral("Projects/Project")), QStringList({"C", "B"}));
    QCOMPARE(hostSetting(QStringLiteral("Plant/B"), QStringLiteral("Graphics/ftpPort")).toString(), QStringLiteral("21B"));
    QVERIFY(!fixture.iniText().contains(QStringLiteral("21A")));
    QVERIFY(!fixture.iniText().contains(QStringLiteral("hosts\\3")));

    // Moving the first row, or an unknown one, writes nothing.
    const QString before = fixture.iniText();
    // "C" is already first after the earlier move, so the file text must stay the same to the
    // character.
    model.moveToTop(QStringLiteral("C"));
    model.moveToTop(QStringLiteral("Z"));
    QCOMPARE(fixture.iniText(), before);
}

// Covers what the model works out by itself: a free default description, the text shown for an
// empty one, the tip, the uniqueness test, the name of a clone and the fallbacks at load.
void TestProjects::modelRowsAndDefaults()
{
    Fixture fixture;
    ProjectDataModel model(QStringLiteral("Projects/Project"));
    model.loadHosts();
    addRows(model, {entry(QStringLiteral("Sedona App")), entry(QStringLiteral("sedona app 1")), entry(QString())});
    model.saveHosts();
    // "Sedona App" is taken by row 0 and "Sedona App 1" by row 1, whose letter case is ignored, so
    // the first free number is 2.
    QCOMPARE(model.defaultHostInfo().desc, QStringLiteral("Sedona App 2"));
    QCOMPARE(model.defaultHostInfo().host, QStringLiteral("127.0.0.1"));
    QCOMPARE(model.data(model.index(2, 0)).toString(), QStringLiteral("(Empty)"));
    QCOMPARE(model.data(model.index(0, 0), Qt::ToolTipRole).toString(), QStringLiteral("Sox://192.0.2.10:1876"));
    // The index names the row being edited, which is left out of the comparison. Row 1 may not
    // take row 0's description in capitals, while row 0 may keep its own.
    QVERIFY(!model.isDescUnique(model.index(1, 0), QStringLiteral("SEDONA APP")));
    QVERIFY(model.isDescUnique(model.index(0, 0), QStringLiteral("Sedona App")));

    model.addHostInfo(model.hostInfo(model.index(0, 0)));
    QCOMPARE(model.hostInfo(model.index(3, 0))->desc, QStringLiteral("Sedona App-clone"));

    // An element with an empty web port loads with 80; a missing data folder
    // stays the entry's (opening it says so and uses the application's own).
    QSettings settings;
    // Element 1 in the settings is row 0 of the model. Writing the keys directly gives the model
    // values that its own save need not produce.
    settings.setValue(QStringLiteral("Projects/Project/hosts/1/Graphics/httpPort"), QString());
    settings.setValue(QStringLiteral("Projects/Project/hosts/1/dataDir"), QStringLiteral("/no/such/folder"));
    settings.sync();
    model.loadHosts();
    QCOMPARE(model.hostInfo(model.index(0, 0))->httpPort, QStringLiteral("80"));
    QCOMPARE(model.hostInfo(model.index(0, 0))->dataDir, QStringLiteral("/no/such/folder"));
}

// Takes projects through their whole life in one panel. The tab positions matter: Recent is tab 0,
// "Plant" becomes tab 1 and "Office" tab 2.
void TestProjects::newRenameDeleteProject()
{
    Fixture fixture;
    AppProjectPanel panel({});
    panel.createWidget();
    QSignalSpy added(&panel, &BaseProjectPanel::projectAdded);

    answerNameDialog(QStringLiteral("Plant"));
    // The panel lives in this thread, so invokeMethod() calls the slot directly and the dialog is
    // over when it returns.
    QMetaObject::invokeMethod(&panel, "onNewProject");
    answerNameDialog(QStringLiteral("Office"));
    QMetaObject::invokeMethod(&panel, "onNewProject");
    QCOMPARE(added.size(), 2);
    // The signal carries the settings group and not the name typed. The second project gets the
    // next free group, "Projects/Project1".
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("Projects/Project"));
    QCOMPARE(added.at(1).at(0).toString(), QStringLiteral("Projects/Project1"));
    QCOMPARE(descs(QStringLiteral("Projects/Project")), QStringList{QStringLiteral("Sedona App")});
    QCOMPARE(panel.tabWidget()->tabText(2), QStringLiteral("Office"));
    QCOMPARE(panel.currentProjectName(), QStringLiteral("Office"));

    // A taken name, in other letter case, is refused.
    QString text;
    answerNameDialog(QStringLiteral("plant"));
    // A refused name shows two modals in turn. The zero timer fires once an event loop runs, which
    // is first the name dialog's, so the answer to the message box is set up after the one to the
    // dialog and not beside it.
    QTimer::singleShot(0, [&] { answerMessageBox(QMessageBox::Ok, &text); });
    QMetaObject::invokeMethod(&panel, "onNewProject");
    QCOMPARE(text, QStringLiteral("Name 'plant' has been used."));
    QCOMPARE(panel.tabWidget()->count(), 3);

    // Rename moves the project's folder.
    QVERIFY(filesDir(QStringLiteral("Office/Sedona App")).exists());
    answerNameDialog(QStringLiteral("Head Office"));
    QMetaObject::invokeMethod(&panel, "onConfigProject");
    // Renaming changes the "name" key and the folder; the group stays "Projects/Project1", so
    // whatever is keyed by group remains valid.
    QCOMPARE(QSettings().value(QStringLiteral("Projects/Project1/name")).toString(), QStringLiteral("Head Office"));
    // Checked by plain path and not through filesDir(), which makes the folder it is asked for and
    // would hide a missing one.
    QVERIFY(QFileInfo::exists(fixture.filePath(QStringLiteral("files/Head Office/Sedona App"))));
    QVERIFY(!QFileInfo::exists(fixture.filePath(QStringLiteral("files/Office"))));

    // Recent can be neither renamed nor deleted.
    panel.tabWidget()->setCurrentIndex(0);
    answerMessageBox(QMessageBox::Ok, &text);
    QMetaObject::invokeMethod(&panel, "onConfigProject");
    QCOMPARE(text, QStringLiteral("'Recent' can not be renamed."));
    answerMessageBox(QMessageBox::Ok, &text);
    QMetaObject::invokeMethod(&panel, "onDeleteProject", Q_ARG(int, 0));
    QCOMPARE(text, QStringLiteral("'Recent' tab can not be deleted."));

    // Deleting a project removes its group and its folder, nothing else.
    QVERIFY(filesDir(QStringLiteral("Plant")).exists());
    answerMessageBox(QMessageBox::Yes);
    // The argument is the tab to delete. Tab 0 is current at this point, so the deletion has to
    // follow the argument and not the current tab.
    QMetaObject::invokeMethod(&panel, "onDeleteProject", Q_ARG(int, 1));
    QVERIFY(!QSettings().contains(QStringLiteral("Projects/Project/name")));
    QVERIFY(!QFileInfo::exists(fixture.filePath(QStringLiteral("files/Plant"))));
    QVERIFY(QFileInfo::exists(fixture.filePath(QStringLiteral("files/Head Office"))));
    QCOMPARE(panel.tabWidget()->count(), 2);
}

// The rows are names that cannot serve as one folder name: "." and ".." lead to the folder itself
// or its parent, a separator would make nested folders, and blanks leave nothing to name.
void TestProjects::projectNamesRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("dot dot") << "..";
    QTest::newRow("dot") << ".";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("dots and blanks") << ". .";
    QTest::newRow("empty") << "   ";
}

// Tries each name twice, first for a new project and then for renaming a good one. Both must leave
// the projects and the folders as they were.
void TestProjects::projectNamesRefused()
{
    QFETCH(QString, name);
    Fixture fixture;
    AppProjectPanel panel({});
    panel.createWidget();
    QSignalSpy added(&panel, &BaseProjectPanel::projectAdded);
    answerNameDialog(name);
    QMetaObject::invokeMethod(&panel, "onNewProject");
    QCOMPARE(added.size(), 0);
    // Not even the common "files" folder may exist, which shows that the name was refused before
    // any folder work.
    QVERIFY(!QFileInfo::exists(fixture.filePath(QStringLiteral("files"))));

    answerNameDialog(QStringLiteral("Plant"));
    QMetaObject::invokeMethod(&panel, "onNewProject");
    QVERIFY(filesDir(QStringLiteral("Plant/Sedona App")).exists());
    answerNameDialog(name);
    QMetaObject::invokeMethod(&panel, "onConfigProject");
    QCOMPARE(panel.currentProjectName(), QStringLiteral("Plant"));
    QVERIFY(QFileInfo::exists(fixture.filePath(QStringLiteral("files/Plant/Sedona App"))));
}

// Ties an entry's description to its folder: saving renames it, deleting removes it, and a
// description that leads elsewhere must never steer a deletion.
void TestProjects::entryFolders()
{
    Fixture fixture;
    AppProjectPanel panel({});
    panel.createWidget();
    answerNameDialog(QStringLiteral("Plant"));
    QMetaObject::invokeMethod(&panel, "onNewProject");
    auto* editor = panel.tabWidget()->currentWidget()->findChild<HostInfoEditor*>(QStringLiteral("hostInfoEditor"));
    auto* desc = editor->findChild<QLineEdit*>(QStringLiteral("descEdit"));
    QVERIFY(filesDir(QStringLiteral("Plant/Sedona App/Graphics")).exists());
    // Called for its side effect: it makes the sibling folder "Keep", which the checks after both
    // deletions expect to find untouched.
    filesDir(QStringLiteral("Plant/Keep")).exists();

    // A description that is not one folder name is refused before any folder work.
    QString text;
    for (const char* bad : {"..", "."}) {
        desc->setText(QLatin1String(bad));
        // Set up anew for each pass, as each refused save shows a box of its own that has to be
        // closed before onSaveDevice() can return false.
        answerMessageBox(QMessageBox::Ok, &text);
        QVERIFY(!panel.onSaveDevice());
        QVERIFY(!text.isEmpty());
        QVERIFY(QFileInfo::exists(fixture.filePath(QStringLiteral("files/Plant/Sedona App/Graphics"))));
    }
    desc->setText(QStringLiteral("Boiler"));
    QVERIFY(panel.onSaveDevice());
    QVERIFY(QFileInfo::exists(fixture.filePath(QStringLiteral("files/Plant/Boiler/Graphics"))));
    QCOMPARE(descs(QStringLiteral("Projects/Project")), QStringList{QStringLiteral("Boiler")});

    // Deleting the entry removes its own folder only.
    answerMessageBox(QMessageBox::Yes);
    QMetaObject::invokeMethod(&panel, "onDeleteDevice");
    QVERIFY(!QFileInfo::exists(fixture.filePath(QStringLiteral("files/Plant/Boiler"))));
    QVERIFY(QFileInfo::exists(fixture.filePath(QStringLiteral("files/Plant/Keep"))));
    QVERIFY(descs(QStringLiteral("Projects/Project")).isEmpty());

    // A stored entry whose description is ".." loses its settings, never a folder.
    QSettings settings;
    // Written straight into the settings because the form refuses this description. The entry
    // deleted before left the array empty, so both element 1 and the size must be set.
    settings.setValue(QStringLiteral("Projects/Project/hosts/1/desc"), QStringLiteral(".."));
    settings.setValue(QStringLiteral("Projects/Project/hosts/size"), 1);
    settings.sync();
    // The panel does not see the direct write by itself; reloading its shared model gives the tree
    // the row to select.
    AppProjectPanel::modelFor(QStringLiteral("Projects/Project"))->loadHosts();
    auto* view = panel.tabWidget()->currentWidget()->findChild<ProjectTreeView*>(QStringLiteral("projectTreeView"));
    view->setCurrentIndex(view->model()->index(0, 0));
    answerMessageBox(QMessageBox::Yes);
    QMetaObject::invokeMethod(&panel, "onDeleteDevice");
    // "files/Plant/.." is "files" itself, so removing a folder by this description would take
    // every project's pages with it.
    QVERIFY(QFileInfo::exists(fixture.filePath(QStringLiteral("files/Plant/Keep"))));
    QVERIFY(descs(QStringLiteral("Projects/Project")).isEmpty());
}

// Separates two clashes that look alike: a new name that differs from the old one only in letter
// case, which must pass, and a new name whose folder already exists, which must be refused.
void TestProjects::renamesInOtherCaseAndOntoFolders()
{
    Fixture fixture;
    AppProjectPanel panel({});
    panel.createWidget();
    answerNameDialog(QStringLiteral("Plant"));
    QMetaObject::invokeMethod(&panel, "onNewProject");
    QVERIFY(filesDir(QStringLiteral("Plant/Sedona App/Graphics")).exists());

    // A project renamed to its own name in other letter case is renamed.
    QStringList boxes;
    {
        // Answers and records any message box while it lives, so a box that should not appear
        // fails the comparison below instead of blocking the test.
        MessageBoxAnswerer ok(QMessageBox::Ok);
        answerNameDialog(QStringLiteral("PLANT"));
        QMetaObject::invokeMethod(&panel, "onConfigProject");
        boxes = ok.texts();
    }
    QCOMPARE(boxes, QStringList());
    QCOMPARE(panel.currentProjectName(), QStringLiteral("PLANT"));
    QCOMPARE(QSettings().value(QStringLiteral("Projects/Project/name")).toString(), QStringLiteral("PLANT"));
    QVERIFY(QFileInfo(fixture.filePath(QStringLiteral("files/PLANT/Sedona App/Graphics"))).isDir());

    // An entry renamed onto a folder already there is refused with a word
    // and keeps its pages; once the folder is gone the pages move along.
    const QString page = fixture.filePath(QStringLiteral("files/PLANT/Sedona App/Graphics/pump.gr"));
    // Opening for writing creates the file, and the temporary closes it at the end of the
    // statement. Its content does not matter, just where it ends up.
    QVERIFY(QFile(page).open(QIODevice::WriteOnly));
    // "Boiler" exists on disk alone, with no entry of that description, so the refusal can come
    // only from the folder and not from the uniqueness test.
    QVERIFY(QDir().mkpath(fixture.filePath(QStringLiteral("files/PLANT/Boiler/Graphics"))));
    auto* editor = panel.tabWidget()->currentWidget()->findChild<HostInfoEditor*>(QStringLiteral("hostInfoEditor"));
    editor->findChild<QLineEdit*>(QStringLiteral("descEdit"))->setText(QStringLiteral("Boiler"));
    QString text;
    answerMessageBox(QMessageBox::Ok, &text);
    QVERIFY(!panel.onSaveDevice());
    QVERIFY2(text.contains(QStringLiteral("already exists")), qPrintable(text));
    QCOMPARE(descs(QStringLiteral("Projects/Project")), QStringList{QStringLiteral("Sedona App")});
    QVERIFY(QFileInfo::exists(page));

    QVERIFY(QDir(fixture.filePath(QStringLiteral("files/PLANT/Boiler"))).removeRecursively());
    // The form still holds "Boiler" from the refused save, so this is the same rename tried again
    // with the obstacle gone.
    QVERIFY(panel.onSaveDevice());
    QCOMPARE(descs(QStringLiteral("Projects/Project")), QStringList{QStringLiteral("Boiler")});
    QVERIFY(QFileInfo::exists(fixture.filePath(QStringLiteral("files/PLANT/Boiler/Graphics/pump.gr"))));
    QVERIFY(!QFileInfo::exists(fixture.filePath(QStringLiteral("files/PLANT/Sedona App"))));
}

// Runs on the Recent project: what a clone takes over, how a taken description is replaced, and
// what opening by position does to the list.
void TestProjects::cloneDuplicateAndOpen()
{
    Fixture fixture;
    AppProjectPanel panel({});
    panel.createWidget();
    QSignalSpy open(&panel, &AppProjectPanel::appOpenRequested);

    // The clone has every setting of its entry (the FTP port too), not what
    // the program keeps of the entry's deployments.
    QVERIFY(setHostSetting(QStringLiteral("Recent/Sedona App"), QStringLiteral("Graphics/ftpPort"), QStringLiteral("2121")));
    QVERIFY(setHostSetting(QStringLiteral("Recent/Sedona App"), QStringLiteral("Graphics/lastDeployed"),
                           QStringLiteral("2026-01-02T03:04:05.000")));
    QMetaObject::invokeMethod(&panel, "onCloneDevice");
    QCOMPARE(descs(QStringLiteral("Projects/Recent")), QStringList({"Sedona App", "Sedona App-clone"}));
    QCOMPARE(hostSetting(QStringLiteral("Recent/Sedona App-clone"), QStringLiteral("Graphics/ftpPort")).toString(),
             QStringLiteral("2121"));
    // An invalid variant means that the key is absent; an empty value stored for the clone would
    // fail here.
    QVERIFY(!hostSetting(QStringLiteral("Recent/Sedona App-clone"), QStringLiteral("Graphics/lastDeployed")).isValid());
    QCOMPARE(hostSetting(QStringLiteral("Recent/Sedona App"), QStringLiteral("Graphics/ftpPort")).toString(),
             QStringLiteral("2121"));
    auto* view = panel.tabWidget()->currentWidget()->findChild<ProjectTreeView*>(QStringLiteral("projectTreeView"));

    // A clone onto a description in use (in any letter case) gets a free one
    // at once: no unsaved duplicate row is left for a later save to store,
    // for two entries would share one folder, password and keys.
    QStringList boxes;
    {
        MessageBoxAnswerer ok(QMessageBox::Ok);
        view->setCurrentIndex(view->model()->index(0, 0));
        panel.onCloneDevice();
        // Sets the description that a new entry starts from. In capitals it still clashes with
        // "Sedona App", so the new entry must become "SEDONA APP 2". The key is removed afterwards
        // so that it does not shape later entries.
        QSettings().setValue(QStringLiteral("Projects/Recent/defaultDeviceDesc"), QStringLiteral("SEDONA APP"));
        panel.onNewDevice();
        QSettings().remove(QStringLiteral("Projects/Recent/defaultDeviceDesc"));
        view->setCurrentIndex(view->model()->index(0, 0));
        // Saving an unrelated row stores the whole list, so an unsaved duplicate would reach the
        // settings here and show in the comparison below.
        QVERIFY(panel.onSaveDevice());
        boxes = ok.texts();
    }
    QCOMPARE(boxes, QStringList());
    QCOMPARE(descs(QStringLiteral("Projects/Recent")),
             QStringList({"Sedona App", "Sedona App-clone", "Sedona App-clone2", "SEDONA APP 2"}));
    QCOMPARE(view->model()->rowCount(), 4);
    // Deleted from the end, row 3 before row 2, so that the first deletion does not shift the
    // second row.
    view->setCurrentIndex(view->model()->index(3, 0));
    answerMessageBox(QMessageBox::Yes);
    panel.onDeleteDevice();
    view->setCurrentIndex(view->model()->index(2, 0));
    answerMessageBox(QMessageBox::Yes);
    panel.onDeleteDevice();
    QCOMPARE(descs(QStringLiteral("Projects/Recent")), QStringList({"Sedona App", "Sedona App-clone"}));

    // Alt+3 with two entries does nothing; Alt+2 opens the second, and the
    // list keeps its order, so Alt+2 opens it again later.
    panel.activateItem(2);
    QCOMPARE(open.size(), 0);
    for (int i = 0; i < 2; ++i)
        panel.activateItem(1);
    // The position counts from 0, so item 2 is the missing third entry and item 1 the clone. Both
    // requests must name the same entry, which would fail if the first opening had moved it to the
    // top.
    QCOMPARE(open.size(), 2);
    for (const QVariantList& args : std::as_const(open))
        QCOMPARE(args, (QVariantList{QStringLiteral("Projects/Recent"), QStringLiteral("Sedona App-clone")}));
    QCOMPARE(descs(QStringLiteral("Projects/Recent")), QStringList({"Sedona App", "Sedona App-clone"}));

    // A panel made while a device is open refuses to delete or rename its project.
    AppProjectPanel dialogPanel({QStringLiteral("Recent/Sedona App")});
    // The open device is given as "project/description"; its first part is matched against the
    // project name without regard to letter case.
    QVERIFY(dialogPanel.isProjectInUse(QStringLiteral("recent")));
    QVERIFY(!dialogPanel.isProjectInUse(QStringLiteral("Plant")));
}

// Drives the form without a panel: filling it before and after its widgets exist, the validity
// signal, filtered typing, the password field's link to the box, and the read-only state.
void TestProjects::hostEditor()
{
    Fixture fixture;
    HostInfoEditor editor;
    HostInfo info = entry(QStringLiteral("Boiler"), QStringLiteral("plant.example"));
    info.protocol = QStringLiteral("sox");
    // Called before setupUI() on purpose: the form has to keep the entry and show it once the
    // widgets are made.
    editor.updateHostInfo(&info);
    editor.setupUI(true);
    auto* host = editor.findChild<QComboBox*>(QStringLiteral("hostEdit"));
    auto* protocol = editor.findChild<QComboBox*>(QStringLiteral("protocolCombo"));
    QCOMPARE(host->itemText(0), QStringLiteral("plant.example"));
    // The lower-case protocol must match an item already offered instead of adding a third, yet
    // hostInfo() returns it as it was given.
    QCOMPARE(protocol->count(), 2);
    editor.updateHostInfo(&info);
    // Filling in the same host again must not add a second item to the list.
    QCOMPARE(host->count(), 1);
    QCOMPARE(editor.hostInfo().protocol, QStringLiteral("sox"));

    QSignalSpy status(&editor, &HostInfoEditor::inputStatusChanged);
    auto* port = editor.findChild<QLineEdit*>(QStringLiteral("portEdit"));
    port->setText(QStringLiteral("0"));
    // 0 lies below the accepted range of 1 to 65535, so the last signal says false. Putting 1876
    // back must send true again.
    QCOMPARE(status.last().at(0).toBool(), false);
    port->setText(QStringLiteral("1876"));
    QCOMPARE(status.last().at(0).toBool(), true);
    auto* desc = editor.findChild<QLineEdit*>(QStringLiteral("descEdit"));
    // Typed as key events because QLineEdit::setText() bypasses a validator. The slash is dropped
    // and the "x" after it still arrives.
    QTest::keyClicks(desc, QStringLiteral("/x"));
    QCOMPARE(desc->text(), QStringLiteral("Boilerx"));

    auto* password = editor.findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
    auto* remember = editor.findChild<QCheckBox*>(QStringLiteral("rememberPassBox"));
    QVERIFY(!password->isEnabled());
    remember->setChecked(true);
    password->setText(QStringLiteral("pw"));
    QCOMPARE(editor.hostInfo().password, QStringLiteral("pw"));
    // Clearing the box must empty the password in the entry that the form returns, not merely
    // disable the field.
    remember->setChecked(false);
    QVERIFY(editor.hostInfo().password.isEmpty());
    QVERIFY(!password->isEnabled());

    editor.updateHostInfo(&info, false);
    for (QWidget* w : editor.findChildren<QWidget*>()) {
        // Limited to the form's own line edits: the one inside an editable combo box has the combo
        // box as its parent and is skipped.
        if (qobject_cast<QLineEdit*>(w) && w->parent() == &editor)
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    }
    QVERIFY(!remember->isEnabled());
}

// A port or host the entry cannot take stays as typed; Save and Open are
// greyed and the form (and the buttons' tips) say why.
void TestProjects::hostEntryRefusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("says"); // empty: taken

    const QString port = QStringLiteral("Port \"%1\" is not taken: it takes a whole number from 1 to 65535.");
    QTest::newRow("port 0") << "portEdit" << "0" << port.arg("0");
    QTest::newRow("port 70000") << "portEdit" << "70000" << port.arg("70000");
    QTest::newRow("port -1") << "portEdit" << "-1" << port.arg("-1");
    QTest::newRow("port empty") << "portEdit" << "" << "Port is empty: it takes a whole number from 1 to 65535.";
    QTest::newRow("port 1876") << "portEdit" << "1876" << "";
    QTest::newRow("web port 70000") << "httpPortEdit" << "70000"
                                    << "Web Port \"70000\" is not taken: it takes a whole number from 1 to 65535.";
    QTest::newRow("empty host") << "hostEdit" << "" << "Host is empty: enter the device's address or name.";
    QTest::newRow("host") << "hostEdit" << "plant.example" << "";
}

// Types into the panel's real page as a user would, and expects the form, both buttons and their
// tips to agree on the outcome.
void TestProjects::hostEntryRefusals()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, says);
    Fixture fixture;
    AppProjectPanel panel({});
    panel.createWidget();
    QWidget* page = panel.tabWidget()->currentWidget();
    auto* editor = page->findChild<HostInfoEditor*>();
    QVERIFY(editor);
    auto* save = page->findChild<QPushButton*>(QStringLiteral("saveBtn"));
    auto* open = page->findChild<QPushButton*>(QStringLiteral("openBtn"));
    auto* reason = editor->findChild<QLabel*>(QStringLiteral("inputReason"));
    QVERIFY(save && open && reason);
    // The host field is a combo box, so the keys must go to the line edit inside it.
    QLineEdit* edit = field == QLatin1String("hostEdit")
        ? editor->findChild<QComboBox*>(field)->lineEdit()
        : editor->findChild<QLineEdit*>(field);
    QVERIFY(edit && edit->isEnabled());
    edit->selectAll();
    // Clearing by key event makes the field report an edit even for the rows that type nothing,
    // such as "port empty".
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, typed);
    // The text must stay exactly as typed, "-1" and "70000" included; a field that swallowed
    // characters would never show the reason.
    QCOMPARE(edit->text(), typed);
    // An empty expected reason means that the value is accepted, so one condition decides both
    // buttons and whether a reason is shown.
    QCOMPARE(save->isEnabled(), says.isEmpty());
    QCOMPARE(open->isEnabled(), says.isEmpty());
    QCOMPARE(reason->text().isEmpty(), says.isEmpty());
    if (says.isEmpty()) {
        QVERIFY(save->toolTip().isEmpty());
        return;
    }
    QCOMPARE(reason->text(), says);
    QCOMPARE(save->toolTip(), says);
    QCOMPARE(open->toolTip(), says);
}

// Without a credential store no password is kept, and nothing looks as if
// one were: the box is off and disabled with the reason as its tip, a save
// that could not keep the password stores the entry as not remembering, and
// a later start (a new model) shows it so too.
void TestProjects::rememberPasswordWithoutStore()
{
    Fixture fixture;
    // Switched off before the model is made, so that loading, adding and saving all meet the
    // missing store.
    fixture.store()->setAvailable(false);
    ProjectDataModel model(QStringLiteral("Projects/Project"));
    model.loadHosts();
    HostInfo typed = entry(QStringLiteral("Boiler"));
    typed.rememberPass = true;
    typed.password = QStringLiteral("typed-secret");
    addRows(model, {typed});
    model.saveHosts();
    QVERIFY(fixture.store()->entries().isEmpty());
    QVERIFY(!fixture.iniText().contains(QStringLiteral("typed-secret")));
    QVERIFY(fixture.iniText().contains(QStringLiteral("Project\\hosts\\1\\rememberPass=false")));
    // The row in memory has to be corrected along with the file, or the running program would go
    // on showing an entry that remembers.
    QVERIFY(!model.hostInfo(model.index(0, 0))->rememberPass);
    QVERIFY(model.hostInfo(model.index(0, 0))->password.isEmpty());

    // An entry that says it remembers (an earlier run had a store) reads as
    // not remembering where the store is gone.
    {
        QSettings settings;
        // Puts the flag back behind the model's back, as a run with a working store would have
        // left it.
        settings.setValue(QStringLiteral("Projects/Project/hosts/1/rememberPass"), true);
    }
    ProjectDataModel restarted(QStringLiteral("Projects/Project"));
    restarted.loadHosts();
    const HostInfo* loaded = restarted.hostInfo(restarted.index(0, 0));
    QVERIFY(!loaded->rememberPass);

    HostInfoEditor editor;
    editor.setupUI(true);
    // This entry still has its flag and password, because addRows() handed the model a copy. The
    // form itself must therefore turn both off.
    editor.updateHostInfo(&typed);
    auto* password = editor.findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
    auto* remember = editor.findChild<QCheckBox*>(QStringLiteral("rememberPassBox"));
    QVERIFY(!remember->isChecked());
    QVERIFY(!remember->isEnabled());
    QCOMPARE(remember->toolTip(), credentialStoreUnavailableReason());
    QVERIFY(password->text().isEmpty());
    QVERIFY(!password->isEnabled());
    QVERIFY(!editor.hostInfo().rememberPass);

    // With a store the same entry offers the box again, without a tip.
    fixture.store()->setAvailable(true);
    // The entry is given to the form again to show it under the new state. The password's return
    // also proves that the form left the caller's entry unchanged.
    editor.updateHostInfo(&typed);
    QVERIFY(remember->isEnabled());
    QVERIFY(remember->isChecked());
    QVERIFY(remember->toolTip().isEmpty());
    QCOMPARE(password->text(), QStringLiteral("typed-secret"));
}

// A store of many projects: the start page makes the page of the current tab
// at once and the others one per turn of the event loop; a tab that comes up
// before its turn has its page at once; each page shows its own project and
// every tab its close button; a panel deleted while pages are still to come
// leaves nothing running.
void TestProjects::pagesMadeLater()
{
    Fixture fixture;
    QSettings settings;
    // Project p gets p + 1 entries and comes after Recent, so it sits on tab p + 1 and its row
    // count equals its tab index: tab 4 is "Site 3" with four rows.
    for (int p = 0; p < 6; ++p) {
        const QString key = QStringLiteral("Projects/Project%1").arg(p);
        settings.setValue(key + QStringLiteral("/name"), QStringLiteral("Site %1").arg(p));
        settings.beginWriteArray(key + QStringLiteral("/hosts"));
        for (int e = 0; e <= p; ++e) {
            settings.setArrayIndex(e);
            settings.setValue(QStringLiteral("desc"), QStringLiteral("Controller %1.%2").arg(p).arg(e));
            settings.setValue(QStringLiteral("protocol"), QStringLiteral("Sox"));
            settings.setValue(QStringLiteral("host"), QStringLiteral("192.0.2.%1").arg(e + 1));
        }
        // Must come before the next pass, or the next project's name would be written below this
        // array's prefix.
        settings.endArray();
    }
    settings.sync();
    // Gives one item per tab, null where the page has not been made, so counting the nulls counts
    // the pages still to come.
    auto views = [](QTabWidget* tabs) {
        QList<ProjectTreeView*> result;
        for (int i = 0; i < tabs->count(); ++i)
            result << tabs->widget(i)->findChild<ProjectTreeView*>(QStringLiteral("projectTreeView"));
        return result;
    };

    AppProjectPanel panel({});
    panel.createWidget();
    QTabWidget* tabs = panel.tabWidget();
    QCOMPARE(tabs->count(), 7);
    // No event loop has run since createWidget(), so just the current page exists and the other
    // six of the seven are null.
    QCOMPARE(views(tabs).count(nullptr), 6);
    tabs->setCurrentIndex(4);
    ProjectTreeView* view = views(tabs).at(4);
    QVERIFY(view);
    QCOMPARE(view->model()->rowCount(), 4);
    QVERIFY(tabs->currentWidget()->findChild<HostInfoEditor*>(QStringLiteral("hostInfoEditor")));
    // This check runs the event loop while it waits, which gives the remaining pages their turns.
    QTRY_COMPARE(views(tabs).count(nullptr), 0);
    for (int i = 0; i < tabs->count(); ++i) {
        const QTabBar* bar = tabs->tabBar();
        // The style decides on which side of a tab the close button sits, so both sides are tried.
        QVERIFY2(bar->tabButton(i, QTabBar::RightSide) || bar->tabButton(i, QTabBar::LeftSide), "a tab without its close button");
    }
    for (int i = 1; i < tabs->count(); ++i) {
        QCOMPARE(tabs->tabText(i), QStringLiteral("Site %1").arg(i - 1));
        QCOMPARE(views(tabs).at(i)->model()->rowCount(), i);
        QCOMPARE(views(tabs).at(i)->model()->index(0, 0).data().toString(), QStringLiteral("Controller %1.0").arg(i - 1));
    }

    // Deleted with pages to come, and one deleted with its tab before.
    {
        AppProjectPanel early({});
        early.createWidget();
        QCOMPARE(views(early.tabWidget()).count(nullptr), 6);
        early.tabWidget()->widget(2)->deleteLater();
        // Delivers the pending deletions alone, without running the event loop, so the page goes
        // while the others are still waiting. The tab widget drops the tab of a deleted page, from
        // 7 to 6.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(early.tabWidget()->count(), 6);
    }
    // Runs the event loop after the panel is gone, so that any page-making step left behind would
    // act now, within this test.
    QTest::qWait(50);
}

QTEST_MAIN(TestProjects)
#include "tst_projects.moc"
