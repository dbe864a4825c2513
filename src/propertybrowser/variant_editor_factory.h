#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class Property;
class VariantProperty;
class VariantPropertyManager;

// The in-place editor of one entry. The browser commits its value once, on
// Enter or when the editor loses focus, and drops it on Escape; a choice
// editor (bool, enumeration) commits when the user picks a value.
class PropertyEditor : public QWidget
{
    Q_OBJECT

public:
    PropertyEditor(VariantProperty* property, QWidget* parent);

    // The edited entry; null once it was destroyed.
    VariantProperty* property() const;

    virtual QVariant editedValue() const = 0;
    virtual bool hasAcceptableInput() const { return true; }
    // Why the typed text is not taken, in one sentence that names what the
    // entry takes; empty while the text is acceptable. What the user typed
    // stays in the editor as typed: no keystroke is dropped.
    virtual QString refusal() const { return QString(); }
    // The typed text as a refusal quotes it: a long one is cut short (the
    // editor keeps it whole), so that no sentence is wider than the panel.
    static QString quoted(const QString& typed);
    // True once the user changed the value in this editor.
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    // Sets the edited value on the entry when it was changed and is
    // acceptable; returns true when a value was handed over. A second call
    // without a new change hands over nothing.
    bool commit();

signals:
    // The user made a choice that ends the edit.
    void commitRequested();

protected:
    // Sets a value chosen outside the editor (a file or colour dialog).
    void applyValue(const QVariant& value);

private:
    VariantProperty* m_property;
    QPointer<VariantPropertyManager> m_manager;
    bool m_modified = false;
};

// Makes the editors of a manager's entries. Entries that are groups,
// label-info entries or read-only get no editor.
class VariantEditorFactory : public QObject
{
    Q_OBJECT

public:
    explicit VariantEditorFactory(QObject* parent = nullptr);

    virtual PropertyEditor* createEditor(VariantProperty* property, QWidget* parent);
};
