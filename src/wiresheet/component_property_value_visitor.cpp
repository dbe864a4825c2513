/*
 * Turns a component's values into rows of a property browser, keeps them in step with the device
 * and sends the user's edits on through undo commands. createComponentProperties passes the
 * visible values to the visit overloads, which build a row to fit the type; later updates run
 * through the same overloads with m_updating set and just refresh that row. Rows are found by a
 * key of component id and slot id, in two maps that have to agree. m_updating also makes
 * applyValue ignore changes made here, while m_waiting and m_reading mark rows whose write is
 * unanswered or whose value is not yet reported.
 */
#include "component_property_value_visitor.h"
#include "tree_property_browser.h"

#include "abstract_property_browser.h"
#include "browser_item.h"
#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "manifest/slot_manifest.h"
#include "property.h"
#include "sedona_proxy.h"
#include "settings.h"
#include "slot.h"
#include "undo_commands.h"
#include "value.h"
#include "variant_property_manager.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <QRegularExpression>
#include <QUndoStack>
#include <QWidget>

namespace {
// Digits are needed on both sides of a point: "-3.50" and "7" fit, ".5", "3.", "1e3" and "null" do
// not. createRealProperty therefore sets it just for slots that allow no null.
const char* const RealPattern = "^-?[0-9]+(\\.[0-9]+)?$";

// Every printable ASCII character, blank to tilde, as a bracket class body.
QString printableSet()
{
    // The hyphen comes first so that it is taken literally, and brackets and backslash are
    // escaped. textPattern fills a %1 after this text is in place, so no % in here may be followed
    // by a digit.
    return QStringLiteral("-_a-zA-Z0-9!\"#$%&'()*+,./:;<=>?@\\[\\\\\\]^`{|}~");
}

bool isPrimitiveReadOnly(const Slot* slot)
{
    return slot && slot->manifest() && slot->manifest()->isReadonly();
}

// Sets the flag for a scope and puts back the value found, not false. Guards nest: markReading
// opens one within onComponentPropertyUpdated, and the rest of that update still has to run with
// the flag set.
class UpdatingGuard
{
public:
    explicit UpdatingGuard(bool& flag)
        : m_flag(flag)
        , m_old(flag)
    {
        m_flag = true;
    }
    ~UpdatingGuard() { m_flag = m_old; }

private:
    bool& m_flag;
    bool m_old;
};
} // namespace

ComponentPropertyValueVisitor::ComponentPropertyValueVisitor(AbstractPropertyBrowser* browser,
                                                             VariantPropertyManager* manager, ISedonaData* data,
                                                             QObject* parent)
    : QObject(parent)
    , m_browser(browser)
    , m_manager(manager)
    , m_data(data)
{
    if (auto* proxy = data ? qobject_cast<SedonaProxy*>(data->sedonaProxy()) : nullptr)
        connect(proxy, &SedonaProxy::writeWaitChanged, this, &ComponentPropertyValueVisitor::onWriteWaitChanged);
}

ComponentPropertyValueVisitor::~ComponentPropertyValueVisitor()
{
    LOG_TRACE() << "destructor";
}

// Builds the expression in two steps, the character class first and then the count: min 1 and max
// 8 end in {1,7}, max 8 alone in {0,7}, min 2 alone in {2,} and neither in *.
QString ComponentPropertyValueVisitor::textPattern(const Slot* slot)
{
    QString pattern = QStringLiteral("^[%1 ]").arg(printableSet()) + QStringLiteral("%1$");
    const QString min = slot ? slot->min() : QString();
    const QString max = slot ? slot->max() : QString();
    if (min.isEmpty() && max.isEmpty())
        return pattern.arg(QStringLiteral("*"));
    // The "max" facet counts the terminating NUL of a Sedona string. A
    // missing side of the braces is written out, since an empty lower bound
    // would make the braces literal text.
    QString maxText;
    if (!max.isEmpty()) {
        bool ok = false;
        const int n = max.toInt(&ok);
        maxText = ok ? QString::number(std::max(0, n - 1)) : max;
    }
    const QString minText = min.isEmpty() ? QStringLiteral("0") : min;
    return pattern.arg(QStringLiteral("{%1,%2}").arg(minText, maxText));
}

