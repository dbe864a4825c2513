#include "graphic_scene.h"

#include "app_paths.h"
#include "dispose_later.h"
#include "file_utils.h"
#include "graphic_view_data.h"
#include "graphics_deploy_paths.h"
#include "graphics_commands.h"
#include "gx_doc.h"
#include "gx_lib_db.h"
#include "gx_object.h"
#include "gx_page_reader.h"
#include "gx_page_writer.h"
#include "gx_widget.h"
#include "gx_widget_data.h"
#include "i_graphics_host.h"
#include "isedona_data.h"
#include "logger.h"
#include "settings.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsSceneDragDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kRecentKey = QStringLiteral("Graphics/MostRecentUsedWidgets");
constexpr int kRecentMax = 10;

QString gNumber(double value)
{
    return QString::number(value, 'g', 6);
}

// A PHP single-quoted literal body: only the backslash and the quote are
// special there.
QString phpSingleQuoted(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return out;
}

} // namespace

GraphicScene::GraphicScene(QUndoStack* undoStack, IGraphicsHost* host, QObject* parent)
    : QGraphicsScene(parent)
    , m_undoStack(undoStack)
    , m_host(host)
    , m_dropPreview(new QGraphicsRectItem)
{
    m_dropPreview->setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    if (m_undoStack) {
        connect(m_undoStack, &QUndoStack::cleanChanged, this, &GraphicScene::onChangedStateChanged);
        connect(m_undoStack, &QUndoStack::indexChanged, this, [this] { ++m_editSerial; });
    }
    connect(this, &QGraphicsScene::selectionChanged, this, &GraphicScene::updateGroupedItems);
}

GraphicScene::~GraphicScene()
{
    LOG_TRACE() << "destructor";
    // A copy being written still reaches the clipboard.
    finishCopying();
    // A page being saved is written first: a save asked for is not lost, and
    // the file is not left half-done. A page changed since the save was asked
    // for is not written: the close asked about those changes.
    if (m_saveReader && m_savedSerial != m_editSerial) {
        LOG_WARN() << "page changed while its save was read, not written:" << m_savePath;
        m_saveReader.reset();
    }
    readSaveSlice(true);
    if (m_saveWatcher) {
        m_saveWatcher->disconnect();
        m_saveWatcher->waitForFinished();
        delete m_saveWatcher;
        m_saveWatcher = nullptr;
    }
    disconnect();
    if (m_undoStack)
        m_undoStack->disconnect(this);
    // The objects' widgets go with the scene, not at a later turn of the
    // event loop: a closed page's thousands of widgets would be deleted in
    // one go inside whatever comes next.
    for (GxObject* object : getGxObjects(false))
        delete object->widget();
    if (m_dropPreview->scene())
        removeItem(m_dropPreview);
    delete m_dropPreview;
}

ISedonaData* GraphicScene::deviceData() const
{
    return m_host ? m_host->deviceData() : nullptr;
}

bool GraphicScene::isObject(QGraphicsItem* item)
{
    return item && item->data(0).toInt() == 1 && dynamic_cast<GxObject*>(item);
}

bool GraphicScene::loadFile(const QString& path)
{
    finishPendingWork();
    auto content = std::make_shared<GxPageContent>(GxPageReader::readFile(path, appDir().absolutePath()));
    if (!startBuilding(std::move(content), path))
        return false;
    m_loading = true;
    m_builder->build(this, -1);
    m_loading = false;
    m_builder.reset();
    clearSelection();
    return true;
}

namespace {
QMutex pageReadHookMutex;
std::function<void(const QString&)> pageReadHook;

std::shared_ptr<GxPageContent> readPageOnWorker(const QString& path, const QString& app)
{
    std::function<void(const QString&)> hook;
    {
        QMutexLocker lock(&pageReadHookMutex);
        hook = pageReadHook;
    }
    if (hook)
        hook(path);
    return std::make_shared<GxPageContent>(GxPageReader::readFile(path, app));
}
} // namespace

void GraphicScene::setPageReadHook(std::function<void(const QString&)> hook)
{
    QMutexLocker lock(&pageReadHookMutex);
    pageReadHook = std::move(hook);
}

void GraphicScene::loadFileAsync(const QString& path)
{
    // A load already running is dropped (its watcher with it).
    cancelLoading();
    if (!m_sliceTimer) {
        m_sliceTimer = new QTimer(this);
        m_sliceTimer->setSingleShot(true);
        m_sliceTimer->setInterval(0);
        connect(m_sliceTimer, &QTimer::timeout, this, &GraphicScene::buildSlice);
    }
    m_sliceTimer->stop();
    m_loadingPath = path;
    m_loadOk = true;
    startReader();
}

void GraphicScene::startReader()
{
    // The worker gets only copies: the file's path and the application
    // folder its image paths are relative to.
    const QString path = m_loadingPath;
    const QString app = appDir().absolutePath();
    m_readPath = path;
    m_pageWatcher = new PageWatcher(this);
    connect(m_pageWatcher, &PageWatcher::finished, this, &GraphicScene::onPageRead);
    m_pageWatcher->setFuture(QtConcurrent::run([path, app] { return readPageOnWorker(path, app); }));
}

void GraphicScene::followLoadingPath(const QString& path)
{
    if (isLoading())
        m_loadingPath = path;
}

bool GraphicScene::isLoading() const
{
    return m_pageWatcher || m_builder;
}

bool GraphicScene::finishLoading()
{
    if (m_pageWatcher) {
        PageWatcher* watcher = m_pageWatcher;
        m_pageWatcher = nullptr;
        watcher->disconnect(this);
        watcher->waitForFinished();
        std::shared_ptr<GxPageContent> content = watcher->result();
        delete watcher;
        // The file moved while it was read: it is read where it is now.
        if ((!content || !content->ok) && m_readPath != m_loadingPath) {
            m_readPath = m_loadingPath;
            content = std::make_shared<GxPageContent>(GxPageReader::readFile(m_loadingPath, appDir().absolutePath()));
        }
        if (!startBuilding(std::move(content), m_loadingPath)) {
            endLoading(false);
            return false;
        }
    }
    if (m_builder) {
        m_loading = true;
        m_builder->build(this, -1);
        m_loading = false;
        endLoading(true);
        return true;
    }
    return m_loadOk;
}

