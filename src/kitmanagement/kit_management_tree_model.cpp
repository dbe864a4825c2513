/*
 * Builds and edits the tree of kits from which a device's kit set is chosen. setupKitTree fills a
 * catalogue of local parts, makes one KitManagementData per kit name and hangs dependency rows
 * below the kits. Rows hold just a name and look their data up in the container, so a kit shown in
 * several places has one state. User edits arrive through setData, applyData fits the selection to
 * an application, and both end in updateDependencyState, which recomputes validity and emits
 * dependencyStateChanged. selectedKitParts and isValid then read the result from the top-level
 * rows.
 */
#include "kit_management_tree_model.h"

#include "kit_management_flow.h"

#include "logger.h"
#include "utils.h"

#include "isedona_data.h"
#include "kit.h"
#include "manifest/kit_db.h"
#include "manifest/kit_manifest.h"
#include "manifest/kit_part.h"
#include "manifest/kit_version.h"
#include "manifest/manifest_db.h"
#include "sax.h"
#include "schema.h"

#include <QBrush>
#include <QFileInfo>
#include <QFont>
#include <QIcon>

#include <algorithm>

namespace {
// Text form used in plans and logs: name and checksum joined by a dash, or an empty string for a
// null part.
QString partLabel(const KitPart* part)
{
    return part ? QStringLiteral("%1-%2").arg(part->name(), part->checksumText()) : QString();
}

// Gives null for the header root, which is a plain TreeItem, as well as for a null item, so
// callers test the result before asking for kit data.
KitManagementTreeItem* asKitItem(TreeItem* item) { return dynamic_cast<KitManagementTreeItem*>(item); }
} // namespace

// ---------------------------------------------------------------------------
// KitManagementData

KitManagementData::KitManagementData(const QString& name_, bool installed_, bool supported_, const KitPart* part,
                                     KitManagementTreeModel* model_)
    : name(name_)
    , installed(installed_)
    , checked(installed_)
    , valid(part != nullptr)
    , supported(supported_)
    , initialPart(part)
    , selectedPart(part)
    , model(model_)
{
    // The candidate list is copied from the model's catalogue here, so the catalogue has to be
    // filled before the kit data is created. Without a model the list stays empty. The sort puts
    // the newest part first, which setChecked relies on when it picks candidates.first().
    if (model) {
        candidates = model->allParts(name);
        std::stable_sort(candidates.begin(), candidates.end(), [this](const KitPart* a, const KitPart* b) {
            return KitManagementTreeModel::candidateLessThan(a, b, this);
        });
    }
    updateTexts();
}

KitManagementData::~KitManagementData() { LOG_TRACE() << "destructor"; }

// Rebuilds the cached column texts in header order: name, manage, latest version, checksum, size.
// Nothing refreshes them by itself, so code that changes checked or selectedPart directly has to
// call this afterwards.
void KitManagementData::updateTexts()
{
    ISedonaData* data = model ? model->deviceData() : nullptr;
    texts.clear();
    texts << name;
    if (!selectedPart) {
        // The "Not Supported" branch yields four texts instead of five;
        // KitManagementTreeItem::data answers an empty string for the size column that is then
        // lacking.
        if (candidates.isEmpty() || supported)
            texts << QString() << QObject::tr("Kit Missing") << QObject::tr("Kit Missing") << QString();
        else
            texts << QObject::tr("Not Supported") << QObject::tr("Not Supported") << QObject::tr("Not Supported");
        return;
    }
    const QString version = selectedPart->version().toString();
    QString manage;
    // An unsupported part is reported before the check state or any version comparison is looked
    // at, so it never reads as an upgrade or an install.
    if (!selectedPart->isSupported(data)) {
        manage = QObject::tr("Unsupported %1").arg(version);
    } else if (!checked) {
        manage = supported ? QString() : QObject::tr("Not Supported");
    } else if (installed) {
        // The comparison is against the part the kit started with, not the previous choice. With
        // 1.0.5 installed, selecting 1.0.7 gives "Upgrade to 1.0.7", 1.0.3 gives "Downgrade to
        // 1.0.3", and 1.0.5 gives "Keep 1.0.5", with " (Missing)" added when the part does not
        // exist locally.
        const int c = initialPart ? selectedPart->version().compare(initialPart->version()) : 0;
        if (c > 0)
            manage = QObject::tr("Upgrade to %1").arg(version);
        else if (c < 0)
            manage = QObject::tr("Downgrade to %1").arg(version);
        else
            manage = QObject::tr("Keep %1%2").arg(version, selectedPart->exists(data) ? QString() : QObject::tr(" (Missing)"));
    } else {
        manage = QObject::tr("Install %1").arg(version);
    }
    texts << manage;
    // The latest version counts unsupported parts too (false), so this column can show a version
    // newer than any the device can take.
    const KitPart* latest = model ? model->findLatestKitPart(name, false) : nullptr;
    if (latest)
        texts << latest->version().toString() << selectedPart->checksumText();
    else
        texts << QObject::tr("Kit Missing") << QObject::tr("Kit Missing");
    // findKitFile is not const, hence the cast. A negative size means there is nothing to show,
    // and the column stays empty.
    const qint64 size = const_cast<KitPart*>(selectedPart)->findKitFile(data);
    texts << (size < 0 ? QString() : humanReadableSize(size));
}

