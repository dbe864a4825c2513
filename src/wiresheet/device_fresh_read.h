#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class IDatagramListener;
class ISedonaData;

// Reads from the device, now, what a copy of components is made from and
// what their destination holds, whatever the device data already has: the
// cache may come from the saved application (app.sab), an earlier read or
// a subscription, and another session may have changed the device since.
// Every answer goes into the device data as any read does; `finished` says
// that every request was answered, `failed` says in words why not.
class DeviceFreshRead : public QObject
{
    Q_OBJECT

public:
    explicit DeviceFreshRead(QObject* sedonaProxy, QObject* parent = nullptr);
    ~DeviceFreshRead() override;

    // The tree, config and runtime values and links of the component and of
    // everything below it.
    void addSubtree(quint16 id);
    // The tree of the component and the tree, config values (the blocks'
    // places) and links of each of its children.
    void addFolder(quint16 id);
    // The component at the path ("/play/sub"), found step by step from the
    // application component, then read as addFolder does; a missing step
    // ends the read without failure (`missingPaths` names it).
    void addFolderPath(const QString& path);
    // The tree of the component and of everything below it, level by level,
    // with no other section: what the device data held of it gives way to
    // what the device answers. A component deleted meanwhile by another
    // session is no failure.
    void addTree(quint16 id);
    // Starts the reads; the signals come from the event loop.
    void start();
    // The components whose tree came in from the device.
    int treesRead() const { return m_treesRead; }

    QStringList missingPaths() const { return m_missingPaths; }
    // The id found for a path given to addFolderPath, 0 when none.
    quint16 idOfPath(const QString& path) const;

signals:
    void finished();
    void failed(const QString& why);

private:
    enum Role { SubtreeTree = 1, SubtreeLinks, Ancestor, FolderTree, ChildTree, Data, PathStep, PathChild, WholeTree };
    ISedonaData* data() const;
    void send(quint16 id, char what, int role, const QVariant& extra = QVariant());
    void onReply(quint8 replyNum, char cmd, const QByteArray& payload, IDatagramListener* listener);
    void onError(quint8 replyNum, IDatagramListener* listener);
    void settle();
    void fail(const QString& why);

    QPointer<QObject> m_proxy;
    QList<quint16> m_subtrees;
    QList<quint16> m_folders;
    QList<quint16> m_trees;
    int m_treesRead = 0;
    QStringList m_paths;
    QHash<QString, quint16> m_pathIds;
    QStringList m_missingPaths;
    QSet<quint16> m_ancestorsAsked;
    int m_pending = 0;
    bool m_started = false;
    bool m_over = false;
    QTimer m_watchdog;
};
