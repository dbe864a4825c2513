/*
 * Pins down how kit versions, constraints, dependencies, kit parts, facets and the slot, type, kit
 * and platform manifests read their text or XML, above all for odd input. Small helpers turn an
 * XML snippet into an owned manifest, and table-driven tests take their rows from the function of
 * the same name with "_data" added. Tests that need files write them below a temporary folder and
 * reach them through a TestSedonaData device, a PlatformDB or a plain path. Expected log messages
 * are counted with a LogCapture created inside the test. The application folder is shared state:
 * it is created once, before the first test.
 */
#include "facet.h"
#include "reference_platform.h"
#include "kit_manifest.h"
#include "kit_part.h"
#include "kit_version.h"
#include "manifest_db.h"
#include "platform_db.h"
#include "platform_manifest.h"
#include "slot_manifest.h"
#include "type_manifest.h"

#include "found_test_support.h"
#include "sedona_test_support.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace SedonaTest;

// The caller owns the document because a QDomElement only refers to nodes of the document's tree,
// which goes when the document goes. The snippet has to be well formed, since the result of
// setContent is not looked at.
static QDomElement parseElement(QDomDocument& doc, const QString& xml)
{
    doc.setContent(xml);
    return doc.documentElement();
}

// Takes over the raw pointer that fromXml returns. The document ends with this function, so the
// tests read a manifest that has to stand on its own without the XML tree.
static std::unique_ptr<SlotManifest> slotManifest(const QString& xml)
{
    QDomDocument doc;
    return std::unique_ptr<SlotManifest>(SlotManifest::fromXml(parseElement(doc, xml)));
}

// Works like slotManifest, for a type element; the slots inside the element come along as the
// type's slot manifests.
static std::unique_ptr<TypeManifest> typeManifest(const QString& xml)
{
    QDomDocument doc;
    return std::unique_ptr<TypeManifest>(TypeManifest::fromXml(parseElement(doc, xml)));
}

// Qt Test runs the private slots in the order they are declared, with initTestCase first. A slot
// whose name ends in "_data" is no test of its own: it fills the rows for the test it is named
// after, which then runs once per row.
class TestSedonaManifests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void versionParse();
    void versionCompare_data();
    void versionCompare();
    void constraints_data();
    void constraints();
    void checksumConstraints();
    void dependencies_data();
    void dependencies();
    void kitPartTexts();
    void kitPartIsEqual_data();
    void kitPartIsEqual();
    void kitPartIdentity();
    void kitPartFiles();
    void facets();
    void slotFlags_data();
    void slotFlags();
    void slotFacetAccessors();
    void typeFlags_data();
    void typeFlags();
    void typeIconPaletteAndOrder();
    void kitManifestDocument();
    void platformManifests();
    void platformIdNeverLeavesFolder();
    void kitSupportedOnPlatform();
    void referenceManifestsLoad();

private:
    // Kept for the whole run, since the icon test writes image files below this folder and expects
    // icon paths relative to it.
    std::unique_ptr<TestAppDir> m_app;
};

// Qt Test calls this once before the other tests, so they can use m_app without a null check.
void TestSedonaManifests::initTestCase()
{
    m_app = std::make_unique<TestAppDir>();
}

// An empty text and a lone "0" both give the null version, which prints as "0", while "0.0" has
// two parts and is a real version.
void TestSedonaManifests::versionParse()
{
    QVERIFY(KitVersion(QString()).isNull());
    QVERIFY(KitVersion(QStringLiteral("0")).isNull());
    QCOMPARE(KitVersion(QString()).toString(), QStringLiteral("0"));
    QVERIFY(!KitVersion(QStringLiteral("0.0")).isNull());
    QCOMPARE(KitVersion(QStringLiteral("  1.2 ")).toString(), QStringLiteral("1.2"));
    // Parts are read one by one: an empty part or one that is no number counts as 0, so "1..2"
    // becomes 1.0.2 and "1.0.x" becomes 1.0.0. A sign is kept.
    QCOMPARE(KitVersion(QStringLiteral("1..2")).toString(), QStringLiteral("1.0.2"));
    QCOMPARE(KitVersion(QStringLiteral("1.0.x")).toString(), QStringLiteral("1.0.0"));
    QCOMPARE(KitVersion(QStringLiteral("1.-2")).toString(), QStringLiteral("1.-2"));
    // Leading zeros are lost in parsing, so the text of a version can differ from the text it came
    // from. kitPartFiles relies on this when it finds a file named with "1.01" for version 1.1.
    QCOMPARE(KitVersion(QStringLiteral("1.01")).toString(), QStringLiteral("1.1"));
    // The fifth part is 7 here; with four parts there is none, and -1 stands for that.
    QCOMPARE(KitVersion(QStringLiteral("1.0.45.3.7")).fifthNumber(), 7);
    QCOMPARE(KitVersion(QStringLiteral("1.0.45.3")).fifthNumber(), -1);
    // Prefixes are compared part by part. A missing part is not filled up with 0, so "1" does not
    // start with "1.0".
    QVERIFY(KitVersion(QStringLiteral("1.0.45.3")).startsWith(KitVersion(QStringLiteral("1.0"))));
    QVERIFY(!KitVersion(QStringLiteral("1")).startsWith(KitVersion(QStringLiteral("1.0"))));
}

// The result column holds exactly -1, 0 or 1, because the test compares the return value itself
// and not just its sign.
void TestSedonaManifests::versionCompare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    // When all common parts are equal, the version with fewer parts ranks lower, so 1.0 and 1.0.0
    // are different versions.
    QTest::newRow("shorter") << "1.0" << "1.0.0" << -1;
    // Parts compare as numbers: 10 is above 9, where a text comparison would put "1.10" below
    // "1.9".
    QTest::newRow("numeric") << "1.10" << "1.9" << 1;
    QTest::newRow("first part") << "2" << "1.9.9" << 1;
    QTest::newRow("equal") << "1.2.29" << "1.2.29" << 0;
    QTest::newRow("negative") << "1.-1" << "1.0" << -1;
}

