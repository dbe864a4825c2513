#include "sedona_lexer.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace SedonaLexer {

namespace {

using Sci = QsciScintillaBase;

// The range pointer comes back as the editing component's long.
static_assert(sizeof(long) >= sizeof(void*), "a pointer must fit in the editing component's result");

// The keywords, sorted: those of one initial are together.
constexpr std::string_view kKeywords[] = {
    "abstract", "action", "assert", "bool", "break", "byte", "case", "class", "const", "continue",
    "default", "define", "delete", "do", "double", "else", "enum", "extends", "false", "final",
    "float", "for", "foreach", "goto", "if", "inline", "int", "internal", "long", "native",
    "new", "null", "override", "private", "property", "protected", "public", "return", "short", "sizeof",
    "static", "str", "super", "switch", "this", "true", "virtual", "void", "while"};
constexpr size_t kLongestKeyword = 9;

constexpr bool sortedKeywords()
{
    for (size_t i = 1; i < std::size(kKeywords); ++i) {
        if (!(kKeywords[i - 1] < kKeywords[i]))
            return false;
    }
    return true;
}
static_assert(sortedKeywords(), "the keywords must be sorted and unique");

// The keywords of each initial, from 'a' to 'z': a stretch of the sorted list.
struct Initial
{
    size_t from = 0;
    size_t to = 0;
};

constexpr std::array<Initial, 26> initials()
{
    std::array<Initial, 26> table{};
    for (size_t k = 0; k < std::size(kKeywords); ++k) {
        Initial& initial = table[size_t(kKeywords[k][0] - 'a')];
        if (initial.to == 0)
            initial.from = k;
        initial.to = k + 1;
    }
    return table;
}
constexpr std::array<Initial, 26> kInitials = initials();

// The classes of a byte, by ASCII: the lexer does not follow the locale.
enum CharClass : unsigned char {
    IdentStart = 1,  // letters, '_' and every byte over 0x7f
    IdentChar = 2,   // those and digits
    Digit = 4,
    NumberChar = 8,  // letters, digits, '.' and '_'
    Blank = 16,      // ' ', '\t' and '\r'
};

constexpr std::array<unsigned char, 256> charClasses()
{
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        unsigned char k = 0;
        if (letter || c == '_' || c >= 0x80)
            k |= IdentStart | IdentChar;
        if (digit)
            k |= IdentChar | Digit;
        if (letter || digit || c == '.' || c == '_')
            k |= NumberChar;
        if (c == ' ' || c == '\t' || c == '\r')
            k |= Blank;
        classes[size_t(c)] = k;
    }
    return classes;
}
constexpr std::array<unsigned char, 256> kClasses = charClasses();

inline bool is(unsigned char c, CharClass k) { return kClasses[c] & k; }

// Hands the styles and the fold levels of a styled stretch to the editing
// component a slice at a time, so that neither needs a copy of the whole
// stretch. Styles are handed over when a slice is full: the component's
// notices of the change may run handlers, so the lexer gives a style last
// for each run and reads the text again before the next one.
class Output
{
public:
    Output(QsciScintillaBase* editor, long start, long firstLine) : m_editor(editor), m_line(firstLine)
    {
        m_levels.reserve(kLevels);
        m_editor->SendScintilla(Sci::SCI_STARTSTYLING, static_cast<unsigned long>(start), 0L);
    }

    void style(char style, size_t count)
    {
        while (count > 0) {
            const size_t take = std::min(count, kStyles - m_styleCount);
            std::memset(m_styles + m_styleCount, style, take);
            m_styleCount += take;
            count -= take;
            if (m_styleCount == kStyles)
                flush();
        }
    }

    void style(char style)
    {
        m_styles[m_styleCount++] = style;
        if (m_styleCount == kStyles)
            flush();
    }

    void level(int level) { m_levels.push_back(level); }

    void flush()
    {
        if (m_styleCount > 0)
            m_editor->SendScintilla(Sci::SCI_SETSTYLINGEX, uintptr_t(m_styleCount), m_styles);
        // The component tells of a level only when it changes.
        for (const int level : m_levels)
            m_editor->SendScintilla(Sci::SCI_SETFOLDLEVEL, static_cast<unsigned long>(m_line++), long(level));
        m_styleCount = 0;
        m_levels.clear();
        m_handedOver = true;
    }

    // The levels are handed over with the styles, or once this many wait.
    bool levelsFull() const { return m_levels.size() >= kLevels; }
    // Whether anything was handed over since the last call.
    bool handedOver() { return std::exchange(m_handedOver, false); }

private:
    static constexpr size_t kStyles = 32 * 1024;
    static constexpr size_t kLevels = 4096;
    QsciScintillaBase* m_editor;
    long m_line;
    size_t m_styleCount = 0;
    bool m_handedOver = false;
    std::vector<int> m_levels;
    char m_styles[kStyles];
};

} // namespace

