/*
 * Shows a folder of library files as a two-level tree and turns clipboard, drag, drop, menu and
 * dialog actions into file operations. The items mirror the disk: an operation changes files and
 * emits userLibCreated or userLibChanged, while loadComposites is what rebuilds the items. Paste
 * and drop both end in createUserLibRequested, which leads through onCreateComposite and the
 * naming dialog to createUserLibFile. Code that goes on after a dialog or a drag relies on copied
 * values or a QPointer, since items or the box itself may be gone by then.
 */
#include "base_user_lib_box.h"

#include "asking.h"

#include "app_paths.h"
#include "composite_component.h"
#include "icomponent.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "sheet_delegate.h"
#include "utils.h"
#include "wiresheetscene.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDrag>
#include <QPointer>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QTreeWidgetItemIterator>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
QWidget* mainWindow()
{
    return findTopLevelWidget(QStringLiteral("ZelMainWindow"));
}

// Shared by the tree and the dialog's category list, so both filter and sort folders alike.
QFileInfoList categoryFolders(const QDir& dir)
{
    return dir.entryInfoList(QDir::Dirs | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

// The path is inside the folder (after resolving "." and "..").
bool isInside(const QDir& root, const QString& path)
{
    // The slash at the end keeps a sibling out: "/libs2/x" does not start with "/libs/". The root
    // folder itself does not count as inside either.
    const QString base = QDir::cleanPath(root.absolutePath()) + QLatin1Char('/');
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(base);
}
} // namespace

BaseUserLibBox::BaseUserLibBox(QWidget* parent)
    : QTreeWidget(parent)
{
    m_copyAction = new QAction(QIcon(QStringLiteral("images/icons/x16/copy.png")), tr("&Copy"), this);
    m_pasteAction = new QAction(QIcon(QStringLiteral("images/icons/x16/paste.png")), tr("&Paste"), this);
    m_deleteAction = new QAction(QIcon(QStringLiteral("images/icons/x16/delete.png")), tr("&Delete"), this);
    addActions({m_copyAction, m_pasteAction, m_deleteAction});
    connect(m_copyAction, &QAction::triggered, this, &BaseUserLibBox::doCopy);
    connect(m_pasteAction, &QAction::triggered, this, &BaseUserLibBox::doPaste);
    connect(m_deleteAction, &QAction::triggered, this, &BaseUserLibBox::doDelete);
    setAcceptDrops(true);
    // A drag that rests on a closed category for 300 ms opens it.
    setAutoExpandDelay(300);
    // Without indentation and decoration there is no arrow to click; handleMousePress opens and
    // closes the categories instead.
    setIndentation(0);
    setRootIsDecorated(false);
    setColumnCount(1);
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setItemDelegate(new SheetDelegate(this, this));
    connect(this, &QTreeWidget::itemPressed, this, &BaseUserLibBox::handleMousePress);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &BaseUserLibBox::onEditComposite);
    // Queued, so the dialog opens only after the paste or drop that emitted the signal has
    // returned to the event loop. A direct connection would run the dialog inside the drop
    // handler.
    connect(this, &BaseUserLibBox::createUserLibRequested, this, &BaseUserLibBox::onCreateComposite, Qt::QueuedConnection);
}

// The tests look at the trimmed text, so " .." fails just like "..". "a/b" and a string of spaces
// fail too, while "Pumps" passes. The caller's string is not changed.
bool BaseUserLibBox::isValidCategory(const QString& category)
{
    const QString c = category.trimmed();
    return !c.isEmpty() && !c.contains(QLatin1Char('/')) && !c.contains(QLatin1Char('\\')) && !c.startsWith(QLatin1Char('.'))
        && !QDir::isAbsolutePath(c);
}

