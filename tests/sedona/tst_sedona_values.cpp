/*
 * Checks Sedona slot values in three forms: the binary wire form, the display text of a slot, and
 * the text kept in application files. Slots are built from small XML manifests by a factory, and
 * Value::defaultForType or a concrete value class turns each slot into a value to work on.
 * Payloads then pass through the encode and decode helpers, so tests compare bytes as well as
 * text. Much of the checking concerns refused input, which must leave the earlier payload as it
 * was. Tables of rows drive the round trips, while the remaining tests walk one value through a
 * sequence where each step relies on the payload left by the step before.
 */
#include "component_type.h"
#include "ivalue_visitor.h"
#include "slot.h"
#include "slot_manifest.h"
#include "sax_value_text.h"
#include "value.h"

#include "found_test_support.h"

#include <QBuffer>
#include <QDomDocument>
#include <QtTest>

#include <cmath>
#include <memory>

// Slots made from slot elements of a kit manifest, kept for the test's life.
class SlotFactory
{
public:
    // Slots are deleted before manifests, because each slot was constructed with a pointer to its
    // manifest.
    ~SlotFactory()
    {
        qDeleteAll(m_slots);
        qDeleteAll(m_manifests);
    }
    // Builds a one-slot manifest and a slot on top of it. The factory keeps ownership, so callers
    // must not delete the result and may use it as long as the factory lives. The arguments go
    // into the XML unescaped: facets must be well-formed elements and extra must be whole
    // attributes such as default="20.0". XML that does not parse gives nullptr.
    Slot* make(const QString& type, const QString& flags = QString(), const QString& facets = QString(),
               const QString& extra = QString())
    {
        // The first arg call fills %1 with the number of slots made so far, giving the names s0,
        // s1 and so on. The second call fills %2 to %5 in one pass, so a percent sign inside a
        // facet is not taken for a placeholder.
        const QString xml = QStringLiteral("<slot id=\"3\" name=\"s%1\" type=\"%2\" flags=\"%3\" %4><facets>%5</facets></slot>")
                                .arg(m_slots.size())
                                .arg(type, flags, extra, facets);
        QDomDocument doc;
        if (!doc.setContent(xml))
            return nullptr;
        SlotManifest* manifest = SlotManifest::fromXml(doc.documentElement());
        m_manifests << manifest;
        auto* slot = new Slot(nullptr, nullptr, nullptr, manifest);
        m_slots << slot;
        return slot;
    }

private:
    QList<SlotManifest*> m_manifests;
    QList<Slot*> m_slots;
};

// Returns what encodeBinary wrote to a fresh buffer, and passes its result out through ok when the
// caller gives one. QDataStream is big-endian by default, which the expected bytes in the tables
// depend on.
static QByteArray encode(const Value& value, bool* ok = nullptr)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    const bool result = value.encodeBinary(out);
    if (ok)
        *ok = result;
    return bytes;
}

// Decodes from the start of bytes and says nothing about bytes left over. A test that cares about
// full consumption needs its own stream, as wireForm has.
static bool decode(Value& value, const QByteArray& bytes, bool* unchanged = nullptr)
{
    QDataStream in(bytes);
    return value.decodeBinary(in, unchanged);
}

// Records which visit overload a value's accept picked and the data handed along with it. The
// comma operator lets each overload set both fields in one statement.
class RecordingVisitor : public IValueVisitor
{
public:
    QString seen;
    QVariant data;
    void visit(StrValue*, QVariant d) override { seen = QStringLiteral("str"), data = d; }
    void visit(BufValue*, QVariant d) override { seen = QStringLiteral("buf"), data = d; }
    void visit(DoubleValue*, QVariant d) override { seen = QStringLiteral("double"), data = d; }
    void visit(FloatValue*, QVariant d) override { seen = QStringLiteral("float"), data = d; }
    void visit(LongValue*, QVariant d) override { seen = QStringLiteral("long"), data = d; }
    void visit(IntValue*, QVariant d) override { seen = QStringLiteral("int"), data = d; }
    void visit(ShortValue*, QVariant d) override { seen = QStringLiteral("short"), data = d; }
    void visit(ByteValue*, QVariant d) override { seen = QStringLiteral("byte"), data = d; }
    void visit(BoolValue*, QVariant d) override { seen = QStringLiteral("bool"), data = d; }
};

// Qt Test runs the private slots in the order they are declared, and calls a function with the
// _data suffix first to fill the rows for its namesake. A new test must be declared among these
// slots, or it is not run.
class TestSedonaValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wireForm_data();
    void wireForm();
    void truncatedPayloadFails_data();
    void truncatedPayloadFails();
    void unchangedFlag();
    void emptyBufferFromWire();
    void tooLongForLengthField();
    void boolText();
    void numberText_data();
    void numberText();
    void bufText();
    void floatTextFailureKeepsPayload();
    void intNullPattern();
    void enumRangeWithMin();
    void floatDisplayPrecision();
    void canLink();
    void defaultForType();
    void visitorAndClone();
    void saxText_data();
    void saxText();

