/*
 * Shows a kit descriptor as an editable form and writes it back to disk. init() takes the handle,
 * and buildForm() fills the widgets from a KitXmlUtil document that kitXml() loads on first use;
 * save() copies the widgets' values into that document and writes it. KitDependencyModel holds
 * records that its rows edit in place, so save() reads the records and not the rows. Edits in the
 * form end in setModified(), which announces a change of the modified flag. The name field must be
 * built before the dependency list, because the list leaves out the kit of that name.
 */
#include "kit_xml_custom_view.h"

#include "i_data_handle.h"
#include "kit_db.h"
#include "kit_manifest.h"
#include "kit_part.h"
#include "kitdev_mediator.h"
#include "logger.h"
#include "manifest_db.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The local kits of the name, newest first (higher version, then later file time).
QList<KitPart*> kitsNewestFirst(KitDB* db, const QString& name)
{
    QList<KitPart*> kits = db ? db->kitsByName(name) : QList<KitPart*>();
    // isNewerThan serves as the sort's less-than, which puts the newest copy at first() and the
    // oldest at last(); the callers rely on those two ends.
    std::stable_sort(kits.begin(), kits.end(), &KitPart::isNewerThan);
    return kits;
}

// The constraint offered when a kit is checked: the oldest local version or later.
QString defaultConstraintFor(KitDB* db, const QString& name)
{
    const QList<KitPart*> kits = kitsNewestFirst(db, name);
    if (kits.isEmpty())
        return QStringLiteral("1.0");
    // With 1.2.28 and 1.0.45 on disk, last() is 1.0.45 and the result is "1.0.45+".
    return kits.last()->version().toString() + QLatin1Char('+');
}

KitDB* kitDbOf(const QString& dataDir)
{
    if (dataDir.isEmpty())
        return nullptr;
    KitDB* db = KitDB::getInstance(dataDir);
    if (db)
        db->allKitNames(); // reads the kits folder on first use
    return db;
}

// Collects the kits that the manifest needs, directly or not, by name; a name
// met again keeps its higher version and is not followed further.
void collectDependencies(ManifestDB* manifests, const KitManifest* manifest, QMap<QString, const KitPart*>& result)
{
    // manifest must not be null; both callers test it first.
    const QMultiMap<QString, const KitPart*> kits = manifest->dependencyKits();
    for (auto it = kits.cbegin(); it != kits.cend(); ++it) {
        const KitPart* part = it.value();
        if (!part)
            continue;
        auto found = result.find(part->name());
        if (found != result.end()) {
            // If sys 1.0.45 was collected first and 1.2.28 turns up on another path, the entry
            // becomes 1.2.28; what was gathered through 1.0.45 stays in the result.
            if (part->version().compare(found.value()->version()) > 0)
                found.value() = part;
            continue;
        }
        // The part is entered before its own manifest is followed, so two kits that need each
        // other stop at the lookup above instead of recursing without end.
        result.insert(part->name(), part);
        if (const KitManifest* next = manifests->kitManifest(*part))
            collectDependencies(manifests, next, result);
    }
}

} // namespace

// ---------------------------------------------------------------------------

KitDependencyTreeItem::KitDependencyTreeItem(KitDependency* record, const QString& defaultConstraint, TreeItem* parent)
    : TreeItem(parent)
    , m_record(record)
    , m_defaultConstraint(defaultConstraint)
{
}

// Answers from the record on each call, so a change made to the record elsewhere, as in
// onKitCheckStateChanged(), shows as soon as the view asks again.
QVariant KitDependencyTreeItem::data(int role, int column) const
{
    switch (role) {
    case Qt::DisplayRole:
        if (column == 0)
            return m_record->kitName;
        if (column == 1)
            return m_record->constraint;
        break;
    case Qt::DecorationRole:
        if (column == 0)
            return QIcon(QStringLiteral("images/icons/x16/module.png"));
        return QVariant();
    case Qt::EditRole:
        if (column == 1)
            return m_record->constraint;
        return QVariant();
    case Qt::CheckStateRole:
        if (column == 0)
            return m_record->checked ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    default:
        break;
    }
    return TreeItem::data(role, column);
}