bool GraphicScene::startBuilding(std::shared_ptr<GxPageContent> content, const QString& path)
{
    if (!content || !content->ok) {
        LOG_ERROR() << "failed to read page file:" << path << (content ? content->error : QString());
        return false;
    }
    if (!content->typeInfos.documentElement().isNull())
        m_loadedTypeInfos = content->typeInfos;
    content->typeInfos = QDomDocument();
    m_builder = std::make_unique<GxPageBuilder>(std::move(content));
    return true;
}

void GraphicScene::onPageRead()
{
    PageWatcher* watcher = m_pageWatcher;
    m_pageWatcher = nullptr;
    if (!watcher)
        return;
    std::shared_ptr<GxPageContent> content = watcher->result();
    watcher->deleteLater();
    if ((!content || !content->ok) && m_readPath != m_loadingPath) {
        LOG_INFO() << "page file moved while it was read, reading it again at" << m_loadingPath;
        startReader();
        return;
    }
    if (!startBuilding(std::move(content), m_loadingPath)) {
        endLoading(false);
        return;
    }
    buildSlice();
}

void GraphicScene::buildSlice()
{
    if (!m_builder)
        return;
    // About a frame's worth of objects at a time; the event loop turns in
    // between.
    constexpr int kSliceMs = 16;
    m_loading = true;
    const bool done = m_builder->build(this, kSliceMs);
    m_loading = false;
    if (!done) {
        m_sliceTimer->start();
        return;
    }
    endLoading(true);
}

void GraphicScene::endLoading(bool ok)
{
    m_builder.reset();
    if (m_sliceTimer)
        m_sliceTimer->stop();
    if (ok)
        clearSelection();
    m_loadOk = ok;
    emit loadFinished(ok);
}

void GraphicScene::cancelLoading()
{
    delete m_pageWatcher;
    m_pageWatcher = nullptr;
    m_builder.reset();
    if (m_sliceTimer)
        m_sliceTimer->stop();
}

QString GraphicScene::genObjectName(const QString& dataType, const QString& requested) const
{
    const auto& used = m_objectsByName;
    const QString trimmed = requested.trimmed();
    if (!trimmed.isEmpty() && !used.contains(trimmed))
        return trimmed;
    // The lowest free number. Numbers below the last one given stay taken
    // until an object goes, so a paste of thousands does not try every
    // number again for each object.
    const int from = m_nameNumberFrom.value(dataType, 1);
    for (int i = from; i <= qMax(from, int(used.size()) + 1); ++i) {
        const QString name = QStringLiteral("%1_%2").arg(dataType, QString::number(i));
        if (!used.contains(name)) {
            m_nameNumberFrom.insert(dataType, i + 1);
            return name;
        }
    }
    LOG_ERROR() << "can not generate name for " << dataType << "used object names: " << QStringList(used.keys()).join(',');
    return QString();
}

QString GraphicScene::createGxObject(const GxWidgetData* definition, const QPointF& point)
{
    if (!definition)
        return QString();
    GxWidget* widget = GxWidget::create(definition, deviceData() ? dynamic_cast<QObject*>(deviceData()) : nullptr);
    if (!widget)
        return QString();
    auto* object = new GxObject(widget);
    const QString name = genObjectName(widget->dataType(), widget->name());
    widget->setName(name);
    widget->setLabel(name);
    object->setData(0, 1);
    addItem(object);
    m_objectsByName.insert(name, object);
    object->setObjectPos(point, true);
    update(sceneRect());
    // A new object is selected, except while a page loads: a load ends with
    // nothing selected.
    if (!m_loading)
        object->setSelected(true);
    listenTo(object);
    if (object->size() == GxWidget::defaultSize() && m_fitAddedObjects)
        object->fitContent();
    return name;
}

void GraphicScene::listenTo(GxObject* object)
{
    // For the object's whole life: a delete takes it out of the scene and
    // its undo puts it back, so what it tells while out (held by the undo
    // step) is not heard.
    connect(object, &GxObject::dataChanged, this, [this, object](const QString& name) {
        if (object->scene() == this)
            onItemDataChanged(name);
    });
    connect(object, &GxObject::propertyChanged, this, [this, object](const GxWidget* widget, const QString& propName) {
        if (object->scene() != this)
            return;
        emit propertyChanged(widget, propName);
        onWidgetPropertyChanged(widget, propName);
    });
}

GxObject* GraphicScene::takeOut(GxObject* object)
{
    const auto it = m_objectsByName.constFind(object->name());
    if (it != m_objectsByName.cend() && *it == object)
        m_objectsByName.erase(it);
    // A number freed may be lower than the one new names start from.
    m_nameNumberFrom.clear();
    removeItem(object);
    return object;
}

void GraphicScene::deleteGxObject(const QString& name)
{
    GxObject* object = getGxObject(name);
    if (!object)
        return;
    takeOut(object)->deleteLater();
    update(sceneRect());
    if (m_manyObjects == 0)
        emit objectsRemoved({name});
}

GxObject* GraphicScene::getGxObject(const QString& name) const
{
    GxObject* object = m_objectsByName.value(name);
    return (object && object->scene() == this) ? object : nullptr;
}

QList<GxObject*> GraphicScene::getGxObjects(bool selectedOnly) const
{
    QList<GxObject*> list;
    const QList<QGraphicsItem*> all = selectedOnly ? selectedItems() : items();
    for (QGraphicsItem* item : all) {
        if (isObject(item))
            list.append(static_cast<GxObject*>(item));
    }
    return list;
}

GxObject* GraphicScene::getGxObjectByLabel(const QString& label) const
{
    for (GxObject* object : getGxObjects(false)) {
        if (object->label() == label)
            return object;
    }
    return nullptr;
}

