/*
 * Runs the workspace of one opened device: its session, its dock pages, its tabs of component,
 * graphics and Kit Management pages, and the saving of what was edited in them. openDevice has to
 * come first, because it creates the proxy from which the navigation tree, palettes and note sheet
 * take their data. The open functions put each page into the tab widget, enter component and
 * graphics pages in the views map, and emit mainViewChanged; onMainViewChanged then brings sheets,
 * palette, undo stack and tree in line with the page in front. Saving has two sides, views that
 * save themselves and an application that the device is asked to save, and the save functions
 * report both. After a restart, queued page records are opened again and the running application
 * is compared with the one sent.
 */
#include "device_mediator.h"

#include "datagram_listeners.h"

#include "asking.h"

#include "app_tree_items.h"
#include "app_tree_model.h"
#include "app_tree_view.h"
#include "base_user_lib_box.h"
#include "component.h"
#include "component_type.h"
#include "controller_files.h"
#include "staging.h"
#include "data_handle.h"
#include "graphic_scene.h"
#include "graphic_user_lib_box.h"
#include "graphic_view.h"
#include "graphics_nav_model.h"
#include "i_graphics_host.h"
#include "i_custom_view.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit.h"
#include "kit_management_container.h"
#include "kit_management_flow.h"
#include "kit_management_panel.h"
#include "kitbox.h"
#include "main_window_base.h"
#include "logger.h"
#include "manifest/platform_db.h"
#include "manifest/slot_manifest.h"
#include "note_sheet.h"
#include "plugin_manager.h"
#include "schema.h"
#include "session_data.h"
#include "sedona_proxy.h"
#include "settings.h"
#include "slot.h"
#include "sox_commander.h"
#include "tab_widget.h"
#include "tree_property_browser.h"
#include "undo_commands.h"
#include "utils.h"
#include "variant_editor_factory.h"
#include "variant_property_manager.h"
#include "widget_box.h"
#include "wiresheetscene.h"
#include "wiresheet_host.h"
#include "wiresheetview.h"
#include "wiresheet_host_adapter.h"
#include "main_view_history.h"
#include "workspace_window.h"

#include <QApplication>
#include <QStatusBar>
#include <QMainWindow>
#include <QDateTime>
#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>

#include <utility>

namespace {
// A local static is built at the first call, so a factory may be registered at any time, also
// while other static objects are still being set up. It is empty until then, and users test it
// before calling it: without it a component that has no custom view gets no view at all.
DeviceMediator::DefaultViewFactory& defaultViewFactory()
{
    static DeviceMediator::DefaultViewFactory factory;
    return factory;
}

// May stay empty: createMainViewForGraphic then builds a GraphicView itself.
DeviceMediator::GraphicViewFactory& graphicViewFactory()
{
    static DeviceMediator::GraphicViewFactory factory;
    return factory;
}

// While this is empty, openKitManagementView logs that the page is not available and opens
// nothing.
DeviceMediator::KitManagementFactory& kitManagementFactory()
{
    static DeviceMediator::KitManagementFactory factory;
    return factory;
}

// The devices (as SedonaProxy::toString names them) whose session timed out
// while their application had changes the device had not saved, each with
// its label then: the next open of the device in this program says so.
QHash<QString, QString>& unsavedAtLoss()
{
    // noteUnsavedAtTimeout fills this, and createNavTree empties it with take(), so each loss is
    // told once. It lives in memory, so it does not outlast the program.
    static QHash<QString, QString> devices;
    return devices;
}

// Every workspace of the program: tabs of one device share its application.
QList<DeviceMediator*>& workspaces()
{
    // The constructor adds a workspace and the destructor removes it before anything else, so the
    // plain pointers here do not outlive their objects. unsavedChangesSession walks the list to
    // find other tabs of the same device.
    static QList<DeviceMediator*> all;
    return all;
}
} // namespace

// Run by each constructor. Registering a type again just gives back the id it already has, so
// several workspaces may repeat it.
void DeviceMediator::registerQueuedTypes()
{
    // Types that travel through the workspace's queued connections.
    qRegisterMetaType<IComponent*>();
    qRegisterMetaType<QList<quint16>>();
    qRegisterMetaType<QList<int>>();
}

// Replaces the factory for the whole program, not for one workspace. Pages that are already open
// keep the view they were built with.
void DeviceMediator::setDefaultViewFactory(DefaultViewFactory factory)
{
    defaultViewFactory() = std::move(factory);
}

void DeviceMediator::setGraphicViewFactory(GraphicViewFactory factory)
{
    graphicViewFactory() = std::move(factory);
}

void DeviceMediator::setKitManagementFactory(KitManagementFactory factory)
{
    kitManagementFactory() = std::move(factory);
}

// Writes a log line and nothing more; the caller must leave its function itself.
void DeviceMediator::notAvailable(const char* method)
{
    LOG_INFO() << QStringLiteral("DeviceMediator::%1 is not available yet").arg(QLatin1String(method));
}

// The window may be null, so every later use of m_mainWindow has to be checked first.
DeviceMediator::DeviceMediator(IWorkspaceWindow* mainWindow)
    : MediatorBase(mainWindow ? mainWindow->hostWindow() : nullptr)
    , m_mainWindow(mainWindow)
    , wireSheetHostAdapter(std::make_unique<WireSheetHostAdapter>(this))
{
    registerQueuedTypes();
    // Maps the name of a view to the object name of its palette page. The values must be the very
    // names that createPaletteStack gives its pages, or updateLibraryTabs finds no page and leaves
    // the former palette showing.
    paletteNames.insert(QStringLiteral("WireSheet"), QStringLiteral("wiresheetBoxes"));
    paletteNames.insert(QStringLiteral("Graphics"), QStringLiteral("graphicBoxes"));
    if (auto* w = qobject_cast<MainWindowBase*>(mainWindow ? mainWindow->hostWindow() : nullptr))
        connect(w, &MainWindowBase::autoSaveRequested, this, &DeviceMediator::onAutoSaveRequested);
    workspaces().append(this);
}

DeviceMediator::~DeviceMediator()
{
    // Taken off the list first, so that another tab asking for unsaved changes cannot come upon a
    // workspace that is half torn down.
    workspaces().removeAll(this);
    LOG_TRACE() << "~DeviceMediator" << "destructor" << deviceName() << deviceFullName();
    releaseDeployment();
    // The dock widgets are held by guarded pointers. One that its window has already destroyed
    // reads as null here, and deleting null does nothing.
    delete paletteStack.data();
    // The view goes before the model it shows, so it has no chance to read from a deleted model.
    delete navTreeView.data();
    delete navTreeModel;
    // A plain pointer, unlike those of the widgets around it. Set to null, it makes isModified and
    // isAppModified skip the model if they are asked during the rest of the teardown.
    navTreeModel = nullptr;
    delete linkSheet.data();
    delete slotSheet.data();
    delete noteSheet.data();
    // The browser was tied to the manager and the editor factory by setFactoryForManager, so it is
    // deleted before both of them.
    delete propertyBrowser.data();
    // The views may be gone already (their window went first): the
    // manager's last signals must not reach them through this mediator.
    if (propertyManager)
        disconnect(propertyManager, nullptr, this, nullptr);
    delete propertyManager;
    propertyManager = nullptr;
    delete editorFactory;
    editorFactory = nullptr;
    // A proxy still releasing its subscriptions goes once it has closed.
    if (proxy)
        proxy->deleteWhenClosed();
}

// Null before openDevice, and again once the proxy has been deleted, which can happen before the
// workspace itself goes.
SedonaProxy* DeviceMediator::getProxy() const
{
    return proxy.data();
}

NoteSheet* DeviceMediator::notes() const
{
    return noteSheet.data();
}

AppTreeView* DeviceMediator::navTree() const
{
    return navTreeView.data();
}

QStackedWidget* DeviceMediator::palettes() const
{
    return paletteStack.data();
}

TreePropertyBrowser* DeviceMediator::browser() const
{
    return propertyBrowser.data();
}

QTreeWidget* DeviceMediator::links() const
{
    return linkSheet.data();
}

QTreeWidget* DeviceMediator::slotsSheet() const
{
    return slotSheet.data();
}

// Looked up through the proxy at each call and not kept, so that nobody holds on to the data of a
// session that has gone. Callers must expect null.
ISedonaData* DeviceMediator::deviceData() const
{
    return proxy ? proxy->getData() : nullptr;
}

