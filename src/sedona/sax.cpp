/*
 * Reads a Sedona application XML file into a DOM tree, answers questions about its components,
 * links and kits, and writes it out again with another kit list. Sax::fromFile parses the text and
 * Sax::parse picks out the schema, app and links elements, which the other methods then work on.
 * ComponentElement wraps one element of the tree and looks up kit and type numbers, component
 * paths and slots in the device data it is given. Kit parts, the schema and the used kit names are
 * built when first asked for and kept in the Sax.
 */
#include "sax.h"

#include "icomponent.h"
#include "isedona_data.h"
#include "kit.h"
#include "link.h"
#include "schema.h"
#include "slot.h"
#include "component_type.h"
#include "manifest/kit_manifest.h"
#include "manifest/kit_names.h"
#include "manifest/kit_part.h"

#include "logger.h"
#include "utils.h"

#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QSet>

namespace {

const QString RootTag = QStringLiteral("sedonaApp");
const QString SchemaTag = QStringLiteral("schema");
const QString AppTag = QStringLiteral("app");
const QString LinksTag = QStringLiteral("links");
const QString LinkTag = QStringLiteral("link");
const QString KitTag = QStringLiteral("kit");
const QString CompTag = QStringLiteral("comp");
const QString PropTag = QStringLiteral("prop");
const QString TypeSeparator = QStringLiteral("::");

// Kit and type name of a "type" attribute; false unless it is "kit::Type".
bool splitType(const QDomElement& element, QString& kitName, QString& typeName)
{
    // Exactly two parts are required: "control::Add2" gives "control" and "Add2", while "Add2" or
    // "a::b::c" is refused and leaves both outputs untouched.
    const QStringList parts = element.attribute(QStringLiteral("type")).split(TypeSeparator);
    if (parts.size() != 2)
        return false;
    kitName = parts.at(0);
    typeName = parts.at(1);
    return true;
}

// The kit of the element's type in the device's schema, or null; typeName
// (may be null) receives the type's name.
Kit* kitOfType(const QDomElement& element, ISedonaData* data, QString* typeName)
{
    if (!data)
        return nullptr;
    QString kitName, name;
    if (!splitType(element, kitName, name))
        return nullptr;
    // Set before the schema is consulted, so the name can be filled in although the returned kit
    // is null.
    if (typeName)
        *typeName = name;
    Schema* schema = data->schema();
    return schema ? schema->kitByName(kitName) : nullptr;
}

// Gives -1 for a null element, a missing attribute or text that is not a decimal int, so callers
// need no separate error flag.
int decimalAttribute(const QDomElement& element, const QString& name)
{
    if (element.isNull() || !element.hasAttribute(name))
        return -1;
    bool ok = false;
    const int value = element.attribute(name).toInt(&ok, 10);
    return ok ? value : -1;
}

} // namespace

// ---------------------------------------------------------------------------
// ComponentElement

ComponentElement::ComponentElement(const QDomElement& element)
    : m_element(element)
{
}

ComponentElement::~ComponentElement() = default;

// The returned pointer is not null at the end of the children. A walk has to stop on isNull() and
// still delete that last object; the same holds for nextSibling.
ComponentElement* ComponentElement::firstChild() const
{
    return new ComponentElement(m_element.firstChildElement(CompTag));
}

ComponentElement* ComponentElement::nextSibling() const
{
    return new ComponentElement(m_element.nextSiblingElement(CompTag));
}

bool ComponentElement::isNull() const
{
    return m_element.isNull();
}

bool ComponentElement::isApp() const
{
    return m_element.tagName() == AppTag;
}

int ComponentElement::id() const
{
    return decimalAttribute(m_element, QStringLiteral("id"));
}

// Reads the id of the enclosing XML element, whatever its tag, so the result is -1 where that
// element has no "id" attribute.
int ComponentElement::parentId() const
{
    const QDomNode parent = m_element.parentNode();
    if (parent.isNull() || !parent.isElement())
        return -1;
    return decimalAttribute(parent.toElement(), QStringLiteral("id"));
}

