#pragma once

// Reader of the code editor's colour themes: "<data>/default_config/KitDev/Theme/<name>.theme".

#include <QColor>
#include <QDomDocument>
#include <QDomElement>
#include <QMap>
#include <QObject>

class ThemeUtil : public QObject
{
public:
    explicit ThemeUtil(QObject* parent = nullptr);
    ~ThemeUtil() override;

    // The folder of the theme files, created when missing.
    static QString themeDir();

    bool load(const QString& themeName);
    bool setContent(const QByteArray& data);
    QMap<QString, QDomElement> globalStyles();
    QMap<int, QDomElement> lexerStyles(const QString& lexerKey);

    static QColor fgColor(const QDomElement& style);
    static QColor bgColor(const QDomElement& style);
    static QColor getColor(const QDomElement& style, const QString& attribute);
    // The theme's colour text in Scintilla's byte order (see the theme format).
    static QColor parseColor(const QString& text);
    static bool isBold(const QDomElement& style);
    static bool isItalic(const QDomElement& style);
    static bool hasFontStyle(const QDomElement& style, const QString& word);

private:
    QDomDocument& doc();

    QDomDocument* m_document = nullptr;
    QMap<QString, QDomElement> m_styles;
};
