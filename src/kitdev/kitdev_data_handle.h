#pragma once

// What the kit development workspace gives each view it opens: the file the
// view shows, its undo stack (guarded) and a logger named after the view.

#include "i_data_handle.h"

#include <QPointer>
#include <QString>
#include <QUndoStack>

#include <memory>

class KitDevDataHandle : public IDataHandle
{
public:
    KitDevDataHandle(const QString& name, const QString& filePath, QUndoStack* undoStack);
    ~KitDevDataHandle() override;

    QObject* component() override { return nullptr; }
    QObject* proxy() override { return nullptr; }
    QObject* commander() override { return nullptr; }
    FileTransfer* createFileTransfer(const QString&, const QString&) override { return nullptr; }
    QObject* createComponentLoader(QObject*) override { return nullptr; }
    // The path of the file shown.
    QVariant data() override { return m_filePath; }
    ILogger* logger() override;
    QUndoStack* undoStack() override { return m_undoStack.data(); }
    IUtils* utils() override;
    IPluginConfig* config() override { return nullptr; }

    QString name() const { return m_name; }

private:
    QString m_name;
    QString m_filePath;
    QPointer<QUndoStack> m_undoStack;
    std::unique_ptr<ILogger> m_logger;
    std::unique_ptr<IUtils> m_utils;
};
