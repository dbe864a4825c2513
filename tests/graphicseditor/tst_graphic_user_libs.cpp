// Graphic user libraries: base paths, taking a library out, creating and
// editing, package export and import, dashboard widget generation and the
// dashboard widget management dialog.

#include "found_test_support.h"

#include "app_paths.h"
#include "dashboard_widget_management_dialog.h"
#include "graphic_user_lib_box.h"
#include "gx_composite_edit_dialog.h"
#include "gx_doc.h"
#include "gx_widget_data.h"
#include "input_dialog.h"
#include "zip_worker.h"

#include <QDesktopServices>
#include <QImage>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <functional>

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTreeWidget>
#include "palette_drag.h"

#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

// Creates the missing parent folders first, because QFile does not make them when it opens a file
// for writing. The result is true when the write took as many bytes as were given. The QFile
// closes as it leaves scope, so the content is on disk before the caller goes on.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty bytes, the same as an empty file.
// importAsksBeforeReplacing relies on this: it expects "" for files that the import did not write.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Escapes a value for use inside a double-quoted XML attribute. A raw newline there would reach
// the reader as a space, so it is written as a character reference: "a\nb" becomes "a&#10;b". The
// newline is replaced after the escaping, since the other order would turn the & of "&#10;" into
// "&amp;".
QString xmlEscaped(const QString& text)
{
    QString s = text.toHtmlEscaped();
    s.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    return s;
}

// One page object: properties as (name, type, value, extra attributes), and
// an optional binding.
struct Obj
{
    QString name;
    QString dataType = QStringLiteral("Label");
    // The inner lists are read with value(i), so a property may leave out its trailing fields.
    // Name and value are escaped by libraryXml, but the fourth field goes into the tag as it is
    // and has to be valid XML attribute text already.
    QList<QStringList> properties;
    // Component path with its slot, such as "/p/q/r.out". When empty, the object gets no
    // valueEvent at all and counts as unbound.
    QString bindPath;
};

// Builds a one-layer page in the form the library files have. Objects keep the order of the list,
// which is also the order the tests expect when they read them back or look at the files packed
// for them.
QByteArray libraryXml(const QList<Obj>& objects, const QString& basePath = QString())
{
    QString xml = QStringLiteral("<grDoc><canvas version=\"1\" x=\"0\" y=\"0\" width=\"300\" height=\"200\" "
                                 "baseBindingPath=\"%1\"/><layers><layer>")
                      .arg(basePath);
    for (const Obj& o : objects) {
        // The arguments go in with one multi-argument arg() call, so a percent sign inside a name
        // is not taken for a placeholder. The group name "old" is fixed, so that a test can tell
        // whether taking the library out gave the objects a new group.
        xml += QStringLiteral("<grObject name=\"%1\" label=\"%1\" dataTypeId=\"web.test.%2\" dataType=\"%2\" "
                              "widgetClass=\"GrLabel\" userPropertyEnabled=\"1\" groupName=\"old\"><properties>")
                   .arg(o.name, o.dataType);
        for (const QStringList& p : o.properties) {
            xml += QStringLiteral("<property name=\"%1\" type=\"%2\" value=\"%3\" %4/>")
                       .arg(xmlEscaped(p.value(0)), p.value(1), xmlEscaped(p.value(2)), p.value(3));
        }
        xml += QStringLiteral("</properties><contraints/><valueEvents>");
        if (!o.bindPath.isEmpty())
            xml += QStringLiteral("<valueEvent propName=\"text\"><dataSource compPath=\"%1\" slotName=\"out\" "
                                  "typeName=\"t::T\"/><processor value=\"PassThrough\" dataType=\"QString\"/><rules/>"
                                  "</valueEvent>")
                       .arg(o.bindPath);
        xml += QStringLiteral("</valueEvents><menuActions/></grObject>");
    }
    xml += QStringLiteral("</layer></layers></grDoc>");
    return xml.toUtf8();
}

// Names come in the order in which the archive lists them, and the export tests compare that order
// as well. An archive that cannot be opened gives an empty list, which then fails the comparison.
QStringList zipNames(const QString& path)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return {};
    return zip.getFileNameList();
}

// Writes the entry names exactly as given, with no check for "..", backslashes or repeated names,
// so that the import tests can build archives that an export would not produce. Parent folders of
// the archive itself must exist.
bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto& e : entries) {
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first)))
            return false;
        f.write(e.second);
        // A QuaZip archive writes one entry at a time, so this one is closed before the next is
        // opened.
        f.close();
    }
    // Closing writes the archive's directory, so the error code is asked for after it and covers
    // that last step too.
    zip.close();
    return zip.getZipError() == 0;
}

// Runs action on the next modal dialog that shows up; counts the answers.
void answerNextModal(std::function<void(QWidget*)> action, int* answered = nullptr)
{
    // The timer has no owner and outlives this call, because the dialog opens later, inside the
    // statement the test runs next. It goes on polling until some modal window appears, so arm it
    // right before the call that opens the dialog, and let the counter live at least as long.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, answered]() {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before the action runs, so that one call answers one dialog even if the
            // action lets further events through. deleteLater is used because this code runs from
            // the timer's own signal and still needs the captured action.
            timer->stop();
            timer->deleteLater();
            if (answered)
                ++*answered;
            action(w);
        }
    });
    // The timer fires in whichever event loop is running, which includes the nested loop of a
    // dialog's exec(). That is how a blocked test can still be answered.
    timer->start(10);
}

// Answers the modal dialogs that open while it lives, one action each, in order.
class ModalScript : public QObject
{
public:
    explicit ModalScript(QList<std::function<void(QWidget*)>> actions)
        : m_actions(std::move(actions))
    {
        // Each tick takes one action off the list and runs it on the modal window of that moment.
        // An action must therefore close its dialog, or the next tick hands the same dialog to the
        // next action. Once the list is empty, dialogs are left alone.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (w && !m_actions.isEmpty())
                m_actions.takeFirst()(w);
        });
        m_timer.start(5);
    }

private:
    QList<std::function<void(QWidget*)>> m_actions;
    QTimer m_timer;
};

// Answers every modal window while it lives and logs it: a message box with
// its text (answered Ok), any other dialog with its class name, handed to
// the next of `dialogs` or else rejected.
class ModalLog : public QObject
{
public:
    // With no actions given, dialogs other than message boxes are rejected, so a test can prove
    // that none opened by comparing the log. Keep the object in a scope of its own when another
    // helper has to answer later dialogs, as both would poll for the same window.
    explicit ModalLog(QList<std::function<void(QWidget*)>> dialogs = {})
        : m_dialogs(std::move(dialogs))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activeModalWidget();
            // Skips a window that is not shown yet or is hidden again, so that it does not enter
            // the log.
            if (!w || !w->isVisible())
                return;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                // The text is taken before the click, since the click closes the box.
                seen << box->text();
                // A box without an Ok button is rejected instead, so the waiting code gets its
                // control back in either case.
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
                return;
            }
            seen << QString::fromLatin1(w->metaObject()->className());
            if (!m_dialogs.isEmpty())
                m_dialogs.takeFirst()(w);
            else if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
        });
        m_timer.start(5);
    }
    QStringList seen;

private:
    QList<std::function<void(QWidget*)>> m_dialogs;
    QTimer m_timer;
};

// The main window's status line, as the conversion command reports to it
// through the box's status signal.
class FakeMainWindow : public QWidget
{
    Q_OBJECT
public:
    FakeMainWindow() { setObjectName(QStringLiteral("ZelMainWindow")); }
public slots:
    // The number that comes with the message is dropped; the tests compare the texts and their
    // order.
    void showStatusMsg(QString message, int) { messages << message; }

public:
    QStringList messages;
};

