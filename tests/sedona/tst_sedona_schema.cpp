/*
 * Checks how a Schema turns a list of kit parts into kits, links each type to its base and builds
 * the slot tables, and which error it reports when that fails. The small kits are written once
 * into a temporary data folder by initTestCase; the tests pick them by name with part() and load
 * them into Schema objects of their own over one shared device. Around this stand checks of names,
 * kit order and links. The last test loads a whole reference application and resolves its
 * components, properties and links.
 */
#include "component_type.h"
#include "reference_platform.h"
#include "kit.h"
#include "kit_names.h"
#include "kit_part.h"
#include "link.h"
#include "schema.h"
#include "slot.h"
#include "value.h"

#include "found_test_support.h"
#include "logger.h"
#include "reporter.h"
#include "settings.h"
#include "sedona_test_support.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace SedonaTest;

namespace {

// Every slot gets the default "1", whatever its type, which the default-value checks build on. The
// name, type and flags go in with one arg call, so a percent sign in one of them is not taken for
// a placeholder.
QString slotXml(int id, const QString& name, const QString& type, const QString& flags = QStringLiteral("c"))
{
    return QStringLiteral("<slot id=\"%1\" name=\"%2\" type=\"%3\" flags=\"%4\" default=\"1\"/>")
        .arg(id)
        .arg(name, type, flags);
}

// Kit manifests of a small data folder; kit names map to their checksum.
const QString SysTypes = QStringLiteral(
    "<type id=\"9\" name=\"Component\">%1</type>"
    "<type id=\"11\" name=\"Base4\" base=\"sys::Component\">%2%3%4</type>"
    "<type id=\"12\" name=\"Derived\" base=\"sys::Base4\">%5%6%7</type>"
    "<type id=\"13\" name=\"OverrideAction\" base=\"sys::Base4\">%8</type>"
    "<type name=\"NoId\"/>"
    "<type id=\"20\" name=\"Twin1\"/><type id=\"20\" name=\"Twin2\"/>");

// One arg call fills the first seven placeholders and a second the eighth. All slots carry id 0 in
// the XML, so the ids the tests see must come from the schema. By flags, "execute" and "reset" are
// actions, "out" is a runtime slot and the rest are configuration.
QString sysTypes()
{
    return SysTypes.arg(slotXml(0, QStringLiteral("meta"), QStringLiteral("int")),
                        slotXml(0, QStringLiteral("enabled"), QStringLiteral("bool")),
                        slotXml(0, QStringLiteral("execute"), QStringLiteral("void"), QStringLiteral("a")),
                        slotXml(0, QStringLiteral("out"), QStringLiteral("float"), QString()),
                        slotXml(0, QStringLiteral("in1"), QStringLiteral("float")),
                        slotXml(0, QStringLiteral("in2"), QStringLiteral("float")),
                        slotXml(0, QStringLiteral("reset"), QStringLiteral("void"), QStringLiteral("a")))
        .arg(slotXml(0, QStringLiteral("execute"), QStringLiteral("void"), QStringLiteral("a")));
}

} // namespace

// The private slots run in the order they are declared, with initTestCase first. Tests share the
// kit files, the checksums and the device, but no Schema, so a failed load in one leaves the
// others alone.
class TestSedonaSchema : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void slotIdsAlongBaseChain();
    void actionOverrideAndDuplicates();
    void typeQueries();
    void validNames_data();
    void validNames();
    void plainKitNamesAndPlatformIds_data();
    void plainKitNamesAndPlatformIds();
    void kitsInSchemaOrder_data();
    void kitsInSchemaOrder();
    void kitIdsAndMissingManifests();
    void kitOrderIsKept();
    void missingOrCyclicBase();
    void lookupTypeAndEquality();
    void ownerGone();
    void links();
    void malformedManifestsDoNotCrash();
    void referenceApplicationResolves();

private:
    void addKit(const QString& name, quint32 checksum, const QString& types, const QString& depends = QString());
    // Looks up the checksum that initTestCase stored for the name. An unknown name gives checksum
    // 0, for which no manifest is written here.
    KitPart part(const QString& name) const { return KitPart(name, m_checksums.value(name), QStringLiteral("1.0")); }

    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<ModalCloser> m_closer;
    // Declared before m_device, so that on destruction the device goes first and the folder it
    // points to is removed afterwards.
    QTemporaryDir m_data;
    std::unique_ptr<TestSedonaData> m_device;
    // Also holds "a" and "z", which get a checksum but no manifest and serve as the missing kits.
    QHash<QString, quint32> m_checksums;
};

