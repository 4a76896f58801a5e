// The frame interface's small event mechanism: named events with listeners,
// and a "ready" event once the page has loaded, which starts the update client.
(function (global) {
  var listeners = {};
  var OrvaneEvents = {
    on: function (name, listener) {
      (listeners[name] = listeners[name] || []).push(listener);
    },
    emit: function (name, data) {
      var list = listeners[name] || [];
      for (var i = 0; i < list.length; i++) list[i](data);
    },
  };
  global.OrvaneEvents = OrvaneEvents;
  global.addEventListener('load', function () {
    OrvaneEvents.emit('ready');
  });
})(window);
