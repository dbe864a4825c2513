<?php
require_once __DIR__ . '/auth.php';
require_once __DIR__ . '/backup_restore.php';
header('Content-Type: application/json');
echo json_encode([
    'backups' => zel_list_backups(),
    'deviceData' => [
        'sdcard_exists' => zel_has_sdcard(),
        'platform_name' => ZEL_PLATFORM_NAME,
        'sdcard_backup_ftp_path' => zel_storage_ftp_dir('sdcard'),
        'sdcard_ftp_path' => ZEL_FTP_WEB_ROOT . '/sdcard',
    ],
], JSON_UNESCAPED_SLASHES);
