#pragma once

// A page file read straight into the records a scene is made from, without
// a document tree: the canvas, every object of every layer (in the order the
// page puts them into a scene) and the page's component type information.
// It needs no widgets and no application object, so a worker thread may run
// it; the scene then makes its objects from the records (GxPageBuilder).
//
// Pages as the editor writes them are read in one pass. A page of any other
// shape (the same tags in other places, a document type, namespaces) is read
// through a document tree instead, with the same result as before.

#include "gx_widget_data.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QMap>
#include <QPoint>
#include <QPointF>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class IGraphicScene;
class QDeadlineTimer;
class ISedonaData;

struct GxPageObject
{
    // The position of the object's layer among the page's layers: the
    // group names of a page are fresh per layer.
    int layer = 0;
    GxWidgetData data;
};

struct GxPageContent
{
    // False when the text is not well-formed XML or its root is not "grDoc".
    bool ok = false;
    // Why it is not, for the log.
    QString error;
    // A page has a canvas only when it holds exactly one.
    bool hasCanvas = false;
    QMap<QString, QString> canvasAttributes;
    // Where the page's first canvas lies (its x and y), also when there are
    // several: a pasted fragment is moved by the paste point less this.
    QPoint canvasPos;
    double version = 0;
    std::vector<GxPageObject> objects;
    // The root's first "compTypeInfos" element as the document's root; empty
    // when the page has none.
    QDomDocument typeInfos;
    // True when the page was read through a document tree.
    bool readByTree = false;
    // A widget library read by readLibrary: its name attribute (its widget
    // types are the objects).
    QString libraryName;
};

class GxPageReader
{
public:
    // Relative image paths of the page are made absolute against appPath
    // (the application folder, passed in: a worker must not ask for it).
    static GxPageContent read(const QString& text, const QString& appPath);
    // Reads the file; not ok (with the reason) when it is no file or cannot
    // be read.
    static GxPageContent readFile(const QString& path, const QString& appPath);
    // The same content built from the document tree, as the editor read pages
    // before; the reader falls back on it.
    static GxPageContent readByTree(const QString& text, const QString& appPath);
    // A widget library ("grLib") of the usual shape read in one pass: its
    // widget types, in document order. False when the text is of another
    // shape or not well-formed: the library's tree reader then reads it.
    static bool readLibrary(const QString& text, const QString& appPath, GxPageContent* content);
};

// The event bindings of a page's content (a pasted fragment), found and
// re-based as GxDoc does it in a document tree.
class GxContentBindings
{
public:
    // Whether any value event of an object has a data source.
    static bool hasEventBindings(const GxPageContent& content);
    // The canvas's base binding path (only a page with one canvas has one).
    static QString baseBindingPath(const GxPageContent& content);
    // Every binding path, the data sources' first, then the menu actions',
    // the processors' and the action properties'.
    static QStringList bindingPaths(const GxPageContent& content);
    // Moves every binding from the base binding path onto the new base; what
    // the device lacks is unbound, a menu action of it removed.
    static void rebaseBindingPaths(GxPageContent& content, const QString& newBase, ISedonaData* data);
};

// Puts the objects of a page's content into a scene a slice at a time, as
// GxDoc::create does for a whole document: the canvas first, then every
// object, with fresh group names per layer and the paths of pages of the
// earlier form upgraded.
class GxPageBuilder
{
public:
    explicit GxPageBuilder(std::shared_ptr<GxPageContent> content);

    // Makes objects until all are made or the time budget (in ms, < 0: no
    // limit) is spent; true when every object is in the scene.
    bool build(IGraphicScene* scene, int budgetMs);
    // Puts copies of every object into the scene at once, each moved by the
    // offset, as GxDoc::create does for a pasted document; the content stays
    // as it is, to be put in again. names: the names to ask for in place of
    // the records' (those an earlier call gave, for a redo). Returns the
    // names given, one per object.
    static QStringList addCopies(const GxPageContent& content, IGraphicScene* scene, const QPoint& offset,
                                 const QStringList& names = QStringList());
    bool isDone() const;
    int made() const { return int(m_next); }
    int total() const { return m_content ? int(m_content->objects.size()) : 0; }

private:
    std::shared_ptr<GxPageContent> m_content;
    bool m_started = false;
    std::size_t m_next = 0;
    int m_layer = -1;
    QHash<QString, QString> m_groups;
    QSet<QString> m_usedGroups;
};

// Puts copies of a content's objects into a scene a part at a time, as
// GxPageBuilder::addCopies does at once; the content stays as it is.
class GxPageCopier
{
public:
    // names: the names to ask for in place of the records' (those an earlier
    // copy gave, for a redo).
    GxPageCopier(std::shared_ptr<const GxPageContent> content, const QPoint& offset, QStringList names);

    // Makes copies until all are made or, when atMost is given, so many are
    // made, else until the deadline has passed (at least one each call); true
    // when every copy is in the scene.
    bool copy(IGraphicScene* scene, const QDeadlineTimer& deadline, int atMost = 0);
    // The names given so far, one per copy.
    QStringList given() const { return m_given; }

private:
    std::shared_ptr<const GxPageContent> m_content;
    QPoint m_offset;
    QStringList m_names;
    QStringList m_given;
    bool m_started = false;
    std::size_t m_next = 0;
    int m_layer = -1;
    QHash<QString, QString> m_groups;
    QSet<QString> m_usedGroups;
};
