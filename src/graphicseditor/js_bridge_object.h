#pragma once

// The object through which the program and a page of an embedded web view
// share named values (code being edited, its font size, test values of a
// widget). It is published to the page over a web channel; the page sees
// the declared properties below and calls the invokables, since a channel
// does not carry undeclared properties and a page cannot emit a signal of
// the program by itself.

#include <functional>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class QUrl;
class QWebEngineView;

class JsBridgeObject : public QObject
{
    Q_OBJECT
    // Every value by name, as the page reads it.
    Q_PROPERTY(QVariantMap values READ values NOTIFY valuesChanged)
    // Shorthands of the code-editor page for values "jsCode" and "fontSize".
    Q_PROPERTY(QString jsCode READ jsCode NOTIFY valuesChanged)
    Q_PROPERTY(QString fontSize READ fontSize NOTIFY valuesChanged)

public:
    explicit JsBridgeObject(QObject* parent = nullptr);

    // Stores the value as text under the name when its text differs from the
    // stored one, and then tells the page with propEditedInZel(name).
    void setValue(const QString& name, const QString& value);
    // Stores a value without telling the page (a value the page already has).
    void store(const QString& name, const QVariant& value);
    // Forgets the name.
    void remove(const QString& name);

    QVariant value(const QString& name) const { return m_values.value(name); }
    bool contains(const QString& name) const { return m_values.contains(name); }
    QStringList names() const { return m_values.keys(); }
    QVariantMap values() const { return m_values; }
    QString jsCode() const { return m_values.value(QStringLiteral("jsCode")).toString(); }
    QString fontSize() const { return m_values.value(QStringLiteral("fontSize")).toString(); }

    // ---- called by pages
    // The stored value of the name (the page's way to read a value at once,
    // without waiting for the next property update).
    Q_INVOKABLE QVariant get(const QString& name) const { return m_values.value(name); }
    // A page writes a value; the program is not told until edited().
    Q_INVOKABLE void set(const QString& name, const QVariant& value);
    // A page announces that it changed the named value: emits propEdited.
    Q_INVOKABLE void edited(const QString& name);

signals:
    void propEdited(const QString& name);
    void propEditedInZel(const QString& name);
    void valuesChanged();

private:
    QVariantMap m_values;
};

// Files the pages of the code editor and the preview use, under
// "grweb/public/test_env" of the application folder.
namespace WebBridge {

// The folder of the pages ("grweb/public/test_env"), made when missing.
QString testEnvDir();
// Writes the web channel's client script next to the pages ("js/qwebchannel.js")
// when it is missing or differs; false when it cannot be written.
bool installChannelScript();
// A web view whose page shows only files under testEnvDir(): every other
// navigation is refused, so no other page ever sees the published objects.
// The objects are published under their names on the page's channel.
QWebEngineView* createView(const QHash<QString, QObject*>& objects, QWidget* parent);
// True when the URL is a local file inside testEnvDir().
bool isOwnPage(const QUrl& url);
// Asks the code editor page in view for its text and stores it as "jsCode"
// of codeObj, then calls then, exactly once: when the page answers or after
// timeoutMs, whichever comes first (without a view, at once). Nothing
// happens while *busy is set; context owns busy and codeObj and ends the
// request when it is destroyed.
void fetchEditorCode(QWebEngineView* view, JsBridgeObject* codeObj, QObject* context, bool* busy, int timeoutMs,
                     const std::function<void()>& then);

} // namespace WebBridge
