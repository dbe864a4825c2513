#pragma once

// Test doubles of the wire sheet's host (the device window) and of the data
// handle the host gives a view.

#include "i_data_handle.h"
#include "kitbox.h"
#include "sedona_proxy.h"
#include "wiresheet_host.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <QUndoStack>

class TestHost : public QObject, public IWireSheetHost
{
    Q_OBJECT

public:
    SedonaProxy* proxy() override { return m_proxy; }
    QUndoStack* currentUndoStack() override { return undoStack; }
    QTreeWidget* slotSheet() override { return slots_; }
    LinkSheet* linkSheet() override { return links; }
    NoteSheet* noteSheet() override { return nullptr; }
    void addComponentObjectMenu(QMenu* menu, int) override { menu->addAction(QStringLiteral("Add Object ...")); }
    QMenu* createLinkedObjectsMenu(QWidget* parent, IComponent*, Slot*) override
    {
        return new QMenu(QStringLiteral("Go to linked object ..."), parent);
    }
    QMenu* createActionsMenu(QWidget*, IComponent*) override { return nullptr; }
    QVariant viewState(const QString& key) override { return states.value(key); }
    void removeViewState(const QString& key) override { states.remove(key); }
    void focusComponent(int compId) override { focused << compId; }
    void onActivateLinkedComp(quint16 parentId, quint16 linkedId) override { activated << qMakePair(parentId, linkedId); }
    void doMakeLink(const QString& src, const QString& dst) override { makeLinks << qMakePair(src, dst); }
    QList<QAction*> editActions(bool) override { return {&copy}; }
    QList<QAction*> undoRedoActions() override { return {}; }
    QList<QAction*> wireSheetActions() override { return {&makeLink}; }
    bool followThumbViewToggle(QObject* context, std::function<void(bool)> onToggle) override
    {
        connect(this, &TestHost::showHideThumbViewRequested, context, onToggle);
        return true;
    }

    void setProxy(SedonaProxy* proxy) { m_proxy = proxy; }

    QUndoStack* undoStack = nullptr;
    QTreeWidget* slots_ = nullptr;
    LinkSheet* links = nullptr;
    QHash<QString, QVariant> states;
    QList<int> focused;
    QList<QPair<quint16, quint16>> activated;
    QList<QPair<QString, QString>> makeLinks;
    QAction copy{QStringLiteral("&Copy")};
    QAction makeLink{QStringLiteral("&Make Link ...")};

signals:
    void showHideThumbViewRequested(bool show);

private:
    QPointer<SedonaProxy> m_proxy;
};

class TestDataHandle : public IDataHandle
{
public:
    TestDataHandle(QObject* component, SedonaProxy* proxy, QUndoStack* stack)
        : m_component(component)
        , m_proxy(proxy)
        , m_stack(stack)
    {
    }
    QObject* component() override { return m_component; }
    QObject* proxy() override { return m_proxy; }
    QObject* commander() override { return nullptr; }
    FileTransfer* createFileTransfer(const QString&, const QString&) override { return nullptr; }
    QObject* createComponentLoader(QObject*) override { return nullptr; }
    QVariant data() override { return QVariant(); }
    ILogger* logger() override { return nullptr; }
    QUndoStack* undoStack() override { return m_stack; }
    IUtils* utils() override { return nullptr; }
    IPluginConfig* config() override { return nullptr; }

private:
    QPointer<QObject> m_component;
    QPointer<SedonaProxy> m_proxy;
    QPointer<QUndoStack> m_stack;
};
