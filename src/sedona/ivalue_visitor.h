#pragma once

#include <QVariant>

class BoolValue;
class ByteValue;
class ShortValue;
class IntValue;
class LongValue;
class FloatValue;
class DoubleValue;
class BufValue;
class StrValue;

// Double dispatch over the slot value classes: each value calls the overload
// of its own class. The value is never null and is not owned by the visitor.
class IValueVisitor
{
public:
    virtual void visit(StrValue* value, QVariant data) = 0;
    virtual void visit(BufValue* value, QVariant data) = 0;
    virtual void visit(DoubleValue* value, QVariant data) = 0;
    virtual void visit(FloatValue* value, QVariant data) = 0;
    virtual void visit(LongValue* value, QVariant data) = 0;
    virtual void visit(IntValue* value, QVariant data) = 0;
    virtual void visit(ShortValue* value, QVariant data) = 0;
    virtual void visit(ByteValue* value, QVariant data) = 0;
    virtual void visit(BoolValue* value, QVariant data) = 0;

protected:
    ~IValueVisitor() = default;
};
