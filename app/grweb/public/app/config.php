<?php

  class Config {
    public static $graphicsAsWebRoot = true;
    public static $webPageTitle = 'Zel Graphics';
    public static $loginLogoPath = '../img/zel-big.png';
  };

?>
