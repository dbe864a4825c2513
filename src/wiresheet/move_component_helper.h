#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>

class IComponent;
class IComponentLoader;
class ISedonaData;
class QUndoStack;

// Moves one component with its subtree and links into another composite:
// everything the new copy is made from (the component's own properties and
// links, and those of its whole subtree) is read from the device first and
// the outside-link question is answered; only then one undo step deletes it
// and creates it anew under the destination. A move whose data cannot be
// read, or whose question is not accepted, changes nothing on the device and
// says so. Deletes itself when done.
class MoveComponentHelper : public QObject
{
    Q_OBJECT

public:
    static bool canMove(ISedonaData* data, quint16 compId, quint16 dstCompId);
    static MoveComponentHelper* create(QObject* proxy, QObject* undoStack, QObject* parent);

    void moveComponent(quint16 compId, quint16 dstCompId, QPointF pos);
    int destinationId() const { return m_dstCompId; }

signals:
    // The move was pushed (true), or it was given up without changing the
    // device (false); `why` says why in words.
    void finished(bool moved, const QString& why);

public slots:
    void doMove(IComponent* pComponent, IComponentLoader* pLoader);

private slots:
    void resume();
    void onReadFailed(quint16 compId, int section);
    void onTimeout();

private:
    MoveComponentHelper(QObject* proxy, QObject* undoStack, QObject* parent);
    ISedonaData* deviceData() const;
    // True when the component and its subtree are read; otherwise starts
    // the next read that is missing.
    bool readEverything(IComponent* component);
    void push(IComponent* component);
    void fail(const QString& why);

    QPointer<QObject> m_proxy;
    QPointer<QUndoStack> m_undoStack;
    int m_dstCompId = -1;
    quint16 m_compId = 0;
    QString m_compPath;
    QString m_deviceLabel;
    QPointF m_pos;
    bool m_loaded = false;
    bool m_over = false;
    QTimer m_timer;
};
