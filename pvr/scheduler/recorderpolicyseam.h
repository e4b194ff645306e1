#pragma once
// The recorder reaches the program sources' policies through its policy
// seam (TvPolicySeam); the box's start fills it from here, so that every
// recording action runs its source's policy.

// Fills the recorder's seam with the program sources' policy lookup and
// their operations by slot, and gives the policy of single recordings the
// recorder's continuation recording.
void TvInstallRecorderPolicySeam();
// Empties it again.
void TvClearRecorderPolicySeam();
