/*
 * Answers the SOX requests that tools send over DASP sessions, working on one SimvexApp. onPayload
 * takes the command letter and reply number from the first two bytes; handle dispatches on the
 * letter, answers through reply or error, and passes changes to notify. The scan timer steps the
 * application and feeds the same notify, which sends events to sessions by their subscriptions. A
 * file transfer keeps its state in the session between handleFileOpen and handleChunk, and staged
 * files take effect in runStagedApplication. loadApp has to supply an application first, since
 * listen refuses to start without one.
 */
#include "sox_server.h"

#include <utility>

#include "simvex_app.h"

#include "component_type.h"
#include "kit.h"
#include "schema.h"
#include "slot.h"
#include "utils.h"
#include "value.h"

#include "file_utils.h"
#include "logger.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

namespace {
// Stands in the reply number's place in payloads that answer no request: the 'e' events, the 'k'
// chunks of a get and the 'z' that ends a put.
constexpr quint8 NoReply = 0xFF;
constexpr int ActionFlag = 0x01;
constexpr int ConfigFlag = 0x02;
constexpr int OperatorFlag = 0x08;
// The upper limit for a transfer's chunk size in bytes. A tool that asks for more gets this size,
// and the 'F' reply tells it the size in use, which both sides then need for the chunk offsets.
constexpr quint16 MaxChunk = 494;

void writeStr(QDataStream& out, const QString& text)
{
    writeStringToDataStream(out, text);
}

// The text is assigned even when the read fails, so a caller has to look at the result before
// using it.
bool readStr(QDataStream& in, QString& text)
{
    bool ok = true;
    text = readStringFromDataStream(in, -1, &ok);
    return ok && in.status() == QDataStream::Ok;
}

// Builds the two bytes every payload starts with. The callers append the body, through a stream
// opened with Append so that these bytes are kept.
QByteArray head(char cmd, quint8 replyNum)
{
    QByteArray bytes;
    bytes.append(cmd);
    bytes.append(char(replyNum));
    return bytes;
}
} // namespace

SoxServer::SoxServer(const QDir& folder, const QDir& dataDir, QObject* parent)
    : QObject(parent)
    , m_folder(folder)
    , m_dataDir(dataDir)
{
    connect(&m_dasp, &DaspServer::payloadReceived, this, &SoxServer::onPayload);
    connect(&m_dasp, &DaspServer::sessionClosed, this, [this](quint16 id, const QString&) { onSessionClosed(id); });
    // The lookup goes through m_app at each call, so after a restart with a restored application
    // the users of that application count. Without an application, or for an unknown user, the
    // credential is empty.
    m_dasp.setCredentialLookup([this](const QString& user) {
        return m_app ? m_app->users().value(user).credential : QByteArray();
    });
    m_scan = new QTimer(this);
    connect(m_scan, &QTimer::timeout, this, &SoxServer::onScan);
}

SoxServer::~SoxServer()
{
    // The DASP server outlives the session table; it must not report into it.
    m_dasp.disconnect(this);
    m_dasp.close();
}

// Loads into a separate object, so a .sax that cannot be used leaves the running application as it
// was. The path is kept because saveApp and a restored application write back to it.
bool SoxServer::loadApp(const QString& saxPath, QString* error)
{
    auto app = std::make_unique<SimvexApp>(m_dataDir);
    if (!app->load(saxPath, error))
        return false;
    m_app = std::move(app);
    m_saxPath = saxPath;
    QFile scode(m_folder.filePath(QStringLiteral("kits.scode")));
    // A code image already in the folder is kept when its header names as many kits as the
    // application has. A missing or damaged one counts as not fitting, since scodeKitCount gives
    // -1 for it, and is replaced by a generated image.
    const bool scodeFits = scode.open(QIODevice::ReadOnly)
        && SimvexApp::scodeKitCount(scode.readAll()) == int(m_app->kits().size());
    return writeFile(QStringLiteral("app.sab"), m_app->encodeSab(), error)
        && (scodeFits || writeFile(QStringLiteral("kits.scode"), m_app->encodeScode(), error));
}

// writeFileIfChanged reports failure as text, and an empty text means success. The error pointer
// is written without a check, so callers must pass a valid one.
bool SoxServer::writeFile(const QString& name, const QByteArray& bytes, QString* error) const
{
    const QString path = m_folder.filePath(name);
    const QString failure = writeFileIfChanged(path, bytes);
    if (failure.isEmpty())
        return true;
    *error = QStringLiteral("can not write %1: %2").arg(path, failure);
    return false;
}

