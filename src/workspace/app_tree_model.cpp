/*
 * Presents a device as a tree for Qt views: a platform branch with the application's components,
 * and a graphics branch with folders, pages and their widgets. Rows are made on demand. Folders
 * and components hand over their new rows at once, while a page's widgets are read on a worker
 * thread and inserted when the result returns to the model. Signals from the device data and from
 * a folder watcher then add, clear or remove rows. Most lookups search just the rows made so far,
 * so a node nobody has expanded to is not found. The home page's path is kept apart from the rows,
 * so a page fetched later still gets its mark.
 */
#include "app_tree_model.h"

#include "app_paths.h"
#include "app_tree_items.h"
#include "graphics_nav_model.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "utils.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// What a worker read of a page's widgets gives.
struct PageWidgets
{
    // Stays false until the reader reports success, so an empty widget list from a failed read can
    // be told from a page without widgets.
    bool ok = false;
    QList<GraphicWidgetRecord> widgets;
};

// Natural-order token of a widget name part.
bool isNumber(const QString& s, quint64* value)
{
    // A part too large for 64 bits fails the conversion and counts as text: 18446744073709551615
    // is still a number, 18446744073709551616 is not. The sign checks are there because the
    // conversion accepts "+5", which must not equal "5".
    bool ok = false;
    *value = s.toULongLong(&ok, 10);
    return ok && !s.isEmpty() && !s.startsWith(QLatin1Char('+')) && !s.startsWith(QLatin1Char('-'));
}

} // namespace

// Builds the branches chosen by the flags. The platform branch comes first, so graphics is row 1
// when both are shown and row 0 when alone; graphicsTopIndex relies on this. Without device data
// the tree stays empty and no signal is connected.
AppTreeModel::AppTreeModel(ISedonaData* data, const int& flags, QObject* parent)
    : QAbstractItemModel(parent)
    , m_data(data)
    , m_root(new TreeItem(QList<QVariant>{QStringLiteral("Sedona")}))
{
    if (data) {
        if (flags & PlatformBranch) {
            auto* platform = new TreeItem(QList<QVariant>{data->platformId()}, m_root);
            platform->setData(NodeKindRole, QStringLiteral("Platform"), 0);
            m_root->appendChild(platform);
            platform->appendChild(new ComponentTreeItem(data->appComponent(), platform));
            // Key 0 is looked up as a component id, and the tree is filled from there as deep as
            // the components' children are already loaded. The rest arrives through
            // allChildrenComponentLoaded.
            fetchAll(findIndex(QModelIndex(), NodeKeyRole, 0));
        }
        if ((flags & GraphicsBranch) && isGraphicsPlatform(data->platformId())) {
            const QString folder = graphicsFolder();
            // Must be set before any graphics rows are fetched, since insertFetched compares each
            // new row with it to place the home mark.
            m_homePath = GraphicsNavModel::homePage(hostPath());
            auto* top = new GraphicTreeItem(folder, (flags & GraphicsBranch) && (flags & GraphicWidgets), m_root);
            const QString name = GraphicsNavModel::topGroupName(hostPath());
            if (!name.isEmpty())
                top->setData(GraphicLabelRole, name, 0);
            beginInsertRows(QModelIndex(), m_root->childCount(), m_root->childCount());
            m_root->appendChild(top);
            endInsertRows();
            if (!m_watcher)
                m_watcher = new QFileSystemWatcher(this);
            updateWatch(folder);
            connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &AppTreeModel::onGraphicsPathChanged);
        }
        connect(data, &ISedonaData::allChildrenComponentLoaded, this, &AppTreeModel::onAllChildrenComponentLoaded);
        connect(data, &ISedonaData::componentTreeUpdated, this, &AppTreeModel::onComponentTreeUpdated);
        connect(data, &ISedonaData::componentsToBeDeleted, this, &AppTreeModel::onComponentsDeleted);
    }
}

AppTreeModel::~AppTreeModel()
{
    LOG_TRACE() << "destructor";
    delete m_root;
}

