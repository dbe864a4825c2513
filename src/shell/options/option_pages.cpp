/*
 * Builds three pages of the options dialog. Each constructor fills its widgets from the stored
 * values and gives them object names; the other methods find the widgets again by these names
 * instead of keeping pointers, so a name must read the same in the constructor, restoreDefaults(),
 * isModified() and save(). Restoring defaults alters the widgets alone, and nothing the user
 * enters is stored before save(). Values go to QSettings, except the grids, which go through the
 * view data, and the FTP password, which goes to the credential store or is kept for the session.
 */
#include "asking.h"
#include "option_pages.h"

#include "app_paths.h"
#include "credential_store.h"
#include "file_utils.h"
#include "graphic_view_data.h"
#include "logger.h"
#include "validators.h"
#include "wiresheet_view_data.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Stands for the web root at the start of a deployment path. The Graphics page shows it in place
// of the stored root, and save() puts the root back.
const QString kWebRootMacro = QStringLiteral("$WEB_ROOT_PATH$");

// A whole-number entry that keeps what is typed; a text outside the range is
// refused in words by the dialog (Page::invalidReason), never cut down.
QLineEdit* intEdit(const QString& name, const QString& label, int value, int bottom, int top, QWidget* parent)
{
    // The text is set before the validator exists, so a stored value outside the range still shows
    // as it is.
    auto* edit = new QLineEdit(QString::number(value), parent);
    edit->setObjectName(name);
    edit->setValidator(new WholeNumberValidator(bottom, top, edit));
    edit->setProperty("fieldLabel", label);
    return edit;
}

// The button is handed back unconnected because each page has its own restoreDefaults() slot. The
// layout must already belong to the page, which then becomes the button's parent.
QPushButton* restoreButton(QVBoxLayout* layout)
{
    auto* button = new QPushButton(QObject::tr("Restore Defaults"));
    button->setObjectName(QStringLiteral("restoreDefaultsBtn"));
    layout->addWidget(button, 0, Qt::AlignRight);
    return button;
}

void setEditText(QWidget* page, const QString& name, const QString& text)
{
    if (auto* edit = page->findChild<QLineEdit*>(name)) {
        edit->setText(text);
        // setText() clears the modified flag, which otherwise marks typed text. Setting it again
        // makes a restored default count as an edit.
        edit->setModified(true);
    }
}

// The fallback stands for a missing edit only; a text that is not a number, such as an empty one,
// reads as 0.
int editInt(const QWidget* page, const QString& name, int fallback)
{
    const auto* edit = page->findChild<QLineEdit*>(name);
    return edit ? edit->text().toInt() : fallback;
}

} // namespace


// General