// The .sax is written first, and app.sab only when that succeeded.
bool SoxServer::saveApp(QString* error) const
{
    return m_app->save(m_saxPath, error) && writeFile(QStringLiteral("app.sab"), m_app->encodeSab(), error);
}

void SoxServer::restart()
{
    runStagedApplication();
    if (m_options.keepSessionsAtRestart)
        return;
    // A controller's restart ends every session: each tool hears that the
    // device closed and opens it again, and none goes on showing values of
    // the application that ran before.
    const QList<quint16> ids = m_dasp.openSessionIds();
    for (quint16 id : ids)
        m_dasp.closeSession(id);
}

// Moves staged files into place and, when app.sab was among them, runs the application it holds. A
// staged kits.scode alone only replaces the file: the running application stays and has its
// runtime state reset, the same as in a restart with nothing staged.
void SoxServer::runStagedApplication()
{
    bool newApp = false;
    for (const QString& name : {QStringLiteral("app.sab"), QStringLiteral("kits.scode")}) {
        const QString staged = m_folder.filePath(name + QStringLiteral(".stage"));
        if (!QFile::exists(staged))
            continue;
        // QFile::rename does not overwrite an existing file, so the old one has to go first.
        QFile::remove(m_folder.filePath(name));
        if (!QFile::rename(staged, m_folder.filePath(name))) {
            LOG_ERROR() << "can not put the staged" << name << "in place";
            continue;
        }
        newApp = newApp || name == QLatin1String("app.sab");
    }
    if (!newApp) {
        m_app->resetRuntime();
        return;
    }
    // The application file follows, so that the restored application is
    // also the one of the next start.
    QFile sab(m_folder.filePath(QStringLiteral("app.sab")));
    // The restored application is read into its own object and takes over m_app only after loadSab
    // succeeded. Pointers to components, slots or values of the old application are dead from then
    // on.
    auto app = std::make_unique<SimvexApp>(m_dataDir);
    QString message;
    if (!sab.open(QIODevice::ReadOnly) || !app->loadSab(sab.readAll(), &message)) {
        LOG_ERROR() << "Failed to load app.sab:" << (message.isEmpty() ? sab.errorString() : message)
                    << "- the running application goes on";
        m_app->resetRuntime();
        return;
    }
    m_app = std::move(app);
    if (!m_app->save(m_saxPath, &message))
        LOG_ERROR() << "can not write the restored application to" << m_saxPath << message;
    LOG_INFO() << "running the restored application of app.sab";
}

bool SoxServer::listen(quint16 port)
{
    // A call while the DASP server already listens keeps its port and ignores the argument; it
    // only starts the scan timer again with the current scanPeriod.
    if (!m_app || (!m_dasp.isListening() && !m_dasp.listen(port)))
        return false;
    m_scan->start(m_options.scanPeriod);
    return true;
}

quint16 SoxServer::port() const
{
    return m_dasp.port();
}

// Limits file requests to a fixed set: four base names, each bare or with one of three suffixes,
// 16 names in all. The whole name is compared, so "app.sab.stage" passes while "sub/app.sab" or
// "app.sab.old" does not.
bool SoxServer::isControllerFile(const QString& name)
{
    static const QStringList bases = {QStringLiteral("app.sab"), QStringLiteral("kits.scode"),
                                      QStringLiteral("zel_session.xml"), QStringLiteral("ondrix.config")};
    static const QStringList suffixes = {QString(), QStringLiteral(".writing"), QStringLiteral(".stage"),
                                         QStringLiteral(".bak")};
    for (const QString& base : bases) {
        for (const QString& suffix : suffixes) {
            if (name == base + suffix)
                return true;
        }
    }
    return false;
}

void SoxServer::reply(quint16 sessionId, const QByteArray& payload)
{
    m_dasp.postPayload(sessionId, payload);
}

// An error carries the request's reply number behind '!', and that number is how the tool matches
// it to what it asked.
void SoxServer::error(quint16 sessionId, char, quint8 replyNum, const QString& text)
{
    QByteArray payload = head('!', replyNum);
    QDataStream out(&payload, QIODevice::Append);
    writeStr(out, text);
    reply(sessionId, payload);
}