// Can be null, so callers test the result before use.
ISedonaData* AppTreeModel::deviceData() const
{
    return m_data.data();
}

QString AppTreeModel::hostPath() const
{
    ISedonaData* d = deviceData();
    if (!d)
        return {};
    if (auto* proxy = qobject_cast<SedonaProxy*>(d->sedonaProxy()))
        return proxy->name();
    return d->property("hostPath").toString();
}

QString AppTreeModel::graphicsFolder() const
{
    return graphicsDir(hostPath()).absolutePath();
}

// An invalid index stands for the hidden root. Each valid index carries its TreeItem in the
// internal pointer, put there by createIndex, so an index kept after its item is deleted would
// lead to freed memory.
TreeItem* AppTreeModel::itemOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TreeItem*>(index.internalPointer()) : m_root;
}

QModelIndex AppTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    TreeItem* p = itemOf(parent);
    if (row < 0 || column < 0 || row >= p->childCount() || column >= p->columnCount())
        return {};
    return createIndex(row, column, p->child(row));
}

QModelIndex AppTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    // The root has no index of its own, so children of the root report an invalid parent. Views
    // take that to mean top level.
    TreeItem* p = itemOf(index)->parent();
    if (!p || p == m_root)
        return {};
    return createIndex(p->row(), 0, p);
}

int AppTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return itemOf(parent)->childCount();
}

int AppTreeModel::columnCount(const QModelIndex& parent) const
{
    return itemOf(parent)->columnCount();
}

bool AppTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_root->childCount() > 0;
    // The item may answer true before it has any rows; that is how a view knows to offer an expand
    // arrow and ask for more.
    return itemOf(parent)->hasChildren();
}

bool AppTreeModel::canFetchMore(const QModelIndex& parent) const
{
    // The top-level rows are all made in the constructor, so the root has nothing to fetch.
    if (!parent.isValid())
        return false;
    return itemOf(parent)->canFetchMore();
}

void AppTreeModel::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid())
        return;
    // A page only starts its read here and has no new rows when this returns. Code that needs the
    // widget rows must wait for rowsInserted rather than look right after the call.
    if (auto* page = dynamic_cast<GraphicFileTreeItem*>(itemOf(parent))) {
        readPageWidgets(page);
        return;
    }
    QList<TreeItem*> items = itemOf(parent)->fetchMore();
    if (items.isEmpty())
        return;
    // Only the fetched batch is ordered. It is appended behind rows already present, so entries
    // that appear later in a listed folder go to its end whatever the navigation file says.
    if (isGraphicDir(parent))
        orderByNavFile(parent, items);
    insertFetched(parent, items, isGraphicDir(parent));
}

// Starts a worker read and returns at once. beginRead gives 0 when a read is running or none is
// due, so repeated requests from a view do not start a second one. The read's number travels with
// the result so that endRead can match the two.
void AppTreeModel::readPageWidgets(GraphicFileTreeItem* page)
{
    const quint64 read = page->beginRead();
    if (!read)
        return;
    // The worker gets only copies: the page's path and the reader.
    const QString path = page->data(NodeKeyRole, 0).toString();
    const GraphicFileTreeItem::WidgetReader reader = GraphicFileTreeItem::widgetReader(appDir().absolutePath());
    auto* watcher = new QFutureWatcher<PageWidgets>(this);
    // Connected before setFuture, so a worker that finishes at once is not missed. With the model
    // as context, the handler runs in the model's thread, where rows may be changed, and is
    // dropped if the model is destroyed first.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, read] {
        watcher->deleteLater();
        const PageWidgets result = watcher->result();
        // The page's row may have gone meanwhile, or be another one now.
        const QModelIndex at = graphicIndex(path, false);
        auto* item = dynamic_cast<GraphicFileTreeItem*>(at.isValid() ? itemOf(at) : nullptr);
        if (!item)
            return;
        bool again = false;
        QList<TreeItem*> items = item->endRead(read, result.ok, result.widgets, &again);
        // The file changed while it was being read: nothing is inserted and a new read starts
        // under a new number.
        if (again) {
            readPageWidgets(item);
            return;
        }
        if (!items.isEmpty())
            insertFetched(at, items, false);
    });
    // The widgets come in the tree's order, sorted there too.
    watcher->setFuture(QtConcurrent::run([path, reader] {
        PageWidgets result;
        result.ok = reader(path, &result.widgets);
        std::sort(result.widgets.begin(), result.widgets.end(),
                  [](const GraphicWidgetRecord& a, const GraphicWidgetRecord& b) { return naturalLess(a.name, b.name); });
        return result;
    }));
}

