<?php
// A plain-text report on the controller's web server.
require_once __DIR__ . '/auth.php';
require_once __DIR__ . '/config.php';
require_once __DIR__ . '/device_config_file.php';
header('Content-Type: text/plain');
$root = zel_web_root();
echo "platform: " . ZEL_PLATFORM_NAME . "\n";
echo "php: " . PHP_VERSION . "\n";
echo "free space: " . (int)@disk_free_space($root) . "\n";
echo "sdcard: " . (zel_has_sdcard() ? "present" : "missing") . "\n";
echo "web root writable: " . (is_writable($root) ? "yes" : "no") . "\n";