// Rebuilds the whole tree from the disk. Open categories are remembered by folder name and opened
// again, so a renamed folder comes back closed; the current item is not carried over.
void BaseUserLibBox::loadComposites()
{
    QSet<QString> expanded;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isExpanded())
            expanded.insert(topLevelItem(i)->data(0, m_categoryRole).toString());
    }
    // Deletes every item, so an item pointer kept from before this call must not be used again.
    clear();
    const QDir dir = userLibDir();
    const QIcon libraryIcon(QStringLiteral("images/icons/x16/composite.png"));
    for (const QFileInfo& folder : categoryFolders(dir)) {
        auto* category = new QTreeWidgetItem(this, {folder.fileName()});
        // Categories carry a path as well, so a filled path does not prove that an item is a
        // library; isLibraryItem decides that. The category role is set on categories alone, and a
        // library's category has to be read from its parent.
        category->setData(0, m_pathRole, folder.absoluteFilePath());
        category->setData(0, m_categoryRole, folder.fileName());
        const QFileInfoList files = QDir(folder.absoluteFilePath())
                                        .entryInfoList({QStringLiteral("*.%1").arg(m_extension)},
                                                       QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& file : files) {
            // completeBaseName cuts only the last suffix: "pump.v2.cps" is shown as "pump.v2".
            auto* lib = new QTreeWidgetItem(category, {file.completeBaseName()});
            lib->setData(0, m_pathRole, file.absoluteFilePath());
            lib->setIcon(0, libraryIcon);
            // Nothing is dropped onto a library.
            lib->setFlags(Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
        }
        if (expanded.contains(folder.fileName()))
            category->setExpanded(true);
    }
}

QString BaseUserLibBox::getFilePath(QTreeWidgetItem* item) const
{
    return item ? item->data(0, m_pathRole).toString() : QString();
}

bool BaseUserLibBox::isLibraryItem(const QTreeWidgetItem* item)
{
    return item && item->parent();
}

// An empty result covers a null item, a category, a file that can't be opened and an empty file;
// prepareMimeData treats them all as nothing to offer.
QByteArray BaseUserLibBox::getUserLibData(QTreeWidgetItem* item) const
{
    const QString path = isLibraryItem(item) ? getFilePath(item) : QString();
    if (path.isEmpty())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_ERROR() << "failed to open user_lib file:" << path << "error:" << file.errorString();
        return QByteArray();
    }
    return file.readAll();
}

