// Whether the user is still where an action started: the same budget and the same address
// (page and filter). An answer that comes back after they moved on leaves the screen alone.
import { budget } from "../../src/api.js";

export function pageStamp() {
  const budgetId = budget?.id;
  const hash = window.location.hash;
  return () => budget?.id === budgetId && window.location.hash === hash;
}

// Runs a service call for an action and, while the user is still there, what follows it. A
// failure is passed on only while they are still there, so that the handler of uncaught
// failures shows it; after they moved on it is dropped.
export async function whileHere(here, call, then) {
  let answer;
  try {
    answer = await call();
  } catch (failure) {
    if (here()) throw failure;
    return;
  }
  if (here()) await then?.(answer);
}
