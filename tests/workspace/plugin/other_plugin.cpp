// A plug-in of another interface: the manager must not take it for a view
// factory.

#include <QObject>
#include <QtPlugin>

class OtherInterface
{
public:
    virtual ~OtherInterface() = default;
    virtual int answer() = 0;
};
Q_DECLARE_INTERFACE(OtherInterface, "Zel-Tools.Test.OtherInterface/1.0")

class OtherPlugin : public QObject, public OtherInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Zel-Tools.Test.OtherInterface/1.0")
    Q_INTERFACES(OtherInterface)

public:
    int answer() override { return 42; }
};

#include "other_plugin.moc"
