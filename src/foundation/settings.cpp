/*
 * Maps host entries, data folders and a few single values to keys in QSettings. Functions that
 * take a host path resolve it in two steps, first the project group by its name, then the entry by
 * its description, and work with the resulting key prefix; readHostInfo gets the group directly
 * and skips the first step. Passwords go another way, through the credential store under a key
 * made of group and description.
 */
#include "settings.h"

#include "app_paths.h"
#include "credential_store.h"
#include "data_folder_list.h"
#include "logger.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QWidget>

namespace {

const QString kProjects = QStringLiteral("Projects");
const QString kHosts = QStringLiteral("hosts");
const QString kPassword = QStringLiteral("password");

// Settings key prefix of a host entry ("<group>/hosts/<n>/"), or "" when the
// group has no entry of that description.
QString hostEntryPrefix(QSettings& settings, const QString& group, const QString& desc, QString* storedDesc = nullptr)
{
    settings.beginGroup(group);
    const int size = settings.beginReadArray(kHosts);
    int found = -1;
    // The first entry whose description matches without regard to case wins. storedDesc takes the
    // spelling in the settings, which readHostInfo needs to build the same password key however
    // the caller wrote the description.
    for (int i = 0; i < size && found < 0; ++i) {
        settings.setArrayIndex(i);
        const QString d = settings.value(QStringLiteral("desc")).toString();
        if (d.compare(desc, Qt::CaseInsensitive) == 0) {
            found = i;
            if (storedDesc)
                *storedDesc = d;
        }
    }
    // Array and group must be closed in this order before the caller uses the prefix, which is a
    // full key from the root of the settings.
    settings.endArray();
    settings.endGroup();
    if (found < 0)
        return QString();
    const QString prefix = group.isEmpty() ? QString() : group + QLatin1Char('/');
    // QSettings numbers array entries from 1 in its keys, so index 0 of group "Projects/a" becomes
    // "Projects/a/hosts/1/".
    return QStringLiteral("%1%2/%3/").arg(prefix, kHosts, QString::number(found + 1));
}

// Finds the entry a host path names; "" when there is none.
QString findHostEntry(QSettings& settings, const QString& hostPath)
{
    const QStringList parts = hostPath.split(QLatin1Char('/'));
    // A path needs exactly two non-empty parts: "Plant/Boiler" is looked up, while "Plant",
    // "Plant/" and "Plant/Boiler/1" name no entry.
    if (parts.size() != 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
        return QString();
    QString group;
    settings.beginGroup(kProjects);
    const QStringList groups = settings.childGroups();
    // The loop does not stop at a match, so of several projects with the same name the last one
    // counts. With no match the group stays empty and the search goes to a "hosts" array at the
    // root of the settings.
    for (const QString& g : groups) {
        if (settings.value(g + QStringLiteral("/name")).toString().compare(parts.at(0), Qt::CaseInsensitive) == 0)
            group = kProjects + QLatin1Char('/') + g;
    }
    settings.endGroup();
    return hostEntryPrefix(settings, group, parts.at(1));
}

} // namespace

QString windowStateKey(const QWidget* widget, const QString& area, const QString& key)
{
    if (!widget)
        return QString();
    QString result = QStringLiteral("WindowState/%1/%2").arg(area, widget->objectName());
    // A widget without an object name leaves a path that already ends in a slash; the test avoids
    // a double one. With a name, area "Main", object "tree" and key "width" give
    // "WindowState/Main/tree/width".
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result + key;
}

QVariant hostSetting(const QString& hostPath, const QString& key, const QVariant& defaultValue)
{
    QSettings settings;
    const QString prefix = findHostEntry(settings, hostPath);
    // An unknown host gives an invalid value, not the default; the default is for an entry that
    // lacks the key. hostHttpPort relies on this difference.
    if (prefix.isEmpty())
        return QVariant();
    return settings.value(prefix + key, defaultValue);
}

bool setHostSetting(const QString& hostPath, const QString& key, const QVariant& value)
{
    // Refused before any lookup, so this function cannot write a key that readHostInfo would take
    // for an old clear-text password.
    if (key.compare(kPassword, Qt::CaseInsensitive) == 0) {
        LOG_WARN() << "passwords are kept in the credential store, not in the settings";
        return false;
    }
    QSettings settings;
    const QString prefix = findHostEntry(settings, hostPath);
    if (prefix.isEmpty())
        return false;
    settings.setValue(prefix + key, value);
    return true;
}

QString hostPasswordKey(const QString& projectGroup, const QString& desc)
{
    return QStringLiteral("%1/%2").arg(projectGroup, desc);
}

HostInfo readHostInfo(const QString& projectGroup, const QString& desc, QString* goneDataDir)
{
    HostInfo info;
    if (projectGroup.isEmpty() || desc.isEmpty())
        return info;
    QSettings settings;
    QString storedDesc;
    // An unknown entry returns a HostInfo with empty fields; the fallbacks below, such as port
    // "80", apply just to entries that exist.
    const QString prefix = hostEntryPrefix(settings, projectGroup, desc, &storedDesc);
    if (prefix.isEmpty())
        return info;
    auto text = [&](const char* key) { return settings.value(prefix + QLatin1String(key)).toString(); };
    info.host = text("host");
    info.protocol = text("protocol");
    info.port = text("port");
    info.user = text("user");
    info.rememberPass = settings.value(prefix + QStringLiteral("rememberPass"), false).toBool();
    info.desc = text("desc");
    info.dataDir = fromAppRelativePath(text("dataDir"));
    // No data folder (the default entry has none) or a gone one: the
    // program's own. An empty path must not pass as the working folder.
    if (!info.dataDir.isEmpty() && !QDir(info.dataDir).exists() && goneDataDir)
        *goneDataDir = info.dataDir;
    // Must follow the report to the caller, because it overwrites the stored path.
    if (info.dataDir.isEmpty() || !QDir(info.dataDir).exists())
        info.dataDir = appSedonaDir().absolutePath();
    info.httpPort = text("Graphics/httpPort");
    if (info.httpPort.isEmpty())
        info.httpPort = QStringLiteral("80");
    info.enableHttps = settings.value(prefix + QStringLiteral("Graphics/enableHttps"), false).toBool();

    ICredentialStore* store = credentialStore();
    // Uses the stored spelling of the description, not the caller's, so "boiler" and "Boiler"
    // reach the same password.
    const QString key = hostPasswordKey(projectGroup, storedDesc);
    QString password;
    const ICredentialStore::Result result = store->readPassword(key, password);
    if (result == ICredentialStore::Found)
        info.password = password;

    const QString legacyKey = prefix + kPassword;
    if (settings.contains(legacyKey)) {
        // A clear-text password of an older version: used (unless the store
        // has one), moved into the store and never left in the INI.
        const QString legacy = settings.value(legacyKey).toString();
        if (result != ICredentialStore::Found) {
            info.password = legacy;
            if (!legacy.isEmpty() && !store->writePassword(key, legacy))
                LOG_WARN() << "old clear-text password removed from the settings; it will be asked for";
        }
        // The key is removed even when the store did not take the password; this call's result
        // then still carries it, and later calls do not. The sync writes the removal out at once.
        settings.remove(legacyKey);
        settings.sync();
    }
    return info;
}

quint16 hostHttpPort(const QString& hostPath)
{
    const QVariant value = hostSetting(hostPath, QStringLiteral("Graphics/httpPort"), QStringLiteral("80"));
    // Tells a host path without an entry (0) from an entry without a port, which gets the default
    // "80".
    if (!value.isValid())
        return 0;
    bool ok = false;
    const uint port = value.toString().trimmed().toUInt(&ok);
    // Surrounding blanks are allowed: " 8080 " gives 8080, while "70000", "0" and "abc" are logged
    // and give 80.
    if (!ok || port < 1 || port > 65535) {
        LOG_WARN() << "invalid http port" << value.toString() << "of host" << hostPath << ", using 80";
        return 80;
    }
    return static_cast<quint16>(port);
}

QString hostHttpScheme(const QString& hostPath)
{
    // An unknown host yields an invalid value, which converts to false and so gives "http".
    return hostSetting(hostPath, QStringLiteral("Graphics/enableHttps"), false).toBool()
        ? QStringLiteral("https")
        : QStringLiteral("http");
}

QString projectDisplayName(const QString& projectGroup, const QString& desc)
{
    QString name = QSettings().value(projectGroup + QStringLiteral("/name")).toString().trimmed();
    // An empty or blank name and the stored word "Recent" both show as the translated word, so the
    // text follows the language of the program.
    if (name.isEmpty() || name == QLatin1String("Recent"))
        name = QCoreApplication::translate("Settings", "Recent");
    return QStringLiteral("%1/%2").arg(name, desc);
}

QString nextHostDesc(const QString& projectGroup)
{
    QSettings settings;
    settings.beginGroup(projectGroup);
    const int size = settings.beginReadArray(kHosts);
    QStringList descs;
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        descs << settings.value(QStringLiteral("desc")).toString();
    }
    settings.endArray();
    settings.endGroup();
    // With no entries the result is "Sedona App"; once that is taken, "Sedona App 1", then "Sedona
    // App 2". Case is ignored in the comparison.
    return uniqueName(QStringLiteral("Sedona App %1"), descs);
}