// The file name has to carry the checksum in the eight-digit form that KitPart produces: "sys"
// with 0x1 goes to manifests/sys/sys-00000001.xml. The same text is put into the manifest.
void TestSedonaSchema::addKit(const QString& name, quint32 checksum, const QString& types, const QString& depends)
{
    m_checksums.insert(name, checksum);
    const QString cs = KitPart(name, checksum, QString()).checksumText();
    QVERIFY(writeFile(m_data.filePath(QStringLiteral("manifests/%1/%1-%2.xml").arg(name, cs)),
                      kitManifestXml(name, cs, depends, types)));
}

// Besides the good kits "sys" and "b" this writes kits that have to fail: one repeats an inherited
// slot name, one has a base in a kit that does not exist, and one has bases that run in a circle.
void TestSedonaSchema::initTestCase()
{
    m_app = std::make_unique<TestAppDir>();
    m_closer = std::make_unique<ModalCloser>();
    addKit(QStringLiteral("sys"), 0x1, sysTypes());
    addKit(QStringLiteral("b"), 0xb, QStringLiteral("<type id=\"0\" name=\"B\" base=\"sys::Component\"/>"));
    addKit(QStringLiteral("dupkit"), 0xd,
           QStringLiteral("<type id=\"0\" name=\"Dup\" base=\"sys::Base4\">%1%2</type>")
               .arg(slotXml(0, QStringLiteral("extra"), QStringLiteral("int")),
                    slotXml(0, QStringLiteral("enabled"), QStringLiteral("int"))));
    addKit(QStringLiteral("orphan"), 0xe, QStringLiteral("<type id=\"0\" name=\"O\" base=\"nokit::X\"/>"));
    // A is based on B and B on A, while C is its own base, so both a long and the shortest
    // possible circle are covered.
    addKit(QStringLiteral("cyc"), 0xf,
           QStringLiteral("<type id=\"0\" name=\"A\" base=\"cyc::B\">%1</type><type id=\"1\" name=\"B\" base=\"cyc::A\"/>"
                          "<type id=\"2\" name=\"C\" base=\"cyc::C\"/>")
               .arg(slotXml(0, QStringLiteral("x"), QStringLiteral("int"))));
    m_checksums.insert(QStringLiteral("a"), 0xa);
    m_checksums.insert(QStringLiteral("z"), 0xa1b2c3);
    m_device = std::make_unique<TestSedonaData>(m_data.path());
}

// A slot's id is its position in the table, counted from the root of the base chain: Component
// gives 0, Base4 1 to 3 and Derived 4 to 6. A derived type can thus be used through the ids of its
// base.
void TestSedonaSchema::slotIdsAlongBaseChain()
{
    Schema schema(m_device.get());
    QVERIFY(schema.load({part(QStringLiteral("sys"))}));
    ComponentType* base = schema.lookupType(QStringLiteral("sys::Base4"));
    ComponentType* derived = schema.lookupType(QStringLiteral("sys::Derived"));
    QVERIFY(base && derived);
    QCOMPARE(base->slotTable().size(), 4);
    QCOMPARE(derived->slotTable().size(), 7);
    QStringList names;
    for (int i = 0; i < derived->slotTable().size(); ++i) {
        QCOMPARE(derived->slotTable().at(i)->id(), i);
        names << derived->slotTable().at(i)->name();
    }
    QCOMPARE(names, (QStringList{"meta", "enabled", "execute", "out", "in1", "in2", "reset"}));
    // Base slots are shared, not copied.
    QCOMPARE(derived->lookupSlot(QStringLiteral("enabled")), base->lookupSlot(QStringLiteral("enabled")));
    QVERIFY(derived->toString().endsWith(QStringLiteral("(slots: 7)")));
    QCOMPARE(derived->toString(), QStringLiteral("sys::Derived(slots: 7)"));
    // The two actions are the inherited "execute" and the type's own "reset".
    QCOMPARE(derived->actionSlots().size(), 2);
    const QList<Value*> defaults = derived->defaultConfigValues();
    // Only configuration slots take part: "out" is a runtime slot and the two actions hold no
    // value.
    QCOMPARE(defaults.size(), 4); // meta, enabled, in1, in2
    QCOMPARE(defaults.at(1)->toString(), QStringLiteral("false")); // "1" is no bool text
    QCOMPARE(defaults.at(2)->toString(), QStringLiteral("1.00"));
    // The list holds plain pointers that belong to the caller.
    qDeleteAll(defaults);
    QCOMPARE(derived->lookupSlot(QStringLiteral("in2"))->toString(), QStringLiteral("in2(id: 5)"));
}

