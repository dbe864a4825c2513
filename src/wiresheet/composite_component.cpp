#include "composite_component.h"

#include "asking.h"

#include "component_loader.h"
#include "component_type.h"
#include "external_link_selection_dialog.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "isox_commander.h"
#include "kit.h"
#include "link.h"
#include "logger.h"
#include "manifest/slot_manifest.h"
#include "progress_dialog.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "settings.h"
#include "slot.h"
#include "sox_commander.h"
#include "utils.h"
#include "value.h"
#include "wiresheet_view_data.h"

#include <QApplication>
#include <QMessageBox>
#include <QXmlStreamWriter>
#include <QTimer>
#include <QtEndian>

#include <memory>

namespace {
const QString RootTag = QStringLiteral("sedonaComposite");
const QString CompTag = QStringLiteral("comp");
const QString PropTag = QStringLiteral("prop");
// Top-level components sent per turn of the event loop while a composite is created.
constexpr int TopLevelPerSlice = 32;

ISedonaData* dataOf(QObject* proxy)
{
    if (auto* p = qobject_cast<SedonaProxy*>(proxy))
        return p->getData();
    return nullptr;
}

QList<QDomElement> childElements(const QDomElement& parent, const QString& tag)
{
    QList<QDomElement> list;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        list << e;
    return list;
}

QList<QDomElement> allElements(const QDomNode& root, const QString& tag)
{
    QList<QDomElement> list;
    const QDomNodeList nodes = root.toElement().isNull() ? root.toDocument().elementsByTagName(tag)
                                                         : root.toElement().elementsByTagName(tag);
    for (int i = 0; i < nodes.size(); ++i)
        list << nodes.at(i).toElement();
    return list;
}

// "12.3" into (12, 3); false for anything else.
bool parseEnd(const QString& text, quint16* compId, quint8* slotId)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 2)
        return false;
    bool okComp = false;
    bool okSlot = false;
    const uint comp = parts.at(0).toUInt(&okComp);
    const uint slot = parts.at(1).toUInt(&okSlot);
    if (!okComp || !okSlot || comp > 0xFFFF || slot > 0xFF)
        return false;
    *compId = quint16(comp);
    *slotId = quint8(slot);
    return true;
}

QString valueText(Value* value)
{
    Slot* s = value->slot();
    if (value->isFloat() || value->isDouble())
        return value->toString(maxNumOfDecimal(s ? s->precision() : 0));
    return value->toString();
}

bool isPasswordSlot(const Slot* s)
{
    return s && s->manifest() && s->manifest()->isPassword();
}

void logParseError(const QString& message, int line, int column)
{
    LOG_ERROR() << "CompositeComponent: data parsing error at line " << line << ", "
                << "column " << column << ": " << message;
}

// Tells a tracked creation the answer to one of its requests.
class TrackedAnswer : public IDatagramListener
{
public:
    TrackedAnswer(CompositeComponent* owner, int step)
        : m_owner(owner)
        , m_step(step)
        , m_generation(owner->generation())
    {
    }
    void onDatagramResponded(quint8, char cmd, const QByteArray&) override
    {
        if (m_owner)
            m_owner->onTrackedAnswer(m_step, cmd != '!', m_generation);
    }
    void onDatagramError(quint8) override
    {
        if (m_owner)
            m_owner->onTrackedAnswer(m_step, false, m_generation);
    }

private:
    QPointer<CompositeComponent> m_owner;
    int m_step;
    quint32 m_generation;
};
} // namespace

bool LinkData::operator==(const LinkData& o) const
{
    return fromCompId == o.fromCompId && fromSlotId == o.fromSlotId && fromSlotName == o.fromSlotName
        && fromPath == o.fromPath && toCompId == o.toCompId && toSlotId == o.toSlotId && toSlotName == o.toSlotName
        && toPath == o.toPath;
}

// ---------------------------------------------------------------------------
// Writer

CompositeComponentXmlBuilder::CompositeComponentXmlBuilder(QObject* sedonaProxy, bool recursive)
    : m_sedonaProxy(sedonaProxy)
    , m_recursive(recursive)
{
}

CompositeComponentXmlBuilder::~CompositeComponentXmlBuilder() = default;

ISedonaData* CompositeComponentXmlBuilder::deviceData() const
{
    return dataOf(m_sedonaProxy.data());
}

QString CompositeComponentXmlBuilder::build(const QList<IComponent*>& comps, const QHash<QString, QString>& props)
{
    m_links.clear();
    if (comps.isEmpty() || comps.contains(nullptr))
        return QString();
    if (m_recursive) {
        for (IComponent* c : comps) {
            if (!c->isDescendantDataLoaded(Tree))
                return QString();
        }
    }
    QString text;
    QXmlStreamWriter w(&text);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartElement(RootTag);
    if (m_recursive)
        w.writeAttribute(QStringLiteral("recursive"), QStringLiteral("1"));

    w.writeStartElement(QStringLiteral("schema"));
    QList<Kit*> kits;
    for (IComponent* c : comps) {
        Kit* kit = c->kit();
        if (kit && !kits.contains(kit))
            kits << kit;
    }
    for (Kit* kit : kits) {
        w.writeEmptyElement(QStringLiteral("kit"));
        w.writeAttribute(QStringLiteral("name"), kit->name());
        w.writeAttribute(QStringLiteral("checksum"), kit->checksum());
    }
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("composite"));
    QStringList names = props.keys();
    names.sort();
    for (const QString& name : std::as_const(names)) {
        w.writeEmptyElement(PropTag);
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeAttribute(QStringLiteral("value"), props.value(name));
    }
    addComponentNodes(w, comps);
    w.writeEndElement();
    addLinkNodes(w);
    w.writeEndElement();
    // The writer starts with a line break when no declaration was written.
    if (text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    return text + QLatin1Char('\n');
}

void CompositeComponentXmlBuilder::addComponentNodes(QXmlStreamWriter& w, const QList<IComponent*>& comps)
{
    for (IComponent* c : comps) {
        if (!c) {
            LOG_WARN() << "can not add component node data because it has not been loaded yet";
            continue;
        }
        m_links += c->links();
        addComponentNode(w, c);
    }
}

void CompositeComponentXmlBuilder::addComponentNode(QXmlStreamWriter& w, IComponent* c)
{
    w.writeStartElement(CompTag);
    ComponentType* type = c->componentType();
    w.writeAttribute(QStringLiteral("type"), type ? type->qualifiedName() : QString());
    w.writeAttribute(QStringLiteral("refId"), QString::number(c->id()));
    w.writeAttribute(QStringLiteral("origName"), c->name());
    for (Value* v : c->values()) {
        Slot* s = v ? v->slot() : nullptr;
        if (!s || s->isAction())
            continue;
        if (!s->isConfig() && s->manifest() && s->manifest()->isReadonly())
            continue;
        // Secrets never travel in composite data: the copy gets the default.
        if (isPasswordSlot(s))
            continue;
        w.writeEmptyElement(PropTag);
        w.writeAttribute(QStringLiteral("name"), s->name());
        w.writeAttribute(QStringLiteral("value"), valueText(v));
        w.writeAttribute(QStringLiteral("refId"), QString::number(s->id() & 0xFF));
        if (!s->isConfig())
            w.writeAttribute(QStringLiteral("type"), QStringLiteral("runtime"));
    }
    if (m_recursive)
        addComponentNodes(w, c->childComponents());
    w.writeEndElement();
}

