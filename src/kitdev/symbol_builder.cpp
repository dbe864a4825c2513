/*
 * Runs the tags program in one reused QProcess and turns its output into TagRowData grouped by
 * file. A request enters through generateTags(), which either starts a run or queues the path; the
 * process signals then feed output through readProcessOutput() and addTagLine() into
 * m_tagRowDatas. When the process ends, onProcessFinished() emits the collected tags and starts
 * the next queued path. A non-empty m_runPath marks the builder as busy, from the start of a run
 * until its tags have been delivered.
 */
#include "symbol_builder.h"

#include "app_paths.h"
#include "logger.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Cross-reference lines with tab-separated fields, so that blanks in file
// names and source text cannot shift them.
const QString kTagLineFormat = QStringLiteral("--_xformat=%N\t%K\t%n\t%F\t%C");
const QString kOptionFile = QStringLiteral("sedona.ctags");

} // namespace

SymbolBuilder::SymbolBuilder(QObject* parent)
    : QObject(parent)
{
    // Registered under the type names in the signal's signature, so that queued connections can
    // carry the tags too.
    qRegisterMetaType<TagRowData>("TagRowData");
    qRegisterMetaType<TagRowDataHash>("QHash<QString,QList<TagRowData>>");
}

SymbolBuilder::~SymbolBuilder()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Disconnected before the kill, or the end of the process would call back into this object
        // and could start the next queued run during destruction.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

QString SymbolBuilder::tagsProgram()
{
    const QFileInfo shipped(toolsDir(QStringLiteral("ctags")).filePath(QStringLiteral("ctags")));
    if (shipped.isFile() && shipped.isExecutable())
        return shipped.absoluteFilePath();
    for (const char* name : {"ctags", "ctags-universal"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    // Nothing was found: the bare name lets the start fail, and onProcessError() then logs it and
    // moves on to the next request.
    return QStringLiteral("ctags");
}

QStringList SymbolBuilder::tagsArguments(const QString& path)
{
    QStringList args;
    const QFileInfo options(toolsDir(QStringLiteral("ctags")).filePath(kOptionFile));
    if (options.isFile())
        args << QStringLiteral("--options=") + options.absoluteFilePath();
    // "-u" keeps the tags in source order instead of sorting them by name;
    // SymbolFileTreeItem::buildChildren() needs this order to put methods under the class before
    // them.
    args << QStringLiteral("-u") << QStringLiteral("-R") << QStringLiteral("-x") << kTagLineFormat << path;
    return args;
}

bool SymbolBuilder::parseLine(const QString& text, TagRowData* tag)
{
    QString line = text;
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    QStringList fields;
    QString source;
    if (line.contains(QLatin1Char('\t'))) {
        fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 4)
            return false;
        source = fields.mid(4).join(QLatin1Char('\t'));
    } else {
        fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 4)
            return false;
        source = fields.mid(4).join(QLatin1Char(' '));
    }
    bool ok = false;
    const int lineNum = fields.at(2).trimmed().toInt(&ok);
    if (!ok || lineNum < 1 || fields.at(0).isEmpty() || fields.at(3).isEmpty())
        return false;
    tag->name = fields.at(0);
    tag->kind = fields.at(1);
    tag->line = lineNum;
    // A relative name is resolved against the current directory, which the process inherits from
    // the application. Cleaning gives each file a single spelling as a key.
    tag->file = QDir::cleanPath(QDir::current().absoluteFilePath(fields.at(3)));
    tag->code = source.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).trimmed();
    tag->children.clear();
    return true;
}

bool SymbolBuilder::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool SymbolBuilder::generateTags(const QString& codePath)
{
    const QFileInfo info(codePath);
    if (codePath.isEmpty() || !info.exists()) {
        LOG_WARN() << "code path doesn't exist:" << codePath;
        return false;
    }
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    // Tested instead of isRunning(), because during tagsReady the process has already ended while
    // the run is not yet closed. A request made from a connected slot must queue then, or
    // startNextRequest() would wipe its run path. The path being run may be queued again, since
    // the file can have changed after it was read.
    if (!m_runPath.isEmpty()) {
        // One run at a time; a later request waits for its turn.
        if (!m_pending.contains(path))
            m_pending << path;
        return true;
    }
    startRun(path);
    return true;
}

