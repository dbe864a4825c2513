// Themes, key maps, the key binding editor with its capture widget, and
// code snippets.

#include "code_snippet.h"
#include "keybinding_editor.h"
#include "keybinding_map.h"
#include "kitdev_test_support.h"
#include "theme_util.h"

#include <Qsci/qsciscintillabase.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

namespace {
// Wraps the body in a complete theme with three fixed styles, each odd on purpose. Red has stray
// blanks and mixed case in fontStyle, Blue has a colour without a hash, and the last has no name,
// so a link with an empty styleName can find it.
QByteArray themeWith(const QByteArray& body)
{
    return "<ZelKitDev><Styles>"
           "<Style name='Red' fgColor='#FF0000' fontStyle=' Bold , ITALIC '/>"
           "<Style name='Blue' bgColor='0000FF'/>"
           "<Style fgColor='#010203'/>"
           "</Styles>" + body + "</ZelKitDev>";
}

// Gives an empty string when the file can't be opened, so a caller's check on the text fails
// instead of the helper aborting.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the rows
// for the slot of the same name, which then runs once per row and reads its columns with QFETCH.
class TestEditorConfig : public QObject
{
    Q_OBJECT

private:
    // Replaced around every test and every data row, so settings and files written by one case
    // don't carry over into the next.
    std::unique_ptr<KitDevAppDir> m_app;

private slots:
    void init() { m_app = std::make_unique<KitDevAppDir>(); }
    void cleanup() { m_app.reset(); }

    // ---- themes ---------------------------------------------------------

    void themeColours_data()
    {
        // Expected values are in QRgb order, 0xAARRGGBB. The text is read as byte pairs from the
        // left, the first pair going to the low byte: AA BB CC 80 becomes 0x80CCBBAA. Six digits
        // supply no fourth byte, so alpha stays 0.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<uint>("rgba");
        QTest::newRow("red in the file is the low byte") << "#FF0000" << true << 0x000000FFu;
        QTest::newRow("without hash") << "00FF00" << true << 0x0000FF00u;
        QTest::newRow("alpha") << "#AABBCC80" << true << 0x80CCBBAAu;
        // Pairs are still taken from the left, so FFF splits into FF and F. FF fills the low byte
        // and 0F the next one, giving 0x0FFF.
        QTest::newRow("odd length") << "#FFF" << true << 0x00000FFFu;
        QTest::newRow("lone hash") << "#" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
        QTest::newRow("not hex") << "#GG0000" << false << 0u;
        // Nine digits are more than the four bytes a colour can hold, so the text is rejected, not
        // cut short.
        QTest::newRow("too long") << "#112233445" << false << 0u;
    }
    void themeColours()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(uint, rgba);
        const QColor c = ThemeUtil::parseColor(text);
        QCOMPARE(c.isValid(), valid);
        // The 0 in the invalid rows is only a filler: an invalid QColor reports opaque black,
        // which would not match it.
        if (valid)
            QCOMPARE(uint(c.rgba()), rgba);
    }

