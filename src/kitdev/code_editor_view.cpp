/*
 * Connects one source file on disk with an editor widget and with the undo stack of its data
 * handle. init() builds the editor once and openFile() fills it, keeping a stamp of the bytes read
 * that isChangedOnDisk() compares later and save() renews. The editor's save point drives the
 * modified signal. The first user edit after a save point pushes a proxy command, whose undo and
 * redo come back to this view and go on to the editor.
 */
#include "code_editor_view.h"

#include "code_editor_widget.h"
#include "i_data_handle.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUndoStack>
#include <QVBoxLayout>

CodeEditorView::CodeEditorView(QObject* workspace, QWidget* parent) : QFrame(parent), m_workspace(workspace)
{
    setFrameShadow(QFrame::Sunken);
    setFrameShape(QFrame::StyledPanel);
}

// The view owns its handle: it is deleted here and wherever another one takes its place.
CodeEditorView::~CodeEditorView() { delete m_handle; }

// May be called again: the handle is replaced and the file loaded, while the editor and its
// connections are made the first time only. Returns false for a null handle or an unreadable file.
bool CodeEditorView::init(IDataHandle* handle, int viewId)
{
    if (m_handle != handle)
        delete m_handle;
    m_handle = handle;
    m_viewId = viewId;
    if (!m_editor) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_editor = new CodeEditorWidget(this);
        m_editor->setMinimumSize(100, 100);
        m_editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(m_editor, 1);
        m_editor->initEditor();
        connect(m_editor, &QsciScintillaBase::SCN_SAVEPOINTREACHED, this, &CodeEditorView::onSavePointReached);
        connect(m_editor, &QsciScintillaBase::SCN_SAVEPOINTLEFT, this, &CodeEditorView::onSavePointLeft);
        connect(m_editor, &QsciScintillaBase::SCN_MODIFIED, this,
                [this](int position, int type, const char*, int, int, int, int, int, int, int) {
                    onModified(position, type);
                });
    }
    if (!m_handle)
        return false;
    return openFile(QFileInfo(m_handle->data().toString()).absoluteFilePath());
}

QString CodeEditorView::label()
{
    return m_handle ? QFileInfo(m_handle->data().toString()).fileName() : QString();
}

bool CodeEditorView::isViewFor(const QVariant& data) { return m_handle && m_handle->data() == data; }

bool CodeEditorView::isModified() { return m_editor && m_editor->send(QsciScintillaBase::SCI_GETMODIFY); }

// Needs the editor that init() creates. When the file cannot be opened, the old text, stamp and
// path stay as they were.
bool CodeEditorView::openFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR() << "open file " << path << "failed, error: " << file.errorString();
        return false;
    }
    QByteArray bytes = file.readAll();
    // The stamp is taken before the line ends are converted; otherwise a file with CRLF would look
    // changed on disk right after opening.
    m_diskStamp = FileStamp::ofBytes(bytes);
    // Line ends become LF; every other byte, NUL included, is kept.
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', "");
    m_editor->initLexer(path);
    // With an assistive tool active, setDocumentBytes() still reports its changes; the flag keeps
    // onModified() from taking the load for a user edit.
    m_loading = true;
    m_editor->setDocumentBytes(bytes);
    m_loading = false;
    m_editor->send(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    m_editor->send(QsciScintillaBase::SCI_SETSAVEPOINT);
    m_editor->send(QsciScintillaBase::SCI_GRABFOCUS);
    m_pushAllowed = true;
    m_filePath = path;
    return true;
}

// Text, save point and disk stamp stay untouched, so unsaved edits remain unsaved under the new
// path. The lexer is chosen again because the suffix may differ.
void CodeEditorView::moveTo(const QString& path, IDataHandle* handle)
{
    if (m_handle != handle)
        delete m_handle;
    m_handle = handle;
    m_filePath = path;
    if (m_editor)
        m_editor->initLexer(path);
}