// Takes the place of the desktop's handler for file addresses while a package is made. The folder
// that the box wants to show is recorded here instead of opening a window on the machine that runs
// the tests.
class UrlRecorder : public QObject
{
    Q_OBJECT
public slots:
    // QDesktopServices calls this slot by its name, so renaming it means changing the string in
    // zipAndWait as well.
    void openUrl(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

// The box with its protected operations reachable.
class TestBox : public GraphicUserLibBox
{
public:
    // Performs a drop without a real drag. A null parent stands for the empty space below the
    // rows.
    bool drop(QTreeWidgetItem* parent, int index, const QMimeData* data)
    {
        return dropMimeData(parent, index, data, Qt::CopyAction);
    }
    // Hands on the answer of editComposite: true when the library was changed, false when the
    // dialog was accepted with everything as before. It blocks while the edit dialog is open, so
    // the answer has to be armed first.
    bool edit(QTreeWidgetItem* item, const QString& name, const QString& category)
    {
        return editComposite(item, name, category);
    }
    // Unpacks and waits for the worker; true when the files are written.
    bool unzipAndWait(const QString& path)
    {
        // The spy exists before the import starts, so a signal that comes early is not missed.
        QSignalSpy done(this, &GraphicUserLibBox::unzipFinished);
        if (!doUnzipUserLib(path))
            return false;
        // Waits up to 20 seconds, but not at all if the signal is already there. Waiting runs the
        // event loop, which is also what lets a test's timers answer the questions about existing
        // files.
        if (done.isEmpty() && !done.wait(20000))
            return false;
        // Exactly one signal, carrying true. An entry that the import refuses to write does not
        // make this false, so the tests for refused entries look at the disk as well.
        return done.size() == 1 && done.first().first().toBool();
    }
    // Packs and waits for the worker; true when it succeeded, which shows
    // as the package's folder being opened.
    bool zipAndWait(const QString& path, const QString& target)
    {
        UrlRecorder recorder;
        // Registered before the packing starts, so the request to open the folder cannot get past
        // the recorder.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "openUrl");
        bool started = doZipUserLib(path, target);
        QElapsedTimer timer;
        timer.start();
        // The worker is a child of the box while it runs, so its disappearance marks the end.
        // qWait lets events and deferred deletions through meanwhile, and after 20 seconds the
        // loop gives up.
        while (started && findChild<ZipWorker*>() && timer.elapsed() < 20000)
            QTest::qWait(5);
        // Taken off before the recorder leaves scope, because QDesktopServices keeps a pointer to
        // it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // One address and no more: the folder of the package, so a target of /tmp/x/pump.gul has
        // to give /tmp/x.
        return started && recorder.urls == QList<QUrl>{QUrl::fromLocalFile(QFileInfo(target).absolutePath())};
    }
};


// The day as eight digits, as it stands in the root folder of an exported package: the library
// pump of Pumps is packed below "Pumps-pump_" followed by these digits.
const QString Today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));

} // namespace

// Each test, and each row of a data-driven test, starts from a fresh application folder that
// init() makes and cleanup() removes. Tests put the library files they need there first and then
// load a box from them, so none depends on what another one left behind.
class TestGraphicUserLibs : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    // Turns a path relative to the application folder into a full one, for the folder of the
    // current test.
    QString app(const QString& relative) const { return m_app->filePath(relative); }

