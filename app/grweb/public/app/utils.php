<?php
// Helpers shared by the controller scripts. Every path they touch is checked
// to stay inside the web root.

// The web application's version: the last three numbers are the date of its
// release (year since 2000, month, day); the tool reads this line to tell
// current controller scripts from old firmware.
define("WEB_APP_VERSION", '1.26.12.14');
require_once __DIR__ . '/device_config_file.php';

function zel_is_plain_name($name) {
    return is_string($name) && $name !== '.' && $name !== '..'
        && preg_match('/^[A-Za-z0-9@._-]{1,64}$/', $name) === 1;
}

// A folder below the web root named by a relative path of plain components.
function zel_relative_dir($relative) {
    if (!is_string($relative) || $relative === '') return false;
    $parts = explode('/', trim($relative, '/'));
    foreach ($parts as $p) {
        if (!zel_is_plain_name($p)) return false;
    }
    return zel_web_root() . '/' . implode('/', $parts);
}

function zel_inside_web_root($path) {
    $root = zel_web_root();
    $real = realpath($path);
    return $real !== false && ($real === $root || strpos($real, $root . '/') === 0);
}

function zel_remove_tree($path) {
    if (is_link($path) || is_file($path)) return unlink($path);
    if (!is_dir($path)) return true;
    foreach (scandir($path) as $entry) {
        if ($entry === '.' || $entry === '..') continue;
        if (!zel_remove_tree($path . '/' . $entry)) return false;
    }
    return rmdir($path);
}

// Copies one file under a temporary name and renames it into place, so that a
// page served meanwhile is the old one or the new one, never a part of it.
function zel_copy_file($src, $dest) {
    $tmp = $dest . '.zeltmp' . getmypid();
    if (!copy($src, $tmp)) {
        @unlink($tmp);
        return false;
    }
    if (!rename($tmp, $dest)) {
        @unlink($tmp);
        return false;
    }
    return true;
}

// Copies a tree without following links; $skip(relative path) leaves entries out.
function zel_copy_tree($from, $to, $skip, $relative = '') {
    if (!is_dir($to) && !mkdir($to, 0775, true)) return false;
    foreach (scandir($from) as $entry) {
        if ($entry === '.' || $entry === '..') continue;
        $rel = $relative === '' ? $entry : $relative . '/' . $entry;
        if ($skip($rel, $entry)) continue;
        $src = $from . '/' . $entry;
        if (is_link($src)) continue;
        if (is_dir($src)) {
            if (!zel_copy_tree($src, $to . '/' . $entry, $skip, $rel)) return false;
        } elseif (!zel_copy_file($src, $to . '/' . $entry)) {
            return false;
        }
    }
    return true;
}