// Write access needs bit 1 or bit 3 set in at least one of the permission's four bytes. For
// example 0x00000200 passes, as 0x200 & 0x0A0A0A0A is 0x200, while 0x05050505 gives 0. A user the
// application does not know gets a default SimUser with permission 0 and is refused.
bool SoxServer::canWrite(quint16 sessionId) const
{
    const SimUser user = m_app->users().value(m_dasp.sessionUser(sessionId));
    return (quint32(user.perm) & 0x0A0A0A0Au) != 0;
}

quint8 SoxServer::permissionsOf(quint16 sessionId) const
{
    return quint8(m_app->users().value(m_dasp.sessionUser(sessionId)).perm & 0xFF);
}

// Dropping the entry also drops the session's subscriptions and its hold on an unfinished
// transfer.
void SoxServer::onSessionClosed(quint16 sessionId)
{
    m_sessions.remove(sessionId);
}

// Encodes one section of a component, both for the 'c' request and for events. The component must
// exist, because the pointer is used unchecked; callers test the id first. A letter other than 't'
// or 'l' is taken as a property section, with the capital letters giving only operator slots.
QByteArray SoxServer::componentSection(quint16 compId, char section, quint8 permissions) const
{
    const SimComponent* c = m_app->component(compId);
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << compId << quint8(section);
    if (section == 't') {
        out << quint8(c->type->kitId()) << quint8(c->type->id());
        writeStr(out, c->name);
        out << c->parentId << permissions << quint8(c->kids.size());
        for (quint16 kid : c->kids)
            out << kid;
    } else if (section == 'l') {
        for (const SimLink& link : m_app->linksOf(compId))
            out << link.fromComp << link.fromSlot << link.toComp << link.toSlot;
        // The end mark sits where the next link's fromComp would be, so a reader finds the end
        // without a count.
        out << quint16(0xFFFF);
    } else {
        const bool runtime = section == 'r' || section == 'R';
        const bool operatorOnly = section == 'C' || section == 'R';
        for (int i = 0; i < c->values.size(); ++i) {
            Slot* slot = c->slot(i);
            Value* value = c->values.at(i);
            if (!slot || !value)
                continue;
            const int flags = slot->flags();
            // Passes over actions, slots without the operator flag in a capital section, and slots
            // of the other kind. A slot with flags 0x0A (config and operator) is thus written in
            // 'c' and 'C' but not in 'r' or 'R'. Values go out without slot numbers, so their
            // slot-table order is all the receiver has to tell them apart.
            if ((flags & ActionFlag) || (operatorOnly && !(flags & OperatorFlag)) || runtime == bool(flags & ConfigFlag))
                continue;
            value->encodeBinary(out);
        }
    }
    return payload;
}

void SoxServer::holdEvents(bool hold)
{
    // The flag has to be cleared before the held events are sent, or notify would store them
    // again. The map is emptied in the same step that takes its content.
    m_holdEvents = hold;
    if (hold)
        return;
    const QMap<quint16, quint8> held = std::exchange(m_heldEvents, {});
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        notify(it.key(), it.value());
}

// Sends the sections named in mask to the sessions subscribed to them. A component that no longer
// exists is skipped here, which also covers one deleted while its events were held.
void SoxServer::notify(quint16 compId, quint8 mask)
{
    if (!m_app->component(compId))
        return;
    if (m_holdEvents) {
        // Several changes to one component merge while held: 0x04 followed by 0x02 becomes 0x06,
        // so each section is sent once, with its content at the time of release.
        m_heldEvents[compId] |= mask;
        return;
    }
    static const struct {
        quint8 bit;
        char section;
    } sections[] = {{0x01, 't'}, {0x02, 'c'}, {0x04, 'r'}, {0x08, 'l'}};
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        const quint8 subscribed = it.value().subscriptions.value(compId, 0);
        for (const auto& s : sections) {
            if (!(mask & s.bit))
                continue;
            // A session that asked for the whole tree gets the tree section of any component,
            // subscribed or not. The other three sections still need a subscription to that
            // component.
            if (!(subscribed & s.bit) && !(s.bit == 0x01 && it.value().allTree))
                continue;
            reply(it.key(), head('e', NoReply) + componentSection(compId, s.section, permissionsOf(it.key())));
        }
    }
}

