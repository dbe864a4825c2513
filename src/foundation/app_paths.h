#pragma once

// The application folder (the folder of the running program) and the folders
// the program keeps in it. Every folder function creates its folder, with all
// missing parents, when it is called.

#include <QDir>
#include <QString>
#include <QVariant>

// The organisation name under which the INI settings store keeps its file:
// "<application folder>/Varn/Zel Tools.ini".
extern const char* const OrganizationName;
extern const char* const ApplicationName;
// The macro that stands for the application folder in stored paths.
extern const char* const AppPathMacro;

QDir appDir();

// Points the application folder at another folder (tests give every case a
// temporary application folder of its own) and the INI settings store into
// it. An empty path returns to the folder of the running program.
void setAppDirForTesting(const QString& dir);

// Makes the INI store the default settings format, with its file in the
// application folder. Called at start-up and by setAppDirForTesting.
void configureSettingsStore();

QDir makeSubDirs(const QString& relativePath, const QDir& base, bool* created = nullptr);
QDir appSubDir(const QString& relativePath, bool* created = nullptr);

QDir appDataDir();
QDir appSedonaDir();
QDir filesDir(const QString& id);
QDir graphicsDir(const QString& id);
QDir graphicsAssetsDir();
QDir graphicsLibsDir();
QDir grwebDir();
QDir grwebAppDir();
QDir dashboardWidgetsDir();
QDir userLibWiresheetDir();
QDir userLibGraphicDir();
QDir pluginsDir();
QDir stylesheetsDir();
QDir tempDir(bool clean = false);
QDir toolsDir(const QString& name = QString());
QDir sedonaCodesDir();
QDir sedonaDataFolder(const QString& name = QString());
QDir configDir();
QDir kitDevConfigDir();

QString dashboardDefaultConfigPath(const QString& name);
QString dashboardWidgetJsPath(const QString& file);

QString toAppRelativePath(const QString& path);
QString toAppRelativePath(const QVariant& path);
QString fromAppRelativePath(const QString& path);
QString fromAppRelativePath(const QVariant& path);
QString absolutePathFromApp(const QString& path);

// Returns the image's path inside the graphics assets folder, importing it
// into "graphics/assets/imported" when it lies elsewhere; "" on failure.
QString generalizeGxImagePath(const QString& path, bool relative);
