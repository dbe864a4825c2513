#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>

class QDeadlineTimer;

class AbstractPropertyBrowser;
class Property;
class VariantProperty;
class VariantPropertyManager;

// Shows the properties of plain objects in a property browser, one group
// per object, and writes edits back. The base class shows an object's
// dynamic properties; subclasses choose properties, order and display.
class PropertyVisitor : public QObject
{
    Q_OBJECT

public:
    PropertyVisitor(AbstractPropertyBrowser* browser, VariantPropertyManager* manager, QObject* parent = nullptr);
    ~PropertyVisitor() override;

    virtual void clear();
    virtual Property* createProperties(QObject* obj, QStringList names,
                                       QHash<QString, QHash<QString, QVariant>> attributes);
    virtual Property* createProperties(QObject* obj);
    virtual void removeProperties(const QObject* obj);

    Property* findProperty(QObject* obj, const QString& name) const;
    QSet<QObject*> getDataObjects() const;
    void insertPropertyType(QObject* obj, const QString& name, int typeId);
    QObject* propertyObject(Property* property) const;
    void onPropertyDestroyed(Property* property);

public slots:
    virtual void onPropertyChanged(const QObject* obj, QString name);
    virtual void onValueChanged(Property* property, QVariant value);

signals:
    void propertyAdded(QString propName, Property* pProperty);

protected:
    virtual QString groupName(QObject* obj);
    virtual QStringList propertyNames(QObject* obj, QStringList filter);
    virtual QMap<QString, QVariant> properties(QObject* obj, QStringList filter);
    virtual QStringList sortProperties(QObject* obj, QStringList names);
    virtual void setPropertyValue(VariantProperty* property, QVariant value);

    QPointer<AbstractPropertyBrowser> m_browser;
    QPointer<VariantPropertyManager> m_manager;
    QHash<QString, int> m_propertyTypes;
    QHash<Property*, QObject*> m_propertyObjects;
    QHash<QPair<QObject*, QString>, int> m_objectPropertyTypes;
    QHash<QPair<QObject*, QString>, Property*> m_objectProperties;

private:
    // Shows the values of entries whose objects changed while the panel was
    // catching up, until the deadline; true when all are shown.
    bool showStaleValues(const QDeadlineTimer& deadline);

    static constexpr int kChangesShownAtOnce = 16;
    int m_changesThisTurn = 0;
    QList<Property*> m_staleOrder;
    QSet<Property*> m_staleSet;
};
