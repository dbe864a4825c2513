// The options dialog and its pages: validity, OK writing only what changed,
// the deployment path macro, the FTP password and the kit builder pages.
#include "config_dialog.h"
#include "graphic_view_data.h"
#include "graphics_upload_dialog.h"
#include "kitbuilder_pages.h"
#include "main_window.h"
#include "option_pages.h"
#include "shell_test_support.h"
#include "validators.h"
#include "wiresheet_view_data.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

using namespace ShellTest;

// Drives the options dialog, its pages and the kit builder pages as a user would, by keystrokes
// and clicks, then checks what reached the settings, the credential store and the shared view
// data. Each test first builds a Fixture, which supplies the settings, files and store it works
// on, so values and counts can be compared exactly. Dialog tests call setupUI(), pick a page by
// its index in the stack and finish through the OK or Cancel button. Page tests construct a page
// alone, call save() and often build a second page to prove that the values come back.
class TestOptions : public QObject
{
    Q_OBJECT
private slots:
    void dialogSavesAndValidates();
    void okWritesOnlyModifiedValues();
    // Qt Test pairs this slot with the one below by the _data suffix, so the two have to be
    // renamed together.
    void typedNumbersTakenOrRefused_data();
    void typedNumbersTakenOrRefused();
    void generalPage();
    void gridsReachTheViews();
    void deploymentPathAndPassword();
    void passwordWithoutStoreKeptForTheSession();
    void loginLogo();
    void editorPage();
    void themePage();
};

namespace {

// Searches the whole widget tree below the page, not just direct children. findChild gives null
// when no widget has both this type and this object name, and callers use the result directly, so
// the names in these tests must be kept in step with the pages.
template <typename T>
T* child(QWidget* page, const char* name)
{
    return page->findChild<T*>(QLatin1String(name));
}

// Replaces the text as a user does (which marks the field modified).
void type(QLineEdit* edit, const QString& text)
{
    // With an empty text the Delete key alone does the work: the field ends up empty and still
    // counts as edited by the user. The characters go in one by one, so a validator on the field
    // sees each step in between.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Looks the button up by its standard role, so its caption and its place in the box do not matter.
QPushButton* okButton(ConfigDialog& dialog)
{
    return dialog.buttonBox()->button(QDialogButtonBox::Ok);
}

} // namespace

// Covers the dialog as a whole in three passes: OK after an edit, Cancel, and OK reached through
// the main window.
void TestOptions::dialogSavesAndValidates()
{
    Fixture fixture;
    ConfigDialog dialog;
    dialog.setupUI();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
    QStringList titles;
    for (int i = 0; i < dialog.pageList()->count(); ++i)
        titles << dialog.pageList()->item(i)->text();
    // The order matters beyond this check: the other dialog tests address the pages by number, 0
    // for General, 1 for Comm and 2 for Graphics.
    QCOMPARE(titles, QStringList({"General", "Comm", "Graphics"}));
    QCOMPARE(dialog.pageList()->currentRow(), 0);
    QCOMPARE(dialog.pageStack()->currentIndex(), 0);

    QWidget* comm = dialog.pageStack()->widget(1);
    auto* receive = child<QLineEdit>(comm, "receiveTimeOut");
    type(receive, QString());
    QVERIFY(!okButton(dialog)->isEnabled());
    type(receive, QStringLiteral("20000"));
    QVERIFY(okButton(dialog)->isEnabled());

    QSignalSpy saved(&dialog, &ConfigDialog::configPageSaved);
    okButton(dialog)->click();
    // One signal for each of the three pages, although only a Comm field was edited; the signal
    // therefore does not tell whether a page had anything to write.
    QCOMPARE(saved.size(), 3);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(QSettings().contains(QStringLiteral("WindowState/General/ConfigDialog/geometry")));

    // Cancel stores nothing, not even the geometry.
    QSettings().remove(QStringLiteral("WindowState"));
    ConfigDialog cancelled;
    cancelled.setupUI();
    cancelled.buttonBox()->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!QSettings().contains(QStringLiteral("WindowState/General/ConfigDialog/geometry")));

