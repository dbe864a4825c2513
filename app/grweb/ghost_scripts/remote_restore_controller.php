<?php
// Restores a backup into the running application:
// ?name=&zelPath=&withHistoryDB=&type=&confirm=&clear=
// A backup made under an older account-settings format answers
// "1001 - ..." until the restore is confirmed; clear=1 drops that pending
// restore.
require_once __DIR__ . '/auth.php';
require_once __DIR__ . '/backup_restore.php';
$pending = zel_web_root() . '/sdcard/.restore_pending';
if (($_GET['clear'] ?? '0') === '1') {
    if (is_file($pending)) unlink($pending);
    exit;
}
$name = $_GET['name'] ?? '';
$type = $_GET['type'] ?? '';
if (!zel_is_plain_name($name)) zel_fail('invalid_name');
$app = zel_app_path($_GET);
if ($app === false) zel_fail('invalid_path');
$storage = zel_storage_dir($type, $app);
if ($storage === false) zel_fail('invalid_type');
$source = $storage . '/' . $name;
if (!is_dir($source . '/app')) zel_fail('missing', $name);
$meta = zel_backup_meta($source);
if ((int)($meta['policy'] ?? 0) !== ZEL_SECURITY_POLICY && ($_GET['confirm'] ?? '0') !== '1') {
    @file_put_contents($pending, $name);
    echo '1001 - account settings will be reset to defaults';
    exit;
}
$withDb = ($_GET['withHistoryDB'] ?? '1') === '1';
$target = zel_web_root() . '/' . $app;
$skip = function ($rel, $entry) use ($withDb) { return !$withDb && $entry === 'history.db'; };
if (!zel_copy_tree($source . '/app', $target, $skip)) zel_fail('failed');
if (is_file($pending)) unlink($pending);
