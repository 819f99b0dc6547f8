// The owner's household, made and set up through the service's calls (as the owner's own
// token), for tests that begin once it exists. Answers its id and the owner's call.
import { expect } from "@playwright/test";

export async function ownersHousehold(service, owner, name) {
  service.admin("user", "add", "--email", owner.email, "--name", owner.name);
  const token = service.admin("token", "--email", owner.email);
  const call = async (method, url, body) => {
    const answer = await fetch(`${service.origin}${url}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: body && JSON.stringify(body),
    });
    expect(answer.status, `${method} ${url}`).toBe(200);
    return answer.json();
  };
  const id = (await call("POST", "/api/households", { name })).id;
  await call("POST", `/api/b/${id}/terms`, { accept: true });
  await call("POST", `/api/b/${id}/setup`, { month_start: 1, starter: true });
  return { id, call };
}
