/*
 * Wraps the slot editor supplied by MakeLinkDialog::createEditor() in a dialog with OK and Cancel.
 * setAction() and action() pass a slot path to and from that editor, and the dialog keeps no copy
 * of the choice. The editor may be null, so the code tests it before each use.
 */
#include "edit_action_dialog.h"

#include "isedona_data.h"
#include "logger.h"
#include "make_link_dialog.h"
#include "settings.h"
#include "slot.h"
#include "slot_table.h"

#include <QDialogButtonBox>
#include <QSettings>
#include <QVBoxLayout>

EditActionDialog::EditActionDialog(QObject* target, QObject* deviceData, QWidget* parent)
    : QDialog(parent)
    , m_deviceData(deviceData)
{
    Q_UNUSED(target);
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    auto* layout = new QVBoxLayout(this);
    // Over no data when the device is gone: the picker then stays empty.
    m_editor = MakeLinkDialog::createEditor(qobject_cast<ISedonaData*>(m_deviceData.data()), this);
    if (m_editor) {
        m_editor->setupUi(true, true, 10, 4, true);
        layout->addWidget(m_editor);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &EditActionDialog::onAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setWindowTitle(tr("Edit Action"));

    const QVariant geometry = QSettings().value(geometryKey());
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
}

EditActionDialog::~EditActionDialog()
{
    LOG_TRACE() << "destructor";
}

QString EditActionDialog::geometryKey() const
{
    return windowStateKey(this, QStringLiteral("Graphics/EditActionDialog"), QStringLiteral("geometry"));
}

void EditActionDialog::setAction(const QVariant& path)
{
    if (m_editor)
        m_editor->setPath(path.toString());
}

// Without an editor the result is a valid QVariant that holds an empty string, so callers must
// test the string, not isValid().
QVariant EditActionDialog::action() const
{
    return m_editor ? m_editor->currentSlotPath() : QString();
}

QString EditActionDialog::actionDataType() const
{
    if (!m_editor || !m_editor->slotTable())
        return QString();
    // The table can exist with no slot selected, hence the second null test.
    const Slot* slot = m_editor->slotTable()->currentSlot();
    return slot ? slot->dataType() : QString();
}

void EditActionDialog::onAccept()
{
    // Cancel goes straight to QDialog::reject(), so a size changed before cancelling is not
    // stored.
    QSettings().setValue(geometryKey(), saveGeometry());
    accept();
}