void TestSedonaManifests::versionCompare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    QCOMPARE(KitVersion(a).compare(KitVersion(b)), result);
    // Swapping the two sides must flip the sign, otherwise sorting by version would depend on the
    // order of the input.
    QCOMPARE(KitVersion(b).compare(KitVersion(a)), -result);
}

// The ending decides the kind: "=" wants the very same version, "+" that version or a higher one,
// and nothing means a prefix. Two versions joined by "-" form a range, and a leading "0x" makes a
// checksum.
void TestSedonaManifests::constraints_data()
{
    QTest::addColumn<QString>("constraint");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("matches");

    // An exact constraint also compares the number of parts, so 1.0.0 does not satisfy "1.0=".
    QTest::newRow("exact longer") << "1.0=" << "1.0.0" << false;
    QTest::newRow("exact") << "1.0=" << "1.0" << true;
    QTest::newRow("prefix same") << "1.0" << "1.0" << true;
    QTest::newRow("prefix longer") << "1.0" << "1.0.7" << true;
    QTest::newRow("prefix deeper") << "1.0" << "1.0.3.7" << true;
    QTest::newRow("prefix other") << "1.0" << "1.1" << false;
    // The version has to have at least the parts of the prefix; "1" is too short for "1.0".
    QTest::newRow("prefix shorter") << "1.0" << "1" << false;
    QTest::newRow("at least equal") << "1.0+" << "1.0" << true;
    // 1.0.0 ranks just above 1.0 because it is longer, which is enough for "at least".
    QTest::newRow("at least longer") << "1.0+" << "1.0.0" << true;
    QTest::newRow("at least major") << "1.0+" << "2" << true;
    QTest::newRow("at least below") << "1.0+" << "0.9" << false;
    QTest::newRow("range below") << "1.0.38-1.0.40" << "1.0.37" << false;
    QTest::newRow("range low") << "1.0.38-1.0.40" << "1.0.38" << true;
    QTest::newRow("range high prefix") << "1.0.38-1.0.40" << "1.0.40.2" << true;
    QTest::newRow("range above") << "1.0.38-1.0.40" << "1.0.41" << false;
    QTest::newRow("range blanks") << "1.0.38 - 1.0.40" << "1.0.39" << true;
    QTest::newRow("range upper prefix") << "1.0-1.2" << "1.2.9" << true;
    QTest::newRow("range upper out") << "1.0-1.2" << "1.3" << false;
    // Only a lower-case "0x" starts a checksum. With a capital X the text is read as a version
    // whose single part is no number and counts as 0, and 0 is a prefix of 0.5.
    QTest::newRow("capital X is no checksum") << "0X1f" << "0.5" << true;
    QTest::newRow("checksum never matches a version") << "0x1f" << "1.0" << false;
}

void TestSedonaManifests::constraints()
{
    QFETCH(QString, constraint);
    QFETCH(QString, version);
    QFETCH(bool, matches);
    std::unique_ptr<Constraint> c(Constraint::parse(constraint));
    const KitVersion v(version);
    QCOMPARE(c->matches(&v), matches);
    // Repeated for each row, so every kind of constraint in the table has to refuse a missing
    // version instead of reading through the null pointer.
    QVERIFY(!c->matches(nullptr));
}

// A checksum constraint has no version and a version constraint has no checksum; each answers for
// the other kind with a null pointer or -1.
void TestSedonaManifests::checksumConstraints()
{
    std::unique_ptr<Constraint> small(Constraint::parse(QStringLiteral("0x1f")));
    QVERIFY(small->isChecksum());
    QCOMPARE(small->checksum(), 0x1f);
    QVERIFY(!small->version());
    QVERIFY(small->matchesChecksum(0x1f));

    // Kit checksums are unsigned 32-bit values: the top bit set must still match.
    std::unique_ptr<Constraint> high(Constraint::parse(QStringLiteral("0xd3984c51")));
    QVERIFY(high->matchesChecksum(quint32(0xd3984c51)));
    // As a signed int the same 32 bits are -744993711. Both forms have to match, so the comparison
    // must go by the bits and not by the sign.
    QVERIFY(high->matchesChecksum(static_cast<int>(0xd3984c51)));
    QVERIFY(!high->matchesChecksum(0));

    // Text after "0x" that is no hex number still makes a checksum constraint, with value 0; it
    // does not turn into a version.
    std::unique_ptr<Constraint> bad(Constraint::parse(QStringLiteral("0xzz")));
    QVERIFY(bad->isChecksum());
    QCOMPARE(bad->checksum(), 0);

    std::unique_ptr<Constraint> version(Constraint::parse(QStringLiteral("1.0+")));
    QVERIFY(!version->isChecksum());
    QCOMPARE(version->checksum(), -1);
    // -1 is what checksum() returns for "not a checksum", so asking a version constraint for -1
    // must not count as a hit.
    QVERIFY(!version->matchesChecksum(-1));
}