    // Through the main window: the saved pages restart the auto-save timer.
    QSettings().setValue(QStringLiteral("General/AutoSave/IntervalInMin"), 7);
    // The window is built while 7 minutes are stored and the setting moves to 9 behind its back.
    // An interval of 9 * 60000 = 540000 ms can then only come from reading the settings again
    // after the dialog's OK.
    MainWindow window;
    QSettings().setValue(QStringLiteral("General/AutoSave/IntervalInMin"), 9);
    // The handler has to be in place before showOptionsDialog(), because the dialog is modal and
    // the test cannot click while that call is running.
    onNextModal([](QWidget* w) {
        if (auto* d = qobject_cast<ConfigDialog*>(w))
            d->buttonBox()->button(QDialogButtonBox::Ok)->click();
    });
    window.showOptionsDialog();
    QCOMPARE(window.autoSaveTimer()->interval(), 9 * 60000);
}

void TestOptions::okWritesOnlyModifiedValues()
{
    Fixture fixture;
    {
        // This dialog lives in its own block, so it is gone before the keys are read and before
        // the second dialog is built.
        ConfigDialog dialog;
        dialog.setupUI();
        okButton(dialog)->click();
    }
    // Compares the full key list rather than single values, so that a default written by an
    // untouched page would show up as an extra key.
    const QStringList keysAfterUntouchedOk = QSettings().allKeys();
    QCOMPARE(keysAfterUntouchedOk, QStringList{QStringLiteral("WindowState/General/ConfigDialog/geometry")});

    // Restore Defaults writes the defaults, even where they equal the stored values.
    ConfigDialog dialog;
    dialog.setupUI();
    QWidget* comm = dialog.pageStack()->widget(1);
    // The fields already show these defaults, so the button has to mark them as changed even
    // though no text differs; otherwise OK would skip them as it did above.
    child<QPushButton>(comm, "restoreDefaultsBtn")->click();
    okButton(dialog)->click();
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("Communication/Sox/receiveTimeOut")).toString(), QStringLiteral("30000"));
    QCOMPARE(settings.value(QStringLiteral("Communication/Sox/sendTimeOut")).toString(), QStringLiteral("4000"));
    QCOMPARE(settings.value(QStringLiteral("Communication/Sox/sendRetryTimes")).toString(), QStringLiteral("5"));
    // The INI format keeps the first group as the section and joins the deeper ones with a
    // backslash, so Communication/Sox/receiveTimeOut appears in the file as Sox\receiveTimeOut.
    QVERIFY(fixture.iniText().contains(QStringLiteral("Sox\\receiveTimeOut=30000")));
    // The Graphics page was not touched, so restoring the Comm defaults must leave its keys
    // unwritten.
    QVERIFY(!settings.contains(QStringLiteral("Graphics/ftp/basePath")));
}

