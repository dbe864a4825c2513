// The quick link dialog: filtering types and slots by "component.slot",
// moving through the shown types, the history and the results.

#include "dasp_test_support.h"
#include "offline_sheet_support.h"

#include "component_type.h"
#include "kitbox.h"
#include "schema.h"
#include "smart_comp_slot_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Drives a SmartCompSlotDialog that is neither shown nor executed: the tests find its child
// widgets by object name, set them directly and compare the rows they show with the dialog's own
// ids. One settings sandbox serves the whole class, while init clears it and builds a new offline
// device before each test. The schema is therefore fresh each time and no filter history is left
// from an earlier test. Only a second dialog inside the same test can see what a first one kept.
class TestQuickLink : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DaspTest::SettingsSandbox> m_settings;
    std::unique_ptr<OfflineSheet::Device> m_device;

    // Goes through m_device without a null check, so it can be used only after init has run.
    Schema* schema() const { return m_device->data->schema(); }
    static QStringList slotNames(SmartCompSlotDialog& d)
    {
        QStringList names;
        auto* list = d.findChild<CompTypeSlotList*>(QStringLiteral("slotList"));
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }
    // Calls updateFilter itself after setting the text, so the lists are up to date on return and
    // a test need not wait for any signal.
    static void filter(SmartCompSlotDialog& d, const QString& text)
    {
        d.findChild<QComboBox*>(QStringLiteral("filterBox"))->setEditText(text);
        d.updateFilter();
    }
    // Gives an empty text both when no row is current and when the current row holds nothing under
    // the role, so an empty result does not tell these two apart.
    static QString currentType(SmartCompSlotDialog& d)
    {
        QTreeWidgetItem* item = d.findChild<KitBox*>(QStringLiteral("kitBox"))->currentItem();
        return item ? item->data(0, 34).toString() : QString();
    }

private slots:
    void initTestCase() { m_settings = std::make_unique<DaspTest::SettingsSandbox>(); }
    void init()
    {
        m_settings->clear();
        m_device = std::make_unique<OfflineSheet::Device>();
        QVERIFY(m_device->schemaBuilt);
    }

    void filterNarrowsTypesAndSlots()
    {
        SmartCompSlotDialog d(schema(), QStringLiteral("float"));
        QCOMPARE(d.windowTitle(), QStringLiteral("QuickLink"));
        // An empty filter: the first type of the first kit.
        QVERIFY(!currentType(d).isEmpty());
        QVERIFY(d.findChild<QDialogButtonBox*>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok)->isEnabled());
        // The text is split at the dot: "add2" picks math::Add2 although the case differs, and
        // "in2" leaves that one slot of it.
        filter(d, QStringLiteral("add2.in2"));
        QCOMPARE(currentType(d), QStringLiteral("math::Add2"));
        QCOMPARE(slotNames(d), QStringList{QStringLiteral("in2")});
        QCOMPARE(d.compTypeId(), schema()->lookupType(QStringLiteral("math::Add2"))->id());
        QVERIFY(d.slotId() >= 0);
        // Both words match inside a name, not just at its start: "d2" is found in Add2 and "2" in
        // in2. Other slots may match as well, hence contains rather than an exact list.
        filter(d, QStringLiteral("d2.2"));
        QVERIFY(slotNames(d).contains(QStringLiteral("in2")));
        // Only the dot: every type; a trailing dot: only the type word.
        filter(d, QStringLiteral("."));
        QVERIFY(!currentType(d).isEmpty());
        filter(d, QStringLiteral("add2."));
        QCOMPARE(currentType(d), QStringLiteral("math::Add2"));
        QVERIFY(slotNames(d).contains(QStringLiteral("in1")));
        // Nothing matches: no current type, OK disabled.
        filter(d, QStringLiteral("zzzz"));
        QVERIFY(currentType(d).isEmpty());
        QVERIFY(!d.findChild<QDialogButtonBox*>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok)->isEnabled());
        QCOMPARE(d.compTypeId(), -1);
    }

    void nextAndPreviousWrap()
    {
        SmartCompSlotDialog d(schema(), QString());
        filter(d, QString());
        const QString first = currentType(d);
        d.selectPrevMatchedType();
        const QString last = currentType(d);
        // With a single type, both moves would stay in place and the last comparison would prove
        // nothing.
        QVERIFY(last != first);
        d.selectNextMatchedType();
        QCOMPARE(currentType(d), first);
    }

    void historyKeepsDistinctTexts()
    {
        {
            SmartCompSlotDialog d(schema(), QString());
            auto* box = d.findChild<QComboBox*>(QStringLiteral("filterBox"));
            box->setEditText(QStringLiteral("a"));
            // Accepting is called directly. The counts show the rules: "a" is too short to be
            // kept, "add2" is kept, and "ADD2" is taken as the same text, so one entry remains.
            d.onAccepted();
            QCOMPARE(box->count(), 0);
            box->setEditText(QStringLiteral("add2"));
            d.onAccepted();
            box->setEditText(QStringLiteral("ADD2"));
            d.onAccepted();
            QCOMPARE(box->count(), 1);
        }
        // The first dialog is already destroyed here, so the text must have outlived it, in the
        // spelling typed first.
        SmartCompSlotDialog again(schema(), QString());
        QCOMPARE(again.findChild<QComboBox*>(QStringLiteral("filterBox"))->itemText(0), QStringLiteral("add2"));
    }

    // Return in the filter box adds nothing by itself: short texts and case
    // variants never reach the history.
    void returnInTheFilterAddsNoHistory_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("history");
        QTest::newRow("one character") << QStringList{QStringLiteral("a")} << QStringList{};
        QTest::newRow("case variant") << QStringList{QStringLiteral("add2"), QStringLiteral("ADD2")}
                                      << QStringList{QStringLiteral("add2")};
    }
    void returnInTheFilterAddsNoHistory()
    {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, history);
        SmartCompSlotDialog d(schema(), QString());
        auto* box = d.findChild<QComboBox*>(QStringLiteral("filterBox"));
        for (const QString& text : typed) {
            // keyClicks adds to what the line edit holds. Text left from the round before would
            // turn the second entry into "add2ADD2".
            box->setEditText(QString());
            QTest::keyClicks(box->lineEdit(), text);
            // An editable QComboBox by default inserts its text as an item on Return; such an item
            // would show in the list compared below.
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
            // Then OK, which keeps what the history rules allow.
            d.onAccepted();
        }
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items, history);
    }

    // A kit row is no component type: OK stays off.
    void okOnlyForATypeRow()
    {
        SmartCompSlotDialog d(schema(), QString());
        auto* kits = d.findChild<KitBox*>(QStringLiteral("kitBox"));
        QPushButton* ok = d.findChild<QDialogButtonBox*>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok);
        kits->setCurrentItem(kits->topLevelItem(0));
        QVERIFY(!ok->isEnabled());
        // Needs a first kit with at least one type in it.
        kits->setCurrentItem(kits->topLevelItem(0)->child(0));
        QVERIFY(ok->isEnabled());
    }

    void withoutSchemaTheDialogIsEmpty()
    {
        SmartCompSlotDialog d(nullptr, QString());
        QCOMPARE(d.kitId(), -1);
        QCOMPARE(d.compTypeId(), -1);
        QCOMPARE(d.slotId(), -1);
    }
};

QTEST_MAIN(TestQuickLink)
#include "tst_quick_link.moc"
