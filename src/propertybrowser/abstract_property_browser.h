#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include "browser_item.h"
#include "property.h"

class PropertyEditor;
class VariantEditorFactory;
class VariantPropertyManager;

// The bookkeeping every property browser shares: the top-level entries, one
// BrowserItem per place an entry is shown, the editor factory per manager and
// the tracking of the managers' changes. Subclasses show the items.
class AbstractPropertyBrowser : public QWidget
{
    Q_OBJECT

public:
    explicit AbstractPropertyBrowser(QWidget* parent = nullptr);
    ~AbstractPropertyBrowser() override;

    // The top-level entries, in order.
    QList<Property*> properties() const { return m_topLevelProperties; }
    QList<BrowserItem*> topLevelItems() const { return m_topLevelItems; }
    BrowserItem* topLevelItem(Property* property) const;
    // Every item that shows the entry.
    QList<BrowserItem*> items(Property* property) const { return m_items.value(property); }
    // True while the item exists in this browser.
    bool containsItem(const BrowserItem* item) const;

    // Adds a top-level entry with its sub-entries; an entry already at the
    // top level keeps its item, which is returned.
    BrowserItem* addProperty(Property* property);
    BrowserItem* insertProperty(Property* property, Property* afterProperty);
    void removeProperty(Property* property);
    // Removes every top-level entry (the entries themselves stay).
    void clear();

    virtual BrowserItem* currentItem() const = 0;
    virtual void setCurrentItem(BrowserItem* item) = 0;
    // True while an editor is open on the item's value.
    virtual bool isEditing(BrowserItem* item) const;

    void setFactoryForManager(VariantPropertyManager* manager, VariantEditorFactory* factory);
    void unsetFactoryForManager(VariantPropertyManager* manager);

signals:
    void currentItemChanged(BrowserItem* current);

protected:
    // Called after an item was made (its children follow), before an item
    // goes (its children went before), and when the entry's text changed.
    virtual void itemInserted(BrowserItem* item, BrowserItem* afterItem) = 0;
    virtual void itemRemoved(BrowserItem* item) = 0;
    virtual void itemChanged(BrowserItem* item) = 0;
    // Called once before clear() removes every item: a view drops all its
    // rows at once here, as itemRemoved is not called for the items then.
    virtual void allItemsRemoving() {}

    // The editor of the item's entry, made by the factory of its manager;
    // null when there is no factory or the entry cannot be edited in place.
    PropertyEditor* createEditor(Property* property, QWidget* parent);
    bool hasFactory(Property* property) const;

private:
    BrowserItem* createItem(Property* property, BrowserItem* parent, BrowserItem* after);
    void removeItem(BrowserItem* item);
    void watchManager(VariantPropertyManager* manager);

    void onPropertyInserted(Property* property, Property* parent, Property* after);
    void onPropertyRemoved(Property* property, Property* parent);
    void onPropertyChanged(Property* property);
    void onPropertyDestroyed(Property* property);

    QList<Property*> m_topLevelProperties;
    QList<BrowserItem*> m_topLevelItems;
    QHash<Property*, QList<BrowserItem*>> m_items;
    QSet<const BrowserItem*> m_liveItems;
    QHash<VariantPropertyManager*, QPointer<VariantEditorFactory>> m_factories;
    QSet<VariantPropertyManager*> m_watched;
};
