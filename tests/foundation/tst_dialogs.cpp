/*
 * Drives the foundation's validators, dialogs and item view helpers as a user would, with typed
 * keys, clicks, close requests and timers, then compares texts, button states, signals and column
 * widths. The dialog tests configure an object, build or show it, act on it and read it back
 * through its accessors. Modal dialogs block inside exec(), so their reactions are queued
 * beforehand through onNextModal, which acts from within the dialog's own event loop. Several
 * checks depend on real elapsed time, so their delays are chosen relative to each other. The table
 * driven tests pair a data slot with the slot that fetches its rows.
 */
#include "arg_warnings.h"
#include "close_request.h"
#include "input_dialog.h"
#include "item_view_fit.h"
#include "label.h"
#include "progress_dialog.h"
#include "sedona_data_dir_dialog.h"
#include "sheet_delegate.h"
#include "validators.h"
#include "wait_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>
#include <functional>

class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests; one whose name ends in _data is not a test itself
    // but supplies the rows for the slot of the same name without that ending.
    void doubleValidator_data();
    void doubleValidator();
    void longValidator_data();
    void longValidator();
    void wholeNumberRefusalKeepsGivenText_data();
    void wholeNumberRefusalKeepsGivenText();
    void inputDialogRealTyping();
    void inputDialogIntegerPresetAndNull();
    void inputDialogHexAndText();
    void inputDialogChoice();
    void progressHiddenBeforeDelay();
    void progressShownAfterDelayWithCancel();
    void progressImmediateAndRange();
    void progressValueRunsNoEventLoop();
    void progressCloseAndEscapeCancel_data();
    void progressCloseAndEscapeCancel();
    void waitDialogCountsDown();
    void waitDialogCancel_data();
    void waitDialogCancel();
    void dataDirDialogButtonState();
    void dataDirDialogMissingSubFolder();
    void sheetDelegateAndLabel();
    void columnsFitTheirContentsOrTheRoom();
    void elidedCellsShowTheirTextAsToolTip();
};

// Runs `action` on the next modal widget that appears.
static void onNextModal(std::function<void(QWidget*)> action)
{
    // Polls every 10 ms because no single signal tells that a modal widget has come up. Call this
    // before the blocking exec(), whose event loop then fires the timer. What the action captures
    // by reference must still be alive when the dialog appears.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action]() {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // The timer stops before the action runs, since an action that spins an event loop
            // would otherwise be entered again. deleteLater() keeps the timer, and with it the
            // running lambda and its copy of the action, alive until this call has returned.
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start(10);
}

void TestDialogs::doubleValidator_data()
{
    // These columns must match, in order and type, what the rows stream in and what the test
    // fetches by name. The state is held as an int, so the validator's enum needs no registration
    // as a meta type.
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    const int I = QValidator::Invalid, M = QValidator::Intermediate, A = QValidator::Acceptable;
    QTest::newRow("in range") << -10.0 << 10.0 << "3.14" << A;
    // The test sets two decimals for all rows, so a third one can never become right by typing on
    // and is Invalid rather than Intermediate.
    QTest::newRow("too many decimals") << -10.0 << 10.0 << "3.141" << I;
    QTest::newRow("above top") << -10.0 << 10.0 << "11" << I;
    QTest::newRow("exponent") << -10.0 << 10.0 << "1e1" << I;
    QTest::newRow("plus sign") << -10.0 << 10.0 << "+1" << I;
    // The word null counts as a value even though it is no number. Its beginnings are Intermediate
    // so that it can be typed letter by letter, and the match is case-sensitive, as the
    // capitalised row shows.
    QTest::newRow("null") << -10.0 << 10.0 << "null" << A;
    QTest::newRow("nu") << -10.0 << 10.0 << "nu" << M;
    QTest::newRow("Null") << -10.0 << 10.0 << "Null" << I;
    QTest::newRow("empty") << -10.0 << 10.0 << "" << M;
    // Below the bottom is Intermediate even where no further typing helps: 3 with a range of 5 to
    // 10 could only grow to 3.x or to 30 and more.
    QTest::newRow("below bottom") << 5.0 << 10.0 << "3" << M;
    QTest::newRow("minus, positive range") << 5.0 << 10.0 << "-" << I;
    QTest::newRow("minus, negative bottom") << -10.0 << 10.0 << "-" << M;
    QTest::newRow("negative in range") << -10.0 << 10.0 << "-2.5" << A;
    // With a range of -10 to -5, -1 lies above the top, yet one more digit makes it -10. Refusing
    // it at once would make -10 impossible to type, whereas a positive 1 can never get there.
    QTest::newRow("on the way into a negative range") << -10.0 << -5.0 << "-1" << M;
    QTest::newRow("positive above a negative range") << -10.0 << -5.0 << "1" << I;
    // The range of 1e20 either way holds both of these numbers, so it is the length of the integer
    // part that decides: 15 characters pass and 16 do not.
    QTest::newRow("16-character integer part") << -1e20 << 1e20 << "1234567890123456" << I;
    QTest::newRow("15-character integer part") << -1e20 << 1e20 << "123456789012345" << A;
    QTest::newRow("lone point") << -10.0 << 10.0 << "." << I;
    QTest::newRow("two points") << -10.0 << 10.0 << "1.2.3" << I;
}

