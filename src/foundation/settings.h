#pragma once

// Shared access to the settings store: the keys under which windows keep
// their state, the host entries of projects and the registered Sedona data
// folders. Host passwords live in the credential store, never in the INI.

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class QWidget;

// One host entry of a project, copied by value.
struct HostInfo
{
    QString host;         // as typed
    QString protocol;
    QString port;
    QString user;
    QString password;
    bool rememberPass = false;
    QString dataDir;      // absolute, "$APP_PATH$" expanded
    QString desc;
    QString httpPort;
    bool enableHttps = false;
};

QString windowStateKey(const QWidget* widget, const QString& area, const QString& key);

// A host path is "<project display name>/<entry description>".
QVariant hostSetting(const QString& hostPath, const QString& key, const QVariant& defaultValue = QVariant());
bool setHostSetting(const QString& hostPath, const QString& key, const QVariant& value);

// The key of a host entry's password in the credential store.
QString hostPasswordKey(const QString& projectGroup, const QString& desc);

// Reads a host entry of the project group ("Projects/<key>"). The password
// comes from the credential store; a clear-text "password" an older version
// left in the INI is moved into the store and removed from the INI. A data
// folder that no longer exists gives the program's own; `goneDataDir` then
// takes the stored one.
HostInfo readHostInfo(const QString& projectGroup, const QString& desc, QString* goneDataDir = nullptr);

// The entry's web server port; 80 for a stored value outside 1..65535, 0 for
// a host path that names no entry.
quint16 hostHttpPort(const QString& hostPath);
QString hostHttpScheme(const QString& hostPath);
QString projectDisplayName(const QString& projectGroup, const QString& desc);
QString nextHostDesc(const QString& projectGroup);

// (description, path) of the registered data folders that exist.
QList<QPair<QString, QString>> sedonaDataFolders();
// Replaces the registered data folders (paths below the application folder
// are stored relative to it) and writes the settings to disk.
void writeSedonaDataFolders(const QList<QPair<QString, QString>>& folders);

int maxNumOfDecimal(int minimum);
