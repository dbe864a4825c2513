#include "tree_property_browser.h"

#include "dispose_later.h"
#include "variant_editor_factory.h"
#include "variant_property_manager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include <utility>

namespace {
constexpr int kNameColumn = 0;
constexpr int kValueColumn = 1;
// The tree lays out all of its open rows whenever rows come in: a panel of
// thousands of objects, filled a slice at a time, took longer than a turn of
// the event loop for each slice. Top-level rows beyond these come closed.
// The entries of a closed one get their rows when it is first opened: a panel
// of thousands of objects holds a row for each object and the rows of the
// first ones only, rather than tens of thousands that each fill, clear and
// free would go through.
constexpr int kOpenTopLevelRows = 200;
} // namespace

// The tree itself: edits start only where the browser says so.
class PropertyTreeWidget : public QTreeWidget
{
public:
    explicit PropertyTreeWidget(TreePropertyBrowser* browser) : QTreeWidget(browser), m_browser(browser) {}

    using QTreeWidget::indexFromItem;
    using QTreeWidget::itemFromIndex;

    // Spans the item's first column over the row. A span set at once lays
    // out the whole tree when rows were put in: a panel filled with
    // thousands of rows would be laid out once per row. The spans wait for
    // the tree's next layout instead (or the next turn of the event loop).
    void spanLater(QTreeWidgetItem* item)
    {
        m_spanLater.insert(item);
        if (!std::exchange(m_spanQueued, true))
            QTimer::singleShot(0, this, [this] {
                m_spanQueued = false;
                executeDelayedItemsLayout();
                applySpans();
            });
    }
    void forget(QTreeWidgetItem* item) { m_spanLater.remove(item); }
    void forgetAll() { m_spanLater.clear(); }

    void doItemsLayout() override
    {
        QTreeWidget::doItemsLayout();
        applySpans();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool editKey = event->key() == Qt::Key_F2 || event->key() == Qt::Key_Return
            || event->key() == Qt::Key_Enter;
        if (editKey && state() != EditingState && currentItem()) {
            m_browser->editItem(m_browser->browserItem(currentItem()));
            event->accept();
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressedItem = itemAt(event->position().toPoint());
        m_pressedColumn = columnAt(event->position().toPoint().x());
        QTreeWidget::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QTreeWidget::mouseReleaseEvent(event);
        QTreeWidgetItem* released = itemAt(event->position().toPoint());
        QTreeWidgetItem* pressed = m_pressedItem;
        m_pressedItem = nullptr;
        // Last: an edit may run a dialog, during which this tree may go.
        if (event->button() == Qt::LeftButton && released && released == pressed
            && m_pressedColumn == kValueColumn && columnAt(event->position().toPoint().x()) == kValueColumn
            && state() != EditingState)
            m_browser->editItem(m_browser->browserItem(released));
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && item && state() != EditingState) {
            BrowserItem* browserItem = m_browser->browserItem(item);
            if (browserItem && browserItem->property()->hasValue()) {
                m_browser->editItem(browserItem);
                return;
            }
        }
        QTreeWidget::mouseDoubleClickEvent(event);
    }

private:
    TreePropertyBrowser* m_browser;
    QTreeWidgetItem* m_pressedItem = nullptr;
    int m_pressedColumn = -1;
    QSet<QTreeWidgetItem*> m_spanLater;
    bool m_spanQueued = false;

    void applySpans()
    {
        const QSet<QTreeWidgetItem*> items = std::exchange(m_spanLater, {});
        for (QTreeWidgetItem* item : items)
            item->setFirstColumnSpanned(true);
    }
};

