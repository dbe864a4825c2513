#include "variant_property_manager.h"

#include "dispose_later.h"
#include "utils.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QPointer>

#include <utility>

namespace {

// Tag types that give the manager's own entry types ids of their own.
struct PropertyBrowserGroupType {};
struct PropertyBrowserEnumType {};
struct PropertyBrowserNumberStringType {};
struct PropertyBrowserLabelInfoType {};
struct PropertyBrowserImageFileDataType {};

const QString kEchoMode = QStringLiteral("echoMode");
const QString kDisplayFormat = QStringLiteral("displayFormat");
const QString kPlaceHolder = QStringLiteral("placeHolder");
const QString kReadOnly = QStringLiteral("readOnly");
const QString kEnumNames = QStringLiteral("enumNames");
const QString kDecimals = QStringLiteral("decimals");
const QString kIconPath = QStringLiteral("iconPath");

// Masks do not give away the length of the hidden text.
const QString kMask(8, QChar(0x2022));

bool isSimpleType(int type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QColor:
    case QMetaType::QFont:
    case QMetaType::QPoint:
    case QMetaType::QSize:
    case QMetaType::QRect:
        return true;
    default:
        return false;
    }
}

QIcon colorIcon(const QColor& color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

} // namespace

VariantPropertyManager::VariantPropertyManager(QObject* parent) : QObject(parent) {}

VariantPropertyManager::~VariantPropertyManager()
{
    clear();
    deleteClearedEntries(QDeadlineTimer(QDeadlineTimer::Forever));
}

int VariantPropertyManager::groupTypeId()
{
    return QMetaType::fromType<PropertyBrowserGroupType>().id();
}

int VariantPropertyManager::enumTypeId()
{
    return QMetaType::fromType<PropertyBrowserEnumType>().id();
}

int VariantPropertyManager::numberStringTypeId()
{
    return QMetaType::fromType<PropertyBrowserNumberStringType>().id();
}

int VariantPropertyManager::labelInfoTypeId()
{
    return QMetaType::fromType<PropertyBrowserLabelInfoType>().id();
}

int VariantPropertyManager::imageFileDataTypeId()
{
    return QMetaType::fromType<PropertyBrowserImageFileDataType>().id();
}

bool VariantPropertyManager::isPropertyTypeSupported(int propertyType)
{
    return isSimpleType(propertyType) || propertyType == groupTypeId() || propertyType == enumTypeId()
        || propertyType == numberStringTypeId() || propertyType == labelInfoTypeId()
        || propertyType == imageFileDataTypeId();
}

int VariantPropertyManager::valueType(int propertyType)
{
    if (isSimpleType(propertyType))
        return propertyType;
    if (propertyType == enumTypeId())
        return QMetaType::Int;
    if (propertyType == numberStringTypeId() || propertyType == imageFileDataTypeId())
        return QMetaType::QString;
    return QMetaType::UnknownType;
}

VariantProperty* VariantPropertyManager::addProperty(int propertyType, const QString& name)
{
    if (!isPropertyTypeSupported(propertyType))
        return nullptr;
    auto* property = new VariantProperty(this);
    property->m_name = name;
    property->m_type = propertyType;
    if (propertyType == labelInfoTypeId())
        property->m_value = QString();
    else if (propertyType != groupTypeId())
        property->m_value = QVariant(QMetaType(valueType(propertyType)));
    if (propertyType == enumTypeId())
        property->m_value = 0;
    m_properties.insert(property);
    return property;
}

VariantProperty* VariantPropertyManager::variantProperty(const Property* property) const
{
    if (!property || !m_properties.contains(const_cast<Property*>(property)))
        return nullptr;
    return static_cast<VariantProperty*>(const_cast<Property*>(property));
}

void VariantPropertyManager::clear()
{
    // Deleting one entry never deletes another, but receivers of
    // propertyDestroyed may delete entries themselves. Entries without a
    // parent go first: their children then only forget them, instead of
    // each being taken out of its parent's list, with a signal.
    // Each goes from a list taken first: asking the emptying set for its
    // first entry each time would cost more with every entry gone.
    const QList<Property*> all(m_properties.cbegin(), m_properties.cend());
    for (Property* property : all) {
        if (m_properties.contains(property) && property->m_parents.isEmpty())
            delete property;
    }
    for (Property* property : all) {
        if (m_properties.contains(property))
            delete property;
    }
    while (!m_properties.isEmpty())
        delete *m_properties.begin();
}

