/*
 * Runs the navigation tree widget of one device: it turns clicks, selections and context menu
 * choices into signals for the rest of the program or calls on the device's proxy and mediator.
 * Rows are told apart by two roles, NodeKindRole for the sort of node and NodeKeyRole for its id,
 * path or name. Menu entries carry their target in the action's data, and the slots read it back
 * through senderData. Expansion survives a model refresh because the keys of expanded rows are
 * noted before removal and matched again on insertion. Selection also comes in from the canvas,
 * with signals blocked so that it is not echoed back.
 */
#include "app_tree_view.h"

#include "asking.h"

#include "app_tree_items.h"
#include "app_tree_model.h"
#include "component_identity.h"
#include "component_loader.h"
#include "component_type.h"
#include "device_mediator.h"
#include "file_utils.h"
#include "graphics_nav_model.h"
#include "i_custom_view.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "move_component_helper.h"
#include "sedona_proxy.h"
#include "workspace_window.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <memory>

AppTreeView::AppTreeView(DeviceMediator* mediator, QWidget* parent)
    : QTreeView(parent)
    , m_mediator(mediator)
{
    // Qt emits activated on Enter or on the platform's activation click, usually a double click,
    // so a plain selection opens nothing and goes through selectionChanged instead.
    connect(this, &QTreeView::activated, this, &AppTreeView::onItemActivated);
    // An expanded node asks for its children at once, also when it is not
    // laid out yet (expansion restored after a refresh, expand all).
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Fetching here ends in rowsInserted, and onRowsInserted then expands remembered children,
        // which comes back to this handler. A remembered branch is thus restored one level at a
        // time.
        if (model() && model()->canFetchMore(index))
            model()->fetchMore(index);
    });
    setDragEnabled(true);
    setAcceptDrops(true);
}

AppTreeView::~AppTreeView()
{
    LOG_TRACE() << "destructor";
}

// Null both when no model is set and when the model is of another class, so callers test the
// result before using it.
AppTreeModel* AppTreeView::appModel() const
{
    return qobject_cast<AppTreeModel*>(model());
}

// The base class takes the model first and its own bookkeeping is in place before the row handlers
// here can run. A null model detaches the tree, with nothing left to connect.
void AppTreeView::setModel(QAbstractItemModel* m)
{
    QTreeView::setModel(m);
    if (!m)
        return;
    connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this, &AppTreeView::onRowsToBeRemoved);
    connect(m, &QAbstractItemModel::rowsInserted, this, &AppTreeView::onRowsInserted);
    if (auto* am = qobject_cast<AppTreeModel*>(m))
        connect(am, &AppTreeModel::newGraphicRequested, this, &AppTreeView::newGraphicRequested);
}

