/*
 * Two tree widgets that serve a wire sheet: one offers component types for dragging, the other
 * shows links and reports clicks and delete requests. KitBox stores the ids and qualified name in
 * each type row while loading, and the selection signal, the getters and the drag payload read
 * them back from there. A left press records its position, and a move far enough from it drags the
 * row under that point. LinkSheet unpacks the bytes in column 0 of a row and emits the four ends;
 * it does not change links itself.
 */
#include "kitbox.h"

#include "asking.h"

#include "component_type.h"
#include "item_view_fit.h"
#include "kit.h"
#include "logger.h"
#include "manifest/type_manifest.h"
#include "sheet_delegate.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDataStream>
#include <QDrag>
#include <QPointer>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>

KitBox::KitBox(QWidget* parent)
    : QTreeWidget(parent)
{
    // Without indentation and branch arrows a kit row has no handle to open it, so
    // handleMousePress does the toggling.
    setIndentation(0);
    setRootIsDecorated(false);
    setColumnCount(1);
    header()->hide();
    header()->setSectionResizeMode(QHeaderView::Stretch);
    setItemDelegate(new SheetDelegate(this, this));
    connect(this, &QTreeWidget::itemPressed, this, &KitBox::handleMousePress);
    connect(this, &QTreeWidget::currentItemChanged, this, &KitBox::onCurrentItemChanged);
}

KitBox::~KitBox()
{
    LOG_TRACE() << "destructor";
}

// Adds to the rows already in the tree without clearing them, so loading the same kits twice shows
// them twice.
void KitBox::loadKits(const QList<Kit*>& kits)
{
    for (Kit* kit : kits) {
        if (!kit)
            continue;
        // The kit row is made at the first type that passes the filter, so a kit with nothing to
        // place gets no empty branch.
        QTreeWidgetItem* kitItem = nullptr;
        for (ComponentType* type : kit->types()) {
            TypeManifest* manifest = type ? type->manifest() : nullptr;
            if (!manifest || !type->isComponent() || !manifest->isPalette()
                || (manifest->flags() & TypeManifest::internal) || type->isTestOnly()
                || (manifest->flags() & TypeManifest::abstract))
                continue;
            if (!kitItem)
                kitItem = new QTreeWidgetItem(this);
            auto* row = new QTreeWidgetItem(kitItem);
            row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
            row->setText(0, QStringLiteral("%1 [%2 B]").arg(type->name(), QString::number(type->byteSize())));
            row->setIcon(0, QIcon(type->iconPath()));
            row->setData(0, KitIdRole, kit->id());
            row->setData(0, TypeIdRole, type->id());
            row->setData(0, TypeQNameRole, type->qualifiedName());
        }
        if (kitItem)
            kitItem->setText(0, kit->name());
    }
}

// -1 means no current row. A kit row carries no id, so its missing data reads as 0, here and in
// currentTypeId.
int KitBox::currentKitId() const
{
    QTreeWidgetItem* item = currentItem();
    return item ? item->data(0, KitIdRole).toInt() : -1;
}

int KitBox::currentTypeId() const
{
    QTreeWidgetItem* item = currentItem();
    return item ? item->data(0, TypeIdRole).toInt() : -1;
}

// Only kit rows have no parent. The signal does not tell the button, so the application's button
// state is asked.
void KitBox::handleMousePress(QTreeWidgetItem* item, int)
{
    if (item && !item->parent() && (QApplication::mouseButtons() & Qt::LeftButton))
        item->setExpanded(!item->isExpanded());
}

void KitBox::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    // A kit row has no qualified name, so moving to one sends an empty string, as losing the
    // current row does.
    emit componentTypeSelected(current ? current->data(0, TypeQNameRole).toString() : QString());
}

void KitBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->position().toPoint();
        if (QTreeWidgetItem* item = itemAt(m_pressPos))
            setCurrentItem(item);
    }
    QTreeWidget::mousePressEvent(event);
}

// The distance is horizontal plus vertical travel: with a start distance of 10, a move of 6 right
// and 4 down starts the drag. The base class is then skipped, so the view does not act on the same
// move.
void KitBox::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        performDrag();
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

