#pragma once

// The definition of one graphics widget: a widget type of a widget library
// ("grWidget") or one object of a page ("grObject"). A plain value record.

#include "gx_value_event.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVariant>

class GxWidgetData
{
public:
    QString dataTypeId;
    QString dataType;
    QString widgetClass;
    QString name;
    QString label;
    QString groupName;
    bool userPropertyEnabled = false;
    QStringList propertyNames;
    QMap<QString, QVariant> properties;
    QMap<QString, QHash<QString, QString>> propertyAttributes;
    QMap<QString, GxValueEvent> valueEvents;
    QList<GxMenuAction> menuActions;
    QHash<QString, QMap<QString, QString>> constraints;

    // Every image path the definition refers to (empty entries kept).
    QStringList imageFiles() const;
    // The style-sheet and script names the widget's code declares it needs.
    QStringList requiredScripts() const;
    QString displayLabel() const;
    // The picture of the widget: the first rule image of the "image" event,
    // else the "image" property.
    QString imagePath() const;
    QPixmap icon(int width, int height, bool useDefault) const;
};
