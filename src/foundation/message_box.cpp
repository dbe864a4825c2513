#include "message_box.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

MessageBox::MessageBox(const QString& title, const QString& message, const QString& detail,
                       QWidget* parent)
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
    iconLabel->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this)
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

    layout->addSpacing(20);

    auto* group = new QGroupBox(tr("Error Log:"), this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* detailEdit = new QPlainTextEdit(group);
    detailEdit->setObjectName(QStringLiteral("detailEdit"));
    detailEdit->setReadOnly(true);
    detailEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    detailEdit->setPlainText(detail);
    detailEdit->verticalScrollBar()->setValue(detailEdit->verticalScrollBar()->maximum());
    detailEdit->moveCursor(QTextCursor::End);
    groupLayout->addWidget(detailEdit);
    layout->addWidget(group, 1);

    auto* closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    closeButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(closeButton, 0, Qt::AlignRight);

    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(title);
}
