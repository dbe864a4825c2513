/*
 * Checks how the note editor loads, keys and saves notes against a fake device connection. Page
 * builds a small component tree, the session data and the editor. A case first plays the download
 * of the stored notes, then selects a component, edits and saves, and reads the resulting upload
 * from the commander's last transfer. The order matters: a save uploads only after a successful
 * download, and only when the document is marked as modified.
 */
#include "model2_support.h"

#include "note_sheet.h"
#include "session_data.h"
#include "value.h"

#include <QFontDialog>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using namespace Model2Test;

namespace {

// Stored session with one note under a component path and one under the empty key, which is the
// key in use while no component is selected. The font has point size 15, so a test can tell that
// it was applied.
const QByteArray Stored =
    "<ZelSession version=\"1\" sessionID=\"ZEL_SESSION_AAAAAAAA\" font=\"Monospace,15,-1,5,700,0,0,0,0,0,0,0,0,0,0,1\">"
    "<Components>"
    "<Component path=\"/F/A\"><Note><![CDATA[by path]]></Note></Component>"
    "<Component path=\"\"><Note><![CDATA[empty key]]></Note></Component>"
    "</Components></ZelSession>";

// The tree is app / F with the children A and T, which gives the paths /F/A and /F/T. Only T gets
// a uuid, so the two show both ways of keying a note.
struct Page
{
    Page()
        : session(d.data->sessionData())
        , sheet(session)
    {
        new Component(0, info(SysKit, AppType, "app", NoParentId, {1}), d.data);
        new Component(1, info(SysKit, FolderType, "F", 0, {2, 3}), d.data);
        plain = new Component(2, info(MathKit, Add2Type, "A", 1), d.data);
        tagged = new Component(3, info(ZelTestKit, TaggedType, "T", 1), d.data);
        tagged->lookupValue("uuid")->setVariant(QStringLiteral("uuid-3"));
        d.commander->forgetReads();
        // The widgets are found by object name. If a name changes in the editor, these pointers
        // become null, which keysAndNotes() checks first.
        edit = sheet.findChild<QTextEdit*>("noteEdit");
        save = sheet.findChild<QPushButton*>("saveBtn");
    }
    // The download the session data starts once the application is in.
    void download(const QByteArray& content)
    {
        // The request is only posted when the application component arrives, so events must run
        // before there is a transfer to finish. Method "g" is the download and "p" the upload.
        QCoreApplication::processEvents();
        FakeFileTransfer* get = d.commander->lastTransfer();
        QVERIFY(get && get->method == QLatin1String("g"));
        get->finish(content, true);
    }
    // setPlainText() leaves the document unmodified, so the flag is set by hand to make the text
    // count as typed. Without it doSave() would do nothing.
    void type(const QString& text)
    {
        edit->setPlainText(text);
        edit->document()->setModified(true);
    }

    // The order of these members matters: the session pointer comes from the device and the sheet
    // is built on the session. Destruction runs backwards, so the sheet goes before the device.
    Device d;
    SessionData* session;
    NoteSheet sheet;
    IComponent* plain = nullptr;
    IComponent* tagged = nullptr;
    QTextEdit* edit = nullptr;
    QPushButton* save = nullptr;
};

} // namespace

class TestNoteSheet : public QObject
{
    Q_OBJECT

private slots:
    // Every case builds its page on the reference kits.
    void initTestCase() { ZEL_REQUIRE_REFERENCE(); }

    void keysAndNotes()
    {
        Page p;
        QVERIFY(p.edit && p.save);
        QVERIFY(!p.sheet.isEnabled());
        p.download(Stored);
        // Loaded before any component: the empty key's note, the stored font, still disabled.
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("empty key"));
        QCOMPARE(p.edit->document()->defaultFont().pointSize(), 15);
        QVERIFY(!p.sheet.isEnabled());