// Hands out the factory's editors and commits them: once, on Enter or on
// focus loss; Escape closes without committing.
class PropertyItemDelegate : public QStyledItemDelegate
{
public:
    explicit PropertyItemDelegate(TreePropertyBrowser* browser) : QStyledItemDelegate(browser), m_browser(browser) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        if (index.column() != kValueColumn)
            return nullptr;
        BrowserItem* item = m_browser->browserItem(m_browser->m_tree->itemFromIndex(index));
        if (!item)
            return nullptr;
        PropertyEditor* editor = m_browser->createEditor(item->property(), parent);
        if (!editor)
            return nullptr;
        auto* self = const_cast<PropertyItemDelegate*>(this);
        self->m_openEditors.insert(editor);
        m_browser->clearRefusal();
        const QList<QWidget*> parts = editor->findChildren<QWidget*>();
        for (QWidget* part : parts)
            part->installEventFilter(self);
        QObject::connect(editor, &QObject::destroyed, self, [self, editor] { self->m_openEditors.remove(editor); });
        QObject::connect(editor, &PropertyEditor::commitRequested, self, [self, editor] {
            self->commitAndClose(editor);
        });
        return editor;
    }

    void setEditorData(QWidget*, const QModelIndex&) const override {}

    // The open editor with a changed value, of the entry when one is given.
    PropertyEditor* changedEditor(const Property* of = nullptr) const
    {
        for (PropertyEditor* editor : m_openEditors) {
            if (editor->isModified() && editor->property() && (!of || editor->property() == of))
                return editor;
        }
        return nullptr;
    }

    // Also reached when the view moves the current item away from the editor.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override
    {
        auto* propertyEditor = static_cast<PropertyEditor*>(editor);
        if (m_openEditors.contains(propertyEditor))
            propertyEditor->commit();
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(3, 4);
    }

    // A value cut short in its cell is shown whole in the tool tip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event && event->type() == QEvent::ToolTip && index.column() == kValueColumn) {
            const QString text = index.data(Qt::DisplayRole).toString();
            QStyleOptionViewItem shown = option;
            initStyleOption(&shown, index);
            const int room = view->visualRect(index).width() - 8 - (shown.icon.isNull() ? 0 : shown.decorationSize.width());
            if (shown.fontMetrics.horizontalAdvance(text) > room) {
                const QString tip = index.data(Qt::ToolTipRole).toString();
                QToolTip::showText(event->globalPos(), tip.isEmpty() ? text : tip + QLatin1Char('\n') + text, view);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        PropertyEditor* editor = editorOf(watched);
        if (!editor)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                // The edit is dropped, and with it the sentence that refused it.
                if (m_browser->m_refused && m_browser->m_refused == editor->property())
                    m_browser->clearRefusal();
                close(editor);
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                // Enter on a text that is not acceptable keeps the editor
                // open, as typed, and says why it is not taken.
                if (editor->hasAcceptableInput())
                    commitAndClose(editor);
                else
                    m_browser->refuse(editor);
                return true;
            }
            return false;
        }
        case QEvent::ShortcutOverride: {
            // The editor keeps Escape and Enter away from window shortcuts.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
                event->accept();
                return true;
            }
            return false;
        }
        case QEvent::FocusOut: {
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
                return false;
            // Focus moved inside the editor, or into a list it popped up
            // (a choice's drop-down is a window of its own, opened with a
            // focus change of no particular reason).
            if (holds(editor, QApplication::focusWidget()) || holds(editor, QApplication::activePopupWidget()))
                return false;
            if (editor->hasAcceptableInput()) {
                commitAndClose(editor);
            } else {
                // The typed text is dropped, and said so.
                if (editor->isModified())
                    m_browser->refuse(editor);
                close(editor);
            }
            return false;
        }
        default:
            return false;
        }
    }

