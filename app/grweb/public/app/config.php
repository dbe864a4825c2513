<?php
// Settings of the controller's web application.
define('ZEL_FTP_WEB_ROOT', '/public');        // the FTP folder served as the web root
define('ZEL_PLATFORM_NAME', 'zel-simvex');
define('ZEL_SECURITY_POLICY', 2);             // version of the account settings format
define('ZEL_DEFAULT_APP_PATH', 'sdcard/zel');
