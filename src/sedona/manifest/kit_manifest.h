#pragma once

#include <QHash>
#include <QList>
#include <QMultiMap>
#include <QSet>
#include <QString>

class Dependency;
class KitPart;
class ManifestDB;
class QDomElement;
class TypeManifest;

// The manifest of one kit: its attributes, its dependencies and its types.
class KitManifest
{
public:
    virtual ~KitManifest();

    KitManifest(const KitManifest&) = delete;
    KitManifest& operator=(const KitManifest&) = delete;

    // Never fails once the root element is accepted; the owner database keeps the result.
    static KitManifest* fromXml(const QDomElement& root, ManifestDB* owner);

    QString attribute(const QString& name, const QString& defaultValue = QString()) const;
    bool hasNatives() const;
    const Dependency* lookupDependency(const QString& kitName) const;
    // Every dependency resolved against the kit files present; an unresolved
    // one is listed once with a null part.
    QMultiMap<QString, const KitPart*> dependencyKits() const;
    // Whether this kit is the other one or depends on it, directly or not.
    bool dependsOn(const KitManifest* other) const;

    ManifestDB* owner() const { return m_owner; }
    const QHash<QString, QString>& attributes() const { return m_attributes; }
    const QList<Dependency*>& depends() const { return m_depends; }
    const QList<TypeManifest*>& types() const { return m_types; }

private:
    KitManifest() = default;
    bool dependsOn(const KitManifest* other, QSet<const KitManifest*>& seen) const;

    ManifestDB* m_owner = nullptr;
    QHash<QString, QString> m_attributes;
    QList<Dependency*> m_depends;
    QList<TypeManifest*> m_types;
};
