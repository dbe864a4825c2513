#pragma once

// A small tree of a device's graphics pages and page folders, in which the
// edit link dialog picks the page a widget links to.

#include <QStandardItemModel>
#include <QTreeView>

// What the page tree needs of its model: the navigation tree of the device
// workspace offers it, and GraphicFolderModel below reads a folder.
class IGraphicTreeModel
{
public:
    virtual ~IGraphicTreeModel() = default;
    virtual QModelIndex graphicsTopIndex() const = 0;
    // The index of a path relative to the graphics folder ("a/b/page.gr").
    virtual QModelIndex indexOfGraphic(const QString& relativePath) const = 0;
    virtual QString graphicPath(const QModelIndex& index, bool relative) const = 0;
};

// The pages (".gr") and folders below one graphics folder.
class GraphicFolderModel : public QStandardItemModel, public IGraphicTreeModel
{
    Q_OBJECT

public:
    explicit GraphicFolderModel(const QString& folder, QObject* parent = nullptr);

    QModelIndex graphicsTopIndex() const override;
    QModelIndex indexOfGraphic(const QString& relativePath) const override;
    QString graphicPath(const QModelIndex& index, bool relative) const override;

private:
    void addEntries(QStandardItem* parent, const QString& folder, int depth);
    QString m_folder;
};

class GraphicTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit GraphicTreeView(QWidget* parent = nullptr);

    // Expands the graphics branch and selects the page or folder at the
    // path; warns when the path is not found. True when it was selected.
    bool selectGraphic(const QString& path);

signals:
    void itemSelected(const QModelIndex& index);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};
