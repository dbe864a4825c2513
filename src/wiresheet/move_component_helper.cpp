/*
 * Moves components on a device by making a copy under the new parent, deleting the originals and
 * then making the links that had to wait for that delete. Each step starts from the answers to the
 * one before: a fresh read, a question about outside links, the copy, the delete with a check
 * read, the late links. The helper owns itself and sets m_over when it ends, so late answers
 * change nothing. Moves on one device run in turn through a shared list. An interrupted move hands
 * its record to a separate object that later reads the folders and reports.
 */
#include "move_component_helper.h"

#include "asking.h"
#include "component_loader.h"
#include "component_type.h"
#include "datagram_listeners.h"
#include "composite_component.h"
#include "composite_undo_commands.h"
#include "device_fresh_read.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "link.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "sheet_places.h"
#include "slot.h"
#include "wiresheet_view_data.h"

#include <QCoreApplication>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QUndoStack>

#include <memory>

namespace {

// Lists a component before its children, depth first. onRead passes the ids to the copy as those
// that are about to disappear. A null component adds nothing.
void collectSubtree(IComponent* c, QList<quint16>* ids)
{
    if (!c)
        return;
    ids->append(c->id());
    for (IComponent* kid : c->childComponents())
        collectSubtree(kid, ids);
}

// Spells an end as component path, dot and slot name, such as "a/offset.out". The expected links
// built in onInterrupted must use the same spelling, because report compares links as plain text.
// An end whose component or slot is not in the data gives an empty string.
QString slotPath(ISedonaData* data, const Link::End& end)
{
    IComponent* c = data ? data->component(end.first) : nullptr;
    Slot* s = c ? c->slot(end.second) : nullptr;
    if (!c || !s)
        return QString();
    return c->relativePath() + QLatin1Char('.') + s->name();
}

// Each item brings its own leading line break, so the result can be appended directly to a
// heading, and an empty list adds nothing.
QString lines(const QStringList& items)
{
    QString text;
    for (const QString& item : items)
        text += QStringLiteral("\n  ") + item;
    return text;
}

// After a move that the device stopped answering part way: once the device
// answers again (in the same session, or once it is opened again), reads the
// two folders and says what the device holds. Where a copy is there and its
// original is deleted, the links recorded for the copy that the device lacks
// are made then: the move was asked for, and they were waiting for the
// original to go.
class MoveAftermath : public QObject
{
public:
    struct Moved
    {
        QString sourcePath;
        QString copyPath; // empty when the copy's add was never sent
    };

    // The object is a child of the application, not of the helper, which deletes itself right
    // after creating it. Without an open session it waits for applicationRead. Otherwise a timer
    // with zero delay starts the first read, and the guarded pointer catches a proxy that goes
    // before the timer fires.
    MoveAftermath(SedonaProxy* stillOpen, const QString& address, const QString& label, const QString& oldParentPath,
                  const QString& dstPath, const QList<Moved>& moved, const QStringList& expectedLinks)
        : QObject(qApp)
        , m_address(address)
        , m_label(label)
        , m_oldParentPath(oldParentPath)
        , m_dstPath(dstPath)
        , m_moved(moved)
        , m_expectedLinks(expectedLinks)
    {
        connect(SedonaProxyHub::instance(), &SedonaProxyHub::applicationRead, this, &MoveAftermath::onOpened);
        // The session lives on: the read goes after the requests still
        // unanswered, and so is answered once the device answers again.
        if (stillOpen)
            QTimer::singleShot(0, this, [this, proxy = QPointer<SedonaProxy>(stillOpen)] {
                if (connected(proxy))
                    onOpened(proxy);
            });
    }

    // The list of offers holds plain pointers, so an object has to take itself out before it goes,
    // whatever way it ends.
    ~MoveAftermath() override { pendingOffers().removeAll(this); }

private:
    // Asks for everything a request needs at this moment. It is tested again before links are
    // sent, because the session can end between two answers.
    static bool connected(SedonaProxy* proxy)
    {
        return proxy && proxy->connection() && !proxy->isClosing() && proxy->getData()
            && proxy->getData()->commander();
    }

    // Openings of other devices are told apart by the address. The guard lets one read run at a
    // time, and since m_read stays set after a successful one, a later opening does not start the
    // report again.
    void onOpened(SedonaProxy* proxy)
    {
        if (!proxy || proxy->toString() != m_address || m_read || m_linking || m_box)
            return;
        m_proxy = proxy;
        m_read = new DeviceFreshRead(proxy, this);
        m_read->addFolderPath(m_oldParentPath);
        m_read->addFolderPath(m_dstPath);
        connect(m_read, &DeviceFreshRead::finished, this, &MoveAftermath::report);
        connect(m_read, &DeviceFreshRead::failed, this, [this] {
            // m_read has to be null before onOpened is called again, or its guard would turn the
            // retry away. Failures 1 to 3 start another read, the fourth does not; from then on
            // the next applicationRead is waited for. Failures without a session are not counted,
            // as the && stops before the increment.
            m_read->deleteLater();
            m_read = nullptr;
            // Not answered yet in a session that lives on: asked again (a
            // few times); otherwise the next opening reads.
            if (connected(m_proxy) && ++m_tries < 4)
                onOpened(m_proxy);
        });
        m_read->start();
    }

    // "path.slot" as a component id and slot id of the device data; false
    // when either is not there.
    static bool endOf(ISedonaData* data, const QString& slotPath, QPair<quint16, quint8>* end)
    {
        // Splits at the last dot: "offset/inner.in" has it at index 12, which gives the component
        // path "offset/inner" and the slot "in". A missing dot (-1) or one at index 0 leaves no
        // component path, so the result is false and *end stays untouched.
        const int dot = slotPath.lastIndexOf(QLatin1Char('.'));
        IComponent* c = dot > 0 ? data->componentByPath(slotPath.left(dot)) : nullptr;
        Slot* s = c ? c->lookupSlot(slotPath.mid(dot + 1)) : nullptr;
        if (!s)
            return false;
        *end = qMakePair(c->id(), quint8(s->id()));
        return true;
    }

