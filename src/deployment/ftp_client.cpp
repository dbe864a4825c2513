#include "ftp_client.h"

#include "logger.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>
#include <sys/select.h>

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

FtpClient::FtpClient(QObject* parent)
    : QObject(parent)
{
    ensureCurl();
    qRegisterMetaType<UrlInfo>("UrlInfo");
    m_curlTimer = new QTimer(this);
    m_curlTimer->setSingleShot(true);
    connect(m_curlTimer, &QTimer::timeout, this, &FtpClient::drive);
    m_errorBuffer = new char[CURL_ERROR_SIZE + 1];
    m_errorBuffer[0] = 0;
    m_easy = curl_easy_init();
    resetMulti();
}

FtpClient::~FtpClient()
{
    m_destroying = true;
    auto* multi = static_cast<CURLM*>(m_multi);
    if (m_running)
        curl_multi_remove_handle(multi, static_cast<CURL*>(m_easy));
    curl_easy_cleanup(static_cast<CURL*>(m_easy));
    curl_multi_cleanup(multi);
    if (m_quote)
        curl_slist_free_all(static_cast<struct curl_slist*>(m_quote));
    delete[] m_errorBuffer;
}

void FtpClient::resetMulti()
{
    if (m_multi) {
        m_destroying = true;
        curl_multi_cleanup(static_cast<CURLM*>(m_multi));
        m_destroying = false;
        for (auto it = m_notifiers.begin(); it != m_notifiers.end(); ++it) {
            for (QSocketNotifier* n : {it->read, it->write}) {
                if (n) {
                    n->setEnabled(false);
                    n->deleteLater();
                }
            }
        }
        m_notifiers.clear();
    }
    m_multi = curl_multi_init();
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
    if (m_running) {
        curl_multi_remove_handle(static_cast<CURLM*>(m_multi), static_cast<CURL*>(m_easy));
        m_running = false;
        // The control connection of an interrupted transfer is in an unknown
        // state: start afresh with a new connection.
        resetMulti();
    }
    m_current = Cmd();
    m_buffer.clear();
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
    if (m_startScheduled || m_running)
        return;
    m_startScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_startScheduled = false;
        startNext();
    });
}

void FtpClient::startNext()
{
    if (m_running || m_queue.isEmpty())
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
        resetMulti();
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
    CURL* easy = static_cast<CURL*>(m_easy);
    curl_easy_reset(easy);
    m_errorBuffer[0] = 0;
    m_lastReply.clear();
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectMs));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(m_responseSeconds));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(m_stallSeconds));
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &FtpClient::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &FtpClient::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &FtpClient::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    QString user = m_user;
    QString password = m_password;
    if (m_current.kind == Login) {
        user = m_current.user;
        password = m_current.password;
    }
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    // Copied by curl; the URL never holds them.
    curl_easy_setopt(easy, CURLOPT_USERNAME, userBytes.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, passwordBytes.constData());

    struct curl_slist* quote = nullptr;
    QByteArray url;
    switch (m_current.kind) {
    case Login:
        url = urlFor(QString(), true);
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        break;
    case List: {
        QString path = m_current.path;
        if (path.isEmpty() || path == QLatin1String("/")) {
            url = urlFor(path, true);
        } else {
            while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
                path.chop(1);
            const int slash = path.lastIndexOf(QLatin1Char('/'));
            const QString parent = slash < 0 ? QString() : (slash == 0 ? QStringLiteral("/") : path.left(slash));
            const QString name = path.mid(slash + 1);
            url = urlFor(parent, true);
            const QByteArray request = "LIST " + name.toUtf8();
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.constData());
        }
        break;
    }
    case Get:
        url = urlFor(m_current.path, false);
        curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
        break;
    case Put: {
        url = urlFor(m_current.staging.isEmpty() ? m_current.path : m_current.staging, false);
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        if (!m_current.staging.isEmpty()) {
            // Sent by curl only after the server confirmed the whole file.
            quote = curl_slist_append(quote, ("RNFR " + absolutePath(m_current.staging).toUtf8()).constData());
            quote = curl_slist_append(quote, ("RNTO " + absolutePath(m_current.path).toUtf8()).constData());
            curl_easy_setopt(easy, CURLOPT_POSTQUOTE, quote);
        }
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &FtpClient::readCallback);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        m_putOffset = 0;
        qint64 size = -1;
        if (m_current.device) {
            size = m_current.device->size() - m_current.device->pos();
        } else {
            m_putData = m_current.data;
            size = m_putData.size();
        }
        if (size >= 0)
            curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
        break;
    }
    case Mkdir:
    case Rmdir:
    case Remove:
    case Rename: {
        url = urlFor(QString(), true);
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        const QString a = absolutePath(m_current.path);
        if (m_current.kind == Mkdir)
            quote = curl_slist_append(quote, ("MKD " + a.toUtf8()).constData());
        else if (m_current.kind == Rmdir)
            quote = curl_slist_append(quote, ("RMD " + a.toUtf8()).constData());
        else if (m_current.kind == Remove)
            quote = curl_slist_append(quote, ("DELE " + a.toUtf8()).constData());
        else {
            quote = curl_slist_append(quote, ("RNFR " + a.toUtf8()).constData());
            quote = curl_slist_append(quote, ("RNTO " + absolutePath(m_current.path2).toUtf8()).constData());
        }
        curl_easy_setopt(easy, CURLOPT_QUOTE, quote);
        break;
    }
    default:
        break;
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    // curl keeps the list pointer; it lives until the next command.
    if (m_quote)
        curl_slist_free_all(static_cast<struct curl_slist*>(m_quote));
    m_quote = quote;

    const CURLMcode rc = curl_multi_add_handle(static_cast<CURLM*>(m_multi), easy);
    if (rc == CURLM_OK) {
        QTimer::singleShot(0, this, &FtpClient::drive);
    } else {
        const quint64 generation = m_generation;
        const QString text = QString::fromUtf8(curl_multi_strerror(rc));
        QTimer::singleShot(0, this, [this, generation, text] {
            if (generation == m_generation)
                finishCurrent(false, text);
        });
    }
}

