#pragma once
// The Details window over a scripted session, shown for `seconds`; 0 when no box was shown.
int DetailsShot(int seconds);
