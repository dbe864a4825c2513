#include "ftp_client.h"

#include "logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#if defined(Q_OS_UNIX)
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#endif
#if defined(Q_OS_LINUX)
#include <linux/sockios.h>
#endif

namespace {

struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensureCurl()
{
    static CurlGlobal global;
    Q_UNUSED(global);
}

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};

int monthOf(const QString& text)
{
    const QString m = text.left(3).toLower();
    for (int i = 0; i < 12; ++i) {
        if (m == QLatin1String(kMonths[i]))
            return i + 1;
    }
    return 0;
}

bool parseUnixLine(const QString& line, const QDateTime& now, UrlInfo& info)
{
    // perms links owner group size month day time-or-year name
    static const QRegularExpression re(QStringLiteral(
        "^([-dlbcps])[-rwxsStT]{9}\\S*\\s+\\d+\\s+(?:\\S+\\s+){1,2}?(\\d+)\\s+"
        "([A-Za-z]{3})\\s+(\\d{1,2})\\s+(\\d{1,2}:\\d{2}|\\d{4})\\s(.+)$"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return false;
    const QChar kind = m.captured(1).at(0);
    info.isDir = kind == QLatin1Char('d');
    info.isSymLink = kind == QLatin1Char('l');
    info.isFile = kind == QLatin1Char('-');
    info.size = m.captured(2).toLongLong();
    const int month = monthOf(m.captured(3));
    const int day = m.captured(4).toInt();
    const QString timeOrYear = m.captured(5);
    QString name = m.captured(6);
    if (info.isSymLink) {
        const int arrow = name.indexOf(QLatin1String(" -> "));
        if (arrow >= 0)
            name = name.left(arrow);
    }
    if (month == 0)
        return false;
    QDateTime when;
    if (timeOrYear.contains(QLatin1Char(':'))) {
        const QTime time = QTime::fromString(timeOrYear, QStringLiteral("H:mm"));
        int year = now.date().year();
        QDateTime candidate(QDate(year, month, day), time, Qt::UTC);
        // A date more than a day ahead belongs to the year before.
        if (candidate > now.addDays(1))
            candidate = QDateTime(QDate(year - 1, month, day), time, Qt::UTC);
        when = candidate;
    } else {
        when = QDateTime(QDate(timeOrYear.toInt(), month, day), QTime(0, 0), Qt::UTC);
    }
    info.lastModified = when;
    info.name = name;
    info.valid = !name.isEmpty() && when.isValid();
    return true;
}

bool parseDosLine(const QString& line, UrlInfo& info)
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{2})-(\\d{2})-(\\d{2,4})\\s+(\\d{1,2}):(\\d{2})([AaPp][Mm])?\\s+(<DIR>|\\d+)\\s+(.+)$"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return false;
    int year = m.captured(3).toInt();
    if (year < 100)
        year += year < 70 ? 2000 : 1900;
    int hour = m.captured(4).toInt();
    const QString ampm = m.captured(6).toLower();
    if (ampm == QLatin1String("pm") && hour < 12)
        hour += 12;
    if (ampm == QLatin1String("am") && hour == 12)
        hour = 0;
    info.lastModified = QDateTime(QDate(year, m.captured(1).toInt(), m.captured(2).toInt()),
                                  QTime(hour, m.captured(5).toInt()), Qt::UTC);
    info.isDir = m.captured(7) == QLatin1String("<DIR>");
    info.isFile = !info.isDir;
    info.size = info.isDir ? 0 : m.captured(7).toLongLong();
    info.name = m.captured(8);
    info.valid = info.lastModified.isValid() && !info.name.isEmpty();
    return true;
}

} // namespace

QList<UrlInfo> parseFtpListing(const QByteArray& text, const QDateTime& now)
{
    QList<UrlInfo> result;
    const QList<QByteArray> lines = text.split('\n');
    for (QByteArray raw : lines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.trimmed().isEmpty() || raw.startsWith("total "))
            continue;
        const QString line = QString::fromUtf8(raw);
        UrlInfo info;
        if (parseUnixLine(line, now, info) || parseDosLine(line, info))
            result << info;
    }
    return result;
}

