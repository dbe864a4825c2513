/*
 * Turns a "type" element of a kit manifest into an object with its attributes, facets and slots,
 * and answers questions about the type from them. fromXml fills the lists first and decodes the
 * flags last, because decodeFlags reads the attributes stored before. The icon, palette and test
 * questions search the facet list anew on each call.
 */
#include "type_manifest.h"

#include "slot_manifest.h"

#include "app_paths.h"
#include "logger.h"
#include "utils.h"

#include <QDomElement>

TypeManifest::~TypeManifest()
{
    // The accessors hand out these same pointers, so a facet or slot taken from the manifest must
    // not be used after it.
    qDeleteAll(m_facets);
    qDeleteAll(m_slots);
}

TypeManifest* TypeManifest::fromXml(const QDomElement& element)
{
    auto* manifest = new TypeManifest;
    nodeAttributes(element, manifest->m_attributes);
    const QList<QDomElement> facetElements = ManifestXml::descendants(element, QStringLiteral("facets"));
    for (const QDomElement& f : facetElements)
        SlotManifest::parseFacets(f, manifest->m_facets);
    const QList<QDomElement> slotElements = ManifestXml::descendants(element, QStringLiteral("slot"));
    manifest->m_slots.reserve(slotElements.size());
    for (const QDomElement& s : slotElements)
        manifest->m_slots.append(SlotManifest::fromXml(s));
    manifest->decodeFlags();
    return manifest;
}

QString TypeManifest::attribute(const QString& name, const QString& defaultValue) const
{
    return SlotManifest::attribute(m_attributes, name, defaultValue);
}

void TypeManifest::decodeFlags()
{
    m_flags = 0;
    const QString text = attribute(QStringLiteral("flags"), QString());
    // No flags means public. Otherwise a type is public unless "i" occurs: "a" gives 0x01 | 0x10 =
    // 0x11, "ai" gives 0x01 | 0x08 = 0x09. An unknown letter is logged and changes no bit.
    if (text.isEmpty()) {
        m_flags = public_;
        return;
    }
    bool isPublic = true;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('a')) {
            m_flags |= abstract;
        } else if (ch == QLatin1Char('i')) {
            m_flags |= internal;
            isPublic = false;
        } else {
            LOG_WARN() << "TypeManifest: Unknown type manifest flags: " << text;
        }
    }
    if (isPublic)
        m_flags |= public_;
}

bool TypeManifest::hasFacet(const Facet& facet) const
{
    for (const Facet* f : m_facets) {
        if (*f == facet)
            return true;
    }
    return false;
}

QString TypeManifest::iconPath() const
{
    const Facet* icon = nullptr;
    for (const Facet* f : m_facets) {
        if (f->name() == QLatin1String("niagaraIcon") && f->type() == QLatin1String("str")) {
            icon = f;
            break;
        }
    }
    if (!icon)
        return QString();
    static const QString prefix = QStringLiteral("module://");
    if (!icon->value().startsWith(prefix)) {
        LOG_ERROR() << "type icon not start with " << prefix << icon->value();
        return QString();
    }
    const QString path = QStringLiteral("images/") + icon->value().mid(prefix.size());
    // The value comes from a kit file: it must stay a relative path below
    // the application folder.
    const QString cleaned = QDir::cleanPath(path);
    if (QDir::isAbsolutePath(cleaned) || !cleaned.startsWith(QLatin1String("images/"))) {
        LOG_WARN() << "icon" << path << "is outside the images folder";
        return QString();
    }
    if (appDir().exists(path))
        return path;
    LOG_TRACE() << "icon" << path << "is missing";
    return QString();
}

bool TypeManifest::isPalette() const
{
    // A type is in the palette unless a facet says otherwise; without a "palette" facet the answer
    // is true.
    return !hasFacet(Facet(QStringLiteral("palette"), QStringLiteral("false"), QStringLiteral("bool")));
}

bool TypeManifest::isTestOnly() const
{
    return hasFacet(Facet(QStringLiteral("testonly"), QStringLiteral("true"), QStringLiteral("bool")));
}

bool TypeManifest::operator<(const TypeManifest& other) const
{
    // Names that differ only in case are equivalent here: neither is less than the other.
    return attribute(QStringLiteral("name"), QString())
               .compare(other.attribute(QStringLiteral("name"), QString()), Qt::CaseInsensitive)
        < 0;
}
