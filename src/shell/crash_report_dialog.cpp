/*
 * Builds the form that guides the user through mailing a crash or issue report; a non-empty dump
 * file name selects the crash variant. latestCrashDumpFileName yields such a name at most once for
 * the same newest dump, remembering it in QSettings between runs. The constructor runs setupUI,
 * which fills the form from subjectText and contentText and, for a crash, adds a link to the dump
 * folder. The log is read once, while the dialog is built, so later log lines do not appear in it.
 */
#include "crash_report_dialog.h"

#include "app_paths.h"
#include "build_info.h"
#include "logger.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// QDir::Time puts the most recently modified file first, so index 0 is the latest and index 1 the
// one before it. Unreadable files are left out, and no match gives an empty list, so callers check
// the size before indexing.
QFileInfoList newestFirst(const QString& folder, const QString& pattern)
{
    return appSubDir(folder).entryInfoList({pattern}, QDir::Files | QDir::Readable | QDir::Hidden, QDir::Time);
}

} // namespace

CrashReportDialog::CrashReportDialog(const QString& dumpFileName, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_dumpFileName(dumpFileName)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    // m_dumpFileName must be set by now, since setupUI picks the form by it.
    setupUI();
}

QString CrashReportDialog::latestCrashDumpFileName()
{
    QSettings settings;
    const QString stored = settings.value(QStringLiteral("latestCrashDumpFileName")).toString();
    const QFileInfoList dumps = newestFirst(QStringLiteral("logs/crash_reports"), QStringLiteral("*.dmp"));
    if (dumps.isEmpty())
        return QString();
    const QString newest = dumps.first().fileName();
    // With a.dmp stored, a newest a.dmp gives an empty name, while a newer b.dmp is stored and
    // returned. The name is stored before any form is shown, so closing the form unread does not
    // bring the dump back.
    if (!stored.isEmpty() && stored == newest)
        return QString();
    settings.setValue(QStringLiteral("latestCrashDumpFileName"), newest);
    return newest;
}

QString CrashReportDialog::subjectText(bool crashed)
{
    const QString word = QLatin1String(BuildInfo::ProductWord);
    return crashed ? tr("[%1] Crash Report").arg(word) : tr("[%1] Issue Report").arg(word);
}

QString CrashReportDialog::contentText(bool crashed)
{
    const QFileInfoList logs = newestFirst(QStringLiteral("logs"), QStringLiteral("*.txt"));
    // The crash happened in the last run, so its form skips the newest log and takes the one
    // before; an issue report takes the newest. With a single log a crash form therefore gets an
    // empty text (1 <= 1).
    const int index = crashed ? 1 : 0;
    if (logs.size() <= index)
        return QString();
    QFile file(logs.at(index).absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_ERROR() << "Failed to open file: " << file.fileName();
        return QString();
    }
    // The marker line comes first, so that the user's own words stand above the log in the mail.
    return tr("========== WRITE YOUR COMMENT ON TOP OF THIS LINE ==========") + QLatin1Char('\n')
        + QTextStream(&file).readAll();
}

void CrashReportDialog::setupUI()
{
    const bool crashed = isCrashForm();
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(crashed ? tr("<h3>We are sorry.</h3> <p>%1 had crashed in the last run, please follow steps "
                                          "below to send us a crash report.</p><p>With your help, we will make it "
                                          "better, thanks!</p>")
                                           .arg(QLatin1String(BuildInfo::ProductName))
                                     : tr("<p>If %1 Tools's function does not work, please follow steps below to send "
                                          "us a report.</p> <p>With your help, we will make it better, thanks!</p>")
                                           .arg(QLatin1String(BuildInfo::ProductWord)));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addSpacing(16);

    auto* steps = new QGroupBox(tr("Steps:"));
    auto* stepsLayout = new QVBoxLayout(steps);
    auto* step0 = new QLabel(tr("<b>Step 0:</b> send the report to the technical support"));
    step0->setObjectName(QStringLiteral("step0"));
    step0->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stepsLayout->addWidget(step0);
    stepsLayout->addSpacing(8);

    auto* row1 = new QHBoxLayout;
    auto* step1 = new QLabel(tr("<b>Step 1:</b> copy following text as the report email's subject"));
    step1->setObjectName(QStringLiteral("step1"));
    row1->addWidget(step1, 1);
    auto* copySubject = new QPushButton(tr("Copy"));
    copySubject->setObjectName(QStringLiteral("copySubjectBtn"));
    row1->addWidget(copySubject);
    stepsLayout->addLayout(row1);
    auto* subject = new QLineEdit(subjectText(crashed));
    subject->setObjectName(QStringLiteral("subjectEdit"));
    subject->setReadOnly(true);
    stepsLayout->addWidget(subject);
    // The edit is the connection's context object, so the lambda cannot run with a dangling
    // pointer once the edit is destroyed. Selecting the text only shows the user what was copied.
    connect(copySubject, &QPushButton::clicked, subject, [subject] {
        subject->selectAll();
        QApplication::clipboard()->setText(subject->text());
    });
    stepsLayout->addSpacing(8);

    auto* row2 = new QHBoxLayout;
    auto* step2 = new QLabel(tr("<b>Step 2:</b> copy the following text as the report email's content"));
    step2->setObjectName(QStringLiteral("step2"));
    row2->addWidget(step2, 1);
    auto* copyContent = new QPushButton(tr("Copy"));
    copyContent->setObjectName(QStringLiteral("copyContentBtn"));
    row2->addWidget(copyContent);
    stepsLayout->addLayout(row2);
    auto* content = new QPlainTextEdit(contentText(crashed));
    content->setObjectName(QStringLiteral("contentEdit"));
    content->setReadOnly(true);
    stepsLayout->addWidget(content);
    connect(copyContent, &QPushButton::clicked, content, [content] {
        content->selectAll();
        QApplication::clipboard()->setText(content->toPlainText());
    });
    stepsLayout->addSpacing(8);

    if (crashed) {
        const QDir reports = appSubDir(QStringLiteral("logs/crash_reports"));
        // The encoded URL may hold percent signs, such as %20 for a blank. Passing both texts to
        // one arg call fills %1 and %2 in a single pass, so these are not taken for place markers.
        // The link opens the folder, while its visible text is the full path of the dump.
        const QString href = QUrl::fromLocalFile(reports.absolutePath()).toString(QUrl::FullyEncoded);
        // The link target stands in double quotes, which the escaping covers:
        // an apostrophe in the application folder's path would end a single-
        // quoted one.
        auto* step3 = new QLabel(tr("<b>Step 3:</b> attach crash dump file <a href=\"%1\">%2</a>")
                                     .arg(href.toHtmlEscaped(), reports.absoluteFilePath(m_dumpFileName).toHtmlEscaped()));
        step3->setObjectName(QStringLiteral("step3"));
        step3->setWordWrap(true);
        step3->setOpenExternalLinks(true);
        // This call replaces the label's default flags, so link access has to be named again or
        // the link could not be clicked.
        step3->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        stepsLayout->addWidget(step3);
    }
    layout->addWidget(steps);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(box);
    setWindowTitle(tr("Issue Report"));
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
}
