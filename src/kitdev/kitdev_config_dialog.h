#pragma once

// The kit development window's options dialog and its two pages that host
// the key binding editor and the snippet editor.

#include "config_dialog.h"

#include <QIcon>

class CodeSnippetPanel;
class KeybindingEditPanel;

// "Shortcut": the key bindings of the code editor.
class KitBuilderKeybindingConfigurationPage : public Page
{
    Q_OBJECT
public:
    explicit KitBuilderKeybindingConfigurationPage(QWidget* parent = nullptr);

    bool save() override;
    bool isModified() const override;
    static QString title();
    static QIcon icon();
    KeybindingEditPanel* panel() const { return m_panel; }

protected slots:
    void deleteKeybinding();
    void restoreDefaults();

private:
    KeybindingEditPanel* m_panel = nullptr;
};

// "Snippet": the code snippets of the code editor.
class KitBuilderCodeSnippetConfigurationPage : public Page
{
    Q_OBJECT
public:
    explicit KitBuilderCodeSnippetConfigurationPage(QWidget* parent = nullptr);

    // Stores the snippet being edited; false when the snippet editor refused
    // it (its warning has been shown), so that the page is not announced.
    bool save() override;
    bool isModified() const override { return m_modified; }
    static QString title();
    static QIcon icon();
    CodeSnippetPanel* panel() const { return m_panel; }

protected slots:
    void onSnippetChanged(bool changed);

private:
    CodeSnippetPanel* m_panel = nullptr;
    bool m_modified = false;
};

// Editor, Shortcut, Theme and Snippet, in this order.
class KitDevConfigDialog : public ConfigDialog
{
    Q_OBJECT
public:
    explicit KitDevConfigDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void addPages(QStackedWidget* stack, QListWidget* list) override;
};
