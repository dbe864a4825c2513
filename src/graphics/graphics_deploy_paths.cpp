#include "graphics_deploy_paths.h"

#include "logger.h"

#include <QDir>
#include <QSettings>
#include <QVariant>

namespace {
const QString kWebRootMacro = QStringLiteral("$WEB_ROOT_PATH$");
const QString kDefaultWebRoot = QStringLiteral("/public");
} // namespace

namespace GraphicsDeployPaths {

QString webRootPath()
{
    const QString value = QSettings().value(QStringLiteral("Graphics/ftp/webRootPath")).toString();
    return value.isEmpty() ? kDefaultWebRoot : value;
}

QString basePath()
{
    QSettings settings;
    QString base = settings.value(QStringLiteral("Graphics/ftp/basePath"), QStringLiteral("$WEB_ROOT_PATH$/sdcard/zel"))
                       .toString();
    const QVariant stored = settings.value(QStringLiteral("Graphics/ftp/webRootPath"));
    const QString root = stored.isValid() ? stored.toString() : kDefaultWebRoot;
    base.replace(kWebRootMacro, root, Qt::CaseSensitive);
    return base;
}

QString baseRelativePath()
{
    return relativeToWebRoot(basePath(), webRootPath());
}

QString relativeToWebRoot(const QString& base, const QString& webRoot)
{
    QString relative = QDir(QDir::cleanPath(webRoot)).relativeFilePath(QDir::cleanPath(base));
    if (relative == QLatin1String("."))
        return QString();
    if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        LOG_WARN() << "the deployment path" << base << "is outside the web root" << webRoot;
    return relative;
}

} // namespace GraphicsDeployPaths
