/*
 * Keeps the device entries of one settings group as a flat list model. loadHosts() builds a row
 * for each element of the "hosts" array, rows hand out their live HostInfo through Qt::UserRole,
 * edits are copied back through setData(), and saveHosts() writes the array anew. Passwords live
 * in the credential store under a key made of the group and the entry's description. The
 * description thus identifies an entry and is compared without regard to case; each item also
 * remembers the description it was last stored under, so that a renamed entry finds its old data.
 */
#include "project_data_model.h"

#include "app_paths.h"
#include "credential_store.h"
#include "logger.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>
#include <QSize>

// Used by defaultHostInfo() while the settings name no default address; it points to this
// computer.
const char* const DefaultControllerAddress = "127.0.0.1";

namespace {

// The keys saveHosts() handles itself; others found in an element are carried over unchanged. A
// new field must be listed here: carried keys are written last, so its old value would overwrite
// the new one. "password" is listed though it is not written, so that a clear-text one is not
// carried over.
const QStringList& recordKeys()
{
    static const QStringList keys{QStringLiteral("protocol"), QStringLiteral("host"), QStringLiteral("port"),
                                  QStringLiteral("user"), QStringLiteral("password"), QStringLiteral("rememberPass"),
                                  QStringLiteral("desc"), QStringLiteral("dataDir"), QStringLiteral("Graphics/httpPort"),
                                  QStringLiteral("Graphics/enableHttps")};
    return keys;
}

// The keys of an element, besides its record, that are the user's settings
// of the entry (not what the program keeps of its deployments): a clone
// takes them.
const QStringList& clonedKeys()
{
    static const QStringList keys{QStringLiteral("Graphics/ftpPort")};
    return keys;
}

QString addressText(const HostInfo* info)
{
    return QStringLiteral("%1://%2:%3").arg(info->protocol, info->host, info->port);
}

} // namespace

DeviceTreeItem::DeviceTreeItem(HostInfo* info, TreeItem* parent)
    : TreeItem(parent)
    , m_info(info)
{
}

DeviceTreeItem::~DeviceTreeItem()
{
    // The item owns its record. Pointers from hostInfo() or Qt::UserRole die with the item, for
    // example when loadHosts() replaces the tree.
    delete m_info;
}

bool DeviceTreeItem::hasChildren() const
{
    return false;
}

int DeviceTreeItem::columnCount() const
{
    return 1;
}

QVariant DeviceTreeItem::data(int role, int column) const
{
    switch (role) {
    case Qt::DisplayRole:
        if (!m_info)
            return QString();
        // "(Empty)" is for display only. Code that compares descriptions reads Qt::UserRole + 1,
        // which gives the real, possibly empty text.
        if (column == 0)
            return m_info->desc.isEmpty() ? QStringLiteral("(Empty)") : m_info->desc;
        return addressText(m_info);
    case Qt::DecorationRole:
        if (column == 0) {
            // Read once: every row of every project shows it.
            static const QIcon icon(QStringLiteral("images/icons/x48/app_active.png"));
            return icon;
        }
        break;
    case Qt::ToolTipRole:
        return m_info ? addressText(m_info) : QString();
    case Qt::SizeHintRole:
        return QSize(50, 50);
    case Qt::UserRole:
        // Hands out the record itself, not a copy, wrapped as void*. Readers check for that type
        // before they cast it back.
        return QVariant::fromValue<void*>(m_info);
    case Qt::UserRole + 1:
        return m_info ? m_info->desc : QString();
    default:
        break;
    }
    return TreeItem::data(role, column);
}

// For Qt::UserRole the value points to a HostInfo whose contents are copied. The item's own record
// keeps its address, so pointers to it stay good, and the caller keeps ownership of the source. A
// value of another type, or a null pointer, is ignored.
void DeviceTreeItem::setData(int role, const QVariant& value, int column)
{
    if (role == Qt::UserRole) {
        if (value.metaType().id() != QMetaType::VoidStar)
            return;
        const auto* source = static_cast<const HostInfo*>(value.value<void*>());
        if (source && m_info && source != m_info)
            *m_info = *source;
        return;
    }
    TreeItem::setData(role, value, column);
}

ProjectDataModel::ProjectDataModel(const QString& settingGroup, QObject* parent)
    : BaseDataModel(parent)
    , m_settingGroup(settingGroup)
{
}

HostInfo* ProjectDataModel::hostInfo(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    // The record is asked from column 0 of the row, whichever column the index names. The type
    // check turns away items that give something else for this role.
    const QVariant v = index.sibling(index.row(), 0).data(Qt::UserRole);
    if (v.metaType().id() != QMetaType::VoidStar)
        return nullptr;
    return static_cast<HostInfo*>(v.value<void*>());
}

