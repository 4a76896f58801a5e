// The frame interface's settings pages as a user sees them, at desktop and
// phone sizes, with the longest page there is (100 destinations): no box
// lies over another, every control and graph stays inside its own box, a
// graph keeps a margin to its box's edges, and a caption over a field stands
// above the field, not sunk into it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fetchAsClient, hostForTests, screenshotPath, watchedPage } from './browser_session.mjs';
import { chooseGroup } from './frame_menu.mjs';
import { SIZES } from './webapp_checks.mjs';

// The host lists as many destinations as there can be.
const host = hostForTests([], async (base) => {
  const outputs = encodeURIComponent(JSON.stringify({ 6998: { new_value: '100' } }));
  const reply = await fetchAsClient(`${base}/json-1/${outputs}`);
  assert.match(await reply.text(), /"value": "100"/);
});

// What is wrong on the shown settings page, measured in the browser; with the
// number of captions over fields and of graphs that were looked at.
function layoutFaults() {
  const faults = [];
  const near = (a, b) => Math.abs(a - b) < 0.5;
  const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom
    && !near(a.left, b.right) && !near(b.left, a.right) && !near(a.top, b.bottom) && !near(b.top, a.bottom);
  const within = (inner, outer, margin) => inner.left >= outer.left + margin - 0.5 && inner.right <= outer.right - margin + 0.5
    && inner.top >= outer.top + margin - 0.5 && inner.bottom <= outer.bottom - margin + 0.5;
  const shown = [...document.querySelectorAll('[id^="external_"]')].filter((e) => !e.closest('.hr-container-closed'));
  const boxes = shown.map((external) => ({ external, id: external.id.slice(9), rect: external.parentElement.getBoundingClientRect() }));
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      if (meets(boxes[i].rect, boxes[j].rect)) faults.push(`boxes ${boxes[i].id} and ${boxes[j].id} overlap`);
    }
  }
  let captions = 0;
  let graphs = 0;
  for (const { external, id, rect } of boxes) {
    const controls = [...external.querySelectorAll('input, select, table, canvas')];
    for (const control of controls) {
      const canvas = control.tagName === 'CANVAS';
      graphs += canvas ? 1 : 0;
      if (!within(control.getBoundingClientRect(), rect, canvas ? 1 : 0)) {
        faults.push(`${control.tagName.toLowerCase()} of ${id} ${canvas ? 'reaches or leaves' : 'leaves'} its box`);
      }
    }
    const caption = external.querySelector('.box-text, .box-text-left');
    const field = external.querySelector('input, select');
    if (!caption || !field || !caption.textContent.trim() || getComputedStyle(caption).visibility === 'hidden') continue;
    // The caption's baseline: where the letters stand.
    const mark = document.createElement('span');
    mark.style.cssText = 'display:inline-block; width:0; height:0;';
    caption.appendChild(mark);
    const baseline = mark.getBoundingClientRect().top;
    mark.remove();
    captions++;
    const top = field.getBoundingClientRect().top;
    if (baseline > top) faults.push(`caption "${caption.textContent}" of ${id} stands ${baseline - top} px inside its field`);
  }
  return { faults, captions, graphs };
}

// group path through the menu, the captions over fields and the graphs the page has at least.
const PAGES = [
  [['10184'], 2, 0],
  [['11030', '11792'], 300, 0],
  [['10188'], 1, 4],
];

for (const [sizeName, viewport] of SIZES) {
  test(`the frame interface's settings pages keep boxes, captions, controls and graphs apart at ${sizeName} size`, async () => {
    const { page, problems } = await watchedPage(host.browser.context, viewport);
    await page.goto(`${host.base}/st`);
    const found = [];
    for (const [path, fields, canvases] of PAGES) {
      let settings;
      for (const group of path) settings = await chooseGroup(page, group);
      const group = path.at(-1);
      await page.screenshot({ path: screenshotPath(`frame_layout_${group}_${sizeName}`) });
      const { faults, captions, graphs } = await settings.evaluate(layoutFaults);
      found.push(...faults.slice(0, 10).map((fault) => `${group}: ${fault}`));
      if (faults.length > 10) found.push(`${group}: ${faults.length - 10} more`);
      assert.ok(captions >= fields, `${group}: ${captions} captions over fields looked at`);
      assert.ok(graphs >= canvases, `${group}: ${graphs} graphs looked at`);
    }
    assert.deepEqual(found, [], `at ${sizeName} size`);
    assert.deepEqual(problems, []);
    await page.close();
  });
}
