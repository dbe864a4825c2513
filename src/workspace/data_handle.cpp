/*
 * Gives a view guarded access to its component, connection and undo stack, which read as null once
 * destroyed. The logger and utilities are made on first use and belong to the handle, so they must
 * not be used after it. It is also its own configuration: value() looks a key up under the
 * component's type.
 */
#include "data_handle.h"

#include "component_loader.h"
#include "component_type.h"
#include "file_transfer.h"
#include "icomponent.h"
#include "logger_proxy.h"
#include "plugin_manager.h"
#include "plugin_utils.h"
#include "sedona_proxy.h"
#include "sox_commander.h"

#include <QUndoStack>

DataHandle::DataHandle(const QString& name, IComponent* component, SedonaProxy* proxy, QUndoStack* undoStack)
    : m_name(name)
    , m_component(component)
    , m_proxy(proxy)
    , m_undoStack(undoStack)
{
}

DataHandle::~DataHandle() = default;

QObject* DataHandle::component()
{
    return m_component.data();
}

QObject* DataHandle::proxy()
{
    return m_proxy.data();
}

QObject* DataHandle::commander()
{
    return m_proxy ? m_proxy->getCommander() : nullptr;
}

FileTransfer* DataHandle::createFileTransfer(const QString& localPath, const QString& remotePath)
{
    // Null both when the connection is gone and when its commander is of another class.
    auto* c = qobject_cast<SoxCommander*>(commander());
    if (!c)
        return nullptr;
    return qobject_cast<FileTransfer*>(c->createFileTransfer(localPath, remotePath));
}

QObject* DataHandle::createComponentLoader(QObject* parent)
{
    if (!m_proxy)
        return nullptr;
    return new ComponentLoader(m_proxy->getData(), parent);
}

QVariant DataHandle::data()
{
    auto* c = qobject_cast<IComponent*>(m_component.data());
    // A missing component gives an invalid variant rather than 0, which can be a real id.
    return c ? QVariant(int(c->id())) : QVariant();
}

ILogger* DataHandle::logger()
{
    if (!m_logger)
        m_logger = std::make_unique<LoggerProxy>(m_name);
    return m_logger.get();
}

QUndoStack* DataHandle::undoStack()
{
    return m_undoStack.data();
}

IUtils* DataHandle::utils()
{
    if (!m_utils)
        m_utils = std::make_unique<PluginUtils>();
    return m_utils.get();
}

IPluginConfig* DataHandle::config()
{
    return this;
}

QVariant DataHandle::value(const QString& key)
{
    auto* c = qobject_cast<IComponent*>(m_component.data());
    if (!c)
        return {};
    // The type is read at each call, not remembered from construction.
    return PluginManager::instance().configValue(c->componentType(), key);
}