// Returns a new object or null. The caller has to pass it on to an owner, which the clipboard in
// doCopy and the QDrag in performDrag are.
QMimeData* BaseUserLibBox::prepareMimeData(QTreeWidgetItem* item) const
{
    const QByteArray bytes = getUserLibData(item);
    if (bytes.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(userLibMimeType(), bytes);
    return mime;
}

// Replaces an existing file without asking; createUserLibFile puts that question first. The folder
// must exist already, because nothing here creates it.
bool BaseUserLibBox::writeUserLib(const QString& path, const QString& text)
{
    // Written beside the file and moved over it only when complete: a failed
    // write keeps the library that was there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        LOG_ERROR() << "failed to write user_lib data to file: " << path << "errors: " << file.errorString();
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    // A short write, a failed flush and a failed commit all count as failure. The target is
    // replaced only by a commit that succeeds.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        LOG_ERROR() << "failed to write user_lib data to file: " << path << "errors: " << file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// Returns true only when the file has been written. A bad category and a failed write are reported
// in a warning, whereas a refused overwrite returns quietly because the user made that choice.
bool BaseUserLibBox::createUserLibFile(const QString& xml, const QString& name, const QString& category)
{
    QDir dir = userLibDir();
    // The category is checked by its form, then the resolved path including the name: category
    // "Default" with name "../../x" would end up above the library folder and is refused.
    if (!isValidCategory(category) || !isInside(dir, dir.filePath(category + QLatin1Char('/') + name))) {
        Ask::warning(this, mainWindow(), tr("Can not create %1").arg(QStringLiteral("user_lib")),
                     tr("Invalid category: %1").arg(category));
        return false;
    }
    // cd fails on a missing folder and leaves dir where it was, so the category folder has to be
    // made before it.
    if (!dir.exists(category))
        dir.mkpath(category);
    dir.cd(category);
    const QString path = dir.filePath(QStringLiteral("%1.%2").arg(name, m_extension));
    if (QFile::exists(path)) {
        const auto answer = Ask::question(
            this, mainWindow(), tr("%1 already exists").arg(QStringLiteral("User_Lib")),
            tr("%1 '%2' already exists, overwrite?").arg(QStringLiteral("User_Lib"), name),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }
    if (!writeUserLib(path, xml)) {
        Ask::warning(this, mainWindow(), tr("Can not create %1").arg(QStringLiteral("user_lib")),
                     tr("Failed to write %1").arg(path));
        return false;
    }
    return true;
}

// Renames or moves a library by renaming its file; the contents are not touched. The item has to
// be a library, since the root folder is worked out as two levels above its path. The old category
// folder stays, even when this was its last library.
bool BaseUserLibBox::updateUserLib(QTreeWidgetItem* item, const QString& name, const QString& category)
{
    const QString oldPath = getFilePath(item);
    if (oldPath.isEmpty())
        return false;
    // For "wiresheet/Pumps/p1.cps" dir() is "wiresheet/Pumps", and cdUp makes it "wiresheet", the
    // folder that holds the categories.
    QDir root = QFileInfo(oldPath).dir();
    root.cdUp();
    if (!isValidCategory(category) || !isInside(root, root.filePath(category + QLatin1Char('/') + name)))
        return false;
    if (!root.exists(category))
        root.mkpath(category);
    const QString newPath = root.filePath(QStringLiteral("%1/%2.%3").arg(category, name, m_extension));
    // QFile::rename refuses a target that exists, so an unchanged path has to be reported as
    // success before it is tried.
    if (QFileInfo(newPath).absoluteFilePath() == QFileInfo(oldPath).absoluteFilePath())
        return true;
    return QFile::rename(oldPath, newPath);
}

void BaseUserLibBox::onCreateComposite(QString compositeXml, QString defaultCategory)
{
    if (compositeXml.isEmpty()) {
        Ask::warning(this, mainWindow(), tr("Can not create %1").arg(QStringLiteral("user_lib")),
                     tr("Failed to create %1, maybe not all object's data loaded yet").arg(QStringLiteral("user_lib")),
                     QMessageBox::Ok);
        return;
    }
    // Month, day, hour and minute make the proposed name: 5 March, 14:07 gives
    // "user_lib_03051407". Two libraries made in the same minute get the same proposal, and
    // accepting it again in the same category leads to the overwrite question.
    const QString name = QStringLiteral("user_lib_%1").arg(QDateTime::currentDateTime().toString(QStringLiteral("MMddhhmm")));
    QPointer<BaseUserLibBox> self(this);
    // The box can be destroyed while the dialog is open, so self is tested after the call and
    // before the signal is emitted.
    if (createUserLib(compositeXml, name, defaultCategory) && self)
        emit userLibCreated();
}

bool BaseUserLibBox::createUserLib(const QString& xml, const QString& defaultName, const QString& defaultCategory)
{
    Ask::Dialog<CompositeEditDialog> dialog(this, defaultName, defaultCategory, mainWindow());
    dialog->setupUi();
    if (!dialog.accepted())
        return false;
    // name() and category() are filled by the dialog's onAccept, so they are read only after
    // acceptance.
    return createUserLibFile(xml, dialog->name(), dialog->category());
}

// Reached by double click and from the context menu. Categories are ignored here, which also keeps
// them away from updateUserLib.
void BaseUserLibBox::onEditComposite()
{
    QTreeWidgetItem* item = currentItem();
    if (!isLibraryItem(item) || getFilePath(item).isEmpty())
        return;
    QPointer<BaseUserLibBox> self(this);
    // Cancelling, leaving both fields unchanged and a failed rename all give false, and then no
    // userLibChanged is emitted.
    if (editComposite(item, item->text(0), item->parent() ? item->parent()->text(0) : QString()) && self)
        emit userLibChanged();
}

bool BaseUserLibBox::editComposite(QTreeWidgetItem* item, const QString& name, const QString& category)
{
    // The item may be gone after the dialog (the box refills): it is looked
    // up again by its path.
    const QString path = getFilePath(item);
    Ask::Dialog<CompositeEditDialog> dialog(this, name, category, this);
    dialog->setupUi();
    dialog->setWindowTitle(tr("Edit %1").arg(QStringLiteral("User_Lib")));
    if (!dialog.accepted())
        return false;
    if (dialog->name() == name && dialog->category() == category)
        return false;
    item = nullptr;
    // Stops at the first match. If the path has left the tree meanwhile, item stays null and
    // nothing is renamed.
    for (QTreeWidgetItemIterator it(this); *it && !item && !path.isEmpty(); ++it) {
        if (getFilePath(*it) == path)
            item = *it;
    }
    if (!item || !updateUserLib(item, dialog->name(), dialog->category())) {
        // A rename onto an existing library (or outside the folder) leaves it as it was.
        return false;
    }
    return true;
}

bool BaseUserLibBox::addContextMenuActions(QMenu*, QTreeWidgetItem*)
{
    return false;
}

bool BaseUserLibBox::isCopyEnabled() const
{
    return isLibraryItem(currentItem()) && !getFilePath(currentItem()).isEmpty();
}

bool BaseUserLibBox::isPasteEnabled() const
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    return mime && mime->hasFormat(userLibMimeType());
}

// Libraries have no children, so this one test admits every library but only empty categories.
bool BaseUserLibBox::isDeleteEnabled() const
{
    return currentItem() && currentItem()->childCount() == 0;
}

void BaseUserLibBox::doCopy()
{
    // When there is nothing to copy, the clipboard keeps its present contents.
    if (QMimeData* mime = prepareMimeData(currentItem()))
        QApplication::clipboard()->setMimeData(mime);
}

void BaseUserLibBox::doPaste()
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    // The clipboard can change while the menu is open, so the format is tested again although
    // isPasteEnabled has looked at it.
    if (!mime || !mime->hasFormat(userLibMimeType()))
        return;
    const QString xml = QString::fromUtf8(mime->data(userLibMimeType()));
    QString category = tr("Default");
    // A selected library pastes into its own category, a selected category into itself; with
    // nothing selected "Default", in its translated form, is used.
    if (QTreeWidgetItem* item = currentItem())
        category = item->parent() ? item->parent()->data(0, m_categoryRole).toString() : item->data(0, m_categoryRole).toString();
    emit createUserLibRequested(xml, category);
}

void BaseUserLibBox::doDelete()
{
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return;
    if (item->childCount() > 0) {
        Ask::warning(this, this, tr("Warning"),
                     tr("Can not delete this category because it is used by some %1").arg(QStringLiteral("user_lib")),
                     QMessageBox::Ok);
        return;
    }
    // Only what is read now is used after the question: the item may be
    // freed while it is open.
    const bool isLib = isLibraryItem(item);
    const QString path = isLib ? getFilePath(item) : QString();
    const QString category = item->data(0, m_categoryRole).toString();
    const auto answer = Ask::question(
        this, this, tr("Confirmation"),
        tr("Are you sure to delete %1 %2 ?").arg(item->text(0), isLib ? QStringLiteral("user_lib") : QStringLiteral("category")),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (isLib) {
        QFile::remove(path);
    } else if (isValidCategory(category)) {
        // rmdir removes only an empty folder. One that looks empty in the tree but holds files
        // with another extension therefore stays on the disk.
        userLibDir().rmdir(category);
    }
    // Emitted whatever the removal returned, so a listener has to read the folder again and not
    // assume that the item is gone.
    emit userLibChanged();
}

void BaseUserLibBox::handleMousePress(QTreeWidgetItem* item)
{
    // itemPressed comes for every mouse button and doesn't say which, so the button state is asked
    // for; a right click must open the menu without folding the category.
    if (item && item->childCount() > 0 && (QApplication::mouseButtons() & Qt::LeftButton))
        item->setExpanded(!item->isExpanded());
}

void BaseUserLibBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Kept for performDrag, which needs the item under the press and not the one the pointer
        // has reached since.
        m_pressPos = event->pos();
        // Set before the base class handles the press, so slots of itemPressed already find the
        // pressed item as the current one.
        if (QTreeWidgetItem* item = itemAt(event->pos()))
            setCurrentItem(item);
    }
    QTreeWidget::mousePressEvent(event);
}

