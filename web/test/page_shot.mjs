// Takes a picture of the browser build's page in headless Chromium, and
// measures it: when the first frame reached the canvas, and frames a second
// while idle and while walking.
//
//   node web/test/page_shot.mjs --site build/web [--config examples/maze.json]
//        [--keys right,right,down] [--size 760x480] [-o page.png] [--measure]
//
// Keys are pressed one by one, each after the last one's walk has ended.
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { parseArgs } from "node:util";
import { kKeys, launch, serve } from "./browser.mjs";

const { values: flags } = parseArgs({
  options: {
    site: { type: "string" },
    config: { type: "string" },
    keys: { type: "string", default: "" },
    size: { type: "string", default: "760x480" },
    o: { type: "string" },
    measure: { type: "boolean", default: false },
  },
});
const [width, height] = flags.size.split("x").map(Number);

// Records, in the page, when the program first drew into the canvas (the
// default framebuffer) and counts animation frames and such draws.
function instrument() {
  window.__frames = { firstPresent: null, presents: 0, animationFrames: 0 };
  const draw = WebGL2RenderingContext.prototype.drawArrays;
  WebGL2RenderingContext.prototype.drawArrays = function (...args) {
    if (this.getParameter(this.FRAMEBUFFER_BINDING) === null) {
      if (window.__frames.firstPresent === null) window.__frames.firstPresent = performance.now();
      ++window.__frames.presents;
    }
    return draw.apply(this, args);
  };
  const count = () => {
    ++window.__frames.animationFrames;
    requestAnimationFrame(count);
  };
  requestAnimationFrame(count);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const { browser, close } = await launch();
const server = await serve(resolve(flags.site));
try {
  const page = await browser.newPage();
  page.on("pageerror", (e) => console.error(`page error: ${e.message}`));
  await page.setViewport({ width, height, deviceScaleFactor: 1 });
  if (flags.measure) await page.evaluateOnNewDocument(instrument);
  const query = flags.config ? `?config=${encodeURIComponent(flags.config)}` : "";
  await page.goto(`${server.url}index.html${query}`);
  await page.waitForFunction(() => document.getElementById("canvas").width === window.innerWidth);
  if (flags.measure) {
    await page.waitForFunction(() => window.__frames.firstPresent !== null, { timeout: 60000 });
    const first = await page.evaluate(() => window.__frames.firstPresent);
    console.log(`first frame on the canvas: ${first.toFixed(0)} ms after navigation began`);
  }
  for (const key of flags.keys.split(",").filter(Boolean)) {
    await page.keyboard.press(kKeys[key]);
    await sleep(800);  // a one-tile walk takes a third of a second
  }
  await sleep(500);
  if (flags.o) {
    writeFileSync(flags.o, await page.screenshot());
    console.log(`wrote ${flags.o}`);
  }
  if (flags.measure) {
    const rate = async (seconds) => {
      const before = await page.evaluate(() => ({ ...window.__frames }));
      const began = Date.now();
      await sleep(seconds * 1000);
      const after = await page.evaluate(() => ({ ...window.__frames }));
      const s = (Date.now() - began) / 1000;
      return `${((after.animationFrames - before.animationFrames) / s).toFixed(1)} animation frames/s, ` +
        `${((after.presents - before.presents) / s).toFixed(1)} draw calls into the canvas/s`;
    };
    console.log(`idle: ${await rate(5)}`);
    await page.keyboard.down("ArrowRight");
    console.log(`walking right: ${await rate(5)}`);
    await page.keyboard.up("ArrowRight");
  }
} finally {
  await close();
  await server.close();
}
