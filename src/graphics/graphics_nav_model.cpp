/*
 * Builds and edits a device's navigation XML, in which nested groups mirror folders and items
 * mirror page files. save() rebuilds the groups from the navigation tree and carries over from the
 * file on disk what the tree does not hold. The static queries and edits load the file into a
 * model of their own, work on its DOM and write changes back through saveData(). A null m_doc is
 * the sign that loading gave nothing, so they test it before use. Page and group paths in the XML
 * are relative to the graphics folder.
 */
#include "graphics_nav_model.h"

#include "gx_lib_db.h"
#include "gx_values.h"

#include "app_paths.h"
#include "file_utils.h"
#include "logger.h"
#include "tree_item.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kFileName = QStringLiteral("grNav.xml");

// Only direct children of the root element count, so a nested group is not taken for the top one,
// which carries the start visibility.
QDomElement firstRootGroup(const QDomDocument& doc)
{
    return doc.documentElement().firstChildElement(QStringLiteral("grGroup"));
}

QString relativeToGraphics(const QDir& graphics, const QString& path)
{
    return graphics.relativeFilePath(path);
}

// Adds the folder and, by recursion, its subfolders to parent in tree order. A folder whose name
// starts with "_" is left out with everything below it.
void buildGroup(QDomDocument& doc, const QDir& graphics, TreeItem* folder, QDomElement& parent)
{
    const QString path = folder->data(GraphicsNavModel::PathRole, 0).toString();
    if (QFileInfo(path).fileName().startsWith(QLatin1Char('_')))
        return;
    QString name = folder->data(GraphicsNavModel::DisplayRole, 0).toString();
    // The mark at the end of a displayed name is not written: "Floor 1 *" is stored as "Floor 1".
    if (name.endsWith(QLatin1String(" *")))
        name.chop(2);
    QDomElement group = doc.createElement(QStringLiteral("grGroup"));
    group.setAttribute(QStringLiteral("name"), name);
    const QString rel = relativeToGraphics(graphics, path);
    // relativeFilePath() gives "." for the graphics folder itself, which is stored as an empty
    // path.
    group.setAttribute(QStringLiteral("path"), rel == QLatin1String(".") ? QString() : rel);
    for (int i = 0; i < folder->childCount(); ++i) {
        TreeItem* child = folder->child(i);
        if (!child)
            continue;
        const QString childPath = child->data(GraphicsNavModel::PathRole, 0).toString();
        const QFileInfo info(childPath);
        // The disk decides what a child is: one whose path is neither an existing file nor an
        // existing folder leaves no element.
        if (info.isFile()) {
            QDomElement item = doc.createElement(QStringLiteral("grItem"));
            // The name ends at the first dot, so "plan.v2.xml" becomes "plan"; the path keeps the
            // full file name.
            item.setAttribute(QStringLiteral("name"), info.fileName().section(QLatin1Char('.'), 0, 0));
            item.setAttribute(QStringLiteral("path"), relativeToGraphics(graphics, childPath));
            if (child->data(GraphicsNavModel::HomeRole, 0).toBool())
                item.setAttribute(QStringLiteral("home"), QStringLiteral("1"));
            group.appendChild(item);
        } else if (info.isDir()) {
            buildGroup(doc, graphics, child, group);
        }
    }
    parent.appendChild(group);
}

} // namespace

GraphicsNavModel::GraphicsNavModel() = default;

GraphicsNavModel::~GraphicsNavModel() = default;

QString GraphicsNavModel::filePath(const QString& hostPath)
{
    return graphicsDir(hostPath).absoluteFilePath(kFileName);
}

// Leaves m_doc as it was when the file cannot be opened, and null when it does not parse. Nothing
// is returned, so callers learn the outcome from m_doc.
void GraphicsNavModel::load(const QString& hostPath)
{
    const QString path = filePath(hostPath);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // A device without pages yet has no navigation file: that is normal.
        if (!file.exists())
            LOG_INFO() << "no graphic nav file yet:" << path;
        else
            LOG_ERROR() << "failed to open graphic nav file: " << path << "errors: " << file.errorString();
        return;
    }
    m_doc = std::make_unique<QDomDocument>();
    QString message;
    int line = 0;
    int column = 0;
    if (!m_doc->setContent(QString::fromUtf8(file.readAll()), false, &message, &line, &column)) {
        LOG_ERROR() << "GrNavModel: parse error at line " << line << ", " << "column " << column << ": " << message;
        m_doc.reset();
    }
}