// Collects the path from the top node down to the index and expands it in that order, because a
// node's children may be fetched only when it is expanded. For a page inside one folder the chain
// is graphics node, folder, page. The index itself is expanded too.
void AppTreeView::revealIndex(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    QList<QModelIndex> chain;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        chain.prepend(i);
    for (const QModelIndex& i : qAsConst(chain)) {
        if (!isExpanded(i))
            expand(i);
    }
    if (currentIndex() != index)
        setCurrentIndex(index);
    scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void AppTreeView::activateFirstGraphic()
{
    AppTreeModel* m = appModel();
    if (!m)
        return;
    // The absolute path is asked for, since graphicsActivated carries the path a page is opened
    // by. When it comes back empty there is no page to show, and component 0 is activated in its
    // place.
    const QString path = m->graphicPath(m->firstGraphicFile(m->graphicsTopIndex()), false);
    if (!path.isEmpty())
        emit graphicsActivated(path, QString());
    else
        emit componentActivated(0);
}

// Sends each kind of node to its own signal. A graphics folder has nothing to open, so activating
// it just toggles its expansion, and a page goes out with an empty widget name.
void AppTreeView::onItemActivated(const QModelIndex& index)
{
    AppTreeModel* m = appModel();
    if (!m) {
        LOG_ERROR() << "app tree model is null!";
        return;
    }
    const QString kind = index.data(NodeKindRole).toString();
    if (kind == QLatin1String("Platform")) {
        emit kitManagementActivated();
    } else if (kind == QLatin1String("Component")) {
        emit componentActivated(index.data(NodeKeyRole).toInt());
    } else if (kind == QLatin1String("Graphics")) {
        if (m->isGraphicDir(index))
            setExpanded(index, !isExpanded(index));
        else
            emit graphicsActivated(index.data(NodeKeyRole).toString(), QString());
    } else if (kind == QLatin1String("GraphicWidget")) {
        // A widget's key is just its name, so the page's path has to come from the parent row.
        emit graphicsActivated(index.parent().data(NodeKeyRole).toString(), index.data(NodeKeyRole).toString());
    } else {
        LOG_WARN() << QStringLiteral("get unknown data type '%1' from app tree nav sidebar").arg(kind);
    }
}

// Reports only the rows that became selected in this change, not the whole selection. With rows 3
// and 5 selected and 8 added, the signal carries 8 alone. A change that only deselects sends two
// empty lists.
void AppTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    QList<int> ids;
    QStringList names;
    ICustomView* front = m_mediator ? m_mediator->currentView() : nullptr;
    for (const QModelIndex& i : selected.indexes()) {
        const QString kind = i.data(NodeKindRole).toString();
        if (kind == QLatin1String("Component")) {
            ids << i.data(NodeKeyRole).toInt();
        } else if (kind == QLatin1String("GraphicWidget")) {
            // Widget names are unique only within a page. Names from a page that is not the front
            // view are dropped, or they could match widgets of the page that is.
            if (front && front->isViewFor(i.parent().data(NodeKeyRole)))
                names << i.data(NodeKeyRole).toString();
        }
    }
    emit treeItemSelected(ids, names);
}

// The way back from the canvas to the tree. Component ids win over widget names, and only the
// first entry is followed: ids 7 and 9 select the row of 7. If no row matches, the present
// selection stays as it was.
void AppTreeView::onItemSelectedInCanvas(const QList<int>& compIds, const QStringList& gxWidgetNames,
                                         const QString& pagePath)
{
    AppTreeModel* m = appModel();
    if (!m)
        return;
    QModelIndex found;
    if (compIds.isEmpty()) {
        if (pagePath.isEmpty())
            return;
        if (gxWidgetNames.isEmpty()) {
            // Nothing selected on the page (or the page closed): none of its
            // widgets' rows stays selected.
            const QModelIndex page = m->indexOfGraphic(pagePath);
            if (!page.isValid() || !selectionModel())
                return;
            // Blocking the view's own signals keeps treeItemSelected from going out while
            // selectionChanged still runs and repaints the rows. Without it the canvas would be
            // told of a selection it has just made. The former state is put back rather than plain
            // false, in case signals were already blocked.
            const bool blocked = blockSignals(true);
            // selectedIndexes returns a list by value, so deselecting rows inside the loop does
            // not disturb the iteration.
            for (const QModelIndex& selected : selectionModel()->selectedIndexes()) {
                if (selected.parent() == page)
                    selectionModel()->select(selected, QItemSelectionModel::Deselect);
            }
            blockSignals(blocked);
            return;
        }
        // Only a row of that page: other pages have widgets of the same
        // names.
        const QModelIndex page = m->indexOfGraphic(pagePath);
        if (page.isValid())
            found = m->findIndexByKey(gxWidgetNames.first(), page);
    } else {
        found = m->findIndexByKey(compIds.first());
    }
    if (!found.isValid())
        return;
    const bool blocked = blockSignals(true);
    scrollTo(found);
    if (selectionModel()->hasSelection())
        selectionModel()->clearSelection();
    selectionModel()->select(found, QItemSelectionModel::Select);
    blockSignals(blocked);
}

