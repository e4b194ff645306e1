#pragma once
// What the screens ask the recorder side: the genre names of the recorder's
// genre mapper and whether the video manager records a recording now. The
// television program's start installs both.

// Sets the screens' genre mapper and their "recording now" test.
void InstallScreensRecorderLinks();
// Takes both back.
void RemoveScreensRecorderLinks();