// Writes the tree as a new document merged with the present file. A missing or unparsable file
// adds nothing to it.
bool GraphicsNavModel::save(const QString& hostPath, TreeItem* graphicsRoot)
{
    if (!graphicsRoot)
        return false;
    const QDir graphics = graphicsDir(hostPath);
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("grNav"));
    doc.appendChild(root);
    buildGroup(doc, graphics, graphicsRoot, root);

    // Cleared first because load() keeps the earlier document when it cannot open the file, and
    // old data would then be merged into this one.
    m_doc.reset();
    if (QFileInfo::exists(filePath(hostPath)))
        load(hostPath);
    if (m_doc && !m_doc->documentElement().isNull()) {
        QDomElement old = m_doc->documentElement();
        QDomElement top = root.firstChildElement(QStringLiteral("grGroup"));
        QList<QDomNode> kept;
        // Old groups are dropped, since the tree has just supplied them, except for their
        // visibilityAtStart, which moves to the new top group. Other nodes, such as utilityData
        // with the date-time path, are kept.
        for (QDomNode n = old.firstChild(); !n.isNull(); n = n.nextSibling()) {
            const QDomElement e = n.toElement();
            if (!e.isNull() && e.tagName() == QLatin1String("grGroup")) {
                if (e.hasAttribute(QStringLiteral("visibilityAtStart")) && !top.isNull())
                    top.setAttribute(QStringLiteral("visibilityAtStart"),
                                     e.attribute(QStringLiteral("visibilityAtStart")));
            } else {
                kept.append(n);
            }
        }
        // The nodes belong to the old document, so deep copies are imported into the new one; they
        // follow the groups.
        for (const QDomNode& n : qAsConst(kept))
            root.appendChild(doc.importNode(n, true));
    }
    return saveData(hostPath, &doc);
}

// Writes doc without added line breaks or indentation (-1). An empty text from
// writeFileIfChanged() means success.
bool GraphicsNavModel::saveData(const QString& hostPath, QDomDocument* doc)
{
    if (!doc)
        return false;
    const QString path = filePath(hostPath);
    // The same navigation keeps its file and time: a changed deployment does
    // not send it again.
    const QString error = writeFileIfChanged(path, doc->toByteArray(-1));
    if (!error.isEmpty()) {
        LOG_ERROR() << "failed to create grNav file at: " << path << "errors: " << error;
        return false;
    }
    return true;
}

QString GraphicsNavModel::homePage(const QString& hostPath)
{
    GraphicsNavModel model;
    model.load(hostPath);
    if (!model.m_doc)
        return QString();
    const QList<QDomElement> items = gxDescendants(*model.m_doc, QStringLiteral("grItem"));
    // The first item with a home attribute decides, whatever its value; if its path is refused,
    // later items are not tried.
    for (const QDomElement& item : items) {
        if (!item.hasAttribute(QStringLiteral("home")))
            continue;
        // The file may come from the controller: the page must lie inside
        // the graphics folder.
        const QDir graphics = graphicsDir(hostPath);
        // Cleaned before the check so that ".." steps are resolved: "a/../../x" seems to begin
        // inside the folder but leads out of it. An empty path attribute resolves to the folder
        // itself and is refused by the second test.
        const QString path = QDir::cleanPath(graphics.absoluteFilePath(item.attribute(QStringLiteral("path"))));
        if (!GxValues::isInside(path, graphics.absolutePath()) || path == QDir::cleanPath(graphics.absolutePath())) {
            LOG_WARN() << "home page outside the graphics folder ignored:" << item.attribute(QStringLiteral("path"));
            return QString();
        }
        return path;
    }
    return QString();
}

QString GraphicsNavModel::topGroupName(const QString& hostPath)
{
    GraphicsNavModel model;
    model.load(hostPath);
    if (!model.m_doc)
        return QString();
    const QList<QDomElement> groups = gxDescendants(*model.m_doc, QStringLiteral("grGroup"));
    return groups.isEmpty() ? QString() : groups.first().attribute(QStringLiteral("name"));
}

// No file, no group or no attribute counts as "show"; a value other than "show" counts as hidden.
bool GraphicsNavModel::isVisibleAtStart(const QString& hostPath)
{
    GraphicsNavModel model;
    model.load(hostPath);
    if (!model.m_doc)
        return true;
    const QDomElement group = firstRootGroup(*model.m_doc);
    if (group.isNull())
        return true;
    return group.attribute(QStringLiteral("visibilityAtStart"), QStringLiteral("show")) == QLatin1String("show");
}

