#pragma once

#include <QList>
#include <QString>

class Dependency;
class KitVersion;
class QDomElement;

// The native-kit dependencies of one platform manifest.
class PlatformManifest
{
public:
    virtual ~PlatformManifest();

    PlatformManifest(const PlatformManifest&) = delete;
    PlatformManifest& operator=(const PlatformManifest&) = delete;

    // A new manifest, or null when the file cannot be read or is not a platform manifest.
    static PlatformManifest* fromXmlFile(const QString& path);
    static PlatformManifest* parse(const QDomElement& root);

    // Some native-kit dependency of that name accepts the version by its version constraints.
    bool isNativeKitSupported(const QString& kitName, const KitVersion& version) const;

    const QList<Dependency*>& nativeKits() const { return m_nativeKits; }

private:
    PlatformManifest() = default;
    QList<Dependency*> m_nativeKits;
};
