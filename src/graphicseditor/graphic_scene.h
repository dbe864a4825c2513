#pragma once

#include "guarded_host.h"

// The editing scene of one graphics page: one object item per widget and
// the page canvas. Objects are created, named, grouped, locked, moved and
// aligned here; every step the user can undo goes on the view's undo stack.
// The scene also writes the page file and the generated web files.

#include "i_custom_view.h"
#include "i_graphic_scene.h"

#include <QDomDocument>
#include <QDomElement>
#include <QGraphicsScene>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QUndoStack>

#include <functional>
#include <memory>

template<typename T>
class QFutureWatcher;
class QDeadlineTimer;
class QTimer;

class GxCanvas;
class GxDoc;
class GxPageBuilder;
class GxPageCopier;
class GxPageSnapshotReader;
struct GxPageContent;
class QDrag;
class QMimeData;
class GxObject;
class GxWidget;
class GxWidgetData;
class IGraphicsHost;
class ISedonaData;
class QGraphicsRectItem;
class Slot;

class GraphicScene : public QGraphicsScene, public IClipboard, public IGraphicScene
{
    Q_OBJECT

public:
    GraphicScene(QUndoStack* undoStack, IGraphicsHost* host, QObject* parent = nullptr);
    ~GraphicScene() override;

    static constexpr const char* kGxTypeMime = "applicaton/x-gx-type";
    static constexpr const char* kCompositeMime = "application/x-composite-gx-objects";
    static constexpr const char* kComponentMime = "application/x-component-object";
    // From this many objects changed in one step, the views repaint whole.
    static constexpr int kManyObjects = 100;
    // How long a word of the page stays in the status line.
    static constexpr int kStatusMs = 10000;

    QUndoStack* undoStack() const { return m_undoStack; }
    IGraphicsHost* host() const { return m_host.get(); }
    ISedonaData* deviceData() const;
    GxCanvas* canvas() const { return m_canvas; }

    // Puts the page file into the scene; false when it cannot be read or
    // parsed (the scene then stays empty).
    bool loadFile(const QString& path);
    // The same without holding up the event loop, as the page view opens a
    // page: the file is read and parsed on a worker thread, then the objects
    // are made a slice at a time between turns of the event loop.
    // loadFinished follows, also when the page cannot be read. Deleting the
    // scene meanwhile drops the load.
    void loadFileAsync(const QString& path);
    bool isLoading() const;
    // Completes a running load at once (waiting for the reader); the result
    // of the load, true when none runs.
    bool finishLoading();
    // Drops a running load: the objects made so far stay, nothing more
    // comes and loadFinished is not emitted.
    void cancelLoading();
    // The page file of a running load was moved or renamed: a read that
    // fails because the file left its old place is done again at the new
    // one.
    void followLoadingPath(const QString& path);
    // Tests only: called on the worker just before it reads a page file, so
    // a test can hold the read while it moves the file.
    static void setPageReadHook(std::function<void(const QString&)> hook);

    // IGraphicScene
    QString createGxObject(const GxWidgetData* definition, const QPointF& point) override;
    void deleteGxObject(const QString& name) override;
    QStringList groupNames(bool selectedOnly) const override;
    void initCanvas(const QMap<QString, QString>& attributes) override;
    // Gives the canvas the size as an undo step does (the undo stack tells
    // whether the page is modified).
    void resizeCanvas(const QSize& size);

