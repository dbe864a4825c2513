<?php
// Where the controller keeps its data below the web root.
require_once __DIR__ . '/config.php';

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
