// A dashboard widget made from the adapter widget of a graphic user library.
// Written by Zel Tools when the library is converted; converting it again
// replaces this file. The widget's configuration comes first: its display
// name line is the one the program reads back.
(function (dashboard) {
  'use strict';

  dashboard.registerWidget({
    <% UserWidgetConfig %>,
    'settings': [
      <% UserWidgetSettings %>
    ],
    'create': function (element, settings) {
      var widget = new AdapterWidget(element, settings);
      if (typeof widget.init === 'function') {
        widget.init(element, settings);
      }
      return widget;
    }
  });

  // The adapter widget's own code runs with the widget as "this": it sets
  // this.requiredScripts, this.init and its value handlers.
  function AdapterWidget(element, settings) {
    this.element = element;
    this.settings = settings || {};
    <% UserWidgetJsCode %>
  }
})(window.zelDashboard = window.zelDashboard || {
  widgets: [],
  registerWidget: function (widget) { this.widgets.push(widget); }
});