void SymbolBuilder::clearPendingRequests()
{
    m_pending.clear();
}

void SymbolBuilder::startRun(const QString& path)
{
    m_tagRowDatas.clear();
    m_output.clear();
    // Set before start(), because a failed start can be reported from inside that call and lead
    // straight to startNextRequest().
    m_runPath = path;
    if (!m_process) {
        m_process = new QProcess(this);
        connect(m_process, &QProcess::readyReadStandardOutput, this, &SymbolBuilder::readProcessOutput);
        connect(m_process, &QProcess::readyReadStandardError, this, &SymbolBuilder::readProcessError);
        connect(m_process, &QProcess::finished, this, &SymbolBuilder::onProcessFinished);
        connect(m_process, &QProcess::errorOccurred, this, &SymbolBuilder::onProcessError);
    }
    const QString program = tagsProgram();
    const QStringList args = tagsArguments(path);
    LOG_INFO() << "command to generate tags: " << (QStringList(program) + args).join(QLatin1Char(' '));
    m_process->start(program, args, QIODevice::ReadWrite);
}

// Marks the builder idle, then starts at most one queued path. Paths deleted while they waited are
// skipped, so they cannot block those behind them.
void SymbolBuilder::startNextRequest()
{
    m_runPath.clear();
    while (!m_pending.isEmpty()) {
        const QString next = m_pending.takeFirst();
        if (QFileInfo::exists(next)) {
            startRun(next);
            return;
        }
        LOG_WARN() << "code path doesn't exist:" << next;
    }
}

void SymbolBuilder::readProcessOutput()
{
    if (!m_process)
        return;
    // Output arrives in pieces; only complete lines are parsed.
    m_output += m_process->readAllStandardOutput();
    // With "ab\ncd" in the buffer, the line end is at 2, "ab" is parsed, start becomes 3 and "cd"
    // stays for the next piece. Splitting bytes before decoding also keeps a character whole when
    // its bytes arrive in two pieces.
    int start = 0;
    for (int end = m_output.indexOf('\n'); end >= 0; end = m_output.indexOf('\n', start)) {
        addTagLine(m_output.mid(start, end - start));
        start = end + 1;
    }
    m_output.remove(0, start);
}

void SymbolBuilder::addTagLine(const QByteArray& line)
{
    TagRowData tag;
    if (parseLine(QString::fromLocal8Bit(line), &tag))
        m_tagRowDatas[tag.file].append(tag);
}

void SymbolBuilder::readProcessError()
{
    if (!m_process)
        return;
    const QByteArray text = m_process->readAllStandardError();
    if (!text.trimmed().isEmpty())
        LOG_WARN() << "tags warning:" << QString::fromLocal8Bit(text).trimmed();
}

void SymbolBuilder::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Fetches what is still unread, so that the last tags are included before delivery.
    readProcessOutput();
    // A last line without its line end.
    if (!m_output.isEmpty())
        addTagLine(m_output);
    m_output.clear();

    // Only a crash discards the tags; a run that ends normally delivers them whatever its exit
    // code.
    if (exitStatus == QProcess::CrashExit) {
        LOG_WARN() << QStringLiteral("Failed building tags exit code: %1, error string: %2")
                          .arg(QString::number(exitCode), m_process ? m_process->errorString() : QString());
    } else {
        LOG_INFO() << "tags created";
        const TagRowDataHash result = m_tagRowDatas;
        emit tagsReady(result);
    }
    // Has to follow the signal: it clears m_runPath, which SymbolTreeModel::buildSymbolTreeItems()
    // reads to learn which path was refreshed.
    startNextRequest();
}

void SymbolBuilder::onProcessError(QProcess::ProcessError error)
{
    // arg() fills the lowest marker first, so the error code goes to %2 and the text to %3.
    LOG_WARN() << QStringLiteral("Failed building tags, error code: %2, error string: %3.")
                      .arg(QString::number(int(error)), m_process ? m_process->errorString() : QString());
    // A program that never started reports no end: the next request goes now.
    if (error == QProcess::FailedToStart)
        startNextRequest();
}