private:
    // The widget is the editor or below it, windows of the editor included.
    static bool holds(PropertyEditor* editor, QWidget* widget)
    {
        for (; widget; widget = widget->parentWidget()) {
            if (widget == editor)
                return true;
        }
        return false;
    }

    PropertyEditor* editorOf(QObject* watched) const
    {
        for (QObject* object = watched; object; object = object->parent()) {
            auto* editor = qobject_cast<PropertyEditor*>(object);
            if (editor)
                return m_openEditors.contains(editor) ? editor : nullptr;
        }
        return nullptr;
    }

    void close(PropertyEditor* editor)
    {
        if (!m_openEditors.remove(editor))
            return;
        // An editor the view released itself (its row went) is hidden already.
        if (editor->isHidden())
            return;
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

    void commitAndClose(PropertyEditor* editor)
    {
        if (!m_openEditors.contains(editor))
            return;
        // The edited value is taken before the editor goes; the value is set
        // after, so that receivers of valueChanged see no open editor.
        const bool modified = editor->isModified() && editor->hasAcceptableInput();
        const QVariant value = modified ? editor->editedValue() : QVariant();
        VariantProperty* property = editor->property();
        QPointer<VariantPropertyManager> manager = property ? property->propertyManager() : nullptr;
        editor->setModified(false);
        close(editor);
        if (modified && manager && manager->variantProperty(property))
            property->setValue(value);
    }

    TreePropertyBrowser* m_browser;
    QSet<PropertyEditor*> m_openEditors;
};

TreePropertyBrowser::TreePropertyBrowser(QWidget* parent) : AbstractPropertyBrowser(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new PropertyTreeWidget(this);
    m_delegate = new PropertyItemDelegate(this);
    m_tree->setItemDelegate(m_delegate);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("Property"), tr("Value")});
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setAlternatingRowColors(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->header()->setSectionsMovable(false);
    layout->addWidget(m_tree);
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("refusalLabel"));
    m_refusal->setWordWrap(true);
    m_refusal->setTextFormat(Qt::PlainText);
    // The sentence wraps to the panel's width; it never widens the panel
    // (or the dock and window around it), however long a word in it.
    m_refusal->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_refusal->setMinimumWidth(1);
    m_refusal->hide();
    layout->addWidget(m_refusal);
    setFocusProxy(m_tree);
    applyResizeMode();

    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        emit currentItemChanged(browserItem(current));
    });
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* treeItem) {
        makeRowsOf(treeItem);
        if (BrowserItem* item = browserItem(treeItem))
            emit expanded(item);
    });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* treeItem) {
        if (BrowserItem* item = browserItem(treeItem))
            emit collapsed(item);
    });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        emit propertyCustomContextMenuRequested(itemAt(pos), m_tree->viewport()->mapToGlobal(pos));
    });
}

TreePropertyBrowser::~TreePropertyBrowser()
{
    // The tree goes first and quietly, so that nothing reports into a
    // half-destroyed browser.
    m_tree->blockSignals(true);
    m_treeItems.clear();
    m_browserItems.clear();
    qDeleteAll(m_takenRows);
    m_takenRows.clear();
    delete m_tree;
    m_tree = nullptr;
}

QString TreePropertyBrowser::refusalText() const
{
    return m_refusal->isHidden() ? QString() : m_refusal->text();
}

void TreePropertyBrowser::refuse(PropertyEditor* editor)
{
    if (!editor)
        return;
    showRefusal(editor->property(), editor->refusal());
}

void TreePropertyBrowser::showRefusal(Property* property, const QString& text)
{
    if (text.isEmpty())
        return;
    m_refusal->setText(text);
    m_refusal->show();
    m_refused = property;
    m_refusedValueText = property ? property->valueText() : QString();
    emit inputRefused(property, text);
}

void TreePropertyBrowser::clearRefusal()
{
    m_refused = nullptr;
    m_refusal->clear();
    m_refusal->hide();
}

QTreeWidget* TreePropertyBrowser::treeWidget() const
{
    return m_tree;
}

bool TreePropertyBrowser::isHeaderVisible() const
{
    return !m_tree->isHeaderHidden();
}

void TreePropertyBrowser::setHeaderVisible(bool visible)
{
    m_tree->setHeaderHidden(!visible);
}

