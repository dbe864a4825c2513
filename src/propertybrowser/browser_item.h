#pragma once

#include <QList>

class AbstractPropertyBrowser;
class Property;

// One place where a browser shows an entry: an entry added twice (or under
// two parents) has two items. Items belong to their browser and live as long
// as the entry is shown there.
class BrowserItem
{
public:
    Property* property() const { return m_property; }
    BrowserItem* parent() const { return m_parent; }
    QList<BrowserItem*> children() const { return m_children; }
    AbstractPropertyBrowser* browser() const { return m_browser; }

private:
    friend class AbstractPropertyBrowser;
    BrowserItem(AbstractPropertyBrowser* browser, Property* property, BrowserItem* parent)
        : m_browser(browser), m_property(property), m_parent(parent)
    {
    }
    ~BrowserItem() = default;

    AbstractPropertyBrowser* m_browser;
    Property* m_property;
    BrowserItem* m_parent;
    QList<BrowserItem*> m_children;
};