    // Many objects in one step (what a paste, an undo or a redo of one
    // puts in or takes out): the members of selected groups are selected
    // once, at the end, rather than after every object.
    void addDocumentObjects(GxDoc* document);
    // Copies of the content's objects, moved by the offset; names: those to
    // ask for (of an earlier time). Returns the names given.
    QStringList addContentObjects(const GxPageContent& content, const QPoint& offset, const QStringList& names);
    // The same, a slice at a time over the next turns of the event loop
    // when they are many (pasteInSlicesFrom() or more); `given` holds the
    // names given so far. Whatever changes the page next (a command, its
    // undo or redo, a save) puts the rest in at once first.
    void addContentObjectsInSlices(std::shared_ptr<const GxPageContent> content, const QPoint& offset,
                                   const QStringList& names, std::shared_ptr<QStringList> given);
    // Puts the rest of the copies being made in slices in at once, and
    // places the rest of the objects of a move made in slices.
    void finishPasting();
    // A move of many objects: `step` places what it can before the deadline
    // and says whether all are placed. The first slice runs now, the rest
    // over the next turns of the event loop; whatever changes or reads the
    // page next (finishPasting()) places the rest at once first.
    void placeInSlices(std::function<bool(const QDeadlineTimer&)> step);
    // From how many objects a move is placed in slices.
    static constexpr int kPlaceInSlicesFrom = 500;
    // Puts a copy of many objects still being read or written on the
    // clipboard at once.
    void finishCopying();
    // Both, before the page changes.
    void finishPendingWork()
    {
        finishCopying();
        finishPasting();
    }
    bool isPasting() const { return m_copier != nullptr; }
    static int pasteInSlicesFrom();
    // For tests: from how many objects a paste is made in slices, and so
    // many objects a slice (0: as many as the slice's time allows).
    static void setPasteInSlicesFrom(int objects, int perSlice = 0);
    void deleteGxObjects(const QStringList& names);
    // Takes the named objects out of the page without deleting them: the
    // caller owns them until it puts them back (an undo of their deletion).
    // They come in their stacking order, the lowest first. While out, what
    // they tell is not heard.
    QList<GxObject*> takeGxObjects(const QStringList& names);
    // Puts objects taken out before back on the page, under their names and
    // as they were, selected, each above the ones before it.
    void putBackGxObjects(const QList<GxObject*>& objects);

    // Whether a step on many objects (a paste, a delete, their undo) is
    // under way.
    bool isChangingManyObjects() const { return m_manyObjects > 0; }
    // Said by a step that has changed many objects: the views repaint once,
    // rather than adding up the area of each object changed.
    void changedObjects(int count);

    void addGxObject(const GxWidgetData* definition, const QPointF& point);
    QString addGxObjectByType(const QPointF& point, const QString& typeKey);
    // Pastes or inserts a page fragment as one undo step; false when the
    // text holds no page.
    bool addCompositeGxObjects(const QByteArray& fragment, const QPointF* point = nullptr);

    GxObject* getGxObject(const QString& name) const;
    QList<GxObject*> getGxObjects(bool selectedOnly) const;
    GxObject* getGxObjectByLabel(const QString& label) const;
    QList<GxObject*> getGroupObjects(const QString& group) const;
    // Whether the selection is the object's group, all of it and only it
    // (the object alone when it has no group).
    bool isSelectionGroupOf(const GxObject* object) const;
    QRectF groupBoundingRect(const QString& group) const;
    QRectF selectionBoundingRect() const;
    QGraphicsItem* highlightGxObject(const QString& name);
    bool selectGxObject(const QString& name);

    bool isValidGroupName(const QString& name) const;
    QString groupSelection(const QString& group);
    void ungroupSelection();
    void lockSelection();
    void unlockSelection();

    void moveGxObjects(const QPointF& delta, const QStringList& names, bool snapToGrid);
    // The same for objects of this page.
    void moveObjects(const QPointF& delta, const QList<GxObject*>& objects, bool snapToGrid);
    void doAlignment(int alignment);
    void updateSceneRect();

    bool isModified() const;
    void setChanged(bool changed);
    void clearHistory();

    // The object names the scene would give next ("<dataType>_<n>").
    QString genObjectName(const QString& dataType, const QString& requested) const;

    // Page writing.
    QString documentXml(QMap<QString, QString> canvasAttributes, bool selectedOnly, bool withCompTypeInfos) const;
    QString compositeXml(bool selectedOnly, bool withCompTypeInfos) const;
    // Writes the page; the empty text on success, else why it failed (the
    // page then stays modified). A save still running in the background is
    // waited for first.
    QString saveToFile(const QString& path);
    // Reads the page here, a slice at a time between turns of the event loop,
    // and writes it on a worker thread; saveFinished tells how it went. An
    // edit while the page is read starts the reading again; the page is
    // marked saved only if nothing changed until it was written. A save
    // still running is finished first.
    void saveToFileInBackground(const QString& path);
    bool isSaving() const { return m_saveReader || m_saveWatcher; }
    // For tests: a background save reads so many objects a slice, whatever
    // the time (0: as many as a few milliseconds allow).
    static void setSaveSliceForTesting(int objects);
    // Waits (without an event loop) for a save running in the background and
    // gives its result, the empty text when none runs or it succeeded;
    // saveFinished has then been emitted.
    QString waitForSave();
    void addCompTypeInfo(QDomDocument& document, const QList<GxWidget*>& widgets) const;
    // Both return the empty text on success, else the error.
    QString saveWebConfig();
    QString saveWebIndex();
    QString replaceControllerName(const QString& text) const;

