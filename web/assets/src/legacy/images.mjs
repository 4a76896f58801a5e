// The frame interface's images, drawn here so that every pixel is our own:
// skin tiles, slider parts, switch and button faces (whole and in left,
// middle and right slices), the banner of the empty page and the icon.
import zlib from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// paint(x, y) -> [r, g, b, a]
function png(width, height, paint) {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 4 + 1);
    for (let x = 0; x < width; x++) {
      const [r, g, b, a] = paint(x, y);
      raw.set([r, g, b, a], row + 1 + 4 * x);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

const mix = (a, b, t) => a.map((v, i) => Math.round(v + (b[i] - v) * t));
const vertical = (top, bottom, height) => (x, y) => [...mix(top, bottom, y / Math.max(1, height - 1)), 255];

// A rounded face of 150 x 54 with a coloured lamp on the right, as switches and buttons show it.
function face(colour, lamp, faded) {
  const alpha = faded ? 150 : 255;
  return (x, y) => {
    const inside = x >= 1 && x <= 148 && y >= 3 && y <= 50;
    if (!inside) return [0, 0, 0, 0];
    const shade = mix(colour, [40, 44, 52], y / 60);
    const dx = x - 128;
    const dy = y - 27;
    if (lamp && dx * dx + dy * dy < 64) return [...lamp, alpha];
    return [...shade, alpha];
  };
}

const slice = (paint, from) => (x, y) => paint(x + from, y);

function faceSet(images, base, paint) {
  images[`${base}.png`] = png(150, 54, paint);
  images[`${base}_L.png`] = png(5, 54, paint);
  images[`${base}_M.png`] = png(103, 54, slice(paint, 5));
  images[`${base}_R.png`] = png(42, 54, slice(paint, 108));
}

function banner(width, height) {
  return (x, y) => {
    const bar = Math.floor(x / 24);
    const level = height * (0.35 + 0.3 * Math.abs(Math.sin(bar * 0.37)) + 0.15 * Math.sin(bar * 1.3));
    const lit = x % 24 < 18 && y > height - level;
    const background = mix([8, 12, 20], [20, 30, 48], y / height);
    return lit ? [...mix([76, 191, 98], [190, 255, 200], 1 - y / height), 255] : [...background, 255];
  };
}

// An ICO file holding one 16 x 16 PNG image.
function icon(pngBytes) {
  const head = Buffer.alloc(22);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(1, 4);
  head.set([16, 16, 0, 0], 6);
  head.writeUInt16LE(1, 10);
  head.writeUInt16LE(32, 12);
  head.writeUInt32LE(pngBytes.length, 14);
  head.writeUInt32LE(22, 18);
  return Buffer.concat([head, pngBytes]);
}

// A transparent 1 x 1 GIF: the spacer the pages stretch to any size.
const SPACER_GIF = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');

export function legacyImages() {
  const images = {};
  images['web__bg_container.png'] = png(50, 50, () => [236, 239, 243, 255]);
  // Headings carry black captions: a light bar.
  images['web__bg_containerHeader.png'] = png(18, 19, vertical([200, 216, 236], [168, 190, 218], 19));
  images['web__bg_small.png'] = png(2, 2, () => [226, 230, 236, 255]);
  images['web__s.gif'] = SPACER_GIF;
  // Everything below carries white captions, or grey ones when disabled: so it
  // is dark enough for white text to stand out at 4.5:1 and the grey at 3:1.
  images['web__sliderback.png'] = png(21, 21, vertical([70, 76, 88], [52, 58, 68], 21));
  images['web__sliderback-disabled.png'] = png(60, 60, vertical([34, 36, 40], [26, 28, 32], 60));
  images['web__sliderbar.png'] = png(60, 60, vertical([30, 120, 60], [20, 90, 44], 60));
  images['web__sliderbar-disabled.png'] = png(60, 60, vertical([46, 52, 48], [38, 42, 40], 60));
  faceSet(images, 'web__widget_off', face([84, 90, 100], [20, 20, 20], false));
  faceSet(images, 'web__widget_off-disabled', face([40, 42, 46], [60, 60, 60], true));
  faceSet(images, 'web__widget_on', face([50, 80, 125], [76, 230, 98], false));
  faceSet(images, 'web__widget_on-disabled', face([40, 44, 52], [60, 100, 70], true));
  images['web__widget_panel2.png'] = png(48, 48, vertical([36, 44, 58], [28, 34, 46], 48));
  // The menu's rows: white captions on dark, the chosen one black on light.
  images['web__subselection_headerselected.png'] = png(21, 21, vertical([200, 216, 236], [168, 190, 218], 21));
  images['web__subselection_headernotselected.png'] = png(21, 21, vertical([44, 58, 78], [34, 46, 64], 21));
  const buttonFace = face([50, 80, 125], null, false);
  const disabledFace = face([40, 42, 46], null, true);
  images['web__button_L.png'] = png(5, 54, buttonFace);
  images['web__button_M.png'] = png(103, 54, slice(buttonFace, 5));
  images['web__button_R.png'] = png(4, 54, slice(buttonFace, 146));
  images['web__button-disabled_L.png'] = png(5, 54, disabledFace);
  images['web__button-disabled_M.png'] = png(103, 54, slice(disabledFace, 5));
  images['web__button-disabled_R.png'] = png(4, 54, slice(disabledFace, 146));
  images['kavel_audio.png'] = png(1641, 339, banner(1641, 339));
  images['favicon.ico'] = icon(png(16, 16, (x, y) => (Math.abs(y - 8 - 5 * Math.sin(x / 2.5)) < 2 ? [76, 191, 98, 255] : [28, 31, 36, 255])));
  images['Vexia-The-Brantor-Color-Logo.png'] = png(288, 120, (x, y) => {
    const dx = x - 60;
    const dy = y - 60;
    const ring = Math.abs(Math.sqrt(dx * dx + dy * dy) - 40) < 8;
    return ring ? [194, 65, 12, 255] : x > 120 && y > 50 && y < 70 ? [58, 31, 93, 255] : [0, 0, 0, 0];
  });
  // The open and closed marks of a collapsible heading, which the settings page shows.
  const triangle = (pointsDown) => (x, y) => {
    const [u, v] = pointsDown ? [x, y] : [y, x];
    return v >= 5 && v <= 14 && Math.abs(u - 9.5) <= (14 - v) / 2 + 0.5 ? [43, 80, 130, 255] : [0, 0, 0, 0];
  };
  images['web__widget_opened.png'] = png(20, 20, triangle(true));
  images['web__widget_closed.png'] = png(20, 20, triangle(false));
  return images;
}
