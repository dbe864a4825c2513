/*
 * Keeps a catalogue of the .kit files under a data folder, with one instance per folder handed out
 * by getInstance. A scan turns file names into KitPart objects and announces new ones, leaving
 * files that are still growing to a timed rescan. Watcher events lead to onKitsFolderChanged,
 * which renews the watches, scans for additions and then drops kits whose file is gone. The mutex
 * guards the kit map and the set of folders awaiting a rescan, and it is released before a signal
 * goes out. Path look-ups and manifest extraction read the disk and not the catalogue.
 */
#include "kit_db.h"

#include "kit_names.h"
#include "folder_registry.h"

#include "logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {
// Keyed by the folder text as given, so callers must spell the same folder alike to share an
// instance.
FolderRegistry<KitDB> g_registry;
const char* const WatcherName = "kitsFolderWatcher";
// How long a kit file that is no archive yet counts as being written, and
// how often its folder is scanned again meanwhile.
constexpr qint64 WritingWindowMs = 10000;
// At this pace a file is looked at up to about 40 times before the 10-second window closes.
constexpr int RescanIntervalMs = 250;
} // namespace

void SedonaRegistries::deleteKitDBs()
{
    g_registry.deleteAll();
}

KitDB* KitDB::getInstance(const QString& dataFolder)
{
    if (dataFolder.isEmpty())
        return nullptr;
    // On the application's thread the instance becomes a child of the application. Elsewhere it is
    // made without a parent, because a QObject cannot have a parent in another thread and one with
    // a parent cannot be moved.
    return g_registry.instance(dataFolder, [&] {
        QCoreApplication* app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread())
            return new KitDB(dataFolder, app);
        // The watcher and the change handling belong to the GUI thread.
        auto* db = new KitDB(dataFolder, nullptr);
        // With no application object the instance stays in the calling thread.
        if (app)
            db->moveToThread(app->thread());
        return db;
    });
}

KitDB::KitDB(const QString& dataFolder, QObject* parent)
    : QObject(parent)
    , m_dataFolder(dataFolder)
{
}

KitDB::~KitDB()
{
    // Leaves the registry first, so that getInstance cannot hand out an instance that is being
    // destroyed. When deleteAll is the one deleting, the registry is already empty and this does
    // nothing.
    g_registry.remove(m_dataFolder, this);
    QMutexLocker lock(&m_mutex);
    for (auto& parts : m_kits)
        qDeleteAll(parts);
    m_kits.clear();
}

QString KitDB::kitsFolderPath() const
{
    const QString path = QDir(m_dataFolder).filePath(QStringLiteral("kits"));
    // Said once while it is missing, not at every look-up.
    if (QFileInfo(path).isDir())
        m_missingLogged = false;
    else if (!m_missingLogged.exchange(true))
        LOG_ERROR() << "KitDB: kits folder is missing!" << QFileInfo(path).absoluteFilePath();
    // The path is given even when the folder is missing, so callers test for the folder
    // themselves.
    return path;
}

// Scans only while the catalogue is empty. True means that the folder could be scanned, not that
// it held a kit; after an empty scan the next call scans again.
bool KitDB::loadKitsIfNeeded()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_kits.isEmpty())
            return true;
    }
    const QString folder = kitsFolderPath();
    if (!QFileInfo(folder).isDir())
        return false;
    // The lock is released by now, since the scan takes it for each file. Should two threads get
    // here together, the second finds the kits already known and adds no duplicates.
    loadLocalKits(folder);
    return true;
}

QStringList KitDB::allKitNames()
{
    loadKitsIfNeeded();
    QMutexLocker lock(&m_mutex);
    return m_kits.keys();
}

QList<KitPart*> KitDB::allKits()
{
    loadKitsIfNeeded();
    QMutexLocker lock(&m_mutex);
    QList<KitPart*> all;
    for (const auto& parts : qAsConst(m_kits))
        all += parts;
    // The list is a copy but its pointers still belong to the catalogue, which deletes a part
    // right after kitRemoved.
    return all;
}

// Unlike allKits this starts no scan: before the first load it gives an empty list for every name.
QList<KitPart*> KitDB::kitsByName(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    return m_kits.value(name);
}

