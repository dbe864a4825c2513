/*
 * Two option pages for the kit code editor: one for tab size, font, caret and display switches,
 * one for the theme. The editor page loads its settings into widgets when it is built, and later
 * methods find those widgets again by object name; the font is kept in m_font instead.
 * valuesToSave gathers the present state, isModified compares it with the store, and save writes
 * it if they differ. The theme page compares two names, the saved and the selected theme. Changes
 * reach the dialog through the changed signal, and both save methods return true.
 */
#include "kitbuilder_pages.h"

#include "app_paths.h"
#include "asking.h"
#include "font_choice.h"
#include "label.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The theme page stores its choice under this group too, by its full key. valuesToSave does not
// include that key, so saving the editor page leaves the theme alone.
const QString kEditorGroup = QStringLiteral("KitDev/Editor");
// The width is stored as this text, not as an index, so the entries are neither translated nor
// safe to reword without losing stored choices.
const QStringList kCaretWidths{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                               QStringLiteral("Block")};


QGroupBox* centredGroup(const QString& title)
{
    auto* box = new QGroupBox(title);
    box->setAlignment(Qt::AlignHCenter);
    return box;
}

} // namespace

// Takes the first preferred family that is installed, in the order listed: with just Noto Mono and
// Liberation Mono present, it is Liberation Mono. If none is there, the system's fixed font gives
// the family, still at 18 points.
QFont defaultCodeEditorFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"), 18);
    const QStringList installed = QFontDatabase::families();
    const QStringList preferred{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                                QStringLiteral("Noto Sans Mono"), QStringLiteral("Noto Mono")};
    const auto found = std::find_if(preferred.cbegin(), preferred.cend(),
                                    [&installed](const QString& family) { return installed.contains(family); });
    font.setFamily(found != preferred.cend() ? *found : QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    // If the family cannot be matched later, the hint steers Qt towards another monospaced one.
    font.setStyleHint(QFont::Monospace);
    return font;
}

