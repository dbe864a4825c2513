#pragma once

// The process-wide registry of the widget types that pages can use: every
// library file of the application folder's "graphics/libs/<category>".
// Each type is known by its key "<category>.<library>.<dataType>".

#include "gx_value_event.h"
#include "gx_widget_data.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QString>

// One library: its widget types by dataType.
using GxLib = QMap<QString, GxWidgetData*>;

struct GxLibCategory
{
    QString name;
    QMap<QString, GxLib*> libs;
};

class GxLibDB
{
public:
    GxLibDB();
    virtual ~GxLibDB();

    GxLibDB(const GxLibDB&) = delete;
    GxLibDB& operator=(const GxLibDB&) = delete;

    // The one database, loaded on first use.
    static GxLibDB* instance();

    // Reads every library of the application folder (the files are parsed
    // on worker threads while the caller waits).
    void load();
    void loadLib(const QFileInfo& file, GxLibCategory* category);
    void parseGxLib(const QDomDocument& document, const QString& fileBaseName, GxLibCategory* category);

    // Readers of the element schema shared by library types and page
    // objects; the caller owns the record.
    static GxWidgetData* parseWidgetData(const QDomElement& element);
    static GxValueEvent parseValueEvent(const QDomElement& element);
    // The same with relative image paths made absolute against the folder
    // given (the ones above use the application folder).
    static GxWidgetData* parseWidgetData(const QDomElement& element, const QDir& app);
    static GxValueEvent parseValueEvent(const QDomElement& element, const QDir& app);
    static GxMenuAction parseMenuAction(const QDomElement& element);
    static QHash<QString, QMap<QString, QString>> parseConstraints(const QDomElement& element);

    // The type of a key, or null.
    const GxWidgetData* widgetData(const QString& key) const;
    const QMap<QString, GxLibCategory*>& categories() const { return m_categories; }

private:
    QMap<QString, GxLibCategory*> m_categories;
};

// Every element of the tag below the node, at any depth, in document order.
QList<QDomElement> gxDescendants(const QDomNode& node, const QString& tag);
