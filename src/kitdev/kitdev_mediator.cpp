/*
 * Drives one workspace of the kit development window: it holds the kit projects, opens their files
 * in editor or form views, saves them, builds them and installs the results on running apps. The
 * normalized source folder of a project is its key in m_kitInfos, and it ties together the file
 * tree, the symbol tree, the builder and the installers. Opening a file registers a view and ends
 * in mainViewChanged, after which the trees and the undo stack follow the current view. A build
 * first saves edits, then filters the requested kits, hands the rest to a KitBuilder created on
 * first use, and collects its signals for one closing message. Installing depends on that builder
 * for the kit file path, so a build has to come first. Message boxes run the event loop in the
 * middle of several methods, which therefore look up views and the workspace again afterwards.
 */
#include "kitdev_mediator.h"

#include "code_editor_view.h"
#include "code_editor_widget.h"
#include "device_mediator.h"
#include "file_tree.h"
#include "isedona_data.h"
#include "kit_install_dialogs.h"
#include "kit_xml_custom_view.h"
#include "kit_xml_util.h"
#include "manifest/kit_names.h"
#include "kitdev_data_handle.h"
#include "kitdev_main_window.h"
#include "logger.h"
#include "main_view_history.h"
#include "main_window.h"
#include "sedona_proxy.h"
#include "symbol_tree.h"
#include "utils.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMap>
#include <QMessageBox>
#include <QSettings>
#include <QStackedWidget>

namespace {
// Compared with the name of a view to tell a code editor from the kit.xml form before its widget
// is cast.
const QString EditorViewName = QStringLiteral("KitDevEditor");
const QString WindowStateKey = QStringLiteral("KitDevMainWindow/windowState");

// The absolute, cleaned form of a path, so that one folder has one key.
QString normalPath(const QString& path)
{
    // An empty path stays empty, so callers can still use it to mean "no folder".
    if (path.isEmpty())
        return path;
    // A relative path is resolved against the working directory first; then "." and ".." and
    // doubled slashes go, so "/k/a/../b/" becomes "/k/b".
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Paths name the same file; the file system here tells letter cases apart.
bool samePath(const QString& a, const QString& b)
{
    // Two empty paths do not count as the same file, so a missing record never matches a project
    // without a folder.
    return !a.isEmpty() && normalPath(a) == normalPath(b);
}

// Gives null both for a null view and for a view that does not implement KitFileView, so callers
// test the result before asking about the file on disk.
KitFileView* fileViewOf(ICustomView* view)
{
    return dynamic_cast<KitFileView*>(view);
}

// The vendor a new kit gets from its name: the name's first word, up to the
// first capital letter after its start or the first character that is not a
// letter or digit ("demoKit" gives "demo"); the compiler wants the kit name
// to begin with its vendor.
QString vendorFromKitName(const QString& name)
{
    QString vendor;
    // A capital ends the word only once something was collected: "Acme2Tools" gives "Acme2",
    // "my_kit" gives "my", and "ABKit" gives just "A". A name that starts with another character,
    // such as "_kit", gives an empty vendor.
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) || (!vendor.isEmpty() && c.isUpper()))
            break;
        vendor += c;
    }
    // Caps the vendor at 31 characters; a shorter one is returned unchanged.
    return vendor.left(31);
}
} // namespace

KitDevMediator::KitDevMediator(KitDevMainWindow* mainWindow)
    : MediatorBase(mainWindow)
    , m_mainWindow(mainWindow)
{
    defaultTabIcon = QStringLiteral("images/icons/x16/kit_dev/sedona_file.png");
    m_fileTreeModel = new FileTreeModel(this);
    m_fileTreeView = new FileTreeView(this, mainWindow);
    m_fileTreeView->setModel(m_fileTreeModel);
    m_fileTreeView->setExpandsOnDoubleClick(false);
    connect(m_fileTreeView, &FileTreeView::fileActivated, this,
            [this](const QString& path) { onFileActivated(path, 0, 0); });
    connect(m_fileTreeView, &FileTreeView::pathRenamed, this, &KitDevMediator::onFileRenamed);
}

// The views go before the models they display. The window is their parent and may already have
// destroyed them; the guarded pointers are then null and the delete does nothing.
KitDevMediator::~KitDevMediator()
{
    delete m_fileTreeView.data();
    delete m_symbolTreeView.data();
    delete m_symbolTreeModel;
    m_symbolTreeModel = nullptr;
    delete m_fileTreeModel;
    // currentKitPath tests this pointer, so a call that still arrives during teardown gets an
    // empty path instead of reading a deleted model.
    m_fileTreeModel = nullptr;
}

IWorkspaceWindow* KitDevMediator::mainWindow() const
{
    return m_mainWindow;
}

QWidget* KitDevMediator::dialogParentWidget() const
{
    return m_mainWindow;
}

bool KitDevMediator::isKitXml(const QString& path)
{
    return QFileInfo(path).fileName().compare(QLatin1String("kit.xml"), Qt::CaseInsensitive) == 0;
}

FileTreeView* KitDevMediator::fileTreeView() const
{
    return m_fileTreeView.data();
}

SymbolTreeView* KitDevMediator::symbolTreeView() const
{
    return m_symbolTreeView.data();
}

