#pragma once

// Builds kits one after another with the Sedona compiler of each kit's data
// folder, streams the compiler's lines and records kit files and errors. A
// kit that fails does not stop the run; a run of several kits ends with the
// list of those that failed, each with its first error.

#include "kit_info.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>

struct BuildError
{
    QString file;     // absolute
    quint32 line = 0; // 0-based
    quint32 column = 0;
    QString message;
};
Q_DECLARE_METATYPE(BuildError)

class KitBuilder : public QObject
{
    Q_OBJECT
public:
    explicit KitBuilder(QObject* parent = nullptr);
    // A build still under way is stopped.
    ~KitBuilder() override;

    void build(const QList<KitInfo>& kits);
    QString kitFile(const QString& kitSrcPath) const;
    QList<BuildError> buildErrors(const QString& kitSrcPath, const QString& filePath) const;
    bool isBuilding() const { return m_building; }

    struct FailedKit
    {
        QString srcDir;
        QString name;
        QString error;      // why the kit ended without a kit file
        QString firstError; // the compiler's first error line, else error
    };
    // The kits of the last run that failed, in build order, and how many
    // kits the run had.
    const QList<FailedKit>& failedKits() const { return m_failed; }
    // A run for a request of which `notStarted` were not given to the
    // compiler (each with why, in `error`): the run's closing list of the
    // kits that were not built counts and names them too.
    void build(const QList<KitInfo>& kits, const QList<FailedKit>& notStarted);
    int runSize() const { return m_runSize; }

signals:
    void buildStarted();
    void buildKitStarted(QString kitSrcPath, bool supportProgressReport = false);
    void buildKitDone(QString kitSrcPath, bool success = true, QString error = QString());
    void buildDone(bool success = true);
    void buildOutput(QString kitSrcPath, QString output);

private slots:
    void readProcessOutput();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onProcessError(QProcess::ProcessError error);
    void onBuildKitDone(QString kitSrcPath, bool success, QString error);
    void onBuildDone(bool success);
    void parseBuildOutput(QString kitSrcPath, QString output);

private:
    void buildNext();
    void buildKit(const KitInfo& kit);
    QString currentKit() const;
    void emitLine(QByteArray line);
    // Ends the current kit once, whatever mix of error and finish the process reports.
    void endKit(bool success, const QString& error);

    QProcess* m_process = nullptr;
    QString m_currentKitFile;
    QRegularExpression m_writeKitPattern;
    QRegularExpression m_errorPattern;
    QRegularExpression m_stackTracePattern;
    QList<KitInfo> m_pending;
    QHash<QString, QString> m_kitFiles;
    QHash<QString, QList<BuildError>> m_errors;
    bool m_building = false;
    // The compiler's output of the current kit held its failure line.
    bool m_failureReported = false;
    // ... or a Java stack trace.
    bool m_stackTraceSeen = false;
    bool m_kitEnded = true;
    QByteArray m_partialLine;
    // The run's kits that failed, by name, each with its first error.
    QList<FailedKit> m_failed;
    QList<FailedKit> m_notStarted;
    int m_runSize = 0;
    QString m_lastKit;
    QString m_currentKitName;
    QString m_firstError;
    bool m_firstErrorHasPlace = false;
    QString m_startLine;
};