// Call this before the dock pages are created: createNavTree, createPaletteStack and
// createNoteSheet ask for the device's data while they build, and do not ask again later.
void DeviceMediator::openDevice(const DeviceInfo& info)
{
    // Stored first, because deviceFullName on the next line reads it.
    deviceInfo = info;
    const QString hostPath = deviceFullName();
    // Every save of the application first reads what is staged on the device.
    StagingRecovery::readBeforeSaves();
    proxy = new SedonaProxy(info.address, info.port, hostPath, m_mainWindow ? m_mainWindow->hostWindow() : nullptr);
    proxy->start(info.user, info.password, QDir(info.dataDir));
    connect(proxy->getData(), &ISedonaData::componentsToBeDeleted, this, &DeviceMediator::onDeleteComponent);
    connect(proxy, &SedonaProxy::willActionInvoked, this, &DeviceMediator::beforeActionInvoked);
    // A device that does not answer after a Kit Management flow asked it to
    // restart: its time-out report names the command, what is staged and
    // what the device runs at its next start. Told as the report is made:
    // the workspace may be gone by then (a close under way).
    connect(proxy, &SedonaProxy::timeoutReportMade, proxy, [](SedonaProxy* timedOut) {
        // An empty text means that there is nothing to add to the report. When addToTimeoutReport
        // answers false the report has been shown already, and the text goes to the log so that it
        // is not lost altogether.
        const QString text =
            Staging::restartUnansweredText(timedOut->toString(), KitManagementFlow::deviceLabelOf(timedOut));
        if (!text.isEmpty() && !timedOut->addToTimeoutReport(text))
            LOG_WARN() << "the time-out report of" << timedOut->toString() << "was said already without:" << text;
    });
    // Told while the tree still shows whether the application has changes
    // the device has not saved.
    connect(proxy, &SedonaProxy::deviceTimeout, this, &DeviceMediator::noteUnsavedAtTimeout);
    connect(proxy, &SedonaProxy::actionInvoked, this, &DeviceMediator::onActionInvoked);
    connect(proxy, &SedonaProxy::willNewComponentBeAdded, this, &DeviceMediator::onWillNewComponentBeAdded);
    connect(this, &DeviceMediator::invokeComponentAction, proxy.data(),
            qOverload<quint16, quint8, QVariant>(&SedonaProxy::onInvokeAction));
    // Queued, so that whoever asks for the restart has returned before the workspace acts on it.
    // The int overload is chosen here; the Kit Management page is connected to the one without an
    // argument.
    connect(this, &DeviceMediator::appRestartRequested, this, qOverload<int>(&DeviceMediator::onAppRestarting),
            Qt::QueuedConnection);
    connect(proxy->getData(), &ISedonaData::appComponentLoaded, this, &DeviceMediator::onAppLoadedAfterRestart);
    // What becomes of an edit that waits for the device (an undo held
    // until the device answers the write before it).
    connect(proxy, &SedonaProxy::editNotice, this, [this](const QString& text, int timeoutMs) {
        // An empty text takes back the device's own sentence, not one shown
        // since (a save that waited, say, ends after other news).
        // Taken back, it gives the line back to the sentence it covered.
        QMainWindow* host = m_mainWindow ? m_mainWindow->hostWindow() : nullptr;
        // What the status bar shows at this moment decides everything below: if it is still the
        // last notice, nothing else has been said since.
        const QString current = host ? host->statusBar()->currentMessage() : QString();
        if (text.isEmpty()) {
            // Suppose the line read "A" and the notice "Waiting" covered it. If the line still
            // reads "Waiting" when the empty text comes, "A" is put back for StatusBackMs. If it
            // reads "B" by then, shownSince is true and "B" is left alone.
            const bool shownSince = host && current != m_lastEditNotice;
            m_lastEditNotice.clear();
            m_lastEditNoticeStands = false;
            if (!shownSince)
                relayStatusMessage(std::exchange(m_coveredNotice, QString()), StatusBackMs);
            return;
        }
        // Remembers the covered sentence just once over a run of notices. With "A" on the line, a
        // first notice stores "A"; a second one finds the first notice there, equal to
        // m_lastEditNotice, and keeps "A" and not the first notice.
        if (current != m_lastEditNotice)
            m_coveredNotice = current;
        m_lastEditNotice = text;
        // A time-out of 0 marks a notice that has no end of its own and stands until something
        // replaces it or takes it back.
        m_lastEditNoticeStands = timeoutMs == 0;
        relayStatusMessage(text, timeoutMs);
    });
    // A request the device refused is no step of any view's history.
    connect(proxy, &SedonaProxy::editRefused, this, [this](quint64 key) {
        // The undo stacks of the pages are direct children of the tab widget. Additions made from
        // the tree have a stack of their own, which must be searched as well.
        QList<QUndoStack*> stacks;
        if (tabWidget)
            stacks = tabWidget->findChildren<QUndoStack*>(QString(), Qt::FindDirectChildrenOnly);
        if (m_treeAdditions)
            stacks << m_treeAdditions;
        // The search ends at the first stack for which dropRefusedEdit answers true, so one
        // refused key is not taken out of a second history.
        for (QUndoStack* stack : std::as_const(stacks)) {
            if (dropRefusedEdit(stack, key))
                break;
        }
    });
}

namespace {
// Climbs from the component to the application, whose own name is left out. A block "Temp" inside
// a folder "Ahu" gives "/Ahu/Temp", and the application itself gives "/", the value that
// openPagesToReopen tests for.
QString componentPath(IComponent* component)
{
    QStringList names;
    for (; component && !component->isApp(); component = component->parentComponent())
        names.prepend(component->name());
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}
} // namespace

// Takes a record of the open tabs that reopenPages can be given later. The value put in current is
// a position in the returned list, not a tab index: if tab 1 of three is a page that cannot be
// recorded and tab 2 is in front, current becomes 1. It stays -1 if the page in front is itself
// left out.
QList<DeviceMediator::OpenPage> DeviceMediator::openPages(int* current) const
{
    QList<OpenPage> pages;
    if (current)
        *current = -1;
    for (int i = 0; tabWidget && i < tabWidget->count(); ++i) {
        auto* stack = qobject_cast<QStackedWidget*>(tabWidget->widget(i));
        QWidget* page = stack ? stack->currentWidget() : nullptr;
        if (!page)
            continue;
        // A Kit Management page is not entered in views, so view is null for it; it is known by
        // the property that openKitManagementView sets on it.
        ICustomView* view = views.value(page);
        OpenPage open;
        if (page->property("kitManagement").toBool())
            open.kind = QStringLiteral("KitManagement");
        else if (view && view->name() == QLatin1String("Graphics"))
            open = {view->name(), view->viewData(0).toString()};
        else if (view && view->component())
            open = {view->name(), componentPath(view->component())};
        if (open.kind.isEmpty())
            continue;
        if (current && i == tabWidget->currentIndex())
            *current = int(pages.size());
        pages.append(open);
    }
    return pages;
}

// Opens nothing yet, it only queues the pages for openPagesToReopen. The flag set here also tells
// onAppLoadedAfterRestart that this session follows a restart, so that the comparison with the
// sent application is made.
void DeviceMediator::reopenPages(const QList<OpenPage>& pages, int current)
{
    m_reopenedAfterRestart = true;
    m_pagesToReopen = pages;
    m_currentToReopen = current;
    m_reopenedTabs = 0;
    m_reopenedCurrentTab = -1;
}

