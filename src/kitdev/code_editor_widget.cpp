/*
 * Adapts the Scintilla control to kit source files: loading text, settings and themes, indenting,
 * completion, snippets, braces and search. initEditor() applies settings, theme and keys;
 * initLexer() then picks the lexer and the word and brace tables by file suffix, which the typing
 * helpers read. A key goes through keyPressEvent(), which tries snippets on Tab, and an inserted
 * character then reaches onCharAdded(), which indents before it completes. Positions are byte
 * offsets into UTF-8 text, so lengths are taken from encoded bytes and not from QString sizes.
 */
#include "code_editor_widget.h"

#include "app_paths.h"
#include "code_snippet.h"
#include "keybinding_map.h"
#include "kitbuilder_pages.h"
#include "logger.h"
#include "sedona_lexer.h"
#include "theme_util.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QFont>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QSettings>

#include <algorithm>
#include <cstring>

namespace {

using Sci = QsciScintillaBase;

// A line with one of these words in keyword style makes the next line start one step deeper. The
// list is split at single blanks, so words must be separated by exactly one.
const char* const kIndentKeywords =
    "if else while do for foreach switch case public internal abstract final extends";
// Offered by autoComplete() beside the words of the document. Each piece of the literal but the
// last has to end in a blank, or two words would join into one.
const char* const kCompletionKeywords =
    "App Buf BufInStream BufOutStream Component Err File FileStore Folder InStream Kit Link Log Obj "
    "OutStream PlatformService Service Slot Str Sys Test Type Units User UserService Virtual Watch "
    "abstract action assert bool break byte case class const continue define do double else extends "
    "final float for foreach goto if inline int internal long native override property public return "
    "short static super switch virtual void while";
const char* const kCppKeywords =
    "and and_eq asm auto bitand bitor bool break case catch char class compl const const_cast continue "
    "default delete do double dynamic_cast else enum explicit export extern false float for friend goto "
    "if inline int long mutable namespace new not not_eq operator or or_eq private protected public "
    "register reinterpret_cast return short signed sizeof static static_cast struct switch template "
    "this throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t "
    "while xor xor_eq";

// The size of the editor's font when a stored one has no point size.
const int kDefaultFontSize = 18;

// Scintilla's colour order: red in the low byte (see the theme format).
long sciColor(const QColor& c) { return long(c.rgb() & 0xffffff); }

// Reads document characters around a position, 4000 at a time.
class TextWindow
{
public:
    // Buffer and length are kept for the life of the object, so the document must not change
    // meanwhile; callers make a new window for each scan.
    explicit TextWindow(const CodeEditorWidget* editor) : m_editor(editor) {}

    // A position outside the buffer loads a new stretch. One outside the document gives a blank,
    // so callers may read past the end.
    char at(long pos)
    {
        if (pos < m_start || pos >= m_end)
            fill(pos);
        if (pos < m_start || pos >= m_end)
            return ' ';
        return m_buffer[pos - m_start];
    }
    int styleAt(long pos) const { return int(m_editor->send(Sci::SCI_GETSTYLEAT, pos)); }
    long docLength()
    {
        if (m_docLength < 0)
            m_docLength = m_editor->send(Sci::SCI_GETTEXTLENGTH);
        return m_docLength;
    }

private:
    // Keeps 500 bytes before the position for backward scans. Position 10000 of 20000 loads 9500
    // to 13500; with a length of 12000 the window is pushed back to 8000 to 12000; a text of 100
    // bytes is loaded from 0 to 100.
    void fill(long pos)
    {
        const long length = docLength();
        m_start = pos - 500;
        if (length < pos + 3500)
            m_start = length - kSize;
        if (m_start < 0)
            m_start = 0;
        m_end = std::min(m_start + kSize, length);
        if (m_end > m_start)
            m_editor->SendScintilla(Sci::SCI_GETTEXTRANGE, m_start, m_end, m_buffer);
        m_buffer[m_end > m_start ? m_end - m_start : 0] = '\0';
    }

    static constexpr long kSize = 4000;
    const CodeEditorWidget* m_editor;
    // One byte more than a full window, as Scintilla ends the copied range with a NUL.
    char m_buffer[kSize + 1] = {};
    long m_start = 0;
    long m_end = 0;
    // -1 means the length has not been asked for yet.
    long m_docLength = -1;
};

} // namespace

CodeEditorWidget::CodeEditorWidget(QWidget* parent) : QsciScintillaBase(parent)
{
    // These bytes end a word in autoComplete(). Underscore, digits and the bytes of non-ASCII
    // characters are not among them, so they count as parts of words.
    m_wordSeparators = QByteArray("\t\n\r \"`~$'*,.:;<>[]^{|}+-=%/@#!&?()");
    CodeSnippetDataModel::loadSnippets();
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { onUpdateUi(); });
    connect(this, &QsciScintillaBase::SCN_CHARADDED, this, &CodeEditorWidget::onCharAdded);
    connect(this, &QsciScintillaBase::SCN_MARGINCLICK, this, &CodeEditorWidget::onMarginClicked);
    connect(this, qOverload<const char*, int>(&QsciScintillaBase::SCN_AUTOCSELECTION), this,
            [this](const char* selection, int position) {
                onAutoCompleteSelection(position, QString::fromUtf8(selection));
            });
    // With the container lexer Scintilla does no styling itself but asks for it through this
    // signal; the other lexers need no help.
    connect(this, &QsciScintillaBase::SCN_STYLENEEDED, this, [this](int position) {
        if (m_containerLexer)
            SedonaLexer::styleTo(this, position);
    });
}

// Copies the bytes from start up to but not including end; an empty or reversed range gives an
// empty array. The closing NUL that Scintilla writes lands in the spare byte QByteArray keeps
// behind its data.
QByteArray CodeEditorWidget::textRange(long start, long end) const
{
    if (end <= start)
        return QByteArray();
    QByteArray bytes(int(end - start), '\0');
    SendScintilla(SCI_GETTEXTRANGE, start, end, bytes.data());
    return bytes;
}

QByteArray CodeEditorWidget::documentBytes() const
{
    const long length = send(SCI_GETLENGTH);
    // The pointer holds until the next change of the document, so the bytes are copied at once.
    // Copying by length keeps NUL bytes inside the text.
    const char* data = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return data ? QByteArray(data, int(length)) : QByteArray();
}

