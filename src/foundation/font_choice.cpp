#include "font_choice.h"

#include <QFontDatabase>
#include <QStringList>

#include <cstdlib>
#include <utility>

namespace {

// The width a style name gives ("Condensed Bold" is 75), 100 for none.
int styleNameStretch(const QString& style)
{
    static const std::pair<const char*, int> widths[] = {
        {"ultracondensed", QFont::UltraCondensed}, {"extracondensed", QFont::ExtraCondensed},
        {"semicondensed", QFont::SemiCondensed},   {"condensed", QFont::Condensed},
        {"ultraexpanded", QFont::UltraExpanded},   {"extraexpanded", QFont::ExtraExpanded},
        {"semiexpanded", QFont::SemiExpanded},     {"expanded", QFont::Expanded},
    };
    QString key = style.toLower();
    key.remove(QLatin1Char(' '));
    key.remove(QLatin1Char('-'));
    for (const auto& [word, stretch] : widths) {
        if (key.contains(QLatin1String(word)))
            return stretch;
    }
    return QFont::Unstretched;
}

int fontStretch(const QFont& font)
{
    return font.stretch() == QFont::AnyStretch ? int(QFont::Unstretched) : font.stretch();
}

// How far a style of the family is from the font: the slant first, then
// the weight, then the width.
int styleDistance(const QFont& font, const QString& family, const QString& style)
{
    const QFont candidate = QFontDatabase::font(family, style, 10);
    int distance = std::abs(int(candidate.weight()) - int(font.weight()));
    if (candidate.style() != font.style()) {
        const bool bothSlanted = candidate.style() != QFont::StyleNormal && font.style() != QFont::StyleNormal;
        distance += bothSlanted ? 50 : 10000;
    }
    distance += 4 * std::abs(styleNameStretch(style) - fontStretch(font));
    return distance;
}

} // namespace

QString fontOwnStyle(const QFont& font)
{
    const QString family = font.family();
    const QStringList styles = QFontDatabase::styles(family);
    if (!font.styleName().isEmpty() && styles.contains(font.styleName()))
        return font.styleName();
    QString best;
    int bestDistance = 0;
    for (const QString& style : styles) {
        const int distance = styleDistance(font, family, style);
        if (best.isEmpty() || distance < bestDistance) {
            best = style;
            bestDistance = distance;
        }
    }
    return best;
}

bool isPlainFontStyle(const QFont& font)
{
    if (font.styleName().isEmpty())
        return font.weight() == QFont::Normal && font.style() == QFont::StyleNormal
               && fontStretch(font) == QFont::Unstretched;
    // A named style is the plain one when the family gives it for plain.
    QFont plain(font.family(), font.pointSize());
    return fontOwnStyle(plain) == font.styleName();
}

FontChoice::FontChoice(const QFont& current)
    : m_current(current)
    , m_start(current)
{
    const QString own = fontOwnStyle(current);
    if (!own.isEmpty())
        m_start.setStyleName(own);
}

QFont FontChoice::result(const QFont& chosen) const
{
    const bool sameFamily = chosen.family() == m_current.family();
    const bool sameStyle = sameFamily && !m_start.styleName().isEmpty() && chosen.styleName() == m_start.styleName();
    // The dialog's sizes are whole points: a size it shows as it was given is unchanged.
    const bool sameSize = chosen.pointSize() == m_current.pointSize()
                          || (m_current.pointSizeF() > 0 && chosen.pointSize() == qRound(m_current.pointSizeF()));
    const bool sameLines = chosen.underline() == m_current.underline() && chosen.strikeOut() == m_current.strikeOut();
    if ((sameStyle || chosen == m_start) && sameSize && sameLines)
        return m_current;
    QFont font = m_current;
    if (!sameFamily)
        font.setFamilies(chosen.families().isEmpty() ? QStringList{chosen.family()} : chosen.families());
    if (!sameSize && chosen.pointSizeF() > 0)
        font.setPointSizeF(chosen.pointSizeF());
    font.setUnderline(chosen.underline());
    font.setStrikeOut(chosen.strikeOut());
    if (sameStyle)
        return font;
    font.setWeight(chosen.weight());
    font.setStyle(chosen.style());
    const int stretch = styleNameStretch(chosen.styleName());
    if (stretch != QFont::Unstretched || m_current.stretch() != QFont::AnyStretch)
        font.setStretch(stretch);
    QFont unnamed = font;
    if (!unnamed.styleName().isEmpty())
        unnamed.setStyleName(QString());
    // A style its weight, slant and width give needs no name; another one
    // (a family's own naming) is kept by name.
    if (chosen.styleName().isEmpty() || fontOwnStyle(unnamed) == chosen.styleName())
        return unnamed;
    font.setStyleName(chosen.styleName());
    return font;
}