// Works off the queue and can be interrupted. A page leaves the queue once it is opened or given
// up, so when a component is not loaded yet the function returns and componentTreeLoaded calls it
// again, to go on with that same page.
void DeviceMediator::openPagesToReopen()
{
    ISedonaData* data = deviceData();
    IComponent* app = data ? data->appComponent() : nullptr;
    if (!app || !tabWidget)
        return;
    while (!m_pagesToReopen.isEmpty()) {
        const OpenPage page = m_pagesToReopen.first();
        // The first page takes the tab the application's sheet opened in.
        const bool first = m_reopenedTabs == 0;
        if (page.kind == QLatin1String("KitManagement")) {
            openKitManagementView();
        } else if (page.kind == QLatin1String("Graphics")) {
            // The first page replaces what is in the present tab, and the later ones each ask for
            // a tab of their own. The next branch leaves out a first page that is the
            // application's own wire sheet, since that sheet is already open; it still counts as a
            // reopened tab.
            createMainViewForGraphic(page.target, !first, true);
        } else if (!(first && page.target == QLatin1String("/") && page.kind == QLatin1String("WireSheet"))) {
            IComponent* component = data->componentByPath(page.target);
            if (!component && !app->isDescendantDataLoaded(Tree)) {
                // Its part of the tree is not read yet: the rest waits for it.
                connect(data, &ISedonaData::componentTreeLoaded, this, &DeviceMediator::openPagesToReopen,
                        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
                // Asks for the tree if that has not been done yet. The unique connection above
                // keeps a second wait from calling this function twice for one signal.
                loadAllData();
                return;
            }
            if (!component) {
                LOG_INFO() << "the page of" << page.target << "is not opened again: the application has no such component";
                m_pagesToReopen.removeFirst();
                // m_currentToReopen counts down to the page that was in front. With pages A, B, C
                // and C in front it starts at 2; A brings it to 1, a missing B to 0, and C is then
                // recognised. If the page in front is the missing one, the count stays 0 and the
                // next page that opens takes its place.
                if (m_currentToReopen > 0)
                    --m_currentToReopen;
                continue;
            }
            createMainViewForComponent(component, !first, true, page.kind != QLatin1String("WireSheet"));
        }
        // Only the tab index is noted here, because each page opened after this one would come to
        // the front again. The switch is made once the queue is empty.
        if (m_currentToReopen == 0)
            m_reopenedCurrentTab = tabWidget->currentIndex();
        // A start value of -1 just falls further and never meets 0, so no tab is picked when none
        // was recorded as being in front.
        --m_currentToReopen;
        ++m_reopenedTabs;
        m_pagesToReopen.removeFirst();
    }
    disconnect(data, &ISedonaData::componentTreeLoaded, this, &DeviceMediator::openPagesToReopen);
    if (m_reopenedCurrentTab >= 0)
        switchToTab(m_reopenedCurrentTab);
    // Reset so that a later call with an empty queue does not move the user to another tab.
    m_reopenedCurrentTab = -1;
}

// Connected to appComponentLoaded in every session, so the work on staged files is tried each
// time, while the comparison below goes on only if a restart of this device was expected.
void DeviceMediator::onAppLoadedAfterRestart()
{
    // A staging that a Kit Management flow could not finish (the device
    // stopped answering) is read and put right now that it answers.
    StagingRecovery::runFor(proxy, dialogParent());
    if (!proxy || !ControllerFiles::isExpectedAfterRestart(proxy->toString()))
        return;
    // A note left by a flow whose restart was not followed by a reconnect is
    // old news for a session opened otherwise.
    m_sentApplication = ControllerFiles::takeExpectedAfterRestart(proxy->toString());
    if (!m_reopenedAfterRestart) {
        m_sentApplication = {};
        return;
    }
    // Queued: the comparison may open a box, which a protocol handler must not.
    connect(proxy->getData(), &ISedonaData::componentTreeLoaded, this, &DeviceMediator::checkSentApplication,
            Qt::QueuedConnection);
    loadAllData();
    // If the tree is loaded already, no componentTreeLoaded will come, so the check is also asked
    // for directly. If it is not loaded, this call returns at its first test and the signal brings
    // the next one.
    QMetaObject::invokeMethod(this, &DeviceMediator::checkSentApplication, Qt::QueuedConnection);
}

// Called again and again until the data is there: first for the tree, then for configuration and
// links. Each call that comes too early returns without touching m_sentApplication, so the
// comparison is still to be done.
void DeviceMediator::checkSentApplication()
{
    ISedonaData* data = deviceData();
    IComponent* app = data ? data->appComponent() : nullptr;
    if (m_sentApplication.components.isEmpty() || !app || !app->isDescendantDataLoaded(Tree))
        return;
    disconnect(data, &ISedonaData::componentTreeLoaded, this, &DeviceMediator::checkSentApplication);
    // The configuration and the links are compared too: a device that falls
    // back to an older application may have the same components.
    if (!app->isDescendantDataLoaded(Config) || !app->isDescendantDataLoaded(Links)) {
        connect(app, &IComponent::descendantLinksLoaded, this, &DeviceMediator::checkSentApplication,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(app, &IComponent::descendantPropsLoaded, this, &DeviceMediator::checkSentApplication,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        // The signals are connected before the loads are asked for, so an answer that comes at
        // once is not missed. Either part may arrive first; the call it causes finds the other
        // missing and goes on waiting.
        if (!app->isDescendantDataLoaded(Links))
            app->loadDescendantData(Links);
        if (!app->isDescendantDataLoaded(Config))
            app->loadDescendantData(Props);
        return;
    }
    disconnect(app, &IComponent::descendantLinksLoaded, this, &DeviceMediator::checkSentApplication);
    disconnect(app, &IComponent::descendantPropsLoaded, this, &DeviceMediator::checkSentApplication);
    // Emptied before the comparison. More than one queued call may be under way, and those that
    // come after this one find no components and stop, so the result is told once.
    const ControllerFiles::SabApplication sent = std::exchange(m_sentApplication, {});
    const QString difference = ControllerFiles::runningApplicationDiffers(sent, data);
    if (difference.isEmpty()) {
        LOG_INFO() << deviceLabel() << "runs the application it was sent";
        if (m_mainWindow)
            m_mainWindow->showStatusMsg(tr("%1 runs the application it was sent.").arg(deviceLabel()), 5000);
        return;
    }
    LOG_ERROR() << deviceLabel() << "does not run the application it was sent:" << difference;
    auto* box = new QMessageBox(
        QMessageBox::Warning, tr("Application Not Loaded"),
        tr("%1: the device did not load the application it was sent. After its restart it runs another one: %2."
           "\n\nA controller that cannot load the app.sab it was sent goes back to its former application. Check "
           "the application, and send it again or restore a sound backup.")
            .arg(deviceLabel(), difference),
        QMessageBox::Ok, dialogParent());
    box->setObjectName(QStringLiteral("applicationNotLoadedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Unlike exec(), open() returns at once, so no event loop is nested here; the box deletes
    // itself when it is closed.
    box->open();
}

// The short name: a description of nothing but spaces counts as empty, and the host is used
// instead.
QString DeviceMediator::deviceName() const
{
    const QString name = deviceInfo.desc.trimmed();
    return name.isEmpty() ? deviceInfo.host : name;
}

// This text is also the key under which saveGraphicsNav stores the order of the graphics pages,
// and openDevice gives it to the proxy. A change in how it is formed would therefore part a device
// from its stored order.
QString DeviceMediator::deviceFullName() const
{
    return projectDisplayName(deviceInfo.settingGroup, deviceInfo.desc);
}

// Wider than isAppModified: what MediatorBase finds modified counts too, and not just the
// application.
bool DeviceMediator::isModified() const
{
    if (MediatorBase::isModified())
        return true;
    return navTreeModel ? navTreeModel->isAppModified() : false;
}

QString DeviceMediator::deviceLabel() const
{
    if (proxy)
        return proxy->deviceLabel();
    // All three places are filled by a single arg() call, so a percent sign followed by a digit in
    // a device's description is not taken for a place to fill.
    return QStringLiteral("%1 (%2:%3)").arg(deviceFullName(), deviceInfo.host, QString::number(deviceInfo.port));
}

QStringList DeviceMediator::unsavedViewLabels() const
{
    QStringList labels;
    for (auto it = views.cbegin(); it != views.cend(); ++it) {
        if (it.value() && it.value()->isModified())
            labels << it.value()->label();
    }
    return labels;
}

// The tree model keeps the mark of unsaved changes, so without a navigation tree the answer is
// false even if the application was changed.
bool DeviceMediator::isAppModified() const
{
    return navTreeModel ? navTreeModel->isAppModified() : false;
}

// The pages are returned as guarded pointers, since saving one may take a while and another may
// close before its turn. skipAsked leaves out those that a question on screen is about, whose fate
// the user is deciding.
QList<QPointer<QWidget>> DeviceMediator::modifiedPages(bool skipAsked) const
{
    QList<QPointer<QWidget>> pages;
    for (auto it = views.cbegin(); it != views.cend(); ++it) {
        if (it.value() && it.value()->isModified() && !(skipAsked && isAsked(it.key())))
            pages << QPointer<QWidget>(it.key());
    }
    return pages;
}

QStringList DeviceMediator::saveViews()
{
    // Every edited view is tried, also after one failed.
    QStringList failures = saveViews(modifiedPages(false));
    // The order of the graphics pages belongs to the tree and to no view, so it is saved apart and
    // joins the list of failures under a name of its own.
    if (!saveGraphicsNav())
        failures << tr("the order of the graphics pages");
    return failures;
}

QStringList DeviceMediator::saveViews(const QList<QPointer<QWidget>>& pages)
{
    QStringList failures;
    for (const QPointer<QWidget>& page : pages) {
        // The view is looked up anew for each page instead of being kept from the start. A page
        // that closed meanwhile reads as null, and one that was saved meanwhile is no longer
        // modified; both are passed over.
        ICustomView* view = page ? views.value(page) : nullptr;
        if (!view || !view->isModified())
            continue;
        const QString error = view->save();
        if (!error.isEmpty())
            failures << QStringLiteral("%1: %2").arg(view->label(), error);
    }
    return failures;
}

// Judges by the permissions the device gave for the application. If they or the save slot are not
// known the answer is true, which leaves the decision to the device.
bool DeviceMediator::maySaveApplication() const
{
    ISedonaData* data = deviceData();
    IComponent* app = data ? data->appComponent() : nullptr;
    const auto* component = dynamic_cast<const Component*>(app);
    const ComponentTreeInfo* tree = component ? component->treeInfo() : nullptr;
    Slot* save = app ? app->lookupSlot(QStringLiteral("save")) : nullptr;
    if (!tree || !save)
        return true;
    // The controller's rule: an operator action takes the operator's right
    // to invoke, any other the administrator's.
    const bool operatorLevel = save->manifest() && (save->manifest()->flags() & SlotManifest::operator_);
    constexpr quint8 OperatorInvoke = 0x04;
    constexpr quint8 AdminInvoke = 0x20;
    // With permissions of 0x04, a save at operator level passes (0x04 & 0x04 is not 0), while one
    // at administrator level does not (0x04 & 0x20 is 0).
    return (tree->permissions & (operatorLevel ? OperatorInvoke : AdminInvoke)) != 0;
}

QString DeviceMediator::applicationNotSavedNote() const
{
    return tr("The application was not saved on device %1: user %2 has no right to save it.")
        .arg(deviceLabel(), deviceInfo.user);
}

// Gives the reason why a save must not be sent, or an empty text if it may be. The text is also
// empty without a proxy, so callers that go on to send must test the proxy as well. A staging that
// holds the save back is named before a missing right.
QString DeviceMediator::applicationSaveWithheld() const
{
    if (!proxy)
        return QString();
    const QString held = proxy->saveHeldText();
    if (!held.isEmpty())
        return held;
    return maySaveApplication() ? QString() : applicationNotSavedNote();
}

void DeviceMediator::sayFailures(const QStringList& failures, const QString& note, bool repeated)
{
    // The ones that failed are named together in one box, after all were tried.
    if (failures.isEmpty()) {
        // Forgotten once all went well, so that the same failure is told again if it comes back
        // after a good save.
        m_lastSaveFailure.clear();
        return;
    }
    QString text = failures.join(QLatin1Char('\n'));
    if (!note.isEmpty())
        text += QLatin1Char('\n') + note;
    // Auto-save says the same failures once, not at every interval.
    const bool say = text != m_lastSaveFailure || !repeated;
    // Kept before the box is shown, so an auto-save that runs while the box is up already compares
    // with this text. Two auto-saves failing with the same text show one box; a save the user
    // asked for has repeated as false and shows it each time.
    m_lastSaveFailure = text;
    if (say)
        Ask::warning(this, dialogParent(), tr("Failed to save"), text, QMessageBox::Ok);
}

// The proxy must exist; both callers test it first. No listener is passed, so nothing is told here
// when the device confirms the save.
void DeviceMediator::saveAppAsked()
{
    // Sent once the device is read to hold no staged files; the reason it
    // was not is said (from the event loop, not from a reply's handling).
    proxy->onSaveApp(nullptr, SedonaProxy::whenWithheld(this, [this](const QString& withheld) {
                         // A session that timed out takes its workspace with it, so the reason is
                         // first offered to the time-out report, and the box is shown only if the
                         // report did not take it.
                         if (!saidWithTimeout(withheld))
                             Ask::information(this, dialogParent(), tr("Save"), withheld, QMessageBox::Ok);
                     }));
}

// The result speaks of what is saved on this computer. An application that was withheld is told to
// the user but does not make it false, and neither does a refusal by the device, which is not
// known yet when this returns.
bool DeviceMediator::saveAll()
{
    // The device is not asked what it would refuse, nor sent what a staging
    // holds back: that part is said.
    const QString note = applicationSaveWithheld();
    if (proxy && note.isEmpty())
        saveAppAsked();
    // Read before saving, because a saved view no longer counts as modified and its label would be
    // missing from the message below.
    const QStringList edited = unsavedViewLabels();
    const QStringList failures = saveViews();
    sayFailures(failures, note, false);
    // If views failed, sayFailures has already put the note into its box, so it is not told a
    // second time.
    if (failures.isEmpty() && !note.isEmpty()) {
        const QString text = edited.isEmpty()
            ? note
            : tr("Saved on this computer: %1.").arg(edited.join(QStringLiteral(", "))) + QLatin1Char('\n') + note;
        Ask::information(this, dialogParent(), tr("Save"), text, QMessageBox::Ok);
    }
    return failures.isEmpty();
}

// Saves the views at once, then asks the device to save and waits for its answer. done gets an
// empty text if nothing was lost, otherwise the reasons one below the other. It must be a callable
// function, since it is not tested before use.
void DeviceMediator::saveAllConfirmed(std::function<void(const QString& error)> done)
{
    const QStringList failures = saveViews();
    const QString label = deviceLabel();
    using Outcome = ConfirmListener::Outcome;
    // Why the save was not sent, when the read before it found files staged.
    auto notSent = std::make_shared<QString>();
    // Everything it needs is captured by value, so it does not touch the workspace. notSent is
    // shared with the callback given to onSaveApp below, and a reason found there goes before the
    // outcome, which would otherwise speak of a save that had never left.
    auto finish = [done, failures, label, notSent](Outcome outcome) {
        QStringList lost;
        if (!notSent->isEmpty())
            lost << *notSent;
        else if (outcome == Outcome::Refused)
            lost << tr("The application was not saved on device %1: the device refused the save.").arg(label);
        else if (outcome == Outcome::NoAnswer)
            lost << tr("The save of the application was sent to device %1 but no answer came (it stopped answering "
                       "or closed the connection): the device may still save it when it answers again.")
                        .arg(label);
        if (!failures.isEmpty())
            lost << tr("Not saved:") + QLatin1Char('\n') + failures.join(QLatin1Char('\n'));
        done(lost.join(QLatin1Char('\n')));
    };
    if (!proxy || !proxy->connection()) {
        // Queued, so that done does not run while its caller is still inside this function. The
        // workspace is the context of the call: if it is deleted first, the call is dropped.
        QMetaObject::invokeMethod(
            this,
            [done, failures, label] {
                QStringList lost{tr("The application was not saved on device %1: the connection is closed, "
                                    "nothing was sent.")
                                     .arg(label)};
                if (!failures.isEmpty())
                    lost << tr("Not saved:") + QLatin1Char('\n') + failures.join(QLatin1Char('\n'));
                done(lost.join(QLatin1Char('\n')));
            },
            Qt::QueuedConnection);
        return;
    }
    const QString withheld = applicationSaveWithheld();
    if (!withheld.isEmpty()) {
        // Not asked for: the device would refuse it, or a staging holds it
        // back. Unchanged, the application loses nothing.
        QStringList lost;
        // Withholding the save is a loss only if the application has changes; otherwise done hears
        // of failed views alone, or gets an empty text.
        if (isAppModified())
            lost << withheld;
        if (!failures.isEmpty())
            lost << tr("Not saved:") + QLatin1Char('\n') + failures.join(QLatin1Char('\n'));
        QMetaObject::invokeMethod(
            this, [done, text = lost.join(QLatin1Char('\n'))] { done(text); }, Qt::QueuedConnection);
        return;
    }
    // Until the proxy decides, the save has not gone.
    m_confirmedSaveWithheld = tr("The application was not saved on device %1: the save was not sent.").arg(label);
    QPointer<DeviceMediator> self(this);
    proxy->onSaveApp(new ConfirmListener('I', this, std::function<void(Outcome)>(finish)),
                     [notSent, self](const QString& why) {
        *notSent = why;
        if (self)
            self->m_confirmedSaveWithheld = why;
    });
}

// Saves the application, the view in front and the order of the graphics pages. Other edited tabs
// are left as they are, unlike in saveAll.
bool DeviceMediator::saveApp()
{
    const QString note = applicationSaveWithheld();
    if (proxy && note.isEmpty())
        saveAppAsked();
    bool ok = true;
    ICustomView* view = currentView();
    auto* page = dynamic_cast<GraphicView*>(view);
    if (view) {
        // A page is written on a worker; its failure is said when it comes.
        const QString error = page ? page->saveInBackground() : view->save();
        if (!error.isEmpty()) {
            Ask::warning(this, dialogParent(), tr("Failed to save"),
                         note.isEmpty() ? error : error + QLatin1Char('\n') + note, QMessageBox::Ok);
            // Waits with the note only while the page is really being written. If it is not, no
            // end of a save would come to carry the note, and the branch below tells it at once.
            ok = false;
        } else if (page && !note.isEmpty() && page->graphicScene() && page->graphicScene()->isSaving()) {
            // Both parts are said once the page is written.
            if (!m_saveNotes.contains(page))
                connect(page, &QObject::destroyed, this, [this, page] { m_saveNotes.remove(page); });
            m_saveNotes.insert(page, note);
        } else if (!note.isEmpty()) {
            const QString text = page
                ? tr("Saved on this computer: %1.").arg(view->label()) + QLatin1Char('\n') + note
                : note;
            Ask::information(this, dialogParent(), tr("Save"), text, QMessageBox::Ok);
        }
    } else if (!note.isEmpty()) {
        Ask::information(this, dialogParent(), tr("Save"), note, QMessageBox::Ok);
    }
    // The order of the operands matters: with ok first, a failed page would keep the graphics
    // order from being saved at all.
    return saveGraphicsNav() && ok;
}

// The page is found through sender(), so this works only as a slot of the page's signal. Taking
// the note removes it, and a save that ends well without a note says nothing.
void DeviceMediator::onPageSaveFinished(const QString& error)
{
    auto* page = qobject_cast<GraphicView*>(sender());
    const QString note = page ? m_saveNotes.take(page) : QString();
    if (error.isEmpty() && note.isEmpty())
        return;
    // Copied now, since the page may be closed before the queued call runs.
    const QString label = page ? page->label() : QString();
    // Said from the event loop, not from inside whatever waited for the save.
    QMetaObject::invokeMethod(
        this,
        [this, error, note, label] {
            if (!error.isEmpty())
                Ask::warning(this, dialogParent(), tr("Failed to save"),
                             note.isEmpty() ? error : error + QLatin1Char('\n') + note, QMessageBox::Ok);
            else
                Ask::information(this, dialogParent(), tr("Save"),
                                 tr("Saved on this computer: %1.").arg(label) + QLatin1Char('\n') + note,
                                 QMessageBox::Ok);
        },
        Qt::QueuedConnection);
}

void DeviceMediator::onAutoSaveRequested()
{
    // Nothing is written for a device that is closing or gone, or that a
    // question on screen is about, nor for a page asked about: they are
    // saved or dropped as the user answers.
    if (m_closing || isAsked() || !proxy || !proxy->connection() || proxy->isClosing())
        return;
    // Saving views and showing failures can end with this workspace deleted, so the pointer is
    // tested after each of them before a member is touched again.
    QPointer<DeviceMediator> self(this);
    // A save the device would refuse this user, or that a staging holds
    // back, is not asked for, and not said: the user asked for nothing.
    const bool mayApp = applicationSaveWithheld().isEmpty();
    QStringList failures = saveViews(modifiedPages(true));
    if (!self)
        return;
    if (!saveGraphicsNav())
        failures << tr("the order of the graphics pages");
    sayFailures(failures, QString(), true);
    if (!self || !mayApp)
        return;
    // The application's save goes once the device is read to hold no staged
    // files; the status line says it is saved once the device confirmed the
    // save, or why it was not sent (a save left unanswered is said by the
    // session's time-out report).
    const bool viewsSaved = failures.isEmpty();
    using Outcome = ConfirmListener::Outcome;
    // Opens a pair that autoSaveEnded closes, either from the listener or from the callback for a
    // withheld save. This is reached only when the application's save is about to be asked for.
    if (m_mainWindow)
        m_mainWindow->autoSaveBegun(this);
    const auto confirmed = [self, viewsSaved](Outcome outcome) {
        if (!self || !self->m_mainWindow)
            return;
        if (outcome == Outcome::Confirmed && viewsSaved)
            self->m_mainWindow->showStatusMsg(tr("Device %1 is saved.").arg(self->deviceName()), 5000);
        else if (outcome == Outcome::Refused)
            self->m_mainWindow->showStatusMsg(
                tr("The application was not saved on device %1: the device refused the save.").arg(self->deviceLabel()),
                10000);
        // Told for every outcome, also for a missing answer, for which no message is shown; the
        // window would otherwise go on counting the auto-save as running.
        self->m_mainWindow->autoSaveEnded(self, outcome == Outcome::Confirmed && viewsSaved);
    };
    proxy->onSaveApp(new ConfirmListener('I', this, std::function<void(Outcome)>(confirmed)),
                     SedonaProxy::whenWithheld(this, [this](const QString& withheld) {
                         if (m_mainWindow)
                             m_mainWindow->autoSaveEnded(this, false);
                         if (!saidWithTimeout(withheld) && m_mainWindow)
                             m_mainWindow->showStatusMsg(withheld, 10000);
                     }));
}

// True means that the report has taken the text and the caller must not show it again. The report
// is tried only when the connection is gone; with a live session the answer is false and the
// caller uses its own box or status line.
bool DeviceMediator::saidWithTimeout(const QString& withheld)
{
    // A save withheld as the session timed out: the device's workspace
    // closes with it (and its status line and boxes), its time-out report
    // stays; said there while it is still to come or on screen.
    return proxy && !proxy->connection() && proxy->addToTimeoutReport(withheld);
}

// Asks for the component tree once. Configuration and links are not part of it;
// checkSentApplication asks for those itself.
void DeviceMediator::loadAllData()
{
    if (allDataRequested)
        return;
    ISedonaData* data = deviceData();
    IComponent* app = data ? data->appComponent() : nullptr;
    if (!app)
        return;
    if (!app->isDescendantDataLoaded(Tree))
        app->loadDescendantData(Tree);
    // Set only after an application was found, so a call that came too early can be repeated with
    // effect.
    allDataRequested = true;
}

void DeviceMediator::onWireSheetReady()
{
    if (!m_mainWindow)
        return;
    // Said once per sheet: the sheet is drawn again when links of blocks
    // added later arrive, and that must not replace what the status line
    // says of the device's changes.
    QObject* scene = sender();
    // The mark is kept on the scene and not in the workspace, so each new sheet is announced once.
    // Without a sender the message is shown each time.
    if (!scene || !scene->property("readyTold").toBool())
        m_mainWindow->showStatusMsg(tr("WireSheet is ready"), 5000);
    if (scene)
        scene->setProperty("readyTold", true);
    m_mainWindow->updateActions();
}

// Compares the edit actions of an open menu before and after the update, and keeps the names of
// those that were usable and no longer are. Without an open popup menu it does no more than update
// the actions.
void DeviceMediator::updateWindowActions()
{
    if (!m_mainWindow)
        return;
    // The edit actions of an open menu that the change greys: a delete
    // by another session tells them while the menu is open.
    QList<QAction*> usable;
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // A sheet's menu holds entries of its own for the window's actions.
    QList<QObject*> inMenu;
    for (QAction* entry : menu ? menu->actions() : QList<QAction*>()) {
        inMenu << entry;
        if (QObject* stood = entry->property(WindowActionProperty).value<QObject*>())
            inMenu << stood;
    }
    // Collected before updateActions, which changes the enabled state that is being compared.
    for (QAction* a : menu ? m_mainWindow->editActions(true) : QList<QAction*>()) {
        if (a && a->isEnabled() && inMenu.contains(a))
            usable << a;
    }
    m_mainWindow->updateActions();
    // Tells whether this call is the first to note a name, so that the connections that clear the
    // list are made once per menu and not at each change.
    const bool first = m_greyedInMenu.isEmpty();
    for (QAction* a : std::as_const(usable)) {
        // The mark of the shortcut letter is taken out, so "&Delete" is kept as "Delete".
        const QString name = a->text().remove(QLatin1Char('&'));
        if (!a->isEnabled() && !m_greyedInMenu.contains(name))
            m_greyedInMenu << name;
    }
    // Kept while the menu is open: the delete that greyed them may be told
    // in a later turn of the event loop than the one that took the block
    // off the sheet.
    if (first && !m_greyedInMenu.isEmpty()) {
        // The menu cannot be null here: without one usable is empty and no name is added. Both
        // ends are watched, because a menu can be destroyed without having been hidden first.
        connect(menu, &QMenu::aboutToHide, this, [this] { m_greyedInMenu.clear(); }, Qt::SingleShotConnection);
        connect(menu, &QObject::destroyed, this, [this] { m_greyedInMenu.clear(); }, Qt::SingleShotConnection);
    }
}

void DeviceMediator::relayStatusMessage(const QString& text, int timeoutMs)
{
    if (m_mainWindow)
        m_mainWindow->showStatusMsg(text, timeoutMs);
}

void DeviceMediator::openLastComponent()
{
}

// The 0 given to restoreState is the version that saveWindowState writes. If one of them is
// changed alone, restoreState refuses the stored layout and the docks are just shown.
void DeviceMediator::loadWindowState()
{
    QMainWindow* w = m_mainWindow ? m_mainWindow->hostWindow() : nullptr;
    if (!w)
        return;
    QSettings settings;
    const QString key = QStringLiteral("Devices/windowState");
    // A layout stored by another Qt version does not restore: show the docks.
    if (!settings.contains(key) || !w->restoreState(settings.value(key).toByteArray(), 0))
        m_mainWindow->showDockWindows();
}

void DeviceMediator::saveWindowState()
{
    QMainWindow* w = m_mainWindow ? m_mainWindow->hostWindow() : nullptr;
    if (!w)
        return;
    // One key serves all devices, so the layout saved last is the one that the next opened device
    // gets.
    QSettings().setValue(QStringLiteral("Devices/windowState"), w->saveState(0));
}

void DeviceMediator::toggleNavTreeAtStart()
{
    if (proxy)
        GraphicsNavModel::toggleVisibilityAtStart(proxy->name());
}

// ---- dock pages

QWidget* DeviceMediator::createNavTree()
{
    navTreeView = new AppTreeView(this, nullptr);
    // The data is read from the proxy here, so openDevice must have run. The model has no parent,
    // and the destructor deletes it.
    navTreeModel = new AppTreeModel(deviceData(), 7, nullptr);
    navTreeView->setModel(navTreeModel);
    navTreeView->setExpandsOnDoubleClick(false);
    connect(navTreeView, &AppTreeView::kitManagementActivated, this, &DeviceMediator::openKitManagementView);
    connect(navTreeView, &AppTreeView::componentActivated, this, &DeviceMediator::onComponentActivated);
    connect(navTreeView, &AppTreeView::graphicsActivated, this, &DeviceMediator::onGraphicsActivated);
    // Queued, unlike its neighbours: the tree has finished handling its own event before
    // createGraphic starts.
    connect(navTreeView, &AppTreeView::newGraphicRequested, this, &DeviceMediator::createGraphic, Qt::QueuedConnection);
    connect(navTreeView, &AppTreeView::newGraphicFolderRequested, this, &DeviceMediator::createGraphicFolder);
    connect(navTreeView, &AppTreeView::renameGraphicRequested, this, &DeviceMediator::renameGraphic);
    connect(navTreeView, &AppTreeView::deleteGraphicRequested, this, &DeviceMediator::deleteGraphicRequested);
    connect(navTreeView, &AppTreeView::downloadGraphicRequested, this, &DeviceMediator::downloadGraphicRequested);
    connect(navTreeView, &AppTreeView::renameGraphicTopNodeRequested, this, &DeviceMediator::renameGraphicTopNode);
    connect(navTreeView, &AppTreeView::setDateTimeObjectRequested, this, &DeviceMediator::setDateTimeObject);
    connect(navTreeView, &AppTreeView::toggleNavTreeRequested, this, &DeviceMediator::toggleNavTreeAtStart);
    connect(navTreeView, &AppTreeView::treeItemSelected, this, &DeviceMediator::onTreeItemSelected);
    connect(this, &DeviceMediator::itemSelectionChanged, navTreeView, &AppTreeView::onItemSelectedInCanvas);
    if (proxy) {
        // These two set and clear the mark that isAppModified reads, from changes sent to the
        // device and from saves that it made.
        connect(proxy->getCommander(), &SoxCommander::appChanged, navTreeModel, &AppTreeModel::onAppChanged);
        connect(proxy, &SedonaProxy::appSaved, navTreeModel, &AppTreeModel::onAppSaved);
        connect(navTreeModel, &AppTreeModel::compReorderRequested, proxy.data(), &SedonaProxy::onReorderComponent);
    }
    connect(navTreeModel, &AppTreeModel::onComponentCreateRequest, this, &DeviceMediator::createComponentObject);
    connect(navTreeModel, &AppTreeModel::graphicFileOrderChanged, this, &DeviceMediator::saveGraphicsNav);
    connect(navTreeModel, &AppTreeModel::graphicFileMoved, this, &DeviceMediator::onGraphicFileMoved);
    connect(navTreeModel, &AppTreeModel::createLinkRequested, this, &DeviceMediator::doMakeLink);
    connect(navTreeModel, &AppTreeModel::statusMessage, this, &DeviceMediator::relayStatusMessage);
    connect(navTreeModel, &AppTreeModel::moveComponentCompositeRequested, this,
            &DeviceMediator::onMoveComponentCompositeToNavTree);
    // Changes the device had not saved when its last session timed out may
    // still be in its memory: marked and said once, so that they can be saved.
    const QString label = proxy ? unsavedAtLoss().take(proxy->toString()) : QString();
    if (!label.isEmpty()) {
        m_unsavedBeforeLoss = true;
        // Marks the application as changed although this session has sent nothing, so that the
        // save is offered and the questions before closing or a backup take it into account.
        navTreeModel->onAppChanged();
        connect(proxy, &SedonaProxy::appSaved, this, [this] { m_unsavedBeforeLoss = false; });
        // Queued, so that the box does not open in the middle of building the dock pages.
        QMetaObject::invokeMethod(
            this,
            [this, label] {
                Ask::information(this, dialogParent(), tr("Unsaved Changes"),
                                 tr("Device %1 had changes of its application that it had not saved when the "
                                    "connection to it was lost. Unless it has restarted since, they are still in its "
                                    "memory only, and lost at its next restart: save the application to keep them.")
                                     .arg(label),
                                 QMessageBox::Ok);
            },
            Qt::QueuedConnection);
    }
    return navTreeView;
}

void DeviceMediator::noteUnsavedAtTimeout(SedonaProxy* timedOut)
{
    // Decided now, while the tree model still holds the mark. A session without changes leaves no
    // entry and adds nothing to the report.
    if (!timedOut || !isAppModified())
        return;
    const QString label = timedOut->deviceLabel();
    // Filed under the proxy's toString(), which is what createNavTree looks up. A second loss of
    // the same device replaces the first entry.
    unsavedAtLoss().insert(timedOut->toString(), label);
    const QString text = tr("The application on device %1 has changes that the device has not saved: they are only in "
                            "its memory and are lost at its next restart unless they are saved. Open the device again "
                            "to save them.")
                             .arg(label);
    // Added as the report is made, right after the time-out is told (a
    // queued call would be lost with a proxy deleted by a close under way).
    connect(
        timedOut, &SedonaProxy::timeoutReportMade, timedOut,
        [text](SedonaProxy* reported) {
            if (!reported->addToTimeoutReport(text))
                LOG_WARN() << "the time-out report of" << reported->toString() << "was said already without:" << text;
        },
        Qt::SingleShotConnection);
}

// Returns a session through which the unsaved changes can be saved, or null if none are known.
// This workspace is asked first; another one counts only if it is of the same device, still
// connected, and marked as changed in its own tree.
SedonaProxy* DeviceMediator::unsavedChangesSession() const
{
    if (!proxy)
        return nullptr;
    if (isAppModified())
        return proxy.data();
    // The application is the device's: another tab of it may have changed it.
    for (DeviceMediator* other : std::as_const(workspaces())) {
        SedonaProxy* session = other && other != this ? other->getProxy() : nullptr;
        if (session && session->toString() == proxy->toString() && session->connection() && other->isAppModified())
            return session;
    }
    return nullptr;
}

// The object name is what updateLibraryTabs searches for. The filter field is made a direct child
// of the page, because onPaletteFilterChanged finds the page as the parent of the field.
QWidget* DeviceMediator::createPalettePage(const QString& objectName, const QList<QPair<QString, QWidget*>>& tabs)
{
    auto* page = new QFrame;
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(6, 6, 6, 0);
    auto* label = new QLabel(tr("Filter:"), page);
    auto* filter = new QLineEdit(page);
    label->setBuddy(filter);
    row->addWidget(label);
    row->addWidget(filter);
    auto* clear = new QShortcut(QKeySequence(QStringLiteral("Ctrl+U")), filter);
    clear->setContext(Qt::WindowShortcut);
    connect(clear, &QShortcut::activated, filter, &QLineEdit::clear);
    // Hides the member of the same name, which holds the main pages; everything in this function
    // means the palette's own tabs.
    auto* tabWidget = new QTabWidget(page);
    tabWidget->setTabPosition(QTabWidget::South);
    for (const auto& tab : tabs)
        tabWidget->addTab(tab.second, tab.first);
    connect(tabWidget, &QTabWidget::currentChanged, filter, &QLineEdit::clear);
    // Clearing a field that is already empty sends no textChanged, so the tree of the new tab is
    // also reset directly. The tree left behind keeps its filter until its tab is shown again.
    connect(tabWidget, &QTabWidget::currentChanged, this, &DeviceMediator::onPaletteFilterCleared);
    connect(filter, &QLineEdit::textChanged, this, &DeviceMediator::onPaletteFilterChanged);
    layout->addLayout(row);
    layout->addWidget(tabWidget);
    return page;
}

QStackedWidget* DeviceMediator::createPaletteStack()
{
    paletteStack = new QStackedWidget;
    // An empty page for views that have no palette of their own, and for the time when no view is
    // in front.
    auto* empty = new QFrame;
    empty->setObjectName(QStringLiteral("defaultBoxes"));
    paletteStack->addWidget(empty);

    // The kits of the device's schema, each with its types, and the user
    // libraries of wire sheet blocks.
    auto* kitBox = new KitBox;
    kitBox->setObjectName(QStringLiteral("kitBox"));
    // Without data or a schema the kit box stays empty, but the page is still built, so that the
    // palette can be switched as usual.
    if (ISedonaData* data = deviceData()) {
        if (Schema* schema = data->schema())
            kitBox->loadKits(schema->kits());
    }
    compositeBox = new CompositeBox(wireSheetHostAdapter.get());
    compositeBox->setObjectName(QStringLiteral("compositeBox"));
    // Queued, so that the sheet that asks for a new library entry has finished its own work before
    // the box takes over.
    connect(this, &DeviceMediator::createCompositeRequested, compositeBox.data(), &BaseUserLibBox::onCreateComposite,
            Qt::QueuedConnection);
    // The window keeps the user-library boxes of all its devices in step.
    const auto reloadComposites = [this] {
        if (m_mainWindow)
            m_mainWindow->loadComposites();
    };
    connect(compositeBox.data(), &BaseUserLibBox::userLibCreated, this, reloadComposites);
    connect(compositeBox.data(), &BaseUserLibBox::userLibChanged, this, reloadComposites);
    // This box is filled directly; the detour over the window is for later changes, which the
    // boxes of other devices must follow too.
    compositeBox->loadComposites();
    paletteStack->addWidget(createPalettePage(QStringLiteral("wiresheetBoxes"),
                                              {{tr("Kits"), kitBox}, {tr("User_Libs"), compositeBox}}));
    auto* widgetBox = new WidgetBoxWrapper;
    widgetBox->setObjectName(QStringLiteral("widgetBoxWrapper"));
    widgetBox->populate();
    auto* graphicUserLibBox = new GraphicUserLibBox;
    graphicUserLibBox->setObjectName(QStringLiteral("graphicUserLibBox"));
    connect(this, &DeviceMediator::createGraphicUserLibRequested, graphicUserLibBox,
            &BaseUserLibBox::onCreateComposite, Qt::QueuedConnection);
    const auto reloadGraphicUserLibs = [this] {
        if (m_mainWindow)
            m_mainWindow->loadGraphicUserLibs();
    };
    connect(graphicUserLibBox, &GraphicUserLibBox::graphicUserLibCreated, this, reloadGraphicUserLibs);
    connect(graphicUserLibBox, &GraphicUserLibBox::graphicUserLibChanged, this, reloadGraphicUserLibs);
    connect(graphicUserLibBox, &GraphicUserLibBox::dashboardWidgetManagementRequested, this,
            &DeviceMediator::manageDashboardWidgetRequested);
    connect(graphicUserLibBox, &GraphicUserLibBox::importUserLibRequested, this,
            &DeviceMediator::importGxUserLibRequested);
    connect(graphicUserLibBox, &GraphicUserLibBox::statusMessage, this, &DeviceMediator::relayStatusMessage);
    graphicUserLibBox->loadComposites();
    paletteStack->addWidget(createPalettePage(QStringLiteral("graphicBoxes"),
                                              {{tr("Widgets"), widgetBox}, {tr("User_Libs"), graphicUserLibBox}}));
    return paletteStack;
}

TreePropertyBrowser* DeviceMediator::createPropertyBrowser()
{
    // Neither the manager nor the factory has a parent, so the workspace owns both and its
    // destructor deletes them after the browser.
    propertyManager = new VariantPropertyManager;
    editorFactory = new VariantEditorFactory;
    propertyBrowser = new TreePropertyBrowser;
    propertyBrowser->setFactoryForManager(propertyManager, editorFactory);
    propertyBrowser->setHeaderVisible(false);
    propertyBrowser->setRootIsDecorated(false);
    propertyBrowser->setPropertiesWithoutValueMarked(true);
    connect(propertyBrowser, &TreePropertyBrowser::propertyStartEdit, this, &DeviceMediator::onPropertyStartEdit);
    connect(propertyBrowser, &TreePropertyBrowser::propertyCustomContextMenuRequested, this,
            &DeviceMediator::showPropertyContextMenu);
    // Making this connection again has no effect, so one change of a value is not handled twice.
    connect(propertyManager, &VariantPropertyManager::valueChanged, this, &DeviceMediator::onValueChanged,
            Qt::UniqueConnection);
    connect(propertyManager, &VariantPropertyManager::propertyDestroyed, this, &DeviceMediator::onPropertyDestroyed);
    // A panel row whose editor held a changed value went: said with the
    // delete that took it, if one comes in this turn of the event loop.
    connect(propertyBrowser, &TreePropertyBrowser::changedEditorDropped, this,
            [this](Property* property, const QVariant& value) {
                // Only the first dropped editor of a turn queues the clearing. One that follows in
                // the same turn replaces the text, and the call that is already queued clears it.
                const bool first = m_droppedEdit.isEmpty();
                m_droppedEdit = typedValueText(property, value);
                if (first)
                    QMetaObject::invokeMethod(this, [this] { m_droppedEdit.clear(); }, Qt::QueuedConnection);
            });
    return propertyBrowser;
}

QTreeWidget* DeviceMediator::createLinkSheet()
{
    // Kept in a variable of its own type for the two connections, since links() and the return
    // value give it out as a plain QTreeWidget without these signals.
    auto* sheet = new LinkSheet;
    connect(sheet, &LinkSheet::deleteLinkRequested, this, &DeviceMediator::onDeleteLinkRequested);
    connect(sheet, &LinkSheet::linkItemClicked, this, &DeviceMediator::onLinkItemClicked);
    linkSheet = sheet;
    linkSheet->setObjectName(QStringLiteral("linkSheet"));
    linkSheet->setHeaderLabels({tr("Slot"), tr("Direction"), tr("OtherComp"), tr("OtherSlot")});
    linkSheet->setRootIsDecorated(false);
    linkSheet->setAlternatingRowColors(true);
    return linkSheet;
}

QTreeWidget* DeviceMediator::createSlotSheet()
{
    slotSheet = new QTreeWidget;
    slotSheet->setObjectName(QStringLiteral("slotSheet"));
    slotSheet->setHeaderLabels({tr("Name"), tr("Type"), tr("Facets")});
    slotSheet->setRootIsDecorated(false);
    slotSheet->setAlternatingRowColors(true);
    return slotSheet;
}

NoteSheet* DeviceMediator::createNoteSheet()
{
    ISedonaData* data = deviceData();
    noteSheet = new NoteSheet(data ? data->sessionData() : nullptr, m_mainWindow ? m_mainWindow->hostWindow() : nullptr);
    return noteSheet;
}

// A wire sheet leads to "wiresheetBoxes" and a graphics page to "graphicBoxes". No view, or a view
// whose name is not in the map, leads to "defaultBoxes".
void DeviceMediator::updateLibraryTabs(ICustomView* view)
{
    if (!paletteStack)
        return;
    QString name = QStringLiteral("defaultBoxes");
    if (view)
        name = paletteNames.value(view->name(), name);
    // Pages are direct children of the stack, so a widget deeper in a palette that bears the same
    // name is not taken for a page.
    auto* page = paletteStack->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    if (!page) {
        LOG_ERROR() << "can not find boxes for view: " + name;
        return;
    }
    paletteStack->setCurrentWidget(page);
}

// Relies on sender() being the filter field; called directly it finds no page and does no more
// than log.
void DeviceMediator::onPaletteFilterChanged(const QString& filterString)
{
    auto* s = qobject_cast<QWidget*>(sender());
    QWidget* page = s ? s->parentWidget() : nullptr;
    if (!page) {
        LOG_WARN() << "can not find parent window";
        return;
    }
    updatePaletteTreeBy(filterString, page->findChild<QTabWidget*>());
}

// The sender is the tab widget, which already shows the new tab, so the reset falls on the tree
// that has just come up.
void DeviceMediator::onPaletteFilterCleared()
{
    updatePaletteTreeBy(QString(), qobject_cast<QTabWidget*>(sender()));
}

// Filters the tree of the tab in front. Every word must occur in the first column of an entry, in
// any order and case: "temp sen" keeps "TempSensor" and hides "TempCtrl". Top entries stay visible
// even if all their children are hidden, and only their direct children are tested.
void DeviceMediator::updatePaletteTreeBy(const QString& filter, QTabWidget* tabs)
{
    if (!tabs) {
        LOG_WARN() << "can not find QTabWidget";
        return;
    }
    QWidget* page = tabs->currentWidget();
    if (!page) {
        LOG_WARN() << "current tab page is invalid";
        return;
    }
    // The page may be the tree itself or a box around it. A direct child is preferred to one found
    // deeper, so that a tree nested in some other part of the box is not picked first.
    auto* tree = qobject_cast<QTreeWidget*>(page);
    if (!tree)
        tree = page->findChild<QTreeWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (!tree)
        tree = page->findChild<QTreeWidget*>();
    if (!tree) {
        LOG_WARN() << "can not find library tree widget";
        return;
    }
    const QStringList words = filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Opened while a filter is set, because matches inside a closed branch would not be seen, and
    // closed again when the filter is emptied.
    if (words.isEmpty())
        tree->collapseAll();
    else
        tree->expandAll();
    auto matches = [&words](QTreeWidgetItem* item) {
        for (const QString& w : words) {
            if (!item->text(0).contains(w, Qt::CaseInsensitive))
                return false;
        }
        return true;
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        top->setHidden(false);
        for (int j = 0; j < top->childCount(); ++j)
            top->child(j)->setHidden(!words.isEmpty() && !matches(top->child(j)));
    }
    emit paletteContentFiltered(tree);
}

void DeviceMediator::loadComposites()
{
    if (compositeBox)
        compositeBox->loadComposites();
}

void DeviceMediator::loadGraphicUserLibs()
{
    if (auto* box = qobject_cast<BaseUserLibBox*>(findGraphicUserLibBox()))
        box->loadComposites();
}

// Empties all sheets before the view in front fills them again, so nothing of a former selection
// stays if that view fills less or nothing.
void DeviceMediator::updateSheets(bool reset)
{
    // Goes over every view and not just the one in front, and comes before the browser and manager
    // are cleared, while the properties that an editor delegate may refer to still exist.
    for (ICustomView* view : views) {
        if (view && view->propertyEditorDelegate())
            view->propertyEditorDelegate()->clear();
    }
    if (propertyBrowser)
        propertyBrowser->clear();
    if (propertyManager)
        propertyManager->clear();
    if (linkSheet)
        linkSheet->clear();
    if (slotSheet)
        slotSheet->clear();
    if (noteSheet)
        noteSheet->clear();
    // The wire sheet and graphics views fill the sheets themselves; other
    // views leave them empty.
    if (auto* filler = dynamic_cast<ISheetFillingView*>(currentView()))
        filler->updateSheets(reset);
}

// ---- main views

void DeviceMediator::createMainViewForComponent(IComponent* component, bool useNewTab, bool addToHistory,
                                                bool useCustomView)
{
    if (!component || !tabWidget)
        return;
    // Read before the view is built, so that a key released meanwhile does not change the choice.
    // Alt asks for a new tab whatever useNewTab says.
    const bool alt = isAltPressed();
    ICustomView* view = nullptr;
    QString icon;
    if (useCustomView) {
        if (ICustomViewFactory* factory = PluginManager::instance().getViewFactoryFor(component->componentType())) {
            // The component travels as a void pointer in the variant, so a plug-in must read it as
            // void* and cast it back; asking the variant for an IComponent* would give null.
            view = factory->createView(QVariant::fromValue<void*>(component));
            icon = QStringLiteral("images/icons/x16/custom_view.png");
        }
    }
    // Also reached when a custom view was wanted but no factory fits the type or its factory
    // returned nothing. The wire sheet is then used, and only views made here get the stored zoom.
    if (!view && defaultViewFactory()) {
        view = defaultViewFactory()(this, component, propertyManager, propertyBrowser, tabWidget);
        icon = QStringLiteral("images/icons/x16/wiresheet.png");
        if (auto* gv = view ? qobject_cast<QGraphicsView*>(view->widget()) : nullptr)
            initCanvasScale(gv);
    }
    if (!view || !view->widget()) {
        LOG_WARN() << "creating view failed.";
        return;
    }
    QWidget* widget = view->widget();
    // Registered before it is inserted, so that the view can be found by its page as soon as the
    // tab shows it.
    registerView(widget, view);
    insertView(widget, component->name(), QIcon(icon), alt || useNewTab,
               undoHistoryKey(view->name(), component->id()));
    view->init(new DataHandle(view->name(), component, proxy, undoStackOf(widget)), generateViewId());
    // Several views may show the same component; the unique connection still gives one call when
    // it is destroyed.
    connect(component, &IComponent::componentDestroyed, this, &DeviceMediator::destroyViewsForComponent,
            Qt::UniqueConnection);
    // Null for custom views, which therefore get none of the wire sheet's connections below.
    auto* sheet = qobject_cast<WireSheet::WireSheetView*>(widget);
    if (WireSheet::WireSheetScene* scene = sheet ? sheet->sheetScene() : nullptr) {
        connect(scene, &QGraphicsScene::selectionChanged, this, &DeviceMediator::onSceneSelectionChanged);
        connect(scene, &QGraphicsScene::selectionChanged, this, &DeviceMediator::updateWindowActions);
        // Opened on the next turn of the event loop, when the sheet that asks
        // may be replaced; a component that went meanwhile opens nothing.
        connect(scene, &WireSheet::WireSheetScene::componentActivated, this, [this](IComponent* component) {
            QPointer<IComponent> guarded(component);
            QTimer::singleShot(0, this, [this, guarded] {
                if (guarded)
                    openMainView(guarded.data());
            });
        });
        connect(scene, &WireSheet::WireSheetScene::updateStatusMessage, this, &DeviceMediator::relayStatusMessage);
        connect(scene, &WireSheet::WireSheetScene::invalidCompositeData, this, &DeviceMediator::onInvalidCompositeData);
        connect(scene, &WireSheet::WireSheetScene::layoutRenderDone, this, &DeviceMediator::onWireSheetReady);
        connect(scene, &WireSheet::WireSheetScene::layoutRenderDone, this, &DeviceMediator::openLastComponent);
    }
    // navigateTab passes false here, so going back and forward does not add to the history it is
    // walking through. For a component the id is stored, for a graphics page its path.
    if (addToHistory) {
        if (MainViewHistory* history = viewHistory())
            history->add(view->name(), int(component->id()));
    }
    emit mainViewChanged();
}

void DeviceMediator::createMainViewForComponent(quint16 compId, bool useNewTab, bool addToHistory, bool useCustomView)
{
    ISedonaData* data = deviceData();
    if (!data)
        return;
    createMainViewForComponent(data->component(compId), useNewTab, addToHistory, useCustomView);
}

void DeviceMediator::createMainViewForGraphic(const QString& path, bool useNewTab, bool addToHistory)
{
    if (!tabWidget)
        return;
    const bool alt = isAltPressed();
    // A factory that is set is relied on alone: if it returns null, the function gives up and does
    // not fall back to GraphicView.
    ICustomView* view = graphicViewFactory()
                            ? graphicViewFactory()(this, path, propertyManager, propertyBrowser, tabWidget)
                            : new GraphicView(graphicsHost(), path, propertyManager, propertyBrowser, tabWidget);
    if (!view || !view->widget()) {
        LOG_WARN() << "creating view failed.";
        return;
    }
    QWidget* widget = view->widget();
    registerView(widget, view);
    if (auto* gv = qobject_cast<QGraphicsView*>(widget))
        initCanvasScale(gv);
    insertView(widget, view->label(), QIcon(QStringLiteral("images/icons/x16/graphic.png")), alt || useNewTab);
    ISedonaData* data = deviceData();
    // A page that cannot be read says so in a box while it opens: the view
    // (or the device) may be gone after it.
    const QPointer<QWidget> guard(widget);
    const QPointer<DeviceMediator> self(this);
    view->init(new DataHandle(view->name(), data ? data->appComponent() : nullptr, proxy, undoStackOf(widget)),
               generateViewId());
    // Leaves without a history entry or a signal, as there is no page, or no workspace, that they
    // could speak of.
    if (!self || !guard)
        return;
    // The window's actions follow a page's selection with the rest of it
    // (onSceneSelectionChanged), once per turn of the event loop.
    if (auto* gv = qobject_cast<QGraphicsView*>(widget); gv && gv->scene())
        connect(gv->scene(), &QGraphicsScene::selectionChanged, this, &DeviceMediator::onSceneSelectionChanged);
    if (auto* page = qobject_cast<GraphicView*>(widget)) {
        connect(page, &GraphicView::saveFinished, this, &DeviceMediator::onPageSaveFinished);
        connect(page, &GraphicView::statusMessage, this, &DeviceMediator::relayStatusMessage);
        connect(page, &GraphicView::dataChanged, this,
                [this, page](const QString&, bool changed) { showModified(page, changed); });
    }
    if (auto* page = qobject_cast<GraphicView*>(widget); page && navTreeModel) {
        // The tree may list widgets read from the page before it was damaged.
        connect(page, &GraphicView::pageLoaded, navTreeModel, [model = navTreeModel, page](bool ok) {
            if (!ok)
                model->onGraphicChanged(page->viewData(0).toString(), false);
        });
        connect(page, &GraphicView::dataChanged, navTreeModel, &AppTreeModel::onGraphicChanged);
        connect(page, &GraphicView::widgetLabelChanged, navTreeModel, &AppTreeModel::onGraphicWidgetLabelChanged);
        connect(page, &GraphicView::widgetTextChanged, navTreeModel, &AppTreeModel::onGraphicWidgetTextChanged);
        connect(page, &GraphicView::widgetsRemoved, navTreeModel, &AppTreeModel::onGraphicWidgetsRemoved);
    }
    if (auto* page = qobject_cast<GraphicView*>(widget); page && navTreeView) {
        // A page that closes leaves no row of its widgets selected.
        connect(page, &QObject::destroyed, navTreeView,
                [tree = navTreeView, path = page->filePath()] { tree->onItemSelectedInCanvas({}, {}, path); });
    }
    if (addToHistory) {
        if (MainViewHistory* history = viewHistory())
            history->add(QStringLiteral("Graphics"), path);
    }
    emit mainViewChanged();
}

void DeviceMediator::switchToTab(int index)
{
    const int before = tabWidget->currentIndex();
    tabWidget->setCurrentIndex(index);
    // If the tab was in front already nothing would seem to happen, so the selection of its view
    // is dropped instead. The signal is sent in both cases, so the sheets are filled again.
    if (before == index) {
        if (ICustomView* v = currentView())
            v->unselectAll();
    }
    emit mainViewChanged();
}

// A sheet of the component that is already open is brought to the front, even if a new tab was
// asked for. The offer to save is made only if the page in front is going to be replaced.
void DeviceMediator::openMainView(IComponent* pComponent, bool useNewTab, bool useCustomView)
{
    if (!pComponent)
        return;
    const int tab = tabIndexOfView(int(pComponent->id()), QStringLiteral("WireSheet"));
    if (tab >= 0) {
        switchToTab(tab);
        return;
    }
    // A modified view is offered for saving before it is replaced.
    if (!useNewTab && !promptSaveCurrentView())
        return;
    createMainViewForComponent(pComponent, useNewTab, true, useCustomView);
}

void DeviceMediator::onComponentActivated(int compId)
{
    if (tabIndexOfView(compId, QStringLiteral("WireSheet")) < 0 && !promptSaveCurrentView())
        return;
    // The component and the tab are looked up after the question and not before it: while it was
    // on screen, the component may have been deleted or a tab opened or closed.
    ISedonaData* data = deviceData();
    IComponent* component = data ? data->component(quint16(compId)) : nullptr;
    const bool alt = isAltPressed();
    if (!component)
        return;
    const int tab = tabIndexOfView(compId, QStringLiteral("WireSheet"));
    if (tab >= 0)
        switchToTab(tab);
    else
        createMainViewForComponent(component, alt, true, true);
}

void DeviceMediator::onGraphicsActivated(const QString& path, const QString& widgetName)
{
    ICustomView* front = currentGraphicView();
    if (!front || !front->isViewFor(path)) {
        // The question is needed only if the page in front is to be replaced. A page that is open
        // in another tab is just switched to, and nothing is lost.
        if (tabIndexOfView(path, QStringLiteral("Graphics")) < 0 && !promptSaveCurrentView())
            return;
        openGraphicView(path, false);
    }
    // Also done if the page was in front all along; an empty name leaves the page as it is.
    focusGraphicWidget(widgetName);
}

void DeviceMediator::openGraphicView(const QString& path, bool useNewTab)
{
    if (path.isEmpty())
        return;
    const int tab = tabIndexOfView(path, QStringLiteral("Graphics"));
    if (tab >= 0) {
        switchToTab(tab);
        return;
    }
    createMainViewForGraphic(path, useNewTab, true);
}

void DeviceMediator::deferCreateGraphicView()
{
    if (pendingGraphicPath.isEmpty())
        return;
    createMainViewForGraphic(pendingGraphicPath, false, true);
    // Cleared after use, so that a second call opens nothing.
    pendingGraphicPath.clear();
}

// A workspace has at most one such page: an open one is brought to the front. Before a new one is
// built, the data folder and the platform's manifest are checked, and each has its own message,
// since the user must mend something different in each case.
void DeviceMediator::openKitManagementView()
{
    if (!tabWidget)
        return;
    for (int i = 0; i < tabWidget->count(); ++i) {
        auto* stack = qobject_cast<QStackedWidget*>(tabWidget->widget(i));
        if (stack && stack->currentWidget() && stack->currentWidget()->property("kitManagement").toBool()) {
            tabWidget->setCurrentIndex(i);
            emit mainViewChanged();
            return;
        }
    }
    ISedonaData* data = deviceData();
    if (!data)
        return;
    const QString platformId = data->platformId();
    PlatformDB* db = data->platformDB();
    if (!data->sedonaDataDir().exists()) {
        // Deleted or moved since the device was opened with it.
        const QString folder = QDir::toNativeSeparators(data->sedonaDataDir().absolutePath());
        LOG_WARN() << "the data folder" << folder << "of" << deviceLabel() << "no longer exists";
        Ask::warning(this, dialogParent(), tr("Data Folder Gone"),
                     tr("The data folder %1 that %2 was opened with no longer exists, so its kits cannot be managed.")
                         .arg(folder, deviceLabel()),
                     QMessageBox::Ok);
        return;
    }
    if (!db || !db->getPlatformManifest(platformId)) {
        // The file looked for and the folder it is missing in.
        const QString folder = QDir::toNativeSeparators(data->sedonaDataDir().absolutePath());
        const QString file = PlatformDB::manifestFile(platformId);
        LOG_WARN() << "platform file" << file << "of platform" << platformId << "is missing in the data folder" << folder;
        // If the database gives no file name for the platform, the message names the platform's id
        // in its place.
        Ask::warning(this, dialogParent(), tr("Missing Platform File"),
                     tr("Platform(ID: %1) file is missing, can not manage kits: the data folder %2 has no %3.")
                         .arg(platformId, folder, QDir::toNativeSeparators(file.isEmpty() ? platformId : file)),
                     QMessageBox::Ok);
        return;
    }
    QWidget* page = kitManagementFactory() ? kitManagementFactory()(data, tabWidget) : nullptr;
    if (!page) {
        notAvailable("openKitManagementView");
        return;
    }
    // This mark stands in for an entry in views, which the page does not get. The search above and
    // openPages both know the page by it.
    page->setProperty("kitManagement", true);
    insertView(page, tr("Kit Management"), QIcon(QStringLiteral("images/icons/x16/modules.png")), true);
    if (MainViewHistory* history = viewHistory())
        history->add(QStringLiteral("KitManagement"), QVariant());
    emit mainViewChanged();
    if (auto* container = qobject_cast<KitManagementContainer*>(page)) {
        connect(container, &KitManagementContainer::appRestarting, this,
                qOverload<>(&DeviceMediator::onAppRestarting), Qt::QueuedConnection);
        connect(container, &KitManagementContainer::updateStatusMessage, this, &DeviceMediator::relayStatusMessage);
        // A backup asks first while the tree of this tab, or of another tab
        // of the device, marks the application as changed.
        const QPointer<DeviceMediator> self(this);
        // The panel keeps this function and may call it when the workspace is gone; it then hears
        // of no unsaved changes.
        container->panel()->setUnsavedChangesQuery([self] { return self ? self->unsavedChangesSession() : nullptr; });
    }
}

void DeviceMediator::onOpenParentComp(quint16 childCompId)
{
    ISedonaData* data = deviceData();
    IComponent* child = data ? data->component(childCompId) : nullptr;
    IComponent* parent = child ? child->parentComponent() : nullptr;
    if (!parent)
        return;
    // Leaves the id of the child for onMainViewChanged, which focuses that block once the parent's
    // sheet is in front, so the user sees where they came from.
    viewStates.insert(QLatin1String(LastComponentKey), int(childCompId));
    onComponentActivated(parent->id());
}

void DeviceMediator::navigateToParent()
{
    ICustomView* view = currentView();
    if (!view || view->name() != QLatin1String("WireSheet"))
        return;
    IComponent* component = view->component();
    if (!component)
        return;
    bool ok = false;
    const quint16 parentId = component->parentId(&ok);
    // The application has no parent, so from its sheet there is nowhere to go and nothing is
    // stored.
    if (!ok || parentId == NoParentId)
        return;
    viewStates.insert(QLatin1String(LastComponentKey), int(component->id()));
    onComponentActivated(parentId);
}

void DeviceMediator::navigateTab(bool back)
{
    MainViewHistory* history = viewHistory();
    if (!history)
        return;
    // The page in front goes without another chance to save: offer it now.
    if (!promptSaveCurrentView())
        return;
    const MainViewHistory::Entry* entry = back ? history->back() : history->forward();
    if (!entry)
        return;
    // Copied, because entry points into the history and opening a page can add to that history,
    // after which the pointer may no longer be good.
    const QString key = entry->key;
    const QVariant value = entry->value;
    if (key == QLatin1String("KitManagement")) {
        openKitManagementView();
    } else if (key == QLatin1String("Graphics")) {
        createMainViewForGraphic(value.toString(), false, false);
    } else {
        // Any other key is the name of a custom view. Its value is a component id, as for a wire
        // sheet, and the plug-in factories are tried first.
        if (key != QLatin1String("WireSheet"))
            LOG_INFO() << "unknown view type " + key + ", try to create custom view ...";
        createMainViewForComponent(quint16(value.toInt()), false, false, true);
    }
}

void DeviceMediator::onMainViewChanged()
{
    // Done before the view is tested, so that sheets, palette and selection count are also reset
    // when a page without a view, such as Kit Management, comes to the front.
    updateSheets(true);
    ICustomView* view = currentView();
    updateLibraryTabs(view);
    // A count of the former view's selection would stay otherwise.
    showSelectionStatus();
    if (!view)
        return;
    if (m_mainWindow)
        m_mainWindow->setActiveUndoStack(currentUndoStack());
    if (view->name() == QLatin1String("WireSheet")) {
        if (navTreeModel && navTreeView)
            navTreeView->revealIndex(navTreeModel->indexOfComponent(view->component()));
        // Set by the functions that go up to a parent: it names the block to focus in the sheet
        // that is now in front.
        const QVariant last = viewState(QLatin1String(LastComponentKey));
        if (last.isValid()) {
            auto* focus = dynamic_cast<IComponentFocusView*>(view);
            const bool focused = focus && focus->focusComponent(last.toInt());
            // A new sheet that has not laid out its blocks yet takes the
            // component when it is ready (and drops the key then).
            auto* sheet = qobject_cast<WireSheet::WireSheetView*>(view->widget());
            const bool pending =
                !focused && sheet && sheet->sheetScene() && sheet->sheetScene()->componentItems().isEmpty();
            // The key is dropped once the block has been focused, and also if the sheet has its
            // blocks but this one is not among them. It is kept while the sheet is still empty,
            // because the sheet takes it up when it is laid out.
            if (!pending)
                removeViewState(QLatin1String(LastComponentKey));
        }
    } else if (view->name() == QLatin1String("Graphics")) {
        if (navTreeModel && navTreeView)
            navTreeView->revealIndex(navTreeModel->fetchGraphicIndex(view->viewData(0).toString()));
    }
}

// Exchanges the page in front for the other kind of view of the same component. Nothing happens if
// it already is of the wanted kind, and the exchange leaves no step in the history.
void DeviceMediator::switchViewType(bool wireSheet)
{
    ICustomView* view = currentView();
    if (!view)
        return;
    const bool isWireSheet = view->name() == QLatin1String("WireSheet");
    if (wireSheet == isWireSheet)
        return;
    if (!promptSaveCurrentView())
        return;
    createMainViewForComponent(view->component(), false, false, !wireSheet);
}

void DeviceMediator::destroyViewsForComponent(IComponent* pComponent)
{
    if (!pComponent || !tabWidget)
        return;
    const int tab = tabIndexOfView(int(pComponent->id()), QStringLiteral("WireSheet"));
    if (tab < 0)
        return;
    // The closing is handled while the index still belongs to this page; after removeTab the same
    // index would mean the next tab.
    onCentralTabClosed(tab);
    tabWidget->removeTab(tab);
}

void DeviceMediator::focusComponent(int compId)
{
    if (auto* view = dynamic_cast<IComponentFocusView*>(currentView()))
        view->focusComponent(compId);
}

void DeviceMediator::focusGraphicWidget(const QString& widgetName)
{
    if (widgetName.isEmpty())
        return;
    if (auto* view = dynamic_cast<IWidgetFocusView*>(currentGraphicView()))
        view->focusGraphicWidget(widgetName);
}

void DeviceMediator::scaleCanvas(double factor, QGraphicsView* view)
{
    if (!view)
        view = qobject_cast<QGraphicsView*>(currentWidget());
    if (!view)
        return;
    const double s = view->transform().m11();
    // Keeps the scale between 0.5 and 2.0. At 1.9 a step of 1.1 would give 2.09, so the factor
    // becomes 2.0 / 1.9 and the scale ends at 2.0. The direction is tested too, so a view outside
    // the range may still be moved towards it.
    if (s * factor < 0.5 && factor < 1)
        factor = 0.5 / s;
    else if (s * factor > 2.0 && factor > 1)
        factor = 2.0 / s;
    view->scale(factor, factor);
    // What is stored is the scale reached and not the step, so a page opened later starts with the
    // zoom used last.
    QSettings().setValue(QStringLiteral("canvasScaleFactor"), view->transform().m11());
}

void DeviceMediator::initCanvasScale(QGraphicsView* view)
{
    if (!view)
        return;
    const QVariant stored = QSettings().value(QStringLiteral("canvasScaleFactor"));
    bool ok = false;
    const double factor = stored.toDouble(&ok);
    // A value that is not a positive finite number is ignored.
    if (!stored.isValid() || !ok || !std::isfinite(factor) || factor <= 0)
        return;
    // A new view stands at scale 1, so the stored scale can be applied as a factor. It passes the
    // same limits: a stored 5 is cut to 2.0, and that value is written back.
    scaleCanvas(factor, view);
}

void DeviceMediator::zoomIn()
{
    scaleCanvas(1.1);
}

void DeviceMediator::zoomOut()
{
    // The inverse of 1.1, so that one step in and one step out lead back to the same scale, apart
    // from rounding and the limits.
    scaleCanvas(0.9090909090909091);
}

void DeviceMediator::zoomOriginal()
{
    auto* view = qobject_cast<QGraphicsView*>(currentWidget());
    // Dividing by the present scale leads back to 1: at 1.6 the factor is 0.625. If the page is no
    // graphics view, scaleCanvas finds no view either and does nothing.
    scaleCanvas(view ? 1.0 / view->transform().m11() : 1.0);
}

QWidget* DeviceMediator::currentWireSheetView() const
{
    ICustomView* v = currentView();
    return v && v->name() == QLatin1String("WireSheet") ? v->widget() : nullptr;
}

ICustomView* DeviceMediator::currentGraphicView() const
{
    ICustomView* v = currentView();
    return v && v->name() == QLatin1String("Graphics") ? v : nullptr;
}

// The adapter belongs to the workspace, so the pointer must not be deleted or kept longer than the
// workspace lives.
IWireSheetHost* DeviceMediator::wireSheetHost() const
{
    return wireSheetHostAdapter.get();
}

bool DeviceMediator::isWireSheetView() const
{
    return currentWireSheetView() != nullptr;
}

// Null for a page that has no view, such as Kit Management, so callers must be ready for no
// history at all.
QUndoStack* DeviceMediator::currentUndoStack() const
{
    ICustomView* v = currentView();
    return v ? undoStacks.value(v->widget()) : nullptr;
}

QList<ICustomView*> DeviceMediator::graphicViews() const
{
    QList<ICustomView*> result;
    for (ICustomView* v : views) {
        if (v && v->name() == QLatin1String("Graphics"))
            result << v;
    }
    return result;
}


// True also means that there was nothing to save: no data, no tree, a platform without graphics,
// or no graphics node. Callers treat false as a failure to tell the user about.
bool DeviceMediator::saveGraphicsNav()
{
    ISedonaData* data = deviceData();
    if (!data || !navTreeModel || !isGraphicsPlatform(data->platformId()))
        return true;
    const QModelIndex top = navTreeModel->graphicsTopIndex();
    if (!top.isValid())
        return true;
    // The model reads its branches on demand. All of them are fetched first, because the order is
    // written from the tree's items and pages not read yet would be missing from it.
    navTreeModel->fetchAll(top);
    return GraphicsNavModel().save(deviceFullName(), navTreeModel->graphicsTopItem());
}