void CodeEditorWidget::setDocumentBytes(const QByteArray& bytes)
{
    // A new content is not an edit to report (the view does not count it):
    // the editing component would copy the whole text for its modification
    // notice and again as UTF-16 for the accessibility interface. An
    // assistive tool, when one listens, is still told.
    const bool quiet = !QAccessible::isActive();
    // The mask is read first so that the caller's own setting, and not a fixed value, comes back
    // at the end.
    const long mask = send(SCI_GETMODEVENTMASK);
    if (quiet)
        send(SCI_SETMODEVENTMASK, 0);
    // Nor is it a step to undo: the history starts with it, and no copy of
    // the text is kept for an undo.
    const long collecting = send(SCI_GETUNDOCOLLECTION);
    send(SCI_SETUNDOCOLLECTION, 0);
    // Appending by length keeps NUL bytes that a NUL-terminated set would cut.
    send(SCI_CLEARALL);
    SendScintilla(SCI_APPENDTEXT, uintptr_t(bytes.size()), bytes.constData());
    // Older steps refer to positions in the replaced text and must be gone before collecting
    // starts again.
    send(SCI_EMPTYUNDOBUFFER);
    send(SCI_SETUNDOCOLLECTION, collecting);
    if (quiet)
        send(SCI_SETMODEVENTMASK, mask);
}

void CodeEditorWidget::initEditor()
{
    send(SCI_SETCODEPAGE, SC_CP_UTF8);
    send(SCI_SETEOLMODE, SC_EOL_LF);
    // The font has to be in the default style before loadThemeSettings() runs, because that copies
    // the default style to the others.
    loadEditorSettings();
    send(SCI_SETSCROLLWIDTH, 200);
    // The scroll width starts at 200 pixels and grows with the widest line shown, so short files
    // get no needless horizontal range.
    send(SCI_SETSCROLLWIDTHTRACKING, 1);
    loadThemeSettings();
    send(SCI_SETBACKSPACEUNINDENTS, 1);
    send(SCI_SETTABINDENTS, 1);
    loadKeybinding();
    // Switches off Scintilla's built-in menu; contextMenuEvent() shows its own.
    send(SCI_USEPOPUP, 0);
    // Keeps the list in the order autoComplete() hands over, by use, where Scintilla would
    // otherwise expect it sorted alphabetically.
    send(SCI_AUTOCSETORDER, SC_ORDER_CUSTOM);
    // A word completed in its middle loses its old end: no text twice.
    send(SCI_AUTOCSETDROPRESTOFWORD, 1);
}

// Also runs when a file is renamed, so the tables of the former type are emptied first. A type
// that fills no tables gets plain indenting: a new line takes the indentation of the line above.
void CodeEditorWidget::initLexer(const QString& filePath)
{
    m_fileSuffix = QFileInfo(filePath).suffix();
    m_keywordRule = {0, {}};
    m_openBraces.clear();
    m_closeBraces.clear();
    m_outdentWords.clear();
    m_completionKeywords.clear();
    m_containerLexer = false;
    const QString suffix = m_fileSuffix.toLower();
    if (suffix == QLatin1String("xml")) {
        send(SCI_SETLEXER, SCLEX_XML);
        send(SCI_SETMARGINWIDTHN, 2, 18);
        SendScintilla(SCI_SETPROPERTY, "fold", "1");
        SendScintilla(SCI_SETPROPERTY, "fold.html", "1");
    } else if (suffix == QLatin1String("sedona")) {
        send(SCI_SETLEXER, SCLEX_CONTAINER);
        m_containerLexer = true;
        send(SCI_SETMARGINWIDTHN, 2, 18);
        // The words are tied to the keyword style, so an "if" inside a comment or string does not
        // deepen the next line.
        m_keywordRule = {SedonaLexer::Keyword, QString::fromLatin1(kIndentKeywords).split(QLatin1Char(' '))};
        m_openBraces = QStringList{QStringLiteral("{")};
        m_closeBraces = QStringList{QStringLiteral("}")};
        m_outdentWords = QStringList{QStringLiteral("else"), QStringLiteral("case"), QStringLiteral("default")};
        m_completionKeywords = QString::fromLatin1(kCompletionKeywords).split(QLatin1Char(' '));
    } else if (suffix == QLatin1String("c") || suffix == QLatin1String("cpp") || suffix == QLatin1String("cxx")
               || suffix == QLatin1String("h")) {
        send(SCI_SETLEXER, SCLEX_CPP);
        SendScintilla(SCI_SETKEYWORDS, 0ul, kCppKeywords);
        send(SCI_SETMARGINWIDTHN, 2, 18);
        SendScintilla(SCI_SETPROPERTY, "fold", "1");
    } else {
        // The file can still be edited, as plain text without syntax colours.
        send(SCI_SETLEXER, SCLEX_NULL);
        LOG_ERROR() << "no lexer available for file type" << m_fileSuffix;
    }
    initLexerColors();
}

void CodeEditorWidget::initLexerColors()
{
    // On the first call, from initEditor(), no file has been named yet; initLexer() calls again
    // once the suffix is known.
    if (m_fileSuffix.isEmpty())
        return;
    const QString name = QSettings().value(QStringLiteral("KitDev/Editor/Theme"), QStringLiteral("default")).toString();
    ThemeUtil theme;
    if (!theme.load(name)) {
        LOG_WARN() << "failed to load theme file: " << name;
        return;
    }
    const QMap<int, QDomElement> styles = theme.lexerStyles(m_fileSuffix);
    // Attributes the theme leaves out are not touched, so such a style keeps what the default
    // style gave it.
    for (auto it = styles.constBegin(); it != styles.constEnd(); ++it) {
        const QColor fg = ThemeUtil::fgColor(it.value());
        const QColor bg = ThemeUtil::bgColor(it.value());
        if (fg.isValid())
            send(SCI_STYLESETFORE, it.key(), sciColor(fg));
        if (bg.isValid())
            send(SCI_STYLESETBACK, it.key(), sciColor(bg));
        if (ThemeUtil::isItalic(it.value()))
            send(SCI_STYLESETITALIC, it.key(), 1);
        if (ThemeUtil::isBold(it.value()))
            send(SCI_STYLESETBOLD, it.key(), 1);
    }
}

