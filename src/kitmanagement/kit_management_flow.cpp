/*
 * Carries out the commands that move applications and kits between this program and a device, and
 * converts between .sab and .sax files. A flow begins with run() and goes on from signals: the end
 * of a transfer, a compiler run, a reply or a time-out leads to the next step. The base class
 * holds what the flows share, such as the progress dialog, the reply timer, the compiler process
 * and the hold on saves. Uploads go to names ending in .writing, are then renamed, and take effect
 * with the restart; finishWork gives back what a flow holds.
 */
#include "kit_management_flow.h"
#include "asking.h"
#include "controller_files.h"

#include "app_paths.h"
#include "file_utils.h"
#include "logger.h"
#include "progress_dialog.h"
#include "reporter.h"
#include "sedona_compiler.h"

#include "idatagram_listener.h"
#include "component_loader.h"
#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "isox_commander.h"
#include "kit.h"
#include "manifest/kit_db.h"
#include "manifest/kit_names.h"
#include "manifest/kit_part.h"
#include "manifest/kit_version.h"
#include "sax.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "sox_commander.h"
#include "value.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {
// Maps the path of a compiler to whether it can build images with 4-byte block indexes. The map
// lives as long as the program and is shared by its flows, so a compiler that has answered once is
// not run again just to be asked.
QHash<QString, bool>& optionsCache()
{
    static QHash<QString, bool> cache;
    return cache;
}

// Milliseconds to wait for the answer to a request: 30000, that is 30 seconds, unless
// setReplyTimeout changes it. The value is shared by the flows and read each time startReplyWatch
// starts the timer, so a change does not touch a wait already running.
int& replyTimeoutMs()
{
    static int ms = 30000;
    return ms;
}

KitManagementUi::MessageHook& messageHook()
{
    static KitManagementUi::MessageHook hook;
    return hook;
}

KitManagementUi::FileHook& fileHook()
{
    static KitManagementUi::FileHook hook;
    return hook;
}

// These names serve for the files on the device as well as for those in a backup folder, which is
// why a backup can be restored without any mapping of names.
const QString ScodeName = QStringLiteral("kits.scode");
const QString SabName = QStringLiteral("app.sab");
const QString SessionName = QStringLiteral("zel_session.xml");
// Marks a file still being received. BackupFlow keeps its files under this ending until the whole
// set is here, so that an older backup in the same folder stays as it is when a transfer fails.
const QString PartialSuffix = QStringLiteral(".download");

// All bytes of a file; false with the system's reason when it cannot be read.
bool readWholeFile(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    // readAll returns whatever it got when reading fails halfway, so only the error state tells a
    // short read from a whole file.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Why a file cannot be written in its folder, in the system's words;
// empty when it can (the trial file is removed again). A transfer that
// ends short is told apart this way from a folder that takes nothing.
QString localWriteProblem(const QString& path, const QByteArray& bytes = QByteArray("-"))
{
    // The nearest part of the folder's path that exists tells a missing
    // folder from a file in its place.
    QFileInfo folder(QFileInfo(path).absolutePath());
    // Climbs to the nearest part that exists: for /a/b/c with only /a present it tries /a/b/c and
    // /a/b and stops at /a. The comparison of the two paths ends the climb where a folder is its
    // own parent, as the loop would otherwise not end.
    while (!folder.exists() && !folder.isRoot() && folder.absoluteFilePath() != folder.absolutePath())
        folder = QFileInfo(folder.absolutePath());
    if (folder.exists() && !folder.isDir())
        return QCoreApplication::translate("KitManagementFlow", "%1 is a file, not a folder")
            .arg(QDir::toNativeSeparators(folder.absoluteFilePath()));
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return QCoreApplication::translate("KitManagementFlow", "the folder does not exist");
    // Opens the path with Truncate and removes it afterwards, so the caller must not pass a file
    // worth keeping. BackupFlow passes names ending in .download, and DownloadAppFlow first makes
    // sure that nothing has the trial name.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return file.errorString();
    // Unbuffered, the system's own reason is at hand when the write fails
    // (the file's text then is only "Unknown error").
    errno = 0;
    // Writes the bytes it was given, a single one by default. failDownload passes what was
    // received, so a disk that still takes one byte but not the whole file is noticed as well.
    const bool written = file.write(bytes) == bytes.size();
    // The reason is taken before the file is closed and removed, as both may change errno.
    const QString error = errno != 0 ? qt_error_string(errno) : file.errorString();
    file.close();
    QFile::remove(path);
    return written ? QString() : error;
}

// Why a file cannot take the place of `target`, or an empty text: a folder
// (or anything but a file) is never replaced.
QString replaceProblem(const QString& target)
{
    const QFileInfo info(target);
    if (info.isDir())
        return QCoreApplication::translate("KitManagementFlow", "it is a folder");
    if (info.exists() && !info.isFile())
        return QCoreApplication::translate("KitManagementFlow", "it is not a plain file");
    // A name that does not exist passes too: there is nothing to replace then.
    return QString();
}

// Renames a file, replacing nothing; the system's reason when it cannot.
QString renameFile(const QString& from, const QString& to)
{
    // Cleared first, so that the text made from errno below can only come from this rename.
    errno = 0;
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return QString();
    return qt_error_string(errno);
}

// Puts the files of `sources` (a name each in `names`) in the place of the
// folder's files of those names, and removes the folder's files of the
// names in `dropped`; all or nothing: the files replaced or removed are first
// moved aside and come back when a later step fails. The failure in words
// ("kits.scode cannot be replaced: ..."), or an empty text; `notRestored`
// names the files that could not be put back (none in all but the rarest
// cases).
QString replaceTogether(const QDir& folder, const QStringList& names, const QStringList& sources,
                        const QStringList& dropped, QStringList* notRestored)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("KitManagementFlow", text); };
    const QString asideSuffix = QStringLiteral(".replaced");
    // All targets are looked at before the first one moves, so a folder in the place of one of
    // them is refused while the files are still untouched.
    for (const QString& name : names + dropped) {
        const QString problem = replaceProblem(folder.absoluteFilePath(name));
        if (!problem.isEmpty())
            return tr("%1 cannot be replaced: %2").arg(name, problem);
    }
    QStringList aside;
    QStringList placed;
    // Takes the new files away first, so that the older ones find their names free when they are
    // moved back. A file that cannot be moved back is named in notRestored and stays under its
    // .replaced name.
    const auto undo = [&] {
        for (const QString& name : placed)
            QFile::remove(folder.absoluteFilePath(name));
        for (const QString& name : aside) {
            if (!renameFile(folder.absoluteFilePath(name + asideSuffix), folder.absoluteFilePath(name)).isEmpty())
                *notRestored << name;
        }
    };
    for (const QString& name : names + dropped) {
        const QString target = folder.absoluteFilePath(name);
        // A name without a file needs no moving aside. The link is tested separately because
        // exists() follows links and is false for one that points nowhere, while such a link still
        // takes up the name.
        if (!QFileInfo(target).isSymLink() && !QFileInfo::exists(target))
            continue;
        const QString error = renameFile(target, target + asideSuffix);
        if (!error.isEmpty()) {
            undo();
            return tr("%1 cannot be replaced: %2").arg(name, error);
        }
        aside << name;
    }
    // sources and names run in parallel: sources.at(i) gets the name names.at(i), so both lists
    // need the same length. A failure at the second file removes the first one again and brings
    // the older files back.
    for (int i = 0; i < names.size(); ++i) {
        const QString error = renameFile(sources.at(i), folder.absoluteFilePath(names.at(i)));
        if (!error.isEmpty()) {
            undo();
            return tr("%1 cannot be written: %2").arg(names.at(i), error);
        }
        placed << names.at(i);
    }
    // Reached only when each new file has its place. Until here the files set aside are what undo
    // needs, so they must not go earlier.
    for (const QString& name : aside)
        QFile::remove(folder.absoluteFilePath(name + asideSuffix));
    return QString();
}

// A folder name made of one label part: no separators, no "." or "..".
QString plainComponent(QString part)
{
    // Characters that separate folders or that file systems refuse become underscores, so "a/b:c"
    // turns into "a_b_c". A leading dot is replaced as well: ".." becomes "_.", which no longer
    // means the parent folder, and a part of blanks alone becomes "_".
    part.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
    part = part.trimmed();
    while (part.startsWith(QLatin1Char('.')))
        part.replace(0, 1, QLatin1Char('_'));
    if (part.isEmpty())
        part = QStringLiteral("_");
    return part;
}
// Walks the components below an application element: every component
// whose type belongs to a kit not in the set, by kit name, with its path.
void collectComponentsOfOtherKits(const QDomElement& parent, const QString& parentPath, const QSet<QString>& kits,
                                  QMap<QString, QStringList>& result)
{
    for (QDomElement comp = parent.firstChildElement(QStringLiteral("comp")); !comp.isNull();
         comp = comp.nextSiblingElement(QStringLiteral("comp"))) {
        // Paths start at the application with a slash, as in "/Plant/Pump". The kit is what stands
        // before the first "::" of the type, so "kitA::Pump" gives "kitA"; a component without a
        // type is not reported, but its children are still visited.
        const QString path = parentPath + QLatin1Char('/') + comp.attribute(QStringLiteral("name"));
        const QString kit = comp.attribute(QStringLiteral("type")).section(QStringLiteral("::"), 0, 0);
        if (!kit.isEmpty() && !kits.contains(kit))
            result[kit] << path;
        // Goes down even below a component whose kit is in the set, since its children may belong
        // to other kits.
        collectComponentsOfOtherKits(comp, path, kits, result);
    }
}
} // namespace

// ---------------------------------------------------------------------------
// User interaction seam

namespace KitManagementUi {
// Sets the hook for the whole program, not for one flow. With a hook set no box is opened and the
// hook's answer is used; an empty hook brings the real boxes back.
void setMessageHook(MessageHook hook) { messageHook() = std::move(hook); }
void setFileHook(FileHook hook) { fileHook() = std::move(hook); }

int showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                const QMap<QMessageBox::StandardButton, QString>& buttonTexts)
{
    // The hook gets the buttons offered, but neither the default button nor the changed button
    // texts, so it has to answer with the standard button codes.
    if (messageHook())
        return messageHook()(icon, title, text, buttons);
    // The parent is the device's panel: no answer once it went.
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    // The texts are given by standard button. button() returns null for one that the box does not
    // have, and such an entry is skipped.
    for (auto it = buttonTexts.cbegin(); it != buttonTexts.cend(); ++it) {
        if (QAbstractButton* button = box->button(it.key()))
            button->setText(it.value());
    }
    return Ask::box(parent, box);
}

namespace {
QString& lastDetailsText()
{
    static QString text;
    return text;
}
} // namespace

int showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                const QString& details)
{
    // Kept before the hook is asked: its parameters have no place for the details, so lastDetails
    // is the way to read them when no box is shown.
    lastDetailsText() = details;
    if (messageHook())
        return messageHook()(icon, title, text, QMessageBox::Ok);
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setDetailedText(details);
    return Ask::box(parent, box);
}

QString lastDetails() { return lastDetailsText(); }

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    // Choosing a folder has no file filter, so the hook gets an empty one. The first argument
    // tells the hook which of the three kinds of dialog it stands in for.
    if (fileHook())
        return fileHook()(ExistingDirectory, caption, dir, QString());
    return Ask::existingDirectory(parent, parent, caption, dir);
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (fileHook())
        return fileHook()(OpenFile, caption, dir, filter);
    return Ask::openFileName(parent, parent, caption, dir, filter);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (fileHook())
        return fileHook()(SaveFile, caption, dir, filter);
    return Ask::saveFileName(parent, parent, caption, dir, filter);
}
} // namespace KitManagementUi

// ---------------------------------------------------------------------------
// KitManagementFlow

KitManagementFlow::KitManagementFlow(IDeviceContext* context)
    : QObject(context ? context->widget() : nullptr)
    , m_context(context)
{
    // A flow only emits these two signals; the slots connected here pass them on to the device's
    // context. Others can listen to the same signals without the flow knowing of them.
    connect(this, &KitManagementFlow::appRestarting, this, &KitManagementFlow::onAppRestarting);
    connect(this, &KitManagementFlow::updateStatusMessage, this, &KitManagementFlow::onUpdateStatusMessage);
}

KitManagementFlow::~KitManagementFlow()
{
    // The unconfirmed change and the hold on saves are kept outside this object. A flow deleted
    // halfway has to take both back, or saves on that device would stay held.
    endDeviceChange();
    releaseSaves();
    delete m_progress.data();
    if (m_process) {
        // Disconnected before it is killed, as the end of the process would otherwise be reported
        // to a flow that is being destroyed. The wait of at most one second lets the process end
        // before its object goes.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
        delete m_process;
    }
    // The staged images hold the application; they go with the flow.
    if (!m_provisionDir.isEmpty())
        removeDirRecursively(m_provisionDir);
}

QProgressDialog* KitManagementFlow::progressDialog() const { return m_progress.data(); }

QString KitManagementFlow::compilerPath(const QDir& binDir) { return sedonaCompilerPath(binDir); }

// Searches the compiler's output for a line such as "sedonac.options=4ByteBix". Both a missing
// line and one with other options give false; found tells them apart, which decides whether the
// answer may be remembered. The first line with that key counts.
bool KitManagementFlow::parseSedonacOptions(const QString& output, bool* found)
{
    if (found)
        *found = false;
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips a line without an equals sign, with nothing before it or with nothing after it, so
        // a bare "sedonac.options=" counts as not found.
        if (eq <= 0 || eq == line.size() - 1)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key != QLatin1String("sedonac.options"))
            continue;
        if (found)
            *found = true;
        return line.mid(eq + 1).trimmed().contains(QLatin1String("4ByteBix"));
    }
    return false;
}

bool KitManagementFlow::cachedCompilerOptions(const QString& compilerPath, bool* supports4ByteBix)
{
    // False here means that this compiler has not been asked yet, not that it lacks the support.
    // Its answer is in supports4ByteBix, which is left alone when there is no entry.
    auto it = optionsCache().constFind(compilerPath);
    if (it == optionsCache().constEnd())
        return false;
    if (supports4ByteBix)
        *supports4ByteBix = it.value();
    return true;
}

void KitManagementFlow::storeCompilerOptions(const QString& compilerPath, bool supports4ByteBix)
{
    // The answer belongs to the path and is used until it is stored anew or
    // clearCompilerOptionsCache is called.
    optionsCache().insert(compilerPath, supports4ByteBix);
}

void KitManagementFlow::clearCompilerOptionsCache() { optionsCache().clear(); }

void KitManagementFlow::setReplyTimeout(int ms) { replyTimeoutMs() = ms; }

