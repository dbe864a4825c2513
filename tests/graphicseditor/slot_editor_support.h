/*
 * Stands in for the component slot editor that the binding dialogs ask MakeLinkDialog's factory
 * for. setupUi() fills one model with the device's components, and the tree and the slot table
 * both work on it. Each way of locating a slot ends in setComponentId(), which moves the tree and
 * refills the table, and then in a choice of slot within the table. useTestSlotEditor() installs
 * the editor, and whenModal() lets a test act inside a dialog whose exec() blocks the caller.
 */
#pragma once

// A component slot editor for the graphics binding dialogs of the tests: a
// flat list of the device's components beside a slot table, located by id
// or by path and slot name, falling back to a path like the workspace's
// editor does.

#include "icomponent.h"
#include "isedona_data.h"
#include "make_link_dialog.h"
#include "slot_table.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace GxEditorTest {

class TestSlotEditor : public IComponentSlotEditor
{
    Q_OBJECT

public:
    TestSlotEditor(ISedonaData* data, QWidget* parent)
        : IComponentSlotEditor(parent)
        , m_data(data)
    {
    }
    void setupUi(bool showActions, bool actionsOnly, int, int, bool sourceMode) override
    {
        auto* layout = new QHBoxLayout(this);
        m_tree = new QTreeView(this);
        m_tree->setModel(&m_model);
        m_tree->setHeaderHidden(true);
        // Without device data the list stays empty; the app component is left out of it.
        for (quint16 id : m_data ? m_data->components() : QList<quint16>()) {
            IComponent* c = m_data->component(id);
            if (!c || c->isApp())
                continue;
            auto* item = new QStandardItem(c->name());
            // setComponentId() looks the id up under this same role, so the two must change
            // together.
            item->setData(int(id), 33);
            m_model.appendRow(item);
        }
        m_table = new SlotTable(m_data, &m_model, this);
        m_table->setShowAction(showActions);
        m_table->setActionOnly(actionsOnly);
        m_table->setSourceMode(sourceMode);
        layout->addWidget(m_tree, 2);
        layout->addWidget(m_table, 1);
    }
    void setPath(const QString& path) override
    {
        // Splits at the last dot: /Plant/Pump1.temp gives /Plant/Pump1 and temp. Without a dot,
        // left(-1) returns the whole path and the slot name is empty.
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        setComponentSlot(path.left(dot), dot < 0 ? QString() : path.mid(dot + 1));
    }
    void setComponentSlot(const QString& compPath, const QString& slotName) override
    {
        // Tries the path, then the fallback path; if neither names a component, the tree and table
        // stay where they are.
        IComponent* c = m_data ? m_data->componentByPath(compPath) : nullptr;
        if (!c && m_data)
            c = m_data->componentByPath(fallback);
        if (c)
            setComponentId(c->id());
        // An empty or unknown slot name ends at the table's default slot.
        if (!m_table->selectSlot(slotName))
            m_table->selectDefaultSlot();
    }
    void setComponentId(quint16 id) override
    {
        // An id that is not listed changes nothing. The table is filled here by hand, because this
        // class connects no signal from the tree to it.
        for (int row = 0; row < m_model.rowCount(); ++row) {
            if (m_model.item(row)->data(33).toInt() == id) {
                m_tree->setCurrentIndex(m_model.index(row, 0));
                m_table->populateTable(m_model.index(row, 0));
            }
        }
    }
    void setFallbackPath(const QString& path) override { fallback = path; }
    QString currentSlotPath() const override { return m_table->currentSlotPath(); }
    bool isSelectionValid() const override { return m_table->currentSlot() && m_table->isSlotEnabled(); }
    void refreshSlots(bool keep) override { m_table->populateTable(m_tree->currentIndex(), keep); }
    SlotTable* slotTable() const override { return m_table; }

    QString fallback;

private:
    ISedonaData* m_data;
    QStandardItemModel m_model;
    QTreeView* m_tree = nullptr;
    SlotTable* m_table = nullptr;
};

// The factory is static and stays set for later dialogs until it is replaced; an empty function
// given to setEditorFactory() takes it away.
inline void useTestSlotEditor()
{
    MakeLinkDialog::setEditorFactory([](ISedonaData* data, QWidget* parent) { return new TestSlotEditor(data, parent); });
}

// Runs f on the next modal window once it is up (polling the event loop).
inline void whenModal(std::function<void(QWidget*)> f, QWidget* notThis = nullptr)
{
    // Call this before the code that opens the dialog: the timer then fires inside the dialog's
    // own event loop. As f runs later, whatever it captures by reference must still be alive by
    // then.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, f, notThis] {
        // notThis lets a caller wait for a second window while the first is still open.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == notThis)
            return;
        // Stopped before f runs, since f may spin the event loop itself and would otherwise be
        // called again.
        timer->stop();
        timer->deleteLater();
        f(modal);
    });
    timer->start();
}

} // namespace GxEditorTest
