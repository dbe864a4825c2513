/*
 * Holds one graphics page as an XML document and moves it between file, scene and widgets.
 * setContent() or loadFile() fills the DOM, create() turns its grObject elements into scene
 * objects and stores the names the scene gave them, and removeFromScene() relies on those names to
 * delete the objects again. In the other direction the build methods turn live widgets into page
 * elements. The binding methods read and rewrite component paths in place, and the canvas element
 * supplies position, size, format version and base binding path.
 */
#include "gx_doc.h"

#include "gx_lib_db.h"
#include "gx_values.h"
#include "i_graphic_scene.h"
#include "widgets/gx_dynamic_web_widget.h"
#include "widgets/gx_widget.h"

#include "app_paths.h"
#include "component_type.h"
#include "facet.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "schema.h"
#include "slot.h"
#include "slot_manifest.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

const QString kCanvas = QStringLiteral("canvas");

QString boolText(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// Gives the shortest text that reads back as the same double: 0.1 stays "0.1" rather than gaining
// digits, and no precision is lost between saving and loading.
QString numberText(double d)
{
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

QString elementPath(const QString& path)
{
    // A base path as whole elements: no trailing "/", the root is empty.
    QString p = path;
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

} // namespace

// ---- GxCanvas

GxCanvas::GxCanvas(QObject* parent)
    : QObject(parent)
{
}

void GxCanvas::setSize(const QSize& size)
{
    if (size == m_size)
        return;
    m_size = size;
    emit propertyChanged(QStringLiteral("size"));
}

void GxCanvas::setBackgroundColor(const QColor& color)
{
    if (color == m_backgroundColor && color.alpha() == m_backgroundColor.alpha())
        return;
    m_backgroundColor = color;
    emit propertyChanged(QStringLiteral("backgroundColor"));
}

// ---- GxDoc: reading

GxDoc::GxDoc(QObject* parent)
    : QObject(parent)
{
}

GxDoc::~GxDoc() = default;

// Created on first use, so the result is never null; a page that has not been filled is an empty
// document. setContent() refills this object rather than replacing it, and GxDoc keeps the
// ownership.
QDomDocument* GxDoc::document() const
{
    if (!m_doc)
        m_doc = std::make_unique<QDomDocument>();
    return m_doc.get();
}

bool GxDoc::setContent(const QByteArray& utf8, const QPointF* pastePoint)
{
    return setContent(QString::fromUtf8(utf8), pastePoint);
}

// Replaces the whole page. pastePoint, when given, is where create() will put the canvas's
// top-left corner; without one the earlier point is forgotten, so a reused document is not shifted
// by an old paste.
bool GxDoc::setContent(const QString& text, const QPointF* pastePoint)
{
    if (pastePoint)
        m_pastePoint = QPoint(int(pastePoint->x()), int(pastePoint->y()));
    else
        m_pastePoint.reset();
    QDomDocument* doc = document();
    doc->clear();
    QString message;
    int line = 0;
    int column = 0;
    if (!doc->setContent(text, false, &message, &line, &column)) {
        LOG_ERROR() << "GxDoc: parse error at line " << line << ", " << "column " << column << ": " << message;
        return false;
    }
    // Pages are written without an XML declaration.
    for (QDomNode n = doc->firstChild(); !n.isNull();) {
        // The next node is fetched first: once removed, n has no sibling to go on from.
        const QDomNode next = n.nextSibling();
        if (n.isProcessingInstruction() && n.nodeName() == QLatin1String("xml"))
            doc->removeChild(n);
        n = next;
    }
    // Other well-formed XML is refused but stays in document(), so callers must go by the result.
    if (doc->documentElement().tagName() != QLatin1String("grDoc")) {
        LOG_ERROR() << "invalid gx composite data format";
        return false;
    }
    return true;
}

// A path that is not a file returns false and leaves the present content untouched. A file that
// cannot be opened or read empties the document, so that a page loaded earlier does not pass for
// this one.
bool GxDoc::loadFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR() << "failed to open page file:" << path << "errors: " << file.errorString();
        setContent(QString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading breaks off, so the file's error state is
    // asked and a partial page is not parsed.
    if (file.error() != QFileDevice::NoError) {
        LOG_ERROR() << "failed to read page file:" << path << "errors: " << file.errorString();
        setContent(QString());
        return false;
    }
    return setContent(bytes);
}

QDomElement GxDoc::firstGrDoc() const
{
    QDomDocument* doc = document();
    QDomElement root = doc->documentElement();
    if (root.tagName() == QLatin1String("grDoc"))
        return root;
    const QList<QDomElement> list = gxDescendants(*doc, QStringLiteral("grDoc"));
    return list.isEmpty() ? QDomElement() : list.first();
}

// Unlike theCanvas(), accepts a page with several canvas elements and takes the first; position,
// size and single attributes are read through it.
QDomElement GxDoc::firstCanvas() const
{
    const QList<QDomElement> list = gxDescendants(*document(), kCanvas);
    return list.isEmpty() ? QDomElement() : list.first();
}

// Gives a null element when there is no canvas or more than one, so that an ambiguous page is left
// alone rather than changed at a guess.
QDomElement GxDoc::theCanvas() const
{
    const QList<QDomElement> list = gxDescendants(*document(), kCanvas);
    return list.size() == 1 ? list.first() : QDomElement();
}

// Issues a name that is not in used and records it there, so the next call cannot return it again.
// timestampSuffix() may give the same text in quick succession: after 100 more tries a counter is
// added, "X_1", then "X_2", until a name is free.
QString GxDoc::freshGroupName(QSet<QString>& used)
{
    QString name = timestampSuffix();
    for (int attempt = 0; used.contains(name) && attempt < 100; ++attempt)
        name = timestampSuffix();
    const QString base = name;
    for (int n = 1; used.contains(name); ++n)
        name = QStringLiteral("%1_%2").arg(base, QString::number(n));
    used.insert(name);
    return name;
}

// Drops the first element of a path from a version 0 page: "/app/a/b" becomes "/a/b" and "/app"
// becomes "/". A path without elements, empty or "/", is returned as it is.
QString GxDoc::upgradePath(const QString& path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return path;
    parts.removeFirst();
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

void GxDoc::create(IGraphicScene* scene)
{
    if (!scene) {
        LOG_ERROR() << "passed graphic scene pointer is null";
        return;
    }
    // The canvas corner lands on the paste point and the objects keep their distances. With the
    // canvas at (100, 50) and a paste at (300, 200) the offset is (200, 150), so an object at
    // (120, 60) goes to (320, 210). Without a paste point the offset is zero.
    QPoint offset;
    if (m_pastePoint)
        offset = *m_pastePoint - canvasPos();

    // A version that is missing or not a number, or a page without exactly one canvas, counts as 0
    // and has its binding paths upgraded below.
    double version = 0;
    const QDomElement canvas = theCanvas();
    if (!canvas.isNull()) {
        QMap<QString, QString> attributes;
        const QDomNamedNodeMap map = canvas.attributes();
        for (int i = 0; i < map.count(); ++i) {
            const QDomAttr attr = map.item(i).toAttr();
            attributes.insert(attr.name(), attr.value());
        }
        scene->initCanvas(attributes);
        bool ok = false;
        version = canvas.attribute(QStringLiteral("version")).toDouble(&ok);
        if (!ok)
            version = 0;
    }

    // Fresh group names never meet a group of the scene or one issued before.
    QSet<QString> usedGroups;
    const QStringList sceneGroups = scene->groupNames(false);
    for (const QString& g : sceneGroups)
        usedGroups.insert(g);

    const QList<QDomElement> layers = gxDescendants(*document(), QStringLiteral("layer"));
    for (const QDomElement& layer : layers) {
        // Maps old to fresh group names for one layer: members of a group in this layer share the
        // new name, while an equal name in another layer gets a different one.
        QHash<QString, QString> groups;
        QList<QDomElement> objects = gxDescendants(layer, QStringLiteral("grObject"));
        for (QDomElement& object : objects) {
            GxWidgetData* data = GxLibDB::parseWidgetData(object);
            if (version == 0) {
                for (GxValueEvent& event : data->valueEvents) {
                    const QString path = event.dataSource.value(QStringLiteral("compPath")).toString();
                    if (!path.isEmpty())
                        event.dataSource.insert(QStringLiteral("compPath"), upgradePath(path));
                }
                for (GxMenuAction& action : data->menuActions)
                    action.compPath = upgradePath(action.compPath);
            }
            if (!data->groupName.isEmpty()) {
                if (!groups.contains(data->groupName))
                    groups.insert(data->groupName, freshGroupName(usedGroups));
                data->groupName = groups.value(data->groupName);
            }
            const QPoint pos =
                GxValues::textToRect(data->properties.value(QStringLiteral("rect")).toString()).topLeft() + offset;
            const QString name = scene->createGxObject(data, pos);
            // Takes over the name the scene returned, so that objectNames(), and with it
            // removeFromScene(), finds the created object.
            object.setAttribute(QStringLiteral("name"), name);
            // Deleted right after the call, so createGxObject() must not hold on to the pointer.
            delete data;
        }
    }
}

// Works by the names stored in the page, which are those of the scene once create() has run on
// this document.
void GxDoc::removeFromScene(IGraphicScene* scene)
{
    if (!scene)
        return;
    const QStringList names = objectNames();
    for (const QString& name : names)
        scene->deleteGxObject(name);
}

// ---- GxDoc: writing

QDomDocument GxDoc::buildDomDocument(const QList<GxWidget*>& widgets, QMap<QString, QString> canvasAttributes)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("grDoc"));
    doc.appendChild(root);
    // Marks the page as one whose paths create() takes as they stand, and replaces a version
    // passed in. The map is a copy, so the caller's attributes do not change.
    canvasAttributes.insert(QStringLiteral("version"), QStringLiteral("1"));
    QDomElement canvas = doc.createElement(kCanvas);
    for (auto it = canvasAttributes.cbegin(); it != canvasAttributes.cend(); ++it)
        canvas.setAttribute(it.key(), it.value());
    QDomElement layers = doc.createElement(QStringLiteral("layers"));
    QDomElement layer = doc.createElement(QStringLiteral("layer"));
    canvas.appendChild(layers);
    layers.appendChild(layer);
    for (const GxWidget* widget : widgets) {
        if (widget)
            layer.appendChild(buildGrObjectNode(doc, widget));
    }
    root.appendChild(canvas);
    return doc;
}

// Writes one widget as a grObject element, which the caller still has to insert. Values come from
// the live widget where it lists the property and from its stored data otherwise, so that a
// property the widget does not list survives a save.
QDomElement GxDoc::buildGrObjectNode(QDomDocument& doc, const GxWidget* widget)
{
    const GxWidgetData* data = widget->widgetData();
    QDomElement object = doc.createElement(QStringLiteral("grObject"));
    object.setAttribute(QStringLiteral("name"), data->name);
    object.setAttribute(QStringLiteral("label"), data->label);
    object.setAttribute(QStringLiteral("dataTypeId"), data->dataTypeId);
    object.setAttribute(QStringLiteral("dataType"), data->dataType);
    object.setAttribute(QStringLiteral("widgetClass"), data->widgetClass);
    object.setAttribute(QStringLiteral("userPropertyEnabled"), boolText(data->userPropertyEnabled));
    object.setAttribute(QStringLiteral("groupName"), data->groupName);

    QDomElement properties = doc.createElement(QStringLiteral("properties"));
    // Holds the names the widget lists, pseudo properties included, so that the loop over the
    // stored properties below neither repeats them nor brings a pseudo property back.
    QSet<QString> written;
    const QStringList names = widget->propertyNames(true);
    const QStringList pseudo = widget->pseudoProperties();
    // A typed dynamic property without a value stays unset in the page.
    const auto* dynamic = qobject_cast<const GxDynamicWebWidget*>(widget);
    for (const QString& name : names) {
        written.insert(name);
        if (pseudo.contains(name))
            continue;
        const QVariant value = dynamic && dynamic->isUnset(name) ? QVariant(QString())
                                                                 : widget->property(name.toLatin1().constData());
        QHash<QString, QString> attributes = data->propertyAttributes.value(name);
        const QRect area = widget->propertyRect(name);
        if (area.isValid())
            attributes.insert(QStringLiteral("_rect"), GxValues::rectToText(area));
        properties.appendChild(buildPropertyNode(doc, name, value, attributes));
    }
    for (auto it = data->properties.cbegin(); it != data->properties.cend(); ++it) {
        if (written.contains(it.key()))
            continue;
        properties.appendChild(
            buildPropertyNode(doc, it.key(), it.value(), data->propertyAttributes.value(it.key())));
    }
    object.appendChild(properties);

    // The spelling of these two element names is part of the page format written here; changing it
    // changes the pages.
    QDomElement constraints = doc.createElement(QStringLiteral("contraints"));
    QStringList constraintNames = data->constraints.keys();
    // Sorted by name so that the same constraints come out in the same order at each save.
    constraintNames.sort();
    for (const QString& propName : qAsConst(constraintNames)) {
        QDomElement c = doc.createElement(QStringLiteral("contraint"));
        c.setAttribute(QStringLiteral("propName"), propName);
        const QMap<QString, QString> entries = data->constraints.value(propName);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            c.setAttribute(it.key(), it.value());
        constraints.appendChild(c);
    }
    object.appendChild(constraints);

    QDomElement events = doc.createElement(QStringLiteral("valueEvents"));
    for (auto it = data->valueEvents.cbegin(); it != data->valueEvents.cend(); ++it) {
        const GxValueEvent& event = it.value();
        if (event.propName.isEmpty())
            continue;
        QDomElement e = doc.createElement(QStringLiteral("valueEvent"));
        e.setAttribute(QStringLiteral("propName"), event.propName);
        for (auto a = event.attributes.cbegin(); a != event.attributes.cend(); ++a)
            e.setAttribute(a.key(), a.value());
        // The dataSource, processor and rules elements are written even when they have no content;
        // hasEventBindings() therefore looks at the attributes of dataSource and not at its
        // presence.
        QDomElement source = doc.createElement(QStringLiteral("dataSource"));
        for (auto a = event.dataSource.cbegin(); a != event.dataSource.cend(); ++a)
            setAttribute(source, a.key(), a.value());
        e.appendChild(source);
        QDomElement processor = doc.createElement(QStringLiteral("processor"));
        for (auto a = event.processor.cbegin(); a != event.processor.cend(); ++a)
            setAttribute(processor, a.key(), a.value());
        e.appendChild(processor);
        QDomElement rules = doc.createElement(QStringLiteral("rules"));
        for (const GxVariantHash& rule : event.rules) {
            QDomElement r = doc.createElement(QStringLiteral("rule"));
            for (auto a = rule.cbegin(); a != rule.cend(); ++a) {
                if (a.key() == QLatin1String("image"))
                    setImageAttribute(r, a.value().toString());
                else
                    setAttribute(r, a.key(), a.value());
            }
            rules.appendChild(r);
        }
        e.appendChild(rules);
        events.appendChild(e);
    }
    object.appendChild(events);

    QDomElement actions = doc.createElement(QStringLiteral("menuActions"));
    for (const GxMenuAction& action : data->menuActions) {
        QDomElement a = doc.createElement(QStringLiteral("menuAction"));
        a.setAttribute(QStringLiteral("actionType"), QStringLiteral("slot"));
        a.setAttribute(QStringLiteral("show"), boolText(action.show));
        a.setAttribute(QStringLiteral("compPath"), action.compPath);
        a.setAttribute(QStringLiteral("slotName"), action.slotName);
        a.setAttribute(QStringLiteral("typeName"), action.typeName);
        a.setAttribute(QStringLiteral("label"), action.label);
        actions.appendChild(a);
    }
    object.appendChild(actions);
    return object;
}

// Turns a value into text by its runtime type and records that type beside it. The caller's
// attributes are set last and win over the ones set here: a QString with the attribute type
// "@Image" ends up with that type, not with "QString".
QDomElement GxDoc::buildPropertyNode(QDomDocument& doc, const QString& name, const QVariant& value,
                                     const QHash<QString, QString>& attributes)
{
    QDomElement property = doc.createElement(QStringLiteral("property"));
    property.setAttribute(QStringLiteral("name"), name);
    QString typeName;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        property.setAttribute(QStringLiteral("value"), boolText(value.toBool()));
        typeName = QStringLiteral("bool");
        break;
    case QMetaType::Int:
        property.setAttribute(QStringLiteral("value"), QString::number(value.toInt()));
        typeName = QStringLiteral("int");
        break;
    case QMetaType::UInt:
        property.setAttribute(QStringLiteral("value"), QString::number(value.toUInt()));
        typeName = QStringLiteral("uint");
        break;
    case QMetaType::LongLong:
        property.setAttribute(QStringLiteral("value"), QString::number(value.toLongLong()));
        typeName = QStringLiteral("qlonglong");
        break;
    case QMetaType::ULongLong:
        property.setAttribute(QStringLiteral("value"), QString::number(value.toULongLong()));
        typeName = QStringLiteral("qulonglong");
        break;
    case QMetaType::Double:
        property.setAttribute(QStringLiteral("value"), numberText(value.toDouble()));
        typeName = QStringLiteral("double");
        break;
    case QMetaType::QString: {
        QString text = value.toString();
        // Image paths are recognised by the property name or by the stored type and are converted
        // for writing; other text goes out as it is.
        if (name == QLatin1String("image") || attributes.value(QStringLiteral("type")) == QLatin1String("@Image"))
            text = GxValues::imagePathForWrite(text);
        property.setAttribute(QStringLiteral("value"), text);
        typeName = QStringLiteral("QString");
        break;
    }
    case QMetaType::QRect:
        property.setAttribute(QStringLiteral("value"), GxValues::rectToText(value.toRect()));
        typeName = QStringLiteral("QRect");
        break;
    case QMetaType::QFont:
        property.setAttribute(QStringLiteral("value"), GxValues::fontToText(value.value<QFont>()));
        typeName = QStringLiteral("QFont");
        break;
    case QMetaType::QColor:
        property.setAttribute(QStringLiteral("value"), GxValues::colorToText(value.value<QColor>()));
        typeName = QStringLiteral("QColor");
        break;
    // An unsupported type is logged and still yields a property element with name and type, but no
    // value is set here. An invalid QVariant has an empty type name.
    default:
        typeName = value.isValid() ? QString::fromLatin1(value.typeName()) : QString();
        LOG_ERROR() << "unsupported property(" << name << ") data type:" << typeName;
        break;
    }
    property.setAttribute(QStringLiteral("type"), typeName);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        property.setAttribute(it.key(), it.value());
    return property;
}