void TestDialogs::doubleValidator()
{
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(QString, input);
    QFETCH(int, state);
    DoubleValidator v;
    v.setRange(bottom, top, 2);
    // validate() takes the cursor position by reference, so it needs a variable, though its value
    // is not checked here.
    int pos = 0;
    QCOMPARE(int(v.validate(input, pos)), state);
}

void TestDialogs::longValidator_data()
{
    QTest::addColumn<qint64>("bottom");
    QTest::addColumn<qint64>("top");
    QTest::addColumn<bool>("is32Bit");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    const int I = QValidator::Invalid, M = QValidator::Intermediate, A = QValidator::Acceptable;
    QTest::newRow("minus") << qint64(-128) << qint64(127) << false << "-" << M;
    QTest::newRow("bottom") << qint64(-128) << qint64(127) << false << "-128" << A;
    QTest::newRow("above top") << qint64(-128) << qint64(127) << false << "128" << I;
    // Too low is Intermediate and too high is Invalid, the same split as for real numbers: -129 is
    // kept open while 128 is refused.
    QTest::newRow("below bottom") << qint64(-128) << qint64(127) << false << "-129" << M;
    QTest::newRow("empty") << qint64(-128) << qint64(127) << false << "" << M;
    QTest::newRow("letters") << qint64(-128) << qint64(127) << false << "1a" << I;
    // Whether null is taken depends on the flag, not on the range. Without it even the first
    // letter n is Invalid, so the word cannot be started for a byte.
    QTest::newRow("int null") << qint64(INT_MIN) << qint64(INT_MAX) << true << "null" << A;
    QTest::newRow("int nul") << qint64(INT_MIN) << qint64(INT_MAX) << true << "nul" << M;
    QTest::newRow("byte null refused") << qint64(-128) << qint64(127) << false << "null" << I;
    QTest::newRow("byte n refused") << qint64(-128) << qint64(127) << false << "n" << I;
    QTest::newRow("on the way into a negative range") << qint64(-10) << qint64(-5) << false << "-1" << M;
    QTest::newRow("negative range reached") << qint64(-10) << qint64(-5) << false << "-10" << A;
    // Reading -100 as below the bottom of -10 gives Intermediate, although no further digit could
    // bring it back into the range.
    QTest::newRow("too long for a negative range") << qint64(-10) << qint64(-5) << false << "-100" << M;
}

void TestDialogs::longValidator()
{
    QFETCH(qint64, bottom);
    QFETCH(qint64, top);
    QFETCH(bool, is32Bit);
    QFETCH(QString, input);
    QFETCH(int, state);
    // The constructor argument decides about null: 1 accepts the word as a value, 0 refuses it.
    LongValidator v(is32Bit ? 1 : 0);
    v.setRange(bottom, top);
    int pos = 0;
    QCOMPARE(int(v.validate(input, pos)), state);
}

// A refusal quotes the field's name and the typed text as they are, also
// when they hold what QString::arg() would take for markers.
void TestDialogs::wholeNumberRefusalKeepsGivenText_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    const QString rule = QStringLiteral(" takes a whole number from -5 to 10.");
    // U+00B3 is the superscript three, a character that has a digit value without being one of the
    // ASCII digits 0 to 9.
    const QString other = QStringLiteral("%") + QChar(0x00b3);
    QTest::newRow("typed %1") << "preset" << "%1" << "preset \"%1\" is not taken: it" + rule;
    // Filling a pattern with one arg() call after another would search the text already put in for
    // markers again, and so alter what the user typed.
    QTest::newRow("typed %2 and %1") << "preset" << "x%2%1" << "preset \"x%2%1\" is not taken: it" + rule;
    QTest::newRow("typed % and a non-ASCII digit")
        << "preset" << other << "preset \"" + other + "\" is not taken: it" + rule;
    QTest::newRow("name holding %1, empty") << "in%1" << "" << "in%1 is empty: it" + rule;
    // With chained calls on a pattern of %1 "%2", the name in%2 would put a second %2 into the
    // string, and the next call would fill both, giving in3.5 "3.5".
    QTest::newRow("name holding %2") << "in%2" << "3.5" << "in%2 \"3.5\" is not taken: it" + rule;
    // A number inside the range has no refusal, so an empty string is how the caller learns that
    // the text is taken.
    QTest::newRow("typed number") << "preset" << "7" << QString();
}