private:
    // Declared before m_slots and therefore destroyed after it, so the slots are gone before the
    // application directory object is.
    std::unique_ptr<TestAppDir> m_app;
    SlotFactory m_slots;
};

// Qt Test calls this once before the first test, so the directory object exists before any slot is
// made and lasts for the whole run.
void TestSedonaValues::initTestCase()
{
    m_app = std::make_unique<TestAppDir>();
}

// Each row pairs a text with its exact wire bytes. Numbers are big-endian, so 258 becomes 01 02.
// Buffers and strings start with a two-byte length.
void TestSedonaValues::wireForm_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("bool false") << "bool" << "" << "false" << QByteArray::fromHex("00");
    QTest::newRow("bool true") << "bool" << "" << "true" << QByteArray::fromHex("01");
    // A bool has a third state on the wire: 2 stands for null, next to 0 and 1.
    QTest::newRow("bool null") << "bool" << "" << "null" << QByteArray::fromHex("02");
    QTest::newRow("byte") << "byte" << "" << "255" << QByteArray::fromHex("ff");
    QTest::newRow("short") << "short" << "258" << "258" << QByteArray::fromHex("0102");
    QTest::newRow("short max") << "short" << "" << "65535" << QByteArray::fromHex("ffff");
    QTest::newRow("int") << "int" << "" << "-2" << QByteArray::fromHex("fffffffe");
    QTest::newRow("long") << "long" << "" << "72623859790382856" << QByteArray::fromHex("0102030405060708");
    QTest::newRow("long -1") << "long" << "" << "-1" << QByteArray::fromHex("ffffffffffffffff");
    QTest::newRow("float") << "float" << "" << "1.5" << QByteArray::fromHex("3fc00000");
    // Null for a float or double is the quiet NaN pattern, so there is no separate marker byte.
    QTest::newRow("float null") << "float" << "" << "NULL" << QByteArray::fromHex("7fc00000");
    QTest::newRow("double") << "double" << "" << "-2.5" << QByteArray::fromHex("c004000000000000");
    QTest::newRow("double null") << "double" << "" << "null" << QByteArray::fromHex("7ff8000000000000");
    QTest::newRow("buf") << "sys::Buf" << "" << "0xA1b2" << QByteArray::fromHex("0002a1b2");
    // The string length counts the closing zero byte: abc has three characters, so the length is
    // 4. A buffer has no terminator, which is why the two bytes of the buf row carry length 2.
    QTest::newRow("str") << "str" << "" << "abc" << QByteArray::fromHex("000461626300");
    QTest::newRow("str empty") << "str" << "" << "" << QByteArray::fromHex("000100");
    QTest::newRow("str latin1") << "str" << "" << QString(QChar(0xe9)) << QByteArray::fromHex("0002e900");
    // A character outside Latin-1 goes out as a question mark, 3f, so this row cannot come back as
    // the text it started from.
    QTest::newRow("str not latin1") << "str" << "" << QString(QChar(0x20ac)) << QByteArray::fromHex("00023f00");
    // With the flags cs a sys::Buf slot holds a string, so the same type name now gives the
    // terminated form with length 3 for two characters.
    QTest::newRow("buf as str") << "sys::Buf" << "cs" << "ab" << QByteArray::fromHex("0003616200");
}

// Goes from text to bytes, then from the expected bytes into a second value, and encodes that
// again. Both directions are held against the table, so an error made the same way in writing and
// reading still shows.
void TestSedonaValues::wireForm()
{
    QFETCH(QString, type);
    QFETCH(QString, flags);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    // The short row has 258 in its flags column, and that is turned into no flags before the slot
    // is made.
    Slot* slot = m_slots.make(type, flags == QLatin1String("258") ? QString() : flags);
    std::unique_ptr<Value> value(Value::defaultForType(slot));
    QVERIFY(value);
    QVERIFY(value->decodeString(text));
    bool ok = false;
    QCOMPARE(encode(*value, &ok).toHex(), bytes.toHex());
    QVERIFY(ok);

    // Reading the bytes back gives the same value and consumes them all.
    std::unique_ptr<Value> back(Value::defaultForType(slot));
    // A stream of its own, instead of the decode helper, so that atEnd can show whether the reader
    // stopped exactly at the end of the payload.
    QDataStream in(bytes);
    QVERIFY(back->decodeBinary(in));
    QVERIFY(in.atEnd());
    QCOMPARE(encode(*back).toHex(), bytes.toHex());
    // Comparing with a QByteArray compares the characters of the tag; two plain char pointers
    // would compare addresses.
    if (QTest::currentDataTag() == QByteArray("str not latin1"))
        QCOMPARE(back->toString(), QStringLiteral("?"));
    else
        QCOMPARE(back->toString(), value->toString());
    QCOMPARE(back->isNull(), value->isNull());
}

