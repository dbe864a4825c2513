#include "graphic_view.h"

#include "asking.h"

#include "browser_item.h"
#include "dispose_later.h"
#include "edit_actions_dialog.h"
#include "edit_link_dialog.h"
#include "graphic_scene.h"
#include "graphic_tree_view.h"
#include "property.h"
#include "graphic_view_data.h"
#include "graphics_deploy_paths.h"
#include "gx_doc.h"
#include "gx_object.h"
#include "gx_property_visitor.h"
#include "gx_widget.h"
#include "i_data_handle.h"
#include "i_graphics_host.h"
#include "icomponent.h"
#include "input_dialog.h"
#include "isedona_data.h"
#include "logger.h"
#include "settings.h"
#include "tree_property_browser.h"
#include "utils.h"
#include "variant_property_manager.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QUndoStack>
#include <QUrl>

#include <cmath>
#include <utility>

GraphicView::GraphicView(IGraphicsHost* host, const QString& filePath, VariantPropertyManager* manager,
                         TreePropertyBrowser* browser, QWidget* parent)
    : QGraphicsView(parent)
    , m_gridPen(QColor(200, 200, 200, 120), 0, Qt::SolidLine)
    , m_host(host)
    , m_filePath(filePath)
    , m_manager(manager)
    , m_browser(browser)
{
    setAcceptDrops(true);
    setDragMode(QGraphicsView::RubberBandDrag);
    m_visitor = new GxPropertyVisitor(browser, manager, this);
    m_selectionTimer = new QTimer(this);
    m_selectionTimer->setSingleShot(true);
    m_selectionTimer->setInterval(0);
    connect(m_selectionTimer, &QTimer::timeout, this, [this] {
        m_selectionUpdatePending = false;
        updatePropertyBrowser(false);
    });
    preloadZelServiceComp();
}

void GraphicView::preloadZelServiceComp()
{
    // Deploying graphics looks for the service component below "service":
    // its children are asked for now, so that it is there by then.
    ISedonaData* data = m_host ? m_host->deviceData() : nullptr;
    if (!data)
        return; // offline: nothing to ask
    IComponent* app = data->appComponent();
    IComponent* service = app ? app->childByName(QStringLiteral("service")) : nullptr;
    if (!service) {
        LOG_ERROR() << "service folder is missing, can not deploy graphics later!";
        return;
    }
    if (!service->isChildrenDataLoaded(Tree))
        service->loadChildrenData(Tree);
}

GraphicView::~GraphicView()
{
    if (GraphicScene* s = graphicScene())
        s->cancelLoading();
    if (QGraphicsScene* s = scene()) {
        s->disconnect(this);
        s->deleteLater();
    }
    if (m_visitor)
        m_visitor->clear();
    delete m_handle;
}

GraphicScene* GraphicView::graphicScene() const
{
    return qobject_cast<GraphicScene*>(scene());
}

bool GraphicView::init(IDataHandle* handle, int viewId)
{
    m_viewId = viewId;
    IDataHandle* old = m_handle;
    m_handle = handle;
    LOG_INFO() << "start to open graphic file: " << m_filePath;
    // A page opened again: the load of the scene before ends here.
    if (GraphicScene* previous = graphicScene()) {
        previous->cancelLoading();
        disconnect(previous, &GraphicScene::loadFinished, this, nullptr);
    }
    m_pendingFocus.clear();
    auto* s = new GraphicScene(handle ? handle->undoStack() : nullptr, m_host.get(), parent());
    const int length = GraphicViewData::instance()->sceneLength();
    s->setSceneRect(0, 0, length, length);
    setScene(s);
    centerOn(0, 0);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    // The canvas and its grid are drawn once and kept: a repaint of a page
    // of thousands of widgets would otherwise draw every grid line again.
    // The page's scene says when the canvas changes.
    setCacheMode(QGraphicsView::CacheBackground);
    // The page is read on a worker and its objects come a slice at a time;
    // until they are all in, the view takes no mouse edits.
    m_loadError.clear();
    setInteractive(false);
    connect(s, &GraphicScene::loadFinished, this, &GraphicView::onLoadFinished);
    connect(s, &QGraphicsScene::selectionChanged, this, &GraphicView::onSceneSelectionChanged);
    connect(s, &GraphicScene::propertyChanged, m_visitor, &GxPropertyVisitor::onPropertyChanged);
    connect(s, &GraphicScene::statusMessage, this, &GraphicView::statusMessage);
    connect(s, &GraphicScene::propertyChanged, this, [this](const GxWidget* widget, const QString& propName) {
        if (widget && propName == QLatin1String("text"))
            emit widgetTextChanged(m_filePath, widget->name(), widget->storedValue(propName).toString());
    });
    connect(s, &GraphicScene::dataChanged, this, &GraphicView::onDataChanged);
    connect(s, &GraphicScene::objectsRemoved, this,
            [this](const QStringList& names) { emit widgetsRemoved(m_filePath, names); });
    connect(s, &GraphicScene::saveFinished, this, [this](const QString& error) {
        emit saveFinished(!error.isEmpty() ? error : std::exchange(m_webSaveError, QString()));
    });
    connect(GraphicViewData::instance(), &GraphicViewData::dataChanged, this, &GraphicView::onViewDataChanged,
            Qt::UniqueConnection);
    s->loadFileAsync(m_filePath);
    updatePropertyBrowser(false);
    delete old;
    return true;
}

