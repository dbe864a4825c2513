#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

class IComponent;
class IComponentLoader;
class ISedonaData;
class QUndoStack;

// Moves one component with its subtree and links into another composite:
// its data is loaded, then one undo step deletes it and creates it anew
// under the destination. Deletes itself when done.
class MoveComponentHelper : public QObject
{
    Q_OBJECT

public:
    static bool canMove(ISedonaData* data, quint16 compId, quint16 dstCompId);
    static MoveComponentHelper* create(QObject* proxy, QObject* undoStack, QObject* parent);

    void moveComponent(quint16 compId, quint16 dstCompId, QPointF pos);
    int destinationId() const { return m_dstCompId; }

public slots:
    void doMove(IComponent* pComponent, IComponentLoader* pLoader);

private:
    MoveComponentHelper(QObject* proxy, QObject* undoStack, QObject* parent);

    QPointer<QObject> m_proxy;
    QPointer<QUndoStack> m_undoStack;
    int m_dstCompId = -1;
};
