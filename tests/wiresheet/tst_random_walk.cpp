// A seeded random walk of edits through the real wire sheet, its property
// browser and its undo stack: add, paste, delete, undo, redo, rename, write a
// property, link, unlink, move into a folder and save, against the simulated
// controller and against the real Sedona VM of the shared fixtures. After
// every step the tool's model of the sheet's folder (tree, configuration
// values, links) equals what a second, fresh session reads from the device;
// after a save on the real VM, its app.sab converted by the real compiler
// holds the same. A failure names the seed and the step.
//
// ZEL_WALK_SEED (first seed), ZEL_WALK_SEEDS (how many) and ZEL_WALK_STEPS
// (steps per seed) make longer runs; ZEL_WALK_VM_SEEDS and ZEL_WALK_VM_STEPS
// do so for the real VM. Each seed is a row of its own and has the test
// function's time bound (QTEST_FUNCTION_TIMEOUT, in ms, lengthens it).

#include "dasp_test_support.h"
#include "sedona_vm_support.h"
#include "wiresheet_test_support.h"

#include "component_item.h"
#include "component_loader.h"
#include "component_property_value_visitor.h"
#include "component_type.h"
#include "dasp_session.h"
#include "datagram_listeners.h"
#include "external_link_selection_dialog.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit.h"
#include "link.h"
#include "link_item.h"
#include "logger.h"
#include "property.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "slot.h"
#include "sox_commander.h"
#include "sox_server.h"
#include "tree_property_browser.h"
#include "undo_commands.h"
#include "value.h"
#include "variant_property_manager.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <QApplication>
#include <QClipboard>
#include <QDomDocument>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using DaspTest::waitUntil;
using namespace WireSheet;

namespace {
// Turns two sessions' knowledge of one folder into text that can be compared: snapshot writes each
// component's place, values and links as strings under its path, and differences lists where two
// such maps disagree. TestRandomWalk feeds them: walk seeds the generator and opens a session,
// step makes one edit through the views, and settle compares the model with freshRead's snapshot
// before the next step may begin. Both snapshots take the driven slots found by the fresh read, so
// they leave out the same values. After a save on the real VM, savedShape and modelShape are
// compared as sorted lines.
const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");

// Unset, not a number, zero and negative all give the fallback: ZEL_WALK_SEEDS=0 still runs the
// default six seeds.
int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Empty parts are skipped, so "/play" is the application's child play, and "/" is the application
// itself. The result is null as long as the session lacks any part of the path, which lets callers
// poll it while the tree is being read.
IComponent* byPath(ISedonaData* data, const QString& path)
{
    IComponent* c = data ? data->appComponent() : nullptr;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!c)
            return nullptr;
        c = c->childByName(part);
    }
    return c;
}

// The inverse of byPath: the application's own name is left out, so its child play gives "/play"
// and the application gives "/".
QString pathOf(IComponent* c)
{
    QStringList names;
    for (; c && !c->isApp(); c = c->parentComponent())
        names.prepend(c->name());
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}

// The folder's descendants, parents before children, in kid order.
QList<IComponent*> descendants(IComponent* folder)
{
    QList<IComponent*> list;
    if (!folder)
        return list;
    for (IComponent* c : folder->childComponents()) {
        list << c;
        list << descendants(c);
    }
    return list;
}

// What a session holds of one component below the folder: its place in
// the tree (id, type, kid ids), its configuration values (those a link
// drives left out: the device computes them) and its links; a section the
// session has not read is null.
struct Entry
{
    QString tree;
    QString props;
    QString links;
};
using Snapshot = QMap<QString, Entry>;
using Driven = QSet<QPair<quint16, quint8>>;

// The cached components below the folder, by path.
Snapshot snapshot(ISedonaData* data, IComponent* folder, const Driven& driven)
{
    Snapshot result;
    if (!data || !folder)
        return result;
    QSet<quint16> inside;
    for (IComponent* c : descendants(folder))
        inside.insert(c->id());
    // An end below the folder is written by path, as in "/play/w1.out". Any other end is written
    // by its ids, as in "#12.3", because one session may have cached that component and the other
    // not, and the texts would then differ for the same link.
    auto end = [&](quint16 id, quint8 slotId) {
        IComponent* c = inside.contains(id) ? data->component(id) : nullptr;
        Slot* s = c ? c->slot(slotId) : nullptr;
        return c && s ? pathOf(c) + QLatin1Char('.') + s->name() : QStringLiteral("#%1.%2").arg(id).arg(slotId);
    };
    for (IComponent* c : descendants(folder)) {
        Entry e;
        QStringList kids;
        for (quint16 kid : c->kidIds())
            kids << QString::number(kid);
        // The kid ids keep their order, so kids in a different order count as a difference too.
        e.tree = QStringLiteral("#%1 %2 kids=%3")
                     .arg(c->id())
                     .arg(c->componentType() ? c->componentType()->qualifiedName() : QStringLiteral("?"))
                     .arg(kids.join(QLatin1Char(',')));
        if (c->isDataLoaded(Config)) {
            QStringList props;
            for (Slot* slot : c->getSlots()) {
                if (!slot || !slot->isConfig() || slot->isAction() || driven.contains(qMakePair(c->id(), quint8(slot->id()))))
                    continue;
                if (Value* v = c->value(quint8(slot->id())))
                    props << slot->name() + QLatin1Char('=') + v->toString();
            }
            // The brackets keep a section that was read but has nothing to show ("[]") apart from
            // one never read, which stays null; differences depends on this through isNull. The
            // links below get their braces for the same reason.
            e.props = QLatin1Char('[') + props.join(QLatin1Char(' ')) + QLatin1Char(']');
        }
        if (c->isDataLoaded(Links)) {
            QStringList links;
            for (Link* l : c->links())
                links << end(l->from().first, l->from().second) + QStringLiteral("->") + end(l->to().first, l->to().second);
            // Sessions may list the same links in a different order or list one twice; neither is
            // a difference.
            links.sort();
            links.removeDuplicates();
            e.links = QLatin1Char('{') + links.join(QLatin1Char(' ')) + QLatin1Char('}');
        }
        // As the path is the key, a rename that one side has missed shows up as two lines, one
        // component only in the model and one only on the device.
        result.insert(pathOf(c), e);
    }
    return result;
}

