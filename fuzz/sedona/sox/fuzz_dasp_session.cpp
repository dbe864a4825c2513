// Feeds arbitrary datagrams to a DASP session, in its handshake or ready.
//
// Input: one flag byte (bit 0: complete the handshake first; bit 1: address
// every datagram to the session), then datagrams, each a 1-byte length and
// that many bytes; the datagrams go in batches of up to four, with a
// housekeeping run after each batch.
#include "dasp_connection.h"
#include "dasp_message.h"
#include "dasp_session.h"
#include "logger.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace {

struct World
{
    World()
    {
        static int argc = 1;
        static char name[] = "fuzz_dasp_session";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("ZelFuzz"));
        QCoreApplication::setApplicationName(QStringLiteral("dasp"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        Logging::Logger::instance().setLoggingLevel(Logging::TraceLevel);
        // Port 9 of loopback: whatever the session writes goes nowhere.
        connection = std::make_unique<DaspConnection>(QHostAddress::LocalHost, 9);
    }
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    std::unique_ptr<DaspConnection> connection;
};

void handshake(DaspSession& session)
{
    session.start();
    DaspMessage challenge(session.sessionId(), 10, Dasp::Challenge);
    challenge.addHeader(Dasp::RemoteId, 0x4242);
    challenge.addHeader(Dasp::Nonce, QByteArray(20, 'n'));
    session.onReceivedResponse({challenge.encode()});
    DaspMessage welcome(session.sessionId(), 0xFFF0, Dasp::Welcome);
    welcome.addHeader(Dasp::RemoteId, 0x4242);
    welcome.addHeader(Dasp::ReceiveMax, 4);
    session.onReceivedResponse({welcome.encode()});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    DaspSession session(world.connection.get(), QStringLiteral("fuzz"), QStringLiteral("pw"));
    if (flags & 1)
        handshake(session);
    // Keep something in flight for acknowledgements to act on.
    for (int i = 0; i < 6; ++i)
        session.postDatagram(QByteArray("c") + char(i));

    QList<QByteArray> batch;
    size_t pos = 1;
    while (pos < size) {
        const size_t len = data[pos++];
        const size_t n = len < size - pos ? len : size - pos;
        QByteArray datagram(reinterpret_cast<const char*>(data + pos), int(n));
        pos += n;
        if ((flags & 2) && datagram.size() >= 2) {
            datagram[0] = char(session.sessionId() >> 8);
            datagram[1] = char(session.sessionId() & 0xFF);
        }
        batch.append(datagram);
        if (batch.size() == 4) {
            session.onReceivedResponse(batch);
            world.connection->dispatch(batch);
            if (session.isReady())
                session.houseKeeping();
            batch.clear();
        }
    }
    if (!batch.isEmpty())
        session.onReceivedResponse(batch);
    if (session.isReady())
        session.houseKeeping();
    return 0;
}
