// The app-local origin as this program serves it: from the table compiled into it.
#include "assets.h"

namespace assets {

Answer serve(std::string_view request_path) { return serve(packaged_table(), request_path); }

}  // namespace assets