// Each fixed-size row is one byte short of its type. The buffer and string rows break off inside
// the length, or promise more bytes than follow, such as length 3 with only two bytes behind it.
void TestSedonaValues::truncatedPayloadFails_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("bool") << "bool" << QByteArray();
    QTest::newRow("byte") << "byte" << QByteArray();
    QTest::newRow("short") << "short" << QByteArray::fromHex("01");
    QTest::newRow("int") << "int" << QByteArray::fromHex("010203");
    QTest::newRow("long") << "long" << QByteArray::fromHex("01020304050607");
    QTest::newRow("float") << "float" << QByteArray::fromHex("3fc000");
    QTest::newRow("double") << "double" << QByteArray::fromHex("3ff80000000000");
    QTest::newRow("buf no length") << "sys::Buf" << QByteArray::fromHex("00");
    QTest::newRow("buf short") << "sys::Buf" << QByteArray::fromHex("0003a1b2");
    QTest::newRow("str no size") << "str" << QByteArray::fromHex("00");
    QTest::newRow("str short") << "str" << QByteArray::fromHex("00046162");
    QTest::newRow("str no terminator") << "str" << QByteArray::fromHex("0004616263");
    // Since the length includes the terminator, the smallest valid string length is 1, as the
    // empty string in wireForm_data shows. Zero is therefore refused.
    QTest::newRow("str size 0") << "str" << QByteArray::fromHex("0000");
}

// A failed decode must not leave a half-read payload behind. The value is given a known content,
// the short bytes are refused, and encoding it again must give the same bytes as before.
void TestSedonaValues::truncatedPayloadFails()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);

    Slot* slot = m_slots.make(type);
    std::unique_ptr<Value> value(Value::defaultForType(slot));
    QVERIFY(value);
    // A recognisable payload first.
    const QString initial = type == QLatin1String("bool") ? QStringLiteral("true")
        : type == QLatin1String("sys::Buf")              ? QStringLiteral("0x0102")
        : type == QLatin1String("str")                   ? QStringLiteral("keep")
                                                         : QStringLiteral("7");
    QVERIFY(value->decodeString(initial));
    const QByteArray before = encode(*value);
    bool unchanged = true;
    QVERIFY(!decode(*value, bytes, &unchanged));
    QCOMPARE(encode(*value).toHex(), before.toHex());
}

// The unchanged flag tells whether a decode left the payload equal to what it was. Every decode
// here builds on the one before, so the order of the calls matters.
void TestSedonaValues::unchangedFlag()
{
    Slot* boolSlot = m_slots.make(QStringLiteral("bool"));
    BoolValue b(boolSlot);
    bool unchanged = true;
    QVERIFY(decode(b, QByteArray::fromHex("02"), &unchanged));
    QVERIFY(!unchanged);
    QVERIFY(b.isNull());
    QCOMPARE(b.toString(), QStringLiteral("null"));
    QVERIFY(decode(b, QByteArray::fromHex("02"), &unchanged));
    QVERIFY(unchanged); // null to null is no change for bool
    QVERIFY(decode(b, QByteArray::fromHex("01"), &unchanged));
    QVERIFY(!unchanged);

    // The first decode puts NaN in place, so the second one compares NaN with NaN. The same pair
    // of calls with 1.5 does report no change.
    FloatValue f(m_slots.make(QStringLiteral("float")));
    QVERIFY(decode(f, QByteArray::fromHex("7fc00000"), &unchanged));
    QVERIFY(decode(f, QByteArray::fromHex("7fc00000"), &unchanged));
    QVERIFY(!unchanged); // NaN never equals
    QVERIFY(decode(f, QByteArray::fromHex("3fc00000"), &unchanged));
    QVERIFY(decode(f, QByteArray::fromHex("3fc00000"), &unchanged));
    QVERIFY(unchanged);

    StrValue s(m_slots.make(QStringLiteral("str")));
    // QByteArray::fromHex skips characters that are not hex digits, so the blank makes no
    // difference and these are the same bytes as in the next decode.
    QVERIFY(decode(s, QByteArray::fromHex("000361 6200"), &unchanged));
    QVERIFY(!unchanged);
    QVERIFY(decode(s, QByteArray::fromHex("0003616200"), &unchanged));
    QVERIFY(unchanged);
    QCOMPARE(s.value(), QStringLiteral("ab"));
}