UIStylePage::UIStylePage(QWidget* parent)
    : Page(parent)
{
    // The default given with each settings key here is repeated in isModified() or
    // restoreDefaults(), so a new default has to be changed in those places too.
    QSettings settings;
    auto* layout = new QVBoxLayout(this);

    auto* propertyBox = new QGroupBox(tr("PropertyBox"));
    auto* propertyForm = new QFormLayout(propertyBox);
    QLineEdit* decimals = intEdit(QStringLiteral("maxNumOfDecimal"), tr("Max Num Of Decimal"),
                                  settings.value(QStringLiteral("UI/Property/maxNumOfDecimal"), 2).toInt(), 0, 100, this);
    propertyForm->addRow(tr("Max Num Of Decimal:"), decimals);
    layout->addWidget(propertyBox);

    auto* wiresheetBox = new QGroupBox(tr("Wiresheet"));
    auto* wiresheetForm = new QFormLayout(wiresheetBox);
    // The grids belong to the editors' view data: read from them, stored
    // through them (so open views follow at once), within their ranges.
    const WiresheetViewData* wiresheet = WiresheetViewData::instance();
    const GraphicViewData* graphic = GraphicViewData::instance();
    QLineEdit* wsGrid = intEdit(QStringLiteral("wiresheetGridUnitValueEdit"), tr("Wiresheet Grid Size"),
                                wiresheet->gridUnitValue(),
                                WiresheetViewData::MinGridUnit, WiresheetViewData::MaxGridUnit, this);
    auto* wsCanvas = new QCheckBox;
    wsCanvas->setObjectName(QStringLiteral("wiresheetCanvasGridCheckbox"));
    wsCanvas->setChecked(wiresheet->showCanvasGrid());
    wiresheetForm->addRow(tr("Grid Size:"), wsGrid);
    wiresheetForm->addRow(tr("Show Canvas Grid:"), wsCanvas);
    layout->addWidget(wiresheetBox);

    auto* graphicBox = new QGroupBox(tr("Graphic"));
    auto* graphicForm = new QFormLayout(graphicBox);
    QLineEdit* gxGrid = intEdit(QStringLiteral("graphicGridUnitValueEdit"), tr("Graphic Grid Size"),
                                graphic->gridUnitValue(),
                                GraphicViewData::MinGridUnit, GraphicViewData::MaxGridUnit, this);
    auto* gxCanvas = new QCheckBox;
    gxCanvas->setObjectName(QStringLiteral("graphicCanvasGridCheckbox"));
    gxCanvas->setChecked(graphic->showCanvasGrid());
    auto* gxWidget = new QCheckBox;
    gxWidget->setObjectName(QStringLiteral("graphicWidgetGridCheckbox"));
    gxWidget->setChecked(graphic->showWidgetGrid());
    graphicForm->addRow(tr("Grid Size:"), gxGrid);
    graphicForm->addRow(tr("Show Canvas Grid:"), gxCanvas);
    graphicForm->addRow(tr("Show Widget Grid:"), gxWidget);
    layout->addWidget(graphicBox);

    auto* autoSaveBox = new QGroupBox(tr("Auto Save"));
    auto* autoSaveRow = new QHBoxLayout(autoSaveBox);
    auto* autoSave = new QCheckBox(tr("Enable"));
    autoSave->setObjectName(QStringLiteral("autoSaveCheckBox"));
    autoSave->setChecked(settings.value(QStringLiteral("General/AutoSave/Enabled"), true).toBool());
    auto* interval = new QSpinBox;
    interval->setObjectName(QStringLiteral("autoSaveInterval"));
    interval->setPrefix(tr("Auto Save Every "));
    interval->setSuffix(tr(" Minutes"));
    // The range comes before the value: a spin box starts with 0 to 99, so a stored 110 set first
    // would be cut to 99. With this order it stays 110, while a stored 500 becomes 120.
    interval->setRange(1, 120);
    interval->setValue(settings.value(QStringLiteral("General/AutoSave/IntervalInMin"), 15).toInt());
    // Sets the first state by hand, since onAutoSaveEnabled() runs only when the box changes
    // later.
    interval->setEnabled(autoSave->isChecked());
    autoSaveRow->addWidget(autoSave);
    autoSaveRow->addWidget(interval, 1);
    layout->addWidget(autoSaveBox);

    connect(restoreButton(layout), &QPushButton::clicked, this, &UIStylePage::restoreDefaults);
    layout->addStretch(1);

    // Connected after the widgets have their values, so that filling the page does not emit
    // changed().
    for (QLineEdit* edit : {decimals, wsGrid, gxGrid})
        connect(edit, &QLineEdit::textChanged, this, &Page::changed);
    for (QCheckBox* box : {wsCanvas, gxCanvas, gxWidget})
        connect(box, &QCheckBox::toggled, this, &Page::changed);
    // This box has its own slot, which also switches the interval field and then emits changed()
    // itself.
    connect(autoSave, &QCheckBox::stateChanged, this, &UIStylePage::onAutoSaveEnabled);
    connect(interval, qOverload<int>(&QSpinBox::valueChanged), this, &Page::changed);
}

QString UIStylePage::title()
{
    return QObject::tr("General");
}

QIcon UIStylePage::icon()
{
    // A relative path, so the image is looked up from the working directory of the program.
    return QIcon(QStringLiteral("images/icons/x48/app_active.png"));
}

// The state is a Qt::CheckState, where 0 means unchecked. Turning auto-save on also moves the
// focus to the interval, so that it can be typed at once.
void UIStylePage::onAutoSaveEnabled(int state)
{
    if (auto* interval = findChild<QSpinBox*>(QStringLiteral("autoSaveInterval"))) {
        interval->setEnabled(state != 0);
        if (state != 0)
            interval->setFocus();
    }
    emit changed();
}

