/*
 * Runs the Sedona compiler over a queue of kits, one process at a time, and turns its output into
 * signals, kit file paths and error lists. build() fills m_pending and buildNext() hands the front
 * entry to buildKit(); that entry stays in front until onBuildKitDone() removes it, so
 * currentKit() names the kit being built. Output goes out line by line through buildOutput, which
 * parseBuildOutput() also receives directly, so a kit's flags are set before onProcessFinished()
 * judges the result. endKit() closes a kit, and its queued signal starts the next one.
 */
#include "kit_builder.h"

#include "kit_xml_util.h"
#include "logger.h"
#include "sedona_compiler.h"

#include <QDir>
#include <QFileInfo>

KitBuilder::KitBuilder(QObject* parent)
    : QObject(parent),
      m_writeKitPattern(QRegularExpression::anchoredPattern(QStringLiteral("\\s*WriteKit \\[(.+\\.kit)\\]\\s*"))),
      m_errorPattern(QRegularExpression::anchoredPattern(QStringLiteral("(.*):(\\d+):(\\d+):\\s+(.*)"))),
      // "Exception in thread ..." or a frame line "\tat sedonac.Main.main(Main.java:42)".
      m_stackTracePattern(QStringLiteral("^(Exception in thread |\\s+at [\\w$.<>]+\\(.*\\)\\s*$)"))
{
    qRegisterMetaType<BuildError>("BuildError");
    // Direct, so that the flags set by the parser are up to date as soon as an emit of buildOutput
    // returns.
    connect(this, &KitBuilder::buildOutput, this, &KitBuilder::parseBuildOutput, Qt::DirectConnection);
    // Queued, so that the next kit starts from the event loop: m_process is not restarted inside
    // its own finished or error signal, and a row of kits that fail their checks does not recurse.
    connect(this, &KitBuilder::buildKitDone, this, &KitBuilder::onBuildKitDone, Qt::QueuedConnection);
    // Direct and connected first, so slots connected later find isBuilding() false when buildDone
    // reaches them and can start a new run.
    connect(this, &KitBuilder::buildDone, this, &KitBuilder::onBuildDone, Qt::DirectConnection);
}

KitBuilder::~KitBuilder()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Disconnected before the kill, as the signals of the dying process would otherwise call
        // slots of an object under destruction.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

QString KitBuilder::currentKit() const { return m_pending.isEmpty() ? QString() : m_pending.first().srcDir; }

void KitBuilder::build(const QList<KitInfo>& kits)
{
    build(kits, {});
}

void KitBuilder::build(const QList<KitInfo>& kits, const QList<FailedKit>& notStarted)
{
    // A request made during a run is dropped, not queued.
    if (m_building)
        return;
    m_pending.clear();
    m_pending.append(kits);
    m_failed.clear();
    m_notStarted = notStarted;
    m_runSize = int(kits.size());
    m_lastKit.clear();
    emit buildStarted();
    // Set before buildNext(): with no kits that call emits buildDone at once, which clears the
    // flag, and setting it afterwards would leave the builder busy for good.
    m_building = true;
    buildNext();
}

void KitBuilder::buildNext()
{
    if (m_pending.isEmpty()) {
        // Kits of the request that never reached the compiler count as not
        // built, listed after those that failed.
        const int notBuilt = int(m_failed.size() + m_notStarted.size());
        // With two kits given to the compiler, one of them failing, and one not started, this is 2
        // + 1 = 3 and notBuilt is 2: "2 of 3 kits were not built". A request for a single kit gets
        // no list.
        const int requested = m_runSize + int(m_notStarted.size());
        if (notBuilt > 0 && requested > 1) {
            // m_pending is empty by now and so is currentKit(); the closing lines are reported
            // under the kit that was built last.
            emit buildOutput(m_lastKit, QString(45, QLatin1Char('-')));
            emit buildOutput(m_lastKit, m_notStarted.isEmpty()
                                 ? tr("!!! %1 of %2 kits failed to build:")
                                       .arg(QString::number(notBuilt), QString::number(requested))
                                 : tr("!!! %1 of %2 kits were not built:")
                                       .arg(QString::number(notBuilt), QString::number(requested)));
            for (const FailedKit& failed : qAsConst(m_failed))
                emit buildOutput(m_lastKit, QStringLiteral("!!!   %1: %2").arg(failed.name, failed.firstError));
            for (const FailedKit& kept : qAsConst(m_notStarted))
                emit buildOutput(m_lastKit, QStringLiteral("!!!   %1: %2").arg(kept.name, kept.error));
        }
        emit buildDone(notBuilt == 0);
        return;
    }
    buildKit(m_pending.first());
}

