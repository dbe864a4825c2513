#pragma once

// What a page document needs of the scene it puts its objects into. The
// graphics scene of the editor implements it.

#include <QMap>
#include <QPointF>
#include <QString>
#include <QStringList>

class GxWidgetData;

class IGraphicScene
{
public:
    virtual ~IGraphicScene() = default;

    // Makes the scene's canvas from the page's canvas attributes; nothing
    // when the scene has one already.
    virtual void initCanvas(const QMap<QString, QString>& attributes) = 0;
    // Makes the widget of the definition and its item at the point; returns
    // the object's final name, unique within the scene.
    virtual QString createGxObject(const GxWidgetData* definition, const QPointF& point) = 0;
    // Removes and deletes the object of that name, if there is one.
    virtual void deleteGxObject(const QString& name) = 0;
    // The distinct non-empty group names of all objects, or of the selected ones.
    virtual QStringList groupNames(bool selectedOnly) const = 0;
};
