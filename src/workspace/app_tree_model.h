#pragma once

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QPointer>

class IComponent;
class QMimeData;
class ISedonaData;
class GraphicFileTreeItem;
class QFileSystemWatcher;
class TreeItem;

// The item model of a device's navigation tree: the platform node with the
// application's component tree, and the graphics folder with its pages.
// Children are fetched lazily and cleared again when their source changes.
class AppTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Flag { PlatformBranch = 1, GraphicsBranch = 2, GraphicWidgets = 4 };

    AppTreeModel(ISedonaData* data, const int& flags, QObject* parent = nullptr);
    ~AppTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;

    // Drag and drop: graphics nodes are dragged as their paths (and the first
    // page's document); drops become requests to the device's workspace.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The drag formats of the navigation tree.
    static const QString ComponentTypeFormat;
    static const QString GraphicFileFormat;
    static const QString CompositeGraphicsFormat;
    static const QString ComponentSlotFormat;
    static const QString ComponentObjectFormat;
    static const QString CompositeComponentsFormat;
    // The paths of a graphics-file payload, in record order.
    static QStringList readGraphicPaths(const QByteArray& payload);

    QModelIndex findIndex(const QModelIndex& start, int role, const QVariant& value) const;
    QModelIndex findIndexByKey(const QVariant& value, const QModelIndex& start = QModelIndex()) const;
    QModelIndex indexOfComponent(IComponent* component) const;
    QModelIndex graphicsTopIndex() const;
    TreeItem* graphicsTopItem() const;
    QModelIndex indexOfGraphic(const QString& relativePath) const;
    QString graphicPath(const QModelIndex& index, bool relative) const;
    bool isGraphicsIndex(const QModelIndex& index) const;
    bool isGraphicDir(const QModelIndex& index) const;
    bool isTopLevel(const QModelIndex& index) const;
    bool isAppModified() const;
    void fetchAll(const QModelIndex& index);
    // The row of a graphics page or folder by its absolute path, the folders
    // on its way fetched first; invalid when it is not in the graphics branch.
    QModelIndex fetchGraphicIndex(const QString& path);
    QModelIndex firstGraphicFile(const QModelIndex& index) const;
    void setHomeGraphic(const QString& path);
    bool deleteGraphicFile(const QFileInfo& info);

    TreeItem* itemOf(const QModelIndex& index) const;
    QStringList watchedDirectories() const;
    // The host path of the device (its proxy's name).
    QString hostPath() const;

    // Natural order of widget names: numeric parts by value.
    static bool naturalLess(const QString& a, const QString& b);

public slots:
    void onAppChanged();
    void onAppSaved();
    void onGraphicChanged(const QString& filePath, bool changed);
    void onGraphicWidgetLabelChanged(const QString& filePath, const QString& widgetName, const QString& label);
    // A widget's text changed in its open page: its row shows the new text.
    void onGraphicWidgetTextChanged(const QString& filePath, const QString& widgetName, const QString& text);
    // Widgets taken off their open page: their rows go.
    void onGraphicWidgetsRemoved(const QString& filePath, const QStringList& widgetNames);

private slots:
    void onAllChildrenComponentLoaded(IComponent* component);
    void onComponentTreeUpdated(IComponent* component);
    void onGraphicsPathChanged(const QString& path);
    void onComponentsDeleted(QList<quint16> compIds);

signals:
    void onComponentCreateRequest(int kitId, int compTypeId, int parentCompId);
    void graphicFileOrderChanged();
    void graphicFileMoved(QString oldPath, QString newPath);
    void newGraphicRequested(QString dirPath, QByteArray compositeData);
    void createLinkRequested(QString srcRefPath, QString dstRefPath);
    void compReorderRequested(quint16 parentComponentId, QList<quint16> childrenIds);
    void moveComponentCompositeRequested(int dstCompId, bool keepSrc);
    // A line for the status bar (a move that waits on the device); an empty
    // one clears it.
    void statusMessage(const QString& text, int timeoutMs);

public:
    // Names the tree's device on a drag of its components, whose ids mean
    // something on that device only.
    void markDragDevice(QMimeData* mime) const;
    // The drag names the tree's device.
    bool isDragOfThisDevice(const QMimeData* mime) const;

private:
    ISedonaData* deviceData() const;
    QString graphicsFolder() const;
    void insertFetched(const QModelIndex& parent, const QList<TreeItem*>& items, bool markHome);
    // Reads the page's widgets on a worker (when a read is due) and puts in
    // their rows when it is done.
    void readPageWidgets(GraphicFileTreeItem* page);
    // The row of a graphics page or folder by its absolute path; the folders
    // on the way are fetched first when fetch is set.
    QModelIndex graphicIndex(const QString& path, bool fetch);
    void clearChildrenOf(const QModelIndex& index);
    void orderByNavFile(const QModelIndex& parent, QList<TreeItem*>& items) const;
    void updateWatch(const QString& path);
    void setAppModified(bool modified);
    bool dropGraphicFile(const QByteArray& payload, int row, const QModelIndex& parent);
    bool dropComponentSlot(const QByteArray& payload, const QModelIndex& parent);
    bool dropComponentObject(const QByteArray& payload, int row, int column, const QModelIndex& parent);
    bool dropCompositeComponents(const QByteArray& payload, const QModelIndex& parent);
    bool reorderComponent(IComponent* component, quint16 targetId);
    bool moveComponentInto(IComponent* component, quint16 targetId);
    bool isInside(const QModelIndex& index, const QModelIndex& ancestor) const;

    QPointer<ISedonaData> m_data;
    TreeItem* m_root;
    QFileSystemWatcher* m_watcher = nullptr;
    QString m_homePath;
};
