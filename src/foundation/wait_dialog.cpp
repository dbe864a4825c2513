/*
 * Runs a modal dialog that closes itself with the result of its OK button when its time is up.
 * exec() builds the contents on the first call and runs a one-second timer around the dialog's
 * event loop; each tick lowers the shared count of milliseconds and rewrites the label. Button
 * texts have to be set before the first exec(), as they are read just once.
 */
#include "wait_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

WaitDialog::WaitDialog(int msec, const QString& text, QWidget* parent)
    : QDialog(parent)
    , m_remaining(msec)
    , m_text(text)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags()
                   & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                       | Qt::WindowContextHelpButtonHint));
}

QString WaitDialog::labelText() const
{
    // Works on a copy, so "%1" stays in m_text for the next tick. Division drops the rest: 4500 ms
    // shows 4.
    return QString(m_text).replace(QLatin1String("%1"), QString::number(m_remaining / 1000));
}

void WaitDialog::buildContents()
{
    setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(labelText(), this);
    label->setObjectName(QStringLiteral("waitLabel"));
    layout->addWidget(label);
    layout->addSpacing(20);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    if (!m_okText.isEmpty())
        buttons->button(QDialogButtonBox::Ok)->setText(m_okText);
    if (!m_cancelText.isEmpty())
        buttons->button(QDialogButtonBox::Cancel)->setText(m_cancelText);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Wait Dialog"));
}

int WaitDialog::exec()
{
    // A null timer marks contents not yet built. A later exec() reuses them and goes on from the
    // time left.
    if (!m_timer) {
        buildContents();
        m_timer = new QTimer(this);
        m_timer->setInterval(1000);
        connect(m_timer, &QTimer::timeout, this, &WaitDialog::onTimeout);
    }
    m_timer->start();
    const int result = QDialog::exec();
    m_timer->stop();
    return result;
}

void WaitDialog::onTimeout()
{
    m_remaining -= 1000;
    // 1500 ms takes two ticks: 500 is left after the first, -500 after the second.
    if (m_remaining < 1) {
        accept();
        return;
    }
    if (auto* label = findChild<QLabel*>(QStringLiteral("waitLabel")))
        label->setText(labelText());
    if (m_timer)
        m_timer->start();
}
