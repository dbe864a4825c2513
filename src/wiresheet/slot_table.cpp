/*
 * Lists the slots of one component and enables only the rows that may be chosen. populateTable
 * builds the rows from a tree index and stores the component id under Qt::UserRole and the slot id
 * under role 33. Other methods look the objects up again by these ids, so a row holds no pointer
 * that could dangle. updateSlotsState then sets the enabled flag of each row from the filter rules
 * and, in a destination table, from the current row of the linked source table. The mode setters
 * only store a flag, which takes effect when the table is next filled or updated.
 */
#include "slot_table.h"

#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit.h"
#include "manifest/slot_manifest.h"
#include "slot.h"
#include "value.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QRegularExpression>

SlotTable::SlotTable(QObject* sedonaData, QAbstractItemModel* treeModel, QWidget* parent)
    : QListWidget(parent)
    , m_sedonaData(sedonaData)
    , m_treeModel(treeModel)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

ISedonaData* SlotTable::data() const
{
    // The guarded pointer turns null when the data object is deleted, and the cast passes that
    // null on, so callers test the result.
    return qobject_cast<ISedonaData*>(m_sedonaData.data());
}

void SlotTable::setFilterRules(const QMap<QString, QString>& rules)
{
    m_filterRules = rules;
    updateSlotsState();
}

void SlotTable::setLinkSource(SlotTable* source)
{
    m_linkSource = source;
    // The unique connection keeps a second call with the same source from running the update twice
    // for each row change.
    if (source)
        connect(source, &QListWidget::currentRowChanged, this, &SlotTable::updateSlotsState, Qt::UniqueConnection);
}

void SlotTable::populateTable(QModelIndex index, bool keepSelection)
{
    // Read before clear(), which drops the current row. It is a row number and not a slot, so it
    // finds the same slot again only if the same rows come back.
    const int remembered = keepSelection ? currentRow() : -1;
    clear();
    ISedonaData* d = data();
    // Leaving here, or for an unknown component, keeps the table empty and emits no
    // slotsPopulated.
    if (!d || !m_treeModel || !index.isValid())
        return;
    IComponent* component = d->component(quint16(m_treeModel->data(index, 33).toUInt()));
    if (!component)
        return;
    // A destination table needs the links to tell which slots are taken. The signal is connected
    // before the request so that a quick answer is not missed; the rows are filled without waiting
    // and their states are worked out again on arrival.
    if (!m_sourceMode && !component->isDataLoaded(Links)) {
        connect(component, &IComponent::componentLinksLoaded, this, &SlotTable::updateSlotsState, Qt::UniqueConnection);
        component->loadData(Links, 'l');
    }
    const QIcon action(QStringLiteral("images/icons/x16/action.png"));
    const QIcon property(QStringLiteral("images/icons/x16/object.png"));
    for (Slot* s : component->getSlots()) {
        if (!s || (s->manifest() && !s->manifest()->visible()) || s->name() == QLatin1String("meta"))
            continue;
        if (!m_showAction && s->isAction())
            continue;
        // m_actionOnly counts only while actions are shown; with m_showAction off, the table lists
        // the other slots whatever it says.
        if (m_showAction && m_actionOnly && !s->isAction())
            continue;
        auto* item = new QListWidgetItem(s->isAction() ? action : property, s->name(), this);
        item->setData(Qt::UserRole, int(component->id()));
        // Kept to one byte because the id is cast to quint8 wherever it is read back.
        item->setData(33, s->id() & 0xFF);
    }
    updateSlotsState();
    if (keepSelection && remembered >= 0)
        setCurrentRow(remembered);
    emit slotsPopulated(this);
}

