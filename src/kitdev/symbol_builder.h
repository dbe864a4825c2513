#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// One tag the tags program found in a source file.
struct TagRowData
{
    QString name;
    QString kind;
    int line = 0;
    QString file;
    QString code;
    QList<TagRowData> children;
};
Q_DECLARE_METATYPE(TagRowData)

using TagRowDataHash = QHash<QString, QList<TagRowData>>;

// Runs the tags program over a folder or a file and hands over its tags,
// grouped by absolute file path, when the program has ended. Requests made
// while a run goes on wait in a queue and run one after another, so the tags
// of one run are never mixed with those of another.
class SymbolBuilder : public QObject
{
    Q_OBJECT
public:
    explicit SymbolBuilder(QObject* parent = nullptr);
    ~SymbolBuilder() override;

    // Starts a run (or queues it behind the running one); false when no file
    // or folder exists at the path.
    bool generateTags(const QString& codePath);
    // Drops the requests that wait behind the running one.
    void clearPendingRequests();
    bool isRunning() const;
    // The absolute path of the run whose tags are being delivered, or of the
    // run going on; empty when idle.
    QString runPath() const { return m_runPath; }

    // The tags program: "ctags" in the folder "ctags" of the application's
    // "tools" folder when present, else universal-ctags from the PATH.
    static QString tagsProgram();
    static QStringList tagsArguments(const QString& path);
    // One output line into a tag: tab-separated fields when the line has
    // tabs, else fields split at blanks. False for a line that holds no tag.
    static bool parseLine(const QString& line, TagRowData* tag);

signals:
    void tagsReady(QHash<QString, QList<TagRowData>> tagRowDatas);

public slots:
    void readProcessOutput();
    void readProcessError();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onProcessError(QProcess::ProcessError error);

private:
    void startRun(const QString& path);
    void startNextRequest();
    void addTagLine(const QByteArray& line);

    QProcess* m_process = nullptr;
    TagRowDataHash m_tagRowDatas;
    QByteArray m_output;
    QStringList m_pending;
    QString m_runPath;
};
