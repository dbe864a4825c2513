// A half-circle gauge for the dashboard widget "Gauge" of the graphics
// library: draws the value between the properties "@min" and "@max" into a
// canvas inside the widget's element.
(function (global) {
  'use strict';

  function ZelGauge(element, properties) {
    this.element = element;
    this.props = {
      value: 0,
      '@min': 0,
      '@max': 100,
      '@unit': '',
      '@color': 'rgba(60,120,216,1)'
    };
    for (var key in properties) {
      if (Object.prototype.hasOwnProperty.call(properties, key)) {
        this.props[key] = properties[key];
      }
    }
    this.canvas = document.createElement('canvas');
    this.canvas.width = element.clientWidth || 100;
    this.canvas.height = element.clientHeight || 60;
    element.appendChild(this.canvas);
    this.draw();
  }

  ZelGauge.prototype.set = function (name, value) {
    this.props[name] = value;
    this.draw();
  };

  ZelGauge.prototype.draw = function () {
    var ctx = this.canvas.getContext('2d');
    var w = this.canvas.width;
    var h = this.canvas.height;
    var min = Number(this.props['@min']);
    var max = Number(this.props['@max']);
    var value = Number(this.props.value);
    var span = max > min ? max - min : 1;
    var ratio = Math.min(Math.max((value - min) / span, 0), 1);
    var radius = Math.max(Math.min(w / 2, h) - 6, 1);
    ctx.clearRect(0, 0, w, h);
    ctx.lineWidth = 6;
    ctx.strokeStyle = '#808080';
    ctx.beginPath();
    ctx.arc(w / 2, h - 2, radius, Math.PI, 2 * Math.PI);
    ctx.stroke();
    ctx.strokeStyle = String(this.props['@color']);
    ctx.beginPath();
    ctx.arc(w / 2, h - 2, radius, Math.PI, Math.PI * (1 + ratio));
    ctx.stroke();
    ctx.fillStyle = '#202020';
    ctx.textAlign = 'center';
    ctx.fillText(String(value) + ' ' + String(this.props['@unit']), w / 2, h - 6);
  };

  global.ZelGauge = ZelGauge;
})(window);
