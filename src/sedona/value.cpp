/*
 * Turns slot values into and out of three forms: binary on a QDataStream, text, and QVariant. A
 * value holds a payload and a pointer to its slot; the slot's data type gives the numeric type id,
 * and its manifest gives names, offset, precision and the boolean texts. Number and enum work is
 * shared by templates and base class helpers, so the typed classes mainly differ in payload width
 * and null handling. A decode that returns false leaves the old payload in place. Values are
 * created by defaultForType or clone, and the caller owns the result.
 */
#include "value.h"

#include "component_type.h"
#include "ivalue_visitor.h"
#include "slot.h"
#include "slot_manifest.h"

#include "logger.h"
#include "utils.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

namespace {

// Type ids whose values may be linked to a slot of another type id.
bool linkCompatible(int a, int b)
{
    // Ids 2, 3 and 4 (byte, short, int) link to one another in both directions. Equal ids give
    // false here, for example (2, 2), so callers must settle equality before they ask.
    switch (a) {
    case 2: return b == 3 || b == 4;
    case 3: return b == 2 || b == 4;
    case 4: return b == 2 || b == 3;
    default: return false;
    }
}

const SlotManifest* manifestOf(const Slot* slot)
{
    // A missing slot and a slot without a manifest both come out as null, so callers need only one
    // check.
    return slot ? slot->manifest() : nullptr;
}

// Reads a fixed-size number; false (target untouched) when the stream runs short.
template <typename T>
bool readNumber(QDataStream& stream, T* out)
{
    // A QDataStream keeps its error status until it is reset, so after one short read the
    // following reads fail here as well instead of delivering zeros.
    if (stream.status() != QDataStream::Ok)
        return false;
    // The read goes into a local because QDataStream writes 0 into its target when the data runs
    // short.
    T v{};
    stream >> v;
    if (stream.status() != QDataStream::Ok)
        return false;
    *out = v;
    return true;
}

// A new value of the same class, slot, component and payload.
template <class V>
Value* cloneValue(const V* source)
{
    // The clone points at the same slot as its source, so that slot must outlive both. The caller
    // owns the new object.
    auto* v = new V(source->slot());
    v->setComponent(source->component());
    v->setValue(source->value());
    return v;
}

// V is the concrete class of the caller, so the visit overload for that class is picked at compile
// time. A null visitor makes the call a no-op.
template <class V>
void visitValue(V* value, IValueVisitor* visitor, const QVariant& data)
{
    if (visitor)
        visitor->visit(value, data);
}

// Reads a fixed-size number into the payload; the payload stays as it was
// when the stream runs short. unchanged (may be null) receives whether the
// payload kept its value.
template <typename T>
bool decodeNumber(QDataStream& stream, T* payload, bool* unchanged)
{
    // The new number is held apart from the payload so that the two can be compared before the old
    // one is overwritten. On failure unchanged is not written, so it means something only after a
    // true result.
    T v{};
    if (!readNumber(stream, &v))
        return false;
    if (unchanged)
        *unchanged = v == *payload;
    *payload = v;
    return true;
}

// The float and double payloads: their IEEE bit patterns and text forms.
template <typename F>
struct Floating;

// Bits must be exactly as wide as the floating type, since fromBits and encodeFloatingBinary copy
// the one over the other byte for byte.
template <>
struct Floating<float>
{
    using Bits = quint32;
    static float from(const QVariant& value, bool* ok) { return value.toFloat(ok); }
    static float from(const QString& text, bool* ok) { return text.toFloat(ok); }
};

template <>
struct Floating<double>
{
    using Bits = quint64;
    static double from(const QVariant& value, bool* ok) { return value.toDouble(ok); }
    static double from(const QString& text, bool* ok) { return text.toDouble(ok); }
};

template <typename F>
F fromBits(typename Floating<F>::Bits bits)
{
    // memcpy is the defined way to reinterpret the bits; reading them through a cast pointer would
    // break the aliasing rules.
    F f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

template <typename F>
bool setFloatingVariant(const QVariant& value, F* payload, F null)
{
    bool ok = false;
    const F f = Floating<F>::from(value, &ok);
    if (ok) {
        *payload = f;
        return true;
    }
    // Only a string variant spelled exactly "null" is taken as no value here, while
    // decodeFloatingString accepts that word in any case. Anything else that does not convert is
    // refused and the payload stays.
    if (value.metaType().id() == QMetaType::QString && value.toString() == QLatin1String("null")) {
        *payload = null;
        return true;
    }
    return false;
}

template <typename F>
bool decodeFloatingBinary(QDataStream& stream, F* payload, bool* unchanged)
{
    // The bits are read as an integer of the payload's own width. Reading a float directly would
    // take 8 bytes with the stream's default precision and swallow the 4 bytes that follow.
    typename Floating<F>::Bits bits = 0;
    if (!readNumber(stream, &bits))
        return false;
    const F f = fromBits<F>(bits);
    if (unchanged)
        *unchanged = f == *payload;
    *payload = f;
    return true;
}

template <typename F>
bool decodeFloatingString(const QString& text, F* payload, F null)
{
    bool ok = false;
    const F f = Floating<F>::from(text, &ok);
    if (ok) {
        *payload = f;
        return true;
    }
    // The number is tried first and the word second, so "NULL" and "Null" also store the null
    // pattern. An empty text is neither and is refused.
    if (text.toLower() == QLatin1String("null")) {
        *payload = null;
        return true;
    }
    return false;
}

// The IEEE bytes, most significant first (a QDataStream writes floats as 8
// bytes by default).
template <typename F>
void encodeFloatingBinary(QDataStream& stream, F value)
{
    typename Floating<F>::Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    stream << bits;
}

// The text of a number that is no null, with the slot's precision for -1.
template <typename F>
QString floatingText(F value, const Slot* slot, int precision)
{
    // Any precision other than -1 overrides the slot's: 21.456 with precision 1 gives "21.5".
    // Without a slot the manifest default applies.
    if (precision == -1)
        precision = slot ? slot->precision() : SlotManifest::defaultPrecision();
    return QString::number(static_cast<double>(value), 'f', precision);
}

} // namespace

// ---------------------------------------------------------------- Value

Value::Value(Slot* slot)
    : m_slot(slot)
{
}

Value::~Value() = default;

int Value::typeId() const
{
    // The id is looked up from the slot's data type name on each call; -1 means there is no slot
    // or the name is not a predefined type.
    return m_slot ? ComponentType::predefinedId(m_slot->dataType()) : -1;
}

bool Value::isBool() const { return typeId() == 1; }
bool Value::isByte() const { return typeId() == 2; }
bool Value::isShort() const { return typeId() == 3; }
bool Value::isInt() const { return typeId() == 4; }
bool Value::isLong() const { return typeId() == 5; }
bool Value::isFloat() const { return typeId() == 6; }
bool Value::isDouble() const { return typeId() == 7; }
bool Value::isBuf() const { return typeId() == 8; }
// These tests go by the slot's data type and not by the C++ class. A slot flagged asStr gets a
// StrValue from defaultForType, so with data type id 8 that value answers to isBuf and not to
// isStr. Check this before casting on the strength of a type test.
bool Value::isStr() const { return typeId() == 101; }

bool Value::isNull() const
{
    // The default for payloads without a null state; BoolValue, FloatValue and DoubleValue
    // override it.
    return false;
}

bool Value::encodeBinary(QDataStream&) const
{
    // The base has no payload: it writes nothing and still reports success.
    return true;
}

QString Value::encodeString(int precision) const
{
    // Encoded text equals display text unless a class overrides this, as BufValue does with
    // Base64.
    return toString(precision);
}

QString Value::toString(int) const
{
    return m_slot ? m_slot->toString() : QString();
}

QString Value::enumOffsetText(bool applyOffset) const
{
    // The offset applies only when the slot has both a range and a min facet. Otherwise the text
    // is empty, which the callers' number conversion turns into an offset of 0. With min "5", a
    // payload of 7 leaves toVariant(true) as 2, and setVariant(2, true) stores 7 again.
    const SlotManifest* m = manifestOf(m_slot);
    if (!applyOffset || !m)
        return QString();
    const Facet* range = m->facet(QStringLiteral("range"));
    const Facet* min = m->facet(QStringLiteral("min"));
    if (!range || !min)
        return QString();
    return min->value();
}

bool Value::enumName(qint64 n, QString* name) const
{
    const SlotManifest* m = manifestOf(m_slot);
    if (!m || !m->hasRange())
        return false;
    qint64 min = 0;
    if (const Facet* f = m->facet(QStringLiteral("min")))
        min = f->value().toUInt(nullptr, 10);
    const QStringList names = m->range();
    // The payload is counted from min: with names off, low, high and min 10, the number 11 has
    // index 1 and reads "low". A number outside the list returns false with name untouched, and
    // callers then show the plain number.
    const qint64 index = n - min;
    if (index < 0 || index >= names.size())
        return false;
    *name = names.at(static_cast<int>(index));
    return true;
}

bool Value::enumNumber(const QString& text, qint64* number) const
{
    const SlotManifest* m = manifestOf(m_slot);
    if (!m)
        return false;
    const Facet* range = m->facet(QStringLiteral("range"));
    if (!range)
        return false;
    qint64 min = 0;
    if (const Facet* f = m->facet(QStringLiteral("min")))
        min = f->value().toUInt(nullptr, 10);
    // Empty pieces are kept because a name's position is its number: in "a,,c" the name c must
    // stay at 2.
    const QStringList pieces = range->value().split(QLatin1Char(','), Qt::KeepEmptyParts);
    const QString wanted = text.trimmed();
    for (int i = 0; i < pieces.size(); ++i) {
        // Names match case-sensitively once outer blanks are trimmed, and the first of two equal
        // names wins. The result includes min, so it is the payload itself and needs no further
        // offset.
        if (pieces.at(i).trimmed() == wanted) {
            *number = min + i;
            return true;
        }
    }
    return false;
}

bool Value::canLink(const Value* other) const
{
    if (!other)
        return false;
    const int a = typeId();
    const int b = other->typeId();
    // Values of different types are judged by type alone: a byte and an int may link whatever
    // their ranges are.
    if (a != b)
        return linkCompatible(a, b);
    const SlotManifest* mine = manifestOf(m_slot);
    const SlotManifest* theirs = manifestOf(other->m_slot);
    // Ranges can rule out a link only when both sides have one.
    if (!mine || !theirs || !mine->hasRange() || !theirs->hasRange())
        return true;
    const QStringList myRange = mine->range();
    const QStringList otherRange = theirs->range();
    // A range list holding one empty name stands for any range and links with every other range of
    // the same type.
    const auto isAnyRange = [](const QStringList& r) { return r.size() == 1 && r.first().isEmpty(); };
    if (isAnyRange(otherRange) || isAnyRange(myRange))
        return true;
    // Names and their order must both agree, since the link carries numbers and a number's meaning
    // is its position in the list.
    return myRange == otherRange;
}

bool Value::canLink(const QString& typeA, const QString& typeB)
{
    const int a = ComponentType::predefinedId(typeA);
    const int b = ComponentType::predefinedId(typeB);
    if (a == b)
        return true;
    // Only type names are known here, so this form can allow a pair that the form above, which
    // also compares ranges, refuses.
    return linkCompatible(a, b);
}

Value* Value::defaultForType(Slot* slot)
{
    if (!slot)
        return nullptr;
    const int id = ComponentType::predefinedId(slot->dataType());
    if (id == -1)
        return nullptr;
    // This must come before the switch: the flag overrides the data type, so a buf slot carrying
    // it holds text and not bytes.
    if (slot->manifest() && (slot->manifest()->flags() & SlotManifest::asStr))
        return new StrValue(slot);
    switch (id) {
    case 1: return new BoolValue(slot);
    case 2: return new ByteValue(slot);
    case 3: return new ShortValue(slot);
    case 4: return new IntValue(slot);
    case 5: return new LongValue(slot);
    case 6: return new FloatValue(slot);
    case 7: return new DoubleValue(slot);
    case 8: return new BufValue(slot);
    case 101: return new StrValue(slot);
    default:
        // Reached by a type id that is predefined but has no value class here; the caller gets
        // null and must cope with it.
        LOG_ERROR() << "Invalid value type id: " << id << "for slot: " << slot->toString();
        return nullptr;
    }
}

QString Value::bufToHexString(const BufValue* value)
{
    if (!value)
        return QString();
    // toString writes the bytes as lower-case hex behind "0x", so the bytes 0A FF come back as
    // "0aff". An empty buffer and a null pointer both give an empty text.
    QString text = value->toString();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text.remove(0, 2);
    return text;
}

// ---------------------------------------------------------------- BoolValue

BoolValue::BoolValue(Slot* slot)
    : Value(slot)
{
}

Value* BoolValue::clone() const
{
    return cloneValue(this);
}

void BoolValue::accept(IValueVisitor* visitor, QVariant data)
{
    // Each class needs its own accept because the type of this selects the visitor's overload;
    // moved into the base, the concrete type would be lost.
    visitValue(this, visitor, data);
}

bool BoolValue::isNull() const
{
    // The payload has three states: 0 is false, 1 is true and 2 is null.
    return m_value == 2;
}

QVariant BoolValue::toVariant(bool) const
{
    // The variant is an int and not a bool, so that the null state 2 survives the trip to
    // setVariant.
    return QVariant(static_cast<int>(m_value));
}

bool BoolValue::setVariant(const QVariant& value, bool)
{
    // Expects the number that toVariant gives; words such as "true" belong to decodeString.
    m_value = static_cast<quint8>(value.toInt());
    return true;
}

bool BoolValue::decodeBinary(QDataStream& stream, bool* unchanged)
{
    return decodeNumber(stream, &m_value, unchanged);
}

bool BoolValue::decodeString(const QString& text)
{
    const QString lower = text.toLower();
    // The plain words are tested first, in any case and without a slot, so they win over the
    // slot's own texts. An empty text counts as false.
    if (lower == QLatin1String("true")) {
        m_value = 1;
        return true;
    }
    if (lower == QLatin1String("false") || text.isEmpty()) {
        m_value = 0;
        return true;
    }
    // What follows needs the manifest: the slot's true and false texts match case-sensitively, and
    // null is accepted only where the slot allows it.
    const SlotManifest* m = manifestOf(m_slot);
    if (!m) {
        LOG_ERROR() << "Invalid string value(" << text << ") for BoolValue";
        return false;
    }
    if (text == m->trueText()) {
        m_value = 1;
        return true;
    }
    if (text == m->falseText()) {
        m_value = 0;
        return true;
    }
    if (m->isAllowNull()
        && (text == m->nullText() || lower == QLatin1String("null") || lower == QLatin1String("nullbool"))) {
        m_value = 2;
        return true;
    }
    LOG_ERROR() << "Invalid string value(" << text << ") for BoolValue, slot:" << m_slot->toString();
    return false;
}

bool BoolValue::encodeBinary(QDataStream& stream) const
{
    stream << m_value;
    return true;
}

QString BoolValue::toString(int) const
{
    const SlotManifest* m = manifestOf(m_slot);
    if (!m) {
        LOG_ERROR() << "slot pointer is null";
        return QString();
    }
    if (m_value == 0)
        return m->falseText();
    if (m_value == 1)
        return m->trueText();
    // Where null is allowed, a payload other than 0 or 1 shows the null text, not just 2.
    if (m->isAllowNull())
        return m->nullText();
    LOG_ERROR() << "can not convert boolean to string because the data is invalid: " << m_value;
    return QString();
}

// ---------------------------------------------------------------- ByteValue

ByteValue::ByteValue(Slot* slot)
    : Value(slot)
{
}

Value* ByteValue::clone() const
{
    return cloneValue(this);
}

void ByteValue::accept(IValueVisitor* visitor, QVariant data)
{
    visitValue(this, visitor, data);
}

QVariant ByteValue::toVariant(bool applyOffset) const
{
    const int offset = enumOffsetText(applyOffset).toInt(nullptr, 10);
    // The subtraction is done in int, so a payload below min gives a negative number instead of
    // wrapping: 3 with min 5 gives -2.
    return QVariant(static_cast<int>(m_value) - offset);
}

bool ByteValue::setVariant(const QVariant& value, bool applyOffset)
{
    const uint offset = enumOffsetText(applyOffset).toUInt(nullptr, 10);
    // The sum is cut back to 8 bits: 250 with an offset of 10 is 260 and is stored as 4.
    m_value = static_cast<quint8>(static_cast<quint8>(value.toUInt()) + offset);
    return true;
}

bool ByteValue::decodeBinary(QDataStream& stream, bool* unchanged)
{
    return decodeNumber(stream, &m_value, unchanged);
}

bool ByteValue::decodeString(const QString& text)
{
    bool ok = false;
    const ushort n = text.toUShort(&ok, 10);
    // Number text is tried before names and is the payload itself, with no min added; a range name
    // that looks like a number is therefore read as that number. "300" is refused at once, while
    // "70000" does not fit a ushort and goes on to the name lookup.
    if (ok) {
        if (n > 255)
            return false;
        m_value = static_cast<quint8>(n);
        return true;
    }
    qint64 number = 0;
    if (!enumNumber(text, &number))
        return false;
    m_value = static_cast<quint8>(number);
    return true;
}

bool ByteValue::encodeBinary(QDataStream& stream) const
{
    stream << m_value;
    return true;
}

QString ByteValue::toString(int) const
{
    QString name;
    return enumName(m_value, &name) ? name : QString::number(m_value);
}

// ---------------------------------------------------------------- ShortValue

ShortValue::ShortValue(Slot* slot)
    : Value(slot)
{
}

Value* ShortValue::clone() const
{
    return cloneValue(this);
}

void ShortValue::accept(IValueVisitor* visitor, QVariant data)
{
    visitValue(this, visitor, data);
}

QVariant ShortValue::toVariant(bool applyOffset) const
{
    const int offset = enumOffsetText(applyOffset).toInt(nullptr, 10);
    return QVariant(static_cast<int>(m_value) - offset);
}

bool ShortValue::setVariant(const QVariant& value, bool applyOffset)
{
    const int offset = enumOffsetText(applyOffset).toInt(nullptr, 10);
    // The input is first cut to 16 bits and the sum is cut again, so 65535 with an offset of 1 is
    // stored as 0.
    m_value = static_cast<quint16>(static_cast<quint16>(value.toInt()) + offset);
    return true;
}

bool ShortValue::decodeBinary(QDataStream& stream, bool* unchanged)
{
    return decodeNumber(stream, &m_value, unchanged);
}

bool ShortValue::decodeString(const QString& text)
{
    bool ok = false;
    // Parsed as int so that -1 and 65536 are recognised as numbers and refused, rather than being
    // looked up as names.
    const int n = text.toInt(&ok, 10);
    if (ok) {
        if (n < 0 || n > 65535)
            return false;
        m_value = static_cast<quint16>(n);
        return true;
    }
    qint64 number = 0;
    if (!enumNumber(text, &number))
        return false;
    m_value = static_cast<quint16>(number);
    return true;
}

bool ShortValue::encodeBinary(QDataStream& stream) const
{
    stream << m_value;
    return true;
}

QString ShortValue::toString(int) const
{
    QString name;
    return enumName(m_value, &name) ? name : QString::number(m_value);
}

// ---------------------------------------------------------------- IntValue

IntValue::IntValue(Slot* slot)
    : Value(slot)
{
}

Value* IntValue::clone() const
{
    return cloneValue(this);
}

void IntValue::accept(IValueVisitor* visitor, QVariant data)
{
    visitValue(this, visitor, data);
}

QVariant IntValue::toVariant(bool applyOffset) const
{
    const int offset = enumOffsetText(applyOffset).toInt(nullptr, 10);
    // Unsigned arithmetic wraps where signed overflow would be undefined: the smallest int less an
    // offset of 1 becomes 2147483647. setVariant wraps the same way in the other direction, so the
    // pair stays reversible.
    return QVariant(static_cast<int>(static_cast<quint32>(m_value) - static_cast<quint32>(offset)));
}

bool IntValue::setVariant(const QVariant& value, bool applyOffset)
{
    bool ok = false;
    qint32 v = value.toInt(&ok);
    if (!ok) {
        // A text that is no number is refused (no 0 is stored); "null" is
        // the int slot's no-value pattern.
        if (value.toString() != QLatin1String("null"))
            return false;
        v = NullPattern;
    }
    const int offset = enumOffsetText(applyOffset).toInt(nullptr, 10);
    m_value = static_cast<qint32>(static_cast<quint32>(v) + static_cast<quint32>(offset));
    return true;
}

bool IntValue::decodeBinary(QDataStream& stream, bool* unchanged)
{
    return decodeNumber(stream, &m_value, unchanged);
}

bool IntValue::decodeString(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (ok) {
        m_value = n;
        return true;
    }
    qint64 number = 0;
    if (!enumNumber(text, &number))
        return false;
    m_value = static_cast<qint32>(number);
    return true;
}

bool IntValue::encodeBinary(QDataStream& stream) const
{
    stream << m_value;
    return true;
}

QString IntValue::toString(int) const
{
    QString name;
    // The name lookup comes first, so "null" is shown only when the slot's range has no name for
    // that number.
    if (enumName(m_value, &name))
        return name;
    if (m_value == NullPattern)
        return QStringLiteral("null");
    return QString::number(m_value);
}

// ---------------------------------------------------------------- LongValue

LongValue::LongValue(Slot* slot)
    : Value(slot)
{
}

Value* LongValue::clone() const
{
    return cloneValue(this);
}

void LongValue::accept(IValueVisitor* visitor, QVariant data)
{
    visitValue(this, visitor, data);
}

QVariant LongValue::toVariant(bool applyOffset) const
{
    const qint64 offset = enumOffsetText(applyOffset).toLongLong(nullptr, 10);
    // The same wrapping subtraction as in IntValue, in 64 bits.
    return QVariant(static_cast<qlonglong>(static_cast<quint64>(m_value) - static_cast<quint64>(offset)));
}

bool LongValue::setVariant(const QVariant& value, bool applyOffset)
{
    const qint64 offset = enumOffsetText(applyOffset).toLongLong(nullptr, 10);
    m_value = static_cast<qint64>(static_cast<quint64>(value.toLongLong()) + static_cast<quint64>(offset));
    return true;
}

bool LongValue::decodeBinary(QDataStream& stream, bool* unchanged)
{
    return decodeNumber(stream, &m_value, unchanged);
}

bool LongValue::decodeString(const QString& text)
{
    // The whole trimmed text is one signed number: "--5" is none, and the
    // smallest 64-bit number reads as itself.
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok, 10);
    if (ok) {
        m_value = n;
        return true;
    }
    // Text that is no number may still be a range name; its number already includes min.
    qint64 number = 0;
    if (!enumNumber(text, &number))
        return false;
    m_value = number;
    return true;
}

