/*
 * Holds a page widget's record and gives access to its place, image, flags, attributes, value
 * events and menu actions. Values needed for painting are decoded on first use and kept; a
 * property write changes the record, drops the kept copy through forgetDecoded and then emits, so
 * listeners read the new value. Binding fills an event from a component and slot, reloads the
 * picture, rebuilds the menu actions and reports changed data sources. create() picks the subclass
 * for a record, and subclasses extend decoding, drawing and format syncing by overrides.
 */
#include "gx_widget.h"

#include "gx_dynamic_web_widget.h"
#include "gx_label.h"
#include "gx_values.h"
#include "gx_web_widget.h"

#include "app_paths.h"
#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "schema.h"
#include "slot.h"
#include "slot_manifest.h"

#include <QDynamicPropertyChangeEvent>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QMetaProperty>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

namespace {

// One key for the stored property, its value event and the field inside that event's rules.
const QString kImage = QStringLiteral("image");

bool isNumericType(const QString& type)
{
    // The names match exactly, by case. Bool is not among them, so a bool slot does not pass for a
    // numeric one.
    static const QStringList numeric = {QStringLiteral("byte"),  QStringLiteral("short"), QStringLiteral("int"),
                                        QStringLiteral("long"),  QStringLiteral("float"), QStringLiteral("double")};
    return numeric.contains(type);
}

} // namespace

// The record is copied, so data must not be null; the copy belongs to this widget and is deleted
// with it.
GxWidget::GxWidget(const GxWidgetData* data, QObject* context, QObject* parent)
    : QObject(parent)
    , m_data(new GxWidgetData(*data))
    , m_context(context)
{
    // Each of these signals is passed on as dataChanged, so one connection hears of property,
    // event and menu changes. A method that emits one of them should not emit dataChanged as well,
    // or listeners are told twice.
    connect(this, &GxWidget::propertyChanged, this, &GxWidget::dataChanged);
    connect(this, &GxWidget::valueEventChanged, this, &GxWidget::dataChanged);
    connect(this, &GxWidget::menuActionChanged, this, &GxWidget::dataChanged);
}

GxWidget::~GxWidget()
{
    delete m_data;
}

// The record's class name is matched exactly, and an unknown name gives a plain GxWidget rather
// than null. No parent is passed, so the caller owns the result.
GxWidget* GxWidget::create(const GxWidgetData* data, QObject* context)
{
    const QString& cls = data->widgetClass;
    if (cls == QLatin1String("GrLabel"))
        return new GxLabel(data, context);
    if (cls == QLatin1String("GrWebLineEdit"))
        return new GxWebLineEdit(data, context);
    if (cls == QLatin1String("GrDateRangeWebLineEdit"))
        return new GxDateRangeWebLineEdit(data, context);
    if (cls == QLatin1String("GrWebSliderEdit"))
        return new GxWebSlider(data, context);
    if (cls == QLatin1String("GrWebDateTimeEdit"))
        return new GxWebDateTimeEdit(data, context);
    if (cls == QLatin1String("GrDynamicWebWidgetEdit"))
        return new GxDynamicWebWidget(data, context);
    return new GxWidget(data, context);
}

// ---- definition

QString GxWidget::label() const
{
    // The name stands in for an empty label; the record itself keeps the label empty.
    return m_data->label.isEmpty() ? m_data->name : m_data->label;
}

void GxWidget::setLabel(const QString& label)
{
    m_data->label = label;
}

void GxWidget::setName(const QString& name)
{
    if (m_data->name == name)
        return;
    m_data->name = name;
    emit propertyChanged(QStringLiteral("name"));
}

void GxWidget::setGroupName(const QString& groupName)
{
    if (m_data->groupName == groupName)
        return;
    m_data->groupName = groupName;
    emit propertyChanged(QStringLiteral("groupName"));
}

QMap<QString, QString> GxWidget::constraintsOf(const QString& propName) const
{
    return m_data->constraints.value(propName);
}

// ---- Qt properties

bool GxWidget::isVisible() const
{
    // Below zero means not decoded yet. A missing or invalid entry counts as visible, so it takes
    // a stored value that converts to false to hide the widget.
    if (m_decodedVisible < 0) {
        const auto it = m_data->properties.constFind(QStringLiteral("visible"));
        m_decodedVisible = (it == m_data->properties.cend() || !it->isValid() || it->toBool()) ? 1 : 0;
    }
    return m_decodedVisible == 1;
}

void GxWidget::setVisible(bool visible)
{
    setPropertyValue(QStringLiteral("visible"), visible);
}

