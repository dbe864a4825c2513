#pragma once

#include "guarded_host.h"

// The main view of one graphics page in the device workspace: owns the
// page's scene, draws the canvas and its grid, offers the canvas context
// menu and fills the shared property browser with the selected widgets (or
// the canvas).

#include "i_custom_view.h"

#include <QGraphicsView>
#include <QHash>
#include <QPen>
#include <QDeadlineTimer>
#include <QPointer>
#include <QVariant>

#include <functional>

struct GxValueEvent;
class CodeEditorWindow;
class GraphicScene;
class GxPropertyVisitor;
class GxWidget;
class IGraphicsHost;
class QTimer;
class TreePropertyBrowser;
class VariantPropertyManager;

class GraphicView : public QGraphicsView,
                    public ICustomView,
                    public IPropertyEditorDelegate,
                    public ISheetFillingView,
                    public IWidgetFocusView
{
    Q_OBJECT

public:
    // The event configuration dialog and the JavaScript code editor live in
    // the web-based part of the editor, which registers them here. The event
    // editor answers whether it was accepted, with the resulting event; the
    // code editor is a window whose code changes the view sends to the
    // widget it edits for (GxWidget::onPropertyModified); the refresher gives
    // an open one the widget again and, when code is not null, new code.
    using EventEditor = std::function<bool(QObject* sedonaData, GxWidget* widget, const GxValueEvent& event,
                                           QWidget* parent, GxValueEvent* result)>;
    using CodeEditorFactory = std::function<CodeEditorWindow*(const QString& objectName, const QString& code,
                                                     const QString& propName, GxWidget* widget, QWidget* parent)>;
    using CodeEditorRefresher = std::function<void(CodeEditorWindow* editor, GxWidget* widget, const QString* code)>;
    static void setEventEditor(EventEditor editor);
    static void setCodeEditor(CodeEditorFactory factory, CodeEditorRefresher refresher);
    // Opens an address in the desktop's web browser, answering whether one
    // could be started (QDesktopServices::openUrl unless one is set).
    using UrlOpener = std::function<bool(const QUrl& url)>;
    static void setUrlOpener(UrlOpener opener);

    GraphicView(IGraphicsHost* host, const QString& filePath, VariantPropertyManager* manager,
                TreePropertyBrowser* browser, QWidget* parent = nullptr);
    ~GraphicView() override;

    // ICustomView
    bool init(IDataHandle* handle, int viewId) override;
    int viewId() override { return m_viewId; }
    QString label() override;
    QString name() override { return QStringLiteral("Graphics"); }
    QWidget* widget() override { return this; }
    bool isViewFor(const QVariant& key) override { return key.toString() == m_filePath; }
    IComponent* component() override;
    bool isModified() override;
    QString save() override;
    // Saves without waiting for the page file: the web files are written
    // here, the page on a worker thread, and saveFinished tells how it went.
    // The empty text when the save has begun, else why it could not
    // (saveFinished then does not come).
    QString saveInBackground();
    void cancelChanges() override;
    void unselectAll() override {}
    IClipboard* clipboard() override;
    IPropertyEditorDelegate* propertyEditorDelegate() override { return this; }
    void deinit() override;
    void setViewData(const QVariant& value, int key) override;
    QVariant viewData(int key) override;

    // IPropertyEditorDelegate
    void onPropertyStartEdit(BrowserItem* item) override;
    void showPropertyContextMenu(BrowserItem* item, const QPoint& globalPos) override;
    void onValueChanged(Property* property, const QVariant& value) override;
    void onPropertyDestroyed(Property* property) override;
    void clear() override;

    GraphicScene* graphicScene() const;
    GxPropertyVisitor* propertyVisitor() const { return m_visitor; }
    QString filePath() const { return m_filePath; }
    // Why the page could not be read when it was opened; empty when it was.
    // Such a page is never saved over.
    QString loadError() const { return m_loadError; }
    // True while the page's objects are still coming into the scene (init
    // starts the load; pageLoaded ends it).
    bool isLoading() const;
    // Whether the property panel is still being filled with the selection.
    bool isFillingPropertyPanel() const { return !m_pendingGroups.isEmpty(); }

    void groupSelection();
    void ungroupSelection();
    void lockSelection();
    void unlockSelection();
    void renameWidget();
    // Sets the label of the first selected object; the error text when the
    // label is taken, else empty.
    QString renameSelected(const QString& label);
    QUrl previewUrl() const;
    void preview();
    QPointF rightClickPos() const { return m_rightClickPos; }
    void updatePropertyBrowser(bool reset);
    // ISheetFillingView: a page fills only the property browser.
    void updateSheets(bool reset) override { updatePropertyBrowser(reset); }
    // IWidgetFocusView: selects the named widget alone and scrolls it into
    // sight with margins of 50 pixels.
    bool focusGraphicWidget(const QString& widgetName) override;
    // The canvas context menu as it would be shown (the caller owns it).
    QMenu* createContextMenu();
    // The property context menu as it would be shown (the caller owns it);
    // null when it would be empty.
    QMenu* createPropertyContextMenu(BrowserItem* item);

    // Property editors, by widget name and property name.
    void editProperty(const QString& widgetName, const QString& propName);
    void editAction(GxWidget* widget, const QString& propName);
    void editActions(const QString& widgetName);
    void editValueEvent(const QString& widgetName, const QString& propName);
    void editJsCode(GxWidget* widget, const QString& propName);
    void editLink(const QString& widgetName);

signals:
    // The page opened by init is in the scene, or (false) could not be read.
    void pageLoaded(bool ok);
    // A save begun by saveInBackground is over: the empty text on success.
    void saveFinished(const QString& error);
    void dataChanged(const QString& filePath, bool changed);
    void widgetLabelChanged(const QString& filePath, const QString& widgetName, const QString& label);
    // Widgets of the page were taken off it (not saved yet).
    void widgetsRemoved(const QString& filePath, const QStringList& widgetNames);
    // A word of the page for the status line.
    void statusMessage(const QString& text, int timeoutMs);
    // A widget's stored "text" changed (not saved yet).
    void widgetTextChanged(const QString& filePath, const QString& widgetName, const QString& text);
    void mouseEventTriggered(QEvent* event);

public slots:
    void editEvent();
    void deleteEvent();
    void clearPropertyAction();
    void addUserProperty();
    void editUserProperty();
    void removeUserProperty();

    void onSceneSelectionChanged();
    void fitContent();
    void onDataChanged(bool changed);
    void onViewDataChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    void preloadZelServiceComp();
    void onLoadFinished(bool ok);
    void clearPropertyBrowser();
    // Adds the groups of m_pendingGroups to the property panel until the
    // deadline (at least one); true when all are in.
    bool addPendingGroups(const QDeadlineTimer& deadline);
    // Adds them a slice at a time over the next turns of the event loop.
    void queueGroupSlices();
    // Up to so many groups are added at once.
    static constexpr int kGroupsPerSlice = 20;
    GxWidget* widgetNamed(const QString& name) const;
    // The (widget, property) pair carried by the sending action, else null.
    GxWidget* actionTarget(QString* propName, bool needProperty) const;

    QPen m_gridPen;
    GuardedHost<IGraphicsHost> m_host;
    QString m_filePath;
    int m_viewId = -1;
    IDataHandle* m_handle = nullptr;
    QPointF m_rightClickPos;
    QPointer<VariantPropertyManager> m_manager;
    QPointer<TreePropertyBrowser> m_browser;
    GxPropertyVisitor* m_visitor = nullptr;
    QHash<int, QVariant> m_viewData;
    QString m_loadError;
    // The scene, its page all in, when it may be written; else null with the
    // reason in error (none when there is no scene).
    GraphicScene* sceneToSave(QString* error);
    // A web file that could not be written by the save running in the
    // background, said when the page is written.
    QString m_webSaveError;
    // The widget to focus once the page is in.
    QString m_pendingFocus;
    // Selected widgets whose groups the property panel is still to show.
    QList<QPointer<GxWidget>> m_pendingGroups;
    // The fill's slices are queued with the window's other sliced work.
    bool m_groupSlicesQueued = false;
    bool m_selectionUpdatePending = false;
    // Follows a large selection change on a turn of its own: a timer rather
    // than a posted call, which would run in the turn of the command that
    // changed it.
    QTimer* m_selectionTimer = nullptr;
};