    // The most recently used widget types of the device, most recent first.
    QStringList recentWidgetTypes() const;

    // IClipboard
    void doCopy(bool loadData) override;
    void doCut() override;
    void doPaste() override;
    void doDelete(bool loadData) override;
    void doSelectAll() override;
    bool isCopyEnabled() override;
    bool isPasteEnabled() override;
    bool isDeleteEnabled() override;

    // Inserts the fragment of "application/x-composite-gx-objects" when the
    // data hold one; a large one once a worker has read it.
    void pasteMimeData(const QMimeData* data, const QPointF* point);
    // The size from which a pasted fragment is read on a worker (tests set
    // it lower).
    static void setLargeFragmentBytes(qsizetype bytes);
    // Inserts a fragment as one undo step, first letting the user re-bind
    // its event bindings when it has any; nothing when that is cancelled.
    void insertCompositeData(const QByteArray& fragment, const QPointF* point, const QString& basePathHint);
    // The same with the fragment read already (from the text given).
    void insertReadContent(std::shared_ptr<GxPageContent> content, const QByteArray& fragment, const QPointF* point,
                           const QString& basePathHint);
    // Pushes the insertion of the document's objects; takes the document.
    void buildCreateCompositeDataCommand(GxDoc* fragment);
    // Pushes the insertion of the read fragment's objects, moved by the
    // offset and then into the page (offsetInsidePage()).
    void pushPageObjects(std::shared_ptr<GxPageContent> content, const QPoint& offset);
    // The offset that puts the content's objects, moved by `offset`, inside
    // the page: no further than needed from where they were asked to go.
    // Where they are wider or higher than the page they start at its left
    // or top edge, and grownTo is the size the page needs to hold them
    // (invalid when it holds them, or when the page has no canvas).
    QPoint offsetInsidePage(const GxPageContent& content, const QPoint& offset, QSize* grownTo) const;
    // The drag data of the selected objects, grabbed at the scene point.
    QMimeData* objectDragMimeData(const QPointF& grabScenePos) const;
    // Drags the selected objects, grabbed at the scene point, from the
    // source widget (the view's viewport); returns when the drop is done.
    Qt::DropAction startObjectDrag(QWidget* source, const QPointF& grabScenePos);
    // Runs a drag in place of QDrag::exec; tests set it to drive the drop
    // handlers themselves. Null restores the real drag.
    using DragRunner = std::function<Qt::DropAction(QDrag* drag)>;
    static void setDragRunner(DragRunner runner);
    QGraphicsRectItem* dropPreview() const { return m_dropPreview; }
    QPointF dragOffset() const { return m_dragOffset; }
    bool isFittingAddedObjects() const { return m_fitAddedObjects; }

    // Drops of widget types, page fragments and components (tests call
    // these directly).
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Where the next paste lands; set by the view from its last click.
    void setPastePoint(const QPointF& point) { m_pastePoint = point; m_hasPastePoint = true; }

signals:
    // A load begun by loadFileAsync is over: every object is in the scene,
    // or (false) the page could not be read and the scene stays empty.
    void loadFinished(bool ok);
    void propertyChanged(const GxWidget* widget, const QString& propName);
    void dataChanged(bool modified);
    // A word for the status line: a move held back at the page's edge, a
    // page grown to hold what was pasted.
    void statusMessage(const QString& text, int timeoutMs);
    // A save begun by saveToFileInBackground is over: the empty text on
    // success, else why it failed.
    void saveFinished(const QString& error);
    // Objects of these names were taken off the page (deleted, cut, or
    // undone).
    void objectsRemoved(const QStringList& names);

public slots:
    void onCanvasPropertyChanged(const QString& propName);
    void onWidgetPropertyChanged(const GxWidget* widget, const QString& propName);
    void onItemDataChanged(const QString& name);
    void onChangedStateChanged();
    void updateGroupedItems();

private:
    // The scene's handlers of an object on the page.
    void listenTo(GxObject* object);
    // Takes the object (on this page) off the page and out of the names, not
    // deleting it.
    GxObject* takeOut(GxObject* object);
    static bool isObject(QGraphicsItem* item);
    // Takes the read page: its type information, then its objects.
    bool startBuilding(std::shared_ptr<GxPageContent> content, const QString& path);
    void onPageRead();
    void buildSlice();
    void endLoading(bool ok);
    void updateRecentList(const QString& dataType);
    QDomElement keptCompTypeInfos(QDomDocument& document, const QList<GxWidget*>& widgets) const;