QList<GxObject*> GraphicScene::getGroupObjects(const QString& group) const
{
    QList<GxObject*> list;
    for (GxObject* object : getGxObjects(false)) {
        if (object->widget() && object->widget()->groupName() == group)
            list.append(object);
    }
    return list;
}

bool GraphicScene::isSelectionGroupOf(const GxObject* object) const
{
    if (!object || !object->isSelected() || !object->widget())
        return false;
    const QString group = object->widget()->groupName();
    const QList<QGraphicsItem*> selected = selectedItems();
    if (group.isEmpty())
        return selected.size() == 1;
    int members = 0;
    for (GxObject* other : std::as_const(m_objectsByName)) {
        if (other->widget() && other->scene() == this && other->widget()->groupName() == group) {
            if (!other->isSelected())
                return false;
            ++members;
        }
    }
    return selected.size() == members;
}

QStringList GraphicScene::groupNames(bool selectedOnly) const
{
    QStringList names;
    for (GxObject* object : getGxObjects(selectedOnly)) {
        const QString group = object->widget() ? object->widget()->groupName() : QString();
        if (!group.isEmpty() && !names.contains(group))
            names.append(group);
    }
    return names;
}

QRectF GraphicScene::groupBoundingRect(const QString& group) const
{
    QRectF rect;
    for (GxObject* object : getGroupObjects(group))
        rect = rect.united(object->sceneBoundingRect());
    return rect;
}

QRectF GraphicScene::selectionBoundingRect() const
{
    QRectF rect;
    for (GxObject* object : getGxObjects(true))
        rect = rect.united(object->sceneBoundingRect());
    return rect;
}

QGraphicsItem* GraphicScene::highlightGxObject(const QString& name)
{
    GxObject* object = getGxObject(name);
    if (!object)
        return nullptr;
    clearSelection();
    object->setSelected(true);
    return object;
}

bool GraphicScene::selectGxObject(const QString& name)
{
    GxObject* object = getGxObject(name);
    if (!object)
        return false;
    object->setSelected(true);
    return true;
}

bool GraphicScene::isValidGroupName(const QString& name) const
{
    if (name.isEmpty())
        return false;
    return !(groupNames(false).contains(name) && !groupNames(true).contains(name));
}

QString GraphicScene::groupSelection(const QString& group)
{
    // A paste coming in slices is all in first: the step takes all of it.
    finishPasting();
    if (!isValidGroupName(group))
        return tr("invalid group name: %1").arg(group);
    const QList<GxObject*> selected = getGxObjects(true);
    bool anyUnlocked = false;
    for (GxObject* object : selected) {
        if (object->widget())
            object->widget()->setGroupName(group);
        anyUnlocked = anyUnlocked || !object->isLocked();
    }
    if (anyUnlocked) {
        for (GxObject* object : selected)
            object->setLocked(false);
    }
    return QString();
}

void GraphicScene::ungroupSelection()
{
    // A paste coming in slices is all in first: the step takes all of it.
    finishPasting();
    for (GxObject* object : getGxObjects(true)) {
        if (object->widget())
            object->widget()->setGroupName(QString());
    }
}

void GraphicScene::lockSelection()
{
    for (GxObject* object : getGxObjects(true))
        object->setLocked(true);
}

void GraphicScene::unlockSelection()
{
    for (GxObject* object : getGxObjects(true))
        object->setLocked(false);
}

void GraphicScene::addDocumentObjects(GxDoc* document)
{
    if (!document)
        return;
    ++m_manyObjects;
    document->create(this);
    --m_manyObjects;
    updateGroupedItems();
}

QStringList GraphicScene::addContentObjects(const GxPageContent& content, const QPoint& offset,
                                            const QStringList& names)
{
    ++m_manyObjects;
    const QStringList given = GxPageBuilder::addCopies(content, this, offset, names);
    --m_manyObjects;
    updateGroupedItems();
    return given;
}

namespace {
// From how many objects a paste or a copy is made in slices, and how many
// objects a slice may make (0: as many as its time allows).
int g_pasteInSlicesFrom = 1000;
int g_pasteSliceObjects = 0;
} // namespace

int GraphicScene::pasteInSlicesFrom()
{
    return g_pasteInSlicesFrom;
}

void GraphicScene::setPasteInSlicesFrom(int objects, int perSlice)
{
    g_pasteInSlicesFrom = objects;
    g_pasteSliceObjects = perSlice;
}

void GraphicScene::addContentObjectsInSlices(std::shared_ptr<const GxPageContent> content, const QPoint& offset,
                                             const QStringList& names, std::shared_ptr<QStringList> given)
{
    finishPasting();
    if (!content)
        return;
    // The selection goes as part of the step: the window follows it on the
    // next turn, with the new objects.
    ++m_manyObjects;
    clearSelection();
    --m_manyObjects;
    m_copier = std::make_unique<GxPageCopier>(std::move(content), offset, names);
    m_copierGiven = std::move(given);
    // The first slice now, the rest with the window's other work done in
    // slices, a turn at a time.
    if (copySome(QDeadlineTimer(kPasteSliceMs)))
        return;
    runInSlices([scene = QPointer<GraphicScene>(this), copier = m_copier.get()](const QDeadlineTimer& deadline) {
        // Done when the scene, or this paste, has gone (finished at once).
        return !scene || scene->m_copier.get() != copier || scene->copySome(deadline);
    });
}

bool GraphicScene::copySome(const QDeadlineTimer& deadline)
{
    if (!m_copier)
        return true;
    ++m_manyObjects;
    const bool done = m_copier->copy(this, deadline, deadline.isForever() ? 0 : g_pasteSliceObjects);
    --m_manyObjects;
    if (m_copierGiven)
        *m_copierGiven = m_copier->given();
    if (!done)
        return false;
    m_copier.reset();
    m_copierGiven.reset();
    updateGroupedItems();
    return true;
}

void GraphicScene::finishPasting()
{
    if (auto placing = std::exchange(m_placing, nullptr))
        placing(QDeadlineTimer(QDeadlineTimer::Forever));
    copySome(QDeadlineTimer(QDeadlineTimer::Forever));
}

