/*
 * Shows workspaces of kits as tabbed pages, each a tree of kit records beside an edit form, and
 * stores each workspace as an array in its own settings group. Selecting a row sends its record
 * from the view to the form; saving reads the form back, checks it, copies it into the row's item
 * and writes the whole array. Tree items own the records and hand out raw pointers to them, while
 * the models sit in one static table, so panels showing the same group share rows. Opening a kit
 * saves it first and then emits a signal. A separate dialog checks the input for a new kit and
 * writes its folder and kit.xml.
 */
#include "kit_project_panel.h"
#include "asking.h"

#include "app_paths.h"
#include "data_folder_chooser.h"
#include "kit_xml_util.h"
#include "kitdev_file_dialogs.h"
#include "logger.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The folder of a kit that already has its kit.xml: one plain folder name.
const QString kKitFolderPattern = QStringLiteral("[-_a-zA-Z0-9]{1,64}");

// The fallback data folder: blank kits start with it, and load() uses it when a stored data folder
// is gone.
QString appSedonaPath()
{
    return appSedonaDir().absolutePath();
}

// Item records travel through QVariant as void*, so a writer must cast its KitInfo* to void*
// first, as data() and saveCurrentKit() do. A variant holding nothing, such as one from an invalid
// index, gives null, and callers test for that.
KitInfo* kitInfoOf(const QVariant& value)
{
    return static_cast<KitInfo*>(value.value<void*>());
}

} // namespace

// Keyed by settings group and shared by all panels. The QPointer turns null when a model's owner
// deletes it, which modelFor() takes as a sign to load the group again.
QHash<QString, QPointer<KitDevProjectTreeModel>> KitDevProjectPanel::s_kitProjectModels;

// ---------------------------------------------------------------------------
// KitTreeItem

KitTreeItem::KitTreeItem(const KitInfo& info, TreeItem* parent)
    : TreeItem(parent)
    , m_info(new KitInfo(info))
{
}

// Pointers obtained through Qt::UserRole or kitInfo() end with the item, so they must not be kept
// across a row removal or a reload.
KitTreeItem::~KitTreeItem()
{
    delete m_info;
}

QVariant KitTreeItem::data(int role, int column) const
{
    switch (role) {
    case Qt::DisplayRole: {
        if (!m_info)
            return QString();
        // The kit's label is the last part of its source path: "/codes/acmeIo" shows as "acmeIo".
        // A blank record has no path and shows as "(Empty)".
        const QString text = column == 0 ? QFileInfo(m_info->srcDir).fileName() : QString();
        return text.isEmpty() ? QCoreApplication::translate("KitTreeItem", "(Empty)") : text;
    }
    case Qt::DecorationRole:
        if (column == 0)
            return QIcon(QStringLiteral("images/icons/x48/kit_project_active.png"));
        return TreeItem::data(role, column);
    case Qt::ToolTipRole:
        return m_info ? m_info->srcDir : QString();
    case Qt::SizeHintRole:
        return QSize(50, 50);
    case Qt::UserRole:
        // Hands out the live record, not a copy. Its address stays the same for the item's life
        // because setData() overwrites the fields in place.
        return QVariant::fromValue(static_cast<void*>(m_info));
    default:
        return TreeItem::data(role, column);
    }
}

// For Qt::UserRole the value carries a pointer to a KitInfo whose fields are copied, so the caller
// keeps ownership and may pass the address of a local. A null pointer leaves the record as it is.
void KitTreeItem::setData(int role, const QVariant& value, int column)
{
    if (role != Qt::UserRole) {
        TreeItem::setData(role, value, column);
        return;
    }
    if (const KitInfo* info = kitInfoOf(value)) {
        if (info != m_info) {
            m_info->srcDir = info->srcDir;
            m_info->dataDir = info->dataDir;
        }
    }
}

int KitTreeItem::columnCount() const
{
    return 1;
}

// ---------------------------------------------------------------------------
// KitDevProjectTreeModel

KitDevProjectTreeModel::KitDevProjectTreeModel(const QString& settingGroup, QObject* parent)
    : BaseDataModel(parent)
    , m_settingGroup(settingGroup)
{
    setRootItem(new TreeItem(QStringList{tr("Name")}));
}