QString GxWidget::image() const
{
    if (m_imageDecoded)
        return m_decodedImage;
    // The image of the event's first rule goes before the stored property, whether or not the
    // event has a data source. An empty result is kept as well, so a widget without an image is
    // looked up once.
    QString path;
    const auto it = m_data->valueEvents.constFind(kImage);
    if (it != m_data->valueEvents.cend() && !it->rules.isEmpty())
        path = it->rules.first().value(kImage).toString();
    if (path.isEmpty())
        path = m_data->properties.value(kImage).toString();
    m_decodedImage = path;
    m_imageDecoded = true;
    return path;
}

void GxWidget::setImage(const QString& path)
{
    QString stored = generalizeGxImagePath(path, false);
    if (stored.isEmpty() && !path.isEmpty()) {
        // The import failed (logged): the reference is kept rather than lost.
        LOG_WARN() << "image kept at its own place:" << path;
        stored = absolutePathFromApp(path);
    }
    // Has to come before loadPixmap(): the write drops the decoded path, and with that still in
    // place the old file would be looked at. An equal path writes nothing, but the file is still
    // checked for a changed size.
    setPropertyValue(kImage, stored);
    loadPixmap();
}

QRect GxWidget::rect() const
{
    if (m_rectDecoded)
        return m_decodedRect;
    const QVariant stored = m_data->properties.value(QStringLiteral("rect"));
    // A rectangle of zero width or height is not valid in Qt; its corner is used and its size
    // worked out below.
    QRect r = stored.isValid() ? GxValues::textToRect(GxValues::valueToText(stored)) : QRect();
    if (r.isValid()) {
        // Only a stored place is kept: without one the size follows the image.
        m_decodedRect = r;
        m_rectDecoded = true;
        return r;
    }
    // Asks for image() and not for rect(), so this does not recurse. With no stored place, a 120
    // by 40 picture gives 0,0,120,40, and no picture gives 80 by 60.
    loadPixmap();
    QSize size = defaultSize();
    if (!m_pixmap.isNull() && m_pixmap.width() > 0 && m_pixmap.height() > 0)
        size = m_pixmap.size();
    return QRect(r.topLeft(), size);
}

void GxWidget::setRect(const QRect& rect)
{
    const QString name = QStringLiteral("rect");
    // An equal place ends here, with no signal and the decoded copy untouched.
    if (!writeProperty(name, GxValues::rectToText(rect)))
        return;
    // Matters for an invalid rectangle: it is not kept below, and with the flag still set rect()
    // would go on returning the old place.
    forgetDecoded(name);
    // The place written is kept decoded, as reading its text back gives it:
    // those told of the change read it at once (a step on thousands of
    // objects parsed each one's text again).
    if (rect.isValid()) {
        m_decodedRect = rect;
        m_rectDecoded = true;
    }
    emit propertyChanged(name);
}

int GxWidget::zorder() const
{
    const QVariant v = m_data->properties.value(QStringLiteral("zorder"));
    // Widgets without a stored order share level 10.
    return v.isValid() ? v.toInt() : 10;
}

void GxWidget::setZOrder(int zorder)
{
    setPropertyValue(QStringLiteral("zorder"), zorder);
}

QColor GxWidget::backgroundColor() const
{
    const QVariant v = m_data->properties.value(QStringLiteral("backgroundColor"));
    return GxValues::textToColor(v.isValid() ? GxValues::valueToText(v) : QStringLiteral("255,255,255,0"));
}

void GxWidget::setBackgroundColor(const QColor& color)
{
    setPropertyValue(QStringLiteral("backgroundColor"), GxValues::colorToText(color));
}

QString GxWidget::actions() const
{
    // The same text for each widget; the actions themselves are in the record's menuActions.
    return tr("(click to edit...)");
}

QString GxWidget::link() const
{
    return m_data->properties.value(QStringLiteral("link")).toString();
}

void GxWidget::setLink(const QString& link)
{
    setPropertyValue(QStringLiteral("link"), link);
}

bool GxWidget::isLocked() const
{
    if (m_decodedLocked < 0) {
        // The default is the opposite of visible: a missing or invalid entry means not locked.
        const auto it = m_data->properties.constFind(QStringLiteral("locked"));
        m_decodedLocked = (it != m_data->properties.cend() && it->toBool()) ? 1 : 0;
    }
    return m_decodedLocked == 1;
}

void GxWidget::setLocked(bool locked)
{
    setPropertyValue(QStringLiteral("locked"), locked);
}

