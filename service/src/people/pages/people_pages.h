// The service's own people pages, for a plain browser on the service's origin: a household's
// members and invitations (/people?budget=ID) and joining by an invitation link (/join#TOKEN).
// They are small static files built into the program, with their own script; the script calls
// the service like the client does, with the browser's session cookie.
#pragma once

#include "http/router.h"

namespace tarvel {

// GET /people, /join and the pages' own files.
Reply people_page_file(RequestContext& ctx);

}  // namespace tarvel