void CompositeComponentXmlBuilder::addLinkNodes(QXmlStreamWriter& w)
{
    QList<Link*> unique;
    for (Link* l : std::as_const(m_links)) {
        if (!l)
            continue;
        const bool seen = std::any_of(unique.begin(), unique.end(), [l](Link* u) { return *u == *l; });
        if (!seen)
            unique << l;
    }
    ISedonaData* data = deviceData();
    auto endTexts = [data](const Link::End& end, QString* slotName, QString* path) {
        IComponent* c = data ? data->component(end.first) : nullptr;
        Slot* s = c ? c->slot(end.second) : nullptr;
        *slotName = c ? c->qualifiedSlotName(end.second) : QString();
        *path = (c && s) ? s->qualifiedName(c->relativePath()) : QString();
    };
    w.writeStartElement(QStringLiteral("links"));
    for (Link* l : std::as_const(unique)) {
        w.writeEmptyElement(QStringLiteral("link"));
        QString slotName;
        QString path;
        w.writeAttribute(QStringLiteral("from"), QStringLiteral("%1.%2").arg(QString::number(l->from().first),
                                                                             QString::number(l->from().second)));
        endTexts(l->from(), &slotName, &path);
        w.writeAttribute(QStringLiteral("fromSlotName"), slotName);
        w.writeAttribute(QStringLiteral("fromRefPath"), path);
        w.writeAttribute(QStringLiteral("to"),
                         QStringLiteral("%1.%2").arg(QString::number(l->to().first), QString::number(l->to().second)));
        endTexts(l->to(), &slotName, &path);
        w.writeAttribute(QStringLiteral("toSlotName"), slotName);
        w.writeAttribute(QStringLiteral("toRefPath"), path);
    }
    w.writeEndElement();
    m_links.clear();
}

// ---------------------------------------------------------------------------
// Reader

CompositeComponent::CompositeComponent(quint16 parentCompId, QObject* sedonaProxy)
    : m_parentCompId(parentCompId)
    , m_sedonaProxy(sedonaProxy)
{
}

CompositeComponent::~CompositeComponent()
{
    qDeleteAll(m_links);
    qDeleteAll(m_madeLinks);
    qDeleteAll(m_excludedLinks);
    qDeleteAll(m_answerExcluded);
}

ISedonaData* CompositeComponent::deviceData() const
{
    return dataOf(m_sedonaProxy.data());
}

QString CompositeComponent::documentText() const
{
    return m_document ? m_document->toString(2) : QString();
}

void CompositeComponent::reset()
{
    m_refIds.clear();
    qDeleteAll(m_links);
    m_links.clear();
    qDeleteAll(m_madeLinks);
    m_madeLinks.clear();
    m_duplicateRefIds.clear();
    m_createdIds.clear();
    m_keepExternalLinks = true;
    if (m_linkRetryTimer)
        m_linkRetryTimer->stop();
    m_linkRetryCount = 0;
    qDeleteAll(m_excludedLinks);
    m_excludedLinks.clear();
    m_failed = false;
    m_topLevelToSend.clear();
    m_linksTried = false;
    m_steps.clear();
    m_addSteps.clear();
    m_deferred.clear();
    m_deferredSteps.clear();
    // Replies still on their way belong to a creation that is over.
    ++m_generation;
}

void CompositeComponent::setData(const QByteArray& xml, const QPoint* basePoint)
{
    reset();
    // An answer given for other data does not hold for this data.
    m_answered = false;
    qDeleteAll(m_answerExcluded);
    m_answerExcluded.clear();
    m_parseErrors.clear();
    if (basePoint)
        m_targetBasePoint = *basePoint;
    else
        m_targetBasePoint.reset();
    m_document = std::make_unique<QDomDocument>();
    QString message;
    int line = 0;
    int column = 0;
    if (!m_document->setContent(xml, false, &message, &line, &column)) {
        logParseError(message, line, column);
        m_parseErrors << QStringLiteral("invalid composite data at line %1, column %2: %3")
            .arg(QString::number(line), QString::number(column), message);
        return;
    }
    if (m_document->documentElement().tagName() != RootTag) {
        LOG_ERROR() << "invalid composite components data format";
        m_parseErrors << QStringLiteral("invalid composite components data format");
        return;
    }
    if (m_document->documentElement().attribute(QStringLiteral("cut")) == QLatin1String("1"))
        m_keepsValues = true;
    collectRefIds();
    parseLinks();
}

QDomElement CompositeComponent::compositeElement() const
{
    if (!m_document)
        return QDomElement();
    const QDomElement root = m_document->documentElement();
    if (root.tagName() != RootTag)
        return QDomElement();
    return root.firstChildElement(QStringLiteral("composite"));
}

void CompositeComponent::collectRefIds()
{
    m_refIds.clear();
    m_duplicateRefIds.clear();
    const QDomElement composite = compositeElement();
    if (composite.isNull())
        return;
    for (const QDomElement& e : allElements(composite, CompTag)) {
        bool ok = false;
        const uint id = e.attribute(QStringLiteral("refId")).toUInt(&ok);
        const quint16 refId = (ok && id <= 0xFFFF) ? quint16(id) : 0;
        if (!ok || id > 0xFFFF || m_refIds.contains(refId))
            m_duplicateRefIds << refId;
        m_refIds.insert(refId);
    }
}

void CompositeComponent::parseLinks()
{
    qDeleteAll(m_links);
    m_links.clear();
    if (!m_document)
        return;
    const QDomElement root = m_document->documentElement();
    if (root.tagName() != RootTag)
        return;
    const QDomElement links = root.firstChildElement(QStringLiteral("links"));
    // The components by refId, the first of each in document order, looked
    // up once for every link end.
    QHash<QString, QDomElement> byRefId;
    for (const QDomElement& e : allElements(compositeElement(), CompTag)) {
        const QString idText = e.attribute(QStringLiteral("refId"));
        if (!byRefId.contains(idText))
            byRefId.insert(idText, e);
    }
    m_refElements = &byRefId;
    for (const QDomElement& e : childElements(links, QStringLiteral("link"))) {
        auto* l = new LinkData;
        const QString from = e.attribute(QStringLiteral("from"));
        const QString to = e.attribute(QStringLiteral("to"));
        if (!parseEnd(from, &l->fromCompId, &l->fromSlotId) || !parseEnd(to, &l->toCompId, &l->toSlotId)) {
            // A link whose ends cannot be read is no link: it is reported by validate.
            m_parseErrors << QStringLiteral("invalid link: ") + from + QStringLiteral(" to ") + to;
            delete l;
            continue;
        }
        l->fromSlotName = e.attribute(QStringLiteral("fromSlotName"));
        l->toSlotName = e.attribute(QStringLiteral("toSlotName"));
        if (m_refIds.contains(l->fromCompId) || !e.hasAttribute(QStringLiteral("fromRefPath")))
            l->fromPath = refPath(l->fromCompId, l->fromSlotId, l->fromSlotName);
        else
            l->fromPath = e.attribute(QStringLiteral("fromRefPath"));
        if (m_refIds.contains(l->toCompId) || !e.hasAttribute(QStringLiteral("toRefPath")))
            l->toPath = refPath(l->toCompId, l->toSlotId, l->toSlotName);
        else
            l->toPath = e.attribute(QStringLiteral("toRefPath"));
        m_links << l;
    }
    m_refElements = nullptr;
}

