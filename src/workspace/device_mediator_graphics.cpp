// The graphics commands of the device workspace: pages and page folders of
// the navigation tree, the navigation file, the "Add Object ..." menus and the
// commands forwarded to the current page.

#include "app_paths.h"
#include "app_tree_model.h"
#include "app_tree_view.h"
#include "component_path_dialog.h"
#include "device_mediator.h"

#include "asking.h"
#include "file_utils.h"
#include "graphic_scene.h"
#include "graphic_user_lib_box.h"
#include "graphic_view.h"
#include "graphics_nav_model.h"
#include "gx_doc.h"
#include "gx_lib_db.h"
#include "gx_values.h"
#include "i_graphics_host.h"
#include "isedona_data.h"
#include "logger.h"
#include "settings.h"
#include "tab_widget.h"
#include "widget_box.h"
#include "workspace_window.h"

#include <QAction>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTimer>

namespace {

// Returns a reference to a function-local static, so setGraphicsPromptsForTesting() can assign to
// it. It starts empty, which makes askText() open the real dialog, and it is shared by all
// mediators of the process.
DeviceMediator::TextPrompt& textPrompt()
{
    static DeviceMediator::TextPrompt prompt;
    return prompt;
}

// The counterpart of textPrompt() for the file dialog; createGraphic() is its one user here.
DeviceMediator::FilePrompt& filePrompt()
{
    static DeviceMediator::FilePrompt prompt;
    return prompt;
}

// The one text dialog of the graphics commands; its answer is logged.
// No answer when the device (the context) went while the dialog was open.
bool askText(const QObject* context, QWidget* parent, const QString& title, const QString& label, const char* what,
             QString* text)
{
    // An installed prompt replaces the dialog completely, with its own return value as the answer.
    // Nothing is logged in that case.
    if (textPrompt())
        return textPrompt()(title, label, text);
    Ask::Dialog<QInputDialog> dialog(context, parent);
    dialog->setFixedSize(320, 200);
    dialog->setWindowFlags(dialog->windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint |
                                                     Qt::WindowMaximizeButtonHint));
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextEchoMode(QLineEdit::Normal);
    dialog->setInputMethodHints(Qt::ImhNone);
    // The text is passed in as the proposal and carries the answer back out. It must not be null,
    // and it keeps its old content when the dialog is cancelled.
    dialog->setTextValue(*text);
    if (!dialog.accepted())
        return false;
    LOG_INFO() << "winFlags:" << int(dialog->windowFlags()) << what << dialog->textValue();
    *text = dialog->textValue();
    return true;
}

// Packs the data of a menu action. Order and types (qint16, then QString) have to stay in step
// with payloadText(), as the stream carries no description of its content.
QByteArray menuPayload(int componentId, const QString& text)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << qint16(componentId) << text;
    return payload;
}

// The component id is read only to get past it to the text. Data that does not hold a payload
// leaves the text empty.
QString payloadText(const QVariant& data)
{
    QByteArray payload = data.toByteArray();
    QDataStream in(&payload, QIODevice::ReadOnly);
    qint16 id = 0;
    QString text;
    in >> id >> text;
    return text;
}

// The widget's own 16 by 16 picture comes first; if it has none, the icon of its class is used.
QIcon widgetIcon(const GxWidgetData* widget)
{
    const QPixmap own = widget->icon(16, 16, false);
    if (!own.isNull())
        return QIcon(own);
    // Made at the first widget without a picture and kept until the process ends, so later menus
    // reuse it.
    static WidgetBox* classIcons = new WidgetBox; // one cache of class icons
    return QIcon(classIcons->iconForClass(widget->widgetClass));
}

// Null when no view is given or its widget is not a GraphicView. The slots below rely on this to
// do nothing on other views.
GraphicView* asGraphicView(ICustomView* view)
{
    return view ? qobject_cast<GraphicView*>(view->widget()) : nullptr;
}

