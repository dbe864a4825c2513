// Kit projects: the settings layout of workspaces and kits, the panel's
// rules, the kit form and the new kit project dialog.

#include "kit_project_panel.h"
#include "kit_xml_util.h"
#include "kitdev_file_dialogs.h"
#include "kitdev_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The settings group of the workspace that exists without being created. Its kits lie below it as
// an array, and QSettings counts array entries from 1, so the first source folder has the key
// kits/1/srcDir.
const QString kRecent = QStringLiteral("KitDev/Projects/Recent");

// Fills a workspace's kit list directly in the settings, bypassing the panel. The size is passed
// on explicitly, so even an empty list gets its size entry. Call it before a model or panel is
// made for the group.
void writeKits(const QString& group, const QList<QPair<QString, QString>>& kits)
{
    QSettings settings;
    settings.beginGroup(group);
    settings.beginWriteArray(QStringLiteral("kits"), kits.size());
    for (int i = 0; i < kits.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("srcDir"), kits.at(i).first);
        settings.setValue(QStringLiteral("dataDir"), kits.at(i).second);
    }
    settings.endArray();
    settings.endGroup();
}

// Reads the list back as it is stored, with macros such as $APP_PATH$ left unresolved. The result
// is empty both for a list of size 0 and for one that was not written at all.
QStringList storedSrcDirs(const QString& group)
{
    QSettings settings;
    settings.beginGroup(group);
    QStringList result;
    const int size = settings.beginReadArray(QStringLiteral("kits"));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        result << settings.value(QStringLiteral("srcDir")).toString();
    }
    return result;
}

// Takes the display text of the top rows, which is what a user sees in the tree.
QStringList rowTexts(const QAbstractItemModel* model)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, 0).data().toString();
    return texts;
}

// Closes the next message box, keeping its title and text.
void catchMessage(QString* message, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    // This has to be set up before the call that opens the box, because that call does not return
    // until the box is closed. The string is written through the pointer at that time, so it must
    // still exist then.
    answerNextModal([message, button](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            *message = box->windowTitle() + QLatin1Char('|') + box->text();
            // button() gives null if the box has no such button. The widget is then simply closed,
            // as is a dialog of another kind, so that the test does not hang in a modal loop.
            if (QAbstractButton* b = box->button(button)) {
                b->click();
                return;
            }
        }
        w->close();
    });
}

} // namespace

// Works on the kit panel, its form and the new project dialog through their named widgets, and
// checks the result in the settings and on disk. Three things outlive a single panel and could
// carry over between tests: the settings, the models shared by the panels, and the file dialog
// hook. init() and cleanup() therefore reset them around each test. A test writes its settings
// first and then calls makePanel(), since a panel takes its workspaces from there.
class TestKitProjects : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KitDevAppDir> m_app;

    std::unique_ptr<KitDevProjectPanel> makePanel()
    {
        // The panel is not shown, so checks that depend on visibility have to ask relative to a
        // parent widget.
        auto panel = std::make_unique<KitDevProjectPanel>();
        panel->createWidget();
        return panel;
    }
    // Fills the current tab's form and saves it.
    bool saveKit(KitDevProjectPanel& panel, const QString& parent, const QString& name)
    {
        // The form takes the parent folder and the name apart, and together they make the source
        // folder: "acmeKit" under the chosen folder is stored as that folder followed by /acmeKit.
        // The result is false when the panel refuses the kit.
        KitInfoEditor* editor = panel.currentKitInfoEditor();
        editor->findChild<QLineEdit*>(QStringLiteral("srcDirEditor"))->setText(parent);
        editor->findChild<QLineEdit*>(QStringLiteral("kitNameEditor"))->setText(name);
        return panel.onSaveKit();
    }