// Until this is called the symbol model is null, and selectKit and openView skip it. An editor is
// connected to the model only when it is opened, so call this before the first editor opens or its
// edits do not reach the symbol tree.
QWidget* KitDevMediator::createSymbolTree()
{
    m_symbolTreeModel = new SymbolTreeModel(this);
    m_symbolTreeView = new SymbolTreeView(m_mainWindow);
    m_symbolTreeView->setModel(m_symbolTreeModel);
    connect(m_symbolTreeView, &SymbolTreeView::fileActivated, this,
            [this](const QString& path, int line, int column) { onFileActivated(path, line, column); });
    // The expanded nodes are saved just before the model changes its symbols and restored just
    // after, so an update does not collapse what the user had opened.
    connect(m_symbolTreeModel, &SymbolTreeModel::symbolsAboutToBeUpdated, m_symbolTreeView.data(),
            &SymbolTreeView::saveExpandState);
    connect(m_symbolTreeModel, &SymbolTreeModel::symbolsUpdated, m_symbolTreeView.data(),
            &SymbolTreeView::restoreExpandState);
    return m_symbolTreeView;
}

// Adds a project or replaces the stored data of one with the same folder. The tree root is added
// only for a new key, so adding a folder twice leaves one root while the later KitInfo wins. A
// project without a source folder is kept under the empty key and is not selected.
void KitDevMediator::addKit(const KitInfo& given)
{
    KitInfo info = given;
    info.srcDir = normalPath(given.srcDir);
    const QDir src(info.srcDir);
    if (!info.srcDir.isEmpty() && !QFileInfo::exists(src.filePath(QStringLiteral("kit.xml")))) {
        // The descriptor is complete from the start, so that the kit builds
        // before its form was ever saved.
        KitXmlUtil kitXml;
        kitXml.newDocument(info.dataDir);
        const QString name = src.dirName();
        kitXml.setRootAttribute(QStringLiteral("name"), name);
        kitXml.setRootAttribute(QStringLiteral("vendor"), vendorFromKitName(name));
        kitXml.setRootAttribute(QStringLiteral("description"), QString());
        // A failed write is only logged: the project is still added, and a later save of its form
        // can create the file.
        if (!kitXml.save(src.filePath(QStringLiteral("kit.xml"))))
            LOG_WARN() << "can not write the default kit.xml in" << info.srcDir;
    }
    if (!m_kitInfos.contains(info.srcDir))
        m_fileTreeModel->addRootFolder(info.srcDir);
    // Has to follow addRootFolder, because selectKit looks the folder up in the model.
    if (!info.srcDir.isEmpty())
        selectKit(info.srcDir);
    m_kitInfos.insert(info.srcDir, info);
}

void KitDevMediator::addKits(const QList<KitInfo>& kits)
{
    for (const KitInfo& info : kits)
        addKit(info);
    // addKit selects the kit it adds, so after the loop the last one is current; this puts the
    // first one back.
    if (!kits.isEmpty())
        selectKit(normalPath(kits.first().srcDir));
}

// Makes a kit current in both trees. An empty path leaves the present selection alone, and only a
// path found in the model scrolls and expands the view.
void KitDevMediator::selectKit(const QString& srcDir)
{
    if (srcDir.isEmpty())
        return;
    const QModelIndex index = m_fileTreeModel->indexOfPath(srcDir);
    if (m_fileTreeView && index.isValid()) {
        m_fileTreeView->scrollTo(index);
        m_fileTreeView->expand(index);
    }
    m_fileTreeModel->setCurrentKit(index);
    if (m_symbolTreeModel)
        m_symbolTreeModel->setCodePath(srcDir);
}

QString KitDevMediator::currentKitPath() const
{
    // With no current kit the index is invalid and its data converts to an empty string, which
    // callers read as "none".
    return m_fileTreeModel ? m_fileTreeModel->currentKitIndex().data(Qt::UserRole).toString() : QString();
}

QString KitDevMediator::currentKitDataDir() const
{
    const QString kit = currentKitPath();
    return kit.isEmpty() ? QString() : m_kitInfos.value(normalPath(kit)).dataDir;
}

// The kit root that holds the file: the deepest kit folder above it.
QString KitDevMediator::kitPathOf(const QString& filePath) const
{
    const QString file = normalPath(filePath);
    QString best;
    // Roots can be nested, so the search does not stop at the first match: with roots /k/a and
    // /k/a/sub, the file /k/a/sub/x.sedona belongs to /k/a/sub. A file outside the roots gives an
    // empty string.
    for (const QString& root : m_fileTreeModel->rootFolderPaths()) {
        const QString kit = normalPath(root);
        // The added slash keeps /k/ab/x.sedona out of the kit /k/a, which a plain prefix test
        // would accept.
        if ((file == kit || file.startsWith(kit + QLatin1Char('/'))) && kit.size() > best.size())
            best = kit;
    }
    return best;
}

QString KitDevMediator::viewFilePath(ICustomView* view) const
{
    return view ? view->viewData(0).toString() : QString();
}

// Null while no view is open and while the form is shown, so everything built on it, from jumping
// to a line to marking build errors, does nothing in those cases.
CodeEditorView* KitDevMediator::currentCodeEditorView() const
{
    ICustomView* view = currentView();
    if (!view || view->name() != EditorViewName)
        return nullptr;
    return qobject_cast<CodeEditorView*>(view->widget());
}

CodeEditorWidget* KitDevMediator::currentEditor() const
{
    CodeEditorView* view = currentCodeEditorView();
    return view ? view->editor() : nullptr;
}

