#pragma once

// The rows of the property browser for graphic widgets and the page canvas:
// which property gets which kind of row, icons, placeholders and tool tips,
// group titles, row order, and the format help of the "text" row.

#include "property_visitor.h"

class AbstractPropertyBrowser;
class BrowserItem;
class GxWidget;
class TreePropertyBrowser;
class VariantEditorFactory;

class GxPropertyVisitor : public PropertyVisitor
{
    Q_OBJECT

public:
    GxPropertyVisitor(AbstractPropertyBrowser* browser, VariantPropertyManager* manager, QObject* parent = nullptr);

    Property* createProperties(QObject* obj, QStringList names,
                               QHash<QString, QHash<QString, QVariant>> attributes) override;
    using PropertyVisitor::createProperties;
    GxWidget* propertyWidget(Property* row) const;

    QString groupName(QObject* obj) override;
    QStringList propertyNames(QObject* obj, QStringList filter) override;
    QStringList sortProperties(QObject* obj, QStringList names) override;

    static QString formatHelp();
    // A tool tip of plain text (paths, links, help) that is shown as such,
    // whatever characters it holds.
    static QString plainToolTip(const QString& text);

public slots:
    void onPropertyChanged(const GxWidget* widget, const QString& name);
    // An image file picked outside the application's assets is copied in
    // first, so that it is deployed with the page.
    void onValueChanged(Property* property, QVariant value) override;

protected slots:
    void onPropertyAdded(const QString& name, Property* property);
    void setPropertyValue(VariantProperty* property, QVariant value) override;

private:
    void initPropertyAttributes(GxWidget* widget, const QString& name,
                                QHash<QString, QHash<QString, QVariant>>& attributes);
};

// A private browser, manager and visitor for dialogs that show a preview
// widget's properties.
class GxPropertyEditorPanel : public QObject
{
    Q_OBJECT

public:
    GxPropertyEditorPanel(TreePropertyBrowser* browser, VariantPropertyManager* manager, QObject* parent = nullptr);

    bool addProperties(QObject* object);
    bool addProperties(QObject* object, const QStringList& names,
                       const QHash<QString, QHash<QString, QVariant>>& attributes);
    void clear();
    GxPropertyVisitor* propertyVisitor() const { return m_visitor; }
    TreePropertyBrowser* propertyBrowser() const { return m_browser; }

signals:
    void valueChanged(Property* property, const QVariant& value);
    void propertyStartEdit(BrowserItem* item);

private:
    TreePropertyBrowser* m_browser = nullptr;
    VariantPropertyManager* m_manager = nullptr;
    GxPropertyVisitor* m_visitor = nullptr;
};
