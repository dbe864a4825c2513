#pragma once

// The Sedona language lexer of the code editor: a container lexer that
// styles and folds the document on the editing component's request.

class QsciScintillaBase;

namespace SedonaLexer {

enum Style {
    Brace = 0,        // "{" and "}" only, so that they form runs of their own
    CommentLine = 1,
    CommentBlock = 2,
    Number = 3,
    String = 4,
    Character = 5,
    Identifier = 6,
    Operator = 7,
    Keyword = 8,
    Whitespace = 9,
    Annotation = 10,  // "@" facets
};

// Styles from the start of the line holding the end of the styled part up to
// endPos, and sets the fold levels of the lines it styled.
void styleTo(QsciScintillaBase* editor, int endPos);

bool isKeyword(const char* word, int length);

} // namespace SedonaLexer