void FtpClient::checkFinished()
{
    if (m_destroying)
        return;
    emitProgress();
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(static_cast<CURLM*>(m_multi), &queued)) {
        if (msg->msg != CURLMSG_DONE || msg->easy_handle != m_easy || !m_running)
            continue;
        CURLcode result = msg->data.result;
        CURL* easy = static_cast<CURL*>(m_easy);
        if (result != CURLE_OK && m_current.kind == List && m_current.missingIsEmpty && m_lastReply.startsWith("550")) {
            LOG_INFO() << "[FtpClient] no folder " << m_current.path << ", listed as empty";
            m_buffer.clear();
            result = CURLE_OK;
        }
        curl_multi_remove_handle(static_cast<CURLM*>(m_multi), easy);
        QString error;
        if (result != CURLE_OK) {
            LOG_WARN() << "[FtpClient] command failed:" << m_errorBuffer << "(" << curl_easy_strerror(result)
                       << "), last reply:" << m_lastReply.trimmed();
            error = failureText(result);
        }
        if (m_current.kind == Login) {
            if (result == CURLE_OK) {
                m_user = m_current.user;
                m_password = m_current.password;
                char* entry = nullptr;
                if (curl_easy_getinfo(easy, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry)
                    m_entryPath = QString::fromUtf8(entry);
                setState(LoggedIn);
            } else {
                setState(result == CURLE_LOGIN_DENIED ? Connected : Unconnected);
            }
        } else if (result != CURLE_OK) {
            switch (result) {
            case CURLE_QUOTE_ERROR:
            case CURLE_REMOTE_ACCESS_DENIED:
            case CURLE_REMOTE_FILE_NOT_FOUND:
            case CURLE_UPLOAD_FAILED:
            case CURLE_FTP_COULDNT_RETR_FILE:
            case CURLE_WRITE_ERROR:
            case CURLE_READ_ERROR:
                break;
            default:
                // The connection is gone: the next job logs in again.
                setState(Unconnected);
                break;
            }
        }
        finishCurrent(result == CURLE_OK, error);
        return;
    }
}

