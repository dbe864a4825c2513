<?php
// Texts of the controller scripts.
function zel_text($key) {
    static $texts = [
        'invalid_name' => 'Invalid backup name',
        'invalid_type' => 'Invalid storage type',
        'invalid_path' => 'Invalid application path',
        'exists' => 'Backup already exists',
        'missing' => 'Backup not found',
        'no_sdcard' => 'No SD card',
        'failed' => 'Operation failed',
    ];
    return $texts[$key] ?? $key;
}
