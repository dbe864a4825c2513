#include "variant_editor_factory.h"

#include "abstract_property_browser.h"
#include "asking.h"
#include "font_choice.h"
#include "number_string_validator.h"
#include "variant_property_manager.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QToolButton>

#include <limits>

PropertyEditor::PropertyEditor(VariantProperty* property, QWidget* parent)
    : QWidget(parent), m_property(property), m_manager(property->propertyManager())
{
    setAutoFillBackground(true);
}

VariantProperty* PropertyEditor::property() const
{
    return m_manager ? m_manager->variantProperty(m_property) : nullptr;
}

bool PropertyEditor::commit()
{
    VariantProperty* entry = property();
    if (!entry || !m_modified || !hasAcceptableInput())
        return false;
    m_modified = false;
    entry->setValue(editedValue());
    return true;
}

QString PropertyEditor::quoted(const QString& typed)
{
    constexpr int Longest = 20;
    return typed.size() <= Longest ? typed : typed.left(Longest) + QChar(0x2026);
}

void PropertyEditor::applyValue(const QVariant& value)
{
    m_modified = false;
    if (VariantProperty* entry = property())
        entry->setValue(value);
}

namespace {

const QString kMinimum = QStringLiteral("minimum");
const QString kMaximum = QStringLiteral("maximum");

QHBoxLayout* flatLayout(QWidget* widget)
{
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The panel an editor is in: a chooser opened from it belongs to whatever
// owns the panel (a device holds its auto-save back while it is open), and
// closes with the panel. The editor itself may close while the chooser is
// open.
QWidget* panelOf(QWidget* editor)
{
    for (QWidget* w = editor; w; w = w->parentWidget()) {
        if (qobject_cast<AbstractPropertyBrowser*>(w))
            return w;
    }
    return nullptr;
}

// Line edit for text, number-string, point, size, rect, colour and file entries.
class LineEditor : public PropertyEditor
{
public:
    LineEditor(VariantProperty* property, QWidget* parent) : PropertyEditor(property, parent)
    {
        m_edit = new QLineEdit(this);
        m_edit->setFrame(false);
        flatLayout(this)->addWidget(m_edit);
        setFocusProxy(m_edit);
        const int echo = property->attributeValue(QStringLiteral("echoMode")).toInt();
        if (echo >= QLineEdit::Normal && echo <= QLineEdit::PasswordEchoOnEdit)
            m_edit->setEchoMode(static_cast<QLineEdit::EchoMode>(echo));
        m_edit->setPlaceholderText(property->attributeValue(QStringLiteral("placeHolder")).toString());
        QObject::connect(m_edit, &QLineEdit::textEdited, this, [this] { setModified(true); });
    }

    QLineEdit* lineEdit() const { return m_edit; }
    QVariant editedValue() const override { return m_edit->text(); }
    bool hasAcceptableInput() const override { return m_edit->hasAcceptableInput(); }

    void addButton(const std::function<void()>& onClick)
    {
        auto* button = new QToolButton(this);
        button->setText(QStringLiteral("..."));
        button->setFocusPolicy(Qt::NoFocus);
        layout()->addWidget(button);
        QObject::connect(button, &QToolButton::clicked, this, onClick);
    }

private:
    QLineEdit* m_edit;
};

// The typed text stays as typed; one that is not acceptable is refused in
// words when the edit ends (refusal), never cut down to another number.
class NumberStringEditor : public LineEditor
{
public:
    NumberStringEditor(VariantProperty* property, QWidget* parent) : LineEditor(property, parent)
    {
        m_validator = new NumberStringValidator(this);
        m_validator->setNumberType(property->attributeValue(QStringLiteral("numberType")).toInt());
        m_validator->setMinimum(property->attributeValue(kMinimum));
        m_validator->setMaximum(property->attributeValue(kMaximum));
        const QVariant decimals = property->attributeValue(QStringLiteral("decimals"));
        m_validator->setDecimals(decimals.isValid() ? decimals.toInt() : -1);
        m_validator->setRegExp(property->attributeValue(QStringLiteral("regExp")));
        const QString defaultValue = property->attributeValue(QStringLiteral("defaultVal")).toString();
        if (!defaultValue.isEmpty() && lineEdit()->placeholderText().isEmpty())
            lineEdit()->setPlaceholderText(defaultValue);
        lineEdit()->setText(property->value().toString());
    }

    bool hasAcceptableInput() const override { return m_validator->isAcceptable(lineEdit()->text()); }
    QString refusal() const override
    {
        if (hasAcceptableInput())
            return QString();
        const VariantProperty* entry = property();
        const QString name = entry ? entry->propertyName() : QString();
        return tr("%1 \"%2\" is not taken: %1 takes %3.").arg(name, quoted(lineEdit()->text()), m_validator->describe());
    }

private:
    NumberStringValidator* m_validator;
};

// A pattern ("regExp") is checked when the edit ends; the attribute "rule"
// says it in words for the refusal. A text longer than the attribute
// "maxLength" is refused naming that length.
class TextEditor : public LineEditor
{
public:
    TextEditor(VariantProperty* property, QWidget* parent) : LineEditor(property, parent)
    {
        const QVariant regExp = property->attributeValue(QStringLiteral("regExp"));
        QRegularExpression expression;
        if (regExp.typeId() == QMetaType::QRegularExpression)
            expression = regExp.toRegularExpression();
        else if (regExp.isValid())
            expression = QRegularExpression(regExp.toString());
        if (!expression.pattern().isEmpty() && expression.isValid())
            m_pattern = QRegularExpression(QRegularExpression::anchoredPattern(expression.pattern()),
                                           expression.patternOptions());
        m_rule = property->attributeValue(QStringLiteral("rule")).toString();
        bool ok = false;
        const int longest = property->attributeValue(QStringLiteral("maxLength")).toInt(&ok);
        m_maxLength = ok && longest >= 0 ? longest : -1;
        lineEdit()->setText(property->value().toString());
    }

    bool hasAcceptableInput() const override
    {
        if (m_maxLength >= 0 && lineEdit()->text().size() > m_maxLength)
            return false;
        return m_pattern.pattern().isEmpty() || m_pattern.match(lineEdit()->text()).hasMatch();
    }
    QString refusal() const override
    {
        if (hasAcceptableInput())
            return QString();
        const VariantProperty* entry = property();
        const QString name = entry ? entry->propertyName() : QString();
        const QString typed = quoted(lineEdit()->text());
        if (m_maxLength >= 0 && lineEdit()->text().size() > m_maxLength)
            return (m_maxLength == 1 ? tr("%1 \"%2\" is not taken: %1 takes at most 1 character.")
                                     : tr("%1 \"%2\" is not taken: %1 takes at most %3 characters."))
                .arg(name, typed, QString::number(m_maxLength));
        if (!m_rule.isEmpty())
            return tr("%1 \"%2\" is not taken: %3.").arg(name, typed, m_rule);
        return tr("%1 \"%2\" is not taken: it does not have the form this entry takes.").arg(name, typed);
    }

private:
    QRegularExpression m_pattern;
    QString m_rule;
    int m_maxLength = -1;
};

// "x, y", "w x h" and "x, y, w x h" forms of points, sizes and rectangles.
class GeometryEditor : public LineEditor
{
public:
    GeometryEditor(VariantProperty* property, QWidget* parent) : LineEditor(property, parent)
    {
        m_type = property->valueType();
        const QString number = QStringLiteral("\\s*(-?\\d{1,9})\\s*");
        const QString size = QStringLiteral("\\s*(\\d{1,9})\\s*[xX]\\s*(\\d{1,9})\\s*");
        QString pattern;
        if (m_type == QMetaType::QPoint)
            pattern = number + QLatin1Char(',') + number;
        else if (m_type == QMetaType::QSize)
            pattern = size;
        else
            pattern = number + QLatin1Char(',') + number + QLatin1Char(',') + size;
        m_pattern = QRegularExpression(QRegularExpression::anchoredPattern(pattern));
        lineEdit()->setValidator(new QRegularExpressionValidator(m_pattern, this));
        lineEdit()->setText(VariantPropertyManager::textForValue(property->value()));
    }

    QVariant editedValue() const override
    {
        const QRegularExpressionMatch match = m_pattern.match(lineEdit()->text());
        auto at = [&match](int i) { return match.captured(i).toInt(); };
        if (m_type == QMetaType::QPoint)
            return QPoint(at(1), at(2));
        if (m_type == QMetaType::QSize)
            return QSize(at(1), at(2));
        return QRect(at(1), at(2), at(3), at(4));
    }

private:
    int m_type;
    QRegularExpression m_pattern;
};

class ColorEditor : public LineEditor
{
public:
    ColorEditor(VariantProperty* property, QWidget* parent) : LineEditor(property, parent)
    {
        const QColor color = property->value().value<QColor>();
        lineEdit()->setText(color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb));
        addButton([this] {
            VariantProperty* entry = this->property();
            if (!entry)
                return;
            auto* dialog = new QColorDialog(entry->value().value<QColor>(), window());
            dialog->setOption(QColorDialog::ShowAlphaChannel);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            QPointer<VariantPropertyManager> manager = entry->propertyManager();
            QObject::connect(dialog, &QColorDialog::colorSelected, manager, [manager, entry](const QColor& chosen) {
                if (manager && manager->variantProperty(entry))
                    entry->setValue(chosen);
            });
            Ask::open(panelOf(this), dialog);
        });
    }

    QVariant editedValue() const override { return QColor::fromString(lineEdit()->text().trimmed()); }
    bool hasAcceptableInput() const override { return QColor::isValidColorName(lineEdit()->text().trimmed()); }
};

class ImageFileEditor : public LineEditor
{
public:
    ImageFileEditor(VariantProperty* property, QWidget* parent) : LineEditor(property, parent)
    {
        lineEdit()->setText(property->value().toString());
        addButton([this] {
            VariantProperty* entry = this->property();
            if (!entry)
                return;
            auto* dialog = new QFileDialog(window(), tr("Select Image File"), entry->value().toString(),
                                           tr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.svg);;All files (*)"));
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            QPointer<VariantPropertyManager> manager = entry->propertyManager();
            QObject::connect(dialog, &QFileDialog::fileSelected, manager, [manager, entry](const QString& file) {
                if (manager && manager->variantProperty(entry))
                    entry->setValue(file);
            });
            Ask::open(panelOf(this), dialog);
        });
    }
};

class FontEditor : public PropertyEditor
{
public:
    FontEditor(VariantProperty* property, QWidget* parent) : PropertyEditor(property, parent)
    {
        auto* layout = flatLayout(this);
        auto* label = new QLabel(VariantPropertyManager::textForValue(property->value()), this);
        layout->addWidget(label, 1);
        auto* button = new QToolButton(this);
        button->setText(QStringLiteral("..."));
        layout->addWidget(button);
        setFocusProxy(button);
        QObject::connect(button, &QToolButton::clicked, this, [this] {
            VariantProperty* entry = this->property();
            if (!entry)
                return;
            // The dialog starts on the font's own style; OK alone keeps the font.
            const FontChoice choice(entry->value().value<QFont>());
            auto* dialog = new QFontDialog(choice.start(), window());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            QPointer<VariantPropertyManager> manager = entry->propertyManager();
            QObject::connect(dialog, &QFontDialog::fontSelected, manager,
                             [manager, entry, choice](const QFont& chosen) {
                                 if (manager && manager->variantProperty(entry))
                                     entry->setValue(choice.result(chosen));
                             });
            Ask::open(panelOf(this), dialog);
        });
    }

