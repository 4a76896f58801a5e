// Debian's Firefox ESR, driven over WebDriver BiDi by puppeteer-core, for the
// suites that check a behaviour in a second browser engine: its pages and
// frames answer the calls the suites make of Chromium's (goto, frames, url,
// $, $eval, evaluate, content).
import { createRequire } from 'node:module';
import path from 'node:path';
import { config } from './browser_session.mjs';

// Where TARVO_FIREFOX names none, the suites skip what needs it.
export const firefoxPath = process.env.TARVO_FIREFOX;

// prefs: preferences for the run, such as an address for every host name.
export function launchFirefox(prefs = {}) {
  const puppeteer = createRequire(path.join(config.nodeModules, 'package.json'))('puppeteer-core');
  return puppeteer.launch({
    browser: 'firefox', executablePath: firefoxPath, headless: true, acceptInsecureCerts: true, extraPrefsFirefox: prefs,
  });
}