    void themeLookups()
    {
        ThemeUtil theme;
        // The lexer entries overlap deliberately. The type named CPP competes with one listing cpp
        // in ext, h is claimed by three types, and the style IDs 0x10 and -1 are there to be
        // dropped.
        QVERIFY(theme.setContent(themeWith(
            "<GlobalStyles><Default styleName='Red'/><Caret styleName='Missing'/><Caret2 styleName=''/></GlobalStyles>"
            "<LexerType ext='cpp, h'><StyleLink styleID='1' styleName='Red'/></LexerType>"
            "<LexerType name='CPP'><StyleLink styleID='2' styleName='Blue'/>"
            "<StyleLink styleID='0x10' styleName='Blue'/><StyleLink styleID='-1' styleName='Blue'/>"
            "<StyleLink styleID='7' styleName='Red'/></LexerType>"
            "<LexerType ext='h'><StyleLink styleID='3' styleName='Red'/></LexerType>"
            "<LexerType ext='h'><StyleLink styleID='4' styleName='Blue'/></LexerType>")));
        const QMap<QString, QDomElement> global = theme.globalStyles();
        // Caret is left out because its style doesn't exist. QMap sorts its keys, so the expected
        // order is alphabetical and not that of the XML.
        QCOMPARE(global.keys(), (QStringList{QStringLiteral("Caret2"), QStringLiteral("Default")}));
        // The empty styleName resolves to the style without a name. Its #010203 comes out as
        // 0x030201 through the swapped byte order; the mask removes the alpha byte that rgb() sets
        // to 255.
        QCOMPARE(ThemeUtil::fgColor(global.value(QStringLiteral("Caret2"))).rgb() & 0xffffff, 0x030201u);
        QVERIFY(ThemeUtil::isBold(global.value(QStringLiteral("Default"))));
        QVERIFY(ThemeUtil::isItalic(global.value(QStringLiteral("Default"))));

        // A name wins over "ext"; among "ext" matches the last one wins.
        QCOMPARE(theme.lexerStyles(QStringLiteral("cpp")).keys(), (QList<int>{2, 7}));
        // Matching ignores case. The styles of the three h entries are not merged: IDs 1 and 3 are
        // gone and only the last entry's 4 remains.
        QCOMPARE(theme.lexerStyles(QStringLiteral("H")).keys(), (QList<int>{4}));
        QVERIFY(theme.lexerStyles(QStringLiteral("xml")).isEmpty());

        // A repeated GlobalStyles element makes the global styles come back empty, yet the theme
        // is still accepted and its lexer styles stay usable.
        ThemeUtil two;
        QVERIFY(two.setContent(themeWith("<GlobalStyles/><GlobalStyles/><LexerType name='x'>"
                                         "<StyleLink styleID='5' styleName='Red'/></LexerType>")));
        QVERIFY(two.globalStyles().isEmpty());
        QCOMPARE(two.lexerStyles(QStringLiteral("x")).size(), 1);

        ThemeUtil wrong;
        // Has to exist before the rejected call, or the warning would be logged with nothing
        // capturing it.
        LogCapture log;
        QVERIFY(!wrong.setContent("<theme/>"));
        QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("invalid theme data format")), 1);
        QVERIFY(!wrong.setContent("<ZelKitDev>"));
        QVERIFY(!wrong.load(QStringLiteral("nosuchtheme")));
        // Names from the settings store stay inside the theme folder.
        QFile outside(QDir(ThemeUtil::themeDir()).filePath(QStringLiteral("../outside.theme")));
        // The file really exists and holds a well-formed theme, so the refusal below can't be
        // explained by a missing or broken file.
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write(themeWith("<GlobalStyles/>"));
        outside.close();
        QVERIFY(!wrong.load(QStringLiteral("../outside")));
    }

    void fontStyleWords()
    {
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Style"));
        // Words are separated by commas. A hyphen doesn't split, so this is one unknown word and
        // neither flag is set, even though it contains both names.
        e.setAttribute(QStringLiteral("fontStyle"), QStringLiteral("bold-italic"));
        QVERIFY(!ThemeUtil::isBold(e));
        QVERIFY(!ThemeUtil::isItalic(e));
    }

    void shippedThemeLoads()
    {
        ThemeUtil theme;
        QVERIFY(theme.load(QStringLiteral("default")));
        // Pins the content of the shipped theme: adding or removing a global style there means
        // changing this number too.
        QCOMPARE(theme.globalStyles().size(), 10);
        QVERIFY(theme.lexerStyles(QStringLiteral("sedona")).contains(8));
        // parseColor gives alpha 0 for six digits, so the shipped caret line colour has to spell
        // out its alpha as a fourth byte.
        QVERIFY(ThemeUtil::bgColor(theme.globalStyles().value(QStringLiteral("CaretLine"))).alpha() > 0);
    }

    // ---- key maps -------------------------------------------------------

    void sciKeyDefinition_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("definition");
        // A definition is the key code plus the modifier bits shifted left by 16, with Shift 1,
        // Ctrl 2, Alt 4 and Meta 16. Ctrl+Z is 90 + 131072 = 131162; Ctrl+Shift adds its bits to
        // 3.
        QTest::newRow("Ctrl+Z") << "Ctrl+Z" << (90 + (2 << 16));
        QTest::newRow("Ctrl+Shift+Down") << "Ctrl+Shift+Down" << (300 + (3 << 16));
        QTest::newRow("Alt+Backspace") << "Alt+Backspace" << (8 + (4 << 16));
        QTest::newRow("Meta+Tab") << "Meta+Tab" << (9 + (16 << 16));
        // Qt has separate codes for Enter and Return, but both end up as 13, so a binding can't
        // tell the two keys apart.
        QTest::newRow("keypad enter") << "Enter" << 13;
        QTest::newRow("main return can be bound") << "Return" << 13;
        QTest::newRow("plus") << "Ctrl++" << (310 + (2 << 16));
        QTest::newRow("letter") << "Shift+A" << (65 + (1 << 16));
    }
    void sciKeyDefinition()
    {
        QFETCH(QString, key);
        QFETCH(int, definition);
        const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::PortableText);
        // Guards the access to sequence[0] below: text that doesn't parse would give an empty
        // sequence.
        QCOMPARE(sequence.count(), 1);
        QCOMPARE(KeybindingMap::sciKeyDefinition(sequence[0].toCombined()), definition);
    }

    void keyConversionRules()
    {
        // The keypad flag is dropped; lower-case letter codes become upper-case.
        QCOMPARE(KeybindingMap::sciKeyDefinition(int(Qt::KeypadModifier) | Qt::Key_Down), 300);
        // Lower-case codes 97 to 122 move down by 32, so 97 becomes 65 and 122 becomes 90. A key
        // with no special mapping, such as F5, passes through unchanged.
        QCOMPARE(KeybindingMap::qtKeyToSciKey(97), 65);
        QCOMPARE(KeybindingMap::qtKeyToSciKey(122), 90);
        QCOMPARE(KeybindingMap::qtKeyToSciKey(Qt::Key_F5), int(Qt::Key_F5));
        // The comma separates chords, giving two entries, whereas sciKeyDefinition takes a single
        // combined key.
        QCOMPARE(QKeySequence::fromString(QStringLiteral("Ctrl+K, Ctrl+C"), QKeySequence::PortableText).count(), 2);
    }

    void commandTable()
    {
        const QStringList names = KeybindingMap::commandNames();
        QCOMPARE(names.size(), 98);
        // A set drops duplicates, so an equal size proves that no command name is listed twice.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 98);
        QCOMPARE(KeybindingMap::commandId(QStringLiteral("SCI_UNDO")), 2176);
        QCOMPARE(KeybindingMap::commandId(QStringLiteral("SCI_REDO")), 2011);
        QCOMPARE(KeybindingMap::commandId(QStringLiteral("SCI_SCROLLTOEND")), 2629);
        // Lookup needs the exact name: a longer name or another case yields -1, which is also what
        // the loop over the shipped bindings would catch.
        QCOMPARE(KeybindingMap::commandId(QStringLiteral("SCI_UNDOX")), -1);
        QCOMPARE(KeybindingMap::commandId(QStringLiteral("sci_undo")), -1);
        // Every binding of the shipped map names a command of the table.
        KeybindingMap map;
        QVERIFY(map.load(QStringLiteral("default")));
        const QList<KeybindingData> bindings = map.keybindings(QStringLiteral("CodeEditorWidget"));
        // Keeps the loop below from passing trivially on an empty list.
        QVERIFY(bindings.size() > 50);
        for (const KeybindingData& b : bindings)
            QVERIFY2(KeybindingMap::commandId(b.cmd) > 0, qPrintable(b.cmd));
    }

    void saveRewritesOnlyKeys_data()
    {
        QTest::addColumn<int>("texts");
        QTest::addColumn<int>("elements");
        // Both directions of mismatch are covered. With 3 texts for 5 elements the last two keep
        // their keys; with 5 texts for 3 elements the surplus texts are dropped.
        QTest::newRow("fewer texts") << 3 << 5;
        QTest::newRow("more texts") << 5 << 3;
    }
    void saveRewritesOnlyKeys()
    {
        QFETCH(int, texts);
        QFETCH(int, elements);
        // The Other section and the extra attribute are there to show that saving leaves alone
        // what it isn't asked to change.
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelKeymap><Other><KeyMap name='o' key='Ctrl+O' cmd='SCI_COPY'/></Other><CodeEditorWidget>";
        for (int i = 0; i < elements; ++i)
            xml += QStringLiteral("<KeyMap name='n%1' key='Ctrl+%1' cmd='SCI_UNDO' extra='e%1'/>").arg(i).toUtf8();
        xml += "</CodeEditorWidget></ZelKeymap>";
        KeybindingMap map;
        // Nothing has been loaded yet, so there is no document to write and save must fail.
        QVERIFY(!map.save(QStringLiteral("user"), {QStringLiteral("x")}, QStringLiteral("CodeEditorWidget")));
        QVERIFY(map.setContent(xml));
        QStringList keys;
        for (int i = 0; i < texts; ++i)
            keys << QStringLiteral("Alt+%1").arg(i);
        QVERIFY(map.save(QStringLiteral("user"), keys, QStringLiteral("CodeEditorWidget")));
        // Reads the result back through a separate object, so the checks see what reached the disk
        // and not what the first map still holds in memory.
        KeybindingMap saved;
        QVERIFY(saved.load(QStringLiteral("user")));
        const QList<KeybindingData> bindings = saved.keybindings(QStringLiteral("CodeEditorWidget"));
        QCOMPARE(bindings.size(), elements);
        for (int i = 0; i < elements; ++i) {
            // For 3 texts and 5 elements, entries 0 to 2 read Alt+0 to Alt+2, while 3 and 4 keep
            // Ctrl+3 and Ctrl+4. Keys are matched by position, not by name.
            QCOMPARE(bindings.at(i).key, i < texts ? QStringLiteral("Alt+%1").arg(i) : QStringLiteral("Ctrl+%1").arg(i));
            QCOMPARE(bindings.at(i).name, QStringLiteral("n%1").arg(i));
        }
        // The raw text is checked as well, for the XML declaration and for an attribute outside
        // the key, name and command of a binding.
        const QString text = readFile(KeybindingMap::keyMapPath(QStringLiteral("user")));
        QVERIFY(text.startsWith(QLatin1String("<?xml version")));
        QVERIFY(text.contains(QLatin1String("extra=\"e0\"")));
        QCOMPARE(saved.keybindings(QStringLiteral("Other")).at(0).key, QStringLiteral("Ctrl+O"));
    }

    void loadRules()
    {
        KeybindingMap map;
        // "Default" is a user map name, not the shipped map.
        QVERIFY(!map.load(QStringLiteral("Default")));
        // A name containing a path is refused, even one that leads back to a keymap folder.
        QVERIFY(!map.load(QStringLiteral("../Theme/default")));
        QVERIFY(!map.load(QStringLiteral("../../default_config/KitDev/Keymap/default")));
        QVERIFY(map.load(QStringLiteral("default")));
        LogCapture log;
        QVERIFY(!map.setContent("<Keymap/>"));
        QCOMPARE(log.count(Logging::ErrorLevel, QStringLiteral("invalid keymap data format")), 1);
        // The map had loaded successfully before, but after the rejected content it no longer
        // saves.
        QVERIFY(!map.save(QStringLiteral("user"), {}, QStringLiteral("CodeEditorWidget")));
    }

    // ---- key binding editor --------------------------------------------

    void bindingPanel()
    {
        KeybindingEditPanel panel;
        KeybindingDataModel* model = panel.keybindingModel();
        QVERIFY(model);
        // The constructor has already filled the model; no separate load call is needed before
        // using the panel.
        QVERIFY(model->rowCount() > 50);
        QVERIFY(!panel.isModified());
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Keybinding"));
        QVERIFY(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
        QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsEditable));

        const QModelIndex key0 = model->index(0, 1);
        const QString original = key0.data().toString();
        // The same key in lower case doesn't count as a change, so the modified state depends on
        // the key meant and not on the spelling.
        model->setData(key0, original.toLower(), Qt::EditRole);
        QVERIFY(!panel.isModified());

        // No row is selected yet, so deleting has no effect and must not mark the panel as
        // modified.
        panel.delCurKeybinding();
        QVERIFY(!panel.isModified());
        panel.view()->selectionModel()->select(model->index(1, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        panel.delCurKeybinding();
        QVERIFY(panel.isModified());
        // Deleting a binding empties its key column only. The row and its name stay, which keeps
        // row numbers in step with the elements of the map.
        QCOMPARE(model->index(1, 1).data().toString(), QString());
        QVERIFY(!model->index(1, 0).data().toString().isEmpty());

        // Also undoes the deletion in row 1, so the edit to row 2 starts from an unmodified panel.
        panel.restoreDefaultKeybinging();
        QVERIFY(!panel.isModified());
        model->setData(model->index(2, 1), QStringLiteral("Ctrl+Alt+F9"), Qt::EditRole);
        QVERIFY(panel.isModified());
        QVERIFY(panel.save());
        // Saving writes the user map and also makes it the current one through this setting; the
        // shipped map is not the target.
        QCOMPARE(QSettings().value(QStringLiteral("KitDev/Editor/keyMapName")).toString(), QStringLiteral("user"));
        KeybindingMap user;
        QVERIFY(user.load(QStringLiteral("user")));
        // Model row 2 is the binding at position 2 in the file, because saving assigns keys by
        // position.
        QCOMPARE(user.keybindings(QStringLiteral("CodeEditorWidget")).at(2).key, QStringLiteral("Ctrl+Alt+F9"));

        // A new panel reads the map in force.
        KeybindingEditPanel again;
        QCOMPARE(again.keybindingModel()->index(2, 1).data().toString(), QStringLiteral("Ctrl+Alt+F9"));
    }

    void bindingPanelWithoutMap()
    {
        // Must happen before the panel is built, since the constructor reads the map. Without one,
        // the panel is empty and unmodified, and save reports failure.
        QFile::remove(KeybindingMap::keyMapPath(QStringLiteral("default")));
        KeybindingEditPanel panel;
        QCOMPARE(panel.keybindingModel()->rowCount(), 0);
        QVERIFY(!panel.isModified());
        QVERIFY(!panel.save());
    }

    void captureWidget()
    {
        KeybindingEditWidget w;
        w.show();
        // Both spies are attached before the first key event so that no signal is missed.
        QSignalSpy changed(&w, &KeybindingEditWidget::keySequenceChanged);
        QSignalSpy finished(&w, &KeybindingEditWidget::editingFinished);
        QTest::keyPress(&w, Qt::Key_Control);
        QTest::keyPress(&w, Qt::Key_K, Qt::ControlModifier);
        QTest::keyRelease(&w, Qt::Key_K, Qt::ControlModifier);
        QTest::keyRelease(&w, Qt::Key_Control);
        // All keys are up, but the sequence is still open: the dots show that another chord may
        // follow until the release delay runs out.
        QCOMPARE(w.lineEdit()->text(), QStringLiteral("Ctrl+K, ..."));
        // A second chord within the delay joins the sequence.
        QTest::keyPress(&w, Qt::Key_Control);
        QTest::keyPress(&w, Qt::Key_C, Qt::ControlModifier);
        QTest::keyRelease(&w, Qt::Key_C, Qt::ControlModifier);
        QTest::keyRelease(&w, Qt::Key_Control);
        QCOMPARE(w.keySequence(), QKeySequence(QStringLiteral("Ctrl+K, Ctrl+C")));
        // The second chord restarted the waiting period, so the end of editing hasn't been
        // signalled yet.
        QCOMPARE(finished.count(), 0);
        // The extra second leaves room for a slow event loop; wait returns as soon as the signal
        // arrives.
        QVERIFY(finished.wait(KeybindingEditWidget::ReleaseDelayMs + 1000));
        QCOMPARE(w.lineEdit()->text(), QStringLiteral("Ctrl+K, Ctrl+C"));
        QCOMPARE(changed.last().at(0).value<QKeySequence>(), QKeySequence(QStringLiteral("Ctrl+K, Ctrl+C")));

        // Four chords finish at the release of the first key; a fifth is ignored.
        finished.clear();
        QTest::keyPress(&w, Qt::Key_Alt);
        // The previous sequence is finished, so these presses start a new one. QKeySequence holds
        // at most four chords, which is why E has no place.
        for (Qt::Key k : {Qt::Key_A, Qt::Key_B, Qt::Key_C, Qt::Key_D, Qt::Key_E})
            QTest::keyPress(&w, k, Qt::AltModifier);
        QCOMPARE(w.keySequence().count(), 4);
        QTest::keyRelease(&w, Qt::Key_Alt);
        // Checked without waiting: a full sequence can't grow, so the release ends it at once and
        // skips the delay.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(w.keySequence(), QKeySequence(QStringLiteral("Alt+A, Alt+B, Alt+C, Alt+D")));

        // Shift counts for letters, not where it only picks a symbol.
        w.clear();
        QTest::keyPress(&w, Qt::Key_A, Qt::ShiftModifier);
        QCOMPARE(w.keySequence()[0].toCombined(), int(Qt::ShiftModifier) | Qt::Key_A);
        w.clear();
        // Built by hand to fix the key, the modifier and the text together. The exclamation mark
        // already implies Shift, so the stored key must not carry it a second time.
        QKeyEvent bang(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, QStringLiteral("!"));
        QApplication::sendEvent(&w, &bang);
        QCOMPARE(w.keySequence()[0].toCombined(), int(Qt::Key_Exclam));
    }

    // ---- snippets -------------------------------------------------------

    void validTriggers_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("valid");
        QTest::newRow("word") << "loop" << true;
        QTest::newRow("digits and underscore") << "my_var2" << true;
        QTest::newRow("underscore") << "_" << true;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("dot") << "a.b" << false;
        QTest::newRow("hyphen") << "a-b" << false;
        QTest::newRow("empty") << "" << false;
        // Clashes with a shipped snippet. The comparison respects case, which is why IF in the
        // next row is accepted.
        QTest::newRow("taken") << "if" << false;
        QTest::newRow("taken in another case") << "IF" << true;
    }
    void validTriggers()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, valid);
        CodeSnippetDataModel model;
        // One past the last row, so the index belongs to no existing snippet and a match with any
        // row counts as taken by another.
        const QModelIndex ownRow = model.index(model.rowCount(), 0);
        QCOMPARE(model.isValidTrigger(ownRow, trigger), valid);
    }

    void snippetStoreAndPanel()
    {
        // The shipped snippets stand until the user saves snippets.
        CodeSnippetDataModel::loadSnippets();
        QVERIFY(CodeSnippetDataModel::snippets().contains(QStringLiteral("for")));

        QSettings settings;
        settings.beginGroup(QStringLiteral("KitDev/Editor/CodeSnippet"));
        settings.beginWriteArray(QStringLiteral("Snippets"));
        // No array size was given, so endArray records it from the highest index used, here 2
        // entries. Both share one trigger to test duplicates.
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("trigger"), QStringLiteral("dup"));
        settings.setValue(QStringLiteral("content"), QStringLiteral("first"));
        settings.setArrayIndex(1);
        settings.setValue(QStringLiteral("trigger"), QStringLiteral("dup"));
        settings.setValue(QStringLiteral("content"), QStringLiteral("line1\n<cursor>\nline2"));
        settings.endArray();
        settings.endGroup();
        settings.sync();

        // Created after the settings are written because it loads the snippets on construction.
        // The two dup entries collapse into one row, and the later content wins.
        CodeSnippetPanel panel;
        CodeSnippetDataModel* model = panel.model();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(CodeSnippetDataModel::snippets().value(QStringLiteral("dup")), QStringLiteral("line1\n<cursor>\nline2"));
        // The editors are found by object name, so renaming them in the panel makes these pointers
        // null.
        auto* trigger = panel.findChild<QLineEdit*>(QStringLiteral("triggerEdit"));
        auto* content = panel.findChild<QPlainTextEdit*>(QStringLiteral("contentEdit"));
        auto* save = panel.findChild<QPushButton*>(QStringLiteral("saveBtn"));
        QCOMPARE(trigger->text(), QStringLiteral("dup"));

        QSignalSpy changed(&panel, &CodeSnippetPanel::snippetChanged);
        panel.onNewSnippet();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(panel.view()->currentIndex().row(), 1);
        QCOMPARE(trigger->text(), QStringLiteral("TriggerKey"));
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("TriggerKey"));
        // The placeholder trigger is in place but nothing has been edited yet, so there is nothing
        // to save.
        QVERIFY(!save->isEnabled());

        trigger->setText(QStringLiteral("  wh  "));
        content->setPlainText(QStringLiteral("while (<cursor>)"));
        // The list shows the trigger trimmed, with a star while the row is unsaved; saving removes
        // the star and stores the trimmed text as the key.
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("wh*"));
        QVERIFY(save->isEnabled());
        QVERIFY(changed.last().at(0).toBool());
        QVERIFY(panel.onSaveSnippet());
        QCOMPARE(changed.last().at(0).toBool(), false);
        QCOMPARE(CodeSnippetDataModel::snippets().value(QStringLiteral("wh")), QStringLiteral("while (<cursor>)"));
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("wh"));

        // An invalid trigger is refused with a warning and not stored.
        trigger->setText(QStringLiteral("dup"));
        // Row 1 is being edited while row 0 already owns dup, so the trigger is taken.
        QVERIFY(!save->isEnabled());
        int answered = 0;
        // Has to be arranged before the save: the warning is modal and would block inside
        // onSaveSnippet until something closes it.
        answerNextModal([](QWidget* w) { w->close(); }, &answered);
        QVERIFY(!panel.onSaveSnippet());
        QCOMPARE(answered, 1);
        // Still dup and wh: the refused edit neither replaced the stored wh nor overwrote the
        // content of dup.
        QCOMPARE(CodeSnippetDataModel::snippets().size(), 2);

        panel.onDeleteSnippet();
        QCOMPARE(CodeSnippetDataModel::snippets().size(), 1);
        // Deleting the last one leaves no snippets (not the shipped ones).
        panel.onDeleteSnippet();
        QVERIFY(CodeSnippetDataModel::snippets().isEmpty());
        // With no row left, deleting again must be harmless and must not bring the shipped
        // snippets back.
        panel.onDeleteSnippet();
        QVERIFY(CodeSnippetDataModel::snippets().isEmpty());
    }
};

// Supplies main() with the application object that the widget tests need. The moc include after it
// is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestEditorConfig)
#include "tst_editor_config.moc"