void GraphicScene::placeInSlices(std::function<bool(const QDeadlineTimer&)> step)
{
    // One move at a time: the one before is all in place first.
    if (auto placing = std::exchange(m_placing, nullptr))
        placing(QDeadlineTimer(QDeadlineTimer::Forever));
    constexpr int kFirstSliceMs = 10;
    if (step(QDeadlineTimer(kFirstSliceMs)))
        return;
    m_placing = std::move(step);
    const quint64 serial = ++m_placingSerial;
    runInSlices([scene = QPointer<GraphicScene>(this), serial](const QDeadlineTimer& deadline) {
        // Gone, finished at once, or followed by another move.
        if (!scene || !scene->m_placing || scene->m_placingSerial != serial)
            return true;
        if (!scene->m_placing(deadline))
            return false;
        scene->m_placing = nullptr;
        return true;
    });
}

void GraphicScene::deleteGxObjects(const QStringList& names)
{
    QStringList removed;
    ++m_manyObjects;
    for (const QString& name : names) {
        if (!getGxObject(name))
            continue;
        deleteGxObject(name);
        removed << name;
    }
    --m_manyObjects;
    updateGroupedItems();
    if (!removed.isEmpty())
        emit objectsRemoved(removed);
}

QList<GxObject*> GraphicScene::takeGxObjects(const QStringList& names)
{
    QSet<QGraphicsItem*> wanted;
    wanted.reserve(names.size());
    for (const QString& name : names) {
        if (GxObject* object = getGxObject(name))
            wanted.insert(object);
    }
    QList<GxObject*> taken;
    taken.reserve(wanted.size());
    ++m_manyObjects;
    // From the top of the stacking order down: the scene keeps its items in
    // the order they came and takes the last one out at once, where one from
    // the middle has it look through all of them (a delete of thousands).
    const QList<QGraphicsItem*> order = items(Qt::DescendingOrder);
    for (QGraphicsItem* item : order) {
        if (wanted.contains(item))
            taken << takeOut(static_cast<GxObject*>(item));
    }
    --m_manyObjects;
    update(sceneRect());
    updateGroupedItems();
    // Given from the bottom up, so that putting them back in this order keeps
    // which one covers which.
    std::reverse(taken.begin(), taken.end());
    if (!taken.isEmpty()) {
        QStringList removed;
        removed.reserve(taken.size());
        for (const GxObject* object : std::as_const(taken))
            removed << object->name();
        emit objectsRemoved(removed);
    }
    return taken;
}

void GraphicScene::putBackGxObjects(const QList<GxObject*>& objects)
{
    ++m_manyObjects;
    for (GxObject* object : objects) {
        if (!object || object->scene())
            continue;
        addItem(object);
        m_objectsByName.insert(object->name(), object);
        object->setSelected(true);
    }
    --m_manyObjects;
    update(sceneRect());
    updateGroupedItems();
}

void GraphicScene::updateGroupedItems()
{
    if (m_loading || m_manyObjects > 0)
        return;
    const QList<QGraphicsItem*> selected = selectedItems();
    // Every object selected (an undo of a delete of all): no member is left
    // to select, and reading thousands of group names is spared.
    if (selected.size() >= m_objectsByName.size()) {
        qsizetype objects = 0;
        for (QGraphicsItem* item : selected)
            objects += isObject(item) ? 1 : 0;
        if (objects == m_objectsByName.size())
            return;
    }
    QSet<QString> groups;
    for (QGraphicsItem* item : selected) {
        const GxWidget* widget = isObject(item) ? static_cast<GxObject*>(item)->widget() : nullptr;
        if (widget && !widget->groupName().isEmpty())
            groups.insert(widget->groupName());
    }
    if (groups.isEmpty())
        return;
    QList<GxObject*> members;
    for (GxObject* object : std::as_const(m_objectsByName)) {
        const GxWidget* widget = object->widget();
        if (widget && object->scene() == this && !object->isSelected() && groups.contains(widget->groupName()))
            members << object;
    }
    if (members.isEmpty())
        return;
    // The members are selected in one step: each would otherwise tell the
    // selection changed on its own, and each telling was answered by
    // selecting the rest again (thousands of members took seconds).
    {
        const QSignalBlocker blocker(this);
        for (GxObject* object : std::as_const(members))
            object->setSelected(true);
    }
    emit selectionChanged();
}

void GraphicScene::onWidgetPropertyChanged(const GxWidget* widget, const QString& propName)
{
    // The members locked here tell their change too: the first one told
    // does the whole group (each told doing it again went through every
    // member once more, and as deep).
    if (!widget || propName != QLatin1String("locked") || widget->groupName().isEmpty() || m_lockingGroup)
        return;
    const bool locked = widget->isLocked();
    m_lockingGroup = true;
    for (GxObject* object : getGroupObjects(widget->groupName())) {
        if (object->isLocked() != locked)
            object->setLocked(locked);
    }
    m_lockingGroup = false;
}

void GraphicScene::moveGxObjects(const QPointF& delta, const QStringList& names, bool snapToGrid)
{
    // A paste coming in slices is all in first: the step takes all of it.
    finishPasting();
    QList<GxObject*> objects;
    objects.reserve(names.size());
    QSet<GxObject*> seen;
    for (const QString& name : names) {
        GxObject* object = getGxObject(name);
        if (object && !seen.contains(object)) {
            seen.insert(object);
            objects << object;
        }
    }
    moveObjects(delta, objects, snapToGrid);
}

