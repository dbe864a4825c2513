#pragma once

#include "config_dialog.h"

#include <QIcon>

class QCheckBox;
class QSpinBox;

// "General": decimals of the property browser, the wire-sheet and graphics
// grids, and auto-save.
class UIStylePage : public Page
{
    Q_OBJECT
public:
    explicit UIStylePage(QWidget* parent = nullptr);

    bool save() override;
    bool isModified() const override;
    static QString title();
    static QIcon icon();

protected slots:
    void restoreDefaults();
    void onAutoSaveEnabled(int state);
};

// "Comm": time-outs and retries of the DASP sessions.
class CommConfigurationPage : public Page
{
    Q_OBJECT
public:
    explicit CommConfigurationPage(QWidget* parent = nullptr);

    // The smallest values the page takes.
    static constexpr int MinReceiveTimeOut = 15000;
    static constexpr int MinSendTimeOut = 1000;
    static constexpr int MinSendRetryTimes = 1;

    bool save() override;
    static QString title();
    static QIcon icon();

protected slots:
    void restoreDefaults();
};

// "Graphics": the FTP deployment of the web graphics and the look of the
// generated web pages. The FTP password lives in the credential store.
class GraphicsConfigurationPage : public Page
{
    Q_OBJECT
public:
    explicit GraphicsConfigurationPage(QWidget* parent = nullptr);

    bool save() override;
    bool isModified() const override;
    // Also false while a changed page holds a deployment path without the
    // web-root macro, so OK cannot drop the page's other entries.
    bool isValid() const override;
    static QString title();
    static QIcon icon();

    QString currentLogoPath() const { return m_currentLogoPath; }
    // Takes a picked logo file (the file dialog's result).
    void setLogo(const QString& path);

    // The key of the FTP password in the credential store.
    static QString ftpPasswordKey();

protected slots:
    void restoreDefaults();
    void onChangeLogo();

private:
    QString m_defaultTitle;
    QString m_defaultLogoPath;
    bool m_defaultAsWebRoot = true;
    QString m_currentLogoPath;
    QString m_loadedLogoPath;
};
