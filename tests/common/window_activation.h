#pragma once

// Makes a window the active one, as a user's click on it would, for tests
// whose keys must reach the window's shortcuts. The bound is a failure bound
// long enough for a loaded machine, not a guess at when activation happens;
// the activation is asked again on each turn, and a failure names the modal
// window that keeps the focus, if there is one.

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <QWidget>

inline bool activateAndWait(QWidget* window, QString* why = nullptr, int boundMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    window->show();
    while (!window->isActiveWindow()) {
        if (clock.elapsed() > boundMs) {
            if (why) {
                QWidget* modal = QApplication::activeModalWidget();
                *why = modal ? QStringLiteral("a modal window keeps the focus: \"%1\"").arg(modal->windowTitle())
                             : QStringLiteral("the window did not become active");
            }
            return false;
        }
        window->raise();
        window->activateWindow();
        QTest::qWait(20);
    }
    return true;
}
