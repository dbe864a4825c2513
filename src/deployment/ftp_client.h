#pragma once

// A small FTP client for the GUI thread, built on libcurl. Commands are
// queued and carried out one after another; each returns an id and is
// reported by commandStarted and commandFinished, and done follows when the
// queue runs empty (after a failed command the rest of the queue is dropped
// and done(true) follows). The transfers themselves run on a thread of the
// connection's own, where a server that stops answering holds nothing but
// that thread: the signals come back through the event loop, and abort()
// takes effect at once whatever the server does. Credentials go to curl as
// options, never into a URL, and are never logged.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;
class QTimer;
struct FtpLink;
struct FtpResult;

// One entry of a remote folder listing. Times are UTC.
struct UrlInfo
{
    QString name;
    bool valid = false;
    bool isDir = false;
    bool isFile = false;
    bool isSymLink = false;
    QDateTime lastModified;
    qint64 size = 0;
};
Q_DECLARE_METATYPE(UrlInfo)

// Parses the lines of a LIST answer in the Unix "ls -l" or the DOS form.
// "total" lines and unreadable lines are skipped; "." and ".." are kept
// (callers decide). `now` (UTC) settles the year of "MMM dd hh:mm" entries.
QList<UrlInfo> parseFtpListing(const QByteArray& text, const QDateTime& now = QDateTime::currentDateTimeUtc());

// True when a remote name or path carries a control character and so must
// never reach an FTP command.
bool hasControlCharacters(const QString& text);

// An upload goes to the server under a staging name beside its target and
// takes the target's name only once it is whole, so a transfer cut short
// never leaves the target empty or cut. Listings leave staging names out.
QString ftpStagingPath(const QString& remotePath);
bool isFtpStagingName(const QString& name);

class FtpClient : public QObject
{
    Q_OBJECT
public:
    enum State { Unconnected, HostLookup, Connecting, Connected, LoggedIn, Closing };
    enum Command {
        None = 0, SetTransferMode, SetProxy, ConnectToHost, Login, Close, List, Cd, Get, Put,
        Remove, Mkdir, Rmdir, Rename, RawCommand
    };
    enum TransferType { Binary, Ascii };

    explicit FtpClient(QObject* parent = nullptr);
    ~FtpClient() override;

    // Time-outs: connecting (ms), a server answer (s), and a transfer that
    // moves no byte for `stallSeconds`.
    void setTimeouts(int connectMs, int responseSeconds, int stallSeconds);

    int connectToHost(const QString& host, quint16 port = 21);
    int login(const QString& user, const QString& password);
    int close();
    // Lists a folder (or names one file). A path without a leading slash is
    // relative to the login folder. With `missingIsEmpty`, a folder that the
    // server reports as not there (550) lists as empty instead of failing.
    int list(const QString& path = QString(), bool missingIsEmpty = false);
    // Fetches a file into the client's own buffer (readAll) or into `device`.
    int get(const QString& file, QIODevice* device = nullptr, TransferType type = Binary);
    // Sends the device's content (from its current position) to `file`; the
    // device stays the caller's and must live until the command finishes.
    int put(QIODevice* device, const QString& file, TransferType type = Binary);
    int put(const QByteArray& data, const QString& file, TransferType type = Binary);
    // Sends the device's content to the staging name of `file` and, once the
    // server has it whole, renames it over `file`, as one command: it
    // succeeds only when the file is in place.
    int putReplacing(QIODevice* device, const QString& file);
    int mkdir(const QString& dir);
    int rmdir(const QString& dir);
    int remove(const QString& file);
    int rename(const QString& oldName, const QString& newName);

    // Drops the running and the queued commands without reporting them. It
    // does not wait for the server: the connection is left to end on its
    // own thread, and the next command goes over a new one.
    void abort();

    // The staging files that uploads cut short (failed or aborted after the
    // server was asked to store them) may have left on the server, by their
    // staging path as putReplacing() named it, with the bytes sent to each.
    // The client deletes them as soon as the server answers (between commands,
    // trying again while it does not answer); those deleted leave the list.
    QHash<QString, qint64> leftovers() const { return m_leftovers; }
    // A staging file found on the server (a listing saw it, or an earlier
    // run left it) joins the leftovers, with its size: it is deleted before
    // the next command.
    void addFoundLeftover(const QString& stagingPath, qint64 size);

