#pragma once

// The program's font dialogs start on the font's own style and give the
// font back unchanged when the user changed nothing.
//
// A QFont names its style by weight, slant and stretch, while a family
// names its styles by text ("Book", "Oblique", "Condensed Bold"). Left to
// itself a font dialog looks for a style named after the weight ("Normal",
// "Regular") and, in a family that has none of that name, preselects the
// first style of its list (an italic one, say): OK then changes the font.

#include <QFont>
#include <QString>

// The style of the font's family that matches the font's weight, slant and
// stretch best; empty when the family has no styles here.
QString fontOwnStyle(const QFont& font);

// Whether the font is the plain one of its family: normal weight, upright
// and of normal width.
bool isPlainFontStyle(const QFont& font);

// One run of a font dialog for a font:
//     FontChoice choice(current);
//     dialog->setCurrentFont(choice.start());
//     ... accepted: use choice.result(dialog->selectedFont())
class FontChoice
{
public:
    explicit FontChoice(const QFont& current);

    // The font the dialog starts from: the current one with its own style named.
    QFont start() const { return m_start; }
    // The font to use for the dialog's answer: the current font when the
    // answer shows it as the dialog started, else the current font with what
    // was chosen of family, size, style, underline and strike-out (its other
    // settings are kept). A style's name is kept only where weight, slant
    // and width do not already give that style.
    QFont result(const QFont& chosen) const;

private:
    QFont m_current;
    QFont m_start;
};
