#pragma once

#include "i_data_handle.h"

#include <QPointer>
#include <QString>
#include <memory>

class IComponent;
class SedonaProxy;

// What the mediator gives every main view it opens: the view's component,
// the device connection and the view's undo stack, all guarded, and the
// configuration of the plug-in mapping of the component's type.
class DataHandle : public IDataHandle, public IPluginConfig
{
public:
    DataHandle(const QString& name, IComponent* component, SedonaProxy* proxy, QUndoStack* undoStack);
    ~DataHandle() override;

    QObject* component() override;
    QObject* proxy() override;
    QObject* commander() override;
    FileTransfer* createFileTransfer(const QString& localPath, const QString& remotePath) override;
    QObject* createComponentLoader(QObject* parent) override;
    QVariant data() override;
    ILogger* logger() override;
    QUndoStack* undoStack() override;
    IUtils* utils() override;
    IPluginConfig* config() override;

    QVariant value(const QString& key) override;

    QString name() const { return m_name; }

private:
    QString m_name;
    QPointer<QObject> m_component;
    QPointer<SedonaProxy> m_proxy;
    QPointer<QUndoStack> m_undoStack;
    std::unique_ptr<ILogger> m_logger;
    std::unique_ptr<IUtils> m_utils;
};
