<?php
// Every call carries the token that the tool uploaded, over its logged-in FTP
// session, together with the scripts of the job; other callers are refused.
// The token file is read as data, never included: a web server's opcode
// cache would keep serving the token of an earlier job for a while after the
// next job has replaced the file.
function zel_require_token() {
    $file = __DIR__ . '/token.php';
    clearstatcache(true, $file);
    $text = is_file($file) ? file_get_contents($file) : false;
    $expected = (is_string($text) && preg_match("/return '([0-9a-f]{32,})';/", $text, $m)) ? $m[1] : '';
    $given = $_SERVER['HTTP_X_ZEL_TOKEN'] ?? '';
    if (strlen($expected) < 32 || !is_string($given) || !hash_equals($expected, $given)) {
        http_response_code(403);
        echo 'forbidden';
        exit;
    }
}
zel_require_token();