void ProjectDataModel::loadHosts()
{
    beginResetModel();
    auto* root = new TreeItem(QStringList{tr("Name")});
    QSettings settings;
    settings.beginGroup(m_settingGroup);
    const int size = settings.beginReadArray(QStringLiteral("hosts"));
    // Collected in the loop and dealt with after endArray(), where the elements are reached by
    // their full keys.
    QList<QPair<QString, QString>> legacyPasswords;
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        auto* info = new HostInfo;
        // A folder that is gone stays the entry's: opening the entry says
        // so and uses the program's own, and only a choice replaces it.
        info->dataDir = fromAppRelativePath(settings.value(QStringLiteral("dataDir")).toString());
        info->protocol = settings.value(QStringLiteral("protocol")).toString();
        info->host = settings.value(QStringLiteral("host")).toString();
        info->port = settings.value(QStringLiteral("port")).toString();
        info->user = settings.value(QStringLiteral("user")).toString();
        info->desc = settings.value(QStringLiteral("desc")).toString();
        // A password is remembered only where a credential store keeps it.
        info->rememberPass = settings.value(QStringLiteral("rememberPass"), false).toBool()
            && credentialStore()->isAvailable();
        info->httpPort = settings.value(QStringLiteral("Graphics/httpPort"), QStringLiteral("80")).toString();
        // The default above covers a missing key only; a port stored as empty needs this second
        // test.
        if (info->httpPort.isEmpty())
            info->httpPort = QStringLiteral("80");
        info->enableHttps = settings.value(QStringLiteral("Graphics/enableHttps"), false).toBool();

        // Only a remembered password is looked up in the credential store.
        QString password;
        const bool found = info->rememberPass
            && credentialStore()->readPassword(hostPasswordKey(m_settingGroup, info->desc), password)
                == ICredentialStore::Found;
        const QString legacy = settings.value(QStringLiteral("password")).toString();
        if (found)
            info->password = password;
        else if (!legacy.isEmpty())
            info->password = legacy;
        // Elements count from 1 in the file, so i = 2 is noted as "3" and later gives
        // "hosts/3/password". The second text is empty when the store already has a password or
        // none is to be remembered; the old key is then just removed.
        if (!legacy.isEmpty())
            legacyPasswords.append(qMakePair(QStringLiteral("%1").arg(i + 1),
                                             found || !info->rememberPass ? QString() : legacy));
        // Also drops a clear-text password taken just above when the entry is not to remember one.
        if (!info->rememberPass)
            info->password.clear();

        auto* item = new DeviceTreeItem(info, root);
        // Ties the row to its stored element, so that saveHosts() finds the element again after a
        // rename.
        item->setStoredDesc(info->desc);
        root->appendChild(item);
    }
    settings.endArray();
    // A clear-text password an older version left in the settings file moves
    // into the credential store at once and leaves the file.
    for (const auto& legacy : legacyPasswords) {
        const QString prefix = QStringLiteral("hosts/%1/").arg(legacy.first);
        if (!legacy.second.isEmpty()) {
            const QString desc = settings.value(prefix + QStringLiteral("desc")).toString();
            if (!credentialStore()->writePassword(hostPasswordKey(m_settingGroup, desc), legacy.second))
                LOG_WARN() << "old clear-text password removed from the settings; it will be asked for";
        }
        settings.remove(prefix + QStringLiteral("password"));
    }
    settings.endGroup();
    if (!legacyPasswords.isEmpty())
        settings.sync();
    // The new tree has to be in place before the reset ends, because views read the model again at
    // that point.
    setRootItem(root);
    endResetModel();
}

