#include "file_utils.h"

#include "logger.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <filesystem>

namespace {

constexpr QDir::Filters kListedEntries =
    QDir::Files | QDir::Dirs | QDir::Readable | QDir::NoDotAndDotDot;

bool isSameOrInside(const QString& path, const QString& root)
{
    if (path == root)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

// Makes a link at target with the same target text as the link at source,
// so that a relative link stays relative; an existing target is kept.
bool copyLink(const QString& source, const QString& target)
{
    std::error_code error;
    const std::filesystem::path linkTarget = std::filesystem::read_symlink(source.toStdString(), error);
    if (error)
        return false;
    std::filesystem::create_symlink(linkTarget, target.toStdString(), error);
    if (error) {
        LOG_WARN() << "can not copy link" << source << "to" << target << ":" << QString::fromStdString(error.message());
        return false;
    }
    return true;
}

} // namespace

void cleanupFiles(const QString& folder, int days)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Writable);
    for (const QFileInfo& info : files) {
        const qint64 age = info.lastModified().secsTo(now);
        if (age < 0 || age / 86400 >= days) {
            LOG_INFO() << "Clean old file: " << info.absoluteFilePath();
            QFile::remove(info.absoluteFilePath());
        }
    }
}

bool copyPath(const QString& source, const QString& target)
{
    const QFileInfo src(source);
    if (!src.isDir()) {
        QString dest = target;
        if (QFileInfo(target).isDir())
            dest = QDir(target).filePath(src.fileName());
        if (!src.exists())
            return false;
        return QFile::copy(source, dest);
    }

    const QFileInfo dst(target);
    if (!dst.isDir())
        return false;
    // A target inside the source (or the source itself) would copy without end.
    const QString srcCanonical = src.canonicalFilePath();
    const QString dstCanonical = dst.canonicalFilePath();
    if (srcCanonical.isEmpty() || dstCanonical.isEmpty() || isSameOrInside(dstCanonical, srcCanonical))
        return false;

    QDir targetDir(target);
    const QString name = src.fileName();
    if (!targetDir.exists(name) && !targetDir.mkdir(name))
        return false;
    const QString subFolder = targetDir.filePath(name);
    if (!QFileInfo(subFolder).isDir())
        return false;

    const QFileInfoList entries = QDir(source).entryInfoList(kListedEntries);
    for (const QFileInfo& entry : entries) {
        // Links inside the folder are copied as links, never followed: a link
        // to an ancestor would copy without end, one to elsewhere would copy
        // a tree that is not part of the folder.
        const bool ok = entry.isSymLink()
            ? copyLink(entry.absoluteFilePath(), QDir(subFolder).filePath(entry.fileName()))
            : copyPath(entry.absoluteFilePath(), subFolder);
        if (!ok)
            return false;
    }
    return true;
}

bool removeDirRecursively(const QString& folder)
{
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(kListedEntries);
    for (const QFileInfo& entry : entries) {
        bool ok;
        if (entry.isDir() && !entry.isSymLink())
            ok = removeDirRecursively(entry.absoluteFilePath());
        else
            ok = QFile::remove(entry.absoluteFilePath()); // a link goes, never its target
        if (!ok)
            return false;
    }
    return dir.rmdir(dir.absolutePath());
}

bool isSameOrBelow(const QString& path, const QString& root, Qt::CaseSensitivity cs)
{
    if (path.compare(root, cs) == 0)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix, cs);
}

QByteArray dumpFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR() << "failed to open file: " << path << "error: " << file.errorString();
        return QByteArray();
    }
    return file.readAll();
}

QString writeFileIfChanged(const QString& path, const QByteArray& bytes)
{
    {
        QFile current(path);
        if (current.exists() && current.size() == bytes.size() && current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
            return QString();
    }
    // Unbuffered: a short write is seen by the write itself, not lost in a
    // flush that the commit does not check.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    // An unbuffered write that fails leaves the device's text at "Unknown
    // error": the system's own reason is taken instead.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const int reason = errno;
        const QString error = reason != 0 ? qt_error_string(reason) : file.errorString();
        file.cancelWriting();
        return error;
    }
    return QString();
}

void touchFile(const QString& path)
{
    QFile file(path);
    if (file.exists()) {
        if (file.open(QIODevice::ReadWrite)) {
            const QDateTime now = QDateTime::currentDateTime();
            file.setFileTime(now, QFileDevice::FileModificationTime);
            file.setFileTime(now, QFileDevice::FileAccessTime);
        }
        return;
    }
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

void openLocalPath(const QString& path)
{
    // A local path becomes a proper file URL, so names with "#" or "?" stay
    // part of the path; a text that already is a file URL is used as it is.
    const QUrl url = path.startsWith(QLatin1String("file:///"), Qt::CaseInsensitive)
        ? QUrl(path)
        : QUrl::fromLocalFile(path);
    QDesktopServices::openUrl(url);
}