bool LongValue::encodeBinary(QDataStream& stream) const
{
    stream << m_value;
    return true;
}

QString LongValue::toString(int) const
{
    QString name;
    return enumName(m_value, &name) ? name : QString::number(m_value);
}

// ---------------------------------------------------------------- FloatValue

FloatValue::FloatValue(Slot* slot)
    : Value(slot)
{
}

float FloatValue::nullValue()
{
    // All exponent bits and the top fraction bit are set, which is a quiet NaN. Building it from
    // bits fixes the exact bytes that encodeBinary writes for a null.
    return fromBits<float>(0x7FC00000u);
}

Value* FloatValue::clone() const
{
    return cloneValue(this);
}

void FloatValue::accept(IValueVisitor* visitor, QVariant data)
{
    visitValue(this, visitor, data);
}

bool FloatValue::isNull() const
{
    // Every NaN counts as null, whatever its bits, so one read from a stream need not match
    // nullValue.
    return std::isnan(m_value);
}

QVariant FloatValue::toVariant(bool) const
{
    // A null leaves as a NaN and not as the word "null"; setVariant takes that NaN back as a
    // number.
    return QVariant(m_value);
}

bool FloatValue::setVariant(const QVariant& value, bool)
{
    return setFloatingVariant(value, &m_value, nullValue());
}