// A dependency is a kit name, a blank and constraints separated by commas. Version constraints are
// alternatives, of which one has to fit, while a checksum constraint has to fit in addition.
// matchesVersion goes by the version alone and is false as soon as a checksum is asked for.
void TestSedonaManifests::dependencies_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("version"); // empty: no version given
    // A 64-bit column, so that -1 for "none" and 0xffffffff stay different values in the table.
    QTest::addColumn<qlonglong>("checksum"); // -1: none given
    QTest::addColumn<bool>("matches");
    QTest::addColumn<bool>("matchesVersion");

    // Version 1.2 satisfies "1.0+", but the checksum 0x1f is required too and none is given. The
    // next row adds it and matches; the one after fails on version 0.9.
    QTest::newRow("both, no checksum") << "sys 1.0+, 0x1f" << "1.2" << -1LL << false << false;
    QTest::newRow("both") << "sys 1.0+, 0x1f" << "1.2" << 0x1fLL << true << false;
    QTest::newRow("both, old version") << "sys 1.0+, 0x1f" << "0.9" << 0x1fLL << false << false;
    // Without constraints nothing can fit, so a bare name matches no kit, whatever version or
    // checksum is offered.
    QTest::newRow("name only") << "sys" << "1.0" << 0x1fLL << false << false;
    QTest::newRow("name only, nothing") << "sys" << "" << -1LL << false << false;
    // 2.1 lies outside 1.0.38-1.0.40 but satisfies "2+", and one of the two is enough.
    QTest::newRow("versions") << "sys 1.0.38-1.0.40, 2+" << "2.1" << -1LL << true << true;
    QTest::newRow("no version given") << "sys 1.0+" << "" << 0x1fLL << false << false;
    // With no version constraint present, a missing version does no harm.
    QTest::newRow("checksum only") << "sys 0x1f" << "" << 0x1fLL << true << false;
    QTest::newRow("high checksum") << "sox 0xd3984c51" << "" << 0xd3984c51LL << true << false;
    // These 32 bits equal -1 as an int, the value that means "none given" there, so this row can
    // only be told apart in the unsigned form.
    QTest::newRow("all bits checksum") << "sox 0xffffffff" << "" << 0xffffffffLL << true << false;
}

void TestSedonaManifests::dependencies()
{
    QFETCH(QString, text);
    QFETCH(QString, version);
    QFETCH(qlonglong, checksum);
    QFETCH(bool, matches);
    QFETCH(bool, matchesVersion);

    std::unique_ptr<Dependency> d(Dependency::parse(text));
    QCOMPARE(d->name, text.section(QLatin1Char(' '), 0, 0));
    const KitVersion v(version);
    // A missing version is passed as a null pointer; passing the address of v would offer a null
    // version instead, which is a different case.
    const KitVersion* vp = version.isEmpty() ? nullptr : &v;
    std::optional<quint32> cs;
    if (checksum != -1)
        cs = static_cast<quint32>(checksum);
    QCOMPARE(d->matches(vp, cs), matches);
    if (checksum != 0xffffffffLL) // the signed form keeps -1 for "none given"
        QCOMPARE(d->matches(vp, static_cast<int>(checksum)), matches);
    QCOMPARE(d->matchesVersion(vp), matchesVersion);
}

// The checksum text is padded to eight lower-case hex digits, so 0xab12cd becomes 00ab12cd. Full
// name and file name are built from that text, which is why its width matters.
void TestSedonaManifests::kitPartTexts()
{
    const KitPart empty;
    QCOMPARE(empty.checksumText(), QStringLiteral("00000000"));
    QCOMPARE(empty.version().toString(), QStringLiteral("0"));
    // -1 means that no size is known, so a file of 0 bytes would stay distinguishable.
    QCOMPARE(empty.size(), qint64(-1));
    QVERIFY(!empty.time().isValid());

    const KitPart sys(QStringLiteral("sys"), 0xab12cd, QStringLiteral("1.0.45"));
    QCOMPARE(sys.checksumText(), QStringLiteral("00ab12cd"));
    QCOMPARE(sys.fullName(), QStringLiteral("sys-00ab12cd-1.0.45"));
    QCOMPARE(sys.kitFileName(), QStringLiteral("sys-00ab12cd-1.0.45.kit"));

    // Dependency with several constraints keeps them in order; blanks do not separate.
    std::unique_ptr<Dependency> d(Dependency::parse(QStringLiteral("sys 1.0+ 1.2")));
    QCOMPARE(d->constraints.size(), 1);
    // Without a comma "1.0+ 1.2" is one constraint. Split at the dots it gives "1", "0+ 1" and
    // "2"; the middle part is no number and counts as 0, hence 1.0.2.
    QCOMPARE(d->constraints.first()->version()->toString(), QStringLiteral("1.0.2"));
}

// File names are compared loosely in some places and strictly in others: the suffix may be
// missing, the name may differ in case and the checksum may lack its leading zeros, but its hex
// letters have to be lower case.
void TestSedonaManifests::kitPartIsEqual_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("equal");
    QTest::newRow("exact") << "sys-00ab12cd-1.0.45.kit" << true;
    QTest::newRow("no suffix") << "sys-00ab12cd-1.0.45" << true;
    QTest::newRow("name case") << "SYS-00ab12cd-1.0.45.kit" << true;
    QTest::newRow("short checksum") << "sys-ab12cd-1.0.45.kit" << true;
    QTest::newRow("upper checksum") << "sys-00AB12CD-1.0.45.kit" << false;
    QTest::newRow("other version") << "sys-00ab12cd-1.0.46.kit" << false;
    // The text ends like the right file name, but the name in front of the checksum is another
    // one.
    QTest::newRow("hyphen in name") << "my-sys-00ab12cd-1.0.45.kit" << false;
}

void TestSedonaManifests::kitPartIsEqual()
{
    QFETCH(QString, fileName);
    QFETCH(bool, equal);
    const KitPart sys(QStringLiteral("sys"), 0xab12cd, QStringLiteral("1.0.45"));
    QCOMPARE(sys.isEqual(fileName), equal);
}

