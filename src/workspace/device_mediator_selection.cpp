// Selection sync between the canvas and the navigation tree, the property
// browser's callbacks, the link sheet's requests and the linked-object menu.

#include "device_mediator.h"

#include "asking.h"

#include <algorithm>
#include <utility>

#include "graphic_scene.h"
#include "graphic_view.h"
#include "gx_object.h"
#include "i_custom_view.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "link_item.h"
#include "move_component_helper.h"
#include "sedona_proxy.h"
#include "slot.h"
#include "tab_widget.h"
#include "undo_commands.h"
#include "utils.h"
#include "wiresheetscene.h"
#include "wiresheet_host.h"
#include "wiresheetview.h"
#include "workspace_window.h"

#include <QAction>
#include <QDataStream>
#include <QIODevice>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

WireSheet::WireSheetScene* DeviceMediator::currentWireSheetScene() const
{
    auto* view = qobject_cast<WireSheet::WireSheetView*>(currentWireSheetView());
    return view ? view->sheetScene() : nullptr;
}

namespace {

// The status text of a scene's selection; empty for none. A move or copy
// waiting on the device keeps its line until it ends.
QString selectionStatusText(QObject* source, const QObject* proxy)
{
    // The order of the checks is the priority of the texts: a waiting move or copy first, then
    // components, then links. With both components and links selected, only the components are
    // counted.
    const QList<MoveComponentHelper*> moves = MoveComponentHelper::waitingOn(proxy);
    if (!moves.isEmpty())
        return moves.first()->statusLine();
    if (auto* scene = qobject_cast<WireSheet::WireSheetScene*>(source)) {
        const QList<quint16> ids = scene->componentIds(true);
        if (!ids.isEmpty())
            return DeviceMediator::tr("%1 objects selected").arg(ids.size());
        const QList<WireSheet::LinkItem*> links = scene->linkItems(true);
        if (links.size() == 1)
            return DeviceMediator::tr("Link(%1) selected").arg(links.first()->toString());
        if (links.size() > 1)
            return DeviceMediator::tr("%1 links selected").arg(links.size());
        return QString();
    }
    if (auto* scene = qobject_cast<GraphicScene*>(source)) {
        const QList<GxObject*> objects = scene->getGxObjects(true);
        return objects.isEmpty() ? QString() : DeviceMediator::tr("%1 graphic object selected").arg(objects.size());
    }
    // A null source also ends here, since qobject_cast passes null through; showSelectionStatus
    // relies on that when neither kind of canvas is in front.
    return QString();
}

} // namespace

void DeviceMediator::showSelectionStatus()
{
    if (!m_mainWindow)
        return;
    QObject* scene = currentWireSheetScene();
    // The wire sheet is tried first, then the graphics page. With neither in front the scene stays
    // null, and only a waiting move or the standing notice can be shown.
    if (!scene) {
        auto* view = currentGraphicView() ? qobject_cast<QGraphicsView*>(currentGraphicView()->widget()) : nullptr;
        scene = view ? view->scene() : nullptr;
    }
    // Nothing selected: a save that waits for the device says so.
    const QString text = selectionStatusText(scene, proxy.data());
    m_mainWindow->showStatusMsg(text.isEmpty() ? standingNotice() : text, 0);
}

void DeviceMediator::onSceneSelectionChanged()
{
    // The scene is known only through sender(), so this must run as a slot of the scene's signal.
    // Called directly, there is no sender, both casts fail and nothing happens.
    QObject* source = sender();
    if (auto* scene = qobject_cast<WireSheet::WireSheetScene*>(source)) {
        const QList<quint16> ids = scene->componentIds(true);
        if (m_mainWindow)
            m_mainWindow->showStatusMsg(selectionStatusText(scene, proxy.data()), 0);
        // An emptied wire sheet selection updates the status line but is not announced, so
        // listeners keep the previous components.
        if (ids.isEmpty())
            return;
        // The property panel goes on showing them when the selection empties.
        m_lastSelectedIds = ids;
        QList<int> compIds;
        compIds.reserve(ids.size());
        for (quint16 id : ids)
            compIds << int(id);
        // Components travel as ids with an empty name list; pageSelectionChanged does the reverse.
        // Receivers tell the two kinds of canvas apart by which list is filled.
        emit itemSelectionChanged(compIds, QStringList());
        return;
    }
    if (auto* scene = qobject_cast<GraphicScene*>(source)) {
        // Collapses a burst of changes into one update. The exchange returns the old flag: the
        // first change finds false and queues the call, later ones find true and leave. Selecting
        // 50 objects one after another thus leads to a single call, which reads the final
        // selection.
        if (std::exchange(m_pageSelectionQueued, true))
            return;
        const QPointer<GraphicScene> page(scene);
        // With this as the context object, Qt drops the queued call if the mediator is destroyed
        // first.
        QMetaObject::invokeMethod(
            this,
            [this, page] {
                // The flag is reset before the page is tested. If it were reset only for a living
                // page, closing one with a call pending would block every later page update.
                m_pageSelectionQueued = false;
                if (page)
                    pageSelectionChanged(page);
                updateWindowActions();
            },
            Qt::QueuedConnection);
    }
}