bool FloatValue::decodeBinary(QDataStream& stream, bool* unchanged)
{
    return decodeFloatingBinary(stream, &m_value, unchanged);
}

bool FloatValue::decodeString(const QString& text)
{
    return decodeFloatingString(text, &m_value, nullValue());
}

bool FloatValue::encodeBinary(QDataStream& stream) const
{
    encodeFloatingBinary(stream, m_value);
    return true;
}

QString FloatValue::toString(int precision) const
{
    // Must come before the formatting, which would print a NaN as "nan".
    if (isNull())
        return QStringLiteral("null");
    return floatingText(m_value, m_slot, precision);
}

// ---------------------------------------------------------------- DoubleValue

DoubleValue::DoubleValue(Slot* slot)
    : Value(slot)
{
}

double DoubleValue::nullValue()
{
    // The 64-bit counterpart of the float pattern: a quiet NaN with only the top fraction bit set.
    return fromBits<double>(Q_UINT64_C(0x7FF8000000000000));
}

Value* DoubleValue::clone() const
{
    return cloneValue(this);
}

void DoubleValue::accept(IValueVisitor* visitor, QVariant data)
{
    visitValue(this, visitor, data);
}

bool DoubleValue::isNull() const
{
    return std::isnan(m_value);
}

QVariant DoubleValue::toVariant(bool) const
{
    return QVariant(m_value);
}

