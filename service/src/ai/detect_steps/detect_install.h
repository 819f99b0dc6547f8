// Plugs the detectors into the AI: their job step after categorising and matching, and the
// approve and undo actions of their kinds. Call once at start-up, after ai::install(), before
// the service answers requests; safe to call again.
#pragma once

namespace tarvel {

void install_detectors();

}  // namespace tarvel
