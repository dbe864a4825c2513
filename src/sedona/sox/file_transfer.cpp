/*
 * Moves one file to or from the controller in numbered chunks, holding its content in m_buffer. A
 * put loads the buffer and asks the commander to open the file; the open reply fixes the chunk
 * count and starts sendChunks(), and acknowledgements then keep it going. A get opens with an
 * empty buffer, places arriving chunks by number, and writes the local file and closes after the
 * last one. Errors on the way set m_failed, which onFileClosed() combines with the chunk count to
 * tell the receivers of transferDone() whether the transfer was complete.
 */
#include "file_transfer.h"

#include "dasp_session.h"
#include "sox_commander.h"

#include "idatagram_listener.h"
#include "utils.h"

#include "file_utils.h"
#include "logger.h"

#include <QDataStream>
#include <QFile>

namespace {
// Bytes of a chunk request that are not file data: DASP and SOX framing.
constexpr int ChunkFraming = 18;
// Chunk numbers are two bytes on the wire.
constexpr quint32 MaxChunks = 0x10000;

quint16 defaultChunkSizeOf(SoxCommander* commander)
{
    // An ideal maximum of 512 leaves 494 bytes of data per chunk. The lower bound of 1 keeps a
    // small maximum from giving a zero or negative size.
    const int ideal = commander ? commander->idealMax() : 512;
    return quint16(qMax(1, ideal - ChunkFraming));
}
} // namespace

FileTransfer::FileTransfer(const QString& localFilePath, const QString& remoteFilePath, SoxCommander* commander,
                           QObject* parent)
    : IFileTransfer(parent)
    , m_localFilePath(localFilePath)
    , m_remoteFilePath(remoteFilePath)
    , m_commander(commander)
{
    m_defaultChunkSize = defaultChunkSizeOf(commander);
    disconnect(this, nullptr, nullptr, nullptr);
}

FileTransfer::~FileTransfer()
{
    LOG_TRACE() << "destructor" << (m_method == QLatin1String("g") ? "get" : "put") << "file" << m_remoteFilePath
                << "state" << stateName();
    // The destructor reports a running transfer but does not close it; that is up to the owner.
    if (m_state == Running)
        LOG_ERROR() << "release file transfer without close it";
}

void FileTransfer::init(const QString& localFilePath, const QString& remoteFilePath, SoxCommander* commander)
{
    m_localFilePath = localFilePath;
    m_remoteFilePath = remoteFilePath;
    m_commander = commander;
    // Drops the connections made to this object's signals, so receivers of an earlier transfer
    // hear nothing of the next one. Connect after init() or reset(), not before.
    disconnect(this, nullptr, nullptr, nullptr);
}

void FileTransfer::clearFields()
{
    // The commander is kept, but the paths are cleared too, so a reused object needs reset()
    // before init(). No transferDone() is emitted for a transfer cleared this way.
    m_method.clear();
    m_localFilePath.clear();
    m_remoteFilePath.clear();
    m_replyChunkSize = 0;
    m_fileSize = 0;
    m_numOfChunks = 0;
    m_transferedChunks = 0;
    m_nextChunk = 0;
    m_headers.clear();
    m_buffer.clear();
    m_received.clear();
    m_failed = false;
    m_opened = false;
    m_refused = false;
    m_localWriteError.clear();
    m_state = Closed;
}

void FileTransfer::reset()
{
    clearFields();
    m_defaultChunkSize = defaultChunkSizeOf(m_commander);
    disconnect(this, nullptr, nullptr, nullptr);
}

QString FileTransfer::stateName(int state)
{
    switch (state) {
    case Closed:
        return QStringLiteral("Closed");
    case Running:
        return QStringLiteral("Running");
    case Closing:
        return QStringLiteral("Closing");
    default:
        return QStringLiteral("Unknown");
    }
}

QString FileTransfer::stateName() const
{
    return stateName(m_state);
}

void FileTransfer::setFileSize(int size)
{
    m_fileSize = size;
}

void FileTransfer::setHeaders(const QMap<QString, QString>& headers)
{
    m_headers = headers;
}

void FileTransfer::put(const QString& content)
{
    putBytes(content.toUtf8());
}

