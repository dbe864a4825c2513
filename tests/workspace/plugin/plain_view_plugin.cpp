// A custom-view plug-in for the tests: shows the component's name and the
// configuration value "caption" of its mapping.

#include "i_custom_view.h"
#include "i_data_handle.h"
#include "icomponent.h"

#include <QLabel>
#include <QObject>
#include <QVBoxLayout>
#include <QtPlugin>

#include <memory>

namespace {

// The view doesn't own its component: whoever creates the view must keep the component alive as
// long as it is used.
class PlainView : public QLabel, public ICustomView
{
public:
    explicit PlainView(IComponent* component)
        : m_component(component)
    {
        // Names come from the controller: show them as text only.
        setTextFormat(Qt::PlainText);
        setObjectName(QStringLiteral("plainView"));
    }

    // Takes ownership of the handle; a second call would delete the earlier one. The caption goes
    // straight before the name: "T: " and a component "A" show "T: A". Without a configuration the
    // name stands alone.
    bool init(IDataHandle* handle, int viewId) override
    {
        m_handle.reset(handle);
        m_viewId = viewId;
        QString caption;
        if (IPluginConfig* config = handle->config())
            caption = config->value(QStringLiteral("caption")).toString();
        setText(caption + m_component->name());
        return true;
    }
    int viewId() override { return m_viewId; }
    QString label() override { return text(); }
    QString name() override { return QStringLiteral("PlainView"); }
    QWidget* widget() override { return this; }
    bool isViewFor(const QVariant& key) override { return m_component && key.toInt() == m_component->id(); }
    IComponent* component() override { return m_component; }
    bool isModified() override { return false; }
    QString save() override { return {}; }
    void cancelChanges() override {}
    void unselectAll() override {}
    IClipboard* clipboard() override { return nullptr; }
    IPropertyEditorDelegate* propertyEditorDelegate() override { return nullptr; }
    // The view is deleted only when control is back in the event loop, so a call still running in
    // it can finish.
    void deinit() override { deleteLater(); }
    void setViewData(const QVariant&, int) override {}
    QVariant viewData(int) override { return {}; }

private:
    IComponent* m_component;
    std::unique_ptr<IDataHandle> m_handle;
    // Stays -1 until init.
    int m_viewId = -1;
};

} // namespace

class PlainViewFactory : public QObject, public ICustomViewFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ICustomViewFactory_iid)
    Q_INTERFACES(ICustomViewFactory)

public:
    // The component comes as a void pointer in the variant; another type or a null pointer gives
    // no view.
    ICustomView* createView(const QVariant& component) override
    {
        if (component.metaType().id() != QMetaType::VoidStar)
            return nullptr;
        // The cast back from void* adjusts nothing, so the caller must have stored exactly an
        // IComponent*, not a pointer to a derived class.
        auto* c = static_cast<IComponent*>(component.value<void*>());
        return c ? new PlainView(c) : nullptr;
    }
};

#include "plain_view_plugin.moc"