QString CompositeComponent::refPath(quint16 id, quint8 slotId, const QString& slotName) const
{
    ISedonaData* data = deviceData();
    if (!data)
        return QString();
    if (m_refIds.contains(id)) {
        const QString idText = QString::number(id);
        const QList<QDomElement> comps = m_refElements ? QList<QDomElement>{m_refElements->value(idText)}
                                                       : allElements(compositeElement(), CompTag);
        for (const QDomElement& e : comps) {
            if (e.isNull() || e.attribute(QStringLiteral("refId")) != idText)
                continue;
            QStringList names;
            for (QDomElement p = e; !p.isNull() && p.tagName() == CompTag; p = p.parentNode().toElement())
                names.prepend(p.attribute(QStringLiteral("origName")));
            const int dot = slotName.lastIndexOf(QLatin1Char('.'));
            return names.join(QLatin1Char('/')) + (dot >= 0 ? slotName.mid(dot) : slotName);
        }
        return QString();
    }
    IComponent* c = data->component(id);
    Slot* s = c ? c->slot(slotId) : nullptr;
    return (c && s) ? s->qualifiedName(c->relativePath()) : QString();
}

QPoint CompositeComponent::basePoint() const
{
    if (!m_document) {
        LOG_ERROR() << "can not get basePoint because xml data is not ready!";
        return QPoint();
    }
    QPoint p;
    for (const QDomElement& e : childElements(compositeElement(), PropTag)) {
        const QString name = e.attribute(QStringLiteral("name"));
        const int v = e.attribute(QStringLiteral("value"), QStringLiteral("0")).toInt();
        if (name == QLatin1String("baseX"))
            p.setX(v);
        else if (name == QLatin1String("baseY"))
            p.setY(v);
    }
    return p;
}

QSize CompositeComponent::size() const
{
    if (!m_document) {
        LOG_ERROR() << "can not get size because xml data is not ready!";
        return QSize(-1, -1);
    }
    QSize s(-1, -1);
    for (const QDomElement& e : childElements(compositeElement(), PropTag)) {
        const QString name = e.attribute(QStringLiteral("name"));
        const int v = e.attribute(QStringLiteral("value"), QStringLiteral("0")).toInt();
        if (name == QLatin1String("width"))
            s.setWidth(v);
        else if (name == QLatin1String("height"))
            s.setHeight(v);
    }
    return s;
}

QString CompositeComponent::propValue(const QString& name) const
{
    for (const QDomElement& e : childElements(compositeElement(), PropTag)) {
        if (e.attribute(QStringLiteral("name")) == name)
            return e.attribute(QStringLiteral("value"));
    }
    return QString();
}

bool CompositeComponent::isRecursive() const
{
    if (!m_document)
        return false;
    return m_document->documentElement().attribute(QStringLiteral("recursive"), QStringLiteral("0")).toInt() == 1;
}

QString CompositeComponent::cleanupData(const QString& xml)
{
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(xml, false, &message, &line, &column)) {
        logParseError(message, line, column);
        return QString();
    }
    if (doc.documentElement().tagName() != RootTag) {
        LOG_ERROR() << "invalid composite components data format";
        return QString();
    }
    for (QDomElement comp : allElements(doc, CompTag)) {
        for (const QDomElement& p : childElements(comp, PropTag)) {
            if (p.attribute(QStringLiteral("name")) == QLatin1String("uuid")) {
                comp.removeChild(p);
                break;
            }
        }
    }
    return doc.toString(2);
}

bool CompositeComponent::validate(QStringList* errors, bool schemaMode)
{
    auto fail = [errors](const QString& text) {
        if (!text.isEmpty()) {
            LOG_ERROR() << text;
            if (errors)
                errors->append(text);
        }
        return false;
    };
    ISedonaData* data = deviceData();
    Schema* schema = data ? data->schema() : nullptr;
    if (!schema)
        return false;
    if (!m_parseErrors.isEmpty())
        return fail(m_parseErrors.first());
    if (!m_document)
        return true;
    const QDomElement root = m_document->documentElement();
    if (schemaMode) {
        const QDomElement schemaNode = root.firstChildElement(QStringLiteral("schema"));
        if (schemaNode.isNull()) {
            LOG_ERROR() << "schema node is missing";
            return false;
        }
        for (const QDomElement& kit : childElements(schemaNode, QStringLiteral("kit"))) {
            const QString name = kit.attribute(QStringLiteral("name"));
            const QString checksum = kit.attribute(QStringLiteral("checksum"));
            Kit* k = schema->kitByName(name);
            if (!k)
                return fail(QStringLiteral("can not find kit by name: ") + name);
            if (k->checksum() != checksum)
                return fail(QStringLiteral("kit(") + name + QStringLiteral(") checksum does not match: ") + checksum
                            + QStringLiteral("is expected, not ") + k->checksum());
        }
        return true;
    }
    auto validateSlotName = [&](const QString& qname) {
        const QStringList parts = qname.split(QLatin1Char('.'));
        if (parts.size() != 2)
            return fail(QStringLiteral("invalid slot qname: ") + qname);
        ComponentType* type = schema->lookupType(parts.at(0));
        if (!type)
            return fail(QStringLiteral("can not find component type by name: ") + parts.at(0));
        if (!type->lookupSlot(parts.at(1)))
            return fail(QStringLiteral("can not find slot by name:") + parts.at(1) + QStringLiteral(" on component type: ")
                        + parts.at(0));
        return true;
    };
    for (const QDomElement& link : childElements(root.firstChildElement(QStringLiteral("links")), QStringLiteral("link"))) {
        if (!validateSlotName(link.attribute(QStringLiteral("fromSlotName")))
            || !validateSlotName(link.attribute(QStringLiteral("toSlotName"))))
            return false;
    }
    for (const QDomElement& comp : allElements(compositeElement(), CompTag)) {
        if (comp.isNull()) {
            LOG_ERROR() << "component node is null";
            return false;
        }
        const QString typeName = comp.attribute(QStringLiteral("type"));
        ComponentType* type = schema->lookupType(typeName);
        if (!type)
            return fail(QStringLiteral("can not find component type by name: ") + typeName);
        for (const QDomElement& p : childElements(comp, PropTag)) {
            const QString name = p.attribute(QStringLiteral("name"));
            if (!type->lookupSlot(name))
                return fail(QStringLiteral("can not find slot by name: ") + name + QStringLiteral("on component type: ")
                            + typeName);
        }
    }
    // Every component needs its own id: links and undo find components by it.
    if (!m_duplicateRefIds.isEmpty())
        return fail(QStringLiteral("invalid or duplicate refId: ") + QString::number(m_duplicateRefIds.first()));
    return true;
}

// ---------------------------------------------------------------------------
// Creation

