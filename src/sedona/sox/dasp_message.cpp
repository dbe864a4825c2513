/*
 * Turns DASP messages into datagram bytes and back, and into trace text for the log. A message
 * owns its headers in a map with at most one per id, and the low two bits of an id decide which
 * header class holds its value. Sending fills the map through addHeader(), then encode() writes
 * the fixed part, the headers and the payload. decode() walks the same layout and checks bounds
 * before it reads a value. Both toString() and summary() go through describe(), which limits what
 * payload content reaches the log.
 */
#include "dasp_message.h"

#include "logger.h"

#include <QtEndian>

namespace Dasp {

QString headerName(quint8 id)
{
    switch (id) {
    case Version: return QStringLiteral("VERSION");
    case RemoteId: return QStringLiteral("REMOTE_ID");
    case DigestAlgorithm: return QStringLiteral("DIGEST_ALGORITHM");
    case Nonce: return QStringLiteral("NONCE");
    case Username: return QStringLiteral("USERNAME");
    case Digest: return QStringLiteral("DIGEST");
    case IdealMax: return QStringLiteral("IDEAL_MAX");
    case AbsMax: return QStringLiteral("ABS_MAX");
    case Ack: return QStringLiteral("ACK");
    case AckMore: return QStringLiteral("ACK_MORE");
    case ReceiveMax: return QStringLiteral("RECEIVE_MAX");
    case ReceiveTimeout: return QStringLiteral("RECEIVE_TIMEOUT");
    case ErrorCode: return QStringLiteral("ERROR_CODE");
    default: return QStringLiteral("Unknown value 0x%1").arg(id, 0, 16);
    }
}

// The values of these headers are secrets and never appear in trace texts.
static bool isSecretHeader(quint8 id)
{
    // Both ids are of the bytes kind, so DaspBytesHeader::toString() is the one place that has to
    // ask. A new secret header of another kind would need the same check in its own class.
    return id == Digest || id == Nonce;
}

} // namespace Dasp

// Virtual, because the message deletes its headers through base pointers and the derived strings
// and byte arrays must be released too.
DaspMessageHeader::~DaspMessageHeader() = default;

void DaspMessageHeader::encode(QByteArray& out) const
{
    out.append(char(m_id));
}

QString DaspMessageHeader::toString() const
{
    return QStringLiteral(" headerId: ") + Dasp::headerName(m_id);
}

// Just the id byte. Each override must return exactly what its encode() appends, since
// DaspMessage::size() adds these up.
int DaspMessageHeader::size() const
{
    return 1;
}

void DaspU2Header::encode(QByteArray& out) const
{
    DaspMessageHeader::encode(out);
    // High byte first: 0x0100 goes out as 01 00, which decode() reads back as big-endian.
    out.append(char(m_value >> 8));
    out.append(char(m_value & 0xFF));
}

QString DaspU2Header::toString() const
{
    return DaspMessageHeader::toString() + QStringLiteral(" U2(%1)").arg(m_value);
}

DaspStrHeader::DaspStrHeader(quint8 id, const QString& text)
    : DaspMessageHeader(id), m_text(text), m_utf8(text.toUtf8())
{
    // A text never carries its terminator inside: it would end the value early.
    int nul = m_utf8.indexOf('\0');
    if (nul >= 0) {
        // The text is rebuilt from the cut bytes so that value() and the trace show what is really
        // sent: "ab", a zero byte, then "cd" becomes "ab", with size() 4 for id, two bytes and
        // terminator.
        m_utf8.truncate(nul);
        m_text = QString::fromUtf8(m_utf8);
    }
}

void DaspStrHeader::encode(QByteArray& out) const
{
    DaspMessageHeader::encode(out);
    out.append(m_utf8);
    out.append('\0');
}

QString DaspStrHeader::toString() const
{
    return DaspMessageHeader::toString() + QStringLiteral(" Str(%1)").arg(m_text);
}

// The length travels in a single byte. Cutting the value here, not in encode(), keeps size(),
// value() and the sent bytes in agreement.
DaspBytesHeader::DaspBytesHeader(quint8 id, const QByteArray& bytes)
    : DaspMessageHeader(id), m_bytes(bytes.left(255))
{
}