// An action may be declared again in a derived type and then replaces the inherited one. Any other
// repeated name is an error that makes the load fail.
void TestSedonaSchema::actionOverrideAndDuplicates()
{
    LogCapture log;
    Schema schema(m_device.get());
    QVERIFY(!schema.load({part(QStringLiteral("sys")), part(QStringLiteral("dupkit"))}));
    ComponentType* over = schema.lookupType(QStringLiteral("sys::OverrideAction"));
    ComponentType* base = schema.lookupType(QStringLiteral("sys::Base4"));
    // The table keeps its four entries: the new "execute" takes over place and id 2 of the
    // inherited one instead of being appended.
    QCOMPARE(over->slotTable().size(), 4);
    Slot* own = over->ownSlots().first();
    QCOMPARE(own->id(), base->lookupSlot(QStringLiteral("execute"))->id());
    QCOMPARE(over->slotTable().at(own->id()), own);
    QCOMPARE(over->lookupSlot(QStringLiteral("execute")), own);
    // The base type keeps its own slot, so the override is seen through the derived type alone.
    QVERIFY(base->lookupSlot(QStringLiteral("execute")) != own);

    ComponentType* dup = schema.lookupType(QStringLiteral("dupkit::Dup"));
    QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("Duplicate slot name 'enabled' in 'dupkit::Dup'")), 1);
    QVERIFY(!dup->slotTable().isEmpty());
    QVERIFY(dup->resolveSlots()); // the failed run kept its slots
    // After the conflict the name still leads to the inherited bool slot, not to the int slot that
    // repeated it.
    QCOMPARE(dup->lookupSlot(QStringLiteral("enabled")), base->lookupSlot(QStringLiteral("enabled")));
}

void TestSedonaSchema::typeQueries()
{
    Schema schema(m_device.get());
    QVERIFY(schema.load({part(QStringLiteral("sys")), part(QStringLiteral("b"))}));
    Kit* sys = schema.kitByName(QStringLiteral("sys"));
    ComponentType* derived = sys->type(QStringLiteral("Derived"));
    ComponentType* component = sys->type(QStringLiteral("Component"));
    QVERIFY(derived->isSubTypeOf(QStringLiteral("sys::Base4")));
    QVERIFY(derived->isSubTypeOf(QStringLiteral("sys::Component")));
    // A type is not its own subtype, while isComponent below does accept Component itself.
    QVERIFY(!derived->isSubTypeOf(QStringLiteral("sys::Derived")));
    QVERIFY(derived->isSubTypeOf(component));
    QVERIFY(!derived->isSubTypeOf(static_cast<const ComponentType*>(nullptr)));
    QVERIFY(component->isComponent());
    QVERIFY(derived->isComponent());
    // Twin1 has no base at all, so its chain cannot reach Component.
    QVERIFY(!sys->type(QStringLiteral("Twin1"))->isComponent());
    QCOMPARE(derived->kitId(), 0);
    QCOMPARE(derived->iconPath(), QStringLiteral("images/icons/x16/component_type.png"));

    ComponentType* noId = sys->type(QStringLiteral("NoId"));
    QCOMPARE(noId->id(), -1);
    // -1 stands for "no id", so looking it up must not return NoId, although that type's id() is
    // -1.
    QVERIFY(!sys->type(-1));
    // Two types share id 20, and the lookup returns the one listed first.
    QCOMPARE(sys->type(20), sys->type(QStringLiteral("Twin1")));
    QCOMPARE(sys->type(12), derived);
    QVERIFY(!sys->type(99));
    QVERIFY(!sys->type(QStringLiteral("Nothing")));
    QCOMPARE(sys->checksum(), QStringLiteral("00000001"));
    // All seven types of the manifest are counted, including the one without an id and both twins.
    QVERIFY(sys->toString().startsWith(QStringLiteral("Test-sys-00000001 types[7]: ")));
    QVERIFY(schema.toString().startsWith(QStringLiteral("kits[2] (Test-sys-00000001")));
}

