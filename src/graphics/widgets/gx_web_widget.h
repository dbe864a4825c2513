/*
 * Declares editor widgets that keep their settings in the base class's record and expose them as
 * Qt properties. GxWebWidget carries the common drawing and binding rules, GxWebLineEdit adds an
 * input text with its limits, and the other classes build on the line edit. The classes hold no
 * fields of their own, so a value set through an accessor is read back from the record.
 */
#pragma once

// The input controls of the controller's web pages. The editor shows each by
// its library picture stretched over the widget; the image is never bound.

#include "gx_widget.h"

class GxWebWidget : public GxWidget
{
    Q_OBJECT

public:
    GxWebWidget(const GxWidgetData* data, QObject* context, QObject* parent = nullptr);
    ~GxWebWidget() override;

    bool updateUserProperty(const QString& name, const QHash<QString, QString>& attributes) override;
    bool removeUserProperty(const QString& name) override;
    void render(QPainter* painter) override;
    QHash<QString, QHash<QString, QVariant>> editorAttributes() const override;
    bool isBindable(const QString& name) const override;
};

class GxWebLineEdit : public GxWebWidget
{
    Q_OBJECT
    Q_PROPERTY(QString inputData READ inputData WRITE setInputData)
    Q_PROPERTY(int validation READ validation WRITE setValidation)
    Q_PROPERTY(QString max READ maxText WRITE setMaxText)
    Q_PROPERTY(QString min READ minText WRITE setMinText)

public:
    GxWebLineEdit(const GxWidgetData* data, QObject* context, QObject* parent = nullptr);

    QString inputData() const;
    void setInputData(const QString& text);
    int validation() const;
    void setValidation(int validation);
    // Text rather than a number, returned as stored; an absent entry gives an empty string.
    QString maxText() const;
    void setMaxText(const QString& text);
    QString minText() const;
    void setMinText(const QString& text);

    // Acts on a ConvertToString event of inputData; fromWidget tells whether the widget's text or
    // the event's format is the source.
    void syncFormatString(GxValueEvent& event, bool fromWidget) override;
};

class GxDateRangeWebLineEdit : public GxWebLineEdit
{
    Q_OBJECT
    Q_PROPERTY(int dateFormat READ dateFormat WRITE setDateFormat)

public:
    GxDateRangeWebLineEdit(const GxWidgetData* data, QObject* context, QObject* parent = nullptr);

    int dateFormat() const;
    void setDateFormat(int format);
};

class GxWebDateTimeEdit : public GxWebLineEdit
{
    Q_OBJECT

public:
    GxWebDateTimeEdit(const GxWidgetData* data, QObject* context, QObject* parent = nullptr);
};

// Declares max and min again, as integers over the line edit's texts. Both forms share the same
// stored entries, and a look-up by property name finds the integer one.
class GxWebSlider : public GxWebLineEdit
{
    Q_OBJECT
    Q_PROPERTY(int max READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int min READ minValue WRITE setMinValue)

public:
    GxWebSlider(const GxWidgetData* data, QObject* context, QObject* parent = nullptr);

    int maxValue() const;
    void setMaxValue(int value);
    int minValue() const;
    void setMinValue(int value);
};
