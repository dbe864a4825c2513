// Drag and drop of the navigation tree's model: the formats it writes for
// dragged graphics nodes, and what a drop onto a node does. Graphics nodes are
// moved here (on disk and in the tree); every other drop becomes a request
// signal that the device's workspace carries out.
#include "app_tree_model.h"

#include "app_tree_items.h"
#include "app_tree_view.h"

#include "asking.h"
#include "composite_component.h"
#include "gx_doc.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "main_window_base.h"
#include "mediator_base.h"
#include "move_component_helper.h"
#include "slot.h"
#include "slot_item.h"
#include "utils.h"

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QPointer>
#include <QDragMoveEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMimeData>

// These names tag the drag payloads. One drag may carry several of them, so the order in which
// dropMimeData and dragMoveEvent test them decides what the drop does.
const QString AppTreeModel::ComponentTypeFormat = QStringLiteral("application/x-component-type");
// Spelled so: other programs' pages and drags use this name.
const QString AppTreeModel::GraphicFileFormat = QStringLiteral("applicaton/x-gx-file");
const QString AppTreeModel::CompositeGraphicsFormat = QStringLiteral("application/x-composite-gx-objects");
const QString AppTreeModel::ComponentSlotFormat = QStringLiteral("application/x-component-slot");
const QString AppTreeModel::ComponentObjectFormat = QStringLiteral("application/x-component-object");
const QString AppTreeModel::CompositeComponentsFormat = QStringLiteral("application/x-composite-components");

namespace {

// A node key that names a component: its id, or -1 (with false) when the
// key is not a number.
int componentIdOf(const QVariant& key, bool* ok)
{
    // The upper bound matters because callers narrow the id to quint16: 65537 would otherwise turn
    // into component 1. A file path fails the conversion, but a widget's name may consist of
    // digits, so callers check NodeKindRole as well.
    const int id = key.toInt(ok);
    if (!*ok || id < 0 || id > 0xFFFF)
        *ok = false;
    return *ok ? id : -1;
}

} // namespace

QStringList AppTreeModel::mimeTypes() const
{
    // Qt's default canDropMimeData refuses data that has none of the listed types, so a format
    // handled in dropMimeData has to be listed here too.
    QStringList types = QAbstractItemModel::mimeTypes();
    types << ComponentTypeFormat << GraphicFileFormat << CompositeGraphicsFormat << ComponentSlotFormat
          << ComponentObjectFormat << CompositeComponentsFormat;
    return types;
}

// Reads back the list that mimeData writes: QStrings one after another with no count in front, so
// the end of the data ends the list.
QStringList AppTreeModel::readGraphicPaths(const QByteArray& payload)
{
    QStringList paths;
    QDataStream in(payload);
    // Must stay equal to the version set in mimeData, since QDataStream's encoding depends on it.
    in.setVersion(QDataStream::Qt_5_15);
    while (!in.atEnd()) {
        QString path;
        in >> path;
        // A cut-off last string ends the reading; the paths read before it are still returned.
        if (in.status() != QDataStream::Ok)
            break;
        paths << path;
    }
    return paths;
}

QMimeData* AppTreeModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    // One index that is not a graphics node refuses the whole drag. Component drags do not come
    // this way: AppTreeView::componentDragData builds them.
    for (const QModelIndex& i : indexes) {
        if (!i.isValid() || !isGraphicsIndex(i))
            return nullptr;
    }
    QByteArray paths;
    QDataStream out(&paths, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    for (const QModelIndex& i : indexes)
        out << QDir::fromNativeSeparators(data(i, NodeKeyRole).toString());
    auto* mime = new QMimeData;
    mime->setData(GraphicFileFormat, paths);

    // The paths of the whole selection are in the data, but page content is added for the first
    // node alone. A folder or an unreadable page still gives a usable drag, with the paths and no
    // content.
    const QString first = data(indexes.first(), NodeKeyRole).toString();
    GxDoc doc;
    if (!QFileInfo(first).isDir() && doc.loadFile(first)) {
        doc.clearCompTypeInfos();
        doc.fitCanvasToObjects();
        mime->setData(CompositeGraphicsFormat, doc.toByteArray(2));
    } else {
        LOG_ERROR() << "Can not prepare mimeData because " + first + " is not a valid graphic file";
    }
    return mime;
}

