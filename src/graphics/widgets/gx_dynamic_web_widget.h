#pragma once

// A web widget whose properties come from its library definition: every
// definition property the class does not declare becomes a typed dynamic
// property, and changes of those are written back to the definition.

#include "gx_web_widget.h"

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

private:
    friend class DynamicEventFilter;
    void storeDynamicValue(const QString& name, const QVariant& value) { setPropertyValue(name, value); }

    DynamicEventFilter* m_filter = nullptr;
};
