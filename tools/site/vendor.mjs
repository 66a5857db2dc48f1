// Copies the scripts, styles and fonts that the site's pages load (see
// pkgdown/templates/head.html) from node_modules into SITE_DIR/vendor, so that
// the site needs no CDN. Usage: node vendor.mjs SITE_DIR
import { cpSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const site = process.argv[2];
if (!site || !existsSync(join(site, "index.html"))) {
  console.error("usage: node vendor.mjs SITE_DIR (a built site)");
  process.exit(2);
}
const modules = join(dirname(fileURLToPath(import.meta.url)), "node_modules");

// [file or folder under node_modules, destination under vendor/]
const files = [
  ["@fortawesome/fontawesome-free/css", "fontawesome/css"],
  ["@fortawesome/fontawesome-free/webfonts", "fontawesome/webfonts"],
  ["headroom.js/dist/headroom.min.js", "headroom.min.js"],
  ["headroom.js/dist/jQuery.headroom.min.js", "jQuery.headroom.min.js"],
  ["clipboard/dist/clipboard.min.js", "clipboard.min.js"],
  ["fuse.js/dist/fuse.js", "fuse.js"],
  ["autocomplete.js/dist/autocomplete.jquery.min.js", "autocomplete.jquery.min.js"],
  ["mark.js/dist/mark.min.js", "mark.min.js"],
  ["katex/dist/katex.min.css", "katex/katex.min.css"],
  ["katex/dist/katex.min.js", "katex/katex.min.js"],
  ["katex/dist/contrib/auto-render.min.js", "katex/auto-render.min.js"],
  ["katex/dist/fonts", "katex/fonts"],
];
for (const [from, to] of files) {
  cpSync(join(modules, from), join(site, "vendor", to), { recursive: true });
}
console.log(`site: ${files.length} vendored assets in ${join(site, "vendor")}`);
