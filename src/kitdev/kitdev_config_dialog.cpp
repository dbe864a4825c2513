/*
 * Puts the key binding editor and the snippet editor into pages of an options dialog and lines
 * them up with the editor and theme pages. Each of the two pages wraps a panel that holds the
 * edited data: the panel or the page's buttons report a change, isModified() tells whether there
 * is something to store, and save() hands the work to the panel and passes its result on. A false
 * from save() means that the changes were not stored.
 */
#include "kitdev_config_dialog.h"

#include "code_snippet.h"
#include "keybinding_editor.h"
#include "keybinding_map.h"
#include "kitbuilder_pages.h"

#include <QGroupBox>
#include <QDir>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The layout installs itself on the page, while the returned group has none yet, so the caller
// must give it one.
QGroupBox* pageGroup(QWidget* page, const QString& title)
{
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox(title, page);
    group->setAlignment(Qt::AlignHCenter);
    layout->addWidget(group);
    return group;
}
} // namespace

KitBuilderKeybindingConfigurationPage::KitBuilderKeybindingConfigurationPage(QWidget* parent) : Page(parent)
{
    QGroupBox* group = pageGroup(this, tr("Keybinding"));
    auto* layout = new QVBoxLayout(group);
    m_panel = new KeybindingEditPanel(group);
    layout->addWidget(m_panel);
    auto* buttons = new QHBoxLayout;
    auto* del = new QPushButton(tr("Delete"), group);
    auto* restore = new QPushButton(tr("Restore Defaults"), group);
    buttons->addWidget(del, 0, Qt::AlignLeft | Qt::AlignBottom);
    buttons->addWidget(restore, 0, Qt::AlignRight | Qt::AlignBottom);
    layout->addLayout(buttons);
    // Slots run in the order they were connected: the panel edits its bindings first, and only
    // then does the page announce the change.
    connect(del, &QPushButton::clicked, m_panel, &KeybindingEditPanel::delCurKeybinding);
    connect(del, &QPushButton::clicked, this, &Page::changed);
    connect(restore, &QPushButton::clicked, m_panel, &KeybindingEditPanel::restoreDefaultKeybinging);
    connect(restore, &QPushButton::clicked, this, &Page::changed);
}

QString KitBuilderKeybindingConfigurationPage::title() { return tr("Shortcut"); }
QIcon KitBuilderKeybindingConfigurationPage::icon() { return QIcon(QStringLiteral("images/icons/x48/edit-keybinding.png")); }

void KitBuilderKeybindingConfigurationPage::deleteKeybinding()
{
    if (m_panel)
        m_panel->delCurKeybinding();
}

void KitBuilderKeybindingConfigurationPage::restoreDefaults()
{
    if (m_panel)
        m_panel->restoreDefaultKeybinging();
}

// Either the page's own state or the panel's is enough; save() relies on this to skip the write.
bool KitBuilderKeybindingConfigurationPage::isModified() const
{
    return Page::isModified() || (m_panel && m_panel->isModified());
}

bool KitBuilderKeybindingConfigurationPage::save()
{
    if (!isModified())
        return true;
    // A missing panel ends in the warning just as a failed write does, because both leave this
    // condition false.
    if (m_panel && m_panel->save())
        return true;
    QMessageBox::warning(this, tr("Can not save key bindings"),
                         tr("The key bindings could not be written to %1.")
                             .arg(QDir::toNativeSeparators(KeybindingMap::keyMapPath(QStringLiteral("user")))),
                         QMessageBox::Ok);
    return false;
}

KitBuilderCodeSnippetConfigurationPage::KitBuilderCodeSnippetConfigurationPage(QWidget* parent) : Page(parent)
{
    QGroupBox* group = pageGroup(this, tr("Snippet"));
    auto* layout = new QHBoxLayout(group);
    m_panel = new CodeSnippetPanel(group);
    layout->addWidget(m_panel, 1);
    connect(m_panel, &CodeSnippetPanel::snippetChanged, this,
            &KitBuilderCodeSnippetConfigurationPage::onSnippetChanged);
}

QString KitBuilderCodeSnippetConfigurationPage::title() { return tr("Snippet"); }
QIcon KitBuilderCodeSnippetConfigurationPage::icon() { return QIcon(QStringLiteral("images/icons/x48/code_snippet.png")); }

// The flag mirrors the panel's last signal. save() does not reset it, so it goes back to false
// only when the panel sends false.
void KitBuilderCodeSnippetConfigurationPage::onSnippetChanged(bool changed) { m_modified = changed; }

bool KitBuilderCodeSnippetConfigurationPage::save()
{
    // An untouched snippet is not checked again: its warning would keep the
    // dialog open for nothing.
    if (!m_modified)
        return true;
    return m_panel ? m_panel->onSaveSnippet() : true;
}

KitDevConfigDialog::KitDevConfigDialog(QWidget* parent, Qt::WindowFlags flags) : ConfigDialog(parent, flags) {}

void KitDevConfigDialog::addPages(QStackedWidget* stack, QListWidget* list)
{
    // title() and icon() are static, so the list entry needs nothing from the page object passed
    // beside them.
    addPage(stack, list, new KitBuilderEditorConfigurationPage, KitBuilderEditorConfigurationPage::icon(),
            KitBuilderEditorConfigurationPage::title());
    addPage(stack, list, new KitBuilderKeybindingConfigurationPage, KitBuilderKeybindingConfigurationPage::icon(),
            KitBuilderKeybindingConfigurationPage::title());
    addPage(stack, list, new KitBuilderThemeConfigurationPage, KitBuilderThemeConfigurationPage::icon(),
            KitBuilderThemeConfigurationPage::title());
    addPage(stack, list, new KitBuilderCodeSnippetConfigurationPage, KitBuilderCodeSnippetConfigurationPage::icon(),
            KitBuilderCodeSnippetConfigurationPage::title());
}
