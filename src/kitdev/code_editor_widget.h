#pragma once

// The code editor of the kit development window: a Scintilla editing widget
// with a language per file suffix, themes, key maps, Sedona indentation
// rules, snippets, word completion, braces, folding and search.

#include <Qsci/qsciscintillabase.h>

#include <QHash>
#include <QPair>
#include <QStringList>

class CodeEditorWidget : public QsciScintillaBase
{
    Q_OBJECT
public:
    struct CompletionUsage
    {
        int count = 0;
        qint64 firstUsedMs = 0;
    };

    explicit CodeEditorWidget(QWidget* parent = nullptr);

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const
    {
        return SendScintilla(message, wParam, lParam);
    }

    void initEditor();
    void initLexer(const QString& filePath);
    void initLexerColors();
    void loadEditorSettings();
    void loadThemeSettings();
    void loadKeybinding();
    void gotoLine(int line, int column);
    void centreLine(int line);
    void zoomIn();
    void zoomOriginal();
    void zoomOut();
    void saveZoom();

    // Search operations of the find-and-replace dialog.
    bool findNext(const QString& text, bool ignoreCase, bool matchWholeWord);
    bool findPrevious(const QString& text, bool ignoreCase, bool matchWholeWord);
    bool replace(const QString& text, const QString& replacement, bool ignoreCase, bool matchWholeWord);
    void replaceAll(const QString& text, const QString& replacement, bool ignoreCase, bool matchWholeWord);
    QString selectedText() const;
    int searchRange(const QString& text, int start, int end);

    // The document's bytes, NUL bytes included. Setting them loads a new
    // content: no undo step leads back to the old one, and the document is
    // unmodified.
    QByteArray documentBytes() const;
    void setDocumentBytes(const QByteArray& bytes);
    QString fileSuffix() const { return m_fileSuffix; }
    const QHash<QString, CompletionUsage>& completionUsage() const { return m_completionUsage; }

public slots:
    void undo();
    void redo();
    void copy();
    void cut();
    void paste();
    void selectAll();
    void gotoMatchingBrace();
    void onMarginClicked(int position, int modifiers, int margin);
    void onAutoCompleteSelection(int position, const QString& text);
    void onUpdateUi();
    void onCharAdded(int ch);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Tab after a snippet trigger expands it; Return while the completion
    // list offers only the word already typed starts a new line.
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum LineKind { KindNone, KindKeyword, KindOpensBlock, KindClosesBlock };

    bool find(const QString& text, bool ignoreCase, bool matchWholeWord, bool forward);
    void setSearchFlags(bool ignoreCase, bool matchWholeWord);
    void autoIndent(int ch);
    bool expandSnippet();
    void autoComplete();
    // The completion list shows the word at the caret as its choice.
    bool completionIsTypedWord();
    LineKind lineKind(int line);
    void indentLine(int line, int width);
    void ensureStyled(long pos);
    int braceAtCaret() const;
    QByteArray textRange(long start, long end) const;

    QPair<int, QStringList> m_keywordRule{0, {}};
    int m_braceStyle = 0;
    QStringList m_openBraces;
    QStringList m_closeBraces;
    QStringList m_outdentWords;
    QByteArray m_wordSeparators;
    QString m_fileSuffix;
    QStringList m_completionKeywords;
    QHash<QString, CompletionUsage> m_completionUsage;
    bool m_containerLexer = false;
};
