#pragma once

#include <QScrollArea>

class BaseProjectPanel;

// The start page: a picture above the project panel, centred.
class StartupPageV2 : public QScrollArea
{
    Q_OBJECT
public:
    StartupPageV2(BaseProjectPanel* panel, QWidget* parent = nullptr);

    BaseProjectPanel* panel() const { return m_panel; }

private:
    BaseProjectPanel* m_panel;
};
