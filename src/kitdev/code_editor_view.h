#pragma once

// The main view that edits one source file of a kit workspace.

#include "i_custom_view.h"
#include "kit_builder.h"
#include "kit_file_view.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QUndoCommand>

class CodeEditorWidget;

class CodeEditorView : public QFrame, public ICustomView, public KitFileView
{
    Q_OBJECT
    Q_INTERFACES(ICustomView)
public:
    explicit CodeEditorView(QObject* workspace, QWidget* parent = nullptr);
    ~CodeEditorView() override;

    bool init(IDataHandle* handle, int viewId) override;
    int viewId() override { return m_viewId; }
    QString label() override;
    QString name() override { return QStringLiteral("KitDevEditor"); }
    QWidget* widget() override { return this; }
    bool isViewFor(const QVariant& data) override;
    IComponent* component() override { return nullptr; }
    bool isModified() override;
    QString save() override;
    void cancelChanges() override;
    void unselectAll() override {}
    IClipboard* clipboard() override { return nullptr; }
    IPropertyEditorDelegate* propertyEditorDelegate() override { return nullptr; }
    void deinit() override;
    void setViewData(const QVariant& value, int key) override;
    QVariant viewData(int key) override;

    bool openFile(const QString& path);
    bool isChangedOnDisk() override;
    // Reads the file again, keeping the caret and scroll position where it
    // can; the edit history goes with the old text.
    bool reloadFromDisk() override;
    // The file was renamed or moved: the view shows and saves it under the new
    // path from now on, keeping its text and undo history; takes the handle.
    void moveTo(const QString& path, IDataHandle* handle);
    void loadEditorSettings();
    void loadKeybinding();
    void loadThemeSettings();
    void markBuildErrors(const QList<BuildError>& errors);
    void gotoLine(int line, int column);
    void undo();
    void redo();

    CodeEditorWidget* editor() const { return m_editor; }
    QString filePath() const { return m_filePath; }

signals:
    void fileModificationChanged(const QString& filePath, bool modified);

private slots:
    void onSavePointReached();
    void onSavePointLeft();
    void onModified(int position, int modificationType);

private:
    QObject* m_workspace;
    IDataHandle* m_handle = nullptr;
    int m_viewId = -1;
    CodeEditorWidget* m_editor = nullptr;
    QString m_filePath;
    bool m_pushAllowed = true;
    bool m_loading = false;
    FileStamp m_diskStamp;
    QHash<int, QVariant> m_viewData;
};

// Links one step of the editor's own undo history to the workspace's undo stack.
class UndoCommandProxy : public QUndoCommand
{
public:
    explicit UndoCommandProxy(CodeEditorView* view) : m_view(view) {}
    void undo() override
    {
        if (m_view)
            m_view->undo();
    }
    void redo() override
    {
        // The push itself comes from inside the editor's change notice, right
        // after the user's edit: there is nothing to redo then, and the editor
        // must not be re-entered.
        if (m_pushed && m_view)
            m_view->redo();
        m_pushed = true;
    }

private:
    QPointer<CodeEditorView> m_view;
    bool m_pushed = false;
};
