/*
 * Holds a bounded list of the lines above info level, with one mutex guarding writing, reading and
 * clearing.
 */
#include "issue_log_destination.h"

IssueLogDestination::IssueLogDestination(int maxLines)
    : m_maxLines(maxLines)
{
}

IssueLogDestination::~IssueLogDestination() = default;

void IssueLogDestination::write(const QString& line, Logging::Level level)
{
    QMutexLocker lock(&m_mutex);
    if (level > Logging::InfoLevel)
        m_lines.append(line);
    // The oldest lines go first; a limit of zero or less leaves the list empty.
    while (m_lines.size() > qMax(0, m_maxLines))
        m_lines.removeFirst();
}

QString IssueLogDestination::text() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines.join(QLatin1Char('\n'));
}

void IssueLogDestination::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}