void CodeEditorWidget::loadEditorSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("KitDev/Editor"));
    send(SCI_SETTABWIDTH, settings.value(QStringLiteral("tabSize"), 4).toInt());
    // The setting asks for spaces while Scintilla's switch asks for tabs, hence the inversion.
    send(SCI_SETUSETABS, settings.value(QStringLiteral("replaceTabWithSpace"), true).toBool() ? 0 : 1);
    QFont font = defaultCodeEditorFont();
    if (settings.contains(QStringLiteral("font")))
        font.fromString(settings.value(QStringLiteral("font")).toString());
    SendScintilla(SCI_STYLESETFONT, STYLE_DEFAULT, font.family().toUtf8().constData());
    // A font stored with a pixel size reports -1 as its point size; the fallback of 18 is used
    // then.
    send(SCI_STYLESETSIZE, STYLE_DEFAULT, font.pointSize() > 0 ? font.pointSize() : kDefaultFontSize);
    // Scintilla's bold switch is on or off, so a weight above normal, such as DemiBold, is shown
    // as bold.
    send(SCI_STYLESETBOLD, STYLE_DEFAULT, font.weight() > QFont::Normal ? 1 : 0);
    send(SCI_STYLESETITALIC, STYLE_DEFAULT, font.style() != QFont::StyleNormal ? 1 : 0);
    send(SCI_STYLESETUNDERLINE, STYLE_DEFAULT, font.underline() ? 1 : 0);
    // Lets the view scroll beyond the last line, so the end of the text can be moved up from the
    // bottom edge.
    send(SCI_SETENDATLASTLINE, 0);
    send(SCI_SETZOOM, long(settings.value(QStringLiteral("zoomFactor"), 0).toDouble()));
    // "Block" gives a block caret and "0" hides it. Another value gives a line caret: "2" makes it
    // 2 pixels wide, and text that is no number leaves the width unchanged.
    const QString caret = settings.value(QStringLiteral("caretWidth"), QStringLiteral("Block")).toString();
    if (caret == QLatin1String("Block")) {
        send(SCI_SETCARETSTYLE, CARETSTYLE_BLOCK);
    } else if (caret == QLatin1String("0")) {
        send(SCI_SETCARETSTYLE, CARETSTYLE_INVISIBLE);
    } else {
        send(SCI_SETCARETSTYLE, CARETSTYLE_LINE);
        bool ok = false;
        const int width = caret.toInt(&ok, 10);
        if (ok)
            send(SCI_SETCARETWIDTH, width);
    }
    // A period of 0, the default here, means a caret that does not blink.
    send(SCI_SETCARETPERIOD, settings.value(QStringLiteral("caretSpeed"), 0).toInt());
    send(SCI_SETMARGINWIDTHN, 0, settings.value(QStringLiteral("displayLineNumber"), true).toBool() ? 35 : 0);
    send(SCI_SETCARETLINEVISIBLE, settings.value(QStringLiteral("highlightCurrentLine"), true).toBool() ? 1 : 0);
    settings.endGroup();
}

void CodeEditorWidget::loadThemeSettings()
{
    const QString name = QSettings().value(QStringLiteral("KitDev/Editor/Theme"), QStringLiteral("default")).toString();
    ThemeUtil theme;
    // The theme is loaded before anything is changed, so a missing file leaves the present look in
    // place.
    if (!theme.load(name)) {
        LOG_WARN() << "failed to load theme file: " << name;
        return;
    }
    const QMap<QString, QDomElement> g = theme.globalStyles();
    auto fg = [&](const char* part) { return sciColor(ThemeUtil::fgColor(g.value(QLatin1String(part)))); };
    auto bg = [&](const char* part) { return sciColor(ThemeUtil::bgColor(g.value(QLatin1String(part)))); };
    auto has = [&](const char* part) { return g.contains(QLatin1String(part)); };

    if (has("Default")) {
        send(SCI_STYLESETBACK, STYLE_DEFAULT, bg("Default"));
        send(SCI_STYLESETFORE, STYLE_DEFAULT, fg("Default"));
    }
    // Copies the default style, font included, to the other styles. The default colours must be
    // set before this line and the special styles after it, or they would be overwritten.
    send(SCI_STYLECLEARALL);
    send(SCI_SETSTYLEBITS, send(SCI_GETSTYLEBITSNEEDED));
    if (has("Caret"))
        send(SCI_SETCARETFORE, fg("Caret"));
    if (has("LineNumber")) {
        send(SCI_STYLESETFORE, STYLE_LINENUMBER, fg("LineNumber"));
        send(SCI_STYLESETBACK, STYLE_LINENUMBER, bg("LineNumber"));
    }
    if (has("BraceHilight")) {
        send(SCI_STYLESETFORE, STYLE_BRACELIGHT, fg("BraceHilight"));
        send(SCI_STYLESETBACK, STYLE_BRACELIGHT, bg("BraceHilight"));
        send(SCI_STYLESETBOLD, STYLE_BRACELIGHT, 1);
    }
    if (has("BraceBad")) {
        send(SCI_STYLESETFORE, STYLE_BRACEBAD, fg("BraceBad"));
        send(SCI_STYLESETBACK, STYLE_BRACEBAD, bg("BraceBad"));
        send(SCI_STYLESETBOLD, STYLE_BRACEBAD, 1);
    }
    send(SCI_SETMULTIPLESELECTION, 1);
    send(SCI_SETVIRTUALSPACEOPTIONS, SCVS_RECTANGULARSELECTION | SCVS_USERACCESSIBLE);
    send(SCI_SETADDITIONALSELECTIONTYPING, 1);
    if (has("IndentGuide"))
        send(SCI_STYLESETFORE, STYLE_INDENTGUIDE, fg("IndentGuide"));
    send(SCI_SETINDENTATIONGUIDES, SC_IV_LOOKBOTH);
    send(SCI_SETMARGINTYPEN, 2, SC_MARGIN_SYMBOL);
    // Margin 2 draws the fold symbols alone; marker 0 of the build errors is not part of this
    // mask.
    send(SCI_SETMARGINMASKN, 2, long(SC_MASK_FOLDERS));
    // Without this, clicks in the fold margin would not be reported and onMarginClicked() could
    // not toggle folds.
    send(SCI_SETMARGINSENSITIVEN, 2, 1);
    send(SCI_SETFOLDFLAGS, SC_FOLDFLAG_LINEAFTER_CONTRACTED);
    if (has("FoldMargin"))
        send(SCI_SETFOLDMARGINCOLOUR, 1, fg("FoldMargin"));
    if (has("FoldMarker")) {
        // Boxes with a minus or plus mark open and closed folds, and lines and corners join them;
        // nested folds use the connected variants.
        const QPair<int, int> markers[] = {
            {SC_MARKNUM_FOLDEROPEN, SC_MARK_BOXMINUS},      {SC_MARKNUM_FOLDER, SC_MARK_BOXPLUS},
            {SC_MARKNUM_FOLDERSUB, SC_MARK_VLINE},          {SC_MARKNUM_FOLDERTAIL, SC_MARK_LCORNER},
            {SC_MARKNUM_FOLDEREND, SC_MARK_BOXPLUSCONNECTED}, {SC_MARKNUM_FOLDEROPENMID, SC_MARK_BOXMINUSCONNECTED},
            {SC_MARKNUM_FOLDERMIDTAIL, SC_MARK_TCORNER}};
        for (const auto& m : markers) {
            send(SCI_MARKERDEFINE, m.first, m.second);
            send(SCI_MARKERSETFORE, m.first, fg("FoldMarker"));
            send(SCI_MARKERSETBACK, m.first, bg("FoldMarker"));
        }
    }
    if (has("CaretLine")) {
        // The theme colour's alpha is passed on separately, because sciColor() keeps just the red,
        // green and blue bytes.
        const QColor c = ThemeUtil::bgColor(g.value(QStringLiteral("CaretLine")));
        send(SCI_SETCARETLINEBACK, sciColor(c));
        send(SCI_SETCARETLINEBACKALPHA, c.alpha());
    }
    send(SCI_SETCARETLINEVISIBLEALWAYS, 1);
    // The circle set by CodeEditorView::markBuildErrors(). It is defined even when the theme gives
    // no colours for it.
    send(SCI_MARKERDEFINE, 0, SC_MARK_CIRCLE);
    if (has("BuildErrorMarker")) {
        send(SCI_MARKERSETFORE, 0, fg("BuildErrorMarker"));
        send(SCI_MARKERSETBACK, 0, bg("BuildErrorMarker"));
    }
    // Clearing the styles above also removed the syntax colours, so they are applied again.
    initLexerColors();
}

