#pragma once

#include "kit_part.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class ComponentType;
class ISedonaData;
class Kit;

// The type system of one application: its kits, in the order of its kit
// list, with all their component types.
class Schema
{
public:
    explicit Schema(ISedonaData* owner);
    virtual ~Schema();

    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    // Builds the kits from the owner's manifest database; kit ids are the
    // positions in the list. Raises error 10 for missing manifests.
    bool load(const QList<KitPart>& kitParts);
    Kit* kitById(int id) const;
    Kit* kitByName(const QString& name) const;
    // "kit::Type", or null.
    ComponentType* lookupType(const QString& qualifiedName) const;
    bool operator==(const Schema& other) const;
    bool operator!=(const Schema& other) const { return !(*this == other); }
    QString toString() const;

    const QList<Kit*>& kits() const { return m_kits; }
    ISedonaData* owner() const;

private:
    QPointer<ISedonaData> m_owner;
    QList<Kit*> m_kits;
    QHash<QString, Kit*> m_kitsByName;
};