    QVariant editedValue() const override
    {
        VariantProperty* entry = property();
        return entry ? entry->value() : QVariant();
    }
};

class BoolEditor : public PropertyEditor
{
public:
    BoolEditor(VariantProperty* property, QWidget* parent) : PropertyEditor(property, parent)
    {
        m_box = new QCheckBox(this);
        m_box->setChecked(property->value().toBool());
        m_box->setText(VariantPropertyManager::textForValue(m_box->isChecked()));
        flatLayout(this)->addWidget(m_box);
        setFocusProxy(m_box);
        QObject::connect(m_box, &QCheckBox::clicked, this, [this] {
            setModified(true);
            emit commitRequested();
        });
    }

    QVariant editedValue() const override { return m_box->isChecked(); }

private:
    QCheckBox* m_box;
};

// A combo box whose arrow keys only move the choice; Enter or focus loss
// commits it, and a pick from the list commits at once.
class ChoiceBox : public QComboBox
{
public:
    explicit ChoiceBox(QWidget* parent) : QComboBox(parent) {}
    bool keyboardStep = false;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        keyboardStep = true;
        QComboBox::keyPressEvent(event);
        keyboardStep = false;
    }
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

class EnumEditor : public PropertyEditor
{
public:
    EnumEditor(VariantProperty* property, QWidget* parent) : PropertyEditor(property, parent)
    {
        m_box = new ChoiceBox(this);
        m_box->addItems(property->attributeValue(QStringLiteral("enumNames")).toStringList());
        m_box->setCurrentIndex(property->value().toInt());
        flatLayout(this)->addWidget(m_box);
        setFocusProxy(m_box);
        QObject::connect(m_box, &QComboBox::activated, this, [this] {
            setModified(true);
            if (!m_box->keyboardStep)
                emit commitRequested();
        });
    }