// What is typed stays as typed; a text outside the field's range keeps OK
// greyed and the dialog says why, naming the range. The time-outs have
// bottoms that keep a session alive.
void TestOptions::typedNumbersTakenOrRefused_data()
{
    // The page column is an index into the dialog's page stack, and field is the object name of
    // the line edit, which also serves as the last part of its settings key.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("says"); // empty: taken and saved

    // The full sentence, page title included, with %1 standing for the typed text. Other rows give
    // only a part of their sentence, which is enough because the test looks for it with
    // contains().
    const QString receive = QStringLiteral("Comm: Receive Timeout (ms) \"%1\" is not taken: it takes a whole number "
                                           "from 15000 to 60000.");
    QTest::newRow("receive -5") << 1 << "receiveTimeOut" << "-5" << receive.arg("-5");
    QTest::newRow("receive 5 ms") << 1 << "receiveTimeOut" << "5" << receive.arg("5");
    QTest::newRow("receive 12abc") << 1 << "receiveTimeOut" << "12abc" << receive.arg("12abc");
    QTest::newRow("receive empty") << 1 << "receiveTimeOut" << ""
                                   << "Receive Timeout (ms) is empty: it takes a whole number from 15000 to 60000.";
    QTest::newRow("receive above the top") << 1 << "receiveTimeOut" << "99999" << receive.arg("99999");
    // The bottom itself is accepted: 15000 is saved, while anything lower, such as 5, is refused.
    QTest::newRow("receive at the bottom") << 1 << "receiveTimeOut" << "15000" << "";
    QTest::newRow("send -100") << 1 << "sendTimeOut" << "-100"
                               << "Send Timeout (ms) \"-100\" is not taken: it takes a whole number from 1000 to 60000.";
    QTest::newRow("send 1000") << 1 << "sendTimeOut" << "1000" << "";
    QTest::newRow("retries -1") << 1 << "sendRetryTimes" << "-1"
                                << "Send Retry Times \"-1\" is not taken: it takes a whole number from 1 to 100.";
    // Zero is just below the bottom of 1, so at least one retry is required. Only the range is
    // compared here.
    QTest::newRow("retries 0") << 1 << "sendRetryTimes" << "0" << "from 1 to 100";
    QTest::newRow("decimals 101") << 0 << "maxNumOfDecimal" << "101"
                                  << "General: Max Num Of Decimal \"101\" is not taken: it takes a whole number from 0 "
                                     "to 100.";
}

// Runs once per row. A row with an empty says column expects the value to be saved; any other row
// expects a refusal, then corrects the field and expects the dialog to recover.
void TestOptions::typedNumbersTakenOrRefused()
{
    QFETCH(int, page);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, says);
    Fixture fixture;
    ConfigDialog dialog;
    dialog.setupUI();
    auto* reason = dialog.findChild<QLabel*>(QStringLiteral("invalidReason"));
    QVERIFY(reason);
    // isHidden() reads the label's own flag. isVisible() would be false in any case here, since
    // the dialog is never shown.
    QVERIFY(reason->isHidden());
    auto* edit = dialog.pageStack()->widget(page)->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    type(edit, typed);
    // Proves that no keystroke was swallowed. A validator that answers Invalid makes QLineEdit
    // drop the key, so text such as 12abc can only stay if the validator lets it through as
    // unfinished input.
    QCOMPARE(edit->text(), typed);
    if (says.isEmpty()) {
        QVERIFY(okButton(dialog)->isEnabled());
        QVERIFY(reason->isHidden());
        okButton(dialog)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Only these two prefixes are known. The one for page 0 suits maxNumOfDecimal; an accepted
        // row for a field stored elsewhere, such as a grid under UI/Wiresheet, needs its own
        // prefix.
        const QString group = page == 1 ? QStringLiteral("Communication/Sox/") : QStringLiteral("UI/Property/");
        QCOMPARE(QSettings().value(group + field).toString(), typed);
        return;
    }
    QVERIFY(!okButton(dialog)->isEnabled());
    QVERIFY(!reason->isHidden());
    QVERIFY2(reason->text().contains(says), qPrintable(reason->text()));
    // Mended, the sentence goes and OK is there again.
    type(edit, QString::number(static_cast<const WholeNumberValidator*>(edit->validator())->bottom()));
    // The text just typed is the bottom of the field's own range, for example 15000 for
    // receiveTimeOut. The static_cast checks nothing, so each field named in a refused row must
    // carry a WholeNumberValidator.
    QVERIFY(okButton(dialog)->isEnabled());
    QVERIFY(reason->isHidden());
}