// Builds the text around a value, with %1 as its place: unit "m", min 0 and max 100 give "%1 m
// [0,100]", and a lone max of 100 gives "[,100]". The range is put together on its own so that the
// value's %1 stays unfilled.
QString ComponentPropertyValueVisitor::displayFormatOf(const Slot* slot)
{
    QString format = QStringLiteral("%1");
    if (!slot)
        return format;
    if (slot->dataType().compare(QLatin1String("sys::Buf"), Qt::CaseInsensitive) == 0)
        format = QStringLiteral("0x%1");
    if (!slot->unit().isEmpty())
        format += QLatin1Char(' ') + slot->unit();
    if (!slot->min().isEmpty() || !slot->max().isEmpty())
        format += QStringLiteral(" [%1]").arg(slot->min() + QLatin1Char(',') + slot->max());
    return format;
}

void ComponentPropertyValueVisitor::setReadOnly(VariantProperty* entry, const Slot* slot)
{
    if (isPrimitiveReadOnly(slot))
        entry->setAttribute(QStringLiteral("readOnly"), true);
}

void ComponentPropertyValueVisitor::setDisplayFormat(VariantProperty* entry, const Slot* slot)
{
    entry->setAttribute(QStringLiteral("displayFormat"), displayFormatOf(slot));
    const QString desc = slot && slot->manifest() ? slot->manifest()->desc() : QString();
    if (!desc.isEmpty())
        entry->setToolTip(desc);
}

// m_updating has to be off here: with it on, the visits would look for existing rows and create
// none. The group is returned without being added to the browser, and the result is null without a
// component or manager.
Property* ComponentPropertyValueVisitor::createComponentProperties(IComponent* component)
{
    if (!component || !m_manager)
        return nullptr;
    Property* group = m_manager->addProperty(VariantPropertyManager::groupTypeId(), component->typeAndName());
    if (m_data) {
        VariantProperty* nameRow = m_manager->addProperty(QMetaType::QString, tr("Name"));
        // The device's own longest name.
        const int longest = std::max(m_data->maxCompNameLen(), 1);
        // One letter plus longest - 1 more characters: a limit of 7 gives {0,6}. The max above
        // keeps the count from going below 0.
        nameRow->setAttribute(QStringLiteral("regExp"),
                              QRegularExpression(QStringLiteral("^[a-zA-Z][a-zA-Z0-9_]{0,%1}$").arg(longest - 1)));
        // A name the device cannot take is refused as typed, with this rule.
        nameRow->setAttribute(QStringLiteral("rule"),
                              tr("a component name starts with a letter, holds only letters, digits and _ "
                                 "and has at most %1 characters on this device")
                                  .arg(longest));
        nameRow->setValue(component->name());
        group->addSubProperty(nameRow);
        // The name row has no slot, so it is entered under nameKey, which applyValue tells apart
        // by its low 16 bits.
        m_keyToProperty[nameKey(component->id())] = nameRow;
    }
    const QList<Value*> values = component->values();
    for (Value* value : values) {
        if (!value || !value->slot() || !value->slot()->manifest() || !value->slot()->manifest()->visible())
            continue;
        // accept leads to the visit overload for the value's type, and the group travels along as
        // an untyped pointer for attach.
        value->accept(this, QVariant::fromValue<void*>(group));
    }
    // The reverse map is filled after the rows have their values. applyValue ignores rows missing
    // from it, so setting the first values writes nothing back.
    for (auto it = m_keyToProperty.constBegin(); it != m_keyToProperty.constEnd(); ++it)
        m_propertyToKey[it.value()] = it.key();
    // Values sent before the panel showed the component and not answered
    // yet are marked as such; values the device has not reported yet are
    // being read.
    for (Value* value : values) {
        // Marking needs this second pass because markReading empties the row, which a visit would
        // fill again.
        VariantProperty* entry = value && value->slot() ? registered(value) : nullptr;
        if (!entry)
            continue;
        if (isWriteWaiting(value))
            markWaiting(entry, true);
        else if (!isDeviceValue(value))
            markReading(entry, true);
    }
    return group;
}

void ComponentPropertyValueVisitor::attach(VariantProperty* entry, quint64 key, const QVariant& data)
{
    // The pointer is cast back unchecked, so data has to hold the Property* that
    // createComponentProperties stored. A row that finds no group is not entered in the map.
    auto* group = static_cast<Property*>(data.value<void*>());
    if (!group) {
        LOG_ERROR() << "parent property is NULL";
        return;
    }
    group->addSubProperty(entry);
    m_keyToProperty[key] = entry;
}