bool GraphicsNavModel::toggleVisibilityAtStart(const QString& hostPath)
{
    GraphicsNavModel model;
    model.load(hostPath);
    if (!model.m_doc)
        return false;
    QDomElement group = firstRootGroup(*model.m_doc);
    if (group.isNull())
        return false;
    // A missing attribute reads as "show", in step with isVisibleAtStart(), so the first toggle
    // writes "hide".
    const QString current = group.attribute(QStringLiteral("visibilityAtStart"), QStringLiteral("show"));
    group.setAttribute(QStringLiteral("visibilityAtStart"),
                       current == QLatin1String("show") ? QStringLiteral("hide") : QStringLiteral("show"));
    return model.saveData(hostPath, model.m_doc.get());
}

QString GraphicsNavModel::dateTimeObjectPath(const QString& hostPath)
{
    GraphicsNavModel model;
    model.load(hostPath);
    if (!model.m_doc)
        return QString();
    const QList<QDomElement> utility = gxDescendants(*model.m_doc, QStringLiteral("utilityData"));
    if (utility.isEmpty())
        return QString();
    const QList<QDomElement> dateTime = gxDescendants(utility.first(), QStringLiteral("dateTime"));
    return dateTime.isEmpty() ? QString() : dateTime.first().attribute(QStringLiteral("compPath"));
}

// Edits an existing navigation file and does not create one. Missing utilityData and dateTime
// elements are added; an existing dateTime just gets the new path.
bool GraphicsNavModel::setDateTimeObjectPath(const QString& hostPath, const QString& compPath)
{
    if (!QFileInfo::exists(filePath(hostPath)))
        return false;
    GraphicsNavModel model;
    model.load(hostPath);
    if (!model.m_doc)
        return false;
    QDomDocument& doc = *model.m_doc;
    const QList<QDomElement> utilityList = gxDescendants(doc, QStringLiteral("utilityData"));
    QDomElement utility = utilityList.isEmpty() ? QDomElement() : utilityList.first();
    if (utility.isNull()) {
        utility = doc.createElement(QStringLiteral("utilityData"));
        doc.documentElement().appendChild(utility);
    }
    const QList<QDomElement> dateTimeList = gxDescendants(utility, QStringLiteral("dateTime"));
    QDomElement dateTime = dateTimeList.isEmpty() ? QDomElement() : dateTimeList.first();
    if (dateTime.isNull()) {
        dateTime = doc.createElement(QStringLiteral("dateTime"));
        utility.appendChild(dateTime);
    }
    dateTime.setAttribute(QStringLiteral("compPath"), compPath);
    return model.saveData(hostPath, &doc);
}

// Changes path and name of the matching elements and returns false, without writing, when none
// matches. The list holds handles to the DOM nodes, so setting attributes on them changes the
// model's document.
bool GraphicsNavModel::renameItem(const QString& hostPath, const QString& oldPath, const QString& newPath,
                                  bool isGroup)
{
    GraphicsNavModel model;
    model.load(hostPath);
    if (!model.m_doc)
        return false;
    const QDir graphics = graphicsDir(hostPath);
    const QString oldRel = graphics.relativeFilePath(oldPath);
    const QString newRel = graphics.relativeFilePath(newPath);
    QList<QDomElement> list = gxDescendants(*model.m_doc, isGroup ? QStringLiteral("grGroup") : QStringLiteral("grItem"));
    bool changed = false;
    for (QDomElement& e : list) {
        if (e.attribute(QStringLiteral("path")) != oldRel)
            continue;
        e.setAttribute(QStringLiteral("path"), newRel);
        e.setAttribute(QStringLiteral("name"), QFileInfo(newPath).fileName().section(QLatin1Char('.'), 0, 0));
        changed = true;
    }
    // The pages and groups of a renamed group move with it.
    if (isGroup && changed) {
        // The slash keeps neighbours apart: renaming "a" to "b" turns "a/p.xml" into "b/p.xml" but
        // leaves "ab/p.xml" alone.
        const QString prefix = oldRel + QLatin1Char('/');
        for (const char* tag : {"grGroup", "grItem"}) {
            QList<QDomElement> inner = gxDescendants(*model.m_doc, QString::fromLatin1(tag));
            for (QDomElement& e : inner) {
                const QString path = e.attribute(QStringLiteral("path"));
                if (path.startsWith(prefix))
                    e.setAttribute(QStringLiteral("path"), newRel + path.mid(oldRel.size()));
            }
        }
    }
    return changed && model.saveData(hostPath, model.m_doc.get());
}