// Sets the plain attributes of data sources, processors and rules. Unlike buildPropertyNode() it
// records no type, and a value of an unsupported type is logged and adds no attribute.
void GxDoc::setAttribute(QDomElement& element, const QString& name, const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        element.setAttribute(name, value.toString());
        break;
    case QMetaType::Bool:
        element.setAttribute(name, boolText(value.toBool()));
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        element.setAttribute(name, value.toString());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        element.setAttribute(name, numberText(value.toDouble()));
        break;
    case QMetaType::QRect:
        element.setAttribute(name, GxValues::rectToText(value.toRect()));
        break;
    case QMetaType::QFont:
        element.setAttribute(name, GxValues::fontToText(value.value<QFont>()));
        break;
    default:
        LOG_ERROR() << "attribute '" << name << "' data type " << value.typeName() << " is not supoorted yet";
        break;
    }
}

// Sets the image attribute and, when the "_pngAnimations" folder beside the image has frames for
// it, a pngAnimation attribute with the first frame. For "img/fan.gif" the frames are the files
// "fan_f*.png", and the first one by name is taken. An empty path skips the search.
void GxDoc::setImageAttribute(QDomElement& element, const QString& path)
{
    if (!path.isEmpty()) {
        const QFileInfo info(absolutePathFromApp(path));
        const QDir animations(info.dir().filePath(QStringLiteral("_pngAnimations")));
        if (animations.exists()) {
            // baseName() ends at the first dot, so the frames of "fan.v2.gif" are looked up as
            // "fan_f*.png" too. The order is that of text, not of numbers: "fan_f10.png" comes
            // before "fan_f2.png".
            const QStringList frames =
                animations.entryList({QStringLiteral("%1_f*.png").arg(info.baseName())}, QDir::Files,
                                     QDir::Name | QDir::IgnoreCase);
            if (!frames.isEmpty())
                element.setAttribute(QStringLiteral("pngAnimation"),
                                     GxValues::imagePathForWrite(animations.filePath(frames.first())));
        }
    }
    element.setAttribute(QStringLiteral("image"), GxValues::imagePathForWrite(path));
}

