/*
 * Converts slot values to the text of an application file and back. saxValueText picks the form by
 * the value's concrete class, and readSaxValueText handles the special words of a class first and
 * leaves the rest to the value's own decodeString. Texts pass through a pair of escape functions
 * that undo each other. Nothing is kept between calls.
 */
#include "sax_value_text.h"

#include "value.h"

#include <charconv>
#include <cmath>

namespace {

// The shortest decimal that reads back to the same number, with ".0" on a
// whole number as the compiler writes it ("20.0", "1.0E-5" reads as well).
template <typename F>
QString floatingText(F number)
{
    // NaN and the infinities must be taken out before to_chars, which would write them as "nan"
    // and "inf".
    if (std::isnan(number))
        return QStringLiteral("null");
    if (std::isinf(number))
        return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buffer[64];
    // The shortest form of a double takes far fewer than 64 characters, so the error code needs no
    // test.
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, number);
    QString text = QString::fromLatin1(buffer, int(end.ptr - buffer));
    // 20 comes out as "20" and becomes "20.0"; 0.00001 comes out as "1e-05" and stays, since an
    // exponent already marks it as floating.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

// "Infinity" and "nullfloat" as the compiler reads them.
bool readFloatingWord(Value* value, const QString& text)
{
    QString word = text.trimmed();
    const bool negative = word.startsWith(QLatin1Char('-'));
    if (negative || word.startsWith(QLatin1Char('+')))
        word.remove(0, 1);
    if (word == QLatin1String("Infinity"))
        return value->decodeString(negative ? QStringLiteral("-inf") : QStringLiteral("inf"));
    if (!negative && (text == QLatin1String("nullfloat") || text == QLatin1String("NaN")))
        return value->decodeString(QStringLiteral("null"));
    return false;
}

} // namespace

// Works in one pass over the source characters, so a backslash added by one escape is not escaped
// again.
QString saxEscapedText(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0: escaped += QLatin1String("\\0"); break;
        case '\t': escaped += QLatin1String("\\t"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        case '"': escaped += QLatin1String("\\\""); break;
        case '$': escaped += QLatin1String("\\$"); break;
        case '\\': escaped += QLatin1String("\\\\"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

QString saxUnescapedText(const QString& text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString plain;
    plain.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end has no partner and is kept; testing this first also keeps
        // the access to i + 1 in range.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            plain += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        switch (next.unicode()) {
        case '0': plain += QChar(0); break;
        case 't': plain += QLatin1Char('\t'); break;
        case 'n': plain += QLatin1Char('\n'); break;
        case 'r': plain += QLatin1Char('\r'); break;
        case '"':
        case '$':
        case '\\': plain += next; break;
        default:
            // No escape: the backslash is a character of the text.
            plain += c;
            // Goes to the next round of the for loop without the extra step below, so the
            // character after the backslash is still handled in its own right.
            continue;
        }
        // Steps over the second character of the escape. Two backslashes and an "n" thus give one
        // backslash and an "n", not a line break.
        ++i;
    }
    return plain;
}

QString saxValueText(const Value& value)
{
    // Anything other than 0 and 1 is written as "null"; readSaxValueText stores 2 for that word.
    if (const auto* v = dynamic_cast<const BoolValue*>(&value))
        return v->value() == 0 ? QStringLiteral("false") : v->value() == 1 ? QStringLiteral("true") : QStringLiteral("null");
    if (const auto* v = dynamic_cast<const ByteValue*>(&value))
        return QString::number(v->value());
    if (const auto* v = dynamic_cast<const ShortValue*>(&value))
        return QString::number(v->value());
    if (const auto* v = dynamic_cast<const IntValue*>(&value))
        return QString::number(v->value());
    if (const auto* v = dynamic_cast<const LongValue*>(&value))
        return QString::number(v->value());
    if (const auto* v = dynamic_cast<const FloatValue*>(&value))
        return floatingText(v->value());
    if (const auto* v = dynamic_cast<const DoubleValue*>(&value))
        return floatingText(v->value());
    if (const auto* v = dynamic_cast<const StrValue*>(&value))
        return saxEscapedText(v->value());
    return value.encodeString(); // a buffer: Base64
}

bool readSaxValueText(Value* value, const QString& text)
{
    if (!value)
        return false;
    // Has to return before the word tests below: in a text slot "null" is ordinary text.
    if (dynamic_cast<StrValue*>(value))
        return value->decodeString(saxUnescapedText(text));
    // Tried before decodeString, but not in its place: numbers and other words fall through to the
    // last line.
    if (dynamic_cast<FloatValue*>(value) || dynamic_cast<DoubleValue*>(value)) {
        if (readFloatingWord(value, text))
            return true;
    }
    if (auto* b = dynamic_cast<BoolValue*>(value)) {
        if (text == QLatin1String("null") || text == QLatin1String("nullbool")) {
            b->setValue(2);
            return true;
        }
    }
    if (auto* i = dynamic_cast<IntValue*>(value)) {
        // Older files hold the text shown for the int's no-value pattern.
        if (text == QLatin1String("null")) {
            i->setValue(IntValue::NullPattern);
            return true;
        }
    }
    return value->decodeString(text);
}
