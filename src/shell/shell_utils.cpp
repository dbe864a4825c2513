/*
 * Turns project and entry names into folder paths below the application's "files" folder, and
 * looks up the web app's version and the simulator's place in the application folder. A folder
 * path passes two gates: first the names are checked one by one, then the joined path is checked
 * as a whole. A name, path or file that does not qualify gives an empty string.
 */
#include "shell_utils.h"

#include "app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

bool isPlainPathComponent(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    // One character that is neither a dot nor a blank is enough: ".a" passes, while ".." and " . "
    // run through the loop and are refused.
    for (const QChar c : name) {
        if (c != QLatin1Char('.') && !c.isSpace())
            return true;
    }
    return false;
}

namespace {

QString filesRoot()
{
    return QDir::cleanPath(appDir().absoluteFilePath(QStringLiteral("files")));
}

// The path when it lies strictly below the root (also after resolving links
// of the parts that exist), else "".
QString containedPath(const QString& path)
{
    const QString root = filesRoot();
    const QString clean = QDir::cleanPath(path);
    // The added slash keeps a sibling such as "files2" from matching the root, and refuses the
    // root itself.
    if (!clean.startsWith(root + QLatin1Char('/')))
        return QString();
    const QFileInfo info(clean);
    // canonicalFilePath() is empty for a path that does not exist, so links are resolved only for
    // an existing one.
    if (info.exists()) {
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        const QString canonical = info.canonicalFilePath();
        if (canonicalRoot.isEmpty() || !canonical.startsWith(canonicalRoot + QLatin1Char('/')))
            return QString();
    }
    return clean;
}

} // namespace

QString projectFolderPath(const QString& project)
{
    if (!isPlainPathComponent(project))
        return QString();
    return containedPath(filesRoot() + QLatin1Char('/') + project);
}

QString entryFolderPath(const QString& project, const QString& desc)
{
    if (!isPlainPathComponent(project) || !isPlainPathComponent(desc))
        return QString();
    return containedPath(filesRoot() + QLatin1Char('/') + project + QLatin1Char('/') + desc);
}

QString webAppVersionText()
{
    QFile file(appDir().absoluteFilePath(QStringLiteral("grweb/public/app/utils.php")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.contains(QLatin1String("define(\"WEB_APP_VERSION\"")))
            continue;
        const int first = line.indexOf(QLatin1Char('\''));
        const int last = line.lastIndexOf(QLatin1Char('\''));
        // With '2.5' quoted at columns 26 and 30, mid(27, 3) gives 2.5. No single quote, or just
        // one, gives "".
        if (first < 0 || last <= first)
            return QString();
        return QStringLiteral("Web App ") + line.mid(first + 1, last - first - 1);
    }
    return QString();
}

QString simulatorProgramPath()
{
    return appDir().absoluteFilePath(QStringLiteral("Simvex/Simvex"));
}

QString simulatorWorkingDir()
{
    return appDir().absoluteFilePath(QStringLiteral("Simvex"));
}
