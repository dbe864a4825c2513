/*
 * Builds the start page as a scroll area around one frame, with a picture above the widget that
 * the project panel creates.
 */
#include "startup_page.h"

#include "project_panel.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

StartupPageV2::StartupPageV2(BaseProjectPanel* panel, QWidget* parent)
    : QScrollArea(parent)
    , m_panel(panel)
{
    auto* holder = new QFrame;
    holder->setObjectName(QStringLiteral("uiHolder"));
    auto* layout = new QVBoxLayout(holder);
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("startPicture"));
    // Relative to the current folder, which zelMain sets to the application folder before it makes
    // the main window.
    picture->setPixmap(QPixmap(QStringLiteral("images/main.png")));
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addWidget(panel->createWidget());
    setAlignment(Qt::AlignCenter);
    setWidgetResizable(false);
    setWidget(holder);
}
