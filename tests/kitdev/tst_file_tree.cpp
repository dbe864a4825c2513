// The workspace file tree over real folders: lazy listing, the watcher, the
// name rules, new files from templates, rename and delete.

#include "file_tree.h"
#include "kitdev_file_dialogs.h"
#include "kitdev_test_support.h"

#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates the parent folders too, so a test can name a nested path such as "/native/util.c"
// without preparing "native" first. An existing file is truncated, and the file closes when f goes
// out of scope.
bool writeFile(const QString& path, const QByteArray& text = QByteArray())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed open ends the expression before the write. For empty text the write returns 0,
    // which equals the size 0, so making an empty file counts as success.
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// A missing file and an empty one both come back as an empty array. Tests that must tell them
// apart check QFileInfo::exists() first.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the next name dialog with the text, and the message box after it
// (if any) by closing it; the box's text lands in *message.
void answerName(const QString& text, QString* message = nullptr)
{
    // Has to be armed before the action that opens the dialog, since the modal dialog holds the
    // caller until it is answered. The text is captured by value because the lambda runs after
    // answerName() has returned; *message is only pointed to, so the caller's string must still
    // exist by then.
    answerNextModal([text, message](QWidget* w) {
        if (auto* dialog = qobject_cast<QInputDialog*>(w)) {
            dialog->setTextValue(text);
            dialog->accept();
            // The second answer is armed from inside the first one, so it waits for the box that
            // follows the name dialog and cannot be used up by the name dialog itself.
            if (message) {
                answerNextModal([message](QWidget* box) {
                    // Title and text are joined as "title|text", so one comparison checks both.
                    if (auto* b = qobject_cast<QMessageBox*>(box))
                        *message = b->windowTitle() + QLatin1Char('|') + b->text();
                    // Closes the window whatever its type is; leaving it open would block the
                    // test.
                    box->close();
                });
            }
        }
    });
}

