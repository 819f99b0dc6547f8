// A household's people over HTTP: who may invite, withdraw, change roles and remove people;
// an invitation link used once, until it expires or is withdrawn; the last owner stays; a
// removed member is refused at once; every step in the budget's change log.
#include "people/invitations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "testing/postgresql_server.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// A household with one person in each role, a further member (`other`) for the owners'
// actions to work on, and someone from outside.
struct Household {
  std::string id;
  std::map<std::string, std::string> token;  // by role, and "outsider"
  std::string other_id;
  std::string other_token;
};

// Counts households across all tests in the process, so names and addresses don't repeat. It keeps
// the newest household's number, from which tests rebuild names such as "Olive 3"; making another
// household first would break them.
int next_household = 0;

// Finds the id by e-mail address in the members list, so the token must belong to someone who may
// see it. A missing member is recorded as a failure and gives "", and the test goes on.
std::string user_id_of(TestService& svc, const std::string& budget, const std::string& token,
                       const std::string& email) {
  Answer members = svc.call("GET", "/api/b/" + budget + "/members", token);
  for (const auto& m : members.body["members"]) {
    if (m["email"] == email) return m["id"];
  }
  ADD_FAILURE() << "no member " << email << ": " << members.raw;
  return "";
}

// Builds a new household with five new users. The owner makes it over HTTP and so becomes its
// owner; the outsider is signed in but never added.
Household household(TestService& svc) {
  Household h;
  const std::string n = std::to_string(++next_household);
  h.token["owner"] = svc.add_user("owner" + n + "@example.com", "Olive " + n);
  h.id =
      svc.call("POST", "/api/households", h.token["owner"], json{{"name", "Home " + n}}).body["id"];
  // These two are added through the test service and not by invitation, so the people log stays
  // empty and no invitation is open when a test starts.
  for (const char* role : {"admin", "member"}) {
    const std::string email = std::string(role) + n + "@example.com";
    // No name is given here, so the log shows these people by their e-mail address.
    h.token[role] = svc.add_user(email);
    svc.add_member(h.id, email, role);
  }
  h.other_token = svc.add_user("other" + n + "@example.com", "Otto " + n);
  svc.add_member(h.id, "other" + n + "@example.com", "member");
  h.other_id = user_id_of(svc, h.id, h.token["owner"], "other" + n + "@example.com");
  h.token["outsider"] = svc.add_user("outsider" + n + "@example.com");
  return h;
}

// An empty rest gives the address of the budget itself.
std::string path(const Household& h, const std::string& rest) { return "/api/b/" + h.id + rest; }

// Without a link in the answer this gives "": find returns npos, npos + 1 wraps round to 0, and
// the substring of "" is empty.
std::string token_of(const Answer& made) {
  const std::string link = made.body.value("link", "");
  return link.substr(link.find('#') + 1);
}

// Reads with the owner's token, so the owner must still be in the household when this is called.
std::vector<std::string> people_log(TestService& svc, const Household& h) {
  std::vector<std::string> out;
  Answer log = svc.call("GET", path(h, "/changes?kind=people"), h.token.at("owner"));
  for (const auto& c : log.body["changes"]) out.push_back(c["data"]["summary"]);
  std::reverse(out.begin(), out.end());  // oldest first
  return out;
}