void GraphicScene::moveObjects(const QPointF& delta, const QList<GxObject*>& objects, bool snapToGrid)
{
    finishPasting();
    if (!m_undoStack)
        return;
    const int w = int(sceneRect().width());
    const int h = int(sceneRect().height());
    // Every object moves by the same step, so none is left behind or put on
    // another: the step stops where the first of them would take its
    // top-left corner out of the scene. An object out there already holds
    // the step back in that direction only. Locked objects stay and hold
    // nothing back.
    QPoint step = delta.toPoint();
    if (snapToGrid && objects.size() == 1) {
        // One object alone snaps its corner to the grid.
        const int g = GraphicViewData::instance()->gridUnitValue();
        const QPointF from = objects.first()->pos();
        auto snapped = [g](double v) { return float(std::floor(float(qMax(0.0, v)) / g + 0.5) * g); };
        step = QPointF(snapped(from.x() + delta.x()), snapped(from.y() + delta.y())).toPoint() - from.toPoint();
    }
    const QPoint asked = step;
    bool any = false;
    QPoint lowest;
    QPoint highest;
    for (GxObject* object : objects) {
        if (object->isLocked())
            continue;
        const QPoint p = object->pos().toPoint();
        lowest = any ? QPoint(qMin(lowest.x(), p.x()), qMin(lowest.y(), p.y())) : p;
        highest = any ? QPoint(qMax(highest.x(), p.x()), qMax(highest.y(), p.y())) : p;
        any = true;
    }
    auto limit = [](int step, int low, int high, int far) {
        if (step < 0)
            return qMax(step, qMin(0, -low));
        if (step > 0)
            return qMin(step, qMax(0, far - high));
        return 0;
    };
    if (any)
        step = QPoint(limit(step.x(), lowest.x(), highest.x(), w), limit(step.y(), lowest.y(), highest.y(), h));
    QList<MoveGxObjectCommand::Moved> moved;
    moved.reserve(objects.size());
    for (GxObject* object : objects) {
        const QPoint from = object->pos().toPoint();
        moved.append({object, object->name(), from, from + step});
    }
    m_undoStack->push(new MoveGxObjectCommand(std::move(moved), this));
    if (step == asked)
        return;
    if (step.isNull())
        emit statusMessage(tr("The widgets were not moved: the move would take some of them off the page."),
                           kStatusMs);
    else
        emit statusMessage(tr("The move stopped at the edge of the page: every widget moved by (%1, %2).")
                               .arg(QString::number(step.x()), QString::number(step.y())),
                           kStatusMs);
}

void GraphicScene::keyPressEvent(QKeyEvent* event)
{
    QPointF step;
    switch (event->key()) {
    case Qt::Key_Left: step = QPointF(-1, 0); break;
    case Qt::Key_Up: step = QPointF(0, -1); break;
    case Qt::Key_Right: step = QPointF(1, 0); break;
    case Qt::Key_Down: step = QPointF(0, 1); break;
    default: QGraphicsScene::keyPressEvent(event); return;
    }
    if (event->modifiers() & Qt::AltModifier)
        step *= GraphicViewData::instance()->gridUnitValue();
    // The selected objects themselves: a step on thousands looks none up by name.
    moveObjects(step, getGxObjects(true), false);
    event->accept();
}

void GraphicScene::changedObjects(int count)
{
    // A few objects: each one's own area is repainted, as usual.
    if (count >= kManyObjects)
        update();
}

void GraphicScene::doAlignment(int alignment)
{
    // A paste coming in slices is all in first: the step takes all of it.
    finishPasting();
    if (!m_undoStack)
        return;
    const QRectF r = selectionBoundingRect();
    const int w = int(sceneRect().width());
    const int h = int(sceneRect().height());
    QHash<QString, QRectF> groupRects;
    const QList<GxObject*> selected = getGxObjects(true);
    QList<MoveGxObjectCommand::Moved> moved;
    moved.reserve(selected.size());
    for (GxObject* object : selected) {
        const QPoint p = object->pos().toPoint();
        const QString group = object->widget() ? object->widget()->groupName() : QString();
        QRectF b;
        if (!group.isEmpty()) {
            if (!groupRects.contains(group))
                groupRects.insert(group, groupBoundingRect(group));
            b = groupRects.value(group);
        } else {
            b = object->sceneBoundingRect();
        }
        int x = p.x();
        int y = p.y();
        switch (alignment) {
        case Qt::AlignLeft: x = int(r.left() - b.left() + p.x()); break;
        case Qt::AlignRight: x = int((r.left() + r.width()) - (b.left() + b.width()) + p.x()); break;
        case Qt::AlignHCenter: x = int((r.width() / 2 + r.left()) - (b.width() / 2 + b.left()) + p.x()); break;
        case Qt::AlignTop: y = int(r.top() - b.top() + p.y()); break;
        case Qt::AlignBottom: y = int((r.top() + r.height()) - (b.top() + b.height()) + p.y()); break;
        case Qt::AlignVCenter: y = int((r.height() / 2 + r.top()) - (b.height() / 2 + b.top()) + p.y()); break;
        default: break;
        }
        if (x < 0)
            x = 0;
        x = qMin(x, int(w - b.width()));
        if (y < 0)
            y = 0;
        y = qMin(y, int(h - b.height()));
        moved.append({object, object->name(), p, QPoint(x, y)});
    }
    // The objects themselves: a step on thousands looks none up by name, and
    // places them a slice at a time.
    m_undoStack->push(new MoveGxObjectCommand(std::move(moved), this));
}

void GraphicScene::initCanvas(const QMap<QString, QString>& attributes)
{
    if (m_canvas)
        return;
    m_canvas = new GxCanvas(this);
    m_canvas->setObjectName(QStringLiteral("Canvas"));
    const int length = GraphicViewData::instance()->sceneLength();
    bool ok = false;
    int width = attributes.value(QStringLiteral("width")).toInt(&ok);
    if (!ok)
        width = length;
    int height = attributes.value(QStringLiteral("height")).toInt(&ok);
    if (!ok)
        height = length;
    m_canvas->setSize(QSize(width, height));
    if (attributes.contains(QStringLiteral("backgroundColor")))
        m_canvas->setBackgroundColor(GxDoc::stringToColor(attributes.value(QStringLiteral("backgroundColor"))));
    updateSceneRect();
    invalidate(sceneRect(), QGraphicsScene::BackgroundLayer);
    connect(m_canvas, &GxCanvas::propertyChanged, this, &GraphicScene::onCanvasPropertyChanged);
}

