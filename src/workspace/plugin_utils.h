#pragma once

#include "i_data_handle.h"

// The web settings of a device as custom-view plug-ins see them.
class PluginUtils : public IUtils
{
public:
    QString httpScheme(const QString& hostPath) override;
    QString host(const QString& hostPath) override;
    quint16 httpPort(const QString& hostPath) override;
    // The graphics deployment folder relative to the controller's web root
    // (settings "Graphics/ftp": "basePath" with "$WEB_ROOT_PATH$" replaced by
    // "webRootPath"); "sdcard/zel" with the defaults.
    QString basePath() override;
};