// Leaves the kit without a part but does not touch checked. A checked kit in this state counts as
// invalid until a part is selected again. The texts are not rebuilt here; callers do that.
void KitManagementData::clearSelection()
{
    valid = false;
    selectedPart = nullptr;
}

// Stores the equal entry from candidates rather than the pointer passed in. A part that equals no
// candidate leaves the earlier selection in place, while null clears it.
void KitManagementData::selectKitPart(const KitPart* part)
{
    if (part) {
        for (const KitPart* candidate : qAsConst(candidates)) {
            if (candidate && *candidate == *part)
                selectedPart = candidate;
        }
    } else {
        clearSelection();
    }
    updateTexts();
}

// Unchecking goes back to initialPart, so a kit that was not installed counts as unmodified again.
// Checking takes the given part if there is one, else the initial part of an installed kit, else
// the first and therefore newest candidate; with no candidates the selection is cleared. The
// model's validity is recomputed in every case when a model is set.
void KitManagementData::setChecked(bool value, const KitPart* part)
{
    checked = value;
    if (!checked) {
        selectedPart = initialPart;
        updateTexts();
    } else if (part) {
        selectKitPart(part);
    } else if (installed) {
        selectedPart = initialPart;
        updateTexts();
    } else if (candidates.isEmpty()) {
        clearSelection();
        updateTexts();
    } else {
        selectKitPart(candidates.first());
    }
    if (model)
        model->updateDependencyState();
}

// Position of the selection within candidates, found by value and not by address. Returns -1 when
// nothing is selected or the selected part is not among the candidates.
int KitManagementData::currentIndex() const
{
    if (!selectedPart)
        return -1;
    for (int i = 0; i < candidates.size(); ++i) {
        if (candidates.at(i) && *candidates.at(i) == *selectedPart)
            return i;
    }
    return -1;
}

// Parts are compared by address, so a kit counts as unmodified when it holds the initialPart
// pointer itself, as it does after resetAll or after setChecked(false) on a kit that was not
// installed.
bool KitManagementData::isModified() const { return checked != installed || selectedPart != initialPart; }

bool KitManagementData::isKitFileMissing() const
{
    return model && selectedPart && !selectedPart->exists(model->deviceData());
}

// Modification time of the kit file, used to rank builds of one version and shown in the choice
// list. An invalid QDateTime stands for no database, no part or no path.
QDateTime KitManagementData::kitFileTime(const KitPart* part) const
{
    ISedonaData* data = model ? model->deviceData() : nullptr;
    KitDB* db = data ? data->kitDB() : nullptr;
    if (!db || !part)
        return QDateTime();
    const QString path = db->getKitPath(part->name(), part->checksumText(), part->version().toString());
    return path.isEmpty() ? QDateTime() : QFileInfo(path).lastModified();
}

// ---------------------------------------------------------------------------
// KitManagementDataContainer

KitManagementDataContainer::~KitManagementDataContainer() = default;

// The container owns its entries. Rows that still exist survive this because they keep a name and
// not a pointer, and their kitData() has to be tested for null.
void KitManagementDataContainer::clear()
{
    qDeleteAll(m_data);
    m_data.clear();
}

// Puts the kits back to the state they were created with. It sends no signal, so the model's
// resetKitTree follows it with a refresh and a new validity pass.
void KitManagementDataContainer::resetAll()
{
    for (KitManagementData* data : qAsConst(m_data)) {
        data->checked = data->installed;
        data->selectedPart = data->initialPart;
        data->updateTexts();
    }
}

void KitManagementDataContainer::upgradeAllToLatest()
{
    for (KitManagementData* data : qAsConst(m_data)) {
        // Kits the user left out, and those marked unsupported, keep their selection.
        if (!data->checked || !data->supported || !data->model)
            continue;
        if (const KitPart* latest = data->model->findLatestKitPart(data->name, false))
            data->selectKitPart(latest);
    }
}