// Builds a complete new root before handing it to the model, so the old rows are replaced in one
// step. The blank kit has to wait until after setRootItem(), since it is appended to the model's
// current tree; it gives an empty workspace one row to edit.
void KitDevProjectTreeModel::load()
{
    auto* root = new TreeItem(QStringList{tr("Name")});
    QSettings settings;
    settings.beginGroup(m_settingGroup);
    const int size = settings.beginReadArray(QStringLiteral("kits"));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        KitInfo info;
        info.srcDir = fromAppRelativePath(settings.value(QStringLiteral("srcDir")));
        info.dataDir = fromAppRelativePath(settings.value(QStringLiteral("dataDir")));
        // A data folder that was moved or deleted since the last save is replaced in memory; the
        // settings keep the old value until the next save().
        if (!QFileInfo(info.dataDir).isDir())
            info.dataDir = appSedonaPath();
        root->appendChild(new KitTreeItem(info));
    }
    settings.endArray();
    settings.endGroup();
    setRootItem(root);
    if (size == 0)
        addBlankKit();
}

void KitDevProjectTreeModel::save()
{
    QSettings settings;
    settings.beginGroup(m_settingGroup);
    // Dropping the old array first matters when the list has shrunk: going from three kits to two
    // would otherwise leave the entries of the third behind in the settings.
    settings.remove(QStringLiteral("kits"));
    const int rows = rowCount();
    settings.beginWriteArray(QStringLiteral("kits"), rows);
    for (int row = 0; row < rows; ++row) {
        settings.setArrayIndex(row);
        // Rows are written in display order, blank ones included, so a blank row comes back after
        // a restart.
        if (const KitInfo* info = kitInfoOf(index(row, 0).data(Qt::UserRole))) {
            settings.setValue(QStringLiteral("srcDir"), toAppRelativePath(info->srcDir));
            settings.setValue(QStringLiteral("dataDir"), toAppRelativePath(info->dataDir));
        }
    }
    settings.endArray();
    settings.endGroup();
    settings.sync();
}

void KitDevProjectTreeModel::addBlankKit()
{
    KitInfo info;
    info.dataDir = appSedonaPath();
    appendItems({new KitTreeItem(info)});
}

