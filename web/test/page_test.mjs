// Tests of the browser build in headless Chromium, one case a run:
//
//   node web/test/page_test.mjs --site build/web --desktop build/ci CASE
//
// A frame case opens the page with a configuration, presses keys one after
// the other (each once the last one's walk has ended) and expects the canvas,
// at one logical pixel per device pixel (two on a page of pixel ratio 2), to
// become exactly the frame quadtree-shot of the desktop build makes for the
// same configuration and keys, scaled likewise. Waiting is for that frame to
// appear, with a deadline. On a mismatch the page's last screenshot and the
// expected frames are left in --out.
// Every case fails on a console error or an uncaught page error.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { kKeys, launch, serve } from "./browser.mjs";
import { decodePng } from "./png.mjs";

const { values: flags, positionals } = parseArgs({
  options: {
    site: { type: "string" },
    desktop: { type: "string" },
    out: { type: "string", default: "web-test-output" },
  },
  allowPositionals: true,
});
const site = resolve(flags.site);
const desktop = resolve(flags.desktop);
const out = resolve(flags.out);
const caseName = positionals[0];
// Configurations name their floor files relative to the project root.
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

// Ticks a key is held, then ticks until its walk has surely ended (a walk of
// one tile takes NumCharacterAnimImages * NumFramePerCharacterAnimImage = 20
// ticks in the examples).
const kSettleTicks = 40;
const kDeadlineMs = 60000;


const frameCases = {
  // The island as a file floor (config.json), the camera following.
  island: { config: null, keys: ["right", "down", "down"] },
  // The harbour as a quadtree floor, from its corner start.
  harbour: { config: "examples/quadtree.json", keys: ["right", "down"] },
  maze: { config: "examples/maze.json", keys: ["left", "up"] },
  // Debug mode switched on by its key: grid, labels, camera box, panel.
  debug: { config: null, keys: ["d", "right", "down"] },
  // The tree view (T) over the quadtree floor: every leaf in view outlined.
  // The legend's byte count is the tree's size in the build's own memory,
  // smaller in 32-bit WebAssembly, so it is left out of the comparison: in
  // a view 53 characters wide it is the fourth row, "  3372 bytes".
  tree: {
    config: "examples/quadtree.json",
    keys: ["t", "right", "down"],
    ignore: [{ x0: 12, y0: 48, x1: 120, y1: 64 }],
  },
  // The keys' band (H) in the bottom-left corner, then gone again.
  help: { config: null, keys: ["h", "right", "h"] },
  // A screen of twice the pixel density: the canvas's drawing buffer follows
  // it and the frame is shown at twice its size, each pixel a 2 x 2 block.
  density2: { config: "examples/static.json", keys: ["left", "up"], ratio: 2 },
};

function shotScript(keys) {
  return keys.map((k) => `${k}:1,none:${kSettleTicks}`).join(",");
}

function desktopShot(config, keys, ratio, file) {
  const args = ["-keys", shotScript(keys) || "none:1", "-scale", String(ratio), "-o", file];
  if (config !== null) args.unshift("-config", config);
  const run = spawnSync(join(desktop, "tools/quadtree-shot"), args, {
    cwd: root,
    stdio: ["ignore", "ignore", "pipe"],
  });
  if (run.status !== 0) throw new Error(`quadtree-shot failed: ${run.stderr}`);
  return decodePng(readFileSync(file));
}

// Pixels whose channels differ by more than `tolerance`, and the largest
// difference, outside the rectangles `ignore` (in the images' pixels).
function compare(expected, actual, tolerance, ignore) {
  let differing = 0, largest = 0;
  for (let i = 0; i < expected.rgba.length; i += 4) {
    const x = (i / 4) % expected.width, y = Math.floor(i / 4 / expected.width);
    if (ignore.some((r) => x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)) continue;
    let worst = 0;
    for (let k = 0; k < 3; ++k) worst = Math.max(worst, Math.abs(expected.rgba[i + k] - actual.rgba[i + k]));
    largest = Math.max(largest, worst);
    if (worst > tolerance) ++differing;
  }
  return { differing, largest };
}

