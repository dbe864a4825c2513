<?php
// Runs after a graphics deployment: records when the application was
// deployed, inside the application folder.
$app = dirname(__DIR__);
if (@file_put_contents($app . '/deployed.json', json_encode(['ts' => time()])) === false) {
    http_response_code(500);
    echo 'can not record the deployment';
}