bool DoubleValue::setVariant(const QVariant& value, bool)
{
    return setFloatingVariant(value, &m_value, nullValue());
}

bool DoubleValue::decodeBinary(QDataStream& stream, bool* unchanged)
{
    return decodeFloatingBinary(stream, &m_value, unchanged);
}

bool DoubleValue::decodeString(const QString& text)
{
    return decodeFloatingString(text, &m_value, nullValue());
}

bool DoubleValue::encodeBinary(QDataStream& stream) const
{
    encodeFloatingBinary(stream, m_value);
    return true;
}

QString DoubleValue::toString(int precision) const
{
    if (isNull())
        return QStringLiteral("null");
    return floatingText(m_value, m_slot, precision);
}

// ---------------------------------------------------------------- BufValue

BufValue::BufValue(Slot* slot)
    : Value(slot)
{
}

Value* BufValue::clone() const
{
    return cloneValue(this);
}

void BufValue::accept(IValueVisitor* visitor, QVariant data)
{
    visitValue(this, visitor, data);
}

QVariant BufValue::toVariant(bool) const
{
    return QVariant(m_value);
}

bool BufValue::setVariant(const QVariant& value, bool)
{
    // Text is decoded into the bytes it spells. toByteArray would store the characters instead:
    // "0x0A" would become four bytes rather than one.
    if (value.metaType().id() == QMetaType::QString)
        decodeString(value.toString());
    else
        m_value = value.toByteArray();
    return true;
}

