/*
 * Separates code that logs from the log itself: callers hold an ILogger and pick one of six
 * severities, each taking a message, a place and a line number. LoggerProxy implements that
 * interface for one named owner, with the name and the pattern fixed at construction.
 */
#pragma once

#include <QString>

// The logging interface handed to views and plug-ins.
class ILogger
{
public:
    // Virtual so that an implementation can be deleted through an ILogger pointer.
    virtual ~ILogger() = default;
    virtual void trace(const QString& message, const QString& place, int line) = 0;
    virtual void debug(const QString& message, const QString& place, int line) = 0;
    virtual void info(const QString& message, const QString& place, int line) = 0;
    virtual void warn(const QString& message, const QString& place, int line) = 0;
    virtual void error(const QString& message, const QString& place, int line) = 0;
    virtual void fatal(const QString& message, const QString& place, int line) = 0;
};

// Writes into the program's log with the owner's name in front of every message.
class LoggerProxy : public ILogger
{
public:
    explicit LoggerProxy(const QString& name);

    void trace(const QString& message, const QString& place, int line) override;
    void debug(const QString& message, const QString& place, int line) override;
    void info(const QString& message, const QString& place, int line) override;
    void warn(const QString& message, const QString& place, int line) override;
    void error(const QString& message, const QString& place, int line) override;
    void fatal(const QString& message, const QString& place, int line) override;

    QString name() const { return m_name; }

private:
    void log(int level, const QString& message, const QString& place, int line);

    // Being const, the two members also rule out assigning one proxy to another.
    const QString m_name;
    const QString m_pattern;
};