void DaspBytesHeader::encode(QByteArray& out) const
{
    DaspMessageHeader::encode(out);
    out.append(char(quint8(m_bytes.size())));
    out.append(m_bytes);
}

QString DaspBytesHeader::toString() const
{
    if (Dasp::isSecretHeader(id()))
        return DaspMessageHeader::toString() + QStringLiteral(" Bytes(<%1 bytes hidden>)").arg(m_bytes.size());
    return DaspMessageHeader::toString() + QStringLiteral(" Bytes(%1)").arg(QString::fromLatin1(m_bytes.toHex()));
}

DaspMessage::~DaspMessage()
{
    clearHeaders();
}

void DaspMessage::clearHeaders()
{
    qDeleteAll(m_headers);
    m_headers.clear();
}

// Takes ownership of the header. A second one with the same id deletes the first, so the last
// wins; decode() relies on this for repeated ids and gives no warning.
void DaspMessage::storeHeader(DaspMessageHeader* header)
{
    auto it = m_headers.find(header->id());
    if (it != m_headers.end()) {
        delete it.value();
        it.value() = header;
    } else {
        m_headers.insert(header->id(), header);
    }
}

bool DaspMessage::addHeader(quint8 id, const QVariant& value)
{
    if (m_headers.contains(id))
        LOG_WARN() << "!!! header already exists for headerId: " << int(id);
    DaspMessageHeader* header = nullptr;
    switch (Dasp::headerKind(id)) {
    // Only the low 16 bits are kept: 0x12345 is stored as 0x2345.
    case Dasp::U2Kind: header = new DaspU2Header(id, quint16(value.toLongLong() & 0xFFFF)); break;
    case Dasp::StrKind: header = new DaspStrHeader(id, value.toString()); break;
    case Dasp::BytesKind: header = new DaspBytesHeader(id, value.toByteArray()); break;
    default: header = new DaspMessageHeader(id); break;
    }
    storeHeader(header);
    return true;
}

// An absent header and one without a value both give a null variant, which converts to 0 or an
// empty string. Callers that must tell these apart ask hasHeader() first.
QVariant DaspMessage::header(quint8 id) const
{
    const DaspMessageHeader* h = m_headers.value(id, nullptr);
    return h ? h->value() : QVariant();
}

bool DaspMessage::removeHeader(quint8 id)
{
    DaspMessageHeader* h = m_headers.take(id);
    if (!h)
        return false;
    delete h;
    return true;
}

int DaspMessage::size() const
{
    int n = 5 + m_payload.size();
    for (const DaspMessageHeader* h : m_headers)
        n += h->size();
    return n;
}

QByteArray DaspMessage::encode() const
{
    QByteArray out;
    out.reserve(Dasp::NormalMessageLimit);
    out.append(char(m_sessionId >> 8));
    out.append(char(m_sessionId & 0xFF));
    out.append(char(m_seqNum >> 8));
    out.append(char(m_seqNum & 0xFF));
    // Type in the high four bits, header count in the low four: a DATAGRAM with one header gives
    // 0x61.
    out.append(char(quint8((m_msgType << 4) | (m_headers.size() & 0x0F))));
    // The map is sorted, so headers go out in ascending id order whatever order they were added
    // in.
    for (const DaspMessageHeader* h : m_headers)
        h->encode(out);
    out.append(m_payload);
    if (out.size() > Dasp::NormalMessageLimit)
        LOG_ERROR() << "message is too large: " << out.size();
    return out;
}