void KitDependencyTreeItem::setData(int role, const QVariant& value, int column)
{
    if (role == Qt::EditRole && column == 1) {
        m_record->constraint = value.toString();
        return;
    }
    if (role == Qt::CheckStateRole && column == 0) {
        const int state = value.toInt();
        if (state == Qt::Unchecked) {
            m_record->checked = false;
            // The constraint goes with the check: checking the kit again starts from
            // m_defaultConstraint, not from the text typed before.
            m_record->constraint.clear();
        } else if (state == Qt::Checked) {
            m_record->checked = true;
            // A constraint typed while the kit was still unchecked is kept.
            if (m_record->constraint.isEmpty())
                m_record->constraint = m_defaultConstraint;
        }
        return;
    }
    TreeItem::setData(role, value, column);
}

// ---------------------------------------------------------------------------

KitDependencyModel::KitDependencyModel(const QString& dataDir, const QList<KitDependency>& dependencies, QObject* parent,
                                       const QString& ownKitName)
    : BaseDataModel(parent)
    , m_dataDir(dataDir)
    , m_ownKitName(ownKitName)
{
    setRootItem(new TreeItem(QStringList{tr("KitName"), tr("Constraints")}));
    // The direct connection runs the slot inside the emit in setData(), so the needed kits are
    // already checked when setData() goes on to emit dataChanged.
    connect(this, &KitDependencyModel::kitCheckStateChanged, this, &KitDependencyModel::onKitCheckStateChanged,
            Qt::DirectConnection);
    // The descriptor's entries come first, in the order given. The model owns these copies and
    // deletes them in its destructor.
    for (const KitDependency& d : dependencies)
        m_records << new KitDependency(d);
    // Without a data folder the model has no rows, yet the records stay, so dependencies() still
    // returns what the model was given.
    if (m_dataDir.isEmpty())
        return;

    KitDB* db = kitDbOf(m_dataDir);
    QStringList names = db ? db->allKitNames() : QStringList();
    // sys comes first and the rest follow by name regardless of case: Control, sys, bacnet become
    // sys, bacnet, Control.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const bool aSys = a.compare(QLatin1String("sys"), Qt::CaseInsensitive) == 0;
        const bool bSys = b.compare(QLatin1String("sys"), Qt::CaseInsensitive) == 0;
        if (aSys != bSys)
            return aSys;
        return a.toLower() < b.toLower();
    });
    for (const QString& name : qAsConst(names)) {
        // Case is ignored here, so a descriptor entry Sys gets no second row for a local kit sys.
        const bool known = std::any_of(m_records.cbegin(), m_records.cend(), [&](const KitDependency* r) {
            return r->kitName.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            m_records << new KitDependency{false, name, QString()};
    }
    buildRows();
}

// An empty own name matches nothing, so no row is held back while the name field is empty.
bool KitDependencyModel::isOwnKit(const QString& name) const
{
    return !m_ownKitName.isEmpty() && name.compare(m_ownKitName, Qt::CaseInsensitive) == 0;
}

void KitDependencyModel::buildRows()
{
    // The rows are made anew from m_records, which outlive them, so the checks and constraints of
    // the other kits survive a rebuild.
    clear();
    if (m_dataDir.isEmpty())
        return;
    KitDB* db = kitDbOf(m_dataDir);
    QList<TreeItem*> items;
    for (KitDependency* record : qAsConst(m_records)) {
        if (isOwnKit(record->kitName)) {
            // The record stays in m_records but loses its check and constraint, so save() writes
            // no dependency of the kit on itself. If the name changes later, the row comes back
            // unchecked.
            record->checked = false;
            record->constraint.clear();
            continue;
        }
        items << new KitDependencyTreeItem(record, defaultConstraintFor(db, record->kitName));
    }
    if (!items.isEmpty())
        appendItems(items);
}

void KitDependencyModel::setOwnKitName(const QString& name)
{
    // A change of case alone cannot alter which record isOwnKit() matches, so the rows are left as
    // they are.
    if (name.compare(m_ownKitName, Qt::CaseInsensitive) == 0) {
        m_ownKitName = name;
        return;
    }
    m_ownKitName = name;
    buildRows();
}

KitDependencyModel::~KitDependencyModel()
{
    // The rows point at the records: they go first.
    clear();
    qDeleteAll(m_records);
}

QList<KitDependency> KitDependencyModel::dependencies() const
{
    QList<KitDependency> result;
    // Unchecked records are copied too; KitXmlUtil::setDependencyList() leaves them out when it
    // writes.
    for (const KitDependency* record : m_records)
        result << *record;
    return result;
}

Qt::ItemFlags KitDependencyModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = BaseDataModel::flags(index);
    if (!index.isValid())
        return f;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    else if (index.column() == 1)
        f |= Qt::ItemIsEditable;
    return f;
}