KitBuilderEditorConfigurationPage::KitBuilderEditorConfigurationPage(QWidget* parent)
    : Page(parent)
{
    QSettings settings;
    settings.beginGroup(kEditorGroup);
    auto* layout = new QVBoxLayout(this);
    auto* group = centredGroup(tr("Editor"));
    auto* groupLayout = new QVBoxLayout(group);
    auto* grid = new QGridLayout;

    auto* tabBox = new QGroupBox(tr("Tab"));
    auto* tabRow = new QHBoxLayout(tabBox);
    auto* tabLabel = new QLabel(tr("Tab Size:"));
    // A stored value that is not a number turns into 0, which the validator below refuses, so the
    // page stays invalid until the field is corrected.
    auto* tabSize = new QLineEdit(QString::number(settings.value(QStringLiteral("tabSize"), 4).toInt()));
    tabSize->setObjectName(QStringLiteral("tabSizeEdit"));
    // While typing, 1 is let through because it may become 12, but the page is not valid as long
    // as it stands alone; 33 cannot be typed. setText is not held back by the validator.
    tabSize->setValidator(new QIntValidator(2, 32, tabSize));
    tabLabel->setBuddy(tabSize);
    auto* replaceTab = new QCheckBox(tr("Replace Tab With Space"));
    replaceTab->setObjectName(QStringLiteral("replaceTabWithSpaceCheckBox"));
    replaceTab->setChecked(settings.value(QStringLiteral("replaceTabWithSpace"), true).toBool());
    tabRow->addWidget(tabLabel);
    tabRow->addWidget(tabSize);
    tabRow->addSpacing(10);
    tabRow->addWidget(replaceTab);
    grid->addWidget(tabBox, 0, 0);

    auto* fontBox = new QGroupBox(tr("Font"));
    auto* fontRow = new QHBoxLayout(fontBox);
    auto* fontLabel = new QLabel;
    fontLabel->setObjectName(QStringLiteral("fontLabel"));
    fontLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Shown in the font it names, which may be large: the line wraps rather
    // than being cut, with a little room inside its frame.
    fontLabel->setWordWrap(true);
    fontLabel->setMargin(3);
    auto* changeFontButton = new QPushButton(tr("Change Font"));
    changeFontButton->setObjectName(QStringLiteral("changeFontBtn"));
    fontRow->addWidget(fontLabel, 1);
    fontRow->addWidget(changeFontButton);
    grid->addWidget(fontBox, 0, 1);
    // The default goes in first, so m_font is usable when no font has been stored.
    m_font = defaultCodeEditorFont();
    if (settings.contains(QStringLiteral("font")))
        m_font.fromString(settings.value(QStringLiteral("font")).toString());

    auto* caretBox = new QGroupBox(tr("Caret"));
    auto* caretForm = new QFormLayout(caretBox);
    auto* caretWidth = new QComboBox;
    caretWidth->setObjectName(QStringLiteral("caretWidthChooser"));
    caretWidth->addItems(kCaretWidths);
    // A stored text that is not among the entries gives index -1, which leaves the chooser with no
    // selection.
    caretWidth->setCurrentIndex(kCaretWidths.indexOf(settings.value(QStringLiteral("caretWidth"), QStringLiteral("Block")).toString()));
    caretForm->addRow(tr("Width:"), caretWidth);
    auto* speedRow = new QHBoxLayout;
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("caretSpeedSlider"));
    // The range must be set before the value: a new slider ends at 99 and would cut a stored 400
    // down to that.
    slider->setRange(100, 1000);
    slider->setSingleStep(100);
    const int speed = settings.value(QStringLiteral("caretSpeed"), 0).toInt();
    // A stored 0 stands for the slow end and puts the slider at 1000; valuesToSave turns it back.
    // Other values are taken as they are within the range, so 400 stays 400 and 50 becomes 100.
    slider->setValue(speed == 0 ? slider->maximum() : speed);
    speedRow->addWidget(new QLabel(tr("Fast")));
    speedRow->addWidget(slider);
    speedRow->addWidget(new QLabel(tr("Slow")));
    caretForm->addRow(tr("Speed:"), speedRow);
    grid->addWidget(caretBox, 1, 0);

    auto* miscBox = new QGroupBox(tr("Misc"));
    auto* miscLayout = new QVBoxLayout(miscBox);
    auto* lineNumbers = new QCheckBox(tr("Display Line Number"));
    lineNumbers->setObjectName(QStringLiteral("lineNumberCheckBox"));
    lineNumbers->setChecked(settings.value(QStringLiteral("displayLineNumber"), true).toBool());
    auto* highlight = new QCheckBox(tr("Highlight Current Line"));
    highlight->setObjectName(QStringLiteral("highlightCurLineCheckBox"));
    highlight->setChecked(settings.value(QStringLiteral("highlightCurrentLine"), true).toBool());
    miscLayout->addWidget(lineNumbers);
    miscLayout->addWidget(highlight);
    grid->addWidget(miscBox, 1, 1);

    groupLayout->addLayout(grid);
    auto* restore = new QPushButton(tr("Restore Defaults"));
    restore->setObjectName(QStringLiteral("restoreDefaultsBtn"));
    groupLayout->addWidget(restore, 0, Qt::AlignRight | Qt::AlignBottom);
    layout->addWidget(group);
    // Must follow the layout calls above: the label is searched among the page's descendants, and
    // it becomes one when its group is added to the page's layout.
    updateFontLabel();

    // The signals are connected last, so filling the widgets from the settings does not announce a
    // change.
    connect(restore, &QPushButton::clicked, this, &KitBuilderEditorConfigurationPage::restoreDefaults);
    connect(changeFontButton, &QPushButton::clicked, this, &KitBuilderEditorConfigurationPage::changeFont);
    // textChanged also fires for setText, so restoreDefaults is noticed and the validity checked
    // again.
    connect(tabSize, &QLineEdit::textChanged, this, &Page::changed);
    connect(replaceTab, &QCheckBox::stateChanged, this, &Page::changed);
    connect(caretWidth, &QComboBox::currentTextChanged, this, &Page::changed);
    connect(slider, &QSlider::valueChanged, this, &Page::changed);
    connect(lineNumbers, &QCheckBox::stateChanged, this, &Page::changed);
    connect(highlight, &QCheckBox::stateChanged, this, &Page::changed);
}