// Saves a UIStylePage without the dialog around it, after a stored grid of 200 has been brought
// into range.
void TestOptions::generalPage()
{
    Fixture fixture;
    // A grid edited by hand out of range shows as the views use it.
    QSettings().setValue(QStringLiteral("UI/Wiresheet/gridUnitValue"), 200);
    // The view data is reached through instance() and can hold values from an earlier test, so it
    // is told to read this test's settings before the page takes its values from it.
    WiresheetViewData::instance()->reload();
    GraphicViewData::instance()->reload();
    UIStylePage page;
    QVERIFY(page.isValid());
    // Showing the limited value instead of the stored 200 does not count as an edit.
    QVERIFY(!page.isModified());
    auto* grid = child<QLineEdit>(&page, "wiresheetGridUnitValueEdit");
    QCOMPARE(grid->text(), QString::number(WiresheetViewData::MaxGridUnit));
    grid->setText(QStringLiteral("20"));
    // setText() clears the modified flag, so it is set by hand to stand for a user's edit; type()
    // gets the same effect from key events.
    grid->setModified(true);
    QVERIFY(page.isValid());

    auto* autoSave = child<QCheckBox>(&page, "autoSaveCheckBox");
    auto* interval = child<QSpinBox>(&page, "autoSaveInterval");
    autoSave->setChecked(false);
    QVERIFY(!interval->isEnabled());
    autoSave->setChecked(true);
    QVERIFY(interval->isEnabled());
    interval->setValue(30);
    QVERIFY(page.save());
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("UI/Wiresheet/gridUnitValue")).toInt(), 20);
    // The graphic grid and the number of decimals were not edited here, yet 14 and 2 are in the
    // settings after save(); a missing key would read as 0. Saving this page thus writes its
    // untouched fields too.
    QCOMPARE(settings.value(QStringLiteral("UI/Graphic/gridUnitValue")).toInt(), 14);
    QCOMPARE(settings.value(QStringLiteral("General/AutoSave/IntervalInMin")).toInt(), 30);
    QCOMPARE(settings.value(QStringLiteral("UI/Property/maxNumOfDecimal")).toInt(), 2);
}

// The grids are the views' own: the page shows the view data's values,
// accepts their range, and its OK reaches them (and through their signal
// every open view) at once.
void TestOptions::gridsReachTheViews()
{
    Fixture fixture;
    WiresheetViewData* wiresheet = WiresheetViewData::instance();
    GraphicViewData* graphic = GraphicViewData::instance();
    wiresheet->reload();
    graphic->reload();
    // The spies are created after reload(), so a signal from the reload cannot be mistaken for one
    // caused by save().
    QSignalSpy wiresheetChanged(wiresheet, &WiresheetViewData::dataChanged);
    QSignalSpy graphicChanged(graphic, &GraphicViewData::dataChanged);
    UIStylePage page;
    auto* wiresheetGrid = child<QLineEdit>(&page, "wiresheetGridUnitValueEdit");
    auto* graphicGrid = child<QLineEdit>(&page, "graphicGridUnitValueEdit");
    QCOMPARE(wiresheetGrid->text(), QStringLiteral("16"));
    QCOMPARE(graphicGrid->text(), QStringLiteral("14"));
    // Tries the first value beyond each end of the range, so both limits are known to be inclusive
    // or tighter.
    for (int outside : {WiresheetViewData::MinGridUnit - 1, WiresheetViewData::MaxGridUnit + 1}) {
        type(wiresheetGrid, QString::number(outside));
        QVERIFY2(!page.isValid(), qPrintable(wiresheetGrid->text()));
    }
    // The wiresheet grid must be back in range before the graphic grid is tested. Otherwise the
    // page would stay invalid because of this field, and the next loop would prove nothing.
    type(wiresheetGrid, QStringLiteral("24"));
    for (int outside : {GraphicViewData::MinGridUnit - 1, GraphicViewData::MaxGridUnit + 1}) {
        type(graphicGrid, QString::number(outside));
        QVERIFY2(!page.isValid(), qPrintable(graphicGrid->text()));
    }
    type(graphicGrid, QStringLiteral("20"));
    child<QCheckBox>(&page, "graphicWidgetGridCheckbox")->setChecked(false);
    QVERIFY(page.isValid());
    QVERIFY(page.save());
    QCOMPARE(wiresheet->gridUnitValue(), 24);
    QCOMPARE(graphic->gridUnitValue(), 20);
    QVERIFY(!graphic->showWidgetGrid());
    // Asks only for at least one signal, so the number of emissions per save is left open.
    QVERIFY(!wiresheetChanged.isEmpty());
    QVERIFY(!graphicChanged.isEmpty());
    QCOMPARE(QSettings().value(QStringLiteral("UI/Wiresheet/gridUnitValue")).toInt(), 24);
    QCOMPARE(QSettings().value(QStringLiteral("UI/Graphic/gridUnitValue")).toInt(), 20);
    UIStylePage again;
    QCOMPARE(child<QLineEdit>(&again, "wiresheetGridUnitValueEdit")->text(), QStringLiteral("24"));
}

