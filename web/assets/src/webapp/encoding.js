// TextEncoder and TextDecoder (UTF-8 only) for browsers that lack them.
(function (global) {
  if (typeof global.TextEncoder === 'function' && typeof global.TextDecoder === 'function') return;

  function TextEncoder() {}
  TextEncoder.prototype.encoding = 'utf-8';
  TextEncoder.prototype.encode = function (text) {
    var bytes = [];
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length) {
        var low = text.charCodeAt(i + 1);
        if (low >= 0xdc00 && low < 0xe000) { c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00); i++; }
      }
      if (c < 0x80) bytes.push(c);
      else if (c < 0x800) bytes.push(0xc0 | (c >> 6), 0x80 | (c & 63));
      else if (c < 0x10000) bytes.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
      else bytes.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    }
    return new Uint8Array(bytes);
  };

  function TextDecoder() {}
  TextDecoder.prototype.encoding = 'utf-8';
  TextDecoder.prototype.decode = function (input) {
    var bytes = input ? new Uint8Array(input.buffer || input, input.byteOffset || 0, input.byteLength) : [];
    var out = '';
    for (var i = 0; i < bytes.length;) {
      var b = bytes[i++];
      var need = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
      var c = need === 3 ? b & 7 : need === 2 ? b & 15 : need === 1 ? b & 31 : b;
      if (b >= 0x80 && need === 0) { out += '\ufffd'; continue; }
      for (var k = 0; k < need; k++) c = (c << 6) | (bytes[i++] & 63);
      out += String.fromCodePoint(c);
    }
    return out;
  };

  global.TextEncoder = TextEncoder;
  global.TextDecoder = TextDecoder;
})(typeof window !== 'undefined' ? window : globalThis);
