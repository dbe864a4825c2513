/*
 * Supplies the navigation tree's nodes for components, graphics folders, pages and the widgets on
 * a page, and reads page files into widget records. Children are made on demand: canFetchMore
 * compares the source with the nodes already there, and fetchMore returns nodes for what is
 * missing. Pages differ, since reading them is slow: beginRead hands out a number, a reader fills
 * the records, and endRead turns them into nodes if the number is still current and the file has
 * not changed meanwhile. Component nodes may outlive their component and then give empty data.
 */
#include "app_tree_items.h"

#include "gx_lib_db.h"
#include "gx_page_reader.h"
#include "gx_widget_data.h"
#include "icomponent.h"
#include "logger.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QIcon>
#include <QSet>

namespace {
QString markModified(const QString& text, bool modified)
{
    return modified ? text + QStringLiteral(" *") : text;
}

// The tree's icon of a widget's picture (the label picture when it has none), at
// the tree's size.
QImage widgetIcon(const QString& imagePath)
{
    QImage image;
    if (!imagePath.isEmpty())
        image.load(imagePath);
    if (image.isNull())
        image.load(QStringLiteral("images/icons/x16/widgets/label.png"));
    // Null when the label picture cannot be loaded either; the widget's node then shows no icon.
    if (image.isNull())
        return image;
    // Stretched to exactly 16 by 16, whatever the picture's proportions.
    return image.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// The widgets of a page as the graphics model reads them: every "grObject"
// below the root "grDoc", in document order. A page as the editor writes it
// is read in one pass; a page of another shape (objects outside the layers)
// through a document tree. It runs on a worker: no pixmaps, and the
// application folder is given. A page's widgets mostly share a few
// pictures, each loaded once.
bool readPageWidgets(const QString& path, const QString& appPath, QList<GraphicWidgetRecord>* widgets)
{
    // Records are appended only after the whole page has been parsed, so a false return leaves the
    // list as it was.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        LOG_ERROR() << "failed to open page file:" << path << "errors: " << file.errorString();
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // readAll returns what it got before an error, so a partly read page is told apart from a
    // short one only by this test.
    if (file.error() != QFileDevice::NoError) {
        LOG_ERROR() << "failed to read page file:" << path << "errors: " << file.errorString();
        return false;
    }
    std::vector<std::unique_ptr<GxWidgetData>> objects;
    GxPageContent content = GxPageReader::read(text, appPath);
    // readByTree marks a page shape the one-pass reader leaves to the document tree, so ok is
    // looked at only when it is not set.
    if (!content.readByTree) {
        if (!content.ok) {
            LOG_ERROR() << "page file not read:" << path << content.error;
            return false;
        }
        for (GxPageObject& object : content.objects)
            objects.push_back(std::make_unique<GxWidgetData>(std::move(object.data)));
    } else {
        QDomDocument doc;
        if (!doc.setContent(text) || doc.documentElement().tagName() != QLatin1String("grDoc")) {
            LOG_ERROR() << "page file not read:" << path << content.error;
            return false;
        }
        const QDir app(appPath);
        for (const QDomElement& object : gxDescendants(doc.documentElement(), QStringLiteral("grObject")))
            objects.emplace_back(GxLibDB::parseWidgetData(object, app));
    }
    // Keyed by picture path. A picture that failed to load is kept too, as a null image, so it is
    // not tried again for the next widget.
    QHash<QString, QImage> icons;
    for (const std::unique_ptr<GxWidgetData>& data : objects) {
        GraphicWidgetRecord r;
        r.name = data->name;
        r.label = data->label;
        r.widgetClass = data->widgetClass;
        r.text = data->properties.value(QStringLiteral("text")).toString();
        r.imagePath = data->imagePath();
        auto icon = icons.find(r.imagePath);
        if (icon == icons.end())
            icon = icons.insert(r.imagePath, widgetIcon(r.imagePath));
        r.icon = *icon;
        widgets->append(r);
    }
    return true;
}

// The reader tests put in place of the default one.
GraphicFileTreeItem::WidgetReader& widgetReaderSet()
{
    // Empty until setWidgetReader is called, which widgetReader takes as the sign to use
    // readPageWidgets.
    static GraphicFileTreeItem::WidgetReader reader;
    return reader;
}

quint64 nextRead()
{
    // Counts from 1, so 0 is free to mean that no read is running. The count is shared by the page
    // nodes and has no lock, so beginRead belongs on one thread.
    static quint64 last = 0;
    return ++last;
}
} // namespace

// ---- ComponentTreeItem

ComponentTreeItem::ComponentTreeItem(IComponent* component, TreeItem* parent)
    : TreeItem(parent)
    , m_component(component)
{
}

// May be null once the component is gone, so callers test the result before using it.
IComponent* ComponentTreeItem::component() const
{
    return static_cast<IComponent*>(m_component.data());
}

bool ComponentTreeItem::hasChildren() const
{
    // Goes by the component's own count, so a node can be shown as expandable before its child
    // nodes exist.
    IComponent* c = component();
    return c && c->childCount() > 0;
}

QVariant ComponentTreeItem::data(int role, int column) const
{
    IComponent* c = component();
    if (!c)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return markModified(c->name(), isModified());
    case Qt::DecorationRole:
        return QIcon(c->iconPath());
    case NodeKindRole:
        return QStringLiteral("Component");
    case NodeKeyRole:
        return int(c->id());
    default:
        return TreeItem::data(role, column);
    }
}