// Letters, digits and underscores are accepted, but a digit may not come first. The lengths 15 and
// 16 separate the device's own limit from the long one, 31 and 32 test the long one itself.
void TestSedonaSchema::validNames_data()
{
    // shortOk and longOk: 7 and 31 characters; ownOk: a device whose names
    // hold 15 characters (it reports "compNameLen" 16).
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shortOk");
    QTest::addColumn<bool>("longOk");
    QTest::addColumn<bool>("ownOk");
    QTest::newRow("7") << "abc_123" << true << true << true;
    QTest::newRow("8") << "abc_1234" << false << true << true;
    QTest::newRow("15") << QString(15, QLatin1Char('a')) << false << true << true;
    QTest::newRow("16") << QString(16, QLatin1Char('a')) << false << true << false;
    QTest::newRow("digit first") << "1abc" << false << false << false;
    QTest::newRow("empty") << "" << false << false << false;
    QTest::newRow("31") << QString(31, QLatin1Char('a')) << false << true << false;
    QTest::newRow("32") << QString(32, QLatin1Char('a')) << false << false << false;
    QTest::newRow("hyphen") << "a-b" << false << false << false;
    // A pattern that ends in "$" can also match just before a final line feed, so this row makes
    // sure the whole text is checked.
    QTest::newRow("final line feed") << "abc\n" << false << false << false;
    QTest::newRow("inner line feed") << "ab\ncd" << false << false << false;
}

void TestSedonaSchema::validNames()
{
    QFETCH(QString, name);
    QFETCH(bool, shortOk);
    QFETCH(bool, longOk);
    QFETCH(bool, ownOk);
    QCOMPARE(ComponentType::isValidName(name, false), shortOk);
    QCOMPARE(ComponentType::isValidName(name, true), longOk);
    // The number has to be taken as a length. Read as a bool, 15 would mean the long limit, and
    // the row with 16 characters would then pass where it has to fail.
    QCOMPARE(ComponentType::isValidName(name, 15), ownOk);
}

// Kit names and platform ids become folder and file names: the whole text must fit.
void TestSedonaSchema::plainKitNamesAndPlatformIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("kitName");
    QTest::addColumn<bool>("platformId");
    QTest::newRow("plain") << "control" << true << true;
    // A hyphen separates the parts of a platform id, but it is refused in a kit name, where it
    // would blur the border to the checksum in file names such as sys-00ab12cd-1.0.45.kit.
    QTest::newRow("platform id") << "tridium-generic-unix-1.2" << false << true;
    QTest::newRow("final line feed") << "control\n" << false << false;
    // The line feed ends an inner part here, so checking just the end of the text would miss it.
    QTest::newRow("line feed in a part") << "tridium\n-unix" << false << false;
    QTest::newRow("dot dot") << ".." << false << false;
    QTest::newRow("slash") << "a/b" << false << false;
}

void TestSedonaSchema::plainKitNamesAndPlatformIds()
{
    QFETCH(QString, text);
    QFETCH(bool, kitName);
    QFETCH(bool, platformId);
    QCOMPARE(KitNames::isValidKitName(text), kitName);
    QCOMPARE(KitNames::isValidPlatformId(text), platformId);
}

// "sys" first, then by name in plain text comparison: capitals first.
void TestSedonaSchema::kitsInSchemaOrder_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("ordered");
    QTest::newRow("simulator's application")
        << QStringList{"sys", "sox", "platSimvex", "func", "math", "logic", "types"}
        << QStringList{"sys", "func", "logic", "math", "platSimvex", "sox", "types"};
    QTest::newRow("sys listed late") << QStringList{"types", "sox", "sys"} << QStringList{"sys", "sox", "types"};
    // "Zeta" comes before "basic" because capital letters have lower character codes than small
    // ones.
    QTest::newRow("capitals first") << QStringList{"control", "Zeta", "sys", "Alpha", "basic"}
                                    << QStringList{"sys", "Alpha", "Zeta", "basic", "control"};
    // Without "sys" the names are just sorted; nothing is put in its place.
    QTest::newRow("without sys") << QStringList{"b", "a"} << QStringList{"a", "b"};
}

void TestSedonaSchema::kitsInSchemaOrder()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, ordered);
    QList<KitPart> kits;
    for (const QString& name : listed)
        kits.append(KitPart(name, 1, QString()));
    KitNames::sortInSchemaOrder(kits);
    QStringList names;
    for (const KitPart& kit : kits)
        names << kit.name();
    QCOMPARE(names, ordered);
}

