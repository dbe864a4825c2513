<?php
// Shows one deployed graphics page ("grname": its path below "grdata") as it
// was drawn in the tool: the canvas with each widget's box, colours and text.
// Live values need the controller's graphics service; this view is static:
// a text bound to a component shows ZEL_NO_LIVE_VALUE.
require_once __DIR__ . '/config.php';
require_once __DIR__ . '/page_files.php';

const ZEL_NO_LIVE_VALUE = '--';

function zel_page_fail($status, $text) {
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    echo $text;
    exit;
}

// "r,g,b,a" as written by the tool, as a CSS colour.
function zel_css_color($value, $fallback) {
    $parts = explode(',', (string)$value);
    if (count($parts) < 3) return $fallback;
    $n = array_map('intval', $parts);
    $alpha = count($n) > 3 ? max(0, min(255, $n[3])) / 255 : 1;
    return sprintf('rgba(%d,%d,%d,%.3F)', max(0, min(255, $n[0])), max(0, min(255, $n[1])), max(0, min(255, $n[2])), $alpha);
}

$name = $_GET['grname'] ?? '';
if (!zel_valid_page_name($name)) zel_page_fail(400, 'Invalid page name');
$file = zel_deployed_file(realpath(__DIR__ . '/grdata'), $name);
if ($file === false) zel_page_fail(404, 'Page not deployed: ' . $name);

$xml = file_get_contents($file);
if ($xml === false) zel_page_fail(500, 'Page not readable: ' . $name);

$canvas = preg_match('/<canvas\b' . ZEL_TAG_ATTRIBUTES . '\/?>/', $xml, $m) ? zel_attributes($m[1]) : [];
$width = max(1, (int)($canvas['width'] ?? 1000));
$height = max(1, (int)($canvas['height'] ?? 600));
$background = zel_css_color($canvas['backgroundColor'] ?? '', '#ffffff');

$items = [];
$segments = preg_split('/<grObject\b/', $xml);
array_shift($segments);
foreach ($segments as $segment) {
    if (!preg_match('/^' . ZEL_TAG_ATTRIBUTES . '>/', $segment, $om)) continue;
    $object = zel_attributes($om[1]);
    $body = substr($segment, strlen($om[0]));
    $end = strpos($body, '</grObject>');
    if ($end !== false) $body = substr($body, 0, $end);
    $props = [];
    preg_match_all('/<property\b' . ZEL_TAG_ATTRIBUTES . '\/?>/', $body, $pm);
    foreach ($pm[1] as $text) {
        $a = zel_attributes($text);
        if (isset($a['name']) && !isset($props[$a['name']])) $props[$a['name']] = $a['value'] ?? '';
    }
    if (($props['visible'] ?? '1') === '0') continue;
    // A property bound to a component takes the component's value on the
    // controller's live view. This view has no live values: a bound text
    // shows a placeholder, never the format it is written with ("%.1f").
    $bound = [];
    preg_match_all('/<valueEvent\b' . ZEL_TAG_ATTRIBUTES . '>(.*?)<\/valueEvent>/s', $body, $vm, PREG_SET_ORDER);
    foreach ($vm as $event) {
        $e = zel_attributes($event[1]);
        if (!preg_match('/<dataSource\b' . ZEL_TAG_ATTRIBUTES . '\/?>/', $event[2], $dm)) continue;
        $source = zel_attributes($dm[1]);
        if (($source['compPath'] ?? '') !== '') $bound[$e['propName'] ?? ''] = true;
    }
    $rect = array_map('intval', explode(',', $props['rect'] ?? '0,0,0,0') + [0, 0, 0, 0]);
    $text = $props['text'] ?? '';
    if (isset($bound['text'])) $text = ZEL_NO_LIVE_VALUE;
    elseif ($text === '') $text = $object['label'] ?? '';
    $items[] = [
        'rect' => $rect,
        'z' => (int)($props['zorder'] ?? 0),
        'text' => $text,
        'color' => zel_css_color($props['textColor'] ?? '', '#000000'),
        'background' => zel_css_color($props['backgroundColor'] ?? '', 'transparent'),
    ];
}

$h = function ($s) { return htmlspecialchars((string)$s, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8'); };
header('Content-Type: text/html; charset=utf-8');
?>
<!DOCTYPE html>
<html lang='en'>
<head>
  <meta charset='utf-8'>
  <title><?= $h(Config::$webPageTitle . ' - ' . $name) ?></title>
  <style>
    body { margin: 0; font-family: sans-serif; }
    #canvas { position: relative; overflow: hidden; }
    .gx { position: absolute; box-sizing: border-box; display: flex; align-items: center; justify-content: center;
          overflow: hidden; white-space: nowrap; font-size: 13px; }
  </style>
</head>
<body>
<div id='canvas' style='width: <?= $width ?>px; height: <?= $height ?>px; background: <?= $h($background) ?>;'>
<?php foreach ($items as $item): [$x, $y, $w, $hgt] = $item['rect']; ?>
  <div class='gx' style='left: <?= $x ?>px; top: <?= $y ?>px; width: <?= $w ?>px; height: <?= $hgt ?>px; z-index: <?= $item['z'] ?>; color: <?= $h($item['color']) ?>; background: <?= $h($item['background']) ?>;'><?= $h($item['text']) ?></div>
<?php endforeach; ?>
</div>
</body>
</html>
