#pragma once

// Edits one value event of a graphics widget: the component slot that feeds
// the property, and how the slot's value becomes the property's value
// (rules, a format string, the slot path, or user JavaScript code written
// in the code editor page).

#include "gx_value_event.h"
#include "js_bridge_object.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>

class GxPropertyEditorPanel;
class GxWidget;
class IComponent;
class IComponentSlotEditor;
class Property;
class QComboBox;
class QLineEdit;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWebEngineView;
class Slot;

class EditEventDialog : public QDialog
{
    Q_OBJECT

public:
    // Page indexes of the processors.
    enum Page { RulesPage = 0, FormatStringPage = 1, CompSlotPathPage = 2, UserDefinePage = 3 };

    EditEventDialog(QObject* sedonaData, GxWidget* widget, const GxValueEvent& event, QWidget* parent = nullptr);
    ~EditEventDialog() override;

    // The edited event; the caller passes the same widget again. Empty when
    // no component and slot are chosen.
    GxValueEvent valueEvent(GxWidget* widget);

    IComponentSlotEditor* slotEditor() const { return m_slotEditor; }
    QTreeWidget* ruleTree() const { return m_ruleTree; }
    GxPropertyEditorPanel* propertyPanel() const { return m_propertyPanel; }
    QObject* ruleObject() const { return m_ruleObject; }
    JsBridgeObject* codeObject() { return &m_codeObj; }
    QWebEngineView* codeEditorView() const;
    IComponent* currentComponent() const;
    Slot* currentSlot() const;

    // The code shown when an event has none.
    static QString defaultCode();

signals:
    void processorUIChanged(int uiIndex);

public slots:
    void onComponentSlotChanged();
    void populateRuleListHeaders();
    void populatePresetData();
    void updateRule();
    void addRule();
    void deleteRule();
    void updatePropertyEditor();
    void updateCompSlotPath();
    void updateUIWithData();
    void onAccept();
    void onProcessorChanged(int index);
    void onCodeEditorJavascriptWindowObjectCleared();

private:
    void setupUi();
    QWidget* createComponentObjectsGroup();
    QWidget* createEventsGroup();
    QWidget* createRulesPage();
    QWidget* createFormatStringPage();
    QWidget* createCompSlotPathPage();
    QWidget* createUserDefinePage();
    // The code page's web view, made when the page is first shown: starting
    // the web engine takes seconds, which opening the dialog must not wait
    // for.
    void ensureCodeEditor();
    void populateProcessor(const GxValueEvent& event);
    void populateRules(const GxValueEvent& event);
    void fillRuleCell(QTreeWidgetItem* item, int column, QVariant value, QTreeWidgetItem* header);
    QString enumText(QTreeWidgetItem* header, int column, QVariant value) const;
    QString geometryKey() const;
    // Takes the text of the code page into "jsCode", then runs the continuation.
    void fetchCode(const std::function<void()>& then);

    QPointer<QObject> m_sedonaData;
    QPointer<GxWidget> m_widget;
    GxValueEvent m_event;
    QString m_propName;
    IComponentSlotEditor* m_slotEditor = nullptr;
    QTreeWidget* m_ruleTree = nullptr;
    GxPropertyEditorPanel* m_propertyPanel = nullptr;
    QObject* m_ruleObject = nullptr;
    JsBridgeObject m_codeObj;
    QWidget* m_userDefineGroup = nullptr;
    QComboBox* m_processors = nullptr;
    QStackedWidget* m_pages = nullptr;
    bool m_fetching = false;
};