// The page view's link to its device workspace; a QObject, so that the
// pages hold it guarded.
class MediatorGraphicsHost : public QObject, public IGraphicsHost
{
public:
    explicit MediatorGraphicsHost(DeviceMediator* mediator)
        : m(mediator)
    {
    }
    ISedonaData* deviceData() override { return m->deviceData(); }
    QString hostPath() override { return m->deviceFullName(); }
    QString controllerName() override { return m->info().desc; }
    QString graphicsFolder() override { return graphicsDir(m->deviceFullName()).absolutePath(); }
    void addObjectMenu(QMenu* menu, int compId) override { m->addWidgetObjectMenu(menu, compId); }
    // This and the two methods after it return an empty list while the workspace has no main
    // window, so the page can add the result to a menu without asking first.
    QList<QAction*> clipboardActions(bool withCut) override
    {
        return m->mainWindow() ? m->mainWindow()->editActions(withCut) : QList<QAction*>();
    }
    QList<QAction*> undoRedoActions() override
    {
        return m->mainWindow() ? m->mainWindow()->undoRedoActions() : QList<QAction*>();
    }
    QList<QAction*> graphicsActions() override
    {
        return m->mainWindow() ? m->mainWindow()->graphicWidgetActions() : QList<QAction*>();
    }
    QWidget* dialogParent() override { return m->centralTabWidget(); }
    // Returns false on cancel and then leaves chosen untouched. A true result can still come with
    // a null component, and chosen itself may be null when the caller does not want it. The
    // generator is only lent to the dialog.
    bool chooseComponentPath(const QString& title, const QString& initialPath, const QString& fallbackPath,
                             ICompPathGenerator* generator, IComponent** chosen) override
    {
        // Parented to the device's tabs: it goes with the device.
        Ask::Dialog<ComponentPathDialog> dialog(this, initialPath, m->deviceData(), fallbackPath, dialogParent());
        dialog->setWindowTitle(title);
        dialog->pathGenerator = generator;
        if (!dialog.accepted())
            return false;
        if (chosen)
            *chosen = dialog->selectedComponent();
        return true;
    }

private:
    // A plain pointer is enough: the mediator owns this host through m_graphicsHost, so the host
    // does not outlive it.
    DeviceMediator* m;
};

} // namespace

// Applies to every mediator, since the prompts are process-wide. Passing empty functions brings
// the real dialogs back, so a test should do that when it ends.
void DeviceMediator::setGraphicsPromptsForTesting(TextPrompt text, FilePrompt file)
{
    textPrompt() = std::move(text);
    filePrompt() = std::move(file);
}

// Created on first use and then the same object each time. The mediator keeps ownership, so
// callers must not delete it.
IGraphicsHost* DeviceMediator::graphicsHost()
{
    if (!m_graphicsHost)
        m_graphicsHost = std::make_unique<MediatorGraphicsHost>(this);
    return m_graphicsHost.get();
}

// Accepts a name for a single entry of a folder: not empty, with no separators and no null
// character.
bool DeviceMediator::isPlainGraphicName(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return false;
    // At least one character must be something other than a dot or a space. That refuses ".", ".."
    // and "   ", while ".gr" passes because of its letters.
    for (const QChar c : name) {
        if (c != QLatin1Char('.') && !c.isSpace())
            return true;
    }
    return false;
}

// allowRoot tells whether the graphics folder itself counts: yes when a folder is created in it,
// no for entries that are written or renamed.
bool DeviceMediator::isInsideGraphicsFolder(const QString& path, bool allowRoot) const
{
    const QString root = graphicsDir(deviceFullName()).absolutePath();
    if (!GxValues::isInside(path, root))
        return false;
    // Canonical paths are compared so that the root is recognised through a link or another
    // spelling too. An entry not yet on the disk has an empty canonical path, differs from an
    // existing root and so passes as a new page.
    return allowRoot || QDir(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).canonicalPath() !=
                            QDir(root).canonicalPath();
}