// Null for a value that has no row, such as one of an invisible slot; the update paths rely on
// that to pass it over.
VariantProperty* ComponentPropertyValueVisitor::registered(Value* value) const
{
    Property* p = m_keyToProperty.value(componentSlotKey(value));
    return p && m_manager ? m_manager->variantProperty(p) : nullptr;
}

void ComponentPropertyValueVisitor::removeComponentProperties(quint16 componentId)
{
    // Collected first, since onPropertyDestroyed erases from the map this loop walks through.
    QSet<Property*> entries;
    for (auto it = m_keyToProperty.constBegin(); it != m_keyToProperty.constEnd(); ++it) {
        if (quint16((it.key() >> 32) & 0xFFFF) == componentId)
            entries.insert(it.value());
    }
    if (m_browser) {
        const QList<Property*> tops = m_browser->properties();
        for (Property* top : tops) {
            const QList<Property*> subs = top->subProperties();
            bool all = true;
            for (Property* sub : subs)
                all = all && entries.contains(sub);
            if (all) {
                m_browser->removeProperty(top);
                delete top;
            }
        }
    }
    for (Property* p : std::as_const(entries)) {
        // The maps forget the row before it is deleted, so none of them is left with a pointer to
        // freed memory.
        onPropertyDestroyed(p);
        delete p;
    }
}

QSet<quint16> ComponentPropertyValueVisitor::componentIds() const
{
    QSet<quint16> ids;
    for (auto it = m_keyToProperty.constBegin(); it != m_keyToProperty.constEnd(); ++it)
        ids.insert(quint16((it.key() >> 32) & 0xFFFF));
    return ids;
}

// Forgets the rows without deleting them: the properties themselves live on, and updates and edits
// no longer find them.
void ComponentPropertyValueVisitor::clear()
{
    m_keyToProperty.clear();
    m_propertyToKey.clear();
    m_waiting.clear();
    m_reading.clear();
}

// The map by key cannot be looked up by row, so it is walked to the end; erase returns the next
// position, which keeps the loop valid. A second call for the same row finds nothing and changes
// nothing.
void ComponentPropertyValueVisitor::onPropertyDestroyed(Property* property)
{
    m_propertyToKey.remove(property);
    m_waiting.remove(property);
    m_reading.remove(property);
    for (auto it = m_keyToProperty.begin(); it != m_keyToProperty.end();) {
        if (it.value() == property)
            it = m_keyToProperty.erase(it);
        else
            ++it;
    }
}

// The component id stands from bit 32 upwards and the slot id in the low byte: component 5 and
// slot 3 give 21474836483. onWriteWaitChanged builds the same key by hand, and
// removeComponentProperties, componentIds, applyValue and findComponentSlot take it apart, so the
// layout has to change in all of them together.
quint64 ComponentPropertyValueVisitor::componentSlotKey(Value* value) const
{
    if (!value) {
        LOG_ERROR() << "invalid value object";
        return 0;
    }
    auto* component = qobject_cast<IComponent*>(value->component());
    if (!component || !value->slot()) {
        LOG_ERROR() << "missing component or slot in value: " << value->toString();
        return 0;
    }
    return (quint64(component->id()) << 32) + quint64(value->slot()->id() & 0xFF);
}

// True also tells the caller that browser and current item exist, which is why isEditing is called
// on them without another check.
bool ComponentPropertyValueVisitor::isCurrentProperty(Property* property) const
{
    if (!m_browser)
        return false;
    BrowserItem* item = m_browser->currentItem();
    return item && item->property() == property;
}

// ---------------------------------------------------------------------------
// Entries

