#pragma once

// Asked when a component of the navigation tree is dropped on a graphics
// page: one slot of the component and either a widget type (configured in a
// property panel) or a graphic user library to show it with.

#include <QByteArray>
#include <QDialog>
#include <QPoint>
#include <QPointer>

#include <functional>

class BaseUserLibBox;
class BrowserItem;
class GxPropertyEditorPanel;
class GxWidget;
class IComponentSlotEditor;
class QTabWidget;
class QTreeWidgetItem;
class WidgetBoxWrapper;

class ValueBindingDialog : public QDialog
{
    Q_OBJECT

public:
    // The tree of graphic user libraries on the second page; the graphics
    // editor's own library box registers itself here. Without one, a plain
    // list of the library files is shown.
    using UserLibBoxFactory = std::function<BaseUserLibBox*(QWidget* parent)>;
    static void setUserLibBoxFactory(UserLibBoxFactory factory);

    ValueBindingDialog(QObject* sedonaData, const QPoint& dropPos, QWidget* parent = nullptr);
    ~ValueBindingDialog() override;

    void selectComponent(quint16 componentId);
    // The preview widget with the chosen slot bound to its first event that
    // accepts it; null without a component, a slot or a widget. The dialog
    // keeps it.
    GxWidget* getWidget();
    QByteArray getUserLibData() const { return m_userLibData; }
    QString selectedSlotPath() const;

    IComponentSlotEditor* slotEditor() const { return m_slotEditor; }
    WidgetBoxWrapper* widgetBoxWrapper() const { return m_widgetBox; }
    BaseUserLibBox* userLibBox() const { return m_userLibBox; }
    QTabWidget* controlPages() const { return m_pages; }
    GxPropertyEditorPanel* propertyPanel() const { return m_panel; }
    GxWidget* previewWidget() const { return m_widget; }

protected slots:
    void updatePropertyBrowser(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onSlotChanged();
    void onPropertyStartEdit(BrowserItem* item);
    void onAccept();
    void updateContraints(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onUserLibItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);

private:
    void setupUi();
    QWidget* createGxControlPages();
    QString geometryKey() const;
    void dropWidget();

    QPointer<QObject> m_sedonaData;
    GxWidget* m_widget = nullptr;
    QByteArray m_userLibData;
    IComponentSlotEditor* m_slotEditor = nullptr;
    GxPropertyEditorPanel* m_panel = nullptr;
    QPoint m_dropPos;
    QTabWidget* m_pages = nullptr;
    WidgetBoxWrapper* m_widgetBox = nullptr;
    BaseUserLibBox* m_userLibBox = nullptr;
};
