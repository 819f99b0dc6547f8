import { expect as baseExpect } from "@playwright/test";

const expect = baseExpect.configure({ timeout: 15_000 });

// Follows the page's calls to the service: a call counts from the moment it is sent until the
// page has its answer's body in hand. The page's own handling of an answer runs on from there
// without waiting for anything else, so once nothing is counted, every answer it asked for has
// been dealt with, and a test can check that a late answer changed nothing.
export async function followCalls(page) {
  await page.addInitScript(() => {
    let pending = 0;
    const counted = (promise) => {
      pending += 1;
      return promise.finally(() => (pending -= 1));
    };
    const realFetch = window.fetch;
    window.fetch = function fetch(...args) {
      return counted(realFetch.apply(this, args)).then((response) => {
        for (const reader of ["json", "text", "blob", "arrayBuffer"]) {
          const read = response[reader].bind(response);
          response[reader] = () => counted(read());
        }
        return response;
      });
    };
    Object.defineProperty(window, "__pendingCalls", { get: () => pending });
  });
}

// Resolves once the page has dealt with every answer it asked for.
export async function callsSettled(page) {
  await expect.poll(() => page.evaluate(() => window.__pendingCalls)).toBe(0);
}
