// The code editor on a real Scintilla widget with the Sedona lexer: typing
// rules, snippets, completion, search and the file view.

#include "code_editor_view.h"
#include "code_editor_widget.h"
#include "code_snippet.h"
#include "i_data_handle.h"
#include "keybinding_map.h"
#include "kitdev_test_support.h"
#include "sedona_lexer.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

namespace {

using Sci = QsciScintillaBase;

class FileHandle : public IDataHandle
{
public:
    explicit FileHandle(const QString& path) : m_path(path) {}
    QObject* component() override { return nullptr; }
    QObject* proxy() override { return nullptr; }
    QObject* commander() override { return nullptr; }
    FileTransfer* createFileTransfer(const QString&, const QString&) override { return nullptr; }
    QObject* createComponentLoader(QObject*) override { return nullptr; }
    QVariant data() override { return m_path; }
    ILogger* logger() override { return nullptr; }
    QUndoStack* undoStack() override { return &m_stack; }
    IUtils* utils() override { return nullptr; }
    IPluginConfig* config() override { return nullptr; }

    QUndoStack m_stack;
    QString m_path;
};

QByteArray text(CodeEditorWidget& e) { return e.documentBytes(); }

// One letter per lexer style, in the order of SedonaLexer::Style: Brace,
// CommentLine, CommentBlock, Number, String, Character (Q), Identifier,
// Operator, Keyword, Whitespace, Annotation.
const char kStyleLetters[] = "BLCNSQIOKWA";

// A line of a source, the style letter of each of its bytes (its line end
// included) and its fold level: the depth, "+" for a fold header.
struct StyledLine
{
    const char* text;
    const char* styles;
    const char* fold;
};

// A source with what the lexer hides in it: doc and block comments over
// lines, braces in comments, strings and characters, escapes, an
// unterminated string, numbers with dots, annotations, a byte over 0x7f, a
// line that opens two blocks and closes one, a close too many, a CRLF line,
// the longest keyword.
// The body ends outside every block and comment; the tail ends in an open
// comment.
const StyledLine kTrickyBody[] = {
    {"/** Doc { comment } */",
     "CCCCCCCCCCCCCCCCCCCCCCW", "0"},
    {"@niagaraIcon=\"sedona.png\"",
     "AAAAAAAAAAAAOSSSSSSSSSSSSW", "0"},
    {"public abstract class Tricky extends Component",
     "KKKKKKWKKKKKKKKWKKKKKWIIIIIIWKKKKKKKWIIIIIIIIIW", "0"},
    {"{",
     "BW", "0+"},
    {"  // line comment { not a block\r",
     "WWLLLLLLLLLLLLLLLLLLLLLLLLLLLLLWW", "1"},
    {"  define Str NAME = \"a \\\"quoted\\\" {brace} \\\\\"",
     "WWKKKKKKWIIIWIIIIWOWSSSSSSSSSSSSSSSSSSSSSSSSSW", "1"},
    {"  static const byte c = '}'  ; byte d = '\\''",
     "WWKKKKKKWKKKKKWKKKKWIWOWQQQWWOWKKKKWIWOWQQQQW", "1"},
    {"\tfloat f = .5e3 + 0x1F_FF + 3.14.foo",
     "WKKKKKWIWOWNNNNWOWNNNNNNNWOWNNNNNNNNW", "1"},
    {"  { /* block",
     "WWBWCCCCCCCCC", "1+"},
    {"     spanning { lines */ int after=1 }",
     "CCCCCCCCCCCCCCCCCCCCCCCCWKKKWIIIIIONWBW", "2"},
    {"  protected void run(int x) { do { x--; } while (x > 0) }",
     "WWKKKKKKKKKWKKKKWIIIOKKKWIOWBWKKWBWIOOOWBWKKKKKWOIWOWNOWBW", "1"},
    {"  bool ok() {",
     "WWKKKKWIIOOWBW", "1+"},
    {"    return x != 0 && y <= 2 // trailing }",
     "WWWWKKKKKKWIWOOWNWOOWIWOOWNWLLLLLLLLLLLLLW", "2"},
    {"  }",
     "WWBW", "2"},
    {"  Str bad = \"unterminated { string",
     "WWIIIWIIIWOWSSSSSSSSSSSSSSSSSSSSSSW", "1"},
    {"  int \xc3\xa9t\xc3\xa9 = 2 @ @x.y",
     "WWKKKWIIIIIWOWNWAWAAOIW", "1"},
    {"  {{ }",
     "WWBBWBW", "1+"},
    {"  }",
     "WWBW", "2"},
    {"}",
     "BW", "1"},
    {"}",
     "BW", "0"},
    {"",
     "W", "0"},
};
const StyledLine kTrickyTail[] = {
    {"x /* open at the end {",
     "IWCCCCCCCCCCCCCCCCCCCCC", "0"},
    {"   still open }",
     "CCCCCCCCCCCCCCC", "0"},
};

// The source text of the lines, each but the last ended by a line feed.
QByteArray sourceOf(const StyledLine* lines, int count, bool lastEnded)
{
    QByteArray all;
    for (int i = 0; i < count; ++i) {
        all += lines[i].text;
        if (i + 1 < count || lastEnded)
            all += '\n';
    }
    return all;
}

// What the editor holds for its lines: the style letters of each line's
// bytes and its fold level, in the form of StyledLine.
QList<QPair<QByteArray, QByteArray>> styledLines(CodeEditorWidget& e)
{
    QList<QPair<QByteArray, QByteArray>> lines;
    const long count = e.send(Sci::SCI_GETLINECOUNT);
    for (long l = 0; l < count; ++l) {
        const long from = e.send(Sci::SCI_POSITIONFROMLINE, l);
        const long to = e.send(Sci::SCI_POSITIONFROMLINE, l + 1);
        QByteArray styles;
        for (long p = from; p < to; ++p) {
            const long style = e.send(Sci::SCI_GETSTYLEAT, p);
            styles += style >= 0 && style < long(sizeof(kStyleLetters) - 1) ? kStyleLetters[style] : '?';
        }
        const long level = e.send(Sci::SCI_GETFOLDLEVEL, l);
        QByteArray fold = QByteArray::number((level & Sci::SC_FOLDLEVELNUMBERMASK)
                                             - Sci::SC_FOLDLEVELBASE);
        if (level & Sci::SC_FOLDLEVELHEADERFLAG)
            fold += '+';
        lines.append({styles, fold});
    }
    return lines;
}

// Whether two lists of styled lines are the same; the first difference is logged.
bool sameLines(const QList<QPair<QByteArray, QByteArray>>& actual,
               const QList<QPair<QByteArray, QByteArray>>& expected)
{
    for (int l = 0; l < std::max(actual.size(), expected.size()); ++l) {
        const auto a = actual.value(l);
        const auto x = expected.value(l);
        if (a != x) {
            qWarning().noquote() << "line" << l << "styles" << a.first << "fold" << a.second << "expected" << x.first
                                 << "fold" << x.second;
            return false;
        }
    }
    return true;
}

} // namespace