void GxWidget::setPropertyValue(const QString& name, const QVariant& value)
{
    // A missing entry counts as different from any value: setVisible(true) on a record without it
    // stores true and signals, although isVisible() was already true.
    const auto it = m_data->properties.constFind(name);
    if (it != m_data->properties.cend() && GxValues::sameValue(it.value(), value))
        return;
    // The order matters. The first signal goes out while the record still holds the old value, and
    // the decoded copy is dropped before the second, whose listeners may read the new value at
    // once.
    emit propertyAboutToChange(name);
    writeProperty(name, value);
    forgetDecoded(name);
    emit propertyChanged(name);
}

// Returns whether the record changed. It neither emits nor drops decoded copies; both are left to
// the caller.
bool GxWidget::writeProperty(const QString& name, const QVariant& value)
{
    // One look-up: a step on thousands of objects writes each one's place.
    const auto it = m_data->properties.find(name);
    if (it == m_data->properties.end())
        m_data->properties.insert(name, value);
    else if (GxValues::sameValue(it.value(), value))
        return false;
    else
        it.value() = value;
    return true;
}

void GxWidget::decodeForPaint() const
{
    // The getters are called for their side effect of filling the kept copies. A widget without a
    // stored place keeps none and works its rectangle out on each call. An override calls this
    // first and then decodes its own values.
    rect();
    isLocked();
    isVisible();
    image();
}

void GxWidget::forgetDecoded(const QString& name)
{
    // Marks one kept copy as stale, and the next read decodes it again. A subclass that keeps more
    // decoded values has to override this and call the base, or its getters go on returning old
    // ones.
    if (name == QLatin1String("rect"))
        m_rectDecoded = false;
    else if (name == kImage)
        m_imageDecoded = false;
    else if (name == QLatin1String("locked"))
        m_decodedLocked = -1;
    else if (name == QLatin1String("visible"))
        m_decodedVisible = -1;
}

// ---- property attributes

QString GxWidget::metaValue(const QString& propName, const QString& key, const QString& defaultValue) const
{
    // The default stands for a missing property or key; a key stored with an empty text gives that
    // empty text.
    const auto it = m_data->propertyAttributes.constFind(propName);
    if (it == m_data->propertyAttributes.cend())
        return defaultValue;
    const auto kit = it->constFind(key);
    return kit == it->cend() ? defaultValue : kit.value();
}

bool GxWidget::setMetaValue(const QString& propName, const QString& key, const QString& value)
{
    // Makes the attribute record if the property had none yet. No signal is sent.
    m_data->propertyAttributes[propName].insert(key, value);
    return true;
}

QString GxWidget::editorClass(const QString& propName) const
{
    return metaValue(propName, QStringLiteral("editorClass"));
}

QString GxWidget::placeholder(const QString& propName) const
{
    return metaValue(propName, QStringLiteral("placeholder"));
}

bool GxWidget::hasInlineEditor(const QString& propName) const
{
    // On by default, but any stored text other than "1", even "true" or an empty one, turns it
    // off.
    return metaValue(propName, QStringLiteral("inlineEditor"), QStringLiteral("1")) == QLatin1String("1");
}

bool GxWidget::isActionOnly(const QString& propName) const
{
    return metaValue(propName, QStringLiteral("actionOnly"), QStringLiteral("0")) == QLatin1String("1");
}

bool GxWidget::isReadOnly(const QString& propName) const
{
    // The text "true" does not count here, although hiddenProperties() accepts it for its own
    // attribute.
    return metaValue(propName, QStringLiteral("readOnly"), QStringLiteral("0")) == QLatin1String("1");
}

QString GxWidget::linkLabel() const
{
    return metaValue(QStringLiteral("link"), QStringLiteral("label"));
}

QString GxWidget::linkTarget() const
{
    // In HTML, _self opens the link in the frame that holds it.
    return metaValue(QStringLiteral("link"), QStringLiteral("target"), QStringLiteral("_self"));
}

// ---- property names

namespace {

// The names of the properties a class declares past QObject's, each once (a
// subclass may declare a property of a base again, as the slider's max and
// min), in declaration order. Kept a class: widgets ask for them each time a
// page is written.
QStringList declaredPropertyNames(const QMetaObject* meta)
{
    // The table is shared by all widgets, so both the look-up and the insertion happen under the
    // lock.
    static QMutex mutex;
    static QHash<const QMetaObject*, QStringList> known;
    QMutexLocker lock(&mutex);
    auto it = known.constFind(meta);
    if (it != known.cend())
        return *it;
    QStringList names;
    // Starting past QObject's own properties leaves out objectName. For the slider the walk meets
    // max twice, first the line edit's and then its own; the name keeps its first place.
    for (int i = GxWidget::propertyOffset(); i < meta->propertyCount(); ++i) {
        const QString name = QString::fromLatin1(meta->property(i).name());
        if (!names.contains(name))
            names.append(name);
    }
    return *known.insert(meta, names);
}

} // namespace