QString KitBuilderEditorConfigurationPage::title()
{
    return tr("Editor");
}

QIcon KitBuilderEditorConfigurationPage::icon()
{
    return QIcon(QStringLiteral("images/icons/x48/kit_project_active.png"));
}

// Shows the name and size of m_font in that font. It has to be called after each assignment to
// m_font, since the label does not follow it by itself.
void KitBuilderEditorConfigurationPage::updateFontLabel()
{
    if (auto* label = findChild<QLabel*>(QStringLiteral("fontLabel"))) {
        label->setText(tr("Font: %1 (%2)").arg(m_font.family(), QString::number(m_font.pointSize())));
        label->setFont(m_font);
        // A wrapped line still needs room for its widest word.
        int widest = 0;
        const QFontMetrics metrics(m_font);
        for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = qMax(widest, metrics.horizontalAdvance(word));
        // Adds margin and frame on both sides and 2 pixels to spare: a widest word of 200 with
        // margin 3 and a frame width of 1 needs 200 + 2 * 4 + 2 = 210.
        label->setMinimumWidth(widest + 2 * (label->margin() + label->frameWidth()) + 2);
    }
}

// The font has no widget whose signal could report it, so the change is announced by hand.
void KitBuilderEditorConfigurationPage::setChosenFont(const QFont& font)
{
    m_font = font;
    updateFontLabel();
    emit changed();
}

// The choice made from the present font gives the dialog its starting font and also turns the
// picked font into the one to keep. A dialog that is not accepted leaves m_font as it was.
void KitBuilderEditorConfigurationPage::changeFont()
{
    const FontChoice choice(m_font);
    Ask::Dialog<QFontDialog> dialog(this, choice.start(), this);
    if (dialog.accepted())
        setChosenFont(choice.result(dialog->selectedFont()));
}

// Resets the widgets and m_font; the store is untouched until save. The values must agree with the
// fallbacks in the constructor and in isModified.
void KitBuilderEditorConfigurationPage::restoreDefaults()
{
    if (auto* tabSize = findChild<QLineEdit*>(QStringLiteral("tabSizeEdit"))) {
        tabSize->setText(QStringLiteral("4"));
        // setText clears the modified flag. Setting it again makes Page::isModified true, so the
        // next save writes the values even if they equal the stored ones.
        tabSize->setModified(true);
    }
    if (auto* box = findChild<QCheckBox*>(QStringLiteral("replaceTabWithSpaceCheckBox")))
        box->setChecked(true);
    m_font = defaultCodeEditorFont();
    updateFontLabel();
    if (auto* combo = findChild<QComboBox*>(QStringLiteral("caretWidthChooser")))
        combo->setCurrentIndex(combo->findText(QStringLiteral("Block"), Qt::MatchExactly | Qt::MatchCaseSensitive));
    // The maximum is the slow end, which is saved as 0.
    if (auto* slider = findChild<QSlider*>(QStringLiteral("caretSpeedSlider")))
        slider->setValue(slider->maximum());
    for (const char* name : {"lineNumberCheckBox", "highlightCurLineCheckBox"}) {
        if (auto* box = findChild<QCheckBox*>(QLatin1String(name)))
            box->setChecked(true);
    }
    // Covers the font and the case where no widget changed its value and so none sent a signal.
    emit changed();
}

