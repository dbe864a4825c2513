/*
 * Builds a window's find and replace dialog in code and keeps its state in QSettings. On creation,
 * instance() runs setupUi() before loadSettings(), because the stored values go into widgets that
 * are looked up by object name. A button click reads the texts and options back from those
 * widgets, emits the matching signal, which also updates the history, and then works on the editor
 * the provider returns at that moment. Options and geometry are stored when the dialog closes or
 * finishes, while the history is stored on each search or replace with a non-empty search text.
 */
#include "find_replace_dialog.h"

#include "code_editor_widget.h"
#include "logger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {
const QString kGroup = QStringLiteral("KitDev/Editor/FindReplace");
// The same place that loadSettings() reads as "History/..." below kGroup, so the two constants
// must change together.
const QString kHistoryGroup = QStringLiteral("KitDev/Editor/FindReplace/History");
const int kHistorySize = 100;
}

// The dialog is a child of the window and is found again by its object name, so no pointer to it
// is kept and it is deleted with the window.
FindReplaceDialog* FindReplaceDialog::instance(QWidget* window, EditorProvider provider)
{
    if (!window)
        return nullptr;
    auto* dialog = window->findChild<FindReplaceDialog*>(QStringLiteral("findReplaceDialog"));
    if (!dialog) {
        dialog = new FindReplaceDialog(window);
        // The provider must be in place before setupUi(), which asks for the current editor to
        // fill the search field with its selected text.
        dialog->m_provider = provider;
        dialog->setupUi();
        dialog->loadSettings();
        connect(dialog, &QDialog::finished, dialog, &FindReplaceDialog::onFinished);
        // These connections are made once, at creation; repeating them for an existing dialog
        // would run updateHistory() several times per click. Being the first connections, they
        // also run before those a caller adds later.
        connect(dialog, &FindReplaceDialog::findNext, dialog, &FindReplaceDialog::updateHistory);
        connect(dialog, &FindReplaceDialog::findPrevious, dialog, &FindReplaceDialog::updateHistory);
        connect(dialog, &FindReplaceDialog::replace, dialog, &FindReplaceDialog::updateHistory);
        connect(dialog, &FindReplaceDialog::replaceAll, dialog, &FindReplaceDialog::updateHistory);
    } else if (provider) {
        // An empty provider leaves the earlier one in force, so a caller can fetch the dialog
        // without cutting it off from its editor.
        dialog->m_provider = provider;
    }
    return dialog;
}

FindReplaceDialog::FindReplaceDialog(QWidget* window) : QDialog(window)
{
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    // instance() searches for this name; without it every call would make another dialog.
    setObjectName(QStringLiteral("findReplaceDialog"));
    setMinimumWidth(320);
}

FindReplaceDialog::~FindReplaceDialog() { LOG_TRACE() << "destructor"; }

// Asks the provider on each call instead of storing the editor, so the dialog follows the window
// when its current editor changes. The result may be null.
CodeEditorWidget* FindReplaceDialog::currentEditor() const
{
    if (m_provider)
        return m_provider();
    return nullptr;
}

// Lays out the widgets and connects the buttons. The object names set here are the only link to
// the text and option getters, loadSettings() and updateHistory(), so a name changed here must be
// changed there too.
void FindReplaceDialog::setupUi()
{
    setModal(false);
    setMinimumWidth(486);
    auto* vbox = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    auto* findBox = new QComboBox(this);
    findBox->setObjectName(QStringLiteral("findTextBox"));
    findBox->setEditable(true);
    CodeEditorWidget* editor = currentEditor();
    findBox->setEditText(editor ? editor->selectedText() : QString());
    auto* replaceBox = new QComboBox(this);
    replaceBox->setObjectName(QStringLiteral("replaceTextBox"));
    replaceBox->setEditable(true);
    replaceBox->setEditText(QString());
    grid->addWidget(new QLabel(tr("Find:"), this), 0, 0);
    grid->addWidget(findBox, 0, 1);
    grid->addWidget(new QLabel(tr("Replace with:"), this), 1, 0);
    grid->addWidget(replaceBox, 1, 1);
    auto* options = new QHBoxLayout;
    auto* ignoreCase = new QCheckBox(tr("Ignore case"), this);
    ignoreCase->setObjectName(QStringLiteral("ignoreCaseCheckBox"));
    auto* wholeWord = new QCheckBox(tr("Match whole word only"), this);
    wholeWord->setObjectName(QStringLiteral("matchWholeWordCheckBox"));
    options->addWidget(ignoreCase);
    options->addWidget(wholeWord);
    options->addStretch();
    grid->addLayout(options, 2, 1);
    vbox->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    auto* replaceAllBtn = new QPushButton(tr("Replace All"), this);
    auto* replaceBtn = new QPushButton(tr("Replace"), this);
    auto* previousBtn = new QPushButton(tr("Previous"), this);
    auto* nextBtn = new QPushButton(tr("Next"), this);
    // Enter presses this button unless another push button of the dialog has the focus.
    nextBtn->setDefault(true);
    buttons->addWidget(replaceAllBtn);
    buttons->addWidget(replaceBtn);
    buttons->addStretch();
    buttons->addWidget(previousBtn);
    buttons->addWidget(nextBtn);
    vbox->addLayout(buttons);
    connect(replaceAllBtn, &QPushButton::clicked, this, &FindReplaceDialog::onReplaceAll);
    connect(replaceBtn, &QPushButton::clicked, this, &FindReplaceDialog::onReplace);
    connect(previousBtn, &QPushButton::clicked, this, &FindReplaceDialog::onFindPrevious);
    connect(nextBtn, &QPushButton::clicked, this, &FindReplaceDialog::onFindNext);

    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Find & Replace"));
}

