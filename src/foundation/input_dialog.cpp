#include "input_dialog.h"

#include "validators.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <limits>

InputDialog::InputDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags()
                   & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                       | Qt::WindowContextHelpButtonHint));
}

void InputDialog::setRegExp(const QRegularExpression& expression)
{
    if (m_inputType != Text)
        return;
    delete m_textValidator;
    m_textValidator = new QRegularExpressionValidator(expression, this);
}

void InputDialog::setLongRange(qint64 bottom, qint64 top, bool is32Bit)
{
    if (m_inputType != Integer)
        return;
    if (!m_longValidator)
        m_longValidator = new LongValidator(is32Bit ? 1 : 0, this);
    m_longValidator->setRange(bottom, top);
}

void InputDialog::setDoubleRange(double bottom, double top, int decimals)
{
    if (m_inputType != Real)
        return;
    if (!m_doubleValidator)
        m_doubleValidator = new DoubleValidator(1, this);
    m_doubleValidator->setRange(bottom, top, decimals);
}

void InputDialog::setItems(const QStringList& items)
{
    if (m_inputType == Choice)
        m_items = items;
}

void InputDialog::setupUI()
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(m_prompt, this));
    const bool hasValue = m_value.isValid() && !m_value.isNull();

    if (m_inputType == Choice) {
        m_comboBox = new QComboBox(this);
        m_comboBox->addItems(m_items);
        // Without a preset value the first item stays current; a preset value
        // that is not an item leaves none, and OK waits for a choice.
        if (hasValue)
            m_comboBox->setCurrentIndex(m_items.indexOf(m_value.toString()));
        connect(m_comboBox, &QComboBox::currentIndexChanged, this, &InputDialog::updateState);
        row->addWidget(m_comboBox, 1);
    } else {
        if (m_inputType == Hex)
            row->addWidget(new QLabel(QStringLiteral("0x"), this));
        m_lineEdit = new QLineEdit(this);
        switch (m_inputType) {
        case Integer:
            m_lineEdit->setValidator(m_longValidator);
            break;
        case Real:
            m_lineEdit->setValidator(m_doubleValidator);
            break;
        case Hex:
            if (!m_hexValidator)
                m_hexValidator = new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("^[a-fA-F0-9]*$")), this);
            m_lineEdit->setValidator(m_hexValidator);
            break;
        default:
            m_lineEdit->setValidator(m_textValidator);
            break;
        }
        if (hasValue) {
            QString text;
            if (m_inputType == Integer)
                text = QString::number(m_value.toLongLong());
            else if (m_inputType == Real)
                text = QString::number(m_value.toDouble(), 'g', 6);
            else
                text = m_value.toString();
            m_lineEdit->setText(text);
            m_lineEdit->selectAll();
        }
        connect(m_lineEdit, &QLineEdit::textChanged, this, &InputDialog::updateState);
        row->addWidget(m_lineEdit, 1);
    }
    if (!m_suffix.isEmpty())
        row->addWidget(new QLabel(m_suffix, this));
    layout->addLayout(row);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttonBox, 0, Qt::AlignRight);
    updateState();
}

void InputDialog::updateState()
{
    if (!m_buttonBox)
        return;
    if (m_comboBox) {
        m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(m_comboBox->currentIndex() >= 0);
        return;
    }
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(m_lineEdit && m_lineEdit->hasAcceptableInput());
}

double InputDialog::doubleValue() const
{
    const QString t = m_lineEdit ? m_lineEdit->text() : QString();
    if (t == QLatin1String("null"))
        return std::numeric_limits<double>::quiet_NaN();
    return t.toDouble();
}

float InputDialog::floatValue() const
{
    const QString t = m_lineEdit ? m_lineEdit->text() : QString();
    if (t == QLatin1String("null"))
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(t.toDouble());
}

qint64 InputDialog::longValue() const
{
    const QString t = m_lineEdit ? m_lineEdit->text() : QString();
    if (t == QLatin1String("null"))
        return static_cast<qint64>(static_cast<qint32>(0x8FC00000u));
    return t.toLongLong(nullptr, 10);
}