// Turns a device's label into a folder below "files", one level for each part of the label:
// "Site/Pump:1" becomes "Site/Pump_1". Empty parts are dropped, and a label without any part gives
// the folder "_".
QString KitManagementFlow::deviceWorkingFolder(const QString& deviceLabel)
{
    QStringList parts;
    for (const QString& part : deviceLabel.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts << plainComponent(part);
    if (parts.isEmpty())
        parts << QStringLiteral("_");
    const QDir files = appSubDir(QStringLiteral("files"));
    const QDir dir = filesDir(parts.join(QLatin1Char('/')));
    // The comparison below adds a slash to both paths, so that a neighbour such as "files2" does
    // not pass as a folder inside "files".
    const QString path = dir.absolutePath();
    // The folder must stay inside "files".
    if (!(path + QLatin1Char('/')).startsWith(files.absolutePath() + QLatin1Char('/')))
        return files.absolutePath();
    return path;
}

QDir KitManagementFlow::flowTempDir()
{
    const QDir temp = appSubDir(QStringLiteral("temp"));
    // Only the owner may read or enter this folder, as the applications staged below it hold the
    // controller's configuration. It is set on each call, so a folder that already existed is
    // narrowed as well.
    QFile::setPermissions(temp.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return temp;
}

// The folder is remembered per kind of command, not per device: the key holds the role alone.
// Nothing stored, or a folder that has gone since, leads to the working folder of the current
// device.
QString KitManagementFlow::lastFolder(const QString& roleName) const
{
    const QString key = QStringLiteral("Devices/%1").arg(roleName);
    QSettings settings;
    if (settings.contains(key)) {
        const QString path = fromAppRelativePath(settings.value(key));
        if (!path.isEmpty() && QFileInfo::exists(path))
            return path;
    }
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    return deviceWorkingFolder(proxy ? proxy->name() : QString());
}

void KitManagementFlow::saveLastFolder(const QString& roleName, const QString& folder)
{
    QSettings settings;
    // Stored through toAppRelativePath and read through fromAppRelativePath in lastFolder; the two
    // belong together, so a change of the stored form has to be made on both sides.
    settings.setValue(QStringLiteral("Devices/%1").arg(roleName), toAppRelativePath(folder));
}

void KitManagementFlow::onAppRestarting()
{
    if (m_context)
        m_context->notifyAppRestarting();
}

void KitManagementFlow::onUpdateStatusMessage(const QString& msg, int timeout)
{
    if (m_context)
        m_context->postStatusMessage(msg, timeout);
}

void KitManagementFlow::startTiming() { m_timer.restart(); }

// Tells the device's session of a change that is not confirmed yet and keeps the key to take it
// back. Only one key is kept, so an earlier note is ended first; it could not be taken back later.
void KitManagementFlow::noteDeviceChange(const QString& what)
{
    endDeviceChange();
    m_changeProxy = m_context ? m_context->sedonaProxy() : nullptr;
    if (m_changeProxy)
        m_changeKey = m_changeProxy->noteUnconfirmed(what);
}

void KitManagementFlow::endDeviceChange()
{
    if (m_changeProxy)
        m_changeProxy->editAnswered(m_changeKey);
    // Forgets the session, so that a second call, as from finishWork and then the destructor, does
    // nothing.
    m_changeProxy = nullptr;
}

void KitManagementFlow::holdSavesWhileStaging(const QString& command, bool withKits)
{
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    if (!proxy)
        return;
    // Only one device is remembered, so a hold from before is released first. Otherwise its name
    // would be overwritten and nobody could release it.
    releaseSaves();
    // The device is kept as text and not as a pointer, so that releaseSaves still works when the
    // session has gone in the meantime.
    m_heldDevice = proxy->toString();
    Staging::setUnderWay(m_heldDevice, true);
    SedonaProxy::holdSaves(m_heldDevice, this,
                           tr("%1 is staging %2 on it, and a save now would replace app.sab.bak, on which its next "
                              "start may depend; save it again once %1 has ended")
                               .arg(command, withKits ? tr("a new application and kits") : tr("a new application")));
}

void KitManagementFlow::releaseSaves()
{
    if (!m_heldDevice.isEmpty()) {
        SedonaProxy::releaseSaves(m_heldDevice, this);
        Staging::setUnderWay(m_heldDevice, false);
    }
    m_heldDevice.clear();
}

// Ends a flow, well or badly: gives back the noted change and the hold on saves, then logs the
// time since startTiming. A second call finds nothing left to give back and only logs once more,
// with 0 seconds, as the timer is no longer valid.
void KitManagementFlow::finishWork(bool success, const QString& flowName)
{
    endDeviceChange();
    releaseSaves();
    const double seconds = m_timer.isValid() ? m_timer.elapsed() / 1000.0 : 0.0;
    LOG_INFO() << QStringLiteral("[PERF] finish %1 in %2 seconds%3")
                      .arg(flowName, QString::number(seconds), success ? QString() : QStringLiteral(" (failed)"));
    m_timer.invalidate();
}

void KitManagementFlow::prepareProvisionDir()
{
    // Each flow stages its files in a folder of its own, so that two runs
    // never remove each other's images.
    static QAtomicInt counter;
    const QDir provision = makeSubDirs(QStringLiteral("provision"), flowTempDir());
    // The name is made once, from class, process id and a running number, as in
    // "RestoreFlow-4711-0". A flow that prepares its folder again clears and reuses the same one,
    // and the destructor removes it.
    if (m_provisionDir.isEmpty()) {
        m_provisionDir = provision.absoluteFilePath(QStringLiteral("%1-%2-%3")
                                                        .arg(QString::fromLatin1(metaObject()->className()),
                                                             QString::number(QCoreApplication::applicationPid()),
                                                             QString::number(counter.fetchAndAddRelaxed(1))));
    }
    if (QFileInfo::exists(m_provisionDir))
        removeDirRecursively(m_provisionDir);
    QDir().mkpath(m_provisionDir);
    // SaveKitTreeFlow moves the built kits.scode and app.sab into this folder and then uploads
    // from it, apart from the compiler's input files beside it.
    QDir(m_provisionDir).mkpath(QStringLiteral("stage"));
}

// Bounds of 0 and 0 give a busy bar, for work whose length is unknown; otherwise the bar starts at
// its minimum. The flow's steps then move it with setProgressValue.
void KitManagementFlow::createProgressDialog(const QString& label, int minimum, int maximum)
{
    // A flow may need more than one dialog in turn, as the upload does after a conversion. The
    // former one is deleted, not merely hidden, so that one Cancel button at most belongs to the
    // flow.
    delete m_progress.data();
    // Its close button and Escape cancel the flow, as Cancel does.
    auto* dialog = new CancelableProgressDialog(label, tr("Cancel"), minimum, maximum,
                                                   m_context ? m_context->widget() : nullptr, Qt::CustomizeWindowHint);
    connect(dialog, &QProgressDialog::canceled, this, &KitManagementFlow::cancelFlow);
    dialog->setWindowModality(Qt::WindowModal);
    // Shown at once; by default Qt waits some seconds before a progress dialog appears.
    dialog->setMinimumDuration(0);
    // The progress moves from reply and transfer handlers: only through
    // setProgressWithoutEvents, as setValue would run an event loop in them.
    setProgressWithoutEvents(dialog, minimum == maximum ? 0 : (minimum > 0 ? minimum : 0));
    m_progress = dialog;
}

void KitManagementFlow::cancelFlow()
{
    if (m_cancelled)
        return;
    // Set before anything is stopped: handlers that still arrive test it and return without
    // starting the next step.
    m_cancelled = true;
    LOG_INFO() << metaObject()->className() << "cancelled by the user";
    // A request sent and not answered may have been carried out all the same.
    m_unansweredOnCancel = replyAwaited();
    // Comes after the question whether a reply is awaited, as the running timer is what answers
    // it.
    stopReplyWatch();
    if (m_process) {
        // Disconnected before the kill, so that the end of the process is not reported as a crash
        // of the compiler on top of the cancelling.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning)
            m_process->kill();
    }
    if (m_transfer) {
        // Disconnected before close(), so that closing does not come back as a failed transfer and
        // lead to a second message.
        m_transfer->disconnect(this);
        // A put stops here: what it sent so far is all the device gets.
        putEnded(m_transfer, false);
        m_transfer->close();
    }
    closeProgress();
    // Releases the hold on saves before endCancelled is called below, where a restore may already
    // begin to put the device right.
    finishWork(false, QString::fromLatin1(metaObject()->className()));
    // The box runs its own event loop: not inside the dialog's signal, as
    // the dialog goes with the flow should the panel close meanwhile.
    report(tr("Cancelled"), endCancelled());
}

// The words for a flow that sent nothing and wrote nothing. Flows that write files or stage
// something on the device have their own, which also say what was left behind.
QString KitManagementFlow::endCancelled()
{
    return tr("Cancelled. Nothing was changed on %1.").arg(deviceLabel());
}

void KitManagementFlow::setCurrentTransfer(IFileTransfer* transfer) { m_transfer = transfer; }

void KitManagementFlow::setProgressLabel(const QString& label)
{
    if (m_progress)
        m_progress->setLabelText(label);
}

// The signal is emitted even when no dialog is open, so a listener can follow the flow without
// one.
void KitManagementFlow::setProgressValue(int value)
{
    setProgressWithoutEvents(m_progress.data(), value);
    emit progressChanged(value);
}

int KitManagementFlow::progressMaximum() const { return m_progress ? m_progress->maximum() : 0; }

void KitManagementFlow::closeProgress()
{
    // reset() only hides the dialog. The object stays until createProgressDialog or the destructor
    // deletes it, so a later setProgressValue still has something to work on.
    if (m_progress)
        m_progress->reset();
}

// One process object serves one run after another of the same flow. That is why each handler calls
// disconnectProcess first: a connection left over would call the old handler at the end of the
// next run too.
QProcess* KitManagementFlow::compilerProcess()
{
    if (!m_process) {
        m_process = new QProcess(this);
        // Merged, so that processOutput returns error text and normal output in one piece and in
        // order; hasFailureText searches both that way.
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    }
    return m_process;
}

QString KitManagementFlow::compilerProgram()
{
    return m_context ? compilerPath(m_context->binDir()) : QString();
}

// True means that the user has been told and the flow must stop. It is asked before files are
// staged or sent, so stopping here leaves nothing to undo.
bool KitManagementFlow::reportMissingCompiler()
{
    if (!m_context)
        return false;
    // The compiler is looked for from the folder that holds the bin folder: ".." is appended and
    // then cleaned away, so ".../x/bin" gives ".../x".
    const QString missing = missingSedonaCompilerText(QDir(QDir::cleanPath(m_context->binDir().absoluteFilePath(QStringLiteral("..")))));
    if (missing.isEmpty())
        return false;
    LOG_WARN() << missing;
    warn(tr("No Sedona Compiler"), missing);
    return true;
}

// Uses the process as it stands, so compilerProcess() must have made it and the handlers must be
// connected before this call.
void KitManagementFlow::startCompiler(const QString& argument)
{
    m_process->start(compilerProgram(), QStringList() << argument, QIODevice::ReadWrite);
}

void KitManagementFlow::disconnectProcess()
{
    if (m_process)
        m_process->disconnect(this);
}

QString KitManagementFlow::processOutput()
{
    // Reading empties the buffer, so a second call would return only what has come since. The
    // handlers therefore read once and keep the text.
    return m_process ? QString::fromLatin1(m_process->readAll()) : QString();
}

bool KitManagementFlow::hasFailureText(const QString& output, bool compileStep)
{
    // A Java exception can end a run with exit code 0: its trace is a
    // failure too.
    static const QRegularExpression stackTrace(
        QStringLiteral("(^|\\n)(Exception in thread |\\s+at [\\w$.<>]+\\([^\\n]*\\)\\s*(\\n|$))"));
    // An indented line such as "  at a.b.C.run(C.java:12)" counts as a trace; the word "at" within
    // a normal sentence does not. "Internal compiler error" counts only in a step that compiles,
    // so reading an application with compileStep false is not failed by it.
    return output.contains(QLatin1String("*** FAILED"))
        || (compileStep && output.contains(QLatin1String("Internal compiler error")))
        || stackTrace.match(output).hasMatch();
}

// Only logs the error and closes the dialog. Telling the user, and finishWork where the flow has
// work to end, are left to the caller.
void KitManagementFlow::handleProcessError(QProcess::ProcessError error, const QString& output)
{
    LOG_ERROR() << "failed to execute command, error code: " << int(error) << " error output: " << output;
    closeProgress();
}

// Null tells the step to give up. The dialog is closed by then, but the flow is not finished: the
// caller still has to call finishWork where it holds something. requireCommander and requireProxy
// below keep the same rule.
ISedonaData* KitManagementFlow::deviceData(const char* step)
{
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    ISedonaData* data = proxy ? proxy->getData() : nullptr;
    if (!data) {
        LOG_ERROR() << step << ": the device is gone, giving up";
        closeProgress();
    }
    return data;
}

SoxCommander* KitManagementFlow::requireCommander(const char* step)
{
    SoxCommander* commander = m_context ? m_context->commander() : nullptr;
    if (!commander) {
        LOG_ERROR() << step << ": the device connection is gone, giving up";
        closeProgress();
    }
    return commander;
}

SedonaProxy* KitManagementFlow::requireProxy(const char* step)
{
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    if (!proxy) {
        LOG_ERROR() << step << ": the device is gone, giving up";
        closeProgress();
    }
    return proxy;
}

// Starts the wait for one reply. It is called before the request is sent, so that an answer,
// however quick, finds the timer running and is not taken for a late one.
void KitManagementFlow::startReplyWatch()
{
    // Timer and connections are made on the first call only; connecting again for each request
    // would report one loss several times.
    if (!m_replyTimer) {
        m_replyTimer = new QTimer(this);
        m_replyTimer->setSingleShot(true);
        connect(m_replyTimer, &QTimer::timeout, this, [this] { onReplyTimeout(); });
        // A device that times out or closes answers nothing more: the
        // request awaited is unanswered now, not at the end of the wait
        // (by when the device's pages, and this flow, may have closed).
        if (SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr) {
            const auto lost = [this] {
                if (!replyAwaited())
                    return;
                // Stopped first, as one loss may raise more than one of the three signals below;
                // the next one finds no reply awaited and returns.
                stopReplyWatch();
                // Set before onReplyTimeout is called, whose messages tell a lost device from one
                // that is only slow to answer.
                m_deviceLost = true;
                onReplyTimeout();
            };
            connect(proxy, &SedonaProxy::deviceTimeout, this, lost);
            connect(proxy, &SedonaProxy::deviceClosed, this, lost);
            connect(proxy, &SedonaProxy::deviceServerClosed, this, lost);
        }
    }
    m_replyTimer->start(replyTimeoutMs());
}

void KitManagementFlow::stopReplyWatch()
{
    if (m_replyTimer)
        m_replyTimer->stop();
}

// The running timer is itself the mark of a request in flight. It is stopped by a reply, a cancel
// or a loss, and a single-shot timer is no longer active once it has fired, so a reply after any
// of these is recognised as late.
bool KitManagementFlow::replyAwaited() const
{
    return m_replyTimer && m_replyTimer->isActive();
}

// Does nothing here. The flows that start the watch, which are those for backup, upload and
// restore, have their own version, which words the failure and ends the flow.
void KitManagementFlow::onReplyTimeout() {}

void KitManagementFlow::warn(const QString& title, const QString& text)
{
    KitManagementUi::showMessage(m_context ? m_context->widget() : nullptr, QMessageBox::Warning, title, text,
                                 QMessageBox::Ok);
}

// The text is what the user reads first; the trimmed compiler output goes into the details of the
// box and, untrimmed, into the log.
void KitManagementFlow::warnCompilerFailure(const QString& title, const QString& text, const QString& output)
{
    LOG_ERROR() << text << "compiler output:" << output;
    KitManagementUi::showMessage(m_context ? m_context->widget() : nullptr, QMessageBox::Warning, title, text,
                                 output.trimmed());
}

void KitManagementFlow::report(const QString& title, const QString& text)
{
    // The parent is the window around the panel, and the call is queued on the application object.
    // The box therefore opens after the caller has returned, and it captures nothing of the flow,
    // which may be deleted by then.
    const QPointer<QWidget> window = m_context && m_context->widget() ? m_context->widget()->window() : nullptr;
    QMetaObject::invokeMethod(
        qApp,
        [window, title, text] {
            KitManagementUi::showMessage(window.data(), QMessageBox::Warning, title, text, QMessageBox::Ok);
        },
        Qt::QueuedConnection);
}

// Opens the record of one upload. It must be called before put(), so that a cut at any moment,
// even before the first byte, is known to leftOnDevice.
void KitManagementFlow::putStarted(const QString& remoteName)
{
    m_putName = remoteName;
    m_putSent = 0;
    m_putTotal = 0;
    m_putRefused = false;
}

// Files an upload under its outcome: sent whole, cut off with the number of bytes sent, or
// refused. A refused one is not listed as left on the device.
void KitManagementFlow::putEnded(IFileTransfer* transfer, bool whole)
{
    // No upload is open when the transfer was a read, or when it has been closed already.
    // cancelFlow calls this without knowing which kind of transfer it stops.
    if (m_putName.isEmpty())
        return;
    m_putRefused = transfer && transfer->refused();
    m_putSent = transfer ? transfer->bytesSent() : 0;
    m_putTotal = transfer ? transfer->totalBytes() : 0;
    if (whole)
        m_putWhole << m_putName;
    else if (!m_putRefused)
        m_putCut = m_putName;
    m_putName.clear();
}

// Once renamed, the file no longer lies under its .writing name, so leftOnDevice must not list it
// any more.
void KitManagementFlow::putRenamed(const QString& remoteName) { m_putWhole.removeAll(remoteName); }

// Says which uploaded files still lie on the device. With kits.scode.writing sent whole and
// app.sab.writing cut at 400 of 1000 bytes, it lists the first as sent whole and the second as
// unfinished with these numbers. Empty when nothing was put, or all of it was renamed or refused.
QString KitManagementFlow::leftOnDevice(const QString& maybeRenamed, const QString& renamedTo) const
{
    // The SOX file requests cannot delete a file: what was put and not
    // renamed stays on the device until the next upload replaces it.
    QStringList files;
    bool renamedMaybe = false;
    for (const QString& name : m_putWhole) {
        // The file whose rename got no answer is left out of the list and told in a sentence of
        // its own, because it may lie under either name.
        if (!maybeRenamed.isEmpty() && name == maybeRenamed)
            renamedMaybe = true;
        else
            files << tr("%1 (sent whole)").arg(name);
    }
    // Its rename was sent and not answered: the device may carry it out.
    const QString renamed = renamedMaybe
        ? tr("%1 (sent whole) may be renamed to %2 by now: the device did not answer the rename.").arg(maybeRenamed, renamedTo)
        : QString();
    if (!m_putCut.isEmpty() && m_putSent > 0)
        files << tr("%1 (unfinished: %2 of %3 bytes sent)")
            .arg(m_putCut, QString::number(m_putSent), QString::number(m_putTotal));
    else if (!m_putCut.isEmpty())
        files << tr("%1 (perhaps created, empty: no byte of it was sent)").arg(m_putCut);
    if (files.isEmpty())
        return renamed;
    const QString left = tr("Left on the device under a name it does not load (the next upload replaces it): %1.")
                             .arg(files.join(QStringLiteral(", ")));
    return renamed.isEmpty() ? left : renamed + QLatin1Char(' ') + left;
}

// No is the default button, and anything but Yes counts as a refusal. The box runs the event loop,
// so a caller has to check that its flow still exists before it goes on.
bool KitManagementFlow::confirm(const QString& title, const QString& text)
{
    return KitManagementUi::showMessage(m_context ? m_context->widget() : nullptr, QMessageBox::Question, title, text,
                                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

// Has to come before the restart, as the note is taken up when the device answers again. Without a
// session or a readable file no note is made and the flow goes on, only without the later
// comparison.
void KitManagementFlow::noteSentApplication(const QString& sabPath)
{
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    QFile file(sabPath);
    if (!proxy || !file.open(QIODevice::ReadOnly))
        return;
    ControllerFiles::expectAfterRestart(proxy->toString(), file.readAll(), proxy->getData());
}

// Returns the rights as a number from 0 to 255, or -1 when they cannot be told. Unknown is not the
// same as none: refusedForRights lets -1 pass and stops 0.
int KitManagementFlow::provisioningRights() const
{
    Sax* app = m_context ? m_context->deviceApplication() : nullptr;
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    if (!proxy || proxy->userName().isEmpty())
        return -1;
    if (!app)
        return readProvisioningRights(proxy->getData(), proxy->userName());
    // The users are sys::User components, named as they log in.
    QList<QDomElement> pending{app->app()};
    // Takes the components level by level, so that a user component is found at any depth. The
    // first one with the right type and name decides.
    while (!pending.isEmpty()) {
        const QDomElement parent = pending.takeFirst();
        for (QDomElement comp = parent.firstChildElement(QStringLiteral("comp")); !comp.isNull();
             comp = comp.nextSiblingElement(QStringLiteral("comp"))) {
            if (comp.attribute(QStringLiteral("type")) == QLatin1String("sys::User")
                && comp.attribute(QStringLiteral("name")) == proxy->userName()) {
                for (QDomElement prop = comp.firstChildElement(QStringLiteral("prop")); !prop.isNull();
                     prop = prop.nextSiblingElement(QStringLiteral("prop"))) {
                    // The mask keeps the low byte, so that a value from the application can never
                    // come out negative and be taken for unknown: -1 in the file gives 255.
                    if (prop.attribute(QStringLiteral("name")) == QLatin1String("prov"))
                        return prop.attribute(QStringLiteral("val")).toInt() & 0xff;
                }
                // A value left out is the slot's default: none.
                return 0;
            }
            pending << comp;
        }
    }
    return -1;
}

int KitManagementFlow::readProvisioningRights(ISedonaData* data, const QString& user)
{
    // Without the application file (no compiler to read it), the user's
    // component as read over the session tells the rights, once its
    // configuration has been read.
    if (!data)
        return -1;
    for (const quint16 id : data->components()) {
        IComponent* comp = data->component(id);
        if (!comp || comp->name() != user || !comp->componentType()
            || comp->componentType()->qualifiedName() != QLatin1String("sys::User"))
            continue;
        // The value counts only once the configuration has been read from the device; before that,
        // whatever the slot holds says nothing about the user's rights, and the answer is -1.
        Value* prov = comp->isDataLoaded(Config) ? comp->lookupValue(QStringLiteral("prov")) : nullptr;
        bool ok = false;
        const int rights = prov ? prov->toVariant().toInt(&ok) : -1;
        return ok ? rights & 0xff : -1;
    }
    return -1;
}

// Runs next at once when the rights are known, or when there is no user component left to read.
// Otherwise it loads that component first. Callers have to put everything that follows into next,
// as this method may return before it has run.
void KitManagementFlow::afterRightsRead(std::function<void()> next)
{
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    ISedonaData* data = proxy ? proxy->getData() : nullptr;
    IComponent* user = nullptr;
    if (data && !proxy->userName().isEmpty() && provisioningRights() < 0) {
        // Looks for the component that matches the user's name and type and whose configuration is
        // still unread. One already read is passed over, since loading it again would not tell
        // more.
        for (const quint16 id : data->components()) {
            IComponent* comp = data->component(id);
            if (comp && comp->name() == proxy->userName() && comp->componentType()
                && comp->componentType()->qualifiedName() == QLatin1String("sys::User")
                && !comp->isDataLoaded(Config)) {
                user = comp;
                break;
            }
        }
    }
    if (!user) {
        next();
        return;
    }
    LOG_INFO() << "reading the rights of the user" << proxy->userName() << "on" << deviceLabel();
    auto* loader = new ComponentLoader(data, this);
    // Serves success and failure alike: after a failed read the rights stay unknown, and the flow
    // goes on as it does for a device whose rights cannot be read.
    auto done = [loader, next] {
        loader->deleteLater();
        next();
    };
    // Queued, so that the next step, which may open a box with its own event loop, does not run
    // inside the loader's signal.
    connect(loader, &IComponentLoader::dataLoaded, this, done, Qt::QueuedConnection);
    connect(loader, &IComponentLoader::dataLoadFailed, this, done, Qt::QueuedConnection);
    loader->load(user->relativePath(), true, false);
}

QList<ControllerFiles::ImageKit> KitManagementFlow::deviceKits() const
{
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    ISedonaData* data = proxy ? proxy->getData() : nullptr;
    QList<ControllerFiles::ImageKit> kits;
    if (data) {
        for (const KitPart& kit : data->kits())
            kits << ControllerFiles::ImageKit{kit.name(), kit.checksum()};
    }
    return kits;
}

// True means that the user has been told and the flow must stop. The text in what needs two
// places, %1 for the user and %2 for the device.
bool KitManagementFlow::refusedForRights(int needed, const QString& what)
{
    const int rights = provisioningRights();
    // Every needed bit has to be set. With needed = 3, rights of 1 give 1 & 3 = 1 and are refused,
    // while rights of 7 give 3 and pass. Unknown rights pass as well.
    if (rights < 0 || (rights & needed) == needed)
        return false;
    const QString user = m_context->sedonaProxy()->userName();
    LOG_WARN() << "the user" << user << "lacks the provisioning rights" << needed << "on" << deviceLabel();
    warn(tr("Not Allowed"), what.arg(user, deviceLabel()) + QStringLiteral("\n\n")
                                + tr("Nothing was sent; the device was not changed. Log in as a user with that right "
                                     "to do it."));
    return true;
}

// Reads the kits.scode the device runs and keeps its layout, or the reason why there is none. next
// runs after success, failure and a missing session alike, but not after a cancel, so it has to
// begin with refusedForUnreadDeviceImage.
void KitManagementFlow::readDeviceImage(std::function<void()> next)
{
    // Cleared first, so that neither the layout nor the problem of an earlier read is taken for
    // the present one.
    m_deviceImage = {};
    m_deviceImageProblem.clear();
    if (!s_checkBeforeSending) {
        next();
        return;
    }
    SoxCommander* commander = m_context ? m_context->commander() : nullptr;
    if (!commander) {
        // Nothing can be sent without a session either: the sending step
        // says so (and refuses should a session be there by then).
        LOG_WARN() << "the kits image of" << deviceLabel() << "cannot be read: not connected";
        next();
        return;
    }
    createProgressDialog(tr("Read the kits image that %1 runs ...").arg(deviceLabel()), 0, 0);
    LOG_INFO() << "reading kits.scode of" << deviceLabel() << "to check the kits image to send against it";
    // With an empty local name the bytes stay in memory and come with transferDone; no file is
    // written for an image that is only looked at.
    IFileTransfer* transfer = commander->createFileTransfer(QString(), ScodeName);
    setCurrentTransfer(transfer);
    // Went on from the event loop: the next step asks, and the transfer is
    // reset once its signal has been delivered.
    const auto goOn = [this, next] { QMetaObject::invokeMethod(this, next, Qt::QueuedConnection); };
    connect(transfer, &IFileTransfer::transferDone, this, [this, goOn](const QByteArray& buffer, bool completed) {
        if (cancelled())
            return;
        // Asked before the transfer is let go in the next line, after which the refusal could no
        // longer be told.
        const bool refused = m_transfer && m_transfer->refused();
        setCurrentTransfer(nullptr);
        closeProgress();
        // Three failures are told apart: a transfer that was refused or cut, one that ended well
        // but brought nothing, which means there is no such file, and bytes that are no code
        // image.
        if (!completed) {
            SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
            m_deviceImageProblem = refused ? tr("the user %1 has no right to read its files (the device answered "
                                                "\"denied\")")
                                                 .arg(proxy ? proxy->userName() : QString())
                                           : tr("it did not send its kits.scode completely");
        } else if (buffer.isEmpty()) {
            m_deviceImageProblem = tr("it has no kits.scode");
        } else {
            m_deviceImage = ControllerFiles::scodeLayout(buffer);
            if (!m_deviceImage.valid)
                m_deviceImageProblem = tr("its kits.scode does not start with the mark of a Sedona code image");
        }
        if (m_deviceImageProblem.isEmpty())
            LOG_INFO() << "the kits image of" << deviceLabel() << "is" << ControllerFiles::scodeLayoutText(m_deviceImage);
        else
            LOG_WARN() << "the kits image of" << deviceLabel() << "cannot be read:" << m_deviceImageProblem;
        goOn();
    });
    transfer->get();
}

// True means that the user has been told and the flow must stop. With the check before sending
// switched off, a problem found earlier does not stop anything.
bool KitManagementFlow::refusedForUnreadDeviceImage()
{
    if (m_deviceImageProblem.isEmpty() || !s_checkBeforeSending)
        return false;
    warn(tr("Kits Image Not Read"),
         tr("The kits image that %1 runs (its kits.scode) cannot be read from it: %2. Without it no kits image can "
            "be checked before it is sent, so nothing was sent; the device was not changed.")
             .arg(deviceLabel(), m_deviceImageProblem));
    return true;
}

QString KitManagementFlow::deviceImageRefusal(const QByteArray& image, const QString& file) const
{
    // An empty result lets the image go, here because there is nothing to compare it with. The
    // flows that need the comparison have asked refusedForUnreadDeviceImage before.
    if (!s_checkBeforeSending || !m_deviceImage.valid)
        return QString();
    const ControllerFiles::ScodeLayout layout = ControllerFiles::scodeLayout(image);
    // Validity is part of the comparison, along with byte order, block size and reference size. As
    // the device's layout is valid at this point, an image whose header cannot be read differs
    // from it and is refused too.
    if (layout == m_deviceImage)
        return QString();
    // A controller starts only an image of its own byte order, block size
    // and reference size: sent, it would leave the device unable to start.
    return tr("%1 holds %2, but %3 runs %4 and could not start it, so nothing was sent; the device was not "
              "changed.")
        .arg(file, ControllerFiles::scodeLayoutText(layout), deviceLabel(),
             ControllerFiles::scodeLayoutText(m_deviceImage, true));
}

QString KitManagementFlow::deviceLabel() const
{
    return deviceLabelOf(m_context ? m_context->sedonaProxy() : nullptr);
}

// The last part of the session's name with its address in brackets: a name "Site/Boiler" gives
// "Boiler (...)". A name that is empty, or ends in a slash, gives the address alone, and no
// session gives "the device".
QString KitManagementFlow::deviceLabelOf(SedonaProxy* proxy)
{
    if (!proxy)
        return tr("the device");
    const QString name = proxy->name().section(QLatin1Char('/'), -1).trimmed();
    return name.isEmpty() ? proxy->toString() : QStringLiteral("%1 (%2)").arg(name, proxy->toString());
}

QString KitManagementFlow::deviceKey() const
{
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    return proxy ? proxy->toString() : QString();
}

// Writes down how far a staging has come. confirmed counts the steps the device has answered;
// uncertain says that the step after them may have been sent without an answer so far.
void KitManagementFlow::recordStaging(const Staging::Plan& plan, int confirmed, bool uncertain, const QString& command)
{
    Staging::Pending pending;
    pending.plan = plan;
    pending.confirmed = confirmed;
    pending.uncertain = uncertain;
    pending.command = command;
    Staging::recordProgress(deviceKey(), pending);
}

void KitManagementFlow::tellTimeoutReport(const QString& text)
{
    // Named in the device's time-out report, which is made after this.
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    if (m_deviceLost && proxy)
        proxy->noteUnconfirmed(text);
}

// ---------------------------------------------------------------------------
// BackupFlow

BackupFlow::BackupFlow(IDeviceContext* context)
    : KitManagementFlow(context)
    , m_maximum(3 * m_unit)
{
}

BackupFlow::~BackupFlow() { LOG_TRACE() << "destructor" << m_backupFolder.absolutePath(); }

// Asks its questions first, then fetches app.sab, kits.scode and zel_session.xml one after the
// other under partial names. They take their final names together at the very end, so the folder
// holds either the older backup or the new one.
void BackupFlow::run()
{
    QWidget* parent = m_context ? m_context->widget() : nullptr;
    if (m_context && m_context->hasUnsavedChanges()) {
        // The device backs up its saved app.sab, not what it runs. Changes
        // made through another session of the program (another tab of the
        // device) are the device's as well.
        m_changedIn = m_context->unsavedChangesSession();
        SedonaProxy* own = m_context->sedonaProxy();
        const QString elsewhere = m_changedIn && own && m_changedIn != own
            ? QLatin1Char(' ') + tr("(made in the tab of %1)").arg(deviceLabelOf(m_changedIn))
            : QString();
        // The question runs the event loop, in which the flow may be deleted together with its
        // panel. Nothing of this object may be touched before self has been tested.
        const QPointer<BackupFlow> self(this);
        const int answer = KitManagementUi::showMessage(
            parent, QMessageBox::Question, tr("Backup"),
            tr("%1 has changes that it has not saved yet%2; a backup holds its application as the device last saved "
               "it.\n\nSave the changes on the device first, then back up?")
                .arg(deviceLabel(), elsewhere),
            QMessageBox::Save | QMessageBox::Ignore | QMessageBox::Cancel, QMessageBox::Save,
            {{QMessageBox::Save, tr("Save, Then Back Up")}, {QMessageBox::Ignore, tr("Back Up What Is Saved")}});
        if (!self)
            return;
        if (answer == QMessageBox::Save) {
            m_saveFirst = true;
        } else if (answer == QMessageBox::Ignore) {
            // Remembered for the closing message, which then says that these changes are not in
            // the backup.
            m_unsavedLeftOut = true;
        } else {
            LOG_INFO() << "backup not started: the question about unsaved changes was cancelled";
            return;
        }
    }
    const QPointer<BackupFlow> self(this);
    const QString folder = KitManagementUi::getExistingDirectory(parent, tr("Select Folder for Backup"),
                                                                 lastFolder(QStringLiteral("lastBackupFolder")));
    if (folder.isEmpty() || !self)
        return;
    startTiming();
    saveLastFolder(QStringLiteral("lastBackupFolder"), folder);
    m_backupFolder = QDir(folder);
    // A folder that takes no file is told before the device is asked.
    const QString problem = localWriteProblem(partialPath(SabName));
    if (!problem.isEmpty()) {
        failLocalWrite(problem);
        return;
    }
    createProgressDialog(tr("Backup ..."), 0, m_maximum);
    m_total = 0;
    // The folder has been chosen and tried by now, so the device is asked to save only when the
    // backup can really follow.
    if (m_saveFirst)
        saveThenBackUp();
    else
        startBackup();
}

void BackupFlow::startBackup()
{
    setProgressLabel(tr("Backup %1 ...").arg(SabName));
    startGet(SabName, &BackupFlow::onSabDownloadDone);
}

void BackupFlow::saveThenBackUp()
{
    // Saved through the session that made the changes, whose tab then
    // shows them saved; through this one when that one has gone.
    SedonaProxy* proxy = m_changedIn && m_changedIn->connection() ? m_changedIn.data() : requireProxy("save before backup");
    if (!proxy) {
        finishWork(false, QStringLiteral("BackupFlow"));
        return;
    }
    // Another command may hold back saves while it stages files on this device. The text says
    // which one, and the backup ends here instead of waiting for it.
    const QString held = proxy->saveHeldText();
    if (!held.isEmpty()) {
        failSaveHeld(held);
        return;
    }
    setProgressLabel(tr("Save the application on %1 ...").arg(deviceLabel()));
    LOG_INFO() << "saving the application of" << deviceLabel() << "before the backup";
    startReplyWatch();
    // The save waits for the read of what is staged on the device; files
    // found there hold it back, and the backup is not made.
    proxy->onSaveApp(new GeneralDatagramListener<BackupFlow>(this, nullptr, &BackupFlow::onSaveAnswered,
                                                             &BackupFlow::onSaveFailed),
                     SedonaProxy::whenWithheld(this, [this](const QString& withheld) {
                         // The same test as in the reply handlers: a word that the save was
                         // withheld is ignored after a cancel or a time-out, which have ended the
                         // flow already.
                         if (cancelled() || !replyAwaited())
                             return;
                         stopReplyWatch();
                         failSaveHeld(withheld);
                     }));
}

void BackupFlow::onSaveAnswered(quint8, char cmd, const QByteArray&, IDatagramListener*)
{
    if (cancelled() || !replyAwaited())
        return;
    stopReplyWatch();
    // Only 'I' counts as saved. With any other answer the backup would hold an older application
    // than the one the user asked for, so it ends before a file is fetched.
    if (cmd != 'I') {
        failSave(tr("it refused to save them"));
        return;
    }
    LOG_INFO() << deviceLabel() << "saved its application; the backup follows";
    startBackup();
}

void BackupFlow::onSaveFailed(quint8, IDatagramListener*)
{
    if (cancelled() || !replyAwaited())
        return;
    stopReplyWatch();
    // A refusal for lack of rights is said here, not as the session's
    // general "no right" box.
    const bool denied = Reporter::instance().withdraw(Reporter::AccessDenied, QString());
    // Names the user of the session that was asked to save, which can be that of another tab and
    // need not be the one of this flow.
    SedonaProxy* saver = m_changedIn ? m_changedIn.data() : m_context ? m_context->sedonaProxy() : nullptr;
    failSave(denied ? tr("the user %1 has no right to save the application").arg(saver ? saver->userName() : QString())
                    : tr("it refused to save them"));
}

void BackupFlow::onReplyTimeout()
{
    if (cancelled())
        return;
    // The save is the only request of this flow that the reply timer watches; the transfers report
    // their own end.
    failSave(m_deviceLost ? tr("it stopped answering") : tr("it did not answer the save request"));
}

void BackupFlow::failSaveHeld(const QString& held)
{
    LOG_ERROR() << "backup not made:" << held;
    closeProgress();
    finishWork(false, QStringLiteral("BackupFlow"));
    reportNotMade(held + QLatin1Char(' ')
                  + tr("So no backup was written; nothing was changed in %1.")
                        .arg(QDir::toNativeSeparators(m_backupFolder.absolutePath())));
}

void BackupFlow::failSave(const QString& reason)
{
    LOG_ERROR() << "backup not made: the device did not save its changes:" << reason;
    closeProgress();
    finishWork(false, QStringLiteral("BackupFlow"));
    reportNotMade(tr("%1 did not save its changes (%2), so no backup was written; nothing was changed in %3.")
                      .arg(deviceLabel(), reason, QDir::toNativeSeparators(m_backupFolder.absolutePath())));
}

void BackupFlow::reportNotMade(const QString& text)
{
    const QPointer<SedonaProxy> proxy = m_context ? m_context->sedonaProxy() : nullptr;
    if (!m_deviceLost && proxy && proxy->connection()) {
        report(tr("Backup Not Made"), text);
        return;
    }
    // The device went: its pages close (and the boxes over them), and a
    // session that timed out says so in one report, made after this; the
    // backup not made is said there, else in a box that no device's close
    // takes away.
    const QString title = tr("Backup Not Made");
    // Queued, so that the session's own report can exist by the time the text is added to it. The
    // flow may be gone by then: only copies and a guarded pointer are captured.
    QMetaObject::invokeMethod(
        qApp,
        [proxy, title, text] {
            if (proxy && proxy->addToTimeoutReport(title + QStringLiteral(": ") + text))
                return;
            KitManagementUi::showMessage(nullptr, QMessageBox::Warning, title, text, QMessageBox::Ok);
        },
        Qt::QueuedConnection);
}

QString BackupFlow::partialPath(const QString& name) const
{
    return m_backupFolder.absoluteFilePath(name + PartialSuffix);
}

// Begins one download; its end calls done, which begins the next. False means that the session is
// gone and the flow has already been ended here.
bool BackupFlow::startGet(const QString& name, void (BackupFlow::*done)(const QByteArray&, bool))
{
    SoxCommander* commander = requireCommander("backup");
    if (!commander) {
        removePartials();
        finishWork(false, QStringLiteral("BackupFlow"));
        return false;
    }
    // The handlers take an existing partial file as proof that it arrived, so one left over from
    // an earlier run has to go first.
    QFile::remove(partialPath(name));
    IFileTransfer* transfer = commander->createFileTransfer(partialPath(name), name);
    setCurrentTransfer(transfer);
    connect(transfer, &IFileTransfer::transferDone, this, done);
    // Only the session file may be missing on the device. For the other two files a transfer
    // without a result fails the backup, so this signal is not needed there.
    if (name == SessionName)
        connect(transfer, &IFileTransfer::transferTerminated, this, &BackupFlow::onSessionDownloadTerminated);
    transfer->get();
    return true;
}

void BackupFlow::removePartials()
{
    for (const QString& name : {SabName, ScodeName, SessionName})
        QFile::remove(partialPath(name));
}

// Looks for the most exact reason first: the write error the transfer noted, then a trial write
// with the bytes received, then a refusal by the device. Only when none of these applies is the
// transfer called incomplete.
void BackupFlow::failDownload(const QString& name, const QByteArray& received)
{
    LOG_ERROR() << "transfer is not complete yet";
    setProgressValue(m_maximum);
    closeProgress();
    removePartials();
    finishWork(false, QStringLiteral("BackupFlow"));
    // The folder that took the first files may fail on a later one (full):
    // the transfer says why it could not write the file; a trial write
    // tells a folder that takes nothing at all.
    QString problem = m_transfer ? m_transfer->localWriteError() : QString();
    if (problem.isEmpty())
        problem = localWriteProblem(partialPath(name), received);
    if (!problem.isEmpty()) {
        failLocalWrite(problem);
        return;
    }
    if (m_transfer && m_transfer->refused()) {
        report(tr("Not Allowed"), tr("%1 refused to send %2: this user has no right to read its files (the device "
                                     "answered \"denied\"), so the backup was not written.\n\nNothing was changed on "
                                     "the device or in %3.")
                                      .arg(deviceLabel(), name, QDir::toNativeSeparators(m_backupFolder.absolutePath())));
        return;
    }
    report(tr("transfer incomplete"),
           tr("%1 did not send %2 completely, so the backup was not written.\n\nNothing was changed on the device "
              "or in %3.")
               .arg(deviceLabel(), name, QDir::toNativeSeparators(m_backupFolder.absolutePath())));
}

// The text can promise an unchanged folder because the older files are replaced only after the
// last transfer, in onSessionDownloadDone. Up to then only partial files were written, and these
// are removed here.
QString BackupFlow::endCancelled()
{
    removePartials();
    return tr("The backup was cancelled. Nothing was changed on %1 or in %2.")
        .arg(deviceLabel(), QDir::toNativeSeparators(m_backupFolder.absolutePath()));
}

void BackupFlow::failLocalWrite(const QString& problem, const QStringList& notRestored)
{
    LOG_ERROR() << "backup folder" << m_backupFolder.absolutePath() << "cannot be written:" << problem;
    closeProgress();
    removePartials();
    finishWork(false, QStringLiteral("BackupFlow"));
    const QString folder = QDir::toNativeSeparators(m_backupFolder.absolutePath());
    // The only case in which the folder did change: older files were moved aside and could not be
    // moved back. They are named, so that the user can rename them by hand.
    if (!notRestored.isEmpty()) {
        report(tr("Backup Failed"),
               tr("The backup of %1 cannot be written to %2: %3.\n\nNothing was changed on the device. In the folder, "
                  "these files of the older backup could not be put back and remain under the name ending in "
                  "\".replaced\": %4.")
                   .arg(deviceLabel(), folder, problem, notRestored.join(QStringLiteral(", "))));
        return;
    }
    report(tr("Backup Failed"), tr("The backup of %1 cannot be written to %2: %3.\n\nNothing was changed on the "
                                   "device or in the folder.")
                                    .arg(deviceLabel(), folder, problem));
}

void BackupFlow::onSabDownloadDone(const QByteArray& buffer, bool completed)
{
    if (cancelled())
        return;
    // A missing file ends as an empty transfer without a local file.
    if (!completed || !QFileInfo::exists(partialPath(SabName))) {
        failDownload(SabName, buffer);
        return;
    }
    // Each of the three files is worth one unit, so the bar stands at one third after app.sab, at
    // two thirds after kits.scode and at m_maximum when the set is in place.
    m_total += m_unit;
    setProgressValue(m_total);
    setProgressLabel(tr("Backup %1 ...").arg(ScodeName));
    startGet(ScodeName, &BackupFlow::onScodeDownloadDone);
}

void BackupFlow::onScodeDownloadDone(const QByteArray& buffer, bool completed)
{
    if (cancelled())
        return;
    if (!completed || !QFileInfo::exists(partialPath(ScodeName))) {
        failDownload(ScodeName, buffer);
        return;
    }
    m_total += m_unit;
    setProgressValue(m_total);
    setProgressLabel(tr("Backup %1 ...").arg(QStringLiteral("Zel Session Data")));
    // Set by onSessionDownloadTerminated when the device has no session file, and read in
    // onSessionDownloadDone. It has to be cleared before the transfer starts, not after.
    m_sessionMissing = false;
    startGet(SessionName, &BackupFlow::onSessionDownloadDone);
}

void BackupFlow::onSessionDownloadTerminated()
{
    LOG_INFO() << "Session backup is terminated, most likely the session data not exist yet";
    m_sessionMissing = true;
}

void BackupFlow::onSessionDownloadDone(const QByteArray& buffer, bool completed)
{
    if (cancelled())
        return;
    // There are three outcomes: the file is here, the device has none, or the transfer was cut.
    // The second still makes a whole backup of two files; the third fails it.
    const bool haveSession = completed && !m_sessionMissing && QFileInfo::exists(partialPath(SessionName));
    if (!haveSession) {
        if (!m_sessionMissing) {
            LOG_ERROR() << "transfer is not complete yet";
            // Cut off, not missing: the backup would not restore the session.
            failDownload(SessionName, buffer);
            return;
        }
    }
    // Every required file is here: the set takes the place of the older
    // backup's files together, or none does (a session file of the older
    // backup goes when this one has none).
    QStringList names = {SabName, ScodeName};
    if (haveSession)
        names << SessionName;
    QStringList sources;
    for (const QString& name : names)
        sources << partialPath(name);
    const QStringList dropped = haveSession ? QStringList() : QStringList{SessionName};
    QStringList notRestored;
    const QString problem = replaceTogether(m_backupFolder, names, sources, dropped, &notRestored);
    if (!problem.isEmpty()) {
        LOG_ERROR() << "backup not put in place in" << m_backupFolder.absolutePath() << ":" << problem;
        failLocalWrite(problem, notRestored);
        return;
    }
    m_total += m_unit;
    setProgressLabel(tr("Completed!"));
    setProgressValue(m_total);
    emit updateStatusMessage(tr("Backup completed."), 3000);
    // Called before the box opens, so that the time the user takes to read it does not count as
    // part of the backup.
    finishWork(true, QStringLiteral("BackupFlow"));
    // The status line goes by quickly: the user is told where the backup is.
    KitManagementUi::showMessage(m_context ? m_context->widget() : nullptr, QMessageBox::Information,
                                 tr("Backup Completed"),
                                 tr("The backup of %1 was written to %2:\n%3")
                                         .arg(deviceLabel(), QDir::toNativeSeparators(m_backupFolder.absolutePath()),
                                              names.join(QStringLiteral(", ")))
                                     + (m_unsavedLeftOut
                                            ? QStringLiteral("\n\n")
                                                + tr("The changes that %1 had not saved are not in it: it holds the "
                                                     "application as the device last saved it.")
                                                      .arg(deviceLabel())
                                            : QString()),
                                 QMessageBox::Ok);
}

// ---------------------------------------------------------------------------
// DownloadAppFlow

DownloadAppFlow::DownloadAppFlow(IDeviceContext* context)
    : KitManagementFlow(context)
{
}

DownloadAppFlow::~DownloadAppFlow() { LOG_TRACE() << "destructor"; }

// Asks for the file, tries its folder and only then speaks to the device. The proposed name holds
// the time to the minute, so that downloads made one after another do not get the same name by
// default.
void DownloadAppFlow::run()
{
    const QString proposed =
        QDir(lastFolder(QStringLiteral("lastDownloadAppFolder")))
            .absoluteFilePath(QStringLiteral("app_%1.sab").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmm"))));
    const QString file = KitManagementUi::getSaveFileName(m_context ? m_context->widget() : nullptr,
                                                          tr("Download Sedona App File"), proposed,
                                                          tr("Sab Files (*.sab)"));
    if (file.isEmpty())
        return;
    startTiming();
    saveLastFolder(QStringLiteral("lastDownloadAppFolder"), QFileInfo(file).absolutePath());
    m_file = file;
    // The trial file must not take the place of a file already there.
    const QString trial = file + QStringLiteral(".download");
    // When something already has the trial name the test is left out, and a folder that takes
    // nothing is then reported only when the file itself is written.
    if (!QFileInfo::exists(trial)) {
        const QString problem = localWriteProblem(trial);
        if (!problem.isEmpty()) {
            failLocalWrite(problem);
            return;
        }
    }
    SoxCommander* commander = requireCommander("download app");
    if (!commander) {
        finishWork(false, QStringLiteral("DownloadAppFlow"));
        return;
    }
    // Read into memory: the file is written once the whole of it is here,
    // in place of the older one or not at all.
    IFileTransfer* transfer = commander->createFileTransfer(QString(), SabName);
    setCurrentTransfer(transfer);
    createProgressDialog(tr("Download app to %1 ...").arg(QFileInfo(file).baseName()), 1, 100);
    // The dialog is the receiver of this connection, so the connection ends with it, and the
    // pointer captured is not used after the dialog has been deleted.
    connect(transfer, &IFileTransfer::transferProgress, m_progress.data(),
            [dialog = m_progress.data()](int value) { setProgressWithoutEvents(dialog, value); });
    connect(transfer, &IFileTransfer::transferDone, this, &DownloadAppFlow::onSabDownloadDone);
    // Noted here and read in onSabDownloadDone, so that a transfer the device ended without a file
    // is not taken for a download.
    connect(transfer, &IFileTransfer::transferTerminated, this, [this] { m_missing = true; });
    transfer->get();
}

void DownloadAppFlow::onSabDownloadDone(const QByteArray& buffer, bool completed)
{
    if (cancelled())
        return;
    // An empty result counts as a failure even when the transfer ended normally, since a file
    // missing on the device can end that way. The chosen file is not touched then.
    if (completed && !m_missing && !buffer.isEmpty()) {
        // Looks at the target itself; the trial in run only showed that the folder takes a file of
        // another name.
        QString problem = replaceProblem(m_file);
        if (problem.isEmpty())
            problem = writeFileIfChanged(m_file, buffer);
        if (!problem.isEmpty()) {
            failLocalWrite(tr("%1 cannot be written: %2").arg(QFileInfo(m_file).fileName(), problem));
            return;
        }
        emit updateStatusMessage(tr("App is downloaded."), 3000);
        finishWork(true, QStringLiteral("DownloadAppFlow"));
        return;
    }
    LOG_ERROR() << "transfer is not complete yet";
    setProgressValue(100);
    closeProgress();
    finishWork(false, QStringLiteral("DownloadAppFlow"));
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_file).absolutePath());
    if (m_transfer && m_transfer->refused()) {
        report(tr("Not Allowed"), tr("%1 refused to send %2: this user has no right to read its files (the device "
                                     "answered \"denied\"), so %3 was not written.\n\nNothing was changed on the "
                                     "device or in %4.")
                                      .arg(deviceLabel(), SabName, QFileInfo(m_file).fileName(), folder));
        return;
    }
    report(tr("transfer incomplete"),
           tr("%1 did not send %2 completely, so %3 was not written.\n\nNothing was changed on the device or in %4.")
               .arg(deviceLabel(), SabName, QFileInfo(m_file).fileName(), folder));
}

// Nothing needs removing here: the bytes are kept in memory and written only after the whole file
// has arrived.
QString DownloadAppFlow::endCancelled()
{
    return tr("The download was cancelled; %1 was not written. Nothing was changed on %2.")
        .arg(QDir::toNativeSeparators(m_file), deviceLabel());
}

void DownloadAppFlow::failLocalWrite(const QString& problem)
{
    LOG_ERROR() << "cannot write" << m_file << ":" << problem;
    closeProgress();
    finishWork(false, QStringLiteral("DownloadAppFlow"));
    report(tr("Download Failed"), tr("%1 of %2 cannot be written to %3: %4.\n\nNothing was changed on the device "
                                     "or in the folder.")
                                      .arg(SabName, deviceLabel(),
                                           QDir::toNativeSeparators(QFileInfo(m_file).absolutePath()), problem));
}

// ---------------------------------------------------------------------------
// UploadAppFlow

UploadAppFlow::UploadAppFlow(IDeviceContext* context)
    : KitManagementFlow(context)
    , m_maximum(4 * m_unit)
{
}

UploadAppFlow::~UploadAppFlow() { LOG_TRACE() << "destructor"; }

// The rights come first because they decide whether the user is asked for a file at all. The
// reading may take a while, so the rest of the command waits in runKnowingRights.
void UploadAppFlow::run()
{
    afterRightsRead([this] { runKnowingRights(); });
}

void UploadAppFlow::runKnowingRights()
{
    // Replacing the application alone needs the bit 1; the flows that replace the kits as well ask
    // for 3.
    if (refusedForRights(1, tr("The user %1 has no right to replace the application of %2, so no application can be "
                               "uploaded to it.")))
        return;
    if (reportMissingCompiler())
        return;
    const QString file = KitManagementUi::getOpenFileName(m_context ? m_context->widget() : nullptr,
                                                          tr("Select Sedona App File"),
                                                          lastFolder(QStringLiteral("lastUploadAppFolder")),
                                                          tr("Sedona App Files (*.sab *.sax);;Sab Files (*.sab);;Sax "
                                                             "Files (*.sax)"));
    if (file.isEmpty())
        return;
    startTiming();
    saveLastFolder(QStringLiteral("lastUploadAppFolder"), QFileInfo(file).absolutePath());
    m_chosenPath = file;
    // Both kinds of file end in uploadBytes: a .sax is compiled in the flow's own folder first, a
    // .sab is read as it is. The ending is compared without regard to case.
    if (QFileInfo(file).suffix().compare(QLatin1String("sax"), Qt::CaseInsensitive) == 0) {
        convertSax();
        return;
    }
    QByteArray bytes;
    QString problem;
    if (!readWholeFile(file, &bytes, &problem))
        problem = tr("it cannot be read (%1)").arg(problem);
    // A failed read is handed on as a problem, so that it is refused in the same place and with
    // the same words as a damaged file.
    uploadBytes(bytes, problem);
}

void UploadAppFlow::convertSax()
{
    // An application in XML is made an application file first, as the
    // conversion does, in this flow's own folder.
    prepareProvisionDir();
    const QString sax = QDir(m_provisionDir).absoluteFilePath(QStringLiteral("chosen.sax"));
    QByteArray bytes;
    QString problem;
    // writeFileIfChanged returns its failure as text, which is assigned and tested within the
    // condition. The copy is called chosen.sax, so that the compiler writes chosen.sab beside it
    // and nothing next to the user's file.
    if (!readWholeFile(m_chosenPath, &bytes, &problem) || !(problem = writeFileIfChanged(sax, bytes)).isEmpty()) {
        LOG_ERROR() << "Upload App: cannot read" << m_chosenPath << ":" << problem;
        finishWork(false, QStringLiteral("UploadAppFlow"));
        warn(tr("Upload App"), tr("%1 cannot be read: %2.\n\nNothing was sent to %3; the device was not changed.")
                                   .arg(QDir::toNativeSeparators(m_chosenPath), problem, deviceLabel()));
        return;
    }
    createProgressDialog(tr("Converting ..."), 0, 0);
    runCompiler(sax, &UploadAppFlow::onConvertSaxDone, &UploadAppFlow::onConvertSaxFailed);
    LOG_INFO() << "[CMD] start to convert " << m_chosenPath << " to an application file ...";
}

void UploadAppFlow::onConvertSaxDone(int exitCode, QProcess::ExitStatus exitStatus)
{
    disconnectProcess();
    closeProgress();
    const QString output = exitStatus == QProcess::CrashExit ? tr("The Sedona compiler crashed (exit code %1).").arg(exitCode)
                                                             : processOutput();
    const QString sab = QDir(m_provisionDir).absoluteFilePath(QStringLiteral("chosen.sab"));
    QByteArray bytes;
    QString problem;
    // A run is good only when all of this holds: no crash, no failure text in the output, and a
    // chosen.sab that can be read. The exit code alone does not decide.
    if (exitStatus == QProcess::CrashExit || hasFailureText(output, true) || !readWholeFile(sab, &bytes, &problem)) {
        finishWork(false, QStringLiteral("UploadAppFlow"));
        QString details = output;
        // The compiler speaks of the copy in the temporary folder; its path is replaced by the one
        // the user chose, so that the details make sense to them.
        details.replace(QDir(m_provisionDir).absoluteFilePath(QStringLiteral("chosen.sax")),
                        QDir::toNativeSeparators(m_chosenPath));
        warnCompilerFailure(tr("Upload App"),
                            tr("The Sedona compiler could not convert %1 into an application file (.sab), so nothing "
                               "was sent to %2; the device was not changed.")
                                .arg(QDir::toNativeSeparators(m_chosenPath), deviceLabel()),
                            details);
        return;
    }
    LOG_INFO() << "[UploadAppFlow]" << m_chosenPath << "converted to an application file of" << bytes.size() << "bytes";
    uploadBytes(bytes, QString());
}

void UploadAppFlow::onConvertSaxFailed(QProcess::ProcessError process_error)
{
    disconnectProcess();
    handleProcessError(process_error, processOutput());
    finishWork(false, QStringLiteral("UploadAppFlow"));
    warn(tr("Upload App"), tr("The Sedona compiler could not be run: %1").arg(compilerProgram()));
}

// Takes over for both kinds of file: checks the bytes, writes them into the flow's folder and has
// them read by the compiler. problem carries a failure from reading the file; when it is not
// empty, the check is left out.
void UploadAppFlow::uploadBytes(const QByteArray& bytes, QString problem)
{
    const QString file = m_chosenPath;
    // A damaged file is refused before anything else: the controller would
    // fall back to its older application.
    ISedonaData* data = m_context && m_context->sedonaProxy() ? m_context->sedonaProxy()->getData() : nullptr;
    // Other kits than the device's are no damage: the schema check below
    // offers to change the device's kits.
    if (problem.isEmpty())
        problem = ControllerFiles::checkSab(bytes, {}, QString(), data);
    if (!problem.isEmpty() && s_checkBeforeSending) {
        LOG_ERROR() << "Upload App refused" << file << ":" << problem;
        finishWork(false, QStringLiteral("UploadAppFlow"));
        warn(tr("Upload App"), tr("%1 is damaged or not made for this device: %2.\n\nNothing was sent to %3; "
                                  "the device was not changed.")
                                   .arg(QDir::toNativeSeparators(file), problem, deviceLabel()));
        return;
    }
    prepareProvisionDir();
    // From here on this copy is read and sent. Its name also decides the name of the compiler's
    // output, new_app.sax.
    m_stagedPath = QDir(m_provisionDir).absoluteFilePath(QStringLiteral("new_app.sab"));
    // The bytes checked above are the ones sent, whatever happens to the
    // file meanwhile.
    const QString stageError = writeFileIfChanged(m_stagedPath, bytes);
    if (!stageError.isEmpty()) {
        LOG_ERROR() << "Upload App: cannot stage" << file << "in" << m_stagedPath << ":" << stageError;
        finishWork(false, QStringLiteral("UploadAppFlow"));
        warn(tr("Upload App"), tr("%1 cannot be copied to %2: %3.\n\nNothing was sent to %4; the device was not "
                                  "changed.")
                                   .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(m_provisionDir),
                                        stageError, deviceLabel()));
        return;
    }
    doSchemaValidation();
}

// Has the compiler turn the staged file into XML, from which validateSchema learns the kits it was
// built for. The dialog made here is the one that later shows the upload, so it has the full range
// of the flow.
void UploadAppFlow::doSchemaValidation()
{
    createProgressDialog(tr("Validating new app schema ..."), 0, m_maximum);
    m_total = 0;
    runCompiler(m_stagedPath, &UploadAppFlow::onExtractSaxDone, &UploadAppFlow::onExtractSaxFailed);
    LOG_INFO() << "[CMD] start to extract " << m_stagedPath << "to sax file ...";
}

void UploadAppFlow::onExtractSaxDone(int exitCode, QProcess::ExitStatus exitStatus)
{
    disconnectProcess();
    if (exitStatus == QProcess::CrashExit) {
        LOG_ERROR() << "command crashed with exitCode: " << exitCode;
        closeProgress();
        warn(tr("Sab to Sax Conversion Error"), tr("The Sedona compiler crashed."));
        return;
    }
    const QString output = processOutput();
    const QFileInfo staged(m_stagedPath);
    // baseName cuts at the first dot, so new_app.sab leads to new_app.sax in the same folder.
    const QString saxPath = staged.absoluteDir().absoluteFilePath(staged.baseName() + QStringLiteral(".sax"));
    // The existence of the XML file is the sign of success; the output is searched as well, since
    // a run may write the file and still report a failure.
    if (!QFileInfo::exists(saxPath) || hasFailureText(output, false)) {
        LOG_ERROR() << "failed to extract .sax from .sab file: " << output;
        closeProgress();
        // The compiler read the staged copy: its lines name the chosen file.
        QString reason = sedonaCompilerErrorText(output);
        if (!m_chosenPath.isEmpty())
            reason.replace(QFileInfo(m_stagedPath).absoluteFilePath(), QDir::toNativeSeparators(m_chosenPath));
        warn(tr("Upload App"),
             tr("The Sedona compiler cannot read %1:\n\n%2\n\nNothing was sent to %3; the device was not changed.")
                 .arg(QDir::toNativeSeparators(m_chosenPath.isEmpty() ? m_stagedPath : m_chosenPath),
                      reason.isEmpty() ? tr("it gave no reason") : reason, deviceLabel()));
        return;
    }
    // The application file holds the controller's configuration: only its
    // size goes to the log.
    LOG_INFO() << "[UploadAppFlow] extract sax data from sab file successfully: " << saxPath << "("
               << QFileInfo(saxPath).size() << "bytes)";
    validateSchema(saxPath);
}

void UploadAppFlow::onExtractSaxFailed(QProcess::ProcessError process_error)
{
    disconnectProcess();
    handleProcessError(process_error, processOutput());
    warn(tr("Sab to Sax Conversion Error"),
         tr("The Sedona compiler could not be run: %1").arg(compilerProgram()));
}

// Decides how the upload goes on. With the same schema as the device the application is sent; with
// another one the user is asked through a signal; and when a schema cannot be built from the local
// data folder, the flow says so and stops.
void UploadAppFlow::validateSchema(const QString& saxPath)
{
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    ISedonaData* data = proxy ? proxy->getData() : nullptr;
    if (!data) {
        LOG_ERROR() << "failed to validate app(" + saxPath + ")'s schema, data is not ready!";
        closeProgress();
        warn(tr("Upload App"), tr("The device is not connected."));
        return;
    }
    std::unique_ptr<Sax> sax(Sax::fromFile(saxPath));
    Schema* deviceSchema = data->schema();
    Schema* fileSchema = sax ? sax->schema(data) : nullptr;
    if (!fileSchema || !deviceSchema) {
        LOG_ERROR() << "app file(" + saxPath + ")'s schema is not supported by local sedona folder:"
                    << data->sedonaDataDir().absolutePath();
        closeProgress();
        warn(tr("Upload App"), tr("The kits of this app are not found in the Sedona data folder %1.")
                                   .arg(data->sedonaDataDir().absolutePath()));
        return;
    }
    // Only with equal schemas can the application go alone. With others it would need kits that
    // the device does not run.
    if (*fileSchema == *deviceSchema) {
        uploadSabFile();
        return;
    }
    LOG_INFO() << "app file(" + saxPath + ")'s schema is not compatible with device's current schema, ask user to resolve the issue";
    closeProgress();
    // The application is lent for the time of this call and freed when the method returns, so a
    // receiver has to finish with it inside its slot.
    emit incompatibleAppFileUpload(sax.get());
}

void UploadAppFlow::uploadSabFile()
{
    SoxCommander* commander = requireCommander("uploadSabFile");
    if (!commander)
        return;
    // Saves are held from here until finishWork, so every way out after this line has to lead
    // there.
    holdSavesWhileStaging(tr("Upload App"), false);
    LOG_INFO() << "upload " << m_stagedPath << "to app.sab.writing ...";
    m_total += m_unit;
    setProgressValue(m_total);
    setProgressLabel(tr("Upload to %1 ...").arg(QStringLiteral("app.sab.writing")));
    // The device does not load a file under this name, so a transfer that is cut leaves its
    // running application alone.
    IFileTransfer* transfer = commander->createFileTransfer(m_stagedPath, QStringLiteral("app.sab.writing"));
    setCurrentTransfer(transfer);
    connect(transfer, &IFileTransfer::transferDone, this, &UploadAppFlow::onSabUploadDone);
    putStarted(QStringLiteral("app.sab.writing"));
    transfer->put();
}

void UploadAppFlow::onSabUploadDone(const QByteArray&, bool completed)
{
    if (cancelled())
        return;
    // Closed before the branches below, as both putRefused and leftOnDevice read what this call
    // notes.
    putEnded(m_transfer, completed);
    if (!completed) {
        LOG_ERROR() << "transfer is not complete yet";
        setProgressValue(m_maximum);
        closeProgress();
        finishWork(false, QStringLiteral("UploadAppFlow"));
        if (putRefused()) {
            const QString user = m_context && m_context->sedonaProxy() ? m_context->sedonaProxy()->userName() : QString();
            report(tr("Not Allowed"), tr("%1 refused to take %2: the user %3 has no right to change its application "
                                         "(the device answered \"denied\"). Nothing was changed on the device: it "
                                         "runs its former application.")
                                          .arg(deviceLabel(), QDir::toNativeSeparators(m_chosenPath), user));
            return;
        }
        report(tr("transfer incomplete"),
               tr("%1 did not take %2 completely; the application was not restarted. It runs its former "
                  "application.")
                       .arg(deviceLabel(), QStringLiteral("app.sab.writing"))
                   + QLatin1Char(' ') + leftOnDevice());
        return;
    }
    SoxCommander* commander = requireCommander("rename app.sab.writing");
    if (!commander) {
        finishWork(false, QStringLiteral("UploadAppFlow"));
        return;
    }
    setProgressLabel(tr("Rename %1 to %2 ...").arg(QStringLiteral("app.sab.writing"), QStringLiteral("app.sab.stage")));
    m_total += m_unit;
    setProgressValue(m_total);
    LOG_INFO() << "rename app.sab.writing to app.sab.stage ...";
    QByteArray sent;
    QString error;
    readWholeFile(m_stagedPath, &sent, &error);
    m_plan = Staging::plan(false, false, deviceKits(), {}, ControllerFiles::sabKits(sent));
    // Recorded before the request goes out, and as uncertain: should the program end before the
    // answer, its next start still knows that something may be staged.
    recordStaging(m_plan, 0, true, tr("Upload App"));
    startReplyWatch();
    commander->fileRename(QStringLiteral("app.sab.writing"), QStringLiteral("app.sab.stage"),
                          new GeneralDatagramListener<UploadAppFlow>(this, nullptr, &UploadAppFlow::onRenameResponded,
                                                                     &UploadAppFlow::onRenameError));
}

void UploadAppFlow::onRenameResponded(quint8, char cmd, const QByteArray&, IDatagramListener*)
{
    // By then onReplyTimeout has already ended the flow and left a note for the device, so a late
    // reply must not restart it.
    if (!replyAwaited()) {
        LOG_WARN() << "ignored a rename reply that came after the time-out";
        return;
    }
    if (cmd != 'B') {
        // Called while the timer still runs: onRenameError tests for an awaited reply itself and
        // would return without a word if it had been stopped before.
        onRenameError(0, nullptr);
        return;
    }
    stopReplyWatch();
    putRenamed(QStringLiteral("app.sab.writing"));
    restartApp();
}

void UploadAppFlow::onRenameError(quint8, IDatagramListener*)
{
    if (!replyAwaited())
        return;
    stopReplyWatch();
    LOG_ERROR() << "the controller refused to rename app.sab.writing to app.sab.stage";
    // Refused means not renamed, so nothing is staged and the record written before the request is
    // void.
    Staging::forgetRecord(deviceKey());
    setProgressValue(m_maximum);
    closeProgress();
    finishWork(false, QStringLiteral("UploadAppFlow"));
    report(tr("Upload App"), tr("%1 refused to rename %2 to %3; the application was not restarted. It runs its "
                                "former application.")
                                     .arg(deviceLabel(), QStringLiteral("app.sab.writing"), QStringLiteral("app.sab.stage"))
                                 + QLatin1Char(' ') + leftOnDevice());
}

void UploadAppFlow::onReplyTimeout()
{
    LOG_ERROR() << "the controller did not answer the rename request";
    closeProgress();
    finishWork(false, QStringLiteral("UploadAppFlow"));
    // The text is passed with its places still open; unansweredRename fills in the device and both
    // names and adds what happens next.
    const QString text = unansweredRename(tr("%1 did not answer the rename of %2 to %3."));
    tellTimeoutReport(tr("Upload App: %1").arg(text));
    report(tr("Upload App"), text);
}

// Leaves a note that the rename may or may not have been carried out. It is kept under the
// device's address, so that it outlives this flow and is found when the device answers again.
void UploadAppFlow::notePendingRename()
{
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    if (!proxy)
        return;
    Staging::Pending pending;
    pending.plan = m_plan;
    pending.uncertain = true;
    pending.command = tr("Upload App");
    Staging::notePending(proxy->toString(), pending);
}

QString UploadAppFlow::endCancelled()
{
    // Three cases differ: a rename sent without an answer, a file left under its .writing name,
    // and nothing sent at all, for which the words of the base class do.
    if (m_unansweredOnCancel)
        return unansweredRename(tr("Cancelled before %1 answered the rename of %2 to %3."));
    const QString left = leftOnDevice();
    if (left.isEmpty())
        return KitManagementFlow::endCancelled();
    return tr("Cancelled; the application was not restarted. %1 runs its former application.").arg(deviceLabel())
        + QLatin1Char(' ') + left;
}

// Does two things, so it must be called once per failure: it notes the open rename for the device,
// and it returns the text for the user. The text passed in needs %1 for the device and %2 and %3
// for the names.
QString UploadAppFlow::unansweredRename(const QString& what)
{
    notePendingRename();
    return what.arg(deviceLabel(), QStringLiteral("app.sab.writing"), QStringLiteral("app.sab.stage"))
        + QLatin1Char(' ') + tr("It runs its former application until it restarts.") + QLatin1Char(' ')
        + Staging::unansweredText(m_plan, 0) + QLatin1Char(' ')
        + tr("When the device answers again, the program reads what is staged on it and takes it back or completes "
             "it.");
}

void UploadAppFlow::restartApp()
{
    SedonaProxy* proxy = requireProxy("restartApp");
    if (!proxy) {
        finishWork(false, QStringLiteral("UploadAppFlow"));
        return;
    }
    m_total += m_unit;
    setProgressValue(m_total);
    LOG_INFO() << "restart app ...";
    setProgressLabel(tr("Restart device ..."));
    // The application sent is noted and the staging recorded as whole before the restart goes out,
    // since the device may be gone directly after it.
    noteSentApplication(m_stagedPath);
    Staging::clearPending(proxy->toString());
    // Kept until the device is read again: should the restart not reach it,
    // the staging is whole and is completed, not taken back.
    recordStaging(m_plan, int(m_plan.steps.size()), false, tr("Upload App"));
    proxy->restartApp(tr("Upload App"));
    setProgressLabel(tr("Done!"));
    // The fourth and last unit: the others were added when the upload began, when it ended and
    // when the restart was prepared, which together make m_maximum.
    m_total += m_unit;
    setProgressValue(m_total);
    emit updateStatusMessage(tr("App is uploaded."), 3000);
    emit appRestarting();
    finishWork(true, QStringLiteral("UploadAppFlow"));
}

// ---------------------------------------------------------------------------
// RestoreFlow

RestoreFlow::RestoreFlow(IDeviceContext* context)
    : KitManagementFlow(context)
    , m_maximum(24 * m_unit)
    , m_command(tr("Restore"))
{
}

RestoreFlow::~RestoreFlow() { LOG_TRACE() << "destructor" << m_sourceFolder.absolutePath(); }

void RestoreFlow::run()
{
    afterRightsRead([this] { runKnowingRights(); });
}

// Checks what can be checked without a transfer first, which are the rights, the files of the
// backup and the version of its image. Only then is the device's own image read, and the user is
// asked last.
void RestoreFlow::runKnowingRights()
{
    LOG_INFO() << "start to restore app and scode ...";
    if (refusedForRights(3, tr("The user %1 has no right to replace the application and kits of %2, so it cannot be "
                               "restored from a backup.")))
        return;
    QWidget* parent = m_context ? m_context->widget() : nullptr;
    const QString folder = KitManagementUi::getExistingDirectory(parent, tr("Select a backup folder to restore device"),
                                                                 lastFolder(QStringLiteral("lastRestoreFolder")));
    if (folder.isEmpty())
        return;
    saveLastFolder(QStringLiteral("lastRestoreFolder"), folder);
    m_sourceFolder = QDir(folder);
    // These two files are required. The session file is optional and is looked for only when its
    // turn comes.
    for (const QString& name : {SabName, ScodeName}) {
        if (!m_sourceFolder.exists(name)) {
            const QString shown = QDir::toNativeSeparators(m_sourceFolder.absolutePath());
            LOG_ERROR() << QStringLiteral("Device Restore Aborted: %1 file is missing in %2!").arg(name, shown);
            KitManagementUi::showMessage(parent, QMessageBox::Critical, tr("Device Restore Aborted"),
                                         tr("%1 file is missing in %2!").arg(name, shown), QMessageBox::Ok);
            return;
        }
    }
    const QString damage = checkBackupFiles();
    if (!damage.isEmpty()) {
        LOG_ERROR() << "Device Restore Aborted:" << damage;
        KitManagementUi::showMessage(parent, QMessageBox::Critical, tr("Device Restore Aborted"), damage,
                                     QMessageBox::Ok);
        return;
    }
    if (!validateScodeCompatibility(m_sourceFolder.absoluteFilePath(ScodeName))) {
        LOG_ERROR() << "Device Restore Aborted: kits.scode file is NOT compatible with controller!";
        KitManagementUi::showMessage(parent, QMessageBox::Warning, tr("Incompatible kits.scode"),
                                     tr("%1 file is incompatible with controller svm. Please upgrade controller to "
                                        "latest firmware and try again.")
                                         .arg(ScodeName),
                                     QMessageBox::Ok);
        return;
    }
    readDeviceImage([this] { confirmAndStart(); });
}

void RestoreFlow::confirmAndStart()
{
    if (refusedForUnreadDeviceImage())
        return;
    QByteArray image;
    QString error;
    // The image is read again because checkBackupFiles keeps no bytes. It is compared with the
    // layout that readDeviceImage has just fetched, so this cannot come earlier.
    readWholeFile(m_sourceFolder.absoluteFilePath(ScodeName), &image, &error);
    const QString refusal = deviceImageRefusal(
        image, tr("%1 in %2").arg(ScodeName, QDir::toNativeSeparators(m_sourceFolder.absolutePath())));
    if (!refusal.isEmpty()) {
        LOG_ERROR() << "Device Restore Aborted:" << refusal;
        warn(tr("Incompatible kits.scode"), refusal);
        return;
    }
    const QString replaced = m_sourceFolder.exists(SessionName)
        ? tr("its application (app.sab), its kits (kits.scode) and its session data (zel_session.xml)")
        : tr("its application (app.sab) and its kits (kits.scode)");
    // The question runs the event loop: the flow may go with its panel.
    const QPointer<RestoreFlow> self(this);
    if (!confirm(tr("Restore Device"),
                 tr("Restore %1 from the backup in %2?\n\nThis replaces %3 on the device and restarts its "
                    "application.")
                     .arg(deviceLabel(), QDir::toNativeSeparators(m_sourceFolder.absolutePath()), replaced))) {
        if (self)
            LOG_INFO() << "device restore not confirmed";
        return;
    }
    if (!self)
        return;
    startTiming();
    createProgressDialog(tr("Apply changes ..."), 0, m_maximum);
    m_total = 0;
    uploadScodeWriting();
}

QString RestoreFlow::checkBackupFiles()
{
    // What the controller would refuse is refused here: it would fall back
    // to an older application, or keep its kits, while the flow ends well.
    QString problem;
    // Names the file at fault for the message. kits.scode comes first, because the list of its
    // kits is needed to judge app.sab.
    QString file = ScodeName;
    // Stays empty when the kit table of the image cannot be read; checkSab then leaves out the
    // comparison of the kits.
    QList<ControllerFiles::ImageKit> imageKits;
    QByteArray bytes;
    if (!readWholeFile(m_sourceFolder.absoluteFilePath(ScodeName), &bytes, &problem))
        problem = tr("it cannot be read (%1)").arg(problem);
    else
        problem = ControllerFiles::checkScode(bytes, &imageKits);
    bool mismatched = false;
    if (problem.isEmpty()) {
        file = SabName;
        if (!readWholeFile(m_sourceFolder.absoluteFilePath(SabName), &bytes, &problem))
            problem = tr("it cannot be read (%1)").arg(problem);
        else
            problem = ControllerFiles::checkSab(bytes, imageKits, ScodeName, m_context && m_context->sedonaProxy() ? m_context->sedonaProxy()->getData() : nullptr, nullptr, &mismatched);
    }
    if (problem.isEmpty() || !s_checkBeforeSending)
        return QString();
    // A mismatch gets its own words, as both files can be sound and still come from two backups. A
    // problem that begins with "it " loses these three characters and gets the file name instead:
    // "it needs x" becomes "app.sab needs x".
    if (mismatched)
        return tr("%1 and %2 in %3 do not belong together: %4. The application was made for other kits than "
                  "those of the code image; the two files of one backup come from one device.\n\nNothing was "
                  "sent to %5; the device was not changed.")
            .arg(SabName, ScodeName, QDir::toNativeSeparators(m_sourceFolder.absolutePath()),
                 problem.startsWith(QLatin1String("it ")) ? tr("app.sab %1").arg(problem.mid(3)) : problem,
                 deviceLabel());
    return tr("%1 in %2 is damaged: %3.\n\nNothing was sent to %4; the device was not changed.")
        .arg(file, QDir::toNativeSeparators(m_sourceFolder.absolutePath()), problem, deviceLabel());
}

bool RestoreFlow::validateScodeCompatibility(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR() << "failed to open " << path;
        return false;
    }
    // Reads four bytes and one more. QDataStream takes numbers as big-endian by default, whatever
    // machine the program runs on, so the comparison below does not depend on it.
    QDataStream in(&file);
    qint32 magic = 0;
    quint8 version = 0;
    in >> magic >> version;
    const bool complete = in.status() == QDataStream::Ok;
    file.close();
    if (!complete) {
        LOG_ERROR() << "kits.scode is too short: " << path;
        return false;
    }
    // The same four bytes in either order: an image that begins with 5E D0 BA 07 gives the first
    // number, one that begins with 07 BA D0 5E the second. Both byte orders pass here; whether the
    // device can run the image is decided in deviceImageRefusal.
    if (magic != qint32(0x5ED0BA07) && magic != qint32(0x07BAD05E)) {
        LOG_ERROR() << "invalid kits.scode magic: " << quint32(magic);
        return false;
    }
    // An image of version 1 passes at once. From version 2 on the device must report a block index
    // size of 4, and without a connected device the answer is no.
    if (version < 2)
        return true;
    ISedonaData* data = deviceData("validateScodeCompatibility");
    return data && data->getBixSize() == 4;
}

// Sends one file of m_sourceFolder and has done called at its end. False means that nothing was
// started and the flow has already been ended, so the caller must not go on or report again.
bool RestoreFlow::putFile(const QString& localName, const QString& remoteName,
                          void (RestoreFlow::*done)(const QByteArray&, bool), bool withProgress)
{
    SoxCommander* commander = requireCommander("upload");
    if (!commander) {
        finishWork(false, m_flowName);
        return false;
    }
    const QString local = m_sourceFolder.absoluteFilePath(localName);
    if (!QFileInfo::exists(local)) {
        // An upload of a missing file would never report back.
        LOG_ERROR() << local << "does not exist";
        failUpload(remoteName);
        return false;
    }
    IFileTransfer* transfer = commander->createFileTransfer(local, remoteName);
    setCurrentTransfer(transfer);
    if (withProgress)
        connect(transfer, &IFileTransfer::transferProgress, this, &RestoreFlow::onTransferProgress);
    connect(transfer, &IFileTransfer::transferDone, this, done);
    putStarted(remoteName);
    transfer->put();
    return true;
}

// The start of the sending for a restore and for applied kits alike. m_sourceFolder has to point
// to a folder with kits.scode and app.sab before this is called.
void RestoreFlow::uploadScodeWriting()
{
    if (s_checkBeforeSending && !m_deviceImage.valid && m_context && m_context->commander()) {
        // The device was not connected when its kits image was to be read.
        m_deviceImageProblem = tr("it was not connected when the command began");
        closeProgress();
        finishWork(false, m_flowName);
        refusedForUnreadDeviceImage();
        return;
    }
    holdSavesWhileStaging(m_command, true);
    setProgressLabel(tr("Upload %1 to %2 ...").arg(ScodeName, QStringLiteral("kits.scode.writing")));
    LOG_INFO() << "upload kits.scode to kits.scode.writing ...";
    putFile(ScodeName, QStringLiteral("kits.scode.writing"), &RestoreFlow::onScodeUploadDone, true);
}

// Adds the share of the running transfer to m_total, which itself moves on only when the file is
// done. Only kits.scode is sent with this progress; the other files move the bar once, at their
// end.
void RestoreFlow::onTransferProgress(int percent) { setProgressValue(percent * m_unitsPerPercent + m_total); }

// Ends the flow after a failed upload. Nothing has been renamed at this stage, so the device still
// has its files and deviceChanges only has to name those left under .writing names.
void RestoreFlow::failUpload(const QString& remoteName)
{
    LOG_ERROR() << "transfer is not complete yet";
    setProgressValue(m_maximum);
    closeProgress();
    finishWork(false, m_flowName);
    if (putRefused()) {
        const QString user = m_context && m_context->sedonaProxy() ? m_context->sedonaProxy()->userName() : QString();
        report(tr("Not Allowed"), tr("%1 refused to take %2: the user %3 has no right to change its application and "
                                     "kits (the device answered \"denied\"). The application was not restarted.\n\n%4")
                                      .arg(deviceLabel(), sentFileInWords(remoteName), user, deviceChanges()));
        return;
    }
    report(tr("transfer incomplete"), tr("%1 did not take %2 completely; the application was not restarted.\n\n%3")
                                          .arg(deviceLabel(), remoteName, deviceChanges()));
}

QString RestoreFlow::sentFileInWords(const QString& remoteName) const
{
    // Drops the third part of the name: "kits.scode.writing" gives "kits.scode", the name the file
    // has in the backup folder.
    const QString name = remoteName.section(QLatin1Char('.'), 0, 1);
    return tr("%1 of the backup in %2").arg(name, QDir::toNativeSeparators(m_sourceFolder.absolutePath()));
}

// Describes the device as it stands after a failure or a cancel. It reads m_staging, m_confirmed
// and m_stepUnanswered, so these have to be set before it is called.
QString RestoreFlow::deviceChanges() const
{
    // A rename left unanswered may be carried out after the cut.
    const Staging::Step unanswered = m_stepUnanswered ? m_plan.steps.value(m_confirmed) : Staging::Step();
    // m_confirmed counts the steps done and is at the same time the index of the step in flight.
    // Only an open rename puts a file's name in doubt; an open save does not.
    const bool renameUnanswered = m_stepUnanswered && unanswered.kind == Staging::Step::Rename;
    const QString left = renameUnanswered ? leftOnDevice(unanswered.from, unanswered.to) : leftOnDevice();
    QString text;
    // Something can be staged only when a step was confirmed or is still open. Before that, the
    // files under .writing names are all there is to tell.
    if (m_staging && (m_confirmed > 0 || m_stepUnanswered)) {
        text = tr("The device runs its former application and kits until it restarts.") + QLatin1Char(' ')
            + (m_stepUnanswered ? Staging::unansweredText(m_plan, m_confirmed) : Staging::stoppedText(m_plan, m_confirmed));
        if (m_stepUnanswered)
            text += QLatin1Char(' ')
                + tr("When the device answers again, the program reads what is staged on it and takes back a half "
                     "pair or completes it.");
    } else if (!left.isEmpty()) {
        text = tr("The device runs its former application and kits.");
    } else {
        return tr("Nothing was changed on the device: it runs its former application and kits.");
    }
    if (!left.isEmpty())
        text += QLatin1Char(' ') + left;
    return text;
}

QString RestoreFlow::endCancelled()
{
    // Set before the two calls below, as both read it. A cancel during an upload leaves it false,
    // since only the staging steps wait for a reply.
    m_stepUnanswered = m_staging && m_unansweredOnCancel;
    leaveStagingToRecovery(!m_stepUnanswered);
    return tr("Cancelled; the application was not restarted.\n\n%1").arg(deviceChanges());
}

// Hands a half-done staging over to the recovery. The note is made in either case; a device that
// still answers is put right now, while one that is silent is left until it answers again.
void RestoreFlow::leaveStagingToRecovery(bool answering)
{
    SedonaProxy* proxy = m_context ? m_context->sedonaProxy() : nullptr;
    // With no step confirmed and none open the device has nothing staged, so only the record
    // written before the step has to go.
    if (!m_staging || !proxy || (m_confirmed == 0 && !m_stepUnanswered)) {
        // Nothing was staged: the record of the step sent is void.
        if (m_staging)
            Staging::forgetRecord(deviceKey());
        return;
    }
    Staging::Pending pending;
    pending.plan = m_plan;
    pending.confirmed = m_confirmed;
    pending.uncertain = m_stepUnanswered;
    pending.command = m_command;
    Staging::notePending(proxy->toString(), pending);
    // A device that answers is put right now; its report follows this one.
    if (answering)
        StagingRecovery::runFor(proxy, m_context->widget());
}

// The files go one after the other: kits.scode, app.sab, then the session file if there is one.
// Each is sent under its .writing name, so a failure in between has not touched what the device
// runs.
void RestoreFlow::onScodeUploadDone(const QByteArray&, bool completed)
{
    if (cancelled())
        return;
    putEnded(m_transfer, completed);
    if (!completed) {
        failUpload(QStringLiteral("kits.scode.writing"));
        return;
    }
    m_total += m_unitsPerPercent * m_unit;
    setProgressValue(m_total);
    setProgressLabel(tr("Upload %1 to %2 ...").arg(SabName, QStringLiteral("app.sab.writing")));
    LOG_INFO() << "start to upload app.sab to app.sab.writing ...";
    putFile(SabName, QStringLiteral("app.sab.writing"), &RestoreFlow::onSabUploadDone, false);
}

void RestoreFlow::onSabUploadDone(const QByteArray&, bool completed)
{
    if (cancelled())
        return;
    putEnded(m_transfer, completed);
    if (!completed) {
        failUpload(QStringLiteral("app.sab.writing"));
        return;
    }
    m_total += m_unit;
    setProgressValue(m_total);
    if (m_sourceFolder.exists(SessionName)) {
        setProgressLabel(tr("Upload %1 to %2 ...").arg(SessionName, QStringLiteral("zel_session.xml.writing")));
        LOG_INFO() << "start to upload zel_session.xml to zel_session.xml.writing ...";
        putFile(SessionName, QStringLiteral("zel_session.xml.writing"), &RestoreFlow::onSessionTransferDone, false);
    } else {
        // Goes on as if the upload had ended well. m_sessionUploaded still comes out false,
        // because onSessionUploadDone also looks for the file in the folder.
        onSessionUploadDone(QByteArray(), true);
    }
}

// A session file that did not arrive does not stop the restore. It is left out of the plan, so
// that the device is not asked to rename an unfinished file.
bool RestoreFlow::onSessionUploadDone(const QByteArray&, bool completed)
{
    m_sessionUploaded = completed && m_sourceFolder.exists(SessionName);
    if (!completed) {
        // The controller keeps its own session file then.
        LOG_ERROR() << "transfer is not complete yet";
        LOG_WARN() << "the session file was not uploaded; the controller keeps its session data";
    }
    m_total += m_unit;
    setProgressValue(m_total);
    startStaging();
    return true;
}

// Does what is needed after a real transfer, the test for a cancel and the closing of the record,
// before the common step. onSabUploadDone calls that step directly when there was no transfer.
void RestoreFlow::onSessionTransferDone(const QByteArray& buffer, bool completed)
{
    if (cancelled())
        return;
    putEnded(m_transfer, completed);
    onSessionUploadDone(buffer, completed);
}

// Works out the steps from three lists: the kits the device runs, those of the image sent and
// those the application names. From here on the flow is in its staging, which changes what a
// failure has to tell and to undo.
void RestoreFlow::startStaging()
{
    QByteArray bytes;
    QString error;
    QList<ControllerFiles::ImageKit> imageKits;
    if (readWholeFile(m_sourceFolder.absoluteFilePath(ScodeName), &bytes, &error))
        ControllerFiles::checkScode(bytes, &imageKits);
    QList<ControllerFiles::ImageKit> appKits;
    if (readWholeFile(m_sourceFolder.absoluteFilePath(SabName), &bytes, &error))
        appKits = ControllerFiles::sabKits(bytes);
    m_plan = Staging::plan(true, m_sessionUploaded, deviceKits(), imageKits, appKits);
    m_staging = true;
    m_confirmed = 0;
    m_stepUnanswered = false;
    // Kept apart from m_total, because the bar is computed anew from this base for each step, not
    // moved on by adding.
    m_stagingBase = m_total;
    runStagingStep();
}

// Sends one step and returns; onStepResponded counts it and calls this again. So there is never
// more than one step without an answer, which is what makes the count a true picture of the
// device.
void RestoreFlow::runStagingStep()
{
    // With four steps and one of them confirmed, the bar stands at the base plus 2 * m_unit * 1 /
    // 4, which is half a unit. An empty plan would divide by zero but for the qMax.
    const int steps = int(m_plan.steps.size());
    // The steps share the two units the renames of the chain take.
    setProgressValue(m_stagingBase + 2 * m_unit * m_confirmed / qMax(1, steps));
    if (m_confirmed >= steps) {
        m_total = m_stagingBase + 2 * m_unit;
        // The staging is whole now, so a later message must no longer speak of a half one.
        m_staging = false;
        restartApp();
        return;
    }
    const Staging::Step step = m_plan.steps.at(m_confirmed);
    // Written before the step goes: a program ended meanwhile knows what
    // may be staged once it starts again.
    recordStaging(m_plan, m_confirmed, true, m_command);
    auto* listener = new GeneralDatagramListener<RestoreFlow>(this, nullptr, &RestoreFlow::onStepResponded,
                                                              &RestoreFlow::onStepError);
    if (step.kind == Staging::Step::Save) {
        SedonaProxy* proxy = requireProxy("save");
        if (!proxy) {
            // Not yet handed to a request, so it still belongs to this method and has to be freed
            // here.
            delete listener;
            finishWork(false, m_flowName);
            return;
        }
        setProgressLabel(tr("Save the application on %1 ...").arg(deviceLabel()));
        LOG_INFO() << "save the application, so that app.sab.bak holds the one it runs ...";
        startReplyWatch();
        // False means that the step was not sent. The timer is stopped, as no answer will come,
        // and the step fails with that reason.
        if (!proxy->saveAppAsStagingStep(this, listener)) {
            // A staging left earlier on the device is not put right yet.
            stopReplyWatch();
            failStep(tr("it was not sent, as a staging left on the device earlier is not put right yet"));
        }
        return;
    }
    SoxCommander* commander = requireCommander("rename");
    if (!commander) {
        delete listener;
        finishWork(false, m_flowName);
        return;
    }
    setProgressLabel(tr("Rename %1 to %2 ...").arg(step.from, step.to));
    LOG_INFO() << QStringLiteral("rename %1 to %2 ...").arg(step.from, step.to);
    startReplyWatch();
    commander->fileRename(step.from, step.to, listener);
}

void RestoreFlow::onStepResponded(quint8, char cmd, const QByteArray&, IDatagramListener*)
{
    if (!replyAwaited()) {
        LOG_WARN() << "ignored a reply that came after the time-out";
        return;
    }
    stopReplyWatch();
    const Staging::Step step = m_plan.steps.value(m_confirmed);
    // '!' is a refusal for either kind of step. A rename is confirmed by 'B' alone, while for a
    // save any answer other than '!' counts as done.
    if (cmd == '!' || (step.kind == Staging::Step::Rename && cmd != 'B')) {
        failStep(cmd == '!' ? tr("it refused") : tr("it gave an unexpected answer"));
        return;
    }
    if (step.kind == Staging::Step::Rename)
        putRenamed(step.from);
    // Counted only after the answer, so m_confirmed never includes a step that the device may not
    // have carried out.
    ++m_confirmed;
    runStagingStep();
}

void RestoreFlow::onStepError(quint8, IDatagramListener*)
{
    if (!replyAwaited())
        return;
    stopReplyWatch();
    failStep(tr("it refused"));
}

void RestoreFlow::onReplyTimeout()
{
    // Set before failStep, which words the message by it. No detail is passed, since without an
    // answer there is none.
    m_stepUnanswered = true;
    failStep(QString());
}

// Ends the flow at the step that m_confirmed points to. m_staging stays true on purpose, as
// deviceChanges and leaveStagingToRecovery both need it to know that part of the plan may stand on
// the device.
void RestoreFlow::failStep(const QString& detail)
{
    const Staging::Step step = m_plan.steps.value(m_confirmed);
    LOG_ERROR() << step.inWords() << "failed:" << (detail.isEmpty() ? QStringLiteral("no answer") : detail);
    setProgressValue(m_maximum);
    closeProgress();
    finishWork(false, m_flowName);
    // Without an answer the step may have been carried out: deviceChanges says what then stands.
    const QString what = m_stepUnanswered ? tr("%1 did not answer %2").arg(deviceLabel(), step.inWords())
                                          : tr("%1 did not carry out %2 (%3)").arg(deviceLabel(), step.inWords(), detail);
    const QString text = tr("%1; the application was not restarted.\n\n%2").arg(what, deviceChanges());
    if (m_stepUnanswered)
        tellTimeoutReport(tr("%1: %2 was not answered; the application was not restarted. %3")
                              .arg(m_command, step.inWords(), deviceChanges()));
    // Queued first, so that it comes before the report of putting it right.
    report(step.kind == Staging::Step::Save ? tr("Save Failed") : tr("Rename Failed"), text);
    leaveStagingToRecovery(!m_stepUnanswered);
}

void RestoreFlow::restartApp()
{
    SedonaProxy* proxy = requireProxy("restartApp");
    if (!proxy) {
        finishWork(false, m_flowName);
        return;
    }
    m_total += m_unit;
    setProgressValue(m_total);
    setProgressLabel(tr("Restart app ..."));
    noteSentApplication(m_sourceFolder.absoluteFilePath(SabName));
    // The plan has been carried out in full, so a pending note for this device no longer holds and
    // is cleared before the finished staging is recorded.
    Staging::clearPending(proxy->toString());
    // Kept until the device is read again (see UploadAppFlow::restartApp).
    recordStaging(m_plan, int(m_plan.steps.size()), false, m_command);
    LOG_INFO() << "restart app ...";
    proxy->restartApp(m_command);
    onCompleted();
}

void RestoreFlow::onCompleted()
{
    m_total += m_unit;
    setProgressLabel(tr("Completed!"));
    setProgressValue(m_total);
    // Whether the device runs what it was sent is known once it answers again.
    emit updateStatusMessage(tr("The backup was sent; the device restarts its application."), 3000);
    emit appRestarting();
    finishWork(true, QStringLiteral("RestoreFlow"));
}

// ---------------------------------------------------------------------------
// SaveKitTreeFlow

SaveKitTreeFlow::SaveKitTreeFlow(IDeviceContext* context)
    : RestoreFlow(context)
{
    // Set in the body and not in the list above, because these members belong to the base class,
    // whose constructor has already given them the values for a restore.
    m_maximum = 28 * m_unit;
    m_flowName = QStringLiteral("SaveKitTreeFlow");
    m_command = tr("Apply");
}

SaveKitTreeFlow::~SaveKitTreeFlow() { LOG_TRACE() << "destructor"; }

void SaveKitTreeFlow::run()
{
    afterRightsRead([this] { runKnowingRights(); });
}

void SaveKitTreeFlow::runKnowingRights()
{
    if (refusedForRights(3, tr("The user %1 has no right to replace the application and kits of %2, so the checked "
                               "kits cannot be applied.")))
        return;
    // Each check tells the user itself, and the first that fails ends the line, so one box at most
    // is shown. None of them has sent or built anything yet.
    if (!checkKitsInUse() || !checkKitFiles() || reportMissingCompiler())
        return;
    readDeviceImage([this] { confirmAndBuild(); });
}

// Goes on once the device's image is known. The question comes before the build, so a No leaves
// neither files in the temporary folder nor anything on the device.
void SaveKitTreeFlow::confirmAndBuild()
{
    if (refusedForUnreadDeviceImage())
        return;
    // The question runs the event loop: the flow may go with its panel.
    const QPointer<SaveKitTreeFlow> self(this);
    if (!confirm(tr("Install Kits"),
                 tr("Apply the checked kits to %1?\n\nThis replaces the kits (kits.scode) and the application "
                    "(app.sab) on the device with ones built for the checked kits, and restarts its application.")
                     .arg(deviceLabel()))) {
        if (self)
            LOG_INFO() << "kit changes not confirmed";
        return;
    }
    if (!self)
        return;
    // Worked out before anything is sent, while the session's data still describes the kits the
    // device runs. Later messages and the noted change use this list.
    m_kitChanges = plannedKitChanges();
    startTiming();
    LOG_INFO() << "start to save kits tree changes ...";
    createProgressDialog(tr("Apply changes ..."), 0, m_maximum);
    m_total = 0;
    setProgressLabel(tr("Clean up provision folder ..."));
    LOG_INFO() << "clean up temp provision directory ...";
    prepareProvisionDir();
    m_total += m_unit;
    setProgressValue(m_total);
    checkCompatibility();
}

QStringList SaveKitTreeFlow::plannedKitChanges() const
{
    ISedonaData* data = m_context && m_context->sedonaProxy() ? m_context->sedonaProxy()->getData() : nullptr;
    Schema* schema = data ? data->schema() : nullptr;
    if (!schema)
        return {};
    QHash<QString, const KitPart*> running;
    for (const Kit* kit : schema->kits()) {
        if (kit)
            running.insert(kit->name(), kit->kitPart());
    }
    QStringList changes;
    for (const KitPart* part : m_context->kits()) {
        if (!part)
            continue;
        // take() removes the kit from the map, so what is left in it after the loop are the kits
        // that are no longer checked.
        const KitPart* now = running.take(part->name());
        if (!now)
            changes << tr("add %1 %2").arg(part->name(), part->version().toString());
        else if (*now != *part)
            changes << tr("%1 %2 in place of %3")
                           .arg(part->name(), part->version().toString(), now->version().toString());
    }
    // In the device's kit order.
    for (const Kit* kit : schema->kits()) {
        if (kit && running.contains(kit->name()))
            changes << tr("remove %1").arg(kit->name());
    }
    return changes;
}

QString SaveKitTreeFlow::deviceChanges() const
{
    const QString text = RestoreFlow::deviceChanges();
    if (m_kitChanges.isEmpty())
        return text;
    const QString kits = m_kitChanges.join(QStringLiteral(", "));
    // Until a step was confirmed or left open, nothing is staged, and the kit changes can be
    // called not made. After that the text only says that they were sent.
    if (!m_staging || (m_confirmed == 0 && !m_stepUnanswered))
        return text + QLatin1Char(' ') + tr("These kit changes were not made: %1.").arg(kits);
    return text + QLatin1Char(' ') + tr("The kit changes sent: %1.").arg(kits);
}

QString SaveKitTreeFlow::sentFileInWords(const QString& remoteName) const
{
    // The files of this flow were built by it and come from no backup, so they are named by their
    // content. Any name that does not begin with kits.scode is taken for the application.
    return remoteName.startsWith(ScodeName) ? tr("the kits (kits.scode) built for the checked kits")
                                            : tr("the application (app.sab) built for the checked kits");
}

// Stops kits from being removed while components still need them. Without an application to look
// at the check passes, as there is nothing to compare.
bool SaveKitTreeFlow::checkKitsInUse()
{
    Sax* sax = m_context ? m_context->sax() : nullptr;
    if (!sax)
        return true;
    QSet<QString> chosen;
    for (const KitPart* part : m_context->kits()) {
        if (part)
            chosen.insert(part->name());
    }
    QMap<QString, QStringList> users;
    collectComponentsOfOtherKits(sax->app(), QString(), chosen, users);
    if (users.isEmpty())
        return true;
    LOG_WARN() << "kits used by the application are not checked:" << QStringList(users.keys()).join(QLatin1Char(','));
    // At most five components are named per kit: seven users of one kit give five paths and "and 2
    // more", so that the box stays readable for a large application.
    const int shown = 5;
    QStringList lines;
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        QString line = tr("%1, used by %2").arg(it.key(), QStringList(it.value().mid(0, shown)).join(QStringLiteral(", ")));
        if (it.value().size() > shown)
            line += tr(" and %n more", nullptr, int(it.value().size() - shown));
        lines << line;
    }
    warn(tr("Kits Still In Use"),
         tr("These kits are not checked, but components of the application use them:\n\n%1\n\nCheck the kits "
            "again, or delete these components first. Nothing was changed on the device.")
             .arg(lines.join(QLatin1Char('\n'))));
    return false;
}

