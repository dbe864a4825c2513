// The clipboard commands of a graphics page and the drags that end on it:
// widget types from the palette, page fragments (objects of a page, user
// libraries) and components from the navigation tree. A fragment with
// event bindings is re-bound to the device before it is inserted.

#include "graphic_scene.h"

#include "app_paths.h"
#include "asking.h"
#include "batch_event_binding_edit_dialog.h"
#include "dispose_later.h"
#include "graphic_view.h"
#include "graphics_commands.h"
#include "gx_doc.h"
#include "gx_lib_db.h"
#include "gx_object.h"
#include "gx_page_reader.h"
#include "gx_page_writer.h"
#include "gx_values.h"
#include "gx_widget.h"
#include "gx_widget_data.h"
#include "i_graphics_host.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "required_comp_path_generator.h"
#include "value_binding_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDrag>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGraphicsRectItem>
#include <QGraphicsSceneDragDropEvent>
#include <QImageReader>
#include <QMimeData>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

namespace {

QPointF rounded(const QPointF& point)
{
    return QPointF(point.toPoint());
}

// What a drop needs of a dragged page fragment: where its objects lie, the
// point they were grabbed at and their names.
struct FragmentSummary
{
    QPoint pos;
    QSize size;
    QString cursorPt;
    QStringList names;
};

// The summary's place, size and grab point, from the fragment's canvas.
FragmentSummary canvasSummary(const QMap<QString, QString>& attributes)
{
    auto number = [&attributes](const char* name) {
        return qRound(attributes.value(QLatin1String(name)).toDouble());
    };
    FragmentSummary summary;
    summary.pos = QPoint(number("x"), number("y"));
    summary.size = QSize(number("width"), number("height"));
    summary.cursorPt = attributes.value(QStringLiteral("cursorPt"));
    return summary;
}

// The objects dragged off a page. Their page text is written only when a
// drop asks for it (a copy, another page): a move on their own page needs
// only the summary, which is known at once.
class ObjectDragData : public QMimeData
{
public:
    ObjectDragData(const QList<GxWidget*>& widgets, const QMap<QString, QString>& canvasAttributes)
        : m_attributes(canvasAttributes)
        , m_summary(canvasSummary(canvasAttributes))
    {
        for (GxWidget* widget : widgets) {
            m_widgets << widget;
            m_summary.names << widget->name();
        }
    }

    const FragmentSummary& summary() const { return m_summary; }

    QStringList formats() const override { return {QString::fromLatin1(GraphicScene::kCompositeMime)}; }
    bool hasFormat(const QString& type) const override { return type == QLatin1String(GraphicScene::kCompositeMime); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        if (type != QLatin1String(GraphicScene::kCompositeMime))
            return {};
        if (m_text.isNull()) {
            QList<GxWidget*> widgets;
            for (const QPointer<GxWidget>& widget : m_widgets) {
                if (widget)
                    widgets << widget;
            }
            m_text = GxPageWriter::pageText(widgets, m_attributes).toUtf8();
        }
        return m_text;
    }

private:
    QList<QPointer<GxWidget>> m_widgets;
    QMap<QString, QString> m_attributes;
    FragmentSummary m_summary;
    mutable QByteArray m_text;
};

// The summary of dragged objects: known at once for objects dragged off a
// page of this program, else read from their page text (in one pass, no
// document tree).
FragmentSummary fragmentSummary(const QMimeData* mime)
{
    if (const auto* own = dynamic_cast<const ObjectDragData*>(mime))
        return own->summary();
    const GxPageContent content = GxPageReader::read(
        QString::fromUtf8(mime->data(QString::fromLatin1(GraphicScene::kCompositeMime))), appDir().absolutePath());
    if (!content.ok)
        return {};
    FragmentSummary summary = canvasSummary(content.canvasAttributes);
    for (const GxPageObject& object : content.objects)
        summary.names << object.data.name;
    return summary;
}

} // namespace

