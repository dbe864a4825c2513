// The main window's command slots: each hands its command to the current
// device's workspace (which hands it on to the view in front); the find
// dialog, the alignment button, the mini view and the commands that reach
// every open device are completed here.
#include "main_window.h"

#include "device_mediator.h"
#include "icomponent.h"
#include "isedona_data.h"

#include <QAction>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>

#include <utility>

namespace {

// The action that triggered a slot, or null when the slot was called
// directly.
QAction* triggeringAction(QObject* sender)
{
    // A null sender, or one that is not a QAction, gives null here, so callers that read the
    // action's data or check state have to test the result first.
    return qobject_cast<QAction*>(sender);
}

} // namespace

void MainWindow::newDefaultCentralTab()
{
    if (DeviceMediator* m = currentMediator())
        m->newDefaultTab();
}

void MainWindow::doClose()
{
    if (DeviceMediator* m = currentMediator()) {
        // The pending reconnection has to be dropped before the close, otherwise the device the
        // user just closed would be opened again.
        forgetReconnect(m);
        closeDevice(m, false);
    }
}

void MainWindow::saveSedonaApp()
{
    if (DeviceMediator* m = currentMediator())
        m->saveApp();
}

void MainWindow::onLoadAllData()
{
    if (DeviceMediator* m = currentMediator())
        m->loadAllData();
}

void MainWindow::saveAll()
{
    // The loop runs over a copy of the list, so a device added or removed while one is being saved
    // cannot invalidate the iteration. The copy is cheap because QList shares its data until one
    // side changes. The two load commands below do the same.
    const QList<DeviceMediator*> mediators = m_mediators;
    for (DeviceMediator* m : mediators)
        m->saveAll();
}

void MainWindow::loadComposites()
{
    const QList<DeviceMediator*> mediators = m_mediators;
    for (DeviceMediator* m : mediators)
        m->loadComposites();
}

void MainWindow::loadGraphicUserLibs()
{
    const QList<DeviceMediator*> mediators = m_mediators;
    for (DeviceMediator* m : mediators)
        m->loadGraphicUserLibs();
}

// ---- edit commands

void MainWindow::doCopy()
{
    if (DeviceMediator* m = currentMediator()) {
        m->doCopy();
        // Runs after the copy, so that the enabled state of the actions, paste among them, is
        // worked out from what the copy left behind.
        updateActions();
    }
}

void MainWindow::doCut()
{
    if (DeviceMediator* m = currentMediator()) {
        m->doCut();
        updateActions();
    }
}

void MainWindow::doPaste()
{
    if (DeviceMediator* m = currentMediator())
        m->doPaste();
}

void MainWindow::doDelete()
{
    if (DeviceMediator* m = currentMediator())
        m->doDelete();
}

void MainWindow::doSelectAll()
{
    if (DeviceMediator* m = currentMediator())
        m->doSelectAll();
}

// ---- wire sheet commands

void MainWindow::doMakeLink()
{
    // The kind of link travels as a string in the action's data, so this slot works only when an
    // action triggered it; a direct call does nothing.
    QAction* action = triggeringAction(sender());
    if (!action)
        return;
    if (DeviceMediator* m = currentMediator())
        m->doMakeLink(action->data().toString(), QString());
}

void MainWindow::doArrangeObjectsV()
{
    // The flag picks the direction: true here, false in doArrangeObjectsH.
    if (DeviceMediator* m = currentMediator())
        m->doArrangeObjects(true);
}

void MainWindow::doArrangeObjectsH()
{
    if (DeviceMediator* m = currentMediator())
        m->doArrangeObjects(false);
}

void MainWindow::doCreateComposite()
{
    if (DeviceMediator* m = currentMediator())
        m->doCreateComposite();
}

void MainWindow::doAlignment()
{
    QAction* action = triggeringAction(sender());
    DeviceMediator* m = currentMediator();
    // The tool bar and its button are found by object name. If either name changes where they are
    // created, the test below fails and every alignment command silently does nothing.
    auto* edit = findChild<QToolBar*>(QStringLiteral("editToolBar"));
    auto* button = edit ? edit->findChild<QToolButton*>(QStringLiteral("AlignmentToolBtn")) : nullptr;
    if (!action || !m || !button)
        return;
    // Exactly one of six single flags is accepted. An action without data gives 0, and a
    // combination such as AlignLeft with AlignTop gives 1 + 32 = 33; both reach the default case
    // and leave the button and the view untouched.
    const int alignment = action->data().toInt();
    switch (alignment) {
    case Qt::AlignLeft:
    case Qt::AlignRight:
    case Qt::AlignHCenter:
    case Qt::AlignTop:
    case Qt::AlignBottom:
    case Qt::AlignVCenter:
        break;
    default:
        return;
    }
    // The button takes over the chosen action, so its next click repeats the last alignment used.
    button->setDefaultAction(action);
    m->doAlignment(alignment);
}