// Collects every missing file before it speaks, so that the user can put them all in place in one
// go. Without the device's data there is no folder to look in and the check passes.
bool SaveKitTreeFlow::checkKitFiles()
{
    ISedonaData* data = m_context && m_context->sedonaProxy() ? m_context->sedonaProxy()->getData() : nullptr;
    if (!data)
        return true;
    // The kits image is built from the kit files: without one nothing can be built.
    QStringList missing;
    for (const KitPart* part : m_context->kits()) {
        if (part && !part->exists(data))
            missing << part->kitFileName();
    }
    if (missing.isEmpty())
        return true;
    const QString kitsFolder = QDir::toNativeSeparators(data->sedonaDataDir().absoluteFilePath(QStringLiteral("kits")));
    LOG_WARN() << "kit files missing in" << kitsFolder << ":" << missing.join(QLatin1Char(','));
    warn(tr("Kit Files Missing"),
         tr("The data folder has no kit file for these checked kits:\n\n%1\n\nPut the kit files into %2, or choose "
            "a version of these kits that is there. Nothing was changed on %3.")
             .arg(missing.join(QLatin1Char('\n')), kitsFolder, deviceLabel()));
    return false;
}

QStringList SaveKitTreeFlow::kitFilesWithoutCode() const
{
    ISedonaData* data = m_context && m_context->sedonaProxy() ? m_context->sedonaProxy()->getData() : nullptr;
    QStringList files;
    if (!data)
        return files;
    for (const KitPart* part : m_context->kits()) {
        if (!part)
            continue;
        const QFileInfoList found = KitNames::kitFiles(
            QDir(data->sedonaDataDir().absoluteFilePath(QStringLiteral("kits/") + part->name())), part->name(),
            part->checksumText(), &part->version());
        // A kit is listed only when files were found for it and none of them holds code; a single
        // one with code is enough to build from. The first file found stands for the kit in the
        // message.
        if (!found.isEmpty() && std::none_of(found.begin(), found.end(), [](const QFileInfo& file) {
                return KitDB::kitFileHoldsCode(file.absoluteFilePath());
            }))
            files << found.first().fileName();
    }
    return files;
}

