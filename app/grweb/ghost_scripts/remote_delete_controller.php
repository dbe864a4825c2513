<?php
// Deletes backups: ?backups=a,b&backupStorageTypes=sdcard,flash
require_once __DIR__ . '/auth.php';
require_once __DIR__ . '/backup_restore.php';
$names = explode(',', $_GET['backups'] ?? '');
$types = explode(',', $_GET['backupStorageTypes'] ?? '');
if (count($names) !== count($types)) zel_fail('invalid_type');
foreach ($names as $i => $name) {
    if (!zel_is_plain_name($name)) zel_fail('invalid_name');
    if (zel_storage_dir($types[$i]) === false) zel_fail('invalid_type');
}
foreach ($names as $i => $name) {
    $dir = zel_storage_dir($types[$i]) . '/' . $name;
    if (!is_dir($dir)) zel_fail('missing', $name);
    if (!zel_remove_tree($dir)) zel_fail('failed', $name);
}
