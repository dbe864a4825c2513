/*
 * Shows each project as a tab and keeps three things in step: the tab, the project's settings
 * group and its folder on disk. BaseProjectPanel does the tab, naming and settings work and asks
 * hooks for the rest; AppProjectPanel answers them with the page contents, the folder work and the
 * check for open devices. createWidget has to run before the tabs can be used; it loads the
 * projects and may put empty holders in place of pages, which are filled when selected or one by
 * one from the event loop. Inside a page, the row selected in the tree feeds the editor, and
 * saving sends the editor's record back through the tree to the model. The models sit in a static
 * cache, one for each settings group, so they outlive a single panel and pages of the same group
 * share their rows.
 */
#include "project_panel.h"

#include "credential_store.h"
#include "file_utils.h"
#include "logger.h"
#include "project_data_model.h"
#include "project_widgets.h"
#include "settings.h"
#include "shell_utils.h"
#include "utils.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Project names are shown as typed on their tabs: an "&" is no mnemonic.
QString tabLabel(const QString& name)
{
    // QTabWidget reads a single "&" as the mark of a mnemonic, so "R&D" has to be handed over as
    // "R&&D".
    return QString(name).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Undoes tabLabel, so that a tab showing "R&&D" internally is looked up in the settings as "R&D".
// An index without a tab gives an empty name.
QString tabName(const QTabWidget* tabs, int index)
{
    return tabs->tabText(index).replace(QLatin1String("&&"), QLatin1String("&"));
}

// Empty when the group stores no name. Callers rely on that: a page then takes the group for the
// recent one, and removal of a project stops.
QString groupName(const QString& group)
{
    return QSettings().value(group + QStringLiteral("/name")).toString();
}

// Whether the editor's entry is the stored one, field by field.
bool isSameEntry(const HostInfo& a, const HostInfo& b)
{
    // The folder is compared in cleaned form, so "data/" and "data" count as equal. The
    // description is compared with letter case, so a change of case alone is an edit that gets
    // saved before opening.
    return a.host == b.host && a.protocol == b.protocol && a.port == b.port && a.user == b.user
           && a.password == b.password && a.rememberPass == b.rememberPass
           && QDir::cleanPath(a.dataDir) == QDir::cleanPath(b.dataDir)
           && a.desc == b.desc && a.httpPort == b.httpPort && a.enableHttps == b.enableHttps;
}

// Whether two paths name different folders; a change of letter case alone
// names the same folder on a file system that ignores case.
bool isOtherFolder(const QString& from, const QString& to)
{
    const QFileInfo a(from);
    const QFileInfo b(to);
    // Equal absolute paths are settled first, because this also has to work for a folder that does
    // not exist yet.
    if (a.absoluteFilePath() == b.absoluteFilePath())
        return false;
    // Both must exist before the canonical paths are compared: canonicalFilePath is empty for a
    // missing path, and two empty results would pass for the same folder.
    return !(b.exists() && a.exists() && a.canonicalFilePath() == b.canonicalFilePath());
}

// Renames a folder, also when only the letter case changes.
bool renameFolder(const QString& from, const QString& to)
{
    // Reached for an identical path, where there is nothing to do, and for two spellings of one
    // folder, where the plain check for an existing target below would refuse the rename.
    if (!isOtherFolder(from, to)) {
        if (QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath())
            return true;
        // Through a temporary name: a file system that ignores case may refuse
        // the direct rename.
        const QString temp = to + QStringLiteral(".renaming");
        // "Plant" to "plant" goes by way of "plant.renaming". The chain stops at the first step
        // that fails, and a folder already using the temporary name is left alone.
        return !QFileInfo::exists(temp) && QDir().rename(from, temp) && QDir().rename(temp, to);
    }
    // An existing target is refused, so the contents of two different folders are not mixed.
    return !QFileInfo::exists(to) && QDir().rename(from, to);
}

} // namespace

BaseProjectPanel::BaseProjectPanel(QWidget* parent)
    : QFrame(parent)
    , m_projectTypeName(tr("Project"))
{
    for (int i = 1; i <= 9; ++i) {
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Alt+%1").arg(i)), this);
        // Works while the window holding the panel is active, whether the focus is in the tree,
        // the editor or a button.
        shortcut->setContext(Qt::WindowShortcut);
        // All nine shortcuts share one slot, which tells them apart by their sender.
        connect(shortcut, &QShortcut::activated, this, &BaseProjectPanel::onShortcutActivated);
    }
}

BaseProjectPanel::~BaseProjectPanel()
{
    // The tabs go after this part of the panel: their last signals must not
    // reach it.
    if (m_tabWidget)
        disconnect(m_tabWidget, nullptr, this, nullptr);
}

