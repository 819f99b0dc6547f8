// Sign-in in a plain browser. The service's own pages send the browser to the identity
// provider (authorisation code with PKCE, the verifier kept here) and take it back at
// /auth/callback; or, for development, sign the local user in at once.
#pragma once

#include "http/router.h"

namespace tarvel {

// The cookie that ties a sign-in at the provider to the browser that began it.
inline constexpr const char* kSignInAttemptCookie = "tarvel_sign_in";
inline constexpr const char* kCallbackPath = "/auth/callback";
inline constexpr const char* kSignInScope = "openid profile email offline_access";

Reply browser_login(RequestContext& ctx);
Reply browser_signup(RequestContext& ctx);
Reply browser_callback(RequestContext& ctx);

}  // namespace tarvel