// Only the sys kit decides: from version 2.0 on it needs 4-byte block indexes. Without a sys kit
// in the list the answer is no, whatever the other kits are.
bool SaveKitTreeFlow::needs4ByteBix(const QList<KitPart*>& kits)
{
    const KitVersion limit(QStringLiteral("2.0"));
    for (const KitPart* part : kits) {
        if (part && part->name() == QLatin1String("sys") && part->version().compare(limit) >= 0)
            return true;
    }
    return false;
}

bool SaveKitTreeFlow::needs4ByteBix() const { return m_context && needs4ByteBix(m_context->kits()); }

// The largest kits.scode that may be sent, in bytes: 1048576 with 4-byte block indexes and 255996
// with any other size, including one not yet decided.
qint64 SaveKitTreeFlow::scodeSizeLimit(int blockIndexSize) { return blockIndexSize == 4 ? 0x100000 : 255996; }

// Settles m_blockIndexSize before the build. An older sys kit means 2 at once; otherwise the
// compiler has to support 4, which is known from an earlier run or found out by asking it for its
// version.
void SaveKitTreeFlow::checkCompatibility()
{
    if (!needs4ByteBix()) {
        m_blockIndexSize = 2;
        m_total += m_unit;
        setProgressValue(m_total);
        buildScode();
        return;
    }
    const QString program = compilerProgram();
    bool supports = false;
    if (cachedCompilerOptions(program, &supports)) {
        // decideBixSize sets the size and tells the user when it cannot, so all that is left here
        // on a failure is to close the dialog.
        if (decideBixSize(supports) && m_blockIndexSize != 0) {
            m_total += m_unit;
            setProgressValue(m_total);
            buildScode();
        } else {
            closeProgress();
        }
        return;
    }
    setProgressLabel(tr("Start to check compatibility ..."));
    LOG_INFO() << "start to check sedonac, svm and kit compatibility ...";
    runCompiler(QStringLiteral("-ver"), &SaveKitTreeFlow::onSedonacDetected, &SaveKitTreeFlow::onSedonacDetectFailed);
    LOG_INFO() << QStringLiteral("[CMD] start to detect sedona compiler: %1 %2").arg(program, QStringLiteral("-ver"));
}

