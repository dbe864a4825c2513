#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

class IComponent;
class ISedonaData;

// Gets one component, by id or by path, into the device data's cache with the
// data asked for, and reports once: dataLoaded or dataLoadFailed.
class IComponentLoader : public QObject
{
    Q_OBJECT

public:
    explicit IComponentLoader(QObject* parent = nullptr);
    ~IComponentLoader() override;

    virtual void load(const QString& path, bool withProps, bool withLinks) = 0;
    virtual void load(quint16 id, bool withProps, bool withLinks) = 0;
    virtual void setUserData(const QVariant& userData) = 0;
    virtual QVariant userData() const = 0;

signals:
    void dataLoaded(IComponent* pComponent, IComponentLoader* pLoader);
    void dataLoadFailed(IComponentLoader* pLoader);
};

// The one loader. A load by id brings the component with the children of
// every ancestor and its own children (and, when asked, the data of those
// children); a load by path brings the component with its own data.
//
// A loader gives up with dataLoadFailed when one of the reads it waits for is
// refused, or when nothing has arrived for timeout() milliseconds.
class ComponentLoader : public IComponentLoader
{
    Q_OBJECT

public:
    explicit ComponentLoader(ISedonaData* data, QObject* parent = nullptr);
    ~ComponentLoader() override;

    void load(const QString& path, bool withProps, bool withLinks) override;
    void load(quint16 id, bool withProps, bool withLinks) override;
    void setUserData(const QVariant& userData) override;
    QVariant userData() const override;

    int sections() const { return m_sections; }
    int targetId() const { return m_targetId; }

    // The time without progress after which a loader fails (ms); 0 disables.
    static int defaultTimeout();
    static void setDefaultTimeout(int milliseconds);

    // dataLoaded and dataLoadFailed are those of IComponentLoader, so that
    // connections made through either class see them.

protected slots:
    void onComponentTreeLoaded(IComponent* pComponent);
    void onTreeLoadCompleted();
    void onTreeLoadFailed();
    void removeSedonaDataConnections();
    void onChildrenTreeLoaded(IComponent* pComponent);
    void onChildrenTreeLoadedForPath(IComponent* pComponent);
    void onChildrenPropsLoaded();
    void onChildrenLinksLoaded();
    void onParentTreeLoaded(IComponent* pComponent, IComponentLoader* pLoader);
    void onParentTreeLoadFailed(IComponentLoader* pLoader);
    void loadComponentData();

private slots:
    void onComponentReadFailed(quint16 compId, int section);
    void onTimeout();

private:
    static int sectionsFor(bool withProps, bool withLinks);
    void loadByPath(const QString& path);
    void finish(bool ok);
    void watch(quint16 id);
    void watchChildren(IComponent* component);
    void progress();
    void startById();
    // The target component; null, and the load failed, when it is not here.
    IComponent* targetOrFail();
    // Starts reading a section (Props or Links) of the target's children when
    // it is asked for and not here yet; true when a read was started.
    bool startChildrenLoad(IComponent* target, int section);
    // The same for a section of the target itself.
    bool startComponentLoad(IComponent* target, int section);

    QPointer<ISedonaData> m_sedonaData;
    int m_targetId = -1;
    QString m_path;
    int m_sections = 1;
    QVariant m_userData;
    bool m_reported = false;
    // Ids whose refused read ends this load.
    QList<quint16> m_watched;
    // The ancestor whose children a load by path waits for.
    QPointer<IComponent> m_waitingOn;
    QTimer m_timer;
};

// What stands for one device to the loaders (the device proxy): its data,
// null while there is none.
class IDeviceDataSource
{
public:
    virtual ~IDeviceDataSource() = default;
    virtual ISedonaData* getData() = 0;
};

// Runs a list of loads, one after another; an item that fails is skipped.
// The proxy is the device proxy, a QObject that is an IDeviceDataSource.
class BatchComponentLoader : public QObject
{
    Q_OBJECT

public:
    BatchComponentLoader(QObject* proxy, QObject* parent = nullptr);
    ~BatchComponentLoader() override;

    void addPaths(const QStringList& paths);
    void run();

signals:
    void dataLoaded(BatchComponentLoader* pLoader);
    void dataLoadedFailed(BatchComponentLoader* pLoader);

private slots:
    void onDataLoaded(IComponent* pComp, IComponentLoader* pLoader);
    void onDataLoadFailed(IComponentLoader* pLoader);

private:
    ISedonaData* deviceData() const;

    QPointer<QObject> m_proxy;
    QList<QVariant> m_queue;
};
