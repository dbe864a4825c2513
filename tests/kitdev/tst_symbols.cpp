// The symbol builder on real universal-ctags output with the shipped Sedona
// option file, and the symbol tree built from it.

#include "kitdev_test_support.h"
#include "symbol_builder.h"
#include "symbol_tree.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char* const kCounter = R"(**
** Counts up
**
public class Counter
  extends Component
{
  @config property int step = 1
  define Str NAME = "{ not a block }"
  int total

  virtual override void execute()
  {
    int local = step
    if (local > 0) total += local
  }

  action void reset() { total := 0 }
}

internal class Helper
{
  static int twice(int x) { return x * 2 }
}
)";

// A second source with exactly two symbols, the class Other and its method run. Tests compare that
// count, so a new member here changes what they expect.
const char* const kOther = R"(class Other
{
  void run()
  {
  }
}
)";

// Creates the parent folders first, so callers can name a file in a folder that does not exist
// yet. False means that the file could not be opened or that fewer bytes than given were taken.
bool writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(text) == text.size();
}

// The line defaults to 1 and the file is fixed, so tags made here differ in name and kind alone
// unless the caller changes them afterwards.
TagRowData tag(const QString& name, const QString& kind, int line = 1)
{
    TagRowData t;
    t.name = name;
    t.kind = kind;
    t.line = line;
    t.file = QStringLiteral("/k/a.sedona");
    return t;
}

// Reads the display text of column 0 of the direct children, in row order. An invalid parent
// stands for the root, so it yields the top-level rows and not an empty list.
QStringList namesOf(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names << model.index(row, 0, parent).data().toString();
    return names;
}

// Returns an invalid index when no child has the name. As an invalid index also means the root, a
// nested lookup whose outer name is missing goes on at the top level; the comparison with the
// expected names then fails, or waits on where it is retried.
QModelIndex childNamed(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        if (child.data().toString() == name)
            return child;
    }
    return QModelIndex();
}

} // namespace

// Tests the chain from one output line of the tags program, through the builder's queued runs, to
// the tree items, the model and the view. The builder works asynchronously: a test starts a run
// and then lets the event loop turn, through a signal spy or a QTRY macro, before it looks at the
// result. Folders are made anew for each test, so files, scripts and watched paths do not carry
// over.
class TestSymbols : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KitDevAppDir> m_app;
    // Holds the kits' sources. QTemporaryDir deletes the folder when it is destroyed, so paths
    // from makeKit are good until cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;

    // A kit below a folder whose names hold blanks.
    QString makeKit(const QString& name)
    {
        // The blank in "My Sources", together with the one in "src dir" below, makes any splitting
        // of paths at blanks show up as a wrong file name.
        const QString kit = m_dir->filePath(QStringLiteral("My Sources/%1").arg(name));
        writeFile(kit + QStringLiteral("/src dir/Counter.sedona"), kCounter);
        writeFile(kit + QStringLiteral("/Other.sedona"), kOther);
        return kit;
    }

