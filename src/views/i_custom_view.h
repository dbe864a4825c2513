#pragma once
// Interfaces between a host window (a device's mediator or the kit
// development window) and the main views it shows in its tabs. Custom-view
// plug-ins are built apart from the program and reach it only through these
// classes, so the order of the virtual operations must not change.

#include <QPoint>
#include <QString>
#include <QVariant>

class BrowserItem;
class IComponent;
class IDataHandle;
class Property;
class QWidget;

// Copy, cut, paste, delete and select-all of a view's content.
class IClipboard
{
public:
    virtual ~IClipboard() = default;
    virtual void doCopy(bool loadData) = 0;
    virtual void doCut() = 0;
    virtual void doPaste() = 0;
    virtual void doDelete(bool loadData) = 0;
    virtual void doSelectAll() = 0;
    virtual bool isCopyEnabled() = 0;
    virtual bool isPasteEnabled() = 0;
    virtual bool isDeleteEnabled() = 0;
};

// The callbacks through which a device's shared property browser hands edits
// to the current view.
class IPropertyEditorDelegate
{
public:
    virtual ~IPropertyEditorDelegate() = default;
    virtual void onPropertyStartEdit(BrowserItem* item) = 0;
    virtual void showPropertyContextMenu(BrowserItem* item, const QPoint& globalPos) = 0;
    virtual void onValueChanged(Property* property, const QVariant& value) = 0;
    virtual void onPropertyDestroyed(Property* property) = 0;
    virtual void clear() = 0;
};

// One main view shown in a tab of a host window.
class ICustomView
{
public:
    virtual ~ICustomView() = default;
    // Takes ownership of handle; viewId is the host's random id below 50000.
    virtual bool init(IDataHandle* handle, int viewId) = 0;
    virtual int viewId() = 0;
    virtual QString label() = 0;
    // The view type the host dispatches on: "WireSheet", "Graphics",
    // "KitDevEditor", "KitXmlCustomView" or a plug-in's own name.
    virtual QString name() = 0;
    virtual QWidget* widget() = 0;
    virtual bool isViewFor(const QVariant& key) = 0;
    virtual IComponent* component() = 0;
    virtual bool isModified() = 0;
    // Empty on success, otherwise the error text.
    virtual QString save() = 0;
    virtual void cancelChanges() = 0;
    virtual void unselectAll() = 0;
    virtual IClipboard* clipboard() = 0;
    virtual IPropertyEditorDelegate* propertyEditorDelegate() = 0;
    // Called instead of deleting the view: it releases what it holds and
    // schedules its own deletion.
    virtual void deinit() = 0;
    virtual void setViewData(const QVariant& value, int key) = 0;
    virtual QVariant viewData(int key) = 0;
};

// Capabilities a host reaches with dynamic_cast on a view it shows; a view
// that lacks one simply does not take part. Kept apart from ICustomView so
// that plug-ins built against it stay compatible.

// A view that fills the host's shared property browser and side sheets with
// what it shows (its selection, or its own subject when nothing is selected).
class ISheetFillingView
{
public:
    virtual ~ISheetFillingView() = default;
    virtual void updateSheets(bool reset) = 0;
};

// A view of components that can bring one of them into sight: select it
// alone, centre on it and flash it. False when the view does not show it.
class IComponentFocusView
{
public:
    virtual ~IComponentFocusView() = default;
    virtual bool focusComponent(int compId) = 0;
};

// A page of named widgets that can select one and scroll it into sight.
// False when the page has no widget of that name.
class IWidgetFocusView
{
public:
    virtual ~IWidgetFocusView() = default;
    virtual bool focusGraphicWidget(const QString& widgetName) = 0;
};

Q_DECLARE_INTERFACE(ICustomView, "ICustomView")
Q_DECLARE_INTERFACE(IClipboard, "IClipboard")
Q_DECLARE_INTERFACE(IPropertyEditorDelegate, "IPropertyEditorDelegate")