QString ComponentElement::name() const
{
    return m_element.attribute(QStringLiteral("name"));
}

int ComponentElement::kitId(ISedonaData* data) const
{
    Kit* kit = kitOfType(m_element, data, nullptr);
    return kit ? kit->id() : -1;
}

// Needs both steps to succeed: the kit by its name in the device's schema, then the type by its
// name in that kit. A failure in either gives -1.
int ComponentElement::typeId(ISedonaData* data) const
{
    QString typeName;
    Kit* kit = kitOfType(m_element, data, &typeName);
    ComponentType* type = kit ? kit->type(typeName) : nullptr;
    return type ? type->id() : -1;
}

// The same for each element; nothing is read from the file.
quint8 ComponentElement::permissions() const
{
    return 127;
}

QList<quint16> ComponentElement::kidIds() const
{
    QList<quint16> ids;
    for (QDomElement e = m_element.firstChildElement(CompTag); !e.isNull(); e = e.nextSiblingElement(CompTag)) {
        bool ok = false;
        const uint id = e.attribute(QStringLiteral("id")).toUInt(&ok, 10);
        // Ids must fit 16 bits: 65535 is kept, 65536 is skipped. A missing attribute reads as
        // empty text, which fails the conversion and is skipped too.
        if (!ok || id > 0xFFFF) {
            LOG_WARN() << "invalid component id at line: " << e.lineNumber();
            continue;
        }
        ids.append(static_cast<quint16>(id));
    }
    return ids;
}

// Looks at direct "prop" children, so the properties of nested components stay out. An element
// lacking "name" or "val" is passed over, and of two with the same name the later one wins.
QHash<QString, QString> ComponentElement::props() const
{
    QHash<QString, QString> result;
    for (QDomElement e = m_element.firstChildElement(PropTag); !e.isNull(); e = e.nextSiblingElement(PropTag)) {
        if (e.hasAttribute(QStringLiteral("name")) && e.hasAttribute(QStringLiteral("val")))
            result.insert(e.attribute(QStringLiteral("name")), e.attribute(QStringLiteral("val")));
    }
    return result;
}

QPair<quint16, quint8> ComponentElement::parseCompSlot(ISedonaData* data, const QString& compSlotPath, bool* ok)
{
    QPair<quint16, quint8> result(0, 0);
    // Cleared first, so that each early return below reports failure without further care.
    if (ok)
        *ok = false;
    if (!data)
        return result;
    const QStringList parts = compSlotPath.split(QLatin1Char('.'));
    if (parts.size() != 2) {
        LOG_WARN() << "invalid CompSlotPath: " << compSlotPath;
        return result;
    }
    IComponent* component = data->componentByPath(parts.at(0));
    if (!component) {
        LOG_WARN() << "can not find component, invalid CompSlotPath: " << compSlotPath;
        return result;
    }
    // Stored before the slot is looked up, so a failed slot lookup returns with the component id
    // already set. Callers must go by ok and not by the pair.
    result.first = component->id();
    Slot* slot = component->lookupSlot(parts.at(1));
    if (!slot) {
        LOG_WARN() << "can not find slot, invalid CompSlotPath: " << compSlotPath;
        return result;
    }
    result.second = static_cast<quint8>(slot->id());
    if (ok)
        *ok = true;
    return result;
}