bool CompositeComponent::create(bool keepExternalLinks)
{
    reset();
    m_creates = true;
    m_workingCopy.reset();
    const QDomElement composite = compositeElement();
    const QPoint offset = m_targetBasePoint ? *m_targetBasePoint - basePoint() : QPoint();
    collectRefIds();
    m_keepExternalLinks = keepExternalLinks;
    parseLinks();
    if (keepExternalLinks) {
        const QList<LinkData*> ext = externalLinks();
        const bool hasExternal = !ext.isEmpty();
        qDeleteAll(ext);
        if (hasExternal && m_answered) {
            // Asked before: what the user chose is made.
            for (const LinkData* l : std::as_const(m_answerExcluded))
                m_excludedLinks << new LinkData(*l);
            return createTopLevel(offset);
        }
        if (hasExternal)
            return loadExternalLinkedComponents();
    }
    if (composite.isNull())
        return false;
    return createTopLevel(offset);
}

bool CompositeComponent::createTopLevel(QPoint offset)
{
    const QDomElement composite = compositeElement();
    if (composite.isNull())
        return false;
    const quint32 generation = m_generation;
    m_topLevelToSend = childElements(composite, CompTag);
    if (m_fixedOffset)
        offset = *m_fixedOffset;
    else if (offset.isNull() && !m_topLevelToSend.isEmpty())
        offset = freePositionOffset(m_parentCompId, m_topLevelToSend.first());
    m_topLevelOffset = offset;
    sendTopLevel();
    // A refusal may have ended this creation (a move puts its source back).
    return generation == m_generation;
}

void CompositeComponent::sendTopLevel()
{
    const quint32 generation = m_generation;
    int sent = 0;
    while (!m_topLevelToSend.isEmpty()) {
        if (sent == TopLevelPerSlice) {
            // The rest on the next turns of the event loop: a large paste
            // leaves the window answering.
            if (!m_sendScheduled) {
                m_sendScheduled = true;
                QTimer::singleShot(0, this, [this] {
                    m_sendScheduled = false;
                    sendTopLevel();
                });
            }
            return;
        }
        const QDomElement comp = m_topLevelToSend.takeFirst();
        createComponentObject(comp, m_parentCompId, m_topLevelOffset);
        ++sent;
        if (generation != m_generation)
            return;
    }
}

QPoint CompositeComponent::freePositionOffset(quint16 parentId, const QDomElement& comp) const
{
    ISedonaData* data = deviceData();
    IComponent* parent = data ? data->component(parentId) : nullptr;
    if (!data || !data->commander() || !parent)
        return QPoint();
    qint32 meta = 0;
    for (const QDomElement& p : childElements(comp, PropTag)) {
        if (p.attribute(QStringLiteral("name")) == QLatin1String("meta")) {
            bool ok = false;
            meta = p.attribute(QStringLiteral("value")).toInt(&ok);
            if (!ok)
                meta = 0;
        }
    }
    const QPoint pos = ISoxCommander::parseMeta(quint32(meta));
    QSet<QPair<int, int>> occupied;
    for (IComponent* child : parent->childComponents()) {
        if (child)
            occupied.insert(qMakePair(child->position().x(), child->position().y()));
    }
    const int limit = WiresheetViewData::instance()->sceneLengthInGrid();
    if (limit <= 0)
        return QPoint();
    for (int k = 0; k < limit; ++k) {
        if (!occupied.contains(qMakePair(pos.x() + k, pos.y() + k)))
            return QPoint(k, k);
    }
    return QPoint();
}

ComponentType* CompositeComponent::componentTypeFromNode(const QDomElement& comp) const
{
    if (!comp.hasAttribute(QStringLiteral("type"))) {
        LOG_ERROR() << "comp node's type data is missing:" << comp.tagName();
        return nullptr;
    }
    const QString typeName = comp.attribute(QStringLiteral("type"));
    ISedonaData* data = deviceData();
    Schema* schema = data ? data->schema() : nullptr;
    ComponentType* type = schema ? schema->lookupType(typeName) : nullptr;
    if (!type)
        LOG_ERROR() << "invalid component type: " << typeName;
    return type;
}

