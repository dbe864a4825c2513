/*
 * Builds a small form for one value and lets OK through only while the entry is acceptable. The
 * setters store what setupUI() then turns into either a combo box or a line edit, so they have to
 * run before it, and the kind before the setters that depend on it. Each edit leads to
 * updateState(), which asks isAcceptable() and, for numbers, shows the text of refusal(). Text and
 * hex entries are checked by the field's own validator, numbers by isNumberAcceptable() against
 * the range kept in a validator object. The value getters parse the field's text again when they
 * are called.
 */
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
    // Ignored for another kind, as in the range and item setters below: a call made before
    // setInputType() has no effect.
    if (m_inputType != Text)
        return;
    // The field gets its validator once, in setupUI(), so a later expression would not reach it.
    delete m_textValidator;
    m_textValidator = new QRegularExpressionValidator(expression, this);
}

void InputDialog::setLongRange(qint64 bottom, qint64 top, bool is32Bit)
{
    if (m_inputType != Integer)
        return;
    // Made once; a further call changes the range only, and its is32Bit is not looked at.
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
        // Numbers have no validator on the field: every keystroke stays, and
        // what is not taken is said below the field.
        switch (m_inputType) {
        case Integer:
        case Real:
            break;
        case Hex:
            if (!m_hexValidator)
                m_hexValidator = new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("^[a-fA-F0-9]*$")), this);
            m_lineEdit->setValidator(m_hexValidator);
            break;
        // With no expression set the validator is null, and the field then accepts any text, the
        // empty one too.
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
            // setText() does not apply the validator: a preset that does not match it is shown as
            // given, and OK stays disabled until it is corrected.
            m_lineEdit->setText(text);
            m_lineEdit->selectAll();
        }
        connect(m_lineEdit, &QLineEdit::textChanged, this, &InputDialog::updateState);
        row->addWidget(m_lineEdit, 1);
    }
    if (!m_suffix.isEmpty())
        row->addWidget(new QLabel(m_suffix, this));
    layout->addLayout(row);
    // Only numbers get this label; updateState() goes by its presence.
    if (m_inputType == Integer || m_inputType == Real) {
        m_refusalLabel = new QLabel(this);
        m_refusalLabel->setObjectName(QStringLiteral("refusal"));
        m_refusalLabel->setWordWrap(true);
        layout->addWidget(m_refusalLabel);
    }

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttonBox, 0, Qt::AlignRight);
    // The first check: the preset was filled in before the signals were connected, and OK would
    // otherwise start enabled for a refused value.
    updateState();
}

void InputDialog::updateState()
{
    // A public slot, so it can be called before setupUI() has made the buttons.
    if (!m_buttonBox)
        return;
    if (m_comboBox) {
        m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(m_comboBox->currentIndex() >= 0);
        return;
    }
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(isAcceptable());
    if (m_refusalLabel)
        m_refusalLabel->setText(refusal());
}

void InputDialog::accept()
{
    // Enter with a refused number, or a caller's accept: the dialog stays.
    if (!m_comboBox && m_lineEdit && !isAcceptable()) {
        updateState();
        return;
    }
    QDialog::accept();
}

bool InputDialog::isAcceptable() const
{
    if (m_comboBox)
        return m_comboBox->currentIndex() >= 0;
    if (!m_lineEdit)
        return false;
    if (m_inputType == Integer || m_inputType == Real)
        return isNumberAcceptable(m_lineEdit->text());
    return m_lineEdit->hasAcceptableInput();
}

bool InputDialog::isNumberAcceptable(const QString& text) const
{
    if (m_inputType == Integer) {
        // Without a range no number is accepted, so setLongRange() or setDoubleRange() is a
        // precondition for OK.
        if (!m_longValidator)
            return false;
        if (text == QLatin1String("null"))
            return m_longValidator->acceptsNull();
        // The pattern refuses what toLongLong() alone would let pass, such as "+5" or blanks
        // around the digits. The ok flag catches what the pattern lets pass: 9223372036854775808
        // is all digits but overflows 64 bits.
        static const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
        bool ok = false;
        const qint64 value = text.toLongLong(&ok, 10);
        return whole.match(text).hasMatch() && ok && value >= m_longValidator->bottom()
            && value <= m_longValidator->top();
    }
    if (m_inputType == Real) {
        if (!m_doubleValidator)
            return false;
        // Accepted whatever the range is; doubleValue() and floatValue() return NaN for it.
        if (text == QLatin1String("null"))
            return true;
        // Takes "5", "5.", ".5" and "-.5", but not "-", "." or "1e3". An exponent would make the
        // count of decimals below meaningless.
        static const QRegularExpression real(QStringLiteral("^-?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
        if (!real.match(text).hasMatch())
            return false;
        // Decimals are counted as typed, trailing zeros included: "-1.50" has 5 characters with
        // the point at index 2, so 5 - 2 - 1 = 2, too many for a limit of 1. A negative limit
        // switches the test off.
        const int point = text.indexOf(QLatin1Char('.'));
        const int decimals = point < 0 ? 0 : int(text.size()) - point - 1;
        if (m_doubleValidator->decimals() >= 0 && decimals > m_doubleValidator->decimals())
            return false;
        bool ok = false;
        const double value = text.toDouble(&ok);
        return ok && value >= m_doubleValidator->bottom() && value <= m_doubleValidator->top();
    }
    return false;
}

QString InputDialog::describe() const
{
    if (m_inputType == Integer && m_longValidator) {
        QString text = tr("a whole number from %1 to %2")
                           .arg(QString::number(m_longValidator->bottom()), QString::number(m_longValidator->top()));
        if (m_longValidator->acceptsNull())
            text += tr(", or null");
        return text;
    }
    if (m_inputType == Real && m_doubleValidator) {
        // Ten significant digits keep a bound such as 1234567.5 readable, where six would turn it
        // into 1.23457e+06.
        QString text = tr("a number from %1 to %2")
                           .arg(QString::number(m_doubleValidator->bottom(), 'g', 10),
                                QString::number(m_doubleValidator->top(), 'g', 10));
        const int decimals = m_doubleValidator->decimals();
        if (decimals >= 0)
            text += decimals == 1 ? tr(" with at most 1 decimal") : tr(" with at most %1 decimals").arg(decimals);
        return text + tr(", or null");
    }
    return QString();
}

QString InputDialog::refusal() const
{
    if ((m_inputType != Integer && m_inputType != Real) || !m_lineEdit || isAcceptable())
        return QString();
    // The prompt serves as the subject of the sentence: "Port:" with 70000 typed and a range of 1
    // to 65535 gives: Port "70000" is not taken: Port takes a whole number from 1 to 65535.
    QString name = m_prompt.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    if (name.isEmpty())
        name = tr("The value");
    const QString text = m_lineEdit->text();
    if (text.isEmpty())
        return tr("%1 takes %2.").arg(name, describe());
    // One arg() call fills all the places at once, so a "%3" typed by the user stays text and is
    // not replaced.
    return tr("%1 \"%2\" is not taken: %1 takes %3.").arg(name, text, describe());
}

// Does not check the entry: empty or unreadable text gives 0, as does a dialog without a line
// edit. The result counts only once the entry was accepted.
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
    // The bits are read as a signed 32-bit number first and then widened, so the result is
    // -1883242496 and not 2411724800; it fits an int unchanged.
    if (t == QLatin1String("null"))
        return static_cast<qint64>(static_cast<qint32>(0x8FC00000u));
    return t.toLongLong(nullptr, 10);
}
