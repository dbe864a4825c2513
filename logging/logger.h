#pragma once

#include <QDebug>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <memory>

namespace Logging {

// Severity of a statement. Values outside 0..5 print as "INFO".
enum Level : int {
    TraceLevel = 0,
    DebugLevel = 1,
    InfoLevel = 2,
    WarnLevel = 3,
    ErrorLevel = 4,
    FatalLevel = 5
};

// Receives finished lines. The logger never owns a destination.
class Destination
{
public:
    virtual ~Destination();
    virtual void write(const QString& line, Level level) = 0;
};

// Writes every line, followed by a line end, to a file and flushes at once.
class FileDestination : public Destination
{
public:
    explicit FileDestination(const QString& filePath);
    ~FileDestination() override;
    void write(const QString& line, Level level) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

std::unique_ptr<Destination> makeFileDestination(const QString& filePath);

// The time-stamp format of every line.
extern const char* const TimestampFormat;

// Name printed for a level: "TRACE" .. "FATAL", "INFO" for unknown values.
QString levelName(int level);

class Logger
{
public:
    static Logger& instance();

    Level loggingLevel() const { return static_cast<Level>(m_level.load(std::memory_order_relaxed)); }
    void setLoggingLevel(Level level) { m_level.store(level, std::memory_order_relaxed); }
    void setLoggingLevel(int level) { m_level.store(level, std::memory_order_relaxed); }

    void addDestination(Destination* destination);
    void removeDestination(Destination* destination);

    // One statement being built. Its destructor hands the line over.
    class Helper
    {
    public:
        explicit Helper(int level);
        ~Helper();
        Helper(const Helper&) = delete;
        Helper& operator=(const Helper&) = delete;
        QDebug& stream() { return *m_stream; }

    private:
        void writeToLog();
        int m_level;
        QString m_buffer;
        QDebug* m_stream;
    };

    // Builds the finished line of a message (level, local time, message).
    static QString formatLine(int level, const QString& message);

private:
    Logger();
    ~Logger();
    void write(const QString& line, int level);

    QMutex m_mutex;
    std::atomic<int> m_level{InfoLevel};
    QVector<Destination*> m_destinations;
};

} // namespace Logging

// Call-site form: the level is tested before any item is evaluated; the
// message starts with the source file, thread id, function and line.
#define ZEL_LOG_AT(lvl)                                                                   \
    for (bool zelLogOnce_ = ::Logging::Logger::instance().loggingLevel() <= (lvl); zelLogOnce_; \
         zelLogOnce_ = false)                                                               \
        ::Logging::Logger::Helper(lvl).stream()                                            \
            << __FILE__ << "|" << static_cast<const void*>(QThread::currentThreadId())       \
            << "|" << __func__ << "@" << __LINE__

#define LOG_TRACE() ZEL_LOG_AT(::Logging::TraceLevel)
#define LOG_DEBUG() ZEL_LOG_AT(::Logging::DebugLevel)
#define LOG_INFO() ZEL_LOG_AT(::Logging::InfoLevel)
#define LOG_WARN() ZEL_LOG_AT(::Logging::WarnLevel)
#define LOG_ERROR() ZEL_LOG_AT(::Logging::ErrorLevel)
#define LOG_FATAL() ZEL_LOG_AT(::Logging::FatalLevel)

// Logs the first 20 bytes of a binary payload in hex, as every protocol trace does.
inline QByteArray logHexHead(const QByteArray& payload, int maxBytes = 20)
{
    QByteArray hex = payload.left(maxBytes).toHex(' ');
    if (payload.size() > maxBytes)
        hex += " ...";
    return hex;
}
