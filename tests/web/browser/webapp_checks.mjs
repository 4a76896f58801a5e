// Scenarios of the web application that hold against any server that runs
// it, the web application host as much as the encoder.
import assert from 'node:assert/strict';
import { openPage, screenshotPath, until } from './browser_session.mjs';

export const PAGES = [['/stream', 'Stream'], ['/soundcards', 'Input'], ['/security', 'Security'], ['/gps', 'GPS']];
export const SIZES = [['desktop', { width: 1280, height: 800 }], ['phone', { width: 390, height: 844 }]];
export const DESKTOP = SIZES[0][1];

// What the user must see whole: no slider value cut off in its field (a long
// typed text scrolls in its field as usual), and no graph that lies under a
// card it does not belong to.
async function checkNothingHidden(page, where) {
  const cut = await page.$$eval('input.tv-slider-text', (fields) => fields
    .filter((f) => f.offsetParent !== null && f.scrollWidth > f.clientWidth + 1).map((f) => `${f.id}: ${f.value}`));
  assert.deepEqual(cut, [], `${where}: texts cut off`);
  const covered = await page.evaluate(() => {
    const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const cards = [...document.querySelectorAll('.tv-menu')];
    return [...document.querySelectorAll('.tv-graph')].filter((graph) => cards.some((card) => !card.contains(graph)
      && meets(graph.getBoundingClientRect(), card.getBoundingClientRect())))
      .map((graph) => graph.querySelector('canvas').dataset.widget);
  });
  assert.deepEqual(covered, [], `${where}: graphs under a card`);
}

// Every page at both sizes: the navigation marks it, it shows widgets, fits
// the width, hides nothing and logs no error; its screenshot is name_<page>_<size>.png.
export async function checkEveryPage(context, base, name) {
  for (const [sizeName, viewport] of SIZES) {
    for (const [path, title] of PAGES) {
      const { page, problems } = await openPage(context, base + path, viewport);
      await page.waitForSelector('canvas[data-widget="10251"]');
      if (sizeName === 'phone') await page.click('.navbar-toggler');
      assert.equal((await page.textContent('.nav-link.active')).trim(), title, path);
      assert.ok((await page.$$('[data-widget]')).length > 2, `${path} shows widgets`);
      await page.screenshot({ path: screenshotPath(`${name}${path.replace('/', '_')}_${sizeName}`), fullPage: true });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${path} at ${sizeName} is ${overflow} px too wide`);
      await checkNothingHidden(page, `${path} at ${sizeName}`);
      assert.deepEqual(problems, [], `${path} at ${sizeName}`);
      await page.close();
    }
  }
}

// The input waveform and the composite spectrum draw pictures that change.
export async function checkGraphsMove(context, base) {
  const { page, problems } = await openPage(context, base + '/stream', DESKTOP);
  await graphsMove(page);
  assert.deepEqual(problems, []);
  await page.close();
}

// Waits until the input waveform and the composite spectrum of a page each
// draw a picture, then another.
export async function graphsMove(page, timeoutMs) {
  const picture = (id) => page.$eval(`canvas[data-widget="${id}"]`, (c) => c.toDataURL());
  for (const id of [10251, 10252]) {
    const first = await until(async () => { const p = await picture(id); return p.length > 3000 && p; }, `a picture on ${id}`, timeoutMs);
    await until(async () => (await picture(id)) !== first, `a change on ${id}`, timeoutMs);
  }
}

// Stopping the server shows the connection-lost overlay (screenshot
// name_connection_lost.png); a restarted server knows no session of before.
// A page that still retries its WebSocket is refused its session and one
// that has fallen back to HTTP and counts down (after some seconds without
// the server, as on a loaded machine) asks the server: either way it reloads
// itself for a new session at the server's first answer, with no click. The
// page stays open.
export async function checkConnectionLostAndBack(context, base, server, name) {
  const { page } = await openPage(context, base + '/security', DESKTOP);
  await server.stop();
  await page.waitForSelector('.tv-overlay', { timeout: 15000 });
  const text = await page.textContent('.tv-overlay');
  assert.match(text, /Connection Lost/);
  assert.match(text, /Server unreachable/);
  assert.match(text, /Attempting to reconnect/);
  await page.screenshot({ path: screenshotPath(`${name}_connection_lost`) });
  const reloaded = page.waitForEvent('load', { timeout: 60000 });
  await server.start();
  await reloaded;
  await page.waitForSelector('.tv-page');
  await page.waitForSelector('.tv-overlay', { state: 'detached', timeout: 15000 });
  return page;
}