bool KitDevMediator::isCurrentViewKitXml() const
{
    ICustomView* view = currentView();
    return view && isKitXml(viewFilePath(view));
}

// Brings the rest of the window in line with the view now shown: its file content, the undo stack,
// the current kit and the selected tree row.
void KitDevMediator::onMainViewChanged()
{
    ICustomView* view = currentView();
    if (!view)
        return;
    // A view without edits follows its file when it was changed outside.
    if (KitFileView* file = fileViewOf(view); file && !view->isModified() && file->isChangedOnDisk())
        file->reloadFromDisk();
    // A view without an undo stack leaves the previously active one in place.
    if (QUndoStack* stack = undoStackOf(currentWidget()))
        m_mainWindow->setActiveUndoStack(stack);
    const QString file = viewFilePath(view);
    const QString kit = kitPathOf(file);
    // A file outside the projects keeps the current kit, so the build and install actions still
    // have a target.
    if (!kit.isEmpty())
        selectKit(kit);
    m_fileTreeModel->setCurrentFile(file);
    const QModelIndex index = m_fileTreeModel->indexOfPath(file);
    if (m_fileTreeView && index.isValid())
        m_fileTreeView->setCurrentIndex(index);
}

void KitDevMediator::onFileActivated(QString filePath)
{
    onFileActivated(filePath, 0, 0);
}

void KitDevMediator::onFileActivated(QString filePath, int lineNum)
{
    onFileActivated(filePath, lineNum, 0);
}

// Shows a file at a position. When the current editor already holds it, only the cursor moves:
// nothing is reloaded and no save is offered.
void KitDevMediator::onFileActivated(QString filePath, int lineNum, int colNum)
{
    CodeEditorView* editor = currentCodeEditorView();
    if (editor && samePath(editor->filePath(), filePath)) {
        editor->gotoLine(lineNum, colNum);
        return;
    }
    // A file without a tab may take over the current one, since openFile is called with newTab
    // false; the user is therefore asked about unsaved edits first and can stop here. A file that
    // already has a tab replaces nothing.
    if (tabIndexOfView(filePath, EditorViewName) < 0 && !promptSaveCurrentView())
        return;
    openFile(filePath, false);
    editor = currentCodeEditorView();
    // The path is checked again because openFile may have shown a warning for a missing file, or
    // opened kit.xml as a form, which has no line to go to.
    if (editor && samePath(editor->filePath(), filePath))
        editor->gotoLine(lineNum, colNum);
    updateBuildErrors();
}

// Moves open views along with a rename in the file tree, for a single file as well as for a folder
// with files below it.
void KitDevMediator::onFileRenamed(QString oldPath, QString newPath)
{
    const QString from = normalPath(oldPath);
    const QString to = normalPath(newPath);
    if (!tabWidget || from.isEmpty() || to.isEmpty())
        return;
    // Every view of the file, or of a file below a renamed folder, reopens
    // on the new path in its place; its unsaved text goes with it.
    for (int i = 0; i < tabWidget->count(); ++i) {
        auto* stack = qobject_cast<QStackedWidget*>(tabWidget->widget(i));
        ICustomView* view = stack ? views.value(stack->currentWidget()) : nullptr;
        if (!view)
            continue;
        const QString file = normalPath(viewFilePath(view));
        QString moved;
        if (file == from)
            moved = to;
        else if (file.startsWith(from + QLatin1Char('/')))
            moved = to + file.mid(from.size());
        if (moved.isEmpty())
            continue;
        auto* handle = new KitDevDataHandle(view->name(), moved, undoStackOf(view->widget()));
        // Set before the view moves, so that viewFilePath already answers with the new path to
        // anything the move sets off.
        view->setViewData(moved, 0);
        // An editor keeps its text, edited or not; so does the form, which
        // reads the file again only when it holds no edits.
        if (auto* editor = qobject_cast<CodeEditorView*>(view->widget()))
            editor->moveTo(moved, handle);
        else if (auto* form = qobject_cast<KitXmlCustomView*>(view->widget()))
            form->moveTo(moved, handle);
        else
            view->init(handle, view->viewId());
        tabWidget->setTabText(i, QFileInfo(moved).fileName());
        // Applied after the title was replaced, so that the modified state is shown on the new
        // title.
        showModified(view->widget(), view->isModified());
    }
    // Sent once, after the loop, so that the trees and the current kit are looked up by the new
    // paths.
    emit mainViewChanged();
}

// Opens a file in its default kind of view. A file that already has a tab is brought to the front
// and newTab has no effect.
void KitDevMediator::openFile(const QString& path, bool newTab)
{
    if (!QFileInfo::exists(path)) {
        QMessageBox::warning(dialogParentWidget(), tr("File Error"), tr("Source file %1 does not exist.").arg(path),
                             QMessageBox::Ok);
        return;
    }
    const int tab = tabIndexOfView(path, EditorViewName);
    if (tab >= 0) {
        tabWidget->setCurrentIndex(tab);
        // Emitted by hand because a tab widget reports no change when the index set is already the
        // current one.
        emit mainViewChanged();
        return;
    }
    openView(path, newTab, true, true);
}