// Appends the items after the existing rows, and the tree takes them over. The list must not be
// empty, as the last row is computed from its size: with 3 rows present and 2 items, rows 3 to 4
// are announced. The home mark is set inside the insertion, so views see it with the row and no
// dataChanged is needed.
void AppTreeModel::insertFetched(const QModelIndex& parent, const QList<TreeItem*>& items, bool markHome)
{
    TreeItem* p = itemOf(parent);
    const int n = p->childCount();
    beginInsertRows(parent, n, n + items.size() - 1);
    for (TreeItem* child : items) {
        if (markHome && !m_homePath.isEmpty() && child->data(NodeKeyRole, 0).toString() == m_homePath)
            child->setData(HomePageRole, true, 0);
        p->appendChild(child);
    }
    endInsertRows();
}

bool AppTreeModel::naturalLess(const QString& a, const QString& b)
{
    // Numeric parts compare by value, other parts as text; names equal part
    // by part fall back to the whole text, so the order is a strict weak one.
    const QStringList pa = a.split(QLatin1Char('_'));
    const QStringList pb = b.split(QLatin1Char('_'));
    const int n = qMin(pa.size(), pb.size());
    for (int i = 0; i < n; ++i) {
        const QString& x = pa.at(i);
        const QString& y = pb.at(i);
        quint64 vx = 0;
        quint64 vy = 0;
        const bool nx = isNumber(x, &vx);
        const bool ny = isNumber(y, &vy);
        if (nx && ny) {
            if (vx != vy)
                return vx < vy;
            continue;
        }
        if (nx != ny)
            return nx; // numbers before text
        const int c = x.compare(y);
        if (c != 0)
            return c < 0;
    }
    if (pa.size() != pb.size())
        return pa.size() < pb.size();
    // Reached when the parts are equal in value but perhaps not in spelling: "p_02" and "p_2" are
    // ordered by text here. Without this they would count as equivalent and std::sort could leave
    // them in either order.
    return a < b;
}

// Moves the items named in the navigation file to the front in the file's order; the others follow
// in the order they had. With no device data or no readable document the listing order stands.
void AppTreeModel::orderByNavFile(const QModelIndex& parent, QList<TreeItem*>& items) const
{
    if (!deviceData())
        return;
    GraphicsNavModel nav;
    nav.load(hostPath());
    if (!nav.document() || nav.document()->documentElement().isNull())
        return;
    const QDomDocument& doc = *nav.document();
    const QDir graphics(graphicsFolder());
    QString relative = graphics.relativeFilePath(itemOf(parent)->data(NodeKeyRole, 0).toString());
    // The graphics folder itself comes out as ".", while its group is matched by an empty path.
    if (relative == QLatin1String("."))
        relative.clear();
    QStringList paths;
    const QDomNodeList groups = doc.elementsByTagName(QStringLiteral("grGroup"));
    for (int g = 0; g < groups.size(); ++g) {
        const QDomElement group = groups.at(g).toElement();
        if (group.attribute(QStringLiteral("path")) != relative)
            continue;
        for (QDomElement c = group.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            paths << c.attribute(QStringLiteral("path"));
    }
    // Items before this position are final. For a.gr, b.gr, sub and the file order sub, b.gr: sub
    // moves from 2 to 0, then b.gr from 2 to 1, giving sub, b.gr, a.gr. A path listed twice finds
    // nothing the second time, and a path without an item is skipped.
    int placed = 0;
    for (const QString& p : qAsConst(paths)) {
        const QString absolute = graphics.absoluteFilePath(p);
        for (int i = placed; i < items.size(); ++i) {
            if (items.at(i)->data(NodeKeyRole, 0).toString() == absolute) {
                items.move(i, placed);
                ++placed;
                break;
            }
        }
    }
}

QVariant AppTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    return itemOf(index)->data(role, index.column());
}

