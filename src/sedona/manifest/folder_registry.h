#pragma once

#include "sedona_registries.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

// The process-wide instances of one database class, one per data folder:
// the lookup behind its getInstance(), the removal in its destructor and the
// deletion at shutdown.
template <class T>
class FolderRegistry
{
public:
    // The folder's instance; when there is none, the one create() makes
    // (called under the registry lock). created (may be null) receives
    // whether it was made now.
    template <class Create>
    T* instance(const QString& dataFolder, Create create, bool* created = nullptr)
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_instances.constFind(dataFolder);
        if (it != m_instances.constEnd()) {
            if (created)
                *created = false;
            return it.value();
        }
        SedonaRegistries::ensureCleanup();
        T* db = create();
        m_instances.insert(dataFolder, db);
        if (created)
            *created = true;
        return db;
    }

    // Forgets the instance while it is still the folder's.
    void remove(const QString& dataFolder, const T* db)
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_instances.find(dataFolder);
        if (it != m_instances.end() && it.value() == db)
            m_instances.erase(it);
    }

    // Empties the registry, then deletes every instance it held.
    void deleteAll()
    {
        QList<T*> all;
        {
            QMutexLocker lock(&m_mutex);
            all = m_instances.values();
            m_instances.clear();
        }
        qDeleteAll(all);
    }

private:
    QMutex m_mutex;
    QHash<QString, T*> m_instances;
};
