/*
 * Keeps a tree of graphic user libraries and moves them in and out of it: by drop, by edit dialog,
 * and as zip archives. An export gathers a library with the images and scripts it names, and a
 * ZipWorker packs them under one root folder. An import strips that root folder, chooses the
 * entries and asks about existing files on the calling thread, then hands the chosen positions to
 * a background task that checks and writes them. Both share one progress dialog, and
 * m_unzipWatcher lets one import run at a time.
 */
#include "graphic_user_lib_box.h"

#include "asking.h"

#include "app_paths.h"
#include "file_utils.h"
#include "gx_composite_edit_dialog.h"
#include "gx_doc.h"
#include "gx_widget_data.h"
#include "logger.h"
#include "progress_dialog.h"
#include "utils.h"
#include "zip_worker.h"

#include <QDate>
#include <QDir>
#include <QDomDocument>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QMetaMethod>
#include <QMessageBox>
#include <QTreeWidgetItemIterator>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

const char* const LastImportExportPathKey = "Graphics/GraphicUserLib/LastImportExportPath";
const char* const MimeType = "application/x-composite-gx-objects";

// canonicalPath() is empty for a folder that does not exist. The cleaned absolute path stands in,
// because an empty root plus "/" would be a prefix of every absolute Unix path.
QString canonicalDir(const QDir& dir)
{
    const QString canonical = dir.canonicalPath();
    return canonical.isEmpty() ? QDir::cleanPath(dir.absolutePath()) : canonical;
}

// The file's real path when it lies inside the folder (links resolved).
QString canonicalInside(const QString& file, const QDir& folder)
{
    const QString canonical = QFileInfo(file).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    // The added slash keeps a sibling out: "/opt/app2/x" does not start with "/opt/app/". A file
    // that does not exist has no canonical path and has already returned empty.
    return canonical.startsWith(canonicalDir(folder) + QLatin1Char('/')) ? canonical : QString();
}

void appendOnce(QStringList& list, const QString& path)
{
    if (!path.isEmpty() && !list.contains(path))
        list.append(path);
}

// The library and the files its objects name, each once.
void collectLibraryFiles(const QString& grlPath, QStringList& files)
{
    const QDir app = appDir();
    const QString library = canonicalInside(grlPath, app);
    if (library.isEmpty()) {
        LOG_WARN() << "not packed, outside the application folder: " << grlPath;
        return;
    }
    // The library goes in before it is parsed, so one that fails to load is still packed, just
    // without images and scripts.
    appendOnce(files, library);
    GxDoc doc;
    if (!doc.loadFile(grlPath))
        return;
    const QDir assets = graphicsAssetsDir();
    const QDir scripts = grwebAppDir();
    // This picture is left out of the package even when an object names it. If the file is
    // missing, the string is empty and equals no image that gets as far as the comparison.
    const QString defaultPicture = QFileInfo(assets.filePath(QStringLiteral("general/web_adapter_widget.png"))).canonicalFilePath();
    const QList<GxWidgetData*> objects = doc.widgetDataList();
    QStringList images;
    QStringList requiredScripts;
    for (const GxWidgetData* data : objects) {
        for (const QString& image : data->imageFiles()) {
            if (image.isEmpty())
                continue;
            // A relative image path counts from the application folder, yet the file must lie in
            // the narrower assets folder to be packed.
            const QString path = QDir::isAbsolutePath(image) ? image : app.absoluteFilePath(image);
            const QString canonical = canonicalInside(path, assets);
            if (canonical.isEmpty()) {
                if (QFileInfo::exists(path))
                    LOG_WARN() << "image not packed, outside the graphics assets folder: " << image;
                continue;
            }
            if (canonical != defaultPicture)
                appendOnce(images, canonical);
        }
        for (const QString& script : data->requiredScripts()) {
            // A script that is missing or resolves outside the script folder is skipped without a
            // log entry.
            const QString canonical = canonicalInside(scripts.absoluteFilePath(script.trimmed()), scripts);
            if (!canonical.isEmpty() && QFileInfo(canonical).isFile())
                appendOnce(requiredScripts, canonical);
        }
    }
    // The objects from widgetDataList() belong to this function. Only path strings are kept beyond
    // this point.
    qDeleteAll(objects);
    for (const QString& f : qAsConst(images))
        appendOnce(files, f);
    for (const QString& f : qAsConst(requiredScripts))
        appendOnce(files, f);
}