// Changes the widgets and leaves the settings and the view data as they are; save() stores the
// defaults later.
void UIStylePage::restoreDefaults()
{
    setEditText(this, QStringLiteral("maxNumOfDecimal"), QStringLiteral("2"));
    setEditText(this, QStringLiteral("wiresheetGridUnitValueEdit"), QString::number(WiresheetViewData::DefaultGridUnit));
    setEditText(this, QStringLiteral("graphicGridUnitValueEdit"), QString::number(GraphicViewData::defaultGridUnitValue()));
    for (const char* name : {"wiresheetCanvasGridCheckbox", "graphicCanvasGridCheckbox", "graphicWidgetGridCheckbox",
                             "autoSaveCheckBox"}) {
        // When auto-save was off, checking its box runs onAutoSaveEnabled(), which enables the
        // interval again before it gets its default below.
        if (auto* box = findChild<QCheckBox*>(QLatin1String(name)))
            box->setChecked(true);
    }
    if (auto* interval = findChild<QSpinBox*>(QStringLiteral("autoSaveInterval")))
        interval->setValue(15);
    // Needed even when the page already shows the defaults: then no widget reports a change,
    // although setEditText() has marked the edits as modified.
    emit changed();
}

// The base class answers for the text edits. Boxes and the interval are compared with what is
// stored, so a box switched on and off again is no change.
bool UIStylePage::isModified() const
{
    if (Page::isModified())
        return true;
    auto boxDiffers = [this](const char* name, bool stored) {
        const auto* box = findChild<QCheckBox*>(QLatin1String(name));
        // A box that is not found counts as unchanged.
        return box && box->isChecked() != stored;
    };
    QSettings settings;
    const WiresheetViewData* wiresheet = WiresheetViewData::instance();
    const GraphicViewData* graphic = GraphicViewData::instance();
    if (boxDiffers("wiresheetCanvasGridCheckbox", wiresheet->showCanvasGrid())
        || boxDiffers("graphicCanvasGridCheckbox", graphic->showCanvasGrid())
        || boxDiffers("graphicWidgetGridCheckbox", graphic->showWidgetGrid())
        || boxDiffers("autoSaveCheckBox", settings.value(QStringLiteral("General/AutoSave/Enabled"), true).toBool()))
        return true;
    const auto* interval = findChild<QSpinBox*>(QStringLiteral("autoSaveInterval"));
    // The fallback 15 has to match the constructor's; with another number an untouched page
    // without a stored interval would count as modified.
    return interval && interval->value() != settings.value(QStringLiteral("General/AutoSave/IntervalInMin"), 15).toInt();
}

bool UIStylePage::save()
{
    // An untouched page writes nothing, so defaults shown for missing keys do not get into the
    // settings.
    if (!isModified())
        return true;
    QSettings settings;
    settings.setValue(QStringLiteral("UI/Property/maxNumOfDecimal"), editInt(this, QStringLiteral("maxNumOfDecimal"), 2));
    auto checked = [this](const char* name) {
        const auto* box = findChild<QCheckBox*>(QLatin1String(name));
        return box && box->isChecked();
    };
    // Through the view data, which store the values and tell every open view.
    WiresheetViewData* wiresheet = WiresheetViewData::instance();
    // The current grid size is the fallback, so a missing edit leaves the grid as it is.
    wiresheet->setGridUnitValue(editInt(this, QStringLiteral("wiresheetGridUnitValueEdit"), wiresheet->gridUnitValue()));
    wiresheet->setShowCanvasGrid(checked("wiresheetCanvasGridCheckbox"));
    GraphicViewData* graphic = GraphicViewData::instance();
    graphic->setGridUnitValue(editInt(this, QStringLiteral("graphicGridUnitValueEdit"), graphic->gridUnitValue()));
    graphic->setShowCanvasGrid(checked("graphicCanvasGridCheckbox"));
    graphic->setShowWidgetGrid(checked("graphicWidgetGridCheckbox"));
    settings.setValue(QStringLiteral("General/AutoSave/Enabled"), checked("autoSaveCheckBox"));
    if (const auto* interval = findChild<QSpinBox*>(QStringLiteral("autoSaveInterval")))
        settings.setValue(QStringLiteral("General/AutoSave/IntervalInMin"), interval->value());
    return true;
}

// Comm