void TestDialogs::wholeNumberRefusalKeepsGivenText()
{
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    failOnArgWarnings();
    QCOMPARE(WholeNumberValidator(-5, 10).refusal(label, text), refusal);
}

void TestDialogs::inputDialogRealTyping()
{
    InputDialog dlg;
    // Type and range are set before setupUI(), which builds the field and its buttons from them.
    // The dialog is never shown, since key events can be sent straight to the line edit.
    dlg.setInputType(InputDialog::Real);
    dlg.setDoubleRange(-10, 10, 2);
    dlg.setupUI();
    QPushButton* ok = dlg.buttonBox()->button(QDialogButtonBox::Ok);
    // An empty field is Intermediate for the real validator, which is not enough to enable OK.
    QVERIFY(!ok->isEnabled());
    QTest::keyClicks(dlg.lineEdit(), "-3.145");
    // Kept as typed; the third decimal is refused in words.
    QCOMPARE(dlg.lineEdit()->text(), QStringLiteral("-3.145"));
    QVERIFY(!ok->isEnabled());
    QCOMPARE(dlg.refusal(), QStringLiteral("The value \"-3.145\" is not taken: The value takes a number from -10 to 10 "
                                           "with at most 2 decimals, or null."));
    // Removing the 5 leaves -3.14, which has two decimals and lies in the range, so OK comes back
    // and the refusal text is cleared with the same key press.
    QTest::keyClick(dlg.lineEdit(), Qt::Key_Backspace);
    QVERIFY(ok->isEnabled());
    QVERIFY(dlg.refusal().isEmpty());
    QCOMPARE(dlg.doubleValue(), -3.14);
    dlg.lineEdit()->clear();
    // The half typed word keeps OK disabled and the last two letters enable it, which shows that
    // the button follows the validator on every one of these steps.
    QTest::keyClicks(dlg.lineEdit(), "nu");
    QVERIFY(!ok->isEnabled());
    QTest::keyClicks(dlg.lineEdit(), "ll");
    QVERIFY(ok->isEnabled());
    // The word null is read back as NaN in both widths. It is tested with isnan() because NaN is
    // unequal even to itself.
    QVERIFY(std::isnan(dlg.doubleValue()));
    QVERIFY(std::isnan(dlg.floatValue()));
}