bool GraphicView::isLoading() const
{
    GraphicScene* s = graphicScene();
    return s && s->isLoading();
}

void GraphicView::onLoadFinished(bool ok)
{
    setInteractive(true);
    updatePropertyBrowser(false);
    if (!ok && QFileInfo::exists(m_filePath)) {
        // A page that exists but cannot be read opens empty; saving the empty
        // scene over it would lose the page, so that is refused and said.
        m_loadError = tr("The graphic file %1 could not be read. It is shown empty and will not be saved over; "
                         "to keep widgets made here, copy them, make a page with New Graphic... in the navigation "
                         "tree's menu and paste them there.")
                          .arg(QDir::toNativeSeparators(m_filePath));
        LOG_ERROR() << "failed to load graphic file: " << m_filePath;
        // Said from the event loop, not from inside the scene's load.
        QMetaObject::invokeMethod(
            this,
            [this] {
                Ask::warning(this, parentWidget() ? parentWidget() : this, tr("Failed to open"), m_loadError);
            },
            Qt::QueuedConnection);
    }
    const QString focus = std::exchange(m_pendingFocus, QString());
    if (!focus.isEmpty())
        focusGraphicWidget(focus);
    emit pageLoaded(ok);
}

QString GraphicView::label()
{
    return QFileInfo(m_filePath).baseName();
}

IComponent* GraphicView::component()
{
    return m_handle ? dynamic_cast<IComponent*>(m_handle->component()) : nullptr;
}

bool GraphicView::isModified()
{
    GraphicScene* s = graphicScene();
    return s && s->isModified();
}

GraphicScene* GraphicView::sceneToSave(QString* error)
{
    GraphicScene* s = graphicScene();
    if (!s)
        return nullptr;
    // The whole page is in the scene before it is written.
    if (s->isLoading())
        s->finishLoading();
    if (!m_loadError.isEmpty()) {
        *error = m_loadError;
        return nullptr;
    }
    return s;
}

// The web files are regenerated whether the page can be written or not; the
// first failure of the two, or the empty text.
static QString saveWebFiles(GraphicScene* s)
{
    const QString configError = s->saveWebConfig();
    const QString indexError = s->saveWebIndex();
    return !configError.isEmpty() ? configError : indexError;
}

QString GraphicView::save()
{
    QString error;
    GraphicScene* s = sceneToSave(&error);
    if (!s)
        return error;
    // A page that could not be written is reported and stays modified.
    error = s->saveToFile(m_filePath);
    const QString webError = saveWebFiles(s);
    return !error.isEmpty() ? error : webError;
}

QString GraphicView::saveInBackground()
{
    QString error;
    GraphicScene* s = sceneToSave(&error);
    if (!s)
        return error;
    m_webSaveError = saveWebFiles(s);
    s->saveToFileInBackground(m_filePath);
    return QString();
}

void GraphicView::cancelChanges()
{
    if (GraphicScene* s = graphicScene())
        s->clearHistory();
}

IClipboard* GraphicView::clipboard()
{
    return graphicScene();
}

void GraphicView::deinit()
{
    deleteLater();
}

void GraphicView::setViewData(const QVariant& value, int key)
{
    if (key == 0) {
        m_filePath = value.toString();
        // A page moved while it still loads is read from its new place.
        if (GraphicScene* s = graphicScene())
            s->followLoadingPath(m_filePath);
    } else
        m_viewData.insert(key, value);
}

QVariant GraphicView::viewData(int key)
{
    if (key == 0)
        return m_filePath;
    return m_viewData.value(key);
}

void GraphicView::onValueChanged(Property* property, const QVariant& value)
{
    if (m_visitor)
        m_visitor->onValueChanged(property, value);
}