bool hasControlCharacters(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

namespace {
const QLatin1String kStagingPrefix("_uploading_");
} // namespace

QString ftpStagingPath(const QString& remotePath)
{
    const int slash = remotePath.lastIndexOf(QLatin1Char('/'));
    return remotePath.left(slash + 1) + kStagingPrefix + remotePath.mid(slash + 1);
}

bool isFtpStagingName(const QString& name)
{
    return name.startsWith(kStagingPrefix, Qt::CaseInsensitive);
}


// ---------------------------------------------------------------------------
// The connection's thread. It carries out one request at a time with curl's
// blocking calls and hands each result to the client through the client's
// event loop; nothing of the client is touched here.

// One request: plain values only.
struct FtpRequest
{
    enum Kind { Transfer, Cleanup };
    Kind kind = Transfer;
    QByteArray url;
    // The login folder: where the commands of a quote list run.
    QByteArray baseUrl;
    QByteArray user;
    QByteArray password;
    QByteArray customRequest;
    QList<QByteArray> quote;
    QList<QByteArray> postQuote;
    bool nobody = false;
    bool upload = false;
    bool wantEntryPath = false;
    // What an upload sends: a local file from an offset, or bytes.
    QString uploadFile;
    qint64 uploadOffset = 0;
    QByteArray uploadData;
    qint64 uploadSize = -1;
    // A staged upload: the staging file's absolute path, deleted at once
    // should the upload fail while the server still answers.
    QByteArray staging;
    // Cleanup: absolute paths of the files to delete.
    QList<QByteArray> deletes;
    int connectMs = 15000;
    int responseSeconds = 30;
    int stallSeconds = 30;
};

struct FtpResult
{
    int code = CURLE_OK;
    // Nothing came from the server for the whole time allowed.
    bool timedOut = false;
    QByteArray error;
    QByteArray lastReply;
    QByteArray body;
    QString entryPath;
    int replies = 0;
    qint64 bytesSent = 0;
    // A staged upload that failed after the server was asked to store the
    // file, whose staging file could not be deleted.
    bool stagingLeft = false;
    // The server answered the request to store the file: the file was made
    // then, or never will be.
    bool storAnswered = false;
    // Cleanup: the indexes of the files deleted, and of those not there.
    QList<int> removed;
    QList<int> absent;
};

struct FtpLink
{
    quint64 serial = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<FtpRequest> pending;
    bool quit = false;
    // Set by the client, cleared when it lets the link go: results and
    // progress reach the client only through these (called under mutex).
    std::function<void(FtpResult)> deliver;
    std::function<void()> progressed;
    std::atomic<bool> cancelled{false};
    // Of the request under way: the server was asked to store a file, and
    // the bytes sent and received.
    std::atomic<bool> storSent{false};
    std::atomic<bool> storAnswered{false};
    // Of an upload: the bytes the server's system acknowledged, and those
    // handed to the local system.
    std::atomic<qint64> upNow{0};
    std::atomic<qint64> upSent{0};
    std::atomic<qint64> upTotal{0};
    std::atomic<qint64> downNow{0};
    std::atomic<qint64> downTotal{0};
    std::atomic<bool> progressPending{false};

    void submit(FtpRequest request)
    {
        storSent = false;
        storAnswered = false;
        upNow = upSent = upTotal = downNow = downTotal = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending = std::move(request);
        }
        wake.notify_all();
    }

    // Results go nowhere from now on; the thread ends after its request
    // (at once, for a cancelled one).
    void release(bool cancel)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            deliver = nullptr;
            progressed = nullptr;
            quit = true;
            if (cancel)
                pending.reset();
        }
        if (cancel)
            cancelled = true;
        wake.notify_all();
    }
};

namespace {

// The links whose thread still runs, so that the program's end stops them
// first (a bounded wait: a thread blocked on a server is left to the exit).
struct LinkRegistry
{
    std::mutex mutex;
    std::condition_variable emptied;
    std::set<FtpLink*> live;
};

LinkRegistry& linkRegistry()
{
    static auto* registry = new LinkRegistry;
    return *registry;
}

void stopAllLinks()
{
    LinkRegistry& registry = linkRegistry();
    std::unique_lock<std::mutex> lock(registry.mutex);
    for (FtpLink* link : registry.live)
        link->release(true);
    registry.emptied.wait_for(lock, std::chrono::seconds(2), [&] { return registry.live.empty(); });
}

// What one curl call needs from its callbacks.
struct Transfer
{
    FtpLink* link = nullptr;
    QFile* file = nullptr;
    const QByteArray* data = nullptr;
    qint64 dataOffset = 0;
    QByteArray body;
    QByteArray lastReply;
    int replies = 0;
    bool storSent = false;
    bool storAnswered = false;
    bool timedOut = false;
    qint64 up = 0;
    qint64 down = 0;
    // Of an upload: the socket of the newest connection (the data
    // connection, opened after the control one) and what the server's
    // system confirmed of the bytes sent over it.
    curl_socket_t dataSocket = CURL_SOCKET_BAD;
    QByteArray dataSocketName;
    qint64 taken = 0;
    qint64 limitMs = 30000;
    QElapsedTimer sinceActivity;
};

// The local and the remote address of a connected socket: they tell the
// data connection from another socket given its number once curl closed it.
QByteArray socketName(curl_socket_t socket)
{
#if defined(Q_OS_UNIX)
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof(local);
    socklen_t peerSize = sizeof(peer);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0
        || ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(&local), int(localSize))
        + QByteArray(reinterpret_cast<const char*>(&peer), int(peerSize));
#else
    Q_UNUSED(socket);
    return QByteArray();
#endif
}

// Bytes written to the socket that the peer has not acknowledged yet, or -1
// where the system does not tell.
qint64 unacknowledgedBytes(curl_socket_t socket)
{
#if defined(Q_OS_LINUX)
    int pending = 0;
    return ::ioctl(socket, SIOCOUTQ, &pending) == 0 ? qint64(pending) : -1;
#elif defined(Q_OS_DARWIN)
    int pending = 0;
    socklen_t size = sizeof(pending);
    return ::getsockopt(socket, SOL_SOCKET, SO_NWRITE, &pending, &size) == 0 ? qint64(pending) : -1;
#else
    Q_UNUSED(socket);
    return -1;
#endif
}

// How much of an upload the server has taken: the bytes sent less those its
// system has not acknowledged. The bytes curl counts as sent are only handed
// to the local system, whose send buffer holds megabytes: a server that
// stalls would show most of a file as done while it has a fraction.
qint64 bytesTaken(Transfer* t, qint64 sent)
{
    if (t->dataSocket == CURL_SOCKET_BAD)
        return t->taken;
    const QByteArray name = socketName(t->dataSocket);
    if (t->dataSocketName.isEmpty()) {
        if (name.isEmpty())
            return t->taken;
        t->dataSocketName = name;
    } else if (name != t->dataSocketName) {
        // Closed by curl once the last byte was sent: the server's answer
        // tells the rest.
        t->dataSocket = CURL_SOCKET_BAD;
        return t->taken;
    }
    const qint64 pending = unacknowledgedBytes(t->dataSocket);
    if (pending >= 0)
        t->taken = qMax(t->taken, sent - pending);
    else
        t->taken = qMax(t->taken, sent);
    return t->taken;
}