// A kit whose manifest is missing makes the load fail, but the remaining kits are kept under the
// ids that their places in the list give them.
void TestSedonaSchema::kitIdsAndMissingManifests()
{
    // The error names the folder, each kit with its manifest file, and the
    // listed data folders that have the kit; the details list the files
    // looked for, not the earlier warnings of the log.
    QTemporaryDir other;
    QVERIFY(writeFile(other.filePath(QStringLiteral("manifests/z/z-00a1b2c3.xml")),
                      kitManifestXml(QStringLiteral("z"), QStringLiteral("00a1b2c3"), QString(), QString())));
    // Makes the second folder known under a label, so that the error text can point to it for "z".
    // The list is emptied again at the end, because later tests share it.
    writeSedonaDataFolders({{QStringLiteral("Other"), other.path()}});
    // Builds the expected text around the lines that differ. The folder goes into the first
    // placeholder and the kit lines into the second in one call.
    auto lacking = [this](const QString& lines) {
        return QStringLiteral("the data folder %1 lacks these kits (neither the manifest "
                              "manifests/<kit>/<kit>-<checksum>.xml nor a kit file in kits/<kit> is there):\n%2\n"
                              "Choose a data folder that has them, or copy them into this one.")
            .arg(m_data.path(), lines);
    };
    // Logged before the load, to show that the report leaves out messages that do not belong to
    // it.
    LOG_WARN() << "an earlier warning";
    Schema schema(m_device.get());
    QVERIFY(!schema.load({part(QStringLiteral("sys")), part(QStringLiteral("a")), part(QStringLiteral("b"))}));
    QCOMPARE(Reporter::instance()->errorCode(), int(Reporter::LoadManifestFailed));
    QCOMPARE(Reporter::instance()->errorInfo(),
             lacking(QStringLiteral("a-0000000a: in no listed data folder")));
    QVERIFY(Reporter::instance()->reportText().contains(m_data.filePath(QStringLiteral("manifests/a/a-0000000a.xml"))));
    QVERIFY(!Reporter::instance()->reportText().contains(QStringLiteral("an earlier warning")));
    QCOMPARE(schema.kitByName(QStringLiteral("sys"))->id(), 0);
    // "b" keeps id 2 although "a" is missing; moving it up to 1 would give its types a kit id that
    // no longer agrees with the list.
    QCOMPARE(schema.kitByName(QStringLiteral("b"))->id(), 2);
    QVERIFY(!schema.kitById(1));
    QCOMPARE(schema.kitById(2)->name(), QStringLiteral("b"));

    Schema twoMissing(m_device.get());
    QVERIFY(!twoMissing.load({part(QStringLiteral("a")), part(QStringLiteral("sys")), part(QStringLiteral("z"))}));
    QCOMPARE(Reporter::instance()->errorCode(), int(Reporter::LoadManifestFailed));
    // Both kits are named in the order of the list: "a" is nowhere, and "z" lies in the other
    // folder as z-00a1b2c3.xml.
    QCOMPARE(Reporter::instance()->errorInfo(),
             lacking(QStringLiteral("a-0000000a: in no listed data folder\nz-00a1b2c3: in %1")
                         .arg(other.path())));
    // The missing "a" still takes up id 0.
    QCOMPARE(twoMissing.kitByName(QStringLiteral("sys"))->id(), 1);

    // Names that are no plain identifiers never reach the file system.
    Schema unsafe(m_device.get());
    QVERIFY(!unsafe.load({KitPart(QStringLiteral("../sys/sys"), 1, QStringLiteral("1.0"))}));
    // The refused name is listed like any missing kit, so the user sees which entry caused the
    // failure.
    QVERIFY(Reporter::instance()->errorInfo().contains(QStringLiteral("\n../sys/sys-00000001: ")));
    writeSedonaDataFolders({});
}

// load takes the list as it comes and does not sort it. Since b::B is based on sys::Component and
// "sys" comes second, bases can be looked up only after all kits are in.
void TestSedonaSchema::kitOrderIsKept()
{
    Schema schema(m_device.get());
    QVERIFY(schema.load({part(QStringLiteral("b")), part(QStringLiteral("sys"))}));
    QCOMPARE(schema.kitByName(QStringLiteral("b"))->id(), 0);
    QCOMPARE(schema.kitByName(QStringLiteral("sys"))->id(), 1);
    QCOMPARE(schema.lookupType(QStringLiteral("sys::Derived"))->kitId(), 1);
    QCOMPARE(schema.kitByName(QStringLiteral("b"))->kitPart()->version().toString(), QStringLiteral("1.0"));
}