// Compares ids rather than pointers, so a component object replaced by another with the same id is
// not listed twice.
bool ComponentTreeItem::hasItemFor(quint16 id) const
{
    for (TreeItem* item : children()) {
        auto* ci = dynamic_cast<ComponentTreeItem*>(item);
        if (ci && ci->component() && ci->component()->id() == id)
            return true;
    }
    return false;
}

bool ComponentTreeItem::canFetchMore() const
{
    IComponent* c = component();
    if (!c)
        return false;
    for (int i = 0; i < c->childCount(); ++i) {
        IComponent* kid = c->child(i);
        // A child that is counted but not available yet also means that there is more to fetch.
        if (!kid || !hasItemFor(kid->id()))
            return true;
    }
    return false;
}

bool ComponentTreeItem::childrenReady() const
{
    IComponent* c = component();
    // A vanished component counts as ready, since there is nothing left to wait for.
    return !c || c->isChildrenDataLoaded(Tree);
}

QList<TreeItem*> ComponentTreeItem::fetchMore()
{
    IComponent* c = component();
    if (!c)
        return {};
    QList<TreeItem*> result;
    // Works in two steps: the first call only asks for the children's data and returns nothing,
    // and a call after the data has arrived creates the nodes.
    if (!c->isChildrenDataLoaded(Tree)) {
        c->loadChildrenData(Tree);
    } else {
        for (int i = 0; i < c->childCount(); ++i) {
            IComponent* kid = c->child(i);
            bool known = false;
            // The cache may still hold a deleted component of a listed id
            // under its old parent until the device's change reaches it.
            if (kid && kid->parentId(&known) == c->id() && known && !hasItemFor(kid->id()))
                result.append(new ComponentTreeItem(kid, this));
        }
    }
    LOG_TRACE() << "Component " + c->name() + " fetch more " + QString::number(result.size()) + "items";
    return result;
}

// ---- GraphicTreeItem

GraphicTreeItem::GraphicTreeItem(const QString& path, bool showWidgets, TreeItem* parent)
    : TreeItem(parent)
    , m_info(path)
    , m_showWidgets(showWidgets)
{
}

QFileInfoList GraphicTreeItem::listing() const
{
    QDir dir(m_info.absoluteFilePath());
    if (!m_info.isDir())
        return {};
    // AllDirs exempts folders from the name filter, so they are listed without a .gr ending. Pages
    // come first, by name, then folders.
    const QFileInfoList all =
        dir.entryInfoList({QStringLiteral("*.gr")}, QDir::Files | QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot,
                          QDir::Name | QDir::DirsLast);
    QFileInfoList result;
    for (const QFileInfo& f : all) {
        // Folders whose name starts with an underscore are left out; pages named that way are
        // kept.
        if (f.isDir() && f.fileName().startsWith(QLatin1Char('_')))
            continue;
        result.append(f);
    }
    return result;
}

bool GraphicTreeItem::hasChildren() const
{
    // Reads the folder on disk at each call. A folder holding nothing but underscore folders
    // counts as empty.
    return !listing().isEmpty();
}

