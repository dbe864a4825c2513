/*
 * Sorts typed text into Acceptable, Intermediate or Invalid against a range held by the validator.
 * The double and long validators share the helpers for the text "null" and for negative numbers
 * still being typed. They need setRange first, since both limits start at 0 and until then zero is
 * the one number that fits. The whole-number validator takes its range at construction and never
 * answers Invalid.
 */
#include "validators.h"

#include <QStringList>

#include <cmath>

namespace {

// "n", "nu" and "nul" are Intermediate so that the word can be typed letter by letter. Case
// counts: "Null" is Invalid.
QValidator::State nullState(const QString& input)
{
    if (input == QLatin1String("null"))
        return QValidator::Acceptable;
    if (QStringLiteral("null").startsWith(input))
        return QValidator::Intermediate;
    return QValidator::Invalid;
}

int digitCount(const QString& text)
{
    int n = 0;
    for (const QChar c : text)
        n += c.isDigit() ? 1 : 0;
    return n;
}

// A negative text above the top of a negative range can still reach the range
// as more digits are typed ("-1" on the way to "-10").
bool canStillReachRange(const QString& input, const QString& bottomIntegerDigits)
{
    // For the range -20 to -10, "-1" has one digit against the two of "20" and may still grow. For
    // -9 to -5 it already has as many digits as "9", and one more would overshoot the bottom.
    return input.startsWith(QLatin1Char('-')) && !bottomIntegerDigits.isEmpty()
        && digitCount(input.section(QLatin1Char('.'), 0, 0)) < bottomIntegerDigits.size();
}

} // namespace

DoubleValidator::DoubleValidator(int flag, QObject* parent)
    : QValidator(parent)
    , m_flag(flag)
{
}

void DoubleValidator::setRange(double bottom, double top, int decimals)
{
    m_bottom = bottom;
    m_top = top;
    m_decimals = decimals;
    emit changed();
}

QValidator::State DoubleValidator::validate(QString& input, int&) const
{
    if (input.isEmpty())
        return Intermediate;
    bool ok = false;
    const double value = input.toDouble(&ok);
    if (!ok) {
        // A lone minus sign starts a negative number where the range has one.
        if (input == QLatin1String("-"))
            return m_bottom < 0 ? Intermediate : Invalid;
        return nullState(input);
    }
    for (const QChar c : input) {
        if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('-'))
            return Invalid;
    }
    // The 15 characters before the point include a minus sign, which leaves a negative number 14
    // digits.
    const QStringList parts = input.split(QLatin1Char('.'));
    if (parts.size() > 2 || parts.at(0).size() > 15)
        return Invalid;
    if (parts.size() == 2 && parts.at(1).size() > m_decimals)
        return Invalid;
    if (value > m_top) {
        const QString bottomDigits =
            m_bottom < 0 ? QString::number(std::floor(-m_bottom), 'f', 0) : QString();
        return canStillReachRange(input, bottomDigits) ? Intermediate : Invalid;
    }
    // More digits may still help: for 10 to 20, "1" is on its way to "15".
    if (value < m_bottom)
        return Intermediate;
    return Acceptable;
}

LongValidator::LongValidator(int is32Bit, QObject* parent)
    : QValidator(parent)
    , m_flag(is32Bit)
{
}

void LongValidator::setRange(qint64 bottom, qint64 top)
{
    m_bottom = bottom;
    m_top = top;
    emit changed();
}

QValidator::State LongValidator::validate(QString& input, int&) const
{
    if (input.isEmpty() || input == QLatin1String("-"))
        return Intermediate;
    bool ok = false;
    const qint64 value = input.toLongLong(&ok, 10);
    if (ok) {
        if (value > m_top) {
            // Cutting the sign off the text also works for the lowest qint64, whose negation would
            // overflow.
            const QString bottomDigits =
                m_bottom < 0 ? QString::number(m_bottom).mid(1) : QString();
            return canStillReachRange(input, bottomDigits) ? Intermediate : Invalid;
        }
        return value >= m_bottom ? Acceptable : Intermediate;
    }
    return m_flag ? nullState(input) : Invalid;
}

WholeNumberValidator::WholeNumberValidator(qint64 bottom, qint64 top, QObject* parent)
    : QValidator(parent)
    , m_bottom(bottom)
    , m_top(top)
{
}

QValidator::State WholeNumberValidator::validate(QString& input, int&) const
{
    bool ok = false;
    const qint64 value = input.toLongLong(&ok, 10);
    return ok && value >= m_bottom && value <= m_top ? Acceptable : Intermediate;
}

QString WholeNumberValidator::refusal(const QString& label, const QString& text) const
{
    QString copy = text;
    int pos = 0;
    if (validate(copy, pos) == Acceptable)
        return QString();
    if (text.isEmpty())
        return tr("%1 is empty: it takes a whole number from %2 to %3.")
            .arg(label, QString::number(m_bottom), QString::number(m_top));
    // This form of arg() fills all places in one pass, so a "%3" within the user's text is shown
    // as typed.
    return tr("%1 \"%2\" is not taken: it takes a whole number from %3 to %4.")
        .arg(label, text, QString::number(m_bottom), QString::number(m_top));
}
