#pragma once

#include <QRegularExpression>
#include <QValidator>
#include <QVariant>

// Checks the text of a number-string entry against its attributes:
// - "numberType": 2 (32-bit integer), 4 (64-bit integer), 130 (16-bit integer,
//   signed or unsigned form: -32768 to 65535), 6 (double), 135 (float), 256
//   (hexadecimal digits of a byte buffer, an even count);
// - "minimum" and "maximum" (numbers or number texts; for a buffer, the most
//   bytes it may hold);
// - "decimals": the most digits after the point of a double or float;
// - "regExp": a pattern (QRegularExpression or its text) the whole text must
//   match as well.
// A double or float entry without "regExp" may also hold the text "null".
// Keystrokes that cannot lead to an acceptable text are refused.
class NumberStringValidator : public QValidator
{
    Q_OBJECT

public:
    explicit NumberStringValidator(QObject* parent = nullptr);

    void setNumberType(int numberType) { m_numberType = numberType; }
    void setMinimum(const QVariant& minimum) { m_minimum = minimum; }
    void setMaximum(const QVariant& maximum) { m_maximum = maximum; }
    void setDecimals(int decimals) { m_decimals = decimals; }
    // Accepts a QRegularExpression or a pattern text; an invalid value clears it.
    void setRegExp(const QVariant& regExp);

    int numberType() const { return m_numberType; }
    bool allowsNull() const;

    State validate(QString& input, int& pos) const override;
    bool isAcceptable(const QString& text) const;
    // What the entry takes, as the end of a sentence: "a whole number from 1
    // to 10", "a number with at most 2 decimals, or null", ...
    QString describe() const;

private:
    State validateNumber(const QString& input) const;
    State validateInteger(const QString& input) const;
    State validateReal(const QString& input) const;
    State validateHex(const QString& input) const;

    int m_numberType = 6;
    QVariant m_minimum;
    QVariant m_maximum;
    int m_decimals = -1;
    QRegularExpression m_regExp;
    bool m_hasRegExp = false;
};