// isSameKit treats a missing version on either side as fitting, while the equality operator wants
// the versions to agree as well. Unlike isEqual on a file name, isSameKit respects the case of the
// name.
void TestSedonaManifests::kitPartIdentity()
{
    const KitPart noVersion(QStringLiteral("sys"), 0xab12cd, QString());
    const KitPart versioned(QStringLiteral("sys"), 0xab12cd, QStringLiteral("1.0.45"));
    QVERIFY(noVersion.isSameKit(versioned));
    QVERIFY(versioned.isSameKit(noVersion));
    QVERIFY(noVersion != versioned);
    QVERIFY(versioned == KitPart(QStringLiteral("sys"), 0xab12cd, QStringLiteral("1.0.45")));
    QVERIFY(!versioned.isSameKit(KitPart(QStringLiteral("Sys"), 0xab12cd, QStringLiteral("1.0.45"))));

    // The version decides first: 1.0.1 is above 1.0 because of its extra part, and no time is
    // needed.
    KitPart older(QStringLiteral("sys"), 1, QStringLiteral("1.0"));
    KitPart newer(QStringLiteral("sys"), 1, QStringLiteral("1.0.1"));
    QVERIFY(KitPart::isNewerThan(&newer, &older));
    QVERIFY(!KitPart::isNewerThan(&older, &newer));
    KitPart sameA(QStringLiteral("sys"), 1, QStringLiteral("1.0"));
    KitPart sameB(QStringLiteral("sys"), 1, QStringLiteral("1.0"));
    // With equal versions the time decides, but only if both sides have one. Here sameB has none,
    // so neither counts as newer; once it is set five seconds earlier, sameA wins.
    sameA.setTime(QDateTime::currentDateTime());
    QVERIFY(!KitPart::isNewerThan(&sameA, &sameB));
    QVERIFY(!KitPart::isNewerThan(&sameB, &sameA));
    sameB.setTime(sameA.time().addSecs(-5));
    QVERIFY(KitPart::isNewerThan(&sameA, &sameB));
}

// Kit files lie in kits/<name>/ below the data folder. The two files differ in size, 123 and 7
// bytes, so the size returned by findKitFile tells which one was found.
void TestSedonaManifests::kitPartFiles()
{
    QTemporaryDir data;
    const QString kits = data.filePath(QStringLiteral("kits/sys/"));
    QVERIFY(writeFile(kits + QStringLiteral("sys-ab12cd-1.0.45.kit"), QByteArray(123, 'k')));
    QVERIFY(writeFile(kits + QStringLiteral("sys-00ab12cd-1.01.kit"), QByteArray(7, 'k')));
    TestSedonaData device(data.path());

    QVERIFY(KitPart(QStringLiteral("sys"), 0xab12cd, QStringLiteral("1.0.45")).exists(data.path()));
    // Without a version, name and checksum are enough; with one, as in the 1.0.46 case, the
    // version has to fit too.
    QVERIFY(KitPart(QStringLiteral("sys"), 0xab12cd, QString()).exists(&device));
    QVERIFY(!KitPart(QStringLiteral("sys"), 0xab12ce, QString()).exists(&device));
    QVERIFY(!KitPart(QStringLiteral("sys"), 0xab12cd, QStringLiteral("1.0.46")).exists(&device));
    // exists also takes a folder path, so the cast names the form that takes a device, which has
    // to cope with null.
    QVERIFY(!KitPart(QStringLiteral("sys"), 0xab12cd, QString()).exists(static_cast<ISedonaData*>(nullptr)));
    // A file whose version is not written in plain dotted form is still found.
    QVERIFY(KitPart(QStringLiteral("sys"), 0xab12cd, QStringLiteral("1.1")).exists(&device));

    KitPart part(QStringLiteral("sys"), 0xab12cd, QStringLiteral("1.0.45"));
    QCOMPARE(part.findKitFile(&device), qint64(123));
    QVERIFY(QFile::remove(kits + QStringLiteral("sys-ab12cd-1.0.45.kit")));
    // The part answers from the size it found before, although the file has been removed. A new
    // part with the same data looks at the disk again and gets -1, the value for "not found".
    QCOMPARE(part.findKitFile(&device), qint64(123)); // remembered
    QCOMPARE(KitPart(QStringLiteral("sys"), 0xab12cd, QStringLiteral("1.0.45")).findKitFile(&device), qint64(-1));
    QCOMPARE(KitPart(QStringLiteral("sys"), 0, QStringLiteral("1.0.45")).findKitFile(&device), qint64(-1));

    // Names that are no plain identifiers are never joined into a path.
    QVERIFY(writeFile(data.filePath(QStringLiteral("outside-00000001-1.0.kit")), "x"));
    // Created after the lookups above, so the count of three belongs to the three refused names
    // below, one warning each.
    LogCapture log;
    QVERIFY(!KitPart(QStringLiteral("../../outside"), 1, QStringLiteral("1.0")).exists(&device));
    // A star is refused as a name, so it cannot act as a wildcard that picks up some other kit's
    // file.
    QVERIFY(!KitPart(QStringLiteral("*"), 0xab12cd, QString()).exists(&device));
    QCOMPARE(KitPart(QStringLiteral("../sys"), 0xab12cd, QStringLiteral("1.01")).findKitFile(&device), qint64(-1));
    QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("not a valid kit name")), 3);
}

