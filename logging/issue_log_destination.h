#pragma once

#include "logger.h"

#include <QMutex>
#include <QStringList>

// Keeps the newest warning-or-worse lines for the error dialog.
class IssueLogDestination : public Logging::Destination
{
public:
    explicit IssueLogDestination(int maxLines);
    ~IssueLogDestination() override;

    void write(const QString& line, Logging::Level level) override;
    QString text() const;
    void clear();

private:
    const int m_maxLines;
    QStringList m_lines;
    mutable QMutex m_mutex;
};