private slots:
    void init()
    {
        m_app = std::make_unique<KitDevAppDir>();
        // The models are kept outside the panels, so rows from an earlier test would otherwise
        // show up in a new panel.
        KitDevProjectPanel::clearProjectModels();
    }
    void cleanup()
    {
        // The hooks set by the tests hold references to their local variables, which are gone by
        // now.
        KitDevFileDialogs::setHook(nullptr);
        KitDevProjectPanel::clearProjectModels();
        m_app.reset();
    }

    // Without settings: only the Recent tab, one "(Empty)" kit whose form
    // shows no name and the "SedonaCodes" folder.
    void startsWithAnEmptyRecentWorkspace()
    {
        auto panel = makePanel();
        QCOMPARE(panel->tabWidget()->count(), 1);
        QCOMPARE(panel->tabWidget()->tabText(0), QStringLiteral("Recent"));
        // Making the panel is enough to store the workspace's name.
        QCOMPARE(QSettings().value(kRecent + QStringLiteral("/name")).toString(), QStringLiteral("Recent"));
        KitDevProjectTreeView* view = panel->currentProjectTreeView();
        QCOMPARE(rowTexts(view->model()), QStringList{"(Empty)"});
        QCOMPARE(view->currentKitInfo()->dataDir, appSedonaDir().absolutePath());
        KitInfoEditor* editor = panel->currentKitInfoEditor();
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("kitNameEditor"))->text(), QString());
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("srcDirEditor"))->text(), sedonaCodesDir().absolutePath());
        // The "(Empty)" row exists in the model alone; no kit is stored until one is saved.
        QVERIFY(storedSrcDirs(kRecent).isEmpty());
    }

    // Stored paths inside the application folder use the macro; a missing
    // data folder falls back to the application's; a path ending in a
    // separator shows "(Empty)".
    void loadsAndSavesTheKitsArray()
    {
        const QString inside = m_app->filePath(QStringLiteral("SedonaCodes/acmeKit"));
        QDir().mkpath(inside);
        // The first entry tests the macro and the fallback for a missing data folder, the second a
        // path whose last part is empty and so gives no name.
        writeKits(kRecent, {{QStringLiteral("$APP_PATH$/SedonaCodes/acmeKit"), QStringLiteral("/no/such/data")},
                            {QStringLiteral("/elsewhere/tail/"), appSedonaDir().absolutePath()}});
        KitDevProjectTreeModel* model = KitDevProjectPanel::modelFor(kRecent);
        // The model was asked for without a parent, so the test deletes it itself.
        std::unique_ptr<QObject> owner(model);
        QCOMPARE(rowTexts(model), (QStringList{"acmeKit", "(Empty)"}));
        // The model hands out a plain pointer to its own entry. It must not be used after the row
        // is removed.
        const auto* first = static_cast<const KitInfo*>(model->index(0, 0).data(Qt::UserRole).value<void*>());
        QCOMPARE(first->srcDir, inside);
        QCOMPARE(first->dataDir, appSedonaDir().absolutePath());
        QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(), inside);
        // Takes out the "(Empty)" row, so the save below writes one kit in place of the two that
        // were loaded.
        model->removeRows(1, 1);
        model->save();
        // Loading turned the macro into a full path, and saving has to turn it back, so that the
        // settings stay valid when the application folder moves.
        QCOMPARE(storedSrcDirs(kRecent), QStringList{"$APP_PATH$/SedonaCodes/acmeKit"});
        // The fallback chosen while loading is what gets saved: /no/such/data has become the
        // application's own folder, written with the macro.
        QCOMPARE(QSettings().value(kRecent + QStringLiteral("/kits/1/dataDir")).toString(),
                 QStringLiteral("$APP_PATH$/sedona"));
    }

    // Save: the same source folder twice in one workspace is refused (also
    // in other letter case), in another workspace it is fine; the kit's
    // folder is made; a form without a valid name saves nothing.
    void saveRules()
    {
        QTemporaryDir codes;
        auto panel = makePanel();
        QSignalSpy changed(panel.get(), &KitDevProjectPanel::projectChanged);
        // The blank row that a new panel starts with takes up this kit, so one entry is stored and
        // not a blank one besides.
        QVERIFY(saveKit(*panel, codes.path(), QStringLiteral("acmeKit")));
        QVERIFY(QFileInfo(codes.filePath(QStringLiteral("acmeKit"))).isDir());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(storedSrcDirs(kRecent), QStringList{codes.filePath(QStringLiteral("acmeKit"))});

        panel->onNewKit();
        // The new row is also the current one, so the form and the next save belong to row 1.
        QCOMPARE(panel->currentProjectTreeView()->currentIndex().row(), 1);
        QString message;
        catchMessage(&message);
        // The names differ in letter case alone, and that is refused even where the file system
        // would keep two such folders apart.
        QVERIFY(!saveKit(*panel, codes.path(), QStringLiteral("ACMEKIT")));
        QCOMPARE(message, QStringLiteral("Can not save kit|There is already a kit with name 'ACMEKIT'"));
        QCOMPARE(storedSrcDirs(kRecent), QStringList{codes.filePath(QStringLiteral("acmeKit"))});

        // No name: the form is not acceptable, nothing is stored, and the
        // user is told why.
        QSignalSpy status(panel->currentKitInfoEditor(), &KitInfoEditor::inputStatusChanged);
        catchMessage(&message);
        QVERIFY(!saveKit(*panel, codes.path(), QString()));
        // Just the start of the text is compared here; kitNameRule() checks the reasons word for
        // word.
        QVERIFY(message.startsWith(QStringLiteral("Can not save kit|The kit name is not valid")));
        QCOMPARE(status.last().at(0).toBool(), false);
        QVERIFY(!panel->tabWidget()->currentWidget()->findChild<QPushButton*>(QStringLiteral("saveBtn"))->isEnabled());
        QCOMPARE(storedSrcDirs(kRecent), QStringList{codes.filePath(QStringLiteral("acmeKit"))});
        // A refused save must leave no trace on disk either.
        QVERIFY(!QFileInfo::exists(codes.filePath(QStringLiteral("ACMEKIT"))));

        // Another workspace may hold the same kit.
        QSettings().setValue(QStringLiteral("KitDev/Projects/Project/name"), QStringLiteral("Other"));
        // The new workspace is in the settings by now, so this panel has two tabs, Recent and
        // Other. The check for duplicates covers one workspace at a time, so the same folder is
        // accepted in the second tab.
        auto second = makePanel();
        QCOMPARE(second->tabWidget()->count(), 2);
        second->tabWidget()->setCurrentIndex(1);
        QVERIFY(saveKit(*second, codes.path(), QStringLiteral("acmeKit")));
        QCOMPARE(storedSrcDirs(QStringLiteral("KitDev/Projects/Project")), QStringList{codes.filePath("acmeKit")});
    }

    // The kit panel takes a new kit's name as the compiler does (letters,
    // digits, '_'; a letter first) and says why it refuses one, under the
    // name while it is typed and when Save is pressed; a folder that holds
    // its kit.xml already names its kit there and may be named otherwise.
    void kitNameRule_data()
    {
        QTest::addColumn<QString>("name");
        // An empty reason means that the name is accepted; otherwise it is the end of both the
        // hint and the message.
        QTest::addColumn<QString>("reason");
        QTest::newRow("plain") << "acme_Kit2" << "";
        QTest::newRow("hyphen") << "acme-kit" << "'-' is not allowed in a kit name; use letters, digits and '_'.";
        QTest::newRow("blank") << "acme kit" << "a blank is not allowed in a kit name; use letters, digits and '_'.";
        // Letters means a to z in either case, so an accented letter is refused and named in the
        // reason.
        QTest::newRow("accent") << QString::fromUtf8("acm\u00e9") << QString::fromUtf8("'\u00e9' is not allowed in a kit name; use letters, digits and '_'.");
        QTest::newRow("digit first") << "2acme" << "a kit name starts with a letter.";
        // One "a" and 64 times "b" make 65 characters, one more than the limit.
        QTest::newRow("too long") << "a" + QString(64, 'b') << "a kit name has at most 64 characters.";
        QTest::newRow("existing kit folder with a hyphen") << "old-kit" << "";
    }
    void kitNameRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir codes;
        // The folder is made for every row, but just the last row gives its name. There the hyphen
        // passes because the kit.xml inside already names the kit, here acmeOld.
        QVERIFY(QDir(codes.path()).mkpath(QStringLiteral("old-kit")));
        QFile xml(codes.filePath(QStringLiteral("old-kit/kit.xml")));
        QVERIFY(xml.open(QIODevice::WriteOnly));
        xml.write("<sedonaKit name=\"acmeOld\" vendor=\"acme\"/>");
        xml.close();
        auto panel = makePanel();
        KitInfoEditor* editor = panel->currentKitInfoEditor();
        editor->findChild<QLineEdit*>(QStringLiteral("srcDirEditor"))->setText(codes.path());
        auto* nameEdit = editor->findChild<QLineEdit*>(QStringLiteral("kitNameEditor"));
        auto* hint = editor->findChild<QLabel*>(QStringLiteral("kitNameHint"));
        QVERIFY(hint);
        nameEdit->setText(name);
        QCOMPARE(nameEdit->text(), name); // nothing typed is dropped silently
        QWidget* page = panel->tabWidget()->currentWidget();
        QCOMPARE(page->findChild<QPushButton*>(QStringLiteral("saveBtn"))->isEnabled(), reason.isEmpty());
        // isVisible() would be false for every widget of a panel that is not on the screen.
        // isVisibleTo() tells whether the hint would show if the editor did.
        QCOMPARE(hint->isVisibleTo(editor), !reason.isEmpty());
        QString message;
        if (!reason.isEmpty()) {
            QCOMPARE(hint->text(), QStringLiteral("Not a valid kit name: ") + reason);
            // Set up just for refused names, since an accepted one opens no box that could use up
            // the handler.
            catchMessage(&message);
        }
        QCOMPARE(saveKit(*panel, codes.path(), name), reason.isEmpty());
        if (!reason.isEmpty()) {
            QCOMPARE(message, QStringLiteral("Can not save kit|The kit name is not valid: ") + reason);
            // The folder must not be made before the name has been checked.
            QVERIFY(!QFileInfo::exists(codes.filePath(name)));
        }
    }

    // Two panels show one model; a removed workspace's model is not reused;
    // deleting the last kit stores an empty list that reloads as "(Empty)".
    void panelsShareModels()
    {
        QTemporaryDir codes;
        auto first = makePanel();
        auto second = makePanel();
        // The same object is expected, not an equal copy. That is why a kit saved in the first
        // panel shows in the second without a reload.
        QCOMPARE(first->currentProjectTreeView()->model(), second->currentProjectTreeView()->model());
        QVERIFY(saveKit(*first, codes.path(), QStringLiteral("acmeKit")));
        QCOMPARE(rowTexts(second->currentProjectTreeView()->model()), QStringList{"acmeKit"});

        // Deleting asks for confirmation first, and this answers Yes.
        answerNextModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
        first->onDeleteKit();
        // The model in use is left with no rows at all. The "(Empty)" row comes back when the
        // stored list is loaded again, as the third panel shows at the end.
        QCOMPARE(rowTexts(second->currentProjectTreeView()->model()), QStringList());
        QCOMPARE(QSettings().value(kRecent + QStringLiteral("/kits/size")).toInt(), 0);
        // Deleting a kit takes it out of the workspace; its source folder stays on disk.
        QVERIFY(QFileInfo(codes.filePath(QStringLiteral("acmeKit"))).isDir());

        const QString group = QStringLiteral("KitDev/Projects/Project1");
        KitDevProjectTreeModel* old = KitDevProjectPanel::modelFor(group, first.get());
        // The model kept for the group has to be forgotten with the workspace, so that a new
        // workspace under the same group does not start with the old rows.
        QVERIFY(first->onProjectRemoved(group));
        QVERIFY(KitDevProjectPanel::modelFor(group, first.get()) != old);

        // Without this the third panel would get the shared model with its zero rows, and the
        // reload would not be tested.
        KitDevProjectPanel::clearProjectModels();
        auto third = makePanel();
        QCOMPARE(rowTexts(third->currentProjectTreeView()->model()), QStringList{"(Empty)"});
    }

    // A workspace whose model was first made for another panel (the Open
    // Kit dialog's) stays usable on the start page after that panel is
    // gone: its rows show, New adds one and Save stores it. A view without
    // a kit list does not claim to have saved.
    void modelsOutliveTheirFirstPanel()
    {
        QTemporaryDir codes;
        const QString group = QStringLiteral("KitDev/Projects/Project");
        // Set before the panels are made, so that both have a second tab for this workspace.
        QSettings().setValue(group + QStringLiteral("/name"), QStringLiteral("Other"));
        auto dialogPanel = makePanel();
        auto start = makePanel();
        // The models were first asked for by this panel. If it owned them they would go with it,
        // and the other panel's view would be left without a model.
        dialogPanel.reset();
        start->tabWidget()->setCurrentIndex(1);
        KitDevProjectTreeView* view = start->currentProjectTreeView();
        QVERIFY(view->model());
        QCOMPARE(rowTexts(view->model()), QStringList{"(Empty)"});
        start->onNewKit();
        // New adds a row even though the first one is still blank, and the new row becomes the
        // current one.
        QCOMPARE(rowTexts(view->model()), (QStringList{"(Empty)", "(Empty)"}));
        QVERIFY(saveKit(*start, codes.path(), QStringLiteral("acmeKit")));
        // The kit went into the second row. The blank first row keeps its place in the stored
        // list, with an empty source folder.
        QCOMPARE(storedSrcDirs(group), (QStringList{QString(), codes.filePath(QStringLiteral("acmeKit"))}));

        KitDevProjectTreeView bare;
        // saveCurrentKit() returns the text of an error, and an empty text means success. A view
        // that has no model must therefore return some text.
        QVERIFY(!bare.saveCurrentKit(KitInfo{codes.filePath(QStringLiteral("x")), QString()}).isEmpty());
    }

    // On a blank row Save and Open start disabled, as the form has no kit
    // name yet; opening the row anyway (Enter) says why nothing happens.
    void blankRowCannotBeSavedOrOpened()
    {
        auto panel = makePanel();
        QWidget* page = panel->tabWidget()->currentWidget();
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("saveBtn"))->isEnabled());
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("openBtn"))->isEnabled());
        QSignalSpy opened(panel.get(), &KitDevProjectPanel::kitOpenRequested);
        QString message;
        catchMessage(&message);
        // This takes the road of the keyboard, which the disabled buttons do not block. Opening
        // saves first, so the refused save gives the message, and neither the open request nor a
        // stored kit may follow.
        panel->activateItem(0);
        QVERIFY(message.startsWith(QStringLiteral("Can not save kit|The kit name is not valid")));
        QCOMPARE(opened.size(), 0);
        QVERIFY(storedSrcDirs(kRecent).isEmpty());
    }

    // Open saves first and asks for the kit with its workspace; activating
    // a row (Alt+N) does the same for that row.
    void opensKitsAndWorkspaces()
    {
        QTemporaryDir codes;
        // The data folders are left empty, as this test looks at the source folders alone.
        writeKits(kRecent, {{codes.filePath(QStringLiteral("a")), QString()}, {codes.filePath(QStringLiteral("b")), QString()}});
        QDir(codes.path()).mkpath(QStringLiteral("a"));
        QDir(codes.path()).mkpath(QStringLiteral("b"));
        auto panel = makePanel();
        QSignalSpy kit(panel.get(), &KitDevProjectPanel::kitOpenRequested);
        QSignalSpy workspace(panel.get(), &KitDevProjectPanel::workspaceOpenRequested);
        // Rows are counted from zero, so this opens the second kit. The signal carries the
        // settings group and the kit's data.
        panel->activateItem(1);
        QCOMPARE(kit.size(), 1);
        QCOMPARE(kit.at(0).at(0).toString(), kRecent);
        QCOMPARE(kit.at(0).at(1).value<KitInfo>().srcDir, codes.filePath(QStringLiteral("b")));
        // The activated row has become the current one, and the form follows it.
        QCOMPARE(panel->currentKitInfoEditor()->findChild<QLineEdit*>(QStringLiteral("kitNameEditor"))->text(),
                 QStringLiteral("b"));
        panel->openWorkspace();
        QCOMPARE(workspace.size(), 1);
        QCOMPARE(workspace.at(0).at(0).toString(), kRecent);
    }

    void chooseSourcePath()
    {
        QTemporaryDir codes;
        auto panel = makePanel();
        QString start;
        // Stands in for the system's folder dialog. It gives the folder only when both the kind
        // and the caption are right, so a call to another dialog would leave the field unchanged
        // and fail the last check. The start folder is kept to show where the dialog would have
        // opened.
        KitDevFileDialogs::setHook([&](KitDevFileDialogs::Kind kind, const QString& caption, const QString& dir, const QString&) {
            start = dir;
            return kind == KitDevFileDialogs::ExistingDirectory && caption == QStringLiteral("Choose Kit Source Path:")
                ? codes.path()
                : QString();
        });
        panel->currentKitInfoEditor()->chooseKitSrcPath();
        QCOMPARE(start, sedonaCodesDir().absolutePath());
        QCOMPARE(panel->currentKitInfoEditor()->findChild<QLineEdit*>(QStringLiteral("srcDirEditor"))->text(), codes.path());
    }

    void newKitProjectRules_data()
    {
        QTest::addColumn<QString>("kitName");
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<bool>("pathExists");
        QTest::addColumn<QString>("warning");
        // The kit's name must begin with the vendor's, but "Acme" and "acme" count as the same.
        QTest::newRow("prefix ignores case") << "AcmeSensors" << "acme" << true << "";
        QTest::newRow("no prefix") << "sensors" << "acme" << true << "Kit's name must start with vendor's name.";
        // The longest vendor name that is allowed; the next row has one character more. The kit
        // names have 34 and 35 characters, well within their own limit, so the vendor's length
        // alone decides.
        QTest::newRow("vendor of 31") << QString(31, 'v') + "Kit" << QString(31, 'v') << true << "";
        QTest::newRow("vendor of 32") << QString(32, 'v') + "Kit" << QString(32, 'v') << true
                                      << "Vendor's name is not valid: a vendor name has at most 31 characters.";
        // Two blanks count as an empty name.
        QTest::newRow("empty kit name") << "  " << "acme" << true << "Kit's name is not valid: the kit name is empty.";
        QTest::newRow("kit name with a folder") << "acme/../x" << "acme" << true
                                                << "Kit's name is not valid: '/' is not allowed in a kit name; use letters, digits and '_'.";
        QTest::newRow("hyphen in the kit name") << "acme-sensors" << "acme" << true
                                                << "Kit's name is not valid: '-' is not allowed in a kit name; use letters, digits and '_'.";
        // The underscore is allowed in a kit's name but not in a vendor's.
        QTest::newRow("underscore in the vendor") << "acme_xKit" << "acme_x" << true
                                                  << "Vendor's name is not valid: '_' is not allowed in a vendor name; use letters and digits.";
        QTest::newRow("no vendor") << "acmeKit" << "" << true << "Vendor's name is not valid: the vendor name is empty.";
        QTest::newRow("missing path") << "acmeKit" << "acme" << false << "Selected path does not exist.";
    }
    void newKitProjectRules()
    {
        QFETCH(QString, kitName);
        QFETCH(QString, vendor);
        QFETCH(bool, pathExists);
        QFETCH(QString, warning);
        QTemporaryDir codes;
        NewKitProjectDialog dialog;
        // With the validator gone the name reaches the checks in onAccepted() as the row gives it,
        // whatever the field would have let a user type.
        dialog.findChild<QLineEdit*>(QStringLiteral("kitNameEditor"))->setValidator(nullptr);
        dialog.findChild<QLineEdit*>(QStringLiteral("kitNameEditor"))->setText(kitName);
        dialog.findChild<QLineEdit*>(QStringLiteral("vendorNameEditor"))->setText(vendor);
        dialog.findChild<QLineEdit*>(QStringLiteral("descriptionEditor"))->setText(QStringLiteral(" sensors "));
        dialog.findChild<QLineEdit*>(QStringLiteral("pathEditor"))
            ->setText(pathExists ? codes.path() : codes.filePath(QStringLiteral("missing")));
        QString message;
        if (!warning.isEmpty())
            catchMessage(&message);
        // Called directly, without opening the dialog. A warning is modal, so its handler has been
        // set up above.
        dialog.onAccepted();
        if (!warning.isEmpty()) {
            QCOMPARE(message, QStringLiteral("Warning|") + warning);
            // A new dialog has this result from the start, so the check means that it has not been
            // accepted.
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            return;
        }
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The text was entered with a blank on either side, and the dialog gives it back trimmed.
        QCOMPARE(dialog.description(), QStringLiteral("sensors"));
        // The accepted kit becomes a folder with a kit.xml from the template.
        QString error;
        // Accepting the dialog only checks the input; this call makes the folder and the file. The
        // error text stays empty on success.
        const KitInfo info = dialog.createKitProject(&error);
        QCOMPARE(error, QString());
        QCOMPARE(info.srcDir, codes.filePath(kitName));
        KitXmlUtil xml;
        QVERIFY(xml.load(info.srcDir + QStringLiteral("/kit.xml")));
        QCOMPARE(xml.rootAttribute(QStringLiteral("name")), kitName);
        QCOMPARE(xml.rootAttribute(QStringLiteral("vendor")), vendor);
        // One source folder is expected in the new kit.xml.
        QCOMPARE(xml.sourceList().size(), 1);
    }

    void projectPathWithKitXmlRefused()
    {
        QTemporaryDir codes;
        QFile xml(codes.filePath(QStringLiteral("kit.xml")));
        QVERIFY(xml.open(QIODevice::WriteOnly));
        // Opening and closing leaves a file of zero bytes. The folder is refused because the file
        // exists, whatever it holds.
        xml.close();
        NewKitProjectDialog dialog;
        auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("pathEditor"));
        const QString before = path->text();
        // Gives the prepared folder for whichever dialog is asked for; what matters here is what
        // happens after the choice.
        KitDevFileDialogs::setHook([&](KitDevFileDialogs::Kind, const QString&, const QString&, const QString&) {
            return codes.path();
        });
        QString message;
        catchMessage(&message);
        dialog.chooseProjectPath();
        QCOMPARE(message, QStringLiteral("Warning|%1 is not empty, please choose other path").arg(codes.path()));
        // The refused folder must not get into the field, so the user goes on with the path shown
        // before.
        QCOMPARE(path->text(), before);
    }
};

QTEST_MAIN(TestKitProjects)
#include "tst_kit_projects.moc"