void CodeEditorWidget::loadKeybinding()
{
    const QString name = QSettings().value(QStringLiteral("KitDev/Editor/keyMapName"), QStringLiteral("default")).toString();
    KeybindingMap map;
    // A key map that fails to load returns before the clearing below, so the former bindings go on
    // working.
    if (!map.load(name)) {
        LOG_WARN() << "failed to load keymap file: " << name;
        return;
    }
    // Removes Scintilla's standard keys too; what the map does not name is no longer bound to a
    // command.
    send(SCI_CLEARALLCMDKEYS);
    for (const KeybindingData& binding : map.keybindings(QStringLiteral("CodeEditorWidget"))) {
        const QKeySequence sequence = QKeySequence::fromString(binding.key, QKeySequence::PortableText);
        // The chords of a sequence are bound one by one: "Ctrl+A, Ctrl+B" lets either chord run
        // the command by itself. An unknown chord or command is logged and skipped, and the rest
        // is still bound.
        for (int i = 0; i < sequence.count(); ++i) {
            const int definition = KeybindingMap::sciKeyDefinition(sequence[i].toCombined());
            if (definition == -1) {
                LOG_WARN() << "failed to create keybinding: " << binding.key;
                continue;
            }
            const int command = KeybindingMap::commandId(binding.cmd);
            if (command == -1) {
                LOG_WARN() << "failed to create keybinding: " << binding.key << " because sci command: "
                           << binding.cmd << " is missing";
                continue;
            }
            send(SCI_ASSIGNCMDKEY, ulong(definition), command);
        }
    }
}

// Line and column count from 1, as compilers print them: (12, 5) goes to the start of line index
// 11 and then 4 bytes on.
void CodeEditorWidget::gotoLine(int line, int column)
{
    send(SCI_GOTOLINE, line - 1);
    send(SCI_GOTOPOS, send(SCI_GETCURRENTPOS) + column - 1);
    centreLine(line - 1);
}

// Works in display lines, which differ from document lines where folds hide text. With 41 lines on
// screen, the first being 100 and the target 300, it scrolls 300 - 20 - 100 = 180 lines, which
// puts the target 20 below the top. A negative result scrolls up.
void CodeEditorWidget::centreLine(int line)
{
    const long visible = send(SCI_VISIBLEFROMDOCLINE, line);
    send(SCI_ENSUREVISIBLE, line);
    send(SCI_LINESCROLL, 0, visible - (send(SCI_LINESONSCREEN) - 1) / 2 - send(SCI_GETFIRSTVISIBLELINE));
}

void CodeEditorWidget::zoomIn()
{
    send(SCI_ZOOMIN);
    saveZoom();
}

void CodeEditorWidget::zoomOriginal()
{
    send(SCI_SETZOOM, 0);
    saveZoom();
}

void CodeEditorWidget::zoomOut()
{
    send(SCI_ZOOMOUT);
    saveZoom();
}

// Stored at once under the key that loadEditorSettings() reads, so editors that load their
// settings later start with the same zoom.
void CodeEditorWidget::saveZoom()
{
    QSettings().setValue(QStringLiteral("KitDev/Editor/zoomFactor"), double(send(SCI_GETZOOM)));
}

void CodeEditorWidget::undo() { send(SCI_UNDO); }
void CodeEditorWidget::redo() { send(SCI_REDO); }
void CodeEditorWidget::copy() { send(SCI_COPY); }
void CodeEditorWidget::cut() { send(SCI_CUT); }
void CodeEditorWidget::paste() { send(SCI_PASTE); }
void CodeEditorWidget::selectAll() { send(SCI_SELECTALL); }

// ---- typing -------------------------------------------------------------

void CodeEditorWidget::onCharAdded(int ch)
{
    // Snippets expand on Tab only: a blank is part of what the user types
    // ("public class Foo extends ..."), never a request for a snippet.
    autoIndent(ch);
    // Runs after the indenting, which can shift the text and the caret that the completion starts
    // from.
    autoComplete();
}

