#pragma once

#include <QHostAddress>
#include <QString>

// The connection record of one device: how to reach the controller and how
// to name it. A plain value, copied wherever it travels.
struct DeviceInfo
{
    QHostAddress address;
    QString host;
    quint16 port = 0;
    QString user;
    QString password;
    QString dataDir;
    QString desc;
    // "Projects/<key>" of the project holding the host entry; empty when the
    // device was not opened from a project.
    QString settingGroup;
};
