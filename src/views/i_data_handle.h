#pragma once
// What a main view (built-in or from a plug-in) is given for one open device,
// and the plug-in factory interface. A binary interface towards separately
// built plug-ins: keep the order of the virtual operations.

#include <QObject>
#include <QString>
#include <QVariant>

class FileTransfer;
class ICustomView;
class ILogger;
class QUndoStack;

// Configuration values of the plug-in mapping of the handle's component type.
class IPluginConfig
{
public:
    virtual ~IPluginConfig() = default;
    virtual QVariant value(const QString& key) = 0;
};

// Web settings of a device; hostPath is "<device key>/<project>/<description>".
class IUtils
{
public:
    virtual ~IUtils() = default;
    virtual QString httpScheme(const QString& hostPath) = 0;
    virtual QString host(const QString& hostPath) = 0;
    virtual quint16 httpPort(const QString& hostPath) = 0;
    virtual QString basePath() = 0;
};

class IDataHandle
{
public:
    virtual ~IDataHandle() = default;
    // The component as a QObject (an IComponent), null once destroyed.
    virtual QObject* component() = 0;
    // The device's SedonaProxy, null once destroyed.
    virtual QObject* proxy() = 0;
    // The device's SoxCommander, null without proxy.
    virtual QObject* commander() = 0;
    virtual FileTransfer* createFileTransfer(const QString& localPath, const QString& remotePath) = 0;
    // A new ComponentLoader over the proxy's device data, null without proxy.
    virtual QObject* createComponentLoader(QObject* parent) = 0;
    // The component id as an int; invalid without component.
    virtual QVariant data() = 0;
    virtual ILogger* logger() = 0;
    virtual QUndoStack* undoStack() = 0;
    virtual IUtils* utils() = 0;
    virtual IPluginConfig* config() = 0;
};

// Implemented by a plug-in's root object.
class ICustomViewFactory
{
public:
    virtual ~ICustomViewFactory() = default;
    // component: a QVariant of type void* holding the IComponent*; null when
    // the plug-in declines.
    virtual ICustomView* createView(const QVariant& component) = 0;
};

#define ICustomViewFactory_iid "Zel-Tools.Plugin.ICustomViewFactory/1.0"
Q_DECLARE_INTERFACE(ICustomViewFactory, ICustomViewFactory_iid)