GraphicScene::DragKind GraphicScene::dragKind(const QMimeData* mime)
{
    if (!mime)
        return DragKind::None;
    if (mime->hasFormat(QString::fromLatin1(kGxTypeMime)))
        return DragKind::WidgetType;
    if (mime->hasFormat(QString::fromLatin1(kCompositeMime)))
        return DragKind::Fragment;
    if (mime->hasFormat(QString::fromLatin1(kComponentMime)))
        return DragKind::Component;
    return DragKind::None;
}

// ---- clipboard

namespace {
// The page whose copy is still being read or written, if any.
QPointer<GraphicScene>& copyingScene()
{
    static QPointer<GraphicScene> scene;
    return scene;
}

void putOnClipboard(const QString& text)
{
    if (text.isEmpty())
        return;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(GraphicScene::kCompositeMime), text.toUtf8());
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}
} // namespace

void GraphicScene::doCopy(bool loadData)
{
    Q_UNUSED(loadData)
    // A copy still being written lands first, not over this one; a paste
    // coming in slices is all in first.
    if (GraphicScene* other = copyingScene())
        other->finishCopying();
    finishPasting();
    QList<GxWidget*> widgets;
    const QMap<QString, QString> attributes = pageCanvasAttributes({}, true, &widgets);
    if (widgets.size() < pasteInSlicesFrom()) {
        putOnClipboard(GxPageWriter::pageText(widgets, attributes));
        return;
    }
    // Many objects: they are read a slice at a time and written on a worker;
    // the text goes on the clipboard when written, and at once when a paste
    // or a change of the page comes first.
    copyingScene() = this;
    m_copyReader = std::make_unique<GxPageSnapshotReader>(widgets, attributes);
    runInSlices([scene = QPointer<GraphicScene>(this), reader = m_copyReader.get()](const QDeadlineTimer& deadline) {
        // Done when the scene, or this copy's reading, has gone.
        return !scene || scene->m_copyReader.get() != reader || scene->readCopySome(deadline);
    });
}

bool GraphicScene::readCopySome(const QDeadlineTimer& deadline)
{
    if (!m_copyReader->readSome(deadline))
        return false;
    const GxPageSnapshot snapshot = std::exchange(m_copyReader, nullptr)->take();
    m_copyWatcher = new QFutureWatcher<QString>(this);
    connect(m_copyWatcher, &QFutureWatcherBase::finished, this, &GraphicScene::finishCopying);
    m_copyWatcher->setFuture(QtConcurrent::run([snapshot] { return GxPageWriter::pageText(snapshot); }));
    return true;
}

void GraphicScene::finishCopying()
{
    if (m_copyReader) {
        m_copyReader->readSome(QDeadlineTimer(QDeadlineTimer::Forever));
        putOnClipboard(GxPageWriter::pageText(std::exchange(m_copyReader, nullptr)->take()));
        return;
    }
    if (!m_copyWatcher)
        return;
    QFutureWatcher<QString>* watcher = std::exchange(m_copyWatcher, nullptr);
    watcher->disconnect(this);
    watcher->waitForFinished();
    putOnClipboard(watcher->result());
    watcher->deleteLater();
}

void GraphicScene::doCut()
{
    doCopy(false);
    doDelete(false);
}

void GraphicScene::doDelete(bool loadData)
{
    // A paste coming in slices is all in first: the step takes all of it.
    finishPasting();
    Q_UNUSED(loadData)
    if (!m_undoStack)
        return;
    QStringList names;
    for (GxObject* object : getGxObjects(true))
        names << object->name();
    if (names.isEmpty())
        return;
    m_undoStack->push(new RemoveCompositeGxObjectsCommand(names, this));
}

void GraphicScene::doPaste()
{
    // A copy still being written, on this page or another, is what the
    // clipboard is to hold.
    if (GraphicScene* copying = copyingScene())
        copying->finishCopying();
    const QMimeData* mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    GraphicView* view = nullptr;
    for (QGraphicsView* candidate : views()) {
        if ((view = qobject_cast<GraphicView*>(candidate)))
            break;
    }
    if (view) {
        const QPoint local = view->viewport()->mapFromGlobal(QCursor::pos());
        if (view->viewport()->rect().contains(local)) {
            const QPointF point = view->mapToScene(local);
            pasteMimeData(mime, &point);
            return;
        }
    }
    pasteMimeData(mime, nullptr);
}

