/*
 * Gives callers a named front to the shared logger. The level methods all end in log, which drops
 * statements below the logging level and puts the name before the message.
 */
#include "logger_proxy.h"

#include "logger.h"

LoggerProxy::LoggerProxy(const QString& name)
    : m_name(name)
    , m_pattern(QStringLiteral("[%1] %2"))
{
}

void LoggerProxy::log(int level, const QString& message, const QString& place, int line)
{
    // Tested here because Helper writes whatever it is given; a level equal to the threshold
    // passes.
    if (Logging::Logger::instance().loggingLevel() > level)
        return;
    // The message goes in last and unchanged, whatever markers it holds.
    const QString text = m_pattern.arg(m_name, message);
    // The temporary Helper dies at the end of this statement, so the line is written before log
    // returns.
    Logging::Logger::Helper(level).stream() << place << "@" << line << text;
}

void LoggerProxy::trace(const QString& m, const QString& p, int l) { log(Logging::TraceLevel, m, p, l); }
void LoggerProxy::debug(const QString& m, const QString& p, int l) { log(Logging::DebugLevel, m, p, l); }
void LoggerProxy::info(const QString& m, const QString& p, int l) { log(Logging::InfoLevel, m, p, l); }
void LoggerProxy::warn(const QString& m, const QString& p, int l) { log(Logging::WarnLevel, m, p, l); }
void LoggerProxy::error(const QString& m, const QString& p, int l) { log(Logging::ErrorLevel, m, p, l); }
void LoggerProxy::fatal(const QString& m, const QString& p, int l) { log(Logging::FatalLevel, m, p, l); }
