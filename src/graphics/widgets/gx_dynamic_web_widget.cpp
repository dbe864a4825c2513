#include "gx_dynamic_web_widget.h"

#include "gx_values.h"
#include "logger.h"

#include <QColor>
#include <QDynamicPropertyChangeEvent>
#include <QFont>
#include <QMetaType>
#include <QRect>

DynamicEventFilter::DynamicEventFilter(QObject* parent)
    : QObject(parent)
{
}

bool DynamicEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<GxDynamicWebWidget*>(watched);
    if (event->type() != QEvent::DynamicPropertyChange || !widget)
        return QObject::eventFilter(watched, event);
    const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
    const QVariant value = widget->property(name.constData());
    // An invalid value means the property was just removed, so there is nothing to store. Qt
    // delivers this event inside setProperty, which is why a flag raised around that call is seen
    // here.
    if (value.isValid() && !widget->m_settingUnset)
        widget->storeDynamicValue(QString::fromLatin1(name), value);
    // Ends the event here; it does not go on to the widget's own event handler.
    return true;
}

GxDynamicWebWidget::GxDynamicWebWidget(const GxWidgetData* data, QObject* context, QObject* parent)
    : GxWebWidget(data, context, parent)
{
    const QStringList declared = propertyNames(false);
    const GxWidgetData* record = widgetData();
    for (auto it = record->properties.cbegin(); it != record->properties.cend(); ++it) {
        if (declared.contains(it.key()))
            continue;
        // A property without a "type" attribute is treated as text.
        const QString type = record->propertyAttributes.value(it.key()).value(QStringLiteral("type"),
                                                                               QStringLiteral("QString"));
        setFromRecord(it.key(), type);
    }
    m_filter = new DynamicEventFilter(this);
    installEventFilter(m_filter);
}

void GxDynamicWebWidget::setFromRecord(const QString& name, const QString& type)
{
    const QString text = GxValues::valueToText(widgetData()->properties.value(name));
    const QVariant value = unpackValue(text, type);
    const QByteArray qtName = name.toLatin1();
    // An empty text of type int, for example, becomes 0 on the widget. The flag keeps that 0 from
    // being stored as if someone had chosen it. For a QString the empty text is a real value and
    // takes the normal way below.
    if (text.isEmpty() && value.metaType().id() != QMetaType::QString) {
        m_unset.insert(name);
        m_settingUnset = true;
        setProperty(qtName.constData(), value);
        m_settingUnset = false;
        return;
    }
    m_unset.remove(name);
    setProperty(qtName.constData(), value);
}

void GxDynamicWebWidget::storeDynamicValue(const QString& name, const QVariant& value)
{
    // Any value that arrives through the filter counts as set, even one equal to the type's
    // default.
    m_unset.remove(name);
    setPropertyValue(name, value);
}

GxDynamicWebWidget::~GxDynamicWebWidget()
{
    LOG_TRACE() << "destructor";
}

QVariant GxDynamicWebWidget::unpackValue(const QString& value, const QString& type)
{
    // Types such as "@Image" are the page's own and unknown to Qt's type system, so their value
    // stays text.
    if (type.startsWith(QLatin1Char('@')))
        return value;
    const QMetaType metaType = QMetaType::fromName(type.toLatin1());
    if (!metaType.isValid()) {
        LOG_WARN() << "unsupported data type: " << type;
        return value;
    }
    switch (metaType.id()) {
    case QMetaType::Bool: {
        // An empty text is no setting at all: it reads as false, not true.
        static const QStringList falseWords = {QStringLiteral("false"), QStringLiteral("f"), QStringLiteral("0"),
                                               QStringLiteral("off"), QStringLiteral("no")};
        // Any other text is true, so "yes" and "2" are, while "OFF" is false because case is
        // ignored.
        return !(value.isEmpty() || falseWords.contains(value.toLower()));
    }
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value;
    case QMetaType::QFont: {
        QFont font;
        // An empty or unreadable text leaves the default font.
        if (!value.isEmpty())
            GxValues::fontFromText(font, value);
        return QVariant::fromValue(font);
    }
    case QMetaType::QColor:
        // An empty text gives opaque black, whereas a malformed one gives the invalid colour of
        // textToColor.
        return QVariant::fromValue(value.isEmpty() ? QColor(0, 0, 0, 255) : GxValues::textToColor(value));
    case QMetaType::QRect:
        // Areas are read with the page's rectangle codec, so that a stored
        // area survives being written back.
        return GxValues::textToRect(value);
    default:
        return QVariant(metaType);
    }
}

bool GxDynamicWebWidget::updateUserProperty(const QString& name, const QHash<QString, QString>& attributes)
{
    // The base class goes first and may refuse, in which case the widget's property is left alone.
    // The type is read from the record after that call.
    if (!GxWebWidget::updateUserProperty(name, attributes))
        return false;
    const GxWidgetData* record = widgetData();
    const QString type =
        record->propertyAttributes.value(name).value(QStringLiteral("type"), QStringLiteral("QString"));
    setFromRecord(name, type);
    return true;
}

bool GxDynamicWebWidget::removeUserProperty(const QString& name)
{
    if (!GxWebWidget::removeUserProperty(name))
        return false;
    m_unset.remove(name);
    // Setting an invalid QVariant removes a dynamic property. The filter ignores the resulting
    // event, so the name is not stored again.
    setProperty(name.toLatin1().constData(), QVariant());
    return true;
}

// Copies a text between a widget property and the event's processor entry, in a direction that
// depends on the processor. "ConvertToString" goes to the event when fromWidget is true and to the
// widget otherwise; "CompSlotPath" goes to the widget in both cases. An empty source is not
// copied, so neither side can blank the other.
void GxDynamicWebWidget::syncFormatString(GxValueEvent& event, bool fromWidget)
{
    const QByteArray name = event.propName.toLatin1();
    const QVariant current = property(name.constData());
    // A property that does not exist reads as an invalid value and ends here too, so this function
    // never creates one.
    if (current.metaType().id() != QMetaType::QString)
        return;
    const QString kind = event.processor.value(QStringLiteral("value")).toString();
    QString key;
    bool toEvent = false;
    if (kind == QLatin1String("ConvertToString")) {
        key = QStringLiteral("formatString");
        toEvent = fromWidget;
    } else if (kind == QLatin1String("CompSlotPath")) {
        key = QStringLiteral("compSlotPath");
    } else {
        return;
    }
    if (toEvent) {
        const QString text = current.toString();
        if (!text.isEmpty())
            event.processor.insert(key, text);
    } else {
        const QString text = event.processor.value(key).toString();
        if (!text.isEmpty())
            setProperty(name.constData(), text);
    }
}