void DeviceMediator::pageSelectionChanged(GraphicScene* scene)
{
    const QList<GxObject*> objects = scene->getGxObjects(true);
    if (m_mainWindow)
        m_mainWindow->showStatusMsg(selectionStatusText(scene, proxy.data()), 0);
    if (!tabWidget)
        return;
    // The page is told by its file: pages in other folders may have the
    // same name, and widgets of the same names.
    QString page;
    // A scene can have several views; the first GraphicView supplies the file. Without one the
    // page stays empty.
    for (QGraphicsView* view : scene->views()) {
        if (auto* graphicView = qobject_cast<GraphicView*>(view)) {
            page = graphicView->filePath();
            break;
        }
    }
    QStringList names;
    for (GxObject* object : objects) {
        if (object)
            names << object->name();
    }
    // Unlike the wire sheet, a page announces an empty selection too, with an empty name list.
    emit itemSelectionChanged(QList<int>(), names, page);
}

void DeviceMediator::onTreeItemSelected(const QList<int>& compIds, const QStringList& gxWidgetNames)
{
    if (!compIds.isEmpty()) {
        // Rows of components that are not on the sheet (such as the sheet's
        // own component, revealed when the sheet comes to the front) leave
        // the sheet's selection as it is.
        WireSheet::WireSheetScene* scene = currentWireSheetScene();
        // One row found on the sheet is enough for the branch below, which then replaces the whole
        // selection and passes each id to selectComponent, including ids that have no item on the
        // sheet.
        const bool onSheet = scene && std::any_of(compIds.begin(), compIds.end(), [scene](int id) {
                                 return scene->componentItem(id) != nullptr;
                             });
        if (onSheet) {
            scene->clearSelection();
            for (int id : compIds)
                scene->selectComponent(id);
        } else if (auto* view = qobject_cast<WireSheet::WireSheetView*>(currentWireSheetView())) {
            // The property panel and the slot and link sheets show what the
            // tree selected (the sheet's own component aside).
            QList<quint16> off;
            // Collects the rows to show without selecting anything on the sheet. If the sheet's
            // component has id 7 and the tree selected 7 and 12, only 12 is kept; a view without a
            // component keeps them all.
            for (int id : compIds) {
                if (!view->component() || view->component()->id() != quint16(id))
                    off << quint16(id);
            }
            // If only the sheet's own component was selected, m_lastSelectedIds keeps its earlier
            // value. Otherwise it is set here, because the canvas selection does not change and
            // onSceneSelectionChanged would not record it.
            if (!off.isEmpty()) {
                m_lastSelectedIds = off;
                view->showOffSheet(off);
            }
        }
    }
    if (!gxWidgetNames.isEmpty()) {
        auto* view = currentGraphicView() ? qobject_cast<QGraphicsView*>(currentGraphicView()->widget()) : nullptr;
        if (auto* scene = view ? qobject_cast<GraphicScene*>(view->scene()) : nullptr) {
            // Clearing first makes the page's selection equal the tree's instead of adding to it.
            scene->clearSelection();
            for (const QString& name : gxWidgetNames)
                scene->selectGxObject(name);
        }
    }
}

void DeviceMediator::onPropertyStartEdit(BrowserItem* pItem)
{
    ICustomView* view = currentView();
    // With no view in front, or one without an editor delegate, the browser's call is dropped. The
    // next two handlers work the same way.
    if (IPropertyEditorDelegate* delegate = view ? view->propertyEditorDelegate() : nullptr)
        delegate->onPropertyStartEdit(pItem);
}

void DeviceMediator::showPropertyContextMenu(BrowserItem* pItem, const QPoint& pos)
{
    ICustomView* view = currentView();
    if (IPropertyEditorDelegate* delegate = view ? view->propertyEditorDelegate() : nullptr)
        delegate->showPropertyContextMenu(pItem, pos);
}

void DeviceMediator::onValueChanged(Property* pProperty, const QVariant& value)
{
    ICustomView* view = currentView();
    if (IPropertyEditorDelegate* delegate = view ? view->propertyEditorDelegate() : nullptr)
        delegate->onValueChanged(pProperty, value);
}

