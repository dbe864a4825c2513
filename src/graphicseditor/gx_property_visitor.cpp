/*
 * Fills a property browser with rows for an object's properties and passes edits back. The panel
 * holds the browser, the manager and the visitor and wires them together. For a widget, the
 * visitor first settles each property's row type and attributes, then lets the base class create
 * the rows. A changed value travels from the manager's signal to the visitor, where an image path
 * may be replaced before the base class handles it.
 */
#include "gx_property_visitor.h"

#include "app_paths.h"
#include "gx_widget.h"
#include "property.h"
#include "tree_property_browser.h"
#include "utils.h"
#include "variant_editor_factory.h"
#include "variant_property_manager.h"

#include <QColor>
#include <QFont>
#include <QMetaProperty>
#include <QTextDocument>

namespace {

// Leading order for objects that are not widgets; sortProperties() puts names missing from this
// list after it.
const QStringList& fixedOrder()
{
    static const QStringList order{"image",           "rect",          "zorder", "enabled", "visible",
                                   "text",            "font",          "textColor",
                                   "backgroundColor", "imageTextGap",  "hAlign", "vAlign",  "min", "max"};
    return order;
}

} // namespace

GxPropertyVisitor::GxPropertyVisitor(AbstractPropertyBrowser* browser, VariantPropertyManager* manager,
                                     QObject* parent)
    : PropertyVisitor(browser, manager, parent)
{
    // Connected on construction, before any rows are created, so that a "text" row gets its format
    // help as it is added.
    connect(this, &PropertyVisitor::propertyAdded, this, &GxPropertyVisitor::onPropertyAdded);
}

// The attributes are taken by value, so what is filled in here lasts for this call only. They are
// prepared for all of the widget's properties, even when names asks for a few, and must be
// complete before the base class runs.
Property* GxPropertyVisitor::createProperties(QObject* obj, QStringList names,
                                              QHash<QString, QHash<QString, QVariant>> attributes)
{
    auto* widget = qobject_cast<GxWidget*>(obj);
    if (widget) {
        const QStringList all = widget->propertyNames(false);
        for (const QString& name : all)
            initPropertyAttributes(widget, name, attributes);
    }
    return PropertyVisitor::createProperties(obj, names, attributes);
}

// The first matching rule wins, so the order of the tests matters. An hAlign with a data source,
// for example, becomes a label-info row with the event icon and never reaches the enum test.
void GxPropertyVisitor::initPropertyAttributes(GxWidget* widget, const QString& name,
                                               QHash<QString, QHash<QString, QVariant>>& attributes)
{
    const int labelInfo = VariantPropertyManager::labelInfoTypeId();
    const GxValueEvent event = widget->valueEvent(name);
    if (!event.dataSource.isEmpty()) {
        insertPropertyType(widget, name, labelInfo);
        QHash<QString, QVariant> a{{"iconPath", QStringLiteral("images/icons/x16/event_edit.png")}};
        if (!event.compPath().isEmpty())
            a.insert("_toolTip", plainToolTip(tr("Event Binding: %1.%2").arg(event.compPath(), event.slotName())));
        // Replaces the whole attribute set for this name, including anything the caller passed in.
        attributes.insert(name, a);
        return;
    }
    // The caller's attributes stay untouched here, so its enumNames still reach the base class.
    if (name == QLatin1String("hAlign") || name == QLatin1String("vAlign")
        || attributes.value(name).contains(QStringLiteral("enumNames"))) {
        insertPropertyType(widget, name, VariantPropertyManager::enumTypeId());
        return;
    }
    if (name == QLatin1String("actions")) {
        insertPropertyType(widget, name, labelInfo);
        attributes.insert(name, {{"iconPath", QStringLiteral("images/icons/x16/action.png")},
                                 {"_toolTip", widget->actionsToolTip()}});
        return;
    }
    if (name == QLatin1String("link")) {
        insertPropertyType(widget, name, labelInfo);
        attributes.insert(name, {{"iconPath", QStringLiteral("images/icons/x16/link.png")},
                                 {"placeHolder", tr("(click to edit...)")},
                                 {"_toolTip", plainToolTip(widget->link())}});
        return;
    }
    if (widget->metaValue(name, QStringLiteral("type")) == QLatin1String("@Image")) {
        insertPropertyType(widget, name, VariantPropertyManager::imageFileDataTypeId());
        return;
    }
    const QString placeholder = widget->placeholder(name);
    // A property with an inline editor gets no type override, only its placeholder if it has one.
    if (widget->hasInlineEditor(name)) {
        if (!placeholder.isEmpty())
            attributes.insert(name, {{"placeHolder", placeholder}});
        return;
    }
    // Without an inline editor, a named editor class makes this a label-info row; with no editor
    // class the type is not overridden.
    const QString editorClass = widget->editorClass(name);
    if (!editorClass.isEmpty())
        insertPropertyType(widget, name, labelInfo);
    if (editorClass == QLatin1String("actionEditor"))
        attributes.insert(name, {{"iconPath", QStringLiteral("images/icons/x16/action.png")},
                                 {"placeHolder", tr("(click to edit...)")}});
    if (!placeholder.isEmpty())
        attributes.insert(name, {{"placeHolder", placeholder}});
}