QVariant GraphicTreeItem::data(int role, int column) const
{
    switch (role) {
    case Qt::DisplayRole: {
        QString text = TreeItem::data(GraphicLabelRole, column).toString();
        // Without a label the file name up to its first dot is shown: plant.old.gr appears as
        // plant.
        if (text.isEmpty())
            text = m_info.baseName();
        return markModified(text, isModified());
    }
    case Qt::DecorationRole:
        if (m_info.isDir())
            return QIcon(QStringLiteral("images/icons/x16/graphics.png"));
        return QIcon(TreeItem::data(HomePageRole, column).toBool() ? QStringLiteral("images/icons/x16/graphics_home.png")
                                                                     : QStringLiteral("images/icons/x16/graphic.png"));
    case NodeKindRole:
        return QStringLiteral("Graphics");
    case NodeKeyRole:
        return m_info.absoluteFilePath();
    default:
        return TreeItem::data(role, column);
    }
}

void GraphicTreeItem::setData(int role, const QVariant& value, int column)
{
    // Makes the node follow a moved file. Listing and key both come from m_info, so storing the
    // value in the base class alone would leave them at the old path.
    if (role == NodeKeyRole)
        m_info = QFileInfo(value.toString());
    TreeItem::setData(role, value, column);
}

bool GraphicTreeItem::canFetchMore() const
{
    if (!m_info.isDir())
        return false;
    // Matches by absolute path and looks only for missing nodes; a node whose file has disappeared
    // is not noticed here.
    for (const QFileInfo& f : listing()) {
        bool found = false;
        for (TreeItem* item : children()) {
            if (item->data(NodeKeyRole, 0).toString() == f.absoluteFilePath()) {
                found = true;
                break;
            }
        }
        if (!found)
            return true;
    }
    return false;
}

QList<TreeItem*> GraphicTreeItem::fetchMore()
{
    QList<TreeItem*> result;
    for (const QFileInfo& f : listing()) {
        bool found = false;
        for (TreeItem* item : children()) {
            if (item->data(NodeKeyRole, 0).toString() == f.absoluteFilePath()) {
                found = true;
                break;
            }
        }
        if (found)
            continue;
        if (f.isDir())
            result.append(new GraphicTreeItem(f.absoluteFilePath(), m_showWidgets, this));
        else
            result.append(new GraphicFileTreeItem(f.absoluteFilePath(), m_showWidgets, this));
    }
    return result;
}

// ---- GraphicFileTreeItem

void GraphicFileTreeItem::setWidgetReader(WidgetReader reader)
{
    // Applies to the whole process. Setting an empty reader brings the default back.
    widgetReaderSet() = std::move(reader);
}

GraphicFileTreeItem::WidgetReader GraphicFileTreeItem::widgetReader(const QString& appPath)
{
    if (widgetReaderSet())
        return widgetReaderSet();
    // Holds its own copy of the folder path, so it can run on a worker after this call has
    // returned.
    return [appPath](const QString& path, QList<GraphicWidgetRecord>* widgets) {
        return readPageWidgets(path, appPath, widgets);
    };
}

GraphicFileTreeItem::GraphicFileTreeItem(const QString& path, bool showWidgets, TreeItem* parent)
    : GraphicTreeItem(path, showWidgets, parent)
{
}

bool GraphicFileTreeItem::hasChildren() const
{
    // Answers without opening the page, so a page without widgets is also shown as expandable.
    return m_showWidgets;
}

bool GraphicFileTreeItem::canFetchMore() const
{
    // A read in progress counts as nothing to fetch, which keeps a second one from starting beside
    // it.
    if (!m_showWidgets || m_read)
        return false;
    // A new QFileInfo is made because m_info may hold a remembered, older time.
    const QDateTime modified = QFileInfo(m_info.absoluteFilePath()).lastModified();
    return !m_loadedTime.isValid() || m_loadedTime < modified;
}

bool GraphicFileTreeItem::rowsOutOfDate() const
{
    // A page that has not been read yet is not out of date, as it has no rows that could be stale.
    return m_loadedTime.isValid() && m_loadedTime < QFileInfo(m_info.absoluteFilePath()).lastModified();
}