    QVariant editedValue() const override { return m_box->currentIndex(); }
    bool hasAcceptableInput() const override { return m_box->currentIndex() >= 0; }

private:
    ChoiceBox* m_box;
};

qlonglong boundOr(const QVariant& bound, qlonglong fallback)
{
    bool ok = false;
    const qlonglong value = bound.toString().trimmed().toLongLong(&ok);
    return ok ? value : fallback;
}

double realBoundOr(const QVariant& bound, double fallback)
{
    bool ok = false;
    const double value = bound.toString().trimmed().toDouble(&ok);
    return ok ? value : fallback;
}

class IntEditor : public PropertyEditor
{
public:
    IntEditor(VariantProperty* property, QWidget* parent) : PropertyEditor(property, parent)
    {
        m_box = new QSpinBox(this);
        m_box->setFrame(false);
        m_box->setKeyboardTracking(false);
        const qlonglong lowest = std::numeric_limits<int>::min();
        const qlonglong highest = std::numeric_limits<int>::max();
        m_box->setRange(int(qBound(lowest, boundOr(property->attributeValue(kMinimum), lowest), highest)),
                        int(qBound(lowest, boundOr(property->attributeValue(kMaximum), highest), highest)));
        m_box->setValue(property->value().toInt());
        flatLayout(this)->addWidget(m_box);
        setFocusProxy(m_box);
        QObject::connect(m_box->findChild<QLineEdit*>(), &QLineEdit::textEdited, this, [this] { setModified(true); });
        QObject::connect(m_box, &QSpinBox::valueChanged, this, [this] { setModified(true); });
    }

