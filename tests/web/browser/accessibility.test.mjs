// What a person who uses a screen reader, or reads the screen less well,
// meets: axe's critical rules (images with a text alternative, fields and
// lists with a name, no page that replaces itself on a timer, ...) hold on
// every page of the frame interface (each frame, for every group the menu
// lists, and the menu that waits while every session is in use), of the web
// application and of the log viewer; and the log viewer's lines can be read
// on its white.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { after, test } from 'node:test';
import { config, hostForTests, openPage, startHost, until, watchedPage } from './browser_session.mjs';
import { contrasts, ratio } from './caption_reading.mjs';
import { holdEverySession, waitingMenu } from './crowded_sessions.mjs';
import { frameAt, visitEveryGroup } from './frame_menu.mjs';
import { PAGES } from './webapp_checks.mjs';

const AXE = fs.readFileSync(createRequire(path.join(config.nodeModules, 'package.json')).resolve('axe-core/axe.min.js'), 'utf8');

// The host's working folder is its log folder: a log of the lines that are
// read most, the info and error ones.
const LOG_NAME = 'tarvocom_2026-12-01_10-00-00.log';
const LOG_LINES = ['2026-12-01 10:00:00.000     info: Started', '2026-12-01 10:00:01.000    error: Sound card lost'];
const logFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-accessibility-'));
fs.writeFileSync(path.join(logFolder, LOG_NAME), LOG_LINES.map((line) => `${line}\r\n`).join(''));
const host = hostForTests([], async () => {}, { cwd: logFolder });
after(() => fs.rmSync(logFolder, { recursive: true, force: true }));

// Runs axe in one frame (the frames of a frame set are looked at one by one);
// the critical violations, each with up to three of its elements, and how
// many elements passed each rule.
async function criticalFaults(frame, where, passed) {
  await frame.evaluate(AXE);
  const { violations, passes } = await frame.evaluate(() => window.axe.run(document, { iframes: false }));
  for (const rule of passes) passed.set(rule.id, (passed.get(rule.id) ?? 0) + rule.nodes.length);
  return violations.filter((v) => v.impact === 'critical')
    .map((v) => `${where}: ${v.id} on ${v.nodes.length}: ${v.nodes.slice(0, 3).map((n) => n.html.slice(0, 160)).join(' | ')}`);
}

test('every page of the frame interface meets axe\'s critical rules', async () => {
  const { page, problems } = await watchedPage(host.browser.context);
  await page.goto(`${host.base}/st`);
  await until(() => frameAt(page, '/empty/')?.$('img'), 'the right frame\'s first page');
  const found = [];
  const passed = new Map();
  for (const frame of page.frames()) found.push(...await criticalFaults(frame, new URL(frame.url()).pathname, passed));
  const seen = await visitEveryGroup(page, async (group, menu, settings) => {
    found.push(...await criticalFaults(menu, `${group} menu`, passed));
    found.push(...await criticalFaults(settings, `${group} page`, passed));
  });
  assert.deepEqual(found, []);
  assert.ok(seen.size >= 6, `${seen.size} groups looked at`);
  // The longest page's fields, lists and pictures were all looked at.
  for (const [rule, least] of [['label', 200], ['select-name', 100], ['image-alt', 2000]])
    assert.ok(passed.get(rule) >= least, `${passed.get(rule)} elements passed ${rule}`);
  assert.deepEqual(problems, []);
  await page.close();
});

// On a server of its own, whose every session other computers hold. The
// menu loads itself again every 10 s: a look that it cut short is taken again.
test('the frame interface waiting for a free session meets axe\'s critical rules', async () => {
  const crowded = await startHost();
  try {
    const base = `http://127.0.0.1:${crowded.port}`;
    await holdEverySession(base);
    const { page, problems } = await watchedPage(host.browser.context);
    await page.goto(`${base}/st`);
    // The frame set's other frames are those the first test looked at.
    const look = async () => criticalFaults(await waitingMenu(page), 'the waiting menu', new Map());
    assert.deepEqual(await look().catch(look), []);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await crowded.stop();
  }
});

test('every page of the web application and the log viewer meets axe\'s critical rules', async () => {
  const found = [];
  const passed = new Map();
  for (const [where] of PAGES) {
    const { page, problems } = await openPage(host.browser.context, host.base + where);
    await page.waitForSelector('canvas[data-widget="10251"]');
    found.push(...await criticalFaults(page.mainFrame(), where, passed));
    assert.deepEqual(problems, [], where);
    await page.close();
  }
  for (const where of ['/log/', `/log/${LOG_NAME}`]) {
    const { page, problems } = await watchedPage(host.browser.context);
    await page.goto(host.base + where);
    found.push(...await criticalFaults(page.mainFrame(), where, passed));
    assert.deepEqual(problems, [], where);
    await page.close();
  }
  assert.deepEqual(found, []);
  assert.ok(passed.get('label') > 0 && passed.get('image-alt') > 0, 'the application\'s fields and pictures were looked at');
});

test('the log viewer\'s lines stand out from its white at 4.5:1', async () => {
  const { page, problems } = await watchedPage(host.browser.context);
  await page.goto(`${host.base}/log/${LOG_NAME}`);
  const lines = await page.$$eval('font', contrasts);
  assert.equal(lines.length, LOG_LINES.length, lines.join(', '));
  assert.ok(lines.every((line) => ratio(line) >= 4.5), `log lines: ${lines.join(', ')}`);
  assert.deepEqual(problems, []);
  await page.close();
});
