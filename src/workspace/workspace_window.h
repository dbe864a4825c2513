#pragma once

#include <QList>
#include <QString>

class DeviceMediator;
class QAction;
class QMainWindow;
class QUndoStack;
struct DeviceInfo;

// What a workspace mediator needs of the top-level window that hosts it: the
// window itself (dialog parent, dock layout), its undo group, its docks, its
// action state and status bar, and the reconnection of a device. The program's
// main window and the kit development window implement it; when the window is
// a MainWindowBase, its autoSaveRequested() reaches the device mediators.
class IWorkspaceWindow
{
public:
    virtual ~IWorkspaceWindow() = default;

    virtual QMainWindow* hostWindow() = 0;
    virtual void addUndoStack(QUndoStack* stack) = 0;
    virtual void setActiveUndoStack(QUndoStack* stack) = 0;
    virtual void removeUndoStack(QUndoStack* stack) = 0;
    virtual void showDockWindows() = 0;
    virtual void updateActions() = 0;
    // A timeout of 0 keeps the text until it is replaced.
    virtual void showStatusMsg(const QString& text, int timeoutMs) = 0;
    // An auto-save of a device's application: begun as its save is asked
    // for, ended with whether the device confirmed it (and its pages were
    // written). Nothing by default.
    virtual void autoSaveBegun(DeviceMediator* mediator) { (void)mediator; }
    virtual void autoSaveEnded(DeviceMediator* mediator, bool confirmed)
    {
        (void)mediator;
        (void)confirmed;
    }
    // Closes the device and reopens it with the record (the mediator's own
    // when null) after delayMs, counting the wait down.
    virtual void requestReconnect(DeviceMediator* mediator, const DeviceInfo* info, int delayMs) = 0;
    virtual QList<QAction*> editActions(bool withCut) = 0;
    // The actions on the selected widgets of a graphics page; a null entry
    // stands for a separator.
    virtual QList<QAction*> graphicWidgetActions() = 0;
    // The undo and redo actions, and the wire sheet tools; none by default.
    virtual QList<QAction*> undoRedoActions() { return {}; }
    virtual QList<QAction*> wireSheetActions() { return {}; }
    // Reloads the user-library palettes of every open device; nothing by
    // default.
    virtual void loadComposites() {}
    virtual void loadGraphicUserLibs() {}
};