// Accepts one path part for an import. The leading dot test also shuts out hidden names, and the
// colon test shuts out Windows drive and stream names such as "C:".
bool isPlainComponent(const QString& part)
{
    return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..") && !part.startsWith(QLatin1Char('.'))
        && !part.contains(QLatin1Char(':'));
}

} // namespace

GraphicUserLibBox::GraphicUserLibBox(QWidget* parent)
    : BaseUserLibBox(parent)
{
    m_extension = QStringLiteral("grl");
    connect(this, &BaseUserLibBox::createUserLibRequested, this, &GraphicUserLibBox::createGraphicUserLibRequested);
    connect(this, &BaseUserLibBox::userLibCreated, this, &GraphicUserLibBox::graphicUserLibCreated);
    connect(this, &BaseUserLibBox::userLibChanged, this, &GraphicUserLibBox::graphicUserLibChanged);
    // Connected here, before outside code can connect, so with direct connections the tree is
    // reloaded before other receivers of unzipFinished hear of it.
    connect(this, &GraphicUserLibBox::unzipFinished, this, &GraphicUserLibBox::onUnzipFinished);
}

GraphicUserLibBox::~GraphicUserLibBox()
{
    delete m_progressDialog;
}

QString GraphicUserLibBox::userLibMimeType() const
{
    return QLatin1String(MimeType);
}

QDir GraphicUserLibBox::userLibDir() const
{
    return userLibGraphicDir();
}

// Turns a drop into a request: it works out the category and emits createUserLibRequested, and
// writes nothing itself. Data of another format goes to the base class.
bool GraphicUserLibBox::dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data, Qt::DropAction action)
{
    if (!data || !data->hasFormat(userLibMimeType()))
        return QTreeWidget::dropMimeData(parent, index, data, action);
    QString category;
    if (parent) {
        // A category, or a library filed in one.
        category = parent->data(0, m_categoryRole).toString();
        // A library item has no category of its own, so the item above it supplies one.
        if (category.isEmpty() && parent->parent())
            category = parent->parent()->data(0, m_categoryRole).toString();
    } else if (QTreeWidgetItem* top = topLevelItem(index)) {
        category = top->data(0, m_categoryRole).toString();
    }
    // Reached with no category when, for instance, the drop lands below the last top-level item,
    // where topLevelItem() returns null.
    if (category.isEmpty())
        category = QStringLiteral("Default");
    emit createUserLibRequested(QString::fromUtf8(data->data(userLibMimeType())), category);
    return true;
}

// Returns the library's XML prepared for use as a fresh copy: every grObject gets the same new
// groupName, and its "locked" property is set to 0. The file is not touched. XML that cannot be
// parsed, or that holds no grObject, comes back byte for byte.
QByteArray GraphicUserLibBox::getUserLibData(QTreeWidgetItem* item) const
{
    const QByteArray bytes = BaseUserLibBox::getUserLibData(item);
    if (bytes.isEmpty())
        return bytes;
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(bytes, false, &message, &line, &column)) {
        LOG_ERROR() << "GxDoc: parse error at line " << line << ", " << "column " << column << ": " << message;
        return bytes;
    }
    // A new group each time the library is taken out, even within one second.
    QString groupName = timestampSuffix();
    // Spins until the time stamp text differs from the last one used, so two copies taken in quick
    // succession do not end up in one group.
    while (groupName == m_lastGroupName)
        groupName = timestampSuffix();
    m_lastGroupName = groupName;

    const QDomNodeList objects = doc.elementsByTagName(QStringLiteral("grObject"));
    for (int i = 0; i < objects.size(); ++i) {
        QDomElement object = objects.at(i).toElement();
        object.setAttribute(QStringLiteral("groupName"), groupName);
        // Searches all levels below the object, so the properties of nested elements are unlocked
        // too.
        const QDomNodeList properties = object.elementsByTagName(QStringLiteral("property"));
        for (int p = 0; p < properties.size(); ++p) {
            QDomElement property = properties.at(p).toElement();
            if (property.attribute(QStringLiteral("name")) == QLatin1String("locked"))
                property.setAttribute(QStringLiteral("value"), QStringLiteral("0"));
        }
    }
    if (objects.isEmpty())
        return bytes;
    return doc.toByteArray(-1);
}