void SaveKitTreeFlow::onSedonacDetected(int exitCode, QProcess::ExitStatus exitStatus)
{
    disconnectProcess();
    if (exitStatus == QProcess::CrashExit) {
        LOG_ERROR() << "command crashed with exitCode: " << exitCode;
        closeProgress();
        warn(tr("Sedona Compiler Detect Error"), tr("The Sedona compiler crashed."));
        return;
    }
    const QString output = processOutput();
    if (hasFailureText(output, true)) {
        LOG_ERROR() << "failed to detect sedona compiler: " << output;
        closeProgress();
        warnCompilerFailure(tr("Sedona Compiler Detect Error"),
                            tr("The Sedona compiler %1 could not tell which applications it can build, so nothing "
                               "was sent to %2; the device was not changed.")
                                .arg(QDir::toNativeSeparators(compilerProgram()), deviceLabel()),
                            output);
        return;
    }
    bool found = false;
    const bool supports = parseSedonacOptions(output, &found);
    // Only a clean answer is remembered: a run that failed (no Java, say)
    // must be asked again once the user has fixed it.
    if (found && exitCode == 0)
        storeCompilerOptions(compilerProgram(), supports);
    // An answer without the option arrives here as false, and decideBixSize then explains what is
    // missing on the side of the compiler.
    if (decideBixSize(supports) && m_blockIndexSize != 0) {
        m_total += m_unit;
        setProgressValue(m_total);
        buildScode();
    } else {
        closeProgress();
    }
}

