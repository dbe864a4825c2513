// Wire-sheet user libraries: the .cps files in category folders, their
// creation, renaming, deletion, copy and paste, and the refusals.

#include "app_paths.h"
#include "base_user_lib_box.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {
// Reports that no wire sheet is open, so the library box is tested on its own; the drop test at
// the end depends on this null.
class NoSheet : public IUserLibHost
{
public:
    WireSheet::WireSheetScene* currentWireSheetScene() override { return nullptr; }
};

// The using-declaration makes dropMimeData public, so a test can call it directly instead of
// simulating a mouse drag.
class OpenBox : public CompositeBox
{
public:
    using CompositeBox::CompositeBox;
    using CompositeBox::dropMimeData;
};

// Tests compare the stored file with this whole text, the final newline included, so
// createUserLibFile has to write it unchanged.
const QString Xml = QStringLiteral("<sedonaComposite><schema/><composite/><links/></sedonaComposite>\n");
} // namespace

// Tests share nothing on disk: init() points the application folder at a new temporary folder
// before each test function and each data row. Modal questions are answered by a timer, so a test
// sets m_answer before the call that may ask.
class TestUserLibs : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QTimer m_answerer;
    // The button the timer presses in the next message box. init() sets it back to No, so a test
    // that expects consent has to say so.
    QMessageBox::StandardButton m_answer = QMessageBox::No;
    // The text of each message box met since init(), in order; its size shows how many boxes
    // appeared.
    QStringList m_asked;
    NoSheet m_host;

    QDir libDir() const { return QDir(m_dir->filePath(QStringLiteral("user_libs/wiresheet"))); }
    // A failed QVERIFY in here returns from this helper only; the calling test is marked as failed
    // but runs on.
    void write(const QString& relative, const QString& text = Xml)
    {
        // QFile::open makes no folders, so the category comes first: for "X/a.cps" the path is
        // "X", and mkpath also creates the missing parents of the library folder.
        libDir().mkpath(QFileInfo(relative).path());
        QFile f(libDir().filePath(relative));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // The category item of that name ("Default" is always there as well).
    static QTreeWidgetItem* category(QTreeWidget& box, const QString& name)
    {
        for (int i = 0; i < box.topLevelItemCount(); ++i) {
            if (box.topLevelItem(i)->text(0) == name)
                return box.topLevelItem(i);
        }
        // Callers use the result without a null check, so the category must exist on disk and
        // loadComposites() must have run before the lookup.
        return nullptr;
    }
    // A missing file and an empty one both give an empty string, so only a comparison with
    // non-empty text proves that the file exists.
    QString read(const QString& relative) const
    {
        QFile f(libDir().filePath(relative));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        m_answerer.setInterval(10);
        // A modal message box blocks the test in its own event loop, and this timer still fires
        // there. A box without the wanted button is closed instead, so the test can't hang on it.
        // Other modal widgets are left alone.
        connect(&m_answerer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_asked << box->text();
                if (QAbstractButton* b = box->button(m_answer))
                    b->click();
                else
                    box->close();
            }
        });
        m_answerer.start();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        setAppDirForTesting(m_dir->path());
        m_asked.clear();
        m_answer = QMessageBox::No;
    }

    void cleanup() { setAppDirForTesting(QString()); }

    void freshFolderAndFileLayout()
    {
        CompositeBox box(&m_host);
        box.loadComposites();
        QCOMPARE(box.topLevelItemCount(), 1);
        QCOMPARE(box.topLevelItem(0)->text(0), QStringLiteral("Default"));
        QCOMPARE(box.topLevelItem(0)->childCount(), 0);
        QVERIFY(box.createUserLibFile(Xml, QStringLiteral("a"), QStringLiteral("X")));
        QCOMPARE(read(QStringLiteral("X/a.cps")), Xml);
        // The expanded state is set before the second load to check that reloading the tree keeps
        // it.
        box.topLevelItem(0)->setExpanded(true);
        box.loadComposites();
        QCOMPARE(box.topLevelItemCount(), 2);
        QVERIFY(box.topLevelItem(0)->isExpanded());
        QCOMPARE(box.topLevelItem(1)->child(0)->text(0), QStringLiteral("a"));
    }

    void overwriteIsAskedFor()
    {
        write(QStringLiteral("X/a.cps"), QStringLiteral("old"));
        CompositeBox box(&m_host);
        m_answer = QMessageBox::No;
        QVERIFY(!box.createUserLibFile(Xml, QStringLiteral("a"), QStringLiteral("X")));
        // Comparing the whole list checks both the wording and that exactly one question was
        // asked.
        QCOMPARE(m_asked, QStringList{QStringLiteral("User_Lib 'a' already exists, overwrite?")});
        QCOMPARE(read(QStringLiteral("X/a.cps")), QStringLiteral("old"));
        m_answer = QMessageBox::Yes;
        QVERIFY(box.createUserLibFile(Xml, QStringLiteral("a"), QStringLiteral("X")));
        QCOMPARE(read(QStringLiteral("X/a.cps")), Xml);
    }

    // A write that fails half way keeps the library that was there (the
    // process may write only a few bytes per file here).
    void failedOverwriteKeepsTheOldLibrary()
    {
        write(QStringLiteral("X/a.cps"), QStringLiteral("old"));
        CompositeBox box(&m_host);
        struct rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process when a write passes the file size limit. Ignored, it
        // lets the write fail with an error that writeUserLib can report.
        const auto previous = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered; the hard limit stays, so the old value can be restored.
        // The 200 characters written below exceed 16 bytes, while the existing "old" takes 3.
        small.rlim_cur = 16;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = box.writeUserLib(libDir().filePath(QStringLiteral("X/a.cps")), QString(200, QLatin1Char('x')));
        // Limit and signal handler are restored before any check, because a failing check leaves
        // the function at once and would leave later tests under the limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
        QVERIFY(!written);
        QCOMPARE(read(QStringLiteral("X/a.cps")), QStringLiteral("old"));
        // Neither the library root nor the category may keep a leftover partial file; hidden files
        // are listed too, so that one with a dot name would show up.
        QCOMPARE(libDir().entryList({QStringLiteral("*")}, QDir::Files | QDir::Hidden, QDir::Name).size(), 0);
        QCOMPARE(QDir(libDir().filePath(QStringLiteral("X"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("a.cps")});
    }

    // The tree: "Default" is there whenever the folder is read, categories
    // carry their folder, libraries their file, icon and no drop target.
    void treeItems()
    {
        write(QStringLiteral("X/a.cps"));
        CompositeBox box(&m_host);
        box.loadComposites();
        QCOMPARE(box.topLevelItemCount(), 2);
        QTreeWidgetItem* deflt = box.topLevelItem(0);
        QTreeWidgetItem* x = box.topLevelItem(1);
        QCOMPARE(deflt->text(0), QStringLiteral("Default"));
        // Role 32 holds the absolute path on categories and libraries alike. Role 33 holds the
        // category name and is unset on a library, which tells the two kinds apart.
        QCOMPARE(x->data(0, 32).toString(), QFileInfo(libDir().filePath(QStringLiteral("X"))).absoluteFilePath());
        QCOMPARE(x->data(0, 33).toString(), QStringLiteral("X"));
        QTreeWidgetItem* lib = x->child(0);
        QCOMPARE(lib->data(0, 32).toString(), QFileInfo(libDir().filePath(QStringLiteral("X/a.cps"))).absoluteFilePath());
        QVERIFY(!lib->data(0, 33).isValid());
        QCOMPARE(lib->flags(), Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
        // The icon path is relative to the working directory, so a null icon is accepted when the
        // image can't be found from there.
        QVERIFY(!lib->icon(0).isNull() || !QFile::exists(QStringLiteral("images/icons/x16/composite.png")));
        // A category is no library: nothing to copy or drag.
        box.setCurrentItem(x);
        QVERIFY(!box.isCopyEnabled());
        QVERIFY(box.getUserLibData(x).isEmpty());
        box.setCurrentItem(lib);
        QVERIFY(box.isCopyEnabled());
    }

    void categoriesStayInsideTheLibraryFolder_data()
    {
        QTest::addColumn<QString>("category");
        QTest::newRow("parent") << QStringLiteral("..");
        // From user_libs/wiresheet this climbs two levels and ends in "evil" directly under the
        // temporary folder, where the search in the test would still find a stray file.
        QTest::newRow("up and over") << QStringLiteral("../../evil");
        QTest::newRow("nested") << QStringLiteral("a/b");
        QTest::newRow("absolute") << m_dir->filePath(QStringLiteral("abs"));
        QTest::newRow("hidden") << QStringLiteral(".hidden");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
    }

    void categoriesStayInsideTheLibraryFolder()
    {
        QFETCH(QString, category);
        CompositeBox box(&m_host);
        m_answer = QMessageBox::Ok;
        QVERIFY(!box.createUserLibFile(Xml, QStringLiteral("lib"), category));
        QCOMPARE(m_asked.size(), 1);
        // The search covers the whole temporary folder, not just the library folder, so that a
        // file written one or two levels up is found. QDir::Hidden is needed for the ".hidden"
        // row.
        QDirIterator it(m_dir->path(), {QStringLiteral("*.cps")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY(!it.hasNext());
    }

    void renameAndItsRefusal()
    {
        write(QStringLiteral("X/a.cps"));
        write(QStringLiteral("Y/b.cps"));
        CompositeBox box(&m_host);
        box.loadComposites();
        QTreeWidgetItem* a = category(box, QStringLiteral("X"))->child(0);
        QVERIFY(box.updateUserLib(a, QStringLiteral("c"), QStringLiteral("X")));
        QVERIFY(libDir().exists(QStringLiteral("X/c.cps")));
        box.loadComposites();
        // The item is fetched again after the reload rather than reusing the pointer from before
        // it.
        QTreeWidgetItem* c = category(box, QStringLiteral("X"))->child(0);
        // Y/b.cps already exists and m_answer is still No, so the library has to stay under its
        // old name and category.
        QVERIFY(!box.updateUserLib(c, QStringLiteral("b"), QStringLiteral("Y")));
        QVERIFY(libDir().exists(QStringLiteral("X/c.cps")));
        QVERIFY(!box.updateUserLib(c, QStringLiteral("d"), QStringLiteral("../out")));
        QVERIFY(libDir().exists(QStringLiteral("X/c.cps")));
    }

    void pasteProposesTheCurrentCategory()
    {
        write(QStringLiteral("X/a.cps"));
        CompositeBox box(&m_host);
        box.loadComposites();
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("application/x-composite-components"), Xml.toUtf8());
        // The clipboard takes ownership of the mime data, which is why it is allocated with new
        // and never deleted here.
        QApplication::clipboard()->setMimeData(mime);
        QVERIFY(box.isPasteEnabled());
        // The current item is the library, not its category, so the paste has to derive "X" from
        // the item's parent.
        box.setCurrentItem(category(box, QStringLiteral("X"))->child(0));
        QSignalSpy spy(&box, &BaseUserLibBox::createUserLibRequested);
        // The slot is called by name, so renaming it still compiles; the signal count below is
        // what would catch that.
        QMetaObject::invokeMethod(&box, "doPaste");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(1).toString(), QStringLiteral("X"));
        // The edit dialog proposes it, with a name from the date.
        CompositeEditDialog dialog(QStringLiteral("user_lib_12141730"), QStringLiteral("X"));
        dialog.setupUi();
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"));
        auto* category = dialog.findChild<QComboBox*>(QStringLiteral("categoryEdit"));
        QCOMPARE(category->currentText(), QStringLiteral("X"));
        QVERIFY(dialog.okButton()->isEnabled());
        name->setText(QStringLiteral("has space"));
        QVERIFY(!name->hasAcceptableInput());
        QVERIFY(!dialog.okButton()->isEnabled());
        // The name is made valid again first, so that the disabled button below can only come from
        // the category.
        name->setText(QStringLiteral("fine_1"));
        category->setEditText(QString());
        QVERIFY(!dialog.okButton()->isEnabled());
        category->setEditText(QStringLiteral("../up"));
        QVERIFY(!dialog.okButton()->isEnabled());
    }

    void deletingLibrariesAndCategories()
    {
        write(QStringLiteral("X/a.cps"));
        libDir().mkpath(QStringLiteral("Empty"));
        CompositeBox box(&m_host);
        box.loadComposites();
        // The spy counts across the whole test: a refused deletion must leave it at 0, and
        // removing the empty category brings it to 1.
        QSignalSpy changed(&box, &CompositeBox::compositeChanged);
        // A category with a library is refused.
        box.setCurrentItem(category(box, QStringLiteral("X")));
        // The refusal is a message to acknowledge, not a question, so the timer is set to press
        // Ok.
        m_answer = QMessageBox::Ok;
        QMetaObject::invokeMethod(&box, "doDelete");
        QVERIFY(libDir().exists(QStringLiteral("X/a.cps")));
        QCOMPARE(changed.count(), 0);
        // An empty one goes after the confirmation.
        box.setCurrentItem(category(box, QStringLiteral("Empty")));
        m_answer = QMessageBox::Yes;
        QMetaObject::invokeMethod(&box, "doDelete");
        QVERIFY(!libDir().exists(QStringLiteral("Empty")));
        QCOMPARE(changed.count(), 1);
        // A library, declined and then confirmed.
        box.setCurrentItem(category(box, QStringLiteral("X"))->child(0));
        m_answer = QMessageBox::No;
        QMetaObject::invokeMethod(&box, "doDelete");
        QVERIFY(libDir().exists(QStringLiteral("X/a.cps")));
        m_answer = QMessageBox::Yes;
        QMetaObject::invokeMethod(&box, "doDelete");
        QVERIFY(!libDir().exists(QStringLiteral("X/a.cps")));
    }

    void dropWithoutAWireSheetCreatesNothing()
    {
        OpenBox box(&m_host);
        box.loadComposites();
        QSignalSpy spy(&box, &BaseUserLibBox::createUserLibRequested);
        QMimeData mime;
        mime.setData(QStringLiteral("application/x-composite-components"), Xml.toUtf8());
        QTreeWidgetItem* category = box.topLevelItem(0);
        // The drop is reported as handled even though no sheet can supply the components, so the
        // return value alone doesn't show that a library was made.
        QVERIFY(box.dropMimeData(category, 0, &mime, Qt::CopyAction));
        // Running the event loop briefly gives a request that is emitted later, after the drop has
        // returned, the chance to reach the spy.
        QTest::qWait(20);
        QCOMPARE(spy.count(), 0);
    }
};

// Runs the private slots as tests in the order of their declaration, with a QApplication because
// the widgets and the clipboard need one.
QTEST_MAIN(TestUserLibs)
#include "tst_user_libs.moc"
