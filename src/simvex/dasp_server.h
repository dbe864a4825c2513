#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUdpSocket>

#include <functional>
#include <memory>

class QTimer;
class DaspMessage;
class DaspServerSession;

// The controller side of DASP for the simulated controller: answers HELLO
// with a CHALLENGE, authenticates the user, keeps the windows and
// acknowledgements of every session and hands each accepted SOX payload to
// its owner, which posts its replies back with postPayload.
class DaspServer : public QObject
{
    Q_OBJECT
public:
    // Gives the credential of a user, the SHA-1 of "user:password" (see
    // credentialOf); an empty array for an unknown user.
    using CredentialLookup = std::function<QByteArray(const QString& user)>;

    struct Options
    {
        // Named in every CHALLENGE; empty sends no name, which means SHA-1.
        QString digestAlgorithm;
        quint16 idealMax = 512;
        quint16 absMax = 512;
        quint16 receiveMax = 31; // 1 to 31
        // Silence after which a session is closed ("server timed out"); it is
        // announced in WELCOME in whole seconds.
        quint32 receiveTimeout = 30000;
        // Re-send interval of an unacknowledged DATAGRAM and the number of
        // sends before the session is given up.
        quint16 sendTimeOut = 4000;
        quint16 sendRetryTimes = 5;
        // Sessions beyond this number are refused as "server busy".
        int maxSessions = 8;
    };

    explicit DaspServer(QObject* parent = nullptr);
    ~DaspServer() override;

    static QByteArray credentialOf(const QString& user, const QString& password);

    void setOptions(const Options& options) { m_options = options; }
    const Options& options() const { return m_options; }
    void setCredentialLookup(CredentialLookup lookup) { m_lookup = std::move(lookup); }

    // Binds the UDP socket on 127.0.0.1; port 0 takes a free port. On a
    // failure, error (when given) gets the socket's reason.
    bool listen(quint16 port = 0, QString* error = nullptr);
    quint16 port() const;
    bool isListening() const;
    // Closes every session (each gets a CLOSE) and the socket.
    void close();

    // Posts one SOX payload to an open session; false for an unknown one.
    bool postPayload(quint16 sessionId, const QByteArray& payload);
    // Sends CLOSE (with the error code unless it is negative) and forgets the session.
    void closeSession(quint16 sessionId, int errorCode = -1);

    // Ids of the open (authenticated) sessions.
    QList<quint16> openSessionIds() const;
    // Open sessions and those still in their handshake.
    int sessionCount() const { return int(m_sessions.size()); }
    QString sessionUser(quint16 sessionId) const;

signals:
    void sessionOpened(quint16 sessionId, const QString& user);
    void sessionClosed(quint16 sessionId, const QString& reason);
    void payloadReceived(quint16 sessionId, const QByteArray& payload);

private slots:
    void processPendingDatagrams();
    void houseKeeping();

private:
    friend class DaspServerSession;
    void write(const QByteArray& bytes, const QHostAddress& address, quint16 port);
    void handle(const QByteArray& bytes, const QHostAddress& address, quint16 port, QList<quint16>& touched);
    void handleHello(const DaspMessage& msg, const QHostAddress& address, quint16 port);
    void handleAuthenticate(DaspServerSession* s, const DaspMessage& msg);
    void sendClose(quint16 clientId, const QHostAddress& address, quint16 port, int errorCode);
    void dropSession(quint16 id, int errorCode, const QString& reason, bool sendCloseMessage);
    quint16 unusedSessionId() const;
    int announcedReceiveTimeoutSeconds() const;

    Options m_options;
    CredentialLookup m_lookup;
    QUdpSocket m_socket;
    QTimer* m_timer = nullptr;
    QHash<quint16, DaspServerSession*> m_sessions;
};
