/*
 * Brings the program up and takes it down again. zelMain holds the sequence: environment and
 * attributes before the QApplication, then the instance guard, settings, translators, log file,
 * crash handling and data folders, and last the main window with its event loop. Later steps read
 * the settings, write to the log or rely on the current folder, so the order matters. On the way
 * out the window goes first, then the log destination and the translators.
 */
#include "startup.h"

#include "app_paths.h"
#include "build_info.h"
#include "crash_handler.h"
#include "crash_report_dialog.h"
#include "file_utils.h"
#include "logger.h"
#include "main_window.h"
#include "reporter.h"
#include "settings.h"
#include "shell_utils.h"
#include "wiresheet_host_adapter.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QSettings>
#include <QTimer>
#include <QTranslator>

#include <memory>

#include <unistd.h>

void initSettings()
{
    // A QSettings made without arguments finds its store by these names, so they are set before
    // the first one is built.
    QCoreApplication::setOrganizationName(QLatin1String(OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(ApplicationName));
    configureSettingsStore();

    const QString iniPath = QSettings().fileName();
    // An existing INI file means this is not the first run, and the user's settings are left
    // alone.
    if (QFileInfo::exists(iniPath))
        return;
    const QString settingsFolder = QFileInfo(iniPath).absolutePath();
    QDir().mkpath(settingsFolder);
    const QDir common(appDataDir().absoluteFilePath(QStringLiteral("default_config/Common")));
    if (!common.exists())
        return;
    // Plain files only, hidden ones included; subfolders of the defaults are not copied.
    const QFileInfoList files = common.entryInfoList(QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name);
    for (const QFileInfo& file : files)
        copyPath(file.absoluteFilePath(), settingsFolder);
}

void refreshDataFolders()
{
    QList<QPair<QString, QString>> folders = sedonaDataFolders();
    QStringList knownPaths;
    for (const auto& folder : folders)
        knownPaths << folder.second;

    const QDir shipped(appDir().absoluteFilePath(QStringLiteral("SedonaDataFolders")));
    if (!shipped.exists())
        return;
    const QFileInfoList subfolders = shipped.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& sub : subfolders) {
        // Compared by absolute path, so a folder already listed keeps its stored name and its
        // place in the list.
        if (!knownPaths.contains(sub.absoluteFilePath()))
            folders.append(qMakePair(sub.baseName(), sub.absoluteFilePath()));
    }
    writeSedonaDataFolders(folders);
}

SingleInstanceGuard::SingleInstanceGuard() = default;

SingleInstanceGuard::~SingleInstanceGuard()
{
    release();
}

bool SingleInstanceGuard::acquire()
{
    if (m_lock)
        return true;
    // "ZelApplication" keys the guard, as the shared segment did; a lock file
    // does not outlive a crashed holder (its process id is checked).
    auto lock = std::make_unique<QLockFile>(appDir().absoluteFilePath(QStringLiteral(".ZelApplication.lock")));
    // Zero turns off expiry by age. With Qt's default of 30 seconds a second instance could take
    // the lock from one that is still running.
    lock->setStaleLockTime(0);
    // Does not wait. m_lock is set only on success, and both the early return above and release()
    // go by it.
    if (!lock->tryLock(0))
        return false;
    m_lock = lock.release();
    return true;
}

void SingleInstanceGuard::release()
{
    if (!m_lock)
        return;
    m_lock->unlock();
    delete m_lock;
    m_lock = nullptr;
}

namespace {

// Tries "langs" first, then the fallback folder if one is given. The application does not own an
// installed translator, so the caller must keep the result as long as the texts are needed. Null
// means that nothing was installed.
std::unique_ptr<QTranslator> installTranslator(const QString& baseName, const QString& lang, const char* missing,
                                               const QString& fallbackFolder = QString())
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(baseName + lang, appDir().absoluteFilePath(QStringLiteral("langs")))
        && (fallbackFolder.isEmpty() || !translator->load(baseName + lang, fallbackFolder))) {
        qDebug().noquote() << QLatin1String(missing) << lang;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

void applyStyleSheet(QApplication& app)
{
    QFile css(stylesheetsDir().absoluteFilePath(QStringLiteral("default.css")));
    // Without a readable style sheet the program keeps the toolkit's default look.
    if (!css.exists() || !css.open(QIODevice::ReadOnly))
        return;
    app.setStyleSheet(QString::fromLatin1(css.readAll()));
}

} // namespace

