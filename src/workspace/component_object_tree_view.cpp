/*
 * Shows the component tree and brings a given component into view, going to the device when the
 * path is not cached. A request by path asks loadComponent() first: a cached path is scrolled to
 * at once, otherwise a loader starts and its dataLoaded signal resumes the scroll later. The
 * overloads all end in the one taking an id, which walks from the topmost ancestor down. One
 * loader is held at a time, and success and failure both pass through cleanupAfterDataLoad().
 */
#include "component_object_tree_view.h"

#include "app_tree_items.h"
#include "app_tree_model.h"
#include "component_loader.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "progress_dialog.h"

#include <QSet>

ComponentObjectTreeView::ComponentObjectTreeView(ISedonaData* data, QWidget* parent)
    : QTreeView(parent)
    , m_data(data)
    , m_model(new AppTreeModel(data, AppTreeModel::PlatformBranch, this))
    , m_progress(new ProgressDialog(this, this))
{
    setModel(m_model);
    setHeaderHidden(true);
    setMinimumHeight(350);
}

ComponentObjectTreeView::~ComponentObjectTreeView()
{
    delete m_loader.data();
}

ISedonaData* ComponentObjectTreeView::deviceData() const
{
    return m_data.data();
}

bool ComponentObjectTreeView::loadComponent(const QString& path)
{
    if (!m_data)
        return false;
    if (m_data->componentByPath(path)) {
        // A load still held for an earlier path is given up, as the component asked for now needs
        // none.
        if (m_loader)
            m_loader->deleteLater();
        m_loader = nullptr;
        m_progress->hide();
        return true;
    }
    delete m_loader.data();
    auto* loader = new ComponentLoader(m_data, this);
    m_loader = loader;
    // Slots run in the order they were connected: the view scrolls, the loader and progress box
    // are put away, and only then do listeners of this view's dataLoaded run.
    connect(loader, &IComponentLoader::dataLoaded, this,
            [this](IComponent* component, IComponentLoader*) { scrollToComponent(component); });
    connect(loader, &IComponentLoader::dataLoaded, this, &ComponentObjectTreeView::cleanupAfterDataLoad);
    connect(loader, &IComponentLoader::dataLoaded, this,
            [this](IComponent* component, IComponentLoader*) { emit dataLoaded(component); });
    // Cleanup must come before the signal is passed on. A listener may start a fallback load from
    // it, and a later cleanup would throw away that new loader.
    connect(loader, &IComponentLoader::dataLoadFailed, this, &ComponentObjectTreeView::cleanupAfterDataLoad);
    connect(loader, &IComponentLoader::dataLoadFailed, this, &ComponentObjectTreeView::dataLoadFailed);
    m_progress->show(tr("Loading component data ..."));
    loader->load(path, false, false);
    return false;
}

void ComponentObjectTreeView::cleanupAfterDataLoad()
{
    // This runs inside the loader's own signal, so the sender must outlive the call; a plain
    // delete would destroy it in mid-emission.
    if (m_loader)
        m_loader->deleteLater();
    m_loader = nullptr;
    m_progress->hide();
}

void ComponentObjectTreeView::scrollToComponent(const QString& path)
{
    if (!m_data)
        return;
    IComponent* component = nullptr;
    if (!path.isEmpty()) {
        // Not cached yet: the dataLoaded connection made there does the scrolling when the
        // component arrives.
        if (!loadComponent(path))
            return;
        component = m_data->componentByPath(path);
    } else {
        component = m_data->appComponent();
    }
    scrollToComponent(component);
}

void ComponentObjectTreeView::scrollToComponent(IComponent* component)
{
    if (component)
        scrollToComponent(component->id());
}

void ComponentObjectTreeView::scrollToComponent(quint16 compId)
{
    // With ids 0, 5, 12 the walk finds 0, makes it current and expands it, then looks for 5 among
    // its rows, then for 12 among those of 5. An id without a row stops the walk at the last
    // ancestor found, yet scrolledToComponent is still emitted with the id asked for.
    QModelIndex parent;
    for (quint16 id : componentIdPath(compId)) {
        // Only among the rows already there: each step fetches the next level.
        QModelIndex row;
        const int rows = m_model->rowCount(parent);
        for (int r = 0; r < rows && !row.isValid(); ++r) {
            const QModelIndex candidate = m_model->index(r, 0, parent);
            if (m_model->data(candidate, NodeKeyRole) == QVariant(int(id)))
                row = candidate;
        }
        // The application sits below the platform node.
        if (!row.isValid() && !parent.isValid())
            row = m_model->findIndex(QModelIndex(), NodeKeyRole, int(id));
        if (!row.isValid())
            break;
        if (m_model->canFetchMore(row))
            m_model->fetchMore(row);
        scrollTo(row, QAbstractItemView::PositionAtCenter);
        setCurrentIndex(row);
        if (m_model->hasChildren(row))
            expand(row);
        parent = row;
    }
    emit scrolledToComponent(compId);
}

QList<quint16> ComponentObjectTreeView::componentIdPath(quint16 compId) const
{
    QList<quint16> ids;
    if (!m_data)
        return ids;
    // The set ends the climb if the parent links ever form a loop.
    QSet<IComponent*> seen;
    for (IComponent* c = m_data->component(compId); c && !seen.contains(c); c = c->parentComponent()) {
        seen.insert(c);
        ids.prepend(c->id());
    }
    return ids;
}

IComponent* ComponentObjectTreeView::componentOfIndex(const QModelIndex& index) const
{
    if (!m_data || !index.isValid())
        return nullptr;
    bool ok = false;
    const uint id = m_model->data(index, NodeKeyRole).toUInt(&ok);
    // The range check precedes the cast because 65536 would wrap to 0 and name another component.
    return ok && id <= 0xFFFF ? m_data->component(quint16(id)) : nullptr;
}

IComponent* ComponentObjectTreeView::selectedComponent() const
{
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    return selected.isEmpty() ? nullptr : componentOfIndex(selected.first());
}

void ComponentObjectTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Also emitted for each step of a scroll, so listeners see the ancestors become current before
    // the target does.
    emit currentItemChanged(current, previous);
    QTreeView::currentChanged(current, previous);
}
