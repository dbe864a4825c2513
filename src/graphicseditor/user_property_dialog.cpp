/*
 * Lets the user name a property of a widget, choose its type and set its attributes, then hands
 * them to the widget as a table of texts. An empty property name passed to the constructor means a
 * new property; otherwise the stored attributes are loaded and the name is locked. The chosen type
 * drives the form: it decides which fields are enabled, whether an options row exists and which
 * validator checks the default value. Saving validates first, then collects only from enabled
 * fields, and closes the dialog only when the widget accepts the result.
 */
#include "user_property_dialog.h"
#include "asking.h"

#include "gx_widget.h"
#include "settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QVBoxLayout>

namespace {
const QString kPrefix = QStringLiteral("@");
const QString kArea = QStringLiteral("Graphics/UserPropertyManagementDialog");
} // namespace

UserPropertyManagementDlg::UserPropertyManagementDlg(GxWidget* widget, const QString& propertyName, QWidget* parent)
    : QDialog(parent)
    , m_widget(widget)
    , m_propertyName(propertyName)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    setupUi();
}

void UserPropertyManagementDlg::setupUi()
{
    auto* outer = new QHBoxLayout(this);
    auto* frame = new QFrame(this);
    auto* vbox = new QVBoxLayout(frame);
    m_form = new QFormLayout;
    m_form->setObjectName(QStringLiteral("basicInfoLayout"));
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    m_nameEdit = new QLineEdit(kPrefix + QStringLiteral("UserProp"), frame);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_nameEdit->setPlaceholderText(tr("Name must begin with '%1'").arg(kPrefix));
    m_nameEdit->setMaxLength(100);
    m_typeChooser = new QComboBox(frame);
    m_typeChooser->setObjectName(QStringLiteral("typeChooser"));
    // The first text is the translated label; the second is kept as item data, is what
    // currentType() answers and is saved as the "type" attribute, so it must not be translated or
    // changed.
    const QList<QPair<QString, QString>> types{{tr("String"), "QString"}, {tr("Integer"), "int"},
                                               {tr("Float"), "double"},   {tr("Boolean"), "bool"},
                                               {tr("Area"), "QRect"},     {tr("Color"), "QColor"},
                                               {tr("Image"), "@Image"},   {tr("Option"), "@Option"}};
    for (const auto& t : types)
        m_typeChooser->addItem(t.first, t.second);
    m_placeholderEdit = new QLineEdit(frame);
    m_placeholderEdit->setObjectName(QStringLiteral("placeholderEdit"));
    m_placeholderEdit->setPlaceholderText(tr("help for user property"));
    m_placeholderEdit->setMaxLength(256);
    m_defValueEdit = new QLineEdit(frame);
    m_defValueEdit->setObjectName(QStringLiteral("defValueEdit"));
    m_defValueEdit->setPlaceholderText(tr("default value for user property"));
    m_defValueEdit->setMaxLength(256);
    m_actionOnly = new QCheckBox(tr("ActionOnly"), frame);
    m_actionOnly->setObjectName(QStringLiteral("actionOnlyCheckBox"));
    m_plainText = new QCheckBox(tr("PlainText"), frame);
    m_plainText->setObjectName(QStringLiteral("plainTextCheckBox"));
    m_form->addRow(tr("Name:"), m_nameEdit);
    m_form->addRow(tr("Type:"), m_typeChooser);
    m_form->addRow(tr("Placeholder:"), m_placeholderEdit);
    m_form->addRow(tr("Default:"), m_defValueEdit);
    m_form->addRow(QString(), m_actionOnly);
    m_form->addRow(QString(), m_plainText);
    vbox->addLayout(m_form, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, frame);
    // Save does not close the dialog by itself; onSaveProperty calls accept() once everything went
    // through.
    connect(buttons, &QDialogButtonBox::accepted, this, &UserPropertyManagementDlg::onSaveProperty);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    vbox->addWidget(buttons);
    outer->addWidget(frame, 1);
    // Connected before the attributes are loaded, because loading relies on these slots to shape
    // the form for the stored type.
    connect(m_typeChooser, &QComboBox::currentIndexChanged, this, &UserPropertyManagementDlg::onTypeChanged);
    connect(m_typeChooser, &QComboBox::currentIndexChanged, this, &UserPropertyManagementDlg::updatePlainTextCheck);
    connect(m_actionOnly, &QCheckBox::stateChanged, this, &UserPropertyManagementDlg::updatePlainTextCheck);

    if (!m_propertyName.isEmpty()) {
        setWindowTitle(tr("Edit User Property '%1'").arg(m_propertyName));
        loadPropertyAttributes();
    } else {
        setWindowTitle(tr("New User Property"));
    }
    // Comes after the fields are built and loaded, so that the size hint used without a saved
    // geometry counts the options row.
    const QString key = windowStateKey(this, kArea, QStringLiteral("geometry"));
    QSettings settings;
    if (settings.contains(key))
        restoreGeometry(settings.value(key).toByteArray());
    else
        resize(outer->sizeHint());
}

