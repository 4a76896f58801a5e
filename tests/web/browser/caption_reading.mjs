// What makes a caption of the frame interface hard to read, measured in the
// browser: its contrast against what lies under its letters, and whether its
// box cuts it. Runs in the page (page.evaluate).
//
// The colour of the letters is the computed colour; what lies under them is
// found at points inside each line of text, through every element under that
// point, top to bottom: an image's pixel there, an element's background image
// (tiled from its corner) and background colour, blended by their alpha until
// nothing shows through. Every point counts: the worst one is the caption's
// contrast. Text at least 4.5:1, a disabled control's caption 3:1. Gives the
// faults, and how many captions were measured and how many were disabled.
export async function captionFaults() {
  const TEXT_CONTRAST = 4.5;
  const DISABLED_CONTRAST = 3;
  const pictures = new Map();
  const picture = (url) => {
    if (!pictures.has(url)) {
      pictures.set(url, new Promise((resolve, reject) => {
        const image = new Image();
        image.onload = () => {
          const canvas = document.createElement('canvas');
          canvas.width = image.naturalWidth;
          canvas.height = image.naturalHeight;
          const context = canvas.getContext('2d');
          context.drawImage(image, 0, 0);
          resolve({ width: canvas.width, height: canvas.height, data: context.getImageData(0, 0, canvas.width, canvas.height).data });
        };
        image.onerror = () => reject(new Error(`the image ${url} does not load`));
        image.src = url;
      }));
    }
    return pictures.get(url);
  };
  const pixel = (p, x, y) => {
    const i = 4 * (Math.min(p.height - 1, Math.max(0, y)) * p.width + Math.min(p.width - 1, Math.max(0, x)));
    return [p.data[i], p.data[i + 1], p.data[i + 2], p.data[i + 3] / 255];
  };
  const parse = (css) => {
    const m = css.match(/rgba?\(([^)]*)\)/);
    if (!m) return [0, 0, 0, 0];
    const [r, g, b, a] = m[1].split(/[ ,/]+/).map(Number);
    return [r, g, b, Number.isNaN(a) || a === undefined ? 1 : a];
  };
  // The colours one element paints at (x, y), the topmost first.
  async function layersAt(element, x, y) {
    const style = getComputedStyle(element);
    const rect = element.getBoundingClientRect();
    const layers = [];
    if (element.tagName === 'IMG' && element.complete && element.naturalWidth > 0) {
      const p = await picture(element.currentSrc || element.src);
      layers.push(pixel(p, Math.floor(((x - rect.left) / rect.width) * p.width), Math.floor(((y - rect.top) / rect.height) * p.height)));
    }
    const url = style.backgroundImage.match(/url\("?([^")]*)"?\)/);
    if (url) {
      const p = await picture(url[1]);
      layers.push(pixel(p, Math.floor(x - rect.left) % p.width, Math.floor(y - rect.top) % p.height));
    }
    layers.push(parse(style.backgroundColor));
    const opacity = Number(style.opacity);
    return layers.map(([r, g, b, a]) => [r, g, b, a * opacity]);
  }
  async function colourUnder(caption, x, y) {
    const stack = document.elementsFromPoint(x, y);
    const from = stack.indexOf(caption);
    const layers = [];
    for (const element of stack.slice(from < 0 ? 0 : from)) layers.push(...(await layersAt(element, x, y)));
    layers.push([255, 255, 255, 1]);
    let colour = [0, 0, 0];
    let left = 1;
    for (const [r, g, b, a] of layers) {
      colour = colour.map((c, i) => c + left * a * [r, g, b][i]);
      left *= 1 - a;
      if (left < 0.001) break;
    }
    return colour;
  }
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((c) => {
      const s = c / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a, b) => {
    const [high, low] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (high + 0.05) / (low + 0.05);
  };

  // Letters that end past the inside of an element that clips them (its
  // scrollWidth beyond its clientWidth), or past a frame that does not scroll.
  const cutAt = (caption, letters) => {
    for (let e = caption; e && e !== document.documentElement; e = e.parentElement) {
      const clips = getComputedStyle(e).overflowX !== 'visible';
      if (clips && letters.right > e.getBoundingClientRect().left + e.clientLeft + e.clientWidth + 0.5) return true;
    }
    return window.frameElement?.scrolling === 'no' && letters.right > document.documentElement.clientWidth + 0.5;
  };

  const faults = [];
  let measured = 0;
  let disabledMeasured = 0;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const texts = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const shown = node.textContent.replace(/\u00a0/g, ' ').trim();
    const caption = node.parentElement;
    if (!shown || caption.closest('script, select, .hr-container-closed')) continue;
    const style = getComputedStyle(caption);
    if (style.visibility !== 'visible' || style.display === 'none') continue;
    texts.push({ node, shown, caption, style });
  }
  for (const { node, shown, caption, style } of texts) {
    caption.scrollIntoView({ block: 'center', inline: 'nearest' });
    // The letters alone, without the spaces that pad a row of the menu.
    const range = document.createRange();
    const start = node.textContent.search(/[^\s\u00a0]/);
    range.setStart(node, start);
    range.setEnd(node, start + node.textContent.slice(start).replace(/[\s\u00a0]+$/, '').length);
    const disabled = !!caption.closest('.disabled');
    const wanted = disabled ? DISABLED_CONTRAST : TEXT_CONTRAST;
    const colour = parse(style.color);
    let worst = Infinity;
    for (const line of range.getClientRects()) {
      if (line.width < 1 || line.height < 1) continue;
      for (let i = 0; i <= 8; i++) {
        for (const share of [0.35, 0.5, 0.65]) {
          const x = line.left + 1 + ((line.width - 2) * i) / 8;
          const y = line.top + line.height * share;
          if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;
          const under = await colourUnder(caption, x, y);
          const letters = colour.slice(0, 3).map((c, k) => colour[3] * c + (1 - colour[3]) * under[k]);
          worst = Math.min(worst, contrast(letters, under));
        }
      }
    }
    if (worst === Infinity) continue;
    measured++;
    if (disabled) disabledMeasured++;
    if (worst < wanted) faults.push(`"${shown}"${disabled ? ' (disabled)' : ''}: ${worst.toFixed(2)}:1`);
    if (cutAt(caption, range.getBoundingClientRect())) faults.push(`"${shown}" is cut`);
  }
  return { faults, measured, disabled: disabledMeasured };
}

// The contrast ratio of each element's text against its background, from
// the computed styles: colours with their alpha and the element's opacity
// laid over the backgrounds of the elements it lies in, white at the bottom.
export function contrasts(elements) {
  const rgba = (text) => {
    const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
    return [r, g, b, a];
  };
  const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3])).concat(1);
  const luminance = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  return elements.map((element) => {
    const chain = [];
    for (let e = element.parentElement; e; e = e.parentElement) chain.unshift(e);
    const backdrop = chain.reduce((below, e) => over(rgba(getComputedStyle(e).backgroundColor), below), [255, 255, 255, 1]);
    const style = getComputedStyle(element);
    const opacity = [element, ...chain].reduce((o, e) => o * Number(getComputedStyle(e).opacity), 1);
    const fade = (c) => over([...c.slice(0, 3), opacity], backdrop);
    const background = over(rgba(style.backgroundColor), backdrop);
    const [light, dark] = [luminance(fade(over(rgba(style.color), background))), luminance(fade(background))].sort((x, y) => y - x);
    return `${element.textContent.trim()} ${((light + 0.05) / (dark + 0.05)).toFixed(2)}`;
  });
}

// The ratio of one entry that contrasts gives.
export const ratio = (entry) => Number(entry.split(' ').at(-1));
