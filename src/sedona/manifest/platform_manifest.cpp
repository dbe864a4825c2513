/*
 * Reads the native kits a platform offers from its manifest XML and answers whether a given kit
 * version is among them. fromXmlFile opens and checks the document, then parse turns its nativeKit
 * elements into Dependency objects, which isNativeKitSupported later tests.
 */
#include "platform_manifest.h"

#include "kit_version.h"
#include "slot_manifest.h"

#include "logger.h"

#include <QDomDocument>
#include <QFile>

PlatformManifest::~PlatformManifest()
{
    // The list holds the dependencies returned by Dependency::parse, whose caller owns them.
    qDeleteAll(m_nativeKits);
}

PlatformManifest* PlatformManifest::fromXmlFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR() << "failed to open platform manifest file: " << path << " error: " << file.errorString();
        return nullptr;
    }
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(&file, false, &message, &line, &column)) {
        LOG_ERROR() << "PlatformManifest: parse error at line " << line << ", " << "column " << column
                    << ": " << message;
        return nullptr;
    }
    const QDomElement root = doc.documentElement();
    // Well-formed XML of another kind is refused here; parse itself does not look at the root's
    // tag.
    if (root.tagName() != QLatin1String("platformManifest")) {
        LOG_ERROR() << "not a valid platform manifest file (" << path << ")";
        return nullptr;
    }
    return parse(root);
}

PlatformManifest* PlatformManifest::parse(const QDomElement& root)
{
    auto* manifest = new PlatformManifest;
    // Elements are taken at every depth below the root, in document order.
    const QList<QDomElement> kits = ManifestXml::descendants(root, QStringLiteral("nativeKit"));
    for (const QDomElement& kit : kits) {
        const QString depend = kit.attribute(QStringLiteral("depend"));
        if (!depend.isEmpty())
            manifest->m_nativeKits.append(Dependency::parse(depend));
    }
    return manifest;
}

bool PlatformManifest::isNativeKitSupported(const QString& kitName, const KitVersion& version) const
{
    for (const Dependency* d : m_nativeKits) {
        // Several entries may carry the same kit name; one that accepts is enough. An entry
        // without constraints, or with a checksum constraint, does not count as a match.
        if (d->name == kitName && d->matchesVersion(&version))
            return true;
    }
    return false;
}
