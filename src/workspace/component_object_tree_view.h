#pragma once

#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QTreeView>

class AppTreeModel;
class IComponent;
class IComponentLoader;
class ISedonaData;
class ProgressDialog;

// The component tree of a device's application for picking a component: it
// scrolls to a component given by path or id, loading it (and its
// ancestors' children) from the device first when it is not cached yet.
class ComponentObjectTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit ComponentObjectTreeView(ISedonaData* data, QWidget* parent = nullptr);
    ~ComponentObjectTreeView() override;

    // True when the component at path is cached; otherwise starts loading it
    // (the view scrolls to it when it arrives) and returns false.
    bool loadComponent(const QString& path);
    // An empty path scrolls to the application component.
    void scrollToComponent(const QString& path);
    void scrollToComponent(quint16 compId);
    IComponent* selectedComponent() const;
    IComponent* componentOfIndex(const QModelIndex& index) const;
    // The ids from the application down to the component; empty when it is
    // not cached.
    QList<quint16> componentIdPath(quint16 compId) const;

    AppTreeModel* treeModel() const { return m_model; }
    ISedonaData* deviceData() const;

public slots:
    void scrollToComponent(IComponent* component);
    void cleanupAfterDataLoad();

signals:
    void currentItemChanged(const QModelIndex& current, const QModelIndex& previous);
    void dataLoaded(IComponent* component);
    void dataLoadFailed();
    void scrolledToComponent(quint16 compId);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    QPointer<ISedonaData> m_data;
    AppTreeModel* m_model = nullptr;
    QPointer<IComponentLoader> m_loader;
    ProgressDialog* m_progress = nullptr;
};
