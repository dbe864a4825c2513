/*
 * Lets a test drive a DASP session from both ends and look at what passed. A client connects to a
 * loopback port, which can be the peer's own or that of the relay, which passes datagrams on to
 * the server port it was given. The sockets of the peer and the relay report through Qt signals,
 * so their handlers run only while events are processed; the wait helpers do this in short slices
 * until a condition holds or time runs out. What arrives is appended to lists that the test then
 * searches, decoding stored bytes anew on each query.
 */
#pragma once
// Helpers of the DASP tests: a log recorder, a settings sandbox, a scripted
// UDP peer and a lossy relay, all on loopback.

#include "dasp_connection.h"
#include "dasp_message.h"
#include "dasp_session.h"
#include "logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <memory>

namespace DaspTest {

// Records every log line written while it lives, at the level given.
class LogCapture : public Logging::Destination
{
public:
    explicit LogCapture(Logging::Level level = Logging::TraceLevel)
    {
        // The level found here is put back by the destructor, so nested captures must end in
        // reverse order of their creation, or an inner one's level stays set.
        m_previous = Logging::Logger::instance().loggingLevel();
        Logging::Logger::instance().setLoggingLevel(level);
        Logging::Logger::instance().addDestination(this);
    }
    ~LogCapture() override
    {
        Logging::Logger::instance().removeDestination(this);
        Logging::Logger::instance().setLoggingLevel(m_previous);
    }
    void write(const QString& line, Logging::Level) override
    {
        QMutexLocker lock(&m_mutex);
        m_lines.append(line);
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Counts lines, not occurrences: a line holding the text twice adds one. It walks the copy
    // that lines() returns and takes no lock itself, since the mutex is not recursive and locking
    // it here as well would deadlock.
    int count(const QString& text) const
    {
        int n = 0;
        for (const QString& l : lines())
            if (l.contains(text))
                ++n;
        return n;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    Logging::Level m_previous;
};

// Points the default QSettings at an INI file of a temporary folder.
class SettingsSandbox
{
public:
    // The names, format and path are process-wide and take effect for QSettings objects built
    // afterwards, so they are set before clear() builds the first one. Code that made its
    // QSettings earlier keeps its old store.
    SettingsSandbox()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("ZelTest"));
        QCoreApplication::setApplicationName(QStringLiteral("dasp"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        clear();
    }
    void clear()
    {
        QSettings s;
        s.clear();
        s.sync();
    }
    void set(const QString& key, const QVariant& value)
    {
        QSettings s;
        // A key is given without its group: "sendTimeOut" is stored as
        // "Communication/Sox/sendTimeOut". The sync that follows writes the file at once.
        s.setValue(QStringLiteral("Communication/Sox/") + key, value);
        s.sync();
    }
    // Short time-outs for tests.
    void setFast(int receiveTimeOut = 600, int sendTimeOut = 150, int sendRetryTimes = 3)
    {
        set(QStringLiteral("receiveTimeOut"), receiveTimeOut);
        set(QStringLiteral("sendTimeOut"), sendTimeOut);
        set(QStringLiteral("sendRetryTimes"), sendRetryTimes);
    }

private:
    QTemporaryDir m_dir;
};

// Tests the condition before the clock, so one that already holds returns true without processing
// events, and a time-out of 0 still gets a check. Each further pass handles events for up to about
// 5 ms and then sleeps 1 ms, so that waiting does not spin.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(1);
    }
    return true;
}

// Null stands for bytes that do not decode; callers must check before using the message.
inline std::unique_ptr<DaspMessage> decoded(const QByteArray& bytes)
{
    auto msg = std::make_unique<DaspMessage>();
    if (!msg->decode(bytes))
        return nullptr;
    return msg;
}

// A scripted stand-in for a controller: records what it receives and sends
// what the test tells it to, to the last sender.
class Peer
{
public:
    Peer()
    {
        // Port 0 lets the system pick a free port, which port() then reports, so tests do not
        // collide on a fixed number.
        m_socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            // Drains the socket, as one readyRead may stand for several datagrams.
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                if (!d.isValid())
                    break;
                // Overwritten by each datagram, so replies go to whoever wrote last.
                m_sender = d.senderAddress();
                m_senderPort = quint16(d.senderPort());
                m_received.append(d.data());
                m_times.append(m_clock.elapsed());
            }
        });
        m_clock.start();
    }
    quint16 port() const { return m_socket.localPort(); }
    const QList<QByteArray>& received() const { return m_received; }
    qint64 receivedAt(int i) const { return m_times.at(i); }
    qint64 now() const { return m_clock.elapsed(); }
    // Both lists are emptied together because they share indexes. The last sender and the clock
    // stay, so the peer can still reply and times go on from the same start.
    void clear()
    {
        m_received.clear();
        m_times.clear();
    }
    bool waitForCount(int n, int timeoutMs = 3000)
    {
        return waitUntil([&] { return m_received.size() >= n; }, timeoutMs);
    }
    // Index of the first received message of this type from index from on, or -1.
    int indexOf(quint8 type, int from = 0) const
    {
        // Messages that do not decode are skipped but keep their index. To find the next one, pass
        // the last hit plus one: with matches at 2 and 5, from = 3 gives 5.
        for (int i = from; i < m_received.size(); ++i) {
            auto m = decoded(m_received.at(i));
            if (m && m->msgType() == type)
                return i;
        }
        return -1;
    }
    int countOf(quint8 type) const
    {
        int n = 0;
        for (const QByteArray& b : m_received) {
            auto m = decoded(b);
            if (m && m->msgType() == type)
                ++n;
        }
        return n;
    }
    bool waitForType(quint8 type, int from = 0, int timeoutMs = 3000)
    {
        return waitUntil([&] { return indexOf(type, from) >= 0; }, timeoutMs);
    }
    std::unique_ptr<DaspMessage> message(int i) const { return decoded(m_received.at(i)); }
    // Needs a destination: either a datagram has been received or sendTo() has set one.
    void sendRaw(const QByteArray& bytes) { m_socket.writeDatagram(bytes, m_sender, m_senderPort); }
    // Sends to a loopback port (the peer then plays the client).
    void sendTo(quint16 port, const DaspMessage& msg)
    {
        // Replaces the remembered sender, so later send() calls go to this port too, until a
        // datagram comes in from elsewhere.
        m_sender = QHostAddress::LocalHost;
        m_senderPort = port;
        sendRaw(msg.encode());
    }
    void send(const DaspMessage& msg) { sendRaw(msg.encode()); }