bool KitDependencyModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    TreeItem* item = itemFromIndex(index);
    if (!item)
        return false;
    item->setData(role, value, index.column());
    // Emitted after the record has changed, because the slot reads the new check state back
    // through the index.
    if (index.column() == 0 && role == Qt::CheckStateRole)
        emit kitCheckStateChanged(index);
    emit dataChanged(this->index(0, 0), index);
    return true;
}

// Checks the kits that a newly checked kit needs, directly or through others. Unchecking returns
// at once, so the kits that were brought in stay checked.
void KitDependencyModel::onKitCheckStateChanged(QModelIndex index)
{
    if (!index.isValid() || index.data(Qt::CheckStateRole).toInt() != Qt::Checked)
        return;
    const QString kitName = this->index(index.row(), 0).data(Qt::DisplayRole).toString();
    if (kitName.isEmpty() || m_dataDir.isEmpty())
        return;
    KitDB* db = kitDbOf(m_dataDir);
    ManifestDB* manifests = db ? ManifestDB::getInstance(m_dataDir) : nullptr;
    if (!db || !manifests)
        return;
    // The newest local copy of the kit tells what it needs.
    const QList<KitPart*> kits = kitsNewestFirst(db, kitName);
    if (kits.isEmpty())
        return;
    const KitManifest* manifest = manifests->kitManifest(*kits.first());
    if (!manifest)
        return;

    QMap<QString, const KitPart*> closure;
    collectDependencies(manifests, manifest, closure);
    for (KitDependency* record : qAsConst(m_records)) {
        // A kit that is already checked keeps its constraint, even if the closure holds another
        // version of it.
        if (record->checked || isOwnKit(record->kitName))
            continue;
        auto found = closure.constFind(record->kitName);
        if (found == closure.constEnd())
            continue;
        // The record is written directly and not through setData(), so no further
        // kitCheckStateChanged is sent; the closure already covers indirect needs. A collected sys
        // 1.2.28 gives "1.2.28+".
        record->checked = true;
        record->constraint = found.value()->version().toString() + QLatin1Char('+');
    }
    // Rows anywhere in the table may have changed in both columns, so the whole table is
    // announced. This also reaches the form's onDataChanged().
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(this->index(0, 0), this->index(rows - 1, 1));
}

// ---------------------------------------------------------------------------

KitXmlCustomView::KitXmlCustomView(KitDevMediator* workspace, QWidget* parent)
    : QFrame(parent)
    , m_workspace(workspace)
{
    setFrameShape(QFrame::WinPanel);
    setFrameShadow(QFrame::Sunken);
}

KitXmlCustomView::~KitXmlCustomView()
{
    // The view owns its handle. The form, the dependency model and m_kitXml are its children and
    // are deleted by the base class.
    delete m_handle;
}