void GraphicScene::resizeCanvas(const QSize& size)
{
    if (!m_canvas)
        return;
    m_resizingCanvas = true;
    m_canvas->setSize(size);
    m_resizingCanvas = false;
}

void GraphicScene::updateSceneRect()
{
    if (!m_canvas)
        return;
    const QSize size = m_canvas->size();
    const QRectF canvasRect(0, 0, size.width(), size.height());
    if (canvasRect == sceneRect())
        return;
    const int length = GraphicViewData::instance()->sceneLength();
    QRectF rect = sceneRect();
    rect.setWidth(qMax(length, size.width()));
    rect.setHeight(qMax(length, size.height()));
    setSceneRect(rect);
}

void GraphicScene::onCanvasPropertyChanged(const QString& propName)
{
    // An undo step's change is told by the undo stack.
    if (!m_resizingCanvas)
        m_changed = true;
    ++m_editSerial;
    reportModified();
    if (propName == QLatin1String("size"))
        updateSceneRect();
    // The views keep the canvas drawn: they draw it again.
    invalidate(sceneRect(), QGraphicsScene::BackgroundLayer);
    update();
}

void GraphicScene::onItemDataChanged(const QString& name)
{
    Q_UNUSED(name)
    m_changed = true;
    ++m_editSerial;
    // A step on thousands of objects reports each object's change: the page
    // is told modified once, not once for each.
    if (!m_reportedModified)
        reportModified();
}

void GraphicScene::reportModified()
{
    m_reportedModified = isModified();
    emit dataChanged(m_reportedModified);
}

void GraphicScene::onChangedStateChanged()
{
    reportModified();
}

bool GraphicScene::isModified() const
{
    if (m_undoStack && !m_undoStack->isClean())
        return true;
    return m_changed;
}

void GraphicScene::setChanged(bool changed)
{
    m_changed = changed;
    ++m_editSerial;
    reportModified();
}

void GraphicScene::clearHistory()
{
    if (m_undoStack)
        m_undoStack->clear();
    m_changed = false;
    reportModified();
}

QStringList GraphicScene::recentWidgetTypes() const
{
    if (!m_host)
        return {};
    QStringList list = hostSetting(m_host->hostPath(), kRecentKey, QString()).toString().split(QLatin1Char(','));
    list.removeAll(QString());
    return list;
}

void GraphicScene::updateRecentList(const QString& dataType)
{
    if (!m_host || dataType.isEmpty())
        return;
    // Empty entries (left by earlier versions) are dropped: the menu built
    // from this list would offer a widget without a type.
    QStringList list = recentWidgetTypes();
    list.removeAll(dataType);
    list.prepend(dataType);
    while (list.size() > kRecentMax)
        list.removeLast();
    setHostSetting(m_host->hostPath(), kRecentKey, list.join(QLatin1Char(',')));
}

void GraphicScene::addGxObject(const GxWidgetData* definition, const QPointF& point)
{
    if (!definition || !m_undoStack)
        return;
    updateRecentList(definition->dataType);
    m_undoStack->push(new AddGxObjectCommand(definition, point, this));
}

QString GraphicScene::addGxObjectByType(const QPointF& point, const QString& typeKey)
{
    const GxWidgetData* definition = GxLibDB::instance()->widgetData(typeKey);
    if (!definition)
        return QString();
    addGxObject(definition, point);
    return typeKey;
}

bool GraphicScene::addCompositeGxObjects(const QByteArray& fragment, const QPointF* point)
{
    if (!m_undoStack)
        return false;
    auto content = std::make_shared<GxPageContent>(
        GxPageReader::read(QString::fromUtf8(fragment), appDir().absolutePath()));
    if (!content->ok) {
        LOG_ERROR() << "no page fragment to insert:" << content->error;
        return false;
    }
    const QPoint offset = point ? QPoint(int(point->x()), int(point->y())) - content->canvasPos : QPoint();
    pushPageObjects(std::move(content), offset);
    return true;
}

// ---- page writing

QMap<QString, QString> GraphicScene::pageCanvasAttributes(QMap<QString, QString> canvasAttributes,
                                                          bool selectedOnly, QList<GxWidget*>* widgets) const
{
    QRectF rect;
    if (selectedOnly)
        rect = selectionBoundingRect();
    else if (m_canvas)
        rect = QRectF(0, 0, m_canvas->size().width(), m_canvas->size().height());
    else
        rect = sceneRect();
    canvasAttributes.insert(QStringLiteral("x"), gNumber(rect.left()));
    canvasAttributes.insert(QStringLiteral("y"), gNumber(rect.top()));
    canvasAttributes.insert(QStringLiteral("width"), gNumber(rect.width()));
    canvasAttributes.insert(QStringLiteral("height"), gNumber(rect.height()));
    // Written in stacking order, the bottom first: read back, each widget
    // goes on top of those before it, so that widgets of equal z-order are
    // stacked again as they are now (and as a browser stacks them, later on
    // top). The scene's own item order is topmost first.
    const QList<QGraphicsItem*> stacked = items(Qt::AscendingOrder);
    for (QGraphicsItem* item : stacked) {
        if (!isObject(item) || (selectedOnly && !item->isSelected()))
            continue;
        if (GxWidget* widget = static_cast<GxObject*>(item)->widget())
            widgets->append(widget);
    }
    return canvasAttributes;
}

QString GraphicScene::documentXml(QMap<QString, QString> canvasAttributes, bool selectedOnly,
                                  bool withCompTypeInfos) const
{
    QList<GxWidget*> widgets;
    canvasAttributes = pageCanvasAttributes(std::move(canvasAttributes), selectedOnly, &widgets);
    // The widgets are written straight into the text; only the type
    // information goes through a document tree.
    QDomDocument infos;
    if (withCompTypeInfos) {
        infos.appendChild(infos.createElement(QStringLiteral("grDoc")));
        addCompTypeInfo(infos, widgets);
    }
    return GxPageWriter::pageText(widgets, canvasAttributes,
                                  infos.documentElement().firstChildElement(QStringLiteral("compTypeInfos")));
}