// Returns an empty string on success, else the error text. QSaveFile writes to a temporary file
// and replaces the target in commit(), so a failed write leaves the old file whole, and the text
// still counts as modified.
QString CodeEditorView::save()
{
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        const QString text = QStringLiteral("failed to open file %1 error: %2").arg(m_filePath, file.errorString());
        LOG_WARN() << text;
        return text;
    }
    const QByteArray bytes = m_editor ? m_editor->documentBytes() : QByteArray();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString text = QStringLiteral("failed to write file %1 error: %2").arg(m_filePath, file.errorString());
        LOG_WARN() << text;
        return text;
    }
    // Stamping the written bytes keeps the view's own save from being seen as a change from
    // outside.
    m_diskStamp = FileStamp::ofBytes(bytes);
    if (m_editor)
        m_editor->send(QsciScintillaBase::SCI_SETSAVEPOINT);
    m_pushAllowed = true;
    return QString();
}

bool CodeEditorView::isChangedOnDisk()
{
    return !m_filePath.isEmpty() && FileStamp::ofFile(m_filePath) != m_diskStamp;
}

bool CodeEditorView::reloadFromDisk()
{
    if (!m_editor || m_filePath.isEmpty())
        return false;
    const long caret = m_editor->send(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long firstLine = m_editor->send(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    if (!openFile(m_filePath))
        return false;
    // The commands on the stack stand for steps of the editor's history, which openFile() has just
    // emptied.
    if (m_handle && m_handle->undoStack())
        m_handle->undoStack()->clear();
    // Going to the caret may scroll, so the first visible line is restored after it. Scintilla
    // limits a caret position beyond the end of a shorter text.
    m_editor->send(QsciScintillaBase::SCI_GOTOPOS, caret);
    m_editor->send(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, firstLine);
    emit fileModificationChanged(m_filePath, false);
    return true;
}

void CodeEditorView::cancelChanges() { emit fileModificationChanged(m_filePath, false); }

void CodeEditorView::deinit() { deleteLater(); }

void CodeEditorView::setViewData(const QVariant& value, int key) { m_viewData.insert(key, value); }

// A key that was not set yields the file path.
QVariant CodeEditorView::viewData(int key)
{
    const auto it = m_viewData.constFind(key);
    return it != m_viewData.constEnd() ? it.value() : QVariant(m_filePath);
}

void CodeEditorView::loadEditorSettings()
{
    if (m_editor)
        m_editor->loadEditorSettings();
}

void CodeEditorView::loadKeybinding()
{
    if (m_editor)
        m_editor->loadKeybinding();
}

void CodeEditorView::loadThemeSettings()
{
    if (m_editor)
        m_editor->loadThemeSettings();
}

// Uses marker 0, whose shape and colours come from the widget's loadThemeSettings(). Old marks go
// first, so an empty list clears them.
void CodeEditorView::markBuildErrors(const QList<BuildError>& errors)
{
    if (!m_editor)
        return;
    m_editor->send(QsciScintillaBase::SCI_MARKERDELETEALL, 0);
    for (const BuildError& error : errors)
        m_editor->send(QsciScintillaBase::SCI_MARKERADD, error.line, 0);
}

void CodeEditorView::gotoLine(int line, int column)
{
    if (!m_editor)
        return;
    m_editor->gotoLine(line, column);
    m_editor->send(QsciScintillaBase::SCI_GRABFOCUS);
}

void CodeEditorView::undo()
{
    if (m_editor)
        m_editor->send(QsciScintillaBase::SCI_UNDO);
}

void CodeEditorView::redo()
{
    if (m_editor)
        m_editor->send(QsciScintillaBase::SCI_REDO);
}

// Reached by saving and also by undoing back to the saved text; the next edit may then push a new
// command.
void CodeEditorView::onSavePointReached()
{
    m_pushAllowed = true;
    emit fileModificationChanged(m_filePath, false);
}

void CodeEditorView::onSavePointLeft() { emit fileModificationChanged(m_filePath, true); }

void CodeEditorView::onModified(int position, int type)
{
    Q_UNUSED(position);
    // Undo and redo report changes without this flag. Without the test, an undo coming from the
    // stack would push another command.
    if (!(type & QsciScintillaBase::SC_PERFORMED_USER))
        return;
    // Styling also reports changes as performed by the user, so the type has to show inserted or
    // deleted text as well.
    if (!(type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT)))
        return;
    if (m_loading || !m_pushAllowed || !m_handle || !m_handle->undoStack())
        return;
    // Typing "abc" after a save pushes one command, at "a"; "b" and "c" find the flag cleared.
    m_pushAllowed = false;
    m_handle->undoStack()->push(new UndoCommandProxy(this));
}