void GraphicView::onPropertyDestroyed(Property* property)
{
    if (m_visitor)
        m_visitor->onPropertyDestroyed(property);
}

void GraphicView::clear()
{
    m_pendingGroups.clear();
    if (m_visitor)
        m_visitor->clear();
}

void GraphicView::onSceneSelectionChanged()
{
    // A command that changes the selection of many objects reports each
    // change: the panel follows a large selection, or one changed by a step
    // on many objects, once, on the next turn of the event loop, and a small
    // one at once.
    if (m_selectionUpdatePending)
        return;
    GraphicScene* s = graphicScene();
    if (s && (s->isChangingManyObjects() || s->selectedItems().size() > kGroupsPerSlice)) {
        m_selectionUpdatePending = true;
        m_selectionTimer->start();
        return;
    }
    updatePropertyBrowser(false);
}

void GraphicView::onDataChanged(bool changed)
{
    emit dataChanged(m_filePath, changed);
}

void GraphicView::onViewDataChanged()
{
    GraphicScene* s = graphicScene();
    if (!s)
        return;
    const int length = GraphicViewData::instance()->sceneLength();
    if (GxCanvas* canvas = s->canvas())
        s->setSceneRect(0, 0, qMax(length, canvas->size().width()), qMax(length, canvas->size().height()));
    else
        s->setSceneRect(0, 0, length, length);
    // The grid may have changed.
    resetCachedContent();
    viewport()->update();
}

bool GraphicView::focusGraphicWidget(const QString& widgetName)
{
    GraphicScene* s = graphicScene();
    if (s && s->isLoading() && !widgetName.isEmpty()) {
        // Focused once the page is in.
        m_pendingFocus = widgetName;
        return true;
    }
    QGraphicsItem* item = s && !widgetName.isEmpty() ? s->highlightGxObject(widgetName) : nullptr;
    if (!item)
        return false;
    ensureVisible(item, 50, 50);
    return true;
}

void GraphicView::clearPropertyBrowser()
{
    m_pendingGroups.clear();
    m_browser->clear();
    // The visitor forgets its entries before they go: told of each entry
    // going, it would search all the others, tens of thousands for a large
    // selection.
    m_visitor->clear();
    // A panel of thousands of objects has tens of thousands of entries:
    // they go over the next turns of the event loop.
    m_manager->clearLater();
}

void GraphicView::updatePropertyBrowser(bool reset)
{
    GraphicScene* s = graphicScene();
    if (!m_browser || !m_manager)
        return;
    if (m_browser->visibleRegion().isEmpty() || !s) {
        clearPropertyBrowser();
        return;
    }
    if (reset)
        clearPropertyBrowser();
    const QList<GxObject*> selected = s->getGxObjects(true);
    QSet<QObject*> selectedWidgets;
    for (GxObject* o : selected) {
        if (o->widget())
            selectedWidgets.insert(o->widget());
    }
    QSet<QObject*> shown = m_visitor->getDataObjects();
    QList<QObject*> gone;
    for (QObject* obj : std::as_const(shown)) {
        if (!selectedWidgets.contains(obj))
            gone << obj;
    }
    // Taking groups out one by one costs the whole panel each: beyond a few
    // the panel is made again.
    if (gone.size() > kGroupsPerSlice) {
        clearPropertyBrowser();
        shown.clear();
    } else {
        for (QObject* obj : std::as_const(gone))
            m_visitor->removeProperties(obj);
    }
    m_pendingGroups.clear();
    for (GxObject* o : selected) {
        GxWidget* w = o->widget();
        if (w && !shown.contains(w))
            m_pendingGroups << QPointer<GxWidget>(w);
    }
    if (selected.isEmpty() && s->canvas() && !shown.contains(s->canvas())) {
        if (Property* group = m_visitor->createProperties(s->canvas()))
            m_browser->addProperty(group);
    }
    // A few at once; a large selection from the next turn on, as this turn
    // has taken the command that changed it.
    if (m_pendingGroups.size() <= kGroupsPerSlice)
        addPendingGroups(QDeadlineTimer(QDeadlineTimer::Forever));
    else
        queueGroupSlices();
}

bool GraphicView::addPendingGroups(const QDeadlineTimer& deadline)
{
    // A large selection fills the panel a slice at a time, between turns of
    // the event loop, so that the window keeps answering.
    bool first = true;
    while (!m_pendingGroups.isEmpty() && (first || !deadline.hasExpired())) {
        first = false;
        const QPointer<GxWidget> w = m_pendingGroups.takeFirst();
        if (!w || !m_browser)
            continue;
        if (Property* group = m_visitor->createProperties(w, QStringList(), w->editorAttributes()))
            m_browser->addProperty(group);
    }
    return m_pendingGroups.isEmpty();
}