int socketOptionCallback(void* clientp, curl_socket_t socket, curlsocktype)
{
    auto* t = static_cast<Transfer*>(clientp);
    t->dataSocket = socket;
    t->dataSocketName.clear();
#if !defined(Q_OS_LINUX) && !defined(Q_OS_DARWIN)
    // Where the system does not tell what the peer acknowledged, a small
    // send buffer keeps what is counted as sent close to what it has.
    int size = 64 * 1024;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof(size));
#endif
    return CURL_SOCKOPT_OK;
}

size_t writeCallback(char* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* t = static_cast<Transfer*>(userdata);
    const size_t bytes = size * nmemb;
    t->body.append(ptr, qsizetype(bytes));
    return bytes;
}

size_t readCallback(char* buffer, size_t size, size_t nitems, void* userdata)
{
    auto* t = static_cast<Transfer*>(userdata);
    if (t->link->cancelled)
        return CURL_READFUNC_ABORT;
    const qint64 max = qint64(size * nitems);
    if (t->file) {
        const qint64 n = t->file->read(buffer, max);
        return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
    }
    const qint64 n = qMin(max, qint64(t->data->size()) - t->dataOffset);
    if (n <= 0)
        return 0;
    memcpy(buffer, t->data->constData() + t->dataOffset, size_t(n));
    t->dataOffset += n;
    return size_t(n);
}

size_t headerCallback(char* buffer, size_t size, size_t nitems, void* userdata)
{
    auto* t = static_cast<Transfer*>(userdata);
    const size_t bytes = size * nitems;
    const QByteArray line(buffer, qsizetype(bytes));
    t->sinceActivity.restart();
    // A final reply line: three digits and a blank.
    if (line.size() >= 4 && isdigit(uchar(line[0])) && isdigit(uchar(line[1])) && isdigit(uchar(line[2]))
        && line[3] == ' ') {
        t->lastReply = line;
        ++t->replies;
    }
    // Any answer after STOR, a preliminary one too.
    if (t->storSent && line.size() >= 4 && isdigit(uchar(line[0])) && (line[3] == ' ' || line[3] == '-')) {
        t->storAnswered = true;
        t->link->storAnswered = true;
    }
    return bytes;
}

int debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* userdata)
{
    // The commands going out: from STOR on, the server may hold a file.
    if (type == CURLINFO_HEADER_OUT && size >= 5 && memcmp(data, "STOR ", 5) == 0) {
        auto* t = static_cast<Transfer*>(userdata);
        t->storSent = true;
        t->link->storSent = true;
    }
    return 0;
}

int progressCallback(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto* t = static_cast<Transfer*>(clientp);
    FtpLink* link = t->link;
    if (link->cancelled)
        return 1;
    // The commands after an upload (the staging file's rename) go in a call
    // of their own, which sends no data: what the upload reached stays.
    const bool upload = t->file || t->data;
    const qint64 taken = upload && ulnow > 0 ? bytesTaken(t, ulnow) : t->taken;
    if (ulnow != t->up || dlnow != t->down || (upload && taken != link->upNow)) {
        t->up = ulnow;
        t->down = dlnow;
        t->sinceActivity.restart();
        link->upNow = taken;
        link->upSent = ulnow;
        link->upTotal = ultotal;
        link->downNow = dlnow;
        link->downTotal = dltotal;
        // One report at a time: the next goes once the client took this one.
        if (!link->progressPending) {
            std::lock_guard<std::mutex> lock(link->mutex);
            if (link->progressed) {
                link->progressPending = true;
                link->progressed();
            }
        }
    }
    // Some of curl's waits (the server's answer after the last byte of an
    // upload) do not keep the time-outs asked for: the same bound holds here.
    if (t->sinceActivity.elapsed() > t->limitMs) {
        t->timedOut = true;
        return 1;
    }
    return 0;
}

// One curl call of the request `r` on the URL, with the commands around it.
CURLcode perform(CURL* easy, Transfer& t, const FtpRequest& r, const QByteArray& url, const QByteArray& customRequest,
                 const QList<QByteArray>& quote, const QList<QByteArray>& postQuote, bool nobody, char* errorBuffer)
{
    curl_easy_reset(easy);
    errorBuffer[0] = 0;
    t.limitMs = qint64(qMax(r.responseSeconds, r.stallSeconds)) * 1000;
    t.sinceActivity.start();
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(r.connectMs));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(r.responseSeconds));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(r.stallSeconds));
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &debugCallback);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    // Copied by curl; the URL never holds them.
    curl_easy_setopt(easy, CURLOPT_USERNAME, r.user.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, r.password.constData());
    if (nobody)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    if (!customRequest.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, customRequest.constData());
    struct curl_slist* quoteList = nullptr;
    for (const QByteArray& line : quote)
        quoteList = curl_slist_append(quoteList, line.constData());
    struct curl_slist* postQuoteList = nullptr;
    for (const QByteArray& line : postQuote)
        postQuoteList = curl_slist_append(postQuoteList, line.constData());
    if (quoteList)
        curl_easy_setopt(easy, CURLOPT_QUOTE, quoteList);
    if (postQuoteList)
        curl_easy_setopt(easy, CURLOPT_POSTQUOTE, postQuoteList);
    if (t.file || t.data) {
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &socketOptionCallback);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &t);
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &readCallback);
        curl_easy_setopt(easy, CURLOPT_READDATA, &t);
        if (r.uploadSize >= 0)
            curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(r.uploadSize));
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    const CURLcode code = curl_easy_perform(easy);
    curl_slist_free_all(quoteList);
    curl_slist_free_all(postQuoteList);
    return code;
}