void ComponentPropertyValueVisitor::createNumberProperty(Value* value, int numberType, const QVariant& data,
                                                         const QString& defaultMin, const QString& defaultMax)
{
    const Slot* slot = value->slot();
    SlotManifest* manifest = slot->manifest();
    const quint64 key = componentSlotKey(value);
    VariantProperty* entry = nullptr;
    // A slot with a range becomes a list to choose from, or plain text when read-only; other slots
    // get a number typed as text, with limits, unit and default. updateNumberProperty has to make
    // the same distinction, as the read-only text takes a string where the list takes the value.
    if (manifest->hasRange() && !manifest->isReadonly()) {
        entry = m_manager->addProperty(VariantPropertyManager::enumTypeId(), slot->name());
        entry->setAttribute(QStringLiteral("enumNames"), manifest->range());
        entry->setValue(value->toVariant(true));
    } else if (manifest->hasRange()) {
        entry = m_manager->addProperty(QMetaType::QString, slot->name());
        entry->setAttribute(QStringLiteral("readOnly"), true);
        entry->setValue(value->toString());
    } else {
        entry = m_manager->addProperty(VariantPropertyManager::numberStringTypeId(), slot->name());
        // Byte and short slots are unsigned on the device: their entries are
        // kept within that range unless the facets narrow it.
        if (manifest->facet(QStringLiteral("min")))
            entry->setAttribute(QStringLiteral("minimum"), slot->min());
        else if (!defaultMin.isEmpty())
            entry->setAttribute(QStringLiteral("minimum"), defaultMin);
        // A facet replaces the built-in limit: a byte slot with a max of 100 gets 100, one without
        // gets 255.
        if (manifest->facet(QStringLiteral("max")))
            entry->setAttribute(QStringLiteral("maximum"), slot->max());
        else if (!defaultMax.isEmpty())
            entry->setAttribute(QStringLiteral("maximum"), defaultMax);
        entry->setAttribute(QStringLiteral("numberType"), numberType);
        setReadOnly(entry, slot);
        setDisplayFormat(entry, slot);
        const QString defaultText = manifest->attribute(QStringLiteral("default"));
        if (!defaultText.isNull())
            entry->setAttribute(QStringLiteral("defaultVal"), defaultText);
        // The row holds the hex text alone; the 0x in front of it comes from the display format.
        if (value->isBuf())
            entry->setValue(Value::bufToHexString(static_cast<BufValue*>(value)));
        else
            entry->setValue(value->toVariant(true));
    }
    attach(entry, key, data);
}

void ComponentPropertyValueVisitor::updateNumberProperty(Value* value)
{
    VariantProperty* entry = registered(value);
    if (!entry)
        return;
    SlotManifest* manifest = value->slot()->manifest();
    if (manifest->hasRange() && manifest->isReadonly())
        entry->setValue(value->toString());
    else if (value->isBuf())
        entry->setValue(Value::bufToHexString(static_cast<BufValue*>(value)));
    else
        entry->setValue(value->toVariant(true));
}

void ComponentPropertyValueVisitor::createRealProperty(Value* value, int numberType, const QVariant& data)
{
    const Slot* slot = value->slot();
    SlotManifest* manifest = slot->manifest();
    const quint64 key = componentSlotKey(value);
    VariantProperty* entry = m_manager->addProperty(VariantPropertyManager::numberStringTypeId(), slot->name());
    entry->setAttribute(QStringLiteral("numberType"), numberType);
    entry->setAttribute(QStringLiteral("decimals"), maxNumOfDecimal(slot->precision()));
    if (!manifest->isAllowNull())
        entry->setAttribute(QStringLiteral("regExp"), QRegularExpression(QLatin1String(RealPattern)));
    if (manifest->facet(QStringLiteral("min")))
        entry->setAttribute(QStringLiteral("minimum"), slot->min());
    if (manifest->facet(QStringLiteral("max")))
        entry->setAttribute(QStringLiteral("maximum"), slot->max());
    setReadOnly(entry, slot);
    setDisplayFormat(entry, slot);
    entry->setValue(value->toString(-1));
    attach(entry, key, data);
}

void ComponentPropertyValueVisitor::updateRealProperty(Value* value)
{
    VariantProperty* entry = registered(value);
    if (!entry)
        return;
    bool ok = false;
    // Formatted with the number of decimals that createRealProperty set: with two, 7 becomes
    // "7.00".
    const double x = value->toVariant().toDouble(&ok);
    // Null is NaN, which converts without complaint: it keeps its own text.
    if (ok && !std::isnan(x))
        entry->setValue(QString::number(x, 'f', maxNumOfDecimal(value->slot()->precision())));
    else
        entry->setValue(value->toString(-1));
}

