// The make-link dialog and its slot tables on an offline device: which rows
// can be chosen, links pushed as undo commands, the list of new links.

#include "dasp_test_support.h"
#include "offline_sheet_support.h"

#include "component.h"
#include "component_type.h"
#include "link.h"
#include "make_link_dialog.h"
#include "schema.h"
#include "slot.h"
#include "slot_table.h"
#include "undo_commands.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest>

namespace {

// A component slot editor of the test: a flat list of components beside a
// slot table, located by "path.slot".
class TestSlotEditor : public IComponentSlotEditor
{
    Q_OBJECT

public:
    // Only stores the data pointer. The tree and the table do not exist until setupUi has run.
    TestSlotEditor(ISedonaData* data, QWidget* parent)
        : IComponentSlotEditor(parent)
        , m_data(data)
    {
    }
    // Builds the tree and the slot table over one shared model, filled once from the components
    // present at this moment. The two unnamed int arguments are ignored.
    void setupUi(bool showActions, bool actionsOnly, int, int, bool sourceMode) override
    {
        auto* layout = new QHBoxLayout(this);
        m_tree = new QTreeView(this);
        m_tree->setModel(&m_model);
        m_tree->setHeaderHidden(true);
        for (quint16 id : m_data->components()) {
            IComponent* c = m_data->component(id);
            // Skips ids without a component and the app itself, so neither can be picked as a link
            // end.
            if (!c || c->isApp())
                continue;
            auto* item = new QStandardItem(c->name());
            // Role 33 carries the component id. setPath reads it back to find the row, and
            // filterRules gives its hand-made item the id under the same role.
            item->setData(int(id), 33);
            m_model.appendRow(item);
        }
        m_table = new SlotTable(m_data, &m_model, this);
        m_table->setShowAction(showActions);
        m_table->setActionOnly(actionsOnly);
        m_table->setSourceMode(sourceMode);
        layout->addWidget(m_tree, 2);
        layout->addWidget(m_table, 1);
        // The connection has to follow setModel, which gives the view a new selection model.
        connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current, const QModelIndex& previous) {
                    // The table is filled before the signal goes out, so whoever listens already
                    // sees the slots of the new component.
                    m_table->populateTable(current);
                    emit currentItemChanged(current, previous);
                });
    }
    // Selects component and slot from one path. An empty path changes nothing, and an unknown
    // component leaves the tree as it is, with the slot then looked for in the table's present
    // rows.
    void setPath(const QString& path) override
    {
        if (path.isEmpty())
            return;
        // The last dot separates the two parts: "/play/b.s16" gives component "/play/b" and slot
        // "s16".
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        IComponent* c = m_data->componentByPath(path.left(dot));
        for (int row = 0; c && row < m_model.rowCount(); ++row) {
            if (m_model.item(row)->data(33).toInt() == c->id()) {
                m_tree->setCurrentIndex(m_model.index(row, 0));
                // Needed although the selection handler fills the table too: when the row is
                // already current, setCurrentIndex emits nothing and the rows would stay as they
                // were.
                m_table->populateTable(m_model.index(row, 0));
            }
        }
        // Falls back in order: the named slot, then "out", then the table's default slot.
        if (!m_table->selectSlot(path.mid(dot + 1)) && !m_table->selectSlot(QStringLiteral("out")))
            m_table->selectDefaultSlot();
    }
    QString currentSlotPath() const override { return m_table->currentSlotPath(); }
    // The tree pointer is null before setupUi, and the table is created in the same call, so this
    // one test covers both.
    bool isSelectionValid() const override { return m_tree && m_table->isSlotEnabled(); }
    void refreshSlots(bool keep) override { m_table->populateTable(m_tree->currentIndex(), keep); }
    SlotTable* slotTable() const override { return m_table; }

private:
    ISedonaData* m_data;
    QStandardItemModel m_model;
    QTreeView* m_tree = nullptr;
    SlotTable* m_table = nullptr;
};

using OfflineSheet::TestKit;
using Rules = QMap<QString, QString>;
// The type id within TestKit that both components, a and b, are created with.
constexpr quint8 FacetsType = 0;

} // namespace

// Runs the make-link dialog and a bare SlotTable against an offline device with two components of
// the same type, a and b. Because the types are equal, a row that is enabled on b but not on a
// differs by component or link, not by the slot's definition.
class TestMakeLink : public QObject
{
    Q_OBJECT

private:
    // The sandbox lives as long as the test object, while the device is made anew for each test.
    std::unique_ptr<DaspTest::SettingsSandbox> m_settings;
    std::unique_ptr<OfflineSheet::Device> m_device;
    // Plain pointers to the components of the current device. init sets them again each time, and
    // they must not be used after cleanup.
    Component* m_a = nullptr;
    Component* m_b = nullptr;