// Follows the Graphics page through saving, reopening and taking over a password found in the
// settings.
void TestOptions::deploymentPathAndPassword()
{
    Fixture fixture;
    {
        ConfigDialog dialog;
        dialog.setupUI();
        QWidget* page = dialog.pageStack()->widget(2);
        QCOMPARE(child<QLineEdit>(page, "deploymentPathEdit")->text(), QStringLiteral("$WEB_ROOT_PATH$/sdcard/zel"));
        type(child<QLineEdit>(page, "webRootPathEdit"), QStringLiteral("/public/"));
        type(child<QLineEdit>(page, "passwordEdit"), QStringLiteral("ftp-secret"));
        type(child<QLineEdit>(page, "userNameEdit"), QStringLiteral("deployer"));

        // A path without the macro keeps OK disabled rather than losing the page's entries.
        auto* path = child<QLineEdit>(page, "deploymentPathEdit");
        type(path, QStringLiteral("/sdcard/zel"));
        QVERIFY(!okButton(dialog)->isEnabled());
        type(path, QStringLiteral("$WEB_ROOT_PATH$/sdcard/zel"));
        QVERIFY(okButton(dialog)->isEnabled());
        okButton(dialog)->click();
    }
    QSettings settings;
    // The macro is replaced by the web root and the doubled slash is merged: /public/ and
    // /sdcard/zel give /public/sdcard/zel, not /public//sdcard/zel.
    QCOMPARE(settings.value(QStringLiteral("Graphics/ftp/basePath")).toString(), QStringLiteral("/public/sdcard/zel"));
    QCOMPARE(settings.value(QStringLiteral("Graphics/ftp/userName")).toString(), QStringLiteral("deployer"));
    QVERIFY(!fixture.iniText().contains(QStringLiteral("ftp-secret")));
    QVERIFY(!settings.contains(QStringLiteral("Graphics/ftp/password")));
    QCOMPARE(fixture.store()->entries().value(GraphicsConfigurationPage::ftpPasswordKey()), QStringLiteral("ftp-secret"));

    GraphicsConfigurationPage again;
    // On the way back the whole web root, its trailing slash included, is replaced by the macro.
    // /public/sdcard/zel without /public/ leaves sdcard/zel, so no slash follows the macro this
    // time.
    QCOMPARE(child<QLineEdit>(&again, "deploymentPathEdit")->text(), QStringLiteral("$WEB_ROOT_PATH$sdcard/zel"));
    QCOMPARE(child<QLineEdit>(&again, "passwordEdit")->text(), QStringLiteral("ftp-secret"));

    // A clear-text password of an older version leaves the settings file.
    settings.setValue(QStringLiteral("Graphics/ftp/password"), QStringLiteral("old-clear"));
    settings.sync();
    // The store is emptied first, so that the page has to fall back on the password in the
    // settings.
    fixture.store()->removePassword(GraphicsConfigurationPage::ftpPasswordKey());
    // Building the page is enough to take the password out of the file; save() is not called
    // before the check below.
    GraphicsConfigurationPage legacy;
    QCOMPARE(child<QLineEdit>(&legacy, "passwordEdit")->text(), QStringLiteral("old-clear"));
    QVERIFY(!fixture.iniText().contains(QStringLiteral("old-clear")));
}

