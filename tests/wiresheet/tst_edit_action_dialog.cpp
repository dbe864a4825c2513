// The action picker dialog over a component slot editor of the test: how it
// sets the editor up, what it reads back, and the geometry it keeps.

#include "dasp_test_support.h"

#include "edit_action_dialog.h"
#include "isedona_data.h"
#include "make_link_dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {

// Device data with nothing in it; the dialog only hands it to the editor.
class EmptyData : public ISedonaData
{
public:
    Schema* schema() override { return nullptr; }
    KitDB* kitDB() const override { return nullptr; }
    ManifestDB* manifestDB() const override { return nullptr; }
    PlatformDB* platformDB() const override { return nullptr; }
    QString platformId() const override { return QString(); }
    QDir sedonaDataDir() const override { return QDir(); }
};

// Records what the dialog asks of it; over no data it has nothing to choose,
// like the workspace's editor.
class RecordingEditor : public IComponentSlotEditor
{
public:
    // The parent goes to the base class, so Qt's parent ownership deletes the editor along with
    // the dialog; data is only borrowed and may be null.
    RecordingEditor(ISedonaData* data, QWidget* parent)
        : IComponentSlotEditor(parent)
        , data(data)
    {
    }
    void setupUi(bool showActions, bool actionsOnly, int treeStretch, int slotStretch, bool sourceMode) override
    {
        // Packs the five arguments in call order, so a single list comparison checks the values
        // and their positions.
        setupArgs = {showActions, actionsOnly, treeStretch, slotStretch, sourceMode};
    }
    void setPath(const QString& p) override { path = p; }
    // Without data the stored path is withheld: after setPath("/play/ramp.reset") on an editor
    // with null data, this still returns an empty string.
    QString currentSlotPath() const override { return data ? path : QString(); }
    bool isSelectionValid() const override { return data && !path.isEmpty(); }
    void refreshSlots(bool) override {}
    SlotTable* slotTable() const override { return nullptr; }

    ISedonaData* data;
    QVariantList setupArgs;
    QString path;
};

// The cast is unchecked, so it holds only while the factory from initTestCase makes the editors. A
// null editor comes back as null.
RecordingEditor* recorder(const EditActionDialog& dialog)
{
    return static_cast<RecordingEditor*>(dialog.editor());
}

void acceptWithOk(EditActionDialog& dialog)
{
    // click() works on a dialog that was never shown, but does nothing if the button is disabled.
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

} // namespace

class TestEditActionDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DaspTest::SettingsSandbox> m_settings;
    EmptyData m_data;

    // Matches by substring over all stored keys, so a key saved under an unexpected group would
    // show up too.
    static QStringList geometryKeys() { return QSettings().allKeys().filter(QStringLiteral("EditActionDialog")); }

private slots:
    void initTestCase()
    {
        m_settings = std::make_unique<DaspTest::SettingsSandbox>();
        // The factory is static state on MakeLinkDialog, yet EditActionDialog gets its editor from
        // it as well. It must be set before the first dialog is built.
        MakeLinkDialog::setEditorFactory(
            [](ISedonaData* data, QWidget* parent) { return new RecordingEditor(data, parent); });
    }

    // Runs before each test function, so no geometry stored by one test reaches the next.
    void init() { m_settings->clear(); }

    void picksAnActionSlotThroughTheEditor()
    {
        EditActionDialog dialog(nullptr, &m_data);
        RecordingEditor* editor = recorder(dialog);
        QVERIFY(editor);
        QCOMPARE(editor->parent(), &dialog);
        QCOMPARE(editor->data, &m_data);
        // In order: actions shown, actions only, tree stretch 10, slot stretch 4, source mode on.
        QCOMPARE(editor->setupArgs, (QVariantList{true, true, 10, 4, true}));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit Action"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(dialog.action(), QVariant(QString()));
        dialog.setAction(QStringLiteral("/play/ramp.reset"));
        QCOMPARE(editor->path, QStringLiteral("/play/ramp.reset"));
        QCOMPARE(dialog.action(), QVariant(QStringLiteral("/play/ramp.reset")));
        // The recording editor has no slot table, so the type stays empty even with a path set.
        QCOMPARE(dialog.actionDataType(), QString());
    }

    void keepsTheGeometryOfTheLastAcceptedUse()
    {
        const QRect accepted(120, 90, 480, 360);
        {
            EditActionDialog dialog(nullptr, &m_data);
            dialog.setGeometry(accepted);
            // Rejecting comes first, while the settings are still empty, to show that it writes no
            // key; the same dialog is then accepted.
            dialog.reject();
            QVERIFY(geometryKeys().isEmpty());
            acceptWithOk(dialog);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(geometryKeys(), QStringList{QStringLiteral("WindowState/Graphics/EditActionDialog/geometry")});
        }
        {
            EditActionDialog dialog(nullptr, &m_data);
            // Only the size is compared, so the restored position is not covered here.
            QCOMPARE(dialog.geometry().size(), accepted.size());
            // Cancelling a changed dialog leaves the stored geometry alone.
            dialog.setGeometry(10, 10, 700, 500);
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        }
        // Still 480 by 360, not the 700 by 500 of the cancelled dialog.
        EditActionDialog third(nullptr, &m_data);
        QCOMPARE(third.geometry().size(), accepted.size());
    }

    void withoutDeviceDataOrFactoryNothingIsPicked()
    {
        {
            auto* gone = new EmptyData;
            QPointer<QObject> guard(gone);
            delete gone;
            // QPointer turns null once its object is deleted, so the dialog is given a null
            // pointer, not a dangling one.
            EditActionDialog dialog(nullptr, guard.data());
            QVERIFY(dialog.editor());
            QCOMPARE(recorder(dialog)->data, nullptr);
            dialog.setAction(QStringLiteral("/play/ramp.reset"));
            QCOMPARE(dialog.action(), QVariant(QString()));
        }
        // Nothing puts the factory back, since initTestCase runs once. Test slots run in
        // declaration order, so a test added below this one would get dialogs without an editor.
        MakeLinkDialog::setEditorFactory({});
        EditActionDialog dialog(nullptr, &m_data);
        QVERIFY(!dialog.editor());
        dialog.setAction(QStringLiteral("/play/ramp.reset"));
        QCOMPARE(dialog.action(), QVariant(QString()));
        QCOMPARE(dialog.actionDataType(), QString());
    }
};

// Supplies main() with the application object that widgets need.
QTEST_MAIN(TestEditActionDialog)
#include "tst_edit_action_dialog.moc"
