#pragma once

// A drag out of an item view through its window as the mouse gives it: a
// press, a short move (the view starts selecting), then a move out of the
// window that starts the drag, whose loop takes the release; then a click on
// another row. A view that stays selecting after the drag swallows that click.

#include <QAbstractItemView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

// Rectangles in the view's viewport. False when the drag never ran its loop.
inline bool dragOutThenClick(QAbstractItemView* view, const QRect& dragged, const QRect& clicked)
{
    QWidget* top = view->window();
    QWindow* window = top->windowHandle();
    const QPoint start = view->viewport()->mapTo(top, dragged.center());
    const QPoint outside(top->width() + 40, start.y());
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    QTest::mouseMove(window, start + QPoint(0, 4));
    bool released = false;
    QTimer::singleShot(0, view, [&] {
        QTest::mouseRelease(window, Qt::LeftButton, {}, outside);
        released = true;
    });
    QTest::mouseMove(window, outside);
    if (!released)
        return false;
    QTest::mouseClick(window, Qt::LeftButton, {}, view->viewport()->mapTo(top, clicked.center()));
    return true;
}

inline bool dragOutThenClick(QTreeWidget* tree, QTreeWidgetItem* dragged, QTreeWidgetItem* clicked)
{
    return dragOutThenClick(tree, tree->visualItemRect(dragged), tree->visualItemRect(clicked));
}
