#pragma once

#include <QDialog>
#include <QRegularExpression>
#include <QStringList>
#include <QVariant>

class DoubleValidator;
class LongValidator;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QRegularExpressionValidator;

// Asks for one value of a kind: text, integer, real, a choice or a hex byte
// string. Callers set the kind first, then value, prompt and ranges, call
// setupUI() and exec(), and read the editor afterwards. A number is kept as
// typed: one outside its range, or no number, is refused in one sentence
// that names the range (refusal()), OK stays disabled and accept() does not
// close the dialog.
class InputDialog : public QDialog
{
    Q_OBJECT
public:
    enum InputType { Text = 0, Integer = 1, Real = 2, Choice = 3, Hex = 4 };

    explicit InputDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setInputType(int type) { m_inputType = type; }
    int inputType() const { return m_inputType; }
    void setValue(const QVariant& value) { m_value = value; }
    void setPrompt(const QString& prompt) { m_prompt = prompt; }
    void setSuffix(const QString& suffix) { m_suffix = suffix; }
    void setRegExp(const QRegularExpression& expression);
    // is32Bit: an int slot, whose no-value "null" the editor then takes.
    void setLongRange(qint64 bottom, qint64 top, bool is32Bit);
    void setDoubleRange(double bottom, double top, int decimals);
    void setItems(const QStringList& items);
    void setupUI();

    // Why the typed number is not taken, naming what the entry takes; empty
    // when it is taken (and for kinds other than Integer and Real).
    QString refusal() const;
    // What an Integer or Real entry takes: "a whole number from 0 to 255",
    // "a number from -10 to 10 with at most 2 decimals, or null", ...
    QString describe() const;

    double doubleValue() const;
    float floatValue() const;
    qint64 longValue() const;

    QLineEdit* lineEdit() const { return m_lineEdit; }
    QComboBox* comboBox() const { return m_comboBox; }
    QDialogButtonBox* buttonBox() const { return m_buttonBox; }

public slots:
    void updateState();
    void accept() override;

private:
    bool isAcceptable() const;
    bool isNumberAcceptable(const QString& text) const;

    int m_inputType = Text;
    QVariant m_value;
    QString m_prompt;
    QString m_suffix;
    DoubleValidator* m_doubleValidator = nullptr;
    LongValidator* m_longValidator = nullptr;
    QRegularExpressionValidator* m_hexValidator = nullptr;
    QStringList m_items;
    QRegularExpressionValidator* m_textValidator = nullptr;
    QLineEdit* m_lineEdit = nullptr;
    QComboBox* m_comboBox = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QLabel* m_refusalLabel = nullptr;
};
