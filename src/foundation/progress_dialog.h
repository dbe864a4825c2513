#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

class QTimer;
class QWidget;

// Moves a progress dialog's bar without running an event loop.
// QProgressDialog::setValue calls QCoreApplication::processEvents() once a
// modal dialog has been shown. Progress is moved from reply and transfer
// handlers, and a nested event loop there lets further replies, a closed
// session or a deleted view in under the handler's feet. This does what
// setValue does (shows the dialog once its minimum duration is over, resets
// it at the maximum when it resets itself) except that: the bar repaints
// when the caller returns to the event loop. Every progress of a device
// flow goes through here.
void setProgressWithoutEvents(QProgressDialog* dialog, int value);

// A progress dialog whose Escape does what its Cancel button does, whether
// the button is shown yet or not, as its close button (the window manager's
// close request) does: the dialog says canceled, which hides it. (Without a
// button, a plain QProgressDialog only hides on Escape.)
class CancelableProgressDialog : public QProgressDialog
{
public:
    using QProgressDialog::QProgressDialog;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Shows a window-modal progress dialog only once an operation has lasted a
// while (500 ms by default), and gives it a Cancel button after a long wait
// (90 s). The owner calls show and hide around each operation. Its setValue
// runs no event loop (setProgressWithoutEvents). The window's close button
// and Escape act as Cancel at any time; canceled always comes from the event
// loop, and hide never deletes the window at once.
class ProgressDialog : public QObject
{
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* dialogParent, QObject* parent = nullptr);
    ~ProgressDialog() override;

    void setShowDelay(int msec) { m_showDelay = msec; }
    void setAutoReset(bool autoReset) { m_autoReset = autoReset; }
    // Not part of the usual use; tests shorten the wait for the Cancel button.
    void setCancelButtonDelay(int msec) { m_cancelButtonDelay = msec; }

    QProgressDialog* dialog() const { return m_dialog; }
    QString label() const { return m_label; }

public slots:
    void show(const QString& label);
    // The text of the operation under way changes (it went on to another
    // step); nothing is shown that was not.
    void setLabel(const QString& label);
    void hide();
    void setMaximum(int maximum);
    void setRange(int maximum, int minimum);
    void setRange(int maximum);
    void setValue(int value);
    void showProgressDlgNow();
    void showCancelButton();

signals:
    void canceled();

private:
    QPointer<QProgressDialog> m_dialog;
    QString m_label;
    QWidget* m_dialogParent;
    int m_showDelay = 500;
    int m_cancelButtonDelay = 90000;
    int m_maximum = 0;
    int m_minimum = 0;
    bool m_autoReset = true;
    QTimer* m_timer;
};