// Builds the contents once; a later call finds the tab widget and returns the same panel. The
// hooks reached from here belong to the subclass, which a base constructor could not call, so the
// object has to be complete first.
QWidget* BaseProjectPanel::createWidget()
{
    if (m_tabWidget)
        return this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabWidget = new QTabWidget;
    m_tabWidget->setObjectName(QStringLiteral("projectTabs"));
    connect(m_tabWidget, &QTabWidget::tabCloseRequested, this, &BaseProjectPanel::onDeleteProject);
    // First of all: whoever hears of a new current tab finds its page made.
    connect(m_tabWidget, &QTabWidget::currentChanged, this,
            [this](int index) { makePendingPage(m_tabWidget->widget(index)); });
    // The first tab added becomes current, so the handler connected above already runs here with
    // index 0. The recent project's page is made directly and carries no pending mark, so that
    // call returns without doing anything.
    loadProjects();
    // The close buttons come once all tabs are in: a tab added with its
    // button lays the whole bar out once more.
    m_tabWidget->setTabsClosable(true);

    auto* newAct = new QAction(fileIconOnUse(QStringLiteral("images/icons/x16/new_tab.png")), tr("New %1").arg(m_projectTypeName), this);
    newAct->setObjectName(QStringLiteral("newProjectAction"));
    connect(newAct, &QAction::triggered, this, &BaseProjectPanel::onNewProject);
    auto* renameAct = new QAction(fileIconOnUse(QStringLiteral("images/icons/x16/settings.png")), tr("Rename %1").arg(m_projectTypeName), this);
    renameAct->setObjectName(QStringLiteral("renameProjectAction"));
    connect(renameAct, &QAction::triggered, this, &BaseProjectPanel::onConfigProject);
    auto* bar = new QToolBar;
    for (QAction* a : {newAct, renameAct}) {
        auto* button = new QToolButton;
        button->setDefaultAction(a);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        bar->addWidget(button);
    }
    m_tabWidget->setCornerWidget(bar, Qt::TopRightCorner);
    layout->addWidget(m_tabWidget);
    return this;
}

void BaseProjectPanel::initRecentProject()
{
    // Written only when it differs: any write rewrites the whole settings file.
    QSettings settings;
    const QString key = recentProjectGroup() + QStringLiteral("/name");
    // A missing key reads as an empty string and therefore counts as different on the first run.
    // The stored name is the translated one, so it is also rewritten when the translation changes.
    if (settings.value(key).toString() != tr("Recent"))
        settings.setValue(key, tr("Recent"));
}

void BaseProjectPanel::loadProjects()
{
    // The recent project is the first tab whatever the order of the groups, and its page is made
    // at once because it is the one shown at the start.
    m_tabWidget->addTab(createProjectPage(recentProjectGroup()), tr("Recent"));
    QSettings settings;
    settings.beginGroup(projectsGroup());
    const QStringList keys = settings.childGroups();
    // The group must be closed before the loop, which reads by full path. With it still open,
    // "Projects/Project1/name" would be looked up below "Projects" a second time.
    settings.endGroup();
    for (const QString& key : keys) {
        const QString group = QStringLiteral("%1/%2").arg(projectsGroup(), key);
        // Its tab was added before the loop; without this check it would appear twice.
        if (group == recentProjectGroup())
            continue;
        // A group without a name is shown under its key, so its tab still has a label.
        const QString name = settings.value(group + QStringLiteral("/name"), key).toString();
        m_tabWidget->addTab(projectPageOrHolder(group, false), tabLabel(name));
    }
    // The pages begin on the second turn of the event loop: the first shows
    // the window the panel starts with.
    if (m_pagesMadeLater) {
        // Both timers have the panel as context, so a pending call is dropped if the panel is
        // destroyed first.
        QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, &BaseProjectPanel::makeNextPendingPage); });
    }
}

namespace {
// The property of a holder that still waits for its project's page: the
// project's settings group.
const char* const PendingGroup = "pendingProjectGroup";
} // namespace

// Gives the page itself, or an empty frame that remembers the settings group until makePendingPage
// fills it. Passing true for now overrides the panel's setting to make pages later.
QWidget* BaseProjectPanel::projectPageOrHolder(const QString& settingGroup, bool now)
{
    if (now || !m_pagesMadeLater)
        return createProjectPage(settingGroup);
    auto* holder = new QFrame;
    holder->setObjectName(QStringLiteral("projectPageHolder"));
    auto* layout = new QVBoxLayout(holder);
    // Without margins, a page inside a holder takes the same space as one that is a tab itself.
    layout->setContentsMargins(0, 0, 0, 0);
    // The property is the only mark of a pending page: the places that look for unfinished tabs
    // test whether it is valid, not whether the frame is empty.
    holder->setProperty(PendingGroup, settingGroup);
    return holder;
}

// False also before createWidget has run, since the loop condition tests the tab widget first.
bool BaseProjectPanel::hasPendingPages() const
{
    for (int i = 0; m_tabWidget && i < m_tabWidget->count(); ++i) {
        if (m_tabWidget->widget(i)->property(PendingGroup).isValid())
            return true;
    }
    return false;
}

// Fills a holder in place, so the tab keeps its index and label. Calling it with null, a finished
// holder or an ordinary page does nothing, which lets the tab handler call it on every change.
void BaseProjectPanel::makePendingPage(QWidget* holder)
{
    if (!holder || !holder->property(PendingGroup).isValid())
        return;
    const QString group = holder->property(PendingGroup).toString();
    // An invalid value removes a dynamic property. It goes before the page is built, so that a
    // nested call or the next timer pass does not put a second page into the same holder.
    holder->setProperty(PendingGroup, QVariant());
    // Held while the page is made: the settings file, read once here, stays
    // read for the many settings objects the page makes (a large file that
    // none holds is read again by each).
    const QSettings held;
    holder->layout()->addWidget(createProjectPage(group));
}

