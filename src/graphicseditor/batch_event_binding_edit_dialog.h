#pragma once

// Re-binds the event bindings of an incoming page fragment, one bound
// property at a time, to slots of the current device. Every binding is
// written into the fragment's document at once; the caller inserts or
// discards the document afterwards.

#include <QDialog>
#include <QList>
#include <QPointer>

class GxDoc;
class GxWidget;
class IComponentSlotEditor;
class QTreeWidget;
class QTreeWidgetItem;

class BatchEventBindingEditDialog : public QDialog
{
    Q_OBJECT

public:
    BatchEventBindingEditDialog(GxDoc* doc, QObject* sedonaData, const QString& fallbackPath,
                                QWidget* parent = nullptr);
    ~BatchEventBindingEditDialog() override;

    // Binds the current property row to the chosen slot; false (after a
    // warning) when nothing was bound.
    bool bindEvent();
    GxWidget* widgetFromItem(QTreeWidgetItem* item) const;

    QTreeWidget* widgetTree() const { return m_widgetTree; }
    IComponentSlotEditor* slotEditor() const { return m_slotEditor; }
    const QList<GxWidget*>& widgets() const { return m_widgets; }

public slots:
    void onBindEvent();
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void updateContraints(QTreeWidgetItem* current, QTreeWidgetItem* previous);

private:
    void setupUi();
    QWidget* createWidgetsGroup();
    void addPropertyItems(GxWidget* widget, QTreeWidgetItem* widgetItem);
    void updateBindingText(GxWidget* widget, QTreeWidgetItem* item);
    void warn(const QString& text);

    GxDoc* m_doc = nullptr;
    QPointer<QObject> m_sedonaData;
    IComponentSlotEditor* m_slotEditor = nullptr;
    QTreeWidget* m_widgetTree = nullptr;
    QString m_fallbackPath;
    QList<GxWidget*> m_widgets;
};
