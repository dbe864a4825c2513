/*
 * Mirrors properties as a tree of items that a view can show, and keeps the tree in step with the
 * managers' signals. Top-level properties enter through insertProperty, and createItem then builds
 * an item for each property below them; later insertions, removals and changes arrive from the
 * watched managers. A property shown in several places has several items, which m_items lists by
 * property. m_topLevelProperties and m_topLevelItems run parallel, so an index found in one serves
 * in the other. The view learns of changes through itemInserted, itemRemoved, itemChanged and
 * allItemsRemoving.
 */
#include "abstract_property_browser.h"

#include "dispose_later.h"
#include "variant_editor_factory.h"
#include "variant_property_manager.h"

#include <memory>
#include <utility>

AbstractPropertyBrowser::AbstractPropertyBrowser(QWidget* parent) : QWidget(parent) {}

AbstractPropertyBrowser::~AbstractPropertyBrowser()
{
    // Subclass views are gone by now: drop the items without notifications.
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        // An item stands in one list of m_items, under its own property, so it is deleted once;
        // items that clear() took over are no longer in the map.
        for (BrowserItem* item : it.value())
            delete item;
    }
}

BrowserItem* AbstractPropertyBrowser::topLevelItem(Property* property) const
{
    // Looked for among the properties, which sit side by side, rather than
    // through each item: a panel of thousands asks for each one it adds.
    const qsizetype index = m_topLevelProperties.indexOf(property);
    if (index < 0)
        return nullptr;
    BrowserItem* at = m_topLevelItems.value(index);
    if (at && at->property() == property)
        return at;
    // The two lists differ for a moment while removeProperty runs. With A, B, C and A being
    // removed, B is already at index 0 but the item there is still A's, so the item is searched
    // for instead.
    for (BrowserItem* item : m_topLevelItems) {
        if (item->property() == property)
            return item;
    }
    return nullptr;
}

bool AbstractPropertyBrowser::containsItem(const BrowserItem* item) const
{
    // Compares the pointer only and does not read through it, so a pointer to an item already
    // deleted may be asked about.
    return item && m_liveItems.contains(item);
}

BrowserItem* AbstractPropertyBrowser::addProperty(Property* property)
{
    return insertProperty(property, m_topLevelProperties.isEmpty() ? nullptr : m_topLevelProperties.last());
}

BrowserItem* AbstractPropertyBrowser::insertProperty(Property* property, Property* afterProperty)
{
    if (!property)
        return nullptr;
    // A property already at the top level keeps its place, even when another afterProperty is
    // given; a second entry would break the pairing of the lists.
    if (BrowserItem* existing = topLevelItem(property))
        return existing;
    // An afterProperty that is not at the top level gives -1 + 1 = 0, so the new one goes first,
    // as with null.
    const int index = afterProperty ? m_topLevelProperties.indexOf(afterProperty) + 1 : 0;
    m_topLevelProperties.insert(index, property);
    BrowserItem* after = index > 0 ? m_topLevelItems.at(index - 1) : nullptr;
    return createItem(property, nullptr, after);
}

void AbstractPropertyBrowser::removeProperty(Property* property)
{
    const int index = m_topLevelProperties.indexOf(property);
    if (index < 0)
        return;
    m_topLevelProperties.removeAt(index);
    // The index still holds here, because removeItem is what takes the item out of
    // m_topLevelItems.
    removeItem(m_topLevelItems.at(index));
}

void AbstractPropertyBrowser::clear()
{
    if (m_topLevelProperties.isEmpty())
        return;
    allItemsRemoving();
    // Everything goes: the lists and maps are dropped whole, rather than
    // each item being looked up and taken out of them, and the items are
    // freed over the next turns of the event loop, each one's children
    // found as it goes (a panel of thousands of objects has tens of
    // thousands of items: walking them all held the window up).
    auto gone = std::make_shared<QList<BrowserItem*>>(std::exchange(m_topLevelItems, {}));
    m_topLevelProperties.clear();
    disposeLater(std::exchange(m_items, {}));
    disposeLater(std::exchange(m_liveItems, {}));
    // The lambda owns the list through the shared pointer and does not touch the browser, which
    // may be gone before the last slice.
    runInSlices([gone](const QDeadlineTimer& deadline) {
        // The deadline is checked between items. An item with three children leaves the list, adds
        // those three and is deleted, so its children must be read first.
        while (!gone->isEmpty() && !deadline.hasExpired()) {
            BrowserItem* item = gone->takeLast();
            *gone << item->m_children;
            delete item;
        }
        return gone->isEmpty();
    });
}

void AbstractPropertyBrowser::setFactoryForManager(VariantPropertyManager* manager, VariantEditorFactory* factory)
{
    if (!manager)
        return;
    m_factories.insert(manager, factory);
    watchManager(manager);
}

void AbstractPropertyBrowser::unsetFactoryForManager(VariantPropertyManager* manager)
{
    // The manager stays watched, since its properties may still be shown without an editor.
    m_factories.remove(manager);
}

