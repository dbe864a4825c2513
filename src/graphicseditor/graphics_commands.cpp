/*
 * Implements the undoable edits of a page: adding, removing and moving objects and resizing the
 * canvas. QUndoStack calls redo() when a command is pushed, so the constructors only record data
 * and the first redo() does the work. Commands that touch objects first call finishPendingWork()
 * on the scene, because a large paste or move may still be running in slices. Added objects are
 * tracked by name, as each redo makes them anew, while removed ones are held by pointer until the
 * undo.
 */
#include "graphics_commands.h"

#include "dispose_later.h"
#include "graphic_scene.h"
#include "gx_doc.h"
#include "gx_object.h"
#include "gx_page_reader.h"
#include "gx_widget_data.h"

#include <utility>

// Copies the definition, so the caller's may go away while the command stays on the stack. A null
// definition gives a command whose redo() does nothing.
AddGxObjectCommand::AddGxObjectCommand(const GxWidgetData* definition, const QPointF& point, GraphicScene* scene,
                                       QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_definition(definition ? std::make_unique<GxWidgetData>(*definition) : nullptr)
    , m_point(point)
    , m_scene(scene)
{
    setText(QObject::tr("Add %1").arg(definition ? definition->dataType : QString()));
}

// Defined here because the header only forward-declares GxWidgetData, and the unique_ptr needs the
// complete type to delete it.
AddGxObjectCommand::~AddGxObjectCommand() = default;

void AddGxObjectCommand::redo()
{
    if (!m_scene || !m_definition)
        return;
    m_scene->finishPendingWork();
    m_scene->clearSelection();
    // The scene chooses the name on each redo, and undo() deletes by the name stored last.
    m_name = m_scene->createGxObject(m_definition.get(), m_point);
    if (GxObject* object = m_scene->getGxObject(m_name))
        object->fitContent();
}

void AddGxObjectCommand::undo()
{
    if (!m_scene)
        return;
    m_scene->finishPendingWork();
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
    m_scene->finishPendingWork();
    m_scene->clearSelection();
    m_scene->addDocumentObjects(m_doc.get());
}

void AddCompositeGxObjectsCommand::undo()
{
    if (!m_scene || !m_doc)
        return;
    m_scene->finishPendingWork();
    m_scene->deleteGxObjects(m_doc->objectNames());
}

AddPageObjectsCommand::AddPageObjectsCommand(std::shared_ptr<const GxPageContent> fragment, const QPoint& offset,
                                             GraphicScene* scene, QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_fragment(std::move(fragment))
    , m_offset(offset)
    , m_scene(scene)
{
    setText(QObject::tr("Add objects"));
}

AddPageObjectsCommand::~AddPageObjectsCommand()
{
    // A fragment of thousands of objects is freed over the next turns, a
    // slice of objects at a time (freed at once, they held the window up).
    if (m_fragment)
        runInSlices([fragment = std::move(m_fragment)](const QDeadlineTimer& deadline) mutable {
            // Held elsewhere too: freed there.
            if (fragment.use_count() > 1) {
                fragment.reset();
                return true;
            }
            // Made as a whole page content, not a constant one.
            auto& objects = const_cast<GxPageContent*>(fragment.get())->objects;
            int freed = 0;
            // At least 64 objects go in each slice even when the deadline has already passed, so
            // the work always advances. With 200 objects and an expired deadline, the slices free
            // 64, 64, 64 and 8.
            while (!objects.empty() && (freed++ < 64 || !deadline.hasExpired()))
                objects.pop_back();
            if (!objects.empty())
                return false;
            fragment.reset();
            return true;
        });
}

void AddPageObjectsCommand::redo()
{
    if (!m_scene || !m_fragment)
        return;
    m_scene->finishPendingWork();
    // Many objects come a slice at a time; the names given are kept as they
    // come, to be asked for again by a redo.
    if (int(m_fragment->objects.size()) >= GraphicScene::pasteInSlicesFrom()) {
        m_scene->addContentObjectsInSlices(m_fragment, m_offset, m_names, m_given);
        return;
    }
    m_scene->clearSelection();
    *m_given = m_scene->addContentObjects(*m_fragment, m_offset, m_names);
}

void AddPageObjectsCommand::undo()
{
    if (!m_scene)
        return;
    m_scene->finishPendingWork();
    // Copied only after finishPendingWork(), since a paste in slices may still be adding to
    // m_given. The next redo then asks for these same names.
    m_names = *m_given;
    m_scene->deleteGxObjects(m_names);
}

ResizeCanvasCommand::ResizeCanvasCommand(const QSize& from, const QSize& to, GraphicScene* scene,
                                         QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_from(from)
    , m_to(to)
    , m_scene(scene)
{
    setText(QObject::tr("Resize page"));
}

void ResizeCanvasCommand::redo()
{
    if (m_scene)
        m_scene->resizeCanvas(m_to);
}

void ResizeCanvasCommand::undo()
{
    if (m_scene)
        m_scene->resizeCanvas(m_from);
}

RemoveCompositeGxObjectsCommand::RemoveCompositeGxObjectsCommand(const QStringList& names, GraphicScene* scene,
                                                                 QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_names(names)
    , m_scene(scene)
{
    setText(QObject::tr("Delete objects"));
}

RemoveCompositeGxObjectsCommand::~RemoveCompositeGxObjectsCommand()
{
    // Filled only between a redo and its undo; in that time the command owns the objects and
    // nobody else deletes them.
    qDeleteAll(m_taken);
}

void RemoveCompositeGxObjectsCommand::redo()
{
    if (!m_scene)
        return;
    m_scene->finishPendingWork();
    // Objects already held are not replaced by a second take, which would lose the only pointers
    // to them.
    if (m_taken.isEmpty())
        m_taken = m_scene->takeGxObjects(m_names);
}

void RemoveCompositeGxObjectsCommand::undo()
{
    if (!m_scene)
        return;
    m_scene->finishPendingWork();
    m_scene->putBackGxObjects(m_taken);
    // The objects belong to the page again; left in the list, they would be deleted with the
    // command.
    m_taken.clear();
}

MoveGxObjectCommand::MoveGxObjectCommand(QList<Moved> objects, GraphicScene* scene, QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_objects(std::make_shared<const QList<Moved>>(std::move(objects)))
    , m_scene(scene)
{
    setText(QObject::tr("Move objects"));
}

void MoveGxObjectCommand::redo()
{
    place(true);
}

void MoveGxObjectCommand::undo()
{
    place(false);
}

// Shared by redo and undo, which differ only in the end position used. The step captures the
// shared list, a guarded scene pointer and its own index, so it can go on in later slices without
// the command itself.
void MoveGxObjectCommand::place(bool forward)
{
    if (!m_scene)
        return;
    m_scene->finishPendingWork();
    // Each object itself while it is on the page under its name (a step on
    // thousands looks none up), otherwise the one of its name.
    auto place = [objects = m_objects, scene = m_scene, forward, next = qsizetype(0)](
                     const QDeadlineTimer& deadline) mutable {
        // True means finished, so a scene that is gone ends the slices.
        if (!scene)
            return true;
        scene->changedObjects(int(objects->size()));
        while (next < objects->size()) {
            const Moved& moved = objects->at(next++);
            GxObject* object = moved.object;
            if (!object || object->scene() != scene.data() || object->name() != moved.name)
                object = scene->getGxObject(moved.name);
            if (object)
                object->setObjectPos(forward ? moved.to : moved.from, false);
            // Checked after an object is placed, so each slice moves at least one even when its
            // deadline has already passed.
            if (deadline.hasExpired())
                break;
        }
        return next >= objects->size();
    };
    // A deadline that never expires lets a single call place the whole list before this method
    // returns.
    if (m_objects->size() < GraphicScene::kPlaceInSlicesFrom)
        place(QDeadlineTimer(QDeadlineTimer::Forever));
    else
        m_scene->placeInSlices(std::move(place));
}
