// Drag and drop of the navigation tree: the payloads it writes, what the
// drag-move test lets through, and what a drop does (graphics nodes moved on
// disk and in the tree; everything else turned into requests).
#include "reference_platform.h"
#include "found_test_support.h"
#include "model2_support.h"

#include "app_paths.h"
#include "app_tree_items.h"
#include "app_tree_model.h"
#include "app_tree_view.h"
#include "main_window_base.h"
#include "mediator_base.h"
#include "slot_item.h"
#include "workspace_test_support.h"

#include <QDragMoveEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

using namespace Model2Test;

namespace {

// The same value feeds the device's hostPath property and graphicsDir() below, so the files the
// cases create lie in the folder the model reads. Changing only one of the two uses would leave
// the graphics part of the tree without these pages.
const QString HostPath = QStringLiteral("Recent/dev");

// Creates missing parent folders first, so a nested name such as sub/deep/y.gr needs no
// preparation. An existing file is truncated and replaced. If the file can't be opened, nothing is
// reported, and the failure shows only in the case that expects the file.
void touch(const QString& path, const QByteArray& content = "<grDoc/>")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

// The application 0 {F1(1) {A(3), B(4), C(5)}, F2(2)} on a graphics platform,
// shared by the cases (its schema takes long to build).
struct SharedDevice
{
    // The ids given here are the ones the cases use as keys and in payloads: 0 is the application,
    // 1 and 2 are the folders F1 and F2, and 3 to 5 are A, B and C below F1. The expected strings
    // further down, such as "reorder 1 4,3,5", depend on these numbers and on this order of
    // children.
    SharedDevice()
    {
        d.data->setPlatformId(QStringLiteral("zel-simvex-1.0.0"));
        d.data->setProperty("hostPath", HostPath);
        FakeDevice& dev = *d.device;
        dev.add(0, SysKit, AppType, "app", NoParentId);
        dev.add(1, SysKit, FolderType, "F1", 0);
        dev.add(2, SysKit, FolderType, "F2", 0);
        dev.add(3, MathKit, Add2Type, "A", 1);
        dev.add(4, MathKit, Add2Type, "B", 1);
        dev.add(5, MathKit, Add2Type, "C", 1);
        new Component(0, d.device->treeInfo(0), d.data);
        // Delivers the device's pending answers now, so that each case starts from a device that
        // has already replied.
        d.device->answerAll();
    }

    // Declared before the device because members are built in order and destroyed in reverse: the
    // application directory is there before the device is made and outlives it.
    TestAppDir app;
    Device d;
};

// The shared device's tree over a fresh graphics folder {a.gr, b.gr (home),
// c.gr, other/, sub/ {x.gr, deep/ {y.gr}}}.
struct DndDevice
{
    // Rebuilds the graphics folder and the model for one case or data row, while the device
    // underneath stays the shared one. The files have to exist before the model is made and
    // fetched, since the rows are read from disk.
    explicit DndDevice(SharedDevice& shared)
        : d(shared.d)
    {
        graphics = graphicsDir(HostPath).absolutePath();
        // Wipes what an earlier case moved or added. Without this a leftover such as sub/a.gr
        // would show up in the next row's expected child lists.
        QDir(graphics).removeRecursively();
        for (const char* name : {"a.gr", "b.gr", "c.gr", "sub/x.gr", "sub/deep/y.gr"})
            touch(page(QString::fromLatin1(name)));
        QDir().mkpath(page("other"));
        model = std::make_unique<AppTreeModel>(d.data, 3, nullptr);
        // The children of F1 come from the device, so one fetch asks for them, the device answers,
        // and a second fetch runs with the answers in place. The cases that look up components 3,
        // 4 and 5 need those nodes loaded.
        model->fetchMore(model->findIndexByKey(1));
        d.device->answerAll();
        model->fetchMore(model->findIndexByKey(1));
        model->fetchAll(model->graphicsTopIndex());
        // Set after the graphics rows are fetched. b.gr is the home page that movedHomeAndFolder()
        // follows through its moves.
        model->setHomeGraphic(page("b.gr"));
    }
    QString page(const QString& name) const { return graphics + QLatin1Char('/') + name; }
    // Turns the short keys of the data tables into indexes. "platform" and "top" are fixed nodes,
    // a whole number is a component id, and anything else is a path relative to the graphics
    // folder. So "3" is component A and "sub/x.gr" is a page. A key without a node gives an
    // invalid index, which some cases check for.
    QModelIndex at(const QString& key) const
    {
        if (key == QLatin1String("platform"))
            return model->index(0, 0);
        if (key == QLatin1String("top"))
            return model->graphicsTopIndex();
        // The flag is needed because toInt() also returns 0 on failure, and 0 is the valid id of
        // the application.
        bool isId = false;
        const int id = key.toInt(&isId);
        return isId ? model->findIndexByKey(id) : model->findIndexByKey(page(key));
    }
    // Lists the display texts of the direct children in row order, which lets a case compare a
    // whole folder as one string. Pages appear without their suffix: a.gr reads as "a".
    QStringList texts(const QString& key) const
    {
        QStringList list;
        const QModelIndex parent = at(key);
        for (int r = 0; r < model->rowCount(parent); ++r)
            list << model->index(r, 0, parent).data().toString();
        return list;
    }