QString UserPropertyManagementDlg::currentType() const
{
    return m_typeChooser->currentData().toString();
}

void UserPropertyManagementDlg::loadPropertyAttributes()
{
    if (!m_widget)
        return;
    m_nameEdit->setText(m_propertyName);
    // The widget's attributes are addressed by name, so a changed name would write to another
    // property instead of renaming this one.
    m_nameEdit->setReadOnly(true);
    const QString type = m_widget->metaValue(m_propertyName, QStringLiteral("type"), QStringLiteral("QString"));
    // Must come before the fields below are filled: a changed index runs onTypeChanged at once,
    // which creates the options field for "@Option" and may clear the default value. An unknown
    // type gives index -1 and an empty currentType().
    m_typeChooser->setCurrentIndex(m_typeChooser->findData(type, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_actionOnly->setChecked(m_widget->metaValue(m_propertyName, QStringLiteral("actionOnly"), QStringLiteral("0")) == QLatin1String("1"));
    m_plainText->setChecked(m_widget->metaValue(m_propertyName, QStringLiteral("plainText"), QStringLiteral("0")) == QLatin1String("1"));
    m_placeholderEdit->setText(m_widget->metaValue(m_propertyName, QStringLiteral("placeholder")));
    // setText bypasses the validator, so a stored default that does not fit the type is still
    // shown, and validationError() refuses the save until it is corrected.
    m_defValueEdit->setText(m_widget->metaValue(m_propertyName, QStringLiteral("defaultValue")));
    // The field exists only while the type is "@Option".
    if (m_optionsEdit)
        m_optionsEdit->setText(m_widget->metaValue(m_propertyName, QStringLiteral("range")));
}

void UserPropertyManagementDlg::onTypeChanged(int)
{
    const QString type = currentType();
    // Disabling keeps the tick, so it is back when the user returns to String; collectAttributes()
    // ignores it in the meantime.
    m_actionOnly->setEnabled(type == QLatin1String("QString"));
    if (type == QLatin1String("@Option")) {
        if (!m_optionsEdit) {
            m_optionsEdit = new QLineEdit(this);
            m_optionsEdit->setObjectName(QStringLiteral("optionsEdit"));
            m_optionsEdit->setPlaceholderText(tr("options, separated by ','"));
            int row = 0;
            QFormLayout::ItemRole role;
            // The row is looked up instead of fixed, so the options stay directly below the type
            // even if rows are added above it.
            m_form->getWidgetPosition(m_typeChooser, &row, &role);
            m_form->insertRow(row + 1, tr("Options:"), m_optionsEdit);
        }
    } else if (m_optionsEdit) {
        QWidget* label = m_form->labelForField(m_optionsEdit);
        m_form->removeRow(m_optionsEdit); // deletes the field and its label
        Q_UNUSED(label)
        m_optionsEdit = nullptr;
    }
    // The line edit does not delete a validator that is replaced, so each branch below deletes the
    // old one, after the new one is set.
    const QValidator* old = m_defValueEdit->validator();
    // These types take no default typed as text, so the field is emptied and disabled, which also
    // exempts it from validation.
    if (type == QLatin1String("QRect") || type == QLatin1String("QColor") || type == QLatin1String("@Image")) {
        m_defValueEdit->clear();
        m_defValueEdit->setValidator(nullptr);
        delete old;
        m_defValueEdit->setEnabled(false);
        return;
    }
    // Stays null for String, where every text is accepted.
    QValidator* validator = nullptr;
    if (type == QLatin1String("int")) {
        validator = new QIntValidator(m_defValueEdit);
    } else if (type == QLatin1String("double")) {
        validator = new QDoubleValidator(m_defValueEdit);
    } else if (type == QLatin1String("bool")) {
        // The validator matches the pattern against the whole text, so just these six spellings
        // pass; "tRue" does not.
        validator = new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("^true|false|True|False|TRUE|FALSE$")), m_defValueEdit);
    } else if (type == QLatin1String("@Option")) {
        // One word of letters, digits and underscores in any script: "Fan_1" passes, "Fan 1" does
        // not.
        validator = new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("^\\w+$"), QRegularExpression::UseUnicodePropertiesOption), m_defValueEdit);
    }
    m_defValueEdit->setValidator(validator);
    delete old;
    m_defValueEdit->setEnabled(true);
    // Text left from the former type is kept only if it fits the new one: going from String to
    // Integer, "12" stays and "abc" is cleared. The check works on a copy because validate() may
    // change its argument.
    if (validator) {
        QString text = m_defValueEdit->text();
        int pos = 0;
        if (validator->validate(text, pos) != QValidator::Acceptable)
            m_defValueEdit->clear();
    }
}

