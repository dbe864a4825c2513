#include "composite_undo_commands.h"

#include "composite_component.h"
#include "isedona_data.h"
#include "logger.h"

RemoveComponentCommand::RemoveComponentCommand(CompositeComponent* composite, ISedonaData* data, QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_composite(composite)
    , m_data(data)
{
    // Undo puts the components back as they were, not as copies of them.
    if (m_composite)
        m_composite->setKeepsValues(true);
}

RemoveComponentCommand::~RemoveComponentCommand()
{
    delete m_composite;
}

void RemoveComponentCommand::redo()
{
    if (!m_data || !m_composite)
        return;
    bool removed = false;
    sendTracked(m_data.data(), false, [&] { removed = m_composite->remove(); });
    if (removed)
        QUndoCommand::redo();
}

void RemoveComponentCommand::undo()
{
    if (!m_data || !m_composite)
        return;
    QUndoCommand::undo();
    sendTracked(m_data.data(), true, [&] { m_composite->create(true); });
}

AddCompositeComponentsCommand::AddCompositeComponentsCommand(CompositeComponent* composite, ISedonaData* data,
                                                             QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_composite(composite)
    , m_data(data)
{
}

AddCompositeComponentsCommand::~AddCompositeComponentsCommand()
{
    QObject::disconnect(m_failedConnection);
    delete m_composite;
}

void AddCompositeComponentsCommand::setRestoreOnFailure(CompositeComponent* source)
{
    m_restore = source;
    QObject::disconnect(m_failedConnection);
    if (m_composite && source)
        m_failedConnection = QObject::connect(m_composite, &CompositeComponent::creationFailed, m_composite,
                                              [this] { restoreSource(); });
}

void AddCompositeComponentsCommand::restoreSource()
{
    if (!m_restore || m_restored)
        return;
    LOG_WARN() << "the moved components could not be created: their source is created again";
    m_restored = true;
    // Whatever part of the copy exists is taken back first, so the move
    // leaves neither a half copy nor a duplicate.
    if (m_composite)
        m_composite->remove();
    // The source is put back as it was, with all its outside links, and the
    // user is not asked a second time.
    m_restore->setAskForExternalLinks(false);
    m_restore->create(true);
    m_restore->setAskForExternalLinks(true);
}

void AddCompositeComponentsCommand::redo()
{
    if (!m_data || !m_composite)
        return;
    bool created = false;
    sendTracked(m_data.data(), false, [&] { created = m_composite->create(true); });
    if (created)
        QUndoCommand::redo();
    else
        restoreSource();
}

void AddCompositeComponentsCommand::undo()
{
    if (!m_data || !m_composite)
        return;
    if (m_restored && m_restore) {
        // Take back the restored source; the removal's undo creates it again.
        m_restore->remove();
        m_restored = false;
    }
    QUndoCommand::undo();
    // A move's source is made again right after its copy goes: the copy's
    // links may still be listed then, and must not keep the source's out.
    if (m_restore)
        m_restore->setGoingIds(m_composite->madeIds());
    sendTracked(m_data.data(), true, [&] { m_composite->remove(); });
}