    // Only a reference, so the SharedDevice must outlive this object. The model is the last member
    // and is therefore destroyed first.
    Device& d;
    QString graphics;
    std::unique_ptr<AppTreeModel> model;
};

// Writes the paths one after another with no count in front. Each is a 32-bit big-endian byte
// length followed by UTF-16 text, so "z" becomes 00000002 007A, and a null string is the length
// FFFFFFFF alone. The stream version is fixed so that the bytes don't change with the Qt the test
// is built against.
QByteArray pathRecords(const QStringList& paths)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    for (const QString& p : paths)
        out << p;
    return bytes;
}

// Eight bytes, two big-endian 32-bit numbers with the kit first: (9, 0) gives 00000009 00000000.
// The qint32 parameters matter, since the stream writes as many bytes as the type has.
QByteArray typePayload(qint32 kitId, qint32 typeId)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << kitId << typeId;
    return bytes;
}

// Builds the smallest selection document the drop cases need: an empty schema and one comp element
// per id. For {3} the element is <comp refId="3" name="n3"/>.
QByteArray compositePayload(const QList<int>& ids)
{
    QByteArray xml = "<sedonaComposite><schema/><composite>";
    for (int id : ids)
        xml += "<comp refId=\"" + QByteArray::number(id) + "\" name=\"n" + QByteArray::number(id) + "\"/>";
    return xml + "</composite></sedonaComposite>";
}

// The window a component move takes its undo stack from.
class NamedWindow : public MainWindowBase
{
public:
    // Gives the window its object name and an undo stack. The stack is a child of the window and
    // goes away with it, so the window has to stay alive while component moves are dropped.
    NamedWindow()
    {
        setObjectName(QStringLiteral("ZelMainWindow"));
        m_defaultUndoStack = new QUndoStack(this);
    }
    void updateActions() override {}
};

} // namespace

// The view with its drag-move handler in reach.
class ProbeView : public AppTreeView
{
public:
    ProbeView()
        : AppTreeView(nullptr)
    {
    }
    using AppTreeView::dragMoveEvent;
};

// Each case or data row makes its own DndDevice over m_shared, so files, tree and order start
// fresh, whereas the device and its components carry over from one case to the next.
class TestAppTreeDnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<SharedDevice> m_shared;