QString KitXmlCustomView::currentDataDir() const
{
    // A workspace takes precedence even when its folder is empty.
    return m_workspace ? m_workspace->currentKitDataDir() : m_dataDir;
}

// Loads the document on the first call after buildForm() dropped the old one. Later calls return
// the same object, so the groups and save() work on one document.
KitXmlUtil* KitXmlCustomView::kitXml()
{
    if (m_kitXml)
        return m_kitXml;
    m_kitXml = new KitXmlUtil(this);
    // The stamp is taken before the read: if the file changes in between, the stamp is the older
    // one and isChangedOnDisk() can notice.
    m_diskStamp = FileStamp::ofFile(m_filePath);
    if (!m_kitXml->load(m_filePath)) {
        // A file that is there but did not read is not replaced without asking.
        m_unreadable = QFileInfo(m_filePath).exists();
        // newDocument() also resets the parse failure that would make KitXmlUtil::save() refuse.
        m_kitXml->newDocument(currentDataDir());
    }
    return m_kitXml;
}

bool KitXmlCustomView::init(IDataHandle* handle, int viewId)
{
    m_viewId = viewId;
    IDataHandle* old = m_handle;
    m_handle = handle;
    // The path must be set before buildForm(), which reads the file and lists the folder around
    // it.
    m_filePath = m_handle ? QFileInfo(m_handle->data().toString()).absoluteFilePath() : QString();
    buildForm();
    // A second init() with the same handle must not delete it, since m_handle still points at it.
    if (old != handle)
        delete old;
    return true;
}

void KitXmlCustomView::buildForm()
{
    // A form built before goes as a whole, with the document it showed:
    // every member then points at the widgets on screen.
    delete m_form;
    m_form = nullptr;
    delete m_dependencyModel;
    m_dependencyModel = nullptr;
    // Dropping the document makes the next kitXml() call read the file again.
    delete m_kitXml;
    m_kitXml = nullptr;
    m_unreadable = false;

    // A widget takes one layout, so the outer one is kept across rebuilds and just the form inside
    // it is replaced.
    auto* outer = qobject_cast<QVBoxLayout*>(layout());
    if (!outer) {
        outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
    }
    m_form = new QWidget(this);
    auto* formLayout = new QVBoxLayout(m_form);
    // The groups are created with the view as parent, but addWidget() moves them under m_form, so
    // deleting m_form removes them too. The kit group comes first because createDependencyGroup()
    // reads m_nameEdit.
    formLayout->addWidget(createKitGroup(), 0);
    formLayout->addWidget(createSourceGroup(), 0);
    formLayout->addWidget(createDependencyGroup(), 1);
    outer->addWidget(m_form);

    // The form shows values the file lacks (the template of a missing or
    // unreadable file, or the default name and vendor): it holds changes not
    // yet on disk, so the next save writes what it shows.
    KitXmlUtil* xml = kitXml();
    const bool named = xml->hasRootAttribute(QStringLiteral("name")) && xml->hasRootAttribute(QStringLiteral("vendor"));
    setModified(m_unreadable || !m_diskStamp.exists || !named);
}

void KitXmlCustomView::moveTo(const QString& path, IDataHandle* handle)
{
    if (m_handle != handle)
        delete m_handle;
    m_handle = handle;
    m_filePath = QFileInfo(path).absoluteFilePath();
    // With unsaved edits m_diskStamp stays as it was, so isChangedOnDisk() compares the file at
    // the new path with the stamp of the last read or write.
    if (!m_modified)
        buildForm();
}

bool KitXmlCustomView::isChangedOnDisk()
{
    return !m_filePath.isEmpty() && FileStamp::ofFile(m_filePath) != m_diskStamp;
}

bool KitXmlCustomView::reloadFromDisk()
{
    // With no regular file at the path, the form and its edits stay untouched.
    if (m_filePath.isEmpty() || !QFileInfo(m_filePath).isFile())
        return false;
    buildForm();
    // False here means that the file exists but did not load; the form has been rebuilt all the
    // same and shows the template.
    return !m_unreadable;
}

