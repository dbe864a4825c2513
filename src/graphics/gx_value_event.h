#pragma once

// The two records that travel with every widget definition and widget: a
// value event (one widget property fed by one component slot) and a menu
// action (one action slot of a bound component offered in the widget's menu).

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

using GxVariantHash = QHash<QString, QVariant>;

struct GxValueEvent
{
    QString propName;
    QHash<QString, QString> attributes;
    GxVariantHash dataSource;
    GxVariantHash processor;
    QList<GxVariantHash> rules;

    QString compPath() const { return dataSource.value(QStringLiteral("compPath")).toString(); }
    QString slotName() const { return dataSource.value(QStringLiteral("slotName")).toString(); }
    bool isBound() const { return !dataSource.isEmpty(); }
};

struct GxMenuAction
{
    bool show = false;
    QString compPath;
    QString slotName;
    QString label;
    QString typeName;

    bool operator==(const GxMenuAction& other) const
    {
        return show == other.show && compPath == other.compPath && slotName == other.slotName
            && label == other.label && typeName == other.typeName;
    }
    bool operator!=(const GxMenuAction& other) const { return !(*this == other); }
};
