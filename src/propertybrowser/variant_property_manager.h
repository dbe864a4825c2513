#pragma once

#include <QDeadlineTimer>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QVariant>

#include "property.h"

// Makes and owns the entries of the property browsers, keeps their values and
// attributes and reports every change.
//
// Entry types: the Qt meta-type ids of bool, int, double, QString, QColor,
// QFont, QPoint, QSize and QRect, and the manager's own groupTypeId (no value),
// enumTypeId (an int index into "enumNames"), numberStringTypeId (a number kept
// as text and checked against "numberType", "minimum", "maximum", "decimals"
// and "regExp"), labelInfoTypeId (any value shown as text, edited only through
// the browser's propertyStartEdit signal) and imageFileDataTypeId (a file path).
//
// "numberType" codes: 2 int, 4 64-bit integer, 6 double, 130 16-bit integer,
// 135 float, 256 hexadecimal buffer text. These are the editor's own codes.
class VariantPropertyManager : public QObject
{
    Q_OBJECT

public:
    enum NumberType {
        IntNumber = 2,
        LongLongNumber = 4,
        DoubleNumber = 6,
        ShortNumber = 130,
        FloatNumber = 135,
        HexBufferNumber = 256
    };

    explicit VariantPropertyManager(QObject* parent = nullptr);
    ~VariantPropertyManager() override;

    static int groupTypeId();
    static int enumTypeId();
    static int numberStringTypeId();
    static int labelInfoTypeId();
    static int imageFileDataTypeId();

    static bool isPropertyTypeSupported(int propertyType);
    // The meta-type id of the values an entry type holds (0 for a group and
    // for label-info entries, which hold any value).
    static int valueType(int propertyType);

    // A new entry, or null when the type cannot be shown.
    VariantProperty* addProperty(int propertyType, const QString& name = QString());
    // The entry as a VariantProperty when this manager made it and it still exists.
    VariantProperty* variantProperty(const Property* property) const;
    QSet<Property*> properties() const { return m_properties; }
    // Deletes every entry of this manager.
    void clear();
    // Takes every entry out of this manager at once; they are told gone and
    // deleted on later turns of the event loop, a slice at a time. For a
    // caller that has emptied the browsers showing them: until told, they
    // are no longer known here but still exist.
    void clearLater();

    int propertyType(const Property* property) const;
    QVariant value(const Property* property) const;
    QVariant attributeValue(const Property* property, const QString& attribute) const;
    QVariantMap attributes(const Property* property) const;
    bool isReadOnly(const Property* property) const;

    // The value as text, before masking and "displayFormat".
    QString valueText(const Property* property) const;
    // What a browser shows: masked when "echoMode" hides the text, then "%1" of
    // "displayFormat" replaced; the "placeHolder" attribute for an empty value.
    QString displayText(const Property* property) const;
    QIcon valueIcon(const Property* property) const;
    // True when displayText shows the placeholder rather than a value.
    bool showsPlaceHolder(const Property* property) const;

    // Text for a value of any supported type ("[r, g, b] (a)" for colours,
    // "[family, size]" for fonts, "x, y", "w x h" and "x, y, w x h").
    static QString textForValue(const QVariant& value, int decimals = -1);

public slots:
    // Converts the value to the entry's value type; reports valueChanged when
    // the stored value changes, for programmatic and user changes alike. A
    // value that cannot be converted is ignored.
    void setValue(Property* property, const QVariant& value);
    void setAttribute(Property* property, const QString& attribute, const QVariant& value);

signals:
    void valueChanged(Property* property, const QVariant& value);
    void attributeChanged(Property* property, const QString& attribute, const QVariant& value);
    // Emitted while the entry is still known to the manager.
    void propertyDestroyed(Property* property);

    // Structure and display changes, for the browsers.
    void propertyChanged(Property* property);
    void propertyInserted(Property* property, Property* parent, Property* after);
    void propertyRemoved(Property* property, Property* parent);

private:
    friend class Property;
    void propertyAboutToBeDestroyed(Property* property);
    void propertyDestroyedInternal(Property* property);
    // Deletes entries cleared before, until the deadline; true when all are
    // gone.
    bool deleteClearedEntries(const QDeadlineTimer& deadline);
    bool convert(int propertyType, const QVariant& in, QVariant* out) const;

    QSet<Property*> m_properties;
    // Entries whose destruction has begun: still known, no longer changed.
    QSet<Property*> m_dying;
    // Cleared entries not deleted yet, and the order to delete them in
    // (some of which may be gone).
    QSet<Property*> m_cleared;
    QList<Property*> m_deleteOrder;
    // Sets cleared whose order of deletion is still to be drawn up.
    QList<QList<Property*>> m_toOrder;
};