QMimeData* KitBox::dragData(QTreeWidgetItem* item) const
{
    if (!item || !item->parent())
        return nullptr;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream is big-endian by default: kit 2 and type 5 give 00 00 00 02 00 00 00 05.
    out << qint32(item->data(0, KitIdRole).toInt()) << qint32(item->data(0, TypeIdRole).toInt());
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-component-type"), bytes);
    return mime;
}

// Uses the press point, since the cursor may be over another row by now.
void KitBox::performDrag()
{
    QMimeData* mime = dragData(itemAt(m_pressPos));
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    QPointer<KitBox> self(this);
    Ask::drag(this, drag, Qt::CopyAction);
    // The drag took the release: the view must not stay in the selecting
    // state the first moves put it in, or it swallows the next press.
    if (self)
        self->setState(NoState);
}

// ---------------------------------------------------------------------------

LinkSheet::LinkSheet(QWidget* parent)
    : QTreeWidget(parent)
{
    // The other end's path keeps its start and its component's name.
    setTextElideMode(Qt::ElideMiddle);
    showElidedTextInToolTips(this);
    connect(this, &QTreeWidget::itemClicked, this, &LinkSheet::onItemClicked);
}

// The layout is 2 + 1 + 2 + 1 bytes, big-endian: 00 05 02 00 09 01 is component 5 slot 2 to
// component 9 slot 1. Bytes after the sixth are ignored. The outputs are written only when all
// reads succeed.
bool LinkSheet::readRowData(const QByteArray& bytes, quint16* fromComp, quint8* fromSlot, quint16* toComp,
                            quint8* toSlot)
{
    if (bytes.size() < 6)
        return false;
    QDataStream in(bytes);
    // Reading signed and casting back keeps the bits: FF FE is read as -2 and becomes 65534.
    qint16 a = 0;
    qint8 b = 0;
    qint16 c = 0;
    qint8 d = 0;
    in >> a >> b >> c >> d;
    if (in.status() != QDataStream::Ok)
        return false;
    *fromComp = quint16(a);
    *fromSlot = quint8(b);
    *toComp = quint16(c);
    *toSlot = quint8(d);
    return true;
}

QMenu* LinkSheet::buildContextMenu(const QPoint& viewportPos)
{
    QModelIndex index = indexAt(viewportPos);
    // The link bytes sit in column 0, whichever cell was clicked.
    if (index.isValid() && index.column() != 0)
        index = index.sibling(index.row(), 0);
    const QByteArray bytes = index.isValid() ? index.data(Qt::UserRole).toByteArray() : QByteArray();
    auto* menu = new QMenu(this);
    QAction* action = menu->addAction(QIcon(QStringLiteral("images/icons/x16/delete.png")), tr("Delete Link ..."));
    // The action holds the bytes itself, so onDeleteLink needs neither the row nor the selection.
    // Away from any row they are empty and readRowData rejects them.
    action->setData(bytes);
    connect(action, &QAction::triggered, this, &LinkSheet::onDeleteLink);
    return menu;
}

void LinkSheet::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = buildContextMenu(event->pos());
    event->accept();
    Ask::menu(this, menu, QCursor::pos());
}

void LinkSheet::onDeleteLink()
{
    // sender() is null when the slot is called directly, and nothing happens then.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    quint16 fromComp = 0;
    quint8 fromSlot = 0;
    quint16 toComp = 0;
    quint8 toSlot = 0;
    if (!readRowData(action->data().toByteArray(), &fromComp, &fromSlot, &toComp, &toSlot))
        return;
    const auto answer = Ask::question(this, this, tr("Delete Link"), tr("Are you sure to delete this link?"),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes)
        emit deleteLinkRequested(fromComp, fromSlot, toComp, toSlot);
}

void LinkSheet::onItemClicked(QTreeWidgetItem* item, int)
{
    quint16 fromComp = 0;
    quint8 fromSlot = 0;
    quint16 toComp = 0;
    quint8 toSlot = 0;
    if (item && readRowData(item->data(0, Qt::UserRole).toByteArray(), &fromComp, &fromSlot, &toComp, &toSlot))
        emit linkItemClicked(fromComp, fromSlot, toComp, toSlot);
}