// Writes a page and leaves opening it to a later turn of the event loop. Empty compositeData gives
// the default page; otherwise the bytes are written as they are. Each check returns before the
// disk is touched.
void DeviceMediator::createGraphic(const QString dirPath, const QByteArray compositeData)
{
    QString proposal = dirPath;
    const QFileInfo given(dirPath);
    // Given a file instead of a folder, a copy beside it is proposed: "pump.gr" gives
    // "pump_copy.gr". baseName() ends at the first dot, so "pump.old.gr" gives "pump_copy.gr" as
    // well.
    if (given.isFile())
        proposal = given.absoluteDir().filePath(given.baseName() + QStringLiteral("_copy.gr"));
    const QString title = tr("New Graphic File:");
    const QString filter = tr("Graphic File (*.gr)");
    QString path = filePrompt() ? filePrompt()(title, proposal, filter)
                                : Ask::saveFileName(this, dialogParent(), title, proposal, filter);
    if (path.isEmpty())
        return;
    // The file dialog does not add the filter's suffix on every platform; a
    // page without it would not be listed in the tree nor deployed.
    if (!path.endsWith(QLatin1String(".gr"), Qt::CaseInsensitive))
        path += QLatin1String(".gr");
    // Pages live in the device's graphics folder, where the tree and the
    // deployment find them.
    if (!isInsideGraphicsFolder(path, false) || !isPlainGraphicName(QFileInfo(path).fileName())) {
        Ask::warning(this, dialogParent(), tr("Invalid Name"),
                             tr("A graphic must be created in the graphics folder of the device."), QMessageBox::Ok);
        return;
    }
    // Asked before the write, so that cancelling here creates no file.
    if (!promptSaveCurrentView())
        return;
    // An existing page chosen in the dialog stays whole unless the new one
    // is written completely.
    const QByteArray content = compositeData.isEmpty() ? GxDoc::defaultContent() : compositeData;
    // Unbuffered, so that a short write is seen here and not lost in a
    // flush that the commit does not check.
    QSaveFile file(path);
    // The steps run in this order and stop at the first failure. Only commit() puts the new
    // content in place of an existing page; a short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(content) != content.size()
        || !file.commit()) {
        // Read before cancelWriting(), so that the message tells why the write itself failed.
        const QString error = file.errorString();
        file.cancelWriting();
        LOG_ERROR() << "failed to write file: " << path << "error: " << error;
        Ask::warning(this, dialogParent(), tr("Create Error"),
                     tr("The graphic file %1 could not be written: %2").arg(path, error), QMessageBox::Ok);
        return;
    }
    // Set before the timer is started, since the deferred call takes no argument. The zero delay
    // lets this command return before the view is created.
    pendingGraphicPath = path;
    QTimer::singleShot(0, this, &DeviceMediator::deferCreateGraphicView);
}

// The folder may be the graphics root itself. A cancelled dialog or an empty name ends the command
// without a message.
void DeviceMediator::createGraphicFolder(const QString& dirPath)
{
    if (!isInsideGraphicsFolder(dirPath, true) || !QFileInfo(dirPath).isDir())
        return;
    QString name;
    if (!askText(this, dialogParent(), tr("New Graphic Folder Name"), tr("Folder Name:"), "name:", &name) || name.isEmpty())
        return;
    if (!isPlainGraphicName(name)) {
        Ask::warning(this, dialogParent(), tr("Invalid Folder Name"), tr("'%1' is not a valid name.").arg(name),
                             QMessageBox::Ok);
        return;
    }
    QDir dir(dirPath);
    // exists() looks for any entry of that name, so a file also blocks the new folder.
    if (dir.exists(name)) {
        Ask::warning(this, dialogParent(), tr("Invalid Folder Name"),
                             tr("Graphic folder with name %1 already exists").arg(name), QMessageBox::Ok);
        return;
    }
    dir.mkdir(name);
}