bool BufValue::decodeBinary(QDataStream& stream, bool* unchanged)
{
    // At the end of the data this fails without a read, so the stream's status is not turned into
    // an error, as reading the length would do.
    if (stream.atEnd())
        return false;
    quint16 n = 0;
    if (!readNumber(stream, &n))
        return false;
    if (n == 0) {
        // An empty buffer is written as 00 00: read it as empty.
        if (unchanged)
            *unchanged = m_value.isEmpty();
        m_value.clear();
        return true;
    }
    // The bytes go into a separate buffer so that a short read cannot damage the payload. It may
    // start uninitialised because it is used only when all n bytes have arrived.
    QByteArray bytes(n, Qt::Uninitialized);
    const int read = stream.readRawData(bytes.data(), n);
    if (read != n) {
        LOG_ERROR() << "unexpected end of stream: " << n;
        return false;
    }
    if (unchanged)
        *unchanged = bytes == m_value;
    m_value = bytes;
    return true;
}

bool BufValue::decodeString(const QString& text)
{
    // An empty text is refused; an empty buffer is spelled "0x".
    if (text.isEmpty())
        return false;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        // The digits are checked first because fromHex skips characters it does not know and would
        // return other bytes without an error. They must come in pairs, so "0x0aF" is refused.
        static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("(?:[0-9A-Fa-f]{2})*")));
        const QString digits = text.mid(2);
        if (!hex.match(digits).hasMatch())
            return false;
        m_value = QByteArray::fromHex(digits.toLatin1());
        return true;
    }
    // Text without the prefix is Base64. The abort option makes a bad character fail the decode;
    // by default such characters are skipped.
    const auto result = QByteArray::fromBase64Encoding(text.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    m_value = result.decoded;
    return true;
}

