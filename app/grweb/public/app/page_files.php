<?php
// The deployed pages below "grdata" and the reading of the files the tool
// writes there (pages, the navigation file). They are read without an XML
// extension, which a controller's PHP may lack: the tool writes them in a
// regular form. Attribute values may hold ">" (only "<", "&" and quotes are
// escaped), so a tag ends at the first ">" outside quotes.

const ZEL_TAG_ATTRIBUTES = '((?:[^>"\']|"[^"]*"|\'[^\']*\')*?)';

// The attributes of a tag's text, by name, their entities decoded.
function zel_attributes($text) {
    $result = [];
    preg_match_all('/([A-Za-z_][\w.-]*)\s*=\s*(?:"([^"]*)"|\'([^\']*)\')/', $text, $m, PREG_SET_ORDER);
    foreach ($m as $a) {
        $raw = isset($a[3]) && $a[3] !== '' ? $a[3] : $a[2];
        $result[$a[1]] = html_entity_decode($raw, ENT_QUOTES | ENT_XML1, 'UTF-8');
    }
    return $result;
}

// Whether the text is a page path as graphic.php takes it: relative to
// "grdata", ending in ".gr", without empty, "." or ".." parts.
function zel_valid_page_name($relative) {
    if (!is_string($relative) || substr($relative, -3) !== '.gr'
        || strpos($relative, "\0") !== false || strpos($relative, '\\') !== false) {
        return false;
    }
    foreach (explode('/', $relative) as $part) {
        if ($part === '' || $part === '.' || $part === '..') return false;
    }
    return true;
}

// The file of the deployed page at the path below the "grdata" folder
// $root; false when the path is not a page path or no such page is deployed
// there.
function zel_deployed_file($root, $relative) {
    if ($root === false || !zel_valid_page_name($relative)) return false;
    $file = realpath($root . '/' . $relative);
    return $file !== false && strpos($file, $root . '/') === 0 && is_file($file) ? $file : false;
}
