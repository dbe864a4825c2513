/*
 * Publishes named values to the pages of embedded web views and confines those pages to local
 * files. The bridge object keeps the values in one map: the program writes with setValue, which
 * also tells the page, while a page writes with set and announces the change separately with
 * edited. The WebBridge functions put the channel script on disk, build a view whose page refuses
 * navigation and requests from elsewhere, and read the editor's text back into the map. The
 * channel script has to be in place before a page that includes it is loaded.
 */
#include "js_bridge_object.h"

#include "app_paths.h"
#include "logger.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

JsBridgeObject::JsBridgeObject(QObject* parent)
    : QObject(parent)
{
}

// The map is updated before either signal goes out, so a page that answers propEditedInZel with
// get() reads the new value. Setting empty text under an unknown name returns early and leaves
// contains() false.
void JsBridgeObject::setValue(const QString& name, const QString& value)
{
    // An absent value reads as empty text, like any other.
    if (m_values.value(name).toString() == value)
        return;
    m_values.insert(name, value);
    emit valuesChanged();
    emit propEditedInZel(name);
}

void JsBridgeObject::store(const QString& name, const QVariant& value)
{
    // An invalid variant means "no value", so the name is forgotten instead of being kept with an
    // empty entry.
    if (!value.isValid()) {
        remove(name);
        return;
    }
    m_values.insert(name, value);
    emit valuesChanged();
}

void JsBridgeObject::remove(const QString& name)
{
    if (m_values.remove(name))
        emit valuesChanged();
}

void JsBridgeObject::set(const QString& name, const QVariant& value)
{
    // Pages can pass anything here; an empty name is dropped so that it never becomes a key.
    if (name.isEmpty())
        return;
    store(name, value);
}

void JsBridgeObject::edited(const QString& name)
{
    emit propEdited(name);
}

namespace {

const char* const kChannelScript = "js/qwebchannel.js";

// Links are resolved here just as in the paths compared with the root. The result is empty when
// the folder does not exist, and isInside then answers false.
QString canonicalRoot(const QString& relative)
{
    return QFileInfo(appSubDir(relative).absolutePath()).canonicalFilePath();
}

// The added slash keeps neighbours out: with root "/app/grweb", "/app/grweb/a.js" is inside but
// "/app/grweb2/a.js" and the root itself are not. Both arguments must be canonical, or ".." and
// links would defeat the prefix test.
bool isInside(const QString& path, const QString& root)
{
    return !path.isEmpty() && !root.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}

// The pages may load files of the web application folder and the program's
// own built-in scripts, nothing from elsewhere, so code under test cannot
// send what it reads anywhere.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("blob") || scheme == QLatin1String("qrc"))
            return;
        if (url.isLocalFile()) {
            const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
            // A missing file has an empty canonical path; its request goes on and ends as an
            // ordinary load error instead of being logged as refused.
            if (path.isEmpty() || isInside(path, canonicalRoot(QStringLiteral("grweb"))))
                return;
        }
        LOG_WARN() << "web page request refused:" << url.toString();
        info.block(true);
    }
};

class BridgePage : public QWebEnginePage
{
public:
    explicit BridgePage(QObject* parent)
        : QWebEnginePage(parent)
    {
        settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        setUrlRequestInterceptor(new LocalOnlyInterceptor(this));
    }

protected:
    // Applies to frames inside the page as well as to the main frame, since isMainFrame is not
    // consulted.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (WebBridge::isOwnPage(url))
            return true;
        LOG_WARN() << "web page navigation refused:" << url.toString();
        return false;
    }
};

} // namespace

namespace WebBridge {

QString testEnvDir()
{
    return appSubDir(QStringLiteral("grweb/public/test_env")).absolutePath();
}

bool isOwnPage(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    return isInside(path, QFileInfo(testEnvDir()).canonicalFilePath());
}

bool installChannelScript()
{
    QFile source(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!source.open(QIODevice::ReadOnly)) {
        LOG_WARN() << "the web channel script is not available";
        return false;
    }
    const QByteArray script = source.readAll();
    QDir dir(testEnvDir());
    // A failure here is not checked, because opening the target for writing then fails and is
    // reported.
    dir.mkpath(QStringLiteral("js"));
    const QString target = dir.filePath(QLatin1String(kChannelScript));
    QFile current(target);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == script)
        return true;
    // Closed before the replacement, since some platforms do not let an open file be replaced.
    current.close();
    // Data goes to a temporary file that commit() renames over the target, so a failed write
    // leaves the former script whole.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(script) != script.size() || !out.commit()) {
        LOG_WARN() << "cannot write" << target << out.errorString();
        return false;
    }
    return true;
}

QWebEngineView* createView(const QHash<QString, QObject*>& objects, QWidget* parent)
{
    auto* view = new QWebEngineView(parent);
    auto* page = new BridgePage(view);
    view->setPage(page);
    // The channel belongs to the page and the page to the view, so all go together; the registered
    // objects stay with their owners.
    auto* channel = new QWebChannel(page);
    for (auto it = objects.cbegin(); it != objects.cend(); ++it)
        channel->registerObject(it.key(), it.value());
    page->setWebChannel(channel);
    return view;
}

void fetchEditorCode(QWebEngineView* view, JsBridgeObject* codeObj, QObject* context, bool* busy, int timeoutMs,
                     const std::function<void()>& then)
{
    if (!view) {
        then();
        return;
    }
    if (*busy)
        return;
    *busy = true;
    // Shared by the copies of finish held by the script callback and the timer, so whichever comes
    // second finds it set and does nothing.
    auto done = std::make_shared<bool>(false);
    QPointer<QObject> alive(context);
    auto finish = [alive, done, busy, codeObj, then](const QVariant& text) {
        if (*done || !alive)
            return;
        *done = true;
        *busy = false;
        // A page that is not ready answers null, and the timer passes an invalid variant; neither
        // is a string, so the last stored code survives. Empty text is a string and does replace
        // it.
        if (text.metaType().id() == QMetaType::QString)
            codeObj->store(QStringLiteral("jsCode"), text.toString());
        then();
    };
    view->page()->runJavaScript(
        QStringLiteral("typeof zelEditorText === 'function' && document.body.getAttribute('data-ready') === '1'"
                       " ? zelEditorText() : null"),
        finish);
    // With context as receiver, the timer is dropped when context is destroyed.
    QTimer::singleShot(timeoutMs, context, [finish] { finish(QVariant()); });
}

} // namespace WebBridge
