// The boat garage's station. So far the flag that tells it where to return.
#pragma once

// Set when the garage is entered from the store lodge: leaving it returns
// there rather than to the main menu.
extern bool g_orvanta_garage_return_to_lodge;
