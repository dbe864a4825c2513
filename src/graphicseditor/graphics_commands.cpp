#include "graphics_commands.h"

#include "graphic_scene.h"
#include "gx_doc.h"
#include "gx_object.h"
#include "gx_widget_data.h"

AddGxObjectCommand::AddGxObjectCommand(const GxWidgetData* definition, const QPointF& point, GraphicScene* scene,
                                       QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_definition(definition ? std::make_unique<GxWidgetData>(*definition) : nullptr)
    , m_point(point)
    , m_scene(scene)
{
    setText(QObject::tr("Add %1").arg(definition ? definition->dataType : QString()));
}

AddGxObjectCommand::~AddGxObjectCommand() = default;

void AddGxObjectCommand::redo()
{
    if (!m_scene || !m_definition)
        return;
    m_scene->clearSelection();
    m_name = m_scene->createGxObject(m_definition.get(), m_point);
    if (GxObject* object = m_scene->getGxObject(m_name))
        object->fitContent();
}

void AddGxObjectCommand::undo()
{
    if (m_scene)
        m_scene->deleteGxObject(m_name);
}

AddCompositeGxObjectsCommand::AddCompositeGxObjectsCommand(GxDoc* fragment, GraphicScene* scene,
                                                           QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_doc(fragment)
    , m_scene(scene)
{
    setText(QObject::tr("Add objects"));
}

AddCompositeGxObjectsCommand::~AddCompositeGxObjectsCommand() = default;

void AddCompositeGxObjectsCommand::redo()
{
    if (!m_scene || !m_doc)
        return;
    m_scene->clearSelection();
    m_doc->create(m_scene);
}

void AddCompositeGxObjectsCommand::undo()
{
    if (m_scene && m_doc)
        m_doc->removeFromScene(m_scene);
}

RemoveCompositeGxObjectsCommand::RemoveCompositeGxObjectsCommand(GxDoc* fragment, GraphicScene* scene,
                                                                 QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_doc(fragment)
    , m_scene(scene)
{
    setText(QObject::tr("Delete objects"));
}

RemoveCompositeGxObjectsCommand::~RemoveCompositeGxObjectsCommand() = default;

void RemoveCompositeGxObjectsCommand::redo()
{
    if (m_scene && m_doc)
        m_doc->removeFromScene(m_scene);
}

void RemoveCompositeGxObjectsCommand::undo()
{
    if (m_scene && m_doc)
        m_doc->create(m_scene);
}

MoveGxObjectCommand::MoveGxObjectCommand(const QHash<QString, QPoint>& oldPositions,
                                         const QHash<QString, QPoint>& newPositions, GraphicScene* scene,
                                         QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_old(oldPositions)
    , m_new(newPositions)
    , m_scene(scene)
{
    setText(QObject::tr("Move objects"));
}

void MoveGxObjectCommand::redo()
{
    place(m_new);
}

void MoveGxObjectCommand::undo()
{
    place(m_old);
}

void MoveGxObjectCommand::place(const QHash<QString, QPoint>& positions)
{
    if (!m_scene)
        return;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        if (GxObject* object = m_scene->getGxObject(it.key()))
            object->setObjectPos(it.value(), false);
    }
}
