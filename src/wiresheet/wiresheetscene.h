#pragma once

#include "component_identity.h"
#include "i_custom_view.h"
#include "icomponent.h"

#include <QGraphicsScene>
#include <QHash>
#include <QPair>
#include <QPointer>
#include <QUndoStack>
#include <QVariantHash>

#include <functional>

class AddComponentCommand;
class AddCompositeComponentsCommand;
class QUndoCommand;
class ISedonaData;
class Link;
class MoveComponentHelper;
class QGraphicsLineItem;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QMimeData;
class QTimer;
class SedonaProxy;

// The loader of a whole application through its application file (the
// device workspace's full data loader). It reports the end of its work with
// exactly one of its two signals.
class IFullDataLoader : public QObject
{
    Q_OBJECT

public:
    explicit IFullDataLoader(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    // False, with the reason logged and no signal to come, when it cannot begin.
    virtual bool start() = 0;

signals:
    void dataLoadSuccess();
    void dataLoadFailure();
};

namespace WireSheet {

class ComponentItem;
class LinkItem;
class SlotItem;

// A link to make as soon as a component a quick-link drop asked for has arrived.
struct PendingLink
{
    quint16 kitId = 0;
    quint16 typeId = 0;
    QString name;
    // The composite the component is created in.
    quint16 parentId = 0;
    // Told apart from other records of the same name (set by the scene).
    quint32 serial = 0;
    quint16 fromCompId = 0;
    quint8 fromSlotId = 0;
    quint8 toSlotId = 0;
};

// The scene of one wire sheet: the children of one component as blocks and
// the links that touch them, kept in step with the device, and every gesture
// turned into an undo command.
class WireSheetScene : public QGraphicsScene, public IClipboard
{
    Q_OBJECT
    Q_INTERFACES(IClipboard)

public:
    using FullDataLoaderFactory = std::function<IFullDataLoader*(ISedonaData*, QObject*)>;

    WireSheetScene(IComponent* composite, SedonaProxy* sedonaProxy, QUndoStack* undoStack, QObject* parent = nullptr);
    ~WireSheetScene() override;

    // How the first sheet of a connection loads the whole application; set
    // by the device workspace. Without it that road ends at once.
    static void setFullDataLoaderFactory(FullDataLoaderFactory factory);

    void renderScene();
    IComponent* composite() const;
    SedonaProxy* proxy() const;
    ISedonaData* deviceData() const;
    QUndoStack* undoStack() const { return m_undoStack.data(); }
    bool isLoaded() const { return m_loaded; }

    QList<ComponentItem*> componentItems(bool selectedOnly = false, bool sortById = false) const;
    QList<quint16> componentIds(bool selectedOnly = false) const;
    QList<IComponent*> components(bool selectedOnly = false) const;
    ComponentItem* componentItem(int compId) const;
    ComponentItem* componentItemAt(QPointF scenePos, bool includeSelected) const;
    QList<LinkItem*> linkItems(bool selectedOnly = false) const;
    QList<LinkItem*> linkItemsOf(SlotItem* slot) const;
    bool isLinked(quint32 fromRef, quint32 toRef, LinkItem** item = nullptr) const;
    void flashLink(quint32 fromRef, quint32 toRef);
    bool isComponentShown(quint32 ref) const;
    QList<Link*> uniqueChildLinks() const;
    void updateLinkItems(const QList<QGraphicsItem*>& items);
    // Routes again every link the block lies across.
    void updateLinksAcross(ComponentItem* block);
    // A block grew or shrank (rows shown or hidden): the links near its old
    // and new outline are routed again once the event that changed it has
    // ended, each link once however many blocks changed.
    void blockResized(ComponentItem* block, const QRectF& oldRect);
    void destroyItem(QGraphicsItem* item);
    // Every block on the sheet (the link router's obstacles), in no
    // particular order; kept until a block comes or goes.
    const QList<QGraphicsItem*>& blockItems() const;
    void blocksChanged() { m_blocksKnown = false; }
    // Shows the block's new values with those of every other block whose
    // values arrive until the next frame (one repaint for them all).
    void showValuesAtNextFrame(ComponentItem* block);

