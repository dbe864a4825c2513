#pragma once

#include "i_data_handle.h"

#include <QPointer>
#include <QUndoStack>

// What the workspace hands a main view, as far as tests and benchmarks need
// it: the view's component, the device connection and the undo stack (each
// may be null), all guarded.
class TestDataHandle : public IDataHandle
{
public:
    TestDataHandle(QObject* component, QObject* proxy, QUndoStack* stack)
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
    QPointer<QObject> m_proxy;
    QPointer<QUndoStack> m_stack;
};
