# Draws the package logo, man/figures/logo.png (shown by the web site): a hexagon
# with a space-filling design from create_design() and the package name; and the
# site's favicons in pkgdown/favicon (pkgdown would otherwise ask a web service
# to make them). Run after `make install`: R_LIBS=out/lib Rscript tools/logo.R
suppressPackageStartupMessages(library(VORKA))

set.seed(7)
pts <- as.matrix(create_design(14, 2, progress = FALSE))
draw_logo <- function(path, width, height, name = TRUE) {
png(path, width = width, height = height, bg = "transparent", type = "cairo")
par(mar = c(0, 0, 0, 0))
plot.new()
plot.window(xlim = c(-1, 1), ylim = c(-1.1547, 1.1547), asp = 1)
angle <- pi / 2 + seq(0, 2 * pi, length.out = 7)[-7]
polygon(cos(angle) * 1.1547 * 0.97, sin(angle) * 1.1547 * 0.97, col = "#1f3b57",
        border = "#6fa8dc", lwd = 6)
# The design in a square inside the hexagon, above the name.
if (name) {
  points(-0.55 + 1.1 * pts[, 1], -0.2 + 0.95 * pts[, 2], pch = 19, cex = 1.5 * width / 240,
         col = "#f6b26b")
  text(0, -0.55, "VORKA", col = "white", cex = 2.6 * width / 240, font = 2)
} else {
  points(-0.6 + 1.2 * pts[, 1], -0.6 + 1.2 * pts[, 2], pch = 19, cex = 1.5 * width / 120,
         col = "#f6b26b")
}
invisible(dev.off())
}

draw_logo("man/figures/logo.png", 240, 278)
# The favicons: the hexagon and the design without the name, in the sizes the
# site's pages link to, and favicon.ico (one 32-pixel PNG in an ICO container).
dir.create("pkgdown/favicon", showWarnings = FALSE, recursive = TRUE)
icons <- c("favicon-16x16.png" = 16, "favicon-32x32.png" = 32, "apple-touch-icon.png" = 180,
           "apple-touch-icon-120x120.png" = 120, "apple-touch-icon-76x76.png" = 76,
           "apple-touch-icon-60x60.png" = 60)
for (file in names(icons)) {
  draw_logo(file.path("pkgdown/favicon", file), icons[[file]], icons[[file]], name = FALSE)
}
png32 <- readBin("pkgdown/favicon/favicon-32x32.png", "raw", file.size("pkgdown/favicon/favicon-32x32.png"))
ico <- file("pkgdown/favicon/favicon.ico", "wb")
writeBin(as.integer(c(0, 1, 1)), ico, size = 2, endian = "little")        # header: one image
writeBin(as.raw(c(32, 32, 0, 0)), ico)                                     # 32 x 32, no palette
writeBin(as.integer(c(1, 32)), ico, size = 2, endian = "little")          # planes, bits
writeBin(as.integer(c(length(png32), 22)), ico, size = 4, endian = "little")  # size, offset
writeBin(png32, ico)
close(ico)
