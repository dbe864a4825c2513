#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// The back-and-forward list of the main views shown in one central tab.
class ViewHistory
{
public:
    struct Entry
    {
        QString key;
        QVariant value;
    };

    ViewHistory() = default;
    virtual ~ViewHistory();
    ViewHistory(const ViewHistory&) = delete;
    ViewHistory& operator=(const ViewHistory&) = delete;

    // Drops the entries after the current one and appends a new current one.
    void add(const QString& key, const QVariant& value);
    // The entry one step back or forward, now current; null at either end.
    // Pointers stay valid until their entry is dropped.
    const Entry* back();
    const Entry* forward();
    bool canGoBack() const { return m_index > 0; }
    bool canGoForward() const { return m_index >= 0 && m_index + 1 < m_entries.size(); }
    int count() const { return m_entries.size(); }
    int index() const { return m_index; }

private:
    QList<Entry*> m_entries;
    int m_index = -1;
};