void DeviceMediator::onPropertyDestroyed(Property* pProperty)
{
    // Any open view may still hold the property, not only the one in front.
    for (ICustomView* view : std::as_const(views)) {
        if (IPropertyEditorDelegate* delegate = view ? view->propertyEditorDelegate() : nullptr)
            delegate->onPropertyDestroyed(pProperty);
    }
}

void DeviceMediator::onDeleteLinkRequested(quint16 fromCompId, quint8 fromSlotId, quint16 toCompId, quint8 toSlotId)
{
    // A link has no id of its own here; its two end slots identify it. The request is ignored
    // unless a wire sheet is in front.
    if (WireSheet::WireSheetScene* scene = currentWireSheetScene())
        scene->deleteLink(slotRef(fromCompId, fromSlotId), slotRef(toCompId, toSlotId));
}

void DeviceMediator::onLinkItemClicked(quint16 fromCompId, quint8 fromSlotId, quint16 toCompId, quint8 toSlotId)
{
    if (WireSheet::WireSheetScene* scene = currentWireSheetScene())
        scene->flashLink(slotRef(fromCompId, fromSlotId), slotRef(toCompId, toSlotId));
}

QMenu* DeviceMediator::createLinkedObjectsMenu(QWidget* parent, IComponent* component, Slot* slot)
{
    if (!component)
        return nullptr;
    // Passing -1 stands for no particular slot, used when the menu is opened for the component as
    // a whole.
    const QList<IComponent*> linked = component->linkedComponents(slot ? slot->id() : -1, false);
    // Null means there is nothing to offer, so callers must test the result before showing it. A
    // menu that is returned belongs to parent; with a null parent the caller has to delete it.
    if (linked.isEmpty())
        return nullptr;
    auto* menu = new QMenu(tr("Go to linked object ..."), parent);
    // Guarded pointers, because the lambda below keeps a copy of this list for as long as the menu
    // exists, while an action or a component may be destroyed earlier.
    QList<QPair<QPointer<QAction>, QPointer<IComponent>>> entries;
    for (IComponent* other : linked) {
        if (!other)
            continue;
        QAction* action = menu->addAction(QIcon(QStringLiteral("images/icons/x16/component_type.png")),
                                          componentDisplayPath(other), this,
                                          &DeviceMediator::onGotoExternalLinkedComponent);
        entries.append({action, other});
        bool ok = false;
        const quint16 parentId = other->parentId(&ok);
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly | QIODevice::Append);
        // The entry carries ids rather than a pointer, so a click still works on plain numbers if
        // the component object has been replaced. The parent comes first, and
        // onGotoExternalLinkedComponent must read in the same order and types. An unknown parent
        // is written as 0xFFFF.
        out << qint16(ok ? parentId : 0xFFFF) << qint16(other->id());
        action->setData(data);
    }
    // The entries name the components as they are named now: another
    // session may rename one, or a folder above it, while the menu is open.
    if (ISedonaData* data = deviceData()) {
        // The menu is the context object, so the connection ends when the menu is destroyed.
        connect(data, &ISedonaData::componentTreeUpdated, menu, [entries] {
            for (const auto& [action, other] : entries) {
                if (action && other)
                    action->setText(componentDisplayPath(other));
            }
        });
    }
    return menu;
}

void DeviceMediator::onGotoExternalLinkedComponent()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const QByteArray data = action->data().toByteArray();
    if (data.isEmpty())
        return;
    QDataStream in(data);
    qint16 parentId = 0;
    qint16 compId = 0;
    in >> parentId >> compId;
    // Data shorter than the two 16-bit numbers sets an error status, and the click is ignored.
    if (in.status() != QDataStream::Ok)
        return;
    // Casting back undoes the signed storage: id 40000 was written as -25536 and becomes 40000
    // again, and 0xFFFF returns from -1.
    goToLinkedComponent(quint16(parentId), quint16(compId));
}

void DeviceMediator::onActivateLinkedComp(quint16 parentCompId, quint16 linkedCompId)
{
    goToLinkedComponent(parentCompId, linkedCompId);
}

void DeviceMediator::goToLinkedComponent(quint16 parentCompId, quint16 linkedCompId)
{
    ISedonaData* data = deviceData();
    // If the parent is not loaded yet, loading is started and the user is told to try again; the
    // jump is not resumed by itself. Without a proxy or device data this check is passed over.
    if (proxy && data && !data->component(parentCompId)) {
        loadAllData();
        Ask::information(this, dialogParent(), tr("Loading Components ..."),
                                 tr("The linked component's data is still under loading. Please try again later."),
                                 QMessageBox::Ok);
        return;
    }
    // The target is stored before its parent is activated, so that it is already in the view state
    // when the parent's sheet is opened.
    setViewState(QLatin1String(LastComponentKey), int(linkedCompId));
    onComponentActivated(int(parentCompId));
}