// Renames a page or folder in a fixed order: ask, save the open pages, rename on the disk, update
// the navigation, then let the open pages follow. Failures before the disk rename leave the entry
// under its old name; a failed navigation update is undone by renaming back.
void DeviceMediator::renameGraphic(const QString& oldPath)
{
    const QFileInfo old(oldPath);
    if (!old.exists() || !isInsideGraphicsFolder(oldPath, false))
        return;
    const bool isDir = old.isDir();
    QString typed;
    QString newName;
    // Repeats until the name is usable or the user gives up. Each round starts again from the old
    // name, not from the refused one.
    for (;;) {
        typed = old.fileName().section(QLatin1Char('.'), 0, 0);
        if (!askText(this, dialogParent(), tr("Rename Graphic"), tr("New Graphic Name:"), "newBaseName:", &typed) ||
            typed.isEmpty())
            return;
        // Only the part before the first dot can be changed for a page: "pump.gr" with "fan" typed
        // becomes "fan.gr". For a folder the typed text is the whole new name.
        newName = isDir ? typed : typed + QLatin1Char('.') + old.completeSuffix();
        QString problem;
        // Both forms are checked because the suffix can hide a bad name: ".." alone is refused,
        // but with ".gr" added it would pass thanks to the letters. An unchanged name fails the
        // test below, as the old entry still exists.
        if (!isPlainGraphicName(typed) || !isPlainGraphicName(newName))
            problem = tr("'%1' is not a valid name.").arg(typed);
        else if (old.dir().exists(newName))
            problem = tr("Name '%1' has been taken, please choose another name.").arg(typed);
        if (problem.isEmpty())
            break;
        if (Ask::warning(this, dialogParent(), tr("Invalid Name"), problem, QMessageBox::Ok | QMessageBox::Cancel) !=
            QMessageBox::Ok)
            return;
    }
    saveGraphicsNav();
    // The page may be open in more than one tab: each with edits is saved
    // before the file moves, and each follows it afterwards.
    bool open = false;
    for (ICustomView* view : graphicViews()) {
        if (!view->isViewFor(old.absoluteFilePath()))
            continue;
        open = true;
        if (!view->isModified())
            continue;
        // save() returns the error text, and an empty one means success. On failure the command
        // stops while the file still has its old name.
        const QString error = view->save();
        if (!error.isEmpty()) {
            Ask::warning(this, dialogParent(), tr("Failed to save"), error, QMessageBox::Ok);
            return;
        }
    }
    QDir dir = old.dir();
    if (!dir.rename(old.fileName(), newName)) {
        LOG_ERROR() << "failed to rename " << old.fileName() << " to " << newName;
        // Nothing else has been changed at this point, so neither the navigation nor the open
        // pages need to be put back.
        return;
    }
    const QString host = deviceFullName();
    // Has to be found out before renameItem() changes the navigation data, as the comparison uses
    // the old path. A folder is never the home page.
    const bool wasHome = !isDir && GraphicsNavModel::homePage(host) == old.absoluteFilePath();
    const QString newPath = dir.absoluteFilePath(newName);
    bool navigationStale = false;
    if (!GraphicsNavModel::renameItem(host, old.absoluteFilePath(), newPath, isDir)) {
        LOG_ERROR() << "failed to update renaming data to navigation file";
        // The navigation file still names the old entry: give the entry its
        // old name back, so that both agree again.
        if (dir.rename(newName, old.fileName())) {
            Ask::warning(this, dialogParent(), tr("Failed to rename"),
                                 tr("The navigation file could not be updated, '%1' keeps its name.")
                                     .arg(old.fileName()),
                                 QMessageBox::Ok);
            return;
        }
        LOG_ERROR() << "failed to rename " << newName << " back to " << old.fileName();
        // The entry keeps its new name; its open pages follow it below, so
        // that they are saved where the file now is. The user is told last,
        // when nothing of this is used any more.
        navigationStale = true;
    }
    touchFile(newPath);
    // Moves the home mark in the tree to the new path; otherwise it would still point to a name
    // that is gone.
    if (wasHome && navTreeModel)
        navTreeModel->setHomeGraphic(newPath);
    // The open pages (inside a renamed folder too) follow the file, so that
    // they are saved where it now is.
    followMovedGraphics(old.absoluteFilePath(), newPath);
    if (isDir) {
        // A folder has no view of its own.
    } else if (open) {
        bool shown = false;
        // Every tab showing the page gets its new label, and the first of them is brought to the
        // front. The tab widget is tested on each round.
        for (int i = 0; tabWidget && i < tabWidget->count(); ++i) {
            auto* stack = qobject_cast<QStackedWidget*>(tabWidget->widget(i));
            // A tab holds a stack of widgets, and only the one in front of the stack is looked up.
            // A widget that is no known view gives null and the tab is skipped.
            ICustomView* view = stack ? views.value(stack->currentWidget()) : nullptr;
            if (!view || view->name() != QLatin1String("Graphics") || !view->isViewFor(newPath))
                continue;
            tabWidget->setTabText(i, view->label());
            // setTabText() has just replaced the whole label, so the modified state is shown again
            // afterwards.
            showModified(stack->currentWidget(), view->isModified());
            if (!shown)
                tabWidget->setCurrentIndex(i);
            shown = true;
        }
    } else if (promptSaveCurrentView()) {
        // The renamed page replaces the one in front, as opening it from
        // the tree does: that one's edits are offered for saving first.
        openGraphicView(newPath, false);
    }
    if (navigationStale) {
        Ask::warning(this, dialogParent(), tr("Failed to rename"),
                             tr("'%1' has been renamed to '%2', but the navigation file could not be updated.")
                                 .arg(old.fileName(), newName),
                             QMessageBox::Ok);
    }
}

