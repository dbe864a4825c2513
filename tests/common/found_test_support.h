#pragma once

// Test helpers of the foundation services: a temporary application folder
// per test case, and a log destination that collects lines.

#include "app_paths.h"
#include "connection_warnings.h"
#include "logger.h"

#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Gives the test its own application folder (with the settings store in it)
// for as long as the object lives. A test function that makes one also fails
// on any warning of a connection or call that failed at run time.
class TestAppDir
{
public:
    TestAppDir()
    {
        setAppDirForTesting(m_dir.path());
        failOnConnectionWarnings();
    }
    ~TestAppDir() { setAppDirForTesting(QString()); }
    TestAppDir(const TestAppDir&) = delete;
    TestAppDir& operator=(const TestAppDir&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return appDir().absolutePath(); }
    QString filePath(const QString& name) const { return appDir().absoluteFilePath(name); }

private:
    QTemporaryDir m_dir;
};

// Collects every finished log line while it is registered.
class LogCapture : public Logging::Destination
{
public:
    LogCapture() { Logging::Logger::instance().addDestination(this); }
    ~LogCapture() override { Logging::Logger::instance().removeDestination(this); }

    void write(const QString& line, Logging::Level level) override
    {
        QMutexLocker lock(&m_mutex);
        m_lines << line;
        m_levels << level;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Lines of exactly this level that contain the text.
    int count(Logging::Level level, const QString& text = QString()) const
    {
        QMutexLocker lock(&m_mutex);
        int n = 0;
        for (int i = 0; i < m_lines.size(); ++i) {
            if (m_levels.at(i) == level && m_lines.at(i).contains(text))
                ++n;
        }
        return n;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
        m_levels.clear();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    QList<Logging::Level> m_levels;
};