void FileTransfer::putBytes(const QByteArray& bytes)
{
    m_method = QStringLiteral("p");
    m_buffer = bytes;
    // This size is compared with the one in the open reply, so it must count the encoded bytes and
    // not the characters.
    m_fileSize = qint32(bytes.size());
    if (m_commander)
        m_commander->fileOpen(this);
}

void FileTransfer::put()
{
    QFile file(m_localFilePath);
    // A missing or unreadable local file ends the put here: nothing is opened and no signal is
    // emitted.
    if (!file.exists()) {
        LOG_ERROR() << m_localFilePath << "does not exists!";
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR() << "failed to open file " << m_localFilePath << ", error code: " << file.errorString();
        return;
    }
    putBytes(file.readAll());
}

void FileTransfer::get()
{
    m_method = QStringLiteral("g");
    m_buffer.clear();
    if (m_commander)
        m_commander->fileOpen(this);
}

bool FileTransfer::close()
{
    // The state does not change here; onFileClosed() sets it and emits the result.
    return m_commander ? m_commander->fileClose(this) : false;
}

// Returns false when the reply cannot be used: cut short, negative size or too many chunks. A put
// whose size differs is closed as failed, yet returns true because the reply itself was readable.
bool FileTransfer::handleFileOpenResponse(QDataStream& in)
{
    const qint32 oldFileSize = m_fileSize;
    qint32 fileSize = 0;
    quint16 replyChunkSize = 0;
    in >> fileSize >> replyChunkSize;
    // A failed read leaves zeros, which would otherwise pass for an empty file.
    if (in.status() != QDataStream::Ok) {
        LOG_ERROR() << "file open reply is cut short:" << m_remoteFilePath;
        // The flag is set before close(), because onFileClosed() reads it to judge the transfer.
        m_failed = true;
        close();
        return false;
    }
    if (fileSize < 0) {
        LOG_ERROR() << "invalid file size in open reply:" << fileSize << "file:" << m_remoteFilePath;
        m_failed = true;
        close();
        return false;
    }
    m_opened = true;
    m_fileSize = fileSize;
    m_replyChunkSize = replyChunkSize;
    const bool isGet = m_method == QLatin1String("g");
    if (!isGet && m_fileSize != oldFileSize) {
        LOG_ERROR() << "fileSize not align! oldFileSize: " << oldFileSize << ", m_fileSize: " << m_fileSize;
        // The controller expects another size than the data we hold.
        m_failed = true;
    }
    bool emptyGet = false;
    if (isGet && m_fileSize == 0) {
        LOG_ERROR() << "remote file:" << m_remoteFilePath << "is empty";
        emptyGet = true;
    }
    // Name and value pairs follow until an empty name or the end of the data. A name whose value
    // is cut short is dropped, and a repeated name replaces the earlier value.
    for (;;) {
        bool ok = true;
        const QString name = readStringFromDataStream(in, -1, &ok);
        if (!ok || name.isEmpty())
            break;
        const QString value = readStringFromDataStream(in, -1, &ok);
        if (!ok)
            break;
        m_headers.insert(name, value);
    }
    const quint32 size = chunkSize();
    // Rounds up so that a partial last chunk is counted. With 494-byte chunks, 1000 bytes give
    // 1493 / 494 = 3 chunks, and 988 bytes give 1481 / 494 = 2.
    const quint32 chunks = (quint32(m_fileSize) + size - 1) / size;
    if (chunks > MaxChunks) {
        // Chunks are numbered in two bytes: more than that cannot be carried,
        // and nothing is set aside for such a size.
        LOG_ERROR() << "file transfer of" << m_remoteFilePath << "refused: the controller announced" << m_fileSize
                    << "bytes, more than" << qint64(MaxChunks) * size << "bytes that" << MaxChunks << "chunks of"
                    << size << "bytes can carry";
        m_fileSize = 0;
        m_failed = true;
        close();
        return false;
    }
    m_numOfChunks = chunks;
    // An empty put still sends one chunk of length 0, so that there is an acknowledgement to
    // count.
    if (!isGet && m_fileSize == 0)
        m_numOfChunks = 1;
    m_transferedChunks = 0;
    m_received = QBitArray(int(m_numOfChunks));
    LOG_INFO() << "opened file info: fileSize=" << m_fileSize << "bufferSize=" << m_buffer.size()
               << "chunkSize=" << size << "numOfChunks=" << m_numOfChunks;
    // An empty get has no chunk whose arrival could trigger the close, so it closes at once. It
    // counts as complete, since 0 of 0 chunks are missing.
    if (emptyGet) {
        close();
        return true;
    }
    if (!isGet) {
        if (m_failed) {
            close();
            return true;
        }
        m_nextChunk = 0;
        sendChunks();
    }
    // A get's buffer grows with the chunks that arrive.
    return true;
}