// A facet's text depends on its type: a true bool is just its name, a false one is empty, a string
// gets quotes and a number none.
void TestSedonaManifests::facets()
{
    QCOMPARE(Facet(QStringLiteral("readonly"), QStringLiteral("true"), QStringLiteral("bool")).toString(),
             QStringLiteral("readonly"));
    QCOMPARE(Facet(QStringLiteral("readonly"), QStringLiteral("false"), QStringLiteral("bool")).toString(), QString());
    QCOMPARE(Facet(QStringLiteral("unit"), QStringLiteral("deg C"), QStringLiteral("str")).toString(),
             QStringLiteral("unit=\"deg C\""));
    QCOMPARE(Facet(QStringLiteral("min"), QStringLiteral("1"), QStringLiteral("int")).toString(), QStringLiteral("min=1"));
    // The type takes part in equality, even when name and value agree.
    QVERIFY(Facet(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("str"))
            != Facet(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("int")));

    // The snippet holds a repeated name, a false bool, loose text, an empty element and a nested
    // facet list. The text and the empty element add nothing, while the facet below the inner
    // element counts, which gives five.
    auto m = slotManifest(QStringLiteral(
        "<slot name=\"x\" flags=\"c\"><facets><str name=\"unit\" val=\"a   b\"/><bool name=\"hidden\" val=\"false\"/>"
        "<str name=\"unit\" val=\"second\"/><str name=\"unit\" val=\"a b\"/>text<empty/></facets>"
        "<deeper><facets><int name=\"min\" val=\"3\"/></facets></deeper></slot>"));
    QCOMPARE(m->facets().size(), 5);
    // Of several facets with one name, facet() and unit() return the first, with its blanks
    // untouched.
    QCOMPARE(m->facet(QStringLiteral("unit"))->value(), QStringLiteral("a   b"));
    QCOMPARE(m->unit(), QStringLiteral("a   b"));
    QCOMPARE(m->facet(QStringLiteral("min"))->value(), QStringLiteral("3"));
    // In the joined text "a   b" shrinks to "a b", so the third unit repeats the first and is
    // dropped. The false bool has an empty text and leaves no entry either.
    QCOMPARE(m->facetsString(), QStringLiteral("unit=\"a b\", unit=\"second\", min=3"));
    QVERIFY(!m->facet(QStringLiteral("nothing")));
}

// Each known letter sets one bit, "a" 0x01 and "c" 0x02, so order and repetition do not matter. An
// unknown letter, capitals included, logs one warning and leaves the bits of the others alone.
void TestSedonaManifests::slotFlags_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("warnings");
    QTest::newRow("a c") << "ac" << 0x03 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
    QTest::newRow("doubled") << "aa" << 0x01 << 0;
    QTest::newRow("all") << "acso" << 0x0f << 0;
    QTest::newRow("unknown") << "x" << 0 << 1;
    QTest::newRow("capital") << "Ac" << 0x02 << 1;
    QTest::newRow("two unknown") << "xcy" << 0x02 << 2;
}

void TestSedonaManifests::slotFlags()
{
    QFETCH(QString, flags);
    QFETCH(int, value);
    QFETCH(int, warnings);
    LogCapture log;
    auto m = slotManifest(QStringLiteral("<slot name=\"x\" flags=\"%1\"/>").arg(flags));
    QCOMPARE(m->flags(), value);
    QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("Slot: Unknown slot flags: ")), warnings);
    // A missing attribute reads like an empty one.
    auto missing = slotManifest(QStringLiteral("<slot name=\"x\"/>"));
    QCOMPARE(missing->flags(), 0);
}

// Covers the fallbacks first, with a slot that has no facets, and then facets that are false,
// wrongly typed, wrongly spelled or doubled.
void TestSedonaManifests::slotFacetAccessors()
{
    auto plain = slotManifest(QStringLiteral("<slot name=\"out\" type=\"float\"/>"));
    QCOMPARE(plain->trueText(), QStringLiteral("true"));
    QCOMPARE(plain->falseText(), QStringLiteral("false"));
    QCOMPARE(plain->nullText(), QStringLiteral("null"));
    QCOMPARE(plain->desc(), QString());
    QVERIFY(plain->isAllowNull());
    QVERIFY(plain->isSummary()); // runtime slot
    QVERIFY(plain->visible());
    QVERIFY(!plain->hasRange());
    QVERIFY(plain->range().isEmpty());
    QCOMPARE(plain->precision(), 2);
    QCOMPARE(plain->attribute(QStringLiteral("missing"), QStringLiteral("dflt")), QStringLiteral("dflt"));

    auto config = slotManifest(QStringLiteral(
        "<slot name=\"meta\" flags=\"c\" default=\"\"><facets><bool name=\"allowNull\" val=\"false\"/>"
        "<bool name=\"multiLine\" val=\"true\"/><bool name=\"password\" val=\"true\"/>"
        "<str name=\"range\" val=\" a ,,b \"/><str name=\"precision\" val=\"x\"/></facets></slot>"));
    QVERIFY(!config->isAllowNull());
    QVERIFY(!config->isSummary()); // configuration slot
    QVERIFY(!config->visible());    // named meta
    QVERIFY(!config->isMultiLine()); // no asStr
    QVERIFY(!config->isPassword());
    // The range text is split at the commas and each piece trimmed. The blank piece in the middle
    // stays in the list, so the positions of the values after it do not shift.
    QCOMPARE(config->range(), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    // A precision that is no number falls back to 2, the same as a missing one.
    QCOMPARE(config->precision(), 2);
    // The attribute is present but empty, so the empty text wins over the fallback, which is for
    // missing attributes.
    QCOMPARE(config->attribute(QStringLiteral("default"), QStringLiteral("dflt")), QString());

    auto wrongCase = slotManifest(QStringLiteral(
        "<slot name=\"x\" flags=\"cs\"><facets><bool name=\"allowNull\" val=\"False\"/><str name=\"readonly\" val=\"true\"/>"
        "<bool name=\"password\" val=\"true\"/><int name=\"precision\" val=\"3\"/><bool name=\"summary\" val=\"true\"/>"
        "<bool name=\"hidden\" val=\"true\"/><bool name=\"confirmRequired\" val=\"true\"/></facets></slot>"));
    // "False" with a capital is not read as false, so the default of true stands. The readonly
    // facet below it has the type str and so does not count as a bool.
    QVERIFY(wrongCase->isAllowNull());
    QVERIFY(!wrongCase->isReadonly());
    QVERIFY(wrongCase->isPassword());
    QVERIFY(!wrongCase->isMultiLine());
    QCOMPARE(wrongCase->precision(), 3);
    // The summary facet overrules the default for configuration slots, which is to stay out of the
    // summary.
    QVERIFY(wrongCase->isSummary());
    QVERIFY(!wrongCase->visible());
    QVERIFY(wrongCase->isConfirmRequired());
    QVERIFY(!wrongCase->isDefaultOnClone());

    auto both = slotManifest(QStringLiteral(
        "<slot name=\"x\"><facets><bool name=\"allowNull\" val=\"false\"/><bool name=\"allowNull\" val=\"true\"/>"
        "<bool name=\"summary\" val=\"false\"/></facets></slot>"));
    // For this bool the true entry counts although a false one comes first, unlike facet(), which
    // returns the first entry.
    QVERIFY(both->isAllowNull());
    QVERIFY(!both->isSummary());
}

// 0x10 is set as long as "i" is absent, and "i" sets 0x08 in its place; "a" adds 0x01 to either,
// so "a" gives 0x11 and "ai" 0x09. An unknown letter logs a warning and leaves 0x10 in place.
void TestSedonaManifests::typeFlags_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("warnings");
    QTest::newRow("missing") << "" << 0x10 << 0;
    QTest::newRow("empty") << "flags=\"\"" << 0x10 << 0;
    QTest::newRow("a") << "flags=\"a\"" << 0x11 << 0;
    QTest::newRow("i") << "flags=\"i\"" << 0x08 << 0;
    QTest::newRow("ai") << "flags=\"ai\"" << 0x09 << 0;
    QTest::newRow("ia") << "flags=\"ia\"" << 0x09 << 0;
    QTest::newRow("x") << "flags=\"x\"" << 0x10 << 1;
}