void GraphicView::queueGroupSlices()
{
    // With the window's other work done in slices, a turn at a time.
    if (m_groupSlicesQueued)
        return;
    m_groupSlicesQueued = true;
    runInSlices([view = QPointer<GraphicView>(this)](const QDeadlineTimer& deadline) {
        if (!view)
            return true;
        const bool done = view->addPendingGroups(deadline);
        view->m_groupSlicesQueued = !done;
        return done;
    });
}

void GraphicView::mousePressEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::RightButton) {
        if (QGraphicsItem* item = itemAt(event->pos())) {
            if (!item->isSelected() && scene()) {
                scene()->clearSelection();
                item->setSelected(true);
            }
        }
        m_rightClickPos = mapToScene(event->pos());
        if (GraphicScene* s = graphicScene())
            s->setPastePoint(m_rightClickPos);
        event->ignore();
    } else {
        QGraphicsView::mousePressEvent(event);
    }
    emit mouseEventTriggered(event);
}

void GraphicView::mouseReleaseEvent(QMouseEvent* event)
{
    QGraphicsView::mouseReleaseEvent(event);
    emit mouseEventTriggered(event);
}

void GraphicView::mouseMoveEvent(QMouseEvent* event)
{
    QGraphicsView::mouseMoveEvent(event);
    emit mouseEventTriggered(event);
}

QMenu* GraphicView::createContextMenu()
{
    auto* menu = new QMenu(this);
    GraphicScene* s = graphicScene();
    QStringList names;
    if (s) {
        for (GxObject* o : s->getGxObjects(true))
            names << o->name();
    }
    if (!names.isEmpty()) {
        QAction* fit = menu->addAction(QIcon(QStringLiteral("images/icons/x16/resize_to_fit.png")), tr("&Fit Content"));
        fit->setStatusTip(tr("Fit content"));
        fit->setData(names);
        connect(fit, &QAction::triggered, this, &GraphicView::fitContent);
    }
    if (m_host) {
        IComponent* app = component();
        if (app)
            m_host->addObjectMenu(menu, app->id());
        menu->addSeparator();
        menu->addActions(m_host->clipboardActions(true));
        menu->addSeparator();
        menu->addActions(m_host->undoRedoActions());
        menu->addSeparator();
        for (QAction* action : m_host->graphicsActions()) {
            if (action)
                menu->addAction(action);
            else
                menu->addSeparator();
        }
    }
    return menu;
}

void GraphicView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    Ask::menu(this, createContextMenu(), event->globalPos());
}

void GraphicView::fitContent()
{
    auto* action = qobject_cast<QAction*>(sender());
    GraphicScene* s = graphicScene();
    if (!action || !s)
        return;
    const QStringList names = action->data().toStringList();
    for (const QString& name : names) {
        if (GxObject* o = s->getGxObject(name))
            o->fitContent();
    }
}

void GraphicView::drawBackground(QPainter* painter, const QRectF& rect)
{
    GraphicScene* s = graphicScene();
    if (s && s->canvas()) {
        const QSize size = s->canvas()->size();
        painter->setBrush(QBrush(s->canvas()->backgroundColor(), Qt::SolidPattern));
        painter->drawRect(QRect(0, 0, size.width(), size.height()));
    }
    GraphicViewData* data = GraphicViewData::instance();
    if (!data->showCanvasGrid() || !s)
        return;
    const int g = data->gridUnitValue();
    painter->setPen(m_gridPen);
    painter->setBrush(Qt::NoBrush);
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const int cx = x < 0 ? int(-x) : 0;
    const int cy = y < 0 ? int(-y) : 0;
    const int x0 = (int(x + cx) / g) * g;
    const int y0 = (int(y + cy) / g) * g;
    const int spanX = int(qMin(w - 2 * cx, s->sceneRect().width() - x0));
    const int spanY = int(qMin(h - 2 * cy, s->sceneRect().height() - y0));
    if (spanX < 0 || spanY < 0)
        return;
    const int nX = (spanX + g - 1) / g;
    const int nY = (spanY + g - 1) / g;
    const QTransform& t = painter->worldTransform();
    if (t.type() <= QTransform::TxTranslate && qFuzzyCompare(t.dx(), std::round(t.dx()))
        && qFuzzyCompare(t.dy(), std::round(t.dy()))) {
        // Unscaled, the one-pixel lines are the same pixels as one-pixel
        // rectangles, which the paint engine fills many times faster than it
        // strokes semi-transparent lines: a large view repaints in a few
        // milliseconds instead of a hundred and more.
        const QColor color = m_gridPen.color();
        for (int k = 0; k <= nX; ++k)
            painter->fillRect(QRect(x0 + k * g, int(y + cy), 1, spanY + 1), color);
        for (int k = 0; k <= nY; ++k)
            painter->fillRect(QRect(int(x + cx), y0 + k * g, spanX + 1, 1), color);
        return;
    }
    for (int k = 0; k <= nX; ++k)
        painter->drawLine(x0 + k * g, int(y + cy), x0 + k * g, int(y + cy + spanY));
    for (int k = 0; k <= nY; ++k)
        painter->drawLine(int(x + cx), y0 + k * g, int(x + cx + spanX), y0 + k * g);
}