void AppTreeView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Taken in viewport coordinates, which is what indexAt expects. The pressed row is made
        // current before the base class handles the press.
        m_pressPos = event->position().toPoint();
        const QModelIndex index = indexAt(m_pressPos);
        if (index.isValid())
            setCurrentIndex(index);
    }
    QTreeView::mousePressEvent(event);
}

// Builds the menu without showing it. Null means there is nothing to offer: an invalid index, a
// platform node, a component the device data no longer holds, or a widget whose page is not in
// front.
QMenu* AppTreeView::createMenuFor(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    const QString kind = index.data(NodeKindRole).toString();
    const QVariant key = index.data(NodeKeyRole);
    if (kind == QLatin1String("Component")) {
        SedonaProxy* proxy = m_mediator ? m_mediator->getProxy() : nullptr;
        ISedonaData* data = proxy ? proxy->getData() : nullptr;
        // The key is stored as an int, while component ids are 16 bits wide, hence the cast.
        // Looking the component up now, rather than keeping a pointer in the row, makes a removed
        // one show up as null.
        IComponent* c = data ? data->component(quint16(key.toInt())) : nullptr;
        return c ? componentMenu(c) : nullptr;
    }
    if (kind == QLatin1String("Graphics"))
        return graphicsMenu(key.toString());
    if (kind == QLatin1String("GraphicWidget"))
        return widgetMenu(index);
    return nullptr;
}

void AppTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    const QString kind = index.data(NodeKindRole).toString();
    QMenu* menu = createMenuFor(index);
    // A component row without a menu leaves the event to the base class. Other rows without one,
    // such as the platform node, accept the event and show nothing.
    if (kind == QLatin1String("Component") && !menu) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    event->accept();
    if (menu)
        Ask::menu(this, menu, event->globalPos());
}

QMenu* AppTreeView::componentMenu(IComponent* c)
{
    auto* menu = new QMenu;
    if (m_mediator) {
        m_mediator->addComponentObjectMenu(menu, c->id());
        if (QMenu* actions = m_mediator->createActionsMenu(menu, c))
            menu->addMenu(actions);
    }
    // The application itself gets no Delete entry; only components below it can be removed from
    // here.
    if (!c->isApp()) {
        menu->addSeparator();
        QAction* del = menu->addAction(QIcon(QStringLiteral("images/icons/x16/delete.png")), tr("Delete"), this,
                                       &AppTreeView::onDeleteComponent);
        del->setData(int(c->id()));
    }
    if (m_mediator && m_mediator->isWireSheetView()) {
        QAction* link = menu->addAction(QIcon(QStringLiteral("images/icons/x16/link.png")), tr("&Make Link ..."), this,
                                        &AppTreeView::onMakeLinkComponent);
        // Linking works with the component's relative path, unlike the other entries here, which
        // carry the numeric id.
        link->setData(c->relativePath());
    }
    // With no child or just one there is no order to change, so the sort entries are left out. The
    // reverse entry only flips m_reverseSort for the next sort and does not sort by itself.
    if (c->childCount() > 1) {
        menu->addSeparator();
        menu->addAction(tr("Sort Children by ID"), this, &AppTreeView::onSortById)->setData(int(c->id()));
        menu->addAction(tr("Sort Children by Name"), this, &AppTreeView::onSortByName)->setData(int(c->id()));
        menu->addAction(tr("Sort Children by Type"), this, &AppTreeView::onSortByType)->setData(int(c->id()));
        QAction* reverse = menu->addAction(tr("Sort in Reverse Order"), this, &AppTreeView::onCheckReverseSorting);
        reverse->setCheckable(true);
        reverse->setChecked(m_reverseSort);
    }
    // Must stay the last step: it works on the list of actions present at this moment, so an entry
    // added afterwards would not be covered.
    guardComponentMenu(menu, c);
    return menu;
}