QStringList GxWidget::propertyNames(bool sorted) const
{
    QStringList names = declaredPropertyNames(metaObject());
    const QList<QByteArray> dynamic = dynamicPropertyNames();
    for (const QByteArray& name : dynamic) {
        const QString text = QString::fromLatin1(name);
        if (!names.contains(text))
            names.append(text);
    }
    // Taken out last, so that an attribute can hide a declared property as well as a dynamic one.
    const QStringList hidden = hiddenProperties();
    for (const QString& name : hidden)
        names.removeAll(name);
    return sorted ? sortPropertyNames(names) : names;
}

// For example, the names zeta, text, @b and rect, with @b listed in the definition, come out as
// rect, text, @b, zeta. The result holds names passed in and no others, each once.
QStringList GxWidget::sortPropertyNames(const QStringList& names) const
{
    static const QStringList kOrder = {
        QStringLiteral("image"),       QStringLiteral("rect"),         QStringLiteral("zorder"),
        QStringLiteral("enabled"),     QStringLiteral("visible"),      QStringLiteral("text"),
        QStringLiteral("font"),        QStringLiteral("textColor"),    QStringLiteral("backgroundColor"),
        QStringLiteral("imageTextGap"), QStringLiteral("hAlign"),      QStringLiteral("vAlign"),
        QStringLiteral("min"),         QStringLiteral("max")};
    // The fixed order first, then the definition's names in their order,
    // then the rest by name.
    QStringList result;
    result.reserve(names.size());
    for (const QString& name : kOrder) {
        if (names.contains(name))
            result.append(name);
    }
    // The definition may list names that are hidden or not Qt properties of this widget; those are
    // not in names and are skipped.
    for (const QString& name : qAsConst(m_data->propertyNames)) {
        if (!kOrder.contains(name) && !result.contains(name) && names.contains(name))
            result.append(name);
    }
    QStringList rest;
    for (const QString& name : names) {
        if (!result.contains(name) && !rest.contains(name))
            rest.append(name);
    }
    // By case, capitals come before small letters: Zoom before alpha.
    rest.sort(Qt::CaseSensitive);
    return result + rest;
}

QStringList GxWidget::userPropertyNames(bool sorted) const
{
    // An @ followed by at least one word character, where letters of other scripts count too; a
    // lone @ does not match.
    static const QRegularExpression re(QStringLiteral("^%1\\w+").arg(QLatin1Char('@')),
                                       QRegularExpression::UseUnicodePropertiesOption);
    QStringList result;
    // Taken from the Qt properties and not from the record, with the hidden ones already gone.
    const QStringList names = propertyNames(sorted);
    for (const QString& name : names) {
        if (re.match(name).hasMatch())
            result.append(name);
    }
    return result;
}

int GxWidget::propertyOffset()
{
    // Lower indexes belong to QObject; propertyValue() and the list of declared names both start
    // here.
    return QObject::staticMetaObject.propertyCount();
}

QSize GxWidget::defaultSize()
{
    return QSize(80, 60);
}

// ---- user properties

bool GxWidget::updateUserProperty(const QString& name, const QHash<QString, QString>& attributes)
{
    // The leading @ keeps user properties apart from the widget's own, so a call cannot replace
    // the attributes of, say, rect.
    if (!name.startsWith(QLatin1Char('@'))) {
        LOG_ERROR() << "invalid user property name:" << name;
        return false;
    }
    if (!m_data->propertyNames.contains(name))
        m_data->propertyNames.append(name);
    // An invalid value gives a new property its entry. For a known property the value stays, while
    // its attributes are replaced as a whole.
    if (!m_data->properties.contains(name))
        m_data->properties.insert(name, QVariant());
    m_data->propertyAttributes.insert(name, attributes);
    return true;
}

bool GxWidget::removeUserProperty(const QString& name)
{
    if (!name.startsWith(QLatin1Char('@'))) {
        LOG_WARN() << "invalid user property name:" << name;
        return false;
    }
    // Name, value, attributes and event go together; an event left behind would stay bound to a
    // property that is gone. A name with @ that was not there still returns true.
    m_data->propertyNames.removeAll(name);
    m_data->properties.remove(name);
    m_data->propertyAttributes.remove(name);
    removeEvent(m_data->valueEvents, name);
    forgetDecoded(name);
    return true;
}

// ---- value events

GxValueEvent GxWidget::valueEvent(const QString& propName) const
{
    // An unknown name gives an empty event, not yet stored; its name is filled in so that the
    // caller can tell which property it is for.
    GxValueEvent event = m_data->valueEvents.value(propName);
    if (event.propName.isEmpty())
        event.propName = propName;
    return event;
}