// Tries the formats from the most specific handling down, and the first match ends the search. For
// drops that become requests, true means that the request was sent, not that the change has been
// made.
bool AppTreeModel::dropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int column,
                                const QModelIndex& parent)
{
    if (action == Qt::IgnoreAction)
        return true;
    if (!mime)
        return false;
    if (mime->hasFormat(ComponentTypeFormat)) {
        // The payload is two qint32 values, kit first. Fewer than eight bytes leave the stream in
        // an error state, and the drop is refused before a signal is sent.
        QDataStream in(mime->data(ComponentTypeFormat));
        qint32 kitId = 0;
        qint32 typeId = 0;
        in >> kitId >> typeId;
        if (in.status() != QDataStream::Ok)
            return false;
        // Onto anything but a component (the platform, a graphics node) the
        // component is created in the application.
        bool ok = false;
        int parentId = componentIdOf(data(parent, NodeKeyRole), &ok);
        if (!ok || data(parent, NodeKindRole).toString() != QLatin1String("Component"))
            parentId = 0;
        emit onComponentCreateRequest(kitId, typeId, parentId);
        return true;
    }
    // Has to be tested before CompositeGraphicsFormat: a page dragged inside this tree carries
    // both, and it should be moved, not requested as a new page.
    if (mime->hasFormat(GraphicFileFormat))
        return dropGraphicFile(mime->data(GraphicFileFormat), row, parent);
    // Reached by page content that comes without file paths. It needs a folder on disk to go into,
    // so a drop on a page is refused.
    if (mime->hasFormat(CompositeGraphicsFormat)) {
        const QString path = data(parent, NodeKeyRole).toString();
        if (!isGraphicsIndex(parent) || path.isEmpty() || !QFileInfo(path).isDir())
            return false;
        emit newGraphicRequested(path, mime->data(CompositeGraphicsFormat));
        return true;
    }
    // Ids of a slot or object drag of another device's sheet or tree name
    // unrelated components here.
    if ((mime->hasFormat(ComponentSlotFormat) || mime->hasFormat(ComponentObjectFormat))
        && mime->hasFormat(WireSheet::dragDeviceFormat())
        && !WireSheet::isDragOfDevice(mime, deviceData()))
        return false;
    // Slots are dropped as links; with another action the drag goes on to the tests below. A slot
    // or object drag without a device mark gets this far too, unlike a block move.
    if (mime->hasFormat(ComponentSlotFormat) && action == Qt::LinkAction)
        return dropComponentSlot(mime->data(ComponentSlotFormat), parent);
    if (mime->hasFormat(ComponentObjectFormat))
        return dropComponentObject(mime->data(ComponentObjectFormat), row, column, parent);
    // A block move acts on this device's sheet selection: only a drag of
    // this device's sheet may ask for it (one without a device mark may not).
    if (mime->hasFormat(CompositeComponentsFormat) && action == Qt::MoveAction)
        return isDragOfThisDevice(mime) && dropCompositeComponents(mime->data(CompositeComponentsFormat), parent);
    return QAbstractItemModel::dropMimeData(mime, action, row, column, parent);
}

// Counterpart of isDragOfThisDevice: both go by deviceData(), so the mark holds for the device the
// model shows at the time of the call.
void AppTreeModel::markDragDevice(QMimeData* mime) const
{
    WireSheet::markDragDevice(mime, deviceData());
}

bool AppTreeModel::isDragOfThisDevice(const QMimeData* mime) const
{
    return WireSheet::isDragOfDevice(mime, deviceData());
}

// An index counts as inside itself, which lets dropGraphicFile refuse a folder dropped onto itself
// with the same test as one dropped further down in it. An invalid index is inside nothing.
bool AppTreeModel::isInside(const QModelIndex& index, const QModelIndex& ancestor) const
{
    for (QModelIndex i = index; i.isValid(); i = i.parent()) {
        if (i == ancestor)
            return true;
    }
    return false;
}