CommConfigurationPage::CommConfigurationPage(QWidget* parent)
    : Page(parent)
{
    // Inside this group the keys are short: "sendTimeOut" is stored as
    // "Communication/Sox/sendTimeOut".
    QSettings settings;
    settings.beginGroup(QStringLiteral("Communication/Sox"));
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Sox"));
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // The bottoms keep a live session working: a device sends a keep-alive
    // about every 10 seconds, so a shorter receive time-out would drop every
    // session; a send time-out below a second, or no retry, gives up on
    // requests that a busy device answers a moment later.
    struct Field { const char* label; const char* name; const char* key; int def; int bottom; int top; };
    // One row per setting: the label with its colon for the form, the same words without it for
    // the edit's fieldLabel, the key, the default and the range. QT_TR_NOOP only marks the texts
    // for translation; tr() translates them in the loop below.
    const Field fields[] = {
        {QT_TR_NOOP("Receive Timeout (ms):"), QT_TR_NOOP("Receive Timeout (ms)"), "receiveTimeOut", 30000,
         MinReceiveTimeOut, 60000},
        {QT_TR_NOOP("Send Timeout (ms):"), QT_TR_NOOP("Send Timeout (ms)"), "sendTimeOut", 4000, MinSendTimeOut, 60000},
        {QT_TR_NOOP("Send Retry Times:"), QT_TR_NOOP("Send Retry Times"), "sendRetryTimes", 5, MinSendRetryTimes, 100},
    };
    for (const Field& f : fields) {
        // The settings key is also the edit's object name, which lets save() and restoreDefaults()
        // reach both with one string.
        QLineEdit* edit = intEdit(QLatin1String(f.key), tr(f.name), settings.value(QLatin1String(f.key), f.def).toInt(),
                                  f.bottom, f.top, this);
        form->addRow(tr(f.label), edit);
        connect(edit, &QLineEdit::textChanged, this, &Page::changed);
    }
    layout->addWidget(box);
    connect(restoreButton(layout), &QPushButton::clicked, this, &CommConfigurationPage::restoreDefaults);
    layout->addStretch(1);
}

QString CommConfigurationPage::title()
{
    // The second argument is a note that tells translators which sense of the short word is meant.
    return QObject::tr("Comm", "communication");
}

QIcon CommConfigurationPage::icon()
{
    return QIcon(QStringLiteral("images/icons/x48/app_active.png"));
}

// The numbers repeat the defaults of the constructor's table and have to be changed together with
// them.
void CommConfigurationPage::restoreDefaults()
{
    setEditText(this, QStringLiteral("receiveTimeOut"), QStringLiteral("30000"));
    setEditText(this, QStringLiteral("sendTimeOut"), QStringLiteral("4000"));
    setEditText(this, QStringLiteral("sendRetryTimes"), QStringLiteral("5"));
    emit changed();
}

bool CommConfigurationPage::save()
{
    if (!isModified())
        return true;
    QSettings settings;
    settings.beginGroup(QStringLiteral("Communication/Sox"));
    for (const char* key : {"receiveTimeOut", "sendTimeOut", "sendRetryTimes"}) {
        // The edit is known to exist here, so the fallback 0 is not used. A key whose edit is
        // missing keeps its stored value.
        if (findChild<QLineEdit*>(QLatin1String(key)))
            settings.setValue(QLatin1String(key), editInt(this, QLatin1String(key), 0));
    }
    return true;
}

// Graphics

QString GraphicsConfigurationPage::ftpPasswordKey()
{
    // Names the entry in the credential store. The text equals the full settings key under which a
    // clear-text password may still lie, but the two places are separate.
    return QStringLiteral("Graphics/ftp/password");
}