    QPointer<QUndoStack> m_undoStack;
    GuardedHost<IGraphicsHost> m_host;
    QGraphicsRectItem* m_dropPreview = nullptr;
    QPointF m_dragOffset;
    // A drag of this page's own widgets is under way, and its cursor has
    // left the page (it is not over the page now).
    bool m_ownDrag = false;
    bool m_ownDragOut = false;
    bool m_fitAddedObjects = false;
    // Which of the three drag formats the current drag carries.
    enum class DragKind { None, WidgetType, Fragment, Component };
    static DragKind dragKind(const QMimeData* mime);
    bool m_changed = false;
    // What dataChanged told last, and telling it.
    bool m_reportedModified = false;
    void reportModified();
    // Counts the edits, undo and redo steps: a page written in the background
    // is marked saved only if none came meanwhile.
    quint64 m_editSerial = 0;
    QFutureWatcher<QString>* m_saveWatcher = nullptr;
    quint64 m_savedSerial = 0;
    // A save whose page is being read: where it goes and the reader.
    QString m_savePath;
    std::unique_ptr<GxPageSnapshotReader> m_saveReader;
    int m_saveRestarts = 0;
    QTimer* m_saveSliceTimer = nullptr;
    void startSaveReader();
    void readSaveSlice(bool toTheEnd);
    void finishBackgroundSave();
    // The canvas attributes of a written page (the area of the page or of the
    // selection added) and the widgets written.
    QMap<QString, QString> pageCanvasAttributes(QMap<QString, QString> canvasAttributes, bool selectedOnly,
                                                QList<GxWidget*>* widgets) const;
    QMap<QString, QString> saveAttributes() const;
    bool m_loading = false;
    // Objects made or deleted in a row: group selection waits for the end.
    int m_manyObjects = 0;
    // The rest of a move placed in slices, and which one it is.
    std::function<bool(const QDeadlineTimer&)> m_placing;
    quint64 m_placingSerial = 0;
    // A group's members are being locked or unlocked as one.
    bool m_lockingGroup = false;
    // The canvas is being resized by an undo step.
    bool m_resizingCanvas = false;
    // Pushes what `push` pushes, after growing the page to grownTo in the
    // same undo step when that is valid, and says so.
    void pushGrowingPage(const QSize& grownTo, const std::function<void()>& push);
    GxCanvas* m_canvas = nullptr;
    QPointF m_pastePoint;
    bool m_hasPastePoint = false;
    // Objects by name, kept with the items: lookups during loading and
    // moves would otherwise scan every item each time.
    QHash<QString, GxObject*> m_objectsByName;
    // Per data type, the number new names start looking from.
    mutable QHash<QString, int> m_nameNumberFrom;
    // The "compTypeInfo" entries of the page as loaded, carried over by a
    // save that has no schema to rebuild them from.
    QDomDocument m_loadedTypeInfos;
    // A running load: the reader's result to come, then the objects to make.
    using PageWatcher = QFutureWatcher<std::shared_ptr<GxPageContent>>;
    PageWatcher* m_pageWatcher = nullptr;
    QString m_loadingPath;
    // The path the running reader was given; differs from m_loadingPath once
    // the file has moved.
    QString m_readPath;
    void startReader();
    std::unique_ptr<GxPageBuilder> m_builder;
    QTimer* m_sliceTimer = nullptr;
    // A copy of many objects being read a slice at a time, then written on
    // a worker: its text goes on the clipboard when written, or at once when
    // asked for.
    // Reads until the deadline; true when read and handed to the worker.
    bool readCopySome(const QDeadlineTimer& deadline);
    std::unique_ptr<GxPageSnapshotReader> m_copyReader;
    QFutureWatcher<QString>* m_copyWatcher = nullptr;
    // A paste being made in slices, and the names given so far; copySome
    // makes copies until the deadline, true when all are in.
    bool copySome(const QDeadlineTimer& deadline);
    static constexpr int kPasteSliceMs = 5;
    std::unique_ptr<GxPageCopier> m_copier;
    std::shared_ptr<QStringList> m_copierGiven;
    bool m_loadOk = true;
};
