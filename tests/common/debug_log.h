#pragma once

// The program's log on the error output while ZEL_DEBUG_LOG is set, for
// looking into a failing case of a test that drives a real peer; and a
// trigger on a line of that log.

#include <cstdio>
#include <deque>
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
        m_recent.push_back(line.left(m_maxLine));
        if (m_recent.size() > RecentLines)
            m_recent.pop_front();
    }

    // The last lines logged since the start (or the last clear()), kept
    // whatever ZEL_DEBUG_LOG says: printed when a case fails, they tell
    // what the program did up to the failure.
    void clearRecent() { m_recent.clear(); }
    void printRecent() const
    {
        std::fprintf(stderr, "--- the program's last %d log lines:\n", int(m_recent.size()));
        for (const QString& line : m_recent)
            std::fprintf(stderr, "LOG %s\n", qPrintable(line));
        std::fprintf(stderr, "---\n");
    }

private:
    static constexpr size_t RecentLines = 400;
    int m_maxLine;
    std::deque<QString> m_recent;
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