bool TreePropertyBrowser::rootIsDecorated() const
{
    return m_tree->rootIsDecorated();
}

void TreePropertyBrowser::setRootIsDecorated(bool decorated)
{
    m_tree->setRootIsDecorated(decorated);
}

void TreePropertyBrowser::setPropertiesWithoutValueMarked(bool mark)
{
    if (m_markPropertiesWithoutValue == mark)
        return;
    m_markPropertiesWithoutValue = mark;
    for (auto it = m_treeItems.cbegin(); it != m_treeItems.cend(); ++it)
        updateItem(it.value(), it.key());
}

bool TreePropertyBrowser::alternatingRowColors() const
{
    return m_tree->alternatingRowColors();
}

void TreePropertyBrowser::setAlternatingRowColors(bool enable)
{
    m_tree->setAlternatingRowColors(enable);
}

void TreePropertyBrowser::setResizeMode(ResizeMode mode)
{
    m_resizeMode = mode;
    applyResizeMode();
}

void TreePropertyBrowser::applyResizeMode()
{
    QHeaderView* header = m_tree->header();
    header->setStretchLastSection(true);
    switch (m_resizeMode) {
    case Interactive:
        header->setSectionResizeMode(kNameColumn, QHeaderView::Interactive);
        break;
    case Fixed:
        header->setSectionResizeMode(kNameColumn, QHeaderView::Fixed);
        break;
    case ResizeToContents:
        header->setSectionResizeMode(kNameColumn, QHeaderView::ResizeToContents);
        break;
    case Stretch:
        header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
        break;
    }
}

int TreePropertyBrowser::splitterPosition() const
{
    return m_tree->header()->sectionSize(kNameColumn);
}

void TreePropertyBrowser::setSplitterPosition(int position)
{
    m_tree->header()->resizeSection(kNameColumn, position);
}

bool TreePropertyBrowser::isExpanded(BrowserItem* item) const
{
    QTreeWidgetItem* treeItem = m_treeItems.value(item);
    return treeItem && treeItem->isExpanded();
}

void TreePropertyBrowser::setExpanded(BrowserItem* item, bool expanded)
{
    if (QTreeWidgetItem* treeItem = m_treeItems.value(item))
        treeItem->setExpanded(expanded);
}

BrowserItem* TreePropertyBrowser::currentItem() const
{
    return browserItem(m_tree->currentItem());
}

bool TreePropertyBrowser::isEditing(BrowserItem* item) const
{
    QTreeWidgetItem* treeItem = m_treeItems.value(item);
    return treeItem && m_tree->indexWidget(m_tree->indexFromItem(treeItem, kValueColumn));
}

void TreePropertyBrowser::setCurrentItem(BrowserItem* item)
{
    m_tree->setCurrentItem(m_treeItems.value(item));
}

BrowserItem* TreePropertyBrowser::itemAt(const QPoint& viewportPos) const
{
    return browserItem(m_tree->itemAt(viewportPos));
}

QRect TreePropertyBrowser::visualItemRect(BrowserItem* item) const
{
    QTreeWidgetItem* treeItem = m_treeItems.value(item);
    return treeItem ? m_tree->visualItemRect(treeItem) : QRect();
}

void TreePropertyBrowser::editItem(BrowserItem* item)
{
    QTreeWidgetItem* treeItem = m_treeItems.value(item);
    if (!treeItem)
        return;
    Property* property = item->property();
    VariantPropertyManager* manager = property->propertyManager();
    if (!manager || !property->hasValue())
        return;
    const bool labelInfo = manager->propertyType(property) == VariantPropertyManager::labelInfoTypeId();
    const bool editable = !labelInfo && !manager->isReadOnly(property) && hasFactory(property);
    if (!labelInfo && !editable)
        return;

    if (m_tree->currentItem() != treeItem)
        m_tree->setCurrentItem(treeItem);
    emit propertyStartEdit(item);
    // Receivers may have rebuilt the browser.
    if (labelInfo || !containsItem(item) || m_treeItems.value(item) != treeItem)
        return;
    m_tree->scrollToItem(treeItem);
    m_tree->editItem(treeItem, kValueColumn);
}