void TestDialogs::inputDialogIntegerPresetAndNull()
{
    InputDialog intDlg;
    intDlg.setInputType(InputDialog::Integer);
    intDlg.setLongRange(INT_MIN, INT_MAX, true);
    // The preset goes in before setupUI(), which writes it into the field and selects it, so that
    // the first key typed replaces it.
    intDlg.setValue(42);
    intDlg.setupUI();
    QCOMPARE(intDlg.lineEdit()->text(), QStringLiteral("42"));
    QCOMPARE(intDlg.lineEdit()->selectedText(), QStringLiteral("42"));
    intDlg.lineEdit()->setText("null");
    // An integer has no NaN, so null is read back as one fixed number that itself lies inside the
    // 32-bit range.
    QCOMPARE(intDlg.longValue(), qint64(-1883242496));

    InputDialog byteDlg;
    byteDlg.setInputType(InputDialog::Integer);
    byteDlg.setLongRange(-128, 127, false);
    byteDlg.setValue(500); // a preset the validator refuses leaves OK disabled
    byteDlg.setupUI();
    QVERIFY(!byteDlg.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
    // The refused preset is cleared first; otherwise the typed word would be joined to the 500 or
    // replace it, depending on the selection.
    byteDlg.lineEdit()->clear();
    QTest::keyClicks(byteDlg.lineEdit(), "null");
    // No no-value for a byte: kept as typed, refused.
    QCOMPARE(byteDlg.lineEdit()->text(), QStringLiteral("null"));
    QVERIFY(!byteDlg.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(byteDlg.refusal().endsWith(QStringLiteral("takes a whole number from -128 to 127.")));
}

void TestDialogs::inputDialogHexAndText()
{
    InputDialog hex;
    hex.setInputType(InputDialog::Hex);
    hex.setupUI();
    QVERIFY(hex.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled()); // empty is acceptable
    QTest::keyClicks(hex.lineEdit(), "0a1F");
    QCOMPARE(hex.lineEdit()->text(), QStringLiteral("0a1F"));
    hex.lineEdit()->clear();
    // A hex field drops a key that does not fit instead of keeping it and refusing the whole: from
    // 0x0a the x is lost and 00a remains. The number fields above keep what was typed.
    QTest::keyClicks(hex.lineEdit(), "0x0a");
    QCOMPARE(hex.lineEdit()->text(), QStringLiteral("00a"));
    QVERIFY(hex.findChildren<QLabel*>().size() == 2);

    InputDialog text;
    text.setInputType(InputDialog::Text);
    text.setRegExp(QRegularExpression("[a-z]+"));
    text.setSuffix("units");
    text.setupUI();
    // The pattern works on the single key as well: the 1 is dropped, and the c after it still
    // lands behind ab.
    QTest::keyClicks(text.lineEdit(), "ab1c");
    QCOMPARE(text.lineEdit()->text(), QStringLiteral("abc"));
}

void TestDialogs::inputDialogChoice()
{
    InputDialog dlg;
    dlg.setInputType(InputDialog::Choice);
    dlg.setItems({"off", "on"});
    dlg.setValue("on");
    dlg.setupUI();
    // A choice is made in a combo box that takes the place of the line edit, so lineEdit() is null
    // for this type and callers must not use it unchecked.
    QVERIFY(!dlg.lineEdit());
    QCOMPARE(dlg.comboBox()->currentIndex(), 1);
    QVERIFY(dlg.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());

    // A preset value that is no item leaves none current; OK waits for a choice.
    InputDialog none;
    none.setInputType(InputDialog::Choice);
    none.setItems({"off", "on"});
    // Items are matched case-sensitively, so ON does not find on. Falling back to the first item
    // here would silently turn an unknown value into off.
    none.setValue("ON");
    none.setupUI();
    QCOMPARE(none.comboBox()->currentIndex(), -1);
    QVERIFY(!none.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
    none.comboBox()->setCurrentIndex(0);
    QVERIFY(none.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());

    // Nothing preset: the first item stays current.
    InputDialog unset;
    unset.setInputType(InputDialog::Choice);
    unset.setItems({"false", "true"});
    unset.setupUI();
    QCOMPARE(unset.comboBox()->currentIndex(), 0);
    QVERIFY(unset.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
}

void TestDialogs::progressHiddenBeforeDelay()
{
    QWidget parent;
    parent.show();
    ProgressDialog progress(&parent);
    // The call just starts the delay; no dialog object exists yet, so dialog() returns null until
    // the delay has run out.
    progress.show("Working ...");
    QVERIFY(!progress.dialog());
    QTest::qWait(100);
    // Hiding after 100 ms must also drop the pending show. The 600 ms that follow give a show that
    // was still pending time to appear.
    progress.hide();
    QTest::qWait(600);
    QVERIFY(!progress.dialog());
    // The parent's children are searched too, because a dialog could have been made without the
    // wrapper still pointing at it.
    QVERIFY(parent.findChildren<QProgressDialog*>().isEmpty());

    progress.show(QString()); // an empty label never gives a dialog
    QTest::qWait(600);
    QVERIFY(!progress.dialog());
}

void TestDialogs::progressShownAfterDelayWithCancel()
{
    QWidget parent;
    parent.show();
    ProgressDialog progress(&parent);
    // This delay is separate from the one before the dialog: the window first appears without a
    // button and gains Cancel later.
    progress.setCancelButtonDelay(200);
    QSignalSpy canceled(&progress, &ProgressDialog::canceled);
    QElapsedTimer timer;
    timer.start();
    progress.show("Working ...");
    QTRY_VERIFY(progress.dialog());
    // This is the lower bound for the default delay; the upper one comes from QTRY_VERIFY, which
    // gives up after five seconds.
    QVERIFY(timer.elapsed() >= 450);
    QCOMPARE(progress.dialog()->labelText(), QStringLiteral("Working ..."));
    QVERIFY(progress.dialog()->findChildren<QPushButton*>().isEmpty());
    progress.show("Other"); // no effect while shown
    QCOMPARE(progress.dialog()->labelText(), QStringLiteral("Working ..."));
    QTRY_VERIFY(!progress.dialog()->findChildren<QPushButton*>().isEmpty());
    QPushButton* cancel = progress.dialog()->findChildren<QPushButton*>().first();
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    // The signal is awaited rather than checked at once, because it may reach the spy through the
    // event loop after the click has returned.
    QTRY_COMPARE(canceled.count(), 1);
    progress.hide();
    QVERIFY(!progress.dialog());
    // Hiding after a cancel is no second cancel, so an owner that hides the dialog in answer to
    // the signal is not called again.
    QCOMPARE(canceled.count(), 1);
}

void TestDialogs::progressImmediateAndRange()
{
    QWidget parent;
    ProgressDialog progress(&parent);
    // With a delay of zero the dialog exists as soon as show() returns, without any event loop
    // running in between.
    progress.setShowDelay(0);
    // The maximum comes first in this call, then the minimum. Unlike the value, the range is
    // remembered while there is no dialog and is applied when one is made.
    progress.setRange(100, 0);
    progress.setValue(10); // lost: no dialog yet
    progress.show("Now");
    QVERIFY(progress.dialog());
    QCOMPARE(progress.dialog()->maximum(), 100);
    QCOMPARE(progress.dialog()->minimum(), 0);
    QCOMPARE(progress.dialog()->windowModality(), Qt::WindowModal);
    progress.setValue(40);
    QCOMPARE(progress.dialog()->value(), 40);
    progress.hide();
    // Hiding ends one job, not the object: the same wrapper can show again and makes its dialog
    // with the settings it already has.
    progress.show("Again");
    QVERIFY(progress.dialog());
}

// Progress moves from reply handlers: moving it runs no event loop, on the
// foundation's progress dialog and on a window-modal QProgressDialog shown by
// its own timer (as the kit management's are). A queued call stands for a
// reply or a deletion that must not run inside the handler.
void TestDialogs::progressValueRunsNoEventLoop()
{
    QWidget parent;
    parent.show();
    bool ran = false;
    // Clears the flag and queues a call that sets it, so the flag turns true only if something
    // processes events after this point.
    auto postCall = [&] {
        ran = false;
        QMetaObject::invokeMethod(&parent, [&ran] { ran = true; }, Qt::QueuedConnection);
    };

    ProgressDialog progress(&parent);
    progress.setShowDelay(0);
    progress.setRange(100, 0);
    progress.show("Working");
    QVERIFY(progress.dialog());
    QTRY_VERIFY(progress.dialog()->isVisible());
    for (int value : {30, 60}) {
        postCall();
        progress.setValue(value);
        QVERIFY2(!ran, qPrintable(QString::number(value)));
        QCOMPARE(progress.dialog()->value(), value);
        // Confirms that the queued call was really waiting and does run once events are processed;
        // without this the check for not having run could pass for the wrong reason.
        QTRY_VERIFY(ran);
    }

    // A null cancel text leaves out the Cancel button, and the parent gives the window modality
    // something to block.
    QProgressDialog plain("Plain", QString(), 0, 100, &parent);
    plain.setWindowModality(Qt::WindowModal);
    plain.setMinimumDuration(0);
    // The first value is set while the dialog is still hidden; the checks that matter start once
    // it is visible, since Qt's own setter processes events for a modal dialog that is shown.
    setProgressWithoutEvents(&plain, 0);
    QTRY_VERIFY(plain.isVisible());
    setProgressWithoutEvents(&plain, 10);
    postCall();
    setProgressWithoutEvents(&plain, 40);
    QVERIFY(!ran);
    QCOMPARE(plain.value(), 40);
    // (What Qt's own setValue does there: the reason for the function.)
    plain.setValue(50);
    QVERIFY(ran);
    // At the maximum the dialog resets and hides itself, as with setValue.
    postCall();
    setProgressWithoutEvents(&plain, 100);
    QVERIFY(!ran);
    QVERIFY(!plain.isVisible());
    // A reset dialog reports one less than its minimum, which is 0 here.
    QCOMPARE(plain.value(), -1);
}

void TestDialogs::progressCloseAndEscapeCancel_data()
{
    QTest::addColumn<bool>("closeRequest");
    QTest::addColumn<int>("cancelButtonDelay");
    // A delay of 90000 ms is far longer than the test runs, so the button cannot appear during it;
    // a delay of 0 makes it appear almost at once.
    QTest::newRow("close request, no Cancel button yet") << true << 90000;
    QTest::newRow("close request, Cancel button shown") << true << 0;
    QTest::newRow("Escape, no Cancel button yet") << false << 90000;
    QTest::newRow("Escape, Cancel button shown") << false << 0;
}

// The window's close request and Escape act as its Cancel. The owner's
// answer to canceled is the one that crashed: it ends the job, which hides
// the window, and opens a report box with its own event loop. That answer
// runs after the window's event has returned, and the window goes only
// after the box.
void TestDialogs::progressCloseAndEscapeCancel()
{
    QFETCH(bool, closeRequest);
    QFETCH(int, cancelButtonDelay);
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    ProgressDialog progress(&parent);
    progress.setShowDelay(0);
    progress.setCancelButtonDelay(cancelButtonDelay);
    progress.show("Start to upload modified files to Plant/Boiler ...");
    // The guarded pointer becomes null when the window is destroyed, which lets the test see
    // exactly when that happens without touching a deleted object.
    QPointer<QProgressDialog> window = progress.dialog();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    if (cancelButtonDelay == 0)
        QTRY_VERIFY(!window->findChildren<QPushButton*>().isEmpty());

    int canceled = 0;
    bool windowLivedThroughBox = false;
    // Plays the owner. It hides the dialog first and then runs a nested event loop, the order in
    // which a window deleted too early would vanish while its own event is still being handled.
    connect(&progress, &ProgressDialog::canceled, &parent, [&] {
        ++canceled;
        progress.hide();
        auto* box = new QMessageBox(QMessageBox::Warning, "Deployment Error", "The deployment is incomplete.",
                                    QMessageBox::Ok, &parent);
        // Set up before exec(), since nothing after that call runs until the box is closed. The
        // box's own loop fires the timer after 50 ms.
        QTimer::singleShot(50, box, &QDialog::accept);
        box->exec();
        delete box;
        // Read after the nested loop has ended: a deferred deletion of the window must not have
        // been carried out inside it.
        windowLivedThroughBox = !window.isNull();
    });

    if (closeRequest) {
        sendCloseRequest(window);
    } else {
        QTest::keyClick(window.data(), Qt::Key_Escape);
    }
    // Nothing of the owner's ran inside the window's event.
    QCOMPARE(canceled, 0);
    // At this point the window is hidden but still exists, so code further up the event's call
    // chain can go on using it.
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    QTRY_COMPARE(canceled, 1);
    QVERIFY(windowLivedThroughBox);
    QTRY_VERIFY(window.isNull());
    QVERIFY(!progress.dialog());
    // Leaves time for a second signal to arrive, for instance one sent by the hiding or by the
    // window's deletion, before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(canceled, 1);

    // The next job gets a window of its own, which its own cancel reaches.
    progress.show("Next");
    QVERIFY(progress.dialog());
    QTRY_VERIFY(progress.dialog()->isVisible());
    progress.hide();
}

void TestDialogs::waitDialogCountsDown()
{
    // The text counts whole seconds rounded down, so 1500 ms shows 1 and then 0. The dialog
    // accepts itself after the 0 has been shown for its own second, which is why the total checked
    // below is at least 1900 ms and not 1500.
    WaitDialog dlg(1500, "Wait %1 seconds before connecting ...");
    dlg.setOkButtonText("Connect Now");
    QStringList texts;
    onNextModal([&](QWidget* w) {
        auto* label = w->findChild<QLabel*>("waitLabel");
        texts << label->text();
        connect(label, &QLabel::linkActivated, [] {});
        // Samples the label every 20 ms and notes a text only when it differs from the last one,
        // so the list holds the sequence of texts. The first text is added before the timer
        // starts, because last() needs a list that is not empty. The timer belongs to the dialog
        // and goes with it.
        auto* poll = new QTimer(w);
        connect(poll, &QTimer::timeout, [label, &texts] {
            if (texts.last() != label->text())
                texts << label->text();
        });
        poll->start(20);
        // Inside a lambda a failing QCOMPARE leaves just the lambda; the failure is still
        // recorded, and the dialog goes on until its wait is over.
        QCOMPARE(w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text(),
                 QStringLiteral("Connect Now"));
    });
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY(timer.elapsed() >= 1900);
    QCOMPARE(texts, (QStringList{"Wait 1 seconds before connecting ...", "Wait 0 seconds before connecting ..."}));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Wait Dialog"));
}

void TestDialogs::waitDialogCancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "button";
    QTest::newRow("close request") << "close";
    QTest::newRow("Escape") << "escape";
}

// Every way of giving the wait up rejects it: nothing is connected.
void TestDialogs::waitDialogCancel()
{
    QFETCH(QString, how);
    // The wait is long compared with the 10 ms polling, so the dialog is surely still counting
    // when the action reaches it.
    WaitDialog dlg(5000, "%1");
    onNextModal([how](QWidget* w) {
        if (how == QLatin1String("button")) {
            w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        } else if (how == QLatin1String("close")) {
            sendCloseRequest(w);
        } else {
            QTest::keyClick(w, Qt::Key_Escape);
        }
    });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    // Shows that the dialog was given up early: a countdown that had nearly run out would leave
    // less than this.
    QVERIFY(dlg.remaining() > 1000);
}

void TestDialogs::dataDirDialogButtonState()
{
    QTemporaryDir dir;
    SedonaDataDirDialog dlg;
    auto* ok = dlg.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    auto* path = dlg.findChild<QLineEdit*>("pathEditor");
    auto* desc = dlg.findChild<QLineEdit*>("descEditor");
    // The dialog starts with a folder that exists, so the missing description alone keeps OK
    // disabled at first.
    QVERIFY(QDir(path->text()).exists());
    QVERIFY(!ok->isEnabled()); // no description yet
    QTest::keyClicks(desc, "Mine");
    QVERIFY(ok->isEnabled());
    // OK needs both an existing folder and a description, and it is worked out again whenever the
    // path text changes.
    path->setText(dir.filePath("missing"));
    QVERIFY(!ok->isEnabled());
    path->setText(dir.path()); // no Sedona sub-folders needed when typed
    QVERIFY(ok->isEnabled());
    QCOMPARE(dlg.dataDir().absolutePath(), QDir(dir.path()).absolutePath());
    QCOMPARE(dlg.desc(), QStringLiteral("Mine"));
    // Setting the folder from code does not check it: a path that need not exist is shown as
    // given.
    dlg.setDataDir("/somewhere");
    QCOMPARE(path->text(), QStringLiteral("/somewhere"));
    dlg.setDesc("D");
    QCOMPARE(desc->text(), QStringLiteral("D"));
}

void TestDialogs::dataDirDialogMissingSubFolder()
{
    QTemporaryDir dir;
    // Two of the sub-folders are made and platforms is left out, so the warning can name exactly
    // the one that is missing.
    QDir().mkpath(dir.filePath("data/bin"));
    QDir().mkpath(dir.filePath("data/kits"));
    SedonaDataDirDialog dlg;
    // A known text in the field lets the test see that a refused folder leaves the earlier path in
    // place.
    dlg.setDataDir("/previous");
    QString warning;
    // The message box blocks takeChosenFolder(), so it has to be read and accepted from the timer.
    // If some other modal widget came up, the warning would stay empty and the comparison would
    // fail.
    onNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        warning = box ? box->windowTitle() + ": " + box->text() : QString();
        if (box)
            box->accept();
    });
    QVERIFY(!dlg.takeChosenFolder(dir.filePath("data")));
    QCOMPARE(warning, QStringLiteral("Missing Sub Folder: Can not find folder platforms"));
    QCOMPARE(dlg.findChild<QLineEdit*>("pathEditor")->text(), QStringLiteral("/previous"));

    onNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        warning = box ? box->windowTitle() + ": " + box->text() : QString();
        if (box)
            box->accept();
    });
    // A folder that does not exist gets its own message: existence is settled before the
    // sub-folders are looked at, otherwise this would report a missing one.
    QVERIFY(!dlg.takeChosenFolder(dir.filePath("nothing")));
    QCOMPARE(warning, QStringLiteral("Invalid Directory: Choosed directory does not exist!"));

    QDir().mkpath(dir.filePath("data/platforms"));
    QVERIFY(dlg.takeChosenFolder(dir.filePath("data")));
    QCOMPARE(dlg.findChild<QLineEdit*>("pathEditor")->text(), QDir(dir.filePath("data")).absolutePath());
}