    ISedonaData* data() const { return m_device->data; }
    // Returns the texts of the enabled rows in table order, so comparing whole lists checks the
    // order as well.
    static QStringList enabledRows(SlotTable* table)
    {
        QStringList rows;
        for (int i = 0; i < table->count(); ++i) {
            if (table->item(i)->flags() & Qt::ItemIsEnabled)
                rows << table->item(i)->text();
        }
        return rows;
    }

private slots:
    void initTestCase()
    {
        m_settings = std::make_unique<DaspTest::SettingsSandbox>();
        // Has to be set before the first dialog is built, since the tests rely on the dialog's
        // editors being TestSlotEditor. Each editor is handed the parent it is given.
        MakeLinkDialog::setEditorFactory([](ISedonaData* data, QWidget* parent) { return new TestSlotEditor(data, parent); });
    }

    void init()
    {
        m_settings->clear();
        m_device = std::make_unique<OfflineSheet::Device>();
        // A failed check in init makes Qt Test skip the test function itself.
        QVERIFY(m_device->schemaBuilt);
        // The tree is app (0), play (1) below it, and a (5) and b (6) below play, which gives the
        // paths "/play/a" and "/play/b". The child lists name 5 and 6 before those are added.
        new Component(0, Model2Test::info(0, 0, QStringLiteral("app"), 0xFFFF, {1}), data());
        new Component(1, Model2Test::info(0, 1, QStringLiteral("play"), 0, {5, 6}), data());
        m_a = m_device->add(5, TestKit, FacetsType, QStringLiteral("a"), 1);
        m_b = m_device->add(6, TestKit, FacetsType, QStringLiteral("b"), 1);
        // Both start with an empty link list, so a destination is taken only once a test links it.
        for (Component* c : {m_a, m_b})
            c->updateLinks({});
    }

    void cleanup() { m_device.reset(); }

    void destinationRowsFollowTheSource()
    {
        // Declared before the dialog so that it is destroyed after it: the dialog keeps using the
        // stack it was given.
        QUndoStack stack;
        MakeLinkDialog dialog(data(), QString(), QString(), &stack);
        SlotTable* src = dialog.sourceEditor()->slotTable();
        SlotTable* dst = dialog.destinationEditor()->slotTable();
        dialog.destinationEditor()->setPath(QStringLiteral("/play/b.s16"));
        // No source row: every destination row is disabled.
        QVERIFY(enabledRows(dst).isEmpty());
        // A destination has been asked for, but without a source there is nothing to link.
        QVERIFY(!dialog.linkButton()->isEnabled());
        dialog.sourceEditor()->setPath(QStringLiteral("/play/a.b8"));
        // A byte output feeds byte, short and int inputs; not a float, a bool, a
        // readonly slot or a text.
        const QStringList fromByte = enabledRows(dst);
        QVERIFY(fromByte.contains(QStringLiteral("b8")));
        QVERIFY(fromByte.contains(QStringLiteral("s16")));
        QVERIFY(!fromByte.contains(QStringLiteral("temp")));
        QVERIFY(!fromByte.contains(QStringLiteral("flag")));
        QVERIFY(!fromByte.contains(QStringLiteral("roLevel")));
        QVERIFY(!fromByte.contains(QStringLiteral("label")));
        // A float output cannot feed an int input.
        QVERIFY(src->selectSlot(QStringLiteral("temp")));
        QVERIFY(!enabledRows(dst).contains(QStringLiteral("s16")));
        QVERIFY(enabledRows(dst).contains(QStringLiteral("nullable")));
        // No slot of the source's own component is an enabled destination.
        dialog.destinationEditor()->setPath(QStringLiteral("/play/a.nullable"));
        // The source is still a.temp, and "nullable" accepted it on b just above. The type
        // therefore fits, and only the shared component can disable the row.
        QVERIFY(enabledRows(dst).isEmpty());
        // A destination that already has a link is taken.
        const quint8 s16 = quint8(m_b->lookupSlot(QStringLiteral("s16"))->id());
        // The arguments are source component and slot, then destination component and slot: 5.b8
        // to 6.s16.
        m_b->updateLinks({new Link(5, quint8(m_a->lookupSlot(QStringLiteral("b8"))->id()), 6, s16)});
        // Back to the byte output, which could feed s16 earlier in this test. With temp as the
        // source the row would be disabled by its type, and the check would say nothing about the
        // link.
        src->selectSlot(QStringLiteral("b8"));
        // Setting the path fills the table again, so the rows are judged with the new link in
        // place.
        dialog.destinationEditor()->setPath(QStringLiteral("/play/b.b8"));
        QVERIFY(!enabledRows(dst).contains(QStringLiteral("s16")));
        QVERIFY(enabledRows(dst).contains(QStringLiteral("b8")));
    }

