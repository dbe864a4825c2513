#pragma once

#include "config_dialog.h"

#include <QFont>
#include <QIcon>
#include <QStringList>

// The kit development window's options dialog (a ConfigDialog whose addPages
// it overrides) shows, in this order, the Editor page, the Shortcut page, the
// Theme page and the Snippet page. The Shortcut and Snippet pages host the key
// binding and snippet panels of the kit development environment and live with
// them.

// The kit code editor's font until the user picks one: a monospace family
// that is installed, at 18 points.
QFont defaultCodeEditorFont();

// "Editor": tab, font, caret and display settings of the kit code editor
// (settings group "KitDev/Editor").
class KitBuilderEditorConfigurationPage : public Page
{
    Q_OBJECT
public:
    explicit KitBuilderEditorConfigurationPage(QWidget* parent = nullptr);

    bool save() override;
    bool isModified() const override;
    static QString title();
    static QIcon icon();

    QFont chosenFont() const { return m_font; }
    void setChosenFont(const QFont& font);

protected slots:
    void restoreDefaults();
    void changeFont();

private:
    // The values save() writes, by key.
    QVariantMap valuesToSave() const;
    void updateFontLabel();

    QFont m_font;
};

// "Theme": one radio button and preview per theme file of
// "data/default_config/KitDev/Theme".
class KitBuilderThemeConfigurationPage : public Page
{
    Q_OBJECT
public:
    explicit KitBuilderThemeConfigurationPage(QWidget* parent = nullptr);

    bool save() override;
    bool isModified() const override;
    static QString title();
    static QIcon icon();

    QStringList themeFiles() const { return m_themeFiles; }
    QString selectedTheme() const { return m_selectedTheme; }

protected slots:
    void onThemeChanged(int index);
    void restoreDefaults();

private:
    QStringList m_themeFiles;
    QString m_selectedTheme;
    QString m_savedTheme;
};