// Describes each component type named by the widgets' event sources once, with a selection of its
// slots. Without a schema the element is returned empty. The result is not attached to doc; the
// caller has to insert it.
QDomElement GxDoc::buildCompTypeInfos(QDomDocument& doc, const QList<GxWidget*>& widgets, Schema* schema)
{
    QDomElement infos = doc.createElement(QStringLiteral("compTypeInfos"));
    if (!schema)
        return infos;
    QStringList done;
    for (const GxWidget* widget : widgets) {
        if (!widget)
            continue;
        const QMap<QString, GxValueEvent>& events = widget->widgetData()->valueEvents;
        for (const GxValueEvent& event : events) {
            const QString typeName = event.dataSource.value(QStringLiteral("typeName")).toString();
            if (typeName.isEmpty() || done.contains(typeName))
                continue;
            ComponentType* type = schema->lookupType(typeName);
            if (!type) {
                LOG_WARN() << "can not find component type from typeName: " << typeName;
                continue;
            }
            // Marked as done only after the lookup worked, so an unknown type is looked up and
            // warned about again for each event that names it.
            done.append(typeName);
            QDomElement info = doc.createElement(QStringLiteral("compTypeInfo"));
            info.setAttribute(QStringLiteral("typeName"), typeName);
            QDomElement properties = doc.createElement(QStringLiteral("properties"));
            QDomElement actions = doc.createElement(QStringLiteral("actions"));
            for (Slot* slot : type->slotTable()) {
                SlotManifest* manifest = slot ? slot->manifest() : nullptr;
                if (!manifest || !manifest->visible())
                    continue;
                const bool isAction = slot->isAction();
                // An action needs only to be visible. A property must also be a summary or config
                // slot or have the asStr flag, which keeps the other slots out of the page.
                if (!isAction && !(manifest->isSummary() || slot->isConfig() || (slot->flags() & SlotManifest::asStr)))
                    continue;
                QDomElement e = doc.createElement(isAction ? QStringLiteral("action") : QStringLiteral("property"));
                e.setAttribute(QStringLiteral("name"), slot->name());
                e.setAttribute(QStringLiteral("type"), slot->dataType());
                if (slot->isBool()) {
                    e.setAttribute(QStringLiteral("trueText"), manifest->trueText());
                    e.setAttribute(QStringLiteral("falseText"), manifest->falseText());
                    e.setAttribute(QStringLiteral("nullText"), manifest->nullText());
                    e.setAttribute(QStringLiteral("isAllowNull"), boolText(manifest->isAllowNull()));
                }
                if (manifest->hasRange())
                    e.setAttribute(QStringLiteral("rangeLabels"), manifest->range().join(QLatin1Char(',')));
                if (!slot->unit().isEmpty())
                    e.setAttribute(QStringLiteral("unitLabel"), slot->unit());
                // An absent bound is left out; one whose facet is empty gets an empty max or min
                // but no label attribute.
                for (const QString& bound : {QStringLiteral("max"), QStringLiteral("min")}) {
                    if (const Facet* facet = slot->facet(bound)) {
                        if (!facet->value().isEmpty())
                            e.setAttribute(bound + QStringLiteral("Label"), facet->value());
                        e.setAttribute(bound, facet->value());
                    }
                }
                e.setAttribute(QStringLiteral("precision"), QString::number(slot->precision()));
                if (isAction) {
                    e.setAttribute(QStringLiteral("isConfirmRequired"), boolText(manifest->isConfirmRequired()));
                    // An action's data type is the type of its argument: empty or "void" in any
                    // letter case means none, so "Void" gives 0 and "float" gives 1.
                    const QString arg = slot->dataType();
                    e.setAttribute(QStringLiteral("isParameterRequired"),
                                   boolText(!arg.isEmpty() && arg.toLower() != QLatin1String("void")));
                    actions.appendChild(e);
                } else {
                    e.setAttribute(QStringLiteral("readOnly"), boolText(manifest->isReadonly()));
                    properties.appendChild(e);
                }
            }
            info.appendChild(properties);
            info.appendChild(actions);
            infos.appendChild(info);
        }
    }
    return infos;
}