void MainWindow::doShowHideThumbView()
{
    QAction* action = triggeringAction(sender());
    if (!action)
        return;
    // Qt toggles a checkable action before it emits triggered, so this is already the new state.
    // The text then names the opposite step: a checked action shows the miniview and offers to
    // hide it.
    const bool visible = action->isChecked();
    action->setText(visible ? tr("Hide Miniview") : tr("Show Miniview"));
    // Stored before the signal goes out, so a receiver that reads the setting finds the new value.
    QSettings().setValue(QStringLiteral("Wiresheet/Thumbview/visible"), visible);
    emit showHideThumbViewRequested(visible);
}

// ---- find

void MainWindow::doFind()
{
    // The dialog is made on first use and kept, which also makes these connections only once;
    // connecting on each call would run a search several times per click.
    if (!m_findDialog) {
        m_findDialog = new FindDialog(this, Qt::WindowStaysOnTopHint);
        connect(m_findDialog, &FindDialog::findNext, this, &MainWindow::onFindNext);
        connect(m_findDialog, &FindDialog::findPrev, this, &MainWindow::onFindPrev);
        connect(m_findDialog, &FindDialog::focusComponent, this, &MainWindow::onFocusComponent);
        connect(m_findDialog, &FindDialog::activateComponent, this, &MainWindow::onActivateComponent);
    }
    if (m_findDialog->isVisible())
        m_findDialog->activateWindow();
    else
        m_findDialog->show();
}

void MainWindow::onFindNext(const QString& filter, FindByType findBy, bool caseSensitive, bool globalSearch)
{
    DeviceMediator* m = currentMediator();
    // Without a wire sheet in front the search is skipped and the earlier results stay listed.
    if (!m || !m->isWireSheetView() || !m_findDialog)
        return;
    // The last argument is the direction: true searches forward, false in onFindPrev backward.
    showFindResults(m, m->findComponents(filter, findBy, caseSensitive, globalSearch, true));
}

void MainWindow::onFindPrev(const QString& filter, FindByType findBy, bool caseSensitive, bool globalSearch)
{
    DeviceMediator* m = currentMediator();
    if (!m || !m->isWireSheetView() || !m_findDialog)
        return;
    showFindResults(m, m->findComponents(filter, findBy, caseSensitive, globalSearch, false));
}

void MainWindow::showFindResults(DeviceMediator* m, const QList<FindResult>& results)
{
    m_findDevice = m;
    ISedonaData* data = m->deviceData();
    m_found.clear();
    // Each id is tied to the object it names now, or to null when the device data is gone, so a
    // later refresh can tell that object from another one that took over its id.
    for (const FindResult& r : results)
        m_found.insert(r.compId, data ? data->component(r.compId) : nullptr);
    m_findDialog->setFindResults(results);
    if (!data)
        return;
    // Renames, moves of parents and deletes on the device (by this session
    // or another) reach the listed rows.
    const auto later = [this] {
        // The first signal sets the flag and queues a refresh; the following ones return at once.
        // Fifty signals in a row therefore cost one refresh.
        if (std::exchange(m_foundRefreshQueued, true))
            return;
        // Queued, so the refresh runs from the event loop and not in the middle of the change that
        // raised the signal.
        QMetaObject::invokeMethod(this, [this] { refreshFindResults(); }, Qt::QueuedConnection);
    };
    // Each search would otherwise add one more connection, since a lambda cannot be matched as a
    // duplicate. The null method drops every connection from this signal to the window, so any
    // other slot of the window on it has to be connected again here.
    disconnect(data, &ISedonaData::componentTreeUpdated, this, nullptr);
    disconnect(data, &ISedonaData::componentsToBeDeleted, this, nullptr);
    connect(data, &ISedonaData::componentTreeUpdated, this, later);
    connect(data, &ISedonaData::componentsToBeDeleted, this, later);
}

void MainWindow::refreshFindResults()
{
    // Cleared before the early returns; left set, it would suppress every later refresh.
    m_foundRefreshQueued = false;
    ISedonaData* data = m_findDevice ? m_findDevice->deviceData() : nullptr;
    if (!m_findDialog || !data)
        return;
    m_findDialog->refreshFindResults([this, data](quint16 id, FindResult* now) {
        IComponent* c = data->component(id);
        // If component 12 was deleted and its id reused, the lookup finds the new object while the
        // stored pointer is null, so the two differ and the row is reported as gone.
        if (!c || c != m_found.value(id))
            return false;
        // Searching just this one component lets the device build the row again with its present
        // values.
        QList<FindResult> hit = m_findDevice->doFind({c}, QString(), FindByTypeName, false);
        if (hit.isEmpty())
            return false;
        *now = hit.first();
        return true;
    });
}