// Runs nine actions as four callers, 36 cases in all, and compares only the HTTP status.
TEST(PeopleRulesTest, EachRoleMayDoWhatItsRoleAllowsAndNoMore) {
  TestService svc;
  using Act = std::function<int(TestService&, const Household&, const std::string&)>;
  struct Case {
    const char* action;
    Act act;
    // The status expected for each caller.
    int owner, admin, member, outsider;
  };
  // Has a name because it is run once more after the table, with no token.
  const Act invite_member = [](TestService& s, const Household& h, const std::string& t) {
    return s.call("POST", path(h, "/invitations"), t, json{{"role", "member"}}).status;
  };
  const Case cases[] = {
      {"see the members",
       [](TestService& s, const Household& h, const std::string& t) {
         return s.call("GET", path(h, "/members"), t).status;
       },
       200, 200, 200, 403},
      {"invite a member", invite_member, 200, 200, 403, 403},
      {"invite an admin",
       [](TestService& s, const Household& h, const std::string& t) {
         return s.call("POST", path(h, "/invitations"), t, json{{"role", "admin"}}).status;
       },
       200, 200, 403, 403},
      {"invite an owner",
       [](TestService& s, const Household& h, const std::string& t) {
         // The one invitation an admin can't make: handing out owner takes an owner.
         return s.call("POST", path(h, "/invitations"), t, json{{"role", "owner"}}).status;
       },
       200, 403, 403, 403},
      {"see the open invitations",
       [](TestService& s, const Household& h, const std::string& t) {
         return s.call("GET", path(h, "/invitations"), t).status;
       },
       200, 200, 403, 403},
      {"withdraw an invitation",
       [](TestService& s, const Household& h, const std::string& t) {
         // The owner makes the invitation whoever the caller is, so a 403 can only come from the
         // withdrawal being tried.
         std::string id =
             s.call("POST", path(h, "/invitations"), h.token.at("owner"), json{{"role", "member"}})
                 .body["id"];
         return s.call("DELETE", path(h, "/invitations/" + id), t).status;
       },
       200, 200, 403, 403},
      {"change a role",
       [](TestService& s, const Household& h, const std::string& t) {
         // The further member starts as "member", so this asks for a real change and not the role
         // they have already.
         return s.call("PATCH", path(h, "/members/" + h.other_id), t, json{{"role", "admin"}})
             .status;
       },
       200, 403, 403, 403},
      {"remove someone",
       [](TestService& s, const Household& h, const std::string& t) {
         // Removes the further member and not the owner, so the rule about the last owner plays no
         // part.
         return s.call("DELETE", path(h, "/members/" + h.other_id), t).status;
       },
       200, 403, 403, 403},
      {"leave",
       [](TestService& s, const Household& h, const std::string& t) {
         return s.call("POST", path(h, "/leave"), t).status;
       },
       // The only owner stays; the others may go.
       409, 200, 200, 403},
  };
  for (const Case& c : cases) {
    for (const auto& [role, expected] :
         std::vector<std::pair<std::string, int>>{{"owner", c.owner},
                                                  {"admin", c.admin},
                                                  {"member", c.member},
                                                  {"outsider", c.outsider}}) {
      SCOPED_TRACE(std::string(c.action) + " as " + role);
      // A new household for each case, since the actions change it: after "leave" or "remove
      // someone" the next caller would find people gone.
      Household h = household(svc);
      EXPECT_EQ(c.act(svc, h, h.token[role]), expected);
    }
  }
  // Nobody signed in may do any of it.
  Household h = household(svc);
  // No token gives 401, while the outsider, who is signed in, gets 403 above.
  EXPECT_EQ(invite_member(svc, h, ""), 401);
}

// Follows one link through its life: made by an admin, looked at, accepted, then refused to
// everyone.
TEST(InvitationTest, ALinkMadeForARoleJoinsOnePersonOnceWithThatRole) {
  TestService svc;
  Household h = household(svc);
  Answer made =
      svc.call("POST", path(h, "/invitations"), h.token["admin"], json{{"role", "member"}});
  ASSERT_EQ(made.status, 200) << made.raw;
  const std::string prefix = "http://127.0.0.1:" + std::to_string(svc.port()) + "/join#";
  // rfind with position 0 matches only at the start, so 0 means that the link begins with the
  // prefix, "#" included.
  ASSERT_EQ(made.body["link"].get<std::string>().rfind(prefix, 0), 0u) << made.body["link"];
  const std::string token = token_of(made);
  // Only a lower bound, so the test doesn't fix how the token is encoded.
  EXPECT_GE(token.size(), 40u);
  EXPECT_EQ(made.body["role"], "member");

  const std::string joiner = svc.add_user("joiner@example.com", "Jo");
  Answer look = svc.call("POST", "/api/invitations/look", joiner, json{{"token", token}});
  ASSERT_EQ(look.status, 200) << look.raw;
  EXPECT_EQ(look.body["budget"], h.id);
  EXPECT_EQ(look.body["role"], "member");
  // Tells whether the person looking is in the budget already; Jo isn't yet.
  EXPECT_EQ(look.body["member"], false);
  // Looking uses nothing up.
  EXPECT_EQ(svc.call("GET", path(h, "/invitations"), h.token["owner"]).body["invitations"].size(),
            1u);

  Answer joined = svc.call("POST", "/api/invitations/accept", joiner, json{{"token", token}});
  ASSERT_EQ(joined.status, 200) << joined.raw;
  EXPECT_EQ(joined.body["budget"], h.id);
  // Jo's own token now opens the budget, which shows that the membership is in force.
  Answer budget = svc.call("GET", path(h, ""), joiner);
  ASSERT_EQ(budget.status, 200);
  EXPECT_EQ(budget.body["role"], "member");
  EXPECT_EQ(budget.body["can_manage"], false);
  EXPECT_TRUE(
      svc.call("GET", path(h, "/invitations"), h.token["owner"]).body["invitations"].empty());

  // Used once: nobody else joins with it, nor the same person again.
  const std::string second = svc.add_user("second@example.com");
  // Jo is a member by now but still gets 410 and not 409, because accept_invitation checks the
  // link before the membership.
  for (const std::string& who : {second, joiner}) {
    Answer again = svc.call("POST", "/api/invitations/accept", who, json{{"token", token}});
    EXPECT_EQ(again.status, 410);
    EXPECT_EQ(again.body["error"], "This invitation has been used already. Ask for a new one.");
  }
  // The refused try left no membership behind.
  EXPECT_EQ(svc.call("GET", path(h, ""), second).status, 403);
  // A token that was never made.
  EXPECT_EQ(
      svc.call("POST", "/api/invitations/accept", second, json{{"token", "no-such-token"}}).status,
      404);
}