// ---- GxDoc: queries and edits

bool GxDoc::updateWidgetData(const GxWidget* widget, QDomDocument* doc)
{
    QDomDocument* target = doc ? doc : document();
    if (!widget || !target)
        return false;
    const QList<QDomElement> objects = gxDescendants(*target, QStringLiteral("grObject"));
    // When several objects have the widget's name, the last one in the list is the one replaced.
    QDomElement old;
    for (const QDomElement& object : objects) {
        if (object.attribute(QStringLiteral("name")) == widget->name())
            old = object;
    }
    if (old.isNull()) {
        LOG_ERROR() << "can not find grObject with name:" << widget->name();
        return false;
    }
    QDomNode parent = old.parentNode();
    const QDomElement fresh = buildGrObjectNode(*target, widget);
    // The new element goes in beside the old one before that is removed, which keeps its place
    // among the siblings; if the insertion fails, the old object is still there.
    if (parent.insertAfter(fresh, old).isNull())
        return false;
    return !parent.removeChild(old).isNull();
}

// The caller must delete the data objects in the list, as create() does with the ones it parses.
QList<GxWidgetData*> GxDoc::widgetDataList() const
{
    QList<GxWidgetData*> list;
    const QDomElement root = firstGrDoc();
    if (root.isNull())
        return list;
    const QList<QDomElement> objects = gxDescendants(root, QStringLiteral("grObject"));
    for (const QDomElement& object : objects)
        list.append(GxLibDB::parseWidgetData(object));
    return list;
}