// Does nothing while the file still exists. Only the page in front is left for another one, but
// the navigation is saved in every case.
void DeviceMediator::deleteGraphicRequested(const QString& oldPath)
{
    // The tree asks only after the page is gone from the disk.
    if (QFileInfo::exists(oldPath))
        return;
    ICustomView* view = currentGraphicView();
    if (view && view->isViewFor(oldPath)) {
        // The edits are dropped before another page is opened, as the file they belong to no
        // longer exists.
        view->cancelChanges();
        if (navTreeView)
            navTreeView->activateFirstGraphic();
    }
    saveGraphicsNav();
}

// Changes only the path the pages hold, not the files. An equal path is the moved page itself, and
// a path below the prefix is a page in a moved folder. Both paths must come in the form the pages
// use and without a trailing slash.
void DeviceMediator::followMovedGraphics(const QString& oldPath, const QString& newPath)
{
    // The slash keeps neighbours apart: moving "/g/pump" must not touch a page in "/g/pump2".
    const QString prefix = oldPath + QLatin1Char('/');
    for (ICustomView* page : graphicViews()) {
        const QString path = page->viewData(0).toString();
        if (path == oldPath)
            page->setViewData(newPath, 0);
        else if (path.startsWith(prefix))
            page->setViewData(newPath + path.mid(oldPath.size()), 0);
    }
}

// Called after the move: whether the entry is a folder is read from the disk at its new place.
void DeviceMediator::onGraphicFileMoved(const QString& oldPath, const QString& newPath)
{
    // The moved page, or every open page inside a moved folder, is saved
    // where it now is.
    followMovedGraphics(oldPath, newPath);
    const QFileInfo moved(newPath);
    // Open pages follow wherever the file went, but the navigation entry is renamed only if the
    // new place is still inside the device's graphics folder.
    if (isInsideGraphicsFolder(newPath, false))
        GraphicsNavModel::renameItem(deviceFullName(), oldPath, moved.absoluteFilePath(), moved.isDir());
}

