#include "sox_response.h"

#include "file_transfer.h"
#include "sox_commander.h"

#include "component.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "link.h"
#include "manifest/kit_part.h"
#include "reporter.h"
#include "slot.h"
#include "slot_manifest.h"
#include "utils.h"
#include "value.h"

#include "logger.h"

#include <QDataStream>
#include <algorithm>
#include <QPointer>
#include <QSet>

QString soxTraceHex(const QByteArray& payload)
{
    constexpr int MaxTraceBytes = 20;
    if (payload.size() <= MaxTraceBytes)
        return QString::fromLatin1(payload.toHex());
    return QString::fromLatin1(payload.left(MaxTraceBytes).toHex()) + QStringLiteral("... (")
        + QString::number(payload.size() - MaxTraceBytes) + QStringLiteral(" truncated)");
}

namespace {
constexpr int ActionFlag = 0x01;
constexpr int ConfigFlag = 0x02;
constexpr int OperatorFlag = 0x08;


// Reads one SOX string; false when the payload ends before its 0x00 byte.
bool readStr(QDataStream& in, QString& text)
{
    bool ok = true;
    text = readStringFromDataStream(in, -1, &ok);
    return ok && in.status() == QDataStream::Ok;
}

bool readPairs(QDataStream& in, QList<QPair<QString, QString>>& pairs)
{
    quint8 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return false;
    for (int i = 0; i < count; ++i) {
        QString name;
        QString value;
        if (!readStr(in, name) || !readStr(in, value))
            return false;
        pairs.append({name, value});
    }
    return true;
}

void mergePairs(ISedonaData* data, const QList<QPair<QString, QString>>& pairs)
{
    QHash<QString, QString> table = data->dataPairs();
    for (const auto& pair : pairs)
        table.insert(pair.first, pair.second);
    data->setDataPairs(table);
}

// "platformId: …, scodeFlags: …, kits[n]: (name@version, …)" of the version replies.
QString versionText(ISedonaData* d)
{
    QStringList kits;
    for (const KitPart& kit : d->kits())
        kits << QStringLiteral("%1@%2").arg(kit.name(), kit.version().toString());
    return QStringLiteral("platformId: %1, scodeFlags: %2, kits[%3]: (%4)")
        .arg(d->platformId(), QString::number(d->scodeFlags()), QString::number(kits.size()), kits.join(", "));
}
// Why a tree reply for compId cannot be true of a controller's application,
// given the components already cached; empty when it fits. A component must
// never become its own ancestor, neither through parent ids nor through kid
// lists: the cache walks both.
QString impossibleTree(ISedonaData* d, quint16 compId, const ComponentTreeInfo& info)
{
    if (info.parentId == compId)
        return QStringLiteral("its own parent");
    QSet<quint16> kids;
    for (quint16 kid : info.kidIds) {
        if (kid == compId)
            return QStringLiteral("its own child");
        if (kid == 0)
            return QStringLiteral("the application as a child");
        if (kid == info.parentId)
            return QStringLiteral("its parent as a child");
        if (kids.contains(kid))
            return QStringLiteral("a child listed twice");
        kids.insert(kid);
    }
    // Up from the new parent: neither the component nor one of its new kids.
    QSet<quint16> seen;
    quint16 up = info.parentId;
    while (up != NoParentId && !seen.contains(up)) {
        if (up == compId || kids.contains(up))
            return QStringLiteral("its own ancestor");
        seen.insert(up);
        IComponent* c = d->component(up);
        bool ok = false;
        up = c ? c->parentId(&ok) : NoParentId;
        if (!ok)
            break;
    }
    // Down from the new kids: the component must not come again.
    QList<quint16> queue(kids.cbegin(), kids.cend());
    QSet<quint16> below;
    while (!queue.isEmpty()) {
        const quint16 id = queue.takeLast();
        if (id == compId)
            return QStringLiteral("its own descendant");
        if (below.contains(id))
            continue;
        below.insert(id);
        if (IComponent* c = d->component(id))
            queue.append(c->kidIds());
    }
    return QString();
}

// The kids of the old list that the new list shows again after the point
// where it leaves the old order: a component added goes to the end of its
// parent's list, so an id deleted and given to a new component comes back
// there.
// Element-wise, since QList's own == hands memcmp the null data of a list
// that never held anything.
bool sameIds(const QList<quint16>& a, const QList<quint16>& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

QList<quint16> addedAgain(const QList<quint16>& before, const QList<quint16>& now)
{
    int from = 0;
    int k = 0;
    for (; k < now.size(); ++k) {
        const int at = int(before.indexOf(now.at(k), from));
        if (at < 0)
            break;
        from = at + 1;
    }
    QList<quint16> again;
    for (; k < now.size(); ++k) {
        if (before.contains(now.at(k)))
            again << now.at(k);
    }
    return again;
}

// The cached component was deleted on the device and its id given to a new
// one (described by `info`, or not known yet when null): the old one goes
// from the cache as a deleted one does, with its links at the other ends,
// and the new one comes in as an added one does.
void replaceComponent(ISedonaData* d, Component* old, ComponentTreeInfo* info)
{
    const quint16 id = old->id();
    LOG_INFO() << "component" << id << "(" << old->toString() << ") was deleted on the device; its id went to"
               << (info ? info->toString() : QStringLiteral("a new component"));
    const QPointer<ISedonaData> guard(d);
    for (Link* link : old->links()) {
        if (!link)
            continue;
        const quint16 other = link->from().first == id ? link->to().first : link->from().first;
        IComponent* end = other != id ? d->component(other) : nullptr;
        if (end)
            end->onLinkRemoved(link);
    }
    bool ok = false;
    const quint16 oldParentId = old->parentId(&ok);
    auto* oldParent = ok ? qobject_cast<Component*>(d->component(oldParentId)) : nullptr;
    if (oldParent && oldParent->treeInfo() && oldParent->hasChild(id) && (!info || info->parentId != oldParentId)) {
        // The old parent no longer has it: its list is told so, which
        // removes the old component as a deleted kid.
        auto* list = new ComponentTreeInfo(*oldParent->treeInfo());
        list->kidIds.removeAll(id);
        oldParent->updateTreeInfo(list);
    }
    if (guard && guard->component(id) == old)
        guard->removeComponents({id});
    if (!guard) {
        delete info;
        return;
    }
    if (info)
        new Component(id, info, guard);
}

} // namespace

SoxResponse::SoxResponse(QObject* data)
    : m_data(data)
{
}

SoxResponse::~SoxResponse() = default;

ISedonaData* SoxResponse::data() const
{
    return qobject_cast<ISedonaData*>(m_data.data());
}

QString SoxResponse::toString() const
{
    return QStringLiteral("cmd: %1 replyNum: %2").arg(QChar::fromLatin1(cmd), QString::number(replyNum));
}

bool SoxResponse::doDecode(QDataStream&)
{
    return true;
}

bool SoxResponse::decode(const QByteArray& payload)
{
    if (payload.size() < 2) {
        LOG_WARN() << "SOX|RECEIVE: payload too short:" << payload.size();
        return false;
    }
    QDataStream stream(payload);
    quint8 letter = 0;
    stream >> letter >> replyNum;
    cmd = char(letter);
    if (cmd == '!') {
        readStr(stream, errorText);
        // A missing item and a refusal for lack of rights are answers the
        // caller handles (a missing optional file, a read-only user); they
        // are not errors of the device.
        if (errorText == QLatin1String("not found")) {
            notFound = true;
            LOG_INFO() << "SOX|RESPONSE: refused: " << errorText;
        } else if (errorText == QLatin1String("denied")) {
            denied = true;
            LOG_INFO() << "SOX|RESPONSE: refused: " << errorText;
        } else {
            LOG_ERROR() << "SOX|RESPONSE: failed: " << errorText;
            if (errorText == QLatin1String("bad cmd"))
                badCmd = true;
            else
                Reporter::instance()->setError(Reporter::SoxError, errorText, true);
        }
        return false;
    }
    if (doDecode(stream)) {
        LOG_TRACE() << "SOX|RECEIVE:" << toString() << "payload:" << soxTraceHex(payload);
        return true;
    }
    LOG_WARN() << QStringLiteral("SOX|RECEIVE|%1(%2): failed to decode payload")
                      .arg(QString::number(int(letter)), QString::number(replyNum))
               << QStringLiteral("(%1 bytes)").arg(payload.size());
    return false;
}

// ---------------------------------------------------------------------------

SoxReadCompResponse::SoxReadCompResponse(QObject* data)
    : SoxResponse(data)
{
}

QString SoxReadCompResponse::toString() const
{
    ISedonaData* d = data();
    IComponent* component = d ? d->component(compId) : nullptr;
    const QString text = component ? component->toString()
                                   : QStringLiteral("component %1 (not loaded)").arg(compId);
    return QStringLiteral("%1 get component data: %2").arg(SoxResponse::toString(), text);
}

bool SoxReadCompResponse::doDecode(QDataStream& stream)
{
    quint8 section = 0;
    stream >> compId >> section;
    if (stream.status() != QDataStream::Ok)
        return false;
    const auto olderIf = [this](int sectionBit) { m_older = m_pending && m_pending(compId, sectionBit); };
    switch (section) {
    case 't':
        olderIf(Tree);
        return parseCompTree(stream);
    case 'l':
        olderIf(Links);
        return parseCompLinks(stream);
    case 'c':
        olderIf(Config);
        return parseCompProps(stream, false, false);
    case 'r':
        olderIf(Runtime);
        return parseCompProps(stream, true, false);
    case 'C':
        olderIf(Config);
        return parseCompProps(stream, false, true);
    case 'R':
        olderIf(Runtime);
        return parseCompProps(stream, true, true);
    default:
        return true;
    }
}

bool SoxReadCompResponse::parseCompTree(QDataStream& stream)
{
    LOG_TRACE() << "parse compTree data for component: " << compId;
    auto info = std::make_unique<ComponentTreeInfo>();
    quint8 numKids = 0;
    stream >> info->kitId >> info->typeId;
    if (stream.status() != QDataStream::Ok || !readStr(stream, info->name))
        return false;
    stream >> info->parentId >> info->permissions >> numKids;
    for (int i = 0; i < numKids && stream.status() == QDataStream::Ok; ++i) {
        quint16 kid = 0;
        stream >> kid;
        if (stream.status() == QDataStream::Ok)
            info->kidIds.append(kid);
    }
    if (stream.status() != QDataStream::Ok) {
        LOG_ERROR() << "reach package's end before tree parsing completed, seems buffer overflow on svm side (compId:"
                    << compId << ")";
        return false;
    }
    ISedonaData* d = data();
    if (!d)
        return true;
    const QString impossible = impossibleTree(d, compId, *info);
    if (!impossible.isEmpty()) {
        LOG_WARN() << "tree reply dropped: component" << compId << "would be" << impossible << "("
                   << info->toString() << ")";
        return true;
    }
    IComponent* component = d->component(compId);
    if (!component) {
        new Component(compId, info.release(), d);
        return true;
    }
    auto* known = qobject_cast<Component*>(component);
    const ComponentTreeInfo* held = known ? known->treeInfo() : nullptr;
    // Asked for because the parent's list may hide a delete and an add.
    auto* newParent = qobject_cast<Component*>(d->component(info->parentId));
    const bool checked = newParent && newParent->takeKidCheck(compId);
    if (held && compId != 0
        && (held->parentId != info->parentId || held->kitId != info->kitId || held->typeId != info->typeId
            || (checked && held->name != info->name))) {
        // No request moves a component or changes its type: the cached one
        // was deleted and its id went to a new one.
        replaceComponent(d, known, info.release());
        return true;
    }
    // A read that finds the tree as the cache holds it is no news: the
    // views keep their rows and their selection.
    if (held && !(known->loadingSections() & Tree) && held->kitId == info->kitId && held->typeId == info->typeId
        && held->name == info->name && held->parentId == info->parentId && held->permissions == info->permissions
        && sameIds(held->kidIds, info->kidIds)) {
        LOG_TRACE() << "tree of component" << compId << "unchanged";
        // An event with nothing changed, unless a subscription asked for
        // it: its kids were deleted and added again under the same ids.
        if (cmd == 'e' && !m_echo && !checked)
            known->checkKids(held->kidIds);
        return true;
    }
    QList<quint16> again;
    QList<quint16> elsewhere;
    if (held) {
        again = addedAgain(held->kidIds, info->kidIds);
        // A kid the cache holds under another parent: the device lists it
        // here, so the cached one is a deleted one whose id went to a new
        // component here.
        for (quint16 kid : info->kidIds) {
            IComponent* c = d->component(kid);
            bool ok = false;
            if (c && c->parentId(&ok) != compId && ok)
                elsewhere << kid;
        }
    }
    // Gone before the list that names their ids is taken: the views of this
    // component then read the new ones.
    const QPointer<ISedonaData> guard(d);
    const QPointer<IComponent> self(component);
    for (quint16 kid : std::as_const(elsewhere)) {
        if (auto* stale = guard ? qobject_cast<Component*>(guard->component(kid)) : nullptr)
            replaceComponent(guard, stale, nullptr);
    }
    if (!self || !guard)
        return true;
    component->updateTreeInfo(info.release());
    if (!again.isEmpty() && self && known)
        known->checkKids(again);
    return true;
}

namespace {

// Whether a subscription of this session keeps the section current: what
// the device reports of it then stays what the device holds.
bool isKeptCurrent(IComponent* component, int section)
{
    for (int mask = 1; mask <= AllSections; ++mask) {
        if ((mask & section) && component->subscriptionCount(quint8(mask)) > 0)
            return true;
    }
    return false;
}

} // namespace

bool SoxReadCompResponse::parseCompProps(QDataStream& stream, bool isRuntime, bool operatorOnly)
{
    LOG_TRACE() << "parse compProps data for component: " << compId;
    ISedonaData* d = data();
    IComponent* component = d ? d->component(compId) : nullptr;
    if (!component) {
        LOG_ERROR() << "component(" << compId << ") has not been loaded, can not add properties.";
        return true;
    }
    QList<Value*> selected;
    for (Value* value : component->values()) {
        if (!value) {
            LOG_ERROR() << "value is NULL!";
            continue;
        }
        Slot* slot = value->slot();
        if (!slot) {
            LOG_ERROR() << "value's slot is NULL";
            continue;
        }
        const int flags = slot->manifest() ? slot->manifest()->flags() : 0;
        if (flags & ActionFlag)
            continue;
        if (operatorOnly && !(flags & OperatorFlag))
            continue;
        if (isRuntime == bool(flags & ConfigFlag))
            continue;
        selected.append(value);
    }

    // First pass on copies: find out how many values the payload holds
    // whole. A value cut in the middle fails the reply and changes nothing.
    QIODevice* device = stream.device();
    const qint64 start = device ? device->pos() : 0;
    int complete = 0;
    for (Value* value : std::as_const(selected)) {
        if (stream.atEnd()) {
            LOG_ERROR() << "reach package's end before props parsing completed, seems buffer overflow on svm side (compId:"
                        << compId << ")";
            continue;
        }
        std::unique_ptr<Value> copy(value->clone());
        if (!copy->decodeBinary(stream, nullptr) || stream.status() != QDataStream::Ok) {
            LOG_ERROR() << "decode component(" << compId << ") slot(" << value->slot()->toString() << ") value failed";
            return false;
        }
        ++complete;
    }
    // Second pass on the component's own values.
    if (device)
        device->seek(start);
    stream.resetStatus();
    for (int i = 0; i < complete; ++i)
        selected.at(i)->decodeBinary(stream, nullptr);
    const int section = isRuntime ? Runtime : Config;
    if (!m_older && isKeptCurrent(component, section))
        component->markDeviceData(section);
    component->onPropertiesLoaded(isRuntime);
    return true;
}

bool SoxReadCompResponse::parseCompLinks(QDataStream& stream)
{
    LOG_TRACE() << "parse compLinks data for component: " << compId;
    ISedonaData* d = data();
    IComponent* component = d ? d->component(compId) : nullptr;
    if (!component) {
        LOG_ERROR() << "component(" << compId << ") has not been loaded, can not add links.";
        return true;
    }
    QList<Link*> links;
    quint16 fromCompId = 0;
    stream >> fromCompId;
    while (stream.status() == QDataStream::Ok && fromCompId != 0xFFFF) {
        quint8 fromSlotId = 0;
        quint16 toCompId = 0;
        quint8 toSlotId = 0;
        stream >> fromSlotId >> toCompId >> toSlotId;
        if (stream.status() != QDataStream::Ok)
            break;
        links.append(new Link(fromCompId, fromSlotId, toCompId, toSlotId));
        stream >> fromCompId;
    }
    if (stream.status() != QDataStream::Ok) {
        LOG_ERROR() << "reach package's end before links parsing completed, seems buffer overflow on svm side (compId:"
                    << compId << ")";
        qDeleteAll(links);
        return false;
    }
    // Marked once the links are in place: whoever hears of it reads them.
    QPointer<IComponent> guard(component);
    component->updateLinks(links);
    if (guard && !m_older && isKeptCurrent(component, Links))
        component->markDeviceData(Links);
    return true;
}

// ---------------------------------------------------------------------------

SoxReadPropResponse::SoxReadPropResponse(QObject* data)
    : SoxResponse(data)
{
}

QString SoxReadPropResponse::toString() const
{
    return QString();
}

bool SoxReadPropResponse::doDecode(QDataStream& stream)
{
    quint16 compId = 0;
    quint8 propId = 0;
    quint8 typeId = 0;
    stream >> compId >> propId >> typeId;
    if (stream.status() != QDataStream::Ok)
        return false;
    ISedonaData* d = data();
    IComponent* component = d ? d->component(compId) : nullptr;
    Value* value = component ? component->value(propId) : nullptr;
    if (!value)
        return false;
    std::unique_ptr<Value> copy(value->clone());
    QIODevice* device = stream.device();
    const qint64 start = device ? device->pos() : 0;
    if (!copy->decodeBinary(stream, nullptr) || stream.status() != QDataStream::Ok)
        return false;
    if (device)
        device->seek(start);
    return value->decodeBinary(stream, nullptr);
}

// ---------------------------------------------------------------------------

SoxSubscribeResponse::SoxSubscribeResponse(QObject* data)
    : SoxResponse(data)
{
}

QString SoxSubscribeResponse::toString() const
{
    return QStringLiteral("Sox subscribe response");
}

// ---------------------------------------------------------------------------

SoxVersionResponse::SoxVersionResponse(QObject* data)
    : SoxResponse(data)
{
}

QString SoxVersionResponse::toString() const
{
    QStringList kits;
    for (const auto& kit : m_kits)
        kits << QStringLiteral("%1-%2")
                    .arg(kit.first, QString::number(kit.second, 16).rightJustified(8, QLatin1Char('0')));
    return SoxResponse::toString() + QStringLiteral(" kits[%2] (%3)")
        .arg(QString::number(m_kits.size()), kits.join(", "));
}

bool SoxVersionResponse::doDecode(QDataStream& stream)
{
    quint8 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return false;
    m_kits.clear();
    for (int i = 0; i < count; ++i) {
        QString name;
        qint32 checksum = 0;
        if (!readStr(stream, name))
            return false;
        stream >> checksum;
        if (stream.status() != QDataStream::Ok)
            return false;
        m_kits.append({name, quint32(checksum)});
    }
    ISedonaData* d = data();
    if (!d)
        return true;
    QList<KitPart> parts;
    for (const auto& kit : std::as_const(m_kits))
        parts.append(KitPart(kit.first, kit.second, QString()));
    d->setKits(parts);
    return true;
}

// ---------------------------------------------------------------------------

SoxVersionMoreResponse::SoxVersionMoreResponse(QObject* data)
    : SoxResponse(data)
{
}

QString SoxVersionMoreResponse::toString() const
{
    ISedonaData* d = data();
    if (!d)
        return QString();
    return versionText(d);
}

bool SoxVersionMoreResponse::doDecode(QDataStream& stream)
{
    ISedonaData* d = data();
    QString platformId;
    quint8 scodeFlags = 0;
    if (!readStr(stream, platformId))
        return false;
    stream >> scodeFlags;
    if (stream.status() != QDataStream::Ok)
        return false;
    const QList<KitPart> current = d ? d->kits() : QList<KitPart>();
    QList<KitPart> kits;
    for (const KitPart& kit : current) {
        QString version;
        if (!readStr(stream, version))
            return false;
        kits.append(KitPart(kit.name(), kit.checksum(), version));
    }
    QList<QPair<QString, QString>> pairs;
    if (!readPairs(stream, pairs))
        return false;
    if (!d)
        return true;
    d->setPlatformId(platformId);
    d->setScodeFlags(scodeFlags);
    d->setKits(kits);
    mergePairs(d, pairs);
    return true;
}

// ---------------------------------------------------------------------------

SoxXResponse::SoxXResponse(QObject* data)
    : SoxResponse(data)
{
}

QString SoxXResponse::toString() const
{
    ISedonaData* d = data();
    if (!d)
        return QString();
    QStringList pairs;
    const QHash<QString, QString> table = d->dataPairs();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        pairs << QStringLiteral("%1=%2").arg(it.key(), it.value());
    return versionText(d) + QStringLiteral(" dataPairs: %1").arg(pairs.join(", "));
}

bool SoxXResponse::doDecode(QDataStream& stream)
{
    quint8 subCmd = 0;
    quint8 param = 0;
    stream >> subCmd >> param;
    if (stream.status() != QDataStream::Ok) {
        kitListFailed = true;
        return false;
    }
    if (subCmd != 'V') {
        LOG_WARN() << "x cmd extension: invalid subCmd: " << QChar::fromLatin1(char(subCmd)) << " param: "
                   << QChar::fromLatin1(char(param));
        return false;
    }
    if (param == 'f') {
        QString platformId;
        quint8 scodeFlags = 0;
        QList<QPair<QString, QString>> pairs;
        bool ok = readStr(stream, platformId);
        if (ok) {
            stream >> scodeFlags;
            ok = stream.status() == QDataStream::Ok && readPairs(stream, pairs);
        }
        if (!ok) {
            kitListFailed = true;
            return false;
        }
        // The kit list part is read before anything is stored, so that a
        // reply cut short stores nothing at all.
        if (!handleVersionList(stream))
            return false;
        if (ISedonaData* d = data()) {
            d->setPlatformId(platformId);
            d->setScodeFlags(scodeFlags);
            mergePairs(d, pairs);
        }
        return true;
    }
    if (param == 'v')
        return handleVersionList(stream);
    LOG_WARN() << "x cmd extension: invalid param:" << QChar::fromLatin1(char(param)) << " for subCmd:"
               << QChar::fromLatin1(char(subCmd));
    return false;
}

bool SoxXResponse::handleVersionList(QDataStream& stream)
{
    quint8 total = 0;
    quint8 start = 0;
    quint8 count = 0;
    stream >> total >> start >> count;
    if (stream.status() != QDataStream::Ok) {
        kitListFailed = true;
        return false;
    }
    struct Entry {
        QString name;
        quint32 checksum;
        QString version;
    };
    QList<Entry> entries;
    for (int i = 0; i < count; ++i) {
        Entry entry;
        qint32 checksum = 0;
        if (!readStr(stream, entry.name)) {
            kitListFailed = true;
            return false;
        }
        stream >> checksum;
        if (stream.status() != QDataStream::Ok || !readStr(stream, entry.version)) {
            kitListFailed = true;
            return false;
        }
        entry.checksum = quint32(checksum);
        entries.append(entry);
    }
    ISedonaData* d = data();
    QList<KitPart> kits = d ? d->kits() : QList<KitPart>();
    if (kits.isEmpty() || start == 0) {
        kits.clear();
        for (int i = 0; i < total; ++i)
            kits.append(KitPart());
    }
    if (kits.size() != total || int(start) + int(count) > total || (count == 0 && start < total)) {
        // A part outside the announced list, or one that does not advance,
        // would write beyond the list or ask for the same part forever.
        LOG_ERROR() << "invalid kit list part: total" << total << "start" << start << "count" << count
                    << "known" << kits.size();
        kitListFailed = true;
        return false;
    }
    for (int i = 0; i < count; ++i)
        kits[start + i] = KitPart(entries.at(i).name, entries.at(i).checksum, entries.at(i).version);
    if (d)
        d->setKits(kits);
    if (start + count < total) {
        complete = false;
        if (d && d->commander()) {
            if (auto* commander = qobject_cast<SoxCommander*>(d->commander()))
                commander->xVersionMore(quint8(start + count));
        }
        return true;
    }
    QStringList names;
    for (const KitPart& kit : std::as_const(kits))
        names << kit.fullName();
    LOG_INFO() << "sedona app kits: " << names.join(", ");
    return true;
}

// ---------------------------------------------------------------------------

SoxFileOpenResponse::SoxFileOpenResponse(FileTransfer* transfer, QObject* data)
    : SoxResponse(data)
    , m_transfer(transfer)
{
}

QString SoxFileOpenResponse::toString() const
{
    return QStringLiteral("Sox File Open response");
}

bool SoxFileOpenResponse::doDecode(QDataStream& stream)
{
    return m_transfer ? m_transfer->handleFileOpenResponse(stream) : true;
}

SoxFileChunkResponse::SoxFileChunkResponse(FileTransfer* transfer, QObject* data)
    : SoxResponse(data)
    , m_transfer(transfer)
{
}

QString SoxFileChunkResponse::toString() const
{
    return QStringLiteral("Sox File Chunk response");
}

bool SoxFileChunkResponse::doDecode(QDataStream& stream)
{
    return m_transfer ? m_transfer->handleFileChunkResponse(stream) : true;
}