// Looks for the plain token first in the stored row and then, on SQLite, in the raw bytes of the
// database.
TEST(InvitationTest, OnlyTheTokensDigestIsStored) {
  TestService svc;
  Household h = household(svc);
  const std::string token = token_of(
      svc.call("POST", path(h, "/invitations"), h.token["owner"], json{{"role", "member"}}));
  // An empty token would be found at position 0 of any text, so the searches below need a real
  // one.
  ASSERT_FALSE(token.empty());
  // Every text of the invitation's row, on any engine; and on SQLite its file's bytes too.
  std::string stored;
  auto row = svc.db().prepare(
      "SELECT id || token_hash || role || made_by || made_at || expires_at FROM invitations");
  while (row.step()) stored += row.text(0);
  // With no row read, the search would pass without having tested anything.
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find(token), std::string::npos);
  if (testing::testing_on_postgresql()) return;
  // Emptied so that the check after the loop speaks for the files and not for the row read above.
  stored.clear();
  // Recent writes may still be only in the write-ahead log, so it is searched too. A file that
  // doesn't exist adds nothing.
  for (const std::string& file : {svc.db_path(), svc.db_path() + "-wal"}) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    stored += bytes.str();
  }
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find(token), std::string::npos);
}

// Uses two services: one whose invitations expire at once, and one with the default life for the
// withdrawals.
TEST(InvitationTest, AnExpiredOrWithdrawnLinkJoinsNobody) {
  ServiceConfig config = TestService::defaults();
  // With a life of 0 seconds the invitation expires as it is made, so the test needs no waiting.
  config.invitation_life = std::chrono::seconds(0);
  TestService expiring(config);
  Household e = household(expiring);
  const std::string late = token_of(
      expiring.call("POST", path(e, "/invitations"), e.token["owner"], json{{"role", "member"}}));
  const std::string joiner = expiring.add_user("late@example.com");
  // Looking and accepting must give the same refusal.
  for (const char* call : {"/api/invitations/look", "/api/invitations/accept"}) {
    Answer refused = expiring.call("POST", call, joiner, json{{"token", late}});
    EXPECT_EQ(refused.status, 410) << call;
    EXPECT_EQ(refused.body["error"], "This invitation has expired. Ask for a new one.");
  }
  // An expired invitation is not shown as open, and cannot be withdrawn.
  EXPECT_TRUE(
      expiring.call("GET", path(e, "/invitations"), e.token["owner"]).body["invitations"].empty());

  TestService svc;
  Household h = household(svc);
  Answer made =
      svc.call("POST", path(h, "/invitations"), h.token["owner"], json{{"role", "admin"}});
  Answer listed = svc.call("GET", path(h, "/invitations"), h.token["owner"]);
  ASSERT_EQ(listed.body["invitations"].size(), 1u);
  EXPECT_EQ(listed.body["invitations"][0]["role"], "admin");
  // The expiring household took one number and this one the next, so next_household is this
  // household's number here.
  EXPECT_EQ(listed.body["invitations"][0]["made_by"], "Olive " + std::to_string(next_household));
  // The link is given only when the invitation is made; a listing can't show it again.
  EXPECT_FALSE(listed.body["invitations"][0].contains("link"));
  const std::string id = made.body["id"];
  // An admin may withdraw what an owner made. The second try gets 404, since the invitation is no
  // longer open.
  ASSERT_EQ(svc.call("DELETE", path(h, "/invitations/" + id), h.token["admin"]).status, 200);
  EXPECT_EQ(svc.call("DELETE", path(h, "/invitations/" + id), h.token["admin"]).status, 404);
  const std::string joiner2 = svc.add_user("withdrawn@example.com");
  Answer refused =
      svc.call("POST", "/api/invitations/accept", joiner2, json{{"token", token_of(made)}});
  // The person holding the link gets 410 with the reason and not 404: the withdrawn row is still
  // found by its token.
  EXPECT_EQ(refused.status, 410);
  EXPECT_EQ(refused.body["error"], "This invitation was withdrawn. Ask for a new one.");
  EXPECT_EQ(svc.call("GET", path(h, ""), joiner2).status, 403);
  // Another budget's owner cannot withdraw this budget's invitation.
  Household other = household(svc);
  // Needs a new invitation that is still open: the one withdrawn above would give 404 to its own
  // owner as well.
  const std::string open_id =
      svc.call("POST", path(h, "/invitations"), h.token["owner"], json{{"role", "member"}})
          .body["id"];
  EXPECT_EQ(svc.call("DELETE", path(other, "/invitations/" + open_id), other.token["owner"]).status,
            404);
}

