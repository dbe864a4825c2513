/*
 * Builds a three-pane window for editing JavaScript: a code page, a preview page with developer
 * tools, and a form of test values. The window owns the bridge objects that the pages share with
 * it: m_codeObj for text and font size, m_propDataObj for test values, m_manifestObj for the
 * widget size. Save and OK first fetch the text from the code page and carry on in finishSave or
 * finishAccept, which announce it with codeChanged. Save also writes the text into the generated
 * preview files and reloads the preview if it is enabled.
 */
#include "adapter_widget_editor.h"

#include "app_paths.h"
#include "gx_values.h"
#include "logger.h"
#include "settings.h"
#include "widgets/gx_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

const char* const kGroup = "Graphics/AdapterWidgetEditor";
const char* const kPlaceholder = "{{AdapterWidget_JSCode_Placeholder}}";
// Ties a form field to its property: it is appended to name the field and chopped off again to get
// the property name back.
const char* const kEditorSuffix = "_PropEditor";
// In milliseconds, and shared by all editors in the process, so a change also applies to windows
// already open.
int s_codeFetchTimeout = 1500;

QString editorName(const QString& propName)
{
    return propName + QLatin1String(kEditorSuffix);
}

QString settingKey(const char* key)
{
    return QStringLiteral("%1/%2").arg(QLatin1String(kGroup), QLatin1String(key));
}

QString jsDir()
{
    return appSubDir(QStringLiteral("grweb/public/test_env/js")).absolutePath();
}

// Copies a template line by line, passing each line through the filter.
bool copyTemplate(const QString& from, const QString& to, const std::function<QString(const QString&)>& filter)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_WARN() << "cannot open" << from;
        return false;
    }
    // The target is opened, and so emptied, only after the template could be opened; a missing
    // template leaves the last generated file as it was.
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        LOG_WARN() << "cannot write" << to;
        return false;
    }
    QTextStream reader(&in);
    QTextStream writer(&out);
    // readLine drops the line end, so one is written back after each line; the copy ends in a
    // newline even where the template does not.
    while (!reader.atEnd())
        writer << filter(reader.readLine()) << '\n';
    writer.flush();
    return true;
}

// A property with a binding starts with an empty test value. Otherwise property() is asked first,
// and the stored value stands in when that gives an invalid variant.
QString userValueText(GxWidget* widget, const QString& name)
{
    if (widget->valueEvent(name).isBound())
        return QString();
    QVariant value = widget->property(name.toLatin1().constData());
    if (!value.isValid())
        value = widget->storedValue(name);
    return GxValues::valueToText(value);
}

} // namespace

AdapterWidgetEditor::AdapterWidgetEditor(const QString& name, const QString& code, const QString& propertyName,
                                         GxWidget* widget, QWidget* parent)
    : CodeEditorWindow(parent)
    , m_propertyName(propertyName)
{
    setObjectName(name);
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));
    setWindowTitle(tr("Edit %1").arg(name));
    m_codeObj.store(QStringLiteral("jsCode"), code);
    setupUi(widget);
}

// Members are destroyed before the base class deletes its child widgets, so without the loop below
// the views would outlive m_codeObj, m_propDataObj and m_manifestObj. The search is recursive and
// takes in the inspector view as well.
AdapterWidgetEditor::~AdapterWidgetEditor()
{
    // The pages go first, while the objects they were given still exist.
    for (QWebEngineView* view : findChildren<QWebEngineView*>())
        delete view;
}

void AdapterWidgetEditor::setCodeFetchTimeout(int ms)
{
    s_codeFetchTimeout = ms;
}

bool AdapterWidgetEditor::isPreviewEnabled()
{
    return QSettings().value(settingKey("previewEnabled"), true).toBool();
}

QString AdapterWidgetEditor::geometryKey() const
{
    return windowStateKey(this, QLatin1String(kGroup), QStringLiteral("geometry"));
}

QString AdapterWidgetEditor::splitterKey() const
{
    return windowStateKey(this, QLatin1String(kGroup), QStringLiteral("Splitter/state"));
}

QWebEngineView* AdapterWidgetEditor::webView() const
{
    return findChild<QWebEngineView*>(QStringLiteral("webView"));
}

QWebEngineView* AdapterWidgetEditor::codeEditorView() const
{
    return findChild<QWebEngineView*>(QStringLiteral("codeEditorView"));
}

