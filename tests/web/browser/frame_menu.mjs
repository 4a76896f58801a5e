// The frame interface's menu, used as a person uses it: a group is chosen in
// the left frame, which opens its page in the right frame.
import { until } from './browser_session.mjs';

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
