<?php
// The start page that index.html leads to: the home page of the navigation
// file ("grdata/grNav.xml") when it names one that is deployed; otherwise a
// list of the deployed pages.
require_once __DIR__ . '/config.php';

$root = realpath(__DIR__ . '/grdata');

// A page path below "grdata" as graphic.php takes it, when that page is
// deployed; false otherwise.
function zel_deployed_page($root, $relative) {
    if ($root === false || !is_string($relative) || substr($relative, -3) !== '.gr'
        || strpos($relative, "\0") !== false || strpos($relative, '\\') !== false) {
        return false;
    }
    foreach (explode('/', $relative) as $part) {
        if ($part === '' || $part === '.' || $part === '..') return false;
    }
    $file = realpath($root . '/' . $relative);
    return $file !== false && strpos($file, $root . '/') === 0 && is_file($file) ? $relative : false;
}

function zel_page_url($relative) {
    return 'graphic.php?grname=' . implode('/', array_map('rawurlencode', explode('/', $relative)));
}

// The home page: the first navigation item marked home="1". The navigation
// file is read without an XML extension, as graphic.php reads pages.
$home = false;
$nav = $root === false ? false : @file_get_contents($root . '/grNav.xml');
if ($nav !== false && preg_match_all('/<grItem\b((?:[^>"\']|"[^"]*"|\'[^\']*\')*?)\/?>/', $nav, $items)) {
    foreach ($items[1] as $text) {
        preg_match_all('/([A-Za-z_][\w.-]*)\s*=\s*(?:"([^"]*)"|\'([^\']*)\')/', $text, $m, PREG_SET_ORDER);
        $a = [];
        foreach ($m as $pair) {
            $raw = isset($pair[3]) && $pair[3] !== '' ? $pair[3] : $pair[2];
            $a[$pair[1]] = html_entity_decode($raw, ENT_QUOTES | ENT_XML1, 'UTF-8');
        }
        if (($a['home'] ?? '') === '1') {
            $home = zel_deployed_page($root, $a['path'] ?? '');
            break;
        }
    }
}
if ($home !== false) {
    header('Location: ' . zel_page_url($home), true, 302);
    exit;
}

// Every deployed page, by path; files the deployment set aside
// ("_outdated_" and other names starting with "_") are left out.
$pages = [];
if ($root !== false) {
    $it = new RecursiveIteratorIterator(new RecursiveDirectoryIterator($root, FilesystemIterator::SKIP_DOTS));
    foreach ($it as $info) {
        if (!$info->isFile() || substr($info->getFilename(), 0, 1) === '_') continue;
        $relative = substr($info->getPathname(), strlen($root) + 1);
        if (zel_deployed_page($root, $relative) !== false) $pages[] = $relative;
    }
}
sort($pages, SORT_STRING);

$h = function ($s) { return htmlspecialchars((string)$s, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8'); };
header('Content-Type: text/html; charset=utf-8');
?>
<!DOCTYPE html>
<html lang='en'>
<head>
  <meta charset='utf-8'>
  <title><?= $h(Config::$webPageTitle) ?></title>
  <style>body { font-family: sans-serif; margin: 2em; }</style>
</head>
<body>
<h1><?= $h(Config::$webPageTitle) ?></h1>
<?php if (!$pages): ?>
<p>No graphics page has been deployed.</p>
<?php else: ?>
<ul>
<?php foreach ($pages as $page): ?>
  <li><a href='<?= $h(zel_page_url($page)) ?>'><?= $h(substr($page, 0, -3)) ?></a></li>
<?php endforeach; ?>
</ul>
<?php endif; ?>
</body>
</html>
