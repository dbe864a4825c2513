#pragma once

#include "tree_item.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPixmap>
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
    QPixmap icon;

    QString displayLabel() const { return label.isEmpty() ? name : label; }
};

// A page file (*.gr); its widgets are read again when the file changes.
class GraphicFileTreeItem : public GraphicTreeItem
{
public:
    // Reads the widgets of a page file in document order; false when the
    // file cannot be read. By default the graphics model's page reader; tests
    // may put another in its place (null restores the default).
    using WidgetReader = std::function<bool(const QString& path, QList<GraphicWidgetRecord>* widgets)>;
    static void setWidgetReader(WidgetReader reader);

    GraphicFileTreeItem(const QString& path, bool showWidgets, TreeItem* parent);

    bool hasChildren() const override;
    bool canFetchMore() const override;
    QList<TreeItem*> fetchMore() override;

private:
    QDateTime m_loadedTime;
};

class GraphicWidgetTreeItem : public TreeItem
{
public:
    GraphicWidgetTreeItem(const GraphicWidgetRecord& record, TreeItem* parent);

    bool hasChildren() const override { return false; }
    int columnCount() const override { return 1; }
    QVariant data(int role, int column) const override;
    void setLabel(const QString& label);

private:
    std::unique_ptr<GraphicWidgetRecord> m_record;
};