// Offers the given text first and then each leading part of the common path. With a common path of
// "/a/b" the list is the text, "/a" and "/a/b"; the empty part before the first slash is dropped.
// Without binding paths the list is empty and lacks even the text.
QStringList GraphicUserLibBox::getBasePathCandidates(GxDoc* doc, const QString& text)
{
    const QStringList paths = doc ? doc->bindingPaths() : QStringList();
    if (paths.isEmpty())
        return {};
    QStringList candidates{text};
    const QStringList parts = commonBasePath(paths).split(QLatin1Char('/'));
    for (int i = 1; i <= parts.size(); ++i) {
        const QString joined = parts.mid(0, i).join(QLatin1Char('/'));
        if (!joined.isEmpty())
            candidates << joined;
    }
    return candidates;
}

// Finds the leading parts shared by all paths, each cut at its first dot. It compares neighbours
// only and keeps the shortest match, which is enough because a part shared by all is shared by
// every pair. "a/b/c.x", "a/b/d.y" and "a/e.z" give "a/b", then "a". A single path gives itself up
// to the dot, and an empty list gives "/".
QString GraphicUserLibBox::commonBasePath(const QStringList& paths)
{
    QString result = QStringLiteral("/");
    QStringList previous;
    bool first = true;
    for (const QString& path : paths) {
        const int dot = path.indexOf(QLatin1Char('.'));
        const QString cut = dot >= 0 ? path.left(dot) : path;
        const QStringList parts = cut.split(QLatin1Char('/'));
        if (first) {
            result = cut;
            previous = parts;
            first = false;
            continue;
        }
        QStringList same;
        // Compares whole parts rather than characters, so "a/pump1" and "a/pump2" share "a" and
        // not "a/pump".
        for (int i = 0; i < parts.size() && i < previous.size() && parts.at(i) == previous.at(i); ++i)
            same << parts.at(i);
        const QString joined = same.join(QLatin1Char('/'));
        if (joined.size() < result.size())
            result = joined;
        previous = parts;
    }
    return result;
}

bool GraphicUserLibBox::createUserLib(const QString& xml, const QString& defaultName, const QString& defaultCategory)
{
    GxDoc doc;
    doc.setContent(xml);
    // Stands for an empty base path in the dialog's list. It has to be turned back into an empty
    // string before the document is changed, or the translated text would be stored as a path.
    const QString noneText = tr("No Base Binding Path");
    const QString current = doc.baseBindingPath();
    Ask::Dialog<GxCompositeEditDialog> dialog(this, defaultName, defaultCategory, getBasePathCandidates(&doc, noneText),
                                              current, this);
    dialog->setupUi();
    dialog->setWindowTitle(tr("Create Graphic User_Lib"));
    if (!dialog.accepted())
        return false;
    QString base = dialog->basePath();
    if (base == noneText)
        base.clear();
    doc.setBaseBindingPath(base);
    return createUserLibFile(doc.toString(2), dialog->name(), dialog->category());
}

bool GraphicUserLibBox::editComposite(QTreeWidgetItem* item, const QString& name, const QString& category)
{
    // This is the regrouped and unlocked form from getUserLibData(), not the raw file, and a
    // changed base path is saved from it.
    const QByteArray data = getUserLibData(item);
    if (data.isEmpty())
        LOG_WARN() << "user_lib is empty";
    GxDoc doc;
    doc.setContent(data);
    const QString noneText = tr("No Base Binding Path");
    const QString current = doc.baseBindingPath();
    // The item may be freed while the dialog is open (the box refills): it
    // is found again by its path after it.
    const QString path = getFilePath(item);
    Ask::Dialog<GxCompositeEditDialog> dialog(this, name, category, getBasePathCandidates(&doc, noneText), current,
                                              this);
    dialog->setupUi();
    dialog->setWindowTitle(tr("Edit Graphic User_Lib"));
    if (!dialog.accepted())
        return false;
    item = nullptr;
    // The search stops at the first match. An empty path must not be searched for, since items
    // without a file, such as categories, would match it.
    for (QTreeWidgetItemIterator it(this); *it && !item && !path.isEmpty(); ++it) {
        if (getFilePath(*it) == path)
            item = *it;
    }
    if (!item)
        return false;
    QString base = dialog->basePath();
    // The base path is saved first, while path still names the file that was read. If that write
    // fails, name and category stay as they were.
    if (base != current) {
        if (base == noneText)
            base.clear();
        doc.setBaseBindingPath(base);
        if (!writeUserLib(path, doc.toString(2)))
            return false;
    }
    if (dialog->name() == name && dialog->category() == category)
        return base != current;
    return updateUserLib(item, dialog->name(), dialog->category());
}