bool KitManagementDataContainer::isModified() const
{
    for (KitManagementData* data : m_data) {
        if (data->isModified())
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// KitManagementTreeItem

KitManagementTreeItem::KitManagementTreeItem(const QString& name, KitManagementDataContainer* container,
                                             TreeItem* parent)
    : TreeItem(parent)
    , m_name(name)
    , m_container(container)
{
}

// Looked up by name on each call, which is what makes a top-level row and the dependency rows of
// the same kit show and change one state.
KitManagementData* KitManagementTreeItem::kitData() const
{
    return m_container ? m_container->kitData(m_name) : nullptr;
}

int KitManagementTreeItem::columnCount() const
{
    KitManagementData* data = kitData();
    return data ? int(data->texts.size()) : 1;
}

QVariant KitManagementTreeItem::data(int role, int column) const
{
    KitManagementData* d = kitData();
    if (!d)
        return QVariant();
    // A checked kit is highlighted when its dependencies do not hold or its file is not there.
    // Unchecked kits are not highlighted, whatever their valid flag says.
    const bool marked = d->checked && (!d->valid || d->isKitFileMissing());
    switch (role) {
    case Qt::DisplayRole:
        // Columns beyond the texts are legal, since the model offers the header's full column
        // count for every row, so they get an empty string.
        return column >= 0 && column < d->texts.size() ? d->texts.at(column) : QString();
    case Qt::DecorationRole:
        if (column == 0)
            return icon16(QStringLiteral("images/icons/x16/module.png"));
        return QVariant();
    // Data for the choice editor: the first string is the current index, followed by one
    // "action,checksum,time" string per candidate. String n + 1 belongs to candidates.at(n), the
    // index that setData expects back. Null candidates sort last, so skipping them does not shift
    // the others.
    case Qt::EditRole: {
        if (column != 1)
            return QVariant();
        QStringList list;
        list << QString::number(d->currentIndex());
        for (const KitPart* candidate : qAsConst(d->candidates)) {
            if (!candidate)
                continue;
            const QString version = candidate->version().toString();
            QString action;
            if (d->installed && d->initialPart) {
                const int c = candidate->version().compare(d->initialPart->version());
                if (c > 0)
                    action = QObject::tr("Upgrade to %1").arg(version);
                else if (c < 0)
                    action = QObject::tr("Downgrade to %1").arg(version);
                else if (d->initialPart->isSameKit(*candidate))
                    action = QObject::tr("Keep %1").arg(version);
                else
                    action = QObject::tr("Install %1").arg(version);
            } else {
                action = QObject::tr("Install %1").arg(version);
            }
            const QDateTime time = d->kitFileTime(candidate);
            list << QStringList{action, candidate->checksumText(),
                                time.isValid() ? time.toString(QStringLiteral("yy-MM-dd hh:mm:ss")) : QString()}
                        .join(QLatin1Char(','));
        }
        return list;
    }
    case Qt::FontRole:
        if (d->supported && marked) {
            QFont font;
            font.setWeight(QFont::Bold);
            return font;
        }
        return QVariant();
    case Qt::ForegroundRole:
        // Lack of support wins over the red mark, so an unsupported kit stays grey even when it is
        // checked and invalid.
        if (!d->supported)
            return QBrush(Qt::gray);
        if (marked)
            return QBrush(Qt::red);
        return QBrush(Qt::black);
    case Qt::CheckStateRole:
        if (column == 0)
            return d->checked ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    default:
        return QVariant();
    }
}

// ---------------------------------------------------------------------------
// KitManagementTreeModel

KitManagementTreeModel::KitManagementTreeModel(QObject* deviceData, QObject* parent)
    : QAbstractItemModel(parent)
    , m_deviceData(deviceData)
{
    // The root doubles as the header: headerData reads the column titles from it, and columnCount
    // uses its width as the minimum for every row.
    m_root = new TreeItem(QList<QVariant>{tr("Name"), tr("Manage"), tr("Latest Version"), tr("Checksum"), tr("Size")});
}

KitManagementTreeModel::~KitManagementTreeModel()
{
    LOG_TRACE() << "destructor";
    // The rows go before the data they look up in the container, which is emptied afterwards.
    delete m_root;
    m_container.clear();
}

// Can be null, when the object behind it does not offer the ISedonaData interface, so the result
// has to be tested before it is dereferenced.
ISedonaData* KitManagementTreeModel::deviceData() const { return qobject_cast<ISedonaData*>(m_deviceData.data()); }

bool KitManagementTreeModel::candidateLessThan(const KitPart* a, const KitPart* b, const KitManagementData* data)
{
    if (!a || !b)
        return a && !b;
    const int c = a->version().compare(b->version());
    if (c != 0)
        return c > 0;
    const QDateTime ta = data ? data->kitFileTime(a) : QDateTime();
    const QDateTime tb = data ? data->kitFileTime(b) : QDateTime();
    if (ta.isValid() != tb.isValid())
        return ta.isValid();
    if (ta.isValid() && ta != tb)
        return ta > tb;
    return a->checksum() < b->checksum();
}

QList<const KitPart*> KitManagementTreeModel::allParts(const QString& name) const
{
    QList<const KitPart*> parts = m_allKitParts.values(name);
    // QMultiHash gives the latest insertion first: keep the catalogue's order.
    std::reverse(parts.begin(), parts.end());
    return parts;
}

void KitManagementTreeModel::initKitTree()
{
    ISedonaData* data = deviceData();
    if (!data)
        return;
    // Between begin and end of a reset the view must not get row signals. m_building makes
    // setupBestFitItem and setupDependencyItems leave out their insert and remove announcements
    // for that time.
    beginResetModel();
    m_building = true;
    setupKitTree(data->schema(), m_root);
    m_building = false;
    endResetModel();
    updateDependencyState();
}

void KitManagementTreeModel::reloadKitTree()
{
    // beginRemoveRows needs a last row not smaller than the first, so an empty tree skips the
    // removal. Should the device data be gone, initKitTree returns at once and the tree stays
    // empty.
    if (m_root->childCount() > 0) {
        beginRemoveRows(QModelIndex(), 0, m_root->childCount() - 1);
        m_root->clearChildren();
        endRemoveRows();
    }
    initKitTree();
}

void KitManagementTreeModel::setupKitTree(Schema* schema, TreeItem* root)
{
    m_container.clear();
    m_unsupportedKitNames.clear();
    m_allKitParts.clear();
    m_expanding.clear();
    root->clearChildren();
    ISedonaData* data = deviceData();
    // The catalogue comes before any kit data, because the KitManagementData constructor takes its
    // candidates and its latest version from it.
    if (data && data->kitDB()) {
        for (KitPart* part : data->kitDB()->allKits())
            m_allKitParts.insert(part->name(), part);
    }
    QList<QPair<KitManifest*, TreeItem*>> pairs;
    if (schema) {
        for (Kit* kit : schema->kits()) {
            if (!kit)
                continue;
            KitManagementData* d = m_container.kitData(kit->name());
            // A kit name that the schema lists twice reuses the existing data, with the later part
            // winning, yet still gets a row of its own.
            if (d) {
                d->initialPart = d->selectedPart = kit->kitPart();
                d->updateTexts();
            } else {
                const KitPart* part = kit->kitPart();
                m_container.insert(new KitManagementData(kit->name(), true, part && part->isSupported(data), part, this));
            }
            auto* item = new KitManagementTreeItem(kit->name(), &m_container, root);
            root->appendChild(item);
            pairs.append(qMakePair(kit->manifest(), static_cast<TreeItem*>(item)));
        }
    }
    // Dependencies are expanded in a second pass, once all installed kits have their data.
    // Expanded during the first pass, a dependency on a kit further down the schema would create
    // that kit's data with a best-fit part as its initial part, instead of the one the device has.
    for (const auto& pair : pairs) {
        if (pair.first)
            setupDependencyItems(pair.first, pair.second);
    }
    QStringList names = m_allKitParts.uniqueKeys();
    // The keys come from a hash in no fixed order; sorting keeps the rows in the same order from
    // one load to the next.
    std::sort(names.begin(), names.end());
    for (const QString& name : qAsConst(names)) {
        if (isKitInstalled(name))
            continue;
        if (hasSupportedKitPart(name))
            setupBestFitItem(name, allParts(name), root);
        else
            m_unsupportedKitNames.append(name);
    }
    for (const QString& name : qAsConst(m_unsupportedKitNames)) {
        // The name may already have data, made when the kit turned up as a dependency of another
        // one. Inserting a second entry would break the one-state-per-name rule.
        if (!m_container.kitData(name))
            m_container.insert(new KitManagementData(name, false, false, nullptr, this));
        root->appendChild(new KitManagementTreeItem(name, &m_container, root));
    }
    updateDependencyState();
}

// The root maps to the invalid index, which is how Qt's model interface names the top level.
// Column 0 is used because rowCount reports children for that column alone.
QModelIndex KitManagementTreeModel::indexOf(TreeItem* item) const
{
    if (!item || item == m_root)
        return QModelIndex();
    return createIndex(item->row(), 0, item);
}

// Adds one row for a kit and, through setupDependencyItems, the rows below it; the two call each
// other down the dependency tree. Existing data is reused, and a kit that is checked keeps its
// part. An unchecked one is moved to the best fit, which may be null and then clears its
// selection.
void KitManagementTreeModel::setupBestFitItem(const QString& name, const QList<const KitPart*>& parts, TreeItem* parent)
{
    if (parts.isEmpty())
        return;
    const KitPart* best = findBestFitKitPart(name, parts);
    KitManagementData* d = m_container.kitData(name);
    if (!d)
        m_container.insert(new KitManagementData(name, isKitInstalled(name), hasSupportedKitPart(name), best, this));
    else if (!d->checked)
        d->selectKitPart(best);
    auto* item = new KitManagementTreeItem(name, &m_container);
    // Outside a full build the view is live, so the insertion has to be announced around
    // appendChild with the row the item will get, which is the current child count.
    const bool announce = !m_building;
    if (announce)
        beginInsertRows(indexOf(parent), parent->childCount(), parent->childCount());
    parent->appendChild(item);
    if (announce)
        endInsertRows();
    ISedonaData* data = deviceData();
    if (best && data && data->manifestDB()) {
        KitManifest* manifest = data->manifestDB()->kitManifest(*best);
        if (manifest)
            setupDependencyItems(manifest, item);
        else
            LOG_ERROR() << "Manifest is missing for kit part: " << partLabel(best);
    }
}

// Replaces the rows below an item with those its manifest asks for. Old rows are removed first, so
// it can be called again whenever another part is selected.
void KitManagementTreeModel::setupDependencyItems(KitManifest* manifest, TreeItem* item)
{
    if (item->childCount() > 0) {
        const bool announce = !m_building;
        if (announce)
            beginRemoveRows(indexOf(item), 0, item->childCount() - 1);
        item->clearChildren();
        if (announce)
            endRemoveRows();
    }
    // Manifests that depend on each other would expand without end.
    auto* kitItem = asKitItem(item);
    const QString self = kitItem ? kitItem->kitName() : QString();
    if (!self.isEmpty()) {
        // m_expanding holds the kits on the way from the starting item down to here. If A needs B
        // and B needs A, expanding A puts B below it, and A is then skipped under B because it is
        // still in the set.
        if (m_expanding.contains(self))
            return;
        m_expanding.insert(self);
    }
    const QMultiMap<QString, const KitPart*> deps = manifest->dependencyKits();
    for (const QString& name : deps.uniqueKeys()) {
        QList<const KitPart*> parts;
        for (const KitPart* part : deps.values(name))
            parts.append(part);
        if (m_expanding.contains(name))
            continue;
        setupBestFitItem(name, parts, item);
    }
    // Taken out again on the way back up, so that the same kit can be expanded under a sibling
    // branch.
    if (!self.isEmpty())
        m_expanding.remove(self);
}

// A part already chosen for a checked kit wins if it is among the acceptable ones, so a dependency
// does not pull the kit to another build. Otherwise the newest supported part is taken, and null
// is returned when there is none.
const KitPart* KitManagementTreeModel::findBestFitKitPart(const QString& name, const QList<const KitPart*>& parts) const
{
    KitManagementData* d = m_container.kitData(name);
    if (d && d->checked && d->selectedPart) {
        for (const KitPart* part : parts) {
            if (part && d->selectedPart->isSameKit(*part))
                return d->selectedPart;
        }
    }
    const KitPart* latest = findLatestKitPart(parts, true);
    // Without a kits folder no kit has one: the page says that once.
    ISedonaData* data = deviceData();
    if (!latest && data && QFileInfo(data->sedonaDataDir().filePath(QStringLiteral("kits"))).isDir())
        LOG_WARN() << "can not find KitPart for kit " << name;
    return latest;
}

// Linear search for the newest part, skipping null entries and, on request, unsupported ones. An
// empty list or one without a usable part gives null.
const KitPart* KitManagementTreeModel::findLatestKitPart(const QList<const KitPart*>& parts, bool supportedOnly) const
{
    if (parts.isEmpty() || (parts.size() == 1 && !parts.first()))
        return nullptr;
    ISedonaData* data = deviceData();
    const KitPart* result = nullptr;
    for (const KitPart* part : parts) {
        if (!part || (supportedOnly && !part->isSupported(data)))
            continue;
        // Of two builds with one version, the later one.
        if (!result || KitPart::isNewerThan(part, result))
            result = part;
    }
    return result;
}

const KitPart* KitManagementTreeModel::findLatestKitPart(const QString& name, bool supportedOnly) const
{
    return findLatestKitPart(allParts(name), supportedOnly);
}

// Checks the kit and selects the part without asking about dependencies; unmet ones show up in the
// state signalled at the end. A part whose kit name the tree does not know is ignored.
void KitManagementTreeModel::installKitPart(const KitPart* part)
{
    if (!part)
        return;
    KitManagementData* d = m_container.kitData(part->name());
    if (!d)
        return;
    d->checked = true;
    d->selectKitPart(part);
    updateDependencyState();
}

// Tests the selection against the size limits and leaves the reason in message when it fails.
// Dependencies are not looked at here; dependencyStateChanged reports those.
bool KitManagementTreeModel::isValid(QString* message) const
{
    const QList<KitPart*> parts = selectedKitParts();
    if (parts.size() > 255) {
        if (message)
            *message = tr("The installed kits can not be more than %1").arg(255);
        return false;
    }
    if (ISedonaData* data = deviceData()) {
        // A device that does not report verFragment is treated as if it had said "1", so the two
        // length limits below apply just to devices that report another value.
        const QString fragment = data->dataPairs().value(QStringLiteral("verFragment"), QStringLiteral("1"));
        if (fragment == QLatin1String("1")) {
            LOG_INFO() << "kit version data fragment support is detected";
            return true;
        }
    }
    int names = 0;
    for (const KitPart* part : parts) {
        // Every kit costs its name length plus 5, and the sum has to stay below 500. With names of
        // 8 characters a kit costs 13: 38 kits make 494 and pass, 39 make 507 and fail.
        names += int(part->name().size()) + 5;
        if (names >= 500) {
            if (message)
                *message = tr("Your combine kits name have exceeded the max character count %1.").arg(500);
            return false;
        }
    }
    int versions = 0;
    for (const KitPart* part : parts) {
        // Here a kit costs its version text plus 1, with the sum kept below 419. Versions such as
        // 1.2.45 cost 7 each, so 59 kits make 413 and pass, while 60 make 420 and fail.
        versions += int(part->version().toString().size()) + 1;
        if (versions >= 419) {
            if (message)
                *message = tr("Too many kits have exceeded 'versionMore' message buffer size limit: %1.").arg(419);
            return false;
        }
    }
    return true;
}

// Reads the top-level rows alone, as the dependency rows show the same data and would add a kit
// again. Checked kits without a part are left out, so the list can be shorter than the number of
// checked rows.
QList<KitPart*> KitManagementTreeModel::selectedKitParts() const
{
    QList<KitPart*> parts;
    for (int i = 0; i < m_root->childCount(); ++i) {
        auto* item = asKitItem(m_root->child(i));
        KitManagementData* d = item ? item->kitData() : nullptr;
        if (d && d->checked && d->selectedPart)
            parts.append(const_cast<KitPart*>(d->selectedPart));
    }
    return parts;
}

KitManagementTreeItem* KitManagementTreeModel::topLevelItem(const QString& name) const
{
    for (int i = 0; i < m_root->childCount(); ++i) {
        auto* item = asKitItem(m_root->child(i));
        if (item && item->kitName() == name)
            return item;
    }
    return nullptr;
}

// Asks the device's schema and not the check state, so the answer does not change while the user
// edits the tree.
bool KitManagementTreeModel::isKitInstalled(const QString& name) const
{
    ISedonaData* data = deviceData();
    Schema* schema = data ? data->schema() : nullptr;
    if (!schema)
        return false;
    for (Kit* kit : schema->kits()) {
        if (kit && kit->name() == name)
            return true;
    }
    return false;
}

bool KitManagementTreeModel::hasSupportedKitPart(const QString& name) const
{
    ISedonaData* data = deviceData();
    if (!data)
        return false;
    for (const KitPart* part : m_allKitParts.values(name)) {
        if (part && part->isSupported(data))
            return true;
    }
    return false;
}

QList<const KitPart*> KitManagementTreeModel::kitParts(const QString& name, bool supportedOnly) const
{
    QList<const KitPart*> parts = allParts(name);
    if (!supportedOnly)
        return parts;
    ISedonaData* data = deviceData();
    QList<const KitPart*> supported;
    for (const KitPart* part : parts) {
        if (part && part->isSupported(data))
            supported.append(part);
    }
    return supported;
}

KitManifest* KitManagementTreeModel::selectedManifest(KitManagementData* d) const
{
    ISedonaData* data = deviceData();
    if (!d || !d->selectedPart || !data || !data->manifestDB())
        return nullptr;
    return data->manifestDB()->load(d->selectedPart->name(), d->selectedPart->checksumText());
}

void KitManagementTreeModel::refreshAll()
{
    // Without rows there is no valid corner index to put into dataChanged.
    if (m_root->childCount() == 0)
        return;
    emit dataChanged(index(0, 0), index(m_root->childCount() - 1, columnCount() - 1));
}

// Goes through the rows below an item and offers to check the kits that are not yet checked. One
// kit without any part ends it with a warning, and then nothing is installed, not even those that
// could be. Names are made unique for the messages, since a kit can appear several times below the
// item.
void KitManagementTreeModel::checkDependencies(TreeItem* item)
{
    QList<KitManagementTreeItem*> toInstall;
    QStringList installNames;
    QStringList missingNames;
    for (TreeItem* descendant : item->allDescendants()) {
        auto* kitItem = asKitItem(descendant);
        KitManagementData* d = kitItem ? kitItem->kitData() : nullptr;
        if (!d || d->checked)
            continue;
        if (d->selectedPart) {
            toInstall.append(kitItem);
            installNames.append(d->name);
        } else {
            missingNames.append(d->name);
        }
    }
    missingNames.removeDuplicates();
    if (!missingNames.isEmpty()) {
        // The parent has to be qualified, because the model's own parent(const QModelIndex&) hides
        // QObject::parent(). The cast gives null if the model's owner is not a widget.
        KitManagementUi::showMessage(qobject_cast<QWidget*>(QObject::parent()), QMessageBox::Warning,
                                     tr("Dependency Missing"),
                                     tr("Can not find dependency kits %1.").arg(missingNames.join(QLatin1Char(','))),
                                     QMessageBox::Ok);
        return;
    }
    installNames.removeDuplicates();
    if (installNames.isEmpty())
        return;
    const int answer = KitManagementUi::showMessage(
        qobject_cast<QWidget*>(QObject::parent()), QMessageBox::Question, tr("Install dependency ?"),
        tr("Do you want to install kits(%1) depended by this kit ?").arg(installNames.join(QLatin1Char(','))),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;
    for (KitManagementTreeItem* kitItem : qAsConst(toInstall)) {
        if (KitManagementData* d = kitItem->kitData())
            d->setChecked(true, nullptr);
    }
}

bool KitManagementTreeModel::isDependencySatisfied(TreeItem* item) const
{
    QSet<QString> path;
    return isDependencySatisfied(item, path);
}

// True when every row below the item is checked, has a part, matches what the manifest asks for in
// version and checksum, and is itself satisfied. An unsupported kit, or one without a part or
// manifest, fails at once. The item's own check mark is not tested, which lets setData ask before
// the kit is checked.
bool KitManagementTreeModel::isDependencySatisfied(TreeItem* item, QSet<QString>& path) const
{
    auto* kitItem = asKitItem(item);
    KitManagementData* d = kitItem ? kitItem->kitData() : nullptr;
    ISedonaData* data = deviceData();
    if (!d || !d->supported || !data || !data->manifestDB() || !d->selectedPart)
        return false;
    KitManifest* manifest = data->manifestDB()->kitManifest(*d->selectedPart);
    if (!manifest)
        return false;
    // A kit already on the path is being judged further up, so it counts as satisfied here and the
    // recursion ends. Such a repeat can occur when the rows of a nested kit are rebuilt, as that
    // expansion starts without knowing the kits above it.
    if (path.contains(d->name))
        return true;
    path.insert(d->name);
    bool ok = true;
    for (int i = 0; ok && i < item->childCount(); ++i) {
        auto* child = asKitItem(item->child(i));
        KitManagementData* cd = child ? child->kitData() : nullptr;
        if (!cd || !cd->checked || !cd->selectedPart) {
            ok = false;
            break;
        }
        const Dependency* dependency = manifest->lookupDependency(cd->name);
        if (!dependency
            || !dependency->matches(&cd->selectedPart->version(), std::optional<quint32>(cd->selectedPart->checksum()))
            || !isDependencySatisfied(child, path))
            ok = false;
    }
    // The path holds ancestors, not everything visited. If B and C both need D, D has to be judged
    // again under C after B is done.
    path.remove(d->name);
    return ok;
}

// Recomputes valid for the top-level kits and tells listeners whether the selection holds and
// whether it differs from the start. Unchecked kits do not affect the first value; their flag
// turns false when they have no part or the application passed to applyData uses them.
void KitManagementTreeModel::updateDependencyState()
{
    bool ok = true;
    for (int i = 0; i < m_root->childCount(); ++i) {
        auto* item = asKitItem(m_root->child(i));
        KitManagementData* d = item ? item->kitData() : nullptr;
        if (!d)
            continue;
        if (d->checked)
            d->valid = d->selectedPart && isDependencySatisfied(item);
        else
            d->valid = !m_requiredKitNames.contains(d->name) && d->selectedPart;
        if (d->checked && !d->valid)
            ok = false;
    }
    emit dependencyStateChanged(ok, m_container.isModified());
}

void KitManagementTreeModel::resetKitTree()
{
    m_container.resetAll();
    refreshAll();
    updateDependencyState();
}

void KitManagementTreeModel::upgradeToLatest()
{
    m_container.upgradeAllToLatest();
    refreshAll();
    updateDependencyState();
}

QModelIndex KitManagementTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // An invalid parent means the top level, whose rows are the children of m_root. Valid indexes
    // carry their TreeItem in the internal pointer.
    TreeItem* parentItem = parent.isValid() ? static_cast<TreeItem*>(parent.internalPointer()) : m_root;
    if (row < 0 || column < 0 || !parentItem)
        return QModelIndex();
    TreeItem* child = parentItem->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex KitManagementTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    TreeItem* item = static_cast<TreeItem*>(index.internalPointer());
    TreeItem* parentItem = item ? item->parent() : nullptr;
    // Top-level rows answer with an invalid index, so the root that holds the header is never
    // exposed to the view.
    if (!parentItem || parentItem == m_root)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int KitManagementTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention for tree models, children belong to column 0 only; the other columns
    // report none.
    if (parent.column() > 0)
        return 0;
    TreeItem* item = parent.isValid() ? static_cast<TreeItem*>(parent.internalPointer()) : m_root;
    return item ? item->childCount() : 0;
}

int KitManagementTreeModel::columnCount(const QModelIndex& parent) const
{
    TreeItem* item = parent.isValid() ? static_cast<TreeItem*>(parent.internalPointer()) : m_root;
    // Every row offers the header's columns, whatever texts it has.
    return qMax(item ? item->columnCount() : 0, m_root->columnCount());
}

QVariant KitManagementTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    return static_cast<TreeItem*>(index.internalPointer())->data(role, index.column());
}

QVariant KitManagementTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_root->data(Qt::DisplayRole, section);
    return QVariant();
}