bool AppTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    itemOf(index)->setData(role, value, index.column());
    emit dataChanged(index, index);
    return true;
}

QVariant AppTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_root->data(Qt::DisplayRole, section);
    return {};
}

Qt::ItemFlags AppTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

Qt::DropActions AppTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

// Depth-first search that returns the first match, testing the start node before its rows; an
// invalid start means the whole tree. It never fetches, so rows not made yet cannot be found.
QModelIndex AppTreeModel::findIndex(const QModelIndex& start, int role, const QVariant& value) const
{
    if (start.isValid() && data(start, role) == value)
        return start;
    const int rows = rowCount(start);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex found = findIndex(index(r, 0, start), role, value);
        if (found.isValid())
            return found;
    }
    return {};
}

QModelIndex AppTreeModel::findIndexByKey(const QVariant& value, const QModelIndex& start) const
{
    return findIndex(start, NodeKeyRole, value);
}

QModelIndex AppTreeModel::indexOfComponent(IComponent* component) const
{
    if (!component)
        return {};
    // The search starts at the first top-level row. The id is widened to int so that it is
    // compared with the key as a number.
    return findIndex(index(0, 0), NodeKeyRole, int(component->id()));
}

QModelIndex AppTreeModel::graphicsTopIndex() const
{
    for (int row : {0, 1}) {
        const QModelIndex i = index(row, 0);
        if (i.isValid() && data(i, NodeKindRole).toString() == QLatin1String("Graphics"))
            return i;
    }
    LOG_ERROR() << "invalid graphics top index";
    return {};
}

TreeItem* AppTreeModel::graphicsTopItem() const
{
    return itemOf(graphicsTopIndex());
}

QModelIndex AppTreeModel::indexOfGraphic(const QString& relativePath) const
{
    if (!deviceData())
        return {};
    // absoluteFilePath leaves an absolute path as it is, so callers may pass either kind. Keys are
    // compared as text, which is why the path is cleaned first: "sub/../p.gr" under "/g" becomes
    // "/g/p.gr".
    const QString absolute = QDir(graphicsFolder()).absoluteFilePath(relativePath);
    const QModelIndex top = graphicsTopIndex();
    if (!top.isValid())
        return {};
    return findIndex(top, NodeKeyRole, QDir::cleanPath(absolute));
}

QString AppTreeModel::graphicPath(const QModelIndex& index, bool relative) const
{
    if (!isGraphicsIndex(index) || !index.isValid())
        return {};
    const QString path = data(index, NodeKeyRole).toString();
    if (!relative)
        return path;
    if (!deviceData())
        return {};
    return QDir(graphicsFolder()).relativeFilePath(path);
}

bool AppTreeModel::isGraphicsIndex(const QModelIndex& index) const
{
    return itemOf(index)->data(NodeKindRole, 0).toString() == QLatin1String("Graphics");
}

bool AppTreeModel::isGraphicDir(const QModelIndex& index) const
{
    // Asks the disk, not the tree, so the answer for a row turns false once its folder has been
    // deleted.
    return isGraphicsIndex(index) && QFileInfo(itemOf(index)->data(NodeKeyRole, 0).toString()).isDir();
}

bool AppTreeModel::isTopLevel(const QModelIndex& index) const
{
    return index.isValid() && !index.parent().isValid();
}

bool AppTreeModel::isAppModified() const
{
    ISedonaData* d = deviceData();
    if (!d || !d->appComponent())
        return false;
    const QModelIndex i = indexOfComponent(d->appComponent());
    return i.isValid() && itemOf(i)->isModified();
}

