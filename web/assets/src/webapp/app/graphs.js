// Canvas drawing of the graph records: each column holds, per layer, a run
// of rows; layer 1 is the faintest and widest, layer 3 the brightest.
const LAYER_COLOURS = ['#2f6f3f', '#4cbf62', '#b8ffc4'];
const GRID_COLOUR = 'rgba(255,255,255,0.18)';
const BACKGROUND = '#1c1f24';

// Layer k (0..2) runs from word k down to word 5 - k.
function drawColumn(ctx, x, words) {
  for (let k = 0; k < 3; k++) {
    const start = words[k];
    const end = words[5 - k];
    if (end > start) {
      ctx.fillStyle = LAYER_COLOURS[k];
      ctx.fillRect(x, start, 1, end - start);
    }
  }
}

function gridLines(ctx, width, rows) {
  ctx.fillStyle = GRID_COLOUR;
  for (const y of rows) ctx.fillRect(0, y, width, 1);
}

export function fitCanvas(canvas, maxWidth) {
  const width = Math.max(1, Math.min(maxWidth || 2048, Math.floor(canvas.clientWidth)));
  const height = Math.max(1, Math.floor(canvas.clientHeight));
  const resized = canvas.width !== width || canvas.height !== height;
  if (resized) {
    canvas.width = width;
    canvas.height = height;
  }
  return resized;
}

export function drawSpectrum(canvas, state) {
  const ctx = canvas.getContext('2d');
  const { width, height } = canvas;
  ctx.fillStyle = BACKGROUND;
  ctx.fillRect(0, 0, width, height);
  gridLines(ctx, width, [1, 2, 3, 4, 5, 6, 7, 8].map((k) => Math.floor((k * height) / 9)));
  state.columns.forEach((words, x) => drawColumn(ctx, x, words));
}

// A full picture replaces the old one; otherwise the old picture moves left
// by the scroll count and the new columns are painted from the first column on.
export function drawWave(canvas, state) {
  const ctx = canvas.getContext('2d');
  const { width, height } = canvas;
  if (state.redraw || state.firstColumn === 0) {
    ctx.fillStyle = BACKGROUND;
    ctx.fillRect(0, 0, width, height);
  } else if (state.scroll > 0) {
    ctx.drawImage(canvas, -state.scroll, 0);
    ctx.fillStyle = BACKGROUND;
    ctx.fillRect(state.firstColumn, 0, width - state.firstColumn, height);
  }
  const first = state.firstColumn;
  gridLines(ctx, width, [Math.floor(height / 2), Math.floor(height / 7) - 1, Math.floor((6 * height) / 7) + 1]);
  state.columns.forEach((words, i) => drawColumn(ctx, first + i, words));
}

// The receiver status: per column the keyframe, packet and recovery values
// (scaled to -10000..10000 around the middle row; 0x8000 none) and a red
// mark at the bottom when silence was played.
const STATUS_COLOURS = ['#4c8bf5', '#4cbf62', '#f5c542'];
const NO_STATUS = 0x8000;

export function drawReceiverStatus(canvas, state) {
  const ctx = canvas.getContext('2d');
  const { width, height } = canvas;
  const middle = height / 2;
  ctx.fillStyle = BACKGROUND;
  ctx.fillRect(0, 0, width, height);
  gridLines(ctx, width, [Math.floor(middle)]);
  state.columns.forEach((words, x) => {
    for (let k = 0; k < 3; k++) {
      if (words[k] === NO_STATUS) continue;
      const value = words[k] > NO_STATUS ? words[k] - 0x10000 : words[k];
      ctx.fillStyle = STATUS_COLOURS[k];
      ctx.fillRect(x, Math.round(middle - (value / 10000) * (middle - 1)), 1, 2);
    }
    if (words[3] & NO_STATUS) {
      ctx.fillStyle = '#e04040';
      ctx.fillRect(x, height - 3, 1, 3);
    }
  });
}
