/*
 * A panel that edits the plain-text note of one component, kept in the session data under a key.
 * setComponent picks the key and loads the text, doSave writes it back and starts the upload, and
 * the session's signals give the Save button back. The document's modified flag decides whether
 * there is anything to save.
 */
#include "note_sheet.h"

#include "asking.h"
#include "font_choice.h"

#include "icomponent.h"
#include "session_data.h"
#include "value.h"

#include "logger.h"

#include <QFontDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// The editor and the button are not kept as members but found by these names. The constructor and
// each findChild must use the same ones, or the lookups give null and the methods quietly do
// nothing.
const char* const NoteEditName = "noteEdit";
const char* const SaveButtonName = "saveBtn";
} // namespace

NoteSheet::NoteSheet(QObject* sessionData, QWidget* parent)
    : QFrame(parent)
    , m_sessionData(qobject_cast<SessionData*>(sessionData))
{
    auto* layout = new QVBoxLayout(this);
    auto* edit = new QTextEdit(this);
    edit->setObjectName(QLatin1String(NoteEditName));
    edit->setAcceptRichText(false);
    layout->addWidget(edit);

    auto* row = new QHBoxLayout;
    auto* fontButton = new QPushButton(tr("Font"), this);
    connect(fontButton, &QPushButton::clicked, this, &NoteSheet::changeFont);
    row->addWidget(fontButton);
    row->addStretch();
    auto* saveButton = new QPushButton(tr("Save"), this);
    saveButton->setObjectName(QLatin1String(SaveButtonName));
    connect(saveButton, &QPushButton::clicked, this, &NoteSheet::doSave);
    row->addWidget(saveButton);
    layout->addLayout(row);

    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Stays disabled until setComponent finds a non-empty key.
    setEnabled(false);

    if (m_sessionData) {
        connect(m_sessionData, &SessionData::sessionDataLoaded, this, &NoteSheet::onSessionDataLoaded,
                Qt::UniqueConnection);
        // An upload that does not complete gives the Save button back; the
        // text stays as it is, still marked modified.
        connect(m_sessionData, &SessionData::sessionDataSaveFailed, this, &NoteSheet::onSessionDataSaved,
                Qt::UniqueConnection);
    }
}

NoteSheet::~NoteSheet()
{
    LOG_TRACE() << "destructor";
}

// A "uuid" value wins over the path. Null gives an empty key, which disables the sheet.
QString NoteSheet::keyOf(IComponent* component)
{
    if (!component)
        return QString();
    if (Value* uuid = component->lookupValue(QStringLiteral("uuid")))
        return uuid->toString(-1);
    return component->relativePath();
}

void NoteSheet::setComponent(IComponent* component)
{
    m_component = component;
    m_key = keyOf(component);
    // Needs m_key and m_component set first, as it loads by them. It replaces whatever the editor
    // held, unsaved typing included.
    onSessionDataLoaded();
    setEnabled(!m_key.isEmpty());
}

void NoteSheet::clear()
{
    if (auto* edit = findChild<QTextEdit*>(QLatin1String(NoteEditName)))
        edit->clear();
    m_key.clear();
    setEnabled(false);
}

void NoteSheet::onSessionDataLoaded()
{
    auto* edit = findChild<QTextEdit*>(QLatin1String(NoteEditName));
    if (!m_sessionData || !edit)
        return;
    edit->document()->setDefaultFont(m_sessionData->font());
    QString text = m_sessionData->note(m_key);
    // A component with a uuid may still have its note under its path. Such a note is shown here,
    // and the next doSave stores it under m_key. setPlainText also resets the modified flag, so a
    // text just loaded does not count as an edit.
    if (text.isEmpty() && m_component)
        text = m_sessionData->note(m_component->relativePath());
    edit->setPlainText(text);
}

void NoteSheet::doSave()
{
    auto* edit = findChild<QTextEdit*>(QLatin1String(NoteEditName));
    if (!edit || !edit->document()->isModified() || !m_sessionData)
        return;
    const QString text = edit->toPlainText();
    m_sessionData->setNote(m_key, text);
    // The button stays off until the session reports the end of the save, good or bad.
    // UniqueConnection keeps repeated saves from adding a second connection.
    if (m_sessionData->saveData()) {
        if (auto* button = findChild<QPushButton*>(QLatin1String(SaveButtonName)))
            button->setEnabled(false);
        connect(m_sessionData, &SessionData::sessionDataSaved, this, &NoteSheet::onSessionDataSaved,
                Qt::UniqueConnection);
    }
    // Emitted even if saveData() returned false, since the note is already set in the session
    // data.
    emit noteModified(m_key, text);
}

void NoteSheet::onSessionDataSaved()
{
    if (auto* button = findChild<QPushButton*>(QLatin1String(SaveButtonName)))
        button->setEnabled(true);
}

void NoteSheet::changeFont()
{
    if (!m_sessionData)
        return;
    const FontChoice choice(m_sessionData->font());
    Ask::Dialog<QFontDialog> dialog(this, choice.start(), this);
    // The session data is tested again because the dialog has run the event loop since the first
    // test.
    if (!dialog.accepted() || !m_sessionData)
        return;
    const QFont font = choice.result(dialog->selectedFont());
    m_sessionData->setFont(font);
    if (auto* edit = findChild<QTextEdit*>(QLatin1String(NoteEditName))) {
        edit->document()->setDefaultFont(font);
        // doSave returns early for an unmodified document. Marking it lets Save write the new font
        // even when the text is unchanged.
        edit->document()->setModified(true);
    }
}
