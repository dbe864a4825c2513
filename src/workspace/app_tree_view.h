#pragma once

#include <QPointer>
#include <QStringList>
#include <QTreeView>

class AppTreeModel;
class DeviceMediator;
class IComponent;
class IComponentLoader;
class QMenu;
class QMimeData;

// The navigation tree of one device: turns activation into requests to the
// mediator, reports and follows selection, offers the node menus, sorts a
// component's children and keeps expansion across the model's refreshes.
class AppTreeView : public QTreeView
{
    Q_OBJECT

public:
    AppTreeView(DeviceMediator* mediator, QWidget* parent = nullptr);
    ~AppTreeView() override;

    void setModel(QAbstractItemModel* model) override;
    void revealIndex(const QModelIndex& index);
    void activateFirstGraphic();
    bool reverseSort() const { return m_reverseSort; }

    // What dragging a node from the tree carries when the node is a component:
    // its id as decimal text; null for other nodes. The caller owns it.
    static QMimeData* componentDragData(const QModelIndex& index);

    // The menu the context-menu event would show for a node; null for none.
    // The caller owns it.
    QMenu* createMenuFor(const QModelIndex& index);

public slots:
    // Selects the row of the first component, or of the first widget of the
    // page of the file pagePath.
    void onItemSelectedInCanvas(const QList<int>& compIds, const QStringList& gxWidgetNames,
                                const QString& pagePath = QString());

signals:
    void kitManagementActivated();
    void componentActivated(int compId);
    void graphicsActivated(const QString& path, const QString& widgetName = QString());
    void newGraphicRequested(const QString dir, const QByteArray compositeData);
    void newGraphicFolderRequested(const QString& dir);
    void setGraphicsHome(const QString& path);
    void renameGraphicRequested(const QString& path);
    void renameGraphicTopNodeRequested();
    void deleteGraphicRequested(const QString& path);
    void setDateTimeObjectRequested();
    void toggleNavTreeRequested();
    void downloadGraphicRequested();
    void treeItemSelected(const QList<int>& compIds, const QStringList& gxWidgetNames);

protected slots:
    void onItemActivated(const QModelIndex& index);
    void onDeleteComponent();
    void onMakeLinkComponent();
    void onAddGraphic();
    void onCloneGraphic();
    void onAddGraphicFolder();
    void onDeleteGraphic();
    void onOpenGraphicInExplorer();
    void onSetAsHomeGraphic();
    void onRenameGraphic();
    void onDownloadGraphics();
    void onSortById();
    void onSortByName();
    void onSortByType();
    void onCheckReverseSorting();
    void onRowsToBeRemoved(const QModelIndex& parent, int start, int end);
    void onRowsInserted(const QModelIndex& parent, int start, int end);
    void onCompDataLoaded(IComponent* component, IComponentLoader* loader);
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Makes every entry of the component's menu do nothing but tell that the
    // component is gone, once it was deleted or its id went to another.
    void guardComponentMenu(QMenu* menu, IComponent* c);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;

private:
    AppTreeModel* appModel() const;
    QVariant senderData() const;
    void sortChildren(quint16 compId, int key);
    void doSort(IComponent* component, int key);
    QMenu* componentMenu(IComponent* component);
    QMenu* graphicsMenu(const QString& path);
    QMenu* widgetMenu(const QModelIndex& index);

    QPointer<DeviceMediator> m_mediator;
    QPoint m_pressPos;
    QList<QVariant> m_expandedKeys;
    bool m_reverseSort = false;
};
