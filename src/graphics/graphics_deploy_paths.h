#pragma once

// Where the graphics web application is deployed on a controller: the FTP
// folder of the controller's web root, the deployment base folder, and the
// base folder as the URL path below the web root. The page writer, the
// preview and the deployment all read them from here, so that the web
// files point to where the files are uploaded.

#include <QString>

namespace GraphicsDeployPaths {

// "Graphics/ftp/webRootPath"; "/public" when missing or empty.
QString webRootPath();
// "Graphics/ftp/basePath" (default "$WEB_ROOT_PATH$/sdcard/zel") with the
// macro replaced by the stored web root ("/public" when none is stored).
QString basePath();
// The base folder relative to the web root, with "/" separators: "sdcard/zel"
// with the defaults, the empty text when the base is the web root itself.
// A base outside the web root (not reachable over HTTP) gives the relative
// form leading out of it ("../x") and a warning.
QString baseRelativePath();
// The same for given folders.
QString relativeToWebRoot(const QString& base, const QString& webRoot);

} // namespace GraphicsDeployPaths