void BaseUserLibBox::mouseMoveEvent(QMouseEvent* event)
{
    // Horizontal and vertical distance are added: with a start distance of 10, a move by (6, 5)
    // counts 11 and starts the drag, while (4, 5) counts 9 and goes to the base class.
    if ((event->buttons() & Qt::LeftButton)
        && (event->pos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        performDrag();
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void BaseUserLibBox::performDrag()
{
    // A press on a category or on empty space gives null here, so only libraries can be dragged.
    QMimeData* mime = prepareMimeData(itemAt(m_pressPos));
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    QPointer<BaseUserLibBox> self(this);
    Ask::drag(this, drag, Qt::CopyAction);
    // The drag took the release: the view must not stay in the selecting
    // state the first moves put it in, or it swallows the next press.
    if (self)
        self->setState(NoState);
}

void BaseUserLibBox::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    QTreeWidgetItem* item = itemAt(event->pos());
    auto* menu = new QMenu(this);
    if (isLibraryItem(item)) {
        // This action belongs to the menu and runs onEditComposite, which works on the current
        // item.
        menu->addAction(QIcon(QStringLiteral("images/icons/x16/edit.png")), tr("&Edit"), this, &BaseUserLibBox::onEditComposite);
        menu->addSeparator();
    }
    // The three actions belong to the box and outlive each menu, so their state is worked out anew
    // before it opens.
    m_copyAction->setEnabled(isCopyEnabled());
    m_pasteAction->setEnabled(isPasteEnabled());
    m_deleteAction->setEnabled(isDeleteEnabled());
    menu->addActions({m_copyAction, m_pasteAction, m_deleteAction});
    // item is null when the click falls on empty space, so an override has to cope with that.
    addContextMenuActions(menu, item);
    Ask::menu(this, menu, event->globalPos());
}

// The view takes a drag only if it carries a format from this list, so dragged items of other
// views are turned away.
QStringList BaseUserLibBox::mimeTypes() const
{
    return {userLibMimeType()};
}

Qt::DropActions BaseUserLibBox::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

// ---------------------------------------------------------------------------

CompositeBox::CompositeBox(IUserLibHost* host, QWidget* parent)
    : BaseUserLibBox(parent)
    , m_host(host)
{
    // Passes the base signals on under this class's own names. A listener connects to one pair or
    // the other; with both it would handle each change twice.
    connect(this, &BaseUserLibBox::userLibCreated, this, &CompositeBox::compositeCreated);
    connect(this, &BaseUserLibBox::userLibChanged, this, &CompositeBox::compositeChanged);
}

QString CompositeBox::userLibMimeType() const
{
    return QStringLiteral("application/x-composite-components");
}

QDir CompositeBox::userLibDir() const
{
    // The default category is there whenever the folder is asked for.
    return userLibWiresheetDir();
}

// Makes a library from dropped sheet blocks. The category is settled first and kept in a member,
// because createCompositeRecursive takes no arguments and reads it from there.
bool CompositeBox::dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data, Qt::DropAction action)
{
    if (!data || !data->hasFormat(userLibMimeType()))
        return QTreeWidget::dropMimeData(parent, index, data, action);
    m_dropCategory = tr("Default");
    // The parent can only be a category, as library items don't accept drops. A drop between
    // categories has no parent but a row index; with three categories, index 3 finds no item and
    // "Default" stays.
    if (parent)
        m_dropCategory = parent->data(0, m_categoryRole).toString();
    else if (QTreeWidgetItem* top = topLevelItem(index))
        m_dropCategory = top->data(0, m_categoryRole).toString();
    const QString text = QString::fromUtf8(data->data(userLibMimeType()));
    WireSheet::WireSheetScene* scene = m_host ? m_host->currentWireSheetScene() : nullptr;
    // Without an open wire sheet the drop counts as handled, but no library is made.
    if (!scene || !scene->composite())
        return true;
    CompositeComponent composite(scene->composite()->id(), scene->proxy());
    composite.setData(text.toUtf8());
    // In this case the dropped text itself becomes the library. Otherwise the XML is built from
    // the scene, after its selected components have been loaded.
    if (composite.isRecursive()) {
        emit createUserLibRequested(CompositeComponent::cleanupData(text), m_dropCategory);
        return true;
    }
    createCompositeRecursive();
    return true;
}

// Passes itself to loadSelectedComponents as the callback and emits only when that returns true.
// Each entry starts from the top, so the scene is looked up again and may be null by then.
void CompositeBox::createCompositeRecursive()
{
    WireSheet::WireSheetScene* scene = m_host ? m_host->currentWireSheetScene() : nullptr;
    if (!scene)
        return;
    if (scene->loadSelectedComponents(tr("Loading data ..."), &CompositeBox::createCompositeRecursive, this))
        emit createUserLibRequested(CompositeComponent::cleanupData(scene->createCompositeXml(true)), m_dropCategory);
}

// ---------------------------------------------------------------------------

CompositeEditDialog::CompositeEditDialog(const QString& name, const QString& category, QWidget* parent)
    : QDialog(parent)
    , m_initialName(name)
    , m_initialCategory(category)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));
}