QModelIndex AppTreeModel::fetchGraphicIndex(const QString& path)
{
    return graphicIndex(path, true);
}

// Walks down from the graphics folder, taking at each level the row whose path leads to the
// target. With fetch set it makes missing rows on the way; without it, it gives up where the rows
// end. A path outside the graphics folder gives an invalid index.
QModelIndex AppTreeModel::graphicIndex(const QString& path, bool fetch)
{
    const QString target = QDir::cleanPath(path);
    QModelIndex at = graphicsTopIndex();
    auto holds = [&target](const QModelIndex& index) {
        const QString key = index.data(NodeKeyRole).toString();
        // The added slash keeps matches to whole path parts: key "/g/a" holds "/g/a/p.gr" but not
        // "/g/ab/p.gr".
        return !key.isEmpty() && (key == target || target.startsWith(key + QLatin1Char('/')));
    };
    if (target.isEmpty() || !at.isValid() || !holds(at))
        return {};
    while (at.data(NodeKeyRole).toString() != target) {
        if (fetch)
            fetchMore(at); // inserts only what is not there yet
        QModelIndex next;
        for (int r = 0; r < rowCount(at) && !next.isValid(); ++r) {
            if (holds(index(r, 0, at)))
                next = index(r, 0, at);
        }
        if (!next.isValid())
            return {};
        at = next;
    }
    return at;
}

// Fetches depth first but goes no further below an item whose children are not ready. A page
// reached here only has its read started, so the loop sees just the rows it had before.
void AppTreeModel::fetchAll(const QModelIndex& index)
{
    TreeItem* item = itemOf(index);
    if (!item->hasChildren() || !item->childrenReady())
        return;
    fetchMore(index);
    for (int r = 0; r < rowCount(index); ++r)
        fetchAll(this->index(r, 0, index));
}

QModelIndex AppTreeModel::firstGraphicFile(const QModelIndex& parent) const
{
    for (int r = 0; r < rowCount(parent); ++r) {
        const QModelIndex child = index(r, 0, parent);
        if (!isGraphicDir(child))
            return child;
        const QModelIndex found = firstGraphicFile(child);
        if (found.isValid())
            return found;
    }
    return {};
}

// Moves the home mark from the old page to the new one. If the new page has no row yet, only the
// stored path changes, and insertFetched sets the mark once the row is made.
void AppTreeModel::setHomeGraphic(const QString& path)
{
    const QModelIndex top = graphicsTopIndex();
    if (top.isValid()) {
        const QModelIndex old = findIndex(top, HomePageRole, true);
        if (old.isValid())
            setData(old, false, HomePageRole);
    }
    const QModelIndex now = findIndexByKey(path);
    if (now.isValid())
        setData(now, true, HomePageRole);
    m_homePath = path;
}

bool AppTreeModel::deleteGraphicFile(const QFileInfo& info)
{
    if (info.isDir()) {
        if (m_watcher) {
            QStringList dirs{info.absoluteFilePath()};
            // The list grows while it is walked, so the loop goes by index; appending would
            // invalidate iterators. It ends up holding the folder and its subfolders at every
            // depth, so none of their watches is left behind.
            for (int i = 0; i < dirs.size(); ++i) {
                const QDir d(dirs.at(i));
                for (const QFileInfo& sub : d.entryInfoList(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot))
                    dirs << sub.absoluteFilePath();
            }
            for (const QString& d : qAsConst(dirs))
                m_watcher->removePath(d);
        }
        // rmdir removes only an empty folder, so the caller has to delete the contents first;
        // otherwise this returns false.
        return QDir().rmdir(info.absoluteFilePath());
    }
    return QFile::remove(info.absoluteFilePath());
}

QStringList AppTreeModel::watchedDirectories() const
{
    return m_watcher ? m_watcher->directories() : QStringList();
}