enum class Deletion { Deleted, Absent, Failed };

// Deletes one file.
Deletion deleteFile(CURL* easy, FtpLink& link, const FtpRequest& r, const QByteArray& path, int* replies,
                    CURLcode* failure)
{
    Transfer t;
    t.link = &link;
    char errorBuffer[CURL_ERROR_SIZE + 1];
    const CURLcode code = perform(easy, t, r, r.baseUrl, QByteArray(), {"DELE " + path}, {}, true, errorBuffer);
    *replies += t.replies;
    *failure = t.timedOut ? CURLE_OPERATION_TIMEDOUT : code;
    if (code == CURLE_OK)
        return Deletion::Deleted;
    return code == CURLE_QUOTE_ERROR && t.lastReply.startsWith("550") ? Deletion::Absent : Deletion::Failed;
}

FtpResult runTransfer(CURL* easy, FtpLink& link, const FtpRequest& r)
{
    FtpResult result;
    Transfer t;
    t.link = &link;
    QFile file;
    if (r.upload) {
        if (!r.uploadFile.isEmpty()) {
            file.setFileName(r.uploadFile);
            if (!file.open(QIODevice::ReadOnly) || !file.seek(r.uploadOffset)) {
                result.code = CURLE_READ_ERROR;
                return result;
            }
            t.file = &file;
        } else {
            t.data = &r.uploadData;
        }
    }
    char errorBuffer[CURL_ERROR_SIZE + 1];
    CURLcode code = perform(easy, t, r, r.url, r.customRequest, r.quote, QList<QByteArray>(), r.nobody, errorBuffer);
    // The commands after the data (the staging file's rename) go only while
    // the client still wants them: the server's answer to the data may come
    // after a cancel, and must not put the file in place then.
    if (code == CURLE_OK && !r.postQuote.isEmpty()) {
        if (link.cancelled) {
            code = CURLE_ABORTED_BY_CALLBACK;
        } else {
            Transfer rename;
            rename.link = &link;
            code = perform(easy, rename, r, r.baseUrl, QByteArray(), r.postQuote, QList<QByteArray>(), true,
                           errorBuffer);
            t.lastReply = rename.lastReply;
            t.replies += rename.replies;
            t.timedOut = rename.timedOut;
        }
    }
    result.code = code;
    result.timedOut = t.timedOut;
    result.error = QByteArray(errorBuffer);
    result.lastReply = t.lastReply;
    result.body = std::move(t.body);
    result.replies = t.replies;
    result.bytesSent = t.up;
    result.storAnswered = t.storAnswered;
    if (code == CURLE_OK && r.wantEntryPath) {
        char* entry = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry)
            result.entryPath = QString::fromUtf8(entry);
    }
    if (code != CURLE_OK && !r.staging.isEmpty() && t.storSent) {
        result.stagingLeft = true;
        // A server that answers takes the cut file away now; one that does
        // not is asked again later by the client.
        const bool answering = !t.timedOut && code != CURLE_OPERATION_TIMEDOUT && !link.cancelled;
        CURLcode failure = CURLE_OK;
        if (answering) {
            // Not there is gone only when the server answered the STOR:
            // otherwise it may yet handle it.
            const Deletion deletion = deleteFile(easy, link, r, r.staging, &result.replies, &failure);
            if (deletion == Deletion::Deleted || (deletion == Deletion::Absent && t.storAnswered))
                result.stagingLeft = false;
        }
    }
    return result;
}

FtpResult runCleanup(CURL* easy, FtpLink& link, const FtpRequest& r)
{
    FtpResult result;
    for (int i = 0; i < r.deletes.size() && !link.cancelled; ++i) {
        CURLcode failure = CURLE_OK;
        const Deletion deletion = deleteFile(easy, link, r, r.deletes.at(i), &result.replies, &failure);
        if (deletion == Deletion::Deleted) {
            result.removed << i;
            continue;
        }
        if (deletion == Deletion::Absent) {
            result.absent << i;
            continue;
        }
        result.code = failure;
        // No answer, or no connection: the rest waits for the next try.
        if (failure != CURLE_QUOTE_ERROR)
            break;
    }
    return result;
}

void runLink(std::shared_ptr<FtpLink> link)
{
    CURL* easy = curl_easy_init();
    for (;;) {
        FtpRequest request;
        {
            std::unique_lock<std::mutex> lock(link->mutex);
            link->wake.wait(lock, [&] { return link->pending.has_value() || link->quit; });
            if (!link->pending)
                break;
            request = std::move(*link->pending);
            link->pending.reset();
        }
        FtpResult result =
            request.kind == FtpRequest::Cleanup ? runCleanup(easy, *link, request) : runTransfer(easy, *link, request);
        std::lock_guard<std::mutex> lock(link->mutex);
        if (link->deliver)
            link->deliver(std::move(result));
    }
    // Closing a connection still open says goodbye to the server, which may
    // take the server's time: that is this thread's, not the client's.
    curl_easy_cleanup(easy);
    LinkRegistry& registry = linkRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.live.erase(link.get());
    registry.emptied.notify_all();
}