void AppTreeView::guardComponentMenu(QMenu* menu, IComponent* c)
{
    SedonaProxy* proxy = m_mediator ? m_mediator->getProxy() : nullptr;
    ISedonaData* data = proxy ? proxy->getData() : nullptr;
    // Every entry of the menu is for this component: once it went, they do
    // nothing but say so.
    QPointer<DeviceMediator> mediator = m_mediator;
    // The callback holds the mediator through a QPointer, so a menu entry triggered after the
    // mediator is destroyed finds null and stays silent.
    guardEntriesOfComponent(menu, menu->actions(), c, data,
                            [mediator](const QString& what, const ComponentIdentity& identity) {
                                if (mediator)
                                    mediator->tellComponentGone(what, identity);
                            });
}

QMenu* AppTreeView::graphicsMenu(const QString& path)
{
    AppTreeModel* m = appModel();
    if (!m)
        return nullptr;
    const QFileInfo info(path);
    const bool isDir = info.isDir();
    // New items go beside a page but inside a folder. For the page /g/floor1/main the target is
    // /g/floor1, and for the folder /g/floor1 it is that folder itself.
    const QString folder = isDir ? path : info.absolutePath();
    const bool isRoot = m->isTopLevel(m->findIndexByKey(path));
    auto* menu = new QMenu;
    menu->addAction(QIcon(QStringLiteral("images/icons/x16/graphic.png")), tr("New Graphic..."), this,
                    &AppTreeView::onAddGraphic)
        ->setData(folder);
    if (isDir)
        menu->addAction(QIcon(QStringLiteral("images/icons/x16/graphics.png")), tr("New Graphic Folder..."), this,
                        &AppTreeView::onAddGraphicFolder)
            ->setData(folder);
    else
        menu->addAction(QIcon(QStringLiteral("images/icons/x16/copy.png")), tr("Clone Graphic..."), this,
                        &AppTreeView::onCloneGraphic)
            ->setData(path);
    menu->addSeparator();
    const QIcon pencil(QStringLiteral("images/icons/x16/pencil.png"));
    // The top graphics node gets entries for the device's graphics as a whole. Renaming a single
    // item, deleting it and making it home are offered only below it.
    if (isRoot) {
        menu->addAction(pencil, tr("Rename ..."), this, &AppTreeView::renameGraphicTopNodeRequested);
        menu->addAction(pencil, tr("Set DateTime Object Path ..."), this, &AppTreeView::setDateTimeObjectRequested);
        QAction* atStart =
            menu->addAction(pencil, tr("Show Navigation Tree At Start"), this, &AppTreeView::toggleNavTreeRequested);
        if (m_mediator && GraphicsNavModel::isVisibleAtStart(m_mediator->deviceFullName())) {
            atStart->setCheckable(true);
            atStart->setChecked(true);
        }
    } else {
        menu->addAction(pencil, tr("Rename Graphic..."), this, &AppTreeView::onRenameGraphic)->setData(path);
        menu->addAction(QIcon(QStringLiteral("images/icons/x16/delete.png")), tr("Delete..."), this,
                        &AppTreeView::onDeleteGraphic)
            ->setData(path);
        menu->addSeparator();
        menu->addAction(QIcon(QStringLiteral("images/icons/x16/graphics_home.png")), tr("Set As Home"), this,
                        &AppTreeView::onSetAsHomeGraphic)
            ->setData(path);
    }
    menu->addSeparator();
    menu->addAction(QIcon(QStringLiteral("images/icons/x16/open.png")), tr("Open in File Explorer..."), this,
                    &AppTreeView::onOpenGraphicInExplorer)
        ->setData(folder);
    return menu;
}