void ComponentPropertyValueVisitor::visit(StrValue* value, QVariant data)
{
    if (m_updating) {
        VariantProperty* entry = registered(value);
        if (!entry)
            return;
        QString text = value->value();
        // Single-line read-only text has its white space folded, so a line break in it turns into
        // one blank; a multi-line row keeps its breaks. Creation below does the same.
        if (entry->propertyType() != VariantPropertyManager::labelInfoTypeId()
            && entry->attributeValue(QStringLiteral("readOnly")).toBool())
            text = text.simplified();
        entry->setValue(text);
        return;
    }
    const Slot* slot = value->slot();
    SlotManifest* manifest = slot->manifest();
    const quint64 key = componentSlotKey(value);
    const bool multiLine = manifest->isMultiLine();
    VariantProperty* entry = m_manager->addProperty(
        multiLine ? VariantPropertyManager::labelInfoTypeId() : int(QMetaType::QString), slot->name());
    entry->setAttribute(QStringLiteral("regExp"), QRegularExpression(textPattern(slot)));
    // A refused text is told in the slot's own terms: its length (the "max"
    // facet counts the ending 0 of a Sedona string), else its characters.
    bool hasMax = false;
    const int max = slot->max().toInt(&hasMax);
    if (hasMax)
        entry->setAttribute(QStringLiteral("maxLength"), std::max(0, max - 1));
    // toInt gives 0 for an empty or unreadable min, and the least length is then left out of the
    // rule.
    entry->setAttribute(QStringLiteral("rule"),
                        tr("%1 takes only letters, digits, blanks and the punctuation marks of ASCII").arg(slot->name())
                            + (slot->min().toInt() > 0 ? tr(", at least %1 of them").arg(slot->min()) : QString()));
    if (manifest->isPassword())
        entry->setAttribute(QStringLiteral("echoMode"), 2);
    setReadOnly(entry, slot);
    QString text = value->value();
    if (!multiLine && entry->attributeValue(QStringLiteral("readOnly")).toBool())
        text = text.simplified();
    entry->setValue(text);
    attach(entry, key, data);
}

// The number overloads follow one scheme: m_updating picks between refreshing the registered row,
// where data goes unused, and creating one, where data names the group.
void ComponentPropertyValueVisitor::visit(BufValue* value, QVariant data)
{
    if (m_updating)
        updateNumberProperty(value);
    else
        createNumberProperty(value, VariantPropertyManager::HexBufferNumber, data);
}

void ComponentPropertyValueVisitor::visit(DoubleValue* value, QVariant data)
{
    if (m_updating)
        updateRealProperty(value);
    else
        createRealProperty(value, VariantPropertyManager::DoubleNumber, data);
}

void ComponentPropertyValueVisitor::visit(FloatValue* value, QVariant data)
{
    if (m_updating)
        updateRealProperty(value);
    else
        createRealProperty(value, VariantPropertyManager::FloatNumber, data);
}

void ComponentPropertyValueVisitor::visit(LongValue* value, QVariant data)
{
    if (m_updating)
        updateNumberProperty(value);
    else
        createNumberProperty(value, VariantPropertyManager::LongLongNumber, data);
}

void ComponentPropertyValueVisitor::visit(IntValue* value, QVariant data)
{
    if (m_updating)
        updateNumberProperty(value);
    else
        createNumberProperty(value, VariantPropertyManager::IntNumber, data);
}

// applyValue checks 0 to 65535 again before a write, so its test and these limits have to change
// together.
void ComponentPropertyValueVisitor::visit(ShortValue* value, QVariant data)
{
    if (m_updating)
        updateNumberProperty(value);
    else
        createNumberProperty(value, VariantPropertyManager::ShortNumber, data, QStringLiteral("0"),
                             QStringLiteral("65535"));
}

// A byte uses the number type of a short, so the limit of 255 is what keeps the row within a byte.
void ComponentPropertyValueVisitor::visit(ByteValue* value, QVariant data)
{
    if (m_updating)
        updateNumberProperty(value);
    else
        createNumberProperty(value, VariantPropertyManager::ShortNumber, data, QStringLiteral("0"),
                             QStringLiteral("255"));
}

