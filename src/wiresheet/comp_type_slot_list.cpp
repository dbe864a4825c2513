/*
 * Keeps a table of slots per component type and shows one type's slots as a selectable list.
 * loadSlotCache fills the table from the kits and has to run before populateList, which looks a
 * type up in it, applies the name and data type filters and adds the items. currentSlotId then
 * reads the id back from the current item.
 */
#include "comp_type_slot_list.h"

#include "component_type.h"
#include "kit.h"
#include "manifest/slot_manifest.h"
#include "slot.h"
#include "value.h"

CompTypeSlotList::CompTypeSlotList(const QString& slotTypeFilter, QWidget* parent)
    : QListWidget(parent)
    , m_slotTypeFilter(slotTypeFilter)
    , m_icon(QStringLiteral("images/icons/x16/object.png"))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

bool CompTypeSlotList::loadSlotCache(const QList<Kit*>& kits)
{
    for (Kit* kit : kits) {
        if (!kit)
            continue;
        for (ComponentType* type : kit->types()) {
            if (!type)
                continue;
            QList<SlotEntry> entries;
            for (Slot* slot : type->slotTable()) {
                SlotManifest* manifest = slot ? slot->manifest() : nullptr;
                if (!manifest || !manifest->visible() || (manifest->flags() & SlotManifest::action)
                    || manifest->isReadonly())
                    continue;
                entries.append({quint8(slot->id() & 0xFF), slot->name(), slot->dataType()});
            }
            // Types are keyed by qualified name, so a type met again under the same name replaces
            // the earlier list.
            m_cache.insert(type->qualifiedName(), entries);
        }
    }
    return true;
}

void CompTypeSlotList::populateList(const QString& compTypeName)
{
    clear();
    // An unknown type yields an empty list, so nothing is current and currentSlotId returns -1.
    const QList<SlotEntry> entries = m_cache.value(compTypeName);
    for (const SlotEntry& entry : entries) {
        bool shown = true;
        // Every word has to occur in the name, in either case: "set" and "temp" both match
        // "TempSetpoint".
        for (const QString& word : m_nameFilters) {
            if (!entry.name.contains(word, Qt::CaseInsensitive)) {
                shown = false;
                break;
            }
        }
        if (!shown || (!m_slotTypeFilter.isEmpty() && !Value::canLink(m_slotTypeFilter, entry.dataType)))
            continue;
        auto* item = new QListWidgetItem(m_icon, entry.name, this);
        item->setData(32, int(entry.id));
        item->setData(33, entry.dataType);
    }
    if (count() > 0) {
        setCurrentRow(0);
        item(0)->setSelected(true);
    }
}

int CompTypeSlotList::currentSlotId() const
{
    QListWidgetItem* current = currentItem();
    return current ? current->data(32).toInt() : -1;
}