// Tries all three ways for an only owner to go, then shows that each works or is no longer needed
// once there is a second owner.
TEST(MembersTest, TheLastOwnerCanNeitherLeaveNorBeDemotedNorRemoved) {
  TestService svc;
  Household h = household(svc);
  const std::string owner_id = user_id_of(
      svc, h.id, h.token["owner"], "owner" + std::to_string(next_household) + "@example.com");
  const std::string admin_id = user_id_of(
      svc, h.id, h.token["owner"], "admin" + std::to_string(next_household) + "@example.com");
  const std::string needs_owner = "A budget needs an owner: make someone else an owner first.";
  Answer leave = svc.call("POST", path(h, "/leave"), h.token["owner"]);
  // Leaving has its own wording; the other two refusals share one.
  EXPECT_EQ(leave.status, 409);
  EXPECT_EQ(leave.body["error"],
            "You're the only owner: make someone else an owner before you leave.");
  Answer demote =
      svc.call("PATCH", path(h, "/members/" + owner_id), h.token["owner"], json{{"role", "admin"}});
  EXPECT_EQ(demote.status, 409);
  EXPECT_EQ(demote.body["error"], needs_owner);
  Answer remove = svc.call("DELETE", path(h, "/members/" + owner_id), h.token["owner"]);
  EXPECT_EQ(remove.status, 409);
  EXPECT_EQ(remove.body["error"], needs_owner);
  // After three refusals the owner still has the role.
  EXPECT_EQ(svc.call("GET", path(h, ""), h.token["owner"]).body["role"], "owner");

  // With a second owner, the first may step down and then leave.
  ASSERT_EQ(
      svc.call("PATCH", path(h, "/members/" + admin_id), h.token["owner"], json{{"role", "owner"}})
          .status,
      200);
  // There are two owners now, so last_owner lets this one give up the role.
  EXPECT_EQ(
      svc.call("PATCH", path(h, "/members/" + owner_id), h.token["owner"], json{{"role", "member"}})
          .status,
      200);
  // They are a plain member by now, so the rule about the last owner no longer holds them.
  EXPECT_EQ(svc.call("POST", path(h, "/leave"), h.token["owner"]).status, 200);
  EXPECT_EQ(svc.call("GET", path(h, ""), h.token["owner"]).status, 403);
  // A personal budget has nobody to leave it to.
  const std::string personal = svc.personal_budget(h.token["member"]);
  EXPECT_EQ(svc.call("POST", "/api/b/" + personal + "/leave", h.token["member"]).status, 409);
}

