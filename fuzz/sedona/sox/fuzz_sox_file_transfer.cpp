// Feeds arbitrary bytes to a file transfer as its open reply and the chunks
// that follow; the transfer never counts more chunks than the file has nor
// holds more bytes than its size.
#include "file_transfer.h"

#include "logger.h"

#include <QDataStream>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const bool quiet = [] {
        Logging::Logger::instance().setLoggingLevel(Logging::FatalLevel);
        return true;
    }();
    (void)quiet;
    const QByteArray input(reinterpret_cast<const char*>(bytes), int(size));
    if (input.isEmpty())
        return 0;
    // The first byte is the length of the open reply; then chunks, each
    // preceded by its length byte.
    int pos = 1;
    const int openLength = quint8(input.at(0));
    FileTransfer transfer(QString(), QStringLiteral("/app.sab"), nullptr);
    transfer.get();
    {
        QDataStream open(input.mid(pos, openLength));
        if (!transfer.handleFileOpenResponse(open))
            return 0;
    }
    pos += openLength;
    // Sizes too large to hold are not worth the memory here.
    if (transfer.fileSize() > (1 << 20))
        return 0;
    while (pos < input.size()) {
        const int length = quint8(input.at(pos++));
        QDataStream chunk(input.mid(pos, length));
        transfer.handleFileChunkResponse(chunk);
        pos += length;
        if (transfer.transferedChunks() > transfer.numOfChunks())
            abort();
        if (transfer.buffer().size() > transfer.fileSize())
            abort();
    }
    transfer.onFileClosed();
    return 0;
}