void TreePropertyBrowser::itemInserted(BrowserItem* item, BrowserItem* afterItem)
{
    QTreeWidgetItem* treeItem;
    QTreeWidgetItem* parentTreeItem = m_treeItems.value(item->parent());
    // Below a closed row whose entries have no rows yet: made when it opens.
    if (item->parent() && (!parentTreeItem || m_unmadeRows.contains(parentTreeItem)))
        return;
    if (parentTreeItem && !parentTreeItem->parent() && parentTreeItem->childCount() == 0
        && !parentTreeItem->isExpanded() && m_tree->topLevelItemCount() > kOpenTopLevelRows) {
        m_unmadeRows.insert(parentTreeItem);
        parentTreeItem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        return;
    }
    QTreeWidgetItem* afterTreeItem = m_treeItems.value(afterItem);
    if (parentTreeItem) {
        treeItem = new QTreeWidgetItem();
        parentTreeItem->insertChild(afterTreeItem ? parentTreeItem->indexOfChild(afterTreeItem) + 1 : 0, treeItem);
    } else {
        treeItem = new QTreeWidgetItem();
        m_tree->insertTopLevelItem(afterTreeItem ? m_tree->indexOfTopLevelItem(afterTreeItem) + 1 : 0, treeItem);
    }
    // Editable only in the sense of the view: the factory decides per entry.
    treeItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    m_treeItems.insert(item, treeItem);
    m_browserItems.insert(treeItem, item);
    updateItem(treeItem, item);
    if (parentTreeItem && !parentTreeItem->isExpanded() && parentTreeItem->childCount() == 1)
        parentTreeItem->setExpanded(true);
}

void TreePropertyBrowser::makeRowsOf(QTreeWidgetItem* row)
{
    if (!m_unmadeRows.remove(row))
        return;
    row->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    BrowserItem* item = browserItem(row);
    if (!item)
        return;
    // Each entry after the one before, and its own entries after it, as the
    // entries came.
    std::function<void(BrowserItem*)> make = [this, &make](BrowserItem* parent) {
        BrowserItem* previous = nullptr;
        for (BrowserItem* child : parent->children()) {
            itemInserted(child, previous);
            make(child);
            previous = child;
        }
    };
    make(item);
}

Property* TreePropertyBrowser::changedEditorValue(QVariant* value) const
{
    PropertyEditor* editor = m_delegate->changedEditor();
    if (!editor)
        return nullptr;
    if (value)
        *value = editor->editedValue();
    return editor->property();
}

void TreePropertyBrowser::itemRemoved(BrowserItem* item)
{
    // The sentence about a refused text goes with its entry (another
    // component selected).
    if (m_refused && item->property() == m_refused)
        clearRefusal();
    QTreeWidgetItem* treeItem = m_treeItems.take(item);
    if (!treeItem)
        return;
    m_unmadeRows.remove(treeItem);
    if (PropertyEditor* editor = m_delegate->changedEditor(item->property())) {
        // Told once: the editor goes with its row.
        const QVariant value = editor->editedValue();
        editor->setModified(false);
        emit changedEditorDropped(item->property(), value);
    }
    m_browserItems.remove(treeItem);
    m_tree->forget(treeItem);
    delete treeItem;
}