GraphicsConfigurationPage::GraphicsConfigurationPage(QWidget* parent)
    : Page(parent)
    , m_defaultTitle(tr("%1 Graphics").arg(QStringLiteral("Zel")))
    , m_defaultLogoPath(appDir().absoluteFilePath(QStringLiteral("grweb/public/img/zel-big.png")))
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Graphics/ftp"));

    // save() stores the logo path relative to the program folder, so it is resolved against that
    // folder here; an absolute path would pass through unchanged. If the file is gone, the default
    // logo is shown instead.
    const QString storedLogo = settings.value(QStringLiteral("loginLogoPath")).toString();
    m_loadedLogoPath = m_defaultLogoPath;
    if (!storedLogo.isEmpty()) {
        const QString absolute = QDir::cleanPath(appDir().absoluteFilePath(storedLogo));
        if (QFileInfo::exists(absolute))
            m_loadedLogoPath = absolute;
    }
    // Both paths start equal. isModified() compares them as text to tell whether another logo was
    // chosen.
    m_currentLogoPath = m_loadedLogoPath;

    // The stored path has the web root written out, and the page shows the macro instead:
    // "/public/sdcard/zel" with the root "/public" becomes "$WEB_ROOT_PATH$/sdcard/zel". An empty
    // root is left out because every text starts with the empty text, so the macro would be put
    // before any path.
    QString basePath = settings.value(QStringLiteral("basePath"), QStringLiteral("$WEB_ROOT_PATH$/sdcard/zel")).toString();
    const QString webRoot = settings.value(QStringLiteral("webRootPath"), QStringLiteral("/public")).toString();
    if (!webRoot.isEmpty() && basePath.startsWith(webRoot))
        basePath = kWebRootMacro + basePath.mid(webRoot.size());

    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(tr("Ftp Deployment"));
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    auto* logoButton = new QPushButton;
    logoButton->setObjectName(QStringLiteral("logoImageEdit"));
    logoButton->setIconSize(QSize(180, 90));
    logoButton->setIcon(QIcon(m_currentLogoPath));
    auto* logoRow = new QHBoxLayout;
    logoRow->addStretch(1);
    logoRow->addWidget(logoButton);
    logoRow->addStretch(1);
    // The label sits in a widget of its own so that it can be centred against the tall logo
    // button; a form row would otherwise place it near the top.
    auto* logoLabel = new QWidget;
    auto* logoLabelBox = new QVBoxLayout(logoLabel);
    logoLabelBox->setContentsMargins(0, 0, 0, 0);
    logoLabelBox->addWidget(new QLabel(tr("Login Logo:")), 1, Qt::AlignVCenter);
    form->addRow(logoLabel, logoRow);
    connect(logoButton, &QPushButton::clicked, this, &GraphicsConfigurationPage::onChangeLogo);

    auto hline = [] {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Raised);
        return line;
    };
    form->addRow(hline());

    auto* user = new QLineEdit(settings.value(QStringLiteral("userName"), QStringLiteral("webuser")).toString());
    user->setObjectName(QStringLiteral("userNameEdit"));
    form->addRow(tr("Default User:"), user);

    QString password;
    // The store is asked first. If it has no password, the one save() kept for this session is
    // shown, so reopening the dialog does not lose it.
    if (credentialStore()->readPassword(ftpPasswordKey(), password) != ICredentialStore::Found)
        password = sessionPassword(ftpPasswordKey());
    const QString legacy = settings.value(QStringLiteral("password")).toString();
    if (!legacy.isEmpty()) {
        // A clear-text password of an older version moves into the store.
        if (password.isEmpty())
            password = legacy;
        if (!credentialStore()->writePassword(ftpPasswordKey(), legacy))
            LOG_WARN() << "old clear-text FTP password removed from the settings; it has to be entered again";
        // The clear-text key goes whether or not the store took the password, and sync() writes
        // that out now: it does not wait for save() and stays done if the dialog is cancelled.
        settings.remove(QStringLiteral("password"));
        settings.sync();
    }
    auto* passwordEdit = new QLineEdit(password);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    // The characters show while the field is being edited and are masked otherwise.
    passwordEdit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    form->addRow(tr("Default Password:"), passwordEdit);

    // The default title applies only while the key is missing; a title stored as empty stays
    // empty.
    auto* titleEdit = new QLineEdit(settings.value(QStringLiteral("webPageTitle"), m_defaultTitle).toString());
    titleEdit->setObjectName(QStringLiteral("webPageTitleEdit"));
    form->addRow(tr("Web Page Title:"), titleEdit);
    form->addRow(hline());

    auto* deployment = new QLineEdit(basePath);
    deployment->setObjectName(QStringLiteral("deploymentPathEdit"));
    form->addRow(tr("Deployment Path:"), deployment);
    auto* webRootEdit = new QLineEdit(webRoot);
    webRootEdit->setObjectName(QStringLiteral("webRootPathEdit"));
    form->addRow(tr("Web Root Path:"), webRootEdit);
    auto* asWebRoot = new QCheckBox(tr("As Web Root Index"));
    asWebRoot->setObjectName(QStringLiteral("graphicsAsWebRootCheckBox"));
    asWebRoot->setChecked(settings.value(QStringLiteral("graphicsAsWebRoot"), m_defaultAsWebRoot).toBool());
    form->addRow(QString(), asWebRoot);

    layout->addWidget(box);
    connect(restoreButton(layout), &QPushButton::clicked, this, &GraphicsConfigurationPage::restoreDefaults);
    layout->addStretch(1);

    for (QLineEdit* edit : {user, passwordEdit, titleEdit, deployment, webRootEdit})
        connect(edit, &QLineEdit::textChanged, this, &Page::changed);
    connect(asWebRoot, &QCheckBox::stateChanged, this, &Page::changed);
}

