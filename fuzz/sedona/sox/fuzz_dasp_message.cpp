// Feeds arbitrary bytes to the DASP message decoder; what decodes must
// encode to bytes that decode again to the same message.
#include "dasp_message.h"
#include "logger.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        Logging::Logger::instance().setLoggingLevel(Logging::FatalLevel);
        return true;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    DaspMessage msg;
    if (!msg.decode(bytes))
        return 0;
    (void)msg.toString();
    const QByteArray once = msg.encode();
    if (once.size() != msg.size())
        abort();
    // A text read from bytes that are not UTF-8 may grow past the longest
    // text a decoder reads; such a message does not come back the same.
    for (int id = 0; id < 256; ++id)
        if (Dasp::headerKind(quint8(id)) == Dasp::StrKind && msg.hasHeader(quint8(id))
            && msg.header(quint8(id)).toString().toUtf8().size() >= Dasp::MaxTextHeaderBytes)
            return 0;
    DaspMessage again;
    if (!again.decode(once))
        abort();
    if (again.encode() != once || again.payload() != msg.payload() || again.headerCount() != msg.headerCount())
        abort();
    return 0;
}