    // Loading of the whole sheet's data.
    bool loadAllComponentsByAppFile();
    bool loadAllComponentsBySox();
    // True when every selected block has its whole subtree loaded; otherwise
    // starts loading the first that has not, shows the busy label and returns
    // false: `retryMember` of `receiver` is called as each stage arrives.
    template <typename Receiver, typename Owner>
    bool loadSelectedComponents(const QString& busyLabel, void (Owner::*retryMember)(), Receiver* receiver);

    // Editing operations.
    static AddComponentCommand* buildAddComponentCommand(QPointF pos, int kitId, int typeId, QString& name,
                                                         IComponent* parent, ISedonaData* data,
                                                         const QVariantHash& props);
    QString createComponent(QPointF pos, int kitId, int typeId, const QVariantHash& props = {});
    void linkComponents(quint32 fromRef, quint32 toRef);
    void deleteLink(quint32 fromRef, quint32 toRef);
    void doAlignment(int alignment);
    void moveComponents(QPointF delta, const QList<quint16>& ids);
    // The cell where a child's block is shown: its stored cell, or, when
    // children before it in the composite are stored at the same cell (as
    // components never placed by a tool are), beside them in the row where
    // no other block is, so that every block can be seen. A block keeps its
    // place in the row while its stored cell stays the same: moving one
    // block away moves no other. Nothing is written to the device.
    QPoint shownCell(IComponent* component) const;
    bool selectComponent(int compId);
    void selectLinkedItems(quint16 compId);
    void selectLinkItems(quint32 fromRef, quint32 toRef);

    void addPendingLink(const PendingLink& link);
    const QList<PendingLink>& pendingLinks() const { return m_pendingLinks; }

    // Composite data of the selection, and components created from composite data.
    QString componentsToXml(const QList<ComponentItem*>& items, const QHash<QString, QString>& props, bool recursive);
    QString createCompositeXml(const QHash<QString, QString>& props, bool recursive);
    QString createCompositeXml(bool recursive);
    QString createCompositeXml(bool recursive, const QHash<QString, QString>& props)
    {
        return createCompositeXml(props, recursive);
    }
    static AddCompositeComponentsCommand* buildCreateCompositeDataCommand(const QPointF* pos, quint16 parentCompId,
                                                                          const QByteArray& xml, ISedonaData* data,
                                                                          QStringList* errors,
                                                                          QUndoCommand* parent = nullptr);
    void addCompositeData(const QByteArray& xml, const QPointF* pos, IComponent* parent = nullptr);
    void addCompositeData(const QMimeData* mimeData, const QPointF* pos = nullptr);
    void doMoveInside(IComponent* target, bool keepSource);