private:
    QUdpSocket m_socket;
    QHostAddress m_sender;
    quint16 m_senderPort = 0;
    QList<QByteArray> m_received;
    QList<qint64> m_times;
    QElapsedTimer m_clock;
};

// Relays datagrams between a client and a server on loopback and drops,
// duplicates and delays (so reorders) a seeded share of them.
class LossyRelay
{
public:
    // Rates are shares from 0 to 1, compared with draws from 0 up to but not including 1: a rate
    // of 0 never strikes and 1 always does. The seed fixes the sequence of draws, while the order
    // of arrival decides which datagram gets which draw.
    LossyRelay(quint16 serverPort, quint32 seed, double dropRate, double duplicateRate, double reorderRate)
        : m_serverPort(serverPort), m_random(seed), m_drop(dropRate), m_duplicate(duplicateRate),
          m_reorder(reorderRate)
    {
        m_clientSide.bind(QHostAddress::LocalHost, 0);
        m_serverSide.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_clientSide, &QUdpSocket::readyRead, [this] {
            while (m_clientSide.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_clientSide.receiveDatagram();
                if (!d.isValid())
                    break;
                // Server replies go to this address, so the relay serves one client at a time.
                m_client = d.senderAddress();
                m_clientPort = quint16(d.senderPort());
                forward(d.data(), true);
            }
        });
        QObject::connect(&m_serverSide, &QUdpSocket::readyRead, [this] {
            while (m_serverSide.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_serverSide.receiveDatagram();
                if (!d.isValid())
                    break;
                forward(d.data(), false);
            }
        });
    }
    quint16 port() const { return m_clientSide.localPort(); }
    int dropped = 0, duplicated = 0, reordered = 0, forwarded = 0;
    // The first datagram to the server that this names is dropped, once; the
    // sender's resend of it (the same sequence number) then passes and is
    // counted.
    std::function<bool(const QByteArray&)> dropOnceToServer;
    // Stays -1 until the named datagram is dropped, which also keeps resends from being counted
    // before then.
    int droppedSeqNum = -1;
    int resendsOfDropped = 0;

