/*
 * Declares a Qt item model over a tree of rows in which the choice made for a kit is kept apart
 * from the rows. A row carries just its kit name and a pointer to the container, and the container
 * maps that name to one KitManagementData. That state in turn points back to the model, whose
 * private helpers it may use as a friend. Parts are looked up by name in a multi-hash, ordered by
 * candidateLessThan(), and expanded into dependency rows through their manifests. Whoever changes
 * a choice therefore changes shared state, not a row.
 */
#pragma once

// The kit tree: the kits of the controller's application next to the kit
// files of the device's Sedona data folder, with the choice of the kit parts
// that are to be on the controller.

#include "tree_item.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

class ISedonaData;
class KitManagementTreeModel;
class KitManifest;
class KitPart;
class Sax;
class Schema;

// The state of one kit name, shared by every row that shows the kit.
class KitManagementData
{
public:
    KitManagementData(const QString& name, bool installed, bool supported, const KitPart* part,
                      KitManagementTreeModel* model);
    virtual ~KitManagementData();

    void updateTexts();
    void selectKitPart(const KitPart* part);
    void setChecked(bool checked, const KitPart* part);
    int currentIndex() const;
    bool isModified() const;
    bool isKitFileMissing() const;
    QDateTime kitFileTime(const KitPart* part) const;
    void clearSelection();

    QString name;
    bool installed;
    bool checked;
    bool valid;
    bool supported;
    // Both are plain pointers to const, so this class cannot change a part, and the parts have to
    // outlive the state that names them.
    const KitPart* initialPart;
    const KitPart* selectedPart;
    QStringList texts;
    QList<const KitPart*> candidates;
    KitManagementTreeModel* model;
};

// The kit states by kit name.
class KitManagementDataContainer
{
public:
    KitManagementDataContainer() = default;
    virtual ~KitManagementDataContainer();

    // Gives null for a name that was not inserted, because QHash::value() returns a
    // default-constructed pointer.
    KitManagementData* kitData(const QString& name) const { return m_data.value(name); }
    // The key is a copy of the name at this moment, so a later change of data->name leaves the
    // entry under its old key. A second insert for the same name replaces the stored pointer
    // without deleting the former state.
    void insert(KitManagementData* data) { m_data.insert(data->name, data); }
    void clear();
    void resetAll();
    void upgradeAllToLatest();
    bool isModified() const;
    // The list comes in hash order, which is arbitrary; sort it wherever the order shows.
    QList<KitManagementData*> all() const { return m_data.values(); }

private:
    QHash<QString, KitManagementData*> m_data;
};

// One row of the kit tree.
class KitManagementTreeItem : public TreeItem
{
public:
    KitManagementTreeItem(const QString& name, KitManagementDataContainer* container, TreeItem* parent = nullptr);

    KitManagementData* kitData() const;
    // The reference is into the row itself and ends with it.
    const QString& kitName() const { return m_name; }
    int columnCount() const override;
    QVariant data(int role, int column) const override;

private:
    QString m_name;
    KitManagementDataContainer* m_container;
};

class KitManagementTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    KitManagementTreeModel(QObject* deviceData, QObject* parent = nullptr);
    ~KitManagementTreeModel() override;

    void initKitTree();
    void reloadKitTree();
    void installKitPart(const KitPart* part);
    bool isValid(QString* message) const;
    QList<KitPart*> selectedKitParts() const;
    QString applyData(Sax* sax, QObject* owner, bool* ok);
    bool isKitInstalled(const QString& name) const;
    bool hasSupportedKitPart(const QString& name) const;
    QList<const KitPart*> kitParts(const QString& name, bool supportedOnly) const;
    KitManifest* selectedManifest(KitManagementData* data) const;
    const KitPart* findBestFitKitPart(const QString& name, const QList<const KitPart*>& parts) const;
    const KitPart* findLatestKitPart(const QList<const KitPart*>& parts, bool supportedOnly) const;
    const KitPart* findLatestKitPart(const QString& name, bool supportedOnly) const;
    void refreshAll();
    void updateDependencyState();
    bool isDependencySatisfied(TreeItem* item) const;

    ISedonaData* deviceData() const;
    // Points at a member of the model: it lives as long as the model does and must not be deleted.
    KitManagementDataContainer* container() { return &m_container; }
    const QStringList& requiredKitNames() const { return m_requiredKitNames; }
    const QStringList& unsupportedKitNames() const { return m_unsupportedKitNames; }
    TreeItem* rootItem() const { return m_root; }
    KitManagementTreeItem* topLevelItem(const QString& name) const;
    // Candidate order: higher version first, then the newer file, then the checksum.
    static bool candidateLessThan(const KitPart* a, const KitPart* b, const KitManagementData* data);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    void dependencyStateChanged(bool ok, bool isModified);

public slots:
    void resetKitTree();
    void upgradeToLatest();

private:
    // Gives the kit state access to the private lookups, such as allParts() and indexOf().
    friend class KitManagementData;

    void setupKitTree(Schema* schema, TreeItem* root);
    void setupBestFitItem(const QString& name, const QList<const KitPart*>& parts, TreeItem* parent);
    void setupDependencyItems(KitManifest* manifest, TreeItem* item);
    void checkDependencies(TreeItem* item);
    // The set is passed by reference, so calls that hand it on share one path of kit names.
    bool isDependencySatisfied(TreeItem* item, QSet<QString>& path) const;
    QModelIndex indexOf(TreeItem* item) const;
    QList<const KitPart*> allParts(const QString& name) const;

    // Turns null by itself when the device data object is destroyed, so its users have to test it.
    QPointer<QObject> m_deviceData;
    TreeItem* m_root;
    // One name can have several parts. QMultiHash gives them most recently inserted first, which
    // says nothing about versions, so choosing one needs an explicit comparison.
    QMultiHash<QString, const KitPart*> m_allKitParts;
    QStringList m_requiredKitNames;
    // Held by value, so it goes with the model's other members; rows keep its address and must not
    // be used after that.
    KitManagementDataContainer m_container;
    QStringList m_unsupportedKitNames;
    // Kit names whose dependency rows are being built (a cycle stops there).
    QSet<QString> m_expanding;
    bool m_building = false;
};