void TestDialogs::sheetDelegateAndLabel()
{
    QTreeWidget tree;
    auto* delegate = new SheetDelegate(&tree, &tree);
    tree.setItemDelegate(delegate);
    // The 200 characters are far wider than the tree, so the delegate has to paint a text that
    // does not fit. The other rows give it a child and a category without children.
    auto* category = new QTreeWidgetItem(&tree, {QString(200, 'x') + "END"});
    new QTreeWidgetItem(category, {"child"});
    new QTreeWidgetItem(&tree, {"empty category"});
    tree.resize(200, 200);
    tree.show();
    tree.expandAll();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    // Rendering into an image runs the delegate's painting right away. The pixels are not looked
    // at; the point is that every kind of row gets painted.
    QImage image(tree.viewport()->size(), QImage::Format_ARGB32);
    tree.viewport()->render(&image); // paints top-level rows as buttons, the child normally

    QStyleOptionViewItem option;
    option.initFrom(&tree);
    const QModelIndex index = tree.model()->index(0, 0);
    QItemDelegate plain;
    // The delegate asks for two pixels more each way than the standard one, for the same option
    // and index.
    QCOMPARE(delegate->sizeHint(option, index), plain.sizeHint(option, index) + QSize(2, 2));

    Label label;
    QSignalSpy clicked(&label, &Label::clicked);
    label.resize(50, 20);
    label.show();
    // A click is a press and a release, yet it counts once. The lone release below counts too, so
    // the signal hangs on the release and not on the press, with the right button as with the
    // left.
    QTest::mouseClick(&label, Qt::RightButton);
    QCOMPARE(clicked.count(), 1);
    QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(clicked.count(), 2);
}

