#pragma once

#include "isedona_data.h"
#include "manifest/kit_part.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

class ComponentType;
class Kit;
class Schema;
class Slot;
class Value;

// The data folder side of the simulated controller: gives the schema its
// manifest database.
class SimvexData : public ISedonaData
{
    Q_OBJECT

public:
    explicit SimvexData(const QDir& dataDir, QObject* parent = nullptr);
    ~SimvexData() override;

    Schema* schema() override { return m_schema; }
    KitDB* kitDB() const override;
    ManifestDB* manifestDB() const override;
    PlatformDB* platformDB() const override;
    QString platformId() const override;
    QDir sedonaDataDir() const override { return m_dataDir; }

    void setSchema(Schema* schema) { m_schema = schema; }

private:
    QDir m_dataDir;
    Schema* m_schema = nullptr;
};

// One component of the simulated application.
struct SimComponent
{
    quint16 id = 0;
    quint16 parentId = 0xFFFF;
    QString name;
    ComponentType* type = nullptr;
    QList<quint16> kids;
    // One entry per slot of the type's slot table; null for actions without
    // a value and for slots of type void.
    QList<Value*> values;
    // Simulation state of blocks that change by themselves.
    double phase = 0.0;
    bool lastIn = false;

    ~SimComponent();
    Value* value(const QString& slotName) const;
    Slot* slot(int slotId) const;
};

struct SimLink
{
    quint16 fromComp = 0;
    quint8 fromSlot = 0;
    quint16 toComp = 0;
    quint8 toSlot = 0;
    bool operator==(const SimLink& other) const
    {
        return fromComp == other.fromComp && fromSlot == other.fromSlot && toComp == other.toComp
            && toSlot == other.toSlot;
    }
};

struct SimUser
{
    QByteArray credential; // SHA-1 of "user:password"
    qint32 perm = 0;
    quint8 prov = 0;
};

// The application the simulated controller runs: read from a .sax with the
// types of a data folder's kit manifests, changed by SOX edits, stepped by
// its scan and written back to the .sax by its save action.
class SimvexApp
{
public:
    static constexpr const char* PlatformId = "zel-simvex-1.0.0";

    explicit SimvexApp(const QDir& dataDir);
    ~SimvexApp();

    // Reads the application; false with a message when it cannot be used.
    bool load(const QString& saxPath, QString* error);
    bool save(const QString& saxPath, QString* error) const;

    // The application in the binary form a controller keeps (app.sab).
    QByteArray encodeSab() const;
    // Reads an application in that form, with the kits of the data folder
    // whose checksums it names; false with a message when it cannot be used.
    bool loadSab(const QByteArray& sab, QString* error);
    // A code image for the application's kits (kits.scode): the header and
    // kit list of a controller's image for a little-endian 32-bit platform,
    // with no code in it.
    QByteArray encodeScode() const;
    // The number of kits an image's header names; -1 when the bytes are not
    // a whole code image.
    static int scodeKitCount(const QByteArray& image);

    const QList<KitPart>& kits() const { return m_kits; }
    Schema* schema() const;
    SimComponent* component(quint16 id) const { return m_components.value(id).get(); }
    QList<quint16> componentIds() const { return m_components.keys(); }
    const QList<SimLink>& links() const { return m_links; }
    QList<SimLink> linksOf(quint16 compId) const;
    QHash<QString, SimUser> users() const;
    int componentCount() const { return int(m_components.size()); }

    // Edits; each gives an error text, empty on success.
    QString addComponent(quint16 parentId, ComponentType* type, const QString& name, QDataStream& configValues,
                         quint16* newId);
    QString deleteComponent(quint16 id, QList<quint16>* deleted);
    QString renameComponent(quint16 id, const QString& name);
    QString reorderChildren(quint16 id, const QList<quint16>& kids);
    QString addLink(const SimLink& link);
    QString removeLink(const SimLink& link);

    // Runs the blocks once; gives the ids whose runtime values changed and
    // puts into configChanged those whose configuration a link changed.
    QList<quint16> step(QList<quint16>* configChanged = nullptr);
    // Runs an action; gives the ids whose values changed.
    QList<quint16> invoke(SimComponent* component, Slot* slot, Value* argument);
    void resetRuntime();

    // The longest component name plus its terminating zero, as the
    // controller reports it ("compNameLen"): a Sedona component's name is a
    // Str(8), at most 7 characters.
    static constexpr int CompNameLen = 8;
    static bool isValidName(const QString& name);
    // Why a name is not one a controller takes, in the Sedona compiler's
    // words ("nameTooLong", "nameEmpty", "invalidFirstChar", "invalidChar");
    // empty for a good name.
    static QString nameError(const QString& name);

private:
    // Sets the kits and builds their schema.
    bool setKits(const QList<KitPart>& kits, QString* error);
    SimComponent* createComponent(quint16 id, quint16 parentId, const QString& name, ComponentType* type);
    void propagateLinks(QList<quint16>& changed, QList<quint16>* configChanged);
    quint16 unusedId() const;

    SimvexData* m_data;
    std::unique_ptr<Schema> m_schema;
    QList<KitPart> m_kits;
    QMap<quint16, std::shared_ptr<SimComponent>> m_components;
    QList<SimLink> m_links;
    QElapsedTimer m_clock;
    qint64 m_lastStep = 0;
};
