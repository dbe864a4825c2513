#pragma once

// The model object of one widget on a graphics page. It keeps its own copy
// of the definition it was made from; every edit goes to that copy and is
// announced by a signal. It is not a QWidget: the editor shows it through a
// graphics item.

#include "gx_value_event.h"
#include "gx_widget_data.h"

#include <QColor>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

class IComponent;
class QPainter;
class Slot;

class GxWidget : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY propertyChanged)
    Q_PROPERTY(QString image READ image WRITE setImage NOTIFY propertyChanged)
    Q_PROPERTY(QRect rect READ rect WRITE setRect NOTIFY propertyChanged)
    Q_PROPERTY(int zorder READ zorder WRITE setZOrder NOTIFY propertyChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY propertyChanged)
    Q_PROPERTY(QString actions READ actions NOTIFY propertyChanged)
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY propertyChanged)
    Q_PROPERTY(bool locked READ isLocked WRITE setLocked NOTIFY propertyChanged)

public:
    GxWidget(const GxWidgetData* data, QObject* context, QObject* parent = nullptr);
    ~GxWidget() override;

    // Makes the widget class named by the definition's widgetClass; the
    // caller owns the result.
    static GxWidget* create(const GxWidgetData* data, QObject* context);

    // ---- definition
    QString dataTypeId() const { return m_data->dataTypeId; }
    QString dataType() const { return m_data->dataType; }
    QString widgetClass() const { return m_data->widgetClass; }
    QString name() const { return m_data->name; }
    QString groupName() const { return m_data->groupName; }
    bool userPropertyEnabled() const { return m_data->userPropertyEnabled; }
    QString label() const;
    void setLabel(const QString& label);
    void setName(const QString& name);
    void setGroupName(const QString& groupName);
    QMap<QString, QString> constraintsOf(const QString& propName) const;
    QObject* context() const { return m_context; }

    // ---- Qt properties
    bool isVisible() const;
    void setVisible(bool visible);
    QString image() const;
    void setImage(const QString& path);
    QRect rect() const;
    void setRect(const QRect& rect);
    int zorder() const;
    void setZOrder(int zorder);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);
    QString actions() const;
    QString link() const;
    void setLink(const QString& link);
    bool isLocked() const;
    void setLocked(bool locked);

    // Stores the value under the name and emits propertyChanged when it is
    // new or differs from the stored one.
    void setPropertyValue(const QString& name, const QVariant& value);
    // The stored value (invalid when absent).
    QVariant storedValue(const QString& name) const { return m_data->properties.value(name); }

    // ---- property attributes
    QString metaValue(const QString& propName, const QString& key, const QString& defaultValue = QString()) const;
    bool setMetaValue(const QString& propName, const QString& key, const QString& value);
    QString editorClass(const QString& propName) const;
    QString placeholder(const QString& propName) const;
    bool hasInlineEditor(const QString& propName) const;
    bool isActionOnly(const QString& propName) const;
    bool isReadOnly(const QString& propName) const;
    QString linkLabel() const;
    QString linkTarget() const;

    // ---- property names
    QStringList propertyNames(bool sorted = false) const;
    QStringList sortPropertyNames(const QStringList& names) const;
    QStringList userPropertyNames(bool sorted = false) const;

    static int propertyOffset();
    static QSize defaultSize();

    // ---- value events
    GxValueEvent valueEvent(const QString& propName) const;
    QMap<QString, GxValueEvent> valueEvents() const { return m_data->valueEvents; }
    bool isBound(const QString& propName) const;
    static bool isCompatible(const GxValueEvent& event, const Slot* slot);
    void prepareEvent(GxValueEvent& event, IComponent* component, Slot* slot, bool fromWidget);
    bool bindValueEvent(const QString& propName, IComponent* component, Slot* slot, bool fromWidget);
    void bindAllValueEvents(IComponent* component, Slot* slot, bool fromWidget);
    void setValueEvent(const QString& propName, const GxValueEvent& event);
    void deleteEvent(const QString& propName);
    static int removeEvent(QMap<QString, GxValueEvent>& events, const QString& propName);
    static QHash<QString, QString> collectEventSources(const QMap<QString, GxValueEvent>& events);
    void emitDataSourceChanges(const QHash<QString, QString>& previous);

    // ---- menu actions
    const QList<GxMenuAction>& menuActions() const { return m_data->menuActions; }
    void setMenuActions(const QList<GxMenuAction>& actions);
    void updateMenuActions();
    QString actionsToolTip() const;

    // ---- geometry
    void loadPixmap() const;
    const QPixmap& pixmap() const { return m_pixmap; }
    // How many times an image file was read.
    int pixmapLoadCount() const { return m_pixmapLoads; }

    // ---- virtual operations, in this order
    virtual bool updateUserProperty(const QString& name, const QHash<QString, QString>& attributes);
    virtual bool removeUserProperty(const QString& name);
    virtual void render(QPainter* painter);
    // Decodes now the stored values that every paint asks for.
    virtual void decodeForPaint() const;
    virtual QVariant propertyValue(const QString& name) const;
    virtual QSize preferredSize() const;
    virtual QRect propertyRect(const QString& name, QPainter* painter = nullptr) const;
    virtual QHash<QString, QHash<QString, QVariant>> editorAttributes() const;
    virtual QStringList pseudoProperties() const;
    virtual bool isBindable(const QString& name) const;
    virtual void syncFormatString(GxValueEvent& event, bool fromWidget);
    virtual QVariant fromStoredValue(const QHash<QString, QVariant>& values, const QString& name) const;
    virtual const GxWidgetData* widgetData() const;
    virtual QStringList hiddenProperties() const;

public slots:
    void onPropertyModified(const QString& name, const QString& value);

signals:
    // Said before a stored value changes, while the widget still shows the
    // old one.
    void propertyAboutToChange(const QString& propName);
    void propertyChanged(const QString& propName);
    void valueEventChanged(const QString& propName);
    void menuActionChanged(const QString& name = QStringLiteral("menuAction"));
    void dataChanged(const QString& name);
    void eventDataSourceChanged(const QString& propName, const QString& prevCompPath, const QString& curCompPath);

protected:
    GxWidgetData* data() const { return m_data; }

    // Drops what was decoded from the stored value or the event of `name`; a
    // widget that keeps decoded values of its own drops them here too.
    virtual void forgetDecoded(const QString& name);
    // Stores the value; false when it is the value held already.
    bool writeProperty(const QString& name, const QVariant& value);

private:
    GxWidgetData* m_data;
    QPointer<QObject> m_context;
    // The place, lock, visibility and image decoded from their stored values
    // and events, as every paint and every move of the object asks for them;
    // dropped when the value or its event changes (-1: not decoded yet).
    mutable QString m_decodedImage;
    mutable bool m_imageDecoded = false;
    mutable QRect m_decodedRect;
    mutable bool m_rectDecoded = false;
    mutable qint8 m_decodedLocked = -1;
    mutable qint8 m_decodedVisible = -1;
    mutable QPixmap m_pixmap;
    mutable QString m_pixmapPath;
    mutable qint64 m_pixmapSize = 0;
    mutable bool m_pixmapRead = false;
    mutable int m_pixmapLoads = 0;
};