void TestSedonaValues::emptyBufferFromWire()
{
    // The writer sends an empty buffer as 00 00; reading it empties the value.
    BufValue buf(m_slots.make(QStringLiteral("sys::Buf")));
    QVERIFY(buf.decodeString(QStringLiteral("0xa1b2")));
    bool unchanged = true;
    QVERIFY(decode(buf, QByteArray::fromHex("0000"), &unchanged));
    QVERIFY(!unchanged);
    QVERIFY(buf.value().isEmpty());
    QCOMPARE(encode(buf).toHex(), QByteArray("0000"));
    QVERIFY(decode(buf, QByteArray::fromHex("0000"), &unchanged));
    QVERIFY(unchanged);
}

// The length field has 16 bits and holds at most 65535. A payload that does not fit must be
// refused before anything is written, since a stray length would put a reader out of step.
void TestSedonaValues::tooLongForLengthField()
{
    BufValue buf(m_slots.make(QStringLiteral("sys::Buf")));
    buf.setValue(QByteArray(70000, 'x'));
    bool ok = true;
    QVERIFY(encode(buf, &ok).isEmpty());
    QVERIFY(!ok);
    StrValue str(m_slots.make(QStringLiteral("str")));
    // 65535 characters plus the terminator make 65536, one too many. With 65534 characters the
    // length is exactly 65535, and the two length bytes bring the total to 65537.
    str.setValue(QString(65535, QLatin1Char('y')));
    QVERIFY(encode(str, &ok).isEmpty());
    QVERIFY(!ok);
    str.setValue(QString(65534, QLatin1Char('y')));
    QCOMPARE(encode(str, &ok).size(), 2 + 65535);
    QVERIFY(ok);
}

// Covers how bool texts are read without facets, with text facets, and without a slot.
void TestSedonaValues::boolText()
{
    BoolValue plain(m_slots.make(QStringLiteral("bool")));
    QVERIFY(plain.decodeString(QStringLiteral("TRUE")));
    QCOMPARE(plain.value(), quint8(1));
    QVERIFY(plain.decodeString(QStringLiteral("False")));
    QCOMPARE(plain.value(), quint8(0));
    // Set to true first, so that the 0 afterwards can only come from decoding the QString()
    // argument.
    plain.setValue(1);
    QVERIFY(plain.decodeString(QString()));
    QCOMPARE(plain.value(), quint8(0));
    QVERIFY(plain.decodeString(QStringLiteral("nullBool")));
    QVERIFY(plain.isNull());
    plain.setValue(1);
    // Bool text is not trimmed: a leading blank gets it refused and the value stays 1. Long and
    // enumeration texts do accept blanks around them.
    QVERIFY(!plain.decodeString(QStringLiteral(" true")));
    QCOMPARE(plain.value(), quint8(1));

    BoolValue onOff(m_slots.make(QStringLiteral("bool"), QString(),
                                 QStringLiteral("<str name=\"trueText\" val=\"On\"/><str name=\"falseText\" val=\"Off\"/>"
                                                "<bool name=\"allowNull\" val=\"false\"/>")));
    QVERIFY(onOff.decodeString(QStringLiteral("On")));
    QCOMPARE(onOff.toString(), QStringLiteral("On"));
    // Texts given by facets must match in case, whereas the plain slot above took TRUE and False.
    QVERIFY(!onOff.decodeString(QStringLiteral("on")));
    QVERIFY(!onOff.decodeString(QStringLiteral("null"))); // no null allowed
    QCOMPARE(onOff.value(), quint8(1));
    // 7 is none of the three bool states, so there is no text to show for it.
    onOff.setValue(7);
    QCOMPARE(onOff.toString(), QString());

    // Without a slot, true can still be read, but toString gives an empty string.
    BoolValue noSlot(nullptr);
    QVERIFY(noSlot.decodeString(QStringLiteral("true")));
    QVERIFY(!noSlot.decodeString(QStringLiteral("yes")));
    QCOMPARE(noSlot.toString(), QString());
}

// The value holds 9 before the text is tried, so 9 in the shown column means the text was refused
// and the payload kept.
void TestSedonaValues::numberText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("facets");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("shown");

    const QString range = QStringLiteral("<str name=\"range\" val=\"-1, x\"/>");
    QTest::newRow("byte 255") << "byte" << "" << "255" << true << "255";
    QTest::newRow("byte 256") << "byte" << "" << "256" << false << "9";
    QTest::newRow("byte -1") << "byte" << "" << "-1" << false << "9";
    // A byte refuses -1 as a number, as the row above shows. Here it is accepted because the range
    // facet has an entry with that very name.
    QTest::newRow("byte -1 named") << "byte" << range << "-1" << true << "-1";
    QTest::newRow("short 65535") << "short" << "" << "65535" << true << "65535";
    QTest::newRow("short -1") << "short" << "" << "-1" << false << "9";
    QTest::newRow("int") << "int" << "" << "-7" << true << "-7";
    // decodeString refuses null for an int, although setVariant accepts it; intNullPattern covers
    // that side.
    QTest::newRow("int null") << "int" << "" << "null" << false << "9";
    QTest::newRow("long blanks") << "long" << "" << " -42 " << true << "-42";
    // The digits alone, 9223372036854775808, are one more than the largest long, so a parser that
    // reads them first and negates afterwards would overflow.
    QTest::newRow("long minimum") << "long" << "" << "-9223372036854775808" << true << "-9223372036854775808";
    QTest::newRow("long double minus") << "long" << "" << "--5" << false << "9";
    QTest::newRow("long plus") << "long" << "" << "+5" << true << "5";
}

