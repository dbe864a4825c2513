#pragma once

#include "guarded_host.h"
#include "i_custom_view.h"

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QHash>
#include <QIcon>
#include <QPen>
#include <QPointer>

#include <memory>

class ComponentPropertyValueVisitor;
class IComponent;
class IWireSheetHost;
class ProgressDialog;
class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TreePropertyBrowser;
class VariantPropertyManager;
class ISedonaData;
class Slot;

namespace WireSheet {

class WireSheetScene;

// The mini-map in a corner of a wire sheet's visible area: the bottom-right
// one, or the first other corner with no block under it while one lies there.
class WireSheetThumbView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit WireSheetThumbView(QWidget* parent);
    void setup();
    QRect visibleArea() const { return m_visibleArea; }
    void moveVisibleArea(const QPoint& pos);

public slots:
    void onParentSizeChanged();
    void onParentScrolled();
    void onShowHideThumbView(bool show);
    void onViewDataChanged();
    // Moves the mini-map to a corner of the visible sheet with no block under it.
    void keepClear();

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QGraphicsView* parentView() const;

    QRect m_visibleArea;
    QColor m_overlay;
};

// The main view of one component's children as a wire sheet.
class WireSheetView : public QGraphicsView,
                      public ICustomView,
                      public IPropertyEditorDelegate,
                      public ISheetFillingView,
                      public IComponentFocusView
{
    Q_OBJECT
    Q_INTERFACES(ICustomView IPropertyEditorDelegate)

public:
    WireSheetView(IWireSheetHost* host, VariantPropertyManager* manager, TreePropertyBrowser* browser,
                  QWidget* parent = nullptr);
    ~WireSheetView() override;

    // ICustomView
    bool init(IDataHandle* handle, int viewId) override;
    int viewId() override { return m_viewId; }
    QString label() override;
    QString name() override { return QStringLiteral("WireSheet"); }
    QWidget* widget() override { return this; }
    bool isViewFor(const QVariant& key) override;
    IComponent* component() override;
    bool isModified() override { return false; }
    QString save() override { return QString(); }
    void cancelChanges() override {}
    void unselectAll() override;
    IClipboard* clipboard() override;
    IPropertyEditorDelegate* propertyEditorDelegate() override { return this; }
    void deinit() override;
    void setViewData(const QVariant& value, int key) override;
    QVariant viewData(int key) override;

    // IPropertyEditorDelegate
    void onPropertyStartEdit(BrowserItem* item) override;
    void showPropertyContextMenu(BrowserItem* item, const QPoint& globalPos) override;
    void onValueChanged(Property* property, const QVariant& value) override;
    void onPropertyDestroyed(Property* property) override;
    void clear() override;

    QPointF rightClickPos() const { return m_rightClickPos; }
    void doAutoArrangement(bool vertical);
    // ISheetFillingView: the selected components, or the sheet's own
    // component when nothing is selected, in the property browser, the link
    // and slot sheets; the note sheet for the sheet's component.
    void updateSheets(bool reset) override;
    // IComponentFocusView: selects the component's block alone, centres the
    // view on it and flashes it.
    bool focusComponent(int compId) override;
    WireSheetScene* sheetScene() const { return m_scene.data(); }
    WireSheetThumbView* thumbView() const { return m_thumb; }
    ComponentPropertyValueVisitor* visitor() const { return m_visitor; }
    bool addSelectLinkedItemsAction(QGraphicsItem* item, QMenu* menu);
    // Builds the context menu for a point of the viewport (not executed).
    QMenu* buildContextMenu(const QPoint& viewportPos);

    QList<IComponent*> shownComponents() const;
    // Components chosen elsewhere (the navigation tree) that have no block on
    // this sheet: the side sheets show them, the sheet's selection is
    // cleared, until the next selection on the sheet.
    void showOffSheet(const QList<quint16>& compIds);
    static QList<QTreeWidgetItem*> createLinkSheetItems(ISedonaData* data, IComponent* component, bool showFullName);
    static QByteArray linkRowData(quint16 fromComp, quint8 fromSlot, quint16 toComp, quint8 toSlot);

signals:
    void sizeChanged();
    void autoArrangementRequested(QRect rect, bool vertical);
    void mouseEventTriggered(QEvent* event);

public slots:
    void populateChildToSlotSheet(IComponent* component, bool showFullName);
    void populateChildToSlotSheet(IComponent* component);
    void onSceneSelectionChanged();
    void onViewDataChanged();
    void onLinkLayoutChanged();
    void onLayoutRenderDone();
    void selectLinkedItems();

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void drawGrid(QPainter* painter, const QRectF& rect);
    // The grid's pen as it comes out over the background.
    QPen gridPenOver(const QBrush& background) const;
    void populatePropertyBrowser(const QList<IComponent*>& list, bool reset);
    void populateSlotSheet(const QList<IComponent*>& list);
    void populateLinkSheet(const QList<IComponent*>& list);
    void addSlotSheetItems(QTreeWidget* sheet, IComponent* component, bool showFullName);
    void clearPropertyPages();
    // Subscribes the components the side sheets show that they did not show
    // before, so that the device reports their values, links and changes
    // while they are shown; the subscriptions of those no longer shown end
    // on the next turn of the event loop (a view that shows them next has
    // taken them up by then). Counted per component with the sheets'.
    void holdShown(const QList<IComponent*>& list);
    void onShownDataRead(IComponent* component, int sections);
    void editMultiLineStr(BrowserItem* item, IComponent* component, ::Slot* slot);

    IWireSheetHost* host() const { return m_host.get(); }

    struct MenuSubjects;
    // Adds the menu's own entries for the window's actions; each runs its
    // action only while what the menu was opened for is there (with `data`
    // given to the action when setData is set).
    void addWindowEntries(QMenu* menu, const QList<QAction*>& shared,
                          const std::shared_ptr<const MenuSubjects>& subjects, const QVariant& data, bool setData);
    // Whether the sheet, the item and the selection the menu was opened for
    // are all still there; says which is gone otherwise, as `what` was not
    // done. Leaves the selection as it was when the menu was opened.
    bool holdsMenuSubjects(const QString& what, const MenuSubjects& subjects);

    GuardedHost<IWireSheetHost> m_host;
    QPen m_gridPen;
    ProgressDialog* m_busy = nullptr;
    QPointF m_rightClickPos;
    int m_viewId = -1;
    QPointer<IComponent> m_component;
    IDataHandle* m_handle = nullptr;
    QPointer<VariantPropertyManager> m_manager;
    QPointer<TreePropertyBrowser> m_browser;
    ComponentPropertyValueVisitor* m_visitor;
    QIcon m_actionIcon;
    QIcon m_objectIcon;
    QIcon m_arrowRight;
    QIcon m_arrowLeft;
    QHash<int, QVariant> m_viewData;
    QElapsedTimer m_loadTimer;
    QPointer<WireSheetScene> m_scene;
    WireSheetThumbView* m_thumb = nullptr;
    QList<QPointer<IComponent>> m_offSheet;
    // The components the side sheets show and this view subscribed, by id,
    // with the device data they belong to.
    QHash<quint16, QPointer<IComponent>> m_shownHeld;
    QPointer<ISedonaData> m_shownData;
};

} // namespace WireSheet
