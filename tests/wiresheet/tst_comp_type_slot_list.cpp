// The linkable slots of a component type for the quick link: visible,
// writable properties, narrowed by name words and the linkable data type.

#include "dasp_test_support.h"
#include "offline_sheet_support.h"

#include "comp_type_slot_list.h"
#include "component_type.h"
#include "schema.h"
#include "slot.h"

#include <QtTest>

class TestCompTypeSlotList : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the sandbox is still in place when cleanupTestCase
    // releases the device.
    std::unique_ptr<DaspTest::SettingsSandbox> m_settings;
    std::unique_ptr<OfflineSheet::Device> m_device;

    // Reads the rows in display order, so comparing the result checks the sorting of the list as
    // well as its content.
    static QStringList names(const CompTypeSlotList& list)
    {
        QStringList result;
        for (int i = 0; i < list.count(); ++i)
            result << list.item(i)->text();
        return result;
    }

private slots:
    void initTestCase()
    {
        m_settings = std::make_unique<DaspTest::SettingsSandbox>();
        m_device = std::make_unique<OfflineSheet::Device>();
        QVERIFY(m_device->schemaBuilt);
    }

    void cleanupTestCase() { m_device.reset(); }

    // Each row gives a type, the data type to link with, the name words and the slot names
    // expected in order. In the "la" row label, nullable, flag and nflag contain the word, while
    // level and roLevel do not. In the "IN", "2" row both words must match without regard to case,
    // which drops in1 and keeps in2.
    void listedSlots_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("typeFilter");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("listed");
        // Facets: hidden, readonly and "meta" slots never show.
        QTest::newRow("int takes byte and short") << "wstest::Facets" << "int" << QStringList()
                                                  << QStringList{"level", "b8", "s16"};
        QTest::newRow("bool") << "wstest::Facets" << "bool" << QStringList() << QStringList{"flag", "nflag"};
        QTest::newRow("no type filter") << "wstest::Facets" << "" << QStringList{"la"}
                                        << QStringList{"label", "nullable", "flag", "nflag"};
        QTest::newRow("every word, any case") << "math::Add2" << "float" << QStringList{"IN", "2"}
                                              << QStringList{"in2"};
        QTest::newRow("words narrow") << "math::Add2" << "float" << QStringList{"in"}
                                      << QStringList{"in1", "in2"};
        QTest::newRow("nothing linkable") << "math::Add2" << "bool" << QStringList() << QStringList();
        QTest::newRow("unknown type") << "nokit::Nothing" << "" << QStringList() << QStringList();
    }

    void listedSlots()
    {
        QFETCH(QString, type);
        QFETCH(QString, typeFilter);
        QFETCH(QStringList, words);
        QFETCH(QStringList, listed);
        CompTypeSlotList list(typeFilter);
        // The list works from this cache, so it is loaded before populateList; the words are set
        // before it too, as they take effect only there.
        QVERIFY(list.loadSlotCache(m_device->data->schema()->kits()));
        list.setNameFilters(words);
        list.populateList(type);
        QCOMPARE(names(list), listed);
        if (listed.isEmpty()) {
            // With no rows there is no current slot, and -1 says so. An unknown type ends here
            // like a type without a fitting slot.
            QCOMPARE(list.currentSlotId(), -1);
            return;
        }
        // The first row is current and selected; the roles hold id and type.
        QCOMPARE(list.currentRow(), 0);
        QVERIFY(list.item(0)->isSelected());
        // The expected id and type come from the schema and not from the list, so the roles are
        // checked against an independent source.
        Slot* slot = m_device->data->schema()->lookupType(type)->lookupSlot(listed.first());
        QCOMPARE(list.currentSlotId(), slot->id());
        // The data type of the slot is read under item role 33; a change of that role in the list
        // has to be made here too.
        QCOMPARE(list.item(0)->data(33).toString(), slot->dataType());
    }

    // New words apply at the next refill, not at once.
    void nameFiltersWaitForRefill()
    {
        CompTypeSlotList list(QStringLiteral("float"));
        list.loadSlotCache(m_device->data->schema()->kits());
        list.populateList(QStringLiteral("math::Add2"));
        const QStringList before = names(list);
        list.setNameFilters({QStringLiteral("in1")});
        // Both in1 and in2 must still be shown here, although only in1 fits the new word.
        QCOMPARE(names(list), before);
        list.populateList(QStringLiteral("math::Add2"));
        QCOMPARE(names(list), QStringList{QStringLiteral("in1")});
    }
};

// The list holds widget items, so the test runs under the application object this macro creates.
QTEST_MAIN(TestCompTypeSlotList)
#include "tst_comp_type_slot_list.moc"