private slots:
    void initTestCase()
    {
        // Stands before the shared device is built because that step is the slow one and relies on
        // the reference platform.
        ZEL_REQUIRE_REFERENCE();
        m_shared = std::make_unique<SharedDevice>();
    }
    void cleanupTestCase() { m_shared.reset(); }
    // Qt Test calls this after each test function and data row, also when a failed check has left
    // the function early. The Alt override set by requests() therefore can't reach the next row.
    void cleanup() { MediatorBase::setAltPressedForTesting(nullptr); }

    // The graphics-file record layout, read back from its written form.
    void graphicPathRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("paths");
        // The length 0x12 is 18 bytes, which is the nine UTF-16 characters of "C:/g/a.gr".
        QTest::newRow("one path") << QByteArray::fromHex("000000120043003A002F0067002F0061002E00670072")
                                  << QStringList{"C:/g/a.gr"};
        QTest::newRow("two, the second null") << QByteArray::fromHex("00000002007AFFFFFFFF")
                                              << QStringList{"z", QString()};
        // The length announces 4 bytes but only 2 follow. The reader is expected to drop such a
        // record altogether instead of returning half a path.
        QTest::newRow("truncated record") << QByteArray::fromHex("00000004007A") << QStringList();
        QTest::newRow("empty") << QByteArray() << QStringList();
    }
    void graphicPathRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, paths);
        const QStringList read = AppTreeModel::readGraphicPaths(bytes);
        QCOMPARE(read, paths);
        // Writing the paths back must give the same bytes. Empty lists are left out because the
        // truncated record also reads as an empty list, and writing that list gives no bytes at
        // all, not the six it came from.
        if (!paths.isEmpty() && !paths.last().isNull())
            QCOMPARE(pathRecords(paths), bytes);
    }

    void dragPayloads()
    {
        DndDevice t(*m_shared);
        AppTreeModel& m = *t.model;
        // The comparison covers spelling and order. The names are matched literally by the drop
        // code and by the payloads in this file, so the graphics-file format has to be written
        // exactly as it stands here.
        QCOMPARE(m.mimeTypes(),
                 (QStringList{"application/x-qabstractitemmodeldatalist", "application/x-component-type",
                              "applicaton/x-gx-file", "application/x-composite-gx-objects",
                              "application/x-component-slot", "application/x-component-object",
                              "application/x-composite-components"}));
        QCOMPARE(int(m.supportedDropActions()), int(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction));

        // Pages: their paths, and the first page as a fragment.
        touch(t.page("a.gr"), "<grDoc><compTypeInfos><type name='sys::Folder'/></compTypeInfos>"
                              "<canvas x='0' y='0' width='900' height='700'><layers><layer>"
                              "<grObject name='L' dataType='Label' widgetClass='GrLabel'><properties>"
                              "<property name='rect' value='20,30,40,10'/></properties></grObject>"
                              "</layer></layers></canvas></grDoc>");
        // The caller owns what mimeData() returns, hence the unique_ptr here and below.
        std::unique_ptr<QMimeData> pages(m.mimeData({t.at("a.gr"), t.at("sub/x.gr")}));
        QVERIFY(pages);
        QCOMPARE(pages->data("applicaton/x-gx-file"), pathRecords({t.page("a.gr"), t.page("sub/x.gr")}));
        const QByteArray fragment = pages->data("application/x-composite-gx-objects");
        // The fragment is the page cut down to its objects: the compTypeInfos block is gone, the
        // object L is kept, and its rect value "20,30,40,10" comes out as separate attributes, of
        // which width is 40.
        QVERIFY(fragment.startsWith("<grDoc>\n  <"));
        QVERIFY(!fragment.contains("compTypeInfos"));
        QVERIFY(fragment.contains("name=\"L\""));
        QVERIFY(fragment.contains("width=\"40\""));

        // A folder: its path, no fragment, and an error line.
        LogCapture log;
        std::unique_ptr<QMimeData> folder(m.mimeData({t.at("sub")}));
        // Exactly one format is expected, so a folder can be moved within the tree but offers no
        // objects to a drop that wants a fragment.
        QCOMPARE(folder->formats(), QStringList{"applicaton/x-gx-file"});
        QCOMPARE(AppTreeModel::readGraphicPaths(folder->data("applicaton/x-gx-file")), QStringList{t.page("sub")});
        QCOMPARE(log.count(Logging::ErrorLevel, "Can not prepare mimeData because " + t.page("sub")
                                                    + " is not a valid graphic file"),
                 1);

        // Component nodes travel only through the view's own drag.
        QVERIFY(!m.mimeData({t.at("3")}));
        // One component in the selection is enough to refuse the whole drag. The page beside it
        // isn't carried on its own.
        QVERIFY(!m.mimeData({t.at("a.gr"), t.at("3")}));
        QVERIFY(!m.mimeData({}));
        std::unique_ptr<QMimeData> comp(AppTreeView::componentDragData(t.at("3")));
        // The id, and the device it belongs to.
        QCOMPARE(comp->formats(), (QStringList{"application/x-component-object", WireSheet::dragDeviceFormat()}));
        QCOMPARE(comp->data("application/x-component-object"), QByteArray("3"));
        // Marking an empty payload gives the model's own device mark, against which the mark
        // written by the view is compared without this test knowing what it looks like.
        QMimeData own;
        m.markDragDevice(&own);
        QCOMPARE(comp->data(WireSheet::dragDeviceFormat()), own.data(WireSheet::dragDeviceFormat()));
        QVERIFY(!AppTreeView::componentDragData(t.at("a.gr")));
    }

    // Graphics nodes moved by a drop; "rows" lists the folders' children
    // after the drop.
    void graphicsMoves_data()
    {
        // Source and target are keys for at(). Row -1 means a drop onto the target itself, any
        // other value a drop before that row of the target. "moved" holds the old and new path and
        // is empty when no file changes its place; "orderSaves" is the expected number of
        // graphicFileOrderChanged signals.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QStringList>("moved");
        QTest::addColumn<int>("orderSaves");
        const QString top0 = "a b c other sub";
        const QString sub0 = "x deep";
        // A page dropped onto another takes the place in front of it: c dropped onto a gives c, a,
        // b.
        QTest::newRow("onto a page above") << "c.gr" << "a.gr" << -1 << true << "c a b other sub" << sub0
                                           << QStringList() << 1;
        // The place in front of b is where a already stands, so the list doesn't change. The drop
        // still counts as handled and the order is still announced once.
        QTest::newRow("onto the page below: stays") << "a.gr" << "b.gr" << -1 << true << top0 << sub0
                                                    << QStringList() << 1;
        // The row is counted while the page is still in the list. Row 3 lies before "other"; once
        // a is taken out that place becomes index 2, which gives b, c, a, other, sub.
        QTest::newRow("between rows") << "a.gr" << "top" << 3 << true << "b c a other sub" << sub0 << QStringList()
                                      << 1;
        QTest::newRow("back into its own place") << "c.gr" << "top" << 2 << true << top0 << sub0 << QStringList()
                                                 << 1;
        // The target page decides the folder as well as the row, so a.gr becomes sub/a.gr and
        // stands in front of x.
        QTest::newRow("onto a page of another folder") << "a.gr" << "sub/x.gr" << -1 << true << "b c other sub"
                                                       << "a x deep" << QStringList{"a.gr", "sub/a.gr"} << 1;
        // The folder's own row (4) lies past its children: clamped.
        QTest::newRow("onto a folder") << "c.gr" << "sub" << -1 << true << "a b other sub" << "x deep c"
                                       << QStringList{"c.gr", "sub/c.gr"} << 1;
        // Coming from another folder, the page takes nothing out of the target list, so row 1
        // needs no shift and x lands between a and b.
        QTest::newRow("between rows of another folder") << "sub/x.gr" << "top" << 1 << true << "a x b c other sub"
                                                        << "deep" << QStringList{"sub/x.gr", "x.gr"} << 1;
        // A folder can't go below itself. The drop returns true and announces the order, but no
        // file moves. The refused cases further down differ: they return false and announce
        // nothing.
        QTest::newRow("folder into its own subfolder") << "sub" << "sub/deep" << -1 << true << top0 << sub0
                                                       << QStringList() << 1;
        QTest::newRow("folder into itself") << "sub" << "sub" << -1 << true << top0 << sub0 << QStringList() << 1;
        QTest::newRow("unknown source") << "gone.gr" << "a.gr" << -1 << false << top0 << sub0 << QStringList() << 0;
        QTest::newRow("onto a component") << "a.gr" << "1" << -1 << false << top0 << sub0 << QStringList() << 0;
        // An empty source stands for the graphics folder itself, which can't be dragged into one
        // of its own folders.
        QTest::newRow("the graphics root itself") << "" << "sub" << -1 << false << top0 << sub0 << QStringList()
                                                  << 0;
    }
    void graphicsMoves()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(int, row);
        QFETCH(bool, result);
        QFETCH(QString, top);
        QFETCH(QString, sub);
        QFETCH(QStringList, moved);
        QFETCH(int, orderSaves);
        DndDevice t(*m_shared);
        AppTreeModel& m = *t.model;
        // Both spies start after the tree is set up, so they count only what the drop causes.
        QSignalSpy movedSpy(&m, &AppTreeModel::graphicFileMoved);
        QSignalSpy orderSpy(&m, &AppTreeModel::graphicFileOrderChanged);
        QMimeData mime;
        // The root is passed as t.graphics because page() with an empty name would add a trailing
        // slash and name a different string.
        mime.setData("applicaton/x-gx-file", pathRecords({source.isEmpty() ? t.graphics : t.page(source)}));
        // Follows Qt's convention for drops: row and column are both -1 for a drop onto an item,
        // while a drop between rows passes the row with column 0.
        QCOMPARE(m.dropMimeData(&mime, Qt::MoveAction, row, row < 0 ? -1 : 0, t.at(target)), result);
        QCOMPARE(t.texts("top").join(' '), top);
        QCOMPARE(t.texts("sub").join(' '), sub);
        QCOMPARE(orderSpy.size(), orderSaves);
        QCOMPARE(movedSpy.size(), moved.isEmpty() ? 0 : 1);
        if (!moved.isEmpty()) {
            QCOMPARE(movedSpy.first(), (QList<QVariant>{t.page(moved.at(0)), t.page(moved.at(1))}));
            QVERIFY(!QFileInfo::exists(t.page(moved.at(0))));
            QVERIFY(QFileInfo::exists(t.page(moved.at(1))));
            // The node must be found under its new path and carry that path as its key, so the
            // tree has followed the move on disk.
            QCOMPARE(t.at(moved.at(1)).data(NodeKeyRole).toString(), t.page(moved.at(1)));
        }
        // Looks at each page of the fixture, so a drop that deletes or moves a file other than the
        // dragged one fails here even if the tree looks right.
        for (const char* file : {"a.gr", "b.gr", "c.gr", "sub/x.gr", "sub/deep/y.gr"}) {
            const bool movedAway = !moved.isEmpty() && moved.at(0) == QLatin1String(file);
            QCOMPARE(QFileInfo::exists(t.page(QString::fromLatin1(file))), !movedAway);
        }
    }

    // Moving the home page, or a folder, keeps what the tree knows right:
    // the home mark follows the page, and the nodes below a moved folder name
    // their new paths.
    void movedHomeAndFolder()
    {
        DndDevice t(*m_shared);
        AppTreeModel& m = *t.model;
        // Confirms the starting point, so the later checks prove that the mark moved and wasn't in
        // the new place from the beginning.
        QCOMPARE(m.findIndex(t.at("top"), HomePageRole, true), t.at("b.gr"));
        QMimeData home;
        home.setData("applicaton/x-gx-file", pathRecords({t.page("b.gr")}));
        QVERIFY(m.dropMimeData(&home, Qt::MoveAction, -1, -1, t.at("sub/x.gr")));
        QVERIFY(t.at("sub/b.gr").data(HomePageRole).toBool());
        QCOMPARE(m.findIndex(t.at("top"), HomePageRole, true), t.at("sub/b.gr"));

        // The folder's nodes are read again from the new place, the home
        // mark with them.
        QMimeData folder;
        folder.setData("applicaton/x-gx-file", pathRecords({t.page("sub")}));
        QSignalSpy movedSpy(&m, &AppTreeModel::graphicFileMoved);
        QVERIFY(m.dropMimeData(&folder, Qt::MoveAction, -1, -1, t.at("other")));
        // Moving a folder is announced once for the folder, not once for each page inside it.
        QCOMPARE(movedSpy.size(), 1);
        // Loads the nodes below the folder's new place before they are looked up by path.
        m.fetchAll(t.at("other/sub"));
        QVERIFY(t.at("other/sub/deep").isValid());
        QVERIFY(!t.at("sub/deep").isValid());
        QCOMPARE(m.findIndex(t.at("top"), HomePageRole, true), t.at("other/sub/b.gr"));
        // The directory watch has to follow the folder as well: the nested folder is watched at
        // its new path and the old path is given up.
        QVERIFY(m.watchedDirectories().contains(t.page("other/sub/deep")));
        QVERIFY(!m.watchedDirectories().contains(t.page("sub")));
    }

    // A folder or page of the same name already in the destination is not
    // replaced: the move is refused and nothing changes.
    void existingTargetIsKept_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("source");
        QTest::newRow("empty folder") << "other/sub" << "sub";
        QTest::newRow("page") << "other/a.gr" << "a.gr";
    }
    void existingTargetIsKept()
    {
        QFETCH(QString, existing);
        QFETCH(QString, source);
        DndDevice t(*m_shared);
        // The suffix decides whether the obstacle is a page or an empty folder. It is put on disk
        // after the model has read the folder, so the move meets it in the file system.
        if (existing.endsWith(".gr"))
            touch(t.page(existing), "<grDoc>kept</grDoc>");
        else
            QDir().mkpath(t.page(existing));
        AppTreeModel& m = *t.model;
        QSignalSpy movedSpy(&m, &AppTreeModel::graphicFileMoved);
        QMimeData mime;
        mime.setData("applicaton/x-gx-file", pathRecords({t.page(source)}));
        // The drop returns true although nothing is moved. The refusal shows in the missing signal
        // and in the source still being there, on disk and in the tree.
        QVERIFY(m.dropMimeData(&mime, Qt::MoveAction, -1, -1, t.at("other")));
        QCOMPARE(movedSpy.size(), 0);
        QVERIFY(QFileInfo::exists(t.page(source)));
        QVERIFY(t.at(source).isValid());
        if (source == QLatin1String("sub"))
            QVERIFY(QFileInfo::exists(t.page("sub/x.gr")));
    }

    // Drops that become requests to the workspace, one line per signal.
    void requests_data()
    {
        // "request" is the one line the handlers in requests() are expected to write, or empty
        // when no signal may come. "result" is the return value of the drop and is independent of
        // it: the ignored action returns true without a request.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("request");
        const int copy = Qt::CopyAction, move = Qt::MoveAction, link = Qt::LinkAction;
        const QString type = "application/x-component-type";
        const QString object = "application/x-component-object";
        const QString slot = "application/x-component-slot";
        const QString sheet = "application/x-composite-components";
        const QString fragment = "application/x-composite-gx-objects";
        QTest::newRow("type onto a composite") << type << typePayload(9, 0) << copy << "1" << -1 << false << true
                                               << "create 9 0 1";
        QTest::newRow("type onto the platform") << type << typePayload(0, 11) << copy << "platform" << -1 << false
                                                << true << "create 0 11 0";
        // A page isn't a component, so the new component goes to the application, id 0, just as
        // for a drop onto the platform.
        QTest::newRow("type onto a page") << type << typePayload(0, 11) << copy << "a.gr" << -1 << false << true
                                          << "create 0 11 0";
        // Two bytes where eight are needed. The length is passed explicitly because the first byte
        // is zero and would otherwise end the string.
        QTest::newRow("type, short payload") << type << QByteArray("\x00\x01", 2) << copy << "1" << -1 << false
                                             << false << "";
        // Dropped onto its own parent, the component becomes the first child: B, id 4, moves ahead
        // of 3 and 5.
        QTest::newRow("object onto its parent") << object << QByteArray("4") << move << "1" << -1 << false << true
                                                << "reorder 1 4,3,5";
        // Row 1 lies between 3 and 4, so C, id 5, is put there and the order becomes 3, 5, 4.
        QTest::newRow("object between siblings") << object << QByteArray("5") << move << "1" << 1 << false << true
                                                 << "reorder 1 3,5,4";
        // F1 has rows 0 to 2, so row 3 is the gap after the last child. For components this place
        // is refused, and no order is requested.
        QTest::newRow("object below the last row") << object << QByteArray("3") << move << "1" << 3 << false
                                                   << false << "";
        QTest::newRow("the application") << object << QByteArray("0") << move << "1" << -1 << false << false << "";
        QTest::newRow("object not a number") << object << QByteArray("x") << move << "1" << -1 << false << false
                                             << "";
        QTest::newRow("unknown object") << object << QByteArray("77") << move << "1" << -1 << false << false << "";
        QTest::newRow("object onto a page") << object << QByteArray("3") << move << "a.gr" << -1 << false << false
                                            << "";
        // The payload names component 3 and its slot 1, which is A.out. The request carries the
        // source slot's path first and the path of the target component second. Of the three
        // actions tried for a slot, only the link is taken.
        QTest::newRow("slot linked onto a component")
            << slot << WireSheet::slotDragPayload(QPoint(5, 6), 3, 1) << link << "4" << -1 << false << true
            << "link /F1/A.out /F1/B";
        QTest::newRow("slot moved") << slot << WireSheet::slotDragPayload(QPoint(), 3, 1) << move << "4" << -1
                                    << false << false << "";
        QTest::newRow("slot copied") << slot << WireSheet::slotDragPayload(QPoint(), 3, 1) << copy << "4" << -1
                                     << false << false << "";
        QTest::newRow("slot onto the platform") << slot << WireSheet::slotDragPayload(QPoint(), 3, 1) << link
                                                << "platform" << -1 << false << false << "";
        QTest::newRow("unknown slot") << slot << WireSheet::slotDragPayload(QPoint(), 3, 99) << link << "4" << -1
                                      << false << false << "";
        QTest::newRow("sheet selection moved") << sheet << compositePayload({3, 4}) << move << "2" << -1 << false
                                               << true << "sheet 2 false";
        QTest::newRow("sheet selection with Alt") << sheet << compositePayload({3}) << move << "2" << -1 << true
                                                  << true << "sheet 2 true";
        // The target F2 is itself part of the selection, which rules out the move for the other
        // selected component too.
        QTest::newRow("sheet selection onto itself") << sheet << compositePayload({1, 2}) << move << "2" << -1
                                                     << false << false << "";
        // Component 4 is a child of the selected F1, so the target lies inside what is being
        // moved.
        QTest::newRow("sheet selection into itself") << sheet << compositePayload({1}) << move << "4" << -1 << false
                                                     << false << "";
        QTest::newRow("sheet selection copied") << sheet << compositePayload({3}) << copy << "2" << -1 << false
                                                << false << "";
        // A folder can take a new page made from the fragment, so the request names that folder.
        // In the next row the target is a page, and the drop is refused.
        QTest::newRow("fragment onto a folder") << fragment << QByteArray("<grDoc/>") << copy << "sub" << -1
                                                << false << true << "page sub";
        QTest::newRow("fragment onto a page") << fragment << QByteArray("<grDoc/>") << copy << "a.gr" << -1 << false
                                              << false << "";
        QTest::newRow("ignored") << type << typePayload(9, 0) << int(Qt::IgnoreAction) << "1" << -1 << false << true
                                 << "";
        QTest::newRow("other format") << "text/plain" << QByteArray("3") << copy << "1" << -1 << false << false
                                      << "";
    }
    void requests()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, payload);
        QFETCH(int, action);
        QFETCH(QString, target);
        QFETCH(int, row);
        QFETCH(bool, alt);
        QFETCH(bool, result);
        QFETCH(QString, request);
        DndDevice t(*m_shared);
        AppTreeModel& m = *t.model;
        // Replaces the real keyboard state, so the Alt rows give the same result on any machine.
        MediatorBase::setAltPressedForTesting([alt] { return alt; });
        QStringList requests;
        // The handlers write to locals of this function. That is sound because the model is local
        // too, and the connections end with it.
        connect(&m, &AppTreeModel::onComponentCreateRequest, this, [&](int kit, int type, int parent) {
            requests << QStringLiteral("create %1 %2 %3").arg(kit).arg(type).arg(parent);
        });
        connect(&m, &AppTreeModel::compReorderRequested, this, [&](quint16 parent, QList<quint16> ids) {
            QStringList list;
            for (quint16 id : ids)
                list << QString::number(id);
            requests << QStringLiteral("reorder %1 %2").arg(parent).arg(list.join(','));
        });
        connect(&m, &AppTreeModel::createLinkRequested, this,
                [&](QString from, QString to) { requests << "link " + from + ' ' + to; });
        connect(&m, &AppTreeModel::moveComponentCompositeRequested, this, [&](int target, bool keep) {
            requests << QStringLiteral("sheet %1 %2").arg(target).arg(keep ? "true" : "false");
        });
        connect(&m, &AppTreeModel::newGraphicRequested, this, [&](QString dir, QByteArray data) {
            requests << "page " + QDir(t.graphics).relativeFilePath(dir);
            QCOMPARE(data, QByteArray("<grDoc/>"));
        });
        QMimeData mime;
        mime.setData(format, payload);
        // Dragged from this device's own tree or sheet.
        m.markDragDevice(&mime);
        QCOMPARE(m.dropMimeData(&mime, Qt::DropAction(action), row, row < 0 ? -1 : 0, t.at(target)), result);
        // Comparing the complete list also catches a second signal or one of the wrong kind, and
        // an empty expectation means that none was sent.
        QCOMPARE(requests, request.isEmpty() ? QStringList() : QStringList{request});
    }

    // A component dropped onto another composite moves through the window's
    // undo stack; without the window the drop is refused.
    void componentMoveNeedsTheWindow()
    {
        DndDevice t(*m_shared);
        AppTreeModel& m = *t.model;
        QMimeData mime;
        mime.setData("application/x-component-object", "3");
        // This payload carries no device mark. It is refused here for lack of a window, and the
        // same unmarked payload is accepted as soon as the window exists.
        QVERIFY(!m.dropMimeData(&mime, Qt::MoveAction, -1, -1, t.at("2")));
        NamedWindow window;
        QVERIFY(m.dropMimeData(&mime, Qt::MoveAction, -1, -1, t.at("2")));
        // Between the rows of another composite: into that composite.
        QVERIFY(m.dropMimeData(&mime, Qt::MoveAction, 1, 0, t.at("0")));
        // The same ids dragged from another device's tree or sheet are refused.
        QObject otherDevice;
        WireSheet::markDragDevice(&mime, &otherDevice);
        QVERIFY(!m.dropMimeData(&mime, Qt::MoveAction, -1, -1, t.at("2")));
        // Replaces the foreign mark in the same payload, which shows that the mark alone caused
        // the refusal above.
        m.markDragDevice(&mime);
        QVERIFY(m.dropMimeData(&mime, Qt::MoveAction, -1, -1, t.at("2")));
    }

    // What the view lets a drag drop where: the indicator shown or hidden,
    // and Qt's final answer from the position.
    void dragMoveTest_data()
    {
        // "indicator" is the view's showDropIndicator() after the event and "accepted" is the
        // state of the event itself. The two are checked separately because a drag could be
        // refused while the view still draws a drop line.
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("over");
        QTest::addColumn<bool>("indicator");
        QTest::addColumn<bool>("accepted");
        const int copy = Qt::CopyAction, move = Qt::MoveAction, link = Qt::LinkAction;
        QTest::newRow("page over a page") << "applicaton/x-gx-file" << move << "a.gr" << true << true;
        QTest::newRow("fragment over a page") << "application/x-composite-gx-objects" << copy << "a.gr" << false
                                              << false;
        QTest::newRow("fragment over a folder") << "application/x-composite-gx-objects" << copy << "sub" << true
                                                << true;
        // The view is stricter than the model here: dropMimeData() does take a type dropped onto a
        // page, as a row of requests() shows, but the view won't offer the drop.
        QTest::newRow("type over a page") << "application/x-component-type" << copy << "a.gr" << false << false;
        QTest::newRow("type over the platform") << "application/x-component-type" << copy << "platform" << true
                                                << true;
        QTest::newRow("slot over a component") << "application/x-component-slot" << link << "3" << true << true;
        QTest::newRow("object over a component") << "application/x-component-object" << move << "1" << true << true;
        QTest::newRow("sheet selection moved") << "application/x-composite-components" << move << "2" << true
                                               << true;
        QTest::newRow("sheet selection copied") << "application/x-composite-components" << copy << "2" << false
                                                << false;
        QTest::newRow("other format") << "text/plain" << move << "2" << false << false;
    }
    void dragMoveTest()
    {
        QFETCH(QString, format);
        QFETCH(int, action);
        QFETCH(QString, over);
        QFETCH(bool, indicator);
        QFETCH(bool, accepted);
        DndDevice t(*m_shared);
        ProbeView view;
        view.setModel(t.model.get());
        view.resize(400, 600);
        // Rows inside collapsed parents have no visual rectangle, and targets such as component 3
        // lie several levels down. The view also has to be shown and the target scrolled into
        // sight before the position is taken.
        view.expandAll();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex index = t.at(over);
        view.scrollTo(index);
        const QRect rect = view.visualRect(index);
        QVERIFY(rect.isValid());
        QMimeData mime;
        // The content is the same for all rows, so the differing answers come from the format, the
        // action and the target.
        mime.setData(format, "1");
        // Without the device's own mark, moving a sheet selection would be refused whatever the
        // target.
        t.model->markDragDevice(&mime);
        QDragMoveEvent event(rect.center(), Qt::DropActions(action), &mime, Qt::LeftButton, Qt::NoModifier);
        // The handler is called directly, with no drag in progress, so the result depends only on
        // the event built above.
        view.dragMoveEvent(&event);
        QCOMPARE(view.showDropIndicator(), indicator);
        QCOMPARE(event.isAccepted(), accepted);
    }

    // A block move from a sheet acts on the selection of this device's
    // sheet: a drag without a device mark or of another device is refused,
    // by the drop and by the drag-move test.
    void foreignBlockMoveIsRefused()
    {
        DndDevice t(*m_shared);
        AppTreeModel& m = *t.model;
        int requests = 0;
        connect(&m, &AppTreeModel::moveComponentCompositeRequested, this, [&](int, bool) { ++requests; });
        ProbeView view;
        view.setModel(&m);
        view.resize(400, 600);
        view.expandAll();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex target = t.at("2");
        view.scrollTo(target);
        const QPoint at = view.visualRect(target).center();
        QObject otherDevice;
        // Pass 0 has no mark, pass 1 the mark of another device and pass 2 the tree's own.
        // Payload, target and action stay the same, so only the mark can change the outcome.
        for (int mark = 0; mark < 3; ++mark) {
            QMimeData mime;
            mime.setData("application/x-composite-components", compositePayload({3}));
            if (mark == 1)
                WireSheet::markDragDevice(&mime, &otherDevice);
            else if (mark == 2)
                m.markDragDevice(&mime);
            const bool own = mark == 2;
            QDragMoveEvent event(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            view.dragMoveEvent(&event);
            QCOMPARE(event.isAccepted(), own);
            QCOMPARE(m.dropMimeData(&mime, Qt::MoveAction, -1, -1, target), own);
            // The counter runs on across the passes. It must stay 0 through the two refused ones
            // and reach 1 in the last, so the order of the passes matters.
            QCOMPARE(requests, own ? 1 : 0);
        }
    }
};

// Supplies main() with an application object, which the views and the window need. The moc file is
// included because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestAppTreeDnd)
#include "tst_app_tree_dnd.moc"