// Both a base that does not exist and a base chain without an end are reported as
// ResolveTypesFailed.
void TestSedonaSchema::missingOrCyclicBase()
{
    LogCapture log;
    Schema orphan(m_device.get());
    QVERIFY(!orphan.load({part(QStringLiteral("sys")), part(QStringLiteral("orphan"))}));
    QCOMPARE(Reporter::instance()->errorCode(), int(Reporter::ResolveTypesFailed));
    QCOMPARE(Reporter::instance()->errorInfo(), QStringLiteral("Missing base 'nokit::X' for 'orphan::O'"));
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("Missing base 'nokit::X' for 'orphan::O'")), 1);

    // Base chains that come back to a type fail with the same code instead of recursing.
    Schema cyclic(m_device.get());
    QVERIFY(!cyclic.load({part(QStringLiteral("cyc"))}));
    QCOMPARE(Reporter::instance()->errorCode(), int(Reporter::ResolveTypesFailed));
    // The types stay in the schema after the failure, so each query on them has to end by itself:
    // walking up from A would go to B, back to A and so on.
    for (const QString& name : {QStringLiteral("cyc::A"), QStringLiteral("cyc::B"), QStringLiteral("cyc::C")}) {
        ComponentType* t = cyclic.lookupType(name);
        QVERIFY(t);
        QVERIFY(!t->resolveBase());
        QVERIFY(!t->resolve());
        QVERIFY(!t->isSubTypeOf(QStringLiteral("sys::Component")));
        QVERIFY(!t->isComponent());
        // The search for an icon has to stop too and falls back to the default picture.
        QCOMPARE(t->iconPath(), QStringLiteral("images/icons/x16/component_type.png"));
    }
    // B is the direct base of A, so the answer is found before the chain closes.
    QVERIFY(cyclic.lookupType(QStringLiteral("cyc::A"))->isSubTypeOf(QStringLiteral("cyc::B")));
}

// A type is addressed as kit::type, with case respected in the kit name. Text behind a second "::"
// is ignored, and a name without a type part finds nothing.
void TestSedonaSchema::lookupTypeAndEquality()
{
    Schema one(m_device.get());
    QVERIFY(one.load({part(QStringLiteral("sys")), part(QStringLiteral("b"))}));
    QVERIFY(one.lookupType(QStringLiteral("sys::Component")));
    QCOMPARE(one.lookupType(QStringLiteral("sys::Component::extra")), one.lookupType(QStringLiteral("sys::Component")));
    QVERIFY(!one.lookupType(QStringLiteral("sys")));
    QVERIFY(!one.lookupType(QString()));
    QVERIFY(!one.lookupType(QStringLiteral("inet::Component")));
    QVERIFY(!one.lookupType(QStringLiteral("Sys::Component")));

    Schema reordered(m_device.get());
    QVERIFY(reordered.load({part(QStringLiteral("b")), part(QStringLiteral("sys"))}));
    // Equality goes by the kits and not by their order, although the kit ids of the two schemas
    // differ.
    QVERIFY(one == reordered);
    Schema fewer(m_device.get());
    QVERIFY(fewer.load({part(QStringLiteral("sys"))}));
    // Checked from both sides, since the kits of the smaller schema are all in the larger one and
    // a one-way comparison would call them equal.
    QVERIFY(one != fewer);
    QVERIFY(fewer != one);
}

// A schema does not own its device and notices when it is deleted: owner() becomes null and load
// fails without touching the old pointer. A schema created without a device behaves the same way.
void TestSedonaSchema::ownerGone()
{
    auto owner = std::make_unique<TestSedonaData>(m_data.path());
    Schema schema(owner.get());
    owner.reset();
    QVERIFY(!schema.owner());
    QVERIFY(!schema.load({part(QStringLiteral("sys"))}));
    QVERIFY(schema.kits().isEmpty());
    Schema none(nullptr);
    QVERIFY(!none.load({part(QStringLiteral("sys"))}));
}

// The numbers are component and slot of one end, then of the other. A link has no direction for
// equality, so the swapped ends compare equal, yet from() and to() keep the order given.
void TestSedonaSchema::links()
{
    const Link link(3, 1, 5, 2);
    QVERIFY(link == Link(5, 2, 3, 1));
    QVERIFY(link == Link(Link::End(3, 1), Link::End(5, 2)));
    QVERIFY(link != Link(3, 1, 5, 3));
    QCOMPARE(link.from().first, quint16(3));
    QCOMPARE(link.to().second, quint8(2));
}