QString GraphicsConfigurationPage::title()
{
    return QObject::tr("Graphics");
}

QIcon GraphicsConfigurationPage::icon()
{
    return QIcon(QStringLiteral("images/icons/x48/app_active.png"));
}

// An empty path, which the file dialog returns when it is cancelled, changes nothing. Otherwise
// the picture is only shown and its absolute path remembered; save() copies the file.
// m_loadedLogoPath stays untouched, as it is what the choice is compared with.
void GraphicsConfigurationPage::setLogo(const QString& path)
{
    if (path.isEmpty())
        return;
    if (auto* button = findChild<QPushButton*>(QStringLiteral("logoImageEdit"))) {
        button->setIcon(QIcon(path));
        m_currentLogoPath = QFileInfo(path).absoluteFilePath();
    }
}

void GraphicsConfigurationPage::onChangeLogo()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Choose Graphics Login Logo"), QDir::currentPath(),
                                                      tr("Images (*.png *.jpg *.jpeg *.gif *.xpm)"));
    setLogo(file);
}

// Like the other pages, this changes the widgets and the chosen logo path, but no stored value.
void GraphicsConfigurationPage::restoreDefaults()
{
    m_currentLogoPath = m_defaultLogoPath;
    if (auto* button = findChild<QPushButton*>(QStringLiteral("logoImageEdit")))
        button->setIcon(QIcon(m_currentLogoPath));
    setEditText(this, QStringLiteral("deploymentPathEdit"), QStringLiteral("$WEB_ROOT_PATH$/sdcard/zel"));
    setEditText(this, QStringLiteral("webRootPathEdit"), QStringLiteral("/public"));
    if (auto* box = findChild<QCheckBox*>(QStringLiteral("graphicsAsWebRootCheckBox")))
        box->setChecked(m_defaultAsWebRoot);
    setEditText(this, QStringLiteral("userNameEdit"), QStringLiteral("webuser"));
    // With an empty password field, the next save() removes the password from the credential
    // store.
    setEditText(this, QStringLiteral("passwordEdit"), QString());
    setEditText(this, QStringLiteral("webPageTitleEdit"), m_defaultTitle);
    emit changed();
}

bool GraphicsConfigurationPage::isModified() const
{
    if (Page::isModified() || m_currentLogoPath != m_loadedLogoPath)
        return true;
    const auto* box = findChild<QCheckBox*>(QStringLiteral("graphicsAsWebRootCheckBox"));
    // A fresh QSettings has no group open, so the full key is needed here, unlike in the
    // constructor and save().
    return box && box->isChecked() != QSettings().value(QStringLiteral("Graphics/ftp/graphicsAsWebRoot"), m_defaultAsWebRoot).toBool();
}

bool GraphicsConfigurationPage::isValid() const
{
    if (!Page::isValid())
        return false;
    const auto* deployment = findChild<QLineEdit*>(QStringLiteral("deploymentPathEdit"));
    // A page without changes passes even when its path lacks the macro. That can happen with an
    // empty web root: "/sdcard/zel" is stored and is shown again without the macro. Such a path
    // must not block OK for somebody who only edits another page.
    return !deployment || deployment->text().startsWith(kWebRootMacro) || !isModified();
}