// Brings the watches in line with the disk from this path down. A path that is no longer a folder
// loses its watch, and a folder beginning with "_" is skipped with everything below it, matching
// the listing, which leaves such folders out.
void AppTreeModel::updateWatch(const QString& path)
{
    if (!m_watcher)
        return;
    const QFileInfo info(path);
    if (info.fileName().startsWith(QLatin1Char('_')))
        return;
    if (!info.isDir()) {
        m_watcher->removePath(path);
        return;
    }
    // Adding a path twice makes addPath return false, so watched folders are tested first to keep
    // the warning for real failures. The walk goes on into subfolders either way, since new ones
    // can lie below a folder already watched.
    if (!m_watcher->directories().contains(path) && !m_watcher->addPath(path))
        LOG_WARN() << "can not watch graphics folder " + path;
    const QDir dir(path);
    for (const QFileInfo& sub : dir.entryInfoList(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted))
        updateWatch(sub.absoluteFilePath());
}

void AppTreeModel::setAppModified(bool modified)
{
    ISedonaData* d = deviceData();
    if (!d || !d->appComponent())
        return;
    const QModelIndex i = indexOfComponent(d->appComponent());
    if (!i.isValid())
        return;
    itemOf(i)->setModified(modified);
    emit dataChanged(i, i);
}

void AppTreeModel::onAppChanged()
{
    setAppModified(true);
}

void AppTreeModel::onAppSaved()
{
    setAppModified(false);
}

void AppTreeModel::clearChildrenOf(const QModelIndex& index)
{
    TreeItem* item = itemOf(index);
    // An empty item must return here, since the last row would otherwise be announced as -1.
    if (item->childCount() == 0)
        return;
    beginRemoveRows(index, 0, item->childCount() - 1);
    item->clearChildren();
    endRemoveRows();
}

void AppTreeModel::onGraphicChanged(const QString& filePath, bool changed)
{
    const QModelIndex i = indexOfGraphic(filePath);
    if (!i.isValid())
        return;
    itemOf(i)->setModified(changed);
    // endRead returns only widgets not listed yet, so an edited row left in place would keep its
    // unsaved label. That is why the rows are cleared as well as the read time.
    if (!changed && !isGraphicDir(i)) {
        // Saved or dropped, the edits shown in the rows give way to the
        // file's widgets, read again when asked for (a dropped edit leaves
        // the file as it was read).
        clearChildrenOf(i);
        if (auto* page = dynamic_cast<GraphicFileTreeItem*>(itemOf(i)))
            page->forgetRead();
    }
    emit dataChanged(i, i);
}

void AppTreeModel::onGraphicWidgetLabelChanged(const QString& filePath, const QString& widgetName, const QString& label)
{
    const QModelIndex page = indexOfGraphic(filePath);
    if (!page.isValid())
        return;
    itemOf(page)->setModified(true);
    const QModelIndex widget = findIndexByKey(widgetName, page);
    if (auto* item = dynamic_cast<GraphicWidgetTreeItem*>(widget.isValid() ? itemOf(widget) : nullptr)) {
        item->setLabel(label);
        emit dataChanged(page, widget);
    }
}

// Takes the rows of removed widgets out and marks the page as modified. Names without a row are
// ignored.
void AppTreeModel::onGraphicWidgetsRemoved(const QString& filePath, const QStringList& widgetNames)
{
    const QModelIndex page = indexOfGraphic(filePath);
    if (!page.isValid() || isGraphicDir(page))
        return;
    itemOf(page)->setModified(true);
    TreeItem* item = itemOf(page);
    const QSet<QString> gone(widgetNames.cbegin(), widgetNames.cend());
    // From the last row up, a run of rows at a time.
    int row = item->childCount() - 1;
    while (row >= 0) {
        if (!gone.contains(item->child(row)->data(NodeKeyRole, 0).toString())) {
            --row;
            continue;
        }
        // Working upwards keeps the lower row numbers valid. With rows a to e and b, c, e gone,
        // row 4 is removed first, d stays, then rows 1 to 2 go in one step. Inside a run the
        // children are also removed from the highest down.
        int first = row;
        while (first > 0 && gone.contains(item->child(first - 1)->data(NodeKeyRole, 0).toString()))
            --first;
        beginRemoveRows(page, first, row);
        for (int r = row; r >= first; --r)
            item->removeChild(r);
        endRemoveRows();
        row = first - 1;
    }
    emit dataChanged(page, page);
}