void ProjectDataModel::saveHosts()
{
    TreeItem* root = rootItem();
    if (!root)
        return;
    QSettings settings;
    settings.beginGroup(m_settingGroup);

    // The keys other parts keep in each element, by the description the
    // element is stored under now.
    QHash<QString, QVariantMap> extras;
    QStringList oldDescs;
    const int oldSize = settings.beginReadArray(QStringLiteral("hosts"));
    for (int i = 0; i < oldSize; ++i) {
        settings.setArrayIndex(i);
        const QString desc = settings.value(QStringLiteral("desc")).toString();
        oldDescs << desc;
        QVariantMap map;
        const QStringList keys = settings.allKeys();
        // allKeys() also lists keys of subgroups, such as "Graphics/ftpPort", so nested values are
        // carried over too.
        for (const QString& key : keys) {
            if (!recordKeys().contains(key))
                map.insert(key, settings.value(key));
        }
        // If two stored elements share a description, the first one's keys are kept.
        if (!extras.contains(desc.toLower()))
            extras.insert(desc.toLower(), map);
    }
    settings.endArray();

    // Stale elements beyond the new size would keep old values in the file.
    settings.remove(QStringLiteral("hosts"));
    ICredentialStore* store = credentialStore();
    QStringList keptDescs;
    settings.beginWriteArray(QStringLiteral("hosts"));
    // Counts the elements written, not the rows, so a skipped row leaves no gap in the array.
    int element = 0;
    for (int row = 0; row < root->childCount(); ++row) {
        auto* item = dynamic_cast<DeviceTreeItem*>(root->child(row));
        HostInfo* info = item ? item->hostInfo() : nullptr;
        if (!info)
            continue;
        const QString key = hostPasswordKey(m_settingGroup, info->desc);
        // A renamed entry gives up the password under its old description. This comes before the
        // write below, so the new password survives should both descriptions lead to the same key.
        if (!item->storedDesc().isEmpty() && item->storedDesc() != info->desc)
            store->removePassword(hostPasswordKey(m_settingGroup, item->storedDesc()));
        if (info->rememberPass && !info->password.isEmpty()) {
            if (!store->writePassword(key, info->password)) {
                // Not kept: the entry does not say it is.
                LOG_WARN() << "password of" << info->desc << "not remembered: no credential store";
                // The password step runs before the settings are written, so the changed flag is
                // what gets stored below.
                info->rememberPass = false;
                info->password.clear();
            }
        } else {
            store->removePassword(key);
        }

        settings.setArrayIndex(element++);
        settings.setValue(QStringLiteral("protocol"), info->protocol);
        settings.setValue(QStringLiteral("host"), info->host);
        settings.setValue(QStringLiteral("port"), info->port);
        settings.setValue(QStringLiteral("user"), info->user);
        settings.setValue(QStringLiteral("rememberPass"), info->rememberPass);
        settings.setValue(QStringLiteral("desc"), info->desc);
        settings.setValue(QStringLiteral("dataDir"), toAppRelativePath(info->dataDir));
        settings.setValue(QStringLiteral("Graphics/httpPort"), info->httpPort);
        settings.setValue(QStringLiteral("Graphics/enableHttps"), info->enableHttps);
        // The carried keys are looked up under the old description: an entry renamed from "Pump"
        // to "Fan" finds them under "pump". A row that was never stored has none and takes what
        // addHostInfo() copied for it.
        if (!item->storedDesc().isEmpty()) {
            const QVariantMap map = extras.value(item->storedDesc().toLower());
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                settings.setValue(it.key(), it.value());
        } else {
            const QVariantMap map = item->clonedSettings();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                settings.setValue(it.key(), it.value());
        }

        // From now on the row counts as stored under its present description, which the next save
        // uses for its lookup.
        item->setStoredDesc(info->desc);
        keptDescs << info->desc.toLower();
    }
    settings.endArray();
    settings.endGroup();
    settings.sync();

    // Entries that are gone take their passwords with them.
    for (const QString& desc : qAsConst(oldDescs)) {
        // A description that another row has taken over, even in different case, keeps its
        // password.
        if (!keptDescs.contains(desc.toLower()))
            store->removePassword(hostPasswordKey(m_settingGroup, desc));
    }
}

HostInfo ProjectDataModel::defaultHostInfo() const
{
    QSettings settings;
    settings.beginGroup(m_settingGroup);
    HostInfo info;
    info.protocol = settings.value(QStringLiteral("defaultDeviceProtocol"), QStringLiteral("Sox")).toString();
    info.host = settings.value(QStringLiteral("defaultDeviceIP"), QLatin1String(DefaultControllerAddress)).toString();
    info.port = settings.value(QStringLiteral("defaultDevicePort"), QStringLiteral("1876")).toString();
    info.user = settings.value(QStringLiteral("defaultDeviceUser"), QStringLiteral("admin")).toString();
    // Kept as a QVariant to tell a missing key from an empty description: the empty one is used as
    // it is, and only a missing one asks for the next free name.
    const QVariant desc = settings.value(QStringLiteral("defaultDeviceDesc"));
    settings.endGroup();
    info.desc = desc.isValid() ? desc.toString() : nextHostDesc(m_settingGroup);
    info.dataDir = appSedonaDir().absolutePath();
    info.httpPort = QStringLiteral("80");
    return info;
}

