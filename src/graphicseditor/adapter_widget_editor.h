#pragma once

// The editor of a widget property that holds JavaScript code: a code editor
// page, a live preview that runs the code in a generated test page with a
// web inspector below it, and a form of test values, one per user property
// of the widget. Non-modal; the graphics view keeps one per widget and
// property and only hides it on OK or Cancel.

#include "code_editor_window.h"
#include "js_bridge_object.h"

#include <QDialog>
#include <functional>
#include <QPointer>
#include <QString>

class GxWidget;
class QFormLayout;
class QSplitter;
class QTimer;
class QWebEngineView;

// The size of the previewed widget, as the preview page reads it.
class PreviewManifest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int width MEMBER width NOTIFY changed)
    Q_PROPERTY(int height MEMBER height NOTIFY changed)

public:
    using QObject::QObject;
    int width = 0;
    int height = 0;

signals:
    void changed();
};

class AdapterWidgetEditor : public CodeEditorWindow
{
    Q_OBJECT

public:
    // name: the object name, "<widget name>.<property name>"; code: the
    // property's current value.
    AdapterWidgetEditor(const QString& name, const QString& code, const QString& propertyName, GxWidget* widget,
                        QWidget* parent = nullptr);
    ~AdapterWidgetEditor() override;

    // Brings the test values in line with the widget's user properties; a
    // null layout means the dialog's own form.
    void updatePropData(GxWidget* widget, QFormLayout* layout = nullptr);
    // Replaces the code being edited.
    void updateJsCode(const QString& code);

    QString propertyName() const { return m_propertyName; }
    // The code taken at the last OK.
    QString code() const { return m_code; }
    static bool isPreviewEnabled();

    // Generates "js/proxy_object.js" and "index.html" of the preview from
    // their templates; each returns whether both its files could be opened.
    bool prepareProxyObject();
    bool prepareIndexHtml();

    QWebEngineView* webView() const;
    QWebEngineView* codeEditorView() const;
    JsBridgeObject* codeObject() { return &m_codeObj; }
    JsBridgeObject* propDataObject() { return &m_propDataObj; }
    PreviewManifest* manifestObject() { return &m_manifestObj; }
    QTimer* previewTimer() const { return m_previewTimer; }

    // How long Save and OK wait for the code page to hand over its text.
    static void setCodeFetchTimeout(int ms);

public slots:
    void onAccept();
    void onLoadFinished(bool ok);
    void onSaveCode();
    void onPropDataChanged();
    void onJavascriptWindowObjectCleared();
    void onCodeEditorJavascriptWindowObjectCleared();
    void onPropEdited(const QString& name);
    void onFontSizeChanged(int index);
    void onEnablePreviewChanged(int state);

private:
    void setupUi(GxWidget* widget);
    QWidget* createCodeEditorGroup(const QString& code);
    QWidget* createPreviewGroup();
    QWidget* createTestDataGroup(GxWidget* widget);
    void initSplitterSizes(QSplitter* splitter);
    void preparePreviewFiles();
    void reloadPreview();
    QString geometryKey() const;
    QString splitterKey() const;
    // Reads the text of the code page into the "jsCode" value, then runs
    // the continuation (also when the page does not answer in time).
    void fetchCode(const std::function<void()>& then);
    void finishSave();
    void finishAccept();

    QString m_propertyName;
    QString m_code;
    QTimer* m_previewTimer = nullptr;
    JsBridgeObject m_propDataObj;
    PreviewManifest m_manifestObj;
    JsBridgeObject m_codeObj;
    bool m_fetching = false;
};