    // Sorts the expected links into groups: already on the device, offered to the user because the
    // original still exists, made now because the original is gone, and lacking because they
    // cannot be sent. Links of a copy that does not exist are passed over. The text is completed
    // in say, after the last answer.
    void report()
    {
        ISedonaData* data = m_proxy ? m_proxy->getData() : nullptr;
        if (!data) {
            deleteLater();
            return;
        }
        QSet<QString> present;
        for (const Moved& m : std::as_const(m_moved)) {
            for (const QString& path : {m.sourcePath, m.copyPath}) {
                if (path.isEmpty())
                    continue;
                if (data->componentByPath(path))
                    present.insert(path);
            }
        }
        // The links the device holds among the children of both folders.
        QSet<QString> links;
        for (const QString& folder : {m_oldParentPath, m_dstPath}) {
            IComponent* f = data->componentByPath(folder);
            for (IComponent* c : f ? f->childComponents() : QList<IComponent*>()) {
                for (Link* l : c->links())
                    links.insert(slotPath(data, l->from()) + QStringLiteral(" -> ") + slotPath(data, l->to()));
            }
        }
        QStringList parts;
        for (const Moved& m : std::as_const(m_moved)) {
            const bool source = present.contains(m.sourcePath);
            const bool copy = !m.copyPath.isEmpty() && present.contains(m.copyPath);
            if (source && copy)
                parts << tr("both %1 (the original) and %2 (the copy)").arg(m.sourcePath, m.copyPath);
            else if (source)
                parts << tr("%1 where it was; no copy was made").arg(m.sourcePath);
            else if (copy)
                parts << tr("%1 only (moved; the original is deleted)").arg(m.copyPath);
            else
                parts << tr("neither %1 nor a copy of it").arg(m.sourcePath);
        }
        m_text = tr("Device %1 answers again. After the interrupted move into %2 it holds %3.")
                     .arg(m_label, m_dstPath, parts.join(QStringLiteral("; ")));
        QStringList toMake;
        for (const QString& link : std::as_const(m_expectedLinks)) {
            // Only links of a copy that exists are looked for.
            const auto of = std::find_if(m_moved.begin(), m_moved.end(), [&](const Moved& m) {
                // The dot after the path is part of the test, so a copy "b/offset" does not claim
                // a link of "b/offset2.out". The source end is looked for at the start of the
                // text, the destination end behind the arrow.
                return !m.copyPath.isEmpty() && present.contains(m.copyPath)
                    && (link.startsWith(m.copyPath + QLatin1Char('.'))
                        || link.contains(QStringLiteral("-> ") + m.copyPath + QLatin1Char('.')));
            });
            if (of == m_moved.end())
                continue;
            if (links.contains(link))
                m_has << link;
            else if (present.contains(of->sourcePath)) {
                // The original is still there: the user decides. Where the
                // original has the same link into an input, which takes one
                // link, that one has to go first.
                m_offered << link;
                // Rewrites an end of the copy to the same end of the original and leaves other
                // ends alone. With the copy "b/offset" and the original "a/offset", the link
                // "b/offset.out -> c.in" becomes "a/offset.out -> c.in".
                const auto original = [&](const QString& end) {
                    return end.startsWith(of->copyPath + QLatin1Char('.')) || end.startsWith(of->copyPath + QLatin1Char('/'))
                        ? of->sourcePath + end.mid(of->copyPath.size())
                        : end;
                };
                const QString from = link.section(QStringLiteral(" -> "), 0, 0);
                const QString to = link.section(QStringLiteral(" -> "), 1);
                const QString itsOwn = original(from) + QStringLiteral(" -> ") + original(to);
                // An unchanged destination means that the input lies outside the copy, so original
                // and copy compete for it. If the device holds the original's link there, it is
                // remembered under the offered one, and makeOffered removes it first. An input of
                // the copy itself is a separate input and needs no removal.
                if (to == original(to) && itsOwn != link && links.contains(itsOwn))
                    m_takeOver.insert(link, itsOwn);
                if (!m_originals.contains(of->sourcePath))
                    m_originals << of->sourcePath;
                if (!m_copies.contains(of->copyPath))
                    m_copies << of->copyPath;
            } else
                toMake << link;
        }
        for (const QString& link : std::as_const(toMake)) {
            QPair<quint16, quint8> from;
            QPair<quint16, quint8> to;
            if (!connected(m_proxy) || !endOf(data, link.section(QStringLiteral(" -> "), 0, 0), &from)
                || !endOf(data, link.section(QStringLiteral(" -> "), 1), &to)) {
                m_lacks << link;
                continue;
            }
            // Counts the links sent and not yet answered; the answer that brings the count back to
            // 0 calls say.
            ++m_linking;
            m_proxy->onLinkComponent(
                from, to,
                new ConfirmListener('L', this, std::function<void(ConfirmListener::Outcome)>(
                                                   [this, link](ConfirmListener::Outcome outcome) {
                                                       noteLink(link, outcome);
                                                       if (--m_linking == 0)
                                                           say();
                                                   })));
        }
        if (m_linking == 0)
            say();
    }

    // Decides how the object ends. With nothing to offer, or no session to make links in, it shows
    // the text and deletes itself; otherwise it lives on behind the open box.
    void say()
    {
        QString text = m_text;
        if (!m_has.isEmpty())
            text += QLatin1Char('\n') + tr("Links of the copy on the device:") + lines(m_has);
        if (!m_made.isEmpty())
            text += QLatin1Char('\n') + tr("Links of the copy made now, since the original is deleted:") + lines(m_made);
        if (!m_refused.isEmpty())
            text += QLatin1Char('\n') + tr("Links of the copy made now, but refused by the device:") + lines(m_refused);
        if (!m_unanswered.isEmpty())
            text += QLatin1Char('\n')
                + tr("Links of the copy sent now, but no answer came; the device may still make them when it "
                     "answers again:")
                + lines(m_unanswered);
        if (!m_lacks.isEmpty() || !m_offered.isEmpty())
            text += QLatin1Char('\n') + tr("Links of the copy missing on the device:") + lines(m_lacks + m_offered);
        LOG_WARN() << text;
        if (m_offered.isEmpty() || !connected(m_proxy)) {
            // The box is shown from a timer of the application and with its own copy of the text,
            // since this object may be deleted by then.
            QTimer::singleShot(0, qApp, [text] { Ask::information(nullptr, nullptr, tr("Move Interrupted"), text); });
            deleteLater();
            return;
        }
        offer(text);
    }

