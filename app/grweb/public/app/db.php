<?php
// The history database of the running application.
define('ZEL_HISTORY_DB', 'history.db');
function zel_is_history_db($entry) { return $entry === ZEL_HISTORY_DB; }