void GraphicView::groupSelection()
{
    GraphicScene* s = graphicScene();
    if (!s)
        return;
    const QString error = s->groupSelection(timestampSuffix());
    if (!error.isEmpty())
        Ask::warning(this, this, tr("Group Warning"), tr("Failed to create group (%1)").arg(error));
}

void GraphicView::ungroupSelection()
{
    if (GraphicScene* s = graphicScene())
        s->ungroupSelection();
}

void GraphicView::lockSelection()
{
    if (GraphicScene* s = graphicScene())
        s->lockSelection();
}

void GraphicView::unlockSelection()
{
    if (GraphicScene* s = graphicScene())
        s->unlockSelection();
}

QString GraphicView::renameSelected(const QString& label)
{
    GraphicScene* s = graphicScene();
    if (!s)
        return QString();
    const QList<GxObject*> selected = s->getGxObjects(true);
    if (selected.isEmpty())
        return QString();
    GxObject* object = selected.first();
    if (label == object->label())
        return QString();
    if (s->getGxObjectByLabel(label))
        return tr("The name has been used.");
    object->setLabel(label);
    updatePropertyBrowser(true);
    emit widgetLabelChanged(m_filePath, object->name(), label);
    return QString();
}

void GraphicView::renameWidget()
{
    GraphicScene* s = graphicScene();
    if (!s || s->getGxObjects(true).isEmpty())
        return;
    GxObject* object = s->getGxObjects(true).first();
    Ask::Dialog<InputDialog> dialog(this, this);
    dialog->setInputType(InputDialog::Text);
    dialog->setPrompt(tr("New Widget Name:"));
    dialog->setValue(object->label());
    dialog->setupUI();
    if (dialog->lineEdit())
        dialog->lineEdit()->setMaxLength(64);
    dialog->setWindowTitle(tr("Rename Graphic Widget"));
    if (!dialog.accepted() || !dialog->lineEdit())
        return;
    const QString error = renameSelected(dialog->lineEdit()->text());
    if (!error.isEmpty())
        Ask::warning(this, this, tr("Invalid Name"), error);
}

QUrl GraphicView::previewUrl() const
{
    const QString hostPath = m_host ? m_host->hostPath() : QString();
    QUrl url;
    url.setScheme(hostHttpScheme(hostPath));
    url.setHost(hostSetting(hostPath, QStringLiteral("host")).toString());
    url.setPort(hostHttpPort(hostPath));
    // The base is the web root itself when it is empty.
    const QString base = GraphicsDeployPaths::baseRelativePath();
    url.setPath(QLatin1Char('/') + (base.isEmpty() ? QString() : base + QLatin1Char('/'))
                + QStringLiteral("app/graphic.php"));
    QString relative = m_filePath;
    if (m_host && !m_host->graphicsFolder().isEmpty())
        relative = QDir(m_host->graphicsFolder()).relativeFilePath(m_filePath);
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Every reserved character encoded ("+" included, which a server reads
    // as a blank), the folder separators kept.
    url.setQuery(QStringLiteral("grname=") + QString::fromLatin1(QUrl::toPercentEncoding(relative, "/")),
                 QUrl::StrictMode);
    return url;
}

namespace {
GraphicView::UrlOpener& urlOpener()
{
    static GraphicView::UrlOpener opener;
    return opener;
}
} // namespace

void GraphicView::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

void GraphicView::preview()
{
    const QUrl url = previewUrl();
    const bool opened = urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url);
    if (opened)
        return;
    LOG_WARN() << "no web browser could be started for the preview:" << url.toString();
    // On the heap: the view can go with its device while the box is open.
    auto* box = new QMessageBox(QMessageBox::Information, tr("Preview"),
                                tr("No web browser could be started for the preview. Open this address in a "
                                   "browser:\n%1")
                                    .arg(url.toString()),
                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Ask::box(this, box);
}