void AppTreeModel::onGraphicWidgetTextChanged(const QString& filePath, const QString& widgetName, const QString& text)
{
    const QModelIndex page = indexOfGraphic(filePath);
    if (!page.isValid())
        return;
    const QModelIndex widget = findIndexByKey(widgetName, page);
    if (auto* item = dynamic_cast<GraphicWidgetTreeItem*>(widget.isValid() ? itemOf(widget) : nullptr)) {
        item->setText(text);
        emit dataChanged(widget, widget);
    }
}

void AppTreeModel::onAllChildrenComponentLoaded(IComponent* component)
{
    const QModelIndex i = indexOfComponent(component);
    if (!i.isValid()) {
        LOG_DEBUG() << QStringLiteral("Can not find ComponentTreeItem for component id: %1").arg(component ? component->id() : 0);
        return;
    }
    // Takes the rows from the item itself, as the component is known to be loaded. An empty result
    // must not reach insertFetched, which needs at least one item.
    const QList<TreeItem*> items = itemOf(i)->fetchMore();
    if (!items.isEmpty())
        insertFetched(i, items, false);
}

void AppTreeModel::onComponentTreeUpdated(IComponent* component)
{
    const QModelIndex i = indexOfComponent(component);
    if (!i.isValid())
        return;
    // The old rows are dropped, not rebuilt here. They can come back through fetchMore or when the
    // component's children are reported as loaded.
    clearChildrenOf(i);
    emit dataChanged(i, i);
}

void AppTreeModel::onComponentsDeleted(QList<quint16> compIds)
{
    for (quint16 id : qAsConst(compIds)) {
        const QModelIndex i = findIndex(index(0, 0), NodeKeyRole, int(id));
        // Not an error: when a parent's id came earlier in the list, its descendants went with it
        // and are no longer found.
        if (!i.isValid())
            continue;
        const QModelIndex p = i.parent();
        if (!p.isValid())
            continue;
        beginRemoveRows(p, i.row(), i.row());
        // takeChild only detaches the item, so it has to be deleted here, between the begin and
        // end calls that tell views the row is going.
        delete itemOf(p)->takeChild(i.row());
        endRemoveRows();
        emit dataChanged(p, p);
    }
}

void AppTreeModel::onGraphicsPathChanged(const QString& path)
{
    const QModelIndex i = findIndexByKey(path);
    if (i.isValid()) {
        // The rows of entries that are gone go and new entries come (a
        // folder without rows gets what it holds now: inserted rows are what
        // tell a view to draw its arrow). The rows that stay keep their
        // place, so the view keeps its current page. A page changed since
        // its widgets were listed loses their rows and is read again when
        // asked for; the other pages keep theirs, which would otherwise
        // stay away until their own file changed.
        TreeItem* item = itemOf(i);
        // Goes from the last row up so that a removal does not shift the rows still to be checked.
        // The folder's own index stays valid, as only rows below it change.
        for (int r = item->childCount() - 1; r >= 0; --r) {
            const QFileInfo entry(item->child(r)->data(NodeKeyRole, 0).toString());
            if (!entry.exists()) {
                beginRemoveRows(i, r, r);
                item->removeChild(r);
                endRemoveRows();
            } else if (auto* page = dynamic_cast<GraphicFileTreeItem*>(item->child(r)); page && page->rowsOutOfDate()) {
                clearChildrenOf(index(r, 0, i));
            }
        }
        fetchMore(i);
        emit dataChanged(i, i);
    }
    // Runs even when the path has no row: new subfolders need watches of their own, and a folder
    // that is gone must lose its watch.
    updateWatch(path);
}