// Has to be called once after construction and before the dialog is shown. It is separate from the
// constructor because createForm and userLibDir are virtual, and a subclass's versions are not
// reached from a base constructor.
void CompositeEditDialog::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(createForm());
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    layout->addWidget(m_buttonBox);
    // OK goes through onAccept, which stores the fields before the dialog closes.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CompositeEditDialog::onAccept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Create User_Lib"));
    // The change signals are connected after the fields are filled, so the first state of the OK
    // button has to be set by hand.
    updateButtonState();
}

// Null until setupUi has made the button box; updateButtonState then does nothing.
QPushButton* CompositeEditDialog::okButton() const
{
    return m_buttonBox ? m_buttonBox->button(QDialogButtonBox::Ok) : nullptr;
}

// Feeds only the category list of the form. The file is written below the box's own userLibDir, so
// the two have to name the same folder for the list to fit.
QDir CompositeEditDialog::userLibDir() const
{
    return appSubDir(QStringLiteral("user_libs/wiresheet"));
}

QFrame* CompositeEditDialog::createForm()
{
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Panel);
    frame->setLineWidth(0);
    auto* form = new QFormLayout(frame);
    auto* nameEdit = new QLineEdit(m_initialName, frame);
    // updateButtonState and onAccept find the two fields by object name, so a createForm override
    // has to keep both names.
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    // The whole text has to match: "pump_1" is accepted, "pump 1" and "a.b" are not.
    nameEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\w+")), nameEdit));
    nameEdit->selectAll();
    form->addRow(tr("User Lib Name"), nameEdit);
    auto* categoryEdit = new QComboBox(frame);
    categoryEdit->setObjectName(QStringLiteral("categoryEdit"));
    categoryEdit->setEditable(true);
    // One plain folder name: no separators, not starting with a dot.
    categoryEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^/\\\\.][^/\\\\]*")), categoryEdit));
    for (const QFileInfo& folder : categoryFolders(userLibDir()))
        categoryEdit->addItem(folder.fileName());
    // A category without a folder is filled in only when the list is empty. Otherwise the combo
    // box keeps the first folder, which it selects by itself: with "A" and "B" in the list and "C"
    // asked for, it shows "A".
    const int index = categoryEdit->findText(m_initialCategory, Qt::MatchExactly);
    if (index >= 0)
        categoryEdit->setCurrentIndex(index);
    else if (categoryEdit->count() == 0)
        categoryEdit->setEditText(m_initialCategory);
    form->addRow(tr("Category"), categoryEdit);
    connect(nameEdit, &QLineEdit::textChanged, this, &CompositeEditDialog::updateButtonState);
    connect(categoryEdit, &QComboBox::editTextChanged, this, &CompositeEditDialog::updateButtonState);
    return frame;
}

void CompositeEditDialog::updateButtonState()
{
    auto* nameEdit = findChild<QLineEdit*>(QStringLiteral("nameEdit"));
    auto* categoryEdit = findChild<QComboBox*>(QStringLiteral("categoryEdit"));
    QPushButton* ok = okButton();
    if (!ok)
        return;
    // A missing field counts as invalid, and a combo box that isn't editable has no line edit, so
    // OK stays disabled in both cases.
    ok->setEnabled(nameEdit && categoryEdit && nameEdit->hasAcceptableInput() && categoryEdit->lineEdit()
                   && categoryEdit->lineEdit()->hasAcceptableInput());
}

void CompositeEditDialog::onAccept()
{
    auto* nameEdit = findChild<QLineEdit*>(QStringLiteral("nameEdit"));
    auto* categoryEdit = findChild<QComboBox*>(QStringLiteral("categoryEdit"));
    // Trimming comes after validation: " Pumps " turns into "Pumps", and a category of spaces
    // alone turns into an empty one, which isValidCategory rejects later.
    m_name = nameEdit ? nameEdit->text().trimmed() : QString();
    m_category = categoryEdit ? categoryEdit->currentText().trimmed() : QString();
    accept();
}
