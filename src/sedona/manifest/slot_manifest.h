#pragma once

#include "facet.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QDomElement;
class QDomNode;

// The parsed form of one "slot" element of a kit manifest.
class SlotManifest
{
public:
    enum SlotFlags {
        action = 0x01,
        config = 0x02,
        asStr = 0x04,
        operator_ = 0x08,
    };

    virtual ~SlotManifest();

    SlotManifest(const SlotManifest&) = delete;
    SlotManifest& operator=(const SlotManifest&) = delete;

    // Never fails; the caller owns the result.
    static SlotManifest* fromXml(const QDomElement& element);
    // Appends the facets of one "facets" element to the list.
    static void parseFacets(const QDomElement& facetsElement, QList<Facet*>& facets);
    // The attribute, or the default when the element had no such attribute.
    static QString attribute(const QHash<QString, QString>& attributes, const QString& name,
                             const QString& defaultValue);

    QString attribute(const QString& name, const QString& defaultValue = QString()) const;
    const Facet* facet(const QString& name) const;
    QString facetsString() const;

    int flags() const { return m_flags; }
    const QHash<QString, QString>& attributes() const { return m_attributes; }
    const QList<Facet*>& facets() const { return m_facets; }

    QString desc() const;
    QString trueText() const;
    QString falseText() const;
    QString nullText() const;
    QString unit() const;
    bool hasRange() const;
    QStringList range() const;
    int precision() const;
    bool isAllowNull() const;
    bool isConfirmRequired() const;
    bool isDefaultOnClone() const;
    bool isReadonly() const;
    bool isMultiLine() const;
    bool isPassword() const;
    bool isSummary() const;
    bool visible() const;

    // The process-wide default number of decimals ("UI/Property/maxNumOfDecimal", else 2).
    static int defaultPrecision();

private:
    SlotManifest(const QHash<QString, QString>& attributes, const QList<Facet*>& facets);
    void decodeFlags();
    bool hasBoolFacet(const QString& name, bool value) const;
    QString facetValue(const QString& name, const QString& defaultValue) const;

    QHash<QString, QString> m_attributes;
    QList<Facet*> m_facets;
    int m_flags = 0;
};

namespace ManifestXml {
// Every element of the given tag below the node, at any depth, in document order.
QList<QDomElement> descendants(const QDomNode& node, const QString& tag);
}