bool GraphicUserLibBox::addContextMenuActions(QMenu* menu, QTreeWidgetItem*)
{
    menu->addSeparator();
    menu->addAction(QIcon(QStringLiteral("images/icons/x16/convert.png")), tr("&Convert to Dashboard widget"), this,
                    &GraphicUserLibBox::onConvertToDashboardWidget);
    // The entry appears only while something is connected to the signal; otherwise choosing it
    // would do nothing. The import entry below follows the same rule.
    if (isSignalConnected(QMetaMethod::fromSignal(&GraphicUserLibBox::dashboardWidgetManagementRequested)))
        menu->addAction(QIcon(QStringLiteral("images/icons/x16/widgets/widget_management.png")),
                        tr("Dashboard Widget Management ..."), this,
                        &GraphicUserLibBox::dashboardWidgetManagementRequested);
    menu->addSeparator();
    menu->addAction(QIcon(QStringLiteral("images/icons/x16/package.png")), tr("&Export Graphic UserLib ..."), this,
                    &GraphicUserLibBox::onExportUserLib);
    if (isSignalConnected(QMetaMethod::fromSignal(&GraphicUserLibBox::importUserLibRequested)))
        menu->addAction(QIcon(QStringLiteral("images/icons/x16/package.png")), tr("Import Graphic UserLib ..."), this,
                        &GraphicUserLibBox::importUserLibRequested);
    return true;
}

// ---------------------------------------------------------------------------
// Export and import

QString GraphicUserLibBox::importExportFolder() const
{
    const QString stored = fromAppRelativePath(QSettings().value(QLatin1String(LastImportExportPathKey)).toString());
    // A remembered folder that has since been removed gives way to the home folder.
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    return QDir::homePath();
}

void GraphicUserLibBox::storeImportExportFolder(const QString& file)
{
    QSettings().setValue(QLatin1String(LastImportExportPathKey), toAppRelativePath(QFileInfo(file).absolutePath()));
}

void GraphicUserLibBox::setupProgressDialog()
{
    // Created on first use and then kept for later exports and imports; the range is set again on
    // every call.
    if (!m_progressDialog) {
        m_progressDialog = new ProgressDialog(this, nullptr);
        m_progressDialog->setShowDelay(0);
        m_progressDialog->setAutoReset(false);
    }
    m_progressDialog->setRange(0);
}

// Lists the files to pack for a path. A folder gives the libraries directly in it, a readable
// ".grl" file gives itself and what it names, and any other file gives itself alone if it lies in
// the application folder. An empty list means there is nothing to pack.
QStringList GraphicUserLibBox::requiredFiles(const QString& filePath)
{
    QStringList files;
    const QFileInfo info(filePath);
    if (info.isDir()) {
        // A category: every library in it, each keeping its category folder.
        const QFileInfoList libraries =
            QDir(filePath).entryInfoList({QStringLiteral("*.grl")}, QDir::Files | QDir::Readable, QDir::Name);
        // All libraries add to the same list, so an image used by several of them is packed once.
        for (const QFileInfo& library : libraries)
            collectLibraryFiles(library.absoluteFilePath(), files);
        return files;
    }
    if (info.isFile() && info.isReadable() && info.suffix() == QLatin1String("grl")) {
        collectLibraryFiles(filePath, files);
        return files;
    }
    const QString inside = canonicalInside(filePath, appDir());
    if (!inside.isEmpty())
        files << inside;
    return files;
}