bool CompositeComponent::createComponentObject(const QDomElement& comp, quint16 parentId, QPoint offset)
{
    ComponentType* type = componentTypeFromNode(comp);
    ISedonaData* data = deviceData();
    auto* proxy = qobject_cast<SedonaProxy*>(m_sedonaProxy.data());
    if (!type || !data || !proxy)
        return false;
    const quint16 refId = quint16(comp.attribute(QStringLiteral("refId")).toUInt());
    QString posText;
    QVariantHash configs;
    for (const QDomElement& p : childElements(comp, PropTag)) {
        const QString name = p.attribute(QStringLiteral("name"));
        const QString kind = p.attribute(QStringLiteral("type"));
        if (name == QLatin1String("meta"))
            posText = p.attribute(QStringLiteral("value"));
        if (!kind.isEmpty() && kind != QLatin1String("config"))
            continue;
        Slot* s = type->lookupSlot(name);
        if (!m_keepsValues && s && s->manifest() && s->manifest()->isDefaultOnClone())
            configs.insert(name, s->defaultValueString());
        else
            configs.insert(name, p.attribute(QStringLiteral("value")));
    }
    if (!data->commander())
        return false;
    const QPoint pos = ISoxCommander::parseMeta(quint32(posText.toLongLong() & 0xFFFFFFFF)) + offset;
    const int kitId = type->kitId();
    const int typeId = type->id();
    const QString origName = comp.attribute(QStringLiteral("origName"));
    QString name = origName;
    if (IComponent* parent = data->component(parentId))
        name = parent->defaultChildName(kitId, typeId, origName);
    if (name.isNull())
        LOG_ERROR() << "can not assign a name to component(ref:" << refId << " kitId:" << kitId
                    << " compTypeId:" << typeId;
    if (m_tracking) {
        IComponent* parent = data->component(parentId);
        QString path = parent ? parent->relativePath() : QStringLiteral("#%1").arg(parentId);
        path = (path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/')) + name;
        const int step = addStep(tr("create %1").arg(path), 1);
        m_steps[step].path = path;
        m_steps[step].parentId = parentId;
        m_addSteps.insert(refId, step);
    }
    auto* listener = new CreateComponentListener(refId, comp, this);
    QVariant values = QVariant::fromValue(configs);
    proxy->onAddComponent(pos.x(), pos.y(), kitId, typeId, parentId, name, values, listener);
    return true;
}

bool CompositeComponent::createChildComponents(const QDomElement& comp, quint16 parentId, QPoint offset)
{
    if (comp.isNull())
        return false;
    bool searched = false;
    const quint32 generation = m_generation;
    for (const QDomElement& child : childElements(comp, CompTag)) {
        if (offset.isNull() && !searched) {
            offset = freePositionOffset(parentId, child);
            searched = true;
        }
        createComponentObject(child, parentId, offset);
        if (generation != m_generation)
            break;
    }
    return true;
}

void CompositeComponent::writeRuntimeProps(quint16 compId, const QDomElement& comp)
{
    ComponentType* type = componentTypeFromNode(comp);
    auto* proxy = qobject_cast<SedonaProxy*>(m_sedonaProxy.data());
    SoxCommander* commander = proxy ? proxy->getCommander() : nullptr;
    if (!type || !commander)
        return;
    int step = -1;
    for (const QDomElement& p : childElements(comp, PropTag)) {
        if (p.attribute(QStringLiteral("type")) != QLatin1String("runtime"))
            continue;
        Slot* s = type->lookupSlot(p.attribute(QStringLiteral("name")));
        if (!s)
            continue;
        std::unique_ptr<Value> value(s->defaultValue());
        if (!value || !value->decodeString(p.attribute(QStringLiteral("value"))))
            continue;
        IDatagramListener* listener = nullptr;
        if (m_tracking) {
            if (step < 0) {
                ISedonaData* data = deviceData();
                IComponent* made = data ? data->component(compId) : nullptr;
                // Until its tree is read, the component is known by the path
                // it was created at.
                const int added = m_addSteps.value(quint16(comp.attribute(QStringLiteral("refId")).toUInt()), -1);
                QString path = made ? made->relativePath() : QString();
                if (path.isEmpty() && added >= 0)
                    path = m_steps.at(added).path;
                if (path.isEmpty())
                    path = QStringLiteral("#%1").arg(compId);
                step = addStep(tr("runtime values of %1").arg(path), 0);
            }
            ++m_steps[step].pending;
            listener = new TrackedAnswer(this, step);
        }
        commander->writeComp(compId, quint8(s->id()), value.get(), listener);
    }
}

void CompositeComponent::onComponentCreated(quint16 refId, quint16 id, const QDomElement& comp, quint32 generation)
{
    if (generation != m_generation) {
        // The creation was taken back while this reply was on its way.
        LOG_WARN() << "deleting component" << id << "created after its creation was undone";
        if (auto* proxy = qobject_cast<SedonaProxy*>(m_sedonaProxy.data()))
            proxy->onDeleteComponent({id});
        return;
    }
    m_createdIds[refId] = id;
    if (m_tracking && m_addSteps.contains(refId)) {
        RequestStep& step = m_steps[m_addSteps.value(refId)];
        step.pending = 0;
        step.state = RequestStep::Confirmed;
    }
    writeRuntimeProps(id, comp);
    createLinks();
    createChildComponents(comp, id, QPoint());
    if (generation == m_generation && m_createdIds.size() == m_refIds.size())
        emit componentsCreated();
}

void CompositeComponent::onComponentRefused(quint16 refId, quint32 generation)
{
    if (generation != m_generation)
        return;
    LOG_WARN() << "component of refId" << refId << "was not created; links of the composite not made:"
               << m_links.size();
    if (m_tracking && m_addSteps.contains(refId)) {
        RequestStep& step = m_steps[m_addSteps.value(refId)];
        step.pending = 0;
        step.state = RequestStep::Refused;
    }
    failCreation();
    checkSettled();
}

void CompositeComponent::failCreation()
{
    if (m_failed)
        return;
    m_failed = true;
    emit creationFailed();
}

void CompositeComponent::createLinks()
{
    if (m_refIds.size() != m_createdIds.size())
        return;
    ISedonaData* data = deviceData();
    auto* proxy = qobject_cast<SedonaProxy*>(m_sedonaProxy.data());
    if (!data || !proxy)
        return;
    for (quint16 id : std::as_const(m_createdIds)) {
        if (data->component(id))
            continue;
        if (m_linkRetryCount > 10) {
            LOG_WARN() << "created components did not arrive; links of the composite not made:" << m_links.size();
            if (m_tracking) {
                for (const LinkData* l : std::as_const(m_links)) {
                    if (isExcluded(l))
                        continue;
                    addStep(tr("link %1 -> %2 (not made: the new components did not arrive)")
                                .arg(l->fromPath, l->toPath), 0);
                    m_steps.last().state = RequestStep::NotMade;
                }
                m_linksTried = true;
                checkSettled();
            }
            return;
        }
        if (!m_linkRetryTimer) {
            m_linkRetryTimer = new QTimer(this);
            m_linkRetryTimer->setSingleShot(true);
            connect(m_linkRetryTimer, &QTimer::timeout, this, &CompositeComponent::createLinks, Qt::UniqueConnection);
        }
        m_linkRetryTimer->start(100);
        ++m_linkRetryCount;
        return;
    }
    m_linkRetryCount = 0;
    LOG_INFO() << "start to create links ...";
    if (m_tracking) {
        const quint32 generation = m_generation;
        emit linksStarting();
        if (generation != m_generation)
            return;
    }
    for (int i = m_links.size() - 1; i >= 0; --i) {
        LinkData* l = m_links.at(i);
        if (isExcluded(l))
            continue;
        if (isLinkEndValid(l->fromCompId, l->fromPath, l->fromSlotName, true)
            && isLinkEndValid(l->toCompId, l->toPath, l->toSlotName, false)) {
            const auto from = resolveLinkEnd(l->fromCompId, l->fromPath);
            const auto to = resolveLinkEnd(l->toCompId, l->toPath);
            if (m_deferIntoGoing && !m_refIds.contains(l->toCompId)
                && ExternalLinkSelectionDialog::validateLinkEnd(data, l->toPath, l->toSlotName, false, {}) == 2) {
                // Its slot is still driven by the component this copy
                // replaces: linked once that one is deleted.
                if (!m_deferred.contains(l)) {
                    m_deferred << l;
                    const int step = addStep(tr("link %1 -> %2").arg(slotPathOf(from), slotPathOf(to)), 0);
                    m_steps[step].state = RequestStep::Waiting;
                    m_deferredSteps.insert(l, step);
                }
                continue;
            }
            IDatagramListener* listener = nullptr;
            if (m_tracking)
                listener = new TrackedAnswer(this, addStep(tr("link %1 -> %2").arg(slotPathOf(from), slotPathOf(to)), 1));
            proxy->onLinkComponent(from, to, listener);
            m_madeLinks << m_links.takeAt(i);
        } else {
            if (m_tracking) {
                addStep(tr("link %1 -> %2 (not made: an end is missing or taken)").arg(l->fromPath, l->toPath), 0);
                m_steps.last().state = RequestStep::NotMade;
            }
            LOG_ERROR() << "failed to make link: "
                        << QStringLiteral("%1[%2@%3] to %4[%5@%6]")
                               .arg(l->fromPath, l->fromSlotName, QString::number(l->fromCompId), l->toPath,
                                    l->toSlotName, QString::number(l->toCompId));
        }
    }
    m_linksTried = true;
    checkSettled();
}

int CompositeComponent::makeDeferredLinks()
{
    auto* proxy = qobject_cast<SedonaProxy*>(m_sedonaProxy.data());
    int sent = 0;
    const QList<LinkData*> deferred = m_deferred;
    m_deferred.clear();
    for (LinkData* l : deferred) {
        const int step = m_deferredSteps.value(l, -1);
        if (proxy && isLinkEndValid(l->fromCompId, l->fromPath, l->fromSlotName, true)
            && isLinkEndValid(l->toCompId, l->toPath, l->toSlotName, false)) {
            IDatagramListener* listener = nullptr;
            if (step >= 0) {
                m_steps[step].state = RequestStep::Sent;
                m_steps[step].pending = 1;
                listener = new TrackedAnswer(this, step);
            }
            proxy->onLinkComponent(resolveLinkEnd(l->fromCompId, l->fromPath), resolveLinkEnd(l->toCompId, l->toPath),
                                   listener);
            m_links.removeOne(l);
            m_madeLinks << l;
            ++sent;
        } else if (step >= 0) {
            m_steps[step].state = RequestStep::NotMade;
            m_steps[step].what += tr(" (not made: an end is missing or taken)");
        }
    }
    m_deferredSteps.clear();
    checkSettled();
    return sent;
}

int CompositeComponent::addStep(const QString& what, int pending)
{
    RequestStep step;
    step.what = what;
    step.pending = pending;
    m_steps << step;
    return m_steps.size() - 1;
}

QString CompositeComponent::slotPathOf(const QPair<quint16, quint8>& end) const
{
    ISedonaData* data = deviceData();
    IComponent* c = data ? data->component(end.first) : nullptr;
    if (!c)
        return QStringLiteral("%1.%2").arg(QString::number(end.first), QString::number(end.second));
    Slot* s = c->slot(end.second);
    return c->relativePath() + QLatin1Char('.') + (s ? s->name() : QString::number(end.second));
}

void CompositeComponent::onTrackedAnswer(int step, bool ok, quint32 generation)
{
    if (generation != m_generation || step < 0 || step >= m_steps.size())
        return;
    RequestStep& s = m_steps[step];
    if (s.pending > 0)
        --s.pending;
    if (!ok)
        s.state = RequestStep::Refused;
    else if (s.pending == 0 && s.state == RequestStep::Sent)
        s.state = RequestStep::Confirmed;
    checkSettled();
}

bool CompositeComponent::isSettled() const
{
    if (m_workingCopy)
        return m_workingCopy->isSettled();
    if (hasRefusals()) {
        // Nothing waits for an answer any more.
        return std::none_of(m_steps.begin(), m_steps.end(), [](const RequestStep& s) { return s.pending > 0; });
    }
    if (!m_linksTried || m_createdIds.size() != m_refIds.size())
        return false;
    return std::none_of(m_steps.begin(), m_steps.end(), [](const RequestStep& s) { return s.pending > 0; });
}

bool CompositeComponent::hasRefusals() const
{
    if (m_workingCopy)
        return m_workingCopy->hasRefusals();
    return m_failed || std::any_of(m_steps.begin(), m_steps.end(), [](const RequestStep& s) {
               return s.state == RequestStep::Refused || s.state == RequestStep::NotMade;
           });
}

void CompositeComponent::checkSettled()
{
    if (m_tracking && isSettled())
        emit requestsSettled();
}

bool CompositeComponent::isExcluded(const LinkData* link) const
{
    return std::any_of(m_excludedLinks.begin(), m_excludedLinks.end(), [link](LinkData* e) { return *e == *link; });
}

bool CompositeComponent::isLinkEndValid(quint16 id, const QString& path, const QString& slotName, bool isFrom) const
{
    ISedonaData* data = deviceData();
    if (!data)
        return false;
    const QStringList parts = path.split(QLatin1Char('.'));
    if (parts.size() != 2)
        return false;
    if (m_refIds.contains(id)) {
        if (!m_createdIds.contains(id))
            return false;
        IComponent* c = data->component(m_createdIds.value(id));
        Slot* s = c ? c->lookupSlot(parts.at(1)) : nullptr;
        return s && slotName == c->qualifiedSlotName(quint8(s->id()));
    }
    if (!m_keepExternalLinks)
        return false;
    IComponent* c = data->componentByPath(parts.at(0));
    Slot* s = c ? c->lookupSlot(parts.at(1)) : nullptr;
    if (!s)
        return false;
    if (isFrom)
        return !slotName.isEmpty() && slotName == c->qualifiedSlotName(quint8(s->id()));
    // Taken by a link, unless it comes from a component that goes first.
    return ExternalLinkSelectionDialog::validateLinkEnd(data, path, slotName, false, m_goingIds) != 2;
}

QSet<quint16> CompositeComponent::madeIds() const
{
    if (m_workingCopy)
        return m_workingCopy->madeIds();
    QSet<quint16> ids;
    for (quint16 id : m_createdIds)
        ids.insert(id);
    return ids;
}

QPair<quint16, quint8> CompositeComponent::resolveLinkEnd(quint16 id, const QString& path) const
{
    ISedonaData* data = deviceData();
    const QStringList parts = path.split(QLatin1Char('.'));
    if (!data || parts.size() != 2)
        return qMakePair(quint16(0), quint8(0));
    IComponent* c = m_refIds.contains(id) ? data->component(m_createdIds.value(id, id)) : data->componentByPath(parts.at(0));
    Slot* s = c ? c->lookupSlot(parts.at(1)) : nullptr;
    if (!s)
        return qMakePair(quint16(0), quint8(0));
    return qMakePair(c->id(), quint8(s->id()));
}

QList<quint16> CompositeComponent::topLevelCompIds() const
{
    if (m_workingCopy)
        return m_workingCopy->topLevelCompIds();
    QList<quint16> ids;
    for (const QDomElement& comp : childElements(compositeElement(), CompTag)) {
        const quint16 refId = quint16(comp.attribute(QStringLiteral("refId")).toUInt());
        if (!m_creates)
            ids << refId;
        else if (m_createdIds.contains(refId))
            ids << m_createdIds.value(refId);
    }
    return ids;
}

bool CompositeComponent::remove()
{
    ISedonaData* data = deviceData();
    auto* proxy = qobject_cast<SedonaProxy*>(m_sedonaProxy.data());
    if (!proxy || !data)
        return false;
    if (m_workingCopy) {
        // The working copy created the components: it takes them back.
        m_workingCopy->remove();
        reset();
        return true;
    }
    QList<quint16> ids;
    for (quint16 id : topLevelCompIds()) {
        if (data->component(id))
            ids << id;
    }
    // Links made by this creation were taken off the pending list: the
    // outside partners of all of them must hear about the removal.
    QList<LinkData*> ext = externalLinks();
    for (LinkData* l : std::as_const(m_madeLinks)) {
        if (!m_refIds.contains(l->fromCompId) || !m_refIds.contains(l->toCompId))
            ext << new LinkData(*l);
    }
    for (LinkData* l : std::as_const(ext)) {
        const bool fromInside = m_refIds.contains(l->fromCompId);
        const quint16 insideRef = fromInside ? l->fromCompId : l->toCompId;
        const quint8 insideSlot = fromInside ? l->fromSlotId : l->toSlotId;
        const quint16 outsideId = fromInside ? l->toCompId : l->fromCompId;
        quint16 insideId = insideRef;
        if (m_creates) {
            if (!m_createdIds.contains(insideRef))
                continue;
            insideId = m_createdIds.value(insideRef);
        }
        // A created composite's outside end is named by its path.
        IComponent* outside = nullptr;
        if (m_creates) {
            const QString path = fromInside ? l->toPath : l->fromPath;
            outside = data->componentByPath(path.section(QLatin1Char('.'), 0, 0));
        } else {
            outside = data->component(outsideId);
        }
        if (outside) {
            outside->onLinkRemoved(insideId, insideSlot);
            // A subscribed partner keeps its links until the device reports the
            // change; a creation that follows at once (undo of a move) must not
            // find the slot still taken, so the cached list is brought up to date.
            QList<Link*> kept;
            bool dropped = false;
            for (Link* link : outside->links()) {
                const bool touches = (link->from().first == insideId && link->from().second == insideSlot)
                    || (link->to().first == insideId && link->to().second == insideSlot);
                if (touches)
                    dropped = true;
                else
                    kept << new Link(*link);
            }
            if (dropped)
                outside->updateLinks(kept);
            else
                qDeleteAll(kept);
        }
    }
    qDeleteAll(ext);
    if (!ids.isEmpty())
        proxy->onDeleteComponent(ids);
    reset();
    return true;
}

// ---------------------------------------------------------------------------
// External links

QList<LinkData*> CompositeComponent::externalLinks() const
{
    QList<LinkData*> list;
    for (LinkData* l : m_links) {
        if (!m_refIds.contains(l->fromCompId) || !m_refIds.contains(l->toCompId))
            list << new LinkData(*l);
    }
    return list;
}

QStringList CompositeComponent::externalPathsToLoad() const
{
    ISedonaData* data = deviceData();
    if (!data)
        return {};
    QStringList paths;
    const QList<LinkData*> ext = externalLinks();
    for (LinkData* l : ext) {
        const bool fromOutside = !m_refIds.contains(l->fromCompId);
        const QString slotPath = fromOutside ? l->fromPath : l->toPath;
        const QString path = slotPath.left(slotPath.lastIndexOf(QLatin1Char('.')));
        bool notLoaded = false;
        IComponent* c = data->componentByPath(path, &notLoaded);
        if (notLoaded || !c || !c->isDataLoaded(Links))
            paths << path;
    }
    qDeleteAll(ext);
    // A path that names nothing on the device is left to the dialog, which
    // shows the link as missing; only parts not read yet are loaded.
    QStringList toLoad;
    for (const QString& path : std::as_const(paths)) {
        bool notLoaded = false;
        IComponent* c = data->componentByPath(path, &notLoaded);
        if (notLoaded || (c && !c->isDataLoaded(Links)))
            toLoad << path;
    }
    return toLoad;
}

bool CompositeComponent::loadExternalLinkedComponents()
{
    if (!deviceData())
        return false;
    const QStringList toLoad = externalPathsToLoad();
    // Put back without asking (a moved source), nothing waits for loading
    // either: every outside link whose end is known is made again.
    if (!m_askForExternalLinks)
        return selectExternalLinksAndCreate();
    if (toLoad.isEmpty()) {
        scheduleExternalLinkSelection();
        return true;
    }
    if (m_isWorkingCopy)
        return loadExternalComponents(toLoad);
    m_workingCopy.reset(clone());
    m_workingCopy->m_source = this;
    // What happens to the working copy happens to this creation.
    connect(m_workingCopy.get(), &CompositeComponent::creationFailed, this, [this] { failCreation(); });
    connect(m_workingCopy.get(), &CompositeComponent::componentsCreated, this, &CompositeComponent::componentsCreated);
    m_workingCopy->create(m_keepExternalLinks);
    return true;
}

void CompositeComponent::scheduleExternalLinkSelection()
{
    const quint32 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        // Taken back (undone, removed) before the question came up.
        if (generation == m_generation)
            selectExternalLinksAndCreate();
    });
}

