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

class GxWidget;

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
    // The text of one element of a document tree at the depth given, as the
    // tree writes it with an indent of 1.
    static QString elementText(const QDomElement& element, int depth);
};