void MainWindow::onFocusComponent(int compId)
{
    // A result names a component of the device that was searched, not of
    // another device shown since.
    DeviceMediator* m = currentMediator();
    if (m && (!m_findDevice || m == m_findDevice) && m->isWireSheetView())
        m->focusComponent(compId);
}

void MainWindow::onActivateComponent(int compId)
{
    DeviceMediator* m = currentMediator();
    // Unlike onFocusComponent, this does not need a wire sheet in front. The id is narrowed to 16
    // bits, the width of the keys in m_found.
    if (m && (!m_findDevice || m == m_findDevice))
        m->onOpenParentComp(quint16(compId));
}

// ---- graphics pages

void MainWindow::doCreateGraphicUserLib()
{
    if (DeviceMediator* m = currentMediator())
        m->doCreateGraphicUserLib();
}

void MainWindow::onGroupSelectedGraphicWidgets()
{
    DeviceMediator* m = currentMediator();
    // The widget commands from here to renaming act only with a graphic view in front, and test
    // that at the call, whatever state their actions are in.
    if (m && m->isGraphicView())
        m->groupSelectedGraphicWidgets();
}

void MainWindow::onUngroupSelectedGraphicWidgets()
{
    DeviceMediator* m = currentMediator();
    if (m && m->isGraphicView())
        m->ungroupSelectedGraphicWidgets();
}

void MainWindow::onLockSelectedGraphicWidgets()
{
    DeviceMediator* m = currentMediator();
    if (m && m->isGraphicView())
        m->lockSelectedGraphicWidgets();
}

void MainWindow::onUnlockSelectedGraphicWidgets()
{
    DeviceMediator* m = currentMediator();
    if (m && m->isGraphicView())
        m->unlockSelectedGraphicWidgets();
}

void MainWindow::onRenameGraphicWidget()
{
    DeviceMediator* m = currentMediator();
    if (m && m->isGraphicView())
        m->renameGraphicWidget();
}

void MainWindow::onGraphicsPreview()
{
    // The view in front is not tested here or in the deploy, download and backup commands; a
    // current device is enough.
    if (DeviceMediator* m = currentMediator())
        m->previewGraphics();
}

void MainWindow::onImportGxUserLib()
{
    if (DeviceMediator* m = currentMediator())
        m->importGxUserLibRequested();
}

void MainWindow::onGraphicsDeltaDeploy()
{
    if (DeviceMediator* m = currentMediator())
        m->deltaDeployGraphics();
}

void MainWindow::onGraphicsFullDeploy()
{
    if (DeviceMediator* m = currentMediator())
        m->fullDeployGraphics();
}

void MainWindow::onDiagnoseDevice()
{
    if (DeviceMediator* m = currentMediator())
        m->diagnoseDevice();
}

void MainWindow::onGraphicsDownload()
{
    if (DeviceMediator* m = currentMediator())
        m->downloadGraphicRequested();
}

void MainWindow::onManageGraphicsBackup()
{
    if (DeviceMediator* m = currentMediator())
        m->manageBackupRequested();
}

void MainWindow::onManageDashboardWidget()
{
    if (DeviceMediator* m = currentMediator())
        m->manageDashboardWidgetRequested();
}

// ---- printing and screenshots

void MainWindow::onPrint()
{
    if (DeviceMediator* m = currentMediator())
        m->doPrint();
}

void MainWindow::takeScreenShot()
{
    if (DeviceMediator* m = currentMediator())
        m->takeScreenShot();
}

void MainWindow::takeSelectionScreenShot()
{
    if (DeviceMediator* m = currentMediator())
        m->takeSelectionScreenShot();
}

// ---- views and navigation

void MainWindow::zoomIn()
{
    if (DeviceMediator* m = currentMediator())
        m->zoomIn();
}

void MainWindow::zoomOriginal()
{
    if (DeviceMediator* m = currentMediator())
        m->zoomOriginal();
}

void MainWindow::zoomOut()
{
    if (DeviceMediator* m = currentMediator())
        m->zoomOut();
}

void MainWindow::goBack()
{
    // True steps back through the tab's history, false in goForward steps forward.
    if (DeviceMediator* m = currentMediator())
        m->navigateTab(true);
}

void MainWindow::goForward()
{
    if (DeviceMediator* m = currentMediator())
        m->navigateTab(false);
}

void MainWindow::gotoParent()
{
    if (DeviceMediator* m = currentMediator())
        m->navigateToParent();
}

void MainWindow::manageSedonaKit()
{
    if (DeviceMediator* m = currentMediator())
        m->openKitManagementView();
}