void TestSedonaManifests::typeFlags()
{
    QFETCH(QString, attribute);
    QFETCH(int, value);
    QFETCH(int, warnings);
    LogCapture log;
    // The row supplies the whole attribute and not just its value, so that the first row can leave
    // it out.
    auto t = typeManifest(QStringLiteral("<type name=\"T\" %1/>").arg(attribute));
    QCOMPARE(t->flags(), value);
    QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("TypeManifest: Unknown type manifest flags: ")), warnings);
}

void TestSedonaManifests::typeIconPaletteAndOrder()
{
    // The file has to exist, since iconPath stays empty for an icon that is not on disk.
    QVERIFY(writeFile(m_app->filePath(QStringLiteral("images/icons/x16/add.png")), "png"));
    LogCapture log;
    auto withIcon = typeManifest(QStringLiteral(
        "<type name=\"Add\"><facets><bool name=\"niagaraIcon\" val=\"module://x\"/>"
        "<str name=\"niagaraIcon\" val=\"module://icons/x16/add.png\"/>"
        "<str name=\"niagaraIcon\" val=\"module://icons/x16/other.png\"/></facets>"
        "<slot name=\"a\"><facets><bool name=\"palette\" val=\"false\"/></facets></slot>"
        "<group><slot name=\"nested\"/></group></type>"));
    QCOMPARE(withIcon->iconPath(), QStringLiteral("images/icons/x16/add.png"));
    QVERIFY(!withIcon->isPalette()); // a slot's facet counts for the type
    // The slot inside the group element counts too, so slots need not be direct children of the
    // type.
    QCOMPARE(withIcon->slotManifests().size(), 2);
    QCOMPARE(withIcon->slotManifests().at(1)->attribute(QStringLiteral("name")), QStringLiteral("nested"));

    auto missing = typeManifest(QStringLiteral(
        "<type name=\"b\"><facets><str name=\"niagaraIcon\" val=\"module://icons/x16/none.png\"/>"
        "<bool name=\"palette\" val=\"False\"/><bool name=\"testonly\" val=\"true\"/></facets></type>"));
    QCOMPARE(missing->iconPath(), QString());
    // Just as with allowNull, "False" is not taken for false, so the type stays in the palette.
    QVERIFY(missing->isPalette());
    QVERIFY(missing->isTestOnly());

    auto noPrefix = typeManifest(QStringLiteral(
        "<type name=\"c\"><facets><str name=\"niagaraIcon\" val=\"icons/x16/add.png\"/></facets></type>"));
    QCOMPARE(noPrefix->iconPath(), QString());
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("type icon not start with ")), 1);

    // An icon path from a kit file stays below the application folder.
    QVERIFY(writeFile(m_app->filePath(QStringLiteral("secret.png")), "png"));
    auto escaping = typeManifest(QStringLiteral(
        "<type name=\"d\"><facets><str name=\"niagaraIcon\" val=\"module://../secret.png\"/></facets></type>"));
    // The path would lead to images/../secret.png, a file that was just written. The empty result
    // therefore comes from the path and not from a missing file.
    QCOMPARE(escaping->iconPath(), QString());

    auto abs = typeManifest(QStringLiteral("<type name=\"Abs\"/>"));
    auto add = typeManifest(QStringLiteral("<type name=\"add\"/>"));
    QVERIFY(*abs < *add);
    QVERIFY(!(*add < *abs));
}