// Sends the sections to one session whatever it has subscribed to, and is not delayed by
// holdEvents. The component must exist.
void SoxServer::sendEvents(quint16 sessionId, quint16 compId, quint8 mask)
{
    static const struct {
        quint8 bit;
        char section;
    } sections[] = {{0x01, 't'}, {0x02, 'c'}, {0x04, 'r'}, {0x08, 'l'}};
    for (const auto& s : sections) {
        if (mask & s.bit)
            reply(sessionId, head('e', NoReply) + componentSection(compId, s.section, permissionsOf(sessionId)));
    }
}

void SoxServer::notifyDeleted(const QList<quint16>& ids)
{
    // A deleted component's changes go with it, as on a controller.
    for (quint16 id : ids)
        m_heldEvents.remove(id);
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        for (quint16 id : ids)
            it.value().subscriptions.remove(id);
    }
}

void SoxServer::onScan()
{
    if (!m_app)
        return;
    QList<quint16> configChanged;
    // The ids step returns have changed runtime values and get the runtime section; configuration
    // changed by a link is reported apart and gets the config section.
    for (quint16 id : m_app->step(&configChanged))
        notify(id, 0x04);
    for (quint16 id : configChanged)
        notify(id, 0x02);
}

// Gives one part of the kit list, beginning at kit number start: total, start, count in this part,
// then the kits. With 25 kits and kitsPerPart 10, start 20 gives min(10, 5) = 5 kits. A start of
// 30 gives min(10, -5) = -5, which is sent as 0, and the loop does not run.
QByteArray SoxServer::versionPart(quint8 start) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    const QList<KitPart>& kits = m_app->kits();
    const int count = qMin(m_options.kitsPerPart, int(kits.size()) - start);
    out << quint8(kits.size()) << start << quint8(qMax(0, count));
    for (int i = 0; i < count; ++i) {
        const KitPart& kit = kits.at(start + i);
        writeStr(out, kit.name());
        out << qint32(kit.checksum());
        writeStr(out, kit.version().toString());
    }
    return bytes;
}

void SoxServer::onPayload(quint16 sessionId, const QByteArray& payload)
{
    // A payload without both header bytes has no reply number to answer with, so it is dropped
    // silently.
    if (payload.size() < 2 || !m_app)
        return;
    if (!m_sessions.contains(sessionId))
        m_sessions.insert(sessionId, Session());
    emit requestReceived(sessionId, payload);
    const char cmd = payload.at(0);
    const quint8 replyNum = quint8(payload.at(1));
    QDataStream in(payload);
    in.skipRawData(2);
    bool handled = true;
    handle(sessionId, cmd, replyNum, in, &handled);
    if (!handled)
        error(sessionId, cmd, replyNum, QStringLiteral("bad cmd"));
}

