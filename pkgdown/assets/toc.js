/* The "On this page" table of contents of articles and help pages.
 * pkgdown.js calls Toc.init({$nav, $scope}) with the page's h2 to h6 headings;
 * this fills $nav with links to the top heading level found on the page and
 * the level below it, nested, skipping headings marked data-toc-skip. (The
 * same interface as pkgdown's default, which is loaded from a CDN.) */
window.Toc = {
  init: function (options) {
    var $nav = options.$nav;
    if (!$nav || !$nav.length) return;
    var headings = options.$scope.not("[data-toc-skip]").filter("[id]").toArray();
    var levels = headings.map(function (h) { return Number(h.tagName.substring(1)); });
    var top = Math.min.apply(null, levels);
    var topList = $('<ul class="nav navbar-nav"></ul>');
    var subList = null;  // the list of the last top-level heading
    headings.forEach(function (heading, i) {
      if (levels[i] > top + 1) return;
      var item = $('<li></li>').append(
        $('<a class="nav-link"></a>').attr("href", "#" + heading.id)
          .text($(heading).data("toc-text") || $(heading).text().trim()));
      if (levels[i] === top) {
        subList = $('<ul class="nav navbar-nav"></ul>');
        topList.append(item.append(subList));
      } else {
        (subList || topList).append(item);
      }
    });
    topList.find("ul:empty").remove();
    if (headings.length) $nav.append(topList);
  }
};
