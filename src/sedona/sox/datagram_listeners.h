#pragma once

#include "idatagram_listener.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QVector>

#include <functional>

class ISedonaData;
class SedonaProxy;
class Value;

// The process-wide registry that matches acknowledgements and SOX replies to
// the listeners of the requests that caused them, by session id and reply
// number, first in, first out. It owns every listener registered with it; a
// listener is deleted once its last event has been delivered and its
// callback has returned.
class DatagramListeners
{
public:
    static DatagramListeners* instance();

    virtual ~DatagramListeners();

    void registerListener(quint16 sessionId, quint8 replyNum, IDatagramListener* listener);
    void unregisterListener(quint16 sessionId, quint8 replyNum);
    void runListener(quint16 sessionId, quint8 replyNum, char cmd, const QByteArray& payload);
    void ackListener(quint16 sessionId, quint8 replyNum);

    // Number of entries (null ones included) waiting on one reply number.
    int pendingCount(quint16 sessionId, quint8 replyNum) const;
    // Drops every entry of a session whose traffic has ended.
    void removeSession(quint16 sessionId);

private:
    DatagramListeners() = default;
    void purgeRetired();

    using Queues = QVector<QList<IDatagramListener*>>;
    QHash<quint16, Queues> m_lists;
    QList<IDatagramListener*> m_retired;
    int m_depth = 0;
};

// Relays the events to every child, in the order the children were added.
// Errors are not passed on.
class CompositeListener : public IDatagramListener
{
public:
    CompositeListener() = default;
    ~CompositeListener() override;

    void addListener(IDatagramListener* child);
    void onDatagramAcked(quint8 replyNum) override;
    void onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload) override;
    bool isComposite() const override { return true; }

private:
    QList<IDatagramListener*> m_children;
};

// Puts the component that the controller created ('A' reply) into the cache.
class AddComponentListener : public IDatagramListener
{
public:
    // configs: the configuration values sent with the request; the
    // component made from the reply holds them, as the controller does.
    AddComponentListener(int x, int y, quint8 kitId, quint8 compTypeId, quint16 parentId, const QString& name,
                         ISedonaData* data, const QList<Value*>& configs = {});
    ~AddComponentListener() override;

    void onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload) override;

private:
    int m_x;
    int m_y;
    quint8 m_kitId;
    quint8 m_compTypeId;
    quint16 m_parentId;
    QString m_name;
    QPointer<ISedonaData> m_data;
    // Slot id and binary form of each configuration value sent.
    QList<QPair<quint8, QByteArray>> m_configs;
};

// Tells once whether the device confirmed one request: `done(true)` on the
// expected reply, `done(false)` on an error reply or when the request was
// dropped unanswered (refused, or the session ended before a reply). The
// second form tells these apart: an answer that was no confirmation, or no
// answer at all (the device may still carry the request out). `done` runs
// from the event loop, never inside the handling of the reply, and not at
// all once `context` is gone.
class ConfirmListener : public IDatagramListener
{
public:
    enum class Outcome { Confirmed, Refused, NoAnswer };
    ConfirmListener(char expected, QObject* context, std::function<void(bool confirmed)> done);
    ConfirmListener(char expected, QObject* context, std::function<void(Outcome outcome)> done);
    ~ConfirmListener() override;

    void onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload) override;
    void onDatagramError(quint8 replyNum) override;

private:
    void report(Outcome outcome);

    char m_expected;
    QPointer<QObject> m_context;
    std::function<void(Outcome)> m_done;
    bool m_reported = false;
};

// Tells the proxy that the controller ran an action ('I' reply).
class InvokedActionListener : public IDatagramListener
{
public:
    InvokedActionListener(quint16 compId, quint8 slotId, SedonaProxy* proxy);
    ~InvokedActionListener() override;

    void onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload) override;

private:
    quint16 m_compId;
    quint8 m_slotId;
    QPointer<SedonaProxy> m_proxy;
};

// Adds or removes a confirmed link on the end components that are not
// subscribed to link events.
class LinkComponentListener : public IDatagramListener
{
public:
    LinkComponentListener(bool adding, QPair<quint16, quint8> from, QPair<quint16, quint8> to, ISedonaData* data);
    ~LinkComponentListener() override;

    void onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload) override;

private:
    bool m_adding;
    QPair<quint16, quint8> m_from;
    QPair<quint16, quint8> m_to;
    QPointer<ISedonaData> m_data;
};

// Stores a confirmed position ('W' reply to a write of "meta").
class MoveComponentListener : public IDatagramListener
{
public:
    MoveComponentListener(quint16 compId, int meta, ISedonaData* data);
    ~MoveComponentListener() override;

    void onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload) override;

private:
    quint16 m_compId;
    int m_meta;
    QPointer<ISedonaData> m_data;
};
