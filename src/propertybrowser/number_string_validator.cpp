/*
 * Grades typed text as acceptable, unfinished or refused, and words the same limits as a sentence.
 * validate settles the text null first, then picks the integer, real or hexadecimal check by
 * number type; a pattern, when set, can only make that answer stricter. Bounds stay as given in
 * their QVariants and are read anew by boundValue at each check, so the setters may be called in
 * any order. rangeState judges both integers and reals, while describe applies the integer types'
 * limits on its own and must be kept in step with validateInteger.
 */
#include "number_string_validator.h"

#include <cfloat>
#include <limits>

namespace {

const QString kNull = QStringLiteral("null");

// A bound as a number; false when the bound is absent or not a number.
bool boundValue(const QVariant& bound, long double* out)
{
    // An unset bound and one that is blank after trimming both mean no limit; neither counts as
    // zero.
    if (!bound.isValid())
        return false;
    bool ok = false;
    const QString text = bound.toString().trimmed();
    if (text.isEmpty())
        return false;
    *out = static_cast<long double>(text.toDouble(&ok));
    if (ok) {
        // Keep whole bounds exact beyond the precision of a double.
        bool intOk = false;
        // Through a double, 9007199254740993 becomes 9007199254740992 and moves the limit by one;
        // read again as an integer it stays exact where long double is wide enough. The unsigned
        // try covers whole bounds above the signed 64-bit range.
        const qlonglong whole = text.toLongLong(&intOk);
        if (intOk)
            *out = static_cast<long double>(whole);
        else {
            const qulonglong big = text.toULongLong(&intOk);
            if (intOk)
                *out = static_cast<long double>(big);
        }
    }
    return ok;
}

// Range check that refuses keystrokes only where more digits cannot help:
// appending digits moves a number away from zero.
QValidator::State rangeState(long double value, bool hasMin, long double min, bool hasMax, long double max)
{
    // With a maximum of 100, 150 is refused because more digits only raise it; with a maximum of
    // -5, -3 is unfinished because it may still grow to -30.
    if (hasMax && value > max)
        return value >= 0 ? QValidator::Invalid : QValidator::Intermediate;
    // The mirror case: with a minimum of 5, 3 may still become 30, but with a minimum of -5, -8
    // can only move further below.
    if (hasMin && value < min)
        return value < 0 ? QValidator::Invalid : QValidator::Intermediate;
    return QValidator::Acceptable;
}

} // namespace

NumberStringValidator::NumberStringValidator(QObject* parent) : QValidator(parent) {}

void NumberStringValidator::setRegExp(const QVariant& regExp)
{
    QString pattern;
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (regExp.typeId() == QMetaType::QRegularExpression) {
        const QRegularExpression given = regExp.toRegularExpression();
        pattern = given.pattern();
        options = given.patternOptions();
    } else if (regExp.isValid()) {
        pattern = regExp.toString();
    }
    m_hasRegExp = !pattern.isEmpty();
    // Anchoring makes the pattern cover the whole text rather than a part of it; the options of a
    // given QRegularExpression are kept, while a pattern text gets none.
    m_regExp = QRegularExpression(m_hasRegExp ? QRegularExpression::anchoredPattern(pattern) : QString(), options);
    // A pattern that does not compile is dropped: the number rules then apply alone, and
    // allowsNull can be true again.
    if (m_hasRegExp && !m_regExp.isValid())
        m_hasRegExp = false;
}

bool NumberStringValidator::allowsNull() const
{
    return !m_hasRegExp && (m_numberType == 6 || m_numberType == 135);
}

bool NumberStringValidator::isAcceptable(const QString& text) const
{
    // validate takes its text by non-const reference, so it works on a copy here.
    QString copy = text;
    int pos = 0;
    return validate(copy, pos) == Acceptable;
}