// Creates a view of a file and wires it up. The view is registered and inserted first, then
// connected, and loaded last; customViewAllowed false shows kit.xml as text.
void KitDevMediator::openView(const QString& path, bool newTab, bool addHistory, bool customViewAllowed)
{
    if (!tabWidget)
        return;
    ICustomView* view = nullptr;
    QIcon icon;
    if (customViewAllowed && isKitXml(path)) {
        auto* form = new KitXmlCustomView(this, tabWidget);
        const QString kit = kitPathOf(path);
        // The form needs its data folder before init loads the file. A kit.xml outside the
        // projects borrows the folder of the current kit.
        form->setDataDir(kit.isEmpty() ? currentKitDataDir() : m_kitInfos.value(kit).dataDir);
        connect(form, &KitXmlCustomView::fileModificationChanged, m_fileTreeModel, &FileTreeModel::setFileModified);
        view = form;
        icon = QIcon(QStringLiteral("images/icons/x16/custom_view.png"));
    } else {
        auto* editor = new CodeEditorView(this, tabWidget);
        view = editor;
        if (QFileInfo(path).suffix() == QLatin1String("sedona"))
            icon = QFileIconProvider().icon(QFileInfo(path));
        else
            icon = QIcon(QStringLiteral("images/icons/x16/kit_dev/sedona_file.png"));
        // Connected before init, so that a change of the modified state reported during loading
        // already reaches the trees.
        connect(editor, &CodeEditorView::fileModificationChanged, m_fileTreeModel, &FileTreeModel::setFileModified);
        if (m_symbolTreeModel)
            connect(editor, &CodeEditorView::fileModificationChanged, m_symbolTreeModel,
                    &SymbolTreeModel::onFileModificationChanged);
    }
    QWidget* widget = view->widget();
    registerView(widget, view);
    // Holding Alt asks for a new tab even when the caller did not.
    insertView(widget, QFileInfo(path).fileName(), icon, newTab || isAltPressed());
    // The tab is marked like the file in the tree.
    const auto markTab = [this, widget](const QString&, bool modified) { showModified(widget, modified); };
    if (auto* form = qobject_cast<KitXmlCustomView*>(widget))
        connect(form, &KitXmlCustomView::fileModificationChanged, this, markTab);
    else if (auto* editor = qobject_cast<CodeEditorView*>(widget))
        connect(editor, &CodeEditorView::fileModificationChanged, this, markTab);
    auto* handle = new KitDevDataHandle(view->name(), path, undoStackOf(widget));
    // The path has to be set before mainViewChanged is emitted below, since onMainViewChanged
    // reads it through viewFilePath to find the kit and the tree row.
    view->setViewData(path, 0);
    view->init(handle, generateViewId());
    // Switching between form and editor passes false here, so it leaves no extra step in the
    // history.
    if (addHistory) {
        if (MainViewHistory* history = viewHistory())
            history->add(view->name(), path);
    }
    emit mainViewChanged();
}

// Picks what to show when a workspace opens: kit.xml, else the first .sedona file in the order of
// the tree, else a default tab. Without a current kit it opens nothing.
void KitDevMediator::openDefaultFile()
{
    const QModelIndex kit = m_fileTreeModel->currentKitIndex();
    if (!kit.isValid())
        return;
    // The tree model loads folders on demand; without this a kit that was not expanded yet could
    // look empty.
    if (m_fileTreeModel->canFetchMore(kit))
        m_fileTreeModel->fetchMore(kit);
    const QStringList children = m_fileTreeModel->childPaths(kit);
    if (children.isEmpty())
        return;
    QString kitXml;
    QString sedona;
    for (const QString& child : children) {
        const QFileInfo info(child);
        if (info.fileName() == QLatin1String("kit.xml"))
            kitXml = child;
        if (sedona.isEmpty() && info.suffix() == QLatin1String("sedona"))
            sedona = child;
    }
    if (!kitXml.isEmpty())
        openFile(kitXml, true);
    else if (!sedona.isEmpty())
        openFile(sedona, true);
    else
        newDefaultTab();
}

void KitDevMediator::switchView(bool codeEditor)
{
    ICustomView* view = currentView();
    if (!view)
        return;
    const bool isEditor = view->name() == EditorViewName;
    if (codeEditor == isEditor)
        return;
    // The other kind of view reads the file again: offer to save first, so
    // that no edit is dropped without asking.
    if (!promptSaveCurrentView())
        return;
    // openFile would not do here: it asks for the form for any kit.xml and adds a history entry,
    // while a switch has to choose the kind itself and stay out of the history.
    openView(viewFilePath(view), false, false, !codeEditor);
}

void KitDevMediator::newFile()
{
    if (m_fileTreeView)
        m_fileTreeView->newFile(currentKitPath());
}

// Like the two methods after it, this reaches the current code editor only and does nothing while
// the form is shown.
void KitDevMediator::reloadEditorSettings()
{
    if (CodeEditorView* view = currentCodeEditorView())
        view->loadEditorSettings();
}

void KitDevMediator::reloadKeybinding()
{
    if (CodeEditorView* view = currentCodeEditorView())
        view->loadKeybinding();
}

void KitDevMediator::reloadTheme()
{
    if (CodeEditorView* view = currentCodeEditorView())
        view->loadThemeSettings();
}