// Without a source the row starts from the defaults, otherwise from a copy of the source. The row
// is added to the model only; it reaches the settings with the next saveHosts().
void ProjectDataModel::addHostInfo(const HostInfo* source)
{
    TreeItem* root = rootItem();
    if (!root)
        return;
    auto* info = new HostInfo(source ? *source : defaultHostInfo());
    // The new row gets a description no other row has: the description names
    // the entry's folder, password and keys, so two rows must never share one.
    QStringList taken;
    for (int i = 0; i < root->childCount(); ++i)
        taken << root->child(i)->data(Qt::UserRole + 1, 0).toString();
    const QString base = source ? QStringLiteral("%1-clone").arg(source->desc) : info->desc;
    const QString separator = source ? QString() : QStringLiteral(" ");
    info->desc = base;
    // Numbers start at 2. A clone of "Pump" becomes "Pump-clone", then "Pump-clone2"; a new
    // "Device" that is taken becomes "Device 2".
    for (int n = 2; taken.contains(info->desc, Qt::CaseInsensitive); ++n)
        info->desc = base + separator + QString::number(n);
    auto* item = new DeviceTreeItem(info, root);
    QString sourceDesc;
    for (int i = 0; i < root->childCount() && source; ++i) {
        auto* other = dynamic_cast<DeviceTreeItem*>(root->child(i));
        // The source is recognised by its address, so it has to be the model's own record; a copy
        // of it would bring no stored keys along. An entry not saved yet has none either.
        if (other && other->hostInfo() == source)
            sourceDesc = other->storedDesc();
    }
    if (!sourceDesc.isEmpty()) {
        QSettings settings;
        settings.beginGroup(m_settingGroup);
        const int size = settings.beginReadArray(QStringLiteral("hosts"));
        QVariantMap cloned;
        for (int i = 0; i < size && cloned.isEmpty(); ++i) {
            settings.setArrayIndex(i);
            if (settings.value(QStringLiteral("desc")).toString().compare(sourceDesc, Qt::CaseInsensitive) != 0)
                continue;
            for (const QString& key : clonedKeys()) {
                if (settings.contains(key))
                    cloned.insert(key, settings.value(key));
            }
        }
        settings.endArray();
        settings.endGroup();
        // Held by the item until saveHosts() writes the new row's element for the first time.
        item->setClonedSettings(cloned);
    }
    const int row = root->childCount();
    beginInsertRows(QModelIndex(), row, row);
    root->appendChild(item);
    endInsertRows();
}

void ProjectDataModel::moveToTop(const QString& desc)
{
    TreeItem* root = rootItem();
    if (!root)
        return;
    int row = -1;
    for (int i = 0; i < root->childCount() && row < 0; ++i) {
        if (root->child(i)->data(Qt::UserRole + 1, 0).toString().compare(desc, Qt::CaseInsensitive) == 0)
            row = i;
    }
    // Covers both a description that was not found (-1) and a row already on top, which Qt does
    // not accept as a move onto itself.
    if (row <= 0)
        return;
    beginMoveRows(QModelIndex(), row, row, QModelIndex(), 0);
    root->moveChild(row, 0);
    endMoveRows();
    // Stores the new order at once, and with it other changes in the rows that were not saved yet.
    saveHosts();
}

bool ProjectDataModel::takeDataDir(const QString& desc, const QString& dataDir)
{
    const QModelIndex row = findIndex(QModelIndex(), Qt::UserRole + 1, desc);
    HostInfo* info = hostInfo(row);
    if (!info)
        return false;
    // The change is made on a copy because DeviceTreeItem::setData() ignores a pointer to its own
    // record. The copy may be local, as its contents are taken over during the call. Nothing is
    // written to the settings here.
    HostInfo changed = *info;
    changed.dataDir = dataDir;
    return setData(row, QVariant::fromValue<void*>(&changed), Qt::UserRole);
}

bool ProjectDataModel::isDescUnique(const QModelIndex& index, const QString& desc) const
{
    const QModelIndex parent = index.isValid() ? index.parent() : QModelIndex();
    // The loop has no row count; it ends at the first row for which the model gives no valid
    // index.
    for (int row = 0;; ++row) {
        const QModelIndex sibling = this->index(row, 0, parent);
        if (!sibling.isValid())
            break;
        // The entry's own row is passed over, so keeping its description is allowed. An invalid
        // index, as for a new entry, checks against all rows.
        if (index.isValid() && row == index.row())
            continue;
        const HostInfo* info = hostInfo(sibling);
        // Case does not count, because saveHosts() files the carried keys under the lower-case
        // description: "Pump" and "pump" would share them.
        if (info && info->desc.compare(desc, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}