// Resets what is known of the previous kit, checks the folders and starts the compiler without
// waiting for it. `kit` refers to the front entry of m_pending, which stays valid here because the
// entry is removed only later, by the queued slot.
void KitBuilder::buildKit(const KitInfo& kit)
{
    const QString& src = kit.srcDir;
    const QString& data = kit.dataDir;
    m_currentKitFile.clear();
    m_errors.remove(src);
    m_partialLine.clear();
    m_kitEnded = false;
    m_failureReported = false;
    m_stackTraceSeen = false;
    m_firstError.clear();
    m_firstErrorHasPlace = false;
    m_lastKit = src;
    m_currentKitName = QDir(src).dirName();
    emit buildKitStarted(src, false);

    const QString program = sedonaCompilerPath(QDir(data).filePath(QStringLiteral("bin")));
    // The first check that fails gives the reason. No process is started then, and the run goes on
    // with the next kit through endKit().
    QString failure;
    if (!QFileInfo(src).isDir())
        failure = QStringLiteral("kit source path(%1) is invalid").arg(src);
    else if (!QFileInfo(data).isDir())
        failure = QStringLiteral("sedona data folder(%1) is invalid").arg(data);
    else if (!QFileInfo::exists(program))
        failure = missingSedonaCompilerText(QDir(data));
    else if (!QFileInfo::exists(QDir(src).filePath(QStringLiteral("kit.xml"))))
        failure = QStringLiteral("kit.xml file is missing under %1").arg(src);
    if (!failure.isEmpty()) {
        // The Build dock is where a build reports: the failure shows there.
        emit buildOutput(src, QStringLiteral("!!! Building failed: %1").arg(failure));
        endKit(false, failure);
        return;
    }

    const QStringList arguments{QDir(src).filePath(QStringLiteral("kit.xml"))};
    QString kitName = QDir(src).dirName();
    KitXmlUtil xml;
    // A kit.xml without a name: the project is named by its folder.
    if (xml.load(arguments.first()) && !xml.rootAttribute(QStringLiteral("name"), kitName).trimmed().isEmpty())
        kitName = xml.rootAttribute(QStringLiteral("name"), kitName);
    m_currentKitName = kitName;
    // Kept so that parseBuildOutput() can tell this line from the compiler's own; the text is
    // translated, so it is compared as a whole. The two lines after it are passed over there for
    // their leading space and dashes.
    m_startLine = tr("Start build kit %1 ...").arg(kitName);
    emit buildOutput(src, m_startLine);
    emit buildOutput(src, QStringLiteral("  CMD: %1 %2").arg(program, arguments.join(QLatin1Char(' '))));
    emit buildOutput(src, QString(45, QLatin1Char('-')));

    // One process object serves all kits, so the signals are connected just once; connecting again
    // for each kit would handle every line several times.
    if (!m_process) {
        m_process = new QProcess(this);
        // Java writes stack traces to the error channel; merging brings them to the same reader
        // and parser as the normal output.
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        connect(m_process, &QProcess::readyRead, this, &KitBuilder::readProcessOutput);
        connect(m_process, &QProcess::finished, this, &KitBuilder::onProcessFinished);
        connect(m_process, &QProcess::errorOccurred, this, &KitBuilder::onProcessError);
    }
    m_process->start(program, arguments, QIODevice::ReadWrite);
}

void KitBuilder::emitLine(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    emit buildOutput(currentKit(), QString::fromLocal8Bit(line));
}

// If "Wri" arrives first and "teKit [a.kit]\nDo" next, one line "WriteKit [a.kit]" goes out and
// "Do" waits for the rest.
void KitBuilder::readProcessOutput()
{
    // Whole lines only: a line that arrives in parts is put together first.
    m_partialLine += m_process->readAll();
    int newline;
    while ((newline = m_partialLine.indexOf('\n')) >= 0) {
        emitLine(m_partialLine.left(newline + 1));
        m_partialLine.remove(0, newline + 1);
    }
}

// A crash is reported by the process both as an error and as a finish; the first to arrive ends
// the kit and the other is ignored, so m_pending moves on by one entry only.
void KitBuilder::endKit(bool success, const QString& error)
{
    if (m_kitEnded)
        return;
    m_kitEnded = true;
    emit buildKitDone(currentKit(), success, error);
}

