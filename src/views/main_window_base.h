#pragma once

#include <QList>
#include <QMainWindow>

class QAction;
class QUndoGroup;
class QUndoStack;

// The common base of the program's top-level windows: one undo group for the
// workspaces' undo stacks, the docks, the lists of window actions that views
// put into their context menus, and the auto-save signal.
class MainWindowBase : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindowBase(QWidget* parent = nullptr);
    ~MainWindowBase() override;

    virtual void addUndoStack(QUndoStack* stack);
    virtual void setActiveUndoStack(QUndoStack* stack);
    virtual void removeUndoStack(QUndoStack* stack);
    virtual QUndoStack* defaultUndoStack();
    virtual void showDockWindows();
    virtual void hideDockWindows();
    // A null entry of a list stands for a separator.
    virtual QList<QAction*> editActions(bool withCut);
    virtual QList<QAction*> undoRedoActions();
    virtual QList<QAction*> wireSheetActions();
    virtual QList<QAction*> graphicsActions();

    QUndoGroup* undoGroup() const { return m_undoGroup; }

signals:
    void autoSaveRequested();

public slots:
    virtual void updateActions() = 0;

protected:
    // Created by the subclass (children of the window).
    QUndoGroup* m_undoGroup = nullptr;
    QUndoStack* m_defaultUndoStack = nullptr;
};