// Fills the first pending holder and looks on for another. With holders at tabs 1, 2 and 3, the
// first pass fills 1, meets 2 and sets the timer; the second does the same with 2 and 3; the third
// fills 3 and reaches the end without a timer. Tabs the user selected meanwhile have lost their
// mark and are skipped.
void BaseProjectPanel::makeNextPendingPage()
{
    if (!m_tabWidget)
        return;
    bool made = false;
    for (int i = 0; i < m_tabWidget->count(); ++i) {
        QWidget* page = m_tabWidget->widget(i);
        if (!page->property(PendingGroup).isValid())
            continue;
        if (made) {
            // One page per turn of the event loop.
            QTimer::singleShot(0, this, &BaseProjectPanel::makeNextPendingPage);
            return;
        }
        makePendingPage(page);
        made = true;
    }
}

// Hook run before a new name is stored. Returning false makes onConfigProject stop with the
// settings and the tab unchanged; the default has nothing to move and agrees.
bool BaseProjectPanel::onProjectRenamed(const QString&, const QString&)
{
    return true;
}

// Hook run before the settings group is removed, so an override can still read it. Returning false
// keeps the group and the tab.
bool BaseProjectPanel::onProjectRemoved(const QString&)
{
    return true;
}

// Hook that blocks renaming and deleting while it returns true; a panel that tracks no open
// devices blocks neither.
bool BaseProjectPanel::isProjectInUse(const QString&) const
{
    return false;
}

// Adds a tab for a group already in the settings, since the label is read from there. It emits no
// signals and leaves the current tab as it is.
void BaseProjectPanel::addTab(const QString& settingGroup)
{
    if (!m_tabWidget)
        return;
    m_tabWidget->addTab(createProjectPage(settingGroup), tabLabel(groupName(settingGroup)));
}

// Changes the label of the first tab of that name, in any letter case; the settings and the folder
// are not touched.
void BaseProjectPanel::renameTab(const QString& oldName, const QString& newName)
{
    if (!m_tabWidget)
        return;
    for (int i = 0; i < m_tabWidget->count(); ++i) {
        if (tabName(m_tabWidget, i).compare(oldName, Qt::CaseInsensitive) == 0) {
            m_tabWidget->setTabText(i, tabLabel(newName));
            return;
        }
    }
}

void BaseProjectPanel::removeTab(const QString& name)
{
    if (!m_tabWidget)
        return;
    for (int i = 0; i < m_tabWidget->count(); ++i) {
        if (tabName(m_tabWidget, i).compare(name, Qt::CaseInsensitive) == 0) {
            m_tabWidget->removeTab(i);
            return;
        }
    }
}

// Empty when there is no tab widget or no current tab.
QString BaseProjectPanel::currentProjectName() const
{
    return m_tabWidget ? tabName(m_tabWidget, m_tabWidget->currentIndex()) : QString();
}