QString NumberStringValidator::describe() const
{
    // Only a target for boundValue: the flags say whether a bound counts, and the sentence shows
    // the bound's own text.
    long double bound;
    const bool hasMin = boundValue(m_minimum, &bound);
    const bool hasMax = boundValue(m_maximum, &bound);
    const QString min = m_minimum.toString().trimmed();
    const QString max = m_maximum.toString().trimmed();
    switch (m_numberType) {
    case 2:
    case 4:
    case 130: {
        QString low = hasMin ? min : QString();
        QString high = hasMax ? max : QString();
        // A bound outside the type's range gives way to the type's limit: type 130 with minimum 10
        // and maximum 70000 reads "from 10 to 65535".
        if (m_numberType == 2) {
            if (low.isEmpty() || low.toLongLong() < std::numeric_limits<qint32>::min())
                low = QString::number(std::numeric_limits<qint32>::min());
            if (high.isEmpty() || high.toLongLong() > std::numeric_limits<qint32>::max())
                high = QString::number(std::numeric_limits<qint32>::max());
        } else if (m_numberType == 130) {
            if (low.isEmpty() || low.toLongLong() < std::numeric_limits<qint16>::min())
                low = QString::number(std::numeric_limits<qint16>::min());
            if (high.isEmpty() || high.toLongLong() > std::numeric_limits<quint16>::max())
                high = QString::number(std::numeric_limits<quint16>::max());
        } else {
            if (low.isEmpty())
                low = QString::number(std::numeric_limits<qint64>::min());
            if (high.isEmpty())
                high = QString::number(std::numeric_limits<qint64>::max());
        }
        return tr("a whole number from %1 to %2").arg(low, high);
    }
    case 256:
        // The maximum counts bytes, not digits; validateHex checks no minimum, so none is
        // mentioned.
        return hasMax ? tr("an even count of hexadecimal digits, at most %1 bytes").arg(max)
                      : tr("an even count of hexadecimal digits");
    default: {
        QString text;
        if (hasMin && hasMax)
            text = tr("a number from %1 to %2").arg(min, max);
        else if (hasMin)
            text = tr("a number of at least %1").arg(min);
        else if (hasMax)
            text = tr("a number of at most %1").arg(max);
        else
            text = tr("a number");
        if (m_decimals >= 0)
            text += m_decimals == 1 ? tr(" with at most 1 decimal") : tr(" with at most %1 decimals").arg(m_decimals);
        if (allowsNull())
            text += tr(", or null");
        return text;
    }
    }
}

QValidator::State NumberStringValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos)
    State state;
    // The beginnings "n", "nu" and "nul" must pass as unfinished or the word could not be typed;
    // case matters. Empty text begins every string, so it is kept out and left to the number
    // check.
    if (allowsNull() && !input.isEmpty() && kNull.startsWith(input))
        state = input == kNull ? Acceptable : Intermediate;
    else
        state = validateNumber(input);
    if (state == Invalid || !m_hasRegExp)
        return state;

    // A full match is preferred and a partial one is the fallback: for three digits, "12" is
    // unfinished and "123" keeps the state the number check gave, which may itself be
    // Intermediate.
    const QRegularExpressionMatch match =
        m_regExp.match(input, 0, QRegularExpression::PartialPreferCompleteMatch);
    if (match.hasMatch())
        return state;
    if (match.hasPartialMatch() || input.isEmpty())
        return Intermediate;
    return Invalid;
}

QValidator::State NumberStringValidator::validateNumber(const QString& input) const
{
    switch (m_numberType) {
    case 2:
    case 4:
    case 130:
        return validateInteger(input);
    case 256:
        return validateHex(input);
    default:
        return validateReal(input);
    }
}