bool AbstractPropertyBrowser::hasFactory(Property* property) const
{
    // A manager registered with a null factory counts as having none.
    return property && m_factories.value(property->propertyManager());
}

PropertyEditor* AbstractPropertyBrowser::createEditor(Property* property, QWidget* parent)
{
    VariantPropertyManager* manager = property ? property->propertyManager() : nullptr;
    VariantEditorFactory* factory = m_factories.value(manager);
    VariantProperty* entry = manager ? manager->variantProperty(property) : nullptr;
    if (!factory || !entry)
        return nullptr;
    return factory->createEditor(entry, parent);
}

BrowserItem* AbstractPropertyBrowser::createItem(Property* property, BrowserItem* parent, BrowserItem* after)
{
    auto* item = new BrowserItem(this, property, parent);
    QList<BrowserItem*>& siblings = parent ? parent->m_children : m_topLevelItems;
    siblings.insert(after ? siblings.indexOf(after) + 1 : 0, item);
    m_items[property].append(item);
    m_liveItems.insert(item);
    watchManager(property->propertyManager());
    // The item is already in the lists and maps, so the view can look it up; its children follow
    // afterwards, each parent being announced before them.
    itemInserted(item, after);

    BrowserItem* previous = nullptr;
    const QList<Property*> children = property->subProperties();
    for (Property* child : children)
        previous = createItem(child, item, previous);
    return item;
}

void AbstractPropertyBrowser::removeItem(BrowserItem* item)
{
    // A copy, because each removeItem call below takes its item out of m_children. Children go
    // last to first and before their parent, so the view is told of a leaf while its parent still
    // exists.
    const QList<BrowserItem*> children = item->m_children;
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        removeItem(*it);
    itemRemoved(item);

    QList<BrowserItem*>& siblings = item->m_parent ? item->m_parent->m_children : m_topLevelItems;
    siblings.removeOne(item);
    auto found = m_items.find(item->m_property);
    if (found != m_items.end()) {
        found->removeOne(item);
        if (found->isEmpty())
            m_items.erase(found);
    }
    m_liveItems.remove(item);
    delete item;
}

void AbstractPropertyBrowser::watchManager(VariantPropertyManager* manager)
{
    // Connecting twice would run each slot twice, and one inserted property would get two items
    // under the same parent.
    if (!manager || m_watched.contains(manager))
        return;
    m_watched.insert(manager);
    connect(manager, &VariantPropertyManager::propertyInserted, this, &AbstractPropertyBrowser::onPropertyInserted);
    connect(manager, &VariantPropertyManager::propertyRemoved, this, &AbstractPropertyBrowser::onPropertyRemoved);
    connect(manager, &VariantPropertyManager::propertyChanged, this, &AbstractPropertyBrowser::onPropertyChanged);
    connect(manager, &VariantPropertyManager::propertyDestroyed, this, &AbstractPropertyBrowser::onPropertyDestroyed);
    // The pointer serves only as a key here. Left in m_watched, it would keep a later manager at
    // the same address from being connected.
    connect(manager, &QObject::destroyed, this, [this, manager] {
        m_watched.remove(manager);
        m_factories.remove(manager);
    });
}

void AbstractPropertyBrowser::onPropertyInserted(Property* property, Property* parent, Property* after)
{
    // A null or unshown parent has no items, so nothing is added: a property reaches the top level
    // only through insertProperty. The list is copied because createItem changes m_items.
    const QList<BrowserItem*> parentItems = m_items.value(parent);
    for (BrowserItem* parentItem : parentItems) {
        // Stays null when there is no after or it is not among the children, which puts the new
        // item first.
        BrowserItem* afterItem = nullptr;
        if (after) {
            for (BrowserItem* child : std::as_const(parentItem->m_children)) {
                if (child->m_property == after)
                    afterItem = child;
            }
        }
        createItem(property, parentItem, afterItem);
    }
}

void AbstractPropertyBrowser::onPropertyRemoved(Property* property, Property* parent)
{
    const QList<BrowserItem*> parentItems = m_items.value(parent);
    for (BrowserItem* parentItem : parentItems) {
        const QList<BrowserItem*> children = parentItem->m_children;
        for (BrowserItem* child : children) {
            // Only items under this parent go; those the property has elsewhere stay.
            if (child->m_property == property)
                removeItem(child);
        }
    }
}

void AbstractPropertyBrowser::onPropertyChanged(Property* property)
{
    const auto found = m_items.constFind(property);
    if (found == m_items.cend())
        return;
    // Walks the stored list itself, not a copy, so itemChanged must not add or remove items.
    for (BrowserItem* item : *found)
        itemChanged(item);
}

void AbstractPropertyBrowser::onPropertyDestroyed(Property* property)
{
    // Does nothing for a property that is not at the top level.
    removeProperty(property);
}

bool AbstractPropertyBrowser::isEditing(BrowserItem*) const
{
    return false;
}
