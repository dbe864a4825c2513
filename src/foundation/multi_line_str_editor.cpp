/*
 * Shows a text in a plain-text editor and, unless it is read-only, checks it on Ok before the
 * dialog closes. onAccept copies the editor's text to m_text, filters it if asked, then tests its
 * length; a failed test leaves the dialog open for another try. The limits and the ASCII switch
 * are read at that moment, so they may be set any time before Ok.
 */
#include "multi_line_str_editor.h"
#include "asking.h"

#include "logger.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextEdit>
#include <QVBoxLayout>

MultiLineStrEditor::MultiLineStrEditor(const QString& title, const QString& text, bool readOnly, int width, int height,
                                       QWidget* parent)
    : QDialog(parent)
    , m_editor(new QTextEdit(this))
    , m_readOnly(readOnly)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    auto* layout = new QVBoxLayout(this);
    m_editor->setAcceptRichText(false);
    m_editor->setPlainText(text);
    m_editor->setReadOnly(readOnly);
    layout->addWidget(m_editor);
    // Close has the reject role, so in a read-only editor the button goes straight to reject and
    // not through onAccept.
    auto* buttons = new QDialogButtonBox(
        readOnly ? QDialogButtonBox::Close : (QDialogButtonBox::Ok | QDialogButtonBox::Cancel), this);
    connect(buttons, &QDialogButtonBox::accepted, this, &MultiLineStrEditor::onAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setWindowTitle(title);
    // Both sizes must be given: a width of 400 with a height of -1 changes nothing.
    if (width != -1 && height != -1)
        resize(width, height);
}

MultiLineStrEditor::~MultiLineStrEditor()
{
    LOG_TRACE() << "destructor";
}

void MultiLineStrEditor::setLengthRange(int minLength, int maxLength)
{
    m_minLength = minLength;
    m_maxLength = maxLength;
}

QString MultiLineStrEditor::asciiFiltered(const QString& text)
{
    static const QRegularExpression notAllowed(QStringLiteral("[^\\x20-\\x7E\\n\\r]"));
    QString result = text;
    result.remove(notAllowed);
    return result;
}

void MultiLineStrEditor::onAccept()
{
    if (m_readOnly) {
        // A read-only editor only shows the text; nothing is taken from it.
        reject();
        return;
    }
    // Until this runs text() is empty, and after a failed length test it holds the refused text,
    // so callers should read it only once the dialog was accepted.
    m_text = m_editor->toPlainText();
    if (m_asciiOnly) {
        // Filtering comes before the length tests, so removed characters do not count: with a
        // minimum of 5, four letters and one accented letter shrink to 4 and are refused.
        const QString filtered = asciiFiltered(m_text);
        if (filtered != m_text) {
            m_text = filtered;
            m_editor->setPlainText(m_text);
        }
    }
    if (m_minLength > 0 && m_text.size() < m_minLength) {
        Ask::warning(this, this, tr("Warning"),
                             tr("Input text's length must be at least %1 characters.").arg(m_minLength),
                             QMessageBox::Ok);
        return;
    }
    if (m_maxLength > 0 && m_text.size() > m_maxLength) {
        Ask::warning(this, this, tr("Warning"),
                             tr("Input text's length must be at most %1 characters.").arg(m_maxLength),
                             QMessageBox::Ok);
        return;
    }
    accept();
}