// Tab goes first to a snippet, then to an open completion list, then to Scintilla's own handling.
// Enter is passed on, but with the list closed when accepting the choice would change nothing.
void CodeEditorWidget::keyPressEvent(QKeyEvent* event)
{
    // Shift counts as a modifier, so Shift+Tab goes straight to Scintilla. The keypad flag is not
    // tested, so the keypad's Enter is plain as well.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier));
    // With a selection, Tab is left to Scintilla, which indents the selected lines.
    if (plain && event->key() == Qt::Key_Tab && send(SCI_GETSELECTIONEMPTY)) {
        const bool listShown = send(SCI_AUTOCACTIVE);
        if (listShown)
            send(SCI_AUTOCCANCEL);
        if (expandSnippet()) {
            event->accept();
            return;
        }
        if (listShown) {
            // Tab was the list's: the list comes back to take it.
            autoComplete();
        }
    }
    // A list opened at "cou" can stay open until "count" is typed out. Enter should then break the
    // line and not be used up by choosing the same word.
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && send(SCI_AUTOCACTIVE)
        && completionIsTypedWord())
        send(SCI_AUTOCCANCEL);
    QsciScintillaBase::keyPressEvent(event);
}

bool CodeEditorWidget::completionIsTypedWord()
{
    // The list holds words of the document, of any length: the buffer is
    // sized by asking first.
    QByteArray choice(send(SCI_AUTOCGETCURRENTTEXT), '\0');
    SendScintilla(SCI_AUTOCGETCURRENTTEXT, 0ul, choice.data());
    const long caret = send(SCI_GETCURRENTPOS);
    const long start = send(SCI_WORDSTARTPOSITION, caret, 1);
    const long end = send(SCI_WORDENDPOSITION, caret, 1);
    // The whole word around the caret is compared, not just the part before it, because accepting
    // a choice also drops the rest of the word.
    return !choice.isEmpty() && textRange(start, end) == choice;
}

// Scintilla styles text lazily, as it is painted. A line just typed may have no styles yet, and
// lineKind() would find no keywords or braces there.
void CodeEditorWidget::ensureStyled(long pos)
{
    if (send(SCI_GETENDSTYLED) < pos)
        send(SCI_COLOURISE, send(SCI_GETENDSTYLED), pos);
}

// Classifies a line by its styled words. The braces are looked at after the keywords, so "if (x)
// {" opens a block rather than counting as a keyword line, and the last brace run decides: "} else
// {" opens a block as well. A negative line, as above the first one, has no kind.
CodeEditorWidget::LineKind CodeEditorWidget::lineKind(int line)
{
    if (line < 0)
        return KindNone;
    const long start = send(SCI_POSITIONFROMLINE, line);
    const long end = send(SCI_GETLINEENDPOSITION, line);
    ensureStyled(end);
    TextWindow window(this);
    // The first 20 runs of a style on the line, trimmed.
    auto runsOf = [&](int style) {
        QStringList runs;
        QByteArray run;
        bool inRun = false;
        // The loop takes one step past the last character, where nothing matches, so that a run
        // reaching the line's end is still stored.
        for (long p = start; p <= end && runs.size() < 20; ++p) {
            const bool match = p < end && window.styleAt(p) == style;
            if (match) {
                run.append(window.at(p));
                inRun = true;
            } else if (inRun) {
                runs << QString::fromUtf8(run).trimmed();
                run.clear();
                inRun = false;
            }
        }
        return runs;
    };
    LineKind kind = KindNone;
    if (!m_keywordRule.second.isEmpty()) {
        for (const QString& run : runsOf(m_keywordRule.first)) {
            if (m_keywordRule.second.contains(run))
                kind = KindKeyword;
        }
    }
    if (!m_openBraces.isEmpty() || !m_closeBraces.isEmpty()) {
        for (const QString& run : runsOf(m_braceStyle)) {
            if (m_closeBraces.contains(run))
                kind = KindClosesBlock;
            if (m_openBraces.contains(run))
                kind = KindOpensBlock;
        }
    }
    return kind;
}

// Changes the indentation and keeps caret and anchor on the same text. A negative width, from
// outdenting at the left edge, changes nothing.
void CodeEditorWidget::indentLine(int line, int width)
{
    if (width < 0)
        return;
    const long e = send(SCI_GETLINEINDENTPOSITION, line);
    long anchor = send(SCI_GETANCHOR);
    long caret = send(SCI_GETCURRENTPOS);
    send(SCI_SETLINEINDENTATION, line, width);
    const long f = send(SCI_GETLINEINDENTPOSITION, line);
    // From 4 to 8 blanks in a line starting at 100, e is 104 and f is 108, and a caret at 110
    // moves to 114. From 8 back to 4, a caret at 110 moves to 106, while one at 106, inside the
    // removed blanks, stops at 104.
    auto adjust = [&](long pos) {
        if (f > e)
            return pos >= e ? pos + (f - e) : pos;
        if (f < e) {
            if (pos >= e)
                return pos + (f - e);
            if (pos >= f)
                return f;
        }
        return pos;
    };
    send(SCI_SETSEL, adjust(anchor), adjust(caret));
}

// Called after the character is in the text. The new width comes from the indentation and kind of
// the line above; for ordinary characters the line is left alone unless it now consists of an
// outdent word.
void CodeEditorWidget::autoIndent(int ch)
{
    const long pos = send(SCI_GETSELECTIONSTART);
    const int line = int(send(SCI_LINEFROMPOSITION, pos));
    const long lineStart = send(SCI_POSITIONFROMLINE, line);
    // An indent of 0 is Scintilla's way of saying "same as the tab width".
    int width = int(send(SCI_GETINDENT));
    if (width == 0)
        width = int(send(SCI_GETTABWIDTH));
    const int prevIndent = line > 0 ? int(send(SCI_GETLINEINDENTATION, line - 1)) : 0;
    const LineKind kind = lineKind(line - 1);

    // True when nothing but blanks stands before the character just typed, so a brace behind other
    // text does not move its line.
    auto blankBefore = [&]() {
        TextWindow window(this);
        for (long p = lineStart; p < pos - 1; ++p) {
            const char c = window.at(p);
            if (c != ' ' && c != '\t')
                return false;
        }
        return true;
    };
    // Braces react when the table holds exactly one token of one character; an empty table, as for
    // C files, switches both brace rules off.
    auto singleChar = [](const QStringList& tokens, int c) {
        return tokens.size() == 1 && tokens.first().size() == 1 && tokens.first().at(0).unicode() == c;
    };

    // After "foo();" at 8 with a step of 4, a "}" goes to 4. Right below "if (x) {" at 4 it stays
    // at 4, since no deeper line lies between.
    if (singleChar(m_closeBraces, ch)) {
        if (blankBefore())
            indentLine(line, kind == KindOpensBlock ? prevIndent : prevIndent - width);
        return;
    }
    // Below "if (x)" at 4 the line break has already indented to 8; a "{" typed there is pulled
    // back to 4.
    if (singleChar(m_openBraces, ch)) {
        if (blankBefore())
            indentLine(line, prevIndent);
        return;
    }
    // Handles the fresh line after Enter: below a line at 4 that opens a block or holds an
    // indenting keyword it starts at 8, otherwise at 4.
    if ((ch == '\r' || ch == '\n') && pos == lineStart) {
        indentLine(line, kind == KindOpensBlock || kind == KindKeyword ? prevIndent + width : prevIndent);
        return;
    }
    if (!m_outdentWords.isEmpty()) {
        const QString text = QString::fromUtf8(textRange(lineStart, send(SCI_GETLINEENDPOSITION, line))).trimmed();
        // When the line reads exactly "else" below "foo();" at 8, it moves to 4. Below an opening
        // brace or a keyword line it stays, as there is no deeper body to leave.
        if (m_outdentWords.contains(text) && kind != KindOpensBlock && kind != KindKeyword)
            indentLine(line, prevIndent - width);
    }
}