// Finds the settings key behind a shown name, as the two are independent: a group "Project3" named
// "Plant A" is found for "plant a". An empty result means no such project.
QString BaseProjectPanel::projectGroupKey(const QString& name) const
{
    QSettings settings;
    settings.beginGroup(projectsGroup());
    const QStringList keys = settings.childGroups();
    for (const QString& key : keys) {
        if (settings.value(key + QStringLiteral("/name")).toString().trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return key;
    }
    // The recent project is known by its translated name, but its key is the fixed word, so it is
    // found even if its stored name is in another language.
    return name.compare(tr("Recent"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Recent") : QString();
}

QString BaseProjectPanel::newProjectName() const
{
    QSettings settings;
    settings.beginGroup(projectsGroup());
    QStringList names;
    const QStringList keys = settings.childGroups();
    for (const QString& key : keys) {
        const QString name = settings.value(key + QStringLiteral("/name")).toString();
        if (!name.isEmpty())
            names << name;
    }
    // The multi-argument form of arg fills both places in one pass, so the inserted "%1" survives.
    // With the type name "Project" the pattern becomes "New Project %1", which uniqueName
    // completes.
    return uniqueName(tr("New %1 %2").arg(m_projectTypeName, QStringLiteral("%1")), names);
}

// Letter case is ignored, so "plant" is taken once "Plant" exists; both could mean the same folder
// on a file system that ignores case. The stored name of the recent project counts as well.
bool BaseProjectPanel::isNameTaken(const QString& name) const
{
    QSettings settings;
    settings.beginGroup(projectsGroup());
    const QStringList keys = settings.childGroups();
    for (const QString& key : keys) {
        if (settings.value(key + QStringLiteral("/name")).toString().trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Returns the trimmed name, or an empty string both for a cancelled dialog and for blank input, so
// callers need one test to stop.
QString BaseProjectPanel::askName(const QString& title, const QString& label, const QString& preset)
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("projectNameDialog"));
    dialog.setWindowFlags(dialog.windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                                   | Qt::WindowContextHelpButtonHint));
    dialog.setFixedSize(320, 200);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(preset);
    dialog.setTextEchoMode(QLineEdit::Normal);
    const int ret = dialog.exec();
    const QString name = ret == QDialog::Accepted ? dialog.textValue().trimmed() : QString();
    LOG_INFO() << "winFlags:" << int(dialog.windowFlags()) << "ret: " << ret << "name:" << name;
    return name;
}

// The name is stored before the page is made, because building a page reads it back from the
// settings. The signals go out once the tab is there, and the project then gets its first entry.
void BaseProjectPanel::onNewProject()
{
    const QString name = askName(tr("New %1 Name").arg(m_projectTypeName), tr("%1 Name:").arg(m_projectTypeName),
                                 newProjectName());
    // The project's folder is named after it.
    if (name.isEmpty() || !isPlainPathComponent(name))
        return;
    if (isNameTaken(name)) {
        QMessageBox::warning(this, tr("Invalid %1 Name").arg(m_projectTypeName), tr("Name '%1' has been used.").arg(name),
                             QMessageBox::Ok);
        return;
    }
    QSettings settings;
    settings.beginGroup(projectsGroup());
    // The key is chosen apart from the name. A later rename therefore changes one value, while the
    // group path used for models and password keys stays the same.
    const QString key = uniqueName(QStringLiteral("Project%1"), settings.childGroups());
    settings.setValue(key + QStringLiteral("/name"), name);
    settings.endGroup();
    settings.sync();

    const QString group = QStringLiteral("%1/%2").arg(projectsGroup(), key);
    const int index = m_tabWidget->addTab(createProjectPage(group), tabLabel(name));
    // Must come before onNewDevice, which adds its entry to whichever tab is current.
    m_tabWidget->setCurrentIndex(index);
    emit projectAdded(group);
    emit projectChanged();
    onNewDevice();
}

// Renames the project of the current tab. All refusals come first, then the folder, then the
// settings and the label, and the signals last.
void BaseProjectPanel::onConfigProject()
{
    const QString oldName = currentProjectName();
    if (oldName.compare(tr("Recent"), Qt::CaseInsensitive) == 0) {
        QMessageBox::warning(this, tr("Warning"), tr("'%1' can not be renamed.").arg(tr("Recent")), QMessageBox::Ok);
        return;
    }
    if (isProjectInUse(oldName)) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("Can not rename %1 '%2', please close all its apps and try again.")
                                 .arg(m_projectTypeName.toLower(), oldName),
                             QMessageBox::Ok);
        return;
    }
    const QString newName = askName(tr("Rename %1").arg(m_projectTypeName), tr("New Name:"), oldName);
    if (newName.isEmpty() || !isPlainPathComponent(newName) || newName == oldName)
        return;
    // Another letter case of its own name is not taken by another project.
    if (newName.compare(oldName, Qt::CaseInsensitive) != 0 && isNameTaken(newName)) {
        QMessageBox::warning(this, tr("Invalid %1 Name").arg(m_projectTypeName), tr("Name '%1' has been used.").arg(newName),
                             QMessageBox::Ok);
        return;
    }
    // The folder goes first because it is the step that can fail; on false, the settings and the
    // tab still carry the old name.
    if (!onProjectRenamed(oldName, newName)) {
        QMessageBox::warning(this, tr("Rename Project Failed"),
                             tr("Failed to rename from '%1' to '%2'.").arg(oldName, newName), QMessageBox::Ok);
        return;
    }
    // Searched by the old name, which the settings hold until the write below.
    const QString key = projectGroupKey(oldName);
    QSettings settings;
    if (!key.isEmpty())
        settings.setValue(QStringLiteral("%1/%2/name").arg(projectsGroup(), key), newName);
    settings.sync();
    m_tabWidget->setTabText(m_tabWidget->currentIndex(), tabLabel(newName));
    emit projectRenamed(oldName, newName);
    emit projectChanged();
}

// Nothing is removed until the user has agreed and the project's group has been found. The folder
// and passwords go first, then the settings group, then the tab.
void BaseProjectPanel::onDeleteProject(int index)
{
    const QString name = tabName(m_tabWidget, index);
    if (name.compare(tr("Recent"), Qt::CaseInsensitive) == 0) {
        QMessageBox::warning(this, tr("Warning"), tr("'%1' tab can not be deleted.").arg(tr("Recent")), QMessageBox::Ok);
        return;
    }
    if (isProjectInUse(name)) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("Can not delete %1 '%2', please close all its apps and try again.")
                                 .arg(m_projectTypeName.toLower(), name),
                             QMessageBox::Ok);
        return;
    }
    // Kept now because the index no longer leads to this page once the tab is removed.
    QWidget* page = m_tabWidget->widget(index);
    if (!page)
        return;
    if (QMessageBox::question(this, tr("Delete %1").arg(m_projectTypeName),
                              tr("Are you sure to delete %1 '%2' ?").arg(m_projectTypeName.toLower(), name),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const QString key = projectGroupKey(name);
    if (key.isEmpty())
        return;
    const QString group = QStringLiteral("%1/%2").arg(projectsGroup(), key);
    // Has to run before the group is removed: AppProjectPanel reads the project's name and its
    // entries' descriptions from it.
    if (!onProjectRemoved(group)) {
        QMessageBox::warning(this, tr("Can not delete project '%1'").arg(name), tr("Can not delete project '%1'").arg(name),
                             QMessageBox::Ok);
        LOG_WARN() << QStringLiteral("can not delete project '%1'").arg(name);
        return;
    }
    QSettings settings;
    settings.beginGroup(projectsGroup());
    settings.remove(key);
    settings.endGroup();
    settings.sync();
    m_tabWidget->removeTab(index);
    // removeTab takes the page out of the tab widget without deleting it, so it is disposed of
    // here, once control is back in the event loop.
    page->deleteLater();
    emit projectRemoved(name);
    emit projectChanged();
}

// Switches Save and Open of the current page, which are found by object name. The sender supplies
// the reason; without an editor as sender the tooltip is empty.
void BaseProjectPanel::onInputStatusChanged(bool isValid)
{
    QWidget* page = m_tabWidget ? m_tabWidget->currentWidget() : nullptr;
    if (!page)
        return;
    // A greyed button says why, as the form below the entry does.
    auto* editor = qobject_cast<HostInfoEditor*>(sender());
    // Empty for valid input, which also clears the tooltip left by an earlier error.
    const QString reason = !isValid && editor ? editor->invalidReason() : QString();
    for (const char* name : {"saveBtn", "openBtn"}) {
        if (auto* button = page->findChild<QPushButton*>(QLatin1String(name))) {
            button->setEnabled(isValid);
            button->setToolTip(reason);
        }
    }
}

// Turns the key into a row counted from zero: Alt+1 activates row 0 and Alt+9 row 8.
void BaseProjectPanel::onShortcutActivated()
{
    auto* shortcut = qobject_cast<QShortcut*>(sender());
    if (!shortcut)
        return;
    for (int i = 1; i <= 9; ++i) {
        if (shortcut->key() == QKeySequence(QStringLiteral("Alt+%1").arg(i))) {
            activateItem(i - 1);
            return;
        }
    }
}

// AppProjectPanel

QHash<QString, QPointer<ProjectDataModel>> AppProjectPanel::s_modelCache;

// The open devices are given as "<project>/<description>", the form that isDeviceOpen and
// isProjectInUse compare against.
AppProjectPanel::AppProjectPanel(const QStringList& openDeviceNames, QWidget* parent)
    : BaseProjectPanel(parent)
    , m_openDeviceNames(openDeviceNames)
{
    // Has to be set before createWidget, since loadProjects decides by it whether to make pages or
    // holders.
    setPagesMadeLater(true);
    initRecentProject();
}

void AppProjectPanel::initRecentProject()
{
    BaseProjectPanel::initRecentProject();
    QSettings settings;
    settings.beginGroup(recentProjectGroup());
    const int size = settings.beginReadArray(QStringLiteral("hosts"));
    settings.endArray();
    // Zero stands for a missing array as well as an emptied one, so the default entry comes back
    // with the next panel if the last one was deleted.
    if (size == 0) {
        settings.beginWriteArray(QStringLiteral("hosts"), 1);
        // QSettings counts array elements from 1 in its keys, so index 0 is stored below
        // "hosts/1".
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("protocol"), QStringLiteral("Sox"));
        settings.setValue(QStringLiteral("host"), QLatin1String(DefaultControllerAddress));
        settings.setValue(QStringLiteral("port"), QStringLiteral("1876"));
        settings.setValue(QStringLiteral("user"), QStringLiteral("admin"));
        settings.setValue(QStringLiteral("rememberPass"), false);
        settings.setValue(QStringLiteral("desc"), QStringLiteral("Sedona App"));
        settings.endArray();
    }
    settings.endGroup();
}

