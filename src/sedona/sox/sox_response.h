#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

class FileTransfer;
class ISedonaData;
class KitPart;
class QDataStream;

// Decoder of one SOX payload sent by the controller: reads the letter and the
// reply number, recognises device errors ('!') and hands the rest to
// doDecode. Every decoder checks its lengths: a payload that is cut short
// fails and leaves the device data as it was.
// Payload text for a trace line: never more than the first bytes, so that
// file chunks do not flood the log and values are not copied into it whole.
QString soxTraceHex(const QByteArray& payload);

class SoxResponse
{
public:
    explicit SoxResponse(QObject* data);
    virtual ~SoxResponse();

    virtual bool decode(const QByteArray& payload);
    virtual QString toString() const;

    char cmd = 0;
    quint8 replyNum = 0;
    bool notFound = false;
    bool badCmd = false;
    // The user has no right to it ("denied"): a read-only user's normal lot,
    // not a failure of the device.
    bool denied = false;
    // The error text of a '!' payload.
    QString errorText;

protected:
    virtual bool doDecode(QDataStream& stream);
    ISedonaData* data() const;

    QPointer<QObject> m_data;
};

// 'C' replies and 'e' events: a component's tree, properties or links.
class SoxReadCompResponse : public SoxResponse
{
public:
    explicit SoxReadCompResponse(QObject* data);
    QString toString() const override;

    quint16 compId = 0;
    // The event is one a subscription asked for, not news of a change.
    void setSubscriptionEcho(bool echo) { m_echo = echo; }
    // Whether a subscription of the component's section waits for the
    // controller's answer: what it sends of that section before the answer
    // is older than the subscription, and its values are cached, but do not
    // count as the device's current ones.
    void setSubscriptionPending(std::function<bool(quint16 compId, int section)> pending)
    {
        m_pending = std::move(pending);
    }

protected:
    bool doDecode(QDataStream& stream) override;

private:
    bool m_echo = false;
    std::function<bool(quint16, int)> m_pending;
    bool m_older = false;
    bool parseCompTree(QDataStream& stream);
    bool parseCompProps(QDataStream& stream, bool isRuntime, bool operatorOnly);
    bool parseCompLinks(QDataStream& stream);
};

// 'R': one property value.
class SoxReadPropResponse : public SoxResponse
{
public:
    explicit SoxReadPropResponse(QObject* data);
    QString toString() const override;

protected:
    bool doDecode(QDataStream& stream) override;
};

// 'S': the subscription was taken.
class SoxSubscribeResponse : public SoxResponse
{
public:
    explicit SoxSubscribeResponse(QObject* data);
    QString toString() const override;
};

// 'V': kit names and checksums.
class SoxVersionResponse : public SoxResponse
{
public:
    explicit SoxVersionResponse(QObject* data);
    QString toString() const override;

protected:
    bool doDecode(QDataStream& stream) override;

private:
    QList<QPair<QString, quint32>> m_kits;
};

// 'Y': platform, scode flags, kit versions and name/value pairs.
class SoxVersionMoreResponse : public SoxResponse
{
public:
    explicit SoxVersionMoreResponse(QObject* data);
    QString toString() const override;

protected:
    bool doDecode(QDataStream& stream) override;
};

// 'X': the extended version reply, possibly one part of a longer kit list.
class SoxXResponse : public SoxResponse
{
public:
    explicit SoxXResponse(QObject* data);
    QString toString() const override;

    // False while further parts of the kit list are still to come.
    bool complete = true;
    // The kit list part was cut short, out of bounds or did not advance: the
    // version sequence cannot finish.
    bool kitListFailed = false;

protected:
    bool doDecode(QDataStream& stream) override;

private:
    bool handleVersionList(QDataStream& stream);
};

// 'F': the reply to a file open, read by the transfer.
class SoxFileOpenResponse : public SoxResponse
{
public:
    SoxFileOpenResponse(FileTransfer* transfer, QObject* data);
    QString toString() const override;

protected:
    bool doDecode(QDataStream& stream) override;

private:
    FileTransfer* m_transfer;
};

// 'k': one chunk of a file the controller sends.
class SoxFileChunkResponse : public SoxResponse
{
public:
    SoxFileChunkResponse(FileTransfer* transfer, QObject* data);
    QString toString() const override;

protected:
    bool doDecode(QDataStream& stream) override;

private:
    FileTransfer* m_transfer;
};
