<?php
// The start page that index.html leads to: the home page of the navigation
// file ("grdata/grNav.xml") when it names one that is deployed; otherwise a
// list of the deployed pages.
require_once __DIR__ . '/config.php';
require_once __DIR__ . '/page_files.php';

$root = realpath(__DIR__ . '/grdata');

function zel_page_url($relative) {
    return 'graphic.php?grname=' . implode('/', array_map('rawurlencode', explode('/', $relative)));
}

// The home page: the first navigation item marked home="1".
$home = false;
$nav = $root === false ? false : @file_get_contents($root . '/grNav.xml');
if ($nav !== false && preg_match_all('/<grItem\b' . ZEL_TAG_ATTRIBUTES . '\/?>/', $nav, $items)) {
    foreach ($items[1] as $text) {
        $a = zel_attributes($text);
        if (($a['home'] ?? '') === '1') {
            $path = $a['path'] ?? '';
            $home = zel_deployed_file($root, $path) !== false ? $path : false;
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
        if (zel_deployed_file($root, $relative) !== false) $pages[] = $relative;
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