// Builds one kit; an empty path means the current one. A path that is no known project is only
// logged, together with the known ones, and starts no build.
void KitDevMediator::buildKit(const QString& kitPath)
{
    const QString path = normalPath(kitPath.isEmpty() ? currentKitPath() : kitPath);
    // The compiler reads the files on disk: after a refused save they are
    // not what the user sees.
    if (!trySaveAll()) {
        reportBuildNotStarted(path, tr("a file with edits was not saved"));
        return;
    }
    if (m_kitInfos.contains(path)) {
        buildKits({m_kitInfos.value(path)});
        return;
    }
    LOG_ERROR() << "### invalid kit src dir: " + path;
    LOG_ERROR() << "### valid paths: " + QStringList(m_kitInfos.keys()).join(QLatin1Char(','));
}

// Builds the projects in the order of the tree roots. A root without stored data is logged and
// left out, and the others are still built.
void KitDevMediator::buildAllKits()
{
    if (!trySaveAll()) {
        reportBuildNotStarted(currentKitPath(), tr("a file with edits was not saved"));
        return;
    }
    QList<KitInfo> kits;
    for (const QString& root : m_fileTreeModel->rootFolderPaths()) {
        const QString path = normalPath(root);
        if (m_kitInfos.contains(path))
            kits << m_kitInfos.value(path);
        else
            LOG_ERROR() << "can not find kit info data for " + path;
    }
    buildKits(kits);
}

namespace {
// The settings entry that maps an output folder to the source folder of the project that wrote it.
// It outlasts the session, so a project can rebuild its own kit later without a question.
const QString BuiltKitsKey = QStringLiteral("KitDev/builtKits");

// A sentence ends with one full stop, whatever the text put in it ends with.
QString withFullStop(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.endsWith(QLatin1Char('.')) || trimmed.endsWith(QLatin1Char('!')) || trimmed.endsWith(QLatin1Char('?')))
        return trimmed;
    return trimmed + QLatin1Char('.');
}

// The kit name of a project: its kit.xml's, else its folder's.
QString projectKitName(const KitInfo& kit)
{
    KitXmlUtil xml;
    const QString folderName = QDir(kit.srcDir).dirName();
    const QString name = xml.load(QDir(kit.srcDir).filePath(QStringLiteral("kit.xml")))
        ? xml.rootAttribute(QStringLiteral("name"), folderName).trimmed()
        : folderName;
    return name.isEmpty() ? folderName : name;
}

// Where the compiler writes the project's kit in its data folder.
QString kitFolderOf(const KitInfo& kit, const QString& name)
{
    // With the data folder /d and the name demo this gives /d/kits/demo. The path is cleaned
    // because it is compared as a map key.
    return QDir::cleanPath(QDir(kit.dataDir).absoluteFilePath(QStringLiteral("kits/") + name));
}
} // namespace

// Returns the kits that may be compiled and asks before one replaces a kit that came from
// elsewhere. Refused kits are appended to kept, which must not be null. When the workspace is
// destroyed during a question the result is empty, and the answers given so far are not stored.
QList<KitInfo> KitDevMediator::kitsAllowedToBuild(const QList<KitInfo>& kits, QList<SkippedKit>* kept)
{
    QList<KitInfo> allowed;
    QSettings settings;
    QVariantMap built = settings.value(BuiltKitsKey).toMap();
    for (const KitInfo& kit : kits) {
        const QString name = projectKitName(kit);
        // A name the compiler refuses writes nothing: it reports it.
        if (!KitNames::isValidKitName(name)) {
            allowed << kit;
            continue;
        }
        const QString folder = kitFolderOf(kit, name);
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.kit")}, QDir::Files, QDir::Name);
        // No question is needed when the folder holds no .kit file or when the record names this
        // very project as its writer. A folder with a kit but no record is treated as belonging to
        // someone else.
        if (files.isEmpty() || samePath(built.value(folder).toString(), kit.srcDir)) {
            allowed << kit;
            continue;
        }
        QMessageBox box(QMessageBox::Warning, tr("Replace Kit"),
                        tr("The data folder %1 already has a kit named %2 (%3).\n\nBuilding the project %4 "
                           "writes its kit %2 into that folder: the kit there and its manifest are replaced."
                           "\n\nReplace the kit %2 of the data folder?")
                            .arg(QDir::toNativeSeparators(kit.dataDir), name, files.join(QStringLiteral(", ")),
                                 QDir::toNativeSeparators(kit.srcDir)),
                        QMessageBox::Yes | QMessageBox::No, dialogParentWidget());
        // Enter or a careless click keeps the existing kit.
        box.setDefaultButton(QMessageBox::No);
        // The question runs the event loop: the workspace may close meanwhile.
        QPointer<KitDevMediator> self(this);
        const int answer = box.exec();
        if (!self)
            return {};
        // A project closed while it was asked about is not built.
        if (!m_kitInfos.contains(normalPath(kit.srcDir)))
            continue;
        if (answer != QMessageBox::Yes) {
            const QString reason = tr("the data folder %1 already has a kit named %2, which was kept; "
                                      "give the kit another name in its kit.xml")
                                       .arg(QDir::toNativeSeparators(kit.dataDir), name);
            reportBuildNotStarted(kit.srcDir, reason);
            kept->append({name, kit.srcDir, reason});
            continue;
        }
        // Consent is recorded as soon as it is given and stored at the end, so the same project is
        // not asked about this folder again even if its build then fails.
        built.insert(folder, kit.srcDir);
        allowed << kit;
    }
    settings.setValue(BuiltKitsKey, built);
    return allowed;
}