class TestCodeEditor : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KitDevAppDir> m_app;
    std::unique_ptr<CodeEditorWidget> m_editor;

    CodeEditorWidget& sedonaEditor(const QByteArray& content)
    {
        m_editor = std::make_unique<CodeEditorWidget>();
        m_editor->initEditor();
        m_editor->initLexer(QStringLiteral("/tmp/Foo.sedona"));
        m_editor->setDocumentBytes(content);
        m_editor->send(Sci::SCI_DOCUMENTEND);
        m_editor->resize(600, 400);
        m_editor->show();
        return *m_editor;
    }

private slots:
    void init()
    {
        m_app = std::make_unique<KitDevAppDir>();
    }
    void cleanup()
    {
        m_editor.reset();
        m_app.reset();
    }

    void lexerStylesKeywordsAndBraces()
    {
        CodeEditorWidget& e = sedonaEditor("class Foo {\n  // if\n  int x = 5; \"if\"\n}\n");
        e.send(Sci::SCI_COLOURISE, 0, -1);
        auto styleAt = [&](int pos) { return int(e.send(Sci::SCI_GETSTYLEAT, pos)); };
        QCOMPARE(styleAt(0), int(SedonaLexer::Keyword));           // class
        QCOMPARE(styleAt(6), int(SedonaLexer::Identifier));        // Foo
        QCOMPARE(styleAt(10), int(SedonaLexer::Brace));            // {
        QCOMPARE(styleAt(9), int(SedonaLexer::Whitespace));
        QCOMPARE(styleAt(17), int(SedonaLexer::CommentLine));      // if inside comment
        QCOMPARE(styleAt(30), int(SedonaLexer::Number));           // 5
        QCOMPARE(styleAt(34), int(SedonaLexer::String));           // "if"
        // The block's first line is a fold header.
        QVERIFY(e.send(Sci::SCI_GETFOLDLEVEL, 0) & Sci::SC_FOLDLEVELHEADERFLAG);
        QCOMPARE(e.send(Sci::SCI_GETFOLDLEVEL, 1) & Sci::SC_FOLDLEVELNUMBERMASK, long(Sci::SC_FOLDLEVELBASE + 1));
    }

    // The styles and fold levels of a tricky source: alone, as one of many
    // copies in a document longer than the lexer's slices, and restyled from
    // the middle after an edit that opens a comment and after its undo.
    void lexerStylesAndFoldsATrickySource()
    {
        const int bodyLines = int(std::size(kTrickyBody));
        const int tailLines = int(std::size(kTrickyTail));
        auto expected = [&](int copies) {
            QList<QPair<QByteArray, QByteArray>> lines;
            for (int c = 0; c < copies; ++c) {
                for (const StyledLine& l : kTrickyBody)
                    lines.append({QByteArray(l.styles), QByteArray(l.fold)});
            }
            for (const StyledLine& l : kTrickyTail)
                lines.append({QByteArray(l.styles), QByteArray(l.fold)});
            return lines;
        };
        auto source = [&](int copies) {
            return sourceOf(kTrickyBody, bodyLines, true).repeated(copies) + sourceOf(kTrickyTail, tailLines, false);
        };
        auto styledAfterColourise = [&](const QByteArray& content) {
            CodeEditorWidget& e = sedonaEditor(content);
            e.send(Sci::SCI_COLOURISE, 0, -1);
            return styledLines(e);
        };

        QVERIFY2(sameLines(styledAfterColourise(source(1)), expected(1)), "one copy");
        const int copies = 200;
        QVERIFY2(sameLines(styledAfterColourise(source(copies)), expected(copies)), "many copies");

        CodeEditorWidget& e = *m_editor;
        const long at = e.send(Sci::SCI_POSITIONFROMLINE, (copies / 2) * bodyLines + 3);
        e.SendScintilla(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(at), "/*");
        e.send(Sci::SCI_COLOURISE, 0, -1);
        const auto edited = styledLines(e);
        const QByteArray editedText = text(e);
        e.send(Sci::SCI_UNDO);
        e.send(Sci::SCI_COLOURISE, 0, -1);
        QVERIFY2(sameLines(styledLines(e), expected(copies)), "after the undo");
        QVERIFY2(sameLines(edited, styledAfterColourise(editedText)), "after the edit");
    }

    // A new content is a load, not an edit: nothing to undo and nothing
    // modified after it; the edits that follow are told and undo back to it.
    void newContentIsNotAnEdit()
    {
        CodeEditorWidget& e = sedonaEditor("old");
        QTest::keyClicks(&e, QStringLiteral("x"));
        QVERIFY(e.send(Sci::SCI_CANUNDO));
        e.setDocumentBytes("new text");
        QCOMPARE(text(e), QByteArray("new text"));
        QVERIFY(!e.send(Sci::SCI_CANUNDO));
        QVERIFY(!e.send(Sci::SCI_GETMODIFY));

        int told = 0;
        QObject receiver;
        connect(&e, &QsciScintillaBase::SCN_MODIFIED, &receiver, [&](int, int type) {
            if (type & Sci::SC_MOD_INSERTTEXT)
                ++told;
        });
        QTest::keyClicks(&e, QStringLiteral("y"));
        QCOMPARE(told, 1);
        QVERIFY(e.send(Sci::SCI_GETMODIFY));
        e.send(Sci::SCI_UNDO);
        QCOMPARE(text(e), QByteArray("new text"));
        QVERIFY(!e.send(Sci::SCI_CANUNDO));
        QVERIFY(!e.send(Sci::SCI_GETMODIFY));
    }

    void typingRules_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("after");
        // Enter after a line that opens a block, after a keyword line, after plain text.
        QTest::newRow("enter after brace") << QByteArray("  void f() {") << "\n" << QByteArray("  void f() {\n      ");
        QTest::newRow("enter after keyword") << QByteArray("    if (x)") << "\n" << QByteArray("    if (x)\n        ");
        QTest::newRow("enter after statement") << QByteArray("    x = 1;") << "\n" << QByteArray("    x = 1;\n    ");
        QTest::newRow("enter after close") << QByteArray("    }") << "\n" << QByteArray("    }\n    ");
        // A closing brace on a blank line.
        QTest::newRow("close after open") << QByteArray("    {\n        ") << "}" << QByteArray("    {\n    }");
        QTest::newRow("close after statement") << QByteArray("    x = 1;\n    ") << "}" << QByteArray("    x = 1;\n}");
        QTest::newRow("close after text") << QByteArray("    x = 1;\n    y") << "}" << QByteArray("    x = 1;\n    y}");
        // else, case and default move out under a statement, not under an opening line.
        QTest::newRow("else outdent") << QByteArray("        x = 1;\n        ") << "else" << QByteArray("        x = 1;\n    else");
        QTest::newRow("else after brace") << QByteArray("    {\n        ") << "else" << QByteArray("    {\n        else");
        QTest::newRow("case outdent") << QByteArray("        y();\n        ") << "case" << QByteArray("        y();\n    case");
    }
    void typingRules()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, typed);
        QFETCH(QByteArray, after);
        CodeEditorWidget& e = sedonaEditor(before);
        for (const QChar c : typed) {
            if (c == QLatin1Char('\n'))
                QTest::keyClick(&e, Qt::Key_Return);
            else
                QTest::keyClicks(&e, QString(c));
        }
        if (e.send(Sci::SCI_AUTOCACTIVE))
            e.send(Sci::SCI_AUTOCCANCEL);
        QCOMPARE(text(e), after);
    }

    // A snippet expands on Tab after its trigger at the end of a line; a
    // blank is only typed.
    void snippetExpansion()
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("KitDev/Editor/CodeSnippet"));
        settings.beginWriteArray(QStringLiteral("Snippets"));
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("trigger"), QStringLiteral("for"));
        settings.setValue(QStringLiteral("content"), QStringLiteral("for (<cursor>)\r\n{}"));
        settings.endArray();
        settings.endGroup();
        CodeEditorWidget& e = sedonaEditor("");
        QTest::keyClicks(&e, QStringLiteral("  for"));
        QTest::keyClick(&e, Qt::Key_Tab);
        QCOMPARE(text(e), QByteArray("  for ()\n  {}"));
        // The caret stands where the marker was.
        QCOMPARE(e.send(Sci::SCI_GETCURRENTPOS), 7L);

        // A blank after the trigger is just a blank.
        CodeEditorWidget& b = sedonaEditor("");
        QTest::keyClicks(&b, QStringLiteral("  for "));
        QCOMPARE(text(b), QByteArray("  for "));

        // A trigger with more text behind it on the line does not expand.
        CodeEditorWidget& f = sedonaEditor("x");
        f.send(Sci::SCI_GOTOPOS, 0);
        QTest::keyClicks(&f, QStringLiteral("for"));
        QTest::keyClick(&f, Qt::Key_Tab);
        QVERIFY(text(f) != QByteArray("for ()\n{}x"));
        QVERIFY(text(f).startsWith("for"));
    }

    // What the user types stays as typed, with the shipped snippets: the
    // class declaration is not completed by the "class" snippet, and Return
    // starts a new line even where the completion list offers the word
    // just typed.
    void typingKeepsWhatWasTyped()
    {
        CodeSnippetDataModel::loadSnippets();
        QVERIFY(CodeSnippetDataModel::snippets().contains(QStringLiteral("class")));
        CodeEditorWidget& e = sedonaEditor("");
        QTest::keyClicks(&e, QStringLiteral("public class Typed extends Component"));
        QTest::keyClick(&e, Qt::Key_Return);
        QTest::keyClicks(&e, QStringLiteral("{"));
        QTest::keyClick(&e, Qt::Key_Return);
        QTest::keyClicks(&e, QStringLiteral("Typed"));
        QTest::keyClick(&e, Qt::Key_Return);
        QCOMPARE(text(e), QByteArray("public class Typed extends Component\n{\n    Typed\n    "));

        // A word completed in its middle keeps no copy of its old end.
        CodeEditorWidget& f = sedonaEditor("alphaBetaGamma\nalphaBta");
        f.send(Sci::SCI_GOTOPOS, f.send(Sci::SCI_GETLENGTH) - 2);
        QTest::keyClicks(&f, QStringLiteral("e"));
        QVERIFY(f.send(Sci::SCI_AUTOCACTIVE));
        QTest::keyClick(&f, Qt::Key_Return);
        QCOMPARE(text(f), QByteArray("alphaBetaGamma\nalphaBetaGamma"));
    }

    // A word too long for the window: its start is scrolled out of view,
    // where no list can be placed; typing goes on without a list.
    void completionOfAWordScrolledOutOfView()
    {
        const QByteArray word(3000, 'w');
        CodeEditorWidget& e = sedonaEditor(word + "wx\n" + word);
        e.send(Sci::SCI_DOCUMENTEND);
        QTest::keyClicks(&e, QStringLiteral("w"));
        QVERIFY(!e.send(Sci::SCI_AUTOCACTIVE));
        QCOMPARE(text(e), word + "wx\n" + word + "w");
    }

    void completionFromThreeCharactersByUse()
    {
        CodeEditorWidget& e = sedonaEditor("alphaBeta alphaGamma alphaAlpha\n");
        QTest::keyClicks(&e, QStringLiteral("al"));
        QVERIFY(!e.send(Sci::SCI_AUTOCACTIVE));
        QTest::keyClicks(&e, QStringLiteral("p"));
        QVERIFY(e.send(Sci::SCI_AUTOCACTIVE));
        // Alphabetical while nothing was chosen.
        QCOMPARE(e.send(Sci::SCI_AUTOCGETCURRENT), 0L);
        auto current = [&]() {
            QByteArray buf(256, '\0');
            e.SendScintilla(Sci::SCI_AUTOCGETCURRENTTEXT, 0ul, buf.data());
            return QByteArray(buf.constData());
        };
        QCOMPARE(current(), QByteArray("alphaAlpha"));
        e.send(Sci::SCI_AUTOCCANCEL);
        // A word chosen twice comes first.
        e.onAutoCompleteSelection(0, QStringLiteral("alphaGamma"));
        e.onAutoCompleteSelection(0, QStringLiteral("alphaGamma"));
        e.onAutoCompleteSelection(0, QStringLiteral("alphaBeta"));
        QCOMPARE(e.completionUsage().value(QStringLiteral("alphaGamma")).count, 2);
        QTest::keyClicks(&e, QStringLiteral("h"));
        QVERIFY(e.send(Sci::SCI_AUTOCACTIVE));
        QCOMPARE(current(), QByteArray("alphaGamma"));
        e.send(Sci::SCI_AUTOCCANCEL);
        // Keywords complete as well.
        CodeEditorWidget& f = sedonaEditor("");
        QTest::keyClicks(&f, QStringLiteral("fore"));
        QVERIFY(f.send(Sci::SCI_AUTOCACTIVE));
        QByteArray buf(256, '\0');
        f.SendScintilla(Sci::SCI_AUTOCGETCURRENTTEXT, 0ul, buf.data());
        QCOMPARE(QByteArray(buf.constData()), QByteArray("foreach"));
    }

    void braces()
    {
        CodeEditorWidget& e = sedonaEditor("");
        e.onUpdateUi();
        e.gotoMatchingBrace();
        QCOMPARE(e.send(Sci::SCI_GETCURRENTPOS), 0L);
        CodeEditorWidget& f = sedonaEditor("a { b ( c ) }");
        f.send(Sci::SCI_GOTOPOS, 2);
        f.gotoMatchingBrace();
        QCOMPARE(f.send(Sci::SCI_GETCURRENTPOS), 12L);
    }

    void gotoLine()
    {
        CodeEditorWidget& e = sedonaEditor("l1\nl2\nl3\nl4\nline5\n");
        e.gotoLine(5, 3);
        QCOMPARE(e.send(Sci::SCI_GETCURRENTPOS), 14L);
        e.gotoLine(0, 0);
        QCOMPARE(e.send(Sci::SCI_GETCURRENTPOS), 0L);
    }

    void keyMapReplacesBuiltInKeys()
    {
        // A user map that binds select-all and the main Return key only.
        QFile map(QDir(KeybindingMap::userKeyMapDir()).filePath(QStringLiteral("user.keymap")));
        QVERIFY(map.open(QIODevice::WriteOnly));
        map.write("<ZelKeymap><CodeEditorWidget>"
                  "<KeyMap name='all' key='Ctrl+A' cmd='SCI_SELECTALL'/>"
                  "<KeyMap name='nl' key='Return' cmd='SCI_NEWLINE'/>"
                  "</CodeEditorWidget></ZelKeymap>");
        map.close();
        QSettings().setValue(QStringLiteral("KitDev/Editor/keyMapName"), QStringLiteral("user"));
        KeybindingMap check;
        QVERIFY(check.load(QStringLiteral("user")));
        QCOMPARE(check.keybindings(QStringLiteral("CodeEditorWidget")).size(), 2);
        CodeEditorWidget& e = sedonaEditor("abc");
        QTest::keyClick(&e, Qt::Key_Return);
        QCOMPARE(text(e), QByteArray("abc\n"));
        // The component's own undo key is gone.
        QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(text(e).startsWith("abc\n"));
        QTest::keyClick(&e, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(e.send(Sci::SCI_GETSELECTIONEND) - e.send(Sci::SCI_GETSELECTIONSTART), e.send(Sci::SCI_GETLENGTH));
    }

    void findWrapsAround_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("expectedStart");
        QTest::newRow("next after last wraps to first") << true << 20 << 0;
        QTest::newRow("next from start") << true << 0 << 0;
        QTest::newRow("previous from start wraps to last") << false << 0 << 14;
    }
    void findWrapsAround()
    {
        QFETCH(bool, forward);
        QFETCH(int, caret);
        QFETCH(int, expectedStart);
        CodeEditorWidget& e = sedonaEditor("Foo x foo y\n  foo");
        e.send(Sci::SCI_GOTOPOS, caret);
        const bool found = forward ? e.findNext(QStringLiteral("foo"), true, false)
                                   : e.findPrevious(QStringLiteral("foo"), true, false);
        QVERIFY(found);
        QCOMPARE(int(e.send(Sci::SCI_GETSELECTIONSTART)), expectedStart);
        QCOMPARE(int(e.send(Sci::SCI_GETSELECTIONEND)), expectedStart + 3);
        QVERIFY(!e.findNext(QStringLiteral("   "), true, false));
        QVERIFY(!e.findNext(QStringLiteral("zzz"), true, false));
        // Case and whole words.
        e.send(Sci::SCI_GOTOPOS, 0);
        QVERIFY(e.findNext(QStringLiteral("foo"), false, false));
        QCOMPARE(int(e.send(Sci::SCI_GETSELECTIONSTART)), 6);
        QVERIFY(!e.findNext(QStringLiteral("fo"), true, true));
    }

    void findNonAsciiByBytes()
    {
        CodeEditorWidget& e = sedonaEditor("// Größe\nx = \"Größe\"");
        e.send(Sci::SCI_GOTOPOS, 5);
        QVERIFY(e.findNext(QStringLiteral("Größe"), false, false));
        QCOMPARE(e.selectedText(), QStringLiteral("Größe"));
        QCOMPARE(int(e.send(Sci::SCI_GETSELECTIONSTART)), 16);
    }

    void replaceAndReplaceAll()
    {
        CodeEditorWidget& e = sedonaEditor("a foo b foo c foo");
        // A selection that does not hold the text only moves to the next match.
        e.send(Sci::SCI_SETSEL, 0, 1);
        QVERIFY(e.replace(QStringLiteral("foo"), QStringLiteral("bar"), false, false));
        QCOMPARE(text(e), QByteArray("a foo b foo c foo"));
        QCOMPARE(e.selectedText(), QStringLiteral("foo"));
        QVERIFY(e.replace(QStringLiteral("foo"), QStringLiteral("bar"), false, false));
        QCOMPARE(text(e), QByteArray("a bar b foo c foo"));
        QCOMPARE(int(e.send(Sci::SCI_GETSELECTIONSTART)), 8);

        // A replacement holding the text ends, and one undo takes it all back.
        e.send(Sci::SCI_EMPTYUNDOBUFFER);
        e.replaceAll(QStringLiteral("foo"), QStringLiteral("foofoo"), false, false);
        QCOMPARE(text(e), QByteArray("a bar b foofoo c foofoo"));
        e.send(Sci::SCI_UNDO);
        QCOMPARE(text(e), QByteArray("a bar b foo c foo"));
        QVERIFY(!e.send(Sci::SCI_CANUNDO));
        e.replaceAll(QStringLiteral("o"), QString(), false, false);
        QCOMPARE(text(e), QByteArray("a bar b f c f"));

        e.send(Sci::SCI_SETREADONLY, 1);
        e.replaceAll(QStringLiteral("a"), QStringLiteral("x"), false, false);
        QCOMPARE(text(e), QByteArray("a bar b f c f"));
    }

    void viewOpensAndSavesEveryByte()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Bytes.sedona"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("a\r\nb", 4) + QByteArray(1, '\0') + QByteArray("c\r\n"));
        }
        auto* handle = new FileHandle(path);
        CodeEditorView view(nullptr);
        QVERIFY(view.init(handle, 7));
        QCOMPARE(view.label(), QStringLiteral("Bytes.sedona"));
        QCOMPARE(view.viewData(3).toString(), path);
        QCOMPARE(view.editor()->documentBytes(), QByteArray("a\nb", 3) + QByteArray(1, '\0') + QByteArray("c\n"));
        QVERIFY(!view.isModified());

        QSignalSpy modified(&view, &CodeEditorView::fileModificationChanged);
        view.editor()->show();
        QTest::keyClicks(view.editor(), QStringLiteral("xy"));
        // One proxy for the first edit after the save point, none after.
        QCOMPARE(handle->m_stack.count(), 1);
        QCOMPARE(modified.count(), 1);
        QCOMPARE(modified.at(0).at(1).toBool(), true);
        QCOMPARE(view.save(), QString());
        QCOMPARE(modified.count(), 2);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray saved = f.readAll();
        QCOMPARE(saved.size(), 8);
        QVERIFY(saved.contains(QByteArray(1, '\0')));
        f.close();
        QTest::keyClicks(view.editor(), QStringLiteral("z"));
        QCOMPARE(handle->m_stack.count(), 2);
        // The window's undo takes back one editor step.
        handle->m_stack.undo();
        QVERIFY(!view.isModified());

        QList<BuildError> errors{{path, 0, 1, QStringLiteral("a")}, {path, 2, 1, QStringLiteral("b")}};
        view.markBuildErrors(errors);
        QCOMPARE(view.editor()->send(Sci::SCI_MARKERNEXT, 0, 1), 0L);
        QCOMPARE(view.editor()->send(Sci::SCI_MARKERNEXT, 1, 1), 2L);
        view.markBuildErrors({{path, 1, 1, QString()}});
        QCOMPARE(view.editor()->send(Sci::SCI_MARKERNEXT, 0, 1), 1L);
        QCOMPARE(view.editor()->send(Sci::SCI_MARKERNEXT, 2, 1), -1L);
    }

    void failedSaveIsReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Gone.sedona"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        CodeEditorView view(nullptr);
        QVERIFY(view.init(new FileHandle(path), 1));
        QTest::keyClicks(view.editor(), QStringLiteral("y"));
        QVERIFY(QDir(dir.path()).removeRecursively());
        const QString error = view.save();
        QVERIFY2(error.contains(path), qPrintable(error));
        QVERIFY(view.isModified());

        CodeEditorView missing(nullptr);
        QVERIFY(!missing.init(new FileHandle(dir.filePath(QStringLiteral("none.sedona"))), 2));
        QCOMPARE(missing.filePath(), QString());
    }

    void withoutThemeAndZoom()
    {
        QSettings().setValue(QStringLiteral("KitDev/Editor/Theme"), QStringLiteral("missing"));
        LogCapture log;
        CodeEditorWidget& e = sedonaEditor("class A {}");
        QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("failed to load theme file: ")), 2);
        QCOMPARE(text(e), QByteArray("class A {}"));
        // No fold margin symbols without a theme.
        QCOMPARE(e.send(Sci::SCI_GETMARGINTYPEN, 2), long(Sci::SC_MARGIN_SYMBOL));
        QCOMPARE(e.send(Sci::SCI_GETMARGINMASKN, 2), 0L);

        e.zoomIn();
        e.zoomIn();
        QCOMPARE(QSettings().value(QStringLiteral("KitDev/Editor/zoomFactor")).toDouble(), 2.0);
        // A new editor starts with the stored zoom.
        CodeEditorWidget& f = sedonaEditor("");
        QCOMPARE(f.send(Sci::SCI_GETZOOM), 2L);
        f.zoomOriginal();
        QCOMPARE(QSettings().value(QStringLiteral("KitDev/Editor/zoomFactor")).toDouble(), 0.0);
    }

    void languageBySuffix_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("lexer");
        QTest::newRow("xml") << "A.XML" << int(Sci::SCLEX_XML);
        QTest::newRow("sedona") << "b.Sedona" << int(Sci::SCLEX_CONTAINER);
        QTest::newRow("header") << "c.H" << int(Sci::SCLEX_CPP);
        QTest::newRow("other") << "d.txt" << int(Sci::SCLEX_NULL);
    }
    void languageBySuffix()
    {
        QFETCH(QString, file);
        QFETCH(int, lexer);
        CodeEditorWidget e;
        e.initEditor();
        e.initLexer(file);
        QCOMPARE(int(e.send(Sci::SCI_GETLEXER)), lexer);
    }
};

QTEST_MAIN(TestCodeEditor)
#include "tst_code_editor.moc"
