// Checks the built pkgdown site in a real browser: serves the site folder over
// http://127.0.0.1, opens every HTML page in headless Chromium, and fails when a
// page does not load, a link points to a local page or anchor that does not
// exist, a local resource (style sheet, script, image) is missing, an image
// does not render (naturalWidth 0), a script fails, or a page requests anything
// from another host (the site carries its own scripts, styles and fonts; links
// to other sites are not followed). Takes screenshots of the top of the home
// page and of one article.
//
// Usage: node check-site.mjs SITE_DIR SCREENSHOT_DIR [ARTICLE]
//   ARTICLE: the article screenshot's page, default articles/getting-started.html
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, statSync } from "node:fs";
import { join, relative, resolve, sep } from "node:path";
import { createServer } from "node:net";
import { chromium } from "playwright-core";

const [siteArg, shotArg, articleArg] = process.argv.slice(2);
if (!siteArg || !shotArg) {
  console.error("usage: node check-site.mjs SITE_DIR SCREENSHOT_DIR [ARTICLE]");
  process.exit(2);
}
const site = resolve(siteArg);
const shots = resolve(shotArg);
const article = articleArg ?? "articles/getting-started.html";
if (!existsSync(join(site, "index.html"))) {
  console.error(`no site at ${site} (index.html missing): run make site first`);
  process.exit(2);
}

function htmlPages(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return htmlPages(path);
    return name.endsWith(".html") ? [relative(site, path).split(sep).join("/")] : [];
  });
}

function freePort() {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once("error", fail);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

async function startServer(port) {
  const server = spawn("python3", ["-m", "http.server", String(port), "--bind", "127.0.0.1"],
                       { cwd: site, stdio: "ignore" });
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/index.html`)).ok) return server;
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  server.kill();
  throw new Error("the local http server did not start");
}

// The file a local URL path serves, or null when there is none.
function servedFile(pathname) {
  const path = join(site, decodeURIComponent(pathname));
  if (!path.startsWith(site)) return null;
  if (existsSync(path) && statSync(path).isFile()) return path;
  const index = join(path, "index.html");
  return existsSync(index) ? index : null;
}

const port = await freePort();
const origin = `http://127.0.0.1:${port}`;
const server = await startServer(port);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

const problems = [];
let current = "";              // the page being checked
const anchors = new Map();    // page path -> Set of ids and names on it
const wantedAnchors = [];     // [from page, target path, fragment]
let pages = 0;

try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.origin === origin || url.protocol === "data:") return route.continue();
    problems.push(`${current}: request to another host: ${url.href}`);
    return route.abort();
  });
  const page = await context.newPage();
  page.on("response", (res) => {
    const url = new URL(res.url());
    if (url.origin === origin && res.status() >= 400) {
      problems.push(`${current}: ${res.status()} for ${url.pathname}`);
    }
  });
  page.on("pageerror", (err) => problems.push(`${current}: script error: ${err.message}`));

  for (const path of htmlPages(site).sort()) {
    current = path;
    pages++;
    const res = await page.goto(`${origin}/${path}`, { waitUntil: "load" }).catch((e) => e);
    if (res instanceof Error || !res || !res.ok()) {
      problems.push(`${path}: did not load (${res instanceof Error ? res.message : res?.status()})`);
      continue;
    }
    const found = await page.evaluate(async () => {
      await Promise.all([...document.images].map((img) => img.complete ? null :
        new Promise((r) => { img.onload = img.onerror = r; })));
      return {
        ids: [...document.querySelectorAll("[id], a[name]")].map((e) => e.id || e.name),
        links: [...document.querySelectorAll("a[href], link[href]")]
          .map((a) => a.getAttribute("href")),
        sources: [...document.querySelectorAll("script[src], iframe[src]")]
          .map((e) => e.getAttribute("src")),
        images: [...document.images].map((img) => ({
          src: img.getAttribute("src"), ok: img.complete && img.naturalWidth > 0 })),
      };
    });
    anchors.set(path, new Set(found.ids));
    const base = `${origin}/${path}`;
    for (const href of [...found.links, ...found.sources]) {
      if (!href || /^(mailto|javascript):/.test(href)) continue;
      const url = new URL(href, base);
      if (url.protocol === "file:") {
        problems.push(`${path}: link to a local file outside the site: ${href}`);
        continue;
      }
      if (url.origin !== origin) continue;
      const file = servedFile(url.pathname);
      if (!file) {
        problems.push(`${path}: broken local link ${href}`);
      } else if (url.hash.length > 1 && file.endsWith(".html")) {
        wantedAnchors.push([path, relative(site, file).split(sep).join("/"), url.hash.slice(1), href]);
      }
    }
    for (const img of found.images) {
      if (!img.ok) problems.push(`${path}: image not shown: ${img.src}`);
    }
  }

  for (const [from, target, fragment, href] of wantedAnchors) {
    const ids = anchors.get(target);
    if (ids && !ids.has(decodeURIComponent(fragment))) {
      problems.push(`${from}: link to a missing anchor ${href}`);
    }
  }

  mkdirSync(shots, { recursive: true });
  for (const [path, name] of [["index.html", "home.png"], [article, "article.png"]]) {
    if (!existsSync(join(site, path))) {
      problems.push(`screenshot: no page ${path}`);
      continue;
    }
    current = path;
    await page.goto(`${origin}/${path}`, { waitUntil: "load" });
    const height = Math.min(2400, await page.evaluate(() => document.documentElement.scrollHeight));
    await page.screenshot({ path: join(shots, name), fullPage: true, clip: { x: 0, y: 0, width: 1280, height } });
    console.log(`screenshot of ${path}: ${join(shots, name)}`);
  }
} finally {
  await browser.close();
  server.kill();
}

console.log(`${pages} pages checked, ${wantedAnchors.length} links to anchors followed`);
const distinct = [...new Set(problems)];
if (distinct.length) {
  console.log(`${distinct.length} problem(s):`);
  for (const p of distinct) console.log(`  ${p}`);
  process.exit(1);
}
console.log("site check: every page loads, every local link, anchor and image resolves");
