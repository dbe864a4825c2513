#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QList>
#include <QPair>
#include <QUndoCommand>
#include <QVariant>

class IComponent;
class ISedonaData;
class QUndoStack;
class SedonaProxy;

// Slot references: component id in bits 0 to 15, slot id in bits 16 to 23.
inline quint32 slotRef(quint16 compId, quint8 slotId)
{
    return quint32(compId) | (quint32(slotId) << 16);
}
inline quint16 refCompId(quint32 ref) { return quint16(ref & 0xFFFF); }
inline quint8 refSlotId(quint32 ref) { return quint8((ref >> 16) & 0xFF); }

// A step that keeps the proxy's edit keys of the requests its latest redo
// and its latest undo sent, so that a request the device refuses takes the
// step out of the history (dropRefusedEdit).
// An undo of a step whose requests the device has not answered yet is held
// back: it is sent once they are answered, in the order the undos were
// asked for, and the user is told that it waits (holdUndo).
class HeldUndos;

class RefusableStep
{
public:
    // What the device's refusal of the request sent under `key` means for
    // the step: not one of its requests; one of several requests, the step
    // stays for those the device may have taken (a merged write: the step
    // now ends at the value before it); or the step is no step, the device
    // refused every request of its latest redo or undo.
    enum class Refusal { NotMine, Narrowed, NoStep };
    virtual ~RefusableStep();
    virtual Refusal refused(quint64 key);

protected:
    // The keys of the requests the step's latest redo sent.
    virtual QList<quint64> sentKeys() const { return m_redoKeys; }
    // Before an undo is sent: when the device has not answered requests of
    // the latest redo, or an undo held before this one waits, the undo is
    // held and `undo` runs later (true); else nothing is done (false).
    bool holdUndo(ISedonaData* data, std::function<void()> undo);
    // Before a redo is sent: a held undo of the step is given up, and the
    // redo has nothing to send either (true).
    bool dropHeldUndo();

    // Runs `send` and keeps the keys of what it sent through the proxy.
    void sendTracked(SedonaProxy* proxy, bool undoing, const std::function<void()>& send);
    // sendTracked with the proxy of `data`; `send` runs without one too.
    void sendTracked(ISedonaData* data, bool undoing, const std::function<void()>& send);

    QList<quint64> m_redoKeys;
    QList<quint64> m_undoKeys;
    // How many requests of the latest redo and undo the device refused.
    int m_redoRefused = 0;
    int m_undoRefused = 0;

private:
    QPointer<HeldUndos> m_heldIn;
};

// Adds one component on the device; undo deletes the child found again by
// type and name, so it keeps working after the component was re-created.
class AddComponentCommand : public QUndoCommand, public RefusableStep
{
public:
    AddComponentCommand(int x, int y, int kitId, int typeId, int parentId, const QString& name,
                        const QVariant& initialValues, ISedonaData* data, QUndoCommand* parent = nullptr);
    ~AddComponentCommand() override;
    void undo() override;
    void redo() override;

    QPoint cell() const { return QPoint(m_x, m_y); }
    QString name() const { return m_name; }
    // Told of each creation request's outcome: true when the device created
    // the component, false when it was refused or answered with an error.
    void setReplyHandler(std::function<void(bool created)> handler) { m_replyHandler = std::move(handler); }

private:
    std::function<void(bool)> m_replyHandler;
    int m_x;
    int m_y;
    int m_kitId;
    int m_typeId;
    quint16 m_parentId;
    QString m_name;
    QVariant m_initialValues;
    QPointer<ISedonaData> m_data;
};

// Moves components; positions are kept by type and name, so a child
// re-created under a new id is found again.
class ReposComponentCommand : public QUndoCommand, public RefusableStep
{
public:
    ReposComponentCommand(const QHash<quint16, QPoint>& positions, IComponent* parentComposite, ISedonaData* data,
                          QUndoCommand* parent = nullptr);
    ~ReposComponentCommand() override;
    void undo() override;
    void redo() override;

    QHash<quint16, QPoint> positionsById(const QHash<QString, QPoint>& positions) const;
    const QHash<QString, QPoint>& newPositions() const { return m_newPositions; }
    const QHash<QString, QPoint>& oldPositions() const { return m_oldPositions; }

private:
    QPointer<IComponent> m_parentComposite;
    QPointer<ISedonaData> m_data;
    QHash<QString, QPoint> m_newPositions;
    QHash<QString, QPoint> m_oldPositions;
};