QString FindReplaceDialog::findText() const
{
    auto* box = findChild<QComboBox*>(QStringLiteral("findTextBox"));
    return box ? box->currentText() : QString();
}

QString FindReplaceDialog::replaceText() const
{
    auto* box = findChild<QComboBox*>(QStringLiteral("replaceTextBox"));
    return box ? box->currentText() : QString();
}

bool FindReplaceDialog::ignoreCase() const
{
    auto* box = findChild<QCheckBox*>(QStringLiteral("ignoreCaseCheckBox"));
    return box && box->isChecked();
}

bool FindReplaceDialog::matchWholeWord() const
{
    auto* box = findChild<QCheckBox*>(QStringLiteral("matchWholeWordCheckBox"));
    return box && box->isChecked();
}

// Needs the widgets of setupUi(), as it uses them without a null check. On first use case is
// ignored and whole words are not required.
void FindReplaceDialog::loadSettings()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    auto* findBox = findChild<QComboBox*>(QStringLiteral("findTextBox"));
    auto* replaceBox = findChild<QComboBox*>(QStringLiteral("replaceTextBox"));
    for (QComboBox* box : {findBox, replaceBox}) {
        const QString key = box == findBox ? QStringLiteral("History/findText") : QStringLiteral("History/replaceText");
        // Adding items to an empty combo box selects the first one and overwrites the edit field.
        // The text is kept and put back so that the editor's selection is not replaced by the last
        // search.
        const QString text = box->currentText();
        box->addItems(settings.value(key).toStringList());
        box->setEditText(text);
    }
    findChild<QCheckBox*>(QStringLiteral("ignoreCaseCheckBox"))
        ->setChecked(settings.value(QStringLiteral("ignoreCase"), true).toBool());
    findChild<QCheckBox*>(QStringLiteral("matchWholeWordCheckBox"))
        ->setChecked(settings.value(QStringLiteral("matchWholeWord"), false).toBool());
    if (settings.contains(QStringLiteral("geometry")))
        restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    settings.endGroup();
}

void FindReplaceDialog::saveSettings()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    settings.setValue(QStringLiteral("ignoreCase"), ignoreCase());
    settings.setValue(QStringLiteral("matchWholeWord"), matchWholeWord());
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.endGroup();
}

// Shared by Next and Previous. The signal goes out before the editor is looked up, so the text
// enters the history even when there is no editor or no match. A listener that searches the editor
// itself would add a second search to the one below.
void FindReplaceDialog::find(bool forward)
{
    const QString text = findText();
    if (text.isEmpty())
        return;
    if (forward)
        emit findNext(text, ignoreCase(), matchWholeWord());
    else
        emit findPrevious(text, ignoreCase(), matchWholeWord());
    CodeEditorWidget* editor = currentEditor();
    if (!editor)
        return;
    const bool found = forward ? editor->findNext(text, ignoreCase(), matchWholeWord())
                               : editor->findPrevious(text, ignoreCase(), matchWholeWord());
    if (!found)
        QMessageBox::information(this, tr("Nothing Found"), tr("Can not find %1.").arg(text), QMessageBox::Ok);
}

void FindReplaceDialog::onFindNext() { find(true); }
void FindReplaceDialog::onFindPrevious() { find(false); }

// Both texts are read before the signal is emitted, because updateHistory() clears and refills the
// boxes while it is being handled. An empty search text does nothing, but an empty replacement is
// passed on and so deletes the match.
void FindReplaceDialog::onReplace()
{
    const QString text = findText();
    if (text.isEmpty())
        return;
    const QString replacement = replaceText();
    emit replace(text, replacement, ignoreCase(), matchWholeWord());
    if (CodeEditorWidget* editor = currentEditor())
        editor->replace(text, replacement, ignoreCase(), matchWholeWord());
}

void FindReplaceDialog::onReplaceAll()
{
    const QString text = findText();
    if (text.isEmpty())
        return;
    const QString replacement = replaceText();
    emit replaceAll(text, replacement, ignoreCase(), matchWholeWord());
    if (CodeEditorWidget* editor = currentEditor())
        editor->replaceAll(text, replacement, ignoreCase(), matchWholeWord());
}

// Moves the two current texts to the front of their stored lists and refills the boxes from them.
// An empty text is skipped, so an empty replacement leaves its list as it was.
void FindReplaceDialog::updateHistory()
{
    QSettings settings;
    settings.beginGroup(kHistoryGroup);
    auto update = [&](const QString& text, const QString& key, const char* boxName) {
        if (text.isEmpty())
            return;
        QStringList list = settings.value(key).toStringList();
        // Removing the text first keeps the list free of duplicates: "b" used again with a, b, c
        // stored gives b, a, c.
        list.removeAll(text);
        list.prepend(text);
        while (list.size() > kHistorySize)
            list.removeLast();
        settings.setValue(key, list);
        if (auto* box = findChild<QComboBox*>(QLatin1String(boxName))) {
            // clear() also empties the edit field, so the text has to be set again after the
            // items.
            box->clear();
            box->addItems(list);
            box->setEditText(text);
        }
    };
    update(findText(), QStringLiteral("findText"), "findTextBox");
    update(replaceText(), QStringLiteral("replaceText"), "replaceTextBox");
    settings.endGroup();
}

void FindReplaceDialog::onFinished(int result)
{
    Q_UNUSED(result);
    saveSettings();
}

void FindReplaceDialog::closeEvent(QCloseEvent* event)
{
    saveSettings();
    QDialog::closeEvent(event);
}