// toString is compared for refused rows too, which proves that a failed decode did not disturb the
// 9.
void TestSedonaValues::numberText()
{
    QFETCH(QString, type);
    QFETCH(QString, facets);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, shown);

    std::unique_ptr<Value> value(Value::defaultForType(m_slots.make(type, QString(), facets)));
    QVERIFY(value->decodeString(QStringLiteral("9")));
    QCOMPARE(value->decodeString(text), ok);
    QCOMPARE(value->toString(), shown);
}

// A buffer is read from hexadecimal text with a 0x prefix or from base64. toString gives the
// lower-case hexadecimal form, while encodeString gives base64: the bytes a1 b2 become obI=.
void TestSedonaValues::bufText()
{
    BufValue buf(m_slots.make(QStringLiteral("sys::Buf")));
    QVERIFY(buf.decodeString(QStringLiteral("0XA1b2")));
    QCOMPARE(buf.value(), QByteArray::fromHex("a1b2"));
    QCOMPARE(buf.toString(), QStringLiteral("0xa1b2"));
    QCOMPARE(buf.encodeString(), QStringLiteral("obI="));
    QCOMPARE(Value::bufToHexString(&buf), QStringLiteral("a1b2"));
    QCOMPARE(Value::bufToHexString(nullptr), QString());

    BufValue other(m_slots.make(QStringLiteral("sys::Buf")));
    QVERIFY(other.decodeString(QStringLiteral("obI=")));
    QCOMPARE(other.value(), QByteArray::fromHex("a1b2"));

    // Text that is neither hexadecimal nor base64 is refused and changes nothing.
    for (const QString& bad : {QString(), QStringLiteral("0xzz"), QStringLiteral("0xabc"),
                               QStringLiteral("!!!!"), QStringLiteral("ob I=")}) {
        // The list includes an odd number of hex digits, 0xabc, and base64 with a blank inside.
        // The second check runs after each refusal, so the first text that alters the buffer is
        // caught.
        QVERIFY2(!other.decodeString(bad), qPrintable(bad));
        QCOMPARE(other.value(), QByteArray::fromHex("a1b2"));
    }
    BufValue empty(m_slots.make(QStringLiteral("sys::Buf")));
    QCOMPARE(empty.toString(), QStringLiteral("0x"));

    // A variant text goes through the text form; bytes are taken as they are.
    QVERIFY(empty.setVariant(QVariant(QStringLiteral("0x0102"))));
    QCOMPARE(empty.value(), QByteArray::fromHex("0102"));
    QVERIFY(empty.setVariant(QVariant(QByteArray("xy"))));
    QCOMPARE(empty.toVariant().toByteArray(), QByteArray("xy"));
}

// Refused text must not turn into zero or NaN, whether it comes through decodeString or
// setVariant. The word null is valid input, in any mix of case tried here, and sets the NaN
// payload.
void TestSedonaValues::floatTextFailureKeepsPayload()
{
    FloatValue f(m_slots.make(QStringLiteral("float")));
    QVERIFY(f.decodeString(QStringLiteral("2.25")));
    QVERIFY(!f.decodeString(QStringLiteral("abc")));
    QCOMPARE(f.value(), 2.25f);
    QVERIFY(!f.setVariant(QVariant(QStringLiteral("abc"))));
    QCOMPARE(f.value(), 2.25f);
    QVERIFY(f.setVariant(QVariant(QStringLiteral("null"))));
    QVERIFY(f.isNull());
    QCOMPARE(f.toString(), QStringLiteral("null"));

    DoubleValue d(m_slots.make(QStringLiteral("double")));
    QVERIFY(d.decodeString(QStringLiteral("-0.5")));
    QVERIFY(!d.decodeString(QStringLiteral("1,5x")));
    QCOMPARE(d.value(), -0.5);
    QVERIFY(d.decodeString(QStringLiteral("Null")));
    QCOMPARE(encode(d).toHex(), QByteArray("7ff8000000000000"));
}