// Starts packing and returns at once. True means that a worker was started, not that the archive
// exists; the outcome arrives in handleZipResult(). False means that no file was found to pack.
bool GraphicUserLibBox::doZipUserLib(const QString& filePath, const QString& zipFilePath)
{
    const QStringList files = requiredFiles(filePath);
    if (files.isEmpty())
        return false;
    // The listed files have canonical paths, so the base must be canonical too. With a link in it,
    // the relative paths would climb out through "..".
    const QDir app(canonicalDir(appDir()));
    QList<ZipEntry> entries;
    // Each entry keeps its folder relative to the application: a library a.grl in category Pumps
    // goes to "user_libs/graphic/Pumps", the layout that isAllowedImportPath() accepts.
    for (const QString& file : files)
        entries << ZipEntry{file, app.relativeFilePath(QFileInfo(file).absolutePath()), {}};
    const QFileInfo info(filePath);
    auto* worker = new ZipWorker(zipFilePath, entries, this);
    // For a.grl in folder Pumps the root folder is "Pumps-a_" plus the day. importTarget() drops
    // this first folder again, so its name has no bearing on an import.
    worker->setRootFolder(QStringLiteral("%1-%2_%3").arg(info.absoluteDir().dirName(), info.completeBaseName(),
                                                         QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    connect(worker, &ZipWorker::resultReady, this, &GraphicUserLibBox::handleZipResult);
    // The worker frees itself once its thread has ended. Deleting it in the result handler could
    // come while the thread still runs.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    return true;
}

void GraphicUserLibBox::handleZipResult(bool success, QString zipFilePath)
{
    // Hidden on failure as well, since no other handler closes the dialog once the worker has
    // started.
    if (m_progressDialog)
        m_progressDialog->hide();
    if (success && QFileInfo::exists(zipFilePath))
        openLocalPath(QFileInfo(zipFilePath).absolutePath());
}

void GraphicUserLibBox::onExportUserLib()
{
    // A category item has no file path, so its folder below the library folder is exported
    // instead.
    const QString path = getFilePath(currentItem()).isEmpty() && currentItem()
        ? userLibDir().absoluteFilePath(currentItem()->data(0, m_categoryRole).toString())
        : getFilePath(currentItem());
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    const QFileInfo info(path);
    const QString proposed = QStringLiteral("%1-%2_%3.gul")
                                 .arg(info.absoluteDir().dirName(), info.completeBaseName(),
                                      QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    const QString target = Ask::saveFileName(this, this, tr("Save exported UserLib"),
                                             QDir(importExportFolder()).filePath(proposed),
                                             tr("Graphic UserLib (*.gul)"));
    if (target.isEmpty())
        return;
    storeImportExportFolder(target);
    setupProgressDialog();
    m_progressDialog->show(tr("Exporting %1, may take a while ...").arg(target));
    // With no worker started there will be no result signal, so the dialog must be hidden here.
    if (!doZipUserLib(path, target))
        m_progressDialog->hide();
}

void GraphicUserLibBox::importUserLib()
{
    const QString file = Ask::openFileName(this, this, tr("Import UserLib"), importExportFolder(),
                                           tr("Graphic UserLib (*.gul)"));
    if (file.isEmpty())
        return;
    storeImportExportFolder(file);
    setupProgressDialog();
    m_progressDialog->show(tr("Importing %1, may take a while ...").arg(file));
    // doUnzipUserLib() may show questions, and the box can be destroyed while one is open. Members
    // may be used afterwards only if the guard is still set.
    QPointer<GraphicUserLibBox> self(this);
    const bool started = doUnzipUserLib(file);
    if (self && !started)
        m_progressDialog->hide();
}

// ok means that the archive could be opened, not that each file was written. The tree is reloaded
// from whatever is there now.
void GraphicUserLibBox::onUnzipFinished(bool ok)
{
    if (ok)
        loadComposites();
    if (m_progressDialog)
        m_progressDialog->hide();
}

// Decides by the path alone, without looking at the disk, what an archive may bring in.
// "user_libs/graphic/Pumps/a.grl" passes, while "user_libs/graphic/a.grl" fails because a library
// needs exactly one category folder. Images and scripts may lie deeper. Folder names are compared
// with case, file suffixes without.
bool GraphicUserLibBox::isAllowedImportPath(const QString& relativePath)
{
    // A backslash is refused because Windows treats it as a separator, which would hide further
    // parts from the split below.
    if (relativePath.isEmpty() || relativePath.contains(QLatin1Char('\\')) || QDir::isAbsolutePath(relativePath))
        return false;
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (!isPlainComponent(part))
            return false;
    }
    const QString suffix = QFileInfo(parts.last()).suffix().toLower();
    if (parts.size() == 4 && parts.at(0) == QLatin1String("user_libs") && parts.at(1) == QLatin1String("graphic"))
        return suffix == QLatin1String("grl");
    if (parts.size() >= 3 && parts.at(0) == QLatin1String("graphics") && parts.at(1) == QLatin1String("assets")) {
        static const QStringList images{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("svg"),
                                        QStringLiteral("ico"), QStringLiteral("webp")};
        return images.contains(suffix);
    }
    if (parts.size() >= 4 && parts.at(0) == QLatin1String("grweb") && parts.at(1) == QLatin1String("public")
        && parts.at(2) == QLatin1String("app"))
        return suffix == QLatin1String("js") || suffix == QLatin1String("css");
    return false;
}

namespace {

// Where an archive entry goes in the application folder; empty (and logged)
// when it is refused: not a library, asset or script path, or a target
// outside the folder once links are resolved. Only reads the file system, so
// the worker checks again right before it writes.
QString importTarget(const QDir& app, const QString& appRoot, const QString& name)
{
    // Drops the archive's root folder: "Root/graphics/assets/x.png" becomes
    // "graphics/assets/x.png". A name without a slash leaves nothing and is refused.
    const int slash = name.indexOf(QLatin1Char('/'));
    const QString relative = slash >= 0 ? name.mid(slash + 1) : QString();
    if (!GraphicUserLibBox::isAllowedImportPath(relative)) {
        LOG_ERROR() << "refused to unzip " << name << ": not a graphic user library, image or script path";
        return QString();
    }
    const QString target = app.absoluteFilePath(relative);
    // The nearest folder that exists must lie inside the application
    // folder after resolving links, and so must an existing target.
    QString existing = QFileInfo(target).absolutePath();
    // Climbs to a folder that can be resolved. For "graphics/assets/new/x.png" with "new" missing,
    // it is "assets" that gets checked.
    while (!QFileInfo::exists(existing))
        existing = QFileInfo(existing).absolutePath();
    const QString realFolder = QFileInfo(existing).canonicalFilePath();
    // exists() follows links and is false for a dangling one, so isSymLink() is needed as well.
    // Such a link has no canonical path and is then refused below.
    const bool targetExists = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    const QString realTarget = targetExists ? QFileInfo(target).canonicalFilePath() : QString();
    // The slash added on both sides lets the application folder itself pass, but not a sibling
    // whose name merely begins the same. The last condition refuses a target that is a folder.
    if (!(realFolder + QLatin1Char('/')).startsWith(appRoot + QLatin1Char('/'))
        || (targetExists && !realTarget.startsWith(appRoot + QLatin1Char('/')))
        || (targetExists && !QFileInfo(target).isFile())) {
        LOG_ERROR() << "refused to unzip " << name << ": the target lies outside the application folder";
        return QString();
    }
    return target;
}

// Writes the chosen entries of the archive (by their position in it) to
// their targets, each file whole or not at all; the first entry of a target
// that is written wins. Needs no widgets: a worker runs it.
bool extractEntries(const QString& zipPath, const QString& appPath, const QHash<int, QString>& chosen)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip)) {
        LOG_ERROR() << "failed to open " << zipPath << " errorCode: " << zip.getZipError();
        return false;
    }
    const QDir app(appPath);
    const QString appRoot = canonicalDir(app);
    QSet<QString> written;
    int index = 0;
    // The count must match the one in doUnzipUserLib(), which numbers folder and refused entries
    // too. Because it advances in the loop header, each continue keeps it in step.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        const auto it = chosen.constFind(index);
        // A later entry for a target already written is skipped, so it serves only as a fallback
        // when the earlier one failed.
        if (it == chosen.cend() || written.contains(it.value()))
            continue;
        const QString name = zip.getCurrentFileName();
        // The folder may have changed since the entry was chosen.
        if (importTarget(app, appRoot, name) != it.value())
            continue;
        const QString& target = it.value();
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly)) {
            LOG_ERROR() << "failed to unzip " << name << " errorCode: " << entry.getZipError();
            continue;
        }
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QSaveFile writes to a temporary file and replaces the target on commit(). Leaving this
        // scope without a commit keeps an existing file as it was.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly)) {
            LOG_ERROR() << "failed to open " << target;
            entry.close();
            continue;
        }
        char buffer[16384];
        bool ok = true;
        for (;;) {
            const qint64 n = entry.read(buffer, sizeof buffer);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            // A short write counts as a failure, or a full disk could leave a truncated file to be
            // committed.
            if (out.write(buffer, n) != n) {
                ok = false;
                break;
            }
        }
        // Closed before the error is read, because QuaZip reports a checksum mismatch on closing
        // the entry. The commit comes last, after the data has proved good.
        entry.close();
        if (!ok || entry.getZipError() != 0 || !out.commit()) {
            out.cancelWriting();
            LOG_ERROR() << "failed to unzip " << name << " errorCode: " << entry.getZipError();
            continue;
        }
        written.insert(target);
    }
    zip.close();
    // Entries that failed have been logged and do not change the result; false is returned only
    // when the archive cannot be opened.
    return true;
}

} // namespace

