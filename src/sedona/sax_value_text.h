#pragma once

// Slot values in an application file (.sax) in the form the Sedona compiler
// reads and writes: bools "true", "false" or "null"; bytes, shorts, ints and
// longs (enumerations and times included) as decimal numbers; floats and
// doubles as the shortest decimal that reads back to the same number, "null"
// for the null value, "Infinity" and "-Infinity"; buffers in Base64; texts
// with the compiler's escapes (\\, \", \$, \n, \r, \t and \0).

#include <QString>

class Value;

QString saxValueText(const Value& value);

// Reads a value's text of an application file: the compiler's form, or the
// display texts (range names, a bool's true and false texts, rounded
// numbers) that older files of the simulator hold. False when the text is
// none of these; the value then stays as it was.
bool readSaxValueText(Value* value, const QString& text);

// A text in the compiler's escaped form, and back. Reading keeps a
// backslash that starts none of the escapes as it is.
QString saxEscapedText(const QString& text);
QString saxUnescapedText(const QString& text);