void VariantPropertyManager::clearLater()
{
    if (m_properties.isEmpty())
        return;
    // The entries leave the manager at once (it no longer knows them) and
    // are told gone and deleted over the next turns of the event loop. They
    // stay alive until told, so whoever holds one holds no dangling pointer.
    // Parentless entries go first, as in clear(); the order is drawn up in
    // the first slice, not here (tens of thousands of entries).
    QSet<Property*> cleared = std::exchange(m_properties, {});
    const bool started = !m_toOrder.isEmpty() || !m_deleteOrder.isEmpty();
    m_toOrder << QList<Property*>(cleared.cbegin(), cleared.cend());
    if (m_cleared.isEmpty())
        m_cleared = std::move(cleared);
    else
        m_cleared.unite(cleared);
    if (started)
        return;
    runInSlices([manager = QPointer<VariantPropertyManager>(this)](const QDeadlineTimer& deadline) {
        return !manager || manager->deleteClearedEntries(deadline);
    });
}

bool VariantPropertyManager::deleteClearedEntries(const QDeadlineTimer& deadline)
{
    // A set cleared since the last slice is ordered first; an entry
    // deleted by someone else meanwhile has left m_cleared and is passed by.
    while (!m_toOrder.isEmpty()) {
        const QList<Property*> cleared = m_toOrder.takeFirst();
        m_deleteOrder.reserve(m_deleteOrder.size() + cleared.size());
        for (Property* property : cleared) {
            if (m_cleared.contains(property) && property->m_parents.isEmpty())
                m_deleteOrder << property;
        }
        for (Property* property : cleared) {
            if (m_cleared.contains(property) && !property->m_parents.isEmpty())
                m_deleteOrder << property;
        }
        if (deadline.hasExpired())
            return false;
    }
    while (!m_deleteOrder.isEmpty() && !deadline.hasExpired()) {
        Property* property = m_deleteOrder.takeFirst();
        // One deleted by someone else meanwhile has left the set.
        if (m_cleared.contains(property))
            delete property;
    }
    if (!m_deleteOrder.isEmpty())
        return false;
    m_cleared.clear();
    return true;
}

void VariantPropertyManager::propertyAboutToBeDestroyed(Property* property)
{
    // A cleared entry is known again while its receivers are told.
    if (m_cleared.remove(property))
        m_properties.insert(property);
    if (!m_properties.contains(property))
        return;
    m_dying.insert(property);
    emit propertyDestroyed(property);
    // From here on only the Property part of the entry exists.
    m_properties.remove(property);
}

void VariantPropertyManager::propertyDestroyedInternal(Property* property)
{
    m_properties.remove(property);
    m_dying.remove(property);
    m_cleared.remove(property);
}

int VariantPropertyManager::propertyType(const Property* property) const
{
    return variantProperty(property) ? property->m_type : 0;
}

QVariant VariantPropertyManager::value(const Property* property) const
{
    return variantProperty(property) ? property->m_value : QVariant();
}

QVariant VariantPropertyManager::attributeValue(const Property* property, const QString& attribute) const
{
    if (!variantProperty(property))
        return QVariant();
    const QVariant stored = property->m_attributes.value(attribute);
    if (stored.isValid())
        return stored;
    // Defaults of the attributes that have one.
    if (attribute == kReadOnly)
        return false;
    if (attribute == kEchoMode)
        return 0;
    if (attribute == kEnumNames)
        return QStringList();
    if (attribute == kDecimals && property->m_type == QMetaType::Double)
        return 2;
    if (attribute == QLatin1String("numberType") && property->m_type == numberStringTypeId())
        return int(DoubleNumber);
    return QVariant();
}

QVariantMap VariantPropertyManager::attributes(const Property* property) const
{
    return variantProperty(property) ? property->m_attributes : QVariantMap();
}

bool VariantPropertyManager::isReadOnly(const Property* property) const
{
    return attributeValue(property, kReadOnly).toBool();
}

bool VariantPropertyManager::convert(int propertyType, const QVariant& in, QVariant* out) const
{
    if (propertyType == groupTypeId())
        return false;
    if (propertyType == labelInfoTypeId()) {
        *out = in;
        return true;
    }
    const int type = valueType(propertyType);
    if (type == QMetaType::QString) {
        // An empty value clears a text entry.
        *out = in.isValid() ? in.toString() : QString();
        return !in.isValid() || in.canConvert<QString>();
    }
    if (!in.isValid())
        return false;
    bool ok = true;
    switch (type) {
    case QMetaType::Int:
        *out = in.toInt(&ok);
        return ok;
    case QMetaType::Double:
        *out = in.toDouble(&ok);
        return ok;
    case QMetaType::Bool:
        if (in.typeId() == QMetaType::QString) {
            const QString text = in.toString().trimmed().toLower();
            if (text != QLatin1String("true") && text != QLatin1String("false") && text != QLatin1String("1")
                && text != QLatin1String("0"))
                return false;
        } else if (!in.canConvert<bool>()) {
            return false;
        }
        *out = in.toBool();
        return true;
    default: {
        QVariant converted = in;
        if (!converted.convert(QMetaType(type)))
            return false;
        *out = converted;
        return true;
    }
    }
}