// Collects the links for both of their ends first and hands them over per component afterwards, so
// updateLinks gets the complete list of a component in one call. The components must already exist
// in the device data, since the paths are resolved there; a link with an end that cannot be
// resolved is left out.
bool ComponentElement::parseLinks(ISedonaData* data) const
{
    if (!data || !isApp())
        return false;
    // Ordered by component id, so that components get their links in a fixed order.
    QMap<quint16, QList<Link*>> linksByComponent;
    // Finds a "links" element only after "app" among its siblings. Without one the element is
    // null, the loop does not run, no component is updated and the result is still true.
    const QDomElement links = m_element.nextSiblingElement(LinksTag);
    for (QDomElement e = links.firstChildElement(LinkTag); !e.isNull(); e = e.nextSiblingElement(LinkTag)) {
        bool ok = false;
        const QPair<quint16, quint8> from = parseCompSlot(data, e.attribute(QStringLiteral("from")), &ok);
        if (!ok)
            continue;
        const QPair<quint16, quint8> to = parseCompSlot(data, e.attribute(QStringLiteral("to")), &ok);
        if (!ok)
            continue;
        // Two separate objects, one for each end, so that no pointer is shared between the lists
        // and deleting one list leaves the other intact.
        linksByComponent[from.first].append(new Link(from, to));
        linksByComponent[to.first].append(new Link(from, to));
    }
    // The application's link list names every link: a component it names
    // in none has none, and its links are known as well.
    if (!links.isNull()) {
        // An empty list is passed on purpose: updateLinks is then called for components without
        // links too, which an absent "links" element does not cause.
        for (quint16 id : data->components()) {
            if (!linksByComponent.contains(id))
                linksByComponent.insert(id, {});
        }
    }
    for (auto it = linksByComponent.begin(); it != linksByComponent.end(); ++it) {
        IComponent* component = data->component(it.key());
        if (component)
            component->updateLinks(it.value());
        else
            qDeleteAll(it.value());
    }
    return true;
}

// ---------------------------------------------------------------------------
// Sax

Sax::~Sax()
{
    // Pointers from kits() and schema() end with the Sax.
    qDeleteAll(m_kits);
    delete m_schemaObject;
}

Sax* Sax::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_ERROR() << "Sax: can not read file " << path << ": " << file.errorString();
        return nullptr;
    }
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    // Namespace processing is off, so tag names are compared just as they are written in the file.
    if (!document.setContent(&file, false, &message, &line, &column)) {
        LOG_ERROR() << "Sax: sax file parse error at line " << line << ", " << "column " << column << ": "
                    << message;
        return nullptr;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != RootTag) {
        LOG_ERROR() << "not a valid sax file (" << path << ")";
        return nullptr;
    }
    return parse(root);
}

Sax* Sax::parse(const QDomElement& root)
{
    Sax* sax = new Sax;
    // The elements stored below are handles into this document's tree, and fromFile's own document
    // variable ends when it returns. The handle kept here holds the tree for the life of the Sax.
    sax->m_document = root.ownerDocument();
    // The three sections may come in any order and each may be absent, leaving a null element that
    // later methods test for. If a section occurs twice, the last one is kept.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == SchemaTag)
            sax->m_schema = e;
        else if (tag == AppTag)
            sax->m_app = e;
        else if (tag == LinksTag)
            sax->m_links = e;
        else
            LOG_WARN() << "unknown tag name " << tag << ", ignore it";
    }
    return sax;
}

ComponentElement* Sax::appElement() const
{
    return new ComponentElement(m_app);
}

int Sax::componentCount() const
{
    // Counts at any depth, so nested components are included, but not the "app" element itself.
    return m_app.isNull() ? 0 : m_app.elementsByTagName(CompTag).count();
}

int Sax::linkCount() const
{
    return m_links.isNull() ? 0 : m_links.elementsByTagName(LinkTag).count();
}

QList<KitPart*> Sax::kits()
{
    // Filled on the first call and reused later. If the file lists no kits the list stays empty
    // and is simply read again.
    if (m_kits.isEmpty() && !m_schema.isNull()) {
        const QDomNodeList kitNodes = m_schema.elementsByTagName(KitTag);
        for (int i = 0; i < kitNodes.count(); ++i) {
            QHash<QString, QString> attributes;
            nodeAttributes(kitNodes.at(i), attributes);
            bool ok = false;
            // The checksum is hexadecimal text: "0000001f" gives 31. Missing or unreadable text
            // gives 0.
            quint32 checksum = attributes.value(QStringLiteral("checksum")).toUInt(&ok, 16);
            if (!ok)
                checksum = 0;
            m_kits.append(new KitPart(attributes.value(QStringLiteral("name")), checksum, QString()));
        }
    }
    return m_kits;
}

