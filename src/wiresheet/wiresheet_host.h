#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class ComponentIdentity;
class IComponent;
class LinkSheet;
class NoteSheet;
class QAction;
class QMenu;
class QObject;
class QTreeWidget;
class QUndoStack;
class QWidget;
class SedonaProxy;
class Slot;

// The view state that names the component a sheet selects once it is laid
// out (set by the device window, taken by the sheet).
inline constexpr char LastComponentKey[] = "wiresheet/component/lastComponent";

// The property of a sheet menu's own entry that names the window action it
// stands for.
inline constexpr char WindowActionProperty[] = "windowAction";

// What a wire sheet needs of the device window that hosts it (the device
// mediator and its main window). The device workspace implements it.
class IWireSheetHost
{
public:
    virtual ~IWireSheetHost() = default;

    virtual SedonaProxy* proxy() = 0;
    virtual QUndoStack* currentUndoStack() = 0;
    // The side pages; each may be null.
    virtual QTreeWidget* slotSheet() = 0;
    virtual LinkSheet* linkSheet() = 0;
    virtual NoteSheet* noteSheet() = 0;

    // Context-menu pieces.
    virtual void addComponentObjectMenu(QMenu* menu, int parentCompId) = 0;
    virtual QMenu* createLinkedObjectsMenu(QWidget* parent, IComponent* component, Slot* slot) = 0;
    virtual QMenu* createActionsMenu(QWidget* parent, IComponent* component) = 0;
    // Says that `what`, an entry of a menu opened for a component, was not
    // done because that component is no longer on the device (deleted, or
    // its id went to another component).
    virtual void tellComponentGone(const QString& what, const ComponentIdentity& identity) = 0;
    // The same for a link (named by its text) that is no longer on the device.
    virtual void tellLinkGone(const QString& what, const QString& link) = 0;

    // The pending view state (LastComponentKey).
    virtual QVariant viewState(const QString& key) = 0;
    virtual void removeViewState(const QString& key) = 0;

    virtual void focusComponent(int compId) = 0;
    virtual void onActivateLinkedComp(quint16 parentCompId, quint16 linkedCompId) = 0;
    virtual void doMakeLink(const QString& srcRefPath, const QString& dstRefPath) = 0;

    // Services of the main window; empty lists when there is none.
    virtual QList<QAction*> editActions(bool withCut) = 0;
    virtual QList<QAction*> undoRedoActions() = 0;
    virtual QList<QAction*> wireSheetActions() = 0;
    // Makes onToggle follow the window's show-or-hide command of the
    // mini-maps for as long as context lives; false without a main window.
    virtual bool followThumbViewToggle(QObject* context, std::function<void(bool)> onToggle) = 0;
};