void SaveKitTreeFlow::onSedonacDetectFailed(QProcess::ProcessError process_error)
{
    disconnectProcess();
    handleProcessError(process_error, processOutput());
    warn(tr("Sedona Compiler Detect Error"), tr("The Sedona compiler could not be run: %1").arg(compilerProgram()));
}

// Sets a size of 4 only when compiler, device and kits agree on it. When the kits need it and one
// side lacks it, the message lists just that side and its remedy, or both.
bool SaveKitTreeFlow::decideBixSize(bool compilerSupports)
{
    ISedonaData* data = deviceData("decideBixSize");
    if (!data)
        return false;
    const bool deviceSupports = data->getBixSize() == 4;
    if (compilerSupports && deviceSupports) {
        if (needs4ByteBix()) {
            m_blockIndexSize = 4;
            return true;
        }
        // Not reached from this flow's own calls, which are made only after needs4ByteBix has said
        // yes.
        LOG_ERROR() << "sys kit must support 4 byte bix here";
        return false;
    }
    if (needs4ByteBix()) {
        QStringList lines;
        lines << tr("We detect some compatibility issues of larger sedona app support:");
        if (!compilerSupports)
            lines << tr("  * Sedona Compiler NOT support larger sedona app");
        if (!deviceSupports)
            lines << tr("  * Sedona VM NOT support larger sedona app");
        lines << QString() << tr("You can try:");
        if (!compilerSupports)
            lines << tr("  * Upgrade sedona compiler with larger sedona app support");
        if (!deviceSupports)
            lines << tr("  * Flash new firmware with larger sedona app support");
        lines << QString()
              << tr("Or you can downgrade sys kit older than v%1 to run without larger sedona app support.")
                     .arg(QStringLiteral("2.0"))
              << QString() << tr("Please contact Ondrix support team if you have any question.");
        KitManagementUi::showMessage(m_context ? m_context->widget() : nullptr, QMessageBox::Warning,
                                     tr("Compatibility Issue"),
                                     lines.join(QLatin1Char('\n')), QMessageBox::Ok);
        return false;
    }
    LOG_ERROR() << "sys kit must support 4 byte bix here";
    return false;
}