// Collects what save writes and isModified compares. If the tab field, the caret chooser or the
// slider is not found, its key is left out and the stored value stays; a check box that is not
// found counts as unchecked.
QVariantMap KitBuilderEditorConfigurationPage::valuesToSave() const
{
    QVariantMap values;
    auto checked = [this](const char* name) {
        const auto* box = findChild<QCheckBox*>(QLatin1String(name));
        return box && box->isChecked();
    };
    if (const auto* tabSize = findChild<QLineEdit*>(QStringLiteral("tabSizeEdit")))
        values.insert(QStringLiteral("tabSize"), tabSize->text().toInt());
    values.insert(QStringLiteral("replaceTabWithSpace"), checked("replaceTabWithSpaceCheckBox"));
    values.insert(QStringLiteral("font"), m_font.toString());
    if (const auto* combo = findChild<QComboBox*>(QStringLiteral("caretWidthChooser")))
        values.insert(QStringLiteral("caretWidth"), combo->currentText());
    // The reverse of the constructor's mapping: 1000 is stored as 0, 400 as 400.
    if (const auto* slider = findChild<QSlider*>(QStringLiteral("caretSpeedSlider")))
        values.insert(QStringLiteral("caretSpeed"), slider->value() == slider->maximum() ? 0 : slider->value());
    values.insert(QStringLiteral("displayLineNumber"), checked("lineNumberCheckBox"));
    values.insert(QStringLiteral("highlightCurrentLine"), checked("highlightCurLineCheckBox"));
    return values;
}

// True if a line edit carries the modified flag, even when its text is back to the old value, or
// if a value differs from the store.
bool KitBuilderEditorConfigurationPage::isModified() const
{
    if (Page::isModified())
        return true;
    QSettings settings;
    settings.beginGroup(kEditorGroup);
    // Until a font has been stored the page counts as modified, so the first OK writes the whole
    // set, defaults included.
    if (!settings.contains(QStringLiteral("font")))
        return true;
    // A key not yet stored compares as its default: with no tabSize in the store, a 4 in the field
    // is no change.
    const QVariantMap defaults{{QStringLiteral("tabSize"), 4},
                               {QStringLiteral("replaceTabWithSpace"), true},
                               {QStringLiteral("font"), QString()},
                               {QStringLiteral("caretWidth"), QStringLiteral("Block")},
                               {QStringLiteral("caretSpeed"), 0},
                               {QStringLiteral("displayLineNumber"), true},
                               {QStringLiteral("highlightCurrentLine"), true}};
    const QVariantMap values = valuesToSave();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant stored = settings.value(it.key(), defaults.value(it.key()));
        // Compared as text because a settings file can hand back strings: a stored "true" then
        // equals the boolean true, and "4" the number 4.
        if (stored.toString() != it.value().toString())
            return true;
    }
    return false;
}

// Does not check the input itself; the dialog keeps OK disabled while a page is invalid. With
// nothing to write it still reports success, so the dialog announces the page as saved.
bool KitBuilderEditorConfigurationPage::save()
{
    if (!isModified())
        return true;
    QSettings settings;
    settings.beginGroup(kEditorGroup);
    const QVariantMap values = valuesToSave();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    return true;
}

// Theme

