#pragma once

// Real peers of the deployment tests on loopback: an FTP server
// (pyftpdlib), PHP's built-in web server running the project's scripts, and
// a host entry that points at them.

#include "process_signals.h"
#include "credential_store.h"
#include "found_test_support.h"
#include "graphics_upload_dialog.h"
#include "settings.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <signal.h>

// How long a test server may take to start on a loaded machine: a bound
// only, the wait ends when the server says it listens.
inline constexpr int StartBoundMs = 120000;

inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class FtpTestServer
{
public:
    // `options`: more of the server's command-line options (the stop of
    // ftp_server.py, for one).
    FtpTestServer(const QString& root, const QString& log = QString(), const QString& password = QStringLiteral("secret"),
                  const QString& extraEntry = QString(), const QString& readOnlyDir = QString(),
                  const QStringList& options = QStringList())
    {
        QStringList args{QStringLiteral(ZEL_SOURCE_DIR "/tests/deployment/ftp_server.py"), QStringLiteral("--root"), root,
                         QStringLiteral("--password"), password};
        args << options;
        if (!extraEntry.isEmpty())
            args << QStringLiteral("--extra-entry") << extraEntry;
        if (!readOnlyDir.isEmpty())
            args << QStringLiteral("--read-only") << readOnlyDir;
        if (!log.isEmpty())
            args << QStringLiteral("--log") << log;
        m_log = log;
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        // The server says its port once it listens; a loaded machine may
        // take long to start it.
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning && clock.elapsed() < StartBoundMs)
            m_process.waitForReadyRead(1000);
        const QByteArray line = m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
        if (line.startsWith("PORT "))
            m_port = quint16(line.mid(5).toUInt());
        else
            qWarning().noquote() << "the FTP server did not start in" << clock.elapsed() << "ms; it said:"
                                 << (line + m_process.readAllStandardError());
    }
    ~FtpTestServer()
    {
        resume();
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    quint16 port() const { return m_port; }
    // The server ends at once, as a controller that goes off.
    void stop()
    {
        resume();
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // The server stops answering (SIGSTOP) until resumed.
    void pause()
    {
        if (m_process.processId() > 0 && signalProcess(pid_t(m_process.processId()), SIGSTOP))
            m_paused = true;
    }
    void resume()
    {
        if (m_paused || isStopped()) {
            signalProcess(pid_t(m_process.processId()), SIGCONT);
            // The server stops itself once: what its log says is over.
            m_ownStopOver = m_ownStopSeen;
        }
        m_paused = false;
    }
    // Whether the server is stopped now: by pause(), or by itself. Its own
    // stop is known by its log line, written by the thread that stops just
    // before it stops (it answers nothing in between); /proc shows it too,
    // but as a tracing stop ('t', like any system call) when the server runs
    // under a tracer such as strace.
    bool isStopped() const
    {
        if (m_paused)
            return true;
        if (m_ownStopOver)
            return false;
        if (!m_ownStopSeen && !m_log.isEmpty()) {
            QFile log(m_log);
            if (log.open(QIODevice::ReadOnly)) {
                const QByteArray text = log.readAll();
                m_ownStopSeen = text.startsWith("FTP-STOP ") || text.contains("\nFTP-STOP ");
            }
        }
        if (m_ownStopSeen)
            return true;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (m_process.processId() <= 0 || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const int end = line.lastIndexOf(')');
        return end > 0 && line.mid(end + 2, 1) == "T";
    }

private:
    QProcess m_process;
    QString m_log;
    quint16 m_port = 0;
    bool m_paused = false;
    mutable bool m_ownStopSeen = false;
    bool m_ownStopOver = false;
};

// php -S serving a web root through a router that logs every request
// ("HTTP <uri>"; with `logTokens`, "HTTP <uri> token=<the request's token>",
// which tells the jobs that sent them apart).
class PhpTestServer
{
public:
    PhpTestServer(const QString& webRoot, const QString& log, bool logTokens = false)
    {
        m_router = QDir(webRoot).absoluteFilePath(QStringLiteral("../router.php"));
        QFile router(m_router);
        router.open(QIODevice::WriteOnly);
        const QString token = logTokens ? QStringLiteral(" . ' token=' . ($_SERVER['HTTP_X_ZEL_TOKEN'] ?? '')") : QString();
        router.write(QStringLiteral("<?php file_put_contents('%1', 'HTTP ' . $_SERVER['REQUEST_URI']%2 . \"\\n\", FILE_APPEND | LOCK_EX); return false;\n")
                         .arg(log, token)
                         .toUtf8());
        router.close();
        // The server says it listens in its own output. Until then the port
        // may be taken by another program (the server then ends, and
        // starts again on another port); a connection that succeeds could
        // be another server's.
        QString said;
        for (int attempt = 0; attempt < 5 && !m_port; ++attempt) {
            const quint16 port = freeLoopbackPort();
            const QString output = m_outputDir.filePath(QStringLiteral("php-server-%1.log").arg(port));
            QFile::remove(output);
            m_process.setStandardOutputFile(QProcess::nullDevice());
            m_process.setStandardErrorFile(output);
            m_process.start(QStringLiteral("php"), {QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(port),
                                                     QStringLiteral("-t"), webRoot, m_router});
            const QByteArray started = QStringLiteral("(http://127.0.0.1:%1) started").arg(port).toUtf8();
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < StartBoundMs) {
                QFile log(output);
                said = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
                if (said.toUtf8().contains(started)) {
                    m_port = port;
                    break;
                }
                if (m_process.state() == QProcess::NotRunning)
                    break;
                QTest::qWait(20);
            }
            if (!m_port) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
        if (!m_port)
            qWarning().noquote() << "the web server did not start; it said:" << said;
    }
    ~PhpTestServer()
    {
        resume();
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    quint16 port() const { return m_port; }
    // The server ends at once, with the requests it holds: killed as it is
    // (a paused server is not let on first, so it answers nothing more).
    void stop()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
        m_paused = false;
    }
    // The server stops answering (SIGSTOP) until resumed; requests sent
    // meanwhile wait in its queue.
    void pause()
    {
        if (m_process.processId() > 0 && signalProcess(pid_t(m_process.processId()), SIGSTOP))
            m_paused = true;
    }
    void resume()
    {
        if (m_paused)
            signalProcess(pid_t(m_process.processId()), SIGCONT);
        m_paused = false;
    }

private:
    QProcess m_process;
    // The server's own output, outside the folders the tests look at.
    QTemporaryDir m_outputDir;
    QString m_router;
    quint16 m_port = 0;
    bool m_paused = false;
};

// The host entry "Plant/Boiler" pointing at loopback ports.
inline const QString kHostPath = QStringLiteral("Plant/Boiler");
inline void writeHostEntry(quint16 ftpPort, quint16 httpPort, bool https = false)
{
    QSettings s;
    s.setValue(QStringLiteral("Projects/p1/name"), QStringLiteral("Plant"));
    s.beginWriteArray(QStringLiteral("Projects/p1/hosts"));
    s.setArrayIndex(0);
    s.setValue(QStringLiteral("desc"), QStringLiteral("Boiler"));
    s.setValue(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    s.setValue(QStringLiteral("Graphics/ftpPort"), QString::number(ftpPort));
    s.setValue(QStringLiteral("Graphics/httpPort"), QString::number(httpPort));
    s.setValue(QStringLiteral("Graphics/enableHttps"), https);
    s.endArray();
    s.sync();
}

// Answers modal dialogs from a timer: the login dialog with a password, and
// message boxes with a chosen button text (or the default).
class DialogAnswerer : public QObject
{
public:
    DialogAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start(20);
    }
    QString loginPassword = QStringLiteral("secret");
    bool acceptLogin = true;
    QString messageButton;          // text of the button to press; empty: default/Ok/Yes
    QHash<QString, QString> buttonByTitle; // the button to press in boxes of that title, before messageButton
    int logins = 0;
    QStringList messages;           // "title|text" of every message box answered
    QStringList owners;             // class name of each answered box's parent, in the same order
    // The "title|text" of the boxes answered whose parent is of the given class.
    QStringList messagesOwnedBy(const char* className) const
    {
        QStringList result;
        for (int i = 0; i < messages.size(); ++i) {
            if (owners.value(i) == QLatin1String(className))
                result << messages.at(i);
        }
        return result;
    }

private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* login = qobject_cast<GraphicsUploadDialog*>(modal)) {
            ++logins;
            login->findChild<QLineEdit*>(QStringLiteral("password"))->setText(loginPassword);
            if (acceptLogin)
                login->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            else
                login->reject();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << box->windowTitle() + QLatin1Char('|') + box->text();
            owners << (box->parentWidget() ? QString::fromLatin1(box->parentWidget()->metaObject()->className())
                                           : QString());
            const QString wanted = buttonByTitle.value(box->windowTitle(), messageButton);
            for (QAbstractButton* b : box->buttons()) {
                if (!wanted.isEmpty() && b->text().remove(QLatin1Char('&')) == wanted) {
                    b->click();
                    return;
                }
            }
            if (QAbstractButton* def = box->defaultButton()) {
                def->click();
                return;
            }
            box->buttons().first()->click();
        }
    }
    QTimer m_timer;
};

inline void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

inline QStringList readLog(const QString& path)
{
    return QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