// Adds the kits found in the folder and below it and never removes one; that is left to
// checkRemovedKits. Scanning the same folder again is harmless, because a file whose name,
// checksum and version are known only has its size brought up to date.
void KitDB::loadLocalKits(const QString& folder)
{
    QDirIterator it(folder, QStringList() << QStringLiteral("*.kit"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isFile())
            continue;
        // "core-1a2b3c4d-1.0.28.kit" gives "core", "1a2b3c4d" and "1.0.28"; completeBaseName cuts
        // at the last dot only, which keeps the dots of the version. Empty parts are kept so that
        // a missing field is not mistaken for a shorter name.
        const QStringList pieces = info.completeBaseName().split(QLatin1Char('-'), Qt::KeepEmptyParts);
        if (pieces.size() != 3 || !KitNames::isValidKitName(pieces[0])) {
            LOG_ERROR() << "invalid kit: " << info.filePath();
            continue;
        }
        bool ok = false;
        // Read as hexadecimal into 32 bits; a text with a larger value fails here.
        const quint32 checksum = pieces[1].toUInt(&ok, 16);
        if (!ok || !KitNames::isValidChecksumText(pieces[1])) {
            LOG_ERROR() << "invalid kit checksum: " << info.filePath();
            continue;
        }
        const KitVersion version(pieces[2]);
        KitPart* added = nullptr;
        bool writing = false;
        {
            QMutexLocker lock(&m_mutex);
            const QList<KitPart*> parts = m_kits.value(pieces[0]);
            bool known = false;
            for (KitPart* part : parts) {
                // Versions compare as versions, so that a file named 1.01 is the
                // same kit on every scan (and is not dropped by the removal pass).
                if (part->name() == pieces[0] && part->checksum() == checksum
                    && part->version().compare(version) == 0) {
                    known = true;
                    // A file written again in place gets its size once it
                    // is whole.
                    writing = part->size() != info.size() && isBeingWritten(info);
                    // While the file is still growing the old size stays, so the difference is
                    // seen again on the next scan.
                    if (part->size() != info.size() && !writing)
                        part->setSize(info.size());
                    break;
                }
            }
            // A kit enters the catalogue once the compiler has written it
            // whole: its size and manifest are those of the finished file.
            if (!known)
                writing = isBeingWritten(info);
            if (!known && !writing) {
                added = new KitPart(pieces[0], checksum, pieces[2]);
                added->setTime(info.lastModified());
                added->setSize(info.size());
                m_kits[pieces[0]].append(added);
            }
        }
        // Both calls below wait until the lock is released: scanAgainLater takes the same mutex,
        // and a slot of kitAdded may call back into the catalogue.
        if (writing)
            scanAgainLater(info.absolutePath());
        if (added)
            emit kitAdded(added);
    }
}

// A file last modified more than 10 seconds ago counts as finished whatever it holds, which also
// ends the rescans of a file that never becomes a whole archive. A younger one counts as
// unfinished when it is empty, or when it starts like a zip but has no end record. One that cannot
// be opened or starts differently is taken as it is.
bool KitDB::isBeingWritten(const QFileInfo& info)
{
    if (info.lastModified().msecsTo(QDateTime::currentDateTime()) > WritingWindowMs)
        return false;
    if (info.size() == 0)
        return true;
    // A zip archive begins with a local entry and ends with its directory's
    // end record (at most 64 KB of comment after it): begun, not ended.
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly) || file.read(4) != QByteArray("PK\x03\x04", 4))
        return false;
    // The end record has 22 bytes and its comment up to 65535, together 65557: a file of 1000
    // bytes is searched whole, one of 100000 bytes from offset 34443.
    const qint64 tail = qMin<qint64>(file.size(), 22 + 0xffff);
    return file.seek(file.size() - tail) && !file.read(tail).contains(QByteArray("PK\x05\x06", 4));
}

void KitDB::scanAgainLater(const QString& folder)
{
    {
        QMutexLocker lock(&m_mutex);
        // One pending rescan serves the whole folder: five unfinished kits in it ask five times
        // but start one timer.
        if (m_foldersToScan.contains(folder))
            return;
        m_foldersToScan.insert(folder);
    }
    // The timer and the change handling belong to the catalogue's thread.
    QMetaObject::invokeMethod(
        this,
        [this, folder] {
            QTimer::singleShot(RescanIntervalMs, this, [this, folder] {
                {
                    QMutexLocker lock(&m_mutex);
                    // Taken out before the scan, so that the scan can enter the folder again if a
                    // file is still unfinished.
                    m_foldersToScan.remove(folder);
                }
                if (QFileInfo(folder).isDir())
                    onKitsFolderChanged(folder);
            });
        },
        Qt::QueuedConnection);
}

