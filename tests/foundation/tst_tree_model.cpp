/*
 * Checks tree nodes first on their own and then behind a Qt item model. A node gets its parent
 * pointer when built and is listed under that parent by a separate call, so both steps appear
 * wherever a tree is set up. The model tests fetch the root item, hand over new nodes through
 * appendItems, and watch the emitted signals with spies while a model tester checks consistency
 * after each change. Each test builds its own tree or model, so no state passes from one to the
 * next.
 */
#include "base_data_model.h"
#include "tree_item.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

// Counts its own destruction, to see whole subtrees go.
class CountedItem : public TreeItem
{
public:
    // The counter is borrowed and shared by the nodes of one tree, so it must outlive them.
    explicit CountedItem(int* deaths, TreeItem* parent = nullptr)
        : TreeItem(parent), m_deaths(deaths) {}
    ~CountedItem() override { ++*m_deaths; }

private:
    int* m_deaths;
};

class TestModel : public BaseDataModel
{
public:
    // The root is not a visible row; its strings come back from headerData as the horizontal
    // headers.
    TestModel() { setRootItem(new TreeItem(QStringList{"Name", "Value"})); }
};

// node("a", p) shows "a" in column 0 and "a-v" in column 1. It sets the parent pointer but does
// not list the node there; the caller does that with appendChild, insertChild or appendItems.
static TreeItem* node(const QString& name, TreeItem* parent)
{
    return new TreeItem(QStringList{name, name + "-v"}, parent);
}

class TestTreeModel : public QObject
{
    Q_OBJECT
private slots:
    void itemChildrenAndRows();
    void itemData();
    void itemSort_data();
    void itemSort();
    void itemDeletesSubtree();
    void modelBasics();
    void appendAndFind();
    void invalidRangesRefused_data();
    void invalidRangesRefused();
    void insertAndRemoveRows();
    void clearAndClearChildren();
};

void TestTreeModel::itemChildrenAndRows()
{
    TreeItem root;
    // An item without a parent reports row 0, whereas one its parent no longer lists reports -1,
    // as the taken node does below.
    QCOMPARE(root.row(), 0);
    TreeItem* a = node("a", &root);
    root.appendChild(a);
    QCOMPARE(root.child(-1), nullptr);
    QCOMPARE(root.child(1), nullptr);
    QCOMPARE(root.child(0), a);
    QCOMPARE(root.takeChild(5), nullptr);
    root.removeChild(-1);
    QCOMPARE(root.childCount(), 1);

    TreeItem* b = node("b", nullptr);
    // An index equal to the child count is valid and appends. The node was built without a parent,
    // so the insertion itself has to set it.
    root.insertChild(root.childCount(), b);
    QCOMPARE(root.child(1), b);
    QCOMPARE(b->parent(), &root);
    TreeItem* stray = node("x", nullptr);
    // One step past the append position is refused. The parent stays null, so the test still owns
    // the node and deletes it itself.
    root.insertChild(root.childCount() + 1, stray);
    QCOMPARE(root.childCount(), 2);
    QCOMPARE(stray->parent(), nullptr);
    delete stray;

    root.moveChild(1, 0);
    QCOMPARE(root.child(0), b);
    QCOMPARE(a->row(), 1);
    // With two children the valid targets are 0 and 1. Unlike insertChild, moveChild refuses the
    // count itself and leaves the order b, a.
    root.moveChild(0, 2);
    QCOMPARE(root.child(0), b);

    // Taking a child passes its ownership to the caller, hence the delete below.
    TreeItem* taken = root.takeChild(0);
    QCOMPARE(taken, b);
    QCOMPARE(taken->row(), -1); // parent kept, no longer listed
    delete taken;
    TreeItem* g = node("g", a);
    a->appendChild(g);
    QCOMPARE(root.allDescendants(), (QList<TreeItem*>{a, g}));
}

void TestTreeModel::itemData()
{
    TreeItem item;
    QCOMPARE(item.columnCount(), 0);
    item.setData(Qt::DisplayRole, "zero", 0);
    item.setData(Qt::DisplayRole, "two", 2);
    // Counts the columns that hold a value, not the highest column plus one: 0 and 2 are set,
    // which gives 2.
    QCOMPARE(item.columnCount(), 2);
    // The edit role answers with the display value when nothing was set for editing.
    QCOMPARE(item.data(Qt::EditRole, 2), QVariant("two"));
    QVERIFY(!item.data(Qt::UserRole + 5, 0).isValid());
    item.setData(Qt::EditRole, "edit", 0);
    QCOMPARE(item.data(Qt::EditRole, 0), QVariant("edit"));
    // A list of one value replaces column 0 and leaves column 2 as it was.
    item.setItemData({QVariant("A")});
    QCOMPARE(item.data(Qt::DisplayRole, 0), QVariant("A"));
    QCOMPARE(item.data(Qt::DisplayRole, 2), QVariant("two"));
    // None of the writes above marks the item; the flag is set through setModified.
    QVERIFY(!item.isModified());
    item.setModified(true);
    QVERIFY(item.isModified());
}