private slots:
    void init() { m_app = std::make_unique<TestAppDir>(); }
    void cleanup() { m_app.reset(); }

    // "common" is the deepest folder that the paths share, and "candidates" lists the choices from
    // the shallowest down. For "two slots", /a/b/c and /a/b/d share /a/b, which gives none, /a and
    // /a/b.
    void basePaths_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("common");
        QTest::addColumn<QStringList>("candidates");
        QTest::newRow("two slots") << QStringList{"/a/b/c.x", "/a/b/d.y"} << "/a/b" << QStringList{"none", "/a", "/a/b"};
        // With a single binding the whole component path is the common one. Just the slot after
        // the dot is cut off: "/a/b/c.x" gives "/a/b/c".
        QTest::newRow("one slot") << QStringList{"/a/b/c.x"} << "/a/b/c" << QStringList{"none", "/a", "/a/b", "/a/b/c"};
        QTest::newRow("nothing shared") << QStringList{"/a/x.y", "/b/z.w"} << "" << QStringList{"none"};
        // The second path shortens the result to /a/b, and the third, which has /a/b/c in common
        // with the first, must not lengthen it again.
        QTest::newRow("shorter later") << QStringList{"/a/b/c/d.x", "/a/b/e.x", "/a/b/c/f.x"} << "/a/b"
                                       << QStringList{"none", "/a", "/a/b"};
        // Without bindings commonBasePath gives "/", yet there are no candidates, not even the
        // entry for "none". That differs from "nothing shared", where "none" remains as the one
        // choice.
        QTest::newRow("no bindings") << QStringList{} << "/" << QStringList{};
    }

    void basePaths()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, common);
        QFETCH(QStringList, candidates);
        QCOMPARE(GraphicUserLibBox::commonBasePath(paths), common);
        QList<Obj> objects;
        for (int i = 0; i < paths.size(); ++i) {
            // The slot is cut off and replaced by "out", so "/a/b/c.x" becomes "/a/b/c.out" in the
            // page. The candidates must come out the same as for the original slots, as they
            // depend on the component paths alone.
            const QString path = paths.at(i).section(QLatin1Char('.'), 0, 0);
            objects << Obj{QStringLiteral("L%1").arg(i), QStringLiteral("Label"), {}, path + QStringLiteral(".out")};
        }
        GxDoc doc;
        QVERIFY(doc.setContent(libraryXml(objects)));
        // The second argument is the text used for the choice of no base path, and it comes first
        // in the list.
        QCOMPARE(GraphicUserLibBox::getBasePathCandidates(&doc, QStringLiteral("none")), candidates);
    }

    // "marked" is the row that must carry the star, or -1 when the dialog is to have no path list
    // at all. An empty current path belongs to row 0, and so does a stored path that is no longer
    // among the candidates, as in "stale path".
    void editDialogMarksTheCurrentPath_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("marked");
        QTest::newRow("no bindings") << QStringList{} << "" << -1;
        QTest::newRow("stored none") << QStringList{"No Base Binding Path", "/a", "/a/b"} << "" << 0;
        QTest::newRow("stored path") << QStringList{"No Base Binding Path", "/a", "/a/b"} << "/a/b" << 2;
        QTest::newRow("stale path") << QStringList{"No Base Binding Path", "/a"} << "/x" << 0;
    }

    void editDialogMarksTheCurrentPath()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, current);
        QFETCH(int, marked);
        GxCompositeEditDialog dialog(QStringLiteral("lib"), QStringLiteral("Default"), paths, current);
        dialog.setupUi();
        auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("basePathEditor"));
        // An empty path list leaves the tree out, and the dialog then reports an empty base path.
        if (marked < 0) {
            QVERIFY(!tree);
            QCOMPARE(dialog.basePath(), QString());
            return;
        }
        QVERIFY(tree);
        QCOMPARE(tree->topLevelItemCount(), paths.size());
        // Exactly one row has the star, and the others have an empty first column.
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(tree->topLevelItem(i)->text(0), i == marked ? QStringLiteral("*") : QString());
        // The marked row is also the one chosen at the start. For row 0 basePath() gives the
        // entry's label, not an empty string, so a caller has to tell that label from a real path.
        QCOMPARE(dialog.basePath(), paths.at(marked));
        // The categories offered are the graphic library folders.
        QVERIFY(dialog.findChild<QComboBox*>(QStringLiteral("categoryEdit"))->findText(QStringLiteral("Default")) >= 0);
    }

    // A library put on a page twice must not end up as one big group, and its parts must be
    // movable. Both rounds read the same file and compare the group names they get.
    void takingALibraryOutRegroupsAndUnlocks()
    {
        const QString path = app(QStringLiteral("user_libs/graphic/Default/two.grl"));
        QVERIFY(writeBytes(path, libraryXml({{"A", "Label", {{"locked", "bool", "1"}}, {}},
                                              {"B", "Label", {{"locked", "bool", "1"}}, {}}})));
        GraphicUserLibBox box;
        box.loadComposites();
        QTreeWidgetItem* item = box.topLevelItem(0)->child(0);
        QCOMPARE(box.getFilePath(item), path);
        QStringList groups;
        // Within a round both objects share one group name, while the second round has to bring a
        // different name.
        for (int round = 0; round < 2; ++round) {
            GxDoc doc;
            QVERIFY(doc.setContent(box.getUserLibData(item)));
            const QList<GxWidgetData*> objects = doc.widgetDataList();
            QCOMPARE(objects.size(), 2);
            QCOMPARE(objects.at(0)->groupName, objects.at(1)->groupName);
            // The files hold "1" for this property, so the "0" was set while the library was taken
            // out.
            QCOMPARE(objects.at(0)->properties.value(QStringLiteral("locked")).toString(), QStringLiteral("0"));
            groups << objects.at(0)->groupName;
            // The objects in the list belong to the caller, who deletes them.
            qDeleteAll(objects);
        }
        QVERIFY(groups.at(0) != groups.at(1));
        QVERIFY(groups.at(0) != QLatin1String("old"));
        // A file that is no page comes out as it is.
        QVERIFY(writeBytes(path, "not xml"));
        // The file was rewritten without loading the palette again, so this also shows that the
        // data is read from disk on each call and not kept from the load.
        QCOMPARE(box.getUserLibData(item), QByteArray("not xml"));
    }

    // A drag that starts in the tree can swallow the mouse release and leave the tree waiting. The
    // click that follows has to work at once, which shows as the expanded category closing.
    void firstClickAfterADragIsTaken()
    {
        const QString path = app(QStringLiteral("user_libs/graphic/Default/one.grl"));
        QVERIFY(writeBytes(path, libraryXml({{"A", "Label", {}, {}}})));
        GraphicUserLibBox box;
        box.loadComposites();
        box.resize(240, 320);
        box.show();
        // The mouse steps need real positions on a shown window, so the test waits until the box
        // is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTreeWidgetItem* category = box.topLevelItem(0);
        // Expanded for two reasons: the library row must be visible to be dragged, and the click
        // needs something to collapse.
        category->setExpanded(true);
        QVERIFY(dragOutThenClick(&box, category->child(0), category));
        QVERIFY(!category->isExpanded());
        // Removing succeeds just if the file is still there, so dragging a library out did not
        // take it from the palette's folder.
        QVERIFY(QFile::remove(path));
    }

    // Follows one library through its life: dropped, created as "pair", edited without a change,
    // renamed, and stripped of its base path. The steps build on each other, so their order
    // matters.
    void dropsCreateAndEdit()
    {
        TestBox box;
        // Gives the category Pumps a library of its own, which the second drop needs as its
        // target. It stays the first child of Pumps, so the library created later is found as
        // child 1.
        QVERIFY(writeBytes(userLibGraphicDir().absoluteFilePath(QStringLiteral("Pumps/old.grl")), libraryXml({})));
        box.loadComposites();
        // The drops are only recorded here; creation is driven below.
        QObject::disconnect(&box, &BaseUserLibBox::createUserLibRequested, &box, &BaseUserLibBox::onCreateComposite);
        QSignalSpy requested(&box, &GraphicUserLibBox::createGraphicUserLibRequested);
        QMimeData mime;
        // Both bindings lie below /p/q, so the create dialog offers none, /p and /p/q, in that
        // order.
        const QByteArray xml = libraryXml({{"A", "Label", {}, "/p/q/r.out"}, {"B", "Label", {}, "/p/q/s.out"}});
        mime.setData(QStringLiteral("application/x-composite-gx-objects"), xml);
        QTreeWidgetItem* pumps = box.topLevelItem(1);
        QCOMPARE(pumps->text(0), QStringLiteral("Pumps"));
        QVERIFY(box.drop(pumps, 0, &mime));
        QVERIFY(box.drop(pumps->child(0), 0, &mime)); // on a library of the category
        QVERIFY(box.drop(nullptr, 5, &mime)); // empty space below the categories
        QCOMPARE(requested.count(), 3);
        // The second argument of the request is the category. A drop on a library counts for the
        // category around it, and a drop on empty space goes to Default.
        QCOMPARE(requested.at(0).at(1).toString(), QStringLiteral("Pumps"));
        QCOMPARE(requested.at(1).at(1).toString(), QStringLiteral("Pumps"));
        QCOMPARE(requested.at(2).at(1).toString(), QStringLiteral("Default"));
        // The dropped page is passed on byte for byte.
        QCOMPARE(requested.at(0).at(0).toString().toUtf8(), xml);
        // The request arrives queued at the create dialog; choose the base path "/p/q".
        QSignalSpy created(&box, &GraphicUserLibBox::graphicUserLibCreated);
        int asked = 0;
        answerNextModal([](QWidget* w) {
            auto* dialog = qobject_cast<GxCompositeEditDialog*>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Create Graphic User_Lib"));
            auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("basePathEditor"));
            // Row 2 is /p/q, after "none" in row 0 and /p in row 1.
            tree->setCurrentItem(tree->topLevelItem(2));
            dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("pair"));
            dialog->onAccept();
        }, &asked);
        requested.clear();
        // Comes back after the dialog is closed, so the file and the signal can be checked in the
        // next lines.
        box.onCreateComposite(QString::fromUtf8(xml), QStringLiteral("Pumps"));
        QCOMPARE(asked, 1);
        QCOMPARE(created.count(), 1);
        const QString path = userLibGraphicDir().absoluteFilePath(QStringLiteral("Pumps/pair.grl"));
        // Read back from disk through a new GxDoc, so the check covers what was written and not
        // what the box holds in memory.
        GxDoc saved;
        QVERIFY(saved.loadFile(path));
        QCOMPARE(saved.baseBindingPath(), QStringLiteral("/p/q"));

        // Puts the new library into the tree. Rows are looked up again after a load rather than
        // kept from before it.
        box.loadComposites();
        QTreeWidgetItem* item = box.topLevelItem(1)->child(1);
        // The current base path again, same name and category: no change.
        answerNextModal([](QWidget* w) { qobject_cast<GxCompositeEditDialog*>(w)->onAccept(); });
        // False, as accepting the dialog without a change must not count as an edit.
        QVERIFY(!box.edit(item, QStringLiteral("pair"), QStringLiteral("Pumps")));
        // Only the name changes: the file moves, and that is a change.
        answerNextModal([](QWidget* w) {
            auto* dialog = qobject_cast<GxCompositeEditDialog*>(w);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Graphic User_Lib"));
            dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("renamed"));
            dialog->onAccept();
        });
        QVERIFY(box.edit(item, QStringLiteral("pair"), QStringLiteral("Pumps")));
        // The rename moves the file: the old name is gone and the new one stands in the same
        // category folder.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(userLibGraphicDir().absoluteFilePath(QStringLiteral("Pumps/renamed.grl"))));
        // Choosing "none" rewrites the file without a base path.
        box.loadComposites();
        item = box.topLevelItem(1)->child(1);
        answerNextModal([](QWidget* w) {
            auto* tree = w->findChild<QTreeWidget*>(QStringLiteral("basePathEditor"));
            // Row 0 is the choice of no base path.
            tree->setCurrentItem(tree->topLevelItem(0));
            qobject_cast<GxCompositeEditDialog*>(w)->onAccept();
        });
        QVERIFY(box.edit(item, QStringLiteral("renamed"), QStringLiteral("Pumps")));
        GxDoc edited;
        QVERIFY(edited.loadFile(box.getFilePath(item)));
        // The choice of "none" is stored as an empty path; the label shown in the list must not
        // get into the file.
        QCOMPARE(edited.baseBindingPath(), QString());
    }

    // Checks which files a library brings along. Pictures come from properties, including those of
    // type @Image, and scripts from the requiredScripts line of the code. A picture used by two
    // objects must appear once, and files outside the asset and script folders must stay out.
    void exportPacksEachFileOnceFromTheAssetFolders()
    {
        QVERIFY(writeBytes(app("graphics/assets/pics/shared.png"), "png1"));
        QVERIFY(writeBytes(app("graphics/assets/pics/own.png"), "png2"));
        QVERIFY(writeBytes(app("graphics/assets/general/web_adapter_widget.png"), "default"));
        QVERIFY(writeBytes(app("grweb/public/app/lib/chart.js"), "js"));
        QVERIFY(writeBytes(app("secret.txt"), "secret"));
        QTemporaryDir outside;
        QVERIFY(writeBytes(outside.filePath("private.png"), "private"));
        // Three scripts, of which one is packed: chart.js exists below grweb/public/app,
        // missing.js does not exist and is passed over without failing the export, and the third
        // climbs three folders up to the application folder itself.
        const QString code = QStringLiteral("this.requiredScripts = ['lib/chart.js', 'lib/missing.js', "
                                            "'../../../secret.js'];\nthis.init = function() {};");
        // This is the file that "../../../secret.js" leads to. It has to exist, so that it is left
        // out because of its place and not because it is missing.
        QVERIFY(writeBytes(app("secret.js"), "x"));
        const QString lib = app("user_libs/graphic/Pumps/pump.grl");
        QVERIFY(writeBytes(lib, libraryXml({
            {"A", "Label", {{"image", "QString", "graphics/assets/pics/shared.png"}}, {}},
            {"B", "Label", {{"image", "QString", "graphics/assets/pics/shared.png"},
                            {"@pic", "@Image", "graphics/assets/pics/own.png"}}, {}},
            {"C", "AdapterWidget", {{"image", "QString", "graphics/assets/general/web_adapter_widget.png"},
                                    {"javascriptCode", "QString", code}}, {}},
            {"D", "Label", {{"image", "QString", outside.filePath("private.png")}}, {}},
            {"E", "Label", {{"image", "QString", "../secret.txt"}}, {}},
        })));
        QVERIFY(writeBytes(app("user_libs/graphic/Pumps/valve.grl"), libraryXml({{"V", "Label", {{"image", "QString", "graphics/assets/pics/own.png"}}, {}}})));

        TestBox box;
        const QString target = QDir(outside.path()).filePath(QStringLiteral("pump.gul"));
        QVERIFY(box.zipAndWait(lib, target));
        // The root folder is named after category, library and day; the paths below it are
        // relative to the application folder.
        const QString root = QStringLiteral("Pumps-pump_%1/").arg(Today);
        // The library comes first, then its files in the order of their first use. The default
        // adapter picture is left out although an object names it, as are the two pictures outside
        // the asset folder.
        QCOMPARE(zipNames(target), (QStringList{root + "user_libs/graphic/Pumps/pump.grl",
                                                root + "graphics/assets/pics/shared.png",
                                                root + "graphics/assets/pics/own.png",
                                                root + "grweb/public/app/lib/chart.js"}));

        // A category: every library in it, under its category folder.
        const QString category = QDir(outside.path()).filePath(QStringLiteral("pumps.gul"));
        QVERIFY(box.zipAndWait(userLibGraphicDir().absoluteFilePath(QStringLiteral("Pumps")), category));
        // For a whole category the name starts with "graphic-" and the category. The valve library
        // uses own.png too, but the picture is already in the package because of pump, so just
        // valve.grl is added.
        const QString croot = QStringLiteral("graphic-Pumps_%1/").arg(Today);
        QCOMPARE(zipNames(category), (QStringList{croot + "user_libs/graphic/Pumps/pump.grl",
                                                  croot + "graphics/assets/pics/shared.png",
                                                  croot + "graphics/assets/pics/own.png",
                                                  croot + "grweb/public/app/lib/chart.js",
                                                  croot + "user_libs/graphic/Pumps/valve.grl"}));

        // Nothing to pack: no worker.
        QVERIFY(!box.doZipUserLib(app("nothing.grl"), target));
    }

    // Each entry starts with a root folder that the import drops; the rest is a path in the
    // application folder. A file is written if both its folder and its ending fit, so the refused
    // rows break one or the other, or use a path form that could lead elsewhere.
    void importWritesOnlyLibraryAssetAndScriptFiles_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("written");
        QTest::newRow("library") << "any-root/user_libs/graphic/Tanks/tank.grl" << true;
        // The ending is compared without regard to upper and lower case.
        QTest::newRow("image") << "r/graphics/assets/pics/p.PNG" << true;
        QTest::newRow("script") << "r/grweb/public/app/lib/x.js" << true;
        // A style sheet is accepted in the web app's folder, while the same ending below
        // stylesheets/ is refused further down.
        QTest::newRow("style sheet of the web app") << "r/grweb/public/app/x.css" << true;
        QTest::newRow("climbing out") << "r/user_libs/graphic/../../../../evil.grl" << false;
        // Starts in an accepted folder and has an accepted ending, but resolves to plugins/x.png.
        // The path has to be judged after its ".." parts are worked out, not by how it begins.
        QTest::newRow("climbing in assets") << "r/graphics/assets/../../plugins/x.png" << false;
        QTest::newRow("absolute") << "/etc/x.grl" << false;
        QTest::newRow("no root folder") << "user_libs.grl" << false;
        QTest::newRow("plug-in") << "r/plugins/libevil.so" << false;
        QTest::newRow("program style sheet") << "r/stylesheets/default.css" << false;
        QTest::newRow("php of the web app") << "r/grweb/public/app/utils.php" << false;
        QTest::newRow("settings") << "r/Varn/Zel Tools.ini" << false;
        // A library lies directly in its category folder, so a/x.grl would fit and a/b/x.grl is
        // one level too many.
        QTest::newRow("library too deep") << "r/user_libs/graphic/a/b/x.grl" << false;
        QTest::newRow("backslash") << "r/user_libs/graphic/a\\..\\x.grl" << false;
        QTest::newRow("drive") << "r/graphics/assets/C:/x.png" << false;
        QTest::newRow("hidden category") << "r/user_libs/graphic/.hidden/x.grl" << false;
    }

    void importWritesOnlyLibraryAssetAndScriptFiles()
    {
        QFETCH(QString, entry);
        QFETCH(bool, written);
        QTemporaryDir outside;
        const QString gul = outside.filePath(QStringLiteral("x.gul"));
        QVERIFY(writeZip(gul, {{entry, "content"}}));
        TestBox box;
        // True for the refused rows as well: an entry that is passed over does not fail the
        // import.
        QVERIFY(box.unzipAndWait(gul));
        // Drops the root folder: "r/graphics/assets/pics/p.PNG" becomes
        // "graphics/assets/pics/p.PNG". An entry without a slash leaves nothing.
        const QString relative = entry.section(QLatin1Char('/'), 1);
        // The empty case is tested first, because app() of an empty path names the application
        // folder itself, which exists.
        const bool exists = !relative.isEmpty() && QFileInfo::exists(app(relative));
        QCOMPARE(exists, written);
        if (written)
            QCOMPARE(readBytes(app(relative)), QByteArray("content"));
        // Nothing at all escaped the application folder.
        QVERIFY(!QFileInfo::exists(QDir(m_app->path()).filePath(QStringLiteral("../evil.grl"))));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/etc/x.grl")));
    }

    // The entry's name is in order here, but graphics/assets is a link to a folder elsewhere.
    // Looking at the name is not enough; the import must also see where the folder really lies.
    void importRefusesLinksOutOfTheApplicationFolder()
    {
        QTemporaryDir outside;
        // The parent folder has to be there before the link can be made in it.
        QVERIFY(QDir(m_app->path()).mkpath(QStringLiteral("graphics")));
        QVERIFY(QFile::link(outside.path(), app("graphics/assets")));
        const QString gul = outside.filePath(QStringLiteral("x.gul"));
        QVERIFY(writeZip(gul, {{"r/graphics/assets/p.png", "content"}}));
        TestBox box;
        QVERIFY(box.unzipAndWait(gul));
        QVERIFY(!QFileInfo::exists(outside.filePath(QStringLiteral("p.png"))));
        // An archive that does not exist is turned down at once, with no worker and no signal to
        // wait for.
        QVERIFY(!box.doUnzipUserLib(outside.filePath(QStringLiteral("missing.gul"))));
    }

    // The files a and b exist beforehand with "old", while c and d do not. Each row gives the
    // answers in order, the content of the four files afterwards and the number of questions that
    // may come up.
    void importAsksBeforeReplacing_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("expected"); // content of a, b, c, d afterwards
        QTest::addColumn<int>("questions");
        const int Yes = QMessageBox::Yes, No = QMessageBox::No;
        // a is replaced and b kept. c and d are new and need no question, which leaves two, even
        // though c is in the archive twice: the second copy must not ask about the file that the
        // first one wrote.
        QTest::newRow("yes, no") << QList<int>{Yes, No} << QStringList{"new", "old", "new", "new"} << 2;
        QTest::newRow("yes to all") << QList<int>{int(QMessageBox::YesToAll)} << QStringList{"new", "new", "new", "new"} << 1;
        // "No to all" ends the import as a whole: c and d are not written either, although nothing
        // stood in their place. Their "" is what readBytes gives for a missing file.
        QTest::newRow("no to all") << QList<int>{int(QMessageBox::NoToAll)} << QStringList{"old", "old", "", ""} << 1;
    }

    void importAsksBeforeReplacing()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, expected);
        QFETCH(int, questions);
        QVERIFY(writeBytes(app("user_libs/graphic/T/a.grl"), "old"));
        QVERIFY(writeBytes(app("user_libs/graphic/T/b.grl"), "old"));
        QTemporaryDir outside;
        const QString gul = outside.filePath(QStringLiteral("x.gul"));
        // "c" twice, as archives of earlier versions hold repeated files.
        QVERIFY(writeZip(gul, {{"r/user_libs/graphic/T/a.grl", "new"}, {"r/user_libs/graphic/T/b.grl", "new"},
                               {"r/user_libs/graphic/T/c.grl", "new"}, {"r/user_libs/graphic/T/c.grl", "new"},
                               {"r/graphics/assets/d.png", "new"}}));
        int asked = 0;
        TestBox box;
        QTimer answerer;
        QList<int> pending = answers;
        // A repeating timer instead of answerNextModal, because the number of questions differs
        // from row to row.
        connect(&answerer, &QTimer::timeout, this, [&] {
            if (auto* msg = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++asked;
                QCOMPARE(msg->windowTitle(), QStringLiteral("Destination file exists!"));
                // When the prepared answers run out, a further question gets No. The test then
                // does not hang, and the count below shows that there was one question too many.
                msg->button(QMessageBox::StandardButton(pending.isEmpty() ? int(QMessageBox::No) : pending.takeFirst()))->click();
            }
        });
        answerer.start(5);
        QVERIFY(box.unzipAndWait(gul));
        QCOMPARE(asked, questions);
        const QStringList files{"user_libs/graphic/T/a.grl", "user_libs/graphic/T/b.grl", "user_libs/graphic/T/c.grl",
                                "graphics/assets/d.png"};
        for (int i = 0; i < files.size(); ++i)
            QCOMPARE(QString::fromUtf8(readBytes(app(files.at(i)))), expected.at(i));
    }

    // Exports from one application folder and imports into another. The root folder of the package
    // carries category, library and day, and none of this may show in the places where the files
    // end up.
    void roundTripPlacesFilesWhereverTheRootIsNamed()
    {
        QVERIFY(writeBytes(app("graphics/assets/pics/p.png"), "png"));
        const QByteArray grl = libraryXml({{"A", "Label", {{"image", "QString", "graphics/assets/pics/p.png"}}, {}}});
        QVERIFY(writeBytes(app("user_libs/graphic/Default/lib.grl"), grl));
        QTemporaryDir outside;
        const QString gul = outside.filePath(QStringLiteral("lib.gul"));
        {
            // The exporting box is gone before the application folder changes, so it cannot take
            // part in the import.
            TestBox box;
            QVERIFY(box.zipAndWait(app("user_libs/graphic/Default/lib.grl"), gul));
        }
        // From here on this folder is the one the box works in, although the folder made by init()
        // still exists.
        TestAppDir other; // another application folder
        TestBox box;
        QVERIFY(box.unzipAndWait(gul));
        QCOMPARE(readBytes(other.filePath("user_libs/graphic/Default/lib.grl")), grl);
        QCOMPARE(readBytes(other.filePath("graphics/assets/pics/p.png")), QByteArray("png"));
        // The palette is read again once the files are in.
        QCOMPARE(box.topLevelItem(0)->child(0)->text(0), QStringLiteral("lib"));
    }

    // The box may be deleted while its import runs. The worker then has to finish on its own, and
    // its result must not reach the deleted box.
    void importOutlivesItsBoxWithWholeFiles()
    {
        QTemporaryDir outside;
        const QString gul = outside.filePath(QStringLiteral("x.gul"));
        QList<QPair<QString, QByteArray>> entries;
        // Twenty pictures of 50,000 bytes, a million in all, so that the worker has some writing
        // to do when the box goes. Each is filled with a letter of its own, from a to t, so that
        // mixed-up or cut-off files show.
        for (int i = 0; i < 20; ++i)
            entries.append({QStringLiteral("r/graphics/assets/p%1.png").arg(i), QByteArray(50000, char('a' + i))});
        entries.append({QStringLiteral("r/user_libs/graphic/T/lib.grl"), QByteArray("lib")});
        QVERIFY(writeZip(gul, entries));
        // On the heap, so that the test can delete it in the middle of the import.
        auto* box = new TestBox;
        QVERIFY(box->doUnzipUserLib(gul));
        // One import at a time.
        QVERIFY(box->isUnzipping());
        // The second start is refused while the first one runs.
        QVERIFY(!box->doUnzipUserLib(gul));
        // Closed while the worker writes: the result is dropped, the files
        // still come whole.
        delete box;
        // Waits for the global thread pool to run empty, so the files can be compared without a
        // race.
        QThreadPool::globalInstance()->waitForDone();
        // Delivers what the worker left in the event queue; handling it must not touch the deleted
        // box.
        QCoreApplication::processEvents();
        for (const auto& entry : entries)
            QCOMPARE(readBytes(app(entry.first.section(QLatin1Char('/'), 1))), entry.second);
    }

    // Compares the whole generated script byte by byte, so a change of the template or of the
    // generator needs a new golden file. The library holds the awkward cases: quotes, a closing
    // script tag, options with missing or extra parts, and line breaks inside a placeholder.
    void dashboardOutputMatchesTheGoldenFile()
    {
        copyTemplate();
        const QString code = QStringLiteral("this.requiredScripts = [];\nthis.init = function (e) {\n  e.text('</script>');\n};");
        const QString lib = app("user_libs/graphic/Tanks/level.grl");
        // The fourth field of a property goes into the XML unescaped, which is why the
        // placeholders here carry &#10; and &lt; written out by hand, while libraryXml escapes
        // names and values itself.
        QVERIFY(writeBytes(lib, libraryXml({
            {"L", "Label", {{"text", "QString", "x"}}, {}},
            {"A", "AdapterWidget", {
                {"javascriptCode", "QString", code},
                {"@unit", "QString", "m", "plainText=\"1\" defaultValue=\"it's\" placeholder=\"Unit, e.g. 'm'\""},
                {"@color", "QColor", "1,2,3,255", "defaultValue=\"#ff0000\""},
                {"@mode", "@Option", "", "range=\"Low:1,High:2,,Odd,a:b:c\" defaultValue=\"1\""},
                {"@go", "QString", "", "editorClass=\"actionEditor\""},
                {"@flag", "bool", "1"},
                {"@pic", "@Image", ""},
                {"@expr", "QString", "", "placeholder=\"line1&#10;line2 \\ \u2028 &lt;/script&gt;\""},
            }, {}},
            {"B", "AdapterWidget", {{"javascriptCode", "QString", "ignored"}}, {}},
        })));
        TestBox box;
        QVERIFY(box.convertToDashboardWidget(lib, QStringLiteral("Tank Level"), 3));
        const QString output = app("grweb/public/dashboard/plugins/zel/widgets/Tanks/Tanks_level_widget.js");
        const QByteArray produced = readBytes(output);
        const QByteArray golden = readBytes(QStringLiteral(ZEL_SOURCE_DIR "/tests/graphicseditor/data/dashboard_widget_golden.js"));
        // When the two differ, the produced script is left in the temporary folder, where it can
        // be compared with the golden file.
        if (produced != golden)
            writeBytes(QDir::temp().filePath(QStringLiteral("dashboard_widget_produced.js")), produced);
        QCOMPARE(produced, golden);

        // The management dialog finds it by its display name.
        DashboardWidgetManagementDialog dialog;
        auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("widgetTreeWidget"));
        // One category row, Tanks, with the widget below it.
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("Tank Level"));
    }

    // The return value tells failure from "nothing to do": a library without an adapter widget is
    // no failure, while empty code, an unreadable library and a missing template are.
    void dashboardConversionCases()
    {
        // The picture that adapter widgets show in the palette ships.
        QVERIFY(!QImage(QStringLiteral(ZEL_APP_DIR "/graphics/assets/general/web_adapter_widget.png")).isNull());
        copyTemplate();
        TestBox box;
        // The category "graphic" writes into the widget folder itself.
        const QString graphic = app("user_libs/graphic/graphic/g.grl");
        QVERIFY(writeBytes(graphic, libraryXml({{"A", "AdapterWidget", {{"javascriptCode", "QString", "x();"}}, {}}})));
        // An empty display name makes the conversion build one from the names of category and
        // library.
        QVERIFY(box.convertToDashboardWidget(graphic, QString(), 1));
        const QByteArray text = readBytes(app("grweb/public/dashboard/plugins/zel/widgets/graphic_g_widget.js"));
        // The type name keeps the category "graphic", but the display name leaves it out: "Zel g
        // Widget", where a library a in Tanks gives "Zel Tanks a Widget".
        QVERIFY(text.contains("'type_name': 'Zel_graphic_g_Widget',\n"));
        QVERIFY(text.contains("'display_name': 'Zel g Widget',\n"));
        // No adapter widget: nothing written, and no failure.
        const QString plain = app("user_libs/graphic/Default/plain.grl");
        QVERIFY(writeBytes(plain, libraryXml({{"L", "Label", {}, {}}})));
        QVERIFY(box.convertToDashboardWidget(plain, QString(), 1));
        // An adapter widget without code, or a library that does not load: failures.
        const QString empty = app("user_libs/graphic/Default/empty.grl");
        QVERIFY(writeBytes(empty, libraryXml({{"A", "AdapterWidget", {{"javascriptCode", "QString", ""}}, {}}})));
        QVERIFY(!box.convertToDashboardWidget(empty, QString(), 1));
        QVERIFY(!box.convertToDashboardWidget(app("user_libs/graphic/Default/none.grl"), QString(), 1));
        // None of the three conversions for Default may leave even an empty folder behind.
        QVERIFY(!QFileInfo::exists(app("grweb/public/dashboard/plugins/zel/widgets/Default")));
        // Without the template nothing is written.
        QVERIFY(QFile::remove(app("data/default_config/Graphics/Dashboard/dashboard_widget_template.js")));
        // The same library was converted above, so the missing template is the sole reason for the
        // failure.
        QVERIFY(!box.convertToDashboardWidget(graphic, QString(), 1));
    }

    // Libraries whose names differ only after a dot get files of their own,
    // and names outside the management dialog's characters are made plain
    // so that the dialog lists every converted widget.
    void dashboardNamesFromAnyLibraryOrCategory()
    {
        copyTemplate();
        FakeMainWindow window;
        // One category has a letter outside ASCII, the other an ampersand and spaces.
        for (const QString& category : {QString::fromUtf8("K\xc3\xbchler"), QStringLiteral("Pumps & Fans")}) {
            // Cut at the first dot, both names would be x and the second script would replace the
            // first. Each library has its own name as code, so the files can be matched to their
            // library later.
            for (const QString& name : {"x.v1", "x.v2"}) {
                QVERIFY(writeBytes(app(QStringLiteral("user_libs/graphic/%1/%2.grl").arg(category, name)),
                                   libraryXml({{"A", "AdapterWidget", {{"javascriptCode", "QString", name}}, {}}})));
            }
        }
        TestBox box;
        QObject::connect(&box, &GraphicUserLibBox::statusMessage, &window, &FakeMainWindow::showStatusMsg);
        box.loadComposites();
        ModalLog modals;
        // Converts each category as a whole, Default included, which holds no library and so leads
        // to the box checked below.
        for (int i = 0; i < box.topLevelItemCount(); ++i) {
            box.setCurrentItem(box.topLevelItem(i));
            box.onConvertToDashboardWidget();
        }
        QStringList expected;
        // One success message for each category that was converted, none for Default.
        for (int i = 0; i < box.topLevelItemCount(); ++i) {
            if (box.topLevelItem(i)->text(0) != "Default")
                expected << "Widget conversion done!";
        }
        QCOMPARE(window.messages, expected);
        QCOMPARE(modals.seen, QStringList{"No dashboard widget was made: no library of Default holds an adapter "
                                          "widget (a widget of type AdapterWidget); only adapter widgets "
                                          "convert to dashboard widgets."});
        const QDir widgets = dashboardWidgetsDir();
        const QString kuehler = QString::fromUtf8("K\xc3\xbchler");
        // File names keep the letters and the dot of the library; just the names inside the script
        // are made plain.
        QVERIFY(readBytes(widgets.absoluteFilePath(QStringLiteral("%1/%1_x.v2_widget.js").arg(kuehler))).contains("x.v2"));
        QVERIFY(readBytes(widgets.absoluteFilePath(QStringLiteral("%1/%1_x.v1_widget.js").arg(kuehler))).contains("x.v1"));

        DashboardWidgetManagementDialog dialog;
        auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("widgetTreeWidget"));
        QStringList listed;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            for (int c = 0; c < tree->topLevelItem(i)->childCount(); ++c)
                listed << tree->topLevelItem(i)->child(c)->text(0);
        }
        listed.sort();
        // In the display names ü becomes u, while a dot and an ampersand become an underscore:
        // "Pumps & Fans" with x.v1 gives "Zel Pumps _ Fans x_v1 Widget". The list is sorted first,
        // as the order of the rows is not the point here.
        QCOMPARE(listed, (QStringList{"Zel Kuhler x_v1 Widget", "Zel Kuhler x_v2 Widget", "Zel Pumps _ Fans x_v1 Widget",
                                      "Zel Pumps _ Fans x_v2 Widget"}));
    }

    // Runs the menu command in its forms: a category with one failing library, a single library, a
    // cancelled dialog, and selections with nothing to convert. Success goes to the status line,
    // and problems go to a message box.
    void convertCommand()
    {
        copyTemplate();
        FakeMainWindow window;
        const QString code = QStringLiteral("x();");
        QVERIFY(writeBytes(app("user_libs/graphic/Tanks/a.grl"),
                           libraryXml({{"A", "AdapterWidget", {{"javascriptCode", "QString", code}}, {}}})));
        // Has an adapter widget but no code, so its conversion fails while that of a succeeds.
        QVERIFY(writeBytes(app("user_libs/graphic/Tanks/b.grl"),
                           libraryXml({{"B", "AdapterWidget", {{"javascriptCode", "QString", ""}}, {}}})));
        TestBox box;
        QObject::connect(&box, &GraphicUserLibBox::statusMessage, &window, &FakeMainWindow::showStatusMsg);
        box.loadComposites();
        QTreeWidgetItem* tanks = box.topLevelItem(1);
        QCOMPARE(tanks->text(0), QStringLiteral("Tanks"));

        // A whole category: no question, names from category and library, one row high.
        box.setCurrentItem(tanks);
        {
            // Lives in a block of its own, since it would otherwise reject the conversion dialog
            // that answerNextModal has to fill in below.
            ModalLog modals;
            box.onConvertToDashboardWidget();
            // The library that failed is named in a box, not reported as done.
            QCOMPARE(modals.seen, QStringList{"Widget conversion failed for 1 of the libraries: b"});
        }
        // One failed library keeps back the success message for the whole category, but the script
        // for a is written all the same, as the next lines show.
        QVERIFY(window.messages.isEmpty());
        const QString widgets = dashboardWidgetsDir().absoluteFilePath(QStringLiteral("Tanks/"));
        QByteArray text = readBytes(widgets + QStringLiteral("Tanks_a_widget.js"));
        QVERIFY(text.contains("'display_name': 'Zel Tanks a Widget',\n"));
        QVERIFY(text.contains("'default_value': '1',\n        'options': [{'name': '1 row'"));

        // One library: the conversion dialog gives name and height.
        box.setCurrentItem(tanks->child(0));
        answerNextModal([](QWidget* w) {
            w->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Alpha Level"));
            // The rows start at one, so index 2 means three rows, which shows as the default value
            // '3' in the script.
            w->findChild<QComboBox*>(QStringLiteral("rowsEdit"))->setCurrentIndex(2);
            qobject_cast<QDialog*>(w)->accept();
        });
        box.onConvertToDashboardWidget();
        // Same file as before: converting a again replaces the script from the category run.
        text = readBytes(widgets + QStringLiteral("Tanks_a_widget.js"));
        QVERIFY(text.contains("'display_name': 'Alpha Level',\n"));
        QVERIFY(text.contains("'default_value': '3',\n"));
        QCOMPARE(window.messages, QStringList{"Widget conversion done!"});
        // Cancelled: nothing happens.
        answerNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        box.onConvertToDashboardWidget();
        // Still the one message from the conversion before; cancelling adds none.
        QCOMPARE(window.messages.size(), 1);

        // Libraries without an adapter widget, or nothing chosen: a box says
        // why before anything is asked (no conversion dialog), nothing is made.
        QVERIFY(writeBytes(app("user_libs/graphic/Plain/p.grl"), libraryXml({{"L", "Label", {}, {}}})));
        // Loaded again so that the new category appears. Its row is looked up by name, which does
        // not depend on its place among the others.
        box.loadComposites();
        QTreeWidgetItem* plain = box.findItems(QStringLiteral("Plain"), Qt::MatchExactly).value(0);
        QVERIFY(plain);
        ModalLog modals;
        box.setCurrentItem(plain);
        box.onConvertToDashboardWidget();
        box.setCurrentItem(plain->child(0));
        box.onConvertToDashboardWidget();
        box.setCurrentItem(nullptr);
        box.onConvertToDashboardWidget();
        const QString why = "holds an adapter widget (a widget of type AdapterWidget); only adapter widgets convert "
                            "to dashboard widgets.";
        // The log also holds the class name of any dialog that is not a message box, so three
        // texts and nothing else prove that no conversion dialog came up.
        QCOMPARE(modals.seen,
                 (QStringList{"No dashboard widget was made: no library of Plain " + why,
                              "No dashboard widget was made: the library p holds no adapter widget (a widget of type "
                              "AdapterWidget); only adapter widgets convert to dashboard widgets.",
                              "Nothing to convert: choose a user library or a category of user libraries first."}));
        QCOMPARE(window.messages.size(), 1);
        QVERIFY(!QFileInfo::exists(dashboardWidgetsDir().absoluteFilePath(QStringLiteral("Plain"))));
    }

    // A library that cannot be read is said as such, with the file and the
    // reason, alone and in its category; nothing is made.
    void convertUnreadableLibrary_data()
    {
        // "reason" is just the start of the message, because the rest comes from the XML reader.
        // For the empty file the line number is left open as well. The last row is proper XML
        // whose root element is the wrong one.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("garbage") << QByteArray("\x01\x02 garbage") << "it is not XML (line 1, column 1: ";
        QTest::newRow("empty") << QByteArray() << "it is not XML (line ";
        QTest::newRow("not a library") << QByteArray("<page/>") << "its root element is <page>, not <grDoc>";
    }
    void convertUnreadableLibrary()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        copyTemplate();
        const QString file = app("user_libs/graphic/Labels/lblLib.grl");
        QVERIFY(writeBytes(file, content));
        TestBox box;
        box.loadComposites();
        QTreeWidgetItem* labels = box.findItems(QStringLiteral("Labels"), Qt::MatchExactly).value(0);
        // An unreadable library is still listed in the palette, so a user can choose it and be
        // told what is wrong.
        QVERIFY(labels && labels->childCount() == 1);
        ModalLog modals;
        box.setCurrentItem(labels->child(0));
        box.onConvertToDashboardWidget();
        box.setCurrentItem(labels);
        box.onConvertToDashboardWidget();
        // One box for the library and one for its category; a conversion dialog would have added a
        // third entry.
        QCOMPARE(modals.seen.size(), 2);
        const QString shown = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
        // The box shows the full path with the platform's separators, so the expected text is
        // built from the same form.
        QVERIFY2(modals.seen.at(0).startsWith(
                     QStringLiteral("No dashboard widget was made: the library file %1 could not be read: %2").arg(shown, reason)),
                 qPrintable(modals.seen.at(0)));
        // For the category the unreadable files form a list after other text, hence contains()
        // instead of startsWith().
        QVERIFY2(modals.seen.at(1).contains(QStringLiteral("These library files could not be read:\n%1: %2").arg(shown, reason)),
                 qPrintable(modals.seen.at(1)));
        QVERIFY(!QFileInfo::exists(dashboardWidgetsDir().absoluteFilePath(QStringLiteral("Labels"))));
    }

    // A range is a list of name:value parts separated by commas, turned into the option entries of
    // the generated script.
    void buildOptions_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("options");
        QTest::newRow("pairs") << "Low:1,High:2" << "{'name': 'Low', 'value': '1'},{'name': 'High', 'value': '2'}";
        // Empty parts are left out. A part that does not split into exactly two pieces uses its
        // first piece for both name and value: A gives A and A, and b:c:d gives b and b.
        QTest::newRow("no colon, two colons, empty parts")
            << ",A,,b:c:d," << "{'name': 'A', 'value': 'A'},{'name': 'b', 'value': 'b'}";
        // The entries are JavaScript strings in single quotes, so a quote and a backslash inside
        // them each get a backslash in front.
        QTest::newRow("quotes escaped") << "it's:x\\y" << "{'name': 'it\\'s', 'value': 'x\\\\y'}";
        QTest::newRow("empty") << "" << "";
    }

    void buildOptions()
    {
        QFETCH(QString, range);
        QFETCH(QString, options);
        QCOMPARE(GraphicUserLibBox::buildOptions(range), options);
        QString code = QStringLiteral("a\nb\nc");
        // Changes the text in place: four spaces go after each newline and four more at the very
        // end. The first line gets none in front, so the text has to be placed where the indent
        // already stands.
        GraphicUserLibBox::addIndent(code, 4);
        QCOMPARE(code, QStringLiteral("a\n    b\n    c    "));
    }

    // Works on scripts written by hand, to pin down which files the dialog lists, which line it
    // takes as the display name, and what renaming and deleting do to the disk.
    void managementListsRenamesAndDeletes()
    {
        const QString dir = dashboardWidgetsDir().absolutePath();
        // Mixed line ends, spaces around the colon and after the comma, letters outside ASCII and
        // a second display name: all of this must survive a rename unchanged.
        const QByteArray renamed =
            "// ü widget\r\n  'display_name' : 'First Name',  \r\n'display_name': 'Second',\n// ende ß\n";
        QVERIFY(writeBytes(dir + "/a_widget.js", renamed));
        // The dot makes the first name unfit, so the search goes on and the row is called "Later".
        QVERIFY(writeBytes(dir + "/b_widget.js", "'display_name': 'Bad.Name',\n'display_name': 'Later',\n"));
        // This file and the next two must not be listed: the name line lacks its comma, the file
        // name has a capital W, and the last is no script.
        QVERIFY(writeBytes(dir + "/c_widget.js", "'display_name': 'No comma'\n"));
        QVERIFY(writeBytes(dir + "/d_Widget.js", "'display_name': 'Case',\n"));
        QVERIFY(writeBytes(dir + "/notes.txt", "'display_name': 'Text',\n"));
        // The folder's row is cut at the dot and reads "Tanks", so the shown text is not enough to
        // find the folder on disk.
        QVERIFY(writeBytes(dir + "/Tanks.v1/Tanks_x_widget.js", "'display_name': 'Tank X',\n"));
        QVERIFY(writeBytes(dir + "/Tanks.v1/Tanks_y_widget.js", "'display_name': 'Tank Y',\n"));
        QVERIFY(QDir(dir).mkpath(QStringLiteral("Empty")));

        DashboardWidgetManagementDialog dialog;
        auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("widgetTreeWidget"));
        QStringList rows;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            rows << item->text(0) + QStringLiteral("(%1)").arg(item->childCount());
        }
        // Folders come before the scripts that lie in the widget folder itself, and a folder
        // without scripts is listed too. The row numbers used below follow from this order.
        QCOMPARE(rows, (QStringList{"Empty(0)", "Tanks(2)", "First Name(0)", "Later(0)"}));

        // Rename: the first matching line only, every other byte kept.
        QTreeWidgetItem* first = tree->topLevelItem(2);
        tree->clearSelection();
        first->setSelected(true);
        answerNextModal([](QWidget* w) {
            auto* input = qobject_cast<InputDialog*>(w);
            QVERIFY(input);
            input->lineEdit()->setText(QStringLiteral("New-Name_2"));
            input->accept();
        });
        dialog.onRenameWidget();
        // The row shows the new name straight away, without reading the folder again.
        QCOMPARE(first->text(0), QStringLiteral("New-Name_2"));
        QByteArray expected = renamed;
        // "First Name" occurs once in the file, so the expected bytes differ from the original in
        // that place alone.
        expected.replace("First Name", "New-Name_2");
        QCOMPARE(readBytes(dir + "/a_widget.js"), expected);

        // A folder row with one of its files, and a widget file: each removed once.
        QTreeWidgetItem* tanks = tree->topLevelItem(1);
        tree->clearSelection();
        tanks->setSelected(true);
        tanks->child(0)->setSelected(true);
        // Row 3 is "Later", the script b_widget.js. With the folder and one of its own files also
        // chosen, that file must not be deleted a second time after its folder is gone.
        tree->topLevelItem(3)->setSelected(true);
        dialog.onRenameWidget(); // several rows: nothing to rename, no question
        int asked = 0;
        answerNextModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); }, &asked);
        dialog.onDelWidget();
        // One question covers the whole selection.
        QCOMPARE(asked, 1);
        QVERIFY(!QFileInfo::exists(dir + "/Tanks.v1"));
        QVERIFY(!QFileInfo::exists(dir + "/b_widget.js"));
        // "Empty" and the renamed script are left, in rows 0 and 1.
        QCOMPARE(tree->topLevelItemCount(), 2);

        // A deletion that fails keeps its row and says so.
        QTreeWidgetItem* stuck = tree->topLevelItem(1);
        // The path behind a row is kept in its user data. Pointing it at a file of Linux's proc
        // file system, which cannot be deleted, forces the failure whatever rights the test runs
        // with.
        stuck->setData(0, Qt::UserRole, QStringLiteral("/proc/version"));
        tree->clearSelection();
        stuck->setSelected(true);
        QStringList texts;
        // Two dialogs in turn: the question, answered Yes, and then the report of the failure,
        // whose text is kept for the check below.
        ModalScript script({[](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); },
                            [&texts](QWidget* w) {
                                texts << qobject_cast<QMessageBox*>(w)->text();
                                qobject_cast<QMessageBox*>(w)->accept();
                            }});
        dialog.onDelWidget();
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(texts.size(), 1);
        QVERIFY(texts.first().contains(QLatin1String("/proc/version")));
    }

private:
    // Puts the program's own template where the conversion looks for it. The test folder does not
    // have one by itself, so call this before converting; dashboardConversionCases deletes it
    // again to test the case without.
    void copyTemplate()
    {
        const QString target = app("data/default_config/Graphics/Dashboard/dashboard_widget_template.js");
        QVERIFY(writeBytes(target, readBytes(QStringLiteral(ZEL_SOURCE_DIR "/app/data/default_config/Graphics/Dashboard/"
                                                              "dashboard_widget_template.js"))));
    }
};

// Makes the main function with a QApplication, which the widgets here need. The moc output is
// included after it because the classes with Q_OBJECT are defined in this source file and not in a
// header.
QTEST_MAIN(TestGraphicUserLibs)
#include "tst_graphic_user_libs.moc"
