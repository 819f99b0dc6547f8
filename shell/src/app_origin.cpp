/*
 * Answers the app-local origin and supplies the window icons, both from the packaged client files
 * when the build includes them. Without them, every path gets the same fixed page and the icon
 * list is empty.
 */
#include "app_origin.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#if TARVEL_PACKAGED_ASSETS
#include "assets.h"
#endif

namespace shell {

platform::AppResponse ServeAppOrigin(std::string_view path) {
#if TARVEL_PACKAGED_ASSETS
  assets::Answer answer = assets::serve(path);
  return platform::AppResponse{.status = answer.status,
                               .content_type = std::move(answer.content_type),
                               .headers = std::move(answer.headers),
                               .body = std::move(answer.body)};
#else
  // Built without the packaged client files: a stand-in page, so the window still shows.
  (void)path;
  return platform::AppResponse{
      .status = 200,
      .content_type = "text/html",
      .headers = {{"Content-Security-Policy", "default-src 'self'; object-src 'none'"}},
      .body =
          "<!doctype html><html lang=\"en-GB\"><meta charset=\"utf-8\"><title>Tarvel "
          "Budget</title><body><p>Built without the client files.</p></body></html>"};
#endif
}

std::vector<std::string> AppIcons() {
  std::vector<std::string> icons;
#if TARVEL_PACKAGED_ASSETS
  for (const char* key : {"/img/icon-192.png", "/img/icon-512.png"}) {
    // The exact lookup matters: find_file would fall back to "/index.html" for a missing icon and
    // pass a page off as an image.
    const assets::PackedFile* file = assets::find_key(assets::packaged_table(), key);
    std::optional<std::string> png = file ? assets::decompress(*file) : std::nullopt;
    // An icon that is missing or fails to decompress is skipped, so callers get zero to two
    // images, the 192 one first.
    if (png) icons.push_back(std::move(*png));
  }
#endif
  return icons;
}

}  // namespace shell