void TestTreeModel::itemSort_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("sorted");
    // A stable sort that ignored case would keep "A" ahead of "a" in both directions. Here
    // descending is the exact mirror of ascending, as with the character codes 65, 97 and 98.
    QTest::newRow("text") << QStringList{"b", "A", "a"} << false << int(Qt::AscendingOrder)
                          << QStringList{"A", "a", "b"};
    QTest::newRow("text descending") << QStringList{"b", "A", "a"} << false << int(Qt::DescendingOrder)
                                     << QStringList{"b", "a", "A"};
    // As text "10" would come before "9"; by value it comes after. "x" is not a number and sorts
    // ahead of both.
    QTest::newRow("numeric") << QStringList{"10", "9", "x"} << true << int(Qt::AscendingOrder)
                             << QStringList{"x", "9", "10"};
}

void TestTreeModel::itemSort()
{
    QFETCH(QStringList, keys);
    QFETCH(bool, numeric);
    QFETCH(int, order);
    QFETCH(QStringList, sorted);
    TreeItem root;
    for (const QString& k : keys) {
        TreeItem* c = new TreeItem(QStringList{k}, &root);
        root.appendChild(c);
        // Each child gets "z" before "a", so a sort that went down a level would swap them in the
        // ascending text row.
        c->appendChild(new TreeItem(QStringList{"z"}, c));
        c->appendChild(new TreeItem(QStringList{"a"}, c));
    }
    root.sortChildren(0, Qt::SortOrder(order), numeric);
    QStringList result;
    for (int i = 0; i < root.childCount(); ++i) {
        result << root.child(i)->data(Qt::DisplayRole, 0).toString();
        QCOMPARE(root.child(i)->child(0)->data(Qt::DisplayRole, 0), QVariant("z")); // grandchildren keep order
    }
    QCOMPARE(result, sorted);
}

void TestTreeModel::itemDeletesSubtree()
{
    int deaths = 0;
    auto* root = new CountedItem(&deaths);
    auto* a = new CountedItem(&deaths, root);
    root->appendChild(a);
    a->appendChild(new CountedItem(&deaths, a));
    a->appendChild(new CountedItem(&deaths, a));
    root->appendChild(new CountedItem(&deaths, root));
    delete root;
    // The root, its two children and the two grandchildren make 5. A smaller count would mean that
    // part of the subtree leaked.
    QCOMPARE(deaths, 5);
}

void TestTreeModel::modelBasics()
{
    TestModel model;
    // The tester listens to the model's signals and reports a broken rule as a failure of this
    // test. It is declared after the model, so it is destroyed first.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(!model.index(0, 0).isValid());
    QCOMPARE(model.headerData(1, Qt::Horizontal), QVariant("Value"));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());

    TreeItem* root = model.rootItem();
    // Without an index the nodes go under the root, so their parent pointer must be the root item
    // too.
    QVERIFY(model.appendItems({node("a", root), node("b", root)}));
    const QModelIndex a = model.index(0, 0);
    QCOMPARE(model.data(a), QVariant("a"));
    QCOMPARE(model.data(model.index(0, 1)), QVariant("a-v"));
    QVERIFY(!model.parent(a).isValid());
    QCOMPARE(model.rowCount(model.index(0, 1)), 0);
    // Views may not edit the item, yet setData below still changes it: the flag does not restrict
    // calls from code.
    QVERIFY(!(model.flags(a) & Qt::ItemIsEditable));
    QVERIFY(model.flags(a) & Qt::ItemIsSelectable);

    // A node without DisplayRole values offers no columns, so no children.
    TreeItem* bare = new TreeItem(model.itemFromIndex(a));
    QVERIFY(model.appendItems({bare}, a));
    const QModelIndex bareIndex = model.index(0, 0, a);
    QVERIFY(bareIndex.isValid());
    QCOMPARE(model.parent(bareIndex), a);
    QCOMPARE(model.columnCount(bareIndex), 0);

    // Created after the appends, so the count covers the one setData call.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(a, "renamed", Qt::DisplayRole));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.data(a, Qt::EditRole), QVariant("renamed"));
    // An invalid index stands for the root, and writing through it is refused, which keeps the
    // header strings out of reach.
    QVERIFY(!model.setData(QModelIndex(), "x"));
}