void ComponentPropertyValueVisitor::visit(BoolValue* value, QVariant data)
{
    const Slot* slot = value->slot();
    SlotManifest* manifest = slot->manifest();
    const bool readOnly = manifest->isReadonly();
    if (m_updating) {
        if (VariantProperty* entry = registered(value))
            entry->setValue(readOnly ? QVariant(value->toString()) : value->toVariant());
        return;
    }
    const quint64 key = componentSlotKey(value);
    VariantProperty* entry = nullptr;
    if (readOnly) {
        entry = m_manager->addProperty(QMetaType::QString, slot->name());
        entry->setAttribute(QStringLiteral("readOnly"), true);
        entry->setValue(value->toString());
    } else {
        entry = m_manager->addProperty(VariantPropertyManager::enumTypeId(), slot->name());
        // The place in the list is the row's value: false is 0, true is 1 and null, added for
        // slots that allow it, is 2. The order therefore has to stay.
        QStringList names{manifest->falseText(), manifest->trueText()};
        if (manifest->isAllowNull())
            names << manifest->nullText();
        entry->setAttribute(QStringLiteral("enumNames"), names);
        entry->setValue(value->toVariant());
    }
    attach(entry, key, data);
}

// ---------------------------------------------------------------------------
// Device updates

void ComponentPropertyValueVisitor::onComponentPropertyUpdated(IComponent* component)
{
    if (!component)
        return;
    // While the guard lives the visits refresh instead of creating, and applyValue takes none of
    // the changes for an edit.
    UpdatingGuard guard(m_updating);
    // Only a row whose editor is open keeps what the user is typing; every
    // other row, the current one too, shows what the device holds.
    Property* editing = nullptr;
    if (m_browser && m_browser->currentItem() && m_browser->isEditing(m_browser->currentItem()))
        editing = m_browser->currentItem()->property();
    const QList<Value*> values = component->values();
    for (Value* value : values) {
        if (!value || !value->slot())
            continue;
        if (editing && m_keyToProperty.value(componentSlotKey(value)) == editing)
            continue;
        // A value the device has not reported (the application file's, a
        // default) is not shown; the entry goes on showing that it is read.
        VariantProperty* entry = registered(value);
        // A value with an unanswered write is let through even when the device has reported
        // nothing, so the row shows what was sent.
        if (entry && !isDeviceValue(value) && !isWriteWaiting(value)) {
            markReading(entry, true);
            continue;
        }
        if (entry)
            markReading(entry, false);
        // No group is passed since nothing is created; a slot without a row is passed over by its
        // visit.
        value->accept(this, QVariant());
    }
    // An application is named by its appName: its name row and header
    // follow it.
    if (component->isApp())
        updateNameProperty(component, false);
}

// Force overwrites what is being typed, as a cancelled rename needs; otherwise an open editor
// keeps its text, while the group header is renamed all the same. The callers hold an
// UpdatingGuard, without which applyValue could take the new name for an edit.
void ComponentPropertyValueVisitor::updateNameProperty(IComponent* component, bool force)
{
    if (!component)
        return;
    Property* row = m_keyToProperty.value(nameKey(component->id()));
    VariantProperty* entry = row && m_manager ? m_manager->variantProperty(row) : nullptr;
    if (!entry)
        return;
    // The group's header names the component too.
    for (Property* group : row->parentProperties()) {
        if (group->propertyName() != component->typeAndName())
            group->setPropertyName(component->typeAndName());
    }
    const bool editing = isCurrentProperty(entry) && m_browser->isEditing(m_browser->currentItem());
    if ((force || !editing) && entry->value().toString() != component->name())
        entry->setValue(component->name());
}

void ComponentPropertyValueVisitor::onComponentTreeUpdated(IComponent* component)
{
    UpdatingGuard guard(m_updating);
    updateNameProperty(component, false);
}

void ComponentPropertyValueVisitor::onComponentNameUpdateCancelled(IComponent* component)
{
    UpdatingGuard guard(m_updating);
    updateNameProperty(component, true);
}