// Creates (create true) or removes one link.
class LinkComponentCommand : public QUndoCommand, public RefusableStep
{
public:
    LinkComponentCommand(bool create, quint32 fromRef, quint32 toRef, ISedonaData* data,
                         QUndoCommand* parent = nullptr);
    ~LinkComponentCommand() override;
    void undo() override;
    void redo() override;

    bool hasEnds() const;
    bool isLinked() const;
    // `done` learns, from the event loop and while `context` lives, whether
    // the device confirmed the link the next redo asks for.
    void onNextLinkAnswered(QObject* context, std::function<void(bool confirmed)> done);

private:
    void link(bool make);
    // The link's two ends with their slots, in words.
    QString linkText() const;
    // Says that the link just asked for is drawn once the device answers,
    // and that it was made when it did.
    void tellWhenAnswered(SedonaProxy* proxy, quint64 key);

    quint8 m_create;
    quint32 m_fromRef;
    quint32 m_toRef;
    QPointer<ISedonaData> m_data;
    QPointer<QObject> m_answerContext;
    std::function<void(bool)> m_answered;
};

// Writes one slot value; successive edits of one slot merge into one step.
class EditPropertyCommand : public QUndoCommand, public RefusableStep
{
public:
    EditPropertyCommand(quint16 componentId, quint8 slot, const QVariant& value, ISedonaData* data,
                        QUndoCommand* parent = nullptr);
    ~EditPropertyCommand() override;
    void undo() override;
    void redo() override;
    int id() const override { return 1; }
    bool mergeWith(const QUndoCommand* other) override;

    quint16 componentId() const { return m_componentId; }
    quint8 slotId() const { return m_slot; }
    QVariant newValue() const { return m_newValue; }
    QVariant oldValue() const { return m_oldValue; }
    // Whether the old value is the device's value at the moment of the
    // edit: false when the device never reported the slot's section in this
    // session (the cache holds a default or a value of the application
    // file), and an undo would write a value the device never held.
    bool oldValueKnown() const { return m_oldKnown; }

    // A refused write of several merged ones leaves the step ending at the
    // value before it.
    Refusal refused(quint64 key) override;

protected:
    QList<quint64> sentKeys() const override;
    // Sends the value (the new one, or the old one on undo).
    virtual void send(SedonaProxy* proxy, const QVariant& value);
    void sendNew();
    void sendOld();
    SedonaProxy* proxy() const;
    // Runs `send` on the proxy and keeps the key of what it sent with the
    // value, in the step's writes or in its undo requests.
    void sendValue(const std::function<void(SedonaProxy*)>& send, const QVariant& value, bool undoing);

    quint16 m_componentId;
    quint8 m_slot;
    QVariant m_newValue;
    QPointer<ISedonaData> m_data;
    QVariant m_oldValue;
    // The writes of the latest redo (with merged ones), by the proxy's edit
    // key, with the value each sent.
    QList<QPair<quint64, QVariant>> m_writes;
    bool m_oldKnown = false;

private:
    friend class EditAwaitingOldValue;
    friend void pushEdit(QUndoStack* stack, EditPropertyCommand* edit);
    // The next redo sends nothing: the write went out before the step was
    // offered.
    bool m_skipNextRedo = false;
};

// Offers an edit as a step of the stack (pushing it writes the value) when
// its old value is known. Otherwise the value is written at once and the
// step is offered only when the device tells the value the slot held before
// it took the write (a report of the slot's section that comes before the
// device's answer to the write) while no other step was done or undone
// since; else it is no step, and the user is told so.
void pushEdit(QUndoStack* stack, EditPropertyCommand* edit);

// Drops the edit step of the stack that sent the request the device refused
// (`key`, the proxy's edit key): a refused request is no step to undo or
// redo. A step of several merged writes ends at the value before the
// refused one. True when a step of the stack sent it.
bool dropRefusedEdit(QUndoStack* stack, quint64 key);

// Renames one component; successive renames merge into one step.
class EditNamePropertyCommand : public EditPropertyCommand
{
public:
    EditNamePropertyCommand(quint16 componentId, quint8 slot, const QVariant& value, ISedonaData* data,
                            QUndoCommand* parent = nullptr);
    ~EditNamePropertyCommand() override;
    void undo() override;
    void redo() override;
    int id() const override { return 2; }
    bool mergeWith(const QUndoCommand* other) override;

protected:
    void send(SedonaProxy* proxy, const QVariant& value) override;
};
