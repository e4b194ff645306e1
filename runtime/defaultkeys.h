#pragma once
// The switcher keys the services use when they run outside the launcher. The
// launcher exports a fresh key for every program it starts, so a default
// applies only when "KELU_KEY" is not already set.

// The personality's default key (32 lower-case hexadecimal digits), or null
// for a personality without one.
const char* KeluDefaultKey(const char* personality);
// Sets "KELU_KEY" to the personality's default key unless a value is
// already present; nothing for a personality without a default.
void KeluSetDefaultKey(const char* personality);