// Each oddity is something a damaged manifest can contain: missing names, repeated names, bases
// that are no type name, unknown slot types and flags, and very deep nesting.
void TestSedonaSchema::malformedManifestsDoNotCrash()
{
    // Odd but well-formed manifests load or fail with the usual errors; none crashes.
    QString deep;
    // Two thousand levels around one slot, to see that the search for slots copes with deep trees.
    for (int i = 0; i < 2000; ++i)
        deep += QStringLiteral("<g>");
    deep += slotXml(0, QStringLiteral("deep"), QStringLiteral("int"));
    for (int i = 0; i < 2000; ++i)
        deep += QStringLiteral("</g>");
    addKit(QStringLiteral("odd"), 0x77,
           QStringLiteral("<type/><type id=\"x\" name=\"NoBase\" base=\"sys::\"/>"
                          "<type id=\"1\" name=\"Same\"/><type id=\"2\" name=\"Same\"/>"
                          "<type id=\"3\" name=\"Slots\" base=\"::\"><slot/><slot name=\"t\"/>"
                          "<slot name=\"v\" type=\"nonsense\" flags=\"zz\" id=\"999\"/></type>"
                          "<type id=\"4\" name=\"Deep\">%1</type>")
               .arg(deep));
    LogCapture log;
    Schema schema(m_device.get());
    QVERIFY(!schema.load({part(QStringLiteral("sys")), part(QStringLiteral("odd"))}));
    // The failure comes from the bases "sys::" and "::", which lead to no type. The types
    // themselves are still loaded, all six of them.
    QCOMPARE(Reporter::instance()->errorCode(), int(Reporter::ResolveTypesFailed));
    Kit* odd = schema.kitByName(QStringLiteral("odd"));
    QVERIFY(odd);
    QCOMPARE(odd->types().size(), 6);
    ComponentType* deepType = odd->type(QStringLiteral("Deep"));
    QVERIFY(deepType->resolve());
    // The slot is found although it lies far below the type element.
    QCOMPARE(deepType->slotTable().size(), 1);
    ComponentType* withSlots = odd->type(QStringLiteral("Slots"));
    // The type's own slots are numbered even though its base was not found.
    QVERIFY(withSlots->resolveSlots());
    QCOMPARE(withSlots->ownSlots().size(), 3);
    // The id 999 from the XML is ignored; the slot is third in its type and gets 2.
    QCOMPARE(withSlots->ownSlots().at(2)->id(), 2);
    // An unknown slot type has no value class, so there is no default either, and callers have to
    // expect null.
    QVERIFY(!Value::defaultForType(withSlots->ownSlots().at(2)));
    QVERIFY(!withSlots->ownSlots().at(0)->defaultValue());
    // An id that is no number reads as 0, unlike a missing one, which gives -1.
    QCOMPARE(odd->type(QStringLiteral("NoBase"))->id(), 0);
}

