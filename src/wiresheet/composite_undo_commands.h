#pragma once

#include <QObject>
#include <QPointer>
#include <QUndoCommand>

#include "undo_commands.h"

class CompositeComponent;
class ISedonaData;

// Deletes the components that the composite describes; undo creates them
// again from the same data (with new ids). A delete the device refuses is no
// step.
class RemoveComponentCommand : public QUndoCommand, public RefusableStep
{
public:
    RemoveComponentCommand(CompositeComponent* composite, ISedonaData* data, QUndoCommand* parent = nullptr);
    ~RemoveComponentCommand() override;
    void undo() override;
    void redo() override;

    CompositeComponent* composite() const { return m_composite; }

private:
    CompositeComponent* m_composite;
    QPointer<ISedonaData> m_data;
};

// Creates the components of the composite (with their links); undo deletes
// exactly the components this creation made. A creation the device refuses
// is no step.
class AddCompositeComponentsCommand : public QUndoCommand, public RefusableStep
{
public:
    AddCompositeComponentsCommand(CompositeComponent* composite, ISedonaData* data, QUndoCommand* parent = nullptr);
    ~AddCompositeComponentsCommand() override;
    void undo() override;
    void redo() override;

    CompositeComponent* composite() const { return m_composite; }

    // For a move: the components that were deleted before this creation.
    // When the creation is refused or cancelled they are created again, so
    // a move never loses its source.
    void setRestoreOnFailure(CompositeComponent* source);
    bool sourceRestored() const { return m_restored; }

private:
    void restoreSource();

    CompositeComponent* m_composite;
    QPointer<ISedonaData> m_data;
    QPointer<CompositeComponent> m_restore;
    bool m_restored = false;
    QMetaObject::Connection m_failedConnection;
};