// Puts disabled actions in round brackets, for example "(Delete File...)", so one list comparison
// covers order, wording and enabled state.
QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isEnabled() ? a->text() : QLatin1Char('(') + a->text() + QLatin1Char(')'));
    return texts;
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one and
// each data row, so changes on disk do not carry over to the next test. trigger() sits in the
// plain private section because a slot would be run as a test. Each tree test builds its own model
// over m_kit, mostly with a view, and acts through the view's menus or directly on the disk, then
// compares model rows, signals and files.
class TestFileTree : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KitDevAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The kit folder inside m_dir. Its name holds a blank, so the paths built in these tests also
    // cover blanks, although the name rules refuse them for new entries.
    QString m_kit;

    // Runs an action of the index's context menu as the user would.
    // The watcher may have dropped the loaded entries: the path loads again.
    void trigger(FileTreeView& view, const QString& path, const QString& text)
    {
        auto* model = qobject_cast<FileTreeModel*>(view.model());
        // fetchPath() loads the folders on the way down, so the entry need not have been expanded
        // before. The menu belongs to the caller and is freed when this method returns.
        std::unique_ptr<QMenu> menu(view.createContextMenu(model->fetchPath(path)));
        // A failed check leaves only trigger(), not the test that called it; the failure is
        // recorded and the test goes on to its next line.
        QVERIFY(menu);
        for (QAction* a : menu->actions()) {
            // The label must match in full, including the dots at its end, as in "Rename File...".
            if (a->text() == text) {
                a->trigger();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no action ") + text));
    }

private slots:
    // The kit folder gets seven entries, two of which are hidden (".hidden" and ".git"). The other
    // five are the row count the tests wait for: two folders, "_out" and "native", and three
    // files.
    void init()
    {
        m_app = std::make_unique<KitDevAppDir>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_kit = m_dir->filePath(QStringLiteral("my kit"));
        writeFile(m_kit + QStringLiteral("/kit.xml"), "<sedonaKit/>");
        writeFile(m_kit + QStringLiteral("/Beta.sedona"));
        writeFile(m_kit + QStringLiteral("/alpha.sedona"));
        writeFile(m_kit + QStringLiteral("/.hidden"));
        writeFile(m_kit + QStringLiteral("/native/util.c"));
        writeFile(m_kit + QStringLiteral("/_out/built.kit"));
        writeFile(m_kit + QStringLiteral("/.git/config"));
    }
    void cleanup()
    {
        // Hooks set by the tests capture local variables by reference. Once the test has returned
        // these are gone, so the hook must be removed before anything can call it again.
        KitDevFileDialogs::setHook(nullptr);
        m_dir.reset();
        m_app.reset();
    }

    // Entries load on demand, folders first, sorted case-sensitively,
    // without hidden ones; "_out" shows but is not watched.
    void listsFoldersLazily()
    {
        FileTreeModel model;
        model.addRootFolder(m_kit);
        const QModelIndex root = model.index(0, 0);
        QCOMPARE(model.data(root).toString(), QStringLiteral("my kit"));
        // A folder not yet loaded reports children but no rows. That lets a view offer to expand
        // it, while canFetchMore() tells that the listing is still to come.
        QVERIFY(model.hasChildren(root));
        QCOMPARE(model.rowCount(root), 0);
        QVERIFY(model.canFetchMore(root));
        model.fetchMore(root);
        QVERIFY(!model.canFetchMore(root));
        // The order within each group goes by character code: "_out" comes before "native" because
        // '_' (0x5F) is less than 'n' (0x6E), and "Beta" before "alpha" because 'B' (0x42) is less
        // than 'a' (0x61).
        QCOMPARE(model.childPaths(root),
                 (QStringList{m_kit + "/_out", m_kit + "/native", m_kit + "/Beta.sedona", m_kit + "/alpha.sedona",
                              m_kit + "/kit.xml"}));
        // Row 1 is "native". Loading the root does not load the folders inside it, so util.c is
        // not counted yet.
        QCOMPARE(model.rowCount(model.index(1, 0, root)), 0);
        QCOMPARE(model.topLevelIndexOf(m_kit + QStringLiteral("/native")), root);
        // Sorted here so that the check does not depend on the order in which folders were added
        // to the watcher. "native" is watched already although its own entries are not loaded.
        QStringList watched = model.watchedFolders();
        watched.sort();
        QCOMPARE(watched, (QStringList{m_kit, m_kit + "/native"}));
    }

    // A file made outside the program inside a shown folder appears by
    // itself; a new sub-folder starts collapsed.
    void followsChangesOnDisk()
    {
        FileTreeModel model;
        FileTreeView view(nullptr);
        view.setModel(&model);
        model.addRootFolder(m_kit);
        view.expand(model.index(0, 0));
        view.show();
        // Waits for the first listing to finish before the disk is changed, so that the new
        // entries below have to arrive as a change and not as part of that listing.
        QTRY_COMPARE(model.rowCount(model.index(0, 0)), 5);
        QVERIFY(writeFile(m_kit + QStringLiteral("/Gamma.sedona")));
        QVERIFY(QDir(m_kit).mkdir(QStringLiteral("docs")));
        // Change notices come through the event loop, so the test polls for up to five seconds
        // instead of checking once.
        QTRY_VERIFY_WITH_TIMEOUT(model.indexOfPath(m_kit + QStringLiteral("/Gamma.sedona")).isValid(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(model.indexOfPath(m_kit + QStringLiteral("/docs")).isValid(), 5000);
        QVERIFY(!view.isExpanded(model.indexOfPath(m_kit + QStringLiteral("/docs"))));
        QTRY_VERIFY(model.watchedFolders().contains(m_kit + QStringLiteral("/docs")));
        // A removed folder leaves the watcher.
        QVERIFY(QDir(m_kit + QStringLiteral("/docs")).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(!model.watchedFolders().contains(m_kit + QStringLiteral("/docs")), 5000);
    }

    // A change in a shown folder (here an atomic save, which replaces the
    // file) refreshes the folder by difference: the rows that stay keep
    // their "*" marks, the current-file flag, their expansion and the
    // selection; new entries take their sorted place and gone ones leave.
    void refreshKeepsRowState()
    {
        FileTreeModel model;
        FileTreeView view(nullptr);
        view.setModel(&model);
        model.addRootFolder(m_kit);
        const QModelIndex root = model.index(0, 0);
        view.expand(root);
        view.show();
        QTRY_COMPARE(model.rowCount(root), 5);
        const QString beta = m_kit + QStringLiteral("/Beta.sedona");
        const QString alpha = m_kit + QStringLiteral("/alpha.sedona");
        // Loads "native" down to util.c and takes the parent index, so there is a loaded child
        // below the folder whose expansion is to survive.
        const QModelIndex native = model.fetchPath(m_kit + QStringLiteral("/native/util.c")).parent();
        view.expand(native);
        model.setFileModified(beta, true);
        model.setCurrentFile(alpha);
        view.setCurrentIndex(model.indexOfPath(alpha));

        // QSaveFile writes to a temporary file beside the target and renames it over alpha.sedona
        // on commit(). The folder changes although the set of names ends up the same, and the row
        // must not be taken for a new one.
        QSaveFile save(alpha);
        QVERIFY(save.open(QIODevice::WriteOnly));
        save.write("class alpha {}\n");
        QVERIFY(save.commit());
        QVERIFY(writeFile(m_kit + QStringLiteral("/Delta.sedona")));
        QVERIFY(QFile::remove(m_kit + QStringLiteral("/kit.xml")));
        // Both waits are needed before the rows are compared: the removal and the new file may be
        // noticed in separate refreshes.
        QTRY_VERIFY_WITH_TIMEOUT(!model.indexOfPath(m_kit + QStringLiteral("/kit.xml")).isValid(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(model.indexOfPath(m_kit + QStringLiteral("/Delta.sedona")).isValid(), 5000);

        // Still five rows. "Delta" goes between "Beta" and "alpha", since 'D' follows 'B' and
        // capitals come before small letters, so alpha moves from row 3 to row 4.
        QCOMPARE(model.childPaths(root), (QStringList{m_kit + "/_out", m_kit + "/native", beta,
                                                      m_kit + "/Delta.sedona", alpha}));
        QCOMPARE(model.indexOfPath(beta).data().toString(), QStringLiteral("Beta.sedona *"));
        QVERIFY(model.indexOfPath(alpha).data(FileCurrentFileRole).toBool());
        QVERIFY(view.isExpanded(model.indexOfPath(m_kit + QStringLiteral("/native"))));
        // The selection has to move along with alpha to row 4; staying at row 3 would select
        // Delta.sedona.
        QCOMPARE(view.currentIndex(), model.indexOfPath(alpha));
    }

    // Paths are told apart by letter case: two files whose names differ
    // only in case are two rows, and marks and flags land on the one named.
    void pathsAreCaseSensitive()
    {
        const QString upper = m_kit + QStringLiteral("/Foo.sedona");
        const QString lower = m_kit + QStringLiteral("/foo.sedona");
        // Needs a file system that tells letter case apart. On one that does not, both writes
        // would reach the same file and there would be one row instead of two.
        QVERIFY(writeFile(upper));
        QVERIFY(writeFile(lower));
        FileTreeModel model;
        model.addRootFolder(m_kit);
        model.fetchMore(model.index(0, 0));
        const QModelIndex upperIndex = model.indexOfPath(upper);
        const QModelIndex lowerIndex = model.indexOfPath(lower);
        QVERIFY(upperIndex.isValid() && lowerIndex.isValid());
        QVERIFY(upperIndex != lowerIndex);
        QCOMPARE(upperIndex.data(Qt::UserRole).toString(), upper);
        QCOMPARE(lowerIndex.data(Qt::UserRole).toString(), lower);
        // For an entry already loaded, fetchPath() gives the same index as indexOfPath() and so
        // must pick the same one of the two names.
        QCOMPARE(model.fetchPath(lower), lowerIndex);
        // A third spelling finds neither row: the lookup has no fallback that ignores case.
        QVERIFY(!model.indexOfPath(m_kit + QStringLiteral("/FOO.sedona")).isValid());
        model.setFileModified(lower, true);
        model.setCurrentFile(lower);
        // The indexes taken before the marks are read again here, so marking a file must change
        // the data of its row and not rebuild the rows.
        QCOMPARE(lowerIndex.data().toString(), QStringLiteral("foo.sedona *"));
        QCOMPARE(upperIndex.data().toString(), QStringLiteral("Foo.sedona"));
        QVERIFY(lowerIndex.data(FileCurrentFileRole).toBool());
        QVERIFY(!upperIndex.data(FileCurrentFileRole).toBool());
    }

    // Folder and file rules have separate expected columns because they differ on the dot:
    // "main.c" is a valid file name but not a valid folder name.
    void nameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("file");
        QTest::newRow("digits") << "build2" << true << true;
        QTest::newRow("zero") << "build0" << true << true;
        QTest::newRow("dash and underscore") << "a-b_c" << true << true;
        QTest::newRow("dot") << "main.c" << false << true;
        QTest::newRow("blank") << "a b" << false << false;
        // This row and the next fix the length limit from both sides: 32 characters pass, 33 fail.
        QTest::newRow("32 characters") << QString(32, QLatin1Char('a')) << true << true;
        QTest::newRow("33 characters") << QString(33, QLatin1Char('a')) << false << false;
        // Refused as a file name as well, so allowing dots in file names does not let the parent
        // folder through.
        QTest::newRow("parent") << ".." << false << false;
        QTest::newRow("slash") << "a/b" << false << false;
    }
    void nameRules()
    {
        QFETCH(QString, name);
        // QTEST compares the result with the named column of the current data row, which is why
        // only the name is fetched above.
        QTEST(FileTreeView::isValidFolderName(name), "folder");
        QTEST(FileTreeView::isValidFileName(name), "file");
    }

    void newFileFromTemplate_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("contains");
        // A name without a suffix gets ".sedona", and the template's class name is the base name
        // with a capital first letter: "counter" gives "Counter".
        QTest::newRow("no suffix") << "counter" << "counter.sedona" << "public class Counter\n";
        QTest::newRow("header") << "util.h" << "util.h" << "#ifndef __Util_H";
        // An empty "contains" column means that the file must be created empty, as no template
        // applies to this suffix.
        QTest::newRow("no template") << "notes.txt" << "notes.txt" << "";
    }
    void newFileFromTemplate()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, created);
        QFETCH(QString, contains);
        FileTreeModel model;
        FileTreeView view(nullptr);
        view.setModel(&model);
        model.addRootFolder(m_kit);
        QSignalSpy opened(&view, &FileTreeView::fileActivated);
        QString caption;
        // Stands in for the file dialog: it notes the caption and returns a path in the folder it
        // was handed. For "counter" and the kit folder that is ".../my kit/counter", before the
        // view adds the suffix.
        KitDevFileDialogs::setHook([&](KitDevFileDialogs::Kind, const QString& c, const QString& dir, const QString&) {
            caption = c;
            return dir + QLatin1Char('/') + chosen;
        });
        trigger(view, m_kit, QStringLiteral("New File..."));
        QCOMPARE(caption, QStringLiteral("New File Path"));
        const QString path = m_kit + QLatin1Char('/') + created;
        QVERIFY(QFileInfo::exists(path));
        const QByteArray text = readFile(path);
        // Every array contains an empty one, so contains() would pass for any content; the empty
        // case needs its own check.
        if (contains.isEmpty())
            QVERIFY(text.isEmpty());
        else
            QVERIFY2(text.contains(contains.toUtf8()), text.constData());
        // The placeholder must have been replaced, not copied into the new file.
        QVERIFY(!text.contains("<% CompName %>"));
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), path);
    }

    // An existing file keeps its content, gets a new time stamp and opens.
    void newFileKeepsExistingContent()
    {
        const QString path = m_kit + QStringLiteral("/Beta.sedona");
        // Gives the file some content first, since init() leaves it empty and a file emptied by
        // mistake would look unchanged.
        QVERIFY(writeFile(path, "class Beta {}\n"));
        QFile(path).setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime);
        FileTreeModel model;
        FileTreeView view(nullptr);
        view.setModel(&model);
        model.addRootFolder(m_kit);
        QSignalSpy opened(&view, &FileTreeView::fileActivated);
        KitDevFileDialogs::setHook([&](KitDevFileDialogs::Kind, const QString&, const QString&, const QString&) {
            return path;
        });
        view.newFile(m_kit);
        QCOMPARE(readFile(path), QByteArray("class Beta {}\n"));
        QVERIFY(QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) < 60);
        QTRY_COMPARE(opened.size(), 1);
        // An existing file that was chosen is opened but does not count as added, so no path is
        // remembered.
        QVERIFY(view.recentAddedPath().isEmpty());
    }

    // Renames tell where the entry went (so editors can follow); bad or
    // taken names are refused with a message.
    void renamesFilesAndFolders()
    {
        FileTreeModel model;
        FileTreeView view(nullptr);
        view.setModel(&model);
        model.addRootFolder(m_kit);
        model.fetchMore(model.index(0, 0));
        // Each signal carries the old path and then the new one; the view emits it once per
        // successful rename.
        QSignalSpy renamed(&view, &FileTreeView::pathRenamed);

        answerName(QStringLiteral("Beta0.sedona"));
        trigger(view, m_kit + QStringLiteral("/Beta.sedona"), QStringLiteral("Rename File..."));
        // Compared without waiting: the rename and its signal have to be finished by the time the
        // triggered action returns.
        QCOMPARE(renamed.size(), 1);
        QCOMPARE(renamed.at(0), (QList<QVariant>{m_kit + "/Beta.sedona", m_kit + "/Beta0.sedona"}));
        QVERIFY(QFileInfo::exists(m_kit + QStringLiteral("/Beta0.sedona")));

        QString message;
        // alpha.sedona already exists in the same folder, so kit.xml must not be renamed over it.
        answerName(QStringLiteral("alpha.sedona"), &message);
        trigger(view, m_kit + QStringLiteral("/kit.xml"), QStringLiteral("Rename File..."));
        QTRY_COMPARE(message, QStringLiteral("Rename Failed|Please make sure file/folder 'alpha.sedona' not exist."));

        message.clear();
        // The dot makes this name invalid for a folder, though a file could have it; the menu
        // entry decides which rule applies.
        answerName(QStringLiteral("na.tive"), &message);
        trigger(view, m_kit + QStringLiteral("/native"), QStringLiteral("Rename Folder..."));
        QTRY_COMPARE(message, QStringLiteral("Rename Failed|Invalid new name 'na.tive'"));

        answerName(QStringLiteral("native0"));
        trigger(view, m_kit + QStringLiteral("/native"), QStringLiteral("Rename Folder..."));
        // Exactly two signals after four attempts shows that the two refused renames emitted
        // nothing.
        QCOMPARE(renamed.size(), 2);
        QCOMPARE(renamed.at(1), (QList<QVariant>{m_kit + "/native", m_kit + "/native0"}));
        QVERIFY(QFileInfo::exists(m_kit + QStringLiteral("/native0/util.c")));
    }

    void newFolderNames()
    {
        FileTreeModel model;
        FileTreeView view(nullptr);
        view.setModel(&model);
        model.addRootFolder(m_kit);
        answerName(QStringLiteral("build0"));
        trigger(view, m_kit, QStringLiteral("New Folder..."));
        // A final 0 in the name is accepted, as in the "zero" row of nameRules_data().
        QVERIFY(QFileInfo(m_kit + QStringLiteral("/build0")).isDir());
        QString message;
        answerName(QStringLiteral("a b"), &message);
        trigger(view, m_kit, QStringLiteral("New Folder..."));
        QTRY_COMPARE(message, QStringLiteral("Add New Folder Failed|Invalid folder name 'a b'"));
        QVERIFY(!QFileInfo::exists(m_kit + QStringLiteral("/a b")));
    }

    // The menus by entry; the kit folder cannot be renamed, the current
    // file (and its folder) cannot be deleted.
    void menusAndFlags()
    {
        FileTreeModel model;
        FileTreeView view(nullptr);
        view.setModel(&model);
        model.addRootFolder(m_kit);
        model.fetchMore(model.index(0, 0));
        const QString util = m_kit + QStringLiteral("/native/util.c");
        // Loads util.c before it is made current. Its row has to exist for the font and mark
        // checks below, which look it up with indexOfPath().
        QVERIFY(model.fetchPath(util).isValid());
        model.setCurrentKit(model.index(0, 0));
        // The current file moves from util.c to kit.xml and back, so the flag must be taken from
        // the old file whenever a new one is set.
        model.setCurrentFile(util);
        model.setCurrentFile(m_kit + QStringLiteral("/kit.xml"));
        model.setCurrentFile(util);
        QCOMPARE(model.currentKitIndex(), model.index(0, 0));
        QVERIFY(!model.indexOfPath(m_kit + QStringLiteral("/kit.xml")).data(FileCurrentFileRole).toBool());
        // Bold marks the current kit and italic the current file, so the two states are told apart
        // by font.
        QVERIFY(model.index(0, 0).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(model.indexOfPath(util).data(Qt::FontRole).value<QFont>().italic());
        model.setFileModified(util, true);
        QCOMPARE(model.indexOfPath(util).data().toString(), QStringLiteral("util.c *"));

        std::unique_ptr<QMenu> top(view.createContextMenu(model.index(0, 0)));
        QCOMPARE(actionTexts(top.get()), (QStringList{"New File...", "New Folder..."}));
        // Delete is disabled for "native" because the current file util.c lies inside it. The
        // entry stays in the menu, whereas the kit folder's menu has no rename or delete entry at
        // all.
        std::unique_ptr<QMenu> folder(view.createContextMenu(model.indexOfPath(m_kit + QStringLiteral("/native"))));
        QCOMPARE(actionTexts(folder.get()),
                 (QStringList{"New File...", "New Folder...", "Rename Folder...", "(Delete Folder...)"}));
        std::unique_ptr<QMenu> current(view.createContextMenu(model.indexOfPath(util)));
        QCOMPARE(actionTexts(current.get()), (QStringList{"Rename File...", "(Delete File...)"}));
        std::unique_ptr<QMenu> other(view.createContextMenu(model.indexOfPath(m_kit + QStringLiteral("/kit.xml"))));
        QCOMPARE(actionTexts(other.get()), (QStringList{"Rename File...", "Delete File..."}));
    }

    // Deleting a folder removes links inside it, never what they point to,
    // and a linked folder goes as a link only.
    void deleteNeverFollowsLinks()
    {
        // Lies beside the kit folder within the temporary folder, so nothing but a followed link
        // could lead a delete in the kit to keep.sedona.
        const QString outside = m_dir->filePath(QStringLiteral("outside"));
        QVERIFY(writeFile(outside + QStringLiteral("/keep.sedona"), "keep"));
        // The two links cover different paths: "linked" is met while its parent folder is being
        // emptied, and "alias" is itself the entry to delete.
        QVERIFY(QFile::link(outside, m_kit + QStringLiteral("/native/linked")));
        QVERIFY(QFile::link(outside, m_kit + QStringLiteral("/alias")));
        FileTreeModel model;
        FileTreeView view(nullptr);
        view.setModel(&model);
        model.addRootFolder(m_kit);
        model.fetchMore(model.index(0, 0));

        answerNextModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
        trigger(view, m_kit + QStringLiteral("/alias"), QStringLiteral("Delete Folder..."));
        // Asks about the link itself. exists() follows links, so it would also be false for a link
        // left behind with its target gone.
        QVERIFY(!QFileInfo(m_kit + QStringLiteral("/alias")).isSymLink());
        QCOMPARE(readFile(outside + QStringLiteral("/keep.sedona")), QByteArray("keep"));

        answerNextModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
        trigger(view, m_kit + QStringLiteral("/native"), QStringLiteral("Delete Folder..."));
        // The folder can only go once it is empty, so its absence also shows that the link inside
        // it was removed.
        QVERIFY(!QFileInfo::exists(m_kit + QStringLiteral("/native")));
        QCOMPARE(readFile(outside + QStringLiteral("/keep.sedona")), QByteArray("keep"));

        // No keeps the file.
        answerNextModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click(); });
        trigger(view, m_kit + QStringLiteral("/kit.xml"), QStringLiteral("Delete File..."));
        QVERIFY(QFileInfo::exists(m_kit + QStringLiteral("/kit.xml")));
    }
};

// Provides main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFileTree)
#include "tst_file_tree.moc"