// Collects the target end of each link held by a component below the folder. Targets outside the
// folder may get in as well, which does no harm, since snapshot asks only about components below
// it. The links must have been read before, or driven slots are missed and their changing values
// compared.
Driven drivenSlots(ISedonaData* data, IComponent* folder)
{
    Driven driven;
    for (IComponent* c : descendants(folder)) {
        for (Link* l : c->links())
            driven.insert(qMakePair(quint16(l->to().first), quint8(l->to().second)));
    }
    return driven;
}

// Where the model and the device differ, one line each; empty when the model
// holds what the device holds. The blocks of the sheet must be read whole;
// below them the model may know less than the device, but nothing else.
QStringList differences(const Snapshot& model, const Snapshot& device, const QString& folderPath)
{
    QStringList out;
    for (auto it = model.cbegin(); it != model.cend(); ++it) {
        const QString& path = it.key();
        if (!device.contains(path)) {
            out << QStringLiteral("  model only:  %1 %2 %3 %4").arg(path, it->tree, it->props, it->links);
            continue;
        }
        const Entry& d = device[path];
        // True for a direct child of the folder: with the folder "/play", "/play/w1" gives "/play"
        // and counts, while "/play/f/w1" gives "/play/f" and does not.
        const bool onSheet = path.section(QLatin1Char('/'), 0, -2) == folderPath;
        if (it->tree != d.tree)
            out << QStringLiteral("  tree of %1: model %2, device %3").arg(path, it->tree, d.tree);
        if (it->props.isNull() && onSheet)
            out << QStringLiteral("  %1: configuration never read").arg(path);
        else if (!it->props.isNull() && it->props != d.props)
            out << QStringLiteral("  values of %1: model %2, device %3").arg(path, it->props, d.props);
        if (it->links.isNull() && onSheet)
            out << QStringLiteral("  %1: links never read").arg(path);
        else if (!it->links.isNull() && it->links != d.links)
            out << QStringLiteral("  links of %1: model %2, device %3").arg(path, it->links, d.links);
    }
    for (auto it = device.cbegin(); it != device.cend(); ++it) {
        if (model.contains(it.key()))
            continue;
        // Not cached by the model: allowed below the sheet's blocks only.
        const QString parent = it.key().section(QLatin1Char('/'), 0, -2);
        // A component passes unreported only if its direct parent is in the model and is not the
        // folder itself: "/play/f/w1" passes when the model holds "/play/f", while a missing
        // "/play/w1" is reported.
        if (parent == folderPath || !model.contains(parent))
            out << QStringLiteral("  device only: %1 %2 %3 %4").arg(it.key(), it->tree, it->props, it->links);
    }
    return out;
}

// Compares by membership, so lists that differ only in order or in repeated lines give an empty
// text.
QString difference(const QStringList& model, const QStringList& device)
{
    QStringList out;
    for (const QString& l : model)
        if (!device.contains(l))
            out << QStringLiteral("  model only:  ") + l;
    for (const QString& l : device)
        if (!model.contains(l))
            out << QStringLiteral("  device only: ") + l;
    return out.join(QLatin1Char('\n'));
}

// Requests of a session not answered yet.
int outstanding(SedonaProxy* proxy)
{
    // Without a commander or a session the count is 0, so a wait for it to reach 0 ends at once
    // when the session never opened or is gone.
    SoxCommander* commander = proxy ? proxy->getCommander() : nullptr;
    DaspSession* session = commander ? commander->session() : nullptr;
    if (!session)
        return 0;
    int n = 0;
    // The listeners are one instance for the whole process. Counting by session id keeps the
    // requests of a fresh session out of the count for the walk's session, and the other way
    // round.
    for (int replyNum = 0; replyNum < 255; ++replyNum)
        n += DatagramListeners::instance()->pendingCount(session->sessionId(), quint8(replyNum));
    return n;
}

// The types the walk adds; each is in Simvex's kits and in the real VM's.
const QStringList WalkTypes = {QStringLiteral("math::Add2"), QStringLiteral("types::WriteFloat"),
                               QStringLiteral("func::Ramp"), QStringLiteral("logic::And2"),
                               QStringLiteral("sys::Folder")};
} // namespace

// With ZEL_DEBUG_LOG set the program's log goes to the standard error.
class DebugLog : public Logging::Destination
{
public:
    // Takes lines of any level, since the logger's own level decides what arrives, and cuts them
    // at 300 characters to keep the output readable.
    void write(const QString& line, Logging::Level) override { fprintf(stderr, "LOG %s\n", qPrintable(line.left(300))); }
};

// Runs one session with its window at a time: openSession fills the members, the step methods edit
// through them, and closeSession empties them again. A step method returns a text that names what
// it did, or an empty one if it could do nothing, and step then draws another. The choices come
// from m_random alone, so an added, removed or reordered draw changes what a given seed does from
// that point on.
class TestRandomWalk : public QObject
{
    Q_OBJECT

private:
    // The device under the walk.
    struct Peer
    {
        QString name;
        quint16 port = 0;
        QString user;
        QString password;
        QString folderPath;
        QString dataDir;
    };