// Plays a whole build to the window, start, message and failed end, without a builder. The start
// and the end belong together so that the window does not stay in its building state. The own
// onBuildDone is not involved, so no summary box appears.
void KitDevMediator::reportBuildNotStarted(const QString& kitSrcPath, const QString& reason)
{
    m_mainWindow->onBuildStarted();
    emit m_mainWindow->buildOutput(kitSrcPath, QStringLiteral("!!! Building not started: %1; nothing was built.").arg(reason));
    m_mainWindow->onBuildDone(false);
}

// Starts a run for the given kits. A request made while a build is running is dropped.
void KitDevMediator::buildKits(const QList<KitInfo>& requested)
{
    if (m_builder && m_builder->isBuilding())
        return;
    // A project without a source folder has no kit to build.
    QList<SkippedKit> skipped;
    QList<KitInfo> withFolder;
    for (const KitInfo& kit : requested) {
        if (!kit.srcDir.trimmed().isEmpty()) {
            withFolder << kit;
            continue;
        }
        const QString reason = tr("the project names no source folder; give it one or remove it");
        reportBuildNotStarted(kit.srcDir, reason);
        skipped.append({tr("(Empty)"), QString(), reason});
    }
    QPointer<KitDevMediator> self(this);
    const QList<KitInfo> kits = kitsAllowedToBuild(withFolder, &skipped);
    // A build started while the question was open goes first.
    if (!self || (m_builder && m_builder->isBuilding()))
        return;
    // These fields describe one run and are read when it ends. They are set only after the
    // questions are over, because a build started meanwhile uses them too.
    m_runRequested = int(requested.size());
    m_runSkipped = skipped;
    m_runBuilt.clear();
    // Nothing is left when the request was empty or when its projects were closed during the
    // question; a run with only skipped kits goes on, so that it still gets its closing list.
    if (kits.isEmpty() && skipped.isEmpty())
        return;
    // Created once and kept, which also keeps the connections single; connecting on each run would
    // repeat the output and the summary.
    if (!m_builder) {
        m_builder = new KitBuilder(this);
        connect(m_builder, &KitBuilder::buildStarted, m_mainWindow, &KitDevMainWindow::onBuildStarted);
        // Slots run in the order they were connected: the window leaves its building state before
        // this class opens the summary box.
        connect(m_builder, &KitBuilder::buildDone, m_mainWindow, &KitDevMainWindow::onBuildDone);
        connect(m_builder, &KitBuilder::buildOutput, m_mainWindow, &KitDevMainWindow::buildOutput);
        connect(m_builder, &KitBuilder::buildKitDone, this, &KitDevMediator::onBuildKitDone);
        connect(m_builder, &KitBuilder::buildDone, this, &KitDevMediator::onBuildDone);
    }
    // The kits not given to the compiler are counted in the Build dock's
    // closing list as in the box; a run of none of them ends at once.
    QList<KitBuilder::FailedKit> notStarted;
    for (const SkippedKit& kit : std::as_const(skipped))
        notStarted.append({kit.srcDir, kit.name, kit.reason, kit.reason});
    m_builder->build(kits, notStarted);
}

void KitDevMediator::onBuildKitDone(QString kitSrcPath, bool success, QString error)
{
    // Done for a success as well as a failure, so that the current editor shows the errors of the
    // latest build.
    updateBuildErrors();
    if (success) {
        // The kit folder this project wrote is its own from now on: a
        // rebuild replaces it without asking.
        const KitInfo kit = m_kitInfos.value(normalPath(kitSrcPath));
        const QString name = kit.srcDir.isEmpty() ? QString() : projectKitName(kit);
        m_runBuilt << (name.isEmpty() ? QDir(kitSrcPath).dirName() : name);
        if (KitNames::isValidKitName(name)) {
            QSettings settings;
            QVariantMap built = settings.value(BuiltKitsKey).toMap();
            built.insert(kitFolderOf(kit, name), kit.srcDir);
            settings.setValue(BuiltKitsKey, built);
        }
        return;
    }
    Q_UNUSED(error);
    // A failed kit is told once the whole run is over (onBuildDone): the
    // kits after it are built all the same.
}

void KitDevMediator::onBuildDone(bool success)
{
    Q_UNUSED(success);
    showBuildSummary();
}