void SoxServer::handle(quint16 sessionId, char cmd, quint8 replyNum, QDataStream& in, bool* handled)
{
    // This reference holds only while the session stays in the table. A restart can close the
    // session and remove it through onSessionClosed, so nothing may use the reference after that.
    Session& session = m_sessions[sessionId];
    const char answer = char(QChar::fromLatin1(cmd).toUpper().toLatin1());
    // A stream keeps its failed status once a read ran past the end, so one check after a chain of
    // reads covers all of them.
    auto truncated = [&]() { return in.status() != QDataStream::Ok; };
    // Sends the "denied" error itself, so a case that gets false just returns and must not answer
    // a second time.
    auto needWrite = [&]() {
        if (canWrite(sessionId))
            return true;
        error(sessionId, cmd, replyNum, QStringLiteral("denied"));
        return false;
    };
    switch (cmd) {
    case 'v': {
        QByteArray out = head('V', replyNum);
        QDataStream s(&out, QIODevice::Append);
        s << quint8(m_app->kits().size());
        for (const KitPart& kit : m_app->kits()) {
            writeStr(s, kit.name());
            s << qint32(kit.checksum());
        }
        reply(sessionId, out);
        return;
    }
    case 'y': {
        QByteArray out = head('Y', replyNum);
        QDataStream s(&out, QIODevice::Append);
        writeStr(s, QString::fromLatin1(SimvexApp::PlatformId));
        s << quint8(0);
        for (const KitPart& kit : m_app->kits())
            writeStr(s, kit.version().toString());
        s << quint8(1);
        writeStr(s, QStringLiteral("compNameLen"));
        writeStr(s, QString::number(SimvexApp::CompNameLen));
        reply(sessionId, out);
        return;
    }
    case 'x': {
        quint8 sub = 0;
        quint8 param = 0;
        in >> sub >> param;
        // With extendedVersion off the request is answered as an unknown command, "bad cmd", like
        // an unknown sub-command or a cut-off request.
        if (!m_options.extendedVersion || truncated() || sub != 'v' || (param != 'f' && param != 'v')) {
            *handled = false;
            return;
        }
        QByteArray out = head('X', replyNum);
        out.append('V');
        out.append(char(param));
        QDataStream s(&out, QIODevice::Append);
        quint8 start = 0;
        if (param == 'f') {
            writeStr(s, QString::fromLatin1(SimvexApp::PlatformId));
            s << quint8(0) << quint8(1);
            writeStr(s, QStringLiteral("compNameLen"));
            writeStr(s, QString::number(SimvexApp::CompNameLen));
        } else {
            in >> start;
            if (truncated()) {
                *handled = false;
                return;
            }
        }
        out.append(versionPart(start));
        reply(sessionId, out);
        return;
    }
    case 'c': {
        quint16 compId = 0;
        quint8 section = 0;
        in >> compId >> section;
        if (truncated() || !m_app->component(compId) || !QByteArray("tcrlCR").contains(char(section))) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid compId"));
            return;
        }
        reply(sessionId, head('C', replyNum) + componentSection(compId, char(section), permissionsOf(sessionId)));
        return;
    }
    case 'r': {
        quint16 compId = 0;
        quint8 propId = 0;
        in >> compId >> propId;
        SimComponent* c = truncated() ? nullptr : m_app->component(compId);
        // The number indexes the type's slot table. Entries are null for actions without a value
        // and for void slots, and those are refused like a number past the end.
        Value* value = c && propId < c->values.size() ? c->values.at(propId) : nullptr;
        if (!value) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid slot"));
            return;
        }
        QByteArray out = head('R', replyNum);
        QDataStream s(&out, QIODevice::Append);
        s << compId << propId << quint8(ComponentType::predefinedId(value->slot()->dataType()) & 0xFF);
        value->encodeBinary(s);
        reply(sessionId, out);
        return;
    }
    case 's':
    case 'u': {
        quint8 mask = 0;
        quint8 count = 0;
        in >> mask >> count;
        QList<quint16> ids;
        for (int i = 0; i < count && !truncated(); ++i) {
            quint16 id = 0;
            in >> id;
            ids.append(id);
        }
        if (truncated()) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid request"));
            return;
        }
        // No ids together with mask 0xFF means the whole tree rather than single components. Only
        // the session's flag changes; its subscriptions to components stay.
        if (count == 0 && mask == 0xFF) {
            session.allTree = cmd == 's';
            reply(sessionId, cmd == 's' ? head(answer, replyNum) + QByteArray(1, '\0') : head(answer, replyNum));
            return;
        }
        // As a controller does: only the four section bits count, unknown
        // ids are skipped, and a subscription brings the current state of
        // every section it names as events right after the reply.
        mask &= 0x0F;
        QList<quint16> subscribed;
        for (quint16 id : ids) {
            if (!m_app->component(id))
                continue;
            if (cmd == 's') {
                session.subscriptions[id] |= mask;
                subscribed.append(id);
            } else {
                // Clears only the named sections: a subscription of 0x07 with mask 0x05 leaves
                // 0x02.
                session.subscriptions[id] &= quint8(~mask);
            }
        }
        if (cmd != 's') {
            reply(sessionId, head(answer, replyNum));
            return;
        }
        reply(sessionId, head(answer, replyNum) + QByteArray(1, char(quint8(subscribed.size()))));
        for (quint16 id : subscribed)
            sendEvents(sessionId, id, mask);
        return;
    }
    case 'w': {
        quint16 compId = 0;
        quint8 slotId = 0;
        in >> compId >> slotId;
        SimComponent* c = truncated() ? nullptr : m_app->component(compId);
        Slot* slot = c ? c->slot(slotId) : nullptr;
        Value* value = c && slotId < c->values.size() ? c->values.at(slotId) : nullptr;
        if (!value || !slot) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid slot"));
            return;
        }
        if (!needWrite())
            return;
        // The input is decoded into a copy, so a bad or cut-off value leaves the component
        // untouched. The checked copy is then carried over through its binary form, which keeps
        // the Value object in the component the same.
        std::unique_ptr<Value> copy(value->clone());
        if (!copy->decodeBinary(in, nullptr) || truncated()) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid value"));
            return;
        }
        {
            QByteArray bytes;
            QDataStream w(&bytes, QIODevice::WriteOnly);
            copy->encodeBinary(w);
            QDataStream r(bytes);
            value->decodeBinary(r, nullptr);
        }
        reply(sessionId, head('W', replyNum));
        notify(compId, slot->isConfig() ? 0x02 : 0x04);
        return;
    }
    case 'i': {
        quint16 compId = 0;
        quint8 slotId = 0;
        in >> compId >> slotId;
        SimComponent* c = truncated() ? nullptr : m_app->component(compId);
        Slot* slot = c ? c->slot(slotId) : nullptr;
        if (!slot || !slot->isAction()) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid slot"));
            return;
        }
        if (!needWrite())
            return;
        // An action without a parameter ("void") takes no argument.
        std::unique_ptr<Value> argument(slot->dataType() == QLatin1String("void") ? nullptr
                                                                                 : Value::defaultForType(slot));
        if (argument && (!argument->decodeBinary(in, nullptr) || truncated())) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid value"));
            return;
        }
        // On component 0 the actions "save" and "restart" are carried out by the server. A
        // successful save goes on to invoke like any other action; a failed one ends here.
        if (compId == 0 && slot->name() == QLatin1String("save")) {
            QString message;
            if (!saveApp(&message)) {
                error(sessionId, cmd, replyNum, QStringLiteral("save failed"));
                LOG_ERROR() << "saving the application failed:" << message;
                return;
            }
        } else if (compId == 0 && slot->name() == QLatin1String("restart")) {
            // The reply has to go out before the restart, which may close this session. The case
            // then returns without calling invoke, because the restart may also have replaced the
            // application that c and slot belong to.
            reply(sessionId, head('I', replyNum));
            restart();
            return;
        }
        const QList<quint16> changed = m_app->invoke(c, slot, argument.get());
        reply(sessionId, head('I', replyNum));
        // The mask 0x06 covers both the config and the runtime section, since invoke does not tell
        // which kind of value changed.
        for (quint16 id : changed)
            notify(id, 0x06);
        return;
    }
    case 'a': {
        quint16 parentId = 0;
        quint8 kitId = 0;
        quint8 typeId = 0;
        QString name;
        in >> parentId >> kitId >> typeId;
        if (truncated() || !readStr(in, name)) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid request"));
            return;
        }
        if (!needWrite())
            return;
        Kit* kit = m_app->schema()->kitById(kitId);
        ComponentType* type = kit ? kit->type(int(typeId)) : nullptr;
        quint16 newId = 0;
        // The stream now stands just behind the name, at the new component's configuration values,
        // and addComponent reads them from there.
        const QString failure = m_app->addComponent(parentId, type, name, in, &newId);
        if (!failure.isEmpty()) {
            error(sessionId, cmd, replyNum, failure);
            return;
        }
        QByteArray out = head('A', replyNum);
        QDataStream s(&out, QIODevice::Append);
        s << newId;
        reply(sessionId, out);
        notify(parentId, 0x01);
        return;
    }
    case 'd': {
        quint16 compId = 0;
        in >> compId;
        // Component 0 is never deleted by request.
        if (truncated() || !m_app->component(compId) || compId == 0) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid compId"));
            return;
        }
        if (!needWrite())
            return;
        // The parent's id and the link ends are taken before the deletion, while the component and
        // its links can still be looked up. The ends come from all links, so the ids that were
        // deleted are filtered out before the link events are sent.
        const quint16 parentId = m_app->component(compId)->parentId;
        QList<quint16> affected;
        for (const SimLink& link : m_app->links())
            affected << link.fromComp << link.toComp;
        QList<quint16> deleted;
        m_app->deleteComponent(compId, &deleted);
        notifyDeleted(deleted);
        reply(sessionId, head('D', replyNum));
        notify(parentId, 0x01);
        for (quint16 id : affected) {
            if (!deleted.contains(id))
                notify(id, 0x08);
        }
        return;
    }
    case 'n': {
        quint16 compId = 0;
        QString name;
        in >> compId;
        if (truncated() || !readStr(in, name)) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid request"));
            return;
        }
        if (!m_app->component(compId)) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid compId"));
            return;
        }
        if (!needWrite())
            return;
        const QString failure = m_app->renameComponent(compId, name);
        if (!failure.isEmpty()) {
            error(sessionId, cmd, replyNum, failure);
            return;
        }
        reply(sessionId, head('N', replyNum));
        notify(compId, 0x01);
        return;
    }
    case 'o': {
        quint16 compId = 0;
        quint8 count = 0;
        in >> compId >> count;
        QList<quint16> kids;
        for (int i = 0; i < count && !truncated(); ++i) {
            quint16 id = 0;
            in >> id;
            kids << id;
        }
        if (truncated()) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid request"));
            return;
        }
        if (!needWrite())
            return;
        const QString failure = m_app->reorderChildren(compId, kids);
        if (!failure.isEmpty()) {
            error(sessionId, cmd, replyNum, failure);
            return;
        }
        reply(sessionId, head('O', replyNum));
        notify(compId, 0x01);
        return;
    }
    case 'l': {
        quint8 op = 0;
        SimLink link;
        in >> op >> link.fromComp >> link.fromSlot >> link.toComp >> link.toSlot;
        if (truncated() || (op != 'a' && op != 'd')) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid request"));
            return;
        }
        if (!needWrite())
            return;
        const QString failure = op == 'a' ? m_app->addLink(link) : m_app->removeLink(link);
        if (!failure.isEmpty()) {
            error(sessionId, cmd, replyNum, failure);
            return;
        }
        reply(sessionId, head('L', replyNum));
        // Both ends show the link, so both get an event; a link from a component to itself sends
        // just one.
        notify(link.fromComp, 0x08);
        if (link.toComp != link.fromComp)
            notify(link.toComp, 0x08);
        return;
    }
    case 'f':
        handleFileOpen(sessionId, replyNum, in);
        return;
    case 'k':
        handleChunk(sessionId, in);
        return;
    case 'z':
        if (m_options.stallTransfers)
            return;
        session.transfer.reset();
        reply(sessionId, head('Z', replyNum));
        return;
    case 'b': {
        QString from;
        QString to;
        if (!readStr(in, from) || !readStr(in, to) || !isControllerFile(from) || !isControllerFile(to)) {
            error(sessionId, cmd, replyNum, QStringLiteral("invalid file name"));
            return;
        }
        if (!needWrite())
            return;
        if (m_options.refusedRenames.contains(from)) {
            error(sessionId, cmd, replyNum, QStringLiteral("denied"));
            return;
        }
        if (!QFile::exists(m_folder.filePath(from))) {
            error(sessionId, cmd, replyNum, QStringLiteral("not found"));
            return;
        }
        QFile::remove(m_folder.filePath(to));
        if (!QFile::rename(m_folder.filePath(from), m_folder.filePath(to))) {
            error(sessionId, cmd, replyNum, QStringLiteral("rename failed"));
            return;
        }
        reply(sessionId, head('B', replyNum));
        return;
    }
    default:
        *handled = false;
        return;
    }
}

