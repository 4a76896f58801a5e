// Runs inline at the top of index.html: the page's style sheet and loader
// try their loads again through it when they fail.
import { retryElement, retryStyleSheet } from './start_retry.js';

window.TarvoStart = { retry: (element) => retryElement(element), retryStyle: (element) => retryStyleSheet(element) };
