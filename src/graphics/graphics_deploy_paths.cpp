/*
 * Reads the controller's web root and deployment base from QSettings and works out the base as a
 * path below the web root. Nothing is cached, so a changed setting takes effect at the next call.
 */
#include "graphics_deploy_paths.h"

#include "logger.h"

#include <QDir>
#include <QSettings>

namespace {
const QString kWebRootMacro = QStringLiteral("$WEB_ROOT_PATH$");
const QString kDefaultWebRoot = QStringLiteral("/public");
} // namespace

namespace GraphicsDeployPaths {

QString webRootPath()
{
    // The empty test also covers a key that is stored with an empty value, for which a default
    // passed to value() would not be used.
    const QString value = QSettings().value(QStringLiteral("Graphics/ftp/webRootPath")).toString();
    return value.isEmpty() ? kDefaultWebRoot : value;
}

QString basePath()
{
    QSettings settings;
    QString base = settings.value(QStringLiteral("Graphics/ftp/basePath"), QStringLiteral("$WEB_ROOT_PATH$/sdcard/zel"))
                       .toString();
    // The macro stands for the same web root that the other paths use: an
    // empty setting means the default one there too.
    base.replace(kWebRootMacro, webRootPath(), Qt::CaseSensitive);
    return base;
}

QString baseRelativePath()
{
    return relativeToWebRoot(basePath(), webRootPath());
}

QString relativeToWebRoot(const QString& base, const QString& webRoot)
{
    // Both paths are cleaned first, so extra slashes do not alter the result: "/public/" and
    // "/public/sdcard//zel" give "sdcard/zel".
    QString relative = QDir(QDir::cleanPath(webRoot)).relativeFilePath(QDir::cleanPath(base));
    if (relative == QLatin1String("."))
        return QString();
    if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        LOG_WARN() << "the deployment path" << base << "is outside the web root" << webRoot;
    return relative;
}

} // namespace GraphicsDeployPaths