QString AppProjectPanel::recentProjectGroup() const
{
    return QStringLiteral("Projects/Recent");
}

QString AppProjectPanel::projectsGroup() const
{
    return QStringLiteral("Projects");
}

// Gives the one model of a group and loads it on first use. The cache holds guarded pointers: when
// an owner deletes its model, the pointer turns null and the next call makes a new one.
ProjectDataModel* AppProjectPanel::modelFor(const QString& settingGroup)
{
    // A reference into the hash, so the new model is stored by the assignment below; it holds good
    // as long as nothing else is inserted meanwhile.
    QPointer<ProjectDataModel>& model = s_modelCache[settingGroup];
    if (!model) {
        // The owner is the main window, or the application without one, and not the panel: the
        // model must survive the panel that first asked for it.
        QObject* owner = findTopLevelWidget(QStringLiteral("ZelMainWindow"));
        model = new ProjectDataModel(settingGroup, owner ? owner : QCoreApplication::instance());
        model->loadHosts();
    }
    return model;
}

void AppProjectPanel::takeEntryDataFolder(const QString& settingGroup, const QString& desc, const QString& dataDir)
{
    // value() adds no cache entry for an unknown group. A group without a model needs no update,
    // because its rows will be read from the settings when it is first shown.
    if (ProjectDataModel* model = s_modelCache.value(settingGroup))
        model->takeDataDir(desc, dataDir);
}