quint64 nextLinkSerial()
{
    static std::atomic<quint64> serial{0};
    return ++serial;
}

// Between attempts to delete leftovers on a server that does not answer.
constexpr int kCleanupRetryMs = 5000;
constexpr int kCleanupTries = 12;
// How often a staging file whose STOR the server never answered is found
// not there before it is taken as never made.
constexpr int kAbsentAnswersTrusted = 3;

} // namespace

// ---------------------------------------------------------------------------

FtpClient::FtpClient(QObject* parent)
    : QObject(parent)
{
    ensureCurl();
    qRegisterMetaType<UrlInfo>("UrlInfo");
    m_cleanupTimer = new QTimer(this);
    m_cleanupTimer->setSingleShot(true);
    connect(m_cleanupTimer, &QTimer::timeout, this, [this] {
        m_cleanupDue = true;
        scheduleNext();
    });
}

FtpClient::~FtpClient()
{
    releaseLink(true);
    releaseCleanupLink(true);
}

std::shared_ptr<FtpLink> FtpClient::makeLink()
{
    static std::once_flag stopAtExit;
    std::call_once(stopAtExit, [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(&stopAllLinks);
    });
    auto link = std::make_shared<FtpLink>();
    link->serial = nextLinkSerial();
    const quint64 serial = link->serial;
    // Both run on the link's thread: they only post to this object, whose
    // pending events go with it.
    link->deliver = [this, serial](FtpResult result) {
        QMetaObject::invokeMethod(
            this, [this, serial, result = std::move(result)] { onResult(serial, result); }, Qt::QueuedConnection);
    };
    link->progressed = [this, serial] {
        QMetaObject::invokeMethod(this, [this, serial] { onProgress(serial); }, Qt::QueuedConnection);
    };
    {
        LinkRegistry& registry = linkRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.live.insert(link.get());
    }
    std::thread(runLink, link).detach();
    return link;
}

namespace {

// The link kept in `slot`, made on first use by `make`.
FtpLink* linkOf(std::shared_ptr<FtpLink>& slot, const std::function<std::shared_ptr<FtpLink>()>& make)
{
    if (!slot)
        slot = make();
    return slot.get();
}

// Lets the link in `slot` go: it ends on its own thread.
void releaseLinkOf(std::shared_ptr<FtpLink>& slot, bool cancel)
{
    if (!slot)
        return;
    slot->release(cancel);
    slot.reset();
}

} // namespace

FtpLink* FtpClient::link()
{
    return linkOf(m_link, [this] { return makeLink(); });
}

void FtpClient::releaseLink(bool cancel)
{
    releaseLinkOf(m_link, cancel);
}

FtpLink* FtpClient::cleanupLink()
{
    return linkOf(m_cleanupLink, [this] { return makeLink(); });
}

void FtpClient::releaseCleanupLink(bool cancel)
{
    releaseLinkOf(m_cleanupLink, cancel);
}

void FtpClient::setTimeouts(int connectMs, int responseSeconds, int stallSeconds)
{
    m_connectMs = connectMs;
    m_responseSeconds = responseSeconds;
    m_stallSeconds = stallSeconds;
}

int FtpClient::enqueue(Cmd cmd)
{
    cmd.id = m_nextId++;
    const int id = cmd.id;
    m_queue.append(cmd);
    scheduleNext();
    return id;
}

int FtpClient::connectToHost(const QString& host, quint16 port)
{
    Cmd cmd;
    cmd.kind = ConnectToHost;
    cmd.host = host;
    cmd.port = port;
    return enqueue(cmd);
}

int FtpClient::login(const QString& user, const QString& password)
{
    Cmd cmd;
    cmd.kind = Login;
    cmd.user = user;
    cmd.password = password;
    return enqueue(cmd);
}

int FtpClient::close()
{
    Cmd cmd;
    cmd.kind = Close;
    return enqueue(cmd);
}

int FtpClient::list(const QString& path, bool missingIsEmpty)
{
    Cmd cmd;
    cmd.kind = List;
    cmd.path = path;
    cmd.missingIsEmpty = missingIsEmpty;
    return enqueue(cmd);
}

int FtpClient::get(const QString& file, QIODevice* device, TransferType)
{
    Cmd cmd;
    cmd.kind = Get;
    cmd.path = file;
    cmd.device = device;
    return enqueue(cmd);
}

int FtpClient::put(QIODevice* device, const QString& file, TransferType)
{
    Cmd cmd;
    cmd.kind = Put;
    cmd.path = file;
    cmd.device = device;
    return enqueue(cmd);
}

int FtpClient::putReplacing(QIODevice* device, const QString& file)
{
    Cmd cmd;
    cmd.kind = Put;
    cmd.path = file;
    cmd.staging = ftpStagingPath(file);
    cmd.device = device;
    return enqueue(cmd);
}

int FtpClient::put(const QByteArray& data, const QString& file, TransferType)
{
    Cmd cmd;
    cmd.kind = Put;
    cmd.path = file;
    cmd.data = data;
    return enqueue(cmd);
}

int FtpClient::mkdir(const QString& dir)
{
    Cmd cmd;
    cmd.kind = Mkdir;
    cmd.path = dir;
    return enqueue(cmd);
}

int FtpClient::rmdir(const QString& dir)
{
    Cmd cmd;
    cmd.kind = Rmdir;
    cmd.path = dir;
    return enqueue(cmd);
}

int FtpClient::remove(const QString& file)
{
    Cmd cmd;
    cmd.kind = Remove;
    cmd.path = file;
    return enqueue(cmd);
}

