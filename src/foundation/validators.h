#pragma once

#include <QValidator>

// Real numbers within a range with at most `decimals` decimals, or the text
// "null" (a float or double slot's no-value). No exponent, plus sign or blank.
class DoubleValidator : public QValidator
{
    Q_OBJECT
public:
    explicit DoubleValidator(int flag = 1, QObject* parent = nullptr);
    void setRange(double bottom, double top, int decimals);
    State validate(QString& input, int& pos) const override;

    double bottom() const { return m_bottom; }
    double top() const { return m_top; }
    int decimals() const { return m_decimals; }

private:
    double m_bottom = 0;
    double m_top = 0;
    int m_decimals = 2;
    int m_flag;
};

// 64-bit integers within a range. The text "null" (an int slot's no-value)
// is taken only for 32-bit integers (is32Bit): byte, short and long slots
// have no no-value.
class LongValidator : public QValidator
{
    Q_OBJECT
public:
    explicit LongValidator(int is32Bit = 0, QObject* parent = nullptr);
    void setRange(qint64 bottom, qint64 top);
    State validate(QString& input, int& pos) const override;

    qint64 bottom() const { return m_bottom; }
    qint64 top() const { return m_top; }
    bool acceptsNull() const { return m_flag != 0; }

private:
    qint64 m_bottom = 0;
    qint64 m_top = 0;
    int m_flag;
};

// Whole numbers from bottom to top, taken as typed: no keystroke is refused.
// A text that is not such a number stays in its field (Intermediate), and
// refusal() says in one sentence why it is not taken, naming the range.
class WholeNumberValidator : public QValidator
{
    Q_OBJECT
public:
    WholeNumberValidator(qint64 bottom, qint64 top, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
    // Why `text` of the field `label` is not taken; empty when it is.
    QString refusal(const QString& label, const QString& text) const;

    qint64 bottom() const { return m_bottom; }
    qint64 top() const { return m_top; }

private:
    qint64 m_bottom;
    qint64 m_top;
};