// Replaces the word before the caret by its snippet. True means the Tab is used up; on false the
// text has not been changed.
bool CodeEditorWidget::expandSnippet()
{
    const long caret = send(SCI_GETCURRENTPOS);
    const int line = int(send(SCI_LINEFROMPOSITION, caret));
    const long lineStart = send(SCI_POSITIONFROMLINE, line);
    // The trigger and the blank must be just before the caret, at the end
    // of the line: a line that ends in a trigger expands only when the user
    // types there, and a trigger with text behind it never does.
    const QString rest = QString::fromUtf8(textRange(caret, send(SCI_GETLINEENDPOSITION, line)));
    if (!rest.trimmed().remove(QChar(0)).isEmpty())
        return false;
    QString lineText = QString::fromUtf8(textRange(lineStart, caret));
    while (!lineText.isEmpty()
           && (lineText.endsWith(QLatin1Char('\r')) || lineText.endsWith(QLatin1Char('\n'))
               || lineText.endsWith(QChar(0))))
        lineText.chop(1);
    // The trigger is the word just before the caret, after a blank or at
    // the line's start.
    const int blank = std::max(lineText.lastIndexOf(QLatin1Char(' ')), lineText.lastIndexOf(QLatin1Char('\t')));
    const QString trigger = lineText.mid(blank + 1);
    if (trigger.isEmpty())
        return false;
    const QHash<QString, QString> table = CodeSnippetDataModel::snippets();
    const auto it = table.constFind(trigger);
    if (it == table.constEnd())
        return false;

    // The text before the trigger sets the indentation of the following lines: in "    for" it is
    // 4 characters, so each further snippet line gets 4 blanks in front.
    const int lead = lineText.size() - trigger.size();
    QString content = it.value();
    const QString continuation = QLatin1Char('\n') + QString(std::max(lead, 0), QLatin1Char(' '));
    // Done before the line breaks are widened, so that no carriage return stays behind at the end
    // of a line.
    content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    content.replace(QLatin1Char('\n'), continuation);

    const long triggerBytes = trigger.toUtf8().size();
    send(SCI_SETSEL, caret - triggerBytes, caret);
    SendScintilla(SCI_REPLACESEL, content.toUtf8().constData());

    if (content.contains(QLatin1String("<cursor>"), Qt::CaseInsensitive)) {
        const int lastLine = int(send(SCI_LINEFROMPOSITION, send(SCI_GETCURRENTPOS)));
        // The replacement leaves the caret at the end of the inserted text, so the search runs
        // from that line up to the trigger's line and stops at the first line with a marker, the
        // lowest one.
        for (int l = lastLine; l >= line; --l) {
            const long start = send(SCI_POSITIONFROMLINE, l);
            const long end = send(SCI_GETLINEENDPOSITION, l);
            const QByteArray bytes = textRange(start, end);
            const int marker = QString::fromUtf8(bytes).indexOf(QLatin1String("<cursor>"), 0, Qt::CaseInsensitive);
            if (marker < 0)
                continue;
            // The index counts QString characters; encoding the text to its left turns it into the
            // byte offset that Scintilla needs.
            const long markerPos = start + QString::fromUtf8(bytes).left(marker).toUtf8().size();
            QString replaced = QString::fromUtf8(bytes);
            replaced.remove(QLatin1String("<cursor>"), Qt::CaseSensitive);
            send(SCI_SETANCHOR, start);
            send(SCI_SETCURRENTPOS, end);
            SendScintilla(SCI_REPLACESEL, replaced.toUtf8().constData());
            send(SCI_GOTOPOS, markerPos);
            break;
        }
    }
    return true;
}