// Waits until the canvas shows `expected`; throws with the closest miss.
async function waitForFrame(page, expected, ratio, ignore, label) {
  const deadline = Date.now() + kDeadlineMs;
  let last = null;
  for (;;) {
    const bytes = Buffer.from(
      await page.screenshot({
        clip: { x: 0, y: 0, width: expected.width / ratio, height: expected.height / ratio },
      }),
    );
    last = { bytes, result: compare(expected, decodePng(bytes), 0, ignore) };
    if (last.result.differing === 0) return;
    if (Date.now() > deadline) {
      mkdirSync(out, { recursive: true });
      writeFileSync(join(out, `${caseName}-${label}-page.png`), bytes);
      throw new Error(
        `${label}: the canvas never showed the desktop's frame: ${last.result.differing} pixels differ, ` +
          `by up to ${last.result.largest}; see ${out}`,
      );
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

function watchConsole(page, problems) {
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console error: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("requestfailed", (request) => problems.push(`request failed: ${request.url()}`));
}

async function runFrameCase(browser, url, frameCase) {
  mkdirSync(out, { recursive: true });
  const ratio = frameCase.ratio ?? 1;
  const ignore = (frameCase.ignore ?? []).map((r) => ({
    x0: r.x0 * ratio, y0: r.y0 * ratio, x1: r.x1 * ratio, y1: r.y1 * ratio,
  }));
  const steps = [];
  for (let i = 0; i <= frameCase.keys.length; ++i) {
    const keys = frameCase.keys.slice(0, i);
    const file = join(out, `${caseName}-${i}-expected.png`);
    steps.push({ keys, expected: desktopShot(frameCase.config, keys, ratio, file) });
  }
  // The page is as large as the last frame, so that it shows at one canvas
  // pixel per logical pixel times the pixel ratio (debug mode's frame is
  // larger than the first).
  const last = steps[steps.length - 1].expected;
  const page = await browser.newPage();
  const problems = [];
  watchConsole(page, problems);
  await page.setViewport({ width: last.width / ratio, height: last.height / ratio, deviceScaleFactor: ratio });
  const query = frameCase.config === null ? "" : `?config=${encodeURIComponent(frameCase.config)}`;
  await page.goto(`${url}index.html${query}`);
  for (const [i, step] of steps.entries()) {
    if (i > 0) await page.keyboard.press(kKeys[step.keys[i - 1]]);
    // The page's hint lies over the canvas until the first key press.
    const hint = await page.evaluate(() => {
      const e = document.getElementById("hint");
      if (e === null) return null;
      const r = e.getBoundingClientRect();
      return { text: e.textContent, x0: r.left, y0: r.top, x1: r.right, y1: r.bottom };
    });
    if (i === 0 && hint?.text !== "H: keys") problems.push(`the hint before any key is ${JSON.stringify(hint)}`);
    if (i > 0 && hint !== null) problems.push(`the hint is still shown after ${i} key presses`);
    const hidden = hint === null ? [] : [{
      x0: Math.floor(hint.x0 * ratio), y0: Math.floor(hint.y0 * ratio),
      x1: Math.ceil(hint.x1 * ratio), y1: Math.ceil(hint.y1 * ratio),
    }];
    // Frames before debug mode is on are letterboxed in the larger page.
    if (step.expected.width === last.width && step.expected.height === last.height) {
      await waitForFrame(page, step.expected, ratio, [...ignore, ...hidden], `step${i}`);
    } else {
      await waitForScale(page);
    }
  }
  const focused = await page.evaluate(() => document.activeElement?.id);
  if (focused !== "canvas") problems.push(`focus is on ${focused}, not on the canvas`);
  const scrolled = await page.evaluate(() => window.scrollX + window.scrollY);
  if (scrolled !== 0) problems.push(`the page scrolled by ${scrolled}`);
  return problems;
}

// For a frame smaller than the page, shown letterboxed at a fractional
// scale: wait only until the program runs (its canvas fills the page).
async function waitForScale(page) {
  await page.waitForFunction(
    () => document.getElementById("canvas").width === window.innerWidth * devicePixelRatio,
    { timeout: kDeadlineMs },
  );
}

async function runBadConfig(browser, url) {
  const config = "examples/no-such-file.json";
  const program = spawnSync(join(desktop, "cmd/quadtree"), ["-config", config], {
    cwd: root,
    encoding: "utf8",
  });
  // Both lines without their time stamps ("YYYY/MM/DD HH:MM:SS ").
  const expected = program.stderr.trim().split("\n").pop().slice(20);
  const page = await browser.newPage();
  const problems = [];
  const errors = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  await page.setViewport({ width: 640, height: 480, deviceScaleFactor: 1 });
  await page.goto(`${url}index.html?config=${encodeURIComponent(config)}`);
  await page.waitForSelector("#fatal", { visible: true, timeout: kDeadlineMs });
  const shown = await page.$eval("#fatal", (e) => e.textContent);
  const canvasShown = await page.$eval("#canvas", (e) => getComputedStyle(e).display !== "none");
  if (program.status !== 1) problems.push(`the desktop program ended with ${program.status}, not 1`);
  if (shown.slice(20) !== expected) problems.push(`the page shows "${shown}", the desktop wrote "${expected}"`);
  if (canvasShown) problems.push("the canvas is still shown");
  if (errors.length !== 1 || errors[0] !== shown) problems.push(`console errors: ${JSON.stringify(errors)}`);
  return problems;
}

// Painting on the page: E, 1, a drag along a row of the still view, Ctrl+S; the floor file the
// page then offers as a download must hold exactly the bytes quadtree-shot -save writes for the
// same strokes on the desktop.
async function runPaint(browser, url) {
  const config = "examples/static.json";
  // Logical pixels of the drag: along one row, so any path between them paints the same cells.
  const from = { x: 40, y: 40 }, to = { x: 200, y: 40 };
  const expectedFile = join(out, "paint-expected.txt");
  mkdirSync(out, { recursive: true });
  const shot = spawnSync(
    join(desktop, "tools/quadtree-shot"),
    ["-config", config, "-keys", `e:1,1:1,lmb@${from.x}x${from.y}:1,lmb@${to.x}x${to.y}:1,none:1`,
     "-o", join(out, "paint-expected.png"), "-save", expectedFile],
    { cwd: root, stdio: ["ignore", "ignore", "pipe"] },
  );
  if (shot.status !== 0) throw new Error(`quadtree-shot failed: ${shot.stderr}`);
  const first = decodePng(readFileSync(join(out, "paint-expected.png")));

  const downloads = mkdtempSync(join(tmpdir(), "qtree-downloads-"));
  const session = await browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  const page = await browser.newPage();
  const problems = [];
  watchConsole(page, problems);
  await page.setViewport({ width: first.width, height: first.height, deviceScaleFactor: 1 });
  await page.goto(`${url}index.html?config=${encodeURIComponent(config)}`);
  await waitForScale(page);
  // Each input in a frame of its own, as a hand would give them.
  const frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.keyboard.press("KeyE");
  await frame();
  await page.keyboard.press("Digit1");
  await frame();
  await page.mouse.move(from.x, from.y);
  await frame();
  await page.mouse.down();
  await frame();
  await page.mouse.move(to.x, to.y);
  await frame();
  await page.mouse.up();
  await frame();
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyS");
  await page.keyboard.up("Control");
  const file = join(downloads, "island.txt");
  const deadline = Date.now() + kDeadlineMs;
  while (!existsSync(file) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  if (!existsSync(file)) {
    problems.push("no download of island.txt");
  } else if (!readFileSync(file).equals(readFileSync(expectedFile))) {
    writeFileSync(join(out, "paint-page.txt"), readFileSync(file));
    problems.push(`the download differs from quadtree-shot -save's file; see ${out}`);
  }
  rmSync(downloads, { recursive: true, force: true });
  return problems;
}

// Zooming on the page: -, -, the wheel turned a step down at the mouse, a middle drag and G,
// each in a frame of its own as a hand gives them; after each, the canvas must become exactly
// quadtree-shot's frame for the same inputs so far (the level, the pan, the band's line for the
// cell under the mouse, the character moved).
async function runZoom(browser, url) {
  mkdirSync(out, { recursive: true });
  const config = "examples/quadtree.json";
  // quadtree-shot's steps for each of the page's inputs.
  const steps = [
    { shot: "minus@200x100:1,none@200x100:3,minus@200x100:1,none@200x100:3",
      page: async (page, frame) => {
        await page.mouse.move(200, 100);
        await frame();
        await page.keyboard.press("Minus");
        await frame();
        await page.keyboard.press("Minus");
      } },
    { shot: "wheeldown@200x100:1,none@200x100:3",
      page: async (page) => page.mouse.wheel({ deltaY: 100 }) },
    { shot: "mmb@200x100:1,mmb@240x130:1,none@240x130:3",
      page: async (page, frame) => {
        await page.mouse.down({ button: "middle" });
        await frame();
        await page.mouse.move(240, 130);
        await frame();
        await page.mouse.up({ button: "middle" });
      } },
    { shot: "none@270x180:1,g@270x180:1,none@270x180:3",
      page: async (page, frame) => {
        await page.mouse.move(270, 180);
        await frame();
        await page.keyboard.press("KeyG");
      } },
  ];
  let script = "";
  const expected = steps.map((step, i) => {
    script += (script ? "," : "") + step.shot;
    const file = join(out, `zoom-${i}-expected.png`);
    const run = spawnSync(join(desktop, "tools/quadtree-shot"), ["-config", config, "-keys", script, "-o", file],
      { cwd: root, stdio: ["ignore", "ignore", "pipe"] });
    if (run.status !== 0) throw new Error(`quadtree-shot failed: ${run.stderr}`);
    return decodePng(readFileSync(file));
  });
  const page = await browser.newPage();
  const problems = [];
  watchConsole(page, problems);
  await page.setViewport({ width: expected[0].width, height: expected[0].height, deviceScaleFactor: 1 });
  await page.goto(`${url}index.html?config=${encodeURIComponent(config)}`);
  await waitForScale(page);
  const frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  for (const [i, step] of steps.entries()) {
    await step.page(page, frame);
    await waitForFrame(page, expected[i], 1, await hintArea(page), `zoom${i}`);
  }
  const scrolled = await page.evaluate(() => window.scrollX + window.scrollY);
  if (scrolled !== 0) problems.push(`the page scrolled by ${scrolled}`);
  return problems;
}

// The first frame quadtree-shot makes for `config` (a configuration's fields) with `floorFile` as
// its FloorFile.
function desktopFirstFrame(config, floorFile, label) {
  const settings = { ...JSON.parse(readFileSync(join(root, config), "utf8")), FloorFile: floorFile };
  const file = join(out, `${label}-config.json`);
  writeFileSync(file, JSON.stringify(settings));
  return desktopShot(file, [], 1, join(out, `${label}-expected.png`));
}

// The page's hint over the canvas, in page pixels, to leave out of a comparison.
async function hintArea(page) {
  const r = await page.evaluate(() => {
    const e = document.getElementById("hint");
    if (e === null) return null;
    const b = e.getBoundingClientRect();
    return { x0: b.left, y0: b.top, x1: b.right, y1: b.bottom };
  });
  return r === null ? [] : [{ x0: Math.floor(r.x0), y0: Math.floor(r.y0), x1: Math.ceil(r.x1), y1: Math.ceil(r.y1) }];
}

// A floor file dropped on the canvas (a synthetic drop of a File, as a file manager's would
// be) becomes the floor: the page shows what quadtree-shot shows for a configuration naming
// that file, once the "opened" line has gone.
async function runDrop(browser, url) {
  mkdirSync(out, { recursive: true });
  const config = "examples/quadtree.json";
  const expected = desktopFirstFrame(config, "examples/maze.txt", "drop");
  const page = await browser.newPage();
  const problems = [];
  watchConsole(page, problems);
  await page.setViewport({ width: expected.width, height: expected.height, deviceScaleFactor: 1 });
  await page.goto(`${url}index.html?config=${encodeURIComponent(config)}`);
  await waitForScale(page);
  const text = readFileSync(join(root, "examples/maze.txt"), "latin1");
  await page.evaluate((bytes) => {
    const data = new DataTransfer();
    data.items.add(new File([Uint8Array.from(bytes, (c) => c.charCodeAt(0))], "maze.txt"));
    const canvas = document.getElementById("canvas");
    canvas.dispatchEvent(new DragEvent("dragover", { dataTransfer: data, bubbles: true, cancelable: true }));
    canvas.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  }, text);
  await waitForFrame(page, expected, 1, await hintArea(page), "dropped");
  return problems;
}

// ?floor= names a file beside the page, read in place of the configuration's FloorFile.
async function runFloorParam(browser, url) {
  mkdirSync(out, { recursive: true });
  const expected = desktopFirstFrame("config.json", "examples/ragged.txt", "floor-param");
  // The file must be served with the page: put it into the site for the run.
  const name = `floor-param-${process.pid}.txt`;
  writeFileSync(join(site, name), readFileSync(join(root, "examples/ragged.txt")));
  try {
    const page = await browser.newPage();
    const problems = [];
    watchConsole(page, problems);
    await page.setViewport({ width: expected.width, height: expected.height, deviceScaleFactor: 1 });
    await page.goto(`${url}index.html?floor=${encodeURIComponent(name)}`);
    await waitForScale(page);
    await waitForFrame(page, expected, 1, await hintArea(page), "floor-param");
    return problems;
  } finally {
    rmSync(join(site, name), { force: true });
  }
}

// ?floor= naming one of the page's own files, which nothing beside the page serves: that file
// is the floor, and the console says so. The server's 404 for it is the one console error
// expected.
async function runFloorFromThePage(browser, url) {
  mkdirSync(out, { recursive: true });
  const name = "examples/ragged.txt";
  const expected = desktopFirstFrame("config.json", name, "floor-page");
  const page = await browser.newPage();
  const problems = [];
  const said = [];
  page.on("console", (message) => {
    if (message.type() === "log") said.push(message.text());
    if (message.type() === "error" && !message.text().includes("404")) {
      problems.push(`console error: ${message.text()}`);
    }
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  if (existsSync(join(site, name))) problems.push(`${name} is served beside the page; the case needs it not to be`);
  await page.setViewport({ width: expected.width, height: expected.height, deviceScaleFactor: 1 });
  await page.goto(`${url}index.html?floor=${encodeURIComponent(name)}`);
  await waitForScale(page);
  await waitForFrame(page, expected, 1, await hintArea(page), "floor-page");
  const line = `?floor=${name}: nothing is served there (404 Not Found); the page's own ${name} is the floor`;
  if (!said.includes(line)) problems.push(`the console said ${JSON.stringify(said)}, not "${line}"`);
  return problems;
}

// ?floor= naming a file that is neither served nor the page's own: the page says so in place of
// the canvas, and the configured floor is not shown instead.
async function runFloorMissing(browser, url) {
  const name = "examples/no-such-floor.txt";
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  await page.setViewport({ width: 640, height: 480, deviceScaleFactor: 1 });
  await page.goto(`${url}index.html?floor=${encodeURIComponent(name)}`);
  await page.waitForSelector("#fatal", { visible: true, timeout: kDeadlineMs });
  const shown = await page.$eval("#fatal", (e) => e.textContent);
  const expected = `Cannot load the floor file ${name}: nothing is served there (404 Not Found), ` +
    "and the page has no file of that name.";
  if (shown !== expected) problems.push(`the page shows "${shown}", not "${expected}"`);
  const canvasShown = await page.$eval("#canvas", (e) => getComputedStyle(e).display !== "none");
  if (canvasShown) problems.push("the canvas is still shown");
  return problems;
}

const { browser, close } = await launch();
const server = await serve(site);
let problems;
try {
  if (caseName === "bad-config") {
    problems = await runBadConfig(browser, server.url);
  } else if (caseName === "paint") {
    problems = await runPaint(browser, server.url);
  } else if (caseName === "zoom") {
    problems = await runZoom(browser, server.url);
  } else if (caseName === "drop") {
    problems = await runDrop(browser, server.url);
  } else if (caseName === "floor-param") {
    problems = await runFloorParam(browser, server.url);
  } else if (caseName === "floor-page") {
    problems = await runFloorFromThePage(browser, server.url);
  } else if (caseName === "floor-missing") {
    problems = await runFloorMissing(browser, server.url);
  } else if (caseName in frameCases) {
    problems = await runFrameCase(browser, server.url, frameCases[caseName]);
  } else {
    throw new Error(`no case "${caseName}"; cases: ${Object.keys(frameCases).join(", ")}, bad-config, paint, zoom, drop, floor-param, floor-page, floor-missing`);
  }
} catch (error) {
  problems = [error.message];
} finally {
  await close();
  await server.close();
}
for (const p of problems) console.error(`${caseName}: ${p}`);
console.log(`${caseName}: ${problems.length === 0 ? "passed" : "FAILED"}`);
process.exit(problems.length === 0 ? 0 : 1);