QStringList GxDoc::objectNames() const
{
    QStringList names;
    const QDomElement root = firstGrDoc();
    if (root.isNull())
        return names;
    const QList<QDomElement> objects = gxDescendants(root, QStringLiteral("grObject"));
    for (const QDomElement& object : objects)
        names.append(object.attribute(QStringLiteral("name")));
    return names;
}

// Stops at the first dataSource of an event that has an attribute. Menu actions, processors and
// action properties are not looked at, unlike in bindingPaths().
bool GxDoc::hasEventBindings() const
{
    const QList<QDomElement> objects = gxDescendants(*document(), QStringLiteral("grObject"));
    for (const QDomElement& object : objects) {
        const QList<QDomElement> events = gxDescendants(object, QStringLiteral("valueEvent"));
        for (const QDomElement& event : events) {
            for (QDomElement c = event.firstChildElement(QStringLiteral("dataSource")); !c.isNull();
                 c = c.nextSiblingElement(QStringLiteral("dataSource"))) {
                if (c.attributes().count() > 0)
                    return true;
            }
        }
    }
    return false;
}

// Collects the values from the four places that rebaseBindingPaths() rewrites, so a new kind of
// binding has to go into both. Duplicates are kept and empty values left out.
QStringList GxDoc::bindingPaths() const
{
    QStringList paths;
    const QDomDocument& doc = *document();
    auto collect = [&paths, &doc](const QString& tag, const QString& attribute, bool actionOnly) {
        const QList<QDomElement> list = gxDescendants(doc, tag);
        for (const QDomElement& e : list) {
            if (actionOnly && !isActionBindingProperty(e))
                continue;
            const QString value = e.attribute(attribute);
            if (!value.isEmpty())
                paths.append(value);
        }
    };
    collect(QStringLiteral("dataSource"), QStringLiteral("compPath"), false);
    collect(QStringLiteral("menuAction"), QStringLiteral("compPath"), false);
    collect(QStringLiteral("processor"), QStringLiteral("compSlotPath"), false);
    collect(QStringLiteral("property"), QStringLiteral("value"), true);
    return paths;
}