void ComponentPropertyValueVisitor::onWriteWaitChanged(quint16 componentId, quint8 slotId)
{
    Property* property = m_keyToProperty.value((quint64(componentId) << 32) + slotId);
    VariantProperty* entry = property && m_manager ? m_manager->variantProperty(property) : nullptr;
    IComponent* component = m_data ? m_data->component(componentId) : nullptr;
    auto* proxy = m_data ? qobject_cast<SedonaProxy*>(m_data->sedonaProxy()) : nullptr;
    if (!entry || !component || !proxy)
        return;
    // Asks the proxy for the present state, as the signal comes both when a write is sent and when
    // it is answered.
    markWaiting(entry, proxy->isWriteUnanswered(componentId, slotId));
    // The value the cache holds, as the wire sheet shows it (a row being
    // edited keeps what the user types, one being applied what the user
    // confirmed).
    if (property != m_applying && !(isCurrentProperty(property) && m_browser->isEditing(m_browser->currentItem())))
        restoreEntry(property, component, slotId);
}

// Saves format and tool tip at the first mark and puts them back at the end: "%1 m" becomes "%1 m
// (waiting for the device)" meanwhile. A repeated call with the same state does nothing, else the
// marked format would be saved as the original. A row with no format yet starts from "%1".
void ComponentPropertyValueVisitor::markWaiting(VariantProperty* entry, bool waits)
{
    Property* property = entry;
    const QString format = QStringLiteral("displayFormat");
    if (waits && !m_waiting.contains(property)) {
        const QVariant before = entry->attributeValue(format);
        m_waiting.insert(property, {before, entry->toolTip()});
        const QString shown = before.toString().contains(QLatin1String("%1")) ? before.toString() : QStringLiteral("%1");
        entry->setAttribute(format, shown + tr(" (waiting for the device)"));
        entry->setToolTip(tr("Sent to the device, which has not answered yet."));
    } else if (!waits && m_waiting.contains(property)) {
        const Unmarked before = m_waiting.take(property);
        entry->setAttribute(format, before.format);
        entry->setToolTip(before.toolTip);
    }
}

bool ComponentPropertyValueVisitor::isDeviceValue(Value* value) const
{
    auto* component = value ? qobject_cast<IComponent*>(value->component()) : nullptr;
    const Slot* slot = value ? value->slot() : nullptr;
    // Config and runtime slots are reported separately, so a value is judged by the group its own
    // slot belongs to.
    return component && slot && component->hasDeviceData(slot->isConfig() ? Config : Runtime);
}

bool ComponentPropertyValueVisitor::isWriteWaiting(Value* value) const
{
    auto* component = value ? qobject_cast<IComponent*>(value->component()) : nullptr;
    auto* proxy = m_data ? qobject_cast<SedonaProxy*>(m_data->sedonaProxy()) : nullptr;
    return component && value->slot() && proxy
        && proxy->isWriteUnanswered(component->id(), quint8(value->slot()->id()));
}

// A call that changes nothing returns early, so a row is emptied once when reading begins. Ending
// the state leaves the row empty: the caller has to set the value next, as
// onComponentPropertyUpdated and restoreEntry do.
void ComponentPropertyValueVisitor::markReading(VariantProperty* entry, bool reading)
{
    Property* property = entry;
    if (reading == m_reading.contains(property))
        return;
    const QString placeHolder = QStringLiteral("placeHolder");
    if (!reading) {
        m_reading.remove(property);
        entry->setAttribute(placeHolder, QVariant());
        return;
    }
    m_reading.insert(property);
    entry->setAttribute(placeHolder, tr("reading from the device ..."));
    // No value meanwhile: a choice shows none, a text or number is empty.
    UpdatingGuard guard(m_updating);
    if (entry->propertyType() == VariantPropertyManager::enumTypeId())
        entry->setValue(-1);
    else
        entry->setValue(QString());
}

// ---------------------------------------------------------------------------
// Edits

void ComponentPropertyValueVisitor::restoreEntry(Property* property, IComponent* component, quint8 slotId)
{
    VariantProperty* entry = m_manager ? m_manager->variantProperty(property) : nullptr;
    Value* value = component ? component->value(slotId) : nullptr;
    if (!entry || !value)
        return;
    if (!isDeviceValue(value) && !isWriteWaiting(value)) {
        markReading(entry, true);
        return;
    }
    markReading(entry, false);
    // accept depends on the flag: without it the visit would create a second row, and applyValue
    // could take the restored value for an edit.
    UpdatingGuard guard(m_updating);
    if (value->isFloat() || value->isDouble())
        entry->setValue(value->toString(-1));
    else
        value->accept(this, QVariant());
}

