/*
 * Derives folder and file paths from one root, the application folder, and converts paths between
 * their absolute form and the form stored relative to that root. The root is read anew on each
 * call from a replaceable override or else from the running program's folder, so replacing the
 * override moves the later results too. Most folder functions go through makeSubDirs, so asking
 * for a path also creates it on disk. The settings store is pointed at the same root and has to be
 * configured again whenever the root changes.
 */
#include "app_paths.h"

#include "file_utils.h"
#include "logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

const char* const OrganizationName = "Varn";
const char* const ApplicationName = "Zel Tools";
const char* const AppPathMacro = "$APP_PATH$";

namespace {

// The second candidate of the configuration folder: the organisation's domain.
const char* const kOrganizationDomain = "varn.org";

// A local static is built on first use, so it can be read before main() without depending on the
// order of static initialisation. An empty string means that no override is set.
QString& appDirOverride()
{
    static QString dir;
    return dir;
}

QString appPath()
{
    return appDir().absolutePath();
}

// Compares sizes first, so files of different length are never read. Equal ones are compared in
// blocks: 100000 bytes take one read of 65536 and one of 34464. A file that cannot be opened, or a
// read that returns nothing before the end, counts as different.
bool sameContent(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        const QByteArray ba = fa.read(65536);
        if (ba.isEmpty() || ba != fb.read(ba.size()))
            return false;
    }
    return fb.atEnd();
}

} // namespace

QDir appDir()
{
    const QString& override = appDirOverride();
    const QString path = override.isEmpty() ? QCoreApplication::applicationDirPath() : override;
    return QDir(QDir(path).absolutePath());
}

void configureSettingsStore()
{
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QLatin1String(OrganizationName));
    // Qt falls back to the executable's name when no application name was set, so a name equal to
    // the file name is treated as unset. A name the program chose itself is kept.
    if (QCoreApplication::applicationName().isEmpty()
        || QCoreApplication::applicationName() == QFileInfo(QCoreApplication::applicationFilePath()).fileName())
        QCoreApplication::setApplicationName(QLatin1String(ApplicationName));
    // QSettings objects that already exist keep their file; the format and paths apply only to
    // objects created after this.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, appPath());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, appPath());
}

void setAppDirForTesting(const QString& dir)
{
    // Stored as an absolute path, so a later change of the working directory does not move it. It
    // must be set before the settings store is configured, which reads the root.
    appDirOverride() = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
    configureSettingsStore();
}

// Walks the path part by part, creating what is missing. Empty parts are dropped, so "files/"
// yields "files", and "files/../7" yields "files/7". The created flag ends up describing the last
// folder only, because each part overwrites it; a path without usable parts leaves it untouched,
// so callers initialise it.
QDir makeSubDirs(const QString& relativePath, const QDir& base, bool* created)
{
    QDir dir(base);
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // Folders are only ever made below their base.
            LOG_WARN() << "skipped parent folder reference in" << relativePath;
            continue;
        }
        if (!dir.exists(part)) {
            dir.mkdir(part);
            if (created)
                *created = true;
        } else if (created) {
            *created = false;
        }
        dir.setPath(dir.filePath(part));
    }
    return dir;
}

QDir appSubDir(const QString& relativePath, bool* created)
{
    return makeSubDirs(relativePath, appDir(), created);
}

QDir appDataDir() { return appSubDir(QStringLiteral("data")); }
QDir appSedonaDir() { return appSubDir(QStringLiteral("sedona")); }
QDir filesDir(const QString& id) { return appSubDir(QStringLiteral("files/%1").arg(id)); }

QDir graphicsDir(const QString& id)
{
    const QDir files = filesDir(id);
    bool created = false;
    const QDir graphics = makeSubDirs(QStringLiteral("Graphics"), files, &created);
    // Defaults are copied only when the Graphics folder has just been made, so later calls do not
    // overwrite or bring back what a user changed there. The destination is the parent files
    // folder, not Graphics itself.
    if (created) {
        const QString defaultPath = grwebDir().absoluteFilePath(QStringLiteral("defaults/Graphics"));
        const QString defaults =
            QSettings().value(QStringLiteral("Graphics/defaultsPath"), defaultPath).toString();
        copyPath(defaults, files.absolutePath());
    }
    return graphics;
}

QDir graphicsAssetsDir() { return appSubDir(QStringLiteral("graphics/assets")); }
QDir graphicsLibsDir() { return appSubDir(QStringLiteral("graphics/libs")); }
QDir grwebDir() { return appSubDir(QStringLiteral("grweb")); }
QDir grwebAppDir() { return appSubDir(QStringLiteral("grweb/public/app")); }
QDir dashboardWidgetsDir() { return appSubDir(QStringLiteral("grweb/public/dashboard/plugins/zel/widgets")); }

// The Default subfolder is ensured on each call, so it comes back after being removed.
QDir userLibWiresheetDir()
{
    const QDir dir = appSubDir(QStringLiteral("user_libs/wiresheet"));
    makeSubDirs(QStringLiteral("Default"), dir);
    return dir;
}

QDir userLibGraphicDir()
{
    const QDir dir = appSubDir(QStringLiteral("user_libs/graphic"));
    makeSubDirs(QStringLiteral("Default"), dir);
    return dir;
}

QDir pluginsDir() { return appSubDir(QStringLiteral("plugins")); }
QDir stylesheetsDir() { return appSubDir(QStringLiteral("stylesheets")); }