private:
    // Each direction leaves through the socket facing its target: the server then answers to the
    // relay's server side, and the client sees replies from the port it wrote to. Counts at the
    // actual send, so delayed datagrams are added late and a duplicated one counts twice.
    void deliver(const QByteArray& bytes, bool toServer)
    {
        ++forwarded;
        if (toServer)
            m_serverSide.writeDatagram(bytes, QHostAddress::LocalHost, m_serverPort);
        else
            m_clientSide.writeDatagram(bytes, m_client, m_clientPort);
    }
    static int seqNumOf(const QByteArray& bytes)
    {
        // Reads bytes 2 and 3, high byte first: 0x01 0x2C gives 300. The casts keep bytes from
        // 0x80 up from turning negative; data under 4 bytes gives -1.
        return bytes.size() >= 4 ? (quint8(bytes.at(2)) << 8) | quint8(bytes.at(3)) : -1;
    }
    void forward(const QByteArray& bytes, bool toServer)
    {
        // Checked before the random draws, so a resend that they drop is counted as well.
        if (toServer && droppedSeqNum >= 0 && seqNumOf(bytes) == droppedSeqNum)
            ++resendsOfDropped;
        if (toServer && dropOnceToServer && dropOnceToServer(bytes)) {
            // Emptying the function is what limits the drop to one datagram.
            dropOnceToServer = {};
            droppedSeqNum = seqNumOf(bytes);
            ++dropped;
            return;
        }
        if (m_random.generateDouble() < m_drop) {
            ++dropped;
            return;
        }
        // Drawn before the original is sent or held back, so duplication and reordering are
        // independent and can both strike one datagram.
        const bool duplicate = m_random.generateDouble() < m_duplicate;
        if (m_random.generateDouble() < m_reorder) {
            // Held back while later datagrams pass it.
            ++reordered;
            // Gives 2 to 21 ms.
            const int delay = 2 + int(m_random.bounded(20));
            // The socket is the timer's context: when the relay is destroyed, pending deliveries
            // are cancelled and do not touch a dead object.
            QTimer::singleShot(delay, &m_clientSide, [this, bytes, toServer] { deliver(bytes, toServer); });
        } else {
            deliver(bytes, toServer);
        }
        if (duplicate) {
            ++duplicated;
            // 0 to 29 ms, so the copy can overtake a held-back original: with delays of 4 and 15
            // ms the copy arrives first.
            const int delay = int(m_random.bounded(30));
            QTimer::singleShot(delay, &m_clientSide, [this, bytes, toServer] { deliver(bytes, toServer); });
        }
    }

    QUdpSocket m_clientSide;
    QUdpSocket m_serverSide;
    QHostAddress m_client;
    quint16 m_clientPort = 0;
    quint16 m_serverPort;
    QRandomGenerator m_random;
    double m_drop, m_duplicate, m_reorder;
};

// A client session on a connection to the peer, with its reported states.
struct Client
{
    explicit Client(quint16 port, const QString& user = QStringLiteral("admin"),
                    const QString& password = QStringLiteral("s3cret-pass"))
        : connection(QHostAddress::LocalHost, port)
    {
        // The signals are connected after the session is made, so the lists hold only what it
        // reports from then on.
        session = connection.session(connection.newSession(user, password));
        QObject::connect(session, &DaspSession::sessionIdChanged, &connection, &DaspConnection::changeSessionId);
        QObject::connect(session, qOverload<CommunicationSessionState, const QString&>(&DaspSession::sessionStateChanged),
                         [this](CommunicationSessionState s, const QString& reason) { states.append({s, reason}); });
        QObject::connect(session, &DaspSession::newDatagramReceived,
                         [this](const QByteArray& p) { payloads.append(p); });
        QObject::connect(session, &DaspSession::datagramAcknowledged,
                         [this](quint16, quint8 reply) { acked.append(reply); });
    }
    ~Client()
    {
        // The connection closes its session when it goes; nothing is recorded then.
        QObject::disconnect(session, nullptr, nullptr, nullptr);
    }
    // Searches the whole history, so a state already passed counts at once, even if the session
    // has since left it. To wait for a repeat, compare countState() or clear the list first.
    bool waitForState(CommunicationSessionState s, int timeoutMs = 3000)
    {
        return DaspTest::waitUntil(
            [&] {
                for (const auto& p : states)
                    if (p.first == s)
                        return true;
                return false;
            },
            timeoutMs);
    }
    int countState(CommunicationSessionState s) const
    {
        int n = 0;
        for (const auto& p : states)
            n += p.first == s ? 1 : 0;
        return n;
    }
    QString lastReason() const { return states.isEmpty() ? QString() : states.last().second; }

    // Declared before the lists, so it is destroyed after them; without the disconnect in the
    // destructor, signals sent while it closes would append to lists already gone.
    DaspConnection connection;
    DaspSession* session = nullptr;
    QList<QPair<CommunicationSessionState, QString>> states;
    QList<QByteArray> payloads;
    QList<quint8> acked;
};

} // namespace DaspTest