void GraphicScene::doSelectAll()
{
    // A paste coming in slices is all in first: the step takes all of it.
    finishPasting();
    QPainterPath area;
    area.addRect(sceneRect());
    setSelectionArea(area);
}

bool GraphicScene::isCopyEnabled()
{
    return !selectedItems().isEmpty();
}

bool GraphicScene::isPasteEnabled()
{
    const QMimeData* mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return mime && mime->hasFormat(QString::fromLatin1(kCompositeMime));
}

bool GraphicScene::isDeleteEnabled()
{
    return !selectedItems().isEmpty();
}

// ---- inserting fragments

namespace {

qsizetype& largeFragmentBytes()
{
    // About 700 labels: reading them takes a few tens of milliseconds.
    static qsizetype bytes = 1024 * 1024;
    return bytes;
}

} // namespace

void GraphicScene::setLargeFragmentBytes(qsizetype bytes)
{
    largeFragmentBytes() = bytes;
}

void GraphicScene::pasteMimeData(const QMimeData* data, const QPointF* point)
{
    if (!data || !data->hasFormat(QString::fromLatin1(kCompositeMime)))
        return;
    const QByteArray fragment = data->data(QString::fromLatin1(kCompositeMime));
    if (fragment.size() < largeFragmentBytes()) {
        insertCompositeData(fragment, point, QString());
        return;
    }
    // A large fragment is read on a worker, so that the window goes on; its
    // objects come when it has been read. The worker gets only copies.
    const bool at = point != nullptr;
    const QPointF where = at ? *point : QPointF();
    const QString app = appDir().absolutePath();
    // The content is made on the worker and handed over, not copied.
    auto* watcher = new QFutureWatcher<std::shared_ptr<GxPageContent>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, fragment, at, where] {
        watcher->deleteLater();
        insertReadContent(watcher->result(), fragment, at ? &where : nullptr, QString());
    });
    watcher->setFuture(QtConcurrent::run([fragment, app] {
        return std::make_shared<GxPageContent>(GxPageReader::read(QString::fromUtf8(fragment), app));
    }));
}

void GraphicScene::insertCompositeData(const QByteArray& fragment, const QPointF* point, const QString& basePathHint)
{
    // Read without a document tree, into the records the objects are made
    // from; only the batch binding dialog works on a document.
    insertReadContent(std::make_shared<GxPageContent>(
                          GxPageReader::read(QString::fromUtf8(fragment), appDir().absolutePath())),
                      fragment, point, basePathHint);
}

namespace {

// The area the objects of a fragment cover where they were taken from; an
// object without a size of its own counts with the default one.
QRect objectsArea(const GxPageContent& content)
{
    QRect area;
    for (const GxPageObject& object : content.objects) {
        QRect r = GxValues::textToRect(object.data.properties.value(QStringLiteral("rect")).toString());
        if (r.width() < 1 || r.height() < 1)
            r.setSize(GxWidget::defaultSize());
        area = area.united(r);
    }
    return area;
}

// The offset along one axis that puts a span [start, start + length) moved
// by `offset` into [0, room), moving it no further than needed; a span
// longer than the room starts at 0 and asks for its length as room.
int offsetInside(int offset, int start, int length, int room, int* neededRoom)
{
    if (length > room) {
        *neededRoom = length;
        return -start;
    }
    if (start + offset < 0)
        return -start;
    if (start + offset + length > room)
        return room - length - start;
    return offset;
}

} // namespace

QPoint GraphicScene::offsetInsidePage(const GxPageContent& content, const QPoint& offset, QSize* grownTo) const
{
    if (grownTo)
        *grownTo = QSize();
    const QRect area = objectsArea(content);
    if (area.isEmpty())
        return offset;
    const QSize page = m_canvas ? m_canvas->size() : sceneRect().size().toSize();
    QSize needed = page;
    const QPoint inside(offsetInside(offset.x(), area.left(), area.width(), page.width(), &needed.rwidth()),
                        offsetInside(offset.y(), area.top(), area.height(), page.height(), &needed.rheight()));
    if (grownTo && m_canvas && needed != page)
        *grownTo = needed;
    return inside;
}