bool GxWidget::isBound(const QString& propName) const
{
    // An event with rules but no data source counts as unbound.
    const auto it = m_data->valueEvents.constFind(propName);
    return it != m_data->valueEvents.cend() && !it->dataSource.isEmpty();
}

bool GxWidget::isCompatible(const GxValueEvent& event, const Slot* slot)
{
    // Without a slot there is nothing to compare, so this succeeds; bindValueEvent() refuses a
    // null slot by a check of its own.
    if (!slot)
        return true;
    const QString slotType = slot->dataType();
    const QString eventType = event.processor.value(QStringLiteral("dataType")).toString();
    if (eventType.isEmpty())
        return true;
    if (slot->manifest() && slot->manifest()->hasRange()) {
        // A typed event that has no labels recorded yet needs exactly the slot's type, without the
        // numeric leniency below.
        const auto it = event.processor.constFind(QStringLiteral("rangeLabels"));
        if (it == event.processor.cend())
            return eventType == slotType;
        const QStringList labels = it->toString().split(QLatin1Char(','));
        // The order counts as well as the texts, since rules refer to labels by position: "Off,On"
        // does not fit a slot with On, Off. Equal labels still have to pass the type test below.
        if (labels != slot->manifest()->range())
            return false;
    }
    if (eventType == slotType)
        return true;
    // So an int event accepts a float slot, but not a bool one.
    return isNumericType(slotType) && isNumericType(eventType);
}

void GxWidget::prepareEvent(GxValueEvent& event, IComponent* component, Slot* slot, bool fromWidget)
{
    if (!component || !slot)
        return;
    // Built aside and assigned after the type check, so a missing type leaves the event as it was
    // rather than half filled.
    GxVariantHash source;
    source.insert(QStringLiteral("compPath"), component->relativePath());
    source.insert(QStringLiteral("slotName"), slot->name());
    ComponentType* type = component->componentType();
    if (!type) {
        LOG_WARN() << "can not find component type by path: " << component->relativePath();
        return;
    }
    source.insert(QStringLiteral("typeName"), type->qualifiedName());
    event.dataSource = source;
    event.processor.insert(QStringLiteral("dataType"), slot->dataType());
    if (event.processor.value(QStringLiteral("value")).toString() == QLatin1String("CompSlotPath"))
        event.processor.insert(QStringLiteral("compSlotPath"), slot->qualifiedName(component->relativePath()));
    // Does nothing in the base class. In the label and the line edit, fromWidget true puts the
    // shown text into the event, and false sets the event's format on the widget, which changes
    // its record.
    syncFormatString(event, fromWidget);

    SlotManifest* manifest = slot->manifest();
    if (manifest && manifest->hasRange()) {
        const QStringList labels = manifest->range();
        bool ok = false;
        // The slot's minimum is the number of the first label: with a minimum of 1, Symbol 3 gives
        // index 2, the third label. A minimum that is no integer counts as 0 and stores no offset.
        int offset = slot->min().toInt(&ok);
        if (ok)
            event.processor.insert(QStringLiteral("rangeOffset"), offset);
        else
            offset = 0;
        event.processor.insert(QStringLiteral("rangeLabels"), labels.join(QLatin1Char(',')));
        for (GxVariantHash& rule : event.rules) {
            // A rule without a Symbol reads as 0 before the offset is taken off.
            const int index = rule.value(QStringLiteral("Symbol")).toInt() - offset;
            if (index >= 0 && index < labels.size()) {
                rule.insert(QStringLiteral("Symbol_label"), labels.at(index));
            } else {
                LOG_ERROR() << "invalid Symbol value or offset(value: " << index << "offset: " << offset;
                // Written on failure too, so that a label from an earlier binding does not stay.
                rule.insert(QStringLiteral("Symbol_label"), QString());
            }
        }
    }
    if (slot->isBool() && manifest) {
        // The position is the state: 0 false, 1 true, 2 null. For a slot that does not allow null,
        // state 2 lies past the end of the list.
        QStringList labels = {manifest->falseText(), manifest->trueText()};
        if (manifest->isAllowNull())
            labels.append(manifest->nullText());
        event.processor.insert(QStringLiteral("boolLabels"), labels.join(QLatin1Char(',')));
        for (GxVariantHash& rule : event.rules) {
            const int index = rule.value(QStringLiteral("State")).toInt();
            if (index >= 0 && index < labels.size()) {
                rule.insert(QStringLiteral("State_label"), labels.at(index));
            } else {
                // A state the slot cannot take gets no label.
                LOG_ERROR() << "invalid State value(value: " << index << "labels: " << labels.size();
                rule.insert(QStringLiteral("State_label"), QString());
            }
        }
    }
}