int FtpClient::rename(const QString& oldName, const QString& newName)
{
    Cmd cmd;
    cmd.kind = Rename;
    cmd.path = oldName;
    cmd.path2 = newName;
    return enqueue(cmd);
}

void FtpClient::abort()
{
    ++m_generation;
    m_queue.clear();
    if (m_running || m_cleaning) {
        // An upload cut after the server was asked to store it may have left
        // its staging file: it is deleted once the server answers.
        if (m_running && m_current.kind == Put && !m_current.staging.isEmpty() && m_link && m_link->storSent)
            addLeftover(m_current.staging, m_link->upSent, m_link->storAnswered);
        // The connection of an interrupted command is in an unknown state
        // and may wait on a server that does not answer: it is left to end
        // on its own, and the next command starts afresh.
        if (m_running)
            releaseLink(true);
        releaseCleanupLink(true);
        m_running = false;
        m_cleaning = false;
        m_cleanupDue = true;
    }
    m_current = Cmd();
    m_buffer.clear();
    if (!m_leftovers.isEmpty())
        scheduleNext();
}

int FtpClient::currentId() const
{
    return m_current.id;
}

FtpClient::Command FtpClient::currentCommand() const
{
    return m_current.kind;
}

QByteArray FtpClient::readAll()
{
    QByteArray data;
    data.swap(m_buffer);
    return data;
}

void FtpClient::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void FtpClient::scheduleNext()
{
    if (m_startScheduled || m_running || m_cleaning)
        return;
    m_startScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_startScheduled = false;
        startNext();
    });
}

void FtpClient::startNext()
{
    if (m_running || m_cleaning)
        return;
    if (m_cleanupDue && !m_leftovers.isEmpty() && startCleanup())
        return;
    if (m_queue.isEmpty())
        return;
    m_current = m_queue.takeFirst();
    m_running = true;
    m_buffer.clear();
    m_progressDone = m_progressTotal = m_reportedDone = -1;
    const quint64 generation = m_generation;
    emit commandStarted(m_current.id);
    if (generation != m_generation || !m_running)
        return;

    switch (m_current.kind) {
    case ConnectToHost:
        m_host = m_current.host;
        m_port = m_current.port;
        setState(Connected);
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                finishCurrent(true, QString());
        });
        return;
    case Close:
        releaseLink(false);
        m_entryPath.clear();
        setState(Unconnected);
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                finishCurrent(true, QString());
        });
        return;
    default:
        break;
    }
    if (hasControlCharacters(m_current.path) || hasControlCharacters(m_current.path2)
        || hasControlCharacters(m_current.staging)) {
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                finishCurrent(false, tr("Refused a remote path holding control characters"));
        });
        return;
    }
    startTransfer();
}

QString FtpClient::absolutePath(const QString& path) const
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    QString base = m_entryPath.isEmpty() ? QStringLiteral("/") : m_entryPath;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + path;
}

QByteArray FtpClient::urlFor(const QString& path, bool folder) const
{
    QString host = m_host;
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QByteArray url = "ftp://" + QUrl::toPercentEncoding(host, ":[]") + ':' + QByteArray::number(m_port) + '/';
    QString p = path;
    if (p.startsWith(QLatin1Char('/'))) {
        url += "%2F";
        p = p.mid(1);
    }
    const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QList<QByteArray> encoded;
    for (const QString& part : parts)
        encoded << QUrl::toPercentEncoding(part);
    url += encoded.join('/');
    if (folder && !url.endsWith('/'))
        url += '/';
    return url;
}

void FtpClient::startTransfer()
{
    FtpRequest request;
    request.connectMs = m_connectMs;
    request.responseSeconds = m_responseSeconds;
    request.stallSeconds = m_stallSeconds;
    request.baseUrl = urlFor(QString(), true);
    request.user = (m_current.kind == Login ? m_current.user : m_user).toUtf8();
    request.password = (m_current.kind == Login ? m_current.password : m_password).toUtf8();

    switch (m_current.kind) {
    case Login:
        request.url = request.baseUrl;
        request.nobody = true;
        request.wantEntryPath = true;
        break;
    case List: {
        QString path = m_current.path;
        if (path.isEmpty() || path == QLatin1String("/")) {
            request.url = urlFor(path, true);
        } else {
            while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
                path.chop(1);
            const int slash = path.lastIndexOf(QLatin1Char('/'));
            const QString parent = slash < 0 ? QString() : (slash == 0 ? QStringLiteral("/") : path.left(slash));
            request.url = urlFor(parent, true);
            request.customRequest = "LIST " + path.mid(slash + 1).toUtf8();
        }
        break;
    }
    case Get:
        request.url = urlFor(m_current.path, false);
        break;
    case Put: {
        request.url = urlFor(m_current.staging.isEmpty() ? m_current.path : m_current.staging, false);
        request.upload = true;
        if (!m_current.staging.isEmpty()) {
            request.staging = absolutePath(m_current.staging).toUtf8();
            // Sent only after the server confirmed the whole file.
            request.postQuote << "RNFR " + request.staging << "RNTO " + absolutePath(m_current.path).toUtf8();
            // This upload takes the place of any staging file left before.
            m_leftovers.remove(m_current.staging);
            m_unconfirmed.remove(m_current.staging);
        }
        QIODevice* device = m_current.device;
        auto* file = qobject_cast<QFile*>(device);
        if (file && !file->fileName().isEmpty()) {
            // Read again on the connection's thread: the file object stays
            // the caller's.
            request.uploadFile = file->fileName();
            request.uploadOffset = file->pos();
            request.uploadSize = file->size() - file->pos();
        } else if (device) {
            request.uploadData = device->readAll();
            request.uploadSize = request.uploadData.size();
        } else {
            request.uploadData = m_current.data;
            request.uploadSize = request.uploadData.size();
        }
        break;
    }
    case Mkdir:
    case Rmdir:
    case Remove:
    case Rename: {
        request.url = request.baseUrl;
        request.nobody = true;
        const QByteArray a = absolutePath(m_current.path).toUtf8();
        if (m_current.kind == Mkdir)
            request.quote << "MKD " + a;
        else if (m_current.kind == Rmdir)
            request.quote << "RMD " + a;
        else if (m_current.kind == Remove)
            request.quote << "DELE " + a;
        else
            request.quote << "RNFR " + a << "RNTO " + absolutePath(m_current.path2).toUtf8();
        break;
    }
    default:
        break;
    }
    link()->submit(std::move(request));
}

