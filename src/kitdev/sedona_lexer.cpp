#include "sedona_lexer.h"

#include <Qsci/qsciscintillabase.h>

#include <QByteArray>
#include <QSet>

#include <cctype>
#include <cstring>
#include <vector>

namespace SedonaLexer {

namespace {

using Sci = QsciScintillaBase;

const QSet<QByteArray>& keywords()
{
    static const QSet<QByteArray> words = [] {
        QSet<QByteArray> set;
        const char* const list[] = {
            "abstract", "action", "assert", "bool", "break", "byte", "case", "class", "const",
            "continue", "default", "define", "do", "double", "else", "enum", "extends", "false",
            "final", "float", "for", "foreach", "goto", "if", "inline", "int", "internal", "long",
            "native", "new", "null", "override", "private", "property", "protected", "public",
            "return", "short", "static", "str", "super", "switch", "this", "true", "virtual",
            "void", "while", "delete", "sizeof", "const"};
        for (const char* w : list)
            set.insert(QByteArray(w));
        return set;
    }();
    return words;
}

inline bool isIdentStart(unsigned char c) { return c == '_' || std::isalpha(c) || c >= 0x80; }
inline bool isIdentChar(unsigned char c) { return c == '_' || std::isalnum(c) || c >= 0x80; }

} // namespace

bool isKeyword(const char* word, int length)
{
    return keywords().contains(QByteArray::fromRawData(word, length));
}

void styleTo(QsciScintillaBase* editor, int endPos)
{
    const long docLength = editor->SendScintilla(Sci::SCI_GETLENGTH);
    if (endPos > docLength || endPos < 0)
        endPos = int(docLength);
    const long endStyled = editor->SendScintilla(Sci::SCI_GETENDSTYLED);
    const long firstLine = editor->SendScintilla(Sci::SCI_LINEFROMPOSITION, endStyled);
    const long start = editor->SendScintilla(Sci::SCI_POSITIONFROMLINE, firstLine);
    // Finish on a line end, so that every line styled here is styled whole.
    const long lastLine = editor->SendScintilla(Sci::SCI_LINEFROMPOSITION, long(endPos));
    const long end = editor->SendScintilla(Sci::SCI_GETLINEENDPOSITION, lastLine) < docLength
        ? editor->SendScintilla(Sci::SCI_POSITIONFROMLINE, lastLine + 1)
        : docLength;
    if (end <= start)
        return;

    QByteArray text(int(end - start), '\0');
    editor->SendScintilla(Sci::SCI_GETTEXTRANGE, start, end, text.data());
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.constData());
    const int n = text.size();

    // A block comment that is still open at the start of the first line.
    bool inBlock = false;
    if (start >= 2 && editor->SendScintilla(Sci::SCI_GETSTYLEAT, start - 1) == CommentBlock) {
        char tail[3] = {0, 0, 0};
        editor->SendScintilla(Sci::SCI_GETTEXTRANGE, start - 2, start, tail);
        const bool closed = tail[0] == '*' && tail[1] == '/'
            && !(start >= 3 && editor->SendScintilla(Sci::SCI_GETSTYLEAT, start - 3) != CommentBlock);
        inBlock = !closed;
    }

    std::vector<char> styles(static_cast<size_t>(n), static_cast<char>(Whitespace));
    int i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (inBlock) {
            const int from = i;
            while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/'))
                ++i;
            if (i < n) {
                i += 2;
                inBlock = false;
            }
            std::memset(&styles[size_t(from)], CommentBlock, size_t(i - from));
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            const int from = i;
            while (i < n && s[i] != '\n' && s[i] != '\r')
                ++i;
            std::memset(&styles[size_t(from)], CommentLine, size_t(i - from));
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            styles[size_t(i)] = styles[size_t(i) + 1] = CommentBlock;
            i += 2;
            inBlock = true;
            continue;
        }
        if (c == '"' || c == '\'') {
            const int from = i;
            ++i;
            while (i < n && s[i] != c && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < n && s[i + 1] != '\n')
                    ++i;
                ++i;
            }
            if (i < n && s[i] == c)
                ++i;
            std::memset(&styles[size_t(from)], c == '"' ? String : Character, size_t(i - from));
            continue;
        }
        if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(s[i + 1]))) {
            const int from = i;
            while (i < n && (std::isalnum(s[i]) || s[i] == '.' || s[i] == '_'))
                ++i;
            std::memset(&styles[size_t(from)], Number, size_t(i - from));
            continue;
        }
        if (isIdentStart(c)) {
            const int from = i;
            while (i < n && isIdentChar(s[i]))
                ++i;
            const bool kw = isKeyword(reinterpret_cast<const char*>(s + from), i - from);
            std::memset(&styles[size_t(from)], kw ? Keyword : Identifier, size_t(i - from));
            continue;
        }
        if (c == '@') {
            const int from = i++;
            while (i < n && isIdentChar(s[i]))
                ++i;
            std::memset(&styles[size_t(from)], Annotation, size_t(i - from));
            continue;
        }
        if (c == '{' || c == '}')
            styles[size_t(i)] = Brace;
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            styles[size_t(i)] = Whitespace;
        else
            styles[size_t(i)] = Operator;
        ++i;
    }

    editor->SendScintilla(Sci::SCI_STARTSTYLING, static_cast<unsigned long>(start), 0L);
    editor->SendScintilla(Sci::SCI_SETSTYLINGEX, uintptr_t(n), styles.data());

    // Fold levels by brace depth: a line's level is the depth at its start; a
    // line that opens more blocks than it closes is a fold header.
    int depth = 0;
    if (firstLine > 0)
        depth = int(editor->SendScintilla(Sci::SCI_GETFOLDLEVEL, firstLine) & Sci::SC_FOLDLEVELNUMBERMASK)
            - Sci::SC_FOLDLEVELBASE;
    if (depth < 0)
        depth = 0;
    long line = firstLine;
    int lineDepth = depth;
    int opened = 0;
    for (int k = 0; k <= n; ++k) {
        if (k == n || s[k] == '\n') {
            int level = Sci::SC_FOLDLEVELBASE + lineDepth;
            if (depth > lineDepth)
                level |= Sci::SC_FOLDLEVELHEADERFLAG;
            if (editor->SendScintilla(Sci::SCI_GETFOLDLEVEL, line) != level)
                editor->SendScintilla(Sci::SCI_SETFOLDLEVEL, line, long(level));
            if (k == n)
                break;
            ++line;
            lineDepth = depth;
            opened = 0;
            continue;
        }
        if (styles[size_t(k)] == Brace) {
            if (s[k] == '{') {
                ++depth;
                ++opened;
            } else if (depth > 0) {
                --depth;
            }
        }
    }
    Q_UNUSED(opened);
}

} // namespace SedonaLexer
