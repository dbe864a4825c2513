#pragma once

// The window manager's close request (the title bar's close button, Alt+F4),
// delivered to a shown window as the platform delivers it: through its
// native window, so that the widget closes as on a spontaneous request.

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>
#include <QWindow>

inline void sendCloseRequest(QWidget* window)
{
    QCloseEvent close;
    QApplication::sendEvent(window->windowHandle(), &close);
}
