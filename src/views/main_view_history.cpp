/*
 * Keeps owned entries in a list with a cursor, -1 while the list is empty; add cuts off the tail,
 * back and forward only move the cursor.
 */
#include "main_view_history.h"

MainViewHistory::~MainViewHistory()
{
    qDeleteAll(m_entries);
}

void MainViewHistory::add(const QString& key, const QVariant& value)
{
    // With entries A, B, C and index 0, C and B are deleted before the new entry lands at index 1.
    while (!m_entries.isEmpty() && m_entries.size() != m_index + 1)
        delete m_entries.takeLast();
    m_entries.append(new Entry{key, value});
    ++m_index;
}

MainViewHistory::Entry* MainViewHistory::back()
{
    if (m_index < 1)
        return nullptr;
    --m_index;
    return m_entries.at(m_index);
}

MainViewHistory::Entry* MainViewHistory::forward()
{
    if (m_index < 0 || m_index + 1 >= m_entries.size())
        return nullptr;
    ++m_index;
    return m_entries.at(m_index);
}

bool MainViewHistory::canGoBack() const
{
    return m_index > 0;
}

bool MainViewHistory::canGoForward() const
{
    return m_index >= 0 && m_index + 1 < m_entries.size();
}