void FtpClient::addLeftover(const QString& staging, qint64 bytesSent, bool storAnswered)
{
    m_leftovers.insert(staging, bytesSent);
    if (storAnswered)
        m_unconfirmed.remove(staging);
    else
        m_unconfirmed.insert(staging, kAbsentAnswersTrusted);
    m_cleanupDue = true;
    m_cleanupTries = 0;
}

void FtpClient::addFoundLeftover(const QString& stagingPath, qint64 size)
{
    if (stagingPath.isEmpty() || m_leftovers.contains(stagingPath))
        return;
    // It is there (or was): a "not there" answer means it is gone.
    addLeftover(stagingPath, size, true);
    scheduleNext();
}

bool FtpClient::startCleanup()
{
    if (m_host.isEmpty())
        return false;
    FtpRequest request;
    request.kind = FtpRequest::Cleanup;
    request.connectMs = m_connectMs;
    request.responseSeconds = m_responseSeconds;
    request.stallSeconds = m_stallSeconds;
    request.baseUrl = urlFor(QString(), true);
    request.user = m_user.toUtf8();
    request.password = m_password.toUtf8();
    m_cleanupPaths = m_leftovers.keys();
    for (const QString& path : std::as_const(m_cleanupPaths))
        request.deletes << absolutePath(path).toUtf8();
    m_cleaning = true;
    m_cleanupDue = false;
    cleanupLink()->submit(std::move(request));
    return true;
}

void FtpClient::onCleanupResult(const FtpResult& result)
{
    m_cleaning = false;
    m_commandsSent += result.replies;
    QStringList deleted;
    for (const int index : result.removed) {
        const QString path = m_cleanupPaths.value(index);
        LOG_INFO() << "[FtpClient] deleted the staging file left by an upload cut short: " << path;
        m_leftovers.remove(path);
        m_unconfirmed.remove(path);
        deleted << path;
    }
    for (const int index : result.absent) {
        // A server that had not answered the STOR may handle it still, and
        // make the file after this answer: asked again a few times.
        const QString path = m_cleanupPaths.value(index);
        if (m_unconfirmed.value(path) > 0) {
            --m_unconfirmed[path];
            continue;
        }
        m_leftovers.remove(path);
        m_unconfirmed.remove(path);
    }
    m_cleanupPaths.clear();
    if (m_leftovers.isEmpty()) {
        m_cleanupTries = 0;
    } else if (++m_cleanupTries < kCleanupTries) {
        LOG_INFO() << "[FtpClient] staging files not deleted yet, tried again later: " << m_leftovers.size();
        m_cleanupTimer->start(kCleanupRetryMs);
    }
    scheduleNext();
    QPointer<FtpClient> self(this);
    for (const QString& path : std::as_const(deleted)) {
        emit leftoverDeleted(path);
        if (!self)
            return;
    }
}

void FtpClient::onProgress(quint64 serial)
{
    if (!m_link || m_link->serial != serial)
        return;
    m_link->progressPending = false;
    if (!m_running)
        return;
    if (m_current.kind == Get) {
        m_progressDone = m_link->downNow;
        m_progressTotal = m_link->downTotal;
    } else if (m_current.kind == Put) {
        m_progressDone = m_link->upNow;
        m_progressTotal = m_link->upTotal;
    }
    emitProgress();
}

void FtpClient::onResult(quint64 serial, const FtpResult& result)
{
    if (m_cleanupLink && m_cleanupLink->serial == serial) {
        // Its connection ends with its thread, which nothing waits for.
        releaseCleanupLink(false);
        if (m_cleaning)
            onCleanupResult(result);
        return;
    }
    if (!m_link || m_link->serial != serial)
        return;
    if (!m_running)
        return;
    m_commandsSent += result.replies;
    m_lastReply = result.lastReply;
    CURLcode code = result.timedOut ? CURLE_OPERATION_TIMEDOUT : CURLcode(result.code);
    if (m_current.kind == Put) {
        m_progressDone = result.bytesSent;
        if (result.stagingLeft)
            addLeftover(m_current.staging, result.bytesSent, result.storAnswered);
    }
    if (m_current.kind == Get || m_current.kind == List)
        m_buffer = result.body;
    if (code != CURLE_OK && m_current.kind == List && m_current.missingIsEmpty && m_lastReply.startsWith("550")) {
        LOG_INFO() << "[FtpClient] no folder " << m_current.path << ", listed as empty";
        m_buffer.clear();
        code = CURLE_OK;
    }
    QString error;
    if (code != CURLE_OK) {
        LOG_WARN() << "[FtpClient] command failed:" << result.error << "(" << curl_easy_strerror(code)
                   << "), last reply:" << m_lastReply.trimmed();
        error = failureText(code);
    }
    if (m_current.kind == Login) {
        if (code == CURLE_OK) {
            m_user = m_current.user;
            m_password = m_current.password;
            m_entryPath = result.entryPath;
            setState(LoggedIn);
        } else {
            setState(code == CURLE_LOGIN_DENIED ? Connected : Unconnected);
        }
    } else if (code != CURLE_OK) {
        switch (code) {
        case CURLE_QUOTE_ERROR:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_UPLOAD_FAILED:
        case CURLE_FTP_COULDNT_RETR_FILE:
        case CURLE_WRITE_ERROR:
        case CURLE_READ_ERROR:
            break;
        default:
            // The connection is gone, or in a state no later command can
            // trust (an answer may still come): the next command goes over
            // a new one, and the next job logs in again.
            releaseLink(true);
            setState(Unconnected);
            break;
        }
    }
    if (code == CURLE_OK && m_current.kind == Get && m_current.device) {
        if (m_current.device->write(m_buffer) != m_buffer.size())
            code = CURLE_WRITE_ERROR;
        m_buffer.clear();
        if (code != CURLE_OK)
            error = failureText(code);
    }
    finishCurrent(code == CURLE_OK, error);
}