    // The links the copy lacks while the original is there are offered:
    // Make Them makes them on the copy, Leave Them leaves the device as it
    // is. The box is opened without a loop of its own (the delete of the
    // original may come meanwhile); the device closing answers Leave Them.
    void offer(const QString& report)
    {
        auto* box = new QMessageBox(QMessageBox::Question, tr("Move Interrupted"),
                                    report + QStringLiteral("\n\n")
                                        + tr("Make Them makes these links of the copy now; where the original "
                                             "is linked into the same input, its link there is removed first (an "
                                             "input takes one link). Leave Them leaves the device as it is."),
                                    QMessageBox::NoButton);
        box->setObjectName(QStringLiteral("MoveLinksOffer"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton* make = box->addButton(tr("Make Them"), QMessageBox::AcceptRole);
        box->addButton(tr("Leave Them"), QMessageBox::RejectRole);
        box->setDefaultButton(make);
        m_box = box;
        pendingOffers().append(this);
        // With the box as receiver, these connections go away together with it. A box closed this
        // way has no clicked button, so the finished handler takes the path of Leave Them.
        connect(m_proxy.data(), &QObject::destroyed, box, &QDialog::reject);
        connect(m_proxy.data(), &SedonaProxy::closeFinished, box, &QDialog::reject);
        connect(m_proxy.data(), &SedonaProxy::deviceClosed, box, &QDialog::reject);
        connect(box, &QDialog::finished, this, [this, box, make] {
            pendingOffers().removeAll(this);
            if (box->clickedButton() == make)
                makeOffered();
            else {
                LOG_INFO() << "links of the copy left as they are:" << m_offered;
                deleteLater();
            }
        });
        Ask::open(nullptr, box);
    }

    // Empties the result lists, because sayMade tells of this round only and report's results were
    // already shown with the offer. m_offered is kept: the number of links made is compared with
    // it for the title.
    void makeOffered()
    {
        ISedonaData* data = m_proxy ? m_proxy->getData() : nullptr;
        m_made.clear();
        m_refused.clear();
        m_unanswered.clear();
        m_lacks.clear();
        m_removed.clear();
        const auto ends = [data](const QString& link, QPair<quint16, quint8>* from, QPair<quint16, quint8>* to) {
            return data && endOf(data, link.section(QStringLiteral(" -> "), 0, 0), from)
                && endOf(data, link.section(QStringLiteral(" -> "), 1), to);
        };
        // One count is held for the loop itself and given back by the linkAnswered after it, so an
        // early answer cannot end the round. With two links to send and no early answers the count
        // rises to 3, drops to 2 after the loop and reaches 0 with the second link's answer.
        ++m_linking;
        for (const QString& link : std::as_const(m_offered)) {
            QPair<quint16, quint8> from;
            QPair<quint16, quint8> to;
            QPair<quint16, quint8> ownFrom;
            QPair<quint16, quint8> ownTo;
            const QString own = m_takeOver.value(link);
            if (!connected(m_proxy) || !ends(link, &from, &to) || (!own.isEmpty() && !ends(own, &ownFrom, &ownTo))) {
                m_lacks << link;
                continue;
            }
            ++m_linking;
            if (own.isEmpty()) {
                sendLink(link, from, to);
                continue;
            }
            // The input takes one link: the original's goes first.
            m_proxy->onDeleteLink(
                ownFrom, ownTo,
                new ConfirmListener('L', this, std::function<void(ConfirmListener::Outcome)>(
                                                   [this, link, own, from, to](ConfirmListener::Outcome outcome) {
                                                       // The count taken for this link passes on to
                                                       // sendLink, whose answer gives it back; hence the
                                                       // return before linkAnswered. Without a confirmed
                                                       // removal the copy's link is not sent, and the entry
                                                       // goes to the refused or unanswered list as a
                                                       // removal.
                                                       if (outcome == ConfirmListener::Outcome::Confirmed && connected(m_proxy)) {
                                                           m_removed << own;
                                                           sendLink(link, from, to);
                                                           return;
                                                       }
                                                       (outcome == ConfirmListener::Outcome::Refused ? m_refused
                                                                                                     : m_unanswered)
                                                           << tr("removal of %1, before %2").arg(own, link);
                                                       linkAnswered();
                                                   })));
        }
        linkAnswered();
    }

    void sendLink(const QString& link, const QPair<quint16, quint8>& from, const QPair<quint16, quint8>& to)
    {
        m_proxy->onLinkComponent(from, to,
                                 new ConfirmListener('L', this, std::function<void(ConfirmListener::Outcome)>(
                                                                    [this, link](ConfirmListener::Outcome outcome) {
                                                                        noteLink(link, outcome);
                                                                        linkAnswered();
                                                                    })));
    }

    // Where the device's answer to a link puts it: made, refused or
    // unanswered.
    void noteLink(const QString& link, ConfirmListener::Outcome outcome)
    {
        if (outcome == ConfirmListener::Outcome::Confirmed)
            m_made << link;
        else if (outcome == ConfirmListener::Outcome::Refused)
            m_refused << link;
        else
            m_unanswered << link;
    }

    void linkAnswered()
    {
        if (--m_linking == 0)
            sayMade();
    }

    void sayMade()
    {
        QStringList parts;
        if (!m_made.isEmpty())
            parts << tr("Links of the copy made:") + lines(m_made);
        if (!m_removed.isEmpty())
            parts << tr("Links of the original removed first, as an input takes one link:") + lines(m_removed);
        if (!m_refused.isEmpty())
            parts << tr("Refused by the device:") + lines(m_refused);
        if (!m_unanswered.isEmpty())
            parts << tr("Sent, but no answer came; the device may still make them when it answers again:")
                    + lines(m_unanswered);
        if (!m_lacks.isEmpty())
            parts << tr("Not sent, as an end of the link is no longer on the device:") + lines(m_lacks);
        const QString text =
            tr("After the interrupted move into %1 on device %2:").arg(m_dstPath, m_label) + QLatin1Char('\n')
            + parts.join(QLatin1Char('\n'));
        LOG_INFO() << text;
        const QString title = m_made.size() == m_offered.size() ? tr("Links Made") : tr("Links Not All Made");
        QTimer::singleShot(0, qApp, [title, text] { Ask::information(nullptr, nullptr, title, text); });
        deleteLater();
    }

public:
    // The offer open on that device whose original is among the components
    // (or below them): the sentence that says the links go with it, else
    // empty.
    static QString goingWith(const QObject* proxy, ISedonaData* data, const QList<quint16>& ids)
    {
        QStringList text;
        for (MoveAftermath* offer : std::as_const(pendingOffers())) {
            if (!offer->m_proxy || offer->m_proxy != proxy)
                continue;
            for (const QString& original : std::as_const(offer->m_originals)) {
                // Climbs from the original towards the root and stops at the first component,
                // itself included, that is among the ids, so an original is named at most once per
                // offer. An original the data no longer holds is passed over.
                IComponent* c = data ? data->componentByPath(original) : nullptr;
                for (IComponent* up = c; up; up = up->parentComponent()) {
                    if (!ids.contains(up->id()))
                        continue;
                    text << tr("%1 is the original of the interrupted move into %2, and its links go with it; the "
                               "copy %3 lacks them until Make Them is answered in the open \"Move Interrupted\" box:")
                                .arg(original, offer->m_dstPath, offer->m_copies.join(QStringLiteral(", ")))
                            + lines(offer->m_offered);
                    break;
                }
            }
        }
        return text.join(QLatin1Char('\n'));
    }

private:
    static QList<MoveAftermath*>& pendingOffers()
    {
        static QList<MoveAftermath*> offers;
        return offers;
    }

    QString m_address;
    QString m_label;
    QString m_oldParentPath;
    QString m_dstPath;
    QList<Moved> m_moved;
    QStringList m_expectedLinks;
    QPointer<SedonaProxy> m_proxy;
    DeviceFreshRead* m_read = nullptr;
    int m_tries = 0;
    int m_linking = 0;
    QString m_text;
    QStringList m_has;
    // From here to m_unanswered the lists are filled twice: first by report and its answers, then,
    // after being emptied, by makeOffered.
    QStringList m_lacks;
    QStringList m_made;
    QStringList m_refused;
    QStringList m_unanswered;
    QStringList m_offered;
    // The original's link that an offered link replaces (into the same input).
    QHash<QString, QString> m_takeOver;
    QStringList m_removed;
    QStringList m_originals;
    QStringList m_copies;
    QPointer<QMessageBox> m_box;
};

// The ids of a move's components as they are now, shared by the undo step
// and the moves it starts.
struct MoveState
{
    QPointer<QObject> proxy;
    // A move makes new components and so new ids. The movedTo handler of a command's move replaces
    // the list, or the next undo would look for components that were deleted.
    QList<quint16> ids;
    // The old parent, with the cell its first moved component had there. homeCell stays as first
    // recorded, while destinationCell follows the place where a redo really landed.
    quint16 home = 0;
    QPoint homeCell;
    quint16 destination = 0;
    QPoint destinationCell;
};

// The undo step of a move made on the device: undo moves the components
// back into their old parent (at their old cells, or the nearest free
// ones), redo into the destination again, each time from what the device
// holds then. The first redo is the move already made.
class MoveComponentsCommand : public QUndoCommand
{
public:
    explicit MoveComponentsCommand(std::shared_ptr<MoveState> state)
        : m_state(std::move(state))
    {
    }
    void undo() override { run(m_state->home, m_state->homeCell); }
    void redo() override
    {
        // QUndoStack::push calls redo at once, but complete pushes this command when the device
        // has already carried out the move.
        if (m_first) {
            m_first = false;
            return;
        }
        run(m_state->destination, m_state->destinationCell);
    }

private:
    // Only starts the move and returns; the device's answers carry it on later. The helper gets no
    // undo stack, so its end pushes no second command. movedTo is emitted from complete alone, so
    // after a failed move the state keeps its ids. With the device gone, nothing happens.
    void run(quint16 into, const QPoint& cell)
    {
        std::shared_ptr<MoveState> state = m_state;
        if (!state->proxy)
            return;
        MoveComponentHelper* helper = MoveComponentHelper::create(state->proxy.data(), nullptr);
        helper->setAskForExternalLinks(false);
        helper->setTargetCell(cell);
        QObject::connect(helper, &MoveComponentHelper::movedTo, helper,
                         [state, into](const QList<quint16>& ids, const QPoint& at) {
                             state->ids = ids;
                             if (into == state->destination)
                                 state->destinationCell = at;
                         });
        helper->moveComponents(state->ids, into, false);
    }

    std::shared_ptr<MoveState> m_state;
    bool m_first = true;
};

} // namespace

// An object that is not a QUndoStack is taken as none: a move then ends without an undo step,
// while a copy fails, because it is made through such a step.
MoveComponentHelper::MoveComponentHelper(QObject* proxy, QObject* undoStack)
    : QObject(nullptr)
    , m_proxy(proxy)
    , m_undoStack(qobject_cast<QUndoStack*>(undoStack))
{
    // A move belongs to no tree or sheet: the one that started it may go
    // first (its device is closed, its tab), and the move goes on to say how
    // it ended. It deletes itself once over. (As a child it went silently
    // with a sheet, which cuts its own connections before its children go.)
}

// Refuses a move into the component itself or below it, where the delete of the original would
// take the destination along. Whether the destination exists is not tested here; onRead looks for
// it after the fresh read.
bool MoveComponentHelper::canMove(ISedonaData* data, quint16 compId, quint16 dstCompId)
{
    IComponent* c = data ? data->component(compId) : nullptr;
    return c && dstCompId != compId && !c->hasDescendant(dstCompId);
}

MoveComponentHelper* MoveComponentHelper::create(QObject* proxy, QObject* undoStack)
{
    return new MoveComponentHelper(proxy, undoStack);
}

ISedonaData* MoveComponentHelper::deviceData() const
{
    auto* p = qobject_cast<SedonaProxy*>(m_proxy.data());
    return p ? p->getData() : nullptr;
}

// Returns one offset for all moved blocks, so their arrangement stays as it was; wanted is an
// offset too, not a cell. When no free place is found, or parent or sheet size is not to be had,
// wanted itself comes back, so the result can overlap other blocks.
QPoint MoveComponentHelper::freeOffset(ISedonaData* data, quint16 into, const QList<IComponent*>& moved,
                                       const QPoint& wanted, const QList<quint16>& ignore)
{
    IComponent* parent = data ? data->component(into) : nullptr;
    if (!parent || moved.isEmpty())
        return wanted;
    // Every block of the composite where its sheet shows it (blocks stored
    // at one cell side by side).
    const QList<QRect> taken = SheetPlaces::shownBlocks(parent, QSet<quint16>(ignore.begin(), ignore.end()));
    const int limit = WiresheetViewData::instance()->sceneLengthInGrid();
    if (limit <= 0)
        return wanted;
    const auto fits = [&](const QPoint& d) {
        for (IComponent* c : moved) {
            const QRect r = SheetPlaces::blockCells(c, c->position() + d);
            // The sums below use left plus width, because QRect::right() is one cell less. On a
            // sheet of 256 cells or more, a block 4 wide at column 252 comes to exactly 256 and
            // still fits.
            const QSize size = SheetPlaces::blockSize(c);
            // The whole block inside the sheet, at a place the meta value can hold.
            if (r.left() < 0 || r.top() < 0 || r.left() + size.width() > qMin(limit, 256)
                || r.top() + size.height() > qMin(limit, 256))
                return false;
            for (const QRect& t : std::as_const(taken)) {
                if (r.intersects(t))
                    return false;
            }
        }
        return true;
    };
    // Ring by ring around the wanted place; the nearest (straight-line)
    // free place wins, the upper and then the left one among equals.
    std::optional<QPoint> best;
    int bestDistance = 0;
    for (int ring = 0; ring <= 2 * limit; ++ring) {
        // A place on a ring is at least ring cells away, so its squared distance is no smaller
        // than ring * ring. A hit at (3, 3) has 18: ring 4 starts at 16 and must still be
        // searched, as (4, 0) would be nearer, while ring 5 starts at 25 and ends the search.
        if (best && ring * ring > bestDistance)
            break;
        for (int dy = -ring; dy <= ring; ++dy) {
            for (int dx = -ring; dx <= ring; ++dx) {
                if (qMax(qAbs(dx), qAbs(dy)) != ring)
                    continue;
                const int distance = dx * dx + dy * dy;
                // Rows run from top to bottom and columns from left to right, so turning away an
                // equal distance keeps the upper and then the left place.
                if (best && distance >= bestDistance)
                    continue;
                const QPoint d = wanted + QPoint(dx, dy);
                if (fits(d)) {
                    best = d;
                    bestDistance = distance;
                }
            }
        }
    }
    return best ? *best : wanted;
}

// Both signals that end a move send an empty text, which clears the line. A null report is stored
// as well and switches the reporting off.
void MoveComponentHelper::setStatusReport(std::function<void(const QString& text)> report)
{
    m_report = std::move(report);
    if (!m_report)
        return;
    connect(this, &MoveComponentHelper::finished, this, [this] { m_report(QString()); });
    connect(this, &MoveComponentHelper::interrupted, this, [this] { m_report(QString()); });
}

namespace {
// The moves under way, one device's after another's.
QList<QPointer<MoveComponentHelper>>& runningMoves()
{
    static QList<QPointer<MoveComponentHelper>> running;
    // The list keeps the order in which moves were asked for, and turns go by it. Moves destroyed
    // meanwhile leave null pointers; they are swept out at each call, as the loops over the list
    // do not test its entries.
    running.removeAll(nullptr);
    return running;
}
} // namespace

// Renews the waiting text, then tells the report and the listeners of stageEntered. Either may end
// the move from inside this call, so the steps that go on to send something test m_over again
// after it.
void MoveComponentHelper::enter(Stage stage)
{
    m_stage = stage;
    // Every step but the question and the end waits on the device's answers.
    const bool waits = stage != Asking && stage != Done;
    const QString paths = m_paths.join(QStringLiteral(", "));
    m_waiting = !waits ? QString()
        : m_keepSource ? tr("Copying %1 into %2").arg(paths, m_dstPath)
                       : tr("Moving %1 into %2").arg(paths, m_dstPath);
    if (m_report)
        m_report(statusLine());
    emit stageEntered(stage);
}

QString MoveComponentHelper::originalGoingWithLinks(const QObject* proxy, ISedonaData* data, const QList<quint16>& ids)
{
    return MoveAftermath::goingWith(proxy, data, ids);
}

// A queued move shows the line of the move at the head of its device, which in turn names the
// queued ones, so the moves of one device share a line. If the head has none, because it waits for
// the user's answer or is over, the queued move speaks for itself.
QString MoveComponentHelper::statusLine() const
{
    if (m_waiting.isEmpty() || m_over)
        return QString();
    if (m_queued) {
        const MoveComponentHelper* before = movingBefore();
        const QString line = before ? before->statusLine() : QString();
        return !line.isEmpty() ? line : tr("%1: waits its turn on device %2").arg(m_waiting, m_deviceLabel);
    }
    QString line = tr("%1: waiting for device %2 ...").arg(m_waiting, m_deviceLabel);
    // The moves asked for after it wait their turn: named after it.
    QStringList next;
    for (const QPointer<MoveComponentHelper>& other : std::as_const(runningMoves())) {
        if (other != this && other->m_queued && !other->m_over && other->m_proxy == m_proxy)
            next << other->m_waiting;
    }
    if (!next.isEmpty())
        line += QLatin1Char(' ') + tr("Then, in turn: %1.").arg(next.join(QStringLiteral("; ")));
    return line;
}

QString MoveComponentHelper::waitingWork() const
{
    if (m_over)
        return QString();
    return m_queued ? tr("%1 (not started: it waits for the move before it)").arg(m_waiting) : m_waiting;
}

// Goes by statusLine, so a move that is over or waits for the user's answer is left out. A null
// proxy matches nothing.
QList<MoveComponentHelper*> MoveComponentHelper::waitingOn(const QObject* proxy)
{
    QList<MoveComponentHelper*> waiting;
    for (const QPointer<MoveComponentHelper>& move : std::as_const(runningMoves())) {
        if (proxy && move->m_proxy == proxy && !move->statusLine().isEmpty())
            waiting << move.data();
    }
    return waiting;
}

void MoveComponentHelper::moveComponent(quint16 compId, quint16 dstCompId, QPointF pos)
{
    m_pos = pos;
    moveComponents({compId}, dstCompId, false);
}

// Checks all ids before anything is stored: each must exist, be movable and have the same parent,
// as one home is kept for the whole group. Otherwise the helper deletes itself without emitting a
// signal, so a caller cannot count on finished for a refused call.
void MoveComponentHelper::moveComponents(const QList<quint16>& ids, quint16 dstCompId, bool keepSource)
{
    // A refused move sends nothing and says nothing.
    ISedonaData* data = deviceData();
    if (!data || ids.isEmpty()) {
        deleteLater();
        return;
    }
    bool parentKnown = false;
    quint16 parent = 0;
    for (quint16 id : ids) {
        bool ok = false;
        if (!canMove(data, id, dstCompId) || (data->component(id)->parentId(&ok), !ok)) {
            deleteLater();
            return;
        }
        const quint16 p = data->component(id)->parentId();
        if (parentKnown && p != parent) {
            deleteLater();
            return;
        }
        parent = p;
        parentKnown = true;
    }
    m_ids = ids;
    m_dstCompId = dstCompId;
    m_oldParentId = parent;
    m_keepSource = keepSource;
    // Paths and names are taken now, because the messages, the undo text and the aftermath need
    // them when the components may be gone.
    for (quint16 id : ids) {
        m_paths << data->component(id)->relativePath();
        m_names << data->component(id)->name();
    }
    IComponent* dst = data->component(dstCompId);
    IComponent* oldParent = data->component(parent);
    m_dstPath = dst ? dst->relativePath() : QString::number(dstCompId);
    m_oldParentPath = oldParent ? oldParent->relativePath() : QString::number(parent);
    auto* proxy = qobject_cast<SedonaProxy*>(m_proxy.data());
    if (proxy) {
        m_deviceLabel = proxy->deviceLabel();
        m_address = proxy->toString();
        // Each way of losing the device leads to onInterrupted; the first to arrive sets m_over,
        // and the later ones then return at once.
        connect(proxy, &SedonaProxy::deviceTimeout, this, [this] { onInterrupted(tr("the device stopped answering")); });
        connect(proxy, &SedonaProxy::deviceClosed, this,
                [this] { onInterrupted(tr("the connection to the device closed")); });
        connect(proxy, &QObject::destroyed, this, [this] { onInterrupted(tr("the device was closed")); });
    }
    runningMoves().append(this);
    startInTurn();
}

// Returns the foremost move on the same device, not the direct predecessor. The test of
// other->m_proxy keeps moves whose device is gone from matching each other through two null
// pointers.
MoveComponentHelper* MoveComponentHelper::movingBefore() const
{
    for (const QPointer<MoveComponentHelper>& other : std::as_const(runningMoves())) {
        if (other == this)
            return nullptr;
        if (other->m_proxy && other->m_proxy == m_proxy)
            return other.data();
    }
    return nullptr;
}

void MoveComponentHelper::startInTurn()
{
    if (m_over)
        return;
    // One move at a time on a device: a move asked for while another is
    // under way waits its turn (named in the status line and in the
    // questions of a close), and reads, copies and deletes only once that
    // one is over, so that it sees the other's copy with its links and no
    // id the other freed.
    if (MoveComponentHelper* before = movingBefore()) {
        const bool first = !m_queued;
        m_queued = true;
        const QString paths = m_paths.join(QStringLiteral(", "));
        m_waiting = m_keepSource ? tr("Copying %1 into %2").arg(paths, m_dstPath)
                                 : tr("Moving %1 into %2").arg(paths, m_dstPath);
        // Goes on when the move ahead is destroyed, not when it reports its end. The connection is
        // queued, so the start comes from the event loop rather than from inside that destructor.
        // If B and C both wait for A, both are called: B finds nobody ahead and starts, C finds B
        // and waits again.
        connect(before, &QObject::destroyed, this, &MoveComponentHelper::startInTurn, Qt::QueuedConnection);
        if (first) {
            LOG_INFO() << m_waiting << "waits for" << before->m_waiting;
            // The line of the move under way names this one after it.
            if (m_report)
                m_report(before->statusLine());
        }
        return;
    }
    m_queued = false;
    ISedonaData* data = deviceData();
    if (!data) {
        fail(tr("the device was closed"));
        return;
    }
    enter(Reading);
    if (m_over)
        return;
    m_read = new DeviceFreshRead(m_proxy.data(), this);
    for (quint16 id : std::as_const(m_ids))
        m_read->addSubtree(id);
    m_read->addFolder(quint16(m_dstCompId));
    connect(m_read, &DeviceFreshRead::finished, this, &MoveComponentHelper::onRead);
    // A failed read ends in fail and not in onInterrupted, as nothing that changes the device has
    // been sent yet.
    connect(m_read, &DeviceFreshRead::failed, this, &MoveComponentHelper::fail);
    m_read->start();
}

void MoveComponentHelper::doMove(IComponent* component, IComponentLoader* loader)
{
    if (loader)
        loader->deleteLater();
    if (component)
        moveComponent(component->id(), quint16(m_dstCompId), m_pos);
}

// Turns the fresh data into the XML from which both the copy and the later delete are built. The
// components are checked again first, since the wait in the queue and the read may have shown that
// they were deleted or moved elsewhere.
void MoveComponentHelper::onRead()
{
    if (m_over)
        return;
    ISedonaData* data = deviceData();
    if (!data) {
        fail(tr("the device was closed"));
        return;
    }
    QList<IComponent*> comps;
    for (quint16 id : std::as_const(m_ids)) {
        IComponent* c = data->component(id);
        bool ok = false;
        if (!c || c->parentId(&ok) != m_oldParentId || !ok) {
            fail(tr("it is no longer on the device"));
            return;
        }
        comps << c;
    }
    if (!data->component(quint16(m_dstCompId)) || !canMove(data, m_ids.first(), quint16(m_dstCompId))) {
        fail(tr("its destination is no longer on the device"));
        return;
    }
    CompositeComponentXmlBuilder builder(m_proxy.data(), true);
    const QString xml = builder.build(comps, {});
    if (xml.isEmpty()) {
        fail(tr("not all of its data could be read"));
        return;
    }
    m_xml = xml.toUtf8();
    LOG_DEBUG() << "move of" << m_paths << "into" << m_dstPath << "from:" << xml;
    // The first component is the anchor: its cell is what an undo returns to, and target cells are
    // measured from it.
    m_homeCell = comps.first()->position();
    m_sourceSubtree.clear();
    for (IComponent* c : std::as_const(comps))
        collectSubtree(c, &m_sourceSubtree);

    // The place: the cell asked for (a drop point, an undo), else where the
    // blocks are; the nearest free one of the destination.
    QPoint wanted;
    if (m_targetCell) {
        wanted = *m_targetCell - comps.first()->position();
    } else if (!m_pos.isNull()) {
        const double g = WiresheetViewData::instance()->gridUnitValue();
        // Turns the scene position into a cell, rounded to the nearest. With a grid unit of 10,
        // (123, 48) gives the cell (12, 5); a first block at (2, 1) then makes the offset (10, 4).
        // A position of (0, 0) counts as not given, so the offset stays (0, 0).
        wanted = QPointF(m_pos.x() / g, m_pos.y() / g).toPoint() - comps.first()->position();
    }
    const QPoint offset = freeOffset(data, quint16(m_dstCompId), comps, wanted);

    m_target = new CompositeComponent(quint16(m_dstCompId), m_proxy.data());
    m_target->setData(m_xml);
    m_target->setFixedOffset(offset);
    // A move keeps every value; a copy takes the defaults a copy takes.
    m_target->setKeepsValues(!m_keepSource);
    m_target->setAskForExternalLinks(m_ask);
    // Whole subtrees are given, not just the top components, because the delete takes along what
    // lies below them.
    m_target->setGoingIds(QSet<quint16>(m_sourceSubtree.begin(), m_sourceSubtree.end()));

    if (m_keepSource) {
        // A copy: one undo step that makes it; the sources stay.
        ISedonaData* d = deviceData();
        if (!m_undoStack || !d) {
            delete m_target;
            m_target = nullptr;
            fail(tr("the workspace was closed"));
            return;
        }
        // Set before the push, so that a connection lost during it does not end this helper a
        // second time. The command works with the target from here on, so m_target is cleared.
        // finished(true) says that the step was pushed.
        m_over = true;
        m_undoStack->push(new AddCompositeComponentsCommand(m_target, d));
        m_target = nullptr;
        emit finished(true, QString());
        deleteLater();
        return;
    }
    m_target->setParent(this);
    enter(Asking);
    if (m_over)
        return;
    // The outside-link question comes before anything is sent.
    QPointer<MoveComponentHelper> self(this);
    CompositeComponent* target = m_target;
    m_asking = true;
    m_target->askExternalLinksFirst([self, target](bool accepted) {
        if (!self) {
            // Given up while the question was open (fail left it open).
            target->deleteLater();
            return;
        }
        self->m_asking = false;
        if (self->m_over)
            return;
        if (!accepted) {
            self->fail(QString());
            return;
        }
        ISedonaData* now = self->deviceData();
        bool there = now && now->component(quint16(self->m_dstCompId));
        for (quint16 id : std::as_const(self->m_ids))
            there = there && now->component(id);
        if (!there) {
            self->fail(tr("a component to move or its destination was deleted on the device while the question "
                          "was open"));
            return;
        }
        self->startCreating();
    });
}

// Tracking and deferral are set before create, so that they apply to the requests it sends. A link
// into an input that the original still drives has to wait for the delete, since an input takes
// one link.
void MoveComponentHelper::startCreating()
{
    enter(Creating);
    if (m_over)
        return;
    m_target->setTracking(true);
    m_target->setDeferLinksIntoGoing(true);
    connect(m_target, &CompositeComponent::requestsSettled, this, &MoveComponentHelper::onCopySettled,
            Qt::QueuedConnection);
    connect(m_target, &CompositeComponent::linksStarting, this, [this] { enter(Linking); });
    m_target->create(true);
    // A copy that is settled already may send no further signal, so the check is scheduled by
    // hand. Should both arrive, the second finds m_over set or the stage moved on, and returns.
    if (m_target->isSettled())
        QTimer::singleShot(0, this, &MoveComponentHelper::onCopySettled);
}

// Serves both rounds of requests: in Relinking it passes on to onRelinked, otherwise the copy
// itself has settled. The delete of the originals is sent only from here, and only when the copy
// had no refusals.
void MoveComponentHelper::onCopySettled()
{
    if (m_over || !m_target || !m_target->isSettled())
        return;
    if (m_stage == Relinking) {
        onRelinked();
        return;
    }
    if (m_stage >= Deleting)
        return;
    if (m_target->hasRefusals()) {
        QStringList refused;
        for (const CompositeComponent::RequestStep& s : m_target->requestSteps()) {
            if (s.state == CompositeComponent::RequestStep::Refused
                || s.state == CompositeComponent::RequestStep::NotMade)
                refused << s.what;
        }
        // What exists of the copy goes again: the source is untouched.
        m_target->remove();
        m_over = true;
        const QString why = refused.isEmpty() ? tr("the device refused to create the copy")
                                              : tr("the device refused part of the copy:") + lines(refused);
        LOG_WARN() << "move of" << m_paths << "not made:" << why;
        const QString text = tr("%1 was not moved: %2\nThe part of the copy that was made is deleted again; %1 "
                                "stays where it was on device %3.")
                                 .arg(m_paths.join(QStringLiteral(", ")), why, m_deviceLabel);
        emit finished(false, why);
        QTimer::singleShot(0, qApp, [text] { Ask::warning(nullptr, nullptr, tr("Move Failed"), text); });
        deleteLater();
        return;
    }
    enter(Deleting);
    if (m_over)
        return;
    // The delete works through a second composite, made from the same XML but rooted in the old
    // parent.
    m_source = new CompositeComponent(m_oldParentId, m_proxy.data());
    m_source->setParent(this);
    m_source->setData(m_xml);
    // Marked before the request goes out, so that an interruption from now on lists the deletes as
    // unanswered rather than as not sent.
    m_deleteSent = true;
    m_source->remove();
    // The device answers in order: once the old parent is read again, the
    // delete has been carried out (or refused).
    m_read = new DeviceFreshRead(m_proxy.data(), this);
    m_read->addFolder(m_oldParentId);
    connect(m_read, &DeviceFreshRead::finished, this, &MoveComponentHelper::onDeleteChecked);
    connect(m_read, &DeviceFreshRead::failed, this, &MoveComponentHelper::onInterrupted);
    m_read->start();
}

// Judges the delete by the freshly read child list of the old parent, not by an answer of its own.
// If some originals are still listed, nothing is rolled back: the copy stays too, and the user is
// told that both exist.
void MoveComponentHelper::onDeleteChecked()
{
    if (m_over)
        return;
    ISedonaData* data = deviceData();
    IComponent* oldParent = data ? data->component(m_oldParentId) : nullptr;
    QStringList kept;
    for (int i = 0; i < m_ids.size(); ++i) {
        if (oldParent && oldParent->kidIds().contains(m_ids.at(i)))
            kept << m_paths.at(i);
    }
    if (!kept.isEmpty()) {
        m_over = true;
        const QString text = tr("The copy in %1 was made with its links, but device %2 did not delete %3: both "
                                "are on the device now.")
                                 .arg(m_dstPath, m_deviceLabel, kept.join(QStringLiteral(", ")));
        LOG_WARN() << text;
        emit interrupted(text);
        QTimer::singleShot(0, qApp, [text] { Ask::warning(nullptr, nullptr, tr("Move Failed"), text); });
        deleteLater();
        return;
    }
    m_deleteConfirmed = true;
    if (m_target && m_target->hasDeferredLinks()) {
        // The slots the original drove are free now.
        enter(Relinking);
        if (m_over)
            return;
        m_target->makeDeferredLinks();
        if (m_target->isSettled())
            QTimer::singleShot(0, this, &MoveComponentHelper::onCopySettled);
        return;
    }
    complete();
}

// The originals are gone by now, so a refused link does not undo the move: interrupted tells of it
// and complete still follows. Listeners can therefore get interrupted and then finished(true) for
// the same move.
void MoveComponentHelper::onRelinked()
{
    QStringList refused;
    for (const CompositeComponent::RequestStep& s : m_target->requestSteps()) {
        if (s.state == CompositeComponent::RequestStep::Refused || s.state == CompositeComponent::RequestStep::NotMade)
            refused << s.what;
    }
    if (!refused.isEmpty()) {
        const QString text = tr("%1 was moved into %2 on device %3, but these links were refused:%4")
                                 .arg(m_paths.join(QStringLiteral(", ")), m_dstPath, m_deviceLabel, lines(refused));
        LOG_WARN() << text;
        emit interrupted(text);
        QTimer::singleShot(0, qApp, [text] { Ask::warning(nullptr, nullptr, tr("Move Incomplete"), text); });
    }
    complete();
}

// movedTo goes out first, so that a command that started this move has the new ids before finished
// is emitted. Moves started by undo or redo have no undo stack and push no step. For the others,
// the push calls redo, which the new command skips the first time.
void MoveComponentHelper::complete()
{
    m_over = true;
    enter(Done);
    ISedonaData* data = deviceData();
    const QList<quint16> made = m_target ? m_target->topLevelCompIds() : QList<quint16>();
    IComponent* first = data && !made.isEmpty() ? data->component(made.first()) : nullptr;
    const QPoint firstCell = first ? first->position() : QPoint();
    emit movedTo(made, firstCell);
    if (m_undoStack && data) {
        auto state = std::make_shared<MoveState>();
        state->proxy = m_proxy;
        state->ids = made;
        state->home = m_oldParentId;
        state->destination = quint16(m_dstCompId);
        state->destinationCell = firstCell;
        state->homeCell = m_homeCell;
        auto* command = new MoveComponentsCommand(state);
        command->setText(tr("Move %1 into %2").arg(m_names.join(QStringLiteral(", ")), m_dstPath));
        m_undoStack->push(command);
    }
    emit finished(true, QString());
    deleteLater();
}

// Builds the account of an interrupted move from the state of each request. The deletes are not
// among the copy's steps, so they are added by path and judged by m_deleteSent and
// m_deleteConfirmed. Before the Linking stage, one general line stands for the links and inner
// components.
QString MoveComponentHelper::stepsInWords() const
{
    QStringList confirmed;
    QStringList unanswered;
    QStringList notSent;
    QStringList refused;
    if (m_target) {
        for (const CompositeComponent::RequestStep& s : m_target->requestSteps()) {
            switch (s.state) {
            case CompositeComponent::RequestStep::Confirmed:
                confirmed << s.what;
                break;
            case CompositeComponent::RequestStep::Sent:
                unanswered << s.what;
                break;
            case CompositeComponent::RequestStep::Refused:
                refused << s.what;
                break;
            case CompositeComponent::RequestStep::NotMade:
                notSent << s.what;
                break;
            case CompositeComponent::RequestStep::Waiting:
                notSent << tr("%1 (made once the original is deleted)").arg(s.what);
                break;
            }
        }
    }
    if (m_stage < Linking)
        notSent << tr("the links of the copy, and the components below it, if any");
    QStringList deletes;
    for (const QString& path : m_paths)
        deletes << tr("delete of %1").arg(path);
    if (!m_deleteSent)
        notSent = deletes + notSent;
    else if (m_deleteConfirmed)
        confirmed << deletes;
    else
        unanswered << deletes;
    QString text = tr("Confirmed by the device:") + (confirmed.isEmpty() ? tr(" nothing") : lines(confirmed));
    if (!unanswered.isEmpty())
        text += QLatin1Char('\n')
            + tr("Sent, but no answer came; the device may still carry these out when it runs again:")
            + lines(unanswered);
    if (!refused.isEmpty())
        text += QLatin1Char('\n') + tr("Refused by the device:") + lines(refused);
    if (!notSent.isEmpty())
        text += QLatin1Char('\n') + tr("Not sent:") + lines(notSent);
    return text;
}

// Before Creating nothing was sent to change the device, so the move simply fails. Later the
// device may hold part of the copy, or copy and original; nothing is rolled back, the steps are
// reported and a MoveAftermath takes over.
void MoveComponentHelper::onInterrupted(const QString& why)
{
    if (m_over)
        return;
    if (m_stage < Creating) {
        fail(why);
        return;
    }
    m_over = true;
    const QString text = tr("Moving %1 into %2 on device %3 was interrupted: %4.")
                             .arg(m_paths.join(QStringLiteral(", ")), m_dstPath, m_deviceLabel, why)
        + QLatin1Char('\n') + stepsInWords() + QLatin1Char('\n')
        + tr("When the device answers again (in this session, or once it is opened again), %1 and %2 are read and "
             "what the device holds is said; where the original is deleted by then, the links of the copy that the "
             "device lacks are made.")
              .arg(m_oldParentPath, m_dstPath);
    LOG_WARN() << text;
    // What to look for once the device answers again: the copies by the
    // paths that were asked for, the links as the copy should have them.
    QList<MoveAftermath::Moved> moved;
    for (int i = 0; i < m_paths.size(); ++i) {
        MoveAftermath::Moved m;
        m.sourcePath = m_paths.at(i);
        moved << m;
    }
    if (m_target) {
        // Steps for components directly under the destination are matched to the moved components
        // by their order. With two components and a single such step, moved[0] gets a copy path
        // and moved[1] keeps an empty one, which the aftermath reads as a copy that was not sent.
        int top = 0;
        for (const CompositeComponent::RequestStep& s : m_target->requestSteps()) {
            if (s.path.isEmpty() || s.parentId != quint16(m_dstCompId) || top >= moved.size())
                continue;
            moved[top].copyPath = s.path;
            ++top;
        }
    }
    // Ends inside the moved components are written relative to them
    // ("offset.out", "offset/inner.in"): named by the copies' paths.
    const auto copyEnd = [&](const QString& inside) {
        // Cuts at the first dot or slash: "offset/inner.in" splits at index 6 into the name
        // "offset" and the rest "/inner.in", so a copy at "b/offset1" gives "b/offset1/inner.in".
        // A name not among the moved ones, or a copy without a path, gives an empty text, and the
        // link is dropped below.
        const int cut = inside.indexOf(QRegularExpression(QStringLiteral("[./]")));
        const QString top = cut < 0 ? inside : inside.left(cut);
        const int i = m_names.indexOf(top);
        const QString copy = i >= 0 && i < moved.size() ? moved.at(i).copyPath : QString();
        return copy.isEmpty() ? QString() : copy + (cut < 0 ? QString() : inside.mid(cut));
    };
    QStringList expected;
    if (m_target) {
        const QSet<quint16>& inside = m_target->refIds();
        // Excluded links are compared by value, as the lists hold pointers. An end outside the
        // moved components keeps the path written in the link data.
        for (const LinkData* l : m_target->links() + m_target->madeLinks()) {
            if (std::any_of(m_target->excludedLinks().begin(), m_target->excludedLinks().end(),
                            [l](const LinkData* e) { return *e == *l; }))
                continue;
            const QString from = inside.contains(l->fromCompId) ? copyEnd(l->fromPath) : l->fromPath;
            const QString to = inside.contains(l->toCompId) ? copyEnd(l->toPath) : l->toPath;
            if (!from.isEmpty() && !to.isEmpty())
                expected << from + QStringLiteral(" -> ") + to;
        }
    }
    // A read that went unanswered leaves the session open: the device is
    // looked at again in it.
    auto* proxy = qobject_cast<SedonaProxy*>(m_proxy.data());
    const bool open = proxy && proxy->connection() && !proxy->isClosing();
    new MoveAftermath(open ? proxy : nullptr, m_address, m_deviceLabel, m_oldParentPath, m_dstPath, moved, expected);
    emit interrupted(text);
    QTimer::singleShot(0, qApp, [text] { Ask::warning(nullptr, nullptr, tr("Move Interrupted"), text); });
    deleteLater();
}

// Ends a move that failed before the copy was begun. An empty why means that the user declined:
// finished(false) is still emitted, but no box is shown. The target is detached while its question
// is open, so that it outlives the helper until the callback disposes of it.
void MoveComponentHelper::fail(const QString& why)
{
    if (m_over)
        return;
    m_over = true;
    if (m_target && m_target->parent() == this) {
        m_target->reset();
        // An open outside-link question stays until it is answered; its
        // answer then changes nothing.
        if (m_asking)
            m_target->setParent(nullptr);
    }
    emit finished(false, why);
    if (why.isEmpty()) {
        // The user said no: nothing to report.
        deleteLater();
        return;
    }
    const QString what = m_paths.isEmpty() ? tr("The component") : m_paths.join(QStringLiteral(", "));
    LOG_WARN() << "move of" << what << "not made:" << why;
    const QString text = (m_keepSource ? tr("%1 was not copied: %2.\nNothing was changed on device %3.")
                                       : tr("%1 was not moved: %2.\nNothing was changed on device %3."))
                             .arg(what, why, m_deviceLabel);
    // Said from the event loop, never inside the reply that ended the move,
    // and also when the workspace that asked for the move is gone by then:
    // the box belongs to no window, so that closing the device's dialogs
    // does not take it away.
    QTimer::singleShot(0, qApp, [text] { Ask::warning(nullptr, nullptr, tr("Move Failed"), text); });
    deleteLater();
}