QList<QPair<QString, QString>> sedonaDataFolders()
{
    QList<QPair<QString, QString>> folders;
    QSettings settings;
    settings.beginGroup(QStringLiteral("SedonaDataFolders"));
    const int size = settings.beginReadArray(QStringLiteral("dataFolders"));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        const QString path = fromAppRelativePath(settings.value(QStringLiteral("path")).toString());
        // A folder that is gone is left out of the result but stays in the settings until
        // writeSedonaDataFolders replaces the array.
        if (!path.isEmpty() && QFileInfo(path).isDir())
            folders.append(qMakePair(settings.value(QStringLiteral("desc")).toString(), path));
    }
    settings.endArray();
    settings.endGroup();
    return folders;
}

void writeSedonaDataFolders(const QList<QPair<QString, QString>>& folders)
{
    QSettings settings;
    if (folders.isEmpty()) {
        // No folder: no group; readers fall back to the default folder.
        settings.remove(QStringLiteral("SedonaDataFolders"));
    } else {
        settings.beginGroup(QStringLiteral("SedonaDataFolders"));
        // Without this, a shorter list would leave old entries behind: going from three folders to
        // one would keep the keys of entries 2 and 3.
        settings.remove(QStringLiteral("dataFolders"));
        settings.beginWriteArray(QStringLiteral("dataFolders"), folders.size());
        for (int i = 0; i < folders.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue(QStringLiteral("desc"), folders.at(i).first);
            settings.setValue(QStringLiteral("path"), toAppRelativePath(folders.at(i).second));
        }
        settings.endArray();
        settings.endGroup();
    }
    settings.sync();
    // Comes last, so that whoever reads the folders in answer to it gets the new list.
    DataFolderList::notifyChanged();
}

int maxNumOfDecimal(int minimum)
{
    bool ok = false;
    const int value = QSettings().value(QStringLiteral("UI/Property/maxNumOfDecimal"), minimum).toInt(&ok);
    // The minimum is both default and lower bound: with 2, a missing, unreadable or stored 1 gives
    // 2, and a stored 5 gives 5.
    return ok && value >= minimum ? value : minimum;
}
