#pragma once

// Undo commands of the graphics editor. Each holds a guarded reference to
// its scene and does nothing once the scene is gone.

#include <QHash>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QUndoCommand>

#include <memory>

class GraphicScene;
class GxDoc;
class GxWidgetData;
struct GxPageContent;
class GxObject;

class AddGxObjectCommand : public QUndoCommand
{
public:
    AddGxObjectCommand(const GxWidgetData* definition, const QPointF& point, GraphicScene* scene,
                       QUndoCommand* parent = nullptr);
    ~AddGxObjectCommand() override;
    void redo() override;
    void undo() override;
    QString objectName() const { return m_name; }
    GraphicScene* scene() const { return m_scene; }

private:
    std::unique_ptr<GxWidgetData> m_definition;
    QPointF m_point;
    QPointer<GraphicScene> m_scene;
    QString m_name;
};

class AddCompositeGxObjectsCommand : public QUndoCommand
{
public:
    // Takes the fragment document.
    AddCompositeGxObjectsCommand(GxDoc* fragment, GraphicScene* scene, QUndoCommand* parent = nullptr);
    ~AddCompositeGxObjectsCommand() override;
    void redo() override;
    void undo() override;
    GxDoc* fragment() const { return m_doc.get(); }
    GraphicScene* scene() const { return m_scene; }

private:
    std::unique_ptr<GxDoc> m_doc;
    QPointer<GraphicScene> m_scene;
};

// The objects of a page fragment as read (without a document tree) and
// re-bound, moved by the offset: one undo step. A redo makes them again
// under the names they had.
class AddPageObjectsCommand : public QUndoCommand
{
public:
    AddPageObjectsCommand(std::shared_ptr<const GxPageContent> fragment, const QPoint& offset, GraphicScene* scene,
                          QUndoCommand* parent = nullptr);
    ~AddPageObjectsCommand() override;
    void redo() override;
    void undo() override;
    // The names given by the last redo (so far, while it comes in slices).
    QStringList objectNames() const { return *m_given; }
    GraphicScene* scene() const { return m_scene; }

private:
    std::shared_ptr<const GxPageContent> m_fragment;
    QPoint m_offset;
    QPointer<GraphicScene> m_scene;
    // The names to ask for (those of the first redo, for the next ones).
    QStringList m_names;
    std::shared_ptr<QStringList> m_given = std::make_shared<QStringList>();
};

// Gives the page's canvas another size: a page grown to hold what was
// pasted, in the same undo step as the paste.
class ResizeCanvasCommand : public QUndoCommand
{
public:
    ResizeCanvasCommand(const QSize& from, const QSize& to, GraphicScene* scene, QUndoCommand* parent = nullptr);
    void redo() override;
    void undo() override;

private:
    QSize m_from;
    QSize m_to;
    QPointer<GraphicScene> m_scene;
};

// Takes the named objects off the page and keeps them, so that the undo
// puts the same objects back where they were; it deletes them when it goes
// while it holds them.
class RemoveCompositeGxObjectsCommand : public QUndoCommand
{
public:
    RemoveCompositeGxObjectsCommand(const QStringList& names, GraphicScene* scene, QUndoCommand* parent = nullptr);
    ~RemoveCompositeGxObjectsCommand() override;
    void redo() override;
    void undo() override;
    GraphicScene* scene() const { return m_scene; }

private:
    QStringList m_names;
    QPointer<GraphicScene> m_scene;
    QList<GxObject*> m_taken;
};

// Moves objects of a page: each object itself while it is on the page under
// its name, otherwise the one of its name (made again by an undo and a redo
// of its paste, for instance). Many objects are placed a slice at a time
// (GraphicScene::placeInSlices()).
class MoveGxObjectCommand : public QUndoCommand
{
public:
    struct Moved
    {
        QPointer<GxObject> object;
        QString name;
        QPoint from;
        QPoint to;
    };

    // Each object once.
    MoveGxObjectCommand(QList<Moved> objects, GraphicScene* scene, QUndoCommand* parent = nullptr);
    void redo() override;
    void undo() override;
    GraphicScene* scene() const { return m_scene; }

private:
    void place(bool forward);

    // Shared with the slices of a move placed in slices.
    std::shared_ptr<const QList<Moved>> m_objects;
    QPointer<GraphicScene> m_scene;
};