bool GxWidget::bindValueEvent(const QString& propName, IComponent* component, Slot* slot, bool fromWidget)
{
    // Binds an event the widget already has; a name without one is refused rather than created.
    const auto it = m_data->valueEvents.constFind(propName);
    if (it == m_data->valueEvents.cend())
        return false;
    // A refused binding leaves the stored event untouched, and syncFormatString() still sees the
    // widget's text as it was before the binding.
    GxValueEvent copy = it.value();
    if (!isCompatible(copy, slot))
        return false;
    // Without a component, slot or known type nothing can be bound: the event
    // would stay unbound, so that is no success.
    if (!component || !slot)
        return false;
    if (!component->componentType()) {
        LOG_WARN() << "can not find component type by path: " << component->relativePath();
        return false;
    }
    prepareEvent(copy, component, slot, fromWidget);
    // Taken before the insertion, which overwrites the old component path.
    const QHash<QString, QString> previous = collectEventSources(m_data->valueEvents);
    m_data->valueEvents.insert(propName, copy);
    // The shown text or image can come from the event, so its kept copy has to go before
    // loadPixmap() asks for the path.
    forgetDecoded(propName);
    loadPixmap();
    updateMenuActions();
    // Emitted directly, as valueEventChanged, which would bring it along, is not sent here.
    emit dataChanged(QStringLiteral("valueEventMap"));
    emitDataSourceChanges(previous);
    return true;
}

void GxWidget::bindAllValueEvents(IComponent* component, Slot* slot, bool fromWidget)
{
    // The names are copied first because binding writes to the map. They come in key order, and
    // the first event that takes the slot ends the search, so at most one is bound.
    const QStringList names = m_data->valueEvents.keys();
    for (const QString& name : names) {
        if (bindValueEvent(name, component, slot, fromWidget))
            return;
    }
}

void GxWidget::setValueEvent(const QString& propName, const GxValueEvent& event)
{
    if (propName.isEmpty())
        return;
    // Read before the new event replaces the old one. An unbound event counts as an empty path.
    QString prev;
    const auto it = m_data->valueEvents.constFind(propName);
    if (it != m_data->valueEvents.cend() && !it->dataSource.isEmpty())
        prev = it->compPath();
    m_data->valueEvents.insert(propName, event);
    forgetDecoded(propName);
    // Listeners already read the new event here, but the picture and the menu actions are brought
    // up to date after this signal.
    emit valueEventChanged(propName);
    loadPixmap();
    updateMenuActions();
    // A change of rules on the same component leaves the path equal and sends no source signal.
    const QString cur = event.dataSource.isEmpty() ? QString() : event.compPath();
    if (prev != cur)
        emit eventDataSourceChanged(propName, prev, cur);
}

void GxWidget::deleteEvent(const QString& propName)
{
    QString prev;
    bool hasPrev = false;
    const auto it = m_data->valueEvents.constFind(propName);
    if (it != m_data->valueEvents.cend() && !it->dataSource.isEmpty()
        && it->dataSource.contains(QStringLiteral("compPath"))) {
        prev = it->compPath();
        // Kept apart from the path itself, so that a bound event with an empty path is still
        // reported.
        hasPrev = true;
    }
    removeEvent(m_data->valueEvents, propName);
    forgetDecoded(propName);
    emit valueEventChanged(propName);
    loadPixmap();
    updateMenuActions();
    if (hasPrev)
        emit eventDataSourceChanged(propName, prev, QString());
}

int GxWidget::removeEvent(QMap<QString, GxValueEvent>& events, const QString& propName)
{
    // Gives the number removed, 0 for an unknown name.
    return events.remove(propName);
}

QHash<QString, QString> GxWidget::collectEventSources(const QMap<QString, GxValueEvent>& events)
{
    QHash<QString, QString> sources;
    for (auto it = events.cbegin(); it != events.cend(); ++it) {
        // Unbound events are left out; a later look-up gives an empty path for them, which is how
        // emitDataSourceChanges() reads unbound.
        if (!it->dataSource.isEmpty())
            sources.insert(it.key(), it->compPath());
    }
    return sources;
}

void GxWidget::emitDataSourceChanges(const QHash<QString, QString>& previous)
{
    // Walks the present events, so one removed since the snapshot is not reported; deleteEvent()
    // sends that signal itself.
    for (auto it = m_data->valueEvents.cbegin(); it != m_data->valueEvents.cend(); ++it) {
        const QString prev = previous.value(it.key());
        const QString cur = it->dataSource.isEmpty() ? QString() : it->compPath();
        if (prev != cur)
            emit eventDataSourceChanged(it.key(), prev, cur);
    }
}

// ---- menu actions