    // IClipboard
    void doCopy(bool loadData) override;
    void doCut() override;
    void doPaste() override;
    void doDelete(bool loadData) override;
    void doSelectAll() override;
    bool isCopyEnabled() override;
    bool isPasteEnabled() override;
    bool isDeleteEnabled() override;

signals:
    void busyWorkStarted(QString label);
    void busyWorkDone();
    void layoutRenderDone();
    void componentActivated(IComponent* pComponent);
    // A status text for the window's status bar, with its time-out in ms.
    void updateStatusMessage(const QString& text, int timeoutMs);
    void invalidCompositeData(QStringList errors);
    void activateLinkedComp(quint16 parentCompId, quint16 linkedCompId);
    void linkLayoutChanged();
    void createLinkRequested(QString srcRefPath, QString dstRefPath);
    void compSlotDrop(QPointF srcPt, QPointF dstPt, quint16 fromCompId, quint8 fromSlotId);

public slots:
    // Gives up the busy work the user waits for: a copy, cut, delete or move
    // waiting for its data is dropped and never acts later.
    void cancelBusyWork();
    void finishLoading();
    void renderComponentGraph();
    void renderComponents(bool doSubscription);
    void renderComponents();
    void renderLinks();
    void onSubscribeObjects();
    // Subscribes the components this sheet has not subscribed yet, or
    // releases every subscription it made. Subscriptions are counted per
    // component across the device's views: each sheet counts its own once,
    // whichever other view (the parent folder's sheet showing this folder
    // as a block) holds the same components.
    void subscribeOwn(const QList<IComponent*>& components);
    void releaseOwnSubscriptions();
    void onComponentDestroyed(IComponent* pComp);
    void onViewDataChanged();
    void onCompPosChanged(const WireSheet::ComponentItem* pItem, QPointF oldPt, QPointF newPt);
    void onCompItemDestroyed(QRectF compRt);
    void onCreateLinkRequested(int srcCompId, QString dstRefPath);
    void processPendingLinks(IComponent* pComp);
    // Only what this session adds is selected: the block of a component the
    // device made at this session's request, now or once it is drawn. What
    // another session adds is drawn and left unselected.
    void onComponentAddedHere(quint16 compId);
    void onLayoutRendered();
    void doAutoArrangement(const QRect& rect, bool vertical);
    void copySlot(bool loadData);
    void copySlot();
    void cutSlot();
    void deleteSlot(bool loadData);
    void deleteSlot();
    void onCompSlotDrop(QPointF srcPt, QPointF dstPt, quint16 fromCompId, quint8 fromSlotId);

protected:
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    // The status bar says what a move or copy waits for on the device.
    void reportMoveStatus(MoveComponentHelper* helper);
    friend class WireSheetSelectionTask;
    using SelectionAction = std::function<void(WireSheetScene*, const QList<ComponentItem*>&)>;
    // Runs the action on the blocks selected now; with loadData once their
    // subtrees are loaded, showing the busy label while it waits; with
    // fresh once their subtrees were read from the device anew (what a
    // copy is made from).
    void startSelectionTask(bool loadData, const QString& busyLabel, SelectionAction action, bool fresh = false);
    void copyItems(const QList<ComponentItem*>& items, bool cut = false);
    void deleteItems(const QList<ComponentItem*>& items);
    void dropPendingLink(quint32 serial);
    // The item under the point that may take a drop: the scene's own drag
    // line, preview and icon are no targets.
    QGraphicsItem* dropTargetAt(const QPointF& scenePos) const;
    // Whether a drag comes from a view of this scene (only then may a
    // composite drop move this sheet's components).
    bool isOwnDrag(QGraphicsSceneDragDropEvent* event) const;
    void updateSlotDragLine(QGraphicsSceneDragDropEvent* event);
    void pushCommand(QUndoCommand* command);
    QList<QGraphicsItem*> itemsNear(const QRectF& rect) const;
    // Drawing of a large sheet runs in slices: the blocks waiting to be
    // made, then one pass over the links.
    void makeBlocks();
    void makeLinks();
    void continueDrawingLater();
    bool isDrawing() const;
    // layoutRenderDone is sent once the drawing asked for is complete.
    void announceLayoutWhenDrawn();
    void announceLayoutIfDrawn();