// Cleaning deletes the whole folder before it is created again, so nothing in it may still be
// needed when a caller passes true.
QDir tempDir(bool clean)
{
    if (clean && appDir().exists(QStringLiteral("temp")))
        removeDirRecursively(appDir().absoluteFilePath(QStringLiteral("temp")));
    return appSubDir(QStringLiteral("temp"));
}

QDir toolsDir(const QString& name)
{
    return appSubDir(name.isEmpty() ? QStringLiteral("tools") : QStringLiteral("tools/%1").arg(name));
}

QDir sedonaCodesDir() { return appSubDir(QStringLiteral("SedonaCodes")); }

// An empty, refused or unknown name returns the SedonaDataFolders folder itself; no folder is
// created for the name.
QDir sedonaDataFolder(const QString& name)
{
    QDir dir = appSubDir(QStringLiteral("SedonaDataFolders"));
    // Only a plain folder name is entered, never a path that leaves the folder.
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..") && dir.exists(name))
        dir.cd(name);
    return dir;
}

QDir configDir()
{
    const QDir app = appDir();
    const QString first = QLatin1String(OrganizationName);
    const QString second = QLatin1String(kOrganizationDomain);
    // The organisation name wins when both folders exist. Neither is created here, and a plain
    // file of that name does not count.
    if (QFileInfo(app.filePath(first)).isDir())
        return QDir(app.filePath(first));
    if (QFileInfo(app.filePath(second)).isDir())
        return QDir(app.filePath(second));
    LOG_ERROR() << "can not find config directory: " << QStringList{first, second}.join(QLatin1String(" or "));
    return QDir(QString());
}

QDir kitDevConfigDir() { return makeSubDirs(QStringLiteral("KitDev"), configDir()); }

QString dashboardDefaultConfigPath(const QString& name)
{
    return appDataDir().filePath(QStringLiteral("default_config/Graphics/Dashboard/%1").arg(name));
}

// The parent folder's name becomes both subfolder and prefix: "charts/pie.js" gives
// "charts/charts_pie_widget.js" below the widgets folder. The group "graphic" gets the prefix but
// no subfolder.
QString dashboardWidgetJsPath(const QString& file)
{
    const QFileInfo info(file);
    const QString group = info.dir().dirName();
    QDir dir = dashboardWidgetsDir();
    if (group != QLatin1String("graphic"))
        dir = makeSubDirs(group, dir);
    // The whole name up to the suffix: "x.v1" and "x.v2" are two libraries.
    return dir.absoluteFilePath(QStringLiteral("%1_%2_widget.js").arg(group, info.completeBaseName()));
}

QString toAppRelativePath(const QString& path)
{
    // Only a leading application folder, ending at a path boundary, becomes
    // the macro: "<app>2/x" names another folder and stays as it is.
    const QString root = appPath();
    if (isSameOrBelow(path, root))
        return QLatin1String(AppPathMacro) + path.mid(root.size());
    return path;
}

QString toAppRelativePath(const QVariant& path)
{
    return toAppRelativePath(path.toString());
}

// Only a macro at the very start is replaced. The separator after it belongs to the stored rest,
// so "$APP_PATH$/data/x" becomes the application folder followed by "/data/x".
QString fromAppRelativePath(const QString& path)
{
    const QLatin1String macro(AppPathMacro);
    if (path.startsWith(macro))
        return appPath() + path.mid(macro.size());
    return path;
}

QString fromAppRelativePath(const QVariant& path)
{
    return fromAppRelativePath(path.toString());
}

QString absolutePathFromApp(const QString& path)
{
    // An empty path stays empty instead of turning into the application folder.
    if (path.isEmpty() || !QDir::isRelativePath(path))
        return path;
    return appDir().absoluteFilePath(path);
}

QString generalizeGxImagePath(const QString& path, bool relative)
{
    if (path.isEmpty())
        return path;
    // Relative input is resolved against the application folder, and ".." parts are removed so
    // that "graphics/assets/../x.png" is not taken for an asset.
    const QString source = QDir::cleanPath(appDir().absoluteFilePath(path));
    const QDir assets = graphicsAssetsDir();
    auto result = [&](const QString& absolute) {
        return relative ? appDir().relativeFilePath(absolute) : absolute;
    };
    if (isSameOrBelow(source, assets.absolutePath()))
        return result(source);

    const QDir imported = makeSubDirs(QStringLiteral("imported"), assets);
    const QFileInfo info(source);
    QString target = imported.absoluteFilePath(info.fileName());
    // An image of the same name that differs from this one is kept: this one
    // then gets a free name beside it; an identical file is reused.
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // Tries "a.png", then "a_1.png", "a_2.png" and so on, until a name is free or holds the same
    // content. Importing the same image again therefore finds its earlier copy. The limit keeps
    // the search finite.
    for (int n = 1; QFileInfo::exists(target) && n <= 10000; ++n) {
        if (QFileInfo(source).isFile() && sameContent(source, target))
            return result(target);
        target = imported.absoluteFilePath(QStringLiteral("%1_%2%3").arg(base, QString::number(n), suffix));
    }
    // The last name made by the loop has not been tested when the limit ends it, hence the second
    // check. A missing source ends here too, as its copy fails.
    if (QFileInfo::exists(target) || !QFile::copy(source, target)) {
        LOG_ERROR() << QCoreApplication::translate("Utils", "failed to import image file %1 to %2")
                           .arg(source, target);
        return QString();
    }
    return result(target);
}