// Writes the compiler's input for the kits image. On a kit that cannot be written it returns
// nothing at all and puts the reason into error, so half a list of kits is never compiled.
QByteArray SaveKitTreeFlow::kitsXml(const QList<KitPart*>& kits, int blockIndexSize, QString* error)
{
    // Kit names are Sedona identifiers and versions dotted numbers; anything
    // else would change the meaning of the compiler input.
    static const QRegularExpression nameRule(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    static const QRegularExpression versionRule(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    QString text;
    text += QStringLiteral("<sedonaCode\n");
    const auto attr = [&text](const char* name, const QString& value) {
        text += QStringLiteral("  %1=\"%2\"\n").arg(QLatin1String(name), value);
    };
    attr("name", QStringLiteral("zel_provision"));
    attr("endian", QStringLiteral("little"));
    attr("armDouble", QStringLiteral("false"));
    attr("blockSize", QStringLiteral("4"));
    // Any other value leaves the attribute out, and the compiler is not told a size.
    if (blockIndexSize == 2 || blockIndexSize == 4)
        attr("blockIndexSize", QString::number(blockIndexSize));
    attr("refSize", QStringLiteral("4"));
    attr("main", QStringLiteral("sys::Sys.main"));
    attr("debug", QStringLiteral("false"));
    attr("test", QStringLiteral("false"));
    text += QStringLiteral(">\n");
    for (const KitPart* part : kits) {
        if (!part)
            continue;
        const QString version = part->version().toString();
        if (!nameRule.match(part->name()).hasMatch() || !versionRule.match(version).hasMatch()) {
            if (error)
                *error = QStringLiteral("invalid kit name or version: %1 %2").arg(part->name(), version);
            return QByteArray();
        }
        // Ties each kit to its version and checksum, so that another build of the same version is
        // not taken: kit a, version 1.0.2, checksum 1a2b3c4d gives the entry "a
        // 1.0.2=,0x1a2b3c4d".
        text += QStringLiteral("  <depend on=\"%1 %2=,0x%3\"/>\n").arg(part->name(), version, part->checksumText());
    }
    text += QStringLiteral("</sedonaCode>\n");
    return text.toUtf8();
}

// Returns the path of the written file, or an empty text when the input could not be made or
// written; buildScode tells the user of either case in the same words.
QString SaveKitTreeFlow::generateKitsXmlFile(int blockIndexSize)
{
    QString error;
    const QByteArray text = kitsXml(m_context ? m_context->kits() : QList<KitPart*>(), blockIndexSize, &error);
    if (text.isEmpty()) {
        LOG_ERROR() << error;
        return QString();
    }
    if (blockIndexSize == 2 || blockIndexSize == 4)
        LOG_INFO() << "generate kits.scode with " << blockIndexSize << " bytes";
    LOG_DEBUG() << "generate kits.xml: " << QString::fromUtf8(text);
    const QString path = QDir(m_provisionDir).absoluteFilePath(QStringLiteral("kits.xml"));
    QFile file(path);
    // Writing fewer bytes than the text has counts as a failure too, as the compiler would read a
    // file that is cut off.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        LOG_ERROR() << "can not open file " << path << "error: " << file.errorString();
        return QString();
    }
    LOG_INFO() << path << " is generated";
    return path;
}

bool SaveKitTreeFlow::buildScode()
{
    setProgressLabel(tr("Build %1 ...").arg(ScodeName));
    LOG_INFO() << "start to build kits.scode ...";
    const QString path = generateKitsXmlFile(m_blockIndexSize);
    if (path.isEmpty()) {
        closeProgress();
        warn(tr("%1 Building Error").arg(ScodeName), tr("Can not write the compiler input kits.xml."));
        return true;
    }
    runCompiler(path, &SaveKitTreeFlow::onScodeCompiled, &SaveKitTreeFlow::onScodeCompilationFailed);
    LOG_INFO() << QStringLiteral("[CMD] start to build kits.scode: %1 %2").arg(compilerProgram(), path);
    return true;
}

// The built image has to pass in this order: no failure of the compiler, a size within the limit,
// and the layout of the device. Only then is it moved to the stage folder and the application
// built.
void SaveKitTreeFlow::onScodeCompiled(int exitCode, QProcess::ExitStatus exitStatus)
{
    disconnectProcess();
    if (exitStatus == QProcess::CrashExit) {
        LOG_ERROR() << "command crashed with exitCode: " << exitCode;
        closeProgress();
        warn(tr("%1 Building Error").arg(ScodeName), tr("The Sedona compiler crashed."));
        return;
    }
    const QString output = processOutput();
    const QDir provision(m_provisionDir);
    const QString scode = provision.absoluteFilePath(ScodeName);
    if (hasFailureText(output, true) || !QFileInfo::exists(scode)) {
        LOG_ERROR() << "failed to build kits.scode: " << output;
        closeProgress();
        const QString kitsFolder =
            QDir::toNativeSeparators(QDir::cleanPath(m_context->binDir().absoluteFilePath(QStringLiteral("../kits"))));
        // Kit files of a manifest alone (as shipped for browsing kits) give
        // the compiler nothing to build from: said in place of its trace.
        const QStringList withoutCode = kitFilesWithoutCode();
        warnCompilerFailure(tr("%1 Building Error").arg(ScodeName),
                            withoutCode.isEmpty()
                                ? tr("The Sedona compiler could not build the kits (kits.scode) for the checked kits "
                                     "from the kit files in %1, so nothing was sent to %2; the device was not "
                                     "changed.")
                                      .arg(kitsFolder, deviceLabel())
                                : tr("The kit files %1 in %2 hold only their manifest and no code, so the Sedona "
                                     "compiler could not build the kits (kits.scode) from them; nothing was sent to "
                                     "%3, and the device was not changed.")
                                      .arg(withoutCode.join(QStringLiteral(", ")), kitsFolder, deviceLabel()),
                            output);
        return;
    }
    LOG_INFO() << "kits.scode is compiled successfully: " << output;
    const qint64 size = QFileInfo(scode).size();
    // The limit follows the size of the block indexes: an image of 600000 bytes passes with 4 and
    // is too large with 2.
    const qint64 limit = scodeSizeLimit(m_blockIndexSize);
    if (size > limit) {
        LOG_INFO() << "kits.scode's file size is too big: " << size;
        const QString limitText = m_blockIndexSize == 4 ? QStringLiteral("1MB") : QStringLiteral("250kb");
        warn(tr("Warning"), tr("%1\nPlease uninstall any unused kits and try again.\nIf in doubt please contact your "
                               "support channel.")
                                .arg(tr("You have too many kits installed, kits installed exceeded the max size for "
                                        "kit.scode %1.")
                                         .arg(limitText)));
        LOG_INFO() << "kits.scode file is too big, terminating...";
        closeProgress();
        return;
    }
    QByteArray built;
    QString readError;
    readWholeFile(scode, &built, &readError);
    const QString refusal = deviceImageRefusal(built, tr("The kits.scode built for the checked kits"));
    if (!refusal.isEmpty()) {
        LOG_ERROR() << "kits.scode not sent:" << refusal;
        closeProgress();
        finishWork(false, m_flowName);
        warn(tr("Incompatible kits.scode"), refusal);
        return;
    }
    // Moved out of the compiler's folder under its final name; once app.sab lies beside it, the
    // stage folder serves as the source of the upload.
    if (!QFile::rename(scode, provision.absoluteFilePath(QStringLiteral("stage/kits.scode")))) {
        LOG_ERROR() << "can not move kits.scode to the stage folder";
        closeProgress();
        return;
    }
    m_total += m_unit;
    setProgressValue(m_total);
    buildSab();
}

void SaveKitTreeFlow::onScodeCompilationFailed(QProcess::ProcessError process_error)
{
    disconnectProcess();
    handleProcessError(process_error, processOutput());
    warn(tr("%1 Building Error").arg(ScodeName), tr("The Sedona compiler could not be run: %1").arg(compilerProgram()));
}

// The application is written as XML for the checked kits, not for those the device runs, and then
// compiled to app.sab.
bool SaveKitTreeFlow::buildSab()
{
    setProgressLabel(tr("Build %1 ...").arg(SabName));
    LOG_INFO() << "start to build app.sab ...";
    Sax* sax = m_context ? m_context->sax() : nullptr;
    const QString path = QDir(m_provisionDir).absoluteFilePath(QStringLiteral("app.sax"));
    if (sax && sax->generateSaxFile(path, m_context->kits())) {
        runCompiler(path, &SaveKitTreeFlow::onSabCompiled, &SaveKitTreeFlow::onSabCompilationFailed);
        LOG_INFO() << QStringLiteral("[CMD] start to build app.sab: %1 %2").arg(compilerProgram(), path);
        return true;
    }
    // Reached when there is no application or its XML could not be written. No file has been sent
    // at this point.
    LOG_WARN() << "failed to generate app.sax file";
    disconnectProcess();
    handleProcessError(QProcess::ProcessError(0), processOutput());
    warn(tr("%1 Building Error").arg(SabName), tr("The application is not available; nothing was sent."));
    return false;
}

// The last step before the device is touched. As for kits.scode, both a clean output and an
// existing file are asked for before the flow goes on.
void SaveKitTreeFlow::onSabCompiled(int exitCode, QProcess::ExitStatus exitStatus)
{
    m_total += m_unit;
    setProgressValue(m_total);
    disconnectProcess();
    if (exitStatus == QProcess::CrashExit) {
        LOG_ERROR() << "command crashed with exitCode: " << exitCode;
        closeProgress();
        warn(tr("%1 Building Error").arg(SabName), tr("The Sedona compiler crashed."));
        return;
    }
    const QString output = processOutput();
    const QDir provision(m_provisionDir);
    if (hasFailureText(output, true) || !provision.exists(SabName)) {
        LOG_ERROR() << "failed to build app.sab: " << output;
        closeProgress();
        warnCompilerFailure(tr("%1 Building Error").arg(SabName),
                            tr("The Sedona compiler could not build the application (app.sab) for the checked kits, "
                               "so nothing was sent to %1; the device was not changed.")
                                .arg(deviceLabel()),
                            output);
        return;
    }
    LOG_INFO() << "app.sab is compiled successfully: ";
    if (!QFile::rename(provision.absoluteFilePath(SabName), provision.absoluteFilePath(QStringLiteral("stage/app.sab")))) {
        LOG_ERROR() << "can not move app.sab to the stage folder";
        closeProgress();
        return;
    }
    // From here the steps of the restore take over. The stage folder holds just kits.scode and
    // app.sab, so no session file is sent and the device keeps its own.
    m_sourceFolder = QDir(provision.absoluteFilePath(QStringLiteral("stage")));
    // Noted directly before the first upload, so that a session that breaks off can name the
    // change. finishWork takes the note back, and the destructor does so if the flow is deleted
    // earlier.
    noteDeviceChange(m_kitChanges.isEmpty()
                         ? tr("the kits applied again")
                         : tr("kit changes: %1").arg(m_kitChanges.join(QStringLiteral(", "))));
    uploadScodeWriting();
}

void SaveKitTreeFlow::onSabCompilationFailed(QProcess::ProcessError process_error)
{
    disconnectProcess();
    handleProcessError(process_error, processOutput());
    warn(tr("%1 Building Error").arg(SabName), tr("The Sedona compiler could not be run: %1").arg(compilerProgram()));
}

// Ends the flow as the restore does, but with its own status text and flow name.
void SaveKitTreeFlow::onCompleted()
{
    m_total += m_unit;
    setProgressLabel(tr("Completed!"));
    setProgressValue(m_total);
    emit updateStatusMessage(tr("Provision is completed."), 3000);
    emit appRestarting();
    finishWork(true, QStringLiteral("SaveKitTreeFlow"));
}

// ---------------------------------------------------------------------------
// SabSaxConvertFlow

SabSaxConvertFlow::SabSaxConvertFlow(const QString& filePath, IDeviceContext* context)
    : KitManagementFlow(context)
    , m_filePath(filePath)
{
}

SabSaxConvertFlow::~SabSaxConvertFlow() { LOG_TRACE() << "destructor"; }

// Swaps the ending: a.sab gives a.sax, and any other file gives .sab. The name is cut at its first
// dot, so plant.v2.sab gives plant.sax; outputCandidates covers the longer name as well.
QString SabSaxConvertFlow::expectedOutputPath(const QString& inputPath)
{
    const QFileInfo info(inputPath);
    const QString suffix = info.suffix().compare(QLatin1String("sab"), Qt::CaseInsensitive) == 0
        ? QStringLiteral("sax")
        : QStringLiteral("sab");
    return info.absoluteDir().absoluteFilePath(info.baseName() + QLatin1Char('.') + suffix);
}

void SabSaxConvertFlow::run()
{
    startTiming();
    // Said before anything else is asked or run.
    if (m_filePath.isEmpty()) {
        warn(tr("Sab/Sax Conversion"), tr("No file to convert: choose a .sab or .sax file first. Nothing was converted."));
        return;
    }
    // A folder of that name is refused here too, as isFile is true for files only.
    if (!QFileInfo(m_filePath).isFile()) {
        warn(tr("Sab/Sax Conversion"), tr("The file %1 does not exist. Nothing was converted.").arg(m_filePath));
        return;
    }
    if (reportMissingCompiler())
        return;
    createProgressDialog(tr("Converting ..."), 0, 0);
    convertSabSax(m_filePath);
}

void SabSaxConvertFlow::convertSabSax(const QString& path)
{
    // An absolute path never reads as a compiler option.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // An output file left from an earlier run must not pass for this one's.
    m_oldOutputs.clear();
    // Notes time and size of whatever already lies at the possible outputs. isNewOutput compares
    // against this after the run, so the list has to be filled before the compiler starts.
    for (const QString& candidate : outputCandidates()) {
        const QFileInfo old(candidate);
        if (old.exists())
            m_oldOutputs.insert(candidate, qMakePair(old.lastModified(), old.size()));
    }
    runCompiler(absolute, &SabSaxConvertFlow::onConversionDone, &SabSaxConvertFlow::onConversionFailed);
    LOG_INFO() << "[CMD] sedonac path: " << compilerProgram();
    LOG_INFO() << "[CMD] start to convert " << absolute << " file ...";
}

void SabSaxConvertFlow::onConversionDone(int exitCode, QProcess::ExitStatus exitStatus)
{
    disconnectProcess();
    closeProgress();
    if (exitStatus == QProcess::CrashExit) {
        LOG_ERROR() << "command crashed with exitCode: " << exitCode;
        warn(tr("Sab/Sax Conversion Error"), tr("The Sedona compiler crashed."));
        return;
    }
    const QString output = processOutput();
    const QFileInfo input(m_filePath);
    const QStringList candidates = outputCandidates();
    QString expected = candidates.first();
    // The compiler may name its output after the whole base name.
    if (!isNewOutput(expected) && isNewOutput(candidates.last()))
        expected = candidates.last();
    const bool isInput = QFileInfo(expected).absoluteFilePath() == input.absoluteFilePath();
    // Success needs a file written by this run and an output without failure text. An older file
    // of the same name does not count, however good it may be.
    if (!isNewOutput(expected) || isInput || hasFailureText(output, false)) {
        if (QFileInfo::exists(expected) && !isNewOutput(expected))
            LOG_ERROR() << "the compiler did not write " << expected << "; the file there is from an earlier run";
        LOG_ERROR() << "failed to convert " << input.baseName() << " to " << QFileInfo(expected).baseName()
                    << " error: " << output;
        const QString reason = sedonaCompilerErrorText(output);
        // The message has to tell the truth about the file on disk, and there are three cases:
        // nothing is there, a failed run wrote something, or an older file was left as it was.
        QString written = tr("Nothing was written.");
        if (!isInput && isNewOutput(expected))
            written = tr("%1 was written by the failed run; it is not a sound conversion.")
                          .arg(QDir::toNativeSeparators(expected));
        else if (!isInput && m_oldOutputs.contains(expected))
            written = tr("Nothing was written: %1 is from an earlier run and was not changed.")
                          .arg(QDir::toNativeSeparators(expected));
        warn(tr("Sab/Sax Conversion Error"),
             tr("The Sedona compiler cannot convert %1:\n\n%2\n\n%3")
                 .arg(QDir::toNativeSeparators(input.absoluteFilePath()),
                      reason.isEmpty() ? tr("it gave no reason") : reason, written));
        return;
    }
    if (input.suffix().compare(QLatin1String("sab"), Qt::CaseInsensitive) == 0)
        LOG_INFO() << "[SabSaxConvertFlow] convert sab to sax file successfully. ";
    else
        LOG_INFO() << "[SabSaxConvertFlow] convert sax to sab file successfully. ";
    emit fileConverted(expected);
    finishWork(true, QStringLiteral("SabSaxConvertFlow"));
}

// For plant.v2.sab these are plant.sax and plant.v2.sax; for pump.sab both are pump.sax. The order
// matters: onConversionDone tries the first and takes the last only when the first is not new.
QStringList SabSaxConvertFlow::outputCandidates() const
{
    const QFileInfo input(m_filePath);
    const QString expected = expectedOutputPath(m_filePath);
    return {expected, input.absoluteDir().absoluteFilePath(input.completeBaseName() + QLatin1Char('.')
                                                           + QFileInfo(expected).suffix())};
}

// New means that the file was not there before the run, or that its time or size has changed
// since. A file that does not exist is never new.
bool SabSaxConvertFlow::isNewOutput(const QString& path) const
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const auto old = m_oldOutputs.constFind(path);
    return old == m_oldOutputs.constEnd() || old->first != info.lastModified() || old->second != info.size();
}

void SabSaxConvertFlow::onConversionFailed(QProcess::ProcessError process_error)
{
    disconnectProcess();
    closeProgress();
    const QString output = processOutput();
    LOG_ERROR() << "failed to execute command, error code: " << int(process_error) << " error output: " << output;
    warn(tr("Sab/Sax Conversion Error"),
         output.isEmpty() ? tr("The Sedona compiler could not be run: %1").arg(compilerProgram()) : output);
}