void VariantPropertyManager::setValue(Property* property, const QVariant& value)
{
    if (!variantProperty(property) || m_dying.contains(property))
        return;
    QVariant converted;
    if (!convert(property->m_type, value, &converted))
        return;
    if (property->m_value.typeId() == converted.typeId() && property->m_value == converted)
        return;
    property->m_value = converted;
    emit propertyChanged(property);
    emit valueChanged(property, converted);
}

void VariantPropertyManager::setAttribute(Property* property, const QString& attribute, const QVariant& value)
{
    if (!variantProperty(property) || m_dying.contains(property) || attribute.isEmpty())
        return;
    const QVariant old = property->m_attributes.value(attribute);
    if (old.typeId() == value.typeId() && old == value)
        return;
    if (value.isValid())
        property->m_attributes.insert(attribute, value);
    else
        property->m_attributes.remove(attribute);
    emit attributeChanged(property, attribute, value);
    emit propertyChanged(property);
}

QString VariantPropertyManager::textForValue(const QVariant& value, int decimals)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QString();
    case QMetaType::Bool:
        return value.toBool() ? tr("True") : tr("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return decimals >= 0 ? QString::number(value.toDouble(), 'f', decimals) : QString::number(value.toDouble());
    case QMetaType::QColor: {
        const QColor color = value.value<QColor>();
        return QStringLiteral("[%1, %2, %3] (%4)")
            .arg(QString::number(color.red()), QString::number(color.green()), QString::number(color.blue()),
                 QString::number(color.alpha()));
    }
    case QMetaType::QFont:
        return fontToString(value.value<QFont>());
    case QMetaType::QPoint: {
        const QPoint point = value.toPoint();
        return QStringLiteral("%1, %2").arg(QString::number(point.x()), QString::number(point.y()));
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QStringLiteral("%1 x %2").arg(QString::number(size.width()), QString::number(size.height()));
    }
    case QMetaType::QRect: {
        const QRect rect = value.toRect();
        return QStringLiteral("%1, %2, %3 x %4")
            .arg(QString::number(rect.x()), QString::number(rect.y()), QString::number(rect.width()),
                 QString::number(rect.height()));
    }
    default:
        return value.toString();
    }
}

QString VariantPropertyManager::valueText(const Property* property) const
{
    if (!variantProperty(property) || property->m_type == groupTypeId())
        return QString();
    const QVariant& value = property->m_value;
    if (property->m_type == enumTypeId()) {
        const QStringList names = attributeValue(property, kEnumNames).toStringList();
        const int index = value.toInt();
        return index >= 0 && index < names.size() ? names.at(index) : QString();
    }
    if (property->m_type == QMetaType::Double)
        return textForValue(value, attributeValue(property, kDecimals).toInt());
    return textForValue(value);
}

bool VariantPropertyManager::showsPlaceHolder(const Property* property) const
{
    // The place holder is asked for first: most entries have none, and their
    // value's text is not made for nothing.
    return variantProperty(property) && property->m_type != groupTypeId()
        && !attributeValue(property, kPlaceHolder).toString().isEmpty() && valueText(property).isEmpty();
}

QString VariantPropertyManager::displayText(const Property* property) const
{
    if (!variantProperty(property) || property->m_type == groupTypeId())
        return QString();
    if (showsPlaceHolder(property))
        return attributeValue(property, kPlaceHolder).toString();
    QString text = valueText(property);
    switch (attributeValue(property, kEchoMode).toInt()) {
    case 1: // no echo
        text.clear();
        break;
    case 2: // password
    case 3: // password echo on edit
        if (!text.isEmpty())
            text = kMask;
        break;
    default:
        break;
    }
    const QString format = attributeValue(property, kDisplayFormat).toString();
    if (!format.isEmpty() && format.contains(QLatin1String("%1"))) {
        // A literal replacement: a value holding "%2" or "%" stays as it is.
        QString shown = format;
        shown.replace(QLatin1String("%1"), text);
        return shown;
    }
    return text;
}

QIcon VariantPropertyManager::valueIcon(const Property* property) const
{
    if (!variantProperty(property))
        return QIcon();
    const QString iconPath = attributeValue(property, kIconPath).toString();
    if (!iconPath.isEmpty()) {
        // Making an icon of a file opens the file: a panel of thousands of
        // rows asks for the same few icons again and again.
        static QHash<QString, QIcon> icons;
        auto icon = icons.find(iconPath);
        if (icon == icons.end())
            icon = icons.insert(iconPath, QIcon(iconPath));
        return *icon;
    }
    if (property->m_type == QMetaType::QColor)
        return colorIcon(property->m_value.value<QColor>());
    return QIcon();
}