// The actions work on the front view, so the menu exists only while that view shows the widget's
// page. They are borrowed from the window: QMenu does not own actions added this way, and deleting
// the menu leaves them alive.
QMenu* AppTreeView::widgetMenu(const QModelIndex& index)
{
    ICustomView* front = m_mediator ? m_mediator->currentView() : nullptr;
    if (!front || !front->isViewFor(index.parent().data(NodeKeyRole)))
        return nullptr;
    IWorkspaceWindow* w = m_mediator->mainWindow();
    if (!w)
        return nullptr;
    auto* menu = new QMenu;
    menu->addActions(w->editActions(true));
    menu->addSeparator();
    // A null entry in the list stands for a separator.
    for (QAction* a : w->graphicWidgetActions()) {
        if (a)
            menu->addAction(a);
        else
            menu->addSeparator();
    }
    return menu;
}

// sender() is meaningful only while a slot runs in answer to a signal, so the slots call this
// first, before opening a dialog. Called in any other way it gives an invalid QVariant, which the
// slots take as nothing to do.
QVariant AppTreeView::senderData() const
{
    auto* action = qobject_cast<QAction*>(sender());
    return action ? action->data() : QVariant();
}

void AppTreeView::onDeleteComponent()
{
    const QVariant data = senderData();
    SedonaProxy* proxy = m_mediator ? m_mediator->getProxy() : nullptr;
    if (!data.isValid() || !proxy)
        return;
    const QList<quint16> ids{quint16(data.toInt())};
    // The original of an interrupted move whose copy lacks its links: said
    // before it goes with them.
    const QString linksGo = MoveComponentHelper::originalGoingWithLinks(proxy, proxy->getData(), ids);
    if (!linksGo.isEmpty()) {
        // The question runs its own event loop, during which the device may disconnect and its
        // proxy be destroyed. The guarded pointer is checked after the answer, so the delete below
        // does not go through a dangling pointer.
        const QPointer<SedonaProxy> still(proxy);
        if (Ask::question(proxy, this, tr("Delete"), linksGo + QStringLiteral("\n\n") + tr("Delete it anyway ?"),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                != QMessageBox::Yes
            || !still)
            return;
    }
    proxy->onDeleteComponent(ids);
}

void AppTreeView::onMakeLinkComponent()
{
    const QVariant data = senderData();
    if (data.isValid() && m_mediator)
        m_mediator->doMakeLink(data.toString(), QString());
}

void AppTreeView::onAddGraphic()
{
    const QVariant data = senderData();
    if (data.isValid())
        emit newGraphicRequested(data.toString(), QByteArray());
}

void AppTreeView::onAddGraphicFolder()
{
    const QVariant data = senderData();
    if (data.isValid())
        emit newGraphicFolderRequested(data.toString());
}

void AppTreeView::onCloneGraphic()
{
    const QVariant data = senderData();
    if (!data.isValid())
        return;
    const QString path = data.toString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Ask::warning(this, this, tr("Clone Graphic"),
                     tr("Can not clone graphic file %1 (%2).").arg(path, file.errorString()), QMessageBox::Ok);
        LOG_ERROR() << "failed to open gr file: " + path + " error: " + file.errorString();
        return;
    }
    // A clone passes the page's own path with its content, whereas onAddGraphic passes a folder
    // with empty content. In text mode Qt turns CR LF line ends into LF while reading.
    emit newGraphicRequested(path, file.readAll());
}