// Models owned by the main window are left to it; the ones parented to the application would
// otherwise stay until the program ends.
void AppProjectPanel::resetModelCache()
{
    for (auto& model : s_modelCache) {
        // The base class is named because the model's own parent(), which takes an index, hides
        // the one that gives the owner.
        if (model && model->QObject::parent() == QCoreApplication::instance())
            delete model.data();
    }
    s_modelCache.clear();
}

// Puts the tree on the left and the editor with its buttons on the right. The object names set
// here are how currentTreeView, currentEditor and onInputStatusChanged find the widgets, so a name
// must change in both places.
QWidget* AppProjectPanel::createProjectPage(const QString& settingGroup)
{
    ProjectDataModel* model = modelFor(settingGroup);

    auto* page = new QFrame;
    auto* pageLayout = new QHBoxLayout(page);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    pageLayout->addWidget(splitter);

    auto* view = new ProjectTreeView;
    view->setObjectName(QStringLiteral("projectTreeView"));
    view->setExpandsOnDoubleClick(false);
    view->setRootIsDecorated(false);
    view->setModel(model);
    // The first row has to be current before the editor is filled below, since currentHostInfo is
    // asked for its record.
    if (model->rowCount() > 0)
        view->setCurrentIndex(model->index(0, 0));
    splitter->addWidget(view);

    auto* right = new QFrame;
    auto* rightLayout = new QVBoxLayout(right);
    auto* editor = new HostInfoEditor;
    editor->setObjectName(QStringLiteral("hostInfoEditor"));
    const HostInfo defaults = model->defaultHostInfo();
    // An empty project has no current record, so the editor starts from the defaults. That record
    // is a local and ends with this function.
    editor->setHostInfo(model->rowCount() == 0 ? &defaults : view->currentHostInfo());

    QString project = groupName(settingGroup);
    // Open devices are matched against the tab's name, and the recent project's tab is labelled
    // with the translated word, so the same word is used here.
    if (project.isEmpty() || project == QLatin1String("Recent"))
        project = tr("Recent");
    editor->setupUI(!isDeviceOpen(project, editor->storedHostInfo().desc));
    rightLayout->addWidget(editor);

    auto* buttons = new QFrame;
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    auto* newBtn = new QPushButton(tr("New"));
    newBtn->setObjectName(QStringLiteral("newBtn"));
    auto* cloneBtn = new QPushButton(tr("Clone"));
    cloneBtn->setObjectName(QStringLiteral("cloneBtn"));
    auto* deleteBtn = new QPushButton(tr("Delete"));
    deleteBtn->setObjectName(QStringLiteral("deleteBtn"));
    auto* saveBtn = new QPushButton(tr("Save"));
    saveBtn->setObjectName(QStringLiteral("saveBtn"));
    auto* openBtn = new QPushButton(tr("Open"));
    openBtn->setObjectName(QStringLiteral("openBtn"));
    buttonLayout->addWidget(newBtn);
    buttonLayout->addWidget(cloneBtn);
    buttonLayout->addWidget(deleteBtn);
    buttonLayout->addSpacing(2);
    buttonLayout->addWidget(saveBtn);
    buttonLayout->addWidget(openBtn);
    rightLayout->addWidget(buttons);
    splitter->addWidget(right);

    // Connected after the first row was selected: updateHostInfoEditor fills the editor of the
    // current tab, which can be another project's while this page is made in the background.
    connect(view, &ProjectTreeView::currentDeviceChanged, this, &AppProjectPanel::updateHostInfoEditor);
    // An entry changed through another page or the tool bar: the editor of
    // that entry shows its data folder as stored now.
    connect(model, &QAbstractItemModel::dataChanged, editor,
            [view, editor](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                const QModelIndex current = view->currentIndex();
                const HostInfo* info = view->currentHostInfo();
                // The change must cover the current row, as rows 2 to 4 cover row 3, and the
                // editor must still show that same entry. Otherwise the folder of one entry would
                // end up in the form of another.
                if (info && current.row() >= topLeft.row() && current.row() <= bottomRight.row()
                    && editor->storedHostInfo().desc.compare(info->desc, Qt::CaseInsensitive) == 0)
                    editor->takeStoredDataFolder(info->dataDir);
            });
    // Activating a row acts like the Open button; the index is dropped and the current row is
    // used.
    connect(view, &QTreeView::activated, this, &AppProjectPanel::onOpenDevice);
    connect(editor, &HostInfoEditor::dataFoldersChanged, this, &AppProjectPanel::dataFoldersChanged);
    connect(editor, &HostInfoEditor::inputStatusChanged, this, &AppProjectPanel::onInputStatusChanged);
    connect(newBtn, &QPushButton::clicked, this, &AppProjectPanel::onNewDevice);
    connect(cloneBtn, &QPushButton::clicked, this, &AppProjectPanel::onCloneDevice);
    connect(deleteBtn, &QPushButton::clicked, this, &AppProjectPanel::onDeleteDevice);
    connect(saveBtn, &QPushButton::clicked, this, &AppProjectPanel::onSaveDevice);
    connect(openBtn, &QPushButton::clicked, this, &AppProjectPanel::onOpenDevice);
    return page;
}

