#pragma once

#include "base_data_model.h"
#include "kit_info.h"
#include "project_panel.h"
#include "tree_item.h"

#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QMetaType>
#include <QPointer>
#include <QTreeView>

class DataFolderChooser;
class QLabel;
class QLineEdit;

Q_DECLARE_METATYPE(KitInfo)

// One kit of a workspace; owns its record.
class KitTreeItem : public TreeItem
{
public:
    explicit KitTreeItem(const KitInfo& info, TreeItem* parent = nullptr);
    ~KitTreeItem() override;

    QVariant data(int role, int column) const override;
    void setData(int role, const QVariant& value, int column) override;
    int columnCount() const override;
    KitInfo* kitInfo() const { return m_info; }

private:
    KitInfo* m_info = nullptr;
};

// The kits of one workspace, stored as the array "kits" of its settings group.
class KitDevProjectTreeModel : public BaseDataModel
{
    Q_OBJECT
public:
    KitDevProjectTreeModel(const QString& settingGroup, QObject* parent = nullptr);

    QString settingGroup() const { return m_settingGroup; }
    void load();
    void save();
    void addBlankKit();
    bool isSrcDirUsed(const QModelIndex& except, const QString& srcDir) const;

private:
    QString m_settingGroup;
};

// The kit list of one workspace.
class KitDevProjectTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit KitDevProjectTreeView(QWidget* parent = nullptr);

    const KitInfo* kitInfo(const QModelIndex& index) const;
    const KitInfo* currentKitInfo() const;
    void activateRow(int row);
    void newKit();
    void deleteCurrentKit();
    // Stores the record in the current row and saves the workspace; the
    // error text, or "" on success.
    QString saveCurrentKit(const KitInfo& info);
    QString settingGroup() const;

signals:
    void currentKitChanged(const KitInfo* pInfo);

public slots:
    void onItemActivated(const QModelIndex& index);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

// The form of the current kit: name, source path and data folder.
class KitInfoEditor : public QFrame
{
    Q_OBJECT
public:
    explicit KitInfoEditor(QWidget* parent = nullptr);

    void setupUI();
    void updateUI();
    KitInfo kitInfo() const;
    bool setKitInfo(const KitInfo* pKitInfo);
    // Every line edit of the form holds acceptable input.
    bool hasAcceptableInput() const;
    // Why the kit name is refused, or an empty string. A new kit takes the
    // name of its folder, so it must be a name the compiler accepts; a
    // folder that already holds a kit.xml names its kit there.
    QString kitNameProblem() const;

signals:
    void dataFoldersChanged();
    void inputStatusChanged(bool isValid);

public slots:
    void updateKitInfo(const KitInfo* pKitInfo);
    void onInputChanged();
    void chooseKitSrcPath();

private:
    KitInfo m_kitInfo;
    QLineEdit* m_kitNameEditor = nullptr;
    // Says why the name typed is refused.
    QLabel* m_kitNameHint = nullptr;
    QLineEdit* m_srcDirEditor = nullptr;
    DataFolderChooser* m_dataFolderChooser = nullptr;
};

// The workspaces of kit projects, one tab each, the Recent workspace first.
class KitDevProjectPanel : public BaseProjectPanel
{
    Q_OBJECT
public:
    explicit KitDevProjectPanel(QWidget* parent = nullptr);

    QString recentProjectGroup() const override;
    QString projectsGroup() const override;
    QWidget* createProjectPage(const QString& settingGroup) override;
    bool onProjectRemoved(const QString& settingGroup) override;
    void activateItem(int row) override;

    KitInfoEditor* currentKitInfoEditor() const;
    KitDevProjectTreeView* currentProjectTreeView() const;
    void refreshKitInfoEditor();

    // The model of a workspace group, shared by every panel that shows it.
    // A new model is owned by owner.
    static KitDevProjectTreeModel* modelFor(const QString& settingGroup, QObject* owner = nullptr);
    static void clearProjectModels();

signals:
    void dataFoldersChanged();
    void kitOpenRequested(const QString& settingGroup, const KitInfo& info);
    void workspaceOpenRequested(const QString& settingGroup);

public slots:
    void onNewKit();
    void onDeleteKit();
    bool onSaveKit();
    void onOpenKit();
    void openWorkspace();

private:
    static QHash<QString, QPointer<KitDevProjectTreeModel>> s_kitProjectModels;
};

// Asks for a new kit's name, vendor, description, folder and data folder.
class NewKitProjectDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NewKitProjectDialog(QWidget* parent = nullptr);

    QString kitName() const { return m_kitName; }
    QString vendorName() const { return m_vendorName; }
    QString description() const { return m_description; }
    QString path() const { return m_path; }
    QString dataFolder() const { return m_dataFolder; }

    // Makes the kit's folder inside the chosen path with a kit.xml from the
    // template; the new kit's record, or an empty one (and errorText) on failure.
    KitInfo createKitProject(QString* errorText = nullptr) const;

signals:
    void dataFoldersChanged();

public slots:
    void onAccepted();
    void chooseProjectPath();

private:
    QString m_kitName;
    QString m_vendorName;
    QString m_description;
    QString m_path;
    QString m_dataFolder;
};