void AppTreeView::onDeleteGraphic()
{
    const QVariant data = senderData();
    AppTreeModel* m = appModel();
    if (!data.isValid() || !m)
        return;
    const QString path = data.toString();
    const QModelIndex index = m->findIndexByKey(path);
    auto* folder = dynamic_cast<GraphicTreeItem*>(index.isValid() ? m->itemOf(index) : nullptr);
    // The folder's listing is asked rather than the row's children, because children are fetched
    // lazily and an unexpanded folder may have no rows yet although it holds files.
    if (folder && folder->fileInfo().isDir() && !folder->listing().isEmpty()) {
        Ask::information(this, this, tr("Delete Graphic"), tr("Can not delete graphic folder that is not empty."),
                         QMessageBox::Ok);
        return;
    }
    if (!m->isGraphicsIndex(index))
        return;
    // baseName stops at the first dot, so a page file named main.old.x is shown as main. From here
    // on only the path is used, since the index may no longer be valid once the dialog has let
    // other events run.
    const auto answer =
        Ask::question(this, this, tr("Delete Graphic"),
                      tr("Are you sure to delete graphic '%1' ?").arg(QFileInfo(path).baseName()),
                      QMessageBox::Yes | QMessageBox::No);
    // Only an explicit Yes deletes; the tree's model is looked up again.
    m = appModel();
    if (answer != QMessageBox::Yes || !m)
        return;
    // Only a page that is really gone may take its open view with it.
    if (!m->deleteGraphicFile(QFileInfo(path))) {
        Ask::warning(this, this, tr("Delete Graphic"), tr("Can not delete graphic '%1'.").arg(path),
                     QMessageBox::Ok);
        return;
    }
    emit deleteGraphicRequested(path);
}

void AppTreeView::onOpenGraphicInExplorer()
{
    const QVariant data = senderData();
    if (data.isValid())
        openLocalPath(data.toString());
}

void AppTreeView::onSetAsHomeGraphic()
{
    const QVariant data = senderData();
    AppTreeModel* m = appModel();
    if (!data.isValid() || !m)
        return;
    // The model is told first, so its own home mark is set before listeners of setGraphicsHome
    // react.
    m->setHomeGraphic(data.toString());
    emit setGraphicsHome(data.toString());
}

void AppTreeView::onRenameGraphic()
{
    const QVariant data = senderData();
    if (data.isValid())
        emit renameGraphicRequested(data.toString());
}

void AppTreeView::onDownloadGraphics()
{
    emit downloadGraphicRequested();
}

void AppTreeView::onSortById()
{
    const QVariant data = senderData();
    if (data.isValid())
        sortChildren(quint16(data.toInt()), 1);
}

void AppTreeView::onSortByName()
{
    const QVariant data = senderData();
    if (data.isValid())
        sortChildren(quint16(data.toInt()), 2);
}

void AppTreeView::onSortByType()
{
    const QVariant data = senderData();
    if (data.isValid())
        sortChildren(quint16(data.toInt()), 3);
}

void AppTreeView::onCheckReverseSorting()
{
    if (auto* action = qobject_cast<QAction*>(sender()))
        m_reverseSort = action->isChecked();
}

// The key is 1 for id, 2 for name and 3 for type. Children already loaded are sorted at once;
// otherwise a loader fetches them and the sort goes on in onCompDataLoaded.
void AppTreeView::sortChildren(quint16 compId, int key)
{
    SedonaProxy* proxy = m_mediator ? m_mediator->getProxy() : nullptr;
    ISedonaData* data = proxy ? proxy->getData() : nullptr;
    IComponent* c = data ? data->component(compId) : nullptr;
    if (!c)
        return;
    if (c->isChildrenDataLoaded(Tree)) {
        doSort(c, key);
        return;
    }
    auto* loader = new ComponentLoader(data, this);
    // The key travels with the loader, so two sorts started one after the other keep their own
    // keys instead of sharing a member.
    loader->setUserData(key);
    connect(loader, &IComponentLoader::dataLoaded, this, &AppTreeView::onCompDataLoaded);
    // Each loader serves a single request and is disposed of on success and on failure alike.
    // deleteLater waits for the event loop, so onCompDataLoaded can still read the user data.
    connect(loader, &IComponentLoader::dataLoaded, loader, &QObject::deleteLater);
    connect(loader, &IComponentLoader::dataLoadFailed, loader, &QObject::deleteLater);
    loader->load(compId, false, false);
}

