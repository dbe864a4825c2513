<?php
// Renames a backup: ?old_name=&new_name=&type=
require_once __DIR__ . '/auth.php';
require_once __DIR__ . '/backup_restore.php';
$old = $_GET['old_name'] ?? '';
$new = $_GET['new_name'] ?? '';
$type = $_GET['type'] ?? '';
if (!zel_is_plain_name($old) || !zel_is_plain_name($new)) zel_fail('invalid_name');
$storage = zel_storage_dir($type);
if ($storage === false) zel_fail('invalid_type');
if (!is_dir($storage . '/' . $old)) zel_fail('missing', $old);
if (file_exists($storage . '/' . $new)) zel_fail('exists', $new);
if (!rename($storage . '/' . $old, $storage . '/' . $new)) zel_fail('failed');
