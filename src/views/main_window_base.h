#pragma once

#include <QList>
#include <QMainWindow>

class Page;
class QAction;
class QUndoGroup;
class QUndoStack;

// The common base of the program's top-level windows: one undo group for the
// workspaces' undo stacks, the docks, the lists of window actions that views
// put into their context menus, the auto-save signal and the mini-map toggle.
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

    // Quitting the program asks every window first and closes them only when
    // no question was cancelled: askBeforeQuit asks about this window's
    // unsaved work and keeps the answers for its next close (false: the user
    // cancelled, and nothing was kept); forgetQuitAnswers drops them when
    // another window's question was cancelled.
    virtual bool askBeforeQuit() { return true; }
    virtual void forgetQuitAnswers() {}

signals:
    void autoSaveRequested();
    // The mini-maps of the wire sheets follow this.
    void showHideThumbViewRequested(bool visible);

public slots:
    virtual void updateActions() = 0;
    // An options page has been saved; the window takes up its settings.
    virtual void onConfigPageSaved(Page* page) { (void)page; }

protected:
    // Created by the subclass (children of the window).
    QUndoGroup* m_undoGroup = nullptr;
    QUndoStack* m_defaultUndoStack = nullptr;
};
