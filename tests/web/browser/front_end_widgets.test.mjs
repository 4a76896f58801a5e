// The widget kinds that only a front end registers, in headless Chromium:
// the host registers one of each (ids 12901 to 12909) and the test adds
// them to the first page of the layout, as such a front end's layout would.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, screenshotPath, startHost, until, watchedPage } from './browser_session.mjs';
import { releaseAll } from '../release.mjs';

const ADDED = [12901, 12902, 12903, 12904, 12905, 12906, 12907, 12908, 12909];
let server;
let browser;
let base;

before(async () => {
  server = await startHost(['front-end-widgets']);
  base = `http://127.0.0.1:${server.port}`;
  browser = await launchBrowser();
});

after(() => releaseAll(() => browser?.close(), () => server?.stop()));

// The served layout with one more menu on its first page, headed by that page's first heading.
async function pageWithAddedWidgets(viewport) {
  const { page, problems } = await watchedPage(browser.context, viewport);
  await page.route('**/layout.json', async (route) => {
    const layout = await (await route.fetch()).json();
    const contents = layout.pages[0].pageContents[0].sectionContents;
    contents.push({ menu: contents[0].menu, menuWidgets: ADDED.map((widget) => ({ widget })) });
    await route.fulfill({ json: layout });
  });
  await page.goto(base + '/');
  await page.waitForSelector('[data-widget="12909"] canvas, canvas[data-widget="12909"]');
  return { page, problems };
}

test('each added kind is drawn and follows its records', async () => {
  const { page, problems } = await pageWithAddedWidgets({ width: 1280, height: 800 });
  await until(async () => (await page.inputValue('#w12901')) === 'ABC', 'the hex record in capitals');
  assert.equal(await page.inputValue('#w12904'), 'Studio A');
  assert.equal(await page.$eval('#w12902', (s) => s.value), '1');
  assert.equal(await page.$eval('#w12903', (s) => s.value), '0');
  // Levels 0.5 and 0.1 on a 60 dB scale: -6 dB and -20 dB, 90 % and 67 % of the bar.
  const widths = (id) => page.$$eval(`[data-widget="${id}"] .progress-bar`, (bars) => bars.map((b) => b.style.width));
  await until(async () => (await widths(12905)).join() === '90%', 'the one-bar meter level');
  await until(async () => (await widths(12906)).join() === '90%,67%', 'the two-bar meter levels');
  assert.match(await page.textContent('[data-widget="12907"]'), /0 dB .* -60 dB/);
  const drawn = await until(() => page.$eval('canvas[data-widget="12909"]', (c) => {
    const pixels = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 1] > 150 && pixels[i] < 120) return true;
    return false;
  }), 'the receiver status columns');
  assert.ok(drawn);

  await page.fill('#w12901', '1f');
  await page.press('#w12901', 'Tab');
  await until(async () => (await page.inputValue('#w12901')) === '1F', 'the typed hex value stored and sent back');
  await page.selectOption('#w12903', '2');
  await until(async () => {
    const words = await page.evaluate(async () => Array.from(new Uint16Array(
      await (await fetch('/update-1/12903,0,0,0,1/', { method: 'POST' })).arrayBuffer())));
    return words[0] === 17 && words[6] === 2;
  }, 'the chosen action stored');
  await page.screenshot({ path: screenshotPath('front-end-widgets-1280') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the added kinds fit a phone', async () => {
  const { page, problems } = await pageWithAddedWidgets({ width: 390, height: 844 });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than the phone`);
  await page.screenshot({ path: screenshotPath('front-end-widgets-390'), fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});