void DeviceMediator::renameGraphicTopNode()
{
    if (!navTreeModel)
        return;
    const QModelIndex top = navTreeModel->graphicsTopIndex();
    if (!top.isValid())
        return;
    QString label = top.data(Qt::DisplayRole).toString();
    // The shown text can end with a " *" mark that is not part of the name. It is cut off, so
    // "Plant *" is offered as "Plant" and the mark is not stored with the new name.
    if (label.endsWith(QLatin1String(" *")))
        label.chop(2);
    if (!askText(this, dialogParent(), tr("Rename"), tr("New Name:"), "newLabel:", &label))
        return;
    if (label.isEmpty()) {
        Ask::warning(this, dialogParent(), tr("Invalid Graphic Name"), tr("Graphic name can not be empty"),
                             QMessageBox::Ok);
        return;
    }
    navTreeModel->setData(top, label, 35);
    saveGraphicsNav();
}

// Adds three submenus: the libraries, the recently used widgets and the user libraries. Each
// action carries its own payload, from which the slot learns what to create. The result is true in
// every case, also for a null menu, where nothing is added.
bool DeviceMediator::addWidgetObjectMenu(QMenu* menu, int componentId)
{
    if (!menu)
        return true;
    const GxLibDB* db = GxLibDB::instance();
    QMenu* add = menu->addMenu(tr("Add Object ..."));
    for (GxLibCategory* category : db->categories()) {
        for (auto lib = category->libs.cbegin(); lib != category->libs.cend(); ++lib) {
            // An empty library would only give a submenu without entries.
            if (lib.value()->isEmpty())
                continue;
            QMenu* sub = add->addMenu(lib.key());
            for (const GxWidgetData* w : *lib.value()) {
                QAction* a = sub->addAction(widgetIcon(w), w->dataType, this, &DeviceMediator::onCreateWidgetObject);
                // The menu shows dataType, but the payload holds dataTypeId, the key the slot
                // passes on.
                a->setData(menuPayload(componentId, w->dataTypeId));
            }
        }
    }

    QMenu* recent = menu->addMenu(tr("Add Recent Used Widget ..."));
    // The setting is one comma-separated text: "A,B" gives two entries in that order, and empty
    // parts are skipped.
    const QStringList used = hostSetting(deviceFullName(), QStringLiteral("Graphics/MostRecentUsedWidgets"))
                                 .toString()
                                 .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& type : used) {
        // The setting holds no library name, so every library is searched. A type found in two of
        // them gives two entries, which is why the text shows "library.type". A type that no
        // library has any more is left out without a message.
        for (GxLibCategory* category : db->categories()) {
            for (auto lib = category->libs.cbegin(); lib != category->libs.cend(); ++lib) {
                const GxWidgetData* w = lib.value()->value(type);
                if (!w)
                    continue;
                QAction* a = recent->addAction(widgetIcon(w), QStringLiteral("%1.%2").arg(lib.key(), type), this,
                                               &DeviceMediator::onCreateWidgetObject);
                a->setData(menuPayload(componentId, w->dataTypeId));
            }
        }
    }

    QMenu* userLibs = menu->addMenu(tr("Add User_Lib ..."));
    const QDir libs = userLibGraphicDir();
    for (const QFileInfo& folder :
         libs.entryInfoList(QDir::Dirs | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name)) {
        const QFileInfoList files = QDir(folder.absoluteFilePath())
                                        .entryInfoList({QStringLiteral("*.grl")},
                                                       QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name);
        // Folders without a readable "*.grl" file get no submenu.
        if (files.isEmpty())
            continue;
        // The shown name ends at the first dot: a folder "pumps.v2" appears as "pumps".
        QMenu* sub = userLibs->addMenu(folder.fileName().section(QLatin1Char('.'), 0, 0));
        for (const QFileInfo& file : files) {
            QAction* a = sub->addAction(QIcon(QStringLiteral("images/icons/x16/composite.png")), file.baseName(), this,
                                        &DeviceMediator::onCreateGraphicUserLib);
            // Here the payload text is a file path and not a type id, so these actions have to go
            // to onCreateGraphicUserLib().
            a->setData(menuPayload(componentId, file.absoluteFilePath()));
        }
    }
    menu->addSeparator();
    return true;
}