bool BufValue::encodeBinary(QDataStream& stream) const
{
    // Checked before anything is written, so a refused buffer leaves no half-written value in the
    // stream.
    if (m_value.size() > 0xFFFF) {
        LOG_ERROR() << "buffer too long for its 16-bit length:" << m_value.size();
        return false;
    }
    stream << static_cast<quint16>(m_value.size());
    // Raw writing adds no length of its own, whereas streaming the QByteArray would put a 32-bit
    // one in front. In the default byte order the bytes 0A FF go out as 00 02 0A FF.
    stream.writeRawData(m_value.constData(), m_value.size());
    return true;
}

QString BufValue::encodeString(int) const
{
    return QString::fromLatin1(m_value.toBase64());
}

QString BufValue::toString(int) const
{
    return QStringLiteral("0x%1").arg(QString::fromLatin1(m_value.toHex()));
}

// ---------------------------------------------------------------- StrValue

StrValue::StrValue(Slot* slot)
    : Value(slot)
{
}

Value* StrValue::clone() const
{
    return cloneValue(this);
}

void StrValue::accept(IValueVisitor* visitor, QVariant data)
{
    visitValue(this, visitor, data);
}

QVariant StrValue::toVariant(bool) const
{
    return QVariant(m_value);
}

bool StrValue::setVariant(const QVariant& value, bool)
{
    m_value = value.toString();
    return true;
}

