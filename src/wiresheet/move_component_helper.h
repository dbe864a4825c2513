#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class CompositeComponent;
class DeviceFreshRead;
class IComponent;
class IComponentLoader;
class ISedonaData;
class QUndoStack;

// Moves components with their subtrees and links into another composite,
// or copies them there. What the copy is made from (config and runtime
// values, links, the whole subtree) is read from the device at the moment
// of the move, whatever the device data already held. The copy is created
// and linked first; the source is deleted only once the device confirmed
// every request of the copy, so a move never leaves the device without the
// component or one of its links. When the device stops answering part way,
// the message says which requests the device confirmed and which it may
// still carry out, and once the device is opened again the two folders are
// read and what the device holds is said. A successful move is one undo
// step (undo moves the components back the same way). Deletes itself when
// done.
class MoveComponentHelper : public QObject
{
    Q_OBJECT

public:
    // The steps of a move, in order; stageEntered is emitted as each
    // begins, before its requests go out.
    enum Stage { Reading, Asking, Creating, Linking, Deleting, Relinking, Done };
    Q_ENUM(Stage)

    static bool canMove(ISedonaData* data, quint16 compId, quint16 dstCompId);
    static MoveComponentHelper* create(QObject* proxy, QObject* undoStack);

    // One component (a tree drop or a drop of a tree node on a sheet): with
    // a drop point (scene pixels) its block goes to the cell under it,
    // otherwise it keeps its cell; the nearest free cell either way.
    void moveComponent(quint16 compId, quint16 dstCompId, QPointF pos);
    // Components of one parent (a sheet selection) into the composite; a
    // copy when keepSource is set (the sources stay). Blocks keep their
    // cells, or the nearest free ones.
    void moveComponents(const QList<quint16>& ids, quint16 dstCompId, bool keepSource);
    int destinationId() const { return m_dstCompId; }

    // The first block goes to this cell (undo and redo of a move); the
    // outside links are made as they were, without asking.
    void setTargetCell(const QPoint& cell) { m_targetCell = cell; }
    void setAskForExternalLinks(bool ask) { m_ask = ask; }
    // While a step waits on the device, `report` gets a line that says so
    // (for a status bar); an empty one once it no longer waits (a question
    // to the user, the end of the move). Set before the move starts and
    // before other connections to finished.
    void setStatusReport(std::function<void(const QString& text)> report);
    // What the move does ("Moving /play/rampA into /play/sub") while a step
    // waits on the device, else empty; the status line says it with the
    // device.
    // A move that waits its turn behind another says so.
    QString waitingWork() const;
    QString statusLine() const;
    // Where an interrupted move left both original and copy and the offer to
    // make the copy's missing links is still open: the sentence saying that
    // deleting these components takes the original's links with it; empty
    // when none of them is such an original.
    static QString originalGoingWithLinks(const QObject* proxy, ISedonaData* data, const QList<quint16>& ids);
    // The moves and copies of the device that wait on it now.
    static QList<MoveComponentHelper*> waitingOn(const QObject* proxy);

    // The offset nearest to `wanted` at which the blocks of `moved` land
    // on no block of the composite `into` (except those of `ignore`) where
    // its sheet shows them, with room for links around each, inside the
    // sheet.
    static QPoint freeOffset(ISedonaData* data, quint16 into, const QList<IComponent*>& moved, const QPoint& wanted,
                             const QList<quint16>& ignore = {});

signals:
    void stageEntered(MoveComponentHelper::Stage stage);
    // The move was made (true), or given up without a change on the device
    // (false); `why` says why in words (empty when the user said no).
    void finished(bool moved, const QString& why);
    // The device stopped answering part way, or kept a source: the text
    // says what it confirmed and what it may still carry out.
    void interrupted(const QString& text);
    // The ids of the new top-level components and the cell of the first.
    void movedTo(const QList<quint16>& ids, const QPoint& firstCell);

public slots:
    void doMove(IComponent* pComponent, IComponentLoader* pLoader);

private:
    MoveComponentHelper(QObject* proxy, QObject* undoStack);
    ISedonaData* deviceData() const;
    void enter(Stage stage);
    // Starts once no move asked for before it on the device is under way.
    void startInTurn();
    MoveComponentHelper* movingBefore() const;
    void onRead();
    void startCreating();
    void onCopySettled();
    void onDeleteChecked();
    void onRelinked();
    void onInterrupted(const QString& why);
    void fail(const QString& why);
    void complete();
    QString stepsInWords() const;

    QPointer<QObject> m_proxy;
    QPointer<QUndoStack> m_undoStack;
    int m_dstCompId = -1;
    QList<quint16> m_ids;
    quint16 m_oldParentId = 0;
    bool m_keepSource = false;
    bool m_ask = true;
    std::optional<QPoint> m_targetCell;
    QPointF m_pos;
    QPoint m_homeCell;
    QStringList m_paths;
    QStringList m_names;
    QList<quint16> m_sourceSubtree;
    QString m_oldParentPath;
    QString m_dstPath;
    QString m_deviceLabel;
    QString m_waiting;
    QString m_address;
    QByteArray m_xml;
    Stage m_stage = Reading;
    bool m_over = false;
    bool m_queued = false;
    bool m_asking = false;
    bool m_deleteSent = false;
    bool m_deleteConfirmed = false;
    QPointer<DeviceFreshRead> m_read;
    std::function<void(const QString&)> m_report;
    CompositeComponent* m_target = nullptr;
    CompositeComponent* m_source = nullptr;
};
