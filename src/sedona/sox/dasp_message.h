#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

// One DASP message: the five-byte fixed part (session id, sequence number,
// type and header count), a list of typed header fields and a payload.

namespace Dasp {

enum MessageType : quint8 {
    Hello = 1,
    Challenge = 2,
    Authenticate = 3,
    Welcome = 4,
    KeepAlive = 5,
    Datagram = 6,
    Close = 7
};

// Header ids. The low two bits of an id give the kind of its value.
enum HeaderId : quint8 {
    Version = 0x05,
    RemoteId = 0x09,
    DigestAlgorithm = 0x0e,
    Nonce = 0x13,
    Username = 0x16,
    Digest = 0x1b,
    IdealMax = 0x1d,
    AbsMax = 0x21,
    Ack = 0x25,
    AckMore = 0x2b,
    ReceiveMax = 0x2d,
    ReceiveTimeout = 0x31,
    ErrorCode = 0x35
};

enum HeaderKind : quint8 {
    NilKind = 0,
    U2Kind = 1,
    StrKind = 2,
    BytesKind = 3
};

// Error codes carried by a CLOSE in its ERROR_CODE header.
enum CloseCode : quint16 {
    IncompatibleVersion = 0xE1,
    ServerBusy = 0xE2,
    DigestNotSupportedCode = 0xE3,
    AuthenticationFailed = 0xE4,
    ServerTimedOut = 0xE5
};

constexpr quint16 ProtocolVersion = 0x0100;
constexpr quint16 NoSessionId = 0xFFFF;
constexpr quint16 NoSequenceNumber = 0xFFFF;
// Messages are kept at or below this size; larger ones are sent all the same.
constexpr int NormalMessageLimit = 512;
// A text header is read up to its 0x00 byte, but never further than this.
constexpr int MaxTextHeaderBytes = 512;

inline HeaderKind headerKind(quint8 id) { return static_cast<HeaderKind>(id & 0x03); }

// Name of a header id in trace texts ("Unknown value 0x.." for others).
QString headerName(quint8 id);

} // namespace Dasp

class DaspMessageHeader
{
public:
    explicit DaspMessageHeader(quint8 id) : m_id(id) {}
    virtual ~DaspMessageHeader();
    virtual void encode(QByteArray& out) const;
    virtual QString toString() const;
    virtual int size() const;

    quint8 id() const { return m_id; }
    // The value as a variant: null for a header without value.
    virtual QVariant value() const { return QVariant(); }

private:
    quint8 m_id;
};

class DaspU2Header : public DaspMessageHeader
{
public:
    DaspU2Header(quint8 id, quint16 value) : DaspMessageHeader(id), m_value(value) {}
    void encode(QByteArray& out) const override;
    QString toString() const override;
    int size() const override { return 3; }
    QVariant value() const override { return QVariant(int(m_value)); }
    quint16 u2() const { return m_value; }

private:
    quint16 m_value;
};

class DaspStrHeader : public DaspMessageHeader
{
public:
    DaspStrHeader(quint8 id, const QString& text);
    void encode(QByteArray& out) const override;
    QString toString() const override;
    int size() const override { return m_utf8.size() + 2; }
    QVariant value() const override { return QVariant(m_text); }

private:
    QString m_text;
    QByteArray m_utf8;
};

class DaspBytesHeader : public DaspMessageHeader
{
public:
    // At most 255 bytes fit; longer values are cut to that.
    DaspBytesHeader(quint8 id, const QByteArray& bytes);
    void encode(QByteArray& out) const override;
    QString toString() const override;
    int size() const override { return m_bytes.size() + 2; }
    QVariant value() const override { return QVariant(m_bytes); }

private:
    QByteArray m_bytes;
};

class DaspMessage
{
public:
    DaspMessage() = default;
    DaspMessage(quint16 sessionId, quint16 seqNum, quint8 type)
        : m_sessionId(sessionId), m_seqNum(seqNum), m_msgType(type) {}
    virtual ~DaspMessage();
    DaspMessage(const DaspMessage&) = delete;
    DaspMessage& operator=(const DaspMessage&) = delete;

    quint16 sessionId() const { return m_sessionId; }
    void setSessionId(quint16 id) { m_sessionId = id; }
    quint16 seqNum() const { return m_seqNum; }
    void setSeqNum(quint16 seq) { m_seqNum = seq; }
    quint8 msgType() const { return m_msgType; }
    void setMsgType(quint8 type) { m_msgType = type; }
    const QByteArray& payload() const { return m_payload; }
    void setPayload(const QByteArray& payload) { m_payload = payload; }
    // A sensitive payload (one carrying a password value) never appears in
    // the trace text, not even its first bytes.
    void setSensitive(bool sensitive) { m_sensitive = sensitive; }
    bool isSensitive() const { return m_sensitive; }

    // Builds the header class the id's kind names; replaces (with a warning)
    // a header of the same id.
    bool addHeader(quint8 id, const QVariant& value = QVariant());
    QVariant header(quint8 id) const;
    bool hasHeader(quint8 id) const { return m_headers.contains(id); }
    bool removeHeader(quint8 id);
    int headerCount() const { return m_headers.size(); }

    int size() const;
    QByteArray encode() const;
    // Fills an empty message from datagram bytes. Fails, leaving the message
    // unusable, when the datagram is shorter than the fixed part or a header
    // runs past its end.
    bool decode(const QByteArray& bytes);
    // Trace text: the headers and at most the first payload bytes.
    QString toString() const;
    // Warning text: the headers, the payload's length and, for a DATAGRAM, its
    // SOX command letter and reply number, never payload bytes.
    QString summary() const;

private:
    static constexpr int MaxTracedPayload = 20;
    QString describe(bool withPayloadHead) const;
    void storeHeader(DaspMessageHeader* header);
    void clearHeaders();

    quint16 m_sessionId = 0;
    quint16 m_seqNum = 0;
    quint8 m_msgType = 0;
    QMap<quint8, DaspMessageHeader*> m_headers;
    QByteArray m_payload;
    bool m_sensitive = false;
};