CompositeComponent* CompositeComponent::clone() const
{
    auto* copy = new CompositeComponent(m_parentCompId, m_sedonaProxy.data());
    const QPoint* base = m_targetBasePoint ? &*m_targetBasePoint : nullptr;
    copy->setData(m_document ? m_document->toByteArray() : QByteArray(), base);
    copy->m_isWorkingCopy = true;
    copy->m_keepsValues = m_keepsValues;
    copy->m_fixedOffset = m_fixedOffset;
    copy->m_tracking = m_tracking;
    copy->m_askForExternalLinks = m_askForExternalLinks;
    return copy;
}

bool CompositeComponent::loadExternalComponents(const QStringList& paths)
{
    if (!m_isWorkingCopy || !deviceData())
        return false;
    if (!m_progressDialog) {
        m_progressDialog = new ProgressDialog(findTopLevelWidget(QStringLiteral("ZelMainWindow")), this);
        m_progressDialog->setShowDelay(0);
    }
    m_progressDialog->show(tr("Loading external linked components ..."));
    auto* loader = new BatchComponentLoader(m_sedonaProxy.data());
    loader->addPaths(paths);
    // A load that ends after this creation was undone or given up acts on
    // nothing: the working copy has moved on to another generation.
    const quint32 generation = m_generation;
    auto ended = [this, generation](BatchComponentLoader* done, bool loaded) {
        if (generation == m_generation) {
            loaded ? onDataLoaded(done) : onDataLoadFailed(done);
        } else if (m_progressDialog) {
            m_progressDialog->hide();
            m_progressDialog->deleteLater();
        }
    };
    connect(loader, &BatchComponentLoader::dataLoaded, this, [ended](BatchComponentLoader* done) { ended(done, true); });
    connect(loader, &BatchComponentLoader::dataLoadedFailed, this,
            [ended](BatchComponentLoader* done) { ended(done, false); });
    connect(loader, &BatchComponentLoader::dataLoaded, loader, &QObject::deleteLater);
    connect(loader, &BatchComponentLoader::dataLoadedFailed, loader, &QObject::deleteLater);
    connect(m_progressDialog.data(), &ProgressDialog::canceled, loader, &QObject::deleteLater);
    // Giving up the loading gives up the creation (a move then puts its source back).
    connect(m_progressDialog.data(), &ProgressDialog::canceled, this, [this, generation] {
        if (m_progressDialog) {
            m_progressDialog->hide();
            m_progressDialog->deleteLater();
        }
        if (generation == m_generation)
            failCreation();
    });
    loader->run();
    return true;
}

