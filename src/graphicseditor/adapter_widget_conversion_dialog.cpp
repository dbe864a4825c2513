/*
 * Asks for a display name and a height in rows, and lets the user confirm only while the name is
 * valid. Construction sets only the window's width and flags; setupUi() builds the fields, and the
 * getters then find them by object name. Window geometry is restored in setupUi() and saved on OK,
 * both under the key from geometryKey().
 */
#include "adapter_widget_conversion_dialog.h"

#include "settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QVBoxLayout>

AdapterWidgetConversionDialog::AdapterWidgetConversionDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));
}

QString AdapterWidgetConversionDialog::geometryKey() const
{
    return windowStateKey(this, QStringLiteral("Graphics/AdapterWidgetConversionDialog"), QStringLiteral("geometry"));
}

// Reads m_defaultName once to fill the name field, so a default assigned later does not reach the
// field.
void AdapterWidgetConversionDialog::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(form);

    auto* name = new QLineEdit(m_defaultName, this);
    name->setObjectName(QStringLiteral("nameEdit"));
    // Accepts 1 to 128 ASCII letters, digits, spaces, hyphens or underscores. A default such as
    // "Pump #1" is still shown, but OK stays disabled until the "#" is removed.
    name->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^([-_ 0-9a-zA-Z]){1,128}$")), name));
    connect(name, &QLineEdit::textChanged, this, &AdapterWidgetConversionDialog::updateState);
    form->addRow(tr("Widget DisplayName:"), name);

    auto* rows = new QComboBox(this);
    rows->setObjectName(QStringLiteral("rowsEdit"));
    for (int n = 1; n <= 8; ++n)
        rows->addItem(tr("%1 row").arg(n), n);
    rows->setCurrentIndex(0);
    form->addRow(tr("Height Rows:"), rows);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttonBox, 0, Qt::AlignRight);
    // Connected before accept() so that the geometry is saved while the dialog is still open;
    // Cancel saves nothing.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &AdapterWidgetConversionDialog::onAccept);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setWindowTitle(tr("AdapterWidget Conversion For Dashboard"));
    // The default text was set before textChanged was connected, so OK needs this first check.
    updateState();

    const QVariant geometry = QSettings().value(geometryKey());
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
    else
        resize(420, 150);
}

QString AdapterWidgetConversionDialog::widgetDisplayName() const
{
    auto* name = findChild<QLineEdit*>(QStringLiteral("nameEdit"));
    return name ? name->text() : m_defaultName;
}

int AdapterWidgetConversionDialog::heightRows() const
{
    auto* rows = findChild<QComboBox*>(QStringLiteral("rowsEdit"));
    // Returns the item's data, not its index: the third entry has index 2 and gives 3. Without the
    // combo box the result is 1.
    return rows ? rows->currentData().toInt() : 1;
}

void AdapterWidgetConversionDialog::updateState()
{
    auto* name = findChild<QLineEdit*>(QStringLiteral("nameEdit"));
    if (!m_buttonBox || !name)
        return;
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(name->hasAcceptableInput());
}

void AdapterWidgetConversionDialog::onAccept()
{
    QSettings().setValue(geometryKey(), saveGeometry());
}
