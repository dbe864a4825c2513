#pragma once

// The program's log on the error output while ZEL_DEBUG_LOG is set, for
// looking into a failing case of a test that drives a real peer.

#include <cstdio>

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