// Unsupported kits can be selected but are not enabled, so the user cannot check or edit them. The
// manage column becomes editable once the kit is checked, as there is no part to choose for a kit
// that is left out.
Qt::ItemFlags KitManagementTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    auto* item = asKitItem(static_cast<TreeItem*>(index.internalPointer()));
    KitManagementData* d = item ? item->kitData() : nullptr;
    if (!d || !d->supported)
        return Qt::ItemIsSelectable;
    if (index.column() == 0)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == 1 && d->checked)
        f |= Qt::ItemIsEditable;
    return f;
}

// Takes two kinds of edit: a candidate index for the manage column and a check state for the name
// column. Everything else goes to the base class.
bool KitManagementTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return QAbstractItemModel::setData(index, value, role);
    auto* item = asKitItem(static_cast<TreeItem*>(index.internalPointer()));
    KitManagementData* d = item ? item->kitData() : nullptr;
    if (role == Qt::EditRole && index.column() == 1) {
        bool isInt = false;
        const int choice = value.toInt(&isInt);
        if (!isInt)
            return QAbstractItemModel::setData(index, value, role);
        if (!d)
            return true;
        // An index outside the list, such as the -1 that stands for no selection, clears the part
        // instead of being refused.
        if (choice < 0 || choice >= d->candidates.size() || !d->candidates.at(choice)) {
            d->clearSelection();
            d->updateTexts();
        } else {
            d->selectKitPart(d->candidates.at(choice));
        }
        // Another part can have other dependencies, so the rows below are rebuilt first; the check
        // that follows walks those rows.
        if (KitManifest* manifest = selectedManifest(d))
            setupDependencyItems(manifest, item);
        if (!isDependencySatisfied(item))
            checkDependencies(item);
        updateDependencyState();
        refreshAll();
        return true;
    }
    if (role == Qt::CheckStateRole && index.column() == 0) {
        if (!d)
            return true;
        // Both forms of a check mark are accepted. Qt::Checked is 2, whereas a bool true converts
        // to 1, so the bool needs its own test.
        const bool b = value.toInt() == Qt::Checked || (value.userType() == QMetaType::Bool && value.toBool());
        // Dependencies are settled before the kit itself is checked. Neither a warning about
        // missing kits nor a "No" to the question stops the check; the kit is then marked invalid
        // instead. Unchecking skips this step.
        if (b) {
            if (KitManifest* manifest = selectedManifest(d))
                setupDependencyItems(manifest, item);
            if (!isDependencySatisfied(item))
                checkDependencies(item);
        }
        d->setChecked(b, nullptr);
        refreshAll();
        return true;
    }
    return QAbstractItemModel::setData(index, value, role);
}

