// The controller's web application.