void GxWidget::setMenuActions(const QList<GxMenuAction>& actions)
{
    // updateMenuActions() ends here after each event change, and this test keeps it quiet when the
    // rebuilt list is the same.
    if (m_data->menuActions == actions)
        return;
    m_data->menuActions = actions;
    emit menuActionChanged(QStringLiteral("menuAction"));
}

void GxWidget::updateMenuActions()
{
    // A context of another kind, or none, leaves the actions as they are.
    auto* device = qobject_cast<ISedonaData*>(m_context.data());
    if (!device)
        return;
    const QList<GxMenuAction> old = m_data->menuActions;
    // Built from the present events, so actions of a component that no event refers to any more
    // drop out, unless they are moved below.
    QList<GxMenuAction> result;
    QList<QPair<QString, QString>> seen;
    for (auto it = m_data->valueEvents.cbegin(); it != m_data->valueEvents.cend(); ++it) {
        const QString compPath = it->dataSource.value(QStringLiteral("compPath")).toString();
        const QString typeName = it->dataSource.value(QStringLiteral("typeName")).toString();
        const QPair<QString, QString> key(compPath, typeName);
        // Several events may use one component; its actions are listed once.
        if (seen.contains(key))
            continue;
        seen.append(key);

        bool found = false;
        QSet<QString> otherPaths;
        for (const GxMenuAction& action : old) {
            if (action.typeName != typeName)
                continue;
            if (action.compPath == compPath) {
                // A component that had actions keeps them with their labels and show flags.
                result.append(action);
                found = true;
            } else {
                otherPaths.insert(action.compPath);
            }
        }
        if (found)
            continue;
        // Treated as a move to another component of the same type. If the old actions of that type
        // all lie on /a and an event now points to /b, they are copied to /b with their labels and
        // flags. With two or more other paths the source is unclear, so the defaults are built
        // below.
        if (otherPaths.size() == 1) {
            const QString from = *otherPaths.cbegin();
            for (const GxMenuAction& action : old) {
                if (action.typeName == typeName && action.compPath == from) {
                    GxMenuAction moved = action;
                    moved.compPath = compPath;
                    result.append(moved);
                }
            }
            continue;
        }
        Schema* schema = device->schema();
        // Without a schema, or with a type it does not know, the component gets no actions.
        ComponentType* type = schema ? schema->lookupType(typeName) : nullptr;
        if (!type)
            continue;
        const QList<Slot*> actionSlotList = type->actionSlots();
        for (Slot* slot : actionSlotList) {
            const QString argType = slot->dataType();
            // Offers slots that take no argument or a primitive one; others are left out of the
            // menu.
            if (argType.isEmpty() || argType.toLower() == QLatin1String("void") || slot->isPrimitive()) {
                GxMenuAction action;
                action.show = true;
                action.compPath = compPath;
                action.slotName = slot->name();
                action.label = slot->name();
                action.typeName = type->qualifiedName();
                result.append(action);
            }
        }
    }
    setMenuActions(result);
}

QString GxWidget::actionsToolTip() const
{
    if (m_data->menuActions.isEmpty())
        return QStringLiteral("<b>No action available</b>");
    // Hidden actions are listed too, in plain type; the visible ones are bold.
    QString text = QStringLiteral("<span><i>Actions:</i></span><ul>");
    for (const GxMenuAction& action : qAsConst(m_data->menuActions)) {
        // One fill for all places, so that a label holding "%2" stays as it
        // is; every inserted text is escaped.
        if (action.show)
            text += QStringLiteral("<li><b>%1</b> (%2 %3)</li>")
                        .arg(action.label.toHtmlEscaped(), action.compPath.toHtmlEscaped(),
                             QStringLiteral("visible"));
        else
            text += QStringLiteral("<li>%1 (%2 %3)</li>")
                        .arg(action.label.toHtmlEscaped(), action.compPath.toHtmlEscaped(), tr("hidden"));
    }
    text += QStringLiteral("</ul>");
    return text;
}

// ---- geometry and drawing

void GxWidget::loadPixmap() const
{
    // Read again when the path or the file's size changed.
    const QString path = image();
    const QFileInfo info = path.isEmpty() ? QFileInfo() : QFileInfo(path);
    const bool exists = !path.isEmpty() && info.isFile();
    // A missing file counts as size 0, so one that appears later with content differs and is read.
    const qint64 size = exists ? info.size() : 0;
    if (m_pixmapRead && size == m_pixmapSize && path == m_pixmapPath)
        return;
    // Cleared before reading, so that a missing or unreadable file does not leave the previous
    // picture.
    m_pixmap = QPixmap();
    if (exists) {
        ++m_pixmapLoads;
        if (!m_pixmap.load(path))
            m_pixmap = QPixmap();
    }
    // Set after a failed read as well, so the same path and size are not tried again at every
    // paint.
    m_pixmapRead = true;
    m_pixmapPath = path;
    m_pixmapSize = size;
}

