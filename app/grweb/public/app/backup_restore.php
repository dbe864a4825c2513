<?php
// Backups of the running application, kept in two storages: "flash" (beside
// the application folder) and "sdcard" (on the SD card).
require_once __DIR__ . '/utils.php';
require_once __DIR__ . '/lang.php';

function zel_app_path($query) {
    $rel = $query['zelPath'] ?? ZEL_DEFAULT_APP_PATH;
    return zel_relative_dir($rel) === false ? false : trim($rel, '/');
}

function zel_storage_dir($type, $appPath = ZEL_DEFAULT_APP_PATH) {
    if ($type === 'flash') {
        $parent = dirname($appPath);
        return zel_web_root() . '/' . ($parent === '.' ? '' : $parent . '/') . 'zel-backups';
    }
    if ($type === 'sdcard') return zel_sdcard_dir() . '/backups';
    return false;
}

function zel_storage_ftp_dir($type) {
    if ($type === 'sdcard') return ZEL_FTP_WEB_ROOT . '/sdcard/backups';
    return false;
}

function zel_fail($key, $detail = '') {
    echo zel_text($key) . ($detail === '' ? '' : ': ' . $detail);
    exit;
}

function zel_backup_meta($dir) {
    $file = $dir . '/backup.json';
    $meta = is_file($file) ? json_decode(file_get_contents($file), true) : null;
    return is_array($meta) ? $meta : [];
}

function zel_list_backups() {
    $result = [];
    foreach (['sdcard', 'flash'] as $type) {
        if ($type === 'sdcard' && !zel_has_sdcard()) continue;
        $dir = zel_storage_dir($type);
        if (!is_dir($dir)) continue;
        foreach (scandir($dir) as $entry) {
            if ($entry === '.' || $entry === '..' || !is_dir($dir . '/' . $entry) || !zel_is_plain_name($entry)) continue;
            $meta = zel_backup_meta($dir . '/' . $entry);
            $result[] = ['name' => $entry, 'type' => $type, 'ts' => (int)($meta['ts'] ?? filemtime($dir . '/' . $entry))];
        }
    }
    return $result;
}