QList<TreeItem*> GraphicFileTreeItem::fetchMore()
{
    // Widgets arrive through beginRead and endRead instead, so that a large page does not hold up
    // the caller.
    return {};
}

quint64 GraphicFileTreeItem::beginRead()
{
    if (!canFetchMore()) {
        // With widgets hidden there is nothing to read, but noting the time stops rowsOutOfDate
        // from reporting the same change again.
        if (!m_showWidgets)
            m_loadedTime = QFileInfo(m_info.absoluteFilePath()).lastModified();
        return 0;
    }
    m_read = nextRead();
    // Taken before the reader starts, so that endRead can tell whether the file was written during
    // the read.
    m_readTime = QFileInfo(m_info.absoluteFilePath()).lastModified();
    return m_read;
}

QList<TreeItem*> GraphicFileTreeItem::endRead(quint64 read, bool ok, const QList<GraphicWidgetRecord>& records,
                                              bool* again)
{
    *again = false;
    // A result with an outdated number is dropped, and m_read is left alone for the read that is
    // still running.
    if (!read || read != m_read)
        return {};
    // Cleared before the checks below, so that whichever way they end, canFetchMore can allow
    // another read.
    m_read = 0;
    // The records may mix old and new content, so they are discarded and the caller is told to
    // read again.
    if (QFileInfo(m_info.absoluteFilePath()).lastModified() != m_readTime) {
        *again = true;
        return {};
    }
    // m_loadedTime stays as it was, so a failed page can be tried again later.
    if (!ok)
        return {};
    // The rows there already, by name: a page of thousands of widgets would
    // otherwise compare every widget with every row.
    QSet<QString> listed;
    // Names are compared without regard to case: a row Pump1 already covers a record pump1.
    for (TreeItem* item : children())
        listed.insert(item->data(NodeKeyRole, 0).toString().toCaseFolded());
    QList<TreeItem*> result;
    result.reserve(records.size());
    for (const GraphicWidgetRecord& r : records) {
        if (listed.isEmpty() || !listed.contains(r.name.toCaseFolded()))
            result.append(new GraphicWidgetTreeItem(r, this));
    }
    // The time from the start of the read, not the present one, so a later write to the file is
    // still seen as newer.
    m_loadedTime = m_readTime;
    return result;
}

// ---- GraphicWidgetTreeItem

GraphicWidgetTreeItem::GraphicWidgetTreeItem(const GraphicWidgetRecord& record, TreeItem* parent)
    : TreeItem(parent)
    , m_record(std::make_unique<GraphicWidgetRecord>(record))
{
}

QVariant GraphicWidgetTreeItem::data(int role, int column) const
{
    if (!m_record)
        return TreeItem::data(role, column);
    const bool isLabel = m_record->widgetClass.compare(QLatin1String("GrLabel"), Qt::CaseInsensitive) == 0
                         && !m_record->text.isEmpty();
    switch (role) {
    case Qt::DisplayRole:
        // Both values go into one arg call, so a text that itself contains %1 or %2 is shown as it
        // is.
        if (isLabel)
            return QStringLiteral("%1: '%2'").arg(m_record->displayLabel(), m_record->text);
        return m_record->displayLabel();
    case Qt::DecorationRole:
        // The pixmap is made here and not by the reader, because pixmaps belong to the GUI thread
        // while the reader may run on a worker.
        return m_record->icon.isNull() ? QVariant()
                                       : QVariant(QIcon(QPixmap::fromImage(m_record->icon.scaled(16, 16))));
    case Qt::ToolTipRole:
        if (isLabel)
            return QStringLiteral("%1: '%2'").arg(m_record->name, m_record->text);
        return QStringLiteral("<img style='margin: 0; padding: 0; border: none;' src='%1'/>").arg(m_record->imagePath);
    case NodeKindRole:
        return QStringLiteral("GraphicWidget");
    case NodeKeyRole:
        // The name is what endRead compares to find widgets that already have a row.
        return m_record->name;
    default:
        return TreeItem::data(role, column);
    }
}

void GraphicWidgetTreeItem::setLabel(const QString& label)
{
    if (m_record)
        m_record->label = label;
}

void GraphicWidgetTreeItem::setText(const QString& text)
{
    // An empty text makes data() show a label widget like other widgets, without the quoted part.
    if (m_record)
        m_record->text = text;
}