void GraphicScene::pushGrowingPage(const QSize& grownTo, const std::function<void()>& push)
{
    if (!m_undoStack || !m_canvas || !grownTo.isValid()) {
        push();
        return;
    }
    m_undoStack->beginMacro(tr("Add objects"));
    m_undoStack->push(new ResizeCanvasCommand(m_canvas->size(), grownTo, this));
    push();
    m_undoStack->endMacro();
    // The window shows the new selection in the status line on its next
    // turn: this is said once the paste is all in and that is shown.
    const QString text =
        tr("The page grew to %1 x %2 to hold the pasted widgets.")
            .arg(QString::number(grownTo.width()), QString::number(grownTo.height()));
    runInSlices([self = QPointer<GraphicScene>(this), text](const QDeadlineTimer&) {
        if (self && self->isPasting())
            return false;
        if (self)
            QTimer::singleShot(0, self, [self, text] {
                if (self)
                    emit self->statusMessage(text, kStatusMs);
            });
        return true;
    });
}

void GraphicScene::insertReadContent(std::shared_ptr<GxPageContent> content, const QByteArray& fragment,
                                     const QPointF* point, const QString& basePathHint)
{
    if (!content->ok) {
        LOG_ERROR() << "no page fragment to insert:" << content->error;
        return;
    }
    const QPoint offset = point ? QPoint(int(point->x()), int(point->y())) - content->canvasPos : QPoint();
    if (!GxContentBindings::hasEventBindings(*content)) {
        pushPageObjects(std::move(content), offset);
        return;
    }
    ISedonaData* data = deviceData();
    const QString base = GxContentBindings::baseBindingPath(*content);
    if (!base.isEmpty()) {
        RequiredCompPathGenerator generator(base, GxContentBindings::bindingPaths(*content));
        IComponent* chosen = nullptr;
        QPointer<GraphicScene> self(this);
        const bool accepted = m_host
            && m_host->chooseComponentPath(tr("Choose Base Event Binding Path:"), base, basePathHint, &generator,
                                           &chosen);
        // The chooser runs a dialog: this page may have gone meanwhile.
        if (!accepted || !self)
            return;
        data = deviceData();
        if (chosen)
            GxContentBindings::rebaseBindingPaths(*content, chosen->relativePath(), data);
        pushPageObjects(std::move(content), offset);
        return;
    }
    // The document lands where the objects lie inside the page.
    const QPointF inside(content->canvasPos + offsetInsidePage(*content, offset, nullptr));
    auto doc = std::make_unique<GxDoc>();
    doc->setContent(fragment, &inside);
    QPointer<GraphicScene> self(this);
    Ask::Dialog<BatchEventBindingEditDialog> dialog(this, doc.get(), data ? dynamic_cast<QObject*>(data) : nullptr,
                                                    basePathHint);
    if (!dialog.accepted() || !self)
        return;
    QSize grown;
    offsetInsidePage(*content, offset, &grown);
    pushGrowingPage(grown, [this, &doc] { buildCreateCompositeDataCommand(doc.release()); });
}

void GraphicScene::pushPageObjects(std::shared_ptr<GxPageContent> content, const QPoint& offset)
{
    if (!m_undoStack)
        return;
    QSize grown;
    const QPoint inside = offsetInsidePage(*content, offset, &grown);
    pushGrowingPage(grown, [this, &content, inside] {
        m_undoStack->push(new AddPageObjectsCommand(std::move(content), inside, this));
    });
}

void GraphicScene::buildCreateCompositeDataCommand(GxDoc* fragment)
{
    if (!fragment) {
        LOG_ERROR() << "pGxDoc is empty";
        return;
    }
    if (!m_undoStack) {
        delete fragment;
        return;
    }
    m_undoStack->push(new AddCompositeGxObjectsCommand(fragment, this));
}