void TestTreeModel::appendAndFind()
{
    TestModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TreeItem* root = model.rootItem();
    QVERIFY(model.appendItems({node("one", root), node("two", root), node("three", root)}));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QVERIFY(model.appendItems({node("four", root), node("five", root)}));
    // Two nodes in one call must give a single signal. Its arguments are parent, first and last
    // row: three rows existed, so the new ones are 3 and 4.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 3);
    QCOMPARE(inserted.first().at(2).toInt(), 4);
    QCOMPARE(model.rowCount(), 5);

    // Three levels deep, and the first match in pre-order wins.
    TreeItem* two = model.itemFromIndex(model.index(1, 0));
    TreeItem* mid = node("mid", two);
    QVERIFY(model.appendItems({mid}, model.index(1, 0)));
    const QModelIndex midIndex = model.index(0, 0, model.index(1, 0));
    // "Target" lies under two and mid, while "target" is added later as top-level row 5. A search
    // level by level would return the latter; pre-order goes down through row 1 first.
    TreeItem* deep = node("Target", mid);
    QVERIFY(model.appendItems({deep}, midIndex));
    QVERIFY(model.appendItems({node("target", root)}));
    // The capitals differ from both stored texts, so the match has to ignore case.
    const QModelIndex found = model.findIndex(QModelIndex(), Qt::DisplayRole, QVariant("TARGET"));
    QCOMPARE(model.itemFromIndex(found), deep);
    QVERIFY(!model.findIndex(QModelIndex(), Qt::DisplayRole, QVariant("none")).isValid());
    // The search includes the item it starts from.
    QCOMPARE(model.findIndex(model.index(0, 0), Qt::DisplayRole, QVariant("one")), model.index(0, 0));
}

void TestTreeModel::invalidRangesRefused_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    // Three rows exist, and 2 + 2 = 4 reaches past them.
    QTest::newRow("remove past the end") << "remove" << 2 << 2;
    QTest::newRow("remove negative row") << "remove" << -1 << 1;
    QTest::newRow("remove zero rows") << "remove" << 0 << 0;
    QTest::newRow("remove from empty parent") << "removeUnder" << 0 << 1;
    // Position 3 would still append to the three rows; 4 is the first one refused.
    QTest::newRow("insert past the end") << "insert" << 4 << 1;
    QTest::newRow("insert zero rows") << "insert" << 0 << 0;
    // Row and count play no part in the append case.
    QTest::newRow("append nothing") << "append" << 0 << 0;
}

void TestTreeModel::invalidRangesRefused()
{
    QFETCH(QString, operation);
    QFETCH(int, row);
    QFETCH(int, count);
    TestModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TreeItem* root = model.rootItem();
    QVERIFY(model.appendItems({node("a", root), node("b", root), node("c", root)}));
    // The "about to" signals are watched because a range must be checked before the model
    // announces a change. An announcement without the change would leave views and the tester out
    // of step.
    QSignalSpy aboutInsert(&model, &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy aboutRemove(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    // Starts as true so that the refusal has to come from the call itself.
    bool result = true;
    if (operation == "remove")
        result = model.removeRows(row, count);
    else if (operation == "removeUnder")
        result = model.removeRows(row, count, model.index(0, 0));
    else if (operation == "insert")
        result = model.insertRows(row, count);
    else
        result = model.appendItems({});
    QVERIFY(!result);
    QCOMPARE(aboutInsert.count(), 0);
    QCOMPARE(aboutRemove.count(), 0);
    QCOMPARE(model.rowCount(), 3);
}

void TestTreeModel::insertAndRemoveRows()
{
    TestModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TreeItem* root = model.rootItem();
    QVERIFY(model.appendItems({node("a", root), node("b", root), node("c", root)}));
    // Row 3 equals the row count and is accepted, giving a, b, c and two blanks. Removing two rows
    // from row 1 then leaves a and the two blanks.
    QVERIFY(model.insertRows(3, 2));
    QCOMPARE(model.rowCount(), 5);
    QVERIFY(model.removeRows(1, 2));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(0, 0)), QVariant("a"));
    // Row 1 is now an inserted blank, recognised by its having no values and so no columns.
    QCOMPARE(model.itemFromIndex(model.index(1, 0))->columnCount(), 0);
}

void TestTreeModel::clearAndClearChildren()
{
    TestModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy aboutRemove(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    // Clearing an empty model must not announce a removal, since there is no valid row range to
    // name.
    model.clear();
    QCOMPARE(aboutRemove.count(), 0);

    TreeItem* root = model.rootItem();
    QVERIFY(model.appendItems({node("a", root), node("b", root)}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Without children there are no rows to remove, but the item is still reported once as
    // changed.
    model.clearChildren(model.index(0, 0));
    QCOMPARE(aboutRemove.count(), 0);
    QCOMPARE(changed.count(), 1);

    QVERIFY(model.appendItems({node("child", model.itemFromIndex(model.index(0, 0)))}, model.index(0, 0)));
    model.clearChildren(model.index(0, 0));
    QCOMPARE(aboutRemove.count(), 1);
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);

    model.clear();
    QCOMPARE(model.rowCount(), 0);
    // Clearing drops the rows but keeps the root's strings, so the headers survive.
    QCOMPARE(model.headerData(0, Qt::Horizontal), QVariant("Name"));
}

// No GUI application is created, so the tests run without a display.
QTEST_GUILESS_MAIN(TestTreeModel)
#include "tst_tree_model.moc"
