#pragma once

// The program's log on the error output while ZEL_DEBUG_LOG is set, for
// looking into a failing case of a test that drives a real peer; and a
// trigger on a line of that log.

#include <cstdio>
#include <functional>

#include "logger.h"

class DebugLog : public Logging::Destination
{
public:
    explicit DebugLog(int maxLine = 300)
        : m_maxLine(maxLine)
    {
    }
    void write(const QString& line, Logging::Level) override
    {
        if (qEnvironmentVariableIsSet("ZEL_DEBUG_LOG"))
            std::fprintf(stderr, "LOG %s\n", qPrintable(line.left(m_maxLine)));
    }

private:
    int m_maxLine;
};

// Calls the action from the logging call itself on the lines that hold the
// text, until it says it is done: the request logged has not been sent yet.
class LogTrigger : public Logging::Destination
{
public:
    LogTrigger(const QString& text, std::function<bool()> action)
        : m_text(text)
        , m_action(std::move(action))
    {
        Logging::Logger::instance().addDestination(this);
    }
    ~LogTrigger() override { Logging::Logger::instance().removeDestination(this); }
    void write(const QString& line, Logging::Level) override
    {
        // The action tells whether it is done.
        if (!m_done && line.contains(m_text))
            m_done = m_action();
    }

private:
    QString m_text;
    std::function<bool()> m_action;
    bool m_done = false;
};