bool StrValue::decodeBinary(QDataStream& stream, bool* unchanged)
{
    // Set up front so that each failing return below reports false, unlike the number decoders,
    // which leave it unwritten.
    if (unchanged)
        *unchanged = false;
    quint16 n = 0;
    if (!readNumber(stream, &n))
        return false;
    if (n == 0) {
        // Every text, the empty one included, has a size of at least 1.
        LOG_ERROR() << "unexpected error happens, expected size: " << n << "size readed: " << 0;
        return false;
    }
    // A payload that ends early fails (no zero characters are made up).
    bool complete = false;
    const QString text = readStringFromDataStream(stream, n, &complete);
    if (!complete || stream.status() != QDataStream::Ok) {
        LOG_ERROR() << "unexpected end of stream: " << n;
        return false;
    }
    // The size on the stream is one more than the number of characters: "abc" is announced as 4. A
    // text that does not fit its announced size is refused and the old one stays.
    if (text.size() + 1 != n) {
        LOG_ERROR() << "unexpected error happens, expected size: " << n << "size readed: " << text.size();
        return false;
    }
    if (unchanged)
        *unchanged = text == m_value;
    m_value = text;
    return true;
}

bool StrValue::decodeString(const QString& text)
{
    // Any text is valid, the empty one and "null" included.
    m_value = text;
    return true;
}

bool StrValue::encodeBinary(QDataStream& stream) const
{
    // One place is needed beyond the characters, so 65534 is the longest text that fits. The test
    // stands before the first write, so a refusal leaves the stream untouched.
    if (m_value.size() + 1 > 0xFFFF) {
        LOG_ERROR() << "text too long for its 16-bit size:" << m_value.size();
        return false;
    }
    stream << static_cast<quint16>(m_value.size() + 1);
    writeStringToDataStream(stream, m_value);
    return true;
}

QString StrValue::toString(int) const
{
    return m_value;
}