bool disableWebEngineSandboxForRoot(bool runningAsRoot)
{
    // The variable counts as set whatever its value, even "0", so a choice made outside is never
    // overwritten.
    if (!runningAsRoot || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")
        || qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox")))
        return false;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}

int zelMain(int argc, char* argv[])
{
    const bool sandboxOff = disableWebEngineSandboxForRoot(::geteuid() == 0);
    // The web views of the graphics editor share the GUI's graphics context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    SingleInstanceGuard guard;
    // Taken before the settings and logs are touched, so a second instance leaves without renaming
    // the log of the running one.
    if (!guard.acquire())
        return 1;

    initSettings();
    // QTranslator::load shortens a name at its underscores, so the locale "de_DE" is also served
    // by "qt_de.qm".
    const QString lang = QSettings().value(QStringLiteral("lang"), QLocale::system().name()).toString();

    std::unique_ptr<QTranslator> qtTranslator =
        installTranslator(QStringLiteral("qt_"), lang, "can not find qt translation file for locale: ",
                          // The toolkit's own catalogues are installed with the toolkit.
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    std::unique_ptr<QTranslator> zelTranslator =
        installTranslator(QStringLiteral("zel_"), lang, "can not find zel translation file for locale: ");

    bool levelOk = false;
    // A missing key gives 2 through the default; text that is not a number gives 0 with levelOk
    // false, and the next line puts 2 in its place.
    const int level = QSettings().value(QStringLiteral("logLevel"), 2).toInt(&levelOk);
    Logging::Logger::instance().setLoggingLevel(levelOk ? level : 2);

    const QDir home = appDir();
    home.mkpath(QStringLiteral("logs"));
    const QString logPath = home.filePath(QStringLiteral("logs/log.txt"));
    // The last run's log is moved aside under the current UTC time, to the millisecond, before the
    // new destination takes over the name.
    if (QFile::exists(logPath)) {
        const QString lastLogPath = home.filePath(
            QStringLiteral("logs/%1.txt")
                .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss_zzz"))));
        qDebug().noquote() << "lastLogPath: " << lastLogPath;
        QFile::rename(logPath, lastLogPath);
    }
    std::unique_ptr<Logging::Destination> fileDest = Logging::makeFileDestination(logPath);
    // The logger gets a bare pointer while fileDest stays the owner, hence the removal at the end
    // before the destination is destroyed.
    Logging::Logger::instance().addDestination(fileDest.get());
    cleanupFiles(home.filePath(QStringLiteral("logs")), 7);
    LOG_INFO() << "Logger is ready";
    if (sandboxOff)
        LOG_WARN() << "running as root: the web engine starts without its sandbox";

    registerBuiltInWorkspaceViews();

    // From here on relative paths, such as the start page's "images/main.png", resolve against the
    // application folder.
    QDir::setCurrent(home.absolutePath());
    Reporter::instance();

    // One arg() call fills all the places in a single pass, so a percent sign inside a value is
    // not taken for a place marker.
    LOG_INFO() << QStringLiteral("%4 (version: %1%2, build timestamp: %3) %5")
                      .arg(QLatin1String(BuildInfo::Version), QLatin1String(BuildInfo::BuildTypeSuffix),
                           QLatin1String(BuildInfo::BuildTimestamp), QLatin1String(BuildInfo::ProductName),
                           webAppVersionText());

    const QString dumpName = CrashReportDialog::latestCrashDumpFileName();
    if (!dumpName.isEmpty()) {
        // exec() blocks until the user closes the dialog, and only then are the crash reports
        // cleaned up and the handler set up for this run.
        CrashReportDialog dialog(dumpName, nullptr);
        dialog.exec();
    }

    applyStyleSheet(app);

    const QString crashReports = home.filePath(QStringLiteral("logs/crash_reports"));
    if (QFileInfo(crashReports).isDir())
        cleanupFiles(crashReports, 7);
    else
        home.mkpath(QStringLiteral("logs/crash_reports"));
    CrashHandler::instance()->initCrashHandler(QDir(crashReports).absolutePath());

    if (QFileInfo(home.filePath(QStringLiteral("temp"))).isDir())
        cleanupFiles(home.filePath(QStringLiteral("temp")), 1);

    refreshDataFolders();
    LOG_INFO() << "current locales is: " << QLocale::system().name();

    int rc = 0;
    {
        auto window = std::make_unique<MainWindow>(nullptr);
        window->setObjectName(QStringLiteral("ZelMainWindow"));
        window->show();

        // Test hook: close the window after the given time, as a user would.
        const int exitAfterMs = qEnvironmentVariableIntValue("ZEL_EXIT_AFTER_MS");
        if (exitAfterMs > 0)
            QTimer::singleShot(exitAfterMs, window.get(), &QWidget::close);
        // Benchmark hook: close the window as soon as the event loop is idle
        // and the work left for after the start is done.
        if (qEnvironmentVariableIntValue("ZEL_CLOSE_WHEN_IDLE") > 0) {
            // A timer with interval 0 fires each time the event loop has handled its pending
            // events, so the check repeats until the start-up work is done. The window owns the
            // timer.
            auto* idle = new QTimer(window.get());
            idle->setInterval(0);
            MainWindow* shown = window.get();
            QObject::connect(idle, &QTimer::timeout, shown, [shown, idle] {
                if (!shown->isStartupWorkDone())
                    return;
                idle->stop();
                shown->close();
            });
            idle->start();
        }

        rc = app.exec();
        // The lock is given up before the window is destroyed, so a new instance can start while
        // this one is still clearing up.
        guard.release();
        window.reset();
    }
    // Detached first, so the logger is not left with a pointer to a deleted destination.
    Logging::Logger::instance().removeDestination(fileDest.get());
    fileDest.reset();
    zelTranslator.reset();
    qtTranslator.reset();
    return rc;
}