        p.sheet.setComponent(p.plain);
        QCOMPARE(p.sheet.key(), QStringLiteral("/F/A"));
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("by path"));
        QVERIFY(p.sheet.isEnabled());

        // A component with a uuid is keyed by it; a note kept under its path still shows.
        p.session->setNote("/F/T", "old path note");
        p.sheet.setComponent(p.tagged);
        QCOMPARE(p.sheet.key(), QStringLiteral("uuid-3"));
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("old path note"));
        // The text was loaded and not typed, so it must be marked as modified before doSave()
        // takes it. The save then moves the note from the old path to the uuid key.
        p.edit->document()->setModified(true);
        QSignalSpy modified(&p.sheet, &NoteSheet::noteModified);
        p.sheet.doSave();
        QCOMPARE(modified.count(), 1);
        QCOMPARE(modified.at(0).at(0).toString(), QStringLiteral("uuid-3"));
        QCOMPARE(p.session->note("uuid-3"), QStringLiteral("old path note"));
        QVERIFY(p.d.commander->lastTransfer()->buffer.contains("path=\"uuid-3\""));

        p.sheet.clear();
        QVERIFY(!p.sheet.isEnabled());
        QVERIFY(p.edit->toPlainText().isEmpty());
        QVERIFY(p.sheet.key().isEmpty());
    }

    void saveButtonFollowsTheUpload()
    {
        Page p;
        // An empty file that arrives successfully counts as loaded: there are no notes yet, but
        // saving is allowed.
        p.download(QByteArray());
        p.sheet.setComponent(p.plain);
        const int transfers = p.d.commander->transfers.size();
        p.sheet.doSave(); // nothing typed
        QCOMPARE(p.d.commander->transfers.size(), transfers);

        p.type("line 1\nline 2");
        p.sheet.doSave();
        QCOMPARE(p.d.commander->transfers.size(), transfers + 1);
        // The button stays disabled while the upload is under way and comes back when the transfer
        // finishes, whether it succeeded or not.
        QVERIFY(!p.save->isEnabled());
        p.d.commander->lastTransfer()->finish(QByteArray(), true);
        QVERIFY(p.save->isEnabled());

        // A failed upload gives the button back and keeps the text to save again.
        p.type("line 3");
        p.sheet.doSave();
        QVERIFY(!p.save->isEnabled());
        p.d.commander->lastTransfer()->finish(QByteArray(), false);
        QVERIFY(p.save->isEnabled());
        QVERIFY(p.edit->document()->isModified());
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("line 3"));
        // Nothing is typed again here. The document is still modified after the failure, so a
        // second save sends the same text.
        p.sheet.doSave();
        QCOMPARE(p.d.commander->lastTransfer()->method, QStringLiteral("p"));
        QVERIFY(p.d.commander->lastTransfer()->buffer.contains("line 3"));
    }

    void saveRefusedBeforeTheDownload()
    {
        Page p;
        QCoreApplication::processEvents();
        p.d.commander->lastTransfer()->finish(QByteArray(), false); // the download fails
        p.sheet.setComponent(p.plain);
        p.type("draft");
        p.sheet.doSave();
        // No upload: the Save button stays usable and the session data reads again.
        QVERIFY(p.save->isEnabled());
        // The last transfer is a new download, not an upload. Notes that were never read can't be
        // overwritten by the draft.
        QCOMPARE(p.d.commander->lastTransfer()->method, QStringLiteral("g"));
    }

    void fontChangeAloneIsSaved()
    {
        Page p;
        p.download(Stored);
        p.sheet.setComponent(p.plain);
        QFont chosen(QStringLiteral("Serif"), 21);
        // changeFont() blocks in a modal dialog, so the answer is queued beforehand and runs
        // inside the dialog's own event loop. The captured font lives until changeFont() returns.
        QTimer::singleShot(0, [&chosen] {
            auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->setCurrentFont(chosen);
            dialog->accept();
        });
        p.sheet.changeFont();
        QCOMPARE(p.session->font().pointSize(), 21);
        // The text is the same as before, but the new font marks the document as modified, so the
        // save that follows is not skipped.
        QVERIFY(p.edit->document()->isModified());
        p.sheet.doSave();
        const QByteArray uploaded = p.d.commander->lastTransfer()->buffer;
        QVERIFY(uploaded.contains("by path"));
        QVERIFY(uploaded.contains(",21,"));
    }

    void sessionDataGone()
    {
        // Built on the heap and without Page, so that the device can be deleted before the sheet.
        // Every call after that must leave the text alone and emit nothing.
        auto* d = new Device;
        NoteSheet sheet(d->data->sessionData());
        QTextEdit* edit = sheet.findChild<QTextEdit*>("noteEdit");
        sheet.setComponent(nullptr);
        delete d;
        edit->setPlainText("x");
        edit->document()->setModified(true);
        QSignalSpy modified(&sheet, &NoteSheet::noteModified);
        sheet.doSave();
        sheet.changeFont();
        sheet.onSessionDataLoaded();
        QCOMPARE(modified.count(), 0);
        QCOMPARE(edit->toPlainText(), QStringLiteral("x"));
    }
};

QTEST_MAIN(TestNoteSheet)
#include "tst_note_sheet.moc"