// Gives the absolute path of the newest matching file in the kit's own folder, or an empty string.
// The version "*" accepts all versions; otherwise the files have to match the wanted one.
QString KitDB::getKitPath(const QString& name, const QString& checksum, const QString& version)
{
    if (!KitNames::isValidKitName(name) || !KitNames::isValidChecksumText(checksum)) {
        LOG_WARN() << "KitDB: not a valid kit name or checksum, treated as not found:" << name << checksum;
        return QString();
    }
    const QString folder = QDir(kitsFolderPath()).filePath(name);
    QDir dir(folder);
    if (!dir.exists())
        return QString();
    QString shortChecksum = checksum;
    // "00001a2b" becomes "1a2b". The two patterns serve the error message only; the matching is
    // done by kitFiles.
    shortChecksum.remove(QRegularExpression(QStringLiteral("^0+")));
    const QStringList patterns{QStringLiteral("%1-%2-%3.kit").arg(name, checksum, version),
                               QStringLiteral("%1-%2-%3.kit").arg(name, shortChecksum, version)};
    const bool anyVersion = version == QLatin1String("*");
    const KitVersion wanted(version);
    QFileInfoList files = KitNames::kitFiles(dir, name, checksum, anyVersion ? nullptr : &wanted);
    if (!anyVersion && wanted.isNull()) {
        // The null version names the version text itself ("0").
        QFileInfoList exact;
        for (const QFileInfo& f : qAsConst(files)) {
            if (KitVersion(f.completeBaseName().section(QLatin1Char('-'), 2)).isNull())
                exact.append(f);
        }
        files = exact;
    }
    // Directory order is not dependable. Sorting by name settles which file wins when versions
    // compare equal, as getNewestKitFile keeps the first of them.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
    if (files.isEmpty()) {
        LOG_ERROR() << "KitDB: can not find kit file " << patterns.join(QLatin1Char('|')) << " under "
                    << folder;
        return QString();
    }
    return getNewestKitFile(files);
}

QString KitDB::getNewestKitFile(const QFileInfoList& files) const
{
    const QFileInfo* kept = nullptr;
    KitVersion keptVersion;
    for (const QFileInfo& file : files) {
        const QStringList pieces = file.completeBaseName().split(QLatin1Char('-'), Qt::KeepEmptyParts);
        if (pieces.size() != 3)
            continue;
        const KitVersion version(pieces[2]);
        // For 1.0, 1.2 and 1.1 in turn, 1.0 is kept, then replaced by 1.2, and 1.1 is passed over.
        // A null version gives way to whatever follows it.
        if (!kept || keptVersion.isNull() || keptVersion.compare(version) < 0) {
            kept = &file;
            keptVersion = version;
        }
    }
    return kept ? kept->absoluteFilePath() : QString();
}

bool KitDB::kitFileHoldsCode(const QString& kitPath)
{
    // The compiler builds a kits image from the kits' intermediate code;
    // a kit file of a manifest alone (as for browsing kits) has none.
    QuaZip zip(kitPath);
    // An archive that cannot be opened gives the same answer as one without code.
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    const QStringList entries = zip.getFileNameList();
    zip.close();
    return std::any_of(entries.begin(), entries.end(),
                       [](const QString& entry) { return entry.endsWith(QLatin1String(".ir"), Qt::CaseInsensitive); });
}

bool KitDB::extractManifestFromKit(const QString& kitPath, const QString& outputPath)
{
    if (kitPath.isEmpty())
        return false;
    LOG_TRACE() << "extract kit for " << kitPath;
    LOG_INFO() << "unzip manifest.xml from " << kitPath << " to " << outputPath;
    QuaZipFile entry(kitPath, QStringLiteral("manifest.xml"));
    if (!entry.open(QIODevice::ReadOnly)) {
        LOG_ERROR() << "failed to unzip " << kitPath << " errorCode: " << entry.getZipError();
        return false;
    }
    // QSaveFile does not create missing folders.
    QDir().mkpath(QFileInfo(outputPath).absolutePath());
    // A temporary name, so that a failed copy never leaves a partial manifest.
    QSaveFile out(outputPath);
    if (!out.open(QIODevice::WriteOnly)) {
        LOG_ERROR() << "failed to open " << outputPath << " for writing unzipped manifest.xml data";
        entry.close();
        return false;
    }
    bool ok = true;
    while (ok && !entry.atEnd()) {
        QByteArray line = entry.readLine();
        if (line.isEmpty() && entry.getZipError() != 0) {
            ok = false;
            break;
        }
        // Line ends are made uniform: "a\r\n" is written as "a\n", and a last line without an end
        // gets one.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        line.append('\n');
        ok = out.write(line) == line.size();
    }
    if (entry.getZipError() != 0)
        ok = false;
    entry.close();
    // Only commit puts the new file in place of an existing manifest; after a failed read it is
    // not called, and the old manifest survives.
    if (!ok || !out.commit()) {
        LOG_ERROR() << "failed to unzip " << kitPath << " errorCode: " << entry.getZipError();
        out.cancelWriting();
        return false;
    }
    return true;
}

// The watcher is found as a named child instead of through a member, so null simply means that it
// has not been made yet.
QFileSystemWatcher* KitDB::watcher() const
{
    return findChild<QFileSystemWatcher*>(QLatin1String(WatcherName), Qt::FindDirectChildrenOnly);
}

