<?php
// Backs up the running application: ?name=&type=&backupHistoryDB=&zelPath=
// An empty answer means success; any text is the reason of a refusal.
require_once __DIR__ . '/auth.php';
require_once __DIR__ . '/backup_restore.php';
$name = $_GET['name'] ?? '';
$type = $_GET['type'] ?? '';
if (!zel_is_plain_name($name)) zel_fail('invalid_name');
if ($type !== 'sdcard' && $type !== 'flash') zel_fail('invalid_type');
if ($type === 'sdcard' && !zel_has_sdcard()) zel_fail('no_sdcard');
$app = zel_app_path($_GET);
if ($app === false || !is_dir(zel_web_root() . '/' . $app)) zel_fail('invalid_path');
$storage = zel_storage_dir($type, $app);
$target = $storage . '/' . $name;
if (file_exists($target)) zel_fail('exists', $name);
$withDb = ($_GET['backupHistoryDB'] ?? '0') === '1';
// Files of the tool's uploads cut short ("_uploading_" names) are no part of
// the application.
$skip = function ($rel, $entry) use ($withDb) {
    return (!$withDb && $entry === 'history.db') || strncasecmp($entry, '_uploading_', 11) === 0;
};
if (!zel_copy_tree(zel_web_root() . '/' . $app, $target . '/app', $skip)) {
    zel_remove_tree($target);
    zel_fail('failed');
}
file_put_contents($target . '/backup.json', json_encode(['ts' => time(), 'policy' => ZEL_SECURITY_POLICY, 'historyDB' => $withDb]));