QString GxDoc::baseBindingPath() const
{
    const QDomElement canvas = theCanvas();
    return canvas.isNull() ? QString() : canvas.attribute(QStringLiteral("baseBindingPath"));
}

// Changes the canvas attribute alone. rebaseBindingPaths() reads the old base from it, so that
// must run first if the bindings are to follow.
bool GxDoc::setBaseBindingPath(const QString& path)
{
    QDomElement canvas = theCanvas();
    if (canvas.isNull())
        return false;
    canvas.setAttribute(QStringLiteral("baseBindingPath"), path);
    return true;
}

// Exchanges the leading base of an absolute path. From "/a/b" to "/x", "/a/b/c.out" becomes
// "/x/c.out" and "/a/b" becomes "/x", while "/a/bc" is not below the base and stays. A value that
// does not start with "/" is returned unchanged.
QString GxDoc::replaceBasePath(const QString& value, const QString& oldBase, const QString& newBase)
{
    // A binding follows the base only when it lies below it: the base must
    // lead the path and end at an element boundary ("/", "." or the end).
    const QString from = elementPath(oldBase);
    const QString to = elementPath(newBase);
    if (!value.startsWith(QLatin1Char('/')))
        return value;
    if (from.isEmpty()) {
        // The old base is the application itself: every path is below it.
        if (to.isEmpty())
            return value;
        if (value == QLatin1String("/"))
            return to;
        // A slot of the application itself has the form "/.slot"; its slash is dropped, so that
        // the new base "/x" gives "/x.slot", where "/a" gives "/x/a".
        return value.startsWith(QLatin1String("/.")) ? to + value.mid(1) : to + value;
    }
    if (!value.startsWith(from))
        return value;
    const int end = from.size();
    if (end < value.size() && value.at(end) != QLatin1Char('/') && value.at(end) != QLatin1Char('.'))
        return value;
    const QString rest = value.mid(end);
    // When moving to the root, an empty rest or a slot needs its slash back: with the old base
    // "/a/b", "/a/b" becomes "/" and "/a/b.out" becomes "/.out". A rest such as "/c" has its slash
    // already.
    if (to.isEmpty())
        return rest.isEmpty() || rest.startsWith(QLatin1Char('.')) ? QLatin1Char('/') + rest : rest;
    return to + rest;
}

