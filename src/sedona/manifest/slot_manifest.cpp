/*
 * Turns a slot's XML element into attributes, flag bits and facets, and answers questions about
 * how the slot is shown and edited. fromXml collects the attributes and facets, builds the object
 * and then decodes the flags, which several later queries combine with facets. The object owns its
 * facets, and the pointers it hands out live only as long as it does. Most queries go through
 * facet, where the first facet of a name wins, or hasBoolFacet, which searches them all.
 */
#include "slot_manifest.h"

#include "logger.h"
#include "utils.h"

#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QSettings>

#include <mutex>

namespace ManifestXml {

// Returns matches in document order, without the start node itself. The walk also goes into
// matching elements, so a match nested in another match is listed as well.
QList<QDomElement> descendants(const QDomNode& node, const QString& tag)
{
    // Pre-order walk without recursion, so that deep nesting in a file cannot
    // exhaust the stack.
    QList<QDomElement> out;
    QDomNode n = node.firstChild();
    while (!n.isNull()) {
        if (n.isElement() && n.toElement().tagName() == tag)
            out.append(n.toElement());
        if (n.isElement() && n.hasChildNodes()) {
            n = n.firstChild();
            continue;
        }
        // Climbs until some ancestor has a next sibling. For a(b(c), d) started at a, the walk
        // goes b, c, climbs back to b and moves on to d. Stopping at the start node keeps the walk
        // from running into that node's own siblings.
        while (!n.isNull() && n != node && n.nextSibling().isNull())
            n = n.parentNode();
        if (n.isNull() || n == node)
            break;
        n = n.nextSibling();
    }
    return out;
}

} // namespace ManifestXml

// Takes over the facets in the list; the destructor deletes them.
SlotManifest::SlotManifest(const QHash<QString, QString>& attributes, const QList<Facet*>& facets)
    : m_attributes(attributes)
    , m_facets(facets)
{
}

SlotManifest::~SlotManifest()
{
    qDeleteAll(m_facets);
}

SlotManifest* SlotManifest::fromXml(const QDomElement& element)
{
    QHash<QString, QString> attributes;
    nodeAttributes(element, attributes);
    QList<Facet*> facets;
    // Facets of several such elements, at any depth, end up in one list in document order.
    const QList<QDomElement> facetElements = ManifestXml::descendants(element, QStringLiteral("facets"));
    for (const QDomElement& f : facetElements)
        parseFacets(f, facets);
    auto* manifest = new SlotManifest(attributes, facets);
    // Must follow construction, since it reads the flags text from the stored attributes.
    manifest->decodeFlags();
    return manifest;
}

void SlotManifest::parseFacets(const QDomElement& facetsElement, QList<Facet*>& facets)
{
    for (QDomNode n = facetsElement.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement child = n.toElement();
        // Text and comments convert to a null element and are skipped, as are elements without
        // attributes.
        if (child.isNull() || !child.hasAttributes())
            continue;
        QHash<QString, QString> attributes;
        nodeAttributes(child, attributes);
        // The element's tag serves as the facet's type, so a bool element gives a facet of type
        // bool.
        facets.append(new Facet(attributes.value(QStringLiteral("name")),
                                attributes.value(QStringLiteral("val")), child.tagName()));
    }
}

QString SlotManifest::attribute(const QHash<QString, QString>& attributes, const QString& name,
                                const QString& defaultValue)
{
    const auto it = attributes.constFind(name);
    // The default stands in only for a missing attribute; one that is present but empty returns
    // the empty text.
    return it == attributes.constEnd() ? defaultValue : it.value();
}

QString SlotManifest::attribute(const QString& name, const QString& defaultValue) const
{
    return attribute(m_attributes, name, defaultValue);
}

void SlotManifest::decodeFlags()
{
    // Flags "cs" give config | asStr. A missing attribute gives 0, and repeated letters change
    // nothing.
    m_flags = 0;
    const QString text = attribute(QStringLiteral("flags"), QString());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case 'a': m_flags |= action; break;
        case 'c': m_flags |= config; break;
        case 's': m_flags |= asStr; break;
        case 'o': m_flags |= operator_; break;
        default:
            // Decoding goes on after an unknown letter, so "cxs" still sets config and asStr.
            LOG_WARN() << "Slot: Unknown slot flags: " << text;
            break;
        }
    }
}

const Facet* SlotManifest::facet(const QString& name) const
{
    for (const Facet* f : m_facets) {
        if (f->name() == name)
            return f;
    }
    return nullptr;
}

