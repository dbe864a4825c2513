#pragma once

#include <QHostAddress>
#include <QString>

// The connection record of one device: how to reach its controller and how
// to name it. A plain value, copied wherever it travels.
struct DeviceInfo
{
    QHostAddress address; // resolved address of the controller
    QString host;         // as typed in the host entry
    quint16 port = 0;     // DASP/SOX UDP port
    QString user;
    QString password;
    QString dataDir;      // absolute path of the Sedona data folder
    QString desc;         // the host entry's description, the device's name
    QString settingGroup; // "Projects/<key>" of the host entry, "" when not from a project

    // The port of a host entry's text: a decimal number from 1 to 65535, else
    // 0 (a larger number is refused, not cut to 16 bits).
    static quint16 portFromText(const QString& text)
    {
        bool ok = false;
        const uint value = text.trimmed().toUInt(&ok, 10);
        return ok && value <= 65535 ? quint16(value) : quint16(0);
    }
};

// A page of a device's central tabs as it can be opened again in a new
// session of the device (after the reconnect that follows a restart): its
// kind (a component view's name, "Graphics" or "KitManagement") and what it
// shows (a component's path, a page's file).
struct DevicePage
{
    QString kind;
    QString target;
};