// Without a credential store the typed password is not stored: the user is
// told, and it is used for the rest of the session (the deployment login
// offers it), never written to the settings.
void TestOptions::passwordWithoutStoreKeptForTheSession()
{
    Fixture fixture;
    fixture.store()->setAvailable(false);
    {
        GraphicsConfigurationPage page;
        type(child<QLineEdit>(&page, "passwordEdit"), QStringLiteral("ftp-secret"));
        // Has to exist before save(), which opens the message box and would otherwise wait for an
        // answer.
        MessageBoxAnswerer boxes(QMessageBox::Ok);
        // save() still reports success: failing to store the password does not keep the page from
        // being saved.
        QVERIFY(page.save());
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY2(boxes.texts().first().startsWith(QStringLiteral("The FTP password could not be stored")),
                 qPrintable(boxes.texts().first()));
    }
    QVERIFY(fixture.store()->entries().isEmpty());
    QVERIFY(!fixture.iniText().contains(QStringLiteral("ftp-secret")));
    GraphicsConfigurationPage again;
    // The first page was destroyed at the end of its block, so the password must be held somewhere
    // that outlives a page.
    QCOMPARE(child<QLineEdit>(&again, "passwordEdit")->text(), QStringLiteral("ftp-secret"));
    GraphicsUploadDialog login(QStringLiteral("Plant/Boiler"), QStringLiteral("Graphics Ftp"));
    QCOMPARE(child<QLineEdit>(&login, "password")->text(), QStringLiteral("ftp-secret"));
}

// Checks that a picked logo is copied under a fixed name, and what remains when that copy fails.
void TestOptions::loginLogo()
{
    Fixture fixture;
    const QString picked = fixture.filePath(QStringLiteral("logo.jpg"));
    QImage(8, 8, QImage::Format_RGB32).save(picked, "JPG");
    GraphicsConfigurationPage page;
    QVERIFY(!page.isModified());
    page.setLogo(picked);
    QVERIFY(page.isModified());
    QVERIFY(page.save());
    // The copy is named login-logo and keeps the suffix of the picked file, so logo.jpg becomes
    // login-logo.jpg. The settings hold the relative path, while currentLogoPath() returns the
    // full one.
    const QString target = fixture.filePath(QStringLiteral("grweb/public/img/login-logo.jpg"));
    QVERIFY(QFileInfo::exists(target));
    QCOMPARE(QSettings().value(QStringLiteral("Graphics/ftp/loginLogoPath")).toString(),
             QStringLiteral("grweb/public/img/login-logo.jpg"));

    // A logo that cannot be copied keeps the stored path and is reported.
    GraphicsConfigurationPage second;
    QCOMPARE(second.currentLogoPath(), target);
    const QString png = fixture.filePath(QStringLiteral("logo.png"));
    QImage(8, 8, QImage::Format_RGB32).save(png, "PNG");
    // Puts a directory where the copy should go. Because it contains a subdirectory it cannot
    // simply be removed like a file, so copying logo.png is bound to fail.
    QDir().mkpath(fixture.filePath(QStringLiteral("grweb/public/img/login-logo.png/blocked")));
    second.setLogo(png);
    QString text;
    answerMessageBox(QMessageBox::Ok, &text);
    // As with the password, the failure is told in a message box and save() still returns true.
    QVERIFY(second.save());
    QVERIFY(!text.isEmpty());
    QCOMPARE(QSettings().value(QStringLiteral("Graphics/ftp/loginLogoPath")).toString(),
             QStringLiteral("grweb/public/img/login-logo.jpg"));
}

