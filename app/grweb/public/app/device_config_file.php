<?php
// Where the controller keeps its data below the web root. "config.php" holds
// only what the tool generates from its settings when a page is saved; the
// controller's own constants live here, in a file the tool never rewrites.
require_once __DIR__ . '/config.php';

define('ZEL_FTP_WEB_ROOT', '/public');        // the FTP folder served as the web root
define('ZEL_PLATFORM_NAME', 'zel-simvex');
define('ZEL_SECURITY_POLICY', 2);             // version of the account settings format
define('ZEL_DEFAULT_APP_PATH', 'sdcard/zel');

function zel_web_root() {
    $root = realpath($_SERVER['DOCUMENT_ROOT'] ?? '');
    if ($root === false || $root === '') {
        http_response_code(500);
        exit('web root not found');
    }
    return $root;
}

function zel_sdcard_dir() { return zel_web_root() . '/sdcard'; }
function zel_has_sdcard() { return is_dir(zel_sdcard_dir()); }
