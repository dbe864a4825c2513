#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class ISedonaData;
class KitPart;
class Schema;

// One component element of an application file: the "app" element or a
// "comp" element. A light handle; the document belongs to the Sax.
class ComponentElement
{
public:
    explicit ComponentElement(const QDomElement& element);
    virtual ~ComponentElement();

    // The first "comp" child and the next "comp" sibling (null elements at
    // the end); the caller deletes the result.
    ComponentElement* firstChild() const;
    ComponentElement* nextSibling() const;

    bool isNull() const;
    bool isApp() const;
    int id() const;
    int parentId() const;
    QString name() const;
    int kitId(ISedonaData* data) const;
    int typeId(ISedonaData* data) const;
    quint8 permissions() const;
    QList<quint16> kidIds() const;
    QHash<QString, QString> props() const;

    // Resolves "<component path>.<slot name>" to (component id, slot id);
    // (0, 0) with ok false when it cannot be resolved.
    static QPair<quint16, quint8> parseCompSlot(ISedonaData* data, const QString& compSlotPath, bool* ok);

    // Reads the links that follow the "app" element and hands every component
    // its links. False without device data or on another element.
    bool parseLinks(ISedonaData* data) const;

    const QDomElement& element() const { return m_element; }

private:
    QDomElement m_element;
};

// A Sedona application XML file (.sax): the application tree, its links and
// its kit list. Reads the file, builds the schema of its kits and writes it
// again with another kit list.
class Sax
{
public:
    virtual ~Sax();

    Sax(const Sax&) = delete;
    Sax& operator=(const Sax&) = delete;

    // A new Sax of the file (the caller owns it), null when the file cannot be
    // read or is not an application file.
    static Sax* fromFile(const QString& path);
    // A new Sax of a "sedonaApp" element.
    static Sax* parse(const QDomElement& root);

    // The "app" element; the caller deletes the result.
    ComponentElement* appElement() const;
    int componentCount() const;
    int linkCount() const;

    // The file's kit list, in document order (versions are null). Owned here.
    QList<KitPart*> kits();
    // The schema of the file's kits for the owner, built on first use; null
    // when it cannot be built.
    Schema* schema(ISedonaData* owner);
    // The kits the application's components use, with the schema kits they
    // depend on.
    QStringList getUsedKits(ISedonaData* owner);

    // Writes the application with the given kit list; true on success. The
    // Sax keeps its own tree, so it can be written any number of times.
    bool generateSaxFile(const QString& path, const QList<KitPart*>& kits) const;

    const QDomElement& schemaElement() const { return m_schema; }
    const QDomElement& app() const { return m_app; }
    const QDomElement& linksElement() const { return m_links; }

private:
    Sax() = default;

    QDomDocument m_document;
    QDomElement m_schema;
    QDomElement m_app;
    QDomElement m_links;
    QStringList m_usedKits;
    QList<KitPart*> m_kits;
    Schema* m_schemaObject = nullptr;
};