bool DaspMessage::decode(const QByteArray& bytes)
{
    // Drops what an earlier use left behind. On a datagram shorter than five bytes the session id,
    // sequence number and type keep their old values.
    clearHeaders();
    m_payload.clear();
    const int n = bytes.size();
    if (n < 5)
        return false;
    // Read as unsigned: with a signed char, a length byte of 200 further down would turn into -56.
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    m_sessionId = qFromBigEndian<quint16>(p);
    m_seqNum = qFromBigEndian<quint16>(p + 2);
    m_msgType = p[4] >> 4;
    const int count = p[4] & 0x0F;
    int pos = 5;
    for (int i = 0; i < count; ++i) {
        if (pos >= n)
            return false;
        quint8 id = p[pos++];
        // Some peers send ACK_MORE under 0x29; it is read and kept as 0x2b.
        if (id == 0x29)
            id = Dasp::AckMore;
        // The kind is taken after the id was mapped, because 0x29 by its own low bits would be
        // read as a two-byte number, while 0x2b is a length followed by bytes.
        switch (Dasp::headerKind(id)) {
        case Dasp::NilKind:
            storeHeader(new DaspMessageHeader(id));
            break;
        case Dasp::U2Kind:
            if (pos + 2 > n)
                return false;
            storeHeader(new DaspU2Header(id, qFromBigEndian<quint16>(p + pos)));
            pos += 2;
            break;
        case Dasp::StrKind: {
            // The scan stops at the end of the datagram or after 512 text bytes, whichever comes
            // first.
            const int limit = qMin(n, pos + Dasp::MaxTextHeaderBytes);
            int end = pos;
            while (end < limit && p[end] != 0)
                ++end;
            if (end < limit) {
                // Ends at its 0x00 byte.
                storeHeader(new DaspStrHeader(id, QString::fromUtf8(bytes.constData() + pos, end - pos)));
                pos = end + 1;
            } else if (end - pos == Dasp::MaxTextHeaderBytes) {
                // No terminator within the longest text: the value ends here.
                storeHeader(new DaspStrHeader(id, QString::fromUtf8(bytes.constData() + pos, end - pos)));
                pos = end;
            } else {
                // The datagram ended before a terminator or the full length, so the text is cut
                // off and the message is rejected.
                return false;
            }
            break;
        }
        case Dasp::BytesKind: {
            if (pos + 1 > n)
                return false;
            const int len = p[pos];
            // The length byte comes from the peer; without this check mid() would quietly return a
            // shorter value, and pos would move past the end.
            if (pos + 1 + len > n)
                return false;
            storeHeader(new DaspBytesHeader(id, bytes.mid(pos + 1, len)));
            pos += 1 + len;
            break;
        }
        }
    }
    // Whatever follows the last header is payload; it is empty when the headers end exactly at the
    // datagram's end.
    m_payload = bytes.mid(pos);
    return true;
}

QString DaspMessage::toString() const
{
    return describe(true);
}

QString DaspMessage::summary() const
{
    return describe(false);
}

QString DaspMessage::describe(bool withPayloadHead) const
{
    QString s = QStringLiteral(" sessionId: %1 seqNum: %2")
        .arg(QString::number(m_sessionId), QString::number(m_seqNum));
    switch (m_msgType) {
    case Dasp::Hello: s += QStringLiteral(" msgType: HELLO"); break;
    case Dasp::Challenge: s += QStringLiteral(" msgType: CHALLENGE"); break;
    case Dasp::Authenticate: s += QStringLiteral(" msgType: AUTHENTICATE"); break;
    case Dasp::Welcome: s += QStringLiteral(" msgType: WELCOME"); break;
    case Dasp::KeepAlive: s += QStringLiteral(" msgType: KEEPALIVE"); break;
    case Dasp::Datagram: s += QStringLiteral(" msgType: DATAGRAM"); break;
    case Dasp::Close: s += QStringLiteral(" msgType: CLOSE"); break;
    default: s += QStringLiteral(" msgType: Unknown msgType %1").arg(m_msgType); break;
    }
    s += QStringLiteral(" || headers[%1]: (").arg(m_headers.size());
    for (const DaspMessageHeader* h : m_headers)
        s += h->toString();
    s += QStringLiteral(" )");
    // A sensitive payload takes the length-only branch even when toString() asks for the first
    // bytes.
    if (withPayloadHead && !m_sensitive) {
        // Never more than the first bytes: chunks and values stay out of the log.
        s += QStringLiteral(" payload: %1").arg(QString::fromLatin1(m_payload.left(MaxTracedPayload).toHex()));
        if (m_payload.size() > MaxTracedPayload)
            s += QStringLiteral("... (%1 bytes)").arg(m_payload.size());
    } else {
        s += QStringLiteral(" payload: %1 bytes").arg(m_payload.size());
        if (m_msgType == Dasp::Datagram && m_payload.size() >= 2)
            s += QStringLiteral(" (cmd: %1, replyNum: %2)")
                     .arg(QChar::fromLatin1(m_payload.at(0)), QString::number(quint8(m_payload.at(1))));
    }
    return s;
}