qint64 FileTransfer::bytesSent() const
{
    if (m_method != QLatin1String("p"))
        return 0;
    // Counts chunks handed to the commander, acknowledged or not. The cap corrects for a short
    // last chunk: 3 chunks of 494 make 1482, but a 1000-byte file reports 1000.
    return qMin<qint64>(qint64(m_nextChunk) * chunkSize(), m_fileSize);
}

void FileTransfer::sendChunks()
{
    // The chunks go out as the session's send window takes them: after a
    // close (Cancel) no further chunk leaves, while all of them posted at
    // once would go on from the session's queue.
    const quint32 size = chunkSize();
    // The conditions are tested again before each chunk. When the window is full the loop stops,
    // and the next acknowledgement calls this method again to go on from m_nextChunk.
    while (m_state == Running && m_method == QLatin1String("p") && m_nextChunk < m_numOfChunks && m_commander
           && m_commander->sendsAtOnce()) {
        const quint32 i = m_nextChunk++;
        const qint64 offset = qint64(i) * size;
        int length = int(size);
        // The last chunk carries the remainder, or a full chunk when the size divides evenly. For
        // 1000 bytes in chunks of 494, chunk 2 starts at 988 and has 12 bytes; for 988 bytes,
        // chunk 1 has 494.
        if (i + 1 == m_numOfChunks) {
            const int rest = int(m_fileSize % size);
            length = m_fileSize == 0 ? 0 : (rest != 0 ? rest : int(size));
        }
        auto* listener = new GeneralDatagramListener<FileTransfer>(this, &FileTransfer::onDatagramAcked, nullptr,
                                                                   nullptr);
        // The chunk number fits in two bytes because the open reply was refused above MaxChunks,
        // which makes 65535 the highest number.
        m_commander->fileChunk(quint16(i), quint16(length), m_buffer.mid(offset, length), listener);
    }
}

// Returns false for a damaged chunk: cut short, of the wrong length or with missing bytes. A chunk
// that is well formed but not wanted is logged, ignored and answered with true.
bool FileTransfer::handleFileChunkResponse(QDataStream& in)
{
    quint16 chunkNum = 0;
    quint16 length = 0;
    in >> chunkNum >> length;
    if (in.status() != QDataStream::Ok) {
        LOG_ERROR() << "file chunk is cut short:" << m_remoteFilePath;
        return false;
    }
    if (m_numOfChunks == 0) {
        LOG_ERROR() << "Expection: m_numOfChunks is 0!";
        return true;
    }
    if (m_method != QLatin1String("g")) {
        LOG_ERROR() << "Received unexpected chunk as not in get mode!";
        return true;
    }
    if (chunkNum >= m_numOfChunks) {
        LOG_ERROR() << "Received out of range chunk " << chunkNum << ">=" << m_numOfChunks;
        return true;
    }
    const quint32 size = chunkSize();
    const qint64 offset = qint64(chunkNum) * size;
    // The length must match exactly, as positions are computed from the chunk number. In a
    // 1000-byte file with 494-byte chunks, chunk 2 must have 1000 - 988 = 12 bytes.
    const qint64 expected = qMin<qint64>(size, qint64(m_fileSize) - offset);
    if (length != expected) {
        LOG_ERROR() << "Received chunk " << chunkNum << "of length" << length << ", expected" << expected;
        return false;
    }
    QByteArray bytes(length, Qt::Uninitialized);
    if (in.readRawData(bytes.data(), length) != length) {
        LOG_ERROR() << "Received chunk " << chunkNum << "with missing bytes";
        return false;
    }
    // Chunks may arrive in any order, so a gap before this one is filled with spaces until its own
    // chunks overwrite it. If chunk 2 at offset 988 comes first, 988 spaces are added and the
    // buffer grows to 1000.
    if (m_buffer.size() < offset + length) {
        if (m_buffer.size() < offset)
            m_buffer.append(QByteArray(offset - m_buffer.size(), ' '));
        m_buffer.resize(offset + length);
    }
    m_buffer.replace(offset, length, bytes);
    // A repeated chunk is not counted again, so m_transferedChunks is the number of different
    // chunks received and the end is reached once.
    if (m_received.testBit(chunkNum)) {
        LOG_ERROR() << "Received repeated chunk? m_transferedChunks: " << m_transferedChunks
                    << ", m_numOfChunks: " << m_numOfChunks << ", chunkNum: " << chunkNum;
        return true;
    }
    m_received.setBit(chunkNum);
    ++m_transferedChunks;
    emit transferProgress(int(m_transferedChunks * 100.0 / m_numOfChunks));
    if (m_transferedChunks == m_numOfChunks) {
        // The file is written before close(), so that a write error is known when the result is
        // reported. Without a local path the data is delivered through transferDone() alone.
        if (!m_localFilePath.isEmpty() && !writeLocalFile())
            m_failed = true;
        LOG_INFO() << "finished file transfer, closing ...";
        close();
    }
    return true;
}

