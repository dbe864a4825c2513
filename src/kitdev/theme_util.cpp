/*
 * Parses an XML colour theme, indexes its Style elements by name and resolves the references that
 * other elements make to them. load() finds the file and passes its bytes to setContent(), which
 * fills the lazily created document and m_styles. globalStyles() and lexerStyles() read both, so
 * they give results only after content was accepted. The static helpers then take colours and font
 * flags from the elements those two return.
 */
#include "theme_util.h"

#include "app_paths.h"
#include "logger.h"
#include "plain_name.h"

#include <QFile>

ThemeUtil::ThemeUtil(QObject* parent) : QObject(parent) {}

ThemeUtil::~ThemeUtil()
{
    // Still null when doc() was never called; deleting a null pointer does nothing.
    delete m_document;
    LOG_TRACE() << "destructor";
}

QDomDocument& ThemeUtil::doc()
{
    if (!m_document)
        m_document = new QDomDocument;
    return *m_document;
}

QString ThemeUtil::themeDir()
{
    return makeSubDirs(QStringLiteral("default_config/KitDev/Theme"), appDataDir()).absolutePath();
}

bool ThemeUtil::load(const QString& themeName)
{
    // Cleared before the checks because setContent() only adds to the map. After a load that stops
    // early the document may still hold the former theme, but its references then resolve to
    // nothing.
    m_styles.clear();
    if (!isPlainFileName(themeName)) {
        LOG_WARN() << "invalid theme name: " << themeName;
        return false;
    }
    const QDir dir(themeDir());
    if (!dir.exists())
        return false;
    const QString path = dir.filePath(QStringLiteral("%1.theme").arg(themeName));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_WARN() << "open file" << path << " failed:" << file.errorString();
        return false;
    }
    return setContent(file.readAll());
}

bool ThemeUtil::setContent(const QByteArray& data)
{
    const QString text = QString::fromUtf8(data);
    doc().clear();
    QString message;
    int line = 0;
    int column = 0;
    if (!doc().setContent(text, false, &message, &line, &column)) {
        LOG_WARN() << "ThemeUtil: parse error at line " << line << ", " << "column " << column << ": "
                   << message;
        return false;
    }
    const QDomElement root = doc().documentElement();
    if (root.tagName() != QLatin1String("ZelKitDev")) {
        LOG_WARN() << "invalid theme data format";
        return false;
    }
    // The search covers descendants at any depth. When two styles share a name, the later one
    // replaces the earlier in the map.
    const QDomNodeList styles = root.elementsByTagName(QStringLiteral("Style"));
    for (int i = 0; i < styles.size(); ++i) {
        const QDomElement e = styles.at(i).toElement();
        m_styles.insert(e.attribute(QStringLiteral("name")), e);
    }
    return true;
}

// Maps the tag name of each child of GlobalStyles to the Style element its styleName refers to.
// The theme must hold exactly one GlobalStyles element, otherwise the map is empty; a child whose
// style is unknown is left out and the rest is kept.
QMap<QString, QDomElement> ThemeUtil::globalStyles()
{
    QMap<QString, QDomElement> result;
    const QDomNodeList globals = doc().elementsByTagName(QStringLiteral("GlobalStyles"));
    if (globals.size() != 1) {
        LOG_WARN() << "GlobalStyles node count is not 1";
        return result;
    }
    for (QDomElement child = globals.at(0).firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString styleName = child.attribute(QStringLiteral("styleName"));
        const auto it = m_styles.constFind(styleName);
        if (it == m_styles.constEnd()) {
            LOG_WARN() << "can not find style defination for name: " << styleName;
            continue;
        }
        result.insert(child.tagName(), it.value());
    }
    return result;
}

QMap<int, QDomElement> ThemeUtil::lexerStyles(const QString& lexerKey)
{
    QMap<int, QDomElement> result;
    QDomElement chosen;
    const QDomNodeList lexers = doc().elementsByTagName(QStringLiteral("LexerType"));
    for (int i = 0; i < lexers.size(); ++i) {
        const QDomElement e = lexers.at(i).toElement();
        // A name match ends the search. An extension match leaves only the inner loop, so a later
        // lexer can still win by its name, and among several extension matches the last one
        // counts.
        if (e.attribute(QStringLiteral("name")).compare(lexerKey, Qt::CaseInsensitive) == 0) {
            chosen = e;
            break;
        }
        const QStringList exts = e.attribute(QStringLiteral("ext")).split(QLatin1Char(','));
        for (const QString& ext : exts) {
            if (ext.trimmed().compare(lexerKey, Qt::CaseInsensitive) == 0) {
                chosen = e;
                break;
            }
        }
    }
    if (chosen.isNull())
        return result;
    const QDomNodeList links = chosen.elementsByTagName(QStringLiteral("StyleLink"));
    for (int i = 0; i < links.size(); ++i) {
        const QDomElement link = links.at(i).toElement();
        const QString styleName = link.attribute(QStringLiteral("styleName"));
        const auto it = m_styles.constFind(styleName);
        if (it == m_styles.constEnd()) {
            LOG_WARN() << "can not find style defination for name: " << styleName;
            continue;
        }
        const QString idText = link.attribute(QStringLiteral("styleID"));
        bool ok = false;
        const uint id = idText.toUInt(&ok, 10);
        // The map is keyed by int, so ids above 2147483647 are refused along with text that is no
        // plain decimal number, such as "-1" or an empty id.
        if (!ok || id > uint(std::numeric_limits<int>::max())) {
            LOG_WARN() << "invalid styleID: " << idText << " styleName: " << styleName;
            continue;
        }
        result.insert(int(id), it.value());
    }
    return result;
}

QColor ThemeUtil::parseColor(const QString& value)
{
    QString text = value;
    if (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    // Turns the order of the digit pairs round: "#11223344" becomes "44332211", which is read as
    // alpha 0x44, red 0x33, green 0x22 and blue 0x11.
    QString reversed;
    for (int i = 0; i < text.size(); i += 2)
        reversed.prepend(text.mid(i, 2));
    // Eight hexadecimal digits at most, and nothing else (no sign, no blanks).
    if (reversed.isEmpty() || reversed.size() > 8)
        return QColor();
    for (const QChar c : reversed) {
        if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7f)
            return QColor();
    }
    // At most eight checked hexadecimal digits are left here, so the number fits 32 bits.
    bool ok = false;
    const uint number = reversed.toUInt(&ok, 16);
    if (!ok)
        return QColor();
    return QColor::fromRgba(number);
}

QColor ThemeUtil::getColor(const QDomElement& style, const QString& attribute)
{
    // A missing attribute reads as empty text, for which parseColor() returns an invalid colour;
    // callers can test it with isValid().
    return parseColor(style.attribute(attribute));
}

QColor ThemeUtil::fgColor(const QDomElement& style) { return getColor(style, QStringLiteral("fgColor")); }
QColor ThemeUtil::bgColor(const QDomElement& style) { return getColor(style, QStringLiteral("bgColor")); }

// Compares whole entries of the comma-separated list, ignoring case and surrounding blanks: " Bold
// , italic" contains "bold", while "bolder" does not.
bool ThemeUtil::hasFontStyle(const QDomElement& style, const QString& word)
{
    const QStringList parts = style.attribute(QStringLiteral("fontStyle")).split(QLatin1Char(','));
    for (const QString& part : parts) {
        if (part.trimmed().compare(word, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool ThemeUtil::isBold(const QDomElement& style) { return hasFontStyle(style, QStringLiteral("bold")); }
bool ThemeUtil::isItalic(const QDomElement& style) { return hasFontStyle(style, QStringLiteral("italic")); }