// ---------------------------------------------------------------------------
// applyData

QString KitManagementTreeModel::applyData(Sax* sax, QObject* owner, bool* ok)
{
    ISedonaData* data = deviceData();
    // Returns without writing to ok, so the caller's initial value stands.
    if (!data || !sax)
        return QString();
    ISedonaData* ownerData = qobject_cast<ISedonaData*>(owner);
    Schema* appSchema = sax->schema(ownerData);
    // Kept beyond this call: updateDependencyState uses the names to mark a kit as invalid when
    // the application uses it but it is not checked.
    m_requiredKitNames = sax->getUsedKits(ownerData);

    QStringList removed, installedList, updated, notSupported, notFound;
    QStringList deviceNames;
    if (Schema* deviceSchema = data->schema()) {
        for (Kit* kit : deviceSchema->kits())
            if (kit)
                deviceNames << kit->name();
    }
    QSet<QString> appNames;
    if (appSchema) {
        for (Kit* kit : appSchema->kits())
            if (kit)
                appNames.insert(kit->name());
    }
    // In the device's kit order, so that the plan reads the same every time.
    for (const QString& name : qAsConst(deviceNames)) {
        // Kits on the device that the application does not list are unchecked and named in the
        // plan as removals.
        if (appNames.contains(name))
            continue;
        KitManagementData* d = m_container.kitData(name);
        if (!d)
            continue;
        d->checked = false;
        d->selectedPart = d->initialPart;
        d->updateTexts();
        updateDependencyState();
        removed << name;
    }
    // Like selectKitPart, this stores the equal candidate rather than the given pointer, and
    // leaves the selection alone when no candidate is equal.
    const auto selectEqual = [](KitManagementData* d, const KitPart* part) {
        for (const KitPart* candidate : qAsConst(d->candidates)) {
            if (candidate && *candidate == *part)
                d->selectedPart = candidate;
        }
        d->updateTexts();
    };
    if (appSchema) {
        for (Kit* kit : appSchema->kits()) {
            if (!kit) {
                LOG_WARN() << "kit object is NULL";
                continue;
            }
            const KitPart* part = kit->kitPart();
            KitManagementData* d = m_container.kitData(part->name());
            if (!d) {
                // No local kit of that name at all: the application cannot
                // be provisioned from this data folder.
                LOG_WARN() << "can not find kit management data by name: " << part->name();
                notFound << partLabel(part);
                continue;
            }
            if (d->checked) {
                const KitPart* prev = d->selectedPart;
                // The selected part already fits, so the kit does not appear in the plan.
                if (prev && prev->isSameKit(*part))
                    continue;
                // The application wants the part the device already has. The selection returns to
                // it without an entry in the plan, since nothing changes on the device.
                if (d->installed && d->initialPart && d->initialPart->isSameKit(*part)) {
                    selectEqual(d, d->initialPart);
                    continue;
                }
                const KitPart* match = nullptr;
                for (const KitPart* candidate : kitParts(part->name(), true)) {
                    if (candidate && candidate->isSameKit(*part)) {
                        match = candidate;
                        break;
                    }
                }
                if (match) {
                    selectEqual(d, match);
                    if (prev)
                        updated << tr("from %1 to %2").arg(partLabel(prev), partLabel(match));
                    else
                        installedList << partLabel(match);
                } else {
                    // The kit stays checked but loses its part, which makes its row invalid and
                    // the final state unsatisfied.
                    d->clearSelection();
                    d->updateTexts();
                    notFound << tr("kit %1 is missing").arg(partLabel(part));
                }
            } else if (part->exists(data)) {
                // Even with the part at hand, a kit marked unsupported stays unchecked and makes
                // the whole plan fail.
                if (d->supported) {
                    d->checked = true;
                    selectEqual(d, part);
                    updateDependencyState();
                    installedList << partLabel(part);
                } else {
                    notSupported << partLabel(part);
                }
            } else {
                notFound << partLabel(part);
            }
        }
    }
    refreshAll();

    QStringList lines;
    const auto section = [&lines](const QString& header, const QStringList& entries) {
        // The entry holding a line break is joined with further breaks on both sides, which leaves
        // two blank lines before the header.
        lines << QStringLiteral("\n") << header;
        for (const QString& entry : entries)
            lines << QStringLiteral("    %1").arg(entry);
    };
    // Missing kits take precedence: when some are missing and others unsupported, the text names
    // just the missing ones. Selections made above are not rolled back on failure; resetKitTree
    // restores the starting state.
    if (!notFound.isEmpty()) {
        lines << tr("Can not upload this app because:");
        section(tr("  Kits can not be found: "), notFound);
    } else if (!notSupported.isEmpty()) {
        lines << tr("Can not upload this app because:");
        section(tr("  Kits needed but are not supported: "), notSupported);
    } else {
        lines << tr("To upload the new app, following changes need to be taken:");
        if (!removed.isEmpty())
            section(tr("  Kits need to be removed: "), removed);
        if (!installedList.isEmpty())
            section(tr("  Kits need to be installed: "), installedList);
        if (!updated.isEmpty())
            section(tr("  Kits need to be updated: "), updated);
        lines << QStringLiteral("\n") << tr("Please review the changes below, you can modify it further.")
              << tr("Click 'Apply' button to apply the changes; Click 'Cancel' button to cancel and close the window.");
    }
    // Reports whether the needed kits were found and supported, not whether their dependencies
    // hold. That comes from the dependencyStateChanged signal sent right after.
    if (ok)
        *ok = notFound.isEmpty() && notSupported.isEmpty();
    updateDependencyState();
    return lines.join(QLatin1Char('\n'));
}