    QPointer<SedonaProxy> m_sedonaProxy;
    QPointer<IComponent> m_composite;
    QGraphicsLineItem* m_slotDragLine;
    QGraphicsRectItem* m_dropPreview;
    QGraphicsPixmapItem* m_moveInsideIcon;
    QPoint m_dragOffset;
    bool m_loaded = false;
    QTimer* m_subscribeTimer = nullptr;
    // The components this sheet subscribed (its folder and its blocks), by
    // id; an entry counts while its component lives (an id may be used again
    // by a new component).
    QHash<quint16, QPointer<IComponent>> m_ownSubscriptions;
    QPointer<QUndoStack> m_undoStack;
    QList<PendingLink> m_pendingLinks;
    // Children this session added whose blocks are not drawn yet; each is
    // selected when its block comes, if it is still that component.
    QHash<quint16, ComponentIdentity> m_ownArrivals;
    void selectOwnBlock(ComponentItem* block);
    quint32 m_pendingSerial = 0;
    // Blocks by component id, entered as they are drawn (blocks are made
    // nowhere else); an entry counts only while its block is alive, on this
    // scene and still of that id.
    QHash<int, QPointer<ComponentItem>> m_blockIndex;
    QList<QPair<quint16, bool>> m_blocksToMake;
    QSet<quint16> m_blocksQueued;
    bool m_childrenMissing = false;
    struct LinkPass
    {
        bool active = false;
        QList<QPair<quint32, quint32>> ends;
        QHash<QPair<quint32, quint32>, LinkItem*> shown;
        // Compared, never followed: an item may go while the pass waits.
        QSet<LinkItem*> kept;
    };
    LinkPass m_linkPass;
    bool m_linksWanted = false;
    // Outlines of resized blocks whose links wait to be routed again.
    QList<QPair<QPointer<ComponentItem>, QRectF>> m_resized;
    bool m_layoutWanted = false;
    bool m_drawingScheduled = false;
    QList<QPointer<ComponentItem>> m_valuesWaiting;
    QTimer* m_valueFrame = nullptr;
    mutable QList<QGraphicsItem*> m_blocks;
    mutable bool m_blocksKnown = false;
    bool isIndexedBlock(const ComponentItem* item, int compId) const;
    // Work waiting for data: the scene's own tasks, and the components a
    // caller of loadSelectedComponents waits on (with its retry member).
    QList<QPointer<QObject>> m_tasks;
    // Each takes back one retry connection made for a caller.
    QList<std::function<void()>> m_waiting;
};

template <typename Receiver, typename Owner>
bool WireSheetScene::loadSelectedComponents(const QString& busyLabel, void (Owner::*retryMember)(), Receiver* receiver)
{
    for (IComponent* c : components(true)) {
        if (!c)
            continue;
        if (!c->loadDescendantData(AllSections, retryMember, receiver)) {
            // Remembered so that Cancel can take the retry back.
            m_waiting.append([component = QPointer<IComponent>(c), target = QPointer<Receiver>(receiver), retryMember] {
                if (component && target)
                    component->cancelDescendantData(retryMember, target.data());
            });
            emit busyWorkStarted(busyLabel);
            return false;
        }
    }
    emit busyWorkDone();
    return true;
}

// One copy, cut, delete or move of the blocks that were selected when it was
// asked: it waits until their data is loaded, then acts on exactly those
// blocks (or on nothing when one is gone), and deletes itself.
class WireSheetSelectionTask : public QObject
{
    Q_OBJECT

public:
    WireSheetSelectionTask(WireSheetScene* scene, const QList<quint16>& ids, const QString& busyLabel,
                           std::function<void(WireSheetScene*, const QList<ComponentItem*>&)> action);

public slots:
    void run();

private:
    QPointer<WireSheetScene> m_scene;
    QList<quint16> m_ids;
    // The components of those blocks when it was asked: an id another
    // component took meanwhile is not theirs.
    QList<ComponentIdentity> m_identities;
    QString m_busyLabel;
    std::function<void(WireSheetScene*, const QList<ComponentItem*>&)> m_action;
    bool m_waiting = false;
    bool m_done = false;

public:
    // Reads the subtrees from the device before the action.
    bool fresh = false;

private:
    bool m_freshStarted = false;
    bool m_freshDone = false;
    void wait();
    void giveUp(const QString& why);
    // Ends without the action, saying why in the status bar.
    void end(const QString& why);
};

} // namespace WireSheet
