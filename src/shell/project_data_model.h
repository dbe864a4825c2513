#pragma once

#include "base_data_model.h"
#include "settings.h"
#include "tree_item.h"

#include <QVariantMap>

// One host entry row of a project: owns its record and never has children.
// Besides the record it keeps the description under which the entry is
// stored now, so that the keys other parts keep in the same settings element
// travel with the entry when rows move or go.
class DeviceTreeItem : public TreeItem
{
public:
    DeviceTreeItem(HostInfo* info, TreeItem* parent);
    ~DeviceTreeItem() override;

    bool hasChildren() const override;
    int columnCount() const override;
    QVariant data(int role, int column) const override;
    void setData(int role, const QVariant& value, int column) override;

    HostInfo* hostInfo() const { return m_info; }
    QString storedDesc() const { return m_storedDesc; }
    void setStoredDesc(const QString& desc) { m_storedDesc = desc; }
    // The settings a clone took from its source's element, written with the
    // row until the row has an element of its own.
    QVariantMap clonedSettings() const { return m_clonedSettings; }
    void setClonedSettings(const QVariantMap& settings) { m_clonedSettings = settings; }

private:
    HostInfo* m_info;
    QString m_storedDesc;
    QVariantMap m_clonedSettings;
};

// The host entries of one project settings group ("Projects/<key>").
class ProjectDataModel : public BaseDataModel
{
    Q_OBJECT
public:
    explicit ProjectDataModel(const QString& settingGroup, QObject* parent = nullptr);

    void loadHosts();
    // Rewrites the group's "hosts" array from the rows. Passwords go to the
    // credential store (an empty "password" key is written); the other keys of
    // an element stay with its entry.
    void saveHosts();
    HostInfo defaultHostInfo() const;
    // Appends a row: a copy of the source described "<desc>-clone", with the
    // settings the source's element keeps besides its record (the FTP port),
    // or the defaults without one. Nothing is saved.
    void addHostInfo(const HostInfo* source);
    void moveToTop(const QString& desc);
    bool isDescUnique(const QModelIndex& index, const QString& desc) const;
    QString settingGroup() const { return m_settingGroup; }
    // Gives the entry of that description (any letter case) another data
    // folder in its row, as the settings hold it already; false without one.
    bool takeDataDir(const QString& desc, const QString& dataDir);

    // The record of a row (column 0), or null.
    HostInfo* hostInfo(const QModelIndex& index) const;

private:
    QString m_settingGroup;
};

// The address offered for new host entries: the program simulator on this
// machine.
extern const char* const DefaultControllerAddress;
