#pragma once

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QStringList>

class HostInfoEditor;
class ProjectDataModel;
class ProjectTreeView;
class QTabWidget;
struct HostInfo;

// Projects as tabs, one per settings group, the Recent project first; creates,
// renames and deletes projects and gives Alt+1..9 to the first nine items of
// the current project.
class BaseProjectPanel : public QFrame
{
    Q_OBJECT
public:
    explicit BaseProjectPanel(QWidget* parent = nullptr);
    ~BaseProjectPanel() override;

    virtual QWidget* createWidget();
    virtual void initRecentProject();
    virtual QString recentProjectGroup() const = 0;
    virtual QString projectsGroup() const = 0;
    virtual void loadProjects();
    virtual QWidget* createProjectPage(const QString& settingGroup) = 0;
    virtual bool onProjectRenamed(const QString& oldName, const QString& newName);
    virtual bool onProjectRemoved(const QString& settingGroup);
    virtual bool isProjectInUse(const QString& name) const;
    virtual void activateItem(int row) = 0;

    QTabWidget* tabWidget() const { return m_tabWidget; }
    // Whether pages of projects are still to be made (see setPagesMadeLater).
    bool hasPendingPages() const;
    QString currentProjectName() const;
    QString projectGroupKey(const QString& name) const;
    QString newProjectName() const;

signals:
    void projectChanged();
    void projectAdded(const QString& settingGroup);
    void projectRenamed(const QString& oldName, const QString& newName);
    void projectRemoved(const QString& name);

public slots:
    virtual void onNewAppOpened() {}
    void addTab(const QString& settingGroup);
    void renameTab(const QString& oldName, const QString& newName);
    void removeTab(const QString& name);

protected slots:
    void onNewProject();
    void onDeleteProject(int index);
    void onConfigProject();
    void onInputStatusChanged(bool isValid);
    void onShortcutActivated();
    virtual void onNewDevice() {}

protected:
    // Asks for a project name; "" when cancelled.
    QString askName(const QString& title, const QString& label, const QString& preset);
    bool isNameTaken(const QString& name) const;
    // With pages made later, loadProjects makes the page of the current tab
    // only; each other tab gets a holder whose page is made when the tab
    // comes up, or before, one per turn of the event loop: a store of many
    // projects shows at once. Set before createWidget.
    void setPagesMadeLater(bool later) { m_pagesMadeLater = later; }

    QTabWidget* m_tabWidget = nullptr;
    QString m_projectTypeName;

private:
    // The page of a project's tab, or its holder when the page comes later.
    QWidget* projectPageOrHolder(const QString& settingGroup, bool now);
    // Makes the page of a holder still waiting for it.
    void makePendingPage(QWidget* holder);
    void makeNextPendingPage();

    bool m_pagesMadeLater = false;
};

// The panel of host entries: each page lists a project's entries beside the
// entry editor with the buttons New, Clone, Delete, Save and Open.
class AppProjectPanel : public BaseProjectPanel
{
    Q_OBJECT
public:
    explicit AppProjectPanel(const QStringList& openDeviceNames, QWidget* parent = nullptr);

    void initRecentProject() override;
    QString recentProjectGroup() const override;
    QString projectsGroup() const override;
    QWidget* createProjectPage(const QString& settingGroup) override;
    bool onProjectRenamed(const QString& oldName, const QString& newName) override;
    bool onProjectRemoved(const QString& settingGroup) override;
    bool isProjectInUse(const QString& name) const override;
    void activateItem(int row) override;

    void refreshHostInfoEditor();

    // The model of a project group, shared by every panel page that shows it.
    static ProjectDataModel* modelFor(const QString& settingGroup);
    // The host entry of a device now opened with another data folder (kept
    // in the settings already): its row and the editors showing it follow.
    static void takeEntryDataFolder(const QString& settingGroup, const QString& desc, const QString& dataDir);
    // Forgets every cached model (tests give each case its own settings).
    static void resetModelCache();

signals:
    void appOpenRequested(const QString& settingGroup, const QString& deviceDesc);
    void dataFoldersChanged();

public slots:
    void onNewDevice() override;
    void onCloneDevice();
    void onDeleteDevice();
    bool onSaveDevice();
    void onOpenDevice();
    void updateHostInfoEditor(const HostInfo* info);

private:
    ProjectTreeView* currentTreeView() const;
    HostInfoEditor* currentEditor() const;
    bool isDeviceOpen(const QString& project, const QString& desc) const;

    QStringList m_openDeviceNames;
    static QHash<QString, QPointer<ProjectDataModel>> s_modelCache;
};