bool SlotTable::passesRules(IComponent* component, Slot* slot) const
{
    // A missing component or slot passes here; updateSlotsState refuses it itself for a
    // destination table.
    if (m_filterRules.isEmpty() || !component || !slot)
        return true;
    bool regex = true;
    auto matches = [&regex](const QString& pattern, const QString& text, bool forceRegex) {
        const QString expr = (regex || forceRegex) ? pattern : QRegularExpression::wildcardToRegularExpression(pattern);
        // A pattern must fit the whole text. The wildcard "in*" takes "in2", while the same text
        // as a regular expression takes "in" and "inn" but not "in2". An invalid pattern counts as
        // a match, so it disables nothing.
        const QRegularExpression re(QRegularExpression::anchoredPattern(expr));
        if (!re.isValid())
            return true;
        return re.match(text).hasMatch();
    };
    // QMap keeps the keys in ascending order: component, dataType, kit, patternSyntax, readonly, slot.
    for (auto it = m_filterRules.constBegin(); it != m_filterRules.constEnd(); ++it) {
        const QString& key = it.key();
        const QString& value = it.value();
        if (value.isEmpty())
            continue;
        if (key == QLatin1String("component")) {
            ComponentType* type = component->componentType();
            if (!matches(value, type ? type->name() : QString(), true))
                return false;
        } else if (key == QLatin1String("dataType")) {
            // A comma-separated list compared exactly, so a blank after a comma becomes part of
            // the name.
            if (!value.split(QLatin1Char(',')).contains(slot->dataType()))
                return false;
        } else if (key == QLatin1String("kit")) {
            Kit* kit = component->kit();
            if (!matches(value, kit ? kit->name() : QString(), true))
                return false;
        } else if (key == QLatin1String("patternSyntax")) {
            // Met before the slot key because of the key order, so it governs that pattern. With
            // this key absent or empty the slot pattern is a regular expression; the component and
            // kit patterns are one in any case.
            regex = value == QLatin1String("regex");
        } else if (key == QLatin1String("readonly")) {
            if (value == QLatin1String("false") && slot->manifest() && slot->manifest()->isReadonly())
                return false;
        } else if (key == QLatin1String("slot")) {
            if (!matches(value, slot->name(), false))
                return false;
        }
    }
    return true;
}

void SlotTable::updateSlotsState()
{
    ISedonaData* d = data();
    if (!d)
        return;
    Value* source = nullptr;
    IComponent* sourceComponent = nullptr;
    if (!m_sourceMode && m_linkSource && m_linkSource->currentItem()) {
        QListWidgetItem* item = m_linkSource->currentItem();
        sourceComponent = d->component(quint16(item->data(Qt::UserRole).toUInt()));
        source = sourceComponent ? sourceComponent->value(quint8(item->data(33).toUInt())) : nullptr;
    }
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* row = item(i);
        IComponent* component = d->component(quint16(row->data(Qt::UserRole).toUInt()));
        Slot* slot = component ? component->slot(quint8(row->data(33).toUInt())) : nullptr;
        bool enabled = passesRules(component, slot);
        // In source mode the filter rules alone decide. A destination row must also be unlinked,
        // writable, in another component than the source and of a linkable value; with no source
        // chosen, every destination row is disabled.
        if (enabled && !m_sourceMode) {
            if (!component || !slot || component->hasLinkTo(slot) || (slot->manifest() && slot->manifest()->isReadonly())) {
                enabled = false;
            } else if (source) {
                Value* value = component->value(quint8(slot->id()));
                enabled = sourceComponent != component && value && source->canLink(value);
            } else {
                enabled = false;
            }
        }
        // Only the enabled bit changes. The current row stays current even when it becomes
        // disabled, which is why callers ask isSlotEnabled.
        row->setFlags(enabled ? (row->flags() | Qt::ItemIsEnabled) : (row->flags() & ~Qt::ItemIsEnabled));
    }
}

void SlotTable::selectDefaultSlot(QString slotName)
{
    // A usable selection wins over the given name. After that come the named slot and then the
    // first enabled row; if no row is enabled, nothing is changed.
    if (currentItem() && currentItem()->isSelected() && isSlotEnabled(currentItem()))
        return;
    if (selectSlot(slotName))
        return;
    for (int i = 0; i < count(); ++i) {
        if (isSlotEnabled(item(i))) {
            setCurrentRow(i);
            return;
        }
    }
}

bool SlotTable::selectSlot(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (int i = 0; i < count(); ++i) {
        // The name must match in case too, and a disabled row of that name is passed over.
        if (item(i)->text() == name && isSlotEnabled(item(i))) {
            setCurrentRow(i);
            return true;
        }
    }
    return false;
}

QPair<quint16, quint8> SlotTable::currentSlotRef() const
{
    QListWidgetItem* row = currentItem();
    // This pair looks the same as a row whose ids are both 0, so currentComponent tests for a
    // current row before using it.
    if (!row)
        return qMakePair(quint16(0), quint8(0));
    return qMakePair(quint16(row->data(Qt::UserRole).toUInt()), quint8(row->data(33).toUInt()));
}

IComponent* SlotTable::currentComponent() const
{
    ISedonaData* d = data();
    return (d && currentItem()) ? d->component(currentSlotRef().first) : nullptr;
}

Slot* SlotTable::currentSlot() const
{
    IComponent* c = currentComponent();
    return c ? c->slot(currentSlotRef().second) : nullptr;
}

QString SlotTable::currentSlotPath() const
{
    IComponent* c = currentComponent();
    Slot* s = currentSlot();
    return (c && s) ? s->qualifiedName(c->relativePath()) : QString();
}

bool SlotTable::isSlotEnabled(QListWidgetItem* row) const
{
    // Null stands for the current row; if there is none, the answer is false.
    if (!row)
        row = currentItem();
    return row && (row->flags() & Qt::ItemIsEnabled);
}