QString FtpClient::stepText() const
{
    const QString path = m_current.path;
    switch (m_current.kind) {
    case ConnectToHost:
    case Login:
        return tr("Logging in to the FTP server %1:%2").arg(m_host).arg(m_port);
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
                    .arg(m_host)
                    .arg(m_port);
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

void FtpClient::drive()
{
    if (m_destroying || !m_multi)
        return;
    int running = 0;
    curl_multi_perform(static_cast<CURLM*>(m_multi), &running);
    checkFinished();
    rearm();
}

void FtpClient::rearm()
{
    if (!m_running) {
        m_curlTimer->stop();
        for (auto it = m_notifiers.begin(); it != m_notifiers.end(); ++it) {
            it->read->setEnabled(false);
            it->write->setEnabled(false);
        }
        return;
    }
    // The sockets curl waits on are asked anew after every step, so a
    // socket number that curl closed and opened again is always watched.
    fd_set readSet;
    fd_set writeSet;
    fd_set errorSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&errorSet);
    int maxFd = -1;
    curl_multi_fdset(static_cast<CURLM*>(m_multi), &readSet, &writeSet, &errorSet, &maxFd);
    for (auto it = m_notifiers.begin(); it != m_notifiers.end(); ++it) {
        const int fd = it.key();
        const bool inRange = fd <= maxFd;
        it->read->setEnabled(inRange && FD_ISSET(fd, &readSet));
        it->write->setEnabled(inRange && FD_ISSET(fd, &writeSet));
    }
    for (int fd = 0; fd <= maxFd; ++fd) {
        const bool wantRead = FD_ISSET(fd, &readSet);
        const bool wantWrite = FD_ISSET(fd, &writeSet);
        if ((!wantRead && !wantWrite) || m_notifiers.contains(fd))
            continue;
        Notifiers n;
        n.read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        n.write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(n.read, &QSocketNotifier::activated, this, &FtpClient::drive);
        connect(n.write, &QSocketNotifier::activated, this, &FtpClient::drive);
        n.read->setEnabled(wantRead);
        n.write->setEnabled(wantWrite);
        m_notifiers.insert(fd, n);
    }
    long timeoutMs = -1;
    curl_multi_timeout(static_cast<CURLM*>(m_multi), &timeoutMs);
    if (timeoutMs < 0 || timeoutMs > 50)
        timeoutMs = 50;
    m_curlTimer->start(int(timeoutMs));
}

size_t FtpClient::writeCallback(char* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* self = static_cast<FtpClient*>(userdata);
    const size_t bytes = size * nmemb;
    if (self->m_current.kind == Get && self->m_current.device) {
        const qint64 written = self->m_current.device->write(ptr, qint64(bytes));
        return written == qint64(bytes) ? bytes : 0;
    }
    self->m_buffer.append(ptr, int(bytes));
    return bytes;
}

size_t FtpClient::readCallback(char* buffer, size_t size, size_t nitems, void* userdata)
{
    auto* self = static_cast<FtpClient*>(userdata);
    const qint64 max = qint64(size * nitems);
    if (self->m_current.device) {
        const qint64 n = self->m_current.device->read(buffer, max);
        return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
    }
    const qint64 n = qMin(max, qint64(self->m_putData.size()) - self->m_putOffset);
    if (n <= 0)
        return 0;
    memcpy(buffer, self->m_putData.constData() + self->m_putOffset, size_t(n));
    self->m_putOffset += n;
    return size_t(n);
}

size_t FtpClient::headerCallback(char* buffer, size_t size, size_t nitems, void* userdata)
{
    auto* self = static_cast<FtpClient*>(userdata);
    const size_t bytes = size * nitems;
    const QByteArray line(buffer, int(bytes));
    // A final reply line: three digits and a blank.
    if (line.size() >= 4 && isdigit(uchar(line[0])) && isdigit(uchar(line[1])) && isdigit(uchar(line[2]))
        && line[3] == ' ') {
        self->m_lastReply = line;
        ++self->m_commandsSent;
    }
    return bytes;
}

int FtpClient::progressCallback(void* clientp, qint64 dltotal, qint64 dlnow, qint64 ultotal, qint64 ulnow)
{
    auto* self = static_cast<FtpClient*>(clientp);
    if (self->m_current.kind == Get) {
        self->m_progressDone = dlnow;
        self->m_progressTotal = dltotal;
    } else if (self->m_current.kind == Put) {
        self->m_progressDone = ulnow;
        self->m_progressTotal = ultotal;
    }
    return 0;
}