// An int has a reserved pattern for null, 8fc00000. Read as a signed number it is 2411724800 -
// 4294967296 = -1883242496. The text shows null, yet isNull stays false, so callers cannot use
// isNull to detect it.
void TestSedonaValues::intNullPattern()
{
    IntValue v(m_slots.make(QStringLiteral("int")));
    QVERIFY(v.setVariant(QVariant(QStringLiteral("null"))));
    QCOMPARE(v.toString(), QStringLiteral("null"));
    QVERIFY(!v.isNull());
    QCOMPARE(v.toInt(), -1883242496);
    QCOMPARE(encode(v).toHex(), QByteArray("8fc00000"));
    // Garbage is refused instead of becoming 0.
    QVERIFY(v.setVariant(QVariant(12)));
    QVERIFY(!v.setVariant(QVariant(QStringLiteral("abc"))));
    QCOMPARE(v.toInt(), 12);
}

// With min 1 the stored numbers start at 1: off is stored as 1 and on as 2. The bool argument of
// toVariant and setVariant chooses between the zero-based position in the range and the stored
// number.
void TestSedonaValues::enumRangeWithMin()
{
    const QString facets = QStringLiteral("<str name=\"range\" val=\"off, on\"/><int name=\"min\" val=\"1\"/>");
    for (const QString& type : {QStringLiteral("byte"), QStringLiteral("short"), QStringLiteral("int"),
                                QStringLiteral("long")}) {
        std::unique_ptr<Value> v(Value::defaultForType(m_slots.make(type, QString(), facets)));
        QVERIFY(v->decodeString(QStringLiteral("2")));
        QCOMPARE(v->toString(), QStringLiteral("on"));
        // The stored 2 less the min of 1 gives position 1; without the offset the variant holds
        // the stored 2.
        QCOMPARE(v->toVariant(true).toLongLong(), 1);
        QCOMPARE(v->toVariant(false).toLongLong(), 2);
        QVERIFY(v->decodeString(QStringLiteral(" off")));
        QCOMPARE(v->toVariant(false).toLongLong(), 1);
        QCOMPARE(v->toString(), QStringLiteral("off"));
        // Position 1 plus the min of 1 stores 2, which is on. The same 1 without the offset is
        // stored as it is and shows off.
        QVERIFY(v->setVariant(QVariant(1), true));
        QCOMPARE(v->toString(), QStringLiteral("on"));
        QVERIFY(v->setVariant(QVariant(1), false));
        QCOMPARE(v->toString(), QStringLiteral("off"));
        // A number outside the named range is accepted and shown as digits. An unknown name is
        // refused, and names match by case, so On is not on.
        QVERIFY(v->decodeString(QStringLiteral("5")));
        QCOMPARE(v->toString(), QStringLiteral("5"));
        QVERIFY(!v->decodeString(QStringLiteral("On")));
    }
    // Without a min facet the offset is 0 even when asked for.
    ByteValue plain(m_slots.make(QStringLiteral("byte"), QString(), QStringLiteral("<str name=\"range\" val=\"a,b\"/>")));
    QVERIFY(plain.setVariant(QVariant(1), true));
    QCOMPARE(plain.toString(), QStringLiteral("b"));
    QCOMPARE(plain.toVariant(true).toInt(), 1);
}

void TestSedonaValues::floatDisplayPrecision()
{
    FloatValue f(m_slots.make(QStringLiteral("float")));
    f.setValue(1.5f);
    QCOMPARE(f.toString(), QStringLiteral("1.50"));
    QCOMPARE(f.toString(0), QStringLiteral("2"));
    DoubleValue d(m_slots.make(QStringLiteral("double"), QString(), QStringLiteral("<int name=\"precision\" val=\"3\"/>")));
    d.setValue(1.5);
    QCOMPARE(d.toString(), QStringLiteral("1.500"));
    QCOMPARE(d.encodeString(), QStringLiteral("1.500"));
}