// Gives the moved path only if its component exists in data and has the slot, and an empty text
// otherwise. The found argument may be null; it receives the component even when the slot is
// missing, and null when there is no component.
QString GxDoc::rebasedBindingPath(ISedonaData* data, const QString& value, const QString& slotName,
                                  const QString& newBase, const QString& oldBase, IComponent** found)
{
    const QString path = replaceBasePath(value, oldBase, newBase);
    const QStringList parts = path.split(QLatin1Char('.'));
    IComponent* component = data ? data->componentByPath(parts.first()) : nullptr;
    if (found)
        *found = component;
    if (!component)
        return QString();
    // A slot within the path wins over slotName: for "/x/c.out" the component is "/x/c" and the
    // slot "out". With neither, the component alone is enough.
    const QString slot = parts.size() >= 2 ? parts.at(1) : slotName;
    if (!slot.isEmpty() && !component->lookupSlot(slot))
        return QString();
    return path;
}

// Rewrites one binding in place. True means that the moved target exists or that the value was
// empty and there was nothing to move. When data is given, false means that the target does not
// exist and the binding's attributes have been removed.
bool GxDoc::rebaseBindingAttribute(ISedonaData* data, QDomElement& element, const QString& attribute,
                                   const QString& newBase, const QString& oldBase)
{
    if (!data)
        return false;
    const QString value = element.attribute(attribute);
    if (value.isEmpty())
        return true;
    IComponent* component = nullptr;
    const QString path = rebasedBindingPath(data, value, element.attribute(QStringLiteral("slotName")), newBase,
                                            oldBase, &component);
    if (!path.isEmpty()) {
        // The component at the new path may be of another type, so an existing typeName is
        // refreshed; an element that had none gets none.
        if (component && element.hasAttribute(QStringLiteral("typeName")) && component->componentType())
            element.setAttribute(QStringLiteral("typeName"), component->componentType()->qualifiedName());
        element.setAttribute(attribute, path);
        return true;
    }
    // slotName and typeName describe the lost target, so they go together with the path.
    element.removeAttribute(QStringLiteral("slotName"));
    element.removeAttribute(QStringLiteral("typeName"));
    element.removeAttribute(attribute);
    return false;
}

// Moves the bindings from the canvas's present base to newBase. A page without a base attribute
// counts as based at the root, so newBase is put in front of its absolute paths. The canvas
// attribute itself is not changed.
bool GxDoc::rebaseBindingPaths(const QString& newBase, ISedonaData* data)
{
    QDomDocument* doc = document();
    if (!doc)
        return false;
    const QString oldBase = baseBindingPath();
    QList<QDomElement> list = gxDescendants(*doc, QStringLiteral("dataSource"));
    for (QDomElement& e : list)
        rebaseBindingAttribute(data, e, QStringLiteral("compPath"), newBase, oldBase);
    list = gxDescendants(*doc, QStringLiteral("menuAction"));
    for (QDomElement& e : list) {
        // A menu action whose target is not found is removed whole, while the other elements stay
        // and lose only the binding's attributes. The list was collected beforehand, so removing a
        // node does not disturb the loop.
        if (!rebaseBindingAttribute(data, e, QStringLiteral("compPath"), newBase, oldBase))
            e.parentNode().removeChild(e);
    }
    list = gxDescendants(*doc, QStringLiteral("processor"));
    for (QDomElement& e : list)
        rebaseBindingAttribute(data, e, QStringLiteral("compSlotPath"), newBase, oldBase);
    list = gxDescendants(*doc, QStringLiteral("property"));
    for (QDomElement& e : list) {
        if (isActionBindingProperty(e))
            rebaseBindingAttribute(data, e, QStringLiteral("value"), newBase, oldBase);
    }
    return true;
}