bool GraphicUserLibBox::isUnzipping() const
{
    // The watcher is set when the background task is launched and cleared when its end is handled,
    // so it doubles as the running flag.
    return m_unzipWatcher != nullptr;
}

// Chooses what to write, then starts the background task. False means that nothing was started and
// no unzipFinished will follow; true means the signal comes later, unless the box is destroyed
// first.
bool GraphicUserLibBox::doUnzipUserLib(const QString& filePath)
{
    if (m_unzipWatcher) {
        LOG_ERROR() << "an import is still running; not importing " << filePath;
        return false;
    }
    QuaZip zip(filePath);
    if (!zip.open(QuaZip::mdUnzip)) {
        LOG_ERROR() << "failed to open " << filePath << " errorCode: " << zip.getZipError();
        return false;
    }
    // The entries to write are chosen here, the questions about files that
    // exist asked, before anything is written; the worker then writes them.
    const QDir app = appDir();
    const QString appRoot = canonicalDir(app);
    bool yesToAll = false;
    QHash<int, QString> chosen;
    QSet<QString> decided;
    // Starts at -1 because it is raised at the top of the loop, before any continue, so the first
    // entry is 0 as in extractEntries().
    int index = -1;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        ++index;
        const QString name = zip.getCurrentFileName();
        if (name.endsWith(QLatin1Char('/')))
            continue; // a folder entry
        const QString target = importTarget(app, appRoot, name);
        if (target.isEmpty())
            continue;
        // Say entries 3 and 7 share a target. If 3 was chosen, 7 is added too and written only if
        // 3 fails; if the user declined 3, 7 is dropped without a second question.
        if (decided.contains(target)) {
            // The same file again, in an archive of an earlier version: a
            // second try only where the first is to be written.
            if (std::find(chosen.cbegin(), chosen.cend(), target) != chosen.cend())
                chosen.insert(index, target);
            continue;
        }
        decided.insert(target);
        const bool targetExists = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
        if (targetExists && !yesToAll) {
            QPointer<GraphicUserLibBox> self(this);
            const auto answer = Ask::question(
                this, this, tr("Destination file exists!"),
                tr("%1 already exists, do you want to overwrite it ?").arg(QFileInfo(target).absoluteFilePath()),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll | QMessageBox::NoToAll);
            // The box is gone, so no member may be touched. Nothing has been written yet.
            if (!self)
                return false;
            // Ends the whole scan: later entries are left out, new files among them, while those
            // already chosen are still written.
            if (answer == QMessageBox::NoToAll)
                break;
            if (answer == QMessageBox::YesToAll)
                yesToAll = true;
            else if (answer != QMessageBox::Yes)
                continue;
        }
        chosen.insert(index, target);
    }
    zip.close();
    // A box closed meanwhile drops the result; the files still come whole.
    m_unzipWatcher = new QFutureWatcher<bool>(this);
    // Connected before setFuture(), so a task that finishes at once cannot be missed.
    connect(m_unzipWatcher, &QFutureWatcher<bool>::finished, this, [this] {
        // Cleared before the signal goes out, so a receiver of unzipFinished can start the next
        // import right away.
        QFutureWatcher<bool>* watcher = std::exchange(m_unzipWatcher, nullptr);
        const bool ok = watcher->result();
        // The watcher is still emitting its own signal here, so it cannot be deleted directly.
        watcher->deleteLater();
        emit unzipFinished(ok);
    });
    const QString appPath = app.absolutePath();
    // The task captures copies and not the box, so it can run on after the box is destroyed. It
    // opens the archive itself, as the one used for choosing is already closed.
    m_unzipWatcher->setFuture(QtConcurrent::run(
        [filePath, appPath, chosen] { return extractEntries(filePath, appPath, chosen); }));
    return true;
}