// The search goes through all levels, so it finds the tree in a page that is the tab itself and in
// one inside a holder. Null while the holder is still empty.
ProjectTreeView* AppProjectPanel::currentTreeView() const
{
    QWidget* page = m_tabWidget ? m_tabWidget->currentWidget() : nullptr;
    return page ? page->findChild<ProjectTreeView*>(QStringLiteral("projectTreeView")) : nullptr;
}

HostInfoEditor* AppProjectPanel::currentEditor() const
{
    QWidget* page = m_tabWidget ? m_tabWidget->currentWidget() : nullptr;
    return page ? page->findChild<HostInfoEditor*>(QStringLiteral("hostInfoEditor")) : nullptr;
}

// With project "Plant" and description "Pump 1" it looks for "Plant/Pump 1" in any letter case.
bool AppProjectPanel::isDeviceOpen(const QString& project, const QString& desc) const
{
    const QString name = QStringLiteral("%1/%2").arg(project, desc);
    for (const QString& open : m_openDeviceNames) {
        if (open.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void AppProjectPanel::onNewDevice()
{
    ProjectTreeView* view = currentTreeView();
    if (!view)
        return;
    view->addDevice(false);
    // Stores the new entry at once. The save reads the editor, not the row, so the editor has to
    // show the new entry by now.
    onSaveDevice();
    if (HostInfoEditor* editor = currentEditor())
        editor->focusDescEdit();
}

void AppProjectPanel::onCloneDevice()
{
    ProjectTreeView* view = currentTreeView();
    if (!view)
        return;
    // True asks for a copy of the current entry; the remaining steps are those of onNewDevice.
    view->addDevice(true);
    onSaveDevice();
    if (HostInfoEditor* editor = currentEditor())
        editor->focusDescEdit();
}

// Saves the editor's record to the current row and lets the entry's folder follow a new
// description. Each check that can refuse comes before the first change, so a false result leaves
// the folder where it was. True means the entry was stored, even if its folder could not be
// renamed.
bool AppProjectPanel::onSaveDevice()
{
    HostInfoEditor* editor = currentEditor();
    ProjectTreeView* view = currentTreeView();
    if (!editor || !view)
        return false;
    const HostInfo edited = editor->hostInfo();
    // The description as last stored names the entry's present folder and its open device, so it
    // is taken before the save replaces it.
    const QString oldDesc = editor->storedHostInfo().desc;
    const QString project = currentProjectName();
    // Compared with letter case, so "pump" to "Pump" also renames the folder.
    const bool descChanged = oldDesc != edited.desc;
    if (descChanged && isDeviceOpen(project, oldDesc)) {
        QMessageBox::warning(this, tr("Warning"), tr("Can not rename opened device, please close it and try again."),
                             QMessageBox::Ok);
        return false;
    }
    // The entry's folder is named after its description.
    if (!isPlainPathComponent(edited.desc)) {
        QMessageBox::warning(this, tr("Can not save device"), QStringLiteral("desc '%1' is not valid.").arg(edited.desc),
                             QMessageBox::Ok);
        return false;
    }
    // The entry's folder (its graphics pages) follows a new description; a
    // folder already there under the new name is not taken over.
    const QString oldFolder = descChanged ? entryFolderPath(project, oldDesc) : QString();
    const QString newFolder = descChanged ? entryFolderPath(project, edited.desc) : QString();
    // An entry without a folder has nothing to move, and an empty path means no usable folder
    // name; in both cases the description alone changes.
    const bool moveFolder = !oldFolder.isEmpty() && !newFolder.isEmpty() && QFileInfo(oldFolder).isDir();
    // For a change of letter case the target may exist because it is the source itself;
    // isOtherFolder lets that through.
    if (moveFolder && isOtherFolder(oldFolder, newFolder) && QFileInfo::exists(newFolder)) {
        QMessageBox::warning(this, tr("Can not save device"),
                             tr("The folder '%1' already exists, the files of '%2' can not be moved there.")
                                 .arg(QDir::toNativeSeparators(newFolder), oldDesc),
                             QMessageBox::Ok);
        return false;
    }
    // An empty message means success. This comes before the folder is moved, so a refused entry
    // keeps its files under the old name.
    const QString message = view->saveCurrentDevice(edited);
    if (!message.isEmpty()) {
        QMessageBox::warning(this, tr("Can not save device"), message, QMessageBox::Ok);
        return false;
    }
    // The entry is already stored at this point, so a failure is reported and the method goes on.
    if (moveFolder && !renameFolder(oldFolder, newFolder)) {
        LOG_WARN() << "failed to rename the folder of" << oldDesc << "to" << edited.desc;
        QMessageBox::warning(this, tr("Warning"),
                             tr("The folder of '%1' could not be renamed to '%2'.")
                                 .arg(oldDesc, QDir::toNativeSeparators(newFolder)),
                             QMessageBox::Ok);
    }
    // Makes the saved record the editor's stored one, so that onOpenDevice sees no edits and the
    // next rename starts from the new description.
    editor->setHostInfo(&edited);
    emit projectChanged();
    return true;
}

void AppProjectPanel::onOpenDevice()
{
    // Only edits are saved first: an entry the user did not change is opened
    // as it is stored, and stays so.
    HostInfoEditor* editor = currentEditor();
    // The order of the conditions matters: the save runs just when the records differ, and a
    // refused save cancels the opening.
    if (editor && !isSameEntry(editor->hostInfo(), editor->storedHostInfo()) && !onSaveDevice())
        return;
    ProjectTreeView* view = currentTreeView();
    // Fetched after the save, so the request carries a description that was changed a moment ago.
    HostInfo* info = view ? view->currentHostInfo() : nullptr;
    if (!info) {
        LOG_WARN() << "current host info is NULL";
        return;
    }
    // The list keeps its order: a row (and its Alt+number) opens the same
    // device every time.
    emit appOpenRequested(view->settingGroup(), info->desc);
}

// Removes the folder, the stored password and then the row, after the user has agreed and the
// entry is known to be closed.
void AppProjectPanel::onDeleteDevice()
{
    ProjectTreeView* view = currentTreeView();
    if (!view)
        return;
    if (QMessageBox::warning(this, tr("Warning"),
                             tr("The project settings and files(graphic files etc) can not be restored if deleted, do you "
                                "still want to delete it ?"),
                             QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    HostInfo* info = view->currentHostInfo();
    if (!info)
        return;
    const QString project = currentProjectName();
    if (isDeviceOpen(project, info->desc)) {
        QMessageBox::warning(this, tr("Warning"), tr("Can not delete opened device's config, please close it and try again."),
                             QMessageBox::Ok);
        return;
    }
    // Only the entry's own folder below the project's folder is removed.
    const QString folder = entryFolderPath(project, info->desc);
    if (!folder.isEmpty())
        removeDirRecursively(folder);
    else
        LOG_WARN() << "folder of entry" << info->desc << "not removed: not a plain folder name";
    // Must come before the row goes: the row owns the record, so info would no longer be valid,
    // and the password key is built from its description.
    credentialStore()->removePassword(hostPasswordKey(view->settingGroup(), info->desc));
    view->removeCurrentDevice();
    emit projectChanged();
}

// With no record, as for an empty list, the editor keeps what it shows. The flag is true while the
// entry is not open, as in createProjectPage.
void AppProjectPanel::updateHostInfoEditor(const HostInfo* info)
{
    HostInfoEditor* editor = currentEditor();
    if (!info || !editor)
        return;
    editor->updateHostInfo(info, !isDeviceOpen(currentProjectName(), info->desc));
}

// Sends the current record through the same path as a change of row, which works out anew whether
// its device is open.
void AppProjectPanel::refreshHostInfoEditor()
{
    ProjectTreeView* view = currentTreeView();
    if (HostInfo* info = view ? view->currentHostInfo() : nullptr)
        updateHostInfoEditor(info);
}

bool AppProjectPanel::onProjectRenamed(const QString& oldName, const QString& newName)
{
    const QString oldFolder = projectFolderPath(oldName);
    const QString newFolder = projectFolderPath(newName);
    if (oldFolder.isEmpty() || newFolder.isEmpty()) {
        LOG_ERROR() << "failed to rename project from " << oldName << "to" << newName;
        return false;
    }
    // A project that has no files yet may have no folder, and renaming a missing one would fail;
    // mkpath does nothing if it exists.
    QDir().mkpath(oldFolder);
    if (!renameFolder(oldFolder, newFolder)) {
        LOG_ERROR() << "failed to rename project from " << oldName << "to" << newName;
        return false;
    }
    return true;
}

bool AppProjectPanel::onProjectRemoved(const QString& settingGroup)
{
    // Taken out of the cache so that a later project using the same key does not get these rows.
    // Deletion waits for the event loop because the project's page may still show the model.
    if (ProjectDataModel* model = s_modelCache.take(settingGroup))
        model->deleteLater();
    // Read from the settings, so the group must still be there; onDeleteProject removes it after
    // this returns.
    const QString name = groupName(settingGroup);
    if (name.isEmpty())
        return false;
    const QString folder = projectFolderPath(name);
    if (folder.isEmpty())
        return false;
    removeDirRecursively(folder);
    // The stored passwords of the group's entries go with it.
    QSettings settings;
    settings.beginGroup(settingGroup);
    const int size = settings.beginReadArray(QStringLiteral("hosts"));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        // A password is filed under the group and the entry's description, and the descriptions
        // are read from this array. Once the group is gone the keys could no longer be built.
        credentialStore()->removePassword(hostPasswordKey(settingGroup, settings.value(QStringLiteral("desc")).toString()));
    }
    settings.endArray();
    settings.endGroup();
    return true;
}

bool AppProjectPanel::isProjectInUse(const QString& name) const
{
    for (const QString& open : m_openDeviceNames) {
        // "Plant/Pump 1" splits into "Plant" and "Pump 1", and the first part is compared in any
        // letter case. A name that does not give exactly two parts is passed over.
        const QStringList parts = open.split(QLatin1Char('/'));
        if (parts.size() == 2 && parts.at(0).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The row comes from the shortcut unchecked: Alt+9 in a project with three entries asks for row 8,
// so activateRow has to cope with rows past the end.
void AppProjectPanel::activateItem(int row)
{
    if (ProjectTreeView* view = currentTreeView())
        view->activateRow(row);
}
