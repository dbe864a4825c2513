#pragma once

#include "base_user_lib_box.h"
#include "wiresheet_host.h"

#include <QPointer>

class DeviceMediator;

// Answers what the wire sheets and the composite palette of a device ask of
// their host, over the device's mediator and its main window. A QObject, so
// that the views hold it guarded and never call it once it is gone.
class WireSheetHostAdapter : public QObject, public IWireSheetHost, public IUserLibHost
{
    Q_OBJECT

public:
    explicit WireSheetHostAdapter(DeviceMediator* mediator);

    // IWireSheetHost
    SedonaProxy* proxy() override;
    QUndoStack* currentUndoStack() override;
    QTreeWidget* slotSheet() override;
    LinkSheet* linkSheet() override;
    NoteSheet* noteSheet() override;
    void addComponentObjectMenu(QMenu* menu, int parentCompId) override;
    QMenu* createLinkedObjectsMenu(QWidget* parent, IComponent* component, Slot* slot) override;
    QMenu* createActionsMenu(QWidget* parent, IComponent* component) override;
    void tellComponentGone(const QString& what, const ComponentIdentity& identity) override;
    void tellLinkGone(const QString& what, const QString& link) override;
    QVariant viewState(const QString& key) override;
    void removeViewState(const QString& key) override;
    void focusComponent(int compId) override;
    void onActivateLinkedComp(quint16 parentCompId, quint16 linkedCompId) override;
    void doMakeLink(const QString& srcRefPath, const QString& dstRefPath) override;
    QList<QAction*> editActions(bool withCut) override;
    QList<QAction*> undoRedoActions() override;
    QList<QAction*> wireSheetActions() override;
    bool followThumbViewToggle(QObject* context, std::function<void(bool)> onToggle) override;

    // IUserLibHost
    WireSheet::WireSheetScene* currentWireSheetScene() override;

private:
    QPointer<DeviceMediator> m_mediator;
};

// Registers the built-in main views of the device workspace: the wire sheet
// for components no plug-in serves, and the Kit Management page; with them
// the full data loader of the first sheet and the slot picker of the link
// dialogs.
void registerBuiltInWorkspaceViews();