QString GraphicScene::compositeXml(bool selectedOnly, bool withCompTypeInfos) const
{
    return documentXml({}, selectedOnly, withCompTypeInfos);
}

void GraphicScene::addCompTypeInfo(QDomDocument& document, const QList<GxWidget*>& widgets) const
{
    ISedonaData* data = deviceData();
    Schema* schema = data ? data->schema() : nullptr;
    if (!schema) {
        // Offline: rebuild nothing, but keep what the page carried for the
        // types it still names, or the controller loses them.
        const QDomElement kept = keptCompTypeInfos(document, widgets);
        if (!kept.isNull())
            document.documentElement().appendChild(kept);
        return;
    }
    document.documentElement().appendChild(GxDoc::buildCompTypeInfos(document, widgets, schema));
}

QDomElement GraphicScene::keptCompTypeInfos(QDomDocument& document, const QList<GxWidget*>& widgets) const
{
    const QDomElement loaded = m_loadedTypeInfos.documentElement();
    if (loaded.isNull())
        return QDomElement();
    QSet<QString> named;
    for (const GxWidget* widget : widgets) {
        const auto events = widget->valueEvents();
        for (const GxValueEvent& event : events) {
            const QString type = event.dataSource.value(QStringLiteral("typeName")).toString();
            if (!type.isEmpty())
                named.insert(type);
        }
    }
    QDomElement infos = document.createElement(QStringLiteral("compTypeInfos"));
    for (QDomElement info = loaded.firstChildElement(QStringLiteral("compTypeInfo")); !info.isNull();
         info = info.nextSiblingElement(QStringLiteral("compTypeInfo"))) {
        if (named.contains(info.attribute(QStringLiteral("typeName"))))
            infos.appendChild(document.importNode(info, true));
    }
    LOG_WARN() << "no device schema: the component type information of the loaded page is kept";
    return infos;
}

namespace {

// Writes the whole file or leaves the old one; the empty text on success.
QString writePageFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        const QString error = GraphicScene::tr("can not open file(%1), error: %2").arg(path, file.errorString());
        LOG_ERROR() << error;
        return error;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString error = GraphicScene::tr("can not write file(%1), error: %2").arg(path, file.errorString());
        LOG_ERROR() << error;
        file.cancelWriting();
        return error;
    }
    return QString();
}

} // namespace

QMap<QString, QString> GraphicScene::saveAttributes() const
{
    QMap<QString, QString> attributes;
    if (m_canvas)
        attributes.insert(QStringLiteral("backgroundColor"), GxDoc::colorToString(m_canvas->backgroundColor()));
    return attributes;
}

QString GraphicScene::saveToFile(const QString& path)
{
    finishPendingWork();
    const QString pending = waitForSave();
    Q_UNUSED(pending)
    const QString error = writePageFile(path, documentXml(saveAttributes(), false, true).toUtf8());
    if (!error.isEmpty())
        return error;
    if (m_undoStack)
        m_undoStack->setClean();
    m_changed = false;
    reportModified();
    return QString();
}

namespace {
int g_saveSliceObjects = 0;
}

void GraphicScene::setSaveSliceForTesting(int objects)
{
    g_saveSliceObjects = objects;
}

void GraphicScene::saveToFileInBackground(const QString& path)
{
    finishPendingWork();
    waitForSave();
    m_savePath = path;
    m_saveRestarts = 0;
    startSaveReader();
    if (!m_saveSliceTimer) {
        m_saveSliceTimer = new QTimer(this);
        m_saveSliceTimer->setSingleShot(true);
        m_saveSliceTimer->setInterval(0);
        connect(m_saveSliceTimer, &QTimer::timeout, this, [this] { readSaveSlice(false); });
    }
    readSaveSlice(false);
}

void GraphicScene::startSaveReader()
{
    QList<GxWidget*> widgets;
    const QMap<QString, QString> attributes = pageCanvasAttributes(saveAttributes(), false, &widgets);
    QDomDocument infos;
    infos.appendChild(infos.createElement(QStringLiteral("grDoc")));
    addCompTypeInfo(infos, widgets);
    m_saveReader = std::make_unique<GxPageSnapshotReader>(
        widgets, attributes, infos.documentElement().firstChildElement(QStringLiteral("compTypeInfos")));
    m_savedSerial = m_editSerial;
}

void GraphicScene::readSaveSlice(bool toTheEnd)
{
    if (!m_saveReader)
        return;
    // The page read so far no longer is the page: read it again. After a
    // few such turns the rest goes in one piece, so that edits in a row
    // cannot hold a save back for ever.
    constexpr int kRestartsInSlices = 3;
    if (m_savedSerial != m_editSerial) {
        ++m_saveRestarts;
        startSaveReader();
    }
    constexpr int kSliceMs = 8;
    const bool whole = toTheEnd || m_saveRestarts > kRestartsInSlices;
    const bool done = whole ? m_saveReader->readSome(QDeadlineTimer::Forever)
                     : g_saveSliceObjects > 0 ? m_saveReader->readSome(QDeadlineTimer::Forever, g_saveSliceObjects)
                                              : m_saveReader->readSome(QDeadlineTimer(kSliceMs));
    if (!done) {
        m_saveSliceTimer->start();
        return;
    }
    if (m_saveSliceTimer)
        m_saveSliceTimer->stop();
    const GxPageSnapshot snapshot = m_saveReader->take();
    m_saveReader.reset();
    const QString path = m_savePath;
    m_saveWatcher = new QFutureWatcher<QString>(this);
    connect(m_saveWatcher, &QFutureWatcherBase::finished, this, &GraphicScene::finishBackgroundSave);
    m_saveWatcher->setFuture(QtConcurrent::run([snapshot, path] {
        return writePageFile(path, GxPageWriter::pageText(snapshot).toUtf8());
    }));
}

QString GraphicScene::waitForSave()
{
    readSaveSlice(true);
    if (!m_saveWatcher)
        return QString();
    m_saveWatcher->waitForFinished();
    const QString error = m_saveWatcher->result();
    finishBackgroundSave();
    return error;
}