GxWidget* GxPropertyVisitor::propertyWidget(Property* row) const
{
    return qobject_cast<GxWidget*>(propertyObject(row));
}

// An empty label falls back to the name: name "a1" with class "Label" gives "a1 [Label]". Both
// strings go in through one arg() call, so a "%2" inside a label stays literal.
QString GxPropertyVisitor::groupName(QObject* obj)
{
    if (auto* widget = qobject_cast<GxWidget*>(obj)) {
        const QString label = widget->label().isEmpty() ? widget->name() : widget->label();
        return QStringLiteral("%1 [%2]").arg(label, widget->widgetClass());
    }
    return PropertyVisitor::groupName(obj);
}

QStringList GxPropertyVisitor::propertyNames(QObject* obj, QStringList filter)
{
    QStringList names;
    if (!obj)
        return names;
    if (auto* widget = qobject_cast<GxWidget*>(obj)) {
        names = widget->propertyNames(false);
    } else {
        // Starting after QObject's own properties leaves out objectName. The base class is asked
        // with an empty filter because the filter is applied below to the joined list, which may
        // hold a name twice.
        const QMetaObject* meta = obj->metaObject();
        for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
            names << QString::fromLatin1(meta->property(i).name());
        names << PropertyVisitor::propertyNames(obj, QStringList());
    }
    if (filter.isEmpty())
        return names;
    // The result keeps the object's order, not the filter's, and filter names the object lacks are
    // dropped.
    QStringList filtered;
    for (const QString& n : names) {
        if (filter.contains(n))
            filtered << n;
    }
    return filtered;
}

// A widget sorts its own names. For other objects the fixed order comes first, then the rest
// sorted by case, with duplicates dropped: b, max, A, rect, b becomes rect, max, A, b.
QStringList GxPropertyVisitor::sortProperties(QObject* obj, QStringList names)
{
    if (auto* widget = qobject_cast<GxWidget*>(obj))
        return widget->sortPropertyNames(names);
    QStringList result;
    for (const QString& n : fixedOrder()) {
        if (names.contains(n))
            result << n;
    }
    QStringList rest;
    for (const QString& n : names) {
        if (!result.contains(n) && !rest.contains(n))
            rest << n;
    }
    rest.sort(Qt::CaseSensitive);
    return result + rest;
}

void GxPropertyVisitor::setPropertyValue(VariantProperty* property, QVariant value)
{
    if (!property)
        return;
    // Label-info rows show text, so colours and fonts are turned into strings first; other values
    // pass through unchanged.
    if (property->propertyType() == VariantPropertyManager::labelInfoTypeId()) {
        if (value.typeId() == QMetaType::QColor) {
            property->setValue(colorToString(value.value<QColor>()));
            return;
        }
        if (value.typeId() == QMetaType::QFont) {
            property->setValue(fontToString(value.value<QFont>()));
            return;
        }
    }
    property->setValue(value);
}

void GxPropertyVisitor::onPropertyChanged(const GxWidget* widget, const QString& name)
{
    PropertyVisitor::onPropertyChanged(widget, name);
}

// This is plain text with line breaks, so it has to go through plainToolTip() before it is joined
// to rich text.
QString GxPropertyVisitor::formatHelp()
{
    return QStringLiteral(
        "Syntax: \n"
        "  PlainText | [PrefixString] FormatCharacter [SubfixString] \n"
        "\n"
        "Examples:\n"
        "  Text 'Graphic Portal' will just display 'Graphic Portal'\n"
        "  Text 'Temp is %s C' will format '28.12' to 'Temp is 28.12 C' \n"
        "  Text '%.2f' will format '10.12345' to '10.12' \n"
        "  Text '%f' will format '10.12345' to '10.12345' \n"
        "  Text '%#x' will format '100' to '0x64'\n"
        "  Text '%%' will output '%' character\n"
        "\n"
        "  Placeholder '%(name)' will be component's name\n"
        "  Placeholder '%(parentName)' will be parent component's name\n"
        "  Placeholder '%(parentName) > %(name): %.2f' will multiple format like 'parentName > name: 10.12'\n");
}