    // Each row gives a rule set and the exact slots that stay enabled. In the component row the
    // slot pattern "s?6" finds s16 only as a wildcard, with "?" standing for the 1, while "Fac.*"
    // as a wildcard would ask for a literal dot. The row passes only if the two rules are read
    // differently.
    void filterRules_data()
    {
        QTest::addColumn<Rules>("rules");
        QTest::addColumn<QStringList>("enabled");
        // The pattern has to match the whole name: "nullable" contains "bl", which fits "b.", yet
        // it is not expected.
        QTest::newRow("slot regex") << QMap<QString, QString>{{QStringLiteral("slot"), QStringLiteral("b.|s16")}}
                                    << QStringList{QStringLiteral("b8"), QStringLiteral("s16")};
        QTest::newRow("slot wildcard")
            << QMap<QString, QString>{{QStringLiteral("slot"), QStringLiteral("*Level")},
                                      {QStringLiteral("patternSyntax"), QStringLiteral("wildcard")}}
            << QStringList{QStringLiteral("roLevel")};
        // The component rule stays a regular expression whatever the syntax.
        QTest::newRow("component stays regex")
            << QMap<QString, QString>{{QStringLiteral("component"), QStringLiteral("Fac.*")},
                                      {QStringLiteral("patternSyntax"), QStringLiteral("wildcard")},
                                      {QStringLiteral("slot"), QStringLiteral("s?6")}}
            << QStringList{QStringLiteral("s16")};
        // The types are a comma-separated list, and a slot stays enabled if it has one of them.
        QTest::newRow("data type") << QMap<QString, QString>{{QStringLiteral("dataType"), QStringLiteral("float,bool")}}
                                   << QStringList{QStringLiteral("temp"), QStringLiteral("nullable"),
                                                  QStringLiteral("flag"), QStringLiteral("nflag")};
        QTest::newRow("kit mismatch") << QMap<QString, QString>{{QStringLiteral("kit"), QStringLiteral("math")}}
                                      << QStringList{};
    }

    // Uses a table on its own, without dialog or editor, over a model with a single item that
    // stands for component a.
    void filterRules()
    {
        QFETCH(Rules, rules);
        QFETCH(QStringList, enabled);
        QStandardItemModel model;
        auto* item = new QStandardItem(QStringLiteral("a"));
        item->setData(5, 33);
        model.appendRow(item);
        SlotTable table(data(), &model);
        // As a source table it has no other end to compare with, so the rules decide alone. That
        // is why roLevel, refused as a destination, can be enabled here.
        table.setSourceMode(true);
        table.populateTable(model.index(0, 0));
        // Set after the table was filled, so the rules must also take effect on rows that already
        // exist.
        table.setFilterRules(rules);
        QCOMPARE(enabledRows(&table), enabled);
    }

    // Links made and listed on a device that answers are a row of
    // tst_device_goes; here no device confirms them.
    void linkThroughTheUndoStack()
    {
        QUndoStack stack;
        MakeLinkDialog dialog(data(), QStringLiteral("/play/a.b8"), QStringLiteral("/play/b.s16"), &stack);
        if (qEnvironmentVariableIsSet("ZEL_SHOW_MS")) {
            dialog.resize(760, 520);
            dialog.show();
            QTest::qWait(qEnvironmentVariableIntValue("ZEL_SHOW_MS"));
        }
        // Both paths were given to the constructor, so the dialog opens with a valid pair and can
        // link at once.
        QVERIFY(dialog.linkButton()->isEnabled());
        dialog.linkButton()->click();
        // The command is on the stack although no link came about: pushing it does not wait for
        // the device.
        QCOMPARE(stack.count(), 1);
        // No device confirmed the link: it is not listed.
        QCoreApplication::processEvents();
        QCOMPARE(dialog.newLinks()->topLevelItemCount(), 0);
        // Linking clears the source row, which in turn disables the button, so a second click
        // cannot repeat the link.
        QVERIFY(!dialog.sourceEditor()->slotTable()->currentItem());
        QVERIFY(!dialog.linkButton()->isEnabled());
        QVERIFY(!dialog.deleteLinksButton()->isEnabled());
        // Switch swaps the two ends.
        dialog.sourceEditor()->setPath(QStringLiteral("/play/a.b8"));
        // Both ends are set afresh because the click on the link button cleared the source.
        dialog.destinationEditor()->setPath(QStringLiteral("/play/b.s16"));
        dialog.doSwitch();
        QCOMPARE(dialog.sourceEditor()->currentSlotPath(), QStringLiteral("/play/b.s16"));
        // Only Close stores the geometry.
        dialog.reject();
        // Checked before onClose, while the store cleared in init must still be without a dialog
        // key. After it there is exactly one.
        QVERIFY(QSettings().allKeys().filter(QStringLiteral("MakeLinkDialog")).isEmpty());
        dialog.onClose();
        QCOMPARE(QSettings().allKeys().filter(QStringLiteral("MakeLinkDialog")).size(), 1);
    }
};

// Supplies main with an application object, which the widgets need. The moc file is included below
// because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestMakeLink)
#include "tst_make_link.moc"
