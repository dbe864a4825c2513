#pragma once

// The text of a page written straight from its widgets, without building a
// document tree: the same elements, values, escaping and indentation as
// GxDoc::buildDomDocument(...).toString(1) gives. Attributes come in a fixed
// order (the order they are set in, entries of hashes by name), where the
// document tree writes them in no defined order.

#include <QDomElement>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

class GxWidget;
class QDeadlineTimer;

// What a page is written from, read from its widgets on their thread: the
// text can then be made on any thread while the widgets change or go.
class GxPageSnapshot
{
public:
    bool isNull() const { return !d; }
    int objectCount() const;

private:
    friend class GxPageWriter;
    friend class GxPageSnapshotReader;
    struct Data;
    std::shared_ptr<const Data> d;
};

// Takes a snapshot a part at a time, so that a large page can be read between
// turns of the event loop. The widgets must live on this thread; one deleted
// meanwhile is left out.
class GxPageSnapshotReader
{
public:
    GxPageSnapshotReader(const QList<GxWidget*>& widgets, QMap<QString, QString> canvasAttributes,
                         const QDomElement& typeInfos = QDomElement());
    ~GxPageSnapshotReader();
    GxPageSnapshotReader(const GxPageSnapshotReader&) = delete;
    GxPageSnapshotReader& operator=(const GxPageSnapshotReader&) = delete;
    // Reads objects until all are read, the deadline has passed or, when
    // given, so many are read (at least one is read each call); true once
    // all are read.
    bool readSome(const QDeadlineTimer& deadline, int atMost = 0);
    bool isDone() const;
    // The snapshot, once all are read; the reader is then spent.
    GxPageSnapshot take();

private:
    struct State;
    std::unique_ptr<State> m;
};

class GxPageWriter
{
public:
    // The page of the widgets on a canvas of the attributes ("version" is
    // added); typeInfos, when not null, is written last under the root (the
    // "compTypeInfos" element).
    static QString pageText(const QList<GxWidget*>& widgets, QMap<QString, QString> canvasAttributes,
                            const QDomElement& typeInfos = QDomElement());
    // The same text, the objects read from their widgets on this thread and
    // written in parts of so many objects on the thread pool while this
    // thread waits (the last part is written here); 0 picks the parts by the
    // page's size and the pool's threads. The widgets must live on this
    // thread.
    static QString pageText(const QList<GxWidget*>& widgets, QMap<QString, QString> canvasAttributes,
                            const QDomElement& typeInfos, int objectsPerPart);
    // The page read from the widgets (which must live on this thread), to be
    // written later by pageText(snapshot).
    static GxPageSnapshot snapshot(const QList<GxWidget*>& widgets, QMap<QString, QString> canvasAttributes,
                                   const QDomElement& typeInfos = QDomElement());
    // The text of a snapshot, the same as pageText(...) of its widgets gave
    // when it was taken; any thread.
    static QString pageText(const GxPageSnapshot& snapshot);
    // The text of one element of a document tree at the depth given, as the
    // tree writes it with an indent of 1.
    static QString elementText(const QDomElement& element, int depth);
};