QWidget* KitXmlCustomView::createKitGroup()
{
    KitXmlUtil* xml = kitXml();
    auto* group = new QGroupBox(tr("SedonaKit"), this);
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    auto* nameValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^([0-9a-zA-Z_])+$")), group);

    const QString vendor = xml->rootAttribute(QStringLiteral("vendor"), QString());
    const QString folderName = QFileInfo(m_filePath).absoluteDir().dirName();

    // Without a name attribute the field offers vendor plus folder name: vendor abc in folder Pid
    // gives abcPid, which also passes the prefix test in save().
    m_nameEdit = new QLineEdit(xml->rootAttribute(QStringLiteral("name"), vendor + folderName), group);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_nameEdit->setValidator(nameValidator);
    m_nameEdit->setMaxLength(256);
    form->addRow(QStringLiteral("name:"), m_nameEdit);

    m_vendorEdit = new QLineEdit(vendor, group);
    m_vendorEdit->setObjectName(QStringLiteral("vendorEdit"));
    m_vendorEdit->setValidator(nameValidator);
    // The same limit as in vendorNameProblem(). setMaxLength() also cuts a longer value that is
    // already in the field.
    m_vendorEdit->setMaxLength(31);
    form->addRow(QStringLiteral("vendor:"), m_vendorEdit);

    m_descEdit = new QLineEdit(xml->rootAttribute(QStringLiteral("description"), QString()), group);
    m_descEdit->setObjectName(QStringLiteral("descEdit"));
    form->addRow(QStringLiteral("description:"), m_descEdit);

    m_versionEdit = new QLineEdit(xml->rootAttribute(QStringLiteral("version"), QString()), group);
    m_versionEdit->setObjectName(QStringLiteral("versionEdit"));
    m_versionEdit->setPlaceholderText(
        tr("Use the '%1' in '%2' file as default version").arg(QStringLiteral("buildVersion"), QStringLiteral("sedona.properties")));
    // Two to four groups of digits and a dot, then digits, make three to five numbers: 1.0.45 is
    // acceptable, 1.0 is still incomplete.
    m_versionEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^([0-9]+\\.){2,4}[0-9]+$")), m_versionEdit));
    form->addRow(QStringLiteral("version:"), m_versionEdit);

    auto* flags = new QWidget(group);
    auto* flagsLayout = new QHBoxLayout(flags);
    flagsLayout->setContentsMargins(0, 0, 0, 0);
    m_includeSourceBox = new QCheckBox(QStringLiteral("includeSource"), flags);
    m_includeSourceBox->setObjectName(QStringLiteral("includeSourceCheckBox"));
    m_includeSourceBox->setChecked(
        xml->rootAttribute(QStringLiteral("includeSource"), QStringLiteral("false")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
    m_docBox = new QCheckBox(QStringLiteral("doc"), flags);
    m_docBox->setObjectName(QStringLiteral("docCheckBox"));
    m_docBox->setChecked(
        xml->rootAttribute(QStringLiteral("doc"), QStringLiteral("false")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
    flagsLayout->addWidget(m_includeSourceBox);
    flagsLayout->addWidget(m_docBox);
    flagsLayout->addStretch();
    form->addRow(QString(), flags);

    m_vendorEdit->setFocus();
    // Connected after the fields are filled, so loading the values does not itself count as an
    // edit.
    for (QLineEdit* edit : {m_nameEdit, m_vendorEdit, m_descEdit, m_versionEdit})
        connect(edit, &QLineEdit::textChanged, this, &KitXmlCustomView::onDataChanged);
    connect(m_includeSourceBox, &QCheckBox::stateChanged, this, &KitXmlCustomView::onDataChanged);
    connect(m_docBox, &QCheckBox::stateChanged, this, &KitXmlCustomView::onDataChanged);
    return group;
}

QWidget* KitXmlCustomView::createSourceGroup()
{
    auto* group = new QGroupBox(tr("Source"), this);
    auto* layout = new QVBoxLayout(group);
    m_sourceTree = new QTreeWidget(group);
    m_sourceTree->setObjectName(QStringLiteral("sourceTree"));
    m_sourceTree->setAlternatingRowColors(true);
    m_sourceTree->setColumnCount(2);
    m_sourceTree->setHeaderLabels({QStringLiteral("dir"), QStringLiteral("testOnly")});
    m_sourceTree->setMaximumHeight(60);
    layout->addWidget(m_sourceTree);

    const QDir kitDir = QFileInfo(m_filePath).absoluteDir();
    // The rows are the kit folder itself and its direct subfolders.
    QStringList rows{QStringLiteral(".")};
    rows << kitDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);

    const QList<KitSource> sources = kitXml()->sourceList();
    for (const QString& row : qAsConst(rows)) {
        auto* item = new QTreeWidgetItem(m_sourceTree);
        auto* dirBox = new QCheckBox(row, m_sourceTree);
        auto* testBox = new QCheckBox(QStringLiteral("testOnly"), m_sourceTree);
        for (const KitSource& source : sources) {
            // The entry names this folder; the last entry that does decides.
            if (kitDir.path() + QLatin1Char('/') + source.dir == kitDir.path() + QLatin1Char('/') + row) {
                dirBox->setChecked(true);
                testBox->setChecked(source.testOnly.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
            }
        }
        m_sourceTree->setItemWidget(item, 0, dirBox);
        m_sourceTree->setItemWidget(item, 1, testBox);
        connect(dirBox, &QCheckBox::stateChanged, this, &KitXmlCustomView::onDataChanged);
        connect(testBox, &QCheckBox::stateChanged, this, &KitXmlCustomView::onDataChanged);
    }
    // Entries that name a deeper folder that exists are no rows of the list;
    // they are kept as they are. Entries whose folder is gone are dropped.
    m_keptSources.clear();
    for (const KitSource& source : sources) {
        if (rows.contains(source.dir))
            continue;
        // Cleaning resolves "..", so an entry such as ../other fails the prefix test and is
        // dropped. The slash added to the prefix keeps a sibling folder kitAB from passing as part
        // of kitA.
        const QString cleaned = QDir::cleanPath(kitDir.absoluteFilePath(source.dir));
        if (cleaned.startsWith(QDir::cleanPath(kitDir.absolutePath()) + QLatin1Char('/')) && QFileInfo(cleaned).isDir())
            m_keptSources << source;
    }
    connect(m_sourceTree->model(), &QAbstractItemModel::dataChanged, this, &KitXmlCustomView::onDataChanged);
    return group;
}

QWidget* KitXmlCustomView::createDependencyGroup()
{
    auto* group = new QGroupBox(tr("Dependency"), this);
    auto* layout = new QVBoxLayout(group);
    m_dependencyView = new QTreeView(group);
    m_dependencyView->setAlternatingRowColors(true);
    m_dependencyView->setRootIsDecorated(false);
    // The own name comes from the field and not from the document, since the field may hold a
    // default name that the file lacks.
    m_dependencyModel = new KitDependencyModel(currentDataDir(), kitXml()->dependencyList(), this,
                                               m_nameEdit ? m_nameEdit->text().trimmed() : QString());
    m_dependencyView->setModel(m_dependencyModel);
    // The model is the context object of the connection, which therefore ends when buildForm()
    // deletes the model; the captured pointer is not used after that.
    connect(m_nameEdit, &QLineEdit::textChanged, m_dependencyModel,
            [model = m_dependencyModel](const QString& name) { model->setOwnKitName(name.trimmed()); });
    m_dependencyView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(m_dependencyView);
    connect(m_dependencyModel, &QAbstractItemModel::dataChanged, this, &KitXmlCustomView::onDataChanged);
    return group;
}

QString KitXmlCustomView::label()
{
    if (!m_handle)
        return QString();
    return QFileInfo(m_handle->data().toString()).fileName();
}

bool KitXmlCustomView::isViewFor(const QVariant& data)
{
    return m_handle && m_handle->data() == data;
}

// Returns an empty string on success and a message for the user otherwise. The name check and the
// question come before the document is touched, and the modified flag is cleared after the file is
// written, so a failed save leaves the flag as it was.
QString KitXmlCustomView::save()
{
    if (!m_nameEdit)
        return tr("The kit descriptor form is not ready.");
    const QString name = m_nameEdit->text().trimmed();
    const QString vendor = m_vendorEdit->text().trimmed();
    // Case is ignored: vendor abc accepts AbcPid and refuses xyzPid.
    if (!name.startsWith(vendor, Qt::CaseInsensitive))
        return tr("Kit's name must starts with vendor's name.");

    if (m_unreadable) {
        const auto answer = QMessageBox::question(
            this, tr("Save kit.xml"),
            tr("%1 could not be read. Replace it with the content of the form?").arg(m_filePath),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // Declining leaves m_unreadable set, so the next save asks again.
        if (answer != QMessageBox::Yes)
            return tr("%1 was not saved: the file could not be read and was kept.").arg(m_filePath);
    }

    KitXmlUtil* xml = kitXml();
    xml->setRootAttribute(QStringLiteral("name"), name);
    xml->setRootAttribute(QStringLiteral("vendor"), vendor);
    xml->setRootAttribute(QStringLiteral("description"), m_descEdit->text().trimmed());
    const QString version = m_versionEdit->text().trimmed();
    if (version.isEmpty())
        xml->removeRootAttribute(QStringLiteral("version"));
    else
        xml->setRootAttribute(QStringLiteral("version"), version);
    xml->setRootAttribute(QStringLiteral("includeSource"),
                          m_includeSourceBox->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
    xml->setRootAttribute(QStringLiteral("doc"), m_docBox->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
    xml->setDependencyList(m_dependencyModel->dependencies());

    QList<KitSource> sources;
    for (int i = 0; i < m_sourceTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_sourceTree->topLevelItem(i);
        auto* dirBox = qobject_cast<QCheckBox*>(m_sourceTree->itemWidget(item, 0));
        auto* testBox = qobject_cast<QCheckBox*>(m_sourceTree->itemWidget(item, 1));
        // A testOnly mark on an unchecked folder is not saved.
        if (!dirBox || !dirBox->isChecked())
            continue;
        sources << KitSource{dirBox->text(),
                             testBox && testBox->isChecked() ? QStringLiteral("true") : QStringLiteral("false")};
    }
    // The checked rows come first in list order, then the nested folders that have no row.
    sources << m_keptSources;
    xml->setSourceList(sources);

    if (!xml->save(m_filePath))
        return tr("Failed to save %1: %2").arg(m_filePath, xml->errorString());
    // With the old stamp, isChangedOnDisk() would report this very save as a change from outside.
    m_diskStamp = FileStamp::ofFile(m_filePath);
    m_unreadable = false;
    setModified(false);
    return QString();
}

void KitXmlCustomView::deinit()
{
    // Deletion waits for the event loop, so a caller still working with the view can return first.
    deleteLater();
}

void KitXmlCustomView::setViewData(const QVariant& value, int key)
{
    m_viewData.insert(key, value);
}

QVariant KitXmlCustomView::viewData(int key)
{
    auto it = m_viewData.constFind(key);
    if (it != m_viewData.constEnd())
        return it.value();
    // A key that was never set yields the file path.
    return m_filePath;
}

void KitXmlCustomView::onDataChanged() { setModified(true); }

void KitXmlCustomView::setModified(bool modified)
{
    // The signal marks a change of state, not each edit: typing ten characters into an unmodified
    // form emits it once.
    if (m_modified == modified)
        return;
    m_modified = modified;
    emit fileModificationChanged(m_filePath, modified);
}
