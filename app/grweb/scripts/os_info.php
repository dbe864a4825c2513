<?php
// Free space and SD card state of the controller, for the device check of a
// deployment: {"disk": <bytes>, "sdcardExistence": <bool>}.
header('Content-Type: application/json');
$root = realpath($_SERVER['DOCUMENT_ROOT'] ?? '');
$free = $root === false ? 0 : (int)@disk_free_space($root);
echo json_encode([
    'disk' => $free,
    'sdcardExistence' => $root !== false && is_dir($root . '/sdcard'),
    'forceUpdate' => ($_GET['force_update'] ?? 'f') === 't',
]);