void CompositeComponent::onDataLoaded(BatchComponentLoader*)
{
    if (m_progressDialog) {
        m_progressDialog->hide();
        m_progressDialog->deleteLater();
    }
    if (!m_askForExternalLinks) {
        if (!selectExternalLinksAndCreate())
            failCreation();
        return;
    }
    scheduleExternalLinkSelection();
}

void CompositeComponent::onDataLoadFailed(BatchComponentLoader*)
{
    if (m_progressDialog) {
        m_progressDialog->hide();
        m_progressDialog->deleteLater();
    }
    QPointer<CompositeComponent> self(this);
    Ask::warning(this, nullptr, tr("Component Loading Failed"), tr("Failed to load some external linked components"),
                 QMessageBox::Ok);
    if (self)
        failCreation();
}

bool CompositeComponent::selectExternalLinksAndCreate()
{
    if (!m_document)
        return false;
    if (m_askForExternalLinks) {
        const quint32 generation = m_generation;
        QPointer<CompositeComponent> self(this);
        QList<LinkData*> excluded;
        const int result = runExternalLinkQuestion(&excluded);
        // The creation may have been deleted or taken back while the user decided.
        if (!self || generation != m_generation) {
            qDeleteAll(excluded);
            return false;
        }
        // The place to create in may have gone on the device meanwhile.
        ISedonaData* data = deviceData();
        if (result != QDialog::Accepted || !data || !data->component(m_parentCompId)) {
            if (result == QDialog::Accepted)
                LOG_WARN() << "the parent of a paste went while its question was open:" << m_parentCompId;
            qDeleteAll(excluded);
            failCreation();
            return false;
        }
        qDeleteAll(m_excludedLinks);
        m_excludedLinks = excluded;
        // A redo makes what the user chose now, without asking again.
        keepAnswer(excluded);
        if (m_source)
            m_source->keepAnswer(excluded);
    }
    const QPoint offset = m_targetBasePoint ? *m_targetBasePoint - basePoint() : QPoint();
    return createTopLevel(offset);
}