QString FtpClient::stepText() const
{
    const QString path = m_current.path;
    switch (m_current.kind) {
    case ConnectToHost:
    case Login:
        return tr("Logging in to the FTP server %1:%2").arg(m_host, QString::number(m_port));
    case List:
        return tr("Listing the remote folder %1").arg(path);
    case Get:
        return tr("Downloading %1").arg(path);
    case Put:
        return tr("Uploading %1").arg(path);
    case Mkdir:
        return tr("Creating the remote folder %1").arg(path);
    case Rmdir:
        return tr("Removing the remote folder %1").arg(path);
    case Remove:
        return tr("Deleting the remote file %1").arg(path);
    case Rename:
        return tr("Renaming %1 to %2").arg(path, m_current.path2);
    default:
        return tr("An FTP command");
    }
}

QString FtpClient::failureText(int code) const
{
    const auto result = CURLcode(code);
    // A server's own refusal (a 4xx or 5xx reply) is quoted; a normal reply
    // that happened to come last says nothing about the failure.
    const QByteArray reply = m_lastReply.trimmed();
    const bool refusal = reply.startsWith('4') || reply.startsWith('5');
    QString cause;
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        cause = tr("the host name %1 could not be resolved").arg(m_host);
        break;
    case CURLE_COULDNT_CONNECT:
        cause = tr("the FTP server at %1:%2 could not be reached (it is not running or refuses connections)")
                    .arg(m_host, QString::number(m_port));
        break;
    case CURLE_LOGIN_DENIED:
        cause = tr("the server refused the user name or password");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        cause = tr("the FTP server stopped answering (no answer or data within %n second(s))", nullptr,
                   qMax(m_responseSeconds, m_stallSeconds));
        break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_PARTIAL_FILE:
        cause = tr("the connection to the FTP server was lost");
        break;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_QUOTE_ERROR:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND:
        cause = refusal ? tr("the server refused it") : tr("the server did not accept it");
        break;
    case CURLE_REMOTE_DISK_FULL:
        cause = tr("the server's disk is full");
        break;
    case CURLE_READ_ERROR:
        cause = tr("the local file could not be read");
        break;
    case CURLE_WRITE_ERROR:
        cause = tr("the received data could not be stored");
        break;
    default:
        cause = QString::fromUtf8(curl_easy_strerror(result));
        break;
    }
    QString text = tr("%1 failed: %2").arg(stepText(), cause);
    if (refusal)
        text += tr(" (server reply: %1)").arg(QString::fromUtf8(reply));
    return text;
}

void FtpClient::finishCurrent(bool ok, const QString& error)
{
    if (!m_running)
        return;
    m_running = false;
    const quint64 generation = m_generation;
    QPointer<FtpClient> self(this);
    const int id = m_current.id;
    if (ok && m_current.kind == List) {
        const QList<UrlInfo> entries = parseFtpListing(m_buffer);
        m_buffer.clear();
        for (const UrlInfo& info : entries) {
            emit listInfo(info);
            if (!self || generation != m_generation)
                return;
        }
    }
    if (ok && (m_current.kind == Get || m_current.kind == Put)) {
        const qint64 total = m_current.kind == Get ? qMax<qint64>(m_buffer.size(), m_progressDone)
                                                   : qMax<qint64>(0, m_progressDone);
        if (total > 0 && m_reportedDone != total) {
            emit dataTransferProgress(total, total);
            if (!self || generation != m_generation)
                return;
        }
    }
    if (!ok)
        m_errorString = error;
    m_currentFailed = !ok;
    emit commandFinished(id, !ok);
    m_currentFailed = false;
    if (!self || generation != m_generation)
        return;
    if (!ok) {
        m_queue.clear();
        m_current = Cmd();
        emit done(true);
        return;
    }
    if (m_queue.isEmpty()) {
        m_current = Cmd();
        emit done(false);
        return;
    }
    scheduleNext();
}

void FtpClient::emitProgress()
{
    if (!m_running || (m_current.kind != Get && m_current.kind != Put))
        return;
    if (m_progressDone >= 0 && m_progressDone != m_reportedDone && m_progressTotal > 0
        && m_progressDone < m_progressTotal) {
        m_reportedDone = m_progressDone;
        emit dataTransferProgress(m_progressDone, m_progressTotal);
    }
}

