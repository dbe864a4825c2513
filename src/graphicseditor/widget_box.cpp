/*
 * Fills trees of widget types from the library database and starts drags that carry a type key.
 * The wrapper's populate() makes a tree for each category, keeps those that got rows as tabs, and
 * passes their current-item changes on through its own signal. In a tree, a press stores its
 * position and a later move beyond the drag distance starts the drag from the row at that stored
 * position. A row's level decides its role: top-level rows are libraries that fold on a click,
 * rows below them are draggable types.
 */
#include "widget_box.h"
#include "asking.h"

#include "app_paths.h"
#include "graphic_scene.h"
#include "gx_lib_db.h"
#include "sheet_delegate.h"

#include <QApplication>
#include <QDrag>
#include <QPointer>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QTabBar>

WidgetBox::WidgetBox(QWidget* parent)
    : QTreeWidget(parent)
{
    setIndentation(0);
    setRootIsDecorated(false);
    setColumnCount(1);
    header()->hide();
    header()->setSectionResizeMode(QHeaderView::Stretch);
    setItemDelegate(new SheetDelegate(this, this));
    // Root decoration is off, so there is no arrow to click: a press on a library row has to open
    // and close it.
    connect(this, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item, int) { handleMousePress(item); });
}

// Returns false for a null or empty category, which tells the wrapper to discard the tree. Type
// rows must stay children of a library row, since a missing parent is what marks a row as a
// library elsewhere.
bool WidgetBox::populate(GxLibCategory* category)
{
    if (!category || category->libs.isEmpty())
        return false;
    for (auto lib = category->libs.cbegin(); lib != category->libs.cend(); ++lib) {
        auto* libItem = new QTreeWidgetItem(this, QStringList(lib.key()));
        for (auto it = lib.value()->cbegin(); it != lib.value()->cend(); ++it) {
            const GxWidgetData* data = it.value();
            auto* item = new QTreeWidgetItem(libItem, QStringList(data->dataType));
            item->setData(0, typeKeyRole, data->dataTypeId);
            // The type's own 16 by 16 icon comes first; a null one is replaced by the icon of its
            // widget class.
            QPixmap icon = data->icon(16, 16, false);
            if (icon.isNull())
                icon = iconForClass(data->widgetClass);
            item->setIcon(0, QIcon(icon));
            const QString image = data->imagePath();
            if (!image.isEmpty())
                item->setToolTip(0, QStringLiteral("<img style='margin: 0; padding: 0; border: none;' src='%1'/>")
                                        .arg(image.toHtmlEscaped()));
        }
    }
    return true;
}

// The result is cached under the class name even when the label icon stood in, so the file check
// runs once per class in each tree.
QPixmap WidgetBox::iconForClass(const QString& widgetClass)
{
    const auto it = m_iconCache.constFind(widgetClass);
    if (it != m_iconCache.cend())
        return it.value();
    QString path = QStringLiteral("images/icons/x16/widgets/%1.png").arg(widgetClass);
    if (!QFileInfo(appDir().filePath(path)).isFile())
        path = QStringLiteral("images/icons/x16/widgets/label.png");
    const QPixmap pixmap(appDir().filePath(path));
    m_iconCache.insert(widgetClass, pixmap);
    return pixmap;
}

QMimeData* WidgetBox::mimeDataForItem(QTreeWidgetItem* item) const
{
    if (!item || !item->parent())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(GraphicScene::kGxTypeMime), item->data(0, typeKeyRole).toString().toLatin1());
    return mime;
}

void WidgetBox::handleMousePress(QTreeWidgetItem* item)
{
    if (!item || item->parent() || QApplication::mouseButtons() != Qt::LeftButton)
        return;
    item->setExpanded(!item->isExpanded());
}

void WidgetBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragStartPos = event->position().toPoint();
        setCurrentItem(itemAt(m_dragStartPos));
    }
    QTreeWidget::mousePressEvent(event);
}

void WidgetBox::mouseMoveEvent(QMouseEvent* event)
{
    // The Manhattan length adds both axes: from (10, 10) to (14, 17) it is 4 + 7 = 11, which
    // starts a drag at a distance setting of 10.
    if ((event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_dragStartPos).manhattanLength() >= QApplication::startDragDistance()) {
        if (QMimeData* mime = mimeDataForItem(itemAt(m_dragStartPos))) {
            auto* drag = new QDrag(this);
            drag->setMimeData(mime);
            // The tree may be destroyed while the drag runs; the pointer is then null and the
            // state reset is skipped.
            QPointer<WidgetBox> self(this);
            Ask::drag(this, drag, Qt::CopyAction);
            // The drag took the release: the view must not stay in the
            // selecting state the first moves put it in, or it swallows the
            // next press.
            if (self)
                self->setState(NoState);
            return;
        }
    }
    QTreeWidget::mouseMoveEvent(event);
}

WidgetBoxWrapper::WidgetBoxWrapper(QWidget* parent)
    : QTabWidget(parent)
{
    setTabsClosable(false);
}

void WidgetBoxWrapper::populate()
{
    const QMap<QString, GxLibCategory*> categories = GxLibDB::instance()->categories();
    for (auto it = categories.cbegin(); it != categories.cend(); ++it) {
        auto* box = new WidgetBox;
        if (box->populate(it.value())) {
            addTab(box, it.value()->name);
            connect(box, &QTreeWidget::currentItemChanged, this, &WidgetBoxWrapper::widgetItemChanged);
        } else {
            // The rejected tree has no parent yet, as addTab() is what would have given it one, so
            // it must be deleted here.
            delete box;
        }
    }
    tabBar()->setVisible(count() > 1);
}
