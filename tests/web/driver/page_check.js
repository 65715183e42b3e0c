// Drives Debian's chromium through the analysers' page, one step after another, and prints
// what each step found as one JSON object.
//   node page_check.js URL WIDTH HEIGHT STEP...
// Steps: press:KEY (a playwright key name: a, Enter, F3, Control+c), type:TEXT (then Enter),
// wait:MS, shots:FOLDER (F11 pressed, then every new picture for 2 s as FOLDER/page-N.png),
// readings:REGEX (waits for the live region to match), spectra:N (N lines of /spectra),
// button:FILE (the page's snapshot button, its download saved as FILE), closed (waits for the
// program to end the stream), measure:SECONDS.
'use strict';
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');

const [url, width, height, ...steps] = process.argv.slice(2);
const executable = process.env.CHROMIUM || '/usr/bin/chromium';

async function main() {
  const out = { steps: [] };
  const browser = await chromium.launch({
    executablePath: executable, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'] });
  try {
    const page = await browser.newPage({ viewport: { width: +width, height: +height },
                                         acceptDownloads: true });
    const asked = Date.now();
    await page.goto(url);
    await page.waitForFunction(() => window.screenState && window.screenState.frames > 0,
                               null, { timeout: 20000 });
    out.first_picture_ms = Date.now() - asked;
    out.box = await page.evaluate(() => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return { width: r.width, height: r.height };
    });
    for (const step of steps) {
      const at = step.indexOf(':');
      const name = at < 0 ? step : step.slice(0, at), arg = at < 0 ? '' : step.slice(at + 1);
      const result = { step: name };
      if (name === 'press') {
        await page.keyboard.press(arg);
      } else if (name === 'type') {
        await page.keyboard.type(arg, { delay: 20 });
        await page.keyboard.press('Enter');
      } else if (name === 'wait') {
        await page.waitForTimeout(+arg);
      } else if (name === 'shots') {
        fs.mkdirSync(arg, { recursive: true });
        await page.keyboard.press('F11');
        let last = -1, count = 0;
        const end = Date.now() + 2000;
        while (Date.now() < end) {
          const shot = await page.evaluate(() => ({ frame: window.screenState.frame,
            png: document.getElementById('screen').toDataURL('image/png') }));
          if (shot.frame !== last) {
            last = shot.frame;
            fs.writeFileSync(path.join(arg, 'page-' + (++count) + '.png'),
                             Buffer.from(shot.png.split(',')[1], 'base64'));
          }
          await page.waitForTimeout(15);
        }
        result.count = count;
      } else if (name === 'readings') {
        const pattern = new RegExp(arg);
        await page.waitForFunction(p => new RegExp(p).test(
          document.getElementById('readings').textContent), arg, { timeout: 20000 });
        result.text = await page.evaluate(() => document.getElementById('readings').textContent);
        result.matched = pattern.test(result.text);
      } else if (name === 'spectra') {
        result.lines = await page.evaluate(n => new Promise((resolve, reject) => {
          const lines = [];
          const s = new WebSocket('ws://' + location.host + '/spectra' + location.search);
          s.onmessage = e => { lines.push(e.data); if (lines.length === n) { s.close(); resolve(lines); } };
          s.onclose = () => resolve(lines);
          s.onerror = () => reject(new Error('the spectra stream was refused'));
        }), +arg);
      } else if (name === 'button') {
        const [download] = await Promise.all([page.waitForEvent('download'),
                                              page.click('#snapshot')]);
        await download.saveAs(arg);
        result.name = download.suggestedFilename();
      } else if (name === 'closed') {
        await page.waitForFunction(() => /ended/.test(document.getElementById('state').textContent),
                                   null, { timeout: 30000 });
      } else if (name === 'measure') {
        const before = await page.evaluate(() => ({ ...window.screenState }));
        await page.evaluate(() => { window.screenState.lags = []; });
        await page.waitForTimeout(1000 * +arg);
        const after = await page.evaluate(() => ({ ...window.screenState }));
        const lags = after.lags.slice().sort((a, b) => a - b);
        result.frames = after.frames - before.frames;
        result.bytes = after.bytes - before.bytes;
        result.lag_median_ms = lags.length ? lags[lags.length >> 1] : null;
        result.lag_p95_ms = lags.length ? lags[Math.floor(lags.length * 0.95)] : null;
      } else {
        throw new Error('no step ' + name);
      }
      out.steps.push(result);
    }
  } finally {
    await browser.close();
  }
  process.stdout.write(JSON.stringify(out) + '\n');
}

main().catch(e => {
  process.stdout.write(JSON.stringify({ error: String(e && e.message || e) }) + '\n');
  process.exit(1);
});