// Columns take their contents' width while the view has room; in a narrow
// view the widest give way first and none goes below its header label.
void TestDialogs::columnsFitTheirContentsOrTheRoom()
{
    QTreeWidget tree;
    // Without root decoration the first column has no indent for branches, so its width comes from
    // the cell text or the header alone.
    tree.setRootIsDecorated(false);
    tree.setHeaderLabels({QStringLiteral("Slot"), QStringLiteral("Direction"), QStringLiteral("OtherComp")});
    new QTreeWidgetItem(&tree, {QStringLiteral("out"), QStringLiteral("->"),
                                QStringLiteral("/play/aVeryLongComponentPathThatNeedsRoom/adder")});
    // The view's own measure of a column's cells (protected in the tree).
    auto contents = [&tree](int column) { return static_cast<QAbstractItemView&>(tree).sizeHintForColumn(column); };
    tree.resize(900, 200);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    fitColumnsToContents(&tree);
    QHeaderView* header = tree.header();
    for (int i = 0; i < 2; ++i)
        QCOMPARE(header->sectionSize(i), std::max(contents(i), header->sectionSizeHint(i)));
    // The last column is checked with a lower bound only, since a tree's header stretches its last
    // section over the room left.
    QVERIFY(header->sectionSize(2) >= contents(2));

    tree.resize(260, 200);
    // The new size may reach the viewport through later events, so it is awaited; fitting earlier
    // would still use the old width.
    QTRY_VERIFY(tree.viewport()->width() < 260);
    fitColumnsToContents(&tree);
    const int room = tree.viewport()->width();
    // One pixel is allowed for rounding when the room is shared out.
    QVERIFY(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2) <= room + 1);
    for (int i = 0; i < 3; ++i)
        QVERIFY(header->sectionSize(i) >= header->sectionSizeHint(i));
    // The short columns keep their contents' width; the long one gives way.
    QCOMPARE(header->sectionSize(0), std::max(contents(0), header->sectionSizeHint(0)));
    QVERIFY(header->sectionSize(2) < contents(2));

    // A column the user made wider keeps its width when asked to.
    tree.resize(900, 200);
    QTRY_VERIFY(tree.viewport()->width() > 800);
    // Stands for the user dragging the column wider than the word Slot needs. With the second
    // argument true that width survives; the plain call below takes it back.
    header->resizeSection(0, 200);
    fitColumnsToContents(&tree, true);
    QCOMPARE(header->sectionSize(0), 200);
    fitColumnsToContents(&tree);
    QVERIFY(header->sectionSize(0) < 200);
}

