#include "app_origin.h"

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

}  // namespace shell
