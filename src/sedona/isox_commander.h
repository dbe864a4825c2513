#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

class IComponent;
class IDatagramListener;
class Value;

// One file moved between the tool and the controller. The commander makes and
// owns every transfer; a caller connects to transferDone, starts it with get or
// put and never deletes it. After transferDone the commander resets the
// transfer for reuse, which drops every connection made to it.
class IFileTransfer : public QObject
{
    Q_OBJECT

public:
    explicit IFileTransfer(QObject* parent = nullptr);
    ~IFileTransfer() override;

    // Sends the text (as UTF-8) to the controller.
    virtual void put(const QString& content) = 0;
    // Sends the local file of the transfer.
    virtual void put() = 0;
    // Reads the remote file.
    virtual void get() = 0;
    // Asks the controller to close the open file; true when the request went out.
    virtual bool close() = 0;
    // Read while transferDone is delivered (or before a close): whether the
    // controller refused the file for lack of rights, the bytes sent to it
    // so far (a put), and the file's size.
    virtual bool refused() const { return false; }
    virtual qint64 bytesSent() const { return 0; }
    virtual qint64 totalBytes() const { return 0; }
    // Why the bytes read could not be written to the local file, in the
    // system's words (a get into a file); empty when they were, or none was.
    virtual QString localWriteError() const { return QString(); }

signals:
    void transferProgress(int percent);
    void transferDone(QByteArray buffer, bool transferCompleted);
    void transferTerminated();
};

// The SOX client of one open controller, as the object model uses it: the
// requests that components, the device data and the controller files send.
// The device communication layer implements it; the request layouts are the
// SOX commands 'c' (read component), 'r' (read property), 's' and 'u'
// (subscribe, unsubscribe) and the file transfers.
class ISoxCommander : public QObject
{
    Q_OBJECT

public:
    explicit ISoxCommander(QObject* parent = nullptr);
    ~ISoxCommander() override;

    // 'c': reads one section ('t', 'c', 'r' or 'l') of a component. The
    // listener may be null; its ownership passes to the reply registry.
    virtual void readComp(quint16 compId, char what, IDatagramListener* listener) = 0;
    // 'r': reads one property of a component.
    virtual void readProp(quint16 compId, quint8 propId) = 0;
    // 's' / 'u' for the components whose count for the mask goes from 0 to 1
    // (from 1 to 0); see selectForSubscription.
    virtual void subscribe(const QList<IComponent*>& components, quint8 whatMask) = 0;
    virtual void unsubscribe(const QList<IComponent*>& components, quint8 whatMask) = 0;
    // 's' for components already counted as subscribed (or not to be counted):
    // the controller sends the sections of the mask again as events, and
    // takes the subscription up again where it had dropped it (a component
    // deleted and its id given to a new one). Changes no count.
    virtual void askAgain(const QList<quint16>& ids, quint8 whatMask)
    {
        Q_UNUSED(ids);
        Q_UNUSED(whatMask);
    }
    // A transfer of the remote file; the caller starts it with get or put.
    virtual IFileTransfer* createFileTransfer(const QString& localFilePath, const QString& remoteFilePath) = 0;

    // The "meta" value that carries a component's wire-sheet position: x in
    // bits 31-24, y in bits 23-16 and 0x0001 in the low bits. Coordinates
    // outside 0..255 are clamped to that range, so that y never spills into x.
    static quint32 buildMeta(int x, int y);
    static quint32 buildMeta(const QPoint& point);
    static QPoint parseMeta(quint32 meta);
    // (0, 0) unless the value is an integer value.
    static QPoint parseMeta(Value* value);

    // Subscription counting shared by every implementation: for each component
    // in order, subscribing picks its id when its count for the mask is 0 and
    // then counts it up; unsubscribing picks it when the count is 1 and then
    // counts it down. Gives the ids that the request must carry.
    static QList<quint16> selectForSubscription(const QList<IComponent*>& components, quint8 whatMask,
                                                bool subscribing);

    // The most components one subscribe or unsubscribe request can name.
    static constexpr int MaxSubscriptionCount = 255;
};
