#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class IValueVisitor;
class Slot;
class BufValue;

// The value of one component slot or action argument, bound to its slot.
// Converts between the SOX wire form, the text form, a QVariant and the text
// shown to the user.
class Value
{
public:
    explicit Value(Slot* slot);
    virtual ~Value();

    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    virtual Value* clone() const = 0;

    bool isBool() const;
    bool isByte() const;
    bool isShort() const;
    bool isInt() const;
    bool isLong() const;
    bool isFloat() const;
    bool isDouble() const;
    bool isBuf() const;
    bool isStr() const;

    virtual void accept(IValueVisitor* visitor, QVariant data) = 0;
    Slot* slot() const { return m_slot; }
    virtual bool isNull() const;
    // An enumerated slot's editor sees the index into the range names when
    // applyOffset is true (the "min" facet is subtracted).
    virtual QVariant toVariant(bool applyOffset = false) const = 0;
    virtual bool setVariant(const QVariant& value, bool applyOffset = false) = 0;
    // Reads the wire form. On failure the payload is left as it was.
    // unchanged (may be null) receives whether the payload stayed the same.
    virtual bool decodeBinary(QDataStream& stream, bool* unchanged = nullptr) = 0;
    virtual bool decodeString(const QString& text) = 0;
    virtual bool encodeBinary(QDataStream& stream) const;
    virtual QString encodeString(int precision = -1) const;
    virtual QString toString(int precision = -1) const;

    // The owning component (weak); null once it is destroyed.
    QObject* component() const { return m_component.data(); }
    void setComponent(QObject* component) { m_component = component; }

    // Whether two slots' values may be linked.
    bool canLink(const Value* other) const;
    static bool canLink(const QString& typeA, const QString& typeB);

    // The zero value of the slot's type, or null; the caller owns it.
    static Value* defaultForType(Slot* slot);
    // The buffer in lower-case hexadecimal without "0x"; empty for null.
    static QString bufToHexString(const BufValue* value);

protected:
    int typeId() const;
    // The "min" facet of an enumerated slot (range and min), else 0.
    QString enumOffsetText(bool applyOffset) const;
    // The name of n in the slot's range; false when it has none.
    bool enumName(qint64 n, QString* name) const;
    // The number of a range name; false when the text names none.
    bool enumNumber(const QString& text, qint64* number) const;

    Slot* m_slot;
    QPointer<QObject> m_component;
};

class BoolValue : public Value
{
public:
    explicit BoolValue(Slot* slot);
    Value* clone() const override;
    void accept(IValueVisitor* visitor, QVariant data) override;
    bool isNull() const override;
    QVariant toVariant(bool applyOffset = false) const override;
    bool setVariant(const QVariant& value, bool applyOffset = false) override;
    bool decodeBinary(QDataStream& stream, bool* unchanged = nullptr) override;
    bool decodeString(const QString& text) override;
    bool encodeBinary(QDataStream& stream) const override;
    QString toString(int precision = -1) const override;

    quint8 value() const { return m_value; }
    void setValue(quint8 value) { m_value = value; }

private:
    quint8 m_value = 0; // 0 false, 1 true, 2 null
};

class ByteValue : public Value
{
public:
    explicit ByteValue(Slot* slot);
    Value* clone() const override;
    void accept(IValueVisitor* visitor, QVariant data) override;
    QVariant toVariant(bool applyOffset = false) const override;
    bool setVariant(const QVariant& value, bool applyOffset = false) override;
    bool decodeBinary(QDataStream& stream, bool* unchanged = nullptr) override;
    bool decodeString(const QString& text) override;
    bool encodeBinary(QDataStream& stream) const override;
    QString toString(int precision = -1) const override;

    quint8 value() const { return m_value; }
    void setValue(quint8 value) { m_value = value; }

private:
    quint8 m_value = 0;
};

class ShortValue : public Value
{
public:
    explicit ShortValue(Slot* slot);
    Value* clone() const override;
    void accept(IValueVisitor* visitor, QVariant data) override;
    QVariant toVariant(bool applyOffset = false) const override;
    bool setVariant(const QVariant& value, bool applyOffset = false) override;
    bool decodeBinary(QDataStream& stream, bool* unchanged = nullptr) override;
    bool decodeString(const QString& text) override;
    bool encodeBinary(QDataStream& stream) const override;
    QString toString(int precision = -1) const override;

    quint16 value() const { return m_value; }
    void setValue(quint16 value) { m_value = value; }

private:
    quint16 m_value = 0;
};