bool GraphicsConfigurationPage::save()
{
    if (!isModified())
        return true;
    QSettings settings;
    settings.beginGroup(QStringLiteral("Graphics/ftp"));

    // Login logo: copied beside the old one first, so a failed copy keeps it.
    const QString suffix = QFileInfo(m_currentLogoPath).suffix();
    // The suffix of the chosen file is kept, so a .jpg picture goes to login-logo.jpg;
    // loginLogoPath records which of the possible names is in use.
    const QString target = grwebDir().absoluteFilePath(QStringLiteral("public/img/login-logo.%1").arg(suffix));
    bool logoOk = true;
    // The chosen file is already the target, for example when only a text was changed. It must not
    // take the copying branch, which removes the target.
    if (QFileInfo(m_currentLogoPath).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) {
        touchFile(target);
    } else if (!QFileInfo(m_currentLogoPath).isFile()) {
        // No logo to copy (the default one is not installed): the stored one stays.
        LOG_INFO() << "no login logo at" << m_currentLogoPath;
        logoOk = false;
    } else {
        QDir().mkpath(QFileInfo(target).absolutePath());
        const QString temp = target + QStringLiteral(".part");
        // QFile::copy() does not overwrite, so a .part file left by an interrupted run would make
        // the copy fail.
        QFile::remove(temp);
        logoOk = QFile::copy(m_currentLogoPath, temp);
        if (logoOk) {
            // QFile::rename() does not overwrite either, so the old logo has to go first. By then
            // the new one lies complete beside it.
            QFile::remove(target);
            logoOk = QFile::rename(temp, target);
        }
        // After a successful rename there is nothing left under this name; the call clears up
        // after a failed copy or rename.
        QFile::remove(temp);
        if (!logoOk) {
            LOG_WARN() << "login logo not copied from" << m_currentLogoPath << "to" << target;
            QMessageBox::warning(this, tr("Login Logo"), tr("The login logo could not be copied to %1.").arg(target),
                                 QMessageBox::Ok);
        }
    }
    // After a failure the setting keeps its old value, and the entries below are still saved. The
    // path is stored relative to the program folder, as the constructor expects it.
    if (logoOk)
        settings.setValue(QStringLiteral("loginLogoPath"), appDir().relativeFilePath(target));

    const auto* deployment = findChild<QLineEdit*>(QStringLiteral("deploymentPathEdit"));
    const auto* webRoot = findChild<QLineEdit*>(QStringLiteral("webRootPathEdit"));
    if (deployment && webRoot) {
        // The same rule as in isValid(). Without the macro in front, the path is not tied to the
        // web root, and the entries below keep their stored values.
        if (!deployment->text().startsWith(kWebRootMacro)) {
            QMessageBox::warning(this, tr("Invalid Deployment Path"),
                                 tr("Deployment path must start with %1.").arg(kWebRootMacro), QMessageBox::Ok);
            return true;
        }
        // text() returns a copy, so the field keeps its macro while the stored path gets the root:
        // "$WEB_ROOT_PATH$/sdcard/zel" with "/public" gives "/public/sdcard/zel".
        QString base = deployment->text().replace(kWebRootMacro, webRoot->text());
        // A root that ends in a slash would double it: "/" gives "//sdcard/zel", which becomes
        // "/sdcard/zel".
        base.replace(QStringLiteral("//"), QStringLiteral("/"));
        settings.setValue(QStringLiteral("basePath"), base);
        settings.setValue(QStringLiteral("webRootPath"), webRoot->text());
        if (const auto* box = findChild<QCheckBox*>(QStringLiteral("graphicsAsWebRootCheckBox")))
            settings.setValue(QStringLiteral("graphicsAsWebRoot"), box->isChecked());
        if (const auto* user = findChild<QLineEdit*>(QStringLiteral("userNameEdit")))
            settings.setValue(QStringLiteral("userName"), user->text());
        if (const auto* password = findChild<QLineEdit*>(QStringLiteral("passwordEdit"))) {
            // The password does not belong in the settings file, so a clear-text one goes in each
            // of the three cases below.
            settings.remove(QStringLiteral("password"));
            if (password->text().isEmpty()) {
                credentialStore()->removePassword(ftpPasswordKey());
                // The session copy is emptied as well; otherwise the constructor, finding nothing
                // in the store, would fall back to the old password.
                keepPasswordForSession(ftpPasswordKey(), QString());
            } else if (credentialStore()->writePassword(ftpPasswordKey(), password->text())) {
                keepPasswordForSession(ftpPasswordKey(), QString());
            } else {
                LOG_WARN() << "FTP password not remembered: no credential store";
                // The constructor reads this copy when the store has no password, so the page
                // shows it again until the program ends.
                keepPasswordForSession(ftpPasswordKey(), password->text());
                Ask::warning(this, this, tr("Password Not Stored"),
                                     tr("The FTP password could not be stored: no credential store (secret service) "
                                        "is available on this desktop. It is kept until the program ends and has "
                                        "to be entered again after that."),
                                     QMessageBox::Ok);
            }
        }
        if (const auto* titleEdit = findChild<QLineEdit*>(QStringLiteral("webPageTitleEdit")))
            settings.setValue(QStringLiteral("webPageTitle"), titleEdit->text());
    }
    return true;
}
