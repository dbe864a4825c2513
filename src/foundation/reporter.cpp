#include "reporter.h"
#include "asking.h"

#include "issue_log_destination.h"
#include "logger.h"
#include "message_box.h"
#include "utils.h"

#include <QPointer>
#include <QApplication>
#include <QStringList>
#include <QTimer>

Reporter& Reporter::instance()
{
    // Lives to the end of the process, like its issue log.
    static Reporter* reporter = new Reporter;
    return *reporter;
}

Reporter::Reporter()
    : m_issueLog(new IssueLogDestination(100))
{
    Logging::Logger::instance().addDestination(m_issueLog);
    m_issueLog->clear();
}

namespace {
// The time-out dialog on screen and the reports it lists.
struct OpenTimeoutBox
{
    QPointer<MessageBox> box;
    QStringList infos;
};
OpenTimeoutBox& openTimeoutBox()
{
    static OpenTimeoutBox open;
    return open;
}

QString timeoutMessage(const QStringList& infos)
{
    QString message = QCoreApplication::translate("Reporter", "Device time out!");
    for (const QString& info : infos) {
        if (!info.trimmed().isEmpty())
            message += QLatin1Char('\n') + info.trimmed();
    }
    return message;
}
} // namespace

void Reporter::setError(int code, const QString& info, bool showNow, const QString& details)
{
    if (code == DeviceTimeout) {
        OpenTimeoutBox& open = openTimeoutBox();
        if (open.box && !m_showPending) {
            // Said in the time-out dialog on screen.
            if (!open.infos.contains(info)) {
                open.infos << info;
                open.box->setMessage(timeoutMessage(open.infos));
            }
            return;
        }
        if (m_code == DeviceTimeout) {
            // Listed with the time-outs recorded before it.
            QStringList infos = m_infos;
            if (!infos.contains(info))
                infos << info;
            setInfos(infos);
        } else {
            setInfos({info});
        }
    } else {
        setInfos({info});
    }
    m_code = code;
    m_details = details;
    if (showNow && !m_showPending) {
        m_showPending = true;
        QTimer::singleShot(0, this, &Reporter::showError);
    }
}

void Reporter::setInfos(const QStringList& infos)
{
    m_infos = infos;
    m_info = infos.join(QLatin1Char('\n'));
}

bool Reporter::withdraw(int code, const QString& info)
{
    if (!m_showPending || m_code == 0 || m_code != code || !m_infos.contains(info))
        return false;
    QStringList infos = m_infos;
    infos.removeOne(info);
    if (infos.isEmpty())
        clearRecord();
    else
        setInfos(infos);
    return true;
}

bool Reporter::amend(int code, const QString& info, const QString& amended)
{
    OpenTimeoutBox& open = openTimeoutBox();
    if (code == DeviceTimeout && open.box && open.infos.contains(info)) {
        // On screen still: said there.
        open.infos[open.infos.indexOf(info)] = amended;
        open.box->setMessage(timeoutMessage(open.infos));
        return true;
    }
    const qsizetype at = m_infos.indexOf(info);
    if (!m_showPending || m_code == 0 || m_code != code || at < 0)
        return false;
    QStringList infos = m_infos;
    infos[at] = amended;
    setInfos(infos);
    return true;
}

