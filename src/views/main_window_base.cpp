/*
 * Forwards undo stack calls to a group that a subclass creates, shows or hides the docks below the
 * window, and returns empty action lists for subclasses to replace. The group pointer starts as
 * null, so a subclass has to set it before the first call that adds, activates or removes a stack.
 */
#include "main_window_base.h"

#include <QDockWidget>
#include <QUndoGroup>
#include <QUndoStack>

MainWindowBase::MainWindowBase(QWidget* parent)
    : QMainWindow(parent)
{
}

MainWindowBase::~MainWindowBase() = default;

void MainWindowBase::addUndoStack(QUndoStack* stack)
{
    m_undoGroup->addStack(stack);
}

void MainWindowBase::setActiveUndoStack(QUndoStack* stack)
{
    m_undoGroup->setActiveStack(stack);
}

void MainWindowBase::removeUndoStack(QUndoStack* stack)
{
    m_undoGroup->removeStack(stack);
}

QUndoStack* MainWindowBase::defaultUndoStack()
{
    return m_defaultUndoStack;
}

void MainWindowBase::showDockWindows()
{
    // The search is recursive, so docks nested in child widgets are found too.
    const QList<QDockWidget*> docks = findChildren<QDockWidget*>();
    for (QDockWidget* dock : docks)
        dock->show();
}

void MainWindowBase::hideDockWindows()
{
    const QList<QDockWidget*> docks = findChildren<QDockWidget*>();
    for (QDockWidget* dock : docks)
        dock->hide();
}

QList<QAction*> MainWindowBase::editActions(bool)
{
    return {};
}

QList<QAction*> MainWindowBase::undoRedoActions()
{
    return {};
}

QList<QAction*> MainWindowBase::wireSheetActions()
{
    return {};
}

QList<QAction*> MainWindowBase::graphicsActions()
{
    return {};
}