QList<LinkData*> CompositeComponent::askedLinks(bool sourcesGo) const
{
    QList<LinkData*> ext = externalLinks();
    ISedonaData* data = deviceData();
    if (!sourcesGo || !data)
        return ext;
    // Moved into a folder, a component linked to a child of that folder is
    // linked inside it: such a link is made as the links between the moved
    // components are, without a question.
    for (auto it = ext.begin(); it != ext.end();) {
        const LinkData* l = *it;
        const QString slotPath = m_refIds.contains(l->fromCompId) ? l->toPath : l->fromPath;
        IComponent* outside = data->componentByPath(slotPath.left(slotPath.lastIndexOf(QLatin1Char('.'))));
        bool ok = false;
        if (outside && outside->parentId(&ok) == m_parentCompId && ok && !m_goingIds.contains(outside->id())) {
            delete *it;
            it = ext.erase(it);
        } else {
            ++it;
        }
    }
    return ext;
}

int CompositeComponent::runExternalLinkQuestion(QList<LinkData*>* excluded, bool sourcesGo)
{
    const QList<LinkData*> ext = askedLinks(sourcesGo);
    int result = QDialog::Rejected;
    // The dialog has no parent window: once it closes, the window and the
    // widget the user worked in get the keys again (Ctrl+Z at once).
    const QPointer<QWidget> window = QApplication::activeWindow();
    const QPointer<QWidget> focus = QApplication::focusWidget();
    {
        Ask::Dialog<ExternalLinkSelectionDialog> dialog(this, nullptr);
        dialog->setLinks(ext, m_refIds, deviceData(), sourcesGo ? m_refIds : m_goingIds);
        result = dialog.exec();
        if (dialog.get()) {
            for (LinkData* l : dialog->excludedLinks())
                *excluded << new LinkData(*l);
        }
    }
    if (window && window->isVisible()) {
        window->activateWindow();
        if (focus && focus->window() == window)
            focus->setFocus(Qt::OtherFocusReason);
    }
    qDeleteAll(ext);
    return result;
}

void CompositeComponent::keepAnswer(const QList<LinkData*>& excluded)
{
    qDeleteAll(m_answerExcluded);
    m_answerExcluded.clear();
    for (const LinkData* l : excluded)
        m_answerExcluded << new LinkData(*l);
    m_answered = true;
}

void CompositeComponent::askExternalLinksFirst(std::function<void(bool accepted)> done)
{
    collectRefIds();
    parseLinks();
    const QList<LinkData*> ext = askedLinks(true);
    const bool hasExternal = !ext.isEmpty();
    qDeleteAll(ext);
    // Nothing to ask (every link to the outside goes inside the destination):
    // all of them are made, and the creation does not ask either.
    if (!hasExternal && m_askForExternalLinks && !m_answered)
        keepAnswer({});
    if (!hasExternal || !m_askForExternalLinks || m_answered) {
        QTimer::singleShot(0, this, [done] { done(true); });
        return;
    }
    auto ask = [this, done] {
        QPointer<CompositeComponent> self(this);
        QList<LinkData*> excluded;
        const int result = runExternalLinkQuestion(&excluded, true);
        const bool accepted = self && result == QDialog::Accepted;
        if (accepted)
            keepAnswer(excluded);
        qDeleteAll(excluded);
        done(accepted);
    };
    const QStringList toLoad = externalPathsToLoad();
    if (toLoad.isEmpty()) {
        QTimer::singleShot(0, this, ask);
        return;
    }
    auto* progress = new ProgressDialog(findTopLevelWidget(QStringLiteral("ZelMainWindow")), this);
    progress->setShowDelay(0);
    progress->show(tr("Loading external linked components ..."));
    auto* loader = new BatchComponentLoader(m_sedonaProxy.data(), this);
    loader->addPaths(toLoad);
    auto ended = std::make_shared<bool>(false);
    // A loading the user cancelled is no failure to report.
    auto end = [this, progress, loader, done, ask, ended](bool loaded, bool cancelled = false) {
        if (*ended)
            return;
        *ended = true;
        progress->hide();
        progress->deleteLater();
        loader->disconnect(this);
        loader->deleteLater();
        if (loaded) {
            ask();
            return;
        }
        const auto finish = done;
        if (!cancelled)
            Ask::warning(this, nullptr, tr("Component Loading Failed"),
                         tr("Failed to load some external linked components"), QMessageBox::Ok);
        finish(false);
    };
    connect(loader, &BatchComponentLoader::dataLoaded, this, [end] { end(true); }, Qt::QueuedConnection);
    connect(loader, &BatchComponentLoader::dataLoadedFailed, this, [end] { end(false); }, Qt::QueuedConnection);
    connect(progress, &ProgressDialog::canceled, this, [end] { end(false, true); });
    loader->run();
}

// ---------------------------------------------------------------------------

CreateComponentListener::CreateComponentListener(quint16 refId, const QDomElement& comp, CompositeComponent* owner)
    : m_refId(refId)
    , m_compElement(comp.cloneNode(true).toElement())
    , m_owner(owner)
    , m_generation(owner ? owner->generation() : 0)
{
}

CreateComponentListener::~CreateComponentListener()
{
    LOG_TRACE() << "destructor";
    // Dropped without an answer: the proxy refused the request.
    if (!m_answered && m_owner)
        m_owner->onComponentRefused(m_refId, m_generation);
}

void CreateComponentListener::onDatagramResponded(quint8, char cmd, const QByteArray& payload)
{
    m_answered = true;
    if (payload.size() < 4) {
        LOG_ERROR() << "add reply too short:" << payload.size() << "bytes";
        if (m_owner)
            m_owner->onComponentRefused(m_refId, m_generation);
        return;
    }
    const char letter = payload.at(0);
    const quint8 replyNum = quint8(payload.at(1));
    const quint16 id = qFromBigEndian<quint16>(payload.constData() + 2);
    if (cmd != 'A') {
        LOG_ERROR() << "expect response 'A' but get response '" << QString(QLatin1Char(letter)) << "' (replyNum: "
                    << replyNum << ", compId: " << id << ")";
        if (m_owner)
            m_owner->onComponentRefused(m_refId, m_generation);
        return;
    }
    if (m_owner)
        m_owner->onComponentCreated(m_refId, id, m_compElement, m_generation);
}

void CreateComponentListener::onDatagramError(quint8)
{
    m_answered = true;
    if (m_owner)
        m_owner->onComponentRefused(m_refId, m_generation);
}