// Tells in one box which kits of the run were not built; a run without failed or skipped kits
// shows none.
void KitDevMediator::showBuildSummary()
{
    const QList<KitBuilder::FailedKit> failed = m_builder ? m_builder->failedKits() : QList<KitBuilder::FailedKit>();
    if (failed.isEmpty() && m_runSkipped.isEmpty())
        return;
    // The Build dock keeps the failure lines; one box tells the run's kits
    // that were not built. Window-modal and opened, not run: the builder's
    // handlers go on.
    QString text;
    // The number requested decides the wording, not the number that failed: one failure among
    // several kits still gets the list form with the names of those built.
    if (m_runRequested == 1) {
        // A kit kept or refused alone is said in the Build dock only.
        if (failed.isEmpty())
            return;
        const KitBuilder::FailedKit& kit = failed.first();
        text = kit.error.isEmpty() ? tr("The kit %1 was not built.").arg(QDir::toNativeSeparators(kit.srcDir))
                                   : withFullStop(tr("The kit %1 was not built: %2").arg(QDir::toNativeSeparators(kit.srcDir), kit.error));
    } else {
        QStringList lines;
        for (const KitBuilder::FailedKit& kit : failed)
            lines << tr("%1 (%2): %3").arg(kit.name, QDir::toNativeSeparators(kit.srcDir), kit.firstError);
        for (const SkippedKit& kit : qAsConst(m_runSkipped)) {
            lines << (kit.srcDir.isEmpty() ? tr("%1: %2").arg(kit.name, kit.reason)
                                           : tr("%1 (%2): %3").arg(kit.name, QDir::toNativeSeparators(kit.srcDir), kit.reason));
        }
        const int notBuilt = int(lines.size());
        // With one failed, one refused and one built kit, notBuilt is 2 and the text says "2 of 3
        // kits were not built". The total is added up from the outcomes, so a project closed
        // during the question is not counted.
        text = m_runBuilt.isEmpty()
            ? tr("None of the %1 kits was built:\n\n%2").arg(QString::number(notBuilt), lines.join(QLatin1Char('\n')))
            : tr("%1 of %2 kits were not built; built: %3.\n\n%4")
                  .arg(QString::number(notBuilt), QString::number(notBuilt + m_runBuilt.size()),
                       m_runBuilt.join(QStringLiteral(", ")), lines.join(QLatin1Char('\n')));
    }
    m_runSkipped.clear();
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Build Error"), text, QMessageBox::Ok, dialogParentWidget());
    // No one keeps a pointer to the box after open returns, so it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// Puts the errors the builder holds for the current file into its editor. It does nothing before
// the first build, because there is no builder to ask.
void KitDevMediator::updateBuildErrors()
{
    CodeEditorView* view = currentCodeEditorView();
    if (!view || !m_builder)
        return;
    const QString file = view->filePath();
    view->markBuildErrors(m_builder->buildErrors(kitPathOf(file), file));
}

// The builder knows where the kit file is. Before this workspace has started a build there is
// none, the path is empty, and the install methods report that the kit file can not be found.
QString KitDevMediator::kitFilePath(const QString& kitPath) const
{
    return m_builder ? m_builder->kitFile(normalPath(kitPath)) : QString();
}

// Finds the open devices whose data folder is that of the project, comparing normalized paths.
// Without a main window, or for a project without a data folder, the list is empty.
QList<DeviceMediator*> KitDevMediator::findDeviceMediators(const KitInfo& info) const
{
    QList<DeviceMediator*> found;
    auto* window = qobject_cast<MainWindow*>(findTopLevelWidget(QStringLiteral("ZelMainWindow")));
    if (!window)
        return found;
    for (DeviceMediator* device : window->deviceMediators()) {
        SedonaProxy* proxy = device ? device->getProxy() : nullptr;
        ISedonaData* data = proxy ? proxy->getData() : nullptr;
        if (data && samePath(data->sedonaDataDir().absolutePath(), info.dataDir))
            found << device;
    }
    return found;
}

// Installs one kit, the current one for an empty path. A single matching device is used at once;
// with more than one the user chooses, and cancelling or choosing none installs nothing.
void KitDevMediator::installKit(const QString& kitPath)
{
    const QString path = normalPath(kitPath.isEmpty() ? currentKitPath() : kitPath);
    const QString kitFile = kitFilePath(path);
    if (kitFile.isEmpty()) {
        QMessageBox::warning(dialogParentWidget(), tr("Kit Error"),
                             tr("Can not find kit file for %1").arg(QFileInfo(path).fileName()), QMessageBox::Ok);
        return;
    }
    const QList<DeviceMediator*> devices = findDeviceMediators(m_kitInfos.value(path));
    if (devices.isEmpty()) {
        QMessageBox::warning(dialogParentWidget(), tr("Kit Installation Error"),
                             tr("Can not install kit, because there is not opened sedona app using the same sedona "
                                "data folder."),
                             QMessageBox::Ok);
        return;
    }
    DeviceMediator* target = devices.first();
    if (devices.size() > 1) {
        KitInstallConfigDialog dialog;
        dialog.addKitFile(kitFile, devices);
        dialog.setupUI();
        if (dialog.exec() != QDialog::Accepted)
            return;
        target = dialog.target(kitFile);
        if (!target)
            return;
    }
    installKitsOnApp(target, {kitFile});
}

void KitDevMediator::installAllKits()
{
    KitInstallConfigDialog dialog;
    QStringList kitFiles;
    for (const QString& root : m_fileTreeModel->rootFolderPaths()) {
        const QString path = normalPath(root);
        const QString kitFile = kitFilePath(path);
        if (kitFile.isEmpty()) {
            QMessageBox::warning(dialogParentWidget(), tr("Kit Error"),
                                 tr("Can not find kit file for %1").arg(QFileInfo(path).fileName()),
                                 QMessageBox::Ok);
            // One kit without a file ends the whole installation before the dialog is shown, so no
            // device receives only a part of the set.
            return;
        }
        kitFiles << kitFile;
        dialog.addKitFile(kitFile, findDeviceMediators(m_kitInfos.value(path)));
    }
    dialog.setupUI();
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Grouped by device, in the order the devices first come up.
    QList<DeviceMediator*> order;
    // The hash has no defined order, so the list beside it keeps one. With a and c for device D1
    // and b for D2, D1 gets a and c in one installation, then D2 gets b.
    QHash<DeviceMediator*, QStringList> groups;
    for (const QString& kitFile : qAsConst(kitFiles)) {
        DeviceMediator* device = dialog.target(kitFile);
        // A kit for which no device was chosen is left out, and the others are installed.
        if (!device)
            continue;
        if (!groups.contains(device))
            order << device;
        groups[device] << kitFile;
    }
    for (DeviceMediator* device : qAsConst(order))
        installKitsOnApp(device, groups.value(device));
}

// Runs the installation of several kits on one device in a modal dialog, so installAllKits reaches
// the next device only when this one is closed. A device without a proxy or data is passed over
// silently.
void KitDevMediator::installKitsOnApp(DeviceMediator* device, const QStringList& kitFiles)
{
    SedonaProxy* proxy = device ? device->getProxy() : nullptr;
    ISedonaData* data = proxy ? proxy->getData() : nullptr;
    if (!data)
        return;
    QStringList names;
    for (const QString& file : kitFiles)
        names << QFileInfo(file).fileName();
    const QString title = QStringLiteral("Install %1 on app %2").arg(names.join(QLatin1Char(',')), device->deviceName());
    AutoKitInstallDialog dialog(data, kitFiles, title, m_mainWindow);
    // The device has several overloads of this slot; the one without arguments is picked
    // explicitly.
    connect(&dialog, &AutoKitInstallDialog::appRestarting, device, qOverload<>(&DeviceMediator::onAppRestarting));
    dialog.exec();
}

void KitDevMediator::saveCurrentView()
{
    ICustomView* view = currentView();
    if (!view)
        return;
    if (fileChangedUnderEdits(view)) {
        // The question runs the event loop: the view may be gone after it.
        const QPointer<QWidget> widget = view->widget();
        if (!confirmOverwrite(view))
            return;
        // The view is looked up by its widget again, because the old pointer may dangle once the
        // box has closed.
        view = widget ? views.value(widget) : nullptr;
        if (!view)
            return;
    }
    const QString error = view->save();
    if (!error.isEmpty())
        QMessageBox::warning(dialogParentWidget(), tr("Failed to save"), error, QMessageBox::Ok);
}

void KitDevMediator::saveAll()
{
    trySaveAll();
}

// True only when both sides changed: the view has edits and the file on disk is no longer the one
// it loaded. Only then can a save destroy the work of others.
bool KitDevMediator::fileChangedUnderEdits(ICustomView* view) const
{
    KitFileView* file = fileViewOf(view);
    return file && view->isModified() && file->isChangedOnDisk();
}

// Tells whether a save may go ahead; the user is asked only in case of a conflict.
bool KitDevMediator::confirmSave(ICustomView* view)
{
    return !fileChangedUnderEdits(view) || confirmOverwrite(view);
}

bool KitDevMediator::confirmOverwrite(ICustomView* view)
{
    const QString path = viewFilePath(view);
    const QString text = QFileInfo::exists(path)
        ? tr("%1 was changed outside the program. Replace it with your unsaved changes?").arg(path)
        : tr("%1 was deleted outside the program. Write it again with your unsaved changes?").arg(path);
    QMessageBox box(QMessageBox::Question, tr("File Changed"), text, QMessageBox::Yes | QMessageBox::No,
                    dialogParentWidget());
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Saves the views with edits and returns false when a save failed or was refused. It does not stop
// at the first such view: the rest are still saved, and the build methods use the result to give
// up.
bool KitDevMediator::trySaveAll()
{
    bool ok = true;
    // Only views with edits write their files: a file is never replaced by
    // an unchanged copy, which would undo what others did to it meanwhile.
    // Views without edits show the file as it is now.
    const QList<QPointer<QWidget>> widgets = [this] {
        QList<QPointer<QWidget>> list;
        for (ICustomView* view : registeredViews())
            list << (view ? view->widget() : nullptr);
        return list;
    }();
    for (const QPointer<QWidget>& widget : widgets) {
        // A question below runs the event loop: the view may be gone.
        ICustomView* view = widget ? views.value(widget) : nullptr;
        if (!view)
            continue;
        if (!view->isModified()) {
            if (KitFileView* file = fileViewOf(view); file && file->isChangedOnDisk())
                file->reloadFromDisk();
            continue;
        }
        if (fileChangedUnderEdits(view) && !confirmOverwrite(view)) {
            ok = false; // the edits stay unsaved
            continue;
        }
        // Needed a second time because confirmOverwrite may just have run the event loop.
        view = widget ? views.value(widget) : nullptr;
        if (!view)
            continue;
        const QString error = view->save();
        if (!error.isEmpty()) {
            ok = false;
            QMessageBox::warning(dialogParentWidget(), tr("Failed to save"), error, QMessageBox::Ok);
        }
    }
    return ok;
}

void KitDevMediator::saveWindowState()
{
    // The version number 0 has to match the one passed to restoreState, which otherwise rejects
    // the stored layout.
    QSettings().setValue(WindowStateKey, m_mainWindow->saveState(0));
}

// Restores the dock layout, or shows the docks when none was stored yet, and then opens the first
// file. The projects must have been added before, since openDefaultFile needs a current kit.
void KitDevMediator::restoreWindowState()
{
    QSettings settings;
    if (settings.contains(WindowStateKey))
        m_mainWindow->restoreState(settings.value(WindowStateKey).toByteArray(), 0);
    else
        m_mainWindow->showDockWindows();
    openDefaultFile();
}