class IntValue : public Value
{
public:
    // The payload shown as "null" (it is no null for isNull).
    static constexpr qint32 NullPattern = static_cast<qint32>(0x8FC00000u);

    explicit IntValue(Slot* slot);
    Value* clone() const override;
    void accept(IValueVisitor* visitor, QVariant data) override;
    QVariant toVariant(bool applyOffset = false) const override;
    bool setVariant(const QVariant& value, bool applyOffset = false) override;
    bool decodeBinary(QDataStream& stream, bool* unchanged = nullptr) override;
    bool decodeString(const QString& text) override;
    bool encodeBinary(QDataStream& stream) const override;
    QString toString(int precision = -1) const override;

    qint32 toInt() const { return m_value; }
    qint32 value() const { return m_value; }
    void setValue(qint32 value) { m_value = value; }

private:
    qint32 m_value = 0;
};

class LongValue : public Value
{
public:
    explicit LongValue(Slot* slot);
    Value* clone() const override;
    void accept(IValueVisitor* visitor, QVariant data) override;
    QVariant toVariant(bool applyOffset = false) const override;
    bool setVariant(const QVariant& value, bool applyOffset = false) override;
    bool decodeBinary(QDataStream& stream, bool* unchanged = nullptr) override;
    bool decodeString(const QString& text) override;
    bool encodeBinary(QDataStream& stream) const override;
    QString toString(int precision = -1) const override;

    qint64 value() const { return m_value; }
    void setValue(qint64 value) { m_value = value; }

private:
    qint64 m_value = 0;
};

class FloatValue : public Value
{
public:
    explicit FloatValue(Slot* slot);
    Value* clone() const override;
    void accept(IValueVisitor* visitor, QVariant data) override;
    bool isNull() const override;
    QVariant toVariant(bool applyOffset = false) const override;
    bool setVariant(const QVariant& value, bool applyOffset = false) override;
    bool decodeBinary(QDataStream& stream, bool* unchanged = nullptr) override;
    bool decodeString(const QString& text) override;
    bool encodeBinary(QDataStream& stream) const override;
    QString toString(int precision = -1) const override;

    // The quiet NaN 7FC00000.
    static float nullValue();

    float value() const { return m_value; }
    void setValue(float value) { m_value = value; }

private:
    float m_value = 0.0f;
};

class DoubleValue : public Value
{
public:
    explicit DoubleValue(Slot* slot);
    Value* clone() const override;
    void accept(IValueVisitor* visitor, QVariant data) override;
    bool isNull() const override;
    QVariant toVariant(bool applyOffset = false) const override;
    bool setVariant(const QVariant& value, bool applyOffset = false) override;
    bool decodeBinary(QDataStream& stream, bool* unchanged = nullptr) override;
    bool decodeString(const QString& text) override;
    bool encodeBinary(QDataStream& stream) const override;
    QString toString(int precision = -1) const override;

    // The quiet NaN 7FF8000000000000.
    static double nullValue();

    double value() const { return m_value; }
    void setValue(double value) { m_value = value; }

private:
    double m_value = 0.0;
};

class BufValue : public Value
{
public:
    explicit BufValue(Slot* slot);
    Value* clone() const override;
    void accept(IValueVisitor* visitor, QVariant data) override;
    QVariant toVariant(bool applyOffset = false) const override;
    bool setVariant(const QVariant& value, bool applyOffset = false) override;
    bool decodeBinary(QDataStream& stream, bool* unchanged = nullptr) override;
    bool decodeString(const QString& text) override;
    // False (nothing written) for more than 65535 bytes, which the 16-bit length cannot carry.
    bool encodeBinary(QDataStream& stream) const override;
    // Base64.
    QString encodeString(int precision = -1) const override;
    QString toString(int precision = -1) const override;

    const QByteArray& value() const { return m_value; }
    void setValue(const QByteArray& value) { m_value = value; }

private:
    QByteArray m_value;
};

class StrValue : public Value
{
public:
    explicit StrValue(Slot* slot);
    Value* clone() const override;
    void accept(IValueVisitor* visitor, QVariant data) override;
    QVariant toVariant(bool applyOffset = false) const override;
    bool setVariant(const QVariant& value, bool applyOffset = false) override;
    bool decodeBinary(QDataStream& stream, bool* unchanged = nullptr) override;
    bool decodeString(const QString& text) override;
    // False (nothing written) when the size field (characters + 1) exceeds 65535.
    bool encodeBinary(QDataStream& stream) const override;
    QString toString(int precision = -1) const override;

    const QString& value() const { return m_value; }
    void setValue(const QString& value) { m_value = value; }

private:
    QString m_value;
};
