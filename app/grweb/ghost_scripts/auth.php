<?php
// Every call carries the token that the tool uploaded, over its logged-in FTP
// session, together with the scripts of the job; other callers are refused.
function zel_require_token() {
    $file = __DIR__ . '/token.php';
    $expected = is_file($file) ? (include $file) : '';
    $given = $_SERVER['HTTP_X_ZEL_TOKEN'] ?? '';
    if (!is_string($expected) || strlen($expected) < 32 || !is_string($given) || !hash_equals($expected, $given)) {
        http_response_code(403);
        echo 'forbidden';
        exit;
    }
}
zel_require_token();
