/*
 * Builds a dialog from an icon, a message, a foldable detail pane and a row of buttons, and keeps
 * its height in step with what is shown. The constructor creates the pane hidden, and the detail
 * button flips it through setDetailsShown. setMessage finds its label by object name, so the name
 * given in the constructor must match the one looked up there.
 */
#include "message_box.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

MessageBox::MessageBox(const QString& title, const QString& message, const QString& detail,
                       QWidget* parent, bool warningIcon)
    : QDialog(parent)
    , m_title(title)
    , m_message(message)
    , m_detail(detail)
{
    setWindowFlags((windowFlags() | Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
                   & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                       | Qt::WindowContextHelpButtonHint));
    setMinimumWidth(320);

    auto* layout = new QVBoxLayout(this);

    auto* row = new QHBoxLayout;
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("iconLabel"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    iconLabel->setPixmap(style()->standardIcon(warningIcon ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxCritical,
                                               nullptr, this)
                             .pixmap(iconSize, iconSize));
    iconLabel->setFixedSize(iconSize, iconSize);
    row->addWidget(iconLabel, 0, Qt::AlignTop);

    // Messages carry texts from controllers and files: never rendered as rich text.
    auto* messageLabel = new QLabel(message, this);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setMinimumWidth(400);
    messageLabel->setWordWrap(true);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(messageLabel, 1);
    layout->addLayout(row);

    layout->addSpacing(12);

    m_detailGroup = new QGroupBox(tr("Error Log:"), this);
    m_detailGroup->setObjectName(QStringLiteral("detailGroup"));
    auto* groupLayout = new QVBoxLayout(m_detailGroup);
    auto* detailEdit = new QPlainTextEdit(m_detailGroup);
    detailEdit->setObjectName(QStringLiteral("detailEdit"));
    detailEdit->setReadOnly(true);
    detailEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    detailEdit->setPlainText(detail);
    // Opens at its start: the first line names the error at hand.
    detailEdit->moveCursor(QTextCursor::Start);
    detailEdit->horizontalScrollBar()->setValue(0);
    detailEdit->verticalScrollBar()->setValue(0);
    groupLayout->addWidget(detailEdit);
    layout->addWidget(m_detailGroup, 1);
    m_detailGroup->hide();

    auto* buttons = new QHBoxLayout;
    m_detailButton = new QPushButton(tr("Show Details..."), this);
    m_detailButton->setObjectName(QStringLiteral("detailButton"));
    // Push buttons in a QDialog are auto-default, so this one would take Enter while it has the
    // focus; switched off, Enter stays with Close.
    m_detailButton->setAutoDefault(false);
    m_detailButton->setVisible(!detail.isEmpty());
    connect(m_detailButton, &QPushButton::clicked, this, [this] { setDetailsShown(!detailsShown()); });
    buttons->addWidget(m_detailButton, 0, Qt::AlignLeft);
    buttons->addStretch(1);
    auto* closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    closeButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Close ends the dialog as rejected, the same result as Escape.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(closeButton, 0, Qt::AlignRight);
    layout->addLayout(buttons);

    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(title);
}

void MessageBox::setMessage(const QString& message)
{
    m_message = message;
    if (auto* label = findChild<QLabel*>(QStringLiteral("messageLabel")))
        label->setText(message);
    // Lays out again first, so that the height asked for next counts the new text.
    layout()->activate();
    // A word-wrapped label needs more height the narrower it is, so the height is asked for the
    // current width.
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
    // Only grows: a box 300 high that needs 250 stays at 300, one that needs 380 goes to 380.
    resize(width(), qMax(height(), needed));
}

bool MessageBox::detailsShown() const
{
    // isHidden tells the pane's own state, whereas isVisible would also be false while the dialog
    // itself is not on screen; so the pane can be unfolded before the dialog is shown.
    return m_detailGroup && !m_detailGroup->isHidden();
}

void MessageBox::setDetailsShown(bool shown)
{
    // A call that changes nothing must not resize, or it would undo a height the user has set.
    if (!m_detailGroup || shown == detailsShown())
        return;
    m_detailGroup->setVisible(shown);
    m_detailButton->setText(shown ? tr("Hide Details") : tr("Show Details..."));
    if (shown) {
        // Gives the pane room: a height of 250 becomes 400, while 520 stays.
        resize(width(), qMax(height(), 400));
    } else {
        // Back to the size of the message alone.
        layout()->activate();
        // The layout has to drop the hidden pane before this, or the minimum height could still
        // include it. A height the user chose is given up here.
        resize(width(), minimumSizeHint().height());
    }
}
