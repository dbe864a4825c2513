/*
 * Answers plug-ins' questions about a device's web access by forwarding them to the shared host
 * settings, and works out the graphics folder from the application settings.
 */
#include "plugin_utils.h"

#include "settings.h"

#include <QSettings>

QString PluginUtils::httpScheme(const QString& hostPath)
{
    return hostHttpScheme(hostPath);
}

QString PluginUtils::host(const QString& hostPath)
{
    return hostSetting(hostPath, QStringLiteral("host")).toString();
}

quint16 PluginUtils::httpPort(const QString& hostPath)
{
    return hostHttpPort(hostPath);
}

QString PluginUtils::basePath()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Graphics/ftp"));
    QString webRoot = settings.value(QStringLiteral("webRootPath"), QStringLiteral("/public")).toString();
    QString base = settings.value(QStringLiteral("basePath"), QStringLiteral("$WEB_ROOT_PATH$/sdcard/zel")).toString();
    // Replaced before trimming, so a web root of "/public/" gives "/public//sdcard/zel"; the
    // prefix and the leading slashes then come off, leaving "sdcard/zel".
    base.replace(QLatin1String("$WEB_ROOT_PATH$"), webRoot);
    auto trim = [](QString s) {
        while (s.endsWith(QLatin1Char('/')))
            s.chop(1);
        return s;
    };
    webRoot = trim(webRoot);
    base = trim(base);
    // The slash in the test keeps "/publicity" from losing "/public".
    if (!webRoot.isEmpty() && (base == webRoot || base.startsWith(webRoot + QLatin1Char('/'))))
        base = base.mid(webRoot.size());
    while (base.startsWith(QLatin1Char('/')))
        base.remove(0, 1);
    return base;
}