KitBuilderThemeConfigurationPage::KitBuilderThemeConfigurationPage(QWidget* parent)
    : Page(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* group = centredGroup(tr("Theme"));
    auto* groupLayout = new QVBoxLayout(group);

    // If the folder does not exist, the list stays empty and the page shows no themes.
    const QDir themes = makeSubDirs(QStringLiteral("default_config/KitDev/Theme"), appDataDir());
    if (themes.exists()) {
        const QFileInfoList files = themes.entryInfoList({QStringLiteral("*.theme")}, QDir::Files | QDir::Hidden);
        for (const QFileInfo& file : files)
            m_themeFiles << file.absoluteFilePath();
        // The order must be final before the buttons are made: index i is the grid row, the button
        // id and the place in m_themeFiles, and onThemeChanged finds the file by it.
        std::sort(m_themeFiles.begin(), m_themeFiles.end());
    }

    auto* frame = new QFrame;
    auto* grid = new QGridLayout(frame);
    auto* buttons = new QButtonGroup(frame);
    buttons->setObjectName(QStringLiteral("themeBtnGroup"));
    buttons->setExclusive(true);
    m_savedTheme = QSettings().value(QStringLiteral("KitDev/Editor/Theme"), QStringLiteral("default")).toString();
    m_selectedTheme = m_savedTheme;
    bool checked = false;
    for (int i = 0; i < m_themeFiles.size(); ++i) {
        const QFileInfo file(m_themeFiles.at(i));
        const QString base = file.completeBaseName();
        // Only the last suffix is dropped from the name, so my.dark.theme is listed as my.dark.
        // Its picture is my.dark.png or, if there is none, my.dark.jpg.
        QString preview = file.dir().absoluteFilePath(base + QStringLiteral(".png"));
        if (!QFileInfo::exists(preview))
            preview = file.dir().absoluteFilePath(base + QStringLiteral(".jpg"));
        auto* radio = new QRadioButton(base);
        // The button group already keeps the choice single, so the radio button's own rule among
        // siblings is switched off.
        radio->setAutoExclusive(false);
        buttons->addButton(radio, i);
        grid->addWidget(radio, i, 0);
        auto* label = new Label;
        label->setMargin(4);
        label->setFrameShape(QFrame::Box);
        label->setPixmap(QPixmap(preview));
        grid->addWidget(label, i, 1);
        // A click on the picture is passed on as a click on the radio button, so both take the
        // same way through the group to onThemeChanged.
        connect(label, &Label::clicked, radio, &QRadioButton::click);
        // If no file bears the saved name, no button is checked and m_selectedTheme still holds
        // that name, so the page is not modified.
        if (!checked && base == m_savedTheme) {
            radio->setChecked(true);
            checked = true;
        }
    }
    auto* scroll = new QScrollArea;
    // The frame goes in once its rows are complete, because a scroll area that does not resize its
    // widget keeps the size found at this point.
    scroll->setWidget(frame);
    groupLayout->addWidget(scroll);
    layout->addWidget(group);
    // idClicked comes from clicks and not from setChecked, so checking a button in code does not
    // reach onThemeChanged.
    connect(buttons, &QButtonGroup::idClicked, this, &KitBuilderThemeConfigurationPage::onThemeChanged);
}

QString KitBuilderThemeConfigurationPage::title()
{
    return tr("Theme");
}

QIcon KitBuilderThemeConfigurationPage::icon()
{
    return QIcon(QStringLiteral("images/icons/x48/edit-theme.png"));
}

// Going back to the saved theme updates the selection without a signal; isModified then finds both
// names equal.
void KitBuilderThemeConfigurationPage::onThemeChanged(int index)
{
    if (index < 0 || index >= m_themeFiles.size())
        return;
    m_selectedTheme = QFileInfo(m_themeFiles.at(index)).completeBaseName();
    if (m_selectedTheme != m_savedTheme)
        emit changed();
}

// Returns to the theme that was stored when the page was built, not to a built-in one.
void KitBuilderThemeConfigurationPage::restoreDefaults()
{
    auto* buttons = findChild<QButtonGroup*>(QStringLiteral("themeBtnGroup"));
    for (int i = 0; buttons && i < m_themeFiles.size(); ++i) {
        if (QFileInfo(m_themeFiles.at(i)).completeBaseName() == m_savedTheme) {
            if (QAbstractButton* button = buttons->button(i))
                button->setChecked(true);
            break;
        }
    }
    // Set by hand, since setChecked above does not lead to onThemeChanged.
    m_selectedTheme = m_savedTheme;
}

bool KitBuilderThemeConfigurationPage::isModified() const
{
    return Page::isModified() || m_selectedTheme != m_savedTheme;
}

bool KitBuilderThemeConfigurationPage::save()
{
    // Stores the base name without folder or suffix, the same form the constructor compares with
    // the files it finds.
    if (isModified())
        QSettings().setValue(QStringLiteral("KitDev/Editor/Theme"), m_selectedTheme);
    return true;
}