// Goes from checks to the write: the row must be known and current, the name row takes its own
// way, then the value is tested against the slot's type and handed on as an undo command. A
// refused number puts the row back to the stored value and leaves the undo stack alone.
void ComponentPropertyValueVisitor::applyValue(Property* property, const QVariant& value, QUndoStack* undoStack)
{
    // Values the visitor sets itself (refreshes, restores) are never written back.
    if (m_updating)
        return;
    VariantProperty* entry = m_manager ? m_manager->variantProperty(property) : nullptr;
    if (!entry || !m_propertyToKey.contains(property))
        return;
    if (!isCurrentProperty(property))
        return;
    if (!m_data || !undoStack)
        return;
    const quint64 key = m_propertyToKey.value(property);
    const quint16 componentId = quint16((key >> 32) & 0xFFFF);
    IComponent* component = m_data->component(componentId);
    if (!component)
        return;

    // Handled before a slot id is taken from the key, since the name row belongs to no slot.
    if ((key & 0xFFFF) == NameKeyLow) {
        const QString newName = value.toString();
        if (component->checkName(newName)) {
            // QUndoStack runs a command as it is pushed, so the rename starts here and not later.
            undoStack->push(new EditNamePropertyCommand(componentId, 0, value, m_data));
        } else if (auto* browser = qobject_cast<TreePropertyBrowser*>(m_browser.data())) {
            // The entry shows the old name again; the refusal says why.
            IComponent* parent = component->parentComponent();
            browser->showRefusal(property, tr("%1 \"%2\" is not taken: %3 has another component of that name.")
                                               .arg(entry->propertyName(), newName,
                                                    parent ? parent->relativePath() : QString()));
        }
        return;
    }

    const quint8 slotId = quint8(key & 0xFF);
    Value* current = component->value(slotId);
    QVariant toWrite = value;
    // The row shows 0x through its format only, so typed digits 1F are written as 0x1F.
    if (current && current->isBuf() && value.typeId() == QMetaType::QString)
        toWrite = QStringLiteral("0x%1").arg(value.toString());

    if (current && (current->isFloat() || current->isDouble())) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // "12.5" and "null" pass, "abc" and "Null" do not. Blanks around the text are dropped for
        // the test alone; the value is written as typed.
        text.toDouble(&ok);
        if (!ok && text != QLatin1String("null")) {
            LOG_WARN() << "refused value that is not a number: " << text;
            restoreEntry(property, component, slotId);
            return;
        }
    }
    // A list row holds the place of a choice and not a typed number, so it is left out. For a byte
    // 255 passes and 256 is refused; the 64 bit conversion lets 70000 be read and turned down
    // instead of wrapping.
    if (current && (current->isByte() || current->isShort()) && entry->propertyType() != VariantPropertyManager::enumTypeId()) {
        bool ok = false;
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        const qlonglong top = current->isByte() ? 255 : 65535;
        if (!ok || n < 0 || n > top) {
            LOG_WARN() << "refused value out of range: " << value.toString();
            restoreEntry(property, component, slotId);
            return;
        }
    }
    // The row keeps the text the user confirmed while it is sent.
    const Property* before = std::exchange(m_applying, property);
    // onWriteWaitChanged may come while the edit is pushed; it still marks the row, but leaves the
    // value of the m_applying row alone.
    pushEdit(undoStack, new EditPropertyCommand(componentId, slotId, toWrite, m_data));
    // Put back to the former row and not to null, so that a nested call leaves the outer one's row
    // protected.
    m_applying = before;
    // Sent and waiting: shown as the sheet shows it ("7.00", not the "7"
    // typed), as it is once the device answers.
    if (m_waiting.contains(property))
        restoreEntry(property, component, slotId);
}

// True means that the component was found; slot is then whatever the component gave for the id and
// is not checked here. On false both are null.
bool ComponentPropertyValueVisitor::findComponentSlot(Property* property, IComponent*& component, Slot*& slot) const
{
    component = nullptr;
    slot = nullptr;
    if (!property || !m_manager || !m_manager->variantProperty(property))
        return false;
    const quint64 key = m_propertyToKey.value(property, 0);
    if (!m_data)
        return false;
    component = m_data->component(quint16((key >> 32) & 0xFFFF));
    if (!component)
        return false;
    slot = component->slot(quint8(key & 0xFF));
    return true;
}