QString Reporter::messageForCode() const
{
    const QString info = QStringLiteral("<info>");
    switch (m_code) {
    case DeviceTimeout: return tr("Device time out!");
    case DeviceClosed: return tr("Device closed: %1!").arg(info);
    case UnsupportedDigestMethod: return tr("Unsupported Dasp digest method %1!").arg(info);
    case InvalidDaspHeaderId: return tr("Invalid Dasp header Id");
    case SoxError: return tr("Sox error!");
    case LoadDataFailed: return tr("Failed to load data for %1!").arg(QStringLiteral("AppTreeModel"));
    case ResolveTypesFailed: return tr("Failed to resolve component types!");
    case MissingKitFile: return tr("Missing kit file %1!").arg(info);
    case ExtractManifestFailed: return tr("Failed to extract manifest from kit file %1!").arg(info);
    case LoadManifestFailed: return tr("Failed to load kit manifests: %1").arg(info);
    case ParseManifestFailed: return tr("Failed to parse manifest file %1!").arg(info);
    case InvalidManifestFormat: return tr("Invalid manifest format!");
    case UnzipKitFailed: return tr("Failed to unzip kit file %1!").arg(info);
    case LoadTypeIconFailed: return tr("Failed to load type's icon %1!").arg(info);
    case ConvertSaxFailed: return tr("Failed to convert .sax file!");
    case AccessDenied: return tr("The device refused the request: this user has no right to do it.");
    default: return tr("Unkown error");
    }
}

QString Reporter::errorMessage() const
{
    QString message = messageForCode();
    if (message.isEmpty())
        return QString();
    return message.replace(QStringLiteral("<info>"), m_info, Qt::CaseSensitive);
}

QString Reporter::reportText() const
{
    QStringList lines;
    if (m_code != 0) {
        lines << QStringLiteral("error code: %1, error info: %2").arg(QString::number(m_code), m_info);
        lines << QString(50, QLatin1Char('-'));
    }
    lines << (m_details.isEmpty() ? m_issueLog->text() : m_details);
    return lines.join(QLatin1Char('\n'));
}

void Reporter::showError()
{
    m_showPending = false;
    showErrorReport(findTopLevelWidget(QStringLiteral("ZelMainWindow")));
    clearRecord();
}

void Reporter::clearRecord()
{
    m_issueLog->clear();
    m_code = 0;
    m_info.clear();
    m_infos.clear();
    m_details.clear();
}

namespace {

// Runs an error box made on the heap and deletes it. Its window may be a
// device's dialog that goes while the box is open, and the box with it.
void runErrorBox(MessageBox* box, int width)
{
    box->setObjectName(QStringLiteral("ErrorMessageBox"));
    box->resize(width, box->sizeHint().height());
    // Beside any dialog open when it comes, not only a question.
    Ask::placeBesideQuestion(box, QApplication::activeModalWidget());
    QPointer<MessageBox> guard(box);
    Ask::exec(nullptr, box);
    delete guard.data();
}

} // namespace

bool showErrorReport(QWidget* window)
{
    Reporter* reporter = &Reporter::instance();
    if (!reporter->hasError())
        return false;
    if (!window)
        window = QApplication::activeWindow();
    if (reporter->errorCode() == Reporter::AccessDenied) {
        // A refusal for lack of rights is no error: no error log with it.
        runErrorBox(new MessageBox(QCoreApplication::translate("Reporter", "Not Allowed"), reporter->errorMessage(),
                                   QString(), window, true),
                    500);
        return true;
    }
    const QString detail = reporter->reportText();
    if (reporter->errorCode() == Reporter::DeviceTimeout) {
        // Time-outs that come while it is on screen are added to it.
        OpenTimeoutBox& open = openTimeoutBox();
        const OpenTimeoutBox before = open;
        open.infos = reporter->errorInfos();
        auto* box = new MessageBox(QCoreApplication::translate("Reporter", "Error"), timeoutMessage(open.infos),
                                   detail, window);
        open.box = box;
        runErrorBox(box, 600);
        open = before;
        return true;
    }
    // The box shows the error at hand: the message with its information
    // (what the controller or the session said); earlier log lines are in
    // the folded details.
    QString message = reporter->errorMessage();
    const QString info = reporter->errorInfo().trimmed();
    if (!info.isEmpty() && !message.contains(info))
        message += QLatin1Char('\n') + info;
    runErrorBox(new MessageBox(QCoreApplication::translate("Reporter", "Error"), message, detail, window), 600);
    return true;
}