// Feeds a kit manifest with empty, missing and nested entries, then one with nothing but a name
// and its hasNatives attribute.
void TestSedonaManifests::kitManifestDocument()
{
    QDomDocument doc;
    doc.setContent(kitManifestXml(QStringLiteral("k"), QStringLiteral("0000beef"),
                                  QStringLiteral("<depend on=\"sys 1.0+\"/><depend on=\"\"/><depend/>"
                                                 "<group><depend on=\"inet 1.2, 0x1f\"/></group>"),
                                  QStringLiteral("<type name=\"Gamma\"/><type name=\"alpha\"/><type name=\"Beta\"/>"),
                                  QStringLiteral("hasNatives=\"TRUE\"")));
    std::unique_ptr<KitManifest> m(KitManifest::fromXml(doc.documentElement(), nullptr));
    // Only the lower-case "true" counts for hasNatives.
    QVERIFY(!m->hasNatives());
    QCOMPARE(m->attribute(QStringLiteral("checksum")), QStringLiteral("0000beef"));
    // Of the four depend elements, the empty one and the one without the attribute are skipped,
    // and the one inside the group is kept.
    QCOMPARE(m->depends().size(), 2);
    QVERIFY(m->lookupDependency(QStringLiteral("inet")));
    QCOMPARE(m->lookupDependency(QStringLiteral("inet"))->constraints.size(), 2);
    QVERIFY(!m->lookupDependency(QStringLiteral("Inet")));
    QStringList names;
    for (const TypeManifest* t : m->types())
        names << t->attribute(QStringLiteral("name"));
    // Types are sorted by name without regard to case; a plain text comparison would put "alpha"
    // last.
    QCOMPARE(names, (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));

    doc.setContent(QByteArray("<kitManifest name=\"n\" hasNatives=\"true\"/>"));
    std::unique_ptr<KitManifest> natives(KitManifest::fromXml(doc.documentElement(), nullptr));
    QVERIFY(natives->hasNatives());
    QVERIFY(natives->depends().isEmpty());
    QVERIFY(natives->types().isEmpty());
    // A kit counts as depending on itself, even with an empty list of dependencies.
    QVERIFY(natives->dependsOn(natives.get()));
    QVERIFY(!natives->dependsOn(nullptr));
    QVERIFY(natives->dependencyKits().isEmpty());
}

// The database hands out one instance per data folder and keeps each manifest that it has loaded.
// Failures are not kept, so a corrected file is picked up at the next request.
void TestSedonaManifests::platformManifests()
{
    QTemporaryDir data;
    PlatformDB* db = PlatformDB::getInstance(data.path());
    QCOMPARE(PlatformDB::getInstance(data.path()), db);
    QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("platforms"))));
    QVERIFY(!db->getPlatformManifest(QStringLiteral("plain")));
    QVERIFY(QFileInfo(data.filePath(QStringLiteral("platforms"))).isDir()); // created on demand

    // An id without "-" is one folder; broken XML is retried after the file is fixed.
    const QString plainPath = data.filePath(QStringLiteral("platforms/db/plain/.par/platformManifest.xml"));
    QVERIFY(writeFile(plainPath, "<platformManifest><natives><nativeKit depend=\"sys 1.0"));
    LogCapture log;
    QVERIFY(!db->getPlatformManifest(QStringLiteral("plain")));
    QVERIFY(!db->getPlatformManifest(QStringLiteral("plain")));
    // Two requests give two errors, which shows that the file was read again the second time.
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("PlatformManifest: parse error at line ")), 2);
    QVERIFY(writeFile(plainPath, "<platformManifest><natives><nativeKit depend=\"sys 1.0+\"/><nativeKit/>"
                                 "<nativeKit depend=\"inet 1.0+, 0x1f\"/></natives></platformManifest>"));
    PlatformManifest* plain = db->getPlatformManifest(QStringLiteral("plain"));
    QVERIFY(plain);
    // The second request returns the same object, so callers may hold on to the pointer while the
    // database lives.
    QCOMPARE(db->getPlatformManifest(QStringLiteral("plain")), plain);
    // The nativeKit element without a depend attribute is left out of the list.
    QCOMPARE(plain->nativeKits().size(), 2);
    QVERIFY(plain->isNativeKitSupported(QStringLiteral("sys"), KitVersion(QStringLiteral("1.2"))));
    QVERIFY(!plain->isNativeKitSupported(QStringLiteral("sys"), KitVersion(QStringLiteral("0.9"))));
    QVERIFY(!plain->isNativeKitSupported(QStringLiteral("Sys"), KitVersion(QStringLiteral("1.2"))));
    // A native kit with a checksum constraint accepts no version.
    QVERIFY(!plain->isNativeKitSupported(QStringLiteral("inet"), KitVersion(QStringLiteral("1.2"))));

    // Each "-" in the id becomes a folder boundary, so "a-b-1.0" is looked for in a/b/1.0. The dot
    // stays part of the last folder's name.
    const QString dashed = data.filePath(QStringLiteral("platforms/db/a/b/1.0/.par/platformManifest.xml"));
    QVERIFY(writeFile(dashed, "<notAPlatform/>"));
    // Well-formed XML with another root element is refused with its own message, apart from parse
    // errors.
    QVERIFY(!db->getPlatformManifest(QStringLiteral("a-b-1.0")));
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("not a valid platform manifest file (")), 1);
    QVERIFY(writeFile(dashed, "<platformManifest/>"));
    PlatformManifest* empty = db->getPlatformManifest(QStringLiteral("a-b-1.0"));
    QVERIFY(empty);
    // A platform manifest without native kits is valid; it just supports none.
    QVERIFY(!empty->isNativeKitSupported(QStringLiteral("sys"), KitVersion(QStringLiteral("1.0"))));

    QVERIFY(!PlatformManifest::fromXmlFile(data.filePath(QStringLiteral("nothing.xml"))));
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("failed to open platform manifest file: ")), 1);
}