// Works only when triggered by a menu action: in a direct call there is no sender and it returns.
// The page is looked up at that moment, so the object goes to whichever page is then in front.
void DeviceMediator::onCreateWidgetObject()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || action->data().isNull())
        return;
    const QString typeKey = payloadText(action->data());
    GraphicView* view = asGraphicView(currentGraphicView());
    if (!view || !view->graphicScene())
        return;
    // Cleared first, so that earlier selected objects do not stay selected beside the new one.
    view->graphicScene()->clearSelection();
    view->graphicScene()->addGxObjectByType(view->rightClickPos(), typeKey);
}

// The file is read when the entry is chosen, not when the menu is built, so a file removed in
// between is met here: it is logged and nothing is added.
void DeviceMediator::onCreateGraphicUserLib()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || action->data().isNull())
        return;
    const QString path = payloadText(action->data());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_ERROR() << "Failed to open User_Lib file: " << path;
        return;
    }
    const QByteArray content = file.readAll();
    GraphicView* view = asGraphicView(currentGraphicView());
    if (!view || !view->graphicScene())
        return;
    // A local copy whose address is handed over below; it is valid only during that call.
    const QPointF point = view->rightClickPos();
    view->graphicScene()->addCompositeGxObjects(content, &point);
}

// Creates an object without a menu: there is no click position, so it goes to the scene's origin.
// An unknown type id or a front view that is no graphic page does nothing, and the component id is
// ignored.
void DeviceMediator::createWidgetObject(const QString& dataTypeId, int /*parentCompId*/)
{
    GraphicView* view = asGraphicView(currentGraphicView());
    const GxWidgetData* widget = GxLibDB::instance()->widgetData(dataTypeId);
    if (!view || !view->graphicScene() || !widget)
        return;
    view->graphicScene()->addGxObject(widget, QPointF(0, 0));
}

// Stores nothing itself: it takes the composite XML from the scene and leaves the rest to whoever
// is connected to the signal.
void DeviceMediator::doCreateGraphicUserLib()
{
    GraphicView* view = asGraphicView(currentGraphicView());
    if (!view || !view->graphicScene())
        return;
    emit createGraphicUserLibRequested(view->graphicScene()->compositeXml(true, false), QString());
}

// Finds the box by object names, first the page and then the box inside it. Renaming either object
// elsewhere makes this return null, and the import below then does nothing.
QWidget* DeviceMediator::findGraphicUserLibBox() const
{
    QWidget* page = paletteStack ? paletteStack->findChild<QWidget*>(QStringLiteral("graphicBoxes")) : nullptr;
    return page ? page->findChild<QWidget*>(QStringLiteral("graphicUserLibBox")) : nullptr;
}

void DeviceMediator::importGxUserLibRequested()
{
    // The cast also refuses a widget that has the right object name but another class.
    if (auto* box = qobject_cast<GraphicUserLibBox*>(findGraphicUserLibBox()))
        box->importUserLib();
}

// Like the commands after it, passes the work to the page in front, which knows its own selection,
// and does nothing when another kind of view is there.
void DeviceMediator::groupSelectedGraphicWidgets()
{
    if (GraphicView* v = asGraphicView(currentGraphicView()))
        v->groupSelection();
}

void DeviceMediator::ungroupSelectedGraphicWidgets()
{
    if (GraphicView* v = asGraphicView(currentGraphicView()))
        v->ungroupSelection();
}

void DeviceMediator::lockSelectedGraphicWidgets()
{
    if (GraphicView* v = asGraphicView(currentGraphicView()))
        v->lockSelection();
}

void DeviceMediator::unlockSelectedGraphicWidgets()
{
    if (GraphicView* v = asGraphicView(currentGraphicView()))
        v->unlockSelection();
}

// Concerns a widget on the page and leaves the naming to the view; the page's file is renamed by
// renameGraphic().
void DeviceMediator::renameGraphicWidget()
{
    if (GraphicView* v = asGraphicView(currentGraphicView()))
        v->renameWidget();
}

void DeviceMediator::previewGraphics()
{
    if (GraphicView* v = asGraphicView(currentGraphicView()))
        v->preview();
}