// Falls back to sorting by name when the loader is missing or its user data is not a number.
void AppTreeView::onCompDataLoaded(IComponent* component, IComponentLoader* loader)
{
    bool ok = false;
    int key = loader ? loader->userData().toInt(&ok) : 2;
    if (!ok)
        key = 2;
    if (component)
        doSort(component, key);
}

// Works out the new order locally and sends the complete list of child ids to the proxy; the
// component's own list is not touched here.
void AppTreeView::doSort(IComponent* component, int key)
{
    SedonaProxy* proxy = m_mediator ? m_mediator->getProxy() : nullptr;
    if (!proxy)
        return;
    QList<IComponent*> kids = component->childComponents();
    // The comparison dereferences both sides, so null children have to go before sorting.
    kids.removeAll(nullptr);
    auto keyLess = [key](IComponent* a, IComponent* b) {
        switch (key) {
        case 1:
            return a->id() < b->id();
        case 3: {
            ComponentType* ta = a->componentType();
            ComponentType* tb = b->componentType();
            if (!ta || !tb)
                return false;
            return ta->name() < tb->name();
        }
        default:
            return a->name() < b->name();
        }
    };
    // A strict order (a stable sort keeps equal keys in place).
    const bool reverse = m_reverseSort;
    // Reversing swaps the arguments instead of turning the finished list round, so children with
    // equal keys keep their order either way. With 4 Add, 7 Ramp and 9 Add, sorting by name gives
    // 4, 9, 7 and in reverse 7, 4, 9.
    std::stable_sort(kids.begin(), kids.end(),
                     [&](IComponent* a, IComponent* b) { return reverse ? keyLess(b, a) : keyLess(a, b); });
    QList<quint16> ids;
    for (IComponent* k : qAsConst(kids))
        ids << k->id();
    proxy->onReorderComponent(component->id(), ids);
}

// Runs while the rows still exist, the last moment at which their keys can be read. Qt forgets the
// expansion of removed rows, so the keys are what onRowsInserted has to go by.
void AppTreeView::onRowsToBeRemoved(const QModelIndex& parent, int start, int end)
{
    if (!model())
        return;
    if (parent.isValid() && isExpanded(parent))
        m_expandedKeys << parent.data(NodeKeyRole);
    for (int r = start; r <= end; ++r) {
        const QModelIndex child = model()->index(r, 0, parent);
        QList<QModelIndex> pending{child};
        // Walks down through expanded rows only. If A is expanded and holds an expanded B and a
        // collapsed C, the keys of A and B are noted, and nothing below C is looked at.
        while (!pending.isEmpty()) {
            const QModelIndex i = pending.takeFirst();
            if (!isExpanded(i))
                continue;
            m_expandedKeys << i.data(NodeKeyRole);
            for (int k = 0; k < model()->rowCount(i); ++k)
                pending << model()->index(k, 0, i);
        }
    }
}

void AppTreeView::onRowsInserted(const QModelIndex& parent, int start, int end)
{
    if (!model())
        return;
    setUpdatesEnabled(false);
    // The parent is matched as well as the new rows, for a node that stayed in place while its
    // children were cleared and fetched again.
    if (parent.isValid() && m_expandedKeys.contains(parent.data(NodeKeyRole))) {
        // One key can be in the list several times, for instance when a parent's rows were removed
        // in two batches, so every copy is dropped. This happens before expand, which can lead
        // back into this method through a fetch.
        m_expandedKeys.removeAll(parent.data(NodeKeyRole));
        expand(parent);
    }
    for (int r = start; r <= end; ++r) {
        const QModelIndex child = model()->index(r, 0, parent);
        const QVariant key = child.data(NodeKeyRole);
        if (m_expandedKeys.contains(key)) {
            m_expandedKeys.removeAll(key);
            expand(child);
        }
    }
    setUpdatesEnabled(true);
}