QMimeData* GraphicScene::objectDragMimeData(const QPointF& grabScenePos) const
{
    const QPoint grab = grabScenePos.toPoint();
    QMap<QString, QString> attributes;
    attributes.insert(QStringLiteral("cursorPt"),
                      QStringLiteral("%1_%2").arg(QString::number(grab.x()), QString::number(grab.y())));
    QList<GxWidget*> widgets;
    attributes = pageCanvasAttributes(std::move(attributes), true, &widgets);
    return new ObjectDragData(widgets, attributes);
}

namespace {

GraphicScene::DragRunner& dragRunner()
{
    static GraphicScene::DragRunner runner;
    return runner;
}

} // namespace

void GraphicScene::setDragRunner(DragRunner runner)
{
    dragRunner() = std::move(runner);
}

Qt::DropAction GraphicScene::startObjectDrag(QWidget* source, const QPointF& grabScenePos)
{
    // A paste coming in slices is all in first: the drag takes all of it.
    finishPasting();
    if (getGxObjects(true).isEmpty())
        return Qt::IgnoreAction;
    QPointer<QDrag> drag = new QDrag(source ? static_cast<QObject*>(source) : this);
    drag->setMimeData(objectDragMimeData(grabScenePos));
    QPointer<GraphicScene> self(this);
    m_ownDrag = true;
    m_ownDragOut = false;
    // Moving is the default; with the copy modifier the objects are pasted,
    // onto this page or another one.
    const Qt::DropAction result = dragRunner() ? dragRunner()(drag)
                                               : Ask::drag(this, drag, Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    if (drag)
        drag->deleteLater();
    if (!self)
        return result;
    m_ownDrag = false;
    // Let go off the page and taken nowhere: the page's edge refused the
    // move, which is said as for the arrow keys.
    if (result == Qt::IgnoreAction && std::exchange(m_ownDragOut, false))
        emit statusMessage(tr("The widgets were not moved: the move would take some of them off the page."),
                           kStatusMs);
    return result;
}

// ---- drops

void GraphicScene::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    m_ownDragOut = false;
    const QMimeData* mime = event->mimeData();
    switch (dragKind(mime)) {
    case DragKind::WidgetType: {
        const QString key = QString::fromLatin1(mime->data(QString::fromLatin1(kGxTypeMime)));
        const GxWidgetData* definition = GxLibDB::instance()->widgetData(key);
        if (!definition) {
            event->ignore();
            return;
        }
        QSize size = GxDoc::stringToRect(definition->properties.value(QStringLiteral("rect")).toString()).size();
        if (size.width() < 1 || size.height() < 1) {
            const QString image = definition->imagePath();
            if (!image.isEmpty()) {
                const QString path = QFileInfo(image).isAbsolute() ? image : appDir().absoluteFilePath(image);
                if (QFileInfo::exists(path))
                    size = QImageReader(path).size();
            }
        }
        if (size.width() < 1 || size.height() < 1)
            size = GxWidget::defaultSize();
        m_dragOffset = QPointF(-size.width() / 2.0, -size.height() / 2.0);
        m_dropPreview->setPos(0, 0);
        m_dropPreview->setRect(QRectF(rounded(event->scenePos()), QSizeF(size)));
        break;
    }
    case DragKind::Fragment: {
        const FragmentSummary fragment = fragmentSummary(mime);
        const QPoint p = fragment.pos;
        const QSize s = fragment.size;
        const QStringList grab = fragment.cursorPt.split(QLatin1Char('_'));
        bool okX = false;
        bool okY = false;
        const int gx = grab.size() == 2 ? grab.at(0).toInt(&okX) : 0;
        const int gy = grab.size() == 2 ? grab.at(1).toInt(&okY) : 0;
        if (grab.size() == 2 && event->proposedAction() != Qt::CopyAction)
            m_dragOffset = QPointF(p.x() - gx, p.y() - gy);
        else
            m_dragOffset = QPointF(-s.width() / 2.0, -s.height() / 2.0);
        m_dropPreview->setPos(0, 0);
        if (event->proposedAction() == Qt::MoveAction)
            m_dropPreview->setRect(QRectF(QPointF(p), QSizeF(s)));
        else
            m_dropPreview->setRect(QRectF(rounded(event->scenePos()), QSizeF(s)));
        break;
    }
    case DragKind::Component:
        event->accept();
        return;
    case DragKind::None:
        QGraphicsScene::dragEnterEvent(event);
        return;
    }
    m_dropPreview->setZValue(100);
    if (!m_dropPreview->scene())
        addItem(m_dropPreview);
    event->accept();
}