bool FileTransfer::writeLocalFile()
{
    if (m_buffer.size() != m_fileSize) {
        LOG_ERROR() << "file size does not match! expected file size:" << m_fileSize
                    << ", actual file size:" << m_buffer.size();
        return false;
    }
    // Written whole or not at all, so that a good copy is never replaced by a
    // broken one.
    const QString failure = writeFileIfChanged(m_localFilePath, m_buffer);
    if (!failure.isEmpty()) {
        LOG_ERROR() << "failed to write file " << m_localFilePath << ", error: " << failure;
        m_localWriteError = failure;
        return false;
    }
    return true;
}

void FileTransfer::onFileClosed(bool failed)
{
    // The state changes before the signal, so a receiver of transferDone() already finds the
    // transfer closed.
    m_state = Closed;
    // Complete only when the open was answered and every chunk arrived: a
    // transfer closed before the controller answered knows nothing of the file.
    const bool complete = m_opened && m_transferedChunks >= m_numOfChunks && !m_failed && !failed;
    if (!complete && m_refused) {
        LOG_INFO() << "transfer refused:" << (m_method == QLatin1String("g") ? "get" : "put") << m_remoteFilePath;
    } else if (!complete) {
        LOG_ERROR() << "transfer incomplete!" << (m_method == QLatin1String("g") ? "get" : "put") << "file:"
                    << m_remoteFilePath << "opened=" << m_opened << "chunkSize=" << chunkSize()
                    << "m_transferedChunks=" << m_transferedChunks
                    << "m_numOfChunks=" << m_numOfChunks;
    }
    // Emitted for failures as well, with whatever the buffer holds. After an incomplete get that
    // may include filler spaces, so receivers must check the second argument first.
    emit transferDone(m_buffer, complete);
}

void FileTransfer::onDatagramAcked(quint8 replyNum, IDatagramListener*)
{
    if (m_commander)
        m_commander->RestartFileTransferTimer();
    // Acknowledgements are counted without regard to which chunk they belong to; those beyond the
    // chunk count bring no progress signal.
    ++m_transferedChunks;
    LOG_TRACE() << "replyNum" << replyNum;
    if (m_numOfChunks == 0) {
        LOG_ERROR() << "Expection: m_numOfChunks is 0!";
    } else if (m_method != QLatin1String("p")) {
        LOG_ERROR() << "Received unexpected response as not in put mode!";
    } else if (m_transferedChunks > m_numOfChunks) {
        LOG_ERROR() << "Received repeated chunk response? m_transferedChunks: " << m_transferedChunks
                    << ", m_numOfChunks: " << m_numOfChunks;
    } else {
        emit transferProgress(int(m_transferedChunks * 100.0 / m_numOfChunks));
    }
    // An acknowledgement may have made room in the send window, so further chunks are tried now.
    // After a close this sends nothing.
    sendChunks();
}