QStringList GxDoc::imageFiles() const
{
    QStringList files;
    auto add = [&files](const QString& value) {
        if (value.isEmpty())
            return;
        QString path = value;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Cleaning resolves ".." before the folder check and gives the duplicate test below one
        // spelling per path: "img//a.png" and "img/a.png" count once.
        path = QDir::cleanPath(appDir().absoluteFilePath(path));
        if (!GxValues::isInsideApp(path)) {
            // Page content never names files outside the application folder
            // for deployment.
            LOG_WARN() << "image outside the application folder left out:" << value;
            return;
        }
        if (!files.contains(path))
            files.append(path);
    };
    const QDomDocument& doc = *document();
    const QList<QDomElement> properties = gxDescendants(doc, QStringLiteral("property"));
    const QList<QDomElement> rules = gxDescendants(doc, QStringLiteral("rule"));
    for (const QDomElement& p : properties) {
        if (p.attribute(QStringLiteral("name")) == QLatin1String("image")
            || p.attribute(QStringLiteral("type")) == QLatin1String("@Image"))
            add(p.attribute(QStringLiteral("value")));
    }
    for (const QDomElement& r : rules)
        add(r.attribute(QStringLiteral("image")));
    return files;
}

// Reads the page into a document of its own; a path that is not a file, or a file that cannot be
// read, gives an empty list.
QStringList GxDoc::imageFilesOf(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return QStringList();
    GxDoc doc;
    doc.loadFile(path);
    return doc.imageFiles();
}

// Rounded to whole pixels, so "10.6" gives 11. A missing or unreadable attribute counts as 0, and
// without a canvas the point is (0, 0).
QPoint GxDoc::canvasPos() const
{
    const QDomElement canvas = firstCanvas();
    if (canvas.isNull())
        return QPoint();
    return QPoint(qRound(canvas.attribute(QStringLiteral("x")).toDouble()),
                  qRound(canvas.attribute(QStringLiteral("y")).toDouble()));
}

// Without a canvas the size is invalid (-1 by -1), which tells it from a canvas that lacks width
// and height and gives 0 by 0.
QSize GxDoc::canvasSize() const
{
    const QDomElement canvas = firstCanvas();
    if (canvas.isNull())
        return QSize();
    return QSize(qRound(canvas.attribute(QStringLiteral("width")).toDouble()),
                 qRound(canvas.attribute(QStringLiteral("height")).toDouble()));
}

// A null element answers with an empty text, so a missing canvas and a missing attribute look the
// same.
QString GxDoc::canvasAttribute(const QString& name) const
{
    return firstCanvas().attribute(name);
}

// Sets the canvas to the smallest rectangle around the objects. Objects at (10, 10) sized 50 by 20
// and at (100, 40) sized 30 by 30 give x 10, y 10, width 120 and height 60. Without a valid
// rectangle or a single canvas it returns false and changes nothing.
bool GxDoc::fitCanvasToObjects()
{
    QRect united;
    const QList<QDomElement> objects = gxDescendants(*document(), QStringLiteral("grObject"));
    for (const QDomElement& object : objects) {
        const QList<QDomElement> properties = gxDescendants(object, QStringLiteral("property"));
        for (const QDomElement& p : properties) {
            if (p.attribute(QStringLiteral("name")) != QLatin1String("rect"))
                continue;
            const QRect r = GxValues::textToRect(p.attribute(QStringLiteral("value")));
            if (!r.isNull())
                united = united.united(r);
        }
    }
    QDomElement canvas = theCanvas();
    if (!united.isValid() || canvas.isNull())
        return false;
    canvas.setAttribute(QStringLiteral("x"), united.left());
    canvas.setAttribute(QStringLiteral("y"), united.top());
    canvas.setAttribute(QStringLiteral("width"), united.width());
    canvas.setAttribute(QStringLiteral("height"), united.height());
    return true;
}

// Having none already counts as success. Several are an error, and all of them are then left in
// place.
bool GxDoc::clearCompTypeInfos()
{
    const QList<QDomElement> list = gxDescendants(*document(), QStringLiteral("compTypeInfos"));
    if (list.isEmpty())
        return true;
    if (list.size() > 1) {
        LOG_ERROR() << "find more than 1(" << list.size() << ") compTypeInfo";
        return false;
    }
    QDomElement e = list.first();
    e.parentNode().removeChild(e);
    return true;
}

QString GxDoc::toString(int indent) const
{
    return document()->toString(indent);
}

QByteArray GxDoc::toByteArray(int indent) const
{
    return document()->toByteArray(indent);
}

QByteArray GxDoc::defaultContent()
{
    return QByteArrayLiteral("<grDoc><canvas width='1000' height='600'></canvas><compTypeInfos/></grDoc>");
}

QString GxDoc::colorToString(const QColor& color)
{
    return GxValues::colorToText(color);
}

QColor GxDoc::stringToColor(const QString& text)
{
    return GxValues::textToColor(text);
}

QString GxDoc::rectToString(const QRect& rect)
{
    return GxValues::rectToText(rect);
}

QRect GxDoc::stringToRect(const QString& text)
{
    return GxValues::textToRect(text);
}

// Recognises the properties whose value is a component path, by the name or by the editor class.
// bindingPaths() and rebaseBindingPaths() both use it, so they agree on which values are bindings.
bool GxDoc::isActionBindingProperty(const QDomElement& property)
{
    return property.attribute(QStringLiteral("name")) == QLatin1String("clickAction")
        || property.attribute(QStringLiteral("editorClass")) == QLatin1String("actionEditor");
}
