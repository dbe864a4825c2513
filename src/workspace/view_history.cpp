/*
 * Owns its entries and moves an index over them; back and forward change only the index.
 */
#include "view_history.h"

ViewHistory::~ViewHistory()
{
    qDeleteAll(m_entries);
}

void ViewHistory::add(const QString& key, const QVariant& value)
{
    // With four entries and index 1, entries 3 and 2 are deleted before the append.
    while (!m_entries.isEmpty() && m_entries.size() != m_index + 1)
        delete m_entries.takeLast();
    m_entries.append(new Entry{key, value});
    ++m_index;
}

const ViewHistory::Entry* ViewHistory::back()
{
    if (m_index < 1)
        return nullptr;
    return m_entries.at(--m_index);
}

const ViewHistory::Entry* ViewHistory::forward()
{
    if (m_index < 0 || m_index + 1 >= m_entries.size())
        return nullptr;
    return m_entries.at(++m_index);
}
