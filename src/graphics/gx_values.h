#pragma once

// Value helpers shared by the page document and the widgets: the font text
// of page files, the comparison of stored and new property values, and the
// containment of paths named by page and library content.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QVariant>

namespace GxValues {

// The ten-field font text of page files: family, point size, pixel size,
// style hint, weight (0..99 scale), style, underline, strike-out, fixed
// pitch, raw mode.
QString fontToText(const QFont& font);
// A font set from a font text (ten fields or the toolkit's longer form);
// false leaves the font unchanged.
bool fontFromText(QFont& font, const QString& text);

// The colour text "r,g,b,a" (alpha optional when read; three parts give an
// opaque colour; another number of parts, or a part out of 0..255, gives an
// invalid colour; a part that is no number counts as 0).
QString colorToText(const QColor& color);
QColor textToColor(const QString& text);
// The rectangle text "x,y,width,height"; another number of parts reads as
// the null rectangle.
QString rectToText(const QRect& rect);
QRect textToRect(const QString& text);

// A stored or typed value as the text a page holds: colours, rectangles and
// fonts in their page encodings, anything else as the toolkit converts it.
QString valueToText(const QVariant& value);

// Whether two property values are equal, converting between types as a
// stored text and a typed value need: "10" equals 10, "1" equals true.
bool sameValue(const QVariant& a, const QVariant& b);

// Whether the path lies at or below the root folder; ".." is resolved and,
// for existing files, links too. Case-sensitive.
bool isInside(const QString& path, const QString& root);
// Whether the path lies inside the application folder.
bool isInsideApp(const QString& path);

// The form of an image path written to a page: relative to the application
// folder when it lies there (an image outside "graphics/assets" is imported
// into it first); a path outside the application folder is kept as it is
// and not copied.
QString imagePathForWrite(const QString& path);

} // namespace GxValues
