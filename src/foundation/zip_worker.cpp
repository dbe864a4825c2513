/*
 * Packs files and folders into a zip archive on a thread of its own and reports the outcome by a
 * signal. run() calls zipPaths, which writes a temporary file, has zipFileEntry add each entry
 * recursively, and renames the result over the target. A false return from any level abandons the
 * whole archive, and an interruption request travels the same way. The destructor relies on that
 * to end the thread early.
 */
#include "zip_worker.h"

#include "logger.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <cstdio>
#include <zlib.h>

// The root folder's date is fixed here, so an archive that runs past midnight still has a single
// root folder.
ZipWorker::ZipWorker(const QString& zipFilePath, const QList<ZipEntry>& entries, QObject* parent)
    : QThread(parent)
    , m_zipFilePath(zipFilePath)
    , m_entries(entries)
    , m_rootFolder(QStringLiteral("%1_%2").arg(QStringLiteral("Zel"),
                                                 QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))))
{
}

ZipWorker::~ZipWorker()
{
    // The thread has to end before the members that run() uses are destroyed. Destroying a QThread
    // that is still running would also abort the program.
    requestInterruption();
    wait();
}

// The signal is emitted from the worker thread, and after a failure or an interruption too, then
// with false.
void ZipWorker::run()
{
    emit resultReady(zipPaths(m_zipFilePath), m_zipFilePath);
}

bool ZipWorker::zipPaths(const QString& zipFilePath)
{
    // The archive is built beside the target and renamed over it when done,
    // so a failure never leaves a truncated archive in place of a good one.
    const QFileInfo target(zipFilePath);
    QString tempPath;
    {
        // The temporary file shares the target's folder, so the later rename stays within one file
        // system. With automatic removal off, the file outlives this block and keeps its unique
        // name taken until QuaZip opens it.
        QTemporaryFile reserve(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX.part")));
        reserve.setAutoRemove(false);
        if (!reserve.open()) {
            LOG_ERROR() << "failed to create zip archive: " << zipFilePath << " error: " << reserve.errorString();
            return false;
        }
        tempPath = reserve.fileName();
    }

    bool ok = true;
    int error = 0;
    {
        QuaZip zip(tempPath);
        zip.setUtf8Enabled(true);
        if (!zip.open(QuaZip::mdCreate)) {
            ok = false;
            error = zip.getZipError();
        } else {
            for (const ZipEntry& entry : m_entries) {
                const QFileInfo info(entry.path);
                if (!info.exists()) {
                    ok = false;
                    break;
                }
                // Names in the archive are relative to this base. For the folder /data/app, the
                // file /data/app/a/b.txt becomes a/b.txt below the prefix, without "app"; a single
                // file /data/x.txt becomes x.txt. The entry's subfolder keeps equal names from
                // different entries apart.
                const QString base = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
                QString prefix = m_rootFolder;
                if (!entry.archiveSubFolder.isEmpty())
                    prefix += QLatin1Char('/') + entry.archiveSubFolder;
                QStringList openFolders;
                if (!zipFileEntry(zip, info, entry.excludedPaths, base, prefix, openFolders)) {
                    ok = false;
                    break;
                }
            }
            // Closing writes the archive's central directory, which can fail as well, so the error
            // is read afterwards.
            zip.close();
            error = zip.getZipError();
        }
    }

    if (!ok || error != 0) {
        LOG_ERROR() << "failed to create zip archive: " << zipFilePath << " error: " << error;
        QFile::remove(tempPath);
        return false;
    }
    // QTemporaryFile creates its file for the owner alone; the finished archive is to be readable
    // by others too.
    QFile::setPermissions(tempPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // On POSIX systems std::rename replaces an existing target in one step, whereas QFile::rename
    // refuses to overwrite.
    if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(zipFilePath).constData()) != 0) {
        LOG_ERROR() << "failed to create zip archive: " << zipFilePath << " error: " << "cannot replace the file";
        QFile::remove(tempPath);
        return false;
    }
    return true;
}

// Adds a file, or a folder's contents depth first. Skipped items return true, so false means a
// failure or an interruption. Folders get no entry of their own, so an empty one leaves no trace
// in the archive.
bool ZipWorker::zipFileEntry(QuaZip& zip, const QFileInfo& item, const QStringList& excluded,
                             const QString& base, const QString& prefix, QStringList& openFolders)
{
    if (isInterruptionRequested())
        return false;

    if (item.isDir()) {
        // Links that lead back into a folder being listed are not followed again.
        const QString canonical = item.canonicalFilePath();
        if (openFolders.contains(canonical)) {
            LOG_WARN() << "skipped folder link loop: " << item.absoluteFilePath();
            return true;
        }
        openFolders.push_back(canonical);
        // Without QDir::Hidden and QDir::System, hidden items and special files such as sockets
        // are not listed and so stay out of the archive.
        const QFileInfoList children = QDir(item.absoluteFilePath())
                                           .entryInfoList(QDir::Dirs | QDir::Files | QDir::Drives
                                                              | QDir::NoDotAndDotDot,
                                                          QDir::Unsorted);
        bool ok = true;
        for (const QFileInfo& child : children) {
            // Paths are compared as exact absolute text. An excluded folder is not entered, which
            // leaves out everything below it.
            if (excluded.contains(child.absoluteFilePath()))
                continue;
            if (!zipFileEntry(zip, child, excluded, base, prefix, openFolders)) {
                ok = false;
                break;
            }
        }
        // The list holds just the folders on the current path, so two sibling links to one folder
        // are both packed, while a link to a parent is skipped.
        openFolders.pop_back();
        return ok;
    }

    if (!item.isFile()) {
        LOG_ERROR() << "invalid path: " << item.absoluteFilePath();
        return false;
    }
    // Children were already filtered by the caller's loop; this catches a file that is itself an
    // entry.
    if (excluded.contains(item.absoluteFilePath()))
        return true;

    QFile in(item.absoluteFilePath());
    if (!in.open(QIODevice::ReadOnly)) {
        LOG_ERROR() << "failed to open file:" << item.absoluteFilePath();
        return false;
    }
    QString name = QDir(base).relativeFilePath(item.absoluteFilePath());
    if (!prefix.isEmpty())
        name = prefix + QLatin1Char('/') + name;

    QuaZipFile out(&zip);
    if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(name, item.absoluteFilePath()), nullptr, 0,
                  Z_DEFLATED, Z_DEFAULT_COMPRESSION)) {
        LOG_ERROR() << "failed to open zip file for file: " << item.absoluteFilePath() << " error: "
                    << out.getZipError();
        return false;
    }

    // Streamed through one buffer; a short block is simply the file's end.
    char buffer[8192];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            LOG_ERROR() << "failed to read data from file:" << item.absoluteFilePath();
            out.close();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            LOG_ERROR() << "failed to add zip file: " << name << " error: " << out.getZipError();
            out.close();
            return false;
        }
        // Checked after each block, so even a huge file does not hold up the destructor for long.
        if (isInterruptionRequested()) {
            out.close();
            return false;
        }
    }
    out.close();
    // Closing flushes the last compressed data, so a write error may first show here.
    if (out.getZipError() != 0) {
        LOG_ERROR() << "failed to add zip file: " << name << " error: " << out.getZipError();
        return false;
    }
    return true;
}
