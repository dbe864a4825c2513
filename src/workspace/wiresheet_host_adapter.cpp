/*
 * Forwards the requests of wire sheets and palettes to the device mediator, and registers the
 * factories that create the concrete views, editors and dialogs. Each forwarding call tests the
 * guarded mediator pointer first, so after the mediator is gone queries give null or empty results
 * and commands do nothing. Requests for actions go one step further, through the mediator to its
 * window. The registration is a separate free function that stores callbacks in static setters and
 * has to run before those views and dialogs are asked for.
 */
#include "wiresheet_host_adapter.h"

#include "asking.h"

#include "adapter_widget_editor.h"
#include "component_slot_editor.h"
#include "dashboard_widget_management_dialog.h"
#include "component_identity.h"
#include "device_mediator.h"
#include "edit_event_dialog.h"
#include "full_data_loader.h"
#include "graphic_user_lib_box.h"
#include "graphic_view.h"
#include "gx_widget.h"
#include "isedona_data.h"
#include "kit_management_container.h"
#include "kitbox.h"
#include "main_window_base.h"
#include "value_binding_dialog.h"
#include "workspace_window.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <QPointer>
#include <QMainWindow>
#include <QMenu>

// Created without a QObject parent, so its lifetime is up to whoever creates it; the mediator is
// only observed, not owned.
WireSheetHostAdapter::WireSheetHostAdapter(DeviceMediator* mediator)
    : QObject(nullptr)
    , m_mediator(mediator)
{
}

SedonaProxy* WireSheetHostAdapter::proxy()
{
    return m_mediator ? m_mediator->getProxy() : nullptr;
}

QUndoStack* WireSheetHostAdapter::currentUndoStack()
{
    return m_mediator ? m_mediator->currentUndoStack() : nullptr;
}

QTreeWidget* WireSheetHostAdapter::slotSheet()
{
    return m_mediator ? m_mediator->slotsSheet() : nullptr;
}

LinkSheet* WireSheetHostAdapter::linkSheet()
{
    // The cast gives null when the mediator's links widget is of another type, so callers must
    // expect null even while the mediator lives.
    return m_mediator ? qobject_cast<LinkSheet*>(m_mediator->links()) : nullptr;
}

NoteSheet* WireSheetHostAdapter::noteSheet()
{
    return m_mediator ? m_mediator->notes() : nullptr;
}

void WireSheetHostAdapter::addComponentObjectMenu(QMenu* menu, int parentCompId)
{
    // A negative parent id is dropped here, and the menu is then left unchanged.
    if (m_mediator && menu && parentCompId >= 0)
        m_mediator->addComponentObjectMenu(menu, parentCompId);
}

QMenu* WireSheetHostAdapter::createLinkedObjectsMenu(QWidget* parent, IComponent* component, Slot* slot)
{
    return m_mediator ? m_mediator->createLinkedObjectsMenu(parent, component, slot) : nullptr;
}

QMenu* WireSheetHostAdapter::createActionsMenu(QWidget* parent, IComponent* component)
{
    return m_mediator ? m_mediator->createActionsMenu(parent, component) : nullptr;
}

void WireSheetHostAdapter::tellComponentGone(const QString& what, const ComponentIdentity& identity)
{
    if (m_mediator)
        m_mediator->tellComponentGone(what, identity);
}

void WireSheetHostAdapter::tellLinkGone(const QString& what, const QString& link)
{
    if (m_mediator)
        m_mediator->tellLinkGone(what, link);
}

QVariant WireSheetHostAdapter::viewState(const QString& key)
{
    // An invalid variant is also the answer once the mediator is gone.
    return m_mediator ? m_mediator->viewState(key) : QVariant();
}

void WireSheetHostAdapter::removeViewState(const QString& key)
{
    if (m_mediator)
        m_mediator->removeViewState(key);
}

void WireSheetHostAdapter::focusComponent(int compId)
{
    if (m_mediator)
        m_mediator->focusComponent(compId);
}

void WireSheetHostAdapter::onActivateLinkedComp(quint16 parentCompId, quint16 linkedCompId)
{
    if (m_mediator)
        m_mediator->onActivateLinkedComp(parentCompId, linkedCompId);
}

void WireSheetHostAdapter::doMakeLink(const QString& srcRefPath, const QString& dstRefPath)
{
    if (m_mediator)
        m_mediator->doMakeLink(srcRefPath, dstRefPath);
}

QList<QAction*> WireSheetHostAdapter::editActions(bool withCut)
{
    // The window is looked up on each call instead of being kept, and an empty list stands for a
    // missing mediator or window.
    IWorkspaceWindow* window = m_mediator ? m_mediator->mainWindow() : nullptr;
    return window ? window->editActions(withCut) : QList<QAction*>();
}

QList<QAction*> WireSheetHostAdapter::undoRedoActions()
{
    IWorkspaceWindow* window = m_mediator ? m_mediator->mainWindow() : nullptr;
    return window ? window->undoRedoActions() : QList<QAction*>();
}