// Escapes markup characters and keeps spaces and line breaks. Empty text is returned early because
// the conversion would wrap it in paragraph tags, and the tip would no longer be empty.
QString GxPropertyVisitor::plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

void GxPropertyVisitor::onPropertyAdded(const QString& name, Property* property)
{
    if (!property || name != QLatin1String("text"))
        return;
    const QString tip = property->toolTip();
    // With no tip to join, the help can stay plain text.
    if (tip.isEmpty()) {
        property->setToolTip(formatHelp());
        return;
    }
    // The binding above is rich text already: the help joins it as such.
    property->setToolTip(tip + plainToolTip(QStringLiteral("---------------------------\n\n") + formatHelp()));
}

// For image rows a non-empty string is replaced by the path that generalizeGxImagePath() returns.
// If that is empty the entered path is kept, and an empty value, meaning no image, goes on as it
// is.
void GxPropertyVisitor::onValueChanged(Property* property, QVariant value)
{
    VariantProperty* row = m_manager ? m_manager->variantProperty(property) : nullptr;
    if (row && row->propertyType() == VariantPropertyManager::imageFileDataTypeId()
        && value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
        const QString imported = generalizeGxImagePath(value.toString(), false);
        if (!imported.isEmpty())
            value = imported;
    }
    PropertyVisitor::onValueChanged(property, value);
}

GxPropertyEditorPanel::GxPropertyEditorPanel(TreePropertyBrowser* browser, VariantPropertyManager* manager,
                                             QObject* parent)
    : QObject(parent)
    , m_browser(browser)
    , m_manager(manager)
{
    // A manager created here is a child of the panel; one passed in keeps its parent.
    if (!m_manager)
        m_manager = new VariantPropertyManager(this);
    // Only a browser created here gets an editor factory and these display settings. One passed in
    // is used as the caller set it up, and needs its own factory for the manager if its rows are
    // to be edited.
    if (!m_browser) {
        m_browser = new TreePropertyBrowser;
        auto* factory = new VariantEditorFactory(this);
        m_browser->setFactoryForManager(m_manager, factory);
        m_browser->setHeaderVisible(false);
        m_browser->setRootIsDecorated(false);
        m_browser->setPropertiesWithoutValueMarked(true);
        m_browser->setResizeMode(TreePropertyBrowser::ResizeToContents);
    }
    // Must follow both fallbacks above, since the visitor is given the final browser and manager.
    m_visitor = new GxPropertyVisitor(m_browser, m_manager, this);
    // Connected before the panel's own valueChanged: direct connections run in the order they were
    // made, so the visitor has handled a change before the panel reports it. The connection names
    // the base class method, so the version in this class is reached through virtual dispatch.
    connect(m_manager, &VariantPropertyManager::valueChanged, m_visitor, &PropertyVisitor::onValueChanged,
            Qt::UniqueConnection);
    connect(m_manager, &VariantPropertyManager::valueChanged, this, &GxPropertyEditorPanel::valueChanged);
    connect(m_browser, &TreePropertyBrowser::propertyStartEdit, this, &GxPropertyEditorPanel::propertyStartEdit);
}

// False means there is no browser or visitor. An object that yields no group adds nothing and
// still returns true.
bool GxPropertyEditorPanel::addProperties(QObject* object)
{
    if (!m_browser || !m_visitor)
        return false;
    if (Property* group = m_visitor->createProperties(object))
        m_browser->addProperty(group);
    return true;
}

// The attributes are starting values: the visitor may replace a name's whole set, for instance
// when that property has an event binding.
bool GxPropertyEditorPanel::addProperties(QObject* object, const QStringList& names,
                                          const QHash<QString, QHash<QString, QVariant>>& attributes)
{
    if (!m_browser || !m_visitor)
        return false;
    if (Property* group = m_visitor->createProperties(object, names, attributes))
        m_browser->addProperty(group);
    return true;
}

void GxPropertyEditorPanel::clear()
{
    // The browser lets go of its rows before the manager clears the properties behind them; the
    // visitor is cleared last.
    m_browser->clear();
    m_manager->clear();
    m_visitor->clear();
}
