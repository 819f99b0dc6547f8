// Invitations to a household budget: owners and admins make one-time links with a role, see the
// open ones and withdraw them; a signed-in person who opens a link looks at it and joins.
#pragma once

#include <cstdint>

#include "http/router.h"

namespace tarvel {

// A budget keeps at most this many invitations open at once.
inline constexpr std::int64_t kMaxOpenInvitations = 50;
// The page an invitation link opens; the token follows "#", so it is never sent in a request
// line, a log or a Referer.
inline constexpr const char* kJoinPath = "/join";

Reply make_invitation(RequestContext& ctx);
Reply list_invitations(RequestContext& ctx);
Reply withdraw_invitation(RequestContext& ctx);
Reply look_at_invitation(RequestContext& ctx);
Reply accept_invitation(RequestContext& ctx);

}  // namespace tarvel