void TreePropertyBrowser::allItemsRemoving()
{
    // The rows go in one reset of the tree: removed one by one, each would
    // cost the whole tree (a panel of thousands of widgets has tens of
    // thousands of rows). An edit not taken yet is told as for one row.
    while (PropertyEditor* editor = m_delegate->changedEditor()) {
        const QVariant value = editor->editedValue();
        editor->setModified(false);
        emit changedEditorDropped(editor->property(), value);
    }
    clearRefusal();
    disposeLater(std::exchange(m_treeItems, {}));
    disposeLater(std::exchange(m_browserItems, {}));
    m_unmadeRows.clear();
    m_tree->forgetAll();
    // The rows leave the tree at once and are deleted over the next turns
    // of the event loop: deleting tens of thousands of rows in one go would
    // hold the window up.
    m_tree->setCurrentItem(nullptr);
    m_takenRows += m_tree->invisibleRootItem()->takeChildren();
    if (m_takenRows.isEmpty() || m_deletingTakenRows)
        return;
    m_deletingTakenRows = true;
    runInSlices([browser = QPointer<TreePropertyBrowser>(this)](const QDeadlineTimer& deadline) {
        return !browser || browser->deleteTakenRows(deadline);
    });
}

bool TreePropertyBrowser::deleteTakenRows(const QDeadlineTimer& deadline)
{
    while (!m_takenRows.isEmpty() && !deadline.hasExpired())
        delete m_takenRows.takeLast();
    m_deletingTakenRows = !m_takenRows.isEmpty();
    return !m_deletingTakenRows;
}

void TreePropertyBrowser::itemChanged(BrowserItem* item)
{
    // The sentence refuses a text typed over the value shown then: once the
    // entry shows another value, it no longer applies.
    if (m_refused && item->property() == m_refused && m_refused->valueText() != m_refusedValueText)
        clearRefusal();
    if (QTreeWidgetItem* treeItem = m_treeItems.value(item))
        updateItem(treeItem, item);
}

void TreePropertyBrowser::updateItem(QTreeWidgetItem* treeItem, BrowserItem* item)
{
    Property* property = item->property();
    VariantPropertyManager* manager = property->propertyManager();
    // Each setter notifies the view only when its data differs, so a value
    // refresh repaints only the value cell.
    treeItem->setText(kNameColumn, property->propertyName());
    treeItem->setToolTip(kNameColumn, property->toolTip());
    treeItem->setToolTip(kValueColumn, property->toolTip());
    if (!property->hasValue()) {
        m_tree->spanLater(treeItem);
        const QBrush shade = m_markPropertiesWithoutValue ? palette().brush(QPalette::Midlight) : QBrush();
        if (treeItem->background(kNameColumn) != shade) {
            treeItem->setBackground(kNameColumn, shade);
            treeItem->setBackground(kValueColumn, shade);
        }
        QFont font = treeItem->font(kNameColumn);
        if (!font.bold()) {
            font.setBold(true);
            treeItem->setFont(kNameColumn, font);
        }
        return;
    }
    // Beyond a few refreshes in one turn of the event loop (a command on
    // thousands of objects) the view is not told of each row's change, which
    // would have it look the row up among all of its rows; it is repainted
    // once instead. A value changes neither the row's height nor the name
    // column's width.
    if (++m_refreshesThisTurn == 1)
        QTimer::singleShot(0, this, [this] { m_refreshesThisTurn = 0; });
    const bool many = m_refreshesThisTurn > kRowRefreshesPerTurn;
    {
        const QSignalBlocker quiet(many ? m_tree->model() : nullptr);
        treeItem->setText(kValueColumn, property->valueText());
        if (manager) {
            const QIcon icon = manager->valueIcon(property);
            if (!icon.isNull() || !treeItem->icon(kValueColumn).isNull())
                treeItem->setIcon(kValueColumn, icon);
            const bool placeHolder = manager->showsPlaceHolder(property);
            const bool readOnly = manager->isReadOnly(property);
            const QBrush foreground =
                placeHolder || readOnly ? palette().brush(QPalette::Disabled, QPalette::Text) : QBrush();
            if (treeItem->foreground(kValueColumn) != foreground)
                treeItem->setForeground(kValueColumn, foreground);
        }
    }
    if (m_refreshesThisTurn == kRowRefreshesPerTurn + 1)
        m_tree->viewport()->update();
}