void GraphicScene::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    switch (dragKind(event->mimeData())) {
    case DragKind::WidgetType:
    case DragKind::Fragment: {
        QRectF rect = m_dropPreview->rect();
        rect.moveTopLeft(event->scenePos() + m_dragOffset);
        m_dropPreview->setRect(rect);
        event->accept();
        return;
    }
    case DragKind::Component:
        event->accept();
        return;
    case DragKind::None:
        QGraphicsScene::dragMoveEvent(event);
        return;
    }
}

void GraphicScene::dragLeaveEvent(QGraphicsSceneDragDropEvent* event)
{
    const DragKind kind = dragKind(event->mimeData());
    if ((kind == DragKind::WidgetType || kind == DragKind::Fragment) && m_dropPreview->scene())
        removeItem(m_dropPreview);
    if (m_ownDrag)
        m_ownDragOut = true;
    QGraphicsScene::dragLeaveEvent(event);
}

void GraphicScene::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    const QPointF target = event->scenePos() + m_dragOffset;
    switch (dragKind(mime)) {
    case DragKind::WidgetType: {
        if (m_dropPreview->scene())
            removeItem(m_dropPreview);
        const QString key = QString::fromLatin1(mime->data(QString::fromLatin1(kGxTypeMime)));
        const GxWidgetData* definition = GxLibDB::instance()->widgetData(key);
        if (!definition) {
            event->ignore();
            return;
        }
        clearSelection();
        addGxObject(definition, target);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        break;
    }
    case DragKind::Fragment: {
        if (m_dropPreview->scene())
            removeItem(m_dropPreview);
        if (event->proposedAction() == Qt::CopyAction) {
            QPointer<GraphicScene> self(this);
            pasteMimeData(mime, &target);
            if (!self)
                return;
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else if (event->proposedAction() == Qt::MoveAction) {
            const FragmentSummary fragment = fragmentSummary(mime);
            moveGxObjects(target - QPointF(fragment.pos), fragment.names, fragment.names.size() == 1);
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            LOG_ERROR() << "unexpected and unsupported drop action: " << int(event->proposedAction());
        }
        break;
    }
    case DragKind::Component: {
        if (!(event->possibleActions() & Qt::CopyAction))
            break;
        bool ok = false;
        const quint16 id = quint16(QString::fromLatin1(mime->data(QString::fromLatin1(kComponentMime))).toUInt(&ok));
        const QPoint dropPos = event->scenePos().toPoint();
        ISedonaData* data = deviceData();
        // The dialog's loop may see this page go (its device closes): then
        // nothing is added and the event is left alone.
        QPointer<GraphicScene> self(this);
        Ask::Dialog<ValueBindingDialog> dialog(this, data ? dynamic_cast<QObject*>(data) : nullptr, dropPos,
                                               m_host ? m_host->dialogParent() : nullptr);
        dialog->selectComponent(ok ? id : 0);
        if (dialog.accepted()) {
            if (GxWidget* widget = dialog->getWidget()) {
                const QString text = GxDoc::buildDomDocument({widget}, {}).toString(0);
                m_fitAddedObjects = true;
                if (m_undoStack) {
                    auto doc = std::make_unique<GxDoc>();
                    doc->setContent(text);
                    m_undoStack->push(new AddCompositeGxObjectsCommand(doc.release(), this));
                }
                m_fitAddedObjects = false;
            } else {
                const QByteArray content = dialog->getUserLibData();
                if (content.isEmpty()) {
                    LOG_ERROR() << "both widget and user_lib data is invalid!";
                } else {
                    const QPointF point = event->scenePos();
                    m_fitAddedObjects = true;
                    insertCompositeData(content, &point, dialog->selectedSlotPath());
                    if (!self)
                        return;
                    m_fitAddedObjects = false;
                }
            }
        } else if (!self) {
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        break;
    }
    case DragKind::None:
        break;
    }
    QGraphicsScene::dropEvent(event);
}