// Works on the first path of the payload. The file is renamed first and the row moved after that,
// so a failed rename leaves the tree matching the disk. Returns true once source and destination
// are found, even when nothing had to move or the rename failed.
bool AppTreeModel::dropGraphicFile(const QByteArray& payload, int row, const QModelIndex& parent)
{
    if (!parent.isValid() || !isGraphicsIndex(parent))
        return false;
    // Where the node goes: just above a page it is dropped on, into a folder
    // it is dropped on (never past the folder's last child), or between rows.
    QModelIndex destination;
    // Counted in the destination's rows as they are before the move, which is what beginMoveRows
    // expects.
    int position = 0;
    if (row < 0) {
        if (isGraphicDir(parent)) {
            destination = parent;
            // The dropped-on folder's own row, limited to its child count: a folder at row 5 with
            // two children gives 2, one at row 1 with four children gives 1.
            position = qBound(0, parent.row(), rowCount(parent));
        } else {
            destination = parent.parent();
            position = parent.row();
        }
    } else {
        destination = parent;
        position = qBound(0, row, rowCount(parent));
    }
    // Refuses a drop between the rows below a page, where the page itself would be the
    // destination.
    if (!destination.isValid() || !isGraphicDir(destination))
        return false;

    const QStringList paths = readGraphicPaths(payload);
    if (paths.isEmpty())
        return false;
    const QModelIndex top = graphicsTopIndex();
    // The node is looked up by its path, so a file that is not listed in this tree cannot be moved
    // by a drop. Top-level nodes stay where they are.
    const QModelIndex source = top.isValid() ? findIndex(top, NodeKeyRole, paths.first()) : QModelIndex();
    if (!source.isValid() || isTopLevel(source))
        return false;

    const QModelIndex sourceParent = source.parent();
    const int sourceRow = source.row();
    const bool sameFolder = sourceParent == destination;
    // The gaps just above and just below a node both leave it in place: for row 2 these are
    // positions 2 and 3. beginMoveRows would refuse them as well.
    const bool ownPlace = sameFolder && (position == sourceRow || position == sourceRow + 1);
    if (!isInside(destination, source) && !ownPlace) {
        bool placed = true;
        // Within one folder only the order of the rows changes, and nothing is touched on disk.
        if (!sameFolder) {
            const QString oldPath = data(source, NodeKeyRole).toString();
            const QFileInfo oldInfo(oldPath);
            // Has to be found out before the rename, since nothing exists at the old path
            // afterwards.
            const bool wasDir = oldInfo.isDir();
            const QString newPath = QDir(data(destination, NodeKeyRole).toString()).filePath(oldInfo.fileName());
            // rename(2) silently replaces an empty folder of the same name:
            // an existing target refuses the move like a failed rename.
            if (QFileInfo::exists(newPath) || !QDir().rename(oldPath, newPath)) {
                // The node keeps its old path and row, because the file is still there.
                LOG_WARN() << "can not move graphic file " + oldPath + " to " + newPath;
                placed = false;
            } else {
                // The home page may be the moved page itself or lie inside the moved folder.
                // Moving /g/a to /g/b/a turns /g/a/h.gr into /g/b/a/h.gr. The added slash keeps
                // /g/ab/h.gr from matching /g/a.
                if (data(source, HomePageRole).toBool())
                    m_homePath = newPath;
                else if (wasDir && m_homePath.startsWith(oldPath + QLatin1Char('/')))
                    m_homePath = newPath + m_homePath.mid(oldPath.size());
                if (wasDir) {
                    // The nodes below a moved folder still name the old
                    // paths: they are fetched again from the new place.
                    clearChildrenOf(source);
                    // Drops the watches on the old folder and those below it; updateWatch is then
                    // called for the new path. directories() returns a copy, so removing entries
                    // does not disturb the loop.
                    if (m_watcher) {
                        for (const QString& d : m_watcher->directories()) {
                            if (d == oldPath || d.startsWith(oldPath + QLatin1Char('/')))
                                m_watcher->removePath(d);
                        }
                    }
                }
                // Must follow the home page test above and precede the signal, so that receivers
                // find the new path in the node. The row itself is still in its old place when
                // graphicFileMoved is sent.
                setData(source, newPath, NodeKeyRole);
                if (wasDir)
                    updateWatch(newPath);
                emit graphicFileMoved(oldPath, newPath);
            }
        }
        if (placed && beginMoveRows(sourceParent, sourceRow, sourceRow, destination, position)) {
            TreeItem* from = itemOf(sourceParent);
            TreeItem* to = itemOf(destination);
            TreeItem* node = from->child(sourceRow);
            // The node is inserted before it is taken out, so for a moment it is listed twice.
            // Moving up within a folder pushes the old entry down by one: from row 4 to position
            // 1, the entry to remove is at row 5. Moving down, from row 1 to position 4, it is
            // still at row 1.
            to->insertChild(position, node);
            from->takeChild(sameFolder && position <= sourceRow ? sourceRow + 1 : sourceRow);
            endMoveRows();
        }
    }
    // Sent for a drop that changed nothing as well, so receivers must not take it as proof of a
    // new order.
    emit graphicFileOrderChanged();
    return true;
}