// A cut cell shows its whole text as a tool tip; a whole one shows none, and
// a cell with a tool tip of its own keeps it.
void TestDialogs::elidedCellsShowTheirTextAsToolTip()
{
    QTreeWidget tree;
    tree.setRootIsDecorated(false);
    tree.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Path")});
    const QString longText = QStringLiteral("/play/aVeryLongComponentPathThatIsCut/adder");
    auto* row = new QTreeWidgetItem(&tree, {QStringLiteral("a"), longText});
    auto* own = new QTreeWidgetItem(&tree, {QStringLiteral("b"), longText});
    own->setToolTip(1, QStringLiteral("mine"));
    // Installed once for the whole tree; it decides for each tool tip event whether the cell under
    // the pointer is cut.
    showElidedTextInToolTips(&tree);
    tree.resize(300, 200);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    // 80 pixels hold the single letter, while 100 cut the long path, so one row offers both a
    // whole and an elided cell.
    tree.header()->resizeSection(0, 80);
    tree.header()->resizeSection(1, 100);
    // Sends the tool tip event straight to the viewport, so no hovering or waiting is needed. The
    // point lies a few pixels inside the cell, at the row's top and the column's left edge, and
    // the event carries it in both viewport and screen coordinates.
    auto tipAt = [&](QTreeWidgetItem* item, int column) {
        const QPoint at = tree.visualItemRect(item).topLeft() + QPoint(tree.header()->sectionPosition(column) + 5, 3);
        QHelpEvent help(QEvent::ToolTip, at, tree.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(tree.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // (A tip once shown fades out with a delay: the whole cell comes first.)
    QCOMPARE(tipAt(row, 0), QString());
    QCOMPARE(tipAt(row, 1), longText);
    QCOMPARE(tipAt(own, 1), QStringLiteral("mine"));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