TEST(MembersTest, ARemovedMembersNextCallIsRefused) {
  TestService svc;
  Household h = household(svc);
  // Shows that the token works beforehand, so the 403s below come from the removal.
  ASSERT_EQ(svc.call("GET", path(h, "/transactions"), h.other_token).status, 200);
  ASSERT_EQ(svc.call("DELETE", path(h, "/members/" + h.other_id), h.token["owner"]).status, 200);
  // The same token is used throughout. The answer is 403 and not 401: the person is still signed
  // in but no longer a member.
  for (const char* rest : {"", "/transactions", "/members", "/accounts"}) {
    EXPECT_EQ(svc.call("GET", path(h, rest), h.other_token).status, 403) << rest;
  }
  // Writing is refused as well as reading.
  EXPECT_EQ(svc.call("POST", path(h, "/transactions"), h.other_token,
                     json{{"date", "2026-01-02"}, {"amount", -100}, {"payee", "Shop"}})
                .status,
            403);
  // This call names no budget, so it still answers; the household must be gone from its list.
  const json me = svc.call("GET", "/api/me", h.other_token).body;
  for (const auto& b : me["budgets"]) {
    EXPECT_NE(b["id"], h.id);
  }
}

// Takes each kind of step once or more and compares the whole log, so the order of the calls below
// matters.
TEST(MembersTest, EveryStepGoesIntoTheBudgetsLog) {
  TestService svc;
  Household h = household(svc);
  const std::string n = std::to_string(next_household);
  Answer made =
      svc.call("POST", path(h, "/invitations"), h.token["owner"], json{{"role", "admin"}});
  // A second invitation is made and dropped while the first stays open for Jo.
  Answer dropped =
      svc.call("POST", path(h, "/invitations"), h.token["admin"], json{{"role", "member"}});
  svc.call("DELETE", path(h, "/invitations/" + dropped.body["id"].get<std::string>()),
           h.token["admin"]);
  const std::string joiner = svc.add_user("jo@example.com", "Jo");
  svc.call("POST", "/api/invitations/accept", joiner, json{{"token", token_of(made)}});
  // The id is read while Jo is a member; the members list is the only source for it here.
  const std::string jo_id = user_id_of(svc, h.id, h.token["owner"], "jo@example.com");
  svc.call("PATCH", path(h, "/members/" + jo_id), h.token["owner"], json{{"role", "member"}});
  svc.call("DELETE", path(h, "/members/" + h.other_id), h.token["owner"]);
  svc.call("POST", path(h, "/leave"), h.token["member"]);
  // Comparing whole lists makes a missing, extra or misplaced entry fail.
  EXPECT_EQ(people_log(svc, h),
            (std::vector<std::string>{
                "Olive " + n + " made an invitation to join as admin.",
                "admin" + n + "@example.com made an invitation to join as member.",
                "admin" + n + "@example.com withdrew an invitation to join as member.",
                "Jo joined as admin (invited by Olive " + n + ").",
                "Olive " + n + " changed Jo's role from admin to member.",
                "Olive " + n + " removed Otto " + n + " from the budget.",
                "member" + n + "@example.com left the budget.",
            }));
  // Every member reads the log; the entries are records, with nothing to undo.
  Answer log = svc.call("GET", path(h, "/changes?kind=people"), joiner);
  // Jo joined as an admin but is a plain member by now.
  ASSERT_EQ(log.status, 200);
  // The log answers newest first, so this is the entry about leaving.
  EXPECT_EQ(log.body["changes"][0]["status"], "applied");
  EXPECT_FALSE(log.body["changes"][0].contains("undo_blocked"));
}

TEST(MembersTest, RolesAreTheThreeKnownOnes) {
  TestService svc;
  Household h = household(svc);
  // An empty role, a wrong capital and an unknown word: the names must match exactly.
  for (const char* role : {"", "Owner", "superuser"}) {
    EXPECT_EQ(
        svc.call("POST", path(h, "/invitations"), h.token["owner"], json{{"role", role}}).status,
        400)
        << role;
    // The caller is an owner and the member exists, so only the role can cause the 400.
    EXPECT_EQ(
        svc.call("PATCH", path(h, "/members/" + h.other_id), h.token["owner"], json{{"role", role}})
            .status,
        400)
        << role;
  }
  const std::string personal = svc.personal_budget(h.token["owner"]);
  // The role is valid, so make_invitation gets past its role check and refuses because the budget
  // is personal.
  EXPECT_EQ(svc.call("POST", "/api/b/" + personal + "/invitations", h.token["owner"],
                     json{{"role", "member"}})
                .status,
            409);
}

}  // namespace
}  // namespace tarvel