void AdapterWidgetEditor::setupUi(GxWidget* widget)
{
    const QVariant geometry = QSettings().value(geometryKey());
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
    else
        resize(1000, 600);

    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->addWidget(createCodeEditorGroup(m_codeObj.jsCode()));
    splitter->addWidget(createPreviewGroup());
    splitter->addWidget(createTestDataGroup(widget));
    layout->addWidget(splitter, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &AdapterWidgetEditor::onAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // A saved layout is used only with the preview on, the mode in which finishAccept saves it. A
    // missing or unreadable state falls back to the default split.
    if (isPreviewEnabled()) {
        const QVariant state = QSettings().value(splitterKey());
        if (!state.isValid() || !splitter->restoreState(state.toByteArray()))
            initSplitterSizes(splitter);
    } else {
        splitter->setSizes({width(), 0, 0});
    }

    WebBridge::installChannelScript();
    // index.html is itself generated, so this has to run before the preview view loads it.
    preparePreviewFiles();
    if (QWebEngineView* view = webView())
        view->load(QUrl::fromLocalFile(QDir(WebBridge::testEnvDir()).filePath(QStringLiteral("index.html"))));
    if (QWebEngineView* view = codeEditorView())
        view->load(QUrl::fromLocalFile(QDir(WebBridge::testEnvDir()).filePath(QStringLiteral("editor.html"))));
}

QWidget* AdapterWidgetEditor::createCodeEditorGroup(const QString& code)
{
    m_codeObj.setValue(QStringLiteral("jsCode"), code);
    auto* group = new QGroupBox(tr("Code Editor"), this);
    auto* layout = new QVBoxLayout(group);
    QWebEngineView* view = WebBridge::createView({{QStringLiteral("codeObj"), &m_codeObj}}, group);
    view->setObjectName(QStringLiteral("codeEditorView"));
    layout->addWidget(view, 1);

    auto* row = new QHBoxLayout;
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setContentsMargins(0, 0, 0, 0);
    auto* sizeLabel = new QLabel(tr("Font Size:"), group);
    auto* sizes = new QComboBox(group);
    sizes->setObjectName(QStringLiteral("fontSizeComboBox"));
    for (int size : {9, 10, 11, 12, 13, 14, 18, 24, 36, 48, 64, 72, 96, 144, 288})
        sizes->addItem(QString::number(size), size);
    sizeLabel->setBuddy(sizes);
    sizeRow->addWidget(sizeLabel);
    sizeRow->addWidget(sizes);
    row->addLayout(sizeRow);
    auto* preview = new QCheckBox(tr("Enable Preview"), group);
    preview->setObjectName(QStringLiteral("enablePreviewCheckBox"));
    preview->setChecked(isPreviewEnabled());
    row->addWidget(preview);
    row->addStretch(1);
    auto* save = new QPushButton(tr("Save"), group);
    save->setDefault(true);
    row->addWidget(save, 0, Qt::AlignRight);
    layout->addLayout(row);

    // The stored size is applied before the signals are connected, so opening the window writes
    // nothing back to the settings. A size missing from the list, such as 20, makes findData
    // return -1: the box shows no choice while m_codeObj still gets "20".
    const int fontSize = QSettings().value(settingKey("codeFontSize"), 12).toInt();
    sizes->setCurrentIndex(sizes->findData(fontSize));
    m_codeObj.setValue(QStringLiteral("fontSize"), QString::number(fontSize));
    connect(sizes, &QComboBox::currentIndexChanged, this, &AdapterWidgetEditor::onFontSizeChanged);
    connect(preview, &QCheckBox::stateChanged, this, &AdapterWidgetEditor::onEnablePreviewChanged);
    connect(save, &QPushButton::clicked, this, &AdapterWidgetEditor::onSaveCode);
    connect(view, &QWebEngineView::loadStarted, this, &AdapterWidgetEditor::onCodeEditorJavascriptWindowObjectCleared);
    return group;
}

QWidget* AdapterWidgetEditor::createPreviewGroup()
{
    auto* group = new QGroupBox(tr("Preview"), this);
    auto* layout = new QVBoxLayout(group);
    auto* splitter = new QSplitter(Qt::Vertical, group);
    QWebEngineView* view = WebBridge::createView(
        {{QStringLiteral("propDataObj"), &m_propDataObj}, {QStringLiteral("manifestObj"), &m_manifestObj}},
        splitter);
    view->setObjectName(QStringLiteral("webView"));
    splitter->addWidget(view);
    auto* inspector = new QWebEngineView(splitter);
    inspector->setObjectName(QStringLiteral("webInspector"));
    view->page()->setDevToolsPage(inspector->page());
    splitter->addWidget(inspector);
    layout->addWidget(splitter);
    connect(view, &QWebEngineView::loadFinished, this, &AdapterWidgetEditor::onLoadFinished);
    connect(view, &QWebEngineView::loadStarted, this, &AdapterWidgetEditor::onJavascriptWindowObjectCleared);
    return group;
}

QWidget* AdapterWidgetEditor::createTestDataGroup(GxWidget* widget)
{
    auto* group = new QGroupBox(tr("Test Data"), this);
    // Without a widget the empty rectangle gives a size of 0 by 0. The members are assigned
    // directly, which emits no changed(); setupUi loads the preview page only after this.
    const QRect r = widget ? widget->rect() : QRect();
    m_manifestObj.width = r.width();
    m_manifestObj.height = r.height();
    // Must exist before updatePropData runs, which connects the fields to it. Each keystroke
    // restarts the interval: keys at 0, 200 and 400 ms lead to one update at 850 ms.
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(450);
    connect(m_previewTimer, &QTimer::timeout, this, &AdapterWidgetEditor::onPropDataChanged);

    auto* layout = new QVBoxLayout(group);
    auto* scroll = new QScrollArea(group);
    scroll->setWidgetResizable(true);
    auto* frame = new QFrame(scroll);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout(frame);
    form->setObjectName(QStringLiteral("propDataLayout"));
    scroll->setWidget(frame);
    layout->addWidget(scroll);
    if (widget)
        updatePropData(widget, form);
    return group;
}

void AdapterWidgetEditor::initSplitterSizes(QSplitter* splitter)
{
    const int w = width();
    // A window 1000 pixels wide is split into 400, 400 and 200.
    splitter->setSizes({int(w * 0.4), int(w * 0.4), int(w * 0.2)});
}

void AdapterWidgetEditor::updatePropData(GxWidget* widget, QFormLayout* layout)
{
    if (!layout)
        layout = findChild<QFormLayout*>(QStringLiteral("propDataLayout"));
    if (!widget || !layout)
        return;
    QWidget* owner = layout->parentWidget();
    QStringList wanted;
    for (const QString& name : widget->userPropertyNames()) {
        const QString editor = editorName(name);
        wanted.append(editor);
        // A property already known keeps its current test value, so calling this again does not
        // undo what the user typed.
        if (m_propDataObj.value(name).isValid())
            continue;
        const QString value = userValueText(widget, name);
        m_propDataObj.store(name, value);
        if (owner->findChild<QLineEdit*>(editor))
            continue;
        auto* edit = new QLineEdit(value, owner);
        edit->setObjectName(editor);
        layout->addRow(name, edit);
        // Finishing a field passes the values on at once, typing only after the timer's pause.
        // setText does not emit textEdited, so values written by onPropEdited do not start the
        // timer.
        connect(edit, &QLineEdit::editingFinished, this, &AdapterWidgetEditor::onPropDataChanged, Qt::UniqueConnection);
        connect(edit, &QLineEdit::textEdited, m_previewTimer, qOverload<>(&QTimer::start), Qt::UniqueConnection);
    }
    // Rows are visited from last to first because removeRow moves later rows up: taking out row 1
    // turns row 2 into row 1, while the rows still to be visited keep their numbers.
    for (int row = layout->rowCount() - 1; row >= 0; --row) {
        QLayoutItem* field = layout->itemAt(row, QFormLayout::FieldRole);
        QWidget* editor = field ? field->widget() : nullptr;
        if (!editor || wanted.contains(editor->objectName()))
            continue;
        // The property name is recovered from the field: "speed_PropEditor" loses its last 11
        // characters and leaves "speed". removeRow deletes the field, so the name has to be read
        // first.
        QString name = editor->objectName();
        name.chop(int(qstrlen(kEditorSuffix)));
        m_propDataObj.remove(name);
        layout->removeRow(row);
    }
}

void AdapterWidgetEditor::updateJsCode(const QString& code)
{
    m_codeObj.setValue(QStringLiteral("jsCode"), code);
}

// Copies all fields into m_propDataObj, not just the edited one, as neither the timer nor
// editingFinished passes a name.
void AdapterWidgetEditor::onPropDataChanged()
{
    QWidget* owner = this;
    for (const QString& name : m_propDataObj.names()) {
        if (auto* edit = owner->findChild<QLineEdit*>(editorName(name)))
            m_propDataObj.setValue(name, edit->text());
    }
}

void AdapterWidgetEditor::onPropEdited(const QString& name)
{
    if (auto* edit = findChild<QLineEdit*>(editorName(name)))
        edit->setText(GxValues::valueToText(m_propDataObj.value(name)));
}

void AdapterWidgetEditor::onJavascriptWindowObjectCleared()
{
    // The objects stay registered on the page's channel across loads; the
    // page takes them up again at its handshake.
    if (!webView())
        return;
    // The slot runs at each start of a load, so without UniqueConnection every reload would add
    // one more call of onPropEdited per change.
    connect(&m_propDataObj, &JsBridgeObject::propEdited, this, &AdapterWidgetEditor::onPropEdited,
            Qt::UniqueConnection);
}

void AdapterWidgetEditor::onCodeEditorJavascriptWindowObjectCleared()
{
    // Published once on the page's channel when the view was made.
}

void AdapterWidgetEditor::onLoadFinished(bool ok)
{
    Q_UNUSED(ok);
}

bool AdapterWidgetEditor::prepareProxyObject()
{
    const QDir dir(jsDir());
    const QString code = m_codeObj.jsCode();
    return copyTemplate(dir.filePath(QStringLiteral("proxy_object_template.js")),
                        dir.filePath(QStringLiteral("proxy_object.js")), [&code](const QString& line) {
                            // The comparison covers the whole trimmed line, so a placeholder with
                            // other text beside it stays as it is. The matching line gives way to
                            // the entire code, line breaks included.
                            return line.trimmed() == QLatin1String(kPlaceholder) ? code : line;
                        });
}

bool AdapterWidgetEditor::prepareIndexHtml()
{
    // Blanks around the word are accepted, so both {%TIMESTAMP%} and {% TIMESTAMP %} become the
    // current time in milliseconds.
    static const QRegularExpression timestamp(QStringLiteral("\\{%\\s*TIMESTAMP\\s*%\\}"));
    const QString now = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QDir dir(WebBridge::testEnvDir());
    return copyTemplate(dir.filePath(QStringLiteral("index_template.html")), dir.filePath(QStringLiteral("index.html")),
                        [&now](QString line) { return line.replace(timestamp, now); });
}

void AdapterWidgetEditor::preparePreviewFiles()
{
    // index.html gets a new time only after the proxy script could be written; if that fails, the
    // old page stays.
    if (prepareProxyObject())
        prepareIndexHtml();
}

void AdapterWidgetEditor::reloadPreview()
{
    if (QWebEngineView* view = webView())
        view->reload();
}

// Work that needs the fetched text belongs in the continuation, not after the call, which may
// return before the page has answered.
void AdapterWidgetEditor::fetchCode(const std::function<void()>& then)
{
    WebBridge::fetchEditorCode(codeEditorView(), &m_codeObj, this, &m_fetching, s_codeFetchTimeout, then);
}

void AdapterWidgetEditor::onSaveCode()
{
    fetchCode([this] { finishSave(); });
}

void AdapterWidgetEditor::finishSave()
{
    // The files are written with the preview off too, so onEnablePreviewChanged can show the last
    // saved code by a mere reload. With it on, they must be written before reloadPreview.
    preparePreviewFiles();
    emit codeChanged(m_propertyName, m_codeObj.jsCode());
    if (isPreviewEnabled())
        reloadPreview();
}

void AdapterWidgetEditor::onAccept()
{
    fetchCode([this] { finishAccept(); });
}

void AdapterWidgetEditor::finishAccept()
{
    // code() changes here and not in finishSave, so after a plain Save it still gives the text of
    // the last OK.
    m_code = m_codeObj.jsCode();
    QSettings settings;
    // With the preview off the splitter is collapsed to the code pane; saving that would lose the
    // layout that onEnablePreviewChanged restores.
    if (isPreviewEnabled()) {
        if (auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter")))
            settings.setValue(splitterKey(), splitter->saveState());
    }
    settings.setValue(geometryKey(), saveGeometry());
    emit codeChanged(m_propertyName, m_code);
    accept();
}

void AdapterWidgetEditor::onEnablePreviewChanged(int state)
{
    auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"));
    if (!splitter)
        return;
    if (state == Qt::Checked) {
        // Goes back to the layout of the last OK, or to the default split when there is none. Pane
        // sizes changed since then do not survive switching off and on.
        const QVariant stored = QSettings().value(splitterKey());
        if (!stored.isValid() || !splitter->restoreState(stored.toByteArray()))
            initSplitterSizes(splitter);
        reloadPreview();
    } else {
        splitter->setSizes({width(), 0, 0});
    }
    QSettings().setValue(settingKey("previewEnabled"), state == Qt::Checked);
}

void AdapterWidgetEditor::onFontSizeChanged(int index)
{
    auto* sizes = findChild<QComboBox*>(QStringLiteral("fontSizeComboBox"));
    if (!sizes || index < 0)
        return;
    const int size = sizes->itemData(index).toInt();
    // The open page gets the size through m_codeObj, while the setting serves editors opened
    // later.
    m_codeObj.setValue(QStringLiteral("fontSize"), QString::number(size));
    QSettings().setValue(settingKey("codeFontSize"), size);
}