// Compares cleaned paths without regard to case, so "/codes/x/../AcmeIo" and "/codes/acmeio" count
// as the same kit. The row of except is passed over so that a kit can be saved again under its own
// path; with an invalid index every row is compared. Blank rows do not match anything.
bool KitDevProjectTreeModel::isSrcDirUsed(const QModelIndex& except, const QString& srcDir) const
{
    const QString wanted = QDir::cleanPath(srcDir);
    for (int row = 0; row < rowCount(); ++row) {
        if (except.isValid() && row == except.row())
            continue;
        const KitInfo* info = kitInfoOf(index(row, 0).data(Qt::UserRole));
        if (info && !info->srcDir.isEmpty() && QDir::cleanPath(info->srcDir).compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// KitDevProjectTreeView

KitDevProjectTreeView::KitDevProjectTreeView(QWidget* parent)
    : QTreeView(parent)
{
    setIconSize(QSize(32, 32));
    // Connected in the constructor, and therefore ahead of the panel's onOpenKit, which
    // createProjectPage() connects to the same signal later. Qt calls direct slots in connection
    // order, so activating a row first refills the form from the stored record and then saves and
    // opens that record.
    connect(this, &QTreeView::activated, this, &KitDevProjectTreeView::onItemActivated);
}

const KitInfo* KitDevProjectTreeView::kitInfo(const QModelIndex& index) const
{
    return index.isValid() ? kitInfoOf(index.data(Qt::UserRole)) : nullptr;
}

const KitInfo* KitDevProjectTreeView::currentKitInfo() const
{
    return kitInfo(currentIndex());
}

// Does in code what a user's activation does: the row becomes current and the activated signal
// runs the same slots, including the panel's open. A row outside the model is ignored.
void KitDevProjectTreeView::activateRow(int row)
{
    if (!model())
        return;
    const QModelIndex index = model()->index(row, 0);
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    emit activated(index);
}

void KitDevProjectTreeView::newKit()
{
    auto* m = qobject_cast<KitDevProjectTreeModel*>(model());
    if (!m)
        return;
    m->addBlankKit();
    // addBlankKit() appends, so the new kit is the last row. Making it current goes through
    // currentChanged() and empties the form for it.
    setCurrentIndex(m->index(m->rowCount() - 1, 0));
}

// Removes the row and writes the list at once, so the deletion lasts without a separate save. The
// kit's source folder on disk is not touched here.
void KitDevProjectTreeView::deleteCurrentKit()
{
    auto* m = qobject_cast<KitDevProjectTreeModel*>(model());
    if (!m)
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid())
        m->removeRows(current.row(), 1);
    m->save();
}

// The duplicate check comes before any change, so a refused record leaves both the model and the
// settings as they were.
QString KitDevProjectTreeView::saveCurrentKit(const KitInfo& info)
{
    auto* m = qobject_cast<KitDevProjectTreeModel*>(model());
    if (!m)
        return tr("The kit list of this workspace is not available; nothing was saved.");
    if (m->isSrcDirUsed(currentIndex(), info.srcDir))
        return QStringLiteral("There is already a kit with name '%1'").arg(QFileInfo(info.srcDir).fileName());
    // With no row left, the saved kit gets a new one rather than vanishing.
    if (!currentIndex().isValid())
        newKit();
    // setData() needs a non-const address to wrap as void*. The local copy may go out of scope
    // afterwards because KitTreeItem takes over the fields, not the pointer.
    KitInfo copy = info;
    m->setData(currentIndex(), QVariant::fromValue(static_cast<void*>(&copy)), Qt::UserRole);
    m->save();
    return QString();
}

QString KitDevProjectTreeView::settingGroup() const
{
    auto* m = qobject_cast<KitDevProjectTreeModel*>(model());
    return m ? m->settingGroup() : QString();
}

// Feeds the form whenever the selection moves. With no valid current row nothing is emitted, so
// after the last kit is deleted the form keeps what it showed.
void KitDevProjectTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    if (const KitInfo* info = kitInfo(current)) {
        scrollTo(current);
        emit currentKitChanged(info);
    }
}

void KitDevProjectTreeView::onItemActivated(const QModelIndex& index)
{
    if (const KitInfo* info = kitInfo(index))
        emit currentKitChanged(info);
}

// ---------------------------------------------------------------------------
// KitInfoEditor

KitInfoEditor::KitInfoEditor(QWidget* parent)
    : QFrame(parent)
{
}

// The name editor doubles as the mark that the form is built, so a second call does nothing. Call
// setKitInfo() beforehand: the closing updateUI() fills the widgets from the stored record.
void KitInfoEditor::setupUI()
{
    if (m_kitNameEditor)
        return;
    auto* form = new QFormLayout(this);
    m_kitNameEditor = new QLineEdit;
    m_kitNameEditor->setObjectName(QStringLiteral("kitNameEditor"));
    m_kitNameEditor->setPlaceholderText(tr("Kit name"));
    form->addRow(tr("Kit Name:"), m_kitNameEditor);
    m_kitNameHint = new QLabel;
    m_kitNameHint->setObjectName(QStringLiteral("kitNameHint"));
    m_kitNameHint->setWordWrap(true);
    m_kitNameHint->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_kitNameHint->hide();
    form->addRow(QString(), m_kitNameHint);

    auto* srcRow = new QHBoxLayout;
    m_srcDirEditor = new QLineEdit;
    m_srcDirEditor->setObjectName(QStringLiteral("srcDirEditor"));
    // The path cannot be typed; it changes through the chooser button or through updateUI().
    m_srcDirEditor->setEnabled(false);
    m_srcDirEditor->setPlaceholderText(tr("Kit source code path"));
    auto* chooseButton = new QPushButton(QStringLiteral("..."));
    chooseButton->setObjectName(QStringLiteral("chooseSrcDirBtn"));
    srcRow->addWidget(m_srcDirEditor, 1);
    srcRow->addWidget(chooseButton);
    form->addRow(tr("Source Path:"), srcRow);

    m_dataFolderChooser = new DataFolderChooser;
    m_dataFolderChooser->setObjectName(QStringLiteral("dataFolderChooser"));
    form->addRow(tr("Data Folder:"), m_dataFolderChooser);

    connect(chooseButton, &QPushButton::clicked, this, &KitInfoEditor::chooseKitSrcPath);
    connect(m_dataFolderChooser, &DataFolderChooser::dataFoldersChanged, this, &KitInfoEditor::dataFoldersChanged);
    connect(m_kitNameEditor, &QLineEdit::textChanged, this, &KitInfoEditor::onInputChanged);
    connect(m_srcDirEditor, &QLineEdit::textChanged, this, &KitInfoEditor::onInputChanged);
    // Runs after the connections so that filling the fields also passes through onInputChanged()
    // and sets the hint.
    updateUI();
}

// Splits the source folder into parent and name: "/codes/acmeIo" becomes the name "acmeIo" and the
// path "/codes". A record whose folder is empty or missing on disk is shown as a new kit, with no
// name and the default code folder.
void KitInfoEditor::updateUI()
{
    if (!m_kitNameEditor)
        return;
    const QFileInfo src(m_kitInfo.srcDir);
    if (!m_kitInfo.srcDir.isEmpty() && src.isDir()) {
        m_kitNameEditor->setText(src.fileName());
        // Setting the name can trigger a check against the previous path. Setting the path then
        // triggers a second one if the path differs, so the last state reported belongs to the new
        // pair.
        m_srcDirEditor->setText(src.absolutePath());
    } else {
        m_kitNameEditor->clear();
        m_srcDirEditor->setText(sedonaCodesDir().absolutePath());
    }
    m_dataFolderChooser->updateDataFolders();
    // Selected after the folder list has been refreshed, so the choice is made from the current
    // folders.
    m_dataFolderChooser->selectDataFolder(m_kitInfo.dataDir);
}

// The reverse of updateUI(): path "/codes" and name "acmeIo" join to "/codes/acmeIo". Before
// setupUI() there are no fields to read, and the stored record is returned instead.
KitInfo KitInfoEditor::kitInfo() const
{
    KitInfo info;
    if (!m_kitNameEditor)
        return m_kitInfo;
    info.srcDir = QDir::cleanPath(QDir(m_srcDirEditor->text()).absoluteFilePath(m_kitNameEditor->text()));
    info.dataDir = m_dataFolderChooser->selectedDataFolder();
    return info;
}

// Replaces the stored record without touching the widgets; updateKitInfo() is the variant that
// also redraws them.
bool KitInfoEditor::setKitInfo(const KitInfo* pKitInfo)
{
    if (!pKitInfo)
        return false;
    m_kitInfo = *pKitInfo;
    return true;
}

// setupUI() puts no validator on its own line edits, so for those the name check at the end
// decides.
bool KitInfoEditor::hasAcceptableInput() const
{
    const QList<QLineEdit*> editors = findChildren<QLineEdit*>();
    for (QLineEdit* editor : editors) {
        if (!editor->hasAcceptableInput())
            return false;
    }
    return kitNameProblem().isEmpty();
}

// Applies one of two rules, depending on the disk. If the folder already holds a kit.xml, the
// folder name only has to be 1 to 64 letters, digits, hyphens or underscores, so an existing
// "acme-io" passes and "acme.io" does not. Otherwise the name is for a new kit and goes to the
// stricter check for kit names.
QString KitInfoEditor::kitNameProblem() const
{
    if (!m_kitNameEditor || !m_srcDirEditor)
        return QString();
    const QString name = m_kitNameEditor->text();
    const QString folder = QDir(m_srcDirEditor->text()).absoluteFilePath(name);
    if (!name.isEmpty() && QFileInfo::exists(QDir(folder).filePath(QStringLiteral("kit.xml")))) {
        if (QRegularExpression(QRegularExpression::anchoredPattern(kKitFolderPattern)).match(name).hasMatch())
            return QString();
        return tr("the kit's folder name is not a plain name.");
    }
    // The leading :: selects the free function; without it the name would resolve to this member.
    return ::kitNameProblem(name);
}

void KitInfoEditor::updateKitInfo(const KitInfo* pKitInfo)
{
    if (!pKitInfo)
        return;
    m_kitInfo = *pKitInfo;
    updateUI();
}

// Connected to both the name and the path, because moving to another path can change which naming
// rule applies to the same name.
void KitInfoEditor::onInputChanged()
{
    if (m_kitNameHint) {
        // An empty name is the blank row's normal state: no reproach.
        const QString problem = m_kitNameEditor->text().isEmpty() ? QString() : kitNameProblem();
        m_kitNameHint->setText(problem.isEmpty() ? QString() : tr("Not a valid kit name: %1").arg(problem));
        m_kitNameHint->setVisible(!problem.isEmpty());
    }
    emit inputStatusChanged(hasAcceptableInput());
}

// Picks the parent folder of the kit, not the kit's own folder. Cancelling returns an empty string
// and keeps the current path.
void KitInfoEditor::chooseKitSrcPath()
{
    if (!m_srcDirEditor)
        return;
    QString start = m_srcDirEditor->text();
    if (!QFileInfo(start).isDir())
        start = sedonaCodesDir().absolutePath();
    const QString chosen = KitDevFileDialogs::getExistingDirectory(this, tr("Choose Kit Source Path:"), start);
    if (!chosen.isEmpty())
        m_srcDirEditor->setText(QDir::fromNativeSeparators(chosen));
}

// ---------------------------------------------------------------------------
// KitDevProjectPanel

KitDevProjectPanel::KitDevProjectPanel(QWidget* parent)
    : BaseProjectPanel(parent)
{
    m_projectTypeName = tr("Workspace");
    // Called from this constructor, where virtual calls reach this class's overrides such as
    // createProjectPage(); from the base constructor they would not.
    initRecentProject();
}

QString KitDevProjectPanel::recentProjectGroup() const
{
    return QStringLiteral("KitDev/Projects/Recent");
}

QString KitDevProjectPanel::projectsGroup() const
{
    return QStringLiteral("KitDev/Projects");
}

// Returns the shared model of a group, loading it from the settings on first use or after the
// earlier one was deleted. The owner applies only to a model created by this call; an existing one
// keeps its parent. Without an owner the model lives until clearProjectModels() or
// onProjectRemoved() deletes it.
KitDevProjectTreeModel* KitDevProjectPanel::modelFor(const QString& settingGroup, QObject* owner)
{
    KitDevProjectTreeModel* model = s_kitProjectModels.value(settingGroup);
    if (!model) {
        model = new KitDevProjectTreeModel(settingGroup, owner);
        model->load();
        s_kitProjectModels.insert(settingGroup, model);
    }
    return model;
}

void KitDevProjectPanel::clearProjectModels()
{
    // The models nobody owns belong to this table and go with it.
    for (const QPointer<KitDevProjectTreeModel>& model : qAsConst(s_kitProjectModels)) {
        // The qualified call asks for the QObject owner, since the item model's own parent(index)
        // hides that function. Models with an owner are skipped because the owner deletes them.
        // Deleting one here only nulls its table entry, so the loop's iteration is not disturbed.
        if (model && !model->QObject::parent())
            delete model.data();
    }
    s_kitProjectModels.clear();
}

QWidget* KitDevProjectPanel::createProjectPage(const QString& settingGroup)
{
    auto* page = new QFrame;
    // The model outlives the page: another panel (the start page, or the
    // project management dialog) may show the same workspace after this
    // page is gone. It lives until the table is cleared.
    KitDevProjectTreeModel* model = modelFor(settingGroup);

    auto* pageLayout = new QHBoxLayout(page);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    pageLayout->addWidget(splitter);

    auto* left = new QFrame;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* view = new KitDevProjectTreeView;
    // currentProjectTreeView() and currentKitInfoEditor() find the widgets of a tab by these
    // object names, so the names must match on both sides.
    view->setObjectName(QStringLiteral("projectTreeView"));
    view->setExpandsOnDoubleClick(false);
    view->setRootIsDecorated(false);
    view->setIconSize(QSize(32, 32));
    view->setModel(model);
    view->setCurrentIndex(model->index(0, 0));
    leftLayout->addWidget(view, 1);
    auto* openAllBtn = new QPushButton(tr("Open All"));
    openAllBtn->setObjectName(QStringLiteral("openAllBtn"));
    leftLayout->addWidget(openAllBtn);
    splitter->addWidget(left);

    auto* right = new QFrame;
    auto* rightLayout = new QVBoxLayout(right);
    auto* editor = new KitInfoEditor;
    editor->setObjectName(QStringLiteral("kitInfoEditor"));
    // The first row became current before any signal was connected, so the form receives its first
    // record by hand.
    editor->setKitInfo(view->currentKitInfo());
    editor->setupUI();
    rightLayout->addWidget(editor);
    rightLayout->addStretch(1);

    auto* buttons = new QFrame;
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    auto* newBtn = new QPushButton(tr("New"));
    newBtn->setObjectName(QStringLiteral("newBtn"));
    auto* deleteBtn = new QPushButton(tr("Delete"));
    deleteBtn->setObjectName(QStringLiteral("deleteBtn"));
    auto* saveBtn = new QPushButton(tr("Save"));
    saveBtn->setObjectName(QStringLiteral("saveBtn"));
    auto* openBtn = new QPushButton(tr("Open"));
    openBtn->setObjectName(QStringLiteral("openBtn"));
    buttonLayout->addWidget(newBtn);
    buttonLayout->addWidget(deleteBtn);
    buttonLayout->addSpacing(2);
    buttonLayout->addWidget(saveBtn);
    buttonLayout->addWidget(openBtn);
    rightLayout->addWidget(buttons);
    splitter->addWidget(right);

    connect(view, &KitDevProjectTreeView::currentKitChanged, editor, &KitInfoEditor::updateKitInfo);
    connect(view, &QTreeView::activated, this, &KitDevProjectPanel::onOpenKit);
    connect(editor, &KitInfoEditor::dataFoldersChanged, this, &KitDevProjectPanel::dataFoldersChanged);
    connect(editor, &KitInfoEditor::inputStatusChanged, this, &KitDevProjectPanel::onInputStatusChanged);
    connect(openAllBtn, &QPushButton::clicked, this, &KitDevProjectPanel::openWorkspace);
    connect(newBtn, &QPushButton::clicked, this, &KitDevProjectPanel::onNewKit);
    connect(deleteBtn, &QPushButton::clicked, this, &KitDevProjectPanel::onDeleteKit);
    connect(saveBtn, &QPushButton::clicked, this, &KitDevProjectPanel::onSaveKit);
    connect(openBtn, &QPushButton::clicked, this, &KitDevProjectPanel::onOpenKit);
    // The form reported its first state before the buttons listened.
    const bool acceptable = editor->hasAcceptableInput();
    saveBtn->setEnabled(acceptable);
    openBtn->setEnabled(acceptable);
    return page;
}

// Taking the entry out of the table makes a later request for the same group load a fresh model.
// Deletion waits for the event loop, as a view of the page may still be using the model.
bool KitDevProjectPanel::onProjectRemoved(const QString& settingGroup)
{
    if (KitDevProjectTreeModel* model = s_kitProjectModels.take(settingGroup))
        model->deleteLater();
    return true;
}

void KitDevProjectPanel::activateItem(int row)
{
    if (KitDevProjectTreeView* view = currentProjectTreeView())
        view->activateRow(row);
}

KitInfoEditor* KitDevProjectPanel::currentKitInfoEditor() const
{
    QWidget* page = m_tabWidget ? m_tabWidget->currentWidget() : nullptr;
    return page ? page->findChild<KitInfoEditor*>(QStringLiteral("kitInfoEditor")) : nullptr;
}

KitDevProjectTreeView* KitDevProjectPanel::currentProjectTreeView() const
{
    QWidget* page = m_tabWidget ? m_tabWidget->currentWidget() : nullptr;
    return page ? page->findChild<KitDevProjectTreeView*>(QStringLiteral("projectTreeView")) : nullptr;
}

// Reloads the form from the current row and discards unsaved typing. With no current row the
// editor receives null and stays unchanged.
void KitDevProjectPanel::refreshKitInfoEditor()
{
    KitInfoEditor* editor = currentKitInfoEditor();
    KitDevProjectTreeView* view = currentProjectTreeView();
    if (editor && view)
        editor->updateKitInfo(view->currentKitInfo());
}

void KitDevProjectPanel::onNewKit()
{
    if (KitDevProjectTreeView* view = currentProjectTreeView())
        view->newKit();
}

void KitDevProjectPanel::onDeleteKit()
{
    KitDevProjectTreeView* view = currentProjectTreeView();
    if (!view)
        return;
    // The question runs its own event loop, during which the page and its view can be destroyed.
    // The guard is tested after the answer, so a view that has gone is not used.
    QPointer<KitDevProjectTreeView> guard(view);
    if (Ask::warning(this, this, tr("Warning"), tr("Are you sure to delete the kit project ?"),
                     QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes
        || !guard)
        return;
    view->deleteCurrentKit();
    emit projectChanged();
}

// Checks the form, stores the record, then makes the folder. The result tells onOpenKit() whether
// it may go on.
bool KitDevProjectPanel::onSaveKit()
{
    KitInfoEditor* editor = currentKitInfoEditor();
    KitDevProjectTreeView* view = currentProjectTreeView();
    if (!editor || !view)
        return false;
    // A kit without an acceptable name would be stored as its parent folder.
    if (!editor->hasAcceptableInput()) {
        LOG_WARN() << "kit name is not valid, kit not saved";
        QMessageBox::warning(this, tr("Can not save kit"),
                             tr("The kit name is not valid: %1").arg(editor->kitNameProblem()), QMessageBox::Ok);
        return false;
    }
    // Taken as a value before saving: with no row left, saveCurrentKit() adds a blank one, which
    // resets the form, and reading the fields after that would lose the input.
    const KitInfo info = editor->kitInfo();
    const QString error = view->saveCurrentKit(info);
    if (!error.isEmpty()) {
        QMessageBox::warning(this, tr("Can not save kit"), error, QMessageBox::Ok);
        return false;
    }
    const QFileInfo src(info.srcDir);
    // updateUI() shows a kit whose folder is missing as nameless, so a new kit gets its folder
    // right away. mkdir() makes just the last level, inside the path chosen in the form.
    if (!src.exists())
        QDir(src.absolutePath()).mkdir(src.fileName());
    editor->setKitInfo(&info);
    emit projectChanged();
    return true;
}

// Saves before opening, so the record sent out is the one stored in the row. A refused save has
// already told the user why, and nothing is opened.
void KitDevProjectPanel::onOpenKit()
{
    if (!onSaveKit())
        return;
    KitDevProjectTreeView* view = currentProjectTreeView();
    const KitInfo* info = view ? view->currentKitInfo() : nullptr;
    if (!info) {
        LOG_WARN() << "current kit info is NULL";
        return;
    }
    // Passes a reference to the item's live record. A receiver that needs it beyond the call, or
    // that may change the list, should take a copy.
    emit kitOpenRequested(view->settingGroup(), *info);
}

void KitDevProjectPanel::openWorkspace()
{
    if (KitDevProjectTreeView* view = currentProjectTreeView())
        emit workspaceOpenRequested(view->settingGroup());
}

// ---------------------------------------------------------------------------
// NewKitProjectDialog

NewKitProjectDialog::NewKitProjectDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("New Kit Project"));
    auto* form = new QFormLayout(this);
    auto* kitName = new QLineEdit;
    // The widgets are not kept as members; the slots look them up by object name, so renaming one
    // here means renaming it there too.
    kitName->setObjectName(QStringLiteral("kitNameEditor"));
    form->addRow(tr("Kit Name:"), kitName);
    auto* vendor = new QLineEdit;
    vendor->setObjectName(QStringLiteral("vendorNameEditor"));
    form->addRow(tr("Vendor Name:"), vendor);
    auto* description = new QLineEdit;
    description->setObjectName(QStringLiteral("descriptionEditor"));
    form->addRow(tr("Description:"), description);
    auto* pathRow = new QHBoxLayout;
    auto* path = new QLineEdit(sedonaCodesDir().absolutePath());
    path->setObjectName(QStringLiteral("pathEditor"));
    auto* chooseButton = new QPushButton(QStringLiteral("..."));
    pathRow->addWidget(path, 1);
    pathRow->addWidget(chooseButton);
    form->addRow(tr("Path:"), pathRow);
    auto* chooser = new DataFolderChooser;
    chooser->setObjectName(QStringLiteral("dataFolderChooser"));
    chooser->updateDataFolders();
    form->addRow(tr("Data Folder:"), chooser);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(box);

    connect(chooseButton, &QPushButton::clicked, this, &NewKitProjectDialog::chooseProjectPath);
    connect(chooser, &DataFolderChooser::dataFoldersChanged, this, &NewKitProjectDialog::dataFoldersChanged);
    connect(box, &QDialogButtonBox::accepted, this, &NewKitProjectDialog::onAccepted);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void NewKitProjectDialog::chooseProjectPath()
{
    auto* pathEditor = findChild<QLineEdit*>(QStringLiteral("pathEditor"));
    if (!pathEditor)
        return;
    QString chosen = KitDevFileDialogs::getExistingDirectory(this, tr("Choose Kit Project Path:"), pathEditor->text());
    if (chosen.isEmpty())
        return;
    chosen = QDir::fromNativeSeparators(chosen);
    // The chosen path is the parent of the new kit, so a folder that is itself a kit is refused to
    // avoid nesting one kit in another. Other content in the folder does not matter.
    if (QFileInfo::exists(QDir(chosen).filePath(QStringLiteral("kit.xml")))) {
        QMessageBox::warning(this, tr("Warning"), tr("%1 is not empty, please choose other path").arg(chosen));
        return;
    }
    pathEditor->setText(chosen);
}

// The members are filled in only after all checks have passed, so a rejected attempt leaves the
// getters and createKitProject() with their earlier values and keeps the dialog open.
void NewKitProjectDialog::onAccepted()
{
    auto text = [this](const char* name) {
        auto* editor = findChild<QLineEdit*>(QLatin1String(name));
        return editor ? editor->text().trimmed() : QString();
    };
    const QString kitName = text("kitNameEditor");
    const QString vendorName = text("vendorNameEditor");
    const QString path = text("pathEditor");
    auto warn = [this](const QString& message) { QMessageBox::warning(this, tr("Warning"), message); };
    // The kit name becomes a folder name and the name the compiler checks.
    if (const QString problem = ::kitNameProblem(kitName); !problem.isEmpty()) {
        warn(tr("Kit's name is not valid: %1").arg(problem));
        return;
    }
    if (const QString problem = vendorNameProblem(vendorName); !problem.isEmpty()) {
        warn(tr("Vendor's name is not valid: %1").arg(problem));
        return;
    }
    // The prefix test ignores case: vendor "Acme" accepts the kit "acmeIo" but not "ioAcme".
    if (!kitName.toLower().startsWith(vendorName.toLower())) {
        warn(tr("Kit's name must start with vendor's name."));
        return;
    }
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        warn(tr("Selected path does not exist."));
        return;
    }
    m_kitName = kitName;
    m_vendorName = vendorName;
    m_description = text("descriptionEditor");
    m_path = path;
    auto* chooser = findChild<DataFolderChooser*>(QStringLiteral("dataFolderChooser"));
    m_dataFolder = chooser ? chooser->selectedDataFolder() : QString();
    accept();
}