// Offers longer words of the document that begin with the word at the caret, plus matching
// keywords. An open list is left alone, since Scintilla narrows it itself as typing goes on.
void CodeEditorWidget::autoComplete()
{
    if (send(SCI_AUTOCACTIVE))
        return;
    const long caret = send(SCI_GETCURRENTPOS);
    if (caret <= 0)
        return;
    TextWindow window(this);
    auto isWordChar = [&](char c) { return c != '\0' && !m_wordSeparators.contains(c); };
    // Extends both ways from the caret, so in the middle of a word the whole word is looked up and
    // not just its first part.
    long start = caret;
    while (start > 0 && isWordChar(window.at(start - 1)))
        --start;
    long end = caret;
    const long length = window.docLength();
    while (end < length && isWordChar(window.at(end)))
        ++end;
    const QByteArray wordBytes = textRange(start, end);
    const QString word = QString::fromUtf8(wordBytes);
    // Counts characters, not bytes: after "fo" no list opens, after "foo" it can.
    if (word.size() < 3)
        return;

    QStringList candidates;
    // Has to match the layout of Scintilla's text search structure: the range to search, the text,
    // then the range found. The order of the fields must not change.
    struct
    {
        long cpMin;
        long cpMax;
        const char* text;
        long foundMin;
        long foundMax;
    } ttf{};
    long from = 0;
    while (from < length) {
        ttf.cpMin = from;
        ttf.cpMax = length;
        ttf.text = wordBytes.constData();
        const long found = SendScintilla(SCI_FINDTEXT, ulong(SCFIND_WORDSTART | SCFIND_MATCHCASE), &ttf);
        if (found < 0)
            break;
        // Moves on by at least one byte, so that the loop comes to an end.
        from = ttf.foundMax > found ? ttf.foundMax : found + 1;
        // The match at the word being typed is no suggestion.
        if (found == start)
            continue;
        // The search finds just the beginning, so the match is extended to the word's end: "cou"
        // found in "counter" offers "counter".
        long stop = found;
        TextWindow scan(this);
        while (stop < length && isWordChar(scan.at(stop)))
            ++stop;
        const QString candidate = QString::fromUtf8(textRange(found, stop));
        if (candidate.size() > word.size() && !candidates.contains(candidate))
            candidates << candidate;
    }
    for (const QString& keyword : qAsConst(m_completionKeywords)) {
        if (keyword.startsWith(word))
            candidates << keyword;
    }
    // A keyword may also stand in the document and would then be listed twice.
    candidates.removeDuplicates();
    // Words chosen more often come first, then those first chosen earlier, then alphabetical
    // order. With 3 uses against 1, the former leads whatever the spelling. value() does not add
    // entries for words not chosen so far.
    std::stable_sort(candidates.begin(), candidates.end(), [this](const QString& a, const QString& b) {
        const CompletionUsage ua = m_completionUsage.value(a);
        const CompletionUsage ub = m_completionUsage.value(b);
        if (ua.count != ub.count)
            return ua.count > ub.count;
        if (ua.firstUsedMs != ub.firstUsedMs)
            return ua.firstUsedMs < ub.firstUsedMs;
        return a < b;
    });
    if (candidates.isEmpty())
        return;
    // The list opens at the word's start; QScintilla cannot place it where
    // no screen is (a long word scrolled out of view) and would crash.
    const QPoint wordStart(int(SendScintilla(SCI_POINTXFROMPOSITION, 0UL, start)),
                           int(SendScintilla(SCI_POINTYFROMPOSITION, 0UL, start)));
    if (!QGuiApplication::screenAt(viewport()->mapToGlobal(wordStart)))
        return;
    // The first argument is the number of bytes already typed before the caret. The blank is the
    // list's separator, and it cannot occur inside a candidate because it also ends words.
    SendScintilla(SCI_AUTOCSHOW, ulong(caret - start), candidates.join(QLatin1Char(' ')).toUtf8().constData());
}

// The first choice stores a count of 1 and the time; later ones raise the count and keep that
// time, which breaks ties in the sorting.
void CodeEditorWidget::onAutoCompleteSelection(int position, const QString& text)
{
    Q_UNUSED(position);
    auto it = m_completionUsage.find(text);
    if (it == m_completionUsage.end())
        m_completionUsage.insert(text, {1, QDateTime::currentMSecsSinceEpoch()});
    else
        ++it->count;
}

// ---- braces, folding, menu ----------------------------------------------

namespace {
// strchr() also finds the terminating NUL, so without the first test a NUL byte in the text would
// pass for a brace.
bool isBrace(char c) { return c && std::strchr("()[]{}<>", c); }
}

// The character before the caret wins over the one after it: between "(" and ")" the "(" is
// returned. -1 means there is no brace on either side.
int CodeEditorWidget::braceAtCaret() const
{
    const long caret = send(SCI_GETCURRENTPOS);
    const long length = send(SCI_GETLENGTH);
    if (length == 0)
        return -1;
    if (caret > 0 && isBrace(char(send(SCI_GETCHARAT, caret - 1))))
        return int(caret - 1);
    if (caret < length && isBrace(char(send(SCI_GETCHARAT, caret))))
        return int(caret);
    return -1;
}

void CodeEditorWidget::onUpdateUi()
{
    const int brace = braceAtCaret();
    if (brace < 0) {
        // Position -1 removes the highlight left from an earlier caret position.
        send(SCI_BRACEBADLIGHT, ulong(-1));
        send(SCI_SETHIGHLIGHTGUIDE, 0);
        return;
    }
    const long match = send(SCI_BRACEMATCH, brace);
    if (match < 0) {
        send(SCI_BRACEBADLIGHT, brace);
        send(SCI_SETHIGHLIGHTGUIDE, 0);
        return;
    }
    send(SCI_BRACEHIGHLIGHT, brace, match);
    // The guide is lit at the smaller column of the pair: with "{" at column 12 and "}" at column
    // 4 it is the one at 4.
    if (send(SCI_GETINDENTATIONGUIDES) != 0)
        send(SCI_SETHIGHLIGHTGUIDE, std::min(send(SCI_GETCOLUMN, brace), send(SCI_GETCOLUMN, match)));
}

void CodeEditorWidget::gotoMatchingBrace()
{
    const int brace = braceAtCaret();
    if (brace < 0)
        return;
    const long match = send(SCI_BRACEMATCH, brace);
    if (match >= 0)
        send(SCI_GOTOPOS, match);
}

void CodeEditorWidget::onMarginClicked(int position, int modifiers, int margin)
{
    Q_UNUSED(modifiers);
    // The other margins have no folding to toggle.
    if (margin != 2)
        return;
    const long line = send(SCI_LINEFROMPOSITION, position);
    // Only a line that starts a fold carries the header flag; a click beside another line does
    // nothing.
    if (send(SCI_GETFOLDLEVEL, line) & SC_FOLDLEVELHEADERFLAG)
        send(SCI_TOGGLEFOLD, line);
}

void CodeEditorWidget::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    QMenu menu(this);
    auto icon = [](const char* file) { return QIcon(appDir().filePath(QLatin1String(file))); };
    const bool hasSelection = send(SCI_GETSELECTIONSTART) != send(SCI_GETSELECTIONEND);
    menu.addAction(icon("images/icons/x16/undo.png"), tr("Undo"), this, &CodeEditorWidget::undo)
        ->setEnabled(send(SCI_CANUNDO));
    menu.addAction(icon("images/icons/x16/redo.png"), tr("Redo"), this, &CodeEditorWidget::redo)
        ->setEnabled(send(SCI_CANREDO));
    menu.addSeparator();
    menu.addAction(icon("images/icons/x16/copy.png"), tr("Copy"), this, &CodeEditorWidget::copy)->setEnabled(hasSelection);
    menu.addAction(icon("images/icons/x16/cut.png"), tr("Cut"), this, &CodeEditorWidget::cut)->setEnabled(hasSelection);
    menu.addAction(icon("images/icons/x16/paste.png"), tr("Paste"), this, &CodeEditorWidget::paste)
        ->setEnabled(send(SCI_CANPASTE));
    menu.addSeparator();
    menu.addAction(icon("images/icons/x16/selectAll.png"), tr("Select All"), this, &CodeEditorWidget::selectAll);
    menu.addSeparator();
    const long caret = send(SCI_GETCURRENTPOS);
    menu.addAction(tr("Goto Matching Brace"), this, &CodeEditorWidget::gotoMatchingBrace)
        ->setEnabled(caret < send(SCI_GETLENGTH) && isBrace(char(send(SCI_GETCHARAT, caret))));
    menu.exec(QCursor::pos());
}