void SoxServer::handleFileOpen(quint16 sessionId, quint8 replyNum, QDataStream& in)
{
    QString method;
    QString uri;
    qint32 fileSize = 0;
    quint16 chunkSize = 0;
    if (!readStr(in, method) || !readStr(in, uri)) {
        error(sessionId, 'f', replyNum, QStringLiteral("invalid request"));
        return;
    }
    in >> fileSize >> chunkSize;
    // Reads name and value pairs up to an empty name and discards them; nothing below uses them.
    // The stream's status is checked right after the loop.
    for (;;) {
        QString name;
        QString value;
        if (!readStr(in, name) || name.isEmpty() || !readStr(in, value))
            break;
    }
    if (in.status() != QDataStream::Ok || (method != QLatin1String("g") && method != QLatin1String("p"))
        || fileSize < 0 || chunkSize == 0) {
        error(sessionId, 'f', replyNum, QStringLiteral("invalid request"));
        return;
    }
    const QString name = uri.startsWith(QLatin1Char('/')) ? uri.mid(1) : uri;
    if (!isControllerFile(name)) {
        error(sessionId, 'f', replyNum, method == QLatin1String("g") ? QStringLiteral("not found") : QStringLiteral("denied"));
        return;
    }
    // Chunk numbers are two bytes: a put of more than 65536 chunks cannot be
    // carried, and nothing is set aside for it.
    if (method == QLatin1String("p") && (quint64(fileSize) + qMin(chunkSize, MaxChunk) - 1) / qMin(chunkSize, MaxChunk) > 0x10000u) {
        error(sessionId, 'f', replyNum, QStringLiteral("invalid request"));
        return;
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->method = method;
    transfer->name = name;
    transfer->chunkSize = qMin(chunkSize, MaxChunk);
    if (method == QLatin1String("g")) {
        QFile file(m_folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            error(sessionId, 'f', replyNum, QStringLiteral("not found"));
            return;
        }
        transfer->data = file.readAll();
        fileSize = qint32(transfer->data.size());
    } else {
        if (!canWrite(sessionId)) {
            error(sessionId, 'f', replyNum, QStringLiteral("denied"));
            return;
        }
        // The whole file is set aside at once, so chunks can be copied to their offsets in any
        // order.
        transfer->data = QByteArray(fileSize, '\0');
    }
    // Rounds up to whole chunks: 1000 bytes at 494 give (1000 + 493) / 494 = 3, the last with 12
    // bytes.
    transfer->numChunks = (quint32(fileSize) + transfer->chunkSize - 1) / transfer->chunkSize;
    // An empty put counts as one chunk. With a count of 0 handleChunk would turn away every chunk
    // number, and the transfer could never complete.
    if (method == QLatin1String("p") && fileSize == 0)
        transfer->numChunks = 1;
    QByteArray out = head('F', replyNum);
    QDataStream s(&out, QIODevice::Append);
    s << fileSize << transfer->chunkSize << quint8(0);
    reply(sessionId, out);
    Session& session = m_sessions[sessionId];
    // Opening a file replaces any transfer the session still had. The 'F' reply is posted before
    // the chunks, so the tool knows the size and chunk size when they come.
    session.transfer = std::move(transfer);
    Transfer* t = session.transfer.get();
    if (method == QLatin1String("g") && !m_options.stallTransfers) {
        for (quint32 i = 0; i < t->numChunks; ++i) {
            const QByteArray chunk = t->data.mid(qint64(i) * t->chunkSize, t->chunkSize);
            QByteArray k = head('k', NoReply);
            QDataStream ks(&k, QIODevice::Append);
            ks << quint16(i) << quint16(chunk.size());
            ks.writeRawData(chunk.constData(), int(chunk.size()));
            reply(sessionId, k);
        }
    }
}

void SoxServer::handleChunk(quint16 sessionId, QDataStream& in)
{
    Session& session = m_sessions[sessionId];
    Transfer* t = session.transfer.get();
    quint16 num = 0;
    quint16 size = 0;
    in >> num >> size;
    // Chunks are not answered one by one. One that fits no running put, or has a number out of
    // range, is dropped silently.
    if (!t || t->method != QLatin1String("p") || in.status() != QDataStream::Ok || num >= t->numChunks
        || m_options.stallTransfers)
        return;
    // Chunk 2 at 494 bytes starts at 988. In a file of 1000 bytes it may hold 12 bytes, as 988 +
    // 12 = 1000, while one of 13 bytes would run past the end and is dropped.
    const qint64 offset = qint64(num) * t->chunkSize;
    if (size > t->chunkSize || offset + size > t->data.size())
        return;
    QByteArray bytes(size, Qt::Uninitialized);
    if (in.readRawData(bytes.data(), size) != size)
        return;
    t->data.replace(offset, size, bytes);
    // Chunk numbers are collected rather than counted, so a chunk sent twice does not make the
    // file look complete too early.
    t->received.insert(num);
    if (quint32(t->received.size()) < t->numChunks)
        return;
    // QSaveFile puts the new content in place only at commit, so the file of that name keeps its
    // old content until all bytes are written.
    QSaveFile file(m_folder.filePath(t->name));
    if (!file.open(QIODevice::WriteOnly) || file.write(t->data) != t->data.size() || !file.commit())
        LOG_ERROR() << "can not write" << t->name << file.errorString();
    session.transfer.reset();
    reply(sessionId, head('z', NoReply));
}