void GxWidget::render(QPainter* painter)
{
    loadPixmap();
    if (!painter || m_pixmap.isNull())
        return;
    // The call is virtual, so a subclass can place the picture elsewhere; it is drawn at its own
    // size, unscaled.
    painter->drawPixmap(propertyRect(kImage, painter).topLeft(), m_pixmap);
}

QVariant GxWidget::propertyValue(const QString& name) const
{
    const QMetaObject* meta = metaObject();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    // Covers both -1 for an unknown name and QObject's own properties. Dynamic properties have no
    // index here, so they give an invalid value too.
    if (index < propertyOffset())
        return QVariant();
    return meta->property(index).read(this);
}

QSize GxWidget::preferredSize() const
{
    // The picture's size goes before the stored one, the reverse of rect().
    loadPixmap();
    if (!m_pixmap.isNull() && m_pixmap.width() > 0 && m_pixmap.height() > 0)
        return m_pixmap.size();
    const QRect r = rect();
    if (r.width() > 0 && r.height() > 0)
        return r.size();
    return defaultSize();
}

QRect GxWidget::propertyRect(const QString& name, QPainter* painter) const
{
    Q_UNUSED(painter)
    if (name != kImage)
        return QRect();
    loadPixmap();
    const QRect r = rect();
    const int pw = m_pixmap.width();
    const int ph = m_pixmap.height();
    // In the widget's own coordinates: a 40 by 20 picture in a 100 by 60 widget starts at 30,20. A
    // picture larger than the widget gets a negative corner, and without a picture the area is
    // empty.
    return QRect((r.width() - pw) / 2, (r.height() - ph) / 2, pw, ph);
}

QHash<QString, QHash<QString, QVariant>> GxWidget::editorAttributes() const
{
    QHash<QString, QHash<QString, QVariant>> result;
    for (auto it = m_data->propertyAttributes.cbegin(); it != m_data->propertyAttributes.cend(); ++it) {
        const auto range = it->constFind(QStringLiteral("range"));
        if (range == it->cend())
            continue;
        const QString separator = it->value(QStringLiteral("separator"), QStringLiteral(","));
        // With the default separator, the range "Low, High" gives the choices Low and High, as the
        // blanks are trimmed.
        QStringList items = range->split(separator);
        for (QString& item : items)
            item = item.trimmed();
        QHash<QString, QVariant> attributes;
        attributes.insert(QStringLiteral("enumNames"), items);
        result.insert(it.key(), attributes);
    }
    return result;
}

QStringList GxWidget::pseudoProperties() const
{
    return {QStringLiteral("actions")};
}

bool GxWidget::isBindable(const QString& name) const
{
    // Asks the virtual list, so a subclass that adds pseudo properties makes them unbindable as
    // well.
    return !pseudoProperties().contains(name);
}

void GxWidget::syncFormatString(GxValueEvent& event, bool fromWidget)
{
    Q_UNUSED(event)
    Q_UNUSED(fromWidget)
}

QVariant GxWidget::fromStoredValue(const QHash<QString, QVariant>& values, const QString& name) const
{
    // Reads the values passed in, not this widget's record, so the result does not depend on the
    // widget's present state.
    if (name == QLatin1String("backgroundColor"))
        return QVariant::fromValue(GxValues::textToColor(values.value(name).toString()));
    return values.value(name);
}

const GxWidgetData* GxWidget::widgetData() const
{
    // Stays the widget's property and is deleted with it, so the pointer must not be kept longer
    // than the widget.
    return m_data;
}

QStringList GxWidget::hiddenProperties() const
{
    QStringList hidden;
    for (auto it = m_data->propertyAttributes.cbegin(); it != m_data->propertyAttributes.cend(); ++it) {
        // A property is hidden when its valid attribute holds something other than 1 or true, in
        // whatever case; without the attribute it is shown.
        const auto valid = it->constFind(QStringLiteral("valid"));
        if (valid == it->cend() || *valid == QLatin1String("1") || *valid == QLatin1String("true"))
            continue;
        const QString lower = valid->toLower();
        if (lower != QLatin1String("1") && lower != QLatin1String("true"))
            hidden.append(it.key());
    }
    return hidden;
}

void GxWidget::onPropertyModified(const QString& name, const QString& value)
{
    // Qt converts the text to a declared property's type and calls its setter, which signals the
    // change; an undeclared name becomes a dynamic property.
    setProperty(name.toLatin1().constData(), value);
}
