import { launch, serve } from "./browser.mjs";
const { browser, close } = await launch();
const server = await serve("/work/wt/18/build/web");
const page = await browser.newPage();
await page.setViewport({ width: 640, height: 480, deviceScaleFactor: 1 });
await page.evaluateOnNewDocument(() => {
  window.__t = {};
  const mark = (k) => { if (!(k in window.__t)) window.__t[k] = Math.round(performance.now()); };
  const gc = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (...a) { mark("getContext>"); const r = gc.apply(this, a); mark("getContext<"); return r; };
  const is = WebAssembly.instantiateStreaming;
  WebAssembly.instantiateStreaming = function (...a) { mark("instantiate>"); return is.apply(this, a).then((r) => { mark("instantiate<"); return r; }); };
  const w = console.warn; console.warn = function (...a) { mark("firstWarn"); return w.apply(this, a); };
  const draw = WebGL2RenderingContext.prototype.drawArrays;
  WebGL2RenderingContext.prototype.drawArrays = function (...a) { if (this.getParameter(this.FRAMEBUFFER_BINDING) === null) mark("present"); return draw.apply(this, a); };
  document.addEventListener("DOMContentLoaded", () => mark("DOMContentLoaded"));
});
for (let i = 0; i < 3; ++i) {
  await page.goto(server.url + "index.html" + (process.argv[2] || ""));
  await page.waitForFunction(() => window.__t.present !== undefined, { timeout: 60000 });
  console.log(JSON.stringify(await page.evaluate(() => window.__t)));
}
await close(); await server.close();
