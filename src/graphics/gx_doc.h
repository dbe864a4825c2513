#pragma once

// A graphics page or page fragment in memory ("grDoc" XML), with the writer
// of widgets into that form and the operations on page text: putting its
// objects into a scene, binding paths, image files and the canvas.

#include <QColor>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class GxWidget;
class GxWidgetData;
class IComponent;
class IGraphicScene;
class ISedonaData;
class Schema;

class GxCanvas : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QSize size READ size WRITE setSize NOTIFY propertyChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY propertyChanged)

public:
    explicit GxCanvas(QObject* parent = nullptr);

    QSize size() const { return m_size; }
    void setSize(const QSize& size);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

signals:
    void propertyChanged(const QString& propName);

private:
    QSize m_size{1120, 1120};
    QColor m_backgroundColor{255, 255, 255, 255};
};

class GxDoc : public QObject
{
    Q_OBJECT

public:
    explicit GxDoc(QObject* parent = nullptr);
    ~GxDoc() override;

    // Replaces the document (and the paste point); true when the text parsed
    // and its root is "grDoc".
    bool setContent(const QByteArray& utf8, const QPointF* pastePoint = nullptr);
    bool setContent(const QString& text, const QPointF* pastePoint = nullptr);
    // Reads a page file; false when it is not a file, cannot be read, or
    // holds no page.
    bool loadFile(const QString& path);

    void create(IGraphicScene* scene);
    void removeFromScene(IGraphicScene* scene);

    static QDomDocument buildDomDocument(const QList<GxWidget*>& widgets, QMap<QString, QString> canvasAttributes);
    static QDomElement buildGrObjectNode(QDomDocument& doc, const GxWidget* widget);
    static QDomElement buildPropertyNode(QDomDocument& doc, const QString& name, const QVariant& value,
                                         const QHash<QString, QString>& attributes);
    static void setAttribute(QDomElement& element, const QString& name, const QVariant& value);
    static void setImageAttribute(QDomElement& element, const QString& path);
    // The "compTypeInfos" element of the types that the widgets' value
    // events name and the schema knows.
    static QDomElement buildCompTypeInfos(QDomDocument& doc, const QList<GxWidget*>& widgets, Schema* schema);

    bool updateWidgetData(const GxWidget* widget, QDomDocument* doc = nullptr);
    // New records, one per object, owned by the caller.
    QList<GxWidgetData*> widgetDataList() const;
    QStringList objectNames() const;
    bool hasEventBindings() const;
    QStringList bindingPaths() const;
    QString baseBindingPath() const;
    bool setBaseBindingPath(const QString& path);
    bool rebaseBindingPaths(const QString& newBase, ISedonaData* data);
    QStringList imageFiles() const;
    static QStringList imageFilesOf(const QString& path);
    QPoint canvasPos() const;
    QSize canvasSize() const;
    QString canvasAttribute(const QString& name) const;
    bool fitCanvasToObjects();
    bool clearCompTypeInfos();
    QString toString(int indent = 1) const;
    QByteArray toByteArray(int indent = 1) const;
    QDomDocument* document() const;
    std::optional<QPoint> pastePoint() const { return m_pastePoint; }

    static QByteArray defaultContent();
    static QString colorToString(const QColor& color);
    static QColor stringToColor(const QString& text);
    static QString rectToString(const QRect& rect);
    static QRect stringToRect(const QString& text);
    static bool isActionBindingProperty(const QDomElement& property);
    // The component path of a page of the earlier form, in which paths began
    // with one more leading element.
    static QString upgradePath(const QString& path);
    // The value with every whole-element occurrence of the old base replaced
    // by the new one.
    static QString replaceBasePath(const QString& value, const QString& oldBase, const QString& newBase);
    // A binding path moved from the old base onto the new one, when the
    // device has its component and the slot (the path's own, else slotName);
    // empty when it has not. found: the component.
    static QString rebasedBindingPath(ISedonaData* data, const QString& value, const QString& slotName,
                                      const QString& newBase, const QString& oldBase, IComponent** found);
    // A group name (a time stamp, numbered when taken) that is not in used;
    // it is added there.
    static QString freshGroupName(QSet<QString>& used);

private:
    QDomElement theCanvas() const;
    QDomElement firstCanvas() const;
    QDomElement firstGrDoc() const;
    bool rebaseBindingAttribute(ISedonaData* data, QDomElement& element, const QString& attribute,
                                const QString& newBase, const QString& oldBase);

    mutable std::unique_ptr<QDomDocument> m_doc;
    std::optional<QPoint> m_pastePoint;
};