// The first schema that loads is kept and returned from then on, whatever owner a later call
// passes. A failed attempt is not kept, so the next call tries again.
Schema* Sax::schema(ISedonaData* owner)
{
    if (m_schemaObject)
        return m_schemaObject;
    // Copied by value, so that sorting does not disturb the document order kits() promises. The
    // sort has to come before load, which numbers the kits by their position in the list.
    QList<KitPart> parts;
    for (KitPart* part : kits())
        parts.append(*part);
    // Numbered as a controller numbers the kits of this application.
    KitNames::sortInSchemaOrder(parts);
    auto* schema = new Schema(owner);
    if (!schema->load(parts)) {
        delete schema;
        return nullptr;
    }
    m_schemaObject = schema;
    return m_schemaObject;
}

// Takes the kit part of each component's type, "control" from "control::Add2", then adds schema
// kits that those depend on. Without a schema the second step is skipped and the names from the
// components are the result.
QStringList Sax::getUsedKits(ISedonaData* owner)
{
    if (!m_usedKits.isEmpty())
        return m_usedKits;

    QSet<QString> used;
    if (!m_app.isNull()) {
        const QDomNodeList comps = m_app.elementsByTagName(CompTag);
        for (int i = 0; i < comps.count(); ++i) {
            QHash<QString, QString> attributes;
            nodeAttributes(comps.at(i), attributes);
            const QStringList parts = attributes.value(QStringLiteral("type")).split(TypeSeparator);
            if (!parts.isEmpty())
                used.insert(parts.first());
        }
    }

    if (Schema* schema = this->schema(owner)) {
        // A copy, because the loop adds to the set it started from. Dependencies are tested
        // against the kits the components name, not the ones just added, so the result does not
        // vary with the order of the schema's kits.
        const QSet<QString> named = used;
        for (Kit* candidate : schema->kits()) {
            if (used.contains(candidate->name()))
                continue;
            for (const QString& usedName : named) {
                Kit* usedKit = schema->kitByName(usedName);
                if (usedKit && usedKit->manifest() && candidate->manifest()
                    && usedKit->manifest()->dependsOn(candidate->manifest())) {
                    used.insert(candidate->name());
                    break;
                }
            }
        }
    }
    // Comes from a hash set, so callers cannot count on an order of the names.
    m_usedKits = QStringList(used.cbegin(), used.cend());
    return m_usedKits;
}

// Builds a new document and leaves the stored tree unchanged, which is why it can be const.
bool Sax::generateSaxFile(const QString& path, const QList<KitPart*>& kits) const
{
    QDomDocument document;
    // Names no encoding, which XML reads as UTF-8 and which matches the toUtf8 call below.
    document.appendChild(
        document.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\"")));
    QDomElement root = document.createElement(RootTag);
    document.appendChild(root);

    QDomElement schema = document.createElement(SchemaTag);
    for (const KitPart* part : kits) {
        if (!part)
            continue;
        QDomElement kit = document.createElement(KitTag);
        kit.setAttribute(QStringLiteral("name"), part->name());
        // Padded to eight lower-case hex digits, 31 becoming "0000001f", the form kits() reads
        // back.
        kit.setAttribute(QStringLiteral("checksum"),
                         QStringLiteral("%1").arg(part->checksum(), 8, 16, QLatin1Char('0')).toLower());
        schema.appendChild(kit);
    }
    root.appendChild(schema);
    // Deep copies: the Sax keeps its own tree for the next write.
    if (!m_app.isNull())
        root.appendChild(document.importNode(m_app, true));
    // Has to follow "app": parseLinks looks for the links among the later siblings of that
    // element.
    if (!m_links.isNull())
        root.appendChild(document.importNode(m_links, true));

    const QByteArray text = document.toString(4).toUtf8();
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failure on the
    // way leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LOG_ERROR() << "can not open file " << path << "error: " << file.errorString();
        return false;
    }
    // A short write skips the commit. The error text is logged before cancelWriting discards the
    // temporary file.
    if (file.write(text) != text.size() || !file.commit()) {
        LOG_ERROR() << "can not write file " << path << "error: " << file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
