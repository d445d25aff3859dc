// Time to the first render of the built page in Debian's chromium (run after `npm run build`):
// the median of the first contentful paint over a few loads, served from 127.0.0.1.
import { launch_chromium } from "../scripts/chromium.mjs";
import { serve_dist } from "./serve_dist.mjs";

const server = await serve_dist();
const url = server.url;
const browser = await launch_chromium();
const samples = [];
for (let run = 0; run < 7; run += 1) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForSelector(".unlock-logo");
  samples.push(await page.evaluate(() => performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? NaN));
  await page.close();
}
await browser.close();
server.close();
samples.sort((a, b) => a - b);
console.log(`first contentful paint, median of ${samples.length}: ${samples[3].toFixed(1)} ms (min ${samples[0].toFixed(1)}, max ${samples.at(-1).toFixed(1)})`);