// Byte, short and int link with one another, but not with long, and a float does not link with an
// int. When both sides are enumerations, ranges with different names, such as a,b and a,c, are
// refused, while a plain int goes with either.
void TestSedonaValues::canLink()
{
    const QString rangeA = QStringLiteral("<str name=\"range\" val=\"a,b\"/>");
    const QString rangeB = QStringLiteral("<str name=\"range\" val=\"a,c\"/>");
    const QString rangeAny = QStringLiteral("<str name=\"range\" val=\"\"/>");
    IntValue i(m_slots.make(QStringLiteral("int")));
    ByteValue b(m_slots.make(QStringLiteral("byte")));
    ShortValue s(m_slots.make(QStringLiteral("short")));
    LongValue l(m_slots.make(QStringLiteral("long")));
    FloatValue f(m_slots.make(QStringLiteral("float")));
    IntValue enumA(m_slots.make(QStringLiteral("int"), QString(), rangeA));
    IntValue enumA2(m_slots.make(QStringLiteral("int"), QString(), rangeA));
    IntValue enumB(m_slots.make(QStringLiteral("int"), QString(), rangeB));
    IntValue enumAny(m_slots.make(QStringLiteral("int"), QString(), rangeAny));

    QVERIFY(i.canLink(&b));
    QVERIFY(b.canLink(&s));
    QVERIFY(s.canLink(&i));
    QVERIFY(!i.canLink(&l));
    QVERIFY(!f.canLink(&i));
    QVERIFY(!i.canLink(nullptr));
    QVERIFY(!enumA.canLink(&enumB));
    QVERIFY(enumA.canLink(&enumA2));
    QVERIFY(enumA.canLink(&i));
    QVERIFY(enumA.canLink(&enumAny));
    QVERIFY(enumAny.canLink(&enumB));

    QVERIFY(Value::canLink(QStringLiteral("int"), QStringLiteral("short")));
    QVERIFY(!Value::canLink(QStringLiteral("float"), QStringLiteral("double")));
    QVERIFY(Value::canLink(QStringLiteral("bool"), QStringLiteral("bool")));
    QVERIFY(Value::canLink(QStringLiteral("x::A"), QStringLiteral("y::B"))); // both -1
}

void TestSedonaValues::defaultForType()
{
    // The capture must exist before the calls below, because the counts cover the errors they log.
    LogCapture log;
    QVERIFY(!Value::defaultForType(nullptr));
    QVERIFY(!Value::defaultForType(m_slots.make(QStringLiteral("void"))));
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("Invalid value type id: ")), 1);
    QVERIFY(!Value::defaultForType(m_slots.make(QStringLiteral("sys::Component"))));
    QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("Invalid datatype: ")), 1);

    // The s flag decides the class of the value: the slot's data type is still sys::Buf, but the
    // value is a StrValue and says so through isStr and isBuf.
    Slot* bufAsStr = m_slots.make(QStringLiteral("sys::Buf"), QStringLiteral("cs"));
    std::unique_ptr<Value> v(Value::defaultForType(bufAsStr));
    QVERIFY(dynamic_cast<StrValue*>(v.get()));
    QVERIFY(v->isStr());
    QVERIFY(!v->isBuf());
    QCOMPARE(ComponentType::predefinedId(bufAsStr->dataType()), 101);

    // Slot defaults: a default that is no number leaves the zero value; actions are skipped.
    Slot* intSlot = m_slots.make(QStringLiteral("int"), QStringLiteral("c"), QString(), QStringLiteral("default=\"x1\""));
    std::unique_ptr<Value> d(intSlot->defaultValue());
    QVERIFY(d);
    QCOMPARE(d->toString(), QStringLiteral("0"));
    Slot* floatSlot = m_slots.make(QStringLiteral("float"), QStringLiteral("c"), QString(), QStringLiteral("default=\"20.0\""));
    std::unique_ptr<Value> fd(floatSlot->defaultValue());
    QCOMPARE(fd->toString(1), QStringLiteral("20.0"));
    Slot* action = m_slots.make(QStringLiteral("void"), QStringLiteral("a"));
    // The result is null even with true passed, so callers must be ready for a slot without a
    // default value.
    QVERIFY(!action->defaultValue(true));
}

// For each value type, accept must reach the matching visit overload with its data intact, and
// clone must carry over the slot, the component and the payload.
void TestSedonaValues::visitorAndClone()
{
    struct Case { QString type; QString seen; };
    const QList<Case> cases{{"bool", "bool"},   {"byte", "byte"},     {"short", "short"},
                            {"int", "int"},     {"long", "long"},     {"float", "float"},
                            {"double", "double"}, {"sys::Buf", "buf"}, {"str", "str"}};
    QObject owner;
    for (const Case& c : cases) {
        std::unique_ptr<Value> v(Value::defaultForType(m_slots.make(c.type)));
        RecordingVisitor visitor;
        v->accept(&visitor, QVariant(42));
        QCOMPARE(visitor.seen, c.seen);
        QCOMPARE(visitor.data.toInt(), 42);

        v->setComponent(&owner);
        const QString text = c.type == QLatin1String("sys::Buf") ? QStringLiteral("0x07")
            : c.type == QLatin1String("bool")                    ? QStringLiteral("true")
                                                                 : QStringLiteral("1");
        QVERIFY(v->decodeString(text));
        std::unique_ptr<Value> copy(v->clone());
        QCOMPARE(copy->slot(), v->slot());
        QCOMPARE(copy->component(), &owner);
        QCOMPARE(encode(*copy), encode(*v));
    }
    // The component reference is weak.
    std::unique_ptr<Value> v(Value::defaultForType(m_slots.make(QStringLiteral("int"))));
    {
        // The inner scope destroys the object while the value still refers to it. After that,
        // component() has to give null and not a dangling pointer.
        QObject shortLived;
        v->setComponent(&shortLived);
    }
    QVERIFY(!v->component());
}

