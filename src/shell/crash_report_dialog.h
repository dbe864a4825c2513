#pragma once

#include <QDialog>

// Tells the user how to send a crash or issue report by e-mail: the subject
// and the body (the matching log file) for copying and, after a crash, the
// dump to attach. Nothing is sent by the program.
class CrashReportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CrashReportDialog(const QString& dumpFileName, QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());

    // The newest crash dump not offered yet (and remembers it), or "".
    static QString latestCrashDumpFileName();
    static QString subjectText(bool crashed);
    static QString contentText(bool crashed);

    bool isCrashForm() const { return !m_dumpFileName.isEmpty(); }

private:
    void setupUI();

    QString m_dumpFileName;
};