// ---- search -------------------------------------------------------------

void CodeEditorWidget::setSearchFlags(bool ignoreCase, bool matchWholeWord)
{
    // The flags stay set in Scintilla and apply to later target searches, so find, replace and
    // replaceAll set them before calling searchRange().
    long flags = 0;
    if (!ignoreCase)
        flags |= SCFIND_MATCHCASE;
    if (matchWholeWord)
        flags |= SCFIND_WHOLEWORD;
    send(SCI_SETSEARCHFLAGS, flags);
}

QString CodeEditorWidget::selectedText() const
{
    return QString::fromUtf8(textRange(send(SCI_GETSELECTIONSTART), send(SCI_GETSELECTIONEND)));
}

// A start behind the end searches backwards. Returns the match position or -1; on success the
// target is the match itself, and callers read its bounds from there.
int CodeEditorWidget::searchRange(const QString& text, int start, int end)
{
    const QByteArray bytes = text.toUtf8();
    send(SCI_SETTARGETSTART, start);
    send(SCI_SETTARGETEND, end);
    return int(SendScintilla(SCI_SEARCHINTARGET, uintptr_t(bytes.size()), bytes.constData()));
}

// Searches from the selection's far side and, when that fails, once more over the whole document,
// which makes it wrap. With 10 to 13 selected, a forward search covers 13 to the end, then 0 to
// the end. Text made of blanks alone is not searched for.
bool CodeEditorWidget::find(const QString& text, bool ignoreCase, bool matchWholeWord, bool forward)
{
    if (text.trimmed().isEmpty())
        return false;
    setSearchFlags(ignoreCase, matchWholeWord);
    const int length = int(send(SCI_GETLENGTH));
    int s = forward ? searchRange(text, int(send(SCI_GETSELECTIONEND)), length)
                    : searchRange(text, int(send(SCI_GETSELECTIONSTART)) - 1, 0);
    if (s < 0)
        s = forward ? searchRange(text, 0, length) : searchRange(text, length, 0);
    if (s < 0)
        return false;
    const int e = int(send(SCI_GETTARGETEND));
    send(SCI_SETCURRENTPOS, forward ? e : s);
    centreLine(int(send(SCI_LINEFROMPOSITION, forward ? e : s)));
    // Going to both ends scrolls each into view. The anchor is set last because going to a
    // position collapses the selection; the match ends up selected with the caret at its end.
    send(SCI_GOTOPOS, s);
    send(SCI_GOTOPOS, e);
    send(SCI_SETANCHOR, s);
    return true;
}

bool CodeEditorWidget::findNext(const QString& text, bool ignoreCase, bool matchWholeWord)
{
    return find(text, ignoreCase, matchWholeWord, true);
}

bool CodeEditorWidget::findPrevious(const QString& text, bool ignoreCase, bool matchWholeWord)
{
    return find(text, ignoreCase, matchWholeWord, false);
}

// Replaces a match inside the current selection and then selects the next one. With no match
// selected yet it just searches, so a first call finds and the second replaces. The result tells
// whether another match was found.
bool CodeEditorWidget::replace(const QString& text, const QString& replacement, bool ignoreCase,
                               bool matchWholeWord)
{
    if (text.isEmpty())
        return false;
    setSearchFlags(ignoreCase, matchWholeWord);
    const int selStart = int(send(SCI_GETSELECTIONSTART));
    const int selEnd = int(send(SCI_GETSELECTIONEND));
    if (selStart != selEnd && searchRange(text, selStart, selEnd) >= 0) {
        const QByteArray bytes = replacement.toUtf8();
        const long targetStart = send(SCI_GETTARGETSTART);
        SendScintilla(SCI_REPLACETARGET, uintptr_t(bytes.size()), bytes.constData());
        // Selecting the new text makes the following search start behind it, so a replacement that
        // contains the search text is not matched at once.
        send(SCI_SETSEL, targetStart, targetStart + bytes.size());
    }
    return findNext(text, ignoreCase, matchWholeWord);
}

void CodeEditorWidget::replaceAll(const QString& text, const QString& replacement, bool ignoreCase,
                                  bool matchWholeWord)
{
    if (text.isEmpty() || send(SCI_GETREADONLY) || send(SCI_GETLENGTH) == 0)
        return;
    setSearchFlags(ignoreCase, matchWholeWord);
    // The matches are found first, each search going on just after the last
    // match, so that a replacement holding the text is never searched again.
    // The editing component counts characters from the document start on
    // every single change it reports, so the whole stretch from the first to
    // the last match is then replaced at once: one change, one undo step.
    QList<QPair<int, int>> matches;
    int start = 0;
    const int end = int(send(SCI_GETLENGTH));
    while (start < end && searchRange(text, start, end) >= 0) {
        const int s = int(send(SCI_GETTARGETSTART));
        const int e = int(send(SCI_GETTARGETEND));
        // An empty match would leave the start where it is and the loop would not end.
        if (e > end || e <= s)
            break;
        matches.append({s, e});
        start = e;
    }
    if (matches.isEmpty())
        return;
    const QByteArray bytes = replacement.toUtf8();
    const int first = matches.first().first;
    const int last = matches.last().second;
    const QByteArray original = textRange(first, last);
    QByteArray result;
    result.reserve(original.size() + matches.size() * qMax(0, bytes.size() - 8));
    int copied = first;
    // Copies the text between the matches and puts the replacement in place of each. Replacing "-"
    // by "+=" in "a-b-c" gives the matches 1 to 2 and 3 to 4; the stretch "-b-" becomes "+=b+=",
    // and the text "a+=b+=c".
    for (const auto& m : qAsConst(matches)) {
        result.append(original.constData() + (copied - first), m.first - copied);
        result.append(bytes);
        copied = m.second;
    }
    // Replacing the target deletes and inserts; the group makes one undo take back both.
    send(SCI_BEGINUNDOACTION);
    send(SCI_SETTARGETSTART, first);
    send(SCI_SETTARGETEND, last);
    SendScintilla(SCI_REPLACETARGET, uintptr_t(result.size()), result.constData());
    send(SCI_ENDUNDOACTION);
}
