/*
 * Carries a log statement from its call site to the registered destinations. A Helper collects the
 * text in its buffer, and its destructor formats the line and passes it to the single Logger,
 * which writes it to each destination in turn. Level filtering is up to the caller: nothing here
 * compares a statement with the logging level.
 */
#include "logger.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>

namespace Logging {

const char* const TimestampFormat = "yyyy-MM-ddThh:mm:ss.zzz";

Destination::~Destination() = default;

struct FileDestination::Private
{
    // Declared before the stream, so destroyed after it: the stream never outlives its device.
    QFile file;
    QTextStream stream;
};

FileDestination::FileDestination(const QString& filePath)
    : d(std::make_unique<Private>())
{
    d->file.setFileName(filePath);
    // Write-only in text mode: an existing file is truncated. A file that
    // cannot be opened leaves this destination silent.
    if (d->file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        d->stream.setDevice(&d->file);
}

FileDestination::~FileDestination() = default;

void FileDestination::write(const QString& line, Level)
{
    // The device is set only when the file was opened.
    if (!d->stream.device())
        return;
    d->stream << line << '\n';
    d->stream.flush();
}

std::unique_ptr<Destination> makeFileDestination(const QString& filePath)
{
    return std::make_unique<FileDestination>(filePath);
}

QString levelName(int level)
{
    switch (level) {
    case TraceLevel: return QStringLiteral("TRACE");
    case DebugLevel: return QStringLiteral("DEBUG");
    case InfoLevel: return QStringLiteral("INFO");
    case WarnLevel: return QStringLiteral("WARN");
    case ErrorLevel: return QStringLiteral("ERROR");
    case FatalLevel: return QStringLiteral("FATAL");
    default: return QStringLiteral("INFO");
    }
}

Logger& Logger::instance()
{
    static Logger logger;
    return logger;
}

Logger::Logger()
{
    m_destinations.reserve(2);
}

Logger::~Logger() = default;

void Logger::addDestination(Destination* destination)
{
    QMutexLocker lock(&m_mutex);
    m_destinations.append(destination);
}

void Logger::removeDestination(Destination* destination)
{
    QMutexLocker lock(&m_mutex);
    // Drops repeated registrations too. The lock makes this wait for a write in progress, so the
    // caller can delete the destination afterwards.
    m_destinations.removeAll(destination);
}

void Logger::write(const QString& line, int level)
{
    // Held while the destinations run: one that logs from its own write would block here forever,
    // as the mutex is not recursive.
    QMutexLocker lock(&m_mutex);
    for (Destination* dest : qAsConst(m_destinations)) {
        if (dest)
            dest->write(line, static_cast<Level>(level));
    }
}

QString Logger::formatLine(int level, const QString& message)
{
    // Markers are filled in one pass, so marker-like text inside the message
    // stays as it is.
    return QStringLiteral("%1 %2 %3")
        .arg(levelName(level).rightJustified(5),
             QDateTime::currentDateTime().toString(QLatin1String(TimestampFormat)), message);
}

Logger::Helper::Helper(int level)
    : m_level(level)
    , m_stream(new QDebug(&m_buffer))
{
}

Logger::Helper::~Helper()
{
    // This must come before writeToLog, which reads the buffer.
    delete m_stream; // flushes the statement into the buffer
    m_stream = nullptr;
    writeToLog();
}

void Logger::Helper::writeToLog()
{
    Logger::instance().write(formatLine(m_level, m_buffer), m_level);
}

} // namespace Logging