QString SlotManifest::facetsString() const
{
    QStringList texts;
    for (const Facet* f : m_facets) {
        // Whitespace is collapsed before the comparison, so facets that differ only in spacing
        // appear once.
        const QString text = f->toString().simplified();
        if (!text.isEmpty() && !texts.contains(text))
            texts.append(text);
    }
    return texts.join(QStringLiteral(", "));
}

bool SlotManifest::hasBoolFacet(const QString& name, bool value) const
{
    // Compared as a whole facet of type bool, so the answer rests on Facet's own equality. False
    // means only that no such facet exists, not that the opposite value is set; callers with a
    // default therefore test both values.
    const Facet wanted(name, value ? QStringLiteral("true") : QStringLiteral("false"), QStringLiteral("bool"));
    for (const Facet* f : m_facets) {
        if (*f == wanted)
            return true;
    }
    return false;
}

QString SlotManifest::facetValue(const QString& name, const QString& defaultValue) const
{
    const Facet* f = facet(name);
    return f ? f->value() : defaultValue;
}

QString SlotManifest::desc() const { return facetValue(QStringLiteral("desc"), QString()); }
QString SlotManifest::trueText() const { return facetValue(QStringLiteral("trueText"), QStringLiteral("true")); }
QString SlotManifest::falseText() const { return facetValue(QStringLiteral("falseText"), QStringLiteral("false")); }
QString SlotManifest::nullText() const { return facetValue(QStringLiteral("nullText"), QStringLiteral("null")); }
QString SlotManifest::unit() const { return facetValue(QStringLiteral("unit"), QString()); }
bool SlotManifest::hasRange() const { return facet(QStringLiteral("range")) != nullptr; }

// Empty items are kept so that positions stay meaningful: "off, low,,high" gives off, low, an
// empty text and high. An empty value gives one empty item, while a missing facet gives an empty
// list; hasRange tells whether the facet exists.
QStringList SlotManifest::range() const
{
    const Facet* f = facet(QStringLiteral("range"));
    if (!f)
        return QStringList();
    QStringList items = f->value().split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (QString& item : items)
        item = item.trimmed();
    return items;
}

int SlotManifest::defaultPrecision()
{
    // Read from the settings once per process, so a change there takes effect only after a
    // restart. A missing, negative or non-numeric setting leaves 2.
    static int value = 2;
    static std::once_flag once;
    std::call_once(once, [] {
        QSettings settings;
        bool ok = false;
        const uint n = settings.value(QStringLiteral("UI/Property/maxNumOfDecimal")).toString().toUInt(&ok);
        if (ok)
            value = static_cast<int>(n);
    });
    return value;
}

int SlotManifest::precision() const
{
    const Facet* f = facet(QStringLiteral("precision"));
    if (f) {
        bool ok = false;
        const int n = f->value().toInt(&ok, 10);
        // Text that is not a decimal integer, such as "two", falls through to the default as if
        // the facet were missing.
        if (ok)
            return n;
    }
    return defaultPrecision();
}

bool SlotManifest::isAllowNull() const
{
    // Null is allowed unless a false facet says otherwise; with both values present, true wins.
    if (hasBoolFacet(QStringLiteral("allowNull"), true))
        return true;
    return !hasBoolFacet(QStringLiteral("allowNull"), false);
}

bool SlotManifest::isConfirmRequired() const { return hasBoolFacet(QStringLiteral("confirmRequired"), true); }
bool SlotManifest::isDefaultOnClone() const { return hasBoolFacet(QStringLiteral("defaultOnClone"), true); }
bool SlotManifest::isReadonly() const { return hasBoolFacet(QStringLiteral("readonly"), true); }

bool SlotManifest::isMultiLine() const
{
    // Needs the 's' flag as well; the facet alone has no effect on a slot without it.
    return (m_flags & asStr) && hasBoolFacet(QStringLiteral("multiLine"), true);
}

bool SlotManifest::isPassword() const
{
    return (m_flags & asStr) && hasBoolFacet(QStringLiteral("password"), true);
}

bool SlotManifest::isSummary() const
{
    // An explicit facet decides first, and true wins over false. Without one, the flags decide: a
    // slot with "s" is in the summary, one with "cs" or "a" is not.
    if (hasBoolFacet(QStringLiteral("summary"), true))
        return true;
    if (hasBoolFacet(QStringLiteral("summary"), false))
        return false;
    return (m_flags & (action | config)) == 0;
}

bool SlotManifest::visible() const
{
    if (hasBoolFacet(QStringLiteral("hidden"), true))
        return false;
    // The slot named meta stays hidden whatever its facets say.
    return attribute(QStringLiteral("name"), QString()) != QLatin1String("meta");
}