void KitBuilder::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // The remaining output is read before the result is judged, including a last line without a
    // newline: it may hold the failure line that turns exit code 0 into a failure.
    readProcessOutput();
    if (!m_partialLine.isEmpty()) {
        emitLine(m_partialLine);
        m_partialLine.clear();
    }
    if (m_kitEnded)
        return;
    if (exitStatus == QProcess::CrashExit) {
        emit buildOutput(currentKit(), QStringLiteral("!!! Building failed, exit code: %1, error string: %2")
                                           .arg(QString::number(exitCode), m_process->errorString()));
        endKit(false, m_process->errorString());
        return;
    }
    // The compiler ends with a non-zero code when it reported errors. Some
    // failures end with exit code 0: the compiler's failure line or a Java
    // stack trace says so then. The compiler's own failure line needs no
    // second one.
    QString error;
    if (exitCode != 0)
        error = QStringLiteral("%1 exit code: %2").arg(sedonaCompilerFileName(), QString::number(exitCode));
    else if (m_failureReported)
        error = QStringLiteral("%1 reported errors").arg(sedonaCompilerFileName());
    else if (m_stackTraceSeen)
        error = QStringLiteral("%1 stopped with a Java exception").arg(sedonaCompilerFileName());
    if (!error.isEmpty() && !m_failureReported)
        emit buildOutput(currentKit(), QStringLiteral("!!! Building failed, %1").arg(error));
    // An empty error text stands for success.
    endKit(error.isEmpty(), error);
}

// A program that fails to start sends no finished signal, so the kit has to be ended here or the
// run would never go on.
void KitBuilder::onProcessError(QProcess::ProcessError error)
{
    if (m_kitEnded)
        return;
    const QString text = QStringLiteral("!!! Building failed, error code: %1, error string: %2.")
                             .arg(QString::number(int(error)), m_process->errorString());
    LOG_WARN() << text;
    emit buildOutput(currentKit(), text);
    endKit(false, m_process->errorString());
}

void KitBuilder::onBuildKitDone(QString kitSrcPath, bool success, QString error)
{
    Q_UNUSED(kitSrcPath);
    if (m_pending.isEmpty()) {
        LOG_ERROR() << "pending list is empty, can not go to next build";
        emit buildDone(false);
        return;
    }
    // A failed kit is listed at the end; the kits after it are built all the same.
    if (success)
        m_kitFiles.insert(m_pending.first().srcDir, m_currentKitFile);
    else
        m_failed.append({m_pending.first().srcDir, m_currentKitName, error, m_firstError.isEmpty() ? error : m_firstError});
    m_pending.removeFirst();
    buildNext();
}

void KitBuilder::onBuildDone(bool success)
{
    Q_UNUSED(success);
    m_building = false;
}

// Sees the builder's own lines as well as the compiler's, hence the tests on prefixes and on
// m_startLine below.
void KitBuilder::parseBuildOutput(QString kitSrcPath, QString output)
{
    if (output.startsWith(QLatin1String("*** FAILED")))
        m_failureReported = true;
    if (m_stackTracePattern.match(output).hasMatch())
        m_stackTraceSeen = true;
    const QRegularExpressionMatch writeKit = m_writeKitPattern.match(output);
    if (writeKit.hasMatch())
        m_currentKitFile = writeKit.captured(1);
    const QRegularExpressionMatch error = m_errorPattern.match(output);
    // The first error of a kit: its first line with a place, else the
    // first line of the compiler's own that is no step, trace or summary.
    if (kitSrcPath == currentKit() && !m_kitEnded) {
        // A line with a place replaces an earlier one without: after "Compile failed" and then
        // "A.sedona:12:5: Unknown type" the second is kept, and later errors leave it alone.
        if (error.hasMatch() && !m_firstErrorHasPlace) {
            m_firstError = output.trimmed();
            m_firstErrorHasPlace = true;
        } else if (m_firstError.isEmpty() && !output.isEmpty() && !output.at(0).isSpace()
                   && !output.startsWith(QLatin1String("***")) && !output.startsWith(QLatin1String("!!!"))
                   && !output.startsWith(QLatin1String("---")) && !m_stackTracePattern.match(output).hasMatch()
                   && output != m_startLine) {
            m_firstError = output.trimmed();
        }
    }
    if (!error.hasMatch())
        return;
    bool lineOk = false;
    bool columnOk = false;
    const uint line = error.captured(2).toUInt(&lineOk, 10);
    const uint column = error.captured(3).toUInt(&columnOk, 10);
    // The pattern admits digits only, so this drops just numbers too large for 32 bits.
    if (!lineOk || !columnOk)
        return;
    BuildError e;
    e.file = QFileInfo(error.captured(1)).absoluteFilePath();
    e.line = line > 0 ? line - 1 : 0;
    e.column = column;
    e.message = error.captured(4);
    m_errors[kitSrcPath].append(e);
}

// The file written by the kit's last successful build; a later failed build leaves the entry in
// place. Empty if there is none.
QString KitBuilder::kitFile(const QString& kitSrcPath) const { return m_kitFiles.value(kitSrcPath); }

// Paths are compared as plain strings, so filePath must be absolute and spelled as
// QFileInfo::absoluteFilePath() gives it.
QList<BuildError> KitBuilder::buildErrors(const QString& kitSrcPath, const QString& filePath) const
{
    QList<BuildError> result;
    for (const BuildError& e : m_errors.value(kitSrcPath)) {
        if (e.file == filePath)
            result << e;
    }
    return result;
}
