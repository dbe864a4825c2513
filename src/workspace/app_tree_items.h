#pragma once

#include "tree_item.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>

class IComponent;

// Roles of the navigation tree's nodes. Other parts of the program (the
// graphics navigation file, the slot sheet) read them by these numbers.
enum AppTreeRole {
    NodeKindRole = 32, // "Platform", "Component", "Graphics", "GraphicWidget"
    NodeKeyRole = 33, // component id, absolute graphics path or widget name
    HomePageRole = 34,
    GraphicLabelRole = 35
};

// A component of the device's application; inert once the component is gone.
class ComponentTreeItem : public TreeItem
{
public:
    ComponentTreeItem(IComponent* component, TreeItem* parent);

    bool hasChildren() const override;
    int columnCount() const override { return 1; }
    QVariant data(int role, int column) const override;
    bool canFetchMore() const override;
    QList<TreeItem*> fetchMore() override;
    bool childrenReady() const override;

    IComponent* component() const;

private:
    bool hasItemFor(quint16 id) const;

    QPointer<QObject> m_component;
};

// A folder of the device's graphics folder.
class GraphicTreeItem : public TreeItem
{
public:
    GraphicTreeItem(const QString& path, bool showWidgets, TreeItem* parent);

    bool hasChildren() const override;
    int columnCount() const override { return 1; }
    QVariant data(int role, int column) const override;
    void setData(int role, const QVariant& value, int column) override;
    bool canFetchMore() const override;
    QList<TreeItem*> fetchMore() override;

    // The folder's pages and subfolders in listing order: "*.gr" files by name,
    // then folders by name; folders whose name begins with "_" are left out.
    QFileInfoList listing() const;
    QFileInfo fileInfo() const { return m_info; }
    bool showWidgets() const { return m_showWidgets; }

protected:
    QFileInfo m_info;
    bool m_showWidgets;
};

// What the navigation tree shows of one widget of a page.
struct GraphicWidgetRecord
{
    QString name;
    QString label;
    QString widgetClass;
    QString text; // the "text" property
    QString imagePath;
    // Read on a worker, so an image; a pixmap is made of it when shown.
    QImage icon;

    QString displayLabel() const { return label.isEmpty() ? name : label; }
};

// A page file (*.gr); its widgets are read again when the file changes.
// A large page takes long to read, so the read runs on a worker: the model
// begins it, runs the reader off the GUI thread and ends it with the result.
class GraphicFileTreeItem : public GraphicTreeItem
{
public:
    // Reads the widgets of a page file in document order; false when the
    // file cannot be read. It runs on a worker thread. By default the
    // graphics model's page reader; tests may put another in its place (null
    // restores the default).
    using WidgetReader = std::function<bool(const QString& path, QList<GraphicWidgetRecord>* widgets)>;
    static void setWidgetReader(WidgetReader reader);
    // The reader to hand to a worker; the default one makes image paths
    // absolute against appPath.
    static WidgetReader widgetReader(const QString& appPath);

    GraphicFileTreeItem(const QString& path, bool showWidgets, TreeItem* parent);

    bool hasChildren() const override;
    // False while a read runs.
    bool canFetchMore() const override;
    // Makes no rows: they come from beginRead and endRead.
    QList<TreeItem*> fetchMore() override;

    // Begins a read when one is due and none runs: the read's number, else
    // 0. A page whose widgets are not shown counts as read at once.
    quint64 beginRead();
    // Ends the read of that number with what the reader gave: the rows of
    // the widgets not listed yet. A failed read leaves the page to be read
    // again later; again is set when the file changed during the read, so
    // its result is dropped and the page should be read once more.
    QList<TreeItem*> endRead(quint64 read, bool ok, const QList<GraphicWidgetRecord>& records, bool* again);
    // True when the file changed after its widget rows were read.
    bool rowsOutOfDate() const;
    // The rows were taken away (edits of the open page saved or dropped):
    // the widgets are read again from the file when asked for.
    void forgetRead() { m_loadedTime = QDateTime(); }

private:
    QDateTime m_loadedTime;
    // The read running (0: none) and the file's time of change it began at.
    quint64 m_read = 0;
    QDateTime m_readTime;
};

class GraphicWidgetTreeItem : public TreeItem
{
public:
    GraphicWidgetTreeItem(const GraphicWidgetRecord& record, TreeItem* parent);

    bool hasChildren() const override { return false; }
    int columnCount() const override { return 1; }
    QVariant data(int role, int column) const override;
    void setLabel(const QString& label);
    void setText(const QString& text);

private:
    std::unique_ptr<GraphicWidgetRecord> m_record;
};