void TestSedonaManifests::platformIdNeverLeavesFolder()
{
    QTemporaryDir root;
    const QString data = root.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    // A manifest outside the data folder that "..": parts would reach.
    QVERIFY(writeFile(root.filePath(QStringLiteral("x/.par/platformManifest.xml")), "<platformManifest/>"));
    QVERIFY(writeFile(data + QStringLiteral("/platforms/db/ok_1/.par/platformManifest.xml"), "<platformManifest/>"));
    PlatformDB* db = PlatformDB::getInstance(data);
    LogCapture log;
    // Joined onto data/platforms/db, the first id would climb three levels and reach the manifest
    // written to x above. The others have a slash, an empty part, no text, a part that is a single
    // dot, and a blank.
    for (const QString& id : {QStringLiteral("..-..-..-x"), QStringLiteral("../../../x"), QStringLiteral("a--b"),
                              QStringLiteral(""), QStringLiteral("a-.-b"), QStringLiteral("a b")}) {
        QVERIFY2(!db->getPlatformManifest(id), qPrintable(id));
    }
    QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("not a valid platform id")), 6);
    // The folder itself can be read, so the refusals above are due to the ids.
    QVERIFY(db->getPlatformManifest(QStringLiteral("ok_1")));
}

// A kit with native code needs a platform that lists it in a fitting version, while a kit without
// any needs just a known platform. Both cases depend on the kit's manifest being found.
void TestSedonaManifests::kitSupportedOnPlatform()
{
    QTemporaryDir data;
    QVERIFY(writeFile(data.filePath(QStringLiteral("platforms/db/p/1/.par/platformManifest.xml")),
                      "<platformManifest><nativeKit depend=\"nat 1.0+\"/></platformManifest>"));
    QVERIFY(writeFile(data.filePath(QStringLiteral("manifests/nat/nat-00000011.xml")),
                      kitManifestXml(QStringLiteral("nat"), QStringLiteral("00000011"), QString(), QString(),
                                     QStringLiteral("hasNatives=\"true\""))));
    QVERIFY(writeFile(data.filePath(QStringLiteral("manifests/pure/pure-00000022.xml")),
                      kitManifestXml(QStringLiteral("pure"), QStringLiteral("00000022"), QString(), QString())));
    // The id "p-1" leads to the folder p/1 written above.
    TestSedonaData device(data.path(), QStringLiteral("p-1"));
    QVERIFY(KitPart(QStringLiteral("nat"), 0x11, QStringLiteral("1.2")).isSupported(&device));
    QVERIFY(!KitPart(QStringLiteral("nat"), 0x11, QStringLiteral("0.9")).isSupported(&device));
    // "pure" has no natives, so it is supported in version 0.1 although the platform does not
    // mention it.
    QVERIFY(KitPart(QStringLiteral("pure"), 0x22, QStringLiteral("0.1")).isSupported(&device));
    QVERIFY(!KitPart(QStringLiteral("gone"), 0x33, QStringLiteral("1.0")).isSupported(&device));
    QVERIFY(!KitPart(QStringLiteral("pure"), 0x22, QStringLiteral("0.1")).isSupported(nullptr));
    device.setPlatformId(QStringLiteral("other-1"));
    // With no manifest for the platform even a kit without natives is unsupported.
    QVERIFY(!KitPart(QStringLiteral("pure"), 0x22, QStringLiteral("0.1")).isSupported(&device));
}

// Runs the same classes over the reference data folder, where each kit has one folder with a
// single manifest file.
void TestSedonaManifests::referenceManifestsLoad()
{
    ZEL_REQUIRE_REFERENCE();
    const QString ref = referenceDir();
    ManifestDB* db = ManifestDB::getInstance(ref);
    const QFileInfoList folders = QDir(ref + QStringLiteral("/manifests")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    QVERIFY(folders.size() >= 20);
    int types = 0;
    for (const QFileInfo& folder : folders) {
        const QFileInfoList files = QDir(folder.filePath()).entryInfoList({QStringLiteral("*.xml")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        // Everything after the first hyphen is the checksum: "sys-d3984c51.xml" gives "d3984c51".
        const QString checksum = files.first().completeBaseName().section(QLatin1Char('-'), 1);
        KitManifest* m = db->load(folder.fileName(), checksum);
        QVERIFY2(m, qPrintable(files.first().filePath()));
        QCOMPARE(m->attribute(QStringLiteral("name")), folder.fileName());
        QCOMPARE(m->attribute(QStringLiteral("checksum")), checksum);
        QCOMPARE(db->load(folder.fileName(), checksum), m); // cached
        types += m->types().size();
    }
    // A lower bound that would catch manifests which load but lose their types.
    QVERIFY(types > 150);
    KitManifest* sys = db->load(QStringLiteral("sys"), QStringLiteral("d3984c51"));
    QVERIFY(sys->hasNatives());

    PlatformManifest* platform =
        PlatformDB::getInstance(ref)->getPlatformManifest(referencePlatformId());
    QVERIFY(platform);
    QCOMPARE(platform->nativeKits().size(), 5);
    QVERIFY(platform->isNativeKitSupported(QStringLiteral("sys"), KitVersion(QStringLiteral("1.2.29"))));
    QVERIFY(!platform->isNativeKitSupported(QStringLiteral("control"), KitVersion(QStringLiteral("1.2.29"))));
    TestSedonaData device(ref, referencePlatformId());
    QVERIFY(KitPart(QStringLiteral("sys"), 0xd3984c51, QStringLiteral("1.2.29")).isSupported(&device));
    // "control" is not among the platform's native kits, yet it is supported, which under the rule
    // above means that its manifest declares no natives.
    QVERIFY(KitPart(QStringLiteral("control"), 0x808b7db3, QStringLiteral("1.2.29")).isSupported(&device));
}

// The test class is defined in a source file, so the moc output included below has to follow it
// and supply its meta-object.
QTEST_MAIN(TestSedonaManifests)
#include "tst_sedona_manifests.moc"
