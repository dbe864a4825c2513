#pragma once

#include <QObject>
#include <QString>

class IssueLogDestination;
class QWidget;

// The process-wide place where failures are raised for the user: an error is
// recorded as a numbered code with an information text and shown, through
// the event loop, in a modal error dialog on the main window together with
// the warning-or-worse log lines written since the previous dialog.
class Reporter : public QObject
{
    Q_OBJECT
public:
    enum ErrorCode {
        DeviceTimeout = 1,
        DeviceClosed = 2,
        UnsupportedDigestMethod = 3,
        InvalidDaspHeaderId = 4,
        SoxError = 5,
        LoadDataFailed = 6,
        ResolveTypesFailed = 7,
        MissingKitFile = 8,
        ExtractManifestFailed = 9,
        LoadManifestFailed = 10,
        ParseManifestFailed = 11,
        InvalidManifestFormat = 12,
        UnzipKitFailed = 13,
        LoadTypeIconFailed = 14,
        ConvertSaxFailed = 15,
        DeviceConfigDownloadFailed = 16,
        // Not a failure: the device refused a request of a user without the
        // right to it. Shown as a notice, without the error log.
        AccessDenied = 17
    };
    Q_ENUM(ErrorCode)

    // Callers reach it either as Reporter::instance().setError(...) or
    // Reporter::instance()->setError(...).
    static Reporter& instance();
    Reporter* operator->() { return this; }

    // Records the error, replacing any recorded one; with showNow the dialog
    // is shown from the event loop. Errors recorded before a pending show runs
    // are shown together, in one dialog with the newest error. Details, when
    // given, are what the dialog's details show in place of the warnings
    // logged since the previous dialog (most of them about other things).
    // Time-outs are one report: those recorded before the dialog is shown
    // are listed in it together (the sessions of one device stop answering
    // one after the other), and one recorded while a time-out's dialog is on
    // screen is added to that dialog.
    void setError(int code, const QString& info, bool showNow = true, const QString& details = QString());
    bool hasError() const { return m_code != 0; }
    int errorCode() const { return m_code; }
    QString errorInfo() const { return m_info; }
    // The reports the information lists, one each (time-outs recorded
    // together).
    QStringList errorInfos() const { return m_infos; }

    // Forgets the recorded error when it is this one and not shown yet: the
    // caller says it in a box of its own, so that one box is on screen at a
    // time. False when another error is recorded (or none).
    bool withdraw(int code, const QString& info);
    // Replaces the information recorded with this one, in its place, while
    // its dialog is still to come (or, for a time-out, still on screen);
    // false once it was shown and closed (or when not recorded).
    bool amend(int code, const QString& info, const QString& amended);

    QString messageForCode() const;
    QString errorMessage() const;
    QString reportText() const;

    IssueLogDestination* issueLog() const { return m_issueLog; }

public slots:
    void showError();

private:
    Reporter();
    void clearRecord();

    void setInfos(const QStringList& infos);

    IssueLogDestination* m_issueLog;
    int m_code = 0;
    QString m_info;
    // The reports listed in m_info (more than one for time-outs).
    QStringList m_infos;
    QString m_details;
    bool m_showPending = false;
};

// Shows the error dialog for the recorded error over the window (the active
// window when null); false when no error is recorded. While a time-out's
// dialog is on screen, the time-outs recorded meanwhile are added to it.
bool showErrorReport(QWidget* window);
