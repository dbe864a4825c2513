#pragma once

#include "abstract_property_browser.h"

#include <QHash>
#include <QSet>

class PropertyEditor;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class PropertyTreeWidget;
class PropertyItemDelegate;

// A two-column tree (name, value) of entries. A click on an entry's value, a
// double click on its row, or F2 / Enter on the current row begins an edit:
// the browser emits propertyStartEdit and, unless the entry is a label-info
// entry (edited only through that signal), opens the factory's editor. An
// edit is committed once, on Enter or when the editor loses focus; Escape
// drops it. A value refresh repaints only its own cell.
class QDeadlineTimer;

class TreePropertyBrowser : public AbstractPropertyBrowser
{
    Q_OBJECT

public:
    enum ResizeMode { Interactive, Stretch, Fixed, ResizeToContents };
    Q_ENUM(ResizeMode)

    explicit TreePropertyBrowser(QWidget* parent = nullptr);
    ~TreePropertyBrowser() override;

    bool isHeaderVisible() const;
    void setHeaderVisible(bool visible);
    bool rootIsDecorated() const;
    void setRootIsDecorated(bool decorated);
    // Shades the rows of entries that hold no value (groups).
    bool propertiesWithoutValueMarked() const { return m_markPropertiesWithoutValue; }
    void setPropertiesWithoutValueMarked(bool mark);
    bool alternatingRowColors() const;
    void setAlternatingRowColors(bool enable);
    ResizeMode resizeMode() const { return m_resizeMode; }
    void setResizeMode(ResizeMode mode);
    int splitterPosition() const;
    void setSplitterPosition(int position);

    bool isExpanded(BrowserItem* item) const;
    void setExpanded(BrowserItem* item, bool expanded);

    BrowserItem* currentItem() const override;
    void setCurrentItem(BrowserItem* item) override;
    bool isEditing(BrowserItem* item) const override;

    // Begins an edit of the item as a user action would.
    void editItem(BrowserItem* item);
    // The entry of the open editor in which the user changed the value, and
    // that value; null when no such editor is open.
    Property* changedEditorValue(QVariant* value) const;
    // The item under a point of the tree's viewport, or null.
    BrowserItem* itemAt(const QPoint& viewportPos) const;
    // The rectangle of the item's row in viewport coordinates.
    QRect visualItemRect(BrowserItem* item) const;
    QTreeWidget* treeWidget() const;
    // The sentence under the tree that says why the last typed text was not
    // taken; empty when none is shown. It goes when the next edit begins,
    // when its edit is dropped with Escape, and when its entry shows another
    // value or goes.
    QString refusalText() const;
    // Shows why a value typed for the entry was not taken (a refusal found
    // by the entry's owner after the edit ended) and emits inputRefused.
    void showRefusal(Property* property, const QString& text);

signals:
    void propertyStartEdit(BrowserItem* item);
    void propertyCustomContextMenuRequested(BrowserItem* item, const QPoint& globalPos);
    void expanded(BrowserItem* item);
    void collapsed(BrowserItem* item);
    // The row of an open editor in which the user changed the value went
    // (its entry was taken away): the value was not set.
    void changedEditorDropped(Property* property, const QVariant& value);
    // A typed text was not taken (Enter on it, or the editor left with it);
    // `text` says why, and is shown under the tree. The value is unchanged.
    void inputRefused(Property* property, const QString& text);

protected:
    void itemInserted(BrowserItem* item, BrowserItem* afterItem) override;
    void itemRemoved(BrowserItem* item) override;
    void itemChanged(BrowserItem* item) override;
    void allItemsRemoving() override;

private:
    friend class PropertyTreeWidget;
    friend class PropertyItemDelegate;
    BrowserItem* browserItem(QTreeWidgetItem* treeItem) const { return m_browserItems.value(treeItem); }
    void updateItem(QTreeWidgetItem* treeItem, BrowserItem* item);
    // Makes the rows of the entries below a closed row that has none yet
    // (it is being opened).
    void makeRowsOf(QTreeWidgetItem* row);
    void applyResizeMode();
    // Deletes rows taken out of the tree until the deadline; true when all
    // are gone.
    bool deleteTakenRows(const QDeadlineTimer& deadline);

    void refuse(PropertyEditor* editor);
    void clearRefusal();

    PropertyTreeWidget* m_tree;
    PropertyItemDelegate* m_delegate;
    QLabel* m_refusal = nullptr;
    // The entry whose typed text the sentence refuses, and the value it
    // showed then.
    Property* m_refused = nullptr;
    QString m_refusedValueText;
    QHash<BrowserItem*, QTreeWidgetItem*> m_treeItems;
    QHash<QTreeWidgetItem*, BrowserItem*> m_browserItems;
    QList<QTreeWidgetItem*> m_takenRows;
    // Closed top-level rows whose entries have no rows yet.
    QSet<QTreeWidgetItem*> m_unmadeRows;
    bool m_deletingTakenRows = false;
    static constexpr int kRowRefreshesPerTurn = 4;
    int m_refreshesThisTurn = 0;
    bool m_markPropertiesWithoutValue = false;
    ResizeMode m_resizeMode = Stretch;
};