// Turns a slot dragged onto a component into a link request. Both ends are looked up in this
// model's device, and a missing component or slot refuses the drop.
bool AppTreeModel::dropComponentSlot(const QByteArray& payload, const QModelIndex& parent)
{
    ISedonaData* device = deviceData();
    if (!device)
        return false;
    quint16 sourceId = 0;
    quint8 slotId = 0;
    if (!WireSheet::readSlotDragPayload(payload, nullptr, &sourceId, &slotId))
        return false;
    bool ok = false;
    const int targetId = componentIdOf(data(parent, NodeKeyRole), &ok);
    if (!ok || data(parent, NodeKindRole).toString() != QLatin1String("Component"))
        return false;
    IComponent* source = device->component(sourceId);
    IComponent* target = device->component(quint16(targetId));
    Slot* slot = source ? source->slot(slotId) : nullptr;
    if (!source || !target || !slot)
        return false;
    // The request names both ends by path rather than by id.
    emit createLinkRequested(slot->qualifiedName(source->relativePath()), target->relativePath());
    return true;
}

// The payload is the component's id as decimal text, as componentDragData writes it. A drop on a
// node moves the component into it; a drop between rows goes by the node at that row.
bool AppTreeModel::dropComponentObject(const QByteArray& payload, int row, int column, const QModelIndex& parent)
{
    ISedonaData* device = deviceData();
    if (!device)
        return false;
    bool ok = false;
    const uint id = QString::fromLatin1(payload).toUInt(&ok);
    // The range is tested before narrowing, so that a large number cannot wrap round to the id of
    // another component.
    IComponent* component = ok && id <= 0xFFFF ? device->component(quint16(id)) : nullptr;
    IComponent* parentComp = component ? component->parentComponent() : nullptr;
    // The application and components without a parent cannot be moved. reorderComponent relies on
    // the parent having been checked here.
    if (!component || !parentComp || component->isApp())
        return false;

    // Qt passes -1 for both row and column when the drop is on a node rather than between two.
    if (row < 0 && column < 0) {
        const int targetId = componentIdOf(data(parent, NodeKeyRole), &ok);
        if (!ok || data(parent, NodeKindRole).toString() != QLatin1String("Component"))
            return false;
        // Dropped on the parent it already has, the component becomes the first child.
        if (targetId == parentComp->id())
            return reorderComponent(component, parentComp->id());
        return moveComponentInto(component, quint16(targetId));
    }
    const QModelIndex at = index(row, qMax(column, 0), parent);
    const int targetId = componentIdOf(data(at, NodeKeyRole), &ok);
    if (!ok || data(at, NodeKindRole).toString() != QLatin1String("Component"))
        return false;
    // A sibling at that row means a new order under the same parent. Otherwise the component moves
    // into the parent of the node found there.
    if (parentComp->kidIds().contains(quint16(targetId)))
        return reorderComponent(component, quint16(targetId));
    IComponent* sibling = device->component(quint16(targetId));
    IComponent* newParent = sibling ? sibling->parentComponent() : nullptr;
    if (!newParent)
        return false;
    return moveComponentInto(component, newParent->id());
}

// Takes a sibling's id, or the parent's own id for the first place. The list is a copy, and the
// new order goes out as a request.
bool AppTreeModel::reorderComponent(IComponent* component, quint16 targetId)
{
    IComponent* parentComp = component->parentComponent();
    QList<quint16> ids = parentComp->kidIds();
    const int from = ids.indexOf(component->id());
    const int to = targetId == parentComp->id() ? 0 : ids.indexOf(targetId);
    if (from < 0 || to < 0)
        return false;
    // For example, with children 10, 20, 30, 40, dropping 40 on 20 moves index 3 to 1 and requests
    // 10, 40, 20, 30.
    ids.move(from, to);
    emit compReorderRequested(parentComp->id(), ids);
    return true;
}

bool AppTreeModel::moveComponentInto(IComponent* component, quint16 targetId)
{
    // The main window supplies the undo stack that the move is given; without a window or a device
    // nothing is started.
    auto* window = qobject_cast<MainWindowBase*>(findTopLevelWidget(QStringLiteral("ZelMainWindow")));
    ISedonaData* device = deviceData();
    if (!window || !device)
        return false;
    MoveComponentHelper* mover = MoveComponentHelper::create(device->sedonaProxy(), window->defaultUndoStack());
    // The move reads from the device first, which may take long.
    QPointer<AppTreeModel> self(this);
    mover->setStatusReport([self](const QString& text) {
        if (self)
            emit self->statusMessage(text, 0);
    });
    mover->moveComponent(component->id(), targetId, QPointF(0, 0));
    // A refused move (into itself or its own inside) never starts.
    if (mover->destinationId() < 0)
        mover->deleteLater();
    return true;
}