    State state() const { return m_state; }
    int currentId() const;
    Command currentCommand() const;
    bool hasPendingCommands() const { return !m_queue.isEmpty(); }
    QString errorString() const { return m_errorString; }
    // While commandFinished is being reported: whether that command failed.
    bool currentCommandFailed() const { return m_currentFailed; }
    qint64 bytesAvailable() const { return m_buffer.size(); }
    QByteArray readAll();

    // Commands sent to the server so far (statistics of a session).
    int commandsSent() const { return m_commandsSent; }

signals:
    void stateChanged(int state);
    void listInfo(const UrlInfo& info);
    void commandStarted(int id);
    void commandFinished(int id, bool error);
    void done(bool error);
    void dataTransferProgress(qint64 done, qint64 total);
    // A staging file of the leftovers was deleted from the server.
    void leftoverDeleted(const QString& stagingPath);

private:
    struct Cmd
    {
        int id = 0;
        Command kind = None;
        QString path;
        QString path2;
        // Put: the name the data goes to before it is renamed to `path`.
        QString staging;
        QPointer<QIODevice> device;
        QByteArray data;
        QString host;
        quint16 port = 21;
        QString user;
        QString password;
        bool missingIsEmpty = false;
    };

    int enqueue(Cmd cmd);
    void scheduleNext();
    void startNext();
    void startTransfer();
    void finishCurrent(bool ok, const QString& error);
    // What the running command does, with its remote path ("Uploading
    // /a/b.gr"), and why it failed (a CURLcode) in words with the server's
    // refusal, if any.
    QString stepText() const;
    QString failureText(int code) const;
    void setState(State state);
    QByteArray urlFor(const QString& path, bool folder) const;
    QString absolutePath(const QString& path) const;

    // The connection's thread: made for the next request, let go (to end on
    // its own) by abort, close and the destructor.
    FtpLink* link();
    void releaseLink(bool cancel);
    // The deletion of the leftovers goes over a connection of its own,
    // closed once it is done: a job's commands never go over it, nor wait
    // for it to close.
    FtpLink* cleanupLink();
    void releaseCleanupLink(bool cancel);
    std::shared_ptr<FtpLink> makeLink();
    void onResult(quint64 linkSerial, const FtpResult& result);
    void onProgress(quint64 linkSerial);
    void emitProgress();
    // Deleting the leftovers, between commands.
    void addLeftover(const QString& staging, qint64 bytesSent, bool storAnswered);
    bool startCleanup();
    void onCleanupResult(const FtpResult& result);

    std::shared_ptr<FtpLink> m_link;
    std::shared_ptr<FtpLink> m_cleanupLink;
    QTimer* m_cleanupTimer = nullptr;
    QHash<QString, qint64> m_leftovers;
    // Leftovers whose STOR the server had not answered, with how many more
    // "not there" answers wait for the server to handle it after all.
    QHash<QString, int> m_unconfirmed;
    // The leftovers the cleanup under way deletes, in its order.
    QStringList m_cleanupPaths;
    bool m_cleaning = false;
    bool m_cleanupDue = true;
    int m_cleanupTries = 0;

    QList<Cmd> m_queue;
    Cmd m_current;
    bool m_running = false;
    bool m_currentFailed = false;
    bool m_startScheduled = false;
    quint64 m_generation = 0;
    int m_nextId = 1;
    State m_state = Unconnected;
    QString m_errorString;

    QString m_host;
    quint16 m_port = 21;
    QString m_user;
    QString m_password;
    QString m_entryPath;

    QByteArray m_buffer;        // get into the client, listings
    QByteArray m_lastReply;     // last server reply line
    qint64 m_progressDone = -1;
    qint64 m_progressTotal = -1;
    qint64 m_reportedDone = -1;
    int m_commandsSent = 0;

    int m_connectMs = 15000;
    int m_responseSeconds = 30;
    int m_stallSeconds = 30;
};
