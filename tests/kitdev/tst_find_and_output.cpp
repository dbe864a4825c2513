// The find-and-replace dialog with its history, and the build output view.

#include "build_output_view.h"
#include "code_editor_widget.h"
#include "find_replace_dialog.h"
#include "kitdev_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

namespace {
// Presses the dialog's button as a user would.
void press(FindReplaceDialog* dialog, const QString& text)
{
    // Searches the buttons at every depth below the dialog, so the button's place in the layout
    // does not matter.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        // The full text must match, so "Next" cannot press a button whose label merely contains
        // that word.
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button %1").arg(text)));
}
} // namespace

// The dialog tests set the combo boxes, press buttons by label and then compare the editor's bytes
// or the stored history. The output tests feed lines to a view and read back its document or its
// signals. init() and cleanup() give each test and data row its own application folder.
class TestFindAndOutput : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KitDevAppDir> m_app;

private slots:
    void init() { m_app = std::make_unique<KitDevAppDir>(); }
    void cleanup() { m_app.reset(); }

    void oneDialogPerWindowWithHistory()
    {
        QWidget window;
        // A child of the window, yet also on the stack: declared after it, the editor is destroyed
        // first and leaves its parent, so the window does not delete it a second time.
        CodeEditorWidget editor(&window);
        editor.initEditor();
        editor.initLexer(QStringLiteral("a.sedona"));
        editor.setDocumentBytes("alpha beta alpha");
        // The positions count bytes from 0: "alpha" is 0 to 5, "beta" 6 to 10 and the second
        // "alpha" 11 to 16. This selects "beta", which the dialog then takes as its first search
        // text.
        editor.send(QsciScintillaBase::SCI_SETSEL, 6, 10);
        FindReplaceDialog* dialog = FindReplaceDialog::instance(&window, [&editor] { return &editor; });
        QVERIFY(dialog);
        // Asking again for the same window gives the same dialog, without passing the editor
        // callback a second time.
        QCOMPARE(FindReplaceDialog::instance(&window), dialog);
        QCOMPARE(FindReplaceDialog::instance(nullptr), nullptr);
        QCOMPARE(dialog->findText(), QStringLiteral("beta"));
        QVERIFY(dialog->ignoreCase());
        QVERIFY(!dialog->matchWholeWord());

        auto* findBox = dialog->findChild<QComboBox*>(QStringLiteral("findTextBox"));
        QSignalSpy next(dialog, &FindReplaceDialog::findNext);
        findBox->setEditText(QStringLiteral("alpha"));
        press(dialog, QStringLiteral("Next"));
        QCOMPARE(next.count(), 1);
        // The search starts at the end of the selection, so it finds the "alpha" at 11 and not the
        // one at 0. The value is a long because send() returns one and QCOMPARE needs equal types.
        QCOMPARE(editor.send(QsciScintillaBase::SCI_GETSELECTIONSTART), 11L);
        findBox->setEditText(QStringLiteral("beta"));
        press(dialog, QStringLiteral("Next"));
        findBox->setEditText(QStringLiteral("alpha"));
        press(dialog, QStringLiteral("Next"));
        // QSettings objects for the same store share their values within the process, so this one
        // also sees what the dialog writes later on.
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("KitDev/Editor/FindReplace/History/findText")).toStringList(),
                 (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
        // Three searches leave two entries: the repeated "alpha" moves to the front instead of
        // being added again.
        QCOMPARE(findBox->count(), 2);
        QCOMPARE(findBox->currentText(), QStringLiteral("alpha"));

        // Replace all through the dialog; the replacement joins its history.
        dialog->findChild<QComboBox*>(QStringLiteral("replaceTextBox"))->setEditText(QStringLiteral("gamma"));
        press(dialog, QStringLiteral("Replace All"));
        QCOMPARE(editor.documentBytes(), QByteArray("gamma beta gamma"));
        QCOMPARE(settings.value(QStringLiteral("KitDev/Editor/FindReplace/History/replaceText")).toStringList(),
                 QStringList{QStringLiteral("gamma")});

        // Nothing found, also for blanks: the message names the text.
        QString message;
        // Armed before the button is pressed, because the message box blocks until it is closed.
        answerNextModal([&message](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                message = box->text();
            w->close();
        });
        findBox->setEditText(QStringLiteral("  "));
        press(dialog, QStringLiteral("Next"));
        // Three blanks follow "find": one belongs to the message and two are the search text,
        // which is therefore not trimmed.
        QCOMPARE(message, QStringLiteral("Can not find   ."));

        dialog->findChild<QCheckBox*>(QStringLiteral("ignoreCaseCheckBox"))->setChecked(false);
        dialog->done(0);
        QCOMPARE(settings.value(QStringLiteral("KitDev/Editor/FindReplace/ignoreCase")).toBool(), false);
    }

    void historyKeepsOneHundred()
    {
        QSettings settings;
        QStringList old;
        for (int i = 0; i < 100; ++i)
            old << QStringLiteral("t%1").arg(i);
        // The full history must be stored before the dialog is created, so that it is there when
        // the combo box is filled.
        settings.setValue(QStringLiteral("KitDev/Editor/FindReplace/History/findText"), old);
        QWidget window;
        // The callback returns no editor, so the searches below have nothing to search; their text
        // still has to enter the history.
        FindReplaceDialog* dialog = FindReplaceDialog::instance(&window, [] { return nullptr; });
        auto* findBox = dialog->findChild<QComboBox*>(QStringLiteral("findTextBox"));
        QCOMPARE(findBox->count(), 100);
        findBox->setEditText(QStringLiteral("new"));
        press(dialog, QStringLiteral("Next"));
        QStringList now = settings.value(QStringLiteral("KitDev/Editor/FindReplace/History/findText")).toStringList();
        // "new" would make 101 entries. The list is cut at its end, where the oldest entry is, so
        // "t99" drops out.
        QCOMPARE(now.size(), 100);
        QCOMPARE(now.first(), QStringLiteral("new"));
        QVERIFY(!now.contains(QStringLiteral("t99")));
        // "t50" is already in the list, so it moves to the front; the size stays 100 and nothing
        // else is dropped.
        findBox->setEditText(QStringLiteral("t50"));
        press(dialog, QStringLiteral("Next"));
        now = settings.value(QStringLiteral("KitDev/Editor/FindReplace/History/findText")).toStringList();
        QCOMPARE(now.mid(0, 2), (QStringList{QStringLiteral("t50"), QStringLiteral("new")}));
        QCOMPARE(now.size(), 100);
    }

    void outputFormats_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        // The command line keeps the weight of the line before it.
        QTest::newRow("command") << "  CMD: /d/bin/sedonac /k/kit.xml" << "grey" << true << true;
        // The blanks at the end must not keep the line from being recognised.
        QTest::newRow("success") << "*** Success! ***  " << "green" << true << false;
        QTest::newRow("failure") << "*** FAILED with 2 error(s) and 0 warning(s) ***" << "red" << true << false;
        // An empty colour stands for the view's own text colour, which outputFormats() fills in.
        QTest::newRow("plain") << "  WriteKit [x.kit]" << "" << false << false;
    }
    void outputFormats()
    {
        QFETCH(QString, line);
        QFETCH(QString, colour);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        BuildOutputView view;
        // Read before any output, as the lines added later may change the view's current colour.
        const QColor plain = view.textColor();
        // A bold green line comes first, so the tested line shows what carries over: the command
        // line stays bold, while a plain line must return to normal weight and colour.
        view.addOutput(QString(), QStringLiteral("*** Success! ***"));
        view.addOutput(QString(), line);
        const QTextCharFormat format = view.document()->lastBlock().begin().fragment().charFormat();
        QCOMPARE(format.foreground().color(), colour.isEmpty() ? plain : QColor(colour));
        // Any weight above normal counts as bold, so the check does not depend on one exact value.
        QCOMPARE(format.fontWeight() > QFont::Normal, bold);
        QCOMPARE(format.fontItalic(), italic);
    }

    // Compiler lines are shown as they are: markup is text, not rendered.
    void outputIsPlainText()
    {
        BuildOutputView view;
        // The entities must stay as typed: "&lt;" turning into "<" would mean the line was read as
        // HTML.
        const QStringList lines{QStringLiteral("<img src=x> &lt;b&gt; <b>bold</b>"),
                                QStringLiteral("/k/Foo.sedona:3:1: Expected '<' not '&amp;'")};
        for (const QString& line : lines)
            view.addOutput(QString(), line);
        QCOMPARE(view.toPlainText(), lines.join(QLatin1Char('\n')));
        // toHtml() writes literal brackets as entities, so "<img" could appear only if the line
        // had become a real image.
        QVERIFY(!view.toHtml().contains(QLatin1String("<img")));
        // Two lines give two blocks, so no empty block is left before the first line or after the
        // last.
        QCOMPARE(view.document()->blockCount(), 2);
    }

    void doubleClickOpensErrorLine()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Foo.sedona"));
        QFile f(file);
        // Only Foo.sedona is created, and it can stay empty: the view needs the file to exist, not
        // the reported line. Gone.sedona stays missing on purpose.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        BuildOutputView view;
        view.resize(600, 300);
        view.show();
        QSignalSpy activated(&view, &BuildOutputView::fileActivated);
        view.addOutput(QString(), file + QStringLiteral(":12:5: Expected ;"));
        view.addOutput(QString(), dir.filePath(QStringLiteral("Gone.sedona")) + QStringLiteral(":1:1: x"));
        const QRect first = view.cursorRect(QTextCursor(view.document()->firstBlock()));
        // cursorRect() is in viewport coordinates, so the click goes to the viewport. The
        // rectangle is a thin one at the start of the line; 5 pixels to the right puts the click
        // on the text.
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, first.center() + QPoint(5, 0));
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), file);
        QCOMPARE(activated.at(0).at(1).toInt(), 12);
        QCOMPARE(activated.at(0).at(2).toInt(), 5);
        const QRect second = view.cursorRect(QTextCursor(view.document()->lastBlock()));
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, second.center() + QPoint(5, 0));
        // The count stays at 1: a line that names a missing file emits nothing.
        QCOMPARE(activated.count(), 1);
    }
};

QTEST_MAIN(TestFindAndOutput)
#include "tst_find_and_output.moc"