QValidator::State NumberStringValidator::validateInteger(const QString& input) const
{
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]*$"));
    if (!shape.match(input).hasMatch())
        return Invalid;
    // toLongLong fails on a lone sign, so without this test the first keystroke of a negative
    // number would be refused.
    if (input.isEmpty() || input == QLatin1String("-") || input == QLatin1String("+"))
        return Intermediate;

    bool ok = false;
    const qlonglong value = input.toLongLong(&ok);
    if (!ok)
        return Invalid; // beyond 64 bits
    long double typeMin;
    long double typeMax;
    if (m_numberType == 2) {
        typeMin = std::numeric_limits<qint32>::min();
        typeMax = std::numeric_limits<qint32>::max();
    } else if (m_numberType == 130) {
        typeMin = std::numeric_limits<qint16>::min();
        typeMax = std::numeric_limits<quint16>::max();
    } else {
        typeMin = static_cast<long double>(std::numeric_limits<qint64>::min());
        typeMax = static_cast<long double>(std::numeric_limits<qint64>::max());
    }
    // The entry's bounds can narrow the type's range but never widen it: for type 130, a maximum
    // of 500 applies and one of 70000 leaves 65535.
    long double min = typeMin;
    long double max = typeMax;
    long double bound;
    if (boundValue(m_minimum, &bound) && bound > min)
        min = bound;
    if (boundValue(m_maximum, &bound) && bound < max)
        max = bound;
    return rangeState(static_cast<long double>(value), true, min, true, max);
}

QValidator::State NumberStringValidator::validateReal(const QString& input) const
{
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]*(\\.[0-9]*)?$"));
    const QRegularExpressionMatch match = shape.match(input);
    if (!match.hasMatch())
        return Invalid;
    const QString fraction = match.captured(1);
    // The captured fraction includes its point, hence the minus one: "12.345" gives ".345", which
    // is 3 decimals and too many when 2 are allowed. Without a point the result is -1, which
    // passes.
    if (m_decimals >= 0 && fraction.size() - 1 > m_decimals)
        return Invalid;
    const QString digits = input.left(input.size() - fraction.size());
    // Needs a digit before the point and, when there is a point, after it.
    const bool complete = digits.contains(QRegularExpression(QStringLiteral("[0-9]")))
        && (fraction.isEmpty() || fraction.size() > 1);
    bool ok = false;
    const double value = input.toDouble(&ok);
    if (!complete || !ok) {
        // Judge what is there so far ("-", "12.") by its whole part.
        bool partOk = false;
        const double part = digits.toDouble(&partOk);
        // Nothing to measure yet, as in "-" or ".5", where no digit stands before the point.
        if (!partOk)
            return Intermediate;
        long double bound;
        long double min = 0;
        long double max = 0;
        // The comma expression copies the bound only when there is one and still yields true;
        // otherwise min stays 0 and the false flag keeps it from being used.
        const bool hasMin = boundValue(m_minimum, &bound) && (min = bound, true);
        const bool hasMax = boundValue(m_maximum, &bound) && (max = bound, true);
        // With a maximum of 10, "12." is refused at once, while "5." is in range but still
        // unfinished, so it is never Acceptable here.
        return rangeState(part, hasMin, min, hasMax, max) == Invalid ? Invalid : Intermediate;
    }
    // Text is parsed as a double for both types, so a float needs its own limit: 40 nines are too
    // large for type 135 but not for type 6.
    const long double limit = m_numberType == 135 ? FLT_MAX : DBL_MAX;
    if (qAbs(static_cast<long double>(value)) > limit || qIsInf(value))
        return Invalid;
    long double bound;
    long double min = 0;
    long double max = 0;
    const bool hasMin = boundValue(m_minimum, &bound) && (min = bound, true);
    const bool hasMax = boundValue(m_maximum, &bound) && (max = bound, true);
    return rangeState(value, hasMin, min, hasMax, max);
}

QValidator::State NumberStringValidator::validateHex(const QString& input) const
{
    static const QRegularExpression shape(QStringLiteral("^[0-9a-fA-F]*$"));
    if (!shape.match(input).hasMatch())
        return Invalid;
    long double maxBytes;
    // An odd last digit counts as a byte begun: with at most 2 bytes, 3 digits round up to 2 and
    // pass, 5 round up to 3 and are refused.
    if (boundValue(m_maximum, &maxBytes) && (input.size() + 1) / 2 > maxBytes)
        return Invalid;
    // Empty text has an even count and is acceptable, unlike in the integer and real checks.
    return input.size() % 2 == 0 ? Acceptable : Intermediate;
}