bool isKeyword(const char* word, int length)
{
    if (length < 2 || size_t(length) > kLongestKeyword)
        return false;
    const unsigned char first = static_cast<unsigned char>(word[0]);
    if (first < 'a' || first > 'z')
        return false;
    const Initial& initial = kInitials[size_t(first - 'a')];
    for (size_t k = initial.from; k < initial.to; ++k) {
        if (kKeywords[k].size() == size_t(length) && std::memcmp(kKeywords[k].data(), word, size_t(length)) == 0)
            return true;
    }
    return false;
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

    // A block comment that is still open at the start of the first line.
    bool inBlock = false;
    if (start >= 2 && editor->SendScintilla(Sci::SCI_GETSTYLEAT, start - 1) == CommentBlock) {
        char tail[3] = {0, 0, 0};
        editor->SendScintilla(Sci::SCI_GETTEXTRANGE, start - 2, start, tail);
        const bool closed = tail[0] == '*' && tail[1] == '/'
            && !(start >= 3 && editor->SendScintilla(Sci::SCI_GETSTYLEAT, start - 3) != CommentBlock);
        inBlock = !closed;
    }

    // Fold levels by brace depth: a line's level is the depth at its start; a
    // line that opens more blocks than it closes is a fold header.
    int depth = 0;
    if (firstLine > 0)
        depth = int(editor->SendScintilla(Sci::SCI_GETFOLDLEVEL, firstLine) & Sci::SC_FOLDLEVELNUMBERMASK)
            - Sci::SC_FOLDLEVELBASE;
    if (depth < 0)
        depth = 0;
    int lineDepth = depth;
    auto lineLevel = [&]() {
        int level = Sci::SC_FOLDLEVELBASE + lineDepth;
        if (depth > lineDepth)
            level |= Sci::SC_FOLDLEVELHEADERFLAG;
        return level;
    };

    // The text is read where the component keeps it; the range pointer moves
    // the component's gap only when the gap lies inside the range.
    const int n = int(end - start);
    auto textAt = [&]() {
        return reinterpret_cast<const unsigned char*>(
            intptr_t(editor->SendScintilla(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), long(n))));
    };
    const unsigned char* s = textAt();
    if (!s)
        return;
    Output out(editor, start, firstLine);
    // The lines ended in s[from, to).
    auto endLines = [&](int from, int to) {
        const unsigned char* p = s + from;
        const unsigned char* const stop = s + to;
        while ((p = static_cast<const unsigned char*>(std::memchr(p, '\n', size_t(stop - p)))) != nullptr) {
            out.level(lineLevel());
            lineDepth = depth;
            ++p;
        }
    };

    int i = 0;
    while (i < n) {
        if (out.levelsFull())
            out.flush();
        // After a slice handed over, the text is looked up again; a change of
        // its length by a handler of the component's notices ends the
        // styling, which the component then asks for again.
        if (out.handedOver()) {
            if (editor->SendScintilla(Sci::SCI_GETLENGTH) != docLength || !(s = textAt()))
                return;
        }
        const unsigned char c = s[i];
        if (inBlock) {
            const int from = i;
            // The first "*/" from here on, or the end.
            while (i < n) {
                const void* star = std::memchr(s + i, '*', size_t(n - i));
                i = star ? int(static_cast<const unsigned char*>(star) - s) : n;
                if (i == n || (i + 1 < n && s[i + 1] == '/'))
                    break;
                ++i;
            }
            if (i < n) {
                i += 2;
                inBlock = false;
            }
            // Braces in a comment do not count: only line ends.
            endLines(from, i);
            out.style(CommentBlock, size_t(i - from));
            continue;
        }
        if (is(c, Blank)) {
            const int from = i++;
            while (i < n && is(s[i], Blank))
                ++i;
            out.style(Whitespace, size_t(i - from));
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            const int from = i;
            while (i < n && s[i] != '\n' && s[i] != '\r')
                ++i;
            out.style(CommentLine, size_t(i - from));
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            out.style(CommentBlock, 2);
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
            out.style(c == '"' ? String : Character, size_t(i - from));
            continue;
        }
        if (is(c, Digit) || (c == '.' && i + 1 < n && is(s[i + 1], Digit))) {
            const int from = i;
            while (i < n && is(s[i], NumberChar))
                ++i;
            out.style(Number, size_t(i - from));
            continue;
        }
        if (is(c, IdentStart)) {
            const int from = i;
            while (i < n && is(s[i], IdentChar))
                ++i;
            const bool kw = isKeyword(reinterpret_cast<const char*>(s + from), i - from);
            out.style(kw ? Keyword : Identifier, size_t(i - from));
            continue;
        }
        if (c == '@') {
            const int from = i++;
            while (i < n && is(s[i], IdentChar))
                ++i;
            out.style(Annotation, size_t(i - from));
            continue;
        }
        ++i;
        if (c == '{') {
            out.style(Brace);
            ++depth;
        } else if (c == '}') {
            out.style(Brace);
            if (depth > 0)
                --depth;
        } else if (c == '\n') {
            out.level(lineLevel());
            lineDepth = depth;
            out.style(Whitespace);
        } else {
            out.style(Operator);
        }
    }
    // The line after the last line end, or the last line when the text ends
    // without one.
    out.level(lineLevel());
    out.flush();
}

} // namespace SedonaLexer
