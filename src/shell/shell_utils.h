#pragma once

// Small helpers of the application shell.

#include <QString>

// Whether a name given by the user or read from the settings can stand as
// one folder name: not empty, no slash or backslash, not "." or "..", not
// made only of dots and blanks.
bool isPlainPathComponent(const QString& name);

// The working folder of a project ("files/<project>") or of one of its host
// entries ("files/<project>/<desc>") below the application folder, as an
// absolute path; "" when a name is not one plain path component or the path
// would leave the "files" folder. Nothing is created.
QString projectFolderPath(const QString& project);
QString entryFolderPath(const QString& project, const QString& desc);

// "Web App <version>" from "grweb/public/app/utils.php" of the application
// folder, "" when the file or the definition is missing.
QString webAppVersionText();

// The program simulator below the application folder, and its folder.
QString simulatorProgramPath();
QString simulatorWorkingDir();