private slots:
    void init()
    {
        m_app = std::make_unique<KitDevAppDir>();
        m_dir = std::make_unique<QTemporaryDir>();
        // The application folder has to exist before the option file is copied into its tools
        // folder. QFile::copy does not overwrite, so the copy also relies on that folder being
        // fresh for this test.
        const QString tools = toolsDir(QStringLiteral("ctags")).filePath(QStringLiteral("sedona.ctags"));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_SOURCE_DIR "/app/tools/ctags/sedona.ctags"), tools));
        // Skipping here in init skips each test of the class, including those that merely parse
        // text or build items from made-up tags.
        if (QStandardPaths::findExecutable(QStringLiteral("ctags")).isEmpty())
            QSKIP("universal-ctags is not installed");
    }
    void cleanup()
    {
        m_dir.reset();
        m_app.reset();
    }

    void parsesOutputLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("lineNum");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("code");
        // Columns padded with blanks: the fields are name, kind, line, file and source text. Of
        // the source text "class Foo" just the first word is expected as code.
        QTest::newRow("padded columns")
            << QStringLiteral("Foo              class         3 /tmp/kit/Foo.sedona class Foo\n") << true << "Foo"
            << "class" << 3 << "/tmp/kit/Foo.sedona"
            << "class";
        // With tabs between the fields, the blanks of "/tmp/My Kit/a b.sedona" belong to the path.
        // The indentation before "virtual" is dropped from the code.
        QTest::newRow("tabs keep blanks in paths")
            << QStringLiteral("run\tmethod\t12\t/tmp/My Kit/a b.sedona\t  virtual void run()") << true << "run"
            << "method" << 12 << "/tmp/My Kit/a b.sedona"
            << "virtual";
        // A relative path is expected to be resolved against the current directory of the process,
        // so that files can be compared by absolute path later.
        QTest::newRow("relative file") << QStringLiteral("x\tfield\t2\tsub/x.sedona\tint x") << true << "x"
                                       << "field" << 2 << QDir::current().absoluteFilePath(QStringLiteral("sub/x.sedona"))
                                       << "int";
        QTest::newRow("too few fields") << QStringLiteral("Foo class 3") << false << "" << "" << 0 << "" << "";
        QTest::newRow("no line number") << QStringLiteral("Foo\tclass\tx\t/a.sedona\tclass Foo") << false << "" << ""
                                        << 0 << "" << "";
    }
    void parsesOutputLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        TagRowData t;
        QCOMPARE(SymbolBuilder::parseLine(line, &t), ok);
        // For a refused line the contents of t are left unspecified; the empty columns of those
        // rows are mere fillers.
        if (!ok)
            return;
        QTEST(t.name, "name");
        QTEST(t.kind, "kind");
        QTEST(t.line, "lineNum");
        QTEST(t.file, "file");
        QTEST(t.code, "code");
    }

    // Classes, methods and fields of real sources, in file order, in a
    // folder whose path has blanks.
    void buildsTagsOfSedonaSources()
    {
        const QString kit = makeKit(QStringLiteral("counterKit"));
        SymbolBuilder builder;
        QSignalSpy ready(&builder, &SymbolBuilder::tagsReady);
        QVERIFY(builder.generateTags(kit));
        // The true from generateTags tells that the request was taken, not that tags exist. They
        // arrive with the signal, which needs the event loop that wait runs.
        QVERIFY(ready.wait(10000));
        // The result maps the absolute path of a source to the list of its tags.
        const auto tags = ready.at(0).at(0).value<TagRowDataHash>();
        QCOMPARE(tags.size(), 2);
        const QString counter = kit + QStringLiteral("/src dir/Counter.sedona");
        QVERIFY(tags.contains(counter));
        QStringList got;
        for (const TagRowData& t : tags.value(counter)) {
            QCOMPARE(t.file, counter);
            got << QStringLiteral("%1 %2 %3").arg(t.kind, t.name).arg(t.line);
        }
        // The list is compared in order, so it checks sorting by line as well as content. The
        // fields keep their place among the methods, and Helper with its method follows Counter's
        // members.
        QCOMPARE(got, (QStringList{"class Counter 4", "field step 7", "field NAME 8", "field total 9",
                                   "method execute 11", "method reset 17", "class Helper 20", "method twice 22"}));
        QCOMPARE(tags.value(kit + QStringLiteral("/Other.sedona")).size(), 2);
    }

    void reportsMissingAndEmptyPaths()
    {
        SymbolBuilder builder;
        QSignalSpy ready(&builder, &SymbolBuilder::tagsReady);
        LogCapture log;
        // A missing folder is refused at once with a false and one warning; an existing folder
        // without sources, below, is a valid request.
        QVERIFY(!builder.generateTags(m_dir->filePath(QStringLiteral("nothing here"))));
        QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("code path doesn't exist:")), 1);

        QDir().mkpath(m_dir->filePath(QStringLiteral("empty")));
        QVERIFY(builder.generateTags(m_dir->filePath(QStringLiteral("empty"))));
        QVERIFY(ready.wait(10000));
        // A run that finds nothing still delivers, with an empty hash. A receiver needs that
        // signal to learn that the run is over and old symbols are gone.
        QVERIFY(ready.at(0).at(0).value<TagRowDataHash>().isEmpty());
    }

    // A request made while a run goes on waits for it; each run delivers
    // only its own files.
    void queuesRequestsWithoutMixingKits()
    {
        const QString a = makeKit(QStringLiteral("kitA"));
        const QString b = makeKit(QStringLiteral("kitB"));
        SymbolBuilder builder;
        QSignalSpy ready(&builder, &SymbolBuilder::tagsReady);
        QVERIFY(builder.generateTags(a));
        // Called before the event loop has turned, so the first run cannot have been reported as
        // finished; the request is still accepted and must wait its turn.
        QVERIFY(builder.generateTags(b));
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, 10000);
        for (int i = 0; i < 2; ++i) {
            // Results come in the order of the requests, so the first signal belongs to kitA and
            // the second to kitB.
            const QString root = i == 0 ? a : b;
            const QStringList files = ready.at(i).at(0).value<TagRowDataHash>().keys();
            QCOMPARE(files.size(), 2);
            // The slash after the root makes the prefix match whole folder names: "/kitA/" does
            // not match a file below "/kitAB".
            for (const QString& f : files)
                QVERIFY2(f.startsWith(root + QLatin1Char('/')), qPrintable(f));
        }
        // With the queue worked off, the builder no longer names a folder it is working on.
        QVERIFY(builder.runPath().isEmpty());
    }

    // A crashing tags program delivers nothing; the queue goes on after it.
    void crashDeliversNothing()
    {
        const QString script = toolsDir(QStringLiteral("ctags")).filePath(QStringLiteral("ctags"));
        // The script prints one well-formed tag line before it kills itself. Without that line the
        // test could not tell output that was thrown away from output that was never there.
        QVERIFY(writeFile(script, "#!/bin/sh\nprintf 'A\\tclass\\t1\\t/x.sedona\\tclass A\\n'\nkill -SEGV $$\n"));
        // The file has to be executable by its owner, or the program would fail to start and the
        // crash would not be reached.
        QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SymbolBuilder builder;
        QSignalSpy ready(&builder, &SymbolBuilder::tagsReady);
        LogCapture log;
        QVERIFY(builder.generateTags(m_dir->path()));
        // Any second existing folder will do. Its own warning, the second of the two awaited
        // below, proves that the queue moved on after the first crash.
        QVERIFY(builder.generateTags(m_app->path()));
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Logging::WarnLevel, QStringLiteral("Failed building tags exit code:")), 2, 10000);
        QVERIFY(!builder.isRunning());
        QCOMPARE(ready.size(), 0);
    }

    void groupsTagsUnderClasses_data()
    {
        QTest::addColumn<QString>("classKind");
        QTest::newRow("lower case") << QStringLiteral("class");
        QTest::newRow("upper case") << QStringLiteral("CLASS");
    }
    void groupsTagsUnderClasses()
    {
        QFETCH(QString, classKind);
        const QList<TagRowData> tags{tag("f", "function"), tag("A", classKind), tag("g", "function"),
                                     tag("B", classKind), tag("h", "function")};
        SymbolFileTreeItem file(QStringLiteral("/k/a.sedona"), tags);
        QCOMPARE(file.childCount(), 3);
        QStringList shape;
        for (TreeItem* child : file.children()) {
            QStringList members;
            for (TreeItem* m : child->children())
                members << m->data(Qt::DisplayRole, 0).toString();
            shape << child->data(Qt::DisplayRole, 0).toString() + QLatin1Char('[') + members.join(QLatin1Char(','))
                    + QLatin1Char(']');
        }
        // f comes before any class and therefore stays directly below the file, without members; g
        // goes to A and h to B.
        QCOMPARE(shape, (QStringList{"f[]", "A[g]", "B[h]"}));
        // The key under which the expansion of a class is remembered joins the file path, a plus
        // sign and the class name, so classes of the same name in two files do not share a state.
        QCOMPARE(file.child(1)->data(SymbolExpandStateRole, 0).toString(), QStringLiteral("/k/a.sedona+A"));
        QCOMPARE(file.child(1)->data(Qt::DecorationRole, 0).value<QIcon>().isNull(), false);
    }

    // Files whose names differ only in letter case are two files: each
    // keeps its own node, and a refresh of one never lands on the other.
    void filesDifferingInCaseStayApart()
    {
        SymbolTreeModel model;
        const auto tagsOf = [](const QString& file, const QString& name) {
            TagRowData t = tag(name, QStringLiteral("class"));
            t.file = file;
            return QList<TagRowData>{t};
        };
        const QString upper = QStringLiteral("/k/Foo.sedona");
        const QString lower = QStringLiteral("/k/foo.sedona");
        // Finds a file's row by its full path, from either the tooltip or the expansion key, and
        // returns its top-level symbols. The comparison is case-sensitive, as the two paths differ
        // in one letter's case.
        const auto classOf = [&](const QString& file) {
            for (int row = 0; row < model.rowCount(); ++row) {
                const QModelIndex index = model.index(row, 0);
                if (index.data(Qt::ToolTipRole).toString() == file || index.data(SymbolExpandStateRole).toString() == file)
                    return namesOf(model, index).join(QLatin1Char(','));
            }
            return QStringLiteral("(none)");
        };
        model.buildSymbolTreeItems({{upper, tagsOf(upper, QStringLiteral("Foo"))}, {lower, tagsOf(lower, QStringLiteral("foo"))}});
        QCOMPARE(model.rowCount(), 2);
        // A hash with one file is a partial update: files it does not mention keep their rows.
        // Refreshing first one and then the other would overwrite a neighbour if paths were
        // matched without regard to case.
        model.buildSymbolTreeItems({{lower, tagsOf(lower, QStringLiteral("fooAgain"))}});
        model.buildSymbolTreeItems({{upper, tagsOf(upper, QStringLiteral("FooAgain"))}});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(classOf(upper), QStringLiteral("FooAgain"));
        QCOMPARE(classOf(lower), QStringLiteral("fooAgain"));
    }

    // The tree of a kit: first build expands all, activation opens a
    // symbol's line, a saved file refreshes only its own symbols, stale
    // symbols and deleted files go, the expansion survives.
    void treeFollowsTheKit()
    {
        const QString kit = makeKit(QStringLiteral("treeKit"));
        SymbolTreeModel model;
        SymbolTreeView view;
        view.setModel(&model);
        // The two connections bracket an update: the view notes what is open before rows change
        // and applies it again afterwards. With one of them missing, a refresh would lose the
        // expansion.
        connect(&model, &SymbolTreeModel::symbolsAboutToBeUpdated, &view, &SymbolTreeView::saveExpandState);
        connect(&model, &SymbolTreeModel::symbolsUpdated, &view, &SymbolTreeView::restoreExpandState);
        QSignalSpy updated(&model, &SymbolTreeModel::symbolsUpdated);
        QSignalSpy opened(&view, &SymbolTreeView::fileActivated);

        model.setCodePath(kit);
        QVERIFY(updated.wait(10000));
        // The flag is true for the first build of a kit, on which the view opens everything, and
        // false for later refreshes, on which it restores what the user had.
        QCOMPARE(updated.at(0).at(0).toBool(), true);
        // The rows do not follow the displayed names: Other.sedona in the kit's own folder comes
        // before Counter.sedona in "src dir".
        QCOMPARE(namesOf(model, QModelIndex()), (QStringList{"Other.sedona", "Counter.sedona"}));
        const QModelIndex counterFile = model.index(1, 0);
        QCOMPARE(namesOf(model, counterFile), (QStringList{"Counter", "Helper"}));
        const QModelIndex counterClass = model.index(0, 0, counterFile);
        QCOMPARE(namesOf(model, counterClass), (QStringList{"step", "NAME", "total", "execute", "reset"}));
        QVERIFY(view.isExpanded(counterFile) && view.isExpanded(counterClass));

        // Activation: a file only toggles, a member opens its line at column 1.
        view.onItemActivated(counterFile);
        QVERIFY(!view.isExpanded(counterFile));
        QCOMPARE(opened.size(), 0);
        view.onItemActivated(model.index(3, 0, counterClass));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0), (QList<QVariant>{kit + "/src dir/Counter.sedona", 11, 1}));

        // The same path again does nothing.
        model.setCodePath(kit);
        QCOMPARE(model.rowCount(), 2);

        // A saved file refreshes its own symbols only; Other keeps its row
        // and its (collapsed) state, Counter stays collapsed.
        view.expand(model.index(0, 0));
        const QString counterPath = kit + QStringLiteral("/src dir/Counter.sedona");
        QVERIFY(writeFile(counterPath, QByteArray(kCounter).replace("int total", "int total\n  int count")));
        model.onFileModificationChanged(counterPath, true);
        // The change from modified to unmodified is what stands for a save; the later save in this
        // test sends just the false.
        model.onFileModificationChanged(counterPath, false);
        QVERIFY(updated.wait(10000));
        QCOMPARE(updated.last().at(0).toBool(), false);
        // Plain model indexes do not outlive a change of rows, so both files are looked up again
        // by name.
        const QModelIndex otherFile = childNamed(model, QModelIndex(), QStringLiteral("Other.sedona"));
        const QModelIndex counterAgain = childNamed(model, QModelIndex(), QStringLiteral("Counter.sedona"));
        QVERIFY(view.isExpanded(otherFile));
        QVERIFY(!view.isExpanded(counterAgain));
        QCOMPARE(namesOf(model, childNamed(model, counterAgain, QStringLiteral("Counter"))),
                 (QStringList{"step", "NAME", "total", "count", "execute", "reset"}));

        // A saved file without any tag loses its symbols.
        // (The folder's own change signal for the write may come first.)
        QVERIFY(writeFile(counterPath, "** nothing left\n"));
        // The source now holds a comment alone. The run finds no tag for it, and the file's row
        // itself must go, not merely its children.
        model.onFileModificationChanged(counterPath, false);
        QTRY_COMPARE_WITH_TIMEOUT(namesOf(model, QModelIndex()), QStringList{"Other.sedona"}, 10000);

        // A file deleted on disk goes at its folder's change signal.
        QVERIFY(model.watchedFolders().contains(kit));
        // No editor signal is sent for the deletion; the watched folder alone has to lead to the
        // update.
        QVERIFY(QFile::remove(kit + QStringLiteral("/Other.sedona")));
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 0, 10000);
    }

    // Moving to another kit while a run of the first goes on shows only
    // the second kit's files and stops following the first kit's folders.
    void switchingKitsKeepsTreesApart()
    {
        const QString a = makeKit(QStringLiteral("firstKit"));
        const QString b = m_dir->filePath(QStringLiteral("secondKit"));
        QVERIFY(writeFile(b + QStringLiteral("/Only.sedona"), kOther));
        SymbolTreeModel model;
        QSignalSpy updated(&model, &SymbolTreeModel::symbolsUpdated);
        model.setCodePath(a);
        model.setCodePath(b);
        QTRY_COMPARE_WITH_TIMEOUT(namesOf(model, QModelIndex()), QStringList{"Only.sedona"}, 10000);
        // The tree may look right while a run is still going. Waiting until the builder is idle
        // and comparing once more catches a late result of the first kit.
        QTRY_VERIFY_WITH_TIMEOUT(!model.builder()->isRunning(), 10000);
        QCOMPARE(namesOf(model, QModelIndex()), QStringList{"Only.sedona"});
        // Equality, not mere containment, shows that the first kit's folder and its "src dir" are
        // both no longer watched.
        QCOMPARE(model.watchedFolders(), QStringList{b});
    }

    // A source written in place by another program (no folder changes, no
    // editor saves it) shows what it has now: a method taken out goes.
    void symbolsFollowTheFileOnDisk()
    {
        const QString kit = makeKit(QStringLiteral("diskKit"));
        SymbolTreeModel model;
        model.setCodePath(kit);
        const QString counterPath = kit + QStringLiteral("/src dir/Counter.sedona");
        // Looks everything up anew on each call, since it is polled while the model replaces its
        // rows.
        auto counterMembers = [&] {
            return namesOf(model, childNamed(model, childNamed(model, QModelIndex(), QStringLiteral("Counter.sedona")),
                                             QStringLiteral("Counter")));
        };
        QTRY_COMPARE_WITH_TIMEOUT(counterMembers(), (QStringList{"step", "NAME", "total", "execute", "reset"}), 10000);
        QByteArray text(kCounter);
        text.replace("action void reset() { total := 0 }", "");
        QFile file(counterPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The file is emptied and rewritten under the same directory entry. Deleting or renaming
        // it would change the folder, and the test would then no longer show that the file itself
        // is followed.
        QVERIFY(file.resize(0));
        QCOMPARE(file.write(text), text.size());
        // Closing flushes QFile's buffer, so the new text is on disk before the wait below lets
        // the model react.
        file.close();
        QTRY_COMPARE_WITH_TIMEOUT(counterMembers(), (QStringList{"step", "NAME", "total", "execute"}), 10000);
    }
};

// The view and the icons need a GUI application object, which this macro creates before it runs
// the tests. The moc file is included below because the Q_OBJECT class is declared in a source
// file.
QTEST_MAIN(TestSymbols)
#include "tst_symbols.moc"
