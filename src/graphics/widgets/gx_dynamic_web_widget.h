#pragma once

// A web widget whose properties come from its library definition: every
// definition property the class does not declare becomes a typed dynamic
// property, and changes of those are written back to the definition.

#include "gx_web_widget.h"

#include <QSet>

class DynamicEventFilter : public QObject
{
    Q_OBJECT

public:
    explicit DynamicEventFilter(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class GxDynamicWebWidget : public GxWebWidget
{
    Q_OBJECT

public:
    GxDynamicWebWidget(const GxWidgetData* data, QObject* context, QObject* parent = nullptr);
    ~GxDynamicWebWidget() override;

    // The typed form of a stored text for a type name of the definition.
    static QVariant unpackValue(const QString& value, const QString& type);

    bool updateUserProperty(const QString& name, const QHash<QString, QString>& attributes) override;
    bool removeUserProperty(const QString& name) override;
    void syncFormatString(GxValueEvent& event, bool fromWidget) override;

    // A typed property whose record holds no value (a number, flag, colour
    // or area without a default): its dynamic property shows the type's
    // default, but the page keeps it unset until a value is set.
    bool isUnset(const QString& name) const { return m_unset.contains(name); }

private:
    friend class DynamicEventFilter;
    void storeDynamicValue(const QString& name, const QVariant& value);
    // Sets the dynamic property from the record's text; an empty text of a
    // typed property is not written back.
    void setFromRecord(const QString& name, const QString& type);

    DynamicEventFilter* m_filter = nullptr;
    QSet<QString> m_unset;
    bool m_settingUnset = false;
};
