/*
 * Creates the logger and the utilities on first request and keeps them, so repeated calls return
 * the same objects, which the handle owns and destroys with itself.
 */
#include "kitdev_data_handle.h"

#include "logger_proxy.h"
#include "plugin_utils.h"

KitDevDataHandle::KitDevDataHandle(const QString& name, const QString& filePath, QUndoStack* undoStack)
    : m_name(name)
    , m_filePath(filePath)
    , m_undoStack(undoStack)
{
}

KitDevDataHandle::~KitDevDataHandle() = default;

ILogger* KitDevDataHandle::logger()
{
    if (!m_logger)
        m_logger = std::make_unique<LoggerProxy>(m_name);
    return m_logger.get();
}

IUtils* KitDevDataHandle::utils()
{
    if (!m_utils)
        m_utils = std::make_unique<PluginUtils>();
    return m_utils.get();
}
