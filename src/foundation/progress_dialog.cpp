#include "progress_dialog.h"

#include "logger.h"

#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

void CancelableProgressDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        emit canceled();
        return;
    }
    QProgressDialog::keyPressEvent(event);
}

void setProgressWithoutEvents(QProgressDialog* dialog, int value)
{
    if (!dialog)
        return;
    auto* bar = dialog->findChild<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (bar && dialog->wasCanceled()) {
        // Cancelled and hidden: setValue would show it again.
        bar->setValue(value);
        return;
    }
    if (!bar || !dialog->isVisible()) {
        // Not shown yet: setValue only arms the timer that shows the dialog,
        // or shows it; it runs no event loop then (but on macOS).
        dialog->setValue(value);
        return;
    }
    if (bar->value() == value)
        return;
    bar->setValue(value);
    if (value == bar->maximum() && dialog->autoReset())
        dialog->reset();
}

ProgressDialog::ProgressDialog(QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_dialogParent(dialogParent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
}

ProgressDialog::~ProgressDialog()
{
    LOG_TRACE() << "destructor";
    m_timer->stop();
    if (m_dialog)
        delete m_dialog.data();
}

void ProgressDialog::show(const QString& label)
{
    if (m_dialog)
        return;
    m_timer->disconnect();
    m_timer->stop();
    m_label = label;
    if (m_showDelay != 0) {
        connect(m_timer, &QTimer::timeout, this, &ProgressDialog::showProgressDlgNow);
        m_timer->start(m_showDelay);
        return;
    }
    showProgressDlgNow();
}

void ProgressDialog::showProgressDlgNow()
{
    if (m_dialog || m_label.isEmpty())
        return;
    auto* dlg = new CancelableProgressDialog(m_dialogParent, Qt::CustomizeWindowHint);
    dlg->setWindowModality(Qt::WindowModal);
    dlg->setRange(m_minimum, m_maximum);
    dlg->setCancelButton(nullptr);
    dlg->setAutoReset(m_autoReset);
    dlg->setMinimumDuration(0);
    dlg->setLabelText(m_label);
    // Said from the event loop, never from inside the window's own close,
    // key or button event: the owner may end its job there, hide (and so
    // delete) the window and open a report with an event loop of its own.
    // Once the window has gone, its cancel is dropped.
    connect(dlg, &QProgressDialog::canceled, this, [this, window = QPointer<QProgressDialog>(dlg)] {
        QMetaObject::invokeMethod(
            this,
            [this, window] {
                if (window && window == m_dialog)
                    emit canceled();
            },
            Qt::QueuedConnection);
    });
    m_dialog = dlg;
    dlg->show();

    if (m_cancelButtonDelay >= 0) {
        m_timer->disconnect();
        connect(m_timer, &QTimer::timeout, this, &ProgressDialog::showCancelButton);
        m_timer->start(m_cancelButtonDelay);
    }
}

void ProgressDialog::showCancelButton()
{
    if (m_dialog)
        m_dialog->setCancelButton(new QPushButton(tr("Cancel")));
}

void ProgressDialog::setLabel(const QString& label)
{
    if (m_label.isEmpty() || label.isEmpty())
        return;
    m_label = label;
    if (m_dialog)
        m_dialog->setLabelText(label);
}

void ProgressDialog::hide()
{
    if (m_dialog) {
        QProgressDialog* dlg = m_dialog.data();
        m_dialog = nullptr;
        disconnect(dlg, nullptr, this, nullptr);
        dlg->cancel();
        // Later: hide may run inside an event of the window or of its
        // button, or under a box opened from there.
        dlg->deleteLater();
    }
    m_label.clear();
    m_timer->disconnect();
    m_timer->stop();
}

void ProgressDialog::setMaximum(int maximum)
{
    m_maximum = maximum;
}

void ProgressDialog::setRange(int maximum, int minimum)
{
    m_maximum = maximum;
    m_minimum = minimum;
}

void ProgressDialog::setRange(int maximum)
{
    setRange(maximum, 0);
}

void ProgressDialog::setValue(int value)
{
    setProgressWithoutEvents(m_dialog.data(), value);
}