void TestOptions::editorPage()
{
    Fixture fixture;
    {
        KitBuilderEditorConfigurationPage page;
        // The default font is an installed monospace family, at 18 points.
        const QFont font = page.chosenFont();
        QVERIFY2(QFontDatabase::families().contains(font.family()), qPrintable(font.family()));
        QVERIFY2(QFontDatabase::isFixedPitch(font.family()), qPrintable(font.family()));
        QCOMPARE(font.pointSize(), 18);
        // First opening: no font stored yet, so the page counts as modified.
        QVERIFY(page.isModified());
        QVERIFY(page.save());
    }
    QSettings settings;
    settings.beginGroup(QStringLiteral("KitDev/Editor"));
    // childKeys() counts only the keys directly in KitDev/Editor, so adding a setting to this page
    // means changing the 7.
    QCOMPARE(settings.childKeys().size(), 7);
    QCOMPARE(settings.value(QStringLiteral("caretSpeed")).toInt(), 0);
    QCOMPARE(settings.value(QStringLiteral("caretWidth")).toString(), QStringLiteral("Block"));

    settings.setValue(QStringLiteral("caretSpeed"), 50);
    settings.setValue(QStringLiteral("caretWidth"), QStringLiteral("9"));
    settings.sync();
    KitBuilderEditorConfigurationPage page;
    auto* slider = child<QSlider>(&page, "caretSpeedSlider");
    // The stored number is not the slider position: 50 is shown as 100 here, and the slider's
    // maximum is saved as 0 further down.
    QCOMPARE(slider->value(), 100);
    // The stored 9 is not among the choices, so nothing is selected. Saving in this state does not
    // keep the 9; the key reads back as empty below.
    QCOMPARE(child<QComboBox>(&page, "caretWidthChooser")->currentIndex(), -1);
    auto* tabSize = child<QLineEdit>(&page, "tabSizeEdit");
    type(tabSize, QStringLiteral("40"));
    QVERIFY(!page.isValid());
    type(tabSize, QStringLiteral("8"));
    slider->setValue(slider->maximum());
    QVERIFY(page.save());
    // This object was created before the page saved, yet it sees the new values, because QSettings
    // objects for the same file share their data within a process.
    QCOMPARE(settings.value(QStringLiteral("caretSpeed")).toInt(), 0);
    QCOMPARE(settings.value(QStringLiteral("tabSize")).toInt(), 8);
    QCOMPARE(settings.value(QStringLiteral("caretWidth")).toString(), QString());
}

void TestOptions::themePage()
{
    Fixture fixture;
    const QDir themes = makeSubDirs(QStringLiteral("default_config/KitDev/Theme"), appDataDir());
    // The files are left empty, as the page only needs their names to list them.
    for (const char* name : {"default.theme", "dark.theme", "Solar.theme"}) {
        QFile f(themes.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    KitBuilderThemeConfigurationPage page;
    QCOMPARE(page.themeFiles().size(), 3);
    // The sorting is case-sensitive, and capitals come before small letters: Solar, dark, default.
    // The button ids follow this order, which makes dark 1 and default 2 in the clicks below.
    QVERIFY(page.themeFiles().first().endsWith(QStringLiteral("Solar.theme")));
    auto* group = page.findChild<QButtonGroup*>(QStringLiteral("themeBtnGroup"));
    // With no theme stored, default is preselected although it is last in the list.
    QVERIFY(group->checkedButton() && group->checkedButton()->text() == QStringLiteral("default"));

    QSignalSpy changed(&page, &Page::changed);
    group->button(1)->click(); // dark
    QCOMPARE(changed.size(), 1);
    QVERIFY(page.isModified());
    group->button(2)->click(); // default again
    // Returning to the initial choice clears isModified() without a second changed(), so the count
    // stays at 1.
    QCOMPARE(changed.size(), 1);
    QVERIFY(!page.isModified());
    group->button(1)->click();
    QVERIFY(page.save());
    // The theme is stored by its base name, without the .theme suffix.
    QCOMPARE(QSettings().value(QStringLiteral("KitDev/Editor/Theme")).toString(), QStringLiteral("dark"));
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestOptions)
#include "tst_options.moc"