// Uses the values stored by onAccepted(), so it fails if the dialog was not accepted. On failure
// the returned record is empty, and errorText, which may be null, receives the reason; on success
// errorText is left alone.
KitInfo NewKitProjectDialog::createKitProject(QString* errorText) const
{
    auto fail = [errorText](const QString& text) {
        if (errorText)
            *errorText = text;
        return KitInfo();
    };
    if (m_kitName.isEmpty() || m_path.isEmpty())
        return fail(tr("Kit's name is not valid."));
    const QString folder = QDir::cleanPath(QDir(m_path).absoluteFilePath(m_kitName));
    const QString xmlPath = QDir(folder).filePath(QStringLiteral("kit.xml"));
    // Just an existing kit.xml blocks creation. A folder without one is reused, since mkpath()
    // also succeeds when the folder is already there.
    if (QFileInfo::exists(xmlPath))
        return fail(tr("%1 is not empty, please choose other path").arg(folder));
    if (!QDir().mkpath(folder))
        return fail(tr("Can not create folder %1").arg(folder));
    KitXmlUtil xml;
    // The document has to exist before its root attributes can be set, and the file is written
    // once all three are in place.
    xml.newDocument(m_dataFolder);
    xml.setRootAttribute(QStringLiteral("name"), m_kitName);
    xml.setRootAttribute(QStringLiteral("vendor"), m_vendorName);
    xml.setRootAttribute(QStringLiteral("description"), m_description);
    if (!xml.save(xmlPath))
        return fail(xml.errorString());
    KitInfo info;
    info.srcDir = folder;
    info.dataDir = m_dataFolder;
    return info;
}