// Checks the dragged blocks against the target and then asks for the move. The signal carries the
// target and the Alt state but not the payload, which serves for the checks alone.
bool AppTreeModel::dropCompositeComponents(const QByteArray& payload, const QModelIndex& parent)
{
    ISedonaData* device = deviceData();
    if (!device)
        return false;
    const bool keepSrc = MediatorBase::altKeyHeld();
    bool ok = false;
    const int targetId = componentIdOf(data(parent, NodeKeyRole), &ok);
    if (!ok || data(parent, NodeKindRole).toString() != QLatin1String("Component"))
        return false;
    IComponent* app = device->appComponent();
    CompositeComponent composite(app ? app->id() : 0, device->sedonaProxy());
    composite.setData(payload);
    // One dragged block that is the target, or has the target somewhere inside it, refuses the
    // whole drop: a component cannot end up within itself. An id the device does not know is
    // passed over.
    for (quint16 id : composite.topLevelCompIds()) {
        if (id == targetId)
            return false;
        IComponent* dragged = device->component(id);
        if (dragged && dragged->hasDescendant(quint16(targetId)))
            return false;
    }
    if (!device->component(quint16(targetId)))
        return false;
    emit moveComponentCompositeRequested(targetId, keepSrc);
    return true;
}

// ---- the view: component drags and the drag-move test

QMimeData* AppTreeView::componentDragData(const QModelIndex& index)
{
    // Null for nodes that are not components; mouseMoveEvent then leaves the drag to the base
    // class, which asks the model's mimeData.
    if (!index.isValid() || index.data(NodeKindRole).toString() != QLatin1String("Component"))
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(AppTreeModel::ComponentObjectFormat, QByteArray::number(index.data(NodeKeyRole).toInt()));
    // The mark lets dropMimeData refuse this drag in the tree of another device, where the same id
    // names a different component.
    if (auto* model = qobject_cast<const AppTreeModel*>(index.model()))
        model->markDragDevice(mime);
    return mime;
}

void AppTreeView::mouseMoveEvent(QMouseEvent* event)
{
    // Measured from where the button went down, and the node at that point is the one dragged,
    // even if the pointer has since reached another row.
    if ((event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        if (QMimeData* mime = componentDragData(indexAt(m_pressPos))) {
            auto* drag = new QDrag(this);
            drag->setMimeData(mime);
            // The view may be destroyed while the drag runs, so it is checked before the base
            // class is called on it.
            QPointer<AppTreeView> self(this);
            Ask::drag(this, drag, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
            if (!self)
                return;
        }
    }
    QTreeView::mouseMoveEvent(event);
}

void AppTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    // Sets the answer for the pointer's present position, using cheap tests on formats and node
    // kind. dropMimeData makes the full checks, so a drop shown as possible here can still be
    // refused there.
    event->ignore();
    AppTreeModel* m = appModel();
    if (!m)
        return;
    const QMimeData* mime = event->mimeData();
    auto has = [mime](const QString& format) { return mime && mime->hasFormat(format); };
    auto decide = [this, event](bool accept) {
        setDropIndicatorShown(accept);
        if (accept)
            event->accept();
        else
            event->ignore();
    };
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && m->isGraphicsIndex(index)) {
        // Same order as in dropMimeData: page files may go on a graphics node, while bare page
        // content needs a folder.
        if (has(AppTreeModel::GraphicFileFormat))
            decide(true);
        else if (has(AppTreeModel::CompositeGraphicsFormat))
            decide(m->isGraphicDir(index));
        else
            decide(false);
    } else if (has(AppTreeModel::ComponentTypeFormat) || has(AppTreeModel::ComponentSlotFormat)
               || has(AppTreeModel::ComponentObjectFormat)) {
        decide(true);
    } else if (event->proposedAction() != Qt::MoveAction) {
        decide(false);
    } else {
        decide(has(AppTreeModel::CompositeComponentsFormat) && m->isDragOfThisDevice(mime));
    }
    // The base class runs last; it handles scrolling and the drop indicator, and may still change
    // the answer set above.
    QTreeView::dragMoveEvent(event);
}
