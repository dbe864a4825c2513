#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// The back-and-forward list of the main views shown in one central tab.
class MainViewHistory
{
public:
    struct Entry
    {
        QString key;    // view type name, e.g. "WireSheet", "Graphics", "KitManagement"
        QVariant value; // component id, page path, or invalid
    };

    MainViewHistory() = default;
    virtual ~MainViewHistory();
    MainViewHistory(const MainViewHistory&) = delete;
    MainViewHistory& operator=(const MainViewHistory&) = delete;

    // Drops the entries after the current one and appends a new current one.
    void add(const QString& key, const QVariant& value);
    // The entry one step back or forward, or null (then nothing moves). The
    // entry stays owned by the history.
    Entry* back();
    Entry* forward();
    bool canGoBack() const;
    bool canGoForward() const;

    int index() const { return m_index; }
    int count() const { return m_entries.size(); }

private:
    QList<Entry*> m_entries;
    int m_index = -1;
};