void TestSedonaSchema::referenceApplicationResolves()
{
    ZEL_REQUIRE_REFERENCE();
    const QString ref = referenceDir();
    QFile file(ref + QStringLiteral("/app.sax"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QDomDocument doc;
    QVERIFY(doc.setContent(&file));
    const QDomElement root = doc.documentElement();

    // The application names its kits; the data folder's manifests give their checksums.
    QList<KitPart> parts;
    // The search is limited to the schema element, so an element named kit elsewhere in the
    // application would not be counted.
    const QDomNodeList kits = root.firstChildElement(QStringLiteral("schema")).elementsByTagName(QStringLiteral("kit"));
    for (int i = 0; i < kits.size(); ++i) {
        const QString name = kits.at(i).toElement().attribute(QStringLiteral("name"));
        const QStringList files = QDir(ref + QStringLiteral("/manifests/") + name).entryList({QStringLiteral("*.xml")});
        QCOMPARE(files.size(), 1);
        // From "sys-d3984c51.xml" the first cut leaves "d3984c51.xml" and the second "d3984c51",
        // which is then read as a hex number.
        const quint32 checksum = files.first().section(QLatin1Char('-'), 1).section(QLatin1Char('.'), 0, 0).toUInt(nullptr, 16);
        parts << KitPart(name, checksum, QStringLiteral("1.2.29"));
    }
    QCOMPARE(parts.size(), 11);

    TestSedonaData device(ref, referencePlatformId());
    Schema schema(&device);
    QVERIFY(schema.load(parts));
    // Ids run from 0 to 10 for the eleven kits, so this is the last one in the list.
    QCOMPARE(schema.kitById(10)->name(), QStringLiteral("types"));

    // Every component type, property and linked slot of the application resolves,
    // and every property value reads in its slot's text form.
    QHash<QString, ComponentType*> typeByPath;
    int props = 0;
    // A std::function because the lambda calls itself. It checks the properties of one element
    // against the type's slots and then descends into the child components with the child's type.
    std::function<void(const QDomElement&, const QString&, ComponentType*)> walk =
        [&](const QDomElement& element, const QString& path, ComponentType* type) {
            for (QDomElement prop = element.firstChildElement(QStringLiteral("prop")); !prop.isNull();
                 prop = prop.nextSiblingElement(QStringLiteral("prop"))) {
                Slot* slot = type->lookupSlot(prop.attribute(QStringLiteral("name")));
                QVERIFY2(slot, qPrintable(path + QLatin1Char('.') + prop.attribute(QStringLiteral("name"))));
                // The slot's type chooses the kind of value, which then has to accept the text
                // stored in the application. The unique_ptr frees it after each property.
                std::unique_ptr<Value> value(Value::defaultForType(slot));
                QVERIFY(value);
                QVERIFY2(value->decodeString(prop.attribute(QStringLiteral("val"))), qPrintable(slot->name()));
                ++props;
            }
            for (QDomElement comp = element.firstChildElement(QStringLiteral("comp")); !comp.isNull();
                 comp = comp.nextSiblingElement(QStringLiteral("comp"))) {
                ComponentType* childType = schema.lookupType(comp.attribute(QStringLiteral("type")));
                QVERIFY2(childType, qPrintable(comp.attribute(QStringLiteral("type"))));
                QVERIFY(childType->isComponent());
                const QString childPath = path + QLatin1Char('/') + comp.attribute(QStringLiteral("name"));
                // Paths grow from the empty root path, so a component "b" inside "a" is stored as
                // "/a/b", the form that the links use.
                typeByPath.insert(childPath, childType);
                walk(comp, childPath, childType);
                // QVERIFY leaves just the function it stands in, so a failure deeper down has to
                // be passed on at each level, and once more after the first call.
                if (QTest::currentTestFailed())
                    return;
            }
        };
    ComponentType* app = schema.lookupType(QStringLiteral("sys::App"));
    QVERIFY(app);
    walk(root.firstChildElement(QStringLiteral("app")), QString(), app);
    if (QTest::currentTestFailed())
        return;
    // The application element itself is not in the map, so these are the components below it.
    QCOMPARE(typeByPath.size(), 17);
    QCOMPARE(props, 15);

    const QDomNodeList links = root.elementsByTagName(QStringLiteral("link"));
    QCOMPARE(links.size(), 3);
    for (int i = 0; i < links.size(); ++i) {
        // The first entry is the "from" end and the second the "to" end, in the order of the loop.
        Slot* ends[2] = {};
        int n = 0;
        for (const QString& attr : {QStringLiteral("from"), QStringLiteral("to")}) {
            const QString text = links.at(i).toElement().attribute(attr);
            // An end such as "/a/b.out" is cut at the first dot: "/a/b" finds the component and
            // "out" the slot.
            ComponentType* type = typeByPath.value(text.section(QLatin1Char('.'), 0, 0));
            QVERIFY2(type, qPrintable(text));
            ends[n] = type->lookupSlot(text.section(QLatin1Char('.'), 1));
            QVERIFY2(ends[n], qPrintable(text));
            ++n;
        }
        std::unique_ptr<Value> from(Value::defaultForType(ends[0]));
        std::unique_ptr<Value> to(Value::defaultForType(ends[1]));
        // The question is put to the source value, with the target as argument, so the direction
        // of the link counts here.
        QVERIFY(from->canLink(to.get()));
    }

    // Default values of every slot of every type of the schema can be made.
    for (Kit* kit : schema.kits()) {
        for (ComponentType* type : kit->types()) {
            // Nothing is compared; the loop passes if a list can be made for each type. The lists
            // are freed at once, since their values belong to the caller.
            const QList<Value*> values = type->defaultConfigValues();
            qDeleteAll(values);
        }
    }
}

// The moc output has to be included after the class, because the class is defined in this source
// file.
QTEST_MAIN(TestSedonaSchema)
#include "tst_sedona_schema.moc"
