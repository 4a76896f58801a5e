// The frame interface's menu, used as a person uses it: a group is chosen in
// the left frame, which opens its page in the right frame.
import { until } from './browser_session.mjs';

// Groups of the menu: Security lies in TRVC's part of it; Input is another
// group beside it.
export const GROUPS = { TRVC: '11030', SECURITY: '11792', INPUT: '10188' };

export const frameAt = (page, part) => page.frames().find((f) => f.url().includes(part));

// Chooses a group in the menu of the left frame; the right frame once it shows the group.
export async function chooseGroup(page, group) {
  const link = `a[href^="../left/${group}?"]`;
  const menu = await until(async () => {
    const frame = frameAt(page, '/left/');
    return frame && (await frame.$(link).catch(() => null)) && frame;
  }, `the menu entry of ${group}`);
  await menu.click(link);
  const settings = await until(() => frameAt(page, `/right/${group},`), `the page of ${group}`);
  await settings.waitForLoadState('load');
  // The menu reloads too: marked for the chosen group.
  await until(async () => {
    const frame = frameAt(page, `/left/${group}?`);
    return frame && (await frame.$('font[color="#000000"]').catch(() => null));
  }, `the menu with ${group} chosen`);
  return settings;
}

// Chooses every group the menu lists, as choosing one opens its subgroups,
// and calls visit(group, menu, settings) with the frames that then show; the
// groups visited.
export async function visitEveryGroup(page, visit) {
  const seen = new Set();
  for (let next = '10178'; next; ) {
    seen.add(next);
    const settings = await chooseGroup(page, next);
    const menu = frameAt(page, `/left/${next}?`);
    await visit(next, menu, settings);
    const groups = await menu.$$eval('a', (links) => links.map((a) => a.getAttribute('href').match(/left\/(\d+)/)[1]));
    next = groups.find((g) => !seen.has(g));
  }
  return seen;
}

// The same for a page of any engine the suites drive (WebKit's too, whose
// frames are asked for anew): the frame whose address, unescaped (an error
// page's may hold the one it stands for), includes part.
export async function frameIn(page, part) {
  return (await page.frames()).find((frame) => {
    try {
      return decodeURIComponent(frame.url()).includes(part);
    } catch {
      return false;
    }
  });
}

// The frame at part once it holds an element matching selector, within timeoutMs.
export function frameWith(page, part, selector, what = `${selector} in ${part}`, timeoutMs = undefined) {
  return until(async () => {
    const frame = await frameIn(page, part);
    return frame && (await frame.$(selector).catch(() => null)) && frame;
  }, what, timeoutMs);
}

// A click on group's row in menu, the menu's frame, in any engine.
export const clickGroup = (menu, group) => menu.$eval(`a[href^="../left/${group}?"]`, (a) => a.click());

// The session of the page of group once its update client runs with one
// other than not, in any engine (WebDriver gives null for undefined). When
// it does not come, the error names what the frames held instead.
export async function groupSession(page, group, { not, timeoutMs = 15000 } = {}) {
  try {
    return await until(async () => {
      const session = await (await frameIn(page, `/right/${group},`))?.evaluate(() => window.GUI_INDEX).catch(() => undefined);
      return session !== undefined && session !== null && String(session) !== not && String(session);
    }, `the page of ${group} with a session`, timeoutMs);
  } catch (error) {
    const held = await Promise.all((await page.frames()).map(async (frame) =>
      `${frame.url()} "${await frame.evaluate(() => document.title).catch(() => '?')}"`));
    throw new Error(`${error.message}; the frames held ${held.join(', ')}`);
  }
}