// Plain text applies to a string that is not action-only, so this runs when either the type or the
// action-only box changes. The tick itself is kept while the box is disabled.
void UserPropertyManagementDlg::updatePlainTextCheck()
{
    m_plainText->setEnabled(currentType() == QLatin1String("QString") && !m_actionOnly->isChecked());
}

// The prefix and at least one more character are needed: "@Level_2" passes, while "@", "Level" and
// "@my prop" do not.
bool UserPropertyManagementDlg::isValidName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^%1[a-zA-Z0-9_]+$").arg(kPrefix));
    return pattern.match(name).hasMatch();
}

QPair<QString, QString> UserPropertyManagementDlg::validationError() const
{
    // Empty text is not acceptable to any of the validators set in onTypeChanged, so Integer,
    // Float, Boolean and Option need a default before they can be saved. String has no validator
    // and may leave it empty.
    if (m_defValueEdit->isEnabled() && !m_defValueEdit->hasAcceptableInput())
        return {tr("Invalid Default Value"), tr("the default value of the property is invalid")};
    if (!isValidName(m_nameEdit->text()))
        return {tr("Warning"),
                tr("User property's name must start with '%1' and can only contain characters of alphabet, number and '_';")
                    .arg(kPrefix)};
    return {};
}

// Attributes that are off or blank are left out instead of stored as "0" or empty text;
// loadPropertyAttributes() supplies the same defaults when it reads them back. Disabled fields
// count as off even if they still hold a tick or text.
QHash<QString, QString> UserPropertyManagementDlg::collectAttributes() const
{
    QHash<QString, QString> attributes;
    attributes.insert(QStringLiteral("type"), currentType());
    // Action-only is more than a flag: the two other entries go with it and have to be written
    // together with it.
    if (m_actionOnly->isEnabled() && m_actionOnly->isChecked()) {
        attributes.insert(QStringLiteral("inlineEditor"), QStringLiteral("0"));
        attributes.insert(QStringLiteral("editorClass"), QStringLiteral("actionEditor"));
        attributes.insert(QStringLiteral("actionOnly"), QStringLiteral("1"));
    }
    if (m_plainText->isEnabled() && m_plainText->isChecked())
        attributes.insert(QStringLiteral("plainText"), QStringLiteral("1"));
    if (m_placeholderEdit->isEnabled() && !m_placeholderEdit->text().trimmed().isEmpty())
        attributes.insert(QStringLiteral("placeholder"), m_placeholderEdit->text().trimmed());
    if (m_defValueEdit->isEnabled() && !m_defValueEdit->text().trimmed().isEmpty())
        attributes.insert(QStringLiteral("defaultValue"), m_defValueEdit->text().trimmed());
    if (m_optionsEdit && m_optionsEdit->isEnabled() && !m_optionsEdit->text().trimmed().isEmpty())
        attributes.insert(QStringLiteral("range"), m_optionsEdit->text().trimmed());
    return attributes;
}

void UserPropertyManagementDlg::onSaveProperty()
{
    const auto error = validationError();
    // The title alone tells whether there is an error, so validationError() must never answer a
    // text without one.
    if (!error.first.isEmpty()) {
        Ask::warning(this, this, error.first, error.second, QMessageBox::Ok);
        return;
    }
    const QString name = m_nameEdit->text();
    const QHash<QString, QString> attributes = collectAttributes();
    // Only a new property takes the default as its value; when an existing one is edited, its
    // current value must not be overwritten.
    if (m_propertyName.isEmpty() && attributes.contains(QStringLiteral("defaultValue")) && m_widget)
        m_widget->setPropertyValue(name, attributes.value(QStringLiteral("defaultValue")));
    // The widget pointer turns null when its page closes behind the dialog; that ends in the same
    // warning as a refusal by the widget. The dialog stays open, so the input is not lost.
    if (!m_widget || !m_widget->updateUserProperty(name, attributes)) {
        Ask::warning(this, this,
                             tr("Failed to %1 User Property").arg(m_propertyName.isEmpty() ? tr("Create") : tr("Edit")),
                             tr("Can not save the data."), QMessageBox::Ok);
        return;
    }
    // Reached only after a successful save, so closing the dialog otherwise does not record its
    // size.
    QSettings().setValue(windowStateKey(this, kArea, QStringLiteral("geometry")), saveGeometry());
    accept();
}
