#pragma once

#include "facet.h"

#include <QHash>
#include <QList>
#include <QString>

class QDomElement;
class SlotManifest;

// The parsed form of one "type" element of a kit manifest.
class TypeManifest
{
public:
    enum TypeFlags {
        abstract = 0x01,
        internal = 0x08,
        public_ = 0x10,
    };

    virtual ~TypeManifest();

    TypeManifest(const TypeManifest&) = delete;
    TypeManifest& operator=(const TypeManifest&) = delete;

    // Never fails; the caller owns the result.
    static TypeManifest* fromXml(const QDomElement& element);

    QString attribute(const QString& name, const QString& defaultValue = QString()) const;
    const QList<SlotManifest*>& slotManifests() const { return m_slots; }
    const QList<Facet*>& facets() const { return m_facets; }
    const QHash<QString, QString>& attributes() const { return m_attributes; }
    int flags() const { return m_flags; }

    // Relative path of the type's icon below the application folder, or empty.
    QString iconPath() const;
    bool isPalette() const;
    bool isTestOnly() const;

    // By "name" attribute, case ignored.
    bool operator<(const TypeManifest& other) const;

private:
    TypeManifest() = default;
    void decodeFlags();
    bool hasFacet(const Facet& facet) const;

    QHash<QString, QString> m_attributes;
    QList<Facet*> m_facets;
    QList<SlotManifest*> m_slots;
    int m_flags = 0;
};