QList<QAction*> WireSheetHostAdapter::wireSheetActions()
{
    IWorkspaceWindow* window = m_mediator ? m_mediator->mainWindow() : nullptr;
    return window ? window->wireSheetActions() : QList<QAction*>();
}

bool WireSheetHostAdapter::followThumbViewToggle(QObject* context, std::function<void(bool)> onToggle)
{
    IWorkspaceWindow* window = m_mediator ? m_mediator->mainWindow() : nullptr;
    // Only a host window derived from MainWindowBase has the toggle signal; for other hosts the
    // method returns false and the callback is not connected.
    auto* host = window ? qobject_cast<MainWindowBase*>(window->hostWindow()) : nullptr;
    if (!host || !context || !onToggle)
        return false;
    // The context object bounds the connection: when it is destroyed Qt disconnects the callback,
    // so captures tied to it are not used later. Each successful call adds another connection.
    QObject::connect(host, &MainWindowBase::showHideThumbViewRequested, context, std::move(onToggle));
    return true;
}

WireSheet::WireSheetScene* WireSheetHostAdapter::currentWireSheetScene()
{
    return m_mediator ? m_mediator->currentWireSheetScene() : nullptr;
}

void registerBuiltInWorkspaceViews()
{
    DeviceMediator::setDefaultViewFactory([](DeviceMediator* mediator, IComponent*, VariantPropertyManager* manager,
                                             TreePropertyBrowser* browser, QWidget* parent) -> ICustomView* {
        if (!mediator)
            return nullptr;
        // The view gets the host interface rather than the mediator itself, so its requests come
        // back through the adapter.
        return new WireSheet::WireSheetView(mediator->wireSheetHost(), manager, browser, parent);
    });
    DeviceMediator::setKitManagementFactory([](ISedonaData* data, QWidget* parent) -> QWidget* {
        return new KitManagementContainer(data, parent);
    });
    // These setters let the scene and the link dialog create a loader or slot editor through an
    // interface, without naming the concrete class.
    WireSheet::WireSheetScene::setFullDataLoaderFactory([](ISedonaData* data, QObject* parent) -> IFullDataLoader* {
        return new FullDataLoader(data, parent);
    });
    MakeLinkDialog::setEditorFactory([](ISedonaData* data, QWidget* parent) -> IComponentSlotEditor* {
        return new ComponentSlotEditor(data, parent);
    });

    // The graphics editor's dialogs that live on web pages or on the user
    // libraries.
    GraphicView::setEventEditor([](QObject* sedonaData, GxWidget* widget, const GxValueEvent& event, QWidget* parent,
                                   GxValueEvent* result) {
        // The parent is the page's view: the dialog goes with it.
        QPointer<GxWidget> target(widget);
        Ask::Dialog<EditEventDialog> dialog(parent, sedonaData, widget, event, parent);
        // The widget can be destroyed while the dialog is open, hence the guarded pointer. On a
        // rejected dialog or a vanished widget the result stays untouched and false is returned.
        if (!dialog.accepted() || !target)
            return false;
        *result = dialog->valueEvent(widget);
        return true;
    });
    // Two callbacks are registered: the first creates an editor, the second refreshes an existing
    // one with the widget's current data.
    GraphicView::setCodeEditor(
        [](const QString& objectName, const QString& code, const QString& propName, GxWidget* widget,
           QWidget* parent) -> CodeEditorWindow* {
            // Kept by the view after it is closed: opening it again refreshes it.
            return new AdapterWidgetEditor(objectName, code, propName, widget, parent);
        },
        [](CodeEditorWindow* editor, GxWidget* widget, const QString* code) {
            auto* adapterEditor = qobject_cast<AdapterWidgetEditor*>(editor);
            if (!adapterEditor)
                return;
            adapterEditor->updatePropData(widget);
            // A null code pointer means that the script is left as it is, while a pointer to an
            // empty string still replaces it.
            if (code)
                adapterEditor->updateJsCode(*code);
        });
    ValueBindingDialog::setUserLibBoxFactory([](QWidget* parent) -> BaseUserLibBox* {
        auto* box = new GraphicUserLibBox(parent);
        // The binding dialog's palette offers what the device's does: the
        // import and the dashboard widget management.
        QObject::connect(box, &GraphicUserLibBox::importUserLibRequested, box, &GraphicUserLibBox::importUserLib);
        // The box is both sender and context, so the captured pointer is not used after the box is
        // destroyed.
        QObject::connect(box, &GraphicUserLibBox::dashboardWidgetManagementRequested, box, [box] {
            Ask::Dialog<DashboardWidgetManagementDialog> dialog(box, box);
            dialog.exec();
        });
        // Loaded before the box is returned, so the dialog receives a palette that has already
        // been asked to fill itself.
        box->loadComposites();
        return box;
    });
    // Unlike the palette's handler above, this one only creates the dialog; running it is left to
    // the caller.
    DeviceMediator::setDashboardWidgetDialogFactory(
        [](QWidget* parent) -> QDialog* { return new DashboardWidgetManagementDialog(parent); });
}
