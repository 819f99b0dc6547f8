// The word shown for the status of one change made or proposed by the AI.
const labels = {
  applied: "done",
  proposed: "waiting in Review",
  approved: "approved",
  rejected: "turned down",
  undone: "undone",
};

export function changeStatusLabel(status) {
  return Object.hasOwn(labels, status) ? labels[status] : status;
}