void KitDB::initWatcher()
{
    // A child has to be created in its parent's thread, so a call from elsewhere is queued and
    // returns before the watcher exists.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { initWatcher(); }, Qt::QueuedConnection);
        return;
    }
    if (watcher())
        return;
    auto* w = new QFileSystemWatcher(this);
    w->setObjectName(QLatin1String(WatcherName));
    connect(w, &QFileSystemWatcher::directoryChanged, this, &KitDB::onKitsFolderChanged);
    // A kit built again with the same checksum and version is written over
    // its file: the folder does not change, the file does.
    connect(w, &QFileSystemWatcher::fileChanged, this,
            [this](const QString& file) { onKitsFolderChanged(QFileInfo(file).absolutePath()); });
}

// Watches the folder, its kit files and its subfolders, recursively. It is repeated on each
// change, because the watcher drops a file that was deleted or replaced, and new files need a
// watch of their own.
void KitDB::addFolderWatch(const QString& path)
{
    initWatcher();
    QFileSystemWatcher* w = watcher();
    if (!w)
        return;
    const QFileInfo info(path);
    if (info.isDir()) {
        if (!w->directories().contains(path))
            w->addPath(path);
        const QStringList watchedFiles = w->files();
        for (const QString& kit : QDir(path).entryList({QStringLiteral("*.kit")}, QDir::Files, QDir::NoSort)) {
            const QString file = QDir(path).filePath(kit);
            if (!watchedFiles.contains(file))
                w->addPath(file);
        }
        const QStringList subfolders = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QString& sub : subfolders) {
            const QFileInfo subInfo(QDir(path).filePath(sub));
            // Links are not followed, so a link to a parent folder cannot make the recursion
            // endless.
            if (subInfo.isSymLink())
                continue;
            addFolderWatch(subInfo.filePath());
        }
    } else if (w->directories().contains(path)) {
        // The path was watched as a folder and is one no longer.
        w->removePath(path);
    }
}

void KitDB::watchKitsFolder()
{
    if (QThread::currentThread() != thread()) {
        // The watcher is changed on the GUI thread only.
        QMetaObject::invokeMethod(this, [this] { watchKitsFolder(); }, Qt::QueuedConnection);
        return;
    }
    addFolderWatch(QFileInfo(kitsFolderPath()).absoluteFilePath());
}

void KitDB::onKitsFolderChanged(QString path)
{
    // Watches come before the scan, so that a kit arriving between the two steps still raises an
    // event.
    addFolderWatch(path);
    const QString kitsFolder = QFileInfo(kitsFolderPath()).absoluteFilePath();
    const QString folder = path.isEmpty() ? kitsFolder : path;
    if (QFileInfo(folder).isDir())
        loadLocalKits(folder);
    const QFileInfo info(path);
    // A change in kits/core needs a check of the "core" kits alone, as a kit's folder bears its
    // name; a change of the kits folder itself, or an empty path, checks them all.
    if (!path.isEmpty() && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(kitsFolder))
        checkRemovedKits(info.fileName());
    else
        checkRemovedKits();
    emit kitsFolderChanged(path);
}

void KitDB::reload(QString kitPath)
{
    const QString folder = kitPath.isEmpty() ? kitsFolderPath() : kitPath;
    if (QFileInfo(folder).isDir())
        loadLocalKits(folder);
}

void KitDB::reload()
{
    reload(QString());
}

// Works in steps so that the disk is read without the lock: copy the list, test the files, then
// take the missing parts out of the current list, which may have grown meanwhile.
void KitDB::checkRemovedKits(const QString& name)
{
    QList<KitPart*> parts;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_kits.find(name);
        if (it == m_kits.end())
            return;
        it->removeAll(nullptr);
        parts = *it;
    }
    QList<KitPart*> gone;
    for (KitPart* part : qAsConst(parts)) {
        if (!part->exists(m_dataFolder))
            gone.append(part);
    }
    if (gone.isEmpty())
        return;
    {
        QMutexLocker lock(&m_mutex);
        QList<KitPart*>& current = m_kits[name];
        for (KitPart* part : qAsConst(gone))
            current.removeAll(part);
    }
    for (KitPart* part : qAsConst(gone)) {
        // The part is out of the catalogue but still alive during the signal. Receivers must let
        // go of the pointer before they return, and a queued connection would deliver it after the
        // delete.
        emit kitRemoved(part);
        delete part;
    }
}

void KitDB::checkRemovedKits()
{
    QStringList names;
    {
        QMutexLocker lock(&m_mutex);
        // The names are copied because the check of each name takes the lock itself.
        names = m_kits.keys();
    }
    for (const QString& name : qAsConst(names))
        checkRemovedKits(name);
}
