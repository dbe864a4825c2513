// A dashboard widget made from the adapter widget of a graphic user library.
// Written by Zel Tools when the library is converted; converting it again
// replaces this file. The widget's configuration comes first: its display
// name line is the one the program reads back.
(function (dashboard) {
  'use strict';

  dashboard.registerWidget({
    'type_name': 'Zel_Tanks_level_Widget',
    'display_name': 'Tank Level',
    'description': 'level Widget converted from Zel Graphics'    ,
    'settings': [
      {
        'name': '@color',
        'display_name': '@color',
        'type': 'text',
        'default_value': '#ff0000',
        'editor': 'color'
      },
      {
        'name': '@expr',
        'display_name': '@expr',
        'type': 'calculated',
        'default_value': '',
        'editor': '',
        'description': 'line1\nline2 \\ \u2028 \x3C/script>'
      },
      {
        'name': '@flag',
        'display_name': '@flag',
        'type': 'boolean',
        'default_value': '',
        'editor': ''
      },
      {
        'name': '@go',
        'display_name': '@go',
        'type': 'calculated',
        'default_value': '',
        'editor': 'action'
      },
      {
        'name': '@mode',
        'display_name': '@mode',
        'type': 'option',
        'options': [{'name': 'Low', 'value': '1'},{'name': 'High', 'value': '2'},{'name': 'Odd', 'value': 'Odd'},{'name': 'a', 'value': 'a'}],
        'default_value': '1',
        'editor': ''
      },
      {
        'name': '@pic',
        'display_name': '@pic',
        'type': 'text',
        'default_value': '',
        'editor': 'image'
      },
      {
        'name': '@unit',
        'display_name': '@unit',
        'type': 'text',
        'default_value': 'it\'s',
        'editor': '',
        'description': 'Unit, e.g. \'m\''
      },
      {
        'name': 'rows',
        'display_name': 'Rows',
        'type': 'option',
        'default_value': '3',
        'options': [{'name': '1 row', 'value': 1}, {'name': '2 rows', 'value': 2}, {'name': '3 rows', 'value': 3}, {'name': '4 rows', 'value': 4}, {'name': '5 rows', 'value': 5}, {'name': '6 rows', 'value': 6}, {'name': '7 rows', 'value': 7}, {'name': '8 rows', 'value': 8}]
      }      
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
    this.requiredScripts = [];
    this.init = function (e) {
      e.text('</script>');
    };    
  }
})(window.zelDashboard = window.zelDashboard || {
  widgets: [],
  registerWidget: function (widget) { this.widgets.push(widget); }
});