    std::unique_ptr<DaspTest::SettingsSandbox> m_settings;
    QTimer m_dialogCloser;
    std::unique_ptr<SedonaVm::Framework> m_fw;

    // The session under test and its window.
    std::unique_ptr<SedonaProxy> m_proxy;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<TestHost> m_host;
    // The stack, the manager and the browser are children of m_window, which deletes them. These
    // plain pointers are valid only between openSession and closeSession.
    QUndoStack* m_stack = nullptr;
    VariantPropertyManager* m_manager = nullptr;
    TreePropertyBrowser* m_browser = nullptr;
    // Becomes null by itself when the view is deleted, and scene() and the value handler test it
    // for that.
    QPointer<WireSheetView> m_view;
    Peer m_peer;
    QRandomGenerator m_random;
    int m_names = 0;
    QString m_where;

    ISedonaData* data() const { return m_proxy ? m_proxy->getData() : nullptr; }
    WireSheetScene* scene() const { return m_view ? m_view->sheetScene() : nullptr; }
    // Looked up by path at each call rather than stored, so it follows the model when the
    // component is replaced and is null while the tree is not read.
    IComponent* folder() const { return byPath(data(), m_peer.folderPath); }

    // On failure it returns with whatever was already built left in the members. The caller need
    // not undo this, as cleanup runs closeSession, which copes with a session that is only half
    // open.
    bool openSession(const Peer& peer)
    {
        m_peer = peer;
        m_proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, peer.port, QStringLiteral("walk"));
        m_proxy->start(peer.user, peer.password, QDir(peer.dataDir));
        if (!waitUntil([this] { return data() && data()->appComponent(); }, 15000)) {
            qWarning() << "the session did not open";
            return false;
        }
        // Reading the application's children is enough to find the folder, since its path has a
        // single part.
        data()->appComponent()->loadChildrenData(Tree);
        if (!waitUntil([this] { return folder() != nullptr; }, 10000)) {
            qWarning() << "no folder" << m_peer.folderPath;
            return false;
        }
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_manager = new VariantPropertyManager(m_window.get());
        m_browser = new TreePropertyBrowser(m_window.get());
        layout->addWidget(m_browser);
        m_host = std::make_unique<TestHost>();
        m_host->setProxy(m_proxy.get());
        m_stack = new QUndoStack(m_window.get());
        m_host->undoStack = m_stack;
        m_host->slots_ = new QTreeWidget(m_window.get());
        m_host->slots_->setColumnCount(3);
        layout->addWidget(m_host->slots_);
        m_host->links = new LinkSheet(m_window.get());
        m_host->links->setColumnCount(4);
        layout->addWidget(m_host->links);
        m_view = new WireSheetView(m_host.get(), m_manager, m_browser, m_window.get());
        layout->addWidget(m_view);
        // This connection carries an edit in the browser to the view; rename and writeProperty
        // rely on it when they set a value on the manager's property. With the view as context,
        // the connection ends when the view is destroyed.
        connect(m_manager, &VariantPropertyManager::valueChanged, m_view.data(), [this](Property* p, const QVariant& v) {
            if (m_view)
                m_view->onValueChanged(p, v);
        });
        m_window->resize(900, 1200);
        m_window->show();
        if (!m_view->init(new TestDataHandle(folder(), m_proxy.get(), m_stack), 7)) {
            qWarning() << "the view did not start";
            return false;
        }
        // Until the scene is loaded there may be no blocks to pick from, and a comparison would
        // report the sheet as not read.
        if (!waitUntil([this] { return scene()->isLoaded(); }, 30000)) {
            qWarning() << "the sheet did not load";
            return false;
        }
        return true;
    }

    // The real VM keeps a closed session's whole-tree subscription for the
    // next session that takes its place, and a tree event sent to that one
    // before it has logged in stops the VM (a null user in
    // sys::User.permFor): a session gives the subscription back, and waits
    // for the answer, before it closes.
    static void releaseTreeEvents(SedonaProxy* proxy)
    {
        // A session that is not ready could not get its request answered, so nothing is sent and
        // the five seconds below are not spent waiting.
        SoxCommander* commander = proxy && proxy->connection() ? proxy->getCommander() : nullptr;
        if (!commander || !commander->session() || !commander->session()->isReady())
            return;
        commander->unsubscribe({}, 0xFF);
        // Waits for all of the session's open requests, not just this one. The result is not
        // looked at: after five seconds the session is closed in any case.
        waitUntil([proxy] { return outstanding(proxy) == 0; }, 5000);
    }

    void closeSession()
    {
        // The order counts. The subscription is given back while the session can still send, then
        // the view goes before the window, host and proxy it was built on, and the proxy closes
        // last. Each line also copes with empty members, so a second call, such as cleanup's after
        // a finished walk, does nothing harmful.
        releaseTreeEvents(m_proxy.get());
        delete m_view;
        m_window.reset();
        m_host.reset();
        if (m_proxy)
            m_proxy->close();
        m_proxy.reset();
        // Objects handed to deleteLater are destroyed here instead of at some later turn of the
        // event loop, so none of them reaches into the next session.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // What a new session reads of the folder from the device.
    bool freshRead(Snapshot* out, Driven* driven, QString* error)
    {
        SedonaProxy fresh(QHostAddress::LocalHost, m_peer.port, QStringLiteral("fresh"));
        fresh.start(m_peer.user, m_peer.password, QDir(m_peer.dataDir));
        // Each return goes through this, so a failed read also gives back its subscription and
        // closes its session. The results are filled only on the way to success.
        auto done = [&](bool ok) {
            releaseTreeEvents(&fresh);
            fresh.close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return ok;
        };
        ISedonaData* d = nullptr;
        if (!waitUntil([&] { return (d = fresh.getData()) && d->appComponent(); }, 15000)) {
            *error = QStringLiteral("the fresh session did not open");
            return done(false);
        }
        d->appComponent()->loadChildrenData(Tree);
        IComponent* f = nullptr;
        if (!waitUntil([&] { return (f = byPath(d, m_peer.folderPath)) != nullptr; }, 10000)) {
            *error = QStringLiteral("the fresh session did not find ") + m_peer.folderPath;
            return done(false);
        }
        // The tree is read to its end first, so that the values and links are then requested for
        // descendants the session already knows.
        f->loadDescendantData(Tree);
        if (!waitUntil([&] { return f->isDescendantDataLoaded(Tree); }, 20000)) {
            *error = QStringLiteral("the fresh session did not read the tree");
            return done(false);
        }
        f->loadDescendantData(Props);
        f->loadDescendantData(Links);
        if (!waitUntil([&] { return f->isDescendantDataLoaded(Props) && f->isDescendantDataLoaded(Links); }, 30000)) {
            *error = QStringLiteral("the fresh session did not read everything");
            return done(false);
        }
        *driven = drivenSlots(d, f);
        *out = snapshot(d, f, *driven);
        // The snapshot and the driven slots hold strings and numbers, no pointers into the
        // session, so they stay valid after it closes here.
        return done(true);
    }

    // Waits until the session has nothing outstanding and its model equals
    // what a fresh session reads; the device is read again while they differ
    // (it may still have been changing), up to a bound.
    bool settle(QString* why)
    {
        QStringList diff;
        // Two kinds of delay are covered. A model that lags behind is snapshotted anew at each
        // poll of the inner wait, against the same device reading. A device that was still
        // changing is read again in the next round. A failed fresh read uses up a round too, and
        // its error becomes the reported difference if it comes last.
        for (int attempt = 0; attempt < 4; ++attempt) {
            waitUntil([this] { return outstanding(m_proxy.get()) == 0; }, 10000);
            Snapshot device;
            Driven driven;
            QString error;
            if (!freshRead(&device, &driven, &error)) {
                diff = QStringList{error};
                continue;
            }
            // The lambda stores each comparison in diff, so after a timeout diff holds the latest
            // differences for the message below.
            if (waitUntil([&] { return (diff = differences(snapshot(data(), folder(), driven), device,
                                                           m_peer.folderPath)).isEmpty(); }, 4000))
                return true;
        }
        *why = QStringLiteral("the model differs from the device:\n") + diff.join(QLatin1Char('\n'));
        // Kid ids that the folder lists but the session has no component for are marked, which
        // tells a component never fetched from one the folder does not know.
        if (IComponent* f = folder()) {
            QStringList kids;
            for (quint16 kid : f->kidIds())
                kids << QString::number(kid) + (data()->component(kid) ? QString() : QStringLiteral("(not cached)"));
            *why += QStringLiteral("\nthe model's %1 has kids %2").arg(m_peer.folderPath, kids.join(QLatin1Char(',')));
        } else {
            *why += QStringLiteral("\nthe model has no ") + m_peer.folderPath;
        }
        // m_fw is empty on a Simvex run. On the real VM its state and its last 2000 characters of
        // output show whether the device itself ended.
        if (m_fw && m_fw->vm && m_peer.port == m_fw->vm->port())
            *why += QStringLiteral("\nthe VM %1; it printed:\n%2")
                        .arg(m_fw->vm->isRunning() ? QStringLiteral("runs") : QStringLiteral("has ended"),
                             m_fw->vm->output().right(2000));
        return false;
    }

    // ---- the steps, each through the views

    QList<ComponentItem*> blocks() const
    {
        // Items without a component are dropped, because the steps use component() without testing
        // it.
        QList<ComponentItem*> list = scene()->componentItems();
        list.erase(std::remove_if(list.begin(), list.end(), [](ComponentItem* i) { return !i->component(); }),
                   list.end());
        return list;
    }
    ComponentItem* anyBlock(const std::function<bool(IComponent*)>& fits = {})
    {
        // Null if no block fits, and then no number is drawn. Without a condition the
        // std::function is empty and tests as false, so each block qualifies.
        QList<ComponentItem*> list = blocks();
        if (fits)
            list.erase(std::remove_if(list.begin(), list.end(), [&](ComponentItem* i) { return !fits(i->component()); }),
                       list.end());
        return list.isEmpty() ? nullptr : list.at(int(m_random.bounded(quint32(list.size()))));
    }
    void selectOnly(const QList<ComponentItem*>& items)
    {
        scene()->clearSelection();
        for (ComponentItem* i : items)
            i->setSelected(true);
    }
    QList<ComponentItem*> someBlocks(int most)
    {
        // Draws one to most times and drops repeats, so the list can be shorter than the number
        // drawn: with most at 2, hitting the same block twice gives one. It is empty only when the
        // sheet has no block.
        QList<ComponentItem*> picked;
        const int n = 1 + int(m_random.bounded(quint32(most)));
        for (int i = 0; i < n; ++i) {
            if (ComponentItem* b = anyBlock())
                if (!picked.contains(b))
                    picked << b;
        }
        return picked;
    }
    static bool isFolder(IComponent* c)
    {
        return c && c->componentType() && c->componentType()->qualifiedName() == QLatin1String("sys::Folder");
    }
    QPointF freePlace()
    {
        // x runs from 32 to 16 * (2 + 39 * 4) = 2528 and y from 320 to 16 * (20 + 19 * 4) = 1536,
        // both in steps of 64. The place is not checked against the blocks already there.
        return QPointF(16 * (2 + int(m_random.bounded(40u)) * 4), 16 * (20 + int(m_random.bounded(20u)) * 4));
    }

    QString addFromPalette()
    {
        ComponentType* type = data()->schema()->lookupType(WalkTypes.at(int(m_random.bounded(quint32(WalkTypes.size())))));
        // The type is null if the device's schema lacks it. The limit of 40 children keeps a long
        // walk from growing the sheet without end; copyAndPaste has the same limit.
        if (!type || folder()->childCount() >= 40)
            return QString();
        scene()->createComponent(freePlace(), type->kitId(), type->id());
        return QStringLiteral("add ") + type->qualifiedName();
    }

    QString copyAndPaste()
    {
        const QList<ComponentItem*> picked = someBlocks(2);
        if (picked.isEmpty() || folder()->childCount() >= 40)
            return QString();
        // Counts what the paste would create, with everything inside the picked folders: a folder
        // holding three blocks plus one single block makes 4 + 1 = 5 and is pasted, a folder
        // holding six makes 7 and is not. Otherwise nested folders could double in size with each
        // paste.
        int size = 0;
        for (ComponentItem* i : picked)
            size += 1 + int(descendants(i->component()).size());
        if (size > 6)
            return QString();
        selectOnly(picked);
        // Emptied first, so that the wait below can be met only by this copy and not by the data
        // of an earlier one.
        QApplication::clipboard()->clear();
        scene()->doCopy(true);
        if (!waitUntil([] { const QMimeData* m = QApplication::clipboard()->mimeData();
                            return m && m->hasFormat(QStringLiteral("application/x-composite-components")); }, 10000))
            return QStringLiteral("copy (nothing copied)");
        // Puts the pointer at a known place outside the view, so the paste does not depend on
        // where it happened to be.
        QCursor::setPos(m_view->mapToGlobal(QPoint(-50, -50)));
        scene()->doPaste();
        QStringList names;
        for (ComponentItem* i : picked)
            names << i->component()->name();
        return QStringLiteral("paste ") + names.join(QLatin1Char(','));
    }

    QString deleteSome()
    {
        const QList<ComponentItem*> picked = someBlocks(2);
        // Deletes only from four blocks upwards and takes two at most, so at least two stay for
        // later steps such as link.
        if (picked.isEmpty() || blocks().size() <= 3)
            return QString();
        // The names are taken before the deletion, after which the items and their components may
        // be gone.
        QStringList names;
        for (ComponentItem* i : picked)
            names << i->component()->name();
        selectOnly(picked);
        scene()->doDelete(true);
        return QStringLiteral("delete ") + names.join(QLatin1Char(','));
    }

    QString undoOrRedo(bool undo)
    {
        if (undo ? !m_stack->canUndo() : !m_stack->canRedo())
            return QString();
        // Read beforehand, because undoing or redoing moves the stack on and undoText or redoText
        // would then name another command.
        const QString text = (undo ? QStringLiteral("undo ") : QStringLiteral("redo "))
            + (undo ? m_stack->undoText() : m_stack->redoText());
        if (undo)
            m_stack->undo();
        else
            m_stack->redo();
        return text;
    }

    // Rename and write go through the property browser of the selected block.
    VariantProperty* entryOf(IComponent* c, quint64 key)
    {
        // Selecting the block alone makes the browser show its properties. These may come only
        // after the data has been read, hence the wait for the key. Callers treat a null result as
        // a step that could not be done.
        selectOnly({scene()->componentItem(c->id())});
        if (!waitUntil([&] { return m_view->visitor()->propertyForKey(key) != nullptr; }, 3000))
            return nullptr;
        Property* p = m_view->visitor()->propertyForKey(key);
        if (m_browser->items(p).isEmpty())
            return nullptr;
        m_browser->setCurrentItem(m_browser->items(p).first());
        return m_manager->variantProperty(p);
    }

    QString rename()
    {
        ComponentItem* b = anyBlock();
        if (!b)
            return QString();
        IComponent* c = b->component();
        VariantProperty* entry = entryOf(c, ComponentPropertyValueVisitor::nameKey(c->id()));
        if (!entry)
            return QString();
        // The counter restarts with each walk and only goes up, so no two renames of one walk ask
        // for the same name, and the names are the same again for the same seed.
        const QString name = QStringLiteral("w%1").arg(++m_names);
        // Copied before the value is set, since the component may carry the new name right after.
        const QString old = c->name();
        entry->setValue(name);
        return QStringLiteral("rename %1 to %2").arg(old, name);
    }

    QString writeProperty()
    {
        // This first filter accepts a block with any writable float among the four names. Whether
        // links leave one of them free is decided below, so a picked block can still end the step
        // with nothing done.
        ComponentItem* b = anyBlock([](IComponent* c) {
            for (const char* n : {"in", "min", "max", "period"}) {
                Slot* s = c->lookupSlot(QLatin1String(n));
                if (s && s->isConfig() && c->value(quint8(s->id())) && c->value(quint8(s->id()))->isFloat())
                    return true;
            }
            return false;
        });
        if (!b)
            return QString();
        IComponent* c = b->component();
        QList<Slot*> candidates;
        for (const char* n : {"in", "min", "max", "period"}) {
            Slot* s = c->lookupSlot(QLatin1String(n));
            // A linked slot gets its value from the link, so a written value would not last, and
            // snapshot does not compare such slots anyway.
            if (s && s->isConfig() && c->value(quint8(s->id())) && c->value(quint8(s->id()))->isFloat() && !c->hasLinkTo(s))
                candidates << s;
        }
        if (candidates.isEmpty())
            return QString();
        Slot* s = candidates.at(int(m_random.bounded(quint32(candidates.size()))));
        // The browser's key for a slot has the component id above bit 32 and the slot id in the
        // lowest byte: component 5, slot 3 gives 5 * 4294967296 + 3 = 21474836483.
        VariantProperty* entry = entryOf(c, (quint64(c->id()) << 32) | quint8(s->id()));
        if (!entry)
            return QString();
        // Gives 1.5 to 98.5. Halves are exact in a binary float, so rounding cannot make the value
        // read back differ from the one written.
        const QString text = QString::number(1 + int(m_random.bounded(98u))) + QStringLiteral(".5");
        entry->setValue(text);
        return QStringLiteral("write %1.%2 = %3").arg(c->name(), s->name(), text);
    }

    // Goes by name: slots starting with "in" are inputs, the one called "out" is the output. A
    // slot whose value the session does not hold is passed over, so a block not read yet offers
    // nothing.
    static QList<Slot*> floatSlots(IComponent* c, bool inputs)
    {
        QList<Slot*> list;
        for (Slot* s : c->getSlots()) {
            Value* v = s ? c->value(quint8(s->id())) : nullptr;
            if (!v || !v->isFloat() || s->isAction())
                continue;
            const bool input = s->name().startsWith(QLatin1String("in"));
            const bool output = s->name() == QLatin1String("out");
            if ((inputs && input) || (!inputs && output))
                list << s;
        }
        return list;
    }

    QString link()
    {
        ComponentItem* from = anyBlock([](IComponent* c) { return !floatSlots(c, false).isEmpty(); });
        ComponentItem* to = anyBlock([](IComponent* c) { return !floatSlots(c, true).isEmpty(); });
        // The two draws are independent and may hit the same block; the step is then given up
        // rather than linking a block to itself.
        if (!from || !to || from == to)
            return QString();
        IComponent* a = from->component();
        IComponent* b = to->component();
        QList<Slot*> ins = floatSlots(b, true);
        // Inputs that already have a link are dropped, so an input never gets a second source from
        // this step.
        ins.erase(std::remove_if(ins.begin(), ins.end(), [b](Slot* s) { return b->hasLinkTo(s); }), ins.end());
        if (ins.isEmpty())
            return QString();
        Slot* out = floatSlots(a, false).first();
        Slot* in = ins.at(int(m_random.bounded(quint32(ins.size()))));
        scene()->linkComponents(slotRef(a->id(), quint8(out->id())), slotRef(b->id(), quint8(in->id())));
        return QStringLiteral("link %1.%2 -> %3.%4").arg(a->name(), out->name(), b->name(), in->name());
    }

    QString unlink()
    {
        const QList<LinkItem*> links = scene()->linkItems();
        // A link needs a slot item at both ends to be picked, as the text below reads the
        // component and slot of both.
        QList<LinkItem*> inside;
        for (LinkItem* l : links)
            if (l->fromSlotItem() && l->toSlotItem())
                inside << l;
        if (inside.isEmpty())
            return QString();
        LinkItem* l = inside.at(int(m_random.bounded(quint32(inside.size()))));
        scene()->clearSelection();
        l->setSelected(true);
        // Built before the deletion, since the link item may not exist afterwards.
        const QString text = QStringLiteral("unlink %1.%2 -> %3.%4")
                                 .arg(l->fromSlotItem()->component()->name(), l->fromSlotItem()->slot()->name(),
                                      l->toSlotItem()->component()->name(), l->toSlotItem()->slot()->name());
        scene()->doDelete(false);
        return text;
    }

    QString moveIntoFolder()
    {
        ComponentItem* target = anyBlock(isFolder);
        if (!target)
            return QString();
        QList<ComponentItem*> picked;
        // The target may be among the blocks drawn, and folders are left where they are. This
        // rules out moving a folder into itself and keeps the nesting from getting deeper by
        // moves.
        for (ComponentItem* b : someBlocks(2))
            if (b != target && !isFolder(b->component()))
                picked << b;
        if (picked.isEmpty())
            return QString();
        QStringList names;
        for (ComponentItem* i : picked)
            names << i->component()->name();
        selectOnly(picked);
        scene()->doMoveInside(target->component(), false);
        return QStringLiteral("move %1 into %2").arg(names.join(QLatin1Char(',')), target->component()->name());
    }

    QString save()
    {
        // The spy exists before the request is sent, so even an immediate answer is counted.
        QSignalSpy saved(m_proxy.get(), &SedonaProxy::appSaved);
        m_proxy->onSaveApp();
        // This text differs from a plain "save" on purpose of the check in walk: without an answer
        // the saved application is not compared.
        if (!waitUntil([&] { return !saved.isEmpty(); }, 10000))
            return QStringLiteral("save (not answered)");
        return QStringLiteral("save");
    }

    QString step()
    {
        // A draw whose step cannot be done is repeated, up to 20 times, so that early steps on a
        // small sheet are not wasted. Adding has two of the twelve numbers and the other steps
        // have one each; 11 falls to the default, save.
        for (int tries = 0; tries < 20; ++tries) {
            QString done;
            switch (m_random.bounded(12u)) {
            case 0:
            case 1:
                done = addFromPalette();
                break;
            case 2:
                done = copyAndPaste();
                break;
            case 3:
                done = deleteSome();
                break;
            case 4:
                done = undoOrRedo(true);
                break;
            case 5:
                done = undoOrRedo(false);
                break;
            case 6:
                done = rename();
                break;
            case 7:
                done = writeProperty();
                break;
            case 8:
                done = link();
                break;
            case 9:
                done = unlink();
                break;
            case 10:
                done = moveIntoFolder();
                break;
            default:
                done = save();
                break;
            }
            if (!done.isEmpty())
                return done;
        }
        return QStringLiteral("nothing");
    }

    // The folder as the VM's saved application holds it (its app.sab
    // converted by the real compiler), in the snapshot's form where the
    // file can say it: paths, types and links.
    static QStringList savedShape(const QString& sax, const QString& folderPath)
    {
        QDomDocument doc;
        if (!doc.setContent(sax))
            return {QStringLiteral("unreadable")};
        QStringList lines;
        // A std::function, because the lambda calls itself for the nested components. Each
        // component becomes a line such as "/play/w1 math::Add2".
        std::function<void(const QDomElement&, const QString&)> walk = [&](const QDomElement& parent, const QString& path) {
            for (QDomElement e = parent.firstChildElement(QStringLiteral("comp")); !e.isNull();
                 e = e.nextSiblingElement(QStringLiteral("comp"))) {
                const QString p = path + QLatin1Char('/') + e.attribute(QStringLiteral("name"));
                lines << p + QLatin1Char(' ') + e.attribute(QStringLiteral("type"));
                walk(e, p);
            }
        };
        QDomElement app = doc.documentElement().firstChildElement(QStringLiteral("app"));
        QDomElement f = app;
        // Goes down one comp element per part of the path. If a part is not found, the element is
        // null, has no children, and the walk adds no component lines.
        for (const QString& part : folderPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            for (f = f.firstChildElement(QStringLiteral("comp")); !f.isNull() && f.attribute(QStringLiteral("name")) != part;
                 f = f.nextSiblingElement(QStringLiteral("comp"))) {
            }
        }
        walk(f, folderPath);
        const QDomElement links = doc.documentElement().firstChildElement(QStringLiteral("links"));
        for (QDomElement l = links.firstChildElement(QStringLiteral("link")); !l.isNull();
             l = l.nextSiblingElement(QStringLiteral("link"))) {
            const QString from = l.attribute(QStringLiteral("from"));
            // Takes the links whose source lies below the folder, wherever they end. The slash
            // after the path keeps a neighbour such as "/play2" from matching "/play".
            if (from.startsWith(folderPath + QLatin1Char('/')))
                lines << from + QStringLiteral("->") + l.attribute(QStringLiteral("to"));
        }
        lines.sort();
        return lines;
    }
    // The model's components below the folder and the links of those whose
    // links it read, in savedShape's form; known: the paths the model caches
    // and those whose links it read (marked with a trailing '.').
    QStringList modelShape(QSet<QString>* known)
    {
        QStringList lines;
        for (IComponent* c : descendants(folder())) {
            lines << pathOf(c) + QLatin1Char(' ') + c->componentType()->qualifiedName();
            known->insert(pathOf(c));
            if (!c->isDataLoaded(Links))
                continue;
            // The same set holds two facts: "/play/w1" says that the component is cached,
            // "/play/w1." that its links were read. Without the second mark, saved links of a
            // component whose links the model never read would count as differences.
            known->insert(pathOf(c) + QLatin1Char('.'));
            for (Link* l : c->links()) {
                IComponent* a = data()->component(l->from().first);
                IComponent* b = data()->component(l->to().first);
                // A component's links include those that arrive at it. Taking a link only at its
                // source lists it once and matches savedShape, which selects by source. A link
                // whose target is not cached has no path to write and is left out.
                if (a == c && b)
                    lines << pathOf(a) + QLatin1Char('.') + a->slot(l->from().second)->name() + QStringLiteral("->")
                            + pathOf(b) + QLatin1Char('.') + b->slot(l->to().second)->name();
            }
        }
        lines.sort();
        lines.removeDuplicates();
        return lines;
    }
    // The saved lines about what the model knows.
    static QStringList known(const QStringList& saved, const QSet<QString>& known)
    {
        QStringList lines;
        for (const QString& line : saved) {
            const int arrow = line.indexOf(QStringLiteral("->"));
            // A component line is looked up by its path. A link line is looked up by the path of
            // its source with the mark added: "/play/w1.out->/play/w2.in1" is cut to
            // "/play/w1.out", then to "/play/w1", and kept if "/play/w1." is known.
            if (arrow < 0 ? known.contains(line.section(QLatin1Char(' '), 0, 0))
                          : known.contains(line.left(arrow).section(QLatin1Char('.'), 0, 0) + QLatin1Char('.')))
                lines << line;
        }
        return lines;
    }

    void walk(const Peer& peer, quint32 seed, int steps)
    {
        m_random.seed(seed);
        m_names = 0;
        QVERIFY2(openSession(peer), qPrintable(QStringLiteral("%1: the sheet of %2 did not open").arg(peer.name, peer.folderPath)));
        QString why;
        // Model and device must agree before any edit, so that a later difference belongs to the
        // step named in the message.
        QVERIFY2(settle(&why), qPrintable(QStringLiteral("%1 seed %2, before the first step: %3").arg(peer.name).arg(seed).arg(why)));
        for (int n = 1; n <= steps; ++n) {
            const QString done = step();
            m_where = QStringLiteral("%1 seed %2 step %3 (%4)").arg(peer.name).arg(seed).arg(n).arg(done);
            if (qEnvironmentVariableIsSet("ZEL_WALK_TRACE"))
                qInfo().noquote() << m_where;
            // QFAIL returns from walk, so the session is closed first, while the device it talks
            // to is still there to answer.
            if (!settle(&why)) {
                closeSession();
                QFAIL(qPrintable(m_where + QStringLiteral(": ") + why));
            }
            // Only the real VM's saved file is converted and compared, and only after an answered
            // save. settle has passed by then, so the model is known to match the running device
            // and a difference here concerns the saved file.
            if (done == QLatin1String("save") && m_fw && m_fw->vm && peer.port == m_fw->vm->port()) {
                QString error;
                const QString sax = SedonaVm::savedApplication(*m_fw->home, *m_fw->vm, &error);
                QSet<QString> cached;
                const QStringList model = modelShape(&cached);
                const QStringList saved = known(savedShape(sax, peer.folderPath), cached);
                // Both lists are sorted, and known keeps the order of its input, so comparing them
                // as whole lists is enough.
                if (saved != model) {
                    closeSession();
                    QFAIL(qPrintable(m_where + QStringLiteral(": the saved app.sab differs:\n")
                                     + difference(model, saved) + error));
                }
            }
        }
        closeSession();
    }

private slots:
    void initTestCase()
    {
        registerCommunicationSessionState();
        if (qEnvironmentVariableIsSet("ZEL_DEBUG_LOG")) {
            // Static, because the logger is given its address and may write to it after this
            // function has returned.
            static DebugLog debugLog;
            Logging::Logger::instance().addDestination(&debugLog);
            Logging::Logger::instance().setLoggingLevel(Logging::TraceLevel);
        }
        m_settings = std::make_unique<DaspTest::SettingsSandbox>();
        // The real VM under emulation on a busy machine answers slowly: a
        // request is given up only after 8 retries 1.5 s apart.
        m_settings->setFast(30000, 1500, 8);
        ComponentLoader::setDefaultTimeout(10000);
        // Dialogs that come up on the way are answered: external links of a
        // paste kept, anything else closed.
        m_dialogCloser.setInterval(20);
        // A modal dialog runs its own event loop inside the step that opened it, and the timer
        // still fires there. Without it, such a step would wait for a user for good.
        connect(&m_dialogCloser, &QTimer::timeout, this, [] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* ext = qobject_cast<ExternalLinkSelectionDialog*>(modal))
                ext->doSave();
            else if (modal)
                modal->close();
        });
        m_dialogCloser.start();
    }

    void cleanup()
    {
        // Runs after each row, also when a check has ended it early. The session goes before the
        // VM, so that giving back its subscription can still be answered.
        closeSession();
        m_fw.reset();
    }

    // One row per seed: each has the test function's time bound of its own.
    void walkOnSimvex_data()
    {
        QTest::addColumn<quint32>("seed");
        const quint32 first = quint32(envInt("ZEL_WALK_SEED", 1));
        const int seeds = envInt("ZEL_WALK_SEEDS", 6);
        // With ZEL_WALK_SEED=40 and ZEL_WALK_SEEDS=3 the rows are seeds 40, 41 and 42, so a
        // failing seed can be run alone by naming it as the first and asking for one.
        for (int i = 0; i < seeds; ++i)
            QTest::addRow("seed %u", first + quint32(i)) << first + quint32(i);
    }
    void walkOnSimvex()
    {
        QFETCH(quint32, seed);
        const int steps = envInt("ZEL_WALK_STEPS", 25);
        QTemporaryDir dir;
        // The server works in a temporary directory on a copy, so the saves of a walk do not
        // change the application file that other runs start from.
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), dir.filePath(QStringLiteral("app.sax"))));
        // QFile::copy also copies the permissions; a read-only source would otherwise leave a copy
        // that cannot be written.
        QFile::setPermissions(dir.filePath(QStringLiteral("app.sax")), QFile::ReadOwner | QFile::WriteOwner);
        SoxServer server{QDir(dir.path()), QDir(DataDir)};
        QString error;
        QVERIFY2(server.loadApp(dir.filePath(QStringLiteral("app.sax")), &error), qPrintable(error));
        // Port 0 lets the system choose a free one, so runs side by side do not collide.
        // server.port() then tells the session which it is.
        QVERIFY(server.listen(0));
        walk({QStringLiteral("Simvex"), server.port(), QStringLiteral("admin"), QStringLiteral("admin"),
              QStringLiteral("/play"), DataDir},
             seed, steps);
    }

    void walkOnRealVm_data()
    {
        QTest::addColumn<quint32>("seed");
        const quint32 first = quint32(envInt("ZEL_WALK_SEED", 1));
        const int seeds = envInt("ZEL_WALK_VM_SEEDS", 1);
        for (int i = 0; i < seeds; ++i)
            QTest::addRow("seed %u", first + quint32(i)) << first + quint32(i);
    }
    void walkOnRealVm()
    {
        QFETCH(quint32, seed);
        const int steps = envInt("ZEL_WALK_VM_STEPS", 10);
        // A fresh VM for each seed: the walk starts from the fixture's application.
        m_fw = std::make_unique<SedonaVm::Framework>();
        // Tested before anything else of the framework is used, as the VM and its home are needed
        // only from here on.
        if (!m_fw->skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("real Sedona VM not available: ") + m_fw->skipReason));
        walk({QStringLiteral("real VM"), m_fw->vm->port(), QStringLiteral("admin"), QStringLiteral("pw"),
              QStringLiteral("/play"), m_fw->home->path()},
             seed, steps);
        m_fw.reset();
    }
};

QTEST_MAIN(TestRandomWalk)
#include "tst_random_walk.moc"