// The text of a value in an application file is the compiler's (Sedona's
// Bool, Integer.decode, Float.parseFloat, Base64 and escaped texts), whatever
// the slot shows; it reads back to the same payload, and so do the shown
// texts older files hold.
void TestSedonaValues::saxText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("facets");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("older");

    const QString texts = QStringLiteral("<str name=\"trueText\" val=\"up\"/><str name=\"falseText\" val=\"down\"/>");
    const QString range = QStringLiteral("<str name=\"range\" val=\"none, error, trace\"/>");
    const QString precision = QStringLiteral("<int name=\"precision\" val=\"1\"/>");
    QTest::newRow("bool with texts, true") << "bool" << texts << QByteArray::fromHex("01") << "true" << "up";
    QTest::newRow("bool with texts, false") << "bool" << texts << QByteArray::fromHex("00") << "false" << "down";
    QTest::newRow("bool null") << "bool" << texts << QByteArray::fromHex("02") << "null" << "null";
    QTest::newRow("byte range") << "byte" << range << QByteArray::fromHex("02") << "2" << "trace";
    QTest::newRow("int range") << "int" << range << QByteArray::fromHex("00000001") << "1" << "error";
    // The file gets the plain number and not null, but null is still read as the same pattern.
    QTest::newRow("int null pattern") << "int" << "" << QByteArray::fromHex("8fc00000") << "-1883242496" << "null";
    QTest::newRow("long time") << "long" << "" << QByteArray::fromHex("000000e8d4a51000") << "1000000000000"
                               << "1000000000000";
    // With precision 1 the slot would show one decimal and lose digits. The written text has
    // enough digits to bring back the exact same four bytes.
    QTest::newRow("float shortest") << "float" << precision << QByteArray::fromHex("414587e6") << "12.345678"
                                    << "12.345678";
    // A whole number keeps its .0 in the file.
    QTest::newRow("float whole") << "float" << precision << QByteArray::fromHex("41a00000") << "20.0" << "20.0";
    QTest::newRow("float small") << "float" << precision << QByteArray::fromHex("3727c5ac") << "1e-05" << "1.0E-5";
    QTest::newRow("float null") << "float" << "" << QByteArray::fromHex("7fc00000") << "null" << "nullfloat";
    QTest::newRow("float infinity") << "float" << "" << QByteArray::fromHex("7f800000") << "Infinity" << "Infinity";
    QTest::newRow("float -infinity") << "float" << "" << QByteArray::fromHex("ff800000") << "-Infinity"
                                     << "-Infinity";
    QTest::newRow("double shortest") << "double" << precision << QByteArray::fromHex("3fb999999999999a") << "0.1"
                                     << "0.1";
    QTest::newRow("double null") << "double" << "" << QByteArray::fromHex("7ff8000000000000") << "null" << "null";
    QTest::newRow("buf") << "sys::Buf" << "" << QByteArray::fromHex("0002a1b2") << "obI=" << "obI=";
    // The payload is seven characters plus the terminator, hence length 8. The zero byte is
    // appended as its own QByteArray, since a char literal ends at its first zero.
    QTest::newRow("text escaped") << "str" << "" << QByteArray::fromHex("0008") + "a\\\"$\n\tb" + QByteArray(1, '\0')
                                  << "a\\\\\\\"\\$\\n\\tb" << "a\\\\\\\"\\$\\n\\tb";
    // Here the older text has a single backslash before b, which is read as a plain backslash,
    // while the text written now doubles it.
    QTest::newRow("text, backslash of an older file") << "str" << "" << QByteArray::fromHex("000461") + "\\b" + QByteArray(1, '\0')
                                                      << "a\\\\b" << "a\\b";
}

// Starts from the payload bytes, so the result does not depend on any text parser, then reads both
// texts back through readSaxValueText.
void TestSedonaValues::saxText()
{
    QFETCH(QString, type);
    QFETCH(QString, facets);
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    QFETCH(QString, older);
    Slot* slot = m_slots.make(type, QString(), facets);
    std::unique_ptr<Value> value(Value::defaultForType(slot));
    QVERIFY(decode(*value, payload));
    QCOMPARE(saxValueText(*value), text);
    for (const QString& written : {text, older}) {
        // A new value for each text, so that a read which does nothing cannot pass on the payload
        // left by the one before.
        std::unique_ptr<Value> read(Value::defaultForType(slot));
        QVERIFY2(readSaxValueText(read.get(), written), qPrintable(written));
        QCOMPARE(encode(*read), payload);
    }
}

// Supplies main and runs the test class. The moc file is included below because a class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestSedonaValues)
#include "tst_sedona_values.moc"
