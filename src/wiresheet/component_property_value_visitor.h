#pragma once

#include "ivalue_visitor.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>

class AbstractPropertyBrowser;
class IComponent;
class ISedonaData;
class Property;
class QUndoStack;
class Slot;
class Value;
class VariantProperty;
class VariantPropertyManager;

// Builds the property-browser entries of the components selected on a wire
// sheet (one group per component: a name row and one typed entry per
// visible slot), refreshes them from device updates and turns the user's
// edits into undoable writes.
class ComponentPropertyValueVisitor : public QObject, public IValueVisitor
{
    Q_OBJECT

public:
    // The key of a component's name row.
    static constexpr quint64 NameKeyLow = 0xFF00;

    ComponentPropertyValueVisitor(AbstractPropertyBrowser* browser, VariantPropertyManager* manager,
                                  ISedonaData* data, QObject* parent = nullptr);
    ~ComponentPropertyValueVisitor() override;

    Property* createComponentProperties(IComponent* component);
    void removeComponentProperties(quint16 componentId);
    QSet<quint16> componentIds() const;
    void clear();
    void onPropertyDestroyed(Property* property);
    quint64 componentSlotKey(Value* value) const;
    bool isCurrentProperty(Property* property) const;

    void applyValue(Property* property, const QVariant& value, QUndoStack* undoStack);
    bool findComponentSlot(Property* property, IComponent*& component, Slot*& slot) const;

    // The entry registered under a key; null when none.
    Property* propertyForKey(quint64 key) const { return m_keyToProperty.value(key); }
    static quint64 nameKey(quint16 componentId) { return (quint64(componentId) << 32) | NameKeyLow; }

    void visit(StrValue* value, QVariant data) override;
    void visit(BufValue* value, QVariant data) override;
    void visit(DoubleValue* value, QVariant data) override;
    void visit(FloatValue* value, QVariant data) override;
    void visit(LongValue* value, QVariant data) override;
    void visit(IntValue* value, QVariant data) override;
    void visit(ShortValue* value, QVariant data) override;
    void visit(ByteValue* value, QVariant data) override;
    void visit(BoolValue* value, QVariant data) override;

    // The "regExp" pattern of a string slot (the text rule).
    static QString textPattern(const Slot* slot);
    // The "displayFormat" of a slot entry.
    static QString displayFormatOf(const Slot* slot);

public slots:
    void onComponentPropertyUpdated(IComponent* component);
    void onComponentTreeUpdated(IComponent* component);
    void onComponentNameUpdateCancelled(IComponent* component);
    // A write of the slot was sent or answered: its entry shows the value
    // the cache holds, marked while the device has not answered.
    void onWriteWaitChanged(quint16 componentId, quint8 slotId);

private:
    void attach(VariantProperty* entry, quint64 key, const QVariant& data);
    void createNumberProperty(Value* value, int numberType, const QVariant& data, const QString& defaultMin = {},
                              const QString& defaultMax = {});
    void updateNumberProperty(Value* value);
    void createRealProperty(Value* value, int numberType, const QVariant& data);
    void updateRealProperty(Value* value);
    void setReadOnly(VariantProperty* entry, const Slot* slot);
    void setDisplayFormat(VariantProperty* entry, const Slot* slot);
    void updateNameProperty(IComponent* component, bool force);
    // Puts the component's current value of the slot back into the entry.
    void restoreEntry(Property* property, IComponent* component, quint8 slotId);
    VariantProperty* registered(Value* value) const;
    // Marks the entry as waiting for the device's answer, or takes the mark away.
    void markWaiting(VariantProperty* entry, bool waits);
    // Whether the cache holds the device's own value of the slot (read or
    // reported in this session and kept current), not a default or a value
    // of the application file.
    bool isDeviceValue(Value* value) const;
    // Whether a write of the value's slot waits for the device's answer.
    bool isWriteWaiting(Value* value) const;
    // An entry whose value the device has not reported yet shows that it is
    // being read, and no value; the mark goes when it shows a value.
    void markReading(VariantProperty* entry, bool reading);

    QPointer<AbstractPropertyBrowser> m_browser;
    QPointer<VariantPropertyManager> m_manager;
    QPointer<ISedonaData> m_data;
    QHash<quint64, Property*> m_keyToProperty;
    QHash<Property*, quint64> m_propertyToKey;
    // Entries marked as waiting for the device, with the display format and
    // tool tip they had before.
    struct Unmarked
    {
        QVariant format;
        QString toolTip;
    };
    QHash<Property*, Unmarked> m_waiting;
    // Entries that show that their value is being read from the device.
    QSet<Property*> m_reading;
    // The entry whose edit is being sent.
    const Property* m_applying = nullptr;
    bool m_updating = false;
};