void GraphicScene::finishBackgroundSave()
{
    if (!m_saveWatcher)
        return;
    QFutureWatcher<QString>* watcher = std::exchange(m_saveWatcher, nullptr);
    watcher->disconnect(this);
    const QString error = watcher->result();
    watcher->deleteLater();
    if (error.isEmpty() && m_savedSerial == m_editSerial) {
        if (m_undoStack)
            m_undoStack->setClean();
        m_changed = false;
        // Marking the stack clean moves no index: nothing changed since.
        m_savedSerial = m_editSerial;
    }
    reportModified();
    emit saveFinished(error);
}

QString GraphicScene::replaceControllerName(const QString& text) const
{
    QString result = text;
    if (m_host)
        result.replace(QStringLiteral("$CONTROLLER_NAME$"), m_host->controllerName());
    return result;
}

QString GraphicScene::saveWebConfig()
{
    const QString path = appDir().filePath(QStringLiteral("grweb/public/app/config.php"));
    QSettings settings;
    settings.beginGroup(QStringLiteral("Graphics/ftp"));
    const bool asRoot = settings.value(QStringLiteral("graphicsAsWebRoot"), true).toBool();
    QString title = replaceControllerName(settings.value(QStringLiteral("webPageTitle"), QStringLiteral("Zel Graphics")).toString());
    const QString logoSetting = settings.value(QStringLiteral("loginLogoPath")).toString().trimmed();
    settings.endGroup();

    QString logo = QStringLiteral("../img/zel-big.png");
    if (!logoSetting.isEmpty()) {
        const QString absolute = QDir(appDir()).absoluteFilePath(logoSetting);
        if (QFileInfo(absolute).isFile())
            logo = QDir(appDir().filePath(QStringLiteral("grweb/public/app"))).relativeFilePath(absolute);
    }
    // The title and the logo path become PHP single-quoted literals: a
    // heredoc marker or a quote in them cannot end the literal.
    title.replace(QRegularExpression(QStringLiteral("[\\r\\n]+")), QStringLiteral(" "));
    QString text;
    text += QStringLiteral("<?php\n\n  class Config {\n");
    text += QStringLiteral("    public static $graphicsAsWebRoot = %1;\n").arg(asRoot ? QStringLiteral("true") : QStringLiteral("false"));
    text += QStringLiteral("    public static $webPageTitle = '%1';\n").arg(phpSingleQuoted(title));
    text += QStringLiteral("    public static $loginLogoPath = '%1';\n").arg(phpSingleQuoted(logo));
    text += QStringLiteral("  };\n\n?>\n");

    makeSubDirs(QStringLiteral("grweb/public/app"), appDir());
    // Unchanged settings leave the file (and its time) alone, so that a
    // changed deployment does not send it again.
    const QString failure = writeFileIfChanged(path, text.toUtf8());
    if (!failure.isEmpty()) {
        const QString error = QStringLiteral("can not open file(%1), error: %2").arg(path, failure);
        LOG_ERROR() << error;
        return error;
    }
    return QString();
}

QString GraphicScene::saveWebIndex()
{
    QSettings settings;
    const QString rawTitle = settings.value(QStringLiteral("Graphics/ftp/webPageTitle"), QStringLiteral("Zel Graphics")).toString();
    const QString title = replaceControllerName(rawTitle).toHtmlEscaped();
    QString base = GraphicsDeployPaths::baseRelativePath();
    // The base path goes into script string literals: only plain URL path
    // characters are let through.
    static const QRegularExpression plainPath(QStringLiteral("^[A-Za-z0-9/._-]*$"));
    if (!plainPath.match(base).hasMatch() || base.contains(QStringLiteral(".."))) {
        LOG_ERROR() << "deployment base path refused for index.html:" << base;
        base = QStringLiteral("sdcard/zel");
    }
    if (!base.startsWith(QLatin1Char('/')))
        base.prepend(QLatin1Char('/'));
    if (!base.endsWith(QLatin1Char('/')))
        base.append(QLatin1Char('/'));

    QString t;
    t += QStringLiteral("<!DOCTYPE html>\n<html lang='en'>\n<head>\n");
    t += QStringLiteral("  <meta charset='utf-8'>\n");
    t += QStringLiteral("  <meta name='viewport' content='width=device-width, initial-scale=1.0'>\n");
    t += QStringLiteral("  <meta name='description' content=''>\n");
    t += QStringLiteral("  <title>%1</title>\n").arg(title);
    t += QStringLiteral("  <script> \n");
    t += QStringLiteral("    var path = window.location.pathname;\n");
    t += QStringLiteral("    var proxyPrefix = '/r/h/ip/';\n");
    t += QStringLiteral("    var proxied = window.location.pathname.substr(0, proxyPrefix.length) == proxyPrefix;\n");
    t += QStringLiteral("    if (proxied) {\n");
    t += QStringLiteral("      if (path[path.length-1] == '/')\n");
    t += QStringLiteral("        window.location.href = path.substring(0, path.length-1) + '%1app/landing_page.php';\n").arg(base);
    t += QStringLiteral("      else if (path.lastIndexOf('index.html') != -1)\n");
    t += QStringLiteral("        window.location.href = path + '/..%1app/landing_page.php';\n").arg(base);
    t += QStringLiteral("      else\n");
    t += QStringLiteral("        window.location.href = path + '%1app/landing_page.php';\n").arg(base);
    t += QStringLiteral("    } else\n");
    t += QStringLiteral("      window.location.href = '%1app/landing_page.php';\n").arg(base);
    t += QStringLiteral("  </script> \n</head>\n<body/>\n</html>\n");

    makeSubDirs(QStringLiteral("grweb/public"), appDir());
    const QString path = appDir().filePath(QStringLiteral("grweb/public/index.html"));
    const QString failure = writeFileIfChanged(path, t.toUtf8());
    if (!failure.isEmpty()) {
        const QString error = QStringLiteral("can not open index file(%1), error: %2").arg(path, failure);
        LOG_ERROR() << error;
        return error;
    }
    return QString();
}