    QVariant editedValue() const override
    {
        m_box->interpretText();
        return m_box->value();
    }
    bool hasAcceptableInput() const override { return m_box->hasAcceptableInput(); }

private:
    QSpinBox* m_box;
};

class DoubleEditor : public PropertyEditor
{
public:
    DoubleEditor(VariantProperty* property, QWidget* parent) : PropertyEditor(property, parent)
    {
        m_box = new QDoubleSpinBox(this);
        m_box->setFrame(false);
        m_box->setKeyboardTracking(false);
        m_box->setDecimals(qBound(0, property->attributeValue(QStringLiteral("decimals")).toInt(), 15));
        m_box->setRange(realBoundOr(property->attributeValue(kMinimum), -std::numeric_limits<double>::max()),
                        realBoundOr(property->attributeValue(kMaximum), std::numeric_limits<double>::max()));
        m_box->setValue(property->value().toDouble());
        flatLayout(this)->addWidget(m_box);
        setFocusProxy(m_box);
        QObject::connect(m_box->findChild<QLineEdit*>(), &QLineEdit::textEdited, this, [this] { setModified(true); });
        QObject::connect(m_box, &QDoubleSpinBox::valueChanged, this, [this] { setModified(true); });
    }

    QVariant editedValue() const override
    {
        m_box->interpretText();
        return m_box->value();
    }
    bool hasAcceptableInput() const override { return m_box->hasAcceptableInput(); }

private:
    QDoubleSpinBox* m_box;
};

} // namespace

VariantEditorFactory::VariantEditorFactory(QObject* parent) : QObject(parent) {}

PropertyEditor* VariantEditorFactory::createEditor(VariantProperty* property, QWidget* parent)
{
    if (!property)
        return nullptr;
    VariantPropertyManager* manager = property->propertyManager();
    const int type = property->propertyType();
    if (type == VariantPropertyManager::groupTypeId() || type == VariantPropertyManager::labelInfoTypeId()
        || manager->isReadOnly(property))
        return nullptr;
    if (type == VariantPropertyManager::numberStringTypeId())
        return new NumberStringEditor(property, parent);
    if (type == VariantPropertyManager::enumTypeId())
        return new EnumEditor(property, parent);
    if (type == VariantPropertyManager::imageFileDataTypeId())
        return new ImageFileEditor(property, parent);
    switch (type) {
    case QMetaType::Bool:
        return new BoolEditor(property, parent);
    case QMetaType::Int:
        return new IntEditor(property, parent);
    case QMetaType::Double:
        return new DoubleEditor(property, parent);
    case QMetaType::QString:
        return new TextEditor(property, parent);
    case QMetaType::QColor:
        return new ColorEditor(property, parent);
    case QMetaType::QFont:
        return new FontEditor(property, parent);
    case QMetaType::QPoint:
    case QMetaType::QSize:
    case QMetaType::QRect:
        return new GeometryEditor(property, parent);
    default:
        return nullptr;
    }
}
